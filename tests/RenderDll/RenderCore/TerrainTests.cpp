// The terrain element on the CPU: its maps from test-written files, the
// sectors' errors and levels of detail, the collision pieces, traces and
// position tests.
#include "RenderCoreSupport.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include "Engine/World/Trace.h"
#include "RenderDll/Common/RendElements/RETerrain.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include <sys/stat.h>
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"

namespace {

using HeightFn = std::function<float(int r, int c)>;

class Terrain : public RenderCore
{
protected:
    char mTerrPath[512] = "";
    void SetUp() override
    {
        RenderCore::SetUp();
        snprintf(mTerrPath, sizeof mTerrPath, "%s/Terrains", mDir.mfPath().c_str());
        mkdir(mTerrPath, 0755);
        gServices.szTerrainsPath = mTerrPath;
        CV_r_NoCull.mnValue = 1;
        CV_r_Terrains.mnValue = 1;
        memset(&gView, 0, sizeof gView);
    }
    void TearDown() override
    {
        CV_r_NoCull.mnValue = 0;
        RenderCore::TearDown();
    }
    void WriteFile(const std::string& name, const void* data, size_t size)
    {
        FILE* f = fopen((std::string(mTerrPath) + "/" + name).c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(data, 1, size, f);
        fclose(f);
    }
    // A height file of w x h values, row after row.
    void WriteHeights(const std::string& name, int w, int h, const HeightFn& fn, int dropBytes = 0)
    {
        std::vector<uint8_t> out(8 + (size_t)w * h * 4);
        int32_t hdr[2] = { w, h };
        memcpy(out.data(), hdr, 8);
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++)
            {
                float v = fn(r, c);
                memcpy(out.data() + 8 + 4 * ((size_t)r * w + c), &v, 4);
            }
        WriteFile(name, out.data(), out.size() - (size_t)dropBytes);
    }
    void WriteStatic(const std::string& name, int w, int h, uint8_t value = 0, const std::string& list = "")
    {
        std::vector<uint8_t> bytes((size_t)w * h, value);
        WriteFile(name + ".smp", bytes.data(), bytes.size());
        if (!list.empty())
            WriteFile(name + ".txt", list.data(), list.size());
    }
    // Writes flat maps (or the given heights) and compiles the script.
    CRETerrain* Make(const std::string& extra, int size = 128, const HeightFn& fn = [](int, int) { return 0.0f; })
    {
        WriteHeights("t.hmp", size, size, fn);
        WriteStatic("t", size, size);
        return Compile("HeightMap = t.hmp\nStaticMap = t.smp\nHeightScale = 1\nTWidth = " + std::to_string(size) +
                       "\nTHeight = " + std::to_string(size) + "\n" + extra);
    }
    CRETerrain* Compile(const std::string& script)
    {
        CRETerrain* t = static_cast<CRETerrain*>(mRender.mfCreateRendElement(eRE_Terrain));
        std::vector<char> text(script.begin(), script.end());
        text.push_back(0);
        EXPECT_EQ(t->mfCompile(text.data(), 0), 1);
        return t;
    }
};

// The smoothing as written out plainly: the border to 0, then two 3 x 3 mean
// passes in place, forwards then backwards.
std::vector<float> Smoothed(int W, const HeightFn& fn)
{
    int P = W + 1;
    std::vector<float> h((size_t)P * P, 0);
    for (int r = 0; r < W; r++)
        for (int c = 0; c < W; c++)
            h[r * P + c] = fn(r, c);
    for (int i = 0; i <= W; i++)
        h[i] = h[W * P + i] = h[i * P] = h[i * P + W] = 0;
    auto mean = [&](int r, int c) {
        float s = 0;
        for (int a = -1; a <= 1; a++)
            for (int b = -1; b <= 1; b++)
                s += h[(r + a) * P + c + b];
        h[r * P + c] = s * (1.0f / 9);
    };
    for (int r = 1; r < W; r++)
        for (int c = 1; c < W; c++)
            mean(r, c);
    for (int r = W - 1; r >= 1; r--)
        for (int c = W - 1; c >= 1; c--)
            mean(r, c);
    return h;
}

} // namespace

TEST_F(Terrain, SizesAndBadMapsLeaveTheElementInert)
{
    float nan = std::numeric_limits<float>::quiet_NaN();
    struct SCase
    {
        const char* what;
        int         tw, th, fileW, fileH, drop;
        float       bad;        // a height written at row 5, column 7
        bool        staticMap, shortStatic;
        const char* said;
    } cases[] = {
        { "100 rounds up to 128: a 100 x 100 file fails", 100, 100, 100, 100, 0, 0, true, false, "is not 128 x 128" },
        { "too small", 64, 64, 64, 64, 0, 0, true, false, "cannot be built" },
        { "not square", 128, 96, 128, 96, 0, 0, true, false, "cannot be built" },
        { "too large", 1056, 1056, 1056, 1056, 0, 0, true, false, "cannot be built" },
        { "short height file", 96, 96, 96, 96, 4, 0, true, false, "is not 96 x 96" },
        { "a height that is not a number", 96, 96, 96, 96, 0, nan, true, false, "not a number" },
        { "missing static map", 96, 96, 96, 96, 0, 0, false, false, "static map" },
        { "short static map", 96, 96, 96, 96, 0, 0, true, true, "shorter than 96 x 96" },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        mSys.mPrinted.clear();
        remove((std::string(mTerrPath) + "/t.smp").c_str());
        WriteHeights("t.hmp", c.fileW, c.fileH, [&](int r, int col) { return r == 5 && col == 7 && c.bad != 0 ? c.bad : 1.0f; },
                     c.drop);
        if (c.staticMap)
            WriteStatic("t", c.shortStatic ? 8 : c.tw, c.shortStatic ? 8 : c.th);
        CRETerrain* t = Compile("HeightMap = t.hmp StaticMap = t.smp TWidth = " + std::to_string(c.tw) +
                                " THeight = " + std::to_string(c.th));
        EXPECT_EQ(t->mbBuilt, 0);
        EXPECT_EQ(t->mSectors.mnUse, 0);
        EXPECT_NE(mSys.mText.find(c.said), std::string::npos) << mSys.mText;
        // An inert element draws nothing, lists nothing and traces nothing.
        SRenderEntity e = {};
        int items = gnRenderItems;
        t->mfAddToRenderList(&e, 0);
        t->mfFill();
        EXPECT_EQ(gnRenderItems, items);
        STraceWork w = {};
        STrace tr = {};
        tr.fraction = 1;
        float a[3] = { 10, 10, 100 }, b[3] = { 10, 10, -100 };
        t->mfTrace(&w, a, b, &tr, 1);
        EXPECT_EQ(tr.fraction, 1);
        delete t;
    }
}

TEST_F(Terrain, HeightsAreScaledAndSmoothedAsWrittenOut)
{
    HeightFn fn = [](int r, int c) { return (float)((r * 37 + c * 11) % 23) + (r > 40 && r < 60 ? 30.0f : 0.0f); };
    CRETerrain* t = Make("HeightScale = 2", 96, fn);
    ASSERT_EQ(t->mbBuilt, 1);
    std::vector<float> want = Smoothed(96, [&](int r, int c) { return fn(r, c) * 2; });
    int worst = -1;
    float diff = 0;
    for (size_t i = 0; i < want.size(); i++)
        if (fabsf(want[i] - t->mpHeights[i]) > diff)
        {
            diff = fabsf(want[i] - t->mpHeights[i]);
            worst = (int)i;
        }
    EXPECT_LT(diff, 1e-4f) << "at " << worst;
    // Sectors: first axis outer, 33 x 33 heights each from the array.
    ASSERT_EQ(t->mSectors.mnUse, 9);
    STerrainSector* s = t->mSectors.mpData[1 * 3 + 2];
    EXPECT_EQ(s->mnX, 32);
    EXPECT_EQ(s->mnY, 64);
    EXPECT_FLOAT_EQ(s->mHeights[5 * 33 + 7], want[(32 + 5) * 97 + 64 + 7]);
    EXPECT_EQ(t->mfSectorAt(32, 64), s);
    // The distance array: cells from the centre.
    EXPECT_FLOAT_EQ(t->mpFadeMap[48 * 96 + 48], 0);
    EXPECT_FLOAT_EQ(t->mpFadeMap[48 * 96 + 0], 48);
    EXPECT_FLOAT_EQ(t->mfFadeK, 16.0f / 16);
    delete t;
}

TEST_F(Terrain, SectorErrorsRadiusAndBox)
{
    // One spike in the middle of sector (0, 0); everything else flat at 0.
    // Smoothing spreads it, so the errors are measured against the array.
    CRETerrain* t = Make("", 96, [](int r, int c) { return r == 16 && c == 16 ? 900.0f : 0.0f; });
    ASSERT_EQ(t->mbBuilt, 1);
    STerrainSector* s = t->mSectors.mpData[0];
    const float* h = s->mHeights;
    for (int n = 1; n <= 3; n++)
    {
        int step = 1 << n;
        float worst = 0;
        for (int j = 0; j <= 32; j++)
            for (int i = 0; i <= 32; i++)
            {
                int bj = j / step * step, bi = i / step * step;
                if (bj == 32) bj -= step;
                if (bi == 32) bi -= step;
                float fy = (float)(j - bj) / step, fx = (float)(i - bi) / step;
                float v = (h[bj * 33 + bi] * (1 - fx) + h[bj * 33 + bi + step] * fx) * (1 - fy) +
                          (h[(bj + step) * 33 + bi] * (1 - fx) + h[(bj + step) * 33 + bi + step] * fx) * fy;
                worst = std::max(worst, fabsf(h[j * 33 + i] - v));
            }
        EXPECT_NEAR(s->mErrors[n], worst, 1e-3) << n;
        EXPECT_GT(s->mErrors[n], 0) << n;
    }
    float high = s->mMaxs[2];
    EXPECT_GT(high, 10);
    EXPECT_FLOAT_EQ(s->mMins[2], 0);
    EXPECT_NEAR(s->mfRadius, sqrtf(high * high / 4 + 512) * 1.05f, 1e-3);
    // A flat sector far from the spike: no error, the box starts from the
    // extremes 1000 / -1000 only through its own heights.
    STerrainSector* flat = t->mSectors.mpData[8];
    EXPECT_NEAR(flat->mErrors[3], 0, 1e-6);
    EXPECT_NEAR(flat->mMaxs[2], 0, 1e-6);
    EXPECT_EQ(flat->mMins[0], 64);
    EXPECT_EQ(flat->mMaxs[1], 96);
    delete t;
}

TEST_F(Terrain, LevelsOfDetailFollowDistanceWaterAndNeighbours)
{
    // Flat at 100 (above the water level) except a wavy sector at (64, 64)
    // whose errors are large, and a plateau below the water from (128, 128).
    HeightFn fn = [](int r, int c) {
        if (r >= 128 && c >= 128)
            return 20.0f;
        if (r >= 68 && r < 92 && c >= 68 && c < 92)
            return 100.0f + 40.0f * sinf(r * 0.785f) * sinf(c * 0.785f);
        return 100.0f;
    };
    CRETerrain* t = Make("MaxDistance = 400 WaterLevel = 46.66", 256, fn);
    ASSERT_EQ(t->mbBuilt, 1);
    STerrainSector* wavy = t->mfSectorAt(64, 64);
    STerrainSector* flat = t->mfSectorAt(128, 32);
    STerrainSector* wet = t->mfSectorAt(192, 192);
    ASSERT_GT(wavy->mErrors[1], 2);
    EXPECT_NEAR(flat->mErrors[3], 0, 1e-4);
    // The rule alone.
    struct SCase { STerrainSector* s; float d; int lod; } rule[] = {
        { flat, 47, 0 }, { wavy, 47, 0 }, { flat, 48, 3 }, { wavy, 300, 0 },
    };
    for (const SCase& c : rule)
        EXPECT_EQ(t->mfLodForDistance(c.s, c.d), c.lod) << c.d;
    // A frame from a camera 47 units above the flat sector's centre: level 0
    // there, 3 beyond MaxDistance - 64, 3 below the water, and no two seen
    // neighbours more than one level apart.
    float cam[3] = { flat->mCentre[0], flat->mCentre[1], flat->mCentre[2] + 47 };
    EXPECT_EQ(t->mfPrepareFrame(cam), 1);     // near: d < 256
    EXPECT_EQ(flat->mnLod, 0);
    for (int i = 0; i < t->mVisible.mnUse; i++)
    {
        STerrainSector* s = t->mVisible.mpData[i];
        EXPECT_LE(s->mfDistance, 400);
        for (int d = -32; d <= 32; d += 64)
            for (STerrainSector* n : { t->mfSectorAt(s->mnX + d, s->mnY), t->mfSectorAt(s->mnX, s->mnY + d) })
                if (n && n->mnFrame == s->mnFrame && n->mnLod < TERRAIN_LOD_UNSET)
                    EXPECT_LE(abs(n->mnLod - s->mnLod), 1) << s->mnX << "," << s->mnY;
    }
    // The flat neighbour beside the camera's sector would be 3 by distance
    // and is lowered to 1.
    STerrainSector* next = t->mfSectorAt(128, 64);
    ASSERT_TRUE(next);
    EXPECT_EQ(t->mfLodForDistance(next, next->mfDistance), 3);
    EXPECT_EQ(next->mnLod, 1);
    // Under the water level: 3 even at 47 units (its neighbours are 3 as well).
    float above[3] = { wet->mCentre[0], wet->mCentre[1], wet->mCentre[2] + 47 };
    t->mfPrepareFrame(above);
    EXPECT_EQ(wet->mnLod, 3);
    EXPECT_EQ(wet->mnFrame, wavy->mnFrame);
    EXPECT_EQ(wavy->mnLod, 0);
    // Nothing past MaxDistance is seen.
    float far[3] = { -2000, -2000, 100 };
    EXPECT_EQ(t->mfPrepareFrame(far), 1);
    EXPECT_EQ(t->mVisible.mnUse, 0);
    delete t;
}

TEST_F(Terrain, StaticNamesStopAtAZeroValue)
{
    WriteHeights("t.hmp", 96, 96, [](int, int) { return 0.0f; });
    std::vector<uint8_t> bytes(96 * 96, 0);
    bytes[3 * 96 + 4] = 1;      // kept
    bytes[5 * 96 + 6] = 2;      // past the two names: 0
    bytes[40 * 96 + 41] = 1;    // in sector (32, 32)
    WriteFile("t.smp", bytes.data(), bytes.size());
    std::string list = "tree 1.5\nbush 2\nrock 0\nstone 3\n";
    WriteFile("t.txt", list.data(), list.size());
    CRETerrain* t = Compile("HeightMap = t.hmp StaticMap = t.smp TWidth = 96 THeight = 96");
    ASSERT_EQ(t->mbBuilt, 1);
    ASSERT_EQ(t->mnStaticNames, 2);
    EXPECT_STREQ(t->mStaticNames[0], "tree");
    EXPECT_STREQ(t->mStaticNames[1], "bush");
    EXPECT_EQ(t->mpStaticMap[5 * 96 + 6], 0);
    STerrainSector* s = t->mfSectorAt(0, 0);
    ASSERT_EQ(s->mStatics.mnUse, 1);
    EXPECT_EQ(s->mStatics.mpData[0].mnRow, 3);
    EXPECT_EQ(s->mStatics.mpData[0].mnCol, 4);
    EXPECT_EQ(s->mStatics.mpData[0].mnValue, 256);
    EXPECT_EQ(t->mfSectorAt(32, 32)->mStatics.mnUse, 1);
    delete t;
}

TEST_F(Terrain, CollisionPiecesAreQuadsOrTwoTriangles)
{
    // Flat sector (0, 0) at 0 but for a ramp along the second axis in sector
    // (0, 32); the rest bent so that no block is planar.
    HeightFn fn = [](int r, int c) {
        if (c < 40)
            return 0.0f;
        return (float)((r * r + c * 3) % 17) * 4;
    };
    CRETerrain* t = Make("", 96, fn);
    ASSERT_EQ(t->mbBuilt, 1);
    // Smoothing leaves the inner part of the first sector flat.
    STerrainCollide* flat = t->mfSectorAt(0, 0)->mpCollide;
    ASSERT_TRUE(flat);
    int quads = 0, tris = 0;
    for (int i = 0; i < flat->mFaces.mnUse; i++)
        (flat->mFaces.mpData[i].numEdges == 4 ? quads : tris)++;
    EXPECT_GT(quads, 0);
    // Every flat block shares the one up-facing plane.
    const STerrainFace& q = flat->mFaces.mpData[0];
    ASSERT_EQ(q.numEdges, 4);
    EXPECT_NEAR(flat->mPlanes.mpData[q.plane].normal[2], 1, 1e-5);
    for (int i = 0; i < flat->mFaces.mnUse; i++)
        if (flat->mFaces.mpData[i].numEdges == 4)
            EXPECT_EQ(flat->mFaces.mpData[i].plane, q.plane);
    // Edge planes point out of the face and stand upright.
    for (int e = 0; e < 4; e++)
        EXPECT_NEAR(flat->mPlanes.mpData[q.edges[e]].normal[2], 0, 1e-5);
    const STerrainPlane& e0 = flat->mPlanes.mpData[q.edges[0]];    // c0 -> c1 at the first-axis low side
    EXPECT_NEAR(e0.normal[0], -1, 1e-5);
    EXPECT_EQ(e0.signbits & 3, 1);
    // The bent sector: triangles, pieces of step 4 when its errors exceed 5.
    STerrainSector* bentS = t->mfSectorAt(0, 64);
    STerrainCollide* bent = bentS->mpCollide;
    int step = bentS->mErrors[1] > 5 ? 4 : 8;
    int bentTris = 0;
    for (int i = 0; i < bent->mFaces.mnUse; i++)
        if (bent->mFaces.mpData[i].numEdges == 3)
            bentTris++;
    EXPECT_GT(bentTris, 0);
    EXPECT_LE(bent->mFaces.mnUse, 2 * (32 / step) * (32 / step));
    EXPECT_GE(bent->mFaces.mnUse, (32 / step) * (32 / step));
    EXPECT_FLOAT_EQ(bent->mMins[0], bentS->mMins[0] - 1);
    delete t;
}

// The outdoor sample's hills: waves over a base of 22 with a valley across
// the first axis.
float Hills(int r, int c)
{
    const double pi = 3.14159265358979323846;
    double hills = 8 * std::sin(2 * pi * r / 128.0) * std::cos(2 * pi * c / 128.0);
    double valley = 16 * std::exp(-(r - 176.0) * (r - 176.0) / 200.0);
    return (float)(22 + hills - valley);
}

TEST_F(Terrain, TracesStopShortOfTheGroundAndPositionsTouchIt)
{
    CRETerrain* t = Make("", 128, [](int, int) { return 20.0f; });
    ASSERT_EQ(t->mbBuilt, 1);
    // Smoothed, the middle stays at 20 (the border falls to 0).
    float ground = t->mpHeights[64 * 129 + 64];
    ASSERT_NEAR(ground, 20, 1e-3);
    CRETerrain* hills = Make("", 256, Hills);
    ASSERT_EQ(hills->mbBuilt, 1);
    // The highest and lowest grid height under a box's footprint.
    auto groundUnder = [](CRETerrain* tt, const float* at, float half, float* lo, float* hi) {
        int P = tt->mnWidth + 1;
        *lo = 1e30f;
        *hi = -1e30f;
        for (int r = (int)floorf(at[0] - half); r <= (int)ceilf(at[0] + half); r++)
            for (int c = (int)floorf(at[1] - half); c <= (int)ceilf(at[1] + half); c++)
            {
                float h = tt->mpHeights[r * P + c];
                *lo = h < *lo ? h : *lo;
                *hi = h > *hi ? h : *hi;
            }
    };
    struct SCase
    {
        const char* what;
        bool        onHills;
        float       a[3], b[3];
        float       half;       // box half size, 0 a point
        bool        hit;
    } cases[] = {
        { "point from above", false, { 60, 60, 100 }, { 60, 60, -50 }, 0, true },
        { "box from above", false, { 60, 60, 100 }, { 60, 60, -50 }, 8, true },
        { "point beside the terrain", false, { 300, 60, 100 }, { 300, 60, -50 }, 0, false },
        { "diagonal over many sectors, above the ground", false, { 40, 40, 40 }, { 100, 90, 30 }, 0, false },
        { "diagonal into the ground", false, { 40, 40, 40 }, { 100, 90, 0 }, 0, true },
        // Straight down a corner that four collision blocks share.
        { "hills: point down a shared corner from high above", true, { 60, 60, 200 }, { 60, 60, -50 }, 0, true },
        // The box reaches into the edge sector, whose ramp down to the
        // zeroed border is steep.
        { "hills: box beside the edge sector's ramp", true, { 35.5f, 66.3f, 200 }, { 35.5f, 66.3f, -50 }, 8, true },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRETerrain* on = c.onHills ? hills : t;
        STraceWork w = {};
        for (int s = 0; s < 8; s++)
            for (int k = 0; k < 3; k++)
                w.mOffsets[s][k] = (s & (1 << k)) ? c.half : -c.half;
        w.mbIsPoint = c.half == 0;
        STrace tr = {};
        tr.fraction = 1;
        on->mfTrace(&w, c.a, c.b, &tr, c.half == 0);
        if (!c.hit)
        {
            EXPECT_EQ(tr.fraction, 1);
            continue;
        }
        ASSERT_LT(tr.fraction, 1);
        float z = c.a[2] + (c.b[2] - c.a[2]) * tr.fraction;
        if (c.onHills)
        {
            // The bottom stops just above the ground under it: no higher
            // than its highest point and the stop's slack, no lower than
            // its lowest.
            float lo, hi;
            groundUnder(on, c.a, c.half, &lo, &hi);
            EXPECT_GE(z - c.half, lo);
            EXPECT_LE(z - c.half, hi + 0.5f);
            continue;
        }
        // Stopped 0.125 short along the normal: the box's bottom just above.
        EXPECT_NEAR(z - c.half, ground + 0.125f, 0.01f);
        EXPECT_NEAR(tr.plane.normal[2], 1, 1e-5);
        EXPECT_NEAR(tr.plane.dist, ground + c.half, 1e-3);
    }
    delete hills;
    // Position tests: a box resting in the ground is reported with the
    // nearest plane and its depth; one high above is not.
    STraceWork w = {};
    for (int s = 0; s < 8; s++)
        for (int k = 0; k < 3; k++)
            w.mOffsets[s][k] = (s & (1 << k)) ? 8.0f : -8.0f;
    float in[3] = { 60, 60, ground + 4 };
    for (int k = 0; k < 3; k++)
    {
        w.mBounds[0][k] = in[k] - 8;
        w.mBounds[1][k] = in[k] + 8;
    }
    EXPECT_EQ(t->mfPositionTest(&w, in, nullptr, nullptr), 1);
    SPlane* plane = nullptr;
    float depth = 0;
    EXPECT_EQ(t->mfPositionTest(&w, in, &plane, &depth), 0);
    ASSERT_TRUE(plane);
    EXPECT_NEAR(plane->normal[2], 1, 1e-5);
    EXPECT_NEAR(depth, (in[2] - ground) - 8, 1e-3);
    float above[3] = { 60, 60, ground + 30 };
    for (int k = 0; k < 3; k++)
    {
        w.mBounds[0][k] = above[k] - 8;
        w.mBounds[1][k] = above[k] + 8;
    }
    EXPECT_EQ(t->mfPositionTest(&w, above, nullptr, nullptr), 0);
    delete t;
}
