// The sample effector set of Data/Effectors: every body compiles without a
// message, the system effectors announce what the issue expects, and every
// texture name of the sample levels finds a script-defined effector. The
// pictures the menus and the HUD show are drawn pictures, not flat fills.
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "RenderDll/Common/RendElements/RETerrain.h"
#include "RenderDll/Common/RendElements/RETree.h"
#include "EffectorTestSupport.h"
#include "SampleLevel.h"
#include "Engine/World/Trace.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/LevelHooks.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <set>

namespace fs = std::filesystem;

namespace {

class SampleSet : public Effectors
{
protected:
    void SetUp() override
    {
        Effectors::SetUp();
        const char* src = getenv("NORVA_SOURCE");
        ASSERT_NE(src, nullptr);
        for (const auto& e : fs::directory_iterator(fs::path(src) / "Data/Effectors"))
            if (e.path().extension() == ".nes")
                Write(e.path().filename().string(), ReadFile(e.path().string()));
        UseLightmaps(1);
        // The outdoor level's terrain reads its maps from the build's data.
        const char* build = getenv("NORVA_BUILD");
        snprintf(mTerrains, sizeof mTerrains, "%s/Data/Terrains", build ? build : "..");
        gServices.szTerrainsPath = mTerrains;
        mRender.mfLoadTexture("hills_cover", 0, 0, 0)->mpPixels = mCover;
        // The glass procedure pans over an 8-bit picture, which the stub
        // does not read from the texture set: give it its pixels.
        mRender.mfLoadTexture("fx/glass_pane", 0, 0, 0)->mpPixels = mPane;
    }
    uint8_t mPane[64 * 64] = {};
    char    mTerrains[512] = "";
    uint8_t mCover[64 * 64 * 4] = {};
    std::vector<std::string> Names(const char* file)
    {
        std::vector<std::string> out;
        char** names = CEffector::mfListInScript(ReadFile(std::string(mEfPath) + "/" + file).c_str());
        for (int i = 0; names && names[i]; i++)
            out.push_back(names[i]);
        return out;
    }
};

// The texture-info names the sample levels use.
const char* kLevelNames[] = {
    "base/wall", "base/floor", "base/ceiling", "base/trim", "base/ice", "base/ladder", "base/glass",
    "base/jumppad", "sky/night", "liquids/water", "liquids/lava", "fx/water", "fx/fire", "fx/glass", "sky/sun",
};

TEST_F(SampleSet, ScanAndSystemEffectors)
{
    Init();
    EXPECT_EQ(Warnings(mSys), "");
    const std::string& t = mSys.mText;
    for (const char* line : { "Compile System Effector 'SunFlares'...Ok.\n", "Compile System Effector 'Orients'...Ok.\n",
                              "Compile System Effector 'LightStyles'...Ok.\n", "Compile System Effector 'Procedures'...Ok (1 Files).\n",
                              "Compile System Effector 'Materials'...Ok.\n", "Compile System Effector 'LightMaterials'...Ok.\n",
                              "Compile System HW Effector 'VProgramms'...Fail.\n", "Compile System HW Effector 'PShaders'...Fail.\n" })
        EXPECT_NE(t.find(line), std::string::npos) << line;
    EXPECT_EQ(gnOrients, 2);
    ASSERT_EQ(gSunFlareSets.Num(), 1);
    EXPECT_GT(gSunFlareSets[0]->mnFlares, 0);
    // The sample procedures, ready for the layers that name them.
    CTexProcedure* water = CTexProcedure::mfForName("fx/water", 0);
    CTexProcedure* fire = CTexProcedure::mfForName("fx/fire", 0);
    ASSERT_TRUE(water && fire);
    EXPECT_EQ(water->meType, TPK_Water);
    EXPECT_EQ(fire->meType, TPK_Sparks);
    EXPECT_TRUE(water->mbSizeOk && fire->mbSizeOk);
    CTexProcedure* glass = CTexProcedure::mfForName("fx/glass", 0);
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->meType, TPK_Glass);
}

TEST_F(SampleSet, EveryBodyCompilesWithoutAMessage)
{
    Init();
    struct { const char* file; int type; int lightmap; } files[] = {
        { "System.nes", 0, -1 }, { "Fonts.nes", 6, -1 }, { "Levels.nes", 1, 0 } };
    int total = 0;
    for (const auto& f : files)
        for (const std::string& name : Names(f.file))
        {
            SCOPED_TRACE(name);
            mSys.mfClear();
            SEffector* ef = CEffector::mfForName(name.c_str(), f.lightmap, f.type, 0);
            EXPECT_FALSE(ef->mnFlags & EF_NOTFOUND);
            EXPECT_EQ(Warnings(mSys), "");
            total++;
        }
    EXPECT_GE(total, 4 + 3 + 11);
}

// Every effector a sample file writes down is read: one placed after the
// script's end would be skipped and drawn as the missing-texture checker.
TEST_F(SampleSet, EveryEffectorWrittenInAFileIsListed)
{
    for (const auto& e : fs::directory_iterator(mEfPath))
    {
        std::string file = e.path().filename().string();
        SCOPED_TRACE(file);
        std::vector<std::string> listed = Names(file.c_str());
        std::set<std::string> known(listed.begin(), listed.end());
        std::string text = ReadFile(e.path().string());
        int written = 0;
        for (size_t at = text.find(".Effector '"); at != std::string::npos; at = text.find(".Effector '", at + 1))
        {
            size_t start = at + 11;
            std::string name = text.substr(start, text.find('\'', start) - start);
            EXPECT_TRUE(known.count(name)) << name;
            written++;
        }
        EXPECT_GT(written, 0);
    }
}

TEST_F(SampleSet, LevelNamesFindScriptDefinedEffectors)
{
    Init();
    for (const char* name : kLevelNames)
    {
        SCOPED_TRACE(name);
        SEffector* ef = CEffector::mfForName(name, 0, 1, 0);
        EXPECT_FALSE(ef->mnFlags & EF_NOTFOUND);
        EXPECT_TRUE(ef->mnFlags & EF_LAYERS);
    }
    // What the surfaces are made of.
    EXPECT_EQ(CEffector::mfForName("liquids/water", -1, 1, 0)->meSort, ES_Water);
    EXPECT_EQ(CEffector::mfForName("liquids/water", -1, 1, 0)->mnCull, 2);
    EXPECT_EQ(CEffector::mfForName("base/glass", 0, 1, 0)->meSort, ES_SeeThrough);
    EXPECT_EQ(CEffector::mfForName("sky/night", 0, 1, 0)->meSort, ES_Sky);
    EXPECT_TRUE(CEffector::mfForName("base/jumppad", 0, 1, 0)->mnStateFlags & EFS_SEQUENCE);
    EXPECT_EQ(CEffector::mfForName("base/mirror", -1, 1, 0)->meSort, ES_Portal);
    EXPECT_EQ(CEffector::mfForName("base/fog", -1, 1, 0)->meSort, ES_FogOnly);
    // The effects level: the sun's box names the sun flares, the lights'
    // world effects carry a corona drawn by a poly blend.
    EXPECT_TRUE(CEffector::mfForName("sky/sun", 0, 1, 0)->mnStateFlags & EFS_CURFLARE);
    SEffector* corona = CEffector::mfForName("fx/corona", -1, 2, 0);
    ASSERT_TRUE(corona && corona->mpClientEffect);
    EXPECT_EQ(corona->mpClientEffect->mnKind, eRE_FlareProp);
    auto* props = static_cast<CREFlareProp*>(corona->mpClientEffect);
    ASSERT_NE(props->mpFlareEffector, nullptr);
    ASSERT_NE(props->mpFlareEffector->mpClientEffect, nullptr);
    EXPECT_EQ(props->mpFlareEffector->mpClientEffect->mnKind, eRE_PolyBlend);
    // The outdoor level: the terrain built from the sample maps, a tree.
    SEffector* terrain = CEffector::mfForName("fx/terrain", -1, 2, 0);
    ASSERT_TRUE(terrain && terrain->mpClientEffect);
    ASSERT_EQ(terrain->mpClientEffect->mnKind, eRE_Terrain);
    auto* hills = static_cast<CRETerrain*>(terrain->mpClientEffect);
    EXPECT_TRUE(hills->mbBuilt);
    EXPECT_EQ(hills->mSectors.mnUse, 64);
    EXPECT_FLOAT_EQ(hills->mfMaxDistance, 150);
    // The cover's pixels go once its tiles are made.
    EXPECT_GT(gTerrainStats.mnTextures, 0);
    EXPECT_EQ(gfTexPixels(mRender.mfLoadTexture("hills_cover", 0, 0, 0)), nullptr);
    SEffector* tree = CEffector::mfForName("fx/tree", -1, 2, 0);
    ASSERT_TRUE(tree && tree->mpClientEffect);
    ASSERT_EQ(tree->mpClientEffect->mnKind, eRE_Tree);
    EXPECT_GT(static_cast<CRETree*>(tree->mpClientEffect)->mnSegments, 100);
    SEffector* font = CEffector::mfForName("Font_medium", -1, 6, 0);
    EXPECT_EQ(font->mnVertMode & 2, 2);
    EXPECT_STREQ(gfTexName(font->mPasses.mpData[0].mLayers.mpData[0]->mpTexPic), "Fonts/Font_medium");
}

// Every "tex=" name of the sample level sources.
TEST_F(SampleSet, SampleLevelSourcesFindScriptDefinedEffectors)
{
    fs::path samples = fs::path(getenv("NORVA_SOURCE")) / "tools/NorvaLevel/samples";
    ASSERT_TRUE(fs::is_directory(samples));
    Init();
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(samples))
    {
        if (e.path().extension() != ".lvs")
            continue;
        std::string text = ReadFile(e.path().string());
        for (size_t at = text.find("tex="); at != std::string::npos; at = text.find("tex=", at + 4))
        {
            size_t end = text.find_first_of(" \t\r\n", at);
            names.insert(text.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4));
        }
    }
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        mSys.mfClear();
        SEffector* ef = CEffector::mfForName(name.c_str(), 0, 1, 0);
        EXPECT_FALSE(ef->mnFlags & EF_NOTFOUND);
        EXPECT_EQ(Warnings(mSys), "");
    }
    // The one list of names the level generator and the texture set share.
    for (const char* name : kLevelNames)
        EXPECT_TRUE(names.count(name)) << name;
}

} // namespace

namespace {

// The outdoor level bound to the server's world, its effects made by the
// sample effectors as the level loader makes them.
class OutdoorWorld : public SampleSet
{
protected:
    void SetUp() override
    {
        SampleSet::SetUp();
        Init();
        gLevelHooks.fnEfForName = CEffector::mfForName;
        mpLevel = BindSampleLevel("outdoor");
    }
    void TearDown() override
    {
        gWorld.mfSetWorld(nullptr, 0);
        CModel::mfClearAll();
        gLevelHooks.fnEfForName = nullptr;
        SampleSet::TearDown();
    }
    CRETerrain* Terrain() const
    {
        for (int i = 0; mpLevel && i < mpLevel->mNumLeafs; i++)
        {
            const SBspLeaf& l = mpLevel->mLeafs.mpData[i];
            for (int k = 0; k < l.numpatches; k++)
                if (l.patches[k]->mnKind == eRE_Terrain)
                    return static_cast<CRETerrain*>(l.patches[k]);
        }
        return nullptr;
    }
    CModelBsp* mpLevel = nullptr;
};

} // namespace

// Through the world's traces: points and boxes dropped onto the hills stop
// 0.125 in front of the plane they meet, on the ground under them; one
// beside the hills falls to the room's floor; a diagonal over the hills
// finds nothing and one into them stops on them; a box sunk in the ground
// reports the ground's plane as the nearest (the shape alone, asked without
// the nearest plane, says it touches).
TEST_F(OutdoorWorld, TheWorldsTracesStopOnTheTerrain)
{
    ASSERT_NE(mpLevel, nullptr) << mSys.mText;
    CRETerrain* t = Terrain();
    ASSERT_NE(t, nullptr) << "no leaf lists the terrain";
    ASSERT_TRUE(t->mbBuilt);
    auto ground = [&](float x, float y) {
        int r = (int)x, c = (int)y;
        float fx = x - r, fy = y - c;
        const float* h = t->mpHeights;
        int P = t->mnWidth + 1;
        return (h[r * P + c] * (1 - fy) + h[r * P + c + 1] * fy) * (1 - fx) +
               (h[(r + 1) * P + c] * (1 - fy) + h[(r + 1) * P + c + 1] * fy) * fx;
    };
    struct SCase
    {
        const char* what;
        float       a[3], b[3], half;
        enum { Terrain, Floor, Nothing } meets;
    } cases[] = {
        { "point from above", { 97.5f, 129.3f, 200 }, { 97.5f, 129.3f, -50 }, 0, SCase::Terrain },
        { "box from above", { 97.5f, 129.3f, 200 }, { 97.5f, 129.3f, -50 }, 8, SCase::Terrain },
        { "point from above on a slope", { 40.2f, 200.7f, 200 }, { 40.2f, 200.7f, -50 }, 0, SCase::Terrain },
        { "point beside the hills", { 300, 60, 200 }, { 300, 60, -50 }, 0, SCase::Floor },
        { "box beside the hills", { 300, 60, 200 }, { 300, 60, -50 }, 8, SCase::Floor },
        { "diagonal over the hills", { 2, 3, 60 }, { 250, 252, 60 }, 0, SCase::Nothing },
        { "box diagonal over the hills", { 20, 20, 70 }, { 236, 230, 70 }, 8, SCase::Nothing },
        { "diagonal into the hills", { 2, 3, 60 }, { 250, 252, -20 }, 0, SCase::Terrain },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        float mins[3] = { -c.half, -c.half, -c.half }, maxs[3] = { c.half, c.half, c.half };
        int shapes = gWorld.mnTracesRE;
        STrace tr = gWorld.mfBoxTrace(c.a, c.b, c.half ? mins : nullptr, c.half ? maxs : nullptr, 0, CONTENTS_SOLID);
        if (c.meets == SCase::Nothing)
        {
            EXPECT_EQ(tr.fraction, 1);
            EXPECT_GT(gWorld.mnTracesRE, shapes);
            continue;
        }
        ASSERT_LT(tr.fraction, 1);
        float bottom = tr.endpos[2] - c.half;
        if (c.meets == SCase::Floor)
        {
            // The room's floor brush, at 0.
            EXPECT_GE(bottom, 0);
            EXPECT_LT(bottom, 0.2f);
            continue;
        }
        const float* n = tr.plane.normal;
        float d = tr.endpos[0] * n[0] + tr.endpos[1] * n[1] + tr.endpos[2] * n[2] - tr.plane.dist;
        EXPECT_NEAR(d, 0.125f, 0.01f);
        EXPECT_GT(gWorld.mnTracesRE, shapes);
        float under = ground(tr.endpos[0], tr.endpos[1]);
        EXPECT_GT(bottom, under - 0.5f);
        EXPECT_LT(bottom, under + c.half * 0.5f + 0.5f);
    }
    // A box of half size 8 sunk 3 into the ground: the nearest plane faces up.
    float at[3] = { 97.5f, 129.3f, ground(97.5f, 129.3f) + 5 };
    float mins[3] = { -8, -8, -8 }, maxs[3] = { 8, 8, 8 };
    gWorld.mpNearestPlane = nullptr;
    gWorld.mfNearestDist = 1;
    int checks = gWorld.mnChecksRE;
    gWorld.mfBoxTrace(at, at, mins, maxs, 0, CONTENTS_SOLID);
    EXPECT_GT(gWorld.mnChecksRE, checks);
    ASSERT_NE(gWorld.mpNearestPlane, nullptr);
    EXPECT_GT(gWorld.mpNearestPlane->normal[2], 0.9f);
    // Its depth along that plane, less the box's reach along it.
    EXPECT_LT(gWorld.mfNearestDist, -1);
    EXPECT_GT(gWorld.mfNearestDist, -4);
    STraceWork w = {};
    for (int s = 0; s < 8; s++)
        for (int k = 0; k < 3; k++)
            w.mOffsets[s][k] = (s & (1 << k)) ? 8.0f : -8.0f;
    for (int k = 0; k < 3; k++)
    {
        w.mBounds[0][k] = at[k] - 8;
        w.mBounds[1][k] = at[k] + 8;
    }
    EXPECT_EQ(t->mfPositionTest(&w, at, nullptr, nullptr), 1);
    at[2] += 20;
    EXPECT_EQ(t->mfPositionTest(&w, at, nullptr, nullptr), 0);
}

namespace {

// The pack entries NorvaTex writes (a 108-byte header, then the texels):
// the pictures of the menus and the HUD hold many colours, the crosshairs
// and the bullet mark are shaped by their alpha (clear corners, an opaque
// middle for the mark, which is round and not a square).
TEST(SamplePictures, MenuAndHudPicturesAreDrawnAndShapedByAlpha)
{
    const char* build = getenv("NORVA_BUILD");
    if (!build)
        GTEST_SKIP() << "NORVA_BUILD names no build";
    struct SEntry { int w = 0, h = 0, channels = 0; std::vector<unsigned char> px; };
    auto read = [&](const std::string& name, SEntry& e) {
        std::ifstream in(std::string(build) + "/tools/TextureEntries/" + name, std::ios::binary);
        std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (b.size() < 108)
            return false;
        auto u32 = [&](size_t at) { return (int)(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (unsigned)b[at + 3] << 24); };
        e.w = u32(32), e.h = u32(36);
        e.channels = u32(76) == 3 ? 4 : 3;
        e.px.assign(b.begin() + 108, b.end());
        return e.px.size() == (size_t)e.w * e.h * e.channels;
    };
    auto alpha = [](const SEntry& e, int x, int y) { return (int)e.px[((size_t)y * e.w + x) * 4 + 3]; };
    for (const char* name : { "Interface/arena_dm", "Interface/metro", "Interface/nomap", "Interface/winmiss",
                              "Interface/botbaster", "Interface/botmario", "Interface/botron", "iweapon/pistol",
                              "crosshairs/cross", "fx/mark" })
    {
        SCOPED_TRACE(name);
        SEntry e;
        ASSERT_TRUE(read(name, e)) << "no entry";
        std::set<unsigned> colours;
        for (size_t i = 0; i + e.channels <= e.px.size(); i += e.channels)
            colours.insert((unsigned)e.px[i] << 24 | e.px[i + 1] << 16 | e.px[i + 2] << 8 |
                           (e.channels == 4 ? e.px[i + 3] : 255));
        // A shape on a clear ground (tinted where it is drawn) has two
        // colours at least; a picture of its own more.
        EXPECT_GT(colours.size(), e.channels == 4 ? 1u : 2u) << "a flat picture";
        if (std::string(name) == "crosshairs/cross" || std::string(name) == "fx/mark")
        {
            ASSERT_EQ(e.channels, 4);
            EXPECT_EQ(alpha(e, 0, 0), 0);
            EXPECT_EQ(alpha(e, e.w - 1, e.h - 1), 0);
        }
    }
    SEntry mark;
    ASSERT_TRUE(read("fx/mark", mark));
    const int c = mark.w / 2, r = mark.w / 2 - 4;
    EXPECT_GT(alpha(mark, c, c), 200) << "the mark's middle";
    // Round: a point on the diagonal as far out as one on the axis is no
    // more opaque than it.
    EXPECT_LE(alpha(mark, c + r * 7 / 10, c + r * 7 / 10), alpha(mark, c + r, c) + 8);
}

} // namespace
