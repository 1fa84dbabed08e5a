// Whole runs of the Setup program under an X server of its own: it is
// started in a folder of its own, keys are typed into its window through the
// test extension, and the run waits for the window, the pixels, its messages
// and its exit.
#include <gtest/gtest.h>
#include "ChildRun.h"
#include "LineWait.h"
#include "TempDir.h"
#include "XTestInput.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Runs Setup as a child process and judges it by what shows outside it: its window and pixels, its
// exit status, stderr.txt and Norva.ini in the test's folder. A test that needs a settings file
// writes it first, because Start launches the child, then finds its window and gives it the focus;
// keys sent earlier would not reach the sheet. A skip inside Start leaves only Start, so the tests
// that call it ask IsSkipped before going on.
const double kBound = 60; // seconds: a safety net, never a measurement

// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// expected text fails instead of throwing.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

std::string WindowName(Display* d, Window w)
{
    Atom name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string s;
    // The length 256 counts 32-bit units, so a title of up to 1024 bytes comes back whole. A
    // window without the property, or with one of another type, gives an empty name.
    if (XGetWindowProperty(d, w, name, 0, 256, False, utf8, &type, &format, &count, &after, &data) == Success && data)
    {
        s.assign((char*)data, count);
        XFree(data);
    }
    return s;
}

// Depth first, a window before its children, because a window manager may put the program's window
// inside a frame of its own. A window with the right title that is not viewable yet does not end
// the search.
Window FindNamed(Display* d, Window w, const std::string& title)
{
    if (WindowName(d, w) == title)
    {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
            return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = None;
    if (XQueryTree(d, w, &root, &parent, &children, &n))
    {
        for (unsigned i = 0; i < n && !found; i++)
            found = FindNamed(d, children[i], title);
        if (children)
            XFree(children);
    }
    return found;
}

// The window shown with the title, given the keyboard focus; None when it
// does not come within the bound.
Window WaitForWindow(Display* d, const std::string& title, pid_t pid)
{
    // At 20 ms a round, 60 * 50 = 3000 rounds make the 60 seconds; a child that has exited ends
    // the wait at once.
    for (int i = 0; i < kBound * 50 && ProcessRuns(pid); i++)
    {
        Window w = FindNamed(d, DefaultRootWindow(d), title);
        if (w)
        {
            // X refuses the focus to a window that is not viewable, which FindNamed has already
            // checked. XSync returns after the server has handled the request.
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
            XSync(d, False);
            return w;
        }
        usleep(20000);
    }
    return None;
}

// The window's picture as the colours of its pixels.
std::vector<unsigned long> Picture(Display* d, Window w)
{
    XWindowAttributes a;
    std::vector<unsigned long> pixels;
    if (!XGetWindowAttributes(d, w, &a))
        return pixels;
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
            pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

// The picture once two grabs a little apart agree.
std::vector<unsigned long> Settled(Display* d, Window w)
{
    std::vector<unsigned long> last = Picture(d, w);
    // Each round compares with the grab before it, not with the first. A picture still changing
    // after 600 rounds is returned as last seen.
    for (int i = 0; i < kBound * 10; i++)
    {
        usleep(100000);
        std::vector<unsigned long> now = Picture(d, w);
        if (now == last)
            break;
        last = now;
    }
    return last;
}

size_t Colours(const std::vector<unsigned long>& pixels)
{
    return std::set<unsigned long>(pixels.begin(), pixels.end()).size();
}

void Press(Display* d, KeySym key, KeySym modifier = 0)
{
    if (modifier)
        TestKey(d, modifier, true);
    TestKey(d, key, true);
    TestKey(d, key, false);
    if (modifier)
        TestKey(d, modifier, false);
}

void Type(Display* d, const char* digits)
{
    // The keysyms XK_0 to XK_9 are consecutive, so '8' becomes XK_0 + 8; the text must hold digits
    // only.
    for (const char* p = digits; *p; p++)
        Press(d, XK_0 + (*p - '0'));
}

class SetupRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The last argument 1 overrides the caller's environment, 0 keeps a value already set. GTK
        // has to use X11 here, since the tests look for the window through Xlib.
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("NORVA_BUILD", "1", 0); // message boxes print to standard error
        ASSERT_FALSE(mDir.mfPath().empty());
    }

    // Starts Setup and waits for its sheet; the display comes from the
    // server the test runs under.
    void Start()
    {
        mpDisplay = OpenTestDisplay();
        if (!mpDisplay)
            GTEST_SKIP() << "no display with the test extension";
        mPid = StartChild(mDir.mfPath(), NORVA_SETUP_PROGRAM, {});
        ASSERT_GT(mPid, 0);
        mWindow = WaitForWindow(mpDisplay, "Quillbrook Setup", mPid);
        ASSERT_NE(mWindow, None) << ReadFile(mDir / "stderr.txt");
        // The sheet takes keys once it holds the focus.
        ASSERT_EQ(WaitForFocus(mpDisplay, None, (int)kBound), mWindow);
    }

    void TearDown() override
    {
        if (mPid > 0 && ProcessRuns(mPid))
            WaitChild(mPid, 1);
        if (mpDisplay)
            XCloseDisplay(mpDisplay);
    }

    CTempDir mDir{"setup-run-"};
    Display* mpDisplay = nullptr;
    pid_t    mPid = -1;
    Window   mWindow = None;
};

TEST_F(SetupRun, NoFileReturnWritesTheVideoKeysOnly)
{
    Start();
    if (IsSkipped())
        return;
    // Header bar and page: more than one colour.
    std::vector<unsigned long> picture;
    // An empty picture counts 0 colours, so at least one grab is made; the comma expression sleeps
    // after each one.
    for (int i = 0; i < kBound * 10 && Colours(picture) < 2; i++, usleep(100000))
        picture = Picture(mpDisplay, mWindow);
    EXPECT_GT(Colours(picture), 10u);
    Press(mpDisplay, XK_Return);
    EXPECT_EQ(WaitChild(mPid, (int)kBound), 0);
    // The whole file is compared, so a section from a page that was never opened, such as
    // [Render], would fail the test.
    EXPECT_EQ(ReadFile(mDir / "Norva.ini"),
              "[Video]\nWidth = 640\nHeight = 480\nFullScreen = 0\n"
              "ColorDepth = 16\nZDepth = 16\nAlphaDepth = 0\nStencilDepth = 8\nGamma = 1.200\n\n"
              "[Engine]\nRenderDevice = Auto\n\n"
              "[Host]\nViewsize = 100\n");
}

// A file in the settings object's own layout, with normalised values.
const char* const kFixture =
    "; Quillbrook settings\n"
    "[Video]\n"
    "Width = 640\n"
    "; the window's height\n"
    "Height = 480\n"
    "FullScreen = 0\n"
    "ColorDepth = 32\n"
    "ZDepth = 24\n"
    "AlphaDepth = 8\n"
    "StencilDepth = 8\n"
    "Gamma = 1.200\n"
    "\n"
    "[Engine]\n"
    "RenderDevice = DrawGL.auto\n"
    "\n"
    "[Host]\n"
    "Viewsize = 90\n"
    "\n"
    "; not Setup's\n"
    "[Mods]\n"
    "Path = Mods/Extra\n";

TEST_F(SetupRun, WidthAndRenderPageAppendInWriteOrder)
{
    WriteFile(mDir / "Norva.ini", kFixture);
    Start();
    if (IsSkipped())
        return;
    for (int i = 0; i < 3; i++)
        Press(mpDisplay, XK_Tab); // subsystem, driver, full screen, width
    // Tabbing into a GTK entry selects its text, so the typed 800 replaces 640 instead of joining
    // it.
    Type(mpDisplay, "800");
    // Repainting must have ended before this picture is taken, or a late redraw of the typed text
    // would pass for the page change awaited below.
    std::vector<unsigned long> video = Settled(mpDisplay, mWindow);
    Press(mpDisplay, XK_Next, XK_Control_L);
    std::vector<unsigned long> render = video;
    for (int i = 0; i < kBound * 10 && render == video && ProcessRuns(mPid); i++, usleep(100000))
        render = Picture(mpDisplay, mWindow);
    EXPECT_NE(render, video) << "the Render page did not show";
    Press(mpDisplay, XK_Return);
    ASSERT_EQ(WaitChild(mPid, (int)kBound), 0) << ReadFile(mDir / "stderr.txt");

    std::string expected = kFixture;
    // Only these 11 characters may differ; the file's comments and the [Mods] section have to come
    // back as they were.
    expected.replace(expected.find("Width = 640"), 11, "Width = 800");
    std::string saved = ReadFile(mDir / "Norva.ini");
    // An equal prefix also proves that saved is at least as long as expected, without which the
    // next substr would throw.
    ASSERT_EQ(saved.substr(0, expected.size()), expected) << saved;
    std::string added = saved.substr(expected.size());
    size_t render_ = added.find("\n[Render]\nCoronas = 1\n");
    size_t opengl = added.find("\n[OpenGL]\nAllowSoftware = 0\n");
    size_t direct3d = added.find("\n[Direct3D]\nDeviceIID = Best\n");
    EXPECT_EQ(render_, 0u) << added;
    EXPECT_LT(render_, opengl) << added;
    EXPECT_LT(opengl, direct3d) << added;
    EXPECT_NE(added.find("UseTripleBuffering = 0\n"), std::string::npos) << added;
}

TEST_F(SetupRun, WidthOutOfRangeKeepsTheSheetAndEscapeLeavesTheFile)
{
    WriteFile(mDir / "Norva.ini", kFixture);
    Start();
    if (IsSkipped())
        return;
    for (int i = 0; i < 3; i++)
        Press(mpDisplay, XK_Tab);
    Type(mpDisplay, "100");
    Press(mpDisplay, XK_Return);
    // A refused Return does not end the process, so there is no exit to wait for and the message
    // is picked up while the child runs.
    CLineFollower errors(mDir / "stderr.txt", mPid);
    EXPECT_TRUE(errors.mfWaitForText("Please enter an integer between 320 and 2048.", kBound)) << errors.mfWhy();
    EXPECT_TRUE(ProcessRuns(mPid));
    Press(mpDisplay, XK_Escape);
    EXPECT_EQ(WaitChild(mPid, (int)kBound), 0);
    EXPECT_EQ(ReadFile(mDir / "Norva.ini"), kFixture);
}

TEST_F(SetupRun, NoDisplayExitsWithTheMessage)
{
    // This run has no window to wait for, so it bypasses Start and keeps its own pid; mPid stays
    // -1 and TearDown leaves the child alone.
    pid_t pid = StartChild(mDir.mfPath(), NORVA_SETUP_PROGRAM, {}, nullptr, false);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitChild(pid, (int)kBound), 1);
    EXPECT_EQ(ReadFile(mDir / "stderr.txt"), "Setup: cannot open display '(unset)'\n");
    EXPECT_FALSE(Exists(mDir / "Norva.ini"));
}

} // namespace
