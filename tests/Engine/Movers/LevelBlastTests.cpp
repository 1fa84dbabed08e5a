// The supersonic blast volume in a closed room and in the open, its phases
// and what it does to objects; the pushable box.
#include <cmath>
#include "LevelFixture.h"
#include "Engine/Server/Game/GameObjects/BlastVolumes.h"
#include "Engine/Server/Game/GameObjects/Boxes.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/ServerPhysic.h"
#include "RenderDll/Common/Models/ModelBsp.h"

namespace {

// Blasts are made through mfBlast, and each test then either calls mfBurst and mfWind by hand or
// lets mfRun carry the object through its own thinks. The two static helpers work out from the
// traces and directions what the burst should have found.
class LevelBlast : public LevelTest
{
protected:
    // Origin and owner are set before mfSpawn, so the spawn already sees both. The cast relies on
    // number 34 giving a CS_VolumeBuhh_Object, which the first test below checks.
    CS_VolumeBuhh_Object* mfBlast(float x, float y, float z, CSObject* owner = nullptr)
    {
        CSObject* o = gServer.mfSpawnObject(34, 0, 0);
        EXPECT_NE(o, nullptr);
        auto* b = static_cast<CS_VolumeBuhh_Object*>(o);
        const float at[3] = { x, y, z };
        b->mfSetOrigin(at);
        b->owner = owner;
        b->mfSpawn();
        return b;
    }
    // Each trace adds 1 - sqrt(fraction): one that runs its full length adds 0, one stopped at a
    // quarter adds 0.5. Traces that end on a surface with flag 4 are left out, however near it is.
    static float SumOfOpenness(const CS_VolumeBuhh_Object* b)
    {
        float sum = 0;
        for (const STrace& t : b->traces)
            if (!(t.surface && (t.surface->flags & 4)))
                sum += 1 - sqrtf(t.fraction);
        return sum;
    }
    static int Active(const CS_VolumeBuhh_Object* b)
    {
        int n = 0;
        for (const SBuhhDirection& d : b->dirs)
            n += d.active;
        return n;
    }
};

TEST_F(LevelBlast, IsTheObjectTheSonicShellLeaves)
{
    CSObject* o = gServer.mfSpawnObject(34, 0, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->mfGetType(), &CS_VolumeBuhh_Object::msClassInfo);
    o->mfSpawn();
    EXPECT_STREQ(o->classname, "VolumeBuhh");
    EXPECT_EQ(o->movetype, 8);
    EXPECT_EQ(o->solid, 0);
    EXPECT_FLOAT_EQ(o->maxs[0], 160);
}

struct SRoomCase
{
    const char* level;
    float       at[3];
    bool        closed;
};

// Calling mfBurst directly skips the preparation second. In the open level every trace runs its
// full 1024 units, so the sum is 0 and the base radius 256 and strength 20 remain.
TEST_F(LevelBlast, AClosedRoomGrowsTheBlastTheOpenAndTheSkyDoNot)
{
    const SRoomCase cases[] = {
        { "box", { 0, 0, 128 }, true },
        { "blast_open", { 0, 0, 1280 }, false },      // every wall beyond reach
    };
    for (const SRoomCase& c : cases) {
        ASSERT_TRUE(mfLoadLevel(c.level)) << c.level;
        CS_VolumeBuhh_Object* b = mfBlast(c.at[0], c.at[1], c.at[2]);
        b->mfBurst();
        EXPECT_FLOAT_EQ(b->reach, 1024) << c.level;
        float sum = SumOfOpenness(b);
        if (c.closed) {
            // Straight across the room: 255 units of 1024 to the wall, less the point box.
            EXPECT_NEAR(b->traces[4].fraction, 255.0f / 1024, 1e-3f);
            // The straight trace alone adds about 0.5, as 1 - sqrt(255/1024). A sum over 10 puts
            // the radius above 256 * sqrt(11), about 849, and the strength above 220.
            EXPECT_GT(sum, 10);
            EXPECT_NEAR(b->radius, 256 * sqrtf(sum + 1), 0.01f);
            EXPECT_NEAR(b->strength, 20 * (sum + 1), 0.01f);
            EXPECT_EQ(Active(b), 26);
        } else {
            EXPECT_FLOAT_EQ(sum, 0) << c.at[2];
            EXPECT_FLOAT_EQ(b->radius, 256) << c.at[2];
            EXPECT_FLOAT_EQ(b->strength, 20) << c.at[2];
            EXPECT_EQ(Active(b), 0) << c.at[2];
        }
        G_FreeObject(b);
        // The next case needs a fresh server, so the fixture is rebuilt by hand. The loop ends on
        // SetUp because the test framework runs TearDown once more after the test.
        TearDown();
        SetUp();
    }
}

// In steps of 0.05 s the checks fall at 0.95, 1.05, 1.4, 4.0 and 5.0 s: still preparing, burst,
// phase 3, alive, gone.
TEST_F(LevelBlast, BurstsAfterAWholeSecondThenLivesTheWindPhase)
{
    ASSERT_TRUE(mfLoadLevel("box"));
    // The preparation time 0.7 counts as a whole second.
    CS_VolumeBuhh_Object* b = mfBlast(0, 0, 128);
    // Number and global id are kept now because the object frees itself during the run, after
    // which b must not be read.
    int num = b->s.Id, id = b->global_id;
    EXPECT_EQ(b->s.eEvent & 0xff, 82);
    mfRun(0.95f);
    EXPECT_EQ(b->phase, 0);
    mfRun(0.1f);
    EXPECT_EQ(b->phase, 1);
    EXPECT_GT(b->radius, 256);
    mfRun(0.35f);
    EXPECT_EQ(b->phase, 3);
    mfRun(2.6f);
    EXPECT_TRUE(G_ObjectAlive(num, id));
    mfRun(1.0f);
    EXPECT_FALSE(G_ObjectAlive(num, id));
}

// The near player stands 64 units from the centre line and the shooter, who owns the blast, 200
// units.
TEST_F(LevelBlast, TheShockWaveHurtsUpToItsCapAndTheCloudHurtsNearTheCentre)
{
    ASSERT_TRUE(mfLoadLevel("box"));
    CSObject* shooter = mfPlayerAt(0, -200, 0, 0);
    CSObject* near = mfPlayerAt(1, 64, 0, 0);
    // Health well above the 150 cap keeps both alive, so the loss in health is the damage taken.
    shooter->health = near->health = 1000;
    CS_VolumeBuhh_Object* b = mfBlast(0, 0, 64, shooter);
    b->mfBurst();
    float takenNear = 1000 - near->health, takenFar = 1000 - shooter->health;
    EXPECT_GT(takenNear, 0);
    EXPECT_LE(takenNear, 150);
    EXPECT_GT(takenNear, takenFar);
    EXPECT_EQ(gDamageKind, 11);
}

// The owner is freed during the preparation second. The blast must clear its pointer by the time
// it bursts, and still hurt the other player.
TEST_F(LevelBlast, AGoneOwnerIsDroppedBeforeTheBurst)
{
    ASSERT_TRUE(mfLoadLevel("box"));
    CSObject* shooter = mfPlayerAt(0, -200, 0, 0);
    CSObject* near = mfPlayerAt(1, 64, 0, 0);
    CS_VolumeBuhh_Object* b = mfBlast(0, 0, 64, shooter);
    G_FreeObject(shooter);
    mfRun(1.1f);
    EXPECT_EQ(b->owner, nullptr);
    EXPECT_LT(near->health, 100);
}

TEST_F(LevelBlast, TheWindBlowsOutwardFirstThenInward)
{
    ASSERT_TRUE(mfLoadLevel("box"));
    CSObject* thing = G_SpawnObject();
    thing->movetype = 6;
    const float mn[3] = { -8, -8, -8 }, mx[3] = { 8, 8, 8 };
    thing->mfSetMinMax(mn, mx);
    CS_VolumeBuhh_Object* b = mfBlast(0, 0, 128);
    b->mfBurst();
    // The first mfWind therefore runs at age zero and the second half a second later, on either
    // side of the change of direction.
    b->start_time = gPrGlobals.time;
    const float at[3] = { 160, 0, 128 };
    thing->mfSetOrigin(at);
    b->mfWind();
    EXPECT_LT(b->wind_factor, 0);
    EXPECT_GT(thing->velocity[0], 0);   // away from the centre
    gPrGlobals.time += 0.5f;
    // Clearing the velocity leaves only the second wind's push, so its sign can be read directly.
    thing->velocity[0] = thing->velocity[1] = thing->velocity[2] = 0;
    b->mfWind();
    EXPECT_GT(b->wind_factor, 0);
    EXPECT_LT(thing->velocity[0], 0);   // back toward it
    // The thing is level with the centre in y and z, so two parts of its offset are zero; the push
    // must still come out finite.
    for (float v : thing->velocity)
        EXPECT_TRUE(std::isfinite(v));
}

// ---------------------------------------------------------------- boxes

class LevelBox : public LevelTest
{
};

// No keys are given, so this box takes its default cube, with mins at -31 and a mass of 75.
TEST_F(LevelBox, SpawnsAsACubeOrAsItsModel)
{
    CSObject* cube = mfMake("box", {});
    mfSpawnAll();
    EXPECT_EQ(cube->movetype, 15);
    EXPECT_EQ(cube->solid, 6);
    EXPECT_FLOAT_EQ(cube->mass, 75);
    EXPECT_FLOAT_EQ(cube->mins[0], -31);
    EXPECT_TRUE(cube->flags & 0x4000);
    EXPECT_FALSE(cube->svflags & SVF_NOCLIENT);
    EXPECT_EQ(cube->ObjectType, 48);
}

// A sign of 0 means the yaw must stay exactly as it was.
struct STurnCase
{
    float side;      // the pusher's offset across the push
    int   sign;      // of the yaw change
    bool  onGround;
};

// The pusher stands at x -64 and the touched face looks toward -x, so the push runs along +x.
// Pushing at y 16 turns the box clockwise seen from above, a negative yaw; y -16 turns it the
// other way, and a push through the centre not at all.
TEST_F(LevelBox, APushOffTheCentreLineTurnsTheBox)
{
    const STurnCase cases[] = {
        { 16, -1, true }, { -16, 1, true }, { 0, 0, true }, { 16, 0, false },
    };
    for (const STurnCase& c : cases) {
        CSObject* box = mfMake("box", {});
        mfSpawnAll();
        CSObject* p = mfPlayerAt(0, -64, c.side, -32);
        // Object 0 is the world. The last case repeats the first with no ground under the pusher,
        // and the turn must vanish.
        p->groundobject = c.onGround ? gServer.mpObjects[0] : nullptr;
        SPlane face = {};
        face.normal[0] = -1;
        box->mfTouch(p, &face, nullptr);
        float turn = box->angles[1];
        if (c.sign == 0) {
            EXPECT_EQ(turn, 0) << c.side << " " << c.onGround;
        } else {
            EXPECT_EQ(turn > 0 ? 1 : -1, c.sign) << c.side;
        }
        // Standing on the box itself turns nothing.
        box->angles[1] = 0;
        p->groundobject = box;
        box->mfTouch(p, &face, nullptr);
        EXPECT_EQ(box->angles[1], 0);
        G_FreeObject(p);
        // Both go before the next case, which puts a new box and player in the same places;
        // mfSpawnAll then spawns only the new box.
        G_FreeObject(box);
    }
}

} // namespace
