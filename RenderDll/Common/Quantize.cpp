// Colour quantizer.
#include "RenderDll/Common/Quantize.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Histogram cell: red bits 0-4, green bits 5-10, blue bits 11-15.
inline int Cell(int r, int g, int b) { return r | g << 5 | b << 11; }
// Keeps the top 5, 6 and 5 bits of the three low bytes and drops the top byte. Red 64, green 128
// and blue 255 become 8, 32 and 31, which is cell 64520.
inline int PixelCell(unsigned p) { return (p >> 3 & 31) | (p >> 10 & 63) << 5 | (p >> 19 & 31) << 11; }

// A view of the counts; the vector in QuantizeImage owns the memory and must outlive it.
struct SHist
{
    unsigned short* h;
    unsigned short at(int r, int g, int b) const { return h[Cell(r, g, b)]; }
};

// Looks only within the box's own green and blue ranges, ends included, so pixels of neighbouring
// boxes do not count.
bool RPlaneEmpty(const SHist& H, const SColourBox& x, int r)
{
    for (int g = x.mnGLo; g <= x.mnGHi; g++)
        for (int b = x.mnBLo; b <= x.mnBHi; b++)
            if (H.at(r, g, b)) return false;
    return true;
}

bool GPlaneEmpty(const SHist& H, const SColourBox& x, int g)
{
    for (int r = x.mnRLo; r <= x.mnRHi; r++)
        for (int b = x.mnBLo; b <= x.mnBHi; b++)
            if (H.at(r, g, b)) return false;
    return true;
}

bool BPlaneEmpty(const SHist& H, const SColourBox& x, int b)
{
    for (int r = x.mnRLo; r <= x.mnRHi; r++)
        for (int g = x.mnGLo; g <= x.mnGHi; g++)
            if (H.at(r, g, b)) return false;
    return true;
}

// Face numbers: 0 red low, 1 red high, 2 green low, 3 green high, 4 blue
// low, 5 blue high. Moves one face inward while its plane is empty;
// true when it moved.
bool ShrinkFace(const SHist& H, SColourBox& x, int face)
{
    // Each loop also requires low < high, so a box keeps at least one plane on every axis.
    bool moved = false;
    switch (face) {
    case 0: while (x.mnRLo < x.mnRHi && RPlaneEmpty(H, x, x.mnRLo)) { x.mnRLo++; moved = true; } break;
    case 1: while (x.mnRHi > x.mnRLo && RPlaneEmpty(H, x, x.mnRHi)) { x.mnRHi--; moved = true; } break;
    case 2: while (x.mnGLo < x.mnGHi && GPlaneEmpty(H, x, x.mnGLo)) { x.mnGLo++; moved = true; } break;
    case 3: while (x.mnGHi > x.mnGLo && GPlaneEmpty(H, x, x.mnGHi)) { x.mnGHi--; moved = true; } break;
    case 4: while (x.mnBLo < x.mnBHi && BPlaneEmpty(H, x, x.mnBLo)) { x.mnBLo++; moved = true; } break;
    case 5: while (x.mnBHi > x.mnBLo && BPlaneEmpty(H, x, x.mnBHi)) { x.mnBHi--; moved = true; } break;
    }
    return moved;
}

// Weighted square of the box diagonal. It is 0 for a single cell and at least 228 otherwise, which
// the stop test in QuantizeImage relies on.
void Extent(SColourBox& x)
{
    int dr = x.mnRHi - x.mnRLo, dg = x.mnGHi - x.mnGLo, db = x.mnBHi - x.mnBLo;
    x.mnExtent = dg * dg * 587 + dr * dr * 598 + db * db * 228;
}

// mnPixels sums the counts, mnCells the occupied cells; both ends of each range are included.
void Count(const SHist& H, SColourBox& x)
{
    unsigned pixels = 0, cells = 0;
    for (int r = x.mnRLo; r <= x.mnRHi; r++)
        for (int g = x.mnGLo; g <= x.mnGHi; g++)
            for (int b = x.mnBLo; b <= x.mnBHi; b++)
                if (unsigned n = H.at(r, g, b)) {
                    pixels += n;
                    cells++;
                }
    x.mnPixels = pixels;
    x.mnCells = cells;
}

// Split box i at the midpoint of its widest weighted axis into i and a new last box.
void Split(const SHist& H, std::vector<SColourBox>& boxes, int i)
{
    // The reference points into the vector, so push_back must stay the last step.
    SColourBox& a = boxes[i];
    // The chosen axis must span at least two planes, which holds because QuantizeImage never picks
    // a single-cell box. A full box gives 10726, 15246 and 6634, so green is cut first.
    int wr = (a.mnRHi - a.mnRLo) * 346, wg = (a.mnGHi - a.mnGLo) * 242, wb = (a.mnBHi - a.mnBLo) * 214;
    int axis = wr > wg && wr >= wb ? 0 : wg >= wb ? 1 : 2;
    SColourBox n = a;
    int lowFace = axis * 2, highFace = axis * 2 + 1;
    switch (axis) {
    // The middle plane goes to the lower half: 0 to 31 becomes 0 to 15 and 16 to 31.
    case 0: { int m = (a.mnRLo + a.mnRHi) / 2; a.mnRHi = (unsigned char)m; n.mnRLo = (unsigned char)(m + 1); break; }
    case 1: { int m = (a.mnGLo + a.mnGHi) / 2; a.mnGHi = (unsigned char)m; n.mnGLo = (unsigned char)(m + 1); break; }
    default: { int m = (a.mnBLo + a.mnBHi) / 2; a.mnBHi = (unsigned char)m; n.mnBLo = (unsigned char)(m + 1); break; }
    }
    // The two faces at the cut are the ones that may now border empty planes on this axis; the
    // outer two were already tight in the parent.
    ShrinkFace(H, a, highFace);
    ShrinkFace(H, n, lowFace);
    for (int f = 0; f < 6; f++) {
        if (f == lowFace || f == highFace)
            continue;
        // The parent had a pixel on this face's plane. If the first half could move inward, that
        // pixel lies in the second half, whose face is therefore already tight.
        if (!ShrinkFace(H, a, f))
            ShrinkFace(H, n, f);
    }
    // Shrinking drops empty cells only, so the two halves still add up to the parent and the first
    // can be counted by subtraction.
    Count(H, n);
    a.mnPixels -= n.mnPixels;
    a.mnCells -= n.mnCells;
    Extent(a);
    Extent(n);
    boxes.push_back(n);
}

// Palette colour nearest to each map cell's centre; map index red << 11 |
// green << 5 | blue. Distances grow by running differences along blue.
void InverseMap(const unsigned* palette, int colours, unsigned char* map)
{
    // Starting from the largest value makes the first colour claim every cell; the strict
    // comparison below then leaves ties with the lower palette index.
    std::vector<uint32_t> dist(65536, 0xFFFFFFFFu);
    for (int c = 0; c < colours; c++) {
        int pr = palette[c] & 0xFF, pg = palette[c] >> 8 & 0xFF, pb = palette[c] >> 16 & 0xFF;
        for (int r = 0; r < 32; r++) {
            // Distances are taken to cell centres: 8r + 4 for red, 4g + 2 for green, and 4 for the
            // first blue cell.
            int dr = r * 8 + 4 - pr;
            for (int g = 0; g < 64; g++) {
                int dg = g * 4 + 2 - pg;
                int db = 4 - pb;
                uint32_t d = (uint32_t)(dr * dr + dg * dg + db * db);
                // (db + 8)^2 - db^2 = 16 db + 64
                int inc = 16 * db + 64;
                int base = r << 11 | g << 5;
                for (int b = 0; b < 32; b++) {
                    if (d < dist[base | b]) {
                        dist[base | b] = d;
                        map[base | b] = (unsigned char)c;
                    }
                    // With palette blue 0 and the other differences 0, d starts at 16 and the
                    // increment 128 gives 144, the square of 12. The increment itself grows by 2 *
                    // 8 * 8. A negative increment also works, as unsigned addition wraps.
                    d += inc;
                    inc += 128;
                }
            }
        }
    }
}

inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Spreads each pixel's colour error over its neighbours, 7/16 ahead and 3/16, 5/16 and 1/16 below,
// running odd rows backwards.
void Dither(const unsigned* pixels, int count, int width, const unsigned* palette,
            const unsigned char* map, unsigned char* out)
{
    // An unusable width makes the image one long row.
    if (width <= 0 || width > count)
        width = count;
    // Rounds up, so the last row may be short: 10 pixels at width 4 make 3 rows, the last of 2.
    const int rows = (count + width - 1) / width;
    // Errors times 16, three per pixel, one pixel of padding on each side.
    std::vector<int> cur((width + 2) * 3, 0), next((width + 2) * 3, 0);
    for (int y = 0; y < rows; y++) {
        const int rowStart = y * width;
        const int n = std::min(width, count - rowStart);
        const bool back = y & 1;
        const int dir = back ? -1 : 1;
        // After the swap this buffer still holds the errors of the row before, so it is cleared
        // first.
        std::fill(next.begin(), next.end(), 0);
        for (int k = 0; k < n; k++) {
            int x = back ? n - 1 - k : k;
            unsigned p = pixels[rowStart + x];
            // The offset of one pixel lets the writes to both neighbours go without edge tests;
            // what lands in the padding is dropped.
            int e = (x + 1) * 3;
            int v[3];
            // Clamping comes before the lookup, since 256 >> 3 would already run into the next
            // field of the map index. The error is taken from the clamped value, so the clipped
            // part is not passed on.
            for (int c = 0; c < 3; c++)
                v[c] = Clamp255((int)(p >> (c * 8) & 0xFF) + cur[e + c] / 16);
            int index = map[(v[0] >> 3) << 11 | (v[1] >> 2) << 5 | (v[2] >> 3)];
            out[rowStart + x] = (unsigned char)index;
            for (int c = 0; c < 3; c++) {
                int err = v[c] - (int)(palette[index] >> (c * 8) & 0xFF);
                // An error of 32 hands on 14, 6, 10 and 2 after the division by 16. dir mirrors
                // the pattern on backward rows.
                cur[e + dir * 3 + c] += err * 7;
                next[e - dir * 3 + c] += err * 3;
                next[e + c] += err * 5;
                next[e + dir * 3 + c] += err;
            }
        }
        std::swap(cur, next);
    }
}

} // namespace

// *colours gives the wanted number and returns the number made, which can be smaller. A null
// *indices is replaced by a new[] array that the caller then owns; empty input allocates nothing
// and leaves the palette alone.
void QuantizeImage(const unsigned* pixels, int count, int width, unsigned char** indices,
                   unsigned* palette, int* colours, int dither)
{
    // Indices are bytes, hence the limit of 256.
    int wanted = std::min(*colours, 256);
    if (count <= 0 || wanted <= 0) {
        *colours = 0;
        return;
    }
    if (!*indices)
        *indices = new unsigned char[count];
    unsigned char* out = *indices;

    std::vector<unsigned short> hist(65536, 0);
    SHist H = {hist.data()};
    for (int i = 0; i < count; i++) {
        unsigned short& n = hist[PixelCell(pixels[i])];
        // Counts stop at 65535, because a wrap to 0 would make a full cell look empty and
        // ShrinkFace could cut it off.
        if (n < 65535)
            n++;
    }

    std::vector<SColourBox> boxes;
    boxes.reserve(wanted);
    SColourBox all = {0, 31, 0, 63, 0, 31, 0, 0, 0};
    for (int f = 0; f < 6; f++)
        ShrinkFace(H, all, f);
    Count(H, all);
    Extent(all);
    boxes.push_back(all);

    while ((int)boxes.size() < wanted) {
        int best = -1;
        int64_t bestValue = -1;
        // Early splits go to the box with the most distinct cells, later ones to the largest box.
        // For 256 colours the change comes at 128 boxes.
        bool byCells = (int)boxes.size() < wanted / 2;
        for (int i = 0; i < (int)boxes.size(); i++) {
            int64_t v = byCells ? (int64_t)boxes[i].mnCells : (int64_t)boxes[i].mnExtent;
            if (v > bestValue) {
                bestValue = v;
                best = i;
            }
        }
        // Below 2, no box can be divided any further, so an image with 3 occupied cells ends with
        // 3 colours.
        if (bestValue < 2)
            break;
        Split(H, boxes, best);
    }

    const int made = (int)boxes.size();
    std::vector<int> order(made);
    for (int i = 0; i < made; i++)
        order[i] = i;
    // The palette starts with the most populous box; the stable sort keeps equal boxes in creation
    // order, so results repeat.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return boxes[a].mnPixels > boxes[b].mnPixels; });

    for (int i = 0; i < made; i++) {
        const SColourBox& x = boxes[order[i]];
        uint64_t n = 0, sr = 0, sg = 0, sb = 0;
        for (int r = x.mnRLo; r <= x.mnRHi; r++)
            for (int g = x.mnGLo; g <= x.mnGHi; g++)
                for (int b = x.mnBLo; b <= x.mnBHi; b++)
                    if (uint64_t c = H.at(r, g, b)) {
                        n += c;
                        sr += r * c;
                        sg += g * c;
                        sb += b * c;
                    }
        if (!n) {
            palette[i] = 0xFF000000u;
            continue;
        }
        // Scales the mean cell index back to 8 bits at the cell's centre: a mean red of 10 gives
        // 84, the middle of 80 to 87.
        unsigned red = (unsigned)((8 * sr + 4 * n) / n);
        unsigned green = (unsigned)((4 * sg + 2 * n) / n);
        unsigned blue = (unsigned)((8 * sb + 4 * n) / n);
        // The top byte is kept from the caller's palette, so those entries must be set before the
        // call.
        palette[i] = (palette[i] & 0xFF000000u) | red | green << 8 | blue << 16;
    }
    *colours = made;

    if (!dither) {
        // The histogram becomes the cell label table.
        for (int i = 0; i < made; i++) {
            // Reusing the histogram works because the colours are already computed. Boxes do not
            // overlap, and each occupied cell lies in one, so every pixel finds its label.
            const SColourBox& x = boxes[order[i]];
            for (int r = x.mnRLo; r <= x.mnRHi; r++)
                for (int g = x.mnGLo; g <= x.mnGHi; g++)
                    for (int b = x.mnBLo; b <= x.mnBHi; b++)
                        hist[Cell(r, g, b)] = (unsigned short)i;
        }
        for (int i = 0; i < count; i++)
            out[i] = (unsigned char)hist[PixelCell(pixels[i])];
        return;
    }

    // Diffused errors can push a colour into a cell outside every box, so dithering needs a map
    // that covers all 65536 cells.
    std::vector<unsigned char> map(65536, 0);
    InverseMap(palette, made, map.data());
    Dither(pixels, count, width, palette, map.data(), out);
}
