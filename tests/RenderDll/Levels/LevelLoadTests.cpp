// Loading generated levels into the level model.
#include "LevelTestSupport.h"
#include "RenderDll/Common/RendElements/RECurvePatch.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/Models/LevelHooks.h"
#include "Engine/App/Variable.h"
#include "Shared/Basic/MathLib.h"
#include <cmath>
#include <cstring>

namespace {

// Writes generated levels to files, loads them through the model loader and compares the resulting
// CModelBsp with what the generator put in. The CLevelTest fixture supplies the writing, the
// loading and the captured messages in mSys. Some tests alter bytes of a lump before writing it,
// to reach cases the generator does not produce. Others replace entries of the global gLevelHooks
// or gServices, which has to happen before the load because the loader consults them while it
// runs.
float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Turns on the light grid and leaves lighting at its default, so levels made with it carry grid
// points but no lightmaps.
SLevelOptions Grid()
{
    SLevelOptions o;
    o.grid = 1;
    return o;
}

// Looks at raw bytes, so padding inside a structure must be zero too. A length of zero gives true.
bool AllZero(const void* p, size_t n)
{
    const unsigned char* b = (const unsigned char*)p;
    for (size_t i = 0; i < n; i++)
        if (b[i])
            return false;
    return true;
}

} // namespace

// Adds nothing to the shared fixture; it only gives these tests a group name of their own.
class BoxLevel : public CLevelTest
{
};

TEST_F(BoxLevel, LoadsWithTheGeneratorsCounts)
{
    mfWrite("box.nlv", SampleLumps("box", Grid()));
    CModelBsp* m = mfLoad("box.nlv");
    ASSERT_NE(m, nullptr) << mSys.mText;
    // The figures agree with each other: six wall brushes of six sides make 36 brush sides, and 24
    // planes are twelve pairs of opposite twins.
    EXPECT_EQ(m->mNumPlanes, 24);
    EXPECT_EQ(m->mNumBrushes, 6);
    EXPECT_EQ(m->mNumBrushSides, 36);
    EXPECT_EQ(m->mNumSurfaces, 6);
    EXPECT_EQ(m->mNumLeafSurfaces, 6);
    EXPECT_EQ(m->mNumModels, 1);
    EXPECT_EQ(m->mNumClusters, 1);
    EXPECT_EQ(m->mNumAreas, 1);
    EXPECT_EQ(m->mNumGridPoints, 243);
    EXPECT_EQ(m->mLightGridBounds[0] * m->mLightGridBounds[1] * m->mLightGridBounds[2], 243);
    EXPECT_EQ(m->mNumLightmaps, 0);
    EXPECT_EQ(m->mAreaPortals.mnUse, 1);

    // Spare records after the loaded ones, zeroed.
    EXPECT_EQ(m->mPlanes.mnUse, 24 + 12);
    EXPECT_TRUE(AllZero(&m->mPlanes[24], 12 * sizeof(SPlane)));
    EXPECT_EQ(m->mLeafs.mnUse, m->mNumLeafs + 7);
    EXPECT_TRUE(AllZero(&m->mLeafs[m->mNumLeafs], 7 * sizeof(SBspLeaf)));
    EXPECT_EQ(m->mNodes.mnUse, m->mNumNodes + 6);
    EXPECT_TRUE(AllZero(&m->mNodes[m->mNumNodes], 6 * sizeof(SBspNode)));
    // One brush past the 6 loaded, six sides past the 36 and one more leaf-brush entry are enough
    // for one extra six-sided brush.
    EXPECT_EQ(m->mBrushes.mnUse, 7);
    EXPECT_EQ(m->mBrushSides.mnUse, 42);
    EXPECT_EQ(m->mLeafBrushes.mnUse, m->mNumLeafBrushes + 1);

    // Sign bits, the normal-table index, axial types on both twins.
    for (int i = 0; i < m->mNumPlanes; i++)
    {
        const SPlane& p = m->mPlanes[i];
        // One bit per axis, set where the normal is negative: (0, 0, -1) gives 4. The shifts bind
        // tighter than the ors, so no further brackets are needed.
        int bits = (p.normal[0] < 0) | (p.normal[1] < 0) << 1 | (p.normal[2] < 0) << 2;
        EXPECT_EQ(p.signbits, bits) << i;
        EXPECT_LT(p.type, 3) << i;
        // The table holds a limited set of directions, so the entry need only be close: a dot
        // product above 0.95 means within about 18 degrees.
        EXPECT_GT(Dot3(p.normal, gNormalTable[p.normalindex]), 0.95f) << i;
    }

    // The tree: node 0 has no parent, every child's parent names it.
    EXPECT_EQ(m->mNodes[0].parent, nullptr);
    for (int i = 0; i < m->mNumNodes; i++)
        for (int k = 0; k < 2; k++)
        {
            EXPECT_EQ(m->mNodes[i].children[k]->parent, &m->mNodes[i]);
            int c = m->mNodes[i].childnum[k];
            // A child number of zero or more is a node. A negative one encodes a leaf as -1 - c,
            // so -1 is leaf 0 and -7 is leaf 6, which lets leaf 0 be told from node 0.
            EXPECT_EQ(m->mNodes[i].children[k], c >= 0 ? (SBspLink*)&m->mNodes[c] : (SBspLink*)&m->mLeafs[-1 - c]);
        }

    // Widened world bounds and the radius from them.
    const SBspModel& w = m->mModels[0];
    EXPECT_FLOAT_EQ(w.mins[0], -289);
    EXPECT_FLOAT_EQ(w.mins[2], -33);
    EXPECT_FLOAT_EQ(w.maxs[2], 289);
    // The radius reaches the farthest corner, taking the larger magnitude on each axis. For z that
    // is 289 and not 33, so the result is 289 times the square root of 3, about 500.6.
    EXPECT_NEAR(w.radius, 289 * sqrtf(3), 0.01);
    EXPECT_EQ(w.headnode, 0);

    // Points: the room, a wall, the clusters and rows.
    float inside[3] = { 0, 0, 100 }, wall[3] = { -270, 0, 100 };
    // The first point is in the open room and the second inside a wall, so the two lookups must
    // end in an open leaf and a solid one.
    SBspLeaf* a = m->mfPointInLeaf(inside);
    SBspLeaf* b = m->mfPointInLeaf(wall);
    EXPECT_EQ(a->cluster, 0);
    EXPECT_EQ(a->area, 0);
    EXPECT_EQ(a->contents, 0);
    EXPECT_EQ(a->numleafsurfaces, 6);
    EXPECT_EQ(b->cluster, -1);
    EXPECT_EQ(b->contents & 1, 1);
    // Bit 0 of the row for cluster 0 says that the cluster sees itself.
    EXPECT_EQ(m->mfClusterPVS(0)[0] & 1, 1);
    // Cluster -1 has no row of its own and gets one with the bits set, meaning everything is
    // visible.
    EXPECT_EQ(m->mfClusterPVS(-1)[0], 255);
    EXPECT_EQ(m->mfClusterPHS(0)[0] & 1, 1);
    EXPECT_EQ(m->mnVisRowBytes % 4, 0);

    ASSERT_NE(m->mpEntityText, nullptr);
    // 26 is the exact length of the expected opening, so the comparison stops before the keys that
    // follow the class name.
    EXPECT_EQ(strncmp(m->mpEntityText, "{\n\"classname\" \"worldspawn\"", 26), 0);
    EXPECT_NE(strstr(m->mpEntityText, "\"info_player_deathmatch\""), nullptr);
    EXPECT_TRUE(mSys.mfSaid(5, "  6 Faces loaded\n"));

    // Faces keep their plane and four vertices; texture coordinates scaled by 64.
    for (int i = 0; i < m->mNumSurfaces; i++)
    {
        const SSurface& s = m->mSurfaces[i];
        ASSERT_EQ(s.element->mnKind, eRE_BspFace);
        const CREBspFace* f = static_cast<const CREBspFace*>(s.element);
        EXPECT_EQ(f->mnNumVerts, 4);
        EXPECT_EQ(f->mnNumIndices, 6);
        // -2 stands for a surface without a lightmap, as expected here since the level was built
        // without lighting.
        EXPECT_EQ(s.lightmap, -2);
        // A vertex must satisfy its face's own plane equation, which ties the loaded vertices to
        // the loaded plane. The tolerance allows for float rounding.
        EXPECT_NEAR(Dot3(f->mpVerts[2].xyz, f->mPlane.normal), f->mPlane.dist, 0.01);
    }
}

// The same box is written in four ways, and all four models are loaded before any comparison
// because the checks read two of them at once.
TEST_F(BoxLevel, VariantsLoadAlike)
{
    SLevelOptions v50 = Grid();
    v50.v50 = true;
    SLevelOptions noVis = Grid();
    noVis.vis = 0;
    mfWrite("v50.nlv", SampleLumps("box", v50));
    mfWrite("novis.nlv", SampleLumps("box", noVis));
    mfWrite("lzss.nlv", SampleLumps("box", Grid()), true);
    mfWrite("box.nlv", SampleLumps("box", Grid()));
    CModelBsp* base = mfLoad("box.nlv");
    CModelBsp* old = mfLoad("v50.nlv");
    CModelBsp* none = mfLoad("novis.nlv");
    CModelBsp* packed = mfLoad("lzss.nlv");
    ASSERT_TRUE(base && old && none && packed) << mSys.mText;
    ASSERT_EQ(old->mNumTexInfo, base->mNumTexInfo);
    for (int i = 0; i < base->mNumTexInfo; i++)
    {
        EXPECT_STREQ(old->mTexInfo[i].name, base->mTexInfo[i].name);
        // The vectors are compared byte for byte, so the v50 file must give exactly the same
        // floats and not merely close ones.
        EXPECT_EQ(memcmp(old->mTexInfo[i].vecs, base->mTexInfo[i].vecs, sizeof(base->mTexInfo[i].vecs)), 0);
    }
    EXPECT_EQ(none->mpVis, nullptr);
    // Without visibility data even a valid cluster gets the all-visible row.
    EXPECT_EQ(none->mfClusterPVS(0)[0], 255);
    EXPECT_EQ(packed->mNumSurfaces, base->mNumSurfaces);
    EXPECT_EQ(packed->mNumGridPoints, 243);
}

TEST_F(BoxLevel, DedicatedSkipsGridAndLighting)
{
    SLevelOptions o = Grid();
    // The file holds both a grid and lighting, so the zero counts below show that the loader
    // skipped them and not that they were absent.
    o.light = 1;
    mfWrite("box.nlv", SampleLumps("box", o));
    gServices.bDedicated = 1;
    CModelBsp* m = mfLoad("box.nlv");
    ASSERT_NE(m, nullptr) << mSys.mText;
    EXPECT_EQ(m->mNumGridPoints, 0);
    EXPECT_EQ(m->mNumLightmaps, 0);
    EXPECT_EQ(m->mNumSurfaces, 6);
}

TEST_F(BoxLevel, FlatLightUploadsOnePage)
{
    SLevelOptions o = Grid();
    o.light = 1;
    mfWrite("box.nlv", SampleLumps("box", o));
    // The hook is a plain function pointer, so its lambda cannot capture anything and has to count
    // in a static. The reset on the next line keeps a repeated run from adding to the old count.
    static int uploads;
    uploads = 0;
    SLevelHooks saved = gLevelHooks;
    gLevelHooks.fnUploadBlock = [](unsigned char* block) -> STexPic* {
        uploads++;
        // The fourth byte is the first pixel's alpha, which must be opaque.
        EXPECT_EQ(block[3], 255);
        return nullptr;
    };
    CModelBsp* m = mfLoad("box.nlv");
    // The hooks are put back before the first ASSERT, because a failed ASSERT leaves the test at
    // once and would leave the counting hook in place for later tests.
    gLevelHooks = saved;
    ASSERT_NE(m, nullptr) << mSys.mText;
    EXPECT_EQ(m->mNumLightmaps, 1);
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(m->mSurfaces[0].lightmap, 0);
}

TEST_F(BoxLevel, GridMismatchWarnsAndLoads)
{
    SLevelLumpMap l = SampleLumps("box", Grid());
    // Grid points take 8 bytes each, so this is one point short of the 243 that the level's bounds
    // call for. The loader warns, drops the whole grid and still returns the model.
    l["SGridPoints"].resize(8 * 242);
    mfWrite("box.nlv", l);
    CModelBsp* m = mfLoad("box.nlv");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(mSys.mfSaid(3, "Light grid mismatch\n"));
    EXPECT_EQ(m->mNumGridPoints, 0);
}

TEST_F(BoxLevel, PointInLeafFindsTheGeneratorsLeaf)
{
    SLevelLumpMap l = SampleLumps("arena", Grid(), "ctf");
    mfWrite("arena.nlv", l);
    CModelBsp* m = mfLoad("arena.nlv");
    ASSERT_NE(m, nullptr) << mSys.mText;
    EXPECT_EQ(m->mNumAreas, 4);
    // Every leaf's centre lies in that leaf.
    for (int i = 0; i < m->mNumLeafs; i++)
    {
        const SBspLeaf& f = m->mLeafs[i];
        // Leaves without a cluster are skipped, so the check covers the open ones only.
        if (f.cluster < 0)
            continue;
        float c[3];
        for (int k = 0; k < 3; k++)
            c[k] = (f.mins[k] + f.maxs[k]) / 2;
        EXPECT_EQ(m->mfPointInLeaf(c), &m->mLeafs[i]) << i;
    }
}

TEST_F(BoxLevel, GymPatchesLoadWithCollision)
{
    mfWrite("gym.nlv", SampleLumps("gym", Grid()));
    CModelBsp* m = mfLoad("gym.nlv");
    ASSERT_NE(m, nullptr) << mSys.mText;
    int patches = 0, listed = 0;
    for (int i = 0; i < m->mNumSurfaces; i++)
    {
        CRendElement* e = m->mSurfaces[i].element;
        if (e->mnKind != eRE_CurvePatch)
            continue;
        patches++;
        const CRECurvePatch* p = static_cast<const CRECurvePatch*>(e);
        EXPECT_NE(p->mpCollide, nullptr);
        EXPECT_EQ(p->mnTraceStamp, -1);
        EXPECT_EQ(p->mnContents, -1);
        // After loading, the longer side of a patch is its width, whichever way the source gave
        // it.
        EXPECT_GE(p->mnWidth, p->mnHeight);
    }
    for (int i = 0; i < m->mNumLeafs; i++)
        listed += m->mLeafs[i].numpatches;
    EXPECT_EQ(patches, 7);
    // A patch that crosses several leaves is counted once for each of them, so the sum may exceed
    // the seven patches but must not fall below.
    EXPECT_GE(listed, 7);
    EXPECT_TRUE(mSys.mfSaid(5, "  7 Curve patches loaded\n"));
}

// ---------------------------------------------------------------- the in-memory model's edge cases

namespace {

// Overwrites one integer inside a lump. The caller must keep at + 4 within the vector.
void SetInt(std::vector<unsigned char>& v, size_t at, int x) { memcpy(&v[at], &x, 4); }

CVariable gFullBright = { "r_FullBright", "1", 0, 1.0f, 1 };
// Answers for r_FullBright alone and gives null for other names, so a load with this lookup sees
// no other variable.
CVariable* FindFullBright(const char* name) { return strcmp(name, "r_FullBright") ? nullptr : &gFullBright; }

// Global because the hook is a plain function pointer with nowhere else to keep its record. SetUp
// clears it before each test.
std::vector<int> gLookups;
SEffector* RecordLookup(const char*, int lightmap, int, int)
{
    gLookups.push_back(lightmap);
    return nullptr;
}

// Hands out the running count as a made-up texture pointer: the first upload gives 1, the second
// 2. The tests only compare these values, and they must not be dereferenced.
struct SUploads
{
    static int n;
    static STexPic* Upload(unsigned char*) { return (STexPic*)(intptr_t)++n; }
};
int SUploads::n = 0;

} // namespace

// Saves the global hooks after the base set-up and restores them before the base tear-down, so a
// test may replace hooks freely and leave early on a failed ASSERT without affecting the next one.
class LevelModel : public CLevelTest
{
protected:
    SLevelHooks mHooks;
    void SetUp() override
    {
        CLevelTest::SetUp();
        mHooks = gLevelHooks;
        gLookups.clear();
        SUploads::n = 0;
    }
    void TearDown() override
    {
        gLevelHooks = mHooks;
        CLevelTest::TearDown();
    }
    static SLevelLumpMap Lit()
    {
        SLevelOptions o;
        o.light = 1;
        return SampleLumps("box", o);
    }
};

TEST_F(LevelModel, FullBrightLooksEffectorsUpWithoutLightmaps)
{
    mfWrite("box.nlv", Lit());
    gServices.fnFindVar = FindFullBright;
    gLevelHooks.fnEfForName = RecordLookup;
    CModelBsp* m = mfLoad("box.nlv");
    ASSERT_NE(m, nullptr) << mSys.mText;
    // The file has a lightmap, which a normal load would assign as number 0. Full brightness has
    // to win over it, both in the surfaces and in the number passed to each of the six lookups.
    for (int i = 0; i < m->mNumSurfaces; i++)
        EXPECT_EQ(m->mSurfaces[i].lightmap, -2);
    ASSERT_EQ(gLookups.size(), 6u);
    for (int lm : gLookups)
        EXPECT_EQ(lm, -2);
}

TEST_F(LevelModel, FiveStylePatchesFillOneBlockWithFour)
{
    SLevelLumpMap l = Lit();
    // Five records of 24 bytes, and for each one a 64 x 64 patch of three bytes per pixel. Record
    // i holds its style number at byte 0, width at 12, height at 16 and data offset at 20; for i =
    // 2 that offset is 24576.
    std::vector<unsigned char> styles(5 * 24, 0), data(5 * 64 * 64 * 3, 7);
    for (int i = 0; i < 5; i++)
    {
        SetInt(styles, i * 24, 33 + i);
        SetInt(styles, i * 24 + 12, 64);
        SetInt(styles, i * 24 + 16, 64);
        SetInt(styles, i * 24 + 20, i * 64 * 64 * 3);
    }
    l["SLStyles"] = styles;
    l["SLStyleData"] = data;
    mfWrite("box.nlv", l);
    gLevelHooks.fnUploadBlock = SUploads::Upload;
    CModelBsp* m = mfLoad("box.nlv");
    ASSERT_NE(m, nullptr) << mSys.mText;
    ASSERT_EQ(m->mLStyles.mnUse, 5);
    EXPECT_EQ(SUploads::n, 3);   // the lightmap, then two style blocks
    // A block takes four patches, filled along x first and then y. The fifth finds no room and
    // starts a new block at 0, 0.
    const int at[5][2] = { { 0, 0 }, { 64, 0 }, { 0, 64 }, { 64, 64 }, { 0, 0 } };
    for (int i = 0; i < 5; i++)
    {
        EXPECT_EQ(m->mLStyles[i].atlasX, at[i][0]) << i;
        EXPECT_EQ(m->mLStyles[i].atlasY, at[i][1]) << i;
        // The lightmap took upload number 1, so the first four patches share texture 2 and the
        // fifth has texture 3.
        EXPECT_EQ(m->mLStyles[i].texture, (STexPic*)(intptr_t)(i < 4 ? 2 : 3)) << i;
    }
}

TEST_F(LevelModel, MoreThan511LightmapsAreRefused)
{
    SLevelLumpMap l = Lit();
    // 49152 bytes is one page of 128 x 128 pixels at three bytes each, so this lump holds exactly
    // one page more than the limit.
    l["SLighting"].assign((size_t)512 * 49152, 80);
    mfWrite("box.nlv", l);
    // The refusal is fatal and arrives as a thrown string, so the call goes straight to mfForName
    // and the message is read from mSys afterwards.
    EXPECT_THROW(CModel::mfForName("box.nlv", 1), const char*);
    EXPECT_NE(mSys.mFatal.find("512 lightmaps (at most 511)"), std::string::npos) << mSys.mFatal;
}

TEST_F(LevelModel, MeshesEffectsAndUnscaledFaces)
{
    SLevelLumpMap l = SampleLumps("box");
    std::vector<unsigned char>& s = l["SSurfaces"];
    // Surface records are 136 bytes long, with the kind at byte 8 and the flag for unscaled
    // texture coordinates at byte 120. Only these words change, so each surface keeps the vertices
    // of its original wall face.
    SetInt(s, 0 * 136 + 8, 3);      // surface 0: a triangle mesh
    SetInt(s, 1 * 136 + 8, 4);      // surface 1: a world effect
    SetInt(s, 2 * 136 + 120, 1);    // surface 2: texture coordinates stay in texels
    mfWrite("box.nlv", l);
    CModelBsp* m = mfLoad("box.nlv");
    ASSERT_NE(m, nullptr) << mSys.mText;
    ASSERT_EQ(m->mSurfaces[0].element->mnKind, eRE_TriMesh);
    const CRETriMesh* mesh = static_cast<const CRETriMesh*>(m->mSurfaces[0].element);
    EXPECT_EQ(mesh->mnNumVerts, 4);
    ASSERT_NE(mesh->mpNormals, nullptr);
    // The absolute parts of a unit normal add up to 1 only when it lies along an axis, as it must
    // for a wall of the box; a slanted one gives more.
    EXPECT_FLOAT_EQ(fabsf(mesh->mpNormals[0]) + fabsf(mesh->mpNormals[1]) + fabsf(mesh->mpNormals[2]), 1);
    EXPECT_EQ(m->mSurfaces[1].element->mnKind, 0);   // the empty element
    EXPECT_NE(mSys.mfTextOf(3).find("hasn't ClientEffect stage (ignoring)\n"), std::string::npos);
    // Texel coordinates of the unscaled face against a scaled one (64 x 64).
    const CREBspFace* raw = static_cast<const CREBspFace*>(m->mSurfaces[2].element);
    const CREBspFace* scaled = static_cast<const CREBspFace*>(m->mSurfaces[3].element);
    const float* v = raw->mpVerts[0].xyz;
    // Scaled coordinates are texels divided by 64, so they stay within 256 / 64 + 1 = 5. A value
    // above 64 is therefore possible only if the division was left out.
    EXPECT_GT(fabsf(raw->mpVerts[0].st[0]) + fabsf(raw->mpVerts[0].st[1]), 64.0f) << v[0];
    EXPECT_LE(fabsf(scaled->mpVerts[0].st[0]), 256.0f / 64 + 1);
    EXPECT_TRUE(mSys.mfSaid(5, "  1 World models loaded\n"));
    // The effect is still counted as loaded although its surface received only the empty element.
    EXPECT_TRUE(mSys.mfSaid(5, "  1 World effects loaded\n"));
}
