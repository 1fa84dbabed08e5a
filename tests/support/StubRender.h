/*
 * Declares a CRender3D whose device slots are all overridden with stubs, so that code which draws
 * can run in a test with no display. The calls funnel into one virtual hook, mfNote, which is
 * empty here; a double overrides it to record or count calls, and overrides single slots where a
 * test needs another answer. An overridden slot no longer reports to mfNote unless the override
 * does so itself.
 */
#pragma once
// A render object for tests whose device slots do nothing: each tells
// mfNote its name and answers as a device that has drawn and holds nothing
// (drawing 1, queries 0 or null). Test doubles override the slots they mean.
#include "RenderDll/Common/Render3D.h"

// Holds no data of its own: the open state lives in the base's mbOpen, and what a test wants to
// remember belongs in the derived double.
class CStubRender : public CRender3D
{
public:
    // Told the name of every stub slot called.
    virtual void mfNote(const char* slot) {}

    // Sets mbOpen and returns 1; mfClose clears it again. These two do not go through mfNote.
    int     mfOpen(const char* title) override;
    int     mfActivate(int active) override;
    void    mfClose(int flag) override;
    int     mfLock(int unused, float eyeOffset, float time, float gameTime) override;
    void    mfUnLock() override;
    int     mfSetFogMode(const SFogMode* fog) override;
    void    mfRB_Alloc() override;
    void    mfRenderFrame(SFrameDef* frame) override;
    int     mfClear(float r, float g, float b, float a, int flags) override;
    void     mfDrawPoints(const float* points, int count, const SRGBA* color, int blend) override;
    void     mfDrawLineStrip(const float* points, int count, const SRGBA* color, int blend) override;
    // Returns null, while the other picture draws below return 1.
    STexPic* mfDrawPicForName(const char* name, int x, int y, int w, int h, int flags) override;
    int      mfDrawPicForNum(int pic, int x, int y, int w, int h, int flags) override;
    int      mfDrawPicForTex(STexPic* tex, int x, int y, int w, int h, int flags) override;
    int      mfDrawPic(int x, int y, int w, int h, int unused) override;
    int      mfDrawPartialPicForTex(STexPic* tex, SScreenRect* dst, SScreenRect* src,
                                    const SRGBA* color, int blend) override;
    int      mfDrawPartialPicForNum(int pic, SScreenRect* dst, SScreenRect* src,
                                    const SRGBA* color, int blend) override;
    void     mfRB_End() override;
    int      mfLoadPic(const char* name, int blend) override;
    // Returns 0 and writes none of the outputs, so callers must not read them afterwards.
    int      mfGetPicForNum(int pic, unsigned char** pixels, int* width, int* height, int* texId) override;
    int      mfReadPixels(unsigned char* buffer) override;
    // Null like the other slots that return a texture, so code under test takes its path for a
    // texture that could not be had.
    STexPic* mfLoadTexture(const char* name, int flags, int blend, int type) override;
    int      mfCreateTextureLike(int num, int width, int height, STexPic* like,
                                 unsigned char* pixels, int compressedSize) override;
    STexPic* mfLoadTextureEx(const char* name, int flags, int num, int blend, int type) override;
    void     mfUploadTexture(int num, unsigned char* pixels, int width, int height, int flag,
                             int blend) override;
    int      mfUpdateTexture(STexPic* tex, unsigned char* pixels, int width, int height,
                             int paletted, int blend, int paletted2) override;
    int      mfSetTexture(int num, int blend) override;
    STexPic* mfCreateTexture(const char* name, int width, int height, int flags,
                             unsigned char* pixels, int blend) override;
    // Returns 0 and leaves outWidth and outHeight as they were.
    int      mfCreateVideoSurface(int width, int height, int bpp, int* outWidth, int* outHeight) override;
    void     mfFreeVideoSurface(int pic) override;
    void     mfUpdateVideoSurface(int pic, int bpp, unsigned char* pixels) override;
    unsigned char* mfGetGammaTable() override;
    unsigned char* mfGetIntensityTable() override;
    int      mfPrecacheTextures() override;
    // Null for every kind; code that calls the routine it gets needs a double that supplies one.
    DrawRoutineFunc mfGetDrawRoutine(int kind) override;
    void        mfBuildDefault() override;
    void        mfFreeResources(int flags) override;
    const char* mfGetDeviceName() override;
    // Accepts any name with 1 but does not keep it: mfGetDeviceName gives the same answer before
    // and after.
    int         mfSetDeviceName(const char* name) override;
    int         mfSetDepthRange(int flag) override;
    int         mfRenderWarpZone(SPortalGroup* group, SViewDef* saved) override;
    int         mfDrawParticles(SParticleEmitter* spray, int flags) override;
    int         mfApplyLightMaterial(SLightMaterial* mat, int flag) override;
    void        mfSetupHWLights(int flag) override;
    int         mfPrintTextureStats() override;
};
