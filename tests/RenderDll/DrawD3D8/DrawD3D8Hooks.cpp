// The hooks of the driver's test build.
#include "DrawD3D8Hooks.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/EffectorHW.h"
#include "RenderDll/Common/SkyGeometry.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/DrawD3D8_dll/D3DLight.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "Shared/Export.h"
#include "RenderDll/DrawD3D8_dll/D3DRETerrain.h"
#include "tests/RenderDll/TestTerrain.h"
#include <string>

// Compiles from a private copy because the compiler takes a writable string. The folder is a
// static of CEffector, so it is set for this one call and then put back; otherwise later
// compilations would run under the test's folder.
static SHWSection* CompileHW(SEffector* ef, const char* text, int folder)
{
    std::string copy = text;
    int         saved = CEffector::mnCurFolder;
    CEffector::mnCurFolder = folder;
    SHWSection* hw = static_cast<SHWSection*>(CEffector::mfCompileHW(ef, &copy[0]));
    CEffector::mnCurFolder = saved;
    // A failed compilation leaves the effector's list as it was, and the caller gets the null.
    if (hw)
        ef->mHWSections.mfAddElem(hw);
    return hw;
}

// Frees each section and then the list that held them. Pointers returned earlier by CompileHW for
// this effector are invalid afterwards.
static void DropHWSections(SEffector* ef)
{
    for (int i = 0; i < ef->mHWSections.mnUse; i++)
        EfFreeHWSection(ef->mHWSections.mpData[i]);
    ef->mHWSections.mfFree();
}

// Filled by position, so the order must follow the fields of SDrawD3D8Hooks exactly. Neighbours of
// one type, such as mpNumTextures and mpMaxTextureSize, would swap without a compiler error.
// Entries that take an address give tests the module's live globals rather than copies. The
// lambdas read gpRendererD3D at each call, so they follow the current renderer; with none, the
// drawing ones do nothing and BindTexture returns 0.
static const SDrawD3D8Hooks gHooks = {
    []() { return gpRendererD3D; },
    D3D8TestUseRecording,
    D3D8TestSetLog,
    D3D8TestTakeLog,
    D3D8TestInject,
    D3D8TestClearInjections,
    D3D8TestDefaultCaps,
    gpD3DTextures,
    &gnD3DTextures,
    &gnD3DMaxTextureSize,
    D3D_TextureInfoForName,
    D3D_StoredSize,
    [](int num, int kind) { return gpRendererD3D ? gpRendererD3D->mfBindTexture(num, kind) : 0; },
    []() { if (gpRendererD3D) gpRendererD3D->mfFreeTextures(); },
    CLight::mfBuildTexImage,
    gfTexFreePixels,
    [](uint32_t word) { if (gpRendererD3D) gpRendererD3D->mfStateWord(word); },
    [](float n, float f) { if (gpRendererD3D) gpRendererD3D->mfSetProjection(n, f); },
    &gnD3DFrameCount,
    &gnSunGlareFrame,
    &gSunGlare,
    &gRenderBuf,
    gfRB_Start,
    gfRB_StartHW,
    gfD3DColorOp,
    gfD3DCullMode,
    &gpLight,
    &gnD3DLightmaps,
    gRenderItems,
    &gnRenderItems,
    &gpEffectorTable,
    [](int first, int last) { if (gpRendererD3D) gpRendererD3D->mfRB_DrawAll(first, last); },
    &gFrameDef,
    &gSky,
    &gpSkyEffector,
    &gpLightningEffector,
    &gLightning,
    &gView,
    &gServices,
    &gbMissingElement,
    &gClientTime,
    &gnShadowFrame,
    gLightDir,
    []() { if (gpRendererD3D) gpRendererD3D->mfRenderSky(); },
    [](SSunFlareSet* set) { if (gpRendererD3D) gpRendererD3D->mfDrawSunFlares(set); },
    []() { if (gpRendererD3D) gpRendererD3D->mfDrawStencilShade(); },
    gfReadZBufferBlock,
    D3D_StripsToTriangles,
    D3D_QuadsToTriangles,
    [](CRendElement* e) { delete e; },
    NewTestFace,
    &CEffector::mpStencilShadow,
    CompileHW,
    DropHWSections,
    CPShader_D3D::mfForName,
    CVProgram_D3D::mfForName,
    []() { VProgramsClearAll(); PShadersClearAll(); },
    gfLayerShader,
    gfSectionProgram,
    NewTestTerrain,
    gfTerrainDraw,
    gfTerrainFreeSector,
    D3D_TerrainSlotWord,
    D3D_TerrainPoolInfo,
    D3DTerrainFarAlpha,
};

// Hooks() finds this function by its name with dlsym, so renaming it here means changing the
// string there. The table is static and stays valid while the module is loaded.
NORVA_EXPORT const SDrawD3D8Hooks* DrawD3D8TestHooks() { return &gHooks; }
