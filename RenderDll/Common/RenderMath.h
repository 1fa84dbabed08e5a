#pragma once
// Math of the render code: vectors, planes, view axes, 3x3 and 4x4 matrices,
// bone matrix decomposition, the vertex-normal table, texture sizes.
// Angles are degrees except the decomposition's outputs (radians).
// Matrices are row-major; 4x4 rows 0..2 are the axes, row 3 the translation.
#include <cstddef>
#include "RenderDll/Common/Vec3.h"
#include "Shared/Basic/MathLib.h"   // SPlane and SetPlaneSignBits: one plane record for engine and drivers

// A plane's normal seen as a render vector.
inline const SVec3& PlaneNormal(const SPlane* p) { return *reinterpret_cast<const SVec3*>(p->normal); }

struct SMatrixParts
{
    SVec3 mTrans;
    SVec3 mScale;
    SVec3 mAngles;    // radians, about x, y, z
    float mQuat[4];   // w, x, y, z
    SVec3 mRot[3];    // normalised rotation rows
};

// 162 unit normals (icosahedron subdivided twice), then an identity matrix.
struct SNormalTable
{
    SVec3 mNormals[162];
    float mIdentity[16];
};
extern const SNormalTable NormalTable;


// The vector helpers of the game code, for render vectors.
inline float* VecFloats(SVec3* v) { return v ? &v->x : nullptr; }
inline void RotateAroundAxis(SVec3& dst, const SVec3& dir, const SVec3& point, float degrees)
{
    RotateAroundAxis(&dst.x, &dir.x, &point.x, degrees);
}
inline void AnglesToAxes(const SVec3& angles, SVec3* forward, SVec3* right, SVec3* up)
{
    AnglesToAxes(&angles.x, VecFloats(forward), VecFloats(right), VecFloats(up));
}
inline void ProjectOntoPlane(SVec3& dst, const SVec3& p, const SVec3& normal)
{
    ProjectOntoPlane(&dst.x, &p.x, &normal.x);
}
inline void AnyPerpendicular(SVec3& dst, const SVec3& src) { AnyPerpendicular(&dst.x, &src.x); }
inline void MatrixMultiply3(const SVec3* a, const SVec3* b, SVec3* out)
{
    typedef const float (*Rows)[3];
    MatrixMultiply3(reinterpret_cast<Rows>(a), reinterpret_cast<Rows>(b), reinterpret_cast<float (*)[3]>(out));
}
inline int BoxPlaneSide(const SVec3& mins, const SVec3& maxs, const SPlane* plane)
{
    return BoxPlaneSide(&mins.x, &maxs.x, plane);
}

int  NormalToIndex(const SVec3& dir);
int  PlaneTypeForNormal(const SVec3& normal);
int  NextPowerOfTwo(int n);
void MatrixInvert(const float* src, float* dst);
// Inverse square root: a bit-level estimate with one Newton step, 0 for 0
// and below (it lives with the evaluation routines).
float InvSqrt(float x);
void MatrixMultiply4(const float* a, const float* b, float* out);
void DecomposeMatrix(const float* m, SMatrixParts* out);
int  DecomposeMatrixXYZ(const float* m, SVec3* trans, SVec3* scale, float* quat, SVec3* angles);
