// The header of a texture definition pack's entry, checked against the
// entry's length before anything of its pixels is read.
#include "RenderDll/Common/NtxHeader.h"
#include <cstdint>

// Decodes the header of a texture entry and reports whether its values fit the entry's length.
// GL_ParseNtxHeader puts each integer together from single bytes with I32, independent of
// alignment and byte order, then checks size, format and pixel offset in turn and stops with a
// reason at the first failure.
static int32_t I32(const unsigned char* p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

int GL_ParseNtxHeader(const unsigned char* h, int length, SNtxEntry* e, const char** why)
{
    const char* dummy;
    if (!why)
        why = &dummy;
    if (!h || length < NTX_HEADER)
    {
        *why = "shorter than its header";
        return 0;
    }
    // The fields are stored before they are checked, so after a return of 0 they may hold refused
    // values.
    e->mnWidth = I32(h + 32);
    e->mnHeight = I32(h + 36);
    e->mnOffset = I32(h + 40);
    e->mnFormat = I32(h + 76);
    e->mnFlags = I32(h + 84);
    for (int i = 0; i < 3; i++)
        e->mMean[i] = I32(h + 96 + 4 * i);
    if (e->mnWidth < 1 || e->mnHeight < 1 || e->mnWidth > NTX_MAX_SIDE || e->mnHeight > NTX_MAX_SIDE ||
        (int64_t)e->mnWidth * e->mnHeight > (int64_t)NTX_MAX_PIXELS)
    {
        *why = "bad size";
        return 0;
    }
    int64_t pixels = (int64_t)e->mnWidth * e->mnHeight;
    int64_t need;
    switch (e->mnFormat)
    {
    // One byte per pixel, plus 1024 bytes when flag bit 0 is set: 64 x 64 needs 4096 + 1024 =
    // 5120.
    case NTX_INDEXED: need = pixels + ((e->mnFlags & 1) ? 1024 : 0); break;
    case NTX_RGB:     need = pixels * 3; break;
    case NTX_RGBA:    need = pixels * 4; break;
    case NTX_DXT1:
    case NTX_DXT3:
    case NTX_DXT5:
        if (length <= NTX_HEADER)
        {
            *why = "no DXT data";
            return 0;
        }
        return 1;
    default:
        *why = "unknown format";
        return 0;
    }
    if (e->mnOffset < NTX_HEADER)
    {
        *why = "pixel offset inside the header";
        return 0;
    }
    // Added in 64 bits, because an offset near the top of the int range would overflow.
    if ((int64_t)e->mnOffset + need > length)
    {
        *why = "pixels beyond the end of the entry";
        return 0;
    }
    return 1;
}
