#pragma once
// Bitmap fonts: an effector whose texture holds the glyphs and a glyph table
// (".ofs" in the system folder) with each character's rectangle in it.
#include <cstdint>

struct SEffector;

enum
{
    NUM_FONTS          = 4,
    MAX_FONT_GLYPHS    = 255,
    FONT_FIRST_CHAR    = 33,       // glyph 0 is '!'
    FONT_SPACING       = 2,        // added to every glyph's width
    FONT_SPACE_WIDTH   = 4,        // advance of a blank
    MAX_LAYOUT_LINES   = 39,
    LAYOUT_BUFFER_SIZE = 4096,
};

// One glyph rectangle in the font texture, pixels.
struct SGlyph
{
    int16_t x, y, w, h;
};

struct SFontInfo
{
    int        mnIndex;
    char       msName[64];
    SEffector* mpEffector;          // null: the font is not loaded
    float      mInvWidth;           // 1 / texture width
    float      mInvHeight;
    int        mnLineHeight;        // height of glyph 0
    int        mnSpacing;
    int        mnGlyphs;
    int        mnSpaceWidth;
    SGlyph     mGlyphs[MAX_FONT_GLYPHS];

    // The glyph of a character: c - 33, glyph 0 outside the table; null
    // when the font has no glyphs.
    const SGlyph* mfGlyph(int c) const;
};

// Reads a glyph table file into font (count, glyphs, line height). Result 1
// on success; 0 when the file is missing (font left without glyphs); -1 when
// it holds more than 255 glyphs (font to be skipped); -2 when it is malformed
// (short, negative or empty count: font without glyphs).
int FontReadGlyphs(const char* path, SFontInfo* font);

extern const char* const gFontNames[NUM_FONTS];
