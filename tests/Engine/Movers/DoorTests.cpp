// Doors in the generated mover level: the trigger volume, the open-close
// cycle with its times and trajectories, the area portal, toggles, blockers
// and messages.
#include <cmath>
#include <cstring>
#include "MoverFixture.h"
#include "Engine/Server/Game/GameObjects/Doors.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"

namespace {

class Doors : public MoverTest
{
protected:
    void SetUp() override
    {
        MoverTest::SetUp();
        ASSERT_TRUE(mfLoad("movers"));
    }
    CS_MGM_Door_Object* mfDoor(int nth) { return mfFindAs<CS_MGM_Door_Object>("func_door", nth); }
    CSObject* mfTriggerOf(CSObject* door)
    {
        for (int i = 0; i < gServer.num_objects; i++) {
            CSObject* o = gServer.mpObjects[i];
            if (o && o->classname && !strcmp(o->classname, "door_trigger") && o->owner == door)
                return o;
        }
        return nullptr;
    }
};

TEST_F(Doors, AutomaticDoorOpensAtItsTriggerWithOneTrajectory)
{
    CS_MGM_Door_Object* door = mfDoor(1);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->ObjectType, 77);
    EXPECT_FLOAT_EQ(door->moveinfo.distance, 122);
    mfRun(0.1f);
    CSObject* trig = mfTriggerOf(door);
    ASSERT_NE(trig, nullptr);
    EXPECT_EQ(trig->ObjectType, 71);
    EXPECT_EQ(trig->solid, 1);
    EXPECT_FLOAT_EQ(trig->mins[0], door->absmin[0] - 60);
    EXPECT_FLOAT_EQ(trig->maxs[1], door->absmax[1] + 60);
    EXPECT_FLOAT_EQ(trig->mins[2], door->absmin[2]);

    CSObject* p = mfPlayerAt(0, 16, -660, 24);
    G_TouchTriggers(p);
    EXPECT_EQ(door->moveinfo.state, MOVE_STATE_UP);
    EXPECT_EQ(door->s.tPos.trType, 4);
    EXPECT_FLOAT_EQ(door->s.tPos.trDuration, 1.22f);
    EXPECT_FLOAT_EQ(door->s.tPos.trDelta[2], 100);
    const float opened = mfNow();

    // Touching again within the second uses it no more; the close is not postponed.
    mfRun(0.5f);
    G_TouchTriggers(p);
    EXPECT_EQ(door->moveinfo.state, MOVE_STATE_UP);

    ASSERT_TRUE(mfRunUntil([&] { return door->moveinfo.state == MOVE_STATE_TOP; }, 3));
    EXPECT_NEAR(mfNow() - opened, 1.3f, 0.06f);
    EXPECT_FLOAT_EQ(door->origin[2], 122);
    EXPECT_EQ(door->s.tPos.trType, 0);
    EXPECT_EQ(mfEvents(2, 1), 1);
    // It closes after its wait of 3 s and comes to rest at the start.
    const float top = mfNow();
    ASSERT_TRUE(mfRunUntil([&] { return door->moveinfo.state == MOVE_STATE_DOWN; }, 4));
    EXPECT_NEAR(mfNow() - top, 3, 0.06f);
    ASSERT_TRUE(mfRunUntil([&] { return door->moveinfo.state == MOVE_STATE_BOTTOM; }, 3));
    EXPECT_FLOAT_EQ(door->origin[2], 0);
    EXPECT_EQ(mfEvents(2, 0), 1);
}

} // namespace
