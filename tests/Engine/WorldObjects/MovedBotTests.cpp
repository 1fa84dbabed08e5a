// Moved objects (forces, damping, pending rotation, point transforms) and
// the bot body (spawn, names, save blocks, sight offsets, ground edges),
// the path pusher's sphere contacts.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "ObjectFixture.h"
#include "TestLevel.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/ServerPhysic.h"
#include "Engine/World/World.h"
#include "Shared/Basic/Random.h"

namespace {

using MovedObjects = ObjectTest;

// Checks the motion code in small steps with numbers worked out by hand, then bots and path
// pushers inside small built levels. The damping, force and rotation tests use bare
// CS_Moved_Object values and need no world. The bot tests allocate a server slot, call mfSpawn
// and, where ground or sight matters, place the bot over a ledge made by the fixture. The
// path-pusher tests run the physics step repeatedly on one object and watch its height and
// rotation. Random choices are made repeatable by seeding with NSRand before the call.
TEST(MovedDamping, EveryModeOnOneComponent)
{
    // With a step of 0.1, mode 1 takes the amount off toward 0, without scaling it by time. Mode 2
    // divides by 1 + factor x time, 10 / 1.05, and mode 3 multiplies by the factor. Modes 4 and 5
    // do the scaling of 3 and 2 first and then subtract the amount: 10 x 0.5 - 1 = 4. Modes 0 and
    // 6 leave the value alone.
    struct SCase
    {
        int   mode;
        float amount, factor, in, out;
    } cases[] = {
        { 1, 5, 0, 3, 0 },          // stops at 0, never crosses it
        { 1, 5, 0, -3, 0 },
        { 1, 5, 0, 10, 5 },
        { 1, 5, 0, -10, -5 },
        { 2, 0, 0.5f, 10, 10 / 1.05f },
        { 3, 0, 0.5f, 10, 5 },
        { 4, 1, 0.5f, 10, 4 },      // scale, then toward 0
        { 5, 1, 0.5f, 10, 10 / 1.05f - 1 },
        { 0, 5, 0.5f, 10, 10 },
        { 6, 5, 0.5f, 10, 10 },
    };
    for (const SCase& c : cases) {
        float v[3] = { c.in, 0, 0 };
        ApplyDamping(v, c.mode, c.amount, c.factor, 0.1f);
        EXPECT_FLOAT_EQ(v[0], c.out) << "mode " << c.mode << " in " << c.in;
    }
}

// A force of 100 on mass 1 for 0.1 seconds adds 10, giving 210 when free and 60 well below the
// limit. At twice the limit the push turns into a brake: 160 equals 200 + 10 x (100 - 200) / 25,
// where 25 is a quarter of the limit. Mass 0 and limit 0 are both possible divisors, so those
// cases must leave the speed unchanged.
TEST(MovedForces, LimitBrakesAboveAndZeroMassOrLimitAddsNothing)
{
    struct SCase
    {
        const char* what;
        float mass;
        int   limited;
        float limit, v0, out;
    } cases[] = {
        { "free", 1, 0, 0, 200, 210 },
        { "below three quarters of the limit", 1, 1, 100, 50, 60 },
        { "above the limit brakes", 1, 1, 100, 200, 160 },
        { "no mass", 0, 0, 0, 200, 200 },
        { "limit of 0", 1, 1, 0, 200, 200 },
    };
    for (const SCase& c : cases) {
        CS_Moved_Object o;
        o.mass = c.mass;
        o.buseMaximumLinearSpeed = (unsigned char)c.limited;
        o.MaximumLinearSpeed = c.limit;
        o.velocity[0] = c.v0;
        o.forces[0] = 100;
        // A turning force is applied as well, so that the angular speed is also shown to stay
        // finite when mass or limit is 0.
        o.aforces[2] = 10;
        o.mfUpdateVelocity(0.1f);
        EXPECT_FLOAT_EQ(o.velocity[0], c.out) << c.what;
        // old_speeds must hold the speed from before the step, not the new one.
        EXPECT_FLOAT_EQ(o.old_speeds[0], c.v0) << c.what;
        EXPECT_TRUE(std::isfinite(o.avelocity[2])) << c.what;
    }
}

// mfRotatedAngles only works out the angles, 90 + 90 = 180, and leaves the turn pending.
// mfCommitRotation moves the turn into init_angles and sets rotation_angle to 0, so a later call
// cannot apply it twice. The checks use absolute values because 180 and -180 are the same heading.
TEST(MovedRotation, CommitTurnsTheOrientationAndAZeroAxisLeavesIt)
{
    CS_Moved_Object o;
    o.init_angles[1] = 90;
    o.rotation_ace[2] = 2;   // normalised on use
    o.rotation_angle = 90;
    o.mfRotatedAngles();
    EXPECT_NEAR(std::fabs(WrapAngle(o.angles[1])), 180, 1e-3);
    EXPECT_EQ(o.rotation_angle, 90);
    o.mfCommitRotation();
    EXPECT_EQ(o.rotation_angle, 0);
    EXPECT_NEAR(std::fabs(o.init_angles[1]), 180, 1e-3);
    EXPECT_EQ(o.angles[1], o.init_angles[1]);

    // The axis is all zeros here, so normalising it would divide by 0. The yaw of 30 must survive
    // and no angle may become NaN.
    CS_Moved_Object z;
    z.init_angles[1] = 30;
    z.rotation_angle = 45;
    z.mfCommitRotation();
    EXPECT_NEAR(z.angles[1], 30, 1e-3);
    EXPECT_TRUE(std::isfinite(z.angles[0]) && std::isfinite(z.angles[2]));
}

TEST(MovedRotation, PointsTurnAboutTheAxisAndTheListEndsAtAZeroWeight)
{
    CS_Moved_Object o;
    o.origin[0] = 100;
    o.rotation_ace[2] = 1;
    o.rotation_angle = 90;
    // Each entry has six numbers: the point in the first three and the weight in the last. The
    // third entry has weight 0 and ends the list, so the fourth is not used although its own
    // weight is 1.
    const float list[] = { 10, 0, 0, 0, 0, 1,   0, 0, 5, 0, 0, 1,   7, 7, 7, 0, 0, 0,   9, 9, 9, 0, 0, 1 };
    float a[4][3] = {}, b[4][3] = {};
    const float offset[3] = { 0, 0, 1 };
    // The pending 90 degrees take (10, 0, 0) to (0, 10, 0), and adding the origin gives (100, 10,
    // 0) in a. For b the extra 90 degrees make it 180, (-10, 0, 0), which with origin and offset
    // becomes (90, 0, 1). The second point lies on the axis, so its height of 5 stays.
    o.mfTransformPoints(list, a, b, offset, 90);
    EXPECT_NEAR(a[0][0], 100, 1e-4);
    EXPECT_NEAR(a[0][1], 10, 1e-4);
    EXPECT_NEAR(b[0][0], 90, 1e-4);
    EXPECT_NEAR(b[0][2], 1, 1e-4);
    EXPECT_NEAR(a[1][2], 5, 1e-4);
    EXPECT_EQ(a[2][0], 0);   // after the end
    float one[3] = {};
    o.mfTransformPoint(list, one, nullptr, nullptr, 0, 65);
    EXPECT_EQ(one[0], 0);    // index out of range
}

// ---------------------------------------------------------------- bots

CS_Bot_Object* Bot(CSObject* o)
{
    return AsBotObject(o);
}

// The player state does not exist until mfSpawn creates it, and its numObj must agree with the
// object's own Id. Team key "1" gives team 1, while "0" and a missing key both give 2. The mangle
// key ends up in the bot's angles.
TEST_F(MovedObjects, LevelBotSpawnsWithAStateOfItsOwnAndItsTeamKey)
{
    struct SCase
    {
        const char* team;
        int         expect;
    } cases[] = { { "1", 1 }, { "0", 2 }, { nullptr, 2 } };
    for (const SCase& c : cases) {
        CSObject* o = gServer.mfSpawnObject(41, 0, 0);
        ASSERT_NE(Bot(o), nullptr);
        if (c.team)
            o->mfParseMapKey("team", c.team);
        o->mfParseMapKey("mangle", "0 90 0");
        ASSERT_EQ(o->ps, nullptr);
        o->mfSpawn();
        ASSERT_NE(o->ps, nullptr);
        EXPECT_EQ(o->mTeam, c.expect);
        EXPECT_EQ(o->angles[1], 90);
        EXPECT_EQ(o->ps->viewheight, 48);
        EXPECT_EQ(o->ps->numObj, o->s.Id);
        EXPECT_EQ(o->ps->ammo[0], 25);
        EXPECT_EQ(o->ps->stats[4], 50);
        EXPECT_EQ(o->ps->stats[7], 1);
        EXPECT_EQ(o->health, 100);
        EXPECT_EQ(o->movetype, 4);
        EXPECT_EQ(o->solid, 3);
        EXPECT_EQ(o->mass, 100);
        EXPECT_EQ(o->maxs[2], 48);
        EXPECT_TRUE(o->flags & 0x4000);
        EXPECT_STREQ(o->classname, "bot");
        EXPECT_NE(o->die, nullptr);
        EXPECT_GE(o->nextthink, gPrGlobals.time + 0.1f);
        // The first think lies 0.1 to 0.2 seconds ahead; the small extra allows for float
        // rounding.
        EXPECT_LE(o->nextthink, gPrGlobals.time + 0.2f + 1e-5f);
        EXPECT_NE(std::string(o->ps->mName), "");
    }
}

TEST_F(MovedObjects, ANameTakenByAnotherBotIsDrawnAgain)
{
    CS_Bot_Object* first = Bot(gServer.mfSpawnObject(41, 0, 0));
    first->mfSpawn();
    // The first bot is put on the bot list, so that the name search can find its name in use.
    first->botLink.mfLinkBack(BotList());
    std::string taken = first->ps->mName;
    int same = 0, mario = 0;
    // The seeds are fixed, so the result is the same on every run. At about 1 in 2,700, some 0.11
    // clashes are expected in 300 tries, which is why one is still accepted.
    for (unsigned seed = 1; seed <= 300; seed++) {
        NSRand(seed);
        CS_Bot_Object probe;
        probe.botLink.mfLinkBack(BotList());
        std::string n = probe.mfChooseName();
        same += n == taken;
        mario += n == "Mario";
    }
    // Five draws in a row on the taken name: about 1 in 2,700.
    EXPECT_LE(same, 1);
    EXPECT_GT(mario, 0);   // the last name can be drawn
}

// Fields from the three save tables must all reach the text, with the base field before the moved
// one and both before BotInterfaceNum. Slot 0 is a real value, since an unset bot holds -1, so it
// has to be written even though it is zero. On loading, mfParseSaveField answers 0 for a key it
// took and 1 for one it does not know.
TEST_F(MovedObjects, SaveBlockOrderScoreSlotZeroAndTheParseAnswers)
{
    CS_Bot_Object* b = Bot(gServer.mfSpawnObject(41, 0, 0));
    b->health = 5;                   // SaveFields
    b->vdeccel = 2;                  // MovedFields
    b->bot_plan = 3;                 // BotSaveFields
    b->BotInterfaceNum = 0;
    std::string text = mfSaveText(b);
    size_t h = text.find("\"health\""), v = text.find("\"vdeccel\""), p = text.find("\"bot_plan\"");
    size_t n = text.find("\"BotInterfaceNum\" \"0\"");
    ASSERT_NE(h, std::string::npos);
    ASSERT_NE(v, std::string::npos);
    ASSERT_NE(p, std::string::npos);
    ASSERT_NE(n, std::string::npos);
    EXPECT_LT(h, v);
    EXPECT_LT(v, n);

    CS_Bot_Object loaded;
    EXPECT_EQ(loaded.BotInterfaceNum, -1);
    EXPECT_EQ(loaded.mfParseSaveField("BotInterfaceNum", "0"), 0);
    EXPECT_EQ(loaded.BotInterfaceNum, 0);
    EXPECT_EQ(loaded.mfParseSaveField("bot_plan", "3"), 0);
    EXPECT_EQ(loaded.bot_plan, 3);
    EXPECT_EQ(loaded.mfParseSaveField("vdeccel", "2"), 0);
    EXPECT_EQ(loaded.vdeccel, 2);
    EXPECT_EQ(loaded.mfParseSaveField("health", "5"), 0);
    EXPECT_EQ(loaded.mfParseSaveField("no_such_key", "1"), 1);
}

// A seed whose draw number k (from 0) is v.
unsigned SeedForDraw(int k, int v)
{
    // Tries seeds in turn until one gives v at draw k. There is no upper bound on the search, so v
    // must be a value NRand can return. The generator is left past that draw, and the caller has
    // to seed it again with the result.
    for (unsigned seed = 1;; seed++) {
        NSRand(seed);
        int d = 0;
        for (int i = 0; i <= k; i++)
            d = NRand();
        if (d == v)
            return seed;
    }
}

TEST(BotOffset, EndsOfEveryAxisAndNothingForANullVector)
{
    // The axes use one draw each in the order x, y, z, so the axis number is also the draw number.
    // Draw 0 must land exactly on the negative end and draw 32767 exactly on the positive one, 29
    // for z and 13 for the others.
    const float ends[3] = { 13, 13, 29 };
    for (int axis = 0; axis < 3; axis++)
        for (int v : { 0, 32767 }) {
            NSRand(SeedForDraw(axis, v));
            float out[3];
            BotRandomOffset(out);
            EXPECT_EQ(out[axis], v ? ends[axis] : -ends[axis]) << "axis " << axis << " draw " << v;
        }
    // The same seed is used twice: if the call with a null vector took a draw, the next number
    // would differ from the one noted before.
    NSRand(7);
    int next = NRand();
    NSRand(7);
    BotRandomOffset(nullptr);
    EXPECT_EQ(NRand(), next);
}

// Places a level with a ledge into the global world. The model belongs to this fixture while
// gWorld outlives it, so TearDown must clear the pointer, and does so after the base teardown has
// finished with the objects.
class BotGround : public ObjectTest
{
protected:
    CTestLevel lvl;
    void SetUp() override
    {
        ObjectTest::SetUp();
        // A ledge: floor top z 0 for x < 0, a drop of 128 beyond.
        const float a0[3] = { -512, -512, -64 }, a1[3] = { 0, 512, 0 };
        const float b0[3] = { 0, -512, -192 }, b1[3] = { 512, 512, -128 };
        lvl.AddBox(a0, a1, 1);
        lvl.AddBox(b0, b1, 1);
        lvl.Build();
        gWorld.mfSetWorld(lvl.mpModel, 0);
        gServer.mWorld.mfClearWorld();
    }
    void TearDown() override
    {
        ObjectTest::TearDown();
        gWorld.mcpModel = nullptr;
    }
};

TEST_F(BotGround, OneCornerOverTheDropMarksPartialGround)
{
    struct SCase
    {
        float x;
        int   onGround;
        bool  partial;
    } cases[] = {
        { -100, 1, false },   // all corners on the floor
        { -10, 1, false },    // the centre stands on the floor: the corners are not asked
        { 8, 1, true },       // centre and the +x corners over the drop
        { 8, 0, false },      // only bots on the ground are checked
    };
    for (const SCase& c : cases) {
        CS_Bot_Object* b = Bot(gServer.mfSpawnObject(41, 0, 0));
        b->mfSpawn();
        b->origin[0] = c.x;
        b->origin[2] = 0.125f;
        b->mfLink();
        // Both ground bits are cleared first, then 0x200, "on ground", is set as the case asks.
        // Whatever the spawn left in 0x400, "partial ground", would otherwise spoil the check.
        b->flags = (b->flags & ~0x600) | (c.onGround ? 0x200 : 0);
        // The edge check works once per level time, so the clock has to move on before each bot is
        // tested.
        gPrGlobals.time += 1;
        b->mfCheckGroundEdge();
        EXPECT_EQ((b->flags & 0x400) != 0, c.partial) << "x " << c.x;
        // Once per level time.
        b->flags ^= 0x400;
        int kept = b->flags;
        // The partial bit has just been flipped to the wrong value. A second check at the same
        // time must leave it so; a real repeat would put it back.
        b->mfCheckGroundEdge();
        EXPECT_EQ(b->flags, kept);
        G_FreeObject(b);
    }
}

// The first item is above the same floor as the bot, with nothing between them. The second is at z
// -500, below the lower floor that spans -192 to -128, so the line of sight has to pass through
// solid level. A null item counts as not seen.
TEST_F(BotGround, ItemInSightIsSeenAndOneBehindAWallIsNot)
{
    CS_Bot_Object* b = Bot(gServer.mfSpawnObject(41, 0, 0));
    b->mfSpawn();
    b->origin[0] = -100;
    b->origin[2] = 0.125f;
    CSObject* item = gServer.mfSpawnObject(0, 0, 0);
    item->origin[0] = -200;
    item->origin[2] = 30;
    EXPECT_TRUE(b->mfBotCanSeeItem(item));
    item->origin[0] = 200;   // down beyond the ledge, under the floor's top
    item->origin[2] = -500;
    EXPECT_FALSE(b->mfBotCanSeeItem(item));
    EXPECT_FALSE(b->mfBotCanSeeItem(nullptr));
}

} // namespace

namespace {

// A floor with its top at z 0, and a path-pusher thing above it.
class PathPusher : public ObjectTest
{
protected:
    CTestLevel lvl;
    CS_AnyThing_Object* thing = nullptr;
    void SetUp() override
    {
        ObjectTest::SetUp();
        const float f0[3] = { -512, -512, -64 }, f1[3] = { 512, 512, 0 };
        lvl.AddBox(f0, f1, 1);
        lvl.Build();
        gWorld.mfSetWorld(lvl.mpModel, 0);
        gServer.mWorld.mfClearWorld();
        // The object is put into a server slot by hand, so its Id must be set to that slot for the
        // two to agree.
        thing = new CS_AnyThing_Object();
        int slot = gServer.mfAllocObjectSlot();
        gServer.mpObjects[slot] = thing;
        thing->s.Id = slot;
        thing->movetype = 15;
        thing->solid = 2;
        thing->mass = 75;
        const float box[3] = { 8, 8, 8 };
        for (int i = 0; i < 3; i++) {
            thing->mins[i] = -box[i];
            thing->maxs[i] = box[i];
        }
        gPrGlobals.frametime = 0.05f;
    }
    void TearDown() override
    {
        ObjectTest::TearDown();
        gWorld.mcpModel = nullptr;
    }
    // Sets a purely vertical motion and links last, because the link has to be made from the new
    // origin.
    void Place(float x, float y, float z, float vz)
    {
        thing->origin[0] = x;
        thing->origin[1] = y;
        thing->origin[2] = z;
        thing->velocity[0] = thing->velocity[1] = 0;
        thing->velocity[2] = vz;
        thing->mfLink();
    }
};

// At -300 and 0.05 seconds a step the object would drop 15 units each time. Staying at 100 after
// five steps shows that an object with no collision shape is left alone entirely.
TEST_F(PathPusher, WithoutAShapeNothingMoves)
{
    Place(0, 0, 100, -300);
    for (int i = 0; i < 5; i++)
        gServerPhysic.mfPhysicsPathPusher(thing);
    EXPECT_FLOAT_EQ(thing->origin[2], 100);
}

TEST_F(PathPusher, ASphereBouncesOffTheFloorAndNeverHigherThanItFell)
{
    // One sphere of radius 16 at the centre, then an entry with radius 0 that ends the list. The
    // array is static because the object keeps only a pointer to it, which must stay valid until
    // the fixture has taken the object down.
    static const float shape[] = { 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0 };
    thing->mpCollisionShape = shape;
    Place(0, 0, 100, 0);
    float lowest = 1e9f, top = 0;
    std::vector<float> peaks;   // highest point of every rise
    for (int i = 0; i < 200; i++) {
        // The speed before the step is kept to find the turning points. While the object rises,
        // top follows its height; when the speed goes from upward to zero or downward, the peak is
        // stored and top starts again. The step that turns may still have gained height, so its
        // position is counted too.
        float vz = thing->velocity[2];
        gServerPhysic.mfPhysicsPathPusher(thing);
        lowest = std::min(lowest, thing->origin[2]);
        if (thing->velocity[2] > 0)
            top = std::max(top, thing->origin[2]);
        else if (vz > 0) {
            peaks.push_back(std::max(top, thing->origin[2]));
            top = 0;
        }
    }
    EXPECT_GT(lowest, 16 - 0.5f);      // the sphere stays above the floor
    ASSERT_GE(peaks.size(), 2u);
    EXPECT_LT(peaks[0], 100);          // the first bounce loses height
    EXPECT_GT(peaks[0], 30);           // but keeps some
    EXPECT_LT(peaks[1], peaks[0]);
    for (float p : peaks)
        EXPECT_LE(p, peaks[0]);        // no later bounce gains on it
    EXPECT_FLOAT_EQ(thing->rotation_speed, 0);   // a centred sphere does not turn it
}

TEST_F(PathPusher, AnOffCentreSphereTurnsTheBodyAboutTheLever)
{
    // The sphere sits 24 units out along +x with radius 8, so it touches the floor when the
    // object's origin is at height 8. From 20 at -300, a step of 15 units already reaches it.
    static const float shape[] = { 24, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0 };
    thing->mpCollisionShape = shape;
    Place(0, 0, 20, -300);
    bool hit = false;
    for (int i = 0; i < 20 && !hit; i++) {
        gServerPhysic.mfPhysicsPathPusher(thing);
        hit = thing->rotation_speed > 0;
    }
    ASSERT_TRUE(hit);
    // The push is straight up at a lever along +x: the axis is -y.
    float len = std::sqrt(thing->rotation_ace[0] * thing->rotation_ace[0] +
                          thing->rotation_ace[1] * thing->rotation_ace[1] +
                          thing->rotation_ace[2] * thing->rotation_ace[2]);
    ASSERT_GT(len, 0);
    // The turning axis is lever times push, (1, 0, 0) x (0, 0, 1) = (0, -1, 0). It is divided by
    // its length first, since the stored axis need not be of unit length.
    EXPECT_NEAR(thing->rotation_ace[1] / len, -1, 1e-3);
    EXPECT_GT(thing->origin[2], 8 - 0.5f);   // the sphere stays above the floor
}

} // namespace
