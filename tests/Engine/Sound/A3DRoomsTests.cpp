// The A3D device's geometry pass on a level of two rooms joined by a doorway
// (written by the level generator, loaded by the level loader): the leaves it
// collects and sorts, the triangles it sends with their marks and budget, the
// list cache as the listener stands, walks and changes level, and a source
// behind the wall occluded while one seen through the doorway is not.
#include "SoundTestSupport.h"
#include "LevelBuild.h"
#include "LevelSource.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "System/Win32/A3d/A3D.h"
#include <algorithm>
#include <cmath>
#include <map>

namespace {

// West room x -512..0, east room 0..512, a 32-unit wall at x = 0 with a
// doorway at y -64..64, z 0..128.
const char kRooms[] = R"(level "A3D Rooms"
mat wall tex=base/wall
room -512 -256 0 512 256 256 wall
box -16 -256 0 16 -64 256 wall
box -16 64 0 16 256 256 wall
box -16 -64 128 16 64 256 wall
point info_player_start -256 0 8
)";

const float kZero[3] = { 0, 0, 0 };
const int   kVis = 7;

} // namespace

class A3DRooms : public SoundTest
{
protected:
    CA3D*           mpDev = nullptr;
    CModelBsp*      mpLevel = nullptr;
    SEngineServices mSaved;
    char            mMaps[512] = {};

    void SetUp() override
    {
        SoundTest::SetUp();
        mSaved = gServices;
        snprintf(mMaps, sizeof mMaps, "%s/", mTemp.mfPath().c_str());
        gServices.szMapsPath = mMaps;
        gServices.pApp = &mSys;
        gServices.pMalloc = gpMalloc;
        gServices.bDedicated = 1;
        mpLevel = WriteAndLoad("a3d_rooms.nlv", kRooms);
        ASSERT_NE(mpLevel, nullptr) << mSys.mfLevelled();
        gWorld.mfSetWorld(mpLevel, 0);

        ALOutSetMemoryOutput(0);
        ALOutSetLoopback(22050);
        mpDev = new CA3D;
        a3d_HardwareOnly.mfSet("0");
        ASSERT_TRUE(mpDev->mfInit()) << mSys.mfLevelled();
        gSound.mpDevice = mpDev;
        gSound.mbInitialized = 1;
        gSound.mbBlocked = 0;
        s_SfxVolume.mfSet("1");
        MarkAll(kVis);
        gcCLG.mnVisFrame = kVis;
    }
    void TearDown() override
    {
        SoundTest::TearDown();
        for (CVariable* v : { &a3d_HardwareOnly, &a3d_NumPolys, &a3d_PolySize, &a3d_PolyReflectSize })
            v->mfSet(v->mpDefault);
        ALOutSetLoopback(0);
        ALOutSetMemoryOutput(1);
        gWorld.mcpModel = nullptr;
        CModel::mfClearAll();
        gServices = mSaved;
    }

    CModelBsp* WriteAndLoad(const char* name, const char* text)
    {
        SLevelSource src;
        SLevelLumpMap lumps;
        std::string error;
        if (!ParseLevelSource("a3d_rooms.lvs", text, "", src, error) || !BuildLevel(src, SLevelOptions(), lumps, error))
        {
            ADD_FAILURE() << error;
            return nullptr;
        }
        WriteFile(mTemp.mfPath() + "/" + name, PackLevel(lumps, false));
        CModel* m = CModel::mfForName(name, 0);
        return m && m->mType == eMOD_bsp && m->mbLoaded ? static_cast<CModelBsp*>(m) : nullptr;
    }
    void MarkAll(int frame)
    {
        for (int i = 0; i < mpLevel->mNumNodes; i++)
            mpLevel->mNodes.mpData[i].visframe = frame;
        for (int i = 0; i < mpLevel->mNumLeafs; i++)
            mpLevel->mLeafs.mpData[i].visframe = frame;
    }
    SBspLeaf* LeafAt(const float* p)
    {
        SBspLink* n = &mpLevel->mNodes.mpData[0];
        while (n->contents == -1)
        {
            SBspNode* node = static_cast<SBspNode*>(n);
            const SPlane* pl = node->plane;
            float d = pl->normal[0] * p[0] + pl->normal[1] * p[1] + pl->normal[2] * p[2] - pl->dist;
            n = node->children[d < 0 ? 1 : 0];
        }
        return static_cast<SBspLeaf*>(n);
    }
    // The view stands at p this engine frame; one sound update follows.
    void Stand(const float* p)
    {
        gSound.mfSetListener(p, kZero, kZero);
        gcCLG.mpViewLeaf = LeafAt(p);
        gcCLG.mnSceneNodeFrame = gHostState.mnFrameNumber;
        gSound.mfUpdate();
        ALOutRenderLoopback(22050 / 60);
        gHostState.mnFrameNumber++;
        gcCLG.mFrameCount++;
    }
    std::vector<SA3dTriangle> Frame()
    {
        const SA3dTriangle* t = nullptr;
        int n = A3dTestFrameTriangles(&t, 1 << 20);
        return std::vector<SA3dTriangle>(t, t + n);
    }
    int Cached()
    {
        int n = 0;
        for (const SA3DCacheBucket& b : mpDev->mCache)
            n += b.mnCount;
        return n;
    }
    int Tone()
    {
        return Sound("a3d_room.wav", Mono16(ToneSamples(22050, 22050, 441, 8000)));
    }
};

TEST_F(A3DRooms, CollectsTheMarkedOpenLeavesNearestFirst)
{
    const float west[3] = { -256, 0, 64 };
    Stand(west);
    int open = 0;
    for (int i = 0; i < mpLevel->mNumLeafs; i++)
        open += mpLevel->mLeafs.mpData[i].contents != CONTENTS_SOLID;
    ASSERT_GT(mpDev->mnLeafs, 1);
    EXPECT_EQ(mpDev->mnLeafs, open);
    float last = -1;
    for (int i = 0; i < mpDev->mnLeafs; i++)
    {
        const SBspLeaf* l = mpDev->mpLeafs[i];
        EXPECT_NE(l->contents, CONTENTS_SOLID);
        float d = 0;
        for (int k = 0; k < 3; k++)
            d += std::pow((l->mins[k] + l->maxs[k]) * 0.5f - west[k], 2.0f);
        EXPECT_GE(d, last) << "leaf " << i;
        last = d;
    }
    EXPECT_EQ(mpDev->mpFirstLeaf, mpDev->mpLeafs[0]);

    // A node the view did not mark stops its branch: only the leaves of
    // the other child remain.
    SBspNode* root = &mpLevel->mNodes.mpData[0];
    while (root->children[0]->contents != -1 || root->children[1]->contents != -1)
    {
        // Down to a node whose children are both inner nodes.
        SBspLink* next = root->children[0]->contents == -1 ? root->children[0] : root->children[1];
        ASSERT_EQ(next->contents, -1) << "no node with two inner children";
        root = static_cast<SBspNode*>(next);
    }
    root->children[1]->visframe = kVis - 1;
    a3d_NumPolys.mfSet("401");          // a changed setting runs the pass again
    Stand(west);
    EXPECT_LT(mpDev->mnLeafs, open);
    for (int i = 0; i < mpDev->mnLeafs; i++)
    {
        // No leaf of the unmarked branch.
        for (const SBspLink* up = mpDev->mpLeafs[i]; up; up = up->parent)
            EXPECT_NE(up, root->children[1]);
    }
}

TEST_F(A3DRooms, SendsEveryTriangleOfEachFaceWithItsMarksWithinTheBudget)
{
    const float west[3] = { -256, 0, 64 };
    Stand(west);
    std::vector<SA3dTriangle> tris = Frame();
    ASSERT_FALSE(tris.empty());
    EXPECT_EQ((int)tris.size(), mpDev->mnPolys);
    // Each face gives all n - 2 triangles of its fan (a quad: two).
    std::map<uintptr_t, int> perFace;
    for (const SA3dTriangle& t : tris)
        perFace[t.tag]++;
    for (const auto& [tag, n] : perFace)
    {
        const SSurface* s = reinterpret_cast<const SSurface*>(tag);
        const CREBspFace* f = static_cast<const CREBspFace*>(s->element);
        EXPECT_EQ(n, f->mnNumVerts - 2) << "face of " << f->mnNumVerts << " vertices";
    }
    // The room's faces are far above the reflection size: occlude and reflect.
    for (const SA3dTriangle& t : tris)
        EXPECT_EQ(t.marks, 66u);

    // Vertices arrive in the device's frame: turned 90 degrees about x and
    // scaled by 1 / a3d_Distance.
    float lo = 1e9f, hi = -1e9f;
    for (const SA3dTriangle& t : tris)
        for (const auto& v : t.v)
            lo = std::min(lo, v[1]), hi = std::max(hi, v[1]);
    EXPECT_NEAR(lo, -2.56f, 1e-4f);          // the ceiling, z 256
    EXPECT_NEAR(hi, 0.0f, 1e-4f);            // the floor, z 0

    // Triangles between the size and the reflection size only occlude.
    a3d_PolyReflectSize.mfSet("1000000000");
    Stand(west);
    tris = Frame();
    ASSERT_FALSE(tris.empty());
    for (const SA3dTriangle& t : tris)
        EXPECT_EQ(t.marks, 64u);

    // The budget cuts the pass.
    a3d_NumPolys.mfSet("5");
    Stand(west);
    EXPECT_EQ(mpDev->mnPolys, 5);
    EXPECT_EQ(Frame().size(), 5u);
}

TEST_F(A3DRooms, TheCacheSendsNothingNewUntilTheListenerMovesFarIntoAnotherLeaf)
{
    const float west[3] = { -256, 0, 64 };
    Stand(west);
    const unsigned pass = mpDev->mnPass;
    const int cached = Cached();
    ASSERT_GT(cached, 0);

    struct SCase
    {
        const char* what;
        float       p[3];
        bool        rebuild;
    };
    const SCase cases[] = {
        { "standing still", { -256, 0, 64 }, false },
        { "within the leaf", { -250, 4, 64 }, false },
        { "far, into the east room", { 256, 0, 64 }, true },
        { "back within 200 units, another leaf", { 100, 0, 64 }, false },
    };
    unsigned expect = pass;
    for (const SCase& c : cases)
    {
        const bool otherLeaf = LeafAt(c.p) != mpDev->mpLastPassLeaf;
        Stand(c.p);
        if (c.rebuild)
        {
            ASSERT_TRUE(otherLeaf) << c.what;
            expect++;
        }
        EXPECT_EQ(mpDev->mnPass, expect) << c.what;
    }
    // Lists unused for two passes age out.
    for (const SA3DCacheBucket& b : mpDev->mCache)
        for (int i = 0; i < b.mnCount; i++)
            EXPECT_GE(b.mEntries[i].mnStamp + 1, mpDev->mnPass);

    // A level change forgets the cache and builds anew.
    gSound.mfStop(-1, -2, 0, -1);
    EXPECT_EQ(mpDev->mpCacheModel, nullptr);
    Stand(cases[2].p);
    EXPECT_EQ(mpDev->mpCacheModel, mpLevel);
    EXPECT_EQ(mpDev->mnPass, expect + 1);
    EXPECT_FALSE(Frame().empty());
}

TEST_F(A3DRooms, TheWallOccludesASourceButTheDoorwayDoesNot)
{
    const float listener[3] = { -256, 0, 64 };
    Stand(listener);
    int s = Tone();
    struct SCase
    {
        const char* what;
        float       at[3];
        bool        occluded;
    };
    const SCase cases[] = {
        { "behind the wall", { 256, 160, 64 }, true },
        { "through the doorway", { 256, 0, 64 }, false },
        { "in the same room", { -256, 160, 64 }, false },
    };
    for (const SCase& c : cases)
    {
        gSound.mfStop(-1, -1, 0, -1);
        ASSERT_EQ(gSound.mfPlay(s, 0, 0, SND_POSITIONED, c.at, nullptr, nullptr, 0, 0), 1) << c.what;
        Stand(listener);
        Stand(listener);
        int ch = -1;
        for (int i = 0; i < 24; i++)
            if (mpDev->mpChannels[i].mbActive)
                ch = i;
        ASSERT_GE(ch, 0) << c.what;
        IA3dSource* src = mpDev->mpChannels[ch].mpSource;
        EXPECT_EQ(A3dTestOccluded(src), c.occluded) << c.what;
        const float g = mpDev->mpChannels[ch].mflLastGain;
        EXPECT_NEAR(A3dTestGain(src), c.occluded ? g * 0.25f : g, 1e-4f) << c.what;
        EXPECT_NEAR(A3dTestEq(src), c.occluded ? 0.75f : 1.0f, 1e-4f) << c.what;
    }
}
