// Our own resampler behind the image kit's calls: bilinear interpolation of
// each channel at the texel centres, or nearest neighbour.
#include "Platform/IPL/IPL.h"
#include <cmath>
#include <cstring>
#include <new>

// Describes images by headers and scales one pixel buffer into another. A new header has a null
// imageData, which the caller must point at its pixels before iplResize; iplDeallocateHeader frees
// the header and leaves the pixels alone. iplResize finds the source position of each destination
// texel through SourceAt, then blends four neighbours or picks one. The scale comes from the two
// headers' sizes, not from the factor arguments, and pixels are handled as interleaved bytes
// whatever depth says.
IplImage* iplCreateImageHeader(int nChannels, int alphaChannel, int depth, const char* colorModel,
                               const char* channelSeq, int dataOrder, int origin, int align, int width,
                               int height, void*, void*, void*, void*)
{
    IplImage* img = new (std::nothrow) IplImage();
    if (!img)
        return nullptr;
    img->nChannels = nChannels;
    img->alphaChannel = alphaChannel;
    img->depth = depth;
    // "RGBA" fills all four bytes without a terminator, so these fields must not be read as C
    // strings.
    if (colorModel)
        strncpy(img->colorModel, colorModel, sizeof img->colorModel);
    if (channelSeq)
        strncpy(img->channelSeq, channelSeq, sizeof img->channelSeq);
    img->dataOrder = dataOrder;
    img->origin = origin;
    // Also keeps the division below from having a zero divisor.
    img->align = align > 0 ? align : 4;
    img->width = width;
    img->height = height;
    int row = width * nChannels;
    // Rounds the row up to the alignment: width 5 with 3 channels is 15 bytes, and align 4 makes
    // it 16.
    img->widthStep = (row + img->align - 1) / img->align * img->align;
    return img;
}

void iplDeallocateHeader(IplImage* image)
{
    delete image;
}

// Source coordinate of a destination texel centre, clamped to the image.
static double SourceAt(int d, int dstSize, int srcSize)
{
    // Shrinking 4 texels to 2 gives 0.5 and 2.5. Growing 2 to 4 gives -0.25 for the first texel,
    // which is clamped to 0.
    double s = (d + 0.5) * srcSize / dstSize - 0.5;
    if (s < 0)
        s = 0;
    if (s > srcSize - 1)
        s = srcSize - 1;
    return s;
}

void iplResize(IplImage* src, IplImage* dst, int, int, int, int, int interpolate)
{
    // Input that cannot be used leaves the destination untouched, with no sign to the caller.
    if (!src || !dst || !src->imageData || !dst->imageData || src->nChannels != dst->nChannels)
        return;
    int sw = src->width, sh = src->height, dw = dst->width, dh = dst->height, nc = src->nChannels;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    for (int y = 0; y < dh; y++)
    {
        double fy = SourceAt(y, dh, sh);
        int y0 = (int)fy;
        // On the last row there is no next one, so the row pairs with itself; its weight wy is 0
        // there.
        int y1 = y0 + 1 < sh ? y0 + 1 : y0;
        double wy = fy - y0;
        unsigned char* out = dst->imageData + (size_t)y * dst->widthStep;
        const unsigned char* r0 = src->imageData + (size_t)y0 * src->widthStep;
        const unsigned char* r1 = src->imageData + (size_t)y1 * src->widthStep;
        for (int x = 0; x < dw; x++)
        {
            double fx = SourceAt(x, dw, sw);
            int x0 = (int)fx;
            int x1 = x0 + 1 < sw ? x0 + 1 : x0;
            double wx = fx - x0;
            for (int c = 0; c < nc; c++)
            {
                double v;
                // A weight of exactly 0.5 takes the further neighbour, so shrinking 4 to 2 picks
                // texels 1 and 3.
                if (interpolate == IPL_INTER_NN)
                    v = (wy < 0.5 ? r0 : r1)[(wx < 0.5 ? x0 : x1) * nc + c];
                else
                {
                    double top = r0[x0 * nc + c] * (1 - wx) + r0[x1 * nc + c] * wx;
                    double bottom = r1[x0 * nc + c] * (1 - wx) + r1[x1 * nc + c] * wx;
                    v = top * (1 - wy) + bottom * wy;
                }
                // Halves round up: 10 and 13 blended evenly give 11.5, stored as 12.
                int iv = (int)std::lround(v);
                out[x * nc + c] = (unsigned char)(iv < 0 ? 0 : iv > 255 ? 255 : iv);
            }
        }
    }
}
