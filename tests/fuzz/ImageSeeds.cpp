// Writes the seed corpus of the image fuzzer: a small file of every format
// and of the variants the readers branch on.
#include <png.h>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include "ImageWriters.h"
#include "TestFile.h"

namespace {

// A linear congruential generator: the state wraps as an unsigned number and each byte comes from
// bits 16 to 23, since the low bits of such a generator repeat quickly. The same seed gives the
// same bytes, so the corpus can be written again unchanged.
Bytes Noise(size_t n, unsigned seed)
{
    Bytes b(n);
    for (auto& v : b) {
        seed = seed * 1103515245 + 12345;
        v = (unsigned char)(seed >> 16);
    }
    return b;
}

// Three bytes an entry, cut to 8 bits: entry 1 is 37, 244, 5, and entry 7 starts with 259 - 256 =
// 3.
Bytes Palette(int entries)
{
    Bytes p;
    for (int i = 0; i < entries; i++) {
        p.push_back((unsigned char)(i * 37));
        p.push_back((unsigned char)(255 - i * 11));
        p.push_back((unsigned char)(i * 5));
    }
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    // The result is ignored so that an existing folder can be filled again; only the last level of
    // the path is created.
    mkdir(dir.c_str(), 0777);
    int count = 0;
    auto put = [&](const char* name, const Bytes& b) {
        WriteFile(dir + "/" + name, b);
        count++;
    };

    put("rgb.png", WritePng(4, 4, PNG_COLOR_TYPE_RGB, 8, Noise(48, 1)));
    put("palette_trns.png", WritePng(4, 4, PNG_COLOR_TYPE_PALETTE, 2, Noise(4, 2), Palette(4), Bytes{0, 90}));
    // Eight pixels of 4 bits take 4 bytes a row, hence 32 bytes for 8 rows.
    put("grey4_interlaced.png", WritePng(8, 8, PNG_COLOR_TYPE_GRAY, 4, Noise(32, 3), {}, {}, true));
    put("grey_alpha16.png", WritePng(2, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 16, Noise(16, 4)));

    SGifSpec g;
    g.width = 8;
    g.height = 8;
    g.palette = Palette(16);
    g.paletteBits = 4;
    g.indices = Noise(64, 5);
    // Keeps every index inside the 16 palette entries.
    for (auto& v : g.indices)
        v &= 15;
    g.comment = true;
    g.transparent = 3;
    put("plain.gif", WriteGif(g));
    g.interlace = true;
    // Nine rows give the first interlace pass, which takes every eighth row, a second row to
    // fetch. The indices grow to 8 * 9 = 72, the new row being all 2.
    g.height = 9;
    g.indices.resize(72, 2);
    put("interlaced.gif", WriteGif(g));
    g.interlace = false;
    // Copied before the clear, so the same colours now come from the image's own table alone.
    g.localPalette = g.palette;
    g.palette.clear();
    put("local.gif", WriteGif(g));

    // Four mip levels at 8 bytes a block: 32 + 8 + 8 + 8 = 56.
    put("dxt1.dds", WriteDds(8, 8, 0, 4, 4, "DXT1", 0, 0, Noise(56, 6)));
    put("dxt5.dds", WriteDds(4, 4, 0, 1, 4, "DXT5", 0, 0, Noise(16, 7)));
    put("rgba.dds", WriteDds(4, 2, 20, 1, 0x41, nullptr, 32, 0xFF000000u, Noise(40, 8)));
    put("rgb.dds", WriteDds(3, 2, 9, 1, 0x40, nullptr, 24, 0, Noise(18, 9)));

    put("rgb24.bmp", WriteBmp(3, 2, 24, Noise(18, 10)));
    put("rgba32.bmp", WriteBmp(2, 2, 32, Noise(16, 11)));
    put("paletted.bmp", WriteBmp(5, 2, 8, Bytes{0, 1, 2, 3, 0, 3, 2, 1, 0, 1}, Noise(16, 12), 4));
    // Row one is a run of three and an early line end. Row two is three literal pixels, a pad byte
    // and a run of one. Row three skips two columns, then runs five pixels where two remain.
    put("rle8.bmp", WriteBmp(4, 3, 8, Bytes{3, 5, 0, 0, 0, 3, 1, 2, 3, 0, 1, 9, 0, 0, 0, 2, 2, 0, 5, 7, 0, 1},
                            Noise(40, 13), 10, 1));

    put("image.pcx", WritePcx(5, 3, Bytes{1, 1, 1, 200, 200, 7, 7, 7, 7, 7, 0, 1, 2, 3, 4}, Palette(256)));

    put("grey.jpg", WriteJpeg(8, 8, 1, Noise(64, 14), 90));
    put("rgb.jpg", WriteJpeg(16, 8, 3, Noise(384, 15), 75));
    put("ycca.jpg", WriteJpeg(8, 8, 4, Noise(256, 16), 90));

    STgaSpec t;
    t.width = 3;
    t.height = 2;
    t.bits = 16;
    t.pixels = Noise(12, 17);
    put("rgb16.tga", WriteTga(t));
    t.bits = 24;
    t.desc = 0;
    t.pixels = Noise(18, 18);
    put("rgb24_bottom_up.tga", WriteTga(t));
    STgaSpec m;
    m.type = 9;
    m.mapType = 1;
    m.mapFirst = 1;
    m.mapLength = 3;
    m.mapBits = 32;
    m.map = Noise(12, 19);
    m.width = 4;
    m.height = 4;
    m.bits = 8;
    m.rle = true;
    m.pixels = Bytes{1, 1, 1, 1, 1, 2, 3, 1, 2, 2, 2, 2, 3, 3, 3, 1};
    put("mapped_rle.tga", WriteTga(m));
    STgaSpec grey;
    grey.type = 11;
    grey.width = 2;
    grey.height = 4;
    grey.bits = 8;
    grey.desc = 0x60;
    grey.rle = true;
    // With 0x60 the rows are stored from the top in two interleaved passes, so four rows are the
    // fewest that give each pass two.
    grey.pixels = Bytes{9, 9, 9, 9, 1, 2, 3, 3};
    put("grey_rle_interleaved.tga", WriteTga(grey));

    put("rgb.tif", WriteTiff(4, 4, 3, Noise(48, 20)));
    put("rgba.tif", WriteTiff(2, 2, 4, Noise(16, 21)));
    put("grey.tif", WriteTinyTiff(4, 2, Noise(8, 22)));

    printf("%d seeds in %s\n", count, dir.c_str());
    return 0;
}
