// Ballistic flights over the map: a player-sized body stepped through the
// level in 0.1 s steps, with the points it could land on per step; the
// links of jump pads and teleport exits built from such flights, and the
// landing search the bots ask before a jump.
#include <cmath>
#include <cstring>
#include <vector>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Triggers.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "Shared/Basic/MathLib.h"

namespace
{
// Steps a body through the air and turns the places it could come down into links or into one
// landing point. mfSimulateFlight bounds the flight with SFlightFrame, lines up the points in
// reach with SHeightChain and leaves its result in mFlight, mnFlightSteps and FlightApex. The two
// link builders read those right after their own call, and mfHullTraceTo starts from FlightApex,
// so no other simulation may run in between. mfFindLandingPoint flies its own loop and leaves
// these members alone, but chains points through the same SearchNext field.
enum { MASK_FLIGHT_HULL = 0x10103 };

float Horiz(const float* a, const float* b)
{
    float dx = a[0] - b[0], dy = a[1] - b[1];
    return FastSqrt(dx * dx + dy * dy);
}

// The values every flight is computed with.
struct SFlightFrame
{
    float g, bottom, apexZ, reach;

    // Divides by gravity before anyone has checked it, so a caller must test g > 0 before it uses
    // the other values.
    SFlightFrame(const float* S, const float* V, CSObject* W)
    {
        g = GetVariableValue("sv_gravity");
        bottom = W->mins[2];
        float vz = V[2];
        // A rising body climbs vz * vz / (2 * g), with 16 units to spare. With vz 400 and g 800
        // that is 100 + 16, so apexZ lies 116 above the start.
        apexZ = vz > 0 ? S[2] + vz * vz / (2 * g) + 16 : S[2] + 16;
        float tu = vz > 0 ? FastSqrt(2 * (apexZ - S[2]) / g) : 0;
        float td = apexZ > bottom ? FastSqrt(2 * (apexZ - bottom) / g) : 0;
        // The larger of launch speed and air speed, because a body thrown straight up can still be
        // steered sideways. Times the rise and fall times, it bounds how far out a landing can be.
        float w = std::max(FastSqrt(V[0] * V[0] + V[1] * V[1]), GetVariableValue("pl_maxairspeed"));
        reach = w * (tu + td);
    }
};

// Candidates sorted by descending height through SearchNext: 256 height
// buckets, each kept in descending order, chained from the top bucket down.
struct SHeightChain
{
    CReferenceMapPoint* buckets[256] = {};
    float bottom, step;

    // A bucket is at least one unit high, which keeps the division in mfAdd valid when apexZ is at
    // or below the bottom.
    SHeightChain(float bottomZ, float apexZ) : bottom(bottomZ), step(std::max(1.0f, (apexZ - bottomZ) / 256)) {}

    void mfAdd(CReferenceMapPoint* p)
    {
        float b = (p->origin[2] - bottom) / step;
        // Heights outside the range go to the end buckets. With bottom -1000 and step 10, a point
        // at z 300 gets bucket 130.
        int   k = b < 0 ? 0 : b > 255 ? 255 : (int)b;
        CReferenceMapPoint** at = &buckets[k];
        // Sorted insertion within the bucket. Together with the bucket order this makes the whole
        // chain descend, and the flight loops rely on that when they stop at the first point that
        // is too low.
        while (*at && (*at)->origin[2] > p->origin[2])
            at = &(*at)->SearchNext;
        p->SearchNext = *at;
        *at = p;
    }
    // Relinks the points through the same SearchNext the buckets use, so the buckets are used up
    // afterwards and a point can be in one chain at a time.
    CReferenceMapPoint* mfChain()
    {
        CReferenceMapPoint* head = nullptr;
        CReferenceMapPoint** tail = &head;
        for (int k = 255; k >= 0; k--)
            for (CReferenceMapPoint* p = buckets[k]; p;) {
                // Read before the link is cleared, or the rest of the bucket would be lost.
                CReferenceMapPoint* next = p->SearchNext;
                *tail = p;
                tail = &p->SearchNext;
                p->SearchNext = nullptr;
                p = next;
            }
        return head;
    }
};

// Where the predicted path crosses height z between two positions.
void Crossing(const float* a, const float* b, float z, float* c)
{
    float dz = a[2] - b[2];
    // The share of the way from a to b: from z 100 down to 60, height 70 gives 0.75. A level step
    // has no crossing and takes b, and the clamp keeps heights outside the step at its nearer end.
    float f = fabsf(dz) <= 0.0001f ? 1.0f : (a[2] - z) / dz;
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    for (int k = 0; k < 3; k++)
        c[k] = a[k] + f * (b[k] - a[k]);
    if (fabsf(dz) > 0.0001f)
        c[2] = z;
}
}   // namespace

void CReferenceMap::mfSimulateFlight(const float* S, const float* V, CSObject* W)
{
    if (!W)
        return;
    // Reset ahead of the gravity test, so that a flight refused there reads as empty to the loops
    // over the rows.
    mnFlightSteps = 0;
    SFlightFrame fr(S, V, W);
    // Without gravity nothing comes down: there is no flight to record.
    if (!(fr.g > 0))
        return;
    const float airAcc = GetVariableValue("pl_AirAccelerate");
    const float airMax = GetVariableValue("pl_maxairspeed");

    SHeightChain buckets(fr.bottom, fr.apexZ);
    for (int i = 0; i < mnPoints; i++) {
        CReferenceMapPoint* p = mpPoints[i];
        if (!p || p->origin[2] >= fr.apexZ)
            continue;
        // The two axis tests reject far points cheaply before the square root is taken.
        float lim = fr.reach + p->radius;
        if (fabsf(p->origin[0] - S[0]) > lim || fabsf(p->origin[1] - S[1]) > lim || Horiz(p->origin, S) > lim)
            continue;
        buckets.mfAdd(p);
    }
    CReferenceMapPoint* chain = buckets.mfChain();

    float t = 0, vz = V[2];
    float P[3], Q[3];
    memcpy(P, S, sizeof P);
    memcpy(Q, S, sizeof Q);
    // A nearly upright launch has no direction of its own. Its reach is then the distance D a
    // player could steer in any direction, while the plumb position stays over the start.
    const bool vertical = fabsf(V[0]) <= 16 && fabsf(V[1]) <= 16;
    bool falling = V[2] < 0, stopped = false;
    // A body launched downwards has its top at the start. Otherwise FlightApex is set at the first
    // step that goes down on average.
    if (falling)
        memcpy(FlightApex, S, sizeof FlightApex);
    float D = 0, hx = V[0], hy = V[1];
    const float m = 0.98f * airMax, a = 12.5f * airAcc;

    while (fr.bottom - 30 < P[2] && mnFlightSteps < RMAP_FLIGHT_STEPS) {
        t += 0.1f;
        if (vertical) {
            float s;
            // Models the steered speed: it grows by a per step until it would pass m, then stays
            // just above m. With airMax 320 and airAcc 1, m is 313.6 and a is 12.5, so from rest
            // the steps run at 12.5, 25, 37.5 and D grows by 1.25, 2.5, 3.75.
            if (fabsf(hx) <= m && fabsf(hy) <= m && hx * hx + hy * hy <= m * m) {
                if (fabsf(hx) > m - a || fabsf(hy) > m - a || hx * hx + hy * hy > (m - a) * (m - a))
                    s = m + 0.001f;
                else if (hx == 0 && hy == 0)
                    s = a;
                else
                    s = FastSqrt(hx * hx + hy * hy) + a;
                hx = s;
            } else {
                s = hx;
            }
            D += 0.1f * s;
        }
        // The speed halfway through the step, which is exact for constant gravity. From vz 400
        // with g 800 it is 360, so the body rises 36 and ends the step at 320.
        float mid = vz - 0.05f * fr.g;
        float Pn[3] = { P[0] + 0.1f * V[0], P[1] + 0.1f * V[1], P[2] + 0.1f * mid };
        float Qn[3] = { vertical ? S[0] : Q[0] + 0.1f * V[0], vertical ? S[1] : Q[1] + 0.1f * V[1], Pn[2] };
        vz -= 0.1f * fr.g;
        if (mid < 0 && !falling) {
            falling = true;
            memcpy(FlightApex, P, sizeof FlightApex);
            // Traced with the body's own box: a top held back by a ceiling
            // must leave room for the hull tests that start from it.
            STrace tr = gServer.mWorld.mfTrace(S, gRefMapBoxMins, gRefMapBoxMaxs, FlightApex, nullptr, MASK_PLAYERSOLID, 0);
            if (tr.startsolid || tr.fraction < 1) {
                memcpy(FlightApex, tr.endpos, sizeof FlightApex);
                memcpy(Pn, tr.endpos, sizeof Pn);
                memcpy(Qn, tr.endpos, sizeof Qn);
                // A sloped ceiling ends the climb there; a flat one only
                // marks the top.
                if (tr.plane.normal[2] > -1) {
                    vz = 0;
                    stopped = true;
                }
            }
        }
        SFlightStep& row = mFlight[mnFlightSteps];
        memcpy(row.position, Pn, sizeof Pn);
        memcpy(row.plumb, Qn, sizeof Qn);
        row.velocity[0] = stopped ? 0 : V[0];
        row.velocity[1] = stopped ? 0 : V[1];
        row.velocity[2] = stopped ? 0 : vz;
        // The rows are reused from flight to flight, so the old count has to go even when this
        // step finds no points.
        row.count = 0;

        // Points are collected only once the body no longer rises at the end of the step, since it
        // cannot land on the way up.
        if (vz <= 0) {
            const float r = vertical ? D : Horiz(S, Qn);
            // The sideways drift that air control allows by now. It is 0 in the first step, 1.2 *
            // airAcc at t 0.2 and 3.6 * airAcc at t 0.3.
            const float ra = std::max(0.0f, (t - 0.1f) * airAcc * 120 * t * 0.5f);
            const float prevZ = P[2], newZ = Pn[2];
            float best = 1000000;
            CReferenceMapPoint* first = nullptr;
            for (CReferenceMapPoint** at = &chain; *at;) {
                CReferenceMapPoint* p = *at;
                if (p->origin[2] > prevZ + 32) {
                    *at = p->SearchNext;   // left above the flight for good
                    continue;
                }
                // The chain descends, so the rest lies below this step and waits for later ones.
                if (p->origin[2] < newZ)
                    break;
                // Moved on before the distance tests, so that a point failing them stays in the
                // chain for the next step.
                at = &p->SearchNext;
                if (Horiz(S, p->origin) > r + p->radius)
                    continue;
                float C[3];
                Crossing(P, Pn, p->origin[2], C);
                if (Horiz(C, p->origin) > ra + p->radius)
                    continue;
                float d[3] = { C[0] - p->origin[0], C[1] - p->origin[1], C[2] - p->origin[2] };
                float dist = FastSqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                // The closest point hit well inside its radius goes into slot 0, ahead of the
                // looser matches of the second loop.
                if (dist < best && dist < 0.7f * p->radius) {
                    first = p;
                    best = dist;
                }
            }
            if (first) {
                row.points[0] = first;
                row.count = 1;
            }
            // Fills the remaining slots with a wider margin. It needs no upper height test,
            // because the loop above has already dropped the points too high for this step.
            for (CReferenceMapPoint* p = chain; p && row.count < RMAP_STEP_POINTS; p = p->SearchNext) {
                if (p->origin[2] < newZ)
                    break;
                if (p == first)
                    continue;
                float r9 = 0.9f * p->radius;
                if (Horiz(S, p->origin) > r + 32 + r9)
                    continue;
                float C[3];
                Crossing(P, Pn, p->origin[2], C);
                if (Horiz(C, p->origin) <= ra + 32 + r9)
                    row.points[row.count++] = p;
            }
        }
        mnFlightSteps++;
        memcpy(P, Pn, sizeof P);
        memcpy(Q, Qn, sizeof Q);
    }
}

// Asks whether the body can get from the top of the latest flight to E in a straight line. A hit
// on the way counts as arrival only if it lies within the target, so without a target the way must
// be free.
bool CReferenceMap::mfHullTraceTo(const float* E, CSObject* skip, CReferenceMapPoint* target)
{
    STrace t = gServer.mWorld.mfTrace(FlightApex, gRefMapBoxMins, gRefMapBoxMaxs, E, skip, MASK_FLIGHT_HULL, 0);
    if (t.startsolid)
        return false;
    if (t.fraction < 1)
        return target && target->mfContainsPosition(t.endpos, nullptr);
    return true;
}

// With anyTrigger the first pad among all triggers is taken. Without it only the first trigger
// counts, and anything else there, a cleared reference included, gives null.
static CS_JumpPad_Trigger_Object* FirstPad(CReferenceMapPoint* p, bool anyTrigger)
{
    for (int k = 0; k < p->ntriggers; k++) {
        CSObject* t = p->Triggers[k].mfGet();
        if (t && t->ObjectType == OT_JUMPPAD)
            return dynamic_cast<CS_JumpPad_Trigger_Object*>(t);
        if (!anyTrigger)
            return nullptr;
    }
    return nullptr;
}

static void ClearNeighbours(CReferenceMapPoint* p)
{
    for (int k = 0; k < p->nofneis; k++)
        p->referenceneis[k] = nullptr;
    p->nofneis = 0;
}

void CReferenceMap::mfMakeJumpPadLinks()
{
    CSObject* world = gServer.mpObjects[0];
    for (int i = 0; i < mnPoints; i++) {
        CReferenceMapPoint* p = mpPoints[i];
        CS_JumpPad_Trigger_Object* pad = p ? FirstPad(p, true) : nullptr;
        if (!pad)
            continue;
        // The old neighbours go because the pad throws whoever stands here, so the landings of its
        // flight replace the walks.
        ClearNeighbours(p);
        mfSimulateFlight(p->origin, pad->mangle, world);
        for (int k = 0; k < mnFlightSteps && p->nofneis < RMP_MAX_NEIS; k++) {
            const SFlightStep& row = mFlight[k];
            for (int j = 0; j < row.count && p->nofneis < RMP_MAX_NEIS; j++) {
                // Rows overlap in height, so the same point can turn up in several of them and
                // mfHasNeighbour filters the repeats.
                CReferenceMapPoint* s = row.points[j];
                if (s == p || p->mfHasNeighbour(s))
                    continue;
                CS_JumpPad_Trigger_Object* other = FirstPad(s, false);
                if (!other || other == pad) {
                    float dx = s->origin[0] - p->origin[0], dy = s->origin[1] - p->origin[1];
                    // Height counts fourfold, which makes the excluded zone 256 wide but only 64
                    // high. A point 200 away and 30 up gives 40000 + 14400 and is skipped; at 50
                    // up it gives 80000 and stays. Points whose first trigger is another pad are
                    // exempt.
                    float dz4 = 4 * (s->origin[2] - p->origin[2]);
                    if (fabsf(dx) <= 256 && fabsf(dy) <= 256 && fabsf(dz4) <= 256 &&
                        dx * dx + dy * dy + dz4 * dz4 <= 65536)
                        continue;
                }
                if (mfHullTraceTo(s->origin, nullptr, nullptr))
                    p->mfAddNeighbour(s);
            }
        }
        p->mfAddBackLinks();
    }
}

void CReferenceMap::mfMakeDropLinks(CReferenceMapPoint* P)
{
    if (!P)
        return;
    P->nofenvpoi = 0;
    // The exit's area is reduced to its own origin before the fall is simulated.
    P->mfAddEnvPoint(P->origin, 0);
    ClearNeighbours(P);
    const float still[3] = { 0, 0, 0 };
    mfSimulateFlight(P->origin, still, gServer.mpObjects[0]);
    std::vector<CReferenceMapPoint*> cand;
    for (int k = 0; k < mnFlightSteps; k++) {
        const SFlightStep& row = mFlight[k];
        for (int j = 0; j < row.count; j++) {
            CReferenceMapPoint* s = row.points[j];
            if (s == P || !mfHullTraceTo(s->origin, nullptr, nullptr))
                continue;
            // Higher is better. A point 60 away in row 3 with g 800 starts at -320, loses 100 for
            // distance, and gains 100 in slot 0, 800 for 10 neighbours and 160 for 20 environment
            // points. Without hasabreakaway a radius of 64 costs another 595, leaving about 45.
            float score = row.velocity[2];
            if (row.velocity[2] < -1000)
                score -= 10000;
            float d[3] = { row.position[0] - s->origin[0], row.position[1] - s->origin[1],
                           row.position[2] - s->origin[2] };
            // The first step's distance counts as if reached in one step.
            score -= 5 * FastSqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / std::max(k, 1);
            if (j == 0)
                score += 100;
            score += s->nofneis ? 80.0f * s->nofneis : -2000.0f;
            score += s->nofenvpoi ? 8.0f * s->nofenvpoi : -1000.0f;
            if (!s->hasabreakaway)
                score -= 400 + s->radius * s->radius / (s->nofenvpoi + 1);
            bool known = false;
            for (CReferenceMapPoint* c : cand)
                known = known || c == s;
            if (!known) {
                if (cand.size() >= 256)
                    continue;
                cand.push_back(s);
            }
            // A point seen in several rows keeps the score of the last one. Beyond 256 candidates
            // new points are left out, but known ones are still updated.
            s->PointCost = score;
        }
    }
    while (!cand.empty() && P->nofneis < RMP_MAX_NEIS) {
        size_t best = 0;
        for (size_t c = 1; c < cand.size(); c++)
            if (cand[c]->PointCost > cand[best]->PointCost)
                best = c;
        P->mfAddNeighbour(cand[best]);
        cand.erase(cand.begin() + (long)best);
    }
}

// Returns a point stamped A or B if the flight comes down on one, else the first ordinary match,
// else null. Within a step A goes before B, but an earlier step beats both.
CReferenceMapPoint* CReferenceMap::mfFindLandingPoint(float* S, const float* V, CSObject* W, unsigned A, unsigned B)
{
    if (!W)
        return nullptr;
    SFlightFrame fr(S, V, W);
    if (!(fr.g > 0))
        return nullptr;
    const float airAcc = GetVariableValue("pl_AirAccelerate");
    // Static to keep their storage between calls, so the function must not be entered twice at
    // once.
    static std::vector<CReferenceMapPoint*> listA, listB;
    listA.clear();
    listB.clear();
    bool stamped = false;
    auto byLevel = [](std::vector<CReferenceMapPoint*>& l, CReferenceMapPoint* p) {
        size_t at = 0;
        // Higher levels come first, and equal levels keep the order in which they were found.
        while (at < l.size() && l[at]->Level >= p->Level)
            at++;
        l.insert(l.begin() + (long)at, p);
    };
    SHeightChain buckets(fr.bottom, fr.apexZ);
    auto classify = [&](CReferenceMapPoint* p) {
        // Stamped points skip the reach test and go into the lists instead of the chain.
        if (p->MapOperationCounter == A) {
            byLevel(listA, p);
            stamped = true;
        } else if (p->MapOperationCounter == B) {
            byLevel(listB, p);
            stamped = true;
        } else if (p->origin[2] < fr.apexZ && Horiz(p->origin, S) <= fr.reach + p->radius + 32) {
            buckets.mfAdd(p);
        }
    };
    if (mpGridCells) {
        float fx, fy;
        mfGridCellOf(S, &fx, &fy);
        int cx = (int)fx, cy = (int)fy;
        for (int x = std::max(0, cx - 1); x <= std::min(mnGridWidth - 1, cx + 1); x++)
            for (int y = std::max(0, cy - 1); y <= std::min(mnGridHeight - 1, cy + 1); y++)
                for (CReferenceMapPoint* p = mpGridCells[x + mnGridWidth * y]; p; p = p->GridNext)
                    classify(p);
    }
    for (CReferenceMapPoint* p = mpEntityPoints; p; p = p->GridNext)
        classify(p);
    CReferenceMapPoint* chain = buckets.mfChain();

    // This raises the caller's own array, after the reach and the grid cell were taken from the
    // lower position.
    S[2] += 18;
    float P[3];
    memcpy(P, S, sizeof P);
    // One step of gravity is added so that the first step ends at the launch speed. With V[2] 270
    // and g 800 it starts at 350, rises 31 and ends at 270.
    float v = V[2] + 0.1f * fr.g, t = 0;
    CReferenceMapPoint* general = nullptr;
    for (int steps = 0; P[2] > fr.bottom && steps < RMAP_FLIGHT_STEPS; steps++) {
        t += 0.1f;
        float mid = v - 0.05f * fr.g;
        v -= 0.1f * fr.g;
        float Pn[3] = { P[0] + 0.1f * V[0], P[1] + 0.1f * V[1], P[2] + 0.1f * mid };
        if (mid < 0) {
            float dd[3] = { Pn[0] - S[0], Pn[1] - S[1], Pn[2] - S[2] };
            float d = FastSqrt(dd[0] * dd[0] + dd[1] * dd[1] + dd[2] * dd[2]);
            float ra = std::max(0.0f, (t - 0.05f) * airAcc * 120 * t * 0.5f);
            for (auto* list : { &listA, &listB })
                for (CReferenceMapPoint* p : *list) {
                    if (!(p->origin[2] < P[2] && p->origin[2] > Pn[2]))
                        continue;
                    float lim = 32 + 0.7f * p->radius;
                    if (Horiz(S, p->origin) > d + lim)
                        continue;
                    float C[3];
                    Crossing(P, Pn, p->origin[2], C);
                    if (Horiz(C, p->origin) <= ra + lim)
                        return p;
                }
            if (!general) {
                float bestD = 1000000;
                for (CReferenceMapPoint** at = &chain; *at;) {
                    CReferenceMapPoint* p = *at;
                    if (p->origin[2] > P[2]) {
                        *at = p->SearchNext;
                        continue;
                    }
                    if (p->origin[2] <= Pn[2])
                        break;
                    at = &p->SearchNext;
                    float lim = 32 + 0.9f * p->radius;
                    if (Horiz(S, p->origin) > d + lim)
                        continue;
                    float C[3];
                    Crossing(P, Pn, p->origin[2], C);
                    if (Horiz(C, p->origin) > ra + lim)
                        continue;
                    float e[3] = { Pn[0] - p->origin[0], Pn[1] - p->origin[1], Pn[2] - p->origin[2] };
                    float d2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
                    if (d2 < bestD) {
                        bestD = d2;
                        general = p;
                    }
                }
                // Without stamped points nothing better can follow. Otherwise the flight goes on,
                // and this match is returned only if no stamped point is met.
                if (general && !stamped)
                    return general;
            }
        }
        memcpy(P, Pn, sizeof P);
    }
    return general;
}
