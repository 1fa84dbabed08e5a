// Patch collision: the control grid refined until straight segments follow
// the curve within 16 units, every cell one or two convex facets bounded by
// planes, and bevels so that axis-aligned boxes collide correctly.
#include "engine/CurvWorld/CurvWorld.h"
#include "Engine/World/Trace.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>

// The winding helpers update the counters of this object directly. Its plane and facet arrays are
// scratch space that PatchCollideFromGrid restarts from zero for each patch.
CCurvWorld gcCurvWorld;

namespace {

const float POINT_EPSILON = 0.1f;
// Half-width of the band in which a point counts as lying on a plane. FindPlane uses it to share
// planes and PointOnPlaneSide to sort corners.
const float PLANE_TRI_EPSILON = 0.1f;
// Together with DIST_EPSILON this is the strict comparison of PlaneEqual, used for bevels, where
// FindPlane's point test would be too loose.
const float NORMAL_EPSILON = 0.0001f;
const float DIST_EPSILON = 0.02f;
const float SUBDIVIDE_DISTANCE = 16.0f;
// Traces stop this far in front of a plane, so that the next move does not start on the surface or
// behind it through rounding.
const float SURFACE_CLIP_EPSILON = 0.125f;
const float WRAP_POINT_EPSILON = 0.1f;
// Written over numpoints when a winding is freed, so that FreeWinding can recognise a second free.
const unsigned FREED_WINDING = 0xdeaddeadu;

typedef float vec3[3];

inline float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void Sub(const float* a, const float* b, float* o) { o[0] = a[0] - b[0]; o[1] = a[1] - b[1]; o[2] = a[2] - b[2]; }
inline void Cross(const float* a, const float* b, float* o)
{
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
}
// Returns the length before scaling. A zero vector is left as it is and returns 0, which callers
// use to detect degenerate triangles and edges parallel to an axis.
inline float Normalize(float* v)
{
    float l = sqrtf(Dot(v, v));
    if (l)
        for (int k = 0; k < 3; k++)
            v[k] /= l;
    return l;
}

bool SamePoint(const float* a, const float* b)
{
    for (int k = 0; k < 3; k++)
        if (fabsf(a[k] - b[k]) > POINT_EPSILON)
            return false;
    return true;
}

// Bit k is set when component k is negative, so (-0.6, 0, 0.8) gives 1 and (0, -0.6, -0.8) gives
// 6. The result indexes the eight box offsets in the traces.
int SignBits(const float* n)
{
    int bits = 0;
    for (int k = 0; k < 3; k++)
        if (n[k] < 0)
            bits |= 1 << k;
    return bits;
}

// Picks the table normal with the largest dot product. The start value -2 lies below -1, the
// smallest dot product of two unit vectors, so the first entry is accepted.
int NormalIndex(const float* n)
{
    int best = 0;
    float bestDot = -2;
    for (int i = 0; i < NUMVERTEXNORMALS; i++)
    {
        float d = Dot(n, gNormalTable[i]);
        if (d > bestDot)
        {
            bestDot = d;
            best = i;
        }
    }
    return best;
}

// ---------------------------------------------------------------- windings

// The live windings, so that a fatal error in the middle of a patch frees them.
SWinding* gLiveWindings[64];
int       gnLiveWindings = 0;

// The argument is capacity, not a point count: numpoints starts at 0 and the caller must set it.
// The winding counters therefore add up capacity too.
SWinding* AllocWinding(int points)
{
    size_t size = sizeof(int) + sizeof(float) * 3 * (size_t)points;
    SWinding* w = (SWinding*)gpMalloc->Malloc(size, "malloc");
    memset(w, 0, size);
    if (gnLiveWindings < 64)
        gLiveWindings[gnLiveWindings++] = w;
    gcCurvWorld.mnWindingAllocs++;
    gcCurvWorld.mnWindingPoints += points;
    gcCurvWorld.mnActiveWindings++;
    if (gcCurvWorld.mnActiveWindings > gcCurvWorld.mnPeakWindings)
        gcCurvWorld.mnPeakWindings = gcCurvWorld.mnActiveWindings;
    return w;
}

// Null is accepted. The counters and the live list are updated here, so windings must be freed
// through this function and not directly through gpMalloc.
void FreeWinding(SWinding* w)
{
    if (!w)
        return;
    if (*(unsigned*)w == FREED_WINDING)
    {
        gpSystem->mfPrintf(3, "mfFreeWinding: freed a freed winding\n");
        return;
    }
    *(unsigned*)w = FREED_WINDING;
    gcCurvWorld.mnActiveWindings--;
    for (int i = 0; i < gnLiveWindings; i++)
        if (gLiveWindings[i] == w)
        {
            // The last entry fills the gap; the order of the list does not matter.
            gLiveWindings[i] = gLiveWindings[--gnLiveWindings];
            break;
        }
    gpMalloc->Free(w);
}

// Frees from the end; FreeWinding takes the entry off the list, which is what moves this loop on.
// mfCreatePatchFacets calls it when building a patch throws.
void FreeLiveWindings()
{
    while (gnLiveWindings > 0)
        FreeWinding(gLiveWindings[gnLiveWindings - 1]);
}

// Lets AddFacetBevels try a clip without losing the original, since ClipWinding frees its input
// when it cuts it.
SWinding* CopyWinding(const SWinding* w)
{
    SWinding* c = AllocWinding(w->numpoints);
    c->numpoints = w->numpoints;
    memcpy(c->p, w->p, sizeof(float) * 3 * (size_t)w->numpoints);
    return c;
}

// Builds a square in the plane, centred on the plane's point nearest the origin and reaching 32768
// units each way. For normal (0, 0, 1) and distance 10, up is (1, 0, 0), right is (0, -1, 0) and
// the first corner is (32768, 32768, 10). Callers then clip it down to a facet.
SWinding* BaseWindingForPlane(const float* normal, float dist)
{
    int x = -1;
    float max = -99999;
    for (int k = 0; k < 3; k++)
    {
        float v = fabsf(normal[k]);
        if (v > max)
        {
            x = k;
            max = v;
        }
    }
    if (x == -1 || max <= 0)
        gpSystem->mfFatal("CCurvWorld::mfBaseWindingForPlane: no axis found");
    float up[3] = { 0, 0, 0 };
    // The helper axis must differ from the normal's largest axis; were it parallel to the normal,
    // nothing would remain after the projection below.
    if (x == 2)
        up[0] = 1;
    else
        up[2] = 1;
    // Removing the part along the normal puts the vector into the plane, and normalizing restores
    // the length lost by that.
    float v = Dot(up, normal);
    for (int k = 0; k < 3; k++)
        up[k] -= v * normal[k];
    Normalize(up);
    float org[3], right[3];
    for (int k = 0; k < 3; k++)
        org[k] = normal[k] * dist;
    Cross(up, normal, right);
    const float size = 32768;
    for (int k = 0; k < 3; k++)
    {
        up[k] *= size;
        right[k] *= size;
    }
    SWinding* w = AllocWinding(4);
    for (int k = 0; k < 3; k++)
    {
        w->p[0][k] = org[k] - right[k] + up[k];
        w->p[1][k] = org[k] + right[k] + up[k];
        w->p[2][k] = org[k] + right[k] - up[k];
        w->p[3][k] = org[k] - right[k] - up[k];
    }
    w->numpoints = 4;
    return w;
}

// Clips in place; a winding wholly behind becomes null.
void ClipWinding(SWinding** inout, const float* normal, float dist, float epsilon)
{
    // The front side of the plane is what survives. Callers with a plane that faces out of the
    // facet must negate it first.
    SWinding* in = *inout;
    int n = in->numpoints;
    float dists[MAX_POINTS_ON_WINDING + 4];
    int sides[MAX_POINTS_ON_WINDING + 4];
    int counts[3] = { 0, 0, 0 };
    for (int i = 0; i < n; i++)
    {
        float d = Dot(in->p[i], normal) - dist;
        dists[i] = d;
        // 0 is in front, 1 behind and 2 on the plane. With an epsilon of 0.1, distances of 0.5,
        // -0.5 and 0.05 give 0, 1 and 2.
        sides[i] = d > epsilon ? 0 : d < -epsilon ? 1 : 2;
        counts[sides[i]]++;
    }
    // Repeating the first point at the end lets the loop below look at i + 1 for the closing edge
    // without a wrap.
    sides[n] = sides[0];
    dists[n] = dists[0];
    // A winding that lies entirely on the plane has no front point either, so it is dropped as
    // well. Callers must test for null before they clip again.
    if (!counts[0])
    {
        FreeWinding(in);
        *inout = nullptr;
        return;
    }
    // Nothing lies behind, so the caller keeps the same winding, without a new allocation.
    if (!counts[1])
        return;
    // A plane cuts a convex polygon in at most two places, so one extra point is enough and four
    // leave room for rounding.
    int maxpts = n + 4;
    SWinding* w = AllocWinding(maxpts);
    int out = 0;
    for (int i = 0; i < n; i++)
    {
        const float* p1 = in->p[i];
        if (sides[i] == 2)
        {
            memcpy(w->p[out++], p1, sizeof(float) * 3);
            continue;
        }
        if (sides[i] == 0)
            memcpy(w->p[out++], p1, sizeof(float) * 3);
        // A new point is needed just where the edge goes from one side to the other. An end that
        // lies on the plane is copied in its own turn, and adding it here would duplicate it.
        if (sides[i + 1] == 2 || sides[i + 1] == sides[i])
            continue;
        const float* p2 = in->p[(i + 1) % n];
        // Fraction of the edge at which it meets the plane: distances 3 and -1 give 3 / 4 = 0.75.
        float dot = dists[i] / (dists[i] - dists[i + 1]);
        for (int k = 0; k < 3; k++)
        {
            // On an axial plane the coordinate is known exactly, so it is taken from the distance
            // and not interpolated, which avoids rounding drift over repeated clips.
            if (normal[k] == 1)
                w->p[out][k] = dist;
            else if (normal[k] == -1)
                w->p[out][k] = -dist;
            else
                w->p[out][k] = p1[k] + dot * (p2[k] - p1[k]);
        }
        out++;
        if (out > maxpts)
            gpSystem->mfFatal("CCurvWorld::mfClipWinding: points exceeded estimate");
    }
    if (out > maxpts)
        gpSystem->mfFatal("CCurvWorld::mfClipWinding: points exceeded estimate");
    // A larger winding would overrun the fixed side and distance arrays at the next clip.
    if (out > MAX_POINTS_ON_WINDING)
        gpSystem->mfFatal("CCurvWorld::mfClipWinding: MAX_POINTS_ON_WINDING");
    w->numpoints = out;
    FreeWinding(in);
    *inout = w;
}

// ---------------------------------------------------------------- grid

void Transpose(SPatchGrid* g)
{
    // Swapping over the larger dimension covers non-square grids: a 5 by 3 grid swaps within a 5
    // by 5 square and becomes 3 by 5. Starting j at i + 1 swaps each pair once; a full loop would
    // swap it back.
    int n = g->width > g->height ? g->width : g->height;
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            for (int k = 0; k < 3; k++)
            {
                float t = g->points[i][j][k];
                g->points[i][j][k] = g->points[j][i][k];
                g->points[j][i][k] = t;
            }
    int t = g->width;
    g->width = g->height;
    g->height = t;
    t = g->wrapWidth;
    g->wrapWidth = g->wrapHeight;
    g->wrapHeight = t;
}

// The grid wraps when its first and last columns agree in every row, within the tolerance on each
// axis. Just the width direction is tested, so the caller repeats the test after Transpose to
// cover the other one.
void SetWrapWidth(SPatchGrid* g)
{
    int j;
    for (j = 0; j < g->height; j++)
    {
        int k;
        for (k = 0; k < 3; k++)
            if (fabsf(g->points[0][j][k] - g->points[g->width - 1][j][k]) > WRAP_POINT_EPSILON)
                break;
        if (k != 3)
            break;
    }
    g->wrapWidth = j == g->height;
}

// Compares the curve's middle, (a + 2b + c) / 4, with the middle of the chord, (a + c) / 2. With a
// = (0, 0, 0), b = (64, 0, 32) and c = (128, 0, 0) they are 16 units apart, so the span is split;
// with 30 in place of 32 the gap is 15 and it is not.
bool NeedsSubdivision(const float* a, const float* b, const float* c)
{
    float cmid[3], lmid[3], d[3];
    for (int k = 0; k < 3; k++)
    {
        lmid[k] = (a[k] + c[k]) * 0.5f;
        cmid[k] = ((a[k] + b[k]) * 0.5f + (b[k] + c[k]) * 0.5f) * 0.5f;
        d[k] = cmid[k] - lmid[k];
    }
    return sqrtf(Dot(d, d)) >= SUBDIVIDE_DISTANCE;
}

// Walks over spans of three columns: two end points on the curve and a control point between them.
// One row that bends too much splits the whole column, which keeps the grid rectangular.
void SubdivideColumns(SPatchGrid* g)
{
    for (int i = 0; i < g->width - 2;)
    {
        int j;
        for (j = 0; j < g->height; j++)
            if (NeedsSubdivision(g->points[i][j], g->points[i + 1][j], g->points[i + 2][j]))
                break;
        if (j == g->height)
        {
            // Straight enough: drop the middle column.
            for (j = 0; j < g->height; j++)
            {
                for (int k = i + 1; k < g->width - 1; k++)
                    memcpy(g->points[k][j], g->points[k + 1][j], sizeof(float) * 3);
            }
            // The span's old end column has moved to i + 1, so stepping by one makes it the start
            // of the next span.
            g->width--;
            i++;
            continue;
        }
        if (g->width + 2 > MAX_PGRID_SIZE)
        {
            // No room to refine: keep the column.
            i += 2;
            continue;
        }
        // Splits the span into two that follow the same curve: (0, 0, 0), (64, 0, 32), (128, 0, 0)
        // gets the new inner points (32, 0, 16), (64, 0, 16) and (96, 0, 16). i does not move, so
        // the first half is tested again.
        for (j = 0; j < g->height; j++)
        {
            float prev[3], mid[3], next[3];
            for (int k = 0; k < 3; k++)
            {
                prev[k] = (g->points[i][j][k] + g->points[i + 1][j][k]) * 0.5f;
                next[k] = (g->points[i + 1][j][k] + g->points[i + 2][j][k]) * 0.5f;
                mid[k] = (prev[k] + next[k]) * 0.5f;
            }
            // Columns from i + 2 on move up by two, starting with the last; in the other order a
            // column would be overwritten before it was copied.
            for (int k = g->width - 1; k > i + 1; k--)
                memcpy(g->points[k + 2][j], g->points[k][j], sizeof(float) * 3);
            memcpy(g->points[i + 1][j], prev, sizeof(prev));
            memcpy(g->points[i + 2][j], mid, sizeof(mid));
            memcpy(g->points[i + 3][j], next, sizeof(next));
        }
        g->width += 2;
    }
}

// Drops a column that matches its left neighbour in every row, since the cells between them would
// have no area. One row that differs keeps it.
void RemoveDegenerateColumns(SPatchGrid* g)
{
    for (int i = 0; i < g->width - 1; i++)
    {
        int j;
        for (j = 0; j < g->height; j++)
            if (!SamePoint(g->points[i][j], g->points[i + 1][j]))
                break;
        if (j != g->height)
            continue;
        for (j = 0; j < g->height; j++)
            for (int k = i + 1; k < g->width - 1; k++)
                memcpy(g->points[k][j], g->points[k + 1][j], sizeof(float) * 3);
        g->width--;
        // Stays on the same column, because the one that just moved next to it may be a duplicate
        // too.
        i--;
    }
}

// ---------------------------------------------------------------- planes

bool PlaneFromPoints(float* plane, const float* a, const float* b, const float* c)
{
    float d1[3], d2[3];
    Sub(b, a, d1);
    Sub(c, a, d2);
    // The order fixes which way the plane faces: (0, 0, 0), (1, 0, 0), (0, 1, 0) gives the normal
    // (0, 0, -1). Swapping two points turns it around, which EdgePlaneNum relies on.
    Cross(d2, d1, plane);
    // Points on one line, or repeated points, span no plane; FindPlane turns this into -1.
    if (Normalize(plane) == 0)
        return false;
    plane[3] = Dot(a, plane);
    return true;
}

// Accepts the same plane facing either way: (0, 0, 1) at 8 matches (0, 0, -1) at -8 with flipped
// set to 1. Without a match flipped is left unwritten.
bool PlaneEqual(const SPatchPlane* p, const float* plane, int* flipped)
{
    if (fabsf(p->normal[0] - plane[0]) < NORMAL_EPSILON && fabsf(p->normal[1] - plane[1]) < NORMAL_EPSILON &&
        fabsf(p->normal[2] - plane[2]) < NORMAL_EPSILON && fabsf(p->dist - plane[3]) < DIST_EPSILON)
    {
        *flipped = 0;
        return true;
    }
    if (fabsf(p->normal[0] + plane[0]) < NORMAL_EPSILON && fabsf(p->normal[1] + plane[1]) < NORMAL_EPSILON &&
        fabsf(p->normal[2] + plane[2]) < NORMAL_EPSILON && fabsf(p->dist + plane[3]) < DIST_EPSILON)
    {
        *flipped = 1;
        return true;
    }
    return false;
}

// Appends without looking for a duplicate, which is the task of the two finders. The sign bits and
// normal index are stored here so that traces need not work them out again.
int AddPlane(CCurvWorld& cw, const float* plane)
{
    if (cw.mNumPatchPlanes >= MAX_PATCH_PLANES)
        gpSystem->mfFatal("MAX_PATCH_PLANES");
    SPatchPlane& p = cw.mPatchPlanes[cw.mNumPatchPlanes];
    memcpy(p.normal, plane, sizeof(float) * 3);
    p.dist = plane[3];
    p.signbits = SignBits(p.normal);
    p.normalindex = NormalIndex(p.normal);
    return cw.mNumPatchPlanes++;
}

// Reuses the first stored plane that faces the same way and passes within 0.1 of all three points,
// else adds a new one. Nearly flat neighbours thus get the same index, and PatchCollideFromGrid
// detects flatness by comparing indices. Returns -1 for a degenerate triangle.
int FindPlane(CCurvWorld& cw, const float* a, const float* b, const float* c)
{
    float plane[4];
    if (!PlaneFromPoints(plane, a, b, c))
        return -1;
    for (int i = 0; i < cw.mNumPatchPlanes; i++)
    {
        const SPatchPlane& p = cw.mPatchPlanes[i];
        if (Dot(plane, p.normal) < 0)
            continue;
        if (fabsf(Dot(a, p.normal) - p.dist) > PLANE_TRI_EPSILON)
            continue;
        if (fabsf(Dot(b, p.normal) - p.dist) > PLANE_TRI_EPSILON)
            continue;
        if (fabsf(Dot(c, p.normal) - p.dist) > PLANE_TRI_EPSILON)
            continue;
        return i;
    }
    return AddPlane(cw, plane);
}

// Compares the plane itself and not three points. If flipped comes back as 1, the stored plane
// faces against the one asked for; a newly added plane is unflipped.
int FindPlaneExact(CCurvWorld& cw, const float* plane, int* flipped)
{
    for (int i = 0; i < cw.mNumPatchPlanes; i++)
        if (PlaneEqual(&cw.mPatchPlanes[i], plane, flipped))
            return i;
    *flipped = 0;
    return AddPlane(cw, plane);
}

int PointOnPlaneSide(const float* p, const SPatchPlane& plane)
{
    float d = Dot(p, plane.normal) - plane.dist;
    if (d > PLANE_TRI_EPSILON)
        return 0;   // front
    if (d < -PLANE_TRI_EPSILON)
        return 1;   // back
    return 2;       // on
}

struct SGridPlanes
{
    int (*p)[MAX_PGRID_SIZE][2];
};

// When one triangle of a cell has collapsed, its -1 is replaced by the plane of the other
// triangle. A cell with neither plane has no normal to offer and is fatal.
int GridPlane(int planes[][MAX_PGRID_SIZE][2], int i, int j, int tri)
{
    int p = planes[i][j][tri];
    if (p != -1)
        return p;
    p = planes[i][j][!tri];
    if (p != -1)
        return p;
    gpSystem->mfFatal("CCurvWorld::mfGridPlane unresolvable");
    return -1;
}

// Makes the plane that stands on one edge of a cell, at right angles to the surface. The normal is
// taken from the triangle that owns the edge: 0 for top and right, 1 for bottom and left.
int EdgePlaneNum(CCurvWorld& cw, SPatchGrid* g, int planes[][MAX_PGRID_SIZE][2], int i, int j, int k)
{
    const float *p1, *p2;
    float up[3];
    int pn;
    switch (k)
    {
    case 0: // top
        p1 = g->points[i][j];
        p2 = g->points[i + 1][j];
        pn = GridPlane(planes, i, j, 0);
        break;
    case 2: // bottom
        p1 = g->points[i][j + 1];
        p2 = g->points[i + 1][j + 1];
        pn = GridPlane(planes, i, j, 1);
        break;
    case 3: // left
        p1 = g->points[i][j];
        p2 = g->points[i][j + 1];
        pn = GridPlane(planes, i, j, 1);
        break;
    case 1: // right
        p1 = g->points[i + 1][j];
        p2 = g->points[i + 1][j + 1];
        pn = GridPlane(planes, i, j, 0);
        break;
    case 4: // diagonal from triangle 0
        p1 = g->points[i + 1][j + 1];
        p2 = g->points[i][j];
        pn = GridPlane(planes, i, j, 0);
        break;
    case 5: // diagonal from triangle 1
        p1 = g->points[i][j];
        p2 = g->points[i + 1][j + 1];
        pn = GridPlane(planes, i, j, 1);
        break;
    default:
        gpSystem->mfFatal("CCurvWorld::mfEdgePlaneNum: bad type");
    }
    // A third point, 4 units off the surface along its normal, makes the plane contain both the
    // edge and the normal.
    for (int c = 0; c < 3; c++)
        up[c] = p1[c] + 4 * cw.mPatchPlanes[pn].normal[c];
    // The result may face into the cell or out of it. On a flat cell the top plane faces out and
    // the left plane faces in, which is why SetBorderInward has to follow.
    if (k == 0 || k == 3 || k == 4)
        return FindPlane(cw, p1, p2, up);
    return FindPlane(cw, p2, p1, up);
}

// Finds out which way the border planes face by sorting the facet's corners against them. The
// parameter selects the corners: -1 for the whole cell, 0 or 1 for one triangle.
void SetBorderInward(CCurvWorld& cw, SFacet* f, SPatchGrid* g, int i, int j, int which)
{
    const float* points[4];
    int n;
    switch (which)
    {
    case -1:
        points[0] = g->points[i][j];
        points[1] = g->points[i + 1][j];
        points[2] = g->points[i + 1][j + 1];
        points[3] = g->points[i][j + 1];
        n = 4;
        break;
    case 0:
        points[0] = g->points[i][j];
        points[1] = g->points[i + 1][j];
        points[2] = g->points[i + 1][j + 1];
        n = 3;
        break;
    case 1:
        points[0] = g->points[i + 1][j + 1];
        points[1] = g->points[i][j + 1];
        points[2] = g->points[i][j];
        n = 3;
        break;
    default:
        gpSystem->mfFatal("CCurvWorld::mfSetBorderInward: bad parameter %d", which);
    }
    for (int k = 0; k < f->numBorders; k++)
    {
        int front = 0, back = 0;
        for (int l = 0; l < n; l++)
        {
            int side = PointOnPlaneSide(points[l], cw.mPatchPlanes[f->borderPlanes[k]]);
            if (side == 0)
                front++;
            else if (side == 1)
                back++;
        }
        // Corners in front mean that the plane faces the facet. If every corner lies on the plane
        // it bounds nothing, and the -1 stored for it makes ValidateFacet reject the facet.
        if (front && !back)
            f->borderInward[k] = 1;
        else if (back && !front)
            f->borderInward[k] = 0;
        else if (!front && !back)
            f->borderPlanes[k] = -1;
        else
        {
            gpSystem->mfPrintf(3, "CCurvWorld::mfSetBorderInward: mixed plane sides\n");
            f->borderInward[k] = 0;
            // Just the first bad cell is kept for debugging.
            if (!cw.mbDebugFacet)
            {
                cw.mbDebugFacet = 1;
                memcpy(cw.mDebugFacet[0], g->points[i][j], sizeof(float) * 3);
                memcpy(cw.mDebugFacet[1], g->points[i + 1][j], sizeof(float) * 3);
                memcpy(cw.mDebugFacet[2], g->points[i + 1][j + 1], sizeof(float) * 3);
                memcpy(cw.mDebugFacet[3], g->points[i][j + 1], sizeof(float) * 3);
            }
        }
    }
}

// Clips a huge square by the borders to see what facet they enclose. The facet is refused when a
// plane is missing, when nothing remains or when the remainder is too large.
bool ValidateFacet(CCurvWorld& cw, const SFacet* f)
{
    if (f->surfacePlane == -1)
        return false;
    const SPatchPlane& sp = cw.mPatchPlanes[f->surfacePlane];
    SWinding* w = BaseWindingForPlane(sp.normal, sp.dist);
    for (int j = 0; j < f->numBorders && w; j++)
    {
        if (f->borderPlanes[j] == -1)
        {
            FreeWinding(w);
            return false;
        }
        const SPatchPlane& bp = cw.mPatchPlanes[f->borderPlanes[j]];
        float n[3], d;
        // ClipWinding keeps the front, so a border that faces out is turned around first.
        if (!f->borderInward[j])
        {
            for (int k = 0; k < 3; k++)
                n[k] = -bp.normal[k];
            d = -bp.dist;
        }
        else
        {
            memcpy(n, bp.normal, sizeof(n));
            d = bp.dist;
        }
        ClipWinding(&w, n, d, 0.1f);
    }
    if (!w)
        return false;
    float mins[3] = { 1e30f, 1e30f, 1e30f }, maxs[3] = { -1e30f, -1e30f, -1e30f };
    for (int i = 0; i < w->numpoints; i++)
        for (int k = 0; k < 3; k++)
        {
            mins[k] = fminf(mins[k], w->p[i][k]);
            maxs[k] = fmaxf(maxs[k], w->p[i][k]);
        }
    FreeWinding(w);
    // Borders that fail to close around the facet leave part of the 32768-unit square standing,
    // and this limit catches it.
    for (int k = 0; k < 3; k++)
        if (maxs[k] - mins[k] > 4096)
            return false;
    return true;
}

// The last border: the surface plane facing inward, so that a box trace is
// held to the facet's thickness and a hit on this border (from behind) is
// the one the box trace leaves out.
void CloseFacetBack(SFacet* f)
{
    // The point trace is not affected by this border: its crossing equals the surface hit, so it
    // does not come before it.
    f->borderPlanes[f->numBorders] = f->surfacePlane;
    f->borderNoAdjust[f->numBorders] = 0;
    f->borderInward[f->numBorders] = 1;
    f->numBorders++;
}

// Adds planes that touch the facet from outside. Pushing out just the surface and its borders by
// the box size would leave long spikes at sharp corners, on which a box would catch in empty
// space. The facet must have passed ValidateFacet, so that no border is -1.
void AddFacetBevels(CCurvWorld& cw, SFacet* f)
{
    const SPatchPlane& sp = cw.mPatchPlanes[f->surfacePlane];
    float surf[4] = { sp.normal[0], sp.normal[1], sp.normal[2], sp.dist };
    SWinding* w = BaseWindingForPlane(sp.normal, sp.dist);
    for (int j = 0; j < f->numBorders && w; j++)
    {
        // Clipping the winding by its own plane would find no point in front and throw the winding
        // away.
        if (f->borderPlanes[j] == f->surfacePlane)
            continue;
        const SPatchPlane& bp = cw.mPatchPlanes[f->borderPlanes[j]];
        float n[3], d;
        if (!f->borderInward[j])
        {
            for (int k = 0; k < 3; k++)
                n[k] = -bp.normal[k];
            d = -bp.dist;
        }
        else
        {
            memcpy(n, bp.normal, sizeof(n));
            d = bp.dist;
        }
        ClipWinding(&w, n, d, 0.1f);
    }
    if (!w)
    {
        CloseFacetBack(f);
        return;
    }
    auto usedAlready = [&](const float* plane, int* flipped) {
        int tmp;
        // A plane that already bounds the facet, facing either way, needs no second border.
        if (PlaneEqual(&sp, plane, &tmp))
            return true;
        for (int k = 0; k < f->numBorders; k++)
            if (f->borderPlanes[k] >= 0 && PlaneEqual(&cw.mPatchPlanes[f->borderPlanes[k]], plane, &tmp))
                return true;
        (void)flipped;
        return false;
    };
    auto addBorder = [&](const float* plane) {
        int flipped;
        // Bevel planes face out. If the stored plane is the reverse of this one, it faces in, so
        // flipped can serve as the inward flag.
        int p = FindPlaneExact(cw, plane, &flipped);
        for (int k = 0; k < f->numBorders; k++)
            if (f->borderPlanes[k] == p)
                gpSystem->mfPrintf(3, "bevel plane already used\n");
        if (f->numBorders >= MAX_FACET_BEVELS)
            gpSystem->mfFatal("CCurvWorld::mfAddFacetBevels: too many bevels\n");
        f->borderPlanes[f->numBorders] = p;
        f->borderNoAdjust[f->numBorders] = 0;
        f->borderInward[f->numBorders] = flipped;
        f->numBorders++;
    };
    // Axial bevels.
    float mins[3] = { 1e30f, 1e30f, 1e30f }, maxs[3] = { -1e30f, -1e30f, -1e30f };
    for (int i = 0; i < w->numpoints; i++)
        for (int k = 0; k < 3; k++)
        {
            mins[k] = fminf(mins[k], w->p[i][k]);
            maxs[k] = fmaxf(maxs[k], w->p[i][k]);
        }
    for (int axis = 0; axis < 3; axis++)
        for (int dir = -1; dir <= 1; dir += 2)
        {
            float plane[4] = { 0, 0, 0, 0 };
            plane[axis] = (float)dir;
            // The plane faces outward from the box around the facet: a minimum of 8 on x becomes
            // normal (-1, 0, 0) with distance -8, and a maximum of 24 becomes (1, 0, 0) with 24.
            plane[3] = dir == 1 ? maxs[axis] : -mins[axis];
            int flipped;
            if (usedAlready(plane, &flipped))
                continue;
            addBorder(plane);
        }
    // Edge bevels.
    for (int j = 0; j < w->numpoints; j++)
    {
        int k = (j + 1) % w->numpoints;
        float vec[3];
        Sub(w->p[j], w->p[k], vec);
        // Edges under half a unit are too short to give a reliable direction.
        if (Normalize(vec) < 0.5f)
            continue;
        for (int c = 0; c < 3; c++)
        {
            // A direction that is axial but for rounding is made exactly axial, so that the zero
            // count below recognises it.
            if (fabsf(vec[c] - 1) < NORMAL_EPSILON || fabsf(vec[c] + 1) < NORMAL_EPSILON)
            {
                float one = vec[c] > 0 ? 1.0f : -1.0f;
                vec[0] = vec[1] = vec[2] = 0;
                vec[c] = one;
                break;
            }
        }
        if ((vec[0] == 0) + (vec[1] == 0) + (vec[2] == 0) == 2)
            continue;   // axial edge: the axial bevels cover it
        for (int axis = 0; axis < 3; axis++)
            for (int dir = -1; dir <= 1; dir += 2)
            {
                float a[3] = { 0, 0, 0 }, plane[4];
                a[axis] = (float)dir;
                Cross(vec, a, plane);
                // Both vectors have length 1, so the cross product's length is the sine of their
                // angle; 0.5 skips axes within 30 degrees of the edge.
                if (Normalize(plane) < 0.5f)
                    continue;
                plane[3] = Dot(w->p[j], plane);
                int l;
                // A bevel has to keep the whole facet behind it. One point more than 0.1 in front
                // means that the plane would cut into the facet.
                for (l = 0; l < w->numpoints; l++)
                    if (Dot(w->p[l], plane) - plane[3] > 0.1f)
                        break;
                if (l < w->numpoints)
                    continue;
                int flipped;
                if (usedAlready(plane, &flipped))
                    continue;
                // The bevel must leave something of the facet.
                SWinding* test = CopyWinding(w);
                float n[3] = { plane[0], plane[1], plane[2] }, d = plane[3];
                int fl;
                // This adds the plane if it is new, so it takes a slot in the plane array even
                // when the bevel is then refused.
                FindPlaneExact(cw, plane, &fl);
                if (!fl)
                {
                    for (int q = 0; q < 3; q++)
                        n[q] = -n[q];
                    d = -d;
                }
                ClipWinding(&test, n, d, 0.1f);
                // ClipWinding has already freed the copy here, so there is nothing to release.
                if (!test)
                {
                    gpSystem->mfPrintf(9, "CCurvWorld::mfAddFacetBevels: invalid bevel\n");
                    continue;
                }
                FreeWinding(test);
                addBorder(plane);
            }
    }
    FreeWinding(w);
    // Must come after the bevels, because the box trace recognises this border by its being the
    // last one.
    CloseFacetBack(f);
    (void)surf;
}

// Works in two passes: planes for both triangles of the cells first, then the facets, whose
// borders are the planes of neighbouring cells. The finished arrays are copied to blocks of their
// exact size, which the patch then owns.
void PatchCollideFromGrid(CCurvWorld& cw, SPatchGrid* g, SPatchCollide* pc)
{
    static int planes[MAX_PGRID_SIZE][MAX_PGRID_SIZE][2];
    cw.mNumPatchPlanes = 0;
    cw.mNumPatchFacets = 0;
    for (int i = 0; i < g->width - 1; i++)
        for (int j = 0; j < g->height - 1; j++)
        {
            const float* p1 = g->points[i][j];
            const float* p2 = g->points[i + 1][j];
            const float* p3 = g->points[i + 1][j + 1];
            // Both triangles share the diagonal from (i, j) to (i + 1, j + 1); triangle 0 has the
            // top and right edges, triangle 1 the bottom and left.
            planes[i][j][0] = FindPlane(cw, p1, p2, p3);
            p1 = g->points[i + 1][j + 1];
            p2 = g->points[i][j + 1];
            p3 = g->points[i][j];
            planes[i][j][1] = FindPlane(cw, p1, p2, p3);
        }
    for (int i = 0; i < g->width - 1; i++)
        for (int j = 0; j < g->height - 1; j++)
        {
            int borders[4], noAdjust[4] = { 0, 0, 0, 0 };
            borders[0] = -1;
            // Across the top edge lies triangle 1 of the cell above. In the first row of a grid
            // that wraps, that is the cell in the last row, height - 2, as there is one cell fewer
            // than points.
            if (j > 0)
                borders[0] = planes[i][j - 1][1];
            else if (g->wrapHeight)
                borders[0] = planes[i][g->height - 2][1];
            // A neighbour on the same plane continues the surface and cannot bound it, so a plane
            // standing on the edge takes its place. The same happens at an open end of the grid.
            noAdjust[0] = borders[0] == planes[i][j][0];
            if (borders[0] == -1 || noAdjust[0])
                borders[0] = EdgePlaneNum(cw, g, planes, i, j, 0);

            borders[2] = -1;
            if (j < g->height - 2)
                borders[2] = planes[i][j + 1][0];
            else if (g->wrapHeight)
                borders[2] = planes[i][0][0];
            noAdjust[2] = borders[2] == planes[i][j][1];
            if (borders[2] == -1 || noAdjust[2])
                borders[2] = EdgePlaneNum(cw, g, planes, i, j, 2);

            borders[3] = -1;
            // The left neighbour touches this cell with its right edge, which belongs to its
            // triangle 0.
            if (i > 0)
                borders[3] = planes[i - 1][j][0];
            else if (g->wrapWidth)
                borders[3] = planes[g->width - 2][j][0];
            noAdjust[3] = borders[3] == planes[i][j][1];
            if (borders[3] == -1 || noAdjust[3])
                borders[3] = EdgePlaneNum(cw, g, planes, i, j, 3);

            borders[1] = -1;
            if (i < g->width - 2)
                borders[1] = planes[i + 1][j][1];
            else if (g->wrapWidth)
                borders[1] = planes[0][j][1];
            noAdjust[1] = borders[1] == planes[i][j][0];
            if (borders[1] == -1 || noAdjust[1])
                borders[1] = EdgePlaneNum(cw, g, planes, i, j, 1);

            if (cw.mNumPatchFacets >= MAX_PATCH_FACETS)
                gpSystem->mfFatal("MAX_PATCH_FACETS");
            SFacet* f = &cw.mPatchFacets[cw.mNumPatchFacets];
            memset(f, 0, sizeof(*f));
            // Equal indices mean a flat cell, which becomes one facet with four borders. If both
            // are -1 the cell has collapsed; the count does not advance, so the next cell reuses
            // the slot.
            if (planes[i][j][0] == planes[i][j][1])
            {
                if (planes[i][j][0] == -1)
                    continue;
                f->surfacePlane = planes[i][j][0];
                f->numBorders = 4;
                for (int k = 0; k < 4; k++)
                {
                    f->borderPlanes[k] = borders[k];
                    f->borderNoAdjust[k] = noAdjust[k];
                }
                SetBorderInward(cw, f, g, i, j, -1);
                // A refused facet leaves the count alone and is overwritten by the next one. Its
                // planes stay in the plane array.
                if (ValidateFacet(cw, f))
                {
                    AddFacetBevels(cw, f);
                    cw.mNumPatchFacets++;
                }
            }
            else
            {
                // Two triangles.
                f->surfacePlane = planes[i][j][0];
                f->numBorders = 3;
                f->borderPlanes[0] = borders[0];
                f->borderNoAdjust[0] = noAdjust[0];
                f->borderPlanes[1] = borders[1];
                f->borderNoAdjust[1] = noAdjust[1];
                // The two triangles bound each other along the diagonal. If the other one has
                // collapsed, the border beyond it takes over, and failing that a plane standing on
                // the diagonal.
                f->borderPlanes[2] = planes[i][j][1];
                if (f->borderPlanes[2] == -1)
                {
                    f->borderPlanes[2] = borders[2];
                    if (f->borderPlanes[2] == -1)
                        f->borderPlanes[2] = EdgePlaneNum(cw, g, planes, i, j, 4);
                }
                SetBorderInward(cw, f, g, i, j, 0);
                if (ValidateFacet(cw, f))
                {
                    AddFacetBevels(cw, f);
                    cw.mNumPatchFacets++;
                }
                // The first triangle may have taken the last slot, so the limit is tested again
                // before the second is written.
                if (cw.mNumPatchFacets >= MAX_PATCH_FACETS)
                    gpSystem->mfFatal("MAX_PATCH_FACETS");
                f = &cw.mPatchFacets[cw.mNumPatchFacets];
                memset(f, 0, sizeof(*f));
                f->surfacePlane = planes[i][j][1];
                f->numBorders = 3;
                f->borderPlanes[0] = borders[2];
                f->borderNoAdjust[0] = noAdjust[2];
                f->borderPlanes[1] = borders[3];
                f->borderNoAdjust[1] = noAdjust[3];
                f->borderPlanes[2] = planes[i][j][0];
                if (f->borderPlanes[2] == -1)
                {
                    f->borderPlanes[2] = borders[0];
                    if (f->borderPlanes[2] == -1)
                        f->borderPlanes[2] = EdgePlaneNum(cw, g, planes, i, j, 5);
                }
                SetBorderInward(cw, f, g, i, j, 1);
                if (ValidateFacet(cw, f))
                {
                    AddFacetBevels(cw, f);
                    cw.mNumPatchFacets++;
                }
            }
        }
    pc->numPlanes = cw.mNumPatchPlanes;
    pc->numFacets = cw.mNumPatchFacets;
    // Room for one element is requested even when the count is 0, so the allocator is not asked
    // for zero bytes.
    pc->planes = (SPatchPlane*)gpMalloc->Malloc(sizeof(SPatchPlane) * (size_t)(pc->numPlanes ? pc->numPlanes : 1), "malloc");
    pc->facets = (SFacet*)gpMalloc->Malloc(sizeof(SFacet) * (size_t)(pc->numFacets ? pc->numFacets : 1), "malloc");
    memcpy(pc->planes, cw.mPatchPlanes, sizeof(SPatchPlane) * (size_t)pc->numPlanes);
    memcpy(pc->facets, cw.mPatchFacets, sizeof(SFacet) * (size_t)pc->numFacets);
}

// Segment against one plane: false when the facet is missed.
bool CheckFacetPlane(const float* plane, const float* start, const float* end, float* enterFrac, float* leaveFrac,
                     int* hit)
{
    *hit = 0;
    float d1 = Dot(start, plane) - plane[3];
    float d2 = Dot(end, plane) - plane[3];
    // The segment starts in front and either ends at least 0.125 in front or does not come closer,
    // so it stays outside this plane and misses the facet.
    if (d1 > 0 && (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1))
        return false;
    // Entirely behind this plane, so it puts no limit on the hit.
    if (d1 <= 0 && d2 <= 0)
        return true;
    if (d1 > d2)
    {
        // Entering: distances of 10 and -10 give 9.875 / 20 = 0.49375, slightly before the true
        // crossing at 0.5.
        float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
        if (f < 0)
            f = 0;
        // The plane entered last is the one that is struck, so hit is set just when this plane
        // raises the enter fraction.
        if (f > *enterFrac)
        {
            *enterFrac = f;
            *hit = 1;
        }
    }
    else
    {
        // Leaving. Equal distances cannot get here, as the two tests above return for them, so the
        // divisor is not zero.
        float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
        if (f > 1)
            f = 1;
        if (f < *leaveFrac)
            *leaveFrac = f;
    }
    return true;
}

// mfPositionTest hands out a pointer to this one object, so the next nearer plane it finds
// overwrites what an earlier caller was given.
SPlane gNearestPlane;

} // namespace

// Turns a grid of control points, stored row by row, into a collision patch that the caller must
// free with mfFreePatchCollide. Both sizes must be odd and at least 3, because spans of three
// points share their end columns: 5 points make two spans.
SPatchCollide* CCurvWorld::mfCreatePatchFacets(int width, int height, const float (*points)[3])
{
    TRACE_TRY
    if (width <= 2 || height <= 2 || !points)
        gpSystem->mfFatal("CCurvWorld::mfCreatePatchFacets: bad parameters (%i %i)\n", width, height);
    if (!(width & 1) || !(height & 1))
        gpSystem->mfFatal("CCurvWorld::mfCreatePatchFacets: even sizes are invalid for beziers meshes (%i %i)\n", width,
                          height);
    if (width > MAX_PGRID_SIZE || height > MAX_PGRID_SIZE)
        gpSystem->mfFatal("CCurvWorld::mfCreatePatchFacets: source is > MAX_PGRID_SIZE\n");
    static SPatchGrid grid;
    grid.width = width;
    grid.height = height;
    grid.wrapWidth = grid.wrapHeight = 0;
    for (int i = 0; i < width; i++)
        for (int j = 0; j < height; j++)
            memcpy(grid.points[i][j], points[j * width + i], sizeof(float) * 3);
    // The wrap test, refinement and clean-up handle one direction. Transposing and running them
    // again covers the other, and the grid stays transposed, which the facet code does not mind.
    SetWrapWidth(&grid);
    SubdivideColumns(&grid);
    RemoveDegenerateColumns(&grid);
    Transpose(&grid);
    SetWrapWidth(&grid);
    SubdivideColumns(&grid);
    RemoveDegenerateColumns(&grid);

    SPatchCollide* pc = (SPatchCollide*)gpMalloc->Malloc(sizeof(SPatchCollide), "malloc");
    // The zeroed pointers let the handler below free a patch whose planes and facets were not
    // allocated yet.
    memset(pc, 0, sizeof(*pc));
    for (int k = 0; k < 3; k++)
    {
        pc->mins[k] = 1e30f;
        pc->maxs[k] = -1e30f;
    }
    for (int i = 0; i < grid.width; i++)
        for (int j = 0; j < grid.height; j++)
            for (int k = 0; k < 3; k++)
            {
                pc->mins[k] = fminf(pc->mins[k], grid.points[i][j][k]);
                pc->maxs[k] = fmaxf(pc->maxs[k], grid.points[i][j][k]);
            }
    mnGridCells += (grid.width - 1) * (grid.height - 1);
    try
    {
        PatchCollideFromGrid(*this, &grid, pc);
    }
    catch (...)
    {
        FreeLiveWindings();
        mfFreePatchCollide(pc);
        throw;
    }
    // A margin of one unit keeps the quick bounds rejection in mfPositionTest from missing a box
    // that just touches the patch.
    for (int k = 0; k < 3; k++)
    {
        pc->mins[k] -= 1;
        pc->maxs[k] += 1;
    }
    return pc;
    TRACE_CATCH("CCurvWorld::mfCreatePatchFacets")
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

// Shortens the trace if this patch is hit sooner than trace->fraction, so a caller can run several
// patches through the same trace. The offsets are indexed by the sign bits of a plane's normal.
void CCurvWorld::mfTraceThroughPatchCollide(const float (*offsets)[3], const float* start, const float* end, STrace* trace,
                                            const SPatchCollide* pc, int isPoint)
{
    if (!pc)
        return;
    if (isPoint)
    {
        // Point trace.
        static float intersect[MAX_PATCH_PLANES];
        static int frontFacing[MAX_PATCH_PLANES];
        // Crossings are worked out once per plane, as facets share planes. 99999 marks a plane
        // that is parallel to the move or crossed at or before its start.
        for (int i = 0; i < pc->numPlanes; i++)
        {
            const SPatchPlane& p = pc->planes[i];
            float offset = Dot(offsets[p.signbits], p.normal);
            float d1 = Dot(start, p.normal) - p.dist + offset;
            float d2 = Dot(end, p.normal) - p.dist + offset;
            frontFacing[i] = d1 > 0;
            if (d1 == d2)
                intersect[i] = 99999;
            else
            {
                intersect[i] = d1 / (d1 - d2);
                if (intersect[i] <= 0)
                    intersect[i] = 99999;
            }
        }
        for (int i = 0; i < pc->numFacets; i++)
        {
            const SFacet& f = pc->facets[i];
            if (!frontFacing[f.surfacePlane])
                continue;
            float hit = intersect[f.surfacePlane];
            if (hit < 0 || hit >= trace->fraction)
                continue;
            int j;
            for (j = 0; j < f.numBorders; j++)
            {
                int k = f.borderPlanes[j];
                // The exclusive or is 1 when the start lies outside this border. The segment must
                // then cross it before the surface: with a hit at 0.5, a crossing at 0.3 passes
                // and one at 0.6 misses. From inside, a crossing before the hit means that the
                // segment has already left the facet.
                if (frontFacing[k] ^ f.borderInward[j])
                {
                    if (intersect[k] > hit)
                        break;
                }
                else if (intersect[k] < hit)
                    break;
            }
            if (j != f.numBorders)
                continue;
            const SPatchPlane& p = pc->planes[f.surfacePlane];
            float offset = Dot(offsets[p.signbits], p.normal);
            float d1 = Dot(start, p.normal) - p.dist + offset;
            float d2 = Dot(end, p.normal) - p.dist + offset;
            // Pulls the hit 0.125 units back along the normal; a start closer than that gives a
            // negative value, which is clamped to 0.
            float frac = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
            trace->fraction = frac < 0 ? 0 : frac;
            memcpy(trace->plane.normal, p.normal, sizeof(float) * 3);
            trace->plane.dist = p.dist;
            trace->plane.normalindex = (unsigned char)p.normalindex;
        }
        return;
    }
    for (int i = 0; i < pc->numFacets; i++)
    {
        const SFacet& f = pc->facets[i];
        float enter = -1, leave = 1, plane[4], bestPlane[4];
        int hit, hitNum = -1, hitIndex = 0;
        const SPatchPlane& sp = pc->planes[f.surfacePlane];
        memcpy(plane, sp.normal, sizeof(float) * 3);
        // Moving the plane by the box offset lets the box be traced as a single point. With an
        // offset of (-16, -16, -24), a floor at distance 100 facing up moves to 124.
        plane[3] = sp.dist - Dot(offsets[sp.signbits], plane);
        if (!CheckFacetPlane(plane, start, end, &enter, &leave, &hit))
            continue;
        if (hit)
        {
            memcpy(bestPlane, plane, sizeof(bestPlane));
            hitIndex = sp.normalindex;
        }
        int j;
        for (j = 0; j < f.numBorders; j++)
        {
            const SPatchPlane& bp = pc->planes[f.borderPlanes[j]];
            // Borders are turned to face out here, so that CheckFacetPlane can treat them like the
            // surface.
            if (f.borderInward[j])
            {
                for (int k = 0; k < 3; k++)
                    plane[k] = -bp.normal[k];
                plane[3] = -bp.dist;
            }
            else
            {
                memcpy(plane, bp.normal, sizeof(float) * 3);
                plane[3] = bp.dist;
            }
            // The sign bits are taken again because the plane may have been negated. The absolute
            // value makes the border move outward in either case.
            plane[3] += fabsf(Dot(offsets[SignBits(plane)], plane));
            if (!CheckFacetPlane(plane, start, end, &enter, &leave, &hit))
                break;
            if (hit)
            {
                hitNum = j;
                memcpy(bestPlane, plane, sizeof(bestPlane));
                hitIndex = bp.normalindex;
            }
        }
        if (j < f.numBorders)
            continue;
        // The last plane entered was the back of the facet, so the box came from behind and passes
        // through.
        if (hitNum == f.numBorders - 1)
            continue;
        // enter is still -1 if no plane was entered, as when the box starts inside. Once it is 0
        // or more a hit was recorded, so bestPlane is filled in.
        if (enter < leave && enter >= 0 && enter < trace->fraction)
        {
            trace->fraction = enter;
            memcpy(trace->plane.normal, bestPlane, sizeof(float) * 3);
            trace->plane.dist = bestPlane[3];
            trace->plane.normalindex = (unsigned char)hitIndex;
        }
    }
}

// Returns 1 if the box at the given position touches a facet. The two nearest outputs may be null;
// otherwise *nearestPlane must be null or come from an earlier call, since it is compared with the
// new result.
int CCurvWorld::mfPositionTest(const float (*bounds)[3], const float (*offsets)[3], const float* position,
                               const SPatchCollide* pc, SPlane** nearestPlane, float* nearestDist)
{
    if (!pc)
        return 0;
    for (int k = 0; k < 3; k++)
        if (bounds[0][k] > pc->maxs[k] || bounds[1][k] < pc->mins[k])
            return 0;
    // Per plane: -1 behind, 1 in front, 0 crossing, and d - c.
    static signed char side[MAX_PATCH_PLANES];
    static float depth[MAX_PATCH_PLANES];
    for (int i = 0; i < pc->numPlanes; i++)
    {
        const SPatchPlane& p = pc->planes[i];
        float d = Dot(p.normal, position) - p.dist;
        // How far the box reaches along the normal on either side of its position. At a distance
        // of 10 with a reach of 16 it crosses the plane, with a depth of -6.
        float c = fabsf(Dot(offsets[p.signbits], p.normal));
        side[i] = d < -c ? -1 : d > c ? 1 : 0;
        depth[i] = d - c;
    }
    int found = -1;
    for (int i = 0; i < pc->numFacets; i++)
    {
        const SFacet& f = pc->facets[i];
        if (side[f.surfacePlane] != 0)
            continue;
        int j;
        for (j = 0; j < f.numBorders; j++)
        {
            int s = side[f.borderPlanes[j]];
            // A box that crosses a border is partly inside it, so this border cannot rule out the
            // facet.
            if (s == 0)
                continue;
            // Inside on a border is the side its inward flag names.
            if ((s > 0 ? 1 : 0) != f.borderInward[j])
                break;
        }
        if (j < f.numBorders)
            continue;
        found = i;
        break;
    }
    if (found < 0)
        return 0;
    if (!nearestPlane || !nearestDist)
        return 1;
    float best = -1000001;
    int bestFacet = -1;
    for (int i = found; i < pc->numFacets; i++)
    {
        const SFacet& f = pc->facets[i];
        if (side[f.surfacePlane] != 0)
            continue;
        int j;
        for (j = 0; j < f.numBorders; j++)
            if (side[f.borderPlanes[j]] > 0 && !f.borderInward[j])
                break;
        if (j < f.numBorders)
            continue;
        float d = depth[f.surfacePlane];
        // A depth nearer to 0 means that the box has sunk in less, so -2 wins over -6.
        if (d <= 0 && d > best)
        {
            best = d;
            bestFacet = i;
        }
    }
    // Planes penetrated by 15 units or more are not reported. A result from an earlier patch is
    // replaced just when this one is nearer, so the caller can keep the best over several calls.
    if (bestFacet >= 0 && best > -15 && (!*nearestPlane || best > *nearestDist))
    {
        const SPatchPlane& p = pc->planes[pc->facets[bestFacet].surfacePlane];
        memcpy(gNearestPlane.normal, p.normal, sizeof(float) * 3);
        gNearestPlane.dist = p.dist;
        gNearestPlane.type = 3;
        gNearestPlane.signbits = (unsigned char)p.signbits;
        gNearestPlane.normalindex = (unsigned char)p.normalindex;
        *nearestPlane = &gNearestPlane;
        *nearestDist = best;
    }
    return 1;
}
