// The frame capture under Xvfb: a window shows pictures of known colours
// (top red, bottom blue, then others), the writer takes what it shows, and
// the file gives them back: 5-5-5 frames exactly, JPEG ones within 8.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "TempDir.h"
#include "Engine/App/EngineMain.h"
#include "Engine/Client/AviPlay.h"
#include "Engine/Client/AviWriter.h"
#include "Platform/Win32/WindowInternal.h"

namespace {

// Runs a whole capture round trip for each codec string: a real window is painted, captured into a
// temporary AVI file, and the file is read back through the AVIFile calls. Show fills the window's
// SDL surface with two flat halves, so one sample pixel well inside each half is enough to check a
// frame. The writer is deleted before the reader opens the path, and the codec variable and ghWnd
// are set before the first capture and reset after the last. The window uses the default message
// handling, as it only has to exist and be visible.
LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

struct SPicture
{
    unsigned char top[3], bottom[3];
};

// The window shows the picture: its SDL surface, put on screen.
void Show(HWND window, const SPicture& p)
{
    SDL_Window* sdl = Win32OwnWindow(window)->mpSDL;
    SDL_Surface* s = SDL_GetWindowSurface(sdl);
    ASSERT_NE(s, nullptr);
    // The lower half takes what the halving leaves, so an odd height has no unpainted line; 120
    // splits into 60 and 60.
    SDL_Rect top = { 0, 0, s->w, s->h / 2 }, bottom = { 0, s->h / 2, s->w, s->h - s->h / 2 };
    SDL_FillRect(s, &top, SDL_MapRGB(s->format, p.top[0], p.top[1], p.top[2]));
    SDL_FillRect(s, &bottom, SDL_MapRGB(s->format, p.bottom[0], p.bottom[1], p.bottom[2]));
    SDL_UpdateWindowSurface(sdl);
}

class Capture : public testing::TestWithParam<const char*>
{
};

TEST_P(Capture, TheFileHoldsWhatTheWindowShowed)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    // The text after the colon does not matter here: only the first four letters decide how exact
    // the colours must be.
    const bool jpeg = !strncmp(GetParam(), "MJPG", 4);
    setenv("NORVA_AVI_CODEC", GetParam(), 1);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "CaptureTest";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "CaptureTest", "capture", WS_POPUP | WS_VISIBLE, 0, 0, 160, 120, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    ghWnd = window;
    CTempDir dir("norva-capture-");
    const std::string path = dir / "c.avi";
    CAviWriter* w = new CAviWriter;
    ASSERT_TRUE(w->mfInit());
    BITMAPINFO info = {};
    // The image size is that of padded 16-bit rows: (16 * 160 + 31) / 32 * 4 = 320 bytes, times
    // 120 rows = 38400.
    info.bmiHeader = { 40, 160, 120, 1, 16, BI_RGB, (DWORD)((16 * 160 + 31) / 32 * 4 * 120), 0, 0, 0, 0 };
    ASSERT_TRUE(w->mfOpen(path.c_str(), 30, &info));
    const SPicture pictures[3] = { { { 255, 0, 0 }, { 0, 0, 255 } },
                                   { { 0, 255, 0 }, { 255, 255, 0 } },
                                   { { 200, 100, 40 }, { 16, 160, 240 } } };
    for (const SPicture& p : pictures)
    {
        // The picture goes out on the connection the capture reads through:
        // the read comes after it.
        Show(window, p);
        MSG msg;
        // Empties the message queue without dispatching, so events of the window do not pile up
        // between captures.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            ;
        AviCaptureWindow(w);
    }
    EXPECT_EQ(w->mFrames, 3);
    delete w;
    DestroyWindow(window);
    ghWnd = nullptr;
    unsetenv("NORVA_AVI_CODEC");

    PAVIFILE f = nullptr;
    ASSERT_EQ(AVIFileOpen(&f, path.c_str(), OF_READ, nullptr), AVIERR_OK);
    PAVISTREAM v = nullptr;
    ASSERT_EQ(AVIFileGetStream(f, &v, streamtypeVIDEO, 0), AVIERR_OK);
    // Three captured pictures are expected to span five stream positions, with the pictures at 0,
    // 2 and 4, which is why the loop below asks for 2 * i.
    EXPECT_EQ(AVIStreamLength(v), 5);
    PGETFRAME g = AVIStreamGetFrameOpen(v, nullptr);
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < 3; i++)
    {
        const unsigned char* dib = (const unsigned char*)AVIStreamGetFrame(g, 2 * i);
        ASSERT_NE(dib, nullptr);
        BITMAPINFOHEADER h;
        memcpy(&h, dib, 40);
        const int row = (h.biWidth * h.biBitCount + 31) / 32 * 4;
        for (int half = 0; half < 2; half++)
        {
            const int y = half ? 110 : 10;   // from the top
            // The rows are stored bottom up, so y = 10 from the top is row 120 - 1 - 10 = 109; the
            // pixel is in column 80, which is 160 bytes into a 16-bit row.
            const unsigned char* p = dib + 40 + (size_t)(h.biHeight - 1 - y) * row + 80 * h.biBitCount / 8;
            int rgb[3];
            if (h.biBitCount == 16)
            {
                const unsigned v16 = p[0] | (p[1] << 8);
                // Each 5-bit channel is moved back to the top of a byte, so its low three bits are
                // zero: 200 comes back as 25 << 3 = 200, but 100 as 12 << 3 = 96.
                rgb[0] = ((v16 >> 10) & 31) << 3, rgb[1] = ((v16 >> 5) & 31) << 3, rgb[2] = (v16 & 31) << 3;
            }
            else
                rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
            const unsigned char* want = half ? pictures[i].bottom : pictures[i].top;
            // The wanted colour loses the same low three bits, so 5-5-5 frames can be compared
            // with a tolerance of 0.
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(rgb[c], want[c] & 0xf8, jpeg ? 8 : 0) << "frame " << i << " half " << half << " " << c;
        }
    }
    AVIStreamGetFrameClose(g);
    AVIStreamRelease(v);
    AVIFileRelease(f);
}

// Test names may hold only letters, digits and underscores, so the cut at four characters turns
// "MJPG:95" into "MJPG".
INSTANTIATE_TEST_SUITE_P(Codecs, Capture, testing::Values("DIB", "MJPG:95"),
                         [](const auto& i) { return std::string(i.param).substr(0, 4); });

} // namespace
