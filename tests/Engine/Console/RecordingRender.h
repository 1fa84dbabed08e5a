/*
 * Lets engine code draw without a device and leaves a log that a test reads back. Overridden slots
 * append an SRenderCall to mCalls, either with their arguments or through mfNote with just the
 * name, and then return a fixed or simply computed result. The query methods filter that log by
 * slot name. Picture numbers come from mfLoadPic through mPics, which the numbered draws use to
 * turn a number back into a name, so pictures have to be loaded before they are drawn. The public
 * settings take effect from the next call on.
 */
#pragma once
// A render object that records the slot calls it gets. Text drawing moves the
// engine's text cursor as a driver would: every text line is mnLineHeight
// high and every glyph mnCharWidth wide.
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "RenderDll/Common/RGBA.h"
#include "RenderDll/Common/Render3D.h"

// One record shape serves all slots, so a field a slot doesn't fill keeps its default. A zero can
// therefore mean that the value was zero or that the slot doesn't record it.
struct SRenderCall
{
    std::string mName;          // slot name
    std::string mText;          // text drawn, or the picture's name
    int         x = 0, y = 0;   // text cursor at the call, or destination
    // Destination size of a numbered picture draw; it stays 0 for text, whose size is not
    // recorded.
    int         w = 0, h = 0;
    // Holds the blend argument instead for mfLoadPic and mfDrawPartialPicForNum.
    int         mnFlags = 0;
    // For mfSetFont the font asked for, for mfDrawText the one current at the draw.
    int         mnFont = 0;
    // Filled by mfDrawPartialPicForNum alone.
    SScreenRect mSrc = {};
    // The clear colour, or the tint of a partial picture drawn by number.
    SRGBA       mColor = {};
};

class CRecordingRender : public CRender3D
{
public:
    // Grows for the life of the object, since no method here empties it. A test interested in one
    // stage clears it before that stage. Appending may move the elements, so don't hold references
    // across render calls.
    std::vector<SRenderCall>   mCalls;
    // Picture name to number, filled by mfLoadPic.
    std::map<std::string, int> mPics;
    int mnLineHeight = 10;
    int mnCharWidth = 8;
    // Set to nonzero to make mfLock return 0 from then on.
    int mbLockFails = 0;
    std::function<void()> mOnDrawText;  // runs inside every text draw

    CRecordingRender();

    // Calls of one slot, in order.
    std::vector<SRenderCall> mfCalls(const char* name) const;
    // Gives 0 for mfOpen, mfClose, mfGetCharStep and mfLayoutTextEx however often they ran, as
    // these four leave no record.
    int         mfCount(const char* name) const { return (int)mfCalls(name).size(); }
    std::vector<std::string> mfTexts() const;
    std::string mfPicName(int pic) const;
    // Width of a text as laid out: markup takes no room, a tab code moves the pen.
    int         mfWidth(const char* text) const;

    // Text.
    int    mfDrawText(const char* text, int flags, int maxX, int flush) override;
    char** mfLayoutTextEx(const char* text, int font, int* widest, int* height) override;
    int    mfSetFont(int font) override;
    int    mfGetCharStep(int c) override;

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
    int      mfGetPicForNum(int pic, unsigned char** pixels, int* width, int* height, int* texId) override;
    int      mfReadPixels(unsigned char* buffer) override;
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
    int      mfCreateVideoSurface(int width, int height, int bpp, int* outWidth, int* outHeight) override;
    void     mfFreeVideoSurface(int pic) override;
    void     mfUpdateVideoSurface(int pic, int bpp, unsigned char* pixels) override;
    unsigned char* mfGetGammaTable() override;
    unsigned char* mfGetIntensityTable() override;
    int      mfPrecacheTextures() override;
    DrawRoutineFunc mfGetDrawRoutine(int kind) override;
    void        mfBuildDefault() override;
    void        mfFreeResources(int flags) override;
    const char* mfGetDeviceName() override;
    int         mfSetDeviceName(const char* name) override;
    int         mfSetDepthRange(int flag) override;
    int         mfRenderWarpZone(SPortalGroup* group, SViewDef* saved) override;
    int         mfDrawParticles(SParticleEmitter* spray, int flags) override;
    int         mfApplyLightMaterial(SLightMaterial* mat, int flag) override;
    void        mfSetupHWLights(int flag) override;
    int         mfPrintTextureStats() override;

private:
    // For slots whose arguments are not kept. The name is typed by hand at each call and must
    // equal the slot's own, or mfCalls and mfCount won't find it.
    void mfNote(const char* name) { SRenderCall c; c.mName = name; mCalls.push_back(c); }
};
