#pragma once
// The keys of Setup's three pages: what each page reads from the settings
// file into its members, and what it writes back. No window is needed here;
// the pages call these from OnInitDialog and OnApply.
class CIniFile;

// The settings object all pages share, and the file it is saved to.
extern CIniFile*   gpSetupIni;
extern const char* gpSetupIniName; // "Norva.ini"

// Formatters, one static buffer each: hand the text on before the next call.
const char* FormatIntSetting(int value);
const char* FormatFloatSetting(float value);

// Readers used by the pages. An integer is read with strtol and saturates at
// the int range; a text that holds no number gives the default. A float that
// is not finite ("nan", "inf") gives the default.
int   SetupGetInt(CIniFile& ini, const char* section, const char* key, int def);
float SetupGetFloat(CIniFile& ini, const char* section, const char* key, float def);
// The check-box exchange: a value outside 0..2 shows a cleared box.
int   SetupCheckState(int value);
// Saves the settings object; false when the file cannot be written.
bool  SetupSave(CIniFile& ini, const char* path);

// Longest text of an edit box or remembered driver text.
enum { SETUP_TEXT = 256, SETUP_DRIVER_TEXT = 118 };

// ---------------------------------------------------------------- Video page
struct SVideoKeys
{
    int   mnFullScreen = 0;
    char  msDriver[SETUP_TEXT] = "";
    int   mnHeight = 0;
    int   mnWidth = 0;
    float mfGamma = 0;
    int   mnAlpha = -1;     // "0", "8"
    int   mnStencil = -1;   // "0", "4", "8"
    int   mnSubsystem = -1; // "OpenGL", "Direct3D8", "Auto"
    int   mnColor = -1;     // "16", "24", "32"
    int   mnZ = -1;         // "16", "24", "32"
    int   mnViewsize = 0;
    // One remembered driver text per subsystem entry.
    char  msRemembered[3][SETUP_TEXT] = {};
};

void VideoReadKeys(CIniFile& ini, SVideoKeys& v);
void VideoWriteKeys(CIniFile& ini, const SVideoKeys& v);
// The subsystem list's selection changed: the driver text becomes the
// remembered text of that entry (no selection leaves it as it is).
void VideoSelectSubsystem(SVideoKeys& v, int index);
// The composed [Engine] RenderDevice value.
void VideoComposeDevice(const SVideoKeys& v, char* out, int size);

// ---------------------------------------------------------------- Render page
enum ERenderKind
{
    RK_BOX,          // check box, integer reader
    RK_INVERTED,     // check box checked when the stored integer is 0
    RK_INDEX,        // list index as stored; no selection written -1
    RK_INDEX_ZERO,   // list index as stored; no selection written 0
    RK_INT,          // integer edit
    RK_FLOAT,        // float edit
    RK_TEXT,         // text edit
    RK_FILTER,       // TextureFilter text -> "Bilinear"/"Trilinear"
    RK_DEVICE,       // DeviceIID text -> device-type index
};

struct SRenderRow
{
    const char* mpSection;
    const char* mpKey;
    int         mnId;
    ERenderKind meKind;
    float       mfDefault; // integer defaults are whole numbers
};

enum { RENDER_KEYS = 59 };
// The page's keys in the order OnApply writes them.
extern const SRenderRow gRenderRows[RENDER_KEYS];
extern const char* const gDeviceTypeNames[7]; // null-ended

struct SRenderKeys
{
    int   mnValue[RENDER_KEYS] = {}; // check state or list index or integer
    float mfValue[RENDER_KEYS] = {}; // floats
    char  msDetailDefault[SETUP_TEXT] = "";
};

void RenderReadKeys(CIniFile& ini, SRenderKeys& r);
void RenderWriteKeys(CIniFile& ini, const SRenderKeys& r);
int  RenderRowIndex(const char* section, const char* key); // -1 when none

// ---------------------------------------------------------------- Sound page
enum ESoundKind
{
    SK_DEVICE,   // radio group over gAudioDevices
    SK_VOLUME,   // trackbar 0..255
    SK_FREQ,     // list "11025", "22050", "44100"
    SK_BITS,     // list "8", "16"
    SK_INT,
    SK_BOOL,     // boolean, written "0"/"1"
    SK_BOOL_F,   // boolean, written "1.000"/"0.000"
    SK_FLOAT,
};

struct SSoundRow
{
    const char* mpSection;
    const char* mpKey;
    int         mnId;
    ESoundKind  meKind;
    float       mfDefault;
};

enum { SOUND_KEYS = 32 };
extern const SSoundRow gSoundRows[SOUND_KEYS];
extern const char* const gAudioDevices[5];

struct SSoundKeys
{
    int   mnValue[SOUND_KEYS] = {}; // radio, slider, list index, integer, check
    float mfValue[SOUND_KEYS] = {};
};

void SoundReadKeys(CIniFile& ini, SSoundKeys& s);
void SoundWriteKeys(CIniFile& ini, const SSoundKeys& s);
int  SoundRowIndex(const char* section, const char* key);
// Trackbar position of a stored volume, and the volume a position writes.
int   VolumeToPosition(float v);
float PositionToVolume(int pos);

// ---------------------------------------------------------------- exchange
// Each page's members to and from its controls, in the page's exchange
// order, with its range checks; the first failure stops it (a bad height is
// reported before a bad width).
class CDataExchange;
void VideoExchange(CDataExchange* dx, SVideoKeys& v);
void RenderExchange(CDataExchange* dx, SRenderKeys& r);
void SoundExchange(CDataExchange* dx, SSoundKeys& s);
