// Smoothing vectors of the aim dynamics.
#include "Engine/Client/SmoothVector.h"
#include "Engine/App/RealNorvaApp.h"

static float HostClock()
{
    return gHostState.mflCurTime;
}

// Called through a pointer so that another time source can be put in; only updates with dt 0 use
// it.
float (*gpfnSmoothClock)() = HostClock;

void CSmoothVector::mfReset()
{
    for (int i = 0; i < 3; i++)
    {
        mValue[i] = mTarget[i] = mVelocity[i] = mPosition[i] = 0;
        mFollow[i] = 1;
        mFriction[i] = 0.5f;
        mDamping[i] = 0.2f;
        mSpring[i] = 0.5f;
    }
    // The first clock-driven update after a reset measures from 0, which the one second cap below
    // keeps short.
    mLastTime = 0;
}

void CSmoothVector::mfUpdate(float dt)
{
    if (dt == 0)
    {
        float now = gpfnSmoothClock();
        dt = now - mLastTime;
        mLastTime = now;
        // A long gap counts as one second, and a clock that went back as 0.01 s.
        if (dt > 1)
            dt = 1;
        else if (dt < 0)
            dt = 0.01f;
    }
    else
    {
        if (dt > 1)
            dt = 1;
        else if (dt < 0.001f)
            dt = 0.001f;
        mLastTime += dt;
    }
    // The float remainder of the last sub-step is no step of its own.
    while (dt > 1e-6f)
    {
        // A dt of 0.05 runs as 0.02, 0.02 and 0.01.
        mfStep(dt < 0.02f ? dt : 0.02f);
        dt -= 0.02f;
    }
}

void CSmoothVector::mfStep(float h)
{
    for (int i = 0; i < 3; i++)
    {
        mValue[i] += (mTarget[i] - mValue[i]) * mFollow[i] * h;
        float old = mVelocity[i];
        mVelocity[i] += (mValue[i] - mPosition[i]) * h * mSpring[i];
        float t = h * mDamping[i];
        // The factor lies between 0 and 1 for non-negative damping, so damping slows the velocity
        // but cannot reverse it.
        mVelocity[i] *= 1.0f / (1.0f + t + t * t * t);
        float f = (mFriction[i] + 0.00001f) * h;
        if (mVelocity[i] > 0)
        {
            mVelocity[i] -= f;
            // Friction stops at zero instead of pushing the other way.
            if (mVelocity[i] < 0)
                mVelocity[i] = 0;
        }
        else if (mVelocity[i] < 0)
        {
            mVelocity[i] += f;
            if (mVelocity[i] > 0)
                mVelocity[i] = 0;
        }
        // Uses the mean of old and new velocity; at h 0.02 the factor h * 50 is 1.
        mPosition[i] += (old + mVelocity[i]) / 2 * h * 50;
    }
}
