// The frame bracket, the state word, one frame and one view, depth ranges
// and fog, the 2D operations, the read-back, and releasing resources.
#include "RenderDll/DrawD3D8_dll/D3DRender.h"
#include "RenderDll/DrawD3D8_dll/D3DRETerrain.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/EffectorHW.h"
#include "RenderDll/Common/RendElements/RETerrain.h"
#include "RenderDll/Common/SkyGeometry.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/RGBA.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RenderBuf.h"
#include "Platform/D3D8/D3DX8.h"
#include "Shared/Basic/MathLib.h"
#include "Shared/Basic/NamedColor.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>
#include <strings.h>

// Runs the Direct3D 8 side of a frame, from the lock through the 3D view to screen drawing, pixel
// read-back and the freeing of resources. mfLock opens the device frame and mfUnLock closes it;
// between them mfRenderFrame builds the view, hands it to mfRenderView and then returns the device
// to 2D state. The methods share gView, gFrameDef and cached device values such as mnCullMode and
// mnZBias, which must change together with the device state they mirror.
extern CVariable CV_d3d8_Log;
extern CVariable CV_d3d8_Clear;
extern CVariable CV_d3d8_NoHWfog;

// The specular table the frame rebuilds when r_Shininess changes.
static float gSpecTable[16384];

// ---------------------------------------------------------------- state

void CRender3DD3D::mfStateWord(uint32_t word)
{
    if (!mDev.mpDevice)
        return;
    char error[128];
    mState.mnStage = mnCurStage;
    if (!mState.mfApply(mDev.mpDevice, word, error, sizeof error))
        gpSystem->mfFatal("%s", error);
}

void CRender3DD3D::mfSetColorOp(DWORD stage, DWORD op)
{
    if (!mDev.mpDevice || stage >= D3D_MAX_STAGES || mDev.mnColorOp[stage] == (int)op)
        return;
    mDev.mnColorOp[stage] = (int)op;
    mDev.mpDevice->SetTextureStageState(stage, D3DTSS_COLOROP, op);
}

static void Identity(D3DMATRIX& m)
{
    memset(&m, 0, sizeof m);
    m._11 = m._22 = m._33 = m._44 = 1;
}

void CRender3DD3D::mfSet2DState()
{
    TRACE_TRY
    IDirect3DDevice8* d = mDev.mpDevice;
    if (!d)
        return;
    D3DVIEWPORT8 vp = { 0, 0, (DWORD)mnWidth, (DWORD)mnHeight, 0.0f, 1.0f };
    if (FAILED(d->SetViewport(&vp)))
    {
        mfError("SetViewport failed\n", D3DERR_INVALIDCALL);
        return;
    }
    D3DMATRIX m;
    Identity(m);
    d->SetTransform(D3DTS_WORLD, &m);
    mfStateWord(0x10065);
    mfSetColorOp(0, D3DTOP_MODULATE);
    // mnCullMode mirrors the device state and both change together; if one were set alone, a later
    // comparison would skip a call that is needed.
    if (mnCullMode != D3DCULL_NONE)
    {
        mnCullMode = D3DCULL_NONE;
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    d->SetRenderState(D3DRS_ZBIAS, 0);
    mnZBias = 0;
    TRACE_CATCH("CRender3DD3D::mfSet2DState")
}

// ---------------------------------------------------------------- frame bracket

static int RebuildDevice(void* ctx) { return static_cast<CRender3DD3D*>(ctx)->mfSetRes(); }

// Returns 1 when drawing may start and 0 without a device or when the frame did not begin. The
// frame number raised here is what mfDrawScreenTint compares with gnSunGlareFrame.
int CRender3DD3D::mfLock(int, float eyeOffset, float time, float gameTime)
{
    TRACE_TRY
    gAppTime = time;
    gClientTime = gameTime;
    gnD3DFrameCount++;
    gnLastKeyCode = gServices.pLastKey ? *gServices.pLastKey : 0;
    if (!mDev.mpDevice)
        return 0;
    mLog.mfBeginFrame();
    const char* fatal = nullptr;
    mnFrameValue = (int)eyeOffset;

    // The changed variables; the device may be rebuilt first.
    auto changed = [](CVariable& v) {
        bool c = (v.mnFlags & VF_MODIFIED) != 0;
        v.mnFlags &= ~VF_MODIFIED;
        return c;
    };
    int began = mDev.mfBeginFrame(false, RebuildDevice, this, &fatal);
    if (fatal)
        gpSystem->mfFatal("%s", fatal);
    // A frame that failed to begin while the device still exists goes on: the variable changes are
    // handled and the counters cleared before the return of 0 further down.
    if (!began && !mDev.mpDevice)
        return 0;
    if (changed(CV_r_SkyColor) && CV_r_SkyColor.mpString)
        ParseColor(CV_r_SkyColor.mpString, mSkyColor);
    // gFrameDef still holds the previous frame's definition, since mfRenderFrame replaces it
    // later. When this test fails, changed is not called, so the light-style flags stay set until
    // a lock that passes it.
    if (!(gFrameDef.mnFlags & FRF_NOWORLD) && gpLight)
    {
        if (changed(CV_r_NoLightStyles))
            gpLight->mfInvalidateStyles(CV_r_NoLightStyles.mnValue ? 1 : 2);
        if (changed(CV_r_NoLightStylesFlare))
            gpLight->mfInvalidateStyles(CV_r_NoLightStylesFlare.mnValue ? 4 : 8);
    }
    if (changed(CV_r_Shadows) && CV_r_Shadows.mnValue && mnStencilBits < 4)
    {
        if (gServices.fnSetVar)
            gServices.fnSetVar("r_shadows", "0");
        // The write through fnSetVar may raise the modified flag again; clearing it keeps the next
        // lock from handling that write as a new change.
        CV_r_Shadows.mnFlags &= ~VF_MODIFIED;
        gpSystem->mfPrintf(3, "Stencil shadows is disabled (No Stencil buffer)\n");
    }
    // Entry i holds i / 16384 raised to the shininess: with 2, entry 8192 becomes 0.25. The base
    // stays below 1, as i ends at 16383.
    if (changed(CV_r_Shininess))
        for (int i = 0; i < 16384; i++)
            gSpecTable[i] = powf((float)i / 16384.0f, CV_r_Shininess.mValue);
    if (changed(CV_r_Coronas) && CV_r_Coronas.mnValue && !(mnDeviceFlags & RF_LOCKABLEZ))
    {
        gpSystem->mfPrintf(3, "Z Buffer isn't lockable, Light coronas will be disabled\n");
        if (gServices.fnSetVar)
            gServices.fnSetVar("r_coronas", "0");
        CV_r_Coronas.mnFlags &= ~VF_MODIFIED;
    }
    if (CVariable* gamma = gServices.fnFindVar ? gServices.fnFindVar("vid_gamma") : nullptr)
        if (changed(*gamma))
            mfSetGamma();
    memset(mnTexCounters, 0, sizeof mnTexCounters);
    for (SPixelFormatRecord& r : mDev.mFormats)
        r.mnCount = r.mnSize = 0;
    if (!began)
        return 0;
    if (CV_d3d8_Clear.mnValue)
        mDev.mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    mfSet2DState();
    if (changed(CV_d3d8_Log))
    {
        mLog.mfSwitch(CV_d3d8_Log.mnValue != 0);
        mpLogFile = mLog.mpFile;
    }
    return mDev.mpDevice ? 1 : 0;
    TRACE_CATCH("CRender3DD3D::mfLock")
}

void CRender3DD3D::mfUnLock()
{
    TRACE_TRY
    mLog.mfEndFrame();
    mDev.mfEndFrame();
    TRACE_CATCH("CRender3DD3D::mfUnlock")
}

// ---------------------------------------------------------------- fog

int CRender3DD3D::mfSetFogMode(const SFogMode* fog)
{
    // Null fog still resets these two values but keeps the colour, density and mode of the last
    // call. Nothing reaches the device here; mfSetFog does that at the first depth range of a
    // frame.
    mnFogCacheA = mnFogCacheB = -1;
    if (!fog)
        return 0;
    memcpy(mFogColor, fog->mColor, sizeof mFogColor);
    mFogDensity = fog->mDensity;
    const char* m = fog->mpMode ? fog->mpMode : "";
    mnFogMode = !strcasecmp(m, "Linear") ? 1 : !strcasecmp(m, "Exp") ? 2 : !strcasecmp(m, "Exp2") ? 3 : 0;
    return 0;
}

static DWORD FloatBits(float f)
{
    DWORD d;
    memcpy(&d, &f, sizeof d);
    return d;
}

// Truncates before clamping: 0.5 gives 127, 1.5 gives 382 and then 255, and negative input ends at
// 0.
static int Byte(float v)
{
    int b = (int)(v * 255.0f);
    return b < 0 ? 0 : b > 255 ? 255 : b;
}

void CRender3DD3D::mfSetFog()
{
    IDirect3DDevice8* d = mDev.mpDevice;
    if (!d)
        return;
    if (CV_d3d8_NoHWfog.mnValue || !mnFogMode)
    {
        d->SetRenderState(D3DRS_FOGENABLE, 0);
        return;
    }
    d->SetRenderState(D3DRS_FOGENABLE, 1);
    d->SetRenderState(D3DRS_FOGTABLEMODE,
                      mnFogMode == 1 ? D3DFOG_LINEAR : mnFogMode == 2 ? D3DFOG_EXP : D3DFOG_EXP2);
    // Linear fog turns the density into an end distance, the exponential modes into a factor: 0.5
    // means an end at 5000 or a density of 0.00005.
    if (mnFogMode == 1)
    {
        d->SetRenderState(D3DRS_FOGSTART, FloatBits(1.0f));
        d->SetRenderState(D3DRS_FOGEND, FloatBits(mFogDensity * 10000.0f));
    }
    else
        d->SetRenderState(D3DRS_FOGDENSITY, FloatBits(mFogDensity * 0.0001f));
    d->SetRenderState(D3DRS_FOGCOLOR, D3DCOLOR_ARGB(255, Byte(mFogColor[0]), Byte(mFogColor[1]), Byte(mFogColor[2])));
}

// ---------------------------------------------------------------- projection and depth

void CRender3DD3D::mfSetProjection(float n, float f)
{
    // Dividing by 360 instead of 180 halves the angle along with the conversion to radians. A 90
    // degree field gives tan 45 = 1, so right equals n and mProjection[0] becomes 1.
    float right = n * tanf(gFrameDef.mFovX * (float)M_PI / 360.0f);
    float top = n * tanf(gFrameDef.mFovY * (float)M_PI / 360.0f);
    memset(mProjection, 0, sizeof mProjection);
    mProjection[0] = right ? n / right : 0;
    mProjection[5] = top ? n / top : 0;
    // n and f must differ, as both depth terms divide by f - n. With n 1 and f 3 they are -2 and
    // -3, so a point at z = -3 gets depth 3 over w 3, which is 1.
    mProjection[10] = -(f + n) / (f - n);
    mProjection[11] = -1;
    mProjection[14] = -2 * f * n / (f - n);
    memcpy(gView.mProjection, mProjection, sizeof mProjection);
    if (mDev.mpDevice)
    {
        D3DMATRIX m;
        memcpy(&m, mProjection, sizeof m);
        mDev.mpDevice->SetTransform(D3DTS_PROJECTION, &m);
    }
}

// The depth row applied to z = 1 without the divide by w. The value follows the last
// mfSetProjection call, and the 2D methods use it as the z of their vertices.
float CRender3DD3D::mf2DDepth() const { return mProjection[10] + mProjection[14]; }

int CRender3DD3D::mfSetDepthRange(int layered)
{
    TRACE_TRY
    float zMin = 0, zMax = 0.5f;
    // Unlayered drawing and layer 0 take the near half of the depth buffer, and the layers from 1
    // up share the far half. With 4 layers, layer 1 gets 0.5 to 0.625 and layer 4 gets 0.875 to 1.
    // A layered call with no layers counted takes the whole range.
    if (layered)
    {
        int n = mnDepthLayers, i = mnCurLayer;
        if (n <= 0)
            zMax = 1;
        else if (i >= 1)
        {
            zMin = 0.5f + (float)(i - 1) * 0.5f / (float)n;
            zMax = zMin + 0.5f / (float)n;
        }
    }
    mDepthNear = zMin;
    mDepthFar = zMax;
    IDirect3DDevice8* d = mDev.mpDevice;
    if (!d)
        return 0;
    D3DVIEWPORT8 vp = mDev.mViewport;
    vp.MinZ = zMin;
    vp.MaxZ = zMax;
    d->SetViewport(&vp);
    if (mnZBias)
    {
        mnZBias = 0;
        d->SetRenderState(D3DRS_ZBIAS, 0);
    }
    mfStateWord(0x100);
    // mfRenderFrame zeroes this flag, so fog setup and the clear happen once per rendered frame.
    // Clearing again for a later layer or portal view would wipe depth already written.
    if (!mbFirstDepthRange)
    {
        mbFirstDepthRange = 1;
        mfSetFog();
        DWORD what = D3DCLEAR_ZBUFFER;
        if (!(gFrameDef.mnFlags & FRF_NOWORLD))
        {
            // Direct3D 8 rejects a stencil clear on a depth buffer without stencil bits, hence the
            // mnStencilBits test.
            if ((CV_r_MeasureOverdraw.mnValue || CV_r_Shadows.mnValue) && mnStencilBits)
                what |= D3DCLEAR_STENCIL;
            // Colour is cleared for a flat sky or when no sky effector is set; a frame without a
            // world keeps what was drawn under it.
            if (CV_r_SkyFlat.mnValue || !gpSkyEffector)
                what |= D3DCLEAR_TARGET;
        }
        d->Clear(0, nullptr, what,
                 D3DCOLOR_ARGB(Byte(mSkyColor[3]), Byte(mSkyColor[0]), Byte(mSkyColor[1]), Byte(mSkyColor[2])), 1.0f,
                 0);
    }
    D3DMATRIX view;
    memcpy(&view, gView.mMatrix, sizeof view);
    if (!(gView.mnFlags & VIEW_PORTAL))
    {
        d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
        d->SetTransform(D3DTS_VIEW, &view);
    }
    else
    {
        const float* nrm = gView.mClipNormal;
        float plane[4];
        // Turns the plane's world normal into the view's axes, forward, left and up; plane[3] is
        // then the eye's signed distance from the plane. Normal (0, 0, 1) with distance 10 and an
        // eye at height 64 gives 54.
        for (int a = 0; a < 3; a++)
            plane[a] = nrm[0] * gView.mAxes[a][0] + nrm[1] * gView.mAxes[a][1] + nrm[2] * gView.mAxes[a][2];
        plane[3] = nrm[0] * gView.mOrigin[0] + nrm[1] * gView.mOrigin[1] + nrm[2] * gView.mOrigin[2] -
                   gView.mClipDist;
        D3DMATRIX axes;
        memset(&axes, 0, sizeof axes);
        // This view matrix sends forward to -z, left to -x and up to +y, matching a plane given in
        // the view's own axes. The plane is set while it is in force, and the real view matrix
        // comes back right after for drawing.
        axes._13 = -1;
        axes._21 = -1;
        axes._32 = 1;
        axes._44 = 1;
        d->SetTransform(D3DTS_VIEW, &axes);
        d->SetClipPlane(0, plane);
        d->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
        d->SetTransform(D3DTS_VIEW, &view);
    }
    return 1;
    TRACE_CATCH("CRender3DD3D::mfSetDepthRange")
}

// ---------------------------------------------------------------- one frame, one view

void CRender3DD3D::mfRenderView(SViewDef* view)
{
    TRACE_TRY
    if (!view)
        return;
    if (!gpCurWorld && !(gFrameDef.mnFlags & FRF_NOWORLD))
        gpSystem->mfFatal("CRender3DD3D::mfRenderView: NULL world model");
    // Later steps read the view from gView, so the copy comes before the setup. gMainView keeps
    // the last view that is neither a portal nor a sky zone.
    gView = *view;
    if (!(gView.mnFlags & (VIEW_PORTAL | VIEW_SKYZONE)))
        gMainView = gView;
    // The item counts before and after mfPrepareView bracket what this view added to the list, and
    // mfRB_DrawAll gets that range instead of the whole list.
    int start = gnRenderItems;
    gnSurfFrame++;
    gnSkySurfFrame++;
    if (!(gView.mnFlags & VIEW_SKYZONE))
    {
        mfSetProjection(CV_r_ZNear.mValue, CV_r_ZFar.mValue);
        // The view rectangle counts y from the bottom, the viewport from
        // the top.
        D3DVIEWPORT8 vp;
        vp.X = (DWORD)(view->mnViewport[0] > 0 ? view->mnViewport[0] : 0);
        // Window height 600, bottom edge 50 and view height 400 give a top of 150. Negative values
        // are set to 0, since a cast to DWORD would make them huge.
        int top = mnHeight - view->mnViewport[1] - view->mnViewport[3];
        vp.Y = (DWORD)(top > 0 ? top : 0);
        vp.Width = (DWORD)(view->mnViewport[2] > 0 ? view->mnViewport[2] : 0);
        vp.Height = (DWORD)(view->mnViewport[3] > 0 ? view->mnViewport[3] : 0);
        vp.MinZ = 0;
        vp.MaxZ = 1;
        mDev.mViewport = vp;
        if (mDev.mpDevice && FAILED(mDev.mpDevice->SetViewport(&vp)))
        {
            mfError("SetViewport failed\n", D3DERR_INVALIDCALL);
            return;
        }
    }
    mfSetupView();
    mfSetFrustum(gFrameDef.mFovX, gFrameDef.mFovY);
    mfPrepareView();
    int end = gnRenderItems;
    if (mDev.mpDevice)
    {
        D3DMATRIX world;
        Identity(world);
        mDev.mpDevice->SetTransform(D3DTS_WORLD, &world);
    }
    mfSetViewTransform();
    mfRB_DrawAll(start, end);
    if (CV_r_SmoothDlights.mnValue && mDev.mpDevice)
    {
        mfBindTexture(mpWhiteTex ? mpWhiteTex->mnNum : 0, 101);
        mfStateWord(0x22);
        for (int i = 0; gFrameDef.mpDLights && i < gFrameDef.mnNumDLights && i < MAX_DLIGHTS; i++)
            if (!gFrameDef.mpDLights[i].mnNoGlow)
                mfDrawSmoothDLight(&gFrameDef.mpDLights[i]);
        mfStateWord(0x100);
    }
    TRACE_CATCH("CRender3DD3D::mfRenderView")
}

// A glow of a dynamic light: a fan round a centre pulled towards the eye,
// the light's colour fading to black at the rim.
void CRender3DD3D::mfDrawSmoothDLight(const SDLight* light)
{
    TRACE_TRY
    struct SGlowVertex
    {
        float    x, y, z;
        D3DCOLOR color;
        float    u, v;
    };
    static_assert(sizeof(SGlowVertex) == 24, "glow vertex");
    float r = 0.35f * light->mRadius;
    const float* fwd = gView.mAxes[0];
    const float* left = gView.mAxes[1];
    const float* up = gView.mAxes[2];
    SGlowVertex v[18];
    int c[3];
    for (int k = 0; k < 3; k++)
        c[k] = Byte(light->mColor[k]);
    // Blue first: red and blue exchange under the colour-order flag.
    v[0] = { light->mOrigin[0] - r * fwd[0], light->mOrigin[1] - r * fwd[1], light->mOrigin[2] - r * fwd[2],
             D3DCOLOR_ARGB(0, c[0], c[1], c[2]), 0, 0 };
    // Seventeen rim points go from 2 pi down to 0 in steps of pi / 8. The last falls on the first
    // and closes the fan, so centre plus rim make 18 vertices and 16 triangles.
    for (int k = 0; k <= 16; k++)
    {
        float a = (float)(16 - k) * (float)M_PI / 8.0f;
        float s = sinf(a), co = cosf(a);
        float p[3];
        for (int i = 0; i < 3; i++)
            p[i] = light->mOrigin[i] + r * (s * up[i] - co * left[i]);
        v[k + 1] = { p[0], p[1], p[2], D3DCOLOR_ARGB(0, 0, 0, 0), 0, 0 };
    }
    if (SUCCEEDED(mDev.mpDevice->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1)))
        mDev.mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 16, v, sizeof(SGlowVertex));
    TRACE_CATCH("CRender3DD3D::mfDrawSmoothDLight")
}

void CRender3DD3D::mfRenderFrame(SFrameDef* frame)
{
    TRACE_TRY
    if (!mbOpen || !frame || !CV_r_DrawWorld.mnValue)
        return;
    mfLog("\n--Start Render frame %i\n", gnD3DFrameCount);
    // Works on a global copy, which the view code reads; mnFlags and mnVisFrame go back to the
    // caller's struct at the end.
    gFrameDef = *frame;
    gpLightStyleColors = frame->mpLightStyles;
    mnPortalViews = 0;
    gLightDir[0] = 0.441835f;
    gLightDir[1] = 0.56807f;
    gLightDir[2] = 0.694313f;
    mfClearStats();
    mbFirstDepthRange = 0;

    SViewDef view;
    memset(&view, 0, sizeof view);
    view.mnViewport[0] = (short)frame->mnX;
    // Converts a top edge into the bottom-based y of a view: window height 600, mnY 0 and mnHeight
    // 400 give 200, which mfRenderView turns back into a top of 0.
    view.mnViewport[1] = (short)(mnHeight - frame->mnY - frame->mnHeight);
    view.mnViewport[2] = (short)frame->mnWidth;
    view.mnViewport[3] = (short)frame->mnHeight;
    memcpy(view.mOrigin, frame->mOrigin, sizeof view.mOrigin);
    memcpy(view.mVisOrigin, frame->mOrigin, sizeof view.mVisOrigin);
    float forward[3], right[3], up[3];
    AnglesToAxes(frame->mAngles, forward, right, up);
    for (int i = 0; i < 3; i++)
    {
        view.mAxes[0][i] = forward[i];
        view.mAxes[1][i] = -right[i];
        view.mAxes[2][i] = up[i];
    }
    mfRenderView(&view);
    // The tint has to precede mfSet2DState, which widens the viewport: its quad goes through the
    // projection and viewport of the view just drawn.
    mfDrawSunFlares(gpCurSunFlareSet);
    mfDrawScreenTint();
    mfSet2DState();
    mfDrawViewBorder();
    mfClearRenderList();
    frame->mnVisFrame = gnVisFrame;
    frame->mnFlags = gFrameDef.mnFlags;
    mfLog("TotalTime 'RenderWorld': %d ms\n", 0);
    mfLog("--End Render frame\n");
    TRACE_CATCH("CRender3DD3D::mfRenderFrame")
}

// ---------------------------------------------------------------- screen tint

void CRender3DD3D::mfDrawScreenTint()
{
    TRACE_TRY
    IDirect3DDevice8* d = mDev.mpDevice;
    if (!d)
        return;
    STexPic* liquid = gfLiquidTexture();
    float color[4];
    // The sun glare counts only when it was set in this very frame; a stale value is passed as 0.
    // A false result means no tint and no drawing.
    if (!gfScreenTintColor(liquid ? liquid->mAvgColor : nullptr, gnSunGlareFrame == gnD3DFrameCount ? gSunGlare : 0,
                           color))
        return;
    D3DCOLOR c = D3DCOLOR_ARGB(Byte(color[3]), Byte(color[0]), Byte(color[1]), Byte(color[2]));
    if (mnCullMode != D3DCULL_NONE)
    {
        mnCullMode = D3DCULL_NONE;
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    mfBindTexture(mpWhiteTex ? mpWhiteTex->mnNum : 0, 101);
    // With an identity view the quad lies 10 units in front of the eye. Its corners at 100 fill
    // the view while the tangent of half the field angle stays below 10, about 168 degrees in
    // full.
    D3DMATRIX m;
    Identity(m);
    d->SetTransform(D3DTS_VIEW, &m);
    mfStateWord(0x10065);
    struct STintVertex
    {
        float    x, y, z;
        D3DCOLOR color;
        float    u, v;
    };
    const STintVertex v[4] = { { -100, 100, -10, c, 0, 0 }, { 100, 100, -10, c, 0, 0 }, { 100, -100, -10, c, 0, 0 },
                               { -100, -100, -10, c, 0, 0 } };
    if (SUCCEEDED(d->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1)))
        d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(STintVertex));
    TRACE_CATCH("CRender3DD3D::mfDrawScreenTint")
}

// ---------------------------------------------------------------- 2D

namespace {
// Order and sizes must match what PIC_FVF declares. The rhw member marks positions as already
// transformed, so the matrices and the viewport mapping do not apply to them.
struct SPicVertex
{
    float    x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float    u, v;
};
static_assert(sizeof(SPicVertex) == 32, "picture vertex");
const DWORD PIC_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
}

// The state word of a screen drawing's flags: bit 0 blends by alpha, bit 1
// only asks for the colour record, so flags up to 3 never reach the blend
// factors (flag 2 alone would be a blend of ONE with no destination); a
// larger value is a state word of its own, drawn without depth test.
static uint32_t ScreenStateWord(int flags)
{
    // Flags 0 and 2 give 0x10000, 1 and 3 give 0x10065. Flags 0x65 take the path below and arrive
    // at 0x10065 as well. The unsigned cast sends negative flags there too.
    if ((unsigned)flags <= 3)
        return (flags & 1) ? 0x10065u : 0x10000u;
    return (uint32_t)flags + 0x10000u;
}

static D3DCOLOR PackColor(const SRGBA* c)
{
    return D3DCOLOR_ARGB(Byte(c->a), Byte(c->r), Byte(c->g), Byte(c->b));
}

// Screen pictures are never culled: a flush before them (text) may have
// left the cull mode of its effector.
static void ScreenCullNone(CRender3DD3D* r)
{
    if (r->mnCullMode != D3DCULL_NONE)
    {
        r->mnCullMode = D3DCULL_NONE;
        r->mDev.mpDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
}

// The caller tests the device and sets the state word and texture first; this adds the cull mode,
// the vertex format and the draw.
static int DrawQuad(CRender3DD3D* r, float z, float x, float y, float w, float h, float s0, float t0, float s1,
                    float t1, D3DCOLOR color)
{
    IDirect3DDevice8* d = r->mDev.mpDevice;
    ScreenCullNone(r);
    SPicVertex v[4] = {
        { x, y, z, 1, color, 0, s0, t0 },
        { x, y + h, z, 1, color, 0, s0, t1 },
        { x + w, y + h, z, 1, color, 0, s1, t1 },
        { x + w, y, z, 1, color, 0, s1, t0 },
    };
    if (FAILED(d->SetVertexShader(PIC_FVF)))
        return 0;
    return SUCCEEDED(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(SPicVertex))) ? 1 : 0;
}

int CRender3DD3D::mfDrawPicForTex(STexPic* tex, int x, int y, int w, int h, int)
{
    TRACE_TRY
    if (!mDev.mpDevice || !tex)
        return 0;
    mfStateWord(0x10000);
    mfBindTexture(tex->mnNum, 0);
    return DrawQuad(this, mf2DDepth(), (float)x, (float)y, (float)w, (float)h, 0, 0, 1, 1, 0xFFFFFFFFu);
    TRACE_CATCH("CRender3DD3D::mfDrawPicForTex")
}

int CRender3DD3D::mfDrawPic(int x, int y, int w, int h, int)
{
    TRACE_TRY
    if (!mDev.mpDevice)
        return 0;
    // Binds no texture, so the picture shows whatever the stage holds. The result of DrawQuad is
    // dropped and 1 returned.
    mfStateWord(0x10000);
    DrawQuad(this, mf2DDepth(), (float)x, (float)y, (float)w, (float)h, 0, 0, 1, 1, 0xFFFFFFFFu);
    return 1;
    TRACE_CATCH("CRender3DD3D::mfDrawPic")
}

int CRender3DD3D::mfDrawPartialPicForTex(STexPic* tex, SScreenRect* dst, SScreenRect* src, const SRGBA* color,
                                         int blend)
{
    TRACE_TRY
    if (!mDev.mpDevice || !tex || !dst || !src)
        return 0;
    float tw = (float)(tex->mnSrcWidth > 0 ? tex->mnSrcWidth : 1);
    float th = (float)(tex->mnSrcHeight > 0 ? tex->mnSrcHeight : 1);
    // A negative source size stands for the full texture size. For a 256 wide texture, x 64 and w
    // 32 give coordinates 0.25 to 0.375.
    float sw = src->w < 0 ? tw : (float)src->w;
    float sh = src->h < 0 ? th : (float)src->h;
    int word = (int)ScreenStateWord(blend);
    mfStateWord((uint32_t)word);
    mfBindTexture(tex->mnNum, word);
    D3DCOLOR c = ((blend & 2) && color) ? PackColor(color) : 0xFFFFFFFFu;
    DrawQuad(this, mf2DDepth(), (float)dst->x, (float)dst->y, (float)dst->w, (float)dst->h,
             (float)src->x / tw, (float)src->y / th, ((float)src->x + sw) / tw, ((float)src->y + sh) / th, c);
    return 1;
    TRACE_CATCH("CRender3DD3D::mfDrawPartialPicForTex")
}

static STexPic* PicRecord(int pic)
{
    return pic >= 0 && pic < D3D_MAX_TEXTURES ? gpD3DTextures[pic] : nullptr;
}

int CRender3DD3D::mfDrawPicForNum(int pic, int x, int y, int w, int h, int flags)
{
    STexPic* tp = PicRecord(pic);
    return tp ? mfDrawPicForTex(tp, x, y, w, h, flags) : 0;
}

int CRender3DD3D::mfDrawPartialPicForNum(int pic, SScreenRect* dst, SScreenRect* src, const SRGBA* color, int blend)
{
    STexPic* tp = PicRecord(pic);
    return tp ? mfDrawPartialPicForTex(tp, dst, src, color, blend) : 0;
}

STexPic* CRender3DD3D::mfDrawPicForName(const char* name, int x, int y, int w, int h, int flags)
{
    STexPic* tp = mfLoadTexture(name, 0x4003, 0, 0);
    if (tp)
        mfDrawPicForTex(tp, x, y, w, h, flags);
    return tp;
}

static void DrawScreenPoints(CRender3DD3D* r, D3DPRIMITIVETYPE type, const float* points, int count,
                             const SRGBA* color, int blend, UINT primitives)
{
    IDirect3DDevice8* d = r->mDev.mpDevice;
    // Zero primitives return before any state changes, as for a line strip of a single point.
    if (!d || !points || count <= 0 || !primitives)
        return;
    r->mfStateWord(ScreenStateWord(blend));
    ScreenCullNone(r);
    // Points and lines have their colour only: the texture of an earlier
    // picture would tint them.
    r->mfBindTexture(0, 0);
    SRGBA white = { 1, 1, 1, 1 };
    D3DCOLOR c = PackColor(color ? color : &white);
    SPicVertex* v = static_cast<SPicVertex*>(gpMalloc->Malloc(sizeof(SPicVertex) * (size_t)count, "Renderer"));
    if (!v)
        return;
    for (int i = 0; i < count; i++)
        v[i] = { points[2 * i], points[2 * i + 1], r->mf2DDepth(), 1, c, 0, 0, 0 };
    if (SUCCEEDED(d->SetVertexShader(PIC_FVF)))
        d->DrawPrimitiveUP(type, primitives, v, sizeof(SPicVertex));
    // Direct3D has taken the vertices by the time DrawPrimitiveUP returns, so the buffer can go at
    // once; it is freed even if the vertex format was refused.
    D3DFree(v);
}

void CRender3DD3D::mfDrawPoints(const float* points, int count, const SRGBA* color, int blend)
{
    TRACE_TRY
    DrawScreenPoints(this, D3DPT_POINTLIST, points, count, color, blend, (UINT)(count > 0 ? count : 0));
    TRACE_CATCH("CRender3DD3D::mfDrawPoints")
}

void CRender3DD3D::mfDrawLineStrip(const float* points, int count, const SRGBA* color, int blend)
{
    TRACE_TRY
    DrawScreenPoints(this, D3DPT_LINESTRIP, points, count, color, blend, (UINT)(count > 1 ? count - 1 : 0));
    TRACE_CATCH("CRender3DD3D::mfDrawLineStrip")
}

int CRender3DD3D::mfClear(float r, float g, float b, float a, int)
{
    if (!mDev.mpDevice)
        return 0;
    // D3DCOLOR_ARGB places red and blue for the device's byte order.
    mDev.mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(Byte(a), Byte(r), Byte(g), Byte(b)), 1.0f, 0);
    return 1;
}

// ---------------------------------------------------------------- read-back

int CRender3DD3D::mfReadPixels(unsigned char* buffer)
{
    TRACE_TRY
    IDirect3DDevice8* d = mDev.mpDevice;
    if (!d || !buffer)
        return D3DERR_INVALIDCALL;
    IDirect3DSurface8* surface = nullptr;
    // GetBackBuffer adds a reference to the surface, so each return after a successful call has to
    // release it.
    HRESULT hr = d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface);
    if (FAILED(hr) || !surface)
        return hr;
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    uint32_t masks[3];
    int bytes;
    switch (desc.Format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF; bytes = 4; break;
    case D3DFMT_R5G6B5:   masks[0] = 0xF800; masks[1] = 0x7E0; masks[2] = 0x1F; bytes = 2; break;
    case D3DFMT_A1R5G5B5: masks[0] = 0x7C00; masks[1] = 0x3E0; masks[2] = 0x1F; bytes = 2; break;
    default: return surface->Release();
    }
    D3DLOCKED_RECT locked;
    hr = surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr))
    {
        char name[256];
        D3DXGetErrorStringA(hr, name, sizeof name);
        gpSystem->mfPrintf(3, "D3D Driver: Lock on back buffer failed (%s)\n", name);
        surface->Release();
        return hr;
    }
    int shift[3], width[3];
    for (int c = 0; c < 3; c++)
    {
        shift[c] = __builtin_ctz(masks[c]);
        width[c] = __builtin_popcount(masks[c]);
    }
    bool gamma = (mnDeviceFlags & RF_HWGAMMA) != 0;
    // Copies the part common to the renderer's size and the surface. Output rows stay mnWidth
    // pixels apart even when fewer are written, so the buffer needs that full stride.
    int w = mnWidth < (int)desc.Width ? mnWidth : (int)desc.Width;
    int h = mnHeight < (int)desc.Height ? mnHeight : (int)desc.Height;
    for (int y = 0; y < h; y++)
    {
        const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + (size_t)y * (size_t)locked.Pitch;
        uint32_t* out = reinterpret_cast<uint32_t*>(buffer) + (size_t)y * (size_t)mnWidth;
        for (int x = 0; x < w; x++)
        {
            uint32_t p = bytes == 4 ? (uint32_t)row[4 * x] | (uint32_t)row[4 * x + 1] << 8 |
                                          (uint32_t)row[4 * x + 2] << 16 | (uint32_t)row[4 * x + 3] << 24
                                    : (uint32_t)row[2 * x] | (uint32_t)row[2 * x + 1] << 8;
            uint32_t ch[3];
            for (int c = 0; c < 3; c++)
            {
                // Moves the channel to the top of a byte without filling the low bits: a full
                // 5-bit 31 becomes 248, not 255.
                ch[c] = ((p & masks[c]) >> shift[c]) << (8 - width[c]);
                // A hardware gamma ramp acts on the way to the screen and leaves the back buffer
                // unchanged, so it is applied here to match what is shown.
                if (gamma)
                    ch[c] = mGammaTable[ch[c]];
            }
            out[x] = ch[0] | ch[1] << 8 | ch[2] << 16;
        }
    }
    surface->UnlockRect();
    return surface->Release();
    TRACE_CATCH("CRender3DD3D::mfReadPixels")
}

// ---------------------------------------------------------------- resources

void CRender3DD3D::mfFlush()
{
    // A bound texture is still referenced by the device, so the stages are emptied before
    // mfReleaseTexSurfs.
    TRACE_TRY
    if (mDev.mpDevice)
        for (DWORD s = 0; s < mDev.mCaps.MaxSimultaneousTextures && s < D3D_MAX_STAGES; s++)
            mDev.mpDevice->SetTexture(s, nullptr);
    // The stage records must forget their textures too; otherwise they would still name textures
    // the device no longer has bound.
    memset(mStages, 0, sizeof mStages);
    mnNextPalette = 0;
    mfSetGamma();
    mfReleaseTexSurfs();
    for (int i = 0; i < gnD3DTextures; i++)
        if (gpD3DTextures[i] && gpD3DTextures[i]->mbLoaded)
            gpD3DTextures[i]->mnPending = 0xF;
    memset(mnTexCounters, 0, sizeof mnTexCounters);
    TRACE_CATCH("CRender3DD3D::mfFlush")
}

void CRender3DD3D::mfFreeResources(int flags)
{
    // While the renderer is not open, the rebuild flag is dropped, so default textures and fonts
    // are not made again.
    TRACE_TRY
    if (!mbOpen)
        flags &= ~2;
    mnFogCacheA = mnFogCacheB = -1;
    if (flags & 1)
    {
        CModel::mfClearAll();
        VProgramsClearAll();
        PShadersClearAll();
        gfTerrainFreeTextures();
    }
    CTexProcedure::mfResetTextures();
    CEffector::mfClearAll();
    if (flags & 1)
        D3D_FreeTerrainPools();
    // Freeing comes before mfFlush and both before the rebuild; defaults built earlier would be
    // thrown away again here.
    mfFreeTextures();
    mfFlush();
    if (flags & 2)
    {
        mfBuildDefault();
        mfLoadFonts();
    }
    if (gServices.ppHitSurface)
        *gServices.ppHitSurface = nullptr;
    // From here until a world is set, mfRenderView ends in a fatal error unless the frame has
    // FRF_NOWORLD.
    gpCurWorld = nullptr;
    CResFile::mfCloseAll();
    TRACE_CATCH("CRender3DD3D::mfFreeResources")
}
