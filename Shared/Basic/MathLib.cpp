/*
 * Converts between angles, directions and axes, classifies points and boxes against planes, and
 * supplies a bit-level square root and a table of scrambled fractions. Angle triples hold pitch,
 * yaw and roll in that order. AnyPerpendicular projects a coordinate axis through
 * ProjectOntoPlane; RotateAroundAxis and MakeAxesFromForward build their frames on it.
 * BoxPlaneSide depends on the sign bits that SetPlaneSignBits stores, so those must be set first
 * for planes not along an axis.
 */
#include "Shared/Basic/MathLib.h"
#include <cmath>
#include <cstdint>
#include <cstring>

#define DEG2RAD(a) ((a) * (M_PI / 180.0))
#define RAD2DEG 57.29577791868204

const float gNormalTable[NUMVERTEXNORMALS][3] =
{
#include "Shared/Basic/NormalTable.inc"
};

float gZeroVector[3] = { 0, 0, 0 };
unsigned gSqrtTable[65536];

static inline float Dot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static inline void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

static inline void Normalize(float* v)
{
    float len = sqrtf(Dot(v, v));
    // A zero vector is left as it is, which avoids a division by zero; AxesToAngles relies on this
    // when the two up vectors are equal.
    if (len)
    {
        float inv = 1 / len;
        v[0] *= inv;
        v[1] *= inv;
        v[2] *= inv;
    }
}

void GetNormalByIndex(int index, float* out)
{
    // An index outside the table gives the zero vector instead of reading past the end.
    const float* n = index >= 0 && index < NUMVERTEXNORMALS ? gNormalTable[index] : gZeroVector;
    out[0] = n[0];
    out[1] = n[1];
    out[2] = n[2];
}

// sin and cos of an angle in radians; a zero angle (either sign) gives
// exactly what the library gives for it, without the call.
static void SinCos(double a, float* s, float* c)
{
    if (a == 0)
    {
        *s = (float)a;
        *c = 1;
        return;
    }
    *s = (float)sin(a);
    *c = (float)cos(a);
}

void AnglesToAxes(const float* angles, float* forward, float* right, float* up)
{
    float s[3], c[3];
    SinCos(DEG2RAD(angles[0]), &s[0], &c[0]);
    SinCos(DEG2RAD(angles[1]), &s[1], &c[1]);
    SinCos(DEG2RAD(angles[2]), &s[2], &c[2]);
    SinCosToAxes(s, c, forward, right, up);
}

void SinCosToAxes(const float* s, const float* c, float* forward, float* right, float* up)
{
    // All angles zero give forward (1, 0, 0), right (0, -1, 0) and up (0, 0, 1). A positive pitch
    // tips forward down, hence the minus sign on sp.
    const float sp = s[0], cp = c[0], sy = s[1], cy = c[1], sr = s[2], cr = c[2];
    if (forward)
    {
        forward[0] = cp * cy;
        forward[1] = cp * sy;
        forward[2] = -sp;
    }
    if (right)
    {
        right[0] = -sr * sp * cy + cr * sy;
        right[1] = -sr * sp * sy - cr * cy;
        right[2] = -sr * cp;
    }
    if (up)
    {
        up[0] = cr * sp * cy + sr * sy;
        up[1] = cr * sp * sy - sr * cy;
        up[2] = cr * cp;
    }
}

void DirectionToAngles(const float* dir, float* angles)
{
    float pitch, yaw;
    // Only ratios of the components matter, so dir may have any length. Pitch comes out between
    // -360 and 0: (1, 0, 1) gives -45, while (1, 0, -1) gives -45 + 360 = 315, negated to -315.
    if (dir[0] || dir[1])
    {
        yaw = (float)(atan2(dir[1], dir[0]) * RAD2DEG);
        if (yaw < 0)
            yaw += 360;
        float forward = sqrtf(dir[0] * dir[0] + dir[1] * dir[1]);
        pitch = (float)(atan2(dir[2], forward) * RAD2DEG);
        if (pitch < 0)
            pitch += 360;
        pitch = -pitch;
    }
    else
    {
        yaw = 0;
        // With no horizontal part atan2 has no yaw to find, so yaw is 0. Straight up is -90;
        // straight down, and also the zero vector, is -270.
        pitch = dir[2] > 0 ? -90.0f : -270.0f;
    }
    angles[0] = pitch;
    angles[1] = yaw;
    angles[2] = 0;
}

void AxesToAngles(const float* forward, const float* up, float* angles)
{
    DirectionToAngles(forward, angles);
    float flat[3] = { angles[0], angles[1], 0 };
    float u0[3], c[3];
    // This is the up axis the same pitch and yaw would have without roll; the roll is the angle
    // from it to the real up.
    AnglesToAxes(flat, nullptr, nullptr, u0);
    Cross(u0, up, c);
    Normalize(c);
    // Rounding can take the dot of two unit vectors past 1.
    float d = Dot(u0, up);
    if (d > 1)
        d = 1;
    else if (d < -1)
        d = -1;
    // acos gives only the size of the angle; the cross product lies along or against forward and
    // gives the sign. With forward on x and up (0, -0.5, 0.866), u0 is (0, 0, 1), the normalised
    // cross is (1, 0, 0) and the roll is +30.
    angles[2] = (float)(acos(d) * Dot(c, forward) * RAD2DEG);
}

void PerpendicularAxes(const float* f, float* right, float* up)
{
    // Starts from f with its components shuffled and one negated, then removes the part along f.
    // The removal doesn't divide by the length of f, so f must be a unit vector. For (1, 0, 0),
    // right is (0, -1, 0) and up is (0, 0, 1).
    right[0] = f[2];
    right[1] = -f[0];
    right[2] = f[1];
    float d = Dot(right, f);
    right[0] -= f[0] * d;
    right[1] -= f[1] * d;
    right[2] -= f[2] * d;
    Normalize(right);
    Cross(right, f, up);
}

void AnyPerpendicular(float* out, const float* v)
{
    int pos = 0;
    float minelem = 1.0f;
    // Picks the coordinate axis on which v has its smallest component, as the one furthest from
    // v's direction, so that the projection keeps a good length. Ties go to the lower axis: (0, 0,
    // 1) picks x.
    for (int i = 0; i < 3; i++)
        if (fabsf(v[i]) < minelem)
        {
            pos = i;
            minelem = fabsf(v[i]);
        }
    float axis[3] = { 0, 0, 0 };
    axis[pos] = 1.0f;
    ProjectOntoPlane(out, axis, v);
    Normalize(out);
}

void ProjectOntoPlane(float* out, const float* p, const float* n)
{
    // For a unit n, k is 1 and p loses its part along n: p (1, 2, 3) with n (0, 0, 1) gives (1, 2,
    // 0). A zero n would divide by zero.
    float k = 1.0f / Dot(n, n);
    float d = Dot(n, p) * k;
    out[0] = p[0] - d * (n[0] * k);
    out[1] = p[1] - d * (n[1] * k);
    out[2] = p[2] - d * (n[2] * k);
}

void MatrixMultiply3(const float a[3][3], const float b[3][3], float out[3][3])
{
    // out is written while a and b are still being read, so it must be a separate matrix.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// Turns p into a frame whose third axis is dir, rotates there about that axis and turns the result
// back. dir must be a unit vector. 90 degrees about (0, 0, 1) takes (1, 0, 0) to (0, 1, 0).
void RotateAroundAxis(float* out, const float* dir, const float* p, float degrees)
{
    float vr[3], vup[3];
    AnyPerpendicular(vr, dir);
    Cross(vr, dir, vup);

    float m[3][3], im[3][3];
    for (int i = 0; i < 3; i++)
    {
        m[i][0] = vr[i];
        m[i][1] = vup[i];
        m[i][2] = dir[i];
    }
    // The transpose serves as the inverse because the three columns are perpendicular unit
    // vectors.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            im[i][j] = m[j][i];

    double a = DEG2RAD(degrees);
    float c = (float)cos(a), s = (float)sin(a);
    float z[3][3] = { { c, s, 0 }, { -s, c, 0 }, { 0, 0, 1 } };
    float t[3][3], r[3][3];
    MatrixMultiply3(m, z, t);
    MatrixMultiply3(t, im, r);
    // The copy lets out and p be the same array.
    float q[3] = { p[0], p[1], p[2] };
    for (int i = 0; i < 3; i++)
        out[i] = r[i][0] * q[0] + r[i][1] * q[1] + r[i][2] * q[2];
}

void MakeAxesFromForward(float axes[3][3], float roll)
{
    // axes[0] is the input and must be a unit vector; the other two rows are overwritten.
    AnyPerpendicular(axes[1], axes[0]);
    if (roll)
    {
        float t[3];
        RotateAroundAxis(t, axes[0], axes[1], roll);
        axes[1][0] = t[0];
        axes[1][1] = t[1];
        axes[1][2] = t[2];
    }
    Cross(axes[0], axes[1], axes[2]);
}

float LerpAngleDeg(float from, float to, float frac)
{
    // Moves the target by one turn so that the change takes the short way round. From 350 to 10,
    // the target becomes 370 and half way is 360; the result is not wrapped back.
    if (to - from > 180)
        to -= 360;
    if (to - from < -180)
        to += 360;
    return from + frac * (to - from);
}

float QuantizeAngle(float angle)
{
    float steps = angle * (65536.0f / 360.0f);
    // Beyond the 64-bit range (or not a number) there is no step to keep.
    long long i = std::isfinite(steps) && fabsf(steps) < 9.0e18f ? (long long)steps : 0;
    // The cast to 16 bits wraps whole turns and makes negative angles positive: -90 is step
    // -16384, which becomes 49152 and so 270. Fractions of a step are cut toward zero.
    return (float)(unsigned short)i * (360.0f / 65536.0f);
}

float WrapAngle(float angle)
{
    if (!std::isfinite(angle))
        return 0;
    // The result keeps its sign and lies from -360 to 360, both included: 725 gives 5 and -725
    // gives -5.
    if (angle > 360)
        return fmodf(angle, 360);
    if (angle < -360)
    {
        float r = fmodf(angle, 360);
        // Negative whole turns stay at -360, while positive ones above 360 become 0.
        return r == 0 ? -360.0f : r;
    }
    return angle;
}

void WrapAngles(float* angles)
{
    angles[0] = WrapAngle(angles[0]);
    angles[1] = WrapAngle(angles[1]);
    angles[2] = WrapAngle(angles[2]);
}

// Returns 1 when the box is in front of the plane, 2 when it is behind and 3 when the plane cuts
// it.
int BoxPlaneSide(const float* mins, const float* maxs, const SPlane* plane)
{
    // For types 0 to 2 only one coordinate is compared, which takes the normal to be +1 along that
    // axis. A box that just touches the plane with its mins side counts as in front.
    if (plane->type < 3)
    {
        if (plane->dist <= mins[plane->type])
            return 1;
        if (plane->dist >= maxs[plane->type])
            return 2;
        return 3;
    }
    float d1[3], d2[3];
    for (int i = 0; i < 3; i++)
    {
        // d1 becomes the corner furthest along the normal and d2 the one least far, so two dot
        // products decide for all eight corners.
        if (plane->signbits & (1 << i))
        {
            d1[i] = mins[i];
            d2[i] = maxs[i];
        }
        else
        {
            d1[i] = maxs[i];
            d2[i] = mins[i];
        }
    }
    int sides = 0;
    if (Dot(plane->normal, d1) >= plane->dist)
        sides = 1;
    if (Dot(plane->normal, d2) < plane->dist)
        sides |= 2;
    return sides;
}

void SetPlaneSignBits(SPlane* plane)
{
    // Must run again whenever the normal changes, since BoxPlaneSide reads the bits and not the
    // signs.
    int bits = 0;
    for (int i = 0; i < 3; i++)
        if (plane->normal[i] < 0)
            bits |= 1 << i;
    plane->signbits = (unsigned char)bits;
}

int PointPlaneSide(const float* p, float epsilon, const SPlane* plane)
{
    // d is how far the point lies behind the plane. With dist 10, epsilon 0.1 and a point at 9.95,
    // d is 0.05 and the point still counts as in front (1).
    float d = plane->dist - (plane->type < 3 ? p[plane->type] : Dot(plane->normal, p));
    return d > epsilon ? 2 : 1;
}

void InitSqrtTables()
{
    for (int i = 0; i < 32768; i++)
    {
        // Exponent 1 (2 to 4), then exponent 0 (1 to 2), top 15 mantissa bits i.
        uint32_t b = 0x40000000u | ((uint32_t)i << 8);
        float f, s;
        memcpy(&f, &b, 4);
        s = sqrtf(f);
        memcpy(&b, &s, 4);
        // The roots lie between 1 and 2, so their exponent is known and the mantissa alone is
        // stored. Entry 0 holds that of the root of 2, entry 32768 that of the root of 1, which is
        // 0.
        gSqrtTable[i] = b & 0x7FFFFF;

        b = 0x3F800000u | ((uint32_t)i << 8);
        memcpy(&f, &b, 4);
        s = sqrtf(f);
        memcpy(&b, &s, 4);
        gSqrtTable[32768 + i] = b & 0x7FFFFF;
    }
}

// The table entry the index stands for, computed in place: the value of the
// index (1 to 2 for an odd exponent, 2 to 4 for an even one, the top 15
// mantissa bits) and its correctly rounded root, as InitSqrtTables builds
// each entry. The same bits as a read of the table, without its 256 KB in
// the cache: the AI takes thousands of roots a frame, scattered in time, and
// nearly every table read missed.
float FastSqrt(float x)
{
    // Zero needs its own case, because the bit arithmetic below would give a tiny non-zero number.
    if (x == 0)
        return 0;
    uint32_t b;
    memcpy(&b, &x, 4);
    // Bit 23 is the lowest exponent bit and tells odd from even. The mask drops the low eight
    // mantissa bits, so neighbouring inputs share one root.
    uint32_t v = ((b & 0x00800000u) ? 0x3F800000u : 0x40000000u) | (b & 0x007FFF00u);
    float f;
    memcpy(&f, &v, 4);
    f = sqrtf(f);
    uint32_t m;
    memcpy(&m, &f, 4);
    // Halves the exponent around its bias and joins it to the root's mantissa. For 16 (0x41800000)
    // the difference 0x02000000 halves to 0x01000000, giving 0x40800000, which is 4. The mask also
    // removes the half bit left by an odd exponent and the carry left by inputs below 1.
    uint32_t r = ((((b - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u) | (m & 0x7FFFFFu);
    memcpy(&f, &r, 4);
    return f;
}

// Entry i is ((i * 167) mod 256 + 0.5) / 256: every step of 1/256 once,
// in a scrambled order.
static const struct SRandomFractionTable
{
    float v[256];
    constexpr SRandomFractionTable() : v()
    {
        // 167 is odd, so the products reach all 256 remainders without a repeat: entry 2 is 334 -
        // 256 = 78, or 78.5 / 256 = 0.3066. The added half keeps the values off both 0 and 1.
        for (int i = 0; i < 256; i++)
            v[i] = ((float)((i * 167) & 255) + 0.5f) / 256.0f;
    }
} kRandomFractions;

const float RandomFractions[256] = {
#define RF_ROW(i) kRandomFractions.v[i], kRandomFractions.v[i + 1], kRandomFractions.v[i + 2], kRandomFractions.v[i + 3]
#define RF_16(i) RF_ROW(i), RF_ROW(i + 4), RF_ROW(i + 8), RF_ROW(i + 12)
    RF_16(0), RF_16(16), RF_16(32), RF_16(48), RF_16(64), RF_16(80), RF_16(96), RF_16(112),
    RF_16(128), RF_16(144), RF_16(160), RF_16(176), RF_16(192), RF_16(208), RF_16(224), RF_16(240),
#undef RF_16
#undef RF_ROW
};
unsigned char gRandomFractionIndex = 0;
