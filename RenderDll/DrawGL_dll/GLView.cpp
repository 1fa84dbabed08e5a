// One view: projection, the hand-over to the render core, the sky zone, the
// list walk and the light glows; the depth layers shared by the main view
// and its sub-views with the frame's first clear; fog; the screen tints.
#include <cmath>
#include <cstring>
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RendElements/RESkyZone.h"
#include "RenderDll/Common/SkyGeometry.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "System/Win32/SystemDriver.h"

// Draws one view at a time through the shared gView, which the projection, depth range, clip plane
// and glow code read. mfRenderView copies the caller's view in, notes which items of the render
// list belong to it, runs a nested pass for the sky zone when one is wanted, then draws its items
// and the light glows. mfSetDepthRange gives each layer its slice of the depth buffer and, while
// mbFrameCleared is unset, does the clear and the fog set-up. The screen tint replaces the
// modelview matrix, so world drawing after it needs that matrix loaded again.
void CRender3DOpenGL::mfRenderView(SViewDef* view)
{
    TRACE_TRY
    if (!view)
        return;
    if (!gpCurWorld && !(gFrameDef.mnFlags & FRF_NOWORLD))
        gpSystem->mfFatal("CRender3DOpenGL::mfRenderView: NULL world model");
    gView = *view;
    if (!(gView.mnFlags & (VIEW_PORTAL | VIEW_SKYZONE)))
        gMainView = gView;
    // start and end bracket the items this view collects; a nested sky zone collects its own after
    // end was read.
    int start = gnRenderItems;
    gnSurfFrame++;
    gnSkySurfFrame++;
    // The sky zone keeps the projection and viewport that the outer view has already set.
    if (!(gView.mnFlags & VIEW_SKYZONE))
        mfSetupProjection();
    mfSetupView();
    mfSetFrustum(gFrameDef.mFovX, gFrameDef.mFovY);
    mfPrepareView();
    int end = gnRenderItems;
    // The flag test stops a sky zone from opening another without end. The zone's whole pass,
    // drawing included, finishes before this view draws its items.
    if (gpCurSkyZone && !(gView.mnFlags & VIEW_SKYZONE) && !CV_r_SkyFlat.mnValue && gbMissingElement)
        mfRenderSkyZone();
    mfRB_DrawAll(start, end);
    if (CV_r_SmoothDlights.mnValue)
    {
        glDisable(GL_TEXTURE_2D);
        // Smooth shading is what spreads a blob's centre colour out to its black rim.
        glShadeModel(GL_SMOOTH);
        mfState(0x22);
        for (int i = 0; gFrameDef.mpDLights && i < gFrameDef.mnNumDLights && i < MAX_DLIGHTS; i++)
            if (!gFrameDef.mpDLights[i].mnNoGlow)
                mfDrawLightBlob(&gFrameDef.mpDLights[i]);
        glColor3f(1, 1, 1);
        glEnable(GL_TEXTURE_2D);
        mfState(0x100);
    }
    TRACE_CATCH("CRender3DOpenGL::mfRenderView")
}

void CRender3DOpenGL::mfRenderSkyZone()
{
    TRACE_TRY
    SViewDef saved = gView;
    SViewDef zone = gView;
    if (gpCurSkyZone)
    {
        memcpy(zone.mOrigin, gpCurSkyZone->mOrigin, sizeof zone.mOrigin);
        memcpy(zone.mVisOrigin, gpCurSkyZone->mOrigin, sizeof zone.mVisOrigin);
    }
    zone.mnFlags |= VIEW_SKYZONE;
    mfRenderView(&zone);
    // The nested mfRenderView has overwritten gView, and the outer call still has its items to
    // draw from it.
    gView = saved;
    TRACE_CATCH("CRender3DOpenGL::mfRenderSkyZone")
}

void CRender3DOpenGL::mfSetupProjection()
{
    float zNear = CV_r_ZNear.mValue, zFar = CV_r_ZFar.mValue;
    // The field of view is in degrees, so pi/360 gives half of it in radians: 90 degrees gives tan
    // 45 = 1, ymax = zNear and m[5] = 1.
    float ymax = zNear * tanf(gFrameDef.mFovY * (float)M_PI / 360.0f);
    float xmax = zNear * tanf(gFrameDef.mFovX * (float)M_PI / 360.0f);
    float ymin = -ymax, xmin = -xmax;
    float* m = gView.mProjection;
    memset(m, 0, 16 * sizeof(float));
    m[0] = 2 * zNear / (xmax - xmin);
    m[5] = 2 * zNear / (ymax - ymin);
    m[8] = (xmax + xmin) / (xmax - xmin);
    m[9] = (ymax + ymin) / (ymax - ymin);
    // Maps eye depth to -1..1 after the divide by w. With near 1 and far 3, m[10] is -2 and m[14]
    // is -3, so z = -1 gives -1/1 and z = -3 gives 3/3. Near and far must differ.
    m[10] = -(zFar + zNear) / (zFar - zNear);
    m[11] = -1;
    m[14] = -2 * zFar * zNear / (zFar - zNear);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m);
    // Later glLoadMatrixf calls rely on the modelview matrix being the current one.
    glMatrixMode(GL_MODELVIEW);
    glViewport(gView.mnViewport[0], gView.mnViewport[1], gView.mnViewport[2], gView.mnViewport[3]);
}

// Only layer 0 is told apart by the argument; for other values the slice comes from mnCurLayer and
// mnDepthLayers.
int CRender3DOpenGL::mfSetDepthRange(int layer)
{
    if (layer == 0)
    {
        mDepthNear = 0;
        mDepthFar = 0.5f;
    }
    else if (mnDepthLayers == 0)
    {
        mDepthNear = 0;
        mDepthFar = 1;
    }
    else if (mnCurLayer == 0)
    {
        mDepthNear = 0;
        mDepthFar = 0.5f;
    }
    else
    {
        // The layers share the back half: with 4 layers the step is 0.125, so layer 1 gets 0.5 to
        // 0.625 and layer 4 gets 0.875 to 1.
        float step = 0.5f / mnDepthLayers;
        mDepthNear = 0.5f + (mnCurLayer - 1) * step;
        mDepthFar = mDepthNear + step;
    }
    // The sky zone is squeezed into the last thousandth of the slice, so it stays behind nearly
    // everything else drawn there.
    if (gView.mnFlags & VIEW_SKYZONE)
        glDepthRange(mDepthFar - 0.001, mDepthFar);
    else
        glDepthRange(mDepthNear, mDepthFar);
    mfState(0x100);
    if (!mbFrameCleared)
    {
        mbFrameCleared = 1;
        if (CV_gl_Finish.mnValue)
            glFinish();
        mfSetupFog();
        if (gFrameDef.mnFlags & FRF_NOWORLD)
            glClear(GL_DEPTH_BUFFER_BIT);
        else
        {
            GLbitfield mask = GL_DEPTH_BUFFER_BIT;
            if (CV_r_MeasureOverdraw.mnValue || CV_r_Shadows.mnValue)
                mask |= GL_STENCIL_BUFFER_BIT;
            // Colour is cleared only when the sky is flat or has no effector; otherwise the old
            // pixels stay until they are drawn over.
            if (CV_r_SkyFlat.mnValue || !gpSkyEffector)
            {
                glClearColor(gClearColor[0], gClearColor[1], gClearColor[2], gClearColor[3]);
                mask |= GL_COLOR_BUFFER_BIT;
            }
            glClear(mask);
        }
        glColor4f(1, 1, 1, 1);
    }
    if (gView.mnFlags & VIEW_PORTAL)
    {
        const float* n = gView.mClipNormal;
        auto         dot = [](const float* a, const float* b) {
            return (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2];
        };
        // The world plane rewritten along the view axes, with the view origin as zero. For normal
        // (0,0,1), origin height 50 and clip distance 20 the last term is 30.
        double plane[4] = { dot(n, gView.mAxes[0]), dot(n, gView.mAxes[1]), dot(n, gView.mAxes[2]),
                            dot(n, gView.mOrigin) - gView.mClipDist };
        // glClipPlane transforms the plane by the modelview matrix current at the call, so the
        // axis matrix must be loaded first.
        glLoadMatrixf(gDriverAxisMatrix);
        glClipPlane(GL_CLIP_PLANE0, plane);
        glEnable(GL_CLIP_PLANE0);
    }
    else
        glDisable(GL_CLIP_PLANE0);
    // Comes last because the portal branch leaves the axis matrix loaded.
    glLoadMatrixf(gView.mModelView);
    return 1;
}

static GLenum gnFogMode = GL_LINEAR;
static double gFogDensity = 0;

void CRender3DOpenGL::mfSetupFog()
{
    if (CV_gl_NoHWfog.mnValue || mnFogMode == 0)
    {
        glDisable(GL_FOG);
        return;
    }
    float color[4] = { mFogColor[0], mFogColor[1], mFogColor[2], 1 };
    gFogDensity = mFogDensity;
    float end = 0;
    switch (mnFogMode)
    {
    case 1:
        gnFogMode = GL_LINEAR;
        // Here the density sets a distance: 0.2 ends the fog at 2000. The exponential modes scale
        // it down instead, 5 becoming 0.0005.
        end = (float)(gFogDensity * 10000);
        break;
    case 2:
        gnFogMode = GL_EXP;
        gFogDensity *= 0.0001;
        break;
    default:
        gnFogMode = GL_EXP2;
        gFogDensity *= 0.0001;
        break;
    }
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, (GLint)gnFogMode);
    glHint(GL_FOG_HINT, GL_NICEST);
    if (gnFogMode == GL_LINEAR)
    {
        glFogf(GL_FOG_START, 1);
        glFogf(GL_FOG_END, end);
    }
    glFogf(GL_FOG_DENSITY, (float)gFogDensity);
    glFogfv(GL_FOG_COLOR, color);
}

// A null fog keeps the current fog settings but still resets the clusters and the style colours.
int CRender3DOpenGL::mfSetFogMode(const SFogMode* fog)
{
    mnViewCluster = mnSubViewCluster = -1;
    if (fog)
    {
        mFogDensity = fog->mDensity;
        memcpy(mFogColor, fog->mColor, sizeof mFogColor);
        static const char* const names[] = { "None", "Linear", "Exp", "Exp2" };
        mnFogMode = 0;
        // The index found becomes mnFogMode, so the order of names must match the cases in
        // mfSetupFog. A null or unknown name leaves 0, no fog.
        for (int i = 0; i < 4; i++)
            if (fog->mpMode && !strcasecmp(fog->mpMode, names[i]))
            {
                mnFogMode = i;
                break;
            }
    }
    // Every lightmap is checked against the style colours again.
    if (gpCurWorld)
        for (int i = 0; i < gpCurWorld->mLStyles.mnUse; i++)
            memset(gpCurWorld->mLStyles.mpData[i].color, 0, sizeof gpCurWorld->mLStyles.mpData[i].color);
    return 1;
}

// The average colour of the first layer that has a texture.
void CRender3DOpenGL::mfDrawScreenBlends()
{
    TRACE_TRY
    STexPic* liquid = gfLiquidTexture();
    float    color[4];
    // Sun glare counts only if it was set in this very frame; an older value is passed as 0.
    if (!gfScreenTintColor(liquid ? liquid->mAvgColor : nullptr, gnSunGlareFrame == gnFrameCount ? gSunGlare : 0,
                           color))
        return;
    mfSetCullMode(2);
    if (mpWhiteTex)
        mfBindGLTexture((int)mpWhiteTex->mnGLName);
    // The quad's corners are in eye space, so the view's matrix must not move them.
    glLoadIdentity();
    glColor4fv(color);
    mfState(0x10065);
    GL_DrawEyeQuad();
    TRACE_CATCH("CRender3DOpenGL::mfDrawScreenBlends")
}

// A quad over the whole view in eye space, 10 units ahead.
void GL_DrawEyeQuad()
{
    // A half-width of 100 at depth 10 covers about 84 degrees to each side. Depth 10 must lie
    // between the near and far planes.
    glBegin(GL_QUADS);
    glVertex3f(-100, 100, -10);
    glVertex3f(100, 100, -10);
    glVertex3f(100, -100, -10);
    glVertex3f(-100, -100, -10);
    glEnd();
}

// Draws a fan facing the viewer with its centre pulled r towards the eye. A radius of 200 gives r
// = 70.
void CRender3DOpenGL::mfDrawLightBlob(const SDLight* light)
{
    float        r = light->mRadius * 0.35f;
    const float* fwd = gView.mAxes[0];
    const float* left = gView.mAxes[1];
    const float* up = gView.mAxes[2];
    glBegin(GL_TRIANGLE_FAN);
    glColor3f(light->mColor[0] * 0.2f, light->mColor[1] * 0.2f, light->mColor[2] * 0.2f);
    float centre[3];
    for (int k = 0; k < 3; k++)
        centre[k] = light->mOrigin[k] - r * fwd[k];
    glVertex3fv(centre);
    glColor3f(0, 0, 0);
    // 17 rim points in steps of 22.5 degrees; the first at 360 and the last at 0 coincide and
    // close the ring.
    for (int i = 16; i >= 0; i--)
    {
        float a = (float)(i * M_PI / 8);
        float v[3];
        for (int k = 0; k < 3; k++)
            v[k] = light->mOrigin[k] + r * (cosf(a) * -left[k] + sinf(a) * up[k]);
        glVertex3fv(v);
    }
    glEnd();
}
