// The font baker: every glyph a full cell inside the picture, none overlapping,
// and a glyph table the loader reads back.
#include <gtest/gtest.h>
#include <cstdio>
#include "FontBake.h"
#include "TempDir.h"
#include "TestFile.h"
#include "RenderDll/Common/Font.h"

// Bakes real typefaces into a 256 x 256 picture and checks the result as the renderer would use
// it. The first test looks at the cells and pixels for two faces at two heights. The second sends
// the glyph table through EncodeGlyphTable, a file and FontReadGlyphs, and compares what comes
// back. BakeFont returns an empty string on success and a message otherwise, so its result is
// checked before the font is used.
TEST(FontTool, GlyphCellsShareOneHeightAndStayApart)
{
    for (const char* ttf : { "DejaVuSans.ttf", "DejaVuSans-Bold.ttf" })
        for (int height : { 12, 18 })
        {
            SBakedFont font;
            ASSERT_EQ(BakeFont((std::string(NORVA_DEJAVU) + "/" + ttf).c_str(), height, &font), "") << ttf;
            ASSERT_EQ(font.mGlyphs.size(), 94u);            // '!'..'~'
            ASSERT_EQ(font.mPixels.size(), 256u * 256u * 4u);
            // The first cell sets the height for the rest. It may exceed the height asked for, but
            // not fall below it.
            int cellH = font.mGlyphs[0].h;
            EXPECT_GE(cellH, height);
            int inked = 0;
            for (size_t i = 0; i < font.mGlyphs.size(); i++)
            {
                const SBakedGlyph& g = font.mGlyphs[i];
                EXPECT_EQ(g.h, cellH) << i;
                EXPECT_GT(g.w, 0) << i;
                EXPECT_TRUE(g.x >= 0 && g.y >= 0 && g.x + g.w <= 256 && g.y + g.h <= 256) << i;
                for (size_t j = 0; j < i; j++)
                {
                    const SBakedGlyph& o = font.mGlyphs[j];
                    // Cells that share an edge count as apart: one at x 10 with width 5 covers 10
                    // to 14, so a neighbour may start at 15.
                    bool apart = g.x >= o.x + o.w || o.x >= g.x + g.w || g.y >= o.y + o.h || o.y >= g.y + g.h;
                    EXPECT_TRUE(apart) << i << " and " << j;
                }
                // Sums the fourth byte of each pixel in the cell. A sum of 0 would mean that the
                // glyph left nothing in the picture.
                int alpha = 0;
                for (int y = g.y; y < g.y + g.h; y++)
                    for (int x = g.x; x < g.x + g.w; x++)
                        alpha += font.mPixels[((size_t)y * 256 + x) * 4 + 3];
                inked += alpha > 0;
            }
            EXPECT_EQ(inked, 94);
            // White everywhere: the text colour comes from the vertices.
            for (size_t i = 0; i < font.mPixels.size(); i += 4)
                ASSERT_EQ(font.mPixels[i] & font.mPixels[i + 1] & font.mPixels[i + 2], 255);
        }
}

TEST(FontTool, GlyphTableReadsBack)
{
    SBakedFont font;
    ASSERT_EQ(BakeFont(NORVA_DEJAVU "/DejaVuSans.ttf", 15, &font), "");
    CTempDir dir{ "norva-font-" };
    std::string path = dir.mfPath() + "/F.ofs";
    WriteFile(path, EncodeGlyphTable(font.mGlyphs));
    SFontInfo info = {};
    ASSERT_EQ(FontReadGlyphs(path.c_str(), &info), 1);
    ASSERT_EQ(info.mnGlyphs, 94);
    // The loader's line height is the common cell height, which is why the cells must agree on it.
    EXPECT_EQ(info.mnLineHeight, font.mGlyphs[0].h);
    for (int i = 0; i < 94; i++)
    {
        EXPECT_EQ(info.mGlyphs[i].x, font.mGlyphs[i].x);
        EXPECT_EQ(info.mGlyphs[i].w, font.mGlyphs[i].w);
    }
    EXPECT_NE(BakeFont("/nonexistent.ttf", 12, &font), "");
}
