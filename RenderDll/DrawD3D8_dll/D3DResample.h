#pragma once
// The texture loader's resampler of 32-bit images (four bytes a pixel).
#include <cstdint>

// type 0 samples the nearest point; any other type is the exact box filter
// (the area-weighted mean of the covered source pixels, rows first). Returns
// null, or the fatal text of a failed check. A side below 1 stores nothing.
const char* txImgResample(uint8_t* dst, int width, int height, const uint8_t* src, int srcWidth, int srcHeight,
                          int type);
