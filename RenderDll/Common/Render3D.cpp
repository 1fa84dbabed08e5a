// The device-independent part of the render interface, built into every
// render driver. A slot that a driver does not fill answers as for an empty
// scene.
#include "RenderDll/Common/Models/BoneEntity.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/RendElements/REMotionSurface.h"
#include "RenderDll/Common/Render3D.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/LightMaterial.h"
#include "RenderDll/Common/RenderVariables.h"
#include "System/Win32/SystemDriver.h"
#include <cstdarg>
#include <cstring>
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RendElements/REClientPoly.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/RECurvePatch.h"
#include "RenderDll/Common/RendElements/RESkyZone.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "RenderDll/Common/RendElements/RETerrain.h"
#include "RenderDll/Common/RendElements/RETree.h"

// Holds the driver-neutral half of the renderer: effector, texture-procedure and model requests
// are forwarded to shared code, while slots with nothing behind them answer null or 0. The r_
// variables reach the engine through gRenderVariables, which registration and unregistration walk
// as one list guarded by a global flag. mfClearStats brings the object's counters and several
// shared globals back to the start of a frame, so it has to run before anything of that frame is
// counted. The light material is remembered as a pointer, which lets repeated settings skip the
// virtual mfApplyLightMaterial call that a driver supplies.
enum { MIN_SHADOW_STENCIL = 4 };

// Starts with values that agree with each other before any display mode is set: no overbright bits
// means a light scale of 1 / 2^0 = 1 and a light byte of 255. mnViewCluster starts at -1 so that
// the visible set is marked anew, and mnDriverType stays 0 until the driver's constructor stores
// its own.
CRender3D::CRender3D()
    : mnWidth(0), mnHeight(0), mnDepthBits(0), mnColorBits(0), mnStencilBits(0), mnAlphaBits(0),
      mbFullScreen(0), mnDeviceFlags(0), mnDriverType(0), mbOpen(0), mnCurFont(0),
      mnOverbrightBits(0), mIdentityLightScale(1), mnIdentityLightByte(255), mTexEnvMode{},
      mbFrameCleared(0), mnViewCluster(-1), mnSubViewCluster(-1), mDepthNear(0), mDepthFar(1),
      mnFogMode(0), mFogColor{}, mFogDensity(0), mnPortalViews(0), mnDepthLayers(0), mnCurLayer(0),
      mnViewLevel(0), mpLogFile(nullptr), mnStatEffectors(0), mnStatVerts(0), mnStatIndices(0),
      mnStatIndicesByPass(0), mnStatElements(0), mOverdrawSum(0), mnStatUnfinishedFences(0),
      mnStatFences(0), mpNoTex(nullptr), mpWhiteTex(nullptr), mpLensDotTex(nullptr), mpFogTex(nullptr),
      mpCurLightMaterial(nullptr), mpCurPortal(nullptr), mAmbientColor{}, mDirectedColor{},
      mnAmbientBytes(0), mbDetailTextures(0)
{
}

CRender3D::~CRender3D() {}

// ---------------------------------------------------------------- life cycle and frame

int CRender3D::mfGetDriverType() { return mnDriverType; }

// Flags bit 0: the model need not exist.
CModel* CRender3D::mfLoadModel(const char* name, int flags)
{
    // The flag is turned round on the way: flags 1 passes 0 and flags 0 passes 1, so a model
    // counts as required unless the caller says otherwise. Other bits are ignored; flags 2 also
    // passes 1.
    TRACE_TRY
    return ModelForName(name, (flags & 1) ? 0 : 1);
    TRACE_CATCH("CRender3D::mfLoadModel")
}

int  CRender3D::mfIsOpen() { return mbOpen; }

// ---------------------------------------------------------------- screen drawing

int CRender3D::mfPrepareEf(SEffector* ef) { return ef ? CEffector::mfPrepare(ef) : 0; }

// ---------------------------------------------------------------- textures

int CRender3D::mfReadAllImgFiles(SEffector* ef, STexLayer* stage, STexSequence* seq, const char* maps)
{
    return CEffector::mfReadAllImgFiles(ef, stage, seq, maps);
}
int CRender3D::mfBindLayerTexture(STexLayer*, int, int) { return 0; }

// ---------------------------------------------------------------- effectors and client polygons

SEffector* CRender3D::mfEfForName(const char* name, int lightmap, int type, int flags)
{
    return CEffector::mfForName(name, lightmap, type, flags);
}
SEffector*     CRender3D::mfCloneEf(SEffector* ef) { return CEffector::mfClone(ef); }
void           CRender3D::mfFreeEf(SEffector* ef) { CEffector::mfFree(ef); }
CTexProcedure* CRender3D::mfTexProcForName(const char* name, int kind)
{
    return CTexProcedure::mfForName(name, kind);
}

// ---------------------------------------------------------------- shared render data

// Stencil shadows need a stencil buffer; r_Shadows decides once there is one.
int CRender3D::mfGetShadowMode()
{
    // The stencil depth is tested first, so a buffer of 3 bits gives 0 whatever r_Shadows holds.
    // With 8 bits and r_Shadows at 2 the answer is 2. An absent lookup service also counts as no
    // shadows.
    if (mnStencilBits < MIN_SHADOW_STENCIL || !gServices.fnFindVar)
        return 0;
    CVariable* shadows = gServices.fnFindVar("r_Shadows");
    return shadows ? shadows->mnValue : 0;
}

// The element kinds built into this driver; any other kind gives null.
CRendElement* CRender3D::mfCreateRendElement(int kind)
{
    // Each call allocates a fresh element that passes to the caller. Kinds without a case, such as
    // eRE_BspFace, eRE_CurvePatch and eRE_TriMesh, fall out of the switch to null, so the result
    // needs a test before use.
    TRACE_TRY
    switch (kind)
    {
    case eRE_SkyZone: return new CRESkyZone;
    case eRE_PolyBlend: return new CREPolyBlend;
    case eRE_AnimPolyBlend: return new CREAnimPolyBlend;
    case eRE_ParticleSpray: return new CREParticleSpray;
    case eRE_FlareProp: return new CREFlareProp;
    case eRE_Terrain: return new CRETerrain;
    case eRE_Tree: return new CRETree;
    }
    return nullptr;
    TRACE_CATCH("CRender3D::mfCreateRendElement")
}
char**        CRender3D::mfGetClientEffectRow(int) { return nullptr; }
int           CRender3D::mfLoadClientEffect(const char*, int) { return 0; }
void*         CRender3D::mfGetEfParams(int type) { return CEffector::mfGetEfParams(type); }
void*         CRender3D::mfGetSunFlareSets() { return &gSunFlareSets; }
// Gives the address of the variable, not its content, so a caller must dereference it to learn the
// current set and sees later changes through the same pointer.
void*         CRender3D::mfGetCurSunFlareSet() { return &gpCurSunFlareSet; }

void CRender3D::mfSetLightMaterial(SLightMaterial* mat)
{
    // Compares addresses, not contents: editing the fields of the current material and setting it
    // again makes no device call. A null argument while nothing is current also stops here.
    if (mat == mpCurLightMaterial)
        return;
    mpCurLightMaterial = mat;
    mfApplyLightMaterial(mat, 1);
}

void CRender3D::mfResetLightMaterial()
{
    if (!mpCurLightMaterial)
        return;
    mpCurLightMaterial = nullptr;
    // Tells the driver with flag 0, unlike mfSetLightMaterial(nullptr), which would pass null with
    // flag 1.
    mfApplyLightMaterial(nullptr, 0);
}
// Null goes with the zero count below, so a loop up to mfGetAllImagesCount does not touch the
// pointer. A driver that overrides one has to override the other.
void*         CRender3D::mfGetAllImages() { return nullptr; }
int           CRender3D::mfGetAllImagesCount() { return 0; }

// ---------------------------------------------------------------- frame state and log

void CRender3D::mfClearStats()
{
    mnStatEffectors = 0;
    mnStatVerts = 0;
    mnStatIndices = 0;
    mnStatIndicesByPass = 0;
    mnStatElements = 0;
    mOverdrawSum = 0;
    mnStatUnfinishedFences = 0;
    mnStatFences = 0;
    // The portal counters return to zero together, because mnCurLayer counts the drawn groups out
    // of mnDepthLayers; clearing one alone would leave the pair inconsistent.
    mnPortalViews = 0;
    mnDepthLayers = 0;
    mnCurLayer = 0;
    mbFrameCleared = 0;
    gnRenderItems = 0;
    gnRBOverflowWarned = 0;
    // Clearing a whole record with memset suits plain data only, so these structures must not gain
    // virtual functions or members that need a constructor.
    memset(&gClientPolyStats, 0, sizeof gClientPolyStats);
    memset(&gLevelDrawStats, 0, sizeof gLevelDrawStats);
    memset(&gCurveStats, 0, sizeof gCurveStats);
    // Clears two fields by name instead of the whole record, so anything else kept in
    // gTerrainStats is carried over by this method.
    gTerrainStats.mnTris = 0;
    gTerrainStats.mnVisible = 0;
    memset(&gEffectStats, 0, sizeof gEffectStats);
    memset(&gMotionDrawStats, 0, sizeof gMotionDrawStats);
    gfClearBoneEntities();
    // Level 0 with no current portal describes the main view. The two are reset as a pair, so no
    // portal view of the previous frame carries into the next.
    mnViewLevel = 0;
    mpCurPortal = nullptr;
    gbMissingElement = 0;
    gbSunVisible = 0;
    // Unlike the counters above, this one grows from call to call, so each clear begins a new
    // frame number.
    gnRenderFrame++;
}

void CRender3D::mfLog(const char* fmt, ...)
{
    if (!mpLogFile)
        return;
    va_list args;
    va_start(args, fmt);
    // No line end or flush is added: fmt carries its own newline, and the last text may still sit
    // in the stdio buffer.
    vfprintf(mpLogFile, fmt, args);
    va_end(args);
}


// ---------------------------------------------------------------- common variables

CVariable CV_r_Hand = { "r_Hand", "1", 0 };
// Each entry gives a name, the default as text and a flag word. A variable added here is not
// registered until its address is also listed in gRenderVariables.
CVariable CV_r_FullBright = { "r_FullBright", "0", 0x10 };
CVariable CV_r_DrawObjects = { "r_DrawObjects", "1", 0 };
CVariable CV_r_DrawWorld = { "r_DrawWorld", "1", 0 };
CVariable CV_r_NoVis = { "r_NoVis", "0", 0 };
CVariable CV_r_NoCull = { "r_NoCull", "0", 0 };
CVariable CV_r_FacePlaneCull = { "r_FacePlaneCull", "1", 0 };
CVariable CV_r_Intensity = { "r_Intensity", "1", 0 };
CVariable CV_r_VertexLight = { "r_VertexLight", "0", 0x20 };
CVariable CV_r_MapOverbrightBits = { "r_MapOverbrightBits", "2", 0x10 };
CVariable CV_r_OverbrightBits = { "r_OverbrightBits", "1", 0x10 };
CVariable CV_r_ShowLightInfo = { "r_ShowLightInfo", "0", 0 };
CVariable CV_r_displayRefresh = { "r_displayRefresh", "0", 0x20 };
CVariable CV_r_NoLightStyles = { "r_NoLightStyles", "0", 0 };
CVariable CV_r_NoLightStylesFlare = { "r_NoLightStylesFlare", "0", 0 };
CVariable CV_r_SimpleMipmaps = { "r_SimpleMipmaps", "1", 0x10 };
CVariable CV_r_HWLights = { "r_HWLights", "1", 0 };
CVariable CV_r_NoParticles = { "r_NoParticles", "0", 0 };
CVariable CV_r_Curves = { "r_Curves", "1", 0 };
CVariable CV_r_TextureBits = { "r_TextureBits", "0", 0x10 };
CVariable CV_r_TexResolution = { "r_TexResolution", "1", 0x10 };
CVariable CV_r_TexProcedures = { "r_TexProcedures", "1", 0 };
CVariable CV_r_PalettedTextures = { "r_PalettedTextures", "1", 0x20 };
CVariable CV_r_Terrains = { "r_Terrains", "1", 0 };
CVariable CV_r_NoDraw = { "r_NoDraw", "0", 0 };
CVariable CV_r_NoBindTextures = { "r_NoBindTextures", "0", 0 };
CVariable CV_r_UseHWEffectors = { "r_UseHWEffectors", "0", 0x20 };
CVariable CV_r_LogUsedTextures = { "r_LogUsedTextures", "0", 0 };
CVariable CV_r_AmbientLightScale = { "r_AmbientLightScale", "0.5", 0 };
CVariable CV_r_DirectLightScale = { "r_DirectLightScale", "1", 0 };
CVariable CV_r_Shadows = { "r_Shadows", "0", 0 };
CVariable CV_r_UseBumpmap = { "r_UseBumpmap", "0", 0x10 };
CVariable CV_r_TexResampleType = { "r_TexResampleType", "0", 0x10 };
CVariable CV_r_UseMultitexture = { "r_UseMultitexture", "1", 0x10 };
// The default is a texture name, so the text of this variable matters and not a number read from
// it; r_DetailDefault is of the same kind.
CVariable CV_r_BorderTexture = { "r_BorderTexture", "Detail/darkgrn", 0 };
CVariable CV_r_ShowLines = { "r_ShowLines", "0", 0 };
CVariable CV_r_ShowNormals = { "r_ShowNormals", "0", 0 };
CVariable CV_r_NormalsLength = { "r_NormalsLength", "10", 0 };
CVariable CV_r_Shininess = { "r_Shininess", "15", 0 };
CVariable CV_r_SmoothDlights = { "r_SmoothDlights", "0", 0 };
CVariable CV_r_DynamicLights = { "r_DynamicLights", "1", 0 };
CVariable CV_r_RB_AlwaysColors = { "r_RB_AlwaysColors", "1", 0x10 };
CVariable CV_r_SkyFlat = { "r_SkyFlat", "0", 0 };
CVariable CV_r_SkyRendType = { "r_SkyRendType", "1", 0 };
CVariable CV_r_SkyQuality = { "r_SkyQuality", "1", 0x10 };
CVariable CV_r_SkyColor = { "r_SkyColor", "Black", 0 };
CVariable CV_r_SkyAlways = { "r_SkyAlways", "0", 0 };
CVariable CV_r_SkyCull = { "r_SkyCull", "1", 0 };
CVariable CV_r_CurveSubdivisions = { "r_CurveSubdivisions", "4", 0x10 };
CVariable CV_r_CurveLodBias = { "r_CurveLodBias", "150", 0 };
CVariable CV_r_MotModelNoDeform = { "r_MotModelNoDeform", "0", 0 };
CVariable CV_r_MotModelLodBias = { "r_MotModelLodBias", "250", 0 };
CVariable CV_r_NoMotModel = { "r_NoMotModel", "0", 0 };
CVariable CV_r_MeshModelLodBias = { "r_MeshModelLodBias", "250", 0 };
CVariable CV_r_NoMeshModel = { "r_NoMeshModel", "0", 0 };
CVariable CV_r_Custom_Offs_Viewmodel = { "r_Custom_Offs_Viewmodel", "0", 0 };
CVariable CV_r_NoHWgamma = { "r_NoHWgamma", "0", 0x20 };
CVariable CV_r_WaveScale = { "r_WaveScale", "1", 0 };
CVariable CV_r_TwoPartFog = { "r_TwoPartFog", "0", 0x10 };
// At its default of 1 mfEvalFog computes no fog factors; it takes a value of 0 to get them.
CVariable CV_r_FogNoTess = { "r_FogNoTess", "1", 0x10 };
CVariable CV_r_LightMap = { "r_LightMap", "0", 0 };
CVariable CV_r_DetailTextures = { "r_DetailTextures", "0", 0 };
CVariable CV_r_DetailDistance = { "r_DetailDistance", "200", 0 };
CVariable CV_r_DetailNums = { "r_DetailNums", "2", 0 };
CVariable CV_r_DetailScale = { "r_DetailScale", "8", 0 };
CVariable CV_r_DetailDefault = { "r_DetailDefault", "Detail/dirty", 0x10 };
CVariable CV_r_LockPVS = { "r_LockPVS", "0", 0 };
CVariable CV_r_ZNear = { "r_ZNear", "4", 0 };
CVariable CV_r_ZFar = { "r_ZFar", "8192", 0 };
CVariable CV_r_NoPortals = { "r_NoPortals", "0", 0 };
CVariable CV_r_NoFog = { "r_NoFog", "0", 0x10 };
CVariable CV_r_NoLightCalc = { "r_NoLightCalc", "0", 0 };
CVariable CV_r_PortalsRecursive = { "r_PortalsRecursive", "0", 0 };
CVariable CV_r_Coronas = { "r_Coronas", "1", 0 };
CVariable CV_r_CoronaFade = { "r_CoronaFade", "8", 0 };
CVariable CV_r_Trees = { "r_Trees", "1", 0 };
CVariable CV_r_SunFlares = { "r_SunFlares", "1", 0 };
CVariable CV_r_MeasureOverdraw = { "r_MeasureOverdraw", "0", 0 };
CVariable CV_r_QuantizeDither = { "r_QuantizeDither", "0", 0x10 };
CVariable CV_r_Texture_Filter_Anisotropic = { "r_Texture_Filter_Anisotropic", "0", 0 };
CVariable CV_r_CompressTextures = { "r_CompressTextures", "1", 0x10 };
// The single list that registration and unregistration walk. Its length is fixed by
// NUM_RENDER_VARIABLES: too many entries fail to compile, while too few leave null pointers at the
// end that the loops would pass on, so change the count with the list. It also takes in
// CV_r_MotModelRenderType, which is not among the definitions above.
CVariable* const gRenderVariables[NUM_RENDER_VARIABLES] =
{
    &CV_r_Hand,
    &CV_r_FullBright,
    &CV_r_DrawObjects,
    &CV_r_DrawWorld,
    &CV_r_NoVis,
    &CV_r_NoCull,
    &CV_r_FacePlaneCull,
    &CV_r_Intensity,
    &CV_r_VertexLight,
    &CV_r_MapOverbrightBits,
    &CV_r_OverbrightBits,
    &CV_r_ShowLightInfo,
    &CV_r_displayRefresh,
    &CV_r_NoLightStyles,
    &CV_r_NoLightStylesFlare,
    &CV_r_SimpleMipmaps,
    &CV_r_HWLights,
    &CV_r_NoParticles,
    &CV_r_Curves,
    &CV_r_TextureBits,
    &CV_r_TexResolution,
    &CV_r_TexProcedures,
    &CV_r_PalettedTextures,
    &CV_r_Terrains,
    &CV_r_NoDraw,
    &CV_r_NoBindTextures,
    &CV_r_UseHWEffectors,
    &CV_r_LogUsedTextures,
    &CV_r_AmbientLightScale,
    &CV_r_DirectLightScale,
    &CV_r_Shadows,
    &CV_r_UseBumpmap,
    &CV_r_TexResampleType,
    &CV_r_UseMultitexture,
    &CV_r_BorderTexture,
    &CV_r_ShowLines,
    &CV_r_ShowNormals,
    &CV_r_NormalsLength,
    &CV_r_Shininess,
    &CV_r_SmoothDlights,
    &CV_r_DynamicLights,
    &CV_r_RB_AlwaysColors,
    &CV_r_SkyFlat,
    &CV_r_SkyRendType,
    &CV_r_SkyQuality,
    &CV_r_SkyColor,
    &CV_r_SkyAlways,
    &CV_r_SkyCull,
    &CV_r_CurveSubdivisions,
    &CV_r_CurveLodBias,
    &CV_r_MotModelRenderType,
    &CV_r_MotModelNoDeform,
    &CV_r_MotModelLodBias,
    &CV_r_NoMotModel,
    &CV_r_MeshModelLodBias,
    &CV_r_NoMeshModel,
    &CV_r_Custom_Offs_Viewmodel,
    &CV_r_NoHWgamma,
    &CV_r_WaveScale,
    &CV_r_TwoPartFog,
    &CV_r_FogNoTess,
    &CV_r_LightMap,
    &CV_r_DetailTextures,
    &CV_r_DetailDistance,
    &CV_r_DetailNums,
    &CV_r_DetailScale,
    &CV_r_DetailDefault,
    &CV_r_LockPVS,
    &CV_r_ZNear,
    &CV_r_ZFar,
    &CV_r_NoPortals,
    &CV_r_NoFog,
    &CV_r_NoLightCalc,
    &CV_r_PortalsRecursive,
    &CV_r_Coronas,
    &CV_r_CoronaFade,
    &CV_r_Trees,
    &CV_r_SunFlares,
    &CV_r_MeasureOverdraw,
    &CV_r_QuantizeDither,
    &CV_r_Texture_Filter_Anisotropic,
    &CV_r_CompressTextures,
};

// Global, not a member, so the variables count as registered once however many render objects
// exist.
int gbRenderVariablesRegistered = 0;

void CRender3D::mfRegisterVariables()
{
    // When the service is absent the flag stays 0, so a later call can still register. Once set,
    // the flag stops the same variables from being handed over twice.
    if (gbRenderVariablesRegistered || !gServices.fnRegisterVar)
        return;
    for (CVariable* var : gRenderVariables)
        gServices.fnRegisterVar(var);
    gbRenderVariablesRegistered = 1;
}

void CRender3D::mfUnRegisterVariables()
{
    // Needs an earlier registration. If the unregister service is absent the flag stays 1, and a
    // following mfRegisterVariables then does nothing.
    if (!gbRenderVariablesRegistered || !gServices.fnUnRegisterVar)
        return;
    for (CVariable* var : gRenderVariables)
        gServices.fnUnRegisterVar(var);
    gbRenderVariablesRegistered = 0;
}
