// JPEG through the JPEG library: grey and YCbCr files to RGB, four-channel
// files to RGBA. The decoded rows are padded to 4 bytes.
#include <cstring>
#include "Platform/IJL/ijl.h"
#include "RenderDll/Common/ImageReaders.h"

// Decodes a JPEG held in memory with two ijlRead calls: the first gets the size and channel count,
// which choose the colour conversion, and the second decodes the picture into a temporary block.
// The rows are then copied without their padding into the record, four bytes a pixel. Once ijlInit
// has succeeded, each early return must release the library state, and the block as well when it
// exists. The format and bit depth are written only after a full decode.
void ImageJPEG(SImageFile* img, const unsigned char* data, int len)
{
    gnImageError = IMGERR_OK;
    JPEG_CORE_PROPERTIES jcp;
    memset(&jcp, 0, sizeof jcp);
    if (ijlInit(&jcp) != IJL_OK) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    jcp.JPGBytes = data;
    jcp.JPGSizeBytes = len;
    if (ijlRead(&jcp, IJL_JBUFF_READPARAMS) != IJL_OK) {
        ijlFree(&jcp);
        gnImageError = IMGERR_FORMAT;
        return;
    }

    const int width = jcp.JPGWidth, height = jcp.JPGHeight;
    switch (jcp.JPGChannels) {
    case 1:
        jcp.JPGColor = IJL_G;
        jcp.DIBColor = IJL_RGB;
        jcp.DIBChannels = 3;
        break;
    case 3:
        jcp.JPGColor = IJL_YCBCR;
        jcp.DIBColor = IJL_RGB;
        jcp.DIBChannels = 3;
        break;
    case 4:
        jcp.JPGColor = IJL_YCBCRA_FPX;
        jcp.DIBColor = IJL_RGBA_FPX;
        jcp.DIBChannels = 4;
        break;
    default:
        ijlFree(&jcp);
        gnImageError = IMGERR_FORMAT;
        return;
    }
    if (!ImageSize(img, width, height)) {
        ijlFree(&jcp);
        return;
    }
    const int channels = jcp.DIBChannels;
    const size_t rowBytes = (size_t)width * channels;
    // Bytes that bring a row up to a multiple of 4: five RGB pixels take 15 bytes, so pad is 1 and
    // stride is 16.
    const int pad = (int)(((rowBytes + 3) & ~(size_t)3) - rowBytes);
    const size_t stride = rowBytes + pad;
    unsigned char* buf = ImageBlock(stride * height);
    if (!buf) {
        ijlFree(&jcp);
        gnImageError = IMGERR_MEMORY;
        return;
    }
    jcp.DIBWidth = width;
    jcp.DIBHeight = height;
    jcp.DIBPadBytes = pad;
    jcp.DIBBytes = buf;
    if (ijlRead(&jcp, IJL_JBUFF_READWHOLEIMAGE) != IJL_OK) {
        ijlFree(&jcp);
        delete[] buf;
        gnImageError = IMGERR_READ;
        return;
    }
    if (ijlFree(&jcp) != IJL_OK) {
        delete[] buf;
        gnImageError = IMGERR_READ;
        return;
    }

    for (int y = 0; y < height; y++) {
        const unsigned char* s = buf + stride * y;
        unsigned char* d = img->mpPixels + (size_t)y * width * 4;
        for (int x = 0; x < width; x++, s += channels, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            // Files with one or three channels carry no alpha and come out opaque.
            d[3] = channels == 4 ? s[3] : 255;
        }
    }
    delete[] buf;
    img->mnFormat = IMG_JPEG;
    img->mnBits = channels == 4 ? 32 : 24;
}
