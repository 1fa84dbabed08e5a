#pragma once
// What the driver's test build exports for the scene tests: the render
// buffer and its batch calls, effectors and elements made inside the driver,
// the render-list walk, the views, lights, lightmaps and the elements the
// driver draws itself.
#include <cstdint>
#include "RenderDll/DrawGL_dll/GLRenderBuf.h"
#include "RenderDll/DrawGL_dll/GLRERender.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"

struct SEffector;
struct SEfPass;
struct STexPic;
struct SRenderItem;
struct SViewDef;
struct SFrameDef;
struct SSkyData;
struct SSunFlareSet;
struct SLightning;
struct SEngineServices;
struct STerrainStats;
class CRETerrain;
struct STerrainSector;
class CLight;
class CModelBsp;
class CRendElement;

#include "tests/RenderDll/TestFace.h"

struct SDrawGLSceneHooks
{
    SRenderBuf*  mpRB;
    SRBCounters* mpCounters;
    SEfPass*     mpScratch;
    void (*Start)(SEffector* ef, int fog);
    void (*StartHW)(SEffector* ef);
    void (*FreeRB)();
    size_t (*BlockSize)(int v, int t, bool bump);

    // Effectors: in the effector table, with the draw routine of kind 0.
    SEffector* (*NewEffector)(const char* name, int sort, int layout, int attribs);
    // A pass of n layers, each bound to the texture given (null: white).
    SEfPass* (*AddPass)(SEffector* ef, uint32_t blend, int layers, STexPic* const* textures);
    void (*FreeEffector)(SEffector* ef);

    // A triangle mesh element filling its vertices in the batch layout;
    // flags: the element's flags (1: object space). check 0 skips the
    // overflow test of the fill.
    CRendElement* (*NewMesh)(const STestVertex* verts, int nverts, const uint32_t* indices, int nindices,
                             int flags, int check);
    CREBranches* (*NewBranches)();
    CRELeaves*   (*NewLeaves)();
    void (*DeleteElement)(CRendElement* e);

    SRenderItem* mpItems;
    int*         mpNumItems;
    int (*AddItem)(uint32_t key, CRendElement* element);
    void (*DrawAll)(int first, int last);
    // gView from the view, with the frame's fields of view: projection and
    // world matrices; the frame counts as not cleared.
    void (*SetView)(const SViewDef* view, float fovX, float fovY);
    void (*RenderView)(SViewDef* view);
    void (*SetupFog)();
    void (*DrawScreenBlends)();
    void (*ReadZ)(SFlareVisibility* entries, float* out);
    SViewDef*  mpView;
    SFrameDef* mpFrameDef;

    SRenderEntity** mppCurEntity;
    // A level face of the effector over four vertices (the portal surfaces).
    CRendElement* (*NewFace)(SEffector* ef, const STestVertex* verts);
    void**          mppCurSunFlareSet;
    int*            mpSunGlareFrame;
    float*          mpSunGlare;

    STexPic** mpLightmaps;
    int*      mpNumLightmaps;
    CLight** mppLight;
    CModelBsp** mppWorld;
    // A world of n static lightmaps for the style rebuild (null: delete it).
    CModelBsp* (*SetWorld)(int lightmaps, const uint8_t* data);
    // The effector system as the open starts it.
    void (*InitEffectors)();

    // The sky and the sun's flares as the walk and the frame draw them (each
    // after the walk's start: the frame's clear), the
    // sky record, the sky effector, the sun direction and the driver's copy
    // of the engine services (its world trace).
    void (*DrawSky)();
    void (*DrawSunFlares)(SSunFlareSet* set);
    SSkyData*        mpSky;
    SEffector**      mppSkyEffector;
    float*           mpLightDir;
    SEngineServices* mpServices;
    SLightning*      mpLightning;
    // The system effector whose batches are shadow volumes.
    SEffector**      mppStencilShadow;
    // An effector body compiled into the effector as if read from the folder
    // (0 common, 1 hardware).
    void (*CompileBody)(SEffector* ef, const char* body, int folder);
    // The effector system emptied (the open starts it again), and an
    // effector by name as the level loader asks for it.
    void (*ClearEffectors)();
    SEffector* (*EffectorForName)(const char* name, int lightmap, int type, int flags);
    // The lightning effector (its passes draw the bolt) and the flash being
    // shown: distance and direction.
    SEffector** mppLightningEffector;
    float*      mpFlashDist;
    float*      mpFlashDir;
    // A terrain of size x size cells over the given heights (row stride
    // size + 1, (size + 1)^2 of them), built without files; its drawer and
    // the terrain counters.
    CRETerrain* (*NewTerrain)(int size, const float* heights);
    void (*TerrainDraw)(CRETerrain* terrain);
    void (*TerrainFreeSector)(STerrainSector* sector);
    void (*TerrainFreeTextures)();
    STerrainStats* mpTerrainStats;
};

typedef const SDrawGLSceneHooks* (*DrawGLSceneHooksFunc)();
