// Light styles of lightmapped surfaces: checks against the current colours,
// the update lists, and the invalidation passes.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RendElements/RendElement.h"

namespace {

// Tests how surfaces follow changing light styles, with a CLight that records rebuilds instead of
// making lightmaps. The fixture points the global colour table at its own array and builds four
// surfaces with two style slots each. A check compares the colour kept in a slot with the table
// and puts a changed surface on the update list of its lightmap. A rebuild then hands each filled
// list to the override, which counts the surfaces along their next links.
class CRecLight : public CLight
{
public:
    std::vector<std::pair<int, int>> mRebuilt;     // lightmap, surfaces queued
    void mfRebuildLightmap(int lightmap, SSurface* list) override
    {
        int n = 0;
        for (SSurface* s = list; s; s = s->next)
            n++;
        mRebuilt.push_back({ lightmap, n });
    }
};

class LightStyles : public testing::Test
{
protected:
    float        mColors[NUM_LIGHT_STYLES * 4] = {};
    CRendElement mFace, mPatch, mMesh;
    SLightStyle  mSlots[4][2] = {};
    SSurface     mSurf[4] = {};
    CRecLight    mLight;

    void SetUp() override
    {
        // The code under test reads the colours through this global pointer, so a test changes a
        // style by writing to mColors.
        gpLightStyleColors = mColors;
        CV_r_NoLightStyles.mnValue = 0;
        CV_r_NoLightStylesFlare.mnValue = 0;
        mFace.mnKind = eRE_BspFace;
        mPatch.mnKind = eRE_CurvePatch;
        mMesh.mnKind = eRE_TriMesh;
        CRendElement* kinds[4] = { &mFace, &mFace, &mPatch, &mMesh };
        // Style 130 belongs to the flare range, and 0, 3 and 7 are ordinary. The first two
        // surfaces share lightmap 0, so they meet in one list.
        int styles[4][2] = { { 3, 130 }, { 3, 0 }, { 130, 7 }, { 3, 3 } };
        int lightmaps[4] = { 0, 0, 5, 1 };
        for (int i = 0; i < 4; i++)
        {
            mSurf[i].element = kinds[i];
            mSurf[i].lightmap = lightmaps[i];
            mSurf[i].numstyles = 2;
            mSurf[i].firststyle = mSlots[i];
            for (int j = 0; j < 2; j++)
                mSlots[i][j].style = styles[i][j];
        }
    }
    void TearDown() override
    {
        // The table is a member of the fixture, so the global pointer must not outlive it.
        gpLightStyleColors = nullptr;
        CV_r_NoLightStyles.mnValue = 0;
        CV_r_NoLightStylesFlare.mnValue = 0;
    }
    // A style takes four floats in the table, so style 3 fills 12 to 14. The fourth is left alone.
    void Style(int s, float r, float g, float b)
    {
        mColors[s * 4] = r;
        mColors[s * 4 + 1] = g;
        mColors[s * 4 + 2] = b;
    }
    int Queued(int lightmap)
    {
        int n = 0;
        for (SSurface* s = mLight.mpUpdateLists[lightmap]; s; s = s->next)
            n++;
        return n;
    }
};

TEST_F(LightStyles, ACheckQueuesAChangedSurfaceOnce)
{
    Style(3, 1, 0.5f, 0);
    mLight.mfCheckStyles(&mSurf[0]);
    mLight.mfCheckStyles(&mSurf[0]);        // the same colour again: nothing new
    mLight.mfCheckStyles(&mSurf[1]);
    EXPECT_EQ(Queued(0), 2);
    // The check also stores the new colour in the slot, which is why the second call found no
    // change.
    EXPECT_EQ(mSlots[0][0].color[1], 0.5f);
    Style(3, 0, 0, 1);
    mLight.mfCheckStyles(&mSurf[0]);        // changed again, already queued
    EXPECT_EQ(Queued(0), 2);
    mLight.mfRebuildQueued();
    // One call for lightmap 0 with both surfaces, after which the list is empty.
    EXPECT_EQ(mLight.mRebuilt, (std::vector<std::pair<int, int>>{ { 0, 2 } }));
    EXPECT_EQ(Queued(0), 0);
}

TEST_F(LightStyles, FrozenRangesAndStylesOutsideTheTable)
{
    CV_r_NoLightStyles.mnValue = 1;
    Style(3, 1, 1, 1);
    Style(130, 0.25f, 0, 0);
    mLight.mfCheckStyles(&mSurf[0]);
    EXPECT_EQ(mSlots[0][0].color[0], 0.0f);         // ordinary style frozen
    EXPECT_EQ(mSlots[0][1].color[0], 0.25f);        // flare style still moves
    EXPECT_EQ(Queued(0), 1);

    CV_r_NoLightStylesFlare.mnValue = 1;
    Style(130, 0.5f, 0, 0);
    // Empties the queue left by the first half, so that a count of 0 shows the frozen check added
    // nothing. The slot colours stay as they were.
    mLight.mfClearLists();
    mLight.mfCheckStyles(&mSurf[0]);
    EXPECT_EQ(Queued(0), 0);
    EXPECT_EQ(mSlots[0][1].color[0], 0.25f);

    CV_r_NoLightStyles.mnValue = 0;
    CV_r_NoLightStylesFlare.mnValue = 0;
    // Neither number has an entry in the colour table, and such slots must not queue the surface.
    mSlots[1][0].style = 300;
    mSlots[1][1].style = -4;
    mLight.mfCheckStyles(&mSurf[1]);
    EXPECT_EQ(Queued(0), 0);
}

TEST_F(LightStyles, InvalidationResetsOrRefreshesEachRange)
{
    Style(3, 1, 1, 1);
    Style(7, 0.5f, 0.5f, 0.5f);
    Style(130, 0.25f, 0.25f, 0.25f);
    // No style has the colour 9, so a slot that still holds it was not touched.
    for (auto& s : mSlots)
        for (auto& slot : s)
            slot.color[0] = slot.color[1] = slot.color[2] = 9;

    // Flag 2 copies the current colours into the ordinary slots and rebuilds at once, without a
    // call to mfRebuildQueued.
    mLight.mfInvalidateSurfaces(mSurf, 4, 2);
    EXPECT_EQ(mSlots[0][0].color[0], 1.0f);
    EXPECT_EQ(mSlots[0][1].color[0], 9.0f);         // a flare style: flags 4 and 8 only
    EXPECT_EQ(mSlots[2][1].color[0], 0.5f);
    EXPECT_EQ(mSlots[3][0].color[0], 9.0f);         // a mesh is not lightmapped
    EXPECT_EQ(mLight.mRebuilt, (std::vector<std::pair<int, int>>{ { 0, 2 }, { 5, 1 } }));

    mLight.mRebuilt.clear();
    mLight.mfInvalidateSurfaces(mSurf, 4, 4);
    // Flag 4 sets flare slots to 0 and not to the current 0.25.
    EXPECT_EQ(mSlots[0][1].color[0], 0.0f);
    EXPECT_EQ(mSlots[2][0].color[0], 0.0f);
    EXPECT_EQ(mSlots[0][0].color[0], 1.0f);
    // Only the first surface on lightmap 0 has a flare style, so the count there drops from 2 to
    // 1.
    EXPECT_EQ(mLight.mRebuilt, (std::vector<std::pair<int, int>>{ { 0, 1 }, { 5, 1 } }));

    mLight.mRebuilt.clear();
    mLight.mfInvalidateSurfaces(mSurf, 4, 0);
    EXPECT_TRUE(mLight.mRebuilt.empty());
    for (int i = 0; i < MAX_LIGHTMAP_LISTS; i++)
        ASSERT_EQ(mLight.mpUpdateLists[i], nullptr);
}

} // namespace
