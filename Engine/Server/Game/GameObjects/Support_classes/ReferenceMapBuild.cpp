// Building the reference map from the level: the build driver, ground points
// placed by sweeping columns of the level from the top down, the walk test
// the later stages decide connectivity with, and the same placement run
// against one moving object.
#include <cmath>
#include <cstring>
#include <ctime>
#include <cstdint>
#include <unordered_map>
#include <vector>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPointCluster.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"

enum { CONTENTS_OUTSIDE = 0x40000000, COLUMN_SAMPLES = 25, SURF_SKY = 4 };

// One unit wider on each side than the navigation box. SearchFloor asks for this extra room before
// it moves a search sideways, so the normal box does not start right against a wall.
static const float kWideMins[3] = { -17, -17, -30 }, kWideMaxs[3] = { 17, 17, 30 };

// The 5 x 5 sample pattern of a column, in parts of its cell size.
static const float RefMapColumnSamples[COLUMN_SAMPLES][2] = {
    { -0.4f, -0.4f }, { -0.4f, -0.2f }, { -0.4f, 0 }, { -0.4f, 0.2f }, { -0.4f, 0.4f },
    { -0.2f, -0.4f }, { -0.2f, -0.2f }, { -0.2f, 0 }, { -0.2f, 0.2f }, { -0.2f, 0.4f },
    { 0, -0.4f },     { 0, -0.2f },     { 0, 0 },     { 0, 0.2f },     { 0, 0.4f },
    { 0.2f, -0.4f },  { 0.2f, -0.2f },  { 0.2f, 0 },  { 0.2f, 0.2f },  { 0.2f, 0.4f },
    { 0.4f, -0.4f },  { 0.4f, -0.2f },  { 0.4f, 0 },  { 0.4f, 0.2f },  { 0.4f, 0.4f },
};

// The side steps of the floor search, in units of 14.
static const float RefMapSideSteps[9][2] = {
    { 0, 0 }, { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 }, { 1, 1 }, { -1, 1 }, { 1, -1 }, { -1, -1 },
};

// One sample of a column sweep.
struct SColumnSample
{
    float     pos[3];
    STrace    trace;      // its last floor search: startsolid means no floor
    // Unused entries are null, because mfAddPoint reads the list up to the first null.
    CSObject* triggers[RMP_MAX_TRIGGERS];
    int       ntriggers;
    // Index of the sample that heads this one's walkable group; a sample on its own is its own
    // leader.
    int       leader;

    bool        mfHasFloor() const { return !trace.startsolid; }
    const float* mfFloor() const { return trace.endpos; }
};

// Trace and Contents both read this switch, so whatever calls them changes meaning with it. The
// object functions save the old value, set it and put it back on leaving; mfBuildMap starts with
// it off.
static bool gbObjectsOnly = false;   // the object pass traces against objects alone

static STrace Trace(const float* a, const float* mn, const float* mx, const float* b)
{
    return gbObjectsOnly ? gServer.mWorld.mfTraceObjects(a, mn, mx, b, nullptr, MASK_PLAYERSOLID)
                         : gServer.mWorld.mfTrace(a, mn, mx, b, nullptr, MASK_PLAYERSOLID, 0);
}

static int Contents(const float* p)
{
    return gbObjectsOnly ? gServer.mWorld.mfObjectsPointContents(p) : gServer.mWorld.mfPointContents(p);
}

static STrace BoxTrace(const float* a, const float* b) { return Trace(a, gRefMapBoxMins, gRefMapBoxMaxs, b); }

static void Offset(float* out, const float* p, float x, float y, float z)
{
    out[0] = p[0] + x, out[1] = p[1] + y, out[2] = p[2] + z;
}

// ---------------------------------------------------------------- tests

// A point trace up to 30 above: the position is lowered below a ceiling.
static void UnderCeiling(float* p)
{
    float up[3];
    Offset(up, p, 0, 0, 30);
    STrace t = Trace(p, nullptr, nullptr, up);
    if (t.startsolid)
        return;
    // The box reaches 30 above its origin, so 31 leaves one unit of air. At height 100 a flat
    // ceiling 20 above gives 120 - 31 = 89. With nothing within 30 the result is 130 - 31 = 99, so
    // the position always drops a little.
    p[2] = t.endpos[2] - 31;
    // A ceiling that is not level can hang lower over the box's corners than over its centre,
    // hence 10 more.
    if (t.fraction < 1 && t.plane.normal[2] != -1)
        p[2] -= 10;
}

// The floor search under P, down to B's height: a box trace from P lowered
// below a ceiling, and where P lies in solid, 30 lower at a time, the first
// of the side steps there that is clear. False when P comes down to the
// lowest height without a start out of solid; the trace then ends at first.
static bool SearchFloor(float* P, const float* B, STrace* T, float lowest, const float* first)
{
    *T = {};
    // A start in solid is marked by hand, so the loop below takes over without a trace.
    if (Contents(P) & CONTENTS_SOLID) {
        T->startsolid = 1;
    } else {
        UnderCeiling(P);
        *T = BoxTrace(P, B);
    }
    while (T->startsolid) {
        P[2] -= 30;
        // The first entry is no side step at all, so the spot straight below is preferred. If none
        // of the nine is clear, startsolid stays set and the search goes another 30 down.
        for (const auto& s : RefMapSideSteps) {
            float Q[3] = { P[0] + 14 * s[0], P[1] + 14 * s[1], P[2] };
            if (Contents(Q) & CONTENTS_SOLID)
                continue;
            UnderCeiling(Q);
            // A trace from a position to itself moves nothing; it just reports whether the box
            // fits there.
            if (Trace(Q, kWideMins, kWideMaxs, Q).startsolid)
                continue;
            // The end is lowered by as much as UnderCeiling lowered the start, which keeps the
            // length of the drop. With P at 100, Q at 89 and B at -10 the trace ends at -21.
            float end[3] = { Q[0], Q[1], B[2] + (Q[2] - P[2]) };
            *T = BoxTrace(Q, end);
            break;
        }
        if (T->startsolid && P[2] <= lowest) {
            memcpy(T->endpos, first, 3 * sizeof(float));
            return false;
        }
    }
    return true;
}

float FindBottom(CSObject* world, float* P, STrace* T, float lowest)
{
    TRACE_TRY
    float first[3] = { P[0], P[1], P[2] };
    // The trace aims 10 below the world's bottom. P is lowered during the search, so callers pass
    // a copy they can lose. Failure shows in T->startsolid, not in the returned height, which is
    // then just the starting one.
    float B[3] = { P[0], P[1], world->mins[2] - 10 };
    if (!SearchFloor(P, B, T, lowest, first))
        return first[2];
    // A normal with z under 0.6 means a slope steeper than about 53 degrees, which is no floor,
    // and neither is sky. A trace that hits nothing passes this test, but it ends lower than the
    // height mfTraceVert begins its comparison with, so it cannot become the highest floor.
    bool steep = T->fraction < 1 && (T->plane.normal[2] < 0.6f || (T->surface && (T->surface->flags & SURF_SKY)));
    if ((Contents(T->endpos) & CONTENTS_SOLID) || steep) {
        T->startsolid = 1;
        memcpy(T->endpos, first, sizeof first);
    }
    return T->endpos[2];
    TRACE_CATCH("FindBottom")
}

bool HardSolidTest(const float* P, CSObject* world, const float* mins, const float* maxs)
{
    // True means the position is unusable: its centre is in solid, the box does not fit, or the
    // level does not close it off above and below.
    TRACE_TRY
    if (Contents(P) & CONTENTS_SOLID)
        return true;
    STrace t = Trace(P, mins, maxs, P);
    if (t.startsolid || t.allsolid)
        return true;
    // A usable position is enclosed above and below.
    float up[3] = { P[0], P[1], world->maxs[2] + 2 * maxs[2] };
    // The end lies 60 above the world's top for the normal box. Arriving there unhindered means
    // nothing is overhead, as in the void around the level.
    if (Trace(P, mins, maxs, up).fraction >= 1)
        return true;
    float down[3] = { P[0], P[1], world->mins[2] + 2 * mins[2] };
    return Trace(P, mins, maxs, down).fraction >= 1;
    TRACE_CATCH("HardSolidTest")
}

// The kept ground ends of walks, by position and kind.
struct SWalkEndKey
{
    // Coordinates are compared by their raw bits, so a kept result is used just for exactly the
    // same position. Near matches are computed afresh, which costs time but cannot give a wrong
    // answer.
    uint32_t bits[3];
    bool     ladder, objects;
    bool operator==(const SWalkEndKey& o) const
    {
        return !memcmp(bits, o.bits, sizeof bits) && ladder == o.ladder && objects == o.objects;
    }
};
struct SWalkEndHash
{
    size_t operator()(const SWalkEndKey& k) const
    {
        size_t h = k.bits[0] * 0x9E3779B1u ^ k.bits[1] * 0x85EBCA77u ^ k.bits[2] * 0xC2B2AE3Du;
        return h ^ (k.ladder ? 0x165667B1u : 0) ^ (k.objects ? 0x27D4EB2Fu : 0);
    }
};
// S is filled in only when ok is true.
struct SWalkEnd
{
    bool  ok;
    float S[3];
};
static bool gbKeepWalkEnds = false;
// Neither table notices when the level changes, so their contents hold just as long as nothing
// solid moves. The objects flag in the key separates results found with gbObjectsOnly on from
// those with it off.
static std::unordered_map<SWalkEndKey, SWalkEnd, SWalkEndHash> gWalkEnds;
static std::unordered_map<SWalkEndKey, float, SWalkEndHash> gHeadRooms;

void KeepWalkEnds(bool on)
{
    gbKeepWalkEnds = on;
    gWalkEnds.clear();
    gHeadRooms.clear();
}

// How high a walk from S may rise: the top of a box trace 36 up.
static float HeadRoom(const float* S)
{
    SWalkEndKey key;
    if (gbKeepWalkEnds) {
        memcpy(key.bits, S, sizeof key.bits);
        // Head room does not depend on the ladder flag, but the field takes part in the comparison
        // and so needs a fixed value.
        key.ladder = false;
        key.objects = gbObjectsOnly;
        auto at = gHeadRooms.find(key);
        if (at != gHeadRooms.end())
            return at->second;
    }
    float up[3];
    Offset(up, S, 0, 0, 36);
    float J = BoxTrace(S, up).endpos[2];
    if (gbKeepWalkEnds)
        gHeadRooms.emplace(key, J);
    return J;
}

static bool FindWalkEnd(const float* A, bool ladder, float* S);

// Where a walk from a position starts: on the ground below it.
static bool WalkEnd(const float* A, bool ladder, float* S)
{
    // A ladder end is a plain offset without a trace, so there is nothing worth keeping. Every key
    // below therefore has ladder false.
    if (!gbKeepWalkEnds || ladder)
        return FindWalkEnd(A, ladder, S);
    SWalkEndKey key;
    memcpy(key.bits, A, sizeof key.bits);
    key.ladder = ladder;
    key.objects = gbObjectsOnly;
    auto at = gWalkEnds.find(key);
    if (at == gWalkEnds.end()) {
        SWalkEnd e;
        // Failures are kept too, so a position without a valid start is not traced again. S is
        // left untouched for the caller in that case.
        e.ok = FindWalkEnd(A, ladder, e.S);
        at = gWalkEnds.emplace(key, e).first;
    }
    if (at->second.ok)
        memcpy(S, at->second.S, 3 * sizeof(float));
    return at->second.ok;
}

static bool FindWalkEnd(const float* A, bool ladder, float* S)
{
    if (ladder) {
        // A body on a ladder stands on nothing, so its walk starts 16 above the hanging position
        // instead of on a floor.
        Offset(S, A, 0, 0, 16);
        return true;
    }
    float down[3];
    Offset(down, A, 0, 0, -32);
    // The box is let down at most 32. If there is no ground within that, S is simply 32 lower and
    // the call still succeeds; the ground probes of WalkBetween judge the gap.
    STrace t = BoxTrace(A, down);
    if (t.startsolid) {
        float up[3];
        // A position slightly sunk into a floor is tried again from 18 above, down to the position
        // itself. If that start is solid as well, there is no walk from here.
        Offset(up, A, 0, 0, 18);
        t = BoxTrace(up, A);
        if (t.startsolid)
            return false;
    }
    memcpy(S, t.endpos, 3 * sizeof(float));
    return true;
}

// The ground height below a probe: from lift above it, else from the probe.
static bool GroundBelow(const float* P, float lift, float* g)
{
    // A clear trace that meets nothing is not a failure: the height is then 256 below P, which
    // WalkBetween sees as a drop. False comes back just when both starts are in solid.
    float a[3], b[3];
    Offset(a, P, 0, 0, lift);
    Offset(b, P, 0, 0, -256);
    STrace t = BoxTrace(a, b);
    if (t.startsolid) {
        t = BoxTrace(P, b);
        if (t.startsolid)
            return false;
    }
    *g = t.endpos[2];
    return true;
}

// The walk from A to B whose ends on the ground, S and E, are known.
static bool WalkBetween(const float* A, const float* B, const float* S, const float* E, bool ladderA, bool ladderB,
                        bool objects)
{
    // Length and direction come from A and B, while the probes start from S, so A and B should lie
    // close above their ground ends. For equal positions n is 0 and u stays zero, which avoids a
    // division by zero.
    float d[3] = { B[0] - A[0], B[1] - A[1], B[2] - A[2] };
    float n = sqrtf(VecDot(d, d));
    float u[3] = { 0, 0, 0 };
    if (n > 0)
        for (int i = 0; i < 3; i++)
            u[i] = d[i] / n;
    float J = HeadRoom(S);
    // One unit is taken off the head room so that the lifted box does not touch the ceiling. With
    // 36 free the lift K is min(18, 35) = 18; with 10 free it is 9.
    if (J > S[2] + 1)
        J -= 1;
    float K = std::min(18.0f, J - S[2]);
    float s[3], e[3];
    Offset(s, S, 0, 0, K);
    Offset(e, E, 0, 0, K);
    // The box travels K above the ground, so steps and sills up to that height do not block it.
    STrace t = BoxTrace(s, e);
    float lim = 18;
    // If the lifted box does not fit at the start, the walk is tried on the ground itself, and the
    // later probes start just 0.5 above their path instead of 18. The object pass has no such
    // second try.
    if (t.startsolid && !objects) {
        memcpy(s, S, sizeof s);
        memcpy(e, E, sizeof e);
        t = BoxTrace(s, e);
        if (t.startsolid)
            return false;
        lim = 0.5f;
    } else if (t.startsolid) {
        return false;
    }
    if (t.fraction < 1) {
        if (objects)
            return false;
        // The lifted path can meet a ceiling that the lower one passes under, so a blocked walk
        // gets another try without the lift, which has to be clear to the end.
        s[2] -= K, e[2] -= K;
        t = BoxTrace(s, e);
        if (t.startsolid || t.fraction < 1)
            return false;
    }
    if (!objects) {
        // The way back has to be clear as well, since a trace in one direction does not prove the
        // other.
        STrace back = BoxTrace(e, s);
        if (back.startsolid || back.fraction < 1)
            return false;
    }
    // Probes are at most 32 apart: n = 100 gives m = 4 and a spacing of 25. The last one, i = m,
    // lies at the full length, and m is at least 1.
    int   m = (int)(n / 32 + 1);
    float gPrev = S[2];
    for (int i = 1; i <= m; i++) {
        float along = i * n / m;
        float P[3] = { S[0] + u[0] * along, S[1] + u[1] * along, S[2] + u[2] * along };
        float g;
        if (!GroundBelow(P, lim, &g))
            return false;
        // The ground may fall no more than the distance walked plus 18, about a 45 degree descent:
        // after 25 units it may be 43 lower than the start. The exception is the last probe of a
        // walk that ends on a ladder, where the body hangs above the floor.
        if (S[2] - g > along + 18) {
            // When the walk also starts on a ladder, and its first probe is its last, that
            // exception ends at a drop of 64.
            bool ladderLanding = !objects && ladderB && i == m && !(ladderA && i == 1 && S[2] - g > 64);
            if (!ladderLanding)
                return false;
        }
        if (fabsf(g - gPrev) > 18) {
            bool ladderEnd = !objects && ((i == 1 && ladderA) || (i == m && ladderB));
            if (ladderEnd) {
                if (fabsf(g - gPrev) > 64)
                    return false;
            } else {
                // A change above 18 may still be two steps of a stair, so the ground halfway is
                // probed. A rise of 30 passes if the middle is at 15, as both halves are then
                // within 18; a single ledge of 30 fails.
                float half = (i - 0.5f) * n / m;
                float M[3] = { S[0] + u[0] * half, S[1] + u[1] * half, S[2] + u[2] * half };
                float gm;
                if (!GroundBelow(M, 18, &gm))
                    return false;
                if (fabsf(gm - gPrev) > 18 || fabsf(gm - g) > 18)
                    return false;
            }
        }
        // Heights are compared from probe to probe, so a long stair may climb far in total as long
        // as each part is low enough.
        gPrev = g;
    }
    return true;
}

bool StepTrace(const float* A, const float* B, bool ladderA, bool ladderB)
{
    TRACE_TRY
    float S[3], E[3];
    // Both ends are brought to the ground first, and the walk is not traced if either fails.
    return WalkEnd(A, ladderA, S) && WalkEnd(B, ladderB, E) && WalkBetween(A, B, S, E, ladderA, ladderB, false);
    TRACE_CATCH("StepTrace")
}

bool ObjectStepTrace(const float* A, const float* B)
{
    bool was = gbObjectsOnly;
    gbObjectsOnly = true;
    // The given floors serve as their own ground ends, so no WalkEnd lookup happens. The last
    // argument selects the strict form: one lifted trace, no retry lower down and no ladder
    // exceptions.
    bool ok = WalkBetween(A, B, A, B, false, false, true);
    gbObjectsOnly = was;
    return ok;
}

CSObject* FindTouchingTriggers(const float* mins, const float* maxs, CSObject* carrier)
{
    // The list is static and the result is threaded through the objects' foundChain fields. The
    // next call rewires those, so a caller has to be done with one chain before asking for
    // another.
    static CSObject* list[MAX_AREA_LIST];
    int n = gServer.mWorld.mfAreaObjectsList(mins, maxs, list, MAX_AREA_LIST, 2);
    CSObject* first = nullptr;
    CSObject** link = &first;
    for (int i = 0; i < n; i++) {
        CSObject* o = list[i];
        if (!o || o->freed || o->ObjectType == OT_ITEM)
            continue;
        // A null carrier selects triggers that nothing carries; with an object given, just the
        // triggers riding on it count.
        if (o->mfFindCarrier() != carrier)
            continue;
        *link = o;
        // Appending at the tail keeps the order of the area list, and SameTriggers compares entry
        // by entry in that order.
        link = &o->foundChain;
    }
    *link = nullptr;
    return first;
}

// ---------------------------------------------------------------- points

int CReferenceMap::mfAddPoint(const float* at, CSObject** triggers, CSObject* ground, int poitype,
                              const float* ladderDir)
{
    // The result is 0 for a new point, -1 when the table is full and -2 for a duplicate. The
    // callers here ignore it, so neither refusal stops a build.
    if (mnPoints >= RMAP_MAX_POINTS)
        return -1;
    for (int i = 0; i < mnPoints; i++) {
        CReferenceMapPoint* p = mpPoints[i];
        // Points on different grounds may share a place; on the same ground they must differ by
        // more than 0.031 on some axis. Heights 64.00 and 64.02 at one spot count as the same
        // point.
        if (p && p->mfGround() == ground && fabsf(p->origin[0] - at[0]) <= 0.031f &&
            fabsf(p->origin[1] - at[1]) <= 0.031f && fabsf(p->origin[2] - at[2]) <= 0.031f)
            return -2;
    }
    CReferenceMapPoint* p = new CReferenceMapPoint(at);
    // num is the point's index in mpPoints. The table limit of 4096 keeps it within an unsigned
    // short.
    p->num = (unsigned short)mnPoints;
    p->poitype = (unsigned char)poitype;
    if (ground) {
        p->GroundObject.mfSet(ground);
        p->groundnum = (short)ground->s.Id;
        p->groundclass = ground->classname;
        p->groundtargetname = ground->targetname;
    }
    for (int i = 0; triggers && i < RMP_MAX_TRIGGERS && triggers[i]; i++) {
        p->Triggers[i].mfSet(triggers[i]);
        p->ntriggers = (unsigned char)(i + 1);
    }
    if (ladderDir)
        memcpy(p->ladder_dir, ladderDir, sizeof p->ladder_dir);
    int type = ground ? ground->ObjectType : 0;
    // The range test depends on the order of the object types, so a type added between OT_DOOR and
    // OT_KRAN is treated as a mover too.
    if ((type >= OT_DOOR && type <= OT_KRAN) || type == OT_BUTTON) {
        p->mfAttachTo(ground);
        for (int i = 0; i < 3; i++) {
            // On a mover the position is kept relative to the object's origin: a point at height
            // 50 on one whose origin is at 0 stores 50 wherever the object goes. Other points
            // store their world position here.
            p->cargo_origin[i] = at[i] - ground->origin[i];
            p->cargo_angles[i] = -p->CarriedRecord.angles[i];
        }
    } else {
        memcpy(p->cargo_origin, at, sizeof p->cargo_origin);
    }
    p->mfSetContFlags();
    mpPoints[mnPoints++] = p;
    return 0;
}

// The triggers over a floor, at most four, followed along the chain.
static void FloorTriggers(SColumnSample& s, CSObject* carrier)
{
    float mn[3], mx[3];
    for (int i = 0; i < 3; i++)
        mn[i] = s.mfFloor()[i] + gRefMapBoxMins[i], mx[i] = s.mfFloor()[i] + gRefMapBoxMaxs[i];
    s.ntriggers = 0;
    // FloorTriggers copies the chain into the sample at once, since the next sample's search
    // reuses foundChain. The rest is set to null for mfAddPoint, which stops at the first null.
    for (CSObject* t = FindTouchingTriggers(mn, mx, carrier); t && s.ntriggers < RMP_MAX_TRIGGERS; t = t->foundChain)
        s.triggers[s.ntriggers++] = t;
    for (int i = s.ntriggers; i < RMP_MAX_TRIGGERS; i++)
        s.triggers[i] = nullptr;
}

static bool SameTriggers(const SColumnSample& a, const SColumnSample& b)
{
    if (a.ntriggers != b.ntriggers)
        return false;
    for (int i = 0; i < a.ntriggers; i++)
        if (a.triggers[i] != b.triggers[i])
            return false;
    return true;
}

// Groups the samples that can walk to each other, by leader index; walk(i, j)
// tests sample i's floor against sample j's.
template <class Walk>
static void GroupSamples(SColumnSample* sm, Walk walk)
{
    for (int i = 0; i < COLUMN_SAMPLES; i++)
        sm[i].leader = i;
    for (int i = 0; i < COLUMN_SAMPLES; i++) {
        if (!sm[i].mfHasFloor())
            continue;
        if (sm[i].leader == i) {
            // A free sample joins leader i when it has the same triggers, i can walk to it, and so
            // can the members with lower indices. Sample 2 joins a group of 0 and 1 only if both
            // walk(0, 2) and walk(1, 2) succeed.
            for (int j = i + 1; j < COLUMN_SAMPLES; j++) {
                if (!sm[j].mfHasFloor() || sm[j].leader != j || !SameTriggers(sm[i], sm[j]))
                    continue;
                if (!walk(i, j))
                    continue;
                bool all = true;
                for (int k = 0; k < j && all; k++)
                    if (k != i && sm[k].mfHasFloor() && sm[k].leader == i)
                        all = walk(k, j);
                if (all)
                    sm[j].leader = i;
            }
        } else {
            // A sample that joined earlier now tests its own walks to the other members, including
            // the way back to lower ones. One failure makes it its own leader, and since just
            // higher indices are gathered after this, it ends as a group of one.
            for (int j = 0; j < COLUMN_SAMPLES; j++)
                if (j != i && sm[j].mfHasFloor() && sm[j].leader == sm[i].leader && !walk(i, j)) {
                    sm[i].leader = i;
                    break;
                }
        }
    }
}

int CReferenceMap::mfCreateRefPoints(CSObject* world)
{
    TRACE_TRY
    if (!world)
        return -1;
    // A column is at least 192 wide, and wider once the world exceeds 64 such columns: a span of
    // 4096 uses 192, a span of 16384 uses 256. This bounds the number of columns on huge levels.
    float sx = std::max(192.0f, (world->maxs[0] - world->mins[0]) / 64);
    float sy = std::max(192.0f, (world->maxs[1] - world->mins[1]) / 64);
    // Columns start half a cell plus 20 inside the low edge and run half a cell past the high one,
    // so the last strip is covered. From -1000 to 1000 with 192 they run from -884 in 11 columns.
    for (float x = world->mins[0] + sx / 2 + 20; x < world->maxs[0] + sx / 2; x += sx) {
        for (float y = world->mins[1] + sy / 2 + 20; y < world->maxs[1] + sy / 2; y += sy)
            mfTraceVert(world, x, y, sx, sy);
        if (gpSystem)
            gpSystem->mfPrintf(5, "*");
    }
    if (gpSystem)
        gpSystem->mfPrintf(5, "\n");
    return 0;
    TRACE_CATCH("CReferenceMap::mfCreateRefPoints")
}

int CReferenceMap::mfTraceVert(CSObject* world, float x, float y, float sx, float sy)
{
    TRACE_TRY
    if (!world)
        return -1;
    SColumnSample sm[COLUMN_SAMPLES];
    float z = world->maxs[2] + 10;
    for (int i = 0; i < COLUMN_SAMPLES; i++) {
        sm[i] = {};
        // With a cell of 192 the samples lie 38.4 apart, up to 76.8 either side of the column's
        // centre.
        sm[i].pos[0] = x + sx * RefMapColumnSamples[i][0];
        sm[i].pos[1] = y + sy * RefMapColumnSamples[i][1];
        sm[i].pos[2] = z;
        // The sweep begins with no sample holding a floor, which makes the first step down probe
        // them all.
        sm[i].trace.startsolid = 1;
    }
    const float bottomZ = world->mins[2];
    // The void outside the level also fills the space over rooms lower than
    // the highest: the sweep goes on through it, and a column that never
    // met the inside of the level is the outside one.
    bool everInside = false;
    for (;;) {
        bool someOpen = false;
        for (;;) {
            // The column is lowered in steps of 31 until at least one sample is in open space or
            // the bottom is passed.
            z -= 31;
            someOpen = false;
            for (SColumnSample& s : sm) {
                s.pos[2] = z;
                // A sample that has a floor sits out until the sweep is 30 or more below it, else
                // the same room would be found again. A floor at 100 is forgotten once z reaches
                // 70.
                if (!s.mfHasFloor() || z + 30 <= s.mfFloor()[2]) {
                    s.trace.startsolid = 1;
                    int c = Contents(s.pos);
                    if (!(c & CONTENTS_OUTSIDE))
                        everInside = true;
                    if (!(c & CONTENTS_SOLID))
                        someOpen = true;
                }
            }
            if (!(z > bottomZ && !someOpen))
                break;
        }
        if (someOpen) {
            // Starting 8 below the world's bottom keeps a search that met nothing, ending 10 below
            // it, from passing as the highest floor.
            float h = bottomZ - 8;
            bool  found = false;
            float M = std::max(sx, sy);
            for (SColumnSample& s : sm) {
                // A sample that still has a floor looks on from 46 below it, so the next search
                // begins under that floor.
                if (s.mfHasFloor())
                    s.pos[2] = s.mfFloor()[2] - 46;
                float at[3] = { s.pos[0], s.pos[1], s.pos[2] };
                // FindBottom works on a copy and changes it. Its lower limit rises with h, because
                // floors M or more below the highest are dropped afterwards anyway: with h = 0 and
                // M = 192 a search stuck in solid gives up at -228.
                float F = FindBottom(world, at, &s.trace, h - M - 36);
                if (s.mfHasFloor() && F > h) {
                    h = F;
                    found = true;
                }
            }
            if (found && h > bottomZ) {
                for (SColumnSample& s : sm) {
                    // Floors a whole cell width away from the highest belong to another storey.
                    // They are forgotten here and found again when the sweep comes down to them.
                    if (s.mfHasFloor() && fabsf(s.mfFloor()[2] - h) >= M)
                        s.trace.startsolid = 1;
                    if (s.mfHasFloor())
                        FloorTriggers(s, nullptr);
                }
                // Each floor's start on the ground is found once for all its walks.
                float ends[COLUMN_SAMPLES][3];
                bool  endOk[COLUMN_SAMPLES];
                for (int i = 0; i < COLUMN_SAMPLES; i++)
                    endOk[i] = sm[i].mfHasFloor() && WalkEnd(sm[i].mfFloor(), false, ends[i]);
                GroupSamples(sm, [&](int i, int j) {
                    return endOk[i] && endOk[j] &&
                           WalkBetween(sm[i].mfFloor(), sm[j].mfFloor(), ends[i], ends[j], false, false, false);
                });
                for (int g = 0; g < COLUMN_SAMPLES; g++) {
                    float A[3] = { 0, 0, 0 };
                    int   members = 0;
                    for (SColumnSample& s : sm)
                        if (s.mfHasFloor() && s.leader == g) {
                            // A group gives one point at the average of its floors; if that place
                            // is not usable, its samples give a point each.
                            for (int k = 0; k < 3; k++)
                                A[k] += s.mfFloor()[k];
                            members++;
                        }
                    if (!members)
                        continue;
                    for (int k = 0; k < 3; k++)
                        A[k] /= members;
                    // The leader's triggers stand for the group, since samples with different ones
                    // are not joined.
                    CSObject** trig = sm[g].ntriggers ? sm[g].triggers : nullptr;
                    bool perSample = false;
                    if (!BoxTrace(A, A).startsolid) {
                        if (HardSolidTest(A, world, gRefMapBoxMins, gRefMapBoxMaxs)) {
                            perSample = true;
                        } else {
                            // The average may hang over a hole between its members, so from one
                            // unit up there must be something within 24 below. At height 100 the
                            // trace runs from 101 to 77.
                            A[2] += 1;
                            float down[3] = { A[0], A[1], A[2] - 24 };
                            if (BoxTrace(A, down).fraction >= 1)
                                perSample = true;
                            else
                                mfAddPoint(A, trig, nullptr, RMP_GROUND, nullptr);
                        }
                    } else {
                        // On uneven ground the average can lie inside a step, so it is lifted by
                        // 18, the height a walk can step up, and tested again.
                        A[2] += 18;
                        if (HardSolidTest(A, world, gRefMapBoxMins, gRefMapBoxMaxs))
                            perSample = true;
                        else
                            mfAddPoint(A, trig, nullptr, RMP_GROUND, nullptr);
                    }
                    if (perSample)
                        for (SColumnSample& s : sm)
                            if (s.mfHasFloor() && s.leader == g &&
                                !HardSolidTest(s.mfFloor(), world, gRefMapBoxMins, gRefMapBoxMaxs)) {
                                float at[3];
                                // The point is put one unit above the sample's floor, as the
                                // average is when it fits unlifted.
                                Offset(at, s.mfFloor(), 0, 0, 1);
                                mfAddPoint(at, trig, nullptr, RMP_GROUND, nullptr);
                            }
                }
                // The sweep resumes at the highest floor found. Samples that have none are probed
                // from the next step on, the others once it is well below their floor.
                z = h;
            }
        }
        // -3 reports a column that never met the inside of the level, 0 a finished one whether or
        // not it gave points.
        if (z <= bottomZ)
            return everInside ? 0 : -3;
    }
    TRACE_CATCH("CReferenceMap::mfTraceVert")
}

// ---------------------------------------------------------------- one moving object

float FindObjectBottom(CSObject* obj, float* P, STrace* T, float lowest)
{
    bool was = gbObjectsOnly;
    gbObjectsOnly = true;
    float first[3] = { P[0], P[1], P[2] };
    float bottom = obj->origin[2] + obj->mins[2];
    float B[3] = { P[0], P[1], bottom };
    // The result is not needed, since a failed search leaves startsolid set. Unlike in FindBottom,
    // steep or sky surfaces are not refused here, and a floor below the object's lower side is.
    SearchFloor(P, B, T, lowest, first);
    if (!T->startsolid && (T->endpos[2] < bottom || (Contents(T->endpos) & CONTENTS_SOLID))) {
        T->startsolid = 1;
        memcpy(T->endpos, first, sizeof first);
    }
    gbObjectsOnly = was;
    return T->endpos[2];
}

void CReferenceMap::mfCreateObjectRefPoints(CSObject* obj)
{
    float mn[3], mx[3];
    // The object's bounds are relative to its origin, so they are moved into the world first.
    for (int i = 0; i < 3; i++)
        mn[i] = obj->mins[i] + obj->origin[i], mx[i] = obj->maxs[i] + obj->origin[i];
    float sx = std::max(192.0f, (mx[0] - mn[0]) / 64);
    float sy = std::max(192.0f, (mx[1] - mn[1]) / 64);
    // Small objects still get a column: 128 wide means a cell of 192 and one column 20 + 96 = 116
    // from the low edge, whose samples reach from about 39 to 193.
    for (float x = mn[0] + sx / 2 + 20; x < mx[0] + sx / 2; x += sx)
        for (float y = mn[1] + sy / 2 + 20; y < mx[1] + sy / 2; y += sy)
            mfTraceObjectVert(obj, x, y, sx, sy);
}

int CReferenceMap::mfTraceObjectVert(CSObject* obj, float x, float y, float sx, float sy)
{
    if (!obj)
        return -1;
    bool was = gbObjectsOnly;
    // From here on the traces ignore the static world. The null test comes before the switch is
    // set, so leaving there needs no restoring.
    gbObjectsOnly = true;
    SColumnSample sm[COLUMN_SAMPLES];
    // The sweep starts 64 above the object, which leaves room for a box standing on its top.
    float z = obj->maxs[2] + obj->origin[2] + 64;
    const float bottomZ = obj->mins[2] + obj->origin[2];
    for (int i = 0; i < COLUMN_SAMPLES; i++) {
        sm[i] = {};
        sm[i].pos[0] = x + sx * RefMapColumnSamples[i][0];
        sm[i].pos[1] = y + sy * RefMapColumnSamples[i][1];
        sm[i].pos[2] = z;
        sm[i].trace.startsolid = 1;
    }
    for (;;) {
        bool someOpen = false;
        for (;;) {
            z -= 31;
            someOpen = false;
            for (SColumnSample& s : sm) {
                s.pos[2] = z;
                if (!s.mfHasFloor() || z + 30 <= s.mfFloor()[2]) {
                    s.trace.startsolid = 1;
                    if (!(Contents(s.pos) & CONTENTS_SOLID))
                        someOpen = true;
                }
            }
            if (!(z > bottomZ && !someOpen))
                break;
        }
        if (someOpen) {
            float h = bottomZ;
            bool  found = false;
            float M = std::max(sx, sy);
            for (SColumnSample& s : sm) {
                if (s.mfHasFloor())
                    s.pos[2] = s.mfFloor()[2] - 46;
                float at[3] = { s.pos[0], s.pos[1], s.pos[2] };
                float F = FindObjectBottom(obj, at, &s.trace, h - M - 36);
                if (s.mfHasFloor() && F > h) {
                    h = F;
                    found = true;
                }
            }
            if (found && h > bottomZ) {
                for (SColumnSample& s : sm) {
                    if (s.mfHasFloor() && fabsf(s.mfFloor()[2] - h) >= M)
                        s.trace.startsolid = 1;
                    // Triggers are taken from those the object carries, unlike in the level sweep,
                    // which takes the ones without a carrier.
                    if (s.mfHasFloor())
                        FloorTriggers(s, obj);
                }
                GroupSamples(sm, [&](int i, int j) { return ObjectStepTrace(sm[i].mfFloor(), sm[j].mfFloor()); });
                for (int g = 0; g < COLUMN_SAMPLES; g++) {
                    float A[3] = { 0, 0, 0 };
                    int   members = 0;
                    for (SColumnSample& s : sm)
                        if (s.mfHasFloor() && s.leader == g) {
                            for (int k = 0; k < 3; k++)
                                A[k] += s.mfFloor()[k];
                            members++;
                        }
                    if (!members)
                        continue;
                    for (int k = 0; k < 3; k++)
                        A[k] /= members;
                    CSObject** trig = sm[g].ntriggers ? sm[g].triggers : nullptr;
                    // The ground is what the leader's floor trace hit, which need not be obj. The
                    // world entity is turned into null, the mark of static ground.
                    CSObject* ground = (CSObject*)sm[g].trace.object;
                    if (ground && ground->ObjectType == OT_WORLDSPAWN)
                        ground = nullptr;
                    bool perSample = false;
                    if (!BoxTrace(A, A).startsolid) {
                        // The average gets no HardSolidTest here: in traces against objects alone
                        // there is usually nothing above a platform, so the demand to be enclosed
                        // would refuse its top.
                        A[2] += 1;
                        float down[3] = { A[0], A[1], A[2] - 24 };
                        if (BoxTrace(A, down).fraction >= 1)
                            perSample = true;
                        else
                            mfAddPoint(A, trig, ground, RMP_GROUND, nullptr);
                    } else {
                        A[2] += 18;
                        if (BoxTrace(A, A).startsolid)
                            perSample = true;
                        else
                            mfAddPoint(A, trig, ground, RMP_GROUND, nullptr);
                    }
                    if (perSample)
                        for (SColumnSample& s : sm) {
                            CSObject* hit = (CSObject*)s.trace.object;
                            // Each sample names its own ground here, and one whose floor is no
                            // object or the world gives no point, as the level sweep covers those.
                            if (s.mfHasFloor() && s.leader == g && hit && hit->ObjectType != OT_WORLDSPAWN &&
                                !BoxTrace(s.mfFloor(), s.mfFloor()).startsolid)
                                mfAddPoint(s.mfFloor(), trig, hit, RMP_GROUND, nullptr);
                        }
                }
                z = h;
            }
        }
        if (z <= bottomZ)
            break;
    }
    gbObjectsOnly = was;
    return 0;
}

// ---------------------------------------------------------------- the build

static void PrintTime(const char* format)
{
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char text[32];
    snprintf(text, sizeof text, "%02i:%02i:%02i", t.tm_hour, t.tm_min, t.tm_sec);
    if (gpSystem)
        gpSystem->mfPrintf(5, format, text);
}

// Moving things are made non-solid for the build; the kinds come back on
// every way out of it.
struct SSolidKinds
{
    std::vector<std::pair<SLiveRef, unsigned char>> saved;

    void mfCollect()
    {
        for (int i = 1; i < gServer.num_objects && i < MAX_OBJECTS; i++) {
            CSObject* o = gServer.mpObjects[i];
            if (!o || o->freed || o->solid == 0)
                continue;
            // The object is held through a live reference, so mfRestore can pass over one that is
            // gone by then.
            SLiveRef r;
            r.mfSet(o);
            // The kind is saved for each solid object, even one left unchanged below, because
            // mfBuildMap picks the objects to place points on from this list. Index 0, the world,
            // is not included.
            saved.push_back({ r, o->solid });
            int s = o->solid;
            if (o->movetype == 7 || o->movetype == 12 || (o->movetype != 0 && (s == 2 || s == 3 || s == 5 || s == 6)))
                o->solid = 0;
        }
    }
    void mfRestore()
    {
        for (auto& e : saved)
            if (CSObject* o = e.first.mfGet())
                o->solid = e.second;
        // Emptying the list makes a second call harmless: mfBuildMap restores in the middle of the
        // build, and the destructor then finds nothing left to do.
        saved.clear();
    }
    ~SSolidKinds() { mfRestore(); }
};

void CReferenceMap::mfBuildMap()
{
    TRACE_TRY
    CSObject* world = gServer.mpObjects[0];
    initMaxClients = gServer.mnMaxClients;
    // The present values become the ones the links are built for, so mfCheckBuildVars reports just
    // later changes.
    for (SRefMapBuildVar* v = gRefMapBuildVars; v->name; v++)
        v->used = GetVariableValue(v->name);
    mBuild = SRefMapBuild();
    mBuild.world = world;
    gbObjectsOnly = false;

    SSolidKinds kinds;
    // Moving things have to be out of the way before the first sweep, or points would be placed on
    // things that do not stay there.
    kinds.mfCollect();
    PrintTime("---Beginning of calculations:%s---\n");
    gpSystem->mfPrintf(5, "Ref_Map.mfReset... \n");
    mfReset();
    gpSystem->mfPrintf(5, "Ref_Map.mfCreateRefPoints... \n");
    mfCreateRefPoints(world);
    gpSystem->mfPrintf(5, "Ref_Map.mfCheckLadders... \n");
    mfCheckLadders();
    gpSystem->mfPrintf(5, "...%i Reference points created \n", mnPoints);
    gpSystem->mfPrintf(5, "Ref_Map.mfMakeNeis... ");
    mfMakeNeis(0);
    gpSystem->mfPrintf(5, "Ref_Map.mfMakeClusters... ");
    mfMakeItemPoints();
    mfMakeClusters(0);
    gpSystem->mfPrintf(5, "...%i clusters created \n", mnClusters);

    // Objects saved with kind 4 now get points of their own. Each is made solid for its pass and
    // switched off after it, so those already done do not disturb the next.
    for (auto& e : kinds.saved) {
        CSObject* o = e.first.mfGet();
        if (!o || e.second != 4 || o->ps)
            continue;
        if (o->ObjectType == OT_ROTATING && (o->spawnflags & (4 | 8)))
            continue;
        // The index before the pass marks where the object's points begin. With 900 points
        // present, neighbours and clusters are made from index 900 on and the level's stay as they
        // are.
        int n = mnPoints;
        o->solid = 4;
        mfCreateObjectRefPoints(o);
        mfMakeObjectNeis(n);
        mfMakeClusters(n);
        o->solid = 0;
    }
    // The real kinds come back before the stages below, so these see the objects as the game does.
    kinds.mfRestore();

    for (int i = 0; i < mnPoints; i++)
        if (mpPoints[i])
            mpPoints[i]->mfSetBlockedFlags();
    for (int i = 0; i < mnClusters; i++)
        if (mpClusters[i])
            mpClusters[i]->mfUpdateOrigin();
    // Teleports find their destinations' points in the grid and measure
    // them, and pads their landings, by radius: shapes and grid are made
    // once before them, and again when the points are finished.
    for (int i = 0; i < mnPoints; i++)
        if (mpPoints[i])
            mpPoints[i]->mfComputeShape();
    mfBuildGrid();
    mfMakeTeleportLinks();
    mfMakeJumpPadLinks();
    mfFinishPoints();
    for (int i = 0; i < mnPoints; i++)
        mpPoints[i]->mfPrepareLinks();
    gpSystem->mfPrintf(5, "...%i memory used\n", mnPoints * RMAP_POINT_BYTES + mnClusters * RMAP_CLUSTER_BYTES);
    for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++)
        if (CSObject* o = gServer.mpObjects[i])
            if (!o->freed) {
                o->CurPoint = nullptr;
                o->CurPointEnv = 0;
            }
    mfBuildGrid();
    PrintTime("---Completion of calculations:%s---\n");
    TRACE_CATCH("CReferenceMap::mfBuildMap")
}

// ---------------------------------------------------------------- ladders

enum { CONTENTS_LADDER = 0x20000000 };

bool LadderStep(const float* A, const float* B, const float* n)
{
    float d[3] = { B[0] - A[0], B[1] - A[1], B[2] - A[2] };
    float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    int   m = (int)(len / 32 + 1);
    float u[3] = { 0, 0, 0 };
    if (len > 0)
        for (int k = 0; k < 3; k++)
            u[k] = d[k] / len;
    float a[3], b[3];
    // n points at the ladder, so both ends are moved 2 away from it; a box touching the ladder's
    // face would be stopped by it.
    for (int k = 0; k < 3; k++)
        a[k] = A[k] - 2 * n[k], b[k] = B[k] - 2 * n[k];
    STrace t = BoxTrace(a, b);
    if (t.startsolid || t.fraction < 1)
        return false;
    // A climb of 100 gives 4 probes, at 25, 50, 75 and 100. From each the box is sent toward the
    // ladder and has to meet it, so a gap between two ladders breaks the climb. A itself is not
    // probed.
    for (int i = 1; i <= m; i++) {
        float q0[3], q1[3];
        for (int k = 0; k < 3; k++) {
            float q = A[k] + u[k] * i * len / m;
            q0[k] = q - 2 * n[k];
            q1[k] = q + 64 * n[k];
        }
        STrace c = BoxTrace(q0, q1);
        if (c.startsolid || !(c.contents & CONTENTS_LADDER))
            return false;
    }
    return true;
}

void CReferenceMap::mfMakeLadderPoints(const float* P, const float* dir, const float* u, float v)
{
    float n[3] = { dir[0], dir[1], dir[2] };
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The direction is brought to length 1, because the trace length and the facing test below
    // depend on it. A zero direction stays zero.
    for (int k = 0; k < 3; k++)
        n[k] = len > 0 ? n[k] / len : 0;
    SColumnSample sm[COLUMN_SAMPLES];
    bool anyLadder = false;
    for (int i = 0; i < COLUMN_SAMPLES; i++) {
        sm[i] = {};
        float tx = RefMapColumnSamples[i][0], ty = RefMapColumnSamples[i][1];
        for (int k = 0; k < 3; k++)
            sm[i].pos[k] = P[k] + tx * u[k];
        // The sample height spreads over one vertical step: v = 192 puts the samples up to 76.8
        // above and below P.
        sm[i].pos[2] += ty * v;
        float end[3];
        for (int k = 0; k < 3; k++)
            end[k] = sm[i].pos[k] + 64 * n[k];
        // The trace end is the hanging position; an invalid sample has none.
        sm[i].trace = BoxTrace(sm[i].pos, end);
        const STrace& t = sm[i].trace;
        bool hit = !t.startsolid && t.fraction < 1;
        bool ladder = hit && (t.contents & CONTENTS_LADDER);
        if (ladder)
            anyLadder = true;
        // A ladder counts when its face looks toward the sample: a dot product under 0.7 means
        // more than about 45 degrees off, as when the trace touches a side face.
        if (hit && (!ladder || fabsf(n[0] * t.plane.normal[0] + n[1] * t.plane.normal[1] +
                                     n[2] * t.plane.normal[2]) < 0.7f))
            sm[i].trace.startsolid = 1;
        // A sample with no ladder in front of it hangs on nothing: it makes
        // no point of its own, else points float above the ladder's top.
        if (!ladder)
            sm[i].trace.startsolid = 1;
    }
    if (!anyLadder)
        return;
    // Triggers have to be known before the grouping, which keeps samples with different ones
    // apart.
    for (SColumnSample& s : sm)
        if (s.mfHasFloor())
            FloorTriggers(s, nullptr);
    GroupSamples(sm, [&](int i, int j) { return LadderStep(sm[i].mfFloor(), sm[j].mfFloor(), n); });
    for (int g = 0; g < COLUMN_SAMPLES; g++) {
        float A[3] = { 0, 0, 0 };
        int   members = 0;
        for (SColumnSample& s : sm)
            if (s.mfHasFloor() && s.leader == g) {
                for (int k = 0; k < 3; k++)
                    A[k] += s.mfFloor()[k];
                members++;
            }
        if (!members)
            continue;
        for (int k = 0; k < 3; k++)
            A[k] /= members;
        CSObject** trig = sm[g].ntriggers ? sm[g].triggers : nullptr;
        // A hanging point needs no floor below, so a free average is enough. If it lies in solid
        // there is no lift as on the ground; the samples that fit become points instead.
        if (!BoxTrace(A, A).startsolid) {
            mfAddPoint(A, trig, nullptr, RMP_LADDER, n);
            continue;
        }
        for (SColumnSample& s : sm)
            if (s.mfHasFloor() && s.leader == g && !BoxTrace(s.mfFloor(), s.mfFloor()).startsolid)
                mfAddPoint(s.mfFloor(), trig, nullptr, RMP_LADDER, n);
    }
}

void CReferenceMap::mfScanLadderSides(const float* mins, const float* maxs)
{
    float st[3], c[3];
    for (int k = 0; k < 3; k++) {
        st[k] = std::max(192.0f, (maxs[k] - mins[k]) / 64);
        c[k] = (mins[k] + maxs[k]) / 2;
    }
    // The first column sits half a step in, but never past the middle: a ladder 64 wide from 0
    // gives min(96, 32) = 32, so it is scanned at its centre.
    const float x0 = std::min(mins[0] + st[0] / 2, c[0]);
    const float y0 = std::min(mins[1] + st[1] / 2, c[1]);
    // Heights start 48 lower than the same rule gives. For a ladder from 0 to 256 that is 96 - 48
    // = 48, and the rows are at 48 and 240.
    const float z0 = std::min(mins[2] + st[2] / 2 - 48, c[2] - 48);
    // Each side: the standing line 17 out from a face, the direction at the
    // brush, and the axis it runs along.
    struct SSide { int fixedAxis; float line; float dir[3]; int runAxis; float from; };
    // The distance 17 is the box's half width of 16 plus one unit, so the scan starts clear of the
    // face.
    const SSide sides[4] = {
        { 0, mins[0] - 17, { 1, 0, 0 }, 1, y0 },
        { 1, maxs[1] + 17, { 0, -1, 0 }, 0, x0 },
        { 0, maxs[0] + 17, { -1, 0, 0 }, 1, y0 },
        { 1, mins[1] - 17, { 0, 1, 0 }, 0, x0 },
    };
    for (const SSide& s : sides) {
        float step = st[s.runAxis];
        float length = (maxs[s.runAxis] - mins[s.runAxis]) + step / 2;
        // Very thin sides are left out: with steps of 192 the limit is 104 against the width plus
        // 96, so a side narrower than 8 is not scanned.
        if (length < st[0] / 2 + 8)
            continue;
        float along[3] = { 0, 0, 0 };
        along[s.runAxis] = 1;
        // Half a step was added to the length, so the far end is covered too. A side 64 wide has
        // length 160 and gets a single column.
        for (float t = 0; t < length; t += step)
            for (float z = z0; z < maxs[2] + st[2] / 2; z += st[2]) {
                float P[3];
                P[s.fixedAxis] = s.line;
                P[s.runAxis] = s.from + t;
                P[2] = z;
                mfMakeLadderPoints(P, s.dir, along, st[2]);
            }
    }
}

void CReferenceMap::mfCheckLadders()
{
    TRACE_TRY
    // A ladder brush that is not an axial box has no box to scan around.
    for (int b = 0; b < gServer.mWorld.mfBrushCount(); b++) {
        float mins[3], maxs[3];
        if (!gServer.mWorld.mfBrushBox(b, CONTENTS_LADDER, mins, maxs))
            continue;
        mfScanLadderSides(mins, maxs);
        gpSystem->mfPrintf(5, "*");
    }
    gpSystem->mfPrintf(5, "\n");
    TRACE_CATCH("CReferenceMap::mfCheckLadders")
}
