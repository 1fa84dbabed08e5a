// Client polygons and screen quads: fan indices, then the vertices in the
// batch's format.
#include "RenderDll/Common/RendElements/REClientPoly.h"
#include <cstring>
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RendElements/REEffects.h"

// Holds the fixed polygon and quad arrays with their counts, and turns each element into vertices
// and indices in the shared gRenderBuf. Both fills take the same path: check for room, append
// indices, write vertices at the write pointer, then advance the pointer and the counts. The order
// matters, because indices and side-array positions are worked out from nVerts as it stood before
// this element.
CREClientPolys gClientPolys[MAX_CLIENT_POLYS];
int            gnClientPolys = 0;
CREClientQuads gClientQuads[MAX_CLIENT_POLYS];
int            gnClientQuads = 0;
SClientPolyStats gClientPolyStats;

enum { VF_TEX = 1, VF_COLOR = 2, VF_SEPTEX = 8 };

// Swaps the lowest byte with the third and keeps the other two when the device wants the opposite
// order: 0x11223344 becomes 0x11443322.
static uint32_t DeviceColor(uint32_t c)
{
    if (!gbColorOrderSwap)
        return c;
    return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF);
}

static void AppendIndices(const uint8_t* indices, int n)
{
    SRenderBuf& rb = gRenderBuf;
    // Element indices count from 0, so they are rebased onto the batch: with nVerts at 100, 0 1 2
    // become 100 101 102. nIndices is left for the caller to advance.
    for (int i = 0; i < n; i++)
        rb.pIndices[rb.nIndices + i] = (RBIndex)(indices[i] + rb.nVerts);
}

// The word argument counts in steps of four bytes; memcpy lets the byte pointer be written without
// any alignment demand.
static void PutFloat(uint8_t* v, int word, float f) { memcpy(v + 4 * word, &f, 4); }
static void PutWord(uint8_t* v, int word, uint32_t w) { memcpy(v + 4 * word, &w, 4); }

void gfRB_PutVertex(uint8_t* v, int at, const float* xyz, float s, float t, uint32_t color)
{
    SRenderBuf& rb = gRenderBuf;
    // Bit 32 makes no difference to what is written here, so 35 is handled as 3.
    int code = rb.nVertFormat & ~32;
    switch (code)
    {
    case 0: case 1: case 2: case 3: case 8: case 10:
        PutFloat(v, 0, xyz[0]);
        PutFloat(v, 1, xyz[1]);
        PutFloat(v, 2, xyz[2]);
        break;
    default:
        // An unlisted format writes nothing, yet the callers still advance past the vertex.
        return;
    }
    if (code == 1 || code == 3)
    {
        PutFloat(v + rb.nTexCoordOffs, 0, s);
        PutFloat(v + rb.nTexCoordOffs, 1, t);
    }
    // With bit 8 set, texture coordinates go to a separate array indexed by batch position, not
    // into the vertex; code 10 is this plus a colour inside the vertex.
    if (code == 8 || code == 10)
    {
        rb.pTexCoords[at * 2] = s;
        rb.pTexCoords[at * 2 + 1] = t;
    }
    if (code == 2 || code == 3 || code == 10)
        PutWord(v + rb.nColorOffs, 0, DeviceColor(color));
    // These formats have no colour in the vertex, so it goes to the side array in its given byte
    // order, without the device swap.
    if (code == 1 || code == 8)
        memcpy(rb.pColors + at * 4, &color, 4);
}

void gfRB_PutQuad(const float (*corners)[3], uint32_t color)
{
    SRenderBuf& rb = gRenderBuf;
    static const float st[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    static const int   quad[6] = { 3, 0, 2, 2, 0, 1 };
    // Without a stride the vertices are taken as bare positions, three floats or 12 bytes.
    int stride = rb.nVertStride > 0 ? rb.nVertStride : 12;
    for (int i = 0; i < 6; i++)
        rb.pIndices[rb.nIndices + i] = (RBIndex)(quad[i] + rb.nVerts);
    for (int i = 0; i < 4; i++)
        gfRB_PutVertex(rb.pWritePtr + i * stride, rb.nVerts + i, corners[i], st[i][0], st[i][1], color);
    rb.pWritePtr += 4 * stride;
    rb.nVerts += 4;
    rb.nIndices += 6;
}

CREClientPolys::CREClientPolys() : mpEffector(nullptr), mnVerts(0), mnIndices(0), mVerts{}, mIndices{}
{
    mnKind = eRE_ClientPolys;
    mnFlags = RE_FLAG_ENTITY_SPACE;
}

// Vertices and indices lie inside the object, so the clone gets its own and needs no owner flag;
// only the effector pointer is shared.
CRendElement* CREClientPolys::mfClone() { return new CREClientPolys(*this); }

void CREClientPolys::mfFill()
{
    gClientPolyStats.mnPolysDrawn++;
    // Without room the polygon is dropped whole. It has already been counted as drawn, but its
    // vertices and indices are not added to the statistics.
    if (!gfRB_CheckOverflow(mnVerts, mnIndices))
        return;
    SRenderBuf& rb = gRenderBuf;
    int stride = rb.nVertStride > 0 ? rb.nVertStride : 12;
    AppendIndices(mIndices, mnIndices);
    for (int i = 0; i < mnVerts; i++)
    {
        const SVertex& s = mVerts[i];
        const float    xyz[3] = { s.x, s.y, s.z };
        gfRB_PutVertex(rb.pWritePtr + i * stride, rb.nVerts + i, xyz, s.s, s.t, s.mnColor);
    }
    rb.pWritePtr += mnVerts * stride;
    rb.nVerts += mnVerts;
    rb.nIndices += mnIndices;
    gClientPolyStats.mnPolyVerts += mnVerts;
    gClientPolyStats.mnPolyIndices += mnIndices;
}

CREClientQuads::CREClientQuads() : mpEffector(nullptr), mnVerts(0), mnIndices(0), mVerts{}, mIndices{}
{
    mnKind = eRE_ClientQuads;
    mnFlags = RE_FLAG_ENTITY_SPACE;
}

CRendElement* CREClientQuads::mfClone() { return new CREClientQuads(*this); }

void CREClientQuads::mfFill()
{
    gClientPolyStats.mnQuadsDrawn++;
    if (!gfRB_CheckOverflow(mnVerts, mnIndices))
        return;
    SRenderBuf& rb = gRenderBuf;
    int code = rb.nVertFormat & ~32;
    // Quads use a fixed layout and ignore nVertStride: position in words 0 to 3, colour in word 4,
    // texture coordinates in words 6 and 7. Word 5 is not written.
    enum { STRIDE = 32 };
    AppendIndices(mIndices, mnIndices);
    for (int i = 0; i < mnVerts; i++)
    {
        const SVertex& s = mVerts[i];
        uint8_t*       v = rb.pWritePtr + i * STRIDE;
        int            at = rb.nVerts + i;
        switch (code)
        {
        case 0: case 1: case 2: case 3: case 8: case 10:
            PutFloat(v, 0, s.x);
            PutFloat(v, 1, s.y);
            PutFloat(v, 2, 0);
            PutFloat(v, 3, 1.0f);
            break;
        default:
            // Inside the switch, continue moves on to the next vertex of the loop, skipping the
            // colour and texture writes.
            continue;
        }
        if (code == 2 || code == 3 || code == 10)
            PutWord(v, 4, DeviceColor(s.mnColor));
        if (code == 1 || code == 8)
            memcpy(rb.pColors + at * 4, &s.mnColor, 4);
        if (code == 1 || code == 3)
        {
            PutFloat(v, 6, s.s);
            PutFloat(v, 7, s.t);
        }
        if (code == 8 || code == 10)
        {
            rb.pTexCoords[at * 2] = s.s;
            rb.pTexCoords[at * 2 + 1] = s.t;
        }
    }
    rb.pWritePtr += mnVerts * STRIDE;
    rb.nVerts += mnVerts;
    rb.nIndices += mnIndices;
    gClientPolyStats.mnQuadVerts += mnVerts;
    gClientPolyStats.mnQuadIndices += mnIndices;
}
