/*
 * Gives other code direct access to the render variable records, to the table that orders them and
 * to the flag that tells whether they are registered. A reader includes this header and uses a
 * record by its C++ name, with no search by text. The declarations follow the order of the table
 * in RenderVariables.cpp, where the records are defined. A new variable therefore touches four
 * places: its definition, its table entry, its declaration here and the count.
 */
#pragma once
// The common render variables: static records of the render object base,
// registered by CRender3D::mfRegisterVariables in this order, each read
// directly by the code whose behaviour it switches.
#include "Engine/App/Variable.h"

// Sizes the pointer table and so sets how many records both registration walks visit. It has to
// equal the number of entries listed in RenderVariables.cpp, since an array with fewer
// initialisers than its size ends in null pointers.
enum { NUM_RENDER_VARIABLES = 82 };

// The records in registration order.
extern CVariable* const gRenderVariables[NUM_RENDER_VARIABLES];
// 1 between a registration walk and the next unregistration walk.
extern int gbRenderVariablesRegistered;

// The records are declared non-const because their values can change at run time; code that must
// follow a change reads the record at each use instead of keeping a copy.
extern CVariable CV_r_Hand;
extern CVariable CV_r_FullBright;
extern CVariable CV_r_DrawObjects;
extern CVariable CV_r_DrawWorld;
extern CVariable CV_r_NoVis;
// Read through mnValue at the top of mfCullBox, mfCullSphere and mfCullBoxCorners.
extern CVariable CV_r_NoCull;
extern CVariable CV_r_FacePlaneCull;
extern CVariable CV_r_Intensity;
extern CVariable CV_r_VertexLight;
extern CVariable CV_r_MapOverbrightBits;
extern CVariable CV_r_OverbrightBits;
extern CVariable CV_r_ShowLightInfo;
extern CVariable CV_r_displayRefresh;
extern CVariable CV_r_NoLightStyles;
extern CVariable CV_r_NoLightStylesFlare;
extern CVariable CV_r_SimpleMipmaps;
extern CVariable CV_r_HWLights;
extern CVariable CV_r_NoParticles;
extern CVariable CV_r_Curves;
extern CVariable CV_r_TextureBits;
extern CVariable CV_r_TexResolution;
extern CVariable CV_r_TexProcedures;
extern CVariable CV_r_PalettedTextures;
extern CVariable CV_r_Terrains;
extern CVariable CV_r_NoDraw;
extern CVariable CV_r_NoBindTextures;
extern CVariable CV_r_UseHWEffectors;
extern CVariable CV_r_LogUsedTextures;
extern CVariable CV_r_AmbientLightScale;
extern CVariable CV_r_DirectLightScale;
extern CVariable CV_r_Shadows;
extern CVariable CV_r_UseBumpmap;
extern CVariable CV_r_TexResampleType;
extern CVariable CV_r_UseMultitexture;
extern CVariable CV_r_BorderTexture;
extern CVariable CV_r_ShowLines;
extern CVariable CV_r_ShowNormals;
extern CVariable CV_r_NormalsLength;
extern CVariable CV_r_Shininess;
extern CVariable CV_r_SmoothDlights;
extern CVariable CV_r_DynamicLights;
extern CVariable CV_r_RB_AlwaysColors;
extern CVariable CV_r_SkyFlat;
extern CVariable CV_r_SkyRendType;
extern CVariable CV_r_SkyQuality;
extern CVariable CV_r_SkyColor;
extern CVariable CV_r_SkyAlways;
extern CVariable CV_r_SkyCull;
extern CVariable CV_r_CurveSubdivisions;
extern CVariable CV_r_CurveLodBias;
extern CVariable CV_r_MotModelRenderType;
extern CVariable CV_r_MotModelNoDeform;
extern CVariable CV_r_MotModelLodBias;
extern CVariable CV_r_NoMotModel;
extern CVariable CV_r_MeshModelLodBias;
extern CVariable CV_r_NoMeshModel;
extern CVariable CV_r_Custom_Offs_Viewmodel;
extern CVariable CV_r_NoHWgamma;
extern CVariable CV_r_WaveScale;
extern CVariable CV_r_TwoPartFog;
extern CVariable CV_r_FogNoTess;
extern CVariable CV_r_LightMap;
extern CVariable CV_r_DetailTextures;
extern CVariable CV_r_DetailDistance;
extern CVariable CV_r_DetailNums;
extern CVariable CV_r_DetailScale;
extern CVariable CV_r_DetailDefault;
extern CVariable CV_r_LockPVS;
extern CVariable CV_r_ZNear;
extern CVariable CV_r_ZFar;
extern CVariable CV_r_NoPortals;
extern CVariable CV_r_NoFog;
extern CVariable CV_r_NoLightCalc;
extern CVariable CV_r_PortalsRecursive;
extern CVariable CV_r_Coronas;
extern CVariable CV_r_CoronaFade;
extern CVariable CV_r_Trees;
extern CVariable CV_r_SunFlares;
extern CVariable CV_r_MeasureOverdraw;
extern CVariable CV_r_QuantizeDither;
extern CVariable CV_r_Texture_Filter_Anisotropic;
extern CVariable CV_r_CompressTextures;
