// The marked-up text printer: colours, tab stops, clipping, measuring, line
// breaking, and the glyph-table writer.
#include "MenuFixture.h"
#include "Shared/Malloc/MallocWindows.h"
#include "TempDir.h"
#include <fstream>
#include <iterator>

namespace {

class TextTest : public MenuFixture
{
protected:
    std::vector<SRenderCall> Print(const char* text, float x = 20, float y = 30, const int* clip = nullptr)
    {
        render.mCalls.clear();
        SRGBA color = { 0.5f, 0.5f, 0.5f, 0.5f };
        if (clip)
            CWindowDispatcher::mfPrintfAt(x, y, &color, clip, 1, 1, "%s", text);
        else
            CWindowDispatcher::mfPrintfAt(x, y, &color, 1, 1, "%s", text);
        mLast = color;
        return render.mfCalls("mfDrawChar");
    }
    SRGBA mLast = {};
};

TEST_F(TextTest, MarkupSetsColoursAndTabStops)
{
    struct Glyph { char c; int x; SRGBA color; };
    struct Case { const char* text; std::vector<Glyph> glyphs; } cases[] = {
        { "ab", { { 'a', 20, { .5f, .5f, .5f, .5f } }, { 'b', 28, { .5f, .5f, .5f, .5f } } } },
        { "\\b255/0/0/255|a \\c0/7/0/7|b",
          { { 'a', 20, { 1, 0, 0, 1 } }, { 'b', 32, { 0, 1, 0, 1 } } } },
        { "\\b128|a", { { 'a', 20, { 128 / 255.0f, 1, 1, 1 } } } },
        // missing components keep their value within the call
        { "\\b0/0/0/0|a\\b9|b", { { 'a', 20, { 0, 0, 0, 0 } }, { 'b', 28, { 9 / 255.0f, 0, 0, 0 } } } },
        { "a\\t100b", { { 'a', 20, {} }, { 'b', 120, {} } } },
        { "a\\t0b\\t-5c", { { 'a', 20, {} }, { 'b', 28, {} }, { 'c', 36, {} } } },
        { "\\xq", { { '\\', 20, {} }, { 'x', 28, {} }, { 'q', 36, {} } } },
        { "ab\\b255/0/0/255", { { 'a', 20, {} }, { 'b', 28, {} } } },   // unterminated: ends
        { "a\r\tb", { { 'a', 20, {} }, { 'b', 32, {} } } },           // CR skipped, control = space
        // out-of-range values saturate instead of wrapping
        { "\\b99999999999/0/0/255|a", { { 'a', 20, { 2147483647 / 255.0f, 0, 0, 1 } } } },
        // a code past the glyph table advances by glyph 0 and draws nothing
        { "a\xC8z", { { 'a', 20, {} }, { 'z', 36, {} } } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto drawn = Print(c.text);
        ASSERT_EQ(drawn.size(), c.glyphs.size());
        for (size_t k = 0; k < drawn.size(); k++)
        {
            EXPECT_EQ(drawn[k].mnFlags, (unsigned char)c.glyphs[k].c);
            EXPECT_EQ(drawn[k].x, c.glyphs[k].x);
            EXPECT_EQ(drawn[k].y, 30);
            if (c.glyphs[k].color.a || c.glyphs[k].color.r)
            {
                EXPECT_FLOAT_EQ(drawn[k].mColor.r, c.glyphs[k].color.r);
                EXPECT_FLOAT_EQ(drawn[k].mColor.g, c.glyphs[k].color.g);
                EXPECT_FLOAT_EQ(drawn[k].mColor.b, c.glyphs[k].color.b);
                EXPECT_FLOAT_EQ(drawn[k].mColor.a, c.glyphs[k].color.a);
            }
        }
    }
    // The caller's colour record keeps the last colour.
    Print("\\c7/0/0/7|x");
    EXPECT_FLOAT_EQ(mLast.r, 1);
    EXPECT_FLOAT_EQ(mLast.g, 0);
}

TEST_F(TextTest, ClippedPrintDrawsOnlyGlyphsInsideButAdvancesOverAll)
{
    // Clip 20 wide from x 20: a glyph at pen p is drawn when p < 20 + 20 - 2 - 6.
    int clip[4] = { 20, 30, 20, 10 };
    auto drawn = Print("abcd", 20, 30, clip);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].x, 28);
    drawn = Print("ab", 12, 30, clip);      // starts left of the clip
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].x, 20);
    EXPECT_TRUE(Print("ab", 20, 40, clip).empty());    // below it
    EXPECT_EQ(Print("ab", 20, 39, clip).size(), 2u);
}

TEST_F(TextTest, FormattedTextIsCutAt1023Characters)
{
    std::string text(3000, 'a');
    EXPECT_EQ(Print(text.c_str()).size(), 1023u);
}

TEST_F(TextTest, WidthMeasuresMarkupAsItPrints)
{
    struct Case { const char* text; int width; } cases[] = {
        { "", 0 },
        { "ab", 16 },
        { "a b", 20 },
        { "\\t30ab", 46 },
        { "ab\\t30", 46 },              // a tab stop adds to what was measured
        { "\\t-4ab", 16 },
        { "\\b255/0/0/255|ab", 16 },
        { "ab\\b255/0/0", 16 },         // unterminated colour ends the measure
        { "a\rb", 16 },
        { "a\tb", 24 },                 // control characters count as glyphs
        { "a\xC8", 16 },                // past the table: glyph 0
        { "\\t2147483647\\t2147483647", 2147483647 },   // saturates
    };
    for (auto& c : cases)
        EXPECT_EQ(CWindowDispatcher::mfTextWidth(c.text), c.width) << c.text;
    EXPECT_EQ(CWindowDispatcher::mfCharHeight("0"), 10);
    gpRender = nullptr;
    EXPECT_EQ(CWindowDispatcher::mfTextWidth("ab"), 0);
    EXPECT_EQ(CWindowDispatcher::mfCharHeight("0"), 0);
    EXPECT_TRUE(Print("ab").empty());
}

std::vector<std::string> Break(const char* text, int maxWidth, int* widest = nullptr)
{
    std::vector<std::string> out;
    char** lines = CWindowDispatcher::mfBreakLines(text, 2, widest, maxWidth);
    for (; *lines; lines++)
        out.push_back(*lines);
    return out;
}

TEST_F(TextTest, BreakingKeepsMarkupAndEndsAtSpacesOrCharacters)
{
    typedef std::vector<std::string> L;
    struct Case { const char* text; int max; L lines; } cases[] = {
        { "abcd efgh", 48, L{ "abcd", "efgh" } },
        { "abcdefgh", 48, L{ "abcdef", "gh" } },
        { "ab\ncd", 100, L{ "ab", "cd" } },
        { "ab\n\ncd", 100, L{ "ab", "", "cd" } },
        { "\\b255/0/0/255|abcd efgh", 48, L{ "\\b255/0/0/255|abcd", "efgh" } },
        { "abc", 5, L{ "a", "b", "c" } },       // each wider than the room: a line of its own
        { "", 48, L{} },
        { "ab\n", 48, L{ "ab" } },
        { "\\t40ab cd", 60, L{ "\\t40ab", "cd" } },
    };
    for (auto& c : cases)
        EXPECT_EQ(Break(c.text, c.max), c.lines) << c.text;
    int widest = 0;
    Break("abc\nabcde", 1000, &widest);
    EXPECT_EQ(widest, 40);
    EXPECT_EQ(render.mnCurFont, 2);
}

TEST_F(TextTest, BreakingStopsAtItsLineAndTextLimits)
{
    std::string many;
    for (int k = 0; k < 100; k++)
        many += "ab\n";
    EXPECT_EQ(Break(many.c_str(), 1000).size(), 38u);
    std::string wide(6000, 'a');
    auto lines = Break(wide.c_str(), 100000);
    ASSERT_EQ(lines.size(), 0u);            // one line that does not fit the store
    std::string longer;
    for (int k = 0; k < 30; k++)
        longer += std::string(200, 'b') + "\n";
    size_t total = 0;
    for (auto& l : Break(longer.c_str(), 100000))
        total += l.size() + 1;
    EXPECT_LE(total, 4096u);
    EXPECT_EQ(total, 20u * 201);
}

// A font picture: marker rows at 0, 12 and 18 in column 1; glyph markers in
// row 2 at columns 0, 5 and 9, and in row 14 at 0 and 4 (a band under 6 rows).
CRecordingRender::SPixels FontPicture(int w, int h)
{
    CRecordingRender::SPixels p;
    p.w = w;
    p.h = h;
    p.mData.assign((size_t)w * h * 4, 0);
    auto red = [&](int x, int y, unsigned char alpha) {
        unsigned char* px = &p.mData[((size_t)y * w + x) * 4];
        px[0] = 255;
        px[3] = alpha;
    };
    for (int y : { 0, 12, 16 })
        red(1, y, 255);
    red(0, 2, 0);       // alpha does not matter
    red(5, 2, 255);
    red(9, 2, 255);
    red(0, 14, 255);
    red(4, 14, 255);
    return p;
}

TEST_F(TextTest, FontTableIsWrittenFromTheMarkersIntoTheCache)
{
    CTempDir dir;
    std::string old = gszCachePath;
    snprintf(gszCachePath, sizeof gszCachePath, "%s", dir.mfPath().c_str());
    int pic = render.mfLoadPic("Interface/font_large", 101);
    render.mPixels[pic] = FontPicture(12, 20);
    render.mCalls.clear();
    EXPECT_TRUE(CWindowDispatcher::mfBuildFontTable(1));
    EXPECT_EQ(render.mfCalls("mfLoadPic").at(0).mnFlags, 101);
    std::ifstream f(dir / "font_large.ofs", std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), {});
    // Two glyphs of the band 0..12: (1, 3, 4, 7) and (6, 3, 3, 7).
    std::vector<unsigned char> expect = { 2, 0, 0, 0, 1, 0, 3, 0, 4, 0, 7, 0, 6, 0, 3, 0, 3, 0, 7, 0 };
    EXPECT_EQ(bytes, expect);
    // No picture: nothing written.
    EXPECT_FALSE(CWindowDispatcher::mfBuildFontTable(0));
    EXPECT_FALSE(std::ifstream(dir / "font_medium.ofs").good());
    EXPECT_FALSE(CWindowDispatcher::mfBuildFontTable(4));
    snprintf(gszCachePath, sizeof gszCachePath, "%s", old.c_str());
}

TEST_F(TextTest, FontTableReadsStayInsideSmallPictures)
{
    CTempDir dir;
    std::string old = gszCachePath;
    snprintf(gszCachePath, sizeof gszCachePath, "%s", dir.mfPath().c_str());
    // Marker rows at the last rows: the glyph row would lie below the picture.
    CRecordingRender::SPixels p;
    p.w = 2;
    p.h = 8;
    p.mData.assign(2 * 8 * 4, 0);
    for (int y : { 0, 7 })
        p.mData[((size_t)y * 2 + 1) * 4] = 255;
    int pic = render.mfLoadPic("Interface/STFontT1", 101);
    render.mPixels[pic] = p;
    EXPECT_TRUE(CWindowDispatcher::mfBuildFontTable(3));
    std::ifstream f(dir / "font_boldmenu.ofs", std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(bytes, (std::vector<unsigned char>{ 0, 0, 0, 0 }));
    snprintf(gszCachePath, sizeof gszCachePath, "%s", old.c_str());
}

} // namespace
