/*
 * Renders the printable ASCII characters of a font into one square picture and encodes the picture
 * and the glyph positions for storage. The bake fills the pixels and glyph list that the two
 * encoders take, so it runs first. The picture size must be set in the struct beforehand. Errors
 * come back as text, and an empty string means success.
 */
#include "FontBake.h"
#include <cstdio>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

enum { FIRST_CHAR = 33, LAST_CHAR = 126, GAP = 1 };

std::string BakeFont(const char* ttf, int pixelHeight, SBakedFont* out)
{
    FT_Library lib;
    if (FT_Init_FreeType(&lib))
        return "FreeType does not start";
    FT_Face face;
    if (FT_New_Face(lib, ttf, 0, &face))
    {
        FT_Done_FreeType(lib);
        return std::string("cannot open font ") + ttf;
    }
    FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixelHeight);
    // FreeType measures in 1/64 pixel, and adding 63 rounds up: 1168 units, or 18.25 pixels, give
    // 19. The descender is negative below the baseline, so it is negated first.
    int ascent = (int)((face->size->metrics.ascender + 63) >> 6);
    int descent = (int)((-face->size->metrics.descender + 63) >> 6);
    int cellH = ascent + descent;
    const int size = out->mnSize;
    out->mPixels.assign((size_t)size * size * 4, 0);
    // Colour is white everywhere and only alpha carries the glyph shape, so filtering at the edges
    // brings in no dark colour.
    for (size_t i = 0; i < out->mPixels.size(); i += 4)
        out->mPixels[i] = out->mPixels[i + 1] = out->mPixels[i + 2] = 255;
    out->mGlyphs.clear();

    int penX = 0, penY = 0;
    std::string error;
    for (int c = FIRST_CHAR; c <= LAST_CHAR && error.empty(); c++)
    {
        if (FT_Load_Char(face, (FT_ULong)c, FT_LOAD_RENDER))
        {
            error = "cannot render character " + std::to_string(c);
            break;
        }
        FT_GlyphSlot g = face->glyph;
        // Rounded to the nearest pixel: 672 units, or 10.5 pixels, give 11.
        int advance = (int)((g->advance.x + 32) >> 6);
        if (advance < 1)
            advance = 1;
        // A cell that would pass the right edge starts a new row; the gap after it need not fit.
        if (penX + advance > size)
        {
            penX = 0;
            penY += cellH + GAP;
        }
        if (penY + cellH > size)
        {
            error = "the glyphs do not fit the picture";
            break;
        }
        const FT_Bitmap& bm = g->bitmap;
        for (unsigned row = 0; row < bm.rows; row++)
            for (unsigned col = 0; col < bm.width; col++)
            {
                int x = (int)col + g->bitmap_left;
                // Places the bitmap on a common baseline: with ascent 19 and a top of 14, its
                // first row lands on y 5.
                int y = ascent - g->bitmap_top + (int)row;
                // Parts that overhang the advance width are cut off, so they cannot spill into a
                // neighbour's cell.
                if (x < 0 || x >= advance || y < 0 || y >= cellH)
                    continue;
                uint8_t a = bm.buffer[row * bm.pitch + col];
                uint8_t& dst = out->mPixels[(((size_t)(penY + y)) * size + penX + x) * 4 + 3];
                if (a > dst)
                    dst = a;
            }
        // Entry i belongs to character 33 + i, so the order must stay unbroken.
        out->mGlyphs.push_back({ (int16_t)penX, (int16_t)penY, (int16_t)advance, (int16_t)cellH });
        penX += advance + GAP;
    }
    // Reached after errors in the loop too, so the face and then the library are released either
    // way.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return error;
}

std::vector<uint8_t> EncodeGlyphTable(const std::vector<SBakedGlyph>& glyphs)
{
    std::vector<uint8_t> out;
    auto put16 = [&](int v) {
        out.push_back((uint8_t)(v & 0xFF));
        out.push_back((uint8_t)((v >> 8) & 0xFF));
    };
    // The count takes 4 bytes and each glyph 8, low byte first: 94 glyphs make 756 bytes.
    uint32_t n = (uint32_t)glyphs.size();
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(n >> (8 * i)));
    for (const SBakedGlyph& g : glyphs)
    {
        put16(g.x);
        put16(g.y);
        put16(g.w);
        put16(g.h);
    }
    return out;
}

std::string WritePng(const char* path, const SBakedFont& font)
{
    FILE* f = fopen(path, "wb");
    if (!f)
        return std::string("cannot write ") + path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop   info = png ? png_create_info_struct(png) : nullptr;
    // The jump target is set only when both structs exist. Later libpng errors return to this
    // point, where the structs are freed and the file closed.
    if (!png || !info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return std::string("cannot write ") + path;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)font.mnSize, (png_uint_32)font.mnSize, 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < font.mnSize; y++)
        png_write_row(png, (png_const_bytep)&font.mPixels[(size_t)y * font.mnSize * 4]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return "";
}
