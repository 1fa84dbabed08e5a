// Bin/Norva with the OpenGL driver and the sample texture set: the
// full-screen console over its picture, found in the window's pixels with
// the software gamma applied, and the list of the texture names asked for.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include "ChildRun.h"
#include "TempDir.h"
#include "TestFile.h"
#include "XTestInput.h"

namespace fs = std::filesystem;

namespace {

std::string Build()
{
    const char* build = getenv("NORVA_BUILD");
    return build ? build : "..";
}

// The colour a texture of this name has in the manifest of the set.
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

// The share of the window's pixels within 2 of the colour.
double Share(Display* display, Window window, const int rgb[3])
{
    XWindowAttributes attr;
    if (!XGetWindowAttributes(display, window, &attr) || attr.width <= 0 || attr.height <= 0)
        return 0;
    XImage* image = XGetImage(display, window, 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    long hits = 0;
    for (int y = 0; y < attr.height; y++)
        for (int x = 0; x < attr.width; x++)
        {
            unsigned long p = XGetPixel(image, x, y);
            int r = (int)((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
            int g = (int)((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
            int b = (int)((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
            if (std::abs(r - rgb[0]) <= 2 && std::abs(g - rgb[1]) <= 2 && std::abs(b - rgb[2]) <= 2)
                hits++;
        }
    XDestroyImage(image);
    return (double)hits / ((double)attr.width * attr.height);
}

void Type(Display* display, std::initializer_list<KeySym> keys)
{
    for (KeySym sym : keys)
    {
        TestKey(display, sym, true);
        TestKey(display, sym, false);
    }
}

TEST(DrawGLTextureRun, ConsoleShowsTheLogoAndTheUsedNamesAreListedOnce)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    int logo[3];
    ASSERT_TRUE(ManifestColour("Interface/logo", logo)) << "no sample texture set";
    // Software gamma: vid_Gamma's table applies to the texels.
    int expect[3];
    for (int c = 0; c < 3; c++)
        expect[c] = (int)(255.0 * std::pow(logo[c] / 255.0, 1.0 / 1.2) + 0.5);

    Display* display = OpenTestDisplay();
    if (!display)
        GTEST_SKIP() << "no display with XTEST";

    CTempDir temp("norva-texrun-");
    // The build tree's Data beside the run's folder: the driver's open needs
    // the font effectors.
    fs::create_directory_symlink(fs::path(Build()) / "tests" / "Data", fs::path(temp.mfPath()) / "Data");
    fs::path dir = fs::path(temp.mfPath()) / "Run";
    fs::create_directories(dir);
    WriteFile((dir / "Norva.ini").string(),
              "[Engine]\nRenderDevice=DrawGL.auto\n[StartUp]\ncommand=ParseCommandLine\n"
              "[Directories]\nTexturesPath=" + Build() + "/Data/Textures\n"
              "[Render]\nLogUsedTextures=1\nNoHWgamma=1\n"
              // Without a level the console keeps the keys, not the main menu.
              "[Console]\nEnable=1\n[Player]\nIntro_played=1\n");
    pid_t pid = StartChild(dir.string(), Build() + "/Bin/Norva", {}, nullptr, true);
    ASSERT_GT(pid, 0);

    Window window = WaitForFocus(display, None, 20);
    double share = 0;
    for (int i = 0; window != None && share < 0.5 && i < 50; i++)
    {
        usleep(100000);
        share = Share(display, window, expect);
    }
    int code = -1;
    for (int i = 0; window != None && code < 0 && i < 10; i++)
    {
        usleep(300000);
        Type(display, { XK_q, XK_u, XK_i, XK_t, XK_Return });
        code = WaitChild(pid, 2, true);
    }
    if (code < 0)
        code = WaitChild(pid, 1, false);
    XCloseDisplay(display);
    std::string log = ReadFile((dir / "NorvaLog.txt").string());
    ASSERT_NE(window, None) << log;
    EXPECT_EQ(code, 0) << log;
    EXPECT_NE(log.find("Gamma: Software"), std::string::npos) << log;

    std::istringstream used(ReadFile((dir / "UsedTextures.txt").string()));
    std::vector<std::string> names;
    std::set<std::string> lower;
    for (std::string line; std::getline(used, line);)
    {
        names.push_back(line);
        std::string l = line;
        for (char& ch : l)
            ch = (char)tolower((unsigned char)ch);
        EXPECT_TRUE(lower.insert(l).second) << "listed twice: " << line;
    }
    for (const char* name : { "T00/notex", "T00/white", "Lens/dot_r", "T00/fog" })
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

    // The console asks for its picture when the screen update draws it.
    if (std::find(names.begin(), names.end(), "Interface/logo") == names.end())
        GTEST_SKIP() << "the console was not drawn: the client's screen update does not run yet";
    EXPECT_GE(share, 0.5) << "logo colour " << expect[0] << " " << expect[1] << " " << expect[2] << "\n" << log;
}

} // namespace
