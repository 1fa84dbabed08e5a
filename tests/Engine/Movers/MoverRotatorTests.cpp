// The rotating bar: its turn as published for the clients, switching it
// off and on, and the hurt on touch and when blocked.
#include <cstring>
#include "MoverFixture.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Rotators.h"
#include "Engine/Server/Server.h"

namespace {

class Rotators : public MoverTest
{
protected:
    void SetUp() override
    {
        MoverTest::SetUp();
        ASSERT_TRUE(mfLoad("movers"));
        bar = mfFindAs<CS_MGM_Rotate_Object>("func_rotating");
        ASSERT_NE(bar, nullptr);
    }
    CS_MGM_Rotate_Object* bar = nullptr;
};

TEST_F(Rotators, TurnIsPublishedOnceAndTheSnapshotsKeepIt)
{
    EXPECT_EQ(bar->ObjectType, 81);
    EXPECT_FLOAT_EQ(bar->avelocity[1], 90);
    EXPECT_EQ(bar->s.tAngles.trType, 3);
    EXPECT_FLOAT_EQ(bar->s.tAngles.trDelta[1], 90);
    const float published = bar->s.tAngles.trTime;
    mfRun(1);
    EXPECT_NEAR(bar->angles[1], 90, 0.5f);
    // The base state sent to clients still starts the turn where it began.
    gServer.mfCreateBaseState();
    const SObjectState& st = gServer.mBaseStates[bar->s.Id];
    EXPECT_FLOAT_EQ(st.tAngles.trBase[1], 0);
    EXPECT_FLOAT_EQ(st.tAngles.trTime, published);
    EXPECT_FLOAT_EQ(st.tPos.trBase[2], 300);

    // Switched off: it stands at the angles it reached, shown as standing.
    bar->mfUse(nullptr, nullptr);
    EXPECT_EQ(bar->avelocity[1], 0);
    EXPECT_EQ(bar->s.tAngles.trType, 0);
    EXPECT_FLOAT_EQ(bar->s.tAngles.trBase[1], bar->angles[1]);
    EXPECT_FALSE(bar->svflags & (SVF_NOORIGIN | SVF_NOANGLES));
    float stopped = bar->angles[1];
    mfRun(1);
    EXPECT_FLOAT_EQ(bar->angles[1], stopped);
    // And on again from there.
    bar->mfUse(nullptr, nullptr);
    EXPECT_FLOAT_EQ(bar->s.tAngles.trBase[1], stopped);
    EXPECT_TRUE(bar->svflags & SVF_NOANGLES);
}

TEST_F(Rotators, HurtsOnTouchOnlyWhileTurningAndRepublishesWhenBlocked)
{
    CSObject* p = mfPlayerAt(0, 0, 500, 250);
    bar->mfTouch(p, nullptr, nullptr);
    EXPECT_EQ(p->health, 95);
    mfRun(0.5f);
    bar->mfBlocked(p);
    EXPECT_EQ(p->health, 90);
    EXPECT_EQ(mfEvents(2, 4), 1);
    EXPECT_FLOAT_EQ(bar->s.tAngles.trTime, mfNow());
    EXPECT_FLOAT_EQ(bar->s.tAngles.trBase[1], bar->angles[1]);

    bar->mfUse(nullptr, nullptr);
    bar->mfTouch(p, nullptr, nullptr);
    EXPECT_EQ(p->health, 90);

    CSObject* item = mfSpawn();
    item->ObjectType = 55;
    bar->mfBlocked(item);
    EXPECT_TRUE(item->freed);
}

} // namespace
