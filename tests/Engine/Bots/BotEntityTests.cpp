// The AI bot on the gameplay fixture's floor: spawn, the think and replay
// cadence, the movement box override.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "GameplayFixture.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/Net/SizeBuf.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPlayer.h"
#include "System/Win32/SystemDriver.h"

#include <set>
#include "Shared/Basic/Random.h"

namespace {

// Spawns AI bots on the fixture's floor and checks their state, their movement frame by frame,
// their saved files, and the console and chat commands that reach them. Each fixture test gets a
// temporary folder of AI files, which the global maps path points to. Bots enter either through
// mfBot, which sets map keys and then spawns, or through console commands that need the server
// marked active. A removed bot is only flagged as freed; its table slot empties when
// Fussy_Life_Of_Objects runs, so pointers can be read until then. NoPlace stands in for the spawn
// hook and reports failure with 0.
int NoPlace(CSObject*, int) { return 0; }

class BotEntity : public GameplayTest
{
protected:
    std::string mDir;
    void SetUp() override
    {
        GameplayTest::SetUp();
        gPrGlobals.PutClientObjInServer = SpawnPlayer;
        // mkdtemp writes the final name over the six X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/nvbot_XXXXXX";
        mDir = mkdtemp(tmpl);
        snprintf(gszBotMapsPath, sizeof gszBotMapsPath, "%s", mDir.c_str());
        FILE* f = fopen((mDir + "/idle.map").c_str(), "w");
        fprintf(f, "{\n \"classname\" \"worldspawn\"\n \"botname\" \"Idle\"\n \"model\" \"players/soldier\"\n}\n");
        fclose(f);
        gServerEventHeap.perceiver_bits = 0;
        // Both spots lie one unit above the floor: a bot that has settled stands at about -32.
        Spot("info_player_deathmatch", 0, 0, -31);
        Spot("info_player_deathmatch", 400, 0, -31);
    }
    void TearDown() override
    {
        // The base goes first, so the folder still exists while the fixture takes its objects
        // down.
        GameplayTest::TearDown();
        std::string cmd = "rm -rf '" + mDir + "'";
        // A failed removal leaves the folder behind but does not fail the test.
        if (system(cmd.c_str())) {
        }
    }
    // Keys are set between creation and mfSpawn because spawning acts on them. The result is null
    // only when the class is not an AI bot; a bot whose spawn failed comes back with its freed
    // flag set, so callers that care must check it.
    CS_VP_Ideal_Bot_Object* mfBot(const char* classname, std::initializer_list<std::pair<const char*, const char*>> keys)
    {
        CSObject* o = gServer.mfSpawnObjectByName(classname);
        CS_VP_Ideal_Bot_Object* b = AsIdealBot(o);
        if (!b)
            return nullptr;
        for (auto& k : keys)
            b->mfParseMapKey(k.first, k.second);
        b->mfSpawn();
        return b;
    }
};

} // namespace

TEST_F(BotEntity, SpawnRows)
{
    std::string longName(200, 'n');
    // Team 0 ends up as 2, while 1 and 2 stay. A name of 200 characters is cut to 127, and without
    // a name the bot must still get one that is not empty.
    struct { const char* team; const char* name; int wantTeam; size_t nameLen; } rows[] = {
        {"0", nullptr, 2, 0}, {"1", nullptr, 1, 0}, {"0", longName.c_str(), 2, 127}, {"2", "Lev", 2, 3},
    };
    for (auto& r : rows) {
        CS_VP_Ideal_Bot_Object* b = r.name ? mfBot("i_bot", {{"team", r.team}, {"targetname", r.name}})
                                           : mfBot("i_bot", {{"team", r.team}});
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->mTeam, r.wantTeam);
        EXPECT_EQ(b->s.eCLOBType, 2);
        EXPECT_EQ(b->ObjectType, 41);
        EXPECT_EQ(b->ObjectSubType, 2);
        EXPECT_EQ(b->movetype, 17);
        EXPECT_STREQ(b->classname, "bot");
        ASSERT_NE(b->ps, nullptr);
        if (r.name) {
            EXPECT_EQ(strlen(b->ps->mName), r.nameLen);
            // The map's targetname has become the player name and is cleared, so the bot can't be
            // found as a target under it.
            EXPECT_EQ(b->targetname, nullptr);
        } else {
            EXPECT_GT(strlen(b->ps->mName), 0u);
        }
        EXPECT_FALSE(b->freed);
        G_FreeObject(b);
    }
    // A level's "bot" is the body; "i_bot" is the AI bot, without a player
    // state until it spawns.
    CSObject* body = gServer.mfSpawnObjectByName("bot");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->mfGetType(), &CS_Bot_Object::msClassInfo);
    CSObject* level = gServer.mfSpawnObjectByName("i_bot");
    ASSERT_NE(AsIdealBot(level), nullptr);
    EXPECT_EQ(level->ps, nullptr);
    level->mfSpawn();
    EXPECT_NE(level->ps, nullptr);
    // Name and type together select the AI bot's class here, although the name "bot" alone gave
    // the body above.
    CNorvaObject* made = GetSObjectRegistry()->mfCreateByNameAndType("bot", 41, 2);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mfGetType(), &CS_VP_Ideal_Bot_Object::msClassInfo);
    // The registry made this object directly, not through gServer, so the test has to delete it.
    delete made;
}

TEST_F(BotEntity, NoPlaceSaysSoOnceAndTheBotGoes)
{
    gPrGlobals.PutClientObjInServer = NoPlace;
    CS_VP_Ideal_Bot_Object* b = mfBot("i_bot", {{"aifile", "idle"}});
    ASSERT_NE(b, nullptr);
    // The slot number is read now because b must not be touched once Fussy_Life_Of_Objects has
    // run.
    int num = b->s.Id;
    EXPECT_TRUE(mSys.mfSaid(3, "Error! Bot not spawned: PutClientObjInServer returned illegal value!\n"));
    EXPECT_EQ(b->freed, 1);
    gServer.Fussy_Life_Of_Objects();
    EXPECT_EQ(gServer.mpObjects[num], nullptr);
}

TEST_F(BotEntity, UnsafeAINamesFallBack)
{
    // Each name holds a slash or a backslash, which could lead out of the maps folder; the bot
    // takes "baster" in its place.
    for (const char* name : {"../idle", "a/b", "c\\d"}) {
        CS_VP_Ideal_Bot_Object* b = mfBot("i_bot", {{"aifile", name}});
        EXPECT_STREQ(b->AI_World_mapfile_name, "baster") << name;
        G_FreeObject(b);
    }
    EXPECT_TRUE(mSys.mfSaid(3, "aifile '../idle' refused: not a plain AI name\n"));
}

TEST_F(BotEntity, ThinksTenTimesASecondAndReplaysEveryFrame)
{
    CS_VP_Ideal_Bot_Object* b = mfBot("i_bot", {{"aifile", "idle"}});
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->ps->mName, "Idle");
    EXPECT_STREQ(b->ps->mModelName, "players/soldier.nmd");
    int frames0 = b->mWorld.AI_Frame;
    int replays = 0;
    // 500 steps of 0.02 s are 10 s, which at ten AI frames a second makes 100, give or take one
    // for where the count begins within a tenth.
    for (int i = 0; i < 500; i++) {
        // The command's time equals the server's only if the bot stamped it in this very step, so
        // 500 matches prove a replay also in the steps between two AI frames.
        Step(0.02f);
        if (b->BotCmd.time == gServer.mTime)
            replays++;
    }
    EXPECT_NEAR(b->mWorld.AI_Frame - frames0, 100, 1);
    EXPECT_EQ(replays, 500);
    EXPECT_FALSE(b->freed);
    // Standing on the floor, an idle bot stays where it spawned.
    EXPECT_NEAR(b->origin[2], -32, 2);
}

TEST_F(BotEntity, MovementBoxOverride)
{
    CS_VP_Ideal_Bot_Object* b = mfBot("i_bot", {});
    ASSERT_NE(b, nullptr);
    // A thin value of 2 narrows the half width to 4, while 0 and 40 leave it at 16. The low value
    // becomes the bottom of the box: -10 gives -10.
    struct { int thin, low; float half, bottom; } rows[] = {{0, -10, 16, -10}, {40, 0, 16, 0}, {2, 0, 4, 0}};
    for (auto& r : rows) {
        b->ThinModel = r.thin;
        b->LowModel = r.low;
        // Setting the command clock back leaves time for the think's command to run a move, which
        // fills in the box that is checked below.
        b->ps->commandTime = 0;
        gServer.mTime += 0.05f;
        gPrGlobals.time = gServer.mTime;
        b->mfBotThink();
        ASSERT_NE(gPlayerMove.mpMove, nullptr);
        EXPECT_FLOAT_EQ(gPlayerMove.mpMove->maxs[0], r.half) << r.thin;
        EXPECT_FLOAT_EQ(gPlayerMove.mpMove->mins[2], r.bottom) << r.low;
        // The override flag has to be down again after the bot's move, as gPlayerMove is shared
        // with the human players.
        EXPECT_EQ(gPlayerMove.mbBotBox, 0);
    }
    // The next human move has the standard box.
    CSObject* p = Player(0);
    SUCmd cmd = {};
    gServer.mTime += 0.05f;
    gPrGlobals.time = gServer.mTime;
    cmd.time = gServer.mTime;
    CServerPlayer::mfClientThink(p, &cmd);
    EXPECT_FLOAT_EQ(gPlayerMove.mpMove->maxs[0], 16);
    EXPECT_FLOAT_EQ(gPlayerMove.mpMove->mins[2], 0);
}

// A bot replaying its command each frame and a client fed the same commands
// through the client message path, each from the same place at rest, move
// alike bit for bit: same origins, velocities, views and ground.
TEST_F(BotEntity, ReplayMovesLikeAClientFedTheSameCommands)
{
    struct SPhase
    {
        // The frame at which the phase ends, itself not included: the three phases last 80, 40 and
        // 80 frames. The last value has to match kFrames, or the remaining frames get an empty
        // command.
        int   until;              // frames
        // A full turn is 65536, so 0x2000 is 45 degrees and -0x1555 about -30.
        short pitch, yaw;         // 16-bit angles
        signed char forward, side, up;
        int   buttons;
    } phases[] = {
        {80, 0, 0x2000, 127, 0, 0, 0},            // run at 45 degrees
        {120, -0x400, 0x2000, 0, 127, 127, 2},    // strafe and jump
        {200, 0x300, -0x1555, 80, -60, 0, 0},     // slower, the other way
    };
    // The first phase whose end lies beyond the frame wins, so the table must stay in rising
    // order: frame 79 still runs, frame 80 strafes.
    auto commandAt = [&](int frame) {
        SUCmd c = {};
        for (const SPhase& p : phases)
            if (frame < p.until) {
                c.viewangles[0] = p.pitch;
                c.viewangles[1] = p.yaw;
                c.forwardmove = p.forward;
                c.sidemove = p.side;
                c.upmove = p.up;
                c.buttons = (unsigned short)p.buttons;
                break;
            }
        return c;
    };
    // Holds only four-byte members, so there is no padding between them and memcmp can compare
    // whole records. Keep it so when adding a field.
    struct SMoved
    {
        float origin[3], velocity[3], view[3];
        int   ground, flags;
    };
    auto take = [](CSObject* o) {
        SMoved m;
        memcpy(m.origin, o->origin, sizeof m.origin);
        memcpy(m.velocity, o->velocity, sizeof m.velocity);
        memcpy(m.view, o->ps->viewangles, sizeof m.view);
        m.ground = o->ps->groundObjectNum;
        m.flags = o->ps->pm_flags;
        return m;
    };
    const float start[3] = {-600, -600, -31};
    // Origin and velocity exist both in the object and in its player state, and both copies are
    // reset. The angle offsets are cleared so that equal command angles give equal views, and the
    // command clock starts at the present so that the first move covers one frame only.
    auto atRest = [&](CSObject* o) {
        o->mfSetOrigin(start);
        memcpy(o->ps->origin, start, sizeof start);
        memset(o->velocity, 0, sizeof o->velocity);
        memset(o->ps->velocity, 0, sizeof o->ps->velocity);
        memset(o->ps->delta_angles, 0, sizeof o->ps->delta_angles);
        o->ps->pm_flags = 0;
        o->ps->pm_time = 0;
        o->ps->commandTime = gServer.mTime;
        o->mfLink();
    };
    const int kFrames = 200;
    std::vector<SMoved> bot, client;
    gPlayerMove.mfRegisterVariables();   // acceleration and friction

    // Both runs on the same clock: frame times round alike.
    const float clock = gServer.mTime;
    CS_VP_Ideal_Bot_Object* b = mfBot("i_bot", {});
    ASSERT_NE(b, nullptr);
    atRest(b);
    for (int i = 0; i < kFrames; i++) {
        // Set before the step, because the bot replays its command inside it.
        b->BotCmd = commandAt(i);
        Step(0.02f);
        bot.push_back(take(b));
    }
    // The bot has to leave the floor first: the client starts from the same place and would
    // collide with it.
    G_FreeObject(b);
    gServer.Fussy_Life_Of_Objects();

    // Going back to the same start value makes each sum of 0.02 round as it did in the bot's run;
    // another start could change the last bits of a move.
    gServer.mTime = gPrGlobals.time = clock;
    CSObject* p = Player(0);
    atRest(p);
    SServerClient* cl = &mClients[0];
    SSizeBuf* in = &cl->mpSocket->mReceive;
    unsigned char received[256];
    // The socket borrows a buffer on the stack, so the pointer is taken back at the end of the
    // run, before the array goes out of scope.
    in->mpData = received;
    in->mnMaxSize = sizeof received;
    for (int i = 0; i < kFrames; i++) {
        // The step comes first so that the command carries the new server time, as the bot's does
        // when it replays within the step.
        Step(0.02f);
        SUCmd none = {}, c = commandAt(i);
        c.time = gServer.mTime;
        MSG_Clear(in);
        gNet.mfMSG_WriteByte(in, 1);
        gNet.mfMSG_WriteDeltaUserCmd(in, &none, &c);
        gNet.mfMSG_BeginReading(in);
        gServer.mpCurClient = cl;
        gServer.mpCurPlayer = p;
        ASSERT_EQ(CServerPlayer::mfReadUserCommands(0), 1);
        client.push_back(take(p));
    }
    gServer.mpCurClient = nullptr;
    gServer.mpCurPlayer = nullptr;
    in->mpData = nullptr;
    in->mnMaxSize = 0;

    // The run went somewhere: off the floor for the jump, and far.
    float top = start[2];
    for (const SMoved& m : bot)
        top = std::max(top, m.origin[2]);
    // Two bodies that both stood still would also match bit for bit, so the height and distance
    // are checked before the comparison.
    EXPECT_GT(top, start[2] + 20);
    EXPECT_GT(std::fabs(bot.back().origin[0] - start[0]), 300);
    // Stops at the first frame that differs, since the later ones would only follow from it.
    for (int i = 0; i < kFrames; i++)
        ASSERT_EQ(memcmp(&bot[i], &client[i], sizeof(SMoved)), 0)
            << "frame " << i << ": bot (" << bot[i].origin[0] << " " << bot[i].origin[1] << " " << bot[i].origin[2]
            << ") client (" << client[i].origin[0] << " " << client[i].origin[1] << " " << client[i].origin[2] << ")";
}

// Each bot saves its AI world into "AI<slot>" of the save folder and
// reads its own folder back; a bot without an AI file writes none.
TEST_F(BotEntity, EachBotSavesIntoAndLoadsFromTheFolderOfItsSlot)
{
    CS_VP_Ideal_Bot_Object* a = mfBot("i_bot", {{"aifile", "idle"}});
    CS_VP_Ideal_Bot_Object* b = mfBot("i_bot", {{"aifile", "idle"}});
    CS_VP_Ideal_Bot_Object* body = mfBot("i_bot", {});
    ASSERT_TRUE(a && b && body);
    const std::string save = mDir + "/slot";
    ASSERT_EQ(mkdir(save.c_str(), 0755), 0);
    // Different numbers, so that a bot reading the other's folder would show.
    a->mWorld.AI_Frame = 11;
    b->mWorld.AI_Frame = 22;
    for (CS_VP_Ideal_Bot_Object* bot : {a, b, body})
        EXPECT_TRUE(bot->mfSave(save.c_str()));
    auto folder = [&](CSObject* o) { return save + "/AI" + std::to_string(o->s.Id); };
    struct stat st;
    for (CSObject* o : {(CSObject*)a, (CSObject*)b})
        EXPECT_EQ(stat((folder(o) + "/IdealAIWorld.sve").c_str(), &st), 0) << folder(o);
    EXPECT_NE(stat(folder(body).c_str(), &st), 0);
    // An existing folder is no error: saved again, the same.
    a->mWorld.AI_Frame = 11;
    EXPECT_TRUE(a->mfSave(save.c_str()));
    // Cleared so that 11 and 22 can only come back from the files.
    a->mWorld.AI_Frame = b->mWorld.AI_Frame = 0;
    a->mfLoad(save.c_str());
    b->mfLoad(save.c_str());
    EXPECT_EQ(a->mWorld.AI_Frame, 11);
    EXPECT_EQ(b->mWorld.AI_Frame, 22);
}

#include "Engine/App/AppCommands.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/SurvivingLines.h"

TEST_F(BotEntity, ConsoleAddsAndRemovesBots)
{
    RegisterAppCommands();
    gServer.mbActive = 1;
    gSurvivingLines.mfClear();
    auto run = [](const char* line) { gCmd.mfExecuteString(line, CMD_SOURCE_LOCAL); };
    // Lists the live bots in slot order, which puts the one added first at the front. Freed bots
    // still in the table are left out.
    auto bots = [] {
        std::vector<CS_VP_Ideal_Bot_Object*> out;
        for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++)
            if (CS_VP_Ideal_Bot_Object* b = AsIdealBot(gServer.mpObjects[i]))
                if (!b->freed)
                    out.push_back(b);
        return out;
    };
    run("bot n=Gregor f=idle");
    // Without "n=" the bare word serves as both the bot's name and its AI file. The model path is
    // put in lower case and gets its extension.
    run("bot Ron m=Players/Ron");
    auto b = bots();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_STREQ(b[0]->ps->mName, "Gregor");
    EXPECT_STREQ(b[0]->AI_World_mapfile_name, "idle");
    EXPECT_EQ(b[0]->BotInterfaceNum, 0);
    EXPECT_STREQ(b[1]->ps->mName, "Ron");
    EXPECT_STREQ(b[1]->AI_World_mapfile_name, "Ron");
    EXPECT_STREQ(b[1]->ps->mModelName, "players/ron.nmd");
    EXPECT_EQ(b[1]->BotInterfaceNum, 1);
    ASSERT_EQ(gSurvivingLines.mnCount, 2);
    EXPECT_STREQ(gSurvivingLines.mLines[0], "bot n=Gregor f=idle");
    // Without a name the AI file's botname names it, and the line keeps it.
    run("bot f=idle");
    ASSERT_EQ(gSurvivingLines.mnCount, 3);
    EXPECT_STREQ(gSurvivingLines.mLines[2], "bot f=idle n=Idle");
    // Removing by name also drops that bot's stored line, and the lines after it move up: Ron's
    // goes from index 1 to 0.
    run("removebot Gregor");
    EXPECT_EQ(b[0]->freed, 1);
    EXPECT_EQ(gSurvivingLines.mnCount, 2);
    EXPECT_STREQ(gSurvivingLines.mLines[0], "bot Ron m=Players/Ron");
    gServer.Fussy_Life_Of_Objects();
    // Forty-eight at most.
    for (int i = (int)bots().size(); i < 48; i++)
        run("bot f=idle");
    EXPECT_EQ(bots().size(), 48u);
    // Emptied so that the message can only come from the 49th bot.
    mSys.mfClear();
    run("bot f=idle");
    EXPECT_TRUE(mSys.mfSaid(5, "Hmmm... Too many bots on map...\n"));
    EXPECT_EQ(bots().size(), 48u);
    // Without a name the command removes all bots and their stored lines.
    run("removebot");
    EXPECT_EQ(gSurvivingLines.mnCount, 0);
    EXPECT_TRUE(bots().empty());
    gServer.mbActive = 0;
    run("bot f=idle");
    EXPECT_TRUE(mSys.mfSaid(5, "The server is not active...\n"));
}

// The menus add bots with "s=" and the roster's skill digits: they become
// the bot's skill string, and with it the passes of its AI frames.
TEST_F(BotEntity, TheSkillDigitsOfTheCommandSetTheBotsPasses)
{
    RegisterAppCommands();
    gServer.mbActive = 1;
    gSurvivingLines.mfClear();
    struct SCase { const char* line; const char* skill; int maxPass; };
    // In these rows the passes are the digit less 2: 9 gives 7, 6 gives 4 and 3 gives 1. An empty
    // "s=" counts as none and leaves the default.
    const SCase cases[] = {
        { "bot f=idle", "99999", 7 },
        { "bot f=idle s=33333", "33333", 1 },
        { "bot f=idle s=66666", "66666", 4 },
        { "bot f=idle s=", "99999", 7 },
    };
    for (const SCase& c : cases)
    {
        gCmd.mfExecuteString(c.line, CMD_SOURCE_LOCAL);
        CS_VP_Ideal_Bot_Object* added = nullptr;
        for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++)
            if (CS_VP_Ideal_Bot_Object* b = AsIdealBot(gServer.mpObjects[i]))
                if (!b->freed)
                    added = b;
        ASSERT_NE(added, nullptr) << c.line;
        EXPECT_STREQ(added->skill_string, c.skill) << c.line;
        EXPECT_EQ(added->mWorld.MaxPass, c.maxPass) << c.line;
        // Each case removes its bot, so the search above finds only the one just added.
        gCmd.mfExecuteString("removebot", CMD_SOURCE_LOCAL);
        gServer.Fussy_Life_Of_Objects();
    }
    gServer.mbActive = 0;
}

// Bots added by a plain "bot" each get a name of their own: the first the
// botname of the AI file "mario", the next ones names of the built-in list,
// as that name is taken. Bots of a named AI file keep its botname.
TEST_F(BotEntity, PlainBotsEachGetANameOfTheirOwn)
{
    RegisterAppCommands();
    gServer.mbActive = 1;
    gSurvivingLines.mfClear();
    FILE* f = fopen((mDir + "/mario.map").c_str(), "w");
    fprintf(f, "{\n \"classname\" \"worldspawn\"\n \"botname\" \"Mario\"\n \"model\" \"players/soldier\"\n}\n");
    fclose(f);
    // A fixed seed makes the picks from the built-in list the same on every run.
    NSRand(1);
    for (int i = 0; i < 3; i++)
        gCmd.mfExecuteString("bot", CMD_SOURCE_LOCAL);
    for (int i = 0; i < 2; i++)
        gCmd.mfExecuteString("bot f=idle", CMD_SOURCE_LOCAL);
    std::vector<std::string> names;
    for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++)
        if (CS_VP_Ideal_Bot_Object* b = AsIdealBot(gServer.mpObjects[i]))
            if (!b->freed)
                names.push_back(b->ps->mName);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "Mario");
    // A set drops duplicates, so a size of 3 means that the three plain bots have different names.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 3).size(), 3u) << testing::PrintToString(names);
    EXPECT_EQ(names[3], "Idle");
    EXPECT_EQ(names[4], "Idle");
    gCmd.mfExecuteString("removebot", CMD_SOURCE_LOCAL);
    gServer.mbActive = 0;
}

#include "Engine/App/AppCommandRows.h"
#include "Engine/App/ChatStore.h"

TEST(ChatOrders, OnlyWholeListedOrdersParse)
{
    // An order is the marker byte and four whole numbers, beginning with 38; text before the
    // marker and spaces or tabs between are accepted. Refused are three numbers, a first number of
    // 37, the subtype 7 and a value too large for an int. The literals are split after \xfe
    // because the digits that follow would otherwise join the hex escape.
    struct { const char* text; int ok, sub, num; } rows[] = {
        {"x\xfe" "38 1 0 5", 1, 1, 5},        {"\xfe 38  12\t0 0", 1, 12, 0},
        {"\xfe" "38 1 0", 0, 0, 0},           {"\xfe" "37 1 0 5", 0, 0, 0},
        {"\xfe" "38 7 0 5", 0, 0, 0},         {"\xfe" "38 99999999999 0 5", 0, 0, 0},
        {"no marker 38 1 0 5", 0, 0, 0},      {"\xfe" "38 24 -3 2000", 1, 24, 2000},
    };
    for (auto& r : rows) {
        int sub = -1, num = -1;
        EXPECT_EQ(ParseCombatOrder(r.text, &sub, &num), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(sub, r.sub);
            EXPECT_EQ(num, r.num);
        }
    }
}

TEST_F(BotEntity, ChatOrdersReachTheBotsMailBoxes)
{
    RegisterAppCommands();
    gServer.mbActive = 1;
    gSurvivingLines.mfClear();
    gCmd.mfExecuteString("bot n=Red f=idle t=1", CMD_SOURCE_LOCAL);
    gCmd.mfExecuteString("bot n=Blue f=idle t=2", CMD_SOURCE_LOCAL);
    std::vector<CS_VP_Ideal_Bot_Object*> b;
    for (int i = 0; i < gServer.num_objects; i++)
        if (CS_VP_Ideal_Bot_Object* x = AsIdealBot(gServer.mpObjects[i]))
            b.push_back(x);
    ASSERT_EQ(b.size(), 2u);
    CSObject* speaker = Player(0);
    speaker->mTeam = 1;
    CSObject* target = mfSpawn();
    gChatStore.mfStore("\x01" "Ann: \xfe" "38 4 0 x\n");
    // The number of the line just stored; the posted event carries it in place of the text.
    int seq = gChatStore.mnStored - 1;
    mClients[0].mbActive = 0;   // no score lines into the fixture's reliable buffer
    PostChatOrders(gChatStore.mfRecent(0), speaker, false, seq);   // not whole: nothing
    EXPECT_EQ(b[0]->mWorld.MailBox.n_used_Events, 0);
    std::string line = "\x01" "Ann: \xfe" "38 4 0 " + std::to_string(target->s.Id) + "\n";
    gChatStore.mfStore(line.c_str());
    seq = gChatStore.mnStored - 1;
    // With true the order goes to the speaker's team only, so Blue's box stays empty; the later
    // call with false reaches Blue as well.
    PostChatOrders(line.c_str(), speaker, true, seq);
    ASSERT_EQ(b[0]->mWorld.MailBox.n_used_Events, 1);
    EXPECT_EQ(b[1]->mWorld.MailBox.n_used_Events, 0);    // the other team
    CWorld_Event* e = b[0]->mWorld.MailBox.mfFirstUsed();
    EXPECT_EQ(e->event_type, 38);
    EXPECT_EQ(e->event_sub_type, 4);
    EXPECT_EQ(e->channel, 2);
    EXPECT_FLOAT_EQ(e->Life_time, 0.15f);
    EXPECT_EQ(e->actor, speaker);
    EXPECT_EQ(e->actor_owner, target);
    // The event's command is the line's number, which leads back to the full text while the store
    // still holds it.
    EXPECT_STREQ(ChatOrderLine(e->i_command), line.c_str());
    // Without a live object the order refers to the receiving bot.
    G_FreeObject(target);
    PostChatOrders(line.c_str(), speaker, false, seq);
    EXPECT_EQ(b[1]->mWorld.MailBox.mfFirstUsed()->actor_owner, b[1]);
    // Sixteen newer lines later the text is gone.
    for (int i = 0; i < 16; i++)
        gChatStore.mfStore("later");
    // An old number has to give null, not the newer line that has replaced it.
    EXPECT_EQ(ChatOrderLine(seq), nullptr);
    gServer.mbActive = 0;
    mClients[0].mbActive = 0;   // the bots' score lines on teardown go nowhere
}
