// A level whose movers are built wrong runs a minute of game time: it warns
// where it should, never crashes, never hangs, and the movers end at rest.
#include <cmath>
#include "MoverFixture.h"
#include "Engine/Server/Game/GameObjects/Doors.h"
#include "Engine/Server/Server.h"

namespace {

class BadMovers : public MoverTest {};

TEST_F(BadMovers, AMinuteOfGameTimeWarnsAndGoesOn)
{
    ASSERT_TRUE(mfLoad("movers_bad"));
    EXPECT_TRUE(mSys.mfSaid(5, "cargo 'cyc_a' skipped, it is carrying the mover"));
    EXPECT_TRUE(mSys.mfSaid(5, "cargo 'selfie' skipped, it is the mover itself"));

    CSObject* a = mfNamed("loop_a");
    ASSERT_NE(a, nullptr);
    CSObject* p = mfPlayerAt(0, 0, 0, 24);
    // The doors mark themselves opening before they fire: the ring of uses
    // ends at the first door it comes back to (which, a toggle, turns back).
    a->mfUse(p, p);
    EXPECT_FALSE(mSys.mfSaid("use each other, stopped"));
    EXPECT_NE(AsMovedGeomModel(mfNamed("loop_b"))->moveinfo.state, MOVE_STATE_BOTTOM);
    CSObject* button = mfFind("func_button");
    ASSERT_NE(button, nullptr);
    button->mfUse(p, p);

    mfRun(60);
    EXPECT_NEAR(mfNow(), 61, 0.01f);
    // Every mover stands somewhere finite and none thinks without end in place.
    for (int i = 0; i < gServer.num_objects; i++) {
        CS_MovedGeomModel_Object* m = AsMovedGeomModel(gServer.mpObjects[i]);
        if (!m || m->freed)
            continue;
        SCOPED_TRACE(m->classname);
        for (int k = 0; k < 3; k++) {
            EXPECT_TRUE(std::isfinite(m->origin[k]));
            EXPECT_TRUE(std::isfinite(m->angles[k]));
            EXPECT_TRUE(std::isfinite(m->velocity[k]));
        }
        EXPECT_TRUE(std::isfinite(m->s.tPos.trDuration));
        if (m->ObjectType == 77 || m->ObjectType == 78 || m->ObjectType == 80 || m->ObjectType == 85) {
            EXPECT_TRUE(m->moveinfo.state == MOVE_STATE_TOP || m->moveinfo.state == MOVE_STATE_BOTTOM ||
                        m->moveinfo.state == MOVE_STATE_UP)
                << "state " << m->moveinfo.state;
        }
    }
    CS_MGM_Door_Object* rot = mfFindAs<CS_MGM_Door_Object>("func_door_rotating");
    ASSERT_NE(rot, nullptr);
    EXPECT_FLOAT_EQ(rot->moveinfo.distance, 90);
}

} // namespace
