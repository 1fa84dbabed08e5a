// Patch collision.
#include "engine/CurvWorld/CurvWorld.h"
#include "Engine/World/Trace.h"
#include "Shared/Malloc/MallocWindows.h"

CCurvWorld gcCurvWorld;

SPatchCollide* CCurvWorld::mfCreatePatchFacets(int, int, const float (*)[3])
{
    return nullptr;
}

void CCurvWorld::mfFreePatchCollide(SPatchCollide* pc)
{
    if (!pc)
        return;
    if (pc->planes)
        gpMalloc->Free(pc->planes);
    if (pc->facets)
        gpMalloc->Free(pc->facets);
    gpMalloc->Free(pc);
}

void CCurvWorld::mfTraceThroughPatchCollide(const float (*)[3], const float*, const float*, STrace*,
                                            const SPatchCollide*, int)
{
}

int CCurvWorld::mfPositionTest(const float (*)[3], const float (*)[3], const float*, const SPatchCollide*,
                               SPlane**, float*)
{
    return 0;
}
