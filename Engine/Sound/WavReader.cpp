// RIFF WAVE: chunks of a four-letter id, a signed 32-bit length and the
// data, each starting at an even offset after the one before. Every field is
// read byte by byte and only from inside the image and its chunk.
#include "Engine/Sound/WavReader.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>

namespace {

struct SChunkWalk
{
    const unsigned char* image;
    int64_t length;
    int64_t listStart;  // where FindChunk starts
    int64_t next;       // where FindNextChunk starts
    int64_t found;      // offset of the chunk found last (its id), -1 when none
    int64_t foundLen;   // its length
};

uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
unsigned U16(const unsigned char* p) { return p[0] | (p[1] << 8); }

// Whether n bytes at an offset lie inside the image.
bool Inside(const SChunkWalk& w, int64_t at, int64_t n) { return at >= 0 && n >= 0 && at + n <= w.length; }

// Whether a field of n bytes at an offset from the found chunk's id lies
// inside both the chunk and the image.
bool InChunk(const SChunkWalk& w, int64_t rel, int64_t n)
{
    return rel >= 8 && rel + n <= 8 + w.foundLen && Inside(w, w.found + rel, n);
}

bool FindNextChunk(SChunkWalk& w, const char* id)
{
    int64_t at = w.next;
    w.found = -1;
    while (Inside(w, at, 8))
    {
        int32_t len = (int32_t)U32(w.image + at + 4);
        if (len < 0)
            return false;
        if (!memcmp(w.image + at, id, 4))
        {
            w.found = at;
            w.foundLen = len;
            w.next = at + 8 + ((len + 1) & ~(int64_t)1);
            return true;
        }
        at += 8 + ((len + 1) & ~(int64_t)1);
    }
    return false;
}

bool FindChunk(SChunkWalk& w, const char* id)
{
    w.next = w.listStart;
    return FindNextChunk(w, id);
}

SWavInfo Refuse(const char* text)
{
    gpSystem->mfPrintf(3, "%s", text);
    return SWavInfo{};
}

} // namespace

SWavInfo GetWavInfo(const char* name, const unsigned char* image, int length)
{
    SWavInfo info = {};
    if (!image || length <= 0)
        return Refuse("Missing RIFF/WAVE chunks\n");
    SChunkWalk w = { image, length, 0, 0, -1, 0 };

    if (!FindChunk(w, "RIFF") || !InChunk(w, 8, 4) || memcmp(image + w.found + 8, "WAVE", 4))
        return Refuse("Missing RIFF/WAVE chunks\n");
    w.listStart = w.found + 12;

    if (!FindChunk(w, "fmt ") || !InChunk(w, 8, 16))
        return Refuse("Missing fmt chunk\n");
    const unsigned char* f = image + w.found + 8;
    unsigned tag = U16(f);
    unsigned channels = U16(f + 2);
    uint32_t rate = U32(f + 4);
    unsigned bits = U16(f + 14);
    if (tag != 1 || channels < 1 || channels > 2 || (bits != 8 && bits != 16) || rate == 0 || rate > 0x7fffffff)
        return Refuse("Microsoft PCM format only\n");

    int64_t loopStart = -1, loopEnd = -1;
    if (FindChunk(w, "cue ") && InChunk(w, 32, 4))
    {
        loopStart = U32(image + w.found + 32);
        if (FindNextChunk(w, "LIST") && InChunk(w, 28, 4) && !memcmp(image + w.found + 28, "mark", 4) &&
            InChunk(w, 24, 4))
            loopEnd = loopStart + U32(image + w.found + 24);
    }

    if (!FindChunk(w, "data"))
        return Refuse("Missing data chunk\n");
    const int bytesPerSample = bits / 8;
    int64_t dataOfs = w.found + 8;
    int64_t dataLen = w.foundLen;
    if (dataOfs + dataLen > w.length)
        dataLen = w.length - dataOfs;           // data past the image: what is there
    // The loop end counts the sample values of all channels.
    int64_t values = dataLen / bytesPerSample;
    if (loopEnd >= 0)
    {
        if (loopEnd > values)
        {
            gpSystem->mfPrintf(3, "Sound %s has a bad loop length\n", name ? name : "");
            loopStart = -1;
        }
        else
            values = loopEnd;
    }
    int64_t frames = values / channels;         // whole frames only
    if (loopStart > frames)
        loopStart = -1;

    info.rate = (int)rate;
    info.width = (int)bits;
    info.channels = (int)channels;
    info.loopstart = (int)loopStart;
    info.samples = (int)frames;
    info.dataofs = (int)dataOfs;
    return info;
}
