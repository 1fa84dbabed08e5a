// The OpenGL driver on this machine's GL (Mesa under Xvfb): loaded by name
// through the engine's binding, a window and a context, the report, frames
// that clear, check errors and swap, read back; the display-mode fallbacks,
// a restart, a failed re-activation and extensions taken away from Mesa.
#include "DrawGLTestSupport.h"
#include <SDL.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "Engine/App/EngineMain.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Platform/Win32/Library.h"
#include "Platform/Win32/WindowData.h"
#include "RenderDll/Common/Render3D.h"
#include "System/Win32/Win32SystemDriver.h"

namespace {

// ClearedFrame looks these two calls up through SDL at run time, so the read-back does not depend
// on the driver's own entry table, which is under test.
typedef void (APIENTRY* ReadPixelsFunc)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*);
typedef void (APIENTRY* ReadBufferFunc)(GLenum);

// Most checks read the driver's own words: gpSystem points at mSystem for the length of a test,
// and the text reported there is searched with Has. A test opens the driver through one of the two
// Open functions, and TearDown closes whatever is still open.
class DrawGLDisplay : public testing::Test
{
protected:
    // Taken when the fixture is constructed, before SetUp replaces gpSystem. GoogleTest runs
    // TearDown after a skipped SetUp too, and the saved value makes the restore right in that case
    // as well.
    CSystemDriver*      mpSavedSystem = gpSystem;
    CDrawGLSystem       mSystem;
    SEngineServices     mServices;
    // Owned by the fixture whichever way it was opened. A test that deletes the renderer itself
    // must set this to null, or TearDown deletes it a second time.
    CRender3D*          mpRender = nullptr;
    bool                mbBinding = false;      // loaded through the engine's binding
    char                mArg0[8] = "Norva";
    // Shaped like the arguments of main: the count passed with it is 1 and the null ends the list.
    // The name sits in a writable array because the entries are plain char pointers.
    char*               mArgv[2] = { mArg0, nullptr };

    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
        gpSystem = &mSystem;
        RegisterVideoVariables();
        FillTestServices(&mServices);
        gWindowMessages = SWindowMessages();
        // Adds the build's folder to the library search, so that a driver named without a path is
        // found. The null passed in TearDown puts the default search back.
        SetDllDirectoryA(BinFolder().c_str());
    }

    void TearDown() override
    {
        // The engine's global is cleared before the object goes, so nothing can reach a deleted
        // renderer through it.
        if (gpRender == mpRender)
            gpRender = nullptr;
        if (mpRender)
        {
            mpRender->mfClose(0);
            delete mpRender;
            mpRender = nullptr;
        }
        // Comes after the delete because the renderer's code, its destructor included, lives in
        // the library; unloading first would leave the delete with no code to run.
        if (mbBinding)
            CloseRenderLibrary();
        SetDllDirectoryA(nullptr);
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }

    // DrawGL.so by name, as the engine loads it.
    CRender3D* OpenByName(const char* device)
    {
        // Set before the load, so TearDown closes the binding even when no renderer comes back.
        mbBinding = true;
        mpRender = LoadRenderLibrary(1, mArgv, device, &mServices, "Norva", nullptr);
        return mpRender;
    }

    // The test build, for the cases that look inside.
    CRender3DOpenGL* OpenTestBuild()
    {
        const SDrawGLModule& m = DrawGLModule();
        if (!m.mpConstruct)
            return nullptr;
        // This path goes round LoadRenderLibrary, which takes the device name as an argument, so
        // the name is written to the global by hand before the renderer is made.
        snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "DrawGL.auto");
        mpRender = m.mpConstruct(1, mArgv, &mServices);
        // After a failed open mpRender stays set. The null result tells the test, and TearDown
        // still closes and deletes the object.
        if (!mpRender || !mpRender->mfOpen("Norva"))
            return nullptr;
        return m.mpHooks->Renderer();
    }

    // A missing variable gives -12345 and not 0, so a misspelt or unregistered name fails both the
    // equality checks against 0 and the lower-bound checks.
    static int Int(const char* name)
    {
        CVariable* v = FindVariable(name);
        return v ? v->mnValue : -12345;
    }

    // One frame cleared to a colour; returns the pixel read back from the
    // middle of the back buffer before the swap.
    uint32_t ClearedFrame(float r, float g, float b)
    {
        EXPECT_EQ(mpRender->mfLock(0, 0, 0.1f, 0.1f), 1);
        EXPECT_EQ(mpRender->mfClear(r, g, b, 1, 3), 1);
        auto readPixels = reinterpret_cast<ReadPixelsFunc>(SDL_GL_GetProcAddress("glReadPixels"));
        auto readBuffer = reinterpret_cast<ReadBufferFunc>(SDL_GL_GetProcAddress("glReadBuffer"));
        uint32_t pixel = 0;
        if (readPixels && readBuffer)
        {
            // The read has to sit between mfClear and mfUnLock: once buffers are swapped, the
            // content of the back buffer is undefined.
            readBuffer(GL_BACK);
            unsigned char rgba[4] = {};
            readPixels(mpRender->mnWidth / 2, mpRender->mnHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            // Red lands in the lowest byte, so opaque red reads 0xff0000ff. Alpha is cast first
            // because 255 shifted left by 24 does not fit a signed int. If either GL call was not
            // found, the pixel stays 0.
            pixel = rgba[0] | rgba[1] << 8 | rgba[2] << 16 | (uint32_t)rgba[3] << 24;
        }
        mpRender->mfUnLock();
        return pixel;
    }

    // One step of tolerance covers the rounding of float colours to bytes: 0.25 * 255 is 63.75,
    // expected as 64, and 0.5 * 255 is 127.5, which may come out as 127 or 128. Alpha is not
    // compared.
    static void ExpectColour(uint32_t pixel, int r, int g, int b)
    {
        EXPECT_NEAR((int)(pixel & 0xff), r, 1);
        EXPECT_NEAR((int)((pixel >> 8) & 0xff), g, 1);
        EXPECT_NEAR((int)((pixel >> 16) & 0xff), b, 1);
    }
};

// Follows one driver from load to unload. Asked for as "DrawGL.auto", it must settle on a concrete
// library and leave that name in the global.
TEST_F(DrawGLDisplay, OpensByNameReportsAndDrawsClearedFrames)
{
    ASSERT_NE(OpenByName("DrawGL.auto"), nullptr) << mSystem.mText;
    EXPECT_EQ(mpRender->mfIsOpen(), 1);
    EXPECT_STREQ(gszRenderDeviceName, "DrawGL.Opengl32");

    // The report, from Mesa's own strings.
    EXPECT_TRUE(mSystem.Has("****** OpenGL Driver Stats ******\nDriver: Opengl32.dll\n"));
    // llvmpipe is Mesa's software rasterizer, so this test expects a machine where Mesa draws on
    // the CPU, as under Xvfb.
    EXPECT_TRUE(mSystem.Has("GL_RENDERER: llvmpipe"));
    EXPECT_TRUE(mSystem.Has("GL_VERSION: "));
    EXPECT_TRUE(mSystem.Has("GL_EXTENSIONS:\n  GL_"));
    EXPECT_TRUE(mSystem.Has("  GL_ARB_multitexture\n"));
    EXPECT_TRUE(mSystem.Has("  ...using GL_ARB_multitexture\n"));
    EXPECT_TRUE(mSystem.Has("  ...using GL_EXT_texture_env_add.\n"));
    EXPECT_TRUE(mSystem.Has("  ...GL_NV_register_combiners not found.\n"));
    EXPECT_TRUE(mSystem.Has("Multitexture: enabled\n"));
    EXPECT_TRUE(mSystem.Has("Mode: 640 x 480 (Windowed)\n"));
    EXPECT_TRUE(mSystem.Has(" Hardware Effectors not supported\n"));
    EXPECT_TRUE(mSystem.Has("PIXELFORMAT: Color(32 bits)"));
    // WGL extensions are listed only where the layer has them: swap control
    // when SDL can set an interval, pixel formats and pbuffers over
    // framebuffer objects, nothing else.
    bool swapControl = SDL_GL_SetSwapInterval(SDL_GL_GetSwapInterval()) == 0;
    // Setting the interval SDL already has probes for support without changing anything. The
    // report must agree with the answer either way, so the test also holds where swap control is
    // missing.
    EXPECT_EQ(mSystem.Has("  WGL_EXT_swap_control\n"), swapControl);
    EXPECT_EQ(mSystem.Has("  ...using WGL_EXT_swap_control\n"), swapControl);
    EXPECT_TRUE(mSystem.Has("  WGL_ARB_pbuffer\n"));
    EXPECT_FALSE(mSystem.Has("  ...WGL_ARB_pbuffer not found\n"));
    EXPECT_TRUE(mSystem.Has("  ...WGL_3DFX_gamma_control not found\n"));
    EXPECT_TRUE(mpRender->mnDeviceFlags & RFT_MULTITEXTURE);
    EXPECT_TRUE(mpRender->mnDeviceFlags & RFT_DEPTH_READ);
    // The flags have to match the report above, where the register combiners were not found. The
    // sum is 0 only if none of the three bits is set.
    EXPECT_EQ(mpRender->mnDeviceFlags & (RFT_NV_RC | RFT_NV_VP | RFT_BUMP_DOT3), 0);
    EXPECT_EQ(mpRender->mnWidth, 640);
    EXPECT_EQ(mpRender->mnHeight, 480);
    // A lower bound, as the pixel format chosen may hold more stencil bits than were asked for.
    EXPECT_GE(mpRender->mnStencilBits, 4);
    EXPECT_EQ(Int("vid_colordepth"), 32);
    EXPECT_GE(Int("vid_stencildepth"), 4);

    // The window is an SDL window that carries its procedure.
    HWND window = ghWnd;
    SWindowData* data = NorvaWindowData(window);
    ASSERT_NE(data, nullptr);
    // gpTestWndProc is the address of a variable holding the procedure, hence the extra
    // dereference before the two are compared as plain addresses.
    EXPECT_EQ(reinterpret_cast<void*>(data->mpfnProc), *static_cast<void**>(gpTestWndProc));
    ASSERT_NE(data->mpSDL, nullptr);
    // The record must be found from both sides, by window handle and by SDL window, and be the
    // same one.
    EXPECT_EQ(NorvaWindowDataForSDL(data->mpSDL), data);
    EXPECT_EQ(gWindowMessages.mnCreate, 1);

    ExpectColour(ClearedFrame(0.25f, 0.5f, 0.75f), 64, 128, 191);
    ExpectColour(ClearedFrame(1, 0, 0), 255, 0, 0);
    ExpectColour(ClearedFrame(0, 1, 0), 0, 255, 0);

    mpRender->mfClose(0);
    EXPECT_EQ(mpRender->mfIsOpen(), 0);
    EXPECT_EQ(gWindowMessages.mnDestroy, 1);
    // The record outlives its window. Its procedure and SDL window are cleared, yet the old handle
    // still leads to it, even after the library is closed, so code holding a stale handle reads
    // nulls and not freed memory.
    EXPECT_EQ(data->mpfnProc, nullptr);
    EXPECT_EQ(data->mpSDL, nullptr);
    EXPECT_EQ(NorvaWindowData(window), data);    // the handle stays readable
    // Closed by hand to check the handle after the unload; the pointer and the flag are reset so
    // that TearDown does not repeat the work.
    delete mpRender;
    mpRender = nullptr;
    CloseRenderLibrary();
    mbBinding = false;
    EXPECT_EQ(NorvaWindowData(window), data);
}

// The size is left at the default, 640 x 480 in the windowed test. The display is expected to
// refuse it as a full-screen mode and to offer 1024 x 768 further up, so the result depends on the
// display's mode list.
TEST_F(DrawGLDisplay, FullScreenTakesTheNextLargerMode)
{
    SetVariable("vid_FullScreen", "1");
    ASSERT_NE(OpenByName("DrawGL.Opengl32"), nullptr) << mSystem.mText;
    EXPECT_TRUE(mSystem.Has("...attempting to use full screen\n"));
    EXPECT_TRUE(mSystem.Has("...attempting to use colorsbits: 16\n"));
    EXPECT_TRUE(mSystem.Has("...calling CDS\n...failed\nBad mode\n...Trying next higher resolution\n"));
    EXPECT_TRUE(mSystem.Has("...ok (1024 x 768 x 32)\n"));
    // The size obtained is written back to the variables, so they describe the real mode and not
    // the request.
    EXPECT_EQ(Int("vid_width"), 1024);
    EXPECT_EQ(Int("vid_height"), 768);
    // Set as vid_FullScreen and read as vid_fullscreen: the tests count on variable names being
    // found whatever their case.
    EXPECT_EQ(Int("vid_fullscreen"), 1);
    EXPECT_EQ(mpRender->mbFullScreen, 1);
    EXPECT_TRUE(mSystem.Has("Mode: 1024 x 768 (FullScreen)\n"));
    SWindowData* data = NorvaWindowData(ghWnd);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mbFullScreen, 1);
    ExpectColour(ClearedFrame(0, 0, 1), 0, 0, 255);
}

// At 40000 x 40000 there is no larger mode to climb to, so the driver must give up alpha bits,
// then full screen, then the size, and end in a 640 x 480 window. The frame at the end shows that
// this last resort really draws.
TEST_F(DrawGLDisplay, RefusedModeWalksDownToTheSafeWindow)
{
    SetVariable("vid_FullScreen", "1");
    SetVariable("vid_Width", "40000");
    SetVariable("vid_Height", "40000");
    ASSERT_NE(OpenByName("DrawGL.Opengl32"), nullptr) << mSystem.mText;
    EXPECT_TRUE(mSystem.Has("failed: Bad mode\n"));
    EXPECT_TRUE(mSystem.Has("Assume AlphaBits = 0\n"));
    EXPECT_TRUE(mSystem.Has("CRender3DOpenGL::mfSetMode - fullscreen unavailable in this mode\n"));
    EXPECT_TRUE(mSystem.Has("InitGL failed\n"));
    EXPECT_TRUE(mSystem.Has("Setting - Width: 640, Height: 480, (Windowed)\n"));
    EXPECT_EQ(Int("vid_width"), 640);
    EXPECT_EQ(Int("vid_height"), 480);
    EXPECT_EQ(Int("vid_fullscreen"), 0);
    EXPECT_EQ(Int("vid_alphadepth"), 0);
    EXPECT_EQ(mpRender->mnWidth, 640);
    ExpectColour(ClearedFrame(0.5f, 0.5f, 0.5f), 128, 128, 128);
}

TEST_F(DrawGLDisplay, StereoRequestFallsBackToAPlainFormat)
{
    // gl_Stereo exists once the renderer is made: set it, then open again.
    ASSERT_NE(OpenTestBuild(), nullptr) << mSystem.mText;
    SetVariable("gl_Stereo", "1");
    // The renderer object is kept and opened again, unlike in TearDown, where mfClose(0) comes
    // before the delete.
    mpRender->mfClose(1);
    // Drops the text of the first opening, so the checks below can match only what the second one
    // reports.
    mSystem.Clear();
    ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
    EXPECT_TRUE(mSystem.Has("...attempting to use stereo\n"));
    EXPECT_TRUE(mSystem.Has("...failed to select stereo pixel format\n"));
    // The variable is put back to 0, so it tells what was obtained, in step with the missing
    // RFT_STEREO flag.
    EXPECT_EQ(Int("gl_stereo"), 0);
    EXPECT_EQ(mpRender->mnDeviceFlags & RFT_STEREO, 0);
    EXPECT_TRUE(mSystem.Has("Stereo mode: disabled\n"));
}

TEST_F(DrawGLDisplay, RestartReopensAndTheFirstFrameAppliesChangedSettings)
{
    CRender3DOpenGL* r = OpenTestBuild();
    ASSERT_NE(r, nullptr) << mSystem.mText;
    ExpectColour(ClearedFrame(1, 1, 0), 255, 255, 0);

    SetVariable("gl_TextureFilter", "GL_NEAREST");
    SetVariable("gl_MaxTextureSize", "256");
    mpRender->mfClose(1);
    EXPECT_EQ(mpRender->mfIsOpen(), 0);
    // Between close and open the renderer still exists, and a clear must return 0 and not reach
    // for a context that is gone.
    EXPECT_EQ(mpRender->mfClear(0, 0, 0, 1, 1), 0);
    CVariable* swap = FindVariable("gl_SwapInterval");
    ASSERT_NE(swap, nullptr);
    // The test never sets this variable, yet it must be marked after the close: a swap interval
    // belongs to a context, so the next one needs it applied again. The first frame after the
    // reopening clears the mark.
    EXPECT_TRUE(swap->mnFlags & VF_MODIFIED);

    mSystem.Clear();
    ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
    EXPECT_TRUE(mSystem.Has("Force to Max Texture Size: "));
    EXPECT_TRUE(mSystem.Has("Max Texture size: 256\n"));
    EXPECT_EQ(*DrawGLModule().mpHooks->mpMaxTextureSize, 256);
    ExpectColour(ClearedFrame(0, 1, 1), 0, 255, 255);
    // Read only after a frame, so that settings taken up when the frame begins are covered too.
    EXPECT_EQ(r->mGLC.mnMinFilter, GL_NEAREST);
    EXPECT_EQ(r->mGLC.mnMagFilter, GL_NEAREST);
    EXPECT_FALSE(swap->mnFlags & VF_MODIFIED);
}

TEST_F(DrawGLDisplay, FailedReactivationIsReportedAndLeavesTheDriverQuiet)
{
    CRender3DOpenGL* r = OpenTestBuild();
    ASSERT_NE(r, nullptr) << mSystem.mText;
    const SDrawGLHooks* hooks = DrawGLModule().mpHooks;
    // The window was opened windowed; forcing the flag makes mfActivate(0) take the full-screen
    // path, which gives the desktop mode back and records it.
    r->mbFullScreen = 1;
    EXPECT_EQ(mpRender->mfActivate(0), 1);
    EXPECT_EQ(*hooks->mpDesktopRestored, 1);

    // No GL for SDL's next window: every candidate fails.
    setenv("SDL_OPENGL_LIBRARY", "/nonexistent/libGL.so.1", 1);
    mSystem.Clear();
    // The call returns 1 although the reopening fails. The failure shows in the report and in
    // mfIsOpen, and a second activation at the end of the test returns 0.
    EXPECT_EQ(mpRender->mfActivate(1), 1);
    // Removed at once, since the environment belongs to the process and later tests need GL again.
    unsetenv("SDL_OPENGL_LIBRARY");
    EXPECT_TRUE(mSystem.Has("\n  **** Opening OpenGL library 'DrawGL.Opengl32' ****\n"));
    EXPECT_TRUE(mSystem.Has("CRender3DOpenGL::mfSetMode - could not revert to safe mode\n"));
    EXPECT_TRUE(mSystem.HasLine(3, "CRender3DOpenGL::mfActivate - could not reopen the driver\n"));
    EXPECT_EQ(mpRender->mfIsOpen(), 0);
    EXPECT_EQ(mpRender->mfClear(0, 0, 0, 1, 3), 0);
    EXPECT_EQ(mpRender->mfLock(0, 0, 0, 0), 0);
    // There is no result to check here; without a frame begun, the call merely has to return.
    mpRender->mfUnLock();
    EXPECT_EQ(mpRender->mfActivate(1), 0);
}

// What reaches the engine's window procedure, on its way there.
struct SDispatched
{
    HWND mhWnd;
    UINT mnMessage;
};
// Global because a window procedure has no argument for the test's own data. It is cleared before
// each step whose messages are checked.
std::vector<SDispatched> gDispatched;

// Records before forwarding. Handling WM_ACTIVATE can destroy this window and send further
// messages from inside the call, and noting the outer message first keeps it at index 0.
LRESULT ForwardingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    gDispatched.push_back({ window, message });
    return MainWndProc(window, message, wparam, lparam);
}
// The services take the address of a procedure variable, not the procedure itself, so this needs
// storage that outlasts the window.
WNDPROC gForwardingProc = ForwardingProc;

// The engine's main loop step: every pending message, translated and dispatched.
void PumpEngineMessages(int passes = 30)
{
    for (int i = 0; i < passes; i++)
    {
        // Gives the window system time to deliver. The default 30 passes wait at least 300 ms in
        // all; events already pushed into the queue need just one.
        SDL_Delay(10);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

// Puts an event in SDL's queue as if the window system had sent it. The window must still have its
// SDL window, as the event is addressed by that window's ID. SDL_PushEvent returns 1 when the
// event was queued and 0 when it was filtered out.
void PushWindowEvent(HWND window, Uint8 what)
{
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(NorvaWindowData(window)->mpSDL);
    e.window.event = what;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

TEST_F(DrawGLDisplay, ReactivationFromTheEnginesQueueRemakesTheWindow)
{
    // Has to be set before the driver opens, as the services are handed over when it is loaded.
    mServices.pWndProc = &gForwardingProc;
    SetVariable("vid_FullScreen", "1");
    ASSERT_NE(OpenByName("DrawGL.Opengl32"), nullptr) << mSystem.mText;
    // The engine's window procedure is not passed a renderer, so the global must be set before any
    // message is pumped.
    gpRender = mpRender;
    ASSERT_EQ(mpRender->mbFullScreen, 1);
    HWND first = ghWnd;
    ASSERT_NE(NorvaWindowData(first), nullptr);
    // Uses up the messages left from the opening, so the next steps start from a quiet, active
    // window.
    PumpEngineMessages();
    EXPECT_EQ(gbWindowActive, 1);

    // Focus lost: the desktop mode comes back, the window goes to the task bar.
    gDispatched.clear();
    PushWindowEvent(first, SDL_WINDOWEVENT_FOCUS_LOST);
    PumpEngineMessages(3);
    EXPECT_EQ(gbWindowActive, 0);
    EXPECT_TRUE(IsIconic(first));

    // Focus back: the driver closes and opens again from inside the procedure.
    mSystem.Clear();
    gDispatched.clear();
    PushWindowEvent(first, SDL_WINDOWEVENT_FOCUS_GAINED);
    PumpEngineMessages();
    EXPECT_TRUE(mSystem.Has("...attempting to use full screen\n")) << mSystem.mText;
    EXPECT_FALSE(mSystem.Has("could not reopen the driver"));
    EXPECT_EQ(mpRender->mfIsOpen(), 1);
    HWND second = ghWnd;
    // A new handle proves that the window was remade and not merely shown again.
    ASSERT_NE(second, first);
    SWindowData* data = NorvaWindowData(second);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mpfnProc, gForwardingProc);
    EXPECT_EQ(NorvaWindowData(first)->mpfnProc, nullptr);
    EXPECT_FALSE(IsWindow(first));

    // The activation reached the old window, then only the driver's own
    // WM_DESTROY: what was still queued for it went with it.
    ASSERT_FALSE(gDispatched.empty());
    EXPECT_EQ(gDispatched[0].mhWnd, first);
    EXPECT_EQ(gDispatched[0].mnMessage, (UINT)WM_ACTIVATE);
    // An entry passes if it belongs to another window or is WM_DESTROY. Index 0 is left out
    // because it is the activation itself.
    for (size_t i = 1; i < gDispatched.size(); i++)
        EXPECT_TRUE(gDispatched[i].mhWnd != first || gDispatched[i].mnMessage == WM_DESTROY) << i;
    EXPECT_EQ(gbWindowActive, 1);
    EXPECT_EQ(gbWindowMinimized, 0);

    // The new window draws and takes the engine's messages.
    ExpectColour(ClearedFrame(1, 0, 1), 255, 0, 255);
    gDispatched.clear();
    SDL_Event key = {};
    key.type = SDL_KEYDOWN;
    key.key.windowID = SDL_GetWindowID(data->mpSDL);
    // Both the key symbol and the scancode are filled, so the translation works whichever it
    // reads. Only the first message is checked below, since TranslateMessage may add a character
    // message after it.
    key.key.keysym.sym = SDLK_x;
    key.key.keysym.scancode = SDL_SCANCODE_X;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    PumpEngineMessages(1);
    ASSERT_FALSE(gDispatched.empty());
    EXPECT_EQ(gDispatched[0].mhWnd, second);
    EXPECT_EQ(gDispatched[0].mnMessage, (UINT)WM_KEYDOWN);
    gpRender = nullptr;
}

// Mesa without some of its extensions: each case runs in a process of its
// own, as Mesa reads the override once.
std::string ChildReport(const char* override)
{
    // The shell sets both variables for the child alone. NORVA_DRAWGL_CHILD keeps the child case
    // from skipping, the filter runs just that case, and dropping stderr leaves only its standard
    // output in the pipe.
    std::string command = "MESA_EXTENSION_OVERRIDE='" + std::string(override) +
                          "' NORVA_DRAWGL_CHILD=1 '" + TestsFolder() +
                          "/DrawGLDisplayTests' --gtest_filter=DrawGLDisplay.ChildReport 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    // Grows until the child closes its end, so the report may be of any length. The exit status is
    // not needed: a child that failed to open the driver never prints "<<<", and the callers check
    // for that first.
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        text.append(buf, n);
    pclose(pipe);
    return text;
}

// In an ordinary run this case skips itself; it does its work only when the function of the same
// name starts it in a new process.
TEST_F(DrawGLDisplay, ChildReport)
{
    if (!getenv("NORVA_DRAWGL_CHILD"))
        GTEST_SKIP() << "runs as a child of the extension cases";
    ASSERT_NE(OpenByName("DrawGL.auto"), nullptr) << mSystem.mText;
    // Drawn before printing, so the report also holds what the first frame says.
    ClearedFrame(0, 0, 0);
    printf("<<<%s>>>", mSystem.mText.c_str());
    printf("flags=%#x\n", (unsigned)mpRender->mnDeviceFlags);
}

// Adds 6 for the length of "flags=", so "flags=0x41" gives 0x41. Without the mark the result is 0.
// The first match counts, so the driver's text, printed earlier, must not contain "flags=" itself.
unsigned ReportedFlags(const std::string& report)
{
    size_t at = report.find("flags=");
    return at == std::string::npos ? 0 : (unsigned)strtoul(report.c_str() + at + 6, nullptr, 16);
}

TEST_F(DrawGLDisplay, ExtensionsTakenAwayFromMesaTakeTheFallbacks)
{
    // An extension Mesa can switch off: only its own row changes.
    std::string report = ChildReport("-GL_NV_texture_env_combine4");
    ASSERT_NE(report.find("<<<"), std::string::npos) << report;
    EXPECT_NE(report.find("  ...GL_NV_texture_env_combine4 not found\n"), std::string::npos);
    EXPECT_NE(report.find("Detail microtextures: disabled\n"), std::string::npos);
    EXPECT_NE(report.find("  ...using GL_ARB_multitexture\n"), std::string::npos);
    // Detail textures depend on the extension taken away, while multitexturing must stay.
    EXPECT_EQ(ReportedFlags(report) & RFT_DETAIL, 0u);
    EXPECT_TRUE(ReportedFlags(report) & RFT_MULTITEXTURE);

    // Naming one that is always on makes Mesa drop every always-on
    // extension from its text: multitexture, BGRA, texture_env_add, cube
    // maps and secondary colour all take their fallbacks.
    report = ChildReport("-GL_ARB_multitexture");
    ASSERT_NE(report.find("<<<"), std::string::npos) << report;
    EXPECT_NE(report.find("  ...GL_ARB_multitexture not support\n"), std::string::npos);
    EXPECT_NE(report.find("Multitexture: disabled\n"), std::string::npos);
    EXPECT_NE(report.find("Max Active Textures ARB: 0\n"), std::string::npos);
    EXPECT_NE(report.find("Detail microtextures: disabled\n"), std::string::npos);
    EXPECT_NE(report.find("  ...GL_EXT_bgra not found.\n"), std::string::npos);
    EXPECT_NE(report.find("  ...GL_EXT_texture_env_add not found.\n"), std::string::npos);
    EXPECT_NE(report.find("  ...GL_EXT_texture_cube_map not found.\n"), std::string::npos);
    EXPECT_EQ(ReportedFlags(report) & (RFT_MULTITEXTURE | RFT_TEXENV_ADD | RFT_SECONDARY_COLOR | RFT_CUBEMAP |
                                       RFT_DETAIL), 0u);
    // Also guards the check above: a report without flags would read as 0 and satisfy it, but it
    // fails here.
    EXPECT_TRUE(ReportedFlags(report) & RFT_DEPTH_READ);
}

} // namespace
