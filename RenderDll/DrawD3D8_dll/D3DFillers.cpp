// The eleven pixel-format fillers, the best-filler table and the choice of
// a filler for a binding.
#include "RenderDll/DrawD3D8_dll/D3DFillers.h"
#include <cstring>
#include <initializer_list>

namespace {

// Converts system-memory texture levels into the byte layout of a device format and decides which
// conversion a binding gets. An ED3DFiller value ties the parts together: it indexes gFillers and
// the found flags, and it selects the branch in D3DUploadMipmap. D3DBuildFillerTable and
// D3DBuildTextureKindTable must both have run before D3DChooseFiller, which looks up a filler kind
// in one table and the filler in the other. No function here keeps state between calls; the tables
// belong to the caller.
struct SFillerInfo
{
    D3DFORMAT   mFormat;
    const char* mpName;
};

// Indexed directly by ED3DFiller, so the rows must stay in the order of that enum.
const SFillerInfo gFillers[FILLER_COUNT] =
{
    { D3DFMT_A8R8G8B8, "STexFiller8888_8888" },
    { D3DFMT_A1R5G5B5, "STexFiller8888_1555" },
    { D3DFMT_X1R5G5B5, "STexFiller8888_0555" },
    { D3DFMT_A4R4G4B4, "STexFiller8888_4444" },
    { D3DFMT_R5G6B5,   "STexFiller8888_0565" },
    { D3DFMT_V8U8,     "STexFiller8_U8V8" },
    { D3DFMT_L6V5U5,   "STexFiller8_U5V5L6" },
    { D3DFMT_DXT1,     "STexFiller8_DXT1" },
    { D3DFMT_DXT3,     "STexFiller8_DXT3" },
    { D3DFMT_DXT5,     "STexFiller8_DXT5" },
    { D3DFMT_P8,       "STexFiller8_Pal8" },
};

inline void Put16(uint8_t* p, unsigned v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// One 32-bit pixel (blue, green, red, alpha) as a 16-bit texel.
unsigned Pack16(int filler, const uint8_t* s)
{
    unsigned b = s[0], g = s[1], r = s[2], a = s[3];
    switch (filler)
    {
    // Channels are cut, not rounded, and a nonzero alpha sets the top bit: r 255, g 128, b 8, a 1
    // give 0x8000 | 0x7C00 | 0x200 | 1 = 0xFE01.
    case FILLER_8888_1555: return (a ? 0x8000u : 0u) | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    case FILLER_8888_0555: return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    case FILLER_8888_4444: return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
    default:               return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    }
}

// du and dv of the height texel (x, y); rows wrap, or clamp at the top and
// bottom edges.
void BumpTexel(const uint8_t* h, int w, int n, int x, int y, bool clampRows, uint8_t* out)
{
    // Adding w - 1 keeps the left operand of % from going negative: at x = 0 the read falls on
    // column w - 1.
    int left = h[y * w + (x + w - 1) % w];
    int right = h[y * w + (x + 1) % w];
    int centre = h[y * w + x];
    int up, down;
    if (clampRows)
    {
        up = h[(y > 0 ? y - 1 : 0) * w + x];
        down = h[(y < n - 1 ? y + 1 : n - 1) * w + x];
    }
    else
    {
        up = h[((y + n - 1) % n) * w + x];
        down = h[((y + 1) % n) * w + x];
    }
    // At a texel lower than both neighbours the plain slope can vanish, so the drop from the left
    // is used: left 10, centre 4, right 10 give 6 instead of 0.
    int du = centre < left && centre < right ? left - centre : left - right;
    out[0] = (uint8_t)(int8_t)du;
    out[1] = (uint8_t)(int8_t)(up - down);
}

} // namespace

D3DFORMAT D3DFillerFormat(int filler)
{
    return filler >= 0 && filler < FILLER_COUNT ? gFillers[filler].mFormat : D3DFMT_UNKNOWN;
}

const char* D3DFillerName(int filler)
{
    return filler >= 0 && filler < FILLER_COUNT ? gFillers[filler].mpName : "none";
}

void D3DUploadMipmap(int filler, const uint8_t* src, int width, int height, uint8_t* dst, int pitch)
{
    if (width < 1 || height < 1 || !src || !dst)
        return;
    switch (filler)
    {
    case FILLER_8888_8888:
        // The source rows are tightly packed while the device rows lie pitch bytes apart, so one
        // copy of the whole level would not do.
        for (int y = 0; y < height; y++)
            memcpy(dst + (size_t)y * pitch, src + (size_t)y * width * 4, (size_t)width * 4);
        break;
    case FILLER_8888_1555:
    case FILLER_8888_0555:
    case FILLER_8888_4444:
    case FILLER_8888_0565:
        for (int y = 0; y < height; y++)
        {
            const uint8_t* s = src + (size_t)y * width * 4;
            uint8_t* d = dst + (size_t)y * pitch;
            for (int x = 0; x < width; x++)
                Put16(d + x * 2, Pack16(filler, s + x * 4));
        }
        break;
    case FILLER_8_U8V8:
    case FILLER_8_U5V5L6:
    {
        // The 5-6-5 bump format leaves its last column out, as V8U8 bytes.
        bool l6 = filler == FILLER_8_U5V5L6;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < (l6 ? width - 1 : width); x++)
                BumpTexel(src, width, height, x, y, l6, dst + (size_t)y * pitch + x * 2);
        break;
    }
    case FILLER_8_DXT1:
    case FILLER_8_DXT3:
    case FILLER_8_DXT5:
    {
        // Sizes round up to whole 4x4 blocks: width 5 takes 2 blocks, 16 bytes in DXT1 and 32 in
        // the others. Here pitch spans a row of blocks, not a row of texels.
        size_t row = (size_t)((width + 3) / 4) * (filler == FILLER_8_DXT1 ? 8 : 16);
        for (int y = 0; y < (height + 3) / 4; y++)
            memcpy(dst + (size_t)y * pitch, src + (size_t)y * row, row);
        break;
    }
    case FILLER_8_PAL8:
        for (int y = 0; y < height; y++)
            memcpy(dst + (size_t)y * pitch, src + (size_t)y * width, (size_t)width);
        break;
    default:
        break;
    }
}

const char* D3DBuildFillerTable(const bool found[FILLER_COUNT], SD3DFillerTable* table, bool* noAlpha)
{
    for (int r = 0; r < 2; r++)
        for (int k = 0; k < FILLKIND_COUNT; k++)
            table->mnEntry[r][k] = FILLER_NONE;
    *noAlpha = false;
    int color = FILLER_NONE, alpha = FILLER_NONE, bump = FILLER_NONE;
    if (found[FILLER_8888_8888])
        color = alpha = FILLER_8888_8888;
    else
    {
        if (found[FILLER_8888_4444])
            alpha = FILLER_8888_4444;
        else
        {
            *noAlpha = true;
            for (int f : { FILLER_8888_1555, FILLER_8888_0565, FILLER_8888_0555 })
                if (alpha == FILLER_NONE && found[f])
                    alpha = f;
        }
        // The 1555 format is not tried for colour, so a device offering nothing else gets an alpha
        // filler but still fails below.
        if (found[FILLER_8888_0565])
            color = FILLER_8888_0565;
        else if (found[FILLER_8888_0555])
            color = FILLER_8888_0555;
    }
    if (alpha == FILLER_NONE)
        return "Can't find alpha pixel formats\n";
    if (color == FILLER_NONE)
        return "Can't find color pixel formats\n";
    // A missing bump format is no failure: the column stays FILLER_NONE.
    if (found[FILLER_8_U8V8])
        bump = FILLER_8_U8V8;
    else if (found[FILLER_8_U5V5L6])
        bump = FILLER_8_U5V5L6;
    for (int r = 0; r < 2; r++)
    {
        table->mnEntry[r][FILLKIND_COLOR] = color;
        table->mnEntry[r][FILLKIND_ALPHA] = alpha;
        // With 8888, entry 3 (unused by the choice) is filled too.
        if (color == FILLER_8888_8888)
            table->mnEntry[r][3] = FILLER_8888_8888;
        table->mnEntry[r][FILLKIND_BUMP] = bump;
    }
    return nullptr;
}

void D3DBuildTextureKindTable(uint8_t table[256])
{
    for (int i = 0; i < 256; i++)
        table[i] = i >= 0xA0 && i <= 0xAF ? FILLKIND_BUMP : FILLKIND_COLOR;
    table[0x56] = table[0x62] = table[0x65] = FILLKIND_ALPHA;
}

int D3DChooseFiller(const SD3DFillerTable& table, const uint8_t kindTable[256], int row, uint32_t recordFlags,
                    int kind)
{
    // Compressed and paletted records bypass the table, since their bytes are copied as they are
    // and need the matching format.
    if (recordFlags & FT_DXT1)
        return FILLER_8_DXT1;
    if (recordFlags & FT_DXT3)
        return FILLER_8_DXT3;
    if (recordFlags & FT_DXT5)
        return FILLER_8_DXT5;
    if (recordFlags & FT_PALETTED)
        return FILLER_8_PAL8;
    // Any one of the BIND_ALPHATEST bits is enough; otherwise masking drops the layer bit, so
    // 0x10A0 looks up 0xA0 and gives the bump kind.
    int fillKind = (kind & BIND_ALPHATEST) ? (int)FILLKIND_ALPHA : (int) kindTable[kind & 0xFF];
    return table.mnEntry[row ? 1 : 0][fillKind];
}
