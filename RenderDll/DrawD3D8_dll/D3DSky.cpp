// The sky behind the world (cloud layers or the coloured dome, the box, the
// flash), the sun's lens flares over the scene, and the darkening of what
// the shadow volumes marked in the stencil buffer.
#include "RenderDll/DrawD3D8_dll/D3DRender.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/SkyGeometry.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include <cmath>
#include <cstring>

// Draws the sky, the sun's flares and the stencil darkening, building small SSkyVertex fans in
// memory and sending them through Fan, which needs the vertex format set beforehand. The sky goes
// cloud layers first, then the box, then the flash, squeezed into the far end of the depth range,
// and its fans are dropped by Culled when outside the view. The flares leave their strength in
// gSunGlare with the frame number. The darkening runs just when gnShadowFrame equals the current
// frame; its start of -1 matches no frame from 0 up.
int gnShadowFrame = -1;

namespace
{

// The layout follows SKY_FVF: position (12 bytes), colour (4) and one texture pair (8). The device
// reads by offset, so a new or moved field needs a new format too.
struct SSkyVertex
{
    float    x, y, z;
    D3DCOLOR color;
    float    s, t;
};
static_assert(sizeof(SSkyVertex) == 24, "sky vertex");

const DWORD SKY_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Four colour values as a device colour in their stored order: the first in
// the lowest byte (which the device reads as blue; the scripts' colours are
// compiled blue first). Values are held to a byte.
uint32_t ColorByte(float v)
{
    // The fraction is cut, not rounded: 0.5 gives 127.5 and so 127. A NaN fails both tests and
    // gives 0.
    float f = v * 255.0f;
    return f >= 255 ? 255u : (f > 0 ? (uint32_t)f : 0u);
}

D3DCOLOR StoredOrder(const float* c)
{
    // For example { 1, 0.5, 0, 1 } gives 0xFF007FFF.
    return ColorByte(c[0]) | ColorByte(c[1]) << 8 | ColorByte(c[2]) << 16 | ColorByte(c[3]) << 24;
}

void Fan(IDirect3DDevice8* d, const SSkyVertex* v, int n)
{
    // A fan of n corners makes n - 2 triangles, so n must be at least 3.
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, (UINT)(n - 2), v, sizeof(SSkyVertex));
}

bool Culled(const SSkyVertex* v, int n)
{
    // Room for six corners, as many as the largest array passed in; more would write past the end.
    float pts[6][3];
    for (int i = 0; i < n; i++)
    {
        pts[i][0] = v[i].x;
        pts[i][1] = v[i].y;
        pts[i][2] = v[i].z;
    }
    float mins[3], maxs[3];
    gfSkyBounds(pts, n, mins, maxs);
    return mfCullBox(mins, maxs) != 0;
}

// Null for a pass without layers; the callers then draw with the texture already bound.
STexLayer* FirstLayer(SEfPass& pass) { return pass.mLayers.mnUse ? pass.mLayers.mpData[0] : nullptr; }

} // namespace

void CRender3DD3D::mfSkyPoint(const float* dir, float* out)
{
    // The point moves with the eye, so its direction holds wherever the viewer goes: 1600 along an
    // axis lands 100 from mOrigin.
    for (int k = 0; k < 3; k++)
        out[k] = gView.mOrigin[k] + dir[k] / 16;
}

void CRender3DD3D::mfSkyVertex(float a, float b, int face, void* out, uint32_t color)
{
    SSkyVertex* v = static_cast<SSkyVertex*>(out);
    float world[3], st[2];
    gfSkyBoxCorner(a, b, face, world, st);
    *v = { world[0], world[1], world[2], color, st[0], st[1] };
}

void CRender3DD3D::mfRenderSky()
{
    IDirect3DDevice8* d = mDev.mpDevice;
    SEffector*        sky = gpSkyEffector;
    // These tests come before the viewport is touched, so an early return has nothing to restore.
    if (!d || CV_r_SkyFlat.mnValue || (!CV_r_SkyAlways.mnValue && !gbMissingElement) || !sky || !gSky.mpBox[0])
        return;
    D3DVIEWPORT8 vp = mDev.mViewport;
    // The sky gets the last hundredth of the depth range, which keeps it behind nearer geometry
    // drawn with the full range.
    vp.MinZ = 0.99f;
    vp.MaxZ = 1.0f;
    d->SetViewport(&vp);
    d->SetVertexShader(SKY_FVF);
    mfSetCullMode(2);
    const float now = gClientTime;
    gfSkyLightning(sky, now, &gFrameDef.mnFlags);
    // Read after gfSkyLightning, which is handed the flag word and can change it for this frame.
    const bool  flash = (gFrameDef.mnFlags & 0x8) != 0;
    const float scrollBase = now * 0.05f;
    const D3DCOLOR white = 0xFFFFFFFF;

    const int layers = sky->mPasses.mnUse;
    for (int i = 0; i < layers; i++)
    {
        SEfPass& pass = sky->mPasses.mpData[i];
        float    h = pass.mCloudsDepth, s = pass.mCloudsSize;
        // Just the fraction of the scroll is kept, as whole repeats of a tiling texture look the
        // same: now 30 and speed 1 give 1.5, so f is 0.5.
        float    f = scrollBase * pass.mCloudsSpeed;
        f -= floorf(f);
        // Keeps the fans that passed the cull, packed from 0, for the line drawing below.
        SSkyVertex drawn[13][6];
        int        drawnCount[13] = {}, fans = 0;
        // A clear bit gives the layer one flat white square, a set bit the coloured dome.
        if (!((gSky.mnLayersMask >> i) & 1))
        {
            static const float sq[4][2] = { { -16384, -16384 }, { -16384, 16384 }, { 16384, 16384 }, { 16384, -16384 } };
            SSkyVertex v[4];
            for (int k = 0; k < 4; k++)
            {
                float p[3] = { sq[k][0], sq[k][1], h }, w[3];
                gfSkyToWorld(p, w);
                float x = sq[k][0] / 16384, y = sq[k][1] / 16384;
                // The coordinates run from 0 to 2s before the scroll: with s 4 and f 0.5, s goes
                // from 0.5 to 8.5 and t from -0.5 to 7.5.
                v[k] = { w[0], w[1], w[2], white, (x + 1) * s + f, (y + 1) * s - f };
            }
            if (!Culled(v, 4))
            {
                mfStateWord(pass.mnBlend);
                if (STexLayer* l = FirstLayer(pass))
                    l->mfBindTexture(pass.mnBlend, -1);
                Fan(d, v, 4);
                memcpy(drawn[0], v, sizeof v);
                drawnCount[0] = 4;
                fans = 1;
            }
        }
        else
        {
            // Layers past the eighth share the colours of the eighth.
            const SSkyLayerColors& lc = gSky.mLayers[i < 8 ? i : 7];
            D3DCOLOR colors[4];
            for (int level = 0; level < 4; level++)
            {
                const float* c = gfSkyLayerColor(lc, level);
                float        k[4] = { c[0], c[1], c[2], c[3] };
                // The flash brightens the colour but not the alpha; 0.8 becomes 1.2, which
                // StoredOrder holds at 255.
                if (flash)
                    for (int j = 0; j < 3; j++)
                        k[j] *= 1.5f;
                colors[level] = StoredOrder(k);
            }
            mfStateWord(pass.mnBlend);
            if (STexLayer* l = FirstLayer(pass))
                l->mfBindTexture(pass.mnBlend, -1);
            float grid[4][4];
            gfSkyDomeGrid(grid);
            for (int n = 0; n < 13; n++)
            {
                const SSkyFan& fan = gSkyDome[n];
                SSkyVertex     v[6];
                for (int k = 0; k < fan.mnCorners; k++)
                {
                    const SSkyFanCorner& c = fan.mCorners[k];
                    float x = grid[c.mnRowX][c.mnColX], y = grid[c.mnRowY][c.mnColY];
                    float p[3] = { x * 16384, y * 16384, h }, w[3];
                    gfSkyToWorld(p, w);
                    v[k] = { w[0], w[1], w[2], colors[c.mnLevel], (x + 1) * s + f, (y + 1) * s - f };
                }
                if (Culled(v, fan.mnCorners))
                    continue;
                Fan(d, v, fan.mnCorners);
                memcpy(drawn[fans], v, sizeof(SSkyVertex) * fan.mnCorners);
                drawnCount[fans++] = fan.mnCorners;
            }
        }
        if (CV_r_ShowLines.mnValue && fans)
        {
            mfBindTexture(mpWhiteTex ? mpWhiteTex->mnNum : 0, 101);
            // Wireframe without depth test or blending, so the lines show over what was drawn
            // before.
            mfStateWord(0x11000);
            for (int n = 0; n < fans; n++)
                Fan(d, drawn[n], drawnCount[n]);
        }
    }

    // The box, the top face only without layers.
    mfStateWord(CV_r_SkyRendType.mnValue ? 0x40000100u : 0x165u);
    const float* bc = gSky.mBorderColor;
    static const float opaqueWhite[4] = { 1, 1, 1, 1 };
    // Four zeros count as no colour set; used as they are, they would make the box black with zero
    // alpha.
    if (!bc[0] && !bc[1] && !bc[2] && !bc[3])
        bc = opaqueWhite;
    const D3DCOLOR boxColor = StoredOrder(bc);
    for (int face = 0; face < 6; face++)
    {
        STexPic* tex = gSky.mpBox[gSkyFaceOrder[face]];
        if ((face == 4 && layers > 0) || !tex || tex == mpNoTex || !strcasecmp(tex->msName, "T00/notex"))
            continue;
        static const float corners[4][2] = { { -1, -1 }, { -1, 1 }, { 1, 1 }, { 1, -1 } };
        SSkyVertex v[4];
        for (int k = 0; k < 4; k++)
            mfSkyVertex(corners[k][0], corners[k][1], face, &v[k], boxColor);
        if (Culled(v, 4))
            continue;
        mfBindTexture(tex->mnNum, 101);
        Fan(d, v, 4);
    }

    // The flash's layers, standing at the flash's distance across the view.
    if (flash && gpLightningEffector)
    {
        // The quad stands gFlashDist away along the flash direction and reaches half that distance
        // to both sides along the view axis: at 1000 it spans -500 to 500.
        const float x = gFlashDist * gFlashDir[0], y = gFlashDist * gFlashDir[1];
        const float* r = gView.mAxes[1];
        const float  w = gFlashDist / 2;
        SEffector*   le = gpLightningEffector;
        for (int i = 0; i < le->mPasses.mnUse; i++)
        {
            SEfPass& pass = le->mPasses.mpData[i];
            float    H = 5 * pass.mCloudsDepth;
            const float sp[4][3] = { { x - w * r[0], y - w * r[1], H }, { x + w * r[0], y + w * r[1], H },
                                     { x + w * r[0], y + w * r[1], -H }, { x - w * r[0], y - w * r[1], -H } };
            static const float st[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
            SSkyVertex v[4];
            for (int k = 0; k < 4; k++)
            {
                float p[3];
                mfSkyPoint(sp[k], p);
                v[k] = { p[0], p[1], p[2], white, st[k][0], st[k][1] };
            }
            if (Culled(v, 4))
                continue;
            mfStateWord(pass.mnBlend);
            if (STexLayer* l = FirstLayer(pass))
                l->mfBindTexture(pass.mnBlend, -1);
            Fan(d, v, 4);
        }
    }
    // Puts the full depth range back; without it later geometry would land in the sky's slice.
    d->SetViewport(&mDev.mViewport);
    // Blend bits 0xFF keep the current blend, 0x100 allows depth writes, and the cleared groups
    // return to their plain states.
    mfStateWord(0x1FF);
}

void CRender3DD3D::mfDrawSunFlares(SSunFlareSet* set)
{
    TRACE_TRY
    IDirect3DDevice8* d = mDev.mpDevice;
    if (!d || !set || !CV_r_SunFlares.mnValue)
        return;
    float D = 0, S[3], C[3];
    if (!gfSunFlareLine(gLightDir, &D, S, C))
        return;
    mfSetProjection(1.0f, 4096.0f);
    if (D <= 0.2f)
        return;
    // The frame number tells a fresh glare from an old one. At D of 0.2 or less both keep their
    // former values.
    gSunGlare = D;
    gnSunGlareFrame = gnD3DFrameCount;
    d->SetVertexShader(SKY_FVF);
    // Blend code 0x22 adds source to destination, and 0x10000 drops the depth test, so flares lie
    // over the scene.
    mfStateWord(0x10022);
    mfSetCullMode(2);
    static const float st[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    for (int i = 0; i < set->mnFlares; i++)
    {
        SSunFlare& f = set->mpFlares[i];
        float corners[4][3];
        gfSunFlareCorners(f, S, C, corners);
        mfBindTexture(f.mpTex ? f.mpTex->mnNum : 0, 34);
        const D3DCOLOR c = StoredOrder(f.mColor);
        SSkyVertex v[4];
        for (int k = 0; k < 4; k++)
            v[k] = { corners[k][0], corners[k][1], corners[k][2], c, st[k][0], st[k][1] };
        Fan(d, v, 4);
    }
    TRACE_CATCH("CRender3DD3D::mfDrawSunFlares")
}

void CRender3DD3D::mfDrawStencilShade()
{
    IDirect3DDevice8* d = mDev.mpDevice;
    if (!d || !CV_r_Shadows.mnValue || mnStencilBits <= 3 || gnShadowFrame != gnD3DFrameCount)
        return;
    d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    // With reference 0 and mask 255, just pixels with a nonzero stencil value pass.
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
    d->SetRenderState(D3DRS_STENCILREF, 0);
    d->SetRenderState(D3DRS_STENCILMASK, 255);
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    mfSetCullMode(2);
    mfBindTexture(mpWhiteTex ? mpWhiteTex->mnNum : 0, 101);
    D3DMATRIX m;
    memset(&m, 0, sizeof m);
    m._11 = m._22 = m._33 = m._44 = 1;
    // With an identity view the corners below are already in view space. The matrix stays set on
    // return.
    d->SetTransform(D3DTS_VIEW, &m);
    // Blend code 0x13 multiplies the picture by the quad's colour: 0x99 is 153 of 255, or 0.6, so
    // a value of 200 becomes 120.
    mfStateWord(0x113);
    const D3DCOLOR c = 0xFF999999;
    const SSkyVertex v[4] = { { -100, 100, -10, c, 0, 0 }, { 100, 100, -10, c, 0, 0 }, { 100, -100, -10, c, 0, 0 },
                              { -100, -100, -10, c, 0, 0 } };
    d->SetVertexShader(SKY_FVF);
    Fan(d, v, 4);
    // Left on, the test would go on masking later drawing.
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
}
