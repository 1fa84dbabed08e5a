/*
 * Evaluates a trajectory at a given time, without stepping or stored state. One function writes
 * the position and the other the velocity, each by its own switch on trType, so a new type needs a
 * case in both. Times are measured from trTime, where the moving types start at trBase. The caller
 * supplies room for three floats in result, and an unknown type ends in mfFatal.
 */
#include "Engine/World/Trajectory.h"
#include <cmath>
#include "Engine/Net/NetState.h"
#include "System/Win32/SystemDriver.h"

static const float kTwoPi = 6.283185307179586f;

void EvalTrajectory(const STrajectory* tr, float time, float* result)
{
    float d;
    switch (tr->trType)
    {
    case TR_STATIONARY:
    case TR_INTERPOLATE1:
    case TR_INTERPOLATE:
        for (int i = 0; i < 3; i++)
            result[i] = tr->trBase[i];
        break;
    case TR_LINEAR:
        d = time - tr->trTime;
        for (int i = 0; i < 3; i++)
            result[i] = tr->trBase[i] + tr->trDelta[i] * d;
        break;
    case TR_LINEAR_STOP:
        // Past its end the object rests at its final position: with trTime 10 and trDuration 4,
        // any time above 14 counts as 14.
        if (time > tr->trTime + tr->trDuration)
            time = tr->trTime + tr->trDuration;
        d = time - tr->trTime;
        if (d < 0)
            d = 0;
        for (int i = 0; i < 3; i++)
            result[i] = tr->trBase[i] + tr->trDelta[i] * d;
        break;
    case TR_SINE:
        d = std::sin((time - tr->trTime) / tr->trDuration * kTwoPi);
        for (int i = 0; i < 3; i++)
            result[i] = tr->trBase[i] + tr->trDelta[i] * d;
        break;
    case TR_GRAVITY:
        d = time - tr->trTime;
        for (int i = 0; i < 3; i++)
            result[i] = tr->trBase[i] + tr->trDelta[i] * d;
        // With gravity 800 and d = 0.5 the drop is 100, while EvalTrajectoryDelta takes 400 off
        // the vertical velocity.
        result[2] -= 0.5f * tr->trGravity * d * d;
        break;
    default:
        gpSystem->mfFatal("CClientGame::mfEvalTrajectory: unknown Trajectory Type: %i", tr->trType);
    }
}

void EvalTrajectoryDelta(const STrajectory* tr, float time, float* result)
{
    float d;
    switch (tr->trType)
    {
    case TR_STATIONARY:
    case TR_INTERPOLATE1:
    case TR_INTERPOLATE:
        result[0] = result[1] = result[2] = 0;
        break;
    case TR_LINEAR:
        for (int i = 0; i < 3; i++)
            result[i] = tr->trDelta[i];
        break;
    case TR_LINEAR_STOP:
        // The end moment itself still reports trDelta; only later times report rest.
        if (time > tr->trTime + tr->trDuration)
            result[0] = result[1] = result[2] = 0;
        else
            for (int i = 0; i < 3; i++)
                result[i] = tr->trDelta[i];
        break;
    case TR_SINE:
        d = std::cos((time - tr->trTime) / tr->trDuration * kTwoPi) * 0.5f;
        for (int i = 0; i < 3; i++)
            result[i] = tr->trDelta[i] * d;
        break;
    case TR_GRAVITY:
        d = time - tr->trTime;
        for (int i = 0; i < 3; i++)
            result[i] = tr->trDelta[i];
        result[2] -= tr->trGravity * d;
        break;
    default:
        gpSystem->mfFatal("CClientGame::mfEvalTrajectoryDelta: unknown Trajectory Type: %i", tr->trType);
    }
}
