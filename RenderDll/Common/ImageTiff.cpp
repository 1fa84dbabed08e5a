// TIFF through libtiff, read from the memory buffer as RGBA.
#include <cstdarg>
#include <cstring>
#include <tiffio.h>
#include "RenderDll/Common/ImageReaders.h"

namespace {

// Decodes a TIFF by giving libtiff callbacks over the caller's buffer instead of a file. An
// STiffSource on ImageTIFF's stack holds the buffer and the read position, so the TIFF handle must
// be closed before that function returns. libtiff converts the picture to a packed raster, which
// is then split into the record's R, G, B, A bytes.
const tmsize_t kMaxTiffAlloc = 256 * 1024 * 1024;

struct STiffSource
{
    const unsigned char* data;
    toff_t               size;
    toff_t               pos;
};

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n)
{
    STiffSource* s = (STiffSource*)h;
    if (n <= 0 || s->pos >= s->size)
        return 0;
    toff_t left = s->size - s->pos;
    // A request that runs past the end is shortened, and the returned count tells libtiff how much
    // it got.
    if ((toff_t)n > left)
        n = (tmsize_t)left;
    memcpy(buf, s->data + s->pos, (size_t)n);
    s->pos += n;
    return n;
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t TiffSeek(thandle_t h, toff_t off, int whence)
{
    STiffSource* s = (STiffSource*)h;
    toff_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
    // toff_t is unsigned, so a negative offset arrives as a huge value and is refused here along
    // with sums that would overflow. A position past the end is accepted; TiffRead then returns 0.
    if (off > (toff_t)INT64_MAX - base)
        return (toff_t)-1;
    s->pos = base + off;
    return s->pos;
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return ((STiffSource*)h)->size; }

// Hands libtiff the caller's buffer itself, without a copy, which is why TiffUnmap has nothing to
// release.
int TiffMap(thandle_t h, void** base, toff_t* size)
{
    STiffSource* s = (STiffSource*)h;
    *base = (void*)s->data;
    *size = s->size;
    return 1;
}

void TiffUnmap(thandle_t, void*, toff_t) {}

// A nonzero result tells libtiff that the message is dealt with, so it isn't passed to the global
// handlers.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

} // namespace

void ImageTIFF(SImageFile* img, const unsigned char* data, int len)
{
    gnImageError = IMGERR_OK;
    static bool quiet = false;
    if (!quiet) {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        quiet = true;
    }
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) {
        gnImageError = IMGERR_MEMORY;
        return;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxTiffAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, TiffQuiet, nullptr);
    STiffSource src = {data, (toff_t)len, 0};
    TIFF* tif = TIFFClientOpenExt("image", "r", (thandle_t)&src, TiffRead, TiffWrite, TiffSeek,
                                  TiffClose, TiffSize, TiffMap, TiffUnmap, opts);
    // libtiff copies the options while opening, so they can be released whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(opts);
    if (!tif) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    // A tag missing from the file leaves its variable at 0, so ImageSize never gets an
    // indeterminate size.
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (!ImageSize(img, width, height)) {
        TIFFClose(tif);
        return;
    }
    uint32_t* raster = (uint32_t*)_TIFFmalloc((tmsize_t)width * height * 4);
    if (!raster) {
        TIFFClose(tif);
        gnImageError = IMGERR_MEMORY;
        return;
    }
    // Asks for the top row first, as the record stores it, since libtiff's default raster starts
    // at the bottom. The final 1 makes it stop at the first error.
    if (TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_TOPLEFT, 1)) {
        unsigned char* d = img->mpPixels;
        for (size_t i = 0, n = (size_t)width * height; i < n; i++, d += 4) {
            d[0] = (unsigned char)TIFFGetR(raster[i]);
            d[1] = (unsigned char)TIFFGetG(raster[i]);
            d[2] = (unsigned char)TIFFGetB(raster[i]);
            d[3] = (unsigned char)TIFFGetA(raster[i]);
        }
    } else
        gnImageError = IMGERR_READ;
    _TIFFfree(raster);
    TIFFClose(tif);
    img->mnFormat = IMG_TIFF;
    img->mnBits = 32;
}
