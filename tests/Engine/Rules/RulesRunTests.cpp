// Whole games on a dedicated server with loopback test clients: a frag
// limit, a capture, a time limit, and a maps loop walking its levels.
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>
#include "ServerRun.h"
#include "TestFile.h"
#include "TextLines.h"

namespace {

const char* kSettings = "[Server]\ntimeout=5\nloadtimeout=10\n";

bool HasLine(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

// The last value of a server variable that the info lines (message 16) carried.
std::string InfoValue(const std::vector<std::string>& lines, const std::string& name)
{
    std::string value;
    for (const std::string& l : lines) {
        if (l.compare(0, 5, "info ") != 0)
            continue;
        std::string info = "\\" + l.substr(5) + "\\";
        size_t at = info.find("\\" + name + "\\");
        if (at == std::string::npos)
            continue;
        size_t from = at + name.size() + 2;
        value = info.substr(from, info.find('\\', from) - from);
    }
    return value;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        if (l.compare(0, 9, "snapshot ") != 0)
            s += l + "\n";
    return s;
}

class RulesRun : public testing::Test
{
protected:
    CServerRun mRun;

    void Start(const std::vector<std::string>& args, const std::string& level)
    {
        // The texts of the messages, beside the program as in the build.
        const char* build = getenv("NORVA_BUILD");
        std::error_code ec;
        std::filesystem::copy_file(std::string(build ? build : "") + "/Bin/Strings.ini", mRun.mfFile("Strings.ini"),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        ASSERT_TRUE(mRun.mfStartServer(args, kSettings));
        ASSERT_TRUE(mRun.mfAwaitLog("Level '" + level + "' spawned.\n"));
    }
    int Client(const std::string& name, const std::vector<std::string>& script, double seconds)
    {
        std::vector<std::string> lines = { "0 cmd name " + name };
        lines.insert(lines.end(), script.begin(), script.end());
        int c = mRun.mfStartClient(name, { "-time", std::to_string(seconds), "-ready", "-quiet" }, lines);
        EXPECT_TRUE(mRun.mfWaitClientLine(c, "snapshot ", 60)) << name;
        return c;
    }
};

TEST_F(RulesRun, OneSpotTelefragsToTheFragLimitThenIntermissionAndExit)
{
    ASSERT_NO_FATAL_FAILURE(Start({ "+sv_RuleProfile", "Custom", "+FragLimit", "3", "+lev", "onespot" }, "onespot"));
    // Holding attack respawns them on the one spot, on top of the other.
    int ann = Client("Ann", { "0.2 buttons 1" }, 240);
    int bob = Client("Bob", { "0.2 buttons 1" }, 240);
    ASSERT_TRUE(mRun.mfAwaitClient(ann, "intermission 257", 120));
    // "nextmap" without a loop: the same level again.
    EXPECT_TRUE(mRun.mfAwaitLog("Level 'onespot' spawned.\n", 60));
    EXPECT_EQ(Count(mRun.mfServerLog(), "Level 'onespot' spawned.\n"), 2u) << mRun.mfServerLog();
    mRun.mfSignalClient(ann, SIGTERM);
    mRun.mfSignalClient(bob, SIGTERM);
    for (int c : { ann, bob }) {
        std::vector<std::string> lines = mRun.mfClientLines(c);
        // The end names the winner; the intermission comes with its win flag, then the exit.
        std::vector<std::string> hit = Starting(lines, "print 1 5 ");
        bool named = HasLine(lines, "Ann hit the frag limit!") || HasLine(lines, "Bob hit the frag limit!");
        EXPECT_TRUE(named) << Joined(lines);
        std::vector<std::string> inter = Starting(lines, "intermission ");
        ASSERT_GE(inter.size(), 2u) << Joined(lines);
        EXPECT_EQ(inter[0].substr(0, 17), "intermission 129 ") << Joined(lines);
        EXPECT_EQ(inter[1].substr(0, 17), "intermission 257 ") << Joined(lines);
    }
}

TEST_F(RulesRun, ABlueCaptureInTheCorridorEndsTheGameAtTheCaptureLimit)
{
    ASSERT_NO_FATAL_FAILURE(Start({ "+sv_GameType", "CTF", "+sv_RuleProfile", "Custom", "+CaptureLimit", "1",
                                    "+lev", "ctf_line" },
                                  "ctf_line"));
    // From the blue spot to the red flag, about face once it is taken, and
    // back past the blue flag.
    int ann = Client("Ann", { "0.2 cmd color 1", "0.5 move 127 0 0", "when print | took the $CTF_Red$ flag",
                              "0.5 face 180" }, 240);
    ASSERT_TRUE(mRun.mfAwaitClient(ann, "intermission", 120));
    mRun.mfSignalClient(ann, SIGTERM);
    std::vector<std::string> lines = mRun.mfClientLines(ann);
    std::vector<std::string> prints = Starting(lines, "print 1 5 ");
    auto at = [&](const std::string& text) {
        for (size_t i = 0; i < prints.size(); i++)
            if (prints[i].find(text) != std::string::npos)
                return (int)i;
        return -1;
    };
    int taken = at("Ann took the $CTF_Red$ flag! \\n");
    int captured = at("Ann captured the $CTF_Red$ flag! \\n");
    int hit = at("$BlueCaptureHit$");
    EXPECT_GE(taken, 0) << Joined(lines);
    EXPECT_GT(captured, taken) << Joined(lines);
    EXPECT_GT(hit, captured) << Joined(lines);
    EXPECT_EQ(InfoValue(lines, "sv_ScoreBlue"), "1") << Joined(lines);
    EXPECT_EQ(InfoValue(lines, "sv_ScoreRed"), "0");
    EXPECT_EQ(Starting(lines, "intermission ")[0].substr(0, 17), "intermission 129 ");
}

TEST_F(RulesRun, TheTimeLimitEndsAGameWithoutFragLimit)
{
    // The limit is set once both clients are in: three seconds of game, or
    // at once when the level has run longer.
    ASSERT_NO_FATAL_FAILURE(Start({ "+sv_RuleProfile", "Custom", "+TimeLimit", "0", "+FragLimit", "0", "+lev",
                                    "onespot" },
                                  "onespot"));
    int ann = Client("Ann", {}, 240);
    int bob = Client("Bob", {}, 240);
    mRun.mfType("TimeLimit 0.05");
    for (int c : { ann, bob }) {
        ASSERT_TRUE(mRun.mfAwaitClient(c, "intermission", 120));
        std::vector<std::string> lines = mRun.mfClientLines(c);
        EXPECT_TRUE(HasLine(lines, "print 1 5 $TimeLimitHit$\\n")) << Joined(lines);
        EXPECT_EQ(Starting(lines, "intermission ")[0].substr(0, 16), "intermission 65 ") << Joined(lines);
        mRun.mfSignalClient(c, SIGTERM);
    }
}

TEST_F(RulesRun, TheMapsLoopWalksFromLevelToLevelAndBackToTheFirst)
{
    WriteFile(mRun.mfOwnMaps() + "/RulesLoop.txt",
              "; Three short games, each ended by its time limit.\n"
              "Map { Map = onespot GameType = DM Profile = Custom Vars { TimeLimit 0.05 } }\n"
              "Map { Map = ctf_line GameType = CTF Profile = Custom Vars { TimeLimit 0.05 } }\n"
              "Map { Map = onespot GameType = Team Profile = Custom Vars { TimeLimit 0.05 } }\n");
    ASSERT_NO_FATAL_FAILURE(Start({ "+mapsloop", "RulesLoop" }, "onespot"));
    // The clients get ready at each intermission and follow each level change.
    int ann = Client("Ann", { "0.2 buttons 1" }, 300);
    int bob = Client("Bob", { "0.2 buttons 1" }, 300);
    // The rules and levels in turn (the first level's spawn is behind: the
    // log is read on from there).
    const char* const order[] = { "CTF", "ctf_line", "Team DM", "onespot", "DM", "onespot" };
    for (const char* step : order) {
        bool level = !strcmp(step, "onespot") || !strcmp(step, "ctf_line");
        std::string text = level ? "Level '" + std::string(step) + "' spawned.\n"
                                 : "Set \\b255/140/140|" + std::string(step) + "\\b255/255/255| server rules\n";
        ASSERT_TRUE(mRun.mfAwaitLog(text, 120));
    }
    std::string log = mRun.mfServerLog();
    EXPECT_LT(log.find("Set \\b255/140/140|DM\\b255/255/255| server rules\n"), log.find("Level 'onespot' spawned.\n"));
    // Each client signs on to every level, told to reconnect before each
    // level after the first.
    for (int c : { ann, bob }) {
        EXPECT_TRUE(mRun.mfAwaitClient(c, "signon 3", 120, 4));
        mRun.mfSignalClient(c, SIGTERM);
        int levels = 0;
        bool told = false;
        for (const std::string& l : mRun.mfClientLines(c)) {
            if (l == "command reconnect\\n")
                told = true;
            if (l != "signon 1")
                continue;
            EXPECT_TRUE(levels == 0 || told) << "level " << levels + 1 << " without a reconnect before it";
            levels++;
            told = false;
        }
        EXPECT_GE(levels, 4);
    }
}

} // namespace
