// Terrain drawing: full-detail sectors and the inner grids of reduced ones
// are written once into slots of pooled managed vertex buffers and drawn with
// one indexed draw each, sorted by buffer; edge strips and far sectors go to
// the device from a vertex array every frame.
#include "RenderDll/DrawD3D8_dll/D3DRender.h"
#include "RenderDll/DrawD3D8_dll/D3DRETerrain.h"
#include "RenderDll/Common/RendElements/RETerrain.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "System/Win32/SystemDriver.h"
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace
{
// Draws the visible terrain sectors of a view, with gfTerrainDraw as the entry for each frame. It
// walks the visible list: far sectors and edge strips are built in gStrip and drawn at once, while
// near grids that have a slot are only queued and drawn after the walk. A sector stores handles to
// its slots, and a handle leads through a pool's record to a packed word naming pool, buffer and
// position. gHolders remembers the sectors with handles, so a sector must pass through
// gfTerrainFreeSector before it is destroyed.
const char* const kModule = "RenderDll\\DrawD3D8_dll\\D3DRETerrain";

// The field order has to match D3D_TERRAIN_FVF, and the size serves as the stream stride:
// position, colour, then two sets of texture coordinates.
struct STerrainVertex
{
    float    x, y, z;
    D3DCOLOR color;
    float    s, t;
    float    u, v;
};
static_assert(sizeof(STerrainVertex) == 32, "terrain vertices are 32 bytes");

struct SSlot
{
    // Position 3 in buffer 2 of pool 1 is 3 | 2 << 20 | 1 << 29 = 0x20200003. The word is set when
    // the record is made and stays the same through freeing and reuse.
    uint32_t mnWord;            // index in its buffer (20 bits), buffer (9), pool (3)
    int      mnPrev, mnNext;    // free-list links, -1 none
};

// All slots of a pool have the same grid size and share one index buffer. mVBs and mUsed run in
// parallel, and only the last buffer can have positions never handed out. Freed slots stay in
// mSlots and are linked from mnFree.
struct SPool
{
    int                                  mnCells = 0;       // across and down
    int                                  mnVerts = 0;       // per slot
    int                                  mnPerVB = 0;       // vertices per buffer
    int                                  mnSlotsPerVB = 0;
    int                                  mnTris = 0;        // per slot
    IDirect3DIndexBuffer8*               mpIB = nullptr;
    std::vector<IDirect3DVertexBuffer8*> mVBs;
    std::vector<int>                     mUsed;             // slots taken in each buffer
    std::vector<SSlot>                   mSlots;
    int                                  mnFree = -1;       // free-list head
    bool                                 mbValid = false;
};

SPool gPools[D3D_TERRAIN_POOLS];
bool  gbPoolsMade = false;

// Holds a copy of the slot's word, so sorting needs no lookup in the pools.
struct SQueued
{
    uint32_t        mnWord;
    STerrainSector* mpSector;
};
std::vector<SQueued>        gQueue;
std::vector<STerrainVertex> gStrip;
// The sectors holding slots: a release of the pools clears their handles.
std::unordered_set<STerrainSector*> gHolders;

void Check(bool ok, const char* expr, int line)
{
    if (!ok)
        gpSystem->mfFatal("Assert: Norva fatal error <%s>. Module: <%s>. Line: %d", expr, kModule, line);
}

IDirect3DDevice8* Device() { return gpRendererD3D ? gpRendererD3D->mDev.mpDevice : nullptr; }

// Fills in the sizes first and sets mbValid only at the very end. If the index buffer cannot be
// made, the pool stays invalid, AllocSlot returns 0 and near sectors are drawn from the vertex
// array instead.
void MakePool(int k, int cells)
{
    SPool& p = gPools[k];
    // This forgets the old pointers without releasing them, so the pool must be empty or already
    // freed; gbPoolsMade sees to that.
    p = SPool();
    p.mnCells = cells;
    p.mnVerts = (cells + 1) * (cells + 1);
    // Rounds 5000 up to whole slots. With 32 cells a slot has 33 * 33 = 1089 vertices, giving 5
    // slots and 5445 vertices; with 2 cells it has 9, giving 556 slots and 5004 vertices.
    p.mnPerVB = (5000 + p.mnVerts - 1) / p.mnVerts * p.mnVerts;
    p.mnSlotsPerVB = p.mnPerVB / p.mnVerts;
    p.mnTris = 2 * cells * cells;
    IDirect3DDevice8* d = Device();
    if (!d)
        return;
    // Two triangles per cell make six indices: 6144 for 32 cells. The highest index there is 1088,
    // which fits 16 bits because indices count from the start of a slot.
    UINT n = (UINT)(cells * cells * 6);
    if (FAILED(d->CreateIndexBuffer(n * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &p.mpIB)) || !p.mpIB)
    {
        p.mpIB = nullptr;
        return;
    }
    BYTE* data = nullptr;
    if (FAILED(p.mpIB->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK)) || !data)
    {
        p.mpIB->Release();
        p.mpIB = nullptr;
        return;
    }
    uint16_t* out = (uint16_t*)data;
    int       c = cells;
    for (int row = 0; row < c; row++)
        for (int col = 0; col < c; col++)
        {
            // With c = 2 the first cell gives the triangles 0, 3, 4 and 0, 4, 1. FillSlot must
            // write its points in this same row order.
            int v = row * (c + 1) + col;
            *out++ = (uint16_t)v;
            *out++ = (uint16_t)(v + c + 1);
            *out++ = (uint16_t)(v + c + 2);
            *out++ = (uint16_t)v;
            *out++ = (uint16_t)(v + c + 2);
            *out++ = (uint16_t)(v + 1);
        }
    p.mpIB->Unlock();
    p.mbValid = true;
}

// A slot of pool k; its handle (record number + 1 in the low 29 bits, the
// pool above them), or 0 when the pool is invalid.
int AllocSlot(int k)
{
    SPool& p = gPools[k];
    if (!p.mbValid)
        return 0;
    // Freed slots are taken before new ones, so a pool grows only when its free list is empty.
    int rec = p.mnFree;
    if (rec >= 0)
    {
        p.mnFree = p.mSlots[rec].mnNext;
        if (p.mnFree >= 0)
            p.mSlots[p.mnFree].mnPrev = -1;
        p.mSlots[rec].mnPrev = p.mSlots[rec].mnNext = -1;
    }
    else
    {
        // Only the last buffer is looked at: positions freed in earlier ones come back through the
        // free list.
        if (p.mVBs.empty() || p.mUsed.back() >= p.mnSlotsPerVB)
        {
            // The buffer number has nine bits.
            Check(p.mVBs.size() < D3D_TERRAIN_MAX_VBS, "pl->mVBs.Num() < 512", __LINE__);
            IDirect3DVertexBuffer8* vb = nullptr;
            IDirect3DDevice8*       d = Device();
            HRESULT hr = d ? d->CreateVertexBuffer((UINT)(p.mnPerVB * sizeof(STerrainVertex)), D3DUSAGE_WRITEONLY,
                                                   D3D_TERRAIN_FVF, D3DPOOL_MANAGED, &vb)
                           : E_FAIL;
            Check(hr == D3D_OK && vb, "hr == D3D_OK && pl->mpVB", __LINE__);
            p.mVBs.push_back(vb);
            p.mUsed.push_back(0);
        }
        SSlot s;
        // The use count before the increment is the position in the buffer, so positions are
        // handed out from 0 upwards.
        s.mnWord = (uint32_t)p.mUsed.back()++ | ((uint32_t)(p.mVBs.size() - 1) << 20) | ((uint32_t)k << 29);
        s.mnPrev = s.mnNext = -1;
        rec = (int)p.mSlots.size();
        p.mSlots.push_back(s);
    }
    // The + 1 keeps 0 for "no slot": the first record of pool 0 has handle 1, that of pool 1 has
    // 0x20000001.
    return (rec + 1) | (k << 29);
}

// Returns null and leaves *pool alone for handle 0, a pool number out of range or a record that
// does not exist. The pointer goes into a vector, so it must not be kept across an AllocSlot that
// may add a record.
SSlot* SlotOf(int handle, SPool** pool)
{
    if (!handle)
        return nullptr;
    // Shifted as unsigned because pool 4 sets the top bit and makes the handle negative.
    int    k = (int)((uint32_t)handle >> 29);
    int    rec = (handle & 0x1FFFFFFF) - 1;
    SPool& p = gPools[k < D3D_TERRAIN_POOLS ? k : 0];
    if (k >= D3D_TERRAIN_POOLS || rec < 0 || rec >= (int)p.mSlots.size())
        return nullptr;
    *pool = &p;
    return &p.mSlots[rec];
}

void FreeSlot(int* handle)
{
    SPool* p = nullptr;
    // unused
    SSlot* s = SlotOf(*handle, &p);
    *handle = 0;
    if (!s)
        return;
    // The record number is found from the pointer's distance to the start of the vector. The
    // handle is already zero by then, so freeing it a second time does nothing.
    int rec = (int)(s - p->mSlots.data());
    s->mnPrev = -1;
    s->mnNext = p->mnFree;
    if (p->mnFree >= 0)
        p->mSlots[p->mnFree].mnPrev = rec;
    p->mnFree = rec;
}

// The cell of the fade lookup follows the grid point's axes: the first
// along the view's first offset, the second along its second, as the
// OpenGL driver pairs them.
D3DCOLOR Fade(const STerrainSector* s, int j, int i)
{
    const CRETerrain* t = s->mpTerrain;
    int   col = (int)((float)(s->mnX + j) - t->mOff0);
    int   row = (int)((float)(s->mnY + i) - t->mOff1);
    // A point outside the lookup, or a terrain without one, gets a fixed distance instead of a
    // read past the array: 128 for a map of 128 x 128.
    float V = (col < 0 || col >= t->mnWidth || row < 0 || row >= t->mnHeight || !t->mpFadeMap)
                  ? (float)(t->mnWidth / 2 + t->mnHeight / 2)
                  : t->mpFadeMap[row * t->mnWidth + col];
    // The colour stays white, so the fade changes alpha alone.
    return (D3DTerrainFarAlpha(V, t->mfFadeK) << 24) | 0xFFFFFFu;
}

// j counts along X and i along Y, both from 0 to 32, and the heights are stored with j as the
// major index. The texture axes are crossed: j = 8, i = 16 gives s = 0.5 and t = 0.25.
STerrainVertex Vertex(const STerrainSector* s, int j, int i, bool fade)
{
    const CRETerrain* t = s->mpTerrain;
    STerrainVertex    v;
    v.x = (s->mnX + j) * t->mfScaleX;
    v.y = (s->mnY + i) * t->mfScaleY;
    v.z = s->mHeights[j * TERRAIN_SECTOR_POINTS + i];
    v.color = fade ? Fade(s, j, i) : 0xFFFFFFFFu;
    v.s = i / 32.0f;
    v.t = j / 32.0f;
    v.u = i * t->mfScaleDetail;
    v.v = j * t->mfScaleDetail;
    return v;
}

void Flush()
{
    // A strip of n vertices has n - 2 triangles; with fewer than three the unsigned subtraction
    // below would give no usable count.
    if (gStrip.size() < 3)
    {
        gStrip.clear();
        return;
    }
    IDirect3DDevice8* d = Device();
    HRESULT hr = d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, (UINT)gStrip.size() - 2, gStrip.data(), sizeof(STerrainVertex));
    Check(hr == D3D_OK, "hr == D3D_OK", __LINE__);
    gStrip.clear();
}

// The four neighbour flags: +X, -X, +Y, -Y, set where the neighbour is coarser.
void Flags(const STerrainSector* s, bool* f)
{
    const CRETerrain* t = s->mpTerrain;
    auto coarser = [&](int X, int Y) {
        const STerrainSector* n = t->mfSectorAt(X, Y);
        return n && n->mnLod > s->mnLod;
    };
    // The border is tested before the lookup: with a width of 1024 the sector at 992 has no +X
    // neighbour. A neighbour that is not there counts as not coarser.
    f[0] = s->mnX < t->mnWidth - 32 && coarser(s->mnX + 32, s->mnY);
    f[1] = s->mnX >= 32 && coarser(s->mnX - 32, s->mnY);
    f[2] = s->mnY < t->mnHeight - 32 && coarser(s->mnX, s->mnY + 32);
    f[3] = s->mnY >= 32 && coarser(s->mnX, s->mnY - 32);
}

// The edge strips at step st; along a stitched side the odd points move
// onto an even neighbour. Near sectors turn the cull mode for the Y strips,
// far ones give those pairs in the other order.
void EdgeStrips(const STerrainSector* sec, int st, const bool* f, bool far)
{
    CRender3DD3D* r = gpRendererD3D;
    int           o = 32 - st;
    // Works because st is a power of two and v a multiple of it: with st = 4 the points 4, 12, 20
    // and 28 are odd.
    auto          odd = [&](int v) { return (v & st) != 0; };
    for (int i = 0; i <= 32; i += st)
    {
        gStrip.push_back(Vertex(sec, o, i, far));
        // With st = 4 the side point at 4 moves to 8, one that a neighbour at step 8 also has, so
        // no gap opens between them. The last odd point is 32 - st, so i + st stays within the
        // sector.
        gStrip.push_back(Vertex(sec, 32, odd(i) && f[0] ? i + st : i, far));
    }
    Flush();
    for (int i = 0; i <= 32; i += st)
    {
        gStrip.push_back(Vertex(sec, 0, odd(i) && f[1] ? i - st : i, far));
        gStrip.push_back(Vertex(sec, st, i, far));
    }
    Flush();
    if (!far)
        r->mfSetCullMode(0);
    for (int j = 0; j <= 32; j += st)
    {
        STerrainVertex in = Vertex(sec, j, o, far), side = Vertex(sec, odd(j) && f[2] ? j + st : j, 32, far);
        gStrip.push_back(far ? side : in);
        gStrip.push_back(far ? in : side);
    }
    Flush();
    for (int j = 0; j <= 32; j += st)
    {
        STerrainVertex in = Vertex(sec, j, st, far), side = Vertex(sec, odd(j) && f[3] ? j - st : j, 0, far);
        gStrip.push_back(far ? in : side);
        gStrip.push_back(far ? side : in);
    }
    Flush();
    // Back to the mode gfTerrainDraw set, which the following sectors and the queued grids count
    // on.
    if (!far)
        r->mfSetCullMode(1);
}

// Strips over rows j0, j0 + st, ... below j1, columns i0 .. i1.
void Rows(const STerrainSector* sec, int st, int j0, int j1, int i0, int i1, bool far)
{
    // Each row is a strip of its own. With st = 1 over columns 0 to 32 it has 66 vertices and 64
    // triangles. If j0 is not below j1 nothing is drawn.
    for (int j = j0; j < j1; j += st)
    {
        for (int i = i0; i <= i1; i += st)
        {
            gStrip.push_back(Vertex(sec, j, i, far));
            gStrip.push_back(Vertex(sec, j + st, i, far));
        }
        Flush();
    }
}

// Writes the grid (first point p0, step st, cells c a side) into the slot.
void FillSlot(int handle, const STerrainSector* sec, int p0, int st)
{
    SPool* p = nullptr;
    SSlot* s = SlotOf(handle, &p);
    // A failed AllocSlot gives handle 0, so callers can pass its result on without a test.
    if (!s)
        return;
    UINT  index = s->mnWord & 0xFFFFF;
    UINT  vb = (s->mnWord >> 20) & 0x1FF;
    BYTE* data = nullptr;
    UINT  size = (UINT)(p->mnVerts * sizeof(STerrainVertex));
    // Locks this slot alone, by byte offset: position 2 in pool 0 starts at 2 * 1089 * 32 = 69696.
    HRESULT hr = p->mVBs[vb]->Lock(index * size, size, &data, D3DLOCK_NOSYSLOCK);
    Check(hr == D3D_OK && data, "hr == D3D_OK", __LINE__);
    STerrainVertex* out = (STerrainVertex*)data;
    for (int a = 0; a <= p->mnCells; a++)
        for (int b = 0; b <= p->mnCells; b++)
            *out++ = Vertex(sec, p0 + a * st, p0 + b * st, false);
    p->mVBs[vb]->Unlock();
}

void Queue(STerrainSector* sec, int handle)
{
    // Recorded here so that D3D_FreeTerrainPools can find the sector and clear its handles.
    gHolders.insert(sec);
    SPool* p = nullptr;
    SSlot* s = SlotOf(handle, &p);
    if (s)
        gQueue.push_back(SQueued{ s->mnWord, sec });
}

int Step(int lod)
{
    // The clamp keeps the shift defined. Levels 0 to 4 give 1, 2, 4, 8 and 16; higher ones stay at
    // 16, so the edge strips still have a middle line to reach.
    int s = 1 << (lod < 0 ? 0 : (lod > 30 ? 30 : lod));
    return s >= 32 ? 16 : s;
}

void CountTris(int lod)
{
    // Counts the plain grid of the level whatever is really drawn: level 2 has 8 * 8 * 2 = 128
    // triangles.
    int s = 1 << (lod > 5 ? 5 : lod);
    gTerrainStats.mnTris += (32 / s) * (32 / s) * 2;
}

// Keeps at most one slot per sector: number 0 for the whole grid at full detail, number 1 for the
// inner grid of a sector whose edges are drawn separately. Heights are copied only when a slot is
// filled, so changed heights show only after the slot has been freed.
void DrawNear(STerrainSector* sec)
{
    CountTris(sec->mnLod);
    bool f[4];
    Flags(sec, f);
    // The whole grid includes the sides, so it can be used only when no side has to be fitted to a
    // coarser neighbour.
    if (sec->mnLod == 0 && !f[0] && !f[1] && !f[2] && !f[3])
    {
        FreeSlot(&sec->mnVertexSlots[1]);
        if (!sec->mnVertexSlots[0])
        {
            sec->mnVertexSlots[0] = AllocSlot(0);
            FillSlot(sec->mnVertexSlots[0], sec, 0, 1);
        }
        // Without a slot the same grid is drawn at once from the vertex array.
        if (sec->mnVertexSlots[0])
            Queue(sec, sec->mnVertexSlots[0]);
        else
            Rows(sec, 1, 0, 32, 0, 32, false);
        return;
    }
    FreeSlot(&sec->mnVertexSlots[0]);
    // The reduced pools end at level 3 (2 x 2 cells); a coarser near
    // sector draws as level 3.
    int lod = sec->mnLod > 3 ? 3 : sec->mnLod;
    int st = Step(lod);
    EdgeStrips(sec, st, f, false);
    int   k = lod + 1;
    SPool* p = nullptr;
    SSlot* s = SlotOf(sec->mnVertexSlots[1], &p);
    // The inner grid is kept while level and pool still match. It does not depend on the neighbour
    // flags, since just the edge strips change with them.
    if (!s || sec->mnListLod != lod || p != &gPools[k])
    {
        FreeSlot(&sec->mnVertexSlots[1]);
        sec->mnVertexSlots[1] = AllocSlot(k);
        sec->mnListLod = (uint8_t)lod;
        FillSlot(sec->mnVertexSlots[1], sec, st, st);
    }
    if (sec->mnVertexSlots[1])
        Queue(sec, sec->mnVertexSlots[1]);
    else
        Rows(sec, st, st, 32 - st, st, 32 - st, false);
}

// Caches nothing, because the alpha in each vertex follows the view. At step 8 it draws the sector
// as 4 x 4 cells without fitted sides and gives its slots back; at other steps the slots stay with
// the sector.
void DrawFar(STerrainSector* sec)
{
    CountTris(sec->mnLod);
    int st = Step(sec->mnLod);
    if (st == 8)
    {
        FreeSlot(&sec->mnVertexSlots[0]);
        FreeSlot(&sec->mnVertexSlots[1]);
        Rows(sec, 8, 0, 32, 0, 32, true);
        return;
    }
    bool f[4];
    Flags(sec, f);
    EdgeStrips(sec, st, f, true);
    // At step 16 this draws no rows, as 16 is not below 16: the edge strips already meet in the
    // middle.
    Rows(sec, st, st, 32 - st, st, 32 - st, true);
}
} // namespace

void D3D_InitTerrainPools()
{
    // Cheap to call every frame. Without a device nothing is marked, so a later call tries again;
    // a pool that failed is not retried until the pools are freed.
    if (gbPoolsMade || !Device())
        return;
    gbPoolsMade = true;
    // Pool 0 holds whole sectors. The others hold the inner grid of 32 / st - 2 cells: 30, 14, 6
    // and 2 for steps 1, 2, 4 and 8.
    static const int cells[D3D_TERRAIN_POOLS] = { 32, 30, 14, 6, 2 };
    for (int k = 0; k < D3D_TERRAIN_POOLS; k++)
        MakePool(k, cells[k]);
}

void D3D_FreeTerrainPools()
{
    for (SPool& p : gPools)
    {
        for (IDirect3DVertexBuffer8* vb : p.mVBs)
            if (vb)
                vb->Release();
        if (p.mpIB)
            p.mpIB->Release();
        // The buffers must be released before this, since the assignment only drops the pointers.
        p = SPool();
    }
    // A handle left standing would point at a foreign record once the pools are made again.
    for (STerrainSector* s : gHolders)
        s->mnVertexSlots[0] = s->mnVertexSlots[1] = 0;
    gHolders.clear();
    gQueue.clear();
    gbPoolsMade = false;
    gTerrainStats.mnPoolsUsed = 0;
}

// Leaves the outputs alone when k is out of range. For an invalid pool they are still written, and
// the result is 0.
int D3D_TerrainPoolInfo(int k, int* vertsPerVB, int* slotsPerVB, int* buffers)
{
    if (k < 0 || k >= D3D_TERRAIN_POOLS)
        return 0;
    const SPool& p = gPools[k];
    *vertsPerVB = p.mnPerVB;
    *slotsPerVB = p.mnSlotsPerVB;
    *buffers = (int)p.mVBs.size();
    return p.mbValid;
}

uint32_t D3DTerrainFarAlpha(float distance, float fadeK)
{
    // The fade goes below zero past the far distance: it stops at clear
    // instead of wrapping round to opaque.
    float a = (16 - distance * fadeK) * 255.0f;
    // Full alpha holds while distance * fadeK is at most 15 and reaches zero at 16; 15.5 gives
    // 127. The negated test also turns a NaN into 0 before the cast.
    return !(a > 0) ? 0u : (a > 255 ? 255u : (uint32_t)a);
}

uint32_t D3D_TerrainSlotWord(int handle)
{
    SPool* p = nullptr;
    SSlot* s = SlotOf(handle, &p);
    // 0 stands for no slot, but it is also the word of the first slot in pool 0.
    return s ? s->mnWord : 0;
}

void gfTerrainFreeSector(STerrainSector* s)
{
    if (!s)
        return;
    FreeSlot(&s->mnVertexSlots[0]);
    FreeSlot(&s->mnVertexSlots[1]);
    // Once erased, the sector is no longer written to when the pools are freed.
    gHolders.erase(s);
}

void gfTerrainDraw(CRETerrain* t)
{
    CRender3DD3D*     r = gpRendererD3D;
    IDirect3DDevice8* d = Device();
    if (!t || !r || !d)
        return;
    // Set before the sectors are drawn, because Fade places each far vertex in the lookup by these
    // offsets.
    t->mOff0 = gView.mOrigin[0] - (float)t->mnOrigin;
    t->mOff1 = gView.mOrigin[1] - (float)t->mnOrigin;
    gQueue.clear();
    D3D_InitTerrainPools();
    r->mfSetCullMode(1);
    if (FAILED(d->SetVertexShader(D3D_TERRAIN_FVF)))
        return;
    r->mfStateWord(CV_r_ShowLines.mnValue ? 0x11000u : 0x165u);
    gTerrainStats.mnVisible += t->mVisible.mnUse;
    for (int n = 0; n < t->mVisible.mnUse; n++)
    {
        STerrainSector* s = t->mVisible.mpData[n];
        // Needed for the strips drawn at once; queued grids bind their texture again in the second
        // loop.
        r->mfBindTexture(s->mnTexture, 0);
        if (s->mfDistance >= t->mfFarDistance)
            DrawFar(s);
        else
            DrawNear(s);
        s->mfLastDrawn = gAppTime;
    }
    // The key is pool and buffer together, so grids of one buffer follow each other and the stream
    // changes once per buffer. Within a buffer the visible order is kept.
    std::stable_sort(gQueue.begin(), gQueue.end(),
                     [](const SQueued& a, const SQueued& b) { return (a.mnWord >> 20) < (b.mnWord >> 20); });
    // No shifted word has more than 12 bits, so the first grid always sets the stream. That
    // matters because DrawPrimitiveUP leaves stream 0 unset.
    uint32_t last = 0xFFFFFFFFu;
    for (const SQueued& q : gQueue)
    {
        const SPool& p = gPools[q.mnWord >> 29];
        uint32_t     vb = (q.mnWord >> 20) & 0x1FF;
        HRESULT      hr;
        if ((q.mnWord >> 20) != last)
        {
            last = q.mnWord >> 20;
            hr = d->SetStreamSource(0, p.mVBs[vb], sizeof(STerrainVertex));
            Check(hr == D3D_OK, "hr == D3D_OK", __LINE__);
            gTerrainStats.mnPoolsUsed++;
        }
        r->mfBindTexture(q.mpSector->mnTexture, 0);
        // The base vertex moves the shared indices to this slot: position 3 in pool 4 starts at
        // vertex 3 * 9 = 27. The vertex range in the draw call is therefore relative and starts at
        // 0.
        hr = d->SetIndices(p.mpIB, (q.mnWord & 0xFFFFF) * (UINT)p.mnVerts);
        Check(hr == D3D_OK, "hr == D3D_OK", __LINE__);
        hr = d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)p.mnVerts, 0, (UINT)p.mnTris);
        Check(hr == D3D_OK, "hr == D3D_OK", __LINE__);
    }
    if (r->mDev.mCaps.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS)
        d->SetTextureStageState(1, D3DTSS_MIPMAPLODBIAS, 0);
    for (int k = 0; k < D3D_TERRAIN_POOLS; k++)
        gTerrainStats.mnPools[k] += (int)gPools[k].mSlots.size();
}
