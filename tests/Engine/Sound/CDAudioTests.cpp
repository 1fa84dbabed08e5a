// CD music on the simulated drive, its clock stepped by the test: the verbs,
// the remap table, loops restarted through the notification handler, data
// tracks, no disc, and the volume against the mixer.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "CaptureSystem.h"
#include "TempDir.h"
#include "TestFile.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"
#include "Engine/Sound/CDAudio.h"
#include "Engine/Sound/Sound.h"
#include "Platform/WinMM/MCI.h"
#include "Platform/Win32/Window.h"

namespace {

// Tracks: 1 s audio, 2 s audio, a data track, 1.5 s audio; the CD line at 0.75.
const char kDisc[] = "disc 1\nvolume 0.75\ntrack audio 1\ntrack audio 2\ntrack data 30\ntrack audio 1.5\n";

} // namespace

// The fixture describes the drive in a text file, opens gCDAudio on it, and then moves time by
// hand. Nothing advances unless a test calls Step, and a finished track is noticed only when
// Messages hands the queued notice to the handler.
class CDAudio : public testing::Test
{
protected:
    CCaptureSystem mSys;
    CTempDir       mTemp{ "norva-cd-" };

    void SetUp() override
    {
        // gtest builds a new fixture for each test while gCmd is global, so the static flag keeps
        // its setup to once per process.
        static bool once = false;
        if (!once)
        {
            once = true;
            gCmd.mfInit();
        }
        gSound.mfRegisterVariables();
        s_CDVolume.mfSet("1");
        // The drive must be described before mfInit, which looks for it. Assigning a fresh
        // CCDAudio drops the remap table and play state that the previous test left behind.
        Drive(kDisc);
        gCDAudio = CCDAudio{};
        ASSERT_EQ(gCDAudio.mfInit(), 0) << mSys.mfLevelled();
        gCDAudio.mfUpdate();
        // Delivers the notices raised by opening, then empties the log, so a test sees only its
        // own messages.
        Messages();
        mSys.mfClear();
    }
    void TearDown() override
    {
        // Shutdown comes first while the drive still exists. Draining the queue afterwards keeps a
        // late notice from reaching the next test's gCDAudio.
        gCDAudio.mfShutdown();
        Messages();
        unsetenv("NORVA_CDROM");
        MCITestReload();
        s_CDVolume.mfSet("1");
    }
    // The three steps depend on each other: the reload looks up the variable, and the variable
    // names the file. Calling it again in a test swaps the drive under the code.
    void Drive(const std::string& text)
    {
        WriteFile(mTemp / "cdrom.txt", text);
        setenv("NORVA_CDROM", (mTemp / "cdrom.txt").c_str(), 1);
        MCITestReload();
    }
    // Polls the queue and hands the drive's notices to the handler, as the window procedure does.
    int Messages()
    {
        // The filter has the same lower and upper bound, so other messages stay in the queue.
        // PM_REMOVE is what ends the loop, since a message left in place would be found again.
        int n = 0;
        MSG m;
        while (PeekMessageA(&m, nullptr, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE))
        {
            CDAudio_MessageHandler(m.hwnd, m.message, m.wParam, m.lParam);
            n++;
        }
        return n;
    }
    // Runs one "cd" command and returns only the level 5 text it printed, because the log is
    // cleared first. Messages of other levels can still be checked with mfSaid until the next
    // call.
    std::string Cd(const std::string& args)
    {
        mSys.mfClear();
        gCmd.mfExecuteString(("cd " + args).c_str(), 1);
        return mSys.mfTextOf(5);
    }
    // The clock moves first, so a track ending within the step has its notice queued before the
    // queue is read.
    void Step(double seconds)
    {
        MCITestStepClock(seconds);
        Messages();
    }
};

TEST_F(CDAudio, OpensWithTheDriveAndItsMixer)
{
    EXPECT_TRUE(gCDAudio.mbValid);
    // The data track counts too: three audio tracks and one data track make 4.
    EXPECT_EQ(gCDAudio.mnMaxTracks, 4);
    // SetUp has cleared the opening message from the log, so the device is closed and opened again
    // to see it.
    gCDAudio.mfShutdown();
    mSys.mfClear();
    gCDAudio = CCDAudio{};
    ASSERT_EQ(gCDAudio.mfInit(), 0);
    EXPECT_TRUE(mSys.mfSaid(4, "  CD Audio Initialized.\n")) << mSys.mfLevelled();
}

TEST_F(CDAudio, TheVerbs)
{
    EXPECT_NE(Cd("").find("\nUsage: cd command\n\n  \\b0/255/255|Commands:\non\noff\nreset\nremap [#...]\nclose\n"
                          "play #track\nloop #track\nstop\npause\nresume\neject\ninfo\n\n"),
              std::string::npos);
    Cd("play 2");
    EXPECT_EQ(Cd("info"), "4 tracks\nCurrently playing track 2\nVolume is 1.000000\n");
    Cd("pause");
    EXPECT_EQ(Cd("info"), "4 tracks\nPaused playing track 2\nVolume is 1.000000\n");
    Cd("resume");
    EXPECT_TRUE(gCDAudio.mbPlaying);
    Cd("stop");
    EXPECT_EQ(Cd("info"), "4 tracks\nVolume is 1.000000\n");
    Cd("loop 1");
    EXPECT_EQ(Cd("info"), "4 tracks\nCurrently looping track 1\nVolume is 1.000000\n");
    Cd("off");
    EXPECT_FALSE(gCDAudio.mbPlaying);
    // After "off" a play request is dropped, not stored: "on" further down does not start it.
    Cd("play 1");
    EXPECT_FALSE(gCDAudio.mbPlaying);            // disabled
    Cd("on");
    Cd("eject");
    EXPECT_FALSE(gCDAudio.mbValid);
    EXPECT_EQ(Cd("play 1"), "No CD in player.\n");
    // After "close" a play works again without a new mfInit. The upper-case verb shows that case
    // does not matter.
    Cd("close");
    Cd("PLAY 4");
    EXPECT_TRUE(gCDAudio.mbPlaying);
    EXPECT_EQ(gCDAudio.mnPlayTrack, 4);
    Cd("nonsense");
}

TEST_F(CDAudio, TracksEndAndLoopsStartAgain)
{
    Cd("play 1");
    Step(0.5);
    EXPECT_TRUE(gCDAudio.mbPlaying);
    // 0.5 + 0.6 = 1.1 s, just past the 1 s of track 1.
    Step(0.6);
    EXPECT_FALSE(gCDAudio.mbPlaying);            // the notice came: the track ended
    EXPECT_EQ(Cd("info").find("Currently"), std::string::npos);

    Cd("loop 2");
    for (int round = 0; round < 3; round++)
    {
        // Each step outlasts the 2 s track, so the track ends in every round and only a restart
        // from the notice handler leaves mbPlaying set.
        Step(2.1);
        EXPECT_TRUE(gCDAudio.mbPlaying) << round;
        EXPECT_EQ(gCDAudio.mnPlayTrack, 2);
    }
    // A notice of another device is not ours.
    EXPECT_EQ(CDAudio_MessageHandler(nullptr, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 77), 1);
    EXPECT_TRUE(gCDAudio.mbPlaying);
    // The device id is the right one here, so the handler gets as far as the notice type. 0x40 is
    // printed in decimal, as 64.
    EXPECT_EQ(CDAudio_MessageHandler(nullptr, MM_MCINOTIFY, 0x40, gCDAudio.mnDevice), 1);
    EXPECT_TRUE(mSys.mfSaid(3, "Unexpected MM_MCINOTIFY type (64)\n"));
}

TEST_F(CDAudio, ResumingTheLastTrackPlaysToTheEnd)
{
    // Track 4 is the last on the disc, so no following track can mark where a resumed play should
    // stop. Played to 0.5 s and then 1.1 s more, it passes its 1.5 s and ends.
    Cd("play 4");
    Step(0.5);
    Cd("pause");
    Cd("resume");
    EXPECT_TRUE(gCDAudio.mbPlaying) << mSys.mfLevelled();
    EXPECT_FALSE(mSys.mfSaid(3, "CDAudio: MCI_PLAY failed"));
    Step(1.1);
    EXPECT_FALSE(gCDAudio.mbPlaying);
}

TEST_F(CDAudio, RemapAndBadTracks)
{
    // The arguments fill the table from track 1 on, so 1 becomes 3 and 2 becomes 5. The listing
    // leaves out the entries that still map to themselves.
    Cd("remap 3 5");
    EXPECT_EQ(Cd("remap"), "  1 -> 3\n  2 -> 5\n");
    mSys.mfClear();
    // The checks apply to the remapped number: 1 leads to the data track 3, and 2 leads to 5 on a
    // disc of four tracks.
    gCDAudio.mfPlay(1, 0);
    EXPECT_TRUE(mSys.mfSaid(3, "CDAudio: track 3 is not audio\n")) << mSys.mfLevelled();
    EXPECT_FALSE(gCDAudio.mbPlaying);
    gCDAudio.mfPlay(2, 0);
    EXPECT_TRUE(mSys.mfSaid(3, "CDAudio: Bad track number 5.\n")) << mSys.mfLevelled();
    Cd("remap 4");
    Cd("loop 1");
    EXPECT_EQ(gCDAudio.mnPlayTrack, 4);
    // 1.6 s runs past the 1.5 s of track 4, so the loop has restarted once by now.
    Step(1.6);
    EXPECT_EQ(gCDAudio.mnPlayTrack, 4);          // the loop plays track 4 again, not remapped twice
    EXPECT_TRUE(gCDAudio.mbPlaying);

    // As many arguments as a command line holds fill the table from 1 on, the rest stays;
    // values outside 0..99 are bad tracks.
    std::string many = "remap";
    for (int i = 0; i < 120; i++)
        many += " 1";
    // "cd" and "remap" use two words of the command line, and entry 78 is the last one written, so
    // 80 words are kept of the 122 given.
    Cd(many);
    EXPECT_EQ(gCDAudio.mRemap[78], 1);
    EXPECT_EQ(gCDAudio.mRemap[79], 79);
    EXPECT_EQ(gCDAudio.mRemap[99], 99);
    for (const char* bad : { "-1", "100", "300", "x" })
    {
        mSys.mfClear();
        gCmd.mfExecuteString((std::string("cd play ") + bad).c_str(), 1);
        EXPECT_NE(mSys.mText.find("Bad track number"), std::string::npos) << bad;
    }
    // Every entry maps to itself again, which leaves the listing empty.
    Cd("reset");
    EXPECT_EQ(Cd("remap"), "");
}

TEST_F(CDAudio, TheVolumeDrivesThePauseAndTheMixer)
{
    EXPECT_EQ(MixerTestCDVolume(), 65535);       // s_CDVolume 1
    Cd("play 2");
    // A volume of zero pauses the music at the next mfUpdate, and a volume above zero resumes it
    // there. Setting the variable alone changes nothing yet.
    s_CDVolume.mfSet("0");
    gCDAudio.mfUpdate();
    EXPECT_FALSE(gCDAudio.mbPlaying);
    EXPECT_EQ(MixerTestCDVolume(), 0);
    s_CDVolume.mfSet("0.5");
    gCDAudio.mfUpdate();
    EXPECT_TRUE(gCDAudio.mbPlaying);
    // 0.5 * 65535 = 32767.5, cut down to a whole number.
    EXPECT_EQ(MixerTestCDVolume(), 32767);
    s_CDVolume.mfSet("7");
    gCDAudio.mfUpdate();
    EXPECT_EQ(MixerTestCDVolume(), 65535);       // clamped
    // A negative volume asks for the level found when the device opened. That is the 0.75 in
    // kDisc, which SetUp's update has already overwritten in the mixer, so it has to come from a
    // remembered value.
    s_CDVolume.mfSet("-1");
    gCDAudio.mfUpdate();
    EXPECT_NEAR(s_CDVolume.mValue, 0.75f, 1e-4);   // the volume found at start
    EXPECT_NEAR(MixerTestCDVolume(), 0.75 * 65535, 2);
}

TEST_F(CDAudio, WithoutADiscOrADrive)
{
    gCDAudio.mfShutdown();
    Drive("disc 0\n");
    gCDAudio = CCDAudio{};
    mSys.mfClear();
    // A drive without a disc is no failure: mfInit returns 0 and only leaves the music disabled.
    // Without a drive, further down, it returns -1.
    EXPECT_EQ(gCDAudio.mfInit(), 0);
    EXPECT_TRUE(mSys.mfSaid(3, "CDAudio: drive not ready\n")) << mSys.mfLevelled();
    EXPECT_TRUE(mSys.mfSaid(3, "CCDAudio::mfInit: No CD in player.\n"));
    EXPECT_FALSE(gCDAudio.mbEnabled);
    gCDAudio.mfShutdown();

    unsetenv("NORVA_CDROM");
    MCITestReload();
    gCDAudio = CCDAudio{};
    mSys.mfClear();
    EXPECT_EQ(gCDAudio.mfInit(), -1);
    EXPECT_NE(mSys.mfTextOf(3).find("CCDAudio::mfInit: MCI_OPEN failed ("), std::string::npos) << mSys.mfLevelled();
    EXPECT_EQ(mixerGetNumDevs(), 0u);
}
