// A dedicated server on the sample box with test clients that send their
// lines as client text commands over loopback: the rows clients may run act
// on the sender, the rest are refused, and hostile arguments do no harm.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "ServerRun.h"
#include "TextLines.h"

using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

const char* kSettings = "[Server]\ntimeout=3\nloadtimeout=5\n";

int CountLines(const std::vector<std::string>& lines, const std::string& start)
{
    int n = 0;
    for (const std::string& l : lines)
        n += l.compare(0, start.size(), start) == 0;
    return n;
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
        ASSERT_TRUE(mRun.mfAwaitLog("Level 'box' spawned.\n"));
    }
    // The server has run what was typed at its console before: its status
    // comes after.
    void AwaitConsole()
    {
        mRun.mfType("status");
        ASSERT_TRUE(mRun.mfAwaitLog("players: "));
    }
    // The server answers its console and still has the client signed on.
    void ExpectAliveWith(const std::string& name)
    {
        size_t from = mRun.mfServerLog().size();
        mRun.mfType("status");
        ASSERT_TRUE(mRun.mfAwaitLog("players: 1 active"));
        ASSERT_TRUE(mRun.mfAwaitLog(name));
        std::string status = mRun.mfServerLog().substr(from);
        EXPECT_THAT(status, HasSubstr("\n" + name)) << status;
    }
};

// One client alone: its rows act on it, the cheats only with the server's
// Developer, pausing only while the server's Pausable allows it.
TEST_F(ClientLineRun, TheClientRowsActOnTheSender)
{
    Start({});
    int ann = mRun.mfStartClient("Ann", { "-time", "120" },
                                 { "0.2 cmd name Tom", "0.5 cmd name Ann", "0.8 cmd pause", "1.1 cmd pause",
                                   // Developer 0: all five cheats are refused on the server's console.
                                   "1.4 cmd give ammo_bullets 50", "1.5 cmd noclip", "1.6 cmd god",
                                   "1.7 cmd notarget", "1.8 cmd fly",
                                   // Developer 1, Pausable 0 (typed below, once the five
                                   // refusals are in the log).
                                   "when file developer",
                                   "0 cmd pause", "0.2 cmd give ammo_bullets 50", "0.4 cmd noclip",
                                   "0.7 cmd noclip", "0.9 cmd god", "1.1 cmd give all", "1.3 cmd weapon 4",
                                   "1.6 cmd status", "1.8 cmd score", "2 cmd ping", "2.2 cmd getscore 0",
                                   "2.4 cmd setteam 3", "2.6 cmd kill", "3.1 cmd kill",
                                   // The last answer, and snapshots since the death.
                                   "when print | allready dead", "when snapshots 3", "0 quit" });
    ASSERT_TRUE(mRun.mfAwaitLog("Cheat codes are disabled\n", 30, 5));
    mRun.mfType("Developer 1");
    mRun.mfType("Pausable 0");
    AwaitConsole();
    mRun.mfTellClient(ann, "developer");
    ASSERT_EQ(mRun.mfWaitClient(ann, 120), 0);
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

// Two clients in a team game: renames and colours reach both, chat goes to
// all or to the sender's team, a tell to its one addressee, cut to size;
// nobody pauses a game that two play.
TEST_F(ClientLineRun, ChatAndTeamRowsReachTheirAddressees)
{
    Start({ "+sv_GameType", "Team" });
    // Each stays until the last line for it came.
    int bob = mRun.mfStartClient("Bob", { "-time", "120" },
                                 { "0.2 cmd name Bob", "0.4 cmd color 2",
                                   "when print 0 5 Ann: " + std::string(73, 'y'), "0 quit" });
    ASSERT_TRUE(mRun.mfAwaitClient(bob, "scoreteam 0 2 1"));
    int ann = mRun.mfStartClient("Ann", { "-time", "120" },
                                 { "0.2 cmd name Tom", "0.5 cmd name Ann", "0.8 cmd color 7",
                                   "1.1 cmd say hello all", "1.3 cmd say_team for my team", "1.5 cmd tell Bob psst",
                                   "1.7 cmd pause", "1.9 cmd say " + std::string(300, 'x'),
                                   "when print 0 5 ?Ann: " + std::string(247, 'x'),
                                   "0 cmd tell Bob " + std::string(100, 'y'), "when file done", "0 quit" });
    ASSERT_TRUE(mRun.mfClientEnds(bob));
    mRun.mfTellClient(ann, "done");
    ASSERT_TRUE(mRun.mfClientEnds(ann));
    auto a = mRun.mfClientLines(ann), b = mRun.mfClientLines(bob);

    // (The client shows control bytes as "?": chat lines begin with byte 1.)
    for (const auto* lines : { &a, &b }) {
        EXPECT_THAT(*lines, Contains("scoreteam 1 1 2"));   // colour 7 in a team game is 1
        EXPECT_THAT(*lines, Contains("print 0 5 ?Ann: hello all\\n"));
        EXPECT_THAT(*lines, Not(Contains(testing::StartsWith("paused "))));
    }
    EXPECT_THAT(b, Contains("print 0 5 'Tom' renamed to 'Ann'\\n"));
    EXPECT_THAT(b, Contains("scorename 1 Ann"));
    // The team line stays with Ann's team, the tell with Bob.
    EXPECT_THAT(a, Contains("print 0 5 ?Ann: for my team\\n"));
    EXPECT_THAT(b, Not(Contains(HasSubstr("for my team"))));
    EXPECT_THAT(b, Contains("print 0 5 Ann: psst\\n"));
    EXPECT_THAT(a, Not(Contains(HasSubstr("psst"))));
    // A chat line with its line feed fits 254 characters, a tell 80 with its zero.
    EXPECT_THAT(b, Contains("print 0 5 ?Ann: " + std::string(247, 'x') + "\\n"));
    EXPECT_THAT(b, Contains("print 0 5 Ann: " + std::string(73, 'y') + "\\n"));
}

// Lines no client may send, hostile arguments and sign-on steps out of
// order: each is refused or harmless, and the server keeps serving.
TEST_F(ClientLineRun, HostileLinesAreRefusedOrHarmless)
{
    Start({ "+Developer", "1" });
    const std::string longName = std::string(100, 'n') + "\nfake line\r" + "\xfe" + std::string(200, 'm');
    std::vector<std::string> script;
    double at = 0.2;
    auto line = [&](const std::string& l) {
        char t[16];
        snprintf(t, sizeof t, "%.1f ", at);
        script.push_back(t + l);
        at += 0.1;
    };
    const char* unmarked[] = { "quit", "kick Ann", "disconnect", "ClearCache", "changelevel box",
                               "bind a quit", "savegame u=../x" };
    for (const char* l : unmarked)
        line(std::string("cmd ") + l);
    for (const char* l : { "getscore -1", "getscore 999999", "weapon -1", "weapon 99999", "setteam 99",
                           "give ammo_bullets -2147483648", "color -5" })
        line(std::string("cmd ") + l);
    line("cmd say " + std::string(300, 's'));
    line("cmdhex " + HexBytes("say a\xfe" "38 0 0 5000"));
    line("cmdhex " + HexBytes("name \"" + longName + "\""));
    at += 0.5;
    line("cmd ping");
    // The answer to the last line; the client stays until the server's status is read.
    script.insert(script.end(), { "when print 0 5 Client ping times:", "when file done", "0 quit" });
    // Sign-on out of order: begin, kill and give before the spawn, spawn twice.
    int ann = mRun.mfStartClient("Ann", { "-time", "120", "-answer1", "begin|kill|give ammo_bullets 50|prespawn",
                                          "-answer2", "spawn|spawn" }, script);
    ASSERT_TRUE(mRun.mfAwaitClient(ann, "print 0 5 Client ping times:", 60));
    std::string stored = (std::string(100, 'n') + "fake line" + "\xfe" + std::string(200, 'm')).substr(0, 127);
    ExpectAliveWith(stored.substr(0, 16));
    mRun.mfTellClient(ann, "done");
    ASSERT_EQ(mRun.mfWaitClient(ann, 30), 0);
    auto lines = mRun.mfClientLines(ann);
    std::string log = mRun.mfServerLog();

    for (const char* l : unmarked) {
        std::string name(l, strcspn(l, " "));
        EXPECT_THAT(log, HasSubstr("\"" + name + "\" can't be run by a client\n")) << l;
    }
    EXPECT_THAT(log, Not(HasSubstr("removed (Client kick off)")));
    EXPECT_EQ(Count(log, "Level 'box' spawned.\n"), 1);
    // The second spawn is refused; the backlog of the slots came once.
    EXPECT_EQ(Count(log, "Spawn not valid -- allready spawned\n"), 1);
    EXPECT_EQ(CountLines(lines, "scorename 15 "), 1);
    auto players = Starting(lines, "player ");
    ASSERT_FALSE(players.empty());
    EXPECT_EQ(players[0], "player health=100 pm=0 team=0 weapon=0 owned=1 ammo=3:50");
    // No slot or bot past the table answers; weapon numbers outside the rows
    // change nothing; the amount is clamped to the bullets' maximum.
    EXPECT_THAT(lines, Not(Contains(testing::StartsWith("playerscore "))));
    EXPECT_THAT(players, testing::Each(HasSubstr("weapon=0 ")));
    EXPECT_EQ(players.back(), "player health=100 pm=0 team=0 weapon=0 owned=1 ammo=3:200");
    EXPECT_EQ(Starting(lines, "scoreteam 0 ").back(), "scoreteam 0 0 1");
    // Chat cut to 254 with its line feed; byte 254 kept.
    const std::string sender = "?unconnected: ";
    EXPECT_THAT(lines, Contains("print 0 5 " + sender + std::string(253 - sender.size(), 's') + "\\n"));
    EXPECT_THAT(lines, Contains("print 0 5 ?unconnected: a\xfe" "38 0 0 5000\\n"));
    // The name: 127 characters without its control bytes, 254 kept.
    EXPECT_THAT(lines, Contains("scorename 0 " + stored));
    EXPECT_THAT(log, Not(HasSubstr("\nfake line")));
    EXPECT_THAT(lines, Contains("print 0 5 Client ping times:\\n"));
}

// The server's console kicks a client by its name, with the reason.
TEST_F(ClientLineRun, KickOnTheConsoleTellsAndDropsTheClient)
{
    Start({});
    int tom = mRun.mfStartClient("Tom", { "-time", "120" }, { "0.2 cmd name Tom" });
    ASSERT_TRUE(mRun.mfAwaitClient(tom, "scorename 0 Tom"));
    mRun.mfType("kick nobody spam");
    mRun.mfType("kick tom spam and eggs");
    ASSERT_EQ(mRun.mfWaitClient(tom, 60), 0);
    auto lines = mRun.mfClientLines(tom);
    EXPECT_THAT(lines, Contains("print 0 5 Kicked by Console: spam and eggs\\n"));
    EXPECT_THAT(lines, Contains("end disconnected"));
    ASSERT_TRUE(mRun.mfAwaitLog("removed (Client kick off)"));
    EXPECT_EQ(Count(mRun.mfServerLog(), "(Client kick off)"), 1);
}

// The sample maps loop on the server's console: its entries in turn, then
// round again.
TEST_F(ClientLineRun, MapsLoopOnTheConsoleSpawnsItsEntriesInTurn)
{
    Start({});
    mRun.mfType("mapsloop SampleLoop");
    // Each level spawns after the one before (the log is read on in order).
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'metro' spawned.\n"));
    mRun.mfType("nextmap");
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'arena_dm' spawned.\n"));
    mRun.mfType("nextmap");
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'arena_ctf' spawned.\n"));
    mRun.mfType("nextmap");
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'metro' spawned.\n"));
    std::string log = mRun.mfServerLog();
    EXPECT_LT(log.find("Level 'arena_dm' spawned."), log.find("Level 'arena_ctf' spawned."));
    EXPECT_THAT(log, HasSubstr("Set \\b255/140/140|CTF\\b255/255/255| server rules\n"));
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitServer(60), 0);
}

} // namespace
