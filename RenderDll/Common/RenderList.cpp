// The render list and the batch calls the elements rely on.
#include "RenderDll/Common/RenderList.h"
#include <algorithm>
#include <cstring>
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "System/Win32/SystemDriver.h"

// Collects the frame's elements as keyed pairs in one fixed array, sorts them, and prepares the
// batch they are filled into. An element asks gfRB_CheckOverflow for room, which ends a full batch
// through the renderer and starts it again. Starting a batch in fog builds its pass list in one
// static scratch array, the fog passes behind the effector's own; gfRB_FreeScratch has to empty
// that array before the next such start.
SRenderItem gRenderItems[MAX_RENDER_ITEMS];
int         gnRenderItems = 0;
int         gnRBOverflowWarned = 0;

// Stores only the pointer, so the element must outlive the walk that draws the list.
int gfAddRenderItem(uint32_t key, CRendElement* element)
{
    if (gnRenderItems >= MAX_RENDER_ITEMS)
        return 0;
    gRenderItems[gnRenderItems].mnKey = key;
    gRenderItems[gnRenderItems].mpElement = element;
    gnRenderItems++;
    return 1;
}

// The highest key bits decide first: sort class, then entity, effector, fog volume and the lit
// bit. std::sort is not stable, so entries with equal keys may come out in either order.
void gfSortRenderItems(SRenderItem* items, int count)
{
    if (count < 2)
        return;
    std::sort(items, items + count,
              [](const SRenderItem& a, const SRenderItem& b) { return a.mnKey < b.mnKey; });
}

static SEfPass gScratch[RB_SCRATCH_PASSES];
SEfPass* const gpScratchPasses = gScratch;
// Scratch entries from this one on are fog passes the start appended.
static int gnScratchFirstFog = 0;
static int gnScratchUsed = 0;

// A pass in an effector's own array lies outside the range and gives false; after gfRB_FreeScratch
// the range is empty.
bool gfRB_IsFogPass(const SEfPass* pass)
{
    return pass >= gScratch + gnScratchFirstFog && pass < gScratch + gnScratchUsed;
}

void gfRB_FreeScratch()
{
    // Only the appended passes are freed. The entries before them are bitwise copies that still
    // point at the effector's data, so they are just wiped.
    for (int i = gnScratchFirstFog; i < gnScratchUsed; i++)
        EfFreePass(&gScratch[i]);
    memset(static_cast<void*>(gScratch), 0, sizeof gScratch);
    gnScratchFirstFog = gnScratchUsed = 0;
    gRenderBuf.nScratchPasses = 0;
}

// The caller checks for room first. The entry is cleared without freeing what it held.
static void AppendFogPass(int rgbGen, int alphaGen, uint32_t blend)
{
    SEfPass& p = gScratch[gnScratchUsed++];
    memset(static_cast<void*>(&p), 0, sizeof p);
    p.mnRGBGen = rgbGen;
    p.mnAlphaGen = alphaGen;
    p.mnBlend = blend;
    STexLayer* layer = STexLayer::mfNew();
    layer->mpTexPic = gpRenderer ? gpRenderer->mpWhiteTex : nullptr;
    layer->mnTexGen = 0;
    layer->mnEnvMode = TCO_Modulate;
    layer->mbLightmap = 0;
    p.mLayers.mfAddElem(layer);
}

// Fog number 0 means no fog, so valid indices start at 1.
static SFogVolume* FogVolume(int n)
{
    if (!gpCurWorld || n <= 0 || n >= gpCurWorld->mNumFogs || n >= gpCurWorld->mFogs.mnUse)
        return nullptr;
    return &gpCurWorld->mFogs.mpData[n];
}

void gfRB_StartPasses(SEffector* ef, int fogVolume)
{
    SRenderBuf& rb = gRenderBuf;
    int own = ef ? ef->mPasses.mnUse : 0;
    rb.pPasses = ef ? ef->mPasses.mpData : nullptr;
    rb.nPasses = own;
    rb.nFogVolume = 0;
    rb.pFogVolume = nullptr;
    if (ef && fogVolume && !CV_r_NoFog.mnValue)
    {
        rb.nFogVolume = fogVolume;
        rb.pFogVolume = FogVolume(fogVolume);
        if (own > RB_SCRATCH_PASSES)
            gpSystem->mfPrintf(3, "overflowed Effector layer in Effector '%s'\n", ef->msName);
        else
        {
            // A shallow copy: whatever the passes point to stays shared with the effector.
            if (own > 0)
                memcpy(static_cast<void*>(gScratch), ef->mPasses.mpData, sizeof(SEfPass) * (size_t)own);
            gnScratchFirstFog = gnScratchUsed = own;
            rb.pPasses = gScratch;
            if (!CV_r_FogNoTess.mnValue)
            {
                // One entry stays free: 30 own passes plus one fog pass make 31, as do 29 plus
                // two.
                if (!CV_r_TwoPartFog.mnValue && own < 31)
                    AppendFogPass(ECG_Fog8, 9, 0x65);
                else if (CV_r_TwoPartFog.mnValue && own < 30)
                {
                    AppendFogPass(ECG_Fog9, 10, 0x13);
                    AppendFogPass(ECG_Fog10, 11, 0x22);
                }
                else
                    gpSystem->mfPrintf(3, "overflowed Effector layer in Effector '%s'\n", ef->msName);
            }
            rb.nPasses = gnScratchUsed;
            rb.nScratchPasses = gnScratchUsed;
            // Hides the last pass from drawing, while nScratchPasses still counts it: with 2 own
            // passes and one fog pass, nPasses is 2 and nScratchPasses 3.
            if (!CV_r_FogNoTess.mnValue && !(ef->mnFlags & EF_FOGONLY) && own > 0 && (gScratch[0].mnBlend & 0xFF) &&
                gScratch[0].mnFogAdjust)
                rb.nPasses--;
        }
    }
    rb.pCurPasses = rb.pPasses;
}

// Weak defaults each driver replaces: the common code also runs without one (tests' stub renderers).
__attribute__((weak)) void gfRB_Start(SEffector* ef, int fogVolume)
{
    SRenderBuf& rb = gRenderBuf;
    rb.pCurEffector = ef;
    rb.nFogVolume = fogVolume;
    rb.nVerts = 0;
    rb.nIndices = 0;
    rb.nDynLightMask = 0;
    rb.pWritePtr = rb.pVerts;
    // Without an effector the previous pass list stays in place.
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
    // Strictly less: with nMaxVerts 1000, 900 filled and 100 asked for, the batch is flushed.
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
        // The old batch has already been ended, so a fresh one is opened even though this element
        // is skipped.
        gfRB_Start(rb.pCurEffector, rb.nFogVolume);
        return 0;
    }
    gfRB_Start(rb.pCurEffector, rb.nFogVolume);
    return 1;
}
