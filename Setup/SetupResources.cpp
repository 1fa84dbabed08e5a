// Setup's resources: the About box and the three pages' dialogs, the About
// menu text and the program icon.
#include "Platform/MFC/Resource.h"
#include "Setup/Resource.h"
#include "Setup/SetupKeys.h"

// Describes Setup's dialogs, menu text and icon as constant tables, and answers lookups for them
// by id. Each dialog is a flat list of items in which group, end and column entries give the
// layout, and gDialogs ties the lists to their ids and titles. The control ids are the link to the
// rest of Setup: the exchange functions in SetupKeys.cpp move values by the same numbers. They
// store list selections as indices, so the order of the texts here is part of the meaning of a
// setting.
#define COUNT(a) (int)(sizeof(a) / sizeof(a[0]))

// ---------------------------------------------------------------- About box
static const SDialogItem gAbout[] = {
    {IDR_MAINFRAME, DI_ICON, nullptr, nullptr, false},
    {0, DI_TEXT, "Setup Version 1.0", nullptr, false},
    {1, DI_BUTTON, "OK", nullptr, false},
};

// ---------------------------------------------------------------- Video page
static const char* const gSubsystems[] = {"OpenGL", "Direct3D8", "Auto", nullptr};
// Shared by the colour and Z combos. The order must match gDepth3 in SetupKeys.cpp, where index 1
// is written as 24.
static const char* const gDepths[] = {"16", "24", "32", nullptr};
static const char* const gAlphaDepths[] = {"0", "8", nullptr};
// Same order as gStencil in SetupKeys.cpp; with an entry added here alone, its index would fall
// outside that table and be written as 8.
static const char* const gStencilDepths[] = {"0", "4", "8", nullptr};

// The last field marks edits that take digits only. It is set for the integer members, width,
// height and view size, and must stay false for gamma, which needs a decimal point. The ids are
// those used in VideoExchange and must stay within 1000..1099, the range the page watches for
// changes.
static const SDialogItem gVideo[] = {
    {0, DI_GROUP, "Video:", nullptr, false},
    {1005, DI_COMBO, "Render subsystem:", gSubsystems, false},
    {1006, DI_EDIT, "Render driver:", nullptr, false},
    {1000, DI_CHECK, "Full screen:", nullptr, false},
    {1002, DI_EDIT, "Width:", nullptr, true},
    {1003, DI_EDIT, "Height:", nullptr, true},
    {1004, DI_COMBO, "Color depth:", gDepths, false},
    {1007, DI_COMBO, "Z depth:", gDepths, false},
    {1009, DI_COMBO, "Alpha depth:", gAlphaDepths, false},
    {1010, DI_COMBO, "Stencil depth:", gStencilDepths, false},
    // Gamma takes a fraction: it is checked when the page is left.
    {1008, DI_EDIT, "Gamma:", nullptr, false},
    {1011, DI_EDIT, "Viewport size (in %):", nullptr, true},
    {0, DI_END, nullptr, nullptr, false},
};

// ---------------------------------------------------------------- Render page
static const char* const gLowHigh[] = {"Low", "High", nullptr};
// Used by two combos with different storage: for OpenGL index 1 becomes the text
// GL_LINEAR_MIPMAP_LINEAR, while for Direct3D the index itself is written to UseTrilinear.
static const char* const gFilters[] = {"Bilinear", "Trilinear", nullptr};

// Also used by the Sound dialog further down.
#define CHECK(id, label) {id, DI_CHECK, label, nullptr, false}
// Each control id here has a row in gRenderRows, though in another order, since rows are found by
// id and not by position. Labels of inverted keys state the positive sense: "Use portals:" belongs
// to NoPortals, so a checked box is written as 0. The extensions group lies inside the OpenGL
// group, so each group needs its own DI_END. Edits marked digits-only are the RK_INT rows;
// RK_FLOAT rows and the texture name are not.
static const SDialogItem gRender[] = {
    {0, DI_GROUP, "Common render options:", nullptr, false},
    CHECK(1012, "Light coronas:"),
    CHECK(1013, "Detail textures:"),
    CHECK(1014, "Textured sky:"),
    CHECK(1015, "Sun flares:"),
    CHECK(1016, "Use multitexture:"),
    CHECK(1017, "Use bumpmapping:"),
    CHECK(1018, "Use portals:"),
    CHECK(1019, "Use volume fog:"),
    CHECK(1020, "Dynamic lights:"),
    CHECK(1022, "Procedural textures:"),
    CHECK(1034, "Simple mipmaps:"),
    CHECK(1067, "Light styles:"),
    CHECK(1058, "Light styles for coronas:"),
    CHECK(1059, "Hardware lights:"),
    CHECK(1060, "Procedural trees:"),
    CHECK(1061, "Stencil shadows:"),
    CHECK(1062, "Use particle effects:"),
    CHECK(1063, "Anisotropic texture filtering:"),
    CHECK(1065, "Compressed textures:"),
    CHECK(1066, "Fog without tesselation:"),
    CHECK(1068, "Paletted textures:"),
    {1009, DI_COMBO, "Textures quality:", gLowHigh, false},
    {1010, DI_COMBO, "Sky quality:", gLowHigh, false},
    {1011, DI_EDIT, "Models LOD Bias:", nullptr, true},
    {1023, DI_EDIT, "Curves LOD Bias:", nullptr, true},
    {1024, DI_EDIT, "Curves tesselation:", nullptr, false},
    {1025, DI_EDIT, "Detail distance:", nullptr, true},
    {1026, DI_EDIT, "Detail scale:", nullptr, false},
    {1027, DI_EDIT, "Detail overlays:", nullptr, true},
    // A texture name: free text.
    {1054, DI_EDIT, "Def. detail texture:", nullptr, false},
    {0, DI_END, nullptr, nullptr, false},
    {0, DI_COLUMN, nullptr, nullptr, false},
    {0, DI_GROUP, "OpenGL render options:", nullptr, false},
    CHECK(1028, "Allow software rendering:"),
    {0, DI_GROUP, "OpenGL extensions:", nullptr, false},
    CHECK(1029, "Use OpenGL extensions"),
    CHECK(1030, "EXT_compiled_vertex_array"),
    CHECK(1048, "EXT_swapcontrol"),
    CHECK(1069, "EXT_texture_env_add"),
    CHECK(1049, "EXT_texture_filter_anisotropic"),
    CHECK(1050, "EXT_texture_cube_map"),
    CHECK(1052, "EXT_paletted_texture"),
    CHECK(1053, "EXT_separate_specular_color"),
    CHECK(1055, "EXT_secondary_color"),
    CHECK(1056, "EXT_bgra"),
    CHECK(1057, "3DFX_gamma_control"),
    CHECK(1031, "ARB_texture_compression"),
    CHECK(1032, "ARB_multitexture"),
    CHECK(1033, "NV_texture_env_combine4"),
    CHECK(1046, "NV_vertex_array_range"),
    CHECK(1047, "NV_fence"),
    CHECK(1051, "NV_register_combiners"),
    {0, DI_END, nullptr, nullptr, false},
    {1035, DI_COMBO, "Texture filter:", gFilters, false},
    CHECK(1036, "Force Square textures:"),
    CHECK(1041, "Mipmapping for proc. textures:"),
    {0, DI_END, nullptr, nullptr, false},
    {0, DI_GROUP, "Direct3D render options:", nullptr, false},
    {1038, DI_COMBO, "Device IID:", gDeviceTypeNames, false},
    CHECK(1037, "Mipmapping for bump. textures:"),
    CHECK(1039, "Force Square textures:"),
    CHECK(1040, "Mipmapping for proc. textures:"),
    CHECK(1042, "Use vertical sync.:"),
    {1043, DI_COMBO, "Texture filter:", gFilters, false},
    CHECK(1044, "Use mipmapping:"),
    CHECK(1045, "Use triple buffering:"),
    {0, DI_END, nullptr, nullptr, false},
};

// ---------------------------------------------------------------- Sound page
static const char* const gFrequencies[] = {"11025", "22050", "44100", nullptr};
// Index 0 is written as 8 and index 1 as 16; SoundReadKeys selects index 1 for a stored value
// above 8.
static const char* const gBits[] = {"8", "16", nullptr};

// Pass true for digits only where the row in gSoundRows is SK_INT; the SK_FLOAT rows need the
// decimal point.
#define EDIT(id, label, digits) {id, DI_EDIT, label, nullptr, digits}
// The five radio buttons have consecutive ids, 1038 to 1042, in the order of gAudioDevices, and
// gSoundRows names only the first. The stored index counts from it, so A3D at 1040 is index 2.
// Moving a button without its name in that array would save the wrong device. Ids need to be
// unique only within a dialog: 1038 is the device list on the Render page.
static const SDialogItem gSound[] = {
    {0, DI_GROUP, "Common:", nullptr, false},
    {0, DI_GROUP, "Subsystem:", nullptr, false},
    {1038, DI_RADIO, "Auto", nullptr, false},
    {1039, DI_RADIO, "DirectSound3D", nullptr, false},
    {1040, DI_RADIO, "A3D", nullptr, false},
    {1041, DI_RADIO, "DirectSound", nullptr, false},
    {1042, DI_RADIO, "WaveMap", nullptr, false},
    {0, DI_END, nullptr, nullptr, false},
    {1007, DI_TRACKBAR, "Sound Volume:", nullptr, false},
    {1008, DI_TRACKBAR, "CD volume:", nullptr, false},
    {1009, DI_COMBO, "Frequency:", gFrequencies, false},
    {1010, DI_COMBO, "Bits:", gBits, false},
    EDIT(1011, "Channels:", true),
    CHECK(1012, "Sound Disable:"),
    {0, DI_END, nullptr, nullptr, false},
    {0, DI_GROUP, "DirectSound3D:", nullptr, false},
    EDIT(1013, "Doppler Factor:", false),
    EDIT(1014, "Rolloff Factor:", false),
    EDIT(1015, "Distance Factor:", false),
    EDIT(1016, "Min Distance:", false),
    EDIT(1017, "Max Distance:", false),
    CHECK(1018, "Use  EAX 2.0 interface:"),
    CHECK(1030, "EAX 2.0 Envir. Sound:"),
    {0, DI_END, nullptr, nullptr, false},
    {0, DI_COLUMN, nullptr, nullptr, false},
    {0, DI_GROUP, "A3D:", nullptr, false},
    EDIT(1019, "Doppler Factor:", false),
    EDIT(1020, "Rolloff Factor:", false),
    EDIT(1023, "Min Distance:", false),
    EDIT(1024, "Max Distance:", false),
    CHECK(1021, "Reflections:"),
    CHECK(1022, "Occlusions:"),
    CHECK(1025, "Use geometry:"),
    EDIT(1026, "Ref delay:", false),
    EDIT(1027, "Ref gain:", false),
    EDIT(1028, "Num polygons:", true),
    // The fractions below are checked when the page is left.
    EDIT(1029, "Bloat Factor:", false),
    EDIT(1031, "Distance Factor:", false),
    EDIT(1032, "Mat. Transm. Gain:", false),
    EDIT(1033, "Mat. Transm. Freq:", false),
    EDIT(1034, "Poly size (Geom):", true),
    EDIT(1035, "Poly reflect size:", true),
    EDIT(1036, "Fog equalization:", false),
    EDIT(1037, "Water equalization:", false),
    {0, DI_END, nullptr, nullptr, false},
};

// COUNT works because the item lists are true arrays in this file; with a pointer it would give a
// wrong number.
static const SDialogTemplate gDialogs[] = {
    {IDD_ABOUTBOX, "About Setup", gAbout, COUNT(gAbout)},
    {IDD_VIDEO, "Video Properties", gVideo, COUNT(gVideo)},
    {IDD_SOUND, "Sound Properties", gSound, COUNT(gSound)},
    {IDD_RENDER, "Render Properties", gRender, COUNT(gRender)},
};

// Returns a pointer into the static table, so the caller must not free it; an unknown id gives
// null. The loop has to bind by reference, since the address of a copy would not outlive the call.
const SDialogTemplate* AfxFindDialog(int id)
{
    for (auto& d : gDialogs)
        if (d.mnId == id)
            return &d;
    return nullptr;
}

// The ampersand marks A as the access key of the menu entry. This is the only string here, and
// other ids give null.
const char* AfxFindString(int id)
{
    return id == IDS_ABOUTBOX ? "&About Setup..." : nullptr;
}

// ---------------------------------------------------------------- icon
// A monitor with a slider on its screen.
static const unsigned gIconColours[] = {0x202020, 0x3070C0, 0xE0E0E0, 0xF0C020, 0x808080};
// Each character is one pixel, 16 in each of the 16 rows, so an edited row must keep its length.
static const char* const gIconRows[16] = {
    "                ",
    " kkkkkkkkkkkkkk ",
    " kbbbbbbbbbbbbk ",
    " kbbbbbbbbbbbbk ",
    " kbwwwwwwwwwwbk ",
    " kbbbbbyybbbbbk ",
    " kbbbbbyybbbbbk ",
    " kbwwwwwwwwwwbk ",
    " kbbbbbbbbbbbbk ",
    " kbbbbbbbbbbbbk ",
    " kkkkkkkkkkkkkk ",
    "       gg       ",
    "       gg       ",
    "    gggggggg    ",
    "    gggggggg    ",
    "                ",
};
// The position of a letter in "kbwyg" picks its colour: k is entry 0, 0x202020, and y is entry 3,
// 0xF0C020. Letters and colours must therefore be added in step. The space used around the picture
// is not among the letters.
static const SIconResource gIcon = {IDR_MAINFRAME, 16, "kbwyg", gIconColours, gIconRows};

const SIconResource* AfxFindIcon(int id)
{
    return id == IDR_MAINFRAME ? &gIcon : nullptr;
}
