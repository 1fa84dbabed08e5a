// DDS: DXT1/3/5 blocks kept as they are, or uncompressed 32- and 24-bit
// surfaces as 32-bit pixels in the stored blue, green, red, alpha order.
#include <cstring>
#include "RenderDll/Common/ImageReaders.h"

// Validates the header, then takes one of two paths. Compressed data is copied whole into
// mpIndices, with mnBits and mnTransparent reused for its byte size and mip count, and mpPixels
// stays null. Uncompressed data is expanded or copied row by row into mpPixels, top level only.
// Failures leave their reason in gnImageError, which the caller must check before using the
// record.
void ImageDDS(SImageFile* img, const unsigned char* data, int len)
{
    gnImageError = IMGERR_OK;
    if (len < 128 || memcmp(data, "DDS ", 4) || ImageU32(data + 4) != 124) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    int64_t height = (int)ImageU32(data + 12);
    int64_t width = (int)ImageU32(data + 16);
    int64_t pitch = ImageU32(data + 20);
    unsigned mips = ImageU32(data + 28);
    unsigned pfFlags = ImageU32(data + 80);
    const unsigned char* fourcc = data + 84;
    unsigned bitCount = ImageU32(data + 88);
    unsigned alphaMask = ImageU32(data + 104);
    int64_t size = len - 128;
    const unsigned char* src = data + 128;

    if ((gnImageError = ImageSizeStatus(width, height)))
        return;

    int format = 0, block = 0;
    if (!memcmp(fourcc, "DXT1", 4)) {
        format = IMG_DXT1;
        block = 8;
    } else if (!memcmp(fourcc, "DXT3", 4)) {
        format = IMG_DXT3;
        block = 16;
    } else if (!memcmp(fourcc, "DXT5", 4)) {
        format = IMG_DXT5;
        block = 16;
    }

    if (format) {
        if (!mips)
            mips = 1;
        // Every declared level must be in the file.
        int64_t need = 0, w = width, h = height;
        unsigned levels = 1;
        // Counts the halvings of the longer side down to 1: 256 x 64 allows 9 levels.
        for (int64_t m = width > height ? width : height; m > 1; m >>= 1)
            levels++;
        if (mips > levels) {
            gnImageError = IMGERR_FORMAT;
            return;
        }
        for (unsigned l = 0; l < mips; l++) {
            // Partial blocks count as whole ones. An 8 x 8 DXT1 image with 4 levels needs 32 + 8 +
            // 8 + 8 = 56 bytes.
            need += ((w + 3) / 4) * ((h + 3) / 4) * block;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        if (need > size) {
            gnImageError = IMGERR_READ;
            return;
        }
        // The copy takes everything after the header, not just the bytes needed, so the file's
        // remainder is what gets capped.
        if (size > (int64_t)IMG_MAX_PIXELS * 4) {
            gnImageError = IMGERR_MEMORY;
            return;
        }
        img->mpIndices = ImageBlock((size_t)size);
        if (!img->mpIndices) {
            gnImageError = IMGERR_MEMORY;
            return;
        }
        memcpy(img->mpIndices, src, (size_t)size);
        img->mnWidth = (int)width;
        img->mnHeight = (int)height;
        img->mnBits = (int)size;
        img->mnTransparent = (int)mips;
        img->mnFormat = format;
        return;
    }

    int bpp;
    if (pfFlags == 0x41 && bitCount == 32 && alphaMask == 0xFF000000u)
        bpp = 4;
    else if (pfFlags == 0x40 && bitCount == 24)
        bpp = 3;
    else {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    // A pitch smaller than a packed row, including 0, is replaced by the packed size, so rows
    // can't overlap.
    if (pitch < width * bpp)
        pitch = width * bpp;
    // Only the pixels of the last row must be present, not its padding up to the pitch.
    if ((height - 1) * pitch + width * bpp > size) {
        gnImageError = IMGERR_READ;
        return;
    }
    if (!ImageSize(img, width, height))
        return;
    for (int64_t y = 0; y < height; y++) {
        const unsigned char* s = src + y * pitch;
        unsigned char* d = img->mpPixels + y * width * 4;
        if (bpp == 4) {
            // The stored byte order is already the one wanted, so a row is copied as it is, alpha
            // included.
            memcpy(d, s, (size_t)width * 4);
            continue;
        }
        for (int64_t x = 0; x < width; x++, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 255;
        }
    }
    img->mnBits = (int)bitCount;
    img->mnFormat = IMG_DDS_RGBA;
}
