// The test build's export of the driver internals.
#include "Shared/Basic/MathLib.h"
#include "DrawGLHooks.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "RenderDll/DrawGL_dll/GLDDS.h"
#include "RenderDll/DrawGL_dll/GLLog.h"
#include "RenderDll/DrawGL_dll/GLPShaders.h"
#include "Platform/NVParse/NVParse.h"
#include "Shared/Export.h"
#include "Shared/Malloc/MallocWindows.h"

// The table holds plain function pointers, which cannot point at ordinary member functions, so
// these wrappers forward the calls. They read gpRendererGL afresh each time and so follow a
// renderer that is made again; apart from this one, which just returns the pointer, those going
// through it need a renderer to exist.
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
// This and the next wrapper work on the layer the caller passes in, not on gpRendererGL.
static int  LayerBind(STexLayer* l, unsigned f, int u) { return l->mfBindTexture(f, u); }
static int  LayerResetTexGen(STexLayer* l, int u) { return l->mfResetTexGen(u); }
// Runs a combiner script in one of two modes. With record non-zero the parser writes into a local
// array, which is copied out; with 0 it gets a null target and issues the calls directly. Either
// output pointer may be null if the test does not want it.
static void NVParse(const char* text, int record, std::vector<uint8_t>* bytes, std::vector<std::string>* errors)
{
    TArray<uint8_t> target;
    nvparse(text, record ? &target : nullptr);
    // Replaces what the vector held. Only the first mnUse bytes count, and the copy is needed
    // because target goes away on return.
    if (bytes)
        bytes->assign(target.mpData, target.mpData + target.mnUse);
    // Messages are appended, not replaced, so a test that reuses its vector must clear it between
    // scripts.
    if (errors)
        for (int i = 0; i < nvErrorCount(); i++)
            errors->push_back(nvError(i));
}
static void SetupBumpCombiners(int mode, SEfPass* pass) { gpRendererGL->mfSetupBumpCombiners(mode, pass); }
static void ResetBumpCombiners(STexLayer* layer) { gpRendererGL->mfResetBumpCombiners(layer); }
// The object is created inside the module and should go back through DeletePBuffer, so that new
// and delete come from the same side.
static SPBuffer* NewPBuffer(int w, int h, int mode) { return new SPBuffer(w, h, mode); }
static void DeletePBuffer(SPBuffer* pb) { delete pb; }
static int  PBufferCreate(SPBuffer* pb, int share) { return pb->mfCreate(share); }
static int  PBufferMakeCurrent(SPBuffer* pb) { return pb->mfMakeCurrent(); }
static void PBufferHandleModeSwitch(SPBuffer* pb) { pb->mfHandleModeSwitch(); }
// For blocks that came from the engine's allocator; the C library's free must not be given them.
static void FreeBuffer(void* p) { gpMalloc->Free(p); }
static void SwitchGLLog(int on) { gpRendererGL->mfSwitchGLLog(on); }
// The window goes first, while the library it was opened with is still loaded.
static void DropWindowAndLibrary()
{
    gpRendererGL->mfDestroyWindow();
    gpRendererGL->mfFreeLibrary();
}

// The table is built on the first call and the same address is returned from then on, valid while
// the module stays loaded. Its data members point at the driver's own variables, so a test sees
// their present values and can also change those that are not const.
NORVA_EXPORT const SDrawGLHooks* DrawGLTestHooks()
{
    // Filled by position, so the order must follow SDrawGLHooks member for member. The compiler
    // catches a slip only where the types differ: gnCullMode and gnTexUploadFormat are both int,
    // and RestoreTex and FreeTex share a signature, so swapping either pair would compile and make
    // tests use the wrong one.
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
        gfTexFreePixels,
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
        SwitchGLLog,
        gfGLCapName,
        gfGLLogLayer,
        nmNormalsFromHeights,
        nmDownsampleNormals,
        nmUploadHeightMap,
        nmCreateNormalMapTexture,
        nmBuild2DMipmaps,
        FreeBuffer,
        NVParse,
        gfPlayGLRecord,
        gfResetNVParseChecks,
        CPShader::mfForName,
        CPShader::mfClearAll,
        CVProgram::mfForName,
        CVProgram::mfClearAll,
        &gRenderBuf.fTime,
        SetupBumpCombiners,
        ResetBumpCombiners,
        NewPBuffer,
        DeletePBuffer,
        PBufferCreate,
        PBufferMakeCurrent,
        PBufferHandleModeSwitch,
        SetLastError,
        WGLMarkPbuffersLost,
    };
    return &hooks;
}
