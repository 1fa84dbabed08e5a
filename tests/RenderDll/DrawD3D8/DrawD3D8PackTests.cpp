// Definition-pack entries into texture records, without a device (the
// levels are what the first bind would upload): each entry type with its
// own or the pack's palette, the "_tc" twin only for a device with
// compressed formats, and a palette of the wrong size.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <cstring>
#include <string>
#include <vector>
#include "CaptureSystem.h"
#include "DriverTestSupport.h"
#include "DrawD3D8Hooks.h"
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

TEST(DrawD3D8Pack, EntryTypesExpandBlueFirstAndTheCompressedTwinNeedsTheDevicesFormats)
{
    void* so = dlopen((TestsFolder() + "/DrawD3D8Test.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(so, nullptr) << dlerror();
    auto hooks = reinterpret_cast<DrawD3D8TestHooksFunc>(dlsym(so, "DrawD3D8TestHooks"));
    auto construct = reinterpret_cast<PackageRenderConstructorFunc>(dlsym(so, "PackageRenderConstructor"));
    ASSERT_TRUE(hooks && construct);
    const SDrawD3D8Hooks* H = hooks();
    CSystemDriver* saved = gpSystem;
    CCaptureSystem system;
    gpSystem = &system;
    RegisterVideoVariables();
    SEngineServices services;
    FillTestServices(&services);
    CTempDir dir("norva-d3dpack-");
    std::string texPath = dir.mfPath() + "/";
    services.szTexturesPath = const_cast<char*>(texPath.c_str());
    char arg0[] = "Norva";
    char* argv[] = { arg0, nullptr };
    CRender3D* render = construct(1, argv, &services);
    ASSERT_NE(render, nullptr);
    CRender3DD3D* R = H->Renderer();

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

    H->FreeTextures();
    delete render;
    UnregisterVideoVariables();
    gpSystem = saved;
}

} // namespace
