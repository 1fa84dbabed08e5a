// Trajectory evaluation by type, and the velocity clip.
#include <gtest/gtest.h>
#include <cmath>
#include "CaptureSystem.h"
#include "Engine/Net/NetState.h"
#include "Engine/World/ClipVelocity.h"
#include "Engine/World/Trajectory.h"

namespace {

// Checks trajectory evaluation and velocity clipping against values worked out by hand. The first
// test runs one fixed trajectory through a table of types and times, the second asks for a type
// neither evaluator knows and compares the fatal message, and the last clips one velocity into a
// plane and one away from it.
TEST(Trajectory, PositionAndVelocityByType)
{
    const float kPi = 3.14159265f;
    struct { int type; float t; float pos[3]; float vel[3]; } cases[] = {
        { TR_STATIONARY, 7, { 1, 2, 3 }, { 0, 0, 0 } },
        { TR_INTERPOLATE1, 7, { 1, 2, 3 }, { 0, 0, 0 } },
        { TR_INTERPOLATE, 7, { 1, 2, 3 }, { 0, 0, 0 } },
        { TR_LINEAR, 7, { 1 + 20, 2 - 40, 3 + 60 }, { 10, -20, 30 } },
        { TR_LINEAR_STOP, 6, { 1 + 10, 2 - 20, 3 + 30 }, { 10, -20, 30 } },
        { TR_LINEAR_STOP, 9, { 1 + 15, 2 - 30, 3 + 45 }, { 0, 0, 0 } },      // stopped after 1.5 s
        { TR_LINEAR_STOP, 4, { 1, 2, 3 }, { 10, -20, 30 } },                 // before its start
        { TR_SINE, 5.375f, { 1 + 10, 2 - 20, 3 + 30 }, { 0, 0, 0 } },         // a quarter period
        { TR_SINE, 5, { 1, 2, 3 }, { 5, -10, 15 } },                         // factor 0.5 at the start
        { TR_GRAVITY, 7, { 1 + 20, 2 - 40, 3 + 60 - 0.5f * 800 * 4 }, { 10, -20, 30 - 800 * 2 } },
    };
    for (auto& c : cases)
    {
        STrajectory tr = {};
        tr.trType = c.type;
        tr.trTime = 5;
        // With start 5 and duration 1.5, a linear move at t 7 has run 2 s, so x is 1 + 10 * 2 =
        // 21. The stopping move at t 9 is held at 1.5 s, x = 16. The sine at 5.375 is 0.375 / 1.5
        // = a quarter through, where the sine is 1 and the velocity 0.
        tr.trDuration = c.type == TR_SINE ? 1.5f : 1.5f;
        tr.trBase[0] = 1; tr.trBase[1] = 2; tr.trBase[2] = 3;
        tr.trDelta[0] = 10; tr.trDelta[1] = -20; tr.trDelta[2] = 30;
        tr.trGravity = 800;
        float p[3], v[3];
        EvalTrajectory(&tr, c.t, p);
        EvalTrajectoryDelta(&tr, c.t, v);
        for (int k = 0; k < 3; k++)
        {
            EXPECT_NEAR(p[k], c.pos[k], 1e-3) << "type " << c.type << " t " << c.t << " axis " << k;
            EXPECT_NEAR(v[k], c.vel[k], 1e-3) << "type " << c.type << " t " << c.t << " axis " << k;
        }
    }
    (void)kPi;
}

TEST(Trajectory, UnknownTypeIsFatal)
{
    CCaptureSystem cap;
    STrajectory tr = {};
    tr.trType = 7;
    float out[3];
    EXPECT_EQ(FatalText([&] { EvalTrajectory(&tr, 0, out); }),
              "CClientGame::mfEvalTrajectory: unknown Trajectory Type: 7");
    EXPECT_EQ(FatalText([&] { EvalTrajectoryDelta(&tr, 0, out); }),
              "CClientGame::mfEvalTrajectoryDelta: unknown Trajectory Type: 7");
}

TEST(ClipVelocity, IntoThePlaneOnlyIsTakenAway)
{
    float n[3] = { 0, 0, 1 };
    float in[3] = { 100, 0, -50 }, out[3];
    // The speed into the plane is 50, and 1.5 times that is added back along the normal: -50 + 75
    // = 25. The second velocity already leaves the plane and stays as it is.
    ClipVelocity(in, n, out, 1.5f);
    EXPECT_FLOAT_EQ(out[2], 25);
    EXPECT_FLOAT_EQ(out[0], 100);
    float away[3] = { 10, 0, 50 };
    ClipVelocity(away, n, out, 1.5f);
    EXPECT_FLOAT_EQ(out[2], 50);
}

} // namespace
