/*
 * Scores the second picture against the first in two passes, one pixel by pixel and one over 16 x
 * 16 blocks. Both vectors must hold w * h * 3 bytes, as nothing here checks their sizes.
 */
#include "FrameCompare.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>

SDiff Compare(const std::vector<unsigned char>& gl, const std::vector<unsigned char>& d3d, int w, int h)
{
    SDiff  r;
    auto   at = [&](const std::vector<unsigned char>& f, int x, int y, int c) { return (int)f[((size_t)y * w + x) * 3 + c]; };
    long   far = 0, counted = 0;
    double sum = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            bool edge = false;
            for (int c = 0; c < 3 && !edge; c++)
            {
                int lo = 255, hi = 0;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                    {
                        // Clamping repeats the border pixels, so at x = 0 the column to the left
                        // reads column 0 again.
                        int xx = std::clamp(x + dx, 0, w - 1), yy = std::clamp(y + dy, 0, h - 1);
                        lo = std::min(lo, at(gl, xx, yy, c));
                        hi = std::max(hi, at(gl, xx, yy, c));
                    }
                // Only the first picture decides what an edge is, so noise in the second cannot
                // excuse its own pixels.
                edge = hi - lo > 24;
            }
            bool off = false;
            for (int c = 0; c < 3; c++)
            {
                int d = std::abs(at(gl, x, y, c) - at(d3d, x, y, c));
                // The mean takes in edge pixels too, unlike the far share.
                sum += d;
                off = off || d > 6;
            }
            if (!edge)
            {
                counted++;
                far += off;
            }
        }
    r.mFarShare = counted ? (double)far / (double)counted : 0;
    r.mMean = sum / ((double)w * h * 3);
    // Only whole blocks count: a width of 650 leaves the last 10 columns out.
    for (int by = 0; by + 16 <= h; by += 16)
        for (int bx = 0; bx + 16 <= w; bx += 16)
            for (int c = 0; c < 3; c++)
            {
                double d = 0;
                for (int y = by; y < by + 16; y++)
                    for (int x = bx; x < bx + 16; x++)
                        d += at(gl, x, y, c) - at(d3d, x, y, c);
                r.mWorstBlock = std::max(r.mWorstBlock, (int)std::lround(std::fabs(d) / 256));
            }
    return r;
}
