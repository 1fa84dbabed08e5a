/*
 * Stands in for a render device without touching one: nearly every slot passes its own name to the
 * virtual mfNote and returns a constant, so a derived test double can follow the order of calls by
 * overriding mfNote alone. Opening and closing are the exception, as they change mbOpen and are
 * not noted. No slot reads its arguments or writes through a pointer it is given. The constants
 * are what steer the calling code: 1 where a draw or an activation is to count as done, 0 or null
 * where nothing was found or made.
 */
#include "StubRender.h"

// Succeeds whatever the title, and leaves no trace in mfNote; a test that wants to see the opening
// looks at mbOpen or overrides this slot.
int CStubRender::mfOpen(const char*)
{
    mbOpen = 1;
    return 1;
}

void CStubRender::mfClose(int) { mbOpen = 0; }

int  CStubRender::mfActivate(int) { mfNote("mfActivate"); return 1; }
int  CStubRender::mfLock(int, float, float, float) { mfNote("mfLock"); return 1; }
void CStubRender::mfUnLock() { mfNote("mfUnLock"); }
// Answers 0, unlike mfActivate and mfLock just above, which answer 1 so that a frame can go ahead.
int  CStubRender::mfSetFogMode(const SFogMode*) { mfNote("mfSetFogMode"); return 0; }
void CStubRender::mfRB_Alloc() { mfNote("mfRB_Alloc"); }
void CStubRender::mfRenderFrame(SFrameDef*) { mfNote("mfRenderFrame"); }
int  CStubRender::mfClear(float, float, float, float, int) { mfNote("mfClear"); return 1; }
void CStubRender::mfDrawPoints(const float*, int, const SRGBA*, int) { mfNote("mfDrawPoints"); }
void CStubRender::mfDrawLineStrip(const float*, int, const SRGBA*, int) { mfNote("mfDrawLineStrip"); }
// Null here although the draw counts as done: this slot returns a texture, and the stub has none
// to hand out. The variants that return an int answer 1.
STexPic* CStubRender::mfDrawPicForName(const char*, int, int, int, int, int) { mfNote("mfDrawPicForName"); return nullptr; }
int  CStubRender::mfDrawPicForNum(int, int, int, int, int, int) { mfNote("mfDrawPicForNum"); return 1; }
int  CStubRender::mfDrawPicForTex(STexPic*, int, int, int, int, int) { mfNote("mfDrawPicForTex"); return 1; }
int  CStubRender::mfDrawPic(int, int, int, int, int) { mfNote("mfDrawPic"); return 1; }
int  CStubRender::mfDrawPartialPicForTex(STexPic*, SScreenRect*, SScreenRect*, const SRGBA*, int)
{
    mfNote("mfDrawPartialPicForTex");
    return 1;
}
int  CStubRender::mfDrawPartialPicForNum(int, SScreenRect*, SScreenRect*, const SRGBA*, int)
{
    mfNote("mfDrawPartialPicForNum");
    return 1;
}
void CStubRender::mfRB_End() { mfNote("mfRB_End"); }
int  CStubRender::mfLoadPic(const char*, int) { mfNote("mfLoadPic"); return 0; }
// The four output pointers are left as the caller set them, so with the answer 0 their contents
// mean nothing.
int  CStubRender::mfGetPicForNum(int, unsigned char**, int*, int*, int*) { mfNote("mfGetPicForNum"); return 0; }
int  CStubRender::mfReadPixels(unsigned char*) { mfNote("mfReadPixels"); return 0; }
STexPic* CStubRender::mfLoadTexture(const char*, int, int, int) { mfNote("mfLoadTexture"); return nullptr; }
int  CStubRender::mfCreateTextureLike(int, int, int, STexPic*, unsigned char*, int)
{
    mfNote("mfCreateTextureLike");
    return 0;
}
STexPic* CStubRender::mfLoadTextureEx(const char*, int, int, int, int) { mfNote("mfLoadTextureEx"); return nullptr; }
void CStubRender::mfUploadTexture(int, unsigned char*, int, int, int, int) { mfNote("mfUploadTexture"); }
int  CStubRender::mfUpdateTexture(STexPic*, unsigned char*, int, int, int, int, int)
{
    mfNote("mfUpdateTexture");
    return 0;
}
int  CStubRender::mfSetTexture(int, int) { mfNote("mfSetTexture"); return 0; }
STexPic* CStubRender::mfCreateTexture(const char*, int, int, int, unsigned char*, int)
{
    mfNote("mfCreateTexture");
    return nullptr;
}
// The width and height outputs stay unwritten here too; 0 is the only answer.
int  CStubRender::mfCreateVideoSurface(int, int, int, int*, int*) { mfNote("mfCreateVideoSurface"); return 0; }
void CStubRender::mfFreeVideoSurface(int) { mfNote("mfFreeVideoSurface"); }
void CStubRender::mfUpdateVideoSurface(int, int, unsigned char*) { mfNote("mfUpdateVideoSurface"); }
unsigned char* CStubRender::mfGetGammaTable() { mfNote("mfGetGammaTable"); return nullptr; }
unsigned char* CStubRender::mfGetIntensityTable() { mfNote("mfGetIntensityTable"); return nullptr; }
int  CStubRender::mfPrecacheTextures() { mfNote("mfPrecacheTextures"); return 0; }
// There is no routine to hand out for any kind, so a test that needs one called has to override
// this slot.
DrawRoutineFunc CStubRender::mfGetDrawRoutine(int) { mfNote("mfGetDrawRoutine"); return nullptr; }
void CStubRender::mfBuildDefault() { mfNote("mfBuildDefault"); }
void CStubRender::mfFreeResources(int) { mfNote("mfFreeResources"); }
const char* CStubRender::mfGetDeviceName() { mfNote("mfGetDeviceName"); return ""; }
int  CStubRender::mfSetDeviceName(const char*) { mfNote("mfSetDeviceName"); return 1; }
int  CStubRender::mfSetDepthRange(int) { mfNote("mfSetDepthRange"); return 0; }
int  CStubRender::mfRenderWarpZone(SPortalGroup*, SViewDef*) { mfNote("mfRenderWarpZone"); return 0; }
int  CStubRender::mfDrawParticles(SParticleEmitter*, int) { mfNote("mfDrawParticles"); return 0; }
int  CStubRender::mfApplyLightMaterial(SLightMaterial*, int) { mfNote("mfApplyLightMaterial"); return 0; }
void CStubRender::mfSetupHWLights(int) { mfNote("mfSetupHWLights"); }
int  CStubRender::mfPrintTextureStats() { mfNote("mfPrintTextureStats"); return 0; }
