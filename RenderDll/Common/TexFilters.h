#pragma once
// What both drivers make alike from texture data: the smaller mip levels of
// 32-bit levels and the inverse palette of indexed textures.
#include <cstdint>

// The level below a w x h level of four bytes a texel, (w / 2) x (h / 2)
// with each side at least 1: the 3 x 3 filter (weights 1 2 1 / 2 4 2 / 1 2 1
// round each even texel, wrapping at the edges) or the 2 x 2 box (the last
// row and column repeated on odd sides). The box may write over its source
// (dst == src); the 3 x 3 filter needs a buffer of its own.
void gfHalveLevel(const uint8_t* src, int w, int h, uint8_t* dst, bool box);

// The nearest of 256 palette entries (four bytes each) for every 15-bit
// colour: its low five bits go with byte 0 of an entry, the next five with
// byte 1, the top five with byte 2; table holds 32,768 entries.
void gfInversePalette(const uint8_t* palette, uint8_t* table);
