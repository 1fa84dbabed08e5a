// The generator's light (--light simple, --grid lit) and portal-flow
// visibility (--vis flow), read back from the lumps it writes.
#include "LevelGenerate.h"
#include "LevelTestSupport.h"
#include "RenderDll/Common/Models/LevelFormat.h"
#include <cmath>
#include <cstring>
#include <string>

namespace {

SLevelLumpMap Build(const std::string& text, const SLevelOptions& o)
{
    SLevelSource  src;
    SLevelLumpMap lumps;
    std::string   error;
    EXPECT_TRUE(ParseLevelSource("t.lvs", text, "", src, error) && BuildLevel(src, o, lumps, error)) << error;
    return lumps;
}

float F(const std::vector<unsigned char>& b, size_t at)
{
    float f;
    memcpy(&f, &b[at], 4);
    return f;
}
int I(const std::vector<unsigned char>& b, size_t at) { return LevelInt(&b[at]); }

// The lightmap texel of the face with normal +z under the point (x, y) on
// the plane z: the face's corners interpolated to the point.
std::vector<int> FloorTexel(SLevelLumpMap& l, float x, float y, float z)
{
    const auto& sf = l["SSurfaces"];
    const auto& vx = l["SVertexes"];
    for (size_t s = 0; s + REC_SURFACE <= sf.size(); s += REC_SURFACE)
    {
        if (I(sf, s + 8) != 1 || F(sf, s + 108) < 0.5f || I(sf, s + 44) < 0)
            continue;
        int   first = I(sf, s + 12);
        float lo[2] = { 1e9f, 1e9f }, hi[2] = { -1e9f, -1e9f }, ulo = 0, uhi = 0, vlo = 0, vhi = 0;
        if (std::fabs(F(vx, (size_t)first * REC_VERTEX + 8) - z) > 0.01f)
            continue;
        for (int k = 0; k < 4; k++)
        {
            size_t v = (size_t)(first + k) * REC_VERTEX;
            float  px = F(vx, v), py = F(vx, v + 4), u = F(vx, v + 20), t = F(vx, v + 24);
            if (px <= lo[0]) lo[0] = px, ulo = u;
            if (px >= hi[0]) hi[0] = px, uhi = u;
            if (py <= lo[1]) lo[1] = py, vlo = t;
            if (py >= hi[1]) hi[1] = py, vhi = t;
        }
        if (x < lo[0] || x > hi[0] || y < lo[1] || y > hi[1])
            continue;
        float u = ulo + (uhi - ulo) * (x - lo[0]) / (hi[0] - lo[0]);
        float t = vlo + (vhi - vlo) * (y - lo[1]) / (hi[1] - lo[1]);
        size_t at = (size_t)I(sf, s + 44) * REC_LIGHTMAP + ((size_t)(t * 128) * 128 + (size_t)(u * 128)) * 3;
        const auto& lm = l["SLighting"];
        return { lm[at], lm[at + 1], lm[at + 2] };
    }
    ADD_FAILURE() << "no lit floor face under " << x << ", " << y;
    return { 0, 0, 0 };
}

// A room 1024 x 512 with a light near its west end, a pillar east of it
// that throws a shadow on the floor, and a style light in the east end.
const char* const kLitRoom =
    "worldkey _ambient 0.1\n"
    "mat wall tex=base/wall\n"
    "room 0 0 0 1024 512 256 wall\n"
    "box 304 208 0 400 304 256 wall\n"
    "point info_player_start 128 128 8\n"
    "point light 200 256 64 light=400 _color=\"1 0.5 0.25\"\n"
    "point light 900 256 200 light=200 style=40\n";

} // namespace

TEST(LevelLight, DirectLightFallsOffIsShadowedAndStylesKeepTheirOwnMaps)
{
    SLevelOptions o;
    o.light = 2;
    o.grid = 2;
    SLevelLumpMap l = Build(kLitRoom, o);
    ASSERT_FALSE(l["SLighting"].empty());
    ASSERT_EQ(l["SLighting"].size() % REC_LIGHTMAP, 0u);
    // Under the light: ambient plus the light's full facing share at 64
    // units, scaled so that 64 is the texture's own colour.
    std::vector<int> under = FloorTexel(l, 200, 256, 0);
    float full = 0.1f + (400 / 400.0f) * (1 - 64.0f / 800.0f);
    EXPECT_NEAR(under[0], full * 64, 2);
    EXPECT_NEAR(under[1], (0.1f + 0.5f * (full - 0.1f)) * 64, 2);
    // Farther along the floor it falls off; behind the pillar it is shadowed
    // to the ambient floor (the style light stays out of the static map).
    std::vector<int> open = FloorTexel(l, 200, 480, 0), shadow = FloorTexel(l, 480, 256, 0);
    EXPECT_LT(open[0], under[0] - 10);
    EXPECT_GT(open[0], 0.1f * 64 + 4);
    EXPECT_NEAR(shadow[0], 0.1f * 64, 1);
    std::vector<int> east = FloorTexel(l, 900, 256, 0);
    EXPECT_NEAR(east[0], 0.1f * 64, 1);
    // The style light: records over the blocks of the faces it reaches,
    // its texels in the shifted scale (255 is the texture's colour).
    const auto& st = l["SLStyles"];
    ASSERT_FALSE(st.empty());
    int styled = 0;
    for (size_t r = 0; r < st.size(); r += REC_LSTYLE)
    {
        EXPECT_EQ(I(st, r), 40);
        EXPECT_LE(I(st, r + 4) + I(st, r + 12), 128);
        EXPECT_LE(I(st, r + 8) + I(st, r + 16), 128);
        styled++;
    }
    EXPECT_GE(styled, 3);
    // The light grid: a point near the west light sees it from above and
    // west, a point in the pillar is left out (zero), the rest have light.
    float mins[3] = { -33, -33, -33 }, maxs[3] = { 1057, 545, 289 }, origin[3];
    int   bounds[3];
    ASSERT_EQ((long long)l["SGridPoints"].size(), 8 * LevelGridPoints(mins, maxs, origin, bounds));
    auto point = [&](float x, float y, float z) {
        int i = (int)((x - origin[0]) / 64), j = (int)((y - origin[1]) / 64), k = (int)((z - origin[2]) / 128);
        return &l["SGridPoints"][((size_t)(k * bounds[1] + j) * bounds[0] + i) * 8];
    };
    const unsigned char* near = point(256, 256, 128);
    EXPECT_GT(near[3], near[0]);
    EXPECT_GT(near[3], near[5]);                      // the light's orange
    float polar = near[6] * 2 * (float)M_PI / 256, azimuth = near[7] * 2 * (float)M_PI / 256;
    float dir[3] = { sinf(polar) * cosf(azimuth), sinf(polar) * sinf(azimuth), cosf(polar) };
    EXPECT_LT(dir[0], -0.5f) << "towards the light in the west";
    EXPECT_LT(dir[2], -0.3f) << "the light is below the point";
    const unsigned char* pillar = point(320, 256, 128);
    for (int c = 0; c < 8; c++)
        EXPECT_EQ(pillar[c], 0);
    const unsigned char* corner = point(960, 64, 0);
    EXPECT_GT(corner[0] + corner[1] + corner[2], 0);
}

namespace {

// The decompressed rows of a visibility lump: [cluster][0 sight, 1 hearing].
std::vector<std::vector<std::vector<unsigned char>>> Rows(const std::vector<unsigned char>& v)
{
    int n = I(v, 0);
    std::vector<std::vector<std::vector<unsigned char>>> rows((size_t)n);
    for (int c = 0; c < n; c++)
        for (int k = 0; k < 2; k++)
        {
            std::vector<unsigned char> row;
            for (size_t at = (size_t)I(v, 4 + 8 * (size_t)c + 4 * (size_t)k); row.size() < (size_t)(n + 7) / 8;)
            {
                EXPECT_LT(at, v.size());
                if (at >= v.size())
                    break;
                if (v[at])
                    row.push_back(v[at++]);
                else
                {
                    EXPECT_GT(v[at + 1], 0);
                    row.insert(row.end(), v[at + 1], 0);
                    at += 2;
                }
            }
            EXPECT_EQ(row.size(), (size_t)(n + 7) / 8);
            rows[(size_t)c].push_back(row);
        }
    return rows;
}

// Whether the segment stays in leaves with a cluster (out of solid and void).
struct STree
{
    const std::vector<unsigned char>&lf, &nd, &pl;
    bool Clear(int node, const float* a, const float* b) const
    {
        if (node < 0)
            return I(lf, (size_t)(-1 - node) * REC_LEAF) >= 0;
        size_t n = (size_t)node * REC_NODE;
        int    plane = I(nd, n), axis = I(pl, (size_t)plane * REC_PLANE + 16);
        float  v = F(pl, (size_t)plane * REC_PLANE + 12);
        float  da = a[axis] - v, db = b[axis] - v;
        if (da >= 0 && db >= 0)
            return Clear(I(nd, n + 4), a, b);
        if (da < 0 && db < 0)
            return Clear(I(nd, n + 8), a, b);
        float mid[3], t = da / (da - db);
        for (int k = 0; k < 3; k++)
            mid[k] = a[k] + (b[k] - a[k]) * t;
        int nearSide = da >= 0 ? 4 : 8;
        return Clear(I(nd, n + nearSide), a, mid) && Clear(I(nd, n + 12 - nearSide), mid, b);
    }
};

} // namespace

// Portal flow never misses a pair of clusters that a straight line joins
// (random points in random clusters of the samples, traced through the
// level's own tree), hides some pairs, and hears at least what it sees.
TEST(LevelVisibility, FlowRowsHoldEveryPairATraceSeesAndHideOthers)
{
    SLevelOptions o;
    o.vis = 2;
    // The samples and the least share of cluster pairs their rows hide.
    // The generated large level has detail brushes: its flow runs over the
    // cells of the other brushes.
    const struct { const char* sample; double hidden; } cases[] = {
        { "arena", 0.1 }, { "gym", 0.02 }, { "box", 0 }, { "metro", 0.5 } };
    for (const auto& [sample, share] : cases)
    {
        SCOPED_TRACE(sample);
        SLevelLumpMap l = std::string(sample) == "metro" ? Build(GenerateLevelSource(7), o) : SampleLumps(sample, o, "dm");
        auto rows = Rows(l["SVisibility"]);
        const auto& lf = l["SLeafs"];
        std::vector<size_t> open;
        for (size_t at = 0; at < lf.size(); at += REC_LEAF)
            if (I(lf, at) >= 0)
                open.push_back(at);
        ASSERT_EQ(rows.size(), open.size());
        int hidden = 0, seen = 0, missed = 0;
        for (size_t c = 0; c < rows.size(); c++)
            for (size_t k = 0; k < rows[c][0].size(); k++)
            {
                EXPECT_EQ(rows[c][0][k] & ~rows[c][1][k], 0) << "cluster " << c << " hears less than it sees";
                for (int bit = 0; bit < 8 && k * 8 + (size_t)bit < rows.size(); bit++)
                    hidden += !((rows[c][0][k] >> bit) & 1);
            }
        unsigned seed = 12345;
        auto rnd = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        auto inside = [&](size_t leaf, float* p) {
            for (int k = 0; k < 3; k++)
            {
                int lo = I(lf, leaf + 8 + 4 * (size_t)k), hi = I(lf, leaf + 20 + 4 * (size_t)k);
                p[k] = lo + 0.5f + (float)(rnd() % 1000) / 1000.0f * (hi - lo - 1);
            }
        };
        STree tree{ lf, l["SNodes"], l["SPlanes"] };
        for (int n = 0; n < 400000 && seen < 3000; n++)
        {
            size_t a = open[rnd() % open.size()], b = open[rnd() % open.size()];
            float  pa[3], pb[3];
            inside(a, pa);
            inside(b, pb);
            if (!tree.Clear(0, pa, pb))
                continue;
            seen++;
            int ca = I(lf, a), cb = I(lf, b);
            if (!((rows[(size_t)ca][0][(size_t)cb >> 3] >> (cb & 7)) & 1) && missed++ < 5)
                ADD_FAILURE() << "cluster " << ca << " does not list " << cb << " that a line from (" << pa[0] << " "
                              << pa[1] << " " << pa[2] << ") to (" << pb[0] << " " << pb[1] << " " << pb[2] << ") sees";
        }
        EXPECT_EQ(missed, 0);
        EXPECT_GT(seen, 1000);
        EXPECT_GE(hidden, share * (double)(rows.size() * rows.size())) << "the rows hide too little";
    }
}
