/*
 * Checks the math library through its results: known values, geometric properties such as
 * perpendicular axes, and in places exact bits. Expected values are written by hand or recomputed
 * beside the test, as the wrap loop and the square root's bit pattern are. The tests share no
 * variables here, but those of the fast square root build its tables before the first call. A
 * tolerance of 0 asks for an exact match, apart from the sign of zero.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include "Shared/Basic/MathLib.h"

static float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The do-while makes the three checks one statement, so the macro also works under an unbraced if.
// It evaluates v three times, so pass no expression with side effects.
#define EXPECT_VEC3_NEAR(v, x, y, z, eps) \
    do { EXPECT_NEAR((v)[0], x, eps); EXPECT_NEAR((v)[1], y, eps); EXPECT_NEAR((v)[2], z, eps); } while (0)

TEST(NormalTable, DistinctUnitVectorsInTheFixedOrder)
{
    EXPECT_VEC3_NEAR(gNormalTable[0], -0.525731f, 0.0f, 0.850651f, 1e-6f);
    EXPECT_VEC3_NEAR(gNormalTable[1], -0.442863f, 0.238856f, 0.864188f, 1e-6f);
    EXPECT_VEC3_NEAR(gNormalTable[2], -0.295242f, 0.0f, 0.955423f, 1e-6f);
    EXPECT_VEC3_NEAR(gNormalTable[161], -0.688191f, -0.587785f, -0.425325f, 1e-6f);
    for (int i = 0; i < NUMVERTEXNORMALS; i++)
    {
        EXPECT_NEAR(Dot3(gNormalTable[i], gNormalTable[i]), 1.0f, 1e-5f) << i;
        // Each pair is compared once, without the self pair, whose dot is 1. A dot of 0.99 is
        // about 8 degrees, so a repeated entry fails.
        for (int j = 0; j < i; j++)
            EXPECT_LT(Dot3(gNormalTable[i], gNormalTable[j]), 0.99f) << i << " " << j;
    }
    // The nines show that an index out of range writes zeros and does not merely leave the output
    // alone.
    float v[3] = { 9, 9, 9 };
    GetNormalByIndex(162, v);
    EXPECT_VEC3_NEAR(v, 0, 0, 0, 0);
    GetNormalByIndex(-1, v);
    EXPECT_VEC3_NEAR(v, 0, 0, 0, 0);
    GetNormalByIndex(5, v);
    EXPECT_EQ(v[2], gNormalTable[5][2]);
}

TEST(Angles, DirectionToAngles)
{
    // Pitch is negative upwards and lies between -360 and 0: straight down is -270, not 90, and 45
    // degrees down is -315. Yaw is likewise 270 for -y, not -90.
    struct { float d[3]; float pitch, yaw; } cases[] = {
        { { 0, 0, 1 }, -90, 0 },
        { { 0, 0, -1 }, -270, 0 },
        { { 1, 0, 0 }, 0, 0 },
        { { 0, -1, 0 }, 0, 270 },
        { { 1, 1, 0 }, 0, 45 },
        { { 1, 0, 1 }, -45, 0 },
        { { 1, 0, -1 }, -315, 0 },
    };
    for (auto& c : cases)
    {
        float a[3] = { 1, 1, 1 };
        DirectionToAngles(c.d, a);
        EXPECT_NEAR(a[0], c.pitch, 1e-4) << c.d[0] << " " << c.d[1] << " " << c.d[2];
        EXPECT_NEAR(a[1], c.yaw, 1e-4);
        EXPECT_EQ(a[2], 0);
    }
    float a[3];
    float x[3] = { 1, 0, 0 };
    DirectionToAngles(x, a);
    EXPECT_TRUE(std::signbit(a[0]));    // -0
}

TEST(Angles, AnglesToAxesAndBack)
{
    float angles[3] = { 10, 20, 30 }, f[3], r[3], u[3];
    AnglesToAxes(angles, f, r, u);
    EXPECT_NEAR(Dot3(f, r), 0, 1e-6);
    EXPECT_NEAR(Dot3(f, u), 0, 1e-6);
    // Positive pitch looks down: at 10 degrees the forward z is about -0.174.
    EXPECT_NEAR(f[2], -sinf(10 * (float)M_PI / 180), 1e-6);
    // Each output may be null; the call only has to return.
    AnglesToAxes(angles, nullptr, nullptr, nullptr);

    float back[3];
    // Angles a whole turn apart give the same axes, so pitch and yaw are checked through the
    // forward axis they rebuild; only roll is compared as a number.
    AxesToAngles(f, u, back);
    EXPECT_NEAR(back[2], 30, 1e-3);
    float f2[3];
    AnglesToAxes(back, f2, nullptr, nullptr);
    EXPECT_VEC3_NEAR(f2, f[0], f[1], f[2], 1e-5);
}

// Zero angles (of either sign) skip the library's sine and cosine: the
// axes are still those of the library's values, bit for bit.
TEST(Angles, ZeroAnglesGiveTheLibrarysAxesBitForBit)
{
    const float cases[][3] = { { 0, 0, 0 }, { -0.0f, 0, -0.0f }, { 0, 35, 0 }, { -20, -0.0f, 0 }, { 0, 0, 75 } };
    for (const auto& a : cases)
    {
        float s[3], c[3];
        for (int k = 0; k < 3; k++)
        {
            // The product and the sine are taken in double and rounded to float once. Rounding
            // earlier could change the last bit.
            s[k] = (float)sin(a[k] * (M_PI / 180.0));
            c[k] = (float)cos(a[k] * (M_PI / 180.0));
        }
        // pitch 0, yaw 1, roll 2
        const float f[3] = { c[0] * c[1], c[0] * s[1], -s[0] };
        const float r[3] = { -s[2] * s[0] * c[1] + c[2] * s[1], -s[2] * s[0] * s[1] - c[2] * c[1], -s[2] * c[0] };
        const float u[3] = { c[2] * s[0] * c[1] + s[2] * s[1], c[2] * s[0] * s[1] - s[2] * c[1], c[2] * c[0] };
        float F[3], R[3], U[3];
        AnglesToAxes(a, F, R, U);
        // memcmp tells -0 from 0, which a float comparison would treat as equal.
        EXPECT_EQ(memcmp(F, f, sizeof f), 0) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_EQ(memcmp(R, r, sizeof r), 0) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_EQ(memcmp(U, u, sizeof u), 0) << a[0] << " " << a[1] << " " << a[2];
    }
}

TEST(Angles, AxesToAnglesWithUpJustPastUnitGivesNoNaN)
{
    // Up of (0, 0, 1 + ulp) against the flat frame's up: the dot is above 1.
    float f[3] = { 1, 0, 0 };
    float up[3] = { 0, 0, std::nextafter(1.0f, 2.0f) };
    float a[3];
    AxesToAngles(f, up, a);
    EXPECT_FALSE(std::isnan(a[2]));
    EXPECT_EQ(a[2], 0);
    // Here the dot falls just below -1, the other end of the arccosine's range.
    float down[3] = { 0, 0, -std::nextafter(1.0f, 2.0f) };
    AxesToAngles(f, down, a);
    EXPECT_FALSE(std::isnan(a[2]));
}

// The loop the wrap describes, for ordinary values.
static float WrapByLoop(float x)
{
    // The outer tests are strict and the inner one is not: 360 stays 360, but 720 goes to 360 and
    // on to 0. Downwards, -720 stops at -360.
    if (x > 360)
        while (x >= 360)
            x -= 360;
    else if (x < -360)
        while (x < -360)
            x += 360;
    return x;
}

TEST(Angles, WrapAngle)
{
    struct { float in, out; } cases[] = {
        { 725, 5 }, { -370, -10 }, { 360, 360 }, { -360, -360 }, { 720, 0 }, { -720, -360 },
        { 359.5f, 359.5f }, { 0, 0 }, { -1080, -360 }, { 1080.25f, 0.25f },
    };
    for (auto& c : cases)
        EXPECT_EQ(WrapAngle(c.in), c.out) << c.in;
    // The sweep takes about 27000 steps and must agree exactly; the assert stops at the first
    // difference.
    for (float x = -5000; x < 5000; x += 0.37f)
        ASSERT_EQ(WrapAngle(x), WrapByLoop(x)) << x;

    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(WrapAngle(inf), 0);
    EXPECT_EQ(WrapAngle(-inf), 0);
    EXPECT_EQ(WrapAngle(std::numeric_limits<float>::quiet_NaN()), 0);
    // Where x - 360 == x in float the loop never ends.
    for (float big : { 8.6e9f, 1e10f, 3e38f, -8.6e9f, -3e38f })
    {
        // From 2^33, about 8.59e9, floats are at least 1024 apart, so taking off 360 rounds back
        // to the same value. The result must still land in the wrapped range on its own side of
        // zero.
        float w = WrapAngle(big);
        EXPECT_TRUE(big > 0 ? (w >= 0 && w < 360) : (w >= -360 && w < 0)) << big << " -> " << w;
    }

    float v[3] = { 725, -370, inf };
    WrapAngles(v);
    EXPECT_VEC3_NEAR(v, 5, -10, 0, 0);
}

TEST(Angles, LerpAndQuantize)
{
    // The lerp takes the short way round and does not wrap the result: 350 to 10 is +20, so
    // halfway is 360. From 10 to 350 is -20, which gives 0.
    EXPECT_EQ(LerpAngleDeg(350, 10, 0.5f), 360);
    EXPECT_EQ(LerpAngleDeg(10, 350, 0.5f), 0);
    EXPECT_EQ(LerpAngleDeg(10, 20, 0.5f), 15);
    // A turn has 65536 steps. One degree is 182.04 steps, cut to 182, which is 0.999755859375
    // degrees; -1 becomes -182 and wraps to 65354.
    EXPECT_EQ(QuantizeAngle(1.0f), 0.999755859375f);
    EXPECT_EQ(QuantizeAngle(360.0f), 0);
    EXPECT_EQ(QuantizeAngle(-1.0f), 65354 * (360.0f / 65536.0f));
    EXPECT_EQ(QuantizeAngle(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(QuantizeAngle(std::numeric_limits<float>::infinity()), 0);
}

TEST(Vectors, PerpendicularsAndRotation)
{
    float dirs[][3] = { { 1, 0, 0 }, { 0, 0, 1 }, { 0.6f, 0.8f, 0 }, { 0.48f, 0.6f, 0.64f } };
    for (auto& d : dirs)
    {
        float p[3];
        AnyPerpendicular(p, d);
        EXPECT_NEAR(Dot3(p, d), 0, 1e-6);
        EXPECT_NEAR(Dot3(p, p), 1, 1e-6);

        float r[3], u[3];
        PerpendicularAxes(d, r, u);
        EXPECT_NEAR(Dot3(r, d), 0, 1e-6);
        EXPECT_NEAR(Dot3(u, d), 0, 1e-6);
        EXPECT_NEAR(Dot3(r, u), 0, 1e-6);
        EXPECT_NEAR(Dot3(r, r), 1, 1e-6);

        float axes[3][3] = { { d[0], d[1], d[2] } };
        MakeAxesFromForward(axes, 30);
        EXPECT_NEAR(Dot3(axes[0], axes[1]), 0, 1e-6);
        EXPECT_NEAR(Dot3(axes[0], axes[2]), 0, 1e-6);
        EXPECT_NEAR(Dot3(axes[1], axes[2]), 0, 1e-6);
    }
    // Among equal smallest components the first wins.
    float diag[3] = { 0.57735f, 0.57735f, 0.57735f }, p[3];
    // The x axis is projected onto the plane across diag, giving (2/3, -1/3, -1/3), and then
    // scaled to unit length.
    AnyPerpendicular(p, diag);
    EXPECT_VEC3_NEAR(p, 0.816497f, -0.408248f, -0.408248f, 1e-5);

    float z[3] = { 0, 0, 1 }, x[3] = { 1, 0, 0 }, out[3];
    // The axis comes before the point, and a positive angle turns x towards y when the axis is z.
    RotateAroundAxis(out, z, x, 90);
    EXPECT_VEC3_NEAR(out, 0, 1, 0, 1e-6);
    float pt[3] = { 1, 2, 3 };
    RotateAroundAxis(out, z, pt, 180);
    EXPECT_VEC3_NEAR(out, -1, -2, 3, 1e-5);

    float n[3] = { 0, 0, 1 }, q[3] = { 3, 4, 5 };
    ProjectOntoPlane(out, q, n);
    EXPECT_VEC3_NEAR(out, 3, 4, 0, 0);

    float a[3][3] = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } };
    float b[3][3] = { { 0, 1, 0 }, { 1, 0, 0 }, { 0, 0, 1 } };
    float m[3][3];
    // b on the right swaps the first two columns of a. With the factors reversed, rows would swap
    // and m[0] would be 4 5 6.
    MatrixMultiply3(a, b, m);
    EXPECT_VEC3_NEAR(m[0], 2, 1, 3, 0);
    EXPECT_VEC3_NEAR(m[2], 8, 7, 9, 0);
}

TEST(Planes, BoxAndPointSides)
{
    SPlane axial = { { 0, 0, 1 }, 5, 2, 0 };
    float mins[3] = { -1, -1, 0 }, maxs[3] = { 1, 1, 10 };
    // The results are 1 for in front, 2 for behind and 3 for both. The box spans z 0 to 10 across
    // the plane at 5; a box that only touches the plane counts as on one side.
    EXPECT_EQ(BoxPlaneSide(mins, maxs, &axial), 3);
    mins[2] = 5;
    EXPECT_EQ(BoxPlaneSide(mins, maxs, &axial), 1);
    float lo[3] = { -1, -1, -3 }, hi[3] = { 1, 1, 5 };
    EXPECT_EQ(BoxPlaneSide(lo, hi, &axial), 2);

    SPlane diag = { { -0.6f, 0.8f, 0 }, 0, 3, 0 };
    // Bit 0 stands for a negative x in the normal. Set the bits before the box tests on this
    // slanted plane.
    SetPlaneSignBits(&diag);
    EXPECT_EQ(diag.signbits, 1);
    float a0[3] = { -1, -1, -1 }, a1[3] = { 1, 1, 1 };
    EXPECT_EQ(BoxPlaneSide(a0, a1, &diag), 3);
    float b0[3] = { -20, 10, -1 }, b1[3] = { -18, 12, 1 };
    EXPECT_EQ(BoxPlaneSide(b0, b1, &diag), 1);
    float c0[3] = { 18, -12, -1 }, c1[3] = { 20, -10, 1 };
    EXPECT_EQ(BoxPlaneSide(c0, c1, &diag), 2);

    SPlane neg = { { -1, 0, -0.0f }, 0, 3, 0 };
    SetPlaneSignBits(&neg);
    // Negative zero does not count as negative, so the z bit stays clear and the result is 1, not
    // 5.
    EXPECT_EQ(neg.signbits, 1);

    float p[3] = { 0, 0, 4.5f };
    // The point is 0.5 behind the plane. That is behind for a margin of 0.1, but within a margin
    // of 0.6 it counts as in front.
    EXPECT_EQ(PointPlaneSide(p, 0.1f, &axial), 2);
    EXPECT_EQ(PointPlaneSide(p, 0.6f, &axial), 1);
    float q[3] = { 3, 4, 0 };
    EXPECT_EQ(PointPlaneSide(q, 0, &diag), 1);
    float r[3] = { 3, -4, 0 };
    EXPECT_EQ(PointPlaneSide(r, 0, &diag), 2);
}

TEST(FastSqrt, TablesGiveTheSquareRoot)
{
    InitSqrtTables();
    EXPECT_EQ(FastSqrt(4.0f), 2.0f);
    EXPECT_EQ(FastSqrt(0.25f), 0.5f);
    EXPECT_EQ(FastSqrt(1.0f), 1.0f);
    EXPECT_EQ(FastSqrt(0.0f), 0.0f);
    EXPECT_EQ(FastSqrt(-0.0f), 0.0f);
    // x grows by a factor, so small and large values get equal weight, and the ratio makes the
    // bound relative.
    for (float x = 1e-6f; x < 1e7f; x *= 1.013f)
        ASSERT_NEAR(FastSqrt(x) / sqrtf(x), 1.0f, 4e-5f) << x;
}

// The root is the table's to the bit: every index, with low mantissa bits
// that the index drops, over small, middling and large exponents.
TEST(FastSqrt, EveryIndexGivesTheTableEntry)
{
    InitSqrtTables();
    for (uint32_t exponent : { 1u, 100u, 126u, 127u, 128u, 129u, 200u, 254u })
        for (uint32_t index = 0; index < 32768; index++)
            for (uint32_t low : { 0u, 0x5Au, 0xFFu }) {
                // The index fills the upper 15 mantissa bits; low fills the 8 bits beneath them.
                const uint32_t b = (exponent << 23) | (index << 8) | low;
                float x;
                memcpy(&x, &b, 4);
                // Halving the distance from the bits of 1.0 halves the exponent: 0x40800000 (4.0)
                // gives 0x40000000 (2.0). Below 1.0 the subtraction wraps, and the mask drops the
                // stray top bit. The table index has 16 bits, because the lowest exponent bit
                // selects between odd and even exponents.
                const uint32_t want = ((((b - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u) |
                                      gSqrtTable[(b >> 8) & 0xFFFF];
                const float r = FastSqrt(x);
                uint32_t got;
                memcpy(&got, &r, 4);
                ASSERT_EQ(got, want) << std::hex << b;
            }
}
