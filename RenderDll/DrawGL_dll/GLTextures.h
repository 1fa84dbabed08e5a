#pragma once
// The texture table, its records, the loaders, the upload path and the
// texture state of the GL context.
#include "RenderDll/Common/NtxHeader.h"
#include <cstdint>

enum { MAX_TEXTURES = 4096, TEXTURE_NAME_BASE = 256, LIGHTMAP_NAME_BASE = 0x1100 };

// Texture flags (the same values cross the render interface).
enum : uint32_t
{
    FT_LINEAR       = 0x1,          // GL_LINEAR both ways, left alone by filter changes
    FT_NOMIPS       = 0x2,          // level 0 only
    FT_HASALPHA     = 0x4,          // internal formats with alpha; an alpha copy is kept
    FT_NOMIPS_RGBA4 = 0x8,          // level 0 only, internal format 4
    FT_BOXMIPS      = 0x10,         // smaller levels by 2 x 2 box averaging
    FT_STYLED       = 0x20,         // lightmap changed by an off-screen style update
    FT_KEEPDATA     = 0x100,        // keep the caller's pixels, upload nothing
    FT_CHANNEL      = 0x200,        // keep a one-byte copy of the pixels
    FT_ALLOWDXT     = 0x400,        // DXT image files even without compression
    FT_LIGHTMAP     = 0x1000,
    FT_PALETTED     = 0x2000,       // keep 8-bit indices and a palette
    FT_PERSISTENT   = 0x4000,
    FT_NOGAMMA      = 0x40000,
    FT_SKY          = 0x80000,
    FT_CLAMP        = 0x100000,
    FT_DXT1         = 0x400000,
    FT_DXT3         = 0x800000,
    FT_DXT5         = 0x1000000,
    FT_DXT          = 0x1c00000,
    FT_ALLOWINDEXED = 0x2000000,    // may upload as GL_COLOR_INDEX8_EXT
    FT_FULLRES      = 0x4000000,    // never halved by r_TexResolution
    FT_CHAN_A       = 0x8000000,    // channel of the one-byte copy: byte 3
    FT_CHAN_G       = 0x10000000,   // byte 1
    FT_CHAN_R       = 0x20000000,   // byte 0
    FT_CHAN_B       = 0x40000000,   // byte 2
};

// Source formats of a record (and of a pack entry).
enum
{
    TSF_INDEXED = 0,
    TSF_RGB     = 2,
    TSF_RGBA    = 3,
    TSF_DXT1    = 8,
    TSF_DXT3    = 9,
    TSF_DXT5    = 10,
};

// Record types; part of the lookup key.
enum
{
    TT_PLAIN     = 0,
    TT_HEIGHTMAP = 1,
    TT_HEIGHTMAP2 = 3,
    TT_CUBEFACE  = 4,
};

// Holds pointers: private to the driver (the engine only stores the table's
// address), so its size is not fixed.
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
    uint8_t*  mpPalette;          // 256 RGBA entries
    uint8_t*  mpIndices;
    int       mbPalTransparent;
    uint32_t* mpPalWords;
    uint8_t*  mpInvColorTable;    // 32768 entries
    uint8_t*  mpAlpha;
};

extern STexPic* gpTextures[MAX_TEXTURES];
extern int      gnTextures;         // one past the highest slot in use
extern int      gnTexNameLogOff;    // non-zero: lookups inside a load, not listed again

// The record for a name, found or prepared (index -1: any slot). defPath,
// when given (TEX_PATH_SIZE bytes), receives the path of the group's pack.
enum { TEX_PATH_SIZE = 1024 };
STexPic* GL_TextureInfoForName(const char* name, int index, int type, char* defPath);
// A fresh zeroed record with the reserved word -1.
STexPic* GL_NewTexPic();

// Binds a GL name on the current unit through the cache.
void GL_BindTexture(unsigned name);
// Makes unit 0 (for 0) or unit 1 current.
void GL_SelectTMU(int unit);
void GL_EnableSecondTMU(int on);

// The loaders (name, flags, type, GL name, slot[, caller word]).
STexPic* GL_LoadTexture(const char* name, uint32_t flags, int type, uint32_t glName, int slot, int callerWord);
STexPic* GL_LoadPalettedTexture(const char* name, uint32_t flags, int type, uint32_t glName, int slot);
STexPic* GL_LoadImageTexture(const char* name, uint32_t flags, int unused, int type);
struct SImageFile;
STexPic* gfTextureFromImage(SImageFile* image, const char* name, const char* tag, uint32_t flags, int unused,
                            int type);
// One pack entry (header and body) into the record and up to GL: the work
// of GL_LoadTexture once the entry is read. packPalette: the pack's shared
// 1024-byte palette or null. Null when the entry cannot make a texture.
STexPic* GL_TextureFromNtx(STexPic* tp, const unsigned char* header, const unsigned char* body, int bodySize,
                           const unsigned char* packPalette, uint32_t glName, int callerWord);

// The upload path.
STexPic* GL_CreateTexture(const char* name, int width, int height, uint32_t flags, void* data, int unused,
                          int dataSize, STexPic* record, uint32_t glName);
int   GL_RoundPow2(int v);
void  GL_ApplyGamma(int width, int height, uint8_t* texels);
void  GL_BuildMipmaps(unsigned target, uint8_t* texels, int width, int height, int internal, STexPic* record);
void  GL_UpdateMipmaps(uint8_t* texels, int width, int height);
void  GL_UploadPaletted(unsigned target, STexPic* record, uint8_t* indices, int subImage);
void  GL_ReduceIndices(STexPic* record, uint8_t* indices, int width, int height);
uint8_t* GL_ExtractChannel(const uint8_t* texels, STexPic* record, uint32_t flags);
uint8_t* GL_DecompressDXT(const uint8_t* data, STexPic* record, int size);

// Resamplers, 4 bytes a texel, rows packed.
void txImgResample(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh);
void txResampleArea(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh);
void txResampleIPL(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh);
void txResamplePoint(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh);

// The fog ramp at fog texture coordinates.
float EvalFogRamp(float s, float t);

// Largest texel count of a pack entry or a created texture.
enum { TEX_MAX_SIDE = 16384 };
constexpr int64_t TEX_MAX_PIXELS = 4096LL * 4096LL;
