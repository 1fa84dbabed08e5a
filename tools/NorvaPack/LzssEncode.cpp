/*
 * Packs a byte block into LZSS by greedy search: at each position the longest earlier match found
 * is taken, or else one literal. Hash3 files positions by their next three bytes; head holds the
 * newest position of a hash and prev links to older ones, so a search walks from near to far.
 * Tokens are appended to out in groups of up to eight behind a flag byte. Empty input appends
 * nothing.
 */
#include "NorvaPack/LzssEncode.h"
#include "Shared/Basic/Lzss.h"
#include <cstring>

// The ring and match lengths are the decoder's own.
enum
{
    RING = LZSS_RING,
    START = LZSS_START,
    MINLEN = 3,
    MAXLEN = LZSS_MAXLEN,
    HASHSIZE = 1 << 15,
    CHAIN = 512
};

static unsigned Hash3(const unsigned char* p)
{
    return ((p[0] << 10) ^ (p[1] << 5) ^ p[2]) & (HASHSIZE - 1);
}

void LzssEncode(const unsigned char* data, size_t size, std::vector<unsigned char>& out)
{
    // The history as the decoder sees it: 4078 blanks, then the data. Index
    // i of this buffer lives at ring position i mod 4096; the 18 positions
    // before the blanks are never part of it, so no match can reach them.
    size_t total = START + size;
    std::vector<unsigned char> buf(total);
    memset(buf.data(), ' ', START);
    if (size)
        memcpy(buf.data() + START, data, size);

    std::vector<int> head(HASHSIZE, -1);
    std::vector<int> prev(total, -1);
    // Three bytes must exist at i, so the last two positions are not filed. Positions must be
    // added in rising order, as the search stops at the first one too far back.
    auto insert = [&](size_t i) {
        if (i + MINLEN > total)
            return;
        unsigned h = Hash3(&buf[i]);
        prev[i] = head[h];
        head[h] = (int)i;
    };
    for (size_t i = 0; i < START; i++)
        insert(i);

    size_t flagPos = 0;
    int flagBit = 8;
    size_t pos = START;
    while (pos < total)
    {
        if (flagBit == 8)
        {
            // Kept as an index because push_back may move the buffer, and taken from out.size()
            // because the caller's bytes may already stand in out.
            flagPos = out.size();
            out.push_back(0);
            flagBit = 0;
        }
        size_t avail = total - pos;
        size_t maxLen = avail < (size_t)MAXLEN ? avail : (size_t)MAXLEN;
        size_t bestLen = 0, bestAt = 0;
        if (maxLen >= MINLEN)
        {
            int tries = CHAIN;
            for (int j = head[Hash3(&buf[pos])]; j >= 0 && tries--; j = prev[j])
            {
                if (pos - (size_t)j > RING)
                    break;
                size_t len = 0;
                while (len < maxLen && buf[j + len] == buf[pos + len])
                    len++;
                if (len > bestLen)
                {
                    bestLen = len;
                    bestAt = (size_t)j;
                    if (len == maxLen)
                        break;
                }
            }
        }
        if (bestLen >= MINLEN)
        {
            // Position 0xABC with length 5 gives the bytes 0xBC and 0xA2.
            unsigned ring = (unsigned)(bestAt % RING);
            out.push_back((unsigned char)(ring & 0xFF));
            out.push_back((unsigned char)(((ring >> 4) & 0xF0) | (bestLen - MINLEN)));
            // Positions inside the match are filed too, so later matches can start there.
            for (size_t k = 0; k < bestLen; k++)
                insert(pos + k);
            pos += bestLen;
        }
        else
        {
            out[flagPos] |= (unsigned char)(1 << flagBit);
            out.push_back(buf[pos]);
            insert(pos);
            pos++;
        }
        flagBit++;
    }
}
