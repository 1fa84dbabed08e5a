#pragma once
// The sample terrain of the outdoor level: its height field and the colours
// of its cover pieces, shared by the texture tool that writes the files and
// the tests that look at what is drawn.
#include <cmath>

enum
{
    SAMPLE_TERRAIN_SIZE  = 256,     // cells a side, one world unit each
    SAMPLE_COVER_SIZE    = 512,     // cover texels a side
    SAMPLE_COVER_PIECE   = 64,      // texels of one sector's piece
};

// The height at cell (x, y) before the engine smooths it: rolling hills
// about 22 units high and a valley along x = 176 that dips to about 4.
inline float SampleTerrainHeight(int x, int y)
{
    const double pi = 3.14159265358979323846;
    double hills = 8 * std::sin(2 * pi * x / 128.0) * std::cos(2 * pi * y / 128.0);
    double valley = 16 * std::exp(-(x - 176.0) * (x - 176.0) / 200.0);
    return (float)(22 + hills - valley);
}

// The flat colour of the cover piece of the sector at sector row sx (first
// axis) and column sy: each of the 8 x 8 pieces its own.
inline void SampleCoverColour(int sx, int sy, int rgb[3])
{
    rgb[0] = 40 + 25 * sx;
    rgb[1] = 220 - 22 * sy;
    rgb[2] = 60 + 20 * ((sx + 2 * sy) % 8);
}
