// NorvaTex: writes the sample texture set.
//   NorvaTex <entries folder> <textures folder> <manifest>
// Pack entries (108-byte header and pixels) go to <entries>/<group>/<name>,
// for NorvaPack to pack into <textures>/<group>.ntx; loose image files go
// straight into the textures folder. The manifest lists every texture with
// its form, size and colour, one a line:
//   <name> <form> <width> <height> <red> <green> <blue> <alpha>
// A checker lists its first cell's colour.
#include "ImageWriters.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

enum { FMT_INDEXED = 0, FMT_RGB = 2, FMT_RGBA = 3, FMT_DXT1 = 8 };

struct SColour
{
    int r, g, b, a;
};

static std::string gEntries, gTextures;
static FILE* gManifest = nullptr;

static bool WriteFile(const fs::path& path, const Bytes& data)
{
    fs::create_directories(path.parent_path());
    FILE* f = fopen(path.string().c_str(), "wb");
    if (!f)
    {
        fprintf(stderr, "NorvaTex: can't write %s\n", path.string().c_str());
        return false;
    }
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = fclose(f) == 0 && ok;
    return ok;
}

static void List(const char* name, const char* form, int w, int h, SColour c)
{
    fprintf(gManifest, "%s %s %d %d %d %d %d %d\n", name, form, w, h, c.r, c.g, c.b, c.a);
}

// The 108-byte header of a pack entry.
static Bytes Header(int w, int h, int format, int flags, const int mean[3])
{
    Bytes b(108, 0);
    auto put = [&b](int at, unsigned v) {
        for (int i = 0; i < 4; i++)
            b[at + i] = (unsigned char)(v >> (8 * i));
    };
    put(32, (unsigned)w);
    put(36, (unsigned)h);
    put(40, 108);
    put(76, (unsigned)format);
    put(84, (unsigned)flags);
    for (int i = 0; i < 3; i++)
        put(96 + 4 * i, (unsigned)mean[i]);
    return b;
}

static bool Entry(const char* group, const char* name, const Bytes& header, const Bytes& pixels)
{
    Bytes all = header;
    all.insert(all.end(), pixels.begin(), pixels.end());
    return WriteFile(fs::path(gEntries) / group / name, all);
}

// A flat texture in a pack, RGB or RGBA.
static bool Flat(const char* group, const char* name, int w, int h, SColour c, bool alpha)
{
    Bytes px;
    for (int i = 0; i < w * h; i++)
    {
        px.push_back((unsigned char)c.r);
        px.push_back((unsigned char)c.g);
        px.push_back((unsigned char)c.b);
        if (alpha)
            px.push_back((unsigned char)c.a);
    }
    int mean[3] = { c.r, c.g, c.b };
    std::string full = std::string(group) + "/" + name;
    List(full.c_str(), alpha ? "rgba" : "rgb", w, h, alpha ? c : SColour{ c.r, c.g, c.b, 255 });
    return Entry(group, name, Header(w, h, alpha ? FMT_RGBA : FMT_RGB, 0, mean), px);
}

// A 5:6:5 colour and the colour a DXT decoder makes of it.
static unsigned Pack565(int r5, int g6, int b5)
{
    return (unsigned)(r5 << 11 | g6 << 5 | b5);
}

static SColour Expand565(int r5, int g6, int b5)
{
    int r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 3);
    if (r5 & 1)
        r |= 7;
    if (g6 & 1)
        g |= 3;
    if (b5 & 1)
        b |= 7;
    return { r, g, b, 255 };
}

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        fprintf(stderr, "usage: NorvaTex <entries folder> <textures folder> <manifest>\n");
        return 2;
    }
    gEntries = argv[1];
    gTextures = argv[2];
    fs::create_directories(fs::path(argv[3]).parent_path());
    gManifest = fopen(argv[3], "w");
    if (!gManifest)
    {
        fprintf(stderr, "NorvaTex: can't write %s\n", argv[3]);
        return 1;
    }
    bool ok = true;

    // T00: the checker that stands for every missing texture, and white.
    {
        enum { W = 64, H = 64, CELL = 8 };
        SColour a = { 255, 0, 255, 255 }, b = { 0, 0, 0, 255 };
        Bytes px;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
            {
                const SColour& c = ((x / CELL + y / CELL) & 1) ? b : a;
                px.push_back((unsigned char)c.r);
                px.push_back((unsigned char)c.g);
                px.push_back((unsigned char)c.b);
            }
        int mean[3] = { 127, 0, 127 };
        List("T00/notex", "checker", W, H, a);
        ok &= Entry("T00", "notex", Header(W, H, FMT_RGB, 0, mean), px);
        ok &= Flat("T00", "white", 8, 8, { 255, 255, 255, 255 }, false);
    }

    // Lens: the dynamic-light spot, alpha falling off from the centre.
    {
        enum { S = 32 };
        Bytes px;
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++)
            {
                double dx = x + 0.5 - S / 2.0, dy = y + 0.5 - S / 2.0;
                double d = 1.0 - (dx * dx + dy * dy) / (S * S / 4.0);
                px.push_back(255);
                px.push_back(230);
                px.push_back(200);
                px.push_back((unsigned char)(d > 0 ? d * 255 : 0));
            }
        int mean[3] = { 255, 230, 200 };
        List("Lens/dot_r", "rgba", S, S, { 255, 230, 200, 255 });
        ok &= Entry("Lens", "dot_r", Header(S, S, FMT_RGBA, 0, mean), px);
    }

    // Interface: the console's background and the hint box.
    ok &= Flat("Interface", "logo", 256, 128, { 40, 120, 200, 255 }, false);
    ok &= Flat("Interface", "hintbox", 64, 32, { 60, 60, 70, 160 }, true);

    // Interface: the menus' window pieces in one 128 x 128 picture, white and
    // shaped by alpha (outlines for frames, caps, unticked boxes and the
    // cursor; filled ticked boxes, thumbs, tracks and the title strip), tinted
    // by the colour each piece is drawn with. The cursor is white inside a
    // black outline.
    {
        enum { S = 128 };
        Bytes px((size_t)S * S * 4, 0);
        auto put = [&px](int x, int y, int v, int a) {
            unsigned char* p = &px[((size_t)y * S + x) * 4];
            p[0] = p[1] = p[2] = (unsigned char)v;
            p[3] = (unsigned char)a;
        };
        auto fill = [&](int x0, int y0, int w, int h) {
            for (int y = y0; y < y0 + h; y++)
                for (int x = x0; x < x0 + w; x++)
                    put(x, y, 255, 255);
        };
        auto frame = [&](int x0, int y0, int w, int h) {
            for (int y = y0; y < y0 + h; y++)
                for (int x = x0; x < x0 + w; x++)
                    if (x == x0 || y == y0 || x == x0 + w - 1 || y == y0 + h - 1)
                        put(x, y, 255, 255);
        };
        // Push button caps and middles, plain (x 1..7) and standard (x 14..25):
        // the caps close the frame at their outer side.
        for (int x0 : { 1, 14 })
        {
            int right = x0 == 1 ? 9 : 22, mid = x0 == 1 ? 6 : 19;
            for (int y = 3; y < 24; y++)
            {
                put(x0, y, 255, 255);
                put(right + 3, y, 255, 255);
            }
            for (int x : { x0, x0 + 1, x0 + 2, x0 + 3, right, right + 1, right + 2, right + 3, mid })
            {
                put(x, 3, 255, 255);
                put(x, 23, 255, 255);
            }
        }
        frame(27, 3, 10, 13);           // unticked box
        fill(38, 3, 10, 13);            // ticked box
        frame(1, 26, 14, 14);           // slider caps and track, thumb
        frame(31, 26, 14, 14);
        fill(16, 32, 2, 2);
        fill(18, 28, 10, 10);
        frame(46, 26, 14, 14);          // scroll bar caps and track
        frame(46, 56, 14, 14);
        fill(52, 41, 2, 2);
        fill(40, 126, 88, 2);           // title strip
        // The arrow: rows 0..12 widen by one pixel a row, then a tail.
        auto inside = [](int x, int y) {
            if (x < 0 || y < 0 || x >= 12 || y >= 18)
                return false;
            return (y < 13 && x <= y * 8 / 12) || (y >= 13 && x >= 3 && x <= 5);
        };
        for (int y = 0; y < 18; y++)
            for (int x = 0; x < 12; x++)
                if (inside(x, y))
                {
                    bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
                    put(73 + x, 3 + y, edge ? 0 : 255, 255);
                }
        int mean[3] = { 255, 255, 255 };
        List("Interface/window", "rgba", S, S, { 255, 255, 255, 255 });
        ok &= Entry("Interface", "window", Header(S, S, FMT_RGBA, 0, mean), px);
    }
    ok &= Flat("Interface", "windowbackground", 1024, 1024, { 255, 255, 255, 255 }, false);
    ok &= Flat("Interface", "consolebackground", 1024, 1024, { 20, 24, 40, 255 }, false);
    ok &= Flat("Interface", "desktop", 1024, 1024, { 30, 70, 110, 255 }, false);
    {
        const SColour tiles[6] = { { 120, 80, 40, 255 }, { 40, 120, 80, 255 }, { 80, 40, 120, 255 },
                                   { 120, 120, 40, 255 }, { 40, 120, 120, 255 }, { 120, 40, 120, 255 } };
        for (int k = 0; k < 6; k++)
        {
            char name[16];
            snprintf(name, sizeof name, "desktoptile%d", k + 1);
            ok &= Flat("Interface", name, 256, 256, tiles[k], false);
        }
    }
    {
        // The light-gun shot mark: a ring.
        enum { S = 32 };
        Bytes px;
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++)
            {
                double dx = x + 0.5 - S / 2.0, dy = y + 0.5 - S / 2.0, d = std::sqrt(dx * dx + dy * dy);
                px.insert(px.end(), { 255, 40, 40, (unsigned char)(d > 10 && d < 14 ? 255 : 0) });
            }
        int mean[3] = { 255, 40, 40 };
        List("Interface/mark", "rgba", S, S, { 255, 40, 40, 255 });
        ok &= Entry("Interface", "mark", Header(S, S, FMT_RGBA, 0, mean), px);
    }

    // base: the level textures, each one flat colour.
    ok &= Flat("base", "wall", 64, 64, { 140, 90, 60, 255 }, false);
    {
        // floor: RGB, and the same colour as DXT1 with all its levels.
        int r5 = 11, g6 = 27, b5 = 8;
        SColour c = Expand565(r5, g6, b5);
        ok &= Flat("base", "floor", 64, 64, c, false);
        Bytes dxt;
        unsigned v = Pack565(r5, g6, b5);
        for (int w = 64, h = 64;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
        {
            int blocks = ((w + 3) / 4) * ((h + 3) / 4);
            for (int i = 0; i < blocks; i++)
            {
                PutU16(dxt, v);
                PutU16(dxt, v);
                PutU32(dxt, 0);
            }
            if (w == 1 && h == 1)
                break;
        }
        int mean[3] = { c.r, c.g, c.b };
        List("base/floor_tc", "dxt1", 64, 64, c);
        ok &= Entry("base", "floor_tc", Header(64, 64, FMT_DXT1, 0, mean), dxt);
    }
    ok &= Flat("base", "ladder", 32, 64, { 150, 120, 40, 200 }, true);
    {
        // ice: indices into the pack's shared palette.
        enum { W = 64, H = 64 };
        SColour c = { 170, 210, 240, 255 };
        Bytes palette(1024, 0);
        for (int i = 0; i < 256; i++)
        {
            palette[i * 4 + 0] = (unsigned char)i;
            palette[i * 4 + 1] = (unsigned char)i;
            palette[i * 4 + 2] = (unsigned char)i;
            palette[i * 4 + 3] = 255;
        }
        palette[7 * 4 + 0] = (unsigned char)c.r;
        palette[7 * 4 + 1] = (unsigned char)c.g;
        palette[7 * 4 + 2] = (unsigned char)c.b;
        ok &= WriteFile(fs::path(gEntries) / "base" / "Palette", palette);
        Bytes idx(W * H, 7);
        int mean[3] = { c.r, c.g, c.b };
        List("base/ice", "indexed", W, H, c);
        ok &= Entry("base", "ice", Header(W, H, FMT_INDEXED, 0, mean), idx);
    }

    // sky
    ok &= Flat("sky", "night", 128, 128, { 10, 12, 40, 255 }, false);

    // Loose image files.
    {
        STgaSpec tga;
        tga.type = 2;
        tga.width = 32;
        tga.height = 32;
        tga.bits = 24;
        SColour c = { 30, 60, 160, 255 };
        for (int i = 0; i < 32 * 32; i++)
        {
            tga.pixels.push_back((unsigned char)c.b);
            tga.pixels.push_back((unsigned char)c.g);
            tga.pixels.push_back((unsigned char)c.r);
        }
        List("liquids/water", "tga", 32, 32, c);
        ok &= WriteFile(fs::path(gTextures) / "liquids" / "water.tga", WriteTga(tga));
    }
    {
        SColour c = { 200, 60, 10, 255 };
        Bytes rgb;
        for (int i = 0; i < 32 * 32; i++)
        {
            rgb.push_back((unsigned char)c.r);
            rgb.push_back((unsigned char)c.g);
            rgb.push_back((unsigned char)c.b);
        }
        List("liquids/lava", "png", 32, 32, c);
        ok &= WriteFile(fs::path(gTextures) / "liquids" / "lava.png", WritePng(32, 32, 2, 8, rgb));
    }

    ok &= fclose(gManifest) == 0;
    return ok ? 0 : 1;
}
