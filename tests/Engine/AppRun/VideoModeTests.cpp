/*
 * Checks how changed video variables and Alt+Enter are turned into a reopened render driver. The
 * fixture opens a test driver, stores a windowed 640 x 480 mode at 16 bits and clears the modified
 * flags, so a test starts with no request pending. A test then changes variables or the key
 * globals, calls mfCheckVideoMode and reads back the corrected values. The driver's close counter
 * tells whether a reopen took place. Variables and key state are global, which is why set-up and
 * tear-down reset them.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <cstdio>
#include <cstring>
#include "AppRunSupport.h"
#include "Engine/App/Variable.h"
#include "System/Win32/Event.h"
#include "TestDriver.h"

namespace {
class VideoMode : public testing::Test
{
protected:
    void SetUp() override
    {
        mpApp = TestApp();
        // This must succeed before the cast below, which takes gpRender to be the test driver
        // without checking.
        ASSERT_TRUE(OpenTestDriver());
        mpRender = static_cast<CRender3DTest*>(gpRender);
        Set(vid_FullScreen, "0");
        Set(vid_Width, "640");
        Set(vid_Height, "480");
        Set(vid_ColorDepth, "16");
        // Comes last because storing the values above can itself mark the variables as modified.
        ClearFlags();
    }
    void TearDown() override
    {
        CloseTestDriver();
        gnLastKey = 0;
        gbAltDown = 0;
    }
    static void ClearFlags()
    {
        for (CVariable* v : { &vid_FullScreen, &vid_Width, &vid_Height, &vid_ColorDepth })
            v->mnFlags &= ~VF_MODIFIED;
    }
    CRealNorvaApp* mpApp;
    CRender3DTest* mpRender;
};
}

TEST_F(VideoMode, ModeRulesReopenTheDriver)
{
    // A null field keeps the starting value. In full screen the width picks the mode and the
    // height follows: 700 gives 640 x 480, and 1500 gives 1280 x 1024 although the height was 480.
    // The last row shows that a changed depth skips the minimum window width, so 300 stays.
    struct {
        const char* name;
        const char* full;   // null: unchanged
        const char* width;
        const char* depth;
        int w, h, bits;
    } cases[] = {
        { "a windowed width stays", nullptr, "700", nullptr, 700, 480, 16 },
        { "full screen snaps to 640 x 480", "1", "700", nullptr, 640, 480, 16 },
        { "full screen snaps to 800 x 600", "1", "1000", nullptr, 800, 600, 16 },
        { "full screen snaps to 1280 x 1024", "1", "1500", nullptr, 1280, 1024, 16 },
        { "full screen snaps to 1600 x 1200", "1", "2000", nullptr, 1600, 1200, 16 },
        { "a narrow window grows to 512 x 384", nullptr, "300", nullptr, 512, 384, 16 },
        { "depth 20 gives 16", nullptr, nullptr, "20", 640, 480, 16 },
        { "depth 8 gives 15", nullptr, nullptr, "8", 640, 480, 15 },
        { "depth 64 gives 32", nullptr, nullptr, "64", 640, 480, 32 },
        { "depth 24 stays", nullptr, nullptr, "24", 640, 480, 24 },
        { "a changed depth keeps a narrow window", nullptr, "300", "32", 300, 480, 32 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The previous case left its corrected values behind, so the starting mode is stored again
        // and the flags cleared. Only the variables this case sets then count as modified.
        Set(vid_FullScreen, "0");
        Set(vid_Width, "640");
        Set(vid_Height, "480");
        Set(vid_ColorDepth, "16");
        ClearFlags();
        if (c.full) vid_FullScreen.mfSet(c.full);
        if (c.width) vid_Width.mfSet(c.width);
        if (c.depth) vid_ColorDepth.mfSet(c.depth);
        // The counter runs on over the whole loop, so one reopen is measured against its value
        // before the call.
        int closes = mpRender->mnCloseCalls;
        // Emptied so that the title check below proves the reopen set it again.
        mpRender->mszTitle[0] = 0;

        mpApp->mfCheckVideoMode();
        EXPECT_EQ(vid_Width.mnValue, c.w);
        EXPECT_EQ(vid_Height.mnValue, c.h);
        EXPECT_EQ(vid_ColorDepth.mnValue, c.bits);
        EXPECT_EQ(mpRender->mnCloseCalls, closes + 1);
        EXPECT_STREQ(mpRender->mszTitle, "Norva-2");
        EXPECT_NE(mpApp->mpMouse, nullptr);
        // The values it stored request nothing more.
        for (CVariable* v : { &vid_FullScreen, &vid_Width, &vid_Height, &vid_ColorDepth })
            EXPECT_FALSE(v->mnFlags & VF_MODIFIED) << v->mpName;
        // If storing the corrected values had left a flag set, this second call would close and
        // reopen the driver again.
        mpApp->mfCheckVideoMode();
        EXPECT_EQ(mpRender->mnCloseCalls, closes + 1);
    }
}

TEST_F(VideoMode, NothingModifiedChangesNothing)
{
    mpApp->mfCheckVideoMode();
    EXPECT_EQ(mpRender->mnCloseCalls, 0);
}

TEST_F(VideoMode, AltEnterTogglesFullScreen)
{
    for (int expect : { 1, 0 })
    {
        // 10 is the engine's key for Enter. The check must clear both globals, or one key press
        // would toggle the mode again on the next call.
        gnLastKey = 10;
        gbAltDown = 1;
        mpApp->mfCheckVideoMode();
        EXPECT_EQ(vid_FullScreen.mnValue, expect);
        EXPECT_EQ(gnLastKey, 0);
        EXPECT_EQ(gbAltDown, 0);
    }
    // Enter alone is no request.
    gnLastKey = 10;
    // gbAltDown is still 0 from the last toggle, so only the Enter key is present here.
    int closes = mpRender->mnCloseCalls;
    mpApp->mfCheckVideoMode();
    EXPECT_EQ(vid_FullScreen.mnValue, 0);
    EXPECT_EQ(mpRender->mnCloseCalls, closes);
}

TEST_F(VideoMode, DriverThatCannotReopenIsFatal)
{
    snprintf(gszRenderDevice, sizeof gszRenderDevice, "%s", "TestDriver.auto");
    // The failure is switched on inside the child process, so this process keeps a working driver
    // for the tear-down to close.
    EXPECT_EXIT({
        mpRender->mbFailOpen = 1;
        vid_Width.mfSet("800");
        mpApp->mfCheckVideoMode();
    }, testing::ExitedWithCode(1), testing::HasSubstr("Can't init render driver 'TestDriver.auto'"));
}
