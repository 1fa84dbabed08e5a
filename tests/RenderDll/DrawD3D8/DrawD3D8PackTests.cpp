// Definition-pack entries into texture records, without a device (the
// levels are what the first bind would upload): each entry type with its
// own or the pack's palette, the "_tc" twin only for a device with
// compressed formats, and a palette of the wrong size.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "CaptureSystem.h"
#include "DriverTestSupport.h"
#include "DrawD3D8Module.h"
#include "Engine/App/RenderDriver.h"
#include "NorvaPack/PackWriter.h"
#include "System/Win32/SystemDriver.h"
#include "ImageWriters.h"
#include "Shared/Basic/WriteTGA.h"
#include "TempDir.h"
#include "TestFile.h"

namespace {

Bytes Ntx(int w, int h, int type, const Bytes& body, int flags = 0, int mean = 0)
{
    Bytes b(108, 0);
    auto put = [&b](int at, unsigned v) {
        for (int i = 0; i < 4; i++)
            b[at + i] = (unsigned char)(v >> (8 * i));
    };
    put(32, (unsigned)w);
    put(36, (unsigned)h);
    put(40, 108);
    put(76, (unsigned)type);
    put(84, (unsigned)flags);
    for (int c = 0; c < 3; c++)
        put(96 + 4 * c, (unsigned)mean);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes Palette(int index, std::initializer_list<int> rgba)
{
    Bytes p(1024, 0);
    int k = 0;
    for (int v : rgba)
        p[(size_t)index * 4 + k++] = (unsigned char)v;
    return p;
}

// The driver's test build constructed over a textures folder of the test's
// own, without a device.
class DrawD3D8Pack : public testing::Test
{
protected:
    const SDrawD3D8Hooks* H = nullptr;
    CSystemDriver*        mpSaved = gpSystem;
    CCaptureSystem        system;
    SEngineServices       mServices;
    CTempDir              mDir{ "norva-d3dpack-" };
    std::string           texPath = mDir.mfPath() + "/";
    CRender3D*            render = nullptr;
    CRender3DD3D*         R = nullptr;
    char                  mArg0[8] = "Norva";
    char*                 mArgv[2] = { mArg0, nullptr };

    void SetUp() override
    {
        H = Hooks();
        PackageRenderConstructorFunc construct = Constructor();
        ASSERT_TRUE(H && construct);
        gpSystem = &system;
        RegisterVideoVariables();
        FillTestServices(&mServices);
        mServices.szTexturesPath = const_cast<char*>(texPath.c_str());
        render = construct(1, mArgv, &mServices);
        ASSERT_NE(render, nullptr);
        R = H->Renderer();
    }

    void TearDown() override
    {
        if (render)
        {
            H->FreeTextures();
            delete render;
        }
        UnregisterVideoVariables();
        gpSystem = mpSaved;
    }
};

TEST_F(DrawD3D8Pack, EntryTypesExpandBlueFirstAndTheCompressedTwinNeedsTheDevicesFormats)
{
    Bytes dxt(8, 0x5A);
    CPackWriter pack;
    const std::pair<std::string, Bytes> entries[] = {
        { "rgb", Ntx(2, 2, 2, { 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3 }, 0, 51) },
        { "rgba", Ntx(2, 2, 3, { 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4 }) },
        { "own", Ntx(2, 2, 0, [] { Bytes b = Palette(0, { 10, 20, 30, 255 }); b.insert(b.end(), 4, 0); return b; }(), 1) },
        { "shared", Ntx(2, 2, 0, Bytes(4, 5)) },
        { "Palette", Palette(5, { 40, 50, 60, 128 }) },
        { "both", Ntx(4, 4, 2, Bytes(48, 9)) },
        { "both_tc", Ntx(4, 4, 8, dxt) },
    };
    for (const auto& e : entries)
        ASSERT_TRUE(pack.mfAdd(e.first, e.second.data(), e.second.size(), PACK_PLAIN));
    std::string error;
    ASSERT_TRUE(pack.mfWrite((texPath + "P.ntx").c_str(), error)) << error;
    CPackWriter bad;
    const Bytes ind = Ntx(2, 2, 0, Bytes(4, 0)), shortPalette(1000, 7);
    ASSERT_TRUE(bad.mfAdd("ind", ind.data(), ind.size(), PACK_PLAIN));
    ASSERT_TRUE(bad.mfAdd("Palette", shortPalette.data(), shortPalette.size(), PACK_PLAIN));
    ASSERT_TRUE(bad.mfWrite((texPath + "Bad.ntx").c_str(), error)) << error;

    struct SCase
    {
        const char*   name;
        bool          compressed;     // the device offers DXT formats
        int           srcType;
        bool          alpha;          // flag 0x4 after the load
        unsigned char first[4];       // the first texel of level 0 (32-bit cases)
    } cases[] = {
        { "P/rgb", false, 2, false, { 3, 2, 1, 255 } },
        { "P/rgba", false, 3, true, { 3, 2, 1, 4 } },
        { "P/own", false, 0, false, { 30, 20, 10, 255 } },
        { "P/shared", false, 0, true, { 60, 50, 40, 128 } },
        { "P/both", false, 2, false, { 9, 9, 9, 255 } },
        { "P/both", true, 8, false, {} },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (c.compressed ? " with DXT" : ""));
        H->FreeTextures();
        R->mnDeviceFlags = c.compressed ? RF_COMPRESSED : 0;
        STexPic* tp = render->mfLoadTexture(c.name, 0x40000, 0, 0);
        ASSERT_NE(tp, nullptr);
        EXPECT_TRUE(tp->mbLoaded);
        EXPECT_EQ(tp->mnSrcType, c.srcType);
        EXPECT_EQ((tp->mnFlags & 0x4) != 0, c.alpha);
        if (c.srcType == 8)
        {
            EXPECT_EQ(tp->mnFlags & 0x400000, 0x400000u);
            ASSERT_FALSE(tp->mLevels8.empty());
            EXPECT_EQ(tp->mLevels8[0]->mnDataSize, 8);
            EXPECT_EQ(memcmp(tp->mLevels8[0]->mpData, dxt.data(), 8), 0);
            continue;
        }
        ASSERT_FALSE(tp->mLevels32.empty());
        EXPECT_EQ(memcmp(tp->mLevels32[0]->mpData, c.first, 4), 0)
            << (int)tp->mLevels32[0]->mpData[0] << " " << (int)tp->mLevels32[0]->mpData[1] << " "
            << (int)tp->mLevels32[0]->mpData[2] << " " << (int)tp->mLevels32[0]->mpData[3];
    }
    H->FreeTextures();
    STexPic* rgb = render->mfLoadTexture("P/rgb", 0x40000, 0, 0);
    EXPECT_FLOAT_EQ(rgb->mAvgColor[0], 0.2f);
    // The pack's palette must be 1024 bytes: the load gives nothing.
    EXPECT_EQ(render->mfLoadTexture("Bad/ind", 0, 0, 0), nullptr);
    EXPECT_TRUE(system.mfSaid("no palette of 1024 bytes")) << system.mText;

    // Without a pack the image files are tried in their order: the PNG
    // before the TGA of the same name; a name without either is slot 0's.
    {
        Bytes green = { 0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0 };
        Bytes png = WritePng(2, 2, 2, 8, green);
        WriteFile(texPath + "img/pick.png", png);
        const unsigned char red[16] = { 200, 0, 0, 255, 200, 0, 0, 255, 200, 0, 0, 255, 200, 0, 0, 255 };
        ASSERT_TRUE(WriteTGA(red, 2, 2, (texPath + "img/pick.tga").c_str()));
        WriteTGA(red, 2, 2, (texPath + "img/tgaonly.tga").c_str());
        H->FreeTextures();
        R->mnDeviceFlags = 0;
        STexPic* pick = render->mfLoadTexture("img/pick", 0x40000, 0, 0);
        ASSERT_NE(pick, nullptr);
        ASSERT_FALSE(pick->mLevels32.empty());
        const unsigned char greenBgra[4] = { 0, 200, 0, 255 };
        EXPECT_EQ(memcmp(pick->mLevels32[0]->mpData, greenBgra, 4), 0);
        STexPic* tga = render->mfLoadTexture("img/tgaonly", 0x40000, 0, 0);
        ASSERT_NE(tga, nullptr);
        ASSERT_FALSE(tga->mLevels32.empty());
        EXPECT_EQ(tga->mLevels32[0]->mpData[2], 200) << (int)tga->mLevels32[0]->mpData[0];
        STexPic* none = render->mfLoadTexture("img/none", 0, 0, 0);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->mnNum, H->mpTextures[0]->mnNum);
    }

}

// A record loaded to keep its pixels (the terrain's cover) holds them in a
// block of its own: the next load of the same size takes the loader's
// freed buffer and leaves them as they were. Released, the record counts as
// not loaded, and the next load reads the pixels again into it.
TEST_F(DrawD3D8Pack, KeptPixelsOutliveTheLoadersBufferAndGoWhenReleased)
{
    const uint32_t keep = 0x100;
    WriteFile(texPath + "keep/a.png", WritePng(2, 2, 2, 8, { 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30 }));
    WriteFile(texPath + "keep/b.png", WritePng(2, 2, 2, 8, Bytes(12, 200)));
    CPackWriter pack;
    const Bytes entry = Ntx(2, 2, 2, { 40, 50, 60, 40, 50, 60, 40, 50, 60, 40, 50, 60 });
    ASSERT_TRUE(pack.mfAdd("c", entry.data(), entry.size(), PACK_PLAIN));
    std::string error;
    ASSERT_TRUE(pack.mfWrite((texPath + "keep.ntx").c_str(), error)) << error;
    R->mnDeviceFlags = 0;
    struct { const char* name; int rgb[3]; } cases[] = { { "keep/a", { 10, 20, 30 } }, { "keep/c", { 40, 50, 60 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        STexPic* kept = render->mfLoadTexture(c.name, keep, 0, 0);
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(kept->mpIndices, nullptr);
        STexPic* other = render->mfLoadTexture("keep/b", 0, 0, 0);
        ASSERT_NE(other, nullptr);
        other->mbLoaded = 0;
        for (int t = 0; t < 4; t++)
        {
            const uint8_t* p = kept->mpIndices + 4 * t;
            // Blue first, as the record holds its texels.
            EXPECT_TRUE(p[0] == c.rgb[2] && p[1] == c.rgb[1] && p[2] == c.rgb[0] && p[3] == 255)
                << "texel " << t << ": " << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
        }
        H->TexFreePixels(kept);
        EXPECT_EQ(kept->mpIndices, nullptr);
        EXPECT_EQ(kept->mbLoaded, 0);
        EXPECT_EQ(render->mfLoadTexture(c.name, keep, 0, 0), kept);
        ASSERT_NE(kept->mpIndices, nullptr);
        EXPECT_EQ(kept->mpIndices[1], c.rgb[1]);
    }
}

} // namespace
