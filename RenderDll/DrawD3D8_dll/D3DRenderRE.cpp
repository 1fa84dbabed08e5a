// What the common render elements ask of the device: the depth under a
// corona and the device buffers of the trees' branches and leaves.
#include "RenderDll/DrawD3D8_dll/D3DRender.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "RenderDll/DrawD3D8_dll/D3DDepthRead.h"
#include "Platform/D3D8/D3DX8.h"
#include "System/Win32/SystemDriver.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/Common/RendElements/RETree.h"
#include "Shared/Malloc/MallocWindows.h"
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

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
    // A view level outside the table shares entry 0 rather than indexing past the array.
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
        // A failed read is only logged; out and the entry's coverage keep what they held before.
        char name[256];
        D3DXGetErrorStringA(hr, name, sizeof name);
        gpSystem->mfPrintf(3, "D3D Driver: Lock on Zbuffer failed (%s)\n", name);
        return;
    }
    const int w = (int)desc.Width, h = (int)desc.Height;
    // Shifts the block inward so that its 11 pixels fit the surface: at width 640 a corona at x
    // 638 samples 629, 634 and 639. A surface narrower than 11 starts at 0, and the clamp in the
    // loop holds the samples inside.
    const int x0 = std::max(0, std::min(e.mnX - 5, w - 11)), y0 = std::max(0, std::min(e.mnY - 5, h - 11));
    float     depth[3][3];
    bool      any = true;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
        {
            int x = std::min(x0 + 5 * i, w - 1), y = std::min(y0 + 5 * j, h - 1);
            // The surface stores its top row first while y counts from the bottom, so at height
            // 480 y 0 reads row 479.
            const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + (size_t)(h - 1 - y) * locked.Pitch;
            // Stays true only while every sample decodes. One failure skips the remaining decodes
            // and the summing loop, so no unset depth is read and the visibility becomes 0.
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
            // Undoes the viewport's depth range; an empty range would divide by zero, so the raw
            // depth is used instead.
            float dn = range != 0 ? (depth[j][i] - vp.MinZ) / range : depth[j][i];
            // Solves dn = (P[10] * z + P[14]) / (P[11] * z) for z, which brings the sample into
            // the same space as e.mDepth.
            float z = P[14] / (dn * P[11] - P[10]);
            if (z - e.mDepth < 24.0f)
                sum += weight[j][i];
        }
    // The weights add up to 15, so 9 is already full visibility: the centre and three edges reach
    // it, while the centre and one edge give 5 / 9.
    float seen = std::min(1.0f, (float)sum / 9.0f);
    // Runs before mCoverage is overwritten, so the entry passed in still carries the coverage of
    // the previous read.
    float fade = gfCoronaFade(e, seen > 0, gFrameDef.mTime);
    e.mCoverage = seen;
    out[0] = e.mRed;
    out[1] = e.mGreen;
    out[2] = e.mBlue;
    out[3] = std::clamp(seen * std::min(fade, 1.0f), 0.0f, 1.0f);
}

// ---------------------------------------------------------------- trees

void D3D_StripsToTriangles(const uint32_t* strips, int count, int sides, uint32_t cap, std::vector<uint16_t>* out)
{
    // A run is one closed strip of 2 * sides + 2 indices and yields 2 * sides triangles: 3 sides
    // take 8 indices and give 6.
    const int run = 2 * sides + 2;
    // Must precede the loop: with sides at -1 the run length is 0 and the loop would not advance.
    if (sides < 1)
        return;
    auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        // Drops the whole triangle if one corner lies outside the vertices. The callers' cap is at
        // most 65536, so the narrowing below loses nothing.
        if (a >= cap || b >= cap || c >= cap)
            return;
        out->push_back((uint16_t)a);
        out->push_back((uint16_t)b);
        out->push_back((uint16_t)c);
    };
    // An incomplete run at the end of the array is ignored.
    for (int at = 0; at + run <= count; at += run)
    {
        const uint32_t* r = strips + at;
        add(r[0], r[1], r[2]);
        // Even steps list their corners backwards to keep one winding along the strip: after 0 1 2
        // come 3 2 1, then 2 3 4.
        for (int k = 0; k <= 2 * sides - 2; k++)
            if (k % 2 == 0)
                add(r[k + 3], r[k + 2], r[k + 1]);
            else
                add(r[k + 1], r[k + 2], r[k + 3]);
    }
}

void D3D_QuadsToTriangles(int quads, uint32_t cap, std::vector<uint16_t>* out)
{
    // Stops at the quad count or at the last quad whose four vertices all lie below cap. Quad 1
    // becomes 4 5 6 and 4 7 6.
    for (uint32_t a = 0; a + 3 < cap && (int)(a / 4) < quads; a += 4)
        for (uint32_t v : { a, a + 1, a + 2, a, a + 3, a + 2 })
            out->push_back((uint16_t)v);
}

namespace {

const char* const kModule = "RenderDll\\DrawD3D8_dll\\D3DRenderRE";
const uint32_t    MAX_TREE_VERTS = 65536;

struct SBranchVertex
{
    float x, y, z, nx, ny, nz, s, t;
};
static_assert(sizeof(SBranchVertex) == 32, "branch vertex");
// The members follow the order the vertex format prescribes, with the colour between normal and
// texture coordinates; LEAF_FVF has to change along with them.
struct SLeafVertex
{
    float    x, y, z, nx, ny, nz;
    D3DCOLOR color;
    float    s, t;
};
static_assert(sizeof(SLeafVertex) == 36, "leaf vertex");

const DWORD BRANCH_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
const DWORD LEAF_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A tree element's device buffers, beside the element (its record is the
// common code's).
struct STreeBuffers
{
    IDirect3DVertexBuffer8* mpVB = nullptr;
    IDirect3DIndexBuffer8*  mpIB = nullptr;
    UINT                    mnVerts = 0, mnIndices = 0, mnStride = 0;
    DWORD                   mnFVF = 0;
};
// Keyed by the element's address and owning one reference to each buffer. The destructors must
// remove their entry, or a later element at the same address would find stale buffers.
std::unordered_map<const CRendElement*, STreeBuffers> gTreeBuffers;

void Check(bool ok, const char* expr, int line)
{
    if (!ok)
        gpSystem->mfFatal("Assert: Norva fatal error <%s>. Module: <%s>. Line: %d", expr, kModule, line);
}

void Release(const CRendElement* e)
{
    auto it = gTreeBuffers.find(e);
    if (it == gTreeBuffers.end())
        return;
    if (it->second.mpVB)
        it->second.mpVB->Release();
    if (it->second.mpIB)
        it->second.mpIB->Release();
    gTreeBuffers.erase(it);
}

// The element's buffers from its vertices (bytes each) and 16-bit indices.
void Build(const CRendElement* e, const void* verts, UINT count, UINT stride, DWORD fvf,
           const std::vector<uint16_t>& indices)
{
    IDirect3DDevice8* d = gpRendererD3D ? gpRendererD3D->mDev.mpDevice : nullptr;
    // Comes before the early return, so an element rebuilt with empty geometry loses its old
    // buffers and then draws nothing.
    Release(e);
    if (!d || !count || indices.empty())
        return;
    STreeBuffers b;
    b.mnVerts = count;
    b.mnIndices = (UINT)indices.size();
    b.mnStride = stride;
    b.mnFVF = fvf;
    HRESULT hr = d->CreateVertexBuffer(count * stride, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT, &b.mpVB);
    Check(hr == D3D_OK && b.mpVB, "(hr == D3D_OK) && (pVB)", __LINE__);
    hr = d->CreateIndexBuffer(b.mnIndices * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &b.mpIB);
    Check(hr == D3D_OK && b.mpIB, "(hr == D3D_OK) && (pIB)", __LINE__);
    BYTE* data = nullptr;
    if (SUCCEEDED(b.mpVB->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK)) && data)
    {
        memcpy(data, verts, (size_t)count * stride);
        b.mpVB->Unlock();
    }
    if (SUCCEEDED(b.mpIB->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK)) && data)
    {
        memcpy(data, indices.data(), indices.size() * 2);
        b.mpIB->Unlock();
    }
    // Hands both references to the map; STreeBuffers has no destructor, so the local copy releases
    // nothing.
    gTreeBuffers[e] = b;
}

// Returns 0 when something needed is absent or the texture fails to bind, 1 after a successful
// draw, and gfD3DDrawError's result when the device refuses the call.
int Draw(const CRendElement* e, SEfPass* pass)
{
    CRender3DD3D* r = gpRendererD3D;
    auto          it = gTreeBuffers.find(e);
    if (!r || !r->mDev.mpDevice || it == gTreeBuffers.end() || !it->second.mpVB || !it->second.mpIB || !pass)
        return 0;
    const STreeBuffers& b = it->second;
    STexLayer*          layer = pass->mLayers.mnUse > 0 ? pass->mLayers.mpData[0] : nullptr;
    if (!layer || !layer->mfBindTexture(0, 0))
        return 0;
    r->mfSetColorOpCode(1, 0);
    r->mfStateWord(pass->mnBlend);
    IDirect3DDevice8* d = r->mDev.mpDevice;
    // Direct3D 8 takes a vertex format code in place of a shader handle and then uses its fixed
    // vertex processing.
    d->SetVertexShader(b.mnFVF);
    d->SetStreamSource(0, b.mpVB, b.mnStride);
    d->SetIndices(b.mpIB, 0);
    HRESULT hr = d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, b.mnVerts, 0, b.mnIndices / 3);
    return FAILED(hr) ? gfD3DDrawError("CRender3DD3D::mfDrawTree: DrawIndexedPrimitive error", hr) : 1;
}

} // namespace

CRendElement* CRender3DD3D::mfCreateRendElement(int kind)
{
    // Only the two tree kinds need device buffers from here; other kinds go to the base renderer.
    if (kind == eRE_Leaves)
        return new CRELeaves;
    if (kind == eRE_Branches)
        return new CREBranches;
    return CRender3D::mfCreateRendElement(kind);
}

void CREBranches::mfBuildGeometry()
{
    // Vertices past the 16-bit index limit are cut off, and passing count as cap below drops the
    // triangles that use them.
    UINT count = (UINT)std::min<uint32_t>((uint32_t)mVerts.mnUse, MAX_TREE_VERTS);
    std::vector<SBranchVertex> v(count);
    for (UINT i = 0; i < count; i++)
    {
        const float* p = mVerts.mpData[i].v;
        // Normals and texture coordinates may be shorter than the vertex array; the gaps get the
        // normal (0, 0, 1) and coordinates (0, 0).
        const float* n = (int)i < mNormals.mnUse ? mNormals.mpData[i].v : nullptr;
        const float* st = (int)i < mTexCoords.mnUse ? mTexCoords.mpData[i].v : nullptr;
        v[i] = { p[0], p[1], p[2], n ? n[0] : 0, n ? n[1] : 0, n ? n[2] : 1, st ? st[0] : 0, st ? st[1] : 0 };
    }
    std::vector<uint16_t> indices;
    D3D_StripsToTriangles(mStripIndices.mpData, mStripIndices.mnUse, mnSides, count, &indices);
    Build(this, v.data(), count, sizeof(SBranchVertex), BRANCH_FVF, indices);
}

int CREBranches::mfDraw(SEffector*, SEfPass* pass) { return Draw(this, pass); }

CREBranches::~CREBranches()
{
    // The map entry has to go while the address still belongs to this element.
    Release(this);
    if (mpRing && gpMalloc)
        gpMalloc->Free(mpRing);
    mpRing = nullptr;
    mTriIndices.mfFree();
    mStripIndices.mfFree();
    mTexCoords.mfFree();
    mNormals.mfFree();
    mVerts.mfFree();
}

void CRELeaves::mfBuildGeometry()
{
    // Cuts the leaf count to what each array can supply, one normal and four corners, colours and
    // texture coordinates per leaf: 10 leaves with only 36 corners become 9.
    int leaves = mnLeaves;
    leaves = std::min(leaves, mNormals.mnUse);
    leaves = std::min(leaves, mCorners.mnUse / 4);
    leaves = std::min(leaves, mColors.mnUse / 4);
    leaves = std::min(leaves, mTexCoords.mnUse / 4);
    leaves = std::min(leaves, (int)(MAX_TREE_VERTS / 4));
    // A zero or negative leaf count gives no vertices, and Build then just releases the old
    // buffers.
    UINT count = leaves > 0 ? (UINT)leaves * 4 : 0;
    std::vector<SLeafVertex> v(count);
    for (UINT c = 0; c < count; c++)
    {
        const float*   p = mCorners.mpData[c].v;
        // The four corners of a leaf share its normal: corners 4 to 7 read normal 1.
        const float*   n = mNormals.mpData[c / 4].v;
        const uint8_t* k = mColors.mpData[c].v;
        const float*   st = mTexCoords.mpData[c].v;
        // Colour bytes are read as red, green, blue, and alpha is fixed at 255.
        v[c] = { p[0], p[1], p[2], n[0], n[1], n[2], D3DCOLOR_ARGB(255, k[0], k[1], k[2]), st[0], st[1] };
    }
    std::vector<uint16_t> indices;
    D3D_QuadsToTriangles(leaves, count, &indices);
    Build(this, v.data(), count, sizeof(SLeafVertex), LEAF_FVF, indices);
}

int CRELeaves::mfDraw(SEffector*, SEfPass* pass) { return Draw(this, pass); }

CRELeaves::~CRELeaves()
{
    Release(this);
    mSpare.mfFree();
    mTexCoords.mfFree();
    mColors.mfFree();
    mNormals.mfFree();
    mCorners.mfFree();
}
