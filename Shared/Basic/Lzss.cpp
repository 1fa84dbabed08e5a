/*
 * Unpacks an LZSS stream, writing each output byte both to the caller's buffer and to a ring from
 * which later matches copy. The ring is one static buffer, so calls must not overlap.
 */
#include "Shared/Basic/Lzss.h"
#include <cstring>

static unsigned char gLzssRing[LZSS_RING];

int LzssDecode(const unsigned char* in, int inLen, unsigned char* out, int outMax)
{
    memset(gLzssRing, ' ', LZSS_START);
    int r = LZSS_START;
    unsigned flags = 0;
    int ip = 0, op = 0;
    while (op < outMax)
    {
        flags >>= 1;
        if (!(flags & 0x100))
        {
            if (ip >= inLen)
                break;
            // The set bits 8 to 15 count the flags: after eight shifts bit 8 is clear and the next
            // flag byte is read.
            flags = in[ip++] | 0xFF00;
        }
        if (flags & 1)
        {
            if (ip >= inLen)
                break;
            unsigned char c = in[ip++];
            out[op++] = c;
            gLzssRing[r] = c;
            r = (r + 1) & (LZSS_RING - 1);
        }
        else
        {
            if (ip + 1 >= inLen)
                break;
            int b0 = in[ip++];
            int b1 = in[ip++];
            // Bytes 0x34 and 0x12 give position 0x134 and length 2 + 3 = 5.
            int pos = b0 | ((b1 & 0xF0) << 4);
            int len = (b1 & 0x0F) + 3;
            for (int k = 0; k < len && op < outMax; k++)
            {
                // Copying goes byte by byte because a match may run into bytes it has just written
                // itself.
                unsigned char c = gLzssRing[(pos + k) & (LZSS_RING - 1)];
                out[op++] = c;
                gLzssRing[r] = c;
                r = (r + 1) & (LZSS_RING - 1);
            }
        }
    }
    return op;
}
