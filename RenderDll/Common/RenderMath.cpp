// Math of the render code.
#include "RenderDll/Common/RenderMath.h"
#include <cmath>
#include <cstring>

// Supplies the render code's vector and 4x4 matrix math, together with a constant table of normals
// and the identity matrix. Matrices are 16 floats in row order, applied to row vectors, so the
// translation sits in elements 12 to 14. Inversion takes a shorter path for affine matrices and
// works in 2x2 blocks for the rest. Decomposition splits a matrix into translation, scale,
// rotation rows, angles and quaternion, and DecomposeMatrixXYZ hands out just the parts its caller
// asks for.
const SNormalTable NormalTable =
{
  {
#include "Shared/Basic/NormalTable.inc"
  },
  { 1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1 }
};

static inline float Dot(const SVec3& a, const SVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

static inline void Cross(const SVec3& a, const SVec3& b, SVec3& c)
{
    c.x = a.y * b.z - a.z * b.y;
    c.y = a.z * b.x - a.x * b.z;
    c.z = a.x * b.y - a.y * b.x;
}

// A zero vector is left as it is, which avoids dividing by zero.
static inline void Normalize(SVec3& v)
{
    float l = sqrtf(Dot(v, v));
    if (l != 0.0f) {
        float il = 1.0f / l;
        v.x *= il; v.y *= il; v.z *= il;
    }
}

// Linear search for the largest dot product. The length of dir scales all products alike, so it
// need not be a unit vector. On a tie the lower index wins, and a zero vector gives 0.
int NormalToIndex(const SVec3& dir)
{
    int best = 0;
    float bestDot = Dot(dir, NormalTable.mNormals[0]);
    for (int i = 1; i < 162; i++) {
        float d = Dot(dir, NormalTable.mNormals[i]);
        if (d > bestDot) {
            bestDot = d;
            best = i;
        }
    }
    return best;
}

// Compares exactly and knows the positive axes only: (0, 1, 0) gives 1, while (0, -1, 0) or a
// slightly tilted normal gives 3.
int PlaneTypeForNormal(const SVec3& n)
{
    if (n.x == 1.0f) return 0;
    if (n.y == 1.0f) return 1;
    if (n.z == 1.0f) return 2;
    return 3;
}

// Finds the highest set bit and doubles it unless n is already a power of two: 5 has top 4 and
// gives 8, 8 stays 8. Zero and negative input give 0.
int NextPowerOfTwo(int n)
{
    if (n <= 0)
        return 0;
    unsigned v = (unsigned)n, top = 1;
    while (v >> 1) {
        v >>= 1;
        top <<= 1;
    }
    if (top != (unsigned)n)
        top <<= 1;
    return (int)top;
}

// 2x2 helpers of the block inversion, row-major.
static void Inv2(const float* m, float* r)
{
    float id = 1.0f / (m[0] * m[3] - m[1] * m[2]);
    r[0] = m[3] * id;
    r[1] = -m[1] * id;
    r[2] = -m[2] * id;
    r[3] = m[0] * id;
}

// The temporaries let r be the same array as a or b.
static void Mul2(const float* a, const float* b, float* r)
{
    float t0 = a[0] * b[0] + a[1] * b[2];
    float t1 = a[0] * b[1] + a[1] * b[3];
    float t2 = a[2] * b[0] + a[3] * b[2];
    float t3 = a[2] * b[1] + a[3] * b[3];
    r[0] = t0; r[1] = t1; r[2] = t2; r[3] = t3;
}

void MatrixInvert(const float* m, float* d)
{
    // An exact test for a last column of 0, 0, 0, 1; any deviation takes the general path.
    if (m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f) {
        // Affine: adjugate of the 3x3, then the translation.
        float c00 = m[5] * m[10] - m[6] * m[9];
        float c01 = m[6] * m[8] - m[4] * m[10];
        float c02 = m[4] * m[9] - m[5] * m[8];
        float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
        // A singular affine matrix yields the identity, with no sign of failure to the caller.
        if (det == 0.0f) {
            memcpy(d, NormalTable.mIdentity, sizeof NormalTable.mIdentity);
            return;
        }
        float id = 1.0f / det;
        // The result is built here and the translation saved before d is written, so d may be the
        // same array as m.
        float r[9];
        r[0] = c00 * id;
        r[1] = (m[2] * m[9] - m[1] * m[10]) * id;
        r[2] = (m[1] * m[6] - m[2] * m[5]) * id;
        r[3] = c01 * id;
        r[4] = (m[0] * m[10] - m[2] * m[8]) * id;
        r[5] = (m[2] * m[4] - m[0] * m[6]) * id;
        r[6] = c02 * id;
        r[7] = (m[1] * m[8] - m[0] * m[9]) * id;
        r[8] = (m[0] * m[5] - m[1] * m[4]) * id;
        float t0 = m[12], t1 = m[13], t2 = m[14];
        for (int i = 0; i < 3; i++) {
            d[i * 4 + 0] = r[i * 3 + 0];
            d[i * 4 + 1] = r[i * 3 + 1];
            d[i * 4 + 2] = r[i * 3 + 2];
            d[i * 4 + 3] = 0.0f;
        }
        // The new translation is the old one, negated and passed through the inverted 3x3: a scale
        // of 2 with a translation of 10 gives 0.5 and -5.
        for (int j = 0; j < 3; j++)
            d[12 + j] = -(t0 * r[j] + t1 * r[3 + j] + t2 * r[6 + j]);
        d[15] = 1.0f;
        return;
    }

    // General: 2x2 blocks [A B; C D] and the Schur complement of A.
    float A[4] = {m[0], m[1], m[4], m[5]};
    float B[4] = {m[2], m[3], m[6], m[7]};
    float C[4] = {m[8], m[9], m[12], m[13]};
    float D[4] = {m[10], m[11], m[14], m[15]};
    float iA[4], CiA[4], iAB[4], S[4], iS[4], t[4];
    Inv2(A, iA);
    Mul2(C, iA, CiA);
    Mul2(iA, B, iAB);
    Mul2(CiA, B, t);
    // S = D - C A^-1 B. Its inverse is the lower right block of the result, and the other three
    // blocks are built from it.
    for (int i = 0; i < 4; i++)
        S[i] = D[i] - t[i];
    Inv2(S, iS);
    float rB[4], rC[4], rA[4];
    Mul2(iAB, iS, rB);             // A^-1 B S^-1
    Mul2(iS, CiA, rC);             // S^-1 C A^-1
    Mul2(rB, CiA, t);              // A^-1 B S^-1 C A^-1
    // The signs change only now, because the product just above needs rB before its negation.
    for (int i = 0; i < 4; i++) {
        rA[i] = iA[i] + t[i];
        rB[i] = -rB[i];
        rC[i] = -rC[i];
    }
    d[0] = rA[0];  d[1] = rA[1];  d[2] = rB[0];  d[3] = rB[1];
    d[4] = rA[2];  d[5] = rA[3];  d[6] = rB[2];  d[7] = rB[3];
    d[8] = rC[0];  d[9] = rC[1];  d[10] = iS[0]; d[11] = iS[1];
    d[12] = rC[2]; d[13] = rC[3]; d[14] = iS[2]; d[15] = iS[3];
}

// For row vectors the product applies a first, then b: a translation of 1 followed by a scale of 2
// leaves 2 in the translation row. The local result lets out be the same array as a or b.
void MatrixMultiply4(const float* a, const float* b, float* out)
{
    float r[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] +
                           a[i * 4 + 2] * b[2 * 4 + j] + a[i * 4 + 3] * b[3 * 4 + j];
    memcpy(out, r, sizeof r);
}

void DecomposeMatrix(const float* m, SMatrixParts* out)
{
    SVec3 row0 = {m[0], m[1], m[2]};
    SVec3 row1 = {m[4], m[5], m[6]};
    SVec3 row2 = {m[8], m[9], m[10]};
    out->mTrans.Set(m[12], m[13], m[14]);

    SVec3 r0 = row0, r1, r2;
    out->mScale.x = sqrtf(Dot(r0, r0));
    Normalize(r0);

    float k = Dot(row0, row1);
    r1.Set(row1.x - k * row0.x, row1.y - k * row0.y, row1.z - k * row0.z);
    out->mScale.y = sqrtf(Dot(r1, r1));
    Normalize(r1);

    k = Dot(row0, row2);
    r2.Set(row2.x - k * row0.x, row2.y - k * row0.y, row2.z - k * row0.z);
    out->mScale.z = sqrtf(Dot(r2, r2));
    Normalize(r2);

    SVec3 c;
    Cross(r1, r2, c);
    // A negative triple product means the matrix mirrors. Negating three rows makes it a proper
    // rotation, and negating the scales too keeps scale times row unchanged: a mirror in x alone
    // comes out as scale (-1, -1, -1) with the y and z rows reversed.
    if (Dot(r0, c) < 0.0f) {
        for (int i = 0; i < 3; i++) {
            r0[i] = -r0[i];
            r1[i] = -r1[i];
            r2[i] = -r2[i];
            out->mScale[i] = -out->mScale[i];
        }
    }
    out->mRot[0] = r0;
    out->mRot[1] = r1;
    out->mRot[2] = r2;

    // The angles are in radians, for rotations about x, then y, then z. cy is the cosine of the y
    // angle.
    float cy = sqrtf(1.0f - r0.z * r0.z);
    if (cy >= 0.00001f) {
        out->mAngles.y = atan2f(-r0.z, cy);
        out->mAngles.x = atan2f(r1.z, r2.z);
        out->mAngles.z = atan2f(r0.y, r0.x);
    } else {
        // With y at a quarter turn, x and z turn about the same axis and cannot be told apart, so
        // z is set to 0 and x takes the whole turn.
        out->mAngles.y = -r0.z > 0 ? 1.570795f : -1.570795f;
        out->mAngles.x = atan2f(-r2.y, r1.y);
        out->mAngles.z = 0.0f;
    }

    const SVec3* r = out->mRot;
    float* q = out->mQuat;
    float t = r[0].x + r[1].y + r[2].z;
    // The quaternion holds its scalar part first. The identity has trace 3, so s is 2, q[0] is 1
    // and the rest are 0.
    if (t > 0.0f) {
        float s = sqrtf(t + 1.0f);
        q[0] = s * 0.5f;
        s = 0.5f / s;
        q[1] = (r[1].z - r[2].y) * s;
        q[2] = (r[2].x - r[0].z) * s;
        q[3] = (r[0].y - r[1].x) * s;
    } else {
        static const int next[3] = {1, 2, 0};
        // Starts from the largest diagonal element, which keeps the root, and so the divisor, away
        // from zero. A half turn about x has the diagonal 1, -1, -1: s is 2 and q[1] is 1.
        int i = 0;
        if (r[1].y > r[0].x) i = 1;
        if (r[2].z > r[i][i]) i = 2;
        int j = next[i], kk = next[j];
        float s = sqrtf(r[i][i] - (r[j][j] + r[kk][kk]) + 1.0f);
        q[1 + i] = s * 0.5f;
        s = 0.5f / s;
        q[0] = (r[j][kk] - r[kk][j]) * s;
        q[1 + j] = (r[i][j] + r[j][i]) * s;
        q[1 + kk] = (r[i][kk] + r[kk][i]) * s;
    }
}

// Each output pointer may be null and is then skipped. A null matrix returns 0 and leaves the
// outputs untouched.
int DecomposeMatrixXYZ(const float* m, SVec3* trans, SVec3* scale, float* quat, SVec3* angles)
{
    if (!m)
        return 0;
    SMatrixParts parts;
    DecomposeMatrix(m, &parts);
    if (trans) *trans = parts.mTrans;
    if (scale) *scale = parts.mScale;
    if (quat) memcpy(quat, parts.mQuat, sizeof parts.mQuat);
    if (angles) *angles = parts.mAngles;
    return 1;
}
