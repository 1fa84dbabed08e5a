// The settings screens built from the shipped Interface.ini over a profile of
// the test's own: game and network options, player setup and its skins, and
// the sound screen over a sound system double.
#include "MenuFixture.h"
#include <set>
#include "ScreenFixture.h"
#include "Engine/App/EngineMain.h"
#include "Engine/Client/Interface/ScrollBar.h"
#include "Engine/Client/Interface/SettingsScreens.h"
#include "Engine/Client/Interface/KeyBinder.h"
#include "Engine/Sound/SoundDevice.h"
#include "System/Win32/Event.h"
#include "TestFile.h"
#include "System/Win32/InputMouse.h"
#include <deque>

namespace {

// The sound system as the screen reaches it: a device opens by the
// profile's AudioDevice unless its name is in the refused list.
struct SSoundDouble
{
    // Compared without regard to case; a refused name leaves mnType at 0.
    std::vector<std::string> mRefused;
    // 0 means that no device is open, and DoubleOpened answers from this alone.
    int mnType = 0;
    int mnCloses = 0, mnInits = 0;
    std::vector<std::string> mOpened;   // device texts tried, in order
};
// The replacement functions take no context argument, so they reach the double through this
// pointer. It points into the running fixture and is valid only while that fixture lives.
SSoundDouble* gpSoundDouble;

void DoubleClose()
{
    gpSoundDouble->mnCloses++;
    gpSoundDouble->mnType = 0;
}

// Plays one start of the sound system. The call is counted even when s_nosound stops it, but the
// device text is logged only after that check. With AudioDevice=A3D and A3D refused, mOpened gains
// "A3D" and the type stays 0.
void DoubleInit()
{
    SSoundDouble& d = *gpSoundDouble;
    d.mnInits++;
    d.mnType = 0;
    if (GetVariableValue("s_nosound") != 0)
        return;
    // The name is read at the moment of the call, so a screen has to put its choice into the
    // profile before it starts the system. A missing key is logged as "auto".
    std::string name = gpProfile->mfGetString("Engine", "AudioDevice", "auto");
    d.mOpened.push_back(name);
    for (const std::string& r : d.mRefused)
        if (!strcasecmp(r.c_str(), name.c_str()))
            return;
    // A name outside this table leaves the type at 0, the same result as a refusal. "auto" ends up
    // as DirectSound.
    static const struct { const char* name; int type; } kinds[] = {
        { "a3d", SOUND_A3D }, { "directsound3d", SOUND_DIRECTSOUND3D }, { "directsound", SOUND_DIRECTSOUND },
        { "wavemapper", SOUND_WAVEOUT }, { "auto", SOUND_DIRECTSOUND } };
    for (const auto& k : kinds)
        if (!strcasecmp(k.name, name.c_str()))
            d.mnType = k.type;
}

int DoubleType() { return gpSoundDouble->mnType; }
int DoubleOpened() { return gpSoundDouble->mnType != 0; }

class SettingsScreens : public PlayScreens
{
protected:
    SSoundDouble mSound;
    SSoundSystem mOldSound;

    void SetUp() override
    {
        PlayScreens::SetUp();
        // The variables the screens set, owned by the test where the
        // engine's own are not registered in this program.
        static std::deque<CVariable> owned;
        static const struct { const char* name; const char* def; } vars[] = {
            { "cl_identitytarget", "1" }, { "cg_nomarks", "0" }, { "scr_drawfps", "0" }, { "cl_alwaysrun", "0" },
            { "cg_blood", "1" }, { "cg_iconitems", "0" }, { "v_drawgun", "1" }, { "cg_cartridgeCaseTime", "3.5" },
            { "cg_gibs", "1" }, { "cg_nosplash", "0" }, { "cg_noshadows", "0" }, { "cg_smoketrail", "1" },
            { "cl_autoswitch", "0" }, { "rate", "3000" }, { "cl_color", "0" }, { "s_nosound", "0" },
            { "s_frequency", "22050" }, { "s_bits", "16" }, { "s_sfxvolume", "0.7" }, { "s_cdvolume", "0.5" },
            { "ds3d_useeax", "1" } };
        for (const auto& v : vars)
            if (!FindVariable(v.name))
            {
                owned.push_back(CVariable{ v.name, v.def, 0 });
                owned.back().mfRegister();
            }
        // Runs over the whole table, not just the variables added above, so a value left by an
        // earlier test cannot leak into this one.
        for (const auto& v : vars)
            SetVariable(v.name, v.def);
        mOldSound = gSettingsSound;
        gpSoundDouble = &mSound;
        gSettingsSound = { DoubleClose, DoubleInit, DoubleType, DoubleOpened };
        // Has to be on disk before Build. Moving the skin slider to 1 picks Skin1, whose colour is
        // 2, so the tests can tell a skin's index from its colour.
        WriteSkins("[TotalSkins]\nNum=2\n[Skin0]\nModel=players/soldier\nColor=1\nEffector=SkinPreview%i\n"
                   "[Skin1]\nModel=players/soldier\nColor=2\nEffector=SkinBlue\n");
    }
    void TearDown() override
    {
        gSettingsSound = mOldSound;
        gpSoundDouble = nullptr;
        PlayScreens::TearDown();
    }
    void Profile(const std::string& text)
    {
        WriteText("Tom.ini", text);
        mProfile.reset(new CIniFile("Tom.ini", ';'));
        // Pointed at the new object straight away, because the reset above has freed the one it
        // held.
        gpProfile = mProfile.get();
    }
    static void WriteSkins(const std::string& text) { WriteText("skins.ini", text); }
    // The profile as saved on disk.
    static std::string Saved(const char* section, const char* key)
    {
        CIniFile saved("Tom.ini", ';');
        const char* v = saved.mfGetString(section, key, "<none>");
        return v ? v : "<none>";
    }
    static void ClickSettings(const char* section)
    {
        CPushButton* b = nullptr;
        // Runs to the end without a break, so if two buttons carried the caption the last would be
        // clicked.
        for (int k = 0; k < gPlay.mpSetWnd->mnChildEnd; k++)
            if (auto* p = dynamic_cast<CPushButton*>(gPlay.mpSetWnd->mfChild(k)))
                if (!strcmp(p->mszCaption, section))
                    b = p;
        ASSERT_NE(b, nullptr) << section;
        // Click refuses a control whose window has no dispatcher, so the settings window is opened
        // first.
        Open(gPlay.mpSetWnd);
        Click(b);
    }
};

// ---------------------------------------------------------------- game options

TEST_F(SettingsScreens, GameOptionsShowTheProfileAndOkWritesOnlyWhatChanged)
{
    // The values cover the odd inputs: a 2 where 0 or 1 is usual, a fraction below 1, and keys
    // such as nomarks that are left out altogether.
    Profile("[Client]\nidentitytarget=1\nalwaysrun=2\n[Screen]\ndrawfps=0\n"
            "[ClientGame]\nnoshadows=1\ncartridgeCaseTime=0.5\n");
    Build();
    ClickSettings("Game options");
    ASSERT_TRUE(IsOpen(gSettings.mpGameOptWnd));
    COptionRow** rows = gSettings.mapGameRows;
    struct SCase { int row; int index; const char* what; };
    // Index 0 means the effect is on and 1 that it is off, whichever way the key is phrased. So
    // drawfps=0 and noshadows=1 both give 1. The cartridge time is judged by its integer part: 0.5
    // becomes 0 and shows as off.
    const SCase shown[] = {
        { 0, 0, "identitytarget 1: on" },  { 1, 0, "nomarks missing: marks shown" },
        { 2, 1, "drawfps 0: off" },        { 3, 0, "alwaysrun 2: on" },
        { 10, 1, "noshadows 1: off" },     { 7, 1, "cartridge 0.5: integer part 0" },
    };
    for (const SCase& c : shown)
        EXPECT_EQ(rows[c.row]->mnSelected, c.index) << c.what;

    rows[2]->mnSelected = 0;    // frame rate on
    rows[3]->mnSelected = 1;    // stored 2: never rewritten
    rows[10]->mnSelected = 0;   // shadows back on
    rows[7]->mnSelected = 0;    // cartridge cases on
    // Four rows were changed, but only three reach the file: drawfps, noshadows and
    // cartridgeCaseTime. The alwaysrun row went from on to off and its stored 2 still stays.
    Click(Button(gSettings.mpGameOptWnd, "Ok"));
    EXPECT_FALSE(IsOpen(gSettings.mpGameOptWnd));
    EXPECT_EQ(Saved("Screen", "drawfps"), "1");
    EXPECT_EQ(GetVariableValue("scr_drawfps"), 1);
    EXPECT_EQ(Saved("Client", "alwaysrun"), "2");
    EXPECT_EQ(Saved("ClientGame", "noshadows"), "0");
    EXPECT_EQ(GetVariableValue("cg_noshadows"), 0);
    EXPECT_EQ(Saved("ClientGame", "nomarks"), "<none>");
    // Switching the row on stores the time 3.5, written with six decimals, not a plain 1.
    EXPECT_EQ(Saved("ClientGame", "cartridgeCaseTime"), "3.500000");
    EXPECT_FLOAT_EQ(GetVariableValue("cg_cartridgeCaseTime"), 3.5f);

    // A second OK without a fill writes the changed options no more.
    gpProfile->mfSetString("Screen", "drawfps", "7");
    // The row can only stand for on or off, so a rewrite would replace the 7 with 1 or 0 and show
    // up at once. Calling the routine directly skips the fill that goes with opening the screen.
    ApplyGameOptions();
    EXPECT_EQ(Saved("Screen", "drawfps"), "7");
}

TEST_F(SettingsScreens, NetworkSpeedFollowsTheRateAndOkSetsIt)
{
    Build();
    struct SCase { const char* rate; int index; };
    // Each listed rate has a row of its own, from 2500 at index 0 to 100000 at index 4. The other
    // direction is checked below, where index 3 sets the rate to 5000.
    for (const SCase& c : { SCase{ "2500", 0 }, SCase{ "3000", 1 }, SCase{ "3500", 2 }, SCase{ "5000", 3 },
                            SCase{ "100000", 4 } })
    {
        SetVariable("rate", c.rate);
        ClickSettings("Network");
        ASSERT_TRUE(IsOpen(gSettings.mpNetOptWnd));
        EXPECT_EQ(gSettings.mpNetRateRB->mnSelected, c.index) << "rate " << c.rate;
        // Closed so that the next case goes through the settings button again and the row is
        // worked out from the new rate.
        gSettings.mpNetOptWnd->mfClose();
    }
    ClickSettings("Network");
    gSettings.mpNetRateRB->mnSelected = 3;
    Click(Button(gSettings.mpNetOptWnd, "Ok"));
    EXPECT_EQ(GetVariableValue("rate"), 5000);
    EXPECT_FALSE(IsOpen(gSettings.mpNetOptWnd));
}

// ---------------------------------------------------------------- player setup

TEST_F(SettingsScreens, PlayerSetupSelectsTheLastMatchingSkinAndPreviewsIt)
{
    // Skin0 and Skin2 fail on the model. Skin1 and Skin3 both carry the stored model, apart from
    // letter case, and the stored colour 3, so the later one, index 3, has to win.
    WriteSkins("[TotalSkins]\nNum=4\n"
               "[Skin0]\nModel=a\nColor=1\nEffector=P0\n"
               "[Skin1]\nModel=Players/Soldier\nColor=3\nEffector=First\n"
               "[Skin2]\nModel=b\nColor=3\nEffector=P2\n"
               "[Skin3]\nModel=players/soldier\nColor=3\nEffector=Skin%iPic\n");
    Profile("[Client]\nmodel=players/soldier\ncolor=3\ncrosshairetype=2\nname=Tom\n");
    Build();
    ASSERT_EQ(gSkins.Num(), 4);
    EXPECT_EQ(gnSelectedSkin, 3);
    EXPECT_EQ(gSettings.mpPSSS->mfGetValue(), 3);
    EXPECT_STREQ(gSettings.mpPSEPN->mszText, "Tom");
    ClickSettings("Player");
    ASSERT_TRUE(IsOpen(gSettings.mpPlayerSetupWnd));
    // The directive in Skin%iPic is filled with the index in the list, 3, which gives Skin3Pic.
    EXPECT_STREQ(gSettings.mpPSSP->mPicture.mszName, "Skin3Pic");
    EXPECT_EQ(gSettings.mpPSSP->mPicture.mnWidth, 128);
    // Type 2 shows the second cell; type 0 hides the preview.
    EXPECT_STREQ(gSettings.mpPSCP->mPicture.mszName, "InterCrosshairs");
    // The crosshair cells are 32 wide and type 1 is the first, so type 2 starts at (2 - 1) * 32 =
    // 32.
    EXPECT_EQ(gSettings.mpPSCP->mPicture.mnLeft, 32);
    EXPECT_EQ(gSettings.mpPSCP->mPicture.mnWidth, 32);
    EXPECT_TRUE(gSettings.mpPSCP->mbVisible);
    gSettings.mpPSCS->mfSetValue(0);
    EXPECT_FALSE(gSettings.mpPSCP->mbVisible);
    // Setting the slider is enough to change the picture; no click is needed. "First" holds no
    // directive and is used as it stands.
    gSettings.mpPSSS->mfSetValue(1);
    EXPECT_STREQ(gSettings.mpPSSP->mPicture.mszName, "First");
    // Cancel brings back the stored choices.
    Click(Button(gSettings.mpPlayerSetupWnd, "Cancel"));
    // The slider moves above had already changed the skin to 1 and the crosshair to 0, so Cancel
    // has to undo the globals, the sliders and both previews together.
    EXPECT_EQ(gnSelectedSkin, 3);
    EXPECT_EQ(gnCrosshairType, 2);
    EXPECT_EQ(gSettings.mpPSCS->mfGetValue(), 2);
    EXPECT_TRUE(gSettings.mpPSCP->mbVisible);
    EXPECT_STREQ(gSettings.mpPSSP->mPicture.mszName, "Skin3Pic");
}

TEST_F(SettingsScreens, SkinPictureNamesReplaceTheFirstDirectiveOnly)
{
    struct SCase { const char* text; int index; const char* name; };
    // Only %i and %d count as directives, and only the first one is filled: "%i%i" with 1 gives
    // "1%i". Anything else, such as "%s%n" or a percent sign at the end, has to come through as
    // plain text, which rules out handing the file's text to printf as a format.
    const SCase cases[] = {
        { "Skin%i", 3, "Skin3" }, { "S%dx", 12, "S12x" }, { "%i%i", 1, "1%i" },
        { "Plain", 4, "Plain" },  { "%s%n", 2, "%s%n" }, { "100%", 5, "100%" },
    };
    for (const SCase& c : cases)
    {
        char out[52];
        SkinPictureName(c.text, c.index, out, sizeof out);
        EXPECT_STREQ(out, c.name) << c.text;
    }
}

TEST_F(SettingsScreens, PlayerOkSendsTheChoicesAndSavesThem)
{
    struct SCase { const char* what; int gameType; const char* skins; const char* commands; const char* color;
                   const char* model; };
    // The colour is neither sent nor saved for game type 0x81, and without skins the model is left
    // out as well. A null skins entry keeps the skins.ini already on disk, so the case that writes
    // an empty file has to come last.
    const SCase cases[] = {
        { "plain game", 1, nullptr,
          "name \"Tom Test\"\ncolor 2\ncl_model players/soldier\ncl_crosshairetype 3\n", "2", "players/soldier" },
        { "single-player task", 0x81, nullptr,
          "name \"Tom Test\"\ncl_model players/soldier\ncl_crosshairetype 3\n", "<none>", "players/soldier" },
        { "no skins", 1, "", "name \"Tom Test\"\ncl_crosshairetype 3\n", "<none>", "<none>" },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.skins)
            WriteSkins(c.skins);
        Profile("[Client]\ncrosshairetype=0\n");
        Build();
        gClientLink.mnGameType = c.gameType;
        OpenPlayerSetup();
        // Quotes and control bytes of the typed name are dropped.
        gSettings.mpPSEPN->mfSetText("Tom \"Test\"\x01");
        // The empty skin list has no second entry to choose, so the slider is left alone in that
        // case.
        if (gSkins.Num() > 1)
            gSettings.mpPSSS->mfSetValue(1);
        gSettings.mpPSCS->mfSetValue(3);
        // Reset for each case, so that the 1 expected further down can only come from this OK.
        SetVariable("cl_color", "0");
        Click(Button(gSettings.mpPlayerSetupWnd, "Ok"));
        EXPECT_EQ(Commands(), c.commands);
        EXPECT_EQ(Saved("Client", "name"), "Tom Test");
        EXPECT_EQ(Saved("Client", "color"), c.color);
        EXPECT_EQ(Saved("Client", "model"), c.model);
        EXPECT_EQ(Saved("Client", "crosshairetype"), "3");
        // The chosen skin has index 1 and colour 2. The variable holds the index while "color 2"
        // is still waiting in the command buffer, so 1 is right here although the file already
        // says 2.
        if (!strcmp(c.color, "2"))
            EXPECT_EQ(GetVariableValue("cl_color"), 1) << "the skin index until the command runs";
        // The next case calls Build again, which needs the old screens gone.
        ResetMenu();
        ClearPlayScreens();
    }
}

TEST_F(SettingsScreens, SkinListKeepsItsFieldsAndLeavesUnfitSkinsOut)
{
    // Nine characters longer than the 51 a model name can hold.
    std::string longModel(60, 'm');
    // Only two of the 300 skins have a section. The rest fall back to "None" and still count as
    // entries.
    WriteSkins("[TotalSkins]\nNum=300\n[Skin0]\nModel=" + longModel + "\nColor=4\n"
               "[Skin1]\nModel=bad;quit\nColor=1\n");
    LoadSkins();
    // 300 skins asked: 256 read, the one with ';' left out.
    ASSERT_EQ(gSkins.Num(), 255);
    EXPECT_EQ(std::string(gSkins[0].mszModel), longModel.substr(0, 51));
    EXPECT_EQ(gSkins[0].mnColor, 4);
    // Leaving out the bad skin moves the later ones down by one, so index 1 is the file's Skin2,
    // which has no section.
    EXPECT_STREQ(gSkins[1].mszModel, "None");
    EXPECT_STREQ(gSkins[1].mszPicture, "None");
    EXPECT_TRUE(sys.mfSaid(3, "Model is longer than 51 characters: cut"));
    EXPECT_TRUE(sys.mfSaid(3, "only the first 256"));
    EXPECT_TRUE(sys.mfSaid(3, "bad;quit"));
}

// ---------------------------------------------------------------- sound

TEST_F(SettingsScreens, SoundScreenShowsTheDeviceAndQualityInUse)
{
    Build();
    struct SCase { int type; const char* eax; const char* nosound; int device; };
    // DirectSound3D fills two rows, 4 without EAX and 5 with it, so the type alone does not
    // decide. With s_nosound at 1 the first row is shown even though the double reports an open
    // device.
    const SCase devices[] = {
        { 0, "0", "0", 0 },
        { SOUND_WAVEOUT, "0", "0", 1 },
        { SOUND_A3D, "0", "0", 2 },
        { SOUND_DIRECTSOUND, "0", "0", 3 },
        { SOUND_DIRECTSOUND3D, "0", "0", 4 },
        { SOUND_DIRECTSOUND3D, "1", "0", 5 },
        { SOUND_DIRECTSOUND, "0", "1", 0 },
    };
    for (const SCase& c : devices)
    {
        // Written straight into the double, so no open or close takes place in this test.
        mSound.mnType = c.type;
        SetVariable("ds3d_useeax", c.eax);
        SetVariable("s_nosound", c.nosound);
        ClickSettings("Sound");
        ASSERT_TRUE(IsOpen(gSettings.mpSWindow));
        EXPECT_EQ(gSettings.mpSRB->mnSelected, c.device) << "type " << c.type << " eax " << c.eax;
        gSettings.mpSWindow->mfClose();
    }
    struct SQuality { const char* frequency; const char* bits; int index; };
    // A frequency outside the rows, as in 44100/16, falls back to index 0. 22050 with 8 bits shows
    // as index 2, although saving that row writes 16 bits, as the next test expects.
    for (const SQuality& q : { SQuality{ "11025", "8", 0 }, SQuality{ "11025", "16", 1 },
                               SQuality{ "22050", "8", 2 }, SQuality{ "44100", "16", 0 } })
    {
        SetVariable("s_frequency", q.frequency);
        SetVariable("s_bits", q.bits);
        EXPECT_EQ(SoundQualityIndex(), q.index) << q.frequency << "/" << q.bits;
    }
}

TEST_F(SettingsScreens, SoundOkReopensTheChosenDeviceAndSavesIt)
{
    // The profile and the double have to agree on the device in use, so that the chosen row is the
    // only difference OK finds.
    Profile("[Engine]\nAudioDevice=WaveMapper\n");
    mSound.mnType = SOUND_WAVEOUT;
    SetVariable("s_frequency", "11025");
    SetVariable("s_bits", "8");
    Build();
    OpenSoundScreen();
    // This row stands for two settings at once, the DirectSound3D device and useeax=1, and both
    // are checked below.
    gSettings.mpSRB->mnSelected = 5;    // EAX
    gSettings.mpSMSQ->mnSelected = 2;
    // The slider counts hundredths, so 40 is a volume of 0.40; the file gets it without the
    // trailing zero.
    gSettings.mpSVolume->mfSetValue(40);
    Click(Button(gSettings.mpSWindow, "OK"));
    // Device, EAX and quality all changed, yet one close and one start have to cover them.
    EXPECT_EQ(mSound.mnCloses, 1);
    EXPECT_EQ(mSound.mnInits, 1);
    EXPECT_EQ(mSound.mnType, SOUND_DIRECTSOUND3D);
    EXPECT_EQ(Saved("Engine", "AudioDevice"), "DirectSound3D");
    EXPECT_EQ(Saved("DirectSound3D", "useeax"), "1");
    EXPECT_EQ(Saved("Sound", "nosound"), "0");
    EXPECT_EQ(Saved("Sound", "frequency"), "22050");
    EXPECT_EQ(Saved("Sound", "bits"), "16");
    EXPECT_EQ(Saved("Sound", "sfxvolume"), "0.4");
    EXPECT_EQ(gpMessageBox, nullptr);

    // Unchanged device and quality: no restart, the four keys written.
    gpProfile->mfRemoveKey("Sound", "cdvolume");
    // The key is taken out of the file as well, so finding 0.5 there afterwards proves that OK
    // wrote it without a restart.
    SaveProfileSettings();
    OpenSoundScreen();
    Click(Button(gSettings.mpSWindow, "OK"));
    // Still the one start from the first OK.
    EXPECT_EQ(mSound.mnInits, 1);
    EXPECT_EQ(Saved("Sound", "cdvolume"), "0.5");
}

TEST_F(SettingsScreens, ARefusedSoundDeviceGivesThePreviousOneBack)
{
    Profile("[Engine]\nAudioDevice=DirectSound\n");
    mSound.mnType = SOUND_DIRECTSOUND;
    mSound.mRefused = { "A3D" };
    Build();
    OpenSoundScreen();
    // Row 2 is A3D, the name the double refuses.
    gSettings.mpSRB->mnSelected = 2;
    Click(Button(gSettings.mpSWindow, "OK"));
    // The double takes its name from the profile on each start, so the old device name has to be
    // back in the profile before the second attempt. The log shows both attempts in order.
    EXPECT_EQ(mSound.mOpened, (std::vector<std::string>{ "A3D", "DirectSound" }));
    EXPECT_EQ(mSound.mnType, SOUND_DIRECTSOUND);
    EXPECT_EQ(Saved("Engine", "AudioDevice"), "DirectSound");
    // An assert, not an expect, because the next lines read through the pointer.
    ASSERT_NE(gpMessageBox, nullptr);
    EXPECT_STREQ(gpMessageBox->mszCaption, "MusErr");
    EXPECT_EQ(gpMessageBox->mnWidth, 440);
    CloseMessageBox();

    // Both refused: the game goes on without sound and says so.
    mSound.mRefused = { "A3D", "DirectSound" };
    // With both names refused, the second attempt leaves the type at 0 as well. That is not fatal
    // here, unlike a failed return to the previous input or render device.
    OpenSoundScreen();
    gSettings.mpSRB->mnSelected = 2;
    ApplySoundScreen();
    EXPECT_EQ(mSound.mnType, 0);
    EXPECT_TRUE(sys.mfSaid(3, "Can't open audio library"));
    CloseMessageBox();

    // A profile without a device: the sound system's own default comes back
    // and the profile stays without one (not the screen's WaveMapper row).
    Profile("[Sound]\nnosound=0\n");
    mSound.mRefused = { "A3D" };
    // Emptied so that the comparison below sees only the two attempts of this part.
    mSound.mOpened.clear();
    OpenSoundScreen();
    gSettings.mpSRB->mnSelected = 2;
    ApplySoundScreen();
    // "auto" is what the double logs when the key is missing, so the second entry shows that
    // AudioDevice was taken out again before the restart. Writing any name there would have
    // changed this entry.
    EXPECT_EQ(mSound.mOpened, (std::vector<std::string>{ "A3D", "auto" }));
    EXPECT_EQ(Saved("Engine", "AudioDevice"), "<none>");
    CloseMessageBox();
}

TEST_F(SettingsScreens, VolumesTakeEffectAtOnceAndCancelSavesNothing)
{
    struct SCase { const char* stored; int position; const char* shown; };
    // Position and volume differ by a factor of 100: 0.25 sits at 25, 2.5 is held at 100 and shown
    // as 1.00, and -1 is held at 0.
    for (const SCase& c : { SCase{ "0.25", 25, "0.25" }, SCase{ "2.5", 100, "1.00" }, SCase{ "-1", 0, "0.00" } })
    {
        // Set before Build, because the slider is checked straight after it, without the sound
        // screen being opened.
        SetVariable("s_sfxvolume", c.stored);
        Build();
        // A stored volume past the slider's range sets its end.
        EXPECT_EQ(gSettings.mpSVolume->mfGetValue(), c.position) << c.stored;
        EXPECT_STREQ(gSettings.mpSLVData->mpText, c.shown) << c.stored;
        ResetMenu();
        ClearPlayScreens();
    }
    Build();
    OpenSoundScreen();
    gSettings.mpSMVolume->mfSetValue(80);
    // The variable follows the slider before any button is pressed, 80 giving 0.8. Only the file
    // waits for OK, as the check after Cancel shows.
    EXPECT_FLOAT_EQ(GetVariableValue("s_cdvolume"), 0.8f);
    EXPECT_STREQ(gSettings.mpSMLVData->mpText, "0.80");
    Click(Button(gSettings.mpSWindow, "Cancel"));
    EXPECT_FALSE(IsOpen(gSettings.mpSWindow));
    EXPECT_EQ(Saved("Sound", "cdvolume"), "<none>");
    EXPECT_EQ(mSound.mnInits, 0);
}

// ---------------------------------------------------------------- controls

// The input devices as the controls screen reaches them: a device name
// opens a kind, unless it is refused; "GS" without its library comes back
// as DirectInput, as the system's own does.
struct SInputDouble
{
    // 0 after a close, otherwise the kind last opened. Starting at MOUSE_WIN32 makes that the
    // previous device for tests that do not set another.
    int mnKind = MOUSE_WIN32;
    std::vector<std::string> mRefused;
    std::vector<std::string> mOpened;
    int mnCloses = 0;
};
SInputDouble* gpInputDouble;

// The gun as the calibration screens reach it.
struct SGunDouble
{
    int mnKind = MOUSE_GUN;
    int mbConnected[2] = { 1, 1 };
    // Pairs of gun and mode in the order of the calls, so a test can check that a calibration was
    // both started and ended.
    std::vector<std::pair<int, int>> mModes;
};
SGunDouble* gpGunDouble;

// Adds the input and gun doubles, an empty set of key bindings and five taunt strings to the
// settings fixture. Start is the usual way in for the controls tests, while the calibration tests
// need only Build.
class ControlsScreens : public SettingsScreens
{
protected:
    SInputDouble mInput;
    SGunDouble mGun;
    SInputSystem mOldInput;
    SGunSystem mOldGun;

    static void UnbindAll()
    {
        // The bindings are global, so keys bound by an earlier test would show up in the binders.
        // The highest key is included, which also covers the numbers from 1000 up.
        for (int k = gEvent.mfMaxKey(); k >= 0; k--)
            gEvent.mfUnBind(k);
    }
    void SetUp() override
    {
        SettingsScreens::SetUp();
        UnbindAll();
        static std::deque<CVariable> owned;
        if (!FindVariable("m_filter"))
        {
            owned.push_back(CVariable{ "m_filter", "0", 0 });
            owned.back().mfRegister();
        }
        SetVariable("m_filter", "0");
        mOldInput = gSettingsInput;
        mOldGun = gSettingsGun;
        gpInputDouble = &mInput;
        gpGunDouble = &mGun;
        // The close sets the kind to 0, so a refused open that follows leaves no device in use.
        gSettingsInput = { [] { gpInputDouble->mnCloses++; gpInputDouble->mnKind = 0; },
                           [](const char* name) {
                               SInputDouble& d = *gpInputDouble;
                               d.mOpened.push_back(name);
                               // This comparison minds letter case, unlike the one in the sound
                               // double. A refusal returns before the kind is touched.
                               for (const std::string& r : d.mRefused)
                                   if (r == name)
                                       return 0;
                               static const char* const names[] = { "Win32", "DirectInput", "GS", "Joystick" };
                               // The kind is the position in the table plus one, so the names have
                               // to stay in the order of the MOUSE_ constants.
                               for (int k = 0; k < 4; k++)
                                   if (!strcmp(names[k], name))
                                       d.mnKind = k + 1;
                               // The open still reports success, so a screen that looked only at
                               // the return value would take the gun for open. It has to compare
                               // the kind it got with the one it asked for.
                               if (d.mnKind == MOUSE_GUN)
                                   d.mnKind = MOUSE_DIRECTINPUT;   // no gun library here
                               return 1;
                           },
                           [] { return gpInputDouble->mnKind; } };
        gSettingsGun = { [] { return gpGunDouble->mnKind; },
                         [](int gun) { return gpGunDouble->mbConnected[gun]; },
                         [](int gun, int mode) { gpGunDouble->mModes.push_back({ gun, mode }); } };
        // The file has to be written before the strings are loaded from it.
        WriteText("Strings.ini", "[English]\nTAU_STR1=Hello\nTAU_STR2=Bye\nTAU_STR3=Three\nTAU_STR4=Four\n"
                                 "TAU_STR5=Five\n");
        LoadLocalizedStrings();
    }
    void TearDown() override
    {
        gSettingsInput = mOldInput;
        gSettingsGun = mOldGun;
        UnbindAll();
        gLocalizedStrings.mfClear();
        PlayScreens::TearDown();
    }
    // The binder built from a section.
    static CKeyBinder* Binder(const char* name)
    {
        for (int i = 0; i < gControls.mBinders.Num(); i++)
            if (!strcmp(gControls.mBinders[i]->mszCaption, name))
                return gControls.mBinders[i];
        return nullptr;
    }
    static void Press(CKeyBinder* b, int key)
    {
        ASSERT_NE(b, nullptr);
        // The press makes the binder wait for a key, and the key sent next becomes its binding.
        b->mfMouseDown(5, 5, 0);
        b->mfKey(key, 0);
    }
    // The profile read, its bindings loaded, the screens built and the
    // controls screen prepared.
    void Start(const std::string& profile)
    {
        Profile(profile);
        // Has to follow Profile, which replaces the profile object, and come before the screens
        // are prepared, because the binders take their keys from the loaded bindings.
        gEvent.mfLoadBindings(gpProfile);
        Build();
        PrepareControls();
        ASSERT_TRUE(IsOpen(gControls.mpCSWnd));
    }
};

// The shipped bindings: the binders show their keys, and OK writes every one
// of them back as it came.
TEST_F(ControlsScreens, TheShippedBindingsShowInTheirBindersAndOkKeepsThem)
{
    const std::string shipped = ReadFile(NORVA_SOURCE_DIR "/Data/Norva.ini");
    ASSERT_NE(shipped.find("[Input]"), std::string::npos);
    // Takes the text from the section heading to the end of the shipped file, so this test follows
    // that file and the table below has to be kept in step with it.
    const std::string input = shipped.substr(shipped.find("[Input]"));
    Start(input);
    struct SRow
    {
        const char* mpBinder;
        std::set<int> mKeys;
    } rows[] = {
        { "Forward", { 'w', 1000 } },  { "Back", { 's', 1001 } },   { "Step left", { 'a', 1002 } },
        { "Step right", { 'd', 1003 } }, { "Fire", { 1027 } },       { "Jump", { ' ', 1029 } },
        { "Use", { 'e' } },            { "Weapon 1", { '1' } },     { "Weapon 8", { '8' } },
        { "Weapon 9", { '9' } },       { "Next weapon", { 1033 } }, { "Previous weapon", { 1034 } },
        { "Scores", { 9 } },           { "Console", { '`' } },      { "Menu", { 27 } },
        { "Screenshot", { 1024 } },    { "Chat", { 't' } },
    };
    for (const SRow& r : rows)
    {
        CKeyBinder* b = Binder(r.mpBinder);
        ASSERT_NE(b, nullptr) << r.mpBinder;
        // A binder has two key slots, and 0 marks an empty one. Comparing sets leaves open which
        // slot holds which key.
        std::set<int> keys;
        for (int k : { b->mnKey1, b->mnKey2 })
            if (k)
                keys.insert(k);
        EXPECT_EQ(keys, r.mKeys) << r.mpBinder;
    }
    Click(Button(gControls.mpCSWnd, "Ok"));
    EXPECT_FALSE(IsOpen(gControls.mpCSWnd));
    // Every shipped line is in the saved [Input] again.
    size_t lines = 0;
    // Each step starts at a newline, so the heading itself is never checked. The line runs from at
    // + 1 to the next newline; without one, substr stops at the end of the text.
    for (size_t at = input.find('\n'); at != std::string::npos && at + 1 < input.size(); at = input.find('\n', at + 1))
    {
        const std::string line = input.substr(at + 1, input.find('\n', at + 1) - at - 1);
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == ';' || eq == std::string::npos)
            continue;
        lines++;
        // Split at the first equals sign only, because a value such as one with Scale=0.30 holds
        // more of them.
        EXPECT_EQ(Saved("Input", line.substr(0, eq).c_str()), line.substr(eq + 1)) << line;
    }
    // Guards against a loop that passes because it found nothing to compare.
    EXPECT_GE(lines, 30u);
}

TEST_F(ControlsScreens, OkWritesTheBindersTheMouseAxesAndTheMenuSpeed)
{
    // The menu speed moves in steps of 0.1 from 1, so 1.55 is held at step 5, shown as 1.50 and
    // later saved that way.
    Start("[Player]\nMenuSens=1.55\n[Input]\nw=moveforward\nq=weapon_prev\n"
          "MouseX=TurnRight(Control: AnalogDevice, Scale=0.30; Context: Game)\n"
          "MouseY=TurnUp(Control: AnalogDevice, Scale=-0.30; Context: Game)\n");
    EXPECT_STREQ(gControls.mpMenSL->mpText, "1.50");
    // The mouse slider counts tenths: a scale of 0.30 is position 3, and position 25 further down
    // gives 2.50.
    EXPECT_EQ(gControls.mpMSS->mfGetValue(), 3);
    EXPECT_STREQ(gControls.mpMSL->mpText, "0.30");
    // The minus sign of the MouseY scale is what ticks this box; the slider takes the size alone.
    EXPECT_TRUE(gControls.mpIM->mbTicked);
    EXPECT_EQ(Binder("Forward")->mnKey1, 'w');
    // A command binder takes a key and binds the command to it; q is moved
    // from its action to the chat.
    Press(Binder("Chat"), 1017);
    // The second press fills the other slot instead of replacing the first key, so both F5, which
    // is key 1017, and q are saved with the message command.
    Press(Binder("Chat"), 'q');
    EXPECT_EQ(Binder("Previous weapon")->mnKey1, 0) << "every binder reads its keys again";
    gControls.mpMSS->mfSetValue(25);
    gControls.mpFM->mbTicked = 1;
    Click(Button(gControls.mpCSWnd, "Ok"));
    EXPECT_FALSE(IsOpen(gControls.mpCSWnd));
    EXPECT_EQ(Saved("Input", "F5"), "message");
    EXPECT_EQ(Saved("Input", "q"), "message");
    EXPECT_EQ(Saved("Input", "w"), "moveforward");
    EXPECT_EQ(Saved("Input", "MouseX"), "TurnRight(Control: AnalogDevice, Scale=2.50; Context: Game)");
    // The new size goes to both axes, and MouseY keeps its minus sign because the box is still
    // ticked.
    EXPECT_EQ(Saved("Input", "MouseY"), "TurnUp(Control: AnalogDevice, Scale=-2.50; Context: Game)");
    EXPECT_EQ(Saved("Mouse", "Filter"), "1");
    EXPECT_EQ(Saved("Player", "MenuSens"), "1.50");
    // The engine's bindings are what the next start reads from the file.
    ASSERT_NE(gEvent.mfBindings(1025), nullptr);
    EXPECT_EQ(gEvent.mfBindings(1025)->mnAction, ACT_TURNRIGHT);
    EXPECT_FLOAT_EQ(gEvent.mfBindings(1025)->mScale, 2.5f);
    EXPECT_FLOAT_EQ(gEvent.mfBindings(1026)->mScale, -2.5f);
    ASSERT_NE(gEvent.mfBindings(1017), nullptr);
    EXPECT_STREQ(gEvent.mfBindings(1017)->mpText, "message");
    // Clears every binding and loads them again from the saved profile, which shows that the text
    // written for the axis reads back with the same scale and sign.
    UnbindAll();
    gEvent.mfLoadBindings(mProfile.get());
    EXPECT_FLOAT_EQ(gEvent.mfBindings(1026)->mScale, -2.5f);
    EXPECT_EQ(mInput.mnCloses, 0) << "the same device changes nothing";
}

TEST_F(ControlsScreens, WithoutAMouseBindingTheSensitivityStartsAtFive)
{
    // There is no [Input] section at all, so the slider's 50 and the label's 5.00 are the screen's
    // own default.
    Start("[Player]\nMenuSens=0.5\n");
    EXPECT_EQ(gControls.mpMSS->mfGetValue(), 50);
    EXPECT_STREQ(gControls.mpMSL->mpText, "5.00");
    EXPECT_FALSE(gControls.mpIM->mbTicked);
    EXPECT_FLOAT_EQ(gMenu.mMouseSpeed, 1.0f) << "a stored speed below 1 is raised";
    EXPECT_EQ(gControls.mpMenSS->mfGetValue(), 0);
    // The speed is 1 plus a tenth for each step, so 12 gives 1 + 1.2 = 2.2. It takes effect
    // without OK.
    gControls.mpMenSS->mfSetValue(12);
    EXPECT_FLOAT_EQ(gMenu.mMouseSpeed, 2.2f);
    EXPECT_STREQ(gControls.mpMenSL->mpText, "2.20");
}

TEST_F(ControlsScreens, EachTabShowsItsOwnControlsOnly)
{
    Start("");
    struct SCase { const char* button; CMessageReceiver* shown; CMessageReceiver* hidden; };
    // In the last two cases the hidden control is the one the tab before had just shown, so a tab
    // that failed to hide its neighbour's controls would be caught.
    const SCase cases[] = {
        { "Weapons", Binder("Fire"), Binder("Forward") },
        { "Misc", gControls.mpMenSS, gControls.mpMSS },
        { "Taunts", gControls.mapTaunts[0], Binder("Chat") },
        { "Advanced", gControls.mpCSDCB, gControls.mapTaunts[0] },
        { "Movement", gControls.mpIM, gControls.mpCSDCB },
    };
    for (const SCase& c : cases)
    {
        Click(Button(gControls.mpCSWnd, c.button));
        EXPECT_TRUE(c.shown->mbVisible) << c.button;
        EXPECT_FALSE(c.hidden->mbVisible) << c.button;
    }
}

TEST_F(ControlsScreens, OnlyChangedTauntsAreWrittenToTheStrings)
{
    Start("");
    EXPECT_STREQ(gControls.mapTaunts[0]->mszText, "Hello");
    gControls.mapTaunts[1]->mfSetText("BYE");        // same text in other case
    gControls.mapTaunts[2]->mfSetText("Catch me");
    ApplyControls();
    CIniFile strings("Strings.ini", ';');
    // The file still has the old spelling, so a change of letter case alone does not count as a
    // change.
    EXPECT_STREQ(strings.mfGetString("English", "TAU_STR2", ""), "Bye");
    EXPECT_STREQ(strings.mfGetString("English", "TAU_STR3", ""), "Catch me");
    // The strings in memory have to change too, or the menu would show the old taunt until they
    // were loaded again.
    EXPECT_STREQ(MenuText("TAU_STR3"), "Catch me");
    EXPECT_FALSE(sys.mfSaid("TAU_STR2"));
}

TEST_F(ControlsScreens, OnlyTheFirst512InputKeysAreClearedBeforeTheBindersWrite)
{
    // The made-up names k0 to k599 are not among the keys the binders write back. Those cleared
    // therefore stay gone: k0 to k511 make up the 512, and k512 is the first to survive.
    std::string input = "[Input]\n";
    for (int i = 0; i < 600; i++)
        input += "k" + std::to_string(i) + "=say " + std::to_string(i) + "\n";
    Start(input);
    ApplyControls();
    EXPECT_EQ(Saved("Input", "k511"), "<none>");
    EXPECT_EQ(Saved("Input", "k512"), "say 512");
    EXPECT_EQ(Saved("Input", "k599"), "say 599");
}

TEST_F(ControlsScreens, AnInputDeviceThatDoesNotOpenAsChosenGivesThePreviousBack)
{
    struct SCase { const char* what; int before; int chosen; std::vector<std::string> refused; int after;
                   std::vector<std::string> opened; const char* saved; };
    // The rows are 0 for Win32, 1 for DirectInput and 2 for GS. In the second case GS opens but
    // comes back as DirectInput, so the kind does not match the choice and Win32 is opened again.
    // In the third Win32 is refused outright and DirectInput returns.
    const SCase cases[] = {
        { "DirectInput opens", MOUSE_WIN32, 1, {}, MOUSE_DIRECTINPUT, { "DirectInput" }, "DirectInput" },
        { "a gun without its library", MOUSE_WIN32, 2, {}, MOUSE_WIN32, { "GS", "Win32" }, "Win32" },
        { "joystick refused", MOUSE_DIRECTINPUT, 0, { "Win32" }, MOUSE_DIRECTINPUT, { "Win32", "DirectInput" },
          "DirectInput" },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Assigning a fresh value clears the log and the refusals while the object keeps its
        // address, so gpInputDouble stays valid.
        mInput = SInputDouble();
        mInput.mnKind = c.before;
        mInput.mRefused = c.refused;
        // "Before" is no name the double knows. Expecting Win32 or DirectInput in the file shows
        // that the name saved comes from the kind in use, not from the old text.
        Start("[Engine]\nInputDevice=Before\n");
        gControls.mpCSDCB->mnSelected = c.chosen;
        ApplyControls();
        EXPECT_EQ(mInput.mnKind, c.after);
        EXPECT_EQ(mInput.mOpened, c.opened);
        EXPECT_EQ(Saved("Engine", "InputDevice"), c.saved);
        ResetMenu();
        ClearPlayScreens();
    }
    // Neither opens: the program ends with the fatal text.
    mInput = SInputDouble();
    // The fresh double starts as Win32, so the choice of DirectInput fails first and the way back
    // fails next. The fatal error arrives as a thrown text, and the line after the call reports a
    // failure if nothing was thrown.
    mInput.mRefused = { "DirectInput", "Win32" };
    Start("");
    gControls.mpCSDCB->mnSelected = 1;
    try
    {
        ApplyControls();
        ADD_FAILURE() << "no fatal error";
    }
    catch (const char* text)
    {
        EXPECT_STREQ(text, "Can't init input driver 'Win32'");
    }
}

// ---------------------------------------------------------------- calibration

TEST_F(ControlsScreens, CalibrationShowsTheButtonsOfTheConnectedGuns)
{
    Build();
    struct SCase { int kind; int gun1, gun2; const char* label1; const char* label2; bool b1, b2; };
    // The third case swaps the connected flags compared with the second, so the labels and buttons
    // would change if the flags were read while another device is in use.
    const SCase cases[] = {
        { MOUSE_GUN, 1, 1, "G1C", "G2C", true, true },
        { MOUSE_GUN, 0, 1, "G1NC", "G2C", false, true },
        // Another device: nothing changes from the last preparation.
        { MOUSE_WIN32, 1, 0, "G1NC", "G2C", false, true },
    };
    for (const SCase& c : cases)
    {
        mGun.mnKind = c.kind;
        mGun.mbConnected[0] = c.gun1;
        mGun.mbConnected[1] = c.gun2;
        OpenCalibration();
        ASSERT_TRUE(IsOpen(gCalibration.mpCalWnd));
        EXPECT_STREQ(gCalibration.mapGunLabels[0]->mpText, c.label1);
        EXPECT_STREQ(gCalibration.mapGunLabels[1]->mpText, c.label2);
        EXPECT_EQ((bool)gCalibration.mapGunButtons[0]->mbVisible, c.b1);
        EXPECT_EQ((bool)gCalibration.mapGunButtons[1]->mbVisible, c.b2);
        gCalibration.mpCalWnd->mfClose();
    }
}

TEST_F(ControlsScreens, TheTargetWindowSetsTheCalibrationModes)
{
    Build();
    for (const char* button : { "Cancel", "Ok" })
    {
        mGun.mModes.clear();
        OpenCalibration();
        // A leftover count, so that the 0 expected after the click shows the start of a run
        // resetting it.
        gnCalShots = 3;
        Click(gCalibration.mapGunButtons[1]);
        EXPECT_EQ(gnCalGun, 1);
        EXPECT_EQ(gbCalRunning, 1);
        EXPECT_EQ(gnCalShots, 0);
        ASSERT_TRUE(IsOpen(gCalibration.mpTargetWnd));
        // The expected place is 160 - 64 = 96 across and 360 - 64 = 296 down; 160 and 360 are a
        // quarter of the width and three quarters of the height at 640x480.
        EXPECT_EQ(gpCalTarget->mnX, 640 / 4 - 64);
        EXPECT_EQ(gpCalTarget->mnY, 360 - 64);
        Click(Button(gCalibration.mpTargetWnd, button));
        EXPECT_FALSE(IsOpen(gCalibration.mpTargetWnd));
        EXPECT_EQ(gbCalRunning, 0);
        // Both ways out switch the gun from mode 32 to another mode, 16 after Ok and 0 after
        // Cancel. Leaving out the second call would keep the gun in mode 32.
        int end = !strcmp(button, "Ok") ? 16 : 0;
        EXPECT_EQ(mGun.mModes, (std::vector<std::pair<int, int>>{ { 1, 32 }, { 1, end } })) << button;
    }
}

TEST_F(ControlsScreens, TheReLayoutCoversTheNewScreenWithTheTargetWindow)
{
    Build();
    vid_Width.mfSetValue(800);
    vid_Height.mfSetValue(600);
    gMenu.mfResize();
    CFramedWindow* t = gCalibration.mpTargetWnd;
    // The window runs from -60 to 820 and from -20 to 620, so it reaches past all four edges of
    // the 800x600 screen.
    EXPECT_EQ(t->mnX, -60);
    EXPECT_EQ(t->mnY, -20);
    EXPECT_EQ(t->mnWidth, 880);
    EXPECT_EQ(t->mnHeight, 640);
    // The two buttons are placed from the window's own size, 880x640, while the clock and the
    // language label below are placed from the screen's 800x600.
    EXPECT_EQ(gCalibration.mpTargetCancel->mnX, 880 - 131);
    EXPECT_EQ(gCalibration.mpTargetOk->mnX, 880 - 201);
    EXPECT_EQ(gCalibration.mpTargetOk->mnY, 640 - 80);
    EXPECT_EQ(gPlay.mpClock->mnX, 800 - 80);
    EXPECT_EQ(gPlay.mpLanguage->mnX, 800 - 120);
    EXPECT_EQ(gPlay.mpLanguage->mnY, 600 - 20);
}

// ---------------------------------------------------------------- video and render options

// The render object of the switch: its device text, opens that fail on
// request, and a log of the calls the screens make.
class CSwitchRender : public CRecordingRender
{
public:
    std::string mDevice = "DrawGL.Auto";
    // The number of opens still to fail. Each failed one takes it down by one, so 1 refuses the
    // new mode and lets the old one back, and 2 refuses both.
    int mnFailOpens = 0;
    std::vector<std::string> mLog;
    int mfOpen(const char* title) override
    {
        // Logged before the failure check, so refused opens appear in the log too.
        mLog.push_back(std::string("open ") + title);
        if (mnFailOpens > 0)
        {
            mnFailOpens--;
            return 0;
        }
        return CRecordingRender::mfOpen(title);
    }
    void mfClose(int flag) override
    {
        mLog.push_back("close " + std::to_string(flag));
        CRecordingRender::mfClose(flag);
    }
    const char* mfGetDeviceName() override { return mDevice.c_str(); }
    int mfSetDeviceName(const char* name) override
    {
        mLog.push_back(std::string("device ") + name);
        mDevice = name;
        return 1;
    }
};
// Closing the driver sets gpRender to null, so the object has to be found through a pointer of its
// own when the driver opens again.
CSwitchRender* gpSwitchRender;
std::vector<std::string>* gpSwitchLog;
// Counts failing driver loads in the same way as mnFailOpens counts failing opens of the render
// object.
int gnDriverFailures;

class VideoScreens : public SettingsScreens
{
protected:
    CSwitchRender mRender;
    SRenderSystem mOldRender;
    std::vector<std::string> mLog;      // the driver-level calls

    void SetUp() override
    {
        SettingsScreens::SetUp();
        mRender.mfSetFontRecord(95, 6, 10, 2, 4);
        gpRender = &mRender;
        gpSwitchRender = &mRender;
        gpSwitchLog = &mLog;
        gnDriverFailures = 0;
        static std::deque<CVariable> owned;
        static const struct { const char* name; const char* def; int flags; } vars[] = {
            { "r_SkyFlat", "0", 0 }, { "r_SunFlares", "1", 0 }, { "r_Coronas", "1", 0 },
            { "r_SkyQuality", "1", 0 }, { "r_UseBumpmap", "0", 0 }, { "r_NoPortals", "0", 0 },
            { "r_NoLightStyles", "0", 0 }, { "r_NoFog", "0", 0 }, { "r_CurveSubdivisions", "4", 0 },
            { "r_DetailTextures", "1", 0 }, { "r_DynamicLights", "1", 0 }, { "r_nolightcalc", "0", 0 },
            { "d3d_usemipmapping", "1", 0 }, { "r_texprocedures", "1", VF_RESTARTGAME },
            { "r_texresolution", "1", VF_RESTARTGAME }, { "d3d_usetrilinear", "0", 0 },
            { "gl_texturefilter", "GL_LINEAR_MIPMAP_NEAREST", 0 }, { "r_FogNoTess", "1", 0 },
            { "r_SimpleMipmaps", "0", 0 }, { "r_CompressTextures", "0", 0 }, { "r_Shadows", "1", 0 },
            { "r_Texture_Filter_Anisotropic", "0", 0 }, { "r_NoParticles", "0", 0 }, { "r_Trees", "1", 0 },
            { "r_HWLights", "1", 0 }, { "r_NoLightStylesFlare", "1", 0 }, { "r_CurveLodBias", "300", 0 },
            { "r_Curves", "1", 0 }, { "d3d_mipprocedures", "0", 0 }, { "gl_mipprocedures", "1", 0 },
            { "gl_useextensions", "1", 0 }, { "d3d_deviceiid", "0", 0 }, { "viewsize", "100", 0 },
            { "r_UseMultitexture", "1", 0 }, { "r_PortalsRecursive", "1", 0 }, { "r_TextureBits", "16", 0 },
        };
        for (const auto& v : vars)
        {
            CVariable* found = FindVariable(v.name);
            if (!found)
            {
                owned.push_back(CVariable{ v.name, v.def, v.flags });
                owned.back().mfRegister();
                found = &owned.back();
            }
            // A variable the engine already registered may carry other restart flags. They are
            // replaced by the table's, so only the two texture variables marked there ask for a
            // restart.
            found->mnFlags = (found->mnFlags & ~(VF_RESTARTMAP | VF_RESTARTGAME)) | v.flags;
            SetVariable(v.name, v.def);
        }
        for (CVariable* v : { &vid_Width, &vid_Height, &vid_ColorDepth, &vid_FullScreen, &vid_Gamma, &vid_ZDepth })
            if (!v->mfIsRegistered())
                v->mfRegister();
        SetVariable("vid_width", "640");
        SetVariable("vid_height", "480");
        SetVariable("vid_colordepth", "16");
        SetVariable("vid_fullscreen", "1");
        SetVariable("vid_gamma", "1");
        // Comes after all the values are set, since setting them can mark variables as modified
        // and a test would then start with a restart pending.
        ClearModifiedVariables(VF_RESTARTMAP | VF_RESTARTGAME);
        // Has to agree with the device text of mRender, because the driver open below copies this
        // name into it.
        strcpy(gszRenderDevice, "DrawGL.Auto");
        mOldRender = gSettingsRender;
        gSettingsRender = {
            [] {
                gpSwitchLog->push_back("close driver");
                gpRender = nullptr;
            },
            [](void (*restore)()) {
                gpSwitchLog->push_back(std::string("open driver ") + gszRenderDevice);
                if (gnDriverFailures > 0)
                {
                    gnDriverFailures--;
                    return 0;
                }
                // The routine runs only when the open is going to succeed, and before the render
                // object is handed back, so the variables it restores are in place by then.
                // Callers may pass null.
                if (restore)
                    restore();
                gpSwitchRender->mDevice = gszRenderDevice;
                gpRender = gpSwitchRender;
                return 1;
            },
            [] { gpSwitchLog->push_back("close inputs"); },
            [] { gpSwitchLog->push_back("open inputs"); },
            [] { gpSwitchLog->push_back("clear memory"); },
            [] { gpSwitchLog->push_back("reload media"); },
        };
    }
    void TearDown() override
    {
        gSettingsRender = mOldRender;
        // Moved off mRender, which is a member and goes away with the fixture.
        gpRender = &render;
        SettingsScreens::TearDown();
    }
};

TEST_F(VideoScreens, FillShowsTheDriverDeviceAndModeInUse)
{
    Build();
    struct SCase { const char* device; int driver; int glDevice; int d3dDevice; bool customShown; };
    // A -1 marks the device list of the other driver, which is not checked. "DrawGL.Default"
    // matches none of the named rows, so it takes the custom row 3 and brings up the text field.
    // "primary" in lower case still finds its row.
    const SCase cases[] = {
        { "DrawGL.Auto", 0, 0, -1, false },      { "DrawGL.OpenGl32", 0, 1, -1, false },
        { "DrawGL.Default", 0, 3, -1, true },    { "DrawGL.3dfxOGL", 0, 2, -1, false },
        { "DrawD3D8.Secondary", 1, -1, 2, false }, { "DrawD3D8.primary", 1, -1, 1, false },
    };
    for (const SCase& c : cases)
    {
        mRender.mDevice = c.device;
        FillVideoScreen();
        EXPECT_EQ(gVideo.mpVRBRD->mnSelected, c.driver) << c.device;
        EXPECT_EQ((bool)gVideo.mpVRBOpenGLDriver->mbVisible, c.driver == 0) << c.device;
        EXPECT_EQ((bool)gVideo.mpRD4->mbVisible, c.driver == 1) << c.device;
        if (c.glDevice >= 0)
            EXPECT_EQ(gVideo.mpVRBOpenGLDriver->mnSelected, c.glDevice) << c.device;
        if (c.d3dDevice >= 0)
            EXPECT_EQ(gVideo.mpRD4->mnSelected, c.d3dDevice) << c.device;
        EXPECT_EQ((bool)gVideo.mpRDOGLE->mbVisible, c.customShown) << c.device;
    }
    struct SMode { const char* width; const char* depth; int row; };
    // The 16-bit modes start at row 0 and the 32-bit ones at row 6. 800 is the second width, so
    // with 32 bits it is 6 + 1 = 7. The width 1000 is in no row and falls back to the first of its
    // depth, 6.
    for (const SMode& m : { SMode{ "640", "16", 0 }, SMode{ "800", "32", 7 }, SMode{ "1600", "16", 5 },
                            SMode{ "1000", "32", 6 } })
    {
        SetVariable("vid_width", m.width);
        SetVariable("vid_colordepth", m.depth);
        EXPECT_EQ(DisplayModeRow(), m.row) << m.width << "x" << m.depth;
    }
}

TEST_F(VideoScreens, OkWithoutAChangeRestartsNothingAndSavesTheVideoKeys)
{
    Build();
    ClickSettings("Video");
    ASSERT_TRUE(IsOpen(gVideo.mpVideoWnd));
    // Leaves only the calls made by the OK click.
    mRender.mLog.clear();
    Click(Button(gVideo.mpVideoWnd, "Ok"));
    EXPECT_EQ(mRender.mLog, std::vector<std::string>{});
    EXPECT_EQ(mLog, std::vector<std::string>{});
    // Unlike the game options, the video keys are written even when nothing changed.
    EXPECT_EQ(Saved("Video", "width"), "640");
    EXPECT_EQ(Saved("Video", "fullscreen"), "1");
    EXPECT_EQ(Saved("Engine", "RenderDevice"), "DrawGL.Auto");
}

TEST_F(VideoScreens, ANewModeRestartsTheRenderObjectInPlace)
{
    Build();
    FillVideoScreen();
    gVideo.mpVRLB->mfSelect(7);         // 800x600x32
    gVideo.mpRD5->mnSelected = 1;       // windowed
    // Brightness two steps up: saved at once.
    gVideo.mpDSBrig->mfSetValue(gVideo.mpDSBrig->mfGetValue() + 2);
    // The slider counts twentieths: a gamma of 1 is position 20, and 22 / 20 = 1.1.
    EXPECT_EQ(Saved("Video", "gamma"), "1.1");
    mRender.mLog.clear();
    ApplyVideoScreen();
    // The device name is set between the close and the open. The driver itself stays loaded, which
    // is why the second log has no driver entries.
    EXPECT_EQ(mRender.mLog, (std::vector<std::string>{ "close 1", "device DrawGL.Auto", "open Quillbrook" }));
    // The inputs stay closed until the render object is open again and the media are back.
    EXPECT_EQ(mLog, (std::vector<std::string>{ "close inputs", "reload media", "open inputs" }));
    EXPECT_EQ(vid_Width.mValue, 800);
    EXPECT_EQ(vid_ColorDepth.mValue, 32);
    EXPECT_EQ(vid_FullScreen.mValue, 0);
    // A flag left set would ask for the same restart again on the next OK.
    EXPECT_FALSE(vid_Width.mnFlags & VF_MODIFIED);
    EXPECT_EQ(Saved("Video", "width"), "800");
    EXPECT_EQ(Saved("Video", "height"), "600");
    EXPECT_EQ(Saved("Video", "colordepth"), "32");
    EXPECT_EQ(Saved("Video", "fullscreen"), "0");
    EXPECT_EQ(((CWindow*)gpDesktop)->mnWidth, 800) << "the menu laid out again";
}

TEST_F(VideoScreens, ARefusedModeGivesThePreviousOneBackOrEndsTheProgram)
{
    Build();
    FillVideoScreen();
    gVideo.mpVRLB->mfSelect(8);
    // Refuses the new mode once; the next open, with the old mode, goes through.
    mRender.mnFailOpens = 1;
    ApplyVideoScreen();
    EXPECT_EQ(vid_Width.mValue, 640);
    EXPECT_EQ(vid_FullScreen.mValue, 1);
    EXPECT_EQ(Saved("Video", "width"), "640");
    ASSERT_NE(gpMessageBox, nullptr);
    EXPECT_STREQ(gpMessageBox->mszCaption, "VidErr");
    CloseMessageBox();

    FillVideoScreen();
    gVideo.mpVRLB->mfSelect(8);
    // Refuses the old mode as well, which leaves nothing to go back to.
    mRender.mnFailOpens = 2;
    try
    {
        ApplyVideoScreen();
        ADD_FAILURE() << "no fatal error";
    }
    catch (const char* text)
    {
        EXPECT_STREQ(text, "Can't init render driver 'DrawGL.Auto'");
    }
}

TEST_F(VideoScreens, ACustomDeviceNameGoesIntoRenderDeviceCutToItsField)
{
    Build();
    FillVideoScreen();
    gVideo.mpVRBOpenGLDriver->mnSelected = 3;
    gVideo.mpRDOGLE->mfSetText("MyGL");
    ApplyVideoScreen();
    // The custom text is put behind the driver's prefix.
    EXPECT_EQ(Saved("Engine", "RenderDevice"), "DrawGL.MyGL");
    EXPECT_EQ(mRender.mDevice, "DrawGL.MyGL");

    FillVideoScreen();
    // "MyGL" matches no named row, so a new fill reads it back as custom and takes the text after
    // the prefix.
    EXPECT_EQ(gVideo.mpVRBOpenGLDriver->mnSelected, 3);
    EXPECT_STREQ(gVideo.mpRDOGLE->mszText, "MyGL");
    gVideo.mpRDOGLE->mfSetText(std::string(200, 'x').c_str());
    ApplyVideoScreen();
    // 31 of the 200 characters are kept, not counting the "DrawGL." prefix.
    EXPECT_EQ(Saved("Engine", "RenderDevice"), "DrawGL." + std::string(31, 'x'));
    EXPECT_TRUE(sys.mfSaid(3, "longer than 31 characters: cut"));
}

TEST_F(VideoScreens, ADriverThatDoesNotLoadGivesThePreviousDriverBack)
{
    Build();
    FillVideoScreen();
    gVideo.mpVRBRD->mnSelected = 1;
    // Assigning the selection does not run the callback, so the test calls it to swap the device
    // lists as a click would.
    gVideo.mpVRBRD->mpfnOnSelect(gVideo.mpVRBRD);
    EXPECT_TRUE(gVideo.mpRD4->mbVisible);
    EXPECT_FALSE(gVideo.mpRD3->mbVisible);
    gVideo.mpVRLB->mfSelect(7);
    gnDriverFailures = 1;
    ApplyVideoScreen();
    // The new driver fails, so the old one is opened next, and only then do the media and the
    // inputs come back, once for both attempts.
    EXPECT_EQ(mLog, (std::vector<std::string>{ "clear memory", "close driver", "close inputs",
                                               "open driver DrawD3D8.Auto", "open driver DrawGL.Auto",
                                               "reload media", "open inputs" }));
    // The close had set it to null; the second driver open has to put it back.
    EXPECT_EQ(gpRender, &mRender);
    // The restore routine brought the previous mode back before the open.
    EXPECT_EQ(vid_Width.mValue, 640);
    EXPECT_EQ(Saved("Engine", "RenderDevice"), "DrawGL.Auto");
    ASSERT_NE(gpMessageBox, nullptr);
    EXPECT_STREQ(gpMessageBox->mszCaption, "VidErr");
    CloseMessageBox();

    // The switch that works leaves the new driver in use.
    mLog.clear();
    FillVideoScreen();
    gVideo.mpVRBRD->mnSelected = 1;
    gVideo.mpRD4->mnSelected = 1;
    ApplyVideoScreen();
    EXPECT_EQ(Saved("Engine", "RenderDevice"), "DrawD3D8.Primary");
    EXPECT_EQ(gpMessageBox, nullptr);
    FillVideoScreen();
    EXPECT_EQ(gVideo.mpVRBRD->mnSelected, 1);

    // Neither loads: the fatal text.
    gVideo.mpVRBRD->mnSelected = 0;
    // Direct3D with the Primary device is in use by now. OpenGL fails first, then Primary on the
    // way back, so the fatal text names the previous driver and not the chosen one.
    gnDriverFailures = 2;
    try
    {
        ApplyVideoScreen();
        ADD_FAILURE() << "no fatal error";
    }
    catch (const char* text)
    {
        EXPECT_STREQ(text, "Can't open render library 'DrawD3D8.Primary'");
    }
}

TEST_F(VideoScreens, StoredBrightnessAndViewSizeAreHeldInsideTheSlidersAndAStartWritesNothing)
{
    struct SCase { const char* gamma; int position; const char* shown; };
    // Position is gamma times 20: 1.2 gives 24, while 5 would give 100 and is held at 60, which is
    // 3.00. The view size of 120 is held at 100.
    for (const SCase& c : { SCase{ "1.2", 24, "1.20" }, SCase{ "5", 60, "3.00" } })
    {
        SetVariable("vid_gamma", c.gamma);
        SetVariable("viewsize", "120");
        Build();
        EXPECT_EQ(gVideo.mpDSBrig->mfGetValue(), c.position) << c.gamma;
        EXPECT_STREQ(gVideo.mpDLBrig->mpText, c.shown) << c.gamma;
        EXPECT_STREQ(gVideo.mpDLSSAct->mpText, "100%");
        EXPECT_EQ(Saved("Video", "gamma"), "<none>") << "a start leaves the profile as it is";
        EXPECT_EQ(Saved("Host", "viewsize"), "<none>");
        ResetMenu();
        ClearPlayScreens();
    }
    // A move of either slider sets its variable and saves it at once.
    Build();
    gVideo.mpDSBrig->mfSetValue(30);
    gVideo.mpDSSize->mfSetValue(90);
    // Position 30 stands for 30 / 20 = 1.5, whereas the view size slider holds the percentage
    // itself.
    EXPECT_FLOAT_EQ(GetVariableValue("vid_gamma"), 1.5f);
    EXPECT_EQ(Saved("Video", "gamma"), "1.5");
    EXPECT_EQ(GetVariableValue("viewsize"), 90);
    EXPECT_EQ(Saved("Host", "viewsize"), "90");
    EXPECT_STREQ(gVideo.mpDLSSAct->mpText, "90%");
}

TEST_F(VideoScreens, RenderRowsShowTheirVariablesByTheirRules)
{
    SetVariable("r_SkyFlat", "1");          // inverted: index 1
    SetVariable("r_SunFlares", "0");        // direct: index 1
    SetVariable("r_CurveSubdivisions", "6");
    SetVariable("gl_texturefilter", "gl_linear_mipmap_linear");
    Build();
    // The array counts from 0, so the comments' row 9 is rows[8] and their row 16 is rows[15].
    COptionRow** rows = gVideo.mapRenderRows;
    EXPECT_EQ(rows[0]->mnSelected, 1);
    EXPECT_EQ(rows[1]->mnSelected, 1);
    EXPECT_EQ(rows[2]->mnSelected, 0);
    // 6 subdivisions belong to index 2. The later value 5 belongs to no choice, which is why that
    // fill leaves the index as it was.
    EXPECT_EQ(rows[8]->mnSelected, 2);
    EXPECT_EQ(rows[15]->mnSelected, 0) << "OpenGL: Trilinear";
    EXPECT_EQ(rows[15]->mnItems, 2);
    EXPECT_STREQ(rows[15]->mpItems[0]->mpszText, "Trilinear");
    // Curves 5 leave row 9 as the last fill left it.
    SetVariable("r_CurveSubdivisions", "5");
    FillRenderOptions();
    EXPECT_EQ(rows[8]->mnSelected, 2);
    // Direct3D: row 16 from d3d_usetrilinear.
    mRender.mDevice = "DrawD3D8.Auto";
    SetVariable("d3d_usetrilinear", "0");
    FillRenderOptions();
    // Trilinear comes first in this row, so a variable of 0 gives index 1 and a variable of 1
    // gives index 0.
    EXPECT_EQ(rows[15]->mnSelected, 1);
    SetVariable("d3d_usetrilinear", "1");
    FillRenderOptions();
    EXPECT_EQ(rows[15]->mnSelected, 0);
    // The row means the same under both drivers, but only the variable of the driver in use may be
    // written.
    ApplyRenderOptions();
    EXPECT_EQ(GetVariableValue("d3d_usetrilinear"), 1);
    EXPECT_STREQ(GetVariableString("gl_texturefilter"), "gl_linear_mipmap_linear") << "untouched under Direct3D";
}

TEST_F(VideoScreens, RenderOkRestartsOnlyForVariablesThatAskForIt)
{
    Build();
    gVideo.mpRD6->mnSelected = 0;
    struct SCase { int row; const char* what; int restarts; };
    // Index 2 belongs to r_Coronas, which carries no restart flag; index 14 belongs to
    // r_texresolution, which the fixture marked VF_RESTARTGAME.
    for (const SCase& c : { SCase{ 2, "coronas", 0 }, SCase{ 14, "texture resolution", 1 } })
    {
        Open(gVideo.mpRendWnd);
        FillRenderOptions();
        mRender.mLog.clear();
        COptionRow* row = gVideo.mapRenderRows[c.row];
        // Turns a row with two choices to the other one.
        row->mnSelected = 1 - row->mnSelected;
        Click(Button(gVideo.mpRendWnd, "Ok"));
        // Counts the opens alone, since one restart logs other calls around its open.
        int opens = 0;
        for (const std::string& l : mRender.mLog)
            opens += l == "open Quillbrook";
        EXPECT_EQ(opens, c.restarts) << c.what;
        // The preset row of the video screen was set to 0 above, and OK has to bring it in line
        // with the variables as they now stand.
        EXPECT_EQ(gVideo.mpRD6->mnSelected, ClassifyRenderVariables()) << c.what;
        // Drops what this case left modified, so the next one counts only its own restart.
        ClearModifiedVariables(VF_RESTARTMAP | VF_RESTARTGAME);
    }
    EXPECT_EQ(Saved("Render", "Coronas"), "0");
    EXPECT_EQ(Saved("Render", "texresolution"), "0");
    EXPECT_EQ(Saved("OpenGL", "texturefilter"), "GL_LINEAR_MIPMAP_NEAREST");
    EXPECT_EQ(Saved("Direct3D", "usetrilinear"), "<none>") << "the other driver's keys stay";
}

TEST_F(VideoScreens, EachPresetJustAppliedClassifiesAsItself)
{
    Build();
    for (const char* device : { "DrawGL.Auto", "DrawD3D8.Auto" })
        for (int preset = 0; preset < 3; preset++)
        {
            mRender.mDevice = device;
            // Follows the change of device text, so that applying and classifying the preset go by
            // the new driver.
            ReadRenderDevice();
            ApplyPreset(preset);
            // The answers 0 to 2 are the presets, and 3 means that the variables fit none of them.
            // Both drivers are tried because their texture filter is kept in different variables.
            EXPECT_EQ(ClassifyRenderVariables(), preset) << device << " preset " << preset;
        }
    // One switch off the high preset: custom.
    ApplyPreset(2);
    SetVariable("r_Trees", "0");
    EXPECT_EQ(ClassifyRenderVariables(), 3);
    // The preset row of the video screen applies its preset on OK.
    mRender.mDevice = "DrawGL.Auto";
    FillVideoScreen();
    gVideo.mpRD6->mnSelected = 0;
    ApplyVideoScreen();
    // Preset 0 brings its own filter and switches portals off, and the fill below has to recognise
    // it again from the variables.
    EXPECT_STREQ(GetVariableString("gl_texturefilter"), "GL_LINEAR_MIPMAP_NEAREST");
    EXPECT_EQ(Saved("Render", "NoPortals"), "1");
    FillVideoScreen();
    EXPECT_EQ(gVideo.mpRD6->mnSelected, 0);
}

} // namespace
