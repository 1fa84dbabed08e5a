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

CIniFile*   gpSetupIni = nullptr;
const char* gpSetupIniName = "Norva.ini";

static char gIntText[16];
static char gFloatText[64];
static char gShownText[32];

const char* FormatIntSetting(int value)
{
    snprintf(gIntText, sizeof(gIntText), "%d", value);
    return gIntText;
}

const char* FormatFloatSetting(float value)
{
    snprintf(gFloatText, sizeof(gFloatText), "%.3f", (double)value);
    return gFloatText;
}

const char* FormatShownFloat(float value)
{
    snprintf(gShownText, sizeof(gShownText), "%g", (double)value);
    return gShownText;
}

int SetupGetInt(CIniFile& ini, const char* section, const char* key, int def)
{
    const char* v = ini.mfGetString(section, key, nullptr);
    if (!v || !*v)
        return def;
    char* end = nullptr;
    errno = 0;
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

int SetupCheckState(int value)
{
    return value >= 0 && value <= 2 ? value : 0;
}

bool SetupSave(CIniFile& ini, const char* path)
{
    return ini.mfSave(path) != 0;
}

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

void VideoReadKeys(CIniFile& ini, SVideoKeys& v)
{
    v.mnWidth = SetupGetInt(ini, "Video", "Width", 640);
    v.mnHeight = SetupGetInt(ini, "Video", "Height", 480);
    v.mnFullScreen = ini.mfGetBool("Video", "FullScreen", 0) ? 1 : 0;

    // RenderDevice: "<module>.<driver>", or a bare module.
    const char* dev = ini.mfGetString("Engine", "RenderDevice", "Auto");
    char module[SETUP_TEXT], driver[SETUP_TEXT];
    const char* dot = strchr(dev, '.');
    if (dot)
    {
        CopyText(module, sizeof(module), dev, (int)(dot - dev));
        CopyText(driver, SETUP_DRIVER_TEXT + 1, dot + 1);
    }
    else
    {
        CopyText(module, sizeof(module), dev);
        CopyText(driver, sizeof(driver), strcasecmp(dev, "Auto") ? "auto" : "");
    }
    v.mnSubsystem = !strcasecmp(module, "DrawGL") ? 0 : !strcasecmp(module, "DrawD3D8") ? 1 : 2;
    for (int i = 0; i < 3; i++)
        CopyText(v.msRemembered[i], SETUP_TEXT, i == v.mnSubsystem ? driver : "Auto");
    CopyText(v.msDriver, SETUP_TEXT, driver);

    int color = SetupGetInt(ini, "Video", "ColorDepth", 16);
    v.mnColor = color <= 16 ? 0 : color <= 24 ? 1 : 2;
    int z = SetupGetInt(ini, "Video", "ZDepth", 16);
    v.mnZ = z <= 16 ? 0 : z <= 24 ? 1 : 2;
    v.mnAlpha = SetupGetInt(ini, "Video", "AlphaDepth", 0) == 0 ? 0 : 1;
    int stencil = SetupGetInt(ini, "Video", "StencilDepth", 8);
    v.mnStencil = stencil == 0 ? 0 : stencil <= 4 ? 1 : 2;
    v.mfGamma = SetupGetFloat(ini, "Video", "Gamma", 1.2f);
    v.mnViewsize = SetupGetInt(ini, "Host", "Viewsize", 100);
}

void VideoSelectSubsystem(SVideoKeys& v, int index)
{
    if (index < 0 || index > 2)
        return;
    v.mnSubsystem = index;
    CopyText(v.msDriver, SETUP_TEXT, v.msRemembered[index]);
}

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

static const int gDepth3[3] = {16, 24, 32};
static const int gAlpha[2] = {0, 8};
static const int gStencil[3] = {0, 4, 8};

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

const SRenderRow gRenderRows[RENDER_KEYS] = {
    {"Render", "Coronas", "Light coronas:", 1012, RK_BOX, 1},
    {"Render", "DetailTextures", "Detail textures:", 1013, RK_BOX, 1},
    {"Render", "SkyFlat", "Textured sky:", 1014, RK_INVERTED, 0},
    {"Render", "SunFlares", "Sun flares:", 1015, RK_BOX, 1},
    {"Render", "UseMultitexture", "Use multitexture:", 1016, RK_BOX, 1},
    {"Render", "UseBumpmap", "Use bumpmapping:", 1017, RK_BOX, 1},
    {"Render", "NoPortals", "Use portals:", 1018, RK_INVERTED, 0},
    {"Render", "NoFog", "Use volume fog:", 1019, RK_INVERTED, 0},
    {"Render", "FogNoTess", "Fog without tesselation:", 1066, RK_BOX, 1},
    {"Render", "DynamicLights", "Dynamic lights:", 1020, RK_BOX, 1},
    {"Render", "SimpleMipmaps", "Simple mipmaps:", 1034, RK_BOX, 1},
    {"Render", "TexProcedures", "Procedural textures:", 1022, RK_BOX, 1},
    {"Render", "TexResolution", "Textures quality:", 1009, RK_INDEX, 1},
    {"Render", "SkyQuality", "Sky quality:", 1010, RK_INDEX, 1},
    {"Render", "MotModelLodBias", "Models LOD Bias:", 1011, RK_INT, 250},
    {"Render", "CurveLodBias", "Curves LOD Bias:", 1023, RK_INT, 300},
    {"Render", "CurveSubdivisions", "Curves tesselation:", 1024, RK_FLOAT, 4.0f},
    {"Render", "DetailDistance", "Detail distance:", 1025, RK_INT, 300},
    {"Render", "DetailScale", "Detail scale:", 1026, RK_FLOAT, 12.0f},
    {"Render", "DetailNums", "Detail overlays:", 1027, RK_INT, 2},
    {"Render", "DetailDefault", "Def. detail texture:", 1054, RK_TEXT, 0},
    {"Render", "CompressTextures", "Compressed textures:", 1065, RK_BOX, 1},
    {"Render", "PalettedTextures", "Paletted textures:", 1068, RK_BOX, 1},
    {"Render", "Texture_Filter_Anisotropic", "Anisotropic texture filtering:", 1063, RK_BOX, 0},
    {"Render", "NoParticles", "Use particle effects:", 1062, RK_INVERTED, 0},
    {"Render", "Shadows", "Stencil shadows:", 1061, RK_BOX, 0},
    {"Render", "Trees", "Procedural trees:", 1060, RK_BOX, 1},
    {"Render", "HWLights", "Hardware lights:", 1059, RK_BOX, 0},
    {"Render", "NoLightStyles", "Light styles:", 1067, RK_INVERTED, 1},
    {"Render", "NoLightStylesFlare", "Light styles for coronas:", 1058, RK_INVERTED, 1},
    {"OpenGL", "AllowSoftware", "Allow software rendering:", 1028, RK_BOX, 0},
    {"OpenGL", "UseExtensions", "Use OpenGL extensions", 1029, RK_BOX, 1},
    {"OpenGL", "EXT_compiled_vertex_array", "EXT_compiled_vertex_array", 1030, RK_BOX, 1},
    {"OpenGL", "EXT_swapcontrol", "EXT_swapcontrol", 1048, RK_BOX, 1},
    {"OpenGL", "EXT_texture_env_add", "EXT_texture_env_add", 1069, RK_BOX, 1},
    {"OpenGL", "EXT_texture_filter_anisotropic", "EXT_texture_filter_anisotropic", 1049, RK_BOX, 0},
    {"OpenGL", "EXT_texture_cube_map", "EXT_texture_cube_map", 1050, RK_BOX, 0},
    {"OpenGL", "EXT_paletted_texture", "EXT_paletted_texture", 1052, RK_BOX, 1},
    {"OpenGL", "EXT_separate_specular_color", "EXT_separate_specular_color", 1053, RK_BOX, 1},
    {"OpenGL", "EXT_secondary_color", "EXT_secondary_color", 1055, RK_BOX, 1},
    {"OpenGL", "EXT_bgra", "EXT_bgra", 1056, RK_BOX, 1},
    {"OpenGL", "3DFX_gamma_control", "3DFX_gamma_control", 1057, RK_BOX, 1},
    {"OpenGL", "ARB_texture_compression", "ARB_texture_compression", 1031, RK_BOX, 1},
    {"OpenGL", "ARB_multitexture", "ARB_multitexture", 1032, RK_BOX, 1},
    {"OpenGL", "NV_texture_env_combine4", "NV_texture_env_combine4", 1033, RK_BOX, 1},
    {"OpenGL", "NV_vertex_array_range", "NV_vertex_array_range", 1046, RK_BOX, 0},
    {"OpenGL", "NV_fence", "NV_fence", 1047, RK_BOX, 0},
    {"OpenGL", "NV_register_combiners", "NV_register_combiners", 1051, RK_BOX, 0},
    {"OpenGL", "TextureFilter", "Texture filter:", 1035, RK_FILTER, 0},
    {"OpenGL", "SquareTextures", "Force Square textures:", 1036, RK_BOX, 1},
    {"OpenGL", "MipProcedures", "Mipmapping for proc. textures:", 1041, RK_BOX, 0},
    {"Direct3D", "DeviceIID", "Device IID:", 1038, RK_DEVICE, 0},
    {"Direct3D", "MipBump", "Mipmapping for bump. textures:", 1037, RK_BOX, 1},
    {"Direct3D", "SquareTextures", "Force Square textures:", 1039, RK_BOX, 1},
    {"Direct3D", "MipProcedures", "Mipmapping for proc. textures:", 1040, RK_BOX, 0},
    {"Direct3D", "UseVSync", "Use vertical sync.:", 1042, RK_BOX, 1},
    {"Direct3D", "UseTrilinear", "Texture filter:", 1043, RK_INDEX_ZERO, 1},
    {"Direct3D", "UseMipmapping", "Use mipmapping:", 1044, RK_BOX, 1},
    {"Direct3D", "UseTripleBuffering", "Use triple buffering:", 1045, RK_BOX, 0},
};

int RenderRowIndex(const char* section, const char* key)
{
    for (int i = 0; i < RENDER_KEYS; i++)
        if (!strcmp(gRenderRows[i].mpSection, section) && !strcmp(gRenderRows[i].mpKey, key))
            return i;
    return -1;
}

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
            r.mnValue[i] = SetupGetInt(ini, row.mpSection, row.mpKey, def) == 0 ? 1 : 0;
            break;
        case RK_INDEX:
        case RK_INDEX_ZERO:
        {
            int n = SetupGetInt(ini, row.mpSection, row.mpKey, def);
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
            r.mnValue[i] = !strcasecmp(ini.mfGetString(row.mpSection, row.mpKey, "GL_LINEAR_MIPMAP_NEAREST"),
                                       "GL_LINEAR_MIPMAP_LINEAR") ? 1 : 0;
            break;
        case RK_DEVICE:
        {
            const char* t = ini.mfGetString(row.mpSection, row.mpKey, "Best");
            r.mnValue[i] = -1;
            for (int d = 0; gDeviceTypeNames[d]; d++)
                if (!strcasecmp(t, gDeviceTypeNames[d]))
                    r.mnValue[i] = d;
            break;
        }
        }
    }
}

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
        case RK_DEVICE: text = n >= 0 && n < 6 ? gDeviceTypeNames[n] : "Best"; break;
        }
        ini.mfSetString(row.mpSection, row.mpKey, text);
    }
}

// ---------------------------------------------------------------- Sound page
const char* const gAudioDevices[5] = {"Auto", "DirectSound3D", "A3D", "DirectSound", "WaveMap"};

const SSoundRow gSoundRows[SOUND_KEYS] = {
    {"Engine", "AudioDevice", "Subsystem:", 1038, SK_DEVICE, 0},
    {"Sound", "SFXVolume", "Sound Volume:", 1007, SK_VOLUME, 1.0f},
    {"Sound", "CDVolume", "CD volume:", 1008, SK_VOLUME, 1.0f},
    {"Sound", "Frequency", "Frequency:", 1009, SK_FREQ, 22050},
    {"Sound", "Bits", "Bits:", 1010, SK_BITS, 16},
    {"Sound", "Channels", "Channels:", 1011, SK_INT, 20},
    {"Sound", "NoSound", "Sound Disable:", 1012, SK_BOOL, 0},
    {"DirectSound3D", "DopplerFactor", "Doppler Factor:", 1013, SK_FLOAT, 0},
    {"DirectSound3D", "RolloffFactor", "Rolloff Factor:", 1014, SK_FLOAT, 0},
    {"DirectSound3D", "DistanceFactor", "Distance Factor:", 1015, SK_FLOAT, 1.0f},
    {"DirectSound3D", "MinDistance", "Min Distance:", 1016, SK_FLOAT, 400.0f},
    {"DirectSound3D", "MaxDistance", "Max Distance:", 1017, SK_FLOAT, 1000.0f},
    {"DirectSound3D", "UseEAX", "Use  EAX 2.0 interface:", 1018, SK_BOOL_F, 1},
    {"DirectSound3D", "EAXEnvironment", "EAX 2.0 Envir. Sound:", 1030, SK_BOOL_F, 1},
    {"A3D", "DopplerFactor", "Doppler Factor:", 1019, SK_FLOAT, 0},
    {"A3D", "RolloffFactor", "Rolloff Factor:", 1020, SK_FLOAT, 0},
    {"A3D", "Distance", "Distance Factor:", 1031, SK_FLOAT, 100.0f},
    {"A3D", "MinDistance", "Min Distance:", 1023, SK_FLOAT, 3.0f},
    {"A3D", "MaxDistance", "Max Distance:", 1024, SK_FLOAT, 1000.0f},
    {"A3D", "Geometry", "Use geometry:", 1025, SK_BOOL, 1},
    {"A3D", "UseReflections", "Reflections:", 1021, SK_BOOL, 1},
    {"A3D", "UseOcclusions", "Occlusions:", 1022, SK_BOOL, 1},
    {"A3D", "RefDelay", "Ref delay:", 1026, SK_FLOAT, 2.0f},
    {"A3D", "RefGain", "Ref gain:", 1027, SK_FLOAT, 0.4f},
    {"A3D", "NumPolys", "Num polygons:", 1028, SK_INT, 400},
    {"A3D", "OccFactor", "Mat. Transm. Gain:", 1032, SK_FLOAT, 0.25f},
    {"A3D", "Occ_Eq", "Mat. Transm. Freq:", 1033, SK_FLOAT, 1.0f},
    {"A3D", "Bloat", "Bloat Factor:", 1029, SK_FLOAT, 2.0f},
    {"A3D", "PolySize", "Poly size (Geom):", 1034, SK_INT, 1000},
    {"A3D", "PolyReflectSize", "Poly reflect size:", 1035, SK_INT, 1000},
    {"A3D", "FogEq", "Fog equalization:", 1036, SK_FLOAT, 0.8f},
    {"A3D", "WaterEq", "Water equalization:", 1037, SK_FLOAT, 0.2f},
};

int SoundRowIndex(const char* section, const char* key)
{
    for (int i = 0; i < SOUND_KEYS; i++)
        if (!strcmp(gSoundRows[i].mpSection, section) && !strcmp(gSoundRows[i].mpKey, key))
            return i;
    return -1;
}

int VolumeToPosition(float v)
{
    // The small bias keeps a written value on its own position; clamping
    // first keeps huge and non-finite values defined.
    double x = (double)v * 255.0 + 0.13;
    if (!(x >= 0))
        return 0;
    if (x > 255)
        return 255;
    return (int)x;
}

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

static const int gFrequencies[3] = {11025, 22050, 44100};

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

// ---------------------------------------------------------------- validation
#include "Platform/MFC/DataExchange.h"

void VideoExchange(CDataExchange* dx, const SVideoTexts& t, SVideoKeys& v)
{
    DDX_Text(dx, 1003, t.mpHeight, v.mnHeight);
    DDV_MinMaxInt(dx, 1003, v.mnHeight, 200, 2048);
    DDX_Text(dx, 1002, t.mpWidth, v.mnWidth);
    DDV_MinMaxInt(dx, 1002, v.mnWidth, 320, 2048);
    DDX_Text(dx, 1008, t.mpGamma, v.mfGamma);
    DDV_MinMaxFloat(dx, 1008, v.mfGamma, 0.5f, 3.0f);
    DDX_Text(dx, 1011, t.mpViewsize, v.mnViewsize);
    DDV_MinMaxInt(dx, 1011, v.mnViewsize, 4, 100);
}

void SoundExchange(CDataExchange* dx, const SSoundTexts& t, SSoundKeys& s)
{
    int ch = SoundRowIndex("Sound", "Channels");
    int occ = SoundRowIndex("A3D", "OccFactor");
    int eq = SoundRowIndex("A3D", "Occ_Eq");
    DDX_Text(dx, 1011, t.mpChannels, s.mnValue[ch]);
    DDV_MinMaxInt(dx, 1011, s.mnValue[ch], 8, 256);
    DDX_Text(dx, 1032, t.mpOccFactor, s.mfValue[occ]);
    DDV_MinMaxFloat(dx, 1032, s.mfValue[occ], 0.0f, 1.0f);
    DDX_Text(dx, 1033, t.mpOccEq, s.mfValue[eq]);
    DDV_MinMaxFloat(dx, 1033, s.mfValue[eq], 0.0f, 1.0f);
}
