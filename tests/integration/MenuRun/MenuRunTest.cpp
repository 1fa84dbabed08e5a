// Bin/Norva started with the menus of Bin (Interface.ini, Strings.ini,
// bots.ini, credits.ini) in its folder and the profile "Tom". The menu
// cursor is homed by a long move up and left and then steered by exact
// moves; every step waits, bounded, for the pixel or the line it needs, and
// every run ends through the quit question with exit code 0.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <regex>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include "ChildRun.h"
#include "ImageWriters.h"
#include "ServerRun.h"
#include "TempDir.h"
#include "TestFile.h"
#include "WavFiles.h"
#include "XTestInput.h"

namespace fs = std::filesystem;

namespace {

std::string Build()
{
    const char* b = getenv("NORVA_BUILD");
    return b ? b : "..";
}

struct SRgb
{
    int r, g, b;
};
const SRgb kTitle = { 74, 159, 197 };       // a framed window's title bar

// Places on the 640 x 480 screen, from Data/Interface.ini: a window's
// client area starts 5 right and 25 below its corner.
struct SPoint
{
    int x, y;
};
const SRgb kDesktopColour = { 30, 70, 110 };    // the desktop picture
// The desktop's colour as the driver shows it: within 8 of the picture's
// at 32 bits a texel; a driver that keeps an interface picture in 16 bits
// (Direct3D's 4444 on the shipped colour depth) cuts each channel down to
// a multiple of 17, up to 16 darker.
bool IsDesktop(SRgb c)
{
    auto channel = [](int v, int ref) { return v >= ref - 16 && v <= ref + 8; };
    return channel(c.r, kDesktopColour.r) && channel(c.g, kDesktopColour.g) && channel(c.b, kDesktopColour.b);
}
const SPoint kDesktop = { 10, 300 };
const SPoint kMainTitle = { 320, 110 };          // MainWnd at (220, 100)
const SPoint kWelcomeTitle = { 320, 215 };       // WelWindow at (120, 205)
const SPoint kWelcomeOk = { 120 + 5 + 254 + 30, 205 + 25 + 199 + 10 };
const SPoint kWelcomeBox = { 120 + 5 + 10 + 5, 205 + 25 + 180 + 8 };   // WWCB's box
const SPoint kMainQuit = { 220 + 5 + 40 + 60, 100 + 25 + 12 + 6 * 30 + 10 };
const SPoint kQuitTitle = { 320, 205 };          // the quit question at (100, 195)
const SPoint kQuitOk = { 100 + 5 + 294 + 30, 195 + 25 + 39 + 10 };

class MenuRun : public testing::Test
{
protected:
    Display* mpDisplay = nullptr;
    Window   mWindow = None;
    std::unique_ptr<CTempDir> mTemp;
    fs::path mRun;
    pid_t    mPid = -1;
    SPoint   mCursor = { 0, 0 };
    struct SArrowPixel
    {
        size_t index;
        unsigned long value;
    };
    std::vector<SArrowPixel> mArrow;    // the arrow at the last click's point

    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
        mpDisplay = OpenTestDisplay();
        if (!mpDisplay)
            GTEST_SKIP() << "no display with XTEST";
        TestAccelerationOff(mpDisplay);
        // A window the program replaces (a new mode) may go between a look
        // and its read: that read fails and the next look finds the new one.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        setenv("ALSOFT_DRIVERS", "null", 1);
        mTemp.reset(new CTempDir("norva-menurun-"));
        fs::path root = mTemp->mfPath();
        mRun = root / "Run";
        fs::create_directory_symlink(fs::path(Build()) / "Data", root / "Data");
        fs::create_directories(mRun);
        ASSERT_TRUE(CopyMenuFiles(Build() + "/Bin", mRun.string()));
        WriteFile((mRun / "Norva.ini").string(), ReadFile(Build() + "/Data/Norva.ini"));
        WriteFile((mRun / "Profiles.ini").string(), "[CurProfile]\nProfile=Tom\n");
        WriteFile((mRun / "Tom.ini").string(),
                  "[Engine]\nRenderDevice=DrawGL.auto\nInputDevice=auto\n[StartUp]\ncommand=ParseCommandLine\n"
                  "[Player]\nIntro_played=1\n[Input]\nEsc=togglemenu\n");
    }
    void TearDown() override
    {
        if (mPid > 0)
            WaitChild(mPid, 5);
        if (mpDisplay)
            XCloseDisplay(mpDisplay);
    }
    std::string Log() { return ReadFile((mRun / "NorvaLog.txt").string()) + ReadFile((mRun / "stdout.txt").string()) + ReadFile((mRun / "stderr.txt").string()); }

    void Start(std::vector<std::string> args = {}, const std::string& program = Build() + "/Bin/Norva")
    {
        mPid = StartChild(mRun.string(), program, args);
        ASSERT_GT(mPid, 0);
        mWindow = WaitForFocus(mpDisplay, None, 60);
        ASSERT_NE(mWindow, None) << Log();
        // Home the menu cursor: the menu clamps it at the screen's corner.
        // The program takes the pointer some frames after the focus, and a
        // move before that is dropped: the cursor is the test's once a move
        // to a plain stretch of the desktop shows the arrow there (nothing
        // else changes that stretch).
        const SPoint probe = kDesktop;
        auto plain = [&] {
            std::vector<unsigned long> px = Square(probe);
            return px.size() == 64 && std::all_of(px.begin(), px.end(), [&](unsigned long v) { return v == px[0]; }) &&
                   IsDesktop(Pixel(probe));
        };
        const bool desktop = Until(plain);
        if (!desktop)
            SavePicture("menurun-nodesktop");
        ASSERT_TRUE(desktop) << "no desktop at " << probe.x << "," << probe.y << " (menurun-nodesktop.png)\n" << Log();
        const std::vector<unsigned long> desk = Square(probe);
        bool came = false;
        for (int tries = 0; tries < 20 && !came; tries++)
        {
            TestMove(mpDisplay, -2000, -2000);
            TestMove(mpDisplay, probe.x, probe.y);
            came = Until([&] { std::vector<unsigned long> px = Square(probe); return px.size() == 64 && px != desk; }, 3);
        }
        ASSERT_TRUE(came) << "the menu never showed the pointer\n" << Log();
        mCursor = probe;
    }
    // A mode change may make its window more than once: when the window
    // read is gone, the one with the focus now is the program's.
    bool Follow()
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(mpDisplay, &focus, &revert);
        if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(mpDisplay) || focus == mWindow)
            return false;
        mWindow = focus;
        return true;
    }
    // The colour of one pixel of the window.
    SRgb Pixel(SPoint p)
    {
        XImage* image = XGetImage(mpDisplay, mWindow, p.x, p.y, 1, 1, AllPlanes, ZPixmap);
        if (!image && Follow())
            image = XGetImage(mpDisplay, mWindow, p.x, p.y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return { -1, -1, -1 };
        unsigned long v = XGetPixel(image, 0, 0);
        SRgb c = { (int)((v & image->red_mask) >> __builtin_ctzl(image->red_mask)),
                   (int)((v & image->green_mask) >> __builtin_ctzl(image->green_mask)),
                   (int)((v & image->blue_mask) >> __builtin_ctzl(image->blue_mask)) };
        XDestroyImage(image);
        return c;
    }
    static bool Near(SRgb a, SRgb b, int tol = 4)
    {
        return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
    }
    // Waits, bounded, until the test holds.
    static bool Until(const std::function<bool()>& test, int seconds = 60)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            if (test())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return test();
    }
    bool WaitColour(SPoint p, SRgb c, bool equal = true, int seconds = 60)
    {
        return Until([&] { return Near(Pixel(p), c) == equal; }, seconds);
    }
    // The pixels of the 8 x 8 square right below a point.
    std::vector<unsigned long> Square(SPoint p)
    {
        std::vector<unsigned long> px;
        XImage* image = XGetImage(mpDisplay, mWindow, p.x, p.y, 8, 8, AllPlanes, ZPixmap);
        if (!image && Follow())
            image = XGetImage(mpDisplay, mWindow, p.x, p.y, 8, 8, AllPlanes, ZPixmap);
        if (!image)
            return px;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                px.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return px;
    }
    // Whether the menu's arrow is drawn with its tip at the point: its dark
    // left edge runs 13 pixels down from the tip, and the white inside
    // begins beside it 3 pixels down. A window fading in or out under the
    // point changes its pixels too, but draws no such edge there.
    bool ArrowAt(SPoint p)
    {
        XImage* image = XGetImage(mpDisplay, mWindow, p.x, p.y, 2, 13, AllPlanes, ZPixmap);
        if (!image && Follow())
            image = XGetImage(mpDisplay, mWindow, p.x, p.y, 2, 13, AllPlanes, ZPixmap);
        if (!image)
            return false;
        auto rgb = [&](int x, int y) {
            unsigned long v = XGetPixel(image, x, y);
            return SRgb{ (int)((v & image->red_mask) >> __builtin_ctzl(image->red_mask)),
                         (int)((v & image->green_mask) >> __builtin_ctzl(image->green_mask)),
                         (int)((v & image->blue_mask) >> __builtin_ctzl(image->blue_mask)) };
        };
        bool arrow = true;
        for (int k = 0; k < 13 && arrow; k++) {
            const SRgb edge = rgb(0, k);
            arrow = std::max({ edge.r, edge.g, edge.b }) < 40;
            if (arrow && k >= 3 && k <= 11) {
                const SRgb inside = rgb(1, k);
                arrow = std::min({ inside.r, inside.g, inside.b }) > 200;
            }
        }
        XDestroyImage(image);
        return arrow;
    }
    // The program reads the pointer once a frame: the press goes in once its
    // arrow is drawn at the point (not on any change there: a window that
    // fades as another one closes changes the pixels before the arrow came).
    // A move made before the program's mouse is acquired (it takes the
    // window's focus first) is dropped by the device: when the arrow does not
    // come, the cursor is homed again (the menu clamps it at the corner) and
    // moved to the point from there.
    void Click(SPoint p)
    {
        std::vector<unsigned long> before = Square(p);
        bool came = false;
        for (int tries = 0; tries < 10 && !came; tries++) {
            if (tries > 0) {
                TestMove(mpDisplay, -2000, -2000);
                mCursor = { 0, 0 };
            }
            TestMove(mpDisplay, p.x - mCursor.x, p.y - mCursor.y);
            mCursor = p;
            came = Until([&] { return Square(p) != before && ArrowAt(p); }, 3);
        }
        EXPECT_TRUE(came) << "the arrow never came to " << p.x << "," << p.y;
        // The arrow as drawn at the point: the pixels the move changed.
        std::vector<unsigned long> now = Square(p);
        mArrow.clear();
        for (size_t i = 0; i < now.size() && i < before.size(); i++)
            if (now[i] != before[i])
                mArrow.push_back({ i, now[i] });
        TestButton(mpDisplay, 1, true);
        TestButton(mpDisplay, 1, false);
    }
    // The program reads the keys before the pointer within one frame: text
    // typed right after a click could reach the control focused before it.
    // A 1-pixel move after the click comes to the program after the press;
    // once the arrow is drawn there, a later frame has taken the click.
    void Settle()
    {
        const SPoint q = { mCursor.x + 1, mCursor.y };
        TestMove(mpDisplay, 1, 0);
        mCursor = q;
        bool moved = mArrow.empty() || Until([&] {
            std::vector<unsigned long> px = Square(q);
            if (px.size() != 64)
                return false;
            for (const SArrowPixel& a : mArrow)
                if (px[a.index] != a.value)
                    return false;
            return true;
        }, 10);
        EXPECT_TRUE(moved) << "the arrow did not follow a 1-pixel move to " << q.x << "," << q.y;
    }
    // A second press where the arrow already is: it has nothing to wait for.
    void ClickAgain()
    {
        TestButton(mpDisplay, 1, true);
        TestButton(mpDisplay, 1, false);
    }
    void SavePicture(const char* name)
    {
        XWindowAttributes attr;
        if (!XGetWindowAttributes(mpDisplay, mWindow, &attr))
            return;
        XImage* image = XGetImage(mpDisplay, mWindow, 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
        if (!image)
            return;
        Bytes rgb;
        for (int y = 0; y < attr.height; y++)
            for (int x = 0; x < attr.width; x++)
            {
                unsigned long v = XGetPixel(image, x, y);
                rgb.push_back((unsigned char)((v & image->red_mask) >> __builtin_ctzl(image->red_mask)));
                rgb.push_back((unsigned char)((v & image->green_mask) >> __builtin_ctzl(image->green_mask)));
                rgb.push_back((unsigned char)((v & image->blue_mask) >> __builtin_ctzl(image->blue_mask)));
            }
        XDestroyImage(image);
        Bytes png = WritePng(attr.width, attr.height, 2, 8, rgb);
        std::ofstream(Build() + "/tests/" + name + ".png", std::ios::binary).write((const char*)png.data(), png.size());
    }
    // The profile says the welcome window was seen.
    void NoWelcome()
    {
        std::string start = ReadFile((mRun / "Tom.ini").string());
        start.insert(start.find("Intro_played=1\n"), "WelcomeWin=0\n");
        WriteFile((mRun / "Tom.ini").string(), start);
    }
    // [Player] WelcomeWin as Tom.ini holds it now.
    std::string WelcomeWin()
    {
        std::string text = ReadFile((mRun / "Tom.ini").string());
        size_t at = text.find("WelcomeWin");
        if (at == std::string::npos)
            return "";
        at = text.find_first_not_of(" =", at + 10);
        return at == std::string::npos ? "" : text.substr(at, text.find_first_of("\r\n", at) - at);
    }
    // MBQuit, then the question's OK: the program ends with 0.
    // The question is centred on the desktop: on a screen larger than
    // 640 x 480 it moves by half the difference.
    void Quit(int width = 640, int height = 480)
    {
        const int dx = (width - 640) / 2, dy = (height - 480) / 2;
        Click(kMainQuit);
        bool asked = WaitColour({ kQuitTitle.x + dx, kQuitTitle.y + dy }, kTitle);
        SavePicture(asked ? "menurun-quit"
                          : ("menurun-quit-missing-" +
                             std::string(testing::UnitTest::GetInstance()->current_test_info()->name())).c_str());
        ASSERT_TRUE(asked) << "no quit question\n" << Log();
        Click({ kQuitOk.x + dx, kQuitOk.y + dy });
        int code = WaitChild(mPid, 60);
        mPid = -1;
        EXPECT_EQ(code, 0) << Log();
    }
};

TEST_F(MenuRun, TheFirstStartWelcomesOverTheMainMenuAndQuitEndsTheProgram)
{
    Start();
    // The welcome window on top, modal; the main window behind it on the
    // desktop.
    bool welcome = WaitColour(kWelcomeTitle, kTitle);
    SavePicture("menurun-welcome");
    ASSERT_TRUE(welcome) << "no welcome window\n" << Log();
    EXPECT_FALSE(Near(Pixel(kMainTitle), kTitle)) << "the main window is not behind";
    SRgb desk = Pixel({ kDesktop.x, kDesktop.y - 60 });     // off the pointer
    EXPECT_TRUE(IsDesktop(desk)) << desk.r << " " << desk.g << " " << desk.b;
    // Modal: a click where the main window's quit button lies asks nothing.
    Click(kMainQuit);
    EXPECT_FALSE(WaitColour(kQuitTitle, kTitle, true, 2));
    EXPECT_NE(WelcomeWin(), "0");
    Click(kWelcomeOk);
    ASSERT_TRUE(WaitColour(kWelcomeTitle, kTitle, false)) << "the welcome window stayed\n" << Log();
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    SavePicture("menurun-main");
    Quit();
}

} // namespace

namespace {

// Each press and release reaches the menu once, so the box toggles once.
TEST_F(MenuRun, ClearingTheWelcomeBoxIsSavedAndTheNextStartShowsNoWelcome)
{
    Start();
    ASSERT_TRUE(WaitColour(kWelcomeTitle, kTitle)) << "no welcome window\n" << Log();
    Click(kWelcomeBox);
    EXPECT_TRUE(Until([&] { return WelcomeWin() == "0"; })) << "Tom.ini holds WelcomeWin " << WelcomeWin() << "\n" << Log();
    Click(kWelcomeOk);
    ASSERT_TRUE(WaitColour(kWelcomeTitle, kTitle, false)) << "the welcome window stayed\n" << Log();
    Quit();

    // The next start: the main window alone.
    Start();
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    EXPECT_FALSE(Near(Pixel(kWelcomeTitle), kTitle)) << "a welcome window came";
    SavePicture("menurun-nowelcome");
    Quit();
}

} // namespace

namespace {

const SPoint kMainIntro = { 220 + 5 + 40 + 60, 100 + 25 + 162 + 10 };

// Near in hue: the movie is drawn tinted and through the gamma table, so
// only the order and ratio of the components are kept.
bool NearHue(SRgb got, SRgb want)
{
    const int total = got.r + got.g + got.b, wantTotal = want.r + want.g + want.b;
    if (total < 60)
        return false;
    return std::abs(got.r * wantTotal - want.r * total) < 40 * total &&
           std::abs(got.g * wantTotal - want.g * total) < 40 * total &&
           std::abs(got.b * wantTotal - want.b * total) < 40 * total;
}

// The intro button plays both sample intros full screen, one after the
// other (flat halves: red over blue, then green over yellow), and the main
// menu comes back after them.
TEST_F(MenuRun, TheIntroButtonPlaysBothIntrosAndTheMenuComesBack)
{
    Start();
    ASSERT_TRUE(WaitColour(kWelcomeTitle, kTitle)) << "no welcome window\n" << Log();
    Click(kWelcomeOk);
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    Click(kMainIntro);
    const SPoint top = { 320, 60 }, bottom = { 320, 420 };
    auto shows = [&](SRgb upper, SRgb lower) {
        return Until([&] { return NearHue(Pixel(top), upper) && NearHue(Pixel(bottom), lower); });
    };
    EXPECT_TRUE(shows({ 220, 40, 30 }, { 30, 60, 210 })) << "no first intro\n" << Log();
    EXPECT_TRUE(shows({ 40, 200, 60 }, { 230, 210, 40 })) << "no second intro\n" << Log();
    SavePicture("menurun-intro");
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main menu did not come back\n" << Log();
    Quit();
}

} // namespace

namespace {

// The settings screens of Data/Interface.ini, placed as the welcome and
// main windows above are.
const SPoint kConsoleButton = { 20 + 50, 480 - 51 + 10 };
const SPoint kConsoleTitle = { 210, 10 + 12 };          // the console window at (10, 10)
const SPoint kMainSettings = { 220 + 5 + 40 + 60, 100 + 25 + 12 + 2 * 30 + 10 };
const SPoint kSetTitle = { 320, 110 + 12 };             // SetWnd at (220, 110)
const SPoint kSetControls = { 220 + 5 + 40 + 60, 110 + 25 + 10 + 10 };
const SPoint kSetPlayer = { 220 + 5 + 40 + 60, 110 + 25 + 118 + 10 };
const SPoint kSetOk = { 220 + 5 + 54 + 30, 110 + 25 + 189 + 10 };
const SPoint kPlayerTitle = { 320, 80 + 12 };           // PlayerSetupWnd at (120, 80)
const SPoint kPlayerName = { 120 + 5 + 110 + 100, 80 + 25 + 8 + 9 };
const SPoint kPlayerOk = { 120 + 5 + 254 + 30, 80 + 25 + 269 + 10 };
const SPoint kControlsTitle = { 320, 20 + 12 };         // CSWnd at (20, 20)
const SPoint kForwardBinder = { 20 + 5 + 10 + 180, 20 + 25 + 45 + 9 };
const SPoint kControlsOk = { 20 + 5 + 454 + 30, 20 + 25 + 389 + 10 };

class SettingsRun : public MenuRun
{
protected:
    void Key(KeySym sym, bool shift = false)
    {
        if (shift)
            TestKey(mpDisplay, XK_Shift_L, true);
        TestKey(mpDisplay, sym, true);
        TestKey(mpDisplay, sym, false);
        if (shift)
            TestKey(mpDisplay, XK_Shift_L, false);
    }
    void Type(const std::string& text)
    {
        for (char c : text)
        {
            if (c == ' ')
                Key(XK_space);
            else if (c == '.')
                Key(XK_period);
            else if (isdigit((unsigned char)c))
                Key(XK_0 + (c - '0'));
            else if (isupper((unsigned char)c))
                Key(XK_a + (tolower((unsigned char)c) - 'a'), true);
            else
                Key(XK_a + (c - 'a'));
        }
    }
    // The rows of light text in the console window's text area, top down,
    // each with the right end of its light pixels (window x).
    struct SBand
    {
        int mnTop, mnBottom, mnRight;
    };
    std::vector<SBand> TextLines()
    {
        const int left = 15, top = 35, width = 375, height = 245;
        std::vector<SBand> bands;
        XImage* image = XGetImage(mpDisplay, mWindow, left, top, width, height, AllPlanes, ZPixmap);
        if (!image)
            return bands;
        bool inside = false;
        for (int y = 0; y < height; y++)
        {
            int right = -1;
            for (int x = 0; x < width; x++)
            {
                unsigned long v = XGetPixel(image, x, y);
                auto channel = [&](unsigned long mask) { return (int)((v & mask) >> __builtin_ctzl(mask)); };
                if (channel(image->red_mask) > 180 && channel(image->green_mask) > 180 && channel(image->blue_mask) > 180)
                    right = left + x;
            }
            if (right >= 0 && !inside)
                bands.push_back({ top + y, top + y, right });
            else if (right >= 0)
            {
                bands.back().mnBottom = top + y;
                bands.back().mnRight = std::max(bands.back().mnRight, right);
            }
            inside = right >= 0;
        }
        XDestroyImage(image);
        return bands;
    }
    bool ProfileHolds(const std::string& line)
    {
        return Until([&] { return ReadFile((mRun / "Tom.ini").string()).find(line) != std::string::npos; });
    }
    // Without the welcome window to the settings window.
    void ToSettings(const std::string& program = Build() + "/Bin/Norva")
    {
        NoWelcome();
        Start({}, program);
        ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
        Click(kMainSettings);
        ASSERT_TRUE(WaitColour(kSetTitle, kTitle)) << "no settings window\n" << Log();
    }
    // Past the welcome window to the main menu.
    void ToMainMenu()
    {
        Start();
        ASSERT_TRUE(WaitColour(kWelcomeTitle, kTitle)) << "no welcome window\n" << Log();
        Click(kWelcomeOk);
        ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    }
};

// The console button lies on the desktop, behind the active main window:
// one click with a still pointer opens the console.
TEST_F(SettingsRun, TheMenuConsoleRunsATypedLineAndTheGraveAccentClosesIt)
{
    ToMainMenu();
    Click(kConsoleButton);
    bool shown = WaitColour(kConsoleTitle, kTitle);
    SavePicture("menurun-console");
    ASSERT_TRUE(shown) << "no console window\n" << Log();
    Type("echo hi");
    Key(XK_Return);
    // The console prints to the screen only: its last line is the short
    // "hi", the line above it the longer ">echo hi".
    bool printed = Until([&] {
        std::vector<SBand> lines = TextLines();
        return lines.size() >= 2 && lines.back().mnRight < 50 && lines[lines.size() - 2].mnRight > 70;
    });
    SavePicture("menurun-console-hi");
    EXPECT_TRUE(printed) << "no \"hi\" under the typed line (menurun-console-hi.png)";
    Key(XK_grave);
    EXPECT_TRUE(WaitColour(kConsoleTitle, kTitle, false)) << "the console window stayed\n" << Log();
    Quit();
}

const SPoint kSetVideo = { 220 + 5 + 40 + 60, 110 + 25 + 64 + 10 };
const SPoint kVideoTitle = { 320, 10 + 12 };            // VideoWnd at (20, 10)

const SPoint kVideoModeDown = { 390, 297 };            // the mode list's lower arrow
const SPoint kVideoMode800x32 = { 240, 292 };           // its last row, once moved down one
const SPoint kVideoBrightUp = { 458, 358 };             // DSBrig's right end: a page up
const SPoint kVideoOk = { 20 + 5 + 454 + 30, 10 + 25 + 409 + 10 };
const SPoint kVideoCancel = { 20 + 5 + 519 + 30, 10 + 25 + 409 + 10 };

// The mode 800x600x32 windowed, the brightness two pages up, OK: the driver
// restarts in a new window of that size, the menu is laid out for it and the
// profile keeps the mode and gamma for the next start.
TEST_F(SettingsRun, AVideoModeChangeOpensANewWindowAndIsKeptForTheNextStart)
{
    // No welcome window: it is placed for the screen of its start.
    ASSERT_NO_FATAL_FAILURE(ToSettings());
    Click(kSetVideo);
    ASSERT_TRUE(WaitColour(kVideoTitle, kTitle)) << "no video screen\n" << Log();
    Click(kVideoModeDown);
    Click(kVideoMode800x32);
    Click(kVideoBrightUp);
    ClickAgain();
    SavePicture("menurun-video");
    Window first = mWindow;
    Click(kVideoOk);
    mWindow = WaitForFocus(mpDisplay, first, 60);
    ASSERT_NE(mWindow, None) << "no new window\n" << Log();
    XWindowAttributes attr;
    ASSERT_TRUE(Until([&] { return XGetWindowAttributes(mpDisplay, mWindow, &attr) && attr.width == 800 && attr.height == 600; }))
        << attr.width << "x" << attr.height;
    // The desktop fills the new window; the console button sits 51 above
    // its bottom edge.
    EXPECT_TRUE(Until([&] {
        SRgb corner = Pixel({ 790, 300 }), left = Pixel({ 5, 300 });
        return corner.r + corner.g + corner.b > 60 && Near(corner, left) && Near(Pixel({ 400, 595 }), left) &&
               !Near(Pixel({ 20, 549 + 10 }), left);
    })) << "the desktop does not fill the window";
    // The screen closes once the driver is open again and the profile
    // saved; the device is the one the driver opened under "auto".
    ASSERT_TRUE(WaitColour(kVideoTitle, kTitle, false)) << "the video screen stayed\n" << Log();
    SavePicture("menurun-video-800");
    EXPECT_NE(Log().find("Setting - Width: 800, Height: 600, (Windowed)"), std::string::npos) << Log();
    for (const char* line : { "width = 800", "height = 600", "colordepth = 32", "fullscreen = 0", "gamma = 2.2",
                              "RenderDevice = DrawGL.Default" })
        EXPECT_TRUE(ProfileHolds(line)) << line << "\n" << ReadFile((mRun / "Tom.ini").string());
    Click(kSetOk);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle, false)) << "the settings window stayed\n" << Log();
    Quit(800, 600);

    // The next start opens 800 x 600 at once, the video screen on that mode.
    Start();
    ASSERT_TRUE(Until([&] { return XGetWindowAttributes(mpDisplay, mWindow, &attr) && attr.width == 800 && attr.height == 600; }))
        << attr.width << "x" << attr.height;
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    Click(kMainSettings);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle)) << "no settings window\n" << Log();
    Click(kSetVideo);
    ASSERT_TRUE(WaitColour(kVideoTitle, kTitle)) << "no video screen\n" << Log();
    SavePicture("menurun-video-again");
    Click(kVideoCancel);
    ASSERT_TRUE(WaitColour(kVideoTitle, kTitle, false)) << "the video screen stayed\n" << Log();
    Click(kSetOk);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle, false)) << "the settings window stayed\n" << Log();
    Quit(800, 600);
    std::string profile = ReadFile((mRun / "Tom.ini").string());
    for (const char* line : { "width = 800", "height = 600", "colordepth = 32", "gamma = 2.2" })
        EXPECT_NE(profile.find(line), std::string::npos) << line << "\n" << profile;
}

const SPoint kBoxOk = { 100 + 5 + 359 + 30, 195 + 25 + 39 + 10 };    // a box with OK alone
const SPoint kVideoDirect3D = { 20 + 5 + 160 + 103, 10 + 25 + 10 + 8 };

// A Bin without the Direct3D driver: choosing Direct3D closes OpenGL, finds
// no driver, opens OpenGL again in the mode it had and says so; the profile
// keeps the OpenGL device.
TEST_F(SettingsRun, ADirect3DChoiceWithoutItsDriverOpensOpenGLAgainAndSaysSo)
{
    const fs::path bin = fs::path(mTemp->mfPath()) / "Bin";
    fs::create_directories(bin);
    for (const char* file : { "Norva", "libNorvaEng.so", "DrawGL.so" })
        fs::copy_file(fs::path(Build()) / "Bin" / file, bin / file);
    ASSERT_FALSE(fs::exists(bin / "DrawD3D8.so"));
    ASSERT_NO_FATAL_FAILURE(ToSettings((bin / "Norva").string()));
    Click(kSetVideo);
    ASSERT_TRUE(WaitColour(kVideoTitle, kTitle)) << "no video screen\n" << Log();
    Click(kVideoDirect3D);
    Settle();
    SavePicture("menurun-video-d3d");
    const size_t opens = Log().size();
    Click(kVideoOk);
    // The error box over the screens of the window OpenGL opened again.
    bool box = WaitColour(kQuitTitle, kTitle);
    SavePicture("menurun-video-d3d-refused");
    ASSERT_TRUE(box) << "no video error box\n" << Log();
    std::string after = Log().substr(opens);
    EXPECT_NE(after.find("DrawD3D8"), std::string::npos) << after;
    EXPECT_NE(after.find("Setting - Width: 640, Height: 480"), std::string::npos) << after;
    XWindowAttributes attr;
    EXPECT_TRUE(XGetWindowAttributes(mpDisplay, mWindow, &attr) && attr.width == 640 && attr.height == 480);
    Click(kBoxOk);
    ASSERT_TRUE(WaitColour(kQuitTitle, kTitle, false)) << "the box stayed\n" << Log();
    EXPECT_TRUE(ProfileHolds("RenderDevice = DrawGL.")) << ReadFile((mRun / "Tom.ini").string());
    EXPECT_EQ(ReadFile((mRun / "Tom.ini").string()).find("DrawD3D8"), std::string::npos);
    ASSERT_TRUE(Until([&] { return Near(Pixel(kVideoTitle), kTitle) || Near(Pixel(kSetTitle), kTitle); }))
        << "neither the video screen nor the settings window\n" << Log();
    if (Near(Pixel(kVideoTitle), kTitle))
    {
        Click(kVideoCancel);
        ASSERT_TRUE(WaitColour(kSetTitle, kTitle)) << "no settings window\n" << Log();
    }
    Click(kSetOk);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle, false)) << "the settings window stayed\n" << Log();
    Quit();
}

const SPoint kVideoOpenGL = { 20 + 5 + 160 + 20, 10 + 25 + 10 + 8 };

// Direct3D, OK: OpenGL closes, the Direct3D driver opens a new window and
// draws the menu, and the profile names it; OpenGL, OK: back the same way.
TEST_F(SettingsRun, TheDriverSwitchesToDirect3DAndBackToOpenGL)
{
    ASSERT_NO_FATAL_FAILURE(ToSettings());
    struct SStep
    {
        SPoint mChoice;
        const char* mpOpened;    // the loader's line for the new driver
        const char* mpDevice;    // the profile's RenderDevice
        const char* mpPicture;
    };
    const SStep steps[] = {
        { kVideoDirect3D, "Try to open render library 'DrawD3D8.", "RenderDevice = DrawD3D8.", "menurun-switch-d3d8" },
        { kVideoOpenGL, "Try to open render library 'DrawGL.", "RenderDevice = DrawGL.", "menurun-switch-gl" },
    };
    for (const SStep& step : steps)
    {
        Click(kSetVideo);
        ASSERT_TRUE(WaitColour(kVideoTitle, kTitle)) << "no video screen\n" << Log();
        Click(step.mChoice);
        Settle();
        const size_t before = Log().size();
        Window first = mWindow;
        Click(kVideoOk);
        mWindow = WaitForFocus(mpDisplay, first, 60);
        ASSERT_NE(mWindow, None) << "no new window\n" << Log();
        // The menu comes back in the new driver's window: the settings
        // window, no error box.
        bool back = WaitColour(kSetTitle, kTitle);
        SavePicture(step.mpPicture);
        ASSERT_TRUE(back) << "no settings window after the switch (" << step.mpPicture << ".png)\n" << Log();
        EXPECT_FALSE(Near(Pixel(kQuitTitle), kTitle)) << "an error box came";
        std::string after = Log().substr(before);
        EXPECT_NE(after.find(step.mpOpened), std::string::npos) << after;
        EXPECT_TRUE(ProfileHolds(step.mpDevice)) << ReadFile((mRun / "Tom.ini").string());
        XWindowAttributes attr;
        EXPECT_TRUE(XGetWindowAttributes(mpDisplay, mWindow, &attr) && attr.width == 640 && attr.height == 480);
    }
    Click(kSetOk);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle, false)) << "the settings window stayed\n" << Log();
    Quit();
}

} // namespace

namespace {

const SPoint kMainMulti = { 220 + 5 + 40 + 60, 100 + 25 + 42 + 10 };
const SPoint kMultiTitle = { 320, 40 + 12 };             // MGWnd at (40, 40)
const SPoint kMultiNew = { 40 + 5 + 330 + 45, 40 + 25 + 258 + 10 };
const SPoint kNewTitle = { 320, 20 + 12 };               // NSWnd at (20, 20)
const SPoint kNewStart = { 20 + 5 + 280 + 40, 20 + 25 + 389 + 10 };
const SPoint kNewQuit = { 20 + 5 + 600 - 70 + 30, 20 + 25 + 440 - 52 + 10 };
const SPoint kMultiQuit = { 40 + 5 + 560 - 70 + 30, 40 + 25 + 400 - 52 + 10 };
const SPoint kGameMenuTitle = { 320, 12 };              // IGWnd over the whole screen
const SPoint kGameMenuLeave = { 5 + 20 + 60, 25 + 50 + 10 };
const SPoint kGameMenuAddBot = { 5 + 20, 25 + 80 + 10 };     // the buttons' left edges
const SPoint kGameMenuJoinRed = { 5 + 20, 25 + 170 + 10 };
const SPoint kNewMap = { 20 + 5 + 490 + 45, 20 + 25 + 212 + 45 };          // NSPicM's middle
const SPoint kNewDeathmatch = { 20 + 5 + 280 + 40, 20 + 25 + 27 + 8 };      // "DA", the game types' first row
const SPoint kNewCtf = { 20 + 5 + 280 + 40, 20 + 25 + 27 + 3 * 20 + 8 };   // "CTFA", the fourth row's first
const SPoint kNewFirstLevel = { 20 + 5 + 280 + 60, 20 + 25 + 212 + 9 };   // NSMapsLB's first row
const int kNewLevelRow = 18;
const SPoint kMultiJoin = { 40 + 5 + 440 + 45, 40 + 25 + 258 + 10 };

// The program serves on a free port and searches on it at 127.0.0.2 alone,
// where only a server of the run may stand: no other run's server answers
// its search or takes its port. (A listen server keeps its own address: its
// client joins it at 127.0.0.1.)
class PlayRun : public SettingsRun
{
protected:
    int mnPort = 0;

    void SetUp() override
    {
        SettingsRun::SetUp();
        if (IsSkipped())
            return;
        NoWelcome();
        mnPort = CServerRun::mfFreePort();
        setenv("NORVA_LAN_BROADCAST", "127.0.0.2", 1);
    }
    void TearDown() override
    {
        unsetenv("NORVA_LAN_BIND");
        unsetenv("NORVA_LAN_BROADCAST");
        SettingsRun::TearDown();
    }
    void StartPlay() { Start({ "-udpport", std::to_string(mnPort) }); }
    // From the start through the multiplayer screen to the new-server screen.
    void ToNewServerScreen()
    {
        StartPlay();
        ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
        Click(kMainMulti);
        ASSERT_TRUE(WaitColour(kMultiTitle, kTitle)) << "no multiplayer screen\n" << Log();
        Click(kMultiNew);
        ASSERT_TRUE(WaitColour(kNewTitle, kTitle)) << "no new-server screen\n" << Log();
    }
    // The HUD's status panel in the lower left corner, framed by a white
    // line along its top and its right side: drawn once the client is in
    // the game. It keeps to the bottom of a window of any height.
    bool HudShown(int height = 480)
    {
        std::vector<unsigned char> top = WindowPixels(mpDisplay, mWindow, 4, height - 110, 146, 2);
        std::vector<unsigned char> side = WindowPixels(mpDisplay, mWindow, 153, height - 104, 2, 100);
        if (top.empty() || side.empty())
            return false;
        // Translucent: the view behind tints it a little; over black the
        // line reads about 199 in each channel.
        for (const std::vector<unsigned char>* px : { &top, &side })
        {
            size_t light = 0;
            for (size_t i = 0; i + 2 < px->size(); i += 3)
                light += std::min({ (*px)[i], (*px)[i + 1], (*px)[i + 2] }) > 180;
            if (light * 3 * 10 < px->size() * 9)
                return false;
        }
        return true;
    }
    // Escape calls the in-game menu once the client is in the game. Pressed
    // while the client still signs on, it opens the main menu, which the
    // game's start then puts away: the press waits for the HUD.
    bool CallGameMenu()
    {
        bool inGame = Until(HudShownTest(), 120);
        if (!inGame)
            SavePicture("menurun-nohud");
        EXPECT_TRUE(inGame) << "no HUD (menurun-nohud.png)";
        Key(XK_Escape);
        bool menu = WaitColour(kGameMenuTitle, kTitle);
        SavePicture("menurun-ingame");
        return menu;
    }
    // A dedicated server of the game type and level on 127.0.0.2, the
    // program on 127.0.0.3 on the server's port, at its multiplayer screen.
    void ServeAndOpenTheMultiplayerScreen(CServerRun& server, const char* type, const char* level)
    {
        setenv("NORVA_LAN_BIND", "127.0.0.2", 1);
        ASSERT_TRUE(server.mfStartServer({ "+sv_GameType", type, "+lev", level }));
        ASSERT_TRUE(server.mfAwaitLog(std::string("Level '") + level + "' spawned.", 120));
        setenv("NORVA_LAN_BIND", "127.0.0.3", 1);
        mnPort = server.mfServerPort();
        StartPlay();
        ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
        Click(kMainMulti);
        ASSERT_TRUE(WaitColour(kMultiTitle, kTitle)) << "no multiplayer screen\n" << Log();
    }
    bool LogHolds(const std::string& line)
    {
        return Until([&] { return Log().find(line) != std::string::npos; });
    }
    // The white text pixels in the name column (from 0.55 of the width
    // to the next column) of the first three scoreboard rows, 40 apart
    // from 80 down, 22 high.
    std::vector<int> ScoreRowsText()
    {
        std::vector<int> text;
        for (int r = 0; r < 3; r++)
        {
            std::vector<unsigned char> px = WindowPixels(mpDisplay, mWindow, 352, 80 + 40 * r, 88, 22);
            if (px.empty())
                return {};
            int white = 0;
            for (size_t i = 0; i + 2 < px.size(); i += 3)
                white += std::min({ px[i], px[i + 1], px[i + 2] }) > 200;
            text.push_back(white);
        }
        return text;
    }
    // The scoreboard's rows as they read with Tab up, once the player plays:
    // the board also shows by itself while the player is dead, and a dead
    // player comes back with a press of fire, as a player would do.
    bool BoardHidden(std::vector<int>& plain)
    {
        return Until([&] {
            plain = ScoreRowsText();
            if (plain.size() == 3 && plain[0] < 30)
                return true;
            TestButton(mpDisplay, 1, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            TestButton(mpDisplay, 1, false);
            return false;
        });
    }
    std::function<bool()> HudShownTest()
    {
        return [this] { return HudShown(); };
    }
    // How a window's text reads: the share of dark pixels over the labels
    // of the new-server screen's left column (glyphs drawn as solid blocks
    // darken most of it), and the pixels of the missing-texture checker in
    // its caption.
    struct STextLook
    {
        double mDark = -1;
        int mnChecker = -1;
    };
    STextLook NewServerText()
    {
        STextLook look;
        std::vector<unsigned char> labels = WindowPixels(mpDisplay, mWindow, 30, 50, 100, 130);
        std::vector<unsigned char> caption = WindowPixels(mpDisplay, mWindow, 22, 24, 180, 16);
        if (labels.empty() || caption.empty())
            return look;
        int dark = 0;
        for (size_t i = 0; i + 2 < labels.size(); i += 3)
            dark += labels[i] + labels[i + 1] + labels[i + 2] < 200;
        look.mDark = dark / (labels.size() / 3.0);
        look.mnChecker = 0;
        for (size_t i = 0; i + 2 < caption.size(); i += 3)
            look.mnChecker += caption[i] > 180 && caption[i + 1] < 80 && caption[i + 2] > 180;
        return look;
    }
};

// A listen game from the menus: the multiplayer screen finds no server, the
// new-server screen starts the first level of its list, the view replaces
// the menu; Escape brings the in-game menu, whose leave button stops the
// server and goes back to the main menu.
TEST_F(PlayRun, AListenGameStartsFromTheNewServerScreenAndLeavesToTheMainMenu)
{
    StartPlay();
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    Click(kMainMulti);
    ASSERT_TRUE(WaitColour(kMultiTitle, kTitle)) << "no multiplayer screen\n" << Log();
    SavePicture("menurun-multi");
    // No server found: neither join button shows.
    EXPECT_TRUE(Near(Pixel(kMultiJoin), Pixel({ 40 + 5 + 200, 40 + 25 + 300 }))) << "a join button shows";
    Click(kMultiNew);
    ASSERT_TRUE(WaitColour(kNewTitle, kTitle)) << "no new-server screen\n" << Log();
    SavePicture("menurun-newserver");
    // The list's first level is chosen: the map picture is arena_dm's own
    // colour.
    const SRgb arenaDm = { 220, 40, 120 };
    EXPECT_TRUE(Until([&] { return Near(Pixel(kNewMap), arenaDm, 8); }))
        << "the map picture is " << Pixel(kNewMap).r << " " << Pixel(kNewMap).g << " " << Pixel(kNewMap).b;
    // The rows of each game type's list, read back by the picture each
    // row's level shows: the shipped levels with the type's marks, by file
    // name; the levels of the tests are not offered.
    struct SRow
    {
        SPoint mType;
        int mnRow;
        const char* mpLevel;
        SRgb mColour;
    };
    const SRow rows[] = {
        { kNewDeathmatch, 1, "metro", { 60, 60, 120 } }, { kNewCtf, 0, "arena_as", { 200, 80, 0 } },
        { kNewCtf, 1, "arena_ctf", { 0, 160, 200 } },    { kNewCtf, 2, "metro_ctf", { 120, 20, 20 } },
        { kNewDeathmatch, 0, "arena_dm", arenaDm },
    };
    for (const SRow& row : rows)
    {
        Click(row.mType);
        Click({ kNewFirstLevel.x, kNewFirstLevel.y + row.mnRow * kNewLevelRow });
        EXPECT_TRUE(Until([&] { return Near(Pixel(kNewMap), row.mColour, 8); }))
            << "row " << row.mnRow << " is not " << row.mpLevel << ": the map picture is " << Pixel(kNewMap).r << " "
            << Pixel(kNewMap).g << " " << Pixel(kNewMap).b;
    }
    SavePicture("menurun-newserver-rows");
    const STextLook before = NewServerText();
    ASSERT_GT(before.mDark, 0.01);
    ASSERT_EQ(before.mnChecker, 0);
    Click(kNewStart);
    // The level's spawn line goes to the on-screen console only; the
    // client's line of the game context goes to the program's output.
    EXPECT_TRUE(LogHolds("GameContext packet received.")) << Log();
    EXPECT_TRUE(WaitColour(kNewTitle, kTitle, false)) << "the menu stayed over the view";
    EXPECT_TRUE(Until([&] { return !IsDesktop(Pixel(kDesktop)); })) << "no view";
    SavePicture("menurun-listen");
    ASSERT_TRUE(CallGameMenu()) << "no in-game menu\n" << Log();
    // A deathmatch of the local server: bots can be added and removed, no
    // team can be joined.
    const SRgb background = Pixel({ 320, 300 });
    EXPECT_FALSE(Near(Pixel(kGameMenuAddBot), background));
    EXPECT_TRUE(Near(Pixel(kGameMenuJoinRed), background));
    // Leaving opens the menu in main mode: the screens open when the game
    // started are there again, the new-server screen on top.
    Click(kGameMenuLeave);
    bool back = WaitColour(kNewTitle, kTitle);
    SavePicture("menurun-left");
    ASSERT_TRUE(back) << "the menu did not come back\n" << Log();
    EXPECT_TRUE(IsDesktop(Pixel(kDesktop))) << "the desktop is not back";
    // The menu's fonts come back with the menu: its texts read as before
    // the game (the pointer moved off the labels first).
    TestMove(mpDisplay, 500 - mCursor.x, 300 - mCursor.y);
    mCursor = { 500, 300 };
    STextLook after;
    bool readable = Until([&] {
        after = NewServerText();
        return after.mnChecker == 0 && after.mDark > 0 && after.mDark < before.mDark * 1.3 + 0.01;
    });
    SavePicture("menurun-left-moved");
    EXPECT_TRUE(readable) << "the texts after the game: dark share " << after.mDark << " (before " << before.mDark
                          << "), checker pixels " << after.mnChecker << " (menurun-left-moved.png)";
    Click(kNewQuit);
    ASSERT_TRUE(WaitColour(kMultiTitle, kTitle)) << "no multiplayer screen under it\n" << Log();
    Click(kMultiQuit);
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    Quit();
}

const SPoint kGameMenuSettings = { 5 + 20 + 60, 25 + 140 + 10 };

// A mode change from the in-game menu of a listen game: the driver opens
// again in a window of the new size while the game goes on in it; the
// in-game menu called there leaves the game, and the screens of its start
// come back on the desktop of the new size.
TEST_F(PlayRun, AVideoModeChangeInAListenGameKeepsThePlayAndItsLeaveShowsTheMenu)
{
    ASSERT_NO_FATAL_FAILURE(ToNewServerScreen());
    Click(kNewStart);
    ASSERT_TRUE(CallGameMenu()) << "no in-game menu\n" << Log();
    Click(kGameMenuSettings);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle)) << "no settings window\n" << Log();
    Click(kSetVideo);
    ASSERT_TRUE(WaitColour(kVideoTitle, kTitle)) << "no video screen\n" << Log();
    Click(kVideoModeDown);
    Click(kVideoMode800x32);
    SavePicture("menurun-ingame-video");
    const Window first = mWindow;
    Click(kVideoOk);
    mWindow = WaitForFocus(mpDisplay, first, 60);
    ASSERT_NE(mWindow, None) << "no new window\n" << Log();
    XWindowAttributes attr;
    ASSERT_TRUE(Until([&] { return XGetWindowAttributes(mpDisplay, mWindow, &attr) && attr.width == 800 && attr.height == 600; }))
        << attr.width << "x" << attr.height;
    // The game goes on in the new window: the view and the HUD at its
    // bottom, no menu.
    bool playing = Until([&] { return HudShown(600) && !IsDesktop(Pixel(kDesktop)); }, 120);
    SavePicture("menurun-ingame-800");
    ASSERT_TRUE(playing) << "no game in the new window (menurun-ingame-800.png)\n" << Log();
    Key(XK_Escape);
    bool menu = WaitColour(kGameMenuTitle, kTitle);
    SavePicture("menurun-ingame-800-menu");
    ASSERT_TRUE(menu) << "no in-game menu in the new window\n" << Log();
    // The change put the game back in front and closed the in-game
    // window alone: the settings window opened from it is still open, so
    // leaving shows it on top, the new-server screen with its level's
    // picture under it; its OK brings the new-server screen to the front.
    Click(kGameMenuLeave);
    bool back = WaitColour(kSetTitle, kTitle) && Until([&] { return Near(Pixel(kNewMap), { 220, 40, 120 }, 8); });
    SavePicture("menurun-ingame-800-left");
    ASSERT_TRUE(back) << "the menu did not come back (menurun-ingame-800-left.png)\n" << Log();
    EXPECT_TRUE(Near(Pixel({ 790, 300 }), Pixel({ 5, 300 }))) << "the desktop does not fill the new window";
    Click(kSetOk);
    ASSERT_TRUE(WaitColour(kNewTitle, kTitle)) << "the new-server screen is not in front\n" << Log();
    Click(kNewQuit);
    ASSERT_TRUE(WaitColour(kMultiTitle, kTitle)) << "no multiplayer screen under it\n" << Log();
    Click(kMultiQuit);
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    Quit(800, 600);
}

const SPoint kMultiFirstRow = { 40 + 5 + 10 + 60, 40 + 25 + 45 + 8 };    // MGHL's first row
const SPoint kMultiMap = { 40 + 5 + 440 + 45, 40 + 25 + 45 + 45 };          // MGJM's middle
const SPoint kConnectTitle = { 420, 190 + 12 };          // ConWnd at (170, 190), right of its caption

// A dedicated CTF server on 127.0.0.2 and the program on 127.0.0.3, one
// port: the search lists the server's one row, its selection shows the
// level's picture, the join button connects through the connecting window
// and the view replaces the menu; the in-game menu offers the teams, and
// leaving goes back to the multiplayer screen.
TEST_F(PlayRun, TheSearchListsALanServerAndItsJoinButtonConnects)
{
    CServerRun server;
    ServeAndOpenTheMultiplayerScreen(server, "CTF", "arena_ctf");
    if (HasFatalFailure())
        return;
    const SRgb noMap = Pixel(kMultiMap);
    const SRgb background = Pixel({ 40 + 5 + 200, 40 + 25 + 300 });
    EXPECT_TRUE(Near(Pixel(kMultiJoin), background)) << "the join button shows before a row is chosen";
    Click(kMultiFirstRow);
    bool picture = WaitColour(kMultiMap, noMap, false);
    SavePicture("menurun-join-row");
    ASSERT_TRUE(picture) << "no level picture for the server's row\n" << Log();
    EXPECT_FALSE(Near(Pixel(kMultiJoin), background)) << "no join button";
    // The server held still, so the join waits for its answer: the
    // connecting window shows over the multiplayer screen and takes every
    // click (the screen's quit button does nothing) until the server goes
    // on and lets the client in.
    ASSERT_EQ(kill(server.mfServerPid(), SIGSTOP), 0);
    Click(kMultiJoin);
    bool connecting = WaitColour(kConnectTitle, kTitle);
    SavePicture("menurun-join-connecting");
    if (!connecting)
        kill(server.mfServerPid(), SIGCONT);
    ASSERT_TRUE(connecting) << "no connecting window (menurun-join-connecting.png)\n" << Log();
    const SRgb under = Pixel(kMultiTitle);    // the screen's title, drawn inactive
    Click(kMultiQuit);
    Settle();
    const bool modal = !WaitColour(kMultiTitle, under, false, 2) && Near(Pixel(kConnectTitle), kTitle);
    SavePicture("menurun-join-modal");
    EXPECT_TRUE(modal) << "a click beside the connecting window reached the screen under it (menurun-join-modal.png)";
    EXPECT_EQ(server.mfServerLog().find("connected"), std::string::npos) << server.mfServerLog();
    ASSERT_EQ(kill(server.mfServerPid(), SIGCONT), 0);
    std::string connected;
    EXPECT_TRUE(server.mfAwaitLog(" connected", 120, 1, &connected));
    EXPECT_NE(connected.find("Client 127.0.0.3"), std::string::npos) << connected;
    EXPECT_TRUE(WaitColour(kConnectTitle, kTitle, false)) << "the connecting window stayed\n" << Log();
    EXPECT_TRUE(Until([&] { return !IsDesktop(Pixel(kDesktop)) && !Near(Pixel(kMultiTitle), kTitle); }))
        << "no view";
    // The CTF game asks for a team in the middle of the view first: its
    // keys go to that question until it is answered.
    auto asked = [&] {
        std::vector<unsigned char> px = WindowPixels(mpDisplay, mWindow, 190, 203, 260, 15);
        int bright = 0;
        for (size_t i = 0; i + 2 < px.size(); i += 3)
            bright += px[i] > 200 && px[i + 1] > 200 && px[i + 2] > 200;
        return bright > 100;
    };
    bool question = Until([&] { return HudShown() && asked(); }, 120);
    SavePicture("menurun-join-view");
    ASSERT_TRUE(question) << "no team question\n" << Log();
    Key(XK_1);
    EXPECT_TRUE(Until([&] { return !asked(); })) << "the team question stayed";
    ASSERT_TRUE(CallGameMenu()) << "no in-game menu\n" << Log() << "\nthe server's log:\n" << server.mfServerLog();
    // A CTF game of another host: teams can be joined, no bots added.
    const SRgb menuBackground = Pixel({ 320, 300 });
    EXPECT_FALSE(Near(Pixel(kGameMenuJoinRed), menuBackground));
    EXPECT_TRUE(Near(Pixel(kGameMenuAddBot), menuBackground));
    Click(kGameMenuLeave);
    bool back = WaitColour(kMultiTitle, kTitle);
    SavePicture("menurun-join-left");
    ASSERT_TRUE(back) << "the multiplayer screen did not come back\n" << Log();
    Click(kMultiQuit);
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    Quit();
    server.mfType("quit");
    EXPECT_EQ(server.mfWaitServer(60), 0) << server.mfServerLog();
}

const SPoint kMultiAddress = { 40 + 5 + 250 + 35, 40 + 25 + 258 + 10 };
const SPoint kAddressTitle = { 420, 165 + 12 };           // SHWnd at (170, 165), right of its caption
const SPoint kAddressHost = { 170 + 5 + 70 + 100, 165 + 25 + 8 + 9 };
const SPoint kAddressPort = { 170 + 5 + 70 + 40, 165 + 25 + 38 + 9 };
const SPoint kAddressConnect = { 170 + 5 + 10 + 40, 165 + 25 + 99 + 10 };
const SPoint kAddressQuit = { 170 + 5 + 300 - 70 + 30, 165 + 25 + 150 - 52 + 10 };

// The address screen joins the host and port typed into it, as the join
// button does a listed row; with the port emptied its connect button does
// nothing and the screen stays.
TEST_F(PlayRun, TheAddressScreenJoinsATypedHostAndPortAndNothingWithoutAPort)
{
    CServerRun server;
    ServeAndOpenTheMultiplayerScreen(server, "DM", "arena_dm");
    if (HasFatalFailure())
        return;
    Click(kMultiAddress);
    bool address = WaitColour(kAddressTitle, kTitle);
    SavePicture("menurun-address-screen");
    ASSERT_TRUE(address) << "no address screen\n" << Log();
    auto retype = [&](SPoint field, const std::string& text) {
        Click(field);
        Settle();
        Key(XK_End);
        for (int i = 0; i < 16; i++)
            Key(XK_BackSpace);
        Type(text);
    };
    retype(kAddressHost, "127.0.0.2");
    retype(kAddressPort, "");
    Click(kAddressConnect);
    // The port's field takes the next click once the connect button's has
    // gone through: the screen is still there and nothing connected.
    retype(kAddressPort, std::to_string(mnPort));
    SavePicture("menurun-address");
    EXPECT_TRUE(Near(Pixel(kAddressTitle), kTitle)) << "the address screen went without a port";
    EXPECT_EQ(server.mfServerLog().find("connected"), std::string::npos) << server.mfServerLog();
    Click(kAddressConnect);
    EXPECT_TRUE(server.mfAwaitLog("connected", 120)) << server.mfServerLog();
    ASSERT_TRUE(CallGameMenu()) << "no in-game menu\n" << Log() << "\nthe server's log:\n" << server.mfServerLog();
    // Leaving opens the screens of the join again, the address screen on
    // top: its quit shows the multiplayer screen.
    Click(kGameMenuLeave);
    ASSERT_TRUE(WaitColour(kAddressTitle, kTitle)) << "the address screen did not come back\n" << Log();
    Click(kAddressQuit);
    ASSERT_TRUE(WaitColour(kMultiTitle, kTitle)) << "the multiplayer screen did not come back\n" << Log();
    Click(kMultiQuit);
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    Quit();
    server.mfType("quit");
    EXPECT_EQ(server.mfWaitServer(60), 0) << server.mfServerLog();
}

const SPoint kMainSingle = { 220 + 5 + 40 + 60, 100 + 25 + 12 + 10 };
const SPoint kSingleTitle = { 320, 60 + 12 };             // SGWnd at (100, 60)
const SPoint kSingleMap = { 100 + 5 + 330 + 45, 60 + 25 + 25 + 45 };
const SPoint kSinglePrevious = { 100 + 5 + 330 + 20, 60 + 25 + 125 + 10 };
const SPoint kSingleNext = { 100 + 5 + 380 + 20, 60 + 25 + 125 + 10 };
const SPoint kSingleStart = { 100 + 5 + 10 + 40, 60 + 25 + 309 + 10 };
const SPoint kSingleQuit = { 100 + 5 + 440 - 70 + 30, 60 + 25 + 360 - 52 + 10 };

// The single game screen shows the first mission with its level's picture
// and no arrows (no mission won yet); its start loads the mission's level,
// whose in-game menu offers neither teams nor bots; leaving comes back to it.
TEST_F(PlayRun, TheFirstMissionStartsFromTheSingleGameScreen)
{
    WriteFile((mRun / "Tom.ini").string(), ReadFile((mRun / "Tom.ini").string()) + "Tab=showscores\n");
    StartPlay();
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    Click(kMainSingle);
    bool shown = WaitColour(kSingleTitle, kTitle);
    SavePicture("menurun-single");
    ASSERT_TRUE(shown) << "no single game screen\n" << Log();
    const SRgb background = Pixel({ 100 + 5 + 250, 60 + 25 + 290 });
    EXPECT_TRUE(Near(Pixel(kSinglePrevious), background)) << "the previous arrow shows";
    EXPECT_TRUE(Near(Pixel(kSingleNext), background)) << "the next arrow shows";
    EXPECT_FALSE(Near(Pixel(kSingleMap), background)) << "no level picture";
    Click(kSingleStart);
    EXPECT_TRUE(LogHolds("GameContext packet received.")) << Log();
    EXPECT_TRUE(Until([&] { return !IsDesktop(Pixel(kDesktop)) && !Near(Pixel(kSingleTitle), kTitle); }))
        << "no view";
    SavePicture("menurun-single-view");
    // The mission's bot plays too: the scoreboard, shown while Tab is held,
    // has a row for the player and one for the bot, and no third.
    ASSERT_TRUE(Until(HudShownTest(), 120)) << "no HUD\n" << Log();
    std::vector<int> plain;
    EXPECT_TRUE(BoardHidden(plain)) << "the scoreboard stays without Tab";
    TestKey(mpDisplay, XK_Tab, true);
    std::vector<int> board;
    bool rows = Until([&] {
        board = ScoreRowsText();
        return board.size() == 3 && plain.size() == 3 && board[0] >= plain[0] + 30 && board[1] >= plain[1] + 30 &&
               board[2] <= plain[2] + 5;
    });
    SavePicture("menurun-single-scores");
    TestKey(mpDisplay, XK_Tab, false);
    EXPECT_TRUE(rows) << "no two scoreboard rows (menurun-single-scores.png): white name pixels "
                      << testing::PrintToString(plain) << " then " << testing::PrintToString(board);
    ASSERT_TRUE(CallGameMenu()) << "no in-game menu\n" << Log();
    const SRgb menuBackground = Pixel({ 320, 300 });
    EXPECT_TRUE(Near(Pixel(kGameMenuAddBot), menuBackground)) << "bots can be added to a mission";
    EXPECT_TRUE(Near(Pixel(kGameMenuJoinRed), menuBackground)) << "a team can be joined in a mission";
    Click(kGameMenuLeave);
    bool back = WaitColour(kSingleTitle, kTitle);
    SavePicture("menurun-single-left");
    ASSERT_TRUE(back) << "the single game screen did not come back\n" << Log();
    Click(kSingleQuit);
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    Quit();
}

const SPoint kMainDemos = { 220 + 5 + 40 + 60, 100 + 25 + 132 + 10 };
const SPoint kDemosTitle = { 450, 100 + 12 };             // DMWnd at (170, 100), right of MainWnd
const SPoint kDemosFirstRow = { 170 + 5 + 10 + 60, 100 + 25 + 22 + 8 };
const SPoint kDemosDelete = { 170 + 5 + 80 + 30, 100 + 25 + 182 + 10 };
const SPoint kDemosQuit = { 170 + 5 + 300 - 70 + 30, 100 + 25 + 280 - 52 + 10 };

// The demo screen lists the demos of the profile's demos folder; delete
// removes the file of the chosen row and leaves the other.
TEST_F(PlayRun, TheDemoScreenDeletesTheChosenDemo)
{
    const fs::path demos = mRun / "Demos";
    fs::create_directories(demos);
    WriteFile((demos / "alpha.ndm").string(), std::string(1023, 'a'));
    WriteFile((demos / "beta.ndm").string(), std::string(2047, 'b'));
    WriteFile((mRun / "Tom.ini").string(), ReadFile((mRun / "Tom.ini").string()) + "[Directories]\nDemosPath=Demos\n");
    StartPlay();
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    Click(kMainDemos);
    bool shown = WaitColour(kDemosTitle, kTitle);
    SavePicture("menurun-demos");
    ASSERT_TRUE(shown) << "no demo screen\n" << Log();
    Click(kDemosFirstRow);
    Click(kDemosDelete);
    EXPECT_TRUE(Until([&] { return !fs::exists(demos / "alpha.ndm"); })) << "the first demo is still there";
    SavePicture("menurun-demos-deleted");
    EXPECT_TRUE(fs::exists(demos / "beta.ndm"));
    Click(kDemosQuit);
    ASSERT_TRUE(WaitColour(kDemosTitle, kTitle, false)) << "the demo screen stayed\n" << Log();
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    Quit();
}

const SPoint kNewRecord = { 20 + 5 + 10 + 5, 20 + 25 + 162 + 8 };          // NSWriteDemoCB's box
const SPoint kDemosPlay = { 170 + 5 + 10 + 30, 100 + 25 + 182 + 10 };
const SPoint kDemoEndOk = { 347, 269 };       // the OK of the centred box saying "Stop demo"

// A listen game started with "Record" ticked writes the demo named on the
// new-server screen; the demo screen lists it and plays it in the view.
TEST_F(PlayRun, ADemoRecordedInAListenGameIsListedAndPlays)
{
    const fs::path demos = mRun / "Demos";
    WriteFile((mRun / "Tom.ini").string(), ReadFile((mRun / "Tom.ini").string()) + "[Directories]\nDemosPath=Demos\n");
    ASSERT_NO_FATAL_FAILURE(ToNewServerScreen());
    Click(kNewRecord);
    Click(kNewStart);
    ASSERT_TRUE(CallGameMenu()) << "no in-game menu\n" << Log();
    Click(kGameMenuLeave);
    ASSERT_TRUE(WaitColour(kNewTitle, kTitle)) << "the menu did not come back\n" << Log();
    EXPECT_TRUE(Until([&] { return fs::exists(demos / "demo1.ndm") && fs::file_size(demos / "demo1.ndm") > 4; }))
        << "no demo written\n" << Log();
    Click(kNewQuit);
    ASSERT_TRUE(WaitColour(kMultiTitle, kTitle)) << "no multiplayer screen under it\n" << Log();
    Click(kMultiQuit);
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    Click(kMainDemos);
    bool shown = WaitColour(kDemosTitle, kTitle);
    SavePicture("menurun-demos-recorded");
    ASSERT_TRUE(shown) << "no demo screen\n" << Log();
    Click(kDemosFirstRow);
    Click(kDemosPlay);
    // The demo's level replaces the menu; when it ends the menu comes back
    // over the demo screen and says so.
    bool view = Until([&] { return !IsDesktop(Pixel(kDesktop)) && !Near(Pixel(kDemosTitle), kTitle); });
    SavePicture("menurun-demo-play");
    EXPECT_TRUE(view) << "no demo in the view\n" << Log();
    bool ended = WaitColour(kQuitTitle, kTitle, true, 120);
    SavePicture("menurun-demo-ended");
    ASSERT_TRUE(ended) << "no end of the demo (menurun-demo-ended.png)\n" << Log();
    EXPECT_NE(Log().find("Stop demo"), std::string::npos) << Log();
    Click(kDemoEndOk);
    ASSERT_TRUE(WaitColour(kDemosTitle, kTitle)) << "the demo screen did not come back\n" << Log();
    Click(kDemosQuit);
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    Quit();
}

} // namespace

namespace {

const SPoint kSetSound = { 220 + 5 + 40 + 60, 110 + 25 + 37 + 10 };
const SPoint kSoundTitle = { 320, 90 + 12 };            // SWindow at (110, 90)

const SPoint kSoundDirectSound = { 110 + 5 + 10 + 5, 90 + 25 + 50 + 8 };
const SPoint kSoundVolumeDown = { 110 + 5 + 10 + 6, 90 + 25 + 110 + 6 };    // SVolume's left end: a page down
const SPoint kSoundOk = { 110 + 5 + 274 + 30, 90 + 25 + 249 + 10 };

// "DirectSound", high quality and the effect volume a page down, OK: the
// sound system opens again on that device at 16 bits and 22,050 Hz, the
// profile keeps all of it, and the next start's output is at that rate.
TEST_F(SettingsRun, ASoundDeviceChangeReopensTheSoundAndIsKeptForTheNextStart)
{
    WriteFile((mRun / "alsoft-test.conf").string(),
              "[general]\nchannels=stereo\nsample-type=int16\n[wave]\nfile=" + (mRun / "out.wav").string() + "\n");
    setenv("ALSOFT_CONF", (mRun / "alsoft-test.conf").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    ToMainMenu();
    Click(kMainSettings);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle)) << "no settings window\n" << Log();
    Click(kSetSound);
    ASSERT_TRUE(WaitColour(kSoundTitle, kTitle)) << "no sound screen\n" << Log();
    Click(kSoundDirectSound);
    Click(kSoundVolumeDown);
    SavePicture("menurun-sound");
    const size_t opens = Log().find("...Using DirectSound driver...");
    EXPECT_EQ(opens, std::string::npos) << "the start used DirectSound already";
    Click(kSoundOk);
    ASSERT_TRUE(WaitColour(kSoundTitle, kTitle, false)) << "the sound screen stayed\n" << Log();
    EXPECT_TRUE(Until([&] { return Log().find("...Using DirectSound driver...") != std::string::npos; })) << Log();
    std::string log = Log();
    size_t reopened = log.find("Sound settings: 16 Bits, 22050 Freq", log.find("Menu init..."));
    EXPECT_NE(reopened, std::string::npos) << log;
    for (const char* line : { "AudioDevice = DirectSound", "nosound = 0", "frequency = 22050", "bits = 16", "sfxvolume = 0.7" })
        EXPECT_TRUE(ProfileHolds(line)) << line << "\n" << ReadFile((mRun / "Tom.ini").string());
    Click(kSetOk);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle, false)) << "the settings window stayed\n" << Log();
    Quit();

    // The next start opens DirectSound at 22,050 Hz: the output file says so
    // once the program has ended.
    fs::remove(mRun / "out.wav");
    ToMainMenu();
    Quit();
    SReadWav wav = ReadWav((mRun / "out.wav").string());
    EXPECT_EQ(wav.rate, 22050);
    EXPECT_EQ(wav.bits, 16);
    unsetenv("ALSOFT_CONF");
    setenv("ALSOFT_DRIVERS", "null", 1);
}

const SPoint kSoundA3D = { 110 + 5 + 270 + 5, 90 + 25 + 30 + 8 };

// A3D is refused (its hardware is missing): the device in use comes back,
// the sound error box shows and the profile keeps the device it had.
TEST_F(SettingsRun, ARefusedSoundDeviceGivesThePreviousOneBackAndSaysSo)
{
    ToMainMenu();
    Click(kMainSettings);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle)) << "no settings window\n" << Log();
    Click(kSetSound);
    ASSERT_TRUE(WaitColour(kSoundTitle, kTitle)) << "no sound screen\n" << Log();
    auto device = [&] {
        std::string text = ReadFile((mRun / "Tom.ini").string());
        size_t at = text.find("AudioDevice");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    const std::string before = device();
    const std::string start = Log();
    const size_t opens = std::count(start.begin(), start.end(), '\n');
    Click(kSoundA3D);
    Click(kSoundOk);
    bool box = WaitColour(kQuitTitle, kTitle);
    SavePicture("menurun-sound-refused");
    ASSERT_TRUE(box) << "no sound error box\n" << Log();
    // The refusal, then the device of the start again.
    std::string log = Log();
    size_t at = 0;
    for (size_t i = 0; i < opens && at != std::string::npos; i++)
        at = log.find('\n', at + 1);
    ASSERT_NE(at, std::string::npos);
    std::string after = log.substr(at);
    size_t refused = after.find("...No hardware acceleration in A3D");
    EXPECT_NE(refused, std::string::npos) << after;
    EXPECT_NE(after.find("...Using DirectSound3D driver...", refused), std::string::npos) << after;
    Click(kBoxOk);
    ASSERT_TRUE(WaitColour(kQuitTitle, kTitle, false)) << "the box stayed\n" << Log();
    EXPECT_EQ(device(), before);
    Click(kSetOk);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle, false)) << "the settings window stayed\n" << Log();
    Quit();
    EXPECT_EQ(device(), before);
}

const SPoint kControlsAdvanced = { 549, 64 };

const SPoint kControlsGun = { 279, 118 };
const SPoint kControlsBackBox = { 400, 118 };    // inside the Back row's binder on the Movement page

// The light gun's library is missing: OK gives the mouse of the start back,
// which goes on clicking, and the profile names that mouse's kind ("auto"
// opened DirectInput).
TEST_F(SettingsRun, AnInputDeviceWithoutItsLibraryGivesThePreviousOneBack)
{
    ToMainMenu();
    Click(kMainSettings);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle)) << "no settings window\n" << Log();
    Click(kSetControls);
    ASSERT_TRUE(WaitColour(kControlsTitle, kTitle)) << "no controls screen\n" << Log();
    // The Advanced page has no binders: the Back row's box, under the gun's
    // place on the Movement page, goes.
    const SRgb binder = Pixel(kControlsBackBox);
    Click(kControlsAdvanced);
    bool advanced = WaitColour(kControlsBackBox, binder, false);
    SavePicture("menurun-advanced-page");
    ASSERT_TRUE(advanced) << "the Advanced page did not show\n" << Log();
    Click(kControlsGun);
    SavePicture("menurun-advanced");
    Click(kControlsOk);
    ASSERT_TRUE(WaitColour(kControlsTitle, kTitle, false)) << "the controls screen stayed\n" << Log();
    // The pointer still moves and clicks: the settings window closes.
    Click(kSetOk);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle, false)) << "the settings window stayed\n" << Log();
    // Its title also fades when it only lost the focus: the main window's
    // title shows once it has closed.
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window did not come back\n" << Log();
    EXPECT_TRUE(ProfileHolds("InputDevice = DirectInput")) << ReadFile((mRun / "Tom.ini").string());
    Quit();
}

const SPoint kCrosshairPreview = { 120 + 5 + 280, 80 + 25 + 70 };    // PSCP, 32 x 32

// The player setup also shows the stored crosshair: type 3 is the third
// 32-pixel cell of the crosshair picture, a white ring on clear.
TEST_F(SettingsRun, ThePlayerNameAndABoundKeyAreSavedToTheProfile)
{
    WriteFile((mRun / "Tom.ini").string(), ReadFile((mRun / "Tom.ini").string()) + "[Client]\ncrosshairetype=3\n");
    ToMainMenu();
    Click(kMainSettings);
    bool shown = WaitColour(kSetTitle, kTitle, true, 20);
    SavePicture("menurun-settings");
    ASSERT_TRUE(shown) << "no settings window\n" << Log();

    Click(kSetPlayer);
    ASSERT_TRUE(WaitColour(kPlayerTitle, kTitle)) << "no player setup\n" << Log();
    auto white = [](const std::vector<unsigned char>& px, int x, int y) {
        const unsigned char* p = &px[((size_t)y * 32 + x) * 3];
        return p[0] > 250 && p[1] > 250 && p[2] > 250;
    };
    // On the ring (9.5 from the middle) white; in the middle, where the
    // dot of type 2 would be, the window's grey.
    bool ring = WaitForWindowPixels(mpDisplay, mWindow, kCrosshairPreview.x, kCrosshairPreview.y, 32, 32,
                                    [&](const std::vector<unsigned char>& px) {
                                        return white(px, 25, 16) && white(px, 16, 6) && !white(px, 16, 16);
                                    }, 60);
    SavePicture("menurun-player-crosshair");
    EXPECT_TRUE(ring) << "no ring crosshair in the preview (menurun-player-crosshair.png)";
    Click(kPlayerName);
    Settle();
    Key(XK_End);
    for (int i = 0; i < 12; i++)
        Key(XK_BackSpace);
    Type("Tom Test");
    SavePicture("menurun-player");
    Click(kPlayerOk);
    EXPECT_TRUE(ProfileHolds("name = Tom Test")) << ReadFile((mRun / "Tom.ini").string());

    Click(kSetControls);
    ASSERT_TRUE(WaitColour(kControlsTitle, kTitle)) << "no controls screen\n" << Log();
    // The dark pixels of a binder's text, left of where the pointer rests
    // on it: none while it binds nothing, a key name's once it does.
    auto textPixels = [&](int row) {
        std::vector<unsigned char> px = WindowPixels(mpDisplay, mWindow, 178, 92 + row * 20, 22, 14);
        int dark = 0;
        for (size_t i = 0; i + 2 < px.size(); i += 3)
            dark += px[i] + px[i + 1] + px[i + 2] < 300;
        return px.empty() ? -1 : dark;
    };
    EXPECT_EQ(textPixels(0), 0) << "Forward is bound before the test binds it";
    Click(kForwardBinder);
    Settle();
    Key(XK_F5);
    EXPECT_TRUE(Until([&] { return textPixels(0) >= 40; })) << "the binder shows no key: " << textPixels(0);
    SavePicture("menurun-controls");
    Click(kControlsOk);
    EXPECT_TRUE(ProfileHolds("F5 = moveforward")) << ReadFile((mRun / "Tom.ini").string());
    EXPECT_TRUE(ProfileHolds("Esc = togglemenu")) << "the keys bound before are written again";
    ASSERT_TRUE(WaitColour(kControlsTitle, kTitle, false)) << "the controls screen stayed\n" << Log();
    Click(kSetOk);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle, false)) << "the settings window stayed\n" << Log();
    Quit();

    // A second start binds F5 again: the controls screen shows it, and an
    // end keeps both.
    ToMainMenu();
    Click(kMainSettings);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle)) << "no settings window\n" << Log();
    Click(kSetControls);
    ASSERT_TRUE(WaitColour(kControlsTitle, kTitle)) << "no controls screen\n" << Log();
    bool again = Until([&] { return textPixels(0) >= 40 && textPixels(1) == 0; });
    SavePicture("menurun-controls-again");
    EXPECT_TRUE(again) << "the binder does not show F5 after a restart: " << textPixels(0) << " and " << textPixels(1)
                       << " dark pixels (menurun-controls-again.png)";
    Click(kControlsOk);
    ASSERT_TRUE(WaitColour(kControlsTitle, kTitle, false)) << "the controls screen stayed\n" << Log();
    Click(kSetOk);
    ASSERT_TRUE(WaitColour(kSetTitle, kTitle, false)) << "the settings window stayed\n" << Log();
    Quit();
    std::string profile = ReadFile((mRun / "Tom.ini").string());
    EXPECT_NE(profile.find("name = Tom Test"), std::string::npos) << profile;
    EXPECT_NE(profile.find("F5 = moveforward"), std::string::npos) << profile;
}

} // namespace

namespace {

const SPoint kNewAddBot = { 20 + 5 + 10 + 40, 20 + 25 + 347 + 10 };        // NSAM
const SPoint kAddBotTitle = { 320, 115 + 12 };                             // ABwnd at (160, 115)
const SPoint kAddBotFirstRow = { 160 + 5 + 10 + 60, 115 + 25 + 20 + 8 };   // ABBList's first row
// Without teams the window is 320 wide.
const SPoint kAddBotOk = { 160 + 5 + 320 - 141 + 30, 115 + 25 + 250 - 51 + 10 };

// The program on the settings it ships with: no profile of the test's own,
// so it reads the shipped Norva.ini (the build's copy of Data/Norva.ini)
// and its key bindings, as a newcomer's first start does.
class NewcomerRun : public PlayRun
{
protected:
    void SetUp() override
    {
        PlayRun::SetUp();
        if (IsSkipped())
            return;
        fs::remove(mRun / "Profiles.ini");
        fs::remove(mRun / "Tom.ini");
        // The data as a folder of links to the build's, so that what the
        // program writes there (the screenshots in Save) stays in the run.
        const fs::path data = fs::path(mTemp->mfPath()) / "Data";
        fs::remove(data);
        fs::create_directories(data);
        for (const fs::directory_entry& e : fs::directory_iterator(fs::path(Build()) / "Data"))
            if (e.path().filename() != "Save" && e.path().filename() != "Demos")
                fs::create_symlink(e.path(), data / e.path().filename());
    }
    // The player's place as the listen server writes it while write_orgs
    // is set: the y and z of each frame, one line each, in the program's
    // folder. Empty until there is a line.
    std::vector<float> LastPlace()
    {
        std::string text = ReadFile((mRun / "srv_org").string());
        size_t end = text.rfind('\n');
        if (end == std::string::npos || end == 0)
            return {};
        size_t from = text.rfind('\n', end - 1);
        float y = 0, z = 0;
        if (sscanf(text.c_str() + (from == std::string::npos ? 0 : from + 1), "%f %f", &y, &z) != 2)
            return {};
        return { y, z };
    }
    // The window's pixels in the rectangle, or empty.
    std::vector<unsigned char> Area(int x, int y, int w, int h) { return WindowPixels(mpDisplay, mWindow, x, y, w, h); }
};

// The words the obituaries and kill lines are made of must not reach the
// screen as keys: no "$key$" token, no bare key of Strings.ini.
void ExpectNoRawKeys(const std::string& log)
{
    EXPECT_EQ(log.find("$NMOD"), std::string::npos) << log;
    EXPECT_EQ(log.find("$MOD"), std::string::npos) << log;
    EXPECT_EQ(log.find("$YKld"), std::string::npos) << log;
    std::smatch m;
    EXPECT_FALSE(std::regex_search(log, m, std::regex("\\$[A-Za-z_0-9]+\\$"))) << m.str() << "\n" << log;
    EXPECT_FALSE(std::regex_search(log, m, std::regex("\\b(N?MODC?[0-9]+|YKld)\\b"))) << m.str() << "\n" << log;
}

// The first start with the shipped settings: the welcome box, the
// multiplayer and new-server screens, a listen game on the arena with two
// bots; then the keys and the mouse as the shipped bindings have them: W
// walks, the mouse turns, the left button fires, ` opens the console (where
// the obituaries read as words), Tab shows the scores, F12 takes a
// screenshot and Escape calls the in-game menu.
TEST_F(NewcomerRun, TheShippedBindingsPlayAListenGameWithTwoBots)
{
    ASSERT_EQ(ReadFile((mRun / "Norva.ini").string()).find("[Input]") != std::string::npos, true)
        << "the shipped Norva.ini binds no keys";
    StartPlay();
    bool welcome = WaitColour(kWelcomeTitle, kTitle);
    SavePicture("newcomer-welcome");
    ASSERT_TRUE(welcome) << "no welcome window\n" << Log();
    Click(kWelcomeOk);
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    SavePicture("newcomer-main");
    Click(kMainMulti);
    ASSERT_TRUE(WaitColour(kMultiTitle, kTitle)) << "no multiplayer screen\n" << Log();
    Click(kMultiNew);
    ASSERT_TRUE(WaitColour(kNewTitle, kTitle)) << "no new-server screen\n" << Log();
    // Two bots: the roster's first and second.
    for (int row = 0; row < 2; row++)
    {
        Click(kNewAddBot);
        ASSERT_TRUE(WaitColour(kAddBotTitle, kTitle)) << "no add-bot window\n" << Log();
        if (row == 0)
            SavePicture("newcomer-addbot");
        Click({ kAddBotFirstRow.x, kAddBotFirstRow.y + 18 * row });
        Click(kAddBotOk);
        ASSERT_TRUE(WaitColour(kAddBotTitle, kTitle, false)) << "the add-bot window stayed\n" << Log();
    }
    SavePicture("newcomer-newserver");
    Click(kNewStart);
    // The first level of the list: the arena.
    ASSERT_TRUE(Until(HudShownTest(), 120)) << "no HUD\n" << Log();
    SavePicture("newcomer-game");

    // ` opens the console: "write_orgs 1" makes the server write the
    // player's place; ` closes it again.
    Key(XK_grave);
    ASSERT_TRUE(WaitColour(kConsoleTitle, kTitle)) << "` opened no console\n" << Log();
    Type("write");
    Key(XK_minus, true);
    Type("orgs 1");
    Key(XK_Return);
    Key(XK_grave);
    ASSERT_TRUE(WaitColour(kConsoleTitle, kTitle, false)) << "` left the console open\n" << Log();
    ASSERT_TRUE(Until([&] { return LastPlace().size() == 2; })) << "no srv_org lines\n" << Log();

    // The mouse turns the view: most of the view changes.
    const int viewX = 160, viewY = 60, viewW = 320, viewH = 200;
    std::vector<unsigned char> before = Area(viewX, viewY, viewW, viewH);
    TestMove(mpDisplay, 150, 0);
    bool turned = Until([&] {
        std::vector<unsigned char> now = Area(viewX, viewY, viewW, viewH);
        return !now.empty() && ChangedPixels(before, now, 24) * 2 > viewW * viewH;
    }, 20);
    SavePicture("newcomer-turned");
    EXPECT_TRUE(turned) << "the mouse did not turn the view (newcomer-turned.png)";

    // W walks: the place moves on while it is held. Facing a wall, the
    // player turns away with the mouse, as a player would; the place
    // written is y and z, so a walk along x needs a turn too, by a share of
    // a round that is new each time. A player the bots killed comes back
    // first.
    std::vector<int> plain;
    std::vector<float> still;
    bool walked = false;
    for (int turn = 0; turn < 8 && !walked; turn++)
    {
        if (turn > 0)
            TestMove(mpDisplay, 90 + 35 * turn, 0);
        BoardHidden(plain);
        still = LastPlace();
        TestKey(mpDisplay, XK_w, true);
        walked = Until([&] {
            std::vector<float> now = LastPlace();
            return now.size() == 2 && still.size() == 2 &&
                   (std::fabs(now[0] - still[0]) > 40 || std::fabs(now[1] - still[1]) > 40);
        }, 5);
        TestKey(mpDisplay, XK_w, false);
    }
    EXPECT_TRUE(walked) << "W did not move the player from " << testing::PrintToString(still) << "\n" << Log();

    // The left button fires: the weapon in the lower part of the view
    // moves and flashes while the button is held. Before the press the view
    // has come to rest there (the walk ended). A death in between takes
    // the weapon away too: that try does not count.
    const int gunX = 160, gunY = 300, gunW = 440, gunH = 160;
    bool fired = false;
    for (int tries = 0; tries < 4 && !fired; tries++)
    {
        BoardHidden(plain);
        Until([&] {
            before = Area(gunX, gunY, gunW, gunH);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return !before.empty() && ChangedPixels(before, Area(gunX, gunY, gunW, gunH), 24) == 0;
        }, 20);
        TestButton(mpDisplay, 1, true);
        fired = Until([&] {
            std::vector<unsigned char> now = Area(gunX, gunY, gunW, gunH);
            return !now.empty() && ChangedPixels(before, now, 24) > 200;
        }, 20);
        std::vector<int> rows = ScoreRowsText();
        fired = fired && rows.size() == 3 && rows[0] < 30;
        SavePicture("newcomer-fire");
        TestButton(mpDisplay, 1, false);
    }
    EXPECT_TRUE(fired) << "the left button fired nothing (newcomer-fire.png)";

    // Somebody dies: a score of the board changes (the board shows while
    // Tab is held). The console then shows the obituary: the picture has it.
    TestKey(mpDisplay, XK_Tab, true);
    const int scoreX = 60, scoreY = 80, scoreW = 100, scoreH = 110;
    std::vector<unsigned char> scores;
    Until([&] {
        std::vector<int> rows = ScoreRowsText();
        return rows.size() == 3 && rows[0] >= 30 && !(scores = Area(scoreX, scoreY, scoreW, scoreH)).empty();
    }, 20);
    // The white digits of the score column; a flash of the view (a hit)
    // passes, a new score stays.
    auto digits = [&](const std::vector<unsigned char>& px) {
        std::vector<bool> white;
        for (size_t i = 0; i + 2 < px.size(); i += 3)
            white.push_back(std::min({ px[i], px[i + 1], px[i + 2] }) > 200);
        return white;
    };
    auto differs = [&] {
        std::vector<bool> a = digits(scores), b = digits(Area(scoreX, scoreY, scoreW, scoreH));
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); i++)
            n += a[i] != b[i];
        return b.size() == a.size() && n > 10;
    };
    bool died = Until([&] {
        if (!differs())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        return differs();
    }, 240);
    TestKey(mpDisplay, XK_Tab, false);
    EXPECT_TRUE(died) << "nobody died";
    Key(XK_grave);
    ASSERT_TRUE(WaitColour(kConsoleTitle, kTitle)) << "` opened no console\n" << Log();
    SavePicture("newcomer-console");
    Key(XK_grave);
    ASSERT_TRUE(WaitColour(kConsoleTitle, kTitle, false)) << "` left the console open\n" << Log();

    // Tab shows the scoreboard while held: the player and the two bots.
    EXPECT_TRUE(BoardHidden(plain)) << "the scoreboard stays without Tab";
    TestKey(mpDisplay, XK_Tab, true);
    std::vector<int> board;
    bool rows = Until([&] {
        board = ScoreRowsText();
        return board.size() == 3 && plain.size() == 3 && board[0] >= plain[0] + 30 && board[1] >= plain[1] + 30 &&
               board[2] >= plain[2] + 30;
    });
    SavePicture("newcomer-scores");
    TestKey(mpDisplay, XK_Tab, false);
    EXPECT_TRUE(rows) << "no three scoreboard rows (newcomer-scores.png): " << testing::PrintToString(plain) << " then "
                      << testing::PrintToString(board);

    // F12 takes the engine's screenshot into the save folder.
    Key(XK_F12);
    EXPECT_TRUE(Until([&] { return fs::exists(fs::path(mTemp->mfPath()) / "Data/Save/Norva00.tga"); }))
        << "F12 wrote no screenshot\n" << Log();

    // Escape calls the in-game menu; leaving it ends the game.
    Key(XK_Escape);
    bool menu = WaitColour(kGameMenuTitle, kTitle);
    SavePicture("newcomer-ingame-menu");
    ASSERT_TRUE(menu) << "Escape called no in-game menu\n" << Log();
    Click(kGameMenuLeave);
    ASSERT_TRUE(WaitColour(kNewTitle, kTitle)) << "the menu did not come back\n" << Log();
    Click(kNewQuit);
    ASSERT_TRUE(WaitColour(kMultiTitle, kTitle)) << "no multiplayer screen under it\n" << Log();
    Click(kMultiQuit);
    ASSERT_TRUE(WaitColour(kMainTitle, kTitle)) << "the main window's title\n" << Log();
    Quit();
    // The log holds the prints of the levels that also go there.
    ExpectNoRawKeys(Log());
}

} // namespace
