// The texture record fields the common effector code reads.
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"

// Accessors that let code use a texture record without testing it for null: a null record reads as
// 0, a null pointer or an empty name, and writes to it are dropped.
uint32_t    gfTexFlags(const STexPic* tex) { return tex ? tex->mnFlags : 0; }
int         gfTexWidth(const STexPic* tex) { return tex ? tex->mnWidth : 0; }
int         gfTexHeight(const STexPic* tex) { return tex ? tex->mnHeight : 0; }
int         gfTexSrcWidth(const STexPic* tex) { return tex ? tex->mnSrcWidth : 0; }
int         gfTexSrcHeight(const STexPic* tex) { return tex ? tex->mnSrcHeight : 0; }
const char* gfTexName(const STexPic* tex) { return tex ? tex->msName : ""; }
const uint8_t* gfTexPalette(const STexPic* tex) { return tex ? tex->mpPalette : nullptr; }
uint8_t*       gfTexPixels(const STexPic* tex) { return tex ? tex->mpIndices : nullptr; }
void           gfTexSetFlags(STexPic* tex, uint32_t flags)
{
    if (tex)
        tex->mnFlags = flags;
}
void           gfTexFreePixels(STexPic* tex)
{
    if (!tex)
        return;
    ::operator delete(tex->mpIndices);
    // Pointer and loaded mark are cleared together, so a second call deletes null, which does
    // nothing, and GL_TextureInfoForName sees the record as unloaded.
    tex->mpIndices = nullptr;
    tex->mbLoaded = 0;
}
int            gfTexNum(const STexPic* tex) { return tex ? (int)tex->mnGLName : 0; }
