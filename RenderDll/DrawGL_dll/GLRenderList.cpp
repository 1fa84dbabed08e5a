// The render-list walk: sort, portals, sky, then the items batched by
// effector, fog volume and batch flag, with object transforms, grid
// lighting and the view-model depth range; and the warp-zone portal.
#include <cstring>
#include <x86intrin.h>
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderList.h"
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

static int Milliseconds() { return (int)((double)__rdtsc() * gServices.dSecondsPerTick * 1000.0); }

static SEffector* Effector(int index)
{
    return gpEffectorTable && index >= 0 && index < MAX_EF_SLOTS ? gpEffectorTable[index] : nullptr;
}

enum { NO_OBJECT = -1 };

// The frame's entities, then the bone entities of the skeletal models.
static SRenderEntity* Entity(int n) { return gfRenderEntity(n); }

// The entity whose lighting (not transform) the batch uses.

struct SWalk
{
    bool       mbOpen = false;
    SEffector* mpEf = nullptr;
    int        mnFog = 0, mnFlag = 0;
    int        mnLightObj = NO_OBJECT, mnXformObj = NO_OBJECT;
    int        mnViewModel = 0;         // the range last applied
    bool       mbDLightsInObject = false;
    bool       mbHavePrev = false;
    uint32_t   mnPrevKey = 0;
    SEffector* mpKeyEf = nullptr;

    void Flush(CRender3DOpenGL* r)
    {
        if (mbOpen)
            r->mfRB_End();
        mbOpen = false;
    }
};

void CRender3DOpenGL::mfFillEffector(SWalk& w, const SRenderItem& item)
{
    if (w.mbHavePrev && item.mnKey == w.mnPrevKey)
    {
        if (w.mpKeyEf && item.mpElement)
            item.mpElement->mfFill();
        return;
    }
    w.mbHavePrev = true;
    w.mnPrevKey = item.mnKey;
    SEffector* ef = Effector(RenderItemEffector(item.mnKey));
    w.mpKeyEf = ef;
    if (!ef || !item.mpElement)
        return;
    int fog = (int)((item.mnKey >> RI_FOG_SHIFT) & 0x3F);
    int flag = (int)(item.mnKey & 1);
    int obj = (int)((item.mnKey >> RI_ENTITY_SHIFT) & 0x3FF);
    int lightObj = NO_OBJECT, xformObj = NO_OBJECT;
    if (obj > 0)
        (item.mpElement->mnFlags & RE_FLAG_ENTITY_SPACE ? xformObj : lightObj) = obj;
    bool sameBatch = w.mbOpen && ef == w.mpEf && fog == w.mnFog && flag == w.mnFlag;

    if (lightObj != w.mnLightObj)
    {
        if (!(lightObj != NO_OBJECT && sameBatch))
            w.Flush(this);
        w.mnLightObj = lightObj;
        gpLightEntity = lightObj != NO_OBJECT ? Entity(lightObj) : nullptr;
        if (gpLightEntity)
        {
            gnCurEntity = 0;
            gpCurEntity = nullptr;
        }
    }
    if (xformObj != w.mnXformObj)
    {
        w.Flush(this);
        w.mnXformObj = xformObj;
        SRenderEntity* e = xformObj != NO_OBJECT ? Entity(xformObj) : nullptr;
        mfSetCurEntity(e ? xformObj : 0);
        if (e)
        {
            if (e->mnModel < gModels.mnUse)
                gpCurModel = gModels.mpData[e->mnModel];
            // Grid lighting: a view model at the eye, any other entity at its
            // origin.
            if (ef->mnFlags & EF_LIGHTING)
                mfLightForPoint((e->mnFlags & RF_VIEWMODEL) ? gView.mOrigin : e->mOrigin);
            if (ef->mnFlags & EF_DYNLIGHTS)
            {
                mfDLightsToObject();
                w.mbDLightsInObject = true;
            }
        }
        else if (w.mbDLightsInObject)
        {
            mfDLightsToWorld();
            w.mbDLightsInObject = false;
        }
        glLoadMatrixf(gView.mModelView);
    }
    // The range follows the current entity; the open batch is drawn in the
    // range it was filled for.
    SRenderEntity* cur = gpCurEntity ? gpCurEntity : gpLightEntity;
    int            viewModel = cur && (cur->mnFlags & RF_VIEWMODEL) ? 1 : 0;
    if (viewModel != w.mnViewModel)
    {
        w.Flush(this);
        w.mnViewModel = viewModel;
        if (viewModel)
            glDepthRange(0.0, 0.3);
        else
            glDepthRange(mDepthNear, mDepthFar);
    }
    if (!w.mbOpen || ef != w.mpEf || fog != w.mnFog || flag != w.mnFlag)
    {
        w.Flush(this);
        gfRB_Start(ef, fog);
        w.mbOpen = true;
        w.mpEf = ef;
        w.mnFog = fog;
        w.mnFlag = flag;
    }
    item.mpElement->mfFill();
}

void CRender3DOpenGL::mfRB_DrawAll(int first, int last)
{
    if (mpLogFile)
    {
        mfRB_DrawAllLog(first, last);
        return;
    }
    mfRB_Walk(first, last, false);
}

void CRender3DOpenGL::mfRB_DrawAllLog(int first, int last)
{
    try
    {
        mfRB_Walk(first, last, true);
    }
    catch (const char*)
    {
        throw;
    }
    catch (...)
    {
        gpSystem->mfPushHistory("%s", "CRender3DOpenGL::mfRB_DrawAllLog");
        throw;
    }
}

void CRender3DOpenGL::mfRB_Walk(int first, int last, bool log)
{
    if (last > MAX_RENDER_ITEMS)
        last = MAX_RENDER_ITEMS;
    if (first < 0)
        first = 0;
    if (last - first < 1)
        return;
    mnStatElements += last - first;
    int saved = gnCurEntity;
    gpLightEntity = nullptr;
    gfSortRenderItems(gRenderItems + first, last - first);
    SEffector* ef0 = Effector(RenderItemEffector(gRenderItems[first].mnKey));
    if (ef0)
    {
        if (ef0->meSort < ES_Portal)
            gpSystem->mfFatal("ERROR: bad eSort (%d) in Effector '%s'\n", ef0->meSort, ef0->msName);
        if (ef0->meSort == ES_Portal)
            first += mfRenderPortals(gRenderItems + first, last - first);
    }
    mfSetTexEnv(1, 0);
    mfSetDepthRange(1);
    int t0 = log ? Milliseconds() : 0;
    mfDrawSky();
    if (log)
        mfLog(" Time 'RenderSky': %d ms\n", Milliseconds() - t0);
    mfDLightsToWorld();
    int   t1 = log ? Milliseconds() : 0;
    SWalk w;
    int   i = first;
    try
    {
        for (; i < last; i++)
            mfFillEffector(w, gRenderItems[i]);
    }
    catch (const char*)
    {
        throw;
    }
    catch (...)
    {
        gpSystem->mfPushHistory("%s", "CRender3DOpenGL::mfFillEffector");
        if (w.mpEf)
            gpSystem->mfPushHistory("(Effector: '%s')", w.mpEf->msName);
        throw;
    }
    w.Flush(this);
    if (log)
        mfLog("  Time 'RenderEffectors': %d ms\n", Milliseconds() - t1);
    mfSetCurEntity(0);
    glLoadMatrixf(gView.mMatrix);
    mfDrawShadowDarken();
    glDepthRange(mDepthNear, mDepthFar);
    mfSetCullMode(2);
    mfSetTexEnv(1, 0);
    mfSetCurEntity(saved);
    gpLightEntity = nullptr;
}

// ---------------------------------------------------------------- warp zones

int CRender3DOpenGL::mfRenderWarpZone(SPortalGroup* group, SViewDef* outer)
{
    TRACE_TRY
    if (!group || group->mnSurfaces <= 0 || !outer)
        return 0;
    SViewDef view;
    memset(&view, 0, sizeof view);
    if (!mfSetupPortalView(group, group->mnEntity, outer, &view))
        return 0;
    mfLog("    ********** Start Render Portal **********\n");
    mfRenderView(&view);
    mfLog("    ********** End Render Portal **********\n");
    gView = *outer;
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
    mfDrawPortalSurfaces(group);
    mnPortalViews--;
    return 1;
    TRACE_CATCH("CRender3DOpenGL::mfRenderWarpZone")
}
