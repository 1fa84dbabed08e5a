// The render object of the driver's test build over the layer's recording
// backend (a window needs the display the runner gives): texture names and
// slots, stored sizes, mip levels and their device textures, binding and
// its caches, depth ranges, fog names, fonts, the read-back of a 16-bit back
// buffer, and the frame begin's refusals.
#include <gtest/gtest.h>
#include <memory>
#include <dlfcn.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "CaptureSystem.h"
#include "DriverTestSupport.h"
#include "DrawD3D8Hooks.h"
#include "DrawD3D8Fixture.h"
#include "DrawD3D8Module.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/RETree.h"
#include "RenderDll/DrawD3D8_dll/StaticIB.h"
#include "RenderDll/DrawD3D8_dll/StaticVB.h"
#include "System/Win32/SystemDriver.h"

namespace {

TEST_F(DrawD3D8, NamesSplitIntoPackAndEntryAndKeysKeepTheirOwnRecords)
{
    Construct();
    struct SCase
    {
        const char* name;
        const char* full;
        const char* pack;
        const char* entry;
        const char* defPathEnd;     // null: no definition pack
    } cases[] = {
        { "Walls\\brick/red.tga", "Walls\\brick\\red", "Walls", "brick\\red", "Walls.ntx" },
        { "notex", "notex", "", "notex", nullptr },
        { "T00/white", "T00\\white", "T00", "white", "T00.ntx" },
        // The extension starts at the first dot followed by neither a dot
        // nor a slash.
        { "a/b..c.png", "a\\b.", "a", "b.", "a.ntx" },
        { "..\\up/and/out", "..\\up\\and\\out", "..", "up\\and\\out", nullptr },
    };
    for (const SCase& c : cases)
    {
        char path[1024];
        STexPic* tp = H->TextureInfoForName(c.name, -1, 0, path, sizeof path);
        ASSERT_NE(tp, nullptr) << c.name;
        EXPECT_STREQ(tp->msName, c.full) << c.name;
        EXPECT_STREQ(tp->msPack, c.pack) << c.name;
        EXPECT_STREQ(tp->msEntry, c.entry) << c.name;
        std::string p = path;
        if (c.defPathEnd)
            EXPECT_TRUE(p.size() >= strlen(c.defPathEnd) && p.substr(p.size() - strlen(c.defPathEnd)) == c.defPathEnd)
                << c.name << " -> " << p;
        else
            EXPECT_EQ(p, "") << c.name;
    }
    // A loaded record is found again by name and key; another key gets its own.
    STexPic* a = H->TextureInfoForName("Walls/brick/red", -1, 0, nullptr, 0);
    a->mbLoaded = 1;
    *H->mpNumTextures = a->mnIndex + 1;     // as the loaders count it
    EXPECT_EQ(H->TextureInfoForName("walls\\BRICK\\red.jpg", -1, 0, nullptr, 0), a);
    STexPic* b = H->TextureInfoForName("Walls/brick/red", -1, 2, nullptr, 0);
    EXPECT_NE(b, a);
    EXPECT_NE(b->mnIndex, a->mnIndex);
    // Long names are cut with a warning.
    std::string longName = "G/" + std::string(80, 'x');
    STexPic* l = H->TextureInfoForName(longName.c_str(), -1, 0, nullptr, 0);
    EXPECT_EQ(strlen(l->msName), 63u);
    EXPECT_EQ(strlen(l->msEntry), 47u);
    EXPECT_TRUE(mSystem.mfSaid("Texture name cut to 63 characters")) << mSystem.mText;
    // A texture made elsewhere: a loaded record of its size under its
    // number, found again by name.
    STexPic* made = H->BuildTexImage("$lightmap0", 128, 128, 77);
    EXPECT_TRUE(made->mbLoaded);
    EXPECT_EQ(made->mnNum, 77);
    EXPECT_EQ(made->mnWidth, 128);
    EXPECT_EQ(H->BuildTexImage("$lightmap0", 128, 128, 77), made);
    EXPECT_EQ(H->BuildTexImage("$other", 8, 8, 0)->mnNum, H->BuildTexImage("$other", 8, 8, 0)->mnIndex + 1);
    // Slots given by number: another name in a loaded slot is fatal.
    STexPic* s = H->TextureInfoForName("X/one", 10, 0, nullptr, 0);
    s->mbLoaded = 1;
    EXPECT_EQ(H->TextureInfoForName("X/one", 10, 0, nullptr, 0), s);
    EXPECT_THROW(H->TextureInfoForName("X/two", 10, 0, nullptr, 0), const char*);
    EXPECT_THROW(H->TextureInfoForName("X/big", 4096, 0, nullptr, 0), const char*);
}

TEST_F(DrawD3D8, StoredSizesFollowSquareRoundDownAndResolution)
{
    Construct();
    *H->mpMaxTextureSize = 2048;
    struct SCase
    {
        const char* square;
        const char* round;
        const char* resolution;
        int         w, h;
        uint32_t    flags;
        int         ew, eh;
    } cases[] = {
        { "1", "0", "1", 100, 60, 0, 128, 128 },
        { "1", "1", "1", 100, 60, 0, 32, 32 },
        { "0", "0", "1", 100, 60, 0, 100, 60 },
        { "0", "1", "1", 100, 60, 0, 100, 60 },
        { "1", "0", "0", 256, 256, 0, 128, 128 },
        { "1", "0", "0", 256, 256, 0x4000, 256, 256 },
        { "1", "0", "0", 256, 256, 0x1000, 256, 256 },
        { "1", "0", "1", 64, 64, 0, 64, 64 },
        { "1", "0", "1", 4096, 4096, 0, 2048, 2048 },
    };
    for (const SCase& c : cases)
    {
        Set("d3d8_SquareTextures", c.square);
        Set("d3d8_Round_Down", c.round);
        Set("r_TexResolution", c.resolution);
        int w = 0, h = 0;
        H->StoredSize(c.w, c.h, c.flags, &w, &h);
        EXPECT_EQ(w, c.ew) << c.square << c.round << c.resolution << " " << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.square << c.round << c.resolution << " " << c.w << "x" << c.h;
    }
    Set("d3d8_SquareTextures", "1");
    Set("d3d8_Round_Down", "0");
    Set("r_TexResolution", "1");
}

// Mip levels stop at a side of 1, and the device texture has as many levels
// as the record (a full chain would go on below the record's last level).
TEST_F(DrawD3D8, MipLevelsStopAtASideOfOneAndTheDeviceTextureHasTheirCount)
{
    OPEN_OR_SKIP();
    Set("d3d8_SquareTextures", "0");
    struct SCase
    {
        int w, h;
        std::vector<int> widths;
    } cases[] = {
        { 256, 256, { 256, 128, 64, 32, 16, 8, 4, 2, 1 } },
        { 256, 16, { 256, 128, 64, 32, 16 } },
        { 100, 60, { 100, 50, 25, 12, 6, 3 } },  // heights 60 .. 1
    };
    for (const SCase& c : cases)
    {
        std::vector<unsigned char> px((size_t)c.w * c.h * 4, 0x80);
        std::string name = "Test/mip" + std::to_string(c.w) + "x" + std::to_string(c.h);
        H->SetLog(true);
        H->TakeLog();
        STexPic* tp = mpRender->mfCreateTexture(name.c_str(), c.w, c.h, 0x40000, px.data(), 0);
        ASSERT_NE(tp, nullptr);
        std::vector<int> widths;
        for (STexLevel* l : tp->mLevels32)
            widths.push_back(l->mnDataWidth);
        EXPECT_EQ(widths, c.widths) << name;
        std::vector<std::string> made = Matching(H->TakeLog(), "D3DXCreateTexture");
        ASSERT_EQ(made.size(), 1u) << name;
        EXPECT_NE(made[0].find(" " + std::to_string(c.widths.size()) + " "), std::string::npos) << made[0];
        ASSERT_NE(tp->mpDevTex[DTEX_32], nullptr);
        EXPECT_EQ(tp->mpDevTex[DTEX_32]->GetLevelCount(), (DWORD)c.widths.size());
    }
    Set("d3d8_SquareTextures", "1");
}

// One SetTexture for a texture bound twice; an alpha kind uploads again
// into the device texture its filler serves; without a device nothing
// reaches the layer.
TEST_F(DrawD3D8, BindingUploadsOncePerFillerKindAndSkipsTheSameTexture)
{
    OPEN_OR_SKIP();
    std::vector<unsigned char> px(16 * 16 * 4, 0xC0);
    STexPic* tp = mpRender->mfCreateTexture("Test/bind", 16, 16, 0x40003, px.data(), 0);
    ASSERT_NE(tp, nullptr);
    H->BindTexture(0, 0);
    H->TakeLog();
    H->BindTexture(tp->mnNum, 0);
    H->BindTexture(tp->mnNum, 0);
    std::vector<std::string> log = H->TakeLog();
    EXPECT_EQ(Matching(log, "SetTexture 0 texture").size(), 1u) << ::testing::PrintToString(log);
    EXPECT_TRUE(Matching(log, "D3DXCreateTexture").empty());
    // 8888 serves both kinds: the alpha kind uploads again into the same
    // device texture, and binds it once.
    IDirect3DTexture8* colour = tp->mpDevTex[DTEX_32];
    H->BindTexture(tp->mnNum, 0x65);
    log = H->TakeLog();
    EXPECT_EQ(Matching(log, "SetTexture 0 texture").size(), 1u);
    EXPECT_TRUE(Matching(log, "D3DXCreateTexture").empty());
    EXPECT_EQ(tp->mpDevTex[DTEX_32], colour);
    EXPECT_EQ(tp->mpDevTex[DTEX_4444], nullptr);
    // Number 0 unbinds; a number past the table unbinds too.
    H->BindTexture(0, 0);
    H->BindTexture(5000, 0);
    log = H->TakeLog();
    EXPECT_EQ(Matching(log, "SetTexture 0 -").size(), 2u) << ::testing::PrintToString(log);
}

// A texture that no pixel format of the device holds is drawn without,
// told once, and the game goes on.
TEST_F(DrawD3D8, ATextureWithoutAFillerIsToldOnceAndNotBound)
{
    OPEN_OR_SKIP();
    std::vector<unsigned char> px(16 * 16 * 4, 0xC0);
    STexPic* tp = mpRender->mfCreateTexture("Test/nofill", 16, 16, 0x40003, px.data(), 0);
    ASSERT_NE(tp, nullptr);
    for (auto& row : R->mDev.mFillers.mnEntry)
        for (int& entry : row)
            entry = FILLER_NONE;
    H->BindTexture(0, 0);
    H->TakeLog();
    mSystem.mfClear();
    EXPECT_EQ(H->BindTexture(tp->mnNum, 0), 0);
    EXPECT_EQ(H->BindTexture(tp->mnNum, 0), 0);
    EXPECT_EQ(mSystem.mfTextOf(3), "Can't find best texture filler for 'Test\\nofill'\n");
    EXPECT_EQ(mSystem.mFatal, "");
    std::vector<std::string> log = H->TakeLog();
    EXPECT_TRUE(Matching(log, "SetTexture 0 texture").empty()) << ::testing::PrintToString(log);
    EXPECT_EQ(Matching(log, "SetTexture 0 -").size(), 2u) << ::testing::PrintToString(log);
}

TEST_F(DrawD3D8, WithoutADeviceBindsAndStatesReachNoLayer)
{
    Construct();
    H->SetLog(true);
    H->TakeLog();
    std::vector<unsigned char> px(8 * 8 * 4, 0x40);
    STexPic* tp = mpRender->mfCreateTexture("Test/nodevice", 8, 8, 0x3, px.data(), 0);
    ASSERT_NE(tp, nullptr);
    EXPECT_EQ(H->BindTexture(tp->mnNum, 0x65), 0x65);
    H->StateWord(0x10065);
    mpRender->mfSetTexture(tp->mnNum, 0);
    EXPECT_EQ(mpRender->mfLock(0, 0, 1, 1), 0);
    EXPECT_TRUE(H->TakeLog().empty());
}

TEST_F(DrawD3D8, DepthRangesFollowTheViewLayers)
{
    OPEN_OR_SKIP();
    struct SCase
    {
        int   layered, layers, layer;
        float zMin, zMax;
    } cases[] = {
        { 1, 0, 0, 0, 1 },
        { 1, 2, 0, 0, 0.5f },
        { 1, 2, 1, 0.5f, 0.75f },
        { 1, 2, 2, 0.75f, 1 },
        { 0, 2, 2, 0, 0.5f },
    };
    for (const SCase& c : cases)
    {
        R->mnDepthLayers = c.layers;
        R->mnCurLayer = c.layer;
        H->TakeLog();
        mpRender->mfSetDepthRange(c.layered);
        std::vector<std::string> vp = Matching(H->TakeLog(), "SetViewport");
        ASSERT_FALSE(vp.empty()) << c.layers << " " << c.layer;
        char want[64];
        snprintf(want, sizeof want, " %g %g", c.zMin, c.zMax);
        EXPECT_NE(vp[0].find(want), std::string::npos) << vp[0] << " want" << want;
    }
}

TEST_F(DrawD3D8, FogNamesFontsAndTheProjectionMatrix)
{
    Construct();
    const struct
    {
        const char* name;
        int         mode;
    } fogs[] = { { "exp", 2 }, { "EXP2", 3 }, { "Linear", 1 }, { "None", 0 }, { "Fog", 0 } };
    for (const auto& f : fogs)
    {
        SFogMode fog = { f.name, { 0.5f, 0.25f, 1 }, 0.5f };
        EXPECT_EQ(mpRender->mfSetFogMode(&fog), 0);
        EXPECT_EQ(R->mnFogMode, f.mode) << f.name;
    }
    EXPECT_EQ(mpRender->mfSetFont(7), 0);
    EXPECT_EQ(mpRender->mfGetFont(), 0);
    EXPECT_EQ(mpRender->mfSetFont(2), 2);
    EXPECT_EQ(mpRender->mfGetDriverType(), 3);
}

// A 16-bit back buffer: every channel shifted up to 8 bits, red in the
// low byte of each word.
TEST_F(DrawD3D8, ReadBackOfA565BackBufferWidensEachChannel)
{
    mConfig.mAdapters[0].mDesktop = { 640, 480, 60, D3DFMT_R5G6B5 };
    mConfig.mAdapters[0].mModes = { { 640, 480, 60, D3DFMT_R5G6B5 } };
    const uint16_t words[4] = { 0xFFFF, 0x0841, 0xF800, 0x001F };
    for (int i = 0; i < 640 * 480; i++)
    {
        uint16_t w = words[i % 4];
        mConfig.mBackBuffer.push_back((BYTE)(w & 0xFF));
        mConfig.mBackBuffer.push_back((BYTE)(w >> 8));
    }
    OPEN_OR_SKIP();
    ASSERT_EQ(R->mnColorBits, 16);
    std::vector<uint32_t> out(640 * 480, 0xDEADBEEF);
    mpRender->mfReadPixels(reinterpret_cast<unsigned char*>(out.data()));
    const uint32_t expect[4] = { 248u | 252u << 8 | 248u << 16, 8u | 8u << 8 | 8u << 16, 248u, 248u << 16 };
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(out[i], expect[i % 4]) << i;
    EXPECT_EQ(out[640 * 480 - 1], expect[(640 * 480 - 1) % 4]);
}

} // namespace

namespace {

// The frame begin takes changed variables: stencil shadows need 4 stencil
// bits, coronas a lockable depth buffer; both are set back with a message.
TEST_F(DrawD3D8, FrameBeginRefusesShadowsWithoutStencilAndCoronasWithoutLockableDepth)
{
    mConfig.mFormats.back() = { D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16 };
    mConfig.mMatches = { { D3DFMT_X8R8G8B8, D3DFMT_D16 } };
    OPEN_OR_SKIP();
    ASSERT_EQ(R->mnStencilBits, 0);
    Set("r_Shadows", "1");
    Set("r_Coronas", "1");
    ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1) << mSystem.mText;
    mpRender->mfUnLock();
    EXPECT_EQ(FindVariable("r_Shadows")->mnValue, 0);
    EXPECT_EQ(FindVariable("r_Coronas")->mnValue, 0);
    EXPECT_TRUE(mSystem.mfSaid("Stencil shadows is disabled (No Stencil buffer)\n")) << mSystem.mText;
    EXPECT_TRUE(mSystem.mfSaid("Z Buffer isn't lockable, Light coronas will be disabled\n"));
    EXPECT_EQ(mpRender->mfGetShadowMode(), 0);
}

// A device texture that cannot be made gets no upload (nothing to lock) and
// leaves the stage without a texture.
TEST_F(DrawD3D8, AFailedTextureCreationSkipsTheUploadAndUnbindsTheStage)
{
    OPEN_OR_SKIP();
    ASSERT_TRUE(H->Inject("D3DXCreateTexture:*:D3DERR_OUTOFVIDEOMEMORY"));
    std::vector<unsigned char> px(16 * 16 * 4, 0x20);
    H->TakeLog();
    STexPic* tp = mpRender->mfCreateTexture("Test/refused", 16, 16, 0x40003, px.data(), 0);
    ASSERT_NE(tp, nullptr);
    std::vector<std::string> log = H->TakeLog();
    EXPECT_TRUE(Matching(log, "LockRect").empty()) << ::testing::PrintToString(log);
    EXPECT_EQ(Matching(log, "SetTexture 0 -").size(), 1u) << ::testing::PrintToString(log);
    EXPECT_TRUE(mSystem.mfSaid("Could not create the D3DX texture!  hr=0x88760b03")) << mSystem.mText;
    // Once creation works again the next bind makes and fills it.
    H->ClearInjections();
    H->BindTexture(tp->mnNum, 0);
    log = H->TakeLog();
    EXPECT_EQ(Matching(log, "D3DXCreateTexture").size(), 1u);
    EXPECT_FALSE(Matching(log, "LockRect").empty()) << ::testing::PrintToString(log);
    EXPECT_EQ(Matching(log, "SetTexture 0 texture").size(), 1u);
}

} // namespace

#include "RenderDll/Common/FrameDef.h"

namespace {

// The frame's rectangle counts y from the top, the view's from the bottom;
// the viewport is set from the top again: a view in the upper half draws
// there.
TEST_F(DrawD3D8, AViewInTheUpperHalfGetsAViewportThere)
{
    OPEN_OR_SKIP();
    struct SCase
    {
        int x, y, w, h;
    } cases[] = { { 0, 0, 320, 240 }, { 100, 40, 200, 100 }, { 0, 240, 640, 240 } };
    for (const SCase& c : cases)
    {
        SFrameDef frame = NoWorldFrame(c.x, c.y, c.w, c.h);
        ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
        H->TakeLog();
        mpRender->mfRenderFrame(&frame);
        std::vector<std::string> vp = Matching(H->TakeLog(), "SetViewport");
        mpRender->mfUnLock();
        ASSERT_FALSE(vp.empty()) << c.y;
        char want[64];
        snprintf(want, sizeof want, "SetViewport %d %d %d %d 0 1", c.x, c.y, c.w, c.h);
        EXPECT_EQ(vp[0], want);
    }
}

} // namespace

namespace {

// Freeing the resources with the rebuild flag frees every texture and loads
// the default ones again into their own slots; precaching binds the rest.
TEST_F(DrawD3D8, FreeingResourcesRebuildsTheDefaultTexturesInTheirSlots)
{
    OPEN_OR_SKIP();
    STexPic* white = R->mpWhiteTex;
    ASSERT_NE(white, nullptr);
    int slot = white->mnIndex;
    std::vector<unsigned char> px(8 * 8 * 4, 0x10);
    // The fixture has no texture set: every default is missing and slot 0
    // holds no data, yet the defaults and fonts keep slots of their own.
    STexPic* extra = mpRender->mfCreateTexture("Test/extra", 8, 8, 0x3, px.data(), 0);
    ASSERT_NE(extra, nullptr);
    EXPECT_NE(extra->mnIndex, slot);
    EXPECT_STREQ(white->msName, "T00\\white");
    auto others = [&]() {
        int n = 0;
        for (int i = 0; i < *H->mpNumTextures; i++)
            n += H->mpTextures[i] && H->mpTextures[i]->mbLoaded && !(H->mpTextures[i]->mnFlags & 0x4000);
        return n;
    };
    int before = others();
    EXPECT_GE(before, 1);
    EXPECT_EQ(mpRender->mfPrecacheTextures(), before);
    mpRender->mfFreeResources(2);
    ASSERT_EQ(H->mpTextures[slot], white);
    EXPECT_TRUE(white->mbLoaded);
    EXPECT_STREQ(white->msName, "T00\\white");
    EXPECT_EQ(white->mnFlags & 0x4000, 0x4000u);
    EXPECT_GT(*H->mpNumTextures, slot);
    // The fonts are loaded again; the extra texture is gone.
    EXPECT_EQ(mpRender->mfPrecacheTextures(), others());
    for (int i = 0; i < *H->mpNumTextures; i++)
        if (H->mpTextures[i] && H->mpTextures[i]->mbLoaded)
            EXPECT_STRNE(H->mpTextures[i]->msName, "Test\\extra");
}

} // namespace

namespace {

// Movie frames: the surface is a power of two (square by default), frames
// of 16, 24 and 32 bits land in its 32-bit level with the rows turned over.
TEST_F(DrawD3D8, VideoFramesOf16And24And32BitsFillTheSurfaceBottomUp)
{
    OPEN_OR_SKIP();
    int w = 0, h = 0;
    EXPECT_EQ(mpRender->mfCreateVideoSurface(100, 60, 8, &w, &h), 0);
    int pic = mpRender->mfCreateVideoSurface(100, 60, 32, &w, &h);
    ASSERT_EQ(w, 128);
    ASSERT_EQ(h, 128);
    STexPic* tp = H->mpTextures[pic];
    ASSERT_NE(tp, nullptr);
    EXPECT_STREQ(tp->msName, "$videoSurf");
    struct SCase
    {
        int           bits;
        unsigned char top[4];       // the first source row's first pixel
        unsigned char expect[4];    // where it lands: the last stored row
    } cases[] = {
        { 32, { 1, 2, 3, 4 }, { 1, 2, 3, 4 } },
        { 24, { 5, 6, 7 }, { 5, 6, 7, 255 } },
        { 16, { 0x41, 0x08 }, { 8, 16, 16, 0 } },   // 5-bit fields 1, 2, 2
    };
    for (const SCase& c : cases)
    {
        int bpp = c.bits / 8;
        std::vector<unsigned char> frame((size_t)w * h * bpp, 0);
        memcpy(frame.data(), c.top, (size_t)bpp);
        mpRender->mfUpdateVideoSurface(pic, c.bits, frame.data());
        ASSERT_EQ(tp->mLevels32.size(), 1u);
        const uint8_t* last = tp->mLevels32[0]->mpData + (size_t)(h - 1) * w * 4;
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(last[k], c.expect[k]) << c.bits << " byte " << k;
        EXPECT_EQ(tp->mLevels32[0]->mpData[0], 0) << c.bits;
    }
    mpRender->mfFreeVideoSurface(pic);
    EXPECT_EQ(H->mpTextures[pic], nullptr);
}

} // namespace

namespace {

// Without 8888 the colour filler is 0565 and the alpha one 4444: a texture
// bound with kind 0 and then with the alpha kind 0x65 gets a second device
// texture of its own for the alpha kind.
TEST_F(DrawD3D8, WithoutThe8888FormatTheAlphaKindGetsA4444Texture)
{
    mConfig.mFormats.erase(mConfig.mFormats.begin());     // no A8R8G8B8
    OPEN_OR_SKIP();
    std::vector<unsigned char> px(16 * 16 * 4, 0x90);
    STexPic* tp = mpRender->mfCreateTexture("Test/twofillers", 16, 16, 0x40003, px.data(), 0);
    ASSERT_NE(tp, nullptr);
    EXPECT_NE(tp->mpDevTex[DTEX_16], nullptr);
    EXPECT_EQ(tp->mpDevTex[DTEX_4444], nullptr);
    H->TakeLog();
    H->BindTexture(tp->mnNum, 0x65);
    std::vector<std::string> made = Matching(H->TakeLog(), "D3DXCreateTexture");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NE(made[0].find("A4R4G4B4"), std::string::npos) << made[0];
    EXPECT_NE(tp->mpDevTex[DTEX_4444], nullptr);
    // Both are bound from now on without another upload.
    H->BindTexture(tp->mnNum, 0);
    H->BindTexture(tp->mnNum, 0x65);
    std::vector<std::string> log = H->TakeLog();
    EXPECT_TRUE(Matching(log, "LockRect").empty()) << ::testing::PrintToString(log);
    EXPECT_EQ(Matching(log, "SetTexture 0 texture").size(), 2u);
}

} // namespace

#include "RenderDll/Common/RGBA.h"

namespace {

// 2D on Mesa through the layer's GL backend, read back through slot 45:
// the clear keeps red and blue in place, a picture shows its texels, a
// partial picture its source rectangle (width -1: the whole texture) tinted
// by the colour record with flag 2, lines and points their colour.
TEST_F(DrawD3D8, TwoDimensionalDrawingReadsBackWithItsColoursInPlace)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run.sh)";
    Construct();
    Set("r_TextureBits", "32");
    ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
    auto pixel = [&](const std::vector<uint32_t>& img, int x, int y) { return img[(size_t)y * R->mnWidth + x]; };
    auto rgb = [](int r, int g, int b) { return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16; };

    // An 8 x 8 texture, blue, green, red, alpha bytes: the left four columns
    // one colour, the right four another (samples are taken inside each half,
    // away from the filtered seam).
    std::vector<unsigned char> texels(8 * 8 * 4);
    for (int i = 0; i < 64; i++)
    {
        const unsigned char left[4] = { 0x20, 0x40, 0x80, 255 }, right[4] = { 0x10, 0xF0, 0x30, 255 };
        memcpy(&texels[(size_t)i * 4], (i % 8) < 4 ? left : right, 4);
    }
    STexPic* tp = mpRender->mfCreateTexture("Test/halves", 8, 8, 0x40003, texels.data(), 0);
    ASSERT_NE(tp, nullptr);

    std::vector<uint32_t> img((size_t)R->mnWidth * R->mnHeight, 0);
    ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
    mpRender->mfClear(1, 0, 0, 1, 0);
    mpRender->mfDrawPicForTex(tp, 100, 100, 40, 40, 0);
    SScreenRect dst = { 200, 100, 40, 40 }, src = { 0, 0, -1, 8 };
    SRGBA half = { 0.5f, 1, 1, 1 };
    mpRender->mfDrawPartialPicForTex(tp, &dst, &src, &half, 2);
    SScreenRect dstRight = { 300, 100, 40, 40 }, srcRight = { 4, 0, 4, 8 };
    mpRender->mfDrawPartialPicForTex(tp, &dstRight, &srcRight, nullptr, 0);
    const float line[4] = { 0, 300.5f, 639, 300.5f };
    SRGBA green = { 0, 1, 0, 1 };
    mpRender->mfDrawLineStrip(line, 2, &green, 0);
    const float point[2] = { 50.5f, 50.5f };
    SRGBA blue = { 0, 0, 1, 1 };
    mpRender->mfDrawPoints(point, 1, &blue, 0);
    mpRender->mfReadPixels(reinterpret_cast<unsigned char*>(img.data()));
    mpRender->mfUnLock();

    EXPECT_EQ(pixel(img, 5, 5), rgb(255, 0, 0));
    EXPECT_EQ(pixel(img, 108, 120), rgb(0x80, 0x40, 0x20));     // left half of the picture
    EXPECT_EQ(pixel(img, 132, 120), rgb(0x30, 0xF0, 0x10));     // right half
    EXPECT_EQ(pixel(img, 208, 120), rgb(0x40, 0x40, 0x20));     // tinted: red halved
    EXPECT_EQ(pixel(img, 310, 120), rgb(0x30, 0xF0, 0x10));     // the right half only
    EXPECT_EQ(pixel(img, 330, 120), rgb(0x30, 0xF0, 0x10));
    EXPECT_EQ(pixel(img, 320, 300), rgb(0, 255, 0));
    EXPECT_EQ(pixel(img, 50, 50), rgb(0, 0, 255));
    EXPECT_EQ(pixel(img, 145, 120), rgb(255, 0, 0));            // beside the picture
}

// A flush before the pictures (text, through the render buffer) leaves its
// effector's cull mode; pictures and their tinted parts show under either.
TEST_F(DrawD3D8, PicturesShowWhateverCullModeAFlushLeft)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run.sh)";
    Construct();
    Set("r_TextureBits", "32");
    ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
    std::vector<unsigned char> texels(8 * 8 * 4, 255);
    STexPic* tp = mpRender->mfCreateTexture("Test/white8", 8, 8, 0x40003, texels.data(), 0);
    ASSERT_NE(tp, nullptr);
    // As a flush leaves it: the device's cull mode and the renderer's cache.
    auto leaveCull = [&](DWORD mode) {
        R->mnCullMode = (int)mode;
        R->mDev.mpDevice->SetRenderState(D3DRS_CULLMODE, mode);
    };
    for (DWORD mode : { D3DCULL_CW, D3DCULL_CCW })
    {
        std::vector<uint32_t> img((size_t)R->mnWidth * R->mnHeight, 0);
        ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
        mpRender->mfClear(0, 0, 0, 1, 0);
        leaveCull(mode);
        mpRender->mfDrawPicForTex(tp, 100, 100, 40, 40, 0);
        leaveCull(mode);
        SScreenRect dst = { 200, 100, 40, 40 }, src = { 0, 0, 64, 64 };
        SRGBA grey = { 0.66f, 0.66f, 0.66f, 1 };
        mpRender->mfDrawPartialPicForTex(tp, &dst, &src, &grey, 3);
        mpRender->mfReadPixels(reinterpret_cast<unsigned char*>(img.data()));
        mpRender->mfUnLock();
        EXPECT_EQ(img[(size_t)120 * R->mnWidth + 120] & 0xFFFFFF, 0xFFFFFFu) << "cull mode " << mode;
        EXPECT_NEAR((int)(img[(size_t)120 * R->mnWidth + 220] & 0xFF), 168, 2) << "cull mode " << mode;
    }
}

} // namespace

#include "RenderDll/Common/RenderEntity.h"

namespace {

// r_SmoothDlights draws a 16-triangle fan of 24-byte vertices for every
// dynamic light that is not marked without glow, additively.
TEST_F(DrawD3D8, SmoothLightsDrawOneFanPerGlowingLight)
{
    OPEN_OR_SKIP();
    SDLight lights[3];
    memset(lights, 0, sizeof lights);
    for (SDLight& l : lights)
    {
        l.mRadius = 100;
        l.mColor[0] = 1;
    }
    lights[1].mnNoGlow = 1;
    for (const char* on : { "1", "0" })
    {
        Set("r_SmoothDlights", on);
        SFrameDef frame = NoWorldFrame(0, 0, 640, 480);
        frame.mpDLights = lights;
        frame.mnNumDLights = 3;
        ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
        H->TakeLog();
        mpRender->mfRenderFrame(&frame);
        std::vector<std::string> log = H->TakeLog();
        mpRender->mfUnLock();
        EXPECT_EQ(Matching(log, "DrawPrimitiveUP 6 16 24").size(), on[0] == '1' ? 2u : 0u)
            << on << ::testing::PrintToString(log);
    }
    Set("r_SmoothDlights", "0");
}

} // namespace

namespace {

// The sun glare of this frame at 0.75 or more tints the screen with one
// blended fan at view depth -10; below 0.75, or from another frame, nothing.
TEST_F(DrawD3D8, TheSunGlareOfTheFrameTintsTheScreen)
{
    OPEN_OR_SKIP();
    struct SCase
    {
        float glare;
        int   frameOffset;    // 0: this frame
        bool  tint;
    } cases[] = { { 0.9f, 0, true }, { 0.75f, 0, true }, { 0.7f, 0, false }, { 0.9f, -1, false } };
    for (const SCase& c : cases)
    {
        SFrameDef frame = NoWorldFrame(0, 0, 640, 480);
        ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
        *H->mpSunGlareFrame = *H->mpFrameCount + c.frameOffset;
        *H->mpSunGlare = c.glare;
        H->TakeLog();
        mpRender->mfRenderFrame(&frame);
        std::vector<std::string> log = H->TakeLog();
        mpRender->mfUnLock();
        EXPECT_EQ(Matching(log, "DrawPrimitiveUP 6 2 24").size(), c.tint ? 1u : 0u)
            << c.glare << " " << c.frameOffset << ::testing::PrintToString(log);
    }
    *H->mpSunGlareFrame = -1;
}

} // namespace

namespace {

// On Mesa the glare covers the whole view: glare 1 blends its colour at
// alpha 0.5 over the cleared frame.
TEST_F(DrawD3D8, TheSunGlareCoversTheViewOnMesa)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run.sh)";
    Construct();
    ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
    SFrameDef frame = NoWorldFrame(0, 0, R->mnWidth, R->mnHeight);
    std::vector<uint32_t> img((size_t)R->mnWidth * R->mnHeight, 0);
    ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
    mpRender->mfClear(0, 0, 0, 1, 0);
    *H->mpSunGlareFrame = *H->mpFrameCount;
    *H->mpSunGlare = 1.0f;
    mpRender->mfRenderFrame(&frame);
    mpRender->mfReadPixels(reinterpret_cast<unsigned char*>(img.data()));
    mpRender->mfUnLock();
    *H->mpSunGlareFrame = -1;
    for (int at : { 0, R->mnWidth / 2 + R->mnHeight / 2 * R->mnWidth, R->mnWidth * R->mnHeight - 1 })
    {
        uint32_t p = img[(size_t)at];
        EXPECT_NEAR((int)(p & 0xFF), 108, 2) << at;
        EXPECT_NEAR((int)((p >> 8) & 0xFF), 108, 2) << at;
        EXPECT_NEAR((int)((p >> 16) & 0xFF), 95, 2) << at;
    }
}

} // namespace

// ---------------------------------------------------------------- render buffer

namespace {

TEST_F(DrawD3D8, EachPassUnlocksDrawsAndRelocksTheBatch)
{
    OPEN_OR_SKIP();
    SRenderBuf& rb = *H->mpRenderBuf;
    EXPECT_NE(mSystem.mText.find("Allocate render buffer (1024 verts, 2048 tris)"), std::string::npos);
    STestEffector ef(2, R->mpWhiteTex);
    // Draws happen inside a scene.
    ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
    H->SetLog(true);
    H->TakeLog();
    H->RBStart(ef.mpEf, 0);
    std::vector<std::string> start = H->TakeLog();
    EXPECT_EQ(Count(start, "Lock VB 0 0 0x0"), 1u);
    EXPECT_EQ(Count(start, "Lock IB 0 0 0x800"), 1u);
    EXPECT_EQ(rb.nVertStride, 24);
    FillTriangle(rb);
    mpRender->mfRB_End();
    std::vector<std::string> log = H->TakeLog();
    // Two passes: two draws of the whole batch, each from unlocked buffers,
    // the buffers relocked after each, and unlocked and bound at the end.
    EXPECT_EQ(Count(log, "DrawIndexedPrimitive 4 0 3 0 1"), 2u);
    EXPECT_EQ(mSystem.mText.find("DrawIndexedPrimitive error"), std::string::npos) << mSystem.mText;
    EXPECT_EQ(Count(log, "Lock VB"), 2u);
    EXPECT_EQ(Count(log, "Unlock VB"), 3u);
    EXPECT_EQ(Count(log, "Unlock IB"), 3u);
    bool locked = false;
    for (const std::string& l : log)
    {
        if (l.rfind("Lock VB", 0) == 0)
            locked = true;
        else if (l.rfind("Unlock VB", 0) == 0)
            locked = false;
        else if (l.rfind("DrawIndexedPrimitive", 0) == 0)
            EXPECT_FALSE(locked) << "a draw from a locked buffer";
    }
    EXPECT_FALSE(locked);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], "SetVertexShader 0x142");
    EXPECT_EQ(log[log.size() - 2], "SetStreamSource 0 VB 24");
    EXPECT_EQ(log[log.size() - 1], "SetIndices IB 0");

    // An empty batch draws nothing and still leaves the buffers unlocked.
    H->RBStart(ef.mpEf, 0);
    H->TakeLog();
    mpRender->mfRB_End();
    log = H->TakeLog();
    EXPECT_EQ(Count(log, "DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(Count(log, "Unlock VB"), 1u);
    EXPECT_EQ(Count(log, "Unlock IB"), 1u);

    // A decal is drawn with the depth bias of d3d8_DecalOffset, reset after.
    ef.mpEf->mnFlags |= EF_POLYOFFSET;
    Set("d3d8_DecalOffset", "7");
    H->RBStart(ef.mpEf, 0);
    FillTriangle(rb);
    H->TakeLog();
    mpRender->mfRB_End();
    log = H->TakeLog();
    std::string bias = "SetRenderState " + std::to_string((int)D3DRS_ZBIAS) + " ";
    std::vector<std::string> biases = Matching(log, bias);
    ASSERT_EQ(biases.size(), 2u);
    EXPECT_EQ(biases[0], bias + "7");
    EXPECT_EQ(biases[1], bias + "0");
    Set("d3d8_DecalOffset", "15");

    // The screen batch takes the pre-transformed format.
    H->RBStartHW(ef.mpEf);
    EXPECT_EQ(rb.nVertStride, 32);
    EXPECT_EQ(rb.nFVF, 0x1C4u);
    EXPECT_EQ(rb.bScreen, 1);
    mpRender->mfRB_End();
    mpRender->mfUnLock();
}

// The fills write 32-bit indices; the device's two index buffers get them as
// 16-bit ones, the main buffer for every pass, the second for a light's pass.
TEST_F(DrawD3D8, BatchIndicesReachTheIndexBuffersIn16Bits)
{
    OPEN_OR_SKIP();
    SRenderBuf&   rb = *H->mpRenderBuf;
    STestEffector ef(2, R->mpWhiteTex);
    SFrameDef     saved = *H->mpFrameDef;
    SDLight       light{};
    light.mRadius = 100;
    light.mColor[0] = light.mColor[1] = light.mColor[2] = 1;
    H->mpFrameDef->mpDLights = &light;
    H->mpFrameDef->mnNumDLights = 1;
    ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
    H->RBStart(ef.mpEf, 0);
    const int nVerts = 300;
    for (int i = 0; i < nVerts; i++)
    {
        float* v = reinterpret_cast<float*>(rb.pVerts + (size_t)i * rb.nVertStride);
        v[0] = (float)(i % 3);
        v[1] = (float)(i % 2);
        v[2] = 1;
    }
    const std::vector<uint16_t> want = { 297, 298, 299, 0, 150, 299, 256, 257, 1 };
    for (size_t i = 0; i < want.size(); i++)
        rb.pIndices[i] = want[i];
    rb.nVerts = nVerts;
    rb.nIndices = (int)want.size();
    rb.nDynLightMask = 1;
    H->TakeLog();
    mpRender->mfRB_End();
    std::vector<std::string> log = H->TakeLog();
    // Two passes and the light's, each over all three triangles.
    EXPECT_EQ(Count(log, "DrawIndexedPrimitive 4 0 300 0 3"), 3u);
    EXPECT_EQ(mSystem.mText.find("DrawIndexedPrimitive error"), std::string::npos) << mSystem.mText;
    mpRender->mfUnLock();
    *H->mpFrameDef = saved;
    for (int b = 0; b < 2; b++)
    {
        ASSERT_NE(rb.pIB[b], nullptr);
        BYTE* p = nullptr;
        ASSERT_EQ(rb.pIB[b]->mpIB->Lock(0, 0, &p, 0), D3D_OK);
        std::vector<uint16_t> got(want.size());
        memcpy(got.data(), p, got.size() * sizeof(uint16_t));
        rb.pIB[b]->mpIB->Unlock();
        EXPECT_EQ(got, want) << "index buffer " << b;
    }
}

// The corona's 3 x 3 block read from a D16_LOCKABLE surface whose contents the
// test sets: a sample counts when the surface there lies less than 24 units
// in front of the corona, weighted 3, 2 and 1 from the centre out, over 9; the fade of r_CoronaFade 8 runs from when it is first
// seen. A failed lock prints its text and leaves the colour as it was.
TEST_F(DrawD3D8, CoronasCountTheBlockBehindLessThan24UnitsAndFade)
{
    // The one lockable depth format, its contents (rows from the bottom) a
    // surface at eye depth -200, but -400 at (100, 100) and at (5, 5), as the
    // projection of r_ZNear 4 and r_ZFar 8192 stores them.
    for (SD3D8RecordFormat& f : mConfig.mFormats)
        if (f.mnUsage == D3DUSAGE_DEPTHSTENCIL)
            f.mFormat = D3DFMT_D16_LOCKABLE;
    for (SD3D8RecordMatch& m : mConfig.mMatches)
        m.mDepth = D3DFMT_D16_LOCKABLE;
    Set("vid_ZDepth", "16");
    Set("vid_StencilDepth", "0");
    const int    W = 640, Hh = 480;
    const double n = 4, f = 8192, P10 = -(f + n) / (f - n), P14 = -2 * f * n / (f - n);
    mConfig.mDepth.assign((size_t)W * Hh * 2, 0);
    for (int y = 0; y < Hh; y++)
        for (int x = 0; x < W; x++)
        {
            double   z = (x == 100 && y == 100) || (x == 5 && y == 5) ? -400 : -200;
            uint16_t v = (uint16_t)((P10 * z + P14) / -z * 65536.0);
            memcpy(&mConfig.mDepth[((size_t)(Hh - 1 - y) * W + x) * 2], &v, 2);
        }
    OPEN_OR_SKIP();
    H->SetProjection(4, 8192);
    R->mDev.mViewport.MinZ = 0;
    R->mDev.mViewport.MaxZ = 1;
    SFlareVisibility e[4] = {};
    e[0].mRed = 1;
    struct SCase
    {
        float depth;            // the corona's
        int   x, y;
        float time, alpha;
        int   visible;
    } cases[] = {
        { -223.9f, 320, 240, 10.0f, 0.008f, 1 },        // 23.9 behind the surface: seen, fading in
        { -223.9f, 320, 240, 10.0625f, 0.508f, 1 },
        { -224.1f, 320, 240, 10.1f, 0, 0 },             // 24.1 behind: hidden
        { -300, 100, 100, 10.2f, 0.008f / 3, 1 },       // only the centre sample: 3 of 9
        // At the lower left corner the block starts at the first row and
        // column: its centre sample is (5, 5).
        { -300, 0, 0, 10.25f, 0.408f / 3, 1 },
        { -300, 30, 30, 10.3f, 0, 0 },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.time);
        e[0].mDepth = c.depth;
        e[0].mnX = c.x;
        e[0].mnY = c.y;
        H->mpFrameDef->mTime = c.time;
        float out[4] = {};
        H->ReadZ(e, out);
        EXPECT_EQ(e[0].mbVisible, c.visible);
        EXPECT_NEAR(out[3], c.alpha, 1e-3);
        EXPECT_EQ(out[0], 1);
    }
    ASSERT_TRUE(H->Inject("LockRect:*:D3DERR_INVALIDCALL"));
    float out[4] = { 0.5f, 0.25f, 0.125f, 0.75f };
    H->ReadZ(e, out);
    EXPECT_NE(mSystem.mText.find("D3D Driver: Lock on Zbuffer failed (D3DERR_INVALIDCALL)"), std::string::npos)
        << mSystem.mText;
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[3], 0.75f);
    H->ClearInjections();
}

// With environment-mapped bump the set-up turns the bump map by the light's
// direction, the view's angles or a wave (a scale of 0 is 1); the reset
// unbinds and disables stages 1 and 2 and gives stage 1 coordinate pair 1.
// Without the feature nothing is set.
TEST_F(DrawD3D8, TheBumpPassTurnsItsMatrixBySourceAndResetsTheStages)
{
    OPEN_OR_SKIP();
    Set("r_UseBumpmap", "1");
    STestEffector ef(1, R->mpWhiteTex);
    SEfPass*      pass = &ef.mpEf->mPasses.mpData[0];
    auto stage = [](const std::vector<std::string>& log, int st, int state, float* value) {
        std::string prefix = "SetTextureStageState " + std::to_string(st) + " " + std::to_string(state) + " ";
        std::vector<std::string> m = Matching(log, prefix);
        if (m.empty())
            return false;
        uint32_t bits = (uint32_t)std::stoul(m.back().substr(prefix.size()));
        memcpy(value, &bits, 4);
        return true;
    };
    // Without the feature flag: 0 and no call.
    R->mnDeviceFlags &= ~0x4;
    H->TakeLog();
    EXPECT_EQ(R->mfDrawBumpPass(1, pass, ef.mpEf), 0);
    EXPECT_TRUE(H->TakeLog().empty());
    R->mnDeviceFlags |= 0x4;

    struct SCase
    {
        const char* what;
        int         source;
        float       light[3], pitch, yaw, scale;
        float       a, b, c, d, lscale;
    } cases[] = {
        { "light straight up: pitch 90", 1, { 0, 0, 1 }, 0, 0, 0, -1, 0, 0, 1, 1 },
        { "light straight down: pitch 270", 1, { 0, 0, -1 }, 0, 0, 0, 1, 0, 0, 1, 1 },
        { "light at yaw 45", 1, { 1, 1, 0 }, 0, 0, 2, 0, 1, 0.70711f, 0.70711f, 2 },
        { "view pitch 30 yaw 60", 2, { 0, 0, 1 }, 30, 60, 0, 0.5f, 0.86603f, 0.86603f, 0.5f, 1 },
        { "wave a quarter period on", 3, { 0, 0, 1 }, 0, 0, 0, 0.75f, 1, 0.75f, 0.5f, 1 },
        { "no source: identity", 0, { 0, 0, 1 }, 0, 0, 0, 0, 1, 0, 1, 1 },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ef.mpEf->mnBumpEval = c.source;
        ef.mpEf->mBumpScale = c.scale;
        ef.mpEf->mBumpWave = { 1, 0.5f, 0.25f, 0.25f, 0, 0 };
        memcpy(H->mpLightDir, c.light, sizeof c.light);
        H->mpFrameDef->mAngles[0] = c.pitch;
        H->mpFrameDef->mAngles[1] = c.yaw;
        *H->mpClientTime = 0;
        H->TakeLog();
        EXPECT_EQ(R->mfDrawBumpPass(1, pass, ef.mpEf), 1);
        std::vector<std::string> log = H->TakeLog();
        float m00 = 9, m01 = 9, m10 = 9, m11 = 9, lscale = 9;
        ASSERT_TRUE(stage(log, 1, D3DTSS_BUMPENVMAT00, &m00));
        ASSERT_TRUE(stage(log, 1, D3DTSS_BUMPENVMAT01, &m01));
        ASSERT_TRUE(stage(log, 1, D3DTSS_BUMPENVMAT10, &m10));
        ASSERT_TRUE(stage(log, 1, D3DTSS_BUMPENVMAT11, &m11));
        ASSERT_TRUE(stage(log, 1, D3DTSS_BUMPENVLSCALE, &lscale));
        EXPECT_NEAR(m00, c.b, 3e-3);
        EXPECT_NEAR(m01, -c.a, 3e-3);
        EXPECT_NEAR(m10, c.c, 3e-3);
        EXPECT_NEAR(m11, c.d, 3e-3);
        EXPECT_FLOAT_EQ(lscale, c.lscale);
        EXPECT_EQ(Count(log, "SetTextureStageState 1 " + std::to_string((int)D3DTSS_COLOROP) + " " +
                                 std::to_string((int)D3DTOP_BUMPENVMAP)), 1u);
        // The reset.
        EXPECT_EQ(R->mfDrawBumpPass(0, pass, ef.mpEf), 1);
        log = H->TakeLog();
        EXPECT_EQ(Count(log, "SetTextureStageState 1 " + std::to_string((int)D3DTSS_TEXCOORDINDEX) + " 1"), 1u);
        for (int st : { 1, 2 })
            EXPECT_EQ(Count(log, "SetTextureStageState " + std::to_string(st) + " " + std::to_string((int)D3DTSS_COLOROP) +
                                     " " + std::to_string((int)D3DTOP_DISABLE)), 1u) << st;
    }
    R->mnDeviceFlags &= ~0x4;
    Set("r_UseBumpmap", "0");
}

// Branch strips (runs of 2 x sides + 2 indices) become 2 x sides triangles
// each, wound alike; leaf quads two triangles each; a triangle with an index
// at or past the cap (16-bit indices) is left out, and so is a part run.
TEST_F(DrawD3D8, TreeStripsAndQuadsBecomeTriangleLists)
{
    Construct();    // the module's allocator bound
    struct SCase
    {
        const char*           what;
        std::vector<uint32_t> strips;
        int                   sides;
        uint32_t              cap;
        std::vector<uint16_t> triangles;
    } cases[] = {
        { "one side", { 10, 11, 12, 13 }, 1, 65536, { 10, 11, 12, 13, 12, 11 } },
        { "two sides", { 0, 1, 2, 3, 4, 5 }, 2, 65536, { 0, 1, 2, 3, 2, 1, 2, 3, 4, 5, 4, 3 } },
        { "two runs", { 0, 1, 2, 3, 4, 5, 6, 7 }, 1, 65536, { 0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5 } },
        { "past the cap", { 0, 1, 2, 70000 }, 1, 65536, { 0, 1, 2 } },
        { "a part run", { 0, 1, 2, 3, 4, 5 }, 1, 65536, { 0, 1, 2, 3, 2, 1 } },
    };
    for (const SCase& c : cases)
    {
        std::vector<uint16_t> out;
        H->StripsToTriangles(c.strips.data(), (int)c.strips.size(), c.sides, c.cap, &out);
        EXPECT_EQ(out, c.triangles) << c.what;
    }
    std::vector<uint16_t> quads;
    H->QuadsToTriangles(2, 8, &quads);
    EXPECT_EQ(quads, (std::vector<uint16_t>{ 0, 1, 2, 0, 3, 2, 4, 5, 6, 4, 7, 6 }));
    quads.clear();
    H->QuadsToTriangles(2, 6, &quads);
    EXPECT_EQ(quads, (std::vector<uint16_t>{ 0, 1, 2, 0, 3, 2 }));
}

// A leaf element's buffers: 36-byte vertices of FVF 0x152 and 16-bit
// indices in the default pool; its draw binds the pass's picture and draws
// the list; without buffers it draws nothing.
TEST_F(DrawD3D8, LeavesBuildTheirBuffersAndDrawOneList)
{
    OPEN_OR_SKIP();
    STestEffector ef(1, R->mpWhiteTex);
    CRendElement* e = R->mfCreateRendElement(eRE_Leaves);
    ASSERT_NE(e, nullptr);
    CRELeaves* leaves = static_cast<CRELeaves*>(e);
    EXPECT_EQ(leaves->mfDraw(ef.mpEf, &ef.mpEf->mPasses.mpData[0]), 0);
    leaves->mnLeaves = 2;
    for (int i = 0; i < 8; i++)
    {
        leaves->mCorners.mfAddElem(SRE3f{ { (float)i, 0, 0 } });
        leaves->mColors.mfAddElem(SRE4b{ { 255, 128, 0, 255 } });
        leaves->mTexCoords.mfAddElem(SRE2f{ { 0, 1 } });
    }
    for (int i = 0; i < 2; i++)
        leaves->mNormals.mfAddElem(SRE3f{ { 0, 0, 1 } });
    H->TakeLog();
    leaves->mfBuildGeometry();
    std::vector<std::string> log = H->TakeLog();
    EXPECT_EQ(Count(log, "CreateVertexBuffer 288 0x8 0x152"), 1u) << ::testing::PrintToString(log);
    EXPECT_EQ(Count(log, "CreateIndexBuffer 24 0x8"), 1u) << ::testing::PrintToString(log);
    ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
    H->TakeLog();
    EXPECT_EQ(leaves->mfDraw(ef.mpEf, &ef.mpEf->mPasses.mpData[0]), 1);
    log = H->TakeLog();
    mpRender->mfUnLock();
    EXPECT_EQ(Count(log, "SetStreamSource 0 VB 36"), 1u);
    EXPECT_EQ(Count(log, "DrawIndexedPrimitive 4 0 8 0 4"), 1u) << ::testing::PrintToString(log);
    H->DeleteElement(e);
}

// Only the OpenGL driver draws shadow volumes: the list walk leaves out the
// entries of the stencil-shadow effector and draws the others.
TEST_F(DrawD3D8, TheWalkLeavesOutStencilShadowEntries)
{
    OPEN_OR_SKIP();
    SEffector**   table = *H->mpppEffectors;
    ASSERT_NE(table, nullptr);
    STestEffector shadow(1, R->mpWhiteTex), plain(1, R->mpWhiteTex);
    shadow.mpEf->meSort = plain.mpEf->meSort = 3;
    CRendElement* e = R->mfCreateRendElement(eRE_Leaves);
    CRELeaves*    leaves = static_cast<CRELeaves*>(e);
    leaves->mnLeaves = 1;
    for (int i = 0; i < 4; i++)
    {
        leaves->mCorners.mfAddElem(SRE3f{ { (float)i, 0, 0 } });
        leaves->mColors.mfAddElem(SRE4b{ { 255, 255, 255, 255 } });
        leaves->mTexCoords.mfAddElem(SRE2f{ { 0, 0 } });
    }
    leaves->mNormals.mfAddElem(SRE3f{ { 0, 0, 1 } });
    leaves->mfBuildGeometry();
    const int  slots[2] = { 2002, 2003 };
    SEffector* saved[2] = { table[slots[0]], table[slots[1]] };
    SEffector* savedShadow = *H->mppStencilShadow;
    table[slots[0]] = shadow.mpEf;
    table[slots[1]] = plain.mpEf;
    *H->mppStencilShadow = shadow.mpEf;
    SRenderItem* items = H->mpRenderItems;
    int          n = *H->mpNumRenderItems;
    struct SCase
    {
        const char* what;
        int         first, count;
        size_t      draws;
    } cases[] = { { "shadow only", 0, 1, 0 }, { "plain only", 1, 1, 1 }, { "both", 0, 2, 1 } };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        items[0] = { (uint32_t)slots[0] << RI_EF_SHIFT | 3u << 28, e };
        items[1] = { (uint32_t)slots[1] << RI_EF_SHIFT | 3u << 28, e };
        *H->mpNumRenderItems = 2;
        ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
        H->TakeLog();
        H->DrawAll(c.first, c.first + c.count);
        std::vector<std::string> log = H->TakeLog();
        mpRender->mfUnLock();
        EXPECT_EQ(Count(log, "DrawIndexedPrimitive 4 0 4 0 2"), c.draws) << ::testing::PrintToString(log);
    }
    *H->mpNumRenderItems = n;
    *H->mppStencilShadow = savedShadow;
    table[slots[0]] = saved[0];
    table[slots[1]] = saved[1];
    H->DeleteElement(e);
}

// A warp zone draws the portal's view, then its surfaces grouped by
// effector, one flush a group, at most eight groups a round: nine
// effectors take two rounds, the first effector's two surfaces one flush.
// The driver log frames the portal's view.
TEST_F(DrawD3D8, WarpZoneSurfacesFlushOncePerEffectorInRoundsOfEight)
{
    OPEN_OR_SKIP();
    std::vector<std::unique_ptr<STestEffector>> efs;
    for (int i = 0; i < 9; i++)
        efs.emplace_back(new STestEffector(1, R->mpWhiteTex));
    // A square 100 ahead facing the view, the next one 30 further left.
    auto face = [&](int ef, int n) {
        float y = -10 + 30.0f * (float)n;
        STestVertex q[4] = { { { 100, y, -10 }, { 0, 0 }, { 0, 0 }, 0xFFFFFFFFu },
                             { { 100, y, 10 }, { 0, 1 }, { 0, 0 }, 0xFFFFFFFFu },
                             { { 100, y + 20, 10 }, { 1, 1 }, { 0, 0 }, 0xFFFFFFFFu },
                             { { 100, y + 20, -10 }, { 1, 0 }, { 0, 0 }, 0xFFFFFFFFu } };
        return H->NewFace(efs[ef]->mpEf, q);
    };
    const std::string one = "DrawIndexedPrimitive 4 0 4 0 2", two = "DrawIndexedPrimitive 4 0 8 0 4",
                      three = "DrawIndexedPrimitive 4 0 12 0 6";
    struct SCase
    {
        const char*              what;
        std::vector<int>         effectorOf;     // a surface's effector
        std::vector<std::string> draws;
    } cases[] = {
        { "three surfaces, one effector", { 0, 0, 0 }, { three } },
        { "ten surfaces, nine effectors", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 0 }, { two, one, one, one, one, one, one, one, one } },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        SPortalGroup group{};
        for (int ef : c.effectorOf)
        {
            group.mpSurfaces[group.mnSurfaces] = face(ef, group.mnSurfaces);
            group.mnSurfaces++;
        }
        group.mnEntity = -1;
        SFrameDef frame = NoWorldFrame(0, 0, R->mnWidth, R->mnHeight);
        ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
        mpRender->mfRenderFrame(&frame);
        SViewDef outer = *H->mpView;
        FILE* log = tmpfile();
        ASSERT_NE(log, nullptr);
        FILE* saved = R->mpLogFile;
        R->mpLogFile = log;
        H->TakeLog();
        EXPECT_EQ(mpRender->mfRenderWarpZone(&group, &outer), 1);
        std::vector<std::string> calls = H->TakeLog();
        R->mpLogFile = saved;
        mpRender->mfUnLock();
        EXPECT_EQ(Matching(calls, "DrawIndexedPrimitive"), c.draws) << ::testing::PrintToString(calls);
        rewind(log);
        std::string text;
        for (int ch; (ch = fgetc(log)) != EOF;)
            text += (char)ch;
        fclose(log);
        size_t start = text.find("********** Start Render Portal **********"),
               end = text.find("********** End Render Portal **********");
        EXPECT_TRUE(start != std::string::npos && end != std::string::npos && start < end) << text;
        for (const auto& ef : efs)
            EXPECT_EQ(ef->mpEf->mpDrawRoutine, nullptr);
        for (int i = 0; i < group.mnSurfaces; i++)
            H->DeleteElement(group.mpSurfaces[i]);
    }
    // A group without surfaces has no view.
    SPortalGroup empty{};
    SViewDef     outer = *H->mpView;
    EXPECT_EQ(mpRender->mfRenderWarpZone(&empty, &outer), 0);
}

// With r_FogNoTess a fogged batch of an effector with state flag 0x08 or
// 0x10 gets one more draw: every vertex in the fog volume's colour, the fog
// texture blended on, with depth EQUAL unless flag 0x10 is set.
TEST_F(DrawD3D8, TheFogOverlayDrawsTheBatchAgainInTheFogsColour)
{
    OPEN_OR_SKIP();
    SRenderBuf& rb = *H->mpRenderBuf;
    STestEffector ef(1, R->mpWhiteTex);
    SFogVolume fog;
    memset(&fog, 0, sizeof fog);
    fog.color = 0x80336699u;
    const std::string equal = "SetRenderState " + std::to_string((int)D3DRS_ZFUNC) + " " + std::to_string((int)D3DCMP_EQUAL);
    struct SCase
    {
        uint32_t flags;
        size_t   draws;
        bool     depthEqual;
    } cases[] = { { 0x08, 2, true }, { 0x10, 2, false }, { 0, 1, false } };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.flags);
        ef.mpEf->mnStateFlags = c.flags;
        ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
        H->SetLog(true);
        H->RBStart(ef.mpEf, 0);
        FillTriangle(rb);
        rb.nFogVolume = 1;
        rb.pFogVolume = &fog;
        H->StateWord(0x100);
        H->TakeLog();
        mpRender->mfRB_End();
        std::vector<std::string> log = H->TakeLog();
        EXPECT_EQ(Count(log, "DrawIndexedPrimitive 4 0 3 0 1"), c.draws);
        EXPECT_EQ(Count(log, equal), c.depthEqual ? 1u : 0u) << ::testing::PrintToString(log);
        if (c.draws == 2)
        {
            uint8_t* data = nullptr;
            ASSERT_TRUE(SUCCEEDED(rb.pCurVB->mpVB->Lock(0, 0, &data, D3DLOCK_READONLY)));
            for (int i = 0; i < 3; i++)
            {
                uint32_t colour;
                memcpy(&colour, data + (size_t)i * rb.nVertStride + rb.nColorOffs, 4);
                EXPECT_EQ(colour, fog.color) << i;
            }
            rb.pCurVB->mpVB->Unlock();
        }
        mpRender->mfUnLock();
    }
}

TEST_F(DrawD3D8, FogVolumesAppendTheirPassesUpToTheListsRoom)
{
    OPEN_OR_SKIP();
    SRenderBuf& rb = *H->mpRenderBuf;
    struct SCase
    {
        int  passes;
        bool twoPart;
        int  drawn;
        bool warns;
    } cases[] = {
        { 1, false, 2, false }, { 30, false, 31, false }, { 31, false, 31, true },
        { 1, true, 3, false },  { 29, true, 31, false },  { 30, true, 30, true },
    };
    Set("r_FogNoTess", "0");
    for (const SCase& c : cases)
    {
        Set("r_TwoPartFog", c.twoPart ? "1" : "0");
        STestEffector ef(c.passes, R->mpWhiteTex);
        mSystem.mText.clear();
        H->RBStart(ef.mpEf, 3);
        EXPECT_EQ(rb.nPasses, c.drawn) << c.passes << " passes, two-part " << c.twoPart;
        EXPECT_EQ(rb.nFogVolume, 3);
        EXPECT_EQ(mSystem.mText.find("overflowed Effector layer") != std::string::npos, c.warns) << c.passes;
        mpRender->mfRB_End();
        // Without a fog number the effector's own passes.
        H->RBStart(ef.mpEf, 0);
        EXPECT_EQ(rb.nPasses, c.passes);
        mpRender->mfRB_End();
    }
    Set("r_TwoPartFog", "0");
    Set("r_FogNoTess", FindVariable("r_FogNoTess")->mpDefault);
}

TEST_F(DrawD3D8, RoutinesAndDeviceCodesFollowTheirTables)
{
    Construct();
    // Kind 2 (command-stream bones, whose batches hold triangle lists) is
    // kind 0's routine; every other kind its own.
    std::vector<DrawRoutineFunc> r;
    for (int k = 0; k <= 6; k++)
        r.push_back(mpRender->mfGetDrawRoutine(k));
    EXPECT_EQ(mpRender->mfGetDrawRoutine(7), nullptr);
    EXPECT_EQ(r[2], r[0]);
    for (int a : { 0, 1, 3, 4, 5, 6 })
        for (int b : { 0, 1, 3, 4, 5, 6 })
            if (a != b)
                EXPECT_NE(r[(size_t)a], r[(size_t)b]) << a << " " << b;
    struct SOp
    {
        int   code;
        DWORD op;
    } ops[] = { { 0, D3DTOP_DISABLE },   { 1, D3DTOP_MODULATE },  { 2, D3DTOP_MODULATE2X },
                { 3, D3DTOP_MODULATE4X }, { 4, D3DTOP_BLENDDIFFUSEALPHA }, { 5, D3DTOP_MODULATE },
                { 6, D3DTOP_ADD },       { 7, D3DTOP_ADDSIGNED }, { 8, D3DTOP_MODULATE },
                { 9, D3DTOP_BUMPENVMAP }, { 10, D3DTOP_SELECTARG1 }, { 11, D3DTOP_MODULATE } };
    for (const SOp& o : ops)
        EXPECT_EQ(H->ColorOp(o.code), o.op) << o.code;
    EXPECT_EQ(H->CullMode(0, false), (DWORD)D3DCULL_CCW);
    EXPECT_EQ(H->CullMode(1, false), (DWORD)D3DCULL_CW);
    EXPECT_EQ(H->CullMode(0, true), (DWORD)D3DCULL_CW);
    EXPECT_EQ(H->CullMode(1, true), (DWORD)D3DCULL_CCW);
    EXPECT_EQ(H->CullMode(2, true), (DWORD)D3DCULL_NONE);
}

TEST_F(DrawD3D8, The512thLightmapIsFatal)
{
    OPEN_OR_SKIP();
    CLight* light = *H->mppLight;
    ASSERT_NE(light, nullptr);
    std::vector<unsigned char> block(128 * 128 * 4, 0x80);
    light->mfStartUpload(nullptr);
    for (int i = 0; i < 511; i++)
        light->mfUploadBlock(block.data());
    EXPECT_EQ(*H->mpNumLightmaps, 511);
    EXPECT_THROW(light->mfUploadBlock(block.data()), const char*);
    EXPECT_NE(mSystem.mFatal.find("CLightD3D::mfUploadBlock() - MAX_LIGHTSURFS exceeded"), std::string::npos);
    light->mfEndUpload();
}

// The fog texture is the sample set's "T00/fog" (256 x 32 with alpha), not
// the stand-in for a missing texture.
TEST_F(DrawD3D8, TheFogTextureIsTheSampleRamp)
{
    const char* build = getenv("NORVA_BUILD");
    std::string textures = std::string(build ? build : "..") + "/Data/Textures/";
    mServices.szTexturesPath = const_cast<char*>(textures.c_str());
    OPEN_OR_SKIP();
    STexPic* fog = R->mpFogTex;
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(fog->mnSrcWidth, 256);
    EXPECT_EQ(fog->mnSrcHeight, 32);
    EXPECT_EQ(fog->mnSrcType, DSRC_RGBA);
    EXPECT_NE(fog, R->mpNoTex);
    EXPECT_TRUE(fog->mnFlags & DTF_ALPHA);
}

// The render buffer's device buffers go with a device that recovery
// replaces: the first batch on the new device makes them again and draws.
TEST_F(DrawD3D8, ANewDeviceAfterRecoveryGetsNewRenderBuffers)
{
    OPEN_OR_SKIP();
    SRenderBuf&   rb = *H->mpRenderBuf;
    STestEffector ef(1, R->mpWhiteTex);
    ASSERT_TRUE(H->Inject("TestCooperativeLevel:1:D3DERR_DEVICENOTRESET"));
    H->TakeLog();
    ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1) << mSystem.mText;
    H->RBStart(ef.mpEf, 0);
    ASSERT_NE(rb.pVerts, nullptr);
    FillTriangle(rb);
    mpRender->mfRB_End();
    mpRender->mfUnLock();
    std::vector<std::string> log = H->TakeLog();
    EXPECT_EQ(Count(log, "CreateDevice"), 1u) << "the device was rebuilt";
    EXPECT_EQ(Count(log, "CreateVertexBuffer"), 5u);
    EXPECT_EQ(Count(log, "CreateIndexBuffer"), 2u);
    EXPECT_EQ(Count(log, "DrawIndexedPrimitive 4 0 3 0 1"), 1u);
    EXPECT_EQ(mSystem.mText.find("DrawIndexedPrimitive error"), std::string::npos) << mSystem.mText;
}

// The walk starts at the sorted list's first entry: an effector of sort
// class 0 there is fatal, whatever stands behind it.
TEST_F(DrawD3D8, ARenderListStartingWithSortClassZeroIsFatal)
{
    OPEN_OR_SKIP();
    SEffector**   table = *H->mpppEffectors;
    ASSERT_NE(table, nullptr);
    STestEffector bad(1, R->mpWhiteTex), good(1, R->mpWhiteTex);
    strcpy(bad.mpEf->msName, "test/unsorted");
    bad.mpEf->meSort = 0;
    good.mpEf->meSort = 3;
    const int slots[2] = { 2000, 2001 };
    SEffector* saved[2] = { table[slots[0]], table[slots[1]] };
    table[slots[0]] = bad.mpEf;
    table[slots[1]] = good.mpEf;
    // Entered in the reverse of the sorted order; the element is never filled.
    SRenderItem* items = H->mpRenderItems;
    int          n = *H->mpNumRenderItems;
    items[0] = { (uint32_t)slots[1] << RI_EF_SHIFT | 3u << 28, reinterpret_cast<CRendElement*>(16) };
    items[1] = { (uint32_t)slots[0] << RI_EF_SHIFT, reinterpret_cast<CRendElement*>(16) };
    *H->mpNumRenderItems = 2;
    ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
    EXPECT_THROW(H->DrawAll(0, 2), const char*);
    EXPECT_NE(mSystem.mFatal.find("ERROR: bad eSort value (0) in Effector 'test/unsorted'"), std::string::npos)
        << mSystem.mFatal;
    mpRender->mfUnLock();
    *H->mpNumRenderItems = n;
    table[slots[0]] = saved[0];
    table[slots[1]] = saved[1];
}

// Hardware lights: the dynamic lights (not the detail light) as point
// lights up to the device's limit, numbered from 1; off disables each one
// that was enabled and switches lighting off.
TEST_F(DrawD3D8, HardwareLightsStopAtTheDevicesLimitAndGoOffEach)
{
    mConfig.mHAL.MaxActiveLights = 3;
    OPEN_OR_SKIP();
    SDLight lights[4] = {};
    for (int i = 0; i < 4; i++)
    {
        lights[i].mRadius = 100;
        lights[i].mColor[0] = 1;
    }
    lights[1].mnFlags = DLF_DETAIL;
    SFrameDef saved = *H->mpFrameDef;
    H->mpFrameDef->mpDLights = lights;
    H->mpFrameDef->mnNumDLights = 4;
    H->TakeLog();
    mpRender->mfSetupHWLights(1);
    std::vector<std::string> log = H->TakeLog();
    EXPECT_EQ(Matching(log, "SetLight "), (std::vector<std::string>{ "SetLight 1 1" }));
    EXPECT_EQ(Matching(log, "LightEnable "), (std::vector<std::string>{ "LightEnable 1 1" }));
    std::string lighting = "SetRenderState " + std::to_string((int)D3DRS_LIGHTING) + " ";
    EXPECT_EQ(Matching(log, lighting), (std::vector<std::string>{ lighting + "1" }));
    mpRender->mfSetupHWLights(0);
    log = H->TakeLog();
    EXPECT_EQ(Matching(log, "LightEnable "), (std::vector<std::string>{ "LightEnable 1 0" }));
    EXPECT_EQ(Matching(log, lighting), (std::vector<std::string>{ lighting + "0" }));
    // Off again: nothing was on.
    mpRender->mfSetupHWLights(0);
    EXPECT_TRUE(Matching(H->TakeLog(), "LightEnable ").empty());
    *H->mpFrameDef = saved;
}

// Dynamic-light and detail passes redraw the batch's triangles inside the
// light's square: an ordinary light once, the detail light r_DetailNums
// times (the second at a quarter of the radius), a light whose square holds
// no triangle not at all.
TEST_F(DrawD3D8, LightPassesDrawOnlyWhereTheLightsSquareReaches)
{
    OPEN_OR_SKIP();
    SRenderBuf&   rb = *H->mpRenderBuf;
    STestEffector ef(1, R->mpWhiteTex);
    ef.mpEf->mpDetailTexture = R->mpWhiteTex;
    struct SCase
    {
        bool        detail;
        const char* nums;
        float       x;          // the light over (x, 0); the triangle lies at the origin
        size_t      draws;      // the pass's own draw included
    } cases[] = {
        { false, "1", 0, 2 }, { false, "1", 5000, 1 }, { true, "2", 0, 3 }, { true, "1", 0, 2 }, { true, "2", 5000, 1 },
    };
    SFrameDef saved = *H->mpFrameDef;
    ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
    for (const SCase& c : cases)
    {
        SDLight light{};
        light.mOrigin[0] = light.mWorkOrigin[0] = c.x;
        light.mRadius = 100;
        light.mColor[0] = light.mColor[1] = light.mColor[2] = 1;
        light.mnFlags = c.detail ? DLF_DETAIL : 0;
        H->mpFrameDef->mpDLights = &light;
        H->mpFrameDef->mnNumDLights = 1;
        Set("r_DetailNums", c.nums);
        H->RBStart(ef.mpEf, 0);
        FillTriangle(rb);
        rb.nDynLightMask = 1;
        H->TakeLog();
        mpRender->mfRB_End();
        std::vector<std::string> log = H->TakeLog();
        EXPECT_EQ(Count(log, "DrawIndexedPrimitive 4 0 3 0 1"), c.draws)
            << "detail " << c.detail << " nums " << c.nums << " at " << c.x;
    }
    mpRender->mfUnLock();
    Set("r_DetailNums", FindVariable("r_DetailNums")->mpDefault);
    *H->mpFrameDef = saved;
    EXPECT_EQ(mSystem.mText.find("DrawIndexedPrimitive error"), std::string::npos) << mSystem.mText;
}

} // namespace
