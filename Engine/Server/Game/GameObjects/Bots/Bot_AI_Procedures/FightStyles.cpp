// Fighting styles: duel, prosecution and evasion. Each ends by its check,
// picks where on the reference map the bot should stand, and (prosecution
// and evasion) strafes round the enemy while the fire objective shoots.
#include <cmath>
#include <cstdlib>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/FightProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Shared/Basic/MathLib.h"

namespace {

float Now() { return gPrGlobals.time; }
// Masking to 15 bits keeps the result within 0 to 1, both ends included, whatever RAND_MAX is.
float Fresh() { return (float)(rand() & 0x7FFF) / 32767.0f; }

const int kFL_ONGROUND = 0x200;

// The class tag is what makes the static cast valid; null or any other kind of object gives null,
// and the callers leave on that.
CIdeal_Objective_Object* AsObjective(CIdealObject* o)
{
    return o && o->mfClassTag() == E_IO_Objective ? static_cast<CIdeal_Objective_Object*>(o) : nullptr;
}
CSObject* BotOf(CIdealObject* o) { return o && o->world ? (CSObject*)o->world->Bot : nullptr; }

float Dist2(const float* a, const float* b)
{
    float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}
float Dist(const float* a, const float* b) { return std::sqrt(Dist2(a, b)); }
// Direction from a to b with length 1. Coinciding points give a zero vector instead of a division
// by zero, so dot products with it are 0.
void Unit(const float* a, const float* b, float* u)
{
    for (int i = 0; i < 3; i++)
        u[i] = b[i] - a[i];
    float l = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (int i = 0; i < 3; i++)
        u[i] = l > 0 ? u[i] / l : 0;
}
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The bot's current reference point, looked up from its origin when missing.
CReferenceMapPoint* BotPoint(CSObject* bot)
{
    // The result is stored in the bot, so StyleCheck and CheckStepDirection, which read CurPoint
    // directly, can find it later. The lookup may fail, so callers still test for null.
    if (!bot->CurPoint) {
        float q[3] = { bot->origin[0], bot->origin[1], bot->origin[2] + 30 };
        bot->CurPoint = gReferenceMap.mfFindPointInGrid(q);
    }
    return bot->CurPoint;
}

// A point by its number; null for a number outside the map or a gap in it.
CReferenceMapPoint* PointByNumber(int n)
{
    // Number 0 is refused as well, so an atom that still holds 0 names no point.
    if (n <= 0 || n >= gReferenceMap.mfGetPointCount() || n >= RMAP_MAX_POINTS)
        return nullptr;
    CReferenceMapPoint* p = gReferenceMap.mpPoints[n];
    return p && p->num == n ? p : nullptr;
}

void Forward(CSObject* e, float* f)
{
    float r[3], u[3];
    AnglesToAxes(e->ps ? e->ps->viewangles : e->angles, f, r, u);
}

// ---------------------------------------------------------------- checks

enum EStyle { DUEL, PROS, EVAS };

// Shared end check of the three styles. The result starts as 0 and the first failing test replaces
// it, so the order of the tests decides which code is reported when several apply. Only a check
// that passes them all sets the bot's enemy and the movement flags. Without a procedure, objective
// or bot the result frame is left untouched.
void StyleCheck(EStyle style, CIdealObject* owner, CIdeal_Procedure_Object* proc)
{
    CIdeal_Objective_Object* s = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!proc || !s || !bot)
        return;
    auto end = [&](int code, const char* text) {
        proc->ResultFrame.i_result = code;
        proc->ResultFrame.s_result = text;
    };
    end(0, nullptr);
    const float now = Now();
    CIdeal_AI_World* w = s->world;
    if (bot->health <= 0)
        return end(2, "FIGHTING_END_BOT_DIE");
    if (s->TargetsFild.targ_time < now)
        return end(5, "FIGHTING_END_TIME_OUT");
    if (!s->parent_objective)
        return end(6, style == DUEL ? "NO_PARENT" : "NO_PARENT!");
    // The style may go on while it is the main objective itself or the direct parent of the main
    // one; a deeper descendant in that place ends it.
    CIdeal_Objective_Object* m = w->main_objective;
    if (m != s && !(m && m->parent_objective == s))
        return end(11, "FIGHTING_END_NOT_MAIN");
    // The duel holds on to the enemy stored in its own target field, validated through the
    // reference, while the other styles ask the objective for its enemy.
    CSObject* e = style == DUEL ? s->TargetsFild.EnemyRef.mfCheck(s->TargetsFild.Enemy) : s->mfGetEnemy();
    CIdeal_Circumstance_Object* st = e ? s->mfGetCircumstance("C_EnemyState", e) : nullptr;
    if (!st || !CircumstanceEntity(st))
        return end(6, "NO_ENEMY_Circumstance!");
    const bool seen = (int)st->last_value == 1;
    const float* P = st->mPoints[0];
    const float d = Dist(bot->origin, P);
    // targ_value is the distance that the limits below scale. With 300, evasion lasts from 150 to
    // 1620 units, prosecution ends beyond 1620, and a duel lasts from 150 to 540.
    const float tv = s->TargetsFild.targ_value;
    const float health = st->mfGetFloat(6);
    if (style == EVAS) {
        if (health <= 0)
            return end(1, "FIGHTING_END_ENEMY_DIE");
        if (!seen && AIPausePassed(now, st->mfGetFloat(12), 5))
            return end(7, "FIGHTING_END_ENEMY_UNVISIBLE");
        // The fixed 500 keeps a small targ_value from ending evasion early: with 80 the scaled
        // limit is 432, yet the style goes on up to 500.
        if (d > 5.4f * tv && d > 500)
            return end(8, "FIGHTING_END_ENEMY_TOO_FAR");
        if (d < 0.5f * tv)
            return end(9, "FIGHTING_END_ENEMY_TOO_NEAR");
    } else if (style == PROS) {
        // Visibility is tested before health here, unlike in evasion, so an enemy that is both
        // long unseen and dead is reported as lost (15), not as dead (1).
        if (!seen && AIPausePassed(now, st->mfGetFloat(11), 30))
            return end(15, "FIGHTING_END_ENEMY_LOST");
        if (health <= 0)
            return end(1, "FIGHTING_END_ENEMY_DIE");
        if (d > 5.4f * tv)
            return end(8, "FIGHTING_END_ENEMY_TOO_FAR");
        // Both conditions must hold. With a targ_value of 400 the limit is 100 units; with 300 it
        // is 20, because the gap must also exceed 280. At 280 or less this end cannot occur.
        if (d < 0.25f * tv && tv - d > 280)
            return end(9, "FIGHTING_END_ENEMY_TOO_NEAR");
    } else {
        if (health <= 0)
            return end(1, "FIGHTING_END_ENEMY_DIE");
        // An unseen duel enemy gets a second test by a small box swept to its last known position.
        // A clear sweep, or one that stops at the enemy itself, lets the duel continue to the
        // distance tests; a blocked one sends the bot back to where it chose its target.
        if (!seen) {
            static const float mn[3] = { -4, -4, -4 }, mx[3] = { 4, 4, 4 };
            if (GetVariableValue("ai_trace_stats") != 0)
                CountTraceCall("FightStyles.cpp", 1);
            // Bodies stand on their origins: the line runs 32 up, clear of the floor.
            const float from[3] = { bot->origin[0], bot->origin[1], bot->origin[2] + 32 };
            const float to[3] = { P[0], P[1], P[2] + 32 };
            STrace t = gServer.mWorld.mfTrace(from, mn, mx, to, bot, 0x103, 0);
            // Tested before the sweep's result is used, so once the pause has passed the duel ends
            // even if the line is clear.
            if (AIPausePassed(now, st->mfGetFloat(12), 1.5f))
                return end(7, "FIGHTING_END_ENEMY_UNVISIBLE");
            if (!(t.fraction >= 1.0f || t.object == e)) {
                CReferenceMapPoint* cp = bot->CurPoint;
                if (!cp)
                    return end(7, "FIGHTING_END_ENEMY_UNVISIBLE");
                // DuelTargets stored here the number of the point the bot stood on when the target
                // was picked. If the bot is still at that point, going back cannot restore the
                // view and the duel ends.
                const int a1 = s->mfGetVarInt(1);
                if (cp->num == a1)
                    return end(7, "FIGHTING_END_ENEMY_UNVISIBLE");
                w->Trace.is_valid = -1;
                if (CReferenceMapPoint* q = PointByNumber(a1)) {
                    for (int i = 0; i < 3; i++)
                        s->TargetsFild.targ_poi[i] = q->origin[i];
                    s->TargetsFild.move_to = 1;
                }
            }
        }
        if (d > 1.8f * tv)
            return end(8, "FIGHTING_END_ENEMY_TOO_FAR");
        if (d < 0.5f * tv)
            return end(9, "FIGHTING_END_ENEMY_TOO_NEAR");
    }
    // Teams count only from game type 3 up. This comes before the writes below, so a teammate
    // never becomes the bot's enemy here.
    if (gServer.mfGetGameType() >= 3 && bot->mTeam == e->mTeam)
        return end(14, "FIGHTING_END_ENEMY_IS_NOT_ENEMY");
    // Strafe clears this flag again while it steers by direction, so the two movement modes depend
    // on which of them ran last.
    w->knock_info.KnockFlags |= KF_MOVE_TO_TRACE;
    bot->enemy = e;
    // When a child objective is the main one, this check does not ask for the look at the enemy.
    if (m == s)
        w->knock_info.KnockFlags |= KF_LOOK_AT_ENEMY;
}

// The registered procedures are thin wrappers: they ignore the event, run the shared body for
// their style and, on a fault, leave their label in the call history before passing it on.
void FightingEvas_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p)
{
    RunLabelled("AIF_OBJ_FightingEvas_Check", [&] {
        StyleCheck(EVAS, o, p);
    });
}
void FightingPros_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p)
{
    RunLabelled("AIF_OBJ_FightingPros_Check", [&] {
        StyleCheck(PROS, o, p);
    });
}
void FightingDuel_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p)
{
    RunLabelled("FightingDuel_Check", [&] {
        StyleCheck(DUEL, o, p);
    });
}

// ---------------------------------------------------------------- target fields

bool Reached(const CReferenceMapPoint* c) { return c->MapOperationCounter == MapOperationCounter; }

// Bonus for getting out of the water: it counts the height beyond 40 units above the bot, up to
// 256. A point 140 higher with factor 1.2 gives 120; the most that factor can give is 307.2.
float WaterClimb(CSObject* bot, const CReferenceMapPoint* c, float factor)
{
    if (bot->waterlevel > 0 && c->origin[2] > bot->origin[2] + 40)
        return factor * std::fmin(c->origin[2] - bot->origin[2] - 40, 256.0f);
    return 0;
}

// The enemy's state, its last position raised by 30, and the points of
// the enemy and the bot; false when one is missing.
bool StylePoints(CIdeal_Objective_Object* s, CSObject* bot, CSObject** e, CIdeal_Circumstance_Object** st, float* Q,
                 CReferenceMapPoint** EP, CReferenceMapPoint** BP)
{
    *e = s->mfGetEnemy();
    *st = *e ? s->mfGetCircumstance("C_EnemyState", *e) : nullptr;
    // On failure the enemy and state outputs may already be written while Q and the points are
    // not, so callers must leave without reading them.
    if (!*st || !CircumstanceEntity(*st))
        return false;
    Q[0] = (*st)->mPoints[0][0], Q[1] = (*st)->mPoints[0][1], Q[2] = (*st)->mPoints[0][2] + 30;
    *EP = gReferenceMap.mfFindPointInGrid(Q);
    *BP = *EP ? BotPoint(bot) : nullptr;
    return *EP && *BP;
}

// Atom 1 has a different meaning by style: evasion and prosecution pass the enemy's point number,
// the duel passes the bot's own, which StyleCheck later uses as the point to return to.
void SetTarget(CIdeal_Objective_Object* s, const CReferenceMapPoint* c, int atom1)
{
    for (int i = 0; i < 3; i++)
        s->TargetsFild.targ_poi[i] = c->origin[i];
    s->TargetsFild.move_to = 1;
    s->mfSetVarInt(1, atom1);
}

// Rates points up to 24 levels from the bot and takes the best for getting away. The walk from the
// bot must come first and its levels must be used up before the walk from the enemy renumbers
// them.
void EvasTargets(CIdeal_Objective_Object* s)
{
    CSObject* bot = BotOf(s);
    CSObject* e;
    CIdeal_Circumstance_Object* st;
    CReferenceMapPoint *EP, *BP;
    float Q[3];
    if (!bot || !StylePoints(s, bot, &e, &st, Q, &EP, &BP))
        return;
    // The added 1000 keeps the divisor above zero when bot and enemy coincide.
    const float D = Dist2(bot->origin, Q) + 1000;
    static SPointCandidates c;
    c.mfTake(BP, 24);
    for (int i = 0; i < c.n; i++) {
        // Compares squared distances to the enemy. A point at twice the bot's value gives about 1
        // and adds 10; one at half gives -0.5, is multiplied to -10 and costs 100, so approaching
        // is punished far harder than retreating is rewarded.
        float r = Dist2(c.p[i]->origin, Q) / D - 1;
        if (r > 20)
            r = 20;
        else if (r < 0)
            r *= 20;
        c.score[i] = 10.0f * c.p[i]->Level + 10 * r;
    }
    static CReferenceMapPoint* near[256];
    // The list itself is not read; the call is needed for the levels and marks it leaves on the
    // points, now measured from the enemy.
    EP->mfGetNeighbourhood(near, 256, 12);
    for (int i = 0; i < c.n; i++) {
        const CReferenceMapPoint* p = c.p[i];
        float& sc = c.score[i];
        // Points the walk from the enemy did not reach within 12 levels get 200, while a reached
        // one gets 60 at level 12 and less when nearer.
        sc += Reached(p) ? 5.0f * p->Level : 200.0f;
        sc += WaterClimb(bot, p, 1.2f);
        if (p->hasawater)
            sc -= 450;
        sc += Clamp((p->origin[2] - bot->origin[2]) * 0.3f, -512, 512);
        sc += 256 - p->nofenvpoi;
        // Points with few neighbours are preferred: two neighbours add 60, ten cost 20.
        sc += 10.0f * (8 - p->nofneis);
        if (p->mfGround())
            sc -= 500;
        sc += 0.04f * Dist(p->origin, Q) + 0.05f * (p->origin[2] - Q[2]);
    }
    int b = c.mfBest();
    if (b >= 0)
        SetTarget(s, c.p[b], EP->num);
}

// Rates points up to 12 levels from the bot for closing in, best of all behind the enemy. As in
// evasion, the second walk replaces the first one's marks; here the first loop needs only
// distances, so no levels are lost.
void ProsTargets(CIdeal_Objective_Object* s)
{
    CSObject* bot = BotOf(s);
    CSObject* e;
    CIdeal_Circumstance_Object* st;
    CReferenceMapPoint *EP, *BP;
    float Q[3];
    if (!bot || !StylePoints(s, bot, &e, &st, Q, &EP, &BP))
        return;
    const float D = Dist2(bot->origin, Q);
    static SPointCandidates c;
    c.mfTake(BP, 12);
    // Rewards nearness to the enemy by squared distance. With the bot 1000 away, a point at 500
    // gives about 38, and any point within 100 gives the full 200. The two 10000 terms keep the
    // divisor at 20000 or more.
    for (int i = 0; i < c.n; i++)
        c.score[i] = 10.0f * std::fmin(D / (std::fmax(Dist2(c.p[i]->origin, Q), 10000.0f) + 10000.0f), 20.0f);
    static CReferenceMapPoint* near[256];
    EP->mfGetNeighbourhood(near, 256, 12);
    float F[3];
    Forward(e, F);
    for (int i = 0; i < c.n; i++) {
        const CReferenceMapPoint* p = c.p[i];
        float& sc = c.score[i];
        // The fewer levels from the enemy the better: 320 at its own point, 200 at level 12. A
        // point with no route found within 12 levels loses 400.
        sc += Reached(p) ? 10.0f * (32 - p->Level) : -400.0f;
        sc += WaterClimb(bot, p, 1.2f);
        if (p->hasawater)
            sc -= 450;
        sc += Clamp((p->origin[2] - bot->origin[2]) * 0.3f, -512, 512);
        const float dq = Dist(p->origin, Q);
        if (dq < 1000)
            sc += 0.1f * (1000 - dq);
        sc += 0.05f * (p->origin[2] - Q[2]);
        float u[3];
        Unit(Q, p->origin, u);
        // The direction runs from the enemy to the point, so a point straight ahead of the enemy
        // gets 0 and one straight behind it gets 200.
        sc += 100.0f * (1 - (F[0] * u[0] + F[1] * u[1] + F[2] * u[2]));
        // The cost of staying put, so that the bot keeps moving unless its own point is clearly
        // better.
        if (p == BP)
            sc -= 200;
    }
    int b = c.mfBest();
    if (b >= 0)
        SetTarget(s, c.p[b], EP->num);
}

// Rates points up to 10 levels from the bot, favouring moves across the line to the enemy. The
// line uses the enemy's present origin; the remembered state supplies only the height limit.
void DuelTargets(CIdeal_Objective_Object* s)
{
    CSObject* bot = BotOf(s);
    CSObject* e = s->mfGetEnemy();
    if (!bot || !e)
        return;
    CReferenceMapPoint* BP = BotPoint(bot);
    if (!BP)
        return;
    static SPointCandidates c;
    c.mfTake(BP, 10);
    float F[3];
    Forward(e, F);
    CIdeal_Circumstance_Object* st = s->mfGetCircumstance("C_EnemyState", e);
    if (!st || !CircumstanceEntity(st))
        return;
    const float z0 = st->mPoints[0][2] + 30;
    float t[3];
    Unit(bot->origin, e->origin, t);
    const float de = Dist(bot->origin, e->origin);
    for (int i = 0; i < c.n; i++) {
        const CReferenceMapPoint* p = c.p[i];
        float& sc = c.score[i];
        if (p == BP)
            sc -= 180;
        // Standing above the enemy's raised position costs 0.2 a unit, so 100 units higher loses
        // 20. Lower points are not charged.
        if (p->origin[2] > z0) {
            sc += 0.2f * (z0 - p->origin[2]);
            if (p->hasabreakaway)
                sc += 80;
        }
        if (p->hasawater)
            sc -= 450;
        sc += WaterClimb(bot, p, 0.5f);
        if (de < 400) {
            float v[3];
            // The direction here runs from the point to the enemy, the reverse of ProsTargets, so
            // a point the enemy faces gets up to 200 and one behind it 0.
            Unit(p->origin, e->origin, v);
            sc += 100.0f * (1 - (F[0] * v[0] + F[1] * v[1] + F[2] * v[2]));
        }
        float wv[3];
        Unit(bot->origin, p->origin, wv);
        const float dc = Dist(bot->origin, p->origin);
        const float dot = wv[0] * t[0] + wv[1] * t[1] + wv[2] * t[2];
        // Squared sine of the angle between the move and the line to the enemy: 1 for a pure
        // sidestep, 0 straight towards or away.
        const float side = 1 - dot * dot;
        sc += 100 * side;
        // The distance bonus peaks at 300 units. A pure sidestep of 300 gets 100 + 150, one of 600
        // gets 100 + 80, and from 1000 on only the 100 remains.
        if (dc < 1000)
            sc += dc > 300 ? 0.2f * (1000 - dc) * side : 0.5f * dc * side;
    }
    int b = c.mfBest();
    if (b >= 0) {
        SetTarget(s, c.p[b], BP->num);
        s->TargetsFild.RPoint = c.p[b];
        // Must follow SetTarget, which writes 1 into the same field.
        s->TargetsFild.move_to = 2;
    }
}

void FightingEvas_GetTargetsFild(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    RunLabelled("AIF_OBJ_FightingEvas_GetTargetsFild", [&] {
        if (CIdeal_Objective_Object* s = AsObjective(o))
            EvasTargets(s);
    });
}
void FightingPros_GetTargetsFild(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    RunLabelled("FightingPros_GetTargetsFild", [&] {
        if (CIdeal_Objective_Object* s = AsObjective(o))
            ProsTargets(s);
    });
}
void FightingDuel_GetTargetsFild(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    RunLabelled("FightingDuel_GetTargetsFild", [&] {
        if (CIdeal_Objective_Object* s = AsObjective(o))
            DuelTargets(s);
    });
}

// ---------------------------------------------------------------- strafing

void Strafe(CIdeal_Objective_Object* s, float backOff)
{
    // One strafing step, repeated every 0.1 s. Atom 0 says whether strafing is on, atom 1 holds
    // the side and atom 2 the time of the last change of side in twentieths of a second. A draw
    // above backOff makes the bot retreat, so 0.5 (evasion) backs off far more often than 0.9
    // (prosecution).
    CSObject* bot = BotOf(s);
    if (!bot)
        return;
    CIdeal_AI_World* w = s->world;
    const float now = Now();
    s->mfSetNextThink(now + 0.1f);
    int on = s->mfGetVarInt(0), side = s->mfGetVarInt(1);
    const int changed = s->mfGetVarInt(2);
    CSObject* e = s->mfGetEnemy();
    CIdeal_Circumstance_Object* st = e ? s->mfGetCircumstance("C_EnemyState", e) : nullptr;
    if (!st || !CircumstanceEntity(st)) {
        s->mfSetVarInt(0, 0);
        return;
    }
    auto stop = [&] {
        s->mfSetVarInt(0, 0);
        w->Trace.is_valid = -1;
    };
    if (on && (int)st->last_value != 1 && AIPausePassed(now, st->mfGetFloat(12), 1.5f))
        return stop();
    const float* P = st->mPoints[0];
    float v[3] = { P[0] - bot->origin[0], P[1] - bot->origin[1], P[2] - bot->origin[2] };
    const float dist = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    bool start = false;
    if (!on) {
        // Strafing begins only within 512 units and on a draw above 0.8, so it usually takes
        // several thinks to start.
        if (dist < 512 && NextRandomFraction() > 0.8f) {
            s->mfSetVarInt(0, 1);
            start = true;
        }
    } else {
        // Out of range or off the ground the strafe ends.
        if (dist > 512 || !(bot->flags & kFL_ONGROUND))
            return stop();
        start = true;
    }
    // Set both when strafing begins and while it continues, because StyleCheck turns
    // KF_MOVE_TO_TRACE on again. If strafing is off, the code below still picks a direction but
    // these movement settings stay as they were.
    if (start) {
        w->Trace.is_valid = 0;
        s->TargetsFild.move_to = 4;
        w->knock_info.KnockFlags |= KF_MOVE_TO_DIR;
        w->knock_info.KnockFlags &= ~KF_MOVE_TO_TRACE;
    }
    const int k = w->mfGetSkill(4);
    // Higher skill shortens the wait before a change of side: 0.6 s at 0, 0.4 s at 10. Above 7 a
    // random shift of up to 0.2 s either way makes the rhythm less regular.
    float period = (float)(10 - k) * 0.02f + 0.4f;
    if (k > 7)
        period += 0.4f * (Fresh() - 0.5f);
    if (period + (float)(changed / 20) < now && Fresh() > 0.935f) {
        side = side == 0 ? 1 : 0;
        s->mfSetVarInt(1, side);
        s->mfSetVarInt(2, (int)(now * 20.0f));
    }
    float t[3] = { 0, 0, 0 };
    for (int i = 0; i < 3; i++)
        t[i] = dist > 0 ? v[i] / dist : 0;
    // Tries the chosen side, then the opposite one. If both are blocked, the second flip restores
    // the side and DirForMove keeps its earlier value.
    for (int attempt = 0; attempt < 2; attempt++) {
        float h = std::sqrt(t[0] * t[0] + t[1] * t[1]);
        // Horizontal perpendicular to the line to the enemy: with the enemy along +x, side 0 moves
        // along -y. An enemy straight above or below gives no sideways part.
        float sv[3] = { h > 0 ? t[1] / h : 0, h > 0 ? -t[0] / h : 0, 0 };
        // Any nonzero value means the second side, which matters because SetTarget can leave a
        // point number in this same atom.
        if (side) {
            sv[0] = -sv[0];
            sv[1] = -sv[1];
        }
        const float f = Fresh();
        // Without the random retreat the bot closes in beyond 180 units, backs off under 100 and
        // moves purely sideways in between.
        const float along = f > backOff ? -1.0f : dist > 180 ? 1.0f : dist < 100 ? -1.0f : 0.0f;
        for (int i = 0; i < 3; i++)
            sv[i] += along * t[i];
        if (CheckStepDirection(bot, sv)) {
            // CheckStepDirection has normalised sv in place, so this goal lies exactly the 64
            // units away that were tested.
            for (int i = 0; i < 3; i++)
                w->knock_info.DirForMove[i] = bot->origin[i] + 64 * sv[i];
            return;
        }
        side = side == 0 ? 1 : 0;
        s->mfSetVarInt(1, side);
    }
}

void FightingEvas_Think(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    RunLabelled("AIF_OBJ_FightingEvas_Think", [&] {
        if (CIdeal_Objective_Object* s = AsObjective(o))
            Strafe(s, 0.5f);
    });
}
void FightingPros_Think(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    RunLabelled("AIF_OBJ_FightingPros_Think", [&] {
        if (CIdeal_Objective_Object* s = AsObjective(o))
            Strafe(s, 0.9f);
    });
}

void LowFighting_CheckChild(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    RunLabelled("LowFighting_CheckChild", [&] {
        if (o) {
            o->mfSetVarInt(2, 0);
            o->mfSetVarInt(3, 0);
        }
    });
}

// The quoted names are the keys the procedures are bound by, so they must not change with the C++
// names; the labels passed to RunLabelled serve only the call history. The duel registers no think
// here, so it does not use Strafe.
CAIFunction gfEvasCheck(FightingEvas_Check, GetAIFunctionRegistry(), "FightingEvas_Check", 3, 31);
CAIFunction gfEvasTargets(FightingEvas_GetTargetsFild, GetAIFunctionRegistry(), "FightingEvas_GetTargetsFild", 3, 32);
CAIFunction gfEvasThink(FightingEvas_Think, GetAIFunctionRegistry(), "FightingEvas_Think", 3, 1);
CAIFunction gfProsCheck(FightingPros_Check, GetAIFunctionRegistry(), "FightingPros_Check", 3, 31);
CAIFunction gfProsTargets(FightingPros_GetTargetsFild, GetAIFunctionRegistry(), "FightingPros_GetTargetsFild", 3, 32);
CAIFunction gfProsThink(FightingPros_Think, GetAIFunctionRegistry(), "FightingPros_Think", 3, 1);
CAIFunction gfDuelCheck(FightingDuel_Check, GetAIFunctionRegistry(), "FightingDuel_Check", 3, 31);
CAIFunction gfDuelTargets(FightingDuel_GetTargetsFild, GetAIFunctionRegistry(), "FightingDuel_GetTargetsFild", 3, 32);
CAIFunction gfLowChild(LowFighting_CheckChild, GetAIFunctionRegistry(), "LowFighting_CheckChild", 3, 33);

} // namespace

void SPointCandidates::mfTake(const CReferenceMapPoint* start, int depth)
{
    // The walk writes marks into the map points, hence the cast. Every call therefore replaces the
    // levels left by the previous walk.
    n = const_cast<CReferenceMapPoint*>(start)->mfGetNeighbourhood(p, MAX, depth);
    if (n < 0)
        n = 0;
    for (int i = 0; i < n; i++)
        score[i] = 0;
}

int SPointCandidates::mfBest() const
{
    int b = -1;
    float best = -1000000.0f;
    for (int i = 0; i < n; i++)
        if (score[i] > best)
            best = score[i], b = i;
    return b;
}

// Tests a 64-unit step with a standing-size box in three sweeps: up, along the direction, then
// down to find a floor. The direction is normalised in place, and callers rely on that.
bool CheckStepDirection(CSObject* bot, float* s)
{
    static const float mn[3] = { -16, -16, 0 }, mx[3] = { 16, 16, 64 };
    const int mask = 0x02010103;
    auto trace = [&](int site, const float* a, const float* b) {
        if (GetVariableValue("ai_trace_stats") != 0)
            CountTraceCall("FightStyles.cpp", site);
        return gServer.mWorld.mfTrace(a, mn, mx, b, bot, mask, 0);
    };
    float start[3] = { bot->origin[0], bot->origin[1], bot->origin[2] };
    float up[3] = { start[0], start[1], start[2] + 18 };
    // The step starts from the end of the rise (18 up when nothing is
    // above), so that low steps of stairs do not stop it.
    STrace t = trace(2, start, up);
    // If the box already starts inside something, the end of the rise is not used and the step is
    // tested from the bot's own origin.
    if (!t.startsolid)
        start[0] = t.endpos[0], start[1] = t.endpos[1], start[2] = t.endpos[2];
    float l = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (int i = 0; i < 3; i++)
        s[i] = l > 0 ? s[i] / l : 0;
    float target[3] = { start[0] + 64 * s[0], start[1] + 64 * s[1], start[2] + 64 * s[2] };
    if (trace(3, start, target).fraction < 1)
        return false;
    // After a full rise of 18 the sweep reaches 62 below the bot's height; finding nothing there
    // means a drop, and the step is refused.
    float down[3] = { target[0], target[1], target[2] - 80 };
    STrace g = trace(4, target, down);
    if (g.fraction == 1.0f)
        return false;
    if (CReferenceMapPoint* cp = bot->CurPoint)
        for (int i = 0; i < cp->nofneis && i < RMP_MAX_NEIS; i++) {
            CReferenceMapPoint* n = cp->referenceneis[i];
            if (n && n->ntriggers == 0 && n->mfContainsPosition(g.endpos, nullptr))
                return false;
        }
    return true;
}
