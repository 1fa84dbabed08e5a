// The DirectSound and wave-out devices on the memory output: opening and
// its messages, the buffer choice, lost buffers, the busy wave mapper, the
// blocks, and the samples that reach the output; the result-code names.
#include "SoundTestSupport.h"
#include "Engine/App/Cmd.h"
#include "Engine/Sound/WaveOutSound.h"
#include "Platform/DSound/DSound.h"
#include "Platform/Win32/COM.h"
#include "System/Win32/DirectX/DirectSound.h"
#include "System/Win32/A3d/A3D.h"

namespace {

// Both vectors are static so that the pointers handed to StoreCommandLine stay valid after the
// return, until the next call. The program name must go in before argv is built, because an
// insertion can move the strings. It takes argv[0], so the arguments start at 1.
void CommandLine(std::vector<std::string> args)
{
    static std::vector<std::string> keep;
    static std::vector<char*> argv;
    keep = std::move(args);
    keep.insert(keep.begin(), "norva");
    argv.clear();
    for (std::string& a : keep)
        argv.push_back(a.data());
    StoreCommandLine((int)argv.size(), argv.data());
}

// Reads the 16-bit sample i, low byte first; the cast brings back the sign, so bytes 18 FC (hex)
// give -1000. In stereo output, frame f has its left sample at 2 * f and its right one at 2 * f +
// 1. The caller must keep i within the buffer.
int16_t Word(const std::vector<unsigned char>& b, size_t i) { return (int16_t)(b[2 * i] | (b[2 * i + 1] << 8)); }

} // namespace

class Devices : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // This flag is static and outlives the device, so without the reset only the first test of
        // the process would see the opening messages.
        CDirectSound::sbFirstOpening = 1;
        s_SfxVolume.mfSet("1");
    }
    // The variables and the command line are global and go back to their defaults for the next
    // test. The leak checks must follow the base teardown, because a device that a test opened is
    // still alive before it.
    void TearDown() override
    {
        CommandLine({});
        ds_PrimaryBuffer.mfSet("1");
        SoundTest::TearDown();
        EXPECT_EQ(DSoundTestLiveObjects(), 0);
        EXPECT_FALSE(ALOutDeviceOpen());
    }
    // Makes the device the front end's, as mfInit would.
    template <class T> T* Open()
    {
        // On success gSound holds the device, and the returned pointer is only for looking inside
        // it. On failure the object is deleted here and gSound is left as it was, so a null result
        // needs no clean-up.
        T* d = new T;
        if (!d->mfInit())
        {
            delete d;
            return nullptr;
        }
        gSound.mpDevice = d;
        gSound.mbInitialized = 1;
        gSound.mbBlocked = 0;
        return d;
    }
};

TEST_F(Devices, DirectSoundSaysWhichBufferItUses)
{
    struct { int primaryVar; bool primarySwitch, noForce; bool primary; } cases[] = {
        { 1, false, false, true }, { 0, false, false, false }, { 0, true, false, true }, { 1, true, false, true },
        { 1, false, true, false }, { 0, true, true, false }, { 0, false, true, false }, { 1, true, true, false },
    };
    // The eight rows are all combinations of the three settings. The primary buffer is used when
    // the variable or -primarysound asks for it and -snoforceformat is absent: 0 with
    // -primarysound gives primary, and adding -snoforceformat turns it back to secondary.
    for (const auto& c : cases)
    {
        std::vector<std::string> args;
        if (c.primarySwitch)
            args.push_back("-primarysound");
        if (c.noForce)
            args.push_back("-snoforceformat");
        CommandLine(args);
        ds_PrimaryBuffer.mfSetValue((float)c.primaryVar);
        // Each case has to count as a first opening, or the buffer message would be missing from
        // the second case on.
        CDirectSound::sbFirstOpening = 1;
        mSys.mfClear();
        CDirectSound* ds = Open<CDirectSound>();
        ASSERT_NE(ds, nullptr) << mSys.mfLevelled();
        const std::string what = std::to_string(c.primaryVar) + (c.primarySwitch ? " -primarysound" : "") +
                                 (c.noForce ? " -snoforceformat" : "");
        // With the primary buffer chosen, both members point to the same object; otherwise the mix
        // is played from a buffer of its own.
        EXPECT_EQ(ds->m_lpPlayBuffer == ds->m_lpPrimaryBuffer, c.primary) << what;
        EXPECT_EQ(ds->mbPrimaryFormatSet, !c.noForce) << what;
        EXPECT_EQ(mSys.mfSaid(4, "Using primary sound buffer\n"), c.primary) << what;
        EXPECT_EQ(mSys.mfSaid(4, "Using secondary sound buffer\n"), !c.primary) << what;
        EXPECT_EQ(ds->mDMA.samples, 32768);
        // Closes this case's device before the next Open puts another one into gSound.mpDevice.
        gSound.mfClose();
    }
}

TEST_F(Devices, PrimaryBufferIsAnnouncedOnTheFirstOpeningOnly)
{
    CDirectSound* ds = Open<CDirectSound>();
    ASSERT_NE(ds, nullptr);
    ds->mfBlock(1);                     // nothing
    ds->mfBlock(0);                     // closes and opens again
    EXPECT_NE(ds->m_lpPlayBuffer, nullptr);
    std::string text = mSys.mfTextOf(4);
    // Equal first and last positions mean that the reopening did not print the line a second time.
    EXPECT_EQ(text.find("Using primary sound buffer\n"), text.rfind("Using primary sound buffer\n"));
    // Closing and opening again has to pair its COM calls: the count stays at 1 and does not climb
    // to 2.
    EXPECT_EQ(CoInitializeCount(), 1);
}

TEST_F(Devices, AnOutputThatCannotOpenFailsEveryDevice)
{
    ALOutSetFailOpen(1);
    EXPECT_EQ(Open<CDirectSound>(), nullptr);
    EXPECT_TRUE(mSys.mfSaid(4, "...Failed to Initialize DirectSound (DDERR_GENERIC)\n")) << mSys.mfLevelled();
    EXPECT_EQ(Open<CWaveOutSound>(), nullptr);
    EXPECT_TRUE(mSys.mfSaid(3, "waveOutOpen failed\n"));
    // Both devices failed to open, and neither may leave COM initialized behind it.
    EXPECT_EQ(CoInitializeCount(), 0);
}

TEST_F(Devices, DirectSoundPlaysTheMixIntoItsBuffer)
{
    ds_PrimaryBuffer.mfSet("0");
    CDirectSound* ds = Open<CDirectSound>();
    ASSERT_NE(ds, nullptr);
    int s = Sound("ds.wav", Mono16({ 1000, 2000, 3000, -4000 }));
    ASSERT_EQ(gSound.mfPlay(s, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0), 1);
    gSound.mfUpdate();
    ALOutMemoryPump(8);
    std::vector<unsigned char> out = ALOutMemoryTaken();
    // 8 frames of 2 channels with 2 bytes each are 32 bytes.
    ASSERT_EQ(out.size(), 32u);
    // Full volume scales by 255 / 256, so 1000 comes out as 255000 >> 8 = 996. The shift rounds
    // down, which takes -4000 to -3985 and not to -3984.
    const int expected[4] = { 1000 * 255 >> 8, 2000 * 255 >> 8, 3000 * 255 >> 8, -4000 * 255 >> 8 };
    for (int f = 0; f < 4; f++)
    {
        EXPECT_EQ(Word(out, 2 * f), expected[f]) << f;
        EXPECT_EQ(Word(out, 2 * f + 1), expected[f]) << f;
    }
    // Word 8 is the left sample of frame 4, the first one after the four-frame sound, and must be
    // silent.
    EXPECT_EQ(Word(out, 8), 0);
    // The cursor moved with the output: the next paint starts there.
    gSound.mfUpdate();
    // The 8 frames pumped above are what the play cursor has advanced by.
    EXPECT_EQ(ds->mnSoundTime, 8);
}

TEST_F(Devices, ALostBufferIsRestoredAndLockedAgain)
{
    CDirectSound* ds = Open<CDirectSound>();
    ASSERT_NE(ds, nullptr);
    int s = Sound("lost.wav", Constant(100, 1000));
    gSound.mfPlay(s, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0);
    // A loss that the update can overcome by itself: the buffer is usable again afterwards, no
    // warning appears, and the sound (1000 scaled to 996) still reaches the output.
    DSoundTestLoseBuffers(5);
    gSound.mfUpdate();
    DWORD status = 0;
    ds->m_lpPlayBuffer->GetStatus(&status);
    EXPECT_EQ(status & DSBSTATUS_BUFFERLOST, 0u);
    EXPECT_EQ(mSys.mfTextOf(3), "");
    ALOutMemoryPump(1);
    EXPECT_EQ(Word(ALOutMemoryTaken(), 0), 1000 * 255 >> 8);

    // Lost for good: the transfer says so and the device opens again.
    DSoundTestLoseBuffers(1000000);
    gSound.mfPlay(s, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0);
    gSound.mfUpdate();
    EXPECT_TRUE(mSys.mfSaid(3, "CDirectSound::mfTransferStereo16: DS: couldn't restore buffer\n"))
        << mSys.mfLevelled();
    // Ends the simulated loss so that the buffer can be used again. The check after it goes
    // through the same ds pointer, so the reopening must happen inside the existing object and not
    // replace it.
    DSoundTestLoseBuffers(0);
    gSound.mfUpdate();
    EXPECT_NE(ds->m_lpPlayBuffer, nullptr);
}

TEST_F(Devices, WaveOutWritesBlocksOfTheMix)
{
    CWaveOutSound* wo = Open<CWaveOutSound>();
    ASSERT_NE(wo, nullptr);
    EXPECT_TRUE(mSys.mfSaid(4, "...Using waveMapper driver...\n"));
    int s = Sound("wo.wav", Mono16({ 100, 200, 300 }));
    gSound.mfPlay(s, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0);
    gSound.mfUpdate();
    // mnSent and mnCompleted are running totals, and their difference is the number of blocks
    // still queued.
    EXPECT_EQ(wo->mnSent - wo->mnCompleted, 8);        // 16-bit: eight blocks queued
    // A block holds 256 frames, so this finishes exactly three. The next update counts them as
    // completed and refills the queue to eight, which brings the total sent to 8 + 3 = 11.
    ALOutMemoryPump(256 * 3);                           // three blocks played
    gSound.mfUpdate();
    EXPECT_EQ(wo->mnCompleted, 3);
    EXPECT_EQ(wo->mnSent, 11);
    std::vector<unsigned char> out = ALOutMemoryTaken();
    EXPECT_EQ(Word(out, 0), 100 * 255 >> 8);
    // Word 5 is the right sample of frame 2, the last of the sound: 76500 >> 8 = 298. Word 6 opens
    // frame 3, which is already silence.
    EXPECT_EQ(Word(out, 5), 300 * 255 >> 8);
    EXPECT_EQ(Word(out, 6), 0);
}

TEST_F(Devices, ClearingWithBlocksQueuedKeepsTheOutputGoing)
{
    CWaveOutSound* wo = Open<CWaveOutSound>();
    ASSERT_NE(wo, nullptr);
    int s = Sound("clr.wav", Constant(30000, 500));
    gSound.mfPlay(s, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0);
    gSound.mfUpdate();
    ASSERT_GT(wo->mnSent, 0);
    // The stop comes while blocks are still queued, which is the point of the test: the writes
    // after it must succeed and the output must stay open.
    gSound.mfStop(-1, -2, 0, -1);                       // the level clean-up
    gSound.mfPlay(s, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0);
    gSound.mfUpdate();
    EXPECT_FALSE(mSys.mfSaid(3, "Failed to write block to device\n")) << mSys.mfLevelled();
    EXPECT_NE(wo->mhWaveOut, nullptr);
    // Drops what the output has collected so far, so word 0 below is the first sample pumped after
    // the clean-up: 500 * 255 >> 8 = 498.
    ALOutMemoryClear();
    ALOutMemoryPump(16);
    EXPECT_EQ(Word(ALOutMemoryTaken(), 0), 500 * 255 >> 8);
}

TEST_F(Devices, BlockingResetsTheWaveMapperOnce)
{
    CWaveOutSound* wo = Open<CWaveOutSound>();
    ASSERT_NE(wo, nullptr);
    int s = Sound("blk.wav", Constant(30000, 500));
    gSound.mfPlay(s, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0);
    gSound.mfUpdate();
    gSound.mfBlock(1);
    EXPECT_EQ(wo->mnBlocked, 1);
    // Resetting a wave output marks its pending blocks as done, so even the first header is free
    // although nothing was pumped.
    EXPECT_EQ(wo->mpWaveHdr[0].dwFlags.load() & WHDR_DONE, WHDR_DONE);   // the queued blocks came back
    gSound.mfUpdate();                                   // blocked: nothing
    gSound.mfBlock(0);
    // The second call finds the device already unblocked and must change nothing: the count stays
    // at 0 and does not go below it.
    gSound.mfBlock(0);
    EXPECT_EQ(wo->mnBlocked, 0);
    gSound.mfUpdate();
    EXPECT_FALSE(mSys.mfSaid(3, "Failed to write block to device\n")) << mSys.mfLevelled();
}

TEST_F(Devices, ABusyWaveMapperAsksAndCancels)
{
    // Two 16-bit channels make 4 bytes a frame, and 22050 * 4 = 88200 bytes a second.
    WAVEFORMATEX f = { WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0 };
    HWAVEOUT other = nullptr;
    // This handle occupies the only wave output, so the second open, and then the device's own,
    // find it allocated.
    ASSERT_EQ(waveOutOpen(&other, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), (MMRESULT)MMSYSERR_NOERROR);
    HWAVEOUT second = nullptr;
    EXPECT_EQ(waveOutOpen(&second, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), (MMRESULT)MMSYSERR_ALLOCATED);
    // The message box text arrives on stderr here, so the capture must begin before the opening
    // and end right after it. The null device shows that the question was answered with Cancel.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Open<CWaveOutSound>(), nullptr);
    std::string box = testing::internal::GetCapturedStderr();
    EXPECT_NE(box.find("Sound not available: The sound hardware is in use by another app.\n\nSelect Retry to try to "
                       "start sound again or Cancel to run the game with no sound."),
              std::string::npos) << box;
    EXPECT_TRUE(mSys.mfSaid(3, "waveOutOpen failure (hardware already in use)\n"));
    // The handle belongs to the test, not to gSound; left open, it would fail the check for an
    // open output in TearDown.
    EXPECT_EQ(waveOutClose(other), (MMRESULT)MMSYSERR_NOERROR);
}

TEST_F(Devices, TheOutputTakesOnlyFormatsItCanPlay)
{
    // The rows sit on both sides of each limit: 8000 and 192000 Hz pass while 7999 and 192001
    // fail. Three channels, 24 bits and format tag 3 (floating point, where 1 is PCM) are refused
    // as well. The extra size of 18 does not matter.
    struct { WORD tag, channels; DWORD rate; WORD bits, cbSize; bool ok; } cases[] = {
        { 1, 2, 22050, 16, 0, true }, { 1, 1, 8000, 8, 18, true }, { 1, 2, 192000, 16, 0, true },
        { 1, 2, 0, 16, 0, false }, { 1, 2, 7999, 16, 0, false }, { 1, 2, 192001, 16, 0, false },
        { 1, 3, 22050, 16, 0, false }, { 1, 2, 22050, 24, 0, false }, { 3, 2, 22050, 16, 0, false },
    };
    for (const auto& c : cases)
    {
        WAVEFORMATEX f = { c.tag, c.channels, c.rate, 0, (WORD)(c.channels * c.bits / 8), c.bits, c.cbSize };
        // Uses the block size set in the line before: 2 channels of 16 bits give 4 bytes, and
        // 22050 * 4 = 88200.
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        EXPECT_EQ(WaveFormatPlayable(&f) != 0, c.ok) << c.channels << " " << c.rate << " " << c.bits;
        HWAVEOUT h = nullptr;
        MMRESULT r = waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL);
        EXPECT_EQ(r, c.ok ? (MMRESULT)MMSYSERR_NOERROR : (MMRESULT)WAVERR_BADFORMAT);
        // An accepted format leaves the output open, and the next case could not open it while
        // this handle is held.
        if (h)
            waveOutClose(h);
    }
}

TEST_F(Devices, COMMakesKnownClassesOnly)
{
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound, &out),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    const GUID unknown = { 1, 2, 3, { 4 } };
    // The code is COM's standard "class not registered" result.
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound, &out),
              (HRESULT)0x80040154u);
    EXPECT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound, &out), S_OK);
    IDirectSound* ds = (IDirectSound*)out;
    // Nothing but what DirectSound checks for.
    IDirectSoundBuffer* b = nullptr;
    DSBUFFERDESC desc = {};
    desc.dwSize = 32;
    // The same descriptor is refused for two different reasons. Before Initialize the object
    // reports that it is not set up; once it is ready, the descriptor itself is found invalid.
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), DSERR_UNINITIALIZED);
    ASSERT_EQ(ds->Initialize(nullptr), DS_OK);
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), DSERR_INVALIDPARAM);
    DSCAPS caps = {};
    // DirectSound reads the size field to recognize the structure, so it must be set before
    // GetCaps.
    caps.dwSize = sizeof caps;
    ASSERT_EQ(ds->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwFlags & DSCAPS_EMULDRIVER, 0u);
    // The object has to go before COM is shut down, and TearDown counts the objects still alive.
    ds->Release();
    CoUninitialize();
}

// ---------------------------------------------------------------- result-code names

TEST(DirectXErrorNames, NameTheTableCodesAndGenericForTheRest)
{
    EXPECT_EQ(DirectXErrorNameCount(), 181);
    // The low half of a DirectDraw code is its number: 0x1c2 is 450, the lost surface.
    // DirectSound's codes, such as DSERR_BUFFERLOST, are not in the table and get the generic
    // name, as does an unlisted DirectDraw number.
    struct { uint32_t code; const char* name; } cases[] = {
        { 0x80070057u, "DDERR_INVALIDPARAMS" }, { 0x80004001u, "DDERR_UNSUPPORTED" },
        { 0x80040154u, "DIERR_DEVICENOTREG" }, { 0x800704dfu, "DIERR_ALREADYINITIALIZED" },
        { 0x88760005u, "DDERR_ALREADYINITIALIZED" }, { 0x887601c2u, "DDERR_SURFACELOST" },
        { 0x887602bcu, "D3DERR_BADMAJORVERSION" }, { 0x88760307u, "D3DERR_NOCURRENTVIEWPORT" },
        { 0x88780096u, "DDERR_GENERIC" }, { (uint32_t)DSERR_BUFFERLOST, "DDERR_GENERIC" },
        { 0x88760001u, "DDERR_GENERIC" },
    };
    for (const auto& c : cases)
    {
        // The code passes through unchanged, so the call can wrap an expression; the name is left
        // aside for DirectXErrorText to return.
        EXPECT_EQ(CDirectXWrapper::DirectXErrorName((HRESULT)c.code), (HRESULT)c.code);
        EXPECT_STREQ(DirectXErrorText(), c.name) << std::hex << c.code;
    }
    CDirectXWrapper::DirectXErrorName((HRESULT)0x80070057u);
    // A result of 0 is no error and leaves the last name in place.
    CDirectXWrapper::DirectXErrorName(0);
    EXPECT_STREQ(DirectXErrorText(), "DDERR_INVALIDPARAMS");
}

// ---------------------------------------------------------------- A3D

TEST_F(Devices, A3DIsASoftwareDeviceRefusedWhenHardwareIsRequired)
{
    // (With a3d_HardwareOnly 0 it opens: see the loopback tests.)
    struct { const char* hardwareOnly; std::vector<const char*> said; std::vector<const char*> unsaid; } cases[] = {
        { "1", { "...Try to using Aureal A3D driver...\n", "...No hardware acceleration in A3D\n" },
          { "...No hardware supported for reflections in A3D\n" } },
    };
    for (const auto& c : cases)
    {
        // Open is not used here because it deletes a device that fails, and this test looks inside
        // the refused one first. The object never reaches gSound, so the test deletes it.
        CA3D* a = new CA3D;
        a3d_HardwareOnly.mfSet(c.hardwareOnly);
        mSys.mfClear();
        EXPECT_EQ(a->mfInit(), 0);
        for (const char* text : c.said)
            EXPECT_TRUE(mSys.mfSaid(4, text)) << c.hardwareOnly << text << mSys.mfLevelled();
        // The refusal ends the opening before the reflection support is reported.
        for (const char* text : c.unsaid)
            EXPECT_FALSE(mSys.mfSaid(4, text)) << c.hardwareOnly << text;
        EXPECT_EQ(a->mpRoot, nullptr);
        delete a;
    }
    a3d_HardwareOnly.mfSet("1");
    // A refused opening has to undo its own steps, leaving neither COM initialized nor the output
    // open.
    EXPECT_EQ(CoInitializeCount(), 0);
    EXPECT_FALSE(ALOutDeviceOpen());
}
