// Writes the sample AI files: for every row of the manifest, a header block
// (botname, model) and the row's fragments, into <out>/<name>.map.
//   NorvaAI <manifest> <blocks folder> <out folder>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Trim(const std::string& s)
{
    // For blank text both searches find nothing, and b is not used then. Including the carriage
    // return lets manifests with Windows line ends work.
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> Split(const std::string& s, char c)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    // Empty parts between separators are kept, so columns hold their places; a separator at the
    // very end adds no part.
    while (std::getline(in, part, c))
        out.push_back(Trim(part));
    return out;
}

// "$CH_" names a hook every character replaces; "$IS_" the item search's
// think, which only Mario and Lr300 bring.
const char* const kPrefixes[6] = {"", "Baster_", "Mario_", "Lr300_", "Ron_", "Gregor_"};
// Indexed by character like kPrefixes, so both tables need the same order and length.
const char* const kItemSearchPrefixes[6] = {"", "", "Mario_", "Lr300_", "", ""};

void ReplaceAll(std::string& b, const char* mark, const char* with)
{
    const size_t n = std::string(mark).size();
    // Each search starts again from the beginning, so the replacement must not contain the mark,
    // or the loop would not end.
    for (size_t at; (at = b.find(mark)) != std::string::npos;)
        b.replace(at, n, with);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: NorvaAI <manifest> <blocks folder> <out folder>\n";
        return 2;
    }
    std::ifstream manifest(argv[1]);
    if (!manifest) {
        std::cerr << "NorvaAI: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string line;
    int rows = 0;
    while (std::getline(manifest, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f = Split(line, '|');
        // Columns are file name, botname, model and character number; those after the fourth list
        // fragments and may be absent.
        if (f.size() < 4) {
            std::cerr << "NorvaAI: bad row: " << line << "\n";
            return 1;
        }
        int ch = std::stoi(f[3]);
        // The number indexes the two prefix tables, so it is checked before use.
        if (ch < 0 || ch > 5) {
            std::cerr << "NorvaAI: character out of 0..5: " << line << "\n";
            return 1;
        }
        // The header block is closed before the fragments are added, so they follow it in the
        // order listed.
        std::string text = "{\n \"classname\" \"worldspawn\"\n \"botname\" \"" + f[1] + "\"\n \"model\" \"" + f[2] +
                           "\"\n}\n";
        for (size_t i = 4; i < f.size(); i++) {
            if (f[i].empty())
                continue;
            for (const std::string& frag : Split(f[i], ' ')) {
                // Repeated spaces between names give empty parts.
                if (frag.empty())
                    continue;
                std::ifstream in(std::string(argv[2]) + "/" + frag);
                if (!in) {
                    std::cerr << "NorvaAI: missing fragment " << frag << "\n";
                    return 1;
                }
                std::stringstream body;
                body << in.rdbuf();
                std::string b = body.str();
                // For character 2, "$CH_Think" becomes "Mario_Think". For character 1, "$IS_Think"
                // becomes plain "Think", as its prefix is empty.
                ReplaceAll(b, "$CH_", kPrefixes[ch]);
                ReplaceAll(b, "$IS_", kItemSearchPrefixes[ch]);
                text += b;
            }
        }
        std::ofstream out(std::string(argv[3]) + "/" + f[0] + ".map");
        out << text;
        // Catches a file that did not open as well as a failed write, since writing to an unopened
        // stream sets the error state too. Files from earlier rows stay in place.
        if (!out) {
            std::cerr << "NorvaAI: cannot write " << f[0] << ".map\n";
            return 1;
        }
        rows++;
    }
    std::cout << "NorvaAI: " << rows << " AI files\n";
    return 0;
}
