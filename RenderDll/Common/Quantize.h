#pragma once
// Reduces 32-bit pixels (red in bits 0-7) to at most 256 palette colours
// and one index per pixel: median cut on a 5:6:5 histogram, optionally with
// serpentine Floyd-Steinberg dithering over an inverse colour map.

struct SColourBox
{
    unsigned char mnRLo, mnRHi;
    unsigned char mnGLo, mnGHi;
    unsigned char mnBLo, mnBHi;
    int           mnExtent;   // weighted squared extents
    unsigned      mnPixels;   // pixels in its cells
    unsigned      mnCells;    // non-empty cells
};

// indices: allocated (count bytes, delete[]) when *indices is null.
// palette: the caller's entries; red, green and blue of the first *colours
// entries are written. *colours: wanted in, made out.
void QuantizeImage(const unsigned* pixels, int count, int width, unsigned char** indices,
                   unsigned* palette, int* colours, int dither);
