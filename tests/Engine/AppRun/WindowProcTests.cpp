// The main window procedure, fed through the message queue.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <vector>
#include "AppRunSupport.h"
#include "Engine/App/EngineMain.h"
#include "Engine/Sound/Sound.h"
#include "System/Win32/Event.h"
#include "System/Win32/Win32SystemDriver.h"

using Events = std::vector<std::vector<int>>;

namespace {
// Feeds messages to the real main window and reads the engine events they cause. Tests compare
// complete event lists, so nothing from an earlier test may remain in either queue.
class WindowProc : public testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        ASSERT_NE(MainWindow(), nullptr);
        // The order matters: handling leftover messages can post events, so the messages are
        // pumped first and the events thrown away after.
        PumpMessages();
        TakeEvents();
        gnQuitRequest = 0;
    }
    void TearDown() override
    {
        gnQuitRequest = 0;
        gbAltDown = 0;
        gnLastKey = 0;
        // The activation test changes the window's active and minimised state, which is global.
        // Putting it back here works even when a test stops halfway.
        SetActive(1, 0);
    }
    // A posted message is only handled once the queue is pumped. The result holds the events
    // queued since the last TakeEvents, in order, each as five integers with the event type first.
    Events Deliver(UINT message, WPARAM wparam, LPARAM lparam)
    {
        EXPECT_TRUE(PostMessageA(ghWnd, message, wparam, lparam));
        PumpMessages();
        return TakeEvents();
    }
};
}

TEST(VirtualKeys, MapToEngineKeys)
{
    // Letters come out in lower case and keypad digits as plain digits, so 101 gives '5'. Function
    // keys run in step from 112 to 123, giving 1013 to 1024. A result of 0 means the engine has no
    // key for the code.
    struct { int vk, key; } cases[] = {
        { 'A', 'a' }, { 'Z', 'z' }, { '0', '0' }, { '9', '9' }, { 96, '0' }, { 101, '5' }, { 105, '9' },
        { 112, 1013 }, { 123, 1024 }, { 8, 8 }, { 9, 9 }, { 13, 10 }, { 16, 1012 }, { 17, 1010 },
        { 18, 1011 }, { 19, 1030 }, { 27, 27 }, { 32, 32 }, { 33, 1004 }, { 34, 1005 }, { 35, 1007 },
        { 36, 1006 }, { 37, 1002 }, { 38, 1000 }, { 39, 1003 }, { 40, 1001 }, { 45, 1008 }, { 46, 1009 },
        { 95, '-' }, { 109, '-' }, { 189, '-' }, { 106, '*' }, { 107, '+' }, { 110, '.' }, { 190, '.' },
        { 111, '/' }, { 191, '/' }, { 186, ';' }, { 187, '=' }, { 188, ',' }, { 192, '`' },
        { 219, '[' }, { 220, '\\' }, { 221, ']' }, { 222, '\'' },
        { 20, 0 }, { 124, 0 }, { 91, 0 }, { 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineKeyForVirtualKey(c.vk), c.key) << "virtual key " << c.vk;
}

TEST_F(WindowProc, KeysBecomeKeyEvents)
{
    // Type 1 is a key going down and type 2 a key coming up, with the engine key in the second
    // place: virtual key 13 arrives as 10.
    EXPECT_EQ(Deliver(WM_KEYDOWN, 13, 0), (Events{ { 1, 10, 0, 0, 0 } }));
    EXPECT_EQ(gnLastKey, 10);
    EXPECT_EQ(Deliver(WM_KEYUP, 13, 0), (Events{ { 2, 10, 0, 0, 0 } }));
    EXPECT_EQ(gnLastKey, 0);
    EXPECT_EQ(Deliver(WM_KEYDOWN, 101, 0), (Events{ { 1, '5', 0, 0, 0 } }));
    // A system key carries Alt.
    EXPECT_EQ(Deliver(WM_SYSKEYDOWN, 'X', 0), (Events{ { 1, 'x', 4, 0, 0 } }));
    // Keys the engine does not know post nothing.
    EXPECT_EQ(Deliver(WM_KEYDOWN, 20, 0), Events{});
}

TEST_F(WindowProc, ModifierKeysPostThemselvesWithoutTheirOwnFlag)
{
    CInputKeyboard* kb = gpSystem->mpKeyboard;
    // Shift is sent with the first flag set and Control with the third, yet both events must carry
    // modifiers 0. The '1' that follows shows that the same first flag does reach an ordinary key.
    TranslateKey(kb, 16, 1, 0, 0, 1);
    TranslateKey(kb, 17, 0, 0, 1, 1);
    TranslateKey(kb, '1', 1, 0, 0, 1);
    Events e = TakeEvents();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0], (std::vector<int>{ 1, 1012, 0, 0, 0 }));
    EXPECT_EQ(e[1], (std::vector<int>{ 1, 1010, 0, 0, 0 }));
    EXPECT_EQ(e[2][0], 1);
    EXPECT_EQ(e[2][2], 1);          // shift
    EXPECT_EQ(gnLastKey, '1');      // untranslated

    // Only gbAltDown matters here, so the returned events are dropped. Together with gnLastKey it
    // is what the video mode check reads for Alt+Enter.
    Deliver(WM_SYSKEYDOWN, 18, 0);
    EXPECT_EQ(gbAltDown, 1);
    Deliver(WM_SYSKEYUP, 18, 0);
    EXPECT_EQ(gbAltDown, 0);
}

TEST_F(WindowProc, WheelPostsADownAndUpOfItsKey)
{
    // Only the sign counts: a delta above zero gives 1033, zero or below gives 1034. A wheel step
    // has no release of its own, so the down and up events are posted as a pair.
    struct { short delta; int key; } cases[] = { { 120, 1033 }, { -120, 1034 }, { 0, 1034 } };
    for (const auto& c : cases)
        EXPECT_EQ(Deliver(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)c.delta), 0),
                  (Events{ { 1, c.key, 0, 0, 0 }, { 2, c.key, 0, 0, 0 } })) << c.delta;

    // The registered wheel message carries the delta in the whole wparam.
    gnWheelMessage = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
    EXPECT_EQ(Deliver(gnWheelMessage, (WPARAM)120, 0), (Events{ { 1, 1033, 0, 0, 0 }, { 2, 1033, 0, 0, 0 } }));
    // As an unsigned word -240 is 65296, a positive number in the whole wparam. It gives 1034 only
    // if the value is read as a signed 16-bit number.
    EXPECT_EQ(Deliver(gnWheelMessage, (WPARAM)(WORD)(short)-240, 0),
              (Events{ { 1, 1034, 0, 0, 0 }, { 2, 1034, 0, 0, 0 } }));
}

TEST_F(WindowProc, MouseButtonsPostTheirPositionAndModifiers)
{
    // The event holds type, x, y, button and modifiers. Shift counts 1 and Control 2, so both
    // together give 3.
    EXPECT_EQ(Deliver(WM_LBUTTONDOWN, MK_SHIFT | MK_CONTROL, MAKELPARAM(10, 20)), (Events{ { 4, 10, 20, 0, 3 } }));
    EXPECT_EQ(Deliver(WM_MBUTTONDOWN, 0, MAKELPARAM(1, 2)), (Events{ { 4, 1, 2, 1, 0 } }));
    // A button coming up reports modifiers 0 even while Shift is held.
    EXPECT_EQ(Deliver(WM_RBUTTONUP, MK_SHIFT, MAKELPARAM(300, 7)), (Events{ { 5, 300, 7, 2, 0 } }));
    // The coordinate travels as the word 65531 and must be sign-extended to -5, as happens when
    // the pointer is left of the window's client area.
    EXPECT_EQ(Deliver(WM_LBUTTONUP, 0, MAKELPARAM((WORD)-5, 4)), (Events{ { 5, -5, 4, 0, 0 } }));
}

TEST_F(WindowProc, ActivationFollowsTheWindowAndBlocksSound)
{
    // The low word holds the activation state and the high word the minimised flag.
    Deliver(WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
    EXPECT_EQ(gbWindowActive, 0);
    EXPECT_EQ(gbWindowMinimized, 1);
    EXPECT_EQ(gSound.mbBlocked, 1);
    EXPECT_EQ(gbSoundBlocked, 1);
    Deliver(WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0), 0);
    EXPECT_EQ(gbWindowActive, 1);
    EXPECT_EQ(gbWindowMinimized, 0);
    EXPECT_EQ(gSound.mbBlocked, 0);
}

TEST_F(WindowProc, QuitToTheWindowOnlyAsksToQuit)
{
    CRealNorvaApp* app = gpApp;
    // WM_QUIT is posted to the window like an ordinary message. Its handler only raises the flag
    // that the quit command also uses, and leaves the application object and the window in place.
    Deliver(WM_QUIT, 0, 0);
    EXPECT_EQ(gnQuitRequest, 1);
    EXPECT_EQ(gpApp, app);
    EXPECT_TRUE(IsWindow(ghWnd));
    EXPECT_EQ(app->mbInitialized, 0);   // untouched, not shut down
}

TEST_F(WindowProc, CursorMessageHidesTheCursor)
{
    // SetCursor returns the previous cursor. A non-null one is put in first, so the null returned
    // by the second call shows that the message removed it.
    SetCursor((HCURSOR)1);
    Deliver(WM_SETCURSOR, (WPARAM)ghWnd, 0);
    EXPECT_EQ(SetCursor((HCURSOR)1), nullptr);
}

TEST_F(WindowProc, HandledMessagesReturnOne)
{
    for (UINT m : { WM_CREATE, WM_DESTROY, WM_SIZE, WM_KILLFOCUS })
        EXPECT_EQ(MainWndProc(ghWnd, m, 0, 0), 1) << m;
    EXPECT_EQ(MainWndProc(ghWnd, WM_MOVE, 0, 0), 0);
}
