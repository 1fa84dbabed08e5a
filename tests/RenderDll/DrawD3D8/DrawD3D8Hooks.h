#pragma once
// What the driver's test build exports beside PackageRenderConstructor: the
// layer's test controls (the layer lives in the module), the texture table
// and the driver operations the tests drive one at a time.
#include "RenderDll/DrawD3D8_dll/D3DRender.h"
#include "RenderDll/DrawD3D8_dll/D3DPrograms.h"
#include "RenderDll/Common/RendElements/RETerrain.h"
#include "Platform/D3D8/D3D8Test.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderView.h"
#include "Engine/App/EngineServices.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "tests/RenderDll/TestFace.h"

struct SDrawD3D8Hooks
{
    CRender3DD3D* (*Renderer)();
    // The layer.
    void (*UseRecording)(const SD3D8RecordConfig* config);
    void (*SetLog)(bool on);
    std::vector<std::string> (*TakeLog)();
    bool (*Inject)(const char* spec);
    void (*ClearInjections)();
    D3DCAPS8 (*DefaultCaps)();
    // Textures.
    STexPic** mpTextures;
    int*      mpNumTextures;
    int*      mpMaxTextureSize;
    STexPic* (*TextureInfoForName)(const char* name, int index, int key, char* defPath, int defPathSize);
    void (*StoredSize)(int w, int h, uint32_t flags, int* outW, int* outH);
    int  (*BindTexture)(int num, int kind);
    void (*FreeTextures)();
    STexPic* (*BuildTexImage)(const char* name, int width, int height, unsigned number);
    void (*TexFreePixels)(STexPic* tex);
    // Frame and state.
    void (*StateWord)(uint32_t word);
    void (*SetProjection)(float zNear, float zFar);
    int*   mpFrameCount;
    int*   mpSunGlareFrame;
    float* mpSunGlare;
    // Render buffer, routines and lights.
    SRenderBuf* mpRenderBuf;
    void (*RBStart)(SEffector* ef, int fog);
    void (*RBStartHW)(SEffector* ef);
    DWORD (*ColorOp)(int code);
    DWORD (*CullMode)(int code, bool mirrored);
    CLight** mppLight;
    int*     mpNumLightmaps;
    // The render list and the effector table its keys index.
    SRenderItem* mpRenderItems;
    int*         mpNumRenderItems;
    SEffector*** mpppEffectors;
    void (*DrawAll)(int first, int last);
    SFrameDef* mpFrameDef;      // the frame being drawn
    // Sky, flares and the stencil darkening.
    SSkyData*        mpSky;
    SEffector**      mppSkyEffector;
    SEffector**      mppLightningEffector;
    SLightning*      mpLightning;
    SViewDef*        mpView;
    SEngineServices* mpServices;
    int*             mpMissingElement;
    float*           mpClientTime;
    int*             mpShadowFrame;
    float*           mpLightDir;
    void (*RenderSky)();
    void (*DrawSunFlares)(SSunFlareSet* set);
    void (*DrawStencilShade)();
    void (*ReadZ)(SFlareVisibility* entries, float* out);
    // Trees.
    void (*StripsToTriangles)(const uint32_t* strips, int count, int sides, uint32_t cap, std::vector<uint16_t>* out);
    void (*QuadsToTriangles)(int quads, uint32_t cap, std::vector<uint16_t>* out);
    void (*DeleteElement)(CRendElement* e);
    // A level face of four corners on the effector (warp-zone surfaces).
    CRendElement* (*NewFace)(SEffector* ef, const STestVertex* corners);
    SEffector** mppStencilShadow;
    // Hardware sections: a section compiled as if read from the common
    // (folder 0) or hardware (folder 1) scripts and added to the effector,
    // the sections dropped again, and the program tables.
    SHWSection* (*CompileHW)(SEffector* ef, const char* text, int folder);
    void (*DropHWSections)(SEffector* ef);
    CPShader_D3D* (*PShaderForName)(const char* name, int findOnly);
    CVProgram_D3D* (*VProgramForName)(const char* name, int findOnly);
    void (*ClearPrograms)();
    CPShader_D3D* (*LayerShader)(const SShadeLayer* layer);
    CVProgram_D3D* (*SectionProgram)(const SHWSection* section);
    // Terrain: an element over a test height map, its draw and its sectors'
    // release, the slot word behind a handle and a pool's buffers.
    CRETerrain* (*NewTerrain)(int size, const float* heights);
    void (*TerrainDraw)(CRETerrain* t);
    void (*TerrainFreeSector)(STerrainSector* s);
    uint32_t (*TerrainSlotWord)(int handle);
    int (*TerrainPoolInfo)(int pool, int* vertsPerVB, int* slotsPerVB, int* buffers);
    uint32_t (*TerrainFarAlpha)(float distance, float fadeK);
};

typedef const SDrawD3D8Hooks* (*DrawD3D8TestHooksFunc)();
