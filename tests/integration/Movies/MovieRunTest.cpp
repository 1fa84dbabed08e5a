// Whole runs of Bin/Norva with the OpenGL driver under Xvfb: the intro
// movies at the first start (their pictures on screen, the second one's
// tones in OpenAL Soft's wave file, Intro_played written), none at the
// next; a recorded demo played into an AVI file.
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include "ChildRun.h"
#include "LineWait.h"
#include "TempDir.h"
#include "TestFile.h"
#include "WavFiles.h"
#include "XTestInput.h"
#include "ImageWriters.h"
#include "NorvaMovie/MovieWriter.h"
#include "Platform/VfW/VfW.h"

namespace fs = std::filesystem;

namespace {

std::string Build()
{
    const char* b = getenv("NORVA_BUILD");
    return b ? b : "..";
}

// The exit code once the child ended, -1 while it runs.
int Ended(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Which of the movies' four half colours the screen shows now, each as a
// share of the screen: near in hue, whatever the drawing's tint.
struct SSeen
{
    double mHalves[2][2] = {};      // movie, top / bottom
};

bool Near(const unsigned char* want, int r, int g, int b)
{
    // The picture is drawn tinted by 252/255 and may pass a gamma table:
    // the order and ratio of the components stay.
    const int wr = want[0], wg = want[1], wb = want[2];
    const int total = r + g + b, wantTotal = wr + wg + wb;
    if (total < 60)
        return false;
    return std::abs(r * wantTotal - wr * total) < 40 * total && std::abs(g * wantTotal - wg * total) < 40 * total &&
           std::abs(b * wantTotal - wb * total) < 40 * total;
}

// With NORVA_MOVIE_SHOTS naming a folder, what the screen shows is kept
// there as <name>.png, to be looked at.
void Keep(XImage* image, int w, int h, const std::string& name)
{
    const char* dir = getenv("NORVA_MOVIE_SHOTS");
    if (!dir)
        return;
    Bytes rgb;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            const unsigned long p = XGetPixel(image, x, y);
            rgb.push_back((unsigned char)(p >> 16));
            rgb.push_back((unsigned char)(p >> 8));
            rgb.push_back((unsigned char)p);
        }
    WriteFile(std::string(dir) + "/" + name + ".png", [&] {
        const Bytes png = WritePng(w, h, 2, 8, rgb);
        return std::string(png.begin(), png.end());
    }());
}

SSeen Look(Display* display, const char* keep = nullptr)
{
    SSeen seen;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes at;
    XGetWindowAttributes(display, root, &at);
    XImage* image = XGetImage(display, root, 0, 0, at.width, at.height, AllPlanes, ZPixmap);
    if (!image)
        return seen;
    long counts[2][2] = {}, all = 0;
    for (int y = 0; y < at.height; y += 4)
        for (int x = 0; x < at.width; x += 4, all++)
        {
            const unsigned long p = XGetPixel(image, x, y);
            const int r = (int)((p >> 16) & 255), g = (int)((p >> 8) & 255), b = (int)(p & 255);
            for (int m = 0; m < 2; m++)
            {
                counts[m][0] += Near(gaIntroMovies[m].maTop, r, g, b);
                counts[m][1] += Near(gaIntroMovies[m].maBottom, r, g, b);
            }
        }
    if (keep)
        Keep(image, at.width, at.height, keep);
    XDestroyImage(image);
    for (int m = 0; m < 2; m++)
        for (int h = 0; h < 2; h++)
            seen.mHalves[m][h] = (double)counts[m][h] / (double)all;
    return seen;
}

bool Shows(const SSeen& s, int movie)
{
    return s.mHalves[movie][0] > 0.1 && s.mHalves[movie][1] > 0.1;
}

// Zero crossings a second of one channel over the frames given.
double Frequency(const SReadWav& w, int channel, size_t from, size_t frames)
{
    // Over the sounding frames only: a starved mixer writes silence between
    // its blocks, which is no part of the tone.
    int crossings = 0;
    size_t sounding = 0;
    for (size_t i = from + 1; i < from + frames; i++)
    {
        const int a = w.samples[(i - 1) * w.channels + channel], b = w.samples[i * w.channels + channel];
        if (a == 0 && b == 0)
            continue;
        sounding++;
        crossings += (a < 0) != (b < 0);
    }
    return sounding ? crossings / 2.0 * w.rate / (double)sounding : 0;
}

class MovieRun : public testing::Test
{
protected:
    CTempDir mTemp{ "norva-movierun-" };
    fs::path mDir;

    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
        fs::create_directory_symlink(fs::path(Build()) / "tests" / "Data", fs::path(mTemp.mfPath()) / "Data");
        mDir = fs::path(mTemp.mfPath()) / "Run";
        fs::create_directories(mDir);
        WriteFile((mDir / "alsoft-test.conf").string(),
                  "[general]\nchannels=stereo\nsample-type=int16\ndither=false\noutput-limiter=false\n"
                  "[wave]\nfile=" + (mDir / "out.wav").string() + "\n");
        setenv("ALSOFT_CONF", (mDir / "alsoft-test.conf").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    std::string Log() const { return ReadFile((mDir / "NorvaLog.txt").string()); }
};

TEST_F(MovieRun, TheIntrosPlayAtTheFirstStartOnly)
{
    Display* display = OpenTestDisplay();
    if (!display)
        GTEST_SKIP() << "no display with XTEST";
    // No Intro_played: this is the first start. The sound front end stays
    // off; the movies' wave-out has the device to itself.
    WriteFile((mDir / "Norva.ini").string(),
              "[Engine]\nRenderDevice=DrawGL.auto\n[StartUp]\ncommand=ParseCommandLine\n"
              "[Console]\nEnable=1\n[Sound]\nNoSound=1\n");
    pid_t pid = StartChild(mDir.string(), Build() + "/Bin/Norva", { "+quit" });
    ASSERT_GT(pid, 0);
    bool seen[2] = {};
    int order[2] = { -1, -1 }, looks = 0, code = -1;
    for (const double end = Now() + 60; Now() < end && !(seen[0] && seen[1]); looks++)
    {
        const SSeen s = Look(display);
        for (int m = 0; m < 2; m++)
            if (!seen[m] && Shows(s, m))
            {
                seen[m] = true;
                order[m] = looks;
                Look(display, gaIntroMovies[m].mpName);
            }
        if ((code = Ended(pid)) != -1)
            break;
    }
    if (code == -1)
        code = WaitChild(pid, 60);
    EXPECT_EQ(code, 0) << ReadFile((mDir / "stdout.txt").string());
    EXPECT_TRUE(seen[0]) << "introkzt.avi on screen";
    EXPECT_TRUE(seen[1]) << "introvqx.avi on screen";
    EXPECT_LT(order[0], order[1]) << "introkzt.avi first";
    EXPECT_TRUE(std::regex_search(ReadFile((mDir / "Norva.ini").string()), std::regex("Intro_played *= *1")))
        << ReadFile((mDir / "Norva.ini").string());

    // The second movie's tones, 330 Hz left and 660 Hz right, end the sound
    // (the writer starts its file anew with each movie's device).
    const SReadWav w = ReadWav((mDir / "out.wav").string());
    ASSERT_EQ(w.channels, 2);
    size_t last = 0;
    for (size_t i = 0; i < w.samples.size() / 2; i++)
        if (std::abs(w.samples[2 * i]) > 2000)
            last = i;
    const size_t span = (size_t)w.rate / 2;
    ASSERT_GT(last, span + w.rate / 10) << "no sound written";
    const size_t from = last - span - w.rate / 10;
    EXPECT_NEAR(Frequency(w, 0, from, span), 330, 15);
    EXPECT_NEAR(Frequency(w, 1, from, span), 660, 25);

    // The next start plays none.
    pid = StartChild(mDir.string(), Build() + "/Bin/Norva", { "+quit" });
    ASSERT_GT(pid, 0);
    bool again = false;
    for (const double end = Now() + 60; Ended(pid) == -1;)
    {
        const SSeen s = Look(display);
        again = again || Shows(s, 0) || Shows(s, 1);
        if (Now() > end)
        {
            WaitChild(pid, 0);
            ADD_FAILURE() << "the second start did not end";
            break;
        }
    }
    EXPECT_FALSE(again);
    XCloseDisplay(display);
}

// Escape, looked at every 1.2 s, ends a movie: a first intro of ten minutes
// gives way to the second one at once (long before its own end, however
// slowly the machine runs).
TEST_F(MovieRun, EscapeEndsTheFirstIntroAndTheSecondPlays)
{
    Display* display = OpenTestDisplay();
    if (!display)
        GTEST_SKIP() << "no display with XTEST";
    fs::create_directories(mDir / "Video");
    SMovieSpec longer = gaIntroMovies[0];
    longer.mnWidth = 64;
    longer.mnHeight = 48;
    longer.mnFps = 1;
    longer.mdSeconds = 600;
    longer.mnRate = 0;
    ASSERT_EQ(WriteMovie((mDir / "Video" / "introkzt.avi").string(), longer), "");
    ASSERT_EQ(WriteMovie((mDir / "Video" / "introvqx.avi").string(), gaIntroMovies[1]), "");
    WriteFile((mDir / "Norva.ini").string(),
              "[Engine]\nRenderDevice=DrawGL.auto\n[StartUp]\ncommand=ParseCommandLine\n"
              "[Console]\nEnable=1\n[Sound]\nNoSound=1\n[Directories]\nVideoPath=" +
                  (mDir / "Video").string() + "\n");
    pid_t pid = StartChild(mDir.string(), Build() + "/Bin/Norva", { "+quit" });
    ASSERT_GT(pid, 0);
    bool first = false, second = false;
    int code = -1;
    double pressed = 0;
    for (const double end = Now() + 120; Now() < end && !second && (code = Ended(pid)) == -1;)
    {
        const SSeen s = Look(display);
        if (!first && Shows(s, 0))
        {
            first = true;
            ASSERT_NE(WaitForFocus(display, None, 30), (Window)None);
            TestKey(display, XK_Escape, true);
            TestKey(display, XK_Escape, false);
            pressed = Now();
        }
        second = second || Shows(s, 1);
    }
    EXPECT_TRUE(first) << "the first intro was shown";
    EXPECT_TRUE(second) << "the second intro followed";
    if (second)
        EXPECT_LT(Now() - pressed, longer.mdSeconds / 2) << "long before the first one's ten minutes were over";
    if (code == -1)
        code = WaitChild(pid, 60);
    EXPECT_EQ(code, 0);
    XCloseDisplay(display);
}

// A game recorded on the box level, then played as a timed demo into an
// AVI file: one video stream at 30 frames a second of the screen's size,
// its frames at the even positions.
TEST_F(MovieRun, ATimedDemoIsCapturedIntoAnAviFile)
{
    fs::create_directories(mDir / "Demos");
    WriteFile((mDir / "Norva.ini").string(),
              "[Engine]\nRenderDevice=DrawGL.auto\n[StartUp]\ncommand=ParseCommandLine\n"
              "[Console]\nEnable=1\n[Player]\nIntro_played=1\n[Sound]\nNoSound=1\n[Directories]\nDemosPath=" +
                  (mDir / "Demos").string() + "\n");
    // Recorded at a forced 30 frames a second: about three seconds of game.
    std::string script = "record d1 box 30\n";
    for (int i = 0; i < 100; i++)
        script += "wait\n";
    script += "stop\ndisconnect\ntimedemo d1 d1movie\n";
    for (int i = 0; i < 300; i++)
        script += "wait\n";
    script += "quit\n";
    WriteFile((mDir / "run.cfg").string(), script);
    pid_t pid = StartChild(mDir.string(), Build() + "/Bin/Norva", { "+exec", "run.cfg" });
    ASSERT_GT(pid, 0);
    const int code = WaitChild(pid, 120);
    const std::string out = ReadFile((mDir / "stdout.txt").string());
    ASSERT_EQ(code, 0) << out;
    // The demo's own prints go to the on-screen console: its files tell.
    ASSERT_GT(fs::file_size(mDir / "Demos" / "d1.ndm"), 1000u) << out;
    ASSERT_NE(out.find("Stop demo"), std::string::npos) << "the timed demo ended: " << out;

    PAVIFILE f = nullptr;
    ASSERT_EQ(AVIFileOpen(&f, (mDir / "Demos" / "d1movie.avi").c_str(), OF_READ, nullptr), AVIERR_OK);
    PAVISTREAM v = nullptr, other = nullptr;
    ASSERT_EQ(AVIFileGetStream(f, &v, streamtypeVIDEO, 0), AVIERR_OK);
    EXPECT_NE(AVIFileGetStream(f, &other, streamtypeVIDEO, 1), AVIERR_OK);
    AVISTREAMINFO si;
    AVIStreamInfo(v, &si, sizeof si);
    EXPECT_EQ(si.dwRate, 30u);
    EXPECT_EQ(si.dwScale, 1u);
    EXPECT_GT(AVIStreamLength(v), 20);
    EXPECT_EQ(AVIStreamLength(v) % 2, 1) << "frames at 0, 2, 4 ...";
    PGETFRAME g = AVIStreamGetFrameOpen(v, nullptr);
    ASSERT_NE(g, nullptr);
    const void* dib = AVIStreamGetFrame(g, AVIStreamLength(v) - 1);
    ASSERT_NE(dib, nullptr);
    BITMAPINFOHEADER h;
    memcpy(&h, dib, sizeof h);
    EXPECT_EQ(h.biWidth, 640);
    EXPECT_EQ(h.biHeight, 480);
    if (const char* dir = getenv("NORVA_MOVIE_SHOTS"))
    {
        // The captured frame, top row first, to be looked at.
        Bytes rgb;
        const int row = (h.biWidth * h.biBitCount + 31) / 32 * 4;
        for (int y = h.biHeight - 1; y >= 0; y--)
            for (int x = 0; x < h.biWidth; x++)
            {
                const unsigned char* p = (const unsigned char*)dib + 40 + (size_t)y * row + x * h.biBitCount / 8;
                if (h.biBitCount == 16)
                {
                    const unsigned v16 = p[0] | (p[1] << 8);
                    rgb.push_back((unsigned char)(((v16 >> 10) & 31) << 3));
                    rgb.push_back((unsigned char)(((v16 >> 5) & 31) << 3));
                    rgb.push_back((unsigned char)((v16 & 31) << 3));
                }
                else
                {
                    rgb.push_back(p[2]);
                    rgb.push_back(p[1]);
                    rgb.push_back(p[0]);
                }
            }
        const Bytes png = WritePng(h.biWidth, h.biHeight, 2, 8, rgb);
        WriteFile(std::string(dir) + "/d1movie.png", std::string(png.begin(), png.end()));
    }
    AVIStreamGetFrameClose(g);
    AVIStreamRelease(v);
    AVIFileRelease(f);
}

} // namespace
