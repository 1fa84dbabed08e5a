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

// Puts the settings builders into the menu manager's table and the hub's
// hooks (run by InstallMenuScreens).
void InstallSettingsScreens();
void ClearSettingsScreens();

// A slider set to a stored value: the value is first held inside the
// slider's range, so a stored value past either end sets the end.
void SetSliderClamped(CSlider* slider, int value);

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
