// JPEG frames, written and read with libjpeg.
#include "Platform/VfW/AviCodec.h"
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

namespace {

// Turns one uncompressed bottom-up picture into a JPEG image in memory and back, through libjpeg.
// The two entry points at the end own the row buffer and call Encode and Decode, which hold the
// libjpeg state and work row by row, flipping the row order and swapping between the
// blue-green-red bytes of a DIB and RGB. A libjpeg error jumps back into Encode or Decode, which
// destroys its state and returns false.
struct SJpegError
{
    // Must stay the first member: libjpeg hands back a pointer to this part, and ErrorExit casts
    // it to the whole struct to reach mJump.
    jpeg_error_mgr mMgr;
    jmp_buf        mJump;
};

// libjpeg expects error_exit not to return, and its default ends the process. The jump lands in
// the setjmp of the running Encode or Decode.
void ErrorExit(j_common_ptr cinfo) { longjmp(((SJpegError*)cinfo->err)->mJump, 1); }
void Quiet(j_common_ptr) {}

// One row of the DIB as R, G, B.
void RowToRgb(const unsigned char* in, int bits, int width, unsigned char* out)
{
    for (int x = 0; x < width; x++, out += 3)
    {
        if (bits == 16)
        {
            const unsigned v = in[2 * x] | (in[2 * x + 1] << 8);
            // Five bits are stretched to eight: 31 becomes 255, and 16 becomes 16 * 255 / 31 =
            // 131.
            out[0] = (unsigned char)(((v >> 10) & 31) * 255 / 31);
            out[1] = (unsigned char)(((v >> 5) & 31) * 255 / 31);
            out[2] = (unsigned char)((v & 31) * 255 / 31);
        }
        else
        {
            const unsigned char* p = in + x * (bits / 8);
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        }
    }
}

// Nothing with a destructor lives in the frame that may jump.
bool Encode(const BITMAPINFOHEADER& h, const unsigned char* rows, int quality, unsigned char* rgb,
            unsigned char** data, unsigned long* size)
{
    jpeg_compress_struct cinfo;
    SJpegError err;
    // Zeroed first, so that jpeg_destroy_compress finds no memory manager to free if the creation
    // itself fails.
    memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mMgr);
    err.mMgr.error_exit = ErrorExit;
    err.mMgr.output_message = Quiet;
    if (setjmp(err.mJump))
    {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, data, size);
    cinfo.image_width = (JDIMENSION)h.biWidth;
    cinfo.image_height = (JDIMENSION)h.biHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Rows are padded to four bytes: 3 pixels of 24 bits take (72 + 31) / 32 * 4 = 12 bytes.
    const size_t stride = ((size_t)h.biWidth * h.biBitCount + 31) / 32 * 4;
    while (cinfo.next_scanline < cinfo.image_height)
    {
        // The file's rows run bottom-up, the picture's top-down.
        const unsigned char* in = rows + stride * (h.biHeight - 1 - cinfo.next_scanline);
        RowToRgb(in, h.biBitCount, h.biWidth, rgb);
        JSAMPROW row = rgb;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// The image must be exactly the stream's size; at most 64 scans.
bool Decode(const unsigned char* data, int size, int width, int height, unsigned char* rows, int rowBytes,
            unsigned char* rgb)
{
    jpeg_decompress_struct cinfo;
    SJpegError err;
    memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mMgr);
    err.mMgr.error_exit = ErrorExit;
    err.mMgr.output_message = Quiet;
    if (setjmp(err.mJump))
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    // The caller's rows are sized for width x height, so another size is turned away before a row
    // is written. Progressive images are refused as well.
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || (int)cinfo.image_width != width ||
        (int)cinfo.image_height != height || cinfo.progressive_mode ||
        (cinfo.num_components != 1 && cinfo.num_components != 3))
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3)
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height)
    {
        // Worked out before the read, because reading advances output_scanline. With a height of 4
        // the first scanline goes to row 3.
        unsigned char* out = rows + (size_t)(height - 1 - (int)cinfo.output_scanline) * rowBytes;
        JSAMPROW row = rgb;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            break;
        for (int x = 0; x < width; x++)
        {
            out[3 * x] = rgb[3 * x + 2];
            out[3 * x + 1] = rgb[3 * x + 1];
            out[3 * x + 2] = rgb[3 * x];
        }
    }
    // Data that ends early leaves the rest of the picture as it was.
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

bool AviEncodeJpeg(const BITMAPINFOHEADER& h, const unsigned char* rows, int quality, std::vector<unsigned char>* out)
{
    if (h.biWidth <= 0 || h.biHeight <= 0 || (h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32))
        return false;
    // The row buffer lives here and not in Encode, because a longjmp would skip its destructor.
    std::vector<unsigned char> rgb((size_t)h.biWidth * 3);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const bool ok = Encode(h, rows, quality < 1 ? 1 : quality > 100 ? 100 : quality, rgb.data(), &data, &size);
    if (ok)
        out->assign(data, data + size);
    free(data);
    return ok;
}

bool AviDecodeJpeg(const unsigned char* data, int size, int width, int height, unsigned char* rows, int rowBytes)
{
    std::vector<unsigned char> rgb((size_t)width * 3);
    return Decode(data, size, width, height, rows, rowBytes, rgb.data());
}
