// Server physics on the room level: tossed and bouncing objects, slopes,
// velocity checks, trajectories, pushers with blockers and riders, carried
// objects, water transitions.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>
#include "CaptureSystem.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPhysic.h"
#include "Engine/World/Trajectory.h"
#include "Engine/World/World.h"
#include "RoomLevel.h"

namespace {

// RecordBlocked is a free function and cannot reach the fixture, so the blocking object and the
// number of calls are kept in globals. SetUp clears them before each test.
CSObject* gBlockedBy;
int       gnBlocked;
void RecordBlocked(CSObject*, CSObject* other)
{
    gBlockedBy = other;
    gnBlocked++;
}

// Runs the engine's global world, server and clock on data the fixture owns. Add puts objects in,
// Frame steps one of them, and TearDown detaches the globals again while the level and objects
// still exist.
class Physics : public ::testing::Test
{
protected:
    CTestLevel lvl;
    CSObject world;
    // Owns the objects, while gServer.mpObjects holds plain pointers to them. Because each object
    // is allocated on its own, those pointers stay good when the vector grows.
    std::vector<std::unique_ptr<CSObject>> objs;
    CModelBrush door;
    // Slot 1 is the door because AddDoor sets ModIndex to 1; slot 0 stays null.
    CModel* table[2] = { nullptr, &door };
    int tableCount = 2;
    PlayerState ps = {};
    SServerClient client = {};

    void SetUp() override
    {
        BuildRoom(lvl);
        gWorld.mfSetWorld(lvl.mpModel, 0);
        gServer.mWorld.mfClearWorld();
        // The world object takes slot 0, so objects made by Add are numbered from 1. Tests compare
        // groundobject with its address.
        gServer.mpObjects[0] = &world;
        gServer.num_objects = 1;
        door.mType = eMOD_brush;
        door.mnHeadNode = lvl.mpModel->mModels.mpData[1].headnode;
        TestSetModelTable(table, &tableCount);
        gPrGlobals.time = 10;
        // With this step a speed of 200 moves an object 10 units a frame; the expected positions
        // below rest on it.
        gPrGlobals.frametime = 0.05f;
        gBlockedBy = nullptr;
        gnBlocked = 0;
    }
    void TearDown() override
    {
        // The objects are freed only when the fixture's members are destroyed, after TearDown
        // returns, so they are unlinked here while they are still alive.
        for (auto& o : objs)
        {
            gServer.mWorld.mfUnlinkObject(o.get());
            o->ps = nullptr;   // the fixture's own
            o->client = nullptr;
        }
        for (int i = 0; i < gServer.num_objects; i++)
            gServer.mpObjects[i] = nullptr;
        gServer.num_objects = 0;
        TestSetModelTable(nullptr, nullptr);
        gWorld.mcpModel = nullptr;
    }
    // Makes a cube reaching half to each side of its origin, gives it the next slot in mpObjects
    // as its Id, and links it last, once its place and box are set. A test that changes mins or
    // maxs afterwards links the object again.
    CSObject* Add(float x, float y, float z, float half, int movetype)
    {
        objs.emplace_back(new CSObject());
        CSObject* o = objs.back().get();
        o->origin[0] = x;
        o->origin[1] = y;
        o->origin[2] = z;
        for (int k = 0; k < 3; k++)
        {
            o->mins[k] = -half;
            o->maxs[k] = half;
        }
        o->solid = 2;
        o->movetype = (unsigned char)movetype;
        o->classname = "test";
        o->s.Id = gServer.num_objects;
        gServer.mpObjects[gServer.num_objects++] = o;
        o->mfLink();
        return o;
    }
    // Add has already linked the door with an empty box, so it is linked a second time once its
    // solid type, model and bounds are in place. The bounds repeat the submodel box in BuildRoom
    // and have to change together with it.
    CSObject* AddDoor(float x, float y, float z)
    {
        CSObject* d = Add(x, y, z, 0, MOVETYPE_PUSH);
        d->solid = 4;
        d->s.ModIndex = 1;
        float mn[3] = { -8, -64, 0 }, mx[3] = { 8, 64, 128 };
        memcpy(d->mins, mn, sizeof mn);
        memcpy(d->maxs, mx, sizeof mx);
        d->mfLink();
        return d;
    }
    // The clock moves on before the object does, so a time a test stored just before the call lies
    // one frametime in the past during the move.
    void Frame(CSObject* o)
    {
        gPrGlobals.time += gPrGlobals.frametime;
        gServerPhysic.mfMove(o);
    }
};

TEST_F(Physics, GrenadeBouncesOnTheFloorThenRests)
{
    CSObject* g = Add(0, 0, 150, 4, MOVETYPE_BOUNCE);
    bool bounced = false;
    for (int i = 0; i < 400 && !(g->flags & FL_ONGROUND); i++)
    {
        Frame(g);
        // The grenade starts at rest and gravity only pulls it down, so a clear upward speed can
        // come only from a bounce.
        if (g->velocity[2] > 60)
            bounced = true;
    }
    EXPECT_TRUE(bounced);
    ASSERT_TRUE(g->flags & FL_ONGROUND);
    EXPECT_EQ(g->velocity[2], 0.0f);
    EXPECT_EQ(g->groundobject, &world);
    EXPECT_NEAR(g->origin[2], 4, 0.05);
    // At rest nothing moves any more.
    float z = g->origin[2];
    Frame(g);
    EXPECT_EQ(g->origin[2], z);
}

TEST_F(Physics, TossedObjectsRestOnFloorsAndGentleSlopes)
{
    struct { const char* what; float x, y, z; bool rests; } cases[] = {
        { "flat", 0, -200, 60, true },
    };
    for (auto& c : cases)
    {
        CSObject* o = Add(c.x, c.y, c.z, 4, MOVETYPE_TOSS);
        for (int i = 0; i < 60 && !(o->flags & FL_ONGROUND); i++)
            Frame(o);
        EXPECT_EQ((o->flags & FL_ONGROUND) != 0, c.rests) << c.what;
    }
    // Ramps: a drop onto the middle of each; 30 and 45 degrees hold it where
    // it lands (the normal's z is above 0.7), at 50 degrees it keeps sliding.
    for (const SRoomRamp& r : kRoomRamps)
    {
        float t = std::tan(r.degrees * 3.14159265f / 180);
        // Height of the ramp at y -350, by the formula BuildRoom cuts it with: at 45 degrees t is
        // 1, so the surface is at z 50 and the box's centre starts at 70.
        float y = -350, surface = (y + 400) * t;
        CSObject* o = Add(r.x + 50, y, surface + 20, 4, MOVETYPE_TOSS);
        int frames = 0;
        // Stops at the first sideways speed as well as on landing, so the steep ramp is judged as
        // the slide begins and not after the box has left the slope.
        while (frames++ < 100 && !(o->flags & FL_ONGROUND) && o->velocity[1] == 0)
            Frame(o);
        if (r.degrees < 46)
        {
            EXPECT_TRUE(o->flags & FL_ONGROUND) << r.degrees;
            EXPECT_EQ(o->origin[1], y) << r.degrees;
        }
        else
        {
            EXPECT_FALSE(o->flags & FL_ONGROUND) << r.degrees;
            EXPECT_LT(o->velocity[1], -50) << "down the slope, " << r.degrees;
        }
    }
}

TEST_F(Physics, VelocityChecks)
{
    CCaptureSystem cap;
    CSObject* o = Add(0, 0, 100, 4, MOVETYPE_TOSS);
    // An infinite component is zeroed and reported with the same text as a NaN, while finite ones
    // are cut to 2000 in either direction, each axis by itself.
    o->velocity[0] = INFINITY;
    o->velocity[1] = 5000;
    o->velocity[2] = -5000;
    o->origin[1] = NAN;
    gServerPhysic.mfCheckVelocity(o);
    EXPECT_EQ(o->velocity[0], 0.0f);
    EXPECT_EQ(o->velocity[1], 2000.0f);
    EXPECT_EQ(o->velocity[2], -2000.0f);
    EXPECT_EQ(o->origin[1], 0.0f);
    EXPECT_TRUE(cap.mfSaid(5, "Got a NaN velocity on test\n"));
    EXPECT_TRUE(cap.mfSaid(5, "Got a NaN origin on test\n"));
}

TEST_F(Physics, ThinkRunsWhenDueAndStopsForAFreedObject)
{
    CSObject* o = Add(0, 0, 100, 4, MOVETYPE_NONE);
    // A static can be used by the lambda without a capture. It is reset by hand because it keeps
    // its value when the test is repeated in one process.
    static int thinks;
    thinks = 0;
    o->think = [](CSObject* self) { thinks++; self->freed = 1; };
    // Half a second ahead is not due even by the end of a 0.05 frame, so nothing runs and the
    // result is true. At 0.0005 ahead the think runs, nextthink is cleared, and the result is
    // false because the object was freed.
    o->nextthink = gPrGlobals.time + 0.5f;
    EXPECT_TRUE(gServerPhysic.mfRunThink(o));
    EXPECT_EQ(thinks, 0);
    o->nextthink = gPrGlobals.time + 0.0005f;
    EXPECT_FALSE(gServerPhysic.mfRunThink(o));
    EXPECT_EQ(thinks, 1);
    EXPECT_EQ(o->nextthink, 0.0f);
}

TEST_F(Physics, UnknownMoveTypeIsFatal)
{
    CCaptureSystem cap;
    CSObject* o = Add(0, 0, 100, 4, 99);
    EXPECT_EQ(FatalText([&] { gServerPhysic.mfMove(o); }), "CSObject::mfMove: bad movetype 99");
}

TEST_F(Physics, WaterTransitionStartsTheSplash)
{
    // Starts above the water pool, which spans x 100 to 200 and reaches up to z 64, and sinks to
    // the room's floor.
    CSObject* o = Add(150, 0, 120, 4, MOVETYPE_TOSS);
    int before = gServer.mnSoundStarts;
    for (int i = 0; i < 60 && !(o->flags & FL_ONGROUND); i++)
        Frame(o);
    ASSERT_TRUE(o->flags & FL_ONGROUND);
    EXPECT_EQ(o->watertype & MASK_LIQUIDS, CONTENTS_WATER);
    EXPECT_EQ(o->waterlevel, 1);
    // Exactly one more sound: the splash belongs to the entry and does not repeat in the frames
    // spent under water.
    EXPECT_EQ(gServer.mnSoundStarts, before + 1);
    EXPECT_EQ(gServer.mpLastSoundObject, o);
    EXPECT_EQ(gServer.mnLastSound, gServer.mfSoundIndex("misc/h2ohit1.wav"));
}

TEST_F(Physics, NoclipPassesWalls)
{
    // The wall fills x 512 to 528. One frame adds 1000 * 0.05 = 50, which takes the object from
    // 480 to 530, and turns it by 100 * 0.05 = 5 degrees.
    CSObject* o = Add(480, 0, 100, 4, MOVETYPE_NOCLIP);
    o->velocity[0] = 1000;
    o->avelocity[1] = 100;
    Frame(o);
    EXPECT_EQ(o->origin[0], 530.0f);
    EXPECT_EQ(o->angles[1], 5.0f);
}

// ---------------------------------------------------------------- trajectories

TEST_F(Physics, JumpPadRestartTakesVelocityAndLaunchTime)
{
    CSObject* p = Add(0, 0, 50, 2, MOVETYPE_FLYMISSILE);
    p->s.tPos.trType = TR_GRAVITY;
    p->s.tPos.trGravity = 800;
    p->velocity[2] = 300;
    p->launchTime = gPrGlobals.time;
    p->flags |= FL_RESTARTTRAJ;
    Frame(p);
    EXPECT_FALSE(p->flags & FL_RESTARTTRAJ);
    EXPECT_EQ(p->s.tPos.trDelta[2], 300.0f);
    EXPECT_EQ(p->s.tPos.trBase[2], 50.0f);
    // The trajectory starts at launchTime, which was stored before Frame advanced the clock, and
    // not at the time of the move.
    EXPECT_EQ(p->s.tPos.trTime, gPrGlobals.time - gPrGlobals.frametime);
    float d = gPrGlobals.frametime;
    // With d = 0.05 this is 50 + 15 - 1 = 64.
    EXPECT_NEAR(p->origin[2], 50 + 300 * d - 400 * d * d, 1e-3);
    // Next frame the velocity follows the trajectory, gravity pulling down.
    Frame(p);
    // Two frames after launch 0.1 has passed, so the speed is 300 - 80 = 220.
    EXPECT_NEAR(p->velocity[2], 300 - 800 * (gPrGlobals.time - p->s.tPos.trTime), 1e-3);
}

TEST_F(Physics, ProjectileMeetingTheSkyIsRemoved)
{
    STexInfo sky = {};
    sky.flags = SURF_REMOVEPROJ;
    // Brush 1 is the ceiling, by the order of the boxes in BuildRoom. Every side gets the flag, so
    // it does not matter which one the trace reports.
    SBrush& ceiling = lvl.mpModel->mBrushes.mpData[1];
    for (int i = 0; i < ceiling.numsides; i++)
        lvl.mpModel->mBrushSides.mpData[ceiling.firstside + i].texinfo = &sky;
    CSObject* p = Add(0, 0, 200, 2, MOVETYPE_FLYMISSILE);
    p->clipmask = CONTENTS_SOLID | CONTENTS_SOLIDOBJECT;
    p->s.tPos.trType = TR_GRAVITY;
    memcpy(p->s.tPos.trBase, p->origin, sizeof p->origin);
    p->s.tPos.trDelta[2] = 1000;
    p->s.tPos.trTime = gPrGlobals.time;
    for (int i = 0; i < 10 && !p->freed; i++)
        Frame(p);
    EXPECT_TRUE(p->freed);
    // The ceiling's underside is at z 256 and the box reaches 2 above its origin.
    EXPECT_NEAR(p->origin[2], 254, 0.1);
}

TEST_F(Physics, BouncingTrajectoryReflectsAndDampedOneStops)
{
    CSObject* g = Add(0, 0, 40, 2, MOVETYPE_BOUNCE);
    g->clipmask = CONTENTS_SOLID | CONTENTS_SOLIDOBJECT;
    g->s.tPos.trType = TR_GRAVITY;
    g->s.tPos.trGravity = 800;
    memcpy(g->s.tPos.trBase, g->origin, sizeof g->origin);
    // The first frame takes it to 40 - 20 - 1 = 19. The second would end at 40 - 40 - 4 = -4, so
    // it meets the floor on the way.
    g->s.tPos.trDelta[2] = -400;
    g->s.tPos.trTime = gPrGlobals.time;
    g->flags |= FL_DAMPEDBOUNCE;
    bool up = false;
    // The change of movetype is how the stop shows, so it ends the loop; the 200 frames only bound
    // a bounce that does not settle.
    for (int i = 0; i < 200 && g->movetype == MOVETYPE_BOUNCE; i++)
    {
        Frame(g);
        if (g->s.tPos.trDelta[2] > 0)
            up = true;
    }
    EXPECT_TRUE(up);
    EXPECT_EQ(g->movetype, MOVETYPE_NONE);
    EXPECT_EQ(g->s.tPos.trType, TR_STATIONARY);
    EXPECT_NEAR(g->origin[2], 2, 0.05);
}

// ---------------------------------------------------------------- pushers

TEST_F(Physics, DoorBlockedByAPlayerPutsEverythingBack)
{
    // The door's front is at x 468 and would reach 478. The player spans 471 to 503, and a push of
    // 10 would put its far side at 513, one unit into the wall at 512, so the whole move is
    // undone.
    CSObject* d = AddDoor(460, 0, 0);
    d->velocity[0] = 200;
    d->nextthink = gPrGlobals.time + 1;
    d->blocked = RecordBlocked;
    CSObject* pl = Add(487, 0, 25, 16, 4);
    float mn[3] = { -16, -16, -24 }, mx[3] = { 16, 16, 32 };
    memcpy(pl->mins, mn, sizeof mn);
    memcpy(pl->maxs, mx, sizeof mx);
    pl->client = &client;
    pl->ps = &ps;
    pl->mfLink();
    float think = d->nextthink;
    Frame(d);
    EXPECT_EQ(d->origin[0], 460.0f);
    EXPECT_EQ(pl->origin[0], 487.0f);
    EXPECT_EQ(gnBlocked, 1);
    EXPECT_EQ(gBlockedBy, pl);
    // The think is put off by 0.1, which is not the frame's 0.05, so the tolerance has to stay
    // well below the difference.
    EXPECT_NEAR(d->nextthink, think + 0.1f, 1e-5);
    EXPECT_EQ(gServerPhysic.mpObstacle, pl);
}

TEST_F(Physics, DoorPushesAPlayerItCanMove)
{
    // The door's front goes from 208 to 218 and the player's near side is at 211. The player moves
    // the door's full 10 units, not just the 7 they would overlap.
    CSObject* d = AddDoor(300 - 100, 0, 0);
    d->velocity[0] = 200;
    CSObject* pl = Add(227, 0, 25, 16, 4);
    float mn[3] = { -16, -16, -24 }, mx[3] = { 16, 16, 32 };
    memcpy(pl->mins, mn, sizeof mn);
    memcpy(pl->maxs, mx, sizeof mx);
    pl->mfLink();
    Frame(d);
    EXPECT_EQ(d->origin[0], 210.0f);
    EXPECT_EQ(pl->origin[0], 237.0f);
    EXPECT_EQ(gnBlocked, 0);
}

TEST_F(Physics, PlatformCarriesItsRiderOutsideTheSweptBox)
{
    CSObject* plat = AddDoor(-300, 0, 0);
    plat->velocity[2] = 100;
    CSObject* rider = Add(-300, 0, 200, 16, 4);
    // The rider's underside is at z 184, far above the platform's top at 128, so only groundobject
    // ties it to the move.
    rider->groundobject = plat;
    Frame(plat);
    EXPECT_EQ(plat->origin[2], 5.0f);
    EXPECT_EQ(rider->origin[2], 205.0f);
}

TEST_F(Physics, CarriersNamingEachOtherCarryOnce)
{
    CSObject* a = Add(-100, -100, 100, 8, MOVETYPE_FLY);
    CSObject* b = Add(-100, -140, 100, 8, MOVETYPE_FLY);
    a->bCarrier = b->bCarrier = 1;
    a->cargo.mfSetUp();
    b->cargo.mfSetUp();
    // Each object is in the other's cargo list, which makes a ring. A carry that did not notice an
    // object it had already handled would go round it without end.
    b->carrierLink.mfLinkBack(&a->cargo);
    a->carrierLink.mfLinkBack(&b->cargo);
    b->Cargo_Origin[1] = -40;
    a->Cargo_Origin[1] = 40;
    float move[3] = { 0, 0, 0 };
    EXPECT_TRUE(gServerPhysic.mfCarry(a, move, move));
    // Carrier a stands at y -100 and the cargo offset is -40, so b belongs where it already is.
    EXPECT_NEAR(b->origin[1], -140, 1e-3);
}

} // namespace
