// Whole run of the bots' speech: four character bots and one quiet test
// client on the deathmatch arena. The bots comment on kills in the chat with
// the phrases of their phrase files, their macros put in, and never more
// than three lines in five seconds.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "ServerRun.h"

namespace
{
namespace fs = std::filesystem;

// Generous time-outs: a test client starved a few seconds on a loaded machine stays in.
const char* kSettings = "[Server]\ntimeout=30\nloadtimeout=60\n";

std::string Quote(const std::string& s)
{
    static const std::regex special("[.^$|()\\[\\]{}*+?\\\\]");
    return std::regex_replace(s, special, "\\$&");
}

// The phrases of a phrase file, read by the file's own rules for the lines
// these sample files use: key, a quoted phrase or a word.
std::vector<std::string> Phrases(const fs::path& file)
{
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, rest;
        if (!(words >> key) || key[0] == ';' || key.rfind("//", 0) == 0)
            continue;
        std::getline(words >> std::ws, rest);
        std::string phrase;
        if (!rest.empty() && rest[0] == '"')
            phrase = rest.substr(1, rest.find('"', 1) - 1);
        else
            phrase = rest.substr(0, rest.find_first_of(" \t"));
        out.push_back(phrase);
    }
    return out;
}

// A chat line of the phrase: the bot's name, the names of the game for
// %ACT and %OWN, any level text; newlines as the client writes them.
std::regex PhrasePattern(const std::string& phrase, const std::string& bot, const std::string& names)
{
    std::string p = Quote(phrase);
    auto put = [&](const std::string& macro, const std::string& with) {
        for (size_t at; (at = p.find(macro)) != std::string::npos;)
            p.replace(at, macro.size(), with);
    };
    put("\\\\n", "\\\\n");
    put("%BOT", Quote(bot));
    put("%ACT", "(" + names + ")?");
    put("%OWN", "(" + names + ")?");
    put("%LEV", "[^%]*");
    return std::regex(p);
}
}   // namespace

TEST(SpeechRun, BotsCommentOnKillsWithTheirOwnPhrasesAtMostThreeInFiveSeconds)
{
    CServerRun run;
    ASSERT_TRUE(run.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_dm' spawned.\n", 120));
    int c = run.mfStartClient("quiet", { "-time", "260" },
                              { "when snapshots 5", "0 cmd god", "0 cmd noclip", "0.5 move 0 0 -127",
                                "1.5 move 0 0 0", "when file done within 240", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(c, "snapshot", 60));
    const std::vector<std::string> bots = { "Baster", "Mario", "Lr300", "Ron" };
    for (int i = 1; i <= 4; i++)
        run.mfType("bot f=dm_char" + std::to_string(i));
    const fs::path maps = fs::path(run.mfBin()) / ".." / "Data" / "BotMaps";
    std::map<std::string, std::vector<std::string>> phrases;
    for (int i = 0; i < 4; i++)
        phrases[bots[i]] = Phrases(maps / ("dm_char" + std::to_string(i + 1) + ".ini"));
    ASSERT_EQ(phrases.size(), 4u);
    ASSERT_FALSE(phrases["Ron"].empty());
    // A bot's chat line: "print 0 5 ?<bot>: <text>", timed by the snapshot
    // line before it; the lines are read on from where the last read ended.
    struct SLine
    {
        std::string bot, text;
        double      time;
    };
    std::vector<SLine> lines;
    std::set<std::string> players(bots.begin(), bots.end());
    size_t read = 0;
    double time = 0;
    auto chat = [&]() {
        static const std::regex said("^print \\d+ \\d+ .(\\w+): (.*)\\\\n$");
        std::vector<std::string> all = run.mfClientLines(c);
        std::smatch m;
        for (; read < all.size(); read++) {
            const std::string& l = all[read];
            if (l.rfind("snapshot ", 0) == 0) {
                size_t at = l.find(" time=");
                if (at != std::string::npos)
                    time = atof(l.c_str() + at + 6);
            } else if (l.rfind("scorename ", 0) == 0) {
                std::string name = l.substr(l.find(' ', 10) + 1);
                if (!name.empty())
                    players.insert(name);
            } else if (l.rfind("print ", 0) == 0 && std::regex_match(l, m, said) && phrases.count(m[1])) {
                lines.push_back({ m[1], m[2], time });
            }
        }
    };
    // Play on, bounded, to 180 s of game after the first snapshot.
    double start = -1;
    for (int tries = 0; tries < 440 && (start < 0 || time - start < 180); tries++) {
        run.mfWaitLog("\x01never", 0.5);
        chat();
        if (start < 0 && time > 0)
            start = time;
    }
    run.mfTellClient(c, "done");
    EXPECT_TRUE(run.mfClientEnds(c, 60));
    chat();
    std::string all;
    for (const SLine& l : lines)
        all += std::to_string(l.time) + " " + l.bot + ": " + l.text + "\n";
    // The names a macro may give: every player the scoreboard named.
    std::string names;
    for (const std::string& n : players)
        names += (names.empty() ? "" : "|") + Quote(n);
    bool phrase = false;
    for (const SLine& l : lines)
        for (const std::string& p : phrases[l.bot])
            phrase = phrase || std::regex_match(l.text, PhrasePattern(p, l.bot, names));
    EXPECT_TRUE(phrase) << "no chat line is a phrase of its bot:\n" << all;
    std::map<std::string, std::vector<double>> times;
    for (const SLine& l : lines) {
        EXPECT_EQ(l.text.find("%BOT"), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("%ACT"), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("%OWN"), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("%LEV"), std::string::npos) << l.text;
        times[l.bot].push_back(l.time);
    }
    // A speaking window opens with a line and lasts 5 s: at most three lines
    // in it. The times are those of the state lines before the prints, so a
    // line near a window's end may fall on either side.
    for (auto& [bot, t] : times)
        for (size_t i = 0; i < t.size();) {
            size_t k = i;
            while (k < t.size() && t[k] - t[i] < 4.7)
                k++;
            EXPECT_LE(k - i, 3u) << bot << " from " << t[i] << "\n" << all;
            i = k;
        }
    run.mfType("quit");
    run.mfWaitServer(30);
}
