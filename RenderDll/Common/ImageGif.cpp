// GIF: the first image of the file, LZW-decoded into palette indices.
#include <cstring>
#include "RenderDll/Common/ImageReaders.h"

namespace {

// Parses the header, palette and extensions up to the first image, joins its data sub-blocks into
// one buffer and runs the LZW decoder over it. The decoder hands each index to SGifOut, which
// writes index and colour and tracks the position, interlaced or not. The sub-block chain is
// measured before anything is copied, and the output's full flag tells a complete image from a
// short one. This constant is the size of the 12-bit code table.
enum { kMaxCodes = 4096 };

// Walks a chain of data sub-blocks from pos; returns the position after its
// terminator, or -1 when the chain runs past the end. total gets the bytes.
int SkipSubBlocks(const unsigned char* data, int len, int pos, int* total)
{
    int sum = 0;
    for (;;) {
        if (pos >= len)
            return -1;
        int n = data[pos++];
        if (!n)
            break;
        // Compares with the bytes left, so pos never passes len.
        if (n > len - pos)
            return -1;
        pos += n;
        sum += n;
    }
    if (total)
        *total = sum;
    return pos;
}

// Write cursor for the decoded pixels. It borrows the image and palette, and full is set once the
// last row is done.
struct SGifOut
{
    SImageFile*          img;
    const unsigned char* palette;
    int                  width, height;
    int                  x, row, pass;
    bool                 interlaced, full;

    // Stores one pixel and steps the cursor. Once full is set, further pixels are ignored, so
    // surplus codes can't write outside the image.
    void Put(int index)
    {
        if (full)
            return;
        size_t o = (size_t)row * width + x;
        img->mpIndices[o] = (unsigned char)index;
        unsigned char* p = img->mpPixels + o * 4;
        p[0] = palette[index * 3 + 0];
        p[1] = palette[index * 3 + 1];
        p[2] = palette[index * 3 + 2];
        p[3] = 0;
        if (++x < width)
            return;
        x = 0;
        if (!interlaced) {
            full = ++row >= height;
            return;
        }
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        row += step[pass];
        // Loops because a pass may have no rows in a small image. With height 10 the rows come as
        // 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        while (row >= height) {
            if (++pass >= 4) {
                full = true;
                return;
            }
            row = start[pass];
        }
    }
};

// Decodes the joined code stream; false when the stream is corrupt.
bool DecodeLzw(const unsigned char* code, int len, int minSize, SGifOut& out)
{
    unsigned short prefix[kMaxCodes];
    unsigned char suffix[kMaxCodes];
    unsigned char stack[kMaxCodes + 1];

    // With minSize 8, clear is 256, end is 257, the first free code is 258 and codes start 9 bits
    // wide.
    const int clear = 1 << minSize, end = clear + 1;
    int width = minSize + 1, mask = (1 << width) - 1;
    int avail = clear + 2, old = -1, first = 0;
    unsigned datum = 0;
    int bits = 0, pos = 0;
    for (int i = 0; i < clear; i++) {
        prefix[i] = 0;
        suffix[i] = (unsigned char)i;
    }

    while (!out.full) {
        while (bits < width) {
            if (pos >= len)
                return true;   // out of data: the caller sees the short image
            // Codes are packed from the low bit up, so new bytes go above the bits still waiting.
            datum |= (unsigned)code[pos++] << bits;
            bits += 8;
        }
        int c = datum & mask;
        datum >>= width;
        bits -= width;

        if (c == clear) {
            width = minSize + 1;
            mask = (1 << width) - 1;
            avail = clear + 2;
            old = -1;
            continue;
        }
        if (c == end)
            return true;
        // The first code after a clear has no predecessor to extend, so it must be a literal and
        // adds no table entry.
        if (old == -1) {
            if (c >= clear)
                return false;
            out.Put(c);
            old = first = c;
            continue;
        }
        // A code may be at most the entry about to be created, and not even that once the table is
        // full.
        if (c > avail || (c == avail && avail >= kMaxCodes))
            return false;
        int in = c, sp = 0;
        // This code names the entry still to be built: the previous string plus its own first
        // index. With minSize 8, codes 65, 258 give 65 and then 65, 65.
        if (c == avail) {
            stack[sp++] = (unsigned char)first;
            c = old;
        }
        // Following the prefixes yields the string last index first; the stack turns it round for
        // output.
        while (c > end) {
            if (sp >= kMaxCodes)
                return false;
            stack[sp++] = suffix[c];
            c = prefix[c];
        }
        if (c >= clear)
            return false;
        first = c;
        stack[sp++] = (unsigned char)first;
        if (avail < kMaxCodes) {
            prefix[avail] = (unsigned short)old;
            suffix[avail] = (unsigned char)first;
            avail++;
            // Codes widen when the table reaches a power of two: at 512 entries 9 bits become 10.
            // At 4096 the width stays 12 and no entries are added until a clear.
            if ((avail & mask) == 0 && avail < kMaxCodes) {
                width++;
                mask = (1 << width) - 1;
            }
        }
        old = in;
        while (sp > 0)
            out.Put(stack[--sp]);
    }
    return true;
}

} // namespace

// Any structural error is reported as a format error, which lets ImageFromMemory try the next
// reader.
void ImageGIF(SImageFile* img, const unsigned char* data, int len)
{
    gnImageError = IMGERR_OK;
    if (len < 13 || (memcmp(data, "GIF87a", 6) && memcmp(data, "GIF89a", 6)) || data[12] != 0) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    int pos = 13;
    int flags = data[10];
    bool global = (flags & 0x80) != 0;
    img->mpPalette = ImageBlock(768);
    if (!img->mpPalette) {
        gnImageError = IMGERR_MEMORY;
        return;
    }
    if (global) {
        // At most 2 << 7 = 256 entries, or 768 bytes, which exactly fills the palette block.
        int n = 2 << (flags & 7);
        if (n * 3 > len - pos) {
            gnImageError = IMGERR_FORMAT;
            return;
        }
        memcpy(img->mpPalette, data + pos, n * 3);
        pos += n * 3;
    }

    // Extensions up to the first image descriptor.
    for (;;) {
        if (pos >= len) {
            gnImageError = IMGERR_FORMAT;
            return;
        }
        int b = data[pos++];
        if (b == ',')
            break;
        if (b != '!' || pos >= len) {
            gnImageError = IMGERR_FORMAT;
            return;
        }
        int label = data[pos++];
        if (label == 249) {
            // Only peeks at the block: pos stays put, because SkipSubBlocks below must start at
            // the size byte.
            if (pos + 5 <= len && data[pos] >= 4 && (data[pos + 1] & 1))
                img->mnTransparent = data[pos + 4];
        } else if (label != 1 && label != 254 && label != 255) {
            gnImageError = IMGERR_FORMAT;
            return;
        }
        pos = SkipSubBlocks(data, len, pos, nullptr);
        if (pos < 0) {
            gnImageError = IMGERR_FORMAT;
            return;
        }
    }

    // Nine descriptor bytes follow the comma, and at least one more byte must come after them.
    if (len - pos < 10) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    int width = ImageU16(data + pos + 4);
    int height = ImageU16(data + pos + 6);
    int imgFlags = data[pos + 8];
    pos += 9;
    if (imgFlags & 0x80) {
        // A local table is skipped; it colours the image only when there is
        // no global one.
        int n = 2 << (imgFlags & 7);
        if (n * 3 > len - pos) {
            gnImageError = IMGERR_FORMAT;
            return;
        }
        if (!global)
            memcpy(img->mpPalette, data + pos, n * 3);
        pos += n * 3;
    }
    if (pos >= len) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    int minSize = data[pos++];
    // Literal codes are palette indices.
    if (minSize < 1 || minSize > 8) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    int total = 0;
    // Walks the chain once to total its bytes and prove it ends inside the data. The copy loop
    // below relies on this and makes no bounds checks.
    if (SkipSubBlocks(data, len, pos, &total) < 0) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    if (!ImageSize(img, width, height))
        return;

    unsigned char* code = ImageBlock(total);
    if (!code) {
        gnImageError = IMGERR_MEMORY;
        return;
    }
    for (int o = 0;;) {
        int n = data[pos++];
        if (!n)
            break;
        memcpy(code + o, data + pos, n);
        o += n;
        pos += n;
    }

    SGifOut out = {img, img->mpPalette, width, height, 0, 0, 0, (imgFlags & 0x40) != 0, false};
    bool ok = DecodeLzw(code, total, minSize, out);
    // The joined codes are no longer needed whatever the outcome. A corrupt stream then counts as
    // a format error, and one that ends before the image is full as a read error.
    delete[] code;
    if (!ok)
        gnImageError = IMGERR_FORMAT;
    else if (!out.full)
        gnImageError = IMGERR_READ;
    img->mnFormat = IMG_GIF;
    img->mnBits = 8;
}
