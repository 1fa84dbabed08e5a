// Whole runs of AI bots on the dedicated server, added from its console.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "NorvaLevel/LevelBuild.h"
#include "ServerRun.h"
#include "TestFile.h"
#include "TextLines.h"

namespace
{
// Generous time-outs: a test client starved a few seconds on a loaded machine stays in.
const char* kSettings = "[Server]\ntimeout=30\nloadtimeout=60\n";
}

// "bot f=<name>" with a file that is not there takes the fallback file;
// with a character file the bot is that character: the client's score
// table names both by their files' botnames.
TEST(BotRun, TheBotCommandPicksTheAIFileOrTheFallback)
{
    CServerRun run;
    ASSERT_TRUE(run.mfStartServer({ "+lev", "box" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'box' spawned.\n", 120));
    int c = run.mfStartClient("watch", { "-time", "120", "-quiet" }, { "when file done within 100", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(c, "snapshot", 60));
    run.mfType("bot f=nofile");
    ASSERT_TRUE(run.mfAwaitClient(c, "scorename | Baster", 60));
    run.mfType("bot f=dm_char2");
    std::string mario;
    ASSERT_TRUE(run.mfAwaitClient(c, "scorename | Mario", 60, 1, &mario));
    // A client that comes later is told of both bots as it spawns, under
    // the same numbers.
    int late = run.mfStartClient("late", { "-time", "120", "-quiet" }, { "when file done within 100", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(late, "scorename | Baster", 60));
    EXPECT_TRUE(run.mfAwaitClient(late, mario, 60));
    EXPECT_TRUE(run.mfAwaitClient(late, "snapshot", 60));
    run.mfTellClient(c, "done");
    run.mfTellClient(late, "done");
    EXPECT_TRUE(run.mfClientEnds(c, 60));
    EXPECT_TRUE(run.mfClientEnds(late, 60));
    run.mfType("quit");
    run.mfWaitServer(30);
}

// Bots typed at the console of a dedicated arena: each one's score name and
// team come to the client Ann under its slot after the clients' slots,
// with its own object; a removed bot's score name is
// emptied; a level change brings the bots that stayed back; the 49th bot is
// refused.
TEST(BotRun, ConsoleBotsComeGoAndStayOverALevelChange)
{
    CServerRun run;
    ASSERT_TRUE(run.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_dm' spawned.\n", 120));
    int ann = run.mfStartClient("ann", { "-quiet", "-time", "240" },
                                { "0.2 cmd name Ann", "when file done within 220", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(ann, "snapshot", 60));

    // The bot's slot and its object, from its score name and team lines.
    auto added = [&](const std::string& typed, const std::string& name, int* slot, int* obj) {
        run.mfType(typed);
        std::string line;
        ASSERT_TRUE(run.mfAwaitClient(ann, "scorename | " + name, 60, 1, &line));
        SClientLine l = ParseClientLine(line);
        ASSERT_GE(l.words.size(), 2u) << line;
        *slot = std::stoi(l.words[0]);
        EXPECT_GE(*slot, 16) << "after the clients' slots: " << line;
        ASSERT_TRUE(run.mfAwaitClient(ann, "scoreteam " + std::to_string(*slot), 60, 1, &line));
        l = ParseClientLine(line);
        ASSERT_EQ(l.words.size(), 3u) << line;
        *obj = std::stoi(l.words[2]);
        EXPECT_GT(*obj, 0) << line;
    };
    int gregor = -1, gregorObj = -1, ron = -1, ronObj = -1;
    added("bot n=Gregor f=idle", "Gregor", &gregor, &gregorObj);
    added("bot Ron m=players/ron.nmd", "Ron", &ron, &ronObj);
    EXPECT_EQ(ron, gregor + 1);
    EXPECT_NE(ronObj, gregorObj);

    run.mfType("removebot Gregor");
    std::string line;
    ASSERT_TRUE(run.mfAwaitClient(ann, "scorename " + std::to_string(gregor), 60, 1, &line));
    EXPECT_EQ(line.find("Gregor"), std::string::npos) << line;

    // The level again: Ron comes back, Gregor does not.
    run.mfType("changelevel arena_dm");
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_dm' spawned.\n", 120));
    ASSERT_TRUE(run.mfAwaitClient(ann, "scorename | Ron", 60, 1, &line));
    run.mfTellClient(ann, "done");
    EXPECT_TRUE(run.mfClientEnds(ann, 60));
    // Told anew as she signed on to the new level: Ron, not Gregor.
    const std::vector<std::string> lines = run.mfClientLines(ann);
    size_t signon = 0;
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].rfind("signon 1", 0) == 0)
            signon = i;
    EXPECT_GT(signon, 0u) << "no second sign-on";
    int ronAgain = 0;
    for (size_t i = signon; i < lines.size(); i++)
        if (lines[i].rfind("scorename", 0) == 0) {
            EXPECT_EQ(lines[i].find("Gregor"), std::string::npos) << lines[i];
            ronAgain += lines[i].find("Ron") != std::string::npos;
        }
    EXPECT_GE(ronAgain, 1);

    // 48 bots fill the list; the next is refused.
    for (int i = 0; i < 47; i++)
        run.mfType("bot f=idle");
    run.mfType("echo filled");
    ASSERT_TRUE(run.mfAwaitLog("filled \n", 120));
    EXPECT_EQ(Count(run.mfServerLog(), "Too many bots"), 0);
    run.mfType("bot f=idle");
    EXPECT_TRUE(run.mfAwaitLog("Hmmm... Too many bots on map...\n", 60));
    run.mfType("quit");
    run.mfWaitServer(30);
}

// A level whose entity text holds an AI bot: it spawns with the level and
// stands in the one room as a player object of the client's snapshots (a
// level's bot takes no bot number, so no score row names it).
TEST(BotRun, ALevelsBotSpawnsWithTheLevel)
{
    CServerRun run;
    const std::string maps = run.mfOwnMaps();
    std::vector<unsigned char> level = ReadBytes(maps + "/box.nlv");
    SLevelLumpMap lumps;
    std::string error;
    ASSERT_TRUE(UnpackLevel(level, lumps, error)) << error;
    std::string text(lumps["SObjects"].begin(), lumps["SObjects"].end());
    const bool ends = !text.empty() && text.back() == 0;   // the lump's own end mark stays last
    if (ends)
        text.pop_back();
    text += "{\n\"classname\" \"i_bot\"\n\"aifile\" \"idle\"\n\"targetname\" \"Lev\"\n\"team\" \"1\"\n"
            "\"origin\" \"0 64 16\"\n}\n";
    if (ends)
        text.push_back(0);
    lumps["SObjects"].assign(text.begin(), text.end());
    WriteFile(maps + "/botbox.nlv", PackLevel(lumps, false));
    ASSERT_TRUE(run.mfStartServer({ "+lev", "botbox" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'botbox' spawned.\n", 120));
    int ann = run.mfStartClient("ann", { "-objects", "-time", "120" },
                                { "0.2 cmd name Ann", "when file done within 100", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(ann, "object type=2 id>16", 60)) << run.mfServerLog();
    run.mfTellClient(ann, "done");
    EXPECT_TRUE(run.mfClientEnds(ann, 60));
    run.mfType("quit");
    run.mfWaitServer(30);
}
