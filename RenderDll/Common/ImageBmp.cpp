// Windows bitmaps: 8-bit paletted (plain or RLE8), 24- and 32-bit true colour.
// Rows are stored bottom-up, each padded to 4 bytes.
#include <cstring>
#include "RenderDll/Common/ImageReaders.h"

// RLE8 into the index block; false when the data ends before the bitmap does.
static bool DecodeRle8(SImageFile* img, const unsigned char* data, int len, int pos)
{
    const int w = img->mnWidth, h = img->mnHeight;
    int x = 0, y = 0;   // y counts rows from the bottom
    auto put = [&](int v) {
        // Pixels past the right edge or above the top row are dropped, though x still advances.
        // File row y = 0 is the bottom one, so it lands in the last row of the index block.
        if (x < w && y < h)
            img->mpIndices[(size_t)(h - 1 - y) * w + x] = (unsigned char)v;
        x++;
    };
    while (y < h) {
        if (len - pos < 2)
            return false;
        int count = data[pos], value = data[pos + 1];
        pos += 2;
        if (count) {
            // A run stops at the right edge; its remainder is discarded, not wrapped to the next
            // row.
            while (count-- > 0 && x < w)
                put(value);
            continue;
        }
        switch (value) {
        case 0:   // end of line
            x = 0;
            y++;
            break;
        case 1:   // end of bitmap
            return true;
        case 2:   // move
            if (len - pos < 2)
                return false;
            // The move clamps x to w, so later pixels on that row are dropped. Skipped pixels keep
            // the index 0 that the block was cleared to.
            x = x + data[pos] < w ? x + data[pos] : w;
            y += data[pos + 1];
            pos += 2;
            break;
        default:  // literal run, padded to an even count
            if (len - pos < value)
                return false;
            for (int i = 0; i < value; i++)
                put(data[pos + i]);
            // Literal runs are padded to two bytes: 5 indices advance pos by 6. If the pad byte is
            // past the end, len - pos goes negative and the next length check fails.
            pos += value + (value & 1);
            break;
        }
    }
    return true;
}

// Checks header, sizes and data extent before allocating, then fills either the palette and
// indices or the RGBA pixels. The result is reported through gnImageError.
void ImageBMP(SImageFile* img, const unsigned char* data, int len)
{
    gnImageError = IMGERR_OK;
    if (len < 54 || data[0] != 'B' || data[1] != 'M' || ImageU32(data + 14) != 40) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    int64_t offset = ImageU32(data + 10);
    // Read as signed, so a negative width or height is turned away by ImageSizeStatus as a format
    // error.
    int64_t width = (int)ImageU32(data + 18);
    int64_t height = (int)ImageU32(data + 22);
    unsigned bits = ImageU16(data + 28);
    unsigned compression = ImageU32(data + 30);
    unsigned used = ImageU32(data + 46);

    bool paletted = bits == 8 && used != 0 && (compression == 0 || compression == 1);
    bool trueColour = (bits == 24 || bits == 32) && used == 0 && (compression == 0 || compression == 3);
    if ((!paletted && !trueColour) || offset < 54) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    if ((gnImageError = ImageSizeStatus(width, height)))
        return;
    if (offset >= len) {
        gnImageError = IMGERR_READ;
        return;
    }

    const int64_t bpp = bits / 8;
    // Rounds the row up to 4 bytes: 5 pixels at 24 bits are 15 bytes, stored as 16.
    const int64_t stride = (width * bpp + 3) & ~(int64_t)3;
    if ((paletted && compression == 0) || trueColour) {
        // The last row may lack its padding: 5 x 2 at 24 bits needs 16 + 15 = 31 bytes. RLE data
        // has no fixed size, so DecodeRle8 checks it as it goes.
        if (offset + stride * (height - 1) + width * bpp > len) {
            gnImageError = IMGERR_READ;
            return;
        }
    }
    if (!ImageSize(img, width, height))
        return;
    img->mnFormat = IMG_BMP;
    img->mnBits = (int)bits;

    if (paletted) {
        img->mpPalette = ImageBlock(768);
        if (!img->mpPalette) {
            gnImageError = IMGERR_MEMORY;
            return;
        }
        // Only the entries the file holds, and no further than its end.
        int64_t n = used < 256 ? used : 256;
        for (int64_t i = 0; i < n && 54 + i * 4 + 3 <= len; i++) {
            const unsigned char* e = data + 54 + i * 4;
            // Entries are stored blue, green, red and a fourth byte that is ignored; the palette
            // wants red first.
            img->mpPalette[i * 3 + 0] = e[2];
            img->mpPalette[i * 3 + 1] = e[1];
            img->mpPalette[i * 3 + 2] = e[0];
        }
        if (compression == 1) {
            if (!DecodeRle8(img, data, len, (int)offset))
                gnImageError = IMGERR_READ;
            return;
        }
        // Only the indices are filled for paletted images; mpPixels keeps the opaque black set by
        // mfAllocate.
        for (int64_t y = 0; y < height; y++)
            memcpy(img->mpIndices + (height - 1 - y) * width, data + offset + y * stride, (size_t)width);
        return;
    }

    for (int64_t y = 0; y < height; y++) {
        const unsigned char* s = data + offset + y * stride;
        unsigned char* d = img->mpPixels + (height - 1 - y) * width * 4;
        for (int64_t x = 0; x < width; x++, s += bpp, d += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            // 24-bit rows carry no alpha, so they become opaque.
            d[3] = bpp == 4 ? s[3] : 255;
        }
    }
}
