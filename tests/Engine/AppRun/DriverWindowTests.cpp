// A window made the way a render driver makes it (an SWindowData record, an
// SDL window that carries it): SDL events of that window reach its procedure
// through the engine's queue, the engine's window calls act on its SDL
// window, and a procedure that destroys and makes windows survives the
// dispatch. These run only under the X server of the AppRun.display test.
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstdlib>
#include <vector>
#include "AppRunSupport.h"
#include "Engine/App/EngineMain.h"
#include "Platform/Win32/WindowData.h"
#include "System/Win32/InputMouseWin32.h"
#include "System/Win32/Win32SystemDriver.h"

namespace {

// One message as a window procedure received it. The comparison takes in all four values, so whole
// sequences can be checked with one EXPECT_EQ.
struct SSeen
{
    HWND   mhWnd;
    UINT   mnMessage;
    WPARAM mnWParam;
    LPARAM mnLParam;
    bool operator==(const SSeen& o) const
    {
        return mhWnd == o.mhWnd && mnMessage == o.mnMessage && mnWParam == o.mnWParam && mnLParam == o.mnLParam;
    }
};

// GoogleTest finds this by its name and argument type and uses it to show failures. Messages are
// printed in hexadecimal, and the stream is set back to decimal at the end.
void PrintTo(const SSeen& s, std::ostream* os)
{
    *os << "{" << s.mhWnd << ", 0x" << std::hex << s.mnMessage << ", 0x" << s.mnWParam << ", 0x" << s.mnLParam
        << std::dec << "}";
}

std::vector<SSeen> gSeen;
LRESULT (*gpOnMessage)(HWND, UINT, WPARAM, LPARAM) = nullptr;

// The message is recorded before the hook runs, so it is on the list even if the hook destroys the
// window. Without a hook the answer is 1, which the SendMessageA check relies on.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    gSeen.push_back({ window, message, wparam, lparam });
    return gpOnMessage ? gpOnMessage(window, message, wparam, lparam) : 1;
}

// The driver's side: records live until the process ends.
SWindowData* MakeDriverWindow(WNDPROC proc, int x = 40, int y = 30, int width = 200, int height = 150)
{
    SWindowData* data = new SWindowData;
    // The handle is the address of the record, marked by the magic number. As the record is never
    // freed, an old handle still points to readable memory, and a null procedure in it tells that
    // the window is gone.
    data->mnMagic = NORVA_WINDOW_MAGIC;
    data->mhWnd = reinterpret_cast<HWND>(data);
    data->mpfnProc = proc;
    data->mbFullScreen = 0;
    data->mpSDL = SDL_CreateWindow("driver", x, y, width, height, SDL_WINDOW_SHOWN);
    // If SDL makes no window, the record comes back with a null mpSDL, and the caller has to check
    // it. Otherwise the record is attached to the SDL window, which leads from an SDL event back
    // to the handle.
    if (data->mpSDL)
        SDL_SetWindowData(data->mpSDL, NORVA_WINDOW_DATA, data);
    return data;
}

void DestroyDriverWindow(SWindowData* data)
{
    // The procedure is cleared first, so nothing is delivered while the window comes down. A
    // second call finds mpSDL null and destroys nothing, which TearDown needs when a test has
    // already destroyed the window.
    data->mpfnProc = nullptr;
    if (SDL_Window* sdl = data->mpSDL)
    {
        data->mpSDL = nullptr;
        SDL_SetWindowData(sdl, NORVA_WINDOW_DATA, nullptr);
        SDL_DestroyWindow(sdl);
    }
}

// A new SDL window under the same handle, as a pixel format set makes it.
void RemakeSDLWindow(SWindowData* data)
{
    // The new window is made while the old one still exists, so the two have different SDL ids.
    // The record then passes to the new window, and the old one loses its link before it is
    // destroyed.
    SDL_Window* old = data->mpSDL;
    data->mpSDL = SDL_CreateWindow("driver", 40, 30, 200, 150, SDL_WINDOW_SHOWN);
    SDL_SetWindowData(data->mpSDL, NORVA_WINDOW_DATA, data);
    SDL_SetWindowData(old, NORVA_WINDOW_DATA, nullptr);
    SDL_DestroyWindow(old);
}

// Fixture with one window made the driver's way, whose procedure records its messages. A test may
// point ghWnd at it, install a hook or destroy it; TearDown handles each of these cases.
class DisplayDriverWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!getenv("NORVA_XVFB"))
            GTEST_SKIP() << "needs the X server of AppRun.display";
        TestApp();
        // The driver starts SDL's video itself.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // SDL counts the starts of a subsystem, so each must be matched by one quit. The flag
        // stays false when the test is skipped or the start fails, and then TearDown leaves the
        // count alone.
        mbVideo = true;
        mSavedWnd = ghWnd;
        gpOnMessage = nullptr;
        mpData = MakeDriverWindow(RecordingProc);
        ASSERT_NE(mpData->mpSDL, nullptr) << SDL_GetError();
        mhWnd = mpData->mhWnd;
        Settle();
        // Comes after the settling, because the window's own focus events change the active state.
        SetActive(1, 0);
    }
    void TearDown() override
    {
        // The hook goes first, so that it cannot make another window while these are being
        // destroyed.
        gpOnMessage = nullptr;
        for (SWindowData* d : mMade)
            DestroyDriverWindow(d);
        if (mpData)
            DestroyDriverWindow(mpData);
        // Takes the events left by the destroyed windows while video is still running, so that the
        // next test does not get them.
        Settle();
        ghWnd = mSavedWnd;
        SetActive(1, 0);
        if (mbVideo)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    static void Settle()
    {
        SettleWindows();
        gSeen.clear();
    }
    // Returns the messages that one event caused, in order. Unlike the push of the other display
    // tests it does not drain the engine's input queue, so input from several pushes adds up.
    static std::vector<SSeen> Push(SDL_Event e)
    {
        gSeen.clear();
        EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        PumpMessages();
        std::vector<SSeen> seen = gSeen;
        gSeen.clear();
        return seen;
    }
    static SDL_Event Window(SDL_Window* sdl, Uint8 what) { return SDLWindowEvent(SDL_GetWindowID(sdl), what); }
    static SDL_Event Key(SDL_Window* sdl, Uint32 type, SDL_Keycode sym)
    {
        return SDLKeyEvent(SDL_GetWindowID(sdl), type, sym);
    }
    static SDL_Event Button(SDL_Window* sdl, Uint32 type, Uint8 button, int x, int y)
    {
        SDL_Event e = {};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(sdl);
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        return e;
    }

    bool         mbVideo = false;
    HWND         mSavedWnd = nullptr;
    SWindowData* mpData = nullptr;
    HWND         mhWnd = nullptr;
    // Windows made during a test, listed here so that TearDown destroys them.
    std::vector<SWindowData*> mMade;
};

} // namespace

TEST_F(DisplayDriverWindow, ItsSDLEventsReachItsProcedure)
{
    SDL_Window* s = mpData->mpSDL;
    // The low word is the repeat count 1 and the scan code starts at bit 16; SDL's code for A is
    // 4, which gives 0x00040001.
    LPARAM keyA = 1 | ((LPARAM)SDL_GetScancodeFromKey(SDLK_a) << 16);
    // Bits 30 and 31 say that the key was down before and is now being released: 0xC0040001. The
    // unsigned 3 keeps the sign from spreading where LPARAM is wider than 32 bits.
    LPARAM keyAUp = keyA | (LPARAM)(3u << 30);
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SDL_GetWindowID(s);
    motion.motion.x = 7;
    motion.motion.y = 9;
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = SDL_GetWindowID(s);
    wheel.wheel.y = 1;

    // The order within a row counts: activation comes before focus, and the cursor message before
    // the move. A key press carries the capital as its key code, and the character follows in a
    // message of its own. MAKELPARAM(12, 34) has x in the low word and y in the high word,
    // 0x0022000C.
    struct { SDL_Event event; std::vector<SSeen> seen; } cases[] = {
        { Window(s, SDL_WINDOWEVENT_FOCUS_GAINED),
          { { mhWnd, WM_ACTIVATE, WA_ACTIVE, 0 }, { mhWnd, WM_SETFOCUS, 0, 0 } } },
        { Key(s, SDL_KEYDOWN, SDLK_a), { { mhWnd, WM_KEYDOWN, 'A', keyA }, { mhWnd, WM_CHAR, 'a', keyA } } },
        { Key(s, SDL_KEYUP, SDLK_a), { { mhWnd, WM_KEYUP, 'A', keyAUp } } },
        { Button(s, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 12, 34),
          { { mhWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(12, 34) } } },
        { Button(s, SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 5, 6), { { mhWnd, WM_RBUTTONUP, 0, MAKELPARAM(5, 6) } } },
        { motion, { { mhWnd, WM_SETCURSOR, (WPARAM)mhWnd, 0 }, { mhWnd, WM_MOUSEMOVE, 0, MAKELPARAM(7, 9) } } },
        { Window(s, SDL_WINDOWEVENT_FOCUS_LOST),
          { { mhWnd, WM_ACTIVATE, WA_INACTIVE, 0 }, { mhWnd, WM_KILLFOCUS, 0, 0 } } },
        { Window(s, SDL_WINDOWEVENT_CLOSE), { { mhWnd, WM_CLOSE, 0, 0 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Push(c.event), c.seen) << "event " << c.event.type;

    // The wheel is checked apart from the table because its last parameter is not compared. The
    // step is in the high word and is signed, hence the cast to short.
    std::vector<SSeen> seen = Push(wheel);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].mnMessage, (UINT)WM_MOUSEWHEEL);
    EXPECT_EQ((short)HIWORD(seen[0].mnWParam), WHEEL_DELTA);

    // Focus follows: the driver's handle is the active window while it has it.
    Push(Window(s, SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(GetActiveWindow(), mhWnd);
    EXPECT_EQ(GetForegroundWindow(), mhWnd);
    Push(Window(s, SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_EQ(GetFocus(), nullptr);
    // The default procedure does not destroy another module's window.
    EXPECT_TRUE(IsWindow(mhWnd));
}

TEST_F(DisplayDriverWindow, TheEnginesProcedureGetsInputAndActivation)
{
    // The record is changed in place, so the next message already goes to the engine's procedure
    // and gSeen stays empty. The results are therefore read from the engine's globals and its
    // input queue.
    mpData->mpfnProc = gpfnMainWndProc;
    ghWnd = mhWnd;
    SDL_Window* s = mpData->mpSDL;
    // SetUp left the engine active, so the loss of focus comes first and the gain after it is a
    // visible change.
    Push(Window(s, SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_EQ(gbWindowActive, 0);
    Push(Window(s, SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(gbWindowActive, 1);
    Push(Window(s, SDL_WINDOWEVENT_MINIMIZED));
    EXPECT_EQ(gbWindowActive, 0);
    EXPECT_EQ(gbWindowMinimized, 1);
    EXPECT_TRUE(IsIconic(mhWnd));
    Push(Window(s, SDL_WINDOWEVENT_RESTORED));
    Push(Window(s, SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(gbWindowActive, 1);
    EXPECT_EQ(gbWindowMinimized, 0);
    EXPECT_FALSE(IsIconic(mhWnd));

    Push(Key(s, SDL_KEYDOWN, SDLK_RETURN));
    Push(Key(s, SDL_KEYUP, SDLK_RETURN));
    Push(Button(s, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 12, 34));
    // The three pushes have added up in the queue. The focus and minimize events before them must
    // have left no input there, and the left button is number 0.
    EXPECT_EQ(TakeEvents(), (std::vector<std::vector<int>>{ { 1, 10, 0, 0, 0 }, { 2, 10, 0, 0, 0 },
                                                             { 4, 12, 34, 0, 0 } }));
}

TEST_F(DisplayDriverWindow, WindowCallsActOnItsSDLWindow)
{
    SDL_Window* s = mpData->mpSDL;
    EXPECT_TRUE(IsWindow(mhWnd));
    EXPECT_EQ(Win32GetSDLWindow(mhWnd), s);
    EXPECT_EQ(GetWindowProc(mhWnd), RecordingProc);

    int x, y, cx, cy;
    // The window system may place the window elsewhere than at 40, 30, so the position expected is
    // the one SDL reports.
    SDL_GetWindowPosition(s, &x, &y);
    SDL_GetWindowSize(s, &cx, &cy);
    RECT r;
    ASSERT_TRUE(GetWindowRect(mhWnd, &r));
    EXPECT_EQ(r.left, x);
    EXPECT_EQ(r.top, y);
    // The rectangle is just SDL's position plus its size, with no window frame added.
    EXPECT_EQ(r.right, x + cx);
    EXPECT_EQ(r.bottom, y + cy);
    ASSERT_TRUE(GetClientRect(mhWnd, &r));
    EXPECT_EQ(r.right, 200);
    EXPECT_EQ(r.bottom, 150);
    // The point goes to the screen and back: 3 becomes x + 3 and then 3 again.
    POINT p = { 3, 4 };
    ASSERT_TRUE(ClientToScreen(mhWnd, &p));
    EXPECT_EQ(p.x, x + 3);
    EXPECT_EQ(p.y, y + 4);
    ASSERT_TRUE(ScreenToClient(mhWnd, &p));
    EXPECT_EQ(p.x, 3);

    // Posted and sent messages reach the procedure.
    EXPECT_TRUE(PostMessageA(mhWnd, WM_USER, 1, 2));
    // Sending calls the procedure at once, while the posted message waits for PumpMessages. So the
    // message sent second is recorded first.
    EXPECT_EQ(SendMessageA(mhWnd, WM_USER + 1, 3, 4), 1);
    PumpMessages();
    EXPECT_EQ(gSeen, (std::vector<SSeen>{ { mhWnd, WM_USER + 1, 3, 4 }, { mhWnd, WM_USER, 1, 2 } }));

    // Show state: minimized without activation, as the full-screen focus loss asks.
    ShowWindow(mhWnd, SW_SHOWMINNOACTIVE);
    EXPECT_TRUE(IsIconic(mhWnd));
    ShowWindow(mhWnd, SW_RESTORE);
    EXPECT_FALSE(IsIconic(mhWnd));
    EXPECT_TRUE(SetForegroundWindow(mhWnd));
    SetFocus(mhWnd);
    EXPECT_EQ(GetFocus(), mhWnd);
    EXPECT_TRUE(SetWindowTextA(mhWnd, "renamed"));
    EXPECT_STREQ(SDL_GetWindowTitle(s), "renamed");

    // Capture and clipping grab the SDL window.
    SetCapture(mhWnd);
    EXPECT_EQ(GetCapture(), mhWnd);
    ASSERT_TRUE(GetWindowRect(mhWnd, &r));
    ClipCursor(&r);
    // It is the clip rectangle that grabs the mouse in SDL, and clearing it lets go again, even
    // though the capture is still held.
    EXPECT_TRUE(SDL_GetWindowMouseGrab(s));
    ClipCursor(nullptr);
    EXPECT_FALSE(SDL_GetWindowMouseGrab(s));
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);

    // Only the driver destroys it.
    EXPECT_FALSE(DestroyWindow(mhWnd));
    EXPECT_TRUE(IsWindow(mhWnd));
}

TEST_F(DisplayDriverWindow, TheWin32MouseCapturesInTheDriversWindow)
{
    // The mouse code works with ghWnd, so the driver's handle has to be there before it is opened.
    ghWnd = mhWnd;
    SetActive(1, 0);
    gnDedicated = 0;
    CInputMouseWin32 mouse;
    Set(in_initmouse, "1");
    ASSERT_EQ(mouse.mfOpen(), 1);
    mouse.mfCapture();
    int x, y, cx, cy;
    SDL_GetWindowPosition(mpData->mpSDL, &x, &y);
    SDL_GetWindowSize(mpData->mpSDL, &cx, &cy);
    // The centre is half of left plus right. At 40, 30 with 200 by 150 that is (40 + 240) >> 1 =
    // 140 and (30 + 180) >> 1 = 105.
    EXPECT_EQ(mouse.mCentre.x, (x + x + cx) >> 1);
    EXPECT_EQ(mouse.mCentre.y, (y + y + cy) >> 1);
    EXPECT_EQ(GetCapture(), mhWnd);
    EXPECT_TRUE(SDL_GetWindowMouseGrab(mpData->mpSDL));
    // Closing has to end both the grab and the capture by itself; the test makes no separate
    // release.
    mouse.mfClose();
    EXPECT_FALSE(SDL_GetWindowMouseGrab(mpData->mpSDL));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(DisplayDriverWindow, AProcedureThatRemakesItsWindowSurvivesTheDispatch)
{
    // On activation the procedure destroys its window and makes another,
    // as the driver's re-activation does.
    static SWindowData* sOld;
    static SWindowData* sNew;
    // The hook is a plain function pointer, so its lambda can capture nothing and reaches the
    // records through statics. They are set anew on each run of the test.
    sOld = mpData;
    sNew = nullptr;
    gpOnMessage = [](HWND window, UINT message, WPARAM wparam, LPARAM) -> LRESULT {
        // The compare with the old handle keeps the activation of the new window from starting
        // another remake.
        if (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE && window == sOld->mhWnd)
        {
            // Posted just before the window goes, so that a message for a dead handle is waiting
            // in the queue while the dispatch is still running.
            PostMessageA(window, WM_USER, 0, 0);
            DestroyDriverWindow(sOld);
            sNew = MakeDriverWindow(RecordingProc);
        }
        return 1;
    };
    SDL_Window* oldSDL = mpData->mpSDL;
    // The id is read now, because SDL can no longer give it once the window is destroyed.
    Uint32 oldId = SDL_GetWindowID(oldSDL);

    std::vector<SSeen> seen = Push(Window(oldSDL, SDL_WINDOWEVENT_FOCUS_GAINED));
    ASSERT_NE(sNew, nullptr);
    mMade.push_back(sNew);
    gpOnMessage = nullptr;
    // The activation ran; the focus message and the one posted then went with
    // the window.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], (SSeen{ mhWnd, WM_ACTIVATE, WA_ACTIVE, 0 }));
    // The new window may already have had messages of its own, so only the old handle is ruled
    // out.
    for (size_t i = 1; i < seen.size(); i++)
        EXPECT_NE(seen[i].mhWnd, mhWnd) << i;
    EXPECT_FALSE(IsWindow(mhWnd));
    EXPECT_FALSE(PostMessageA(mhWnd, WM_USER, 0, 0));
    EXPECT_EQ(GetWindowProc(mhWnd), nullptr);
    EXPECT_NE(GetActiveWindow(), mhWnd);

    // An event still in SDL's queue for the old window goes nowhere.
    SDL_Event late = {};
    // The event is filled in by hand, since the helper would need a living SDL window to ask for
    // its id.
    late.type = SDL_KEYDOWN;
    late.key.windowID = oldId;
    late.key.keysym.sym = SDLK_b;
    EXPECT_TRUE(Push(late).empty());

    // The new window takes events as the old one did.
    Settle();
    HWND now = sNew->mhWnd;
    // The old record was not freed, so the new one has another address and thus another handle.
    EXPECT_NE(now, mhWnd);
    EXPECT_TRUE(IsWindow(now));
    EXPECT_EQ(Push(Key(sNew->mpSDL, SDL_KEYUP, SDLK_b)),
              (std::vector<SSeen>{ { now, WM_KEYUP, 'B',
                                     1 | ((LPARAM)SDL_GetScancodeFromKey(SDLK_b) << 16) | (LPARAM)(3u << 30) } }));
}

TEST_F(DisplayDriverWindow, ANewSDLWindowUnderTheSameHandleTakesItsEvents)
{
    // The old window is minimized first, so that a state wrongly kept for the handle would show
    // after the remake.
    ShowWindow(mhWnd, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(mhWnd));
    SDL_Window* old = mpData->mpSDL;
    Uint32 oldId = SDL_GetWindowID(old);
    RemakeSDLWindow(mpData);
    Settle();
    EXPECT_TRUE(IsWindow(mhWnd));
    EXPECT_EQ(Win32GetSDLWindow(mhWnd), mpData->mpSDL);
    EXPECT_FALSE(IsIconic(mhWnd));      // the new window starts shown

    // The handle is the same as before, though the event came in under the new window's SDL id.
    EXPECT_EQ(Push(Window(mpData->mpSDL, SDL_WINDOWEVENT_CLOSE)), (std::vector<SSeen>{ { mhWnd, WM_CLOSE, 0, 0 } }));
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = oldId;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    // The old id no longer belongs to a window, so its close event must not reach the handle that
    // lives on.
    EXPECT_TRUE(Push(e).empty());
}

TEST_F(DisplayDriverWindow, AGoneWindowTakesNothing)
{
    SDL_Window* s = mpData->mpSDL;
    PostMessageA(mhWnd, WM_USER, 0, 0);
    // Gone, but its SDL window still here: nothing reaches the null procedure.
    mpData->mpfnProc = nullptr;
    PumpMessages();
    EXPECT_TRUE(gSeen.empty());
    EXPECT_FALSE(IsWindow(mhWnd));
    EXPECT_FALSE(ShowWindow(mhWnd, SW_SHOW));
    // The SDL window still carries the record, so the event does find it and must stop at the null
    // procedure.
    EXPECT_TRUE(Push(Window(s, SDL_WINDOWEVENT_FOCUS_GAINED)).empty());
    DestroyDriverWindow(mpData);
    RECT r;
    // A value that is no handle at all is no window either.
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x5eed)));
    EXPECT_FALSE(GetWindowRect(reinterpret_cast<HWND>(0x5eed), &r));
}
