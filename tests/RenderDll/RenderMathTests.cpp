/*
 * Checks the renderer's vector and matrix helpers, either against values worked out by hand or
 * against properties the result must keep, such as a matrix times its inverse giving the identity.
 * Matrices are 16 floats in rows with the translation in elements 12 to 14, and vectors multiply
 * from the left. RigidMatrix supplies the rotation-plus-translation inputs for the inversion and
 * decomposition tests, and ExpectVec and ExpectIdentity compare within a tolerance. The tests
 * share no state beyond reading the global NormalTable.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "RenderDll/Common/RenderMath.h"
#include "Shared/Malloc/MallocWindows.h"

namespace {

void ExpectVec(const SVec3& v, float x, float y, float z, float eps = 1e-5f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

void ExpectIdentity(const float* m, float eps = 1e-4f)
{
    // The diagonal elements 0, 5, 10 and 15 are the multiples of 5. An eps of 0 demands exact ones
    // and zeros.
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m[i], i % 5 == 0 ? 1.0f : 0.0f, eps) << "element " << i;
}

// Rotation about z by a, then about y by b, with a translation.
void RigidMatrix(float a, float b, float* m)
{
    float ca = cosf(a), sa = sinf(a), cb = cosf(b), sb = sinf(b);
    float rz[16] = {ca, sa, 0, 0, -sa, ca, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The translation sits in ry, the second factor, so no later rotation turns it and m ends with
    // exactly 3, -4, 5 in elements 12 to 14.
    float ry[16] = {cb, 0, -sb, 0, 0, 1, 0, 0, sb, 0, cb, 0, 3, -4, 5, 1};
    MatrixMultiply4(rz, ry, m);
}

} // namespace

TEST(RenderMath, NormalTableIsTheSubdividedIcosahedron)
{
    const SVec3* n = NormalTable.mNormals;
    ExpectVec(n[0], -0.525731f, 0.0f, 0.850651f);
    ExpectVec(n[1], -0.442863f, 0.238856f, 0.864188f);
    ExpectVec(n[2], -0.295242f, 0.0f, 0.955423f);
    ExpectVec(n[161], -0.688191f, -0.587785f, -0.425325f);
    for (int i = 0; i < 162; i++) {
        EXPECT_NEAR(n[i].x * n[i].x + n[i].y * n[i].y + n[i].z * n[i].z, 1.0f, 1e-5f);
        EXPECT_EQ(NormalToIndex(n[i]), i);   // all distinct, each its own nearest
    }
    ExpectIdentity(NormalTable.mIdentity, 0);
}

TEST(RenderMath, NormalToIndex)
{
    SVec3 up = {0, 0, 1}, zero = {0, 0, 0};
    // The index itself is not pinned, only that the entry found points straight up.
    int i = NormalToIndex(up);
    ExpectVec(NormalTable.mNormals[i], 0, 0, 1);
    // A zero vector has no nearest direction; callers get the valid index 0 rather than an error
    // value.
    EXPECT_EQ(NormalToIndex(zero), 0);
    // A long vector finds the same entry as its direction.
    SVec3 longUp = {0, 0, 50};
    EXPECT_EQ(NormalToIndex(longUp), i);
}

TEST(RenderMath, NextPowerOfTwo)
{
    // Exact powers stay as they are (64), others go up (65 to 128), and zero or a negative size
    // gives 0, so a caller cannot count on at least 1.
    const int cases[][2] = {{1, 1}, {2, 2}, {3, 4}, {64, 64}, {65, 128}, {0, 0}, {-5, 0}, {1000, 1024}};
    for (auto& c : cases)
        EXPECT_EQ(NextPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST(RenderMath, PlaneTypeAndSignBits)
{
    // Types 0 to 2 are for normals along a positive axis. A negative axis counts as general, type
    // 3, just like a slanted normal.
    SVec3 x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1}, negY = {0, -1, 0}, slant = {0.6f, 0.8f, 0};
    EXPECT_EQ(PlaneTypeForNormal(x), 0);
    EXPECT_EQ(PlaneTypeForNormal(y), 1);
    EXPECT_EQ(PlaneTypeForNormal(z), 2);
    EXPECT_EQ(PlaneTypeForNormal(negY), 3);
    EXPECT_EQ(PlaneTypeForNormal(slant), 3);

    SPlane p = {{-0.5f, 0.5f, -0.7f}, 0, 3, 0, 0, 0};
    SetPlaneSignBits(&p);
    // One bit for each negative component: x gives 1 and z gives 4, together 5.
    EXPECT_EQ(p.signbits, 5);
}

TEST(RenderMath, BoxPlaneSide)
{
    // The answer is 1 for a box in front, 2 for one behind and 3 for one crossing.
    SVec3 mins = {0, 0, 0}, maxs = {10, 10, 10}, mins5 = {0, 0, 5};
    SPlane axial = {{0, 0, 1}, 5, 2, 0, 0, 0};
    EXPECT_EQ(BoxPlaneSide(mins, maxs, &axial), 3);
    EXPECT_EQ(BoxPlaneSide(mins5, maxs, &axial), 1);   // touches at its minimum
    // Now the box only touches the plane with its top, z = 10, and that counts as behind.
    axial.dist = 10;
    EXPECT_EQ(BoxPlaneSide(mins, maxs, &axial), 2);

    const float s = sqrtf(0.5f);
    // Along (s, s, 0) the box spans 0 to 14.14, so a distance of 20 leaves it behind, -1 in front
    // and 7 cuts it. Along (-s, 0, -s) the span is -14.14 to 0.
    struct { SVec3 n; float d; int side; } cases[] = {
        {{s, s, 0}, 20.0f, 2},        // box wholly behind
        {{s, s, 0}, -1.0f, 1},        // wholly in front
        {{s, s, 0}, 7.0f, 3},         // crossing
        {{-s, 0, -s}, -7.0f, 3},      // negative normal, crossing
        {{-s, 0, -s}, -15.0f, 1},
        {{-s, 0, -s}, 0.5f, 2},
    };
    for (auto& c : cases) {
        SPlane p = {{c.n.x, c.n.y, c.n.z}, c.d, 3, 0, 0, 0};
        // The initialiser leaves the sign bits at 0, which would be wrong for the negative
        // normals, so they are derived before the plane is used.
        SetPlaneSignBits(&p);
        EXPECT_EQ(BoxPlaneSide(mins, maxs, &p), c.side) << c.d;
    }
}

TEST(RenderMath, AxesAndRotation)
{
    SVec3 f, r, u;
    // Angles are in degrees, pitch in x and yaw in y. A positive pitch looks down, which is why 90
    // gives (0, 0, -1).
    SVec3 yaw90 = {0, 90, 0}, pitch90 = {90, 0, 0};
    AnglesToAxes(yaw90, &f, &r, &u);
    ExpectVec(f, 0, 1, 0);
    ExpectVec(r, 1, 0, 0);
    ExpectVec(u, 0, 0, 1);
    // The axes a caller does not want may be null.
    AnglesToAxes(pitch90, &f, nullptr, nullptr);
    ExpectVec(f, 0, 0, -1);

    SVec3 z = {0, 0, 1}, px = {1, 0, 0}, out;
    RotateAroundAxis(out, z, px, 90);
    ExpectVec(out, 0, 1, 0);
    SVec3 diag = {sqrtf(1.0f / 3), sqrtf(1.0f / 3), sqrtf(1.0f / 3)}, p = {1, 2, 3};
    RotateAroundAxis(out, diag, px, 120);   // a third of a turn about the diagonal
    ExpectVec(out, 0, 1, 0);
    RotateAroundAxis(out, diag, p, 360);
    ExpectVec(out, 1, 2, 3, 1e-4f);

    // Many vectors would do, so only the right angle and the unit length are checked.
    SVec3 perp;
    SVec3 v = {0.6f, 0, 0.8f};
    AnyPerpendicular(perp, v);
    EXPECT_NEAR(perp.x * v.x + perp.y * v.y + perp.z * v.z, 0, 1e-6f);
    EXPECT_NEAR(perp.x * perp.x + perp.y * perp.y + perp.z * perp.z, 1, 1e-6f);
}

TEST(RenderMath, MatrixMultiply3)
{
    SVec3 a[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, b[3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 2}}, c[3];
    MatrixMultiply3(a, b, c);
    // Row 0 is 1 * (0, 1, 0) + 2 * (1, 0, 0) + 3 * (0, 0, 2) = (2, 1, 6). With the factors swapped
    // it would be (4, 5, 6), so this pins the order.
    ExpectVec(c[0], 2, 1, 6);
    ExpectVec(c[1], 5, 4, 12);
    ExpectVec(c[2], 8, 7, 18);
}

TEST(RenderMath, MatrixInvert)
{
    // The upper 3x3 block is all zero and has no inverse. The result is then the exact identity,
    // and the translation 7, 8, 9 is dropped.
    float zero[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9, 1}, inv[16], prod[16];
    MatrixInvert(zero, inv);
    ExpectIdentity(inv, 0);

    float m[16];
    RigidMatrix(0.7f, -0.3f, m);
    MatrixInvert(m, inv);
    MatrixMultiply4(m, inv, prod);
    ExpectIdentity(prod);
    // The last column of an affine inverse must be exact, not merely close.
    EXPECT_EQ(inv[3], 0.0f);
    EXPECT_EQ(inv[15], 1.0f);

    // Projective: the block path.
    float proj[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1.5f, 1, 0, 0, -2, 0.5f};
    MatrixInvert(proj, inv);
    MatrixMultiply4(proj, inv, prod);
    ExpectIdentity(prod);
    float general[16] = {4, 1, 0, 2, 1, 3, 1, 0, 0, 1, 5, 1, 2, 0, 1, 6};
    MatrixInvert(general, inv);
    MatrixMultiply4(inv, general, prod);
    ExpectIdentity(prod);
}

TEST(RenderMath, DecomposeRigidMatrix)
{
    float m[16];
    RigidMatrix(0.5f, 0.25f, m);
    SMatrixParts parts;
    DecomposeMatrix(m, &parts);
    ExpectVec(parts.mTrans, 3, -4, 5);
    ExpectVec(parts.mScale, 1, 1, 1);
    // The quaternion rebuilds the rotation rows (row-vector convention).
    const float w = parts.mQuat[0], x = parts.mQuat[1], y = parts.mQuat[2], z = parts.mQuat[3];
    EXPECT_NEAR(w * w + x * x + y * y + z * z, 1, 1e-5f);
    // mQuat holds w first. With w last, or with the signs of the w terms flipped, these rows would
    // come out as another rotation or its transpose.
    float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y),
                  2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
                  2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(r[i * 3 + j], m[i * 4 + j], 1e-5f) << i << "," << j;
    // Euler angles x, y, z rebuild row 0.
    const SVec3& a = parts.mAngles;
    EXPECT_NEAR(cosf(a.y) * cosf(a.z), m[0], 1e-5f);
    EXPECT_NEAR(cosf(a.y) * sinf(a.z), m[1], 1e-5f);
    EXPECT_NEAR(-sinf(a.y), m[2], 1e-5f);

    SVec3 t, s, ang;
    float q[4];
    // The return value is 1 on success. Each output may be null, but a null matrix gives 0.
    EXPECT_EQ(DecomposeMatrixXYZ(m, &t, &s, q, &ang), 1);
    EXPECT_EQ(q[0], parts.mQuat[0]);
    EXPECT_EQ(DecomposeMatrixXYZ(m, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(DecomposeMatrixXYZ(nullptr, &t, &s, q, &ang), 0);
}

TEST(RenderMath, DecomposeMirroredAndPitched)
{
    // Scaled by -1 along y: all three scales negative, rotation negated.
    float m[16];
    RigidMatrix(0.3f, 0.2f, m);
    // Negating one row makes the determinant negative, which no rotation can have, so the
    // decomposition moves the sign into the scales.
    for (int j = 0; j < 3; j++)
        m[4 + j] = -m[4 + j];
    SMatrixParts p;
    DecomposeMatrix(m, &p);
    EXPECT_LT(p.mScale.x, 0);
    EXPECT_LT(p.mScale.y, 0);
    EXPECT_LT(p.mScale.z, 0);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(p.mScale[i] * p.mRot[i][j], m[i * 4 + j], 1e-5f);

    // Row 0 straight down: the fixed pitch and no z angle.
    float pitched[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    // With -sin(y) = -1 the cosine of y is 0, and turns about x and z can no longer be told apart;
    // z is set to 0 and x takes the whole turn. The expected pitch is the constant 1.570795, a
    // little under half pi.
    DecomposeMatrix(pitched, &p);
    EXPECT_FLOAT_EQ(p.mAngles.y, 1.570795f);
    EXPECT_EQ(p.mAngles.z, 0.0f);
    EXPECT_NEAR(p.mAngles.x, 0, 1e-6f);
}


