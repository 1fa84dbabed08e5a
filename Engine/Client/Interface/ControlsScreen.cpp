// The controls screen (key binders by tab, mouse, menu cursor speed,
// taunts and the input device) and the light-gun calibration screens.
#include "Engine/Client/Interface/SettingsScreens.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Client/Interface/EditLine.h"
#include "Engine/Client/Interface/Factories.h"
#include "Engine/Client/Interface/FramedWindow.h"
#include "Engine/Client/Interface/KeyBinder.h"
#include "Engine/Client/Interface/Label.h"
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Client/Interface/MenuScreens.h"
#include "Engine/Client/Interface/PlayScreens.h"
#include "Engine/Client/Interface/ScrollBar.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "Shared/Basic/Names.h"
#include "System/Win32/DirectX/InputGun.h"
#include "System/Win32/Event.h"
#include "System/Win32/InputDevices.h"
#include "System/Win32/InputMouse.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// Builds the controls window and the two light-gun calibration windows, and carries their settings
// to and from the profile, the key bindings and the input device. InstallControlsScreens registers
// the builders and the hooks; a builder fills gControls or gCalibration, and the prepare functions
// refresh the controls on opening. Most edits wait in the controls until Ok runs ApplyControls,
// which rewrites the bindings and may change the device. It compares the chosen device with
// gnInputKindAtOpen, so PrepareControls has to run first. Calibration keeps its gun in gnCalGun
// from StartCalibration until EndCalibration.
SControlsScreen gControls;
SCalibrationScreens gCalibration;
int gnInputKindAtOpen;
// Gun being calibrated, counted from 0, while StartCalibration takes 1 or 2.
int gnCalGun;

enum
{
    // Codes under which the event system keeps the bindings of the two mouse axes, named MouseX
    // and MouseY in [Input].
    KEY_MOUSE_X = 1025,
    KEY_MOUSE_Y = 1026,
    INPUT_KEYS_MAX = 512,
};

static void SystemInputClose()
{
    if (gpSystem)
        CloseInputDevices(gpSystem);
}

static int SystemInputOpen(const char* name)
{
    if (!gpSystem)
        return 0;
    // The name is kept in the global buffer, and the devices are opened from that copy.
    CopyBounded(gszInputDevice, sizeof gszInputDevice, name);
    return OpenInputDevices(gpSystem, gszInputDevice);
}

// Kind 0 stands for no system or no mouse object.
static int SystemInputKind() { return gpSystem && gpSystem->mpMouse ? gpSystem->mpMouse->mfGetKind() : 0; }
// Opening, closing and asking the kind go through this table, so the screens do not depend on the
// system driver directly.
SInputSystem gSettingsInput = { SystemInputClose, SystemInputOpen, SystemInputKind };

static CInputGun* SystemGun()
{
    // The cast holds only for a mouse object of kind MOUSE_GUN, so any other kind gives null.
    return SystemInputKind() == MOUSE_GUN ? (CInputGun*)gpSystem->mpMouse : nullptr;
}
static int SystemGunConnected(int gun)
{
    CInputGun* g = SystemGun();
    // The index is checked before the array is read: 0 and 1 are the guns there are.
    return g && gun >= 0 && gun < 2 && g->mbGunPresent[gun];
}
static void SystemGunMode(int gun, int mode)
{
    if (CInputGun* g = SystemGun())
        g->mfSetCalibrationMode(gun, mode);
}
SGunSystem gSettingsGun = { SystemInputKind, SystemGunConnected, SystemGunMode };

template <class T> static T* Add(CWindow* w, T* control)
{
    // Either pointer may be null, as when a control could not be made. The control is returned so
    // that making, adding and storing it fit in one expression.
    if (w && control)
        w->mfAddChild(control);
    return control;
}

// ---------------------------------------------------------------- controls

namespace {
// Device kinds 1..4 and their [Engine] InputDevice names.
const char* const kInputNames[4] = { "Win32", "DirectInput", "GS", "Joystick" };

struct SBinderRow
{
    const char* mpSection;
    int         mnTab;
    const char* mpCommand;      // null: the section's action
};
// Binders are made in this order, which is also the order in which ApplyControls saves them. The
// rest are in kLaterBinders, since BuildCSWnd adds the sliders and check boxes between the two
// groups.
const SBinderRow kBinders[] = {
    { "P1", TAB_MOVEMENT }, { "P2", TAB_MOVEMENT }, { "P3", TAB_MOVEMENT }, { "P4", TAB_MOVEMENT },
    { "P5", TAB_MOVEMENT }, { "P6", TAB_MOVEMENT }, { "P7", TAB_MOVEMENT }, { "P8", TAB_MOVEMENT },
    { "P9", TAB_MOVEMENT }, { "P10", TAB_MOVEMENT }, { "P11", TAB_MOVEMENT }, { "P13", TAB_MOVEMENT },
    { "P14", TAB_MOVEMENT }, { "P12", TAB_WEAPONS }, { "P15", TAB_MISC }, { "P16", TAB_MISC },
    { "P17", TAB_MISC }, { "P18", TAB_MISC }, { "P19", TAB_MISC }, { "P20", TAB_MISC },
};
// Rows with a command get a binder for that console command instead of one for the section's
// action.
const SBinderRow kLaterBinders[] = {
    { "P29", TAB_WEAPONS }, { "P30", TAB_WEAPONS }, { "P31", TAB_WEAPONS }, { "P32", TAB_WEAPONS },
    { "P33", TAB_WEAPONS }, { "P34", TAB_WEAPONS }, { "P35", TAB_WEAPONS }, { "P36", TAB_WEAPONS },
    { "P37", TAB_WEAPONS }, { "P38", TAB_WEAPONS }, { "P39", TAB_WEAPONS }, { "P40", TAB_WEAPONS },
    { "P41", TAB_MISC }, { "P42", TAB_MISC }, { "P43", TAB_MISC },
    { "P44", TAB_MISC, "message" }, { "P45", TAB_MISC, "teammessage" }, { "P46", TAB_WEAPONS },
    { "P47", TAB_MISC, "botcommand" }, { "P48", TAB_MISC, "taunt" },
};
}

static void InTab(int tab, CMessageReceiver* control)
{
    // The tab lists hold plain pointers for showing and hiding; the window has the control as its
    // child.
    if (control)
        gControls.mTabs[tab].mfAddElem(control);
}

void ShowControlsTab(int tab)
{
    // Visits the controls of each tab and shows those of the chosen one. Controls in no tab, such
    // as the tab buttons, Ok and Cancel, stay as they are.
    for (int t = 0; t < CONTROL_TABS; t++)
        for (int i = 0; i < gControls.mTabs[t].Num(); i++)
            ShowControl(gControls.mTabs[t][i], t == tab);
}

static void MovementTab(CMessageReceiver*) { ShowControlsTab(TAB_MOVEMENT); }
static void WeaponsTab(CMessageReceiver*) { ShowControlsTab(TAB_WEAPONS); }
static void MiscTab(CMessageReceiver*) { ShowControlsTab(TAB_MISC); }
static void TauntsTab(CMessageReceiver*) { ShowControlsTab(TAB_TAUNTS); }
static void AdvancedTab(CMessageReceiver*) { ShowControlsTab(TAB_ADVANCED); }

static void BindingChanged(CMessageReceiver*, int)
{
    // A key given to one action may have belonged to another, so every binder reads its keys
    // again, not just the one that changed.
    for (int i = 0; i < gControls.mBinders.Num(); i++)
        gControls.mBinders[i]->mfReadBindings();
}

static void AddBinder(CWindow* w, const SBinderRow& row)
{
    CKeyBinder* b = Add(w, row.mpCommand ? MakeCommandBinder(row.mpSection, row.mpCommand)
                                         : MakeKeyBinder(row.mpSection));
    if (!b)
        return;
    // The bindings are read once here, so the binder shows its keys before any change happens.
    b->mpfnOnChange = BindingChanged;
    b->mfReadBindings();
    gControls.mBinders.mfAddElem(b);
    InTab(row.mnTab, b);
}

// The scale of an axis's first binding, or 0 with no binding.
static bool AxisScale(int key, float* scale)
{
    // Without a binding *scale is left untouched, so callers may use it only after a true result.
    SKeyBinding* b = gEvent.mfBindings(key);
    if (!b)
        return false;
    *scale = b->mScale;
    return true;
}

static void SetLabel(CLabel* label, const char* format, float v)
{
    if (!label)
        return;
    char text[32];
    snprintf(text, sizeof text, format, v);
    label->mfSetText(text);
}

static void SensitivityMoved(CMessageReceiver*)
{
    // The slider counts tenths: position 25 shows 2.50.
    if (gControls.mpMSS)
        SetLabel(gControls.mpMSL, "%.2f", gControls.mpMSS->mfGetValue() * 0.1f);
}

static void MenuSpeedMoved(CMessageReceiver*)
{
    if (!gControls.mpMenSS)
        return;
    // Position 0 is speed 1.00 and 15 is 2.50. The speed takes effect while the slider moves;
    // ApplyControls merely saves it.
    int v = gControls.mpMenSS->mfGetValue();
    SetLabel(gControls.mpMenSL, "%.2f", v * 0.1f + 1);
    gMenu.mMouseSpeed = v * 0.1f + 1;
}

static void ControlsOk(CMessageReceiver*) { ApplyControls(); }

static void BuildCSWnd()
{
    SControlsScreen& c = gControls;
    float menuSens = gpProfile ? gpProfile->mfGetFloat("Player", "MenuSens", 1.0f) : 1.0f;
    // Speeds under 1 are raised to 1, the value of slider position 0.
    gMenu.mMouseSpeed = menuSens < 1.0f ? 1.0f : menuSens;
    CFramedWindow* w = c.mpCSWnd = MakeWindow("CSWnd");
    c.mpCSDL = Add(w, MakeLabel("CSDL"));
    InTab(TAB_ADVANCED, c.mpCSDL);
    c.mpCSDCB = Add(w, MakeOptionRow("CSDCB"));
    // The items follow device kinds 1 to 3 in order, because a selection plus 1 is taken as the
    // kind.
    if (c.mpCSDCB)
        for (const char* item : { "Standart", "DirectInput", "Act-Labs GS" })
            c.mpCSDCB->mfAddItem(item);
    InTab(TAB_ADVANCED, c.mpCSDCB);
    struct STabButton { const char* mpSection; WndFunc mpfn; };
    // The tab buttons are added to the window but to no tab, so they remain visible whichever tab
    // is chosen.
    for (const STabButton& t : { STabButton{ "CSMB", MovementTab }, STabButton{ "CSWB", WeaponsTab },
                                 STabButton{ "CSMiscB", MiscTab }, STabButton{ "TauntsB", TauntsTab },
                                 STabButton{ "CSAdvB", AdvancedTab } })
        if (CPushButton* b = Add(w, MakeButton(t.mpSection)))
            b->mpfnOnClick = t.mpfn;
    for (const SBinderRow& row : kBinders)
        AddBinder(w, row);
    InTab(TAB_MOVEMENT, Add(w, MakeLabel("MSC")));
    InTab(TAB_MISC, Add(w, MakeLabel("MenSC")));
    c.mpMSL = Add(w, MakeLabel("MSL"));
    InTab(TAB_MOVEMENT, c.mpMSL);
    c.mpMSS = Add(w, MakeSlider("MSS"));
    InTab(TAB_MOVEMENT, c.mpMSS);
    float scale;
    if (c.mpMSS)
    {
        c.mpMSS->mfSetPage(1);
        // A binding scale of 2.5 becomes position 25; with no binding the slider starts from 1.
        SetSliderClamped(c.mpMSS, AxisScale(KEY_MOUSE_X, &scale) ? (int)(scale * 10) : 1);
        c.mpMSS->mpfnOnChange = SensitivityMoved;
        // Called by hand once, so that the label shows the starting value.
        SensitivityMoved(c.mpMSS);
    }
    c.mpMenSL = Add(w, MakeLabel("MenSL"));
    InTab(TAB_MISC, c.mpMenSL);
    c.mpMenSS = Add(w, MakeSlider("MenSS"));
    InTab(TAB_MISC, c.mpMenSS);
    if (c.mpMenSS)
    {
        c.mpMenSS->mfSetPage(1);
        // The reverse of MenuSpeedMoved: speed 2.5 gives position 15.
        SetSliderClamped(c.mpMenSS, (int)((gMenu.mMouseSpeed - 1) * 10));
        c.mpMenSS->mpfnOnChange = MenuSpeedMoved;
        // Besides the label this writes the speed back, so the menu runs at exactly what the
        // slider shows.
        MenuSpeedMoved(c.mpMenSS);
    }
    c.mpIM = Add(w, MakeCheckBox("IM"));
    InTab(TAB_MOVEMENT, c.mpIM);
    // Inversion has no setting of its own: a negative scale on the vertical axis means an inverted
    // mouse.
    if (c.mpIM && AxisScale(KEY_MOUSE_Y, &scale) && scale < 0)
    {
        c.mpIM->mbTicked = 1;
        if (c.mpIM->mpfnOnToggle)
            c.mpIM->mpfnOnToggle(c.mpIM, 1);
    }
    c.mpFM = Add(w, MakeCheckBox("FM"));
    InTab(TAB_MOVEMENT, c.mpFM);
    if (c.mpFM)
        c.mpFM->mbTicked = GetVariableValue("m_filter") != 0;
    for (const SBinderRow& row : kLaterBinders)
        AddBinder(w, row);
    AddStandardButton(w, STD_CANCEL);
    if (CPushButton* ok = AddStandardButton(w, STD_OK, "Ok"))
        ok->mpfnOnClick = ControlsOk;
    // Row i = 0 uses label TAU1L, edit line TAU1E and the text TAU_STR1. ApplyControls builds the
    // same TAU_STR names to compare and save.
    for (int i = 0; i < 5; i++)
    {
        char section[16], key[16];
        snprintf(section, sizeof section, "TAU%iL", i + 1);
        InTab(TAB_TAUNTS, Add(w, MakeLabel(section)));
        snprintf(section, sizeof section, "TAU%iE", i + 1);
        snprintf(key, sizeof key, "TAU_STR%i", i + 1);
        CEditLine* e = c.mapTaunts[i] = Add(w, MakeEdit(section));
        if (e)
            e->mfSetText(MenuText(key));
        InTab(TAB_TAUNTS, e);
    }
    // Comes last, when the tab lists are full; a control added to a tab later would not be hidden
    // by this call.
    ShowControlsTab(TAB_MOVEMENT);
}

void PrepareControls()
{
    SControlsScreen& c = gControls;
    float scale;
    // The window is built once but may be opened many times, so the sliders are set again from the
    // bindings and the speed now in force.
    SetSliderClamped(c.mpMSS, AxisScale(KEY_MOUSE_X, &scale) ? (int)(scale * 10) : 50);
    SetSliderClamped(c.mpMenSS, (int)((gMenu.mMouseSpeed - 1) * 10));
    SensitivityMoved(c.mpMSS);
    // Remembered so that ApplyControls can tell whether another device was chosen and which one to
    // go back to.
    gnInputKindAtOpen = gSettingsInput.mpfnKind();
    // A kind with no item in the row leaves the selection unchanged.
    if (c.mpCSDCB && gnInputKindAtOpen >= 1 && gnInputKindAtOpen <= c.mpCSDCB->mnItems)
        c.mpCSDCB->mnSelected = gnInputKindAtOpen - 1;
    if (c.mpCSWnd)
        gMenu.mMain.mfOpen(c.mpCSWnd, false);
}

void RewriteLocalisedString(const char* name, const char* text)
{
    // Looks the name up without adding it. The text in memory is replaced only where the name and
    // a string for it already exist; the file is written in either case.
    CName n(name, NAME_FIND);
    if (n.mnIndex && gLocalizedStrings.mfGet(n.mnIndex))
        gLocalizedStrings.mfSet(n.mnIndex, name, text, (int)strlen(text));
    const char* language = gpProfile ? gpProfile->mfGetString("Engine", "Language", "English") : "English";
    // The text goes to the section of the current language, English when there is no profile or no
    // value.
    std::string section = language ? language : "English";
    CIniFile strings("Strings.ini", ';');
    strings.mfRemoveKey(section.c_str(), name);
    strings.mfSetString(section.c_str(), name, text);
    // A failed save is reported and not undone: the new text stays in memory for this run.
    if (!strings.mfSave(strings.mfGetPath()) && gpSystem)
        gpSystem->mfPrintf(3, "Can't write Strings.ini: the taunt %s holds only until the end of the run\n", name);
}

static int CollectKey(void* user, const char* key, int, const char*)
{
    auto* keys = (std::vector<std::string>*)user;
    // Past 512 keys nothing more is stored. The names are copied because the caller removes the
    // keys after the enumeration, not during it.
    if ((int)keys->size() >= INPUT_KEYS_MAX)
        return 1;
    keys->push_back(key ? key : "");
    return 0;
}

// An axis bound anew to its action at a scale, as [Input] now says.
static void BindAxis(int key, const char* keyName, const char* action, float scale)
{
    char value[128];
    // For scale 2.5 the horizontal axis gets "TurnRight(Control: AnalogDevice, Scale=2.50;
    // Context: Game)".
    snprintf(value, sizeof value, "%s(Control: AnalogDevice, Scale=%.2f; Context: Game)", action, scale);
    SetIniString("Input", keyName, value);
    // The old bindings go first, or the axis would keep them beside the new one.
    gEvent.mfUnBind(key);
    gEvent.mfLoadBinding(keyName, value);
    // The scale is also put straight into the bindings, as the text carries just two decimals.
    for (SKeyBinding* b = gEvent.mfBindings(key); b; b = b->mpNext)
        b->mScale = scale;
}

static int OpenInput(int kind)
{
    // The check protects the index into kInputNames. The name is written to the profile before the
    // device is tried, so after a failure the fallback has to write its own.
    if (kind < 1 || kind > 4)
        return 0;
    SetIniString("Engine", "InputDevice", kInputNames[kind - 1]);
    return gSettingsInput.mpfnOpen(kInputNames[kind - 1]);
}

void ApplyControls()
{
    SControlsScreen& c = gControls;
    if (gpProfile)
    {
        // [Input] is emptied before the binders write to it; otherwise a key unbound on the screen
        // would still be in the profile at the next start.
        std::vector<std::string> keys;
        gpProfile->mfEnumKeys("Input", CollectKey, &keys);
        for (const std::string& k : keys)
            gpProfile->mfRemoveKey("Input", k.c_str());
    }
    for (int i = 0; i < c.mBinders.Num(); i++)
        c.mBinders[i]->mfSaveToIni();
    for (int i = 0; i < 5; i++)
    {
        char key[16];
        snprintf(key, sizeof key, "TAU_STR%i", i + 1);
        // Only taunts whose text differs, letter case aside, are rewritten, so untouched ones
        // cause no write to Strings.ini.
        if (c.mapTaunts[i] && strcasecmp(c.mapTaunts[i]->mszText, MenuText(key)))
            RewriteLocalisedString(key, c.mapTaunts[i]->mszText);
    }
    // These two axes come after the clearing above, which removed their lines too. Position 25
    // gives 2.5, and a ticked inversion box makes the vertical scale -2.5.
    float s = c.mpMSS ? c.mpMSS->mfGetValue() * 0.1f : 1.0f;
    BindAxis(KEY_MOUSE_X, "MouseX", "TurnRight", s);
    BindAxis(KEY_MOUSE_Y, "MouseY", "TurnUp", c.mpIM && c.mpIM->mbTicked ? -s : s);
    SetIniString("Mouse", "Filter", c.mpFM && c.mpFM->mbTicked ? "1" : "0");
    char sens[32];
    snprintf(sens, sizeof sens, "%.2f", gMenu.mMouseSpeed);
    SetIniString("Player", "MenuSens", sens);
    // Saved before the device is touched, so the other settings are kept even if the change below
    // ends in a fatal error.
    SaveProfileSettings();

    // Without the device row the kind counts as unchanged, and nothing is closed or reopened.
    int chosen = c.mpCSDCB ? c.mpCSDCB->mnSelected + 1 : gnInputKindAtOpen;
    if (chosen == gnInputKindAtOpen)
        return;
    // The old device is closed before the new one is tried, so a failure has to open the old one
    // again.
    gSettingsInput.mpfnClose();
    // Success is a device of the chosen kind: a gun without its library
    // opens as another kind, and that is a failure here.
    if (OpenInput(chosen) && gSettingsInput.mpfnKind() == chosen)
    {
        // A second save, since OpenInput has changed the device name after the first.
        SaveProfileSettings();
        return;
    }
    if (gpSystem)
        gpSystem->mfPrintf(3, "The input device '%s' could not be opened: '%s' again\n", kInputNames[chosen - 1],
                           gnInputKindAtOpen >= 1 && gnInputKindAtOpen <= 4 ? kInputNames[gnInputKindAtOpen - 1]
                                                                            : "none");
    // The failed attempt may have left a device of another kind open, so it is closed before going
    // back.
    gSettingsInput.mpfnClose();
    // With no usable earlier kind the fallback is kind 1, Win32. If that cannot be opened either,
    // the run ends.
    int back = gnInputKindAtOpen >= 1 && gnInputKindAtOpen <= 4 ? gnInputKindAtOpen : 1;
    if (!OpenInput(back) && gpSystem)
        gpSystem->mfFatal("Can't init input driver '%s'", kInputNames[back - 1]);
    // Stores the fallback's name over that of the device that failed.
    SaveProfileSettings();
}

// ---------------------------------------------------------------- calibration

static void StartGun1(CMessageReceiver*) { StartCalibration(1); }
// A click callback receives just the control, so each gun has its own small function to supply its
// number.
static void StartGun2(CMessageReceiver*) { StartCalibration(2); }

void PrepareCalibration()
{
    // Without a gun device the labels and buttons keep their last state.
    if (gSettingsGun.mpfnKind() != MOUSE_GUN)
        return;
    static const char* const connected[2] = { "G1C", "G2C" };
    static const char* const absent[2] = { "G1NC", "G2NC" };
    static const WndFunc starts[2] = { StartGun1, StartGun2 };
    for (int g = 0; g < 2; g++)
    {
        bool on = gSettingsGun.mpfnConnected(g) != 0;
        if (gCalibration.mapGunLabels[g])
            gCalibration.mapGunLabels[g]->mfSetText(MenuText(on ? connected[g] : absent[g]));
        if (CPushButton* b = gCalibration.mapGunButtons[g])
        {
            // A gun that is absent loses both its callback and its button; one found on a later
            // opening gets them back.
            b->mpfnOnClick = on ? starts[g] : nullptr;
            ShowControl(b, on);
        }
    }
}

void OpenCalibration()
{
    // Guns may come and go between openings, so their state is read each time before the window
    // appears.
    PrepareCalibration();
    if (gCalibration.mpCalWnd)
        gMenu.mMain.mfOpen(gCalibration.mpCalWnd, false);
}

void StartCalibration(int gun)
{
    gnCalGun = gun - 1;
    // Mode 32 holds while the target is up; EndCalibration replaces it with 16 for Ok or 0 for
    // Cancel.
    if (gSettingsGun.mpfnKind() == MOUSE_GUN)
        gSettingsGun.mpfnSetMode(gnCalGun, 32);
    int W = (int)vid_Width.mValue, H = (int)vid_Height.mValue;
    if (gpCalTarget)
        gpCalTarget->mfSetPos(W / 4 - 64, (int)(0.75 * H) - 64);
    gbCalRunning = 1;
    if (gCalibration.mpTargetWnd)
        gMenu.mMain.mfOpen(gCalibration.mpTargetWnd, false);
    // The count starts from 0 for each calibration, so shots of an earlier one do not carry over.
    gnCalShots = 0;
}

static void EndCalibration(int mode)
{
    // The kind is checked again because the mode call makes sense for a gun device alone; the
    // running flag is cleared regardless.
    if (gSettingsGun.mpfnKind() == MOUSE_GUN)
        gSettingsGun.mpfnSetMode(gnCalGun, mode);
    gbCalRunning = 0;
}

static void TargetCancel(CMessageReceiver*) { EndCalibration(0); }
// Both buttons also carry WND_NOTIFY_CLOSE. CButton runs the callback first, so the calibration is
// over before the window is told to close.
static void TargetOk(CMessageReceiver*) { EndCalibration(16); }

namespace {
// The black window the guns shoot at: both its frame pictures black.
class CTargetWindow : public CFramedWindow
{
public:
    // At 640 by 480 the window runs from -60 to 660 and from -20 to 500, a margin of 20 beyond the
    // right and bottom edges.
    CTargetWindow(int W, int H) : CFramedWindow(-60, -20, W + 80, H + 40, "", false)
    {
        // The minimum is lifted before the size is set again, so that a small screen is not held
        // to it.
        mnMinWidth = mnMinHeight = 0;
        mfSetSize(W + 80, H + 40);
    }
    void mfPrepare() override
    {
        CFramedWindow::mfPrepare();
        // Follows the base call, which would otherwise have the last word on the frame pictures.
        mfBlacken();
    }
    void mfResolvePictures() override
    {
        CFramedWindow::mfResolvePictures();
        mfBlacken();
    }

private:
    void mfBlacken()
    {
        // Takes the margins off again: a window 720 by 520 gives back the 640 by 480 screen.
        int W = mnWidth - 80, H = mnHeight - 40;
        mBackdrop.mfSet("White", 0, 0, W, H, 0, 0, 0, 1);
        mBackground.mfSet("White", 0, 0, W, H, 0, 0, 0, 1);
        mBackdrop.mfResolve();
        mBackground.mfResolve();
    }
};
}

static void BuildCalWnd()
{
    SCalibrationScreens& c = gCalibration;
    CFramedWindow* w = c.mpCalWnd = MakeWindow("CalWnd");
    // The buttons get no callbacks here; PrepareCalibration sets them on each opening, according
    // to which guns are present.
    c.mapGunButtons[0] = Add(w, MakeButton("CalB1"));
    c.mapGunButtons[1] = Add(w, MakeButton("CalB2"));
    c.mapGunLabels[0] = Add(w, MakeLabel("CalG1C"));
    c.mapGunLabels[1] = Add(w, MakeLabel("CalG2C"));
    AddStandardButton(w, STD_OK, "Ok");

    // The target window covers the screen and a margin round it, so the
    // re-layout after a mode change leaves no strip uncovered.
    int W = (int)vid_Width.mValue, H = (int)vid_Height.mValue;
    CFramedWindow* t = c.mpTargetWnd = new CTargetWindow(W, H);
    // Placed from the right and bottom edges: on a window 720 by 520 Cancel is at 589, 440 and Ok
    // 70 further left. RelayoutCalibration repeats these offsets, so the two must change together.
    c.mpTargetCancel = new CPushButton(t->mnWidth - 131, t->mnHeight - 80, 60, 21, MenuText("Cancel"), WND_NOTIFY_CLOSE, 0);
    c.mpTargetCancel->mpfnOnClick = TargetCancel;
    t->mfAddChild(c.mpTargetCancel);
    c.mpTargetOk = new CPushButton(t->mnWidth - 201, t->mnHeight - 80, 60, 21, MenuText("Ok"), WND_NOTIFY_CLOSE, 0);
    c.mpTargetOk->mpfnOnClick = TargetOk;
    t->mfAddChild(c.mpTargetOk);
    SWndPicture target;
    memset(&target, 0, sizeof target);
    target.mfSet("Target", 0, 0, 128, 128, 1, 1, 1, 1);
    // Kept in a global because StartCalibration moves the target.
    gpCalTarget = new CImage(0, 0, target);
    t->mfAddChild(gpCalTarget);
    if (CLabel* text = Add((CWindow*)t, MakeLabel("CalText")))
        text->mbJustify = 0;
    gpCalLabel = new CLabel(20, 200, MenuText("CalDone"), { 1, 0, 0, 1 }, true);
    t->mfAddChild(gpCalLabel);
}

void RelayoutCalibration(int W, int H)
{
    SCalibrationScreens& c = gCalibration;
    // A mode change can come before the window has been built, and then there is nothing to
    // adjust.
    if (!c.mpTargetWnd)
        return;
    c.mpTargetWnd->mfSetSize(W + 80, H + 40);
    // Run after the new size is set, because the black pictures take their size from the window.
    c.mpTargetWnd->mfResolvePictures();
    if (c.mpTargetCancel)
        c.mpTargetCancel->mfSetPos(c.mpTargetWnd->mnWidth - 131, c.mpTargetWnd->mnHeight - 80);
    if (c.mpTargetOk)
        c.mpTargetOk->mfSetPos(c.mpTargetWnd->mnWidth - 201, c.mpTargetWnd->mnHeight - 80);
}

// ---------------------------------------------------------------- install

void ClearControlsScreens()
{
    // Forgets the controls without deleting them: the lists hold pointers, and just their storage
    // is freed.
    for (auto& tab : gControls.mTabs)
        tab.mfFree();
    gControls.mBinders.mfFree();
    gControls.mpCSWnd = nullptr;
    gControls.mpCSDCB = nullptr;
    gControls.mpCSDL = nullptr;
    gControls.mpMSS = gControls.mpMenSS = nullptr;
    gControls.mpMSL = gControls.mpMenSL = nullptr;
    gControls.mpIM = gControls.mpFM = nullptr;
    memset(gControls.mapTaunts, 0, sizeof gControls.mapTaunts);
    // A fresh object resets the pointers, which the null checks in the functions above rely on.
    gCalibration = SCalibrationScreens();
    gnInputKindAtOpen = gnCalGun = 0;
}

void InstallControlsScreens()
{
    // Old pointers are cleared first. Nothing is built here: the menu gets the two builders, and
    // the settings screens get the functions that open these windows.
    ClearControlsScreens();
    gMenuBuilders[MB_CSWND] = BuildCSWnd;
    gMenuBuilders[MB_CALWND] = BuildCalWnd;
    gSettingsHooks.mpfnControls = PrepareControls;
    gSettingsHooks.mpfnCalibration = OpenCalibration;
}
