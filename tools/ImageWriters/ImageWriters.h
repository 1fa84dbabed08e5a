#pragma once
// Small encoders that make images in memory, for the sample data and the tests.
#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

void PutU16(Bytes& b, unsigned v);
void PutU32(Bytes& b, unsigned v);

// libpng: rows as libpng takes them for the colour type and depth.
Bytes WritePng(int w, int h, int colourType, int depth, const Bytes& samples,
               const Bytes& paletteRgb = {}, const Bytes& trns = {}, bool interlace = false);

// libjpeg: components 1 (grey), 3 (RGB in), others stored as they are.
Bytes WriteJpeg(int w, int h, int components, const Bytes& samples, int quality = 100);

// libtiff: 8-bit RGB (3) or premultiplied RGBA (4) samples, one strip.
Bytes WriteTiff(int w, int h, int samples, const Bytes& data);

// An uncompressed 8-bit grey TIFF built by hand, one strip.
Bytes WriteTinyTiff(unsigned w, unsigned h, const Bytes& data);

// GIF with a real LZW coder; palette of 2^paletteBits entries (RGB).
struct SGifSpec
{
    int   width = 0, height = 0;
    Bytes palette;            // global table; empty for none
    int   paletteBits = 0;
    Bytes localPalette;       // local table of the image; empty for none
    Bytes indices;            // width x height, top-down
    int   transparent = -1;
    bool  interlace = false;
    bool  comment = false;
    int   minCodeSize = 0;    // 0: paletteBits, at least 2
    bool  noEndCode = false;
    bool  gif87 = false;
    bool  deferredClear = false;
};
Bytes WriteGif(const SGifSpec& spec);
// The LZW code stream alone (before sub-blocking). Without resetWhenFull a
// full table stays in use with no clear code.
Bytes GifLzw(const Bytes& indices, int minCodeSize, bool endCode = true, bool resetWhenFull = true);

// DDS header (124-byte) followed by the given data.
Bytes WriteDds(int w, int h, unsigned pitch, unsigned mips, unsigned pfFlags, const char* fourcc,
               unsigned bits, unsigned alphaMask, const Bytes& data);

// BMP: 8-bit indices (with palette entries BGRX), 24- or 32-bit BGR(A),
// rows given top-down, stored bottom-up with padding. rle8: data is the
// RLE stream as stored.
Bytes WriteBmp(int w, int h, int bits, const Bytes& rowsTopDown, const Bytes& paletteBgrx = {},
               unsigned colorsUsed = 0, unsigned compression = 0);

// PCX: 8-bit indices, run-length coded, palette of 768 bytes at the end.
Bytes WritePcx(int w, int h, const Bytes& indices, const Bytes& palette768);

// TGA: header fields, colour map and pixel bytes as stored; rle packs them.
struct STgaSpec
{
    int   type = 2, width = 0, height = 0, bits = 24, desc = 0x20;
    int   mapType = 0, mapFirst = 0, mapLength = 0, mapBits = 0;
    Bytes id, map, pixels;    // pixels: stored pixel bytes in file order
    bool  rle = false;
};
Bytes WriteTga(const STgaSpec& spec);

