// Whole runs of AI bots on the dedicated server, added from its console.
#include <gtest/gtest.h>
#include <string>
#include "ServerRun.h"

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
