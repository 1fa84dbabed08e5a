// Which surfaces of the views level enter the render list, with which keys,
// for views chosen by visibility rows, area bits, frustum, the variables
// and the frame flags; portal and mirror views; the sky-zone view's own set.
#include "ViewLevel.h"
#include <cmath>
#include <cstring>
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/RESkyZone.h"

namespace {

// Room A sees itself and the corridor, room B likewise; the corridor sees both.
bool RoomRows(const std::vector<ESide>& side, int from, int to)
{
    return side[(size_t)from] == SIDE_CORRIDOR || side[(size_t)to] == SIDE_CORRIDOR || side[(size_t)from] == side[(size_t)to];
}

bool InB(const float* c, uint32_t) { return c[0] > 128; }
bool InA(const float* c, uint32_t) { return c[0] < -128; }

} // namespace

TEST_F(ViewLevel, VisibilityRowsAndAreaBitsChooseTheRooms)
{
    Load([this](int from, int to) { return RoomRows(mClusterSide, from, to); });
    ASSERT_GT(mpWorld->mNumClusters, 2);

    // From room A looking east down the corridor: room B is not in A's rows.
    Look(-400, 0, 128, 0);
    EXPECT_GT(Faces(InA), 0);
    EXPECT_EQ(Faces(InB), 0);

    // r_NoVis marks everything (the forced rebuild is needed: same cluster).
    CV_r_NoVis.mnValue = 1;
    gFrameDef.mnFlags = FRF_FORCEVIS;
    Look(-400, 0, 128, 0);
    EXPECT_GT(Faces(InB), 0);

    // Without rows, the closed door's area bits keep room B out.
    CV_r_NoVis.mnValue = 0;
    int areaA = Area(-400, 0, 128), areaB = Area(400, 0, 128);
    ASSERT_GE(areaA, 0);
    ASSERT_GE(areaB, 0);
    ASSERT_NE(areaA, areaB);
    Load();
    gFrameDef.mnFlags = FRF_FORCEVIS;       // the client's flag when the area bits change
    memset(mAreaBits, 0, sizeof mAreaBits);
    mAreaBits[areaA >> 3] |= (unsigned char)(1 << (areaA & 7));
    Look(-400, 0, 128, 0);
    EXPECT_GT(Faces(InA), 0);
    EXPECT_EQ(Faces(InB), 0);
    mAreaBits[areaB >> 3] |= (unsigned char)(1 << (areaB & 7));
    Look(-400, 0, 128, 0);
    EXPECT_GT(Faces(InB), 0);
}

TEST_F(ViewLevel, FrustumAndNoCull)
{
    Load();
    // Looking west from room A, room B lies behind every side plane.
    Look(-400, 0, 128, 180);
    EXPECT_GT(Faces(InA), 0);
    EXPECT_EQ(Faces(InB), 0);
    CV_r_NoCull.mnValue = 1;
    Look(-400, 0, 128, 180);
    EXPECT_GT(Faces(InB), 0);
    // Faces are tested by plane only: the viewer's own leaf lists the mirror
    // behind it too.
    CV_r_NoCull.mnValue = 0;
    Look(-400, 0, 128, 0);
    EXPECT_EQ(Faces([](const float* c, uint32_t) { return fabsf(c[0] + 640) < 1; }), 4);
}

TEST_F(ViewLevel, LockedAndForcedVisibilitySets)
{
    Load([this](int from, int to) { return RoomRows(mClusterSide, from, to); });
    Look(-400, 0, 128, 0);
    int frame = gnVisFrame;
    // The same cluster keeps the set; frame flag 0x100 rebuilds it.
    Look(-390, 0, 128, 0);
    EXPECT_EQ(gnVisFrame, frame);
    gFrameDef.mnFlags = FRF_FORCEVIS;
    Look(-390, 0, 128, 0);
    EXPECT_EQ(gnVisFrame, frame + 1);
    gFrameDef.mnFlags = 0;

    // Locked, the set of room A stays while the view moves into room B.
    CV_r_LockPVS.mnValue = 1;
    Look(400, 0, 128, 180);
    EXPECT_EQ(gnVisFrame, frame + 1);
    EXPECT_EQ(Faces(InB), 0);
    CV_r_LockPVS.mnValue = 0;
    Look(400, 0, 128, 180);
    EXPECT_EQ(gnVisFrame, frame + 2);
    EXPECT_GT(Faces(InB), 0);
    EXPECT_EQ(Faces(InA), 0);
}

TEST_F(ViewLevel, AViewInsideSolidSeesEverything)
{
    Load([this](int from, int to) { return RoomRows(mClusterSide, from, to); });
    // Inside the west wall: no cluster, the row of all ones, rebuilt every view.
    ASSERT_EQ(Cluster(-656, 0, 128), -1);
    Look(-656, 0, 128, 0);
    int frame = gnVisFrame;
    EXPECT_GT(Faces(InA), 0);
    EXPECT_GT(Faces(InB), 0);
    Look(-656, 0, 128, 0);
    EXPECT_EQ(gnVisFrame, frame + 1);
}

TEST_F(ViewLevel, FacesBehindTheirPlaneBy8UnitsStayListed)
{
    Load();
    // The east face of the west wall (the mirror) faces +x at x = -640.
    auto mirror = [](const float* c, uint32_t) { return fabsf(c[0] + 640) < 1; };
    CV_r_NoCull.mnValue = 1;
    CV_r_NoVis.mnValue = 1;
    struct { float x; int listed; } cases[] = { { -647, 4 }, { -649, 0 }, { -400, 4 } };
    for (const auto& c : cases)
    {
        gFrameDef.mnFlags = FRF_FORCEVIS;
        Look(c.x, 0, 128, 180);
        EXPECT_EQ(Faces(mirror), c.listed) << c.x;
    }
}

TEST_F(ViewLevel, MirrorViewLooksBackFromBehindTheMirror)
{
    Load();
    Look(-400, 0, 128, 180);
    gfSortRenderItems(gRenderItems, gnRenderItems);
    ASSERT_EQ((int)(gRenderItems[0].mnKey >> 28), ES_Portal);

    std::vector<SViewDef> views;
    int                   groups = 0;
    mRender.mfnWarpZone = [&](SPortalGroup* g, SViewDef* saved) {
        groups++;
        EXPECT_EQ(g->mnEntity, -1);
        EXPECT_EQ(g->mnSurfaces, 4);     // the mirror wall in four pieces
        SViewDef out;
        if (!mRender.mfSetupPortalView(g, g->mnEntity, saved, &out))
            return 0;
        views.push_back(out);
        return 1;
    };
    int scanned = mRender.mfRenderPortals(gRenderItems, gnRenderItems);
    EXPECT_EQ(scanned, 4);
    EXPECT_EQ(groups, 1);
    ASSERT_EQ(views.size(), 1u);
    const SViewDef& m = views[0];
    EXPECT_EQ(m.mnFlags, VIEW_PORTAL | VIEW_MIRRORED);
    // The image lies 240 units behind the mirror and looks east.
    EXPECT_NEAR(m.mOrigin[0], -880, 1e-3);
    EXPECT_NEAR(m.mAxes[0][0], 1, 1e-5);
    // The visibility origin stays on the viewer's side, 0.499 of the way.
    EXPECT_NEAR(m.mVisOrigin[0], -400 - 0.499f * 480, 1e-2);
    EXPECT_EQ(Cluster(m.mVisOrigin[0], m.mVisOrigin[1], m.mVisOrigin[2]), Cluster(-400, 0, 128));
    EXPECT_NEAR(m.mClipNormal[0], 1, 1e-5);
    EXPECT_NEAR(m.mClipDist, -640, 1e-3);
    // The saved view is back, and one portal view was counted.
    EXPECT_NEAR(gView.mOrigin[0], -400, 1e-5);
    EXPECT_EQ(mRender.mnDepthLayers, 1);
    EXPECT_EQ(mRender.mnViewLevel, 0);
    EXPECT_EQ(mRender.mpCurPortal, nullptr);
}

TEST_F(ViewLevel, CameraPortalOnAnInlineModel)
{
    Load();
    CModel* m = CModel::mfFindName("*2");
    ASSERT_TRUE(m && m->mType == eMOD_brush);
    const SBspModel& bm = mpWorld->mModels[2];
    CModelBrush*     b = static_cast<CModelBrush*>(m);
    b->mnFirstSurface = bm.firstsurface;
    b->mNumSurfaces = bm.numsurfaces;
    memcpy(b->mMins, bm.mins, sizeof b->mMins);
    memcpy(b->mMaxs, bm.maxs, sizeof b->mMaxs);
    b->mfRadius = bm.radius;

    SRenderEntity  cam;
    memset(&cam, 0, sizeof cam);
    cam.mnFlags = RF_PORTALCAMERA;
    cam.mnModel = (uint8_t)m->mnIndex;
    cam.mAxes[0][0] = cam.mAxes[1][1] = cam.mAxes[2][2] = 1;
    cam.mCamOrigin[0] = -500;
    cam.mCamOrigin[2] = 100;
    cam.mCamAngles[1] = 90;
    SRenderEntity* list[2] = { nullptr, &cam };
    gFrameDef.mpEntities = list;
    gFrameDef.mnNumEntities = 2;

    Look(400, 0, 96, 0);
    auto camera = [](const float* c, uint32_t key) { return fabsf(c[0] - 600) < 1 && (key >> 18 & 0x3FF) == 1; };
    ASSERT_EQ(Faces(camera), 1);
    gfSortRenderItems(gRenderItems, gnRenderItems);

    std::vector<SViewDef> views;
    mRender.mfnWarpZone = [&](SPortalGroup* g, SViewDef* saved) {
        EXPECT_EQ(g->mnEntity, 1);
        SViewDef out;
        if (!mRender.mfSetupPortalView(g, g->mnEntity, saved, &out))
            return 0;
        views.push_back(out);
        return 1;
    };
    mRender.mfRenderPortals(gRenderItems, gnRenderItems);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].mnFlags, VIEW_PORTAL);
    EXPECT_NEAR(views[0].mVisOrigin[0], -500, 1e-4);
    EXPECT_NEAR(views[0].mVisOrigin[2], 100, 1e-4);
    EXPECT_EQ(Cluster(views[0].mVisOrigin[0], 0, 100), Cluster(-500, 0, 100));
    gFrameDef.mpEntities = nullptr;
    gFrameDef.mnNumEntities = 0;
}

TEST_F(ViewLevel, PortalsNestAtMostThreeDeepAndRecurseOnlyWhenAsked)
{
    Load();
    Look(-400, 0, 128, 180);
    gfSortRenderItems(gRenderItems, gnRenderItems);
    int calls = 0;
    mRender.mfnWarpZone = [&](SPortalGroup*, SViewDef*) { return ++calls, 1; };

    mRender.mnViewLevel = MAX_PORTAL_DEPTH;
    EXPECT_EQ(mRender.mfRenderPortals(gRenderItems, gnRenderItems), 0);
    mRender.mnViewLevel = 0;

    // Inside a portal view: nothing without r_PortalsRecursive; with it, the
    // current portal's own plane is left out.
    SPortalGroup current = {};
    current.mpKey = static_cast<CREBspFace*>(gRenderItems[0].mpElement)->mpSurface->plane;
    mRender.mpCurPortal = &current;
    EXPECT_EQ(mRender.mfRenderPortals(gRenderItems, gnRenderItems), 0);
    CV_r_PortalsRecursive.mnValue = 1;
    mRender.mfRenderPortals(gRenderItems, gnRenderItems);
    EXPECT_EQ(calls, 0);
    current.mpKey = nullptr;
    mRender.mfRenderPortals(gRenderItems, gnRenderItems);
    EXPECT_EQ(calls, 1);
    mRender.mpCurPortal = nullptr;

    CV_r_NoPortals.mnValue = 1;
    EXPECT_EQ(mRender.mfRenderPortals(gRenderItems, gnRenderItems), 0);
    EXPECT_EQ(calls, 1);
}

TEST_F(ViewLevel, SkyZoneViewKeepsItsOwnSetAndMarks)
{
    Load([this](int from, int to) { return RoomRows(mClusterSide, from, to); });
    ASSERT_NE(gpCurSkyZone, nullptr);
    EXPECT_FLOAT_EQ(gpCurSkyZone->mOrigin[0], 400);
    EXPECT_FLOAT_EQ(gpCurSkyZone->mOrigin[2], 128);

    // A surface without an element (a sky surface) in the main view.
    SSurface* sky = nullptr;
    for (int i = 0; i < mpWorld->mNumSurfaces && !sky; i++)
    {
        SSurface& s = mpWorld->mSurfaces[i];
        float     c[3];
        if (s.element && s.element->mnKind == eRE_BspFace)
        {
            s.element->mfGetCenter(c);
            if (c[2] > 255 && c[0] < -300)
                sky = &s;
        }
    }
    ASSERT_NE(sky, nullptr);
    CRendElement* keep = sky->element;
    sky->element = nullptr;

    Look(-400, 0, 128, 0);
    EXPECT_EQ(gbMissingElement, 1);
    int world = gnVisFrame, cluster = mRender.mnViewCluster, skyFrame = gnSkyVisFrame;

    // The sky-zone view from the zone in room B: its own counter and marks.
    gbMissingElement = 0;
    LookAgain(gpCurSkyZone->mOrigin[0], gpCurSkyZone->mOrigin[1], gpCurSkyZone->mOrigin[2], 0, VIEW_SKYZONE);
    EXPECT_EQ(gbMissingElement, 0);
    EXPECT_EQ(gnVisFrame, world);
    EXPECT_EQ(mRender.mnViewCluster, cluster);
    EXPECT_EQ(gnSkyVisFrame, skyFrame + 1);
    EXPECT_GT(Faces(InB), 0);
    int marked = 0;
    for (int i = 0; i < mpWorld->mNumSurfaces; i++)
        marked += mpWorld->mSurfaces[i].renderstampSub == gnSkySurfFrame;
    EXPECT_GT(marked, 0);
    sky->element = keep;
}
