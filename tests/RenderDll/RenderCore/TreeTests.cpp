// Procedural trees: growth by the script's values, the strips and leaves it
// yields, the sine table and the tree sequence, the list entries and the
// geometry elements' batch fill.
#include "RenderCoreSupport.h"
#include <cmath>
#include <cstring>
#include "RenderDll/Common/RendElements/RETree.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"

// The geometry elements' driver side, as a driver of this test: counts the
// builds.
static int gnGeometryBuilds = 0;
CREBranches::~CREBranches()
{
    if (mpRing && gpMalloc)
        gpMalloc->Free(mpRing);
}
int  CREBranches::mfDraw(SEffector*, SEfPass*) { return 1; }
void CREBranches::mfBuildGeometry() { gnGeometryBuilds++; }
CRELeaves::~CRELeaves() {}
int  CRELeaves::mfDraw(SEffector*, SEfPass*) { return 1; }
void CRELeaves::mfBuildGeometry() { gnGeometryBuilds++; }

namespace {

class CTreeRender : public CRecRender
{
public:
    CRendElement* mfCreateRendElement(int kind) override
    {
        if (kind == eRE_Leaves)
            return new CRELeaves;
        if (kind == eRE_Branches)
            return new CREBranches;
        return CRecRender::mfCreateRendElement(kind);
    }
};

class Trees : public RenderCore
{
protected:
    CTreeRender mTreeRender;
    void SetUp() override
    {
        RenderCore::SetUp();
        mTreeRender.mnDriverType = DRIVER_OPENGL;
        gpRenderer = &mTreeRender;
        gnGeometryBuilds = 0;
        CV_r_Trees.mnValue = 1;
        CV_r_NoCull.mnValue = 1;
    }
    void TearDown() override
    {
        CV_r_NoCull.mnValue = 0;
        RenderCore::TearDown();
    }
    CRETree* Make(const std::string& script)
    {
        CRETree* t = static_cast<CRETree*>(gpRenderer->mfCreateRendElement(eRE_Tree));
        std::vector<char> text(script.begin(), script.end());
        text.push_back(0);
        EXPECT_EQ(t->mfCompile(text.data(), 0), 1);
        return t;
    }
};

} // namespace

TEST_F(Trees, GrowthFollowsDepthBalanceAndMinimumSize)
{
    struct SCase
    {
        const char* script;
        int         treeDepth;
        float       minBranch;
        int         segments;   // -1: not checked
    } cases[] = {
        // 0.7071^2 falls just below 0.5: the trunk and its two children.
        { "Balance = 0.5 Fullness = 0 Depth = 0 TreeDepth = 40", 40, 0.5f, 3 },
        // 0.707^d >= 0.01 up to d = 13: 2^14 - 1 segments.
        { "Balance = 0.5 Fullness = 0 Depth = 1 TreeDepth = 64", 64, 0.01f, 16383 },
        // TreeDepth below 10 is 10: d + 1 < 10, ten levels.
        { "Balance = 0.5 Fullness = 0 Depth = 1 TreeDepth = 5", 10, 0.01f, 1023 },
        { "Balance = 0.5 Fullness = 0 Depth = 1 TreeDepth = 100", 64, 0.01f, -1 },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.script);
        CRETree* t = Make(std::string("Character = 0 Scale = 1 ") + c.script);
        EXPECT_EQ(t->mnTreeDepth, c.treeDepth);
        EXPECT_NEAR(t->mfMinBranch, c.minBranch, 1e-6);
        ASSERT_TRUE(t->mpBranches && t->mpLeaves);
        if (c.segments >= 0)
            EXPECT_EQ(t->mnSegments, c.segments);
        // Two rings of 7 per segment and the 7 of the flare.
        EXPECT_EQ(t->mpBranches->mVerts.mnUse, 14 * t->mnSegments + 7);
        // One leaf per stopped child: a binary tree of n segments stops n + 1.
        EXPECT_EQ(t->mpLeaves->mnLeaves, t->mnSegments + 1);
        EXPECT_EQ(t->mpLeaves->mCorners.mnUse, 4 * t->mpLeaves->mnLeaves);
        EXPECT_EQ(t->mpLeaves->mNormals.mnUse, t->mpLeaves->mnLeaves);
        // Strips of 14: a segment's tube, one joint per grown child, the flare.
        const TArray<uint32_t>& idx = t->mpBranches->mStripIndices;
        EXPECT_EQ(idx.mnUse, 14 * (t->mnSegments + (t->mnSegments - 1) + 1));
        for (int i = 0; i < idx.mnUse; i++)
            ASSERT_LT(idx.mpData[i], (uint32_t)t->mpBranches->mVerts.mnUse);
        EXPECT_EQ(t->mpBranches->mTexCoords.mnUse, t->mpBranches->mVerts.mnUse);
        EXPECT_EQ(gnGeometryBuilds % 2, 0);
        delete t;
    }
}

TEST_F(Trees, BalancedChildrenAreSymmetricAt45Degrees)
{
    CRETree* t = Make("Character = 0 Scale = 1 Balance = 0.5 Fullness = 0 Depth = 0 Spread = 1 Twist = 0 BranchSize = 0.1");
    ASSERT_TRUE(t->mpBranches);
    const TArray<SRE3f>& v = t->mpBranches->mVerts;
    // The trunk's rings: lower at z = r, upper at 1 - r with radius r x 0.707.
    EXPECT_NEAR(v.mpData[0].v[2], 0.1f, 1e-5);
    EXPECT_NEAR(v.mpData[0].v[0], 0.1f, 1e-5);
    EXPECT_NEAR(v.mpData[7].v[2], 0.9f, 1e-5);
    EXPECT_NEAR(v.mpData[7].v[0], 0.1f * sqrtf(0.5f), 1e-5);
    // The two children's lower rings start at the trunk's top, mirrored
    // about the trunk: their centres lie at equal heights and opposite sides.
    auto centre = [&](int first, float* c) {
        for (int k = 0; k < 3; k++)
        {
            c[k] = 0;
            for (int i = 0; i < 6; i++)
                c[k] += v.mpData[first + i].v[k] / 6;
        }
    };
    // Child 1's rings at 14, child 2's at 28 (neither grows further).
    ASSERT_EQ(t->mnSegments, 3);
    float c1[3], c2[3];
    centre(14, c1);
    centre(28, c2);
    EXPECT_NEAR(c1[2], c2[2], 1e-4);
    EXPECT_NEAR(c1[0], -c2[0], 1e-4);
    EXPECT_NEAR(c1[1], -c2[1], 1e-4);
    EXPECT_GT(fabsf(c1[0]) + fabsf(c1[1]), 0.01f);
    // The bounding sphere reaches the box corner.
    float d = 0;
    for (int k = 0; k < 3; k++)
        d += (t->mCentre[k] - t->mMins[k]) * (t->mCentre[k] - t->mMins[k]);
    EXPECT_NEAR(t->mfRadius, sqrtf(d), 1e-4);
    EXPECT_LT(t->mMins[2], -0.49f);    // the flare
    delete t;
}

TEST_F(Trees, RunawayGrowthStopsAtTheSegmentCap)
{
    mSys.mPrinted.clear();
    CRETree* t = Make("Character = 0 Balance = 0.5 Fullness = 20 Depth = 1 TreeDepth = 64");
    EXPECT_LE(t->mnSegments, TREE_MAX_SEGMENTS + 1);
    EXPECT_GE(t->mnSegments, TREE_MAX_SEGMENTS);
    int warnings = 0;
    for (size_t at = mSys.mText.find("grow leaves only"); at != std::string::npos;
         at = mSys.mText.find("grow leaves only", at + 1))
        warnings++;
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(t->mpBranches->mStripIndices.mnUse % 14, 0);
    delete t;
    // Character is kept to 0..255.
    t = Make("Character = 9999 TreeDepth = 10 Depth = 0");
    EXPECT_EQ(t->mnCharacter, 255);
    delete t;
}

TEST_F(Trees, SineTableAndTreeSequence)
{
    InitProcTreeTables();
    InitProcTreeTables();      // a second driver construction
    for (float deg : { 0.0f, 0.05f, 30.0f, 89.95f, 90.0f, 135.3f, 180.0f, 269.99f, 359.97f, -45.0f, -721.5f,
                       3600.25f, 1e7f })
    {
        float s, c;
        SinCosDeg(deg, &s, &c);
        double r = fmod((double)deg, 360.0) * M_PI / 180.0;
        EXPECT_NEAR(s, sin(r), 1e-5) << deg;
        EXPECT_NEAR(c, cos(r), 1e-5) << deg;
    }
    float s = 7, c = 7;
    SinCosDeg(NAN, &s, &c);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(c, 1);
    // Consecutive values: x' = 16807 x mod 2^31 - 1.
    const double m = 2147483647.0;
    double a = TreeRandom() * m, b = TreeRandom() * m;
    EXPECT_NEAR(b, fmod(a * 16807.0, m), 1e-3);
    EXPECT_GT(b, 0);
    EXPECT_LT(b, m);
}

TEST_F(Trees, ListEntriesAndTheGeometryFill)
{
    Effectors({ "bark", "leaf" });
    CRETree* t = Make("EfBark = bark EfLeaves = leaf Character = 0 Depth = 0 TreeDepth = 10");
    ASSERT_TRUE(t->mpBark && t->mpLeafEf);
    EXPECT_STREQ(t->mpBark->msName, "bark");
    EXPECT_EQ(t->mpLeaves->mpEffector, t->mpLeafEf);
    EXPECT_EQ(t->mpBranches->mpEffector, t->mpBark);
    EXPECT_EQ(gnGeometryBuilds, 2);
    memset(&gFrameDef, 0, sizeof gFrameDef);
    SRenderEntity e = {};
    e.mOrigin[0] = 100;
    gnRenderItems = 0;
    CV_r_Trees.mnValue = 0;
    t->mfCullObject(&e);
    EXPECT_EQ(gnRenderItems, 0);
    CV_r_Trees.mnValue = 1;
    t->mfCullObject(&e);
    ASSERT_EQ(gnRenderItems, 2);
    int n = (int)(gRenderItems[0].mnKey >> RI_ENTITY_SHIFT) & 0x3FF;
    EXPECT_GT(n, 0);
    EXPECT_EQ(gFrameDef.mpEntities[n], &e);
    EXPECT_EQ(gRenderItems[0].mpElement, t->mpLeaves);
    EXPECT_EQ(gRenderItems[0].mnKey, t->mpLeafEf->mnDrawKey | ((uint32_t)n << RI_ENTITY_SHIFT));
    EXPECT_EQ(gRenderItems[1].mpElement, t->mpBranches);
    EXPECT_EQ(gRenderItems[1].mnKey, t->mpBark->mnDrawKey | ((uint32_t)n << RI_ENTITY_SHIFT));
    // The fill hands the element to the batch and counts it.
    gRenderBuf.nVerts = 5;
    mTreeRender.mnStatElements = mTreeRender.mnStatVerts = mTreeRender.mnStatIndices = 0;
    t->mpBranches->mfFill();
    EXPECT_EQ(gRenderBuf.pHWElement, t->mpBranches);
    EXPECT_EQ(gRenderBuf.nVerts, 0);
    EXPECT_EQ(mTreeRender.mnStatElements, 1);
    EXPECT_EQ(mTreeRender.mnStatVerts, t->mpBranches->mVerts.mnUse);
    EXPECT_EQ(mTreeRender.mnStatIndices, t->mpBranches->mStripIndices.mnUse);
    t->mpLeaves->mfFill();
    EXPECT_EQ(gRenderBuf.pHWElement, t->mpLeaves);
    EXPECT_EQ(mTreeRender.mnStatVerts, t->mpBranches->mVerts.mnUse + t->mpLeaves->mnLeaves);
    gRenderBuf.pHWElement = nullptr;
    memset(&gFrameDef, 0, sizeof gFrameDef);
    delete t;
    // A dedicated server builds no driver geometry.
    gServices.bDedicated = 1;
    gnGeometryBuilds = 0;
    t = Make("Character = 0 Depth = 0 TreeDepth = 10");
    EXPECT_EQ(gnGeometryBuilds, 0);
    EXPECT_GT(t->mpBranches->mVerts.mnUse, 0);
    gServices.bDedicated = 0;
    delete t;
}
