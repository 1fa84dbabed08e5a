#pragma once
// The OpenGL render object and the driver's globals.
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderFeatures.h"
#include "RenderDll/DrawGL_dll/GLLibrary.h"
#include <cstdint>

class CVariable;
struct SRenderBuf;
struct SRenderItem;
struct SDLight;
struct SSunFlareSet;


// The GL context record: library, window, display and bind state.
struct SGLContext
{
    int         mbModeChanged;      // the display mode was changed for full screen
    int         mnDriverKind;       // 0 opengl32, 2 the 3Dfx libraries, 1 any other
    int         mbAccelerated;
    int         mnDesktopBits;
    uint32_t    mnRenderer;         // renderer class bits
    char        msLibName[80];
    HMODULE     mhLibHandle;
    HMODULE     mhLibHandleGDI;
    const char* mpRendererString;
    const char* mpVendorString;
    const char* mpVersionString;
    const char* mpExtensionsString;
    char        msTitle[80];
    HINSTANCE   mhInstance;
    WNDPROC     mpWndProc;
    int         mbAllowCDS;
    HDC         mhDC;
    HGLRC       mhRC;
    HWND        mhWnd;
    uint8_t     mGammaTable[256];
    uint8_t     mIntensityTable[256];
    uint16_t    mSavedRamp[3][256];
    int         mnMinFilter;
    int         mnMagFilter;
    int         mnBoundTexture[2];
    int         mnCurTMU;
    int         mnMaxTextureSize;
    int         mnMaxTextureUnits;
};

class CRender3DOpenGL : public CRender3D
{
public:
    SGLContext mGLC;
    float      mEyeOffset;          // stereo eye of the frame: < 0 left, > 0 right
    uint32_t   mnHWLightMask;
    uint32_t   mnCurState;          // the render-state word last applied
    uint8_t    mTexGenMode[4];

    CRender3DOpenGL(int argc, char** argv);
    ~CRender3DOpenGL() override;

    // Slots.
    int      mfOpen(const char* title) override;
    int      mfActivate(int active) override;
    void     mfClose(int restart) override;
    int      mfLock(int unused, float eyeOffset, float time, float gameTime) override;
    void     mfUnLock() override;
    int      mfSetFogMode(const SFogMode* fog) override;
    void     mfRB_Alloc() override;
    void     mfRenderFrame(SFrameDef* frame) override;
    int      mfClear(float r, float g, float b, float a, int flags) override;
    void     mfDrawPoints(const float* points, int count, const SRGBA* color, int blend) override;
    void     mfDrawLineStrip(const float* points, int count, const SRGBA* color, int blend) override;
    STexPic* mfDrawPicForName(const char* name, int x, int y, int w, int h, int flags) override;
    int      mfDrawPicForNum(int pic, int x, int y, int w, int h, int flags) override;
    int      mfDrawPicForTex(STexPic* tex, int x, int y, int w, int h, int flags) override;
    int      mfDrawPic(int x, int y, int w, int h, int unused) override;
    int      mfDrawPartialPicForTex(STexPic* tex, SScreenRect* dst, SScreenRect* src, const SRGBA* color,
                                    int blend) override;
    int      mfDrawPartialPicForNum(int pic, SScreenRect* dst, SScreenRect* src, const SRGBA* color,
                                    int blend) override;
    void     mfRB_End() override;
    int      mfLoadPic(const char* name, int blend) override;
    int      mfGetPicForNum(int pic, unsigned char** pixels, int* width, int* height, int* texId) override;
    int      mfReadPixels(unsigned char* buffer) override;
    STexPic* mfLoadTexture(const char* name, int flags, int blend, int type) override;
    int      mfCreateTextureLike(int num, int width, int height, STexPic* like, unsigned char* pixels,
                                 int compressedSize) override;
    STexPic* mfLoadTextureEx(const char* name, int flags, int num, int blend, int type) override;
    void     mfUploadTexture(int num, unsigned char* pixels, int width, int height, int flag, int blend) override;
    int      mfUpdateTexture(STexPic* tex, unsigned char* pixels, int width, int height, int paletted, int blend,
                             int paletted2) override;
    int      mfSetTexture(int num, int blend) override;
    STexPic* mfCreateTexture(const char* name, int width, int height, int flags, unsigned char* pixels,
                             int blend) override;
    int      mfCreateVideoSurface(int width, int height, int bpp, int* outWidth, int* outHeight) override;
    void     mfFreeVideoSurface(int pic) override;
    void     mfUpdateVideoSurface(int pic, int bpp, unsigned char* pixels) override;
    unsigned char* mfGetGammaTable() override;
    unsigned char* mfGetIntensityTable() override;
    int      mfPrecacheTextures() override;
    DrawRoutineFunc mfGetDrawRoutine(int kind) override;
    void     mfBuildDefault() override;
    void     mfFreeResources(int flags) override;
    const char* mfGetDeviceName() override;
    int      mfSetDeviceName(const char* name) override;
    int      mfSetDepthRange(int flag) override;
    int      mfRenderWarpZone(SPortalGroup* group, SViewDef* saved) override;
    int      mfDrawParticles(SParticleEmitter* spray, int flags) override;
    int      mfApplyLightMaterial(SLightMaterial* mat, int flag) override;
    void     mfSetupHWLights(int flag) override;
    int      mfPrintTextureStats() override;
    // The common kinds, and the trees' geometry elements this driver draws.
    CRendElement* mfCreateRendElement(int kind) override;

    uint32_t mfGetFeatures() const { return (uint32_t)mnDeviceFlags; }

    // Variables.
    void mfRegisterVariables();
    void mfUnRegisterVariables();
    void mfChangeVariables();

    // Open and close.
    int  mfOpenDrv(const char* title);
    int  mfSetOSInfo();
    void mfFreeTextures();

    // Library and extensions.
    int  mfLoadLibrary();
    int  mfFreeLibrary();
    int  mfFindExt(const char* name);
    void mfFindProc(void** entry, const char* name, const char* label, unsigned char* flag, int allowWGL);
    void mfFindProcs(int pass);
    int  mfCheckExtensions();

    // Window, pixel format, context and display modes.
    int  mfSetMode();
    int  mfCreateWindow(int fullScreen, int width, int height);
    int  mfSetOpenGLWindow(int width, int height, int fullScreen);
    int  mfInitGLContext();
    void mfPrintFormat(HDC dc, int format);
    void mfDestroyWindow();
    int  mfMakeCurrent();

    // Gamma.
    void mfInitGamma();
    void mfCheckSavedRamp();
    void mfSetGammaRamp(const uint8_t* red, const uint8_t* green, const uint8_t* blue);
    void mfBuildGammaTables();

    // Render state.
    void mfState(uint32_t state);
    void mfSetCullMode(int mode);
    void mfSetDefaultState();
    void mfSetOrtho2D(int width, int height);
    void mfBindGLTexture(int name);

    // Frame.
    void mfStartRenderFrame();
    void mfEndRenderFrame();
    void mfRenderView(SViewDef* view);
    void mfDrawScreenBlends();

    // Views, depth layers and fog.
    void mfRenderSkyZone();
    void mfSetupProjection();
    void mfSetupFog();
    void mfDrawLightBlob(const SDLight* light);

    // Render buffer: memory, flush, passes.
    int  mfRB_AllocAGP();
    void mfRB_Free();
    void mfRB_EndHW();
    bool mfRB_Prepare(bool hw);
    void mfRB_DrawPasses(bool hw);
    void mfRB_DrawElement(bool hw);
    void mfRB_DynLM();
    void mfRB_FogOverlay();
    void mfShowLines(SRenderBuf* rb);
    void mfShowNormals(SRenderBuf* rb);

    // Render-list walk (RenderListWalk.h) and its device steps.
    static constexpr const char* kWalkName = "CRender3DOpenGL";
    static constexpr const char* kWalkBadSort = "ERROR: bad eSort (%d) in Effector '%s'\n";
    RENDER_LIST_WALK_STEPS

    // Sky, stencil shadows (drawn by their own passes when they come).
    void mfDrawSky();
    // The sun's lens flares of the set, when the sun is in view.
    void mfDrawSunFlares(SSunFlareSet* set);
    void mfDrawStencilShadow();
    void mfDrawShadowDarken();
    void mfDrawShadowVolume();

    // Hardware lights.
    void mfSetupHWLight(int n, const float* position, const float* diffuse, const float* specular,
                        float constant, float linear, float quadratic);

    // Texture state.
    void mfSetTextureFilter(const char* name);
    void mfSetTexEnv(unsigned char mode, int unit);
    const char* mfGetErrorName(unsigned code);
    void mfLoadDefaultTextures();
    void mfRestoreTextures();

    // Driver log.
    void mfUpdateLog();
    void mfCloseLog();
    void mfSwitchGLLog(int on);
    // The fixed register-combiner set-ups of the bump passes (mode 0 to 5)
    // and the way back to plain texturing.
    void mfSetupBumpCombiners(int mode, SEfPass* pass);
    void mfResetBumpCombiners(STexLayer* layer);
    // A three-layer pass drawn with per-pixel bump mapping, and one draw of
    // the batch with the vector arrays of a combiner mode.
    void mfMTDrawMeshBump(SEfPass* pass);
    void mfDrawBumpPass(SEfPass* pass, int mode, int slot);
};

// Render-state word bits.
enum
{
    GS_BLEND_MASK       = 0xff,
    GS_BLSRC_MASK       = 0x0f,
    GS_BLDST_MASK       = 0xf0,
    GS_DEPTHWRITE       = 0x100,
    GS_POLYLINE         = 0x1000,
    GS_TEXCLAMP         = 0x2000,
    GS_NODEPTHTEST      = 0x10000,
    GS_DEPTHFUNC_EQUAL  = 0x100000,
    GS_ALPHATEST_MASK   = 0x70000000,
    GS_ALPHATEST_GREATER0  = 0x10000000,
    GS_ALPHATEST_LESS128   = 0x20000000,
    GS_ALPHATEST_GEQUAL128 = 0x40000000,
};

// The driver's globals.
extern CRender3D*       gpRenderer;
extern CRender3DOpenGL* gpRendererGL;
extern int              gnDriverType;
extern int              gbColorOrderSwap;
extern int              gnMaxTextureSize;
extern int              gbDesktopRestored;
extern int              gnLastCloseRestart;
extern int              gnSavedTextures;
extern int              gnFrameCount;
extern float            gClearColor[4];
extern float            gSpecPowTable[16384];
extern CVariable*       gpGammaVar;
extern uint32_t         gnStencilTest;
extern int              gnStencilTestFrames;
extern double           gStencilTestStart;
// A quad over the whole view in eye space (after glLoadIdentity).
void GL_DrawEyeQuad();
extern int              gnCullMode;

// Stencil shadow test bits.
enum
{
    STT_MEASURING = 1,
    STT_MEASURED  = 2,
    STT_CHECKED   = 4,
    STT_FAILED    = 8,
    STT_PASSED    = 0x10,
};

// Unit 0 or 1 for both texture and client-array calls.
void mfSelectTMU(int unit);
// A skeletal surface's strip and fan command list.
void gfDrawStripCommands(const int16_t* cmds);

// The window title of a re-activation and of the menus.
#define GL_REOPEN_TITLE "Quillbrook"
