// The DirectSound3D device on OpenAL Soft's loopback device, rendered on
// demand: positions and distances, volumes, the view in water, the EAX room,
// and the channel tables.
#include "SoundTestSupport.h"
#include "Platform/DSound/DSound.h"
#include "System/Win32/DirectX/DirectSound3D.h"
#include <algorithm>
#include <cmath>

namespace {

const float kZero[3] = { 0, 0, 0 };

struct SPeaks
{
    double left = 0, right = 0;
};

// The samples are interleaved left and right, so from and to count stereo frames, not shorts. The
// size test ends the scan when to is left at SIZE_MAX, and an empty range gives zero on both
// sides.
SPeaks Peaks(const std::vector<short>& s, size_t from = 0, size_t to = SIZE_MAX)
{
    SPeaks p;
    for (size_t f = from; f < to && 2 * f + 1 < s.size(); f++)
    {
        p.left = std::max(p.left, (double)abs(s[2 * f]));
        p.right = std::max(p.right, (double)abs(s[2 * f + 1]));
    }
    return p;
}

} // namespace

// Each test plays through gSound into a real CDirectSound3D and then measures the samples the
// loopback device returns, so the whole path from mfPlay to the output is under test. Nothing is
// rendered until Frames asks for it.
class DS3D : public SoundTest
{
protected:
    // The same object that gSound.mpDevice holds after SetUp. The fixture keeps it to look into
    // the channels and does not delete it.
    CDirectSound3D* mpDev = nullptr;
    // Interleaved stereo that grows with every Frames call. A test that measures one sound must
    // clear it first.
    std::vector<short> mOut;

    void SetUp() override
    {
        SoundTest::SetUp();
        // The loopback output and its rate are set before mfInit, which opens the device.
        ALOutSetMemoryOutput(0);
        ALOutSetLoopback(22050);
        ds3d_UseEAX.mfSet("1");
        mpDev = new CDirectSound3D;
        ASSERT_TRUE(mpDev->mfInit()) << mSys.mfLevelled();
        gSound.mpDevice = mpDev;
        gSound.mbInitialized = 1;
        gSound.mbBlocked = 0;
        gSound.mfSetListener(kZero, kZero, kZero);     // facing +x: -y is the right
    }
    void TearDown() override
    {
        // The base class goes first because it closes the device, which has to be gone before the
        // output is switched back and before the live objects are counted.
        SoundTest::TearDown();
        ALOutSetLoopback(0);
        ALOutSetMemoryOutput(1);
        // Console variables outlive the fixture, so values that a test may have changed are put
        // back for the tests that follow.
        ds3d_UseEAX.mfSet("1");
        ds3d_MinDistance.mfSet("400");
        ds3d_MaxDistance.mfSet("1000");
        ds3d_EAXEnvironment.mfSet("1");
        EXPECT_EQ(DSoundTestLiveObjects(), 0);
    }
    // Client frames, each rendering a 60th of a second.
    void Frames(int n)
    {
        for (int i = 0; i < n; i++)
        {
            gSound.mfUpdate();
            // 22050 / 60 is cut to 367 frames, so ten client frames give 3670.
            std::vector<short> s = ALOutRenderLoopback(22050 / 60);
            mOut.insert(mOut.end(), s.begin(), s.end());
            gcCLG.mFrameCount++;     // at the end of the client frame
        }
    }
    // The default length is 5512 frames, more than the 3670 that Alone renders before it stops the
    // sound, so the tone does not run out during a measurement.
    int Tone(const std::string& name, int frames = 22050 / 4)
    {
        return Sound(name, Mono16(ToneSamples(frames, 22050, 441, 8000)));
    }
    // The peaks of a sound played alone.
    SPeaks Alone(int s, int flags, const float* origin, int object = 0)
    {
        mOut.clear();
        // This device returns the channel number, and 0 is a valid one, so a refusal shows as a
        // negative value.
        EXPECT_GE(gSound.mfPlay(s, 0, object, flags, origin, nullptr, nullptr, 0, 0), 0);
        Frames(10);
        // Every channel, object and group is stopped, and two more frames are rendered, so that
        // the next measurement does not begin with this sound still in the output.
        gSound.mfStop(-1, -1, 0, -1);
        Frames(2);
        return Peaks(mOut);
    }
};

TEST_F(DS3D, OpensWithEAXAndSaysSo)
{
    EXPECT_TRUE(mSys.mfSaid(4, "...Using DirectSound3D driver...\n"));
    EXPECT_TRUE(mSys.mfSaid(4, "...Try to use DirectSound3D interface...\n"));
    EXPECT_TRUE(mSys.mfSaid(4, "...Creating Primary DS buffer (16 bits, 2 chans, 22050 Hz)\n"));
    EXPECT_TRUE(mSys.mfSaid(4, "...Using EAX 2.0 Environment sound\n")) << mSys.mfLevelled();
    EXPECT_EQ(ds3d_UseEAX.mnValue, 1);
    EXPECT_EQ(mpDev->mnChannels, 32);
}

TEST_F(DS3D, PositionsPanAndTheDistanceLawHolds)
{
    // With a room on, reflections would reach both ears and blur the ratios below.
    ds3d_EAXEnvironment.mfSet("0");     // dry: no room
    s_SfxVolume.mfSet("1");
    int s = Tone("p.wav");
    // The expected ratios rest on a near distance of 400 and a far distance of 1000, the values
    // TearDown puts back. 800 lies between them and 1200 beyond.
    const float right[3] = { 0, -400, 0 }, ahead[3] = { 400, 0, 0 }, at800[3] = { 800, 0, 0 },
                at1200[3] = { 1200, 0, 0 };
    SPeaks r = Alone(s, SND_POSITIONED, right);
    SPeaks a = Alone(s, SND_POSITIONED, ahead);
    SPeaks f = Alone(s, SND_POSITIONED, at800);
    SPeaks g = Alone(s, SND_POSITIONED, at1200);
    // Stops the test if the tone is nearly silent, since the ratio below divides by this peak.
    ASSERT_GT(r.right, 1000);
    EXPECT_LT(r.left / r.right, 0.02) << r.left << " " << r.right;
    EXPECT_NEAR(a.left / a.right, 1.0, 0.02);
    EXPECT_NEAR(f.left / a.left, 0.5, 0.02);            // 400 / (400 + (800 - 400))
    EXPECT_EQ(g.left + g.right, 0);                      // beyond the far distance: muted
}

// The volume variable runs linearly over 5000 hundredths of a decibel. 0.8 gives -5000 + 4000 =
// -1000, which is -10 dB, or an amplitude ratio of 10^(-10/20), about 0.316.
TEST_F(DS3D, VolumesAreHundredthsOfADecibel)
{
    ds3d_EAXEnvironment.mfSet("0");
    int s = Tone("v.wav");
    s_SfxVolume.mfSet("1");
    SPeaks full = Alone(s, 0, kZero);
    s_SfxVolume.mfSet("0.8");
    SPeaks eight = Alone(s, 0, kZero);
    ASSERT_GT(full.left, 1000);
    EXPECT_NEAR(eight.left / full.left, pow(10.0, -0.5), 0.01);   // -5000 + 5000 * 0.8
    // Under water positioned sounds are 20 dB lower.
    const float ahead[3] = { 300, 0, 0 };
    SPeaks dry = Alone(s, SND_POSITIONED, ahead);
    // Both positioned runs use the volume of 0.8 left from above, so it cancels out of the ratio,
    // and 20 dB lower means a tenth of the amplitude.
    gcCLG.mnViewContents = 0x20;
    SPeaks wet = Alone(s, SND_POSITIONED, ahead);
    EXPECT_NEAR(wet.left / dry.left, 0.1, 0.005);
}

TEST_F(DS3D, TheCaveLeavesATailAndThePaddedCellNone)
{
    // Forty frames last under 2 ms, so whatever is heard 0.2 s later comes from the room and not
    // from the click itself.
    STestWav click = Constant(40, 20000);
    int s = Sound("click.wav", click);
    const float ahead[3] = { 100, 0, 0 };
    double tails[2] = {};
    int rooms[2] = { 8, 1 };
    for (int k = 0; k < 2; k++)
    {
        gcCLG.mnViewEnvironment = rooms[k];
        // The view's room reaches the device through mfUpdate, so it must be in place before the
        // click starts. The output of these frames is thrown away.
        Frames(2);
        mOut.clear();
        gSound.mfPlay(s, 0, 0, SND_POSITIONED, ahead, nullptr, nullptr, 0, 0);
        Frames(60);
        // Frames 4410 to 15435, that is 0.2 s to 0.7 s. The 60 client frames render 22020, enough
        // to cover the window.
        SPeaks tail = Peaks(mOut, 22050 * 2 / 10, 22050 * 7 / 10);
        tails[k] = tail.left + tail.right;
        EXPECT_EQ(DSoundTestEnvironment(), rooms[k]);
    }
    EXPECT_GT(tails[0], 50) << "cave";
    EXPECT_LT(tails[1], 10) << "padded cell";
}

TEST_F(DS3D, ChannelTablesAndLoops)
{
    // Two seconds long, so that the sounds do not end by themselves while the channels are
    // examined.
    int s = Tone("c.wav", 22050 * 2);
    const float at[3] = { 100, 0, 0 };
    int c = gSound.mfPlay(s, 0, 5, SND_POSITIONED, at, nullptr, nullptr, 0, 0);
    // Positioned sounds get channels 0 to 23 and flat ones 24 to 31, even for the same object.
    EXPECT_GE(c, 0);
    EXPECT_LT(c, 24);
    int d = gSound.mfPlay(s, 0, 5, 0, at, nullptr, nullptr, 0, 0);
    EXPECT_GE(d, 24);
    EXPECT_LT(d, 32);
    // Music on channel 31 replaces what plays there.
    int m1 = gSound.mfPlay(s, 31, 0, SND_CHANNEL | SND_MUSIC, nullptr, nullptr, nullptr, 0, 0);
    int m2 = gSound.mfPlay(s, 31, 0, SND_CHANNEL | SND_MUSIC, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(m1, 31);
    EXPECT_EQ(m2, 31);
    // Channel 40 is past the 32 the device has, so the request is refused.
    EXPECT_EQ(gSound.mfPlay(s, 40, 0, SND_CHANNEL, nullptr, nullptr, nullptr, 0, 0), -1);
    Frames(1);

    // A loop asked for again keeps its channel; another loop of the object replaces it.
    int t = Tone("t.wav", 22050);
    int loop = gSound.mfPlay(t, 0, 9, SND_LOOP | SND_POSITIONED, at, nullptr, nullptr, 0, 0);
    ASSERT_GE(loop, 0);
    Frames(1);
    // A repeated request returns 0 instead of the channel number. It still counts as a request for
    // this frame, which keeps the loop alive through the next update.
    EXPECT_EQ(gSound.mfPlay(t, 0, 9, SND_LOOP | SND_POSITIONED, at, nullptr, nullptr, 0, 0), 0);
    Frames(1);
    EXPECT_TRUE(mpDev->mpChannels[loop].mbActive);
    EXPECT_TRUE(mpDev->mpChannels[loop].mnFlags & DS3D_STARTED);
    int other = gSound.mfPlay(s, 0, 9, SND_LOOP | SND_POSITIONED, at, nullptr, nullptr, 0, 0);
    EXPECT_GE(other, 0);
    // The new loop may be given the very channel the old one had, so the check is for the old
    // sound on it, not for an idle channel.
    EXPECT_FALSE(mpDev->mpChannels[loop].mbActive && mpDev->mpChannels[loop].mnSound == t);
    Frames(1);
    Frames(1);      // not asked for in this frame: freed
    EXPECT_FALSE(mpDev->mpChannels[other].mbActive);
}

TEST_F(DS3D, GameEnvironmentsMapOntoEAXRooms)
{
    // The numbers agree up to 9, then 10 becomes 11 and 24 becomes 25. Values outside the range,
    // such as 25 or -3, fall back to 0.
    struct { int game, eax; } cases[] = { { 0, 0 }, { 9, 9 }, { 10, 11 }, { 24, 25 }, { 25, 0 }, { 30, 0 }, { -3, 0 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CDirectSound3D::mfEAXEnvironment(c.game), c.eax) << c.game;
        gcCLG.mnViewEnvironment = c.game;
        Frames(1);
        EXPECT_EQ(DSoundTestEnvironment(), c.eax) << c.game;
    }
}

// ---------------------------------------------------------------- A3D

#include "System/Win32/A3d/A3D.h"

// Unlike the fixture above, SetUp creates the device but leaves mfInit and the handover to gSound
// to the test, so that the test can check the opening messages.
class A3D : public SoundTest
{
protected:
    CA3D* mpDev = nullptr;
    std::vector<short> mOut;

    void SetUp() override
    {
        SoundTest::SetUp();
        ALOutSetMemoryOutput(0);
        ALOutSetLoopback(22050);
        mpDev = new CA3D;
        // Lets the device open on a machine without A3D hardware, with warnings instead of a
        // failure.
        a3d_HardwareOnly.mfSet("0");
    }
    void TearDown() override
    {
        // Set here again so that the base class closes the device even when a test stopped before
        // handing it over.
        gSound.mpDevice = mpDev;
        gSound.mbInitialized = 1;
        SoundTest::TearDown();
        a3d_HardwareOnly.mfSet("1");
        ALOutSetLoopback(0);
        ALOutSetMemoryOutput(1);
        EXPECT_FALSE(ALOutDeviceOpen());
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; i++)
        {
            gSound.mfUpdate();
            std::vector<short> s = ALOutRenderLoopback(22050 / 60);
            mOut.insert(mOut.end(), s.begin(), s.end());
            gcCLG.mFrameCount++;
        }
    }
};

TEST_F(A3D, OpensWithoutHardwareWithItsTwoWarningsAndPlays)
{
    ASSERT_TRUE(mpDev->mfInit()) << mSys.mfLevelled();
    EXPECT_TRUE(mSys.mfSaid(4, "...No hardware acceleration in A3D\n"));
    EXPECT_TRUE(mSys.mfSaid(4, "...No hardware supported for reflections in A3D\n"));
    EXPECT_TRUE(mSys.mfSaid(4, "...Aureal A3D System initialized Ok\n"));
    gSound.mpDevice = mpDev;
    gSound.mbInitialized = 1;
    gSound.mbBlocked = 0;
    s_SfxVolume.mfSet("1");
    gSound.mfSetListener(kZero, kZero, kZero);      // facing +x: -y is the right
    int s = Sound("a3d.wav", Mono16(ToneSamples(22050 / 4, 22050, 441, 8000)));
    const float right[3] = { 0, -200, 0 };
    const float ahead[3] = { 200, 0, 0 };
    SPeaks peaks[2];
    const float* at[2] = { right, ahead };
    for (int k = 0; k < 2; k++)
    {
        mOut.clear();
        // This device answers 1 for a started sound, not a channel number as CDirectSound3D does.
        EXPECT_EQ(gSound.mfPlay(s, 0, 0, SND_POSITIONED, at[k], nullptr, nullptr, 0, 0), 1);
        Frames(10);
        gSound.mfStop(-1, -1, 0, -1);
        Frames(1);
        peaks[k] = Peaks(mOut);
    }
    ASSERT_GT(peaks[0].right, 1000);
    EXPECT_LT(peaks[0].left / peaks[0].right, 0.02);
    EXPECT_NEAR(peaks[1].left / peaks[1].right, 1.0, 0.02);
    // The music channel plays unspatialised; other 2-D sounds never take it.
    EXPECT_EQ(gSound.mfPlay(s, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0), 1);
    EXPECT_FALSE(mpDev->mpChannels[31].mbActive);
    // In water the sources lose their highs.
    gcCLG.mnViewContents = 0x20;
    gSound.mfPlay(s, 0, 0, SND_POSITIONED, ahead, nullptr, nullptr, 0, 0);
    Frames(1);
    int positioned = -1;
    // As mfPlay did not tell the channel, the positioned sound is looked up among the first 24.
    for (int i = 0; i < 24; i++)
        if (mpDev->mpChannels[i].mbActive)
            positioned = i;
    ASSERT_GE(positioned, 0);
    // Being in water sets both the high-frequency share, to 0.2, and the gain of the source, to
    // one half.
    EXPECT_NEAR(A3dTestEq(mpDev->mpChannels[positioned].mpSource), 0.2f, 1e-5);
    EXPECT_NEAR(A3dTestGain(mpDev->mpChannels[positioned].mpSource), 0.5f, 1e-5);
}
