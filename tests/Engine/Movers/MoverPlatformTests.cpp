// Platforms in the generated mover level: lowered or up at spawn, the rise
// for a player, the lowering held off while someone stays inside, blockers.
#include <cmath>
#include "MoverFixture.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/Platforms.h"
#include "Engine/Server/Server.h"

namespace {

class Platforms : public MoverTest
{
protected:
    void SetUp() override
    {
        MoverTest::SetUp();
        ASSERT_TRUE(mfLoad("movers"));
        low = mfFindAs<CS_MGM_Plat_Object>("func_plat", 0);
        named = dynamic_cast<CS_MGM_Plat_Object*>(mfNamed("plat2"));
        ASSERT_NE(low, nullptr);
        ASSERT_NE(named, nullptr);
    }
    CS_MGM_Plat_Object* low = nullptr;
    CS_MGM_Plat_Object* named = nullptr;
};

TEST_F(Platforms, SpeedsArePerStepAndNamesDecideTheStartPosition)
{
    EXPECT_EQ(low->ObjectType, 78);
    EXPECT_FLOAT_EQ(low->moveinfo.speed, 20);     // no speed key
    EXPECT_FLOAT_EQ(named->moveinfo.speed, 20);   // speed 200
    EXPECT_FLOAT_EQ(named->moveinfo.accel, 5);
    EXPECT_FLOAT_EQ(named->moveinfo.decel, 5);
    // Without a name: placed lowered, not moved there.
    EXPECT_FLOAT_EQ(low->origin[2], -122);
    EXPECT_EQ(low->moveinfo.state, MOVE_STATE_BOTTOM);
    EXPECT_EQ(low->nextthink, 0);
    EXPECT_EQ(low->velocity[2], 0);
    // With a name: up until used.
    mfRun(5);
    EXPECT_FLOAT_EQ(named->origin[2], 0);
    EXPECT_EQ(named->moveinfo.state, MOVE_STATE_UP);
}

TEST_F(Platforms, UsedPlatformLowersAtItsCruiseSpeed)
{
    named->mfUse(nullptr, nullptr);
    EXPECT_EQ(named->moveinfo.state, MOVE_STATE_DOWN);
    float fastest = 0;
    ASSERT_TRUE(mfRunUntil(
        [&] {
            fastest = fmaxf(fastest, fabsf(named->velocity[2]));
            return named->moveinfo.state == MOVE_STATE_BOTTOM;
        },
        5));
    EXPECT_FLOAT_EQ(fastest, 200);
    EXPECT_FLOAT_EQ(named->origin[2], -122);
}

TEST_F(Platforms, RisesForAPlayerAndLowersThreeSecondsAfterTheLastTouch)
{
    CSObject* p = mfPlayerAt(0, 464, 464, 31);
    auto touching = [&] {
        if (low->moveinfo.state == MOVE_STATE_TOP)
            return true;
        G_TouchTriggers(p);
        return false;
    };
    ASSERT_TRUE(mfRunUntil(touching, 5));
    EXPECT_FLOAT_EQ(low->origin[2], 0);
    EXPECT_GE(p->absmin[0], 0);   // carried up, still inside
    EXPECT_NEAR(p->origin[2], 153, 2);

    // Someone inside keeps it up.
    const float top = mfNow();
    mfRunUntil([&] { G_TouchTriggers(p); return false; }, 5);
    EXPECT_EQ(low->moveinfo.state, MOVE_STATE_TOP);
    // Left alone it lowers a second after the last touch.
    const float left = mfNow();
    ASSERT_TRUE(mfRunUntil([&] { return low->moveinfo.state == MOVE_STATE_DOWN; }, 4));
    EXPECT_NEAR(mfNow() - left, 1, 0.06f);
    EXPECT_GT(mfNow() - top, 5);

    // Untouched from the top, it waits the full 3 s.
    ASSERT_TRUE(mfRunUntil([&] { return low->moveinfo.state == MOVE_STATE_BOTTOM; }, 5));
    ASSERT_TRUE(mfRunUntil(touching, 5));
    const float again = mfNow();
    ASSERT_TRUE(mfRunUntil([&] { return low->moveinfo.state == MOVE_STATE_DOWN; }, 5));
    EXPECT_NEAR(mfNow() - again, 3, 0.06f);
}

TEST_F(Platforms, OnlyPlayersAndMonstersReverseABlockedPlatform)
{
    CSObject* crate = mfSpawn();
    CSObject* p = mfPlayerAt(0, 0, 0, 24);
    struct SRow
    {
        CSObject* by;
        int       before, after;
    } rows[] = { { crate, MOVE_STATE_UP, MOVE_STATE_UP }, { p, MOVE_STATE_UP, MOVE_STATE_DOWN },
                 { p, MOVE_STATE_DOWN, MOVE_STATE_UP }, { p, MOVE_STATE_TOP, MOVE_STATE_TOP } };
    for (const SRow& r : rows) {
        named->moveinfo.state = r.before;
        named->mfBlocked(r.by);
        EXPECT_EQ(named->moveinfo.state, r.after) << r.by->classname << " at " << r.before;
    }
    EXPECT_EQ(p->health, 100);   // platforms do not hurt
}

} // namespace
