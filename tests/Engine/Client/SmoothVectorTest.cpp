// Smoothing vectors: sub-steps, friction's dead zone and the real-time clock.
#include <gtest/gtest.h>
#include "Engine/Client/SmoothVector.h"

namespace {

// Compares vectors advanced by mfUpdate with twins advanced by hand through mfStep, so the
// splitting of time is tested apart from the arithmetic of one step. Moving gives both twins the
// same start, with a different target on each axis, and ExpectSame allows for rounding. A step of
// zero makes mfUpdate read the clock behind gpfnSmoothClock, which a test replaces.
CSmoothVector Moving()
{
    CSmoothVector v;
    for (int i = 0; i < 3; i++)
    {
        v.mTarget[i] = 10.0f * (i + 1);
        v.mVelocity[i] = 0.3f;
    }
    return v;
}

void ExpectSame(const CSmoothVector& a, const CSmoothVector& b)
{
    for (int i = 0; i < 3; i++)
    {
        EXPECT_NEAR(a.mValue[i], b.mValue[i], 1e-5) << i;
        EXPECT_NEAR(a.mVelocity[i], b.mVelocity[i], 1e-5) << i;
        EXPECT_NEAR(a.mPosition[i], b.mPosition[i], 1e-5) << i;
    }
}

TEST(SmoothVector, UpdateRunsSubStepsOfAtMostTwoHundredths)
{
    CSmoothVector a = Moving(), b = Moving();
    a.mfUpdate(0.05f);
    b.mfStep(0.02f);
    b.mfStep(0.02f);
    b.mfStep(0.01f);
    ExpectSame(a, b);
    EXPECT_FLOAT_EQ(a.mLastTime, 0.05f);

    // beyond one second: 50 steps, no more
    CSmoothVector c = Moving(), d = Moving();
    c.mfUpdate(7.0f);
    for (int i = 0; i < 50; i++)
        d.mfStep(0.02f);
    ExpectSame(c, d);
}

TEST(SmoothVector, StepFollowsTheSpringAndTheDamping)
{
    CSmoothVector v;
    v.mTarget[0] = 10;
    v.mfStep(0.02f);
    float value = 10 * 1 * 0.02f;                       // follow 1
    float vel = (value - 0) * 0.02f * 0.5f;             // spring 0.5
    float t = 0.02f * 0.2f;
    vel *= 1 / (1 + t + t * t * t);
    // The spring adds about 0.2 * 0.02 * 0.5 = 0.002, while friction takes about 0.01, so the
    // expected velocity ends at zero.
    vel -= (0.5f + 0.00001f) * 0.02f;                   // friction stops it at zero
    if (vel < 0) vel = 0;
    EXPECT_FLOAT_EQ(v.mValue[0], value);
    EXPECT_FLOAT_EQ(v.mVelocity[0], vel);
    EXPECT_FLOAT_EQ(v.mPosition[0], (0 + vel) / 2 * 0.02f * 50);
}

TEST(SmoothVector, FrictionNeverCrossesZero)
{
    CSmoothVector v;
    v.mfStep(0.02f);                                    // zero stays zero
    EXPECT_EQ(v.mVelocity[0], 0.0f);
    // One step of friction is about 0.5 * 0.02 = 0.01, ten times this speed, and subtracting it in
    // full would reverse the motion.
    v.mVelocity[1] = 0.001f;                            // below one step of friction
    v.mVelocity[2] = -0.001f;
    v.mfStep(0.02f);
    EXPECT_EQ(v.mVelocity[1], 0.0f);
    EXPECT_EQ(v.mVelocity[2], 0.0f);
}

float gClock = 0;
float Clock() { return gClock; }

TEST(SmoothVector, RealTimeUpdateClampsItsStep)
{
    float (*old)() = gpfnSmoothClock;
    gpfnSmoothClock = Clock;
    CSmoothVector a = Moving(), b = Moving();
    gClock = 5;
    a.mfUpdate(0);                                      // 5 s since time 0: one second
    for (int i = 0; i < 50; i++)
        b.mfStep(0.02f);
    ExpectSame(a, b);
    // The last time is the clock's reading, not the simulated second, so the four seconds cut off
    // are not made up later.
    EXPECT_EQ(a.mLastTime, 5.0f);
    gClock = 4;                                         // the clock went back: 0.01 s
    a.mfUpdate(0);
    b.mfStep(0.01f);
    ExpectSame(a, b);
    // The clock pointer is global and would otherwise keep serving the test clock to later tests.
    gpfnSmoothClock = old;
}

TEST(SmoothVector, ResetGivesTheDefaults)
{
    CSmoothVector v = Moving();
    v.mFollow[0] = 3;
    v.mfReset();
    for (int i = 0; i < 3; i++)
    {
        EXPECT_EQ(v.mTarget[i], 0.0f);
        EXPECT_EQ(v.mVelocity[i], 0.0f);
        EXPECT_EQ(v.mFollow[i], 1.0f);
        EXPECT_EQ(v.mFriction[i], 0.5f);
        EXPECT_EQ(v.mDamping[i], 0.2f);
        EXPECT_EQ(v.mSpring[i], 0.5f);
    }
}

} // namespace
