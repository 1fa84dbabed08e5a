/*
 * Groups up to RMC_MAX_POINTS navigation points into a cluster whose radius stays within 256 as it
 * is built. mfAddPoint puts in given points, mfGrow then takes in unclustered neighbours one by
 * one and adopts the first member's ground object, and mfUpdateOrigin computes the origin from the
 * members. If the ground is a mover, the cluster joins its ring of carried records.
 */
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPointCluster.h"
#include <cmath>
#include <cstring>
#include "Engine/App/ClassInfo.h"

CClassInfo CReferenceMapPointCluster::msClassInfo("CReferenceMapPointCluster", &CNorvaObject::msClassInfo);

CReferenceMapPointCluster::CReferenceMapPointCluster()
{
    CarriedRecord = {};
    CarriedRecord.kind = 2;
    CarriedRecord.link.mfSetUp();
    CarriedRecord.owner = this;
}

CReferenceMapPointCluster::~CReferenceMapPointCluster() { CarriedRecord.link.mfUnlink(); }

CClassInfo* CReferenceMapPointCluster::mfGetType() { return &msClassInfo; }
void        CReferenceMapPointCluster::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

// Averages the midpoints of all pairs, weighted by the pair's distance or its square, so a dense
// group does not pull the centre over. Members at 0, 10 and 100 on one axis give 50 unsquared,
// where the plain mean is about 37. Each pair is met twice, which cancels out. Returns the
// distance from the centre to the farthest member.
float CReferenceMapPointCluster::mfCentre(float* c, bool squared) const
{
    float sum[3] = { 0, 0, 0 }, total = 0;
    for (int a = 0; a < nofpoints; a++)
        for (int b = 0; b < nofpoints; b++) {
            if (a == b)
                continue;
            const float* pa = points[a]->origin;
            const float* pb = points[b]->origin;
            float d[3] = { pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2] };
            float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            float w = squared ? d2 : sqrtf(d2);
            for (int k = 0; k < 3; k++)
                sum[k] += w * 0.5f * (pa[k] + pb[k]);
            total += w;
        }
    if (total > 0) {
        for (int k = 0; k < 3; k++)
            c[k] = sum[k] / total;
    } else {
        // One member, or all at one place: the plain mean.
        c[0] = c[1] = c[2] = 0;
        for (int a = 0; a < nofpoints; a++)
            for (int k = 0; k < 3; k++)
                c[k] += points[a]->origin[k] / nofpoints;
    }
    float r = 0;
    for (int a = 0; a < nofpoints; a++) {
        const float* p = points[a]->origin;
        float d[3] = { p[0] - c[0], p[1] - c[1], p[2] - c[2] };
        r = std::max(r, sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    }
    return r;
}

bool CReferenceMapPointCluster::mfAddPoint(CReferenceMapPoint* p)
{
    if (!p)
        return false;
    for (int i = 0; i < nofpoints; i++)
        if (points[i] == p)
            return true;
    if (nofpoints >= RMC_MAX_POINTS || (nofpoints > 0 && p->mfGround() != points[0]->mfGround()))
        return false;
    // Added on trial, since mfCentre reads the member array; Cluster is set only once the radius
    // is accepted.
    points[nofpoints++] = p;
    float c[3];
    if (mfCentre(c, false) > 256) {
        points[--nofpoints] = nullptr;
        return false;
    }
    p->Cluster = this;
    return true;
}

// Tries p without keeping it. The value for a null point or a full cluster lies far above 256, so
// mfGrow would not take it.
float CReferenceMapPointCluster::mfRadiusWith(CReferenceMapPoint* p)
{
    if (!p || nofpoints >= RMC_MAX_POINTS)
        return 1000000.0f;
    points[nofpoints++] = p;
    float c[3];
    float r = mfCentre(c, true);
    points[--nofpoints] = nullptr;
    return r;
}

static bool IsMover(const CSObject* o)
{
    return o && ((o->ObjectType >= OT_DOOR && o->ObjectType <= OT_KRAN) || o->ObjectType == OT_BUTTON);
}

void CReferenceMapPointCluster::mfAttachToGround()
{
    CSObject* g = GroundObject.mfGet();
    if (!IsMover(g))
        return;
    if (!g->carriedRecords.mfIsSetUp())
        g->carriedRecords.mfSetUp();
    if (CarriedRecord.link.mfIsEmpty())
        CarriedRecord.link.mfLinkBack(&g->carriedRecords);
    CarriedRecord.carrier.mfSet(g);
    g->bCarriesRecords = 1;
    // The offset depends on the cluster's origin at this moment: 300 with the mover at 280 gives
    // 20. It has to be taken again whenever origin is recomputed.
    for (int k = 0; k < 3; k++) {
        cargo_origin[k] = origin[k] - g->origin[k];
        cargo_angles[k] = -CarriedRecord.angles[k];
    }
}

// Each round adds the neighbour that gives the smallest radius, the first found winning a tie. It
// stops when the cluster is full, no free neighbour is left or the best radius exceeds 256.
// Members must already have Cluster set, as mfAddPoint does, or they could be picked again.
void CReferenceMapPointCluster::mfGrow()
{
    while (nofpoints > 0 && nofpoints < RMC_MAX_POINTS) {
        CReferenceMapPoint* best = nullptr;
        float bestR = 0;
        for (int i = 0; i < nofpoints; i++)
            for (int k = 0; k < points[i]->nofneis; k++) {
                CReferenceMapPoint* n = points[i]->referenceneis[k];
                if (!n || n->Cluster)
                    continue;
                float r = mfRadiusWith(n);
                if (!best || r < bestR)
                    best = n, bestR = r;
            }
        if (!best || bestR > 256)
            break;
        points[nofpoints++] = best;
        best->Cluster = this;
    }
    if (nofpoints > 0)
        if (CSObject* g = points[0]->mfGround()) {
            GroundObject.mfSet(g);
            groundnum = g->s.Id;
            groundclass = g->classname;
            groundtargetname = g->targetname;
            mfAttachToGround();
        }
}

void CReferenceMapPointCluster::mfUpdateOrigin()
{
    if (nofpoints <= 0)
        return;
    origin[0] = origin[1] = origin[2] = 0;
    for (int i = 0; i < nofpoints; i++)
        for (int k = 0; k < 3; k++)
            origin[k] += points[i]->averagepoi[k] / nofpoints;
    // Refreshes cargo_origin, which mfGrow took from the earlier origin.
    mfAttachToGround();
}
