#pragma once
// The header of a texture definition pack's entry (108 bytes, little-endian
// integers), read by both drivers' texture loaders.

enum
{
    NTX_HEADER = 108,
    NTX_MAX_SIDE = 16384,
    NTX_MAX_PIXELS = 4096 * 4096,
    // Entry types.
    NTX_INDEXED = 0,
    NTX_RGB = 2,
    NTX_RGBA = 3,
    NTX_DXT1 = 8,
    NTX_DXT3 = 9,
    NTX_DXT5 = 10,
};

struct SNtxEntry
{
    int      mnWidth, mnHeight, mnOffset, mnFormat, mnFlags;
    int      mMean[3];
};

// The header checked against the entry's length: 0 (with the reason) when
// it does not hold up.
int GL_ParseNtxHeader(const unsigned char* header, int entryLength, SNtxEntry* out, const char** why);
