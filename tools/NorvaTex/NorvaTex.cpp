// NorvaTex: writes the sample texture set.
//   NorvaTex <entries folder> <textures folder> <manifest>
// Pack entries (108-byte header and pixels) go to <entries>/<group>/<name>,
// for NorvaPack to pack into <textures>/<group>.ntx; loose image files go
// straight into the textures folder. The manifest lists every texture with
// its form, size and colour, one a line:
//   <name> <form> <width> <height> <red> <green> <blue> <alpha>
// The colour is the mean of the texels (a checker lists its first cell's
// colour). The level surfaces are procedural pictures with detail; the
// interface pictures and the format samples stay flat.
#include "ImageWriters.h"
#include "RenderDll/Common/FogRamp.h"
#include "Procedural.h"
#include "TerrainSample.h"
#include <algorithm>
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

// The rounded mean of RGBA texels.
static SColour MeanOf(const Bytes& rgba)
{
    double sum[4] = { 0, 0, 0, 0 };
    size_t n = rgba.size() / 4;
    for (size_t i = 0; i < n * 4; i++)
        sum[i & 3] += rgba[i];
    auto m = [&](int k) { return (unsigned char)(n ? (int)(sum[k] / (double)n + 0.5) : 0); };
    return { m(0), m(1), m(2), m(3) };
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

// The texels of a picture as bytes (RGB or RGBA) and their mean colour.
static Bytes PictureBytes(const SPicture& p, bool alpha, SColour& mean)
{
    Bytes px;
    double sum[4] = { 0, 0, 0, 0 };
    for (size_t i = 0; i < p.rgba.size(); i += 4)
        for (int c = 0; c < (alpha ? 4 : 3); c++)
        {
            unsigned char v = (unsigned char)lrintf(p.rgba[i + c]);
            px.push_back(v);
            sum[c] += v;
        }
    double n = (double)p.w * p.h;
    mean = { (int)lrint(sum[0] / n), (int)lrint(sum[1] / n), (int)lrint(sum[2] / n), alpha ? (int)lrint(sum[3] / n) : 255 };
    return px;
}

// A procedural picture in a pack, RGB or RGBA.
static bool Picture(const char* group, const char* name, const SPicture& p, bool alpha)
{
    SColour c;
    Bytes px = PictureBytes(p, alpha, c);
    int mean[3] = { c.r, c.g, c.b };
    std::string full = std::string(group) + "/" + name;
    List(full.c_str(), alpha ? "rgba" : "rgb", p.w, p.h, c);
    return Entry(group, name, Header(p.w, p.h, alpha ? FMT_RGBA : FMT_RGB, 0, mean), px);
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

// The picture at half size, each texel the mean of four.
static SPicture HalfSize(const SPicture& p)
{
    SPicture h(p.w > 1 ? p.w / 2 : 1, p.h > 1 ? p.h / 2 : 1);
    for (int y = 0; y < h.h; y++)
        for (int x = 0; x < h.w; x++)
            for (int c = 0; c < 4; c++)
            {
                float v = 0;
                for (int k = 0; k < 4; k++)
                {
                    int sx = std::min(p.w - 1, 2 * x + (k & 1)), sy = std::min(p.h - 1, 2 * y + (k >> 1));
                    v += p.rgba[((size_t)sy * p.w + sx) * 4 + c];
                }
                h.At(x, y)[c] = v / 4;
            }
    return h;
}

// DXT1 blocks of a picture: per 4 x 4 block the brightest and darkest texel
// as end points (four-colour mode) and each texel's nearest of the four.
// Adds the decoded colours to sum when given.
static void EncodeDxt1(SPicture& p, Bytes& out, double* sum)
{
    for (int by = 0; by < p.h; by += 4)
        for (int bx = 0; bx < p.w; bx += 4)
        {
            float* px[16];
            int lo = 0, hi = 0;
            auto luma = [](const float* c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; };
            for (int i = 0; i < 16; i++)
            {
                px[i] = p.At(std::min(p.w - 1, bx + i % 4), std::min(p.h - 1, by + i / 4));
                if (luma(px[i]) < luma(px[lo]))
                    lo = i;
                if (luma(px[i]) > luma(px[hi]))
                    hi = i;
            }
            auto pack = [](const float* c) {
                int r = std::clamp((int)lrintf(c[0] * 31 / 255), 0, 31), g = std::clamp((int)lrintf(c[1] * 63 / 255), 0, 63),
                    b = std::clamp((int)lrintf(c[2] * 31 / 255), 0, 31);
                return Pack565(r, g, b);
            };
            unsigned c0 = pack(px[hi]), c1 = pack(px[lo]);
            if (c0 < c1)
                std::swap(c0, c1);
            SColour e0 = Expand565((int)(c0 >> 11), (int)(c0 >> 5 & 63), (int)(c0 & 31));
            SColour e1 = Expand565((int)(c1 >> 11), (int)(c1 >> 5 & 63), (int)(c1 & 31));
            float pal[4][3];
            for (int k = 0; k < 3; k++)
            {
                float a = (float)(&e0.r)[k], b = (float)(&e1.r)[k];
                pal[0][k] = a;
                pal[1][k] = b;
                pal[2][k] = c0 > c1 ? (2 * a + b) / 3 : (a + b) / 2;
                pal[3][k] = c0 > c1 ? (a + 2 * b) / 3 : 0;
            }
            unsigned bits = 0;
            for (int i = 0; i < 16; i++)
            {
                int best = 0;
                float bestD = 1e30f;
                for (int e = 0; e < (c0 > c1 ? 4 : 3); e++)
                {
                    float d = 0;
                    for (int k = 0; k < 3; k++)
                        d += (px[i][k] - pal[e][k]) * (px[i][k] - pal[e][k]);
                    if (d < bestD)
                        bestD = d, best = e;
                }
                bits |= (unsigned)best << (2 * i);
                if (sum && bx + i % 4 < p.w && by + i / 4 < p.h)
                    for (int k = 0; k < 3; k++)
                        sum[k] += (int)pal[best][k];
            }
            PutU16(out, c0);
            PutU16(out, c1);
            PutU32(out, bits);
        }
}

// An RGBA picture of S x S texels, all transparent, that cells are painted into.
struct SSheet
{
    int w, h;
    Bytes px;
    SSheet(int width, int height) : w(width), h(height), px((size_t)width * height * 4, 0) {}
    void Put(int x, int y, SColour c)
    {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        unsigned char* p = &px[((size_t)y * w + x) * 4];
        p[0] = (unsigned char)c.r, p[1] = (unsigned char)c.g, p[2] = (unsigned char)c.b, p[3] = (unsigned char)c.a;
    }
    void Fill(int x0, int y0, int fw, int fh, SColour c)
    {
        for (int y = y0; y < y0 + fh; y++)
            for (int x = x0; x < x0 + fw; x++)
                Put(x, y, c);
    }
    void Frame(int x0, int y0, int fw, int fh, int t, SColour c)
    {
        Fill(x0, y0, fw, t, c);
        Fill(x0, y0 + fh - t, fw, t, c);
        Fill(x0, y0, t, fh, c);
        Fill(x0 + fw - t, y0, t, fh, c);
    }
    bool Write(const char* group, const char* name)
    {
        SColour mean = MeanOf(px);
        int m[3] = { mean.r, mean.g, mean.b };
        std::string full = std::string(group) + "/" + name;
        List(full.c_str(), "rgba", w, h, mean);
        return Entry(group, name, Header(w, h, FMT_RGBA, 0, m), px);
    }
};

const SColour kHudWhite = { 255, 255, 255, 255 };

// The seven bars of a digit cell (top, upper left, upper right, middle,
// lower left, lower right, bottom), bit k for bar k.
static const int kSegments[11] = { 0x77, 0x24, 0x5d, 0x6d, 0x2e, 0x6b, 0x7b, 0x25, 0x7f, 0x6f, 0x08 };

static void Digit(SSheet& s, int x0, int y0, int w, int h, int bits)
{
    const int t = 2, mid = h / 2;
    if (bits & 0x01) s.Fill(x0 + 2, y0 + 1, w - 4, t, kHudWhite);
    if (bits & 0x02) s.Fill(x0 + 1, y0 + 1, t, mid, kHudWhite);
    if (bits & 0x04) s.Fill(x0 + w - 1 - t, y0 + 1, t, mid, kHudWhite);
    if (bits & 0x08) s.Fill(x0 + 2, y0 + mid - 1, w - 4, t, kHudWhite);
    if (bits & 0x10) s.Fill(x0 + 1, y0 + mid, t, h - 1 - mid, kHudWhite);
    if (bits & 0x20) s.Fill(x0 + w - 1 - t, y0 + mid, t, h - 1 - mid, kHudWhite);
    if (bits & 0x40) s.Fill(x0 + 2, y0 + h - 1 - t, w - 4, t, kHudWhite);
}

// A colour scaled by f (0..), clamped to a byte, as floats into a texel.
static void PutShade(SPicture& p, int x, int y, SColour c, float f, float a = 255)
{
    float* t = p.At(x, y);
    const int v[3] = { c.r, c.g, c.b };
    for (int k = 0; k < 3; k++)
        t[k] = std::min(255.0f, v[k] * f);
    t[3] = a;
}

// The desktop behind the menus, stretched over the screen: a deep blue
// field with a compass rose in lighter blues at the screen's centre (drawn
// round on a 4:3 screen), where the main menu stands. Outside the rose the
// field is one plain colour.
static SPicture DesktopPicture()
{
    const int S = 1024;
    const SColour field = { 30, 70, 110, 255 };
    const float kPi = 3.14159265f;
    SPicture p(S, S);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++)
        {
            // Screen pixels of a 640 x 480 screen from the centre.
            float dx = (x + 0.5f) * 640 / (float)S - 320, dy = (y + 0.5f) * 480 / (float)S - 240;
            float r = std::sqrt(dx * dx + dy * dy), f = 1;
            if (r < 190)
            {
                float glow = 1 - r / 190;
                f += 0.45f * glow * glow * (0.8f + 0.2f * TileFbm(x / 8.0f, y / 8.0f, 16, 3, 5));
                // Three rings and twelve spokes between the inner and the outer.
                for (float ring : { 60.0f, 120.0f, 180.0f })
                    f += 0.55f * std::max(0.0f, 1 - std::fabs(r - ring) / 1.5f);
                if (r > 60 && r < 180)
                {
                    float a = std::atan2(dy, dx), step = kPi / 6;
                    float off = std::fabs(a - step * std::round(a / step)) * r;
                    f += 0.35f * std::max(0.0f, 1 - off / 1.2f);
                }
                // The four points of the rose.
                for (int k = 0; k < 4; k++)
                {
                    float a = k * kPi / 2, ux = std::cos(a), uy = std::sin(a);
                    float along = dx * ux + dy * uy, across = std::fabs(-dx * uy + dy * ux);
                    if (along > 0 && along < 170 && across < 14 * (1 - along / 170))
                        f += 0.5f * (1 - along / 170);
                }
            }
            PutShade(p, x, y, field, f);
        }
    return p;
}

// A level's picture: a night sky with a few stars over a hall whose back
// wall and tiled floor take the level's colour, and a badge of that colour
// in the middle.
static SPicture LevelShot(int S, SColour c)
{
    SPicture p(S, S);
    const int horizon = S * 11 / 20, wallTop = S * 3 / 10;
    unsigned seed = (unsigned)(c.r * 7 + c.g * 13 + c.b * 17);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++)
        {
            if (y < wallTop)
            {
                float f = 0.15f + 0.2f * y / wallTop;
                PutShade(p, x, y, { 40, 60, 120, 255 }, f * 1.6f);
            }
            else if (y < horizon)
            {
                // The back wall in courses of bricks.
                int row = (y - wallTop) / 4, off = (row & 1) * 4;
                bool joint = (y - wallTop) % 4 == 0 || (x + off) % 8 == 0;
                PutShade(p, x, y, c, joint ? 0.35f : 0.6f);
            }
            else
            {
                // The floor: tiles that narrow toward the horizon.
                float d = (float)(y - horizon + 1) / (S - horizon);
                float u = (x - S / 2.0f) / d / 6.0f, v = 4.0f / d;
                bool edge = std::fabs(u - std::floor(u)) < 0.08f || std::fabs(v - std::floor(v)) < 0.08f * 4 / d * d;
                PutShade(p, x, y, c, (edge ? 0.25f : 0.45f) + 0.35f * d);
            }
        }
    for (int k = 0; k < 12; k++)
    {
        seed = seed * 1103515245u + 12345u;
        int x = (int)((seed >> 8) % (unsigned)S), y = (int)((seed >> 20) % (unsigned)(wallTop - 2));
        PutShade(p, x, y, { 255, 255, 230, 255 }, 1);
    }
    // The badge: the level's colour in a light ring.
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++)
        {
            float dx = x + 0.5f - S / 2.0f, dy = y + 0.5f - S / 2.0f, d = std::sqrt(dx * dx + dy * dy);
            if (d < S * 0.16f)
                PutShade(p, x, y, c, 1);
            else if (d < S * 0.19f)
                PutShade(p, x, y, { 235, 235, 240, 255 }, 1);
        }
    return p;
}

// A badge on a plain ground: a disc of the colour in a light ring, with a
// mark in it (0 a question's dot and bar, 1 a tick, 2 a cross).
static SPicture Badge(int S, SColour c, SColour ground, int mark)
{
    SPicture p(S, S);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++)
        {
            float dx = x + 0.5f - S / 2.0f, dy = y + 0.5f - S / 2.0f, d = std::sqrt(dx * dx + dy * dy);
            float r = S * 0.36f;
            if (d < r)
                PutShade(p, x, y, c, 1.0f - 0.3f * d / r);
            else if (d < r + 3)
                PutShade(p, x, y, { 235, 235, 240, 255 }, 1);
            else
                PutShade(p, x, y, ground, 0.7f + 0.6f * y / S);
            // Distance to a segment, in units of the disc's radius.
            auto near = [&](float x0, float y0, float x1, float y1) {
                float u = dx / r, v = dy / r, ex = x1 - x0, ey = y1 - y0;
                float t = std::clamp(((u - x0) * ex + (v - y0) * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
                float px = x0 + t * ex - u, py = y0 + t * ey - v;
                return std::sqrt(px * px + py * py) < 0.11f;
            };
            bool on = mark == 0   ? near(0, -0.55f, 0, 0.1f) || near(0, 0.42f, 0, 0.45f)
                      : mark == 1 ? near(-0.45f, 0, -0.1f, 0.4f) || near(-0.1f, 0.4f, 0.5f, -0.4f)
                                  : near(-0.4f, -0.4f, 0.4f, 0.4f) || near(-0.4f, 0.4f, 0.4f, -0.4f);
            if (on && d < r)
                PutShade(p, x, y, { 245, 245, 245, 255 }, 1);
        }
    return p;
}

// A bot's picture: head and shoulders in the bot's colour, lit from the
// upper left, before a dark ground that brightens toward the top.
static SPicture BotPortrait(int S, SColour c)
{
    SPicture p(S, S);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++)
        {
            PutShade(p, x, y, { 40, 44, 60, 255 }, 1.2f - 0.6f * y / S);
            float hx = (x + 0.5f - S * 0.5f) / (S * 0.2f), hy = (y + 0.5f - S * 0.4f) / (S * 0.24f);
            float sx = (x + 0.5f - S * 0.5f) / (S * 0.42f), sy = (y + 0.5f - S * 1.02f) / (S * 0.3f);
            float head = hx * hx + hy * hy, body = sx * sx + sy * sy;
            if (head < 1)
                PutShade(p, x, y, c, 1.1f - 0.45f * (hx + hy + 1) / 2);
            else if (body < 1 && y > S * 0.62f)
                PutShade(p, x, y, c, 0.85f - 0.35f * (sx + 1) / 2);
            // The eyes and the visor's line.
            float ey = (y + 0.5f - S * 0.38f) / (S * 0.03f);
            for (float ex : { -0.4f, 0.4f })
            {
                float dx = (x + 0.5f - S * (0.5f + ex * 0.2f)) / (S * 0.035f);
                if (dx * dx + ey * ey < 1)
                    PutShade(p, x, y, { 20, 20, 24, 255 }, 1);
            }
        }
    return p;
}

// A bullet mark: a dark hole with a soft scorched rim fading to nothing,
// so that a mark on a wall is round.
static SPicture BulletMark(int S)
{
    SPicture p(S, S);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++)
        {
            float dx = x + 0.5f - S / 2.0f, dy = y + 0.5f - S / 2.0f, d = std::sqrt(dx * dx + dy * dy) / (S / 2.0f);
            float a = d < 0.25f ? 1.0f : d < 1 ? (1 - d) / 0.75f : 0;
            PutShade(p, x, y, { 40, 30, 28, 255 }, d < 0.25f ? 0.4f : 1.0f, 230 * a * a);
        }
    return p;
}

// The HUD's sheet, portraits, crosshairs, weapon icons and powerup icons.
// The sheet's glyphs are white shapes on a transparent ground, so that the
// colour they are drawn in is the tint: the digits are seven-bar figures a
// read-back tells apart by their bars.
static bool HudPictures()
{
    bool ok = true;
    {
        SSheet s(256, 256);
        for (int d = 0; d <= 9; d++)
        {
            const int lx = d ? 1 + 19 * (d - 1) : 172, sx = d ? 1 + 14 * (d - 1) : 127;
            Digit(s, lx, 30, 19, 16, kSegments[d]);
            Digit(s, sx, 46, 14, 12, kSegments[d]);
        }
        Digit(s, 194, 30, 19, 16, kSegments[10]);
        Digit(s, 141, 46, 14, 12, kSegments[10]);
        // The panel: a dark plate with a light rim.
        s.Fill(1, 144, 155, 110, { 40, 44, 60, 200 });
        s.Frame(1, 144, 155, 110, 2, { 180, 180, 190, 255 });
        // Flag: pole and cloth; domination point: a disc; portrait frame: a ring.
        s.Fill(9, 96, 3, 24, kHudWhite);
        for (int y = 0; y < 12; y++)
            s.Fill(12, 97 + y, 20 - y * 20 / 12, 1, kHudWhite);
        for (int y = 0; y < 28; y++)
            for (int x = 0; x < 29; x++)
            {
                double dx = x - 14, dy = y - 13.5;
                if (dx * dx + dy * dy <= 12 * 12)
                    s.Put(37 + x, 94 + y, kHudWhite);
            }
        s.Frame(66, 70, 68, 68, 3, kHudWhite);
        // The body figure: each piece filled, the damage marker a cross.
        const int pieces[7][4] = { { 194, 63, 19, 22 }, { 180, 85, 47, 39 }, { 189, 125, 29, 19 },
                                   { 158, 102, 12, 57 }, { 243, 102, 12, 57 }, { 170, 134, 19, 87 },
                                   { 220, 134, 23, 87 } };
        for (auto& p : pieces)
            s.Fill(p[0] + 1, p[1] + 1, p[2] - 2, p[3] - 2, kHudWhite);
        for (int i = 0; i < 18; i++)
        {
            s.Fill(21 + i, 125 + i, 2, 1, kHudWhite);
            s.Fill(21 + 16 - i, 125 + i, 2, 1, kHudWhite);
        }
        ok &= s.Write("Interface", "iface");
    }
    {
        // Portraits: a face of each character's own colour in a light frame.
        struct SFace { const char* name; SColour c; };
        static const SFace faces[] = {
            { "baster_hi", { 200, 120, 40, 255 } }, { "cat_hi", { 230, 200, 60, 255 } },
            { "fatman_hi", { 160, 80, 60, 255 } },  { "KC_301F_hi", { 90, 160, 200, 255 } },
            { "lr300_hi", { 120, 200, 120, 255 } }, { "mario_hi", { 40, 120, 200, 255 } },
            { "paul_hi", { 200, 90, 160, 255 } },   { "RD_600M_hi", { 200, 60, 60, 255 } },
            { "Rock_Ray_hi", { 110, 110, 110, 255 } }, { "ron_hi", { 160, 60, 160, 255 } },
        };
        for (const SFace& f : faces)
        {
            SSheet s(64, 64);
            s.Fill(0, 0, 64, 64, { 30, 30, 40, 255 });
            for (int y = 0; y < 64; y++)
                for (int x = 0; x < 64; x++)
                {
                    double dx = x - 31.5, dy = (y - 28) * 0.85;
                    if (dx * dx + dy * dy <= 20 * 20)
                        s.Put(x, y, f.c);
                }
            s.Fill(0, 52, 64, 12, f.c);
            ok &= s.Write("Interface", f.name);
        }
    }
    {
        // Crosshairs: the rifle's ring, and twelve crosses side by side.
        SSheet ring(32, 32);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++)
            {
                double dx = x + 0.5 - 16, dy = y + 0.5 - 16, d = std::sqrt(dx * dx + dy * dy);
                if (d > 12 && d < 15)
                    ring.Put(x, y, kHudWhite);
            }
        ok &= ring.Write("crosshairs", "outer_ring32_1");
        SSheet cross(384, 32);
        for (int k = 0; k < 12; k++)
        {
            const int x0 = 32 * k, gap = 2 + k % 4, len = 4 + k / 2;
            cross.Fill(x0 + 15, 16 - gap - len, 2, len, kHudWhite);
            cross.Fill(x0 + 15, 16 + gap, 2, len, kHudWhite);
            cross.Fill(x0 + 16 - gap - len, 15, len, 2, kHudWhite);
            cross.Fill(x0 + 16 + gap, 15, len, 2, kHudWhite);
            if (k >= 6)
                cross.Fill(x0 + 15, 15, 2, 2, kHudWhite);
        }
        ok &= cross.Write("crosshairs", "cross");
    }
    {
        // Weapon icons: a gun of each weapon's own colour; powerup icons.
        static const char* const weapons[9] = { "pistol", "machineGun", "shotgun", "glauncher", "rifle",
                                                "rlauncher", "hyperblaster", "elektra", "sonic" };
        for (int n = 0; n < 9; n++)
        {
            SSheet s(85, 64);
            const SColour c = { 80 + 20 * n, 220 - 20 * n, 60 + 15 * n, 255 };
            const int barrel = 30 + 5 * n;
            s.Fill(10, 22, barrel, 10, c);
            s.Fill(10, 32, 14, 20, c);
            s.Fill(10 + barrel, 24, 85 - 20 - barrel > 0 ? 4 : 0, 6, c);
            ok &= s.Write("iweapon", weapons[n]);
        }
        struct SIcon { const char* name; SColour c; };
        static const SIcon icons[] = { { "si_fatality", { 220, 40, 40, 255 } },
                                       { "si_boomerang", { 40, 200, 220, 255 } },
                                       { "si_protector", { 240, 220, 60, 255 } } };
        for (const SIcon& i : icons)
        {
            SSheet s(64, 64);
            for (int y = 0; y < 64; y++)
                for (int x = 0; x < 64; x++)
                {
                    double dx = x - 31.5, dy = y - 31.5, d = std::sqrt(dx * dx + dy * dy);
                    if (d < 28)
                        s.Put(x, y, d > 22 ? kHudWhite : i.c);
                }
            ok &= s.Write("Interface", i.name);
        }
    }
    return ok;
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

    // T00: the fog ramp, white with the ramp's alpha (the drivers' fog
    // texture, loaded by name where a driver does not make its own).
    {
        enum { W = 256, H = 32 };
        float table[256];
        for (int i = 0; i < 256; i++)
            table[i] = (float)sqrt(i / 255.0);
        Bytes px;
        long  alpha = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
            {
                float s = ((float)x + 0.5f) * 0.00390625f, t = ((float)y + 0.5f) * 0.03125f;
                unsigned char a = (unsigned char)(int)(FogRampAt(s, t, table) * 255.0f);
                px.insert(px.end(), { 255, 255, 255, a });
                alpha += a;
            }
        int mean[3] = { 255, 255, 255 };
        List("T00/fog", "rgba", W, H, { 255, 255, 255, (int)lrint((double)alpha / (W * H)) });
        ok &= Entry("T00", "fog", Header(W, H, FMT_RGBA, 0, mean), px);
    }

    // Lens: the dynamic-light spot, colour and alpha falling off from the
    // centre to black at the rim, so that the texels at the edge are black
    // and a clamped spot lights nothing outside its square.
    {
        enum { S = 32 };
        Bytes px;
        const int spot[3] = { 255, 230, 200 };
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++)
            {
                double dx = x + 0.5 - S / 2.0, dy = y + 0.5 - S / 2.0;
                double d = 1.0 - (dx * dx + dy * dy) / ((S / 2.0 - 1) * (S / 2.0 - 1));
                d = d > 0 ? d : 0;
                for (int c = 0; c < 3; c++)
                    px.push_back((unsigned char)lrint(spot[c] * d));
                px.push_back((unsigned char)lrint(d * 255));
            }
        long sum[4] = {};
        for (size_t i = 0; i < px.size(); i++)
            sum[i % 4] += px[i];
        int mean[3];
        for (int c = 0; c < 3; c++)
            mean[c] = (int)lrint((double)sum[c] / (S * S));
        List("Lens/dot_r", "rgba", S, S, { mean[0], mean[1], mean[2], (int)lrint((double)sum[3] / (S * S)) });
        ok &= Entry("Lens", "dot_r", Header(S, S, FMT_RGBA, 0, mean), px);
    }

    // Lens: the sun flares' disc, drawn added (its colour falls off to black).
    {
        enum { S = 32 };
        Bytes px;
        double sum = 0;
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++)
            {
                double dx = x + 0.5 - S / 2.0, dy = y + 0.5 - S / 2.0;
                double d = 1.0 - (dx * dx + dy * dy) / (S * S / 4.0);
                unsigned char v = (unsigned char)(d > 0 ? d * 255 : 0);
                px.insert(px.end(), { v, v, v });
                sum += v;
            }
        int m = (int)lrint(sum / (S * S)), mean[3] = { m, m, m };
        List("Lens/flare", "rgb", S, S, { m, m, m, 255 });
        ok &= Entry("Lens", "flare", Header(S, S, FMT_RGB, 0, mean), px);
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
        List("Interface/window", "rgba", S, S, MeanOf(px));
        ok &= Entry("Interface", "window", Header(S, S, FMT_RGBA, 0, mean), px);
    }
    ok &= Flat("Interface", "windowbackground", 1024, 1024, { 255, 255, 255, 255 }, false);
    ok &= Flat("Interface", "consolebackground", 1024, 1024, { 20, 24, 40, 255 }, false);
    ok &= Picture("Interface", "desktop", DesktopPicture(), false);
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
        List("Interface/mark", "rgba", S, S, MeanOf(px));
        ok &= Entry("Interface", "mark", Header(S, S, FMT_RGBA, 0, mean), px);
    }


    ok &= HudPictures();

    // Interface: the menus' pictures of the levels, the bots and the mission
    // results, 90 x 90 (the bots 128 x 128). A level's picture is a view of
    // a hall under a night sky, its floor and walls in the level's own
    // colour, with a round badge of that colour in the middle; a bot's is a
    // head and shoulders in its colour before a dark ground; "nomap" and the
    // results are badges on plain grounds.
    {
        struct SMenuPicture { const char* mpName; SColour mColour; };
        static const SMenuPicture levels[] = {
            { "arena_as", { 200, 80, 0, 255 } },     { "arena_ctf", { 0, 160, 200, 255 } },
            { "arena_dm", { 220, 40, 120, 255 } },   { "arena_dom", { 120, 200, 0, 255 } },
            { "blast_open", { 100, 40, 0, 255 } },   { "box", { 240, 200, 40, 255 } },
            { "ctf_line", { 40, 40, 200, 255 } },    { "dom_small", { 0, 200, 120, 255 } },
            { "gym", { 140, 140, 40, 255 } },        { "metro", { 60, 60, 120, 255 } },
            { "metro_ctf", { 120, 20, 20, 255 } },   { "metro_dom", { 20, 120, 20, 255 } },
            { "movers", { 200, 160, 160, 255 } },    { "movers_bad", { 160, 200, 160, 255 } },
            { "onespot", { 80, 220, 220, 255 } },    { "rmap_sweep", { 220, 220, 80, 255 } },
        };
        for (const SMenuPicture& m : levels)
            ok &= Picture("Interface", m.mpName, LevelShot(90, m.mColour), false);
        ok &= Picture("Interface", "nomap", Badge(90, { 90, 90, 90, 255 }, { 40, 40, 48, 255 }, 0), false);
        ok &= Picture("Interface", "winmiss", Badge(90, { 40, 200, 60, 255 }, { 20, 50, 24, 255 }, 1), false);
        ok &= Picture("Interface", "failmiss", Badge(90, { 200, 40, 40, 255 }, { 50, 20, 20, 255 }, 2), false);
        static const SMenuPicture bots[] = { { "botbaster", { 200, 120, 40, 255 } },
                                             { "botmario", { 40, 120, 200, 255 } },
                                             { "botron", { 160, 60, 160, 255 } } };
        for (const SMenuPicture& b : bots)
            ok &= Picture("Interface", b.mpName, BotPortrait(128, b.mColour), false);
    }
    // Interface: the player setup's skin previews (128 x 128).
    ok &= Flat("Interface", "skinpreview0", 128, 128, { 200, 60, 40, 255 }, false);
    ok &= Flat("Interface", "skinblue", 128, 128, { 40, 80, 220, 255 }, false);
    {
        // The crosshairs of the player setup: four 32-pixel cells side by
        // side (a cross, a dot, a ring, a cross with a gap), white on clear.
        enum { C = 32, N = 4 };
        Bytes px;
        for (int y = 0; y < C; y++)
            for (int x = 0; x < C * N; x++)
            {
                int cell = x / C, cx = x % C;
                double dx = cx + 0.5 - C / 2.0, dy = y + 0.5 - C / 2.0, d = std::sqrt(dx * dx + dy * dy);
                bool on = false;
                switch (cell)
                {
                case 0: on = (std::fabs(dx) < 1.5 && std::fabs(dy) < 12) || (std::fabs(dy) < 1.5 && std::fabs(dx) < 12); break;
                case 1: on = d < 3; break;
                case 2: on = d > 8 && d < 11; break;
                default:
                    on = ((std::fabs(dx) < 1.5 && std::fabs(dy) < 12) || (std::fabs(dy) < 1.5 && std::fabs(dx) < 12)) &&
                         d > 4;
                    break;
                }
                px.insert(px.end(), { 255, 255, 255, (unsigned char)(on ? 255 : 0) });
            }
        List("Interface/intercrosshairs", "rgba", C * N, C, MeanOf(px));
        int mean[3] = { 255, 255, 255 };
        ok &= Entry("Interface", "intercrosshairs", Header(C * N, C, FMT_RGBA, 0, mean), px);
    }
    {
        // The light-gun target: red and white rings round a red centre.
        enum { S = 128 };
        Bytes px;
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++)
            {
                double dx = x + 0.5 - S / 2.0, dy = y + 0.5 - S / 2.0, d = std::sqrt(dx * dx + dy * dy);
                bool red = ((int)(d / 12)) % 2 == 0;
                px.insert(px.end(), { 255, (unsigned char)(red ? 30 : 255), (unsigned char)(red ? 30 : 255),
                                      (unsigned char)(d < 62 ? 255 : 0) });
            }
        int mean[3] = { 255, 140, 140 };
        List("Interface/target", "rgba", S, S, MeanOf(px));
        ok &= Entry("Interface", "target", Header(S, S, FMT_RGBA, 0, mean), px);
    }

    // base: the level surfaces.
    ok &= Picture("base", "wall", BrickWall(128, 128, 1), false);
    ok &= Picture("base", "floor", FloorTiles(128, 128, 2), false);
    ok &= Picture("base", "ceiling", Concrete(128, 128, 3), false);
    ok &= Picture("base", "metal", MetalPlates(128, 128, 4), false);
    ok &= Picture("base", "grass", Grass(128, 128, 5), false);
    ok &= Picture("base", "pad", JumpPad(128, 128, 6), false);
    {
        // floor_tc: the floor as DXT1 with all its levels (the loader takes
        // it where the device compresses textures); its mean is the decoded
        // top level's.
        SPicture level = FloorTiles(128, 128, 2);
        Bytes dxt;
        double sum[3] = { 0, 0, 0 };
        for (bool top = true;; top = false)
        {
            EncodeDxt1(level, dxt, top ? sum : nullptr);
            if (level.w == 1 && level.h == 1)
                break;
            level = HalfSize(level);
        }
        double n = 128.0 * 128.0;
        SColour c = { (int)lrint(sum[0] / n), (int)lrint(sum[1] / n), (int)lrint(sum[2] / n), 255 };
        int mean[3] = { c.r, c.g, c.b };
        List("base/floor_tc", "dxt1", 128, 128, c);
        ok &= Entry("base", "floor_tc", Header(128, 128, FMT_DXT1, 0, mean), dxt);
    }
    ok &= Picture("base", "ladder", Ladder(64, 128), true);
    {
        // ice: indices into the pack's shared palette, a ramp from dark to
        // bright ice; each texel takes the entry nearest its brightness.
        SPicture ice = Ice(128, 128, 7);
        Bytes palette(1024, 0);
        const float top[3] = { 200, 235, 255 };
        for (int i = 0; i < 256; i++)
        {
            for (int k = 0; k < 3; k++)
                palette[i * 4 + k] = (unsigned char)lrintf(top[k] * (0.4f + 0.6f * i / 255.0f));
            palette[i * 4 + 3] = 255;
        }
        ok &= WriteFile(fs::path(gEntries) / "base" / "Palette", palette);
        Bytes idx;
        double sum[3] = { 0, 0, 0 };
        for (size_t i = 0; i < ice.rgba.size(); i += 4)
        {
            float f = (ice.rgba[i + 2] / top[2] - 0.4f) / 0.6f;
            int n = (int)lrintf(255 * (f < 0 ? 0 : f > 1 ? 1 : f));
            idx.push_back((unsigned char)n);
            for (int k = 0; k < 3; k++)
                sum[k] += palette[n * 4 + k];
        }
        double count = (double)ice.w * ice.h;
        SColour c = { (int)lrint(sum[0] / count), (int)lrint(sum[1] / count), (int)lrint(sum[2] / count), 255 };
        int mean[3] = { c.r, c.g, c.b };
        List("base/ice", "indexed", ice.w, ice.h, c);
        ok &= Entry("base", "ice", Header(ice.w, ice.h, FMT_INDEXED, 0, mean), idx);
    }

    // sky
    ok &= Picture("sky", "night", NightSky(256, 256, 8), false);
    // The night sky's box: six faces of the same stars, a seed each.
    {
        static const char* const sides[6] = { "night_rt", "night_bk", "night_lf", "night_ft", "night_up", "night_dn" };
        for (int i = 0; i < 6; i++)
            ok &= Picture("sky", sides[i], NightSky(128, 128, 20 + i), false);
    }

    // fx: the client's marks, sprites, beams and the four frames of its
    // local effects, a colour each.
    ok &= Picture("fx", "mark", BulletMark(32), true);
    ok &= Flat("fx", "sprite", 32, 32, { 200, 200, 210, 160 }, true);
    ok &= Flat("fx", "beam", 32, 8, { 120, 200, 255, 180 }, true);
    ok &= Flat("fx", "effect01", 32, 32, { 255, 200, 80, 255 }, true);
    ok &= Flat("fx", "effect02", 32, 32, { 255, 150, 60, 220 }, true);
    ok &= Flat("fx", "effect03", 32, 32, { 230, 100, 40, 180 }, true);
    ok &= Flat("fx", "effect04", 32, 32, { 180, 60, 30, 120 }, true);
    // fx: the walls the effects level's procedures draw on, each of its
    // procedure's size, and the pane its glass pans over (indices into its
    // own palette, a blue ramp).
    ok &= Picture("fx", "water", Water(64, 64, 11), false);
    ok &= Picture("fx", "fire", Lava(64, 64, 12), false);
    ok &= Picture("fx", "glass", Ice(64, 64, 13), false);
    {
        enum { S = 64 };
        Bytes px(1024, 0);
        for (int i = 0; i < 256; i++)
        {
            px[i * 4] = (unsigned char)(i / 4);
            px[i * 4 + 1] = (unsigned char)(60 + i / 2);
            px[i * 4 + 2] = (unsigned char)i;
            px[i * 4 + 3] = 255;
        }
        double sum[3] = { 0, 0, 0 };
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++)
            {
                // Diagonal bands, so that a pan in either direction shows.
                int n = ((x + 2 * y) * 8) & 255;
                px.push_back((unsigned char)n);
                for (int k = 0; k < 3; k++)
                    sum[k] += px[n * 4 + k];
            }
        SColour c = { (int)lrint(sum[0] / (S * S)), (int)lrint(sum[1] / (S * S)), (int)lrint(sum[2] / (S * S)), 255 };
        int mean[3] = { c.r, c.g, c.b };
        List("fx/glass_pane", "indexed", S, S, c);
        ok &= Entry("fx", "glass_pane", Header(S, S, FMT_INDEXED, 1, mean), px);
    }
    // sky: the sun's box, bright in the middle of each face.
    {
        enum { S = 32 };
        Bytes px;
        double sum[3] = { 0, 0, 0 };
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++)
            {
                double dx = x + 0.5 - S / 2.0, dy = y + 0.5 - S / 2.0;
                double f = 1.0 - 0.4 * (dx * dx + dy * dy) / (S * S / 2.0);
                unsigned char c[3] = { 255, (unsigned char)lrint(240 * f), (unsigned char)lrint(170 * f) };
                for (int k = 0; k < 3; k++)
                {
                    px.push_back(c[k]);
                    sum[k] += c[k];
                }
            }
        SColour c = { (int)lrint(sum[0] / (S * S)), (int)lrint(sum[1] / (S * S)), (int)lrint(sum[2] / (S * S)), 255 };
        int mean[3] = { c.r, c.g, c.b };
        List("sky/sun", "rgb", S, S, c);
        ok &= Entry("sky", "sun", Header(S, S, FMT_RGB, 0, mean), px);
    }

    // trees: the bark of the outdoor level's trees, and a leaf cut out by
    // its alpha.
    {
        SPicture bark(64, 64);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
            {
                float n = TileFbm((x + 0.5f) / 8, (y + 0.5f) / 32, 8, 3, 31);
                float groove = (x % 8 == 0) ? 0.6f : 1.0f;
                float* c = bark.At(x, y);
                c[0] = (70 + 50 * n) * groove;
                c[1] = (45 + 30 * n) * groove;
                c[2] = (25 + 15 * n) * groove;
            }
        ok &= Picture("trees", "bark", bark, false);
        SPicture leaf(32, 32);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++)
            {
                // An oval leaf along the picture's height, a darker rib.
                double dx = (x + 0.5 - 16) / 11, dy = (y + 0.5 - 16) / 15;
                bool in = dx * dx + dy * dy <= 1;
                float* c = leaf.At(x, y);
                bool  rib = x == 15 || x == 16;
                float n = 0.8f + 0.4f * TileNoise(x + 0.5f, y + 0.5f, 32, 37);
                c[0] = (rib ? 40 : 60) * n;
                c[1] = (rib ? 110 : 160) * n;
                c[2] = (rib ? 30 : 50) * n;
                c[3] = in ? 255 : 0;
            }
        ok &= Picture("trees", "leaf", leaf, true);
    }

    // Terrains: the outdoor level's hills. The height map (int32 width and
    // height, then the floats row after row, a row along the first axis),
    // the static-object map with its name list, the cover (a flat colour per
    // sector's piece), the detail and the lightmap.
    {
        fs::path dir = fs::path(gTextures).parent_path() / "Terrains";
        const int N = SAMPLE_TERRAIN_SIZE;
        Bytes hmp;
        PutU32(hmp, (unsigned)N);
        PutU32(hmp, (unsigned)N);
        for (int x = 0; x < N; x++)
            for (int y = 0; y < N; y++)
            {
                float v = SampleTerrainHeight(x, y);
                unsigned bits;
                memcpy(&bits, &v, 4);
                PutU32(hmp, bits);
            }
        ok &= WriteFile(dir / "hills.hmp", hmp);
        Bytes smp((size_t)N * N, 0);
        for (int x = 8; x < N; x += 24)
            for (int y = 8; y < N; y += 24)
                smp[(size_t)x * N + y] = (unsigned char)(1 + (x + y) / 24 % 3);
        ok &= WriteFile(dir / "hills.smp", smp);
        const char list[] = "rock 1.0\nbush 0.5\nstone 2.0\n";
        ok &= WriteFile(dir / "hills.txt", Bytes(list, list + sizeof list - 1));
        const int C = SAMPLE_COVER_SIZE, P = SAMPLE_COVER_PIECE;
        Bytes cover;
        for (int row = 0; row < C; row++)
            for (int col = 0; col < C; col++)
            {
                int rgb[3];
                SampleCoverColour(row / P, col / P, rgb);
                cover.insert(cover.end(), { (unsigned char)rgb[0], (unsigned char)rgb[1], (unsigned char)rgb[2] });
            }
        ok &= WriteFile(dir / "hills_cover.png", WritePng(C, C, 2, 8, cover));
        Bytes detail, light;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
            {
                unsigned char v = (unsigned char)(96 + 64 * TileNoise(x + 0.5f, y + 0.5f, 64, 41));
                detail.insert(detail.end(), { v, v, v });
            }
        ok &= WriteFile(dir / "hills_detail.png", WritePng(64, 64, 2, 8, detail));
        for (int x = 0; x < N; x++)
            for (int y = 0; y < N; y++)
            {
                // Brighter on the hills, dark in the valley.
                float h = SampleTerrainHeight(x, y);
                int v = std::clamp((int)lrintf(40 + 8 * h), 0, 255);
                light.insert(light.end(), { (unsigned char)v, (unsigned char)v, (unsigned char)v });
            }
        ok &= WriteFile(dir / "hills_light.png", WritePng(N, N, 2, 8, light));
    }

    // Loose image files.
    {
        SPicture water = Water(128, 128, 9);
        SColour c;
        Bytes rgb = PictureBytes(water, false, c);
        STgaSpec tga;
        tga.type = 2;
        tga.width = water.w;
        tga.height = water.h;
        tga.bits = 24;
        for (size_t i = 0; i < rgb.size(); i += 3)
        {
            tga.pixels.push_back(rgb[i + 2]);
            tga.pixels.push_back(rgb[i + 1]);
            tga.pixels.push_back(rgb[i]);
        }
        List("liquids/water", "tga", water.w, water.h, c);
        ok &= WriteFile(fs::path(gTextures) / "liquids" / "water.tga", WriteTga(tga));
    }
    {
        SPicture lava = Lava(128, 128, 10);
        SColour c;
        Bytes rgb = PictureBytes(lava, false, c);
        List("liquids/lava", "png", lava.w, lava.h, c);
        ok &= WriteFile(fs::path(gTextures) / "liquids" / "lava.png", WritePng(lava.w, lava.h, 2, 8, rgb));
    }

    ok &= fclose(gManifest) == 0;
    return ok ? 0 : 1;
}
