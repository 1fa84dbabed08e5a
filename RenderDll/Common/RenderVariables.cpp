// The common render variables and their registration walk.
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Render3D.h"

// Holds one static record per render variable and hands them all to the engine or takes them back.
// Each record starts from a name, a value as text and a number, and other code reads the records
// directly instead of looking them up by name. A table of pointers fixes the order, and both walks
// go through that table calling a function pointer in gServices. A shared flag pairs the walks, so
// repeated calls in one direction do nothing. The service pointers have to be filled in before
// registration, or the call returns without effect.
CVariable CV_r_Hand = { "r_Hand", "1", 0 };
CVariable CV_r_FullBright = { "r_FullBright", "0", 0x10 };
CVariable CV_r_DrawObjects = { "r_DrawObjects", "1", 0 };
CVariable CV_r_DrawWorld = { "r_DrawWorld", "1", 0 };
CVariable CV_r_NoVis = { "r_NoVis", "0", 0 };
// Tested first by the three cull functions of RenderView.cpp. A nonzero value skips their plane
// tests: mfCullBox then answers 0, not culled, while the sphere and corner tests answer 1,
// crossing, so nothing is rejected.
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
// The one starting value here with a fraction; code that cuts it to a whole number would get 0
// instead of one half.
CVariable CV_r_AmbientLightScale = { "r_AmbientLightScale", "0.5", 0 };
CVariable CV_r_DirectLightScale = { "r_DirectLightScale", "1", 0 };
CVariable CV_r_Shadows = { "r_Shadows", "0", 0 };
CVariable CV_r_UseBumpmap = { "r_UseBumpmap", "0", 0x10 };
CVariable CV_r_TexResampleType = { "r_TexResampleType", "0", 0x10 };
CVariable CV_r_UseMultitexture = { "r_UseMultitexture", "1", 0x10 };
// The value is a texture path, not a number, so it has to be read as text.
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
// The value is a word, so only its text form carries the setting.
CVariable CV_r_SkyColor = { "r_SkyColor", "Black", 0 };
CVariable CV_r_SkyAlways = { "r_SkyAlways", "0", 0 };
CVariable CV_r_SkyCull = { "r_SkyCull", "1", 0 };
CVariable CV_r_CurveSubdivisions = { "r_CurveSubdivisions", "4", 0x10 };
CVariable CV_r_CurveLodBias = { "r_CurveLodBias", "150", 0 };
CVariable CV_r_MotModelRenderType = { "r_MotModelRenderType", "1", 0x10 };
CVariable CV_r_MotModelNoDeform = { "r_MotModelNoDeform", "0", 0 };
CVariable CV_r_MotModelLodBias = { "r_MotModelLodBias", "250", 0 };
CVariable CV_r_NoMotModel = { "r_NoMotModel", "0", 0 };
CVariable CV_r_MeshModelLodBias = { "r_MeshModelLodBias", "250", 0 };
CVariable CV_r_NoMeshModel = { "r_NoMeshModel", "0", 0 };
CVariable CV_r_Custom_Offs_Viewmodel = { "r_Custom_Offs_Viewmodel", "0", 0 };
CVariable CV_r_NoHWgamma = { "r_NoHWgamma", "0", 0x20 };
CVariable CV_r_WaveScale = { "r_WaveScale", "1", 0 };
CVariable CV_r_TwoPartFog = { "r_TwoPartFog", "0", 0x10 };
CVariable CV_r_FogNoTess = { "r_FogNoTess", "1", 0x10 };
CVariable CV_r_LightMap = { "r_LightMap", "0", 0 };
CVariable CV_r_DetailTextures = { "r_DetailTextures", "0", 0 };
CVariable CV_r_DetailDistance = { "r_DetailDistance", "200", 0 };
CVariable CV_r_DetailNums = { "r_DetailNums", "2", 0 };
CVariable CV_r_DetailScale = { "r_DetailScale", "8", 0 };
// Another path held as text, like r_BorderTexture.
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
// Position in this table is the registration order. The pointers are const but the records they
// point to are not, so values can change while the set and order stay fixed. A new record needs an
// entry here and a higher NUM_RENDER_VARIABLES: with too many entries the array does not compile,
// and with too few the tail is filled with null pointers that both walks would pass on.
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

// Starts at 0, so an unregistration call before the first registration does nothing.
int gbRenderVariablesRegistered = 0;

// Passes the address of each record to the engine's register function, in table order. Calling it
// again before mfUnRegisterVariables has no effect, so several start-up paths may call it.
void CRender3D::mfRegisterVariables()
{
    // With no register function the flag stays 0, so a later call can still do the work once
    // gServices has been filled in.
    if (gbRenderVariablesRegistered || !gServices.fnRegisterVar)
        return;
    // The service gets a pointer to the static record itself, not to a temporary, so the address
    // stays valid for as long as the module is loaded.
    for (CVariable* var : gRenderVariables)
        gServices.fnRegisterVar(var);
    // Set only after the whole walk, so the flag stands for a complete pass over the table and not
    // for one that has just begun.
    gbRenderVariablesRegistered = 1;
}

// Undoes mfRegisterVariables by walking the same table, first entry first, so exactly the records
// that were registered are handed back. Afterwards the variables can be registered again.
void CRender3D::mfUnRegisterVariables()
{
    // If the unregister function is missing, the flag keeps its 1, and a following
    // mfRegisterVariables is then skipped as already done.
    if (!gbRenderVariablesRegistered || !gServices.fnUnRegisterVar)
        return;
    // The records are not freed or reset here; they are static and remain readable after the walk.
    for (CVariable* var : gRenderVariables)
        gServices.fnUnRegisterVar(var);
    // Reopens mfRegisterVariables, whose first test would otherwise turn the next call away.
    gbRenderVariablesRegistered = 0;
}
