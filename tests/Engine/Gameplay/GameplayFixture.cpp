#include "GameplayFixture.h"
#include <cstring>
#include <strings.h>
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/Weapons.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/World/World.h"
#include "TestLevel.h"

// ---------------------------------------------------------------- the playback double

CPlaybackDouble::CPlaybackDouble()
{
    mType = eMOD_motion;
    mbLoaded = 1;
    const float mn[3] = {-16, -16, 0}, mx[3] = {16, 16, 64};
    memcpy(mMins, mn, sizeof mn);
    memcpy(mMaxs, mx, sizeof mx);
}

int CPlaybackDouble::mfStartAnimation(SAnimState* state, const char* action, int flags, int a, int b, int c, int d,
                                      SAnimEvent* events, FAnimEnd endCallback, float startTime, int channel)
{
    for (const std::string& m : mMissing)
        if (!strcasecmp(m.c_str(), action))
            return 0;
    int id = -1;
    for (size_t i = 0; i < mNames.size(); i++)
        if (!strcasecmp(mNames[i].c_str(), action))
            id = (int)i;
    if (id < 0) {
        mNames.push_back(action);
        id = (int)mNames.size() - 1;
    }
    int n = 0;
    if (flags & (ACH_NORESTART | ACH_FREESAME))
        for (int k = 0; k < NUM_ANIM_CHANNELS; k++) {
            SAnimChannel& ch = state->channels[k];
            if (ch.action == id + 1 && (ch.flags & ACH_PLAYING)) {
                if (flags & ACH_NORESTART)
                    return 0;
                n = k;
            }
        }
    if (channel > 0)
        n = channel - 1;
    else if ((flags & 0xF0) && channel == 0) {
        n = -1;
        for (int k = 0; k < NUM_ANIM_CHANNELS && n < 0; k++)
            if (!(state->channels[k].flags & ACH_PLAYING))
                n = k;
        if (n < 0)
            return 0;
    }
    mStarted.push_back(action);
    SAnimChannel& ch = state->channels[n];
    ch = SAnimChannel();
    ch.action = id + 1;
    ch.flags = ((unsigned)flags & ~(ACH_PLAYING | ACH_ENDDONE)) | ACH_PLAYING;
    if (c < 0 && (flags & ACH_LOOP)) {
        c = a;
        d = b;
    }
    if (c >= 0)
        ch.flags |= ACH_LOOP;
    else
        ch.flags &= ~ACH_LOOP;
    ch.first = ch.curKey = a;
    ch.last = b;
    ch.loopFirst = c;
    ch.loopLast = d;
    ch.frameTime = kFrameTime;
    ch.startTime = startTime;
    ch.events = events;
    ch.endCallback = endCallback;
    return n + 1;
}

int CPlaybackDouble::mfAnimate(SAnimState* state, CModelUser* object, float time)
{
    return mfUpdate(state, object, time, false);
}
int CPlaybackDouble::mfAnimateTimed(SAnimState* state, CModelUser* object, float time)
{
    return mfUpdate(state, object, time, true);
}

int CPlaybackDouble::mfStopAnimation(SAnimState* state, int mask)
{
    for (int k = 0; k < NUM_ANIM_CHANNELS; k++) {
        SAnimChannel& ch = state->channels[k];
        if (mask == -1) {
            ch.action = 0;
            ch.flags &= ~ACH_PLAYING;
        } else if ((mask & (1 << k)) && ch.action) {
            ch.action = 0;
            ch.flags = 0;
        }
    }
    return 1;
}

int CPlaybackDouble::mfUpdate(SAnimState* state, CModelUser* user, float time, bool timed)
{
    bool wasPlaying[NUM_ANIM_CHANNELS];
    for (int k = 0; k < NUM_ANIM_CHANNELS; k++)
        wasPlaying[k] = state->channels[k].action && (state->channels[k].flags & ACH_PLAYING);
    // Runs the events of key k; false when a callback changed the channel.
    auto fire = [&](int k, int key) {
        SAnimChannel& ch = state->channels[k];
        SAnimChannel before = ch;
        for (const SAnimEvent* e = ch.events; e && e->mnFirstFrame >= 0; e++) {
            if (key < e->mnFirstFrame || key > e->mnLastFrame || !e->pfnEvent)
                continue;
            if (timed)
                *user->mfModelEventTime() = time - ch.startTime;
            e->pfnEvent(user);
            if (memcmp(&ch, &before, sizeof ch))
                return false;
        }
        return true;
    };
    for (int k = 0; k < NUM_ANIM_CHANNELS; k++) {
        SAnimChannel& ch = state->channels[k];
        if (!ch.action || !(ch.flags & ACH_PLAYING))
            continue;
        if (!(ch.flags & ACH_STARTEVENTS)) {
            ch.flags |= ACH_STARTEVENTS;
            if (!fire(k, ch.curKey))
                continue;
        }
        for (int guard = 0; guard < 10000; guard++) {
            if (ch.first == ch.last) {
                if (!(ch.flags & ACH_LOOP))
                    ch.flags &= ~ACH_PLAYING;
                break;
            }
            int dir = ch.first <= ch.last ? 1 : -1;
            int next = ch.curKey + dir;
            float at = ch.startTime + (float)abs(next - ch.first) * ch.frameTime;
            if (ch.frameTime <= 0 || time < at)
                break;
            if (next == ch.last && (ch.flags & ACH_LOOP)) {
                ch.first = ch.curKey = ch.loopFirst;
                ch.last = ch.loopLast;
                ch.startTime = at;
                if (!fire(k, ch.curKey))
                    break;
                continue;
            }
            ch.curKey = next;
            if (next == ch.last)
                ch.flags &= ~ACH_PLAYING;
            if (!fire(k, next) || next == ch.last)
                break;
        }
    }
    int playing = 0;
    for (int k = 0; k < NUM_ANIM_CHANNELS; k++) {
        SAnimChannel& ch = state->channels[k];
        if (wasPlaying[k] && ch.action && !(ch.flags & (ACH_PLAYING | ACH_ENDDONE))) {
            ch.flags |= ACH_ENDDONE;
            if (ch.endCallback)
                ch.endCallback(user);
        }
        playing += ch.action && (ch.flags & ACH_PLAYING);
    }
    return playing;
}

// ---------------------------------------------------------------- the model table

namespace {

struct SModelTable
{
    std::vector<std::string> names{""};
    std::vector<CModel*>     models{nullptr};
    int                      count = 1;
};
SModelTable* gpTable;

int DoubleIndex(const char* name)
{
    if (!gpTable || !name || !*name)
        return 0;
    for (size_t i = 1; i < gpTable->names.size(); i++)
        if (!strcasecmp(gpTable->names[i].c_str(), name))
            return (int)i;
    if (gpTable->models.size() >= 250)
        return 0;
    gpTable->names.push_back(name);
    gpTable->models.push_back(new CPlaybackDouble());
    gpTable->count = (int)gpTable->models.size();
    TestSetModelTable(gpTable->models.data(), &gpTable->count);
    return gpTable->count - 1;
}

int (*gSavedIndexFn)(const char*);

} // namespace

CPlaybackDouble* GameplayTest::Model(const char* name)
{
    int i = DoubleIndex(name);
    return i ? static_cast<CPlaybackDouble*>(gpTable->models[i]) : nullptr;
}

struct GameplayTest::SSocketSlot
{
    SSocket       socket[2];
    unsigned char data[2][16384];
};

void GameplayTest::SetUp()
{
    ServerTest::SetUp();
    mpSockets = new SSocketSlot();
    for (int c = 0; c < 2; c++) {
        SSizeBuf& m = mpSockets->socket[c].mMessage;
        m.mpData = mpSockets->data[c];
        m.mnMaxSize = sizeof mpSockets->data[c];
        m.mbAllowOverflow = 1;
    }
    gServerEventHeap.mfInit(256);
    gpTable = new SModelTable();
    TestSetModelTable(gpTable->models.data(), &gpTable->count);
    gSavedIndexFn = gfnModelIndexForName;
    gfnModelIndexForName = DoubleIndex;
    ResetItemTable();
    for (int i = 0; i < NUM_ITEMS; i++)
        gItemTable[i].clientModelIndex = 0;
    gaViewRect[0] = gaViewRect[1] = gaViewRect[2] = gaViewRect[3] = 0;
    mpLevel = new CTestLevel();
    for (int i = 0; i < 3; i++) {
        mpLevel->mMins[i] = -2048;
        mpLevel->mMaxs[i] = 2048;
    }
    const float fmn[3] = {-2048, -2048, -64}, fmx[3] = {2048, 2048, -32};
    mpLevel->AddBox(fmn, fmx, 1);
    mpLevel->Build();
    gWorld.mfSetWorld(mpLevel->mpModel, 0);
    gServer.mWorld.mfClearWorld();
    // The level's precache names the sonic projectile's effector.
    gServer.mnState = 1;
    gServer.mfPrecacheEffector("SonicProjectile", 0);
    gServer.mnState = 2;
}

void GameplayTest::TearDown()
{
    ServerTest::TearDown();
    gWorld.mcpModel = nullptr;
    delete mpLevel;
    mpLevel = nullptr;
    gfnModelIndexForName = gSavedIndexFn;
    TestSetModelTable(nullptr, nullptr);
    for (CModel* m : gpTable->models)
        delete m;
    delete gpTable;
    gpTable = nullptr;
    ResetItemTable();
    for (SServerClient& c : mClients)
        c.mpSocket = nullptr;
    delete mpSockets;
    mpSockets = nullptr;
}

std::string GameplayTest::Sent(int c)
{
    const SSizeBuf& m = mpSockets->socket[c].mMessage;
    return std::string((const char*)m.mpData, m.mnCurSize);
}

void GameplayTest::Step(float dt)
{
    gServer.mTime += dt;
    gPrGlobals.time = gServer.mTime;
    gPrGlobals.frametime = dt;
    gHostState.mdFrameTime = dt;
    int n = gServer.num_objects;
    for (int i = 1; i < n && i < MAX_OBJECTS; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (!o || o->freed)
            continue;
        if (o->ps && o->client) {
            PlayerEndFrame(o);
            if (o->nextthink > 0 && o->nextthink <= gPrGlobals.time && o->think) {
                o->nextthink = 0;
                o->think(o);
            }
            continue;
        }
        o->mfMove();
    }
}

void GameplayTest::RunWeapon(CSObject* p, float seconds, float dt)
{
    for (float t = 0; t < seconds - 1e-4f; t += dt) {
        gServer.mTime += dt;
        gPrGlobals.time = gServer.mTime;
        gPrGlobals.frametime = dt;
        gHostState.mdFrameTime = dt;
        Think_Weapon(p);
    }
}

CSObject* GameplayTest::Spot(const char* classname, float x, float y, float z, float yaw)
{
    CSObject* s = gServer.mfSpawnObjectByName(classname);
    float at[3] = {x, y, z};
    s->mfSetOrigin(at);
    s->angles[1] = yaw;
    return s;
}

CSObject* GameplayTest::Player(int c)
{
    // A spot of its own, so that no spawn lands on another player.
    if (Count("info_player_deathmatch") + Count("testplayerstart") <= c)
        Spot("info_player_deathmatch", 300.0f * c, 0, 0);
    CSObject* p = mfSpawnPlayer(c);
    mClients[c].mbInUse = mClients[c].mbActive = 1;
    mClients[c].mpSocket = &mpSockets->socket[c];
    snprintf(p->ps->mName, sizeof p->ps->mName, "%s", c ? "Bob" : "Ann");
    SpawnPlayer(p, 1);
    return p;
}

int GameplayTest::Count(const char* classname)
{
    int n = 0;
    for (int i = 0; i < gServer.num_objects; i++) {
        CSObject* o = gServer.mpObjects[i];
        n += o && !o->freed && o->classname && !strcmp(o->classname, classname);
    }
    return n;
}

int GameplayTest::TempEvents(int type)
{
    int n = 0;
    for (int i = 0; i < gServer.num_objects; i++) {
        CSObject* o = gServer.mpObjects[i];
        n += o && !o->freed && o->freeAfterEvent && o->s.eCLOBType == type;
    }
    return n;
}

CVarScope::CVarScope(const char* name, const char* value) : mName(name)
{
    CVariable* v = FindVariable(name);
    mOld = v && v->mpString ? v->mpString : "0";
    SetVariable(name, value);
}

CVarScope::~CVarScope()
{
    SetVariable(mName.c_str(), mOld.c_str());
}
