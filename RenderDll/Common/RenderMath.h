#pragma once
// Math of the render code: vectors, planes, view axes, 3x3 and 4x4 matrices,
// bone matrix decomposition, the vertex-normal table, texture sizes.
// Angles are degrees except the decomposition's outputs (radians).
// Matrices are row-major; 4x4 rows 0..2 are the axes, row 3 the translation.
#include <cstddef>
#include "RenderDll/Common/Vec3.h"

struct SPlane
{
    SVec3         normal;
    float         dist;
    unsigned char type;      // 0, 1, 2: normal is +x, +y, +z; 3 otherwise
    unsigned char signbits;  // bit i: normal[i] < 0
    unsigned char pad[2];
};

static_assert(sizeof(SPlane) == 20);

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

// Bodies of the render code's operator new and delete (engine allocator).
void* RenderNew(size_t size);
void  RenderDelete(void* block);

int  NormalToIndex(const SVec3& dir);
void RotateAroundAxis(SVec3& dst, const SVec3& dir, const SVec3& point, float degrees);
void AnglesToAxes(const SVec3& angles, SVec3* forward, SVec3* right, SVec3* up);
void ProjectOntoPlane(SVec3& dst, const SVec3& p, const SVec3& normal);
void AnyPerpendicular(SVec3& dst, const SVec3& src);
void MatrixMultiply3(const SVec3* a, const SVec3* b, SVec3* out);
void SetPlaneSignBits(SPlane* plane);
int  BoxPlaneSide(const SVec3& mins, const SVec3& maxs, const SPlane* plane);
int  PlaneTypeForNormal(const SVec3& normal);
int  NextPowerOfTwo(int n);
void MatrixInvert(const float* src, float* dst);
void MatrixMultiply4(const float* a, const float* b, float* out);
void DecomposeMatrix(const float* m, SMatrixParts* out);
int  DecomposeMatrixXYZ(const float* m, SVec3* trans, SVec3* scale, float* quat, SVec3* angles);
