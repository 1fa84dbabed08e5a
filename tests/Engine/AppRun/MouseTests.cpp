// The Win32 mouse on a window without a display: the cursor is the layer's own.
#include <gtest/gtest.h>
#include <vector>
#include "AppRunSupport.h"
#include "Engine/App/Console.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/Variable.h"
#include "System/Win32/Event.h"
#include "System/Win32/InputMouseWin32.h"
#include "System/Win32/Win32SystemDriver.h"

using Events = std::vector<std::vector<int>>;

namespace {
// Puts the main window at a known place, 100,50 with a size of 320 by 240, so that the tests can
// work out cursor positions by hand.
class Win32Mouse : public testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        ASSERT_NE(MainWindow(), nullptr);
        ASSERT_TRUE(MoveWindow(ghWnd, 100, 50, 320, 240, FALSE));
        SetActive(1, 0);
        gnDedicated = 0;
        gConsole.mbOpen = 0;
        Set(vid_FullScreen, "0");
        mpMouse = new CInputMouseWin32;     // registers its variables
        Set(in_initmouse, "1");
        Set(m_filter, "0");
        // These values differ from the 0, 0, 1 that a capture sets, so a test can tell whether the
        // old ones came back.
        int params[3] = { 6, 10, 1 };
        SystemParametersInfoA(SPI_SETMOUSE, 0, params, 0);
        SetCursorPos(0, 0);
        TakeEvents();
    }
    void TearDown() override
    {
        mpMouse->mfClose();
        delete mpMouse;
        TakeEvents();
        SetActive(1, 0);
    }
    static std::vector<int> Params()
    {
        int p[3];
        SystemParametersInfoA(SPI_GETMOUSE, 0, p, 0);
        return { p[0], p[1], p[2] };
    }
    static POINT Cursor()
    {
        POINT p;
        GetCursorPos(&p);
        return p;
    }
    CInputMouseWin32* mpMouse;
};
}

TEST_F(Win32Mouse, CapturesWhileActiveAndReportsMovement)
{
    ASSERT_EQ(mpMouse->mfOpen(), 1);
    EXPECT_EQ(mpMouse->mbInitialized, 1);
    EXPECT_EQ(gnWheelMessage, RegisterWindowMessageA("MSWHEEL_ROLLMSG"));
    EXPECT_EQ(mpMouse->mfGetKind(), 1);

    mpMouse->mfFrame();
    EXPECT_EQ(mpMouse->mbCaptured, 1);
    EXPECT_EQ(GetCapture(), ghWnd);
    EXPECT_EQ(Params(), (std::vector<int>{ 0, 0, 1 }));
    // The centre of the window rectangle 100,50 - 420,290.
    EXPECT_EQ(Cursor().x, 260);
    EXPECT_EQ(Cursor().y, 170);
    // ShowCursor returns the count after its change. A result below 1 means the count was below 0,
    // so the cursor was hidden; the next call undoes the probe.
    EXPECT_LT(ShowCursor(TRUE), 1);
    ShowCursor(FALSE);
    TakeEvents();

    SetCursorPos(270, 165);
    mpMouse->mfFrame();
    // Movement is the distance from the centre: 270 - 260 = 10 and 165 - 170 = -5.
    EXPECT_EQ(TakeEvents(), (Events{ { 3, 10, -5, 0, 0 } }));
    EXPECT_EQ(Cursor().x, 260);     // back to the centre
    EXPECT_EQ(Cursor().y, 170);

    // Clipped to the window: the cursor cannot leave it.
    SetCursorPos(5000, 170);
    // The right edge, 420, is itself outside the clip rectangle, so the last column is 419.
    EXPECT_EQ(Cursor().x, 419);

    // Movement after the server stage is carried into the next frame.
    mpMouse->mfEndFrame();
    SetCursorPos(263, 170);
    // Only what this second call sees is reported: 263 - 260 = 3. The 159 from the clipped
    // position went with the first call.
    mpMouse->mfEndFrame();
    EXPECT_EQ(Cursor().x, 260);
    mpMouse->mfFrame();
    EXPECT_EQ(TakeEvents(), (Events{ { 3, 3, 0, 0, 0 } }));
}

TEST_F(Win32Mouse, FilterAveragesWithThePreviousMovement)
{
    mpMouse->mfOpen();
    mpMouse->mfFrame();
    Set(m_filter, "1");
    TakeEvents();
    SetCursorPos(270, 170);
    mpMouse->mfFrame();
    SetCursorPos(264, 170);
    mpMouse->mfFrame();
    // The average uses the raw previous movement, not the filtered one: (10 + 0) / 2 = 5, then (4
    // + 10) / 2 = 7. With the filtered 5 the second would be 4.5.
    EXPECT_EQ(TakeEvents(), (Events{ { 3, 5, 0, 0, 0 }, { 3, 7, 0, 0, 0 } }));
}

TEST_F(Win32Mouse, ReleasesWhenInactiveOrWhenTheConsoleOpens)
{
    mpMouse->mfOpen();
    mpMouse->mfFrame();
    ASSERT_EQ(mpMouse->mbCaptured, 1);
    TakeEvents();

    SetActive(0, 0);
    mpMouse->mfFrame();
    EXPECT_EQ(mpMouse->mbCaptured, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(Params(), (std::vector<int>{ 6, 10, 1 }));
    // A result of -1 or more after hiding means the count was at least 0 before, so the cursor was
    // visible again. The next call restores the count.
    EXPECT_GE(ShowCursor(FALSE), -1);
    ShowCursor(TRUE);
    EXPECT_EQ(TakeEvents(), Events{});

    SetActive(1, 0);
    // The mouse is already free here, so this frame shows that an open console keeps an active
    // window from capturing it again.
    gConsole.mbOpen = 1;
    mpMouse->mfFrame();
    EXPECT_EQ(mpMouse->mbCaptured, 0);
    // In full screen the console does not free the mouse.
    Set(vid_FullScreen, "1");
    mpMouse->mfFrame();
    EXPECT_EQ(mpMouse->mbCaptured, 1);
    gConsole.mbOpen = 0;
}

TEST_F(Win32Mouse, OffWithoutInitAndOnADedicatedServer)
{
    // Has to be cleared before mfOpen, which decides on mbInitialized; without that the later
    // frame neither captures nor reports.
    Set(in_initmouse, "0");
    mpMouse->mfOpen();
    EXPECT_EQ(mpMouse->mbInitialized, 0);
    mpMouse->mfFrame();
    EXPECT_EQ(mpMouse->mbCaptured, 0);
    EXPECT_EQ(TakeEvents(), Events{});

    Set(in_initmouse, "1");
    CInputMouseWin32 other;
    other.mfOpen();
    // Set only after the open, so it is mfFrame itself that has to heed the dedicated mode.
    gnDedicated = 1;
    other.mfFrame();
    EXPECT_EQ(other.mbCaptured, 0);
    EXPECT_EQ(TakeEvents(), Events{});
    gnDedicated = 0;
}
