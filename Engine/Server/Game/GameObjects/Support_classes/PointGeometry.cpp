// The shape of a reference point: the floor samples around its origin
// (environment positions), their thinning and hand-over to neighbours, the
// flags of each sample, and the centre, radius, height offsets and water
// level derived from them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "Shared/Basic/MathLib.h"

// All three boxes are offsets from a point. The lower box is 32 wide and reaches from the point to
// 30 beneath it, so it tests the lower part of a body. The flat one is a plate of no height, 26
// wide, used to look for floor support. The thin one is a 2 by 2 column, 60 high, that tells a
// real ladder face from one the wide box merely brushes.
static const float kLowerMins[3] = { -16, -16, -30 }, kLowerMaxs[3] = { 16, 16, 0 };
static const float kFlatMins[3] = { -13, -13, 0 }, kFlatMaxs[3] = { 13, 13, 0 };
static const float kThinMins[3] = { -1, -1, -30 }, kThinMaxs[3] = { 1, 1, 30 };
enum { CONTENTS_LADDER = 0x20000000 };

static STrace Trace(const float* a, const float* mn, const float* mx, const float* b, int mask = MASK_PLAYERSOLID)
{
    return gServer.mWorld.mfTrace(a, mn, mx, b, nullptr, mask, 0);
}

static STrace TraceObjects(const float* a, const float* mn, const float* mx, const float* b)
{
    return gServer.mWorld.mfTraceObjects(a, mn, mx, b, nullptr, MASK_PLAYERSOLID);
}

// A trace from p to p sweeps no distance, so its startsolid answer is a plain overlap test of the
// box at that spot.
static bool StartsSolid(const float* p, const float* mn, const float* mx)
{
    return Trace(p, mn, mx, p).startsolid != 0;
}

// The reference map box is placed around q, so a trigger counts as soon as the box touches it,
// even if q itself lies outside.
static CSObject* TriggerAt(const float* q, CSObject* carrier)
{
    float mn[3], mx[3];
    for (int i = 0; i < 3; i++)
        mn[i] = q[i] + gRefMapBoxMins[i], mx[i] = q[i] + gRefMapBoxMaxs[i];
    return FindTouchingTriggers(mn, mx, carrier);
}

// Squared and without height, so callers compare it with squared limits or take the root
// themselves.
static float Horiz2(const float* a, const float* b)
{
    float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

// Within d on each horizontal axis and d2 in squared horizontal distance.
static bool NearH(const float* a, const float* b, float d, float d2)
{
    float dx = a[0] - b[0], dy = a[1] - b[1];
    return fabsf(dx) <= d && fabsf(dy) <= d && dx * dx + dy * dy <= d2;
}

// Samples a 16 by 16 grid of columns, 16 apart, and follows each column downwards floor by floor.
// The height range widens with the horizontal distance r, so ground rising or falling at up to 45
// degrees stays in reach. A floor is stored if it lies under the same trigger as the point and
// StepTrace gets there from the origin.
void CReferenceMapPoint::mfMakeEnvPoints(SRefMapBuild* build)
{
    if (poitype == RMP_LADDER) {
        mfMakeLadderEnvPoints(build);
        return;
    }
    nofenvpoi = 0;
    CSObject* trig0 = mfTrigger(0);
    // The second pass runs when the first found nothing. With 7.5 the columns lie at -120 to 120
    // and miss the origin by 8 on each axis; with 8 they lie at -128 to 112, and i = j = 8 gives
    // the column straight through the origin, which may fit where its neighbours do not.
    for (int pass = 0; pass < 2 && nofenvpoi == 0; pass++) {
        float off = pass == 0 ? 7.5f : 8.0f;
        for (int i = 0; i < 16 && nofenvpoi < RMP_MAX_ENV; i++)
            for (int j = 0; j < 16 && nofenvpoi < RMP_MAX_ENV; j++) {
                float dx = (i - off) * 16, dy = (j - off) * 16;
                float r = sqrtf(dx * dx + dy * dy);
                float bottom = origin[2] - (r + 36);
                float probe[3] = { origin[0] + dx, origin[1] + dy, origin[2] + r + 36 - 30 };
                float low[3] = { probe[0], probe[1], bottom };
                // Each round must either lower the probe or break, or the loop would not end.
                // Blocked starts go down by 15, and a tested floor by 30, so that floors lying
                // under one another in the same column can be found too.
                while (probe[2] > bottom && nofenvpoi < RMP_MAX_ENV) {
                    if (StartsSolid(probe, kLowerMins, kLowerMaxs)) {
                        probe[2] -= 15;
                        continue;
                    }
                    STrace t = Trace(probe, kLowerMins, kLowerMaxs, low);
                    if (t.startsolid) {
                        probe[2] -= 15;
                        continue;
                    }
                    // The lower box came to rest on something. The half unit lifts the full box
                    // clear of that surface, and if the full box still does not fit there, the
                    // search goes on 15 below the old probe height.
                    if (t.fraction < 1) {
                        float e[3] = { t.endpos[0], t.endpos[1], t.endpos[2] + 0.5f };
                        if (StartsSolid(e, gRefMapBoxMins, gRefMapBoxMaxs)) {
                            probe[2] -= 15;
                            continue;
                        }
                        memcpy(probe, e, sizeof probe);
                    }
                    if (probe[2] <= bottom)
                        break;
                    STrace f = Trace(probe, gRefMapBoxMins, gRefMapBoxMaxs, low);
                    if (!f.startsolid) {
                        // Whatever is left in this column lies deeper still, so a miss, or a floor
                        // more than r + 18 below the origin, ends the column instead of trying
                        // again.
                        if (f.fraction >= 1 || f.endpos[2] < origin[2] - (r + 18))
                            break;
                        if (TriggerAt(f.endpos, nullptr) == trig0 && StepTrace(origin, f.endpos, false, false))
                            mfAddEnvPoint(f.endpos, 0);
                    }
                    probe[2] -= 30;
                }
            }
    }
    // The origin stands in when no floor was found. Thinning leaves sets of one or two alone, so
    // this single position survives the call below.
    if (nofenvpoi == 0)
        mfAddEnvPoint(origin, 0);
    mfThinEnvPoints(build);
}

// A ladder point's positions lie on the ladder face in front of it: a
// column through the point, then sixteen columns across the face.
void CReferenceMapPoint::mfMakeLadderEnvPoints(SRefMapBuild* build)
{
    nofenvpoi = 0;
    const float* n = ladder_dir;
    // A direction with no horizontal part gives no axis across the face, so the point is left with
    // no positions.
    if (n[0] == 0 && n[1] == 0)
        return;
    const float across[3] = { n[1], -n[0], 0 };
    // Column -1 has offset 0 and runs through the point itself; columns 0 to 15 run from -120 to
    // 120 across the face. The centre column comes first, so it is not the one lost if RMP_MAX_ENV
    // is reached.
    for (int col = -1; col < 16 && nofenvpoi < RMP_MAX_ENV; col++) {
        float off = col < 0 ? 0 : (col - 7.5f) * 16;
        for (int i = 0; i < 16 && nofenvpoi < RMP_MAX_ENV; i++) {
            float a[3], b[3];
            // The start is set back from the point by one length of the ladder direction, then
            // moved across the face. Height is replaced just below by one of sixteen rows from
            // -120 to 120 around the origin.
            for (int k = 0; k < 3; k++)
                a[k] = origin[k] - n[k] + off * across[k];
            a[2] = origin[2] + (i - 7.5f) * 16;
            for (int k = 0; k < 3; k++)
                b[k] = a[k] + 64 * n[k];
            if (gServer.mWorld.mfPointContents(a) & CONTENTS_SOLID)
                continue;
            STrace t = Trace(a, gRefMapBoxMins, gRefMapBoxMaxs, b);
            if (t.startsolid || t.fraction >= 1 || !(t.contents & CONTENTS_LADDER))
                continue;
            // The wide box can catch a ladder beside the sample. The thin column must therefore
            // meet the ladder as well, unless it starts in solid, in which case the wide result is
            // accepted.
            STrace thin = Trace(a, kThinMins, kThinMaxs, b);
            if (!thin.startsolid && (thin.fraction >= 1 || !(thin.contents & CONTENTS_LADDER)))
                continue;
            // For the centre column the surface hit must also face along the ladder direction,
            // roughly within 45 degrees for unit vectors. The sign is ignored, so either side of
            // the face will do.
            if (col < 0 && fabsf(VecDot(t.plane.normal, n)) < 0.7f)
                continue;
            if (LadderStep(origin, t.endpos, n))
                mfAddEnvPoint(t.endpos, 0);
        }
    }
    mfThinEnvPoints(build);
}

// Does the work of mfMakeEnvPoints against objects instead of the world. It has a single grid
// pass, finer steps downwards, no trigger test and no fallback to the origin, so a point can end
// up with no positions here.
void CReferenceMapPoint::mfMakeEnvPointsOnObjects(SRefMapBuild* build)
{
    nofenvpoi = 0;
    for (int i = 0; i < 16 && nofenvpoi < RMP_MAX_ENV; i++)
        for (int j = 0; j < 16 && nofenvpoi < RMP_MAX_ENV; j++) {
            float dx = (i - 7.5f) * 16, dy = (j - 7.5f) * 16;
            float r = sqrtf(dx * dx + dy * dy);
            float bottom = origin[2] - (r + 36);
            float probe[3] = { origin[0] + dx, origin[1] + dy, origin[2] + r + 36 - 16 };
            float low[3] = { probe[0], probe[1], bottom };
            while (probe[2] > bottom && nofenvpoi < RMP_MAX_ENV) {
                if ((gServer.mWorld.mfObjectsPointContents(probe) & CONTENTS_SOLID) ||
                    TraceObjects(probe, gRefMapBoxMins, gRefMapBoxMaxs, probe).startsolid) {
                    probe[2] -= 8;
                    continue;
                }
                float up[3] = { probe[0], probe[1], probe[2] + 30 };
                STrace c = TraceObjects(probe, nullptr, nullptr, up);
                if (c.fraction < 1) {
                    probe[2] = c.endpos[2] - 31;
                    if (c.plane.normal[2] != -1)
                        probe[2] -= 10;
                    if (TraceObjects(probe, gRefMapBoxMins, gRefMapBoxMaxs, probe).startsolid)
                        probe[2] -= 16;
                }
                STrace f = TraceObjects(probe, gRefMapBoxMins, gRefMapBoxMaxs, low);
                if (!f.startsolid) {
                    if (f.fraction >= 1 || f.endpos[2] < origin[2] - (r + 18))
                        break;
                    if (ObjectStepTrace(origin, f.endpos))
                        mfAddEnvPoint(f.endpos, 0);
                    // On below this floor: from where the probe was, the
                    // same floor would be found again and again.
                    probe[2] = f.endpos[2];
                }
                probe[2] -= 16;
            }
        }
    mfThinEnvPoints(build);
}

// Drops positions that compete with another floor above or below them and positions that stand
// alone, then closes the gaps. Sets of one or two are left as they are. Ladder points use a rule
// of their own.
void CReferenceMapPoint::mfThinEnvPoints(SRefMapBuild*)
{
    if (poitype == RMP_LADDER) {
        mfThinLadderEnvPoints();
        return;
    }
    if (nofenvpoi <= 2)
        return;
    bool kept[RMP_MAX_ENV];
    for (int i = 0; i < nofenvpoi; i++)
        kept[i] = true;
    // The positions within 24 of each, in index order: the positions stay
    // where they are while the passes run, only their kept flags change, so
    // the passes walk these lists instead of every pair four times.
    std::vector<unsigned char> near[RMP_MAX_ENV];
    {
        int order[RMP_MAX_ENV];
        for (int i = 0; i < nofenvpoi; i++)
            order[i] = i;
        // Sorted by x, the inner loop can stop at the first position more than 24 further along,
        // because those after it are further still.
        std::sort(order, order + nofenvpoi,
                  [&](int a, int b) { return environmentpoints[a][0] < environmentpoints[b][0]; });
        for (int a = 0; a < nofenvpoi; a++)
            for (int b = a + 1; b < nofenvpoi; b++) {
                const float* p = environmentpoints[order[a]];
                const float* q = environmentpoints[order[b]];
                if (q[0] - p[0] > 24)
                    break;
                if (NearH(p, q, 24, 576) && NearH(q, p, 24, 576)) {
                    // Indices are stored as bytes, so RMP_MAX_ENV must not exceed 256.
                    near[order[a]].push_back((unsigned char)order[b]);
                    near[order[b]].push_back((unsigned char)order[a]);
                }
            }
        // The sweep filled the lists in x order. Which position of a pair is dropped depends on
        // the order of the visits, so the lists have to be back in index order before the passes.
        for (int i = 0; i < nofenvpoi; i++)
            std::sort(near[i].begin(), near[i].end());
    }
    // A position dropped late in one pass can leave another without company, which a later pass
    // then notices. Four passes bound this work; they do not promise that nothing more would fall.
    for (int pass = 0; pass < 4; pass++)
        for (int qi = 0; qi < nofenvpoi; qi++) {
            if (!kept[qi])
                continue;
            const float* q = environmentpoints[qi];
            bool anyClose = false;
            for (size_t n = 0; n < near[qi].size() && kept[qi]; n++) {
                int pi = near[qi][n];
                if (!kept[pi])
                    continue;
                const float* p = environmentpoints[pi];
                anyClose = true;
                // Company is judged by horizontal distance alone, but a conflict needs two
                // positions within 18 horizontally and more than 18 apart in height, meaning
                // different floors in nearly the same place.
                if (!NearH(q, p, 18, 324) || fabsf(q[2] - p[2]) <= 18)
                    continue;
                float e = fabsf(q[2] - origin[2]), w = fabsf(p[2] - origin[2]);
                float u = sqrtf(Horiz2(q, origin)), v = sqrtf(Horiz2(p, origin));
                // When both are about equally far out, the one further from the origin in height
                // goes; otherwise the one further out goes. Take q 30 high and 40 out, p 4 high
                // and 42 out: the distances differ by 2, within a tenth of 26, so q is dropped.
                // With p 43 out the difference of 3 exceeds 2.6, and p is dropped instead.
                if (fabsf(u - v) <= 0.1f * fabsf(e - w)) {
                    if (e > w)
                        kept[qi] = false;
                    else
                        kept[pi] = false;
                } else if (u > v) {
                    kept[qi] = false;
                } else {
                    kept[pi] = false;
                }
            }
            if (!anyClose)
                kept[qi] = false;
        }
    // Survivors move down in their old order, and each flag byte moves with its position, since
    // the two arrays share an index. Source and target can be the same slot, which memmove allows.
    int n = 0;
    for (int i = 0; i < nofenvpoi; i++)
        if (kept[i]) {
            memmove(environmentpoints[n], environmentpoints[i], sizeof environmentpoints[0]);
            envpoiflags[n++] = envpoiflags[i];
        }
    nofenvpoi = n;
}

// Ladder positions lie above one another by design, so height makes no conflict here and company
// is measured in all three axes. There is no exemption for small sets: a lone position is dropped,
// and the ladder point may be left with none.
void CReferenceMapPoint::mfThinLadderEnvPoints()
{
    bool kept[RMP_MAX_ENV];
    for (int i = 0; i < nofenvpoi; i++)
        kept[i] = true;
    for (int pass = 0; pass < 4; pass++)
        for (int qi = 0; qi < nofenvpoi; qi++) {
            if (!kept[qi])
                continue;
            const float* q = environmentpoints[qi];
            bool any = false;
            for (int pi = 0; pi < nofenvpoi && !any; pi++) {
                if (pi == qi || !kept[pi])
                    continue;
                const float* p = environmentpoints[pi];
                float d[3] = { q[0] - p[0], q[1] - p[1], q[2] - p[2] };
                any = fabsf(d[0]) <= 24 && fabsf(d[1]) <= 24 && fabsf(d[2]) <= 24 && VecDot(d, d) <= 576;
            }
            if (!any)
                kept[qi] = false;
        }
    int n = 0;
    for (int i = 0; i < nofenvpoi; i++)
        if (kept[i]) {
            memmove(environmentpoints[n], environmentpoints[i], sizeof environmentpoints[0]);
            envpoiflags[n++] = envpoiflags[i];
        }
    nofenvpoi = n;
}

static float Dist2(const float* a, const float* b)
{
    float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return VecDot(d, d);
}

// Moves each own position to the neighbour that holds it better: nearer,
// on the same ground, and seeing it.
static int HandOver(CReferenceMapPoint* self, bool onObjects, SRefMapBuild* build)
{
    // Rebuilt on each call as the distance to the furthest neighbour. Slots in the neighbour list
    // can be null, here and in the search below.
    self->NeighbourReach = 0;
    for (int i = 0; i < self->nofneis; i++)
        if (CReferenceMapPoint* n = self->referenceneis[i])
            self->NeighbourReach = std::max(self->NeighbourReach, sqrtf(Dist2(n->origin, self->origin)));
    int moved = 0;
    CSObject* ground = self->mfGround();
    for (int qi = 0; qi < self->nofenvpoi;) {
        const float* q = self->environmentpoints[qi];
        float d0 = Dist2(q, self->origin), bestD = 0;
        CReferenceMapPoint* best = nullptr;
        for (int i = 0; i < self->nofneis; i++) {
            CReferenceMapPoint* n = self->referenceneis[i];
            if (!n || n->mfGround() != ground)
                continue;
            if (!onObjects) {
                // Ladder and floor positions are not mixed, and between ladders the directions
                // must agree to about 41 degrees for unit vectors.
                if ((self->poitype == RMP_LADDER) != (n->poitype == RMP_LADDER))
                    continue;
                if (self->poitype == RMP_LADDER && VecDot(self->ladder_dir, n->ladder_dir) < 0.75f)
                    continue;
            }
            float d = Dist2(q, n->origin);
            // The neighbour must be strictly nearer than this point, so a tie leaves the position
            // where it is. Between equally near neighbours the later one wins. The distance is
            // checked first because the sight test below needs traces.
            if (d >= d0 || (best && d > bestD))
                continue;
            if (onObjects ? !n->mfSeesPositionOnObjects(q) : !n->mfSeesPosition(q, build))
                continue;
            best = n;
            bestD = d;
        }
        // The position is added to the neighbour before it is removed here, so a refused add loses
        // nothing. After a removal qi stays put, because the slot may now hold a position not yet
        // looked at.
        if (best && best->mfAddEnvPoint(q, self->envpoiflags[qi])) {
            self->mfRemoveEnvPoint(qi);
            moved++;
        } else {
            qi++;
        }
    }
    return moved;
}

int CReferenceMapPoint::mfHandOverEnvPoints(SRefMapBuild* build) { return HandOver(this, false, build); }
int CReferenceMapPoint::mfHandOverEnvPointsOnObjects() { return HandOver(this, true, nullptr); }

// The allowed height difference grows with horizontal distance, a 45 degree cone with 2 to spare:
// 30 out allows 32, while straight above or below allows just 2. It is cheap and spares the traces
// that follow it.
static bool HeightRule(const float* q, const float* o)
{
    return fabsf(q[2] - o[2]) <= sqrtf(Horiz2(q, o)) + 2;
}

// Uses the same step and trigger conditions as the making of floor positions, so a position taken
// over from a neighbour fits this point as its own would.
bool CReferenceMapPoint::mfSeesPosition(const float* q, SRefMapBuild*)
{
    if (!HeightRule(q, origin))
        return false;
    if (poitype == RMP_LADDER ? !LadderStep(origin, q, ladder_dir) : !StepTrace(origin, q, false, false))
        return false;
    return TriggerAt(q, nullptr) == mfTrigger(0);
}

bool CReferenceMapPoint::mfSeesPositionOnObjects(const float* q)
{
    return HeightRule(q, origin) && ObjectStepTrace(origin, q);
}

// The limit d is inclusive and applies in all three axes; the tests per axis reject most far
// positions before the squared distance is needed.
bool CReferenceMapPoint::mfHasEnvPointNear(const float* q, float d)
{
    for (int i = 0; i < nofenvpoi; i++) {
        const float* e = environmentpoints[i];
        if (fabsf(e[0] - q[0]) <= d && fabsf(e[1] - q[1]) <= d && fabsf(e[2] - q[2]) <= d && Dist2(e, q) <= d * d)
            return true;
    }
    return false;
}

// Looks for a floor within 62 below the centre and below four corners 16 out. With the centre
// held, the code is the number of corners held, except that four give 0. Without it, 6 means all
// four corners, 7 an opposite pair, 9 none, and 8 one corner or two on the same side.
static int Classify(const float* q, bool onObjects)
{
    static const float corners[4][2] = { { -16, -16 }, { -16, 16 }, { 16, -16 }, { 16, 16 } };
    auto probe = [&](float ox, float oy, bool corner) {
        float a[3] = { q[0] + ox, q[1] + oy, q[2] }, b[3] = { a[0], a[1], a[2] - 62 };
        STrace t = onObjects ? TraceObjects(a, kFlatMins, kFlatMaxs, b) : Trace(a, kFlatMins, kFlatMaxs, b);
        // A corner that starts in solid stands against a wall or a step and counts as held. The
        // centre gets no such allowance.
        return t.fraction < 1 || (corner && t.startsolid);
    };
    bool centre = probe(0, 0, false);
    bool c[4];
    int  n = 0;
    for (int i = 0; i < 4; i++)
        n += (c[i] = probe(corners[i][0], corners[i][1], true));
    if (centre)
        return n == 4 ? 0 : n;
    if (n == 4)
        return 6;
    if ((c[0] && c[3]) || (c[2] && c[1]))
        return 7;
    return n == 0 ? 9 : 8;
}

int ClassifySupport(const float* q) { return Classify(q, false); }
int ClassifySupportOnObjects(const float* q) { return Classify(q, true); }

// Probes 15 to either side of q and looks 18 ahead along the ladder direction. If one side does
// not meet the ladder, or starts in solid, q is at the edge.
bool IsLadderEdge(const float* q, const float* dir)
{
    float s[3] = { dir[1], -dir[0], 0 };
    for (int side = -1; side <= 1; side += 2) {
        float a[3], b[3];
        for (int i = 0; i < 3; i++) {
            a[i] = q[i] + 15 * side * s[i];
            b[i] = a[i] + 18 * dir[i];
        }
        STrace t = Trace(a, kThinMins, kThinMaxs, b);
        if (t.startsolid || t.fraction >= 1 || !(t.contents & CONTENTS_LADDER))
            return true;
    }
    return false;
}

// Returns 0 to 3 for +x, -x, +y and -y, or -1 when no side drops. The box must fit 32 out and then
// fall more than 32, half of the 64 traced.
int CReferenceMapPoint::mfDropDirection(const float* q, SRefMapBuild* build)
{
    static const float dirs[4][2] = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
    int r = build ? build->mfRand() : 0;
    // The random start keeps one direction from being favoured when several sides drop; without a
    // build the search begins at +x. A value of 32767 gives 4, which the mask below turns back
    // into 0.
    int d0 = (int)(4.0f * r / 32767.0f);
    for (int k = 0; k < 4; k++) {
        int d = (d0 + k) & 3;
        float a[3] = { q[0] + 32 * dirs[d][0], q[1] + 32 * dirs[d][1], q[2] };
        float b[3] = { a[0], a[1], a[2] - 64 };
        STrace t = Trace(a, gRefMapBoxMins, gRefMapBoxMaxs, b);
        if (!t.startsolid && t.fraction > 0.5f)
            return d;
    }
    return -1;
}

// A poorly held position goes only where others crowd around it, so sparse ground keeps its
// positions. Removals take effect at once and lower the count for those looked at later, which
// keeps a whole edge from vanishing together.
static void RemoveUnsupported(CReferenceMapPoint* self, bool onObjects)
{
    for (int i = 0; i < self->nofenvpoi;) {
        const float* q = self->environmentpoints[i];
        int c = onObjects ? ClassifySupportOnObjects(q) : ClassifySupport(q);
        bool weak = c == 3 || c == 4 || c == 8 || c == 9;
        int crowd = 0;
        if (weak)
            for (int j = 0; j < self->nofenvpoi; j++) {
                // The world variant leaves the position itself out and so needs four others
                // nearby. The object variant counts it, so there three others are enough.
                if (!onObjects && j == i)
                    continue;
                const float* p = self->environmentpoints[j];
                if (onObjects ? Horiz2(p, q) <= 257 : NearH(p, q, 17, 289))
                    crowd++;
            }
        if (weak && crowd > 3)
            self->mfRemoveEnvPoint(i);
        else
            i++;
    }
}

void CReferenceMapPoint::mfRemoveUnsupported()
{
    // Ladder positions hang on the face and need no floor beneath them, so the support test does
    // not apply.
    if (poitype != RMP_LADDER)
        RemoveUnsupported(this, false);
}

void CReferenceMapPoint::mfRemoveUnsupportedOnObjects() { RemoveUnsupported(this, true); }

// The shared bit: some neighbour has a position close by at about the same height.
static void SetSharedBits(CReferenceMapPoint* self, bool onObjects)
{
    for (int i = 0; i < self->nofenvpoi; i++) {
        const float* q = self->environmentpoints[i];
        bool shared = false;
        for (int k = 0; k < self->nofneis && !shared; k++) {
            CReferenceMapPoint* n = self->referenceneis[k];
            if (!n)
                continue;
            float limit = self->poitype == RMP_LADDER || n->poitype == RMP_LADDER ? 32.0f : 18.0f;
            for (int j = 0; j < n->nofenvpoi && !shared; j++) {
                const float* p = n->environmentpoints[j];
                if (onObjects) {
                    // The height test is one-sided: a neighbour's position must be less than 18
                    // above this one but may lie further below, within 32 overall. One 25 below at
                    // 10 out marks this position, while seen from the other side the same pair
                    // does not match.
                    float d[3] = { p[0] - q[0], p[1] - q[1], p[2] - q[2] };
                    shared = fabsf(d[0]) <= 32 && fabsf(d[1]) <= 32 && fabsf(d[2]) <= 32 && VecDot(d, d) <= 1024 &&
                             d[2] < 18 && Horiz2(p, q) < 24 * 24;
                } else {
                    shared = NearH(p, q, 35.2f, 1239.04f) && fabsf(p[2] - q[2]) < limit;
                }
            }
        }
        if (shared)
            self->envpoiflags[i] |= ENV_SHARED;
    }
}

// For floor points the flags are rebuilt from zero, so bits set earlier, such as ENV_BLOCKED, are
// lost and mfSetBlockedFlags has to run afterwards. Ladder points just gain bits. The shared bits
// come last and read the neighbours' positions, so those should be settled by then.
void CReferenceMapPoint::mfSetEnvFlags(SRefMapBuild* build)
{
    CSObject* ground = mfGround();
    if (poitype == RMP_LADDER) {
        for (int i = 0; i < nofenvpoi; i++) {
            if (IsLadderEdge(environmentpoints[i], ladder_dir))
                envpoiflags[i] |= ENV_EDGE | ENV_DROP;
            if (TriggerAt(environmentpoints[i], ground))
                envpoiflags[i] |= ENV_TOUCHED;
        }
    } else {
        for (int i = 0; i < nofenvpoi; i++) {
            const float* q = environmentpoints[i];
            unsigned char f = 0;
            int c = ClassifySupport(q);
            if (c == 8 || c == 9)
                f |= ENV_DROP;
            else if (c >= 1 && c <= 7)
                f = (unsigned char)((f | ENV_EDGE) & ~ENV_DROP);
            if (TriggerAt(q, ground))
                f |= ENV_TOUCHED;
            if (f & (ENV_EDGE | ENV_DROP)) {
                int d = mfDropDirection(q, build);
                if (d >= 0) {
                    // A side that really drops sets both edge and drop, whichever of them the
                    // support code gave. The direction fills the top two bits of the byte:
                    // direction 2 is stored as 128.
                    f = (unsigned char)((f & ~ENV_DROP_DIR) | ENV_EDGE | ENV_DROP | (d << 6));
                    hasabreakaway = 1;
                }
            }
            envpoiflags[i] = f;
        }
    }
    SetSharedBits(this, false);
}

// Unlike the world variant this starts from the flags already present, so bits other than edge and
// drop are carried over. No drop direction is looked for.
void CReferenceMapPoint::mfSetEnvFlagsOnObjects(SRefMapBuild*)
{
    CSObject* ground = mfGround();
    for (int i = 0; i < nofenvpoi; i++) {
        const float* q = environmentpoints[i];
        unsigned char f = envpoiflags[i];
        int c = ClassifySupportOnObjects(q);
        if (c == 0)
            f &= ~(ENV_EDGE | ENV_DROP);
        else if (c == 8 || c == 9)
            f |= ENV_EDGE | ENV_DROP;
        else
            f = (unsigned char)((f | ENV_EDGE) & ~ENV_DROP);
        if (TriggerAt(q, ground))
            f |= ENV_TOUCHED;
        envpoiflags[i] = f;
    }
    SetSharedBits(this, true);
}

void CReferenceMapPoint::mfSetBlockedFlags()
{
    for (int i = 0; i < nofenvpoi; i++) {
        const float* w = environmentpoints[i];
        if ((gServer.mWorld.mfPointContents(w) & CONTENTS_SOLID) || StartsSolid(w, gRefMapBoxMins, gRefMapBoxMaxs))
            envpoiflags[i] |= ENV_BLOCKED;
    }
}

// Takes the two positions furthest apart as a diameter, then nudges the centre towards the worst
// position left outside. With no positions the centre is the origin, the radius is 0 and the
// height offsets keep their old values.
void CReferenceMapPoint::mfComputeShape()
{
    memcpy(centr, origin, sizeof centr);
    radius = 0;
    if (nofenvpoi <= 0)
        return;
    // The two axes the shape lies in: x and y, or for a ladder the one
    // across the ladder and z.
    int ax = 0, ay = 1;
    if (poitype == RMP_LADDER)
        ax = ladder_dir[0] != 0 ? 1 : 0, ay = 2;
    auto d2 = [&](const float* a, const float* b) {
        float u = a[ax] - b[ax], v = a[ay] - b[ay];
        return u * u + v * v;
    };
    int a = 0, b = 0;
    float far = -1;
    // The inner loop starts at i, so a single position is paired with itself and gives a distance
    // of 0. Otherwise far would stay at -1 and its root would be no number.
    for (int i = 0; i < nofenvpoi; i++)
        for (int j = i; j < nofenvpoi; j++) {
            float d = d2(environmentpoints[i], environmentpoints[j]);
            if (d > far)
                far = d, a = i, b = j;
        }
    const float* pa = environmentpoints[a];
    const float* pb = environmentpoints[b];
    for (int k = 0; k < 3; k++)
        centr[k] = 0.5f * (pa[k] + pb[k]);
    radius = 0.5f * sqrtf(far);
    int   out = -1;
    float outD = radius;
    for (int i = 0; i < nofenvpoi; i++) {
        float d = sqrtf(d2(environmentpoints[i], centr));
        if (d > outD)
            outD = d, out = i;
    }
    // The centre moves at right angles to the diameter, by the amount the outsider sticks out; the
    // radius stays. For (0,0) and (100,0) with (50,60) outside, the centre (50,0) and radius 50
    // leave 10 over, so the centre becomes (50,10).
    if (out >= 0) {
        float du = pb[ax] - pa[ax], dv = pb[ay] - pa[ay];
        float n[2] = { -dv, du };
        float len = sqrtf(n[0] * n[0] + n[1] * n[1]);
        const float* po = environmentpoints[out];
        if (len > 0) {
            n[0] /= len, n[1] /= len;
            float side = (po[ax] - centr[ax]) * n[0] + (po[ay] - centr[ay]) * n[1];
            float s = (side < 0 ? -1.0f : 1.0f) * (outD - radius);
            centr[ax] += n[0] * s;
            centr[ay] += n[1] * s;
        }
    }
    float hi = -1e30f, lo = 1e30f;
    for (int i = 0; i < nofenvpoi; i++) {
        hi = std::max(hi, environmentpoints[i][2]);
        lo = std::min(lo, environmentpoints[i][2]);
    }
    // The positions of a carried point are relative to cargo_origin, so centre and heights are
    // shifted to where the point is now. The offsets taken from the origin below then come out the
    // same wherever it has been carried.
    if (mfIsCarried()) {
        for (int k = 0; k < 3; k++)
            centr[k] += origin[k] - cargo_origin[k];
        hi += origin[2] - cargo_origin[2];
        lo += origin[2] - cargo_origin[2];
    }
    maxz_off = hi - origin[2];
    minz_off = lo - origin[2];
}

// Needs averagepoi to be set. Each stage overwrites the level of the one before, so a trace that
// starts in solid leaves the last usable value: first the average height, then the top of the
// upward trace, then the place where the downward trace stopped.
void CReferenceMapPoint::mfComputeWater()
{
    waterlevel = averagepoi[2];
    float a[3] = { averagepoi[0], averagepoi[1], averagepoi[2] + 2 };
    float b[3] = { averagepoi[0], averagepoi[1], averagepoi[2] + 10000 };
    STrace up = Trace(a, gRefMapBoxMins, gRefMapBoxMaxs, b);
    if (up.startsolid)
        return;
    waterlevel = up.endpos[2] + 30;
    STrace down = Trace(up.endpos, gRefMapBoxMins, gRefMapBoxMaxs, averagepoi, 0x201013b);
    if (down.startsolid)
        return;
    waterlevel = down.endpos[2] - 30;
    // The surface counts as free if there is no liquid 25 above where the box stopped. The flag is
    // set here but not cleared otherwise.
    float above[3] = { down.endpos[0], down.endpos[1], down.endpos[2] + 25 };
    if (!(gServer.mWorld.mfPointContents(above) & MASK_LIQUIDS))
        freewatersurface = 1;
}

// Returns the index of the first matching frame, or -1. An exact search wants all six numbers
// equal; otherwise the origin may be up to 48 away, with less than 18 in height, and each angle
// must differ by less than 10. Both counters bound the loop, so a frame count ahead of the array
// in use does no harm.
int CReferenceMapPoint::mfFindFrame(const float* angles, const float* at, bool exact)
{
    for (int i = 0; i < nmgmframes && i < mgmframes.mnUse; i++) {
        const SMGMFrame& f = mgmframes.mpData[i];
        if (exact) {
            bool same = true;
            for (int k = 0; k < 3; k++)
                same = same && f.angles[k] == angles[k] && f.origin[k] == at[k];
            if (same)
                return i;
            continue;
        }
        float dx = f.origin[0] - at[0], dy = f.origin[1] - at[1], dz = f.origin[2] - at[2];
        if (fabsf(dx) > 48 || fabsf(dy) > 48 || fabsf(dz) >= 18 || dx * dx + dy * dy + dz * dz > 2304)
            continue;
        if (fabsf(f.angles[0] - angles[0]) < 10 && fabsf(f.angles[1] - angles[1]) < 10 &&
            fabsf(f.angles[2] - angles[2]) < 10)
            return i;
    }
    return -1;
}
