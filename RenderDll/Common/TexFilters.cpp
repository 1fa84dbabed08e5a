/*
 * Shrinks four-byte texture levels to half size and searches a palette for the entry closest to
 * each 15-bit colour. Both functions work only on the buffers the caller passes and keep nothing
 * between calls. A chain of levels comes from feeding each result back in as the next source.
 */
#include "RenderDll/Common/TexFilters.h"
#include <cstddef>

void gfHalveLevel(const uint8_t* src, int w, int h, uint8_t* dst, bool box)
{
    int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    for (int y = 0; y < nh; y++)
    {
        if (box)
        {
            // Each destination texel lies at or before the first of its
            // source texels, so in place it is written after all reads of it.
            const uint8_t* r0 = src + (size_t)(2 * y) * w * 4;
            // The fallback to the first row matters only for a side of 1. A side of 5 halves to 2,
            // which reads rows 0 to 3.
            const uint8_t* r1 = src + (size_t)(2 * y + 1 < h ? 2 * y + 1 : 2 * y) * w * 4;
            for (int x = 0; x < nw; x++)
            {
                int     x0 = 2 * x * 4, x1 = (2 * x + 1 < w ? 2 * x + 1 : 2 * x) * 4;
                uint8_t px[4];
                for (int c = 0; c < 4; c++)
                    px[c] = (uint8_t)((r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c]) / 4);
                uint8_t* d = dst + ((size_t)y * nw + x) * 4;
                for (int c = 0; c < 4; c++)
                    d[c] = px[c];
            }
            continue;
        }
        // Adding h before the remainder keeps row -1 from going negative: with h = 4 and y = 0 the
        // rows are 3, 0 and 1.
        const uint8_t* rows[3] = { src + (size_t)((2 * y - 1 + h) % h) * w * 4, src + (size_t)((2 * y) % h) * w * 4,
                                   src + (size_t)((2 * y + 1) % h) * w * 4 };
        for (int x = 0; x < nw; x++)
        {
            int      cols[3] = { ((2 * x - 1 + w) % w) * 4, ((2 * x) % w) * 4, ((2 * x + 1) % w) * 4 };
            uint8_t* d = dst + ((size_t)y * nw + x) * 4;
            for (int c = 0; c < 4; c++)
            {
                int sum = 0;
                for (int k = 0; k < 3; k++)
                {
                    const uint8_t* r = rows[k];
                    int            row = r[cols[0] + c] + 2 * r[cols[1] + c] + r[cols[2] + c];
                    sum += k == 1 ? 2 * row : row;
                }
                // The nine weights add up to 16, so a plain area of 255 gives 4080 / 16 = 255 and
                // the byte cannot overflow.
                d[c] = (uint8_t)(sum / 16);
            }
        }
    }
}

void gfInversePalette(const uint8_t* palette, uint8_t* table)
{
    for (int c = 0; c < 32768; c++)
    {
        // Each five-bit part stands for the middle of its eight values: 0 becomes 4 and 31 becomes
        // 252.
        int v0 = (c & 31) * 8 + 4, v1 = ((c >> 5) & 31) * 8 + 4, v2 = ((c >> 10) & 31) * 8 + 4;
        int best = 0, bestD = 1 << 30;
        for (int i = 0; i < 256; i++)
        {
            const uint8_t* p = palette + 4 * i;
            int            d0 = p[0] - v0, d1 = p[1] - v1, d2 = p[2] - v2;
            int            d = d0 * d0 + d1 * d1 + d2 * d2;
            // The strict comparison keeps the lowest index when several entries are equally near.
            if (d < bestD)
            {
                bestD = d;
                best = i;
            }
        }
        table[c] = (uint8_t)best;
    }
}
