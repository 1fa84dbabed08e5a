// Projectiles: launch, lifetimes, touches and blasts.
#include <cstring>
#include "GameplayFixture.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/Projectiles.h"
#include "Engine/Server/Game/GameObjects/Weapons.h"
#include "Engine/Server/PrGlobals.h"

namespace {

// Launches projectiles from a test player and checks their network state, how long they last, what
// a touch does and how a blast hurts. Launch gives each case the same straight shot along x; the
// tests then either step the server through Lifetime or call mfTouch and mfExplode directly, so
// that no flight has to be simulated.
class Projectiles : public GameplayTest
{
protected:
    CSObject* Launch(CSObject* p, int type, float speed = 400)
    {
        const float start[3] = {0, 0, 200}, dir[3] = {1, 0, 0};
        return FireProjectile(p, start, dir, type, 0, 0, speed);
    }
    // Steps until the object is gone; the time it took, or -1.
    float Lifetime(CSObject* o, float limit)
    {
        // Copied before the first step, since the object may be gone afterwards; the id tells it
        // from a later object in the same slot.
        int num = o->s.Id, id = o->global_id;
        float start = gPrGlobals.time;
        // The two extra steps go past the limit: for 5 s about 102 steps, or 5.1 s.
        for (int i = 0; i < limit / 0.05f + 2; i++) {
            Step(0.05f);
            if (!G_ObjectAlive(num, id) || gServer.mpObjects[num]->freed)
                return gPrGlobals.time - start;
        }
        return -1;
    }
};

TEST_F(Projectiles, LaunchSetsTheNetStateEachKindNeeds)
{
    CSObject* p = Player(0);
    struct SCase { int type; const char* classname; int weapon; int trType; };
    for (SCase c : {SCase{11, "missile", 5, 3}, SCase{12, "grenade", 3, 6}, SCase{15, "Blaster_Sell", 6, 3},
                    SCase{16, "SSonic_Sell", 8, 3}}) {
        SCOPED_TRACE(c.classname);
        CSObject* o = Launch(p, c.type);
        ASSERT_NE(o, nullptr);
        EXPECT_STREQ(o->classname, c.classname);
        EXPECT_EQ(o->s.weapon, c.weapon);
        EXPECT_EQ(o->s.tPos.trType, c.trType);
        EXPECT_EQ(o->s.eCLOBType, 7);
        EXPECT_EQ(o->owner, p);
        EXPECT_GT(o->velocity[0], 100);
    }
}

TEST_F(Projectiles, Lifetimes)
{
    CSObject* p = Player(0);
    CSObject* g = Launch(p, 12);
    EXPECT_NEAR(Lifetime(g, 5), 2.2f, 0.11f);
    EXPECT_EQ(TempEvents('"'), 1);
    // Held in the air, the straight fliers run out after 60 s.
    CSObject* b = Launch(p, 15);
    // Without velocity it cannot reach a wall, so only its own clock ends it.
    memset(b->velocity, 0, sizeof b->velocity);
    EXPECT_NEAR(Lifetime(b, 61), 60, 0.11f);
    CSObject* m = Launch(p, 11);
    memset(m->velocity, 0, sizeof m->velocity);
    EXPECT_NEAR(Lifetime(m, 61), 60, 0.11f);
    EXPECT_EQ(TempEvents('#'), 1);
}

TEST_F(Projectiles, AGrenadeExplodesOnAPlayerAndBouncesOffTheRest)
{
    CSObject* p = Player(0);
    CSObject* bob = Player(1);
    auto* g = static_cast<CS_Grenade_Object*>(Launch(p, 12));
    SPlane floor = {};
    floor.normal[2] = 1;
    CSObject* crate = G_SpawnObject();
    g->mfTouch(crate, &floor, nullptr);
    EXPECT_FALSE(g->freed) << "bounces";
    EXPECT_NE(g->mnHitDir, -1);
    // Same grenade and plane as before, so the explosion comes from the touched player alone.
    g->mfTouch(bob, &floor, nullptr);
    EXPECT_TRUE(g->freed);
}

TEST_F(Projectiles, BoltsPassEachOtherAndAnOwnerThatLeftIsForgotten)
{
    CSObject* p = Player(0);
    auto* a = static_cast<CS_Base_Sell_Object*>(Launch(p, 15));
    CSObject* b = Launch(p, 15);
    a->mfTouch(b, nullptr, nullptr);
    EXPECT_FALSE(a->freed);
    // The shooter's object is freed in flight: the blast has no attacker.
    G_FreeObject(p);
    EXPECT_EQ(a->mfLiveOwner(), nullptr);
    a->mfExplode();
    EXPECT_TRUE(a->freed);
}

TEST_F(Projectiles, ARocketBlastDamagesAround)
{
    CSObject* p = Player(0);
    CSObject* bob = Player(1);
    float at[3] = {300, 0, 200};
    bob->mfSetOrigin(at);
    bob->mfLink();
    auto* m = static_cast<CS_Base_Sell_Object*>(Launch(p, 11));
    // 40 units short of Bob on x, near enough for the blast without a direct hit.
    float near[3] = {260, 0, 200};
    m->mfSetOrigin(near);
    m->mfExplode();
    EXPECT_LT(bob->health, 100);
}

TEST_F(Projectiles, NoFreeSlotLaunchesNothing)
{
    CSObject* p = Player(0);
    int keep = gServer.mnFreeCount;
    // Stands in for a full object table without filling it. The count is put back below so that
    // teardown finds the real pool, and the check between is an EXPECT so that a failure cannot
    // skip that.
    gServer.mnFreeCount = gServer.mnFreeTop;
    EXPECT_EQ(Launch(p, 11), nullptr);
    gServer.mnFreeCount = keep;
}

} // namespace
