/*
 * Builds a small server around each test and drives it without a network or a real frame loop.
 * Objects come either from mfMake followed by mfSpawnAll, or from a sample level's entity text
 * through mfLoadLevel; both raise the server state to 1 while spawning and then run the post-spawn
 * pass. After that mfStep and mfRun advance the clock and move the objects. Messages for the two
 * client slots collect in memory buffers, which mfSent reads back.
 */
#include "LevelFixture.h"
#include <cstdlib>
#include <cstring>
#include "SampleLevel.h"
#include "TestLevel.h"
#include "RenderDll/Common/Models/Model.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/World/World.h"

// The renderer's table may grow as models load: the engine reads it afresh.
static int IndexKeepingTable(const char* name)
{
    int i = ModelIndexForName(name);
    TestSetModelTable(gModels.mpData, &gModels.mnUse);
    return i;
}

// The data is indexed by client, then by buffer: 0 for the message, 1 for the reliable one.
struct LevelTest::SSockets
{
    SSocket       socket[2];
    unsigned char data[2][2][16384];
};

void LevelTest::SetUp()
{
    ServerTest::SetUp();
    mpSockets = new SSockets();
    for (int c = 0; c < 2; c++) {
        SSizeBuf* bufs[2] = { &mpSockets->socket[c].mMessage, &mpSockets->socket[c].mReliable };
        for (int b = 0; b < 2; b++) {
            bufs[b]->mpData = mpSockets->data[c][b];
            bufs[b]->mnMaxSize = sizeof mpSockets->data[c][b];
            bufs[b]->mbAllowOverflow = 1;
        }
    }
    gServerEventHeap.mfInit(256);
    // Static, so the rule variables are set up once per process and not again for each test.
    static bool rules = false;
    if (!rules) {
        gServer.mfInitRules();   // the rule variables the control points publish in
        rules = true;
    }
    teamscore_reset();
    // Code called before the first mfStep already sees a normal frame length.
    gPrGlobals.frametime = kFrame;
    gHostState.mdFrameTime = kFrame;
}

void LevelTest::TearDown()
{
    ServerTest::TearDown();
    // The clients' socket pointers are cleared before the sockets they point to are deleted.
    for (SServerClient& c : mClients)
        c.mpSocket = nullptr;
    delete mpSockets;
    ClearTeamGameState();
    if (mbLevel) {
        gfnModelIndexForName = nullptr;
        gServer.mWorld.mfClearWorld();
    }
}

// Returns null for a classname the server can't make. Keys are applied in the order given, and the
// object waits for mfSpawnAll.
CSObject* LevelTest::mfMake(const char* classname, LevelKeys keys)
{
    CSObject* o = gServer.mfSpawnObjectByName(classname);
    if (!o)
        return nullptr;
    for (const auto& k : keys)
        o->mfParseMapKey(k.first, k.second);
    mMade.push_back({ o->s.Id, o->global_id });
    return o;
}

void LevelTest::mfSpawnAll()
{
    // Spawns run while the level loads: precaches are allowed.
    int state = gServer.mnState;
    gServer.mnState = 1;
    // mnSpawned carries on from the last call, so nothing is spawned twice. The id check passes
    // over objects freed since they were made.
    for (; mnSpawned < mMade.size(); mnSpawned++)
        if (G_ObjectAlive(mMade[mnSpawned].first, mMade[mnSpawned].second))
            gServer.mpObjects[mMade[mnSpawned].first]->mfSpawn();
    gServer.mnState = state;
    // Runs after the whole batch has spawned, so an object can find a target made later than
    // itself.
    gServer.mfPostSpawnObjects();
}

bool LevelTest::mfLoadLevel(const char* name)
{
    std::string text = SampleLevelEntities(name);
    if (text.empty())
        return false;
    if (!BindSampleLevel(name))
        return false;
    mbLevel = true;
    gfnModelIndexForName = IndexKeepingTable;
    gServer.mWorld.mfClearWorld();
    // The entity text brings its own world object, so the one in slot 0 makes way for it.
    delete gServer.mpObjects[0];
    gServer.mpObjects[0] = nullptr;
    int state = gServer.mnState;
    gServer.mnState = 1;
    bool ok = gServer.mfSpawnEntitiesChecked(text.c_str());
    gServer.mnState = state;
    gServer.mfPostSpawnObjects();
    return ok;
}

// Slot 0, the world, is not moved. The object count is read again on each pass, so an object
// spawned into a later slot during the frame also moves in it.
void LevelTest::mfStep(float dt)
{
    gServer.mTime += dt;
    gPrGlobals.time = gServer.mTime;
    gPrGlobals.frametime = dt;
    gHostState.mdFrameTime = dt;
    for (int i = 1; i < gServer.num_objects && i < MAX_OBJECTS; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (!o)
            continue;
        // An object marked freed is only removed here, on the next step that reaches it.
        if (o->freed) {
            G_FreeObject(o);
            continue;
        }
        if (o->ps && o->client)
            continue;   // players move by their commands only
        o->mfMove();
    }
}

void LevelTest::mfRun(float seconds)
{
    // Adding a half rounds to the nearest frame, so a quotient just under 7 for 0.35 s still gives
    // 7 frames.
    int n = (int)(seconds / kFrame + 0.5f);
    for (int i = 0; i < n; i++)
        mfStep(kFrame);
}

CSObject* LevelTest::mfFind(const char* classname, CSObject* after)
{
    // The search resumes one slot past the given object, which lets mfCount walk all matches
    // without repeats.
    int start = after ? after->s.Id + 1 : 0;
    for (int i = start; i < gServer.num_objects && i < MAX_OBJECTS; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (o && !o->freed && o->classname && !strcmp(o->classname, classname))
            return o;
    }
    return nullptr;
}

CSObject* LevelTest::mfNamed(const char* targetname)
{
    for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (o && !o->freed && o->targetname && !strcmp(o->targetname, targetname))
            return o;
    }
    return nullptr;
}

int LevelTest::mfCount(const char* classname)
{
    int n = 0;
    for (CSObject* o = mfFind(classname); o; o = mfFind(classname, o))
        n++;
    return n;
}

// The slot must be 0 or 1, as there are two sockets. The box starts at z 0, so the given point is
// where the feet stand.
CSObject* LevelTest::mfPlayerAt(int c, float x, float y, float z)
{
    CSObject* p = mfSpawnPlayer(c);
    p->movetype = 3;
    p->solid = 2;
    p->takedamage = 2;
    p->health = 100;
    p->mass = 200;
    const float mn[3] = { -16, -16, 0 }, mx[3] = { 16, 16, 64 };
    p->mfSetMinMax(mn, mx);
    const float o[3] = { x, y, z };
    p->mfSetOrigin(o);
    p->mfLink();
    mClients[c].mpSocket = &mpSockets->socket[c];
    return p;
}

void LevelTest::mfTouchAt(CSObject* obj, float x, float y, float z)
{
    obj->origin[0] = x, obj->origin[1] = y, obj->origin[2] = z;
    // The object is linked at its new place before the triggers are tested there.
    obj->mfLink();
    G_TouchTriggers(obj);
}

// Nothing is emptied, so each call returns the earlier text as well. Reliable text follows the
// rest whatever the order of sending.
std::string LevelTest::mfSent(int c)
{
    std::string out;
    for (const SSizeBuf* m : { &mpSockets->socket[c].mMessage, &mpSockets->socket[c].mReliable })
        out.append((const char*)m->mpData, m->mnCurSize);
    return out;
}

// The old value is copied while the members are initialised, before the body overwrites it.
CLevelVar::CLevelVar(const char* name, const char* value) : mName(name), mOld(GetVariableString(name))
{
    SetVariable(name, value);
}

CLevelVar::~CLevelVar() { SetVariable(mName.c_str(), mOld.c_str()); }
