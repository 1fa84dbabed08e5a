// Curved-surface tessellation and patch collision.
#include "LevelTestSupport.h"
#include "RenderDll/Common/Models/Tess.h"
#include "engine/CurvWorld/CurvWorld.h"
#include "Engine/World/Trace.h"
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A w x h grid over x (columns) and y (rows), z from the function.
template <class F> std::vector<SCurveVertex> Grid(int w, int h, float step, F z)
{
    std::vector<SCurveVertex> v((size_t)w * h);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
        {
            SCurveVertex& p = v[(size_t)j * w + i];
            memset(&p, 0, sizeof(p));
            p.xyz[0] = i * step;
            p.xyz[1] = j * step;
            p.xyz[2] = z(i, j);
        }
    return v;
}

std::vector<float> Points(const std::vector<SCurveVertex>& v)
{
    std::vector<float> p;
    for (const SCurveVertex& c : v)
        p.insert(p.end(), c.xyz, c.xyz + 3);
    return p;
}

// Corner offsets of a box of half-size r (or a point).
void Offsets(float r, STraceWork& w)
{
    memset(&w, 0, sizeof(w));
    for (int s = 0; s < 8; s++)
        for (int k = 0; k < 3; k++)
            w.mOffsets[s][k] = (s >> k & 1) ? r : -r;
    w.mbIsPoint = r == 0;
}

// A trace of a box of half-size r (0 a point) through one patch collide.
STrace PatchTrace(const SPatchCollide* pc, float r, const float* start, const float* end)
{
    STraceWork w;
    Offsets(r, w);
    STrace t;
    memset(&t, 0, sizeof(t));
    t.fraction = 1;
    gcCurvWorld.mfTraceThroughPatchCollide(w.mOffsets, start, end, &t, pc, w.mbIsPoint);
    return t;
}

} // namespace

class Patches : public CLevelTest
{
};

TEST_F(Patches, TessellationCases)
{
    const struct { const char* what; int w, h; float bulge; int outW, outH; } cases[] = {
        { "flat 3 x 3", 3, 3, 0, 2, 2 },
        { "bulging 3 x 3", 3, 3, 64, -1, 2 },
        { "flat 5 x 3", 5, 3, 0, 3, 2 },   // the border column 2 stays
    };
    for (const auto& c : cases)
    {
        auto v = Grid(c.w, c.h, 64, [&](int i, int) { return (i & 1) ? c.bulge : 0.0f; });
        CRECurvePatch* p = CTess::mfTessCurve(c.w, c.h, v.data());
        ASSERT_NE(p, nullptr) << c.what;
        if (c.outW > 0)
            EXPECT_EQ(p->mnWidth, c.outW) << c.what;
        else
            EXPECT_GT(p->mnWidth, 3) << c.what;
        EXPECT_EQ(p->mnHeight, c.outH) << c.what;
        EXPECT_GE(p->mnWidth, p->mnHeight) << c.what;
        delete p;
    }
    const struct { int w, h; const char* text; } bad[] = {
        { 4, 3, "Invalid patch matrix (4 x 3)\n" },
        { 3, 1, "Invalid patch matrix (3 x 1)\n" },
        { 67, 3, "Invalid patch matrix (67 x 3)\n" },
    };
    for (const auto& b : bad)
    {
        auto v = Grid(b.w, b.h, 8, [](int, int) { return 0.0f; });
        EXPECT_EQ(CTess::mfTessCurve(b.w, b.h, v.data()), nullptr);
        EXPECT_TRUE(mSys.mfSaid(3, b.text)) << b.text;
    }
}

TEST_F(Patches, CopiesShareWhatTheLoadersElementFrees)
{
    auto v = Grid(3, 3, 64, [](int i, int) { return (i & 1) ? 64.0f : 0.0f; });
    CRECurvePatch* p = CTess::mfTessCurve(3, 3, v.data());
    ASSERT_NE(p, nullptr);
    CRendElement* copy = p->mfClone();
    EXPECT_EQ(static_cast<CRECurvePatch*>(copy)->mpVerts, p->mpVerts);
    delete copy;
    EXPECT_GT(p->mpVerts[0].xyz[0] + 1, 0);   // still there
    delete p;
}

TEST_F(Patches, CollisionShapes)
{
    // Flat and axial: one facet, its four edges already axial, no bevel;
    // then its own surface turned inward closes it behind.
    auto flat = Grid(3, 3, 64, [](int, int) { return 0.0f; });
    SPatchCollide* pc = gcCurvWorld.mfCreatePatchFacets(3, 3, (const float (*)[3])Points(flat).data());
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->numFacets, 1);
    ASSERT_EQ(pc->facets[0].numBorders, 5);
    EXPECT_EQ(pc->facets[0].borderPlanes[4], pc->facets[0].surfacePlane);
    EXPECT_EQ(pc->facets[0].borderInward[4], 1);
    EXPECT_FLOAT_EQ(pc->planes[pc->facets[0].surfacePlane].normal[2], 1);
    EXPECT_FLOAT_EQ(pc->mins[2], -1);
    EXPECT_FLOAT_EQ(pc->maxs[2], 1);
    CCurvWorld::mfFreePatchCollide(pc);

    // Flat and sloped: one facet with bevels.
    auto slope = Grid(3, 3, 64, [](int, int j) { return j * 64.0f; });
    pc = gcCurvWorld.mfCreatePatchFacets(3, 3, (const float (*)[3])Points(slope).data());
    EXPECT_EQ(pc->numFacets, 1);
    EXPECT_GT(pc->facets[0].numBorders, 4);
    CCurvWorld::mfFreePatchCollide(pc);

    // A middle row bulging by 10 stays within 16 of the chord: one cell row;
    // by 64 the rows are refined.
    auto bulge = Grid(5, 3, 64, [](int, int j) { return j == 1 ? 10.0f : 0.0f; });
    pc = gcCurvWorld.mfCreatePatchFacets(5, 3, (const float (*)[3])Points(bulge).data());
    int small = pc->numFacets;
    CCurvWorld::mfFreePatchCollide(pc);
    auto arch = Grid(5, 3, 64, [](int, int j) { return j == 1 ? 64.0f : 0.0f; });
    pc = gcCurvWorld.mfCreatePatchFacets(5, 3, (const float (*)[3])Points(arch).data());
    EXPECT_LE(small, 2);
    EXPECT_GT(pc->numFacets, 2);
    CCurvWorld::mfFreePatchCollide(pc);

    const struct { int w, h; const char* text; } bad[] = {
        { 131, 3, "CCurvWorld::mfCreatePatchFacets: source is > MAX_PGRID_SIZE\n" },
        { 130, 3, "CCurvWorld::mfCreatePatchFacets: even sizes are invalid for beziers meshes (130 3)\n" },
        { 2, 3, "CCurvWorld::mfCreatePatchFacets: bad parameters (2 3)\n" },
        { 4, 3, "CCurvWorld::mfCreatePatchFacets: even sizes are invalid for beziers meshes (4 3)\n" },
    };
    std::vector<float> pts(132 * 3 * 3, 0);
    for (const auto& b : bad)
    {
        EXPECT_THROW(gcCurvWorld.mfCreatePatchFacets(b.w, b.h, (const float (*)[3])pts.data()), const char*);
        EXPECT_EQ(mSys.mFatal, b.text);
    }
}

TEST_F(Patches, TracesStopShortOfTheSurface)
{
    auto flat = Grid(3, 3, 64, [](int, int) { return 0.0f; });
    // Columns along +x, rows along +y: the patch faces +z.
    SPatchCollide* pc = gcCurvWorld.mfCreatePatchFacets(3, 3, (const float (*)[3])Points(flat).data());
    ASSERT_NE(pc, nullptr);
    const struct { float r; float startZ; float endZ; float fraction; } cases[] = {
        { 16, 16.1f, 10, 0 },                        // 0.1 in front: no room to move
        { 16, 26, 6, (10 - 0.125f) / 20 },           // stops 0.125 before the surface
        { 0, 10, -10, (10 - 0.125f) / 20 },          // a point the same
        { 16, 26, 20, 1 },                           // does not reach it
    };
    for (const auto& c : cases)
    {
        const float start[3] = { 64, 64, c.startZ }, end[3] = { 64, 64, c.endZ };
        const STrace t = PatchTrace(pc, c.r, start, end);
        EXPECT_NEAR(t.fraction, c.fraction, 1e-4) << c.r << " " << c.startZ;
        if (c.fraction < 1)
        {
            EXPECT_FLOAT_EQ(t.plane.normal[2], 1) << c.startZ;
        }
    }
    // Behind the patch: a box is held only where it meets the surface's
    // thickness, from the front or across an edge; from the back it passes,
    // and below it nothing stands in its way.
    const struct { const char* what; float r; float start[3], end[3]; bool held; } sides[] = {
        { "up through it from below", 16, { 64, 64, -40 }, { 64, 64, 40 }, false },
        { "sideways 40 below it", 16, { -50, 64, -40 }, { 200, 64, -40 }, false },
        { "sideways 8 below it, into its edge", 16, { -50, 64, -8 }, { 200, 64, -8 }, true },
        { "sideways level with it, into its edge", 16, { -50, 64, 0 }, { 64, 64, 0 }, true },
    };
    for (const auto& c : sides)
    {
        const STrace t = PatchTrace(pc, c.r, c.start, c.end);
        EXPECT_EQ(t.fraction < 1, c.held) << c.what << ": " << t.fraction;
    }
    // Position tests: a box through the surface is inside, one above is not.
    STraceWork w;
    Offsets(16, w);
    float in[3] = { 64, 64, 4 }, out[3] = { 64, 64, 40 };
    for (int k = 0; k < 3; k++)
    {
        w.mBounds[0][k] = in[k] - 17;
        w.mBounds[1][k] = in[k] + 17;
    }
    SPlane* plane = nullptr;
    float depth = 0;
    EXPECT_EQ(gcCurvWorld.mfPositionTest(w.mBounds, w.mOffsets, in, pc, &plane, &depth), 1);
    ASSERT_NE(plane, nullptr);
    EXPECT_FLOAT_EQ(plane->normal[2], 1);
    EXPECT_NEAR(depth, 4 - 16, 1e-4);
    EXPECT_EQ(gcCurvWorld.mfPositionTest(w.mBounds, w.mOffsets, out, pc, nullptr, nullptr), 0);
    CCurvWorld::mfFreePatchCollide(pc);
}

TEST_F(Patches, GymRampStopsATraceThroughSlot16)
{
    SLevelOptions o;
    mfWrite("gym.nlv", SampleLumps("gym", o));
    CModelBsp* m = mfLoad("gym.nlv");
    ASSERT_NE(m, nullptr) << mSys.mText;
    // The 45-degree ramp: x 384..512, y 320..416, z 0..96.
    float p[3] = { 448, 368, 48 };
    CRECurvePatch* ramp = nullptr;
    for (int i = 0; i < m->mNumSurfaces && !ramp; i++)
    {
        CRendElement* e = m->mSurfaces[i].element;
        if (e->mnKind != eRE_CurvePatch)
            continue;
        CRECurvePatch* c = static_cast<CRECurvePatch*>(e);
        if (c->mMins[0] <= p[0] && c->mMaxs[0] >= p[0] && c->mMins[1] <= p[1] && c->mMaxs[1] >= p[1] && c->mMaxs[2] == 96)
            ramp = c;
    }
    ASSERT_NE(ramp, nullptr);
    const float n[3] = { 0, -sqrtf(0.5f), sqrtf(0.5f) };
    for (float startDist : { 0.1f, 10.0f })
    {
        STraceWork w;
        Offsets(0, w);
        STrace t;
        memset(&t, 0, sizeof(t));
        t.fraction = 1;
        float start[3], end[3];
        for (int k = 0; k < 3; k++)
        {
            start[k] = p[k] + n[k] * startDist;
            end[k] = p[k] - n[k] * 10;
        }
        ramp->mfTrace(&w, start, end, &t, 1);
        float moved = t.fraction * (startDist + 10);
        EXPECT_NEAR(startDist - moved, startDist < 0.125f ? startDist : 0.125f, 1e-3) << startDist;
        EXPECT_NEAR(t.plane.normal[2], sqrtf(0.5f), 1e-4);
    }
}

TEST_F(Patches, CylinderSeamHasContinuousNormals)
{
    // Four quarter arcs around the z axis, the last column on the first.
    const int w = 9, h = 3;
    std::vector<SCurveVertex> v((size_t)w * h);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
        {
            SCurveVertex& p = v[(size_t)j * w + i];
            memset(&p, 0, sizeof(p));
            float a = (float)(i % 8) * 3.14159265f / 4, r = (i & 1) ? 128 * sqrtf(2.0f) : 128;
            p.xyz[0] = r * cosf(a);
            p.xyz[1] = r * sinf(a);
            p.xyz[2] = j * 64.0f;
        }
    CRECurvePatch* p = CTess::mfTessCurve(w, h, v.data());
    ASSERT_NE(p, nullptr);
    ASSERT_GT(p->mnWidth, 9);
    for (int j = 0; j < p->mnHeight; j++)
    {
        const float* first = p->mpVerts[j * p->mnWidth].normal;
        const float* last = p->mpVerts[j * p->mnWidth + p->mnWidth - 1].normal;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(first[k], last[k], 1e-4) << j << " " << k;
        EXPECT_NEAR(fabsf(first[2]), 0, 1e-4);
    }
    delete p;
    // Collision over the same grid: every facet bounded, the box of the ring.
    std::vector<float> pts = Points(v);
    SPatchCollide* pc = gcCurvWorld.mfCreatePatchFacets(w, h, (const float (*)[3])pts.data());
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->numFacets, 8);   // each quarter refined once (sagitta 9.7 < 16), flat rows
    EXPECT_NEAR(pc->maxs[0], 129, 0.5);
    EXPECT_NEAR(pc->mins[1], -129, 0.5);
    CCurvWorld::mfFreePatchCollide(pc);
}
