// Whole runs of the dedicated server with the reference map's console
// commands: build, load and save on the arena, another slot count, the
// gravity's relinking, every level's map at once, and no server at all.
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include "ServerRun.h"

namespace
{
namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// Generous time-outs: a test client starved a few seconds on a loaded machine stays in.
const char* kSettings = "[Server]\ntimeout=30\nloadtimeout=60\n";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file without its creation line.
std::string WithoutDate(std::string text)
{
    size_t at = text.find("// Is created");
    if (at != std::string::npos)
        text.erase(at, text.find('\n', at) - at);
    return text;
}

class RefMapRun : public testing::Test
{
protected:
    CServerRun mRun;

    // Types a command and waits until the server has run it and the one before.
    testing::AssertionResult Done(CServerRun& run, const std::string& tag)
    {
        run.mfType("echo " + tag);
        return run.mfAwaitLog(tag + " \n", 120);   // echo ends each word with a space
    }
};
}   // namespace

TEST_F(RefMapRun, BuildLoadSaveOnTheArena)
{
    std::string maps = mRun.mfOwnBotMaps();
    ASSERT_TRUE(mRun.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'arena_dm' spawned.\n"));
    mRun.mfType("buildrmap");
    for (const char* line : { "Building reference map for level arena_dm\n", "Ref_Map.mfReset... \n",
                              "Ref_Map.mfCreateRefPoints... \n", "Ref_Map.mfCheckLadders... \n",
                              "Ref_Map.mfMakeNeis... ", "Ref_Map.mfMakeClusters... ",
                              "---Completion of calculations:" })
        ASSERT_TRUE(mRun.mfAwaitLog(line, 120));
    ASSERT_TRUE(mRun.mfAwaitLog("/arena_dm_rmp.map...ok\n", 120));
    EXPECT_THAT(mRun.mfServerLog(), HasSubstr("Writing map at file  ../Data/BotMaps/arena_dm_rmp.map...ok\n"));
    const std::string built = ReadText(maps + "/arena_dm_rmp.map");
    ASSERT_THAT(built, HasSubstr("\"classname\""));

    mRun.mfType("loadrmap");
    ASSERT_TRUE(mRun.mfAwaitLog("Ref_Map.mfReset... \n"));
    ASSERT_TRUE(mRun.mfAwaitLog("Loading reference map for level arena_dm\n"));
    mRun.mfType("savermap n=copy");
    ASSERT_TRUE(mRun.mfAwaitLog("Saving reference map for level arena_dm\n"));
    ASSERT_TRUE(mRun.mfAwaitLog("copy.map...ok\n", 120));
    ASSERT_TRUE(Done(mRun, "saved"));
    EXPECT_EQ(WithoutDate(ReadText(maps + "/copy.map")), WithoutDate(built));

    // A lighter gravity relinks the pads and exits on the next frame, once.
    mRun.mfType("sv_gravity 400");
    ASSERT_TRUE(mRun.mfAwaitLog("  -vars changed-\n"));
    ASSERT_TRUE(mRun.mfAwaitLog("partial recalculation Reference Map\n"));
    ASSERT_TRUE(Done(mRun, "relinked"));
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitServer(60), 0);
    const std::string log = mRun.mfServerLog();
    EXPECT_EQ(Count(log, "-vars changed-"), 1);
    EXPECT_THAT(log, Not(HasSubstr("ERROR!!!")));
    EXPECT_THAT(log, Not(HasSubstr("lost ground")));
}

// A map built with 8 client slots loads on a server with 16: the objects
// it stands on are found again, moved by the extra slots.
TEST_F(RefMapRun, MoreClientSlotsLoseNoGround)
{
    std::string maps = mRun.mfOwnBotMaps();
    ASSERT_TRUE(mRun.mfStartServer({ "+maxplayers", "8", "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'arena_dm' spawned.\n"));
    mRun.mfType("buildrmap n=eight");
    ASSERT_TRUE(mRun.mfAwaitLog("eight.map...ok\n", 120));
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitServer(60), 0);
    ASSERT_THAT(ReadText(maps + "/eight.map"), HasSubstr("\"initMaxClients\" \"8\""));

    CServerRun wide;
    std::string wideMaps = wide.mfOwnBotMaps();
    fs::copy_file(maps + "/eight.map", wideMaps + "/eight.map");
    ASSERT_TRUE(wide.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(wide.mfAwaitLog("Level 'arena_dm' spawned.\n"));
    wide.mfType("loadrmap n=eight");
    ASSERT_TRUE(wide.mfAwaitLog("Loading reference map for level arena_dm\n"));
    wide.mfType("savermap n=wide");
    ASSERT_TRUE(wide.mfAwaitLog("wide.map...ok\n", 120));
    wide.mfType("quit");
    EXPECT_EQ(wide.mfWaitServer(60), 0);
    EXPECT_THAT(wide.mfServerLog(), Not(HasSubstr("lost ground")));
    EXPECT_THAT(wide.mfServerLog(), Not(HasSubstr("ERROR!!!")));
    // Every point that stood on an object still does.
    EXPECT_GT(Count(ReadText(maps + "/eight.map"), "\"groundclass\""), 0);
    EXPECT_EQ(Count(ReadText(wideMaps + "/wide.map"), "\"groundclass\""),
              Count(ReadText(maps + "/eight.map"), "\"groundclass\""));
}

// Every level of the maps folder gets its map, one level after the other.
TEST_F(RefMapRun, BuildAllMapsWithDeveloperTwo)
{
    std::string botMaps = mRun.mfOwnBotMaps();
    std::string levels = mRun.mfOwnMaps();
    const std::set<std::string> keep = { "box.nlv", "onespot.nlv", "ctf_line.nlv" };
    for (const auto& e : fs::directory_iterator(levels))
        if (!keep.count(e.path().filename().string()))
            fs::remove(e.path());
    ASSERT_TRUE(mRun.mfStartServer({ "+lev", "box" }, kSettings));
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'box' spawned.\n"));
    mRun.mfType("build_all_rmaps");
    ASSERT_TRUE(mRun.mfAwaitLog("variable \"developer\" is non 2 - command not executed\n"));
    mRun.mfType("Developer 2");
    mRun.mfType("build_all_rmaps");
    ASSERT_TRUE(mRun.mfAwaitLog("--- End list ---\n", 300));
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitServer(60), 0);
    for (const char* level : { "box", "onespot", "ctf_line" }) {
        EXPECT_THAT(mRun.mfServerLog(), HasSubstr(std::string("Building reference map for level ") + level + "\n"));
        EXPECT_THAT(ReadText(botMaps + "/" + level + "_rmp.map"), HasSubstr("\"initMaxClients\"")) << level;
    }
}

// Without a level the commands say so and touch nothing.
TEST_F(RefMapRun, NoServerNoMap)
{
    ASSERT_TRUE(mRun.mfStartServer({}, kSettings));
    for (const char* cmd : { "buildrmap", "savermap", "loadrmap", "RecalcJumpPads", "ClearMGMFrames" }) {
        mRun.mfType(cmd);
        ASSERT_TRUE(mRun.mfAwaitLog("The server is not active...\n")) << cmd;
    }
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitServer(60), 0);
}
