// Lines a client may send that must be refused or harmless: rows that are
// not its to run, hostile arguments, and the sign-on steps out of order.
#include "AppCommandFixture.h"
#include "Engine/App/AppCommands.h"
#include "Engine/App/ChatStore.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/SurvivingLines.h"
#include "Engine/Server/PrGlobals.h"
#include "System/Win32/Event.h"
#include "System/Win32/SystemDriver.h"
#include "TempDir.h"
#include "TestFile.h"
#include <cstring>
#include <gmock/gmock.h>

using testing::IsEmpty;
using HostileLines = AppCommandTest;

// Client 0 sends each line and must get the refusal that names the row. What the rows could have
// touched is checked once after the loop: the quit request, Bob's slot, the cache file, the key
// binding, the running server and the Developer setting.
TEST_F(HostileLines, RowsNotMarkedForClientsAreRefusedAndChangeNothing)
{
    CTempDir cache;
    WriteFile(cache / "keep.bin", "x");
    // The cache path is a global buffer. It points at a temporary folder during the loop, so a
    // ClearCache that did run would only reach keep.bin there, and the old bytes are copied back
    // before the checks.
    char saved[sizeof gszCachePath];
    memcpy(saved, gszCachePath, sizeof saved);
    snprintf(gszCachePath, sizeof gszCachePath, "%s", cache.mfPath().c_str());
    mfConnect(0, "Ann");
    mfConnect(1, "Bob");
    const char* lines[] = {
        "quit", "kick Bob", "disconnect", "ClearCache", "changelevel box", "bind a quit",
        "savegame u=../../etc", "loadgame u=..", "restart", "lev box", "nextmap", "connect 10.0.0.9",
        "exec autoexec.cfg", "Developer 1", "screenshot", "removebot",
    };
    for (const char* line : lines)
    {
        mSys.mfClear();
        mfLine(0, line);
        // The refusal quotes just the first word: "kick Bob" gives "kick", and "quit", with no
        // blank, is taken whole.
        std::string name(line, strcspn(line, " "));
        EXPECT_TRUE(mSys.mfSaid(5, ("\"" + name + "\" can't be run by a client\n").c_str())) << line;
    }
    memcpy(gszCachePath, saved, sizeof saved);
    EXPECT_EQ(gnQuitRequest, 0);
    EXPECT_TRUE(mClients[1].mbInUse);
    EXPECT_EQ(ReadFile(cache / "keep.bin"), "x");
    EXPECT_EQ(gEvent.mfBindings('a'), nullptr);
    EXPECT_EQ(gServer.mbActive, 1);
    EXPECT_EQ(cv_Developer.mnValue, 0);
    // An empty command text shows that no refused line left anything waiting to run later.
    EXPECT_EQ(gCmd.mText.mnCurSize, 0);
    EXPECT_THAT(mfPrints(1), IsEmpty());
}

TEST_F(HostileLines, NamesAndChatAreCutAndLoseTheirControlBytes)
{
    mfConnect(0, "Ann");
    mfConnect(1, "Bob");
    // The line ends do not count towards the 127 characters kept: 100 n, 9 for "fake line", the
    // 0xFE byte and 17 of the 200 m make 127.
    std::string name = std::string(100, 'n') + "\nfake line\r" + "\xfe" + std::string(200, 'm');
    mfLine(0, "name \"" + name + "\"");
    const char* stored = mClients[0].mpPlayer->mName;
    EXPECT_EQ(strlen(stored), 127u);
    EXPECT_EQ(strpbrk(stored, "\n\r"), nullptr);
    EXPECT_NE(strchr(stored, '\xfe'), nullptr);   // 254 stays: it is the bot command's mark
    // Reading the prints also empties them, so the rename lines are out of the way before the chat
    // is counted.
    mfPrints(0);
    mfPrints(1);

    mfLine(1, "say " + std::string(300, 's'));
    auto got = mfPrints(0);
    ASSERT_EQ(got.size(), 1u);
    // The cut keeps the line end: 6 characters of "\x01Bob: ", 247 of the 300 s and the newline
    // make 254.
    EXPECT_EQ(got[0].size(), 254u);
    EXPECT_EQ(got[0].back(), '\n');
    // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
    // the B of Bob is one.
    EXPECT_EQ(got[0].substr(0, 6), "\x01" "Bob: ");
    EXPECT_EQ(strlen(gChatStore.mfRecent(0)), 254u);

    // The sender's own newline and \x01 are dropped, so the only \x01 in the result is the one the
    // server puts in front. The 0xFE byte and the digits after it pass as plain chat.
    mfLine(1, "say a\nb\x01" "c \xfe" "38 0 0 5000");
    got = mfPrints(0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "\x01" "Bob: abc \xfe" "38 0 0 5000\n");
    EXPECT_EQ(gServer.mbActive, 1);
}

// A client's "version" runs: the prints go to the server's console, none
// to the clients.
TEST_F(HostileLines, AClientsVersionPrintsOnTheServersConsole)
{
    mfConnect(0, "Ann");
    mSys.mfClear();
    mfLine(0, "version");
    EXPECT_FALSE(mSys.mfSaid(5, "\"version\" can't be run by a client\n"));
    EXPECT_TRUE(mSys.mfSaid(5, "Version 2.00\n"));
    EXPECT_TRUE(mSys.mfSaid(5, "Exe: 16:13:21 Nov 16 2001\n"));
    EXPECT_THAT(mfPrints(0), IsEmpty());
}

// Both the name and the chat text hold printf conversions. Used as a format, %s would read and %n
// would write through arguments that were not passed, so they must arrive letter for letter.
TEST_F(HostileLines, ANameThatFormatsIsPrintedAsItStands)
{
    mfConnect(0, "Ann");
    mfConnect(1, "Bob");
    mfLine(0, "name %s%s%n%x");
    mfLine(0, "say %s%n");
    auto got = mfPrints(1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "'Ann' renamed to '%s%s%n%x'\n");
    EXPECT_EQ(got[1], "\x01%s%s%n%x: %s%n\n");
}

TEST_F(HostileLines, SignOnStepsOutOfOrderAreRefused)
{
    // A lambda without captures converts to a plain function pointer and can still reach a static
    // local. The count outlives the call, so it is set to zero by hand.
    static int spawns;
    spawns = 0;
    gPrGlobals.ClientSpawn = [](CSObject*) { spawns++; };
    mfConnect(0, "Ann", false);
    mfLine(0, "begin");
    EXPECT_EQ(mClients[0].mbActive, 0);
    mfLine(0, "spawn");
    EXPECT_EQ(spawns, 0);
    mfLine(0, "prespawn");
    EXPECT_EQ(mClients[0].mnSignonStep, 1);
    mfLine(0, "spawn");
    EXPECT_EQ(mClients[0].mnSignonStep, 2);
    // The backlog size is noted after the first spawn, so the repeated one can be shown to queue
    // no second copy of its data.
    int backlog = mSockets[0]->mBacklog.mnCurSize;
    mSys.mfClear();
    mfLine(0, "spawn");
    EXPECT_TRUE(mSys.mfSaid(5, "Spawn not valid -- allready spawned\n"));
    EXPECT_EQ(mSockets[0]->mBacklog.mnCurSize, backlog);
    mfLine(0, "prespawn");
    EXPECT_TRUE(mSys.mfSaid(5, "prespawn not valid -- allready spawned\n"));
    mfLine(0, "begin");
    EXPECT_EQ(mClients[0].mbActive, 1);

    // Player rows before the player exists reach nothing.
    SetVar("Developer", "1");
    // Developer is on here, so the cheat rows cannot pass just because cheats are disabled; what
    // stops them is that Bob has not signed on.
    mfConnect(1, "Bob", false);
    for (const char* line : { "kill", "give all", "god", "noclip", "weapon 1", "setteam 2", "observer",
                              "usemedipack", "drop weapon_machinegun", "zoomon", "pause" })
        mfLine(1, line);
    EXPECT_EQ(gServer.paused, 0);
    EXPECT_THAT(mfPrints(0), IsEmpty());
    EXPECT_THAT(mfPrints(1), IsEmpty());
}

// These rows are marked for clients, yet they move a client's own sign-on forward, and a line
// typed at the server has no such client behind it.
TEST_F(HostileLines, TheServersConsoleRefusesSignOnRows)
{
    for (const char* row : { "prespawn", "spawn", "begin" })
    {
        mSys.mfClear();
        mfLocal(row);
        EXPECT_TRUE(mSys.mfSaid(5, (std::string(row) + " is not valid from the console\n").c_str())) << row;
    }
}
