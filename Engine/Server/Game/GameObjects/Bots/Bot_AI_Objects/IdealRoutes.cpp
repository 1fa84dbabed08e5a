// Route building: the straight walk, the searches over the reference map,
// the candidates that begin or end a route with a jump, the post-processing
// of a new route and its debug markers; the near points and the avoid set.
#include <algorithm>
#include <cstring>
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealNav.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/BotInput.h"
#include "Engine/Server/PrGlobals.h"
#include "Shared/Basic/MathLib.h"
#include "Shared/Basic/Random.h"
#include "System/Win32/SystemDriver.h"

// The boxes differ by purpose. The follow and narrow boxes are the 32 by 32 by 64 probe box drawn
// in by 0.9 and 0.5 on each side, so they do not catch on surfaces the body merely touches. The
// jump box is centred, because it is traced between positions at the height of map points and not
// from the feet.
const float kNavBuildMins[3] = { -16, -16, 0 }, kNavBuildMaxs[3] = { 16, 16, 60 };
const float kNavFollowMins[3] = { -15.1f, -15.1f, 0.9f }, kNavFollowMaxs[3] = { 15.1f, 15.1f, 63.1f };
const float kNavProbeMins[3] = { -16, -16, 0 }, kNavProbeMaxs[3] = { 16, 16, 64 };
const float kNavNarrowMins[3] = { -15.5f, -15.5f, 0.5f }, kNavNarrowMaxs[3] = { 15.5f, 15.5f, 63.5f };
const float kNavJumpMins[3] = { -16, -16, -30 }, kNavJumpMaxs[3] = { 16, 16, 30 };

STrace NavTraceAt(const char* file, int line, const float* a, const float* mn, const float* mx, const float* b,
                  CSObject* skip)
{
    // Calls are counted by source position only while the setting is on; the trace itself is the
    // same either way.
    if (NavVar("ai_trace_stats") != 0)
        CountTraceCall(file, line);
    return gServer.mWorld.mfTrace(a, mn, mx, b, skip, NAV_MASK, 0);
}

bool SetBodyVelocity(CSObject* body, const float* v)
{
    // A vector that is not finite is refused whole and the old velocity stays, so a bad
    // calculation does not reach the body's motion.
    if (!body || !v || !Finite3(v))
        return false;
    body->velocity[0] = v[0], body->velocity[1] = v[1], body->velocity[2] = v[2];
    return true;
}

// The movement of a carrier since its points were recorded, as origin minus cargo_origin. It is
// zero for a null point and for one that does not ride on anything.
void CarriedOffset(const CReferenceMapPoint* p, float* out)
{
    out[0] = out[1] = out[2] = 0;
    if (p && p->mfGround())
        for (int i = 0; i < 3; i++)
            out[i] = p->origin[i] - p->cargo_origin[i];
}

void EnvPosition(const CReferenceMapPoint* p, int k, float* out)
{
    // An index outside the point's samples falls back to its origin. A route entry with sample 0
    // therefore still gets a position when its point has no samples at all.
    if (k < 0 || k >= p->nofenvpoi || k >= RMP_MAX_ENV) {
        memcpy(out, p->origin, sizeof p->origin);
        return;
    }
    float off[3];
    CarriedOffset(p, off);
    for (int i = 0; i < 3; i++)
        out[i] = p->environmentpoints[k][i] + off[i];
}

// The mask keeps the value within 0 to 32767, which is the range mfFindTraceRec divides by.
int NavRand() { return NRand() & 0x7FFF; }

// The falling-damage mode of the game (the linear damage of falls).
static const int kFallingDamageMode = 0;

namespace {

// Makes p the root of a search. Neighbours are compared with the number v, depths count up from 0,
// and the null PrevPoint ends the chain when a route is followed back.
void Stamp(CReferenceMapPoint* p, unsigned v)
{
    p->MapOperationCounter = v;
    p->DepthMark = 0;
    p->DepthIndex = 0;
    p->PrevPoint = nullptr;
}

void BumpCounters(CIdeal_Objective_Object* o)
{
    // Both counters wrap from 255 to 0.
    o->BuildTraceCounter = (o->BuildTraceCounter + 1) & 255;
    o->InaccessibleTraceCounter = (o->InaccessibleTraceCounter + 1) & 255;
}

// Copies a route but for its type.
void CopyRoute(CBot_Trace* to, const CBot_Trace& from)
{
    to->start_wait_time = from.start_wait_time;
    to->wait = from.wait;
    to->bDirectPath = from.bDirectPath;
    to->is_valid = from.is_valid;
    memcpy(to->target, from.target, sizeof to->target);
    to->frame_of_creation = from.frame_of_creation;
    to->time_of_creation = from.time_of_creation;
    to->builder_value = from.builder_value;
    to->builder_count = from.builder_count;
    memcpy(to->points, from.points, sizeof to->points);
    to->CurTracePos = from.CurTracePos;
    to->TraceLength = from.TraceLength;
    to->RouteCost = from.RouteCost;
}

// The two tests differ for a route that has entries but was given up: Empty lets it stand as
// something to beat, while EmptyOrInvalid lets a candidate replace it regardless of length.
bool Empty(const CBot_Trace& t) { return t.TraceLength <= 0; }
bool EmptyOrInvalid(const CBot_Trace& t) { return t.TraceLength <= 0 || t.is_valid != 0; }

// A fresh scratch route: empty, not direct.
void ClearRoute(CBot_Trace* t)
{
    CBot_Trace blank{};
    CopyRoute(t, blank);
    t->bDirectPath = false;
    t->is_valid = 0;
    t->TraceLength = 0;
    t->CurTracePos = 0;
}

// Whether the bot can walk straight to the point's origin.
bool CanWalkTo(CSObject* bot, const CReferenceMapPoint* p, CSObject** blocker)
{
    // Both ends are about 18 above the floor: the start is raised by 18, and the map point, which
    // stands 30 above it, is lowered by 12. Low steps therefore do not block the trace.
    float a[3] = { bot->origin[0], bot->origin[1], bot->origin[2] + 18 };
    float b[3] = { p->origin[0], p->origin[1], p->origin[2] - 12 };
    STrace t = NavTrace(a, kNavNarrowMins, kNavNarrowMaxs, b, bot);
    if (blocker)
        *blocker = NavClear(t) ? nullptr : (CSObject*)t.object;
    return NavClear(t);
}

// The point a bot is taken to may lie in a shut door, or behind one when
// its positions reach through the doorway: the bot stands on its own side,
// at the nearest neighbour of that point that it can walk to.
CReferenceMapPoint* OwnSideOfShutDoor(CReferenceMapPoint* p, CSObject* bot)
{
    // A point is kept when it is not shut and the way to it is clear or blocked by something other
    // than a shut door. If no neighbour can be walked to either, p is returned as well, so the
    // result is null only if p were.
    CSObject* blocker = nullptr;
    if (!p->mfIsShutByDoor() && (CanWalkTo(bot, p, &blocker) || !RefMapIsShutDoor(blocker)))
        return p;
    CReferenceMapPoint* best = nullptr;
    float bestD = 0;
    for (int k = 0; k < p->nofneis && k < (int)RMP_MAX_NEIS; k++) {
        CReferenceMapPoint* n = p->referenceneis[k];
        if (!n || n->mfIsShutByDoor())
            continue;
        float d[3] = { n->origin[0] - bot->origin[0], n->origin[1] - bot->origin[1], n->origin[2] - bot->origin[2] };
        float D = Len3(d);
        // The distance is compared before the trace, so no trace is spent on a neighbour that is
        // further than the best one so far.
        if ((!best || D < bestD) && CanWalkTo(bot, n, nullptr)) {
            best = n;
            bestD = D;
        }
    }
    return best ? best : p;
}

} // namespace

// ---------------------------------------------------------------- near points, avoid set

bool CIdeal_AI_World::mfAddAvoidPoint(CReferenceMapPoint* p)
{
    // Null and repeated points report success, because there is nothing left to do for them. False
    // means that the set is full.
    if (!p)
        return true;
    for (int i = 0; i < NOfAvoidPoints && i < IDEAL_MAX_AVOID; i++)
        if (AvoidPoints[i] == p)
            return true;
    if (NOfAvoidPoints >= IDEAL_MAX_AVOID)
        return false;
    AvoidPoints[NOfAvoidPoints++] = p;
    return true;
}

void CIdeal_AI_World::mfMarkAvoidPoints()
{
    // Raising the number makes the marks of earlier sets stale at once, without a walk over the
    // whole map. It must run before a search, which compares AvoidStamp with this value.
    GlobalAvoidStamp++;
    for (int i = 0; i < NOfAvoidPoints && i < IDEAL_MAX_AVOID; i++)
        if (AvoidPoints[i])
            AvoidPoints[i]->AvoidStamp = GlobalAvoidStamp;
}

int CIdeal_AI_World::mfUpdateNearPoints()
{
    CReferenceMapPoint* cur = Bot ? Bot->CurPoint : nullptr;
    // While the bot keeps its point the list is reused, but searches overwrite the marks and
    // levels on the shared map points. They are written again under a new number, which callers
    // then read from MapOperationCounter.
    if (cur && cur == NearPointsOrigin) {
        unsigned s = NextMapOperation();
        for (int i = 0; i < NOfNearPoints && i < IDEAL_MAX_NEAR; i++)
            if (NearPoints[i]) {
                NearPoints[i]->MapOperationCounter = s;
                NearPoints[i]->Level = NearLevels[i];
            }
        return NOfNearPoints;
    }
    NearPointsOrigin = cur;
    if (!cur) {
        NOfNearPoints = 0;
        return 0;
    }
    int n = cur->mfGetNeighbourhood(NearPoints, IDEAL_MAX_NEAR, 32);
    NOfNearPoints = n < 0 ? 0 : n > IDEAL_MAX_NEAR ? IDEAL_MAX_NEAR : n;
    // The levels are saved beside the list, as the fields on the points are reused by other
    // operations.
    for (int i = 0; i < NOfNearPoints; i++)
        NearLevels[i] = NearPoints[i] ? NearPoints[i]->Level : 0;
    return NOfNearPoints;
}

// Drops the pointers into the reference map that this object and its objectives hold here, to be
// called before those points go away. The route ends up blank and invalid.
void CIdeal_AI_World::mfForgetMapPoints()
{
    CBot_Trace blank{};
    CopyRoute(&Trace, blank);
    Trace.is_valid = -1;
    NOfNearPoints = 0;
    NearPointsOrigin = nullptr;
    memset(NearPoints, 0, sizeof NearPoints);
    NOfAvoidPoints = 0;
    memset(AvoidPoints, 0, sizeof AvoidPoints);
    FlyPoint = nullptr;
    memset(CurPointChecked, 0, sizeof CurPointChecked);
    NOfCurPointChecks = 0;
    CurPointCheckTime = -1;
    // The list is a ring with the head as sentinel, so the walk stops on returning to it. An
    // objective that loses its RPoint has no position to go to in mfBuildTrace until it gets a new
    // one.
    SListLink* head = &LiveLists[E_IO_Objective];
    for (SListLink* l = head->mpNext; l && l != head; l = l->mpNext)
        static_cast<CIdeal_Objective_Object*>(LINK_OWNER(CIdealObject, kindLink, l))->TargetsFild.RPoint = nullptr;
}

// ---------------------------------------------------------------- searches

bool CIdeal_AI_World::mfFastFindTrace(CReferenceMapPoint* start, CReferenceMapPoint** targets, int n,
                                      CBot_Trace* route)
{
    if (!route)
        return false;
    // Targets that the search reached carry the current operation number, and the first of them in
    // array order gets the route. A failed search or a failed write leaves the route empty, so its
    // length can be trusted after false.
    if (start && targets && n > 0 && start->mfFindRoute(64, targets, n) >= 0)
        for (int i = 0; i < n; i++)
            if (targets[i] && targets[i]->MapOperationCounter == MapOperationCounter)
                return targets[i]->mfWriteRoute(route) || (route->TraceLength = 0, false);
    route->TraceLength = 0;
    return false;
}

// Depth-first search over the map points, improved as it goes. DepthMark holds the best depth
// found for a point, and PrevPoint the way back from which the route is written. The return value
// is not used by the recursion; the result is the route itself. The start must be stamped
// beforehand, since its number is what marks a point as visited.
int CIdeal_AI_World::mfFindTraceRec(CReferenceMapPoint* p, CReferenceMapPoint** targets, int n, int depth, int side,
                                    CBot_Trace* route, int level)
{
    if (!p || level >= 64)
        return 0;
    // The step counter is reset by the builders and not by each search, so all searches of one
    // builder share this budget. It keeps a large map from stalling the frame.
    if (TraceSearchSteps > 8192)
        return 0;
    TraceSearchSteps++;
    for (int i = 0; i < n; i++)
        if (targets[i] == p) {
            // Keeps the smallest depth at which a target was reached. Callers set it to 64
            // beforehand.
            if (p->DepthMark < route->builder_count)
                route->builder_count = p->DepthMark;
            p->mfWriteDepthRoute(route);
            return 1;
        }
    if (p->DepthMark >= 64)
        return 0;
    unsigned stamp = p->MapOperationCounter;
    // Three cases let the search enter a neighbour: it is new to this search, it lies at the same
    // depth and may be tried once as a side step, or it was reached earlier by a longer way.
    auto follow = [&](CReferenceMapPoint* nb, bool ordinary) {
        if (!nb)
            return;
        // The depth, the way back and the mark are written before the recursion, because the
        // deeper call reads them from the point.
        if (nb->MapOperationCounter != stamp) {
            nb->MapOperationCounter = stamp;
            nb->DepthMark = (unsigned char)(p->DepthMark + 1);
            nb->PrevPoint = p;
            nb->DepthIndex = (unsigned char)(level + 1);
            mfFindTraceRec(nb, targets, n, depth + 1, 0, route, level + 1);
        } else if (ordinary && nb->DepthMark == p->DepthMark && side < 1 && !p->ntriggers && !nb->ntriggers &&
                   p->PrevPoint && !p->PrevPoint->ntriggers && p->PrevPoint->PrevPoint && nb != p->PrevPoint &&
                   nb != p->PrevPoint->PrevPoint) {
            nb->PrevPoint = p;
            nb->DepthIndex = (unsigned char)(level + 1);
            mfFindTraceRec(nb, targets, n, 0, side + 1, route, level + 1);
        } else if (nb->DepthMark > p->DepthMark + 1) {
            nb->DepthMark = (unsigned char)(p->DepthMark + 1);
            nb->PrevPoint = p;
            nb->DepthIndex = (unsigned char)(level + 1);
            mfFindTraceRec(nb, targets, n, depth + 1, 0, route, level + 1);
        }
    };
    auto avoided = [&](CReferenceMapPoint* nb) {
        // Entering the avoid set is barred only from outside. A search that starts within the set
        // can still move through it and leave.
        return nb->AvoidStamp == GlobalAvoidStamp && p->AvoidStamp != GlobalAvoidStamp;
    };
    // The shut doors are collected once per search, at its root, before the loop below asks about
    // them.
    if (level == 0)
        RefMapCollectShutDoors();
    int nn = p->nofneis > (int)RMP_MAX_NEIS ? (int)RMP_MAX_NEIS : (int)p->nofneis;
    // The neighbours are read backwards about half the time, so among equal ways the bot does not
    // take the same one on each build.
    bool reverse = NavRand() / 32767.0f > 0.5f;
    bool padHere = false;
    for (int t = 0; t < p->ntriggers && t < 4; t++)
        if (CSObject* tr = p->mfTrigger(t))
            padHere |= tr->ObjectType == OT_JUMPPAD;
    for (int k = 0; k < nn; k++) {
        CReferenceMapPoint* nb = p->referenceneis[reverse ? nn - 1 - k : k];
        if (!nb || avoided(nb) || p->mfIsShutByDoorTo(nb))
            continue;
        // From a jump pad, a link to an ordinary point that also leads back is passed over.
        // One-way links stay, which keeps the points the pad throws to.
        if (p->ntriggers && !nb->ntriggers && padHere && nb->mfHasNeighbour(p))
            continue;
        follow(nb, true);
    }
    // Links onto moving ground. For a door the link counts only if its frame index exists and that
    // frame has state 1; other carriers are followed without this check.
    for (int k = 0; k < p->nmgmlinks && k < p->mgmlinks.mnUse; k++) {
        const SMGMLink& l = p->mgmlinks.mpData[k];
        CReferenceMapPoint* nb = l.point;
        if (!nb || avoided(nb))
            continue;
        if (CSObject* g = nb->mfGround())
            if (g->ObjectType == OT_DOOR) {
                if (l.frame < 0 || l.frame >= nb->mgmframes.mnUse || nb->mgmframes.mpData[l.frame].state != 1)
                    continue;
            }
        follow(nb, false);
    }
    // The ways off a moving ground, taken from each frame whose state is not 1. Like the links
    // above they are not ordinary, so side steps do not apply to them.
    for (int f = 0; f < p->nmgmframes && f < p->mgmframes.mnUse; f++) {
        const SMGMFrame& fr = p->mgmframes.mpData[f];
        if (fr.state == 1)
            continue;
        for (int k = 0; k < fr.count && k < RMP_FRAME_POINTS; k++)
            if (fr.points[k] && !avoided(fr.points[k]))
                follow(fr.points[k], false);
    }
    return 0;
}

bool CIdeal_AI_World::mfSearchRoute(CReferenceMapPoint* start, CReferenceMapPoint** targets, int n, CBot_Trace* route)
{
    if (!start || !route)
        return false;
    // A fresh number makes every mark left by earlier searches stale. Both search methods run from
    // this root, and an empty route afterwards means that no target was reached.
    Stamp(start, NextMapOperation());
    route->TraceLength = 0;
    route->CurTracePos = 0;
    if (NavVar("ai_fasttrace") != 0)
        return mfFastFindTrace(start, targets, n, route);
    route->builder_count = 64;
    mfFindTraceRec(start, targets, n, 0, 0, route, 0);
    return route->TraceLength > 0;
}

// The common opening of the builders: it renews the step budget, counts the attempt and records
// the first target in the live route. Since it returns whether there is a bot, the callers may use
// Bot once it has returned true.
bool CIdeal_AI_World::mfStartBuilder(CIdeal_Objective_Object* o, CReferenceMapPoint* const* targets, int n)
{
    TraceSearchSteps = 0;
    if (o)
        BumpCounters(o);
    if (targets && n > 0 && targets[0])
        memcpy(Trace.target, targets[0]->origin, sizeof Trace.target);
    return Bot != nullptr;
}

// ---------------------------------------------------------------- building

bool CIdeal_AI_World::mfBuildTrace(CIdeal_Objective_Object* o)
{
    // The step number serves the catch block, which reports how far the build had come. Keep it in
    // line with the sections when moving code.
    int step = 0;
    try {
        if (Bot && Bot->health <= 0) {
            Trace.is_valid = -1;
            return false;
        }
        TraceSearchSteps = 0;
        if (!o) {
            Trace.is_valid = -1;
            return false;
        }
        step = 1;
        // Both counters rise with each attempt. The straight walk and the successful end of a
        // route on foot set the inaccessible one back to 0, so it grows while no way is found.
        BumpCounters(o);
        STargetsFild& tf = o->TargetsFild;
        float T[3] = {};
        bool haveT = false;
        CReferenceMapPoint* target = nullptr;
        bool byGrid = false;
        auto entity = [&](CSObject* e) {
            if (e) {
                memcpy(T, e->origin, sizeof T);
                haveT = true;
            }
        };
        // Each kind of goal yields a position T, and a map point either directly or through the
        // grid. A goal whose object is gone leaves haveT false and, on foot, ends as an invalid
        // route further down.
        switch (tf.move_to) {
        case 0:
            Trace.is_valid = -1;
            return false;
        case 1:
            memcpy(T, tf.targ_poi, sizeof T);
            haveT = byGrid = true;
            break;
        case 2:
            if (tf.RPoint) {
                memcpy(T, tf.RPoint->origin, sizeof T);
                haveT = true;
                target = tf.RPoint;
            }
            break;
        case 3:
            entity(tf.CarryingRef.mfCheck(tf.Carrying));
            byGrid = haveT;
            break;
        case 5:
            entity(tf.DefendedRef.mfCheck(tf.Defended));
            byGrid = haveT;
            break;
        case 4: {
            CSObject* e = o->mfGetEnemy();
            if (!e) {
                Trace.is_valid = -1;
                return false;
            }
            entity(e);
            byGrid = true;
            break;
        }
        case 6:
            if (CSObject* item = o->mfGetTargItem()) {
                // The goal is the middle of the item's box, raised by 30 to the height of map
                // points. It is also written back to targ_poi, so the objective holds the same
                // position as the route.
                for (int i = 0; i < 3; i++)
                    T[i] = item->origin[i] + (item->mins[i] + item->maxs[i]) * 0.5f;
                T[2] += 30;
                haveT = true;
                memcpy(tf.targ_poi, T, sizeof T);
                NextMapOperation(), NextMapOperation(), NextMapOperation();
                int env = 0;
                target = gReferenceMap.mfGetPointForPosition(T, item->CurPoint, item->groundobject, &env, 0);
            }
            break;
        default:
            break;
        }
        // The grid is asked only for goals known by position. A goal that names its map point
        // keeps it.
        if (byGrid && haveT)
            target = gReferenceMap.mfFindPointInGrid(T);
        if (haveT)
            memcpy(Trace.target, T, sizeof T);
        if (!Bot)
            return false;

        step = 2;
        // The flight mode is the last check's: a bot that has landed since
        // (or holds a ladder, or swims) builds a route on foot.
        if ((Bot->flags & ((int)FL_ONGROUND | (int)FL_ONLADDER)) || Bot->waterlevel > 0)
            WorldFlags &= ~WF_IN_FLIGHT;
        const float* O = Bot->origin;
        float probe[3] = { O[0], O[1], O[2] + 30 };
        int ladderOnly = (Bot->flags & FL_ONLADDER) ? 1 : 0;
        int env = 0;
        // The stored point is kept while the bot is still inside it. Otherwise it is looked up
        // anew, by the expected landing in flight and by position on foot.
        if (!Bot->CurPoint || !mfIsInCurPoint()) {
            NextMapOperation(), NextMapOperation();
            unsigned v = NextMapOperation();
            if (WorldFlags & WF_IN_FLIGHT) {
                // In the air: the point the flight comes down on, the old one first.
                if (Bot->CurPoint)
                    Bot->CurPoint->MapOperationCounter = v;
                Bot->CurPoint = gReferenceMap.mfFindLandingPoint(probe, Bot->velocity, gServer.mpObjects[0], v, v);
                Bot->CurPointEnv = 0;
            } else {
                Bot->CurPoint = gReferenceMap.mfGetPointForPosition(probe, Bot->CurPoint, nullptr, &env, ladderOnly);
                Bot->CurPointEnv = (unsigned char)env;
            }
        }
        // OwnSideOfShutDoor asks the points whether a door shuts them, so the doors have to be
        // collected first.
        RefMapCollectShutDoors();
        if (Bot->CurPoint) {
            CReferenceMapPoint* own = OwnSideOfShutDoor(Bot->CurPoint, Bot);
            if (own != Bot->CurPoint) {
                Bot->CurPoint = own;
                // The sample index belonged to the point just replaced, so it returns to 0.
                Bot->CurPointEnv = 0;
            }
        }
        CReferenceMapPoint* start = Bot->CurPoint;
        if (start && target)
            Stamp(start, NextMapOperation());

        step = 3;
        // In flight neither a walk nor a new jump is possible, so only mfBuildFlyTrace is asked.
        // Its route is taken when there is no valid one or when it is shorter.
        if (WorldFlags & WF_IN_FLIGHT) {
            // The rest of the flight the bot is in.
            mfMarkAvoidPoints();
            CBot_Trace c;
            ClearRoute(&c);
            CReferenceMapPoint* targets[1] = { target };
            if (target && mfBuildFlyTrace(o, targets, 1, &c) && c.TraceLength > 0 &&
                (EmptyOrInvalid(Trace) || c.TraceLength < Trace.TraceLength)) {
                CopyRoute(&Trace, c);
                Trace.time_of_creation = gServer.mTime;
                Trace.frame_of_creation = PassNumber;
                Trace.is_valid = 0;
                return true;
            }
            Trace.is_valid = -1;
            return false;
        }

        // Straight walk.
        Trace.wait = false;
        if (haveT) {
            float a[3] = { O[0], O[1], O[2] + 18 }, b[3] = { T[0], T[1], T[2] + 18 };
            STrace t = NavTrace(a, kNavBuildMins, kNavBuildMaxs, b, Bot);
            float D[3] = { T[0] - O[0], T[1] - O[1], T[2] - O[2] };
            float L = Len3(D);
            // A walk that passes within reach of a hurting area is left to the map search.
            const float feetT[3] = { T[0], T[1], O[2] };
            // Before the floor is sampled, the straight line itself must be clear, longer than 32
            // and not too steep: a height difference of 100 needs a length above 140.
            if (NavClear(t) && fabsf(D[2]) * 1.4f < L && L > 32 && !NavWalkMeetsHurting(O, feetT)) {
                // The steps are at most 32 long. A length of 320 gives n = 11, so each step covers
                // about 29.
                int n = (int)(L / 32 + 1);
                float S[3] = { O[0], O[1], O[2] + 32 };
                int k = 0;
                for (; k <= n; k++) {
                    float Q[3], down[3];
                    for (int i = 0; i < 3; i++)
                        Q[i] = S[i] + k * D[i] / n;
                    memcpy(down, Q, sizeof Q);
                    // The probe reaches down by the whole length plus 32. No floor within that
                    // depth means a pit, and the straight walk is given up.
                    down[2] -= L + 32;
                    STrace d = NavTrace(Q, kNavBuildMins, kNavBuildMaxs, down, Bot);
                    if (d.fraction >= 1)
                        break;
                    const float* G = d.endpos;
                    if (G[2] > S[2] + 32)
                        break;
                    // The climb that remains must not be too steep. For a target h above this
                    // floor, the horizontal distance has to be at least about 0.63 h, so 100 up
                    // needs roughly 63 along.
                    float h = T[2] - G[2];
                    if (h > 0 && Horiz2(T, G) + h * h < 1.4f * h * h)
                        break;
                    if (!NavClear(NavTrace(S, kNavBuildMins, kNavBuildMaxs, G, Bot)))
                        break;
                }
                // Breaking on the last step, k == n, still passes. There the horizontal distance
                // to the target is zero, so the slope test would turn down any target slightly
                // above its floor.
                if (k >= n) {
                    Trace.bDirectPath = true;
                    Trace.is_valid = 0;
                    // A direct path has no entries, so its length of 0 does not mean that it
                    // failed; bDirectPath tells the two apart.
                    Trace.TraceLength = 0;
                    Trace.CurTracePos = 0;
                    mfRefreshDebugMarkers();
                    o->InaccessibleTraceCounter = 0;
                    Trace.time_of_creation = gServer.mTime;
                    Trace.frame_of_creation = PassNumber;
                    return true;
                }
            }
        }
        if (!start || !target) {
            Trace.is_valid = -1;
            return false;
        }

        step = 4;
        // The searches compare points with this avoid stamp and with the start's number, so both
        // are renewed before the first search.
        mfMarkAvoidPoints();
        Stamp(start, NextMapOperation());
        Trace.TraceLength = 0;
        CReferenceMapPoint* targets[1] = { target };
        if (NavVar("ai_fasttrace") != 0) {
            mfFastFindTrace(start, targets, 1, &Trace);
        } else {
            Trace.builder_count = 64;
            mfFindTraceRec(start, targets, 1, 0, 0, &Trace, 0);
        }
        if (Trace.TraceLength > 0)
            Trace.is_valid = 0;
        Trace.CurTracePos = 0;

        step = 5;
        bool jumpFlag = false, accepted = false;
        auto accept = [&](CBot_Trace& c) {
            CopyRoute(&Trace, c);
            Trace.is_valid = 0;
            accepted = true;
        };
        // A bot on moving ground tries the downward and the standing jump even when a walk was
        // found, since its carrier may not bring it to the next point.
        const bool rides = start->mfGround() != nullptr;
        {
            CBot_Trace c;
            ClearRoute(&c);
            // A leap from a ledge is tried when there is no route, when a long one leads to a
            // target more than 100 lower, or from a carrier. It has to be shorter than the present
            // route.
            if ((EmptyOrInvalid(Trace) || (Trace.TraceLength > 15 && target->origin[2] < start->origin[2] - 100) ||
                 rides) &&
                mfBuildTraceWithDownwardsJumping(o, targets, 1, &c) && c.TraceLength > 0 &&
                (Empty(Trace) || Trace.TraceLength > c.TraceLength)) {
                accept(c);
                jumpFlag = false;
            }
        }
        {
            CBot_Trace c;
            ClearRoute(&c);
            // Jumping on the spot needs ground under the feet and must save more than 5 entries.
            // Against a walk of 20 entries, a jump route of 14 wins and one of 15 does not.
            if ((Bot->flags & FL_ONGROUND) &&
                (!accepted || EmptyOrInvalid(Trace) ||
                 (Trace.TraceLength > 8 && start->origin[2] < target->origin[2] - 32) || rides) &&
                mfBuildTraceWithJumping(o, targets, 1, &c) && c.TraceLength > 0 &&
                (EmptyOrInvalid(Trace) || Trace.TraceLength > c.TraceLength + 5)) {
                accept(c);
                jumpFlag = true;
            }
        }
        {
            CBot_Trace c;
            ClearRoute(&c);
            // The walk to a final jump is a last resort without rockets: it is tried only if
            // nothing so far gave a single entry.
            if (Empty(Trace) && mfBuildTraceWithFinalJumping(o, target, &c) && c.TraceLength > 0 &&
                (EmptyOrInvalid(Trace) || Trace.TraceLength > c.TraceLength)) {
                accept(c);
                jumpFlag = false;
            }
        }
        {
            CBot_Trace c;
            ClearRoute(&c);
            // Higher skill makes the bot consider a rocket jump sooner. At skill 5 a route of more
            // than 10 entries is enough, and the candidate must then save more than 3.
            if ((Empty(Trace) || Trace.TraceLength > 15 - mfGetSkill(4)) &&
                mfBuildTraceWithRocketJumping(o, targets, 1, &c) && c.TraceLength > 0 &&
                (EmptyOrInvalid(Trace) || Trace.TraceLength > c.TraceLength + 3)) {
                accept(c);
                jumpFlag = false;
                knock_info.KnockFlags |= KF_ROCKET_JUMP;
            }
        }
        {
            CBot_Trace c;
            ClearRoute(&c);
            if ((Empty(Trace) || Trace.TraceLength > 15) && mfBuildTraceWithFinalRocketJumping(o, target, &c) &&
                c.TraceLength > 0 && (EmptyOrInvalid(Trace) || Trace.TraceLength > c.TraceLength + 3)) {
                accept(c);
                jumpFlag = false;
            }
        }
        (void)accepted;

        step = 6;
        Trace.wait = false;
        if (Trace.TraceLength > 0) {
            // This has to be cleared before mfPrepareTrace, which does nothing for a direct path.
            Trace.bDirectPath = false;
            mfPrepareTrace();
            // The jump button is set only when the winning route starts with a standing jump. In
            // the other case it is cleared, so a press left from an earlier route does not make
            // the bot hop.
            if (jumpFlag)
                knock_info.Direct_latched_buttons |= 1u << BOT_JUMP;
            else
                knock_info.Direct_latched_buttons &= ~(1u << BOT_JUMP);
            Trace.is_valid = 0;
            if (!(WorldFlags & WF_IN_FLIGHT))
                NavKeepWalkOffHurting(Trace, Bot);
            mfRefreshDebugMarkers();
            o->InaccessibleTraceCounter = 0;
            Trace.time_of_creation = gServer.mTime;
            Trace.frame_of_creation = PassNumber;
            return true;
        }
        Trace.is_valid = -1;
        return false;
    } catch (...) {
        if (gpSystem)
            gpSystem->mfPushHistory("%s at line %i", "CIdeal_AI_World::mfBuildTrace", step);
        throw;
    }
}

// Refines the entries of a route that was just written. It marks changes to and from moving
// ground, puts exact positions on triggers, and picks the floor sample by which a ladder is left.
int CIdeal_AI_World::mfPrepareTrace()
{
    if (Trace.bDirectPath)
        return 0;
    int n = Trace.TraceLength > (int)BOT_TRACE_MAX ? (int)BOT_TRACE_MAX : (int)Trace.TraceLength;
    SBotTracePoint* q = Trace.points;
    for (int i = 0; i < n; i++) {
        CReferenceMapPoint* r = q[i].RPoint;
        CSObject* g = r ? r->mfGround() : nullptr;
        // Stepping onto another carrier is marked on the entry ahead, and leaving a carrier on the
        // present one. From carrier to carrier both apply to the same entry; the second is written
        // one pass later and stays.
        if (i + 1 < n && q[i + 1].RPoint && q[i + 1].RPoint->mfGround() && q[i + 1].RPoint->mfGround() != g)
            q[i + 1].TypeOfChange = CHANGE_BY_MGM_LINK;
        if (i > 0 && q[i - 1].RPoint && q[i - 1].RPoint->mfGround() && q[i - 1].RPoint->mfGround() != g)
            q[i].TypeOfChange = CHANGE_BY_MGM_FRAME;
        if (r && q[i].TypeOfChange <= CHANGE_BY_ENVPOINT && !g) {
            int tt = TriggerType(r);
            if (tt == OT_JUMPPAD || tt == OT_TELEPORTER) {
                CReferenceMapPoint* nx = i + 1 < n ? q[i + 1].RPoint : nullptr;
                // Of several entries in a row within the same trigger, only the last gets the
                // exact position. It is the point's origin lowered by 30, that is, on the floor.
                if (i == n - 1 || !nx || !nx->ntriggers || FirstTrigger(nx) != FirstTrigger(r)) {
                    q[i].Flags |= TRACE_USE_POI;
                    q[i].Poi[0] = r->origin[0], q[i].Poi[1] = r->origin[1], q[i].Poi[2] = r->origin[2] - 30;
                }
            }
        }
    }
    // Ladder exits: the next point's floor sample that lies along the ladder.
    for (int i = 0; i + 1 < n; i++) {
        CReferenceMapPoint* r = q[i].RPoint;
        CReferenceMapPoint* nx = q[i + 1].RPoint;
        if (!IsLadderPoint(r) || !nx || nx->nofenvpoi <= 0 || q[i + 1].TypeOfChange > CHANGE_BY_ENVPOINT)
            continue;
        float B[3];
        if (q[i].TypeOfChange == CHANGE_BY_POINT)
            memcpy(B, q[i].Poi, sizeof B);
        else
            EnvPosition(r, q[i].EnvPoi, B);
        // Four samples in a row are compared from a random start, so the exit varies. The
        // remainder keeps the index in range and wraps it, and with fewer than four samples some
        // are looked at twice.
        int e0 = (int)(nx->nofenvpoi * NextRandomFraction());
        float best = -1e30f;
        for (int k = 0; k < 4; k++) {
            int e = (e0 + k) % nx->nofenvpoi;
            float E[3], d[3];
            EnvPosition(nx, e, E);
            for (int j = 0; j < 3; j++)
                d[j] = E[j] - B[j];
            if (!Unit3(d))
                continue;
            // The best sample is the one whose direction from the ladder position agrees most with
            // ladder_dir.
            float dot = VecDot(d, r->ladder_dir);
            if (dot > best) {
                best = dot;
                q[i + 1].EnvPoi = (unsigned char)e;
            }
        }
    }
    for (int i = 0; i < n && i < 64; i++) {
        CReferenceMapPoint* r = q[i].RPoint;
        // The current entry is left as it is, because the bot is already heading for it.
        if (i == Trace.CurTracePos || !r || q[i].TypeOfChange != CHANGE_BY_RPOINT || r->mfGround())
            continue;
        bool special = false;
        for (int t = 0; t < r->ntriggers && t < RMP_MAX_TRIGGERS; t++)
            if (CSObject* tr = r->mfTrigger(t))
                special |= tr->ObjectType == OT_TELEPORTER || tr->ObjectType == OT_JUMPPAD;
        if (special) {
            // A change by point makes mfIsPointReached measure the distance to Poi instead of
            // testing the whole area. The bot then goes right onto the pad or teleporter and does
            // not turn off at its border.
            q[i].TypeOfChange = CHANGE_BY_POINT;
            q[i].Flags |= TRACE_USE_POI;
            q[i].Poi[0] = r->origin[0], q[i].Poi[1] = r->origin[1], q[i].Poi[2] = r->origin[2] - 30;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- debug markers

void CIdeal_AI_World::mfRefreshDebugMarkers() { mfCreateDebugMarkers(); }

void CIdeal_AI_World::mfCreateDebugMarkers()
{
    if (NavVar("ai_create_debug_markers") == 0 || !Bot)
        return;
    // The markers of the previous route are freed first, so markers do not pile up from build to
    // build.
    for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++) {
        CSObject* m = gServer.mpObjects[i];
        if (m && !m->freed && m->ObjectType == 90 && m->ObjectSubType >= 3 && m->ObjectSubType <= 5)
            m->freed = 1;
    }
    // A failed spawn ends the markers; the last 64 free slots stay free.
    auto place = [&](int subtype, const float* at, CReferenceMapPoint* holds) -> bool {
        if (gServer.mnFreeCount - gServer.mnFreeTop <= 64)
            return false;
        CSObject* m = gServer.mfSpawnObject(90, subtype, 0);
        if (!m)
            return false;
        // The point, the model and the origin are set before mfSpawn runs on the marker.
        m->CurPoint = holds;
        if (holds && holds == Bot->CurPoint)
            m->mfSetModel("A_rmPoint.nmd");
        m->mfSetOrigin(at);
        m->mfSpawn();
        return true;
    };
    auto between = [&](const float* a, const float* b, int subtype, int from) -> bool {
        float d[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] };
        // One marker stands for every 48 units, with at most 20. A length of 480 gives 10 markers,
        // while 2000 gives 20 markers 100 apart. Below 48 the count is 0 and the loop, with its
        // division by n, is not entered.
        int n = (int)(Len3(d) / 48);
        if (n > 20)
            n = 20;
        for (int j = from; j < n; j++) {
            float p[3];
            for (int k = 0; k < 3; k++)
                p[k] = a[k] + d[k] * j / n;
            if (!place(subtype, p, nullptr))
                return false;
        }
        return true;
    };
    if (Trace.bDirectPath) {
        float a[3] = { Bot->origin[0], Bot->origin[1], Bot->origin[2] + 30 };
        float b[3] = { Trace.target[0], Trace.target[1], Trace.target[2] + 30 };
        // The row starts at 1 here, since the first end marker already stands at its beginning.
        if (place(4, a, Bot->CurPoint) && place(4, b, nullptr))
            between(a, b, 3, 1);
        return;
    }
    int n = Trace.TraceLength > (int)BOT_TRACE_MAX ? (int)BOT_TRACE_MAX : (int)Trace.TraceLength;
    for (int i = 0; i < n; i++) {
        CReferenceMapPoint* r = Trace.points[i].RPoint;
        if (!r)
            continue;
        float a[3];
        EnvPosition(r, Trace.points[i].EnvPoi, a);
        if (!place(4, a, r))
            return;
        if (i + 1 < n && Trace.points[i + 1].RPoint) {
            CReferenceMapPoint* nx = Trace.points[i + 1].RPoint;
            float b[3];
            EnvPosition(nx, Trace.points[i + 1].EnvPoi, b);
            if (!between(a, b, IsLadderPoint(r) || IsLadderPoint(nx) ? 5 : 3, 0))
                return;
        }
    }
}

// ---------------------------------------------------------------- jump geometry

float CIdeal_AI_World::mfRocketKick()
{
    // The upward speed a rocket adds, which falls with mass; masses below 50 count as 50. With
    // damage 100, factors of 0.5 and 1 and a mass of 200, the result is 400.
    float mass = Bot && Bot->mass > 50 ? Bot->mass : 50;
    return NavVar("w_missile_damage") * NavVar("tct_self_radius_damage_factor") * NavVar("tct_buhhh_kick_factor") *
           1600 / mass;
}

// How far above the target the body is after covering the horizontal distance at full speed; a
// negative value falls short. With gravity 800, speed 320, jump speed 270 and a distance of 160, t
// is 0.5 and the rise 135 - 100 = 35, so a target 20 higher leaves 15.
static float Clearance(const float* from, const float* to, float v)
{
    float g = NavVar("sv_gravity"), s = NavVar("pl_maxspeed");
    // Without forward speed no distance is covered, and the very low value fails the limits the
    // callers compare with.
    if (!(s > 0))
        return -1e30f;
    float t = sqrtf(Horiz2(from, to)) / s;
    return v * t - g * t * t / 2 - (to[2] - from[2]);
}

float CIdeal_AI_World::mfJumpClearance(const float* from, const float* to)
{
    return Clearance(from, to, Bot ? Bot->mfJumpSpeed() : 0);
}

float CIdeal_AI_World::mfRocketJumpClearance(const float* from, const float* to)
{
    return Clearance(from, to, (Bot ? Bot->mfJumpSpeed() : 0) + mfRocketKick());
}

// Checks the flight as two straight lines, up to the top of the jump and from there to the goal.
// This complements the clearance functions, which look at heights and know nothing of obstacles.
bool CIdeal_AI_World::mfCheckJumpPath(const float* from, const float* to)
{
    auto trace = [](const float* a, const float* b) {
        return NavTraceAt(__FILE__, __LINE__, a, kNavJumpMins, kNavJumpMaxs, b, nullptr);
    };
    float raised[3] = { from[0], from[1], from[2] + 18 };
    CSObject* world = gServer.mpObjects[0];
    float bottom = world ? world->mins[2] : -1e30f;
    float g = NavVar("sv_gravity"), s = NavVar("pl_maxspeed");
    // Below the world's bottom, or without gravity to end the rise: one straight trace.
    if (from[2] <= bottom || !(g > 0)) {
        STrace t = trace(from, to);
        if (t.startsolid)
            t = trace(raised, to);
        return t.fraction >= 1;
    }
    float h[2] = { to[0] - from[0], to[1] - from[1] };
    float hl = sqrtf(h[0] * h[0] + h[1] * h[1]);
    float hv[2] = { 0, 0 };
    if (hl > 0 && s > 0)
        hv[0] = s * h[0] / hl, hv[1] = s * h[1] / hl;
    float v = Bot ? Bot->mfJumpSpeed() : 0;
    float apex[3] = { from[0], from[1], from[2] };
    // The rise is added up in steps of 0.1 seconds with the mean speed of each step. A jump speed
    // of 270 under gravity 800 gives 23 + 15 + 7 = 45 in three steps; the fourth mean is negative
    // and ends the loop. The cap of 100 steps stops it under very weak gravity.
    for (int k = 0; k < 100; k++) {
        float avg = v - 0.05f * g;
        if (avg < 0)
            break;
        apex[0] += 0.1f * hv[0], apex[1] += 0.1f * hv[1], apex[2] += 0.1f * avg;
        v -= 0.1f * g;
    }
    STrace t = trace(from, apex);
    // A start that touches the floor or a step is tried once more 18 higher. If that is solid too,
    // the body has no room to jump.
    if (t.startsolid) {
        t = trace(raised, apex);
        if (t.startsolid)
            return false;
    }
    if (t.fraction < 1)
        return false;
    t = trace(apex, to);
    if (t.startsolid || t.fraction < 1) {
        // The goal gets the same allowance of 18, as the box around it may stick in a slope or a
        // step.
        float up[3] = { to[0], to[1], to[2] + 18 };
        t = trace(apex, up);
    }
    return !t.startsolid && t.fraction >= 1;
}

bool CIdeal_AI_World::mfCanRocketJump()
{
    if (!Bot || !Bot->ps)
        return false;
    // The conditions are ordered from cheap to costly, and all must hold at the moment of the
    // build: weapon state, firm ground, health, skill, and the damage the rocket will do to the
    // bot itself.
    PlayerState* ps = Bot->ps;
    if (!(ps->stats[7] & 0x20) || ps->ammo[5] <= 0)
        return false;
    if (ps->stats[2] != 5)
        return false;
    if (!(Bot->flags & FL_ONGROUND) || (Bot->flags & ((int)FL_ONLADDER | (int)FL_PARTIALGROUND)))
        return false;
    if (Bot->health < 40)
        return false;
    if (kFallingDamageMode != 0)
        return false;
    if (mfGetSkill(4) < 5)
        return false;
    float f = NavVar("tct_self_radius_damage_factor");
    if (f > 0.7f)
        return false;
    // With stats[4] nonzero, health counts 3.333 times. The damage must leave at least 15 of it:
    // with 60 health and 50 damage, 50 is above 45 and the jump is refused, but the factor lifts
    // the limit to about 185.
    float E = ps->stats[4] != 0 ? 3.333f * Bot->health : Bot->health;
    return f * NavVar("w_missile_damage") <= E - 15;
}

// ---------------------------------------------------------------- final jumps

namespace {

// The floor sample of W nearest to T among the edge and drop samples; -1 none.
int NearestEdgeSample(CReferenceMapPoint* w, const float* T, float* E)
{
    // E is written only together with a valid index, so callers must look at the result before
    // using it. The distance is taken in three dimensions and left squared, as it is only
    // compared.
    int k = -1;
    float best = 1e30f;
    for (int i = 0; i < w->nofenvpoi && i < RMP_MAX_ENV; i++) {
        if (!(w->envpoiflags[i] & 0xC3))
            continue;
        float p[3];
        EnvPosition(w, i, p);
        float d[3] = { p[0] - T[0], p[1] - T[1], p[2] - T[2] };
        float d2 = VecDot(d, d);
        if (d2 < best) {
            best = d2;
            k = i;
            memcpy(E, p, sizeof p);
        }
    }
    return k;
}

} // namespace

// Looks for a point near the bot from which a jump reaches T or one of its neighbours, and then
// puts that jump behind the walk to the point. mfBuildTrace uses it when no route has any entries.
bool CIdeal_AI_World::mfBuildTraceWithFinalJumping(CIdeal_Objective_Object* o, CReferenceMapPoint* T, CBot_Trace* out)
{
    try {
        CReferenceMapPoint* targets[1] = { T };
        if (!T || !out || !mfStartBuilder(o, targets, 1) || !Bot->CurPoint)
            return false;
        NextMapOperation();
        int n = mfUpdateNearPoints();
        float best = -2000;
        CReferenceMapPoint *W = nullptr, *landing = nullptr;
        int k = 0;
        float E[3] = {};
        for (int i = 0; i < n; i++) {
            CReferenceMapPoint* w = NearPoints[i];
            // A take-off point must lie below the target or have a ledge, and ladders are left out
            // because one cannot jump from them in this way.
            if (!w || IsLadderPoint(w) || !(w->origin[2] < T->origin[2] || w->hasabreakaway))
                continue;
            float c = mfJumpClearance(w->origin, T->origin);
            // A rough filter by the point's centre comes first and spares most points the sample
            // search and the traces. A centre may fall well short, since the edge sample can lie
            // much nearer.
            if (!(c > -500 && c > best))
                continue;
            float e[3];
            int ki = NearestEdgeSample(w, T->origin, e);
            if (ki < 0)
                continue;   // no edge sample: no take-off from this point
            float c2 = mfJumpClearance(e, T->origin);
            // A shortfall of up to 30 is accepted at the edge. The clearance says how high the
            // jump comes, and the traced path then has to be free as well.
            if (c2 > -30) {
                if (mfCheckJumpPath(w->origin, T->origin)) {
                    best = c2, W = w, k = ki, landing = T;
                    memcpy(E, e, sizeof E);
                }
                continue;
            }
            // T itself is out of reach, so its neighbours are tried, but only those no further
            // from the edge than T.
            float d = sqrtf(Horiz2(e, T->origin));
            for (int j = 0; j < T->nofneis && j < RMP_MAX_NEIS; j++) {
                CReferenceMapPoint* nb = T->referenceneis[j];
                if (!nb || !NearH(nb->origin, e, d))
                    continue;
                float cn = mfJumpClearance(e, nb->origin);
                if (cn > -30 && mfCheckJumpPath(w->origin, nb->origin)) {
                    best = cn, W = w, k = ki, landing = nb;
                    memcpy(E, e, sizeof E);
                }
            }
        }
        if (!W)
            return false;
        NextMapOperation();
        CBot_Trace s;
        ClearRoute(&s);
        CReferenceMapPoint* to[1] = { W };
        mfSearchRoute(Bot->CurPoint, to, 1, &s);
        if (s.TraceLength > 0) {
            // The take-off entry carries the edge sample and its position. Behind it comes the
            // landing, and T follows when the landing is a neighbour, so that the route still ends
            // at the target.
            s.mfInsertPoint(s.TraceLength, W, k, E, 0, CHANGE_BY_POINT_AND_JUMP, 0);
            s.mfInsertPoint(s.TraceLength, landing, 0, nullptr, 0, CHANGE_BY_RPOINT, 0);
            if (landing != T)
                s.mfInsertPoint(s.TraceLength, T, 0, nullptr, 0, CHANGE_BY_RPOINT, 0);
        }
        CopyRoute(out, s);
        if (out->TraceLength > 0) {
            out->RouteCost += 1;
            return true;
        }
        return false;
    } catch (...) {
        if (gpSystem)
            gpSystem->mfPushHistory("%s", "CIdeal_AI_World::mfBuildTraceWithFinalJumping");
        throw;
    }
}

bool CIdeal_AI_World::mfBuildTraceWithFinalRocketJumping(CIdeal_Objective_Object* o, CReferenceMapPoint* T,
                                                         CBot_Trace* out)
{
    try {
        // The ability is tested first, so a bot that cannot do it neither changes the counters nor
        // spends time on the near points.
        if (!mfCanRocketJump())
            return false;
        CReferenceMapPoint* targets[1] = { T };
        if (!T || !out || !mfStartBuilder(o, targets, 1) || !Bot->CurPoint)
            return false;
        NextMapOperation();
        int n = mfUpdateNearPoints();
        float best = -1000;
        CReferenceMapPoint* W = nullptr;
        int k = 0;
        for (int i = 0; i < n; i++) {
            CReferenceMapPoint* w = NearPoints[i];
            if (!w || !(w->origin[2] < T->origin[2] || w->hasabreakaway))
                continue;
            // Works like the final jump, with the rocket's speed added, a closer first limit of
            // -256 and no detour over the neighbours of T.
            float c = mfRocketJumpClearance(w->origin, T->origin);
            if (!(c > -256 && c > best))
                continue;
            float e[3];
            int ki = NearestEdgeSample(w, T->origin, e);
            if (ki < 0)
                continue;
            float c2 = mfRocketJumpClearance(e, T->origin);
            if (c2 > -30 && mfCheckJumpPath(w->origin, T->origin))
                best = c2, W = w, k = ki;
        }
        if (!W)
            return false;
        NextMapOperation();
        CBot_Trace s;
        ClearRoute(&s);
        CReferenceMapPoint* to[1] = { W };
        mfSearchRoute(Bot->CurPoint, to, 1, &s);
        if (s.TraceLength > 0) {
            // The take-off entry repeats the last point of the walk and names the edge sample by
            // its index k.
            CReferenceMapPoint* last = s.points[s.TraceLength - 1].RPoint;
            s.mfInsertPoint(s.TraceLength, last, k, nullptr, 0, CHANGE_BY_POINT_AND_ROCKETJUMP, 0);
            s.mfInsertPoint(s.TraceLength, T, 0, nullptr, 0, CHANGE_BY_RPOINT, 0);
        }
        CopyRoute(out, s);
        if (out->TraceLength > 0) {
            out->RouteCost += 1;
            return true;
        }
        return false;
    } catch (...) {
        if (gpSystem)
            gpSystem->mfPushHistory("%s", "CIdeal_AI_World::mfBuildTraceWithFinalRocketJumping");
        throw;
    }
}

// ---------------------------------------------------------------- routes that begin with a flight

namespace {

// How one builder weighs a landing point (each term as its builder adds it).
struct SLandingWeights
{
    bool  distance;        // - 5 x (distance from the row's end) / row index
    float firstInRow;      // the first point a row lists
    // With levels, closeness is graded: a point 3 links from the target gains (15 - 3) x 40 = 480.
    // Without them every near point gets the same bonus.
    bool  nearByLevel;     // near the target: (15 - level) x 40, else nearBonus
    float nearBonus;
    float ladder;
    float own;             // the body's own point
    float firstTarget;
    float perLink;
    float perEnv;
    float noBreakaway;     // without a ledge: this - radius^2 / (e + 1)
    float firstTargetLast; // added after all other terms
};

// The flight table is for a body already in the air. Here the target itself counts for far more
// than the rest, and the body's own point costs nothing; in the jump tables that point is heavily
// penalised, as a jump back onto it gains nothing.
const SLandingWeights kFlyWeights = { true, 100, true, 0, 0, 0, 4000, 80, 8, -400, 0 };
const SLandingWeights kJumpWeights = { true, 0, false, 400, -200, -1900, 0, 80, 5, -500, 0 };
const SLandingWeights kRocketWeights = { false, 0, false, 400, -200, -900, 0, 50, 4, -100, 1000 };
const SLandingWeights kDropWeights = { true, 0, false, 400, -200, -1900, 0, 80, 5, -500, 0 };

// Rates one point as a landing, higher being better. The marks of nearStamp must still be on the
// points when this runs, so no search may come between marking and rating.
float LandingWeight(const SLandingWeights& w, const SFlightStep& row, int i, int j, CReferenceMapPoint* p,
                    CReferenceMapPoint* own, CReferenceMapPoint* first, unsigned nearStamp, float threshold)
{
    float r = 0;
    const float vz = row.velocity[2];
    // A fall faster than the threshold costs 100, but it does not rule the landing out.
    if (vz < threshold)
        r -= 100;
    if (w.distance) {
        // The first row has no index to divide by and is where the flight begins. Minus infinity
        // cannot beat a starting value of -1000000, so such a point is not picked by the builders
        // that keep a single best one.
        if (i == 0)
            return -INFINITY;
        float d[3] = { row.position[0] - p->origin[0], row.position[1] - p->origin[1], row.position[2] - p->origin[2] };
        // The distance weighs less later in the flight, when there was more time to steer. A
        // distance of 100 costs 100 in row 5 and 50 in row 10.
        r -= 5 * Len3(d) / i;
    }
    if (j == 0)
        r += w.firstInRow;
    if (p->MapOperationCounter == nearStamp)
        r += w.nearByLevel ? (15 - (int)p->Level) * 40.0f : w.nearBonus;
    if (IsLadderPoint(p))
        r += w.ladder;
    if (p == own)
        r += w.own;
    if (p == first)
        r += w.firstTarget;
    const int n = p->nofneis;
    // A point without links is a dead end and one without samples gives no floor to stand on, so
    // both are pushed far down.
    r += n > 0 ? w.perLink * n : -2000;
    const int e = p->nofenvpoi;
    r += e > 0 ? w.perEnv * e : -1000;
    if (!p->hasabreakaway)
        r += w.noBreakaway - p->radius * p->radius / (e + 1);
    if (p == first)
        r += w.firstTargetLast;
    return r;
}

// Damage a body may take from a landing it jumps into.
float ToleratedFallDamage(const CSObject* body)
{
    // Half of the health above 20. A body with 100 health accepts 40 damage, and at 20 or below it
    // accepts none.
    float t = (body->health - 20) * 0.5f;
    return t > 0 ? t : 0;
}

// Upward motion counts as speed 0, so the rows of the rise do not stop a scan because of their
// speed.
bool FallTooHard(float vz, float tolerated) { return FallingDamage(vz < 0 ? -vz : 0, kFallingDamageMode) > tolerated; }

// The targets a builder was given: at most four, up to a null one.
int CountTargets(CReferenceMapPoint** targets, int n)
{
    int k = 0;
    while (targets && k < n && k < 4 && targets[k])
        k++;
    return k;
}

// Appends route b behind route a into out; false when the two exceed the
// route's length.
bool JoinRoutes(CBot_Trace* out, const CBot_Trace& a, const CBot_Trace& b)
{
    // The check comes before anything is written, so out is unchanged on false. The extra 1 in the
    // cost stands for the jump between the two parts.
    if (a.TraceLength + b.TraceLength > BOT_TRACE_SLOTS - 1)
        return false;
    CopyRoute(out, a);
    memcpy(&out->points[a.TraceLength], b.points, b.TraceLength * sizeof b.points[0]);
    out->TraceLength = (short)(a.TraceLength + b.TraceLength);
    out->RouteCost = a.RouteCost + b.RouteCost + 1;
    return true;
}

} // namespace

// Finds a way on for a body already in the air. It marks the surroundings of the target, simulates
// the rest of the flight, picks the best landing along it and searches the route from there. The
// route starts at the landing, so no take-off entry is added.
bool CIdeal_AI_World::mfBuildFlyTrace(CIdeal_Objective_Object* o, CReferenceMapPoint** targets, int n, CBot_Trace* out)
{
    try {
        n = CountTargets(targets, n);
        if (!out || n == 0 || !mfStartBuilder(o, targets, n) || !Bot->CurPoint)
            return false;
        CReferenceMapPoint* T = targets[0];
        // The points within 10 links of the target, with their levels.
        const unsigned S = NextMapOperation();
        NearPointsStamp = (int)S;
        T->MapOperationCounter = S;
        T->Level = 0;
        // The two buffers take turns as the present level and the next. They are static, so they
        // are shared by all bots and the builder must not be entered again while it runs.
        static CReferenceMapPoint* frontier[2][300];
        int cur = 0, curN = 1;
        frontier[0][0] = T;
        for (int level = 0; level < 10 && curN > 0; level++) {
            int nextN = 0;
            for (int i = 0; i < curN; i++) {
                CReferenceMapPoint* p = frontier[cur][i];
                for (int k = 0; k < p->nofneis && k < RMP_MAX_NEIS; k++) {
                    CReferenceMapPoint* nb = p->referenceneis[k];
                    // When the next level is full, further points remain unmarked and get no bonus
                    // for being near; the search itself is not affected.
                    if (!nb || nb->MapOperationCounter == S || nextN >= 300)
                        continue;
                    nb->MapOperationCounter = S;
                    nb->Level = (unsigned char)(level + 1);
                    frontier[cur ^ 1][nextN++] = nb;
                }
            }
            cur ^= 1;
            curN = nextN;
        }
        NextMapOperation();

        // From the body's origin at the height of the map's points.
        const float from[3] = { Bot->origin[0], Bot->origin[1], Bot->origin[2] + 30 };
        gReferenceMap.mfSimulateFlight(from, Bot->velocity, gServer.mpObjects[0]);
        CReferenceMapPoint* seen[64];
        int nSeen = 0;
        float best = -1000000;
        CReferenceMapPoint* B = nullptr;
        for (int i = 0; i < gReferenceMap.mnFlightSteps && nSeen < 64; i++) {
            const SFlightStep& row = gReferenceMap.mFlight[i];
            for (int j = 0; j < row.count && j < RMAP_STEP_POINTS && nSeen < 64; j++) {
                CReferenceMapPoint* p = row.points[j];
                // A point is rated once, in the first row where it can be reached. One whose trace
                // was blocked is not put into the list and gets another chance in a later row.
                if (!p || std::find(seen, seen + nSeen, p) != seen + nSeen)
                    continue;
                if (!gReferenceMap.mfHullTraceTo(p->origin, Bot, p))
                    continue;
                seen[nSeen++] = p;
                if (nSeen >= 64)
                    break;
                float w = LandingWeight(kFlyWeights, row, i, j, p, Bot->CurPoint, T, S, LandingSpeedThreshold);
                if (w > best)
                    best = w, B = p;
            }
        }
        if (!B)
            return false;
        CBot_Trace s;
        ClearRoute(&s);
        CReferenceMapPoint* to[1] = { T };
        mfSearchRoute(B, to, 1, &s);
        CopyRoute(out, s);
        out->bDirectPath = false;
        return out->TraceLength > 0;
    } catch (...) {
        if (gpSystem)
            gpSystem->mfPushHistory("%s", "CIdeal_AI_World::mfBuildFlyTrace");
        throw;
    }
}

// The jump and rocket jump from where the body stands.
bool CIdeal_AI_World::mfBuildTraceWithJumping(CIdeal_Objective_Object* o, CReferenceMapPoint** targets, int n,
                                              CBot_Trace* out)
{
    try {
        return mfBuildJumpRoute(o, targets, n, out, false);
    } catch (...) {
        if (gpSystem)
            gpSystem->mfPushHistory("%s", "CIdeal_AI_World::mfBuildTraceWithJumping");
        throw;
    }
}

bool CIdeal_AI_World::mfBuildTraceWithRocketJumping(CIdeal_Objective_Object* o, CReferenceMapPoint** targets, int n,
                                                    CBot_Trace* out)
{
    try {
        // The test comes before mfBuildJumpRoute, which would count an attempt even for a bot that
        // cannot rocket jump.
        return mfCanRocketJump() && mfBuildJumpRoute(o, targets, n, out, true);
    } catch (...) {
        if (gpSystem)
            gpSystem->mfPushHistory("%s", "CIdeal_AI_World::mfBuildTraceWithRocketJumping");
        throw;
    }
}

// The shared work of the two jumps from where the bot stands. It simulates the flight with the
// jump speed, and the rocket's kick if asked for, rates the points along it, searches on from the
// best one and puts the take-off in front.
bool CIdeal_AI_World::mfBuildJumpRoute(CIdeal_Objective_Object* o, CReferenceMapPoint** targets, int n,
                                       CBot_Trace* out, bool rocket)
{
    n = CountTargets(targets, n);
    // The first route point is the body's own: without one there is no route.
    if (!out || n == 0 || !mfStartBuilder(o, targets, n) || !Bot->CurPoint)
        return false;
    CReferenceMapPoint* T = targets[0];
    static CReferenceMapPoint* near[256];
    T->mfGetFlightNeighbourhood(near, 256, 10);
    NearPointsStamp = (int)MapOperationCounter;
    // The number is read straight after the marking, because each later operation moves the
    // counter on.
    const unsigned nearStamp = MapOperationCounter;

    float V[3] = { Bot->velocity[0], Bot->velocity[1], Bot->velocity[2] + Bot->mfJumpSpeed() };
    if (rocket)
        V[2] += mfRocketKick();
    const float from[3] = { Bot->origin[0], Bot->origin[1], Bot->origin[2] + 30 };
    gReferenceMap.mfSimulateFlight(from, V, gServer.mpObjects[0]);
    const float tolerated = ToleratedFallDamage(Bot);
    const SLandingWeights& weights = rocket ? kRocketWeights : kJumpWeights;
    float best = -1000000;
    CReferenceMapPoint* B = nullptr;
    for (int i = 0; i < gReferenceMap.mnFlightSteps; i++) {
        const SFlightStep& row = gReferenceMap.mFlight[i];
        // The scan ends at the first row that falls too hard, as later rows fall faster still.
        // Landings beyond it would hurt more than the body tolerates.
        if ((!rocket || row.velocity[2] < 0) && FallTooHard(row.velocity[2], tolerated))
            break;
        for (int j = 0; j < row.count && j < RMAP_STEP_POINTS; j++) {
            CReferenceMapPoint* p = row.points[j];
            if (!p || !gReferenceMap.mfHullTraceTo(p->origin, Bot, p))
                continue;
            // There is no list of seen points, so a point met in several rows is rated in each and
            // its best row counts.
            float w = LandingWeight(weights, row, i, j, p, Bot->CurPoint, T, nearStamp, LandingSpeedThreshold);
            if (w > best)
                best = w, B = p;
        }
    }
    if (!B)
        return false;
    CBot_Trace s;
    ClearRoute(&s);
    CReferenceMapPoint* to[1] = { T };
    mfSearchRoute(B, to, 1, &s);
    CopyRoute(out, s);
    if (out->TraceLength <= 0)
        return false;
    // The take-off goes in at index 0 and moves the rest back. The rocket jump also stores the
    // bot's present position, so it is fired from that exact spot.
    bool put = rocket ? out->mfInsertPoint(0, Bot->CurPoint, 0, Bot->origin, 0, CHANGE_BY_POINT_AND_ROCKETJUMP, TRACE_USE_POI)
                      : out->mfInsertPoint(0, Bot->CurPoint, 0, nullptr, 0, CHANGE_BY_POINT_AND_JUMP, 0);
    if (!put) {
        // A full route leaves no room for the take-off.
        out->TraceLength = 0;
        return false;
    }
    if (!rocket)
        out->RouteCost += 1;
    return true;
}

// Builds a walk to a ledge, a leap or a drop from it, and a route onward from the landing. Part A
// holds the walk and the take-off, part Bt the way from a landing to the target, and JoinRoutes
// puts them together.
bool CIdeal_AI_World::mfBuildTraceWithDownwardsJumping(CIdeal_Objective_Object* o, CReferenceMapPoint** targets,
                                                       int n, CBot_Trace* out)
{
    try {
        n = CountTargets(targets, n);
        if (!out || n == 0 || !mfStartBuilder(o, targets, n) || !Bot->CurPoint)
            return false;
        CReferenceMapPoint* T = targets[0];
        NextMapOperation();
        int nNear = mfUpdateNearPoints();
        NearPointsStamp = (int)MapOperationCounter;
        // Read directly after mfUpdateNearPoints, whose last operation number is on the points
        // around the bot. Landing on one of those would not have left the starting area.
        const unsigned ownStamp = MapOperationCounter;
        NextMapOperation();

        // Ledges near the bot, ranked by how close they lead to the target.
        const float kOut = 100000000;
        CReferenceMapPoint* cand[24];
        float rank[24];
        int nc = 0;
        for (int i = 0; i < nNear && nc < 24; i++) {
            CReferenceMapPoint* c = NearPoints[i];
            if (!c || !c->hasabreakaway)
                continue;
            cand[nc] = c;
            // Smaller is better. A ledge 400 away across, 200 above the target and with radius 50
            // ranks 400 - 50 - 50 = 300, so height and width both help.
            rank[nc++] = sqrtf(Horiz2(c->origin, T->origin)) - 0.25f * (c->origin[2] - T->origin[2]) - c->radius;
        }
        const float g = NavVar("sv_gravity"), maxSpeed = NavVar("pl_maxspeed");
        const float tolerated = ToleratedFallDamage(Bot);
        // The best remaining ledge is taken each time. A ledge that has no usable sample, no
        // jump-off point or no walk to it is set to kOut and the next one follows.
        for (int tries = 1; tries <= 10; tries++) {
            int ci = -1;
            for (int i = 0; i < nc; i++)
                if (rank[i] < kOut && (ci < 0 || rank[i] < rank[ci]))
                    ci = i;
            if (ci < 0)
                return false;
            CReferenceMapPoint* C = cand[ci];
            // The floor sample nearest to the ledge point's centre.
            int k0 = -1;
            float d0 = 1e30f;
            for (int k = 0; k < C->nofenvpoi && k < RMP_MAX_ENV; k++) {
                float e[3];
                EnvPosition(C, k, e);
                float d[3] = { e[0] - C->origin[0], e[1] - C->origin[1], e[2] - C->origin[2] };
                float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                if (d2 < d0)
                    d0 = d2, k0 = k;
                // Closer than 20 to the centre is good enough, so the search stops there.
                if (d2 < 400)
                    break;
            }
            if (k0 < 0) {
                rank[ci] = kOut;
                continue;
            }
            // The jump-off point: 40 beyond an edge sample, on its outward side.
            float J[3] = {}, fallback[3] = {};
            float score = -2;
            bool haveFallback = false;
            for (int k = 0; k < C->nofenvpoi && k < RMP_MAX_ENV; k++) {
                unsigned char f = C->envpoiflags[k];
                if ((f & 3) != 3)
                    continue;
                // The upper two bits give the outward side of the sample: 0x00 is plus x, 0x40
                // minus x, 0x80 plus y and 0xC0 minus y. A sample of side 0xC0 at (100, 200) gives
                // the jump-off point (100, 160).
                const int side = f & 0xC0;
                const int axis = side >= 0x80 ? 1 : 0;
                const float sign = (side == 0x40 || side == 0xC0) ? -1.0f : 1.0f;
                float j[3];
                EnvPosition(C, k, j);
                j[axis] += 40 * sign;
                float D[3] = { T->origin[0] - j[0], T->origin[1] - j[1], 0 };
                if (!Unit3(D))
                    continue;
                // A side that clearly faces away from the target is left out, with a little slack
                // for sides running across the direction.
                if (sign * D[axis] < -0.1f)
                    continue;
                float E[3] = { j[0] - C->origin[0], j[1] - C->origin[1], 0 };
                // For jump-off points at least 64 from the centre, s tells how well this side
                // serves the way to the target. Above 0.75 the search ends at once, otherwise the
                // best is kept. Closer ones serve only as a fallback, since their direction from
                // the centre says little.
                if (HLen(E) >= 64) {
                    Unit3(E);
                    float s = E[axis] * D[axis];
                    if (s < (side == 0x40 ? 0.2f : -0.1f))
                        continue;
                    if (s > 0.75f) {
                        memcpy(J, j, sizeof J);
                        score = 1;
                        break;
                    }
                    if (s > score) {
                        score = s;
                        memcpy(J, j, sizeof J);
                    }
                } else if (E[axis] * D[axis] >= -0.1f) {
                    memcpy(fallback, j, sizeof fallback);
                    haveFallback = true;
                }
            }
            // Only a score above 0 counts as found, so a point that was merely tolerated gives way
            // to the fallback. Without one the ledge is dropped, and the builder ends once it has
            // tried as many times as there are ledges.
            if (!(score > 0)) {
                if (!haveFallback) {
                    rank[ci] = kOut;
                    if (tries >= nc)
                        return false;
                    continue;
                }
                memcpy(J, fallback, sizeof J);
                score = 1;
            }
            // The walk to the ledge.
            CBot_Trace A;
            ClearRoute(&A);
            CReferenceMapPoint* toC[1] = { C };
            mfSearchRoute(Bot->CurPoint, toC, 1, &A);
            if (A.TraceLength <= 0) {
                rank[ci] = kOut;
                continue;
            }
            // The walk has to end inside the ledge point, at the sample nearest its centre, so
            // that the bot comes to the take-off from within the point.
            A.points[A.TraceLength - 1].TypeOfChange = CHANGE_BY_RPOINT;
            A.points[A.TraceLength - 1].EnvPoi = (unsigned char)k0;
            J[2] -= 16;
            if (!A.mfInsertPoint(A.TraceLength, C, 0, J, 0, CHANGE_BY_POINT_AND_FLY, TRACE_USE_POI))
                return false;
            static CReferenceMapPoint* near[256];
            // This comes after the search for the walk, because that search writes its own numbers
            // on the points and would wipe the marks the weights depend on.
            T->mfGetFlightNeighbourhood(near, 256, 10);
            NearPointsStamp = (int)MapOperationCounter;
            const unsigned nearStamp = MapOperationCounter;

            float H[3] = { J[0] - C->origin[0], J[1] - C->origin[1], 0 };
            if (!Unit3(H))
                H[0] = H[1] = 0;
            // The same start is simulated twice, first with a run at three quarters of the top
            // speed and then with no horizontal speed. At 320 the run has 240; the second pass
            // finds landings close under the ledge.
            for (int drop = 0; drop < 2; drop++) {
                const float hs = drop ? 0 : 0.75f * maxSpeed;
                float S[3] = { J[0] + 32 * H[0], J[1] + 32 * H[1], J[2] };
                // The small downward speed, -8 at gravity 800, starts the flight as a fall.
                float V[3] = { hs * H[0], hs * H[1], -0.01f * g };
                gReferenceMap.mfSimulateFlight(S, V, gServer.mpObjects[0]);
                CReferenceMapPoint* kept[4] = {};
                float keptW[4] = {};
                int nk = 0;
                CReferenceMapPoint* landing = nullptr;
                for (int i = 0; i < gReferenceMap.mnFlightSteps; i++) {
                    const SFlightStep& row = gReferenceMap.mFlight[i];
                    if (FallTooHard(row.velocity[2], tolerated))
                        break;
                    for (int j = 0; j < row.count && j < RMAP_STEP_POINTS; j++) {
                        CReferenceMapPoint* p = row.points[j];
                        if (!p || !gReferenceMap.mfHullTraceTo(p->origin, Bot, p))
                            continue;
                        if (!landing && p->MapOperationCounter != ownStamp)
                            landing = p;
                        float w = LandingWeight(kDropWeights, row, i, j, p, Bot->CurPoint, T, nearStamp,
                                                LandingSpeedThreshold);
                        int at = 0;
                        // Keeps the four best landings in falling order. With 50, 40, 30 and 20
                        // kept, a new 35 goes to the third place, 30 moves to the fourth and 20
                        // drops out. Of equal weights the earlier stays ahead.
                        while (at < nk && !(w > keptW[at]))
                            at++;
                        if (at >= 4)
                            continue;
                        for (int m = (nk < 4 ? nk : 3); m > at; m--)
                            kept[m] = kept[m - 1], keptW[m] = keptW[m - 1];
                        kept[at] = p, keptW[at] = w;
                        if (nk < 4)
                            nk++;
                    }
                }
                if (nk == 0 && landing)
                    kept[nk++] = landing;
                // The best landing need not lead to the target, so they are tried in order and the
                // first with a route that also fits behind part A is taken.
                for (int m = 0; m < nk; m++) {
                    CBot_Trace Bt;
                    ClearRoute(&Bt);
                    CReferenceMapPoint* to[1] = { T };
                    mfSearchRoute(kept[m], to, 1, &Bt);
                    if (Bt.TraceLength > 0 && JoinRoutes(out, A, Bt)) {
                        // Index A.TraceLength - 1 is the take-off entry appended above, the seam
                        // between the two parts.
                        out->points[A.TraceLength - 1].TypeOfChange = CHANGE_BY_POINT_AND_FLY;
                        out->points[A.TraceLength - 1].Flags |= 1;
                        out->bDirectPath = false;
                        return true;
                    }
                }
            }
            // Once the flights of a ledge have been simulated the answer is final. Other ledges
            // get a turn only when this one was dropped before that stage.
            return false;
        }
        return false;
    } catch (...) {
        if (gpSystem)
            gpSystem->mfPushHistory("%s", "CIdeal_AI_World::mfBuildTraceWithDownwardsJumping");
        throw;
    }
}
