// What the common render elements ask of the device: the depth under a
// corona.
#include "RenderDll/DrawD3D8_dll/D3DRender.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "RenderDll/DrawD3D8_dll/D3DDepthRead.h"
#include "Platform/D3D8/D3DX8.h"
#include "System/Win32/SystemDriver.h"
#include <algorithm>

// A 3 x 3 block of depths 5 pixels apart round the corona's point (rows
// from the bottom), each sample that lies less than 24 units behind the
// corona weighted 3 in the centre, 2 on the edges, 1 in the corners; the
// visibility is their sum over 9, at most 1, times the fade.
void gfReadZBufferBlock(SFlareVisibility* entries, float* out)
{
    CRender3DD3D* r = gpRendererD3D;
    if (!r || !r->mDev.mpDepthSurface)
        return;
    int level = r->mnViewLevel;
    if (level < 0 || level >= MAX_FLARE_LEVELS)
        level = 0;
    SFlareVisibility&  e = entries[level];
    IDirect3DSurface8* s = r->mDev.mpDepthSurface;
    D3DSURFACE_DESC    desc;
    D3DLOCKED_RECT     locked;
    HRESULT            hr = s->GetDesc(&desc);
    if (SUCCEEDED(hr))
        hr = s->LockRect(&locked, nullptr, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK);
    if (FAILED(hr))
    {
        char name[256];
        D3DXGetErrorStringA(hr, name, sizeof name);
        gpSystem->mfPrintf(3, "D3D Driver: Lock on Zbuffer failed (%s)\n", name);
        return;
    }
    const int w = (int)desc.Width, h = (int)desc.Height;
    const int x0 = std::max(0, std::min(e.mnX - 5, w - 11)), y0 = std::max(0, std::min(e.mnY - 5, h - 11));
    float     depth[3][3];
    bool      any = true;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
        {
            int x = std::min(x0 + 5 * i, w - 1), y = std::min(y0 + 5 * j, h - 1);
            const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + (size_t)(h - 1 - y) * locked.Pitch;
            any = any && x >= 0 && y >= 0 && D3DDecodeDepth(desc.Format, row, x, &depth[j][i]);
        }
    s->UnlockRect();
    static const int weight[3][3] = { { 1, 2, 1 }, { 2, 3, 2 }, { 1, 2, 1 } };
    const D3DVIEWPORT8& vp = r->mDev.mViewport;
    const float*        P = gView.mProjection;
    const float         range = vp.MaxZ - vp.MinZ;
    int                 sum = 0;
    for (int j = 0; any && j < 3; j++)
        for (int i = 0; i < 3; i++)
        {
            float dn = range != 0 ? (depth[j][i] - vp.MinZ) / range : depth[j][i];
            float z = P[14] / (dn * P[11] - P[10]);
            if (z - e.mDepth < 24.0f)
                sum += weight[j][i];
        }
    float seen = std::min(1.0f, (float)sum / 9.0f);
    float fade = gfCoronaFade(e, seen > 0, gFrameDef.mTime);
    e.mCoverage = seen;
    out[0] = e.mRed;
    out[1] = e.mGreen;
    out[2] = e.mBlue;
    out[3] = std::clamp(seen * std::min(fade, 1.0f), 0.0f, 1.0f);
}
