// The render-list walk's device steps (the walk itself is common,
// RenderListWalk.h) and the warp-zone portal.
#include <cstring>
#include <x86intrin.h>
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderListWalk.h"
#include "RenderDll/Common/Models/BoneEntity.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLRenderBuf.h"
#include "System/Win32/SystemDriver.h"

// The frame's entities, then the bone entities of the skeletal models.
static SRenderEntity* Entity(int n) { return gfRenderEntity(n); }

void CRender3DOpenGL::mfSetViewTransform() { glLoadMatrixf(gView.mModelView); }

// Squeezes the view model into the nearest 30 percent of the depth buffer, so world geometry
// deeper than that cannot cover it. Any other entity gets the normal range back.
void CRender3DOpenGL::mfSetViewModelDepth(int viewModel)
{
    if (viewModel)
        glDepthRange(0.0, 0.3);
    else
        glDepthRange(mDepthNear, mDepthFar);
}

// Accepts every effector, so this device holds nothing back from the walk.
bool CRender3DOpenGL::mfWalkDraws(const SEffector*) { return true; }

void CRender3DOpenGL::mfWalkBegin()
{
    mfSetTexEnv(1, 0);
    mfSetDepthRange(1);
}

void CRender3DOpenGL::mfWalkSky() { mfDrawSky(); }

void CRender3DOpenGL::mfWalkEnd()
{
    // Returns to entity 0 and the world matrix, whatever entity the walk drew last.
    mfSetCurEntity(0);
    glLoadMatrixf(gView.mMatrix);
    // Runs after the walk's batches, because the stencil counts must be complete before they are
    // turned into darkness. When it draws, it loads an identity matrix over the one set above.
    mfDrawShadowDarken();
    glDepthRange(mDepthNear, mDepthFar);
    mfSetCullMode(2);
    mfSetTexEnv(1, 0);
}

// Whole milliseconds of the time-stamp counter.
double CRender3DOpenGL::mfWalkClock() { return (int)((double)__rdtsc() * gServices.dSecondsPerTick * 1000.0); }
void CRender3DOpenGL::mfWalkLogSky(double ms) { mfLog(" Time 'RenderSky': %d ms\n", (int)ms); }
void CRender3DOpenGL::mfWalkLogEffectors(double ms) { mfLog("  Time 'RenderEffectors': %d ms\n", (int)ms); }

void CRender3DOpenGL::mfRB_DrawAll(int first, int last) { gfRB_DrawAll(this, first, last); }

// ---------------------------------------------------------------- warp zones

int CRender3DOpenGL::mfRenderWarpZone(SPortalGroup* group, SViewDef* outer)
{
    TRACE_TRY
    if (!group || group->mnSurfaces <= 0 || !outer)
        return 0;
    SViewDef view;
    memset(&view, 0, sizeof view);
    // A failed setup leaves before the mnPortalViews decrement below, which therefore matches
    // successful setups only.
    if (!mfSetupPortalView(group, group->mnEntity, outer, &view))
        return 0;
    mfLog("    ********** Start Render Portal **********\n");
    mfRenderView(&view);
    mfLog("    ********** End Render Portal **********\n");
    // The nested mfRenderView may leave the portal's view in the global gView, so the outer view
    // is copied back before the surfaces are drawn.
    gView = *outer;
    // Surfaces that belong to an entity need its model-view matrix loaded again; world surfaces
    // only select entity 0.
    if (group->mnEntity > 0 && Entity(group->mnEntity))
    {
        mfSetCurEntity(group->mnEntity);
        mfSetDepthRange(0);
        glLoadMatrixf(gView.mModelView);
    }
    else
    {
        mfSetCurEntity(0);
        mfSetDepthRange(0);
    }
    // The portal's own surfaces go on last, over the finished nested picture and in the outer
    // view.
    mfDrawPortalSurfaces(group);
    mnPortalViews--;
    return 1;
    TRACE_CATCH("CRender3DOpenGL::mfRenderWarpZone")
}
