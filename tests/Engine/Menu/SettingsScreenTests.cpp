// The settings screens built from the shipped Interface.ini over a profile of
// the test's own: game and network options, player setup and its skins, and
// the sound screen over a sound system double.
#include "MenuFixture.h"
#include "ScreenFixture.h"
#include "Engine/App/EngineMain.h"
#include "Engine/Client/Interface/ScrollBar.h"
#include "Engine/Client/Interface/SettingsScreens.h"
#include "Engine/Sound/SoundDevice.h"
#include <deque>

namespace {

// The sound system as the screen reaches it: a device opens by the
// profile's AudioDevice unless its name is in the refused list.
struct SSoundDouble
{
    std::vector<std::string> mRefused;
    int mnType = 0;
    int mnCloses = 0, mnInits = 0;
    std::vector<std::string> mOpened;   // device texts tried, in order
};
SSoundDouble* gpSoundDouble;

void DoubleClose()
{
    gpSoundDouble->mnCloses++;
    gpSoundDouble->mnType = 0;
}

void DoubleInit()
{
    SSoundDouble& d = *gpSoundDouble;
    d.mnInits++;
    d.mnType = 0;
    if (GetVariableValue("s_nosound") != 0)
        return;
    std::string name = gpProfile->mfGetString("Engine", "AudioDevice", "auto");
    d.mOpened.push_back(name);
    for (const std::string& r : d.mRefused)
        if (!strcasecmp(r.c_str(), name.c_str()))
            return;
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
        for (const auto& v : vars)
            SetVariable(v.name, v.def);
        mOldSound = gSettingsSound;
        gpSoundDouble = &mSound;
        gSettingsSound = { DoubleClose, DoubleInit, DoubleType, DoubleOpened };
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
        for (int k = 0; k < gPlay.mpSetWnd->mnChildEnd; k++)
            if (auto* p = dynamic_cast<CPushButton*>(gPlay.mpSetWnd->mfChild(k)))
                if (!strcmp(p->mszCaption, section))
                    b = p;
        ASSERT_NE(b, nullptr) << section;
        Open(gPlay.mpSetWnd);
        Click(b);
    }
};

// ---------------------------------------------------------------- game options

TEST_F(SettingsScreens, GameOptionsShowTheProfileAndOkWritesOnlyWhatChanged)
{
    Profile("[Client]\nidentitytarget=1\nalwaysrun=2\n[Screen]\ndrawfps=0\n"
            "[ClientGame]\nnoshadows=1\ncartridgeCaseTime=0.5\n");
    Build();
    ClickSettings("Game options");
    ASSERT_TRUE(IsOpen(gSettings.mpGameOptWnd));
    COptionRow** rows = gSettings.mapGameRows;
    struct SCase { int row; int index; const char* what; };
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
    Click(Button(gSettings.mpGameOptWnd, "Ok"));
    EXPECT_FALSE(IsOpen(gSettings.mpGameOptWnd));
    EXPECT_EQ(Saved("Screen", "drawfps"), "1");
    EXPECT_EQ(GetVariableValue("scr_drawfps"), 1);
    EXPECT_EQ(Saved("Client", "alwaysrun"), "2");
    EXPECT_EQ(Saved("ClientGame", "noshadows"), "0");
    EXPECT_EQ(GetVariableValue("cg_noshadows"), 0);
    EXPECT_EQ(Saved("ClientGame", "nomarks"), "<none>");
    EXPECT_EQ(Saved("ClientGame", "cartridgeCaseTime"), "3.500000");
    EXPECT_FLOAT_EQ(GetVariableValue("cg_cartridgeCaseTime"), 3.5f);

    // A second OK without a fill writes the changed options no more.
    gpProfile->mfSetString("Screen", "drawfps", "7");
    ApplyGameOptions();
    EXPECT_EQ(Saved("Screen", "drawfps"), "7");
}

TEST_F(SettingsScreens, NetworkSpeedFollowsTheRateAndOkSetsIt)
{
    Build();
    struct SCase { const char* rate; int index; };
    for (const SCase& c : { SCase{ "2500", 0 }, SCase{ "3000", 1 }, SCase{ "3500", 2 }, SCase{ "5000", 3 },
                            SCase{ "100000", 4 } })
    {
        SetVariable("rate", c.rate);
        ClickSettings("Network");
        ASSERT_TRUE(IsOpen(gSettings.mpNetOptWnd));
        EXPECT_EQ(gSettings.mpNetRateRB->mnSelected, c.index) << "rate " << c.rate;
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
    EXPECT_STREQ(gSettings.mpPSSP->mPicture.mszName, "Skin3Pic");
    EXPECT_EQ(gSettings.mpPSSP->mPicture.mnWidth, 128);
    // Type 2 shows the second cell; type 0 hides the preview.
    EXPECT_STREQ(gSettings.mpPSCP->mPicture.mszName, "InterCrosshairs");
    EXPECT_EQ(gSettings.mpPSCP->mPicture.mnLeft, 32);
    EXPECT_EQ(gSettings.mpPSCP->mPicture.mnWidth, 32);
    EXPECT_TRUE(gSettings.mpPSCP->mbVisible);
    gSettings.mpPSCS->mfSetValue(0);
    EXPECT_FALSE(gSettings.mpPSCP->mbVisible);
    gSettings.mpPSSS->mfSetValue(1);
    EXPECT_STREQ(gSettings.mpPSSP->mPicture.mszName, "First");
    // Cancel brings back the stored choices.
    Click(Button(gSettings.mpPlayerSetupWnd, "Cancel"));
    EXPECT_EQ(gnSelectedSkin, 3);
    EXPECT_EQ(gnCrosshairType, 2);
    EXPECT_EQ(gSettings.mpPSCS->mfGetValue(), 2);
    EXPECT_TRUE(gSettings.mpPSCP->mbVisible);
    EXPECT_STREQ(gSettings.mpPSSP->mPicture.mszName, "Skin3Pic");
}

TEST_F(SettingsScreens, SkinPictureNamesReplaceTheFirstDirectiveOnly)
{
    struct SCase { const char* text; int index; const char* name; };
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
        if (gSkins.Num() > 1)
            gSettings.mpPSSS->mfSetValue(1);
        gSettings.mpPSCS->mfSetValue(3);
        SetVariable("cl_color", "0");
        Click(Button(gSettings.mpPlayerSetupWnd, "Ok"));
        EXPECT_EQ(Commands(), c.commands);
        EXPECT_EQ(Saved("Client", "name"), "Tom Test");
        EXPECT_EQ(Saved("Client", "color"), c.color);
        EXPECT_EQ(Saved("Client", "model"), c.model);
        EXPECT_EQ(Saved("Client", "crosshairetype"), "3");
        if (!strcmp(c.color, "2"))
            EXPECT_EQ(GetVariableValue("cl_color"), 1) << "the skin index until the command runs";
        ResetMenu();
        ClearPlayScreens();
    }
}

TEST_F(SettingsScreens, SkinListKeepsItsFieldsAndLeavesUnfitSkinsOut)
{
    std::string longModel(60, 'm');
    WriteSkins("[TotalSkins]\nNum=300\n[Skin0]\nModel=" + longModel + "\nColor=4\n"
               "[Skin1]\nModel=bad;quit\nColor=1\n");
    LoadSkins();
    // 300 skins asked: 256 read, the one with ';' left out.
    ASSERT_EQ(gSkins.Num(), 255);
    EXPECT_EQ(std::string(gSkins[0].mszModel), longModel.substr(0, 51));
    EXPECT_EQ(gSkins[0].mnColor, 4);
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
        mSound.mnType = c.type;
        SetVariable("ds3d_useeax", c.eax);
        SetVariable("s_nosound", c.nosound);
        ClickSettings("Sound");
        ASSERT_TRUE(IsOpen(gSettings.mpSWindow));
        EXPECT_EQ(gSettings.mpSRB->mnSelected, c.device) << "type " << c.type << " eax " << c.eax;
        gSettings.mpSWindow->mfClose();
    }
    struct SQuality { const char* frequency; const char* bits; int index; };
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
    Profile("[Engine]\nAudioDevice=WaveMapper\n");
    mSound.mnType = SOUND_WAVEOUT;
    SetVariable("s_frequency", "11025");
    SetVariable("s_bits", "8");
    Build();
    OpenSoundScreen();
    gSettings.mpSRB->mnSelected = 5;    // EAX
    gSettings.mpSMSQ->mnSelected = 2;
    gSettings.mpSVolume->mfSetValue(40);
    Click(Button(gSettings.mpSWindow, "OK"));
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
    SaveProfileSettings();
    OpenSoundScreen();
    Click(Button(gSettings.mpSWindow, "OK"));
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
    gSettings.mpSRB->mnSelected = 2;
    Click(Button(gSettings.mpSWindow, "OK"));
    EXPECT_EQ(mSound.mOpened, (std::vector<std::string>{ "A3D", "DirectSound" }));
    EXPECT_EQ(mSound.mnType, SOUND_DIRECTSOUND);
    EXPECT_EQ(Saved("Engine", "AudioDevice"), "DirectSound");
    ASSERT_NE(gpMessageBox, nullptr);
    EXPECT_STREQ(gpMessageBox->mszCaption, "MusErr");
    EXPECT_EQ(gpMessageBox->mnWidth, 440);
    CloseMessageBox();

    // Both refused: the game goes on without sound and says so.
    mSound.mRefused = { "A3D", "DirectSound" };
    OpenSoundScreen();
    gSettings.mpSRB->mnSelected = 2;
    ApplySoundScreen();
    EXPECT_EQ(mSound.mnType, 0);
    EXPECT_TRUE(sys.mfSaid(3, "Can't open audio library"));
    CloseMessageBox();
}

TEST_F(SettingsScreens, VolumesTakeEffectAtOnceAndCancelSavesNothing)
{
    struct SCase { const char* stored; int position; const char* shown; };
    for (const SCase& c : { SCase{ "0.25", 25, "0.25" }, SCase{ "2.5", 100, "1.00" }, SCase{ "-1", 0, "0.00" } })
    {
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
    EXPECT_FLOAT_EQ(GetVariableValue("s_cdvolume"), 0.8f);
    EXPECT_STREQ(gSettings.mpSMLVData->mpText, "0.80");
    Click(Button(gSettings.mpSWindow, "Cancel"));
    EXPECT_FALSE(IsOpen(gSettings.mpSWindow));
    EXPECT_EQ(Saved("Sound", "cdvolume"), "<none>");
    EXPECT_EQ(mSound.mnInits, 0);
}

} // namespace
