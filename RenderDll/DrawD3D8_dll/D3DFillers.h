#pragma once
// Pixel-format fillers: the conversion of a texture record's system-memory
// level into a locked device level of the filler's format, the best-filler
// table chosen from the formats the device offers, and the choice of a
// filler for a binding.
#include "Platform/D3D8/D3D8.h"
#include <cstdint>

enum ED3DFiller
{
    FILLER_8888_8888,
    FILLER_8888_1555,
    FILLER_8888_0555,
    FILLER_8888_4444,
    FILLER_8888_0565,
    FILLER_8_U8V8,
    FILLER_8_U5V5L6,
    FILLER_8_DXT1,
    FILLER_8_DXT3,
    FILLER_8_DXT5,
    FILLER_8_PAL8,
    FILLER_COUNT,
    FILLER_NONE = -1,
};

// Filler kinds: the columns of the best-filler table.
enum
{
    FILLKIND_COLOR,
    FILLKIND_ALPHA,
    FILLKIND_BUMP,
    FILLKIND_COUNT = 5,
};

// Record flags the choice reads.
enum
{
    FT_DXT1     = 0x400000,
    FT_DXT3     = 0x800000,
    FT_DXT5     = 0x1000000,
    FT_PALETTED = 0x2000000,
};

// Bind kinds of the bump passes; bit 0x1000 marks an effector layer.
enum
{
    BIND_BUMP_HEIGHT = 160,
    BIND_BUMP_SECOND = 176,
    BIND_FROM_LAYER  = 0x1000,
    BIND_ALPHATEST   = 0x70000000,
};

D3DFORMAT   D3DFillerFormat(int filler);
const char* D3DFillerName(int filler);

// One level into a locked surface at its pitch. src is the level's bytes:
// blue, green, red, alpha per pixel for the 32-bit fillers, one height byte
// a texel for the bump fillers, the compressed blocks or the indices for
// the others. A side below 1 stores nothing.
void D3DUploadMipmap(int filler, const uint8_t* src, int width, int height, uint8_t* dst, int pitch);

// The best-filler table from the fillers whose formats were found. Returns
// null, or the fatal text when no alpha or colour filler exists; *noAlpha
// is set when the 4444 warning applies.
struct SD3DFillerTable
{
    int mnEntry[2][FILLKIND_COUNT];
};
const char* D3DBuildFillerTable(const bool found[FILLER_COUNT], SD3DFillerTable* table, bool* noAlpha);

// The table mapping the low byte of a bind kind to a filler kind.
void D3DBuildTextureKindTable(uint8_t table[256]);

// The filler for a binding: row 1 when the back buffer or the texture bits
// are below 24. FILLER_NONE when the table has none (the caller then draws
// without the texture).
int D3DChooseFiller(const SD3DFillerTable& table, const uint8_t kindTable[256], int row, uint32_t recordFlags,
                    int kind);
