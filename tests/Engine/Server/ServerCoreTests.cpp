// The server core: the object table's slots, the precache lists, the level's
// entities in deathmatch, the game context's fragments and the user
// information and command blocks a client sends.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>
#include "ServerFixture.h"
#include "TempDir.h"
#include "TestFile.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/ServerPlayer.h"

namespace {

using ServerCore = ServerTest;

// Drives the server core through its globals and checks what it leaves in object slots, message
// buffers, captured prints and dump files. Tests that need a client join a socket from this helper
// to the fixture's first client record, call the server directly and read the raw bytes or fields.
// Sockets, rules and tasks are locals of a test, while the records and globals pointing at them
// live longer, so each such test detaches them before it ends.
std::unique_ptr<SSocket> NewSocket()
{
    auto s = std::make_unique<SSocket>();
    gNet.mfResetSocket(s.get());
    s->mbDisconnected = 0;
    s->mnKind = 2;
    return s;
}

// Fills the table until a spawn returns null, frees three objects and fills it again. The second
// fill must give exactly those three numbers, which rules out a lost number and one handed out
// twice.
TEST_F(ServerCore, AFullTableRefusesAndFreedNumbersComeBackOnceEach)
{
    std::vector<CSObject*> made;
    while (CSObject* o = gServer.mfSpawnObject(0, 0, 0))
        made.push_back(o);
    EXPECT_EQ((int)made.size(), MAX_OBJECTS - 3);   // world and two player slots
    EXPECT_TRUE(mSys.mfSaid(3, "CServer::mfSpawnObject: no free object slot\n"));
    // The numbers are read before the objects are freed, as the pointers are not to be used
    // afterwards.
    int a = made[100]->s.Id, b = made[7]->s.Id, c = made[500]->s.Id;
    G_FreeObject(made[100]);
    G_FreeObject(made[7]);
    G_FreeObject(made[500]);
    // Freed at time 1 and now at 6, they are 5 s old, past the 2 s wait.
    gPrGlobals.time += 5;   // all three are old enough
    std::vector<int> back;
    while (CSObject* o = gServer.mfSpawnObject(0, 0, 0))
        back.push_back(o->s.Id);
    // The order in which numbers return is not part of the rule, so both lists are sorted.
    std::sort(back.begin(), back.end());
    std::vector<int> want = { a, b, c };
    std::sort(want.begin(), want.end());
    EXPECT_EQ(back, want);
}

// A number freed less than 2 s ago waits while an older one is free; with
// none older it is taken anyway.
TEST_F(ServerCore, ARecentlyFreedNumberWaitsForAnOlderOne)
{
    CSObject* old = gServer.mfSpawnObject(0, 0, 0);
    CSObject* recent = gServer.mfSpawnObject(0, 0, 0);
    int oldNum = old->s.Id, recentNum = recent->s.Id;
    // The old number is freed at 3 and the recent one at 10. At 11 they are 8 s and 1 s old, so
    // only the recent one is still inside the wait.
    gPrGlobals.time = 3;
    G_FreeObject(old);
    gPrGlobals.time = 10;
    G_FreeObject(recent);
    gPrGlobals.time = 11;
    CSObject* next = gServer.mfSpawnObject(0, 0, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next->s.Id, recentNum);

    // Only the recent one left free: it is reused.
    std::vector<CSObject*> rest;
    // The time stays at 11, so the recent number can turn up here only by being taken before its
    // wait is over.
    while (CSObject* o = gServer.mfSpawnObject(0, 0, 0))
        rest.push_back(o);
    ASSERT_FALSE(rest.empty());
    EXPECT_NE(std::find_if(rest.begin(), rest.end(), [&](CSObject* o) { return o->s.Id == recentNum; }), rest.end());
    (void)oldNum;
}

// The return value tells a new entry from a known one: the slot the first time, 0 after that.
// Names match without regard to case, and a caller that needs the slot of a known model asks
// mfModelIndex.
TEST_F(ServerCore, PrecachingAModelTwiceGivesZeroAndSendsNothing)
{
    MSG_Clear(&gServer.reliable_datagram_buf);
    int slot = gServer.mfPrecacheModel("models/crate.nmd");
    EXPECT_GT(slot, 0);
    // Kept to show that the second precache adds no byte to the reliable buffer.
    int sent = gServer.reliable_datagram_buf.mnCurSize;
    EXPECT_GT(sent, 0);   // message 28 while running
    EXPECT_EQ(gServer.reliable_datagram_buf.mpData[0], 28);
    EXPECT_EQ(gServer.mfPrecacheModel("MODELS/Crate.nmd"), 0);
    EXPECT_EQ(gServer.reliable_datagram_buf.mnCurSize, sent);
    EXPECT_EQ(gServer.mfModelIndex("models/crate.nmd"), slot);
    MSG_Clear(&gServer.reliable_datagram_buf);
}

// The flag is 0x800, written as 2048 in the entity text. The same text is spawned under game type
// 2, where the start is left out, and type 4, where it stays.
TEST_F(ServerCore, SpawnFlag800LeavesTheObjectOutOfDeathmatchOnly)
{
    const char* text = "{ \"classname\" \"worldspawn\" }\n"
                       "{ \"classname\" \"info_player_deathmatch\" \"spawnflags\" \"2048\" }\n";
    struct { int type; bool kept; } cases[] = { { 2, false }, { 4, true } };
    for (auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The objects of the case before must go first, or they would be counted in this one.
        gServer.mfFreeAllObjects();
        gServer.mfResetServer();
        gnGameType = c.type;
        gServer.mnState = 1;
        ASSERT_TRUE(gServer.mfSpawnEntitiesChecked(text));
        int found = 0;
        // Starts at 1 to leave out the world. A slot counts as empty when it is null or its object
        // is marked freed.
        for (int i = 1; i < gServer.num_objects; i++)
            found += gServer.mpObjects[i] && !gServer.mpObjects[i]->freed;
        EXPECT_EQ(found, c.kept ? 1 : 0);
        ASSERT_NE(gServer.mpObjects[0], nullptr);
        EXPECT_STREQ(gServer.mpObjects[0]->classname, "worldspawn");
    }
    gServer.mnState = 2;
}

// The closing brace is missing, so the spawn must return false, with the parser's message printed
// at level 3 and nothing at level 13.
TEST_F(ServerCore, BrokenEntityTextFailsTheSpawn)
{
    gServer.mfFreeAllObjects();
    gServer.mfResetServer();
    gServer.mnState = 1;
    EXPECT_FALSE(gServer.mfSpawnEntitiesChecked("{ \"classname\" \"worldspawn\" "));
    // A warning only: the spawn's own error print ("Couldn't spawn map") is
    // the one that ends a dedicated server, so it must come first.
    EXPECT_TRUE(mSys.mfSaid(3, "CSObject::mfParse: EOF without closing brace\n"));
    EXPECT_EQ(mSys.mfTextOf(13), "");
    gServer.mnState = 2;
}

// Sends a 1000-byte backlog through the client's reliable channel, one fragment per
// acknowledgement: 4 * 224 = 896 bytes, then the last 104. The joined fragments must equal the
// data sent.
TEST_F(ServerCore, AThousandByteContextGoesAsFourFragmentsAndALastOne)
{
    auto s = NewSocket();
    mClients[0].mbInUse = 1;
    mClients[0].mpSocket = s.get();
    mClients[0].mdLastKeepAlive = 1e30;   // no keep-alive in the way
    unsigned char data[1000];
    // The bytes repeat every 256 and a fragment takes 224, so the five fragments start with 0,
    // 224, 192, 160 and 128. A swapped or repeated one would show in the joined data.
    for (int i = 0; i < 1000; i++)
        data[i] = (unsigned char)i;
    MSG_WriteData(&s->mBacklog, data, sizeof data);
    std::vector<int> sizes;
    std::vector<unsigned char> joined;
    // Runs until the backlog is empty; the limit of 8 rounds ends the test if it never drains.
    for (int round = 0; round < 8 && (s->mBacklog.mnCurSize || sizes.empty()); round++) {
        // A next snapshot time of 0 makes the client due at once, so the passes need no clock.
        mClients[0].mdNextSnapshot = 0;
        gServer.mfSendClientMessages();
        ASSERT_GT(s->mnReliableLength, 3);
        const unsigned char* m = s->mabReliableData;
        // The header is three bytes: the op, then the length with its low byte first.
        int n = m[1] | (m[2] << 8);
        // By now the fragment has left the backlog, so what remains decides the op: 24 when more
        // follows, 25 for the last.
        EXPECT_EQ(m[0], s->mBacklog.mnCurSize ? 24 : 25);
        sizes.push_back(n);
        joined.insert(joined.end(), m + 3, m + 3 + n);
        // Nothing more while the fragment waits for its acknowledgement.
        int before = s->mBacklog.mnCurSize;
        mClients[0].mdNextSnapshot = 0;
        gServer.mfSendClientMessages();
        EXPECT_EQ(s->mBacklog.mnCurSize, before);
        s->mnReliableLength = 0;   // acknowledged
    }
    EXPECT_EQ(sizes, (std::vector<int>{ 224, 224, 224, 224, 104 }));
    EXPECT_EQ(joined, std::vector<unsigned char>(data, data + 1000));
    mClients[0] = {};
}

// The game type of the context, after its leading print: a mission's has
// the task mark, so the client's menu offers it no teams and no bots.
TEST_F(ServerCore, TheGameContextMarksTheTypeOfAMission)
{
    auto s = NewSocket();
    mClients[0].mbInUse = 1;
    mClients[0].mpSocket = s.get();
    CServerRules rules(GT_SINGLE);
    CRuleTask task;
    // The rules object is a local, so the global pointer is put back before the test returns.
    CServerRules* const before = gServer.mpRules;
    const int beforeType = gnGameType;
    gServer.mpRules = &rules;
    // Without a task the type goes out as it is; with one, 0x80 is added, whatever the type.
    struct { CRuleTask* task; int type; int sent; } cases[] = {
        { nullptr, GT_CTF, GT_CTF },
        { &task, GT_DEATHMATCH, 0x80 + GT_DEATHMATCH },
        { &task, GT_SINGLE, 0x80 + GT_SINGLE },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.type);
        rules.mpTask = c.task;
        gnGameType = c.type;
        // Empties the backlog so that each context starts at byte 0.
        s->mBacklog.mnCurSize = 0;
        gServer.mfSendGameContext(&mClients[0]);
        const unsigned char* m = s->mBacklog.mpData;
        const int n = s->mBacklog.mnCurSize;
        // op 4: font, level, text; then op 6: protocol, kept flag, slots.
        int at = 3;
        // The text has no fixed length, so op 6 is found by walking to the zero that ends it and
        // stepping past.
        while (at < n && m[at])
            at++;
        at++;
        ASSERT_LT(at + 8, n);
        EXPECT_EQ(m[at], 6);
        EXPECT_EQ(m[at + 8], c.sent);
    }
    rules.mpTask = nullptr;
    gServer.mpRules = before;
    gnGameType = beforeType;
    mClients[0] = {};
}

// The loading screen names a task's game as the single-player game of the
// task's type (the texts without a string table are their keys).
TEST_F(ServerCore, TheLoadingRulesLineNamesATasksGameAsSinglePlayer)
{
    CServerRules rules(GT_SINGLE);
    CRuleTask task;
    CServerRules* const before = gServer.mpRules;
    const int beforeType = gnGameType;
    gServer.mpRules = &rules;
    // The type stays deathmatch for both calls, so the task alone makes the difference between the
    // two lines.
    gnGameType = GT_DEATHMATCH;
    char text[256];
    ServerRulesLoadingText(text, sizeof text);
    EXPECT_STREQ(text, "ServerRules \"GameType_Deathmatch\"");
    rules.mpTask = &task;
    ServerRulesLoadingText(text, sizeof text);
    EXPECT_STREQ(text, "ServerRules \"GameType_Single: GameType_Deathmatch\"");
    rules.mpTask = nullptr;
    gServer.mpRules = before;
    gnGameType = beforeType;
}

// The developer dump: the server's state and objects, the type tree, a
// parameter list per object class and the AI listings.
TEST_F(ServerCore, TheDumpWritesTheServerItsClassesAndTheirParameters)
{
    CSObject* light = mfSpawn("light");
    CSObject* gone = mfSpawn("info_null");
    ASSERT_TRUE(light && gone);
    // Marked by hand so that the object stays in its slot and the dump has a freed one to list.
    gone->freed = 1;
    CTempDir dir;
    EXPECT_EQ(gServer.mfDump((const char*)nullptr), 0);
    // A null folder gives 0. The 4 agrees with the four files read by name below; the parameter
    // lists, more than ten, are not in it.
    EXPECT_EQ(gServer.mfDump(dir.mfPath().c_str()), 4);
    const std::string dump = ReadFile(dir.mfPath() + "/CServer.dump");
    for (const char* part : { "global_id_counter = ", "num_objects = ", "NLights  = 1\n", "FREE! info_null(",
                              "___Server objects HashResults___\n", "____Registered classes of server objects___\n",
                              "sv_gravity: mDefString = " })
        EXPECT_NE(dump.find(part), std::string::npos) << part;
    EXPECT_NE(ReadFile(dir.mfPath() + "/Classes.tree").find("CServer"), std::string::npos);
    EXPECT_FALSE(ReadFile(dir.mfPath() + "/AI_XData.classes").empty());
    EXPECT_FALSE(ReadFile(dir.mfPath() + "/AI_Functs.list").empty());
    int lists = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.mfPath() + "/params")) {
        const std::string text = ReadFile(e.path().string());
        // A search from the end limited to position 0 finds the text only at the very start of the
        // file.
        EXPECT_EQ(text.rfind("list of possible parameters for object with classname = ", 0), 0u) << e.path();
        lists++;
    }
    // An empty folder would pass the loop without a single check.
    EXPECT_GT(lists, 10);
}

// The rate is held between 1000 and 90000 on a socket of kind 2, while kind 1 gets 99999 whatever
// is asked. Snapshots per second become an interval in milliseconds: 20 gives 1000 / 20 = 50, 40
// gives the 33 of 30 a second, and 0 gives 1000, as for one.
TEST_F(ServerCore, UserInformationClampsRateAndSnapshots)
{
    auto s = NewSocket();
    mClients[0].mbInUse = 1;
    mClients[0].mpSocket = s.get();
    CSObject* p = mfSpawnPlayer(0);
    // mfUserInfo takes only the text; the client and player it changes come from these two
    // globals.
    gServer.mpCurClient = &mClients[0];
    gServer.mpCurPlayer = p;
    struct { const char* info; int kind; int rate; int interval; } cases[] = {
        { "\\rate\\500\\snaps\\0", 2, 1000, 1000 },
        { "\\rate\\4000\\snaps\\40", 2, 4000, 33 },
        { "\\rate\\200000\\snaps\\20", 2, 90000, 50 },
        { "\\rate\\4000", 1, 99999, 50 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.info);
        s->mnKind = c.kind;
        // Set again for each case, so the last one, with no snaps key, shows that the interval is
        // left alone.
        mClients[0].mnSnapInterval = 50;
        CServerPlayer::mfUserInfo(c.info);
        EXPECT_EQ(mClients[0].mnRate, c.rate);
        EXPECT_EQ(mClients[0].mnSnapInterval, c.interval);
    }
    // A name that is not under players/ ends as the soldier model; one that is keeps its name but
    // has its extension replaced by .nmd.
    CServerPlayer::mfUserInfo("\\cl_model\\/etc/passwd");
    EXPECT_STREQ(p->ps->mModelName, "players/soldier.nmd");
    CServerPlayer::mfUserInfo("\\cl_model\\players/scout.tga");
    EXPECT_STREQ(p->ps->mModelName, "players/scout.nmd");
    gServer.mpCurClient = nullptr;
    gServer.mpCurPlayer = nullptr;
    mClients[0].mpSocket = nullptr;
}

// Tries the nearest value on each side of the range, 0 and 64. Both must return 0 and leave the
// receive buffer marked as a bad read.
TEST_F(ServerCore, ACommandCountOutsideOneTo63IsABadRead)
{
    auto s = NewSocket();
    mClients[0].mbInUse = 1;
    mClients[0].mbActive = 1;
    mClients[0].mpSocket = s.get();
    CSObject* p = mfSpawnPlayer(0);
    gServer.mpCurClient = &mClients[0];
    gServer.mpCurPlayer = p;
    for (int n : { 0, 64 }) {
        SCOPED_TRACE(n);
        // The message is built anew for each count and rewound before the read, so that the count
        // is the first byte read.
        MSG_Clear(&s->mReceive);
        gNet.mfMSG_WriteByte(&s->mReceive, n);
        gNet.mfMSG_BeginReading(&s->mReceive);
        EXPECT_EQ(CServerPlayer::mfReadUserCommands(1), 0);
        EXPECT_TRUE(s->mReceive.mbBadRead);
    }
    gServer.mpCurClient = nullptr;
    gServer.mpCurPlayer = nullptr;
    mClients[0].mpSocket = nullptr;
}

} // namespace
