// Fonts: loading the glyph files, layout into lines, drawing with markup.
#include "RenderCoreSupport.h"
#include <cstring>
#include "RenderDll/Common/Font.h"

namespace {

// Checks the renderer's font code with a tiny made-up font, so that the expected pixels can be
// worked out by hand. The fixture registers four effectors, writes one glyph file and loads the
// fonts. Layout then splits text into lines for a 40 pixel screen, and drawing leaves its glyphs
// as quads in mQuads. The drawing tests set the cursor mTextX, mTextY before a call and read back
// where it ended. The order of the names is also the slot number: Font_Menu is mFonts[2].
const char* const kFonts[] = { "Font_medium", "Font_large", "Font_Menu", "Font_BoldMenu" };

// A font of three glyphs: '!' 5 wide, '"' 7, '#' 9, all 10 high; with the
// spacing of 2 they advance 7, 9 and 11 pixels.
class Fonts : public RenderCore
{
protected:
    // The effectors and the glyph file must be there before mfLoadFonts runs. Only the first font
    // gets a file, and loading still returns 1. The wrapping cases below are worked out for the
    // width of 40 set here.
    void SetUp() override
    {
        RenderCore::SetUp();
        Effectors({ kFonts[0], kFonts[1], kFonts[2], kFonts[3] });
        WriteGlyphs(kFonts[0], GlyphFile(3, { { 0, 0, 5, 10 }, { 10, 0, 7, 10 }, { 20, 0, 9, 10 } }));
        ASSERT_EQ(mRender.mfLoadFonts(), 1);
        mRender.mfSetFont(0);
        mRender.mnWidth = 40;
    }

    // Copies the lines into strings, walking the array from mfLayoutText up to its null entry, so
    // that a whole result can be compared at once.
    std::vector<std::string> Lines(const char* text, int* widest = nullptr)
    {
        std::vector<std::string> out;
        int w = 0;
        for (char** l = mRender.mfLayoutText(text, 0, &w); *l; l++)
            out.push_back(*l);
        if (widest)
            *widest = w;
        return out;
    }
};

TEST_F(Fonts, LoadKeepsGlyphsLineHeightAndTextureScale)
{
    SFontInfo* f = mRender.mfGetFontInfo();
    EXPECT_STREQ(f->msName, "Font_medium");
    EXPECT_EQ(f->mnGlyphs, 3);
    EXPECT_EQ(f->mnLineHeight, 10);
    EXPECT_EQ(f->mnSpacing, 2);
    EXPECT_EQ(f->mnSpaceWidth, 4);
    EXPECT_FLOAT_EQ(f->mInvWidth, 1.0f / 64);       // the stub's textures are 64 x 64
    // The table starts at '!', so '#' is entry 35 - 33 = 2, which is 9 wide, while 'A' would be
    // entry 32 of 3.
    EXPECT_EQ(mRender.mfGetCharWidth('#'), 9);
    EXPECT_EQ(mRender.mfGetCharWidth('A'), 5);      // outside the table: glyph 0
    // Not the pen advance, which is 7 + 2 = 9 for this glyph.
    EXPECT_EQ(mRender.mfGetCharStep('"'), 10);
    // Without a glyph file the font is loaded with no glyphs and draws nothing.
    mRender.mfSetFont(2);
    EXPECT_NE(mRender.mfGetFontInfo()->mpEffector, nullptr);
    EXPECT_EQ(mRender.mfGetFontInfo()->mnGlyphs, 0);
    EXPECT_EQ(mRender.mfDrawChar('!', 0, 0, nullptr, 1, 1), 0);
    EXPECT_TRUE(mRender.mQuads.empty());
    // Slots run from 0 to 3, and a number on either side is refused with 0.
    EXPECT_EQ(mRender.mfSetFont(4), 0);
    EXPECT_EQ(mRender.mfSetFont(-1), 0);
}

// The widths count the spacing after the last glyph too: "###" is 3 * 11 = 33. When a word passes
// the edge, the break goes back to the blank before it and the blank is dropped. Without a blank
// the break falls before the glyph that does not fit: five '!' make 35, a sixth would make 42. A
// tab sets the width reached so far, so 30 + 7 gives 37.
TEST_F(Fonts, LayoutWrapsAtABlankOrAtTheCharacterThatPassesTheScreen)
{
    struct Case
    {
        const char*              text;
        std::vector<std::string> lines;
        int                      widest;
    } cases[] = {
        { "!!! ###", { "!!!", "###" }, 33 },             // 21 + 4 + 22 passes 40 at the second '#'
        { "!!!!!!!", { "!!!!!", "!!" }, 35 },            // the sixth '!' starts the next line
        { "\\b255/0/0/255|!!\\c7/0/0|", { "\\b255/0/0/255|!!\\c7/0/0|" }, 14 },   // codes are not wide
        { "!\n\n#\r", { "!", "", "#\r" }, 11 },
        { "\\t30|!", { "\\t30|!" }, 37 },
        { "", {}, 0 },
    };
    for (const Case& c : cases)
    {
        int w = -1;
        EXPECT_EQ(Lines(c.text, &w), c.lines) << c.text;
        EXPECT_EQ(w, c.widest) << c.text;
    }
    // A glyph wider than the whole screen still makes progress.
    mRender.mnWidth = 3;
    EXPECT_EQ(Lines("!!"), (std::vector<std::string>{ "!", "!" }));
}

// Sixty short lines are cut to 39. For the byte limit the screen is made so wide that 5000 * 7 =
// 35000 pixels cannot wrap, which leaves one line of 4095 characters, 4096 bytes with its
// terminator.
TEST_F(Fonts, LayoutStopsAt39LinesAnd4096Bytes)
{
    std::string many;
    for (int i = 0; i < 60; i++)
        many += "!\n";
    EXPECT_EQ(Lines(many.c_str()).size(), 39u);

    mRender.mnWidth = 1 << 20;
    std::string wide(5000, '!');
    std::vector<std::string> lines = Lines(wide.c_str());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 4095u);

    int w = 0, h = 0;
    mRender.mnWidth = 40;
    char** ex = mRender.mfLayoutTextEx("!!!!!!!", 0, &w, &h);
    ASSERT_TRUE(ex[0] && ex[1] && !ex[2]);
    // Two lines of the line height 10.
    EXPECT_EQ(h, 20);
}

TEST_F(Fonts, DrawTextPlacesGlyphsWithColoursAndTabs)
{
    mTextX = 2;
    mTextY = 100;
    // The pen goes 2, 9, 18, then 29 after '#' and 33 after the blank, which adds no quad. The tab
    // is an absolute x, so it takes the pen back to 30. \b counts in 255ths and \c in sevenths,
    // and a component left out stays full.
    mRender.mfDrawText("!\\b255/0/0|\"\\c0/7/|# \\t30|!", 0, 0, 0);
    ASSERT_EQ(mRender.mQuads.size(), 4u);
    const SQuadCall* q = mRender.mQuads.data();
    SFontInfo*       f = mRender.mfGetFontInfo();
    EXPECT_EQ(q[0].ef, f->mpEffector);
    EXPECT_FLOAT_EQ(q[0].ss, 1.0f / 64);
    struct Want
    {
        int   x, srcX, w;
        SRGBA c;
    } want[] = {
        { 2, 0, 5, { 1, 1, 1, 1 } },
        { 9, 10, 7, { 1, 0, 0, 1 } },                          // blue and alpha keep 255
        { 18, 20, 9, { 0, 1, 1, 1 } },                         // 'c': 0/7, 7/7, then kept 7s
        { 30, 0, 5, { 0, 1, 1, 1 } },                          // the tab moves the pen to 30
    };
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(q[i].dst.x, want[i].x) << i;
        EXPECT_EQ(q[i].dst.y, 100) << i;
        EXPECT_EQ(q[i].dst.w, want[i].w) << i;
        EXPECT_EQ(q[i].dst.h, 10) << i;
        EXPECT_EQ(q[i].src.x, want[i].srcX) << i;
        EXPECT_NEAR(q[i].color.r, want[i].c.r, 1e-6) << i;
        EXPECT_NEAR(q[i].color.g, want[i].c.g, 1e-6) << i;
        EXPECT_NEAR(q[i].color.b, want[i].c.b, 1e-6) << i;
        EXPECT_NEAR(q[i].color.a, want[i].c.a, 1e-6) << i;
    }
    // The cursor ends one line further down, and its x is where the pen stopped: 30 + 7.
    EXPECT_EQ(mTextY, 110);
    EXPECT_EQ(mTextX, 37);
}

TEST_F(Fonts, DrawTextFlagsPlaceTheBlock)
{
    // Flag 2: bottom-aligned, the cursor moves up by the block.
    mTextX = 0;
    mTextY = 100;
    mRender.mfDrawText("!\n!", 2, 0, 0);
    ASSERT_EQ(mRender.mQuads.size(), 2u);
    // The block is 2 * 10 high, so it starts at 100 - 20.
    EXPECT_EQ(mRender.mQuads[0].dst.y, 80);
    EXPECT_EQ(mRender.mQuads[1].dst.y, 90);
    EXPECT_EQ(mTextY, 80);

    // Flag 4: centred on the screen.
    mRender.mQuads.clear();
    mTextX = 0;
    mTextY = 0;
    mRender.mnHeight = 100;
    mRender.mfDrawText("!!", 4, 0, 0);
    ASSERT_EQ(mRender.mQuads.size(), 2u);
    EXPECT_EQ(mRender.mQuads[0].dst.y, 50 - 5);
    // The line is 14 wide, half of which is 7, and the middle of the screen is 40 / 2.
    EXPECT_EQ(mRender.mQuads[0].dst.x, 20 - 7);

    // Flag 8: each line centred by its own width.
    mRender.mQuads.clear();
    mTextX = 0;
    mTextY = 0;
    mRender.mfDrawText("!\n###", 8, 0, 0);
    ASSERT_EQ(mRender.mQuads.size(), 4u);
    // Half widths are whole numbers: 7 / 2 gives 3 and 33 / 2 gives 16.
    EXPECT_EQ(mRender.mQuads[0].dst.x, 20 - 3);
    EXPECT_EQ(mRender.mQuads[1].dst.x, 20 - 16);

    // A maximum x stops the first line and draws no other.
    mRender.mQuads.clear();
    mTextX = 0;
    mRender.mfDrawText("!!!!\n!", 0, 10, 0);
    // The pen is at 0 and 7 for the two glyphs drawn. The third would start at 14, past 10.
    EXPECT_EQ(mRender.mQuads.size(), 2u);
}

// The result is the drawn width without the spacing, as a whole number: 9 * 2.5 = 22.5 becomes 22.
// Scaling changes only the destination, and the source rectangle keeps the glyph's own 9 x 10.
TEST_F(Fonts, DrawCharScales)
{
    SRGBA red = { 1, 0, 0, 1 };
    EXPECT_EQ(mRender.mfDrawChar('#', 3, 4, &red, 1, 1), 9);
    EXPECT_EQ(mRender.mfDrawChar('#', 3, 4, &red, 2.5f, 0.5f), 22);
    ASSERT_EQ(mRender.mQuads.size(), 2u);
    EXPECT_EQ(mRender.mQuads[0].dst.w, 9);
    EXPECT_EQ(mRender.mQuads[1].dst.w, 22);
    EXPECT_EQ(mRender.mQuads[1].dst.h, 5);
    EXPECT_EQ(mRender.mQuads[1].src.w, 9);
    EXPECT_EQ(mRender.mQuads[1].src.h, 10);
}

// ---------------------------------------------------------------- glyph files

TEST_F(RenderCore, MalformedGlyphFilesGiveAFontWithoutGlyphs)
{
    Effectors({ kFonts[0], kFonts[1], kFonts[2], kFonts[3] });
    struct Case
    {
        const char*          what;
        std::vector<uint8_t> bytes;
        bool                 loaded;
        int                  glyphs;
        const char*          warning;
    } cases[] = {
        { "count 0", GlyphFile(0, {}), true, 0, "is malformed" },
        { "count -1", GlyphFile(-1, {}), true, 0, "is malformed" },
        { "count 256", GlyphFile(256, {}), false, 0, "Font 'Font_medium' has too many symbols (256)\n" },
        { "short", { 3, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5 }, true, 0, "is malformed" },
        { "two bytes", { 1, 0 }, true, 0, "is malformed" },
        { "good", GlyphFile(2, { { 1, 2, 3, 4 }, { 5, 6, 7, 8 } }), true, 2, nullptr },
    };
    for (const Case& c : cases)
    {
        // The same file is written anew and the messages are cleared in each round, so a warning
        // can only come from the case at hand.
        WriteGlyphs(kFonts[0], c.bytes);
        mSys.mfClear();
        // Loading returns 1 even when the first font is refused for its 256 symbols, because the
        // other three still have their effectors.
        EXPECT_EQ(mRender.mfLoadFonts(), 1) << c.what;
        SFontInfo* f = &mRender.mFonts[0];
        EXPECT_EQ(f->mpEffector != nullptr, c.loaded) << c.what;
        EXPECT_EQ(f->mnGlyphs, c.glyphs) << c.what;
        std::string warnings = mSys.mfTextOf(3);
        if (c.warning)
        {
            EXPECT_NE(warnings.find(c.warning), std::string::npos) << c.what << ": " << warnings;
            if (c.loaded)
                EXPECT_NE(warnings.find("Font_medium.ofs"), std::string::npos) << c.what;
        }
        else
            EXPECT_EQ(warnings, "") << c.what;
        mRender.mfSetFont(0);
        // The good file's first glyph is { 1, 2, 3, 4 }, and its third number, 3, is the width
        // returned.
        EXPECT_EQ(mRender.mfDrawChar('!', 0, 0, nullptr, 1, 1), c.glyphs ? 3 : 0) << c.what;
    }
}

// The effector decides whether a font counts as loaded; the glyph file does not. With one known
// name of the four the result is already 1, and the other slots stay null.
TEST_F(RenderCore, NoFontLoadsWithoutTheirEffectors)
{
    Effectors({ "Other" });
    EXPECT_EQ(mRender.mfLoadFonts(), 0);
    for (const SFontInfo& f : mRender.mFonts)
        EXPECT_EQ(f.mpEffector, nullptr);
    // One effector is enough.
    Effectors({ "Font_Menu" });
    EXPECT_EQ(mRender.mfLoadFonts(), 1);
    EXPECT_NE(mRender.mFonts[2].mpEffector, nullptr);
    EXPECT_EQ(mRender.mFonts[0].mpEffector, nullptr);
}

} // namespace
