// Slots whose drawing, texture loading, render buffer, lights and fog are
// not in yet. They answer as for an empty scene and touch no GL state.
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "RenderDll/Common/RenderBuf.h"

int      CRender3DOpenGL::mfSetFogMode(const SFogMode*) { return 0; }
void     CRender3DOpenGL::mfRB_Alloc() { gfRB_InitTables(); }
void     CRender3DOpenGL::mfDrawPoints(const float*, int, const SRGBA*, int) {}
void     CRender3DOpenGL::mfDrawLineStrip(const float*, int, const SRGBA*, int) {}
STexPic* CRender3DOpenGL::mfDrawPicForName(const char*, int, int, int, int, int) { return nullptr; }
int      CRender3DOpenGL::mfDrawPicForNum(int, int, int, int, int, int) { return 0; }
int      CRender3DOpenGL::mfDrawPicForTex(STexPic*, int, int, int, int, int) { return 0; }
int      CRender3DOpenGL::mfDrawPic(int, int, int, int, int) { return 1; }
int      CRender3DOpenGL::mfDrawPartialPicForTex(STexPic*, SScreenRect*, SScreenRect*, const SRGBA*, int) { return 0; }
int      CRender3DOpenGL::mfDrawPartialPicForNum(int, SScreenRect*, SScreenRect*, const SRGBA*, int) { return 0; }
void     CRender3DOpenGL::mfRB_End() {}
int      CRender3DOpenGL::mfLoadPic(const char*, int) { return 0; }
int      CRender3DOpenGL::mfGetPicForNum(int, unsigned char**, int*, int*, int*) { return 0; }
int      CRender3DOpenGL::mfReadPixels(unsigned char*) { return 0; }
STexPic* CRender3DOpenGL::mfLoadTexture(const char*, int, int, int) { return nullptr; }
int      CRender3DOpenGL::mfCreateTextureLike(int, int, int, STexPic*, unsigned char*, int) { return 0; }
STexPic* CRender3DOpenGL::mfLoadTextureEx(const char*, int, int, int, int) { return nullptr; }
void     CRender3DOpenGL::mfUploadTexture(int, unsigned char*, int, int, int, int) {}
int      CRender3DOpenGL::mfUpdateTexture(STexPic*, unsigned char*, int, int, int, int, int) { return 0; }
int      CRender3DOpenGL::mfSetTexture(int, int) { return 0; }
STexPic* CRender3DOpenGL::mfCreateTexture(const char*, int, int, int, unsigned char*, int) { return nullptr; }
int      CRender3DOpenGL::mfCreateVideoSurface(int, int, int, int*, int*) { return 0; }
void     CRender3DOpenGL::mfFreeVideoSurface(int) {}
void     CRender3DOpenGL::mfUpdateVideoSurface(int, int, unsigned char*) {}
int      CRender3DOpenGL::mfPrecacheTextures() { return gnTextures; }
int      CRender3DOpenGL::mfSetDepthRange(int) { return 0; }
int      CRender3DOpenGL::mfRenderWarpZone(SPortalGroup*, SViewDef*) { return 0; }
int      CRender3DOpenGL::mfDrawParticles(SParticleEmitter*, int) { return 0; }
int      CRender3DOpenGL::mfApplyLightMaterial(SLightMaterial*, int) { return 0; }
void     CRender3DOpenGL::mfSetupHWLights(int) {}
int      CRender3DOpenGL::mfPrintTextureStats() { return 0; }
