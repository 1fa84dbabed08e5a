// The command table: its 74 rows, which of them a client or a server may
// run, and that every row is registered with that mark.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include "Engine/App/AppCommands.h"
#include "CaptureSystem.h"

// Walks the command table once, collecting row names and client-marked names in sets, and compares
// each row with the registered command of the same name. Registration has to come first, since the
// inner walk reads the global command list that it fills.
TEST(AppCommandGate, ClientsRunExactlyTheForwardedAndSignOnRowsAndTheServerOnlyReconnect)
{
    CCaptureSystem sys;
    // gCmd is global, so it is set up only while its text buffer has no storage.
    if (!gCmd.mText.mpData)
        gCmd.mfInit();
    RegisterAppCommands();
    const std::set<std::string> client = {
        "god", "notarget", "fly", "noclip", "kill", "pause", "ping", "getscore", "give", "drop", "setteam",
        "observer", "usemedipack", "tell", "weapon", "weapprev", "weapnext", "prespawn", "spawn", "begin",
        "status", "score", "name", "color", "zoomon", "zoomoff", "say", "say_team", "version" };
    int count = 0;
    const SAppCommand* rows = AppCommandTable(&count);
    ASSERT_EQ(count, 74);
    std::set<std::string> names, marked;
    for (int i = 0; i < count; i++)
    {
        names.insert(rows[i].mpName);
        if (rows[i].mnFlags & CMD_CLIENT)
            marked.insert(rows[i].mpName);
        // Comparing two truth values tests both ways: a server mark on another row fails, and so
        // does "reconnect" without one.
        EXPECT_EQ((rows[i].mnFlags & CMD_SERVER) != 0, std::string(rows[i].mpName) == "reconnect") << rows[i].mpName;
        EXPECT_FALSE(rows[i].mnFlags & CMD_CHEAT) << rows[i].mpName << ": the server checks cheats itself";
        // Registered under this row's handler and mark.
        bool found = false;
        for (SCommand* c = gCmd.mpCommands; c; c = c->mpNext)
            if (!strcmp(c->mpName, rows[i].mpName))
            {
                found = true;
                EXPECT_EQ(c->mpfnHandler, rows[i].mpfnHandler) << rows[i].mpName;
                EXPECT_EQ(c->mnFlags, rows[i].mnFlags) << rows[i].mpName;
            }
        EXPECT_TRUE(found) << rows[i].mpName;
    }
    // A set drops repeats, so 74 names from 74 rows means no name occurs twice.
    EXPECT_EQ(names.size(), 74u);
    EXPECT_EQ(marked, client);
}
