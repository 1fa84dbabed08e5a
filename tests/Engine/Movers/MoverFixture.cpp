/*
 * Runs a generated level in the in-process server and steps its clock by hand. mfLoad binds the
 * level's models and spawns its entity text over an emptied world. mfFrame then moves time on and
 * runs the objects, and mfRun repeats it. The lookups and counters scan the server's object table
 * and event heap between frames and change nothing there. All of this state is global, so TearDown
 * has to undo what a load leaves behind.
 */
#include "MoverFixture.h"
#include <cstdlib>
#include <cstring>
#include "SampleLevel.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/Model.h"

void MoverTest::SetUp()
{
    ServerTest::SetUp();
    gServerEventHeap.mfInit(1024);
}

void MoverTest::TearDown()
{
    ServerTest::TearDown();
    gfnModelIndexForName = nullptr;
    gpppModels = nullptr;
    gpNumModels = nullptr;
}

bool MoverTest::mfLoad(const char* level)
{
    std::string text = SampleLevelEntities(level);
    // A missing level returns here, before the current world is touched.
    if (text.empty() || !BindSampleLevel(level))
        return false;
    // The model table grows while the level precaches: follow the table itself.
    gpppModels = &gModels.mpData;
    gpNumModels = &gModels.mnUse;
    gServer.mWorld.mfClearWorld();
    CSObject* world = gServer.mpObjects[0];
    gServer.mpObjects[0] = nullptr;
    delete world;
    // Cleared before the spawn, so warnings printed while spawning stay readable for the tests.
    mSys.mfClear();
    gServer.mnState = 1;
    bool ok = gServer.mfSpawnEntitiesChecked(text.c_str());
    gServer.mfPostSpawnObjects();
    gServer.mnState = 2;
    return ok;
}

void MoverTest::mfFrame()
{
    gHostState.mdFrameTime = kFrame;
    gPrGlobals.frametime = kFrame;
    // prevtime must take the old time before it advances. gServer.mTime is the master clock: a
    // change made to gPrGlobals.time alone is lost at the next frame.
    gPrGlobals.prevtime = gPrGlobals.time;
    gServer.mTime += kFrame;
    gPrGlobals.time = gServer.mTime;
    gServerEventHeap.mfCleanHeap();
    gServer.Fussy_Life_Of_Objects();
}

void MoverTest::mfRun(float seconds)
{
    // The added half rounds to whole frames, so 0.1 s gives 2 even if the division lands just
    // under it.
    for (int n = (int)(seconds / kFrame + 0.5f); n > 0; n--)
        mfFrame();
}

float MoverTest::mfNow() const { return gPrGlobals.time; }

CSObject* MoverTest::mfFind(const char* classname, int nth)
{
    for (int i = 0; i < gServer.num_objects; i++) {
        CSObject* o = gServer.mpObjects[i];
        // nth counts down only on a match, because it is tested last: with nth 1 the first match
        // is passed over.
        if (o && !o->freed && o->classname && !strcmp(o->classname, classname) && nth-- == 0)
            return o;
    }
    return nullptr;
}

CSObject* MoverTest::mfNamed(const char* targetname)
{
    for (int i = 0; i < gServer.num_objects; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (o && !o->freed && o->targetname && !strcmp(o->targetname, targetname))
            return o;
    }
    return nullptr;
}

CSObject* MoverTest::mfPlayerAt(int c, float x, float y, float z)
{
    CSObject* p = mfSpawnPlayer(c);
    // Object 0 is the world, so client 1 needs a count of at least 3 for the scans to reach it.
    if (gServer.num_objects < c + 2)
        gServer.num_objects = c + 2;
    p->health = 100;
    p->takedamage = 2;
    p->solid = 2;
    p->movetype = 4;
    p->clipmask = 0x2010103;
    float mn[3] = { -16, -16, -24 }, mx[3] = { 16, 16, 32 };
    p->mfSetMinMax(mn, mx);
    float at[3] = { x, y, z };
    p->mfSetOrigin(at);
    p->mfLink();
    return p;
}

int MoverTest::mfEvents(int type, int subtype)
{
    int n = 0;
    for (int i = 0; i < gServerEventHeap.max_events; i++) {
        const CWorld_Event& e = gServerEventHeap.mpEvents[i];
        if (!e.event_free && e.event_type == type && e.event_sub_type == subtype)
            n++;
    }
    return n;
}

bool MoverTest::mfPortalOpen(CSObject* door)
{
    return door->areanum2 != -1 && gWorld.mfCheckAreasConnect(door->areanum, door->areanum2);
}

std::string MoverTest::mfLog() { return mSys.mText; }

int MoverTest::mfSounds(const char* name)
{
    int index = gServer.mfSoundIndex(name), n = 0;
    for (int i = 0; i < gServer.num_objects; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (o && !o->freed && o->freeAfterEvent && o->s.eCLOBType == 62 && o->s.eventParm == index)
            n++;
    }
    return n;
}
