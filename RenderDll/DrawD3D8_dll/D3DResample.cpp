// Nearest-point and box resampling of 32-bit images.
#include "RenderDll/DrawD3D8_dll/D3DResample.h"
#include <cstring>
#include <vector>

namespace {

// Box filter along one line of four-channel sums: n source values at a
// stride into m values. Destination value i covers [i * n, (i + 1) * n) in
// units of 1/m of a source value, source value j covers [j * m, (j + 1) * m);
// the weights are the overlaps, so the weights of every destination sum to
// exactly n. The sums are kept whole: the caller divides once at the end.
bool BoxLine(const long* src, int n, long srcStride, long* dst, int m, long dstStride)
{
    long j = 0;
    for (long i = 0; i < m; i++)
    {
        long from = i * n, to = (i + 1) * n;
        long sum[4] = { 0, 0, 0, 0 };
        long weights = 0;
        while (j < n)
        {
            long lo = j * m > from ? j * m : from;
            long hi = (j + 1) * m < to ? (j + 1) * m : to;
            long w = hi - lo;
            for (int c = 0; c < 4; c++)
                sum[c] += w * src[j * srcStride + c];
            weights += w;
            if ((j + 1) * m > to)
                break;
            j++;
        }
        if (weights != n)
            return false;
        for (int c = 0; c < 4; c++)
            dst[i * dstStride + c] = sum[c];
    }
    return true;
}

} // namespace

const char* txImgResample(uint8_t* dst, int width, int height, const uint8_t* src, int srcWidth, int srcHeight,
                          int type)
{
    if (width < 1 || height < 1 || srcWidth < 1 || srcHeight < 1 || !dst || !src)
        return nullptr;
    if (type == 0)
    {
        unsigned long step = (unsigned long)srcWidth * 65536 / width;
        for (int i = 0; i < height; i++)
        {
            const uint8_t* row = src + (size_t)((long)i * srcHeight / height) * srcWidth * 4;
            unsigned long f = step / 2;
            for (int x = 0; x < width; x++, f += step)
            {
                unsigned long sx = f >> 16;
                if (sx >= (unsigned long)srcWidth)
                    sx = srcWidth - 1;
                memcpy(dst + ((size_t)i * width + x) * 4, row + sx * 4, 4);
            }
        }
        return nullptr;
    }
    // Rows first, then the columns of the row results; each pixel's sums
    // carry the weight srcWidth * srcHeight until the one division.
    std::vector<long> in((size_t)srcWidth * srcHeight * 4);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = src[i];
    std::vector<long> rows((size_t)width * srcHeight * 4), out((size_t)width * height * 4);
    for (int y = 0; y < srcHeight; y++)
        if (!BoxLine(in.data() + (size_t)y * srcWidth * 4, srcWidth, 4, rows.data() + (size_t)y * width * 4, width, 4))
            return "_txResampleX:  Row resampling: accf != 0!\n";
    for (int x = 0; x < width; x++)
        if (!BoxLine(rows.data() + (size_t)x * 4, srcHeight, (long)width * 4, out.data() + (size_t)x * 4, height,
                     (long)width * 4))
            return "txImgResample:  Img resampling: accf != 0!\n";
    long area = (long)srcWidth * srcHeight;
    for (size_t i = 0; i < out.size(); i++)
    {
        long v = (out[i] + area / 2) / area;
        if (v < 0 || v > 255)
            return "txImgResample:  ARGB out of range (%d %d %d %d)\n";
        dst[i] = (uint8_t)v;
    }
    return nullptr;
}
