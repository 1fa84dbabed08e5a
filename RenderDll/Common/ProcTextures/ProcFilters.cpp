// The two per-texel loops that cost the most: the water lattice step with
// its slope picture, and the heat diffusion of sparks. Row pointers are
// worked out once per row; inside a row every lookup is one table load.
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include <cstring>

// One half of the lattice steps (even rows on even frames, odd rows on odd
// frames); the slopes of the rows of the other half, which this frame does
// not change, give every output texel once.
void ProcWaterFilter(uint8_t* out, uint8_t* wave, const uint8_t* colorTab, const uint8_t* stepTab, int w, int h,
                     int frame)
{
    const int hw = w >> 1;
    const int cm = hw - 1;
    const uint8_t* ta = colorTab + 512;
    const uint8_t* tb = stepTab + 512;
    const int odd = frame & 1;
    // Slopes of one neighbour row, per cell: the even half looks at columns
    // j and j - 2, the odd half at j + 1 and j - 1.
    int dn[MAX_PROC_SIZE / 2], up[MAX_PROC_SIZE / 2];
    for (int r = odd; r < h; r += 2)
    {
        const uint8_t* above = wave + ((r - 1) & (h - 1)) * hw;
        const uint8_t* below = wave + ((r + 1) & (h - 1)) * hw;
        uint8_t* cell = wave + r * hw;
        const int a = odd ? 1 : 0, b = odd ? -1 : -2;
        for (int j = 0; j < hw; j++)
        {
            dn[j] = below[(j + a) & cm] - below[(j + b) & cm];
            up[j] = above[(j + a) & cm] - above[(j + b) & cm];
        }
        uint8_t* row = out + r * w;
        uint8_t* prev = out + ((r - 1) & (h - 1)) * w;
        const int wm = w - 1;
        int mPrev = (up[cm] + dn[cm]) >> 1;
        for (int j = 0; j < hw; j++)
        {
            int m = (up[j] + dn[j]) >> 1;
            int dj1 = dn[(j - 1) & cm];
            // Even frames write columns 2j and 2j - 1, odd ones 2j + 1 and 2j.
            int c0 = (2 * j + odd) & wm, c1 = (2 * j + odd - 1) & wm;
            row[c0] = ta[2 * dn[j]];
            row[c1] = ta[dn[j] + dj1];
            prev[c0] = ta[2 * m];
            prev[c1] = ta[m + mPrev];
            mPrev = m;
        }
        // The step itself, in place: only the other half is read.
        const int n0 = odd ? 0 : 0, n1 = odd ? 1 : -1;
        for (int j = 0; j < hw; j++)
        {
            int s = above[(j + n0) & cm] + above[(j + n1) & cm] + below[(j + n0) & cm] + below[(j + n1) & cm] -
                    2 * cell[j];
            cell[j] = tb[s];
        }
    }
}

// Every texel becomes the table value of the sum of four old texels: its
// row neighbours and the one below, or (rising) the same one row further
// down, so that the picture also climbs a row a frame.
void ProcSparksFilter(uint8_t* data, const uint8_t* heatTab, int w, int h, int rising)
{
    static uint8_t scratch[2 * MAX_PROC_SIZE + 12];
    const int wm = w - 1;
    // The first rows, which the last rows read after they changed.
    memcpy(scratch, data, (size_t)w * (rising ? 2 : 1));
    auto old = [&](int r) -> const uint8_t* {
        if (r < h)
            return data + r * w;
        return scratch + (r - h) * w;
    };
    uint8_t line[MAX_PROC_SIZE];
    for (int r = 0; r < h; r++)
    {
        const uint8_t* c = old(r + (rising ? 1 : 0));
        const uint8_t* d = old(r + (rising ? 2 : 1));
        for (int j = 0; j < w; j++)
            line[j] = heatTab[c[(j - 1) & wm] + c[j] + c[(j + 1) & wm] + d[j]];
        memcpy(data + r * w, line, (size_t)w);
    }
}
