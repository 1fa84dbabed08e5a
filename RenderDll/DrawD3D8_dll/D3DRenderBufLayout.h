#pragma once
// The render buffer's vertex formats and the carving of its system block.
#include "Platform/D3D8/D3D8.h"
#include <cstddef>
#include <cstdint>

// The five device vertex layouts; the number is an effector's vertex format.
struct SRBVert0 { float xyz[3]; DWORD color; float st[2]; };
struct SRBVert1 { float xyz[3]; DWORD color; float st[2][2]; };
struct SRBVert2 { float xyz[3]; DWORD color; float st[3][2]; };
struct SRBVert3 { float xyz[3]; float normal[3]; DWORD color; float st[2]; };
struct SRBVert4 { float xyzrhw[4]; DWORD color; DWORD specular; float st[2]; };
static_assert(sizeof(SRBVert0) == 24 && sizeof(SRBVert1) == 32 && sizeof(SRBVert2) == 40 &&
              sizeof(SRBVert3) == 36 && sizeof(SRBVert4) == 32, "device vertex layouts");

struct SRBFormatRow
{
    int   mStride;
    int   mColorOffset;
    int   mTexOffset;
    DWORD mFVF;
};
enum { RB_NUM_FORMATS = 5, RB_MAX_VERTS16 = 65536 };
extern const SRBFormatRow gRBFormats[RB_NUM_FORMATS];

// Where the side arrays lie in the system block: offsets from the block's
// first 32-byte boundary, each piece on a boundary of its own and followed
// by 32 bytes of slack; nBlockSize covers an unaligned block start. The
// vertices stop at RB_MAX_VERTS16, so that every index of a batch fits the
// device's 16-bit index buffers.
struct SRBLayout
{
    int    nVerts;
    int    nTris;
    bool   bVertsClamped;   // the setting asked for more than 16-bit indices reach
    size_t nNormals, nFogFactors, nTexCoords, nTexCoords2, nColors, nIndices;
    size_t nEnd;            // end of the last piece's slack
    size_t nBlockSize;
};
SRBLayout D3D_RBLayout(int verts, int tris);
