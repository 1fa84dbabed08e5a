// Capturing a 640 x 480 window into an AVI file against a bare XGetImage of
// it: the capture (read, convert, write one frame) should take at most
// twice the bare read. Run under tests/support/xvfb-run.sh.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "Engine/App/EngineMain.h"
#include "Engine/Client/AviPlay.h"
#include "Engine/Client/AviWriter.h"
#include "Platform/Win32/WindowInternal.h"

// The launcher's exports the engine imports.
NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

namespace {

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

HWND Window()
{
    // Built on the first call and shared by every case. A failed creation is kept as null too, so
    // each case then skips itself.
    static HWND window = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "CaptureBench";
        RegisterClassA(&wc);
        HWND w = CreateWindowExA(0, "CaptureBench", "bench", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                                 nullptr, nullptr);
        if (w)
        {
            SDL_Surface* s = SDL_GetWindowSurface(Win32OwnWindow(w)->mpSDL);
            SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 200, 60, 30));
            // The fill changes only the surface in memory; this call copies it to the window,
            // where XGetImage can read it.
            SDL_UpdateWindowSurface(Win32OwnWindow(w)->mpSDL);
        }
        return w;
    }();
    return window;
}

void BareXGetImage(benchmark::State& state)
{
    HWND w = Window();
    if (!w)
    {
        state.SkipWithError("no window (run under xvfb-run.sh)");
        return;
    }
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the caller's SDL version in the struct before the call.
    SDL_VERSION(&info.version);
    SDL_GetWindowWMInfo(Win32OwnWindow(w)->mpSDL, &info);
    for (auto _ : state)
    {
        XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, 640, 480, AllPlanes, ZPixmap);
        benchmark::DoNotOptimize(image->data);
        // Each XGetImage allocates a new image, so it is freed inside the loop and the freeing
        // counts in the measured time.
        XDestroyImage(image);
    }
}
BENCHMARK(BareXGetImage)->Unit(benchmark::kMillisecond);

void CaptureAndWrite(benchmark::State& state)
{
    HWND w = Window();
    if (!w)
    {
        state.SkipWithError("no window (run under xvfb-run.sh)");
        return;
    }
    // AviCaptureWindow is handed only the writer, so the window is set here before the first
    // capture.
    ghWnd = w;
    char path[] = "/tmp/norva-capbench-XXXXXX";
    const int fd = mkstemp(path);
    // mkstemp is used to reserve a unique name; the writer opens the file by its path, so this
    // descriptor is not needed.
    close(fd);
    CAviWriter writer;
    writer.mfInit();
    BITMAPINFO bi = {};
    const int bits = (int)state.range(0);
    // The image size rounds each row up to a multiple of 4 bytes: at 24 bits, (15360 + 31) / 32 *
    // 4 = 1920 bytes, times 480 rows is 921600.
    bi.bmiHeader = { 40, 640, 480, 1, (WORD)bits, BI_RGB, (DWORD)((bits * 640 + 31) / 32 * 4 * 480), 0, 0, 0, 0 };
    if (!writer.mfOpen(path, 30, &bi))
    {
        state.SkipWithError("the writer did not open");
        return;
    }
    for (auto _ : state)
        AviCaptureWindow(&writer);
    state.counters["frames"] = writer.mFrames;
    writer.mfClose();
    unlink(path);
}
// The argument is the file's bits per pixel, read through state.range(0), so each depth is timed
// as its own case.
BENCHMARK(CaptureAndWrite)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
