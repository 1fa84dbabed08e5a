/*
 * Implements the parts of a navigation point that work on its own data: riding on a carrier,
 * neighbour and back link lists, environment positions, and containment and distance tests.
 * mfSetContFlags has to run before mfPrepareLinks, because back links depend on the trigger flags.
 * Containment starts with mfCentreTest, and only its undecided answer leads to mfEnvScan.
 * Positions and their flags, like neighbours and their slot data, sit in parallel arrays that must
 * be moved together.
 */
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include "Engine/App/ClassInfo.h"
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Shared/Basic/MathLib.h"

CClassInfo CReferenceMapPoint::msClassInfo("CReferenceMapPoint", &CNorvaObject::msClassInfo);

unsigned MapOperationCounter = 0;
int      GlobalAvoidStamp = 0;

unsigned NextMapOperation()
{
    // Zero is never handed out, because a new point starts with stamp 0 and would seem to belong
    // to the operation. After 4294967295 the increment gives 0, the map's points are cleared and 1
    // is drawn.
    if (++MapOperationCounter == 0) {
        for (int i = 0; i < gReferenceMap.mnPoints; i++)
            if (CReferenceMapPoint* p = gReferenceMap.mpPoints[i])
                p->MapOperationCounter = 0;
        MapOperationCounter = 1;
    }
    return MapOperationCounter;
}

void CReferenceMapPoint::mfInit()
{
    CarriedRecord = {};
    CarriedRecord.kind = 1;
    // Has to follow the assignment above, which resets the link; mfAttachTo and the destructor
    // need it set up.
    CarriedRecord.link.mfSetUp();
    CarriedRecord.owner = this;
    memset(environmentpoints, 0, sizeof environmentpoints);
    memset(envpoiflags, 0, sizeof envpoiflags);
}

CReferenceMapPoint::CReferenceMapPoint() { mfInit(); }

CReferenceMapPoint::CReferenceMapPoint(const float* at)
{
    mfInit();
    if (at)
        memcpy(origin, at, sizeof origin);
}

CReferenceMapPoint::~CReferenceMapPoint()
{
    // While the point rides, the carrier's ring leads through this record, so it must come out
    // before the memory goes.
    CarriedRecord.link.mfUnlink();
    mgmlinks.mfFree();
    mgmframes.mfFree();
}

CClassInfo* CReferenceMapPoint::mfGetType() { return &msClassInfo; }
void        CReferenceMapPoint::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CReferenceMapPoint::mfAttachTo(CSObject* carrier)
{
    if (!carrier)
        return;
    if (!carrier->carriedRecords.mfIsSetUp())
        carrier->carriedRecords.mfSetUp();
    if (CarriedRecord.link.mfIsEmpty())
        CarriedRecord.link.mfLinkBack(&carrier->carriedRecords);
    CarriedRecord.carrier.mfSet(carrier);
    carrier->bCarriesRecords = 1;
}

bool CReferenceMapPoint::mfHasNeighbour(const CReferenceMapPoint* p) const
{
    for (int i = 0; i < nofneis; i++)
        if (referenceneis[i] == p)
            return true;
    return false;
}

static void ClearSlot(CReferenceMapPoint* p, int k)
{
    p->VisPair[k][0] = p->VisPair[k][1] = 0;
    p->TouchPair[k][0] = p->TouchPair[k][1] = 0;
    p->NeiVisible[k] = 0;
}

bool CReferenceMapPoint::mfAddNeighbour(CReferenceMapPoint* p)
{
    if (nofneis >= RMP_MAX_NEIS)
        return false;
    ClearSlot(this, nofneis);
    referenceneis[nofneis++] = p;
    return true;
}

// Works in place: the write position n never passes k, so no unread slot is overwritten. keep
// needs nofneis entries. With three neighbours and keep 1, 0, 1, slot 2 moves to slot 1, slot 2 is
// cleared and 1 is returned.
int CReferenceMapPoint::mfCompactNeighbours(const bool* keep)
{
    int n = 0;
    for (int k = 0; k < nofneis; k++) {
        if (!keep[k])
            continue;
        if (n != k) {
            referenceneis[n] = referenceneis[k];
            memcpy(VisPair[n], VisPair[k], 2);
            memcpy(TouchPair[n], TouchPair[k], 2);
            NeiVisible[n] = NeiVisible[k];
        }
        n++;
    }
    int gone = nofneis - n;
    for (int k = n; k < nofneis; k++) {
        referenceneis[k] = nullptr;
        ClearSlot(this, k);
    }
    nofneis = (unsigned char)n;
    return gone;
}

// Rebuilds the flags from zero, so it can run again after the triggers change.
void CReferenceMapPoint::mfSetContFlags()
{
    cont_flags = 0;
    for (int i = 0; i < ntriggers && i < RMP_MAX_TRIGGERS; i++) {
        CSObject* t = Triggers[i].mfGet();
        if (!t)
            continue;
        if (t->ObjectType == OT_JUMPPAD)
            cont_flags |= RMP_JUMPPAD;
        if (t->classname && !strcasecmp(t->classname, "trigger_hurt"))
            cont_flags |= RMP_HURT;
        if (t->ObjectType == OT_TELEPORTER)
            cont_flags |= RMP_TELEPORT;
        if (t->ObjectType == OT_TYPE71)
            cont_flags |= RMP_TYPE71;
    }
}

void CReferenceMapPoint::mfPrepareLinks()
{
    mfAddBackLinks();
    mfSortEnvPoints();
}

bool CReferenceMapPoint::mfAddBackLink(CReferenceMapPoint* other)
{
    if (!other || NumBackLinks >= RMP_MAX_BACKLINKS || mfHasNeighbour(other))
        return false;
    for (int i = 0; i < NumBackLinks; i++)
        if (BackLinks[i] == other)
            return false;
    BackLinks[NumBackLinks++] = other;
    return true;
}

// Records this point at its neighbours, not the other way round: if A leads to B and either one is
// special, B notes A, unless B already has A as a neighbour or its back link table is full.
void CReferenceMapPoint::mfAddBackLinks()
{
    bool special = mfIsSpecial();
    for (int i = 0; i < nofneis; i++) {
        CReferenceMapPoint* n = referenceneis[i];
        if (!n)
            continue;
        if (special || n->mfIsSpecial())
            n->mfAddBackLink(this);
    }
}

// Copies the shared positions in the first pass and the rest in the second, each group keeping its
// order. With 1 and 3 of four shared, the new order is 1, 3, 0, 2, so indices taken earlier no
// longer hold.
void CReferenceMapPoint::mfSortEnvPoints()
{
    float         pos[RMP_MAX_ENV][3];
    unsigned char fl[RMP_MAX_ENV];
    int n = 0;
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < nofenvpoi; i++)
            if (((envpoiflags[i] & ENV_SHARED) != 0) == (pass == 0)) {
                memcpy(pos[n], environmentpoints[i], sizeof pos[n]);
                fl[n++] = envpoiflags[i];
            }
    memcpy(environmentpoints, pos, (size_t)n * sizeof pos[0]);
    memcpy(envpoiflags, fl, (size_t)n);
}

bool CReferenceMapPoint::mfAddEnvPoint(const float* pos, unsigned char flags)
{
    if (nofenvpoi >= RMP_MAX_ENV)
        return false;
    memcpy(environmentpoints[nofenvpoi], pos, 3 * sizeof(float));
    envpoiflags[nofenvpoi++] = flags;
    return true;
}

// Closes the gap instead of moving the last entry in, so the order made by mfSortEnvPoints
// survives. Later indices drop by one, and a forward loop that removes must look at i again.
void CReferenceMapPoint::mfRemoveEnvPoint(int i)
{
    if (i < 0 || i >= nofenvpoi)
        return;
    memmove(environmentpoints[i], environmentpoints[i + 1], (size_t)(nofenvpoi - i - 1) * sizeof environmentpoints[0]);
    memmove(envpoiflags + i, envpoiflags + i + 1, (size_t)(nofenvpoi - i - 1));
    nofenvpoi--;
}

// One environment position against a position already reduced to the
// point's own frame: 1 inside, 0 not, -1 outside a ladder's window, which
// ends the whole test.
int CReferenceMapPoint::mfEnvTest(const float* pos, int i, bool water)
{
    const float* e = environmentpoints[i];
    float ex = pos[0] - e[0], ey = pos[1] - e[1];
    if (poitype == RMP_LADDER) {
        float ez = 0.5f * (pos[2] - e[2]);
        bool  onX = ladder_dir[0] != 0;
        float sign = (onX ? ladder_dir[0] : ladder_dir[1]) == 1.0f ? 1.0f : -1.0f;
        float along = (onX ? ex : ey) * sign;   // toward the ladder
        float cross = onX ? ey : ex;
        if (along < -4 || along > 16)
            return -1;
        if (along < 0)
            along *= 2.2f;
        // The window above used the unscaled offset; the scaled one goes into the sphere test.
        // With along 10, cross 20 and a height difference of 40 the values are 17, 22 and 20,
        // whose squares sum to 1173, so the answer is 0.
        along *= 1.7f;
        cross *= 1.1f;
        return along >= -32 && along <= 32 && cross >= -32 && cross <= 32 && ez >= -32 && ez <= 32 &&
               along * along + cross * cross + ez * ez <= 1024;
    }
    if (fabsf(ex) > 32 || fabsf(ey) > 32 || ex * ex + ey * ey > 1024)
        return 0;
    float h = pos[2] - e[2];
    // In water the position may stand up to 100 above the surface.
    float top = 100;
    if (water && hasawater)
        top = std::max(100.0f, waterlevel - e[2] + 100);
    return h > -18 && h < top;
}

// The tests both containment forms share: the depth and radius rejection,
// then the centre test with its half width and squared reach.
int CReferenceMapPoint::mfCentreTest(const float* pos, float half, float reach2)
{
    float dx = pos[0] - origin[0], dy = pos[1] - origin[1], dz = pos[2] - origin[2];
    if (!hasawater && dz < -192)
        return 0;
    float r = radius + 48, r2 = r * r;
    if (dx * dx > r2 || dy * dy > r2 || dx * dx + dy * dy > r2)
        return 0;
    // Depth under the surface does not count for a water point: dz becomes 0 there and the height
    // test passes.
    if (hasawater)
        dz = pos[2] > waterlevel ? pos[2] - waterlevel : 0;
    if (fabsf(dz) < 18 && fabsf(dx) <= half && fabsf(dy) <= half && dx * dx + dy * dy <= reach2)
        return 1;
    // Within reach but not at the centre, so the caller goes on to the environment positions.
    return -1;
}

bool CReferenceMapPoint::mfEnvScan(const float* pos, int* envIndex, int tryFirst)
{
    // The environment positions of a carried point are relative to its carrier. With origin 500
    // and cargo_origin 20 on an axis, 480 is subtracted.
    float local[3] = { pos[0], pos[1], pos[2] };
    if (mfIsCarried())
        for (int i = 0; i < 3; i++)
            local[i] -= origin[i] - cargo_origin[i];
    // The caller's guess can save the scan, and envIndex already holds it, so nothing is written.
    // Ladders skip this, because there an earlier sample may end the whole test with false.
    if (tryFirst >= 0 && tryFirst < nofenvpoi && poitype != RMP_LADDER && mfEnvTest(local, tryFirst, false) == 1)
        return true;
    for (int i = 0; i < nofenvpoi; i++) {
        int r = mfEnvTest(local, i, true);
        if (r < 0)
            return false;
        if (r) {
            if (envIndex)
                *envIndex = i;
            return true;
        }
    }
    return false;
}

bool CReferenceMapPoint::mfContainsPosition(const float* pos, int* envIndex)
{
    if (!pos)
        return false;
    int c = mfCentreTest(pos, 36, 1296);
    return c > 0 || (c < 0 && mfEnvScan(pos, envIndex, -1));
}

// Uses a narrower centre, 32 instead of 36. envIndex is read as the first guess as well as
// written, so the caller must initialise it; -1 means no guess.
bool CReferenceMapPoint::mfContainsPositionNear(const float* pos, int* envIndex)
{
    if (!pos)
        return false;
    int c = mfCentreTest(pos, 32, 1024);
    return c > 0 || (c < 0 && mfEnvScan(pos, envIndex, envIndex ? *envIndex : -1));
}

// Gives a weighted distance, not a true one. The limit is checked per axis before weighting, so
// the result can still exceed it.
float CReferenceMapPoint::mfDistanceTo(const float* pos, float limit)
{
    float dx = pos[0] - origin[0], dy = pos[1] - origin[1], dz = pos[2] - origin[2];
    if (dz < -192)
        return limit;
    if (hasawater)
        dz = pos[2] > waterlevel ? pos[2] - waterlevel : 0;
    if (fabsf(dx) > limit || fabsf(dy) > limit || fabsf(dz) > limit)
        return limit;
    if (poitype == RMP_LADDER) {
        // A reference, so that the weighting changes dx or dy itself. An offset of 3 toward the
        // ladder counts as 48, one of 3 away from it as 12.
        float& a = ladder_dir[0] != 0 ? dx : dy;
        float  d = ladder_dir[0] != 0 ? ladder_dir[0] : ladder_dir[1];
        // The offset from the point toward the ladder weighs most.
        bool toward = (a > 0 && d > 0) || (a < 0 && d < 0);
        a *= 4;
        if (toward)
            a *= 4;
    } else if (dz < 0) {
        dz *= 1.5f;
    }
    return FastSqrt(dx * dx + dy * dy + dz * dz);
}

float CReferenceMapPoint::mfHeightAbove(const float* pos)
{
    if (!pos)
        return 0;
    if (poitype == RMP_LADDER)
        return (pos[0] - origin[0]) * ladder_dir[0] + (pos[1] - origin[1]) * ladder_dir[1] +
               (pos[2] - origin[2]) * ladder_dir[2];
    return pos[2] - origin[2] - 30;
}

// k must be a valid index, which mfCountLinks checks first. A resolved link is refused only for a
// door with vertical movement, unless the frame it names was made in move state 1.
bool CReferenceMapPoint::mfLinkCarrierUsable(int k)
{
    const SMGMLink& l = mgmlinks.mpData[k];
    CReferenceMapPoint* p = l.point;
    if (!p)
        return false;
    CSObject* g = p->mfGround();
    if (!g || g->ObjectType != OT_DOOR)
        return true;
    if (static_cast<CS_MovedGeomModel_Object*>(g)->movedir[2] == 0)
        return true;
    if (l.frame < 0 || l.frame >= p->nmgmframes || l.frame >= p->mgmframes.mnUse)
        return false;
    return p->mgmframes.mpData[l.frame].state == 1;
}

// Two neighbours, one usable moving link and two frames holding 0 and 3 points give 6.
int CReferenceMapPoint::mfCountLinks()
{
    int n = nofneis;
    for (int k = 0; k < nmgmlinks && k < mgmlinks.mnUse; k++)
        if (mfLinkCarrierUsable(k))
            n++;
    for (int f = 0; f < nmgmframes && f < mgmframes.mnUse; f++)
        if (mgmframes.mpData[f].count > 0)
            n += std::min(mgmframes.mpData[f].count, (int)RMP_FRAME_POINTS);
    return n;
}
