#pragma once
// Decoded images: one record for every format, and the entry points that
// turn a whole file in memory into one.
#include <cstdio>

// Format codes.
enum
{
    IMG_PCX = 1,
    IMG_TGA = 2,
    IMG_JPEG = 3,
    IMG_GIF = 4,
    IMG_PNG = 5,
    IMG_TIFF = 6,
    IMG_BMP = 7,
    IMG_DXT1 = 9,
    IMG_DXT3 = 10,
    IMG_DXT5 = 11,
    IMG_DDS_RGBA = 13,
};

// Status of the last read.
enum
{
    IMGERR_OK = 0,
    IMGERR_READ = 1,     // a read of the data failed (or the data ends early)
    IMGERR_MEMORY = 2,   // out of memory, or larger than the readers take
    IMGERR_FORMAT = 3,   // not this format, or a corrupt file of it
};
extern int gnImageError;

// Largest image the readers decode, and the largest file they read.
enum
{
    IMG_MAX_SIDE = 16384,
    IMG_MAX_PIXELS = 4096 * 4096,
    IMG_MAX_FILE = 256 * 1024 * 1024,
};

struct SImageFile
{
    int            mnWidth = 0;
    int            mnHeight = 0;
    int            mnBits = 0;          // source bits per pixel; DXT: data size
    int            mnTransparent = -1;  // GIF transparent index; DXT: mip levels
    unsigned char* mpPixels = nullptr;  // width x height x (red, green, blue, alpha)
    unsigned char* mpIndices = nullptr; // width x height palette indices; DXT blocks
    void**         mpColourChains = nullptr; // colour lookup buckets, empty after reading
    int            mnFormat = 0;
    unsigned char* mpPalette = nullptr; // 256 x (red, green, blue)

    // Memory reader state of the PNG reader.
    const unsigned char* mpReadPos = nullptr;
    int                  mnReadLeft = 0;

    virtual ~SImageFile();

    // Sizes the record: pixels all 0, 0, 0, 255, and an index block, which
    // is returned (null when out of memory).
    unsigned char* mfAllocate(int width, int height);
};

SImageFile* LoadImageFile(const char* path);
SImageFile* LoadImageFromStream(FILE* f);
SImageFile* ImageFromMemory(const unsigned char* data, int len);
