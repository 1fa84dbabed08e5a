// Weapons: the weapon frames on the generated view models (switching, cadence,
// out-of-ammunition, the supersonic's shot size, prediction), pickup
// switching, hit-scan damage and the shot into water.
#include <cmath>
#include <cstring>
#include "GameplayFixture.h"
#include "Engine/Client/Client.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/Weapons.h"
#include "Engine/App/GameCommandLink.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/World/World.h"
#include "TestLevel.h"

namespace {

// Drives the weapon code with hand-made players and targets. Armed puts a weapon and its
// ammunition straight into the player state, RunWeapon lets time pass for it, and the tests read
// the results back from that state, from the temporary events and from a target's health. The
// FireLead tests skip the weapon frames and trace from a given muzzle. Loops that need a clean
// server call TearDown and SetUp themselves, after which earlier object pointers must not be used.
class Weapons : public GameplayTest
{
protected:
    // The bit is added to stats[7], so weapons the player already owns stay; stats[2] is the
    // weapon in hand. A row without a table entry gets no ammunition.
    CSObject* Armed(int row, int ammo)
    {
        CSObject* p = Player(0);
        PlayerState* ps = p->ps;
        ps->stats[7] |= (short)(1 << row);
        ps->stats[2] = (short)row;
        if (SGameItem* it = ItemByIndex(row))
            ps->ammo[it->tag] = (short)ammo;
        return p;
    }
    // A solid box 32 units wide around the given point, with 100 health. It is linked last, once
    // origin and bounds are final.
    CSObject* Target(float x, float y, float z)
    {
        CSObject* t = G_SpawnObject();
        t->classname = "target";
        t->takedamage = 1;
        t->health = 100;
        t->solid = 2;
        float at[3] = {x, y, z};
        t->mfSetOrigin(at);
        const float mn[3] = {-16, -16, -16}, mx[3] = {16, 16, 16};
        t->mfSetMinMax(mn, mx);
        t->mfLink();
        return t;
    }
};

TEST_F(Weapons, TheMachineGunFiresAtKey21ThenFivePerLoop)
{
    CSObject* p = Armed(ITEM_MACHINEGUN, 100);
    p->ps->buttons = 1;
    // The first frame raises the gun and, the trigger held, starts the fire
    // action at once; its key 21 shoots one key later, its end (key 23)
    // starts the loop 31..45 at 1.5 times the frame time, with shots at its
    // keys 31, 34, 37, 40 and 43.
    RunWeapon(p, 0.025f);
    // Read only after the first frame, when the fire action is running. Counting the rest in T
    // keeps the test right for whatever speed the model has.
    const float T = ViewWeaponAnim(p->ps)->channels[0].frameTime;
    ASSERT_GT(T, 0.01f);
    RunWeapon(p, 2 * T);
    EXPECT_EQ(p->ps->ammo[3], 99) << "key 21";
    // Two loops (about 20.5 frame times each) after the loop's start at 3T,
    // between the second loop's last shot and the next loop's first.
    RunWeapon(p, 40.75f * T);
    // The second loop starts at about 23.5T and its last shot, 12 keys in at 1.5T each, falls at
    // 41.5T. This check is at about 42.75T, before the third loop starts at 44T, and the next one
    // at 45T, just after.
    EXPECT_EQ(p->ps->ammo[3], 100 - 11) << "one, then five per loop";
    EXPECT_EQ(p->ps->weapon_state, WS_FIRING);
    EXPECT_EQ(p->ps->fireKind, 2);
    RunWeapon(p, 2.25f * T);
    EXPECT_EQ(p->ps->ammo[3], 100 - 12);
    // Releasing the trigger plays the stop action, then the gun is ready.
    p->ps->buttons = 0;
    RunWeapon(p, 0.05f);
    EXPECT_EQ(p->ps->weapon_state, WS_BUSY);
    RunWeapon(p, 0.5f);
    EXPECT_EQ(p->ps->weapon_state, WS_READY);
    EXPECT_EQ(p->ps->ammo[3], 100 - 12);
}

TEST_F(Weapons, ThePistolNeverRunsOutAndUsesNone)
{
    CSObject* p = Armed(ITEM_PISTOL, 0);
    p->ps->buttons = 1;
    RunWeapon(p, 1.0f);
    EXPECT_EQ(p->ps->fireKind, 1);
    EXPECT_EQ(p->ps->ammo[3], 0);
    EXPECT_EQ(p->ps->weapon_switchto, -1) << "no switch for want of ammunition";
    EXPECT_GT(p->ps->kickPitch, -3);
    EXPECT_FLOAT_EQ(p->ps->kickPitch, -2);
}

TEST_F(Weapons, ASwitchLowersThenRaisesTheNewWeapon)
{
    CSObject* p = Armed(ITEM_MACHINEGUN, 50);
    p->ps->stats[7] |= 1 << ITEM_SHOTGUN;
    RunWeapon(p, 0.5f);   // raised and idle
    EXPECT_EQ(p->s.weapon, ITEM_MACHINEGUN);
    // The result is 1 while a switch is pending, even when asked twice, and 0 if the weapon is
    // already in hand. stats[1] holds the target and returns to -1 once stats[2] has changed.
    ASSERT_EQ(ChangeWeapon(p, ITEM_SHOTGUN), 1);
    EXPECT_EQ(ChangeWeapon(p, ITEM_SHOTGUN), 1) << "the same target again";
    EXPECT_EQ(p->ps->stats[1], ITEM_SHOTGUN);
    EXPECT_EQ(p->s.weapon_switch, ITEM_SHOTGUN);
    RunWeapon(p, 0.05f);
    EXPECT_EQ(p->ps->weapon_state, WS_BUSY);
    EXPECT_EQ(p->ps->stats[2], ITEM_MACHINEGUN) << "still lowering";
    RunWeapon(p, 0.7f);
    EXPECT_EQ(p->ps->stats[2], ITEM_SHOTGUN);
    EXPECT_EQ(p->ps->stats[1], -1);
    EXPECT_EQ(p->s.weapon, ITEM_SHOTGUN);
    EXPECT_EQ(p->ps->weapon_state, WS_READY);
    EXPECT_EQ(ChangeWeapon(p, ITEM_SHOTGUN), 0) << "already in hand";
}

TEST_F(Weapons, OutOfAmmunitionWalksTheOwnedWeaponsDownwards)
{
    struct SCase { const char* what; int owned; int current; short bullets, shells, rockets; int to; };
    // 0x27 is binary 100111, so rows 0, 1, 2 and 5 are owned. In the last case only rockets are
    // left, so the search from the machine gun wraps past the bottom to the launcher; the pistol
    // is taken only when all else is empty.
    const SCase cases[] = {
        {"the highest with ammunition", 0x27, ITEM_RLAUNCHER, 10, 5, 0, ITEM_SHOTGUN},
        {"skips the empty ones", 0x27, ITEM_RLAUNCHER, 10, 0, 0, ITEM_MACHINEGUN},
        {"the pistol last", 0x27, ITEM_RLAUNCHER, 0, 0, 0, ITEM_PISTOL},
        {"from the bottom up again", 0x27, ITEM_MACHINEGUN, 0, 0, 3, ITEM_RLAUNCHER},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CSObject* p = Armed(c.current, 0);
        // Replaces the set Armed made, so exactly the table's weapons count as owned.
        p->ps->stats[7] = (short)c.owned;
        p->ps->ammo[3] = c.bullets;
        p->ps->ammo[0] = c.shells;
        p->ps->ammo[1] = c.rockets;
        p->ps->buttons = 1;
        RunWeapon(p, 0.05f);
        EXPECT_EQ(p->ps->weapon_switchto, c.to);
        TearDown();
        SetUp();
    }
}

TEST_F(Weapons, NineteenSonicCellsAreNoShot)
{
    CSObject* p = Armed(ITEM_SUPERSONIC, 19);
    // A shot costs 20 cells, so 19 count as none although ammo[2] keeps them. With 20 the result
    // is the cell count, not the number of shots.
    EXPECT_EQ(AmmoForWeapon(p, ITEM_SUPERSONIC), 0);
    p->ps->buttons = 1;
    RunWeapon(p, 0.05f);
    EXPECT_EQ(p->ps->weapon_switchto, ITEM_PISTOL);
    EXPECT_EQ(p->ps->ammo[2], 19);
    TearDown();
    SetUp();

    CSObject* q = Armed(ITEM_SUPERSONIC, 20);
    EXPECT_EQ(AmmoForWeapon(q, ITEM_SUPERSONIC), 20);
    q->ps->buttons = 1;
    RunWeapon(q, 0.05f);
    EXPECT_EQ(q->ps->weapon_state, WS_BUSY);
    EXPECT_EQ(TempEvents('S'), 1);
    RunWeapon(q, 2.0f);
    EXPECT_EQ(q->ps->ammo[2], 0) << "one shot takes the whole shot size";
    EXPECT_EQ(Count("SSonic_Sell"), 1);
}

TEST_F(Weapons, PredictionChangesOnlyTheFireKind)
{
    CSObject* p = Armed(ITEM_SHOTGUN, 5);
    p->ps->buttons = 1;
    // While set, RunWeapon acts as client prediction. It is cleared before the checks, so that it
    // cannot leak into later tests.
    gbClientFrame = 1;
    RunWeapon(p, 1.0f);
    gbClientFrame = 0;
    EXPECT_EQ(p->ps->fireKind, 3);
    EXPECT_EQ(p->ps->ammo[0], 5);
    EXPECT_EQ(TempEvents(','), 0);
    EXPECT_EQ(p->ps->externalEvent & 0xff, 0);
}

TEST_F(Weapons, PickupSwitchesOnlyWithAutoswitch)
{
    CSObject* p = Player(0);
    p->ps->autoswitch = 0;
    CSObject* gun = gServer.mfSpawnObjectByName("weapon_machinegun");
    gun->mfSpawn();
    gun->mfTouch(p, nullptr, nullptr);
    EXPECT_TRUE(p->ps->stats[7] & (1 << ITEM_MACHINEGUN));
    EXPECT_EQ(p->ps->weapon_switchto, -1);
    p->ps->autoswitch = 1;
    CSObject* sg = gServer.mfSpawnObjectByName("weapon_shotgun");
    sg->mfSpawn();
    sg->mfTouch(p, nullptr, nullptr);
    EXPECT_EQ(p->ps->weapon_switchto, ITEM_SHOTGUN);
}

TEST_F(Weapons, PistolDamageFallsOffWithTheSquareOfTheDistance)
{
    struct SCase { float x; float armour; };
    for (SCase c : {SCase{466, 0}, SCase{916, 0}, SCase{916, 50}, SCase{1700, 0}}) {
        SCOPED_TRACE(c.x);
        CSObject* p = Player(0);
        p->ps->stats[4] = (short)c.armour;
        CSObject* t = Target(c.x, 0, 1);
        t->ps = nullptr;
        const float muzzle[3] = {0, 0, 1}, fwd[3] = {1, 0, 0};
        FireLead(p, muzzle, fwd, 8, 0, 5, 0, 0);
        // The 16 is the front half of the target's box. At 466 that gives 450 / 1800 = 0.25 and 8
        // x (1 - 0.0625) = 7.5; at 916 it is 0.5 and 6; at 1700 the damage is about 1. The armour
        // is the shooter's own, so it must change nothing.
        float f = (c.x - 16) / 1800.0f;
        float d = 8 * (1 - f * f);
        EXPECT_NEAR(100 - t->health, d, 0.01f);
        TearDown();
        SetUp();
    }
}

TEST_F(Weapons, ArmourTakesItsShareOfAHit)
{
    CSObject* p = Player(0);
    CSObject* ann = Player(1);
    float at[3] = {466, 0, 1};
    ann->mfSetOrigin(at);
    ann->mfLink();
    ann->ps->stats[4] = 50;
    const float muzzle[3] = {0, 0, 1}, fwd[3] = {1, 0, 0};
    FireLead(p, muzzle, fwd, 8, 0, 5, 0, 0);
    // 8 x (1 - 0.25^2) = 7.5; Arcade armour absorbs the whole of 0.7 x that.
    float d = 8 * (1 - 0.0625f);
    // 0.7 x 7.5 = 5.25 is cut to 5, so 2.5 of health is lost.
    EXPECT_NEAR(100 - ann->health, d - (int)(0.7f * d), 0.001f);
    EXPECT_EQ(TempEvents(','), 1) << "blood on a player";
}

TEST_F(Weapons, AShotIntoWaterGoesOnBeneathTheSurface)
{
    CTestLevel lvl;
    const float mn[3] = {-512, -512, -256}, mx[3] = {512, 512, 0};
    lvl.AddBox(mn, mx, 0x20);   // a pool whose surface is at z 0
    lvl.Build();
    gWorld.mfSetWorld(lvl.mpModel, 0);
    gServer.mWorld.mfClearWorld();
    // Without the repeat below the surface the trace would stop at the water.
    CSObject* p = Player(0);
    float at[3] = {0, 0, 100};
    p->mfSetOrigin(at);
    CSObject* t = Target(100, 0, -100);
    // Not of unit length; the line meets the surface at x 50 and the target's centre at (100, 0,
    // -100).
    const float muzzle[3] = {0, 0, 100}, dir[3] = {1, 0, -2};
    FireLead(p, muzzle, dir, 20, 0, 24, 0, 0);
    EXPECT_LT(t->health, 100);
    // Must come before lvl goes out of scope, as gWorld still uses its model.
    gWorld.mfSetWorld(mpLevel->mpModel, 0);
}

TEST_F(Weapons, AimingAtAPointNeedsAViewRectangle)
{
    CSObject* p = Armed(ITEM_RIFLE, 5);
    CSObject* t = Target(500, 0, 56);
    p->ps->buttons = 1 | 0x4;
    p->ps->aimPoint[0] = 9999;
    p->ps->aimPoint[1] = 9999;
    RunWeapon(p, 0.3f);   // dedicated: no view rectangle, the shot goes straight
    EXPECT_LT(t->health, 100);
}

} // namespace

TEST_F(Weapons, TheConsoleRowsReachOwnedWeaponsOnly)
{
    ConnectGameCommandLink();
    SGameCommandLink& g = gGameCommandLink;
    CSObject* p = Player(0);
    p->ps->stats[7] |= 1 << ITEM_SHOTGUN;
    EXPECT_EQ(g.mpfnWeaponCount(), 9);
    struct
    {
        int  row;
        bool owned;
    } rows[] = { { ITEM_PISTOL, true }, { ITEM_SHOTGUN, true }, { ITEM_RLAUNCHER, false }, { 9, false }, { -1, false } };
    // Row 9 is one past the last of the nine weapons and -1 is below the first: both must read as
    // not owned.
    for (auto& r : rows)
        EXPECT_EQ(g.mpfnOwnsWeapon(p, r.row) != 0, r.owned) << r.row;
    EXPECT_EQ(g.mpfnCurrentWeapon(p), ITEM_PISTOL);

    // "drop": only an owned weapon, and not the one in hand.
    g.mpfnDropItem(p, "weapon_rocketlauncher");
    EXPECT_EQ(Count("weapon_rocketlauncher"), 0) << "not owned";
    g.mpfnDropItem(p, "ammo_bullets");
    EXPECT_EQ(Count("ammo_bullets"), 0);
    g.mpfnDropItem(p, "weapon_pistol");
    EXPECT_TRUE(p->ps->stats[7] & (1 << ITEM_PISTOL));
    g.mpfnDropItem(p, "weapon_shotgun");
    EXPECT_EQ(Count("weapon_shotgun"), 1);
    EXPECT_FALSE(p->ps->stats[7] & (1 << ITEM_SHOTGUN));

    EXPECT_EQ(g.mpfnChangeWeapon(p, ITEM_MACHINEGUN), 1);
    EXPECT_EQ(p->ps->weapon_switchto, ITEM_MACHINEGUN);
}
