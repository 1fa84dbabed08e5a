// Bin/Norva with the OpenGL driver under Xvfb and OpenAL Soft's wave writer:
// the device settings, their messages and the sound file they leave; an
// output that cannot open; focus lost and regained opens DirectSound again.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include "ChildRun.h"
#include "LineWait.h"
#include "TempDir.h"
#include "TestFile.h"
#include "WavFiles.h"
#include "XTestInput.h"
#include "TextLines.h"

namespace fs = std::filesystem;

namespace {

class SoundRun : public testing::Test
{
protected:
    CTempDir    mTemp{ "norva-sndrun-" };
    fs::path    mDir = mTemp.mfPath();
    std::string mLog, mOut, mErr;

    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
        // The build tree's Data beside the run's folder: the driver's open
        // needs the font effectors.
        const char* build = getenv("NORVA_BUILD");
        ASSERT_NE(build, nullptr);
        fs::create_directory_symlink(fs::path(build) / "tests" / "Data", mDir / "Data");
        mDir /= "Run";
        fs::create_directories(mDir);
        Output((mDir / "out.wav").string());
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    // The wave writer's settings: its file.
    void Output(const std::string& file, const std::string& general = "")
    {
        WriteFile((mDir / "alsoft-test.conf").string(),
                  "[general]\nchannels=stereo\nsample-type=int16\ndither=false\noutput-limiter=false\n" + general +
                  "[wave]\nfile=" + file + "\n");
        setenv("ALSOFT_CONF", (mDir / "alsoft-test.conf").c_str(), 1);
    }
    static std::string Bin()
    {
        const char* build = getenv("NORVA_BUILD");
        return std::string(build ? build : "..") + "/Bin";
    }
    void Settings(const std::string& device, const std::string& sound = "")
    {
        WriteFile((mDir / "Norva.ini").string(),
                  "[Engine]\nRenderDevice=DrawGL.auto\nAudioDevice=" + device +
                  "\n[StartUp]\ncommand=ParseCommandLine\n[OpenGL]\nMaxTextureSize=256\n"
                  // Without a level the console keeps the keys, not the main menu.
                  "[Console]\nEnable=1\n[Player]\nIntro_played=1\n[Sound]\n" + sound);
    }
    int Wait(pid_t pid, int seconds = 30)
    {
        int code = WaitChild(pid, seconds);
        mLog = ReadFile((mDir / "NorvaLog.txt").string());
        mOut = ReadFile((mDir / "stdout.txt").string());
        mErr = ReadFile((mDir / "stderr.txt").string());
        return code;
    }
    // Some frames, then quit: the output plays a little.
    static std::vector<std::string> Frames()
    {
        std::vector<std::string> args(30, "+wait");
        args.push_back("+quit");
        return args;
    }
    int Run(std::vector<std::string> args = Frames())
    {
        return Wait(StartChild(mDir.string(), Bin() + "/Norva", std::move(args)));
    }
    bool Has(const std::string& what) const { return mLog.find(what) != std::string::npos; }
};

const char kSettings[] = "  Sound settings: 16 Bits, 22050 Freq, 8 2D-Chans, 24 3D-Chans\n";

TEST_F(SoundRun, EachDeviceNameLeavesAStereoFileAtTheOutputRate)
{
    struct { const char* device; const char* sound; const char* driver; const char* buffer; int rate; } cases[] = {
        { "Auto", "", "...Using DirectSound3D driver...\n", "...Using EAX 2.0 Environment sound\n", 22050 },
        { "DirectSound", "Frequency=44100\n", "...Using DirectSound driver...\n", "Using primary sound buffer\n",
          44100 },
        { "DirectSound", "[DirectSound]\nPrimaryBuffer=0\n", "...Using DirectSound driver...\n",
          "Using secondary sound buffer\n", 22050 },
        { "WaveMapper", "", "...Using waveMapper driver...\n", nullptr, 22050 },
    };
    for (const auto& c : cases)
    {
        fs::remove(mDir / "out.wav");
        fs::remove(mDir / "NorvaLog.txt");
        Settings(c.device, c.sound);
        ASSERT_EQ(Run(), 0) << c.device << mErr << mLog;
        if (c.rate == 22050)
        {
            EXPECT_TRUE(Has(kSettings)) << c.device << mLog;
        }
        EXPECT_TRUE(Has(c.driver)) << c.device << mLog;
        if (c.buffer)
        {
            EXPECT_EQ(Count(mLog, c.buffer), c.buffer[6] == 's' ? 2 : 1) << c.device << mLog;
        }
        EXPECT_FALSE(Has("Can't initialize Audio subsystem")) << mLog;
        if (!strcmp(c.device, "Auto"))
        {
            size_t a3d = mLog.find("...No hardware acceleration in A3D\n");
            ASSERT_NE(a3d, std::string::npos) << mLog;
            EXPECT_LT(a3d, mLog.find("...Using DirectSound3D driver...\n"));
        }
        SReadWav w = ReadWav((mDir / "out.wav").string());
        EXPECT_EQ(w.channels, 2) << c.device;
        EXPECT_EQ(w.rate, c.rate) << c.device;
        EXPECT_EQ(w.format, 0xFFFE) << c.device;
        if (c.driver[11] != '3')       // the 3-D device plays nothing here: its file may hold no frames
        {
            EXPECT_GT(w.samples.size(), 0u) << c.device;
        }
    }
}

TEST_F(SoundRun, A3DOpensWhenHardwareIsNotRequired)
{
    Settings("A3D", "[A3D]\nHardwareOnly=0\n");
    ASSERT_EQ(Run(), 0) << mErr << mLog;
    EXPECT_TRUE(Has("...Try to using Aureal A3D driver...\n")) << mLog;
    EXPECT_TRUE(Has("...No hardware acceleration in A3D\n")) << mLog;
    EXPECT_TRUE(Has("...No hardware supported for reflections in A3D\n")) << mLog;
    EXPECT_TRUE(Has("...Aureal A3D System initialized Ok\n")) << mLog;
    EXPECT_FALSE(Has("Can't initialize Audio subsystem")) << mLog;
}

TEST_F(SoundRun, ACardWithoutEAXPlaysWithoutRooms)
{
    Output((mDir / "out.wav").string(), "excludefx=eaxreverb,reverb\n");
    Settings("DirectSound3D");
    ASSERT_EQ(Run(), 0) << mErr << mLog;
    EXPECT_TRUE(Has("...Using DirectSound3D driver...\n")) << mLog;
    EXPECT_TRUE(Has("...This device does not support EAX 2.0\n")) << mLog;
    EXPECT_FALSE(Has("Can't initialize Audio subsystem")) << mLog;
}

TEST_F(SoundRun, WithoutSoundTheGameGoesOn)
{
    // s_NoSound: nothing opens (its line goes to the console window).
    Settings("auto", "NoSound=1\n");
    ASSERT_EQ(Run(), 0) << mErr << mLog;
    EXPECT_FALSE(Has("Sound settings")) << mLog;
    EXPECT_FALSE(fs::exists(mDir / "out.wav"));
    EXPECT_TRUE(Has("Log file close: "));
    Settings("foo");
    ASSERT_EQ(Run(), 0) << mErr << mLog;
    EXPECT_TRUE(Has("  Audio driver 'foo' not supported\n")) << mLog;
    EXPECT_TRUE(Has("  Only 'Auto', 'DirectSound', 'DirectSound3D' or 'A3D' supported\n")) << mLog;
    EXPECT_FALSE(fs::exists(mDir / "out.wav"));
    EXPECT_TRUE(Has("Log file close: "));
    // An output that cannot open.
    Output((mDir / "no" / "such" / "folder" / "out.wav").string());
    Settings("auto");
    ASSERT_EQ(Run(), 0) << mErr << mLog;
    EXPECT_TRUE(Has("...Failed to Initialize DirectSound (DDERR_GENERIC)\n")) << mLog;
    EXPECT_TRUE(Has("waveOutOpen failed\n")) << mLog;
    EXPECT_TRUE(Has("  Can't initialize Audio subsystem\n")) << mLog;
    EXPECT_TRUE(Has("Log file close: "));
}

TEST_F(SoundRun, CDAudioOpensTheSimulatedDrive)
{
    Settings("WaveMapper");
    WriteFile((mDir / "cdrom.txt").string(), "disc 1\nvolume 0.5\ntrack audio 1\ntrack audio 2\n");
    setenv("NORVA_CDROM", (mDir / "cdrom.txt").c_str(), 1);
    ASSERT_EQ(Run(), 0) << mErr << mLog;
    EXPECT_TRUE(Has("  CD Audio volume control is initialized.\n")) << mLog;
    EXPECT_TRUE(Has("  CD Audio Initialized.\n")) << mLog;
    // No drive: the opening fails and the game goes on.
    unsetenv("NORVA_CDROM");
    fs::remove(mDir / "NorvaLog.txt");
    ASSERT_EQ(Run(), 0) << mErr << mLog;
    EXPECT_TRUE(Has("CCDAudio::mfInit: MCI_OPEN failed (")) << mLog;
    EXPECT_FALSE(Has("  CD Audio Initialized.\n"));
    // "-nocdaudio": not a word.
    fs::remove(mDir / "NorvaLog.txt");
    std::vector<std::string> args = Frames();
    args.insert(args.begin(), "-nocdaudio");
    ASSERT_EQ(Run(args), 0) << mErr << mLog;
    EXPECT_FALSE(Has("MCI_OPEN")) << mLog;
    EXPECT_FALSE(Has("CD Audio Initialized")) << mLog;
}

TEST_F(SoundRun, FocusLostAndRegainedOpensDirectSoundAgain)
{
    Display* display = OpenTestDisplay();
    if (!display)
        GTEST_SKIP() << "no display with XTEST";
    Settings("DirectSound", "[DirectSound]\nPrimaryBuffer=0\n");
    pid_t pid = StartChild(mDir.string(), Bin() + "/Norva", {});
    ASSERT_GT(pid, 0);
    Window window = WaitForFocus(display, None, 30);
    CLineFollower log((mDir / "NorvaLog.txt").string(), pid);
    int trips = 0;
    if (window != None)
    {
        // Opened twice at start; the focus goes away and comes back, and
        // the sound opens once more.
        EXPECT_TRUE(log.mfWaitForText("Using secondary sound buffer\n", 60, nullptr, 2)) << log.mfWhy();
        // The program tells nothing of the focus it lost, so a loaded machine
        // may give it the focus back before it saw it go: then nothing opens,
        // and the focus goes away again for longer, up to a minute in all.
        bool reopened = false;
        for (double away = 0.25; !reopened && away < 40; away *= 2, trips++)
        {
            XSetInputFocus(display, DefaultRootWindow(display), RevertToParent, CurrentTime);
            XFlush(display);
            usleep((useconds_t)(away * 1e6));
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XFlush(display);
            reopened = log.mfWaitForText("Using secondary sound buffer\n", 2 * away + 2);
        }
        EXPECT_TRUE(reopened) << log.mfWhy();
    }
    int code = -1;
    for (int i = 0; window != None && code < 0 && i < 10; i++)
    {
        for (KeySym sym : { XK_q, XK_u, XK_i, XK_t, XK_Return })
        {
            TestKey(display, sym, true);
            TestKey(display, sym, false);
        }
        code = WaitChild(pid, 2, true);
    }
    XCloseDisplay(display);
    if (code < 0)
        code = Wait(pid, 1);
    else
        Wait(pid, 1);
    ASSERT_NE(window, None) << "the program's window never had the focus\n" << mLog;
    ASSERT_EQ(code, 0) << mErr << mLog;
    // Opened twice at start (open, then the unblock), and once more each time
    // the focus came back after the program saw it go: at least once, and a
    // loaded machine may have seen a trip the wait gave up on.
    const int opens = Count(mLog, "Using secondary sound buffer\n");
    EXPECT_GE(opens, 3) << mLog;
    EXPECT_LE(opens, 2 + trips) << mLog;
}

} // namespace
