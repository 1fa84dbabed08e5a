// A dedicated server on the sample box with test clients that send their
// lines as client text commands over loopback: the rows clients may run act
// on the sender, the rest are refused, and hostile arguments do no harm.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>
#include "ServerRun.h"

using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

const char* kSettings = "[Server]\ntimeout=3\nloadtimeout=5\n";

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

int CountLines(const std::vector<std::string>& lines, const std::string& start)
{
    int n = 0;
    for (const std::string& l : lines)
        n += l.compare(0, start.size(), start) == 0;
    return n;
}

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& start)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.compare(0, start.size(), start) == 0)
            out.push_back(l);
    return out;
}

std::string Hex(const std::string& text)
{
    std::string out;
    char b[4];
    for (unsigned char c : text) {
        snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}

class ClientLineRun : public testing::Test
{
protected:
    CServerRun mRun;

    void Start(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = args;
        all.insert(all.end(), { "+lev", "box" });
        ASSERT_TRUE(mRun.mfStartServer(all, kSettings));
        ASSERT_TRUE(mRun.mfWaitLog("Level 'box' spawned.\n", 20)) << mRun.mfServerLog();
    }
    bool WaitLogCount(const std::string& text, int n, double seconds)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            if (Count(mRun.mfServerLog(), text) >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    // The server answers its console and still has the client signed on.
    void ExpectAliveWith(const std::string& name)
    {
        size_t from = mRun.mfServerLog().size();
        mRun.mfType("status");
        ASSERT_TRUE(mRun.mfWaitLog("players: ", 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::string status = mRun.mfServerLog().substr(from);
        EXPECT_THAT(status, HasSubstr("players: 1 active")) << status;
        EXPECT_THAT(status, HasSubstr("\n" + name)) << status;
    }
};

// One client alone: its rows act on it, the cheats only with the server's
// Developer, pausing only while the server's Pausable allows it.
TEST_F(ClientLineRun, TheClientRowsActOnTheSender)
{
    Start({});
    int ann = mRun.mfStartClient("Ann", { "-time", "20" },
                                 { "0.2 cmd name Tom", "0.5 cmd name Ann", "0.8 cmd pause", "1.1 cmd pause",
                                   // Developer 0: all five cheats are refused on the server's console.
                                   "1.4 cmd give ammo_bullets 50", "1.5 cmd noclip", "1.6 cmd god",
                                   "1.7 cmd notarget", "1.8 cmd fly",
                                   // Developer 1, Pausable 0 (typed below).
                                   "3.5 cmd pause", "3.7 cmd give ammo_bullets 50", "3.9 cmd noclip",
                                   "4.2 cmd noclip", "4.4 cmd god", "4.6 cmd give all", "4.8 cmd weapon 4",
                                   "5.1 cmd status", "5.3 cmd score", "5.5 cmd ping", "5.7 cmd getscore 0",
                                   "5.9 cmd setteam 3", "6.1 cmd kill", "6.6 cmd kill", "7.2 quit" });
    ASSERT_TRUE(mRun.mfWaitClientLine(ann, "snapshot", 20));
    ASSERT_TRUE(WaitLogCount("Cheat codes are disabled\n", 5, 10)) << mRun.mfServerLog();
    mRun.mfType("Developer 1");
    mRun.mfType("Pausable 0");
    ASSERT_EQ(mRun.mfWaitClient(ann, 30), 0);
    auto lines = mRun.mfClientLines(ann);
    std::string log = mRun.mfServerLog();

    // Five refusals, each a cheat of the client's while Developer was 0.
    EXPECT_EQ(Count(log, "Cheat codes are disabled\n"), 5) << log;
    // The first name replaces "unconnected" silently; the second is told to all.
    EXPECT_THAT(lines, Not(Contains(HasSubstr("renamed to 'Tom'"))));
    EXPECT_THAT(lines, Contains("print 0 5 'Tom' renamed to 'Ann'\\n"));
    EXPECT_THAT(lines, Contains("scorename 0 Ann"));
    // Pausing flips and tells all, then is refused with Pausable 0.
    EXPECT_EQ(Starting(lines, "paused "), (std::vector<std::string>{ "paused 1", "paused 0" }));
    EXPECT_THAT(lines, Contains("print 0 5 Ann paused the game\\n"));
    EXPECT_THAT(lines, Contains("print 0 5 Ann unpaused the game\\n"));
    EXPECT_THAT(lines, Contains("print 0 5 Pause not allowed.\\n"));
    // The cheats with Developer 1: noclip on and off, god, ammunition given.
    EXPECT_THAT(lines, Contains("print 0 5 noclip ON\\n"));
    EXPECT_THAT(lines, Contains("print 0 5 noclip OFF\\n"));
    EXPECT_THAT(lines, Contains("print 0 5 godmode ON\\n"));
    EXPECT_EQ(Count(log, "Cheat codes are disabled\n"), 5);
    auto players = Starting(lines, "player ");
    ASSERT_FALSE(players.empty());
    EXPECT_THAT(players[0], HasSubstr("health=100 pm=0"));
    EXPECT_THAT(players, Contains(HasSubstr("pm=1 ")));
    // 50 bullets to start with, 50 given; "all" owns the nine weapons and sets
    // each ammunition to its item's amount; weapon 4 then becomes current.
    EXPECT_THAT(players, Contains(HasSubstr("ammo=3:100")));
    EXPECT_THAT(players, Contains(HasSubstr("owned=1ff ammo=0:10,1:5,2:50,3:50,4:6,5:5,6:50")));
    EXPECT_THAT(players, Contains(HasSubstr("weapon=4 owned=1ff")));
    // Rows that answer the sender alone: its own address only, its score, the pings.
    EXPECT_THAT(lines, Contains("print 0 5 map:     box\\n"));
    EXPECT_THAT(lines, Contains("print 0 5 players: 1 active (16 max)\\n\\n"));
    EXPECT_THAT(lines, Contains(testing::StartsWith("print 0 5    127.0.0.1:")));
    EXPECT_THAT(lines, Contains("print 0 5 Ann  0\\n"));
    EXPECT_THAT(lines, Contains("print 0 5 Client ping times:\\n"));
    EXPECT_THAT(lines, Contains(testing::MatchesRegex("print 0 5 +[0-9]+ Ann\\\\n")));
    EXPECT_THAT(lines, Contains("playerscore 0 0"));
    EXPECT_THAT(lines, Contains(testing::StartsWith("playerping 1 0 0 ")));
    // The suicide, then the refusal of a second one.
    EXPECT_THAT(players.back(), HasSubstr("health=0 pm=3"));
    EXPECT_THAT(lines, Contains("print 0 5 Can't suicide -- allready dead!\\n"));
    EXPECT_THAT(log, Not(HasSubstr("Fatal")));
}

} // namespace
