// SDL events reach the main window procedure as window messages. These run
// only under the X server that the AppRun.display test starts.
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstdlib>
#include <vector>
#include "AppRunSupport.h"
#include "Engine/App/EngineMain.h"
#include "System/Win32/Event.h"
#include "System/Win32/Win32SystemDriver.h"

using Events = std::vector<std::vector<int>>;

namespace {
// Fixture around the engine's main window. It is skipped without the X server, but TearDown runs
// even then, so TearDown uses only globals and not the window.
class Display : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!getenv("NORVA_XVFB"))
            GTEST_SKIP() << "needs the X server of AppRun.display";
        TestApp();
        ASSERT_NE(MainWindow(), nullptr);
        mpWindow = Win32GetSDLWindow(ghWnd);
        ASSERT_NE(mpWindow, nullptr) << SDL_GetError();
        mnId = SDL_GetWindowID(mpWindow);
        // Focus events that come late would change the active state, so they are taken first and
        // the state is set afterwards.
        Settle();
        SetActive(1, 0);
        gnQuitRequest = 0;
    }
    void TearDown() override
    {
        gnQuitRequest = 0;
        SetActive(1, 0);
    }
    static void Settle() { SettleWindows(); }
    // Sends one event all the way: into SDL's queue, through the window procedure, and out of the
    // engine's input queue. The result holds just what this event caused, since the input queue is
    // emptied after each push.
    Events Push(SDL_Event e)
    {
        EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        PumpMessages();
        return TakeEvents();
    }
    SDL_Event Key(Uint32 type, SDL_Keycode sym) { return SDLKeyEvent(mnId, type, sym); }
    SDL_Event Window(Uint8 what) { return SDLWindowEvent(mnId, what); }
    SDL_Window* mpWindow = nullptr;
    Uint32 mnId = 0;
};

// Runs frames until quit; counts them.
class CFrameCounter : public CRealNorvaApp
{
public:
    int mnFrames = 0;
    void mfNextFrame(double) override
    {
        // A limit for the case that the quit event is missed: frame 100001 ends the loop, and the
        // test then fails on its count instead of hanging.
        if (++mnFrames > 100000)
            gnQuitRequest = 1;
    }
};
}

TEST_F(Display, ActivationComesFromFocusAndMinimizing)
{
    Push(Window(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_EQ(gbWindowActive, 0);
    Push(Window(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(gbWindowActive, 1);
    EXPECT_EQ(GetActiveWindow(), ghWnd);
    // Minimizing alone clears the active flag, with no focus event before it. The way back is
    // checked only after both the restoring and the focus.
    Push(Window(SDL_WINDOWEVENT_MINIMIZED));
    EXPECT_EQ(gbWindowActive, 0);
    EXPECT_EQ(gbWindowMinimized, 1);
    EXPECT_TRUE(IsIconic(ghWnd));
    Push(Window(SDL_WINDOWEVENT_RESTORED));
    Push(Window(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(gbWindowActive, 1);
    EXPECT_EQ(gbWindowMinimized, 0);
}

TEST_F(Display, KeysBecomeKeyEvents)
{
    // Printable keys give their character, and the keypad's 5 gives the same code as the digit.
    // Return is 10, not 13, and keys without a character have codes from 1000 up.
    struct { SDL_Keycode sym; int key; } cases[] = {
        { SDLK_a, 'a' }, { SDLK_RETURN, 10 }, { SDLK_KP_5, '5' }, { SDLK_F1, 1013 },
        { SDLK_LEFT, 1002 }, { SDLK_BACKQUOTE, '`' }, { SDLK_ESCAPE, 27 },
    };
    for (const auto& c : cases)
    {
        // Kind 1 is a key going down and kind 2 a key going up.
        EXPECT_EQ(Push(Key(SDL_KEYDOWN, c.sym)), (Events{ { 1, c.key, 0, 0, 0 } })) << c.key;
        EXPECT_EQ(Push(Key(SDL_KEYUP, c.sym)), (Events{ { 2, c.key, 0, 0, 0 } })) << c.key;
    }
    // Alt down makes system keys, which carry Alt.
    EXPECT_EQ(Push(Key(SDL_KEYDOWN, SDLK_LALT)), (Events{ { 1, 1011, 4, 0, 0 } }));
    EXPECT_EQ(gbAltDown, 1);
    Push(Key(SDL_KEYUP, SDLK_LALT));
    EXPECT_EQ(gbAltDown, 0);
}

TEST_F(Display, MouseButtonsAndWheel)
{
    SDL_Event b = {};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.windowID = mnId;
    b.button.button = SDL_BUTTON_RIGHT;
    b.button.state = SDL_PRESSED;
    b.button.x = 12;
    b.button.y = 34;
    // Kind 4 is a button going down and 5 one going up, followed by the position and the button.
    // The right button is 2 here, though SDL numbers it 3.
    EXPECT_EQ(Push(b), (Events{ { 4, 12, 34, 2, 0 } }));
    b.type = SDL_MOUSEBUTTONUP;
    b.button.state = SDL_RELEASED;
    EXPECT_EQ(Push(b), (Events{ { 5, 12, 34, 2, 0 } }));

    SDL_Event w = {};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.windowID = mnId;
    w.wheel.y = 1;
    // A wheel step has no release of its own, so it arrives as a key pressed and let go at once:
    // 1033 for up, 1034 for down.
    EXPECT_EQ(Push(w), (Events{ { 1, 1033, 0, 0, 0 }, { 2, 1033, 0, 0, 0 } }));
    w.wheel.y = -1;
    EXPECT_EQ(Push(w), (Events{ { 1, 1034, 0, 0, 0 }, { 2, 1034, 0, 0, 0 } }));
}

TEST_F(Display, QuitEventEndsTheLoop)
{
    CSystemDriver* sys = gpSystem;
    CFrameCounter* app = new CFrameCounter;
    // The counter's base class is the application itself, so gpSystem is put back here just as
    // TestApp does it.
    gpSystem = sys;
    SDL_Event q = {};
    q.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&q), 1);
    app->mfLoop();
    EXPECT_EQ(gnQuitRequest, 1);
    // The quit is already waiting when the loop starts, so it must be seen before the first frame
    // is run.
    EXPECT_EQ(app->mnFrames, 0);
    // Makes the shared application gpApp again.
    TestApp();
}

TEST_F(Display, CaptureKeepsTheCursorInTheWindow)
{
    RECT r;
    ASSERT_TRUE(GetWindowRect(ghWnd, &r));
    SetCapture(ghWnd);
    EXPECT_EQ(GetCapture(), ghWnd);
    ClipCursor(&r);
    RECT clip;
    GetClipCursor(&clip);
    // Only the left edge is compared, which is enough to show that the clip rectangle was taken
    // over.
    EXPECT_EQ(clip.left, r.left);
    ReleaseCapture();
    ClipCursor(nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
}
