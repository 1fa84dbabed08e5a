// PCX: 8-bit run-length images up to 640 x 480 with the palette in the
// last 768 bytes of the file.
#include "RenderDll/Common/ImageReaders.h"

void ImagePCX(SImageFile* img, const unsigned char* data, int len)
{
    gnImageError = IMGERR_OK;
    if (len < 128 || data[0] != 10 || data[1] != 5 || data[2] != 1 || data[3] != 8) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    int maxX = ImageU16(data + 8), maxY = ImageU16(data + 10);
    if (maxX >= 640 || maxY >= 480) {
        gnImageError = IMGERR_FORMAT;
        return;
    }
    // The palette must not overlap the header.
    if (len < 128 + 768) {
        gnImageError = IMGERR_READ;
        return;
    }
    const int width = maxX + 1, height = maxY + 1;
    if (!ImageSize(img, width, height))
        return;
    img->mpPalette = ImageBlock(768);
    if (!img->mpPalette) {
        gnImageError = IMGERR_MEMORY;
        return;
    }
    const unsigned char* pal = data + len - 768;
    for (int i = 0; i < 768; i++)
        img->mpPalette[i] = pal[i];

    // Runs may cross rows; nothing is written past the image.
    const int end = len - 768;
    const int total = width * height;
    int pos = 128, n = 0;
    while (n < total) {
        if (pos >= end) {
            gnImageError = IMGERR_READ;
            break;
        }
        int b = data[pos++], count = 1;
        if (b >= 192) {
            count = b & 0x3F;
            if (pos >= end) {
                gnImageError = IMGERR_READ;
                break;
            }
            b = data[pos++];
        }
        for (; count > 0 && n < total; count--, n++) {
            img->mpIndices[n] = (unsigned char)b;
            unsigned char* p = img->mpPixels + (size_t)n * 4;
            p[0] = pal[b * 3 + 0];
            p[1] = pal[b * 3 + 1];
            p[2] = pal[b * 3 + 2];
            p[3] = 0;
        }
    }
    img->mnFormat = IMG_PCX;
    img->mnBits = 8;
}
