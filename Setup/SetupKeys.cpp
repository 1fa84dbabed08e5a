// Setup's key tables: reading the settings file into page members and back.
#include "Setup/SetupKeys.h"
#include "Shared/Basic/IniFile.h"
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Moves Setup's settings between the ini object and one plain struct per page, and between those
// structs and the dialog controls. The Video page is handled key by key, while the Render and
// Sound pages walk tables whose rows give section, key, control id, kind and default; a row's
// index is also its slot in the struct's value arrays. Reading turns text into control states such
// as list indices, and writing turns them back, with fallbacks for list states out of range. The
// pages pass *gpSetupIni to these functions, so the pointer, null at the start, must be set before
// a page is initialised or applied.
CIniFile*   gpSetupIni = nullptr;
// SetupApplySave saves to this path. Its error message spells the file name itself, so a new name
// has to be changed there as well.
const char* gpSetupIniName = "Norva.ini";

// Sixteen bytes hold the longest int text: -2147483648 takes 11 characters and the ending zero.
static char gIntText[16];
// The largest float prints 39 digits before the point; with a sign, the point, three decimals and
// the ending zero that makes 45 bytes.
static char gFloatText[64];

const char* FormatIntSetting(int value)
{
    snprintf(gIntText, sizeof(gIntText), "%d", value);
    return gIntText;
}

// Three decimals are what the file keeps of a float: 0.12345 is written as 0.123. The bias in
// VolumeToPosition is sized for this rounding, so the two must change together.
const char* FormatFloatSetting(float value)
{
    snprintf(gFloatText, sizeof(gFloatText), "%.3f", (double)value);
    return gFloatText;
}

// Text after the number is ignored: "1024x768" gives 1024, while "high" gives the default.
int SetupGetInt(CIniFile& ini, const char* section, const char* key, int def)
{
    // The null default tells a missing key from a stored text; a missing key and an empty text
    // then both give def.
    const char* v = ini.mfGetString(section, key, nullptr);
    if (!v || !*v)
        return def;
    char* end = nullptr;
    errno = 0;
    // Parsing in long long lets values past the int range be compared: 3000000000 is held exactly
    // and becomes INT_MAX below. Still longer numbers saturate inside strtoll and end at the same
    // int limits.
    long long n = strtoll(v, &end, 10);
    if (end == v)
        return def;
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return (int)n;
}

float SetupGetFloat(CIniFile& ini, const char* section, const char* key, float def)
{
    float f = ini.mfGetFloat(section, key, def);
    return std::isfinite(f) ? f : def;
}

// RenderReadKeys and RenderWriteKeys both pass box values through here, so a stored 3 shows a
// cleared box and is written back as 0.
int SetupCheckState(int value)
{
    return value >= 0 && value <= 2 ? value : 0;
}

bool SetupSave(CIniFile& ini, const char* path)
{
    return ini.mfSave(path) != 0;
}

// Copies at most len characters of src, or the whole text when len is negative, and cuts the
// result to fit size bytes including the ending zero. With size 4, "driver" becomes "dri". The
// size must be at least 1, src must not be null, and the two buffers must not overlap.
static void CopyText(char* dst, int size, const char* src, int len = -1)
{
    int n = (int)strlen(src);
    if (len >= 0 && len < n)
        n = len;
    if (n > size - 1)
        n = size - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

// ---------------------------------------------------------------- Video page
static const char* const gVideoModules[3] = {"DrawGL", "DrawD3D8", "Auto"};

// Stored numbers and names become list indices here. A positive colour, Z or stencil depth that is
// not in its list moves up to the next entry, or to the last one when none is larger: ColorDepth
// 20 selects index 1 and is written back as 24, and 64 selects index 2 and comes back as 32.
void VideoReadKeys(CIniFile& ini, SVideoKeys& v)
{
    v.mnWidth = SetupGetInt(ini, "Video", "Width", 640);
    v.mnHeight = SetupGetInt(ini, "Video", "Height", 480);
    v.mnFullScreen = ini.mfGetBool("Video", "FullScreen", 0) ? 1 : 0;

    // RenderDevice: "<module>.<driver>", or a bare module.
    const char* dev = ini.mfGetString("Engine", "RenderDevice", "Auto");
    char module[SETUP_TEXT], driver[SETUP_TEXT];
    // The split is at the first dot, so a driver text may hold dots itself: "DrawGL.opengl32.dll"
    // gives "DrawGL" and "opengl32.dll", with dot - dev being 6, the length of the module.
    const char* dot = strchr(dev, '.');
    if (dot)
    {
        CopyText(module, sizeof(module), dev, (int)(dot - dev));
        // The limit is the driver length and not the size of the buffer, so that it agrees with
        // the edit box in VideoExchange and the cut in VideoComposeDevice.
        CopyText(driver, SETUP_DRIVER_TEXT + 1, dot + 1);
    }
    else
    {
        CopyText(module, sizeof(module), dev);
        // A bare module other than Auto stands for its automatic driver: "DrawGL" shows the driver
        // "auto" and is written back as "DrawGL.auto". A bare "Auto" has no driver, and the text
        // stays empty.
        CopyText(driver, sizeof(driver), strcasecmp(dev, "Auto") ? "auto" : "");
    }
    // Case is ignored, and a module that is neither of the two names selects entry 2, Auto.
    v.mnSubsystem = !strcasecmp(module, "DrawGL") ? 0 : !strcasecmp(module, "DrawD3D8") ? 1 : 2;
    // The file names a driver for one subsystem only, so the other two entries start as "Auto". If
    // the file holds "DrawGL.auto" and the user picks Direct3D8, the box shows "Auto" and an apply
    // writes "DrawD3D8.Auto".
    for (int i = 0; i < 3; i++)
        CopyText(v.msRemembered[i], SETUP_TEXT, i == v.mnSubsystem ? driver : "Auto");
    CopyText(v.msDriver, SETUP_TEXT, driver);

    int color = SetupGetInt(ini, "Video", "ColorDepth", 16);
    v.mnColor = color <= 16 ? 0 : color <= 24 ? 1 : 2;
    int z = SetupGetInt(ini, "Video", "ZDepth", 16);
    v.mnZ = z <= 16 ? 0 : z <= 24 ? 1 : 2;
    // The alpha list has two entries, so a nonzero depth selects "8".
    v.mnAlpha = SetupGetInt(ini, "Video", "AlphaDepth", 0) == 0 ? 0 : 1;
    int stencil = SetupGetInt(ini, "Video", "StencilDepth", 8);
    v.mnStencil = stencil == 0 ? 0 : stencil <= 4 ? 1 : 2;
    v.mfGamma = SetupGetFloat(ini, "Video", "Gamma", 1.2f);
    v.mnViewsize = SetupGetInt(ini, "Host", "Viewsize", 100);
}

// The index picks directly from the three entries of msRemembered. Anything outside 0..2 returns
// before either member is touched, so subsystem and driver text stay a matching pair.
void VideoSelectSubsystem(SVideoKeys& v, int index)
{
    if (index < 0 || index > 2)
        return;
    v.mnSubsystem = index;
    CopyText(v.msDriver, SETUP_TEXT, v.msRemembered[index]);
}

// Joins module and driver, as in "DrawD3D8.auto". Subsystem 2, or no selection, gives plain "Auto"
// and drops the driver text. The longest joined text is 8 + 1 + 118 = 127 characters, which fits
// the SETUP_TEXT buffer of VideoWriteKeys.
void VideoComposeDevice(const SVideoKeys& v, char* out, int size)
{
    const char* module = v.mnSubsystem == 0 || v.mnSubsystem == 1 ? gVideoModules[v.mnSubsystem] : "Auto";
    if (!strcmp(module, "Auto"))
        CopyText(out, size, module);
    else
    {
        // A bare module loads no driver in the engine: an empty driver text
        // stands for the automatic one, as a bare module reads.
        char driver[SETUP_DRIVER_TEXT + 1];
        CopyText(driver, sizeof(driver), v.msDriver[0] ? v.msDriver : "auto");
        snprintf(out, size, "%s.%s", module, driver);
    }
}

// These tables give the depth written for a list index, so their order must follow the combo lists
// in SetupResources.cpp and the thresholds in VideoReadKeys: index 1 is read from 17..24 and
// written as 24.
static const int gDepth3[3] = {16, 24, 32};
static const int gAlpha[2] = {0, 8};
static const int gStencil[3] = {0, 4, 8};

// Changes the ini object only; the file is saved by SetupApplySave. A combo without a selection
// leaves -1, so the indices are checked before they reach the tables. The fallbacks are 16 for
// colour and Z, 0 for alpha and 8 for stencil, the same values VideoReadKeys takes for missing
// keys.
void VideoWriteKeys(CIniFile& ini, const SVideoKeys& v)
{
    ini.mfSetString("Video", "Width", FormatIntSetting(v.mnWidth));
    ini.mfSetString("Video", "Height", FormatIntSetting(v.mnHeight));
    ini.mfSetString("Video", "FullScreen", FormatIntSetting(v.mnFullScreen ? 1 : 0));
    char dev[SETUP_TEXT];
    VideoComposeDevice(v, dev, sizeof(dev));
    ini.mfSetString("Engine", "RenderDevice", dev);
    ini.mfSetString("Video", "ColorDepth", FormatIntSetting(gDepth3[v.mnColor >= 0 && v.mnColor < 3 ? v.mnColor : 0]));
    ini.mfSetString("Video", "ZDepth", FormatIntSetting(gDepth3[v.mnZ >= 0 && v.mnZ < 3 ? v.mnZ : 0]));
    ini.mfSetString("Video", "AlphaDepth", FormatIntSetting(gAlpha[v.mnAlpha == 1 ? 1 : 0]));
    ini.mfSetString("Video", "StencilDepth", FormatIntSetting(gStencil[v.mnStencil >= 0 && v.mnStencil < 3 ? v.mnStencil : 2]));
    ini.mfSetString("Video", "Gamma", FormatFloatSetting(v.mfGamma));
    ini.mfSetString("Host", "Viewsize", FormatIntSetting(v.mnViewsize));
}

// ---------------------------------------------------------------- Render page
const char* const gDeviceTypeNames[7] = {"Best", "HAL", "TnLHAL", "RGB", "MMX", "REF", nullptr};

// Row order fixes the slots in SRenderKeys. A default is the stored value and not the box state,
// so NoLightStyles with default 1 shows a cleared box. Text, filter and device rows take their
// defaults from RenderReadKeys instead. The row count must equal RENDER_KEYS: a shorter list would
// leave rows with null names, which RenderRowIndex would hand to strcmp.
const SRenderRow gRenderRows[RENDER_KEYS] = {
    {"Render", "Coronas", 1012, RK_BOX, 1},
    {"Render", "DetailTextures", 1013, RK_BOX, 1},
    {"Render", "SkyFlat", 1014, RK_INVERTED, 0},
    {"Render", "SunFlares", 1015, RK_BOX, 1},
    {"Render", "UseMultitexture", 1016, RK_BOX, 1},
    {"Render", "UseBumpmap", 1017, RK_BOX, 1},
    {"Render", "NoPortals", 1018, RK_INVERTED, 0},
    {"Render", "NoFog", 1019, RK_INVERTED, 0},
    {"Render", "FogNoTess", 1066, RK_BOX, 1},
    {"Render", "DynamicLights", 1020, RK_BOX, 1},
    {"Render", "SimpleMipmaps", 1034, RK_BOX, 1},
    {"Render", "TexProcedures", 1022, RK_BOX, 1},
    {"Render", "TexResolution", 1009, RK_INDEX, 1},
    {"Render", "SkyQuality", 1010, RK_INDEX, 1},
    {"Render", "MotModelLodBias", 1011, RK_INT, 250},
    {"Render", "CurveLodBias", 1023, RK_INT, 300},
    {"Render", "CurveSubdivisions", 1024, RK_FLOAT, 4.0f},
    {"Render", "DetailDistance", 1025, RK_INT, 300},
    {"Render", "DetailScale", 1026, RK_FLOAT, 12.0f},
    {"Render", "DetailNums", 1027, RK_INT, 2},
    {"Render", "DetailDefault", 1054, RK_TEXT, 0},
    {"Render", "CompressTextures", 1065, RK_BOX, 1},
    {"Render", "PalettedTextures", 1068, RK_BOX, 1},
    {"Render", "Texture_Filter_Anisotropic", 1063, RK_BOX, 0},
    {"Render", "NoParticles", 1062, RK_INVERTED, 0},
    {"Render", "Shadows", 1061, RK_BOX, 0},
    {"Render", "Trees", 1060, RK_BOX, 1},
    {"Render", "HWLights", 1059, RK_BOX, 0},
    {"Render", "NoLightStyles", 1067, RK_INVERTED, 1},
    {"Render", "NoLightStylesFlare", 1058, RK_INVERTED, 1},
    {"OpenGL", "AllowSoftware", 1028, RK_BOX, 0},
    {"OpenGL", "UseExtensions", 1029, RK_BOX, 1},
    {"OpenGL", "EXT_compiled_vertex_array", 1030, RK_BOX, 1},
    {"OpenGL", "EXT_swapcontrol", 1048, RK_BOX, 1},
    {"OpenGL", "EXT_texture_env_add", 1069, RK_BOX, 1},
    {"OpenGL", "EXT_texture_filter_anisotropic", 1049, RK_BOX, 0},
    {"OpenGL", "EXT_texture_cube_map", 1050, RK_BOX, 0},
    {"OpenGL", "EXT_paletted_texture", 1052, RK_BOX, 1},
    {"OpenGL", "EXT_separate_specular_color", 1053, RK_BOX, 1},
    {"OpenGL", "EXT_secondary_color", 1055, RK_BOX, 1},
    {"OpenGL", "EXT_bgra", 1056, RK_BOX, 1},
    {"OpenGL", "3DFX_gamma_control", 1057, RK_BOX, 1},
    {"OpenGL", "ARB_texture_compression", 1031, RK_BOX, 1},
    {"OpenGL", "ARB_multitexture", 1032, RK_BOX, 1},
    {"OpenGL", "NV_texture_env_combine4", 1033, RK_BOX, 1},
    {"OpenGL", "NV_vertex_array_range", 1046, RK_BOX, 0},
    {"OpenGL", "NV_fence", 1047, RK_BOX, 0},
    {"OpenGL", "NV_register_combiners", 1051, RK_BOX, 0},
    {"OpenGL", "TextureFilter", 1035, RK_FILTER, 0},
    {"OpenGL", "SquareTextures", 1036, RK_BOX, 1},
    {"OpenGL", "MipProcedures", 1041, RK_BOX, 0},
    {"Direct3D", "DeviceIID", 1038, RK_DEVICE, 0},
    {"Direct3D", "MipBump", 1037, RK_BOX, 1},
    {"Direct3D", "SquareTextures", 1039, RK_BOX, 1},
    {"Direct3D", "MipProcedures", 1040, RK_BOX, 0},
    {"Direct3D", "UseVSync", 1042, RK_BOX, 1},
    {"Direct3D", "UseTrilinear", 1043, RK_INDEX_ZERO, 1},
    {"Direct3D", "UseMipmapping", 1044, RK_BOX, 1},
    {"Direct3D", "UseTripleBuffering", 1045, RK_BOX, 0},
};

// Section and key must both match, case included, because SquareTextures and MipProcedures exist
// under OpenGL as well as Direct3D.
int RenderRowIndex(const char* section, const char* key)
{
    for (int i = 0; i < RENDER_KEYS; i++)
        if (!strcmp(gRenderRows[i].mpSection, section) && !strcmp(gRenderRows[i].mpKey, key))
            return i;
    return -1;
}

// Row i fills slot i of mnValue, or of mfValue for a float row; the detail texture name has a
// member of its own. The slot that a row's kind does not use is left as it was.
void RenderReadKeys(CIniFile& ini, SRenderKeys& r)
{
    for (int i = 0; i < RENDER_KEYS; i++)
    {
        const SRenderRow& row = gRenderRows[i];
        int def = (int)row.mfDefault;
        switch (row.meKind)
        {
        case RK_BOX:
            r.mnValue[i] = SetupCheckState(SetupGetInt(ini, row.mpSection, row.mpKey, def));
            break;
        case RK_INVERTED:
            // The key says "no" while the box says "yes": NoFog=0 checks the box. Any other number
            // clears it and is written back as 1.
            r.mnValue[i] = SetupGetInt(ini, row.mpSection, row.mpKey, def) == 0 ? 1 : 0;
            break;
        case RK_INDEX:
        case RK_INDEX_ZERO:
        {
            int n = SetupGetInt(ini, row.mpSection, row.mpKey, def);
            // These lists have two entries, so another number becomes -1, no selection.
            r.mnValue[i] = n == 0 || n == 1 ? n : -1;
            break;
        }
        case RK_INT:
            r.mnValue[i] = SetupGetInt(ini, row.mpSection, row.mpKey, def);
            break;
        case RK_FLOAT:
            r.mfValue[i] = SetupGetFloat(ini, row.mpSection, row.mpKey, row.mfDefault);
            break;
        case RK_TEXT:
            CopyText(r.msDetailDefault, SETUP_TEXT, ini.mfGetString(row.mpSection, row.mpKey, "Detail/Dirty"));
            break;
        case RK_FILTER:
            // Any text but the trilinear name selects index 0, so a different GL filter name in
            // the file is replaced by GL_LINEAR_MIPMAP_NEAREST on apply.
            r.mnValue[i] = !strcasecmp(ini.mfGetString(row.mpSection, row.mpKey, "GL_LINEAR_MIPMAP_NEAREST"),
                                       "GL_LINEAR_MIPMAP_LINEAR") ? 1 : 0;
            break;
        case RK_DEVICE:
        {
            const char* t = ini.mfGetString(row.mpSection, row.mpKey, "Best");
            r.mnValue[i] = -1;
            // The null at the end of gDeviceTypeNames stops the loop. An unknown name leaves -1,
            // for which RenderWriteKeys writes "Best".
            for (int d = 0; gDeviceTypeNames[d]; d++)
                if (!strcasecmp(t, gDeviceTypeNames[d]))
                    r.mnValue[i] = d;
            break;
        }
        }
    }
}

// Every row is written, changed or not, so a key missing from the file gets its default there
// after the first apply. A new kind needs its own case in this switch, or text would reach
// mfSetString as null.
void RenderWriteKeys(CIniFile& ini, const SRenderKeys& r)
{
    for (int i = 0; i < RENDER_KEYS; i++)
    {
        const SRenderRow& row = gRenderRows[i];
        int n = r.mnValue[i];
        const char* text = nullptr;
        switch (row.meKind)
        {
        case RK_BOX: text = FormatIntSetting(SetupCheckState(n)); break;
        case RK_INVERTED: text = FormatIntSetting(n == 1 ? 0 : 1); break;
        case RK_INDEX: text = FormatIntSetting(n == 0 || n == 1 ? n : -1); break;
        case RK_INDEX_ZERO: text = FormatIntSetting(n == 1 ? 1 : 0); break;
        case RK_INT: text = FormatIntSetting(n); break;
        case RK_FLOAT: text = FormatFloatSetting(r.mfValue[i]); break;
        case RK_TEXT: text = r.msDetailDefault; break;
        case RK_FILTER: text = n ? "GL_LINEAR_MIPMAP_LINEAR" : "GL_LINEAR_MIPMAP_NEAREST"; break;
        // The 6 counts the names in front of the ending null; it must follow the table when a name
        // is added.
        case RK_DEVICE: text = n >= 0 && n < 6 ? gDeviceTypeNames[n] : "Best"; break;
        }
        ini.mfSetString(row.mpSection, row.mpKey, text);
    }
}

// ---------------------------------------------------------------- Sound page
const char* const gAudioDevices[5] = {"Auto", "DirectSound3D", "A3D", "DirectSound", "WaveMap"};

// Volume defaults are volumes from 0 to 1, not trackbar positions, and the frequency and bits
// defaults are real values, not list indices; SoundReadKeys converts them just like stored ones.
// The AudioDevice row carries the id of the first of five radio buttons.
const SSoundRow gSoundRows[SOUND_KEYS] = {
    {"Engine", "AudioDevice", 1038, SK_DEVICE, 0},
    {"Sound", "SFXVolume", 1007, SK_VOLUME, 1.0f},
    {"Sound", "CDVolume", 1008, SK_VOLUME, 1.0f},
    {"Sound", "Frequency", 1009, SK_FREQ, 22050},
    {"Sound", "Bits", 1010, SK_BITS, 16},
    {"Sound", "Channels", 1011, SK_INT, 20},
    {"Sound", "NoSound", 1012, SK_BOOL, 0},
    {"DirectSound3D", "DopplerFactor", 1013, SK_FLOAT, 0},
    {"DirectSound3D", "RolloffFactor", 1014, SK_FLOAT, 0},
    {"DirectSound3D", "DistanceFactor", 1015, SK_FLOAT, 1.0f},
    {"DirectSound3D", "MinDistance", 1016, SK_FLOAT, 400.0f},
    {"DirectSound3D", "MaxDistance", 1017, SK_FLOAT, 1000.0f},
    {"DirectSound3D", "UseEAX", 1018, SK_BOOL_F, 1},
    {"DirectSound3D", "EAXEnvironment", 1030, SK_BOOL_F, 1},
    {"A3D", "DopplerFactor", 1019, SK_FLOAT, 0},
    {"A3D", "RolloffFactor", 1020, SK_FLOAT, 0},
    {"A3D", "Distance", 1031, SK_FLOAT, 100.0f},
    {"A3D", "MinDistance", 1023, SK_FLOAT, 3.0f},
    {"A3D", "MaxDistance", 1024, SK_FLOAT, 1000.0f},
    {"A3D", "Geometry", 1025, SK_BOOL, 1},
    {"A3D", "UseReflections", 1021, SK_BOOL, 1},
    {"A3D", "UseOcclusions", 1022, SK_BOOL, 1},
    {"A3D", "RefDelay", 1026, SK_FLOAT, 2.0f},
    {"A3D", "RefGain", 1027, SK_FLOAT, 0.4f},
    {"A3D", "NumPolys", 1028, SK_INT, 400},
    {"A3D", "OccFactor", 1032, SK_FLOAT, 0.25f},
    {"A3D", "Occ_Eq", 1033, SK_FLOAT, 1.0f},
    {"A3D", "Bloat", 1029, SK_FLOAT, 2.0f},
    {"A3D", "PolySize", 1034, SK_INT, 1000},
    {"A3D", "PolyReflectSize", 1035, SK_INT, 1000},
    {"A3D", "FogEq", 1036, SK_FLOAT, 0.8f},
    {"A3D", "WaterEq", 1037, SK_FLOAT, 0.2f},
};

// The section is needed because DirectSound3D and A3D share key names such as DopplerFactor. The
// comparison is case-sensitive.
int SoundRowIndex(const char* section, const char* key)
{
    for (int i = 0; i < SOUND_KEYS; i++)
        if (!strcmp(gSoundRows[i].mpSection, section) && !strcmp(gSoundRows[i].mpKey, key))
            return i;
    return -1;
}

// Position 100 is written as 0.392, and 0.392 * 255 is 99.96, which alone would truncate to 99;
// with the bias it is 100.09 and gives 100. Rounding to three decimals loses at most 0.0005 * 255
// = 0.1275 of a position, just under the 0.13 added.
int VolumeToPosition(float v)
{
    // The small bias keeps a written value on its own position; clamping
    // first keeps huge and non-finite values defined.
    double x = (double)v * 255.0 + 0.13;
    // The negated test also catches NaN, which fails every comparison and would otherwise reach
    // the cast.
    if (!(x >= 0))
        return 0;
    if (x > 255)
        return 255;
    return (int)x;
}

// Does not clamp; SoundWriteKeys limits the position to 0..255 first. Position 128 gives 0.50196,
// written as 0.502.
float PositionToVolume(int pos)
{
    return (float)(pos * (1.0 / 255.0));
}

void SoundReadKeys(CIniFile& ini, SSoundKeys& s)
{
    for (int i = 0; i < SOUND_KEYS; i++)
    {
        const SSoundRow& row = gSoundRows[i];
        int def = (int)row.mfDefault;
        switch (row.meKind)
        {
        case SK_DEVICE:
        {
            const char* t = ini.mfGetString(row.mpSection, row.mpKey, "Auto");
            // Index 0 is Auto, so the search starts at 1 and an unknown name stays on Auto.
            s.mnValue[i] = 0;
            for (int d = 1; d < 5; d++)
                if (!strcasecmp(t, gAudioDevices[d]))
                    s.mnValue[i] = d;
            break;
        }
        case SK_VOLUME:
            s.mnValue[i] = VolumeToPosition(SetupGetFloat(ini, row.mpSection, row.mpKey, row.mfDefault));
            break;
        case SK_FREQ:
        {
            int f = SetupGetInt(ini, row.mpSection, row.mpKey, def);
            // Rates between the entries move up, and those above the last stay on it: 16000
            // selects 22050, and 48000 selects 44100.
            s.mnValue[i] = f <= 11025 ? 0 : f <= 22050 ? 1 : 2;
            break;
        }
        case SK_BITS:
            s.mnValue[i] = SetupGetInt(ini, row.mpSection, row.mpKey, def) > 8 ? 1 : 0;
            break;
        case SK_INT:
            s.mnValue[i] = SetupGetInt(ini, row.mpSection, row.mpKey, def);
            break;
        case SK_BOOL:
        case SK_BOOL_F:
            s.mnValue[i] = ini.mfGetBool(row.mpSection, row.mpKey, def) ? 1 : 0;
            break;
        case SK_FLOAT:
            s.mfValue[i] = SetupGetFloat(ini, row.mpSection, row.mpKey, row.mfDefault);
            break;
        }
    }
}

// The order must match the frequency list of the Sound dialog, since the list index picks the
// rate.
static const int gFrequencies[3] = {11025, 22050, 44100};

// Out-of-range states get a fixed text: a device index outside 0..4 gives "DirectSound", a bad
// frequency index 22050, and a volume position is clamped. As on the Render page, a new kind needs
// a case here to keep text from staying null.
void SoundWriteKeys(CIniFile& ini, const SSoundKeys& s)
{
    for (int i = 0; i < SOUND_KEYS; i++)
    {
        const SSoundRow& row = gSoundRows[i];
        int n = s.mnValue[i];
        const char* text = nullptr;
        switch (row.meKind)
        {
        case SK_DEVICE: text = n >= 0 && n < 5 ? gAudioDevices[n] : "DirectSound"; break;
        case SK_VOLUME: text = FormatFloatSetting(PositionToVolume(n < 0 ? 0 : n > 255 ? 255 : n)); break;
        case SK_FREQ: text = FormatIntSetting(gFrequencies[n >= 0 && n < 3 ? n : 1]); break;
        case SK_BITS: text = FormatIntSetting(n == 0 ? 8 : 16); break;
        case SK_INT: text = FormatIntSetting(n); break;
        case SK_BOOL: text = FormatIntSetting(n ? 1 : 0); break;
        case SK_BOOL_F: text = FormatFloatSetting(n ? 1.0f : 0.0f); break;
        case SK_FLOAT: text = FormatFloatSetting(s.mfValue[i]); break;
        }
        ini.mfSetString(row.mpSection, row.mpKey, text);
    }
}

// ---------------------------------------------------------------- exchange
#include "Platform/MFC/DataExchange.h"

// Each range check comes right after the exchange of its own value, so the value checked is the
// one just moved and a failure belongs to that control.
void VideoExchange(CDataExchange* dx, SVideoKeys& v)
{
    DDX_Check(dx, 1000, v.mnFullScreen);
    DDX_Text(dx, 1006, v.msDriver, SETUP_DRIVER_TEXT + 1);
    DDX_Text(dx, 1003, v.mnHeight);
    DDV_MinMaxInt(dx, v.mnHeight, 200, 2048);
    DDX_Text(dx, 1002, v.mnWidth);
    DDV_MinMaxInt(dx, v.mnWidth, 320, 2048);
    DDX_Text(dx, 1008, v.mfGamma);
    DDV_MinMaxFloat(dx, v.mfGamma, 0.5f, 3.0f);
    DDX_CBIndex(dx, 1009, v.mnAlpha);
    DDX_CBIndex(dx, 1010, v.mnStencil);
    DDX_CBIndex(dx, 1005, v.mnSubsystem);
    DDX_CBIndex(dx, 1004, v.mnColor);
    DDX_CBIndex(dx, 1007, v.mnZ);
    DDX_Text(dx, 1011, v.mnViewsize);
    DDV_MinMaxInt(dx, v.mnViewsize, 4, 100);
}

// Inverted rows need no special care here, because mnValue already holds the state of the box;
// only RenderReadKeys and RenderWriteKeys turn it round.
void RenderExchange(CDataExchange* dx, SRenderKeys& r)
{
    for (int i = 0; i < RENDER_KEYS; i++)
    {
        const SRenderRow& row = gRenderRows[i];
        switch (row.meKind)
        {
        case RK_BOX:
        case RK_INVERTED: DDX_Check(dx, row.mnId, r.mnValue[i]); break;
        case RK_INDEX:
        case RK_INDEX_ZERO:
        case RK_FILTER:
        case RK_DEVICE: DDX_CBIndex(dx, row.mnId, r.mnValue[i]); break;
        case RK_INT: DDX_Text(dx, row.mnId, r.mnValue[i]); break;
        case RK_FLOAT: DDX_Text(dx, row.mnId, r.mfValue[i]); break;
        case RK_TEXT: DDX_Text(dx, row.mnId, r.msDetailDefault, SETUP_TEXT); break;
        }
    }
}

// The Sound page's exchange order, by key.
static const char* const gSoundExchangeOrder[SOUND_KEYS][2] = {
    {"Sound", "Bits"}, {"Sound", "Frequency"}, {"Sound", "SFXVolume"}, {"Sound", "CDVolume"},
    {"Sound", "Channels"}, {"Sound", "NoSound"}, {"Engine", "AudioDevice"},
    {"DirectSound3D", "DopplerFactor"}, {"DirectSound3D", "RolloffFactor"}, {"DirectSound3D", "DistanceFactor"},
    {"DirectSound3D", "MinDistance"}, {"DirectSound3D", "MaxDistance"}, {"DirectSound3D", "UseEAX"},
    {"DirectSound3D", "EAXEnvironment"}, {"A3D", "DopplerFactor"}, {"A3D", "MinDistance"}, {"A3D", "MaxDistance"},
    {"A3D", "UseReflections"}, {"A3D", "UseOcclusions"}, {"A3D", "Geometry"}, {"A3D", "RefDelay"},
    {"A3D", "RefGain"}, {"A3D", "NumPolys"}, {"A3D", "Bloat"}, {"A3D", "RolloffFactor"}, {"A3D", "Distance"},
    {"A3D", "OccFactor"}, {"A3D", "Occ_Eq"}, {"A3D", "PolySize"}, {"A3D", "PolyReflectSize"}, {"A3D", "FogEq"},
    {"A3D", "WaterEq"},
};

// Follows gSoundExchangeOrder and not the table order, which is the order of writing. The order
// decides which bad value is reported first.
void SoundExchange(CDataExchange* dx, SSoundKeys& s)
{
    for (auto& key : gSoundExchangeOrder)
    {
        // Each pair in the order table must name an existing row exactly: the index is used
        // unchecked, and a miss would give -1.
        int i = SoundRowIndex(key[0], key[1]);
        const SSoundRow& row = gSoundRows[i];
        switch (row.meKind)
        {
        // The row's id is that of the first button, and the value counts on from there, so the
        // buttons must stand in the order of gAudioDevices.
        case SK_DEVICE: DDX_Radio(dx, row.mnId, s.mnValue[i]); break;
        case SK_VOLUME: DDX_Slider(dx, row.mnId, s.mnValue[i]); break;
        case SK_FREQ:
        case SK_BITS: DDX_CBIndex(dx, row.mnId, s.mnValue[i]); break;
        case SK_INT: DDX_Text(dx, row.mnId, s.mnValue[i]); break;
        case SK_BOOL:
        case SK_BOOL_F: DDX_Check(dx, row.mnId, s.mnValue[i]); break;
        case SK_FLOAT: DDX_Text(dx, row.mnId, s.mfValue[i]); break;
        }
        // The checks are chosen by control id: 1011 is Channels, 1032 is OccFactor and 1033 is
        // Occ_Eq. A changed id in gSoundRows must be changed here too.
        if (row.mnId == 1011)
            DDV_MinMaxInt(dx, s.mnValue[i], 8, 256);
        else if (row.mnId == 1032 || row.mnId == 1033)
            DDV_MinMaxFloat(dx, s.mfValue[i], 0.0f, 1.0f);
    }
}
