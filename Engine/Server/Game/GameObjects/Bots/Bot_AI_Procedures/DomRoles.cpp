// The domination roles: the capture objective and its sentence, the free
// walker and the point attacker that go for the foreign points, the points
// defender that shuttles between two points, the owner defender that
// escorts a team-mate, the hunter of one enemy, and the rules of the
// capture, the escort and the hunter.
#include <algorithm>
#include <cmath>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/TeamRecords.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamKit.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamProcedures.h"

using namespace teamkit;

// A control point's own reference point, looked up when it has none.
CReferenceMapPoint* ControlPointPoint(CSObject* p)
{
    // A null object gives null. A located item can still end up without a point, so callers have
    // to test the result before using it.
    if (!p)
        return nullptr;
    if (!p->CurPoint)
        LocateItem(p);
    return p->CurPoint;
}

namespace {

enum { MAX_CANDIDATES = 60 };

// A null object counts as not owned, so callers need no separate null test before asking.
bool Owned(CSObject* p, int team) { return p && p->mTeam == team; }

// Tolerates a null object or one without a world, so the result has to be tested, or handed to
// something that accepts null.
CIdeal_Objective_Object* MainOf(CIdealObject* o) { return o && o->world ? o->world->main_objective : nullptr; }

} // namespace

// Builds one group with a "DOM_S_Check_Point" alternative per candidate point and weighs each for
// the calling role: kind 0 is the free walker, 2 the owner defender, 4 the point attacker. When
// near is given, candidates must lie within 500 units of it. Each alternative gets two values,
// plus for its weight and fP.
void DominationCaptureProposal(CIdeal_Objective_Object* role, CWorld_Event* arg, int kind, CSObject* near)
{
    CIdeal_AI_World* w = role->world;
    CSObject* bot = BotOf(role);
    if (!w || !bot)
        return;
    const int team = bot->mTeam;
    std::vector<CSObject*> candidates;
    int own = 0, foreign = 0, n = 0;
    // Own and foreign points are counted over the whole list, before the near filter, because the
    // weights below compare the two sides on the whole map. The limit of 4096 ends the walk even
    // if the chain of target_obj loops.
    for (CSObject* p = gDomination.mpPoints; p && n < 4096; p = p->target_obj, n++) {
        if (Owned(p, team)) {
            own++;
            continue;
        }
        foreign++;
        // Points past the 60th are not proposed.
        if ((int)candidates.size() < MAX_CANDIDATES && (!near || Within(p->origin, near->origin, 500)))
            candidates.push_back(p);
    }
    // Leaves before the group is made, so a bot with nothing to capture does not propose an empty
    // one.
    if (candidates.empty())
        return;
    CIdeal_Sentence_Object* s = role->mfGetSentence("DOM_S_Check_Point");
    if (!s)
        return;
    const float k = NearFactor(w->mfUpdateNearPoints());
    SPossibleOperation* g = ProposeGroup(w, 2, arg);
    if (!g)
        return;
    // Entity 6 of the main objective is the point that DOM_CHECK_POINT_Check gave up with
    // "NO_TRACE". It starts at weight 0 instead of 1000, which puts it behind otherwise equal
    // points.
    CIdealObject* main = role->mfFindObject("DOM_OB_Main", nullptr, E_IO_Objective, true);
    CSObject* failed = main ? main->mfGetVarEntity(6) : nullptr;
    // Role 4's reach extras: the guards' points, listed once.
    std::vector<CSObject*> guards;
    CIdealXData_TeamInfo* record = kind == 4 ? TeamRecordOf(role, "DOM_C_TeamState") : nullptr;
    if (record) {
        // Procedure 2 lists the soldiers of the role in ints[0], here 1, the points defenders.
        // They are copied out because the lookups in the loop below write to the same Params.
        record->Params.ints[0] = 1;
        record->mfCallProcedure(2);
        for (CSObject* x : record->Params.entities)
            if (x)
                guards.push_back(x);
    }
    for (CSObject* p : candidates) {
        float weight = p == failed ? 0.0f : 1000.0f;
        float fP = kind == 0 ? 1.0f : 0.0f;
        SPossibleOperation* op = AddAlternative(w, g, arg, s, role, p, 0, nullptr, weight);
        if (!op)
            break;
        CReferenceMapPoint* rp = ControlPointPoint(p);
        if (!rp) {
            // Without a reference point there is no level, damage or height to weigh, so the
            // alternative keeps the starting weight it was added with.
            op->fP = fP;
            continue;
        }
        // Damage at the point costs the escort 100 per unit, while for the point attacker it
        // replaces the starting weight. With a damage of 10 the escort falls from 1000 to 0 and
        // the attacker goes to -8000.
        const float dmg = HurtingDamage(rp);
        if (dmg > 0 && kind == 2)
            weight -= 100 * dmg;
        else if (dmg > 0 && kind == 4)
            weight = -800 * dmg;
        // The free walker's weight is set afresh here, dropping the starting value. For kinds 2
        // and 4 it is a bonus on top, which the attacker gets only while its team owns fewer
        // points than are foreign.
        if (kind == 0)
            weight = own < foreign ? 1500.0f : 500.0f;
        else if (kind == 2 || own < foreign)
            weight += 1000;
        // The bonuses from here on add up. A free walker whose team is behind, 200 units from a
        // point of team 0, gets 1500 + 300 + 400 + 1200 + 5800 = 9200.
        if (p->mTeam == 0)
            weight += kind == 0 ? 300 : 500;
        if (Within(p->origin, bot->origin, 1024))
            weight += 2 * Distance(p->origin, bot->origin);
        if (kind == 0 && Within(p->origin, bot->origin, 512))
            weight += 1200;
        if (kind == 2 && Within(p->origin, bot->origin, 580))
            weight += 1500;
        if (kind == 2 && Within(p->origin, bot->origin, 300))
            weight += 5800;
        if (kind != 2 && Within(p->origin, bot->origin, 260))
            weight += 5800;
        // Level is used only when the point carries the current operation counter. The weight is
        // then set anew, so the sums above decide only for points without a current level. Level
        // 10 gives 180 * 54 = 9720, and a level above 64 turns the weight negative.
        if (rp->MapOperationCounter == MapOperationCounter) {
            // The clamp keeps the argument of the square root below from going negative. The
            // weight itself uses the unclamped level, so points beyond 64 still differ from each
            // other.
            const float level = std::min((float)rp->Level, 64.0f);
            weight = 180 * (64 - (float)rp->Level);
            if (kind == 4) {
                // Counts the guards whose record entry names this point in either slot. Two such
                // guards cost 400, and a point without one gains 250, which draws the attacker to
                // places the guards do not cover.
                int b = 0;
                for (CSObject* x : guards) {
                    record->Params.entities[0] = x;
                    record->mfCallProcedure(1);
                    b += record->Params.entities[2] == p || record->Params.entities[3] == p;
                }
                weight += b > 0 ? -200.0f * b : 250.0f;
                // Entities 0 to 2 of the role are the recent captures kept by
                // DOM_ATTACK_ENEMY_POINTS_Think. The break makes the charge of 350 apply once.
                for (int v = 0; v < 3; v++)
                    if (role->mfGetVarEntity(v) == p) {
                        weight -= 350;
                        break;
                    }
            }
            fP = 8 * std::sqrt(64 - level) * k * 0.03f;
        } else {
            // Without a current level, fP rests on k and on height. Only a bot more than 100 units
            // above the point gains, and the gain stops growing after a further 1000. With k at 1
            // and the bot 300 units higher, fP is -0.6 + 0.005 * 200 * 1.2 = 0.6.
            fP = 0.4f * k - 1;
            const float z = bot->origin[2] - 100, h = rp->origin[2];
            if (z > h)
                fP += 0.005f * std::min(z - h, 1000.0f) * (2 - 0.8f * k);
        }
        op->plus = weight;
        op->fP = fP;
    }
}

namespace {

// Progress marks handed to Guarded together with the function's name. Each Check sets its own mark
// as it advances, so a new stage in a Check should set a new value.
int gnFreeWalkerLine = 0, gnCheckPointLine = 0, gnDefenderLine = 0, gnAttackerLine = 0;

// Turns the chosen alternative into a capture objective: the operation's subject becomes the item
// to walk to, and its parent becomes the role that the capture serves.
void DOM_S_Check_Point(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // The class tag has to be tested first, because the static_cast below does no check of its
    // own.
    if (!owner || owner->mfClassTag() != E_IO_Sentence || !owner->world)
        return;
    SPossibleOperation* op = static_cast<CIdeal_Sentence_Object*>(owner)->chosen_operation;
    if (!op)
        return;
    CIdeal_Objective_Object* parent = AsObjective(op->Parent);
    CIdeal_Objective_Object* c = owner->world->mfCreateObjective("DOM_OB_Check_Point", 1, 2, parent);
    if (!c)
        return;
    c->TargetsFild.move_to = MOVE_TO_TARGITEM;
    STargetsFild::mfSet(c->TargetsFild.TargItem, c->TargetsFild.TargItemRef, op->Subj);
    // DOM_CHECK_POINT_Check ends a capture that has no parent_objective, and the roles compare
    // this field with themselves to see whether the main objective is theirs.
    c->parent_objective = parent;
}

// Ends the capture at the first reason that holds. Owning the point is the successful end, and
// losing the place of main objective ends the capture too, so a role that makes itself main
// thereby cancels it.
void DOM_CHECK_POINT_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    Guarded("DOM_CHECK_POINT_Check", gnCheckPointLine, [&] {
        gnCheckPointLine = 1;
        CIdeal_Objective_Object* c = AsObjective(owner);
        CSObject* bot = BotOf(owner);
        if (!c || !bot)
            return;
        // The movement target and the move bits are set again on each check, before any of the
        // tests that can end the objective.
        c->TargetsFild.move_to = MOVE_TO_TARGITEM;
        SetMoveBits(c);
        CSObject* point = c->mfGetTargItem();
        if (!c->parent_objective)
            return Finish(proc, "NO_PARENT_OBJ");
        if (!IsMain(c))
            return Finish(proc, "NOT_MAIN");
        if (bot->health <= 0)
            return Finish(proc, "BOT_DIE");
        if (!point)
            return Finish(proc, "NOT_TARGET");
        if (Owned(point, bot->mTeam))
            return Finish(proc, "POINT_ALREADY_CHECKED");
        gnCheckPointLine = 2;
        // Gives up once the inaccessible counter has reached 4 while the trace is marked in use.
        // The point is stored in the main objective, which outlives this capture, so that the next
        // proposal can rate it lower.
        if (c->world->Trace.is_valid != 0 && c->InaccessibleTraceCounter > 3) {
            if (CIdealObject* m = c->mfFindObject("DOM_OB_Main", nullptr, E_IO_Objective, true))
                m->mfSetVarEntity(6, point);
            return Finish(proc, "NO_TRACE");
        }
        // The flags are added with OR, so those already set in knock_info stay in force.
        c->world->knock_info.KnockFlags |= MOVE_BITS | KF_LOOK_AT_TARGET;
    });
}

void DOM_FREE_WALKER_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    Guarded("DOM_FREE_WALKER_Check", gnFreeWalkerLine, [&] {
        gnFreeWalkerLine = 1;
        CIdeal_Objective_Object* o = AsObjective(owner);
        if (!o)
            return;
        o->TargetsFild.move_to = MOVE_TO_TARGITEM;
        SetMoveBits(o);
        if (!o->parent_objective)
            return Finish(proc, "NO_PARENT_OBJ");
        // Variable 2 of the parent holds the number of the role in force. When it is no longer 0,
        // the bot has been given another role and this objective ends.
        if (o->parent_objective->mfGetVarInt(2) != 0)
            return Finish(proc, "NOT_DOM_FREE_WALKER");
    });
}

// The capture under way: adopted by the role objective when another made
// it; true while the role has nothing to propose.
bool CaptureUnderWay(CIdeal_Objective_Object* role)
{
    CIdeal_Objective_Object* m = MainOf(role);
    // Whatever main objective already belongs to the role counts here, not just a capture.
    if (m && m->parent_objective == role)
        return true;
    if (Named(m, "DOM_OB_Check_Point")) {
        // Taking the capture over lets the bot finish it after a change of role, and makes the
        // test above succeed on the next call.
        m->parent_objective = role;
        return true;
    }
    return false;
}

void DOM_FREE_WALKER_Think(CIdealObject* owner, CWorld_Event* arg, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* o = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!o || !bot)
        return;
    if (CaptureUnderWay(o)) {
        o->mfSetNextThink(Now() + 1);
        return;
    }
    if (!bot->ps)
        return;
    DominationCaptureProposal(o, arg, 0, nullptr);
    o->TargetsFild.move_to = MOVE_TO_TARGITEM;
    o->mfSetNextThink(Now() + 1.5f);
}

// Keeps the objective alive while the parent's role number is 4. It sets the movement target
// before the tests.
void DOM_ATTACK_ENEMY_POINTS_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    Guarded("DOM_ATTACK_ENEMY_POINTS_Check", gnAttackerLine, [&] {
        gnAttackerLine = 1;
        CIdeal_Objective_Object* o = AsObjective(owner);
        if (!o)
            return;
        o->TargetsFild.move_to = MOVE_TO_TARGITEM;
        if (!o->parent_objective)
            return Finish(proc, "NO_PARENT_OBJ");
        if (o->parent_objective->mfGetVarInt(2) != 4)
            return Finish(proc, "NOT_DOM_ATTACK_ENEMY_POINTS");
    });
}

// Works like the free walker's think, but also remembers the last three different points it went
// for, so that DominationCaptureProposal can rate them lower.
void DOM_ATTACK_ENEMY_POINTS_Think(CIdealObject* owner, CWorld_Event* arg, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* o = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!o || !bot)
        return;
    CIdeal_Objective_Object* m = MainOf(o);
    if (Named(m, "DOM_OB_Check_Point")) {
        CSObject* t = m->mfGetTargItem();
        m->parent_objective = o;
        // The same capture is seen on each pass, once a second, so a target already in one of the
        // three slots must not be entered again or it would push out the others.
        if (t && o->mfGetVarEntity(0) != t && o->mfGetVarEntity(1) != t && o->mfGetVarEntity(2) != t) {
            int i = o->mfGetVarInt(7);
            // Variable 7 is the next slot to overwrite and runs 0, 1, 2, 0. A value outside that
            // range restarts at 0, since the slots after 2 do not belong to this list.
            if (i < 0 || i > 2)
                i = 0;
            o->mfSetVarEntity(i, t);
            o->mfSetVarInt(7, i == 2 ? 0 : i + 1);
        }
    }
    if (m && m->parent_objective == o) {
        o->mfSetNextThink(Now() + 1);
        return;
    }
    if (!bot->ps)
        return;
    DominationCaptureProposal(o, arg, 4, nullptr);
    o->TargetsFild.move_to = MOVE_TO_TARGITEM;
    o->mfSetNextThink(Now() + 1);
}

// ---------------------------------------------------------------- points defender

// The two control points nearest to the bot, whoever owns them.
void NearestPoints(CSObject* bot, CSObject*& first, CSObject*& second)
{
    // One pass that keeps the two smallest distances. With a single point second stays null, and
    // with no points both do. On equal distances the earlier point in the list stays ahead.
    first = second = nullptr;
    float d1 = 0, d2 = 0;
    int n = 0;
    for (CSObject* p = gDomination.mpPoints; p && n < 4096; p = p->target_obj, n++) {
        const float d = Distance(p->origin, bot->origin);
        if (!first || d < d1) {
            // The old nearest moves down to second before it is overwritten, otherwise it would be
            // lost.
            second = first, d2 = d1;
            first = p, d1 = d;
        } else if (!second || d < d2) {
            second = p, d2 = d;
        }
    }
}

// The current point r and the other s of a points defender. Empty
// variables take the point slots of the bot's own team-record entry, else
// the two nearest control points. False when there is none.
bool DefenderPoints(CIdeal_Objective_Object* d, CSObject*& r, CSObject*& s)
{
    CSObject* one = d->mfGetVarEntity(1);
    CSObject* two = d->mfGetVarEntity(2);
    CSObject* bot = BotOf(d);
    if (!one && !two && bot) {
        // Points found in the record are not stored in the objective, so they are read again on
        // each call and a new entry takes effect at once.
        if (CIdealXData_TeamInfo* t = TeamRecordOf(d, "DOM_C_TeamState")) {
            t->Params.entities[0] = bot;
            t->mfCallProcedure(1);
            one = t->Params.entities[2];
            two = t->Params.entities[3];
        }
        // The nearest pair is kept, so that it does not shift as the bot
        // walks between them.
        if (!one && !two) {
            NearestPoints(bot, one, two);
            d->mfSetVarEntity(1, one);
            d->mfSetVarEntity(2, two);
        }
    }
    // Variable 0 says which of the two is current. Any value other than 1 is written back as 2, so
    // a defender that has not chosen yet starts with the second point.
    if (d->mfGetVarInt(0) == 1) {
        r = one, s = two;
    } else {
        d->mfSetVarInt(0, 2);
        r = two, s = one;
    }
    // With a single point known, both results name it, so callers can use s without a null test
    // once this returns true.
    if (!r)
        r = s;
    if (!s)
        s = r;
    return r != nullptr;
}

// Goes from 1 to 2, and from anything else to 1, which matches how DefenderPoints reads the
// variable.
void SwitchPoint(CIdeal_Objective_Object* d) { d->mfSetVarInt(0, d->mfGetVarInt(0) == 1 ? 2 : 1); }

void DOM_POINTS_DEFENDER_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    Guarded("DOM_POINTS_DEFENDER_Check", gnDefenderLine, [&] {
        gnDefenderLine = 1;
        RoleCheck(owner, proc, 1, "NOT_DOM_POINTS_DEFENDER");
    });
}

// Runs ten times a second. A current point that is not the team's is proposed for capture.
// Otherwise the defender turns to the other point on arrival, or at once when that one is not the
// team's.
void DOM_POINTS_DEFENDER_Think(CIdealObject* owner, CWorld_Event* arg, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* d = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!d || !bot)
        return;
    d->mfSetNextThink(Now() + 0.1f);
    CSObject *r, *s;
    if (!DefenderPoints(d, r, s))
        return;
    if (!Owned(r, bot->mTeam)) {
        // The high weight of 18000 sets retaking a guarded point far above the usual capture
        // weights, such as 9720 for a point at level 10.
        if (SPossibleOperation* op = Propose(d, arg, "DOM_S_Check_Point", d, 3, r, 1, 0, nullptr))
            op->plus = 18000;
        return;
    }
    // When the other point is lost, the switch makes it current, and the next think, 0.1 seconds
    // later, proposes its capture above.
    if (Within(bot->origin, r->origin, 200) || !Owned(s, bot->mTeam)) {
        SwitchPoint(d);
        return;
    }
    if (Within(bot->origin, r->origin, 1000) || IsMain(d))
        return;
    // Reached only when both points are held and the bot has strayed 1000 units or more from the
    // current one. Becoming main sends it back, and variable 3 keeps the time in whole seconds.
    d->world->mfSetMainObjective(d);
    d->mfSetVarInt(3, (int)Now());
}

// Shares DefenderPoints with the think, so the movement target follows each switch of the current
// point.
void DOM_POINTS_DEFENDER_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* d = AsObjective(owner);
    CSObject *r, *s;
    if (d && DefenderPoints(d, r, s))
        TargetCluster(d, ControlPointPoint(r), r);
}

// ---------------------------------------------------------------- owner defender and hunter

void DOM_OWNER_DEFENDER_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p)
{
    RoleCheck(o, p, 2, "NOT_DOM_OWNER_DEFENDER");
}

// Offers captures close to the defended team-mate, follows him while this objective is main, and
// otherwise claims the place of main objective when he gets too far away.
void DOM_OWNER_DEFENDER_Think(CIdealObject* owner, CWorld_Event* arg, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* e = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!e || !bot)
        return;
    e->mfSetNextThink(Now() + 1);
    STargetsFild& tf = e->TargetsFild;
    CSObject* g = tf.DefendedRef.mfCheck(tf.Defended);
    CIdeal_Objective_Object* m = MainOf(e);
    const bool capture = Named(m, "DOM_OB_Check_Point");
    // The team-mate is passed as near, so the escort goes only for points within 500 units of him.
    // A capture already running is not challenged by new proposals.
    if (m && !capture && g)
        DominationCaptureProposal(e, arg, 2, g);
    if (e == m && g != bot) {
        CReferenceMapPoint* q = g ? g->CurPoint : nullptr;
        // The target is left alone while the team-mate stays in the same cluster, so his small
        // movements do not restart the walk every second.
        if (!q || (tf.RPoint && tf.RPoint->Cluster == q->Cluster))
            return;
        std::copy(q->origin, q->origin + 3, tf.targ_poi);
        tf.RPoint = q;
        tf.move_to = MOVE_TO_RPOINT;
        e->world->Trace.is_valid = -3;
        return;
    }
    if (!g || e == m)
        return;
    // A capture within 500 units of the team-mate keeps the escort close enough, so it is allowed
    // to finish. Otherwise a gap of more than 300 units makes the escort main.
    if (capture && m->mfGetTargItem() && Within(m->mfGetTargItem()->origin, g->origin, 500))
        return;
    if (!Within(bot->origin, g->origin, 300))
        e->world->mfSetMainObjective(e);
}

void DOM_OWNER_DEFENDER_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* e = AsObjective(owner);
    if (!e)
        return;
    STargetsFild& tf = e->TargetsFild;
    CSObject* g = tf.DefendedRef.mfCheck(tf.Defended);
    // The old targets stay as they are when the team-mate is gone, not known to the bot, or has no
    // current point.
    if (!g || !TeamMemberKnown(e, g) || !g->CurPoint)
        return;
    std::copy(g->CurPoint->origin, g->CurPoint->origin + 3, tf.targ_poi);
    tf.RPoint = g->CurPoint;
    tf.move_to = MOVE_TO_RPOINT;
}

void DOM_OTHER_ATTACKER_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    CIdeal_Objective_Object* o = AsObjective(owner);
    if (!o)
        return;
    if (!o->parent_objective)
        return Finish(proc, "NO_PARENT_OBJ");
    if (o->parent_objective->mfGetVarInt(2) != 3)
        return Finish(proc, "NOT_DOM_OTHER_ATTACKER");
    CSObject* enemy = o->mfGetEnemy();
    if (!enemy)
        return Finish(proc, "NO_ENEMY");
    CIdeal_Circumstance_Object* c = o->mfGetCircumstance("C_EnemyState", enemy);
    // Ends the hunt only on a state that is still about this enemy and has no health left in
    // variable 6. An enemy without such a state is not taken for dead.
    if (c && !c->mfObjFree() && CircumstanceEntity(c) == enemy && !(c->mfGetVarFloat(6) > 0))
        Finish(proc, "ENEMY_DIE!");
}

// ---------------------------------------------------------------- rules

void DOM_R_CHECK_POINT(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // Weighed fills T and S and returns the operation to adjust, or null when there is nothing to
    // do. The other rules begin the same way.
    int T, S;
    SPossibleOperation* op = Weighed(owner, T, S);
    if (!op)
        return;
    // Holds the bot to the capture by lowering competing operations. T 1 with S 1 keeps its
    // weight, T 1 with S 2 to 4 and T 2 lose 6000, and T 6 loses 36000, so one weighed 30000 ends
    // at -6000.
    if ((T == 1 && S >= 2 && S <= 4) || T == 2)
        op->plus -= 6000;
    else if (T == 6)
        op->plus -= 36000;
}

void DOM_R_OWNER_DEFENDER(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    int T, S;
    SPossibleOperation* op = Weighed(owner, T, S);
    if (!op)
        return;
    if (T == 2)
        op->plus -= 900;
    else if (T == 6)
        op->plus -= 800;
    CIdeal_Objective_Object* p = AsObjective(owner->parent);
    // The fight state is looked up only for T 1, so the other operations end here with just the
    // deductions above.
    CIdeal_Circumstance_Object* c = T == 1 ? FoughtState(owner, op->Subj) : nullptr;
    if (!c || !p)
        return;
    CSObject* t = c->mfGetVarEntity(8);
    CSObject* defended = p->TargetsFild.DefendedRef.mfCheck(p->TargetsFild.Defended);
    if (t && t->mTeam == BotOf(owner)->mTeam)
        op->plus += 200;
    // The state's entity 8 decides most of the weight. If it is the defended team-mate and S is 3,
    // the sum is 200 + 800 + 300 = 1300. If it belongs to the other team and S is 4, it is -300 -
    // 300 = -600.
    op->plus += t == defended ? 800 : -300;
    if (S == 2 && t == defended)
        op->plus += 200;
    else if (S == 3 && t == defended)
        op->plus += 300;
    else if (S == 4)
        op->plus -= 300;
}

void DOM_R_OTHER_ATTACKER(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    int T, S;
    SPossibleOperation* op = Weighed(owner, T, S);
    if (!op)
        return;
    if (T == 2)
        op->plus -= 300;
    else if (T == 6)
        op->plus -= 500;
    CIdeal_Objective_Object* p = AsObjective(owner->parent);
    if (T != 1 || !p || !FoughtState(owner, op->Subj))
        return;
    // Indexed by S. The first two entries are fillers, since S 1 is handled before the table is
    // used and the range test keeps other values out.
    static const float kBySubtype[5] = { 0, 0, 200, 300, -300 };
    if (S == 1)
        op->plus += op->Subj == p->mfGetEnemy() ? 500 : -150;
    else if (S >= 2 && S <= 4)
        op->plus += kBySubtype[S];
}

// Weighs operations by their distance from the defender's current point. DefenderPoints may also
// store the nearest pair or the selector, so this rule can change the objective's variables.
void DOM_R_POINTS_DEFENDER(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    int T, S;
    SPossibleOperation* op = Weighed(owner, T, S);
    CIdeal_Objective_Object* d = op ? AsObjective(owner->parent) : nullptr;
    CSObject *r, *other;
    if (!d || !DefenderPoints(d, r, other))
        return;
    CSObject* bot = BotOf(owner);
    CSObject* s = op->Subj;
    float& weight = op->plus;
    CReferenceMapPoint* rp = ControlPointPoint(r);
    if (T == 6 && s && s->ObjectType == 55) {
        CIdeal_Objective_Object* m = MainOf(owner);
        // Leaving costs 2500 while the bot is busy with the defence itself or with an objective
        // that belongs to it.
        if (m && (m == d || m->parent_objective == d))
            weight -= 2500;
        if (FlagState(owner, s)) {
            const float dist = Distance(r->origin, s->origin);
            // Within 400 units of the guarded point the item gains 200. Farther out it loses 14
            // per unit up to 1000, so 700 units cost 4200 and the loss never exceeds 8400.
            weight += dist < 400 ? 200 : -14 * (std::min(dist, 1000.0f) - 400);
            weight += ClusterBonus(rp, s->CurPoint);
        }
    } else if (T == 1) {
        CIdeal_Circumstance_Object* c = FoughtState(owner, s);
        if (!c)
            return;
        const float dist = Distance(r->origin, c->mPoints[0]);
        if (dist < 1000)
            weight += 0.35f * dist;
        weight += ClusterBonus(rp, GetPointAtom(c, 15));
        if (S == 1 && bot->ps && bot->ps->stats[7] == 0) {
            weight -= 100;
        } else if (S == 2 && dist > 700) {
            // The bonus rises by half a unit per unit of distance up to 300 at 1300 units, then
            // turns into a falling value. At 1100 units it is 200, at 1500 units it is 300 - 400 =
            // -100.
            const float o = (dist - 700) / 2;
            weight += o <= 300 ? o : 300 - o;
        } else if (S == 3 && dist < 1000) {
            // Comes on top of the 0.35 share above, so at 800 units the two give 280 + 160 = 440.
            weight += 0.2f * dist;
        } else if (S == 4) {
            // Here the bot's own distance from the point counts, not the enemy's. At 1600 units it
            // adds 500, and the cap of 700 is reached at 2000.
            const float D = Distance(bot->origin, r->origin);
            if (D > 600)
                weight += std::min((D - 600) / 2, 700.0f);
        }
    }
}

// These static objects enter the functions into the registry under the given names. The closing
// number goes with the kind of function: 31 for a Check, 1 for a Think, 32 for a target setter, 40
// for a rule, 50 for the sentence.
CAIFunction gfCheckPoint(DOM_S_Check_Point, GetAIFunctionRegistry(), "DOM_S_Check_Point", 2, 50);
CAIFunction gfCheckPointCheck(DOM_CHECK_POINT_Check, GetAIFunctionRegistry(), "DOM_CHECK_POINT_Check", 3, 31);
CAIFunction gfWalkerCheck(DOM_FREE_WALKER_Check, GetAIFunctionRegistry(), "DOM_FREE_WALKER_Check", 3, 31);
CAIFunction gfWalkerThink(DOM_FREE_WALKER_Think, GetAIFunctionRegistry(), "DOM_FREE_WALKER_Think", 3, 1);
CAIFunction gfAttackerCheck(DOM_ATTACK_ENEMY_POINTS_Check, GetAIFunctionRegistry(), "DOM_ATTACK_ENEMY_POINTS_Check",
                            3, 31);
CAIFunction gfAttackerThink(DOM_ATTACK_ENEMY_POINTS_Think, GetAIFunctionRegistry(), "DOM_ATTACK_ENEMY_POINTS_Think",
                            3, 1);
CAIFunction gfDefenderCheck(DOM_POINTS_DEFENDER_Check, GetAIFunctionRegistry(), "DOM_POINTS_DEFENDER_Check", 3, 31);
CAIFunction gfDefenderThink(DOM_POINTS_DEFENDER_Think, GetAIFunctionRegistry(), "DOM_POINTS_DEFENDER_Think", 3, 1);
CAIFunction gfDefenderTargets(DOM_POINTS_DEFENDER_GetTargetsFild, GetAIFunctionRegistry(),
                              "DOM_POINTS_DEFENDER_GetTargetsFild", 3, 32);
CAIFunction gfOwnerCheck(DOM_OWNER_DEFENDER_Check, GetAIFunctionRegistry(), "DOM_OWNER_DEFENDER_Check", 3, 31);
CAIFunction gfOwnerThink(DOM_OWNER_DEFENDER_Think, GetAIFunctionRegistry(), "DOM_OWNER_DEFENDER_Think", 3, 1);
CAIFunction gfOwnerTargets(DOM_OWNER_DEFENDER_GetTargetsFild, GetAIFunctionRegistry(),
                           "DOM_OWNER_DEFENDER_GetTargetsFild", 3, 32);
CAIFunction gfCheckPointRule(DOM_R_CHECK_POINT, GetAIFunctionRegistry(), "DOM_R_CHECK_POINT", 4, 40);
CAIFunction gfOwnerRule(DOM_R_OWNER_DEFENDER, GetAIFunctionRegistry(), "DOM_R_OWNER_DEFENDER", 4, 40);
CAIFunction gfDefenderRule(DOM_R_POINTS_DEFENDER, GetAIFunctionRegistry(), "DOM_R_POINTS_DEFENDER", 4, 40);
CAIFunction gfHunterRule(DOM_R_OTHER_ATTACKER, GetAIFunctionRegistry(), "DOM_R_OTHER_ATTACKER", 4, 40);
CAIFunction gfHunterCheck(DOM_OTHER_ATTACKER_Check, GetAIFunctionRegistry(), "DOM_OTHER_ATTACKER_Check", 3, 31);

} // namespace
