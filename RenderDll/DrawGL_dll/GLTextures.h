#pragma once
// The texture table, its records and the texture state of the GL context.
#include <cstdint>

enum { MAX_TEXTURES = 4096, TEXTURE_NAME_BASE = 256 };

// Texture flags (the same values cross the render interface).
enum
{
    FT_LINEAR      = 0x1,
    FT_NOMIPS      = 0x2,
    FT_HASALPHA    = 0x4,
    FT_LIGHTMAP    = 0x1000,
    FT_PALETTED    = 0x2000,
    FT_PERSISTENT  = 0x4000,
};

struct STexPic
{
    int       mbLoaded;
    int       mnIndex;
    char      msShortName[48];
    char      msGroup[16];
    uint32_t  mnFlags;
    int       mnCallerWord;
    char      msName[64];
    int       mnWidth, mnHeight;
    int       mnSrcWidth, mnSrcHeight;
    float     mAvgColor[3];
    int       mnSrcFormat;
    int       mnType;
    uint32_t  mnGLName;
    int       mnReserved;         // -1 from allocation on; a lightmap's index
    int       mnDataSize;
    int       mnUnused[3];
    uint8_t*  mpPalette;
    uint8_t*  mpIndices;
    int       mbPalTransparent;
    uint32_t* mpPalWords;
    uint8_t*  mpInvColorTable;
    uint8_t*  mpAlpha;
};

extern STexPic* gpTextures[MAX_TEXTURES];
extern int      gnTextures;         // one past the highest slot in use

// Binds a GL name on the current unit through the cache.
void GL_BindTexture(unsigned name);
// Makes unit 0 (for 0) or unit 1 current.
void GL_SelectTMU(int unit);

// The texture loaders (name, flags, type, GL name, slot[, caller word]).
STexPic* GL_LoadTexture(const char* name, uint32_t flags, int type, uint32_t glName, int slot, int callerWord);
STexPic* GL_LoadPalettedTexture(const char* name, uint32_t flags, int type, uint32_t glName, int slot);
