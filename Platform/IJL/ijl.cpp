// The JPEG library over libjpeg-turbo. Library errors come back through
// longjmp and end as error codes; nothing is printed.
#include "Platform/IJL/ijl.h"
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>

namespace {

// Decodes a JPEG held in memory into the caller's pixel buffer. The caller runs ijlInit, then
// ijlRead for the size and channels, sets up a matching buffer and calls ijlRead again for the
// pixels; ijlFree ends the use. Nothing but the caller's structure lasts between calls, so each
// read parses the header afresh. Errors inside libjpeg jump back to the setjmp in Read.
const unsigned kInitMagic = 0x494A4C31;   // "IJL1"
const long kMaxJpegMemory = 256L * 1024 * 1024;
const int kMaxScans = 1000;

struct SJpegError
{
    // Must stay the first member: the handlers cast libjpeg's pointer to mgr back to the whole
    // SJpegError to find the jump buffer.
    jpeg_error_mgr mgr;
    jmp_buf        jump;
};

struct SJpegProgress
{
    jpeg_progress_mgr mgr;
    SJpegError*       err;
};

// libjpeg requires that this handler does not return; the jump lands in Read, which frees the
// decompressor.
void JpegErrorExit(j_common_ptr cinfo)
{
    longjmp(((SJpegError*)cinfo->err)->jump, 1);
}

// Warnings are ignored, except data that ends before the image does.
void JpegMessage(j_common_ptr cinfo, int level)
{
    // Negative levels are warnings. Without the jump, libjpeg would add an end marker itself and
    // fill up the rest of the picture.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        longjmp(((SJpegError*)cinfo->err)->jump, 1);
}
void JpegOutput(j_common_ptr) {}

// Progressive files with endless scans are refused.
void JpegProgress(j_common_ptr cinfo)
{
    // Scan 1000 still passes and 1001 is refused. The is_decompressor test makes the cast valid.
    if (cinfo->is_decompressor && ((j_decompress_ptr)cinfo)->input_scan_number > kMaxScans)
        longjmp(((SJpegError*)cinfo->err)->jump, 1);
}

IJL_COLOR ColourOf(J_COLOR_SPACE cs)
{
    switch (cs) {
    case JCS_GRAYSCALE: return IJL_G;
    case JCS_YCbCr: return IJL_YCBCR;
    case JCS_RGB: return IJL_RGB;
    default: return IJL_OTHER;
    }
}

inline unsigned char Clamp(int v) { return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Y, Cb, Cr, A rows become R, G, B, A in place.
void YccaToRgba(unsigned char* p, int n)
{
    for (int i = 0; i < n; i++, p += 4) {
        // All three values are read before the first write, because the result goes over them.
        // Alpha in p[3] stays.
        int y = p[0], cb = p[1] - 128, cr = p[2] - 128;
        // Factors are scaled by 65536, and 32768 rounds: 91881 is 1.402. With y 100 and cr 50,
        // (4594050 + 32768) >> 16 is 70, so red is 170.
        p[0] = Clamp(y + ((91881 * cr + 32768) >> 16));
        p[1] = Clamp(y + ((-22554 * cb - 46802 * cr + 32768) >> 16));
        p[2] = Clamp(y + ((116130 * cb + 32768) >> 16));
    }
}

// Both reads run in here; the decompressor lives only for one call.
// Nothing with a destructor lives in this frame.
IJLERR Read(JPEG_CORE_PROPERTIES* p, bool whole)
{
    jpeg_decompress_struct cinfo;
    SJpegError err;
    SJpegProgress progress;
    // Zeroed so that the destroy call after a jump also works when creating the decompressor
    // failed early.
    memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegMessage;
    err.mgr.output_message = JpegOutput;
    // Set before the decompressor is created, since creation can fail too. Every libjpeg error,
    // running out of memory included, ends as IJL_BAD_JPEG.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return IJL_BAD_JPEG;
    }
    jpeg_create_decompress(&cinfo);
    // Creation clears the structure apart from a few fields such as err, so the limit, the
    // progress monitor and the source must be set after it.
    cinfo.mem->max_memory_to_use = kMaxJpegMemory;
    progress.mgr.progress_monitor = JpegProgress;
    progress.err = &err;
    cinfo.progress = &progress.mgr;
    jpeg_mem_src(&cinfo, p->JPGBytes, (unsigned long)p->JPGSizeBytes);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return IJL_BAD_JPEG;
    }

    if (!whole) {
        p->JPGWidth = (int)cinfo.image_width;
        p->JPGHeight = (int)cinfo.image_height;
        p->JPGChannels = cinfo.num_components;
        // Four components are reported as IJL_YCBCRA_FPX by their count alone, whatever colour
        // space libjpeg found.
        p->JPGColor = cinfo.num_components == 4 ? IJL_YCBCRA_FPX : ColourOf(cinfo.jpeg_color_space);
        jpeg_destroy_decompress(&cinfo);
        return IJL_OK;
    }

    int channels;
    bool ycca = false;
    if (p->DIBColor == IJL_RGB && p->DIBChannels == 3 &&
        (cinfo.num_components == 1 || cinfo.num_components == 3)) {
        cinfo.out_color_space = JCS_RGB;
        channels = 3;
    } else if (p->DIBColor == IJL_RGBA_FPX && p->DIBChannels == 4 && cinfo.num_components == 4) {
        // Four components are Y, Cb, Cr and alpha: read raw, convert here.
        cinfo.jpeg_color_space = JCS_UNKNOWN;
        // With both spaces unknown, libjpeg passes the four components through unconverted.
        cinfo.out_color_space = JCS_UNKNOWN;
        channels = 4;
        ycca = true;
    } else {
        jpeg_destroy_decompress(&cinfo);
        return IJL_INVALID_PARAM;
    }
    // The buffer must have exactly the image's size; this is checked before a row is written.
    if (!p->DIBBytes || p->DIBPadBytes < 0 || p->DIBWidth != (int)cinfo.image_width ||
        p->DIBHeight != (int)cinfo.image_height) {
        jpeg_destroy_decompress(&cinfo);
        return IJL_INVALID_PARAM;
    }

    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != channels || (int)cinfo.output_width != p->DIBWidth ||
        (int)cinfo.output_height != p->DIBHeight) {
        jpeg_destroy_decompress(&cinfo);
        return IJL_UNSUPPORTED_FRAME;
    }
    // Width 5 with 3 channels and 1 pad byte gives 16 bytes a row. The pad bytes are not written.
    const size_t stride = (size_t)p->DIBWidth * channels + p->DIBPadBytes;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = p->DIBBytes + stride * cinfo.output_scanline;
        // Moves output_scanline on by one, which ends the loop and places the next row. After an
        // error, the rows already decoded remain in the buffer.
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (ycca)
            YccaToRgba(row, p->DIBWidth);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return IJL_OK;
}

} // namespace

IJLERR ijlInit(JPEG_CORE_PROPERTIES* p)
{
    if (!p)
        return IJL_INVALID_PARAM;
    // A second ijlInit without ijlFree between them is refused.
    if (p->Initialised == kInitMagic)
        return IJL_INVALID_ENCODER;
    p->Initialised = kInitMagic;
    return IJL_OK;
}

IJLERR ijlRead(JPEG_CORE_PROPERTIES* p, IJLIOTYPE iotype)
{
    if (!p || p->Initialised != kInitMagic)
        return IJL_NOT_INITIALISED;
    if (!p->JPGBytes || p->JPGSizeBytes <= 0)
        return IJL_INVALID_PARAM;
    switch (iotype) {
    case IJL_JBUFF_READPARAMS: return Read(p, false);
    case IJL_JBUFF_READWHOLEIMAGE: return Read(p, true);
    default: return IJL_INVALID_PARAM;
    }
}

IJLERR ijlFree(JPEG_CORE_PROPERTIES* p)
{
    if (!p || p->Initialised != kInitMagic)
        return IJL_NOT_INITIALISED;
    // Only the mark goes; the buffers still belong to the caller.
    p->Initialised = 0;
    return IJL_OK;
}
