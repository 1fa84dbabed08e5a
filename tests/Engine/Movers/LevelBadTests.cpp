// The malformed movers level: a minute of game time with every fault of the
// level machinery in it gives warnings and harmless objects, never a crash,
// a hang or a fatal error.
#include <cmath>
#include <cstring>
#include "LevelFixture.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Crane.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/Trains.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/PrGlobals.h"

namespace {

class LevelBad : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        gnGameType = 5;
        ASSERT_TRUE(mfLoadLevel("movers_bad")) << "build the movers_bad level first";
    }
    // The train whose box starts at that corner of the level.
    CSObject* mfTrainAt(float x, float y)
    {
        for (CSObject* t = mfFind("func_train"); t; t = mfFind("func_train", t))
            if (fabsf(t->mins[0] - x) < 2 && fabsf(t->mins[1] - y) < 2)
                return t;
        return nullptr;
    }
    CSObject* mfTriggerAt(const char* classname, float x, float y)
    {
        for (CSObject* t = mfFind(classname); t; t = mfFind(classname, t))
            if (t->absmin[0] <= x && x <= t->absmax[0] && t->absmin[1] <= y && y <= t->absmax[1])
                return t;
        return nullptr;
    }
};

TEST_F(LevelBad, SpawningWarnsOfEachFault)
{
    const char* warnings[] = {
        "'func_train' without a target at (566 198 -2)\n",
        "path_corner with no targetname at (0 0 64)\n",
        "CS_Teleporter_Dest_Object with no targetname at (0 64 8)\n",
        "trigger_delay without wait time at (0 128 32)\n",
        "CS_Trigger_Push_Object: bad gamma - 5!\n",
        "CS_Trigger_Push_Object: bad gamma - -1!\n",
        "'func_kran' without a target at (-546 478 398)\n",
    };
    for (const char* w : warnings)
        EXPECT_TRUE(mSys.mfSaid(5, w)) << w;
    EXPECT_EQ(mSys.mFatal, "");
    EXPECT_EQ(GetVariableValue("sv_DomPoints"), 17);
}

TEST_F(LevelBad, AMinuteOfTheBadLevelRunsToItsEnd)
{
    CSObject* p = mfPlayerAt(0, 0, 300, 8);
    p->mTeam = 1;
    // Both trigger_multiples start a cycle of uses; every control point is taken.
    for (float x : { -576.f, -384.f })
        mfTriggerAt("trigger_multiple", x, -192)->mfTouch(p, nullptr, nullptr);
    EXPECT_TRUE(mSys.mfSaid("use each other, stopped"));
    for (CSObject* c = mfFind("team_cpoint"); c; c = mfFind("team_cpoint", c))
        c->mfTouch(p, nullptr, nullptr);
    EXPECT_STREQ(GetVariableString("sv_DomStat"), "357913941");   // 01 in each of 15 pairs
    mfNamed("dl")->mfUse(nullptr, nullptr);

    auto* s1 = static_cast<CS_BoxStack_Object*>(mfFind("box_stack"));
    auto* s2 = static_cast<CS_BoxStack_Object*>(mfFind("box_stack", s1));
    CSObject* train = mfTrainAt(567, -33);
    ASSERT_NE(train, nullptr);
    int trainNum = train->s.Id, trainId = train->global_id;
    int took = 0, boxesSeen = 4;
    for (int i = 0; i < 60 * 20; i++) {
        mfStep();
        // Two cranes share the stacks: no box is lost, no stack overfills.
        int carried = 0;
        for (CSObject* c = mfFind("func_cran"); c; c = mfFind("func_cran", c))
            for (CSObject* b = c->teamchain; b; b = b->teamchain)
                carried++;
        ASSERT_EQ(s1->nbox + s2->nbox + carried, boxesSeen) << "at frame " << i;
        ASSERT_LE(s1->nbox, 10);
        ASSERT_LE(s2->nbox, 10);
        ASSERT_GE(s1->nbox, 0);
        took += carried > 0;
    }
    EXPECT_GT(took, 0);
    EXPECT_EQ(mSys.mFatal, "");
    // The train between corners at one place goes on a frame at a time.
    ASSERT_TRUE(G_ObjectAlive(trainNum, trainId));
    EXPECT_NEAR(train->origin[0] + train->mins[0], 600, 0.05f);
    EXPECT_NEAR(train->origin[2] + train->mins[2], 64, 0.05f);
    EXPECT_GT(train->nextthink, gPrGlobals.time - 0.001f);
    EXPECT_TRUE(mSys.mfSaid(5, "train_find: target nowhere not found\n"));
    EXPECT_TRUE(mSys.mfSaid("connected teleport path_corners"));
}

TEST_F(LevelBad, ATeleporterWhoseDestinationBrokeForGoodDoesNothing)
{
    CSObject* gone = mfNamed("gone");
    ASSERT_NE(gone, nullptr);
    CSObject* p = mfPlayerAt(0, 0, 300, 8);
    gone->mfUse(p, p);
    mfRun(1);
    EXPECT_EQ(mfNamed("gone"), nullptr);
    // The freed slot goes to new objects before the touch.
    for (int i = 0; i < 8; i++)
        G_SpawnObject();
    mfTouchAt(p, 332, -668, 8);
    EXPECT_FLOAT_EQ(p->origin[0], 332);
    EXPECT_FLOAT_EQ(p->origin[1], -668);
    // The destination facing straight up: there, at rest, no NaN.
    p->velocity[0] = 300;
    mfTouchAt(p, 432, -668, 8);
    EXPECT_FLOAT_EQ(p->origin[0], 432);
    EXPECT_FLOAT_EQ(p->origin[1], -400);
    for (float v : p->velocity)
        EXPECT_EQ(v, 0);
}

} // namespace
