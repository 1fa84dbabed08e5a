// The view transforms, the frustum and the culling tests.
#include "RenderCoreSupport.h"
#include <cmath>
#include <cstring>
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"

namespace {

// gView and CV_r_NoCull are globals, so SetUp and TearDown put them in a known state around each
// test.
class Views : public RenderCore
{
protected:
    void SetUp() override
    {
        RenderCore::SetUp();
        memset(&gView, 0, sizeof gView);
        CV_r_NoCull.mnValue = 0;
        // Looking along +x from (100, 0, 0): left +y, up +z.
        float axes[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
        memcpy(gView.mAxes, axes, sizeof axes);
        gView.mOrigin[0] = 100;
    }
    void TearDown() override
    {
        CV_r_NoCull.mnValue = 0;
        RenderCore::TearDown();
    }
    // Forward is +x, so the cosine between a unit normal and forward is simply normal[0].
    static float AngleToForward(const SPlane& p)
    {
        return acosf(p.normal[0]) * 180.0f / 3.14159265f;
    }
};

TEST_F(Views, FrustumAnglesAreWholeDegrees)
{
    struct Case
    {
        float fov;
        float angle;
    } cases[] = { { 90, 45 }, { 91, 44 }, { 75, 52 } };
    // The angle is 90 less half the field of view, cut to a whole degree: 91 gives 90 - 45.5 =
    // 44.5, so 44, and 75 gives 52.5, so 52.
    for (const Case& c : cases)
    {
        mRender.mfSetFrustum(c.fov, c.fov);
        for (const SPlane& p : gView.mFrustum)
        {
            EXPECT_NEAR(AngleToForward(p), c.angle, 1e-3) << c.fov;
            EXPECT_EQ(p.type, 5);
            // Each plane passes through the view origin, and (100, 0, 0) dotted with the normal is
            // 100 * normal[0].
            EXPECT_NEAR(p.dist, 100 * p.normal[0], 1e-4);
        }
    }
    mRender.mfSetFrustum(90, 90);
    EXPECT_GT(gView.mFrustum[0].normal[1], 0);          // rotated toward +y (left)
    EXPECT_LT(gView.mFrustum[1].normal[1], 0);
    EXPECT_EQ(gView.mFrustum[1].signbits, 2);
}

TEST_F(Views, CullTests)
{
    mRender.mfSetFrustum(90, 90);
    float inMin[3] = { 190, -5, -5 }, inMax[3] = { 210, 5, 5 };
    float backMin[3] = { 0, -5, -5 }, backMax[3] = { 20, 5, 5 };
    // At x = 210 the left plane stands at y = 110, so a box reaching y = 200 crosses it.
    float edgeMin[3] = { 190, -5, -5 }, edgeMax[3] = { 210, 200, 5 };
    EXPECT_EQ(mfCullBox(inMin, inMax), 0);
    EXPECT_EQ(mfCullBox(backMin, backMax), 1);
    EXPECT_EQ(mfCullBox(edgeMin, edgeMax), 0);
    // The front centre lies 100 * 0.707 = 70.7 inside the side planes, so radius 10 stays clear of
    // them and radius 200 crosses. The other centre is 70.7 outside.
    float front[3] = { 200, 0, 0 }, behind[3] = { 0, 0, 0 };
    EXPECT_EQ(mfCullSphere(front, 10), 0);
    EXPECT_EQ(mfCullSphere(front, 200), 1);
    EXPECT_EQ(mfCullSphere(behind, 10), 2);
    float identity[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    float zero[3] = { 0, 0, 0 };
    mRender.mfSetupView();
    mRender.mfSetObjectMatrix(zero, identity);
    // Unlike mfCullBox, which answers 0 for a crossing box too, the corner test tells inside (0),
    // crossing (1) and outside (2) apart.
    EXPECT_EQ(mfCullBoxCorners(inMin, inMax), 0);
    EXPECT_EQ(mfCullBoxCorners(edgeMin, edgeMax), 1);
    EXPECT_EQ(mfCullBoxCorners(backMin, backMax), 2);

    // With culling off mfCullBox answers 0, but the other two answer 1, crossing, even for things
    // wholly behind the view.
    CV_r_NoCull.mnValue = 1;
    EXPECT_EQ(mfCullBox(backMin, backMax), 0);
    EXPECT_EQ(mfCullSphere(behind, 10), 1);
    EXPECT_EQ(mfCullBoxCorners(backMin, backMax), 1);
}

TEST_F(Views, WorldAndObjectTransforms)
{
    mRender.mfSetupView();
    float identity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    float eye[4], clip[4];
    float p[3] = { 130, 7, -2 };
    mfProjectPoint(p, gView.mModelView, identity, eye, clip);
    EXPECT_FLOAT_EQ(eye[0], 30);
    EXPECT_FLOAT_EQ(eye[1], 7);
    EXPECT_FLOAT_EQ(eye[2], -2);
    EXPECT_FLOAT_EQ(eye[3], 1);

    // An object at (110, 0, 0) turned a quarter round z: its x axis is world +y.
    float origin[3] = { 110, 0, 0 };
    float axes[3][3] = { { 0, 1, 0 }, { -1, 0, 0 }, { 0, 0, 1 } };
    mRender.mfSetObjectMatrix(origin, axes);
    float q[3] = { 5, 0, 0 };                       // world (110, 5, 0)
    mfProjectPoint(q, gView.mModelView, identity, eye, clip);
    EXPECT_FLOAT_EQ(eye[0], 10);
    EXPECT_FLOAT_EQ(eye[1], 5);
    // The view origin (100, 0, 0) in the object's axes.
    EXPECT_FLOAT_EQ(gView.mObjViewOrigin[0], 0);
    // The view lies at (-10, 0, 0) from the object, whose y axis is world -x, hence +10.
    EXPECT_FLOAT_EQ(gView.mObjViewOrigin[1], 10);

    gView.mnViewport[2] = 640;
    gView.mnViewport[3] = 480;
    // Clip -1..1 maps onto the viewport: (0.5 + 1) / 2 * 640 = 480 and (-0.5 + 1) / 2 * 480 = 120.
    // Depth 0 becomes 0.5 the same way.
    float c[4] = { 0.5f, -0.5f, 0, 1 }, ndc[3];
    int   screen[2];
    mfToScreen(c, ndc, screen);
    EXPECT_FLOAT_EQ(ndc[2], 0.5f);
    EXPECT_EQ(screen[0], 480);
    EXPECT_EQ(screen[1], 120);
}

} // namespace
