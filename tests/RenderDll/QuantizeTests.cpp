/*
 * Checks a colour quantizer that turns an image of packed 32-bit pixels into a palette and one
 * index byte per pixel. Each test builds its pixels in code, runs the quantizer and looks colours
 * up through the returned indices. The palette's order is left open, except that the most frequent
 * colour must come first. Expected palette values come from the centres of 5:6:5 cells, and larger
 * images are judged by average error or band means.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>
#include "RenderDll/Common/Quantize.h"

namespace {

// Red sits in the lowest byte and the top byte stays 0. Components are not masked, so each must be
// within 0..255.
constexpr unsigned Rgb(unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16; }
unsigned R(unsigned c) { return c & 0xFF; }
unsigned G(unsigned c) { return c >> 8 & 0xFF; }
unsigned B(unsigned c) { return c >> 16 & 0xFF; }

// The centre of a colour's 5:6:5 cell.
unsigned CellCentre(unsigned c) { return Rgb((R(c) >> 3) * 8 + 4, (G(c) >> 2) * 4 + 2, (B(c) >> 3) * 8 + 4); }

// Owns the index block and frees it with delete[], so a copy would free the same block twice.
struct SQuantized
{
    // Opaque black beforehand, so a test can tell which entries were left unwritten.
    std::vector<unsigned> palette = std::vector<unsigned>(256, 0xFF000000u);
    unsigned char*        indices = nullptr;
    int                   colours = 0;
    ~SQuantized() { delete[] indices; }
};

// Expects a fresh q: a null indices pointer makes the quantizer supply the block, while a set one
// is filled in place. The count goes in as the limit and comes back as the number used.
void Quantize(const std::vector<unsigned>& px, int width, int wanted, int dither, SQuantized& q)
{
    q.colours = wanted;
    QuantizeImage(px.data(), (int)px.size(), width, &q.indices, q.palette.data(), &q.colours, dither);
}

} // namespace

TEST(Quantize, SingleColourGivesItsCellCentre)
{
    // The top byte 0x12 must not reach the palette, whose entry has 0xFF there. Red 200 falls in
    // cell 25, giving 25 * 8 + 4 = 204.
    std::vector<unsigned> px(50, Rgb(200, 100, 50) | 0x12000000u);
    SQuantized q;
    Quantize(px, 10, 256, 0, q);
    EXPECT_EQ(q.colours, 1);
    EXPECT_EQ(q.palette[0], Rgb(204, 102, 52) | 0xFF000000u);
    EXPECT_EQ(q.palette[1], 0xFF000000u);   // untouched
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(q.indices[i], 0);
}

TEST(Quantize, FewColoursKeepOneBoxEach)
{
    // Ten colours in distinct cells, the fourth the most frequent.
    const unsigned colours[10] = {Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(255, 0, 0), Rgb(0, 200, 0),
                                  Rgb(0, 0, 180), Rgb(90, 90, 90), Rgb(16, 128, 240), Rgb(250, 250, 8),
                                  Rgb(128, 4, 64), Rgb(40, 230, 150)};
    std::vector<unsigned> px;
    // Makes 127 pixels, so at width 7 the last row holds a single pixel.
    for (int c = 0; c < 10; c++)
        px.insert(px.end(), c == 3 ? 40 : 5 + c, colours[c]);
    SQuantized q;
    Quantize(px, 7, 256, 0, q);
    EXPECT_EQ(q.colours, 10);
    EXPECT_EQ(q.palette[0] & 0xFFFFFF, CellCentre(colours[3]));   // most pixels first
    std::set<int> used;
    for (size_t i = 0; i < px.size(); i++) {
        EXPECT_EQ(q.palette[q.indices[i]] & 0xFFFFFF, CellCentre(px[i])) << i;
        used.insert(q.indices[i]);
    }
    EXPECT_EQ(used.size(), 10u);
}

TEST(Quantize, ManyColoursMapInsideTheirBoxes)
{
    std::vector<unsigned> px;
    unsigned seed = 7;
    for (int i = 0; i < 64 * 64; i++) {
        seed = seed * 1664525 + 1013904223;
        // Drops the low byte, because the low bits of such a generator repeat after short periods.
        px.push_back(seed >> 8 & 0xFFFFFF);
    }
    for (int wanted : {256, 16, 2}) {
        SQuantized q;
        Quantize(px, 64, wanted, 0, q);
        EXPECT_EQ(q.colours, wanted);
        // Each pixel's colour lies within half a box of its entry on average:
        // the error shrinks as the palette grows.
        double err = 0;
        for (size_t i = 0; i < px.size(); i++) {
            unsigned p = q.palette[q.indices[i]];
            // The casts keep the differences signed; unsigned ones would wrap.
            err += abs((int)R(p) - (int)R(px[i])) + abs((int)G(p) - (int)G(px[i])) + abs((int)B(p) - (int)B(px[i]));
        }
        err /= px.size();
        // The limits apply to the sum of three channels, so 45 means 15 per channel.
        EXPECT_LT(err, wanted == 256 ? 45 : wanted == 16 ? 110 : 200) << wanted;
    }
}

TEST(Quantize, DitherKeepsTheMeanColour)
{
    // A horizontal grey ramp over 2 colours: dithering mixes them so that
    // each band of columns between the two keeps its mean.
    const int w = 64, h = 32;
    std::vector<unsigned> px;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned v = 32 + x * 3;
            px.push_back(Rgb(v, v, v));
        }
    SQuantized plain, dithered;
    Quantize(px, w, 2, 0, plain);
    Quantize(px, w, 2, 1, dithered);
    ASSERT_EQ(dithered.colours, 2);
    // Bands 1 and 2 cover greys 80..125 and 128..173. The outer bands are left out because their
    // extremes can lie beyond both entries, where no mix reaches the mean.
    for (int band = 1; band < 3; band++) {
        double want = 0, got = 0;
        std::set<int> idx;
        for (int y = 0; y < h; y++)
            for (int x = band * 16; x < band * 16 + 16; x++) {
                want += G(px[y * w + x]);
                got += G(dithered.palette[dithered.indices[y * w + x]]);
                idx.insert(dithered.indices[y * w + x]);
            }
        EXPECT_NEAR(got / (16 * h), want / (16 * h), 6) << band;
        EXPECT_EQ(idx.size(), 2u) << band;
    }
    // The plain mapping is a hard step.
    for (int y = 0; y < h; y++)
        EXPECT_EQ(plain.indices[y * w + 2], plain.indices[2]);

    // A given index block is filled in place.
    std::vector<unsigned char> mine(px.size(), 0xAA);
    unsigned char* p = mine.data();
    int colours = 2;
    std::vector<unsigned> pal(256, 0xFF000000u);
    QuantizeImage(px.data(), (int)px.size(), w, &p, pal.data(), &colours, 1);
    EXPECT_EQ(p, mine.data());
    // Equal bytes also show that dithering the same input twice gives the same result.
    EXPECT_EQ(memcmp(mine.data(), dithered.indices, mine.size()), 0);
}

TEST(Quantize, DitherPicksNearestForExactColours)
{
    // Colours that are cell centres need no error: dithering maps them exactly.
    std::vector<unsigned> px;
    // For instance 132 = 16 * 8 + 4 and 66 = 16 * 4 + 2, so the pixels themselves serve as the
    // expected palette values.
    for (int i = 0; i < 30; i++)
        px.push_back(i % 3 == 0 ? Rgb(4, 2, 4) : i % 3 == 1 ? Rgb(252, 254, 252) : Rgb(132, 66, 196));
    SQuantized q;
    Quantize(px, 5, 256, 1, q);
    EXPECT_EQ(q.colours, 3);
    for (size_t i = 0; i < px.size(); i++)
        EXPECT_EQ(q.palette[q.indices[i]] & 0xFFFFFF, px[i]) << i;
}
