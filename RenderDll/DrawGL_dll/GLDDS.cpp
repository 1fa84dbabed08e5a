// DDS files from memory: header, pixel kind, level chain, block decoding.
#include "RenderDll/DrawGL_dll/GLDDS.h"
#include "RenderDll/Common/ImageFile.h"
#include <cstdlib>
#include <cstring>
#include <new>

// The cursor points into the caller's data, which is not copied and so must stay valid until
// reading ends.
static const uint8_t* gpDDSCursor = nullptr;
static int            gnDDSLeft = 0;

void DDS_SetMemory(const uint8_t* data, int size)
{
    gpDDSCursor = data;
    // Null data or a size that is not positive leaves nothing to read, so the next read of a byte
    // or more fails.
    gnDDSLeft = data && size > 0 ? size : 0;
}

int DDS_ReadMemory(int n, void* buffer)
{
    if (n < 0 || n > gnDDSLeft)
    {
        // Running short also empties the cursor, so a later, smaller read cannot succeed from the
        // wrong place.
        gnDDSLeft = 0;
        return 0;
    }
    memcpy(buffer, gpDDSCursor, (size_t)n);
    gpDDSCursor += n;
    gnDDSLeft -= n;
    return 1;
}

int DDS_BlockBytes(int kind)
{
    // A DXT1 block is 8 bytes of colour; the other block kinds put 8 bytes of alpha in front of
    // it.
    return (kind & 0xff00) ? 16 : 8;
}

static bool IsDXT(int kind)
{
    return kind == DDSK_DXT1 || kind == DDSK_DXT3 || kind == DDSK_DXT5;
}

int64_t DDS_LevelSize(int w, int h, int kind)
{
    // Sides are rounded up to whole blocks of four texels: 5 x 3 in DXT1 takes 2 * 1 * 8 = 16
    // bytes.
    return (int64_t)((w + 3) / 4) * ((h + 3) / 4) * DDS_BlockBytes(kind);
}

static int64_t PlainLevelSize(int w, int h, int kind)
{
    int bpp = kind == DDSK_R8G8B8 ? 3 : kind == DDSK_A8R8G8B8 ? 4 : 2;
    return (int64_t)w * h * bpp;
}

static void Expand565(uint16_t c, int& r, int& g, int& b)
{
    // The top bits are repeated in the low bits, so a 5-bit 16 becomes 132 and 31 becomes 255. An
    // odd value then gets all its low bits set, so 1 becomes 15 instead of 8.
    int r5 = c >> 11, g6 = (c >> 5) & 63, b5 = c & 31;
    r = (r5 << 3) | (r5 >> 2);
    g = (g6 << 2) | (g6 >> 4);
    b = (b5 << 3) | (b5 >> 3);
    if (r5 & 1)
        r |= 7;
    if (g6 & 1)
        g |= 3;
    if (b5 & 1)
        b |= 7;
}

static uint32_t Pack(int a, int r, int g, int b)
{
    return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

void DXT_ColorPalette(uint16_t c0, uint16_t c1, uint32_t out[4], bool alwaysFour)
{
    int r0, g0, b0, r1, g1, b1;
    Expand565(c0, r0, g0, b0);
    Expand565(c1, r1, g1, b1);
    out[0] = Pack(255, r0, g0, b0);
    out[1] = Pack(255, r1, g1, b1);
    // The order of the two packed words selects the block's mode. In the four-colour mode the
    // added 1 rounds the thirds to the nearest value: 255 and 0 give 170 and 85.
    if (c0 > c1 || alwaysFour)
    {
        out[2] = Pack(255, (2 * r0 + r1 + 1) / 3, (2 * g0 + g1 + 1) / 3, (2 * b0 + b1 + 1) / 3);
        out[3] = Pack(255, (r0 + 2 * r1 + 1) / 3, (g0 + 2 * g1 + 1) / 3, (b0 + 2 * b1 + 1) / 3);
    }
    else
    {
        out[2] = Pack(255, (r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2);
        out[3] = 0;
    }
}

void DXT_AlphaPalette(uint8_t a0, uint8_t a1, uint8_t out[8])
{
    out[0] = a0;
    out[1] = a1;
    // With a0 above a1 six values lie between them: 255 and 0 give 219 for k = 1 and 36 for k = 6.
    // The added 3 rounds the division by 7.
    if (a0 > a1)
        for (int k = 1; k <= 6; k++)
            out[k + 1] = (uint8_t)((a0 * (7 - k) + a1 * k + 3) / 7);
    else
    {
        // Equal or ascending ends give four values between them and make room for a fixed 0 and
        // 255: ends of 0 and 255 give 51, 102, 153 and 204.
        for (int k = 1; k <= 4; k++)
            out[k + 1] = (uint8_t)((a0 * (5 - k) + a1 * k + 2) / 5);
        out[6] = 0;
        out[7] = 255;
    }
}

void DDS_DecodeLevel(const uint8_t* src, int w, int h, uint32_t* dst, int kind)
{
    if (IsDXT(kind))
    {
        // Blocks follow each other row by row, and src moves through the alpha part and then the
        // colour part of each, so every branch must advance it by exactly what it read.
        int bw = (w + 3) / 4, bh = (h + 3) / 4;
        for (int by = 0; by < bh; by++)
            for (int bx = 0; bx < bw; bx++)
            {
                uint8_t alpha[16];
                bool ownAlpha = kind != DDSK_DXT1;
                if (kind == DDSK_DXT3)
                {
                    for (int row = 0; row < 4; row++)
                    {
                        // Each row of alpha is one little-endian word with the leftmost texel in
                        // its lowest four bits. Multiplying by 17 stretches 0 to 15 over 0 to 255.
                        unsigned word = src[row * 2] | src[row * 2 + 1] << 8;
                        for (int x = 0; x < 4; x++)
                            alpha[row * 4 + x] = (uint8_t)(((word >> (4 * x)) & 15) * 17);
                    }
                    src += 8;
                }
                else if (kind == DDSK_DXT5)
                {
                    uint8_t pal[8];
                    DXT_AlphaPalette(src[0], src[1], pal);
                    for (int half = 0; half < 2; half++)
                    {
                        // The 48 index bits after the two end values are read as two groups of
                        // three bytes, each holding 3-bit indices for eight texels, or two rows.
                        const uint8_t* b = src + 2 + half * 3;
                        unsigned bits = b[0] | b[1] << 8 | b[2] << 16;
                        for (int i = 0; i < 8; i++)
                            alpha[half * 8 + i] = pal[(bits >> (3 * i)) & 7];
                    }
                    src += 8;
                }
                uint32_t colors[4];
                DXT_ColorPalette((uint16_t)(src[0] | src[1] << 8), (uint16_t)(src[2] | src[3] << 8), colors,
                                 ownAlpha);
                for (int row = 0; row < 4; row++)
                {
                    uint8_t idx = src[4 + row];
                    int y = by * 4 + row;
                    for (int x = 0; x < 4; x++)
                    {
                        int px = bx * 4 + x;
                        // Blocks at the right and bottom edges can reach past the level. At width
                        // 5 the second block keeps x = 4 and drops 5 to 7.
                        if (px >= w || y >= h)
                            continue;
                        uint32_t c = colors[(idx >> (2 * x)) & 3];
                        if (ownAlpha)
                            c = (c & 0xffffff) | (uint32_t)alpha[row * 4 + x] << 24;
                        dst[(size_t)y * w + px] = c;
                    }
                }
                src += 8;
            }
        return;
    }
    size_t n = (size_t)w * h;
    for (size_t i = 0; i < n; i++)
    {
        switch (kind)
        {
        case DDSK_A8R8G8B8:
            dst[i] = (uint32_t)src[0] | src[1] << 8 | src[2] << 16 | (uint32_t)src[3] << 24;
            src += 4;
            break;
        case DDSK_R8G8B8:
            dst[i] = (uint32_t)src[0] | src[1] << 8 | src[2] << 16 | 0xff000000u;
            src += 3;
            break;
        default:
        {
            unsigned v = src[0] | src[1] << 8;
            src += 2;
            int r, g, b, a = 255;
            if (kind == DDSK_R5G6B5)
            {
                // Unlike Expand565, this does not repeat the top bits; only a set lowest bit fills
                // the low ones. A 5-bit 16 gives 128 and 31 gives 255.
                b = ((v << 3) & 0xf8) | ((v & 1) ? 7 : 0);
                g = ((v >> 3) & 0xfc) | ((v & 0x20) ? 3 : 0);
                r = ((v >> 8) & 0xf8) | ((v & 0x800) ? 7 : 0);
            }
            else if (kind == DDSK_A1R5G5B5)
            {
                b = ((v << 3) & 0xf8) | ((v & 1) ? 7 : 0);
                g = ((v >> 2) & 0xf8) | ((v & 0x20) ? 7 : 0);
                r = ((v >> 7) & 0xf8) | ((v & 0x400) ? 7 : 0);
                a = (v & 0x8000) ? 255 : 0;
            }
            else
            {
                // Four-bit channels work the same way: 8 gives 128, 1 gives 31 and 15 gives 255.
                b = ((v << 4) & 0xf0) | ((v & 1) ? 15 : 0);
                g = (v & 0xf0) | ((v & 0x10) ? 15 : 0);
                r = ((v >> 4) & 0xf0) | ((v & 0x100) ? 15 : 0);
                a = ((v >> 8) & 0xf0) | ((v & 0x1000) ? 15 : 0);
            }
            dst[i] = Pack(a, r, g, b);
            break;
        }
        }
    }
}

static uint32_t U32(const uint8_t* p)
{
    return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

struct SDDSImage
{
    uint8_t* mpData = nullptr;
    // Bytes of one row across all levels side by side, not of the top level alone.
    int      mnStride = 0;
    int      mnWidth = 0, mnHeight = 0, mnComponents = 0;
};

// W, 0 when no level was decoded, -1 for a file that is not read.
static int DDS_ReadImage(SDDSImage& out)
{
    uint8_t magic[4], hdr[124];
    if (!DDS_ReadMemory(4, magic) || memcmp(magic, "DDS ", 4))
        return -1;
    if (!DDS_ReadMemory(124, hdr))
        return -1;
    // Offsets into hdr start after the four magic bytes, so they are 4 lower than positions in the
    // file.
    int height = (int)U32(hdr + 8), width = (int)U32(hdr + 12);
    uint32_t mips = U32(hdr + 24), pfFlags = U32(hdr + 76), bits = U32(hdr + 84);
    uint32_t gmask = U32(hdr + 92), amask = U32(hdr + 100);
    // These limits come before any size is computed, so the products below stay within range. A
    // side with its top bit set turns negative and is refused too.
    if (width <= 0 || height <= 0 || width > IMG_MAX_SIDE || height > IMG_MAX_SIDE ||
        (int64_t)width * height > IMG_MAX_PIXELS)
        return -1;

    int kind = -1;
    bool alpha = false;
    const uint8_t* cc = hdr + 80;
    if (!memcmp(cc, "DXT1", 4))
    {
        kind = DDSK_DXT1;
        // Without this flag the image gets three components, and the alpha of a transparent
        // palette entry is dropped.
        alpha = (pfFlags & 1) != 0;
    }
    else if (!memcmp(cc, "DXT2", 4) || !memcmp(cc, "DXT3", 4))
        kind = DDSK_DXT3, alpha = true;
    else if (!memcmp(cc, "DXT4", 4) || !memcmp(cc, "DXT5", 4))
        kind = DDSK_DXT5, alpha = true;
    else if (pfFlags == 0x40 && bits == 24)
        kind = DDSK_R8G8B8;
    else if (pfFlags == 0x41 && bits == 32 && amask == 0xff000000u)
        kind = DDSK_A8R8G8B8, alpha = true;
    else if (pfFlags == 0x40 && bits == 16 && gmask == 0x7e0)
        kind = DDSK_R5G6B5;
    else if (pfFlags == 0x41 && bits == 16 && amask == 0x8000)
        kind = DDSK_A1R5G5B5, alpha = true;
    else if (pfFlags == 0x41 && bits == 16 && amask == 0xf000)
        kind = DDSK_A4R4G4B4, alpha = true;
    if (kind < 0)
        return -1;

    int levels = 1;
    // A mip count of 0 means one level. Any other count is replaced by the number of halvings that
    // keep the smaller side at 4 or more: 16 x 64 gives sides 16, 8 and 4, so three levels. A
    // smaller side below 4 gives none.
    if (mips)
    {
        levels = 0;
        for (int m = width < height ? width : height; m >= 4; m /= 2)
            levels++;
    }
    int total = 0;
    // Levels stand side by side, so their widths add up: 16 + 8 + 4 = 28. Halving rounds up, as it
    // must in the decoding loop for the columns to fit.
    for (int i = 0, w = width; i < levels; i++, w = (w + 1) / 2)
        total += w;
    int allocHeight = levels > 1 && height < 8 ? 8 : height;
    out.mnWidth = width;
    out.mnHeight = height;
    out.mnComponents = alpha ? 4 : 3;
    out.mnStride = total * out.mnComponents;
    if ((int64_t)out.mnStride * allocHeight > (int64_t)IMG_MAX_PIXELS * 4)
        return -1;
    // Zeroed memory matters because the rows beneath the smaller levels are never written.
    out.mpData = static_cast<uint8_t*>(calloc((size_t)out.mnStride * allocHeight + 1, 1));
    if (!out.mpData)
        return -1;
    if (!levels)
        return 0;

    int column = 0;
    for (int i = 0, w = width, h = height; i < levels; i++)
    {
        int64_t size = IsDXT(kind) ? DDS_LevelSize(w, h, kind) : PlainLevelSize(w, h, kind);
        uint8_t* raw = static_cast<uint8_t*>(calloc((size_t)size + 1, 1));
        uint32_t* texels = static_cast<uint32_t*>(calloc((size_t)w * h + 1, 4));
        // A file that ends inside a level is refused whole, and the levels decoded so far are
        // freed with it.
        if (!raw || !texels || !DDS_ReadMemory((int)size, raw))
        {
            free(raw);
            free(texels);
            free(out.mpData);
            out.mpData = nullptr;
            return -1;
        }
        DDS_DecodeLevel(raw, w, h, texels, kind);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
            {
                uint32_t t = texels[(size_t)y * w + x];
                // The level starts at texel column of each row, and the row step is the stride of
                // the combined image.
                uint8_t* d = out.mpData + (size_t)y * out.mnStride + (size_t)(column + x) * out.mnComponents;
                d[0] = (uint8_t)t;
                d[1] = (uint8_t)(t >> 8);
                d[2] = (uint8_t)(t >> 16);
                if (out.mnComponents == 4)
                    d[3] = (uint8_t)(t >> 24);
            }
        free(raw);
        free(texels);
        column += w;
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    return total;
}

// The outputs are set only on success. totalWidth spans all levels while rowBytes covers the top
// level alone, so stepping down one row takes totalWidth times components.
uint8_t* DDS_Load(int* width, int* height, int* components, int* totalWidth, int* rowBytes)
{
    SDDSImage img;
    int total = DDS_ReadImage(img);
    // Both 0 and -1 end here; mpData is then either null or an image with no levels, and free
    // accepts both.
    if (total < 1)
    {
        free(img.mpData);
        return nullptr;
    }
    *width = img.mnWidth;
    *height = img.mnHeight;
    *components = img.mnComponents;
    *totalWidth = total;
    *rowBytes = img.mnComponents * img.mnWidth;
    return img.mpData;
}
