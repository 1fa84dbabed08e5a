// Level lightmaps as device textures, their light styles applied by drawing
// the style patches into a render-target copy when a lightmap is next
// drawn, the hardware lights and the light material.
#include "RenderDll/DrawD3D8_dll/D3DLight.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/LightMaterial.h"
#include "RenderDll/Common/RGBA.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>

// Keeps the level's lightmaps in a table indexed by lightmap number and redraws their light styles
// on the device. An upload runs as start, one call per block, then end; the start resets the count
// that numbers the blocks. Later, surfaces queued for a lightmap are drawn as style patches over
// its base into a render-target copy, after which the view's target and transforms are put back.
// The second half sets the fixed-function lights and material, with a bit mask recording which
// light slots are on.
STexPic* gD3DLightmaps[D3D_MAX_LIGHTMAPS];
int      gnD3DLightmaps = 0;

static CRender3DD3D* R() { return gpRendererD3D; }

void CLightD3D::mfUploadBlock(unsigned char* block)
{
    char name[32];
    snprintf(name, sizeof name, "$lightmap%d", gnD3DLightmaps);
    STexPic* tp = D3D_CreateTexture(name, D3D_LIGHTMAP_SIDE, D3D_LIGHTMAP_SIDE, 0x1003, block, 0);
    // A failed texture still takes its slot as null, so the numbers of later blocks keep matching
    // their order of upload.
    if (tp)
        tp->mnLightmap = gnD3DLightmaps;
    gD3DLightmaps[gnD3DLightmaps++] = tp;
    // The shared pointer and count are refreshed with each block, so the common code sees the
    // lightmaps uploaded so far.
    gpLevelLightmaps = gD3DLightmaps;
    gnLevelLightmaps = gnD3DLightmaps;
    // The test follows the store, so the block that fills the last slot, 511, already raises the
    // fatal message.
    if (gnD3DLightmaps >= D3D_MAX_LIGHTMAPS)
        gpSystem->mfFatal("CLightD3D::mfUploadBlock() - MAX_LIGHTSURFS exceeded\n");
}

void CLightD3D::mfStartUpload(CModel*)
{
    CRender3DD3D* r = R();
    if (r)
    {
        // With multitexturing the lightmaps are uploaded with stage 1 current, otherwise with
        // stage 0; mfEndUpload returns to stage 0.
        r->mnCurStage = (r->mnDeviceFlags & RF_MULTITEXTURE) ? 1 : 0;
        r->mfSetColorOpCode(1, 0);
        r->mfSetColorOpCode(1, 1);
        if (r->mDev.mpDevice)
            r->mDev.mpDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    }
    // The counters are reset even without a renderer, so a new level numbers its lightmaps from 0
    // again.
    gnD3DFrameCount = 1;
    gnD3DLightmaps = 0;
    gpLevelLightmaps = gD3DLightmaps;
    gnLevelLightmaps = 0;
}

void CLightD3D::mfEndUpload()
{
    CRender3DD3D* r = R();
    if (!r)
        return;
    r->mfBindTexture(0, 0);
    r->mnCurStage = 0;
    r->mfSetColorOpCode(1, 0);
    // Stage 1 is disabled for both colour and alpha, undoing what mfStartUpload set there, so that
    // later single-texture drawing is not combined with a second stage.
    r->mfSetColorOp(1, D3DTOP_DISABLE);
    if (r->mDev.mpDevice)
        r->mDev.mpDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// The queues are rebuilt when their lightmap is drawn: the list stays.
void CLightD3D::mfRebuildLightmap(int lightmap, SSurface* surfaces)
{
    // An index out of range or a null list is ignored, so a call with null does not clear a list
    // queued earlier.
    if (lightmap >= 0 && lightmap < MAX_LIGHTMAP_LISTS && surfaces)
        mpUpdateLists[lightmap] = surfaces;
}

// The render-target format of the style copies; D3DFMT_UNKNOWN for none.
static D3DFORMAT StyleFormat(CRender3DD3D* r)
{
    // Above 16 bits the format is taken without asking the device. Otherwise R5G6B5 is tried first
    // and X1R5G5B5 is the untested fallback; if the device refuses that too, CreateTexture fails
    // and mfApplyStyles returns 0.
    if (r->mnColorBits > 16)
        return D3DFMT_X8R8G8B8;
    IDirect3D8* d3d = r->mDev.mpD3D;
    D3DFORMAT   display = r->mnColorBits == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
    if (d3d && SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, display, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                                D3DFMT_R5G6B5)))
        return D3DFMT_R5G6B5;
    return D3DFMT_X1R5G5B5;
}

void CLightD3D::mfUpdateStyles(STexPic* lightmap)
{
    mfApplyStyles(lightmap);
}

int CLightD3D::mfApplyStyles(STexPic* lightmap)
{
    CRender3DD3D*     r = R();
    IDirect3DDevice8* d = r ? r->mDev.mpDevice : nullptr;
    if (!d || !lightmap || lightmap->mnLightmap < 0 || lightmap->mnLightmap >= MAX_LIGHTMAP_LISTS)
        return 0;
    // The lightmap's number doubles as the index of its update list, which is why it was checked
    // against MAX_LIGHTMAP_LISTS above.
    int  n = lightmap->mnLightmap;
    bool fresh = false;
    if (lightmap->mpStyleTarget && lightmap->mpStyleDevice != d)
        lightmap->mpStyleTarget = nullptr;     // made on a device that is gone
    if (!lightmap->mpStyleTarget)
    {
        IDirect3DTexture8* target = nullptr;
        if (FAILED(d->CreateTexture(D3D_LIGHTMAP_SIDE, D3D_LIGHTMAP_SIDE, 1, D3DUSAGE_RENDERTARGET, StyleFormat(r),
                                    D3DPOOL_DEFAULT, &target)) ||
            !target)
            return 0;
        lightmap->mpStyleTarget = target;
        lightmap->mpStyleDevice = d;
        // A new target has undefined contents, so fresh makes the whole base be drawn first
        // instead of only the changed rectangles.
        fresh = true;
    }
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(lightmap->mpStyleTarget->GetSurfaceLevel(0, &surface)) || !surface)
        return 0;
    // The target change resets the viewport: the view's is put back after.
    D3DVIEWPORT8 viewport = r->mDev.mViewport;
    d->SetRenderTarget(surface, nullptr);
    D3DMATRIX identity;
    memset(&identity, 0, sizeof identity);
    // The patches are placed in lightmap texels, so no world transform left from the scene may
    // move them.
    identity._11 = identity._22 = identity._33 = identity._44 = 1;
    d->SetTransform(D3DTS_WORLD, &identity);
    r->mfSetCullMode(2);
    // While the copy is drawn the lightmap binds as its base texture.
    IDirect3DTexture8* keep = lightmap->mpStyleTarget;
    lightmap->mpStyleTarget = nullptr;
    // The lightmap now stands for its base texture and no longer for the copy, so the remembered
    // bindings are dropped; a stale one could leave the target bound as its own source.
    for (SStageBind& sb : r->mStages)
        sb.mnBound = 0;
    if (fresh)
        r->mfDrawPicForTex(lightmap, 0, 0, D3D_LIGHTMAP_SIDE, D3D_LIGHTMAP_SIDE, 0);
    for (SSurface* s = mpUpdateLists[n]; s; s = s->next)
    {
        if (s->numstyles <= 0 || !s->firststyle)
            continue;
        // Union of the surface's patch rectangles, started inside out so that the first patch sets
        // all four edges. Patches at x 10 and 20, each 16 wide, give x0 = 10, x1 = 36 and w = 26.
        int x0 = D3D_LIGHTMAP_SIDE, y0 = D3D_LIGHTMAP_SIDE, x1 = 0, y1 = 0;
        for (int i = 0; i < s->numstyles; i++)
        {
            const SLightStyle& l = s->firststyle[i];
            x0 = l.x < x0 ? l.x : x0;
            y0 = l.y < y0 ? l.y : y0;
            x1 = l.x + l.width > x1 ? l.x + l.width : x1;
            y1 = l.y + l.height > y1 ? l.y + l.height : y1;
        }
        int w = x1 - x0, h = y1 - y0;
        if (w <= 0 || h <= 0)
            continue;
        r->mfLog("Update %d LightStyles for %d LM (%d x %d)\n", s->numstyles, n, w, h);
        if (!fresh)
        {
            // On a reused target the base is copied back over the union first, which removes the
            // patches of the previous update; without it they would remain under the new ones.
            SScreenRect dst = { x0, y0, w, h }, src = { x0, y0, w, h };
            r->mfDrawPartialPicForTex(lightmap, &dst, &src, nullptr, 0);
        }
        for (int i = 0; i < s->numstyles; i++)
        {
            const SLightStyle& l = s->firststyle[i];
            // A style that is black now needs no patch, since the base beneath it has already been
            // restored.
            if ((l.color[0] == 0 && l.color[1] == 0 && l.color[2] == 0) || !l.texture)
                continue;
            // The patch goes from its place in the style atlas to its place in the lightmap at the
            // same size, so texels map one to one.
            SScreenRect dst = { l.x, l.y, l.width, l.height }, src = { l.atlasX, l.atlasY, l.width, l.height };
            SRGBA       c = { l.color[0], l.color[1], l.color[2], 1 };
            r->mfDrawPartialPicForTex(l.texture, &dst, &src, &c, 0x22);
        }
    }
    // The copy becomes the lightmap's drawn texture again, and the surface reference taken by
    // GetSurfaceLevel is given back.
    lightmap->mpStyleTarget = keep;
    surface->Release();
    d->SetRenderTarget(r->mDev.mpBackSurface, r->mDev.mpDepthSurface);
    r->mDev.mViewport = viewport;
    d->SetViewport(&viewport);
    r->mfSetViewTransform();
    D3DMATRIX projection;
    memcpy(&projection, r->mProjection, sizeof projection);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    // Cleared a second time because the lightmap has switched back from its base to the copy.
    for (SStageBind& sb : r->mStages)
        sb.mnBound = 0;
    return 1;
}

// ---------------------------------------------------------------- hardware lights

static int MaxLights(CRender3DD3D* r)
{
    int n = (int)r->mDev.mCaps.MaxActiveLights;
    // Held to 32 because mnHWLightMask has one bit per light slot.
    return n < 32 ? n : 32;
}

void CRender3DD3D::mfSetupHWLights(int on)
{
    IDirect3DDevice8* d = mDev.mpDevice;
    if (!d)
        return;
    if (!on)
    {
        // Only the slots recorded in the mask are switched off, and with an empty mask the device
        // is not touched at all.
        if (mnHWLightMask)
        {
            d->SetRenderState(D3DRS_LIGHTING, FALSE);
            for (int i = 0; i < 32; i++)
                if (mnHWLightMask & (1u << i))
                    d->LightEnable((DWORD)i, FALSE);
        }
        mnHWLightMask = 0;
        return;
    }
    int limit = MaxLights(this);
    // Lights are given in the frame of the view in force, which holds the
    // world (or the object) as the render core sees it.
    if (gpCurSunFlareSet && limit > 0)
    {
        // Slot 0 is kept for the sun. Direct3D wants the direction in which the light travels,
        // hence the negated gLightDir.
        D3DLIGHT8 l;
        memset(&l, 0, sizeof l);
        l.Type = D3DLIGHT_DIRECTIONAL;
        l.Direction = { -gLightDir[0], -gLightDir[1], -gLightDir[2] };
        l.Diffuse = { 1, 1, 1, 1 };
        d->SetLight(0, &l);
        d->LightEnable(0, TRUE);
        mnHWLightMask |= 1u;
    }
    int lights = gFrameDef.mpDLights ? gFrameDef.mnNumDLights : 0;
    // Point light i uses slot i + 1, so a limit of 8 reaches lights 0 to 6. A skipped detail light
    // leaves its slot unused; the later ones do not move up.
    for (int i = 0; i < lights && i + 1 < limit; i++)
    {
        const SDLight& dl = gFrameDef.mpDLights[i];
        if (dl.mnFlags & DLF_DETAIL)
            continue;
        D3DLIGHT8 l;
        memset(&l, 0, sizeof l);
        l.Type = D3DLIGHT_POINT;
        l.Position = { dl.mWorkOrigin[0], dl.mWorkOrigin[1], dl.mWorkOrigin[2] };
        l.Diffuse = { dl.mColor[0], dl.mColor[1], dl.mColor[2], 1 };
        // With the other attenuation terms zero the light does not fade with distance; it simply
        // stops at Range, twice the radius.
        l.Attenuation0 = 1;
        l.Range = 2 * dl.mRadius;
        d->SetLight((DWORD)(i + 1), &l);
        d->LightEnable((DWORD)(i + 1), TRUE);
        mnHWLightMask |= 1u << (i + 1);
    }
    // Lighting is enabled only if some slot is on, so without sun or point lights the render state
    // stays as it was.
    if (mnHWLightMask)
    {
        d->SetRenderState(D3DRS_LIGHTING, TRUE);
        d->SetRenderState(D3DRS_AMBIENT, 0x20202020u);
    }
}

int CRender3DD3D::mfApplyLightMaterial(SLightMaterial* mat, int on)
{
    IDirect3DDevice8* d = mDev.mpDevice;
    D3DMATERIAL8      m;
    // When switched off, or without a material, the zeroed structure is what reaches the device,
    // so no colour of the last material remains.
    memset(&m, 0, sizeof m);
    if (on && mat)
    {
        const SLightSide& s = mat->mnSide == 1 ? mat->mBack : mat->mFront;
        m.Diffuse = { s.mDiffuse[0], s.mDiffuse[1], s.mDiffuse[2], s.mDiffuse[3] };
        m.Ambient = { s.mAmbient[0], s.mAmbient[1], s.mAmbient[2], s.mAmbient[3] };
        m.Specular = { s.mSpecular[0], s.mSpecular[1], s.mSpecular[2], s.mSpecular[3] };
        m.Emissive = { s.mEmission[0], s.mEmission[1], s.mEmission[2], s.mEmission[3] };
        m.Power = s.mShininess;
    }
    if (d)
        d->SetMaterial(&m);
    // The lights follow the material: they go on only with a real material and off in every other
    // case.
    mfSetupHWLights(on && mat ? 1 : 0);
    return 1;
}
