// The render list and the batch calls the elements rely on.
#include "RenderDll/Common/RenderList.h"
#include <algorithm>
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderBuf.h"
#include "System/Win32/SystemDriver.h"

SRenderItem gRenderItems[MAX_RENDER_ITEMS];
int         gnRenderItems = 0;
int         gnRBOverflowWarned = 0;

int gfAddRenderItem(uint32_t key, CRendElement* element)
{
    if (gnRenderItems >= MAX_RENDER_ITEMS)
        return 0;
    gRenderItems[gnRenderItems].mnKey = key;
    gRenderItems[gnRenderItems].mpElement = element;
    gnRenderItems++;
    return 1;
}

void gfSortRenderItems(SRenderItem* items, int count)
{
    if (count < 2)
        return;
    std::sort(items, items + count,
              [](const SRenderItem& a, const SRenderItem& b) { return a.mnKey < b.mnKey; });
}

// Weak defaults, replaced by each driver's: the common code also runs
// without a driver (the test programs' stub renderers).
__attribute__((weak)) void gfRB_Start(SEffector* ef, int fogVolume)
{
    SRenderBuf& rb = gRenderBuf;
    rb.pCurEffector = ef;
    rb.nFogVolume = fogVolume;
    rb.nVerts = 0;
    rb.nIndices = 0;
    rb.nDynLightMask = 0;
    rb.pWritePtr = rb.pVerts;
    if (ef)
    {
        rb.pPasses = ef->mPasses.mpData;
        rb.nPasses = ef->mPasses.mnUse;
    }
}

__attribute__((weak)) void gfRB_StartHW(SEffector* ef) { gfRB_Start(ef, 0); }

int gfRB_CheckOverflow(int verts, int indices)
{
    SRenderBuf& rb = gRenderBuf;
    if (!rb.pVerts || !rb.pIndices || rb.nMaxVerts <= 0)
        return 0;
    if (rb.nVerts + verts < rb.nMaxVerts && rb.nIndices + indices < 3 * rb.nMaxTris)
        return 1;
    if (gpRenderer)
        gpRenderer->mfRB_End();
    if (verts >= rb.nMaxVerts || indices >= 3 * rb.nMaxTris)
    {
        if (!gnRBOverflowWarned)
        {
            gnRBOverflowWarned = 1;
            if (verts >= rb.nMaxVerts)
                gpSystem->mfPrintf(3, "gfRB_CheckOverflow: numVerts > MAX (%d > %d)\n", verts, rb.nMaxVerts);
            else
                gpSystem->mfPrintf(3, "gfRB_CheckOverflow: numIndices > MAX (%d > %d)\n", indices, 3 * rb.nMaxTris);
        }
        gfRB_Start(rb.pCurEffector, rb.nFogVolume);
        return 0;
    }
    gfRB_Start(rb.pCurEffector, rb.nFogVolume);
    return 1;
}
