// NorvaLevel: builds a level pack (.nlv) from a level source (.lvs).
//   NorvaLevel in.lvs -o out.nlv [--mode M] [--vis none|all|flow]
//              [--light none|flat|simple] [--grid none|uniform|lit] [--lzss] [--v50]
//   NorvaLevel --dump level.nlv
//   NorvaLevel --generate <seed> -o out.lvs   (a large level's source)
// Errors print as file:line: message and end with exit code 1.
#include "LevelBuild.h"
#include "LevelGenerate.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

// Runs the command line tool: main reads the options and then dumps a level, writes generated
// source text or builds a level. A build goes through ReadLevelSource, BuildLevel and PackLevel,
// and the packed bytes are written out; a dump goes back through UnpackLevel and CheckLevel. The
// position of a name in these three tables is the number stored in the options, so reordering a
// table changes what an option means.
static const char* const kVis[3] = { "none", "all", "flow" };
static const char* const kLight[3] = { "none", "flat", "simple" };
static const char* const kGrid[3] = { "none", "uniform", "lit" };

// The 2 becomes the exit code through main. A missing or unsupported option value gives 1 instead.
static int Usage()
{
    fprintf(stderr, "usage: NorvaLevel in.lvs -o out.nlv [--mode dm|ctf|dom|as] [--vis none|all|flow]\n"
                    "                  [--light none|flat|simple] [--grid none|uniform|lit] [--lzss] [--v50]\n"
                    "       NorvaLevel --dump level.nlv\n"
                    "       NorvaLevel --generate <seed> -o out.lvs\n");
    return 2;
}

// CheckLevel signals failure with a nonzero result, the reverse of UnpackLevel. Its report then
// holds the error text, and otherwise the text to print.
static int Dump(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
    {
        fprintf(stderr, "%s: cannot be read\n", path);
        return 1;
    }
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    SLevelLumpMap lumps;
    std::string error, report;
    if (!UnpackLevel(data, lumps, error))
    {
        fprintf(stderr, "%s: %s\n", path, error.c_str());
        return 1;
    }
    if (CheckLevel(lumps, path, report))
    {
        fprintf(stderr, "%s: %s\n", path, report.c_str());
        return 1;
    }
    printf("%s", report.c_str());
    return 0;
}

int main(int argc, char** argv)
{
    const char* in = nullptr;
    const char* out = nullptr;
    std::string mode;
    SLevelOptions opt;
    bool generate = false;
    unsigned genSeed = 0;
    for (int i = 1; i < argc; i++)
    {
        std::string a = argv[i];
        // Moves i on, so the loop does not read the value as an option. The next argument is taken
        // even if it begins with '-', and null comes back only when there is none.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc)
            {
                fprintf(stderr, "NorvaLevel: %s needs a value\n", what);
                return nullptr;
            }
            return argv[++i];
        };
        // Ends the run at once, so arguments after the path are not read.
        if (a == "--dump")
        {
            const char* p = value("--dump");
            return p ? Dump(p) : 1;
        }
        if (a == "--generate")
        {
            const char* v = value("--generate");
            if (!v)
                return 1;
            char* end = nullptr;
            unsigned long seed = strtoul(v, &end, 10);
            // Refuses empty text as well as trailing characters: 12x leaves end at the x.
            if (!*v || *end)
            {
                fprintf(stderr, "NorvaLevel: --generate takes a number, not '%s'\n", v);
                return 1;
            }
            generate = true;
            genSeed = (unsigned)seed;
        }
        else if (a == "-o")
        {
            if (!(out = value("-o")))
                return 1;
        }
        else if (a == "--mode")
        {
            const char* v = value("--mode");
            if (!v)
                return 1;
            mode = v;
        }
        else if (a == "--vis" || a == "--light" || a == "--grid")
        {
            const char* v = value(a.c_str());
            if (!v)
                return 1;
            std::string s = v;
            bool ok = true;
            // Both choices use the same tests, which keeps each table with its field: --light
            // simple sets opt.light to 2.
            const char* const* names = a == "--vis" ? kVis : a == "--light" ? kLight : kGrid;
            int* field = a == "--vis" ? &opt.vis : a == "--light" ? &opt.light : &opt.grid;
            ok = false;
            for (int n = 0; n < 3; n++)
                if (s == names[n])
                    *field = n, ok = true;
            if (!ok)
            {
                fprintf(stderr, "NorvaLevel: %s %s is not supported\n", a.c_str(), v);
                return 1;
            }
        }
        else if (a == "--lzss")
            opt.lzss = true;
        else if (a == "--v50")
            opt.v50 = true;
        else if (!a.empty() && a[0] == '-')
        {
            fprintf(stderr, "NorvaLevel: unknown option %s\n", a.c_str());
            return Usage();
        }
        else if (!in)
            in = argv[i];
        else
            return Usage();
    }
    if (generate)
    {
        // Generating takes no input file. Build options such as --vis are accepted but have no
        // effect here.
        if (!out || in)
            return Usage();
        std::string text = GenerateLevelSource(genSeed);
        // The text goes to a .tmp name and is renamed last, so a failed write does not leave a
        // cut-off file under the wanted name.
        std::string tmp = std::string(out) + ".tmp";
        FILE* f = fopen(tmp.c_str(), "wb");
        if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0 || rename(tmp.c_str(), out) != 0)
        {
            fprintf(stderr, "%s: cannot be written\n", out);
            remove(tmp.c_str());
            return 1;
        }
        return 0;
    }
    if (!in || !out)
        return Usage();
    SLevelSource src;
    SLevelLumpMap lumps;
    std::string error;
    // BuildLevel runs only after a successful read, and both report through the same string, so
    // one message serves either failure.
    if (!ReadLevelSource(in, mode, src, error) || !BuildLevel(src, opt, lumps, error))
    {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<unsigned char> pack = PackLevel(lumps, opt.lzss);
    std::string tmp = std::string(out) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    // fclose is tested too, since buffered bytes may be written only then and a full disk can
    // first show there.
    if (!f || fwrite(pack.data(), 1, pack.size(), f) != pack.size() || fclose(f) != 0)
    {
        fprintf(stderr, "%s: cannot be written\n", out);
        remove(tmp.c_str());
        return 1;
    }
    // Until this point an earlier output file is left as it was.
    if (rename(tmp.c_str(), out) != 0)
    {
        fprintf(stderr, "%s: cannot be written\n", out);
        remove(tmp.c_str());
        return 1;
    }
    return 0;
}
