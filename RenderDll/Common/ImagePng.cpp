// PNG through libpng, read from the memory buffer.
#include <csetjmp>
#include <cstring>
#include <png.h>
#include "RenderDll/Common/ImageReaders.h"

// Decodes a PNG straight into the record's pixels. ImagePNG checks the signature, then libpng
// pulls its bytes through PngRead, which moves a cursor kept in the record, and the requested
// transforms bring each kind of PNG to four bytes a pixel. PngError must not return to libpng, so
// it jumps back to the setjmp in ImagePNG, where everything allocated so far is freed.
static void PngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

static void PngWarning(png_structp, png_const_charp)
{
}

static void PngRead(png_structp png, png_bytep out, png_size_t n)
{
    // The count is checked before the copy, so a file that is cut off ends in png_error instead of
    // a read past the buffer.
    SImageFile* img = (SImageFile*)png_get_io_ptr(png);
    if (n > (png_size_t)img->mnReadLeft)
        png_error(png, "Read Error");
    memcpy(out, img->mpReadPos, n);
    img->mpReadPos += n;
    img->mnReadLeft -= (int)n;
}

// Nothing with a destructor lives in this frame: errors come back by longjmp.
void ImagePNG(SImageFile* img, const unsigned char* data, int len)
{
    gnImageError = IMGERR_OK;
    if (len < 8 || png_sig_cmp(data, 0, 8)) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) {
        gnImageError = IMGERR_MEMORY;
        return;
    }
    png_infop info = png_create_info_struct(png);
    png_infop endInfo = png_create_info_struct(png);
    // Assigned after setjmp and read again after a longjmp; without volatile its value there would
    // be indeterminate. While it is still null, the delete[] in the error branch does nothing.
    png_bytep* volatile rows = nullptr;
    if (!info || !endInfo || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
        delete[] (unsigned char*)rows;
        gnImageError = IMGERR_MEMORY;
        return;
    }

    // Reading starts at byte 0 because the signature check consumed nothing and libpng expects to
    // read those 8 bytes itself.
    img->mpReadPos = data;
    img->mnReadLeft = len;
    png_set_read_fn(png, img, PngRead);
    png_set_user_limits(png, IMG_MAX_SIDE, IMG_MAX_SIDE);
    png_read_info(png, info);

    png_uint_32 width, height;
    int depth, colourType;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    int transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    int alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparent;

    if (depth == 16)
        png_set_strip_16(png);
    // Expansion turns palette entries into RGB, small grey samples into 8 bits and tRNS
    // transparency into a real alpha channel.
    if (colourType == PNG_COLOR_TYPE_PALETTE || transparent ||
        (colourType == PNG_COLOR_TYPE_GRAY && depth < 8))
        png_set_expand(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    double gamma;
    // With a file gamma of 0.45455 the product with 2.2 is about 1, so the samples stay
    // practically unchanged.
    if (png_get_gAMA(png, info, &gamma))
        png_set_gamma(png, 2.2, gamma);
    if (!alpha)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (depth < 8)
        png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // The row size now includes the transforms. Rows are decoded in place, so one that is not
    // exactly width * 4 bytes, 40 for 10 pixels, would not fit the layout of mpPixels.
    if (!ImageSize(img, width, height) || png_get_rowbytes(png, info) != (size_t)width * 4) {
        png_destroy_read_struct(&png, &info, &endInfo);
        if (!gnImageError)
            gnImageError = IMGERR_MEMORY;
        return;
    }
    rows = (png_bytep*)ImageBlock(sizeof(png_bytep) * height);
    if (!rows) {
        png_destroy_read_struct(&png, &info, &endInfo);
        gnImageError = IMGERR_MEMORY;
        return;
    }
    for (png_uint_32 y = 0; y < height; y++)
        rows[y] = img->mpPixels + (size_t)y * width * 4;
    png_read_image(png, rows);
    png_read_end(png, endInfo);
    png_destroy_read_struct(&png, &info, &endInfo);
    delete[] (unsigned char*)rows;

    img->mnFormat = IMG_PNG;
    img->mnBits = alpha ? 32 : 24;
}
