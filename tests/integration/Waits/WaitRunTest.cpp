// The waits whole runs are built on: what a pattern matches, a follower
// that reads a file as it grows and gives up at its bound or when its
// writer has ended, and the test client's and the server run's waits on a
// dedicated server, a wait that cannot be met among them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <set>
#include <sstream>
#include <unistd.h>
#include <string>
#include "ChildRun.h"
#include "LineWait.h"
#include "ServerRun.h"
#include "TempDir.h"
#include "TestFile.h"
#include "TextLines.h"

using testing::HasSubstr;

namespace {

const char* kSnapshot = "snapshot num=12 time=3.250 d=1 flags=4 rel=0 bytes=40 at=1.500 written=0 objects=1,2,17 "
                        "origin=10.0 -20.5 24.0 ground=0 events=3:1:0,0:0";

TEST(ClientLines, AFieldTakesTheBareWordsAfterIt)
{
    SClientLine l = ParseClientLine(kSnapshot);
    EXPECT_EQ(l.kind, "snapshot");
    EXPECT_TRUE(l.words.empty());
    EXPECT_EQ(l.mfText("origin"), "10.0 -20.5 24.0");
    EXPECT_EQ(l.mfNumber("origin", 1), -20.5);
    EXPECT_EQ(l.mfNumber("events", 2), 0);
    EXPECT_EQ(l.mfText("objects"), "1,2,17");
    EXPECT_FALSE(l.mfHas("nosuch"));
    SClientLine p = ParseClientLine("print 0 5 'Tom' renamed to 'Ann'\\n");
    EXPECT_EQ(p.words, (std::vector<std::string>{ "0", "5", "'Tom'", "renamed", "to", "'Ann'\\n" }));
    EXPECT_EQ(p.rest, "0 5 'Tom' renamed to 'Ann'\\n");
    EXPECT_TRUE(p.fields.empty());
}

TEST(ClientLines, PatternsMatchByStartConditionsAndText)
{
    struct SCase
    {
        const char* pattern;
        const char* line;
        bool match;
    } cases[] = {
        { "signon 3", "signon 3", true },
        { "signon 3", "signon 31", false },
        { "state", "states 1", false },
        { "state", "state id=4 model=2", true },
        { "snapshot num>=12", kSnapshot, true },
        { "snapshot num>12", kSnapshot, false },
        { "snapshot num=12 d=1", kSnapshot, true },
        { "snapshot num=12 d=0", kSnapshot, false },
        { "snapshot time<3.3", kSnapshot, true },
        { "snapshot objects~17", kSnapshot, true },
        { "snapshot objects~7", kSnapshot, false },
        { "snapshot origin.1<-20", kSnapshot, true },
        { "snapshot origin.2>30", kSnapshot, false },
        { "snapshot nosuch=1", kSnapshot, false },
        { "player health<=0", "player health=0 pm=3 team=0", true },
        { "player health<=0", "player health=100 pm=0 team=0", false },
        { "player pm!=0", "player health=100 pm=0 team=0", false },
        { "print | renamed to 'Ann'", "print 0 5 'Tom' renamed to 'Ann'\\n", true },
        { "print 0 5 'Tom'", "print 0 5 'Tom' renamed to 'Ann'\\n", true },
        { "print | Fraglimit", "print 0 5 'Tom' renamed to 'Ann'\\n", false },
        { "centre | Fraglimit", "print 0 5 Fraglimit hit", false },
    };
    for (const SCase& c : cases) {
        CLinePattern p(c.pattern);
        EXPECT_EQ(p.mfError(), "") << c.pattern;
        EXPECT_EQ(p.mfMatches(c.line), c.match) << c.pattern << " / " << c.line;
    }
    for (const char* bad : { "", "print |", "snapshot num=1 more" }) {
        CLinePattern p;
        EXPECT_FALSE(p.mfParse(bad)) << bad;
        EXPECT_FALSE(p.mfMatches("snapshot num=1 more")) << bad;
    }
}

TEST(LineFollower, TakesWholeLinesAsTheyArriveAndGivesUpAtItsBound)
{
    CTempDir dir("norva-wait-");
    std::string file = dir.mfPath() + "/out.txt";
    CLineFollower f(file);
    std::string line;
    EXPECT_FALSE(f.mfNext(&line));   // no file yet
    WriteFile(file, "one\ntw");
    EXPECT_TRUE(f.mfWaitForText("one", 30, &line));
    EXPECT_EQ(line, "one");
    EXPECT_FALSE(f.mfNext(&line));   // half a line is none
    WriteFile(file, "one\ntwo\nthree x=1\nfour x=2\n");
    EXPECT_TRUE(f.mfWaitFor(CLinePattern("four x>1"), 30, &line));
    EXPECT_EQ(line, "four x=2");
    EXPECT_EQ(f.mfTaken().size(), 4u);
    // Lines taken are not found again: the wait below has nothing left.
    EXPECT_FALSE(f.mfWaitForText("two", 0.3));
    EXPECT_THAT(f.mfWhy(), HasSubstr("timed out waiting for \"two\" within 0.3 s"));
    EXPECT_THAT(f.mfWhy(), HasSubstr("\n  four x=2"));
}

TEST(LineFollower, AWaitOnAProcessThatEndedEndsWithIt)
{
    CTempDir dir("norva-wait-");
    pid_t pid = StartChild(dir.mfPath(), "/bin/echo", { "ready" }, nullptr, false);
    CLineFollower f(dir.mfPath() + "/stdout.txt", pid);
    EXPECT_TRUE(f.mfWaitForText("ready\n", 30));
    // The bound is long; the wait ends when the process has.
    EXPECT_FALSE(f.mfWaitForText("never", 120));
    EXPECT_THAT(f.mfWhy(), HasSubstr("timed out waiting for \"never\": the process ended"));
    EXPECT_EQ(WaitChild(pid, 30), 0);
}

// Two test processes hand out ports side by side, neither binding what it
// got: none is handed out twice, in one process or across the two.
TEST(FreePort, RunsInParallelNeverShareAPort)
{
    CTempDir dir("norva-ports-");
    const std::string theirs = dir.mfPath() + "/theirs", ready = dir.mfPath() + "/ready", done = dir.mfPath() + "/done";
    const int kPorts = 300;
    pid_t other = fork();
    if (other == 0) {
        std::string list;
        for (int i = 0; i < kPorts; i++)
            list += std::to_string(CServerRun::mfFreePort()) + "\n";
        WriteFile(theirs, list);
        MarkFile(ready);
        // Holds its ports while the test takes its own.
        WaitForFile(done, 60);
        _exit(0);
    }
    ASSERT_GT(other, 0);
    const bool picked = WaitForFile(ready, 60);
    std::set<int> ours;
    for (int i = 0; i < kPorts && picked; i++)
        ours.insert(CServerRun::mfFreePort());
    MarkFile(done);
    EXPECT_EQ(WaitChild(other, 60), 0);
    ASSERT_TRUE(picked);
    EXPECT_EQ(ours.size(), (size_t)kPorts);
    std::istringstream in(ReadFile(theirs));
    int shared = 0, seen = 0;
    for (int port; in >> port; seen++)
        shared += (int)ours.count(port);
    EXPECT_EQ(seen, kPorts);
    EXPECT_EQ(shared, 0);
}

class WaitRun : public testing::Test
{
protected:
    CServerRun mRun;

    void SetUp() override
    {
        ASSERT_TRUE(mRun.mfStartServer({ "+lev", "box" }, "[Server]\ntimeout=3\nloadtimeout=5\n"));
        ASSERT_TRUE(mRun.mfAwaitLog("Level 'box' spawned.\n"));
    }
};

// A script that steps on its own lines: each step after a wait runs once
// the line came, and a wait that cannot be met ends the client in its bound.
TEST_F(WaitRun, ClientStepsWaitForTheirLines)
{
    int c = mRun.mfStartClient("one", { "-time", "120" },
                               { "# signed on: a name, then a wait for the server's answer", "when signon 3",
                                 "0 cmd name Ann", "when scorename 0 Ann", "0 cmd say waiting", "when print | waiting",
                                 "when snapshots 5", "within 2", "when print | never said" });
    EXPECT_EQ(mRun.mfWaitClient(c, 60), 4);
    auto lines = mRun.mfClientLines(c);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "end timed out waiting for print | never said within 2 s");
    EXPECT_THAT(lines, testing::Contains("scorename 0 Ann"));
    EXPECT_THAT(lines, testing::Contains(HasSubstr("waiting")));
}

// The player line is the player's state: a death seen before the step that
// precedes the wait still meets a wait for the dead state.
TEST_F(WaitRun, AWaitForAStateAlreadyReachedIsMetAtOnce)
{
    int c = mRun.mfStartClient("one", { "-time", "120" },
                               { "when snapshots 3", "0 cmd kill", "when player pm=3", "when snapshots 5",
                                 "0 cmd name Ann", "when player pm=3 within 5", "0 quit" });
    EXPECT_EQ(mRun.mfWaitClient(c, 60), 0);
    auto lines = mRun.mfClientLines(c);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "end quit");
}

TEST_F(WaitRun, ABadScriptLineIsToldAndEndsTheClient)
{
    for (const char* bad : { "0.5 jump", "soon quit", "when print |", "within never" }) {
        int c = mRun.mfStartClient("bad", {}, { "0 cmd name Ann", bad });
        EXPECT_EQ(mRun.mfWaitClient(c, 30), 2) << bad;
        auto lines = mRun.mfClientLines(c);
        ASSERT_FALSE(lines.empty()) << bad;
        EXPECT_THAT(lines.back(), testing::StartsWith("bad script line 2: ")) << bad;
    }
}

TEST_F(WaitRun, TheRunWaitsForServerAndClientLines)
{
    int c = mRun.mfStartClient("one", { "-time", "120" }, { "when snapshots 3", "0 cmd name Ann", "when disconnect" });
    EXPECT_TRUE(mRun.mfAwaitClient(c, "signon 3"));
    std::string line;
    EXPECT_TRUE(mRun.mfAwaitClient(c, "snapshot num>0", 30, 2, &line));
    EXPECT_THAT(line, testing::StartsWith("snapshot num="));
    EXPECT_TRUE(mRun.mfAwaitClient(c, "scorename 0 Ann"));
    EXPECT_TRUE(mRun.mfAwaitLog("Client 127.0.0.1:"));
    // Deliberately failing waits: each ends in its bound and says so.
    testing::AssertionResult log = mRun.mfAwaitLog("never logged", 0.5);
    EXPECT_FALSE(log);
    EXPECT_THAT(log.message(), HasSubstr("timed out waiting for \"never logged\" within 0.5 s"));
    testing::AssertionResult seen = mRun.mfAwaitClient(c, "print | never said", 0.5);
    EXPECT_FALSE(seen);
    EXPECT_THAT(seen.message(), HasSubstr("one: timed out waiting for \"print | never said\" within 0.5 s"));
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitClient(c, 30), 0);
    EXPECT_EQ(mRun.mfWaitServer(30), 0);
}

} // namespace
