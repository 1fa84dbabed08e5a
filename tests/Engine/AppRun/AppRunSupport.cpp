/*
 * Gives the application tests a temporary working folder, one application object, a main window,
 * hand-made SDL events and a render driver. The folder is entered before the first test runs; the
 * application and the window are made on first use and then handed out again. State is shared
 * through the engine's globals gpSystem, gpApp, ghWnd and gpRender, and input collects in gEvent
 * until TakeEvents drains it. A display test calls TestApp, then MainWindow, and lets the windows
 * settle before it pushes events of its own.
 */
#include "AppRunSupport.h"
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <unistd.h>
#include "Engine/App/Cmd.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/Render3D.h"
#include "System/CpuDetect.h"
#include "System/Win32/Event.h"
#include "System/Win32/InputDevice.h"
#include "TempDir.h"

namespace {
class TempDirEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        mnOwner = getpid();
        mDir = std::make_unique<CTempDir>("norva-apprun-", "/tmp");
        ASSERT_FALSE(mDir->mfPath().empty());
        ASSERT_TRUE(mDir->mfEnter());
    }
    void TearDown() override { mDir.reset(); }
    // A death test's child that exits through exit() leaves the folder to us.
    ~TempDirEnvironment() override
    {
        // A forked child has another process id. Releasing the pointer there keeps the CTempDir
        // destructor, and so the deletion of the parent's folder, from running in the child.
        if (getpid() != mnOwner)
            (void)mDir.release();
    }
    std::unique_ptr<CTempDir> mDir;
    pid_t mnOwner = 0;
};
// Registered while statics are initialised, before any test runs. GoogleTest owns the object and
// deletes it.
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new TempDirEnvironment);
}

CRealNorvaApp* TestApp()
{
    static CRealNorvaApp* sApp = nullptr;
    if (!sApp)
    {
        // Whatever the constructor puts into gpSystem, the test system is back before the
        // directory and keyboard calls go through it.
        CSystemDriver* sys = gpSystem;
        sApp = new CRealNorvaApp;
        gpSystem = sys;
        gpApp = sApp;
        if (!gdSecondsPerTick)
            gCpuInfo.mfDetect();
        gCmd.mfInit();
        gpSystem->mfReadDirectories();
        sApp->mfSetLocalState();
        gpSystem->mfCreateKeyboard();
    }
    // Set on each call, because a test may have made another application object in between.
    gpApp = sApp;
    return sApp;
}

std::vector<std::vector<int>> TakeEvents()
{
    std::vector<std::vector<int>> out;
    // The mask wraps the last index round to 0, which works only while QUEUE_SIZE is a power of
    // two.
    for (int i = gEvent.mnRead; i != gEvent.mnWrite; i = (i + 1) & (CEvent::QUEUE_SIZE - 1))
        out.push_back({ gEvent.mnKinds[i], gEvent.mnValues[i][0], gEvent.mnValues[i][1],
                        gEvent.mnValues[i][2], gEvent.mnValues[i][3] });
    gEvent.mfClear();
    return out;
}

HWND MainWindow()
{
    static bool sRegistered = false;
    // The class is registered once, but the window is made anew if it has been destroyed.
    if (!sRegistered)
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = gpfnMainWndProc;
        wc.lpszClassName = "NorvaTestMain";
        RegisterClassA(&wc);
        sRegistered = true;
    }
    if (!IsWindow(ghWnd))
        ghWnd = CreateWindowExA(0, "NorvaTestMain", "Norva-2", WS_VISIBLE, 0, 0, 320, 240,
                                nullptr, nullptr, nullptr, nullptr);
    return ghWnd;
}

void SettleWindows()
{
    int quiet = 0;
    for (int i = 0; i < 100 && quiet < 5; i++)
    {
        SDL_Delay(10);
        SDL_PumpEvents();
        // The peek has to come before PumpMessages, which takes the events out of SDL's queue;
        // afterwards each round would look quiet.
        bool any = SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
        PumpMessages();
        quiet = any ? 0 : quiet + 1;
    }
    TakeEvents();
}

SDL_Event SDLWindowEvent(Uint32 id, Uint8 what)
{
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = what;
    return e;
}

SDL_Event SDLKeyEvent(Uint32 id, Uint32 type, SDL_Keycode sym)
{
    SDL_Event e = {};
    e.type = type;
    e.key.windowID = id;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    return e;
}

bool OpenTestDriver()
{
    static char a0[] = "";
    static char* argv[] = { a0, nullptr };
    return OpenRenderDriver("TestDriver.auto", 1, argv, "Norva-2") != nullptr;
}

void CloseTestDriver()
{
    if (gpRender)
    {
        // The driver is closed and deleted before its library is, since its code lies there.
        gpRender->mfClose(0);
        delete gpRender;
        gpRender = nullptr;
    }
    CloseRenderLibrary();
}

void Set(CVariable& v, const char* text)
{
    v.mfRegister();
    v.mfSet(text);
}
