// Bin/Norva with the OpenGL driver: loaded by name or by "auto", its
// variables from the settings file, a window and a context on Mesa, frames
// until "quit", a clean end; keys typed into its window; the dedicated
// server; no display.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include "ChildRun.h"
#include "TempDir.h"
#include "TestFile.h"
#include "XTestInput.h"
#include "TextLines.h"

namespace fs = std::filesystem;

namespace {

class DrawGLRun : public testing::Test
{
protected:
    CTempDir    mTemp{ "norva-glrun-" };
    fs::path    mDir = mTemp.mfPath();
    std::string mLog, mErr, mGLLog;

    static std::string Bin()
    {
        const char* build = getenv("NORVA_BUILD");
        return std::string(build ? build : "..") + "/Bin";
    }

    // The run's folder gets the build tree's Data beside it: the driver's
    // open needs the font effectors.
    void UseSampleData()
    {
        const char* build = getenv("NORVA_BUILD");
        ASSERT_NE(build, nullptr);
        fs::create_directories(mDir / "Run");
        fs::create_directory_symlink(fs::path(build) / "tests" / "Data", mDir / "Data");
        mDir /= "Run";
    }

    void Settings(const std::string& text)
    {
        // The intro movies play only in their own tests.
        WriteFile((mDir / "Norva.ini").string(), text + "\n[Player]\nIntro_played=1\n");
    }

    // Starts the program in the given folder. Without a display the run
    // gets none either.
    pid_t Start(const std::string& program, std::vector<std::string> args, bool display = true)
    {
        return StartChild(mDir.string(), program, std::move(args), nullptr, display);
    }

    // Exit code of a started run, -1 when it did not end within the time
    // (then it is killed, unless it may go on).
    int Wait(pid_t pid, int seconds = 30, bool goOn = false)
    {
        int code = WaitChild(pid, seconds, goOn);
        if (code == -1 && goOn)
            return -1;
        mLog = ReadFile((mDir / "NorvaLog.txt").string());
        if (code != -1)
        {
            mErr = ReadFile((mDir / "stderr.txt").string());
            mGLLog = ReadFile((mDir / "OpenGL.log").string());
        }
        return code;
    }

    int Run(const std::string& program, std::vector<std::string> args, bool display = true)
    {
        return Wait(Start(program, std::move(args), display));
    }

    bool Has(const std::string& what) const { return mLog.find(what) != std::string::npos; }
};

const char RUN_SETTINGS[] =
    "[Engine]\nRenderDevice=%s\n[StartUp]\ncommand=ParseCommandLine\n"
    "[OpenGL]\nLog=1\nMaxTextureSize=256\n"
    // Without a level the console keeps the keys, not the main menu.
    "[Console]\nEnable=1\n";

std::string RunSettings(const char* device)
{
    char text[512];
    snprintf(text, sizeof text, RUN_SETTINGS, device);
    return text;
}

TEST_F(DrawGLRun, ByNameOpensDrawsFramesAndQuitsCleanly)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    UseSampleData();
    Settings(RunSettings("DrawGL.auto"));
    ASSERT_EQ(Run(Bin() + "/Norva", { "+quit" }), 0) << mErr << mLog;

    for (const char* line : { "\n  ==== Try to open render library 'DrawGL.auto' ====\n",
                              "OpenGL driver is opening...\n",
                              "\n  **** Opening OpenGL library 'DrawGL.Opengl32' ****\n",
                              "Force to Max Texture Size: ", "\n...Check OpenGL extensions\n",
                              "  ...using GL_ARB_multitexture\n", "  ...GL_NV_register_combiners not found.\n",
                              "****** OpenGL Driver Stats ******\n", "GL_RENDERER: llvmpipe", "GL_VERSION: ",
                              "GL_EXTENSIONS:\n", "Mode: 640 x 480 (Windowed)\n", "Max Texture size: 256\n",
                              "Multitexture: enabled\n", " Hardware Effectors not supported\n",
                              "========Norva Initialized=========", "Log file close: " })
        EXPECT_TRUE(Has(line)) << line << "\n" << mLog;
    EXPECT_FALSE(Has("Fatal")) << mLog;
    // Frames ran: the driver log has their banners, and was closed.
    EXPECT_GE(Count(mGLLog, "*********** BeginFrame ************\n"), 2) << mGLLog;
    EXPECT_GE(Count(mGLLog, "************ EndFrame *************\n"), 2);
    EXPECT_NE(mGLLog.find("OpenGL Log file open: "), std::string::npos);
    EXPECT_NE(mGLLog.find("OpenGL Log file close: "), std::string::npos);
}

// gl_Log 2 from the settings file: the first frame opens OpenGL.log and
// puts the call layer in, so the frames' GL calls stand one a line between
// their banners; the close banner ends the file.
TEST_F(DrawGLRun, CallLogWritesEveryGLCallBetweenTheFrameBanners)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    UseSampleData();
    Settings("[Engine]\nRenderDevice=DrawGL.auto\n[StartUp]\ncommand=ParseCommandLine\n"
             "[OpenGL]\nLog=2\nMaxTextureSize=256\n[Console]\nEnable=1\n");
    WriteFile((mDir / "frames.cfg").string(), "wait\nwait\nwait\nwait\nwait\nquit\n");
    ASSERT_EQ(Wait(Start(Bin() + "/Norva", { "+exec", "frames.cfg" }), 120), 0) << mErr << mLog;

    size_t open = mGLLog.find("\n==========================================\nOpenGL Log file open: ");
    ASSERT_NE(open, std::string::npos) << mGLLog.substr(0, 2000);
    size_t begin = mGLLog.find("*********** BeginFrame ************\n", open);
    ASSERT_NE(begin, std::string::npos);
    size_t end = mGLLog.find("************ EndFrame *************\n", begin);
    ASSERT_NE(end, std::string::npos);
    // The calls of the first frame, each a line of its own.
    std::string frame = mGLLog.substr(begin, end - begin);
    EXPECT_GE(Count(frame, "\ngl"), 5) << frame;
    EXPECT_NE(frame.find("\nglViewport (0, 0, 640, 480)\n"), std::string::npos) << frame;
    EXPECT_NE(mGLLog.find("\nglGetError\n", open), std::string::npos);
    EXPECT_GE(Count(mGLLog, "*********** BeginFrame ************\n"), 5);
    size_t close = mGLLog.rfind("\n\n==========================================\nOpenGL Log file close: ");
    ASSERT_NE(close, std::string::npos);
    EXPECT_GT(close, end);
    EXPECT_EQ(mGLLog.find("\ngl", close), std::string::npos);
}

TEST_F(DrawGLRun, AutoFallsBackFromTheMissingDirect3DDriver)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    UseSampleData();
    // A program folder of its own without DrawD3D8.so.
    fs::path program = mDir / "Bin";
    fs::create_directory(program);
    for (const char* file : { "Norva", "libNorvaEng.so", "DrawGL.so" })
        fs::copy_file(Bin() + "/" + file, program / file);
    Settings(RunSettings("auto"));
    ASSERT_EQ(Run((program / "Norva").string(), { "+quit" }), 0) << mErr << mLog;
    size_t d3d = mLog.find("Couldn't load library <DrawD3D8.dll>\n");
    size_t gl = mLog.find("\n  ==== Try to open render library 'DrawGL.auto' ====\n");
    ASSERT_NE(d3d, std::string::npos) << mLog;
    ASSERT_NE(gl, std::string::npos) << mLog;
    EXPECT_LT(d3d, gl);
    EXPECT_TRUE(Has("GL_RENDERER: llvmpipe")) << mLog;
    EXPECT_TRUE(Has("Log file close: "));
}

TEST_F(DrawGLRun, KeysInTheDriversWindowReachTheEngine)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    UseSampleData();
    Display* display = OpenTestDisplay();
    if (!display)
        GTEST_SKIP() << "no display with XTEST";
    Settings(RunSettings("DrawGL.auto"));
    pid_t pid = Start(Bin() + "/Norva", {});
    ASSERT_GT(pid, 0);

    // Alt+Enter, held over some frames, switches to full screen: the driver
    // opens again with a window of its own. SDL gives a window the keyboard
    // a moment after the X server gives it the focus, and keys sent before
    // that go nowhere: so wait a little, and press again when nothing came.
    Window first = WaitForFocus(display, None, 20);
    Window second = None;
    for (int i = 0; first != None && second == None && i < 5; i++)
    {
        usleep(300000);
        TestKey(display, XK_Alt_L, true);
        TestKey(display, XK_Return, true);
        usleep(300000);
        TestKey(display, XK_Return, false);
        TestKey(display, XK_Alt_L, false);
        second = WaitForFocus(display, first, 4);
    }
    // No level is loaded, so the console has the keys: "quit" ends the run.
    int code = -1;
    for (int i = 0; second != None && code < 0 && i < 10; i++)
    {
        usleep(300000);
        for (KeySym sym : { XK_q, XK_u, XK_i, XK_t, XK_Return })
        {
            TestKey(display, sym, true);
            TestKey(display, sym, false);
        }
        code = Wait(pid, 2, true);
    }
    XCloseDisplay(display);
    if (code < 0)
        code = Wait(pid, 1);
    ASSERT_NE(first, None) << "the program's window never had the focus\n" << mLog;
    ASSERT_NE(second, None) << "no new window after Alt+Enter\n" << mLog;
    ASSERT_EQ(code, 0) << mErr << mLog;
    size_t windowed = mLog.find("Mode: 640 x 480 (Windowed)\n");
    size_t full = mLog.find("Setting - Width: 640, Height: 480, (Full screen)\n");
    ASSERT_NE(windowed, std::string::npos) << mLog;
    ASSERT_NE(full, std::string::npos) << mLog;
    EXPECT_LT(windowed, full);
    EXPECT_TRUE(Has("(FullScreen)\n")) << mLog;
    EXPECT_TRUE(Has("Log file close: "));
    EXPECT_FALSE(Has("Fatal")) << mLog;
}

TEST_F(DrawGLRun, DedicatedOpensTheDriverWithoutWindowOrGL)
{
    Settings(RunSettings("DrawGL.auto"));
    ASSERT_EQ(Run(Bin() + "/Norva", { "-dedicated", "+quit" }, false), 0) << mErr << mLog;
    EXPECT_TRUE(Has("\n  ==== Try to open render library 'DrawGL.auto' ====\n")) << mLog;
    EXPECT_TRUE(Has("\nInitializing Effectors...\n"));
    EXPECT_FALSE(Has("OpenGL driver is opening"));
    EXPECT_FALSE(Has("Initializing OpenGL display"));
    EXPECT_TRUE(Has("Log file close: "));
    EXPECT_TRUE(mGLLog.empty());
}

// The sample effector set of the build tree's Data, scanned by the driver's
// open: the system effectors as far as their readers exist, and not one
// warning; on a dedicated server and with a window alike.
class DrawGLSampleRun : public DrawGLRun
{
protected:
    void RunWithSampleData(std::vector<std::string> args, bool display)
    {
        const char* build = getenv("NORVA_BUILD");
        ASSERT_NE(build, nullptr);
        fs::create_directories(mDir / "Bin");
        fs::create_directory_symlink(fs::path(build) / "tests" / "Data", mDir / "Data");
        mDir /= "Bin";
        Settings(RunSettings("DrawGL.auto"));
        ASSERT_EQ(Run(Bin() + "/Norva", std::move(args), display), 0) << mErr << mLog;
        // Every script of the sample set is found.
        int scripts = 0;
        for (auto& e : fs::directory_iterator(fs::path(build) / "tests" / "Data" / "Effectors"))
            scripts += e.path().extension() == ".nes";
        EXPECT_TRUE(Has("\nInitializing Effectors...\n\n  Load all common effectors (scanning directory "
                        "'../Data/Effectors/')...\n  " + std::to_string(scripts) + " Effector files found.\n\n"))
            << mLog;
        for (const char* line : { "Construct Effector '<Default>'...Ok.\n", "Construct Effector '<Stencil Shadow>'...Ok.\n",
                                  "Compile System Effector 'SunFlares'...Ok.\n", "Compile System Effector 'Orients'...Ok.\n",
                                  "Compile System Effector 'LightStyles'...Ok.\n",
                                  "Compile System Effector 'Procedures'...Ok (1 Files).\n",
                                  "Compile System Effector 'Materials'...Ok.\n",
                                  "Compile System Effector 'LightMaterials'...Ok.\n",
                                  "Compile System HW Effector 'VProgramms'...Fail.\n",
                                  "Compile System HW Effector 'PShaders'...Fail.\n",
                                  "Compile Default Model Effector (\"Models/<Default>\")..." })
            EXPECT_EQ(Count(mLog, line), 1) << line << mLog;
        EXPECT_FALSE(Has("WARNING")) << mLog;
        EXPECT_FALSE(Has("script error")) << mLog;
    }
};

TEST_F(DrawGLSampleRun, DedicatedScansTheSampleEffectors)
{
    RunWithSampleData({ "-dedicated", "+quit" }, false);
}

TEST_F(DrawGLSampleRun, TheDriversOpenScansTheSampleEffectors)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    RunWithSampleData({ "+quit" }, true);
    EXPECT_TRUE(Has("OpenGL driver is opening...\n"));
}

TEST_F(DrawGLRun, WithoutADisplayTheWindowIsFatal)
{
    Settings(RunSettings("DrawGL.auto"));
    EXPECT_EQ(Run(Bin() + "/Norva", { "+quit" }, false), 1) << mErr << mLog;
    EXPECT_NE(mErr.find("Couldn't create window"), std::string::npos) << mErr;
    EXPECT_TRUE(Has("Couldn't create window\n")) << mLog;
}

} // namespace
