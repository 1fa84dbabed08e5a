// The texture record fields the common effector code reads.
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"

uint32_t    gfTexFlags(const STexPic* tex) { return tex ? tex->mnFlags : 0; }
int         gfTexWidth(const STexPic* tex) { return tex ? tex->mnWidth : 0; }
int         gfTexHeight(const STexPic* tex) { return tex ? tex->mnHeight : 0; }
const char* gfTexName(const STexPic* tex) { return tex ? tex->msName : ""; }
