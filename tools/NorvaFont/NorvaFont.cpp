// NorvaFont <font.ttf> <pixel height> <out.png> <out.ofs>
// Bakes one of the engine's bitmap fonts.
#include <cstdio>
#include <cstdlib>
#include "FontBake.h"

// Bakes the font, then writes the picture and the glyph table; a step runs when those before it
// left error empty, and failure exits with 1, bad arguments with 2.
int main(int argc, char** argv)
{
    if (argc != 5)
    {
        fprintf(stderr, "usage: NorvaFont <font.ttf> <pixel height> <out.png> <out.ofs>\n");
        return 2;
    }
    int height = atoi(argv[2]);
    // Text that is not a number becomes 0 in atoi and is refused here.
    if (height < 4 || height > 64)
    {
        fprintf(stderr, "NorvaFont: pixel height %s outside 4..64\n", argv[2]);
        return 2;
    }
    SBakedFont font;
    std::string error = BakeFont(argv[1], height, &font);
    if (error.empty())
        error = WritePng(argv[3], font);
    if (error.empty())
    {
        std::vector<uint8_t> table = EncodeGlyphTable(font.mGlyphs);
        FILE* f = fopen(argv[4], "wb");
        if (!f || fwrite(table.data(), 1, table.size(), f) != table.size())
            error = std::string("cannot write ") + argv[4];
        // Buffered bytes may fail to reach the disk until fclose.
        if (f && fclose(f))
            error = std::string("cannot write ") + argv[4];
    }
    if (!error.empty())
    {
        fprintf(stderr, "NorvaFont: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
