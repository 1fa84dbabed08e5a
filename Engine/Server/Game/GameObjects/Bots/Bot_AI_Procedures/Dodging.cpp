// Dodging: the bot steps or jumps out of the way of grenades, rockets and
// enemy fire. The grenade and rocket dodgers simulate the next two seconds
// for a handful of moves and take the safest; the general dodger weighs
// the visible enemies and draws one of eleven moves.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/Projectiles.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealNav.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/FightProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Shared/Basic/MathLib.h"

namespace {

float Now() { return gPrGlobals.time; }
float Gravity() { return GetVariableValue("sv_gravity"); }
// Masking to 15 bits keeps the result in 0 to 1 whatever RAND_MAX is. Both ends can occur, so a
// caller must cope with exactly 1.
float Fresh01() { return (float)(rand() & 0x7FFF) / 32767.0f; }
const int kFL_ONGROUND = 0x200, kFL_PARTIALGROUND = 0x400;
const unsigned kJump = 0x800;

// Gives null for a null object and for one with another class tag. The static_cast does no check
// of its own, so the tag test has to come first.
CIdeal_Objective_Object* AsObjective(CIdealObject* o)
{
    return o && o->mfClassTag() == E_IO_Objective ? static_cast<CIdeal_Objective_Object*>(o) : nullptr;
}
CSObject* BotOf(CIdealObject* o) { return o && o->world ? (CSObject*)o->world->Bot : nullptr; }
// Follows the link to the next circumstance of the same name. Read it before anything that may
// release c.
CIdeal_Circumstance_Object* Next(CIdeal_Circumstance_Object* c)
{
    return static_cast<CIdeal_Circumstance_Object*>(c->sameNameNext);
}

// Within r of each other: per axis first, then by squared length.
bool Within(const float* a, const float* b, float r)
{
    // A negative r rejects every pair. A NaN coordinate slips past the axis test but fails the
    // final <=, so the answer is then false.
    float d[3];
    for (int i = 0; i < 3; i++) {
        d[i] = a[i] - b[i];
        if (std::fabs(d[i]) > r)
            return false;
    }
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= r * r;
}
float Dist(const float* a, const float* b)
{
    float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}
// A candidate distance counts when it is not larger than the best on every
// axis and by squared length.
void Closer(float& best, const float* a, const float* b)
{
    // With best still at its starting 1000000 the first distance below that is taken. Later ones
    // can only lower it.
    if (Within(a, b, best))
        best = std::fmin(best, Dist(a, b));
}

// The kind also picks the slots of a state: the blast time is float 5 for grenades and 3 for
// rockets, the velocity is point 6 or point 1.
enum EKind { GRENADES, ROCKETS };

// The simulation shared by the four danger functions.
void Simulate(EKind kind, bool jump, CIdeal_Circumstance_Object* chain, const float* dir, float speed,
              const float* start, float* outA, float* outB)
{
    // The starting value stands for "nothing came near". DangerScore turns it into 0, so an empty
    // chain scores no danger.
    float a = 1000000.0f, b = 1000000.0f;
    // dir need not be a unit vector: it is normalised here and scaled by speed. FlightPenalty
    // relies on this when it passes a whole velocity together with its length. A zero dir means
    // standing still.
    float V[3] = { dir[0], dir[1], dir[2] };
    if (!Unit3(V))
        V[0] = V[1] = V[2] = 0;
    for (float& x : V)
        x *= speed;
    const float g = Gravity();
    for (CIdeal_Circumstance_Object* c = chain; c;) {
        // The link is fetched up front because mfUnProtect at the end of the pass may release c.
        CIdeal_Circumstance_Object* next = Next(c);
        // Refreshing the value can retire the state, so it is protected first and tested with
        // mfObjFree afterwards. A retired state is skipped but still unprotected.
        c->mfProtect();
        c->mfGetValue();
        const bool gone = c->mfObjFree();
        if (!gone) {
            float t = Now();
            const float T = c->mfGetFloat(kind == GRENADES ? 5 : 3);
            const float* X = c->mPoints[2];
            float G[3] = { c->mPoints[3][0], c->mPoints[3][1], c->mPoints[3][2] };
            const float* v = c->mPoints[kind == GRENADES ? 6 : 1];
            // Distances are measured from a point 40 above the start, not from the start itself.
            float Q[3] = { start[0], start[1], start[2] + 40 };
            float vz = V[2];
            // The position before any move counts too, so a grenade already beside the bot is
            // dangerous whichever way it goes.
            Closer(a, G, Q);
            // The distance to the blast point matters only while the simulated clock is within 0.4
            // s of the blast time T.
            if (std::fabs(T - t) < 0.4f)
                Closer(b, X, Q);
            // Twenty steps of 0.1 s make up the two seconds. Each moves the bot first, then the
            // rocket, then measures.
            for (int step = 0; step < 20; step++) {
                t += 0.1f;
                if (jump) {
                    Q[0] += V[0] * 0.1f;
                    Q[1] += V[1] * 0.1f;
                    // Uses the mean vertical speed of the step, which is exact under constant
                    // gravity. With g = 800 and vz = 270 the bot rises (270 - 40) * 0.1 = 23 and
                    // vz becomes 190.
                    Q[2] += (vz - 0.05f * g) * 0.1f;
                    vz -= 0.1f * g;
                    // The ground is taken to be level with the start. After landing the bot keeps
                    // its horizontal speed along it.
                    if (Q[2] < start[2] + 40) {
                        Q[2] = start[2] + 40;
                        vz = 0;
                    }
                } else {
                    for (int i = 0; i < 3; i++)
                        Q[i] += V[i] * 0.1f;
                }
                // Grenades stay at their recorded position for the whole simulation, while rockets
                // fly straight on along v.
                if (kind == ROCKETS) {
                    for (int i = 0; i < 3; i++)
                        G[i] += v[i] * 0.1f;
                    // A rocket at 1200 units a second covers 120 in one step and could pass the
                    // bot between two measurements. The four offsets sample its path every 30
                    // units.
                    for (float f : { 0.0f, 0.025f, 0.05f, 0.075f }) {
                        float Gp[3] = { G[0] + f * v[0], G[1] + f * v[1], G[2] + f * v[2] };
                        Closer(a, Gp, Q);
                    }
                }
                if (std::fabs(T - t) < 0.4f)
                    Closer(b, X, Q);
            }
        }
        c->mfUnProtect("Dodging");
        c = next;
    }
    *outA = a;
    *outB = b;
}

// The flight and ground checks of a jump; false when the jump cannot be made.
bool JumpChecks(const float* S, const float* V, CSObject* bot)
{
    // A box 32 wide and 64 high, with its bottom at the traced point.
    static const float mn[3] = { -16, -16, 0 }, mx[3] = { 16, 16, 64 };
    const float g = Gravity();
    auto trace = [&](int site, const float* a, const float* b) {
        if (GetVariableValue("ai_trace_stats") != 0)
            CountTraceCall("Dodging.cpp", site);
        return gServer.mWorld.mfTrace(a, mn, mx, b, bot, 0x103, 0);
    };
    // The box starts 18 above the start, which keeps it off the floor the bot stands on.
    float a[3] = { S[0], S[1], S[2] + 18 };
    // Where the flight is after one second. With g = 800 and an upward speed of 270 the height is
    // 18 + 270 - 400 = -112 from the start.
    float P1[3] = { S[0] + V[0], S[1] + V[1], S[2] + V[2] + 18 - 0.5f * g };
    // The flight check looks for walls in the way: a straight line down to
    // where the flight is after a second would run into the very floor the
    // jump starts from and refuse every jump on level ground, so it is drawn
    // no lower than it starts (and a unit up, so that a jump straight up is
    // no trace of no length). The ground check below finds the landing.
    float wallEnd[3] = { P1[0], P1[1], std::fmax(P1[2], a[2] + 1) };
    STrace t = trace(1, a, wallEnd);
    // A wall in the last quarter of the line is tolerated, one met earlier refuses the jump.
    if (t.startsolid || t.fraction < 0.75f)
        return false;
    // The ground check starts from the half-second point, where gravity has taken 0.5 * g * 0.25 =
    // 0.125 * g. At 800 and an upward speed of 270 that is 135 + 18 - 100 = 53 above the start.
    float h[3] = { S[0] + 0.5f * V[0], S[1] + 0.5f * V[1], S[2] + 0.5f * V[2] + 18 - 0.125f * g };
    float low[3] = { P1[0], P1[1], P1[2] - 300 };
    STrace u = trace(2, h, low);
    // A trace that reaches its end found no ground down to 300 below the one-second point, so the
    // jump would go into a drop and is refused.
    return !(u.startsolid || u.fraction >= 1.0f);
}

bool HurtPoint(const CReferenceMapPoint* p)
{
    // Looks at the first trigger recorded for the point and no further. The class name is compared
    // without regard to case.
    return p->ntriggers > 0 && p->trigger_class_name[0] && !strcasecmp(p->trigger_class_name[0], "trigger_hurt");
}

// The jump's flight over the map, as a penalty: 6 when it drops more than
// drop below the start before a landing is accepted, 1 for each landing that
// hurts, 4 for each one in water. With a kind, *best gets the lowest danger
// score of the dry landings (0 once one is safe). False when the jump itself
// is refused.
bool FlightPenalty(const float* S, const float* V, CSObject* bot, float drop, const EKind* kind,
                   CIdeal_Circumstance_Object* chain, float* p, float* best)
{
    // The traces come first, so a refused jump costs no flight simulation and leaves *p and *best
    // as they were.
    if (!JumpChecks(S, V, bot))
        return false;
    // The steps are left in gReferenceMap itself, so no other flight may be simulated until the
    // loop below has read them.
    gReferenceMap.mfSimulateFlight(S, V, gServer.mpObjects[0]);
    int accepted = 0;
    // Passing this length along with V makes the danger functions rebuild exactly V.
    const float speed = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
    for (int i = 0; i < gReferenceMap.mnFlightSteps && i < RMAP_FLIGHT_STEPS; i++) {
        const SFlightStep& st = gReferenceMap.mFlight[i];
        // The step that falls too low ends the walk before its own landing is looked at. With a
        // drop of 160 and a start at height 0, that is the first step below -160.
        if (st.position[2] < S[2] - drop) {
            if (!accepted)
                *p += 6;
            break;
        }
        if (st.count <= 0 || !st.points[0])
            continue;
        CReferenceMapPoint* q = st.points[0];
        // A hurting landing is not counted as accepted, so a deep drop after it still adds 6.
        if (HurtPoint(q)) {
            *p += 1;
        } else if (gReferenceMap.mfHullTraceTo(q->origin, bot, q)) {
            // Without a kind neither chain nor best is touched, which is why JumpLandingPenalty
            // may pass null for both.
            if (kind) {
                float a, b;
                if (*kind == GRENADES)
                    GrenadeJumpDanger(chain, V, speed, S, &a, &b);
                else
                    RocketJumpDanger(chain, V, speed, S, &a, &b);
                // A safe flight sets 0 even for a landing in water. The water is still charged
                // for, through the 4 added to *p.
                if (DangerSafe(a, b))
                    *best = 0;
                if (!q->hasawater)
                    *best = std::fmin(*best, DangerScore(a, b));
            }
            if (q->hasawater)
                *p += 4;
            accepted++;
        }
    }
    // True means the jump was not refused, not that a landing was found. Without one *best keeps
    // the caller's value.
    return true;
}

float JumpRating(EKind kind, const float* S, const float* V, CIdeal_Circumstance_Object* chain, CSObject* bot)
{
    // best stays at 1000000 when no landing qualifies, which rates the jump as badly as a refused
    // one.
    float p = 0, best = 1000000.0f;
    if (!FlightPenalty(S, V, bot, kind == GRENADES ? 200.0f : 160.0f, &kind, chain, &p, &best))
        return 1000000.0f;
    // A penalty unit weighs as much as 100 points of danger. One landing in water with *best at 20
    // from a dry one gives 400 + 20 = 420.
    return 100 * p + best;
}

// The way the bot is going: a unit vector, or false when the route point
// has no reference point.
bool WayDirection(CIdeal_AI_World* w, CSObject* bot, float* D)
{
    const CBot_Trace& tr = w->Trace;
    D[0] = D[1] = D[2] = 0;
    // A nonzero is_valid means no route can be followed, so the current velocity stands in for the
    // way.
    if (tr.is_valid != 0) {
        for (int i = 0; i < 3; i++)
            D[i] = bot->velocity[i];
    } else if (tr.bDirectPath) {
        // Without a main objective D stays zero, and the result is still true.
        if (CIdeal_Objective_Object* m = w->main_objective)
            for (int i = 0; i < 3; i++)
                D[i] = m->TargetsFild.targ_poi[i] - bot->origin[i];
    } else {
        const int ci = tr.CurTracePos;
        // The index is checked against the route's length and against the size of the array, since
        // TraceLength alone does not bound the access.
        if (ci < 0 || ci >= tr.TraceLength || ci >= BOT_TRACE_SLOTS)
            return false;
        const SBotTracePoint& e = tr.points[ci];
        float at[3];
        // For these two change types Poi is used as a world position. For the others it is
        // resolved against the reference point, which therefore has to exist.
        if (e.TypeOfChange == 2 || e.TypeOfChange == 4) {
            for (int i = 0; i < 3; i++)
                at[i] = e.Poi[i];
        } else {
            if (!e.RPoint)
                return false;
            EnvPosition(e.RPoint, e.EnvPoi, at);
            at[2] -= 30;
        }
        for (int i = 0; i < 3; i++)
            D[i] = at[i] - bot->origin[i];
    }
    // A way of no length is a valid answer and means standing still. False is kept for a route
    // point that cannot be resolved.
    if (!Unit3(D))
        D[0] = D[1] = D[2] = 0;
    return true;
}

// Marks the reference points near coming blasts as places to avoid and returns how many were
// really added. ProjectileThink uses a nonzero count to drop the route.
int AvoidBlasts(EKind kind, const float* start, CIdeal_Objective_Object* o, CIdeal_Circumstance_Object* chain)
{
    CIdeal_AI_World* w = o->world;
    CSObject* bot = BotOf(o);
    int added = 0;
    // Ends early once the avoid list is full.
    for (CIdeal_Circumstance_Object* c = chain; c && w->NOfAvoidPoints < IDEAL_MAX_AVOID; c = Next(c)) {
        if (c->mfObjFree())
            continue;
        const float* X = c->mPoints[2];
        const float T = c->mfGetFloat(kind == GRENADES ? 5 : 3);
        // Blasts further than 512 away or 3 s or more ahead are ignored. The negated comparison
        // also drops a time that is NaN, while a blast time already past still counts.
        if (!Within(X, bot->origin, 512) || !(T - Now() < 3))
            continue;
        CReferenceMapPoint* p = gReferenceMap.mfGetPointForPosition(X, bot->CurPoint, nullptr, nullptr, 0);
        // The point found for the position may lie far off, and avoiding it would not keep the bot
        // from the blast.
        if (!p || !Within(p->origin, X, 512))
            continue;
        // Comparing the length of the list before and after counts the additions, as a call may
        // leave it unchanged.
        const int before = w->NOfAvoidPoints;
        w->mfAddAvoidPoint(p);
        added += w->NOfAvoidPoints > before;
    }
    (void)start;
    return added;
}

// Takes by off the speed and keeps the direction, stopping at zero. At 320 with by = 240 the
// factor is 80 / 320 = 0.25. A bot at rest avoids the division.
void Brake(CSObject* bot, float by)
{
    float v[3] = { bot->velocity[0], bot->velocity[1], bot->velocity[2] };
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float k = l > 0 ? std::fmax(l - by, 0.0f) / l : 0;
    for (float& x : v)
        x *= k;
    SetBodyVelocity(bot, v);
}

// Holds the projectile states of a chain for one think: a state that
// retires while it is weighed goes only when the think is done, so each
// weighing of the chain walks live objects.
struct SChainHold
{
    // At most 64 states are held. Those further down a longer chain have just the protection
    // Simulate gives them while it weighs them.
    CIdeal_Circumstance_Object* held[64];
    int                         n = 0;

    explicit SChainHold(CIdeal_Circumstance_Object* chain)
    {
        for (CIdeal_Circumstance_Object* c = chain; c && n < 64; c = Next(c)) {
            c->mfProtect();
            held[n++] = c;
        }
    }
    // Releases exactly the states taken in the constructor, on whichever return the think leaves
    // by.
    ~SChainHold()
    {
        for (int i = 0; i < n; i++)
            held[i]->mfUnProtect("Dodging");
    }
};

// One think of a projectile dodger. It marks blasts to avoid, scores running on, braking and the
// jumps with the danger functions, carries out the best and sets the next think. Variable 0 of the
// objective carries the count of successive brakes between thinks.
void ProjectileThink(EKind kind, CIdealObject* owner)
{
    CIdeal_Objective_Object* o = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!o || !bot)
        return;
    CIdeal_AI_World* w = o->world;
    const float now = Now();
    // Set before the early returns, so a dead bot or a missing route point is looked at again
    // after a second. The later branches shorten it.
    o->mfSetNextThink(now + 1);
    if (bot->health < 1)
        return;
    float F[3], Rt[3], U[3];
    AnglesToAxes(bot->angles, F, Rt, U);
    CIdeal_Circumstance_Object* chain = o->mfGetCircumstanceChain(kind == GRENADES ? "C_GrenadeState" : "C_RocketState");
    if (!chain) {
        o->mfSetNextThink(now + 0.1f);
        return;
    }
    // Has to come before the chain is weighed: every danger function refreshes the states, and the
    // moves must all be compared over the same live chain.
    SChainHold hold(chain);
    float D[3];
    if (!WayDirection(w, bot, D))
        return;
    // New avoid points make the present route stale, so it is dropped, but AIPausePassed limits
    // this by the route's age. D was worked out above and still serves this think.
    if (AvoidBlasts(kind, bot->origin, o, chain) > 0 && AIPausePassed(now, w->Trace.time_of_creation, kind == GRENADES ? 2.0f : 3.0f))
        w->Trace.is_valid = -1;
    const float s0 = std::sqrt(bot->velocity[0] * bot->velocity[0] + bot->velocity[1] * bot->velocity[1] +
                               bot->velocity[2] * bot->velocity[2]);
    // A bot in the air can neither brake nor jump, so the choice waits for 0.1 s.
    if (!(bot->flags & kFL_ONGROUND)) {
        o->mfSetNextThink(now + 0.1f);
        return;
    }
    auto run = kind == GRENADES ? GrenadeRunDanger : RocketRunDanger;
    auto jump = kind == GRENADES ? GrenadeJumpDanger : RocketJumpDanger;
    auto rating = kind == GRENADES ? GrenadeJumpRating : RocketJumpRating;
    // The choice: 0 runs on, 1 brakes, 2 jumps along the way, 3 brakes and jumps straight up, 7 to
    // 10 jump forward, backward, left and right.
    int c = 0;
    float a, b, best;
    // A lambda, so that a move found safe can end the search with a return while c keeps the
    // choice for the switch below.
    [&] {
        run(chain, D, s0, bot->origin, &a, &b);
        if (DangerSafe(a, b))
            return void(c = 0);
        best = DangerScore(a, b);
        int f = 0;
        // Variable 0 counts brakes in a row. After three of them braking is not offered, and the
        // next other choice sets the count back to 0.
        if (o->mfGetVarInt(0) <= 2) {
            run(chain, D, 0, bot->origin, &a, &b);
            if (DangerSafe(a, b))
                return void(c = 1);
            float s = DangerScore(a, b);
            // f remembers whether braking beat running on, as the fallback when the running jump
            // does not win.
            if (s < best)
                best = s, f = 1;
        }
        // Favours jumping slightly: with a best of 50 the limit becomes 55, so a jump scoring 52
        // still wins.
        best *= 1.1f;
        const float J = bot->mfJumpSpeed();
        float L[3] = { D[0] * s0, D[1] * s0, D[2] * s0 + J };
        if (kind == GRENADES) {
            // For grenades the running jump is rated with its landing, for rockets by danger
            // alone.
            float r = GrenadeJumpRating(bot->origin, L, chain, bot);
            if (r < best)
                best = r, c = 2;
            else
                c = f;
            // Nothing can be lower than 0, so the remaining jumps need no weighing.
            if (best == 0)
                return;
        } else {
            float l = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
            jump(chain, L, l, bot->origin, &a, &b);
            if (DangerSafe(a, b))
                return void(c = 2);
            float s = DangerScore(a, b);
            if (s < best)
                best = s, c = 2;
            else
                c = f;
        }
        // The jump straight up is judged by danger alone, with no traces and no landing check.
        const float up[3] = { 0, 0, 1 };
        jump(chain, up, J, bot->origin, &a, &b);
        if (DangerSafe(a, b))
            return void(c = 3);
        float s = DangerScore(a, b);
        if (s < best)
            best = s, c = 3;
        const float sides[4][3] = { { Rt[0], Rt[1], Rt[2] }, { -Rt[0], -Rt[1], -Rt[2] }, { F[0], F[1], F[2] },
                                    { -F[0], -F[1], -F[2] } };
        // These codes pair with the rows of sides and with the axis and sign picked in the switch
        // below. Change all of them together.
        const int codes[4] = { 10, 9, 7, 8 };
        for (int i = 0; i < 4; i++) {
            // The first side is rated even at a best of 0. The comparison is strict, so on a tie
            // the earlier move stays.
            if (i && best == 0)
                break;
            float V[3] = { sides[i][0] * 300, sides[i][1] * 300, sides[i][2] * 300 + J };
            float r = rating(bot->origin, V, chain, bot);
            if (r < best)
                best = r, c = codes[i];
        }
    }();
    // Any choice but braking breaks the row of brakes.
    o->mfSetVarInt(0, c == 1 ? o->mfGetVarInt(0) + 1 : 0);
    const float jumpPause = kind == GRENADES ? 0.3f : 0.2f;
    switch (c) {
    case 0:
        o->mfSetNextThink(now + 0.1f);
        break;
    case 1:
        Brake(bot, 240);
        o->mfSetNextThink(now + 0.1f);
        break;
    case 3:
        Brake(bot, 240);
        w->knock_info.Direct_latched_buttons |= kJump;
        o->mfSetNextThink(now + 0.1f);
        break;
    case 2:
        w->knock_info.Direct_latched_buttons |= kJump;
        o->mfSetNextThink(now + jumpPause);
        break;
    default: {
        float v[3];
        const float* axis = c == 7 || c == 8 ? F : Rt;
        const float sign = c == 8 || c == 9 ? -300.0f : 300.0f;
        for (int i = 0; i < 3; i++)
            v[i] = axis[i] * sign;
        // The upward speed J went into the prediction only. Here the velocity gets the sideways
        // part, and the latched jump button asks for the jump itself.
        SetBodyVelocity(bot, v);
        w->knock_info.Direct_latched_buttons |= kJump;
        o->mfSetNextThink(now + jumpPause);
        break;
    }
    }
}

// Brings the next think forward to 0.05 s from now and never puts it off, so a burst of events
// cannot delay the bot.
void WakeUp(CIdealObject* o)
{
    const float t = Now() + 0.05f;
    if (o->nextthink > t)
        o->mfSetNextThink(t);
}

// The velocity a launch heard but not seen most likely gave the projectile.
bool EstimateLaunch(CIdealObject* o, CSObject* bot, CSObject* shooter, float speed, float rise, float* out)
{
    CIdeal_Circumstance_Object* ss = o->mfGetCircumstance("C_EnemyState", shooter);
    float d[3];
    if (ss && CircumstanceEntity(ss) && (int)ss->last_value == 1) {
        // With a state value of 1 the shooter's own view direction is used. Otherwise the aim is
        // guessed from the target recorded in his state.
        float r[3], u[3];
        AnglesToAxes(shooter->ps ? shooter->ps->viewangles : shooter->angles, d, r, u);
    } else {
        // With no usable state of the shooter the velocity stays as it is.
        if (!ss || !CircumstanceEntity(ss))
            return false;
        CSObject* target = ss->mfGetVarEntity(8);
        // The target's known position is used if there is a state for it, else the bot's own. With
        // no target recorded there is no estimate.
        const float* at = bot->origin;
        if (target && target != bot) {
            CIdeal_Circumstance_Object* ts = o->mfGetCircumstance("C_EnemyState", target);
            at = ts && CircumstanceEntity(ts) ? ts->mPoints[0] : bot->origin;
        } else if (!target) {
            return false;
        }
        for (int i = 0; i < 3; i++)
            d[i] = at[i] - shooter->origin[i];
        // The rise is added before normalising, so it tilts a close shot more than a far one. With
        // 300 on level ground, a target 300 away gives 45 degrees, one 600 away about 27.
        d[2] += rise;
    }
    if (!Unit3(d))
        return false;
    for (int i = 0; i < 3; i++)
        out[i] = d[i] * speed;
    return true;
}

// Brings the projectile states up to date from what the bot hears: a blast frees them, a launch, a
// grenade event or an engine sound fills in their points and times. Most paths that change a state
// then wake the think.
void ProjectileEvent(EKind kind, CIdealObject* owner, CWorld_Event* v)
{
    CSObject* bot = BotOf(owner);
    if (!owner || !bot || !v)
        return;
    const char* name = kind == GRENADES ? "C_GrenadeState" : "C_RocketState";
    const int blastSub = kind == GRENADES ? 3 : 1, fireSub = kind == GRENADES ? 3 : 5;
    const int engineSub = kind == GRENADES ? 1 : 0, type = kind == GRENADES ? 12 : 11;
    v->mfCheckActors();
    if (v->event_type == 3 && v->event_sub_type == blastSub) {
        // The states are collected first and freed afterwards, because freeing one during the walk
        // would cut the link to the next.
        CIdeal_Circumstance_Object* doomed[64];
        int n = 0;
        // A state with value 0 has a merely estimated position, so the blast may be up to 192 away
        // from it. Otherwise 64 has to do.
        for (CIdeal_Circumstance_Object* c = owner->mfGetCircumstanceChain(name); c && n < 64; c = Next(c))
            if (!c->mfObjFree() && Within(c->mPoints[3], v->position, c->last_value != 0 ? 64.0f : 192.0f))
                doomed[n++] = c;
        for (int i = 0; i < n; i++)
            doomed[i]->mfFree();
        return;
    }
    if (v->event_type == 22 && v->event_sub_type == fireSub) {
        CSObject* shooter = v->actor;
        bool any = false;
        // Without a shooter the loop body never runs, and the event just wakes the think below.
        for (CSObject* x = FindObjectInRadius(nullptr, v->position, 240, type); x && shooter;
             x = FindObjectInRadius(x, v->position, 240, type)) {
            any = true;
            auto* p = dynamic_cast<CS_Base_Sell_Object*>(x);
            // Other players' projectiles may lie within the 240 units, so the owner has to match.
            // The first match that has a state is updated and ends the search.
            if (!p || p->mfLiveOwner() != shooter)
                continue;
            CIdeal_Circumstance_Object* c = owner->mfGetCircumstance(name, x);
            if (!c)
                break;
            if (kind == GRENADES)
                c->mfSetFloat(3, v->position[2]);
            for (int i = 0; i < 3; i++)
                c->mPoints[0][i] = v->position[i];
            c->mfSetFloat(0, v->Event_time);
            // The launch is estimated only while the value is 0, so that a guess does not replace
            // a velocity on record.
            if (c->last_value == 0) {
                float vel[3];
                if (EstimateLaunch(owner, bot, shooter, kind == GRENADES ? 620.0f : 1200.0f,
                                   kind == GRENADES ? 300.0f : 0.0f, vel))
                    memcpy(c->mPoints[kind == GRENADES ? 6 : 1], vel, sizeof vel);
            }
            return WakeUp(owner);
        }
        // Wakes the think when no projectile was found or the shooter is unknown. Projectiles that
        // all belong to others leave it asleep.
        if (!any || !shooter)
            WakeUp(owner);
        return;
    }
    if (kind == GRENADES && v->event_type == 24 && v->event_sub_type <= 2 && v->actor) {
        CIdeal_Circumstance_Object* c = owner->mfGetCircumstance(name, v->actor);
        if (!c)
            return;
        if (v->event_sub_type == 1)
            c->mfSetFloat(3, v->position[2]);
        else if (v->event_sub_type == 2 && c->mPoints[6][2] > 0)
            c->mPoints[6][2] = 0;
        // Point 3 is the position Simulate and the blast test read. With value 0 the event's place
        // is the better knowledge.
        if (c->last_value == 0)
            memcpy(c->mPoints[3], v->position, sizeof c->mPoints[3]);
        return WakeUp(owner);
    }
    if (v->event_type == 34 && v->event_sub_type == engineSub && v->actor) {
        CIdeal_Circumstance_Object* c = owner->mfGetCircumstance(name, v->actor);
        if (!c)
            return;
        c->mfSetFloat(kind == GRENADES ? 6 : 4, Now());
        memcpy(c->mPoints[0], v->position, sizeof c->mPoints[0]);
        WakeUp(owner);
    }
}

void GL_Deviation_Think(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { ProjectileThink(GRENADES, o); }
void RL_Deviation_Think(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { ProjectileThink(ROCKETS, o); }
void GL_Deviation_EventEntry(CIdealObject* o, CWorld_Event* v, CIdeal_Procedure_Object*)
{
    RunLabelled("AIF_OBJ_GLAUNCHER_Deviation_EventEntry", [&] {
        ProjectileEvent(GRENADES, o, v);
    });
}
void RL_Deviation_EventEntry(CIdealObject* o, CWorld_Event* v, CIdeal_Procedure_Object*)
{
    RunLabelled("AIF_OBJ_RLAUNCHER_Deviation_EventEntry", [&] {
        ProjectileEvent(ROCKETS, o, v);
    });
}
void Deviation_Check(CIdealObject*, CWorld_Event*, CIdeal_Procedure_Object*) {}

// ---------------------------------------------------------------- the general dodger

enum
{
    // These values are the third column of kDodgeParams and the index given to mfGetParam. They
    // are not the move numbers of the lottery.
    P_VIS_DANGER, P_DIST_DANGER, P_CRITICAL_DIST, P_BOT_DANGER, P_WEAPON_DANGER, P_CRITICAL_WEAPON, P_BASE_SKILL,
    P_NO_CHANGE, P_STOP, P_STOP_AND_JUMP, P_FORWARD, P_BACKWARD, P_FORWARD1, P_BACKWARD1, P_JUMP_FORWARD,
    P_JUMP_BACKWARD, P_JUMP_LEFT, P_JUMP_RIGHT, P_BREAKWAY,
};
// Each row holds a name, a default and an index. The null row ends the table.
const SProcedureParamRow kDodgeParams[] = {
    { "ENEMY_VIS_DANGER", 0.2f, P_VIS_DANGER },
    { "ENEMY_DIST_DANGER", 1, P_DIST_DANGER },
    { "ENEMY_CRITICAL_DIST", 512, P_CRITICAL_DIST },
    { "BOT_ENEMY_DANGER", 1, P_BOT_DANGER },
    { "ENEMY_WEAPON_DANGER", 1, P_WEAPON_DANGER },
    { "ENEMY_CRITICAL_WEAPON", 6, P_CRITICAL_WEAPON },
    { "BASE_SKILL", 9, P_BASE_SKILL },
    { "NO_CHANGE_WEIGHT", 50, P_NO_CHANGE },
    { "STOP_WEIGHT", 60, P_STOP },
    { "STOP_AND_JUMP_WEIGHT", 100, P_STOP_AND_JUMP },
    { "JUMP_TO_TRACE_FORWARD_WEIGHT", 280, P_FORWARD },
    { "JUMP_TO_TRACE_BACKWARD_WEIGHT", 80, P_BACKWARD },
    { "JUMP_TO_TRACE_FORWARD1_WEIGHT", 180, P_FORWARD1 },
    { "JUMP_TO_TRACE_BACKWARD1_WEIGHT", 60, P_BACKWARD1 },
    { "JUMP_FORWARD_WEIGHT", 50, P_JUMP_FORWARD },
    { "JUMP_BACKWARD_WEIGHT", 50, P_JUMP_BACKWARD },
    { "JUMP_LEFT_WEIGHT", 70, P_JUMP_LEFT },
    { "JUMP_RIGHT_WEIGHT", 70, P_JUMP_RIGHT },
    { "BREAKWAY_FACTOR", 1, P_BREAKWAY },
    { nullptr, 0, 0 },
};

void OTHER_Deviation_Init(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (o)
        o->mfBindParams(kDodgeParams);
}

// The weapon bit an enemy state records, as a fighting index (the pistol's 1 is 0).
int WeaponIndexOfBit(int bit)
{
    // Matches a single set bit: 32 gives 5. Zero, several bits together or a bit above the ninth
    // give -1.
    for (int k = 0; k < 9; k++)
        if (bit == 1 << k)
            return k;
    return -1;
}

// The reference point of route point i, when within 256 of O horizontally.
CReferenceMapPoint* NearRoutePoint(const CBot_Trace& tr, int i, const float* O)
{
    if (i < 0 || i >= tr.TraceLength || i >= BOT_TRACE_SLOTS)
        return nullptr;
    CReferenceMapPoint* p = tr.points[i].RPoint;
    if (!p)
        return nullptr;
    // Height is left out, so a point on another floor can count as near. 65536 is 256 squared.
    float dx = p->origin[0] - O[0], dy = p->origin[1] - O[1];
    if (std::fabs(dx) > 256 || std::fabs(dy) > 256 || dx * dx + dy * dy > 65536)
        return nullptr;
    return p;
}

// The section the think has reached, kept outside the function so that the catch block can report
// it.
int gnOtherThinkLine = 0;
void OTHER_Deviation_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    try {
        gnOtherThinkLine = 1;
        CIdeal_Objective_Object* o = AsObjective(owner);
        CSObject* bot = BotOf(owner);
        if (!o || !bot)
            return;
        CIdeal_AI_World* w = o->world;
        const float now = Now();
        if (bot->health < 1)
            return o->mfSetNextThink(now + 0.5f);
        float F[3], Rt[3], U[3];
        AnglesToAxes(bot->angles, F, Rt, U);
        const CBot_Trace& tr = w->Trace;
        gnOtherThinkLine = 2;
        // While a route is followed, an item within reach is not given up for a dodge.
        if (tr.is_valid == 0)
            if (CIdeal_Objective_Object* m = w->main_objective)
                if (m->TargetsFild.move_to == 6)
                    if (CSObject* item = m->mfGetTargItem())
                        if (Within(item->origin, bot->origin, 256))
                            return o->mfSetNextThink(now + 0.2f);
        float D[3];
        // Unlike the projectile dodgers this think goes on without a direction. A jump along the
        // way then becomes a jump on the spot.
        if (!WayDirection(w, bot, D))
            D[0] = D[1] = D[2] = 0;
        // A parameter that is not finite counts as 0, which keeps NaN out of the sums and weights
        // below.
        auto param = [&](int i) {
            float v = o->mfGetParam(i);
            return std::isfinite(v) ? v : 0.0f;
        };
        gnOtherThinkLine = 3;
        float E = 0;
        if (CIdeal_Circumstance_Object* near = o->mfGetCircumstance("C_Nearst_Enemy", nullptr)) {
            // The value of the circumstance is the number of enemies listed, of which at most 24
            // are read.
            for (int i = 0; (float)i < near->last_value && i < 24; i++) {
                CSObject* x = near->mfGetVarEntity(i);
                CIdeal_Circumstance_Object* st = x ? o->mfGetCircumstance("C_EnemyState", x) : nullptr;
                if (!st || !CircumstanceEntity(st) || (int)st->last_value != 1)
                    continue;
                const int wi = WeaponIndexOfBit(st->mfGetShortHi(1) & 0xFFFF);
                float e;
                // An enemy whose recorded target is this bot counts far more. With the defaults he
                // gives 1.2, within 512 units 2.2, and with weapon index 6 as well 3.2.
                if (st->mfGetVarEntity(8) == bot) {
                    e = param(P_BOT_DANGER) + param(P_VIS_DANGER);
                    if (Within(x->origin, bot->origin, param(P_CRITICAL_DIST)))
                        e += param(P_DIST_DANGER);
                    if (wi == (int)param(P_CRITICAL_WEAPON))
                        e += param(P_WEAPON_DANGER);
                } else {
                    e = param(P_VIS_DANGER);
                }
                // Indexes 3 and 5 keep the plain danger, every other one, -1 included, raises it
                // by half: 3.2 becomes 4.8.
                if (wi != 5 && wi != 3)
                    e *= 1.5f;
                E += e;
            }
        }
        gnOtherThinkLine = 4;
        const int k = w->mfGetSkill(2);
        const float last = (float)o->mfGetVarInt(2) * 0.1f;
        // On about one think in ten the preferred side flips, so the bot keeps to one side for a
        // while without being predictable.
        if (Fresh01() < 0.1f)
            o->mfSetVarInt(3, !o->mfGetVarInt(3));
        // Gravity relative to 800, squared when below 1: 800 gives 1, 400 gives 0.25 and 1600
        // gives 2. It scales the urge to dodge, the jump speed and several weights.
        float G = Gravity() * 0.00125f;
        if (G < 1)
            G *= G;
        // The more skill, the less danger is needed: above 1 at skill 0, above 0.145 at skill 9.
        if (!(E > 1 - 0.095f * (float)k))
            return o->mfSetNextThink(now + 0.2f);
        // The urge grows with the time since the last draw. One second, E = 1.8 and G = 1 give 15
        // + 12.6 = 27.6. At skill 5 the limit is 9 - 4.75 = 4.25, so about 85 draws in 100 pass.
        const float x = ((now - last) * 15 + E * 7) * G;
        if (!(Fresh01() * x >= param(P_BASE_SKILL) - 0.95f * (float)k))
            return o->mfSetNextThink(now + 0.2f);
        if (!(bot->flags & kFL_ONGROUND))
            return o->mfSetNextThink(now + 0.1f);
        gnOtherThinkLine = 5;
        const float j = (w->knock_info.Direct_prohibited_buttons & kJump) ? 1.0f : 0.0f;
        // The index is the move: 0 goes on, 1 brakes, 2 jumps along the way, 3 brakes and jumps
        // up, 4, 5 and 6 jump to the previous, next and last but one route point, 7 to 10 forward,
        // backward, left and right. Entries not filled in stay 0.
        float W[11] = {};
        W[0] = param(P_NO_CHANGE);
        W[1] = param(P_STOP);
        W[3] = param(P_STOP_AND_JUMP) * j;
        W[2] = param(P_FORWARD) * j;
        const bool routed = tr.is_valid == 0 && !tr.bDirectPath;
        const int ci = tr.CurTracePos;
        if (routed) {
            if (ci > 0 && NearRoutePoint(tr, ci - 1, bot->origin))
                W[4] = param(P_BACKWARD) * j;
            if (ci < tr.TraceLength - 2 && NearRoutePoint(tr, ci + 1, bot->origin))
                W[5] = param(P_FORWARD1) * j * G;
            if (ci > 1 && NearRoutePoint(tr, ci - 2, bot->origin))
                W[6] = param(P_BACKWARD1) * j * G;
        }
        W[7] = param(P_JUMP_FORWARD) * j * G;
        W[8] = param(P_JUMP_BACKWARD) * j * G;
        W[9] = param(P_JUMP_LEFT) * j * G;
        W[10] = param(P_JUMP_RIGHT) * j * G;
        // One side becomes four times as likely as the other: the default 70 turns into 140 and
        // 35.
        if (o->mfGetVarInt(3))
            W[9] *= 2, W[10] *= 0.5f;
        else
            W[9] *= 0.5f, W[10] *= 2;
        const int lastChoice = o->mfGetVarInt(1);
        // The last move falls to 15 percent, so the bot seldom repeats itself. Going on, move 0,
        // is exempt.
        if (lastChoice >= 1 && lastChoice <= 10)
            W[lastChoice] *= 0.15f;
        // Comes on top of the cut above: after one brake the default 60 is down to 60 * 0.15 * 0.5
        // = 4.5.
        if (o->mfGetVarInt(0) > 0)
            W[1] *= 0.5f;
        if ((bot->flags & kFL_PARTIALGROUND) || (bot->CurPoint && bot->CurPoint->hasabreakaway)) {
            // On partial ground or a breakaway, staying put gains and jumping loses. With the
            // default 1, going on rises from 50 to 400 and the jump forward falls from 50 to 10.
            // The lower bound of 0.01 prevents a division by zero.
            const float f = std::fmax(param(P_BREAKWAY), 0.01f);
            W[0] = W[0] / f * 8;
            W[2] *= f * 0.5f;
            for (int i = 4; i <= 6; i++)
                W[i] *= f * 0.25f;
            for (int i = 7; i <= 10; i++)
                W[i] *= f * 0.2f;
        }
        gnOtherThinkLine = 6;
        const int c = DodgeLottery(W, NextRandomFraction());
        o->mfSetVarInt(1, c);
    o->mfSetVarInt(0, c == 1 ? o->mfGetVarInt(0) + 1 : 0);
        // The time is kept in whole tenths of a second, because the variable is an integer: 12.34
        // is stored as 123 and read back as 12.3.
        o->mfSetVarInt(2, (int)(now * 10.0f));
        const float J = bot->mfJumpSpeed();
        const float speed = 300 * G;
        switch (c) {
        case 0:
            return o->mfSetNextThink(now + 0.1f);
        case 1:
            Brake(bot, 240);
            return o->mfSetNextThink(now + 0.1f);
        case 3:
            Brake(bot, 270);
            w->knock_info.Direct_latched_buttons |= kJump;
            return o->mfSetNextThink(now + 0.1f);
        default:
            break;
        }
        float dir[3] = { 0, 0, 0 };
        if (c == 2) {
            memcpy(dir, D, sizeof dir);
        } else if (c >= 4 && c <= 6) {
            const int at = c == 4 ? ci - 1 : c == 5 ? ci + 1 : ci - 2;
            // Repeats the conditions under which the three weights were filled in, so a route
            // point is not used without them.
            const bool allowed = routed && (c == 4 ? ci > 0 : c == 5 ? ci < tr.TraceLength - 2 : ci > 1);
            CReferenceMapPoint* p = allowed ? NearRoutePoint(tr, at, bot->origin) : nullptr;
            if (!p)
                return o->mfSetNextThink(now + 2);
            dir[0] = p->origin[0] - bot->origin[0];
            dir[1] = p->origin[1] - bot->origin[1];
            if (!Unit3(dir))
                dir[0] = dir[1] = dir[2] = 0;
        } else {
            const float* axis = c == 7 || c == 8 ? F : Rt;
            const float sign = c == 8 || c == 9 ? -1.0f : 1.0f;
            for (int i = 0; i < 3; i++)
                dir[i] = axis[i] * sign;
        }
        float V[3] = { dir[0] * speed, dir[1] * speed, dir[2] * speed + J };
        gnOtherThinkLine = 7;
        // Any penalty at all, be it water, a hurting landing, a deep drop or a refused jump,
        // cancels the move for two seconds. The choice and its time are already stored, so it
        // still counts as the last move.
        if (JumpLandingPenalty(bot->origin, V, bot) != 0)
            return o->mfSetNextThink(now + 2);
        float v[3] = { dir[0] * speed, dir[1] * speed, dir[2] * speed };
        SetBodyVelocity(bot, v);
        w->knock_info.Direct_latched_buttons |= kJump;
        o->mfSetNextThink(now + 0.3f);
    } catch (const char*) {
        // A thrown string passes on unchanged, without an entry of its own. Other exceptions are
        // recorded with the section reached before they go on.
        throw;
    } catch (...) {
        PushProcedureFault("AIF_OBJ_OTHER_Deviation_Think", gnOtherThinkLine);
        throw;
    }
}

void OTHER_Deviation_EventEntry(CIdealObject* o, CWorld_Event* v, CIdeal_Procedure_Object*)
{
    RunLabelled("AIF_OBJ_OTHER_Deviation_EventEntry", [&] {
        // Launch events alone wake this dodger. Its think then looks at the enemies afresh.
        if (o && v && v->event_type == 22)
            WakeUp(o);
    });
}

// Both check names share the one empty function.
CAIFunction gfGLCheck(Deviation_Check, GetAIFunctionRegistry(), "GL_Deviation_Check", 3, 31);
CAIFunction gfRLCheck(Deviation_Check, GetAIFunctionRegistry(), "RL_Deviation_Check", 3, 31);
CAIFunction gfGLThink(GL_Deviation_Think, GetAIFunctionRegistry(), "GL_Deviation_Think", 3, 1);
CAIFunction gfRLThink(RL_Deviation_Think, GetAIFunctionRegistry(), "RL_Deviation_Think", 3, 1);
CAIFunction gfOtherThink(OTHER_Deviation_Think, GetAIFunctionRegistry(), "OTHER_Deviation_Think", 3, 1);
CAIFunction gfGLEvent(GL_Deviation_EventEntry, GetAIFunctionRegistry(), "GL_Deviation_EventEntry", 3, 34);
CAIFunction gfRLEvent(RL_Deviation_EventEntry, GetAIFunctionRegistry(), "RL_Deviation_EventEntry", 3, 34);
CAIFunction gfOtherEvent(OTHER_Deviation_EventEntry, GetAIFunctionRegistry(), "OTHER_Deviation_EventEntry", 3, 34);
CAIFunction gfOtherInit(OTHER_Deviation_Init, GetAIFunctionRegistry(), "OTHER_Deviation_Init", 3, 0);

} // namespace

// Turns the closest distance to the projectile (a) and to the blast point (b) into a score, 0
// being the best. For a = 40 the first part is 7.2 squared plus 4 squared, 67.84. For b = 100 the
// second is 7 squared, 49. The first part starts with a step of about 13 just below 100, the
// second rises smoothly from 200.
float DangerScore(float a, float b)
{
    float A = 0, B = 0;
    if (a < 100) {
        A = (160 - a) * 0.06f;
        A *= A;
        if (a < 48)
            A += ((48 - a) * 0.5f) * ((48 - a) * 0.5f);
    }
    if (b < 200)
        B = ((200 - b) * 0.07f) * ((200 - b) * 0.07f);
    return A + B;
}

// The arguments are the chain, the direction, the speed and the start. The results are the closest
// distances to the projectile and to the blast point.
void GrenadeRunDanger(CIdeal_Circumstance_Object* c, const float* d, float s, const float* p, float* a, float* b)
{
    Simulate(GRENADES, false, c, d, s, p, a, b);
}
void GrenadeJumpDanger(CIdeal_Circumstance_Object* c, const float* d, float s, const float* p, float* a, float* b)
{
    Simulate(GRENADES, true, c, d, s, p, a, b);
}
void RocketRunDanger(CIdeal_Circumstance_Object* c, const float* d, float s, const float* p, float* a, float* b)
{
    Simulate(ROCKETS, false, c, d, s, p, a, b);
}
void RocketJumpDanger(CIdeal_Circumstance_Object* c, const float* d, float s, const float* p, float* a, float* b)
{
    Simulate(ROCKETS, true, c, d, s, p, a, b);
}
float GrenadeJumpRating(const float* s, const float* v, CIdeal_Circumstance_Object* c, CSObject* bot)
{
    return JumpRating(GRENADES, s, v, c, bot);
}
float RocketJumpRating(const float* s, const float* v, CIdeal_Circumstance_Object* c, CSObject* bot)
{
    return JumpRating(ROCKETS, s, v, c, bot);
}

// Rates a jump by its landings alone, with no projectile considered. 0 is a clean flight and
// 1000000 a refused one.
float JumpLandingPenalty(const float* S, const float* V, CSObject* bot)
{
    float p = 0;
    return FlightPenalty(S, V, bot, 160, nullptr, nullptr, &p, nullptr) ? p : 1000000.0f;
}

// Draws a move in proportion to its weight, for a pick from 0 to 1. Weights of 50 and 60 with a
// pick of 0.5 give 55, which lies beyond the first sum of 50, so move 1 is drawn.
int DodgeLottery(const float* w, float pick)
{
    // Weights that came out negative or not finite take no part.
    float sums[11], total = 0;
    for (int i = 0; i < 11; i++) {
        float x = w[i];
        if (!std::isfinite(x) || x < 0)
            x = 0;
        total += x;
        sums[i] = total;
    }
    const float at = total * pick;
    // The strict comparison passes over entries of weight 0, even for a pick of 0.
    for (int i = 0; i < 11; i++)
        if (sums[i] > at)
            return i;
    // Reached when all weights are 0 or the pick is 1, where no sum exceeds the mark.
    return 10;
}
