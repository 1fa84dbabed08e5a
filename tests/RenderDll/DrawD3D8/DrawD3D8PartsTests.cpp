// The Direct3D driver's fillers, filler table, gamma tables, vendor table
// and resampler. The fillers write into levels of textures of the layer's
// recording backend, whose locked rows carry padding.
#include "RenderDll/DrawD3D8_dll/D3DFillers.h"
#include "RenderDll/DrawD3D8_dll/D3DGamma.h"
#include "RenderDll/DrawD3D8_dll/D3DResample.h"
#include "Platform/D3D8/D3D8Test.h"
#include "Platform/D3D8/D3DX8.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// No window is ever created; the test only needs a handle value to pass as the focus window and
// the device window.
HWND const FAKE_WINDOW = reinterpret_cast<HWND>(0x1000);

// Fixture for the filler tests: SetUp makes a device on the recording backend, each test sends its
// source bytes through Upload and checks the bytes that come back, and TearDown undoes the setup
// in reverse order. GoogleTest builds a new fixture for each test, so no texture or device is
// carried over.
class D3DFillerUpload : public ::testing::Test
{
protected:
    // Handed over by address in SetUp. As a member it stays alive until TearDown has replaced it
    // with null.
    SD3D8RecordConfig mConfig;
    IDirect3D8*       mpD3D = nullptr;
    IDirect3DDevice8* mpDev = nullptr;

    // A failed assertion here returns at once and the test body is skipped, but TearDown still
    // runs, so it has to cope with pointers that are still null.
    void SetUp() override
    {
        mConfig.mHAL = D3D8TestDefaultCaps();
        // The adapter offers the format of every filler as a texture format, so Upload can create
        // a texture in exactly the layout the filler under test writes.
        for (int f = 0; f < FILLER_COUNT; f++)
            mConfig.mFormats.push_back({ 0, D3DRTYPE_TEXTURE, D3DFillerFormat(f) });
        // The recording is chosen before the Direct3D object is created, and it is withdrawn only
        // after that object is released.
        D3D8TestUseRecording(&mConfig);
        mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(mpD3D, nullptr);
        D3DPRESENT_PARAMETERS p {};
        p.BackBufferWidth = 8;
        p.BackBufferHeight = 8;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_FLIP;
        p.hDeviceWindow = FAKE_WINDOW;
        p.Windowed = TRUE;
        ASSERT_EQ(mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, FAKE_WINDOW, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                      &mpDev), D3D_OK);
    }
    // The null checks cover a SetUp that stopped early. The device goes before the object that
    // created it, and the log is taken and discarded last so that its lines are not left for a
    // later test.
    void TearDown() override
    {
        if (mpDev)
            mpDev->Release();
        if (mpD3D)
            mpD3D->Release();
        D3D8TestUseRecording(nullptr);
        D3D8TestTakeLog();
    }

    // Uploads src through the filler into a 4 x 4 managed texture and reads
    // the locked level back: rowBytes a row, with the pitch it was given.
    std::vector<uint8_t> Upload(int filler, const uint8_t* src, int rowBytes, int rows, int* pitch)
    {
        // The function returns a value, so the fatal ASSERT macros cannot be used here. A failed
        // creation returns an empty vector instead, which callers catch with
        // ASSERT_FALSE(out.empty()) before indexing.
        IDirect3DTexture8* tex = nullptr;
        EXPECT_EQ(D3DXCreateTexture(mpDev, 4, 4, 1, 0, D3DFillerFormat(filler), D3DPOOL_MANAGED, &tex), D3D_OK);
        if (!tex)
            return {};
        D3DLOCKED_RECT l;
        EXPECT_EQ(tex->LockRect(0, &l, nullptr, 0), D3D_OK);
        *pitch = l.Pitch;
        EXPECT_GT(l.Pitch, rowBytes);   // the recording backend pads its rows
        // Padding the filler must leave alone.
        memset(l.pBits, 0xEE, (size_t)l.Pitch * rows);
        // The filler gets the size in pixels and the pitch but not rowBytes, so it has to work out
        // the length of a row itself: 4 pixels make 8 bytes in a 16-bit format and 16 bytes in a
        // 32-bit one.
        D3DUploadMipmap(filler, src, 4, 4, static_cast<uint8_t*>(l.pBits), l.Pitch);
        // Copied while the level is still locked, because pBits must not be used after UnlockRect.
        // The copy keeps the padding, so callers step from row to row by the pitch and not by
        // rowBytes.
        std::vector<uint8_t> out(static_cast<uint8_t*>(l.pBits), static_cast<uint8_t*>(l.pBits) + (size_t)l.Pitch * rows);
        tex->UnlockRect(0);
        tex->Release();
        return out;
    }
};

// A 4 x 4 image, blue, green, red, alpha a pixel.
std::vector<uint8_t> Image32()
{
    std::vector<uint8_t> img(64);
    for (int i = 0; i < 16; i++)
    {
        // Blue rises from 8 to 248, green falls from 255 to 15 and red rises from 0 to 195, so
        // swapped channels or misplaced pixels change the result.
        img[i * 4 + 0] = (uint8_t)(i * 16 + 8);     // blue
        img[i * 4 + 1] = (uint8_t)(255 - i * 16);   // green
        img[i * 4 + 2] = (uint8_t)(i * 13);         // red
        // Every third pixel is fully transparent. The others start at 17, so a low but nonzero
        // alpha is covered as well.
        img[i * 4 + 3] = i % 3 == 0 ? 0 : (uint8_t)(i * 17);
    }
    return img;
}

// Recomputes each packed pixel from its source bytes and compares it with what the filler stored,
// then checks that the padding kept its 0xEE. The 32-bit filler has to copy its rows unchanged.
TEST_F(D3DFillerUpload, ColourFillersConvertEveryPixelAtTheLockedPitch)
{
    struct Case
    {
        int filler;
        unsigned (*expect)(unsigned b, unsigned g, unsigned r, unsigned a);
    };
    // Channels are cut to their top bits, not rounded. Pixel 1 has blue 24, green 239, red 13 and
    // alpha 17.
    const Case cases[] = {
        { FILLER_8888_1555, [](unsigned b, unsigned g, unsigned r, unsigned a) {
              // The alpha bit is set for any nonzero alpha, not from half upwards. Pixel 1 gives
              // 0x8000 | 1 << 10 | 29 << 5 | 3 = 0x87A3.
              return (a ? 0x8000u : 0u) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; } },
        { FILLER_8888_0555, [](unsigned b, unsigned g, unsigned r, unsigned) {
              // Alpha is ignored and the top bit stays clear, so pixel 1 gives 0x07A3.
              return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; } },
        { FILLER_8888_4444, [](unsigned b, unsigned g, unsigned r, unsigned a) {
              // Pixel 1 keeps the nibbles 1, 0, 14 and 1, which makes 0x10E1.
              return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4; } },
        { FILLER_8888_0565, [](unsigned b, unsigned g, unsigned r, unsigned) {
              // Green keeps six bits here: pixel 1 gives 1 << 11 | 59 << 5 | 3 = 0x0F63.
              return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; } },
    };
    std::vector<uint8_t> img = Image32();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(D3DFillerName(c.filler));
        int pitch = 0;
        std::vector<uint8_t> out = Upload(c.filler, img.data(), 8, 4, &pitch);
        ASSERT_FALSE(out.empty());
        for (int y = 0; y < 4; y++)
        {
            for (int x = 0; x < 4; x++)
            {
                // The source is tightly packed at 16 bytes a row, while the output advances by the
                // pitch. The 16-bit result is stored low byte first.
                const uint8_t* s = &img[(y * 4 + x) * 4];
                unsigned got = out[y * pitch + x * 2] | out[y * pitch + x * 2 + 1] << 8;
                EXPECT_EQ(got, c.expect(s[0], s[1], s[2], s[3])) << x << "," << y;
            }
            for (int b = 8; b < pitch; b++)
                EXPECT_EQ(out[y * pitch + b], 0xEE) << "padding of row " << y;
        }
    }

    int pitch = 0;
    std::vector<uint8_t> out = Upload(FILLER_8888_8888, img.data(), 16, 4, &pitch);
    ASSERT_FALSE(out.empty());
    for (int y = 0; y < 4; y++)
    {
        EXPECT_EQ(memcmp(&out[y * pitch], &img[y * 16], 16), 0) << "row " << y;
        EXPECT_EQ(out[y * pitch + 16], 0xEE);
    }
}

// These fillers convert nothing: palette indices go over at one byte a pixel and compressed blocks
// as they are, and in both cases the byte after the row must stay untouched.
TEST_F(D3DFillerUpload, IndexAndCompressedFillersCopyTheirRows)
{
    std::vector<uint8_t> idx(16);
    for (int i = 0; i < 16; i++)
        idx[i] = (uint8_t)(i * 7 + 1);
    int pitch = 0;
    std::vector<uint8_t> out = Upload(FILLER_8_PAL8, idx.data(), 4, 4, &pitch);
    ASSERT_FALSE(out.empty());
    for (int y = 0; y < 4; y++)
    {
        EXPECT_EQ(memcmp(&out[y * pitch], &idx[y * 4], 4), 0) << "row " << y;
        EXPECT_EQ(out[y * pitch + 4], 0xEE);
    }

    // One block row of a 4 x 4 level: 8 bytes of DXT1, 16 of DXT3 and DXT5.
    for (int f : { FILLER_8_DXT1, FILLER_8_DXT3, FILLER_8_DXT5 })
    {
        SCOPED_TRACE(D3DFillerName(f));
        int size = f == FILLER_8_DXT1 ? 8 : 16;
        std::vector<uint8_t> blocks(size);
        for (int i = 0; i < size; i++)
            blocks[i] = (uint8_t)(0x30 + i);
        out = Upload(f, blocks.data(), size, 1, &pitch);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(memcmp(out.data(), blocks.data(), size), 0);
        // The index is in range because Upload has already checked that the pitch is larger than
        // the row.
        EXPECT_EQ(out[size], 0xEE);
    }
}

// The expected first byte is the left height minus the right one, and the second is the height
// above minus the one below. At a pit the first byte becomes the left height minus the pit's own.
TEST_F(D3DFillerUpload, BumpFillersTakeDifferencesOfTheHeights)
{
    // Heights: row y, column x. Column 2 of row 1 is a pit (lower than both
    // horizontal neighbours).
    const uint8_t h[16] = { 10, 20, 30, 40,
                            50, 60, 5, 80,
                            90, 100, 110, 120,
                            130, 140, 150, 160 };
    // Wraps around at all edges. The 4 is added first because -1 % 4 is -1 in C++, whereas (-1 +
    // 4) % 4 gives column 3.
    auto H = [&](int x, int y) { return (int)h[((y + 4) % 4) * 4 + (x + 4) % 4]; };
    // Holds only the row inside the image; x must already be 0 to 3.
    auto Clamped = [&](int x, int y) { return (int)h[(y < 0 ? 0 : y > 3 ? 3 : y) * 4 + x]; };
    int pitch = 0;
    std::vector<uint8_t> out = Upload(FILLER_8_U8V8, h, 8, 4, &pitch);
    ASSERT_FALSE(out.empty());
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
        {
            // Wrapping makes column 0 of every row a pit too. In row 0, 10 is below both 40
            // (column 3) and 20, so du is 40 - 10 = 30 instead of 40 - 20 = 20.
            bool pit = H(x, y) < H(x - 1, y) && H(x, y) < H(x + 1, y);
            int du = pit ? H(x - 1, y) - H(x, y) : H(x - 1, y) - H(x + 1, y);
            int dv = H(x, y - 1) - H(x, y + 1);
            EXPECT_EQ((int8_t)out[y * pitch + x * 2], (int8_t)du) << x << "," << y;
            // Differences may leave the signed byte range and are expected to wrap, not saturate.
            // Column 2 of row 0 gives 150 - 5 = 145, which is stored as -111.
            EXPECT_EQ((int8_t)out[y * pitch + x * 2 + 1], (int8_t)dv) << x << "," << y;
        }
    EXPECT_EQ((int8_t)out[pitch + 4], 55);      // the pit: 60 - 5

    // This filler still wraps sideways but clamps at the top and bottom rows: column 0 of row 0
    // gives 10 - 50 = -40, where the wrapping filler gives 130 - 50 = 80.
    out = Upload(FILLER_8_U5V5L6, h, 8, 4, &pitch);
    ASSERT_FALSE(out.empty());
    for (int y = 0; y < 4; y++)
    {
        for (int x = 0; x < 3; x++)
        {
            bool pit = H(x, y) < H(x - 1, y) && H(x, y) < H(x + 1, y);
            int du = pit ? H(x - 1, y) - H(x, y) : H(x - 1, y) - H(x + 1, y);
            EXPECT_EQ((int8_t)out[y * pitch + x * 2], (int8_t)du) << x << "," << y;
            EXPECT_EQ((int8_t)out[y * pitch + x * 2 + 1], (int8_t)(Clamped(x, y - 1) - Clamped(x, y + 1)));
        }
        EXPECT_EQ(out[y * pitch + 6], 0xEE) << "the last column is left out";
    }
}

// Runs every filler with a width of 0 and then a height of -1; the destination must keep its fill
// in both cases.
TEST(D3DFillers, ASideBelowOneStoresNothing)
{
    uint8_t src[16] = {}, dst[16];
    memset(dst, 0xEE, sizeof dst);
    for (int f = 0; f < FILLER_COUNT; f++)
    {
        D3DUploadMipmap(f, src, 0, 4, dst, 4);
        D3DUploadMipmap(f, src, 4, -1, dst, 4);
    }
    for (uint8_t b : dst)
        EXPECT_EQ(b, 0xEE);
}

// The cases pin the order of preference. Alpha takes 8888, then 4444, then 1555, then the colour
// filler; bump prefers U8V8 to U5V5L6 and may be absent. noAlpha is reported when neither 8888 nor
// 4444 was found.
TEST(D3DFillers, TableFromTheFoundFormats)
{
    struct Case
    {
        std::vector<int> found;
        int color, alpha, bump;
        bool noAlpha;
        const char* fatal;
    };
    // In the last case colour formats are missing as well, yet the alpha message is expected, so
    // alpha is settled first.
    const Case cases[] = {
        { { FILLER_8888_8888, FILLER_8888_4444, FILLER_8888_0565, FILLER_8_U8V8, FILLER_8_U5V5L6 },
          FILLER_8888_8888, FILLER_8888_8888, FILLER_8_U8V8, false, nullptr },
        { { FILLER_8888_4444, FILLER_8888_1555, FILLER_8888_0565, FILLER_8_U5V5L6 },
          FILLER_8888_0565, FILLER_8888_4444, FILLER_8_U5V5L6, false, nullptr },
        { { FILLER_8888_1555, FILLER_8888_0565 }, FILLER_8888_0565, FILLER_8888_1555, FILLER_NONE, true, nullptr },
        { { FILLER_8888_0565 }, FILLER_8888_0565, FILLER_8888_0565, FILLER_NONE, true, nullptr },
        { { FILLER_8888_0555 }, FILLER_8888_0555, FILLER_8888_0555, FILLER_NONE, true, nullptr },
        { { FILLER_8888_4444 }, 0, 0, 0, false, "Can't find color pixel formats\n" },
        { { FILLER_8_U8V8, FILLER_8_DXT1 }, 0, 0, 0, true, "Can't find alpha pixel formats\n" },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        bool found[FILLER_COUNT] = {};
        for (int f : c.found)
            found[f] = true;
        SD3DFillerTable t;
        bool noAlpha = false;
        // Null means success; otherwise the result is the fatal message. noAlpha is compared in
        // both outcomes, the table only on success, so the zeros in the fatal cases are not looked
        // at.
        const char* fatal = D3DBuildFillerTable(found, &t, &noAlpha);
        EXPECT_EQ(noAlpha, c.noAlpha);
        if (c.fatal)
        {
            EXPECT_STREQ(fatal, c.fatal);
            continue;
        }
        ASSERT_EQ(fatal, nullptr);
        for (int row = 0; row < 2; row++)
        {
            EXPECT_EQ(t.mnEntry[row][FILLKIND_COLOR], c.color);
            EXPECT_EQ(t.mnEntry[row][FILLKIND_ALPHA], c.alpha);
            EXPECT_EQ(t.mnEntry[row][FILLKIND_BUMP], c.bump);
        }
    }
}

TEST(D3DFillers, ChoiceByRecordFlagsAndBindKind)
{
    bool found[FILLER_COUNT] = {};
    // With this set colour becomes 0565, alpha 4444 and bump U8V8, so the filler returned shows
    // which kind was chosen.
    found[FILLER_8888_4444] = found[FILLER_8888_0565] = found[FILLER_8_U8V8] = true;
    SD3DFillerTable t;
    bool noAlpha;
    ASSERT_EQ(D3DBuildFillerTable(found, &t, &noAlpha), nullptr);
    uint8_t kinds[256];
    D3DBuildTextureKindTable(kinds);

    struct Case
    {
        uint32_t flags;
        int kind;
        int filler;
    };
    // Compressed and paletted flags override the bind kind: 0x65 alone selects the alpha filler,
    // but with FT_DXT1 it selects DXT1. The kind 0x10000000 has a zero low byte and still selects
    // alpha, so the high bits count too.
    const Case cases[] = {
        { 0, 0, FILLER_8888_0565 },
        { 0, 0x65, FILLER_8888_4444 },
        { 0, 0x56, FILLER_8888_4444 },
        { 0, 0x62 | BIND_FROM_LAYER, FILLER_8888_4444 },
        { 0, 0x66, FILLER_8888_0565 },
        { 0, 0x10000000, FILLER_8888_4444 },        // alpha-test bits
        { 0, BIND_BUMP_HEIGHT, FILLER_8_U8V8 },
        { 0, 0xAF, FILLER_8_U8V8 },
        { 0, BIND_BUMP_SECOND, FILLER_8888_0565 },
        { FT_DXT1, 0x65, FILLER_8_DXT1 },
        { FT_DXT3, 0, FILLER_8_DXT3 },
        { FT_DXT5, 0, FILLER_8_DXT5 },
        { FT_PALETTED, 0x65, FILLER_8_PAL8 },
    };
    for (const Case& c : cases)
        for (int row = 0; row < 2; row++)
            EXPECT_EQ(D3DChooseFiller(t, kinds, row, c.flags, c.kind), c.filler)
                << std::hex << c.flags << " kind " << c.kind;
}

TEST(D3DGamma, RampsAndTables)
{
    struct Case
    {
        float vidGamma;
        float held;
        const char* set;
    };
    // Gamma is held to 0.5 to 3.0. The text is the replacement value when clamping took place and
    // null when the value was kept.
    const Case cases[] = {
        { 0.2f, 0.5f, "0.5" }, { 1.0f, 1.0f, nullptr }, { 2.2f, 2.2f, nullptr }, { 5.0f, 3.0f, "3.0" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vidGamma);
        const char* text;
        float g = D3DClampGamma(c.vidGamma, &text);
        EXPECT_FLOAT_EQ(g, c.held);
        if (c.set)
            EXPECT_STREQ(text, c.set);
        else
            EXPECT_EQ(text, nullptr);
        uint16_t ramp[256];
        uint8_t table[256];
        D3DBuildGammaRamp(g, 0, ramp);
        D3DBuildGammaTable(g, table);
        for (int i = 0; i < 256; i++)
        {
            // For gamma 0.5 the exponent is 2, so entry 128 becomes 255 * (128 / 255)^2 = 64.25,
            // rounded to 64. The ramp holds it as 64 * 256, the table as 64.
            int v = g == 1.0f ? i : (int)lround(255.0 * pow(i / 255.0, 1.0 / g));
            ASSERT_EQ(ramp[i], v * 256) << i;
            ASSERT_EQ(table[i], (int)floor(255.0 * pow(i / 255.0, 1.0 / g) + 0.5)) << i;
        }
        EXPECT_EQ(table[0], 0);
        EXPECT_EQ(table[255], 255);
    }

    // Overbright: shifted and clamped.
    uint16_t ramp[256];
    // A shift of 2 multiplies by four: 63 gives 252, while 64 would give 256 and is held at 255.
    D3DBuildGammaRamp(1.0f, 2, ramp);
    EXPECT_EQ(ramp[10], 40 * 256);
    EXPECT_EQ(ramp[63], 252 * 256);
    EXPECT_EQ(ramp[64], 255 * 256);
    EXPECT_EQ(ramp[255], 255 * 256);

    struct Bits
    {
        int wanted;
        bool hw, windowed;
        int colorBits, want;
    };
    // The wish is capped at 2 bits in 32-bit colour and 1 in 16-bit colour. It drops to 0 when hw
    // is false, in a window, or when negative.
    const Bits bits[] = {
        { 2, true, false, 32, 2 }, { 3, true, false, 32, 2 }, { 2, true, false, 16, 1 },
        { 1, false, false, 32, 0 }, { 2, true, true, 32, 0 }, { -1, true, false, 32, 0 },
    };
    for (const Bits& b : bits)
        EXPECT_EQ(D3DOverbrightBits(b.wanted, b.hw, b.windowed, b.colorBits), b.want)
            << b.wanted << " " << b.hw << " " << b.windowed << " " << b.colorBits;
}

// The first line names the vendor and the second the card, if the device number is known. An
// unknown vendor yields the single generic line. Comparing whole vectors also checks the order and
// that no further line appears.
TEST(D3DIdentify, VendorTable)
{
    using L = std::vector<std::string>;
    struct Case
    {
        unsigned vendor, device;
        L lines;
    };
    const Case cases[] = {
        { 0x1002, 0x5246, { "ATI video card", "ATI Rage 128" } },
        { 0x10DE, 0x29, { "NVidia video card", "Riva TNT2 Ultra" } },
        { 0x10DE, 0x112, { "NVidia video card", "GeForce256 (or higher)" } },
        { 0x10DE, 0x104, { "NVidia video card" } },
        { 0x121A, 5, { "3dfx video card", "3dfx Voodoo3" } },
        { 0x12D2, 0x19, { "NVidia video card", "Riva 128" } },
        { 0x8086, 7123, { "Intel video card", "Intel 810 DC100" } },
        { 0x8086, 0x7123, { "Intel video card" } },
        { 0x102B, 0x525, { "Matrox video card", "Matrox G400" } },
        { 0, 0, { "Generic 3D accelerator" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(D3DDeviceIdentification(c.vendor, c.device), c.lines) << std::hex << c.vendor << " " << c.device;
}

// Test image whose bytes step by 37 a column, 11 a row and 50 a channel, wrapping at 256, so that
// a sample from a neighbouring place or channel differs.
std::vector<uint8_t> Pixels(int w, int h)
{
    std::vector<uint8_t> img((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 4; c++)
                img[((size_t)y * w + x) * 4 + c] = (uint8_t)((x * 37 + y * 11 + c * 50) & 0xFF);
    return img;
}

TEST(D3DResample, NearestPointAndBox)
{
    // Nearest point: 4 x 2 to 2 x 4 takes columns 1 and 3 (half a step of
    // two), rows 0, 0, 1, 1.
    std::vector<uint8_t> src = Pixels(4, 2), dst(2 * 4 * 4);
    ASSERT_EQ(txImgResample(dst.data(), 2, 4, src.data(), 4, 2, 0), nullptr);
    // Indexed by destination row and column; each pair is the source column, then the source row.
    const int want[4][2][2] = { { { 1, 0 }, { 3, 0 } }, { { 1, 0 }, { 3, 0 } },
                                { { 1, 1 }, { 3, 1 } }, { { 1, 1 }, { 3, 1 } } };
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 2; x++)
            EXPECT_EQ(memcmp(&dst[(y * 2 + x) * 4], &src[(want[y][x][1] * 4 + want[y][x][0]) * 4], 4), 0)
                << x << "," << y;

    // Box: halving averages 2 x 2 blocks (rounded), the same size copies,
    // and 3 to 2 weighs the middle pixel half to each side.
    std::vector<uint8_t> big = Pixels(4, 4), half(2 * 2 * 4);
    ASSERT_EQ(txImgResample(half.data(), 2, 2, big.data(), 4, 4, 1), nullptr);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            for (int c = 0; c < 4; c++)
            {
                int sum = 0;
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++)
                        sum += big[((y * 2 + dy) * 4 + x * 2 + dx) * 4 + c];
                // Adding 2 before dividing by 4 rounds the integer average to the nearest value.
                EXPECT_EQ(half[(y * 2 + x) * 4 + c], (sum + 2) / 4) << x << "," << y << " c" << c;
            }
    std::vector<uint8_t> same(big.size());
    ASSERT_EQ(txImgResample(same.data(), 4, 4, big.data(), 4, 4, 1), nullptr);
    EXPECT_EQ(same, big);

    // Three pixels of 0, 100 and 200 in all channels; each of the two results covers one and a
    // half of them.
    const uint8_t row[12] = { 0, 0, 0, 0, 100, 100, 100, 100, 200, 200, 200, 200 };
    uint8_t two[8];
    ASSERT_EQ(txImgResample(two, 2, 1, row, 3, 1, 1), nullptr);
    // (0 * 2 + 100 * 1) / 3 and (100 * 1 + 200 * 2) / 3, rounded.
    EXPECT_EQ(two[0], 33);
    // 500 / 3 is 166.67, so 167 shows that the result is rounded and not cut off.
    EXPECT_EQ(two[4], 167);

    // A side below 1 stores nothing.
    uint8_t untouched[4] = { 9, 9, 9, 9 };
    for (int type : { 0, 1 })
    {
        // An empty destination and an empty source both count as success, returning null like a
        // normal call.
        EXPECT_EQ(txImgResample(untouched, 0, 1, row, 3, 1, type), nullptr);
        EXPECT_EQ(txImgResample(untouched, 1, 1, row, 0, 1, type), nullptr);
    }
    EXPECT_EQ(untouched[0], 9);
}

} // namespace

#include "RenderDll/DrawD3D8_dll/D3DDepthRead.h"

namespace {

// Each depth format's value of pixel 1 of a row, as 0..1; the stencil bits
// of D15S1 and D24S8 are not depth; other formats give no sample.
TEST(D3DDepthRead, EachFormatDecodesItsDepthBits)
{
    // The divisor is a power of two, not the largest value: 0x8000 / 0x10000 is exactly 0.5, while
    // dividing by 0xFFFF would miss by more than EXPECT_FLOAT_EQ allows. For D15S1, 0xC000 without
    // its top bit is 0x4000, and 0x4000 / 0x8000 = 0.5.
    struct SCase
    {
        D3DFORMAT format;
        uint32_t  value;    // pixel 1's bits
        float     depth;
        bool      ok;
    } cases[] = {
        { D3DFMT_D16, 0x8000, 0.5f, true },
        { D3DFMT_D16_LOCKABLE, 0xC000, 0.75f, true },
        { D3DFMT_D15S1, 0xC000, 0.5f, true },           // the top bit is stencil
        { D3DFMT_D32, 0x40000000u, 0.25f, true },
        { D3DFMT_D24S8, 0x800000FFu, 0.5f, true },      // the low byte is stencil
        { D3DFMT_D24X8, 0x40000000u, 0.25f, true },
        { D3DFMT_D24X4S4, 0xC000000Fu, 0.75f, true },
        { D3DFMT_A8R8G8B8, 0x80000000u, 0, false },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE((int)c.format);
        uint8_t row[16] = {};
        // Pixel 1 starts at byte 4 in the 32-bit formats and at byte 2 in the 16-bit ones. Pixel 0
        // stays zero, so reading the wrong pixel gives a depth of 0.
        bool    wide = c.format != D3DFMT_D16 && c.format != D3DFMT_D16_LOCKABLE && c.format != D3DFMT_D15S1;
        if (wide)
            memcpy(row + 4, &c.value, 4);
        else
        {
            // Narrowed first so that the copy takes the value's low 16 bits whatever the byte
            // order of the machine.
            uint16_t v = (uint16_t)c.value;
            memcpy(row + 2, &v, 2);
        }
        // Starts outside 0 to 1, so a decoder that reports success without storing a depth fails
        // the comparison.
        float d = -1;
        EXPECT_EQ(D3DDecodeDepth(c.format, row, 1, &d), c.ok);
        if (c.ok)
            EXPECT_FLOAT_EQ(d, c.depth);
    }
}

} // namespace
