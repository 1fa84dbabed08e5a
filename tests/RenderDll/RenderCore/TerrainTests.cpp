// The terrain element on the CPU: its maps from test-written files, the
// sectors' errors and levels of detail, the collision pieces, traces and
// position tests.
#include "RenderCoreSupport.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>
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

namespace {

// The collision pieces' surface written out plainly: per sector the blocks
// of its step, each as the two triangles (c0 c1 c3) and (c1 c2 c3); a flat
// quad is the same surface.
struct STri
{
    float p[3][3];
};

std::vector<STri> PieceTriangles(const CRETerrain* t)
{
    std::vector<STri> out;
    for (int n = 0; n < t->mSectors.mnUse; n++)
    {
        const STerrainSector* s = t->mSectors.mpData[n];
        int f = s->mErrors[1] > 5 ? 4 : 8;
        auto corner = [&](int j, int i, float* o) {
            o[0] = (float)(s->mnX + j);
            o[1] = (float)(s->mnY + i);
            o[2] = s->mHeights[j * 33 + i];
        };
        for (int j = 0; j < 32; j += f)
            for (int i = 0; i < 32; i += f)
            {
                float q[4][3];
                corner(j, i, q[0]);
                corner(j, i + f, q[1]);
                corner(j + f, i + f, q[2]);
                corner(j + f, i, q[3]);
                // A block whose last corner lies within 0.1 of the plane of
                // the other three is one face on that plane.
                float e1[3], e2[3], n[3];
                for (int k = 0; k < 3; k++)
                    e1[k] = q[1][k] - q[0][k], e2[k] = q[2][k] - q[0][k];
                n[0] = e2[1] * e1[2] - e2[2] * e1[1];
                n[1] = e2[2] * e1[0] - e2[0] * e1[2];
                n[2] = e2[0] * e1[1] - e2[1] * e1[0];
                float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                float off = (n[0] * (q[3][0] - q[0][0]) + n[1] * (q[3][1] - q[0][1]) + n[2] * (q[3][2] - q[0][2])) / len;
                STri a, b;
                if (fabsf(off) <= 0.1f)
                {
                    q[3][2] -= off * len / n[2];
                    memcpy(a.p[0], q[0], 12), memcpy(a.p[1], q[1], 12), memcpy(a.p[2], q[2], 12);
                    memcpy(b.p[0], q[0], 12), memcpy(b.p[1], q[2], 12), memcpy(b.p[2], q[3], 12);
                }
                else
                {
                    memcpy(a.p[0], q[0], 12), memcpy(a.p[1], q[1], 12), memcpy(a.p[2], q[3], 12);
                    memcpy(b.p[0], q[1], 12), memcpy(b.p[1], q[2], 12), memcpy(b.p[2], q[3], 12);
                }
                out.push_back(a);
                out.push_back(b);
            }
    }
    return out;
}

// The highest point of the triangles over the rectangle [x0, x1] x [y0, y1]:
// each triangle's outline clipped to the rectangle, its plane's height at the
// corners of what is left. -1e30 when nothing lies under it.
float HighestUnder(const std::vector<STri>& tris, float x0, float x1, float y0, float y1)
{
    float best = -1e30f;
    for (const STri& t : tris)
    {
        std::vector<std::array<float, 2>> poly = { { t.p[0][0], t.p[0][1] }, { t.p[1][0], t.p[1][1] },
                                                   { t.p[2][0], t.p[2][1] } };
        for (int side = 0; side < 4 && !poly.empty(); side++)
        {
            int axis = side >> 1;
            float lim = side == 0 ? x0 : side == 1 ? x1 : side == 2 ? y0 : y1;
            bool low = (side & 1) == 0;     // keep v >= lim
            std::vector<std::array<float, 2>> kept;
            for (size_t k = 0; k < poly.size(); k++)
            {
                auto a = poly[k], b = poly[(k + 1) % poly.size()];
                float da = low ? a[axis] - lim : lim - a[axis], db = low ? b[axis] - lim : lim - b[axis];
                if (da >= 0)
                    kept.push_back(a);
                if ((da >= 0) != (db >= 0))
                {
                    float u = da / (da - db);
                    kept.push_back({ a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u });
                }
            }
            poly = kept;
        }
        if (poly.empty())
            continue;
        float e1[3], e2[3], n[3];
        for (int k = 0; k < 3; k++)
            e1[k] = t.p[1][k] - t.p[0][k], e2[k] = t.p[2][k] - t.p[0][k];
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        for (auto& v : poly)
        {
            float z = t.p[0][2] - (n[0] * (v[0] - t.p[0][0]) + n[1] * (v[1] - t.p[0][1])) / n[2];
            best = std::max(best, z);
        }
    }
    return best;
}

// The first crossing of a segment with the triangles (Moller-Trumbore), or 2.
float FirstCrossing(const std::vector<STri>& tris, const float* a, const float* b)
{
    float best = 2;
    float d[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] };
    for (const STri& t : tris)
    {
        double e1[3], e2[3], pv[3], tv[3], qv[3];
        for (int k = 0; k < 3; k++)
            e1[k] = t.p[1][k] - t.p[0][k], e2[k] = t.p[2][k] - t.p[0][k], tv[k] = a[k] - t.p[0][k];
        pv[0] = d[1] * e2[2] - d[2] * e2[1];
        pv[1] = d[2] * e2[0] - d[0] * e2[2];
        pv[2] = d[0] * e2[1] - d[1] * e2[0];
        double det = e1[0] * pv[0] + e1[1] * pv[1] + e1[2] * pv[2];
        if (fabs(det) < 1e-12)
            continue;
        double u = (tv[0] * pv[0] + tv[1] * pv[1] + tv[2] * pv[2]) / det;
        qv[0] = tv[1] * e1[2] - tv[2] * e1[1];
        qv[1] = tv[2] * e1[0] - tv[0] * e1[2];
        qv[2] = tv[0] * e1[1] - tv[1] * e1[0];
        double v = (d[0] * qv[0] + d[1] * qv[1] + d[2] * qv[2]) / det;
        double s = (e2[0] * qv[0] + e2[1] * qv[1] + e2[2] * qv[2]) / det;
        if (u < 0 || v < 0 || u + v > 1 || s < 0 || s > 1)
            continue;
        best = std::min(best, (float)s);
    }
    return best;
}

STraceWork BoxWork(float half, const float* a, const float* b)
{
    STraceWork w = {};
    for (int s = 0; s < 8; s++)
        for (int k = 0; k < 3; k++)
            w.mOffsets[s][k] = (s & (1 << k)) ? half : -half;
    for (int k = 0; k < 3; k++)
    {
        w.mBounds[0][k] = std::min(a[k], b[k]) - half;
        w.mBounds[1][k] = std::max(a[k], b[k]) + half;
        w.mMins[k] = -half;
        w.mMaxs[k] = half;
    }
    w.mbIsPoint = half == 0;
    return w;
}

} // namespace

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
    // Position tests of a box of half size 8 at heights over the ground
    // (the top of the terrain's box here): sunk in it and resting on it
    // touch, with the nearest plane and its depth; high above does not.
    struct SPosCase
    {
        const char* what;
        float       above;      // the box's bottom over the ground
        bool        touches;
    } positions[] = {
        { "sunk 4 into the ground", -4, true },
        { "resting on the ground", 0, true },
        { "high above", 22, false },
    };
    for (const SPosCase& c : positions)
    {
        SCOPED_TRACE(c.what);
        float at[3] = { 60, 60, ground + 8 + c.above };
        STraceWork w = BoxWork(8, at, at);
        EXPECT_EQ(t->mfPositionTest(&w, at, nullptr, nullptr), c.touches ? 1 : 0);
        SPlane* plane = nullptr;
        float depth = 0;
        EXPECT_EQ(t->mfPositionTest(&w, at, &plane, &depth), 0);
        if (!c.touches)
        {
            EXPECT_FALSE(plane);
            continue;
        }
        ASSERT_TRUE(plane);
        EXPECT_NEAR(plane->normal[2], 1, 1e-5);
        EXPECT_NEAR(depth, c.above, 1e-3);
    }
    delete t;
}

// Traces over the whole of a hilly terrain against its pieces written out:
// boxes dropped straight down stop on the highest point under them (never
// above it by more than the stop's slack along the plane they hit), and
// point moves, long and short, stop just before their first crossing.
TEST_F(Terrain, TracesAgreeWithThePiecesWrittenOut)
{
    CRETerrain* t = Make("", 256, Hills);
    ASSERT_EQ(t->mbBuilt, 1);
    std::vector<STri> tris = PieceTriangles(t);
    // A face may lie on a plane it shares with a neighbour within 0.1 of its
    // corners.
    const float kReuse = 0.1f;
    unsigned seed = 12345;
    auto rnd = [&](float lo, float hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * (float)((seed >> 8) & 0xffff) / 65535.0f;
    };
    int failures = 0;
    for (int n = 0; n < 400 && failures < 5; n++)
    {
        float half = n % 2 ? 16 : 4;
        float x = rnd(half + 1, 255 - half), y = rnd(half + 1, 255 - half);
        float ground = HighestUnder(tris, x - half, x + half, y - half, y + half);
        // From high above, and a short drop from just above the ground.
        for (float from : { 200.0f, ground + half + 0.6f })
        {
            float a[3] = { x, y, from }, b[3] = { x, y, ground + half - 0.6f };
            STraceWork w = BoxWork(half, a, b);
            STrace tr = {};
            tr.fraction = 1;
            t->mfTrace(&w, a, b, &tr, 0);
            float bottom = a[2] + (b[2] - a[2]) * tr.fraction - half;
            float nz = tr.plane.normal[2];
            bool ok = tr.fraction < 1 && nz > 0 && bottom >= ground - kReuse / nz &&
                      bottom <= ground + (0.125f + kReuse) / nz;
            if (!ok)
            {
                failures++;
                ADD_FAILURE() << "box " << half << " dropped from " << from << " at " << x << " " << y
                              << ": fraction " << tr.fraction << ", bottom " << bottom << " over ground "
                              << ground << ", plane z " << tr.plane.normal[2];
            }
        }
        // A short move from just above the ground, slanted to below it
        // where it ends or level (into the ground when the ground ahead
        // rises): a hit, the box resting on the ground under it (and not in
        // it).
        float e[2] = { x + rnd(-1.5f, 1.5f), y + rnd(-1.5f, 1.5f) };
        float endGround = HighestUnder(tris, e[0] - half, e[0] + half, e[1] - half, e[1] + half);
        float a[3] = { x, y, ground + half + 0.3f }, b[3] = { e[0], e[1], std::min(ground, endGround) + half - 0.6f };
        if (n % 4 >= 2)
        {
            if (endGround < ground + 0.6f)
                continue;
            b[2] = a[2];
        }
        STraceWork w = BoxWork(half, a, b);
        STrace tr = {};
        tr.fraction = 1;
        t->mfTrace(&w, a, b, &tr, 0);
        float at[3];
        for (int k = 0; k < 3; k++)
            at[k] = a[k] + (b[k] - a[k]) * tr.fraction;
        float under = HighestUnder(tris, at[0] - half, at[0] + half, at[1] - half, at[1] + half);
        if (tr.fraction == 1 || at[2] - half < under - kReuse / std::max(tr.plane.normal[2], 0.1f))
        {
            failures++;
            ADD_FAILURE() << "box " << half << " moved from " << a[0] << " " << a[1] << " " << a[2] << " to " << b[0]
                          << " " << b[1] << " " << b[2] << ": fraction " << tr.fraction << ", bottom " << at[2] - half
                          << " over ground " << under;
        }
    }
    for (int n = 0; n < 400 && failures < 10; n++)
    {
        float len = n % 2 ? 2.0f : 120.0f;
        float a[3] = { rnd(2, 254), rnd(2, 254), 0 };
        float dir[3] = { rnd(-1, 1), rnd(-1, 1), rnd(-1, -0.2f) };
        float norm = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        float ground = HighestUnder(tris, a[0], a[0], a[1], a[1]);
        a[2] = ground + (n % 2 ? 0.6f : 40.0f);
        float b[3];
        for (int k = 0; k < 3; k++)
            b[k] = a[k] + dir[k] / norm * len;
        if (b[0] < 1 || b[0] > 255 || b[1] < 1 || b[1] > 255)
            continue;
        float want = FirstCrossing(tris, a, b);
        STraceWork w = BoxWork(0, a, b);
        STrace tr = {};
        tr.fraction = 1;
        t->mfTrace(&w, a, b, &tr, 1);
        bool ok;
        if (want > 1)
            ok = tr.fraction == 1;
        else
        {
            float along = 0;
            for (int k = 0; k < 3; k++)
                along += tr.plane.normal[k] * (a[k] - b[k]);
            ok = along > 0 && tr.fraction <= want + kReuse / along && want - tr.fraction <= (0.125f + kReuse) / along;
        }
        if (!ok)
        {
            failures++;
            ADD_FAILURE() << "point move of " << len << " from " << a[0] << " " << a[1] << " " << a[2] << " to "
                          << b[0] << " " << b[1] << " " << b[2] << ": fraction " << tr.fraction << ", crossing "
                          << want;
        }
    }
    delete t;
}

// A terrain flat at 0 with a ledge of 12 from cell 37 on the first axis
// (smoothing makes it a slope, rising from the second sector on): level
// boxes moving towards it inside the first sector, just above the ground
// where they start, meet it when only the box's front reaches the second
// sector.
TEST_F(Terrain, MovesWithinOneSectorMeetTheLedgeBeyondIt)
{
    CRETerrain* t = Make("", 128, [](int r, int) { return r >= 37 ? 12.0f : 0.0f; });
    ASSERT_EQ(t->mbBuilt, 1);
    std::vector<STri> tris = PieceTriangles(t);
    struct SCase
    {
        const char* what;
        float       half, from, to;     // along the first axis, at second-axis 60
    } cases[] = {
        { "box reaching into the next sector only at its end", 4, 20, 31.9f },
        { "box near the next sector, moving a little", 4, 29, 31.5f },
        { "big box from further away", 14, 4, 31 },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto under = [&](float x) { return HighestUnder(tris, x - c.half, x + c.half, 60 - c.half, 60 + c.half); };
        float bottom = under(c.from) + 0.3f;
        float a[3] = { c.from, 60, bottom + c.half }, b[3] = { c.to, 60, bottom + c.half };
        // The first centre on the way whose box meets the ground.
        float meets = 1e9f;
        for (float x = c.from; x <= c.to; x += 0.01f)
            if (under(x) > bottom)
            {
                meets = x;
                break;
            }
        ASSERT_LT(meets, c.to) << "the move does not reach the ledge";
        STraceWork w = BoxWork(c.half, a, b);
        STrace tr = {};
        tr.fraction = 1;
        t->mfTrace(&w, a, b, &tr, c.half == 0);
        ASSERT_LT(tr.fraction, 1);
        float x = a[0] + (b[0] - a[0]) * tr.fraction;
        EXPECT_LE(x, meets + 0.02f);
        EXPECT_GE(x, meets - 1.0f);
    }
    delete t;
}
