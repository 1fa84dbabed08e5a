#pragma once
// The render-list walk that both drivers share: sort, portals, sky, then the
// items batched by effector, fog volume and batch flag, with the entities'
// transforms, grid lighting and dynamic lights, and the view model's depth
// range. The driver class R supplies what its device makes different:
//   kWalkName, kWalkBadSort         its name in the crash history and the
//                                    text of a list that starts below the
//                                    portals
//   mfWalkBegin(), mfWalkSky()      the state before the walk, the sky
//   mfWalkEnd()                     the state after the last batch, entity 0
//   mfWalkDraws(ef)                 false for entries it leaves out
//   mfSetViewTransform()            loads the current entity's matrix
//   mfSetViewModelDepth(viewModel)  the depth range of the view model or
//                                    of the rest
//   mfWalkClock(), mfWalkLogSky(ms), mfWalkLogEffectors(ms)  the timings of
//                                    the log
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/BoneEntity.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderView.h"
#include "System/Win32/SystemDriver.h"

// The open batch and what the walk has applied.
struct SRenderListWalk
{
    enum { NO_OBJECT = -1 };
    bool       mbOpen = false;
    SEffector* mpEf = nullptr;
    int        mnFog = 0, mnFlag = 0;
    int        mnLightObj = NO_OBJECT, mnXformObj = NO_OBJECT;
    int        mnViewModel = 0;         // the range last applied
    bool       mbDLightsInObject = false;
    bool       mbHavePrev = false;
    uint32_t   mnPrevKey = 0;
    SEffector* mpKeyEf = nullptr;

    template <class R>
    void Flush(R* r)
    {
        if (mbOpen)
            r->mfRB_End();
        mbOpen = false;
    }

    static SEffector* Effector(int index)
    {
        return gpEffectorTable && index >= 0 && index < MAX_EF_SLOTS ? gpEffectorTable[index] : nullptr;
    }

    // One list entry: a new batch when the effector, fog volume or flag
    // changes, or when the entity whose lighting or transform the batch
    // uses does; then the element fills the batch.
    template <class R>
    void Fill(R* r, const SRenderItem& item)
    {
        if (mbHavePrev && item.mnKey == mnPrevKey)
        {
            if (mpKeyEf && item.mpElement)
                item.mpElement->mfFill();
            return;
        }
        mbHavePrev = true;
        mnPrevKey = item.mnKey;
        SEffector* ef = Effector(RenderItemEffector(item.mnKey));
        if (ef && !r->mfWalkDraws(ef))
            ef = nullptr;
        mpKeyEf = ef;
        if (!ef || !item.mpElement)
            return;
        int fog = (int)((item.mnKey >> RI_FOG_SHIFT) & 0x3F);
        int flag = (int)(item.mnKey & 1);
        int obj = (int)((item.mnKey >> RI_ENTITY_SHIFT) & 0x3FF);
        int lightObj = NO_OBJECT, xformObj = NO_OBJECT;
        if (obj > 0)
            (item.mpElement->mnFlags & RE_FLAG_ENTITY_SPACE ? xformObj : lightObj) = obj;
        bool sameBatch = mbOpen && ef == mpEf && fog == mnFog && flag == mnFlag;

        if (lightObj != mnLightObj)
        {
            if (!(lightObj != NO_OBJECT && sameBatch))
                Flush(r);
            mnLightObj = lightObj;
            gpLightEntity = lightObj != NO_OBJECT ? gfRenderEntity(lightObj) : nullptr;
            if (gpLightEntity)
            {
                gnCurEntity = 0;
                gpCurEntity = nullptr;
            }
        }
        if (xformObj != mnXformObj)
        {
            Flush(r);
            mnXformObj = xformObj;
            SRenderEntity* e = xformObj != NO_OBJECT ? gfRenderEntity(xformObj) : nullptr;
            r->mfSetCurEntity(e ? xformObj : 0);
            if (e)
            {
                if (e->mnModel < gModels.mnUse)
                    gpCurModel = gModels.mpData[e->mnModel];
                // Grid lighting: a view model at the eye, any other entity at
                // its origin.
                if (ef->mnFlags & EF_LIGHTING)
                    r->mfLightForPoint((e->mnFlags & RF_VIEWMODEL) ? gView.mOrigin : e->mOrigin);
                if (ef->mnFlags & EF_DYNLIGHTS)
                {
                    r->mfDLightsToObject();
                    mbDLightsInObject = true;
                }
            }
            else if (mbDLightsInObject)
            {
                r->mfDLightsToWorld();
                mbDLightsInObject = false;
            }
            r->mfSetViewTransform();
        }
        // The range follows the current entity; the open batch is drawn in
        // the range it was filled for.
        SRenderEntity* cur = gpCurEntity ? gpCurEntity : gpLightEntity;
        int            viewModel = cur && (cur->mnFlags & RF_VIEWMODEL) ? 1 : 0;
        if (viewModel != mnViewModel)
        {
            Flush(r);
            mnViewModel = viewModel;
            r->mfSetViewModelDepth(viewModel);
        }
        if (!mbOpen || ef != mpEf || fog != mnFog || flag != mnFlag)
        {
            Flush(r);
            gfRB_Start(ef, fog);
            mbOpen = true;
            mpEf = ef;
            mnFog = fog;
            mnFlag = flag;
        }
        item.mpElement->mfFill();
    }
};

// Draws the list entries first to last (held to the list): sorts them,
// draws the portals the list starts with, the sky, then the batches.
template <class R>
void gfRB_WalkList(R* r, int first, int last, bool log)
{
    if (last > MAX_RENDER_ITEMS)
        last = MAX_RENDER_ITEMS;
    if (first < 0)
        first = 0;
    if (last - first < 1)
        return;
    r->mnStatElements += last - first;
    int saved = gnCurEntity;
    gpLightEntity = nullptr;
    gfSortRenderItems(gRenderItems + first, last - first);
    SEffector* ef0 = SRenderListWalk::Effector(RenderItemEffector(gRenderItems[first].mnKey));
    if (ef0)
    {
        if (ef0->meSort < ES_Portal)
            gpSystem->mfFatal(R::kWalkBadSort, ef0->meSort, ef0->msName);
        if (ef0->meSort == ES_Portal)
            first += r->mfRenderPortals(gRenderItems + first, last - first);
    }
    r->mfWalkBegin();
    double t0 = log ? r->mfWalkClock() : 0;
    r->mfWalkSky();
    if (log)
        r->mfWalkLogSky(r->mfWalkClock() - t0);
    r->mfDLightsToWorld();
    double          t1 = log ? r->mfWalkClock() : 0;
    SRenderListWalk w;
    try
    {
        for (int i = first; i < last; i++)
            w.Fill(r, gRenderItems[i]);
    }
    catch (const char*)
    {
        throw;
    }
    catch (...)
    {
        gpSystem->mfPushHistory("%s::mfFillEffector", R::kWalkName);
        if (w.mpEf)
            gpSystem->mfPushHistory("(Effector: '%s')", w.mpEf->msName);
        throw;
    }
    w.Flush(r);
    if (log)
        r->mfWalkLogEffectors(r->mfWalkClock() - t1);
    r->mfWalkEnd();
    r->mfSetCurEntity(saved);
    gpLightEntity = nullptr;
}

// The walk; with a driver log open, a failure also records the walk in the
// crash history.
template <class R>
void gfRB_DrawAll(R* r, int first, int last)
{
    if (!r->mpLogFile)
    {
        gfRB_WalkList(r, first, last, false);
        return;
    }
    try
    {
        gfRB_WalkList(r, first, last, true);
    }
    catch (const char*)
    {
        throw;
    }
    catch (...)
    {
        gpSystem->mfPushHistory("%s::mfRB_DrawAllLog", R::kWalkName);
        throw;
    }
}
