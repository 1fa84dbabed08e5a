#pragma once
// Renders the glyphs '!'..'~' of a TrueType font into one square RGBA
// picture (white, alpha = coverage) and the glyph table of the engine's
// ".ofs" files. Every rectangle is a full cell: ascent + descent high, the
// advance wide, all on one baseline, so glyph 0 gives the line height.
#include <cstdint>
#include <string>
#include <vector>

struct SBakedGlyph
{
    int16_t x, y, w, h;
};

struct SBakedFont
{
    int                      mnSize = 256;     // picture width and height
    std::vector<uint8_t>     mPixels;          // RGBA rows, top first
    std::vector<SBakedGlyph> mGlyphs;          // '!' first
};

// Renders ttf at pixelHeight. Empty string on success, else the error.
std::string BakeFont(const char* ttf, int pixelHeight, SBakedFont* out);
// The glyph table file: the count, then x, y, w, h as 16-bit values.
std::vector<uint8_t> EncodeGlyphTable(const std::vector<SBakedGlyph>& glyphs);
std::string WritePng(const char* path, const SBakedFont& font);
