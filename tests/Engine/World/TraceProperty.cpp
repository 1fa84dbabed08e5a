// Traces through the tree against a brute-force reference that clips the
// move against every brush whose contents meet the mask, over a level of
// random boxes and cut boxes (fixed seed; a failure prints its case).
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <random>
#include "Engine/World/World.h"
#include "TestLevel.h"

namespace {

// Checks traces and point contents found through the level's tree against plain loops over all
// brushes. Each fixture test builds the same 60 random brushes, binds them to gWorld, then draws
// random cases and compares both answers. The loops use gWorld's own setup and per-brush clipping,
// so the test bears on the walk through the tree, not on the clipping arithmetic. They overwrite
// gWorld.mTrace, so the tree's result is held in a copy first. A last test pins sphere contacts to
// hand-worked numbers.
struct SRef
{
    float fraction;
    int   startsolid, allsolid;
};

// The setup has to come first: the per-brush calls take only the brush and find the move and the
// box in gWorld.
SRef BruteBox(CModelBsp* m, const float* s, const float* e, const float* mins, const float* maxs, int mask)
{
    gWorld.mfSetupTrace(s, e, mins, maxs);
    memset(&gWorld.mTrace, 0, sizeof gWorld.mTrace);
    // The memset leaves the fraction at 0, which would mean a move stopped at its start, so it is
    // raised to 1, a free move, before the brushes are tried.
    gWorld.mTrace.fraction = 1;
    gWorld.mTrace.surface = &gWorld.mNullSurface;
    gWorld.mnContents = mask;
    bool still = s[0] == e[0] && s[1] == e[1] && s[2] == e[2];
    for (int b = 0; b < m->mNumBrushes; b++)
    {
        SBrush* br = &m->mBrushes.mpData[b];
        if (!(br->contents & mask))
            continue;
        if (still)
            gWorld.mfTestBoxInBrush(br);
        else
            gWorld.mfClipToBrush(br);
    }
    return { gWorld.mTrace.fraction, gWorld.mTrace.startsolid, gWorld.mTrace.allsolid };
}

// Moving spheres share mfClipToBrush with boxes. The radius is not an argument there, so it has to
// come from the setup call.
SRef BruteSphere(CModelBsp* m, const float* s, const float* e, float radius, int mask)
{
    gWorld.mfSetupSphereTrace(s, e, radius);
    memset(&gWorld.mTrace, 0, sizeof gWorld.mTrace);
    gWorld.mTrace.fraction = 1;
    gWorld.mnContents = mask;
    bool still = s[0] == e[0] && s[1] == e[1] && s[2] == e[2];
    for (int b = 0; b < m->mNumBrushes; b++)
    {
        SBrush* br = &m->mBrushes.mpData[b];
        if (!(br->contents & mask))
            continue;
        if (still)
            gWorld.mfTestSphereInBrush(br);
        else
            gWorld.mfClipToBrush(br);
    }
    return { gWorld.mTrace.fraction, gWorld.mTrace.startsolid, gWorld.mTrace.allsolid };
}

// A point is in a brush when it is in front of none of its planes; a point exactly on a plane
// counts as in. Overlapping brushes or their contents together, and a point in no brush gives 0.
int BrutePointContents(CModelBsp* m, const float* p)
{
    int c = 0;
    for (int b = 0; b < m->mNumBrushes; b++)
    {
        SBrush* br = &m->mBrushes.mpData[b];
        bool in = true;
        for (int i = 0; i < br->numsides && in; i++)
        {
            const SPlane* pl = m->mBrushSides.mpData[br->firstside + i].plane;
            if (p[0] * pl->normal[0] + p[1] * pl->normal[1] + p[2] * pl->normal[2] > pl->dist)
                in = false;
        }
        if (in)
            c |= br->contents;
    }
    return c;
}

class TraceProperty : public ::testing::Test
{
protected:
    CTestLevel lvl;
    // The fixture is made anew for each test, so each starts from this seed and gets the same
    // level. SetUp and the cases share the generator, so one more draw in SetUp changes every case
    // after it. The distribution's algorithm is left to the standard library, so another library
    // may give other cases.
    std::mt19937 rng{ 20261215 };
    float U(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }

    void SetUp() override
    {
        lvl.mbFlipNodes = true;
        lvl.mMins[0] = lvl.mMins[1] = lvl.mMins[2] = -512;
        lvl.mMaxs[0] = lvl.mMaxs[1] = lvl.mMaxs[2] = 512;
        const int contents[] = { CONTENTS_SOLID, CONTENTS_SOLID, CONTENTS_WATER, 0x10000, CONTENTS_LAVA };
        for (int i = 0; i < 60; i++)
        {
            float mn[3], mx[3];
            for (int k = 0; k < 3; k++)
            {
                mn[k] = std::floor(U(-480, 440));
                mx[k] = mn[k] + std::floor(U(4, 120));
            }
            int c = contents[i % 5];
            // Cutting every third brush while the contents repeat every five makes each contents
            // entry occur both cut and whole.
            if (i % 3 == 0)
            {
                float n[3] = { U(-1, 1), U(-1, 1), U(-1, 1) };
                float mid[3] = { (mn[0] + mx[0]) / 2, (mn[1] + mx[1]) / 2, (mn[2] + mx[2]) / 2 };
                float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                float d = (n[0] * mid[0] + n[1] * mid[1] + n[2] * mid[2]) / len;
                // The cut runs through the box's middle. The distance is in the scale of the
                // unnormalised normal: for normal (0, 0, 0.5) and a middle at z 10, len is 0.5, d
                // is 10 and 5 is passed.
                lvl.AddCutBox(mn, mx, n, d * len, c);
            }
            else
                lvl.AddBox(mn, mx, c);
        }
        lvl.Build();
        gWorld.mfSetWorld(lvl.mpModel, 0);
    }
    void TearDown() override { gWorld.mcpModel = nullptr; }

    void RandomPoint(float* p)
    {
        for (int k = 0; k < 3; k++)
            p[k] = U(-500, 500);
    }
};

TEST_F(TraceProperty, BoxTracesMatchTheBruteForceReference)
{
    struct { float mins[3], maxs[3]; } boxes[] = {
        { { 0, 0, 0 }, { 0, 0, 0 } },
        { { -16, -16, -24 }, { 16, 16, 32 } },
        { { -3, -7, -1 }, { 5, 2, 9 } },
        { { -0.5f, -0.5f, -0.5f }, { 0.5f, 0.5f, 0.5f } },
    };
    const int masks[] = { -1, CONTENTS_SOLID, CONTENTS_WATER | CONTENTS_LAVA, MASK_PLAYERSOLID };
    int hits = 0;
    for (int n = 0; n < 4000; n++)
    {
        float s[3], e[3];
        RandomPoint(s);
        // Move kinds repeat every 5 cases, box and mask together every 16, so all 80 combinations
        // come up 50 times. Kind 0 stands still, 1 and 2 are short, 3 and 4 join two random
        // points.
        int kind = n % 5;
        if (kind == 0)
            memcpy(e, s, sizeof e);
        else if (kind < 3)
            for (int k = 0; k < 3; k++)
                e[k] = s[k] + U(-64, 64);
        else
            RandomPoint(e);
        auto& b = boxes[n % 4];
        int mask = masks[(n / 4) % 4];
        STrace t = gWorld.mfBoxTrace(s, e, b.mins, b.maxs, 0, mask);
        SRef r = BruteBox(lvl.mpModel, s, e, b.mins, b.maxs, mask);
        if (r.fraction == 0)
            continue;   // the tree stops at the first brush that stops the move at once
        bool same = std::fabs(t.fraction - r.fraction) < 1e-6f && t.startsolid == r.startsolid &&
                    t.allsolid == r.allsolid;
        ASSERT_TRUE(same) << "case " << n << " start " << s[0] << " " << s[1] << " " << s[2] << " end " << e[0]
                          << " " << e[1] << " " << e[2] << " box " << n % 4 << " mask " << mask << ": tree "
                          << t.fraction << "/" << t.startsolid << "/" << t.allsolid << ", brushes " << r.fraction
                          << "/" << r.startsolid << "/" << r.allsolid;
        // Counted because two traces that both miss agree without proving much; the minimum below
        // demands real hits.
        hits += t.fraction < 1;
    }
    EXPECT_GT(hits, 300);
}

TEST_F(TraceProperty, SphereTracesMatchTheBruteForceReference)
{
    const float radii[] = { 0, 8, 15, 2.5f };
    int hits = 0;
    for (int n = 0; n < 3000; n++)
    {
        float s[3], e[3];
        RandomPoint(s);
        if (n % 5 == 0)
            memcpy(e, s, sizeof e);
        else
            for (int k = 0; k < 3; k++)
                e[k] = s[k] + U(-100, 100);
        float r = radii[n % 4];
        // Radius and mask are tied through n: radii 0 and 15 meet only solid, 8 and 2.5 meet all
        // contents bits.
        int mask = n % 2 ? -1 : CONTENTS_SOLID;
        STrace t = gWorld.mfSphereTrace(s, e, r, 0, mask);
        SRef ref = BruteSphere(lvl.mpModel, s, e, r, mask);
        // Unlike in the box test, a start inside a brush with fraction 0 is still compared.
        if (ref.fraction == 0 && !ref.startsolid)
            continue;
        bool same = std::fabs(t.fraction - ref.fraction) < 1e-6f && t.startsolid == ref.startsolid &&
                    t.allsolid == ref.allsolid;
        ASSERT_TRUE(same) << "case " << n << " start " << s[0] << " " << s[1] << " " << s[2] << " end " << e[0]
                          << " " << e[1] << " " << e[2] << " radius " << r << ": tree " << t.fraction << "/"
                          << t.startsolid << "/" << t.allsolid << ", brushes " << ref.fraction << "/"
                          << ref.startsolid << "/" << ref.allsolid;
        hits += t.fraction < 1;
    }
    EXPECT_GT(hits, 60);
}

TEST_F(TraceProperty, PointContentsAreTheBrushesThatHoldThePoint)
{
    for (int n = 0; n < 4000; n++)
    {
        float p[3];
        RandomPoint(p);
        ASSERT_EQ(gWorld.mfPointContents(p, 0), BrutePointContents(lvl.mpModel, p))
            << "case " << n << " at " << p[0] << " " << p[1] << " " << p[2];
    }
}

TEST(SphereSides, SidesFacingNegativeAxesHoldTheSphere)
{
    // A sphere just inside each face of a box, and just outside it.
    CTestLevel lvl;
    float mn[3] = { -32, -32, -32 }, mx[3] = { 32, 32, 32 };
    lvl.AddBox(mn, mx, CONTENTS_SOLID);
    lvl.Build();
    gWorld.mfSetWorld(lvl.mpModel, 0);
    for (int a = 0; a < 3; a++)
        for (float sign : { -1.0f, 1.0f })
        {
            float in[3] = { 0, 0, 0 }, out[3] = { 0, 0, 0 };
            in[a] = sign * 40;    // 8 outside the face, radius 10: touches
            out[a] = sign * 45;   // radius 10 stays clear
            EXPECT_TRUE(gWorld.mfSphereTrace(in, in, 10, 0, -1).startsolid) << a << " " << sign;
            EXPECT_FALSE(gWorld.mfSphereTrace(out, out, 10, 0, -1).startsolid) << a << " " << sign;
            float far[3] = { 0, 0, 0 };
            far[a] = sign * 200;
            // The centre stops at 32 + 10 = 42 on its way from 200 to the middle; the tolerance
            // covers the small gap kept before a surface.
            STrace t = gWorld.mfSphereTrace(far, gZeroVector, 10, 0, -1);
            EXPECT_NEAR(t.endpos[a], sign * 42, 0.05) << a << " " << sign;
            EXPECT_EQ(t.plane.normal[a], sign);
        }
    // The EXPECTs above go on after a failure, so this line is still reached before the local
    // level goes away.
    gWorld.mcpModel = nullptr;
}

} // namespace
