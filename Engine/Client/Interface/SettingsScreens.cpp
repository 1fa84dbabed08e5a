// The game options, network options, player setup and sound screens.
#include "Engine/Client/Interface/SettingsScreens.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Client/Interface/EditLine.h"
#include "Engine/Client/Interface/Factories.h"
#include "Engine/Client/Interface/FramedWindow.h"
#include "Engine/Client/Interface/Label.h"
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Client/Interface/MenuScreens.h"
#include "Engine/Client/Interface/PlayScreens.h"
#include "Engine/Client/Interface/ScrollBar.h"
#include "Engine/Sound/Sound.h"
#include "Shared/Basic/IniFile.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

// Builds four settings windows and moves their values between controls, engine variables and the
// profile. InstallSettingsScreens registers the builders and the handlers that open the windows; a
// builder creates the controls and keeps their pointers in gSettings, which the fill, apply and
// preview functions share. Game, network and sound controls are set from current values just
// before their window opens, while player setup keeps its state in gnSelectedSkin and
// gnCrosshairType from the build on. An OK handler reads the controls back and applies them.
// Volume sliders differ: moving one changes its variable at once, and OK only stores it.
SSettingsScreens gSettings;
// One value per row of kGameRows, as last read from the profile or written by WriteGameOption.
// ApplyGameOptions compares against it to skip rows that didn't change.
float gaGameOptionStored[GAME_OPTION_ROWS];
TArray<SSkinEntry> gSkins;
// Index into gSkins, not the number in a SkinN section name; the two part when LoadSkins skips an
// entry. It may be 0 with an empty list, so users check it against gSkins.Num().
int gnSelectedSkin;
// 0 means no crosshair picture; a type from 1 up picks a cell of the crosshair picture.
int gnCrosshairType;

static void EngineSoundClose() { gSound.mfClose(); }
static void EngineSoundInit() { gSound.mfInit(); }
static int  EngineSoundType() { return gSound.mfDeviceType(); }
static int  EngineSoundOpened() { return gSound.mpDevice != nullptr; }
// The sound screen reaches the sound system only through these four pointers. They are filled by
// position, so their order must match the members of SSoundSystem.
SSoundSystem gSettingsSound = { EngineSoundClose, EngineSoundInit, EngineSoundType, EngineSoundOpened };

// Hands the control back with its own type, so a builder can add it, store it and test it in one
// expression. A null control passes through unadded, which is why builders test the result before
// using it.
template <class T> static T* Add(CWindow* w, T* control)
{
    if (w && control)
        w->mfAddChild(control);
    return control;
}

static void Open(CWindow* w)
{
    if (w)
        gMenu.mMain.mfOpen(w, false);
}

// A missing row counts as choice 0, the same as a row whose first item is selected.
int SelectedIndex(COptionRow* row) { return row ? row->mnSelected : 0; }

// An index outside the row's items leaves the old selection in place, so items must be added
// before a choice can be set.
void Select(COptionRow* row, int index)
{
    if (row && index >= 0 && index < row->mnItems)
        row->mnSelected = index;
}

void SetVariableInt(const char* variable, int value)
{
    // Enough for any 32-bit int: the longest, -2147483648, takes 11 characters and the terminator.
    char text[16];
    snprintf(text, sizeof text, "%i", value);
    SetVariable(variable, text);
}

// Uses the range the slider has at the time of the call, so the range must be set first. With a
// range of 0 to 4, a value of 9 becomes 4 and -1 becomes 0.
void SetSliderClamped(CSlider* slider, int value)
{
    if (!slider)
        return;
    if (value < slider->mnMin)
        value = slider->mnMin;
    if (value > slider->mnMax)
        value = slider->mnMax;
    slider->mfSetValue(value);
}

// ---------------------------------------------------------------- game options

namespace {
// How a stored value maps to the two choices. ON_FIRST has nonzero as choice 0; OFF_FIRST has zero
// as choice 0, used for variables that switch something off, such as cg_noshadows; CARTRIDGE holds
// a float that is 3.5 or 0.
enum { KIND_ON_FIRST, KIND_OFF_FIRST, KIND_CARTRIDGE };
// Ties one row's label and control sections to the variable it sets and to the profile section and
// key that keep it.
struct SGameOptionRow
{
    const char* mpLabel;
    const char* mpRow;
    const char* mpVariable;
    const char* mpSection;
    const char* mpKey;
    int         mnKind;
};
// The position here is also the index into gSettings.mapGameRows and gaGameOptionStored, so all
// three share one order.
const SGameOptionRow kGameRows[GAME_OPTION_ROWS] = {
    { "GOLIT", "GOITRB", "cl_identitytarget", "Client", "identitytarget", KIND_ON_FIRST },
    { "GOLMW", "GOMWRB", "cg_nomarks", "ClientGame", "nomarks", KIND_OFF_FIRST },
    { "GOLDF", "GODFRB", "scr_drawfps", "Screen", "drawfps", KIND_ON_FIRST },
    { "GOLAR", "GOARRB", "cl_alwaysrun", "Client", "alwaysrun", KIND_ON_FIRST },
    { "GOLBC", "GOBCRRB", "cg_blood", "ClientGame", "blood", KIND_ON_FIRST },
    { "GOSIC", "GOSIRB", "cg_iconitems", "ClientGame", "iconitems", KIND_ON_FIRST },
    { "GOSIH", "GOSIRH", "v_drawgun", "View", "drawgun", KIND_ON_FIRST },
    { "GOSICar", "GOSCarRB", "cg_cartridgeCaseTime", "ClientGame", "cartridgeCaseTime", KIND_CARTRIDGE },
    { "GOSIGib", "GOSGibRB", "cg_gibs", "ClientGame", "gibs", KIND_ON_FIRST },
    { "GOSISP", "GOSSPRB", "cg_nosplash", "ClientGame", "nosplash", KIND_OFF_FIRST },
    { "GOSISH", "GOSSHRB", "cg_noshadows", "ClientGame", "noshadows", KIND_OFF_FIRST },
    { "GO13L", "GO13RB", "cg_smoketrail", "ClientGame", "smoketrail", KIND_ON_FIRST },
    { "GO14L", "GO14RB", "cl_autoswitch", "Client", "autoswitch", KIND_ON_FIRST },
};
}

// Reads the profile rather than the live variables. A missing key or profile counts as 0, which
// selects choice 1 for ON_FIRST rows and choice 0 for OFF_FIRST rows.
void FillGameOptions()
{
    for (int i = 0; i < GAME_OPTION_ROWS; i++)
    {
        const SGameOptionRow& r = kGameRows[i];
        float v = 0;
        // The cartridge time is read as a float because it is stored as 3.5; the other rows hold
        // whole numbers.
        if (gpProfile)
            v = r.mnKind == KIND_CARTRIDGE ? gpProfile->mfGetFloat(r.mpSection, r.mpKey, 0)
                                           : (float)gpProfile->mfGetInt(r.mpSection, r.mpKey, 0);
        gaGameOptionStored[i] = v;
        int index;
        switch (r.mnKind)
        {
        case KIND_ON_FIRST: index = v != 0 ? 0 : 1; break;
        case KIND_OFF_FIRST: index = v != 0 ? 1 : 0; break;
        // The float is truncated before the test: 3.5 becomes 3 and selects choice 0, while 0.5
        // becomes 0 and selects choice 1.
        default: index = (int)v != 0 ? 0 : 1; break;
        }
        Select(gSettings.mapGameRows[i], index);
    }
}

// Sets the variable and the key to 0 or 1; the stored value follows, so a
// second OK without a fill writes nothing again.
static void WriteGameOption(int i, int on)
{
    const SGameOptionRow& r = kGameRows[i];
    SetVariable(r.mpVariable, on ? "1" : "0");
    SetIniInt(r.mpSection, r.mpKey, on);
    gaGameOptionStored[i] = (float)on;
}

// Turns each selected choice back into a value by its row's kind, the reverse of FillGameOptions,
// which must have run first so that the stored values are current.
void ApplyGameOptions()
{
    for (int i = 0; i < GAME_OPTION_ROWS; i++)
    {
        const SGameOptionRow& r = kGameRows[i];
        int index = SelectedIndex(gSettings.mapGameRows[i]);
        float stored = gaGameOptionStored[i];
        switch (r.mnKind)
        {
        case KIND_ON_FIRST:
            if (index == 0 && stored == 0)
                WriteGameOption(i, 1);
            else if (index != 0 && stored == 1)
                WriteGameOption(i, 0);
            break;
        case KIND_OFF_FIRST:
            // The choice is inverted here: with cg_nomarks stored as 0, picking choice 1 writes 1,
            // and going back to choice 0 writes 0.
            if (index != 0 && stored == 0)
                WriteGameOption(i, 1);
            else if (index == 0 && stored == 1)
                WriteGameOption(i, 0);
            break;
        default:
            // This kind isn't compared with the stored value; the variable and key are written on
            // every OK.
            SetVariable(r.mpVariable, index == 0 ? "3.5" : "0");
            SetIniFloat(r.mpSection, r.mpKey, index == 0 ? 3.5f : 0.0f);
            break;
        }
    }
    SaveProfileSettings();
}

static void GameOptionsOk(CMessageReceiver*) { ApplyGameOptions(); }

// Creates the rows in table order, so that mapGameRows[i] belongs to kGameRows[i]. Their choices
// are set later, by FillGameOptions.
static void BuildGameOptWnd()
{
    CFramedWindow* w = gSettings.mpGameOptWnd = MakeWindow("GameOptWnd");
    for (int i = 0; i < GAME_OPTION_ROWS; i++)
    {
        Add(w, MakeLabel(kGameRows[i].mpLabel));
        gSettings.mapGameRows[i] = Add(w, MakeOptionRow(kGameRows[i].mpRow));
    }
    AddStandardButton(w, STD_CANCEL);
    if (CPushButton* ok = AddStandardButton(w, STD_OK, "Ok"))
        ok->mpfnOnClick = GameOptionsOk;
}

static void GameOptionsPressed()
{
    FillGameOptions();
    Open(gSettings.mpGameOptWnd);
}

// ---------------------------------------------------------------- network options

static const int kRates[5] = { 2500, 3000, 4000, 5000, 25000 };

// Picks the first listed rate that isn't below the current one: 3500 selects entry 2, which is
// 4000. Anything above 5000 falls to the last entry.
void FillNetworkOptions()
{
    int rate = (int)GetVariableValue("rate");
    int index = 4;
    for (int i = 0; i < 4; i++)
        if (rate <= kRates[i])
        {
            index = i;
            break;
        }
    Select(gSettings.mpNetRateRB, index);
}

void ApplyNetworkOptions()
{
    int index = SelectedIndex(gSettings.mpNetRateRB);
    // The selection indexes kRates directly, so a row with nothing selected or with extra items
    // must stop here.
    if (index < 0 || index > 4)
        return;
    SetVariableInt("rate", kRates[index]);
}

static void NetworkOk(CMessageReceiver*) { ApplyNetworkOptions(); }

static void BuildNetOptWnd()
{
    CFramedWindow* w = gSettings.mpNetOptWnd = MakeWindow("NetOptWnd");
    Add(w, MakeLabel("NetRate"));
    COptionRow* row = gSettings.mpNetRateRB = Add(w, MakeOptionRow("NetRateRB"));
    if (row)
        for (const char* item : { "28,800", "33,600", "56K", "ISDN", "LAN/Cable/xDSL" })
            row->mfAddItem(item);
    if (CPushButton* ok = AddStandardButton(w, STD_OK, "Ok"))
        ok->mpfnOnClick = NetworkOk;
    AddStandardButton(w, STD_CANCEL);
}

static void NetworkPressed()
{
    FillNetworkOptions();
    Open(gSettings.mpNetOptWnd);
}

// ---------------------------------------------------------------- player setup

// A skin text into its field; a longer one is cut with a warning.
static void CopySkinText(char* out, size_t size, const char* text, int skin, const char* key)
{
    // size includes the terminator, so a text of exactly size characters is already one too long.
    if (strlen(text) >= size && gpSystem)
        gpSystem->mfPrintf(3, "skins.ini: Skin%i %s is longer than %i characters: cut\n", skin, key, (int)size - 1);
    CopyBounded(out, size, text);
}

// Refills gSkins from skins.ini. The old list is freed first, so a second call replaces the
// entries instead of appending to them. A missing or negative count leaves the list empty.
void LoadSkins()
{
    gSkins.mfFree();
    CIniFile ini("skins.ini", ';');
    int n = ini.mfGetInt("TotalSkins", "Num", 0);
    if (n > SKINS_MAX)
    {
        if (gpSystem)
            gpSystem->mfPrintf(3, "skins.ini: %i skins, only the first %i are read\n", n, SKINS_MAX);
        n = SKINS_MAX;
    }
    for (int i = 0; i < n; i++)
    {
        char section[16];
        snprintf(section, sizeof section, "Skin%i", i);
        SSkinEntry e;
        memset(&e, 0, sizeof e);
        const char* model = ini.mfGetString(section, "Model", "None");
        // The model name later goes unquoted into a cl_model command line, so it has to pass as a
        // command word. A rejected entry closes the gap: if Skin1 fails, Skin2 lands at index 1.
        if (!CommandWordOk(model, "skin model"))
            continue;
        CopySkinText(e.mszModel, sizeof e.mszModel, model, i, "Model");
        e.mnColor = ini.mfGetInt(section, "Color", 0);
        CopySkinText(e.mszPicture, sizeof e.mszPicture, ini.mfGetString(section, "Effector", "None"), i, "Effector");
        gSkins.mfAddElem(e);
    }
}

// Replaces the first %i or %d in text by index: "face%i" with 3 gives "face3". Text without either
// is copied as it is. A size of 0 or less leaves out untouched.
void SkinPictureName(const char* text, int index, char* out, int size)
{
    if (size <= 0)
        return;
    if (!text)
        text = "";
    const char* d = nullptr;
    for (const char* p = text; *p; p++)
        if (p[0] == '%' && (p[1] == 'i' || p[1] == 'd'))
        {
            d = p;
            break;
        }
    if (!d)
    {
        CopyBounded(out, size, text);
        return;
    }
    // The text comes from skins.ini, so it is passed as an argument and not as the format. Any
    // other percent sign in it is then copied literally instead of asking for an argument that
    // isn't there.
    snprintf(out, size, "%.*s%i%s", (int)(d - text), text, index, d + 2);
}

// Finds the entry whose model, ignoring case, and color both match the profile. The loop runs on
// after a match, so the last of several duplicates wins. No match gives 0, even when the list is
// empty.
int CurrentSkin()
{
    const char* model = gpProfile ? gpProfile->mfGetString("Client", "model", "") : "";
    int color = gpProfile ? gpProfile->mfGetInt("Client", "color", -1) : -1;
    int found = 0;
    for (int i = 0; i < gSkins.Num(); i++)
        if (!strcasecmp(gSkins[i].mszModel, model ? model : "") && gSkins[i].mnColor == color)
            found = i;
    return found;
}

void ShowSkinPreview()
{
    CImage* image = gSettings.mpPSSP;
    // With no valid skin, the image keeps the picture it had.
    if (!image || gnSelectedSkin < 0 || gnSelectedSkin >= gSkins.Num())
        return;
    char name[64];
    SkinPictureName(gSkins[gnSelectedSkin].mszPicture, gnSelectedSkin, name, sizeof name);
    SWndPicture p;
    memset(&p, 0, sizeof p);
    p.mfSet(name, 0, 0, 128, 128, 1, 1, 1, 1);
    image->mfSetPicture(p);
}

void ShowCrosshairPreview()
{
    CImage* image = gSettings.mpPSCP;
    if (!image)
        return;
    if (gnCrosshairType == 0)
    {
        image->mfHide();
        return;
    }
    SWndPicture p;
    memset(&p, 0, sizeof p);
    // Types count from 1 while the cells start at 0, 32 apart: type 1 gives offset 0 and type 3
    // gives 64. Type 0 would give -32, which is why it is handled above.
    p.mfSet("InterCrosshairs", 32 * gnCrosshairType - 32, 0, 32, 32, 1, 1, 1, 1);
    image->mfSetPicture(p);
    image->mfShow();
}

// Runs as the skin slider's change handler, so self is that CSlider. The choice lives only in
// gnSelectedSkin until OK applies it.
static void SkinMoved(CMessageReceiver* self)
{
    gnSelectedSkin = ((CSlider*)self)->mfGetValue();
    ShowSkinPreview();
}

static void CrosshairMoved(CMessageReceiver* self)
{
    gnCrosshairType = ((CSlider*)self)->mfGetValue();
    ShowCrosshairPreview();
}

// The name as one word of the command line: quoted, without quotes or
// control bytes of its own.
static void QuotedName(const char* text, char* out, size_t size)
{
    size_t n = 0;
    out[n++] = '"';
    // Stops with two bytes left for the closing quote and the terminator, so size must be at least
    // 3. Bytes are read unsigned so that those from 128 up count as printable; as negative chars
    // they would fail the test against 32.
    for (const unsigned char* p = (const unsigned char*)text; *p && n + 2 < size; p++)
        if (*p >= 32 && *p != '"' && *p != 127)
            out[n++] = (char)*p;
    out[n++] = '"';
    out[n] = 0;
}

// Sends name, skin and crosshair as console commands and writes the same choices to the profile.
void ApplyPlayerSetup()
{
    const char* name = gSettings.mpPSEPN ? gSettings.mpPSEPN->mszText : "";
    char quoted[300], line[400];
    QuotedName(name, quoted, sizeof quoted);
    snprintf(line, sizeof line, "name %s\n", quoted);
    gCmd.mfAddText(line);
    // The profile keeps the name as it is sent.
    std::string kept(quoted + 1, strlen(quoted) - 2);
    SetIniString("Client", "name", kept.c_str());
    int skin = gnSelectedSkin;
    // With an empty skin list, only the name and the crosshair are applied.
    if (skin >= 0 && skin < gSkins.Num())
    {
        const SSkinEntry& e = gSkins[skin];
        // While this game type bit is set, the color command, cl_color and the color key are left
        // alone; the model is still sent and stored.
        if (!(gClientLink.mnGameType & 0x80))
        {
            snprintf(line, sizeof line, "color %d\n", e.mnColor);
            gCmd.mfAddText(line);
            // cl_color takes the list index, while the color command and the profile key take the
            // entry's mnColor, which CurrentSkin compares later.
            SetVariableInt("cl_color", skin);
            SetIniInt("Client", "color", e.mnColor);
        }
        snprintf(line, sizeof line, "cl_model %s\n", e.mszModel);
        gCmd.mfAddText(line);
        SetIniString("Client", "model", e.mszModel);
    }
    snprintf(line, sizeof line, "cl_crosshairetype %d\n", gnCrosshairType);
    gCmd.mfAddText(line);
    SetIniInt("Client", "crosshairetype", gnCrosshairType);
    SaveProfileSettings();
}

// Undoes slider moves on Cancel by reading skin and crosshair from the profile again, then moving
// both sliders and redrawing both previews.
void RestorePlayerSetup()
{
    gnSelectedSkin = CurrentSkin();
    gnCrosshairType = gpProfile ? gpProfile->mfGetInt("Client", "crosshairetype", 0) : 0;
    SetSliderClamped(gSettings.mpPSSS, gnSelectedSkin);
    SetSliderClamped(gSettings.mpPSCS, gnCrosshairType);
    // The sliders hold the values inside their ranges.
    if (gSettings.mpPSCS)
        gnCrosshairType = gSettings.mpPSCS->mfGetValue();
    ShowSkinPreview();
    ShowCrosshairPreview();
}

static void PlayerOk(CMessageReceiver*) { ApplyPlayerSetup(); }
static void PlayerCancel(CMessageReceiver*) { RestorePlayerSetup(); }

// LoadSkins has to come first: CurrentSkin searches the list, and the skin slider's range is taken
// from its length.
static void BuildPlayerSetupWnd()
{
    LoadSkins();
    CFramedWindow* w = gSettings.mpPlayerSetupWnd = MakeWindow("PlayerSetupWnd");
    Add(w, MakeLabel("PSLPN"));
    CEditLine* name = gSettings.mpPSEPN = Add(w, MakeEdit("PSEPN"));
    if (name)
        name->mfSetText(gpProfile ? gpProfile->mfGetString("Client", "name", "Player") : "Player");
    Add(w, MakeLabel("PSLPS"));
    gSettings.mpPSSP = Add(w, MakeImage("PSSP"));
    gnSelectedSkin = CurrentSkin();
    CSlider* skins = gSettings.mpPSSS = Add(w, MakeSlider("PSSS"));
    if (skins)
    {
        // The last valid index is the maximum, so five skins give 0 to 4. An empty list gives 0 to
        // 0 rather than a maximum of -1.
        skins->mfSetRange(0, gSkins.Num() > 0 ? gSkins.Num() - 1 : 0);
        skins->mfSetPage(1);
        SetSliderClamped(skins, gnSelectedSkin);
        // Attached after the first value is set, so setting that value can't call SkinMoved.
        // OpenPlayerSetup draws the first preview.
        skins->mpfnOnChange = SkinMoved;
    }
    Add(w, MakeLabel("PSLCP"));
    gSettings.mpPSCP = Add(w, MakeImage("PSCP"));
    CSlider* cross = gSettings.mpPSCS = Add(w, MakeSlider("PSCS"));
    gnCrosshairType = gpProfile ? gpProfile->mfGetInt("Client", "crosshairetype", 0) : 0;
    if (cross)
    {
        cross->mfSetPage(1);
        SetSliderClamped(cross, gnCrosshairType);
        // Reads the value back because the profile may hold a type outside the slider's range.
        gnCrosshairType = cross->mfGetValue();
        cross->mpfnOnChange = CrosshairMoved;
    }
    if (CPushButton* cancel = AddStandardButton(w, STD_CANCEL))
        cancel->mpfnOnClick = PlayerCancel;
    if (CPushButton* ok = AddStandardButton(w, STD_OK, "Ok"))
        ok->mpfnOnClick = PlayerOk;
}

// Reads nothing from the profile: the builder, the sliders and Cancel keep the two selections
// current, so only the previews need drawing.
void OpenPlayerSetup()
{
    ShowCrosshairPreview();
    ShowSkinPreview();
    Open(gSettings.mpPlayerSetupWnd);
}

// ---------------------------------------------------------------- sound

namespace {
// One sound driver choice: mpItem is the text in the row, mpDevice the value written to the
// AudioDevice key.
struct SDeviceRow
{
    const char* mpItem;
    const char* mpDevice;
    int         mbNoSound;
    int         mnEax;      // -1 not written
};
// The order is fixed by the indexes OpenSoundScreen selects and by the items BuildSWindow adds.
// The last two entries share a device and differ only in the ds3d_useeax setting.
const SDeviceRow kDevices[6] = {
    { "No Sound", "Auto", 1, -1 },          { "WaveMapper", "WaveMapper", 0, -1 },
    { "A3D", "A3D", 0, -1 },                { "DirectSound", "DirectSound", 0, -1 },
    { "DirectSound3D", "DirectSound3D", 0, 0 }, { "EAX", "DirectSound3D", 0, 1 },
};
// In the order of the VSmall, VMed and VHigh items.
const struct { int mnFrequency, mnBits; } kQualities[3] = { { 11025, 8 }, { 11025, 16 }, { 22050, 16 } };
}

// Maps the current variables to an entry of kQualities. 11025 with 8 bits gives 0, with any other
// depth 1; 22050 gives 2 whatever the depth; an unlisted frequency falls back to 0.
int SoundQualityIndex()
{
    int f = (int)GetVariableValue("s_frequency");
    if (f == 11025)
        return (int)GetVariableValue("s_bits") == 8 ? 0 : 1;
    return f == 22050 ? 2 : 0;
}

// Slider steps are hundredths: 70 shows as "0.70" in the label and sets the variable to "0.7". The
// variable is set even when there is no label.
static void ShowVolume(CLabel* label, const char* variable, CMessageReceiver* slider)
{
    float v = ((CSlider*)slider)->mfGetValue() * 0.01f;
    if (label)
    {
        char text[32];
        snprintf(text, sizeof text, "%.2f", v);
        label->mfSetText(text);
    }
    char text[32];
    snprintf(text, sizeof text, "%g", v);
    SetVariable(variable, text);
}

static void EffectVolumeMoved(CMessageReceiver* self) { ShowVolume(gSettings.mpSLVData, "s_sfxvolume", self); }
static void MusicVolumeMoved(CMessageReceiver* self) { ShowVolume(gSettings.mpSMLVData, "s_cdvolume", self); }

// Selects the driver from the device type the sound system reports, not from the profile key. Both
// selections are saved so that ApplySoundScreen can tell whether the user changed either.
void OpenSoundScreen()
{
    gSettings.mnSavedQuality = SoundQualityIndex();
    Select(gSettings.mpSMSQ, gSettings.mnSavedQuality);
    int index;
    switch (gSettingsSound.mpfnDeviceType())
    {
    case SOUND_A3D: index = 2; break;
    case SOUND_DIRECTSOUND3D: index = GetVariableValue("ds3d_useeax") != 0 ? 5 : 4; break;
    case SOUND_DIRECTSOUND: index = 3; break;
    case SOUND_WAVEOUT: index = 1; break;
    default: index = 0; break;
    }
    // Checked after the device type, so that s_nosound overrides whatever device is reported.
    if (GetVariableValue("s_nosound") != 0)
        index = 0;
    Select(gSettings.mpSRB, index);
    gSettings.mnSavedDevice = index;
    Open(gSettings.mpSWindow);
}

// Restarts the sound system only if driver or quality changed since the screen opened; the volumes
// and the format are stored on every OK. If no device opens, the earlier AudioDevice key is put
// back and the start is tried once more.
void ApplySoundScreen()
{
    // The device to come back to is the one the sound system opened: with no
    // key in the profile that is its own default, so the key stays absent.
    const char* stored = gpProfile ? gpProfile->mfGetString("Engine", "AudioDevice", nullptr) : nullptr;
    const bool hadDevice = stored != nullptr;
    // Copied now because the key is overwritten below, before the old value may be needed again.
    std::string previous = stored ? stored : "";
    int device = SelectedIndex(gSettings.mpSRB), quality = SelectedIndex(gSettings.mpSMSQ);
    // The range checks guard the lookups in kDevices and kQualities.
    if ((device != gSettings.mnSavedDevice || quality != gSettings.mnSavedQuality) && device >= 0 && device < 6 &&
        quality >= 0 && quality < 3)
    {
        SetVariableInt("s_frequency", kQualities[quality].mnFrequency);
        SetVariableInt("s_bits", kQualities[quality].mnBits);
        const SDeviceRow& d = kDevices[device];
        SetIniString("Engine", "AudioDevice", d.mpDevice);
        SetIniString("Sound", "nosound", d.mbNoSound ? "1" : "0");
        SetVariableInt("s_nosound", d.mbNoSound);
        if (d.mnEax >= 0)
        {
            SetVariableInt("ds3d_useeax", d.mnEax);
            SetIniString("DirectSound3D", "useeax", d.mnEax ? "1" : "0");
        }
        SaveProfileSettings();
        gSettingsSound.mpfnClose();
        gSettingsSound.mpfnInit();
        if (!gSettingsSound.mpfnOpened())
        {
            if (hadDevice)
                SetIniString("Engine", "AudioDevice", previous.c_str());
            else if (gpProfile)
                gpProfile->mfRemoveKey("Engine", "AudioDevice");
            // With "No Sound" picked, having no open device is expected, so no error box is shown.
            if (GetVariableValue("s_nosound") == 0)
            {
                SMessageBoxRequest r = { 440, 90, MenuText("MusErr"), MenuText("MusErrMes"), nullptr, 0, 0,
                                         { 0, 0, 0, 1 }, 1 };
                MenuMessageBox(r);
            }
            // Saves again because the first save put the failed device into the profile.
            SaveProfileSettings();
            gSettingsSound.mpfnInit();
            if (!gSettingsSound.mpfnOpened() && gpSystem)
                gpSystem->mfPrintf(3, "Can't open audio library \n");
        }
    }
    SetIniFromVariable("Sound", "s_frequency", "frequency");
    SetIniFromVariable("Sound", "s_bits", "bits");
    SetIniFromVariable("Sound", "s_sfxvolume", "sfxvolume");
    SetIniFromVariable("Sound", "s_cdvolume", "cdvolume");
    SaveProfileSettings();
}

static void SoundOk(CMessageReceiver*) { ApplySoundScreen(); }

// The volume label must already be in gSettings, because moved is called here to fill it. That
// call also writes the variable back in whole hundredths: 0.333 becomes slider value 33 and then
// 0.33.
static CSlider* VolumeSlider(CWindow* w, const char* section, const char* variable, WndFunc moved)
{
    CSlider* s = Add(w, MakeSlider(section));
    if (!s)
        return nullptr;
    s->mfSetPage(10);
    // Rounds instead of truncating, so a product such as 69.9999 gives 70 and not 69.
    SetSliderClamped(s, (int)lrintf(GetVariableValue(variable) * 100));
    s->mpfnOnChange = moved;
    moved(s);
    return s;
}

static void BuildSWindow()
{
    CFramedWindow* w = gSettings.mpSWindow = MakeWindow("SWindow");
    for (const char* l : { "SLDriver", "SLVolume", "SLMVolume", "SLSFXQ" })
        Add(w, MakeLabel(l));
    if (CPushButton* ok = AddStandardButton(w, STD_OK, "OK"))
        ok->mpfnOnClick = SoundOk;
    AddStandardButton(w, STD_CANCEL);
    COptionRow* srb = gSettings.mpSRB = Add(w, MakeOptionRow("SRB"));
    if (srb)
        for (const SDeviceRow& d : kDevices)
            srb->mfAddItem(d.mpItem);
    gSettings.mpSLVData = Add(w, MakeLabel("SLVData"));
    if (gSettings.mpSLVData)
        gSettings.mpSLVData->mfSetText(GetVariableString("s_sfxvolume"));
    gSettings.mpSVolume = VolumeSlider(w, "SVolume", "s_sfxvolume", EffectVolumeMoved);
    gSettings.mpSMLVData = Add(w, MakeLabel("SMLVData"));
    gSettings.mpSMVolume = VolumeSlider(w, "SMVolume", "s_cdvolume", MusicVolumeMoved);
    COptionRow* q = gSettings.mpSMSQ = Add(w, MakeOptionRow("SMSQ"));
    if (q)
        for (const char* n : { "VSmall", "VMed", "VHigh" })
            q->mfAddItem(MenuText(n));
}

// ---------------------------------------------------------------- install

void ClearControlsScreens();
void InstallControlsScreens();
void ClearVideoScreens();
void InstallVideoScreens();

// Returns the shared state to its starting values, including that of the controls and video
// screens. Windows aren't closed here.
void ClearSettingsScreens()
{
    ClearControlsScreens();
    ClearVideoScreens();
    gSettings = SSettingsScreens();
    gSkins.mfFree();
    gnSelectedSkin = gnCrosshairType = 0;
    memset(gaGameOptionStored, 0, sizeof gaGameOptionStored);
}

void InstallSettingsScreens()
{
    // Clears first, so installing twice starts from the same state. The controls and video screens
    // are cleared by this call too, so their own installs have to follow it.
    ClearSettingsScreens();
    gMenuBuilders[MB_GAMEOPTWND] = BuildGameOptWnd;
    gMenuBuilders[MB_NETOPTWND] = BuildNetOptWnd;
    gMenuBuilders[MB_PLAYERSETUPWND] = BuildPlayerSetupWnd;
    gMenuBuilders[MB_SWINDOW] = BuildSWindow;
    gSettingsHooks.mpfnGameOptions = GameOptionsPressed;
    gSettingsHooks.mpfnNetwork = NetworkPressed;
    gSettingsHooks.mpfnPlayerSetup = OpenPlayerSetup;
    gSettingsHooks.mpfnSound = OpenSoundScreen;
    InstallControlsScreens();
    InstallVideoScreens();
}
