#pragma once
// The animated-blend pass's walk, the same in both drivers: the pass's row
// of the render buffer's animation table holds one texture a slot and the
// slot's first quad; the quads of a slot are chained through the spare
// fourth word of their normals (vertex count, first index, index count,
// next quad), and quads that follow each other in the buffer are one draw.
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/TexLayer.h"
#include <cstdint>
#include <cstring>

// The chain word k of a vertex (the spare fourth word of its normal).
inline uint32_t gfRB_ChainWord(int vertex, int k)
{
    uint32_t w;
    memcpy(&w, gRenderBuf.pNormals + (size_t)(vertex + k) * 4 + 3, 4);
    return w;
}

// Puts each slot's texture on layer l0 of the pass in turn; when bind(l0)
// takes it, calls draw(first vertex, vertex count, first index, index count)
// for each run of the slot whose indices lie in the buffer, then
// release(l0). Layer 0's own texture is put back at the end. A pass past
// the fourth has no row and draws nothing.
template <class Bind, class Draw, class Release>
void gfRB_DrawAnimSlots(SEfPass* pass, STexLayer* l0, Bind bind, Draw draw, Release release)
{
    SRenderBuf& rb = gRenderBuf;
    long row = pass - rb.pPasses;
    if (row < 0 || row >= 4 || !l0)
        return;
    STexPic* saved = l0->mpTexPic;
    for (int slot = 0; slot < 32; slot++)
    {
        STexPic* tex = rb.AnimTextures[row][slot];
        if (!tex)
            break;
        int first = rb.AnimFirstQuad[row][slot] - 1;
        if (first < 0)
            continue;
        l0->mpTexPic = tex;
        if (!bind(l0))
            continue;
        int v = first;
        while (v >= 0 && v + 3 < rb.nVerts)
        {
            int runVerts = 0, runFirst = (int)gfRB_ChainWord(v, 1), runCount = 0, w = v;
            while (w >= 0 && w + 3 < rb.nVerts && w == v + runVerts)
            {
                runVerts += (int)gfRB_ChainWord(w, 0);
                runCount += (int)gfRB_ChainWord(w, 2);
                int next = (int)gfRB_ChainWord(w, 3);
                w = next ? next : -1;
            }
            if (runFirst >= 0 && runFirst + runCount <= rb.nIndices)
                draw(v, runVerts, runFirst, runCount);
            v = w;
        }
        release(l0);
    }
    l0->mpTexPic = saved;
}
