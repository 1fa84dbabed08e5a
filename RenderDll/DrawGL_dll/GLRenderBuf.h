#pragma once
// The OpenGL side of the render buffer: its memory plans, the batch start
// and flush, the draw routines of the effector passes and the render-list
// walk.
#include <cstddef>
#include <cstdint>
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderList.h"

struct SEffector;
struct SEfPass;

// Interleaved vertex layouts, by the effector's layout index: stride, colour
// offset, first texture-coordinate pair (pair k lies 8 x k further on). The
// position is three floats at 0.
struct SVertexLayout
{
    int mnStride, mnColorOffs, mnTexCoordOffs;
};
constexpr SVertexLayout gVertexLayouts[5] = {
    { 24, 12, 16 }, { 32, 12, 16 }, { 40, 12, 16 }, { 36, 24, 28 }, { 32, 16, 24 },
};
// The layout of gfRB_StartHW.
constexpr SVertexLayout gHWVertexLayout = { 32, 16, 24 };
// The largest layout: the per-vertex reserve of every vertex array.
enum { RB_VERTEX_RESERVE = 40, RB_ALIGN = 32 };

// Bytes of the system block for V vertices and T triangles.
constexpr size_t RB_SystemBlockSize(int v, int t, bool bump)
{
    return (size_t)v * 80 + (size_t)t * 12 + 224 + (bump ? (size_t)(v + 2) * 128 : 0);
}
// Bytes of one AGP vertex chunk.
constexpr size_t RB_ChunkSize(int v) { return (size_t)v * RB_VERTEX_RESERVE + RB_ALIGN; }

// Lays the arrays out in a block of RB_SystemBlockSize bytes.
void gfRB_LayOut(uint8_t* block, int v, int t, bool bump);
// The vertex slot of an effector (fast-path effectors take the next AGP
// chunk in turn).
void gfRB_SelectVertexSlot(SEffector* ef);
// Resets the render buffer's pass lists (the driver's resource free).
void gfRB_Free();

// Submits the batch's triangle list by gl_Primitives.
void gfDrawTriangles(int count, const RBIndex* indices);
// Immediate-mode strips rebuilt from a triangle list.
void gfDrawStrips(int count, const RBIndex* indices, void (*emit)(int));
void gfEmitVertex(int index);
// Counters of the flush (batches, vertices, indices, indices times passes,
// vertex chunks taken, fence waits).
struct SRBCounters
{
    int mnBatches, mnVerts, mnIndices, mnIndicesByPass, mnChunks, mnFenceWaits;
};
extern SRBCounters gRBCounters;
