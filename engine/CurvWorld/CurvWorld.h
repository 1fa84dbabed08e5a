#pragma once
// Patch collision: a curved patch's control grid turned into convex facets
// with bevels, traced by moving boxes and points.
#include "Shared/Basic/MathLib.h"

struct STrace;

enum
{
    MAX_PGRID_SIZE = 129,
    MAX_PATCH_PLANES = 2048,
    MAX_PATCH_FACETS = 1024,
    MAX_FACET_BEVELS = 26,
    // The borders and bevels, then the surface plane turned round, which
    // closes the facet behind: a hit on it is a hit from the back.
    MAX_FACET_BORDERS = MAX_FACET_BEVELS + 1,
    MAX_POINTS_ON_WINDING = 64,
};

struct SPatchPlane
{
    float normal[3];
    float dist;
    int   signbits;
    int   normalindex;
};

struct SFacet
{
    int surfacePlane;
    int numBorders;
    int borderPlanes[MAX_FACET_BORDERS];
    int borderInward[MAX_FACET_BORDERS];
    int borderNoAdjust[MAX_FACET_BORDERS];
};

struct SPatchCollide
{
    float        mins[3];
    float        maxs[3];
    int          numPlanes;
    SPatchPlane* planes;
    int          numFacets;
    SFacet*      facets;
};

struct SPatchGrid
{
    int   width;
    int   height;
    int   wrapWidth;
    int   wrapHeight;
    float points[MAX_PGRID_SIZE][MAX_PGRID_SIZE][3];   // [column][row]
};

struct SWinding
{
    int   numpoints;
    float p[4][3];      // allocated larger
};

class CCurvWorld
{
public:
    // Statistics and the first mixed-sides facet.
    int   mnWindingPoints = 0;
    int   mnActiveWindings = 0;
    int   mnWindingAllocs = 0;
    int   mnPeakWindings = 0;
    int   mnGridCells = 0;
    int   mbDebugFacet = 0;
    float mDebugFacet[4][3] = {};

    int         mNumPatchPlanes = 0;
    SPatchPlane mPatchPlanes[MAX_PATCH_PLANES];
    int         mNumPatchFacets = 0;
    SFacet      mPatchFacets[MAX_PATCH_FACETS];

    // Builds the collision shape of a width x height grid of points (row 0 first).
    SPatchCollide* mfCreatePatchFacets(int width, int height, const float (*points)[3]);
    static void    mfFreePatchCollide(SPatchCollide* pc);

    // Lowers the trace's fraction when a facet is hit earlier.
    void mfTraceThroughPatchCollide(const float (*offsets)[3], const float* start, const float* end,
                                    STrace* trace, const SPatchCollide* pc, int isPoint);
    // 1 when the box (absolute bounds) at the position overlaps a facet.
    int  mfPositionTest(const float (*bounds)[3], const float (*offsets)[3], const float* position,
                        const SPatchCollide* pc, SPlane** nearestPlane, float* nearestDist);
};

extern CCurvWorld gcCurvWorld;
