// Whole runs of AI bots on the dedicated server, added from its console.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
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

namespace fs = std::filesystem;

// Where each bot of an "AI dump of N bots in <folder>" line stands, by name.
std::map<std::string, std::pair<float, float>> DumpedPlaces(const CServerRun& run, const std::string& line)
{
    std::map<std::string, std::pair<float, float>> out;
    size_t at = line.find(" in ");
    std::string folder = at == std::string::npos ? "" : line.substr(at + 4);
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == ' '))
        folder.pop_back();
    if (folder.empty())
        return out;
    if (folder[0] != '/')
        folder = run.mfBin() + "/" + folder;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::string text = ReadFile(e.path().string());
        size_t c = text.find(" coordinates");
        if (c == std::string::npos)
            continue;
        // The name line stands right before the coordinates.
        size_t nameEnd = text.rfind('\n', c);
        size_t nameStart = text.rfind(": ", nameEnd);
        if (nameEnd == std::string::npos || nameStart == std::string::npos)
            continue;
        float x = 0, y = 0, z = 0;
        if (sscanf(text.c_str() + text.find('(', c), "(%f %f %f)", &x, &y, &z) == 3)
            out[text.substr(nameStart + 2, nameEnd - nameStart - 2)] = { x, y };
    }
    return out;
}

// A point in the same room as the arena's deathmatch spot nearest to the
// place, some 200 units from it with nothing between, and nearer to it than
// to any other spot (so that the nearest player there is the one at it).
std::string ViewPoint(std::pair<float, float> place)
{
    const struct
    {
        float x, y, vx, vy;
    } spots[] = { { -1280, 128, -1100, 128 }, { -1280, -128, -1100, -128 }, { 1280, 128, 1100, 128 },
                  { 1280, -128, 1100, -128 }, { 384, -384, 250, -250 },     { -384, -384, -250, -250 },
                  { 0, 616, 0, 816 },         { 256, -620, 60, -620 } };
    const auto* best = &spots[0];
    float bestD = 1e30f;
    for (const auto& s : spots) {
        float d = std::hypot(s.x - place.first, s.y - place.second);
        if (d < bestD)
            best = &s, bestD = d;
    }
    return std::to_string((int)best->vx) + " " + std::to_string((int)best->vy);
}
} // namespace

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
    std::string error;
    ASSERT_TRUE(AddLevelEntities(level,
                                 "{\n\"classname\" \"i_bot\"\n\"aifile\" \"idle\"\n\"targetname\" \"Lev\"\n"
                                 "\"team\" \"1\"\n\"origin\" \"0 64 16\"\n}\n",
                                 error))
        << error;
    WriteFile(maps + "/botbox.nlv", level);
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

// Two idle bots stand on the arena's floor. Ann flies to each (noclip),
// lands and sees it among her snapshots' objects as a player with its own
// model; with cheats on she takes every weapon and shoots Gregor: the
// obituary names both and her score has the frag.
TEST(BotRun, AnnSeesTheBotsOnTheFloorAndFragsGregor)
{
    CServerRun run;
    ASSERT_TRUE(run.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_dm' spawned.\n", 120));
    run.mfType("Developer 1");
    run.mfType("bot n=Gregor f=idle");
    run.mfType("bot Ron f=idle m=players/ron.nmd");
    run.mfType("ai_botsdump");
    std::string dumped;
    ASSERT_TRUE(run.mfAwaitLog("AI dump of 2 bots in ", 60, 1, &dumped)) << run.mfServerLog();
    auto places = DumpedPlaces(run, dumped);
    ASSERT_TRUE(places.count("Gregor") && places.count("Ron")) << dumped;

    int ann = run.mfStartClient(
        "ann", { "-objects", "-states", "-time", "240" },
        { "0.2 cmd name Ann", "when file ron within 100", "0 cmd noclip", "0.2 walkto " + ViewPoint(places["Ron"]),
          "when arrived within 60", "0 cmd noclip", "when file gregor within 100", "0 cmd noclip",
          "0.2 walkto " + ViewPoint(places["Gregor"]), "when arrived within 60", "0 cmd noclip",
          "when file shoot within 100", "0 cmd give all", "0.3 cmd weapon 1", "1 aim", "0.1 buttons 1",
          "when print | Gregor within 60", "0 buttons 0", "0.5 cmd getscore 0", "when file done within 100",
          "0 quit" });
    std::string line;
    ASSERT_TRUE(run.mfAwaitClient(ann, "context", 60, 1, &line));
    std::vector<std::string> models;
    {
        std::string list = ParseClientLine(line).mfText("models") + ",";
        for (size_t a = 0, b; (b = list.find(',', a)) != std::string::npos; a = b + 1)
            models.push_back(list.substr(a, b - a));
    }
    ASSERT_TRUE(run.mfAwaitClient(ann, "snapshot", 60));
    // Each bot's object, from the score lines of her sign-on.
    auto objectOf = [&](const std::string& name) {
        std::string slot;
        for (const std::string& l : run.mfClientLines(ann)) {
            SClientLine sl = ParseClientLine(l);
            if (sl.kind == "scorename" && sl.words.size() == 2 && sl.words[1] == name)
                slot = sl.words[0];
            else if (sl.kind == "scoreteam" && sl.words.size() == 3 && sl.words[0] == slot)
                return std::stoi(sl.words[2]);
        }
        return -1;
    };
    const int gregor = objectOf("Gregor"), ron = objectOf("Ron");
    ASSERT_GT(gregor, 16);
    ASSERT_GT(ron, 16);

    // Seen: a player object on the floor, and the model it is drawn with.
    auto seen = [&](int id, const char* tell) {
        run.mfTellClient(ann, tell);
        std::string o, st;
        EXPECT_TRUE(run.mfAwaitClient(ann, "object id=" + std::to_string(id) + " type=2", 120, 1, &o))
            << run.mfServerLog();
        for (const std::string& l : run.mfClientLines(ann))
            if (st.empty() && l.rfind("state id=" + std::to_string(id) + " ", 0) == 0)
                st = l;
        EXPECT_FALSE(st.empty()) << "no state line of " << id;
        float at[3];
        ParseClientLine(o).mfVector("origin", at);
        EXPECT_NEAR(at[2], 0, 4) << o;
        const int model = (int)ParseClientLine(st).mfNumber("model");
        return model >= 0 && model < (int)models.size() ? models[model] : std::string("?");
    };
    const std::string ronModel = seen(ron, "ron");
    EXPECT_EQ(ronModel, "players/ron.nmd");
    const std::string gregorModel = seen(gregor, "gregor");
    EXPECT_NE(gregorModel, ronModel);
    EXPECT_NE(gregorModel, "?");

    run.mfTellClient(ann, "shoot");
    ASSERT_TRUE(run.mfAwaitClient(ann, "print | Gregor", 90, 1, &line)) << run.mfServerLog();
    EXPECT_NE(line.find("Ann"), std::string::npos) << "the obituary names the killer: " << line;
    ASSERT_TRUE(run.mfAwaitClient(ann, "playerping", 60, 1, &line));
    SClientLine score = ParseClientLine(line);
    ASSERT_EQ(score.words.size(), 4u) << line;
    EXPECT_EQ(score.words[1], "0") << line;
    EXPECT_EQ(score.words[2], "1") << "one frag: " << line;
    run.mfTellClient(ann, "done");
    EXPECT_TRUE(run.mfClientEnds(ann, 60));
    run.mfType("quit");
    run.mfWaitServer(30);
}
