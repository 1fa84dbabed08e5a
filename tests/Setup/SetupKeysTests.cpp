// Setup's key tables without a window: stored text -> what the page shows ->
// what OK writes back, one table per page, and a fresh file's section order.
#include "Platform/MFC/DataExchange.h"
#include "Setup/SetupKeys.h"
#include "Shared/Basic/IniFile.h"
#include "TempDir.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

// One round trip of a single key. mpShown is in the text form that the page's Shown helper gives,
// and mpWritten is the value found in the settings object after writing the untouched page back.
struct SRow
{
    const char* mpSection;
    const char* mpKey;
    const char* mpStored; // null: the key is missing
    const char* mpShown;
    const char* mpWritten;
};

// Follows the three states of a check box; any value other than 1 and 2 counts as cleared.
std::string Check(int v) { return v == 1 ? "checked" : v == 2 ? "mixed" : "cleared"; }
std::string Item(int index, std::initializer_list<const char*> items)
{
    // An index outside the list, such as the -1 of a list with nothing selected, shows as an empty
    // text.
    return index >= 0 && index < (int)items.size() ? items.begin()[index] : "";
}

// A settings file holding one key, loaded as Setup loads it.
struct SIni
{
    CTempDir mDir{"setup-"};
    // Initialised from mDir, so mDir has to stay declared before it.
    std::string mPath = mDir / "Norva.ini";
    CIniFile* mpIni = nullptr;
    // A row with a null mpStored adds no line, which is how the tables test a missing key. The
    // text goes in after the row's lines.
    explicit SIni(const SRow* row = nullptr, const std::string& text = "")
    {
        std::ofstream f(mPath, std::ios::binary);
        if (row && row->mpStored)
            f << "[" << row->mpSection << "]\r\n" << row->mpKey << "=" << row->mpStored << "\r\n";
        f << text;
        // Closing flushes the text to disk before CIniFile opens the same path.
        f.close();
        mpIni = new CIniFile(mPath.c_str(), ';');
    }
    // mpIni is owned here, so an SIni must not be copied, or it would be deleted twice.
    ~SIni() { delete mpIni; }
    // The fallback tells an absent key from one that is present but empty.
    std::string Get(const char* s, const char* k) { return mpIni->mfGetString(s, k, "<missing>"); }
    // Writes over the file that was loaded and returns its raw bytes. Binary mode keeps the line
    // ends as they were saved.
    std::string Saved()
    {
        EXPECT_TRUE(SetupSave(*mpIni, mPath.c_str()));
        std::ifstream f(mPath, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

// Turns the member behind a key into the text a user would see. RenderDevice fills two controls,
// so its subsystem and driver are joined with a bar, as in "OpenGL|auto". A key not listed here
// gives "?", which no row expects, so the row fails.
std::string VideoShown(const SVideoKeys& v, const std::string& key)
{
    if (key == "Width") return std::to_string(v.mnWidth);
    if (key == "Height") return std::to_string(v.mnHeight);
    if (key == "FullScreen") return Check(v.mnFullScreen);
    if (key == "RenderDevice") return Item(v.mnSubsystem, {"OpenGL", "Direct3D8", "Auto"}) + "|" + v.msDriver;
    if (key == "ColorDepth") return Item(v.mnColor, {"16", "24", "32"});
    if (key == "ZDepth") return Item(v.mnZ, {"16", "24", "32"});
    if (key == "AlphaDepth") return Item(v.mnAlpha, {"0", "8"});
    if (key == "StencilDepth") return Item(v.mnStencil, {"0", "4", "8"});
    if (key == "Gamma") return DDX_FormatFloat(v.mfGamma);
    if (key == "Viewsize") return std::to_string(v.mnViewsize);
    return "?";
}

// Depths go up to the next choice on offer: a colour depth of 20 becomes 24, and 64 stops at the
// last, 32. A stencil depth of 0 stays 0, while -1 becomes 4. An unknown device module shows as
// Auto and keeps its driver text in the box, but only "Auto" is written. Width is not held to its
// range here; that is left to the exchange.
const SRow gVideoRows[] = {
    // Missing keys: the defaults.
    {"Video", "Width", nullptr, "640", "640"},
    {"Video", "Height", nullptr, "480", "480"},
    {"Video", "FullScreen", nullptr, "cleared", "0"},
    {"Engine", "RenderDevice", nullptr, "Auto|", "Auto"},
    {"Video", "ColorDepth", nullptr, "16", "16"},
    {"Video", "ZDepth", nullptr, "16", "16"},
    {"Video", "AlphaDepth", nullptr, "0", "0"},
    {"Video", "StencilDepth", nullptr, "8", "8"},
    {"Video", "Gamma", nullptr, "1.2", "1.200"},
    {"Host", "Viewsize", nullptr, "100", "100"},
    // Stored values.
    {"Video", "FullScreen", "Yes", "checked", "1"},
    {"Video", "FullScreen", "10", "checked", "1"},
    {"Video", "FullScreen", "off", "cleared", "0"},
    {"Engine", "RenderDevice", "DrawGL.auto", "OpenGL|auto", "DrawGL.auto"},
    {"Engine", "RenderDevice", "DrawD3D8", "Direct3D8|auto", "DrawD3D8.auto"},
    {"Engine", "RenderDevice", "drawgl.Primary", "OpenGL|Primary", "DrawGL.Primary"},
    {"Engine", "RenderDevice", "Other.dev", "Auto|dev", "Auto"},
    {"Engine", "RenderDevice", "auto", "Auto|", "Auto"},
    {"Engine", "RenderDevice", "DrawGL.", "OpenGL|", "DrawGL.auto"}, // mend: a bare module loads nothing
    {"Video", "ColorDepth", "15", "16", "16"},
    {"Video", "ColorDepth", "20", "24", "24"},
    {"Video", "ColorDepth", "0", "16", "16"},
    {"Video", "ColorDepth", "64", "32", "32"},
    {"Video", "ZDepth", "24", "24", "24"},
    {"Video", "StencilDepth", "-1", "4", "4"},
    {"Video", "StencilDepth", "0", "0", "0"},
    {"Video", "StencilDepth", "5", "8", "8"},
    {"Video", "AlphaDepth", "5", "8", "8"},
    {"Video", "Gamma", "2.5", "2.5", "2.500"},
    {"Video", "Gamma", "nan", "1.2", "1.200"}, // mend: non-finite reads as the default
    {"Video", "Gamma", "inf", "1.2", "1.200"},
    // Integers: saturating, a text without a number gives the default.
    {"Video", "Width", "99999999999999", "2147483647", "2147483647"},
    {"Video", "Width", "-99999999999999", "-2147483648", "-2147483648"},
    {"Video", "Width", "yes", "640", "640"},
    {"Video", "Width", " 800x", "800", "800"},
};

TEST(SetupKeys, VideoTable)
{
    for (const SRow& row : gVideoRows)
    {
        // Names the row in any failure, since all rows share the same lines of code.
        SCOPED_TRACE(std::string(row.mpKey) + "=" + (row.mpStored ? row.mpStored : "(missing)"));
        SIni ini(&row);
        SVideoKeys v;
        VideoReadKeys(*ini.mpIni, v);
        EXPECT_EQ(VideoShown(v, row.mpKey), row.mpShown);
        // Nothing is edited between reading and writing, so this is what pressing OK on an
        // untouched page stores.
        VideoWriteKeys(*ini.mpIni, v);
        EXPECT_EQ(ini.Get(row.mpSection, row.mpKey), row.mpWritten);
    }
}

TEST(SetupKeys, VideoSubsystemSwitchUsesRememberedTexts)
{
    // Selecting an entry shows its remembered text; what was typed is lost.
    struct { const char* mpStored; int mnSelect; const char* mpDriver; const char* mpWritten; } cases[] = {
        {"Auto", 0, "Auto", "DrawGL.Auto"},
        {"DrawGL.Primary", 1, "Auto", "DrawD3D8.Auto"},
        {"DrawGL.Primary", 2, "Auto", "Auto"},
        {"DrawGL.Primary", 0, "Primary", "DrawGL.Primary"},
        {"DrawGL.Primary", -1, "typed", "DrawGL.typed"}, // no selection leaves the box
    };
    // With DrawGL.Primary stored, only the OpenGL entry remembers "Primary"; the others fall back
    // to "Auto". The subsystem decides what is written: entry 2 drops the driver text and stores
    // plain "Auto", while 0 and 1 put their module name in front.
    for (auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.mpStored) + " -> " + std::to_string(c.mnSelect));
        // Only the stored text matters here; the shown and written fields stay unused.
        SRow row{"Engine", "RenderDevice", c.mpStored, "", ""};
        SIni ini(&row);
        SVideoKeys v;
        VideoReadKeys(*ini.mpIni, v);
        // Stands for an edit made before the selection. It survives only where the selection is
        // -1.
        strcpy(v.msDriver, "typed");
        VideoSelectSubsystem(v, c.mnSelect);
        EXPECT_STREQ(v.msDriver, c.mpDriver);
        VideoWriteKeys(*ini.mpIni, v);
        EXPECT_EQ(ini.Get("Engine", "RenderDevice"), c.mpWritten);
    }
}

TEST(SetupKeys, VideoDeviceTextsAreCutToFitTheEngine)
{
    std::string longDriver(400, 'x');
    // With no stored text the row adds nothing, so the file holds just the long line built below.
    SRow row{"Engine", "RenderDevice", nullptr, "", ""};
    std::string text = "[Engine]\r\nRenderDevice=DrawD3D8." + longDriver + "\r\n";
    SIni ini(&row, text);
    SVideoKeys v;
    VideoReadKeys(*ini.mpIni, v);
    // The cut already happens on reading, so the text in the box is the one that will be written.
    EXPECT_EQ(strlen(v.msDriver), (size_t)SETUP_DRIVER_TEXT);
    VideoWriteKeys(*ini.mpIni, v);
    // The engine keeps 127 characters of the device text.
    EXPECT_EQ(ini.Get("Engine", "RenderDevice"), "DrawD3D8." + std::string(SETUP_DRIVER_TEXT, 'x'));
    // "DrawD3D8." takes 9 characters, which leaves 118 of the 127 for the driver text.
    EXPECT_LE(ini.Get("Engine", "RenderDevice").size(), 127u);
}

// One index i serves the row table and the value arrays alike. The row's kind decides which member
// holds the value: mfValue for floats, msDetailDefault for the text, mnValue for the rest.
std::string RenderShown(const SRenderKeys& r, int i)
{
    const SRenderRow& row = gRenderRows[i];
    switch (row.meKind)
    {
    case RK_BOX:
    // An inverted row keeps the state of the box, not the stored number, so both kinds are shown
    // alike.
    case RK_INVERTED: return Check(r.mnValue[i]);
    case RK_INDEX:
    case RK_INDEX_ZERO:
    case RK_FILTER:
        // Only RK_INDEX offers Low and High; the other two kinds choose a filter.
        return Item(r.mnValue[i], {row.meKind == RK_INDEX ? "Low" : "Bilinear", row.meKind == RK_INDEX ? "High" : "Trilinear"});
    case RK_INT: return std::to_string(r.mnValue[i]);
    case RK_FLOAT: return DDX_FormatFloat(r.mfValue[i]);
    case RK_TEXT: return r.msDetailDefault;
    case RK_DEVICE: return Item(r.mnValue[i], {"Best", "HAL", "TnLHAL", "RGB", "MMX", "REF"});
    }
    return "?";
}

// Inverted keys swap on both ways: NoFog = 7 shows a cleared box and is written as 1. A number
// that matches no item leaves the list without a selection, written as -1 for TexResolution but as
// 0 for UseTrilinear. Coronas keeps 2 as the mixed state, while 5 and -1 clear the box. For
// MotModelLodBias, "1e3" reads as 1, because a whole number ends at the e.
const SRow gRenderTable[] = {
    {"Render", "SkyFlat", nullptr, "checked", "0"},
    {"Render", "NoLightStyles", nullptr, "cleared", "1"},
    {"Render", "CurveSubdivisions", nullptr, "4", "4.000"},
    {"Render", "DetailScale", nullptr, "12", "12.000"},
    {"Render", "DetailDefault", nullptr, "Detail/Dirty", "Detail/Dirty"},
    {"Render", "TexResolution", nullptr, "High", "1"},
    {"OpenGL", "TextureFilter", nullptr, "Bilinear", "GL_LINEAR_MIPMAP_NEAREST"},
    {"OpenGL", "NV_fence", nullptr, "cleared", "0"},
    {"OpenGL", "EXT_bgra", nullptr, "checked", "1"},
    {"Direct3D", "DeviceIID", nullptr, "Best", "Best"},
    {"Direct3D", "UseTrilinear", nullptr, "Trilinear", "1"},
    {"Render", "NoFog", "7", "cleared", "1"},
    {"Render", "NoFog", "0", "checked", "0"},
    {"Render", "Coronas", "5", "cleared", "0"},
    {"Render", "Coronas", "-1", "cleared", "0"},
    {"Render", "Coronas", "2", "mixed", "2"},
    {"Render", "Coronas", "yes", "checked", "1"}, // no number: the default
    {"Render", "TexResolution", "3", "", "-1"},
    {"Render", "SkyQuality", "0", "Low", "0"},
    {"Direct3D", "UseTrilinear", "3", "", "0"},
    {"Direct3D", "DeviceIID", "tnlhal", "TnLHAL", "TnLHAL"},
    {"Direct3D", "DeviceIID", "Voodoo", "", "Best"},
    {"OpenGL", "TextureFilter", "gl_linear_mipmap_linear", "Trilinear", "GL_LINEAR_MIPMAP_LINEAR"},
    {"OpenGL", "TextureFilter", "GL_NEAREST", "Bilinear", "GL_LINEAR_MIPMAP_NEAREST"},
    {"Render", "DetailDefault", "Detail/Rock", "Detail/Rock", "Detail/Rock"},
    {"Render", "DetailScale", "inf", "12", "12.000"},
    {"Render", "MotModelLodBias", "1e3", "1", "1"},
};

TEST(SetupKeys, RenderTable)
{
    for (const SRow& row : gRenderTable)
    {
        SCOPED_TRACE(std::string(row.mpKey) + "=" + (row.mpStored ? row.mpStored : "(missing)"));
        int i = RenderRowIndex(row.mpSection, row.mpKey);
        // A row not found would index in front of the value arrays, so the test stops here.
        ASSERT_GE(i, 0);
        SIni ini(&row);
        SRenderKeys r;
        RenderReadKeys(*ini.mpIni, r);
        EXPECT_EQ(RenderShown(r, i), row.mpShown);
        RenderWriteKeys(*ini.mpIni, r);
        EXPECT_EQ(ini.Get(row.mpSection, row.mpKey), row.mpWritten);
    }
}

// Volumes show as slider positions from 0 to 255, not as the stored fraction. SK_BOOL and
// SK_BOOL_F look the same on the page and differ only when written, "1" against "1.000".
std::string SoundShown(const SSoundKeys& s, int i)
{
    switch (gSoundRows[i].meKind)
    {
    case SK_DEVICE: return Item(s.mnValue[i], {"Auto", "DirectSound3D", "A3D", "DirectSound", "WaveMap"});
    case SK_VOLUME:
    case SK_INT: return std::to_string(s.mnValue[i]);
    case SK_FREQ: return Item(s.mnValue[i], {"11025", "22050", "44100"});
    case SK_BITS: return Item(s.mnValue[i], {"8", "16"});
    case SK_BOOL:
    case SK_BOOL_F: return Check(s.mnValue[i]);
    case SK_FLOAT: return DDX_FormatFloat(s.mfValue[i]);
    }
    return "?";
}

// A volume of 0.5 gives 0.5 * 255 = 127.5, so position 127, which is written as 127 / 255 = 0.498.
// Reading that back gives 126.99 and must still be 127, so plain truncation is not enough. Volumes
// outside 0 to 1 stop at the ends, and nan gives the default, 255. Frequencies go up to the next
// choice, so 22051 already means 44100, and an unknown audio device becomes Auto.
const SRow gSoundTable[] = {
    {"Engine", "AudioDevice", nullptr, "Auto", "Auto"},
    {"Sound", "SFXVolume", nullptr, "255", "1.000"},
    {"Sound", "Frequency", nullptr, "22050", "22050"},
    {"Sound", "Bits", nullptr, "16", "16"},
    {"Sound", "Channels", nullptr, "20", "20"},
    {"Sound", "NoSound", nullptr, "cleared", "0"},
    {"DirectSound3D", "MinDistance", nullptr, "400", "400.000"},
    {"DirectSound3D", "UseEAX", nullptr, "checked", "1.000"},
    {"A3D", "MinDistance", nullptr, "3", "3.000"},
    {"A3D", "NumPolys", nullptr, "400", "400"},
    {"A3D", "OccFactor", nullptr, "0.25", "0.250"},
    {"A3D", "WaterEq", nullptr, "0.2", "0.200"},
    {"Sound", "SFXVolume", "0.5", "127", "0.498"},
    {"Sound", "SFXVolume", "0.8", "204", "0.800"},
    {"Sound", "SFXVolume", "2", "255", "1.000"},
    // Mend: a written value reads back to its own position.
    {"Sound", "SFXVolume", "0.498", "127", "0.498"},
    {"Sound", "CDVolume", "0.494", "126", "0.494"},
    {"Sound", "CDVolume", "-3", "0", "0.000"},
    {"Sound", "CDVolume", "1e30", "255", "1.000"},
    {"Sound", "CDVolume", "nan", "255", "1.000"},
    {"Engine", "AudioDevice", "directsound", "DirectSound", "DirectSound"},
    {"Engine", "AudioDevice", "a3d", "A3D", "A3D"},
    {"Engine", "AudioDevice", "Beeper", "Auto", "Auto"},
    {"Sound", "Frequency", "8000", "11025", "11025"},
    {"Sound", "Frequency", "22051", "44100", "44100"},
    {"Sound", "Frequency", "30000", "44100", "44100"},
    {"Sound", "Bits", "24", "16", "16"},
    {"Sound", "Bits", "8", "8", "8"},
    {"DirectSound3D", "UseEAX", "yes", "checked", "1.000"},
    {"DirectSound3D", "EAXEnvironment", "0", "cleared", "0.000"},
    {"A3D", "UseReflections", "on", "checked", "1"},
    {"A3D", "Geometry", "no", "cleared", "0"},
};

TEST(SetupKeys, SoundTable)
{
    for (const SRow& row : gSoundTable)
    {
        SCOPED_TRACE(std::string(row.mpKey) + "=" + (row.mpStored ? row.mpStored : "(missing)"));
        // The section is part of the lookup because MinDistance exists under both DirectSound3D
        // and A3D.
        int i = SoundRowIndex(row.mpSection, row.mpKey);
        ASSERT_GE(i, 0);
        SIni ini(&row);
        SSoundKeys s;
        SoundReadKeys(*ini.mpIni, s);
        EXPECT_EQ(SoundShown(s, i), row.mpShown);
        SoundWriteKeys(*ini.mpIni, s);
        EXPECT_EQ(ini.Get(row.mpSection, row.mpKey), row.mpWritten);
    }
}

TEST(SetupKeys, SoundNoButtonCheckedWritesDirectSound)
{
    SIni ini;
    SSoundKeys s;
    SoundReadKeys(*ini.mpIni, s);
    // -1 stands for a group with no button checked. It is written as DirectSound, not as Auto, the
    // default for a missing key.
    s.mnValue[SoundRowIndex("Engine", "AudioDevice")] = -1;
    SoundWriteKeys(*ini.mpIni, s);
    EXPECT_EQ(ini.Get("Engine", "AudioDevice"), "DirectSound");
}

TEST(SetupKeys, EveryVolumePositionWritesBackToItself)
{
    // Three decimals are off by at most 0.0005, or 0.13 of a step, so the nearest position is
    // always the right one. Running through all 256 catches a conversion that loses a step at just
    // some of them.
    for (int pos = 0; pos <= 255; pos++)
    {
        float written = 0;
        // The formatted text is parsed at once because the next call to FormatFloatSetting reuses
        // its buffer.
        sscanf(FormatFloatSetting(PositionToVolume(pos)), "%f", &written);
        EXPECT_EQ(VolumeToPosition(written), pos) << FormatFloatSetting(PositionToVolume(pos));
    }
}

// Section names in the order a fresh file holds them.
std::string Sections(const std::string& text)
{
    std::string out;
    std::istringstream in(text);
    // Cutting after the bracket also drops a trailing carriage return. A line that opens a bracket
    // and never closes it adds nothing, since npos + 1 wraps round to 0.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '[')
            out += line.substr(0, line.find(']') + 1);
    return out;
}

TEST(SetupKeys, FreshFileAfterAllPagesHoldsTheSectionsInWriteOrder)
{
    SIni ini;
    SVideoKeys v;
    SRenderKeys r;
    SSoundKeys s;
    VideoReadKeys(*ini.mpIni, v);
    RenderReadKeys(*ini.mpIni, r);
    SoundReadKeys(*ini.mpIni, s);
    // The order of these three calls decides the order of the sections. Video writes RenderDevice
    // and so creates [Engine]; the AudioDevice that Sound writes later joins that section instead
    // of adding a second one.
    VideoWriteKeys(*ini.mpIni, v);
    RenderWriteKeys(*ini.mpIni, r);
    SoundWriteKeys(*ini.mpIni, s);
    EXPECT_EQ(Sections(ini.Saved()),
              "[Video][Engine][Host][Render][OpenGL][Direct3D][Sound][DirectSound3D][A3D]");
    EXPECT_EQ(ini.Get("Engine", "RenderDevice"), "Auto");
    EXPECT_EQ(ini.Get("Engine", "AudioDevice"), "Auto");
    EXPECT_EQ(ini.Get("Direct3D", "UseTripleBuffering"), "0");
}

TEST(SetupKeys, WritingKeepsOtherLinesByteForByte)
{
    // A file in the settings object's own layout with normalised values:
    // only the appended keys are new.
    const std::string head = "; my settings\n[Video]\nWidth = 800\n; keep me\nHeight = 600\n";
    // A section that no page knows, placed after [Video], shows where new lines go.
    const std::string mine = "[Mine]\nStuff = 1\n";
    SIni ini(nullptr, head + mine);
    SVideoKeys v;
    VideoReadKeys(*ini.mpIni, v);
    VideoWriteKeys(*ini.mpIni, v);
    std::string saved = ini.Saved();
    // The comments and the two keys already present must come back unchanged, spacing and line
    // ends included.
    EXPECT_EQ(saved.substr(0, head.size()), head) << saved;
    // New video keys are added at the end of [Video], ahead of [Mine], with Gamma the last of
    // them. Sections that did not exist yet follow at the end of the file after an empty line.
    EXPECT_NE(saved.find("Gamma = 1.200\n" + mine + "\n[Engine]\n"), std::string::npos) << saved;
}

TEST(SetupKeys, SaveReportsAFileThatCannotBeWritten)
{
    SIni ini;
    // A folder in the file's place cannot be opened for writing, even by root.
    std::string dir = ini.mDir / "Folder.ini";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    EXPECT_FALSE(SetupSave(*ini.mpIni, dir.c_str()));
    // A failed save leaves the settings object usable: the same object then saves to a good path.
    EXPECT_TRUE(SetupSave(*ini.mpIni, ini.mPath.c_str()));
}

TEST(SetupKeys, FormattersUseOneBufferEach)
{
    const char* i = FormatIntSetting(-42);
    const char* f = FormatFloatSetting(1.2f);
    // The float call came after the integer one and has not disturbed its text, so the two buffers
    // are separate.
    EXPECT_STREQ(i, "-42");
    EXPECT_STREQ(f, "1.200");
    // The same pointer comes back, so "-42" is gone now. A caller must use or copy a result before
    // calling the same formatter again.
    EXPECT_EQ(FormatIntSetting(7), i);
    EXPECT_STREQ(f, "1.200");
}

} // namespace
