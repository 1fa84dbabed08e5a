// The sound front end: names and indexes, loading once, the variables, the
// device choice and the 8-bit sample form.
#include "SoundTestSupport.h"
#include "Engine/App/Cmd.h"
#include "Shared/Basic/IniFile.h"
#include "System/Win32/DirectX/DirectSound.h"
#include "System/Win32/DirectX/DirectSound3D.h"

// These tests drive gSound from its inputs: the profile, the command line and the console
// variables. As the first two are global, the fixture saves or resets them around each test.
class FrontEnd : public SoundTest
{
protected:
    // Borrowed: the profile that was in force before the test, put back but not deleted here.
    CIniFile* mpOldProfile = nullptr;
    // Owned by the fixture, and null until a test calls Device.
    CIniFile* mpProfile = nullptr;

    void SetUp() override
    {
        SoundTest::SetUp();
        mpOldProfile = gpProfile;
    }
    void TearDown() override
    {
        // The global pointer is moved back before the delete so that it does not point at a freed
        // profile.
        gpProfile = mpOldProfile;
        delete mpProfile;
        char arg0[] = "norva";
        char* argv[] = { arg0 };
        // Drops a -nosound switch that a test may have stored.
        StoreCommandLine(1, argv);
        SoundTest::TearDown();
    }
    // Makes a profile naming the wanted audio device the current one. It must be called before
    // gSound.mfInit, which takes its choice from there. A second call replaces the profile of the
    // first.
    void Device(const char* name)
    {
        std::string path = mTemp / "Norva.ini";
        WriteFile(path, std::string("[Engine]\nAudioDevice=") + name + "\n");
        delete mpProfile;
        mpProfile = new CIniFile(path.c_str(), ';');
        gpProfile = mpProfile;
    }
};

TEST_F(FrontEnd, IndexesStartAtOneAndNamesMatchWithoutCase)
{
    int a = Sound("Items/Pickup.wav", Constant(10, 100));
    ASSERT_GT(a, 0);
    // Entry 0 is a placeholder that is never loaded, which leaves index 0 free to mean failure.
    EXPECT_EQ(strcmp(gSound.mfItem(0)->mszName, "NULL sound"), 0);
    EXPECT_FALSE(gSound.mfItem(0)->mbLoaded);
    std::string upper = Unique("ITEMS/PICKUP.WAV");
    for (char& c : upper)
        c = (char)toupper(c);
    // The upper-case name finds the existing entry, so no second one is made.
    EXPECT_EQ(gSound.mfSoundIndex(upper.c_str()), a);
    EXPECT_EQ(gSound.mfItem(a)->mnSamples, 10);
}

TEST_F(FrontEnd, AnItemIsLoadedOnceInTheFormatOfItsFirstRequest)
{
    // The last argument asks for music. The file is mono but the item is stored in the music
    // format, with two channels.
    int music = Sound("once.wav", Constant(10, 100), 1);
    CSoundItem* item = gSound.mfItem(music);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->mnChannels, 2);          // stereo music
    void* block = item->mpBlock;
    // Rewritten and asked for as an effect: nothing is read again.
    WriteWav(mTemp / Unique("once.wav"), Constant(99, 5));
    EXPECT_EQ(gSound.mfSoundIndex(Unique("once.wav").c_str(), 0), music);
    EXPECT_EQ(item->mpBlock, block);
    EXPECT_EQ(item->mnSamples, 10);
    EXPECT_EQ(item->mnChannels, 2);
}

TEST_F(FrontEnd, AnEffectMatchingTheOutputKeepsItsFileImage)
{
    int i = Sound("kept.wav", Constant(16, 7));
    CSoundItem* item = gSound.mfItem(i);
    // The samples start right after the 44 bytes of WAV header (12 for RIFF, 24 for fmt, 8 for the
    // data chunk), so the item points into the file image and has no converted copy.
    EXPECT_EQ(item->mpData, (unsigned char*)item->mpBlock + 44);
    // 16 samples of two bytes each.
    EXPECT_EQ(item->mnSize, 32);
    EXPECT_EQ(item->mfFlags(), SIF_FILE16);
}

TEST_F(FrontEnd, BadNamesGiveIndexZeroAndAWarning)
{
    // 64 characters is the shortest length refused. The name at the end of the test has 59 + 4 =
    // 63 and is accepted.
    std::string longName(64, 'a');
    struct { const char* what; const char* name; const char* text; } cases[] = {
        { "null", nullptr, "empty sound name" },
        { "empty", "", "empty sound name" },
        { "64 characters", longName.c_str(), "sound name too long" },
        { "climbing out", "../secret.wav", "outside the sounds folder" },
        { "absolute", "/etc/passwd", "outside the sounds folder" },
    };
    for (const auto& c : cases)
    {
        mSys.mfClear();
        EXPECT_EQ(gSound.mfSoundIndex(c.name), 0) << c.what;
        EXPECT_NE(mSys.mfTextOf(3).find(c.text), std::string::npos) << c.what << ": " << mSys.mfLevelled();
        // A bad name must leave a warning and go on, not end the program with a fatal error.
        EXPECT_EQ(mSys.mFatal, "");
    }
    // 63 characters still fit.
    std::string fits = std::string(63 - 4, 'b') + ".wav";
    // No such file was written, yet the name gets an index: entries are made for names, whether or
    // not the file can be loaded.
    EXPECT_GT(gSound.mfSoundIndex(fits.c_str()), 0);
}

TEST_F(FrontEnd, AMissingFileStaysUnloadedAndABadOneIsAnEmptySound)
{
    int missing = gSound.mfSoundIndex(Unique("none.wav").c_str());
    EXPECT_GT(missing, 0);
    EXPECT_FALSE(gSound.mfItem(missing)->mbLoaded);
    // The length of 12 is given because the text holds zero bytes, which would otherwise cut it
    // short. The RIFF size of 4 covers just the WAVE tag, so there are no chunks.
    WriteFile(mTemp / Unique("bad.wav"), std::string("RIFF\x04\0\0\0WAVE", 12));
    int bad = gSound.mfSoundIndex(Unique("bad.wav").c_str());
    // A file that exists but cannot be used counts as loaded with no samples, whereas a missing
    // one stays unloaded.
    EXPECT_TRUE(gSound.mfItem(bad)->mbLoaded);
    EXPECT_EQ(gSound.mfItem(bad)->mnSamples, 0);
    EXPECT_TRUE(mSys.mfSaid(3, "Missing fmt chunk\n")) << mSys.mfLevelled();
}

TEST_F(FrontEnd, NoMusicRefusesMusicOnly)
{
    s_NoMusic.mfSet("1");
    EXPECT_EQ(Sound("m.wav", Constant(4, 1), 1), 0);
    EXPECT_GT(Sound("e.wav", Constant(4, 1), 0), 0);
}

TEST_F(FrontEnd, ChannelsAreClampedAndDeriveTheirCounts)
{
    // Values are held between 8 and 100. Three quarters of the channels are 3-D, so 100 gives 75,
    // and music takes the last one, 99.
    struct { const char* value; int channels, three, music; } cases[] = {
        { "4", 8, 6, 7 }, { "32", 32, 24, 31 }, { "250", 100, 75, 99 },
    };
    for (const auto& c : cases)
    {
        s_Channels.mfSet(c.value);
        gSound.mfApplyVariables();
        // The clamped number is written back to the variable itself, not just to gSound.
        EXPECT_EQ(s_Channels.mnValue, c.channels) << c.value;
        EXPECT_EQ(gSound.mnChannels, c.channels);
        EXPECT_EQ(gSound.mn3DChannels, c.three);
        EXPECT_EQ(gSound.mfMusicChannel(), c.music);
    }
    s_StereoMusic.mfSet("0");
    gSound.mfApplyVariables();
    EXPECT_EQ(gSound.mnMusChannels, 1);
}

TEST_F(FrontEnd, DeviceNamesChooseTheirDevice)
{
    // An unknown name still leaves the sound system initialized, with no device, while a known
    // device that fails to open leaves it uninitialized.
    struct { const char* name; int kind; int initialized; const char* said; } cases[] = {
        { "DirectSound", SOUND_DIRECTSOUND, 1, "...Using DirectSound driver...\n" },
        { "WaveMapper", SOUND_WAVEOUT, 1, "...Using waveMapper driver...\n" },
        { "Auto", SOUND_DIRECTSOUND3D, 1, "...Using DirectSound3D driver...\n" },
        { "DirectSound3D", SOUND_DIRECTSOUND3D, 1, "...Using DirectSound3D driver...\n" },
        { "A3D", 0, 0, "  Can't initialize Audio subsystem\n" },
        { "foo", 0, 1, "  Audio driver 'foo' not supported\n" },
    };
    for (const auto& c : cases)
    {
        Device(c.name);
        mSys.mfClear();
        gSound.mfInit();
        EXPECT_EQ(gSound.mfDeviceType(), c.kind) << c.name;
        EXPECT_EQ(gSound.mbInitialized, c.initialized) << c.name;
        EXPECT_TRUE(mSys.mfSaid(4, c.said)) << c.name << ": " << mSys.mfLevelled();
        EXPECT_TRUE(mSys.mfSaid(4, "  Sound settings: 16 Bits, 22050 Freq, 8 2D-Chans, 24 3D-Chans\n"));
        // Sound is blocked just when initialization failed. For A3D kind and initialized are both
        // 0, which gives 1; for foo initialized is 1, which gives 0.
        EXPECT_EQ(gSound.mbBlocked, c.kind ? 0 : (c.initialized ? 0 : 1)) << c.name;
        gSound.mfClose();
        ds3d_UseEAX.mfSet("1");
    }
    // The log is cleared at the start of each pass, so it now holds what the last case, foo,
    // printed.
    EXPECT_TRUE(mSys.mfSaid(4, "  Only 'Auto', 'DirectSound', 'DirectSound3D' or 'A3D' supported\n"));
}

TEST_F(FrontEnd, NoSoundOpensNothing)
{
    Device("auto");
    // The first pass uses the variable and the second the command line switch. Both are undone at
    // the end of a pass so that each is tested alone.
    for (int viaSwitch = 0; viaSwitch < 2; viaSwitch++)
    {
        char arg0[] = "norva", arg1[] = "-nosound";
        char* argv[] = { arg0, arg1 };
        if (viaSwitch)
            StoreCommandLine(2, argv);
        else
            s_NoSound.mfSet("1");
        mSys.mfClear();
        gSound.mfInit();
        EXPECT_EQ(mSys.mWindow, "  Audio output is disable.\n");
        EXPECT_FALSE(gSound.mbInitialized);
        EXPECT_EQ(gSound.mfDeviceType(), 0);
        EXPECT_EQ(gSound.mfPlay(1, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0), 0);
        s_NoSound.mfSet("0");
        StoreCommandLine(1, argv);
    }
}

TEST_F(FrontEnd, PlayRefusesIndexesOutsideTheTableAndUnloadedItems)
{
    Device("WaveMapper");
    gSound.mfInit();
    ASSERT_EQ(gSound.mfDeviceType(), SOUND_WAVEOUT);
    int missing = gSound.mfSoundIndex(Unique("gone.wav").c_str());
    // One index below the table, the placeholder, an entry whose file is missing, and one past the
    // end.
    for (int index : { -1, 0, missing, 100000 })
        EXPECT_EQ(gSound.mfPlay(index, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0), 0) << index;
    int ok = Sound("ok.wav", Constant(100, 1));
    EXPECT_EQ(gSound.mfPlay(ok, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0), 1);
}

TEST_F(FrontEnd, EightBitItemsTakeTheFormTheirDeviceReads)
{
    s_Bits.mfSet("8");
    gSound.mfApplyVariables();
    // 256 in 16 bits is 1 in the high byte, and unsigned 8-bit samples are centred on 128, so the
    // stored byte is 129. In the same way 512 gives 130.
    STestWav from8 = Constant(4, 256);
    from8.bits = 8;
    int a = Sound("from8.wav", from8);              // kept: unsigned bytes
    int b = Sound("from16.wav", Constant(4, 512));   // converted: unsigned bytes
    CSoundItem* ia = gSound.mfItem(a);
    CSoundItem* ib = gSound.mfItem(b);
    EXPECT_EQ(ia->mpData[0], 129);
    EXPECT_EQ(ib->mpData[0], 130);
    EXPECT_EQ(ia->mfFlags() & SIF_SIGNED8, 0);

    Device("WaveMapper");
    gSound.mfInit();
    // The wave device reads signed bytes, so the samples are shifted by 128: 129 becomes 1 and 130
    // becomes 2. The flag records the form, which keeps a second call from shifting them again.
    gSound.mfPrepareSamples(ia);
    gSound.mfPrepareSamples(ib);
    EXPECT_EQ((signed char)ia->mpData[0], 1);
    EXPECT_EQ((signed char)ib->mpData[0], 2);
    EXPECT_EQ(ia->mfFlags() & SIF_SIGNED8, SIF_SIGNED8);
    gSound.mfPrepareSamples(ia);                     // already signed: unchanged
    EXPECT_EQ((signed char)ia->mpData[0], 1);
    gSound.mfClose();

    // A 3-D device reads unsigned bytes.
    gSound.mpDevice = CreateSoundDevice(SOUND_DIRECTSOUND3D);
    gSound.mbInitialized = 1;
    gSound.mfPrepareSamples(ia);
    EXPECT_EQ(ia->mpData[0], 129);
    EXPECT_EQ(ia->mfFlags() & SIF_SIGNED8, 0);
    gSound.mfClose();
}
