#pragma once
// The settings screens hung from the settings hub: game and network
// options, player setup with the skin list, and sound. Each applies its
// choices to the running engine and writes them to the profile.
#include "Shared/TArray.h"

class CFramedWindow;
class COptionRow;
class CSlider;
class CLabel;
class CImage;
class CEditLine;
class CMessageReceiver;
class CPushButton;

// Puts the settings builders into the menu manager's table and the hub's
// hooks (run by InstallMenuScreens).
void InstallSettingsScreens();
void ClearSettingsScreens();

// A slider set to a stored value: the value is first held inside the
// slider's range, so a stored value past either end sets the end.
void SetSliderClamped(CSlider* slider, int value);
// A variable set to the text of an integer, so its saved form stays "22050".
void SetVariableInt(const char* variable, int value);
// An option row's index (0 without the row); a selection inside its items.
int  SelectedIndex(COptionRow* row);
void Select(COptionRow* row, int index);

// ---- game and network options
enum { GAME_OPTION_ROWS = 13 };
extern float gaGameOptionStored[GAME_OPTION_ROWS];
void FillGameOptions();
void ApplyGameOptions();
void FillNetworkOptions();
void ApplyNetworkOptions();

// ---- player setup
struct SSkinEntry
{
    char mszModel[52];
    int  mnColor;
    char mszPicture[52];
};
enum { SKINS_MAX = 256 };
extern TArray<SSkinEntry> gSkins;
extern int gnSelectedSkin;
extern int gnCrosshairType;
void LoadSkins();
// The picture name of a skin: its text with the first "%i" or "%d" replaced
// by the index.
void SkinPictureName(const char* text, int index, char* out, int size);
// The last skin of the profile's model and colour; 0 when none matches.
int  CurrentSkin();
void ShowSkinPreview();
void ShowCrosshairPreview();
void OpenPlayerSetup();
void ApplyPlayerSetup();
void RestorePlayerSetup();

// ---- sound
// The sound system as the screen sees it (the engine's own by default).
struct SSoundSystem
{
    void (*mpfnClose)();
    void (*mpfnInit)();
    int  (*mpfnDeviceType)();
    int  (*mpfnOpened)();
};
extern SSoundSystem gSettingsSound;
int  SoundQualityIndex();
void OpenSoundScreen();
void ApplySoundScreen();

struct SSettingsScreens
{
    CFramedWindow* mpGameOptWnd;
    COptionRow*    mapGameRows[GAME_OPTION_ROWS];
    CFramedWindow* mpNetOptWnd;
    COptionRow*    mpNetRateRB;
    CFramedWindow* mpPlayerSetupWnd;
    CEditLine*     mpPSEPN;
    CImage*        mpPSSP;
    CSlider*       mpPSSS;
    CImage*        mpPSCP;
    CSlider*       mpPSCS;
    CFramedWindow* mpSWindow;
    COptionRow*    mpSRB;
    COptionRow*    mpSMSQ;
    CSlider*       mpSVolume;
    CSlider*       mpSMVolume;
    CLabel*        mpSLVData;
    CLabel*        mpSMLVData;
    int            mnSavedDevice, mnSavedQuality;
};
extern SSettingsScreens gSettings;

// ---- controls
class CKeyBinder;
class CCheckBox;
// The input devices as the screen sees them (the system's own by default):
// close the mouse and its companions, open them by device name (result 1
// when a mouse device exists), and the kind of the mouse device (0 none).
struct SInputSystem
{
    void (*mpfnClose)();
    int  (*mpfnOpen)(const char* name);
    int  (*mpfnKind)();
};
extern SInputSystem gSettingsInput;
extern int gnInputKindAtOpen;
enum { TAB_MOVEMENT, TAB_WEAPONS, TAB_MISC, TAB_TAUNTS, TAB_ADVANCED, CONTROL_TABS };
void ShowControlsTab(int tab);
void PrepareControls();
void ApplyControls();
// A localised text replaced in the table and in "Strings.ini".
void RewriteLocalisedString(const char* name, const char* text);

struct SControlsScreen
{
    CFramedWindow* mpCSWnd;
    COptionRow*    mpCSDCB;
    CLabel*        mpCSDL;
    CSlider*       mpMSS;
    CLabel*        mpMSL;
    CSlider*       mpMenSS;
    CLabel*        mpMenSL;
    CCheckBox*     mpIM;
    CCheckBox*     mpFM;
    CEditLine*     mapTaunts[5];
    TArray<CKeyBinder*> mBinders;
    TArray<CMessageReceiver*> mTabs[CONTROL_TABS];
};
extern SControlsScreen gControls;

// ---- light-gun calibration
// The gun as the screens see it: the input device's kind, whether gun 0 or
// 1 is connected, and the library's calibration mode.
struct SGunSystem
{
    int  (*mpfnKind)();
    int  (*mpfnConnected)(int gun);
    void (*mpfnSetMode)(int gun, int mode);
};
extern SGunSystem gSettingsGun;
extern int gnCalGun;
void PrepareCalibration();
void OpenCalibration();
void StartCalibration(int gun);
// The target window and its buttons laid out for a W x H screen.
void RelayoutCalibration(int W, int H);
struct SCalibrationScreens
{
    CFramedWindow* mpCalWnd;
    CPushButton*   mapGunButtons[2];
    CLabel*        mapGunLabels[2];
    CFramedWindow* mpTargetWnd;
    CPushButton*   mpTargetOk;
    CPushButton*   mpTargetCancel;
};
extern SCalibrationScreens gCalibration;

// ---- video and render options
class CListBox;
// The render driver as the video screen sees it (the engine's own by
// default): close the render object and free its library, load and open the
// library RenderDevice names (the routine runs before the open; 1 on
// success), close and open the pointing and keyboard devices, clear the
// game memory, reload the console logo and the HUD media.
struct SRenderSystem
{
    void (*mpfnCloseDriver)();
    int  (*mpfnOpenDriver)(void (*restore)());
    void (*mpfnCloseInputs)();
    void (*mpfnOpenInputs)();
    void (*mpfnClearMemory)();
    void (*mpfnReloadMedia)();
};
extern SRenderSystem gSettingsRender;
enum { RENDER_ROWS = 24 };
void FillRenderOptions();
void ApplyRenderOptions();
// 0 low, 1 medium, 2 high: the preset's values; anything else nothing.
void ApplyPreset(int preset);
// The preset the render variables match (the later one when two do), 3 none.
int  ClassifyRenderVariables();
void SaveRenderSettings();
int  DisplayModeRow();
void FillVideoScreen();
void ApplyVideoScreen();

struct SVideoScreens
{
    CFramedWindow* mpRendWnd;
    COptionRow*    mapRenderRows[RENDER_ROWS];     // in the order they are built
    CFramedWindow* mpVideoWnd;
    COptionRow    *mpVRBRD, *mpVRBOpenGLDriver, *mpRD3, *mpRD4, *mpRD5, *mpRD6;
    CLabel        *mpRDOGLL, *mpRDOGLL1, *mpRDL1, *mpRDL2, *mpDLBrig, *mpDLSSAct;
    CEditLine*     mpRDOGLE;
    CListBox*      mpVRLB;
    CSlider       *mpDSBrig, *mpDSSize;
    int mnSavedDevice, mnSavedFullScreen, mnSavedExtensions, mnSavedPreset, mnSavedMode;
};
extern SVideoScreens gVideo;
