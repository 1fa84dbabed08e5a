#pragma once
// Vector, angle and plane helpers of the game code, and the table-driven
// square root. Angles are degrees; vectors are three floats.

#define NUMVERTEXNORMALS 162

// Plane record of the level model and the world queries.
struct SPlane
{
    float         normal[3];
    float         dist;
    unsigned char type;       // 0, 1, 2 along x, y, z; higher for any other
    unsigned char signbits;   // bit i set when normal[i] < 0
    unsigned char normalindex; // nearest entry of the unit-normal table
    unsigned char pad;
};
static_assert(sizeof(SPlane) == 20, "plane record");

#include <cmath>

inline float VecDot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float VecLength(const float* v) { return std::sqrt(VecDot(v, v)); }

extern const float gNormalTable[NUMVERTEXNORMALS][3];
extern float gZeroVector[3];
extern unsigned gSqrtTable[65536];

void  GetNormalByIndex(int index, float* out);
void  AnglesToAxes(const float* angles, float* forward, float* right, float* up);
// The same axes from the sines and cosines of pitch, yaw and roll (in that order).
void  SinCosToAxes(const float* s, const float* c, float* forward, float* right, float* up);
void  DirectionToAngles(const float* dir, float* angles);
void  AxesToAngles(const float* forward, const float* up, float* angles);
void  PerpendicularAxes(const float* forward, float* right, float* up);
void  AnyPerpendicular(float* out, const float* v);
void  ProjectOntoPlane(float* out, const float* p, const float* n);
void  RotateAroundAxis(float* out, const float* dir, const float* p, float degrees);
void  MakeAxesFromForward(float axes[3][3], float roll);
void  MatrixMultiply3(const float a[3][3], const float b[3][3], float out[3][3]);
float LerpAngleDeg(float from, float to, float frac);
float QuantizeAngle(float angle);
float WrapAngle(float angle);
void  WrapAngles(float* angles);
int   BoxPlaneSide(const float* mins, const float* maxs, const SPlane* plane);
void  SetPlaneSignBits(SPlane* plane);
int   PointPlaneSide(const float* p, float epsilon, const SPlane* plane);

// Builds the square-root tables; run once at start-up before FastSqrt.
void  InitSqrtTables();
float FastSqrt(float x);

// The process-wide table of 256 fixed fractions in [0, 1) with its rolling
// index: every read takes the entry at the index and moves the index on by
// one, wrapping at 256, so all its readers share one sequence.
extern const float   RandomFractions[256];
extern unsigned char gRandomFractionIndex;
inline float NextRandomFraction() { return RandomFractions[gRandomFractionIndex++]; }
