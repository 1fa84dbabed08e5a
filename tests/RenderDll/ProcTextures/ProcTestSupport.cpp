/*
 * Runs procedural textures without a device and gives the tests plain models to compare with.
 * SetUp installs the stub renderer and empties the registry, Load turns script text into a
 * procedure, and Bind passes a test texture through a layer, after which the stub holds any upload
 * or bind that came of it. The two Ref functions advance caller-owned buffers by one frame and
 * keep nothing themselves, so a test has to call them once for each simulated frame, with the
 * procedure's own tables.
 */
#include "ProcTestSupport.h"
#include "Engine/App/EngineServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/TexLayer.h"
#include <cmath>
#include <cstring>
#include <random>

// One global block for the whole test program, zeroed again by SetUp.
SEngineServices gServices;

int CProcRender::mfUpdateTexture(STexPic* tex, unsigned char* pixels, int w, int h, int paletted, int stage,
                                 int indexed)
{
    size_t n = (size_t)w * h * (indexed ? 1 : 4);
    // The pixels are copied, one byte a texel when indexed and four otherwise, so a later frame
    // written to the same buffer cannot change an update already kept.
    mUpdates.push_back({ tex, std::vector<uint8_t>(pixels, pixels + n), w, h, paletted, stage, indexed });
    return 1;
}

int CProcRender::mfSetTexture(int num, int)
{
    mBinds.push_back(num);
    return 0;
}

STestTexture::STestTexture(int w, int h, unsigned seed, int num)
{
    std::mt19937 rng(seed);
    mPixels.resize((size_t)w * h);
    for (auto& p : mPixels)
        p = (uint8_t)rng();
    mPalette.resize(1024);
    for (int i = 0; i < 256; i++)
    {
        // Red is the index itself, so no two entries are alike and a wrong index shows up as a
        // wrong colour. Index 40 gives 40, 215 and 24, the last being 280 wrapped to a byte.
        mPalette[i * 4 + 0] = (uint8_t)i;
        mPalette[i * 4 + 1] = (uint8_t)(255 - i);
        mPalette[i * 4 + 2] = (uint8_t)(i * 7);
        mPalette[i * 4 + 3] = 255;
    }
    snprintf(mPic.msName, sizeof mPic.msName, "fx/test%u", seed);
    mPic.mnWidth = w;
    mPic.mnHeight = h;
    // The record points into this object's own vectors, so a copied STestTexture would still refer
    // to the pixels of the first.
    mPic.mpPixels = mPixels.data();
    mPic.mpPalette = mPalette.data();
    mPic.mnNum = num;
}

uint32_t STestTexture::Color(uint8_t i) const
{
    uint32_t c;
    // Copied in memory order, so it compares directly with four uploaded bytes read the same way,
    // whatever the byte order of the machine.
    memcpy(&c, &mPalette[i * 4], 4);
    return c;
}

void Procs::SetUp()
{
    gpRenderer = &mRender;
    mRender.mnDriverType = DRIVER_OPENGL;
    mRender.mnDeviceFlags = 0;
    memset(&gServices, 0, sizeof gServices);
    CTexProcedure::mfClearAll();
    CAnimProcedure::mfTestReseed(1);
}

void Procs::TearDown()
{
    // The procedures go while the renderer pointer is still set; the pointer is cleared afterwards
    // because mRender ends with the fixture.
    CTexProcedure::mfClearAll();
    gpRenderer = nullptr;
}

CTexProcedure* Procs::Load(const char* cls, const char* name, const std::string& script)
{
    CTexProcedure* p = CTexProcedure::mfCreate(cls, name);
    if (p)
    {
        // mfLoad takes writable text ending in a zero, so it gets a copy of the script that lives
        // only for this call.
        std::vector<char> text(script.begin(), script.end());
        text.push_back(0);
        p->mfLoad(text.data());
    }
    return p;
}

void Procs::Bind(CTexProcedure* p, STestTexture& t, double time)
{
    // The layer starts zeroed and lasts only for the call, with just the texture and the procedure
    // filled in.
    STexLayer layer = {};
    layer.mpTexPic = &t.mPic;
    layer.mpProcedure = p;
    p->mfSetTexture(time, &layer, 0);
}

std::string Warnings(const CCaptureSystem& s) { return s.mfTextOf(3); }

// The lattice has half the picture's width and its full height. An odd frame moves the odd rows
// and an even frame the even ones, and each moved cell also sets a block of 2 x 2 output texels.
void RefWaterStep(std::vector<uint8_t>& out, std::vector<uint8_t>& lattice, const uint8_t* colorTab, int w, int h,
                  int frame)
{
    const int hw = w / 2;
    // All reads see the lattice as it was before the frame, so the order of the cells cannot
    // matter.
    const std::vector<uint8_t> old = lattice;
    // The doubled remainder wraps negative positions too: row -1 of 16 becomes 15.
    auto L = [&](int r, int j) { return (int)old[((r % h + h) % h) * hw + ((j % hw + hw) % hw)]; };
    auto P = [&](int r, int c) -> uint8_t& { return out[((r % h + h) % h) * w + ((c % w + w) % w)]; };
    // Slopes are signed, so index 512 stands for no slope. Twice a byte difference is at most 510
    // either way and stays inside the 1024 entries.
    auto TA = [&](int k) { return colorTab[512 + k]; };
    // Rounds down rather than toward zero: -3 gives -2, where integer division would give -1.
    auto half = [](int v) { return (int)std::floor(v / 2.0); };
    const bool odd = frame & 1;
    for (int r = odd ? 1 : 0; r < h; r += 2)
        for (int j = 0; j < hw; j++)
        {
            // The rows are staggered by half a cell: an odd row lies between columns j and j + 1
            // of its neighbours, an even row between j - 1 and j.
            int o = odd ? 1 : -1;
            // The halved sum of four neighbours less the old value. With neighbours 140, 100, 100,
            // 100 and an old value of 100 this is (440 - 200) / 2 = 120; the result is then
            // clamped to a byte.
            int s = L(r - 1, j) + L(r - 1, j + o) + L(r + 1, j) + L(r + 1, j + o) - 2 * L(r, j);
            lattice[r * hw + j] = (uint8_t)std::clamp(half(s), 0, 255);
            // Both pairs of offsets span two columns, moved by one to follow the stagger of the
            // row.
            int a = odd ? 1 : 0, b = odd ? -1 : -2;
            auto dn = [&](int jj) { return L(r + 1, jj + a) - L(r + 1, jj + b); };
            auto up = [&](int jj) { return L(r - 1, jj + a) - L(r - 1, jj + b); };
            auto m = [&](int jj) { return half(up(jj) + dn(jj)); };
            int c = 2 * j + (odd ? 1 : 0);
            // Row r takes the slope of the lattice row below, and the output row above it the mean
            // of the slopes on both sides. The columns between add two neighbouring slopes in
            // place of doubling one, which keeps the same scale.
            P(r, c) = TA(2 * dn(j));
            P(r, c - 1) = TA(dn(j) + dn(j - 1));
            P(r - 1, c) = TA(2 * m(j));
            P(r - 1, c - 1) = TA(m(j) + m(j - 1));
        }
}

// Four texels of at most 255 add up to 1020 at most, inside the 1024 entries of the heat table.
// When rising, the whole pattern is read one row further down, so heat moves up the picture.
void RefSparksStep(std::vector<uint8_t>& data, const uint8_t* heatTab, int w, int h, bool rising)
{
    // The sums use the state before the frame, so texels already written do not feed into later
    // ones.
    const std::vector<uint8_t> old = data;
    auto D = [&](int r, int j) { return (int)old[(r % h) * w + ((j % w + w) % w)]; };
    int k = rising ? 1 : 0;
    for (int r = 0; r < h; r++)
        for (int j = 0; j < w; j++)
            data[r * w + j] = heatTab[D(r + k, j - 1) + D(r + k, j) + D(r + k, j + 1) + D(r + k + 1, j)];
}
