// Truevision TGA: colour-mapped, true-colour and grey images, plain or
// run-length packed, in any row order and interleave.
#include <cstring>
#include "RenderDll/Common/ImageReaders.h"

namespace {

// Turns a TGA into RGBA pixels. ImageTGA checks the header and the file's length before it
// allocates anything, expands the colour map through Unpack into a table of kMapSize entries, and
// works out where each stored row belongs. Plain and packed data then go pixel by pixel, in file
// order, through the same lambda, which finds the destination and the colour.
enum { kMapSize = 16384 };

// Repeats the top bits in the low ones so that the full range is reached: 31 gives 248 | 7 = 255,
// 16 gives 128 | 4 = 132, and 0 stays 0.
inline unsigned char Scale5(unsigned v) { return (unsigned char)(v << 3 | v >> 2); }

// One stored pixel (or map entry) of the given size to R, G, B, A.
void Unpack(const unsigned char* s, int bits, unsigned char* d)
{
    switch (bits) {
    case 8:
        d[0] = d[1] = d[2] = s[0];
        d[3] = 255;
        break;
    case 15:
    case 16: {
        // Five bits each of red, green and blue from the top down; bit 15 is ignored and the pixel
        // is opaque.
        unsigned v = s[0] | s[1] << 8;
        d[0] = Scale5(v >> 10 & 31);
        d[1] = Scale5(v >> 5 & 31);
        d[2] = Scale5(v & 31);
        d[3] = 255;
        break;
    }
    case 24:
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = 255;
        break;
    default:
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = s[3];
        break;
    }
}

inline bool ValidSize(int bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

} // namespace

void ImageTGA(SImageFile* img, const unsigned char* data, int len)
{
    gnImageError = IMGERR_OK;
    if (len < 18) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    const int idLength = data[0], mapType = data[1], type = data[2];
    const int mapFirst = (int)ImageU16(data + 3), mapLength = (int)ImageU16(data + 5), mapBits = data[7];
    const int width = (int)ImageU16(data + 12), height = (int)ImageU16(data + 14);
    const int bits = data[16], desc = data[17];

    const bool mapped = type == 1 || type == 9;
    const bool packed = type >= 9;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    if (mapped) {
        // The map has to end inside the table, because its entries are written at mapFirst + i
        // without another check.
        if (mapType != 1 || !ValidSize(mapBits) || mapFirst + mapLength > kMapSize - 2 ||
            (bits != 8 && bits != 15 && bits != 16)) {
            gnImageError = IMGERR_FORMAT;
            return;
        }
    } else if (!ValidSize(bits)) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    if ((gnImageError = ImageSizeStatus(width, height)))
        return;

    int64_t pos = 18 + idLength;
    const int mapEntry = (mapBits + 7) / 8;
    // A file that is not colour-mapped may still carry a map; its bytes are counted here so that
    // they can be skipped.
    const int64_t mapBytes = mapType == 1 ? (int64_t)mapLength * mapEntry : 0;
    const int bpp = (bits + 7) / 8;
    const int64_t total = (int64_t)width * height;
    // A run packet is a header and at least one pixel and gives at most 128
    // pixels: a file too short for that many packets is cut off, and is told
    // so before its picture is allocated.
    const int64_t leastPacked = (total + 127) / 128 * (1 + bpp);
    if (pos + mapBytes > len || (!packed && pos + mapBytes + total * bpp > len) ||
        (packed && pos + mapBytes + leastPacked > len)) {
        gnImageError = IMGERR_READ;
        return;
    }

    unsigned char* map = nullptr;
    if (mapped) {
        map = ImageBlock(kMapSize * 4);
        if (!map) {
            gnImageError = IMGERR_MEMORY;
            return;
        }
        // The block is zero-filled, so entries the file doesn't define become opaque black.
        for (int i = 0; i < kMapSize; i++)
            map[i * 4 + 3] = 255;
        for (int i = 0; i < mapLength; i++)
            Unpack(data + pos + (int64_t)i * mapEntry, mapBits, map + (mapFirst + i) * 4);
    }
    pos += mapBytes;

    if (!ImageSize(img, width, height)) {
        delete[] map;
        return;
    }

    // Destination row of each stored row: interleaved passes, then the flip.
    int* rows = (int*)ImageBlock(sizeof(int) * height);
    if (!rows) {
        delete[] map;
        gnImageError = IMGERR_MEMORY;
        return;
    }
    const int interleave = (desc >> 6 & 3) == 1 ? 2 : (desc >> 6 & 3) == 2 ? 4 : 1;
    // k counts rows as stored, r as they stand in the picture. With height 5 and interleave 2 the
    // stored rows belong to 0, 2, 4, 1, 3; without bit 0x20 they count from the bottom and become
    // 4, 2, 0, 3, 1.
    for (int start = 0, k = 0; start < interleave; start++)
        for (int r = start; r < height; r += interleave, k++)
            rows[k] = desc & 0x20 ? r : height - 1 - r;

    static const unsigned char kBlack[4] = {0, 0, 0, 255};
    // n is the pixel's number in file order. A 16-bit index can exceed the table, and then gives
    // black instead of a read past the map.
    auto put = [&](int64_t n, const unsigned char* s) {
        unsigned char* d = img->mpPixels + ((int64_t)rows[n / width] * width + n % width) * 4;
        if (mapped) {
            unsigned index = bpp == 1 ? s[0] : s[0] | s[1] << 8;
            memcpy(d, index < kMapSize ? map + index * 4 : kBlack, 4);
        } else
            Unpack(s, bits, d);
    };

    if (!packed) {
        for (int64_t n = 0; n < total; n++)
            put(n, data + pos + n * bpp);
    } else {
        for (int64_t n = 0; n < total;) {
            if (pos >= len) {
                gnImageError = IMGERR_READ;
                break;
            }
            int header = data[pos++];
            int64_t count = (header & 0x7F) + 1;
            // The last packet may promise more pixels than the picture has left; the excess is
            // dropped so that put stays within the rows table. Packets may cross rows, since n
            // runs through the whole picture.
            if (count > total - n)
                count = total - n;
            if (header & 0x80) {
                if (pos + bpp > len) {
                    gnImageError = IMGERR_READ;
                    break;
                }
                // A run stores a single pixel, so pos moves on only after all its copies are
                // written.
                for (; count > 0; count--)
                    put(n++, data + pos);
                pos += bpp;
            } else {
                if (pos + count * bpp > len) {
                    gnImageError = IMGERR_READ;
                    break;
                }
                for (; count > 0; count--, pos += bpp)
                    put(n++, data + pos);
            }
        }
    }
    delete[] (unsigned char*)rows;
    delete[] map;
    img->mnFormat = IMG_TGA;
    // For a colour-mapped file this is the size of the index, not of the map's colours.
    img->mnBits = bits;
}
