#pragma once
// The Direct3D 8 render object, its texture records and the driver's
// globals. The device-side work is done by the pieces beside it (device
// list, device, state cache, fillers, log); this object binds them to the
// console variables and the engine's services.
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/DrawD3D8_dll/D3DDevice.h"
#include "RenderDll/DrawD3D8_dll/D3DLog.h"
#include "RenderDll/DrawD3D8_dll/D3DState.h"
#include <cstdint>
#include <vector>

class CVariable;
struct SDLight;
struct SSunFlareSet;

enum { D3D_MAX_TEXTURES = 4096, D3D_MAX_STAGES = 8 };

// Texture flags the driver reads (the same values cross the render interface).
enum : uint32_t
{
    DTF_NOMIPS_MASK = 0x1 | 0x2 | 0x8,
    DTF_ALPHA       = 0x4,
    DTF_KEEPDATA    = 0x100,
    DTF_FULLRES1    = 0x1000,
    DTF_PROCEDURAL  = 0x2000,
    DTF_DEFAULT     = 0x4000,
    DTF_KEEP        = 0x8000,
    DTF_NOGAMMA     = 0x40000,
    DTF_SKY         = 0x80000,
    DTF_DXT_MASK    = FT_DXT1 | FT_DXT3 | FT_DXT5,
    DTF_FULLRES2    = 0x4000000,
};

// Source types of a record and of a pack entry.
enum { DSRC_INDEXED = 0, DSRC_RGB = 2, DSRC_RGBA = 3, DSRC_DXT1 = 8, DSRC_DXT3 = 9, DSRC_DXT5 = 10 };

// One system-memory level: sides rounded up to powers of two, the bytes of
// the data's own size.
struct STexLevel
{
    int      mnWidth = 0, mnHeight = 0;
    uint8_t  mnWidthLog = 0, mnHeightLog = 0;
    int      mnDataSize = 0;
    int      mnDataWidth = 0, mnDataHeight = 0;   // the sides of the stored bytes
    uint8_t* mpData = nullptr;
    ~STexLevel();
};

// Device texture families: one per filler family.
enum { DTEX_32, DTEX_16, DTEX_4444, DTEX_BUMP, DTEX_8, DTEX_COUNT };

struct STexPic
{
    int       mbLoaded;
    int       mnIndex;
    char      msEntry[48];
    char      msPack[24];
    uint32_t  mnFlags;
    int       mnKind;
    char      msName[64];
    int       mnWidth, mnHeight;
    int       mnSrcWidth, mnSrcHeight;
    float     mAvgColor[3];
    int       mnSrcType;
    int       mnKey;
    int       mnNum;
    int       mnAltSelect;
    uint8_t*  mpPalette;            // 256 x blue, green, red, alpha
    uint8_t*  mpIndices;
    int       mbPalAlpha;
    uint32_t* mpDevPalette;
    uint8_t*  mpInvPalette;         // 32768 entries
    uint8_t*  mpAlpha;
    int       mnBindId[4];
    uint32_t  mnPending;            // one bit per filler kind
    int       mnBindKind;
    int       mnPaletteNum;
    std::vector<STexLevel*> mLevels32;
    std::vector<STexLevel*> mLevels8;
    IDirect3DTexture8*  mpDevTex[DTEX_COUNT];
    // Lightmaps: the number in the lightmap table (-1 none) and the styled
    // copy, a render target of the device it was made on.
    int                 mnLightmap;
    IDirect3DTexture8*  mpStyleTarget;
    IDirect3DDevice8*   mpStyleDevice;
};

extern STexPic* gpD3DTextures[D3D_MAX_TEXTURES];
extern int      gnD3DTextures;

// Per-stage binding record.
struct SStageBind
{
    int      mnBound;
    int      mnMip;
    int      mnAniso;
    STexPic* mpTex;
};

class CRender3DD3D : public CRender3D
{
public:
    char            msTitle[80];
    CD3DDeviceList  mList;
    CD3DDevice      mDev;
    SD3DStateCache  mState;
    CD3DDriverLog   mLog;
    SD3DVideoSettings  mVideo;
    SD3DDeviceSettings mSettings;
    int             mbLastKeep;
    int             mnFrameValue;
    int             mnTexCounters[10];
    SStageBind      mStages[D3D_MAX_STAGES];
    DWORD           mnCurStage;
    int             mnNextPalette;
    int             mnZBias;
    int             mnCullMode;
    uint8_t         mGammaTable[256];
    uint8_t         mIntensityTable[256];
    uint8_t         mKindTable[256];
    float           mProjection[16];
    int             mbFirstDepthRange;
    float           mSkyColor[4];
    int             mnFogCacheA, mnFogCacheB;

    CRender3DD3D(int argc, char** argv);
    ~CRender3DD3D() override;

    // Slots.
    int      mfOpen(const char* title) override;
    int      mfActivate(int active) override;
    void     mfClose(int keep) override;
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
    unsigned char* mfGetGammaTable() override { return mGammaTable; }
    unsigned char* mfGetIntensityTable() override { return mIntensityTable; }
    int      mfPrecacheTextures() override;
    DrawRoutineFunc mfGetDrawRoutine(int kind) override;
    void     mfBuildDefault() override;
    void     mfFreeResources(int flags) override;
    const char* mfGetDeviceName() override;
    int      mfSetDeviceName(const char* name) override;
    int      mfSetDepthRange(int layered) override;
    int      mfRenderWarpZone(SPortalGroup* group, SViewDef* saved) override;
    int      mfDrawParticles(SParticleEmitter* spray, int flags) override;
    int      mfApplyLightMaterial(SLightMaterial* mat, int flag) override;
    void     mfSetupHWLights(int flag) override;
    int      mfPrintTextureStats() override;
    int      mfGetShadowMode() override;
    CRendElement* mfCreateRendElement(int kind) override;
    // Slot 87: the bump pass's stage set-up (mode 1, or 2 over a lightmap)
    // and reset (mode 0); 0 without environment-mapped bump.
    virtual int mfDrawBumpPass(int mode, SEfPass* pass, SEffector* ef);

    // Variables.
    void mfRegisterVariables();
    void mfUnRegisterVariables();

    // Window, device and gamma.
    int  mfSetWindow(int width, int height, int fullScreen);
    int  mfDestroyWindow();
    int  mfSetRes();
    int  mfUnSetRes();
    int  mfError(const char* message, HRESULT hr);
    void mfSetGamma();
    void mfReadVideoVariables();
    void mfWriteVideoVariables();

    // Frame and state.
    void mfStateWord(uint32_t word);
    void mfSetColorOp(DWORD stage, DWORD op);
    void mfSet2DState();
    void mfSetProjection(float zNear, float zFar);
    void mfSetFog();
    void mfRenderView(SViewDef* view);
    void mfDrawSmoothDLight(const SDLight* light);
    void mfDrawScreenTint();
    // Sky, sun flares and the stencil darkening that ends the list walk.
    void mfRenderSky();
    void mfSkyVertex(float a, float b, int face, void* out, uint32_t color);
    void mfSkyPoint(const float* dir, float* out);
    void mfDrawSunFlares(SSunFlareSet* set);
    void mfDrawStencilShade();
    void mfFlush();
    float mf2DDepth() const;

    // Render buffer: the device buffers (remade for a new device), the
    // flush, the routines' device states, the list walk.
    IDirect3DDevice8* mpRBDevice;
    void*           mpRBBlock;
    uint8_t*        mpScratchVerts;     // 2 x mnMaxVerts of 24 bytes
    uint32_t        mnHWLightMask;      // device lights switched on
    DWORD           mnProgramShader;    // vertex program of the hardware flush, 0 none
    void mfRB_MakeDeviceBuffers();
    void mfRB_ReleaseDeviceBuffers();
    void mfRB_FreeBlock();
    void mfRB_EndHW();
    void mfRB_Unbind();
    void mfRB_DrawPasses(bool hw);
    void mfRB_DynLM();
    void mfRB_FogOverlay();
    void mfShowLines();
    void mfShowNormals();
    void mfSetCullMode(int code);
    void mfSetColorOpCode(int code, DWORD stage);
    void mfSetMaxDepth(float maxZ);
    // Render-list walk (RenderListWalk.h) and its device steps.
    static constexpr const char* kWalkName = "CRender3DD3D";
    static constexpr const char* kWalkBadSort = "ERROR: bad eSort value (%d) in Effector '%s'\n";
    RENDER_LIST_WALK_STEPS

    // Textures.
    int  mfBindTexture(int num, int kind);
    void mfReleaseTexSurfs();
    void mfFreeTextures();
    void mfLoadDefaultTextures();
    IDirect3DTexture8* mfCreateVideoTexture(int filler, STexPic* tp);
    IDirect3DTexture8* mfGetDeviceTexture(int filler, STexPic* tp);
    int  mfFillerRow() const;
};

extern CRender3D*    gpRenderer;
extern CRender3DD3D* gpRendererD3D;
extern int           gnDriverType;
extern int           gbColorOrderSwap;
extern int           gnD3DMaxTextureSize;
extern int           gnD3DFrameCount;
// The last frame whose shadow volumes marked the stencil buffer.
extern int           gnShadowFrame;

// The device's colour operation of a stage's colour-op code, and the cull
// mode of an effector's cull code (0 and 1 swap in a mirrored view).
DWORD gfD3DColorOp(int code);
DWORD gfD3DCullMode(int code, bool mirrored);
// Prints a failed draw ("%s (%s)\n" with the result's name); 0.
int   gfD3DDrawError(const char* what, HRESULT hr);

// A tree's branch strips (runs of 2 x sides + 2) and leaf quads as 16-bit
// triangle lists; triangles with an index at or past cap are left out.
void D3D_StripsToTriangles(const uint32_t* strips, int count, int sides, uint32_t cap, std::vector<uint16_t>* out);
void D3D_QuadsToTriangles(int quads, uint32_t cap, std::vector<uint16_t>* out);

// Frees an engine block; null is nothing to free.
void D3DFree(void* block);

// The texture loaders.
STexPic* D3D_TextureInfoForName(const char* name, int index, int key, char* defPath, int defPathSize);
STexPic* D3D_LoadTexture(const char* name, uint32_t flags, int kind, int key, int number, int index);
STexPic* D3D_LoadPalettedTexture(const char* name, uint32_t flags, int key, int number, int index);
STexPic* D3D_CreateTexture(const char* name, int width, int height, uint32_t flags, const uint8_t* pixels, int kind);
STexPic* D3D_StoreTextureData(const char* name, int width, int height, uint32_t flags, const uint8_t* pixels,
                              int kind, int compressedSize, STexPic* tp);
void     D3D_UpdateTextureData(STexPic* tp, const uint8_t* pixels, int kind, int procedural, int second);
// The next power of two of a side (the next lower with round-down), at most
// the largest texture size.
int      D3D_TexSize(int side, bool roundDown, int maxSize);
// The stored sides of data of w x h: square, round-down, resolution rules.
void     D3D_StoredSize(int w, int h, uint32_t flags, int* outW, int* outH);

