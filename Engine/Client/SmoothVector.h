#pragma once
// A three-component value that chases a target through a lag and a damped
// spring, stepped in fixed sub-steps of at most 0.02 s.

class CSmoothVector
{
public:
    float mValue[3];        // the lagged value
    float mTarget[3];       // where the value goes
    float mFollow[3];       // rate at which the value follows the target
    float mVelocity[3];     // velocity of the output
    float mLastTime;        // host time of the last update by real time
    float mFriction[3];     // constant deceleration of the velocity
    float mDamping[3];
    float mPosition[3];     // the output
    float mSpring[3];       // pull of the velocity towards the value

    CSmoothVector() { mfReset(); }
    virtual ~CSmoothVector() {}

    // Advances by dt seconds; dt 0 steps by the host clock since the last update.
    void mfUpdate(float dt);
    void mfStep(float h);
    void mfReset();
};

// The host clock the smoothing vectors step by when given no time.
extern float (*gpfnSmoothClock)();
