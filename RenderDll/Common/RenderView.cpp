// Views, object transforms, the frustum and the culling tests.
#include "RenderDll/Common/RenderView.h"
#include <cstring>
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderMath.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/RECurvePatch.h"

// Builds the current view's matrices and frustum, moves them into an object's axes, and tests
// boxes and spheres against that frustum. Everything passes through the shared gView: its origin
// and axes must be set first, then mfSetupView makes the world-to-view matrix and
// mfSetObjectMatrix combines an object with it. mfSetFrustum depends on the same origin and axes,
// and the cull tests read the planes it leaves. The remaining globals are frame and entity state
// shared with the rest of the renderer.
SViewDef  gView;
SViewDef  gMainView;
SFrameDef gFrameDef;
int       gnVisFrame = 0;
// Unit length to within rounding, so its dot products with unit axes are cosines.
float     gLightDir[3] = { 0.441835f, 0.56807f, 0.694313f };
float     gDriverAxisMatrix[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
int       gnSkyVisFrame = 0;
int       gnSurfFrame = 0;
int       gnSkySurfFrame = 0;
int       gnRenderFrame = 0;
int       gbMissingElement = 0;
float     gVisMins[3], gVisMaxs[3];
int       gbSunVisible = 0;
float     gSunClip[4];
int            gnCurEntity = 0;
SRenderEntity* gpCurEntity = nullptr;
SRenderEntity* gpLightEntity = nullptr;
CModel*        gpCurModel = nullptr;
float          gAppTime = 0;
float          gClientTime = 0;
int            gnLastKeyCode = 0;
SLevelDrawStats gLevelDrawStats;
SCurveStats     gCurveStats;

static float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Row-vector matrices: a point p maps to p x M, row 3 the translation.
static void Identity(float* m)
{
    memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1;
}

// Makes the world the current object, so it also drops whatever mfSetObjectMatrix set before.
void CRender3D::mfSetupView()
{
    SViewDef& v = gView;
    memset(v.mObjOrigin, 0, sizeof v.mObjOrigin);
    memset(v.mObjAxes, 0, sizeof v.mObjAxes);
    v.mObjAxes[0][0] = v.mObjAxes[1][1] = v.mObjAxes[2][2] = 1;
    // Column j of the matrix is view axis j: p x M = (forward . p, left . p, up . p) - (axes . origin).
    float m[16];
    Identity(m);
    for (int j = 0; j < 3; j++)
    {
        for (int i = 0; i < 3; i++)
            m[i * 4 + j] = v.mAxes[j][i];
        // Moves the view origin to zero. With forward (1,0,0) and origin (10,0,0) this entry is
        // -10, and the point (15,0,0) lands 5 units ahead.
        m[12 + j] = -Dot(v.mAxes[j], v.mOrigin);
    }
    MatrixMultiply4(m, gDriverAxisMatrix, v.mMatrix);
    // With identity object axes the model-view matrix is the view matrix itself.
    memcpy(v.mModelView, v.mMatrix, sizeof v.mModelView);
    memcpy(v.mObjViewOrigin, v.mOrigin, sizeof v.mObjViewOrigin);
    memcpy(v.mObjSunDir, gLightDir, sizeof v.mObjSunDir);
}

// Needs mMatrix from mfSetupView for the same view. Set gpCurEntity before the call, because its
// light direction is refreshed at the end.
void CRender3D::mfSetObjectMatrix(const float* origin, const float (*axes)[3])
{
    SViewDef& v = gView;
    memcpy(v.mObjOrigin, origin, sizeof v.mObjOrigin);
    memcpy(v.mObjAxes, axes, sizeof v.mObjAxes);
    float model[16];
    Identity(model);
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
            model[i * 4 + j] = axes[i][j];
        model[12 + i] = origin[i];
    }
    // Row vectors apply the left matrix first: object to world, then world to view.
    MatrixMultiply4(model, v.mMatrix, v.mModelView);
    float d[3] = { v.mOrigin[0] - origin[0], v.mOrigin[1] - origin[1], v.mOrigin[2] - origin[2] };
    for (int i = 0; i < 3; i++)
    {
        // Dotting with the axes undoes the object's rotation as long as they are orthonormal.
        v.mObjViewOrigin[i] = Dot(axes[i], d);
        v.mObjSunDir[i] = Dot(axes[i], gLightDir);
    }
    gfObjectLightDir(gpCurEntity);
}

// Uses the entity's own mAxes, not the axes given to mfSetObjectMatrix; a null entity is skipped.
void gfObjectLightDir(SRenderEntity* e)
{
    if (e)
        for (int i = 0; i < 3; i++)
            e->mObjLightDir[i] = Dot(e->mAxes[i], e->mLightDir);
}

void CRender3D::mfSetFrustum(float fovX, float fovY)
{
    SViewDef& v = gView;
    // The cast cuts before the integer halving: fovX 95 gives 85 / 2 = 42, so the side plane
    // stands 48 degrees off the view direction instead of 47.5, slightly wider.
    int       a = (int)(180 - fovX) / 2;
    int       b = (int)(180 - fovY) / 2;
    RotateAroundAxis(v.mFrustum[0].normal, v.mAxes[2], v.mAxes[0], (float)a);
    RotateAroundAxis(v.mFrustum[1].normal, v.mAxes[2], v.mAxes[0], (float)-a);
    RotateAroundAxis(v.mFrustum[2].normal, v.mAxes[1], v.mAxes[0], (float)b);
    RotateAroundAxis(v.mFrustum[3].normal, v.mAxes[1], v.mAxes[0], (float)-b);
    for (SPlane& p : v.mFrustum)
    {
        p.type = 5;
        // All four planes pass through the view origin; there is no near or far plane.
        p.dist = Dot(v.mOrigin, p.normal);
        SetPlaneSignBits(&p);
    }
}

int mfCullBox(const float* mins, const float* maxs)
{
    if (CV_r_NoCull.mnValue)
        return 0;
    // One plane with the box wholly behind it is enough to cull. A box outside the frustum that no
    // single plane rejects is kept.
    for (const SPlane& p : gView.mFrustum)
        if (BoxPlaneSide(mins, maxs, &p) == 2)
            return 1;
    return 0;
}

int mfCullSphere(const float* centre, float radius)
{
    if (CV_r_NoCull.mnValue)
        return 1;
    int result = 0;
    for (const SPlane& p : gView.mFrustum)
    {
        float d = Dot(centre, p.normal) - p.dist;
        // Crossing one plane does not end the loop, since a later plane may still reject the
        // sphere. For radius 10, a distance of -12 gives 2, and 5 gives 1 unless another plane
        // rejects it.
        if (d < -radius)
            return 2;
        if (d <= radius)
            result = 1;
    }
    return result;
}

int mfCullBoxCorners(const float* mins, const float* maxs)
{
    if (CV_r_NoCull.mnValue)
        return 1;
    const SViewDef& v = gView;
    float           corners[8][3];
    for (int c = 0; c < 8; c++)
    {
        // Bits 0, 1 and 2 of c pick the larger x, y and z: corner 5 is max x, min y, max z.
        float q[3] = { (c & 1) ? maxs[0] : mins[0], (c & 2) ? maxs[1] : mins[1], (c & 4) ? maxs[2] : mins[2] };
        for (int i = 0; i < 3; i++)
            corners[c][i] = v.mObjOrigin[i] + q[0] * v.mObjAxes[0][i] + q[1] * v.mObjAxes[1][i] + q[2] * v.mObjAxes[2][i];
    }
    bool crossing = false;
    for (const SPlane& p : v.mFrustum)
    {
        int front = 0;
        for (const float* c : corners)
            front += Dot(c, p.normal) - p.dist >= 0;
        // All eight corners behind one plane settles the answer; a corner exactly on the plane
        // counts as in front.
        if (!front)
            return 2;
        if (front != 8)
            crossing = true;
    }
    return crossing ? 1 : 0;
}

void mfProjectPoint(const float* point, const float* mv, const float* proj, float* eye, float* clip)
{
    // The point's fourth component is taken as 1, which is why row 3 is added unscaled.
    for (int j = 0; j < 4; j++)
        eye[j] = point[0] * mv[j] + point[1] * mv[4 + j] + point[2] * mv[8 + j] + mv[12 + j];
    for (int j = 0; j < 4; j++)
        clip[j] = eye[0] * proj[j] + eye[1] * proj[4 + j] + eye[2] * proj[8 + j] + eye[3] * proj[12 + j];
}

void mfToScreen(const float* clip, float* ndc, int* screen)
{
    // The caller must pass a nonzero w, because it divides x and y.
    float w = clip[3];
    ndc[0] = clip[0] / w;
    ndc[1] = clip[1] / w;
    ndc[2] = (clip[2] + w) / (clip[2] + 2 * w);
    int   sw = gView.mnViewport[2], sh = gView.mnViewport[3];
    // Rounds to a whole pixel: ndc 0 in a width of 640 gives 320.5, cut to 320. The viewport's own
    // x and y are not added.
    float x = (float)(int)((ndc[0] + 1) * sw * 0.5f + 0.5f);
    float y = (float)(int)((ndc[1] + 1) * sh * 0.5f + 0.5f);
    screen[0] = (int)(x + 0.5f);
    screen[1] = (int)(y + 0.5f);
}
