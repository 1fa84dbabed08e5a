// The Direct3D driver's device list, depth-stencil search and choice of
// adapter, device and mode over the layer's recording backend.
#include "RenderDll/DrawD3D8_dll/D3DDeviceList.h"
#include "Platform/D3D8/D3D8Test.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Filled by Print(), which has no context argument, so the lines live at file scope. SetUp()
// empties it, and tests that check messages case by case empty it again.
std::vector<std::string> gPrinted;

void Print(int, const char* text)
{
    gPrinted.push_back(text);
}

// Compares whole lines, so an expected text must include its trailing newline.
bool Printed(const std::string& line)
{
    for (const std::string& s : gPrinted)
        if (s == line)
            return true;
    return false;
}

// Callers pass ALL_DEPTHS and ALL_DEPTHS + 7 as an iterator range, so the 7 must change together
// with this array.
const D3DFORMAT ALL_DEPTHS[] = { D3DFMT_D16_LOCKABLE, D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8,
                                 D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32 };

// Offers each depth format twice over: as a depth-stencil surface and as a match for all three
// render target formats. It only appends, so a test that wants a smaller set must clear mFormats
// and mMatches first.
void AddDepths(SD3D8RecordConfig& c, std::vector<D3DFORMAT> depths)
{
    for (D3DFORMAT d : depths)
    {
        c.mFormats.push_back({ D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, d });
        for (D3DFORMAT target : { D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5 })
            c.mMatches.push_back({ target, d });
    }
}

// Tests edit mConfig and mVideo, then call Build() to list the devices and mfChoose() to pick one.
// A change to mConfig made after Build() needs another Build() before its effect on the list is
// checked.
class D3DDeviceChoice : public ::testing::Test
{
protected:
    SD3D8RecordConfig               mConfig;
    IDirect3D8*                     mpD3D = nullptr;
    // One list serves repeated Build() calls within a test, and the tests expect the counts of the
    // latest build only, such as mnAdapters being 0 again after builds that found an adapter.
    std::unique_ptr<CD3DDeviceList> mpList = std::make_unique<CD3DDeviceList>();
    SD3DVideoSettings               mVideo;

    void SetUp() override
    {
        gPrinted.clear();
        mConfig.mHAL = D3D8TestDefaultCaps();
        mConfig.mREF = D3D8TestDefaultCaps();
        mConfig.mAdapters[0].mModes = { { 640, 480, 60, D3DFMT_X8R8G8B8 }, { 800, 600, 60, D3DFMT_X8R8G8B8 },
                                        { 800, 600, 75, D3DFMT_X8R8G8B8 }, { 800, 600, 60, D3DFMT_R5G6B5 },
                                        { 640, 480, 85, D3DFMT_X8R8G8B8 } };
        AddDepths(mConfig, { ALL_DEPTHS, ALL_DEPTHS + 7 });
        mpList->mfnPrint = Print;
    }
    void TearDown() override
    {
        // Build() may have failed or never run, so the interface can be null here. The recording
        // configuration is withdrawn only after the release, and the log is taken and dropped so
        // that it does not reach the next test.
        if (mpD3D)
            mpD3D->Release();
        D3D8TestUseRecording(nullptr);
        D3D8TestTakeLog();
    }
    HRESULT Build()
    {
        // A second build in the same test replaces the interface, so the earlier one is released
        // first.
        if (mpD3D)
            mpD3D->Release();
        D3D8TestUseRecording(&mConfig);
        mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
        EXPECT_NE(mpD3D, nullptr);
        return mpD3D ? mpList->mfBuild(mpD3D, mVideo) : E_FAIL;
    }
};

TEST_F(D3DDeviceChoice, FullScreenPicksTheClosestModeListedOnce)
{
    mVideo.mbFullScreen = 1;
    mVideo.mnWidth = 800;
    mVideo.mnHeight = 600;
    mVideo.mnColorDepth = 32;
    // The five configured modes come down to three: 640x480x32 at 60 and 85 Hz merge, 800x600x32
    // at 60 and 75 Hz merge, and 800x600x16 stands alone.
    ASSERT_EQ(Build(), 0);
    ASSERT_EQ(mpList->mnAdapters, 1);
    const SDeviceRecord& hal = mpList->mAdapters[0].mDevices[0];
    EXPECT_EQ(mpList->mAdapters[0].mnDevices, 1);    // no reference device configured
    // Refresh rates are ignored; format descending, then width and height.
    ASSERT_EQ(hal.mnModes, 3);
    // D3DFMT_R5G6B5 is 23 and D3DFMT_X8R8G8B8 is 22, so the 16-bit mode sorts first although it
    // has fewer bits.
    EXPECT_EQ(hal.mModes[0].mFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(hal.mModes[1].mnWidth, 640);
    EXPECT_EQ(hal.mModes[2].mnWidth, 800);
    EXPECT_EQ(hal.mModes[2].mnBehavior, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    EXPECT_EQ(mpList->mAdapters[0].mnMaxWidth, 800);

    ASSERT_EQ(mpList->mfChoose("auto", mVideo), 1);
    EXPECT_EQ(mpList->mnChosen, 0);
    // Index 2 in the sorted list is 800x600 in 32 bits, the exact request, hence the error of 0.
    EXPECT_EQ(mpList->mfChosenDevice()->mnCurMode, 2);
    EXPECT_TRUE(Printed("Best-match display mode: 800x600x32 (Error=0)\n"));
    EXPECT_EQ(mpList->mnColorBits, 32);
    EXPECT_EQ(mpList->mnTextureBits, 32);

    // 700 x 500 x 16: 640 x 480 x 32 is 60 + 20 + 16 away, 800 x 600 x 16
    // 100 + 100, so the 32-bit 640 x 480 wins.
    mVideo.mnWidth = 700;
    mVideo.mnHeight = 500;
    mVideo.mnColorDepth = 16;
    mVideo.mnTextureBits = 16;
    ASSERT_EQ(mpList->mfChoose("Primary", mVideo), 1);
    EXPECT_TRUE(Printed("Best-match display mode: 640x480x32 (Error=96)\n"));
    // mfChoose() writes the chosen mode back into the settings, so they no longer hold the 700 x
    // 500 x 16 request.
    EXPECT_EQ(mVideo.mnWidth, 640);
    EXPECT_EQ(mVideo.mnColorDepth, 32);
    // The requested texture depth stays at 16 even though the winning mode is 32-bit.
    EXPECT_EQ(mpList->mnTextureBits, 16);
}

TEST_F(D3DDeviceChoice, DepthAndStencilRequestsAreClampedAndSearchedInOrder)
{
    struct Case
    {
        int zDepth, stencil;
        std::vector<D3DFORMAT> offered;
        // What the list reports after clamping and falling back, which can differ from both the
        // request and the bits of the format found.
        int reqDepth, reqStencil;
        D3DFORMAT want;     // D3DFMT_UNKNOWN: no usable mode
    };
    // Depth is clamped to 15..32 and stencil to 0..8: 8 becomes 15, 40 becomes 32, 12 becomes 8
    // and -3 becomes 0. A deeper format satisfies a smaller request, so 16 with only D24X8 offered
    // takes D24X8 while the reported request stays 16.
    const Case cases[] = {
        { 8, 0, { ALL_DEPTHS, ALL_DEPTHS + 7 }, 15, 0, D3DFMT_D16_LOCKABLE },
        { 16, 0, { D3DFMT_D16, D3DFMT_D32 }, 16, 0, D3DFMT_D16 },
        { 40, 0, { ALL_DEPTHS, ALL_DEPTHS + 7 }, 32, 0, D3DFMT_D32 },
        { 24, 12, { ALL_DEPTHS, ALL_DEPTHS + 7 }, 24, 8, D3DFMT_D24S8 },
        { 16, -3, { D3DFMT_D24X8 }, 16, 0, D3DFMT_D24X8 },
        { 15, 1, { D3DFMT_D15S1, D3DFMT_D24S8 }, 15, 1, D3DFMT_D15S1 },
        { 24, 4, { D3DFMT_D24X4S4, D3DFMT_D32 }, 24, 4, D3DFMT_D24X4S4 },
        // 24 bits with stencil 8 fails, then stencil 0 takes D24X8.
        { 24, 8, { D3DFMT_D24X8, D3DFMT_D16 }, 24, 0, D3DFMT_D24X8 },
        // Only D16 left: 32 and 24 with stencil 8, 4, 0, then 16 with 8, 4, 0.
        { 32, 8, { D3DFMT_D16 }, 16, 0, D3DFMT_D16 },
        { 32, 0, {}, 0, 0, D3DFMT_UNKNOWN },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.zDepth << "/" << c.stencil);
        // SetUp() offered all seven depth formats; both lists are emptied so that only the formats
        // of this case remain.
        mConfig.mFormats.clear();
        mConfig.mMatches.clear();
        AddDepths(mConfig, c.offered);
        mVideo.mnZDepth = c.zDepth;
        mVideo.mnStencilDepth = c.stencil;
        HRESULT hr = Build();
        if (c.want == D3DFMT_UNKNOWN)
        {
            // Without a usable depth format the adapter is not listed at all, so there is no first
            // mode to inspect and the case ends here.
            EXPECT_EQ(hr, D3DAPPERR_NOCOMPATIBLEDEVICES);
            EXPECT_EQ(mpList->mnAdapters, 0);
            continue;
        }
        ASSERT_EQ(hr, 0);
        EXPECT_EQ(mpList->mnReqDepthBits, c.reqDepth);
        EXPECT_EQ(mpList->mnReqStencilBits, c.reqStencil);
        EXPECT_EQ(mpList->mAdapters[0].mDevices[0].mModes[0].mDepthStencil, c.want);
    }
}

TEST_F(D3DDeviceChoice, DevicePartSelectsTheAdapter)
{
    // Adapter 0 offers only X1R5G5B5, which full screen never considers;
    // adapter 1 an 800 x 600 mode.
    mConfig.mBackBuffers.push_back(D3DFMT_X1R5G5B5);
    // The desktop of adapter 0 uses the same format as its only mode, so neither gives full screen
    // anything to use.
    mConfig.mAdapters[0].mDesktop.Format = D3DFMT_X1R5G5B5;
    mConfig.mAdapters[0].mModes = { { 640, 480, 60, D3DFMT_X1R5G5B5 } };
    SD3D8RecordAdapter second;
    second.mDescription = "Second";
    second.mModes = { { 800, 600, 60, D3DFMT_X8R8G8B8 } };
    mConfig.mAdapters.push_back(second);
    mVideo.mbFullScreen = 1;
    ASSERT_EQ(Build(), 0);
    ASSERT_EQ(mpList->mnAdapters, 2);
    EXPECT_EQ(mpList->mAdapters[1].mnSystem, 1u);

    struct Case
    {
        const char* part;
        int chosen;         // -1: none
        bool unknown;
    };
    // "Primary" and "0" are tied to adapter 0 and fail, while "auto" moves on to adapter 1. A
    // number past the end such as "7" also ends at adapter 1 without a message. An unknown name
    // such as "xyz" prints both messages and then chooses as "auto" does.
    const Case cases[] = {
        { "auto", 1, false }, { "AUTOdetect", 1, false }, { "Primary", -1, false }, { "second", -1, false },
        { "3dfx", -1, false }, { "Voodoo5", -1, false }, { "xyz", 1, true }, { "", 1, true },
        { "1", 1, false }, { "7", 1, false }, { "0", -1, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.part);
        // Without this, a message printed for one case would still be found in the next.
        gPrinted.clear();
        int ok = mpList->mfChoose(c.part, mVideo);
        // The comparison is with a bool, so mfChoose() must return exactly 1 or 0.
        EXPECT_EQ(ok, c.chosen >= 0);
        EXPECT_EQ(mpList->mnChosen, c.chosen);
        // Both messages go together: an unknown name prints the two of them, and a recognised one
        // prints neither, even when no device is chosen.
        EXPECT_EQ(Printed(std::string("Unknown device name '") + c.part + "' (use AutoDetect)\n"), c.unknown);
        EXPECT_EQ(Printed("Only 'Auto', 'Primary', '3dfx' or digital number of device are supported\n"),
                  c.unknown);
    }
}

TEST_F(D3DDeviceChoice, SoftwareDevicesOnlyWhenAllowed)
{
    // With hardware off and the reference device on, the build still lists the device; whether it
    // may be used is decided later by mfChoose().
    mConfig.mbHAL = false;
    mConfig.mbREF = true;
    ASSERT_EQ(Build(), 0);
    ASSERT_EQ(mpList->mAdapters[0].mnDevices, 1);
    EXPECT_EQ(mpList->mAdapters[0].mDevices[0].mType, D3DDEVTYPE_REF);
    EXPECT_STREQ(mpList->mAdapters[0].mDevices[0].msDesc, "REF");

    // Any non-zero value allows the software device: 1 and 2 both succeed and print the notice.
    // With 0 the choice fails and the notice is not printed.
    for (int allow : { 0, 1, 2 })
    {
        SCOPED_TRACE(allow);
        gPrinted.clear();
        mVideo.mnAllowSoftware = allow;
        EXPECT_EQ(mpList->mfChoose("auto", mVideo), allow ? 1 : 0);
        EXPECT_EQ(Printed("No hardware-accelerated Direct3D devices were found.\n"), allow != 0);
    }
}

TEST_F(D3DDeviceChoice, WindowedNeedsADeviceThatRendersInAWindow)
{
    mVideo.mbFullScreen = 0;
    ASSERT_EQ(Build(), 0);
    ASSERT_EQ(mpList->mfChoose("auto", mVideo), 1);
    EXPECT_TRUE(mpList->mfChosenDevice()->mbWindowed);
    // In a window no display mode is matched, so neither the build nor the choice prints anything.
    EXPECT_TRUE(gPrinted.empty());

    // Clears the whole word, and with it D3DCAPS2_CANRENDERWINDOWED. The device is still listed
    // after the rebuild, but a windowed choice refuses it.
    mConfig.mHAL.Caps2 = 0;
    ASSERT_EQ(Build(), 0);
    EXPECT_FALSE(mpList->mAdapters[0].mDevices[0].mbCanDoWindowed);
    EXPECT_FALSE(mpList->mAdapters[0].mDevices[0].mbWindowed);
    EXPECT_EQ(mpList->mfChoose("auto", mVideo), 0);
}

TEST_F(D3DDeviceChoice, ListsStopAtCapacityWithOneWarning)
{
    mConfig.mAdapters.assign(12, mConfig.mAdapters[0]);
    std::vector<D3DDISPLAYMODE> many;
    // Widths run from 320 to 439, so no two modes merge and the list must overflow. Only adapter 0
    // gets them, which is why one mode warning is expected.
    for (UINT i = 0; i < 120; i++)
        many.push_back({ 320 + i, 240, 60, D3DFMT_X8R8G8B8 });
    mConfig.mAdapters[0].mModes = many;
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(mpList->mnAdapters, MAX_D3D_ADAPTERS);
    EXPECT_EQ(mpList->mAdapters[0].mDevices[0].mnModes, MAX_D3D_DISTINCT_MODES);
    int adapterWarnings = 0, modeWarnings = 0;
    for (const std::string& s : gPrinted)
    {
        // Adds 1 for each line that holds the fragment, so a warning repeated for every dropped
        // entry would be counted and fail the test.
        adapterWarnings += s.find("adapters, the rest") != std::string::npos;
        modeWarnings += s.find("modes or") != std::string::npos;
    }
    EXPECT_EQ(adapterWarnings, 1);
    EXPECT_EQ(modeWarnings, 1);
}

} // namespace
