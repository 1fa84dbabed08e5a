// The object pass, the light-grid sampling and the dynamic-light bits of
// the world walk and of faces and patches.
#include "ViewLevel.h"
#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/RECurvePatch.h"

namespace {

// A client-effect element that answers its object test as told.
class CObjectElement : public CRendElement
{
public:
    int mnResult = 0;
    int mnTests = 0;
    int mfCullObject(void*) override { return mnTests++, mnResult; }
};

SRenderEntity Entity(uint32_t flags, SEffector* ef, int model = 0)
{
    SRenderEntity e;
    memset(&e, 0, sizeof e);
    e.mnFlags = flags;
    e.mpEffector = ef;
    e.mnModel = (uint8_t)model;
    e.mAxes[0][0] = e.mAxes[1][1] = e.mAxes[2][2] = 1;
    return e;
}

int Listed(CRendElement* e, uint32_t* key = nullptr)
{
    int n = 0;
    for (int i = 0; i < gnRenderItems; i++)
        if (gRenderItems[i].mpElement == e)
        {
            n++;
            if (key)
                *key = gRenderItems[i].mnKey;
        }
    return n;
}

} // namespace

TEST_F(ViewLevel, ObjectPassListsEffectorElementsPerEntity)
{
    Load();
    SEffector* ef = CEffector::mfForName("views/trim", -1, 1, 0);
    ASSERT_NE(ef, nullptr);
    CObjectElement* skip = new CObjectElement;   // answers 1: drawn only as an effect entity
    skip->mnResult = 1;
    CObjectElement* draw = new CObjectElement;
    SEffector* ef2 = CEffector::mfForName("views/wall", -1, 1, 0);
    ef->mpClientEffect = skip;
    ef2->mpClientEffect = draw;

    SRenderEntity e1 = Entity(RF_EFFECTONLY, ef), e2 = Entity(0, ef2, 250), e3 = Entity(0, ef),
                  e4 = Entity(RF_SUN, nullptr), e5 = Entity(RF_VIEWMODEL, ef2);
    e4.mOrigin[0] = 100;
    SRenderEntity* list[6] = { nullptr, &e1, &e2, &e3, &e4, &e5 };
    gFrameDef.mpEntities = list;
    gFrameDef.mnNumEntities = 6;

    Look(-400, 0, 128, 0);
    uint32_t key = 0;
    EXPECT_EQ(Listed(skip, &key), 1);                   // entity 1 only
    EXPECT_EQ(key, ef->mnDrawKey | 1u << 18);
    EXPECT_EQ(Listed(draw), 2);                         // entities 2 and 5
    EXPECT_TRUE(mSys.mfSaid(3, "Model number: 250 (> "));
    EXPECT_NEAR(gLightDir[0], 100 / sqrtf(100 * 100 + 2000 * 2000), 1e-5);
    EXPECT_NEAR(gLightDir[2], 2000 / sqrtf(100 * 100 + 2000 * 2000), 1e-5);
    EXPECT_EQ(gnCurEntity, 0);                          // the world is current again

    // The sky-zone view leaves out effect-only entities and view models.
    Look(400, 0, 128, 0, VIEW_SKYZONE);
    EXPECT_EQ(Listed(skip), 0);
    EXPECT_EQ(Listed(draw), 1);

    // Inside a portal view effect-only entities go through the model pass.
    SPortalGroup g = {};
    mRender.mfClearStats();
    mRender.mpCurPortal = &g;
    LookAgain(-400, 0, 128, 0);
    mRender.mpCurPortal = nullptr;
    EXPECT_EQ(Listed(skip), 0);

    CV_r_DrawObjects.mnValue = 0;
    Look(-400, 0, 128, 0);
    EXPECT_EQ(Listed(draw), 0);
    CV_r_DrawObjects.mnValue = 1;

    // Entity numbers past the key's ten bits are not listed, one warning a frame.
    std::vector<SRenderEntity*> many(1100, nullptr);
    many[1050] = &e2;
    gFrameDef.mpEntities = many.data();
    gFrameDef.mnNumEntities = 1100;
    mSys.mfClear();
    Look(-400, 0, 128, 0);
    LookAgain(-400, 0, 128, 0);
    EXPECT_EQ(Listed(draw), 0);
    EXPECT_EQ(std::count_if(mSys.mPrinted.begin(), mSys.mPrinted.end(),
                            [](const SPrinted& p) { return p.text.find("entities above 1023") != std::string::npos; }),
              1);
    gFrameDef.mpEntities = nullptr;
    gFrameDef.mnNumEntities = 0;
}

TEST_F(ViewLevel, LightGridSamplingInsideOutsideAndInSolid)
{
    Load();
    ASSERT_GT(mpWorld->mNumGridPoints, 0);
    const SGridPoint g = mpWorld->mGridPoints[0];
    // Turned a quarter round: its own axes are not the world's.
    SRenderEntity e = Entity(0, nullptr);
    const float axes[3][3] = { { 0, 1, 0 }, { -1, 0, 0 }, { 0, 0, 1 } };
    memcpy(e.mAxes, axes, sizeof axes);
    SRenderEntity* list[2] = { nullptr, &e };
    gFrameDef.mpEntities = list;
    gFrameDef.mnNumEntities = 2;
    mRender.mfSetCurEntity(1);

    // Every sample alike: inside and far outside give the same light.
    for (float x : { -400.0f, -50000.0f })
    {
        float p[3] = { x, 0, 128 };
        mRender.mfLightForPoint(p);
        for (int k = 0; k < 3; k++)
        {
            EXPECT_NEAR(mRender.mAmbientColor[k], std::min(255.0f, g.ambient[k] * 0.5f + 32), 1e-3) << x;
            EXPECT_NEAR(mRender.mDirectedColor[k], g.directed[k], 1e-3) << x;
        }
        EXPECT_NEAR(e.mLightDir[2], cosf(g.latlong[0] * 2 * (float)M_PI / 256), 1e-4);
        // The entity was current before it was lit (as in the list walk):
        // its own-axes direction, which its shadow falls away from, follows.
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(e.mObjLightDir[i],
                        axes[i][0] * e.mLightDir[0] + axes[i][1] * e.mLightDir[1] + axes[i][2] * e.mLightDir[2], 1e-5)
                << i;
        EXPECT_EQ(mRender.mnAmbientBytes >> 24, 255u);
    }

    // All eight samples in solid: only the floor of 32, no direction; a
    // frame light still adds its directed part.
    for (int i = 0; i < mpWorld->mNumGridPoints; i++)
        mpWorld->mGridPoints[i] = SGridPoint{};
    float p[3] = { -400, 0, 128 };
    mRender.mfLightForPoint(p);
    for (int k = 0; k < 3; k++)
    {
        EXPECT_FLOAT_EQ(mRender.mAmbientColor[k], 32);
        EXPECT_FLOAT_EQ(mRender.mDirectedColor[k], 0);
        EXPECT_FLOAT_EQ(e.mLightDir[k], 0);
    }
    SDLight lights[1] = {};
    lights[0].mOrigin[0] = -400;
    lights[0].mOrigin[2] = 128 + 32;
    lights[0].mColor[0] = 1;
    lights[0].mRadius = 8;
    gFrameDef.mpDLights = lights;
    gFrameDef.mnNumDLights = 1;
    mRender.mfLightForPoint(p);
    EXPECT_FLOAT_EQ(mRender.mDirectedColor[0], 8.0f * 8 * 16 / (32 * 32));
    EXPECT_NEAR(e.mLightDir[2], 1, 1e-5);
    gFrameDef.mpDLights = nullptr;
    gFrameDef.mnNumDLights = 0;
    gFrameDef.mpEntities = nullptr;
    gFrameDef.mnNumEntities = 0;
}

TEST_F(ViewLevel, DetailMarkerJoinsWhileALightBitIsFree)
{
    Load();
    mRender.mbDetailTextures = 1;
    CV_r_DetailTextures.mnValue = 1;
    CV_r_DetailDistance.mValue = 200;
    std::vector<SDLight> lights(32);
    for (auto& l : lights)
    {
        l.mOrigin[0] = 5000;        // far from everything
        l.mRadius = 1;
    }
    struct { int count, expected; } cases[] = { { 0, 1 }, { 3, 4 }, { 32, 32 }, { 40, 32 } };
    for (const auto& c : cases)
    {
        gFrameDef.mpDLights = lights.data();
        gFrameDef.mnNumDLights = c.count;
        Look(-400, 0, 128, 0);
        EXPECT_EQ(gFrameDef.mnNumDLights, c.expected) << c.count;
        const SDLight& last = gFrameDef.mpDLights[gFrameDef.mnNumDLights - 1];
        EXPECT_EQ(last.mnFlags == DLF_DETAIL, c.count < 32) << c.count;
        // A second view of the frame keeps one marker.
        LookAgain(-400, 0, 128, 0);
        EXPECT_EQ(gFrameDef.mnNumDLights, c.expected) << c.count;
    }
    // The faces near the viewer carry the marker's bit.
    gFrameDef.mpDLights = lights.data();
    gFrameDef.mnNumDLights = 0;
    Look(-600, 0, 128, 0);
    EXPECT_GT(Faces([](const float*, uint32_t key) { return (key & RI_LIT) != 0; }), 0);
    gFrameDef.mpDLights = nullptr;
    gFrameDef.mnNumDLights = 0;
}

// A node on the plane x = 0 with one face in each child leaf.
TEST_F(RenderCore, ALightOnANodePlaneReachesBothChildren)
{
    Effectors({ "lit" });
    SEffector* ef = Ef("lit");
    ASSERT_NE(ef, nullptr);
    memset(&gFrameDef, 0, sizeof gFrameDef);
    memset(&gView, 0, sizeof gView);
    CV_r_NoCull.mnValue = 1;
    SPlane       split = {};
    split.normal[0] = 1;
    SBspNode     node = {};
    SBspLeaf     front = {}, back = {};
    CREBspFace   faces[2];
    SSurface     surfs[2] = {};
    SSurface*    lists[2] = { &surfs[0], &surfs[1] };
    SBspLeaf*    leaves[2] = { &front, &back };
    for (int i = 0; i < 2; i++)
    {
        faces[i].mPlane.normal[0] = 1;
        faces[i].mPlane.dist = i ? -4 : 4;        // 4 units either side of the light
        faces[i].mbOwner = 0;
        surfs[i].effector = ef;
        surfs[i].element = &faces[i];
        leaves[i]->contents = 0;
        leaves[i]->firstleafsurface = &lists[i];
        leaves[i]->numleafsurfaces = 1;
        leaves[i]->visframe = gnVisFrame;
        leaves[i]->parent = &node;
    }
    node.contents = -1;
    node.visframe = gnVisFrame;
    node.plane = &split;
    node.children[0] = &front;
    node.children[1] = &back;
    SDLight lights[2] = {};
    lights[0].mRadius = 8;                       // on the plane
    lights[1].mOrigin[0] = 20;                   // in front only, out of the faces' reach
    lights[1].mRadius = 8;
    gFrameDef.mpDLights = lights;
    gFrameDef.mnNumDLights = 2;
    gView.mObjViewOrigin[0] = 100;               // in front of both faces
    mRender.mfClearStats();
    gnSurfFrame++;
    mRender.mfWorldNodeLit(&node, 15, 3);
    EXPECT_EQ(faces[0].mnLightMask, 1u);
    EXPECT_EQ(faces[1].mnLightMask, 1u);
    ASSERT_EQ(gnRenderItems, 2);
    EXPECT_EQ(gRenderItems[0].mnKey, ef->mnDrawKey | RI_LIT);
    EXPECT_EQ(gRenderItems[1].mnKey, ef->mnDrawKey | RI_LIT);
    // Met again through another leaf with a new light: slot 4 adds it.
    faces[0].mPlane.dist = 16;
    leaves[1]->firstleafsurface = &lists[0];
    gnRenderItems = 0;
    lights[1].mOrigin[0] = 20;
    mRender.mfAddLeafSurfaces(&back, 2);
    EXPECT_EQ(faces[0].mnLightMask, 3u);
    EXPECT_EQ(gnRenderItems, 0);
    CV_r_NoCull.mnValue = 0;
    memset(&gFrameDef, 0, sizeof gFrameDef);
}

TEST_F(RenderCore, FaceAndPatchLightMasks)
{
    memset(&gFrameDef, 0, sizeof gFrameDef);
    SDLight lights[3] = {};
    // Face plane z = 0: light 0 touches it exactly, light 1 beyond its radius,
    // light 2 below it within reach.
    lights[0].mOrigin[2] = 10;
    lights[0].mRadius = 10;
    lights[1].mOrigin[2] = 10.5f;
    lights[1].mRadius = 10;
    lights[2].mOrigin[2] = -3;
    lights[2].mRadius = 4;
    gFrameDef.mpDLights = lights;
    gFrameDef.mnNumDLights = 3;
    CREBspFace face;
    face.mPlane.normal[2] = 1;
    face.mnLightMask = 0;
    EXPECT_EQ(face.mfCheckLights(7), 5u);
    // Bits already in the mask are kept without a test.
    lights[0].mOrigin[2] = 100;
    EXPECT_EQ(face.mfCheckLights(1), 5u);

    // Patch box 0..10 on every axis: a light reaches it when its sphere
    // touches the box on every axis.
    CRECurvePatch patch;
    patch.mbOwner = 0;
    for (int k = 0; k < 3; k++)
        patch.mMaxs[k] = 10;
    lights[0] = {};
    lights[0].mOrigin[0] = 15;
    lights[0].mOrigin[1] = 5;
    lights[0].mOrigin[2] = 5;
    lights[0].mRadius = 5;                       // touches x = 10
    lights[1] = lights[0];
    lights[1].mOrigin[0] = 16;                   // one unit short
    lights[2] = lights[0];
    lights[2].mOrigin[1] = -6;                   // beyond the y minimum
    EXPECT_EQ(patch.mfCheckLights(7), 1u);
    memset(&gFrameDef, 0, sizeof gFrameDef);
}
