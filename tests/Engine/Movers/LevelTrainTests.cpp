// Trains on their path corners, the crane between its box stacks, walls and
// breakables, on the generated movers level.
#include <cmath>
#include <cstring>
#include "LevelFixture.h"
#include "Engine/Server/Game/GameObjects/Breakables.h"
#include "Engine/Server/Game/GameObjects/Crane.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/Trains.h"
#include "Engine/Server/PrGlobals.h"
#include "Shared/Basic/Random.h"

namespace {

class LevelMovers : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        ASSERT_TRUE(mfLoadLevel("movers")) << "build the movers level first";
    }
    // Where the minimum corner of the object's box is.
    static void Corner(CSObject* o, float* out)
    {
        for (int i = 0; i < 3; i++)
            out[i] = o->origin[i] + o->mins[i];
    }
    static void ExpectCornerAt(CSObject* o, float x, float y, float z, const char* what)
    {
        float c[3];
        Corner(o, c);
        EXPECT_NEAR(c[0], x, 0.05f) << what;
        EXPECT_NEAR(c[1], y, 0.05f) << what;
        EXPECT_NEAR(c[2], z, 0.05f) << what;
    }
};

// ---------------------------------------------------------------- trains

TEST_F(LevelMovers, ATrainRunsItsCornersJumpsTheTeleportCornerAndStopsAtWaitMinusOne)
{
    auto* train = static_cast<CS_MGM_Train_Object*>(mfFind("func_train"));
    ASSERT_NE(train, nullptr);
    EXPECT_EQ(train->ObjectType, 79);
    mfRun(0.15f);   // found its first corner
    ExpectCornerAt(train, -960, 960, 32, "at t1");
    EXPECT_TRUE(train->spawnflags & 1);   // no targetname: running
    mfRun(0.1f);   // the first leg: 320 units at 100
    EXPECT_FLOAT_EQ(train->velocity[0], 100);
    EXPECT_EQ(train->s.tPos.trType, 4);
    EXPECT_NEAR(train->s.tPos.trDuration, 3.2f, 1e-3f);
    mfRun(3.3f);
    // t2 has no wait; t3 is a teleport corner: the train jumps there and heads for t4.
    mfRun(0.2f);
    EXPECT_LT(train->velocity[0], 0);
    float c[3];
    Corner(train, c);
    EXPECT_NEAR(c[1], 640, 0.05f);
    EXPECT_GT(c[0], -960);
    mfRun(3.5f);
    // t4 waits -1 and the train has spawnflag 2: it stops there.
    ExpectCornerAt(train, -960, 640, 32, "at t4");
    EXPECT_FALSE(train->spawnflags & 1);
    EXPECT_EQ(train->velocity[0], 0);
    EXPECT_EQ(train->nextthink, 0);
    EXPECT_EQ(train->s.tPos.trType, 0);
    mfRun(2);
    ExpectCornerAt(train, -960, 640, 32, "still at t4");
    // A use sends it on to t1.
    train->mfUse(nullptr, nullptr);
    EXPECT_TRUE(train->spawnflags & 1);
    mfRun(3.4f);
    // Through t1 (no wait) and on towards t2.
    float back[3];
    Corner(train, back);
    EXPECT_NEAR(back[1], 960, 0.05f);
    EXPECT_GE(back[0], -960.05f);
    EXPECT_LT(back[0], -900);
    EXPECT_GT(train->velocity[0], 0);
}

TEST_F(LevelMovers, ARunningTrainWithSpawnflag2StopsOnUse)
{
    auto* train = static_cast<CS_MGM_Train_Object*>(mfFind("func_train"));
    mfRun(1);
    ASSERT_GT(train->velocity[0], 0);
    train->mfUse(nullptr, nullptr);
    EXPECT_FALSE(train->spawnflags & 1);
    float c[3];
    Corner(train, c);
    mfRun(1);
    float d[3];
    Corner(train, d);
    EXPECT_FLOAT_EQ(c[0], d[0]);
    // Used again, it goes on to the corner it was heading for.
    train->mfUse(nullptr, nullptr);
    mfRun(3);
    // Past t2, jumped to t3 and on towards t4.
    Corner(train, d);
    EXPECT_NEAR(d[1], 640, 0.05f);
    EXPECT_LT(d[0], -640);
    EXPECT_LT(train->velocity[0], 0);
}

TEST_F(LevelMovers, ABlockedTrainHurtsPlayersEveryHalfSecond)
{
    auto* train = static_cast<CS_MGM_Train_Object*>(mfFind("func_train"));
    mfRun(0.3f);
    CSObject* p = mfPlayerAt(0, -800, 960, 0);
    p->health = 1000;
    p->ps->stats[0] = 1000;
    for (int i = 0; i < 10; i++)
        train->mfBlocked(p);   // ten blocks within one instant: one hit
    EXPECT_FLOAT_EQ(1000 - p->health, 100);
    gPrGlobals.time += 0.5f;
    train->mfBlocked(p);
    EXPECT_FLOAT_EQ(1000 - p->health, 200);
    CSObject* thing = G_SpawnObject();
    train->mfBlocked(thing);   // not a player, bot or monster: nothing
    EXPECT_FLOAT_EQ(1000 - p->health, 200);
}

// ---------------------------------------------------------------- crane

TEST_F(LevelMovers, TheCraneTakesTheTopBoxOfTheFullStackAndLeavesItOnAStackWithRoom)
{
    auto* crane = static_cast<CS_MGM_Cran_Object*>(mfFind("func_cran"));
    ASSERT_NE(crane, nullptr);
    auto* s1 = static_cast<CS_BoxStack_Object*>(mfFind("box_stack"));
    auto* s2 = static_cast<CS_BoxStack_Object*>(mfFind("box_stack", s1));
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s1->nbox, 3);
    EXPECT_EQ(s1->stackHeight, 192);
    EXPECT_EQ(s2->nbox, 0);
    CSObject* top = s1->boxes[2];
    EXPECT_FLOAT_EQ(crane->pausize, 12);
    bool took = false, left = false;
    for (int i = 0; i < 60 * 20 && !left; i++) {
        mfStep();
        if (!took && s1->nbox == 2) {
            took = true;
            EXPECT_EQ(s1->stackHeight, 128);
            EXPECT_EQ(crane->teamchain, top);
            EXPECT_TRUE(top->flags & 0x1000);
            EXPECT_EQ(top->groundobject, crane);
            // Taken with the crane's bottom 12 below the stack's old top.
            EXPECT_NEAR(crane->origin[2] + crane->mins[2], 192 - 12, 0.05f);
        }
        if (took && !crane->teamchain)
            left = true;
        ASSERT_EQ(s1->nbox + s2->nbox + (crane->teamchain ? 1 : 0), 3);
    }
    ASSERT_TRUE(took);
    ASSERT_TRUE(left);
    CS_BoxStack_Object* dropped = s2->nbox == 1 ? s2 : s1;
    EXPECT_EQ(dropped->boxes[dropped->nbox - 1], top);
    EXPECT_FLOAT_EQ(top->origin[2], dropped->stackHeight - 64 + 32);
    EXPECT_FLOAT_EQ(top->origin[0], dropped->origin[0]);
    EXPECT_FALSE(top->flags & 0x1000);
}

// The pick-up draws again when it hits the stack chosen last, at most twice.
TEST_F(LevelMovers, APickUpChoosesTheLastStackOnlyWhenThreeDrawsSayIt)
{
    auto* crane = static_cast<CS_MGM_Cran_Object*>(mfFind("func_cran"));
    auto* s1 = static_cast<CS_BoxStack_Object*>(mfFind("box_stack"));
    auto* s2 = static_cast<CS_BoxStack_Object*>(mfFind("box_stack", s1));
    s2->nbox = 1;   // two candidates: s1 under k1 (forward, first) and s2 under k3
    s2->boxes[0] = s1->boxes[0];
    ASSERT_TRUE(crane->mfPlan(false));   // finds its corner once
    int chosenLast = 0;
    for (unsigned seed = 1; seed <= 200; seed++) {
        crane->curStack = s1;
        crane->mCurStackRef.mfSet(s1);
        NSRand(seed);
        ASSERT_TRUE(crane->mfPlan(false));
        // The same draws: two go to the walk's target picks (k1 to k2, k2 to k3).
        NSRand(seed);
        NRand(), NRand();
        bool allLast = true;
        for (int k = 0; k < 3; k++)
            allLast &= NRand() * 2 / (NRAND_MAX + 1) == 0;
        EXPECT_EQ(crane->chosenStack == s1, allLast) << seed;
        chosenLast += crane->chosenStack == s1;
        // The route runs from the crane's corner to the stack's.
        EXPECT_EQ(crane->route[0], mfNamed("k1"));
        EXPECT_EQ(crane->route[crane->routeCount - 1], crane->chosenStack == s1 ? mfNamed("k1") : mfNamed("k3"));
    }
    EXPECT_GT(chosenLast, 0);
    EXPECT_LT(chosenLast, 60);
}

TEST_F(LevelMovers, ACraneWithNoStackToServeWaitsAndRetries)
{
    auto* crane = static_cast<CS_MGM_Cran_Object*>(mfFind("func_cran"));
    auto* s1 = static_cast<CS_BoxStack_Object*>(mfFind("box_stack"));
    s1->nbox = 0;
    mfRun(0.15f);
    EXPECT_EQ(crane->moveinfo.state, 0);
    EXPECT_NEAR(crane->nextthink - gPrGlobals.time, 0.05f, 0.06f);
    mfRun(5);
    EXPECT_EQ(crane->moveinfo.state, 0);
    EXPECT_EQ(crane->velocity[0], 0);
}

TEST_F(LevelMovers, ACraneStoppedByUseStartsOverWhenUsedAgain)
{
    auto* crane = static_cast<CS_MGM_Cran_Object*>(mfFind("func_cran"));
    crane->spawnflags |= 2;
    mfRun(1);
    ASSERT_TRUE(crane->spawnflags & 1);
    crane->mfUse(nullptr, nullptr);
    EXPECT_FALSE(crane->spawnflags & 1);
    EXPECT_EQ(crane->nextthink, 0);
    crane->mfUse(nullptr, nullptr);
    EXPECT_EQ(crane->moveinfo.state, 0);
    EXPECT_TRUE(crane->spawnflags & 1);
    EXPECT_NEAR(crane->nextthink, gPrGlobals.time + 0.1f, 1e-4f);
}

// ---------------------------------------------------------------- walls and breakables

int TempEvents(int type)
{
    int n = 0;
    for (int i = 1; i < gServer.num_objects && i < MAX_OBJECTS; i++)
        if (CSObject* o = gServer.mpObjects[i])
            if (!o->freed && o->classname && !strcmp(o->classname, "tempEvent") && o->s.eCLOBType == type)
                n++;
    return n;
}

TEST_F(LevelMovers, ABreakableShotDownShattersAndGrowsBackWithItsHealth)
{
    CSObject* wall = mfFind("func_wall");
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->solid, 4);
    EXPECT_EQ(wall->ObjectType, 87);
    auto* b = static_cast<CS_MGM_Breakable_Object*>(mfFind("func_breakable"));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->targetname, nullptr);
    EXPECT_EQ(b->solid, 4);
    EXPECT_FLOAT_EQ(b->health, 30);
    CSObject* shooter = mfPlayerAt(0, -500, -900, 0);
    ApplyDamage(b, shooter, shooter, nullptr, b->origin, nullptr, 40, 0, 0, LOC_UNKNOWN, 0, -1);
    EXPECT_EQ(b->solid, 0);
    EXPECT_EQ(b->takedamage, 0);
    EXPECT_TRUE(b->svflags & SVF_NOCLIENT);
    EXPECT_EQ(TempEvents(41), 1);
    mfRun(9.9f);
    EXPECT_TRUE(b->svflags & SVF_NOCLIENT);
    // Something in its place holds it back a second at a time.
    CSObject* p = mfPlayerAt(1, -816, -896, 0);
    mfRun(0.2f);
    EXPECT_TRUE(b->svflags & SVF_NOCLIENT);
    G_FreeObject(p);
    mfRun(1.0f);
    EXPECT_FALSE(b->svflags & SVF_NOCLIENT);
    EXPECT_EQ(b->solid, 4);
    EXPECT_FLOAT_EQ(b->health, 30);
    EXPECT_EQ(b->takedamage, 1);
}

TEST_F(LevelMovers, ANamedBreakableBreaksOnlyThroughItsUse)
{
    CSObject* b = mfNamed("brk");
    ASSERT_NE(b, nullptr);
    CSObject* shooter = mfPlayerAt(0, -500, -900, 0);
    ApplyDamage(b, shooter, shooter, nullptr, b->origin, nullptr, 100, 0, 0, LOC_UNKNOWN, 0, -1);
    EXPECT_FALSE(b->svflags & SVF_NOCLIENT);
    EXPECT_LE(b->health, 0);
    // The trigger_once fires the delay, the delay the relay a second later, the relay the breakable.
    CSObject* once = mfFind("trigger_once");
    ASSERT_NE(once, nullptr);
    once->mfTouch(shooter, nullptr, nullptr);
    mfRun(0.9f);
    EXPECT_FALSE(b->svflags & SVF_NOCLIENT);
    mfRun(0.2f);
    EXPECT_TRUE(b->svflags & SVF_NOCLIENT);
    EXPECT_EQ(b->activator, nullptr);
}

} // namespace
