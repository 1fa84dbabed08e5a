// The test build's export of the driver internals.
#include "Shared/Basic/MathLib.h"
#include "DrawGLHooks.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/CommonStandIns.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "RenderDll/DrawGL_dll/GLDDS.h"
#include "Shared/Export.h"

static CRender3DOpenGL* Renderer() { return gpRendererGL; }
static void State(uint32_t s) { gpRendererGL->mfState(s); }
static void SetCullMode(int m) { gpRendererGL->mfSetCullMode(m); }
static void SetDefaultState() { gpRendererGL->mfSetDefaultState(); }
static void SetOrtho2D(int w, int h) { gpRendererGL->mfSetOrtho2D(w, h); }
static void BindGLTexture(int n) { gpRendererGL->mfBindGLTexture(n); }
static int  CheckExtensions() { return gpRendererGL->mfCheckExtensions(); }
static void FindProcs(int p) { gpRendererGL->mfFindProcs(p); }
static int  FreeLib() { return gpRendererGL->mfFreeLibrary(); }
static void CheckSavedRamp() { gpRendererGL->mfCheckSavedRamp(); }
static void BuildGammaTables() { gpRendererGL->mfBuildGammaTables(); }
static void ChangeVariables() { gpRendererGL->mfChangeVariables(); }
static void SetTexEnv(unsigned char m, int u) { gpRendererGL->mfSetTexEnv(m, u); }
static void SetTextureFilter(const char* n) { gpRendererGL->mfSetTextureFilter(n); }
static void LoadDefaults() { gpRendererGL->mfLoadDefaultTextures(); }
static void RestoreTex() { gpRendererGL->mfRestoreTextures(); }
static void FreeTex() { gpRendererGL->mfFreeTextures(); }
static int  LayerBind(STexLayer* l, unsigned f, int u) { return l->mfBindTexture(f, u); }
static int  LayerResetTexGen(STexLayer* l, int u) { return l->mfResetTexGen(u); }
static void DropWindowAndLibrary()
{
    gpRendererGL->mfDestroyWindow();
    gpRendererGL->mfFreeLibrary();
}

NORVA_EXPORT const SDrawGLHooks* DrawGLTestHooks()
{
    static const SDrawGLHooks hooks =
    {
        Renderer,
        GLEntrySlots(),
        gGLEntries,
        gbGLGroups,
        gGLGroupNames,
        gGLVariables,
        gRenderVariables,
        NUM_RENDER_VARIABLES,
        &gbRenderVariablesRegistered,
        &gnCullMode,
        &gnTexUploadFormat,
        &gRenderBuf.nVARChunks,
        &gnMaxTextureSize,
        &gnFrameCount,
        &gbDesktopRestored,
        gSqrtTable,
        gSpecPowTable,
        gClearColor,
        &gnStencilTest,
        &gnStencilTestFrames,
        &gStencilTestStart,
        &gView.mnFlags,
        State,
        SetCullMode,
        SetDefaultState,
        SetOrtho2D,
        BindGLTexture,
        CheckExtensions,
        FindProcs,
        FreeLib,
        CheckSavedRamp,
        BuildGammaTables,
        ChangeVariables,
        gfMakeNormalizeCubeMap,
        SetTexEnv,
        SetTextureFilter,
        DropWindowAndLibrary,
        gpTextures,
        &gnTextures,
        &gnSavedTextures,
        GL_TextureInfoForName,
        GL_CreateTexture,
        GL_LoadTexture,
        GL_LoadPalettedTexture,
        txResampleArea,
        txResamplePoint,
        txResampleIPL,
        txImgResample,
        DDS_SetMemory,
        DDS_Load,
        DXT_ColorPalette,
        DXT_AlphaPalette,
        EvalFogRamp,
        LoadDefaults,
        RestoreTex,
        FreeTex,
        GL_ReduceIndices,
        GL_ParseNtxHeader,
        LayerBind,
        LayerResetTexGen,
        CLight::mfBuildTexImage,
        GL_TextureFromNtx,
    };
    return &hooks;
}
