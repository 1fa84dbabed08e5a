// Buttons: what presses one, its return after the wait, and the activator
// it hands on to its targets.
#include "MoverFixture.h"
#include "Engine/Server/Game/GameObjects/Buttons.h"
#include "Engine/Server/Game/GameObjects/Doors.h"
#include "Engine/Server/Server.h"
#include <cstring>

namespace {

class Buttons : public MoverTest
{
protected:
    void SetUp() override
    {
        MoverTest::SetUp();
        ASSERT_TRUE(mfLoad("movers"));
        button = mfFindAs<CS_MGM_Button_Object>("func_button");
        ASSERT_NE(button, nullptr);
    }
    CS_MGM_Button_Object* button = nullptr;
};

TEST_F(Buttons, PressedByUseTouchOfALivePlayerOrAShot)
{
    CSObject* p = mfPlayerAt(0, 280, -890, 24);
    CSObject* dead = mfPlayerAt(1, 280, -890, 24);
    dead->health = 0;
    CSObject* crate = mfSpawn();
    struct SRow
    {
        const char* how;
        CSObject*   by;
        bool        presses;
    } rows[] = { { "use", p, true }, { "touch by a player", p, true }, { "touch by a dead player", dead, false },
                 { "touch by a crate", crate, false }, { "shot", p, true } };
    for (const SRow& r : rows) {
        SCOPED_TRACE(r.how);
        button->moveinfo.state = MOVE_STATE_BOTTOM;
        button->activator = nullptr;
        std::string how = r.how;
        if (how == "use")
            button->mfUse(r.by, r.by);
        else if (how == "shot")
            button_killed(button, r.by, r.by, 10, r.by->origin);
        else
            button->mfTouch(r.by, nullptr, nullptr);
        EXPECT_EQ(button->moveinfo.state, r.presses ? MOVE_STATE_UP : MOVE_STATE_BOTTOM);
        EXPECT_EQ(button->activator, r.presses ? r.by : nullptr);
    }
}

TEST_F(Buttons, ReturnsAfterItsWaitAndDropsAFreedActivator)
{
    CS_MGM_Door_Object* door = dynamic_cast<CS_MGM_Door_Object*>(mfNamed("tdoor"));
    ASSERT_NE(door, nullptr);
    button->moveinfo.wait = 1;
    CSObject* helper = mfSpawn();
    helper->classname = "helper";
    button->mfUse(helper, helper);
    G_FreeObject(helper);
    ASSERT_TRUE(mfRunUntil([&] { return button->moveinfo.state == MOVE_STATE_TOP; }, 1));
    EXPECT_EQ(button->activator, nullptr);
    EXPECT_EQ(door->moveinfo.state, MOVE_STATE_UP);
    EXPECT_EQ(door->activator, nullptr);
    const float pressed = mfNow();
    ASSERT_TRUE(mfRunUntil([&] { return button->moveinfo.state == MOVE_STATE_BOTTOM; }, 3));
    EXPECT_NEAR(mfNow() - pressed, 1.2f, 0.06f);
    EXPECT_FLOAT_EQ(button->origin[0], 0);
}

} // namespace

namespace {

// The arena's north room opens its door from inside as well: a plate on the
// room's floor, under the room's spawn spot, opens it for whoever stands
// there, so that no player or bot that spawned in the room waits behind the
// shut door for someone in the hall to press its button.
TEST_F(MoverTest, TheArenaNorthRoomOpensItsDoorFromInside)
{
    ASSERT_TRUE(mfLoad("arena_dm"));
    auto* door = dynamic_cast<CS_MGM_Door_Object*>(mfNamed("ndoor"));
    ASSERT_NE(door, nullptr);
    auto inRoom = [](const float* mn, const float* mx) {
        return mn[1] >= 544 && mx[1] <= 928 && mn[0] >= -256 && mx[0] <= 256;
    };
    CS_MGM_Button_Object* plate = nullptr;
    for (int n = 0; CSObject* o = mfFind("func_button", n); n++)
        if (o->target && !strcmp(o->target, "ndoor") && inRoom(o->absmin, o->absmax))
            plate = dynamic_cast<CS_MGM_Button_Object*>(o);
    ASSERT_NE(plate, nullptr) << "no button inside the north room";
    // The room's spawn spot stands on it.
    CSObject* spot = nullptr;
    for (int n = 0; CSObject* o = mfFind("info_player_deathmatch", n); n++)
        if (inRoom(o->origin, o->origin))
            spot = o;
    ASSERT_NE(spot, nullptr);
    for (int i = 0; i < 2; i++) {
        EXPECT_GE(spot->origin[i], plate->absmin[i]);
        EXPECT_LE(spot->origin[i], plate->absmax[i]);
    }
    ASSERT_EQ(door->moveinfo.state, MOVE_STATE_BOTTOM);
    CSObject* p = mfPlayerAt(0, spot->origin[0], spot->origin[1], spot->origin[2] + 24);
    plate->mfTouch(p, nullptr, nullptr);
    EXPECT_TRUE(mfRunUntil([&] { return door->moveinfo.state == MOVE_STATE_UP || door->moveinfo.state == MOVE_STATE_TOP; }, 2))
        << "the door stays shut";
}

} // namespace
