// The curved-patch element: construction, copy, destruction and the two
// collision slots the engine's traces call.
#include "RenderDll/Common/RendElements/RECurvePatch.h"
#include "Engine/World/Trace.h"
#include "engine/CurvWorld/CurvWorld.h"
#include "Shared/Malloc/MallocWindows.h"
#include <cstring>

// Sets up an empty curved patch, clones and frees it, and passes collision queries on to
// gcCurvWorld. A patch without a collision shape is valid and simply never hits. Clones share the
// vertices, error arrays and collision shape, so the loader's element must outlive them.
CRECurvePatch::CRECurvePatch()
{
    mnKind = eRE_CurvePatch;
    mnFlags = RE_FLAG_ENTITY_SPACE | RE_FLAG_LEAF_LISTED;
    mnKindWord = 1;
    mnLightMask = 0;
    mnLightFrame = 0;
    // Replaces the -1 that the base class gives this stamp and the contents.
    mnTraceStamp = 0;
    mnContents = 0;
    memset(mMins, 0, sizeof(mMins));
    memset(mMaxs, 0, sizeof(mMaxs));
    memset(mCentre, 0, sizeof(mCentre));
    mfRadius = 0;
    memset(mLodCentre, 0, sizeof(mLodCentre));
    mfLodRadius = 0;
    mpVerts = nullptr;
    mnWidth = mnHeight = 0;
    mpColErrors = nullptr;
    mpRowErrors = nullptr;
    mnPatchLightMask = 0;
    mpCollide = nullptr;
    mbOwner = 1;
}

CRECurvePatch::~CRECurvePatch()
{
    if (!mbOwner)
        return;
    if (mpVerts)
        gpMalloc->Free(mpVerts);
    // The collision shape is released through CCurvWorld, unlike the plain arrays around it, which
    // go back to gpMalloc.
    CCurvWorld::mfFreePatchCollide(mpCollide);
    if (mpColErrors)
        gpMalloc->Free(mpColErrors);
    if (mpRowErrors)
        gpMalloc->Free(mpRowErrors);
}

CRendElement* CRECurvePatch::mfClone()
{
    CRECurvePatch* copy = new CRECurvePatch(*this);
    copy->mbOwner = 0;
    return copy;
}

void CRECurvePatch::mfTrace(const STraceWork* work, const float* start, const float* end,
                            STrace* trace, int isPoint)
{
    // Returning here leaves the trace result as the caller passed it in.
    if (!mpCollide)
        return;
    gcCurvWorld.mfTraceThroughPatchCollide(work->mOffsets, start, end, trace, mpCollide, isPoint);
}

int CRECurvePatch::mfPositionTest(const STraceWork* work, const float* position,
                                  SPlane** nearestPlane, float* nearestDist)
{
    // Zero reports no overlap, and nearestPlane and nearestDist stay unwritten.
    if (!mpCollide)
        return 0;
    return gcCurvWorld.mfPositionTest(work->mBounds, work->mOffsets, position, mpCollide,
                                      nearestPlane, nearestDist);
}
