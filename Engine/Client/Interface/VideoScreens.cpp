// The video screen with the render driver switch, and the render options
// screen with the quality presets and their classification.
#include "Engine/Client/Interface/SettingsScreens.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Console.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Interface.h"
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
#include "Engine/Client/Screen.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/IniFile.h"
#include "System/Win32/InputDevices.h"
#include "System/Win32/InputKeyboard.h"
#include "System/Win32/InputMouse.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

// Fills the video and render options windows from engine variables and, on OK, writes the choices
// back, reopens or swaps the render driver and saves the profile. Tables tie rows, preset values
// and profile keys to variable names, and small loops walk them. InstallVideoScreens registers the
// builders; these keep their controls in gVideo, where FillVideoScreen also records the starting
// choices that ApplyVideoScreen compares with. gRenderChoice, refreshed through ReadRenderDevice,
// decides between the Direct3D and the OpenGL variables. When the video screen's reopening fails,
// it falls back to the state held in sBefore, and a second failure is fatal.
SVideoScreens gVideo;

static const char kTitle[] = "Quillbrook";

// ---------------------------------------------------------------- the engine's side

static void EngineCloseDriver()
{
    // The object is closed and deleted before its library is freed, since its code lives in that
    // library. The null pointer tells later code that no driver is open.
    if (gpRender)
    {
        gpRender->mfClose(0);
        delete gpRender;
        gpRender = nullptr;
    }
    if (gpApp)
        gpApp->mfCloseRenderLibrary();
}

// Without the application object the result is 0, which ApplyVideoScreen takes as a failed open.
static int EngineOpenDriver(void (*restore)())
{
    return gpApp && gpApp->mfOpenRenderDriver(0, nullptr, kTitle, restore);
}

// Deletes the keyboard object as well as closing it, so each call must be followed by
// EngineOpenInputs before keys work again.
static void EngineCloseInputs()
{
    if (!gpSystem)
        return;
    CloseInputDevices(gpSystem);
    if (gpSystem->mpKeyboard)
    {
        gpSystem->mpKeyboard->mfClose();
        delete gpSystem->mpKeyboard;
        gpSystem->mpKeyboard = nullptr;
    }
}

// The keyboard is created anew because EngineCloseInputs deleted it; the open is skipped if the
// creation left no object.
static void EngineOpenInputs()
{
    if (!gpSystem)
        return;
    gpSystem->mfCreateKeyboard();
    if (gpSystem->mpKeyboard)
        gpSystem->mpKeyboard->mfOpen();
    if (gpApp)
        gpApp->mfOpenInputDevices();
}

static void EngineClearMemory()
{
    if (gpApp)
        gpApp->mfClearMemory(0);
}

static void EngineReloadMedia()
{
    gConsole.mfLoadLogo();
    gInterface.mfLoadMedia();
}

// Filled by position, so the entries must keep the order of the SRenderSystem fields. The screens
// make these calls through the table, which lets a caller put other routines in their place.
SRenderSystem gSettingsRender = { EngineCloseDriver, EngineOpenDriver, EngineCloseInputs, EngineOpenInputs,
                                  EngineClearMemory, EngineReloadMedia };

// Hands the control back so that a builder can add and store it in one expression. A control that
// could not be made passes through as null, which is why the builders test the result before
// adding items or hooks.
template <class T> static T* Add(CWindow* w, T* control)
{
    if (w && control)
        w->mfAddChild(control);
    return control;
}

// Tells a variable that is not registered from one that holds 0; the driver's own variables come
// and go with the loaded driver.
static bool Exists(const char* variable) { return FindVariable(variable) != nullptr; }

// The view size as the variable holds it, or as the profile does before the
// variable exists.
static int ViewSize()
{
    if (Exists("viewsize"))
        return (int)GetVariableValue("viewsize");
    return gpProfile ? gpProfile->mfGetInt("Host", "viewsize", 100) : 100;
}

// Takes the modified mark off the mode variables once the mode is already in force, so the next
// frame does not reset the video mode a second time.
static void ClearVideoModified()
{
    for (CVariable* v : { &vid_Width, &vid_Height, &vid_ColorDepth, &vid_FullScreen })
        v->mnFlags &= ~VF_MODIFIED;
}

// ---------------------------------------------------------------- render rows

namespace {
// How a row's index maps to its variable. DIRECT puts nonzero at item 0, INVERTED puts zero there,
// CURVES maps three steps, FILTER picks a different variable for each driver, and D3D_DIRECT is
// DIRECT that does nothing under OpenGL.
enum { RULE_DIRECT, RULE_INVERTED, RULE_CURVES, RULE_FILTER, RULE_D3D_DIRECT };
struct SRenderRow
{
    // Number in the section names: 20 gives "RWL20" for the label and "RWR20" for the row. It is
    // not the index into mapRenderRows, which follows the table's order.
    int         mnRow;
    const char* mpVariable;
    int         mnRule;
    const char* mapItems[3];    // localised names; null: from the section's Type
    // When set, the items are added as written instead of being looked up with MenuText.
    bool        mbAsTheyStand;
};
// In the order the rows are built.
const SRenderRow kRenderRows[RENDER_ROWS] = {
    { 1, "r_SkyFlat", RULE_INVERTED },
    { 2, "r_SunFlares", RULE_DIRECT },
    { 3, "r_Coronas", RULE_DIRECT },
    { 4, "r_SkyQuality", RULE_DIRECT, { "VHigh", "VSmall" } },
    { 5, "r_UseBumpmap", RULE_DIRECT },
    { 6, "r_NoPortals", RULE_INVERTED },
    { 7, "r_NoLightStyles", RULE_INVERTED },
    { 8, "r_NoFog", RULE_INVERTED },
    { 9, "r_CurveSubdivisions", RULE_CURVES, { "VH", "VM", "VS" } },
    { 10, "r_DetailTextures", RULE_DIRECT },
    { 11, "r_DynamicLights", RULE_DIRECT },
    { 12, "r_nolightcalc", RULE_INVERTED },
    { 13, "d3d_usemipmapping", RULE_D3D_DIRECT },
    { 14, "r_texprocedures", RULE_DIRECT },
    { 15, "r_texresolution", RULE_DIRECT, { "VHigh", "VSmall" } },
    { 16, "d3d_usetrilinear", RULE_FILTER, { "Trilinear", "Bilinear" }, true },
    { 17, "r_FogNoTess", RULE_INVERTED, { "VHigh", "VSmall" } },
    { 20, "r_SimpleMipmaps", RULE_INVERTED, { "VHigh", "VSmall" } },
    { 18, "r_CompressTextures", RULE_DIRECT },
    { 19, "r_Shadows", RULE_DIRECT },
    { 21, "r_Texture_Filter_Anisotropic", RULE_DIRECT },
    { 22, "r_NoParticles", RULE_INVERTED },
    { 23, "r_Trees", RULE_DIRECT },
    { 24, "r_HWLights", RULE_DIRECT },
};

// The texts written to gl_texturefilter, by the filter row and by the OpenGL presets alike. They
// are read back without regard to case.
const char kTrilinear[] = "GL_LINEAR_MIPMAP_LINEAR";
const char kBilinear[] = "GL_LINEAR_MIPMAP_NEAREST";

// Decides how a preset value is written and compared: a switch by zero or nonzero, an integer by
// its whole value, a text without regard to case.
enum { VALUE_SWITCH, VALUE_INTEGER, VALUE_TEXT };
// One variable with its value for the low, medium and high preset, in that order. Only one of
// mnValues and mapTexts is used, depending on mnKind.
struct SPresetValue
{
    const char* mpVariable;
    int         mnKind;
    int         mnValues[3];
    const char* mapTexts[3];
    // False for a value the preset writes but the classification ignores, so changing
    // cg_smoketrail, for instance, does not turn a preset into a custom setting.
    bool        mbChecked;
};
// What each preset writes, in order; the classification checks the same
// values, so a preset just applied classifies as itself.
const SPresetValue kPresetCommon[] = {
    { "R_NoPortals", VALUE_SWITCH, { 1, 1, 0 }, {}, true },
    { "R_DetailTextures", VALUE_SWITCH, { 0, 1, 1 }, {}, true },
    { "R_SkyFlat", VALUE_SWITCH, { 1, 0, 0 }, {}, true },
    { "R_SkyQuality", VALUE_SWITCH, { 0, 0, 1 }, {}, true },
    { "R_TexResolution", VALUE_SWITCH, { 0, 1, 1 }, {}, true },
    { "R_NoFog", VALUE_SWITCH, { 1, 0, 0 }, {}, true },
    { "R_TexProcedures", VALUE_SWITCH, { 0, 1, 1 }, {}, true },
    { "R_NoLightStyles", VALUE_SWITCH, { 1, 0, 0 }, {}, true },
    { "R_NoLightStylesFlare", VALUE_SWITCH, { 1, 1, 1 }, {}, false },
    { "R_TexResolution", VALUE_SWITCH, { 0, 1, 1 }, {}, true },
    { "R_CurveSubdivisions", VALUE_INTEGER, { 6, 4, 2 }, {}, true },
    { "R_CurveLodBias", VALUE_INTEGER, { 350, 300, 200 }, {}, true },
    { "R_NoLightCalc", VALUE_SWITCH, { 1, 0, 0 }, {}, true },
    { "R_Coronas", VALUE_SWITCH, { 0, 0, 1 }, {}, false },
    { "R_Curves", VALUE_SWITCH, { 1, 1, 1 }, {}, true },
    { "R_FogNoTess", VALUE_SWITCH, { 1, 1, 0 }, {}, true },
    { "R_UseBumpMap", VALUE_SWITCH, { 0, 0, 1 }, {}, true },
    { "R_SimpleMipMaps", VALUE_SWITCH, { 1, 0, 0 }, {}, true },
    { "R_Texture_Filter_Anisotropic", VALUE_SWITCH, { 0, 0, 1 }, {}, true },
    { "R_NoParticles", VALUE_SWITCH, { 1, 0, 0 }, {}, true },
    { "R_Trees", VALUE_SWITCH, { 0, 1, 1 }, {}, true },
    { "R_HWLIghts", VALUE_SWITCH, { 0, 1, 1 }, {}, true },
    { "cg_smoketrail", VALUE_SWITCH, { 0, 0, 1 }, {}, false },
};
// Used only while Direct3D is the running driver. ApplyPreset and ClassifyRenderVariables pass the
// number of entries as a literal 3, so a new entry needs both calls changed.
const SPresetValue kPresetD3D[] = {
    { "d3d_mipprocedures", VALUE_SWITCH, { 0, 0, 1 }, {}, true },
    { "d3d_usetrilinear", VALUE_SWITCH, { 0, 0, 1 }, {}, true },
    { "d3d_usemipmapping", VALUE_SWITCH, { 1, 1, 1 }, {}, true },
};
// The OpenGL counterpart, passed with a literal count of 2 in the same two functions.
const SPresetValue kPresetGL[] = {
    { "GL_texturefilter", VALUE_TEXT, {}, { kBilinear, kBilinear, kTrilinear }, true },
    { "gl_mipprocedures", VALUE_SWITCH, { 0, 1, 1 }, {}, true },
};

// Ties a key in a profile section to the variable whose value it stores.
struct SSavedKey
{
    const char* mpSection;
    const char* mpKey;
    const char* mpVariable;
};
const SSavedKey kRenderKeys[] = {
    { "Render", "SkyFlat", "r_SkyFlat" }, { "Render", "SkyQuality", "r_SkyQuality" },
    { "Render", "SunFlares", "r_SunFlares" }, { "Render", "Coronas", "r_Coronas" },
    { "Render", "UseMultitexture", "r_UseMultitexture" }, { "Render", "UseBumpmap", "r_UseBumpmap" },
    { "Render", "NoPortals", "r_NoPortals" }, { "Render", "PortalsRecursive", "r_PortalsRecursive" },
    { "Render", "NoFog", "r_NoFog" }, { "Render", "FogNoTess", "r_FogNoTess" },
    { "Render", "Shadows", "r_Shadows" }, { "Render", "DetailTextures", "r_DetailTextures" },
    { "Render", "DynamicLights", "r_DynamicLights" }, { "Render", "nolightcalc", "r_nolightcalc" },
    { "Render", "nolightstyles", "r_nolightstyles" }, { "Render", "curves", "r_curves" },
    { "Render", "texprocedures", "r_texprocedures" }, { "Render", "texresolution", "r_texresolution" },
    { "Render", "TextureBits", "r_TextureBits" }, { "Render", "CurveSubdivisions", "R_CurveSubdivisions" },
    { "Render", "CurveLodBias", "R_CurveLodBias" }, { "Render", "CompressTextures", "r_CompressTextures" },
    { "Render", "SimpleMipmaps", "r_SimpleMipmaps" },
    { "Render", "Texture_Filter_Anisotropic", "r_Texture_Filter_Anisotropic" },
    { "Render", "NoParticles", "r_NoParticles" }, { "Render", "Trees", "R_Trees" },
    { "Render", "HWLights", "r_HWLights" }, { "ClientGame", "smoketrail", "cg_smoketrail" },
};
// Saved only while Direct3D runs, with the count written out as 3 in SaveRenderSettings; the same
// holds for kGLKeys under OpenGL.
const SSavedKey kD3DKeys[] = { { "Direct3D", "usetrilinear", "d3d_usetrilinear" },
                               { "Direct3D", "mipprocedures", "d3d_mipprocedures" },
                               { "Direct3D", "usemipmapping", "d3d_usemipmapping" } };
const SSavedKey kGLKeys[] = { { "OpenGL", "texturefilter", "gl_texturefilter" },
                              { "OpenGL", "useextensions", "gl_useextensions" },
                              { "OpenGL", "mipprocedures", "gl_mipprocedures" } };

// The list box shows these six sizes twice, first at 16 and then at 32 bits, so row % 6 is the
// size and rows 6 to 11 are the 32-bit ones.
const struct { int mnWidth, mnHeight; } kModes[6] = {
    { 640, 480 }, { 800, 600 }, { 1024, 768 }, { 1152, 864 }, { 1280, 1024 }, { 1600, 1200 } };
}

// Sets a row from its variable; WriteRow is the reverse, and the two must change together. With
// r_NoFog at 1 the inverted rule selects item 1, and WriteRow turns item 1 back into 1.
static void ShowRow(COptionRow* row, const SRenderRow& r, bool d3d)
{
    const char* v = r.mpVariable;
    switch (r.mnRule)
    {
    case RULE_DIRECT: Select(row, GetVariableValue(v) != 0 ? 0 : 1); break;
    case RULE_INVERTED: Select(row, GetVariableValue(v) != 0 ? 1 : 0); break;
    // Items 0, 1 and 2 stand for 2, 4 and 6 subdivisions. With any other value the row keeps the
    // selection it had.
    case RULE_CURVES:
        switch ((int)GetVariableValue(v))
        {
        case 2: Select(row, 0); break;
        case 4: Select(row, 1); break;
        case 6: Select(row, 2); break;
        default: break;
        }
        break;
    case RULE_D3D_DIRECT:
        if (d3d)
            Select(row, GetVariableValue(v) != 0 ? 0 : 1);
        break;
    case RULE_FILTER:
        if (d3d)
            Select(row, GetVariableValue(v) != 0 ? 0 : 1);
        else
        {
            // Under OpenGL the choice is a filter name and not a switch. Any text other than the
            // trilinear one, or none at all, shows as item 1.
            const char* filter = GetVariableString("gl_texturefilter");
            Select(row, filter && !strcasecmp(filter, "GL_linear_mipmap_linear") ? 0 : 1);
        }
        break;
    }
}

static void WriteRow(COptionRow* row, const SRenderRow& r, bool d3d)
{
    // A row that was not built must not write: reading it as index 0 would overwrite its variable
    // with the first item's value.
    if (!row)
        return;
    int index = row->mnSelected;
    const char* v = r.mpVariable;
    switch (r.mnRule)
    {
    case RULE_DIRECT: SetVariableInt(v, index == 0 ? 1 : 0); break;
    case RULE_INVERTED: SetVariableInt(v, index == 0 ? 0 : 1); break;
    case RULE_CURVES:
        // 2 + index * 2 gives 2, 4 or 6. An index outside 0 to 2 leaves the variable alone.
        if (index >= 0 && index <= 2)
            SetVariableInt(v, 2 + index * 2);
        break;
    case RULE_D3D_DIRECT:
        if (d3d)
            SetVariableInt(v, index == 0 ? 1 : 0);
        break;
    case RULE_FILTER:
        if (d3d)
            SetVariableInt(v, index == 0 ? 1 : 0);
        else
            SetVariable("gl_texturefilter", index == 0 ? kTrilinear : kBilinear);
        break;
    }
}

// Reads the render device first, because gRenderChoice decides which variable the filter row shows
// and whether the mipmapping row is set at all.
void FillRenderOptions()
{
    ReadRenderDevice();
    for (int i = 0; i < RENDER_ROWS; i++)
        ShowRow(gVideo.mapRenderRows[i], kRenderRows[i], gRenderChoice.mbDirect3D != 0);
}

// The caller must keep preset within 0 to 2, as it indexes the value arrays unchecked.
static void ApplyPresetValues(const SPresetValue* values, int count, int preset)
{
    for (int i = 0; i < count; i++)
        if (values[i].mnKind == VALUE_TEXT)
            SetVariable(values[i].mpVariable, values[i].mapTexts[preset]);
        else
            SetVariableInt(values[i].mpVariable, values[i].mnValues[preset]);
}

void ApplyPreset(int preset)
{
    // The preset row's fourth item, custom, arrives here as 3 and falls out, so the user's own
    // values survive an OK on the video screen.
    if (preset < 0 || preset > 2)
        return;
    ApplyPresetValues(kPresetCommon, (int)(sizeof kPresetCommon / sizeof *kPresetCommon), preset);
    if (gRenderChoice.mbDirect3D)
        ApplyPresetValues(kPresetD3D, 3, preset);
    else
        ApplyPresetValues(kPresetGL, 2, preset);
}

// True when every checked entry of the table agrees with its variable; the first one that differs
// ends the search.
static bool PresetHolds(const SPresetValue* values, int count, int preset)
{
    for (int i = 0; i < count; i++)
    {
        const SPresetValue& p = values[i];
        if (!p.mbChecked)
            continue;
        switch (p.mnKind)
        {
        // Compared as on or off, so a variable at 2 still matches a preset value of 1.
        case VALUE_SWITCH:
            if ((GetVariableValue(p.mpVariable) != 0) != (p.mnValues[preset] != 0))
                return false;
            break;
        case VALUE_INTEGER:
            if ((int)GetVariableValue(p.mpVariable) != p.mnValues[preset])
                return false;
            break;
        default:
        {
            // A variable without text never matches a text entry.
            const char* text = GetVariableString(p.mpVariable);
            if (!text || strcasecmp(text, p.mapTexts[preset]))
                return false;
            break;
        }
        }
    }
    return true;
}

int ClassifyRenderVariables()
{
    // 3 is also the index of the custom item in the preset row, so the result can be selected
    // there directly.
    int found = 3;
    for (int preset = 0; preset < 3; preset++)
    {
        // Both the common table and the running driver's table must hold. The loop does not stop
        // at a match, which is what lets the later preset win.
        bool holds = PresetHolds(kPresetCommon, (int)(sizeof kPresetCommon / sizeof *kPresetCommon), preset) &&
                     (gRenderChoice.mbDirect3D ? PresetHolds(kPresetD3D, 3, preset)
                                               : PresetHolds(kPresetGL, 2, preset));
        if (holds)
            found = preset;
    }
    return found;
}

// The table holds section, key, variable, while SetIniFromVariable takes section, variable, key;
// hence the swapped arguments.
static void SaveKeys(const SSavedKey* keys, int count)
{
    // A key whose variable the loaded driver lacks stays as it is.
    for (int i = 0; i < count; i++)
        if (Exists(keys[i].mpVariable))
            SetIniFromVariable(keys[i].mpSection, keys[i].mpVariable, keys[i].mpKey);
}

// Writes the common keys and those of the running driver only, so the other driver's section keeps
// its stored choices. The profile is saved once, after all keys are set.
void SaveRenderSettings()
{
    SaveKeys(kRenderKeys, (int)(sizeof kRenderKeys / sizeof *kRenderKeys));
    if (gRenderChoice.mbDirect3D)
        SaveKeys(kD3DKeys, 3);
    else
        SaveKeys(kGLKeys, 3);
    SaveProfileSettings();
}

// The last part of a reopening, for callers that have already closed the inputs and opened the
// driver: media are reloaded, the menus are fitted to the new size, and the input devices are
// opened last.
static void Relayout()
{
    gSettingsRender.mpfnReloadMedia();
    gMenu.mfResize();
    gSettingsRender.mpfnOpenInputs();
}

// Writes all rows, reopens the driver if a changed variable asks for it, then saves. Unlike the
// video screen it keeps no state to fall back to, so a failed reopening ends in the fatal error.
void ApplyRenderOptions()
{
    bool d3d = gRenderChoice.mbDirect3D != 0;
    for (int i = 0; i < RENDER_ROWS; i++)
        WriteRow(gVideo.mapRenderRows[i], kRenderRows[i], d3d);
    char modified[2048];
    // Collects the changed variables that take effect only after a restart of the map or the game;
    // this decides whether the driver is reopened.
    GetModifiedVariables(VF_RESTARTMAP | VF_RESTARTGAME, modified, sizeof modified);
    // Each variable in the list brings two backslashes, one before its name and one before its
    // value. Two changed variables give 4, and 4 / 2 is 2; an empty list gives 0 and no reopening.
    int parts = 0;
    for (const char* p = modified; *p; p++)
        parts += *p == '\\';
    if (parts / 2 > 0 && gpRender)
    {
        // The devices are closed while the driver is down and opened again only after the menus
        // have been resized.
        gpRender->mfClose(1);
        gSettingsRender.mpfnCloseInputs();
        if (!gpRender->mfOpen(kTitle) && gpSystem)
            gpSystem->mfFatal("Can't init render driver '%s'", gszRenderDevice);
        gMenu.mfResize();
        gSettingsRender.mpfnOpenInputs();
        ClearVideoModified();
    }
    SaveRenderSettings();
    // Single rows may have left the preset, so the video screen's row and its saved value are both
    // renewed. Otherwise OK there would apply the old preset over these rows or see a change that
    // was not made.
    gVideo.mnSavedPreset = ClassifyRenderVariables();
    Select(gVideo.mpRD6, gVideo.mnSavedPreset);
}

static void RenderOk(CMessageReceiver*) { ApplyRenderOptions(); }

static void BuildRendWnd()
{
    CFramedWindow* w = gVideo.mpRendWnd = MakeWindow("RendWnd");
    // Builds a label and a row for each table entry. A row without item names here takes its items
    // from its section, and a control that could not be made leaves a null that ShowRow's callee
    // and WriteRow must cope with.
    for (int i = 0; i < RENDER_ROWS; i++)
    {
        const SRenderRow& r = kRenderRows[i];
        char section[16];
        snprintf(section, sizeof section, "RWL%i", r.mnRow);
        Add(w, MakeLabel(section));
        snprintf(section, sizeof section, "RWR%i", r.mnRow);
        COptionRow* row = gVideo.mapRenderRows[i] = Add(w, MakeOptionRow(section));
        if (row)
            for (const char* item : r.mapItems)
                if (item)
                    row->mfAddItem(r.mbAsTheyStand ? item : MenuText(item));
    }
    AddStandardButton(w, STD_CANCEL);
    if (CPushButton* ok = AddStandardButton(w, STD_OK, "Ok"))
        ok->mpfnOnClick = RenderOk;
    // Comes last because it needs the rows stored and their items added.
    FillRenderOptions();
}

// ---------------------------------------------------------------- video

static void ShowLabelText(CLabel* label, const char* text)
{
    if (label)
        label->mfSetText(text ? text : "");
}

// Set while the screen is built: the hooks' run then writes nothing, so a
// start leaves the profile as it is.
static bool sbBuilding;

// The key written from the variable and the profile saved, unless the
// profile holds that text already.
static void SaveVariableOnce(const char* section, const char* variable, const char* key)
{
    if (sbBuilding)
        return;
    // The texts are compared exactly, so "1.2" and "1.20" count as different. If either is absent
    // the key is written. The test spares a profile save on slider calls that change nothing.
    const char* now = GetVariableString(variable);
    const char* stored = gpProfile ? gpProfile->mfGetString(section, key, nullptr) : nullptr;
    if (now && stored && !strcmp(now, stored))
        return;
    SetIniFromVariable(section, variable, key);
    SaveProfileSettings();
}

static void BrightnessMoved(CMessageReceiver* self)
{
    // One slider step is 0.05 of gamma: position 24 gives 1.2, shown as "1.20" and stored as
    // "1.2".
    float v = ((CSlider*)self)->mfGetValue() * 0.05f;
    char text[32];
    snprintf(text, sizeof text, "%.2f", v);
    if (!sbBuilding)
        ShowLabelText(gVideo.mpDLBrig, text);
    // Before the variable exists (the menus are built early) nothing is
    // set or saved: a key written then would hold 0 at the next start.
    if (!Exists("vid_gamma"))
        return;
    // The same value is not set again: a change marks the variable and the
    // frame then resets the video mode.
    if (std::fabs(GetVariableValue("vid_gamma") - v) > 0.001f)
    {
        snprintf(text, sizeof text, "%g", v);
        SetVariable("vid_gamma", text);
    }
    SaveVariableOnce("Video", "vid_gamma", "gamma");
}

static void ViewSizeMoved(CMessageReceiver* self)
{
    int v = ((CSlider*)self)->mfGetValue();
    char text[32];
    snprintf(text, sizeof text, "%d%%", v);
    if (!sbBuilding)
        ShowLabelText(gVideo.mpDLSSAct, text);
    if (!Exists("viewsize"))
        return;
    // Set only when it differs, so that a slider call without a change does not mark the variable
    // as modified.
    if ((int)GetVariableValue("viewsize") != v)
        SetVariableInt("viewsize", v);
    SaveVariableOnce("Host", "viewsize", "viewsize");
}

// Item 3 is the custom driver: the edit line then takes the place of the label with the device
// name. The argument is unused, so other functions call this with null.
static void CustomToggle(CMessageReceiver*)
{
    bool custom = SelectedIndex(gVideo.mpVRBOpenGLDriver) == 3;
    ShowControl(gVideo.mpRDOGLL1, !custom);
    ShowControl(gVideo.mpRDOGLE, custom);
}

// The rows of one driver present, the other's gone.
static void ShowDriverRows(bool d3d)
{
    ShowControl(gVideo.mpVRBOpenGLDriver, !d3d);
    ShowControl(gVideo.mpRD3, !d3d);
    ShowControl(gVideo.mpRD4, d3d);
    ShowLabelText(gVideo.mpRDL1, MenuText(d3d ? "D3DDev" : "OGLDev"));
    ShowLabelText(gVideo.mpRDL2, d3d ? "" : MenuText("UseExt"));
    // Only hiding is done here. When OpenGL is shown, the caller must bring back the device label
    // and either the name or the edit line, as DriverChanged and FillVideoScreen do.
    if (d3d)
        for (CMessageReceiver* c : { (CMessageReceiver*)gVideo.mpRDOGLL, (CMessageReceiver*)gVideo.mpRDOGLL1,
                                     (CMessageReceiver*)gVideo.mpRDOGLE })
            ShowControl(c, false);
}

static void DriverChanged(CMessageReceiver*)
{
    if (SelectedIndex(gVideo.mpVRBRD) == 1)
    {
        ShowDriverRows(true);
        // Coming from a running OpenGL driver there is no Direct3D device to show, so the row
        // starts at Auto. If Direct3D is already running, the row keeps its choice.
        if (!gRenderChoice.mbDirect3D)
            Select(gVideo.mpRD4, 0);
    }
    else
    {
        CustomToggle(nullptr);
        ShowDriverRows(false);
        ShowControl(gVideo.mpRDOGLL, true);
        // Read from the profile and not from gl_useextensions, which may not exist while Direct3D
        // is loaded. A missing key counts as 1, which selects item 0.
        Select(gVideo.mpRD3, (gpProfile ? gpProfile->mfGetInt("OpenGL", "useextensions", 1) : 1) != 0 ? 0 : 1);
    }
}

// Finds the list row by width alone: 1024 at 32 bits is 2 + 6 = 8. A width outside the table
// counts as row 0 of its colour depth.
int DisplayModeRow()
{
    int w = (int)vid_Width.mValue, row = 0;
    for (int i = 0; i < 6; i++)
        if (kModes[i].mnWidth == w)
            row = i;
    return row + ((int)vid_ColorDepth.mValue == 32 ? 6 : 0);
}

static void SetModeVariables(int row)
{
    // Covers a list with nothing selected too: a negative row would otherwise index before the
    // table. Row 8 gives 1024 x 768 at 32 bits.
    if (row < 0 || row > 11)
        return;
    SetVariableInt("vid_width", kModes[row % 6].mnWidth);
    SetVariableInt("vid_height", kModes[row % 6].mnHeight);
    SetVariableInt("vid_colordepth", row < 6 ? 16 : 32);
}

// Sets the controls from the running state and records in the mnSaved fields what ApplyVideoScreen
// later compares with. It must run before each opening, or OK would compare with old choices.
void FillVideoScreen()
{
    SVideoScreens& v = gVideo;
    ReadRenderDevice();
    const SRenderChoice& c = gRenderChoice;
    if (c.mbDirect3D)
    {
        Select(v.mpVRBRD, 1);
        ShowDriverRows(true);
        // Any device name other than these two shows as Auto.
        int index = !strcasecmp(c.mszDevice, "Primary") ? 1 : !strcasecmp(c.mszDevice, "Secondary") ? 2 : 0;
        Select(v.mpRD4, index);
        v.mnSavedDevice = SelectedIndex(v.mpRD4);
    }
    else
    {
        CustomToggle(nullptr);
        Select(v.mpVRBRD, 0);
        ShowDriverRows(false);
        // Item 0 means extensions on; it is also chosen when the variable does not exist.
        Select(v.mpRD3, Exists("gl_useextensions") && GetVariableValue("gl_useextensions") == 0 ? 1 : 0);
        v.mnSavedExtensions = SelectedIndex(v.mpRD3);
        ShowLabelText(v.mpRDOGLL1, c.mszDevice);
        if (v.mpRDOGLE)
            v.mpRDOGLE->mfSetText(c.mszDevice);
        ShowControl(v.mpRDOGLL, true);
        ShowControl(v.mpRDOGLL1, true);
        ShowControl(v.mpRDOGLE, false);
        // A name that matches none of the known ones is a custom device, so the edit line filled
        // above is shown in place of the label.
        int index = 3;
        if (!strcasecmp(c.mszDevice, "Auto"))
            index = 0;
        else if (!strcasecmp(c.mszDevice, "OpenGl32"))
            index = 1;
        else if (!strcasecmp(c.mszDevice, "3dfxOGL"))
            index = 2;
        Select(v.mpVRBOpenGLDriver, index);
        if (index == 3)
        {
            ShowControl(v.mpRDOGLL1, false);
            ShowControl(v.mpRDOGLE, true);
        }
        // Here the field holds an index into the OpenGL row, under Direct3D one into mpRD4. The
        // two are never compared, since ApplyVideoScreen uses the field only when the driver stays
        // the same.
        v.mnSavedDevice = SelectedIndex(v.mpVRBOpenGLDriver);
    }
    if (v.mpVRLB)
        v.mpVRLB->mfSelect(DisplayModeRow());
    v.mnSavedMode = DisplayModeRow();
    // Holds the variable's value, 1 for full screen, while the row has full screen at index 0.
    v.mnSavedFullScreen = (int)vid_FullScreen.mValue;
    Select(v.mpRD5, v.mnSavedFullScreen ? 0 : 1);
    SetSliderClamped(v.mpDSSize, ViewSize());
    // The values as the sliders hold them.
    char text[32];
    if (v.mpDSBrig)
    {
        snprintf(text, sizeof text, "%.2f", v.mpDSBrig->mfGetValue() * 0.05f);
        ShowLabelText(v.mpDLBrig, text);
    }
    if (v.mpDSSize)
    {
        snprintf(text, sizeof text, "%d%%", v.mpDSSize->mfGetValue());
        ShowLabelText(v.mpDLSSAct, text);
    }
    v.mnSavedPreset = ClassifyRenderVariables();
    Select(v.mpRD6, v.mnSavedPreset);
}

// What OK keeps to fall back to.
static struct
{
    std::string mDeviceVariable;
    int mnFullScreen, mnColorDepth, mnZDepth, mnWidth, mnHeight;
    char mszRenderDevice[MAX_SYSPATH];
    int mbDirect3D;
} sBefore;

// Serves in two ways: called directly when the same driver is reopened, and handed to
// mpfnOpenDriver after a failed switch. In the second case it has to run between loading the
// library and opening it, when the old driver's variables can be set again.
static void RestoreVideo()
{
    SetVariable(sBefore.mbDirect3D ? "d3d_deviceiid" : "gl_useextensions", sBefore.mDeviceVariable.c_str());
    SetVariableInt("vid_fullscreen", sBefore.mnFullScreen);
    SetVariableInt("vid_colordepth", sBefore.mnColorDepth);
    SetVariableInt("vid_zdepth", sBefore.mnZDepth);
    SetVariableInt("vid_width", sBefore.mnWidth);
    SetVariableInt("vid_height", sBefore.mnHeight);
}

static void VideoErrorBox()
{
    SMessageBoxRequest r = { 440, 90, MenuText("VidErr"), MenuText("VidErrMes"), nullptr, 0, 0, { 0, 0, 0, 1 }, 1 };
    MenuMessageBox(r);
}

// Builds the "module.device" name, such as "DrawGL.Auto", that selects the library and its device.
// A name too long for the setting is cut to MAX_RENDERDEVICE - 1 characters and reported.
static void SetRenderDevice(const SRenderChoice& c)
{
    char text[MAX_SYSPATH];
    snprintf(text, sizeof text, "%s.%s", c.mszModule, c.mszDevice);
    if (strlen(text) >= MAX_RENDERDEVICE)
    {
        if (gpSystem)
            gpSystem->mfPrintf(3, "The render device '%.40s...' is longer than %i characters: cut\n", text,
                               MAX_RENDERDEVICE - 1);
        text[MAX_RENDERDEVICE - 1] = 0;
    }
    CopyBounded(gszRenderDevice, sizeof gszRenderDevice, text);
}

static void CalibrateYes(CMessageReceiver*)
{
    // The question is closed first so that it does not stay over the calibration screen.
    CloseMessageBox();
    OpenCalibration();
}

// Collects the choices into pending, applies the preset, keeps the old state, then either swaps
// the driver library, reopens the same driver, or leaves it alone when nothing changed. The
// profile is written last, from whatever state came out of that.
void ApplyVideoScreen()
{
    SVideoScreens& v = gVideo;
    if (gClient.mState == 2)
        gnInterfaceMode = IM_GAME;
    if (gpIGWnd && gpIGWnd->mpDispatcher)
        gpIGWnd->mfClose();

    SRenderChoice pending;
    memset(&pending, 0, sizeof pending);
    if (SelectedIndex(v.mpVRBRD) == 0)
    {
        CopyBounded(pending.mszModule, sizeof pending.mszModule, "DrawGL");
        static const char* const devices[3] = { "Auto", "Default", "3dfxOGL" };
        int index = SelectedIndex(v.mpVRBOpenGLDriver);
        // Index 3 takes the text of the edit line, or Auto if that control was not built.
        const char* device = index >= 0 && index < 3 ? devices[index] : v.mpRDOGLE ? v.mpRDOGLE->mszText : "Auto";
        if (strlen(device) >= sizeof pending.mszDevice && gpSystem)
            gpSystem->mfPrintf(3, "The OpenGL device name '%.40s...' is longer than %i characters: cut\n", device,
                               (int)sizeof pending.mszDevice - 1);
        CopyBounded(pending.mszDevice, sizeof pending.mszDevice, device);
        if (Exists("gl_useextensions"))
            SetVariableInt("gl_UseExtensions", SelectedIndex(v.mpRD3) == 0 ? 1 : 0);
        else
            Select(v.mpRD3, 0);
    }
    else
    {
        pending.mbDirect3D = 1;
        CopyBounded(pending.mszModule, sizeof pending.mszModule, "DrawD3D8");
        static const char* const devices[3] = { "Auto", "Primary", "Secondary" };
        int index = SelectedIndex(v.mpRD4);
        CopyBounded(pending.mszDevice, sizeof pending.mszDevice, devices[index >= 0 && index < 3 ? index : 0]);
    }
    int preset = SelectedIndex(v.mpRD6);
    // Applied before the save so that the preset's values reach the profile. Both calls work on
    // the driver still running, because gRenderChoice has not yet been changed to the pending one.
    ApplyPreset(preset);
    SaveRenderSettings();

    // Has to come before the mode variables and gszRenderDevice are overwritten below, as these
    // are what a failed open goes back to. The text is copied because the variable may change
    // afterwards.
    sBefore.mbDirect3D = gRenderChoice.mbDirect3D;
    const char* deviceVariable = GetVariableString(gRenderChoice.mbDirect3D ? "d3d_deviceiid" : "gl_useextensions");
    sBefore.mDeviceVariable = deviceVariable ? deviceVariable : "";
    sBefore.mnFullScreen = (int)vid_FullScreen.mValue;
    sBefore.mnColorDepth = (int)vid_ColorDepth.mValue;
    sBefore.mnZDepth = (int)vid_ZDepth.mValue;
    sBefore.mnWidth = (int)vid_Width.mValue;
    sBefore.mnHeight = (int)vid_Height.mValue;
    CopyBounded(sBefore.mszRenderDevice, sizeof sBefore.mszRenderDevice, gszRenderDevice);

    int mode = v.mpVRLB ? v.mpVRLB->mnSelected : v.mnSavedMode;
    // An index, with 0 for full screen, whereas mnSavedFullScreen is 1 for it. Equality below
    // therefore means a change: saved 1 and index 1 is a move from full screen to a window.
    int full = SelectedIndex(v.mpRD5);
    int device = pending.mbDirect3D ? SelectedIndex(v.mpRD4) : SelectedIndex(v.mpVRBOpenGLDriver);
    if (pending.mbDirect3D != gRenderChoice.mbDirect3D)
    {
        // Written only if the row was changed, so a size outside the table, shown as its first
        // row, survives a driver switch.
        if (mode != v.mnSavedMode)
            SetModeVariables(mode);
        SetVariableInt("vid_fullscreen", full == 0 ? 1 : 0);
        gCmd.mfExecuteString("disconnect", 1);
        gCmd.mfExecuteString("cd off", 1);
        gMenu.mfOpen(MENU_MAIN);
        // The game is disconnected and its memory cleared while the old driver still exists; only
        // then are the driver, its library and the inputs closed.
        gSettingsRender.mpfnClearMemory();
        gSettingsRender.mpfnCloseDriver();
        gSettingsRender.mpfnCloseInputs();
        SetRenderDevice(pending);
        if (!gSettingsRender.mpfnOpenDriver(nullptr))
        {
            // The old name must be back before the second attempt, since mpfnOpenDriver loads the
            // library that gszRenderDevice names.
            CopyBounded(gszRenderDevice, sizeof gszRenderDevice, sBefore.mszRenderDevice);
            if (!gSettingsRender.mpfnOpenDriver(RestoreVideo) && gpSystem)
                gpSystem->mfFatal("Can't open render library '%s'", gszRenderDevice);
            VideoErrorBox();
        }
        Relayout();
        // The music was switched off before the swap and comes back only if its volume is above
        // 0.1.
        if (GetVariableValue("s_cdvolume") > 0.1f)
            gCmd.mfExecuteString("cd on", 1);
    }
    // A custom device typed anew counts as a new device.
    else if (mode != v.mnSavedMode || preset != v.mnSavedPreset || SelectedIndex(v.mpRD3) != v.mnSavedExtensions ||
             device != v.mnSavedDevice || full == v.mnSavedFullScreen ||
             strcasecmp(pending.mszDevice, gRenderChoice.mszDevice))
    {
        SetModeVariables(mode);
        SetVariableInt("vid_fullscreen", full == 0 ? 1 : 0);
        SetRenderDevice(pending);
        if (gpRender)
        {
            // The driver stays the same, so its library and object are kept and only closed and
            // opened again under the new device name.
            gpRender->mfClose(1);
            gSettingsRender.mpfnCloseInputs();
            gpRender->mfSetDeviceName(gszRenderDevice);
            if (!gpRender->mfOpen(kTitle))
            {
                // The name and the variables are both put back before the second open, so that it
                // asks for the state that worked before. If this fails as well, no display is left
                // and the error is fatal.
                CopyBounded(gszRenderDevice, sizeof gszRenderDevice, sBefore.mszRenderDevice);
                gpRender->mfSetDeviceName(gszRenderDevice);
                RestoreVideo();
                if (!gpRender->mfOpen(kTitle) && gpSystem)
                    gpSystem->mfFatal("Can't init render driver '%s'", gszRenderDevice);
                VideoErrorBox();
            }
            Relayout();
        }
    }
    // The mode has been applied by now, so the marks left by the writes above must not make the
    // next frame apply it again.
    ClearVideoModified();
    // Saved after any fallback, so the profile gets the mode and device in use and not a choice
    // that failed to open.
    SetIniFromVariable("Video", "vid_width", "width");
    SetIniFromVariable("Video", "vid_height", "height");
    SetIniFromVariable("Video", "vid_colordepth", "colordepth");
    SetIniFromVariable("Video", "vid_fullscreen", "fullscreen");
    SetIniString("Engine", "RenderDevice", gszRenderDevice);
    SaveProfileSettings();
    // Asked only now, after any reopening of the input devices, and only when the mouse device is
    // a gun.
    if (gSettingsInput.mpfnKind() == MOUSE_GUN)
    {
        SMessageBoxRequest r = { 440, 90, "Calibration", "Do you want calibrate your GS?", CalibrateYes, 0, 1,
                                 { 0, 0, 0, 1 }, 1 };
        MenuMessageBox(r);
    }
}

static void VideoOk(CMessageReceiver*) { ApplyVideoScreen(); }

static void RenderOptionsPressed(CMessageReceiver*)
{
    // Refilled from the variables at each opening, so edits left in the rows without an OK are
    // dropped.
    FillRenderOptions();
    if (gVideo.mpRendWnd)
        gMenu.mMain.mfOpen(gVideo.mpRendWnd, false);
}

static void BuildVideoWnd()
{
    SVideoScreens& v = gVideo;
    sbBuilding = true;
    CFramedWindow* w = v.mpVideoWnd = MakeWindow("VideoWnd");
    Add(w, MakeLabel("VLRD"));
    if ((v.mpVRBRD = Add(w, MakeOptionRow("VRBRD"))))
    {
        // The order matters: DriverChanged and ApplyVideoScreen take index 0 as OpenGL and 1 as
        // Direct3D.
        v.mpVRBRD->mfAddItem("OpenGL");
        v.mpVRBRD->mfAddItem("Direct3D");
        v.mpVRBRD->mpfnOnSelect = DriverChanged;
    }
    if ((v.mpVRBOpenGLDriver = Add(w, MakeOptionRow("VRBOpenGLDriver"))))
    {
        // The first three items must keep the order of the OpenGL device names in
        // ApplyVideoScreen, and Custom must stay at 3, which CustomToggle tests.
        for (const char* item : { "Auto", "Default", "Voodoo", "Custom" })
            v.mpVRBOpenGLDriver->mfAddItem(item);
        v.mpVRBOpenGLDriver->mpfnOnSelect = CustomToggle;
    }
    v.mpRD3 = Add(w, MakeOptionRow("RD3"));
    v.mpRDOGLL = Add(w, MakeLabel("RDOGLL"));
    v.mpRDOGLL1 = Add(w, MakeLabel("RDOGLL1"));
    v.mpRDOGLE = Add(w, MakeEdit("RDOGLE"));
    if ((v.mpRD4 = Add(w, MakeOptionRow("RD4"))))
        for (const char* item : { "Auto", "Primary", "Secondary" })
            v.mpRD4->mfAddItem(item);
    Add(w, MakeLabel("RDL5"));
    v.mpRD5 = Add(w, MakeOptionRow("RD5"));
    v.mpRDL1 = Add(w, MakeLabel("RDL1"));
    v.mpRDL2 = Add(w, MakeLabel("RDL2"));
    Add(w, MakeLabel("RDRES"));
    if ((v.mpVRLB = Add(w, MakeList("VRLB"))))
    {
        // The rows must follow the numbering that DisplayModeRow and SetModeVariables use; row 8
        // reads "1024x768x32".
        for (int row = 0; row < 12; row++)
        {
            char text[32];
            snprintf(text, sizeof text, "%ix%ix%i", kModes[row % 6].mnWidth, kModes[row % 6].mnHeight,
                     row < 6 ? 16 : 32);
            v.mpVRLB->mfAddItem(text);
        }
        v.mpVRLB->mfSetColours({ 0.8f, 0.8f, 0.8f, 0.8f }, { 1, 1, 1, 1 }, { 0.7f, 0.7f, 1, 1 });
    }
    Add(w, MakeLabel("VLRD6"));
    // The item order is the preset number, with custom last as the 3 that ClassifyRenderVariables
    // returns.
    if ((v.mpRD6 = Add(w, MakeOptionRow("RD6"))))
        for (const char* item : { "VSmall", "VMed", "VHigh", "VCustom" })
            v.mpRD6->mfAddItem(MenuText(item));
    Add(w, MakeLabel("DLBrightness"));
    v.mpDLBrig = Add(w, MakeLabel("DLBrig"));
    if ((v.mpDSBrig = Add(w, MakeSlider("DSBrig"))))
    {
        v.mpDSBrig->mfSetPage(10);
        // Nearest step: 1.2 x 20 is 23.99 in floats.
        SetSliderClamped(v.mpDSBrig, (int)lrintf(GetVariableValue("vid_gamma") * 20));
        // Hooked up after the value is set, so placing the slider does not go through
        // BrightnessMoved.
        v.mpDSBrig->mpfnOnChange = BrightnessMoved;
    }
    Add(w, MakeLabel("DLSS"));
    v.mpDLSSAct = Add(w, MakeLabel("DLSSAct"));
    if ((v.mpDSSize = Add(w, MakeSlider("DSSize"))))
    {
        v.mpDSSize->mfSetPage(10);
        SetSliderClamped(v.mpDSSize, ViewSize());
        v.mpDSSize->mpfnOnChange = ViewSizeMoved;
    }
    if (CPushButton* b = Add(w, MakeButton("DBRenderOpt")))
        b->mpfnOnClick = RenderOptionsPressed;
    AddStandardButton(w, STD_CANCEL);
    if (CPushButton* ok = AddStandardButton(w, STD_OK, "Ok"))
        ok->mpfnOnClick = VideoOk;
    sbBuilding = false;
    // Needs the controls stored and their items added. It also writes the two slider labels, which
    // the hooks leave alone during the build.
    FillVideoScreen();
}

static void VideoPressed()
{
    FillVideoScreen();
    if (gVideo.mpVideoWnd)
        gMenu.mMain.mfOpen(gVideo.mpVideoWnd, false);
}

// ---------------------------------------------------------------- install

void ClearVideoScreens() { gVideo = SVideoScreens(); }

// Clears first so that no pointer from an earlier set of windows survives. The windows appear when
// the builders in the table are run; until then mpVideoWnd and mpRendWnd are null, which the
// handlers that open them check.
void InstallVideoScreens()
{
    ClearVideoScreens();
    gMenuBuilders[MB_RENDWND] = BuildRendWnd;
    gMenuBuilders[MB_VIDEOWND] = BuildVideoWnd;
    gSettingsHooks.mpfnVideo = VideoPressed;
}
