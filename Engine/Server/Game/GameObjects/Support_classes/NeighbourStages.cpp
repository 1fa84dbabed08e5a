// The build stages that link the placed points: each point's neighbours,
// its floor area of environment positions, the removal of neighbours that
// cannot be reached or whose areas do not touch, mutual links, clusters,
// and the finishing pass that moves each point into the middle of its area.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPointCluster.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "System/Win32/SystemDriver.h"

// Turns separately placed points into a network by picking near neighbours, then repeatedly
// dropping links that fail a walk or whose areas do not touch. NeighbourStages runs the sequence
// for world points or object points, with environment positions changing hands between the tests.
// What a test learns is remembered per neighbour slot, in NeiVisible, VisPair and TouchPair, so
// slots must stay aligned with referenceneis. Clusters are grown from the resulting links.
// mfFinishPoints turns the positions of carried points relative to their carrier, while the walk
// tests of the stages read them as world positions, so it belongs after them.
static void Print(int level, const char* fmt, int a = 0, int b = 0)
{
    if (gpSystem)
        gpSystem->mfPrintf(level, fmt, a, b);
}

static bool IsLadder(const CReferenceMapPoint* p) { return p->poitype == RMP_LADDER; }

// A trigger_hurt of 100 damage or more among the point's first four triggers.
static bool InDeadlyTrigger(const CReferenceMapPoint* p)
{
    for (int i = 0; i < RMP_MAX_TRIGGERS && i < p->ntriggers; i++) {
        CSObject* t = p->Triggers[i].mfGet();
        if (t && t->classname && !strcasecmp(t->classname, "trigger_hurt") && t->dmg >= 100)
            return true;
    }
    return false;
}

static float Dist2(const float* a, const float* b)
{
    float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Collects up to 60 of the nearest points on the same ground and links the closest of them, up to
// RMP_MAX_NEIS. A point in a deadly trigger returns early with its list as it was.
void CReferenceMap::mfSelectNeighbours(int index)
{
    CReferenceMapPoint* p = mpPoints[index];
    if (!p || InDeadlyTrigger(p))
        return;
    struct SCandidate
    {
        CReferenceMapPoint* point;
        float               d2;
    };
    SCandidate kept[60];
    int n = 0;
    CSObject* ground = p->mfGround();
    for (int i = 0; i < mnPoints; i++) {
        CReferenceMapPoint* q = mpPoints[i];
        // A deadly point is nobody's neighbour either, so no link leads into it.
        if (!q || q == p || q->mfGround() != ground || InDeadlyTrigger(q))
            continue;
        // Two ladder points must face much the same way. For unit vectors 0.75 is an angle of
        // about 41 degrees.
        if (IsLadder(p) && IsLadder(q) && VecDot(p->ladder_dir, q->ladder_dir) < 0.75f)
            continue;
        float dx = q->origin[0] - p->origin[0], dy = q->origin[1] - p->origin[1], dz = q->origin[2] - p->origin[2];
        if (fabsf(dx) > 288 || fabsf(dy) > 288 || fabsf(dz) > 288)
            continue;
        float d2 = dx * dx + dy * dy + dz * dz;
        // About 406 units, which cuts the corners off the box above. An offset of 280, 280, 50
        // gives 159300 and passes; 280, 280, 100 gives 166800 and fails.
        if (d2 > 164900.953125f)
            continue;
        if (n < 60) {
            kept[n++] = { q, d2 };
            continue;
        }
        // The buffer is full, so a nearer point replaces the farthest one kept.
        int far = 0;
        for (int k = 1; k < n; k++)
            if (kept[k].d2 > kept[far].d2)
                far = k;
        if (d2 < kept[far].d2)
            kept[far] = { q, d2 };
    }
    // Equal distances keep their buffer order, which makes the choice repeatable.
    std::stable_sort(kept, kept + n, [](const SCandidate& a, const SCandidate& b) { return a.d2 < b.d2; });
    p->nofneis = 0;
    p->NeighbourReach = -1;
    for (int k = 0; k < n && k < RMP_MAX_NEIS; k++) {
        p->mfAddNeighbour(kept[k].point);
        // Ends as the squared distance of the last neighbour tried, or -1 when there was none.
        p->NeighbourReach = kept[k].d2;
    }
}

static int NeighbourTotal(CReferenceMap* m, int first)
{
    int n = 0;
    for (int i = first; i < m->mnPoints; i++)
        if (m->mpPoints[i])
            n += m->mpPoints[i]->nofneis;
    return n;
}

// Zero in both bytes means nothing is remembered. A stored pair has 255 in one byte, so it cannot
// be mistaken for that.
static bool PairValid(const unsigned char* pair) { return pair[0] || pair[1]; }

// Keeps a neighbour if a walk leads from origin to origin, from one of the point's environment
// positions to the neighbour's origin, or from the origin to one of the neighbour's positions. Two
// environment positions are not tried against each other.
void CReferenceMap::mfPoiVisTest(int first)
{
    Print(5, "Ref_Map.mfPoiVisTest... ");
    int deleted = 0;
    for (int i = first; i < mnPoints; i++) {
        CReferenceMapPoint* p = mpPoints[i];
        if (!p)
            continue;
        if ((i - first + 1) % 50 == 0)
            Print(5, "*");
        bool keep[RMP_MAX_NEIS];
        for (int k = 0; k < p->nofneis; k++) {
            CReferenceMapPoint* q = p->referenceneis[k];
            keep[k] = true;
            if (!q || p->NeiVisible[k])
                continue;
            bool la = IsLadder(p), lb = IsLadder(q);
            if (StepTrace(p->origin, q->origin, la, lb)) {
                // Origins do not move during the stages, so this result is final and later calls
                // skip the slot.
                p->NeiVisible[k] = 1;
                continue;
            }
            unsigned char* pair = p->VisPair[k];
            if (PairValid(pair)) {
                // The remembered walk is tried again instead of being trusted, because positions
                // may have been handed over or removed since. 255 stands for the origin and the
                // other byte is an index, checked against the current count.
                if (pair[0] == 255 && pair[1] < q->nofenvpoi &&
                    StepTrace(p->origin, q->environmentpoints[pair[1]], la, lb))
                    continue;
                if (pair[1] == 255 && pair[0] < p->nofenvpoi &&
                    StepTrace(p->environmentpoints[pair[0]], q->origin, la, lb))
                    continue;
            }
            bool found = false;
            for (int e = 0; e < p->nofenvpoi && !found; e++)
                if (StepTrace(p->environmentpoints[e], q->origin, la, lb)) {
                    // The first walk that works is remembered, so the next call can usually settle
                    // this slot with one trace.
                    pair[0] = (unsigned char)e, pair[1] = 255;
                    found = true;
                }
            for (int f = 0; f < q->nofenvpoi && !found; f++)
                if (StepTrace(p->origin, q->environmentpoints[f], la, lb)) {
                    pair[0] = 255, pair[1] = (unsigned char)f;
                    found = true;
                }
            keep[k] = found;
        }
        // Compacted only after the loop, because k has to address the same neighbour in all
        // per-slot arrays until then.
        deleted += p->mfCompactNeighbours(keep);
    }
    Print(5, "\n");
    Print(4, "mfPoiVisTest: %i NeiPoi deleted\n", deleted);
}

// The same three kinds of walk with ObjectStepTrace. Nothing is remembered, so each call starts
// over, and empty slots are dropped.
void CReferenceMap::mfPoiObjVisTest(int first)
{
    int deleted = 0;
    for (int i = first; i < mnPoints; i++) {
        CReferenceMapPoint* p = mpPoints[i];
        if (!p)
            continue;
        bool keep[RMP_MAX_NEIS];
        for (int k = 0; k < p->nofneis; k++) {
            CReferenceMapPoint* q = p->referenceneis[k];
            bool ok = q && ObjectStepTrace(p->origin, q->origin);
            for (int e = 0; q && !ok && e < p->nofenvpoi; e++)
                ok = ObjectStepTrace(p->environmentpoints[e], q->origin);
            for (int f = 0; q && !ok && f < q->nofenvpoi; f++)
                ok = ObjectStepTrace(p->origin, q->environmentpoints[f]);
            keep[k] = ok;
        }
        deleted += p->mfCompactNeighbours(keep);
    }
    Print(4, "mfPoiObjVisTest: %i NeiPoi deleted\n", deleted);
}

// An environment position in the world: moved with the carrier since it was placed.
static void EnvWorld(const CReferenceMapPoint* p, int i, float* out)
{
    // Positions of a carried point are stored relative to its carrier, and origin minus
    // cargo_origin gives back the carrier's place. With the carrier at z 200, origin 230 and
    // cargo_origin 30, a stored 28 becomes 228.
    bool carried = p->mfIsCarried();
    for (int k = 0; k < 3; k++)
        out[k] = p->environmentpoints[i][k] + (carried ? p->origin[k] - p->cargo_origin[k] : 0.0f);
}

// True if some position of a and some position of b lie within 35.2 units horizontally and a
// limited height of each other. With a valid slot the pair found is remembered in a.
bool EnvPointsTouch(CReferenceMapPoint* a, CReferenceMapPoint* b, bool cache, int slot)
{
    // The height is a minus b. A ladder point may lie up to 32 above the other instead of 18, so a
    // ladder a raises the upper limit and a ladder b lowers the lower one. Swapping the points
    // gives the same answer.
    float lo = -18, hi = 18;
    if (IsLadder(a))
        hi = 32;
    if (IsLadder(b))
        lo = -32;
    auto touch = [&](int ia, int ib) {
        float pa[3], pb[3];
        EnvWorld(a, ia, pa);
        EnvWorld(b, ib, pb);
        float dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
        // 1239.04 is 35.2 squared. Offsets of 30 and 18 give 1224 and touch; 30 and 20 give 1300
        // and do not.
        return fabsf(dx) <= 35.2f && fabsf(dy) <= 35.2f && dx * dx + dy * dy <= 1239.04f && dz > lo && dz < hi;
    };
    bool useCache = cache && slot >= 0 && slot < RMP_MAX_NEIS;
    if (useCache) {
        unsigned char* c = a->TouchPair[slot];
        // The lists may have shrunk or changed since the pair was stored, so both indices and the
        // distance are checked again. A failure falls through to the full search.
        if (c[0] < a->nofenvpoi && c[1] < b->nofenvpoi && touch(c[0], c[1]))
            return true;
    }
    // Without positions nothing can touch, and the box below needs a first position of b to start
    // from.
    if (a->nofenvpoi <= 0 || b->nofenvpoi <= 0)
        return false;
    // The box of b's positions: a position of a outside it, widened by the
    // reach, touches none of them, and its row of pairs is passed by.
    float bmin[3], bmax[3];
    EnvWorld(b, 0, bmin);
    memcpy(bmax, bmin, sizeof bmax);
    for (int ib = 1; ib < b->nofenvpoi; ib++) {
        float pb[3];
        EnvWorld(b, ib, pb);
        for (int k = 0; k < 3; k++)
            bmin[k] = std::min(bmin[k], pb[k]), bmax[k] = std::max(bmax[k], pb[k]);
    }
    for (int ia = 0; ia < a->nofenvpoi; ia++) {
        float pa[3];
        EnvWorld(a, ia, pa);
        // (A little wider than the reach, against the rounding.)
        if (pa[0] < bmin[0] - 35.25f || pa[0] > bmax[0] + 35.25f || pa[1] < bmin[1] - 35.25f ||
            pa[1] > bmax[1] + 35.25f || pa[2] - bmax[2] >= hi || pa[2] - bmin[2] <= lo)
            continue;
        for (int ib = 0; ib < b->nofenvpoi; ib++)
            if (touch(ia, ib)) {
                if (useCache)
                    a->TouchPair[slot][0] = (unsigned char)ia, a->TouchPair[slot][1] = (unsigned char)ib;
                return true;
            }
    }
    return false;
}

// Looks for a walk from a to b, not back: first between the origins, then from a's positions to
// b's origin, then from a's origin to b's positions. It goes through EnvWorld, so it also holds
// for points whose carrier has moved.
bool MutualStepTest(CReferenceMapPoint* a, CReferenceMapPoint* b)
{
    static const float mn[3] = { -14, -14, -28 }, mx[3] = { 14, 14, 28 };
    auto blocked = [&](const float* p) {
        // A trace of no length, which only tells whether the box is stuck in something where it
        // stands.
        return gServer.mWorld.mfTrace(p, mn, mx, p, nullptr, MASK_POSITION, 0).startsolid != 0;
    };
    bool la = IsLadder(a), lb = IsLadder(b);
    if (StepTrace(a->origin, b->origin, la, lb))
        return true;
    // Positions on an object are checked for being stuck, since a mover can carry them into other
    // geometry. If b's origin is stuck, the walks towards it are skipped, but those to its other
    // positions are still tried.
    if (!(b->mfGround() && blocked(b->origin)))
        for (int e = 0; e < a->nofenvpoi; e++) {
            float w[3];
            EnvWorld(a, e, w);
            if (a->mfGround() && blocked(w))
                continue;
            if (StepTrace(w, b->origin, la, lb))
                return true;
        }
    if (a->mfGround() && blocked(a->origin))
        return false;
    for (int f = 0; f < b->nofenvpoi; f++) {
        float w[3];
        EnvWorld(b, f, w);
        if (b->mfGround() && blocked(w))
            continue;
        if (StepTrace(a->origin, w, la, lb))
            return true;
    }
    return false;
}

void CReferenceMap::mfEnvPoiDistTest(int first)
{
    int deleted = 0;
    for (int i = first; i < mnPoints; i++) {
        CReferenceMapPoint* p = mpPoints[i];
        if (!p)
            continue;
        bool keep[RMP_MAX_NEIS];
        for (int k = 0; k < p->nofneis; k++)
            keep[k] = p->referenceneis[k] && EnvPointsTouch(p, p->referenceneis[k], true, k);
        deleted += p->mfCompactNeighbours(keep);
    }
    Print(4, "mfEnvPoiDistTest: %d NeiPoi deleted\n", deleted);
}

// Adds the missing way back for each link and returns how many were added. It runs over all
// points, so lists below a stage's first index can grow too. A deadly point gets no way back, and
// a link stays one-way if mfAddNeighbour refuses.
int CReferenceMap::mfMakeLinksMutual()
{
    int made = 0;
    for (int i = 0; i < mnPoints; i++) {
        CReferenceMapPoint* p = mpPoints[i];
        if (!p)
            continue;
        for (int k = 0; k < p->nofneis; k++) {
            CReferenceMapPoint* s = p->referenceneis[k];
            if (s && !s->mfHasNeighbour(p) && !InDeadlyTrigger(s) && s->mfAddNeighbour(p))
                made++;
        }
    }
    return made;
}

// The neighbour and environment stages, for the world's points or for the
// points of one moving object.
static void NeighbourStages(CReferenceMap* m, int first, bool objects)
{
    SRefMapBuild* build = &m->mBuild;
    // The stages walk from the same positions to many others while nothing
    // moves: the walks' ground ends are kept for the stages' length.
    struct SKept
    {
        // Tied to the scope, so the keeping ends on every way out. Kept ends would be wrong once
        // something moves.
        SKept() { KeepWalkEnds(true); }
        ~SKept() { KeepWalkEnds(false); }
    } walks;
    auto handOver = [&](CReferenceMapPoint* p) {
        return objects ? p->mfHandOverEnvPointsOnObjects() : p->mfHandOverEnvPoints(build);
    };
    auto visTest = [&] {
        if (objects)
            m->mfPoiObjVisTest(first);
        else
            m->mfPoiVisTest(first);
    };
    auto envTotal = [&] {
        int n = 0;
        for (int i = first; i < m->mnPoints; i++)
            if (m->mpPoints[i])
                n += m->mpPoints[i]->nofenvpoi;
        return n;
    };
    // All lists are filled before the first environment positions are made; the selection needs
    // only origins, grounds and ladder directions.
    for (int i = first; i < m->mnPoints; i++)
        m->mfSelectNeighbours(i);
    if (!objects)
        Print(5, "MakeEnvironmentPoints... \n");
    for (int i = first; i < m->mnPoints; i++) {
        CReferenceMapPoint* p = m->mpPoints[i];
        if (!p)
            continue;
        if (objects)
            p->mfMakeEnvPointsOnObjects(build);
        else
            p->mfMakeEnvPoints(build);
        if (!objects && (i - first + 1) % 50 == 0)
            Print(5, "*");
    }
    if (!objects)
        Print(5, "\n");

    int before = NeighbourTotal(m, first);
    visTest();
    if (!objects) {
        Print(4, "mfPoiVisTest(). NNeiAll = %i\n NNeiAll2 = %i\n", before, NeighbourTotal(m, 0));
        Print(4, " %i Postponed Points finded\n", 0);
    }
    int moved = 0;
    // The second pass meets points that the first has already worked on, including those with a
    // higher index.
    for (int pass = 0; pass < 2; pass++)
        for (int i = first; i < m->mnPoints; i++)
            if (m->mpPoints[i])
                moved += handOver(m->mpPoints[i]);
    Print(4, objects ? "ShiftingOfObjEnvironmentPoints(): %i Environment Points deleted\n"
                     : "ShiftingOfEnvironmentPoints(): %i Environment Points deleted\n",
          moved);

    m->mfEnvPoiDistTest(first);
    // Links added here still go through the walk tests that follow, so a way back that cannot be
    // walked is dropped again.
    m->mfMakeLinksMutual();
    int all = NeighbourTotal(m, 0);
    visTest();
    if (!objects)
        Print(4, "mfPoiVisTest(). NNeiAll = %i\n NNeiAll2 = %i\n", all, NeighbourTotal(m, 0));

    moved = 0;
    for (int pass = 0; pass < 2; pass++)
        for (int i = first; i < m->mnPoints; i++)
            if (m->mpPoints[i])
                moved += handOver(m->mpPoints[i]);
    Print(4, " %i Environment Points deleted\n", moved);
    // Handing over may have taken away the position a link depended on, so the walks are tested
    // once more.
    visTest();

    moved = 0;
    for (int pass = 0; pass < 2; pass++)
        for (int i = first; i < m->mnPoints; i++) {
            CReferenceMapPoint* p = m->mpPoints[i];
            if (!p)
                continue;
            moved += handOver(p);
            p->mfThinEnvPoints(build);
            if (objects)
                p->mfRemoveUnsupportedOnObjects();
            else
                p->mfRemoveUnsupported();
        }
    Print(4, " %i Environment Points deleted\n", moved);

    all = NeighbourTotal(m, 0);
    // Thinning and removal can open gaps between areas that touched before, so the distances are
    // tested again on the final positions.
    m->mfEnvPoiDistTest(first);
    if (!objects)
        Print(4, "NNeiAll = %i\n NNeiAll3 = %i\n", all, NeighbourTotal(m, 0));
    for (int i = first; i < m->mnPoints; i++)
        if (CReferenceMapPoint* p = m->mpPoints[i]) {
            if (objects)
                p->mfSetEnvFlagsOnObjects(build);
            else
                p->mfSetEnvFlags(build);
        }
    // The last step that changes links. The ways back added here get no further walk or distance
    // test.
    Print(4, " %i New link created\n", m->mfMakeLinksMutual());
    Print(4, " %i Reference points are created\n", m->mnPoints);
    if (!objects)
        Print(4, " %i Environment points in total are created\n", envTotal());
}

void CReferenceMap::mfMakeNeis(int first) { NeighbourStages(this, first, false); }
void CReferenceMap::mfMakeObjectNeis(int first) { NeighbourStages(this, first, true); }

void CReferenceMap::mfMakeClusters(int first)
{
    for (int i = first; i < mnPoints; i++) {
        CReferenceMapPoint* p = mpPoints[i];
        if (!p || p->Cluster)
            continue;
        // A deadly point that nothing links out of stays without a cluster.
        if (p->nofneis == 0 && InDeadlyTrigger(p))
            continue;
        // At the limit the remaining points keep a null Cluster, which the loop below allows for.
        if (mnClusters >= RMAP_MAX_CLUSTERS)
            break;
        CReferenceMapPointCluster* c = new CReferenceMapPointCluster();
        c->num = (short)mnClusters;
        mpClusters[mnClusters++] = c;
        c->mfAddPoint(p);
        // Set before growing, so that the starting point already counts as taken.
        p->Cluster = c;
        c->mfGrow();
    }
    // A separate loop, because a neighbour may belong to a cluster made later and its Cluster is
    // known only once all are grown.
    for (int ci = 0; ci < mnClusters; ci++) {
        CReferenceMapPointCluster* c = mpClusters[ci];
        for (int i = 0; i < c->nofpoints; i++) {
            CReferenceMapPoint* p = c->points[i];
            for (int k = 0; k < p->nofneis; k++) {
                CReferenceMapPointCluster* o = p->referenceneis[k] ? p->referenceneis[k]->Cluster : nullptr;
                // A cluster lists another one when one of its own points links there, so the
                // listing can be one-sided. Further clusters are dropped when the list is full.
                if (!o || o == c || c->nofneis >= RMC_MAX_NEIS)
                    continue;
                bool listed = false;
                for (int j = 0; j < c->nofneis && !listed; j++)
                    listed = c->neiclusters[j] == o;
                if (!listed)
                    c->neiclusters[c->nofneis++] = o;
            }
        }
    }
}

// Must run once per point: a second run would subtract the carrier's origin from the environment
// positions again.
void CReferenceMap::mfFinishPoints()
{
    static const float mn[3] = { -15.9f, -15.9f, -29.9f }, mx[3] = { 15.9f, 15.9f, 29.9f };
    for (int i = 0; i < mnPoints; i++) {
        CReferenceMapPoint* p = mpPoints[i];
        if (!p)
            continue;
        float avg[3] = { p->origin[0], p->origin[1], p->origin[2] };
        for (int e = 0; e < p->nofenvpoi; e++)
            for (int k = 0; k < 3; k++)
                avg[k] += p->environmentpoints[e][k];
        // The origin counts as one more position, which also avoids a division by zero. An origin
        // at x 0 with positions at 30 and 60 gives 30.
        for (int k = 0; k < 3; k++)
            p->averagepoi[k] = avg[k] / (p->nofenvpoi + 1);
        if (gServer.mWorld.mfPointContents(p->averagepoi) & MASK_LIQUIDS) {
            p->hasawater = 1;
            p->mfComputeWater();
        }
        bool ladder = IsLadder(p);
        // The middle of an area can lie inside a pillar or across a gap. The origin moves only if
        // the box fits there and every environment position can walk to it; averagepoi is kept
        // either way.
        bool moves = !gServer.mWorld.mfTrace(p->averagepoi, mn, mx, p->averagepoi, nullptr, MASK_PLAYERSOLID, 0)
                          .startsolid;
        for (int e = 0; e < p->nofenvpoi && moves; e++)
            moves = StepTrace(p->environmentpoints[e], p->averagepoi, ladder, ladder);
        if (moves)
            memcpy(p->origin, p->averagepoi, sizeof p->origin);
        p->num = (unsigned short)i;
        CSObject* g = p->mfGround();
        if (g && ((g->ObjectType >= OT_DOOR && g->ObjectType <= OT_KRAN) || g->ObjectType == OT_BUTTON)) {
            p->mfAttachTo(g);
            for (int k = 0; k < 3; k++) {
                // Taken after the origin has moved, so that the offset belongs to the final place.
                p->cargo_origin[k] = p->origin[k] - g->origin[k];
                p->cargo_angles[k] = -p->CarriedRecord.angles[k];
            }
            for (int e = 0; e < p->nofenvpoi; e++)
                for (int k = 0; k < 3; k++)
                    p->environmentpoints[e][k] -= g->origin[k];
        }
        // Comes last, when the origin and the positions have their final values.
        p->mfComputeShape();
    }
}
