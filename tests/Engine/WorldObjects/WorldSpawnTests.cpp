// The world object, the torch, the spawn functions of decorative and effect
// entities, the portal think and the callbacks by name.
#include <cmath>
#include <cstring>
#include "ObjectFixture.h"
#include "TestLevel.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/LightObjects.h"
#include "Engine/Server/Game/GameObjects/NamedCallback.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/WorldSpawn.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/World/World.h"

namespace {

using WorldObjects = ObjectTest;

// Has the callback signature but no registered name, for the lookup that must give null.
void NeverRegistered(CSObject*) {}

// Looks callbacks up both ways. The name that comes back may differ in case from the one asked
// for, hence the comparison without case; the null check before it keeps strcasecmp from a null
// pointer.
TEST(NamedCallbacks, FoundInAnyCaseAndUnknownFunctionsHaveNoName)
{
    struct SCase
    {
        const char*   name;
        NamedFunction fn;
    } cases[] = {
        { "LIGHT_USE", reinterpret_cast<NamedFunction>(light_use) },
        { "lightthink", reinterpret_cast<NamedFunction>(LightThink) },
        { "Portal_Think", reinterpret_cast<NamedFunction>(portal_think) },
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(FindCallbackByName(c.name), c.fn) << c.name;
        EXPECT_TRUE(FindCallbackName(c.fn) && !strcasecmp(FindCallbackName(c.fn), c.name)) << c.name;
    }
    EXPECT_EQ(FindCallbackName(NeverRegistered), nullptr);
    EXPECT_EQ(FindCallbackByName(nullptr), nullptr);
}

TEST(ProjectFromAxesTable, OffsetsAlongTwoAxesAndHeightOnZ)
{
    const float base[3] = { 1, 2, 3 }, off[3] = { 10, 5, 7 }, f[3] = { 0, 1, 0 }, r[3] = { 0, 0, 1 };
    float out[3];
    // The first offset goes along f (y: 2 + 10 = 12), the second along r (z: 3 + 5), and the third
    // is added to z whatever the axes are, which gives 15.
    ProjectFromAxes(base, off, f, r, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 12);
    EXPECT_EQ(out[2], 3 + 5 + 7);
}

TEST_F(WorldObjects, BotThinksAreSpreadOverATenthOfASecond)
{
    // Out of order on purpose. The thinks keep their order by time, start at the earliest and are
    // 0.1 / 3 apart: 1.5 stays, 1.7 becomes 1.5333 and 2.0 becomes 1.5667.
    const float times[] = { 2.0f, 1.5f, 1.7f };
    CS_Bot_Object* bots[3];
    for (int i = 0; i < 3; i++) {
        bots[i] = AsBotObject(gServer.mfSpawnObject(41, 0, 0));
        bots[i]->nextthink = times[i];
        bots[i]->botLink.mfLinkBack(BotList());
    }
    SpreadBotThinks();
    EXPECT_FLOAT_EQ(bots[1]->nextthink, 1.5f);
    EXPECT_NEAR(bots[2]->nextthink, 1.5333f, 1e-4);
    EXPECT_NEAR(bots[0]->nextthink, 1.5667f, 1e-4);
    // Unlinking the bots empties the list for the last call.
    for (CS_Bot_Object* b : bots)
        b->botLink.mfUnlink();
    SpreadBotThinks();   // no bots: nothing to divide
}

TEST_F(WorldObjects, WorldSpawnResetsFogPrecachesAndThinksOnItsRhythm)
{
    // Set before the spawn, which copies the variable into the world's gravity.
    SetVariable("sv_gravity", "650");
    CSObject* w = mfMake("worldspawn", { { "FogType", "Linear" }, { "FogDensity", "0.2" }, { "SunColor", "1 1 1" } });
    auto* ws = static_cast<CS_WorldSpawn_Object*>(w);
    // The keys do arrive; it is the spawn that puts the fog back to None with density 1, so the
    // check has to come before mfSpawnAll.
    EXPECT_STREQ(ws->FogType, "Linear");
    EXPECT_FALSE(mSys.mfSaid(5, "SunColor is not a field\n"));
    mfSpawnAll();
    EXPECT_STREQ(ws->FogType, "None");
    EXPECT_EQ(ws->FogDensity, 1.0f);
    EXPECT_EQ(ws->gravity, 650);
    EXPECT_EQ(w->movetype, 7);
    EXPECT_EQ(w->solid, 4);
    EXPECT_NEAR(w->nextthink, gPrGlobals.time + 10, 1e-4);
    EXPECT_GE(gServer.mfSoundIndex("coment/gamebegin.wav"), 1);
    EXPECT_GE(gServer.mfModelIndex("decor/torch.nmd"), 1);
    // The variable is the think interval in seconds, held within 1..10: 40 gives 10 and -2 gives
    // 1. Zero is a case of its own and gives 5.
    struct SCase
    {
        const char* links;
        float       after;
    } cases[] = { { "0", 5 }, { "3", 3 }, { "40", 10 }, { "-2", 1 } };
    for (const SCase& c : cases) {
        SetVariable("ai_create_MGM_links", c.links);
        w->mfThink();
        EXPECT_NEAR(w->nextthink, gPrGlobals.time + c.after, 1e-4) << c.links;
    }
    // Variables outlast the test, so both are set back for the tests that follow.
    SetVariable("ai_create_MGM_links", "0");
    SetVariable("sv_gravity", "800");
}

TEST_F(WorldObjects, EffectEntitiesByTheirSpawnFunctions)
{
    CSObject* planet = mfMake("planet", {});
    // A planet without a clefname is freed at its spawn, so it is looked up by number later and
    // not through the pointer.
    int planetNum = planet->s.Id;
    CSObject* planet2 = mfMake("planet", { { "clefname", "Sun" }, { "spawnflags", "1" } });
    CSObject* effect = mfMake("client_effect", { { "clefname", "Smoke" }, { "spawnflags", "1" } });
    CSObject* map = mfMake("map_effect", {});
    CSObject* mot = mfMake("mot_model", { { "spawnflags", "3" } });
    CSObject* tp = mfMake("target_portal", { { "targetname", "tp" }, { "origin", "10.5 -3.5 0.4" }, { "angles", "0 90 0" } });
    CSObject* portal = mfMake("func_portal", { { "target", "tp" } });
    mfSpawnAll();
    EXPECT_EQ(mfObject(planetNum), nullptr);
    EXPECT_EQ(planet2->s.renderfx & 0xFF, 0x40);
    EXPECT_EQ(planet2->svflags, 0x20);
    EXPECT_EQ(planet2->s.eCLOBType, 9);
    EXPECT_EQ(planet2->s.clefindex, gServer.mfEffectorIndex("Sun"));
    EXPECT_EQ(effect->s.renderfx, 0x100000);
    EXPECT_EQ(effect->solid, 3);
    EXPECT_TRUE(map->freed);
    EXPECT_EQ(mot->s.renderfx, 0x1000000);
    EXPECT_EQ(mot->angles[2], 90);
    EXPECT_EQ(mot->maxs[2], 55);
    EXPECT_TRUE(tp->svflags & 1);
    EXPECT_EQ(portal->s.renderfx & 0x20, 0x20);
    EXPECT_EQ(portal->think, portal_think);
    // Run by hand, so no time has to pass. The destination is rounded to whole units with halves
    // going away from zero: 10.5 becomes 11, -3.5 becomes -4 and 0.4 becomes 0.
    portal->think(portal);
    EXPECT_EQ(portal->s.origin2[0], 11);
    EXPECT_EQ(portal->s.origin2[1], -4);
    EXPECT_EQ(portal->s.origin2[2], 0);
    EXPECT_EQ(portal->s.angles2[1], 90);
}

TEST_F(WorldObjects, MoversPostAWorldEventAtTheWorldThink)
{
    // This mover is put into the object table by hand, so its Id has to be set to the slot it sits
    // in, and it has to be linked into the mover list that the world think walks.
    CS_MovedGeomModel_Object* m = new CS_MovedGeomModel_Object();
    int slot = gServer.mfAllocObjectSlot();
    gServer.mpObjects[slot] = m;
    m->s.Id = slot;
    m->moverLink.mfLinkBack(MoverList());
    CSObject* w = mfMake("worldspawn", {});
    // The navigation map re-tests the points a mover carries only while
    // links are asked for and the map has points.
    struct { const char* links; int points; int updates; } cases[] = {
        { "0", 0, 0 }, { "0", 3, 0 }, { "2", 0, 0 }, { "2", 3, 1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "links " << c.links << ", points " << c.points);
        SetVariable("ai_create_MGM_links", c.links);
        gReferenceMap.mnPoints = c.points;
        gReferenceMap.mnCarriedUpdates = 0;
        // A fresh heap for each case, so that the one event found comes from this think.
        gServerEventHeap.mfInit(16);
        w->mfThink();
        int found = 0;
        for (int i = 0; i < gServerEventHeap.max_events; i++) {
            CWorld_Event& e = gServerEventHeap.mpEvents[i];
            if (!e.event_free && e.actor == m && e.event_type == 2 && e.event_sub_type == 6)
                found++;
        }
        // The event is posted in all four cases; just the carried update depends on the links and
        // the points.
        EXPECT_EQ(found, 1);
        EXPECT_EQ(gReferenceMap.mnCarriedUpdates, c.updates);
    }
    SetVariable("ai_create_MGM_links", "0");
    // The map is global and still holds the point count set above.
    gReferenceMap.mfReset();
}

// Adds a small level of a floor and two walls at different distances from the origin, so that the
// nearest wall is known. The level is a member and lives as long as the test.
class Torch : public ObjectTest
{
protected:
    CTestLevel lvl;
    void SetUp() override
    {
        ObjectTest::SetUp();
        const float f0[3] = { -512, -512, -64 }, f1[3] = { 512, 512, 0 };
        const float x0[3] = { 40, -512, 0 }, x1[3] = { 56, 512, 256 };     // 40 in +x
        const float y0[3] = { -512, 60, 0 }, y1[3] = { 512, 76, 256 };     // 60 in +y
        lvl.AddBox(f0, f1, 1);
        lvl.AddBox(x0, x1, 1);
        lvl.AddBox(y0, y1, 1);
        lvl.Build();
        gWorld.mfSetWorld(lvl.mpModel, 0);
        gServer.mWorld.mfClearWorld();
    }
    void TearDown() override
    {
        ObjectTest::TearDown();
        // The global world must not keep a pointer into lvl, which is destroyed with the fixture.
        gWorld.mcpModel = nullptr;
    }
};

// A torch within reach of a wall moves onto it and faces along the reversed wall normal. From x
// -100 the +x wall is 140 away and is not taken, while the +y wall at 60 is.
TEST_F(Torch, MovesOntoTheNearestWallAndTurnsFromItsNormal)
{
    struct SCase
    {
        const char* origin;
        const char* flags;
        float       x, y, yaw;
    } cases[] = {
        { "0 0 64", "0", 40, 0, 0 },          // +x wall at 40 beats +y at 60; normal yaw 180, + 180
        { "-100 0 64", "0", -100, 60, 90 },   // only the +y wall in reach; normal yaw 270, + 180
        { "0 0 64", "4096", 0, 0, 0 },        // 0x1000 stays where it was put
        { "-300 -300 64", "0", -300, -300, 0 },   // no wall within reach
    };
    for (const SCase& c : cases) {
        CSObject* t = mfMake("torch", { { "origin", c.origin }, { "spawnflags", c.flags } });
        mfSpawnAll();
        EXPECT_NEAR(t->origin[0], c.x, 0.2) << c.origin << " " << c.flags;
        EXPECT_NEAR(t->origin[1], c.y, 0.2) << c.origin << " " << c.flags;
        EXPECT_NEAR(t->angles[1], c.yaw, 1e-3) << c.origin << " " << c.flags;
        EXPECT_EQ(t->ObjectType, 91);
        // Freed before the next row, so one torch stands in the level at a time.
        G_FreeObject(t);
    }
}

} // namespace
