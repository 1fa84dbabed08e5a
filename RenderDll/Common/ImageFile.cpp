// The image record and the entry points: every reader in turn on the same
// buffer until one accepts it.
#include "RenderDll/Common/ImageFile.h"
#include "Shared/Basic/NFile.h"
#include <cstring>
#include <new>
#include "RenderDll/Common/ImageReaders.h"

// Loads a file into memory and offers the buffer to the readers in table order. This shared status
// steers the search: a format error moves on to the next reader, while success or another error
// ends it. Callers get an owned SImageFile or null, with the reason left here. Each new load
// overwrites it, so read it before loading again.
int gnImageError = 0;

// The record owns these four blocks, which must come from new[]. mpReadPos is not freed here.
SImageFile::~SImageFile()
{
    delete[] mpPixels;
    delete[] mpIndices;
    delete[] mpColourChains;
    delete[] mpPalette;
}

// Returns zeroed memory, or null instead of throwing. A request for 0 bytes still yields a valid
// pointer, so null only means failure.
unsigned char* ImageBlock(size_t bytes)
{
    unsigned char* p = nullptr;
    try {
        p = new unsigned char[bytes ? bytes : 1];
    } catch (...) {
        return nullptr;
    }
    memset(p, 0, bytes);
    return p;
}

// Both the sides and the area are limited: 16384 x 1024 just fits, 16384 x 1025 does not. The
// 64-bit product can't overflow, as the sides are checked first.
int ImageSizeStatus(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0)
        return IMGERR_FORMAT;
    if (width > IMG_MAX_SIDE || height > IMG_MAX_SIDE || width * height > IMG_MAX_PIXELS)
        return IMGERR_MEMORY;
    return IMGERR_OK;
}

unsigned char* SImageFile::mfAllocate(int width, int height)
{
    if (ImageSizeStatus(width, height))
        return nullptr;
    size_t n = (size_t)width * (size_t)height;
    // Old blocks are freed and nulled before the new ones are requested, so a failed allocation
    // leaves no dangling pointer for the destructor.
    delete[] mpPixels;
    delete[] mpIndices;
    mpPixels = nullptr;
    mpIndices = nullptr;
    mnWidth = width;
    mnHeight = height;
    mpPixels = ImageBlock(n * 4);
    mpIndices = ImageBlock(n);
    if (!mpPixels || !mpIndices)
        return nullptr;
    for (size_t i = 0; i < n; i++)
        mpPixels[i * 4 + 3] = 255;
    return mpIndices;
}

// Wraps mfAllocate for the readers and sets gnImageError, so a reader can simply return when this
// is false.
bool ImageSize(SImageFile* img, int64_t width, int64_t height)
{
    if ((gnImageError = ImageSizeStatus(width, height)))
        return false;
    if (!img->mfAllocate((int)width, (int)height)) {
        gnImageError = IMGERR_MEMORY;
        return false;
    }
    return true;
}

typedef void (*ImageReader)(SImageFile* img, const unsigned char* data, int len);
static const ImageReader kReaders[] =
{
    ImagePNG, ImageGIF, ImageDDS, ImageBMP, ImagePCX, ImageJPEG, ImageTGA, ImageTIFF,
};

SImageFile* ImageFromMemory(const unsigned char* data, int len)
{
    gnImageError = IMGERR_FORMAT;
    if (!data || len <= 0)
        return nullptr;
    SImageFile* img = nullptr;
    for (ImageReader reader : kReaders) {
        try {
            // Each reader gets a fresh record, so nothing a rejecting reader filled in reaches the
            // next one.
            img = new SImageFile;
        } catch (...) {
            gnImageError = IMGERR_MEMORY;
            return nullptr;
        }
        reader(img, data, len);
        if (gnImageError != IMGERR_FORMAT)
            break;
        delete img;
        img = nullptr;
    }
    // A read or memory error ends the search with a partly filled record still held; it is freed
    // here.
    if (gnImageError != IMGERR_OK) {
        delete img;
        return nullptr;
    }
    return img;
}

SImageFile* LoadImageFromStream(FILE* f)
{
    if (fseek(f, 0, SEEK_END) != 0) {
        gnImageError = IMGERR_READ;
        return nullptr;
    }
    long size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        gnImageError = IMGERR_READ;
        return nullptr;
    }
    // This limit also keeps the later cast of size to int in range.
    if (size > IMG_MAX_FILE) {
        gnImageError = IMGERR_MEMORY;
        return nullptr;
    }
    unsigned char* buf = ImageBlock((size_t)size + 1);
    if (!buf) {
        gnImageError = IMGERR_MEMORY;
        return nullptr;
    }
    SImageFile* img = nullptr;
    if (fread(buf, 1, (size_t)size, f) != (size_t)size)
        gnImageError = IMGERR_READ;
    else
        img = ImageFromMemory(buf, (int)size);
    delete[] buf;
    return img;
}

SImageFile* LoadImageFile(const char* path)
{
    FILE* f = NFileOpen(path, "rb");
    if (!f) {
        gnImageError = IMGERR_READ;
        return nullptr;
    }
    SImageFile* img = LoadImageFromStream(f);
    fclose(f);
    return img;
}
