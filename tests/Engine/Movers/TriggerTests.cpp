// Triggers: jump pads, teleporters and push volumes of the generated movers
// level, the plain triggers and their callbacks, and domination's control
// points with their published state.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "LevelFixture.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/Game/GameObjects/Triggers.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/ServerPlayer.h"
#include "Engine/Server/ServerPhysic.h"

namespace {

// Both globals outlive a single test when the tests run in one process. A test that counts uses
// sets gnUses to 0 first; gpLastActivator is left as it is and means something only after a use
// has been counted.
int gnUses;
CSObject* gpLastActivator;
void CountUse(CSObject*, CSObject*, CSObject* activator)
{
    gnUses++;
    gpLastActivator = activator;
}

// A plain object that counts the uses of its targetname.
CSObject* Counter(const char* targetname)
{
    // The callback is put straight on the object, so any trigger whose target matches the name
    // ends in CountUse. The object stays in the level until someone frees it, and two counters of
    // one name would count a single firing twice.
    CSObject* o = G_SpawnObject();
    o->targetname = targetname;
    o->use = CountUse;
    return o;
}

// Counts the live broadcast objects of client type 63. Empty and freed slots are skipped, and slot
// 0 is left out. The level may hold some already, so callers compare the count before and after an
// action instead of expecting a fixed number.
int GlobalSounds()
{
    int n = 0;
    for (int i = 1; i < gServer.num_objects && i < MAX_OBJECTS; i++)
        if (CSObject* o = gServer.mpObjects[i])
            if (!o->freed && o->s.eCLOBType == 63 && (o->svflags & SVF_BROADCAST))
                n++;
    return n;
}

// ---------------------------------------------------------------- launches on the movers level

class TriggerLevel : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        // The game type is set before the level loads, because objects such as control points look
        // at it while they spawn. If the load fails, the fatal assertion in SetUp keeps the test
        // body from running without its triggers.
        gnGameType = 5;
        ASSERT_TRUE(mfLoadLevel("movers")) << "build the movers level first";
    }
    // The trigger of that classname whose volume holds the point.
    CSObject* mfTriggerAt(const char* classname, float x, float y)
    {
        for (CSObject* t = mfFind(classname); t; t = mfFind(classname, t))
            if (t->absmin[0] <= x && x <= t->absmax[0] && t->absmin[1] <= y && y <= t->absmax[1])
                return t;
        return nullptr;
    }
};

struct SPadCase
{
    float x, y;           // a point in the pad's volume
    float velocity[3];    // what the pad throws at
};

TEST_F(TriggerLevel, JumpPadsThrowAlongTheirAnglesAtTheirSpeed)
{
    // At speed 1000 a pitch of 45 degrees splits evenly: 1000 * 0.7071 = 707.1068 goes along the
    // yaw of 90, which is +y, and the same amount goes up.
    const SPadCase cases[] = {
        { 320, -192, { 0, 0, 1000 } },                 // no mangle: straight up
        { 512, -192, { 0, 707.1068f, 707.1068f } },    // "45 90 0": along +y, 45 degrees up
    };
    for (const SPadCase& c : cases) {
        CSObject* pad = mfTriggerAt("trigger_jumppad", c.x, c.y);
        ASSERT_NE(pad, nullptr) << c.x;
        CSObject* p = mfPlayerAt(0, c.x, c.y, 8);
        // Set beforehand so that the check below proves the pad cleared it; a fresh player might
        // not have had the flag at all.
        p->flags |= FL_ONGROUND;
        G_TouchTriggers(p);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(p->velocity[i], c.velocity[i], 0.05f) << c.x << " axis " << i;
        EXPECT_FALSE(p->flags & FL_ONGROUND);
        EXPECT_TRUE(p->flags & FL_RESTARTTRAJ);
        EXPECT_FLOAT_EQ(p->launchTime, gPrGlobals.time);
        // The next case takes client 0 again, so this player must be gone first.
        G_FreeObject(p);
    }
}

TEST_F(TriggerLevel, OnlyLaunchableMoveTypesAreThrownPushedOrTeleported)
{
    // One object per move type goes through both a pad and a teleporter, since the same types are
    // expected to react to both. The false rows matter as much as the true ones: they show that
    // nothing moved.
    struct { int movetype; bool launched; } cases[] = {
        { 0, false }, { 7, false }, { 9, false }, { 12, false }, { 14, false },
        { 3, true }, { 6, true }, { 10, true }, { 15, true }, { 17, true },
    };
    for (const auto& c : cases) {
        CSObject* o = G_SpawnObject();
        o->movetype = c.movetype;
        o->solid = 2;
        const float mn[3] = { -8, -8, 0 }, mx[3] = { 8, 8, 16 };
        o->mfSetMinMax(mn, mx);
        mfTouchAt(o, 320, -192, 8);
        // This pad throws straight up and the object starts at rest, so any vertical speed is the
        // sign of a launch.
        EXPECT_EQ(o->velocity[2] != 0, c.launched) << "jump pad, move type " << c.movetype;
        o->velocity[2] = 0;
        mfTouchAt(o, 672, -224, 8);   // the teleporter to d0
        // The teleporter lies at y -224 and d0 at y 256, so y tells whether the object travelled.
        EXPECT_EQ(o->origin[1] == 256, c.launched) << "teleporter, move type " << c.movetype;
        G_FreeObject(o);
    }
}

TEST_F(TriggerLevel, TeleportersPlaceTheTravellerAtTheDestinationAndSetItsExitSpeed)
{
    // d100 (speed 100, facing +y): 300 units/s in, 100 out along the facing, level.
    CSObject* p = mfPlayerAt(0, 800, -224, 8);
    // Sideways speed and a fall are both given so that the checks show them replaced, not added
    // to. With a facing of 90 degrees and speed 100 the result is (0, 100, 0).
    p->velocity[0] = 300;
    p->velocity[2] = -20;
    int fx = p->s.renderfx;
    G_TouchTriggers(p);
    EXPECT_FLOAT_EQ(p->origin[0], 256);
    EXPECT_FLOAT_EQ(p->origin[1], 256);
    // The horizontal parts come from a sine and cosine of 90 degrees, which are not exact in
    // floats, hence the small tolerance. The vertical part is compared exactly.
    EXPECT_NEAR(p->velocity[0], 0, 1e-3f);
    EXPECT_NEAR(p->velocity[1], 100, 1e-3f);
    EXPECT_EQ(p->velocity[2], 0);
    EXPECT_FLOAT_EQ(p->angles[1], 90);
    EXPECT_FLOAT_EQ(p->ps->viewangles[1], 90);
    // Each teleport flips bit 0x40000 instead of setting it, so a single trip differs from the
    // saved value by just that bit. The player state must carry the same flags as the object.
    EXPECT_EQ(p->s.renderfx, fx ^ 0x40000);
    EXPECT_EQ(p->ps->rfFlags, p->s.renderfx);
    EXPECT_TRUE(p->flags & FL_RESTARTTRAJ);

    // d0 (speed 0 given): the traveller stops; the teleport bit toggles back.
    p->velocity[0] = 300;
    mfTouchAt(p, 672, -224, 8);
    EXPECT_FLOAT_EQ(p->origin[0], 0);
    EXPECT_FLOAT_EQ(p->origin[1], 256);
    EXPECT_EQ(p->velocity[0], 0);
    EXPECT_EQ(p->velocity[1], 0);
    EXPECT_EQ(p->s.renderfx, fx);
}

TEST_F(TriggerLevel, ATravellerLandingOnAnotherPlayerIsTeleportedOnce)
{
    // A team-mate stands on d0: the telefrag spares it and the two overlap.
    CLevelVar friendly("g_friendlyFire", "0");
    CSObject* mate = mfPlayerAt(1, 0, 256, 8);
    CSObject* p = mfPlayerAt(0, 672, -224, 8);
    // Both players get the same team in the object and in the player state, as the overlap at d0
    // is possible only while the telefrag treats them as team-mates.
    for (CSObject* o : { mate, p }) {
        o->ps->persistant[1] = o->mTeam = 1;
        o->ps->stats[0] = 100;   // alive: the move touches triggers
    }
    // The teleport bit of the player state toggles with every teleport.
    const int bit = p->ps->rfFlags & 0x40000;
    // Each think moves the player and then touches the triggers where it stands.
    auto think = [&] {
        // The clocks move on before the command is stamped, so successive commands lie one kFrame
        // apart.
        gServer.mTime += kFrame;
        gPrGlobals.time = gServer.mTime;
        SUCmd cmd = {};
        cmd.time = gServer.mTime;
        CServerPlayer::mfClientThink(p, &cmd);
    };
    think();
    // One trip leaves the bit different from its start, while a second would flip it back. The bit
    // is therefore checked after every think together with the position, which may drift by up to
    // 20 units as the overlapping players move.
    ASSERT_NE(p->ps->rfFlags & 0x40000, bit) << "through the teleporter";
    EXPECT_NEAR(p->origin[1], 256, 20);
    // Stuck in the team-mate, its move must not send it back into the teleporter.
    for (int i = 0; i < 5; i++) {
        think();
        EXPECT_NE(p->ps->rfFlags & 0x40000, bit) << "think " << i;
        EXPECT_NEAR(p->origin[1], 256, 20) << "think " << i;
    }
    EXPECT_GT(mate->health, 0);
}

TEST_F(TriggerLevel, TheDestinationOfAnotherObjectIsNeverFollowedOnceItIsGone)
{
    CSObject* dest = mfNamed("d100");
    ASSERT_NE(dest, nullptr);
    G_FreeObject(dest);
    // A new object takes the free slot as soon as it may.
    mfRun(3);
    CSObject* stranger = G_SpawnObject();
    // The odd position marks the stranger: a teleporter that still followed the old slot would
    // carry the player to x 999. With its destination gone the player has to stay at 800, -224.
    stranger->origin[0] = 999;
    CSObject* p = mfPlayerAt(0, 800, -224, 8);
    G_TouchTriggers(p);
    EXPECT_FLOAT_EQ(p->origin[0], 800);
    EXPECT_FLOAT_EQ(p->origin[1], -224);
}

TEST_F(TriggerLevel, APushVolumeClosesTheGapToItsPushSpeedAlongItsDirectionOnly)
{
    // "0 90 0", speed 400, gamma 0.5: each frame closes k of the gap along +y.
    CSObject* push = mfTriggerAt("trigger_push", 128, -192);
    ASSERT_NE(push, nullptr);
    auto* tp = static_cast<CS_Trigger_Push_Object*>(push);
    // For gamma 0.5 the factor is ln 2 = 0.6931, the decay rate at which about half of the gap is
    // left after one second.
    EXPECT_NEAR(tp->exp_factor, logf(2), 1e-6f);
    EXPECT_NEAR(tp->push_vector[1], 400, 1e-3f);
    CSObject* p = mfPlayerAt(0, 128, -192, 8);
    p->velocity[0] = 50;
    p->velocity[1] = 100;
    G_TouchTriggers(p);
    // 1 / (1 + x + x^3) stands in for e^-x, so k is the share of the gap closed in one frame. With
    // a frame of 0.05 s, x = 0.03466 and k = 0.0335; the gap of 400 - 100 = 300 shrinks by about
    // 10.06, giving a speed near 110.06.
    float x = logf(2) * kFrame, k = 1 - 1 / (1 + x + x * x * x);
    EXPECT_NEAR(p->velocity[1], 100 + k * 300, 1e-3f);
    // The x speed is at right angles to the push and must come through unchanged.
    EXPECT_FLOAT_EQ(p->velocity[0], 50);
    EXPECT_TRUE(p->flags & FL_RESTARTTRAJ);
}

// ---------------------------------------------------------------- push volumes made by hand

struct SGammaCase
{
    const char* gamma;
    float       used;       // gamma after spawn
    const char* warning;    // "" when none
};

class TriggerMade : public LevelTest
{
};

TEST_F(TriggerMade, PushGammaOutsideZeroToOneWarnsAndIsClamped)
{
    // A gamma of 0 counts as not given and quietly becomes 0.5. Values above 1 become 1 and
    // negative ones 0.5, both with a warning that quotes the value as it was written.
    const SGammaCase cases[] = {
        { "0", 0.5f, "" },
        { "0.25", 0.25f, "" },
        { "5", 1, "CS_Trigger_Push_Object: bad gamma - 5!" },
        { "-1", 0.5f, "CS_Trigger_Push_Object: bad gamma - -1!" },
        { "11", 1, "CS_Trigger_Push_Object: bad gamma - 11!" },
    };
    for (const SGammaCase& c : cases) {
        // Forgets what earlier cases printed, so that an old warning cannot satisfy or spoil the
        // checks of this one.
        mSys.mfClear();
        auto* push = static_cast<CS_Trigger_Push_Object*>(mfMake("trigger_push", { { "gamma", c.gamma } }));
        mfSpawnAll();
        EXPECT_FLOAT_EQ(push->gamma, c.used) << c.gamma;
        EXPECT_EQ(mSys.mfSaid(c.warning), true) << c.gamma;
        if (!c.warning[0]) {
            EXPECT_FALSE(mSys.mfSaid("bad gamma")) << c.gamma;
        }
        // Gamma 1 sets the velocity along the push to the push speed at once.
        CSObject* p = mfPlayerAt(0, 0, 0, 0);
        p->velocity[2] = -100;
        // The touch is called directly, so the player need not overlap the volume. The speed of
        // -100 runs against the default upward push, and with gamma 1 one touch must close the
        // whole gap from -100 to 1000 without yielding an infinity or NaN.
        push->mfTouch(p, nullptr, nullptr);
        EXPECT_TRUE(std::isfinite(p->velocity[2])) << c.gamma;
        if (c.used == 1) {
            EXPECT_FLOAT_EQ(p->velocity[2], 1000) << c.gamma;
        }
        G_FreeObject(p);
        G_FreeObject(push);
    }
}

TEST_F(TriggerMade, ADestinationFacingStraightUpOrDownStopsTheTraveller)
{
    // The exit speed goes along the level part of the facing, which has no length when looking
    // straight up or down. A pitch of 270 is the same direction as -90, and its yaw of 45 must not
    // leak into the result.
    for (const char* pitch : { "-90 0 0", "90 0 0", "270 45 0" }) {
        CSObject* dest = mfMake("misc_teleporter_dest", { { "targetname", "up" }, { "angles", pitch }, { "speed", "100" } });
        CSObject* tele = mfMake("misc_teleporter", { { "target", "up" } });
        mfSpawnAll();
        CSObject* p = mfPlayerAt(0, 0, 0, 0);
        p->velocity[0] = 300;
        tele->mfTouch(p, nullptr, nullptr);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(p->velocity[i], 0) << pitch << " axis " << i;
        // All three objects go before the next case, otherwise a second destination called "up"
        // would compete with the new one.
        G_FreeObject(p);
        G_FreeObject(tele);
        G_FreeObject(dest);
    }
}

TEST_F(TriggerMade, DestinationsWithoutTargetnameArePrintedAndFreedOthersDefaultToSpeed100)
{
    CSObject* lost = mfMake("misc_teleporter_dest", {});
    // The origin is written before the spawn because the message printed there quotes it.
    lost->origin[0] = 12, lost->origin[1] = -3, lost->origin[2] = 8;
    CSObject* plain = mfMake("misc_teleporter_dest", { { "targetname", "x" } });
    mfSpawnAll();
    EXPECT_TRUE(mSys.mfSaid(5, "CS_Teleporter_Dest_Object with no targetname at (12 -3 8)\n"));
    EXPECT_TRUE(lost->freed);
    // The 100 stands in for a missing speed key; a speed of 0 that is given, as for d0 on the
    // movers level, is kept.
    EXPECT_FLOAT_EQ(plain->speed, 100);
    EXPECT_TRUE(plain->svflags & SVF_NOCLIENT);
}

// ---------------------------------------------------------------- plain triggers

TEST_F(TriggerMade, TriggerMultipleFiresAtMostOncePerWaitAndReArms)
{
    gnUses = 0;
    Counter("t");
    CSObject* m = mfMake("trigger_multiple", { { "target", "t" }, { "wait", "2" }, { "message", "Welcome" } });
    mfSpawnAll();
    EXPECT_EQ(m->solid, 1);
    CSObject* p = mfPlayerAt(0, 0, 0, 0);
    for (int i = 0; i < 60; i++) {   // 3 s of touching
        m->mfTouch(p, nullptr, nullptr);
        mfStep();
    }
    // The touches run from 0 to 2.95 s in steps of 0.05 s. The first one fires at once, the next
    // firing comes when the wait of 2 s is over, and a third would need 4 s.
    EXPECT_EQ(gnUses, 2);
    EXPECT_EQ(gpLastActivator, p);
    // The message goes out as a centre print held for the wait.
    EXPECT_NE(mfSent(0).find("Welcome"), std::string::npos);
}

TEST_F(TriggerMade, TriggerOnceFiresOnceAndIsGone)
{
    gnUses = 0;
    Counter("t");
    CSObject* once = mfMake("trigger_once", { { "target", "t" } });
    mfSpawnAll();
    EXPECT_FLOAT_EQ(once->wait, -1);
    // Number and id are saved while the object exists. The pair is needed later because the number
    // alone could by then belong to a new object in the same slot.
    int num = once->s.Id, id = once->global_id;
    CSObject* p = mfPlayerAt(0, 0, 0, 0);
    once->mfTouch(p, nullptr, nullptr);
    // The second touch falls in the same frame, before the trigger has been removed, and must not
    // fire again.
    once->mfTouch(p, nullptr, nullptr);
    EXPECT_EQ(gnUses, 1);
    mfRun(0.2f);
    EXPECT_FALSE(G_ObjectAlive(num, id));
}

TEST_F(TriggerMade, TouchesFireByWhoTouchesAndTheTriggersFlags)
{
    // Flag 2 shuts out players and bots alike, flag 1 lets monsters in, and an object that is none
    // of these does not fire even with flag 1.
    struct { const char* spawnflags; const char* who; int fires; } cases[] = {
        { "0", "player", 1 }, { "2", "player", 0 }, { "0", "bot", 1 }, { "2", "bot", 0 },
        { "0", "monster", 0 }, { "1", "monster", 1 }, { "1", "thing", 0 },
    };
    for (const auto& c : cases) {
        gnUses = 0;
        Counter("t");
        CSObject* m = mfMake("trigger_multiple", { { "target", "t" }, { "spawnflags", c.spawnflags } });
        mfSpawnAll();
        CSObject* o = G_SpawnObject();
        // Bots and monsters keep the classname "thing" here, so it must be the object type 41 or
        // the SVF_MONSTERCLIP flag that gives them away, not the name.
        o->classname = !strcmp(c.who, "player") ? "player" : "thing";
        if (!strcmp(c.who, "bot"))
            o->ObjectType = 41;
        if (!strcmp(c.who, "monster"))
            o->svflags |= SVF_MONSTERCLIP;
        m->mfTouch(o, nullptr, nullptr);
        EXPECT_EQ(gnUses, c.fires) << c.who << " flags " << c.spawnflags;
        G_FreeObject(o);
        G_FreeObject(m);
        // The counter is freed as well, found by its name; if it stayed, the next case would count
        // every firing twice.
        G_FreeObject(mfNamed("t"));
    }
}

TEST_F(TriggerMade, ATriggeredMultipleIsOffUntilItsFirstUse)
{
    gnUses = 0;
    Counter("t");
    CSObject* m = mfMake("trigger_multiple", { { "target", "t" }, { "spawnflags", "4" }, { "targetname", "m" } });
    mfSpawnAll();
    // Flag 4 makes the trigger spawn non-solid, so it cannot be touched. The first use only makes
    // it solid and the second one fires its target.
    EXPECT_EQ(m->solid, 0);
    m->mfUse(nullptr, nullptr);
    EXPECT_EQ(m->solid, 1);
    EXPECT_EQ(gnUses, 0);
    m->mfUse(nullptr, nullptr);
    EXPECT_EQ(gnUses, 1);
}

TEST_F(TriggerMade, RelaysAndDelaysPassUsesOnTheirOwnTime)
{
    gnUses = 0;
    Counter("end");
    CSObject* relay = mfMake("trigger_relay", { { "targetname", "r" }, { "target", "end" } });
    // The delay aims at the relay and not at the counter, so its uses are counted only if both
    // objects pass them on.
    CSObject* delay = mfMake("trigger_delay", { { "targetname", "d" }, { "target", "r" }, { "wait", "1" } });
    mfSpawnAll();
    CSObject* who = G_SpawnObject();
    relay->mfUse(nullptr, who);
    EXPECT_EQ(gnUses, 1);
    EXPECT_EQ(gpLastActivator, who);
    delay->mfUse(nullptr, who);
    // Two uses within the wait of 1 s give a single firing: none after 0.9 s, one after 1.1 s.
    delay->mfUse(nullptr, who);   // ignored while it waits
    mfRun(0.9f);
    EXPECT_EQ(gnUses, 1);
    mfRun(0.2f);
    EXPECT_EQ(gnUses, 2);
    // The relay hands the activator on within the same call, but the delayed firing comes later
    // and has none to name.
    EXPECT_EQ(gpLastActivator, nullptr);
    delay->mfUse(nullptr, who);   // accepted again
    mfRun(1.1f);
    EXPECT_EQ(gnUses, 3);
}

TEST_F(TriggerMade, MarkersWithoutTheirKeysArePrintedAndMended)
{
    CSObject* corner = mfMake("path_corner", { { "origin", "1 2 3" } });
    // Taken before mfSpawnAll, since the corner is freed during its own spawn and should not be
    // read afterwards.
    int num = corner->s.Id, id = corner->global_id;
    CSObject* delay = mfMake("trigger_delay", { { "origin", "4 5 6" } });
    mfSpawnAll();
    EXPECT_TRUE(mSys.mfSaid(5, "path_corner with no targetname at (1 2 3)\n"));
    EXPECT_FALSE(G_ObjectAlive(num, id));
    EXPECT_TRUE(mSys.mfSaid(5, "trigger_delay without wait time at (4 5 6)\n"));
    EXPECT_FLOAT_EQ(delay->wait, 5);
}

TEST_F(TriggerMade, HurtTriggersHurtEveryTenthOrEverySecondWhenSlow)
{
    // Twenty touches at 0.05 s cover 0 to 0.95 s. At one hit per 0.1 s that makes 10 hits of 5, or
    // 50 in all; with flag 16 the second hit would be due at 1 s, so a single 7 remains.
    struct { const char* spawnflags; const char* dmg; int hits; float each; } cases[] = {
        { "0", "0", 10, 5 },      // dmg 0 hurts for 5
        { "16", "7", 1, 7 },      // slow: once a second
    };
    for (const auto& c : cases) {
        CSObject* hurt = mfMake("trigger_hurt", { { "spawnflags", c.spawnflags }, { "dmg", c.dmg } });
        mfSpawnAll();
        CSObject* p = mfPlayerAt(0, 0, 0, 0);
        p->health = 1000;
        p->ps->stats[0] = 1000;
        // Touched every frame for a second; the first touch hurts at once.
        for (int i = 0; i < 20; i++) {
            hurt->mfTouch(p, nullptr, nullptr);
            mfStep();
        }
        // The margin is a hundredth of one hit, so a hit too many or too few fails the test. The
        // 1000 health keeps the player alive throughout.
        EXPECT_NEAR(1000 - p->health, c.hits * c.each, c.each * 0.01f) << c.spawnflags;
        G_FreeObject(p);
        G_FreeObject(hurt);
    }
}

TEST_F(TriggerMade, HurtTogglesWithItsUseOnceOrAlways)
{
    // Flag 1 makes the trigger start off and flag 2 gives it a use that switches it, so 3 starts
    // off and goes on, off, on over three uses.
    CSObject* once = mfMake("trigger_hurt", { { "spawnflags", "1" } });
    CSObject* toggle = mfMake("trigger_hurt", { { "spawnflags", "3" } });
    mfSpawnAll();
    EXPECT_EQ(once->solid, 0);
    EXPECT_EQ(once->use, nullptr);   // no toggled flag: no use at all
    for (int i = 0; i < 3; i++) {
        toggle->mfUse(nullptr, nullptr);
        EXPECT_EQ(toggle->solid, i % 2 == 0 ? 1 : 0);
    }
}

// Uses that come back to where they started stop at the use bound with a warning.
TEST_F(TriggerMade, CyclesOfUsesEndAtTheUseBound)
{
    // The relays r1 and r2 call each other, and m1 calls itself through m1r. The second loop shows
    // that a trigger with a wait of its own is stopped by the same bound; without it the nested
    // uses would not return.
    struct { const char* first; } cases[] = { { "r1" }, { "m1" } };
    for (const auto& c : cases) {
        // Both cases expect the same warning, so the one from the first must be gone before the
        // second starts.
        mSys.mfClear();
        CSObject* r1 = mfMake("trigger_relay", { { "targetname", "r1" }, { "target", "r2" } });
        CSObject* r2 = mfMake("trigger_relay", { { "targetname", "r2" }, { "target", "r1" } });
        CSObject* m1 = mfMake("trigger_multiple", { { "targetname", "m1" }, { "target", "m1r" }, { "wait", "0.5" } });
        CSObject* m1r = mfMake("trigger_relay", { { "targetname", "m1r" }, { "target", "m1" } });
        mfSpawnAll();
        CSObject* first = !strcmp(c.first, "r1") ? r1 : m1;
        first->mfUse(nullptr, nullptr);
        EXPECT_TRUE(mSys.mfSaid("use each other, stopped")) << c.first;
        for (CSObject* o : { r1, r2, m1, m1r })
            G_FreeObject(o);
    }
}

// ---------------------------------------------------------------- control points

class ControlPoints : public LevelTest
{
protected:
    // Makes all points before any of them spawns. Each spawn puts its point at the head of the
    // list, so v[i] gets number n - 1 - i: of three points, v[2] is number 0 and v[0] is number 2.
    // Outside domination the returned pointers name objects that are already freed.
    std::vector<CSObject*> mfPoints(int n)
    {
        std::vector<CSObject*> v;
        for (int i = 0; i < n; i++)
            v.push_back(mfMake("team_cpoint", {}));
        mfSpawnAll();
        return v;
    }
    CSObject* mfTeamPlayer(int c, int team)
    {
        CSObject* p = mfPlayerAt(c, 0, 0, 0);
        p->mTeam = team;
        return p;
    }
};

TEST_F(ControlPoints, AreRemovedOutsideDomination)
{
    gnGameType = 2;
    std::vector<CSObject*> v = mfPoints(1);
    EXPECT_TRUE(v[0]->freed);
    EXPECT_EQ(gDomination.mpPoints, nullptr);
    EXPECT_STREQ(GetVariableString("sv_DomPoints"), "0");
}

TEST_F(ControlPoints, CapturingTheFirstSpawnedOfThreeSetsItsBitsInTheDominationState)
{
    gnGameType = 5;
    std::vector<CSObject*> v = mfPoints(3);
    EXPECT_EQ(gDomination.mpPoints, v[2]);
    EXPECT_EQ(GetVariableValue("sv_DomPoints"), 3);
    EXPECT_EQ(ControlPointNumber(v[0]), 2);
    EXPECT_TRUE(v[0]->s.renderfx & 0x1000000);
    CSObject* red = mfTeamPlayer(0, 2);
    // The baseline is taken just before the capture, so the difference counts the capture sound
    // alone.
    int sounds = GlobalSounds();
    v[0]->mfTouch(red, nullptr, nullptr);
    // Every point owns two bits holding its team, placed at twice its number. Number 2 taken by
    // team 2 gives 2 << 4 = 32.
    EXPECT_STREQ(GetVariableString("sv_DomStat"), "32");
    EXPECT_EQ(v[0]->mTeam, 2);
    EXPECT_EQ(v[0]->s.icolor, 0x1010ff);
    EXPECT_TRUE(v[0]->s.renderfx & 0x800000);
    EXPECT_EQ(GlobalSounds(), sounds + 1);
    // The same team again: no new capture sound.
    v[0]->mfTouch(red, nullptr, nullptr);
    EXPECT_EQ(GlobalSounds(), sounds + 1);
    // Blue takes the head point: bits 0-1.
    CSObject* blue = mfTeamPlayer(1, 1);
    v[2]->mfTouch(blue, nullptr, nullptr);
    // The new team value 1 lands in the lowest bits beside the earlier capture: 32 + 1 = 33.
    EXPECT_STREQ(GetVariableString("sv_DomStat"), "33");
    EXPECT_EQ(v[2]->s.icolor, 0xff1010);
    // The world event for the bots names the capturer and its team.
    bool seen = false;
    // The slot of the event is not known, so the whole heap is searched. Free slots may hold old
    // data and are passed over, and the owner keeps an event of the red capture from matching.
    for (int i = 0; i < gServerEventHeap.max_events; i++) {
        const CWorld_Event& e = gServerEventHeap.mpEvents[i];
        if (!e.event_free && e.event_type == 37 && e.actor_owner == blue && e.i_command == 1)
            seen = true;
    }
    EXPECT_TRUE(seen);
}

TEST_F(ControlPoints, OnlyTheTwoTeamsTakeAPoint)
{
    gnGameType = 5;
    std::vector<CSObject*> v = mfPoints(2);
    // No team and team numbers beyond 2 have to leave both the owner and the published bits
    // untouched.
    for (int team : { 0, 3, 9 }) {
        CSObject* p = mfTeamPlayer(0, team);
        v[1]->mfTouch(p, nullptr, nullptr);
        v[0]->mfTouch(p, nullptr, nullptr);
        G_FreeObject(p);
    }
    EXPECT_STREQ(GetVariableString("sv_DomStat"), "0");
    EXPECT_EQ(v[0]->mTeam, 0);
    EXPECT_EQ(v[1]->mTeam, 0);
}

TEST_F(ControlPoints, SeventeenPointsKeepExactStateBitsForTheFirstFifteen)
{
    gnGameType = 5;
    std::vector<CSObject*> v = mfPoints(17);
    // v[16] is the head (number 0), v[2] number 14, v[0] and v[1] beyond the bits.
    CSObject* blue = mfTeamPlayer(0, 1);
    CSObject* red = mfTeamPlayer(1, 2);
    v[16]->mfTouch(blue, nullptr, nullptr);
    v[2]->mfTouch(blue, nullptr, nullptr);
    v[3]->mfTouch(red, nullptr, nullptr);
    v[0]->mfTouch(red, nullptr, nullptr);
    v[1]->mfTouch(blue, nullptr, nullptr);
    // 1 + (1 << 28) + (2 << 26): more than a float holds exactly.
    EXPECT_STREQ(GetVariableString("sv_DomStat"), "402653185");
    EXPECT_EQ(v[0]->mTeam, 2);   // still owned, and scored by the team think
    EXPECT_EQ(v[1]->mTeam, 1);
    EXPECT_EQ(GetVariableValue("sv_DomPoints"), 17);
}

TEST_F(ControlPoints, TheNewestPointRunsTheScoringThinkAndTheResetEmptiesTheList)
{
    gnGameType = 5;
    std::vector<CSObject*> v = mfPoints(2);
    // Just one point may run the scoring think, or the teams would be scored once per point. The
    // older head therefore stops when a new one takes over, and the new one links to it through
    // target_obj.
    EXPECT_EQ(v[0]->nextthink, 0);   // the head before the newest one stops thinking
    EXPECT_EQ(v[1]->target_obj, v[0]);
    teamscore_reset();
    EXPECT_EQ(gDomination.mpPoints, nullptr);
    // With the list empty the point can no longer be found in it, which is reported as -1.
    EXPECT_EQ(ControlPointNumber(v[1]), -1);
}

} // namespace
