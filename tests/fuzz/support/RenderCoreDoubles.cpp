// The render core's names the model and level code refers to, for the fuzz
// targets that link that code without the core. The render variables hold
// their shipped defaults (nothing registers them here); culling keeps
// everything, and no renderer is open, so no stencil shadows are listed.
#include "RenderCoreDoubles.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/RECurvePatch.h"

// Holds the state that drawing code reads and takes what it produces, without rendering it. Listed
// elements collect in gFuzzItems, and geometry goes into gRenderBuf, which gfRB_Start empties and
// gfRB_CheckOverflow keeps within its limits. Nothing in these functions sets nMaxVerts or
// nMaxTris, or clears the list, so that is left to the code that uses them.
SViewDef       gView;
SFrameDef      gFrameDef;
int            gnRenderFrame = 0;
int            gnCurEntity = 0;
SRenderEntity* gpCurEntity = nullptr;
SRenderBuf     gRenderBuf;
float          gLightDir[3];
SLevelDrawStats gLevelDrawStats;
SCurveStats     gCurveStats;
std::vector<std::pair<uint32_t, CRendElement*>> gFuzzItems;

CRender3D*    gpRenderer = nullptr;
int           gbColorOrderSwap = 0;
int32_t       gEfParams6[4];
float         gEfParams4[4];
SLightning    gLightning;
SEffector*    gpSkyEffector = nullptr;
SEffector*    gpLightningEffector = nullptr;
SSunFlareSet* gpCurSunFlareSet = nullptr;

// Name, default, flags, and the default as read.
CVariable CV_r_NoMotModel = { "r_NoMotModel", "0", 0, 0, 0 };
// Nothing parses the text here, so the string and both numbers must be changed together.
CVariable CV_r_MotModelLodBias = { "r_MotModelLodBias", "250", 0, 250, 250 };
CVariable CV_r_MotModelNoDeform = { "r_MotModelNoDeform", "0", 0, 0, 0 };
CVariable CV_r_Custom_Offs_Viewmodel = { "r_Custom_Offs_Viewmodel", "0", 0, 0, 0 };
CVariable CV_r_NoMeshModel = { "r_NoMeshModel", "0", 0, 0, 0 };
CVariable CV_r_MeshModelLodBias = { "r_MeshModelLodBias", "250", 0, 250, 250 };
CVariable CV_r_Hand = { "r_Hand", "1", 0, 1, 1 };
CVariable CV_r_Shadows = { "r_Shadows", "0", 0, 0, 0 };
CVariable CV_r_Curves = { "r_Curves", "1", 0, 1, 1 };
CVariable CV_r_CurveLodBias = { "r_CurveLodBias", "150", 0, 150, 150 };

int gfAddRenderItem(uint32_t key, CRendElement* element)
{
    // A full list refuses the entry and returns 0, which bounds the memory one input can use.
    if (gFuzzItems.size() >= 4096)
        return 0;
    // Only the pointer is kept, so the element must outlive its entry in the list.
    gFuzzItems.push_back({ key, element });
    return 1;
}

int gfRB_CheckOverflow(int verts, int indices)
{
    SRenderBuf& rb = gRenderBuf;
    // A batch that would not fit even an empty buffer is refused, and the counts stay as they
    // were.
    if (verts >= rb.nMaxVerts || indices >= 3 * rb.nMaxTris)
        return 0;
    // Starting again drops what the buffer held. With nMaxVerts 100 and 90 vertices held, asking
    // for 9 more keeps them, but asking for 10 reaches the limit and sets both counts to 0. With
    // nMaxTris 50 the index limit is 150.
    if (rb.nVerts + verts >= rb.nMaxVerts || rb.nIndices + indices >= 3 * rb.nMaxTris)
        rb.nVerts = rb.nIndices = 0;
    // The counts may have gone back to 0, so a caller must take its write position after this
    // call, not before.
    return 1;
}

void gfRB_Start(SEffector* ef, int fogVolume)
{
    gRenderBuf.pCurEffector = ef;
    gRenderBuf.nFogVolume = fogVolume;
    // Whatever the previous batch held is discarded, not drawn.
    gRenderBuf.nVerts = gRenderBuf.nIndices = 0;
}

void       gfCheckStyles(SSurface*) {}
SEffector* gfStencilShadowEffector() { return nullptr; }
int        mfCullBox(const float*, const float*) { return 0; }
int        mfCullSphere(const float*, float) { return 0; }
int        mfCullBoxCorners(const float*, const float*) { return 0; }
void       mfProjectPoint(const float*, const float*, const float*, float* eye, float* clip)
{
    // The inputs are ignored and both results become (0, 0, 0, 1), so a later divide by the fourth
    // value is defined. Both outputs need room for four floats.
    for (int k = 0; k < 4; k++)
        eye[k] = clip[k] = 0;
    eye[3] = clip[3] = 1;
}
