// The scene tests' export of the driver internals, built into DrawGLTest.so.
#include "DrawGLSceneHooks.h"
#include "tests/RenderDll/TestTerrain.h"
#include "tests/RenderDll/TestFace.h"
#include <string>
#include <cmath>
#include <cstring>
#include "RenderDll/Common/RendElements/REBspFace.h"
#include <new>
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RendElements/RETerrain.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/SkyGeometry.h"
#include "RenderDll/DrawGL_dll/GLLight.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "Shared/Export.h"
#include "Shared/Malloc/MallocWindows.h"

namespace {

// Exports a table of function and data pointers through which tests drive the renderer's internals
// from outside its module. The helpers build effectors, passes, meshes and a world inside the
// module, and the delete and free hooks release elements and effectors there too. A test mesh
// keeps its own copy of the vertices and indices and appends them to the shared render buffer
// whenever the driver asks it to fill. SetView has to come before the sky and flare hooks, since
// both start by building the frustum from the stored fields of view.
class CRETestMesh : public CRendElement
{
public:
    enum { MAX_V = 4096, MAX_I = 3 * 4096 };
    STestVertex* mpVerts = nullptr;
    uint32_t*    mpIndices = nullptr;
    int          mnVerts = 0, mnIndices = 0, mbCheck = 1;

    ~CRETestMesh() override
    {
        delete[] mpVerts;
        delete[] mpIndices;
    }

    void mfFill() override
    {
        SRenderBuf& rb = gRenderBuf;
        // A failed check appends nothing and leaves the buffer counts alone. With mbCheck 0 the
        // caller must make sure that the batch has room.
        if (mbCheck && !gfRB_CheckOverflow(mnVerts, mnIndices))
            return;
        // Indices are rebased on the vertices already batched: with nVerts at 4, a quad's 0 1 2 0
        // 2 3 becomes 4 5 6 4 6 7. This has to run before nVerts is advanced below.
        for (int i = 0; i < mnIndices; i++)
            rb.pIndices[rb.nIndices + i] = mpIndices[i] + (uint32_t)rb.nVerts;
        for (int i = 0; i < mnVerts; i++)
        {
            const STestVertex& s = mpVerts[i];
            uint8_t*           v = rb.pWritePtr + (size_t)i * rb.nVertStride;
            memcpy(v, s.mPos, 12);
            memcpy(v + rb.nColorOffs, &s.mnColor, 4);
            memcpy(v + rb.nTexCoordOffs, s.mST, 8);
            // The second coordinate pair is written only if the stride has room for it; in a
            // shorter layout these 8 bytes would land in the next vertex.
            if (rb.nTexCoordOffs + 16 <= rb.nVertStride)
                memcpy(v + rb.nTexCoordOffs + 8, s.mLM, 8);
            // Normals live in their own array, four floats apart, and pNormals is not advanced, so
            // the index counts from the start of the batch. pWritePtr already points at the first
            // free vertex, so it is offset by i alone.
            float* n = rb.pNormals + (size_t)(rb.nVerts + i) * 4;
            n[0] = n[1] = 0;
            n[2] = 1;
        }
        rb.pWritePtr += (size_t)mnVerts * rb.nVertStride;
        rb.nVerts += mnVerts;
        rb.nIndices += mnIndices;
    }
};

size_t BlockSize(int v, int t, bool bump) { return RB_SystemBlockSize(v, t, bump); }

SEffector* NewEffector(const char* name, int sort, int layout, int attribs)
{
    SEffector* ef = CEffector::mfAlloc(1, -1);
    if (!ef)
        return nullptr;
    snprintf(ef->msName, sizeof ef->msName, "%s", name);
    ef->meSort = sort;
    ef->mnVertLayout = layout;
    ef->mnVertAttribs = attribs;
    ef->mnCull = 2;
    ef->mnLightmap = -1;
    // The effector index starts at bit 7 and the sort at bit 28: index 3 with sort 2 gives 0x180 |
    // 0x20000000 = 0x20000180. Only four bits are left for the sort, so values above 15 lose their
    // high bits.
    ef->mnDrawKey = ((uint32_t)ef->mnIndex << 7) | ((uint32_t)sort << 28);
    ef->mpDrawRoutine = reinterpret_cast<void*>(gpRendererGL->mfGetDrawRoutine(0));
    return ef;
}

SEfPass* AddPass(SEffector* ef, uint32_t blend, int layers, STexPic* const* textures)
{
    SEfPass* p = &ef->mPasses[ef->mPasses.mfAdd(1)];
    // Zeroing also empties the pass's layer array, which the loop then fills.
    memset(p, 0, sizeof *p);
    p->mnBlend = blend;
    for (int i = 0; i < layers; i++)
    {
        STexLayer* l = STexLayer::mfNew();
        // A null array, or a null entry in it, selects the white texture. That one may itself be
        // unset, hence the null test before the flags are read.
        l->mpTexPic = textures && textures[i] ? textures[i] : gpRenderer->mpWhiteTex;
        l->mnEnvMode = TCO_Modulate;
        l->mbLightmap = l->mpTexPic && (l->mpTexPic->mnFlags & FT_LIGHTMAP) ? 1 : 0;
        p->mLayers.mfAddElem(l);
    }
    // The pass is looked up again in the array, as the last one in use, rather than returned
    // through p.
    return &ef->mPasses[ef->mPasses.mnUse - 1];
}

void FreeEffector(SEffector* ef) { CEffector::mfFree(ef); }

// Copies both arrays, so the caller's may go away after the call. Empty input still allocates one
// entry, and the zero counts keep it from being read.
CRendElement* NewMesh(const STestVertex* verts, int nv, const uint32_t* idx, int ni, int flags, int check)
{
    CRETestMesh* m = new CRETestMesh;
    m->mnKind = 10;
    m->mnFlags = flags;
    m->mpVerts = new STestVertex[nv > 0 ? nv : 1];
    m->mpIndices = new uint32_t[ni > 0 ? ni : 1];
    memcpy(m->mpVerts, verts, sizeof(STestVertex) * (size_t)nv);
    memcpy(m->mpIndices, idx, sizeof(uint32_t) * (size_t)ni);
    m->mnVerts = nv;
    m->mnIndices = ni;
    m->mbCheck = check;
    return m;
}

CREBranches* NewBranches() { return new CREBranches; }
CRELeaves*   NewLeaves() { return new CRELeaves; }
void         DeleteElement(CRendElement* e) { delete e; }
void         DrawAll(int first, int last) { gpRendererGL->mfRB_DrawAll(first, last); }

void SetView(const SViewDef* view, float fovX, float fovY)
{
    gFrameDef.mFovX = fovX;
    gFrameDef.mFovY = fovY;
    // The view is copied by value and must be in place, with the fields of view, before the
    // projection and view setup run. Later changes to the caller's view have no effect here.
    gView = *view;
    gpRendererGL->mfSetupProjection();
    gpRendererGL->mfSetupView();
    gpRendererGL->mbFrameCleared = 0;
}

void RenderView(SViewDef* view) { gpRendererGL->mfRenderView(view); }
void SetupFog() { gpRendererGL->mfSetupFog(); }
void DrawScreenBlends() { gpRendererGL->mfDrawScreenBlends(); }

// The current world is deleted on each call, so pointers from an earlier call go stale. A negative
// count stops there and returns null, zero makes a world without lightmap data, and a positive
// count copies 65536 bytes per lightmap: 3 need 196608 bytes in data.
CModelBsp* SetWorld(int lightmaps, const uint8_t* data)
{
    if (gpCurWorld)
    {
        delete gpCurWorld;
        gpCurWorld = nullptr;
    }
    if (lightmaps < 0)
        return nullptr;
    CModelBsp* w = new CModelBsp;
    w->mNumLightmaps = lightmaps;
    if (lightmaps > 0)
    {
        w->mpLightmaps = static_cast<unsigned char*>(gpMalloc->Malloc((size_t)lightmaps * 65536, "malloc"));
        memcpy(w->mpLightmaps, data, (size_t)lightmaps * 65536);
    }
    gpCurWorld = w;
    return w;
}

// As the view's culling and the walk's start set up: the frustum, the
// texture unit, the depth layer and the frame's clear.
void StartWalk()
{
    gpRendererGL->mfSetFrustum(gFrameDef.mFovX, gFrameDef.mFovY);
    gpRendererGL->mfSetTexEnv(1, 0);
    gpRendererGL->mfSetDepthRange(1);
}
void DrawSky()
{
    StartWalk();
    gpRendererGL->mfDrawSky();
}
void DrawSunFlares(SSunFlareSet* set)
{
    StartWalk();
    gpRendererGL->mfDrawSunFlares(set);
}
void CompileBody(SEffector* ef, const char* body, int folder)
{
    // The compiler takes a writable buffer, so it works on a copy and the caller's literal stays
    // untouched. The folder is a global of the effector system and is put back afterwards.
    std::string text = body;
    int         saved = CEffector::mnCurFolder;
    CEffector::mnCurFolder = folder;
    CEffector::mfCompile(ef, &text[0]);
    CEffector::mnCurFolder = saved;
}

} // namespace

// The sky's flash (the driver's).
extern float gFlashDist, gFlashDir[3];

NORVA_EXPORT const SDrawGLSceneHooks* DrawGLSceneHooks()
{
    // The entries are positional and must follow the field order of SDrawGLSceneHooks; two swapped
    // entries of the same type, such as the float pointers, would still compile. Entries like
    // &gpCurWorld hold the address of the driver's pointer, so a test sees later changes to it.
    static const SDrawGLSceneHooks hooks = {
        &gRenderBuf,
        &gRBCounters,
        gpScratchPasses,
        gfRB_Start,
        gfRB_StartHW,
        [] { gpRendererGL->mfRB_Free(); },
        BlockSize,
        NewEffector,
        AddPass,
        FreeEffector,
        NewMesh,
        NewBranches,
        NewLeaves,
        DeleteElement,
        gRenderItems,
        &gnRenderItems,
        gfAddRenderItem,
        DrawAll,
        SetView,
        RenderView,
        SetupFog,
        DrawScreenBlends,
        gfReadZBufferBlock,
        &gView,
        &gFrameDef,
        &gpCurEntity,
        NewTestFace,
        reinterpret_cast<void**>(&gpCurSunFlareSet),
        &gnSunGlareFrame,
        &gSunGlare,
        gLightmaps,
        &gnLightmaps,
        &gpLight,
        &gpCurWorld,
        SetWorld,
        CEffector::mfInit,
        DrawSky,
        DrawSunFlares,
        &gSky,
        &gpSkyEffector,
        gLightDir,
        &gServices,
        &gLightning,
        &CEffector::mpStencilShadow,
        CompileBody,
        CEffector::mfClearAll,
        CEffector::mfForName,
        &gpLightningEffector,
        &gFlashDist,
        gFlashDir,
        NewTestTerrain,
        gfTerrainDraw,
        gfTerrainFreeSector,
        gfTerrainFreeTextures,
        &gTerrainStats,
    };
    return &hooks;
}
