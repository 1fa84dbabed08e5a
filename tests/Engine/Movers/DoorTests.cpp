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
        // Each test loads the level afresh, so doors moved by one test do not affect the next. A
        // failed load ends the test here, before any door is looked up.
        ASSERT_TRUE(mfLoad("movers"));
    }
    CS_MGM_Door_Object* mfDoor(int nth) { return mfFindAs<CS_MGM_Door_Object>("func_door", nth); }
    // Triggers share one class name, so the owner is what ties one to its door. Empty slots and
    // objects without a class name are skipped. Null means the door has no trigger, or none yet.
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
    // The trigger is not looked for straight after loading; the level runs a moment first so that
    // the door can make it.
    mfRun(0.1f);
    CSObject* trig = mfTriggerOf(door);
    ASSERT_NE(trig, nullptr);
    EXPECT_EQ(trig->ObjectType, 71);
    EXPECT_EQ(trig->solid, 1);
    // The volume reaches 60 beyond the door to the sides but starts at the door's own bottom, so
    // it does not extend below it.
    EXPECT_FLOAT_EQ(trig->mins[0], door->absmin[0] - 60);
    EXPECT_FLOAT_EQ(trig->maxs[1], door->absmax[1] + 60);
    EXPECT_FLOAT_EQ(trig->mins[2], door->absmin[2]);

    CSObject* p = mfPlayerAt(0, 16, -660, 24);
    G_TouchTriggers(p);
    EXPECT_EQ(door->moveinfo.state, MOVE_STATE_UP);
    EXPECT_EQ(door->s.tPos.trType, 4);
    // The 122 units at 100 a second take 1.22 s.
    EXPECT_FLOAT_EQ(door->s.tPos.trDuration, 1.22f);
    EXPECT_FLOAT_EQ(door->s.tPos.trDelta[2], 100);
    const float opened = mfNow();

    // Touching again within the second uses it no more; the close is not postponed.
    mfRun(0.5f);
    G_TouchTriggers(p);
    EXPECT_EQ(door->moveinfo.state, MOVE_STATE_UP);

    ASSERT_TRUE(mfRunUntil([&] { return door->moveinfo.state == MOVE_STATE_TOP; }, 3));
    // Slightly more than the 1.22 s of the trajectory, because the state changes only when a frame
    // runs after its end. The tolerance absorbs that rounding to frames.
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

namespace {

TEST_F(Doors, StartOpenDoorKeepsItsPortalOpenExceptWhenClosed)
{
    CS_MGM_Door_Object* door = mfDoor(0);
    ASSERT_NE(door, nullptr);
    ASSERT_NE(door->areanum2, -1) << "the door must stand in the portal";
    // For a door that starts open the states are turned round: BOTTOM is the raised rest position
    // at 122 and TOP is the closed one at 0. UP therefore means it is coming down.
    EXPECT_FLOAT_EQ(door->origin[2], 122);
    EXPECT_TRUE(mfPortalOpen(door));

    mfRun(0.1f);
    // The trigger was made around the door where it spawned: open, up high.
    CSObject* p = mfPlayerAt(0, -600, 0, 150);
    G_TouchTriggers(p);
    EXPECT_EQ(door->moveinfo.state, MOVE_STATE_UP);
    EXPECT_TRUE(mfPortalOpen(door));   // closing, not closed yet
    ASSERT_TRUE(mfRunUntil([&] { return door->moveinfo.state == MOVE_STATE_TOP; }, 3));
    EXPECT_FLOAT_EQ(door->origin[2], 0);
    EXPECT_FALSE(mfPortalOpen(door));
    ASSERT_TRUE(mfRunUntil([&] { return door->moveinfo.state == MOVE_STATE_DOWN; }, 4));
    // The portal opens as soon as the door leaves the closed position, not when it arrives, since
    // there is a gap to see through from the first movement on.
    EXPECT_TRUE(mfPortalOpen(door));
    ASSERT_TRUE(mfRunUntil([&] { return door->moveinfo.state == MOVE_STATE_BOTTOM; }, 3));
    EXPECT_FLOAT_EQ(door->origin[2], 122);
    EXPECT_TRUE(mfPortalOpen(door));
}

TEST_F(Doors, ButtonWithNoWaitOpensTheToggleDoorForGood)
{
    CSObject* button = mfFind("func_button");
    CS_MGM_Door_Object* door = dynamic_cast<CS_MGM_Door_Object*>(mfNamed("tdoor"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(door, nullptr);
    auto* b = AsMovedGeomModel(button);
    CSObject* p = mfPlayerAt(0, 280, -890, 24);
    button->mfUse(p, p);
    // Long enough for both to finish moving and for an ordinary wait to run out, so finding them
    // still at TOP shows that neither returns by itself.
    mfRun(10);
    EXPECT_EQ(b->moveinfo.state, MOVE_STATE_TOP);
    EXPECT_FLOAT_EQ(button->origin[0], 6);
    EXPECT_EQ(door->moveinfo.state, MOVE_STATE_TOP);
    // The button passes on who pressed it, so the door knows the player and not just the button.
    EXPECT_EQ(door->activator, p);

    // Used while open or opening it closes; while closed or closing it opens.
    struct SToggle
    {
        // The rows form a chain and cannot be reordered: each one starts in the state the row
        // before it left.
        int before, after;
    } rows[] = { { MOVE_STATE_TOP, MOVE_STATE_DOWN }, { MOVE_STATE_DOWN, MOVE_STATE_UP },
                 { MOVE_STATE_UP, MOVE_STATE_DOWN } };
    for (const SToggle& r : rows) {
        ASSERT_EQ(door->moveinfo.state, r.before);
        door->mfUse(p, p);
        EXPECT_EQ(door->moveinfo.state, r.after) << "from " << r.before;
        // Lets the door travel a little without reaching an end, so the next use finds it still in
        // motion.
        mfRun(0.2f);
    }
    ASSERT_TRUE(mfRunUntil([&] { return door->moveinfo.state == MOVE_STATE_BOTTOM; }, 5));
    door->mfUse(p, p);
    EXPECT_EQ(door->moveinfo.state, MOVE_STATE_UP);
}

TEST_F(Doors, CrusherKeepsPressingWhereAPlainDoorReverses)
{
    struct SCase
    {
        const char* door;
        bool        crusher;
    } cases[] = { { "cdoor", true }, { "ndown", false } };
    int c = 0;
    for (const SCase& k : cases) {
        SCOPED_TRACE(k.door);
        CS_MGM_Door_Object* door = dynamic_cast<CS_MGM_Door_Object*>(mfNamed(k.door));
        ASSERT_NE(door, nullptr);
        // Both doors open downwards, so here UP is the movement that presses on the player
        // standing below.
        EXPECT_FLOAT_EQ(door->movedir[2], -1);
        float x = (door->absmin[0] + door->absmax[0]) * 0.5f;
        CSObject* p = mfPlayerAt(c++, x, -850, 24);
        door->mfUse(p, p);
        float health = p->health;
        int hits = 0;
        // A hit is a frame in which health fell, so several blows within one frame count once.
        for (int i = 0; i < 30; i++) {
            mfFrame();
            if (p->health < health)
                hits++;
            health = p->health;
        }
        // The door never goes through the player.
        EXPECT_GE(door->absmin[2], p->absmax[2] - 2);
        if (k.crusher) {
            EXPECT_EQ(door->moveinfo.state, MOVE_STATE_UP);
            // Pressed again at every retry of the push.
            EXPECT_GE(hits, 10);
        } else {
            EXPECT_EQ(hits, 1);
            EXPECT_NE(door->moveinfo.state, MOVE_STATE_UP);
        }
        // Takes the player out of the level before the next door is tried with a new one.
        G_FreeObject(p);
    }
}

TEST_F(Doors, TriggerUsesTheDoorAtMostOncePerSecond)
{
    CS_MGM_Door_Object* door = mfDoor(1);
    mfRun(0.1f);
    CSObject* p = mfPlayerAt(0, 16, -660, 24);
    G_TouchTriggers(p);
    // Waiting for the top also takes more than a second since the first touch, so the trigger is
    // ready to use the door again when the counting starts.
    ASSERT_TRUE(mfRunUntil([&] { return door->moveinfo.state == MOVE_STATE_TOP; }, 3));
    // While open each use postpones the close by the wait: count the postponements.
    int postponed = 0;
    float last = door->nextthink;
    for (int i = 0; i < 50; i++) {
        G_TouchTriggers(p);
        if (door->nextthink != last)
            postponed++;
        last = door->nextthink;
        mfFrame();
    }
    // There are 50 touches, one before each frame, but only 3 move the think time: the touches
    // within a second of the last use are ignored.
    EXPECT_EQ(postponed, 3);
    EXPECT_EQ(door->moveinfo.state, MOVE_STATE_TOP);
}

TEST_F(Doors, RotatingDoorTurnsToItsEndAnglesAndBack)
{
    CS_MGM_Door_Object* door = dynamic_cast<CS_MGM_Door_Object*>(mfNamed("rdoor"));
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->ObjectType, 80);
    EXPECT_FLOAT_EQ(door->moveinfo.end_angles[1], 90);
    // For a rotating door the distance is an angle in degrees, the same 90 as its end angle.
    EXPECT_FLOAT_EQ(door->moveinfo.distance, 90);
    door->mfUse(nullptr, nullptr);
    const float start = mfNow();
    ASSERT_TRUE(mfRunUntil([&] { return door->moveinfo.state == MOVE_STATE_TOP; }, 3));
    EXPECT_NEAR(mfNow() - start, 1.1f, 0.06f);
    EXPECT_FLOAT_EQ(door->angles[1], 90);
    ASSERT_TRUE(mfRunUntil([&] { return door->moveinfo.state == MOVE_STATE_BOTTOM; }, 6));
    // Compared with a fixed tolerance because a float comparison relative to zero would allow
    // almost none, and turning back can leave a tiny remainder.
    EXPECT_NEAR(door->angles[1], 0, 1e-4f);
}

} // namespace
