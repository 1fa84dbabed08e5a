/*
 * Runs a crane that lifts boxes off one stack and sets them down on another. Map keys fill pausize
 * and the speeds, spawning supplies defaults, and mfThink then steps a phase number kept in
 * moveinfo.state. mfPlan draws a random stack and a route of corners to it, mfStartLeg and
 * mfApproach move the crane one straight leg at a time, and mfTakeBox and mfLeaveBox pass a box
 * between the stack's list and the end of the crane's team chain. The stack, corner and route
 * pointers outlive a think, so each is set together with a live reference and checked through it
 * before later use.
 */
#include "Engine/Server/Game/GameObjects/Crane.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPhysic.h"
#include "Shared/Basic/Random.h"
#include "System/Win32/SystemDriver.h"

// The object's minimum corner as "(%i %i %i)" text.
static const char* AbsminText(const CSObject* obj)
{
    // The buffer is shared by every call, so use the text before calling again and never twice in
    // one print. Three ints need at most 37 characters here, so nothing is cut off.
    static char text[64];
    snprintf(text, sizeof text, "(%i %i %i)", (int)obj->absmin[0], (int)obj->absmin[1], (int)obj->absmin[2]);
    return text;
}

CClassInfo CS_MGM_Cran_Object::msClassInfo("CS_MGM_Cran_Object", &CS_MovedGeomModel_Object::msClassInfo);

// Both spawn names build the same class, so a map may use either.
static CFactoryRegistrar gaCraneNames[] = {
    CFactoryRegistrar(MakeSObject<CS_MGM_Cran_Object>, GetSObjectRegistry(), "func_cran", 82, 0,
                      &CS_MGM_Cran_Object::msClassInfo),
    CFactoryRegistrar(MakeSObject<CS_MGM_Cran_Object>, GetSObjectRegistry(), "func_kran", 82, 0,
                      &CS_MGM_Cran_Object::msClassInfo),
};

namespace {

enum
{
    SPEED_FREE = 0,   // speed_tp1 .. speed_tp9 follow
    SPEED_FULL = 10,  // speed_ap1 .. speed_ap9 follow
};
// Turns the n of speed_tpN or speed_apN into an index of speeds: Tp(2) is 2 and Ap(2) is 12. The
// indices in gCraneKeyFields must keep the same layout.
int Tp(int n) { return SPEED_FREE + n; }
int Ap(int n) { return SPEED_FULL + n; }

#define CRANE_SPEED(key, i) { key, NORVA_OFFSETOF(CS_MGM_Cran_Object, speeds[i]), F_FLOAT, FB_OBJECT, 0 }

const SFieldDesc gCraneKeyFields[] = {
    { "pausize", NORVA_OFFSETOF(CS_MGM_Cran_Object, pausize), F_FLOAT, FB_OBJECT, 0 },
    CRANE_SPEED("speed_free", 0), CRANE_SPEED("speed_tp1", 1), CRANE_SPEED("speed_tp2", 2),
    CRANE_SPEED("speed_tp3", 3), CRANE_SPEED("speed_tp4", 4), CRANE_SPEED("speed_tp5", 5),
    CRANE_SPEED("speed_tp6", 6), CRANE_SPEED("speed_tp7", 7), CRANE_SPEED("speed_tp8", 8),
    CRANE_SPEED("speed_tp9", 9), CRANE_SPEED("speed_full", 10), CRANE_SPEED("speed_ap1", 11),
    CRANE_SPEED("speed_ap2", 12), CRANE_SPEED("speed_ap3", 13), CRANE_SPEED("speed_ap4", 14),
    CRANE_SPEED("speed_ap5", 15), CRANE_SPEED("speed_ap6", 16), CRANE_SPEED("speed_ap7", 17),
    CRANE_SPEED("speed_ap8", 18), CRANE_SPEED("speed_ap9", 19),
    { nullptr, 0, 0, 0, 0 },
};

// The exact type is compared as well as the name, because mfPlan casts the object to the corner
// class on the strength of this test.
bool IsCraneCorner(CSObject* c)
{
    return c && c->classname && (!strcmp(c->classname, "kran_path_corner") || !strcmp(c->classname, "cran_path_corner")) &&
           c->mfGetType() == &CS_Cran_Path_Corner_Object::msClassInfo;
}

// Null, freed and foreign objects all give null, so callers need just one test.
CS_BoxStack_Object* AsStack(CSObject* o)
{
    return o && !o->freed && o->mfGetType() == &CS_BoxStack_Object::msClassInfo ? static_cast<CS_BoxStack_Object*>(o)
                                                                                 : nullptr;
}

// A stack takes boxes up to its capacity, and never more than its places.
int StackRoom(const CS_BoxStack_Object* s)
{
    // With maxnbox 5 and 3 boxes the room is 2. An overfull stack gives a negative number, so
    // callers test for <= 0 rather than for 0.
    int cap = s->maxnbox < SERVICE_LIST ? s->maxnbox : SERVICE_LIST;
    return cap - s->nbox;
}

// One stack that a plan could go to. A stack listed by several corners, or met on both walks,
// appears once for each.
struct SCandidate
{
    int       dir;      // +1 forward, -1 backward
    int       npass;    // index of the corner in its walk
    CSObject* corner;
    CSObject* stack;
    int       entry;
};

} // namespace

CS_MGM_Cran_Object::CS_MGM_Cran_Object()
    : pausize(0), speeds(), curStack(nullptr), routeCount(0), route(), chosenEntry(0), stopCorner(nullptr),
      chosenStack(nullptr)
{
}
CS_MGM_Cran_Object::~CS_MGM_Cran_Object() {}
int         CS_MGM_Cran_Object::mfGetSize() { return (int)sizeof(CS_MGM_Cran_Object); }
CClassInfo* CS_MGM_Cran_Object::mfGetType() { return &msClassInfo; }
void        CS_MGM_Cran_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_MGM_Cran_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, gCraneKeyFields);
    CS_MovedGeomModel_Object::mfWriteMapKeys(f);
}

int CS_MGM_Cran_Object::mfParseMapKey(const char* key, const char* value)
{
    // A result of 0 means the crane's own table took the key; other keys fall through to the base
    // class.
    if (mfSetFieldByName(key, value, gCraneKeyFields, nullptr) == 0)
        return 0;
    return CS_MovedGeomModel_Object::mfParseMapKey(key, value);
}

void CS_MGM_Cran_Object::mfSpawn()
{
    mfJoinMoverList();
    mfPrecacheSounds(true);
    movetype = 7;
    moveinfo.state = 0;
    angles[0] = angles[1] = angles[2] = 0;
    // Spawn flag 4 forces dmg to 0; otherwise a dmg of 0 or none at all becomes 100.
    if (spawnflags & 4)
        dmg = 0;
    else if (!dmg)
        dmg = 100;
    solid = 4;
    if (modelinfo.ModelName)
        mfSetModel(modelinfo.ModelName);
    if (!pausize)
        pausize = 12;
    // The default for speed must be set before the loop below, which copies it into each phase
    // speed left at 0. A map therefore cannot ask for a phase speed of 0.
    if (!speed)
        speed = 600;
    for (float& s : speeds)
        if (!s)
            s = speed;
    moveinfo.speed = moveinfo.accel = moveinfo.decel = speed;
    mfLink();
    // Without a target there is no first corner to plan from, so the crane gets no think and stays
    // where it is.
    if (target)
        nextthink = gPrGlobals.time + 0.1f;
    else
        gpSystem->mfPrintf(5, "'func_kran' without a target at %s\n", AbsminText(this));
}

// ---------------------------------------------------------------- legs

void CS_MGM_Cran_Object::mfOver(const float* p, float h, float* out)
{
    // The crane's origin need not be the middle of its box. With mins[0] = 0 and maxs[0] = 100 the
    // origin ends up 50 short of p[0], which puts the box centre on it.
    out[0] = p[0] - (mins[0] + maxs[0]) * 0.5f;
    out[1] = p[1] - (mins[1] + maxs[1]) * 0.5f;
    out[2] = h - mins[2];
}

// Records the straight line from the present origin to the point and sets off along it.
// moveinfo.speed must already hold the speed for this leg, because mfSlideStep reads it at once.
void CS_MGM_Cran_Object::mfStartLeg(const float* point)
{
    velocity[0] = velocity[1] = velocity[2] = 0;
    float d[3];
    for (int i = 0; i < 3; i++)
        d[i] = point[i] - origin[i];
    float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; i++) {
        // A leg of no length gets a zero direction instead of a division by zero; mfApproach then
        // reports it as arrived.
        moveinfo.dir[i] = len > 0 ? d[i] / len : 0;
        moveinfo.final_poi[i] = point[i];
        moveinfo.start_origin[i] = origin[i];
        moveinfo.end_origin[i] = point[i];
    }
    moveinfo.remaining_distance = len;
    // Bit 1 marks the crane as under way; mfUse reads it and mfHalt clears it.
    spawnflags |= 1;
    mfSlideStep();
}

void CS_MGM_Cran_Object::mfSlideStep()
{
    // Clears the mark of a closing step left by the previous leg, which would otherwise make
    // mfApproach snap to the new end point straight away.
    Ostanovka = 0;
    const float spd = moveinfo.speed;
    // Less than one 0.1 second step is left, or there is no usable speed, so cruising is skipped.
    // Without a speed the leg is closed as a last one, whose velocity comes from the distance
    // alone.
    if (!(spd > 0) || moveinfo.remaining_distance <= spd * 0.1f) {
        mfApproach(!(spd > 0));
        return;
    }
    for (int i = 0; i < 3; i++)
        velocity[i] = moveinfo.dir[i] * spd;
    // Cruise for about nine tenths of the leg, then check every step.
    float n = floorf(9 * moveinfo.remaining_distance / spd);
    // For 600 units at speed 600, n is 9: the crane cruises 540 units in 0.9 seconds and leaves 60
    // for mfApproach.
    moveinfo.remaining_distance -= n * spd * 0.1f;
    nextthink = gPrGlobals.time + n * 0.1f;
}

// Decides what to do near the end of a leg, measuring afresh from the origin instead of trusting
// the estimate made at the start. Each way out sets nextthink, so a caller that merely waits need
// not. With lastLeg the crane closes exactly on the point; without it, it runs on at full speed so
// that a route does not stop at every corner.
ECraneApproach CS_MGM_Cran_Object::mfApproach(bool lastLeg)
{
    const float now = gPrGlobals.time;
    float d[3];
    for (int i = 0; i < 3; i++)
        d[i] = moveinfo.final_poi[i] - origin[i];
    float remaining = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    moveinfo.remaining_distance = remaining;
    // Ostanovka means the closing step was ordered on the previous think, so whatever rounding
    // error is left is removed by snapping to the point.
    if (remaining == 0 || Ostanovka) {
        mfSlideArrive();
        Ostanovka = 0;
        nextthink = now + 0.1f;
        return CRANE_ARRIVED;
    }
    // A negative dot product means the crane has overshot and is moving away. A standing crane
    // gives 0 and counts as heading towards the point.
    const bool toward = velocity[0] * d[0] + velocity[1] * d[1] + velocity[2] * d[2] >= 0;
    const float v = sqrtf(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
    // A crane standing still has no whole steps left (no division by zero).
    const float k = v > 0 ? floorf(remaining / (v * 0.1f)) : 0;
    if (k >= 1 && toward) {
        nextthink = now + 0.1f;
        return CRANE_MOVING;
    }
    const float spd = moveinfo.speed;
    if (!lastLeg && spd > 0) {
        for (int i = 0; i < 3; i++)
            velocity[i] = moveinfo.dir[i] * spd * (toward ? 1 : -1);
        // The next think falls at the moment the corner is reached, not on the 0.1 second beat.
        nextthink = now + remaining / spd;
        return toward ? CRANE_CONTINUE : CRANE_PASSED;
    }
    // The velocity covers the rest in exactly one step: 30 units left gives 300 for 0.1 seconds.
    // The sign turns it back when the point was overshot.
    Ostanovka = 1;
    for (int i = 0; i < 3; i++)
        velocity[i] = moveinfo.dir[i] * remaining * 10 * (toward ? 1 : -1);
    nextthink = now + 0.1f;
    return toward ? CRANE_CONTINUE : CRANE_PASSED;
}

void CS_MGM_Cran_Object::mfSlideArrive()
{
    float delta[3];
    for (int i = 0; i < 3; i++)
        delta[i] = moveinfo.final_poi[i] - origin[i];
    // The same shift goes to every part of the chain, so a carried box keeps its offset from the
    // crane. A part that has a carrier is moved through Cargo_Origin instead of origin.
    for (CSObject* part = this; part; part = part->teamchain) {
        float* at = part->carrier ? part->Cargo_Origin : part->origin;
        for (int i = 0; i < 3; i++)
            at[i] += delta[i];
        part->velocity[0] = part->velocity[1] = part->velocity[2] = 0;
        part->mfLink();
    }
    if (bCarrier) {
        const float none[3] = {};
        gServerPhysic.mfCarry(this, delta, none);
    }
}

void CS_MGM_Cran_Object::mfHalt()
{
    velocity[0] = velocity[1] = velocity[2] = 0;
    spawnflags &= ~1;
}

// ---------------------------------------------------------------- planning

CS_BoxStack_Object* CS_MGM_Cran_Object::mfStack() { return AsStack(mStackRef.mfCheck(chosenStack)); }
CSObject*           CS_MGM_Cran_Object::mfStopCorner() { return mStopRef.mfCheck(stopCorner); }

// Lists the corners ahead of and behind target_obj, gathers the stacks fit for this trip, draws
// one and stores the route to it. A false result leaves the former route and stack as they were,
// and mfThink tries again later.
bool CS_MGM_Cran_Object::mfPlan(bool drop)
{
    if (!mTargetRef.mfCheck(target_obj))
        target_obj = nullptr;
    if (!target_obj) {
        target_obj = target ? G_PickTarget(target) : nullptr;
        mTargetRef.mfSet(target_obj);
    }
    if (!target_obj)
        return false;
    CSObject* fwd[CRANE_ROUTE];
    CSObject* bwd[CRANE_ROUTE];
    int nf = 0, nb = 0;
    // The links are looked up again by name on each plan and stored in the corners. On a closed
    // path the walk goes round until CRANE_ROUTE stops it, so a corner can be listed several
    // times, with longer routes each time.
    for (CSObject* c = target_obj; c && nf < CRANE_ROUTE;) {
        fwd[nf++] = c;
        CSObject* n = c->target ? G_PickTarget(c->target) : nullptr;
        c->target_obj = n;
        c = n;
    }
    for (CSObject* c = target_obj->back_target_obj; c && nb < CRANE_ROUTE; c = c->back_target_obj) {
        // Back links are set at level start; a corner freed since ends the walk.
        if (!G_ObjectAlive(c->s.Id, c->global_id) || gServer.mpObjects[c->s.Id] != c)
            break;
        bwd[nb++] = c;
    }
    static SCandidate cand[CRANE_CANDIDATES];
    int count = 0;
    auto collect = [&](CSObject* const* walk, int n, int dir) {
        for (int i = 0; i < n && count < CRANE_CANDIDATES; i++) {
            // Other kinds of corner stay in the walk, since the route has to pass through them,
            // but they offer no stacks.
            if (!IsCraneCorner(walk[i]))
                continue;
            CS_Cran_Path_Corner_Object* c = static_cast<CS_Cran_Path_Corner_Object*>(walk[i]);
            for (int e = 0; e < c->boxStackCount && e < SERVICE_LIST && count < CRANE_CANDIDATES; e++) {
                CS_BoxStack_Object* s = AsStack(c->boxStacks[e]);
                // A drop needs room on the stack; a pick-up needs at least one box.
                if (!s || (drop ? StackRoom(s) <= 0 : s->nbox <= 0))
                    continue;
                cand[count++] = { dir, i, c, s, e };
            }
        }
    };
    collect(fwd, nf, 1);
    collect(bwd, nb, -1);
    if (!count)
        return false;
    // curStack is the stack of the previous plan, drops included, so these redraws make it less
    // likely that the crane lifts the box it has just set down.
    CSObject* cur = mCurStackRef.mfCheck(curStack);
    // Scales the draw to 0..count - 1: a draw of half the range with 6 candidates gives 3.
    int pick = NRand() * count / (NRAND_MAX + 1);
    // A pick-up goes to another stack than the last one unless three draws say otherwise.
    for (int tries = 0; !drop && tries < 2 && cand[pick].stack == cur; tries++)
        pick = NRand() * count / (NRAND_MAX + 1);
    const SCandidate& c = cand[pick];
    routeCount = 0;
    // The route runs from the near end of the walk up to and including the chosen corner; npass 2
    // gives three corners.
    if (c.dir > 0)
        for (int i = 0; i <= c.npass; i++)
            route[routeCount++] = fwd[i];
    else
        for (int i = 0; i <= c.npass; i++)
            route[routeCount++] = bwd[i];
    for (int i = 0; i < routeCount; i++)
        mRouteRefs[i].mfSet(route[i]);
    chosenEntry = c.entry;
    stopCorner = c.corner;
    mStopRef.mfSet(stopCorner);
    chosenStack = c.stack;
    mStackRef.mfSet(chosenStack);
    curStack = c.stack;
    mCurStackRef.mfSet(curStack);
    return routeCount > 0;
}

// Called on each think while travelling. It waits for the corner ahead, then drops it from the
// front of the route and starts the leg to the next one.
bool CS_MGM_Cran_Object::mfRouteCheck()
{
    if (routeCount <= 0)
        return true;
    ECraneApproach r = mfApproach(routeCount == 1);
    // On the last corner CRANE_CONTINUE counts as reached: under one step is left, and the
    // mfSlideArrive call below covers it at once.
    if (r == CRANE_MOVING || (r == CRANE_CONTINUE && routeCount > 1))
        return false;
    memmove(route, route + 1, (routeCount - 1) * sizeof route[0]);
    // The references have to shift together with the pointers, or each would be checked against
    // another corner.
    memmove(mRouteRefs, mRouteRefs + 1, (routeCount - 1) * sizeof mRouteRefs[0]);
    routeCount--;
    // Corners freed during the trip are skipped, and the crane heads straight for the next live
    // one.
    while (routeCount > 0 && !mRouteRefs[0].mfCheck(route[0])) {
        memmove(route, route + 1, (routeCount - 1) * sizeof route[0]);
        memmove(mRouteRefs, mRouteRefs + 1, (routeCount - 1) * sizeof mRouteRefs[0]);
        routeCount--;
    }
    if (routeCount > 0) {
        // Keeps target_obj on the corner now being approached, so that the next plan walks from
        // there.
        target_obj = route[0];
        mTargetRef.mfSet(target_obj);
        float p[3];
        mfOver(route[0]->origin, route[0]->origin[2], p);
        mfStartLeg(p);
        return false;
    }
    mfSlideArrive();
    mfHalt();
    return true;
}

// ---------------------------------------------------------------- boxes

CSObject* CS_MGM_Cran_Object::mfCarriedBox()
{
    // Whatever hangs last on the team chain counts as the box, so this relies on nothing but a box
    // being chained to the crane.
    CSObject* last = this;
    while (last->teamchain)
        last = last->teamchain;
    return last == this ? nullptr : last;
}

// Moves the top box from the stack to the end of the team chain. Every check comes before the
// first change, so a failure leaves both as they were.
bool CS_MGM_Cran_Object::mfTakeBox()
{
    CS_BoxStack_Object* s = mfStack();
    // Another crane may have emptied the stack meanwhile.
    if (!s || s->nbox <= 0 || s->nbox > SERVICE_LIST)
        return false;
    CSObject* box = s->boxes[s->nbox - 1];
    if (!box || box->freed)
        return false;
    CSObject* last = this;
    while (last->teamchain)
        last = last->teamchain;
    last->teamchain = box;
    box->teamchain = nullptr;
    // The list and the height must change together, 64 units for each box: 3 boxes at height 192
    // become 2 at 128.
    s->boxes[--s->nbox] = nullptr;
    s->stackHeight -= 64;
    box->flags |= FL_TEAMSLAVE;
    box->groundobject = this;
    owner = box;
    return true;
}

// The reverse of mfTakeBox: unhooks the box from the chain and puts it on top of the stack. When
// it returns false the crane still holds whatever it held.
bool CS_MGM_Cran_Object::mfLeaveBox()
{
    CS_BoxStack_Object* s = mfStack();
    CSObject* box = mfCarriedBox();
    if (!s || !box || StackRoom(s) <= 0 || s->nbox < 0)
        return false;
    CSObject* prev = this;
    while (prev->teamchain != box)
        prev = prev->teamchain;
    prev->teamchain = nullptr;
    s->boxes[s->nbox++] = box;
    box->origin[0] = s->origin[0];
    box->origin[1] = s->origin[1];
    // The box's origin goes half a box above the present top: at stackHeight 128 it sits at 160,
    // and the top rises to 192.
    box->origin[2] = s->origin[2] + s->stackHeight + 32;
    s->stackHeight += 64;
    box->flags &= ~FL_TEAMSLAVE;
    box->groundobject = nullptr;
    box->velocity[0] = box->velocity[1] = box->velocity[2] = 0;
    box->mfLink();
    return true;
}

// ---------------------------------------------------------------- phases

void CS_MGM_Cran_Object::mfThink()
{
    const float now = gPrGlobals.time;
    // A reference, so setting phase stores the state for the next think.
    int& phase = moveinfo.state;
    float p[3];
    auto setSpeed = [&](int i) { moveinfo.speed = speeds[i]; };
    auto retry = [&]() {
        // A wait of 4 tries again after 0.5 seconds; a negative wait is held at 0.1.
        float t = (wait + 1) * 0.1f;
        nextthink = now + (t > 0.1f ? t : 0.1f);
    };
    auto arrived = [&]() { return mfApproach(true) == CRANE_ARRIVED; };
    // Read before the switch, so both belong to the plan already made. The phases that plan anew
    // work from route[0] instead.
    CS_BoxStack_Object* stack = mfStack();
    CSObject* stop = mfStopCorner();
    // Phases that need the stack or the stop corner plan again when it is gone.
    if (((phase >= 3 && phase <= 9) || (phase >= 14 && phase <= 20)) && (!stack || !stop))
        phase = mfCarriedBox() ? 12 : 0;

    switch (phase) {
    case 0:
    case 1:
        if (!mfPlan(false)) {
            retry();
            break;
        }
        phase = 2;
        setSpeed(SPEED_FREE);
        mfOver(route[0]->origin, route[0]->origin[2], p);
        mfStartLeg(p);
        break;
    case 2:
    case 24:
        if (mfRouteCheck()) {
            phase = 3;
            nextthink = now + 0.5f;
        }
        break;
    case 3:
        phase = 4;
        setSpeed(Tp(1));
        // Slides level until the crane is over the stack, keeping its present height.
        mfOver(stack->origin, mfBottom(), p);
        mfStartLeg(p);
        break;
    case 4:
        if (arrived()) {
            phase = 5;
            setSpeed(Tp(2));
            // Lowers the crane's bottom to pausize below the top of the stack: with the stack at
            // 0, height 128 and pausize 12 it stops at 116.
            mfOver(stack->origin, stack->origin[2] + stack->stackHeight - pausize, p);
            mfStartLeg(p);
        }
        break;
    case 5:
        if (arrived())
            phase = 6;
        break;
    case 6:
        // The plan may be out of date by now; with no box to take, the crane simply plans another
        // pick-up.
        if (!mfTakeBox()) {
            phase = 0;
            nextthink = now + 0.1f;
            break;
        }
        velocity[0] = velocity[1] = velocity[2] = 0;
        phase = 7;
        nextthink = now + 0.1f;
        break;
    case 7:
        // The lowering leg has already ended, so this reports arrival at once and the lift begins.
        if (arrived()) {
            phase = 8;
            setSpeed(Tp(5));
            // Goes straight up or down to the stop corner's height first; phase 8 then moves
            // sideways to the corner itself.
            p[0] = origin[0], p[1] = origin[1], p[2] = stop->origin[2] - mins[2];
            mfStartLeg(p);
        }
        break;
    case 8:
        if (arrived()) {
            phase = 9;
            setSpeed(Tp(6));
            mfOver(stop->origin, stop->origin[2], p);
            mfStartLeg(p);
        }
        break;
    case 9:
        if (arrived())
            phase = 12;
        break;
    case 10:
    case 11:
        phase++;
        nextthink = now + 0.1f;
        break;
    case 12:
        // Without a box there is nothing to deliver, so it goes back to planning a pick-up.
        if (!mfCarriedBox()) {
            phase = 0;
            nextthink = now + 0.1f;
            break;
        }
        if (!mfPlan(true)) {
            retry();
            break;
        }
        phase = 13;
        setSpeed(SPEED_FULL);
        mfOver(route[0]->origin, route[0]->origin[2], p);
        mfStartLeg(p);
        break;
    case 13:
        if (mfRouteCheck()) {
            phase = 14;
            nextthink = now + 0.2f;
        }
        break;
    case 14:
        phase = 15;
        setSpeed(Ap(1));
        mfOver(stack->origin, mfBottom(), p);
        mfStartLeg(p);
        break;
    case 15:
        if (arrived()) {
            phase = 16;
            setSpeed(Ap(2));
            // The extra 64 allows for the hanging box. At height 128 and pausize 12 the bottom
            // stops at 180, which is 12 below the top of the box once mfLeaveBox has set it at 128
            // to 192.
            mfOver(stack->origin, stack->origin[2] + stack->stackHeight + 64 - pausize, p);
            mfStartLeg(p);
        }
        break;
    case 16:
        if (arrived())
            phase = 17;
        break;
    case 17:
        // The stack may have filled, or the box gone, since the plan.
        if (!mfLeaveBox()) {
            // With the box still in hand it looks for another stack; otherwise it starts from a
            // pick-up.
            phase = mfCarriedBox() ? 12 : 0;
            nextthink = now + 0.1f;
            break;
        }
        velocity[0] = velocity[1] = velocity[2] = 0;
        phase = 18;
        nextthink = now + 0.1f;
        break;
    case 18:
        if (arrived()) {
            phase = 19;
            setSpeed(Ap(6));
            p[0] = origin[0], p[1] = origin[1], p[2] = stop->origin[2] - mins[2];
            mfStartLeg(p);
        }
        break;
    case 19:
        if (arrived()) {
            phase = 20;
            setSpeed(Ap(7));
            mfOver(stop->origin, stop->origin[2], p);
            mfStartLeg(p);
        }
        break;
    case 20:
        if (arrived())
            phase = 0;
        break;
    case 21:
    case 22:
    case 23:
        phase = phase == 23 ? 0 : phase + 1;
        nextthink = now + 0.1f;
        break;
    default:
        break;
    }
    mfLink();
}

void CS_MGM_Cran_Object::mfUse(CSObject*, CSObject*)
{
    if (spawnflags & 1) {
        // A crane under way ignores a use unless spawn flag 2 is set, which makes the use stop it
        // and cancel its next think.
        if (spawnflags & 2) {
            mfHalt();
            nextthink = 0;
        }
        return;
    }
    if (target_obj) {
        moveinfo.state = 0;
        spawnflags |= 1;
        // A crane used again starts over at its next step.
        nextthink = gPrGlobals.time + 0.1f;
    }
}
