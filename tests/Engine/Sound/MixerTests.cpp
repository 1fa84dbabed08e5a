// The software mixer over a memory buffer: channel choice, loops, the local
// player, distance and pan, painting, stopping, time and the transfer.
#include "SoundTestSupport.h"

namespace {

const float kFront500[3] = { 500, 0, 0 };
const float kRight100[3] = { 0, -100, 0 };
const float kZero[3] = { 0, 0, 0 };

} // namespace

// The mixer writes to memory here, so tests can compare exact sample values. They set mMixAhead to
// choose how many frames an update paints and look straight into the channel slots.
class Mixer : public SoundTest
{
protected:
    // gSound closes this device, so the fixture does not delete it.
    CMemoryMixDevice* mpMix = nullptr;

    void SetUp() override
    {
        SoundTest::SetUp();
        // Full effects volume makes the transfer multiplier 256, which leaves the painted values
        // unscaled.
        s_SfxVolume.mfSet("1");
        mpMix = new CMemoryMixDevice;
        gSound.mpDevice = mpMix;
        gSound.mbInitialized = 1;
        gSound.mbBlocked = 0;
        mpMix->mfSetListener(kZero, nullptr, kZero);   // facing +x, right is -y
    }
    void TearDown() override
    {
        SoundTest::TearDown();   // closes the device
    }
    // Puts the arguments the tests vary first; note that channel comes after origin here, unlike
    // in mfPlay. The result is 1 when a slot was taken and 0 when not, never a slot number.
    int Play(int index, int object, int flags, const float* origin = kZero, int channel = 0, int group = 0,
             int volume = 255)
    {
        return gSound.mfPlay(index, channel, object, flags, origin, nullptr, nullptr, group, volume);
    }
    // Slots 0 to 31 hold one-shots, and loops start at 32.
    SSoundChannel& Ch(int i) { return mpMix->mChannels[i]; }
    // The mixer ties loop requests to this host frame number, so a loop must be played again after
    // each call to live through the next update.
    void NextFrame() { gHostState.mnFrameNumber++; }
};

TEST_F(Mixer, OneShotsTakeTheSlotNearestItsEnd)
{
    int s = Sound("shot.wav", Constant(10000, 100));
    for (int i = 0; i < 32; i++)
        ASSERT_EQ(Play(s, 2, 0), 1);
    for (int i = 0; i < 32; i++)
    {
        EXPECT_EQ(Ch(i).mnSound, s);
        Ch(i).mnEnd = 10000;                // the same end for all: the first wins a tie
    }
    // All slots are full, so the new sound must push one out. Slot 7 now ends first and is taken,
    // and the count of channels in use stays at 32.
    mpMix->mChannels[7].mnEnd = 5;
    ASSERT_EQ(Play(s, 3, 0), 1);
    EXPECT_EQ(Ch(7).mnObject, 3);
    EXPECT_EQ(mpMix->mnChannelsInUse, 32);
}

TEST_F(Mixer, TheLocalPlayersOneShotsAreNotTakenByOthers)
{
    gcCLG.mnPlayerNum = 1;
    int s = Sound("jump.wav", Constant(1000, 100));
    for (int i = 0; i < 32; i++)
        ASSERT_EQ(Play(s, 1, 0), 1);
    EXPECT_EQ(Play(s, 5, 0), 0);            // another object finds no slot
    EXPECT_EQ(Play(s, 1, 0), 1);            // the player's own replaces one
    // One slot of someone else: that one goes.
    mpMix->mChannels[9].mnObject = 6;
    EXPECT_EQ(Play(s, 5, 0), 1);
    EXPECT_EQ(Ch(9).mnObject, 5);
}

TEST_F(Mixer, LoopsLiveWhileRequestedEveryFrame)
{
    int s = Sound("hum.wav", Constant(1000, 100));
    EXPECT_EQ(Play(s, 4, SND_LOOP), 1);
    EXPECT_EQ(Play(s, 4, SND_LOOP), 0);     // the same loop again: kept alive, no new slot
    EXPECT_EQ(Ch(32).mnSound, s);
    // The repeated request refreshed slot 32 and did not open a second one.
    EXPECT_EQ(Ch(33).mnSound, 0);
    EXPECT_EQ(Ch(32).mnChannel, 32);
    gSound.mfUpdate();
    EXPECT_EQ(Ch(32).mnSound, s);
    NextFrame();
    EXPECT_EQ(Play(s, 4, SND_LOOP), 0);
    gSound.mfUpdate();
    EXPECT_EQ(Ch(32).mnSound, s);
    NextFrame();
    gSound.mfUpdate();                      // not asked for this frame
    EXPECT_EQ(Ch(32).mnSound, 0);

    // Another loop of the same object replaces the first.
    int t = Sound("other.wav", Constant(1000, 100));
    Play(s, 4, SND_LOOP);
    EXPECT_EQ(Play(t, 4, SND_LOOP), 1);
    EXPECT_EQ(Ch(32).mnSound, t);
    // Looping music takes a one-shot slot.
    EXPECT_EQ(Play(s, 0, SND_LOOP | SND_MUSIC), 1);
    EXPECT_EQ(Ch(0).mnSound, s);
}

TEST_F(Mixer, LoopsOfOneSoundAreSummedIntoTheFirst)
{
    int s = Sound("torch.wav", Constant(1000, 100));
    const float a[3] = { 500, 0, 0 };
    for (int object = 10; object < 13; object++)
        ASSERT_EQ(Play(s, object, SND_LOOP | SND_POSITIONED, a), 1);
    gSound.mfUpdate();
    // Each of the three loops is 500 units ahead and gives 127 a side. The first slot carries the
    // sum of 381 and the others are silenced, so the sound is painted once.
    EXPECT_EQ(Ch(32).mnLeft, 3 * 127);
    EXPECT_EQ(Ch(32).mnRight, 3 * 127);
    EXPECT_EQ(Ch(33).mnLeft + Ch(33).mnRight + Ch(34).mnLeft + Ch(34).mnRight, 0);
}

TEST_F(Mixer, DistanceAndPan)
{
    int s = Sound("pan.wav", Constant(1000, 100));
    const float far1000[3] = { 1000, 0, 0 };
    const float far2000[3] = { 0, 2000, 0 };
    const float left100[3] = { 0, 100, 0 };
    // The figures fit a linear fall to zero at 1000 units with the pan shared between the sides.
    // 500 ahead gives 255 * 0.5, cut to 127, on both. 100 to the right gives 255 * 0.9 * 2 = 459
    // on the right and 0 on the left, so one side can exceed 255.
    struct { const char* what; const float* origin; int left, right; } cases[] = {
        { "500 ahead", kFront500, 127, 127 },
        { "100 right", kRight100, 0, 459 },
        { "100 left", left100, 459, 0 },
        { "1000 ahead", far1000, 0, 0 },
        { "2000 left", far2000, 0, 0 },
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(Play(s, 0, SND_POSITIONED, c.origin), 1);
        int slot = -1;
        // Play does not return the slot, so it is found by the origin it was given.
        for (int i = 0; i < 32; i++)
            if (Ch(i).mOrigin[0] == c.origin[0] && Ch(i).mOrigin[1] == c.origin[1] && Ch(i).mnSound)
                slot = i;
        ASSERT_GE(slot, 0) << c.what;
        EXPECT_EQ(Ch(slot).mnLeft, c.left) << c.what;
        EXPECT_EQ(Ch(slot).mnRight, c.right) << c.what;
        mpMix->mfStop(-1, -1, 0, -1);
    }
    // No object and no flag 1: full volume; the local player: full volume at the view origin.
    Play(s, 0, SND_VOLUME, kRight100, 0, 0, 200);
    // Without SND_POSITIONED the origin 100 units to the right is ignored and the volume of 200 is
    // used as it is.
    EXPECT_EQ(Ch(0).mnLeft, 200);
    gcCLG.mnPlayerNum = 3;
    gcCLG.mViewOrigin[0] = 77;
    Play(s, 3, SND_POSITIONED | SND_VOLUME, kRight100, 0, 0, 100);
    EXPECT_EQ(Ch(1).mnLeft, 100);
    EXPECT_EQ(Ch(1).mnRight, 100);
    // The origin passed in was replaced by the view origin, which is why both sides are equal.
    EXPECT_EQ(Ch(1).mOrigin[0], 77);
}

TEST_F(Mixer, UpdateFollowsTheObjectsTheClientHolds)
{
    int s = Sound("follow.wav", Constant(100000, 100));
    CCObject* o = gcCLG.mfObjectNum(8);
    o->mOrigin[1] = -100;
    Play(s, 8, SND_POSITIONED, kFront500);
    gSound.mfUpdate();
    EXPECT_EQ(Ch(0).mOrigin[0], 500);       // not held: stays
    // From now on the slot takes its origin from the object at each update. The object stands 100
    // units to the right, so the left side drops to 0.
    o->mbInSnapshot = 1;
    gSound.mfUpdate();
    EXPECT_EQ(Ch(0).mOrigin[1], -100);
    EXPECT_EQ(Ch(0).mnLeft, 0);
}

TEST_F(Mixer, PaintingWritesTheSumsAndEndsOneShots)
{
    int s = Sound("paint.wav", Mono16({ 1000, -2000, 3000, 32767 }));
    // Volume 128 halves each sample by (sample * 128) >> 8, so 32767 becomes 16383.
    Play(s, 0, SND_VOLUME, kZero, 0, 0, 128);
    mpMix->mMixAhead.mValue = 10.0f / 22050;   // ten frames ahead
    gSound.mfUpdate();
    const int expected[4] = { 500, -1000, 1500, 16383 };
    for (int f = 0; f < 4; f++)
    {
        EXPECT_EQ(mpMix->Left(f), expected[f]) << f;
        EXPECT_EQ(mpMix->Right(f), expected[f]) << f;
    }
    EXPECT_EQ(mpMix->Left(4), 0);
    EXPECT_EQ(Ch(0).mnSound, 0);            // ended
    // Painting runs to the full ten frames although the sound has four. The rest is silence.
    EXPECT_EQ(mpMix->mnPaintTime, 10);
}

TEST_F(Mixer, ALoopEndingInsideABlockStartsAgainThere)
{
    std::vector<int> ramp(300);
    for (int i = 0; i < 300; i++)
        ramp[i] = i * 10;
    int s = Sound("ramp.wav", Mono16(ramp));
    Play(s, 0, SND_LOOP);
    mpMix->mMixAhead.mValue = 700.0f / 22050;
    gSound.mfUpdate();
    // The frames chosen lie on both sides of each seam. Frame 299 gives 2990 * 255 >> 8 = 2978,
    // and frame 300 is back at 0.
    for (int f : { 0, 299, 300, 301, 599, 600, 699 })
        EXPECT_EQ(mpMix->Left(f), (f % 300) * 10 * 255 >> 8) << f;
    // 700 frames are two full rounds and 100 frames of a third, which began at 600 and so ends at
    // 900.
    EXPECT_EQ(Ch(32).mnPos, 100);
    EXPECT_EQ(Ch(32).mnEnd, 900);
}

TEST_F(Mixer, StereoMusicPaintsEachChannelOnItsSide)
{
    STestWav w;
    w.channels = 2;
    // Interleaved, with opposite signs on the two sides so that a swap or a mix of them would
    // show.
    w.samples = { 1000, -1000, 2000, -2000 };
    int s = Sound("music.wav", w, 1);
    Play(s, 0, SND_MUSIC);
    mpMix->mMixAhead.mValue = 4.0f / 22050;
    gSound.mfUpdate();
    EXPECT_EQ(mpMix->Left(0), 1000 * 255 >> 8);
    // The shift rounds down, not towards zero: 1000 gives 996 but -1000 gives -997.
    EXPECT_EQ(mpMix->Right(0), -1000 * 255 >> 8);
    EXPECT_EQ(mpMix->Left(1), 2000 * 255 >> 8);
    EXPECT_EQ(mpMix->Right(1), (-2000 * 255) >> 8);
}

TEST_F(Mixer, StopTestsSlotObjectAndGroup)
{
    int s = Sound("stop.wav", Constant(1000, 100));
    // The numbers in left are positions in the slots array below, so 3 stands for slot 32. A mask
    // of 0 means that the group is not tested: slot 2 holds a group-2 sound and is still stopped
    // in the third case.
    struct { int channel, object, mask; std::vector<int> left; bool cleared; } cases[] = {
        { -1, 5, 1, { 1, 2 }, false },          // object 5's group-1 sounds
        { -1, 5, 2, { 0, 1, 3 }, false },
        { 2, -1, 0, { 0, 1, 3 }, false },       // slot 2 alone, any object
        { 0, 5, 1, { 1, 2, 3 }, false },
        { -1, -1, 0, {}, true },                // everything, and the buffer clears
        { 500, -2, 0, {}, false },              // outside the slots: all of them
    };
    for (const auto& c : cases)
    {
        mpMix->mfStop(-1, -1, 0, -1);
        // Reset after the stop above, because stopping everything clears the buffer and would be
        // counted.
        mpMix->mnClears = 0;
        Play(s, 5, 0, kZero, 0, 1);
        Play(s, 6, 0, kZero, 0, 1);
        Play(s, 5, 0, kZero, 0, 2);
        Play(s, 5, SND_LOOP, kZero, 0, 1);
        const int slots[4] = { 0, 1, 2, 32 };
        EXPECT_EQ(gSound.mfStop(c.channel, c.object, 0, c.mask), 1);
        std::vector<int> left;
        for (int i = 0; i < 4; i++)
            if (Ch(slots[i]).mnSound)
                left.push_back(i);
        EXPECT_EQ(left, c.left) << c.channel << " " << c.object << " " << c.mask;
        EXPECT_EQ(mpMix->mnClears > 0, c.cleared);
    }
}

TEST_F(Mixer, TheSameSoundTwiceInAFrameStartsLaterIntoIt)
{
    int s = Sound("twice.wav", Constant(5000, 100));
    int tiny = Sound("tiny.wav", Constant(3, 100));
    NSRand(7);
    const int r = NRand() % 2205;
    // The same seed again makes the mixer draw the number just predicted in r. The offset is below
    // 2205 frames, a tenth of a second.
    NSRand(7);
    Play(s, 1, 0);
    Play(s, 2, 0);
    EXPECT_EQ(Ch(0).mnPos, 0);
    EXPECT_EQ(Ch(1).mnPos, r);
    // Starting r frames in leaves that much less to play, so the end moves forward by the same
    // amount.
    EXPECT_EQ(Ch(1).mnEnd, 5000 - r);
    // A short sound: the offset stays inside it.
    Play(tiny, 1, 0);
    Play(tiny, 2, 0);
    // With three samples the last valid position is 2, which leaves at least one frame to paint.
    EXPECT_LE(Ch(3).mnPos, 2);
    EXPECT_GE(Ch(3).mnEnd, mpMix->mnPaintTime + 1);
}

TEST_F(Mixer, SoundsWithoutSamplesDoNotStart)
{
    WriteFile(mTemp / Unique("empty.wav"), std::string("RIFF\x04\0\0\0WAVE", 12));
    int s = gSound.mfSoundIndex(Unique("empty.wav").c_str());
    ASSERT_TRUE(gSound.mfItem(s)->mbLoaded);
    // Being loaded is not enough: a sound of length zero is refused both as a loop and as a
    // one-shot.
    EXPECT_EQ(Play(s, 0, SND_LOOP), 0);
    EXPECT_EQ(Play(s, 0, 0), 0);
}

TEST_F(Mixer, TimeRestartsAfterAWrapPastTwoToTheThirty)
{
    int s = Sound("wrap.wav", Constant(1000, 100));
    Play(s, 0, 0);
    mpMix->mnPosition = 1000;
    // This first call makes the mixer remember position 1000. The later value of 10 is lower,
    // which it takes as the play position having wrapped.
    mpMix->mfSoundTime();
    // Just past 2^30, the point from which a wrap restarts the clock. The restart also stops all
    // sounds and clears the buffer.
    mpMix->mnPaintTime = 0x40000001;
    mpMix->mnPosition = 10;
    mpMix->mfSoundTime();
    EXPECT_EQ(mpMix->mnPaintTime, 16384);
    EXPECT_EQ(CSoundMixDevice::snBuffers, 0);
    EXPECT_EQ(Ch(0).mnSound, 0);
    EXPECT_GT(mpMix->mnClears, 0);
}

TEST_F(Mixer, TheEffectsVolumeScalesTheTransfer)
{
    // The multiplier is the volume times 256, cut to a whole number and held between 0 and 256.
    // 0.8 gives 204.8 and so 204.
    struct { const char* volume; int multiplier; } cases[] = {
        { "0.5", 128 }, { "0", 0 }, { "2", 256 }, { "-1", 0 }, { "0.8", 204 },
    };
    for (const auto& c : cases)
    {
        s_SfxVolume.mfSet(c.volume);
        EXPECT_EQ(CSoundMixDevice::mfVolumeMultiplier(), c.multiplier) << c.volume;
    }
    s_SfxVolume.mfSet("0.5");
    int s = Sound("vol.wav", Constant(8, 20000));
    Play(s, 0, 0);
    mpMix->mMixAhead.mValue = 8.0f / 22050;
    gSound.mfUpdate();
    // Two steps, each rounding down: the channel volume turns 20000 into 19921, and the effects
    // volume turns that into 9960.
    EXPECT_EQ(mpMix->Left(0), ((20000 * 255 >> 8) * 128) >> 8);
}

TEST_F(Mixer, EightBitOutputAndSamples)
{
    // The 16-bit device from SetUp is closed before mpMix and gSound.mpDevice are pointed at the
    // 8-bit one.
    gSound.mfClose();
    s_Bits.mfSet("8");
    // The output format has to be in force before the sound is loaded, since the item is converted
    // as it is read.
    gSound.mfApplyVariables();
    mpMix = new CMemoryMixDevice(8);
    gSound.mpDevice = mpMix;
    gSound.mbInitialized = 1;
    mpMix->mfSetListener(kZero, nullptr, kZero);
    int s = Sound("eight.wav", Constant(4, 64 * 256));      // converted: 8 bits
    ASSERT_EQ(gSound.mfItem(s)->mnBits, 8);
    Play(s, 0, 0);
    mpMix->mMixAhead.mValue = 4.0f / 22050;
    gSound.mfUpdate();
    // Volume 255: row 31, 31 * 8 * 64; the output byte is that >> 8 + 128.
    EXPECT_EQ(mpMix->mMemory[0], (31 * 8 * 64 >> 8) + 128);
    EXPECT_EQ(mpMix->mMemory[1], (31 * 8 * 64 >> 8) + 128);
    // Four stereo frames fill bytes 0 to 7, so this is the first byte after the sound, holding
    // silence.
    EXPECT_EQ(mpMix->mMemory[8], 128);
}
