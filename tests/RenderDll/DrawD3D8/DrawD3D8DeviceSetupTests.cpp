// Device creation and set-up over the layer's recording backend: feature
// flags from caps, the pixel formats, the report, failed creations and
// viewports, and the release.
#include "RenderDll/DrawD3D8_dll/D3DDevice.h"
#include "RenderDll/DrawD3D8_dll/D3DGamma.h"
#include <cstring>
#include "Platform/D3D8/D3D8Test.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Brings up a CD3DDevice on the recording backend and checks what it derives from the caps, what
// it prints and which device calls it makes. The fixture fills mConfig with a modest adapter; a
// test changes the config, the settings or the injected results and then calls Open, which goes
// from adapter list to finished device. Results are read from the device's fields, from gOut,
// where Print collects the messages, and from the call log, which is emptied whenever it is taken.
// Later tests use the open device for lost-device frames and gamma ramps.
HWND const FAKE_WINDOW = reinterpret_cast<HWND>(0x1000);
// Shared by all tests because the print hook is a plain function without a context pointer; SetUp
// empties it.
std::vector<std::string> gOut;

void Print(int, const char* text)
{
    gOut.push_back(text);
}

// Looks for a whole line, so the expected text must include its leading blanks and the newline.
bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class D3DDeviceSetup : public ::testing::Test
{
protected:
    SD3D8RecordConfig               mConfig;
    IDirect3D8*                     mpD3D = nullptr;
    std::unique_ptr<CD3DDeviceList> mpList = std::make_unique<CD3DDeviceList>();
    std::unique_ptr<CD3DDevice>     mpDev = std::make_unique<CD3DDevice>();
    SD3DVideoSettings               mVideo;
    SD3DDeviceSettings              mSettings;

    void SetUp() override
    {
        gOut.clear();
        D3D8TestClearInjections();
        mConfig.mHAL = D3D8TestDefaultCaps();
        mConfig.mAdapters[0].mModes = { { 640, 480, 60, D3DFMT_X8R8G8B8 }, { 800, 600, 60, D3DFMT_X8R8G8B8 } };
        // The order matters: the test for 16-bit textures removes the first two entries to take
        // away 8888 and 4444.
        for (D3DFORMAT f : { D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5,
                             D3DFMT_P8 })
            mConfig.mFormats.push_back({ 0, D3DRTYPE_TEXTURE, f });
        mConfig.mFormats.push_back({ D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16_LOCKABLE });
        // The depth format is listed twice, once as a surface the adapter can make and once as a
        // match for the X8R8G8B8 target.
        mConfig.mMatches.push_back({ D3DFMT_X8R8G8B8, D3DFMT_D16_LOCKABLE });
        mpList->mfnPrint = Print;
        mpDev->mfnPrint = Print;
        mpDev->mhWnd = FAKE_WINDOW;
    }
    void TearDown() override
    {
        // The device lets go of its resources while the Direct3D object and the recording backend
        // are still there; each test ends here, including those whose creation failed.
        mpDev->mfRelease();
        if (mpD3D)
            mpD3D->Release();
        D3D8TestUseRecording(nullptr);
        D3D8TestClearInjections();
        D3D8TestTakeLog();
    }
    // Changes to mConfig, mVideo and mSettings belong before this call. It returns the result of
    // the environment set-up, so tests can expect a failure from it; the steps before that are
    // checked here.
    HRESULT Open()
    {
        D3D8TestUseRecording(&mConfig);
        mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
        EXPECT_NE(mpD3D, nullptr);
        EXPECT_EQ(mpList->mfBuild(mpD3D, mVideo), 0);
        EXPECT_EQ(mpList->mfChoose("auto", mVideo), 1);
        mpDev->mpD3D = mpD3D;
        // The device gets a plain pointer and the fixture keeps ownership of the list.
        mpDev->mpList = mpList.get();
        return mpDev->mfInitialize3DEnvironment(mVideo, mSettings, 320, 240);
    }
};

TEST_F(D3DDeviceSetup, FullScreenDeviceReportsItsFeatures)
{
    mVideo.mbFullScreen = 1;
    mVideo.mnWidth = 800;
    mVideo.mnHeight = 600;
    ASSERT_EQ(Open(), 0);
    EXPECT_TRUE(mpDev->mbReady);
    EXPECT_EQ(mpDev->mPresent.BackBufferWidth, 800u);
    EXPECT_EQ(mpDev->mPresent.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(mpDev->mnDepthBits, 16);
    EXPECT_TRUE(mpDev->mnFlags & RF_MULTITEXTURE);
    EXPECT_TRUE(mpDev->mnFlags & RF_COMPRESSED);
    EXPECT_TRUE(mpDev->mnFlags & RF_LOCKABLEZ);
    EXPECT_FALSE(mpDev->mnFlags & RF_HWGAMMA);
    EXPECT_FALSE(mpDev->mnFlags & RF_PALETTED);     // r_PalettedTextures off
    EXPECT_EQ(mpDev->mnStateWord, 0x10100u);
    EXPECT_EQ(mpDev->mFillers.mnEntry[0][FILLKIND_COLOR], FILLER_8888_8888);
    EXPECT_TRUE(Has(gOut, "D3D Detected: Generic 3D accelerator\n"));
    EXPECT_TRUE(Has(gOut, "  Using '8888' pixel texture format\n"));
    EXPECT_TRUE(Has(gOut, "  Using 'DXT1' pixel texture format\n"));
    EXPECT_FALSE(Has(gOut, "  Using '4444' pixel texture format\n"));     // 8888 found first
    EXPECT_TRUE(Has(gOut, "D3D Adapter: VendorId = 0\n"));
    std::string desc = mpDev->msDeviceDesc;
    EXPECT_EQ(desc, "HAL (hw vp): Recording adapter");

    std::vector<std::string> report = mpDev->mfStatsReport(mSettings);
    // Only these lines are looked for; the report may hold others, and their order is not checked.
    for (const char* line : { " Hardware acceleration: Yes\n", " Gamma control: Software\n",
                              " Use multitexture mode: Yes (4 texture(s))\n", " Full screen only: No\n",
                              " Z Buffer Locking: Yes\n", " Current Resolution: 800x600x32 Full Screen\n",
                              " Maximum Resolution: 800x600\n", " Use 32 bits textures\n",
                              " Far Z plane: 4096\n\n" })
        EXPECT_TRUE(Has(report, line)) << line;

    // Release: the saved ramp goes back, and an 800 x 600 device resets to
    // 640 x 480.
    D3D8TestTakeLog();
    // The log was emptied just before, so the calls found below all come from the release.
    mpDev->mfRelease();
    std::vector<std::string> log = D3D8TestTakeLog();
    ASSERT_GE(log.size(), 2u);
    // rfind with position 0 tests for a prefix, so the arguments after the call's name do not
    // matter.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& s) { return s.rfind("SetGammaRamp", 0) == 0; }));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& s) { return s.rfind("Reset 640x480", 0) == 0; }));
    EXPECT_TRUE(Has(gOut, "Reset OK\n"));
    EXPECT_EQ(mpDev->mpDevice, nullptr);
}

TEST_F(D3DDeviceSetup, FlagsFollowTheCaps)
{
    // The caps are changed before Open, because the flags are worked out from them during set-up.
    mConfig.mHAL.Caps2 |= D3DCAPS2_FULLSCREENGAMMA;
    mConfig.mHAL.MaxSimultaneousTextures = 2;
    mConfig.mHAL.VertexShaderVersion = D3DVS_VERSION(1, 1);
    mConfig.mHAL.RasterCaps |= D3DPRASTERCAPS_ANISOTROPY;
    mConfig.mHAL.MaxAnisotropy = 4;
    // Taking the mipmap cap away must set RF_NOMIPMAPS and also switch off the caller's own
    // mbUseMipmapping setting.
    mConfig.mHAL.TextureCaps &= ~(DWORD)D3DPTEXTURECAPS_MIPMAP;
    mConfig.mHAL.StencilCaps = 0;
    mSettings.mbCompressTextures = 0;
    mSettings.mbPalettedTextures = 1;
    ASSERT_EQ(Open(), 0);
    uint32_t f = mpDev->mnFlags;
    EXPECT_TRUE(f & RF_HWGAMMA);
    // Two textures at once stop at the GeForce2 flag, although the caps also report vertex shader
    // version 1.1.
    EXPECT_TRUE(f & RF_GEFORCE2);
    EXPECT_FALSE(f & RF_GEFORCE3);
    EXPECT_TRUE(f & RF_ANISOTROPIC);
    EXPECT_EQ(mpDev->mnMaxAnisotropy, 4);
    EXPECT_TRUE(f & RF_NOMIPMAPS);
    EXPECT_EQ(mSettings.mbUseMipmapping, 0);
    // A format alone is not enough: P8 and the DXT formats are all on offer, and the two settings
    // turn paletted textures on and compressed ones off.
    EXPECT_TRUE(f & RF_PALETTED);
    EXPECT_FALSE(f & RF_COMPRESSED);
    EXPECT_EQ(mpDev->mnStencilBits, 0);
    EXPECT_TRUE(Has(gOut, "D3D Driver: Mipmapping not available with this driver\n"));
    EXPECT_TRUE(Has(gOut, "D3D Driver: Supports MaxAnisotropy level 4\n"));
    EXPECT_TRUE(Has(mpDev->mfStatsReport(mSettings), " Gamma control: Hardware\n"));
    EXPECT_TRUE(Has(mpDev->mfStatsReport(mSettings), " Use Hardware Effectors for GeForce2 Chip\n"));
}

TEST_F(D3DDeviceSetup, SixteenBitTexturesWithoutTheirAlphaFormat)
{
    // No 8888 and no 4444: 16-bit textures, alpha from 1555, one warning.
    mConfig.mFormats.erase(mConfig.mFormats.begin(), mConfig.mFormats.begin() + 2);
    mConfig.mFormats.push_back({ 0, D3DRTYPE_TEXTURE, D3DFMT_A1R5G5B5 });
    ASSERT_EQ(Open(), 0);
    // With both larger alpha formats gone, colour falls back to 565 and alpha to the 1555 format
    // added above.
    EXPECT_EQ(mpDev->mnTextureBits, 16);
    EXPECT_EQ(mpDev->mFillers.mnEntry[0][FILLKIND_ALPHA], FILLER_8888_1555);
    EXPECT_EQ(mpDev->mFillers.mnEntry[1][FILLKIND_COLOR], FILLER_8888_0565);
    // Counts the warning instead of just finding it, so a repeated message fails the test.
    EXPECT_EQ(std::count(gOut.begin(), gOut.end(), "Can't find Pixel formats with alpha components\n"), 1);
}

TEST_F(D3DDeviceSetup, RefusedCreationAndViewport)
{
    ASSERT_TRUE(D3D8TestInject("CreateDevice:1:D3DERR_NOTAVAILABLE"));
    EXPECT_EQ(Open(), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(mpDev->mpDevice, nullptr);
    EXPECT_FALSE(mpDev->mbReady);
    // The fixture is used for a second Open, which overwrites mpD3D, so the first object has to be
    // released here by hand.
    mpDev->mfRelease();
    mpD3D->Release();
    mpD3D = nullptr;

    gOut.clear();
    D3D8TestClearInjections();
    // This time the device is created and a later step fails, so the set-up has to undo a device
    // that already exists.
    ASSERT_TRUE(D3D8TestInject("SetViewport:1:D3DERR_INVALIDCALL"));
    EXPECT_EQ(Open(), D3DERR_INVALIDCALL);
    EXPECT_TRUE(Has(gOut, "SetViewport failed (D3DERR_INVALIDCALL)\n"));
    EXPECT_EQ(mpDev->mpDevice, nullptr);    // released by the error report
}

} // namespace

namespace {

int gRebuilds = 0;
// Stands in for the renderer's rebuild: it counts its calls and returns the int behind the
// pointer, so a test can switch between success and failure by changing a local variable.
int Rebuild(void* ok)
{
    gRebuilds++;
    return *static_cast<int*>(ok);
}

// Matches the whole entry, which works for calls logged without arguments, such as BeginScene.
int Count(const std::vector<std::string>& log, const std::string& call)
{
    return (int)std::count(log.begin(), log.end(), call);
}

TEST_F(D3DDeviceSetup, FrameBeginWaitsOutALostDevice)
{
    ASSERT_EQ(Open(), 0);
    int ok = 1;
    const char* fatal = nullptr;
    gRebuilds = 0;
    D3D8TestTakeLog();

    // Lost twice, then ready for a reset: no scene until the rebuild.
    ASSERT_TRUE(D3D8TestInject("TestCooperativeLevel:1:D3DERR_DEVICELOST"));
    // The number picks the call that gets the result: calls one and two report a lost device, and
    // call three one that can be reset.
    ASSERT_TRUE(D3D8TestInject("TestCooperativeLevel:2:D3DERR_DEVICELOST"));
    ASSERT_TRUE(D3D8TestInject("TestCooperativeLevel:3:D3DERR_DEVICENOTRESET"));
    EXPECT_EQ(mpDev->mfBeginFrame(false, Rebuild, &ok, &fatal), 0);
    EXPECT_EQ(mpDev->mfBeginFrame(false, Rebuild, &ok, &fatal), 0);
    EXPECT_TRUE(mpDev->mbDeviceLost);
    // Taking the log empties it, so the count of one after the rebuild covers the third frame
    // only.
    EXPECT_EQ(Count(D3D8TestTakeLog(), "BeginScene"), 0);
    EXPECT_EQ(gRebuilds, 0);
    EXPECT_EQ(mpDev->mfBeginFrame(true, Rebuild, &ok, &fatal), 1);
    EXPECT_EQ(gRebuilds, 1);
    EXPECT_EQ(fatal, nullptr);
    EXPECT_FALSE(mpDev->mbDeviceLost);
    std::vector<std::string> log = D3D8TestTakeLog();
    EXPECT_EQ(Count(log, "BeginScene"), 1);
    mpDev->mfEndFrame();
    log = D3D8TestTakeLog();
    EXPECT_EQ(Count(log, "EndScene"), 1);

    // A lost device that comes back ready is rebuilt too; a failed rebuild
    // gives the fatal text.
    D3D8TestClearInjections();
    ASSERT_TRUE(D3D8TestInject("TestCooperativeLevel:1:D3DERR_DEVICELOST"));
    // This frame only marks the device as lost. The next one has no injected result left and finds
    // the device ready, but must rebuild because of that mark.
    EXPECT_EQ(mpDev->mfBeginFrame(false, Rebuild, &ok, &fatal), 0);
    ok = 0;
    EXPECT_EQ(mpDev->mfBeginFrame(false, Rebuild, &ok, &fatal), 0);
    // The counter runs on from the first part: one rebuild there and one here, the one that fails.
    EXPECT_EQ(gRebuilds, 2);
    EXPECT_STREQ(fatal, "Failed resetting 3D environment\n");

    // A refused scene gives 0.
    D3D8TestClearInjections();
    ASSERT_TRUE(D3D8TestInject("BeginScene:1:D3DERR_INVALIDCALL"));
    // ok is still 0, so another rebuild would fail with the fatal text. The null pointer
    // afterwards shows that none was tried and that the old text is cleared at the start of a
    // frame.
    EXPECT_EQ(mpDev->mfBeginFrame(false, Rebuild, &ok, &fatal), 0);
    EXPECT_EQ(fatal, nullptr);
}

TEST_F(D3DDeviceSetup, GammaRampOnlyWithHardwareGamma)
{
    ASSERT_EQ(Open(), 0);
    D3D8TestTakeLog();
    mpDev->mfSetGammaRamp(2.2f, 0);
    EXPECT_TRUE(D3D8TestTakeLog().empty());     // software gamma

    // Sets the flag by hand, as the default caps give software gamma; the same call must now reach
    // the device.
    mpDev->mnFlags |= RF_HWGAMMA;
    mpDev->mfSetGammaRamp(2.2f, 1);
    EXPECT_EQ(D3D8TestTakeLog(), std::vector<std::string> { "SetGammaRamp 0x0" });
    D3DGAMMARAMP ramp;
    mpDev->mpDevice->GetGammaRamp(&ramp);
    uint16_t want[256];
    D3DBuildGammaRamp(2.2f, 1, want);
    // Compares all 256 entries of one channel with a ramp built from the same gamma and second
    // argument.
    EXPECT_EQ(memcmp(ramp.green, want, sizeof want), 0);
    // The top entry is 255 * 256 = 65280, not the full 16-bit 65535.
    EXPECT_EQ(ramp.blue[255], 255 * 256);
}

} // namespace
