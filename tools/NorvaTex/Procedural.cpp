/*
 * Paints the sample textures texel by texel, each from nothing but its arguments. A hash of
 * lattice point and seed gives repeatable random values; TileNoise blends them smoothly, TileFbm
 * layers octaves, and Fbm scales texel coordinates to noise cells. Each surface function fills an
 * SPicture by turning noise, edge distances and per-cell random tones into a shade, then stores it
 * through Set. Seed offsets such as seed + 7 keep one surface's random layers from repeating each
 * other.
 */
#include "Procedural.h"
#include <algorithm>
#include <cmath>

namespace {

unsigned Hash(unsigned x, unsigned y, unsigned seed)
{
    // Unsigned arithmetic wraps on overflow, which the mixing relies on; the later shifts fold
    // high bits into the low ones that Rand keeps.
    unsigned h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

float Rand(unsigned x, unsigned y, unsigned seed)
{
    // 24 bits fit a float exactly, so the result runs from 0 to 1 with both ends possible.
    return (float)(Hash(x, y, seed) & 0xffffff) / (float)0xffffff;
}

float Smooth(float t)
{
    // The slope is zero at t = 0 and t = 1, so neighbouring noise cells join without a visible
    // crease.
    return t * t * (3 - 2 * t);
}

float Mix(float a, float b, float t)
{
    return a + (b - a) * t;
}

void Set(float* p, float r, float g, float b, float a = 255)
{
    // The surfaces may overshoot: Ice with n = 0.5 on a crack gives s = 1.14 and a blue of 273.6,
    // stored as 255.
    p[0] = std::clamp(r, 0.0f, 255.0f);
    p[1] = std::clamp(g, 0.0f, 255.0f);
    p[2] = std::clamp(b, 0.0f, 255.0f);
    p[3] = std::clamp(a, 0.0f, 255.0f);
}

// Distance from x to the nearest multiple of period, wrapped.
float EdgeDistance(float x, float period)
{
    float m = fmodf(x, period);
    if (m < 0)
        m += period;
    // With period 64, x = 62 leaves m = 62 and gives 2, the distance to the edge at 64.
    return std::min(m, period - m);
}

} // namespace

float TileNoise(float x, float y, int period, unsigned seed)
{
    // floorf, unlike a plain cast, rounds negatives down: x = -0.25 falls in cell -1 with a
    // fraction of 0.75.
    float fx = floorf(x), fy = floorf(y);
    int   ix = (int)fx, iy = (int)fy;
    float tx = Smooth(x - fx), ty = Smooth(y - fy);
    auto  v = [&](int cx, int cy) {
        // The second % handles negative cells: with period 4, -1 becomes 3. Cell 4 becomes 0, so
        // the last cell blends into the first and the noise tiles. period must be positive.
        unsigned px = (unsigned)(((cx % period) + period) % period), py = (unsigned)(((cy % period) + period) % period);
        return Rand(px, py, seed);
    };
    return Mix(Mix(v(ix, iy), v(ix + 1, iy), tx), Mix(v(ix, iy + 1), v(ix + 1, iy + 1), tx), ty);
}

float TileFbm(float x, float y, int period, int octaves, unsigned seed)
{
    float sum = 0, weight = 0, amp = 1;
    for (int o = 0; o < octaves; o++)
    {
        // Each octave gets its own seed, or the finer layers would reuse the same lattice values.
        sum += amp * TileNoise(x, y, period, seed + (unsigned)o * 101u);
        weight += amp;
        amp *= 0.5f;
        x *= 2;
        y *= 2;
        // The period must double along with x and y, or the finer octaves would repeat within the
        // picture.
        period *= 2;
    }
    // Dividing by the summed amplitudes (1.75 for three octaves) keeps the result in 0..1; octaves
    // must be at least 1.
    return sum / weight;
}

// Fbm sampled at a texel, with the base period in cells across the picture.
static float Fbm(const SPicture& p, int x, int y, int cells, int octaves, unsigned seed)
{
    // Samples texel centres. Crossing the whole picture advances the noise by exactly cells, its
    // period, so opposite edges meet.
    return TileFbm((x + 0.5f) * cells / p.w, (y + 0.5f) * cells / p.h, cells, octaves, seed);
}

SPicture BrickWall(int w, int h, unsigned seed)
{
    SPicture p(w, h);
    const int rows = 8, cols = 4;
    const float bh = (float)h / rows, bw = (float)w / cols;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            int   row = (int)(y / bh);
            float sx = x + ((row & 1) ? bw / 2 : 0);
            // Odd rows shift by half a brick, so sx can pass w. At w = 256, x = 240 gives sx = 272
            // and column 4, wrapped to 0: the brick cut by the right edge keeps its tone on the
            // left.
            int   col = (int)(sx / bw) % cols;
            float ex = EdgeDistance(sx, bw), ey = EdgeDistance((float)y, bh);
            float grain = Fbm(p, x, y, 16, 3, seed);
            // With whole brick sizes this takes distances 0 and 1, a mortar line three texels
            // wide.
            if (std::min(ex, ey) < 1.5f)
            {
                float m = 150 + 40 * grain;
                Set(p.At(x, y), m, m * 0.95f, m * 0.88f);
                continue;
            }
            float tone = 0.8f + 0.4f * Rand((unsigned)col, (unsigned)row, seed + 7);
            float edge = std::min(1.0f, std::min(ex, ey) / 3.0f);
            float shade = tone * (0.7f + 0.45f * grain) * (0.85f + 0.15f * edge);
            Set(p.At(x, y), 150 * shade, 86 * shade, 58 * shade);
        }
    return p;
}

SPicture FloorTiles(int w, int h, unsigned seed)
{
    SPicture p(w, h);
    // The width sets the tile size on both axes, so tiles stay square when h differs.
    const float tile = w / 4.0f;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            float ex = EdgeDistance((float)x, tile), ey = EdgeDistance((float)y, tile);
            float grain = Fbm(p, x, y, 8, 4, seed);
            float* o = p.At(x, y);
            if (std::min(ex, ey) < 1.0f)
            {
                Set(o, 50 + 20 * grain, 55 + 20 * grain, 40 + 15 * grain);
                continue;
            }
            int   tx = (int)(x / tile), ty = (int)(y / tile);
            float tone = 0.85f + 0.3f * Rand((unsigned)tx, (unsigned)ty, seed + 3);
            // Grout has already been handled, so this brightens the rim just inside it.
            float bevel = (ex < 3 || ey < 3) ? 1.12f : 1.0f;
            float s = tone * bevel * (0.75f + 0.45f * grain);
            Set(o, 95 * s, 112 * s, 68 * s);
        }
    return p;
}

SPicture Concrete(int w, int h, unsigned seed)
{
    SPicture p(w, h);
    const float panel = w / 2.0f;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            float grain = Fbm(p, x, y, 8, 5, seed);
            // About 3 texels in 100 become dark pits.
            float pits = Rand((unsigned)x, (unsigned)y, seed + 11) > 0.97f ? 0.75f : 1.0f;
            float seam = std::min(EdgeDistance((float)x, panel), EdgeDistance((float)y, panel)) < 1.0f ? 0.6f : 1.0f;
            float s = (0.7f + 0.5f * grain) * pits * seam;
            Set(p.At(x, y), 128 * s, 126 * s, 120 * s);
        }
    return p;
}

SPicture MetalPlates(int w, int h, unsigned seed)
{
    SPicture p(w, h);
    const float plate = w / 2.0f;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            float mx = fmodf((float)x, plate), my = fmodf((float)y, plate);
            // Two cells across against 32 down stretch the noise into horizontal streaks. 32 is a
            // multiple of the period 2, so it still tiles vertically.
            float brushed = TileFbm((x + 0.5f) * 2 / w, (y + 0.5f) * 32 / h, 2, 3, seed);
            float s = 0.8f + 0.3f * brushed;
            if (std::min(EdgeDistance((float)x, plate), EdgeDistance((float)y, plate)) < 1.0f)
                s = 0.35f;
            // Rivets in the plates' corners, lit from the top left.
            for (float cx : { 6.0f, plate - 6 })
                for (float cy : { 6.0f, plate - 6 })
                {
                    // Measured from the rivet's centre: dx = dy = -2 gives s = 1.43 and dx = dy =
                    // 2 gives 0.77. The ring from 3 to 4 texels only darkens the plate.
                    float dx = mx - cx, dy = my - cy, d = sqrtf(dx * dx + dy * dy);
                    if (d < 3.0f)
                        s = 1.1f - 0.25f * (dx + dy) / 3.0f;
                    else if (d < 4.0f)
                        s *= 0.6f;
                }
            Set(p.At(x, y), 120 * s, 128 * s, 138 * s);
        }
    return p;
}

SPicture Grass(int w, int h, unsigned seed)
{
    SPicture p(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            float patch = Fbm(p, x, y, 4, 3, seed);
            float blade = Rand((unsigned)x, (unsigned)y, seed + 5);
            float s = 0.6f + 0.5f * patch + 0.25f * (blade - 0.5f);
            // Where patch is low, the extra red turns the green yellowish.
            Set(p.At(x, y), 60 * s + 20 * (1 - patch), 120 * s, 40 * s);
        }
    return p;
}

SPicture Ice(int w, int h, unsigned seed)
{
    SPicture p(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            float n = Fbm(p, x, y, 4, 4, seed);
            // Thin bright cracks where the noise crosses its middle.
            float crack = fabsf(Fbm(p, x, y, 8, 2, seed + 9) - 0.5f) < 0.02f ? 1.2f : 1.0f;
            float s = (0.8f + 0.3f * n) * crack;
            Set(p.At(x, y), 170 * s, 210 * s, 240 * s);
        }
    return p;
}

SPicture Ladder(int w, int h)
{
    SPicture p(w, h);
    // h must be at least 8, since rung is a divisor; below 32, rung / 4 is 0 and no step is drawn.
    const int rung = h / 8;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            bool rail = x < w / 8 || x >= w - w / 8;
            // At h = 64 a rung spans 8 rows and the step fills the last two, 6 and 7.
            bool step = y % rung >= rung - rung / 4;
            float shade = rail ? 0.8f + 0.4f * (float)(x % (w / 8)) / (w / 8) : 0.8f + 0.4f * (float)(y % (rung / 4 + 1)) / (rung / 4 + 1);
            if (rail || step)
                Set(p.At(x, y), 150 * shade, 120 * shade, 40 * shade, 255);
            else
                Set(p.At(x, y), 150, 120, 40, 0);
        }
    return p;
}

SPicture JumpPad(int w, int h, unsigned seed)
{
    SPicture p(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            float dx = x + 0.5f - w / 2.0f, dy = y + 0.5f - h / 2.0f, d = sqrtf(dx * dx + dy * dy) / (w / 2.0f);
            float grain = Fbm(p, x, y, 8, 3, seed);
            // Three full waves from centre to rim, with ring at 1 for d = 0, 1/3, 2/3 and 1.
            float ring = 0.5f + 0.5f * cosf(d * 6 * (float)M_PI);
            if (d > 1)
                Set(p.At(x, y), 70 + 30 * grain, 70 + 30 * grain, 75 + 30 * grain);
            else
                Set(p.At(x, y), 40 + 200 * ring, 120 + 100 * ring * grain, 220 - 60 * ring);
        }
    return p;
}

SPicture Water(int w, int h, unsigned seed)
{
    SPicture p(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            float n = Fbm(p, x, y, 4, 4, seed);
            // A whole number of waves down the picture keeps top and bottom continuous; the noise
            // shifts the phase by up to two waves, bending the bands.
            float ripple = 0.5f + 0.5f * sinf((float)(2 * M_PI) * (3.0f * y / h + 2 * n));
            Set(p.At(x, y), 20 + 30 * ripple, 55 + 40 * ripple, 140 + 50 * n);
        }
    return p;
}

SPicture Lava(int w, int h, unsigned seed)
{
    SPicture p(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            float n = Fbm(p, x, y, 4, 5, seed);
            // Noise up to 0.35 stays dark crust, and from 0.75 it is fully hot.
            float hot = std::clamp((n - 0.35f) * 2.5f, 0.0f, 1.0f);
            // The rising powers bring in red first, then green, then blue: hot = 0.5 gives 172.5,
            // 57.5 and 10.
            Set(p.At(x, y), 90 + 165 * hot, 20 + 150 * hot * hot, 5 + 40 * hot * hot * hot);
        }
    return p;
}

SPicture NightSky(int w, int h, unsigned seed)
{
    SPicture p(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            float t = (float)y / h;     // 0 at the top
            float cloud = std::clamp((Fbm(p, x, y, 4, 5, seed) - 0.45f) * 3.0f, 0.0f, 1.0f);
            float r = Mix(6, 24, t), g = Mix(8, 30, t), b = Mix(30, 70, t);
            // Stars are set before the cloud blend so clouds dim them: under full cloud, red 230
            // drops to 118.
            if (Rand((unsigned)x, (unsigned)y, seed + 17) > 0.996f)
                r = g = b = 230;
            Set(p.At(x, y), Mix(r, 70, cloud * 0.7f), Mix(g, 72, cloud * 0.7f), Mix(b, 90, cloud * 0.7f));
        }
    return p;
}
