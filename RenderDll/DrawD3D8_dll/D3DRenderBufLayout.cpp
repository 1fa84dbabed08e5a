/*
 * Turns a batch's vertex and triangle limits into byte offsets for the side arrays carved from one
 * memory block, and tabulates stride, colour and texture offsets per vertex format. Nothing is
 * allocated here. A running offset passes from piece to piece, so the order of the carving decides
 * where each array starts.
 */
#include "RenderDll/DrawD3D8_dll/D3DRenderBufLayout.h"
#include <algorithm>
#include <cstddef>

const SRBFormatRow gRBFormats[RB_NUM_FORMATS] = {
    { sizeof(SRBVert0), offsetof(SRBVert0, color), offsetof(SRBVert0, st), 0x142 },
    { sizeof(SRBVert1), offsetof(SRBVert1, color), offsetof(SRBVert1, st), 0x242 },
    { sizeof(SRBVert2), offsetof(SRBVert2, color), offsetof(SRBVert2, st), 0x342 },
    { sizeof(SRBVert3), offsetof(SRBVert3, color), offsetof(SRBVert3, st), 0x152 },
    { sizeof(SRBVert4), offsetof(SRBVert4, color), offsetof(SRBVert4, st), 0x1C4 },
};

static size_t Align32(size_t n)
{
    return (n + 31) & ~(size_t)31;
}

SRBLayout D3D_RBLayout(int verts, int tris)
{
    SRBLayout l {};
    l.bVertsClamped = verts > RB_MAX_VERTS16;
    l.nVerts = std::min(verts, (int)RB_MAX_VERTS16);
    l.nTris = tris;
    const size_t v = (size_t)l.nVerts, t = (size_t)l.nTris;
    size_t at = 0;
    // With 100 vertices the fog factors end, slack included, at 2096, so the texture coordinates
    // start at 2112.
    auto piece = [&at](size_t bytes) {
        size_t start = Align32(at);
        at = start + bytes + 32;
        return start;
    };
    l.nNormals = piece((v + 2) * 16);
    l.nFogFactors = piece(v * 4);
    l.nTexCoords = piece(v * 8);
    l.nTexCoords2 = piece(v * 8);
    l.nColors = piece(v * 4);
    // The fills' indices, 32 bits each; the flush narrows them into the
    // device's 16-bit buffer.
    l.nIndices = piece(t * 12);
    l.nEnd = at;
    // The stated size falls short of the aligned pieces for some settings.
    l.nBlockSize = std::max(40 * v + 12 * t + 192, l.nEnd + 31);
    return l;
}
