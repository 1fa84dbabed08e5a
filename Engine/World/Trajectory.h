#pragma once
// Trajectory evaluation, shared by the client game, server physics and the
// player movement: the position and the velocity of a trajectory at a time.
struct STrajectory;

// Types of trType.
enum
{
    TR_STATIONARY   = 0,
    TR_INTERPOLATE1 = 1,
    TR_INTERPOLATE  = 2,   // stationary, drawn between snapshots
    TR_LINEAR       = 3,
    TR_LINEAR_STOP  = 4,
    TR_SINE         = 5,
    TR_GRAVITY      = 6
};

// An unknown type is a fatal error.
void EvalTrajectory(const STrajectory* tr, float time, float* result);
void EvalTrajectoryDelta(const STrajectory* tr, float time, float* result);
