/*
 * Holds the server's reference points and answers which point a position belongs to. mfBuildGrid
 * files points by origin into square cells, or into the mpEntityPoints chain when they stand on an
 * object; both chains run through GridNext, so the grid has to be rebuilt after the point table
 * changes. mfFindPointInGrid and mfGetPointForPosition then search nearby cells, the latter
 * starting from a hint and its links. MapOperationCounter stamps let the link and cell scans skip
 * points already tested. mfReset clears outside pointers and runs the registered hooks before
 * mfDestroyAll deletes the points.
 */
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include <cmath>
#include <cstring>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPointCluster.h"
#include "Engine/Server/Server.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"

CReferenceMap gReferenceMap;

const float gRefMapBoxMins[3] = { -16, -16, -30 };
const float gRefMapBoxMaxs[3] = { 16, 16, 30 };

// The entry with a null name ends the table for the loops over it. mfBuildMap stores each
// variable's value in used, and mfCheckBuildVars compares against that later.
SRefMapBuildVar gRefMapBuildVars[] = {
    { "sv_gravity", 0, 3 },
    { "pl_maxairspeed", 0, 3 },
    { "pl_AirAccelerate", 0, 3 },
    { nullptr, 0, 0 },
};

enum { MAX_RESET_HOOKS = 8 };
static RefMapResetHook gapResetHooks[MAX_RESET_HOOKS];
static int             gnResetHooks = 0;

void AddReferenceMapResetHook(RefMapResetHook hook)
{
    // A hook already registered is ignored, so adding it again does not make it run twice per
    // reset. A null hook, or a new one when the table holds eight, is not stored and the caller is
    // not told.
    for (int i = 0; i < gnResetHooks; i++)
        if (gapResetHooks[i] == hook)
            return;
    if (hook && gnResetHooks < MAX_RESET_HOOKS)
        gapResetHooks[gnResetHooks++] = hook;
}

CReferenceMap::CReferenceMap() { initMaxClients = gServer.mnMaxClients; }

CReferenceMap::~CReferenceMap() { mfDestroyAll(); }

void CReferenceMap::mfDestroyAll()
{
    // The table owns its points and clusters, so deleting them here ends their life. The grid
    // cells and mpEntityPoints still hold the old addresses afterwards; mfReset clears those
    // itself.
    for (int i = 0; i < mnPoints && i < RMAP_MAX_POINTS; i++) {
        delete mpPoints[i];
        mpPoints[i] = nullptr;
    }
    for (int i = 0; i < mnClusters && i < RMAP_MAX_CLUSTERS; i++) {
        delete mpClusters[i];
        mpClusters[i] = nullptr;
    }
    mnPoints = 0;
    mnClusters = 0;
}

void CReferenceMap::mfReset()
{
    TRACE_TRY
    // Nothing may keep a point past this: the objects' current points (the
    // items' too) and what every AI world holds.
    for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (!o)
            continue;
        o->CurPoint = nullptr;
        o->CurPointEnv = 0;
    }
    // The hooks run while the points still exist, so a holder can let go of its pointers before
    // mfDestroyAll deletes what they refer to.
    for (int i = 0; i < gnResetHooks; i++)
        gapResetHooks[i]();
    mfDestroyAll();
    // This frees the array of chain heads alone; the points in the chains were deleted through
    // mpPoints.
    if (mpGridCells && gpMalloc)
        gpMalloc->Free(mpGridCells);
    mpGridCells = nullptr;
    mnGridWidth = mnGridHeight = 0;
    mGridOriginX = mGridOriginY = 0;
    mpEntityPoints = nullptr;
    TRACE_CATCH("CReferenceMap::mfReset")
}

void CReferenceMap::mfCheckBuildVars()
{
    // Without points there is nothing to recalculate, and used keeps its old value because
    // mfBuildMap reads the variables again.
    if (mnPoints == 0 || !gRefMapBuildVars[0].name)
        return;
    int mask = 0;
    for (SRefMapBuildVar* v = gRefMapBuildVars; v->name; v++) {
        CVariable* var = FindVariable(v->name);
        if (!var)
            continue;
        // The new value is stored at once, so one change triggers one recalculation. With
        // sv_gravity going from 800 to 600 the difference of 200 exceeds 0.001, used becomes 600
        // and the mask becomes 3, which redoes both kinds of links.
        if (fabsf(var->mValue - v->used) > 0.001f) {
            v->used = var->mValue;
            mask |= v->flags;
        }
    }
    if (!mask)
        return;
    if (gpSystem)
        gpSystem->mfPrintf(5, "  -vars changed-\npartial recalculation Reference Map\n");
    if (mask & 1)
        mfMakeJumpPadLinks();
    if (mask & 2)
        for (int i = 0; i < mnPoints; i++) {
            CReferenceMapPoint* p = mpPoints[i];
            if (p && p->poitype == RMP_TELEPORT_EXIT) {
                mfMakeDropLinks(p);
                p->mfAddBackLinks();
            }
        }
}

// ---------------------------------------------------------------- grid

void CReferenceMap::mfGridCellOf(const float* pos, float* cx, float* cy)
{
    // The cast cuts toward zero, and positions outside the grid are clamped to its border cells.
    // With the origin at -96, x = 500 gives 596 / 296 = 2.01, so cell 2.
    int x = (int)((pos[0] - mGridOriginX) * RMAP_CELL_INV);
    int y = (int)((pos[1] - mGridOriginY) * RMAP_CELL_INV);
    // If the grid has no width, this clamp yields -1, and the last one below brings it back to 0.
    x = x < 0 ? 0 : x >= mnGridWidth ? mnGridWidth - 1 : x;
    y = y < 0 ? 0 : y >= mnGridHeight ? mnGridHeight - 1 : y;
    *cx = (float)(x < 0 ? 0 : x);
    *cy = (float)(y < 0 ? 0 : y);
}

int CReferenceMap::mfGridCellIndex(const float* pos)
{
    // Cells are stored row by row: in a grid 5 wide, cell (2, 3) has index 2 + 5 * 3 = 17. The 0
    // returned without a grid looks like a real index, so callers have to know that the grid
    // exists.
    if (!mpGridCells)
        return 0;
    float cx, cy;
    mfGridCellOf(pos, &cx, &cy);
    return (int)cx + mnGridWidth * (int)cy;
}

void CReferenceMap::mfBuildGrid()
{
    // The bounds start inside out. Points on ground objects are left out of them, so if no other
    // point exists maxx stays below minx, which the test further down relies on.
    float minx = 1000000, miny = 1000000, maxx = -1000000, maxy = -1000000;
    for (int i = 0; i < mnPoints; i++) {
        CReferenceMapPoint* p = mpPoints[i];
        if (!p || p->mfGround())
            continue;
        minx = std::min(minx, p->origin[0]);
        miny = std::min(miny, p->origin[1]);
        maxx = std::max(maxx, p->origin[0]);
        maxy = std::max(maxy, p->origin[1]);
    }
    if (mpGridCells && gpMalloc)
        gpMalloc->Free(mpGridCells);
    mpGridCells = nullptr;
    if (maxx < minx) {
        // No point on the static world: one cell around the origin.
        mGridOriginX = mGridOriginY = 0;
        mnGridWidth = mnGridHeight = 1;
    } else {
        // A margin of 96 surrounds the outermost points. For points from x = 0 to 1000 the origin
        // is -96 and the width (1000 + 96 + 96) / 296 = 4.03, cut to 4, plus 1 for the started
        // cell, so 5.
        mGridOriginX = minx - 96;
        mGridOriginY = miny - 96;
        mnGridWidth = (int)((maxx + 96 - mGridOriginX) / RMAP_CELL) + 1;
        mnGridHeight = (int)((maxy + 96 - mGridOriginY) / RMAP_CELL) + 1;
    }
    size_t bytes = (size_t)mnGridWidth * mnGridHeight * sizeof(CReferenceMapPoint*);
    mpGridCells = (CReferenceMapPoint**)gpMalloc->Malloc(bytes, "malloc");
    memset(mpGridCells, 0, bytes);
    mpEntityPoints = nullptr;
    for (int i = 0; i < mnPoints; i++) {
        CReferenceMapPoint* p = mpPoints[i];
        if (!p)
            continue;
        // A point has one GridNext and so belongs to exactly one chain: its object's points move
        // with the object and cannot stay filed under a fixed cell.
        if (p->mfGround()) {
            p->GridNext = mpEntityPoints;
            mpEntityPoints = p;
        } else {
            CReferenceMapPoint** cell = &mpGridCells[mfGridCellIndex(p->origin)];
            p->GridNext = *cell;
            *cell = p;
        }
    }
}

// ---------------------------------------------------------------- location

CReferenceMapPoint* CReferenceMap::mfFindPointInGrid(const float* pos)
{
    if (!pos)
        return nullptr;
    if (mpGridCells) {
        float fx, fy;
        mfGridCellOf(pos, &fx, &fy);
        int cx = (int)fx, cy = (int)fy;
        // The eight cells around the position's own are scanned too, because a point is filed by
        // its origin while the area it covers can reach over a cell border.
        for (int x = std::max(0, cx - 1); x <= std::min(mnGridWidth - 1, cx + 1); x++)
            for (int y = std::max(0, cy - 1); y <= std::min(mnGridHeight - 1, cy + 1); y++)
                for (CReferenceMapPoint* p = mpGridCells[x + mnGridWidth * y]; p; p = p->GridNext)
                    if (p->mfContainsPosition(pos, nullptr))
                        return p;
    }
    for (CReferenceMapPoint* p = mpEntityPoints; p; p = p->GridNext)
        if (p->mfContainsPosition(pos, nullptr))
            return p;
    // When no point contains the position, the whole table is searched for the nearest one. Null
    // comes back only when no point is closer than this limit; at equal distance the lower index
    // wins.
    const float limit = 100000000.0f;
    float best = limit;
    CReferenceMapPoint* found = nullptr;
    for (int i = 0; i < mnPoints; i++) {
        CReferenceMapPoint* p = mpPoints[i];
        if (!p)
            continue;
        float d = p->mfDistanceTo(pos, limit);
        if (d < best) {
            best = d;
            found = p;
        }
    }
    return found;
}

bool CReferenceMap::mfMatches(CReferenceMapPoint* p, CSObject* ground, int ladderOnly) const
{
    // A null ground means no restriction, so points on objects match as well as those on the
    // static world.
    if (ground && p->mfGround() != ground)
        return false;
    return !ladderOnly || p->poitype == RMP_LADDER;
}

CReferenceMapPoint* CReferenceMap::mfScanCells(const float* pos, CSObject* ground, int ladderOnly, int* envIndex,
                                               unsigned stamp)
{
    if (!mpGridCells)
        return nullptr;
    float fx, fy;
    mfGridCellOf(pos, &fx, &fy);
    int cx = (int)fx, cy = (int)fy;
    for (int x = std::max(0, cx - 1); x <= std::min(mnGridWidth - 1, cx + 1); x++)
        for (int y = std::max(0, cy - 1); y <= std::min(mnGridHeight - 1, cy + 1); y++)
            for (CReferenceMapPoint* p = mpGridCells[x + mnGridWidth * y]; p; p = p->GridNext) {
                // Points the link search of this pass already stamped are skipped. A point that
                // fails the filter is left unstamped.
                if (p->MapOperationCounter == stamp || !mfMatches(p, ground, ladderOnly))
                    continue;
                p->MapOperationCounter = stamp;
                if (p->mfContainsPositionNear(pos, envIndex))
                    return p;
            }
    return nullptr;
}

void CReferenceMap::mfNearest(CReferenceMapPoint* p, const float* pos, float* limit, CReferenceMapPoint** best)
{
    // The best distance so far is handed on as the limit and shrinks with each nearer point. A tie
    // keeps the earlier find.
    float d = p->mfDistanceTo(pos, *limit);
    if (d < *limit) {
        *limit = d;
        *best = p;
    }
}

// The links of a point in the order the searches count them: neighbours,
// usable moving-geometry links, then the points of every frame.
template <class F>
static CReferenceMapPoint* ForEachLink(CReferenceMapPoint* p, F f)
{
    // The callback returns true to stop, and the point it stopped at is returned; null means the
    // walk ran to its end. Counts are checked against the real array sizes too, and empty slots
    // are skipped.
    for (int i = 0; i < p->nofneis; i++)
        if (CReferenceMapPoint* n = p->referenceneis[i])
            if (f(n))
                return n;
    for (int k = 0; k < p->nmgmlinks && k < p->mgmlinks.mnUse; k++)
        if (p->mfLinkCarrierUsable(k))
            if (CReferenceMapPoint* n = p->mgmlinks.mpData[k].point)
                if (f(n))
                    return n;
    for (int j = 0; j < p->nmgmframes && j < p->mgmframes.mnUse; j++) {
        const SMGMFrame& fr = p->mgmframes.mpData[j];
        for (int i = 0; i < fr.count && i < RMP_FRAME_POINTS; i++)
            if (CReferenceMapPoint* n = fr.points[i])
                if (f(n))
                    return n;
    }
    return nullptr;
}

CReferenceMapPoint* CReferenceMap::mfGetPointForPosition(const float* pos, CReferenceMapPoint* hint,
                                                         CSObject* ground, int* envIndex, int ladderOnly)
{
    if (!pos)
        return hint;
    // Walls and the world entity count as the static world, whose points carry no ground object,
    // so the filter is dropped for them.
    if (ground && (ground->ObjectType == OT_FUNC_WALL || ground->ObjectType == OT_WORLDSPAWN))
        ground = nullptr;
    // The stamp is read before this search takes new ones, so points still carrying it were
    // touched by the operation just before.
    unsigned entry = MapOperationCounter;
    CSObject* passGround = ground;
    int       passLadder = ladderOnly;
    // The first pass honours the ground and ladder filters, the second drops both. A new stamp per
    // pass lets points refused by a filter be tested again.
    for (int pass = 0; pass < 2; pass++) {
        unsigned v = NextMapOperation();
        if (hint) {
            if (mfMatches(hint, passGround, passLadder)) {
                hint->MapOperationCounter = v;
                if (hint->mfContainsPositionNear(pos, envIndex))
                    return hint;
            }
            // The points the last neighbourhood collection touched, highest
            // level first; stamped as they are chained, so each comes once.
            CReferenceMapPoint* chain = nullptr;
            ForEachLink(hint, [&](CReferenceMapPoint* n) {
                if (n->MapOperationCounter != entry || !mfMatches(n, passGround, passLadder))
                    return false;
                n->MapOperationCounter = v;
                // Insertion keeps the chain sorted by falling Level, with equals in order of
                // arrival: levels 2, 5, 5 end up as 5, 5, 2.
                CReferenceMapPoint** at = &chain;
                while (*at && (*at)->Level >= n->Level)
                    at = &(*at)->SearchNext;
                n->SearchNext = *at;
                *at = n;
                return false;
            });
            for (CReferenceMapPoint* n = chain; n; n = n->SearchNext)
                if (n->mfContainsPositionNear(pos, envIndex))
                    return n;
            // Then every link not tested yet, and their links.
            auto test = [&](CReferenceMapPoint* n) {
                if (n->MapOperationCounter == v)
                    return false;
                n->MapOperationCounter = v;
                return mfMatches(n, passGround, passLadder) && n->mfContainsPositionNear(pos, envIndex);
            };
            if (CReferenceMapPoint* n = ForEachLink(hint, test))
                return n;
            CReferenceMapPoint* hit = nullptr;
            // ForEachLink would return the link in between, not the point found behind it, so the
            // real result is carried out through hit.
            ForEachLink(hint, [&](CReferenceMapPoint* n) { return (hit = ForEachLink(n, test)) != nullptr; });
            if (hit)
                return hit;
        }
        if (passGround) {
            for (CReferenceMapPoint* p = mpEntityPoints; p; p = p->GridNext)
                if (p->mfGround() == passGround && (!passLadder || p->poitype == RMP_LADDER) &&
                    p->mfContainsPositionNear(pos, envIndex))
                    return p;
        } else {
            if (CReferenceMapPoint* p = mfScanCells(pos, nullptr, passLadder, envIndex, v))
                return p;
            // With neither filter set a second pass would repeat the same search, so the loop ends
            // here.
            if (pass == 1 || !ladderOnly)
                break;
        }
        passGround = nullptr;
        passLadder = 0;
    }
    // The nearest point, in rings of cells that stop once they are farther
    // than the best distance found.
    float limit = hint ? hint->mfDistanceTo(pos, 1000000.0f) : 1000000.0f;
    CReferenceMapPoint* best = hint;
    for (CReferenceMapPoint* p = mpEntityPoints; p; p = p->GridNext)
        mfNearest(p, pos, &limit, &best);
    if (!mpGridCells)
        return best;
    float fx, fy;
    mfGridCellOf(pos, &fx, &fy);
    int cx = (int)fx, cy = (int)fy;
    for (CReferenceMapPoint* p = mpGridCells[cx + mnGridWidth * cy]; p; p = p->GridNext)
        mfNearest(p, pos, &limit, &best);
    int rings = std::max(mnGridWidth, mnGridHeight);
    for (int i = 1; i <= rings; i++) {
        // Ring i has i - 1 whole cells between it and the centre cell. With a limit of 500, ring 3
        // is not scanned, as 2 * 296 = 592. While no best point exists the rings go on over the
        // whole grid.
        if (best && (i - 1) * RMAP_CELL > limit)
            break;
        for (int x = cx - i; x <= cx + i; x++)
            for (int y = cy - i; y <= cy + i; y++) {
                // Only the border of the square is new; its inside was covered by the smaller
                // rings.
                if (x != cx - i && x != cx + i && y != cy - i && y != cy + i)
                    continue;
                if (x < 0 || y < 0 || x >= mnGridWidth || y >= mnGridHeight)
                    continue;
                for (CReferenceMapPoint* p = mpGridCells[x + mnGridWidth * y]; p; p = p->GridNext)
                    mfNearest(p, pos, &limit, &best);
            }
    }
    return best;
}

int CReferenceMap::mfClearPointLinks()
{
    // Frame points and moving-geometry links are dropped while the plain neighbours in
    // referenceneis stay. The counts are zeroed together with the arrays because the link walks
    // read both. The result is the table size, empty slots included.
    for (int i = 0; i < mnPoints; i++) {
        CReferenceMapPoint* p = mpPoints[i];
        if (!p)
            continue;
        p->mgmframes.mfFree();
        p->mgmlinks.mfFree();
        p->nmgmframes = p->nmgmlinks = 0;
    }
    return mnPoints;
}
