// Bin/Norva with the Direct3D 8 driver, copied into a program folder of its
// own with both drivers (the settings beside it): the open with its
// reports, frames and the driver log, the console's picture in the window,
// a reopen with a new width, the window without a display, a refused
// device falling back to the OpenGL driver, and the dedicated server.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/stat.h>
#include "ChildRun.h"
#include "LineWait.h"
#include "ImageWriters.h"
#include "TempDir.h"
#include "TestFile.h"
#include "TextLines.h"
#include "XTestInput.h"

namespace fs = std::filesystem;

namespace {

std::string Build()
{
    const char* build = getenv("NORVA_BUILD");
    return build ? build : "..";
}

class DrawD3D8Run : public testing::Test
{
protected:
    CTempDir    mTemp{ "norva-d3drun-" };
    fs::path    mDir;
    std::string mLog, mErr, mD3DLog;

    // Run/ with Bin/ holding the program, the engine, both drivers; the
    // build tree's Data beside Run/ (the open needs the font effectors).
    void SetUp() override
    {
        fs::path root = mTemp.mfPath();
        fs::create_directory_symlink(fs::path(Build()) / "tests" / "Data", root / "Data");
        mDir = root / "Run";
        fs::create_directories(mDir / "Bin");
        for (const char* file : { "Norva", "libNorvaEng.so", "DrawGL.so", "DrawD3D8.so" })
            fs::copy_file(Build() + "/Bin/" + file, mDir / "Bin" / file);
    }

    void Settings(const std::string& device, const std::string& more = "")
    {
        WriteFile((mDir / "Norva.ini").string(),
                  "[Engine]\nRenderDevice=" + device + "\n[StartUp]\ncommand=ParseCommandLine\n"
                  "[Direct3D8]\nLog=1\n[Console]\nEnable=1\n" + more);
    }

    pid_t Start(std::vector<std::string> args, bool display = true)
    {
        return StartChild(mDir.string(), (mDir / "Bin" / "Norva").string(), std::move(args), nullptr, display);
    }

    int Wait(pid_t pid, int seconds = 60, bool goOn = false)
    {
        int code = WaitChild(pid, seconds, goOn);
        if (code == -1 && goOn)
            return -1;
        mLog = ReadFile((mDir / "NorvaLog.txt").string());
        mErr = ReadFile((mDir / "stderr.txt").string());
        mD3DLog = ReadFile((mDir / "Direct3D.log").string());
        return code;
    }

    int Run(std::vector<std::string> args, bool display = true) { return Wait(Start(std::move(args), display)); }
    bool Has(const std::string& what) const { return mLog.find(what) != std::string::npos; }
};

#define NEED_DISPLAY()                                                                   \
    if (!getenv("DISPLAY"))                                                              \
    GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)"

TEST_F(DrawD3D8Run, OpensWithItsReportsRunsFramesAndQuitsCleanly)
{
    NEED_DISPLAY();
    Settings("DrawD3D8.auto");
    ASSERT_EQ(Run({ "+quit" }), 0) << mErr << mLog;
    for (const char* line :
         { "\n  ==== Try to open render library 'DrawD3D8.auto' ====\n", "Direct3D8 driver is opening...\n",
           "\nNorva Direct3D8 driver version 1.00 (", "D3D Adapter: Driver name: ", "D3D Adapter: VendorId = ",
           "D3D Detected: Generic 3D accelerator\n", "\n ****** D3D Render Stats ******\n",
           " Hardware acceleration: Yes\n", " Gamma control: Software\n",
           " Use multitexture mode: Yes (4 texture(s))\n", "  Using 'DXT1' pixel texture format\n",
           " Current Resolution: 640x480x32 Windowed\n", "\nRender subsystem init...\n",
           "\nInitializing Effectors...\n", "========Norva Initialized=========", "Reset OK\n",
           "Log file close: " })
        EXPECT_TRUE(Has(line)) << line << "\n" << mLog;
    EXPECT_FALSE(Has("Fatal")) << mLog;
    EXPECT_FALSE(Has("OpenGL driver is opening")) << mLog;
    // d3d8_Log from the settings: the frames' banners, open and closed.
    EXPECT_NE(mD3DLog.find("Direct3D Log file open: "), std::string::npos) << mD3DLog;
    // The log opens inside the first frame, after its begin banner.
    int begins = Count(mD3DLog, "*********** BeginFrame ************\n");
    EXPECT_GE(begins, 1) << mD3DLog;
    EXPECT_EQ(Count(mD3DLog, "************ EndFrame *************\n"), begins + 1) << mD3DLog;
    EXPECT_NE(mD3DLog.find("Direct3D Log file close: "), std::string::npos) << mD3DLog;
}

// The manifest colour of a sample texture.
bool ManifestColour(const std::string& name, int rgb[3])
{
    std::istringstream in(ReadFile(Build() + "/tools/TextureSet.txt"));
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream f(line);
        std::string n, form;
        int w, h, a;
        if (f >> n >> form >> w >> h >> rgb[0] >> rgb[1] >> rgb[2] >> a && n == name)
            return true;
    }
    return false;
}

// The share of the window's pixels within 2 of the colour; with
// NORVA_SHOT_DIR the window is written there as a PNG.
double Share(Display* display, Window window, const int rgb[3], const char* shot)
{
    XWindowAttributes attr;
    if (!XGetWindowAttributes(display, window, &attr) || attr.width <= 0 || attr.height <= 0)
        return 0;
    XImage* image = XGetImage(display, window, 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    long hits = 0;
    Bytes rgbRows;
    for (int y = 0; y < attr.height; y++)
        for (int x = 0; x < attr.width; x++)
        {
            unsigned long p = XGetPixel(image, x, y);
            int c[3] = { (int)((p & image->red_mask) >> __builtin_ctzl(image->red_mask)),
                         (int)((p & image->green_mask) >> __builtin_ctzl(image->green_mask)),
                         (int)((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask)) };
            rgbRows.insert(rgbRows.end(), { (unsigned char)c[0], (unsigned char)c[1], (unsigned char)c[2] });
            if (std::abs(c[0] - rgb[0]) <= 2 && std::abs(c[1] - rgb[1]) <= 2 && std::abs(c[2] - rgb[2]) <= 2)
                hits++;
        }
    XDestroyImage(image);
    if (const char* dir = getenv("NORVA_SHOT_DIR"))
        WriteFile(std::string(dir) + "/" + shot, WritePng(attr.width, attr.height, 2, 8, rgbRows));
    return (double)hits / ((double)attr.width * attr.height);
}

void Type(Display* display, const std::string& text)
{
    for (char ch : text)
    {
        KeySym sym = ch == ' ' ? XK_space : ch == '\n' ? XK_Return : ch == '_' ? XK_underscore : (KeySym)ch;
        bool shift = ch == '_';
        if (shift)
            TestKey(display, XK_Shift_L, true);
        TestKey(display, sym, true);
        TestKey(display, sym, false);
        if (shift)
            TestKey(display, XK_Shift_L, false);
    }
}

// The console's picture through the picture slots, with the software gamma
// of vid_gamma in the stored texels; then a new width reopens the driver
// with its textures kept.
TEST_F(DrawD3D8Run, ConsoleShowsTheLogoAndANewWidthReopensWithTheTexturesKept)
{
    NEED_DISPLAY();
    int logo[3];
    ASSERT_TRUE(ManifestColour("Interface/logo", logo)) << "no sample texture set";
    int expect[3];
    for (int c = 0; c < 3; c++)
        expect[c] = (int)(255.0 * std::pow(logo[c] / 255.0, 1.0 / 1.2) + 0.5);
    Display* display = OpenTestDisplay();
    if (!display)
        GTEST_SKIP() << "no display with XTEST";
    Settings("DrawD3D8.auto", "[Directories]\nTexturesPath=" + Build() +
                                  "/Data/Textures\n[Render]\nLogUsedTextures=1\nNoHWgamma=1\n"
                                  // 32-bit textures keep the logo's colour exact.
                                  "TextureBits=32\n");
    pid_t pid = Start({});
    ASSERT_GT(pid, 0);

    Window window = WaitForFocus(display, None, 30);
    double share = 0;
    for (int i = 0; window != None && share < 0.5 && i < 100; i++)
    {
        usleep(100000);
        share = Share(display, window, expect, "d3d8_console.png");
    }
    // A new width: the engine closes the driver with keep and opens it again
    // in a window of its own.
    Window second = None;
    for (int i = 0; window != None && second == None && i < 5; i++)
    {
        usleep(300000);
        Type(display, "vid_width 800\n");
        second = WaitForFocus(display, window, 6);
    }
    double after = 0;
    for (int i = 0; second != None && after < 0.5 && i < 100; i++)
    {
        usleep(100000);
        after = Share(display, second, expect, "d3d8_console_800.png");
    }
    int code = -1;
    for (int i = 0; code < 0 && i < 10; i++)
    {
        usleep(300000);
        Type(display, "quit\n");
        code = WaitChild(pid, 2, true);
    }
    XCloseDisplay(display);
    if (code < 0)
        code = Wait(pid, 1);
    else
        Wait(pid, 1);
    ASSERT_NE(window, None) << mLog;
    EXPECT_EQ(code, 0) << mErr << mLog;
    EXPECT_GE(share, 0.5) << "logo colour " << expect[0] << " " << expect[1] << " " << expect[2] << "\n" << mLog;
    ASSERT_NE(second, None) << "no new window after vid_width 800\n" << mLog;
    EXPECT_GE(after, 0.5) << mLog;
    EXPECT_EQ(Count(mLog, "Direct3D8 driver is opening...\n"), 2) << mLog;
    EXPECT_TRUE(Has(" Current Resolution: 800x480x32 Windowed\n")) << mLog;
    // Kept: the textures and effectors were not loaded again.
    EXPECT_EQ(Count(mLog, "Compile Default Model Effector"), 1) << mLog;
    EXPECT_FALSE(Has("Fatal")) << mLog;
}

TEST_F(DrawD3D8Run, WithoutADisplayTheWindowIsFatal)
{
    Settings("DrawD3D8.auto");
    EXPECT_EQ(Run({ "+quit" }, false), 1) << mErr << mLog;
    EXPECT_TRUE(Has("Couldn't create window\n")) << mLog;
}

// Both tries (the second with the other full-screen setting) fail to make
// a device; "auto" goes on to the OpenGL driver.
TEST_F(DrawD3D8Run, ARefusedDeviceFallsBackToTheOpenGLDriver)
{
    NEED_DISPLAY();
    Settings("auto");
    setenv("NORVA_D3D8_INJECT", "CreateDevice:*:D3DERR_NOTAVAILABLE", 1);
    int code = Run({ "+quit" });
    unsetenv("NORVA_D3D8_INJECT");
    ASSERT_EQ(code, 0) << mErr << mLog;
    EXPECT_EQ(Count(mLog, "Couldn't initialize 3D environment (D3DERR_NOTAVAILABLE)\n"), 2) << mLog;
    EXPECT_EQ(Count(mLog, "Direct3D8 driver is opening...\n"), 2) << mLog;
    size_t d3d = mLog.find("Couldn't initialize 3D environment");
    size_t gl = mLog.find("OpenGL driver is opening...\n");
    ASSERT_NE(gl, std::string::npos) << mLog;
    EXPECT_LT(d3d, gl);
    EXPECT_TRUE(Has("GL_RENDERER: llvmpipe")) << mLog;
    EXPECT_FALSE(Has(" ****** D3D Render Stats ******")) << mLog;
}

// A dedicated server loads the driver and its effectors but makes no
// window and no device, and spawns a level.
TEST_F(DrawD3D8Run, DedicatedSpawnsALevelWithoutWindowOrDevice)
{
    Settings("DrawD3D8.auto");
    std::string fifo = (mDir / "stdin").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The layer writes every call to stderr with this set.
    setenv("NORVA_D3D8_LOG", "1", 1);
    pid_t pid = StartChild(mDir.string(), (mDir / "Bin" / "Norva").string(), { "-dedicated", "+lev", "arena_dm" },
                           "stdin", false);
    ASSERT_GT(pid, 0);
    int input = open(fifo.c_str(), O_WRONLY);
    unsetenv("NORVA_D3D8_LOG");
    CLineFollower out((mDir / "stdout.txt").string(), pid);
    bool spawned = out.mfWaitForText("Level 'arena_dm' spawned.\n", 60);
    if (input >= 0)
    {
        const char quit[] = "quit\n";
        EXPECT_EQ(write(input, quit, sizeof quit - 1), (ssize_t)(sizeof quit - 1));
        close(input);
    }
    int code = Wait(pid);
    ASSERT_TRUE(spawned) << out.mfWhy() << mLog;
    EXPECT_EQ(code, 0) << mErr << mLog;
    EXPECT_TRUE(Has("\n  ==== Try to open render library 'DrawD3D8.auto' ====\n")) << mLog;
    EXPECT_TRUE(Has("\nInitializing Effectors...\n")) << mLog;
    EXPECT_FALSE(Has("Direct3D8 driver is opening")) << mLog;
    EXPECT_FALSE(Has("D3D Adapter")) << mLog;
    EXPECT_FALSE(Has("Fatal")) << mLog;
    EXPECT_TRUE(mD3DLog.empty());
    EXPECT_EQ(mErr.find("d3d8: "), std::string::npos) << mErr;
}

} // namespace
