// Assault on top of the team brain: blue bots carry the red flag to the
// blue one while red bots guard it and bring it back when it lies dropped.
// The carrier notices and the dropped flag in the main objective, the
// commander's fixed shares, and the four role objectives.
#include <algorithm>
#include <cmath>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/AIFunctionTable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/TeamRecords.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamKit.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamProcedures.h"

using namespace teamkit;

namespace {

// The red flag's carrier (team 1's enemy flag).
bool CarriesRed(CSObject* o) { return CarriesTeamFlag(o, 2); }

// The flag to take: the dropped one while it lies, else the red flag.
CSObject* FlagToTake()
{
    // A dropped flag that has been freed may still be pointed to, so the freed mark is tested as
    // well.
    CSObject* d = gAssault.mpDropped;
    return d && !d->freed ? d : GetAssaultFlag(2);
}

// The point of an object, looked up and kept as its current point when it
// has none.
CReferenceMapPoint* KeptPoint(CSObject* o)
{
    if (!o)
        return nullptr;
    // PointOf runs just when no point is held. It may find none, so callers have to be ready for
    // null.
    if (!o->CurPoint)
        o->CurPoint = PointOf(o);
    return o->CurPoint;
}

// p must not be null. The origin is copied, so the target does not follow a flag or bot that moves
// later; a new call is needed for that.
void SetTarget(CIdeal_Objective_Object* o, CReferenceMapPoint* p)
{
    std::copy(p->origin, p->origin + 3, o->TargetsFild.targ_poi);
    o->TargetsFild.RPoint = p;
    o->TargetsFild.move_to = MOVE_TO_RPOINT;
}

// Progress marks handed to Guarded with the procedure's name; the guarded bodies set them as they
// advance.
int gnCarrierLine = 0, gnDefenderCheckLine = 0, gnDefenderThinkLine = 0;

// ---------------------------------------------------------------- main objective

void CarrierNotices(CIdeal_Objective_Object* m, CWorld_Event* arg)
{
    // Runs for the main objective of a bot holding the enemy flag: it tells the known team members
    // who the carrier is, then proposes the carrier sentence.
    CSObject* bot = BotOf(m);
    if (!bot || !bot->ps || !CarriesEnemyFlag(bot))
        return;
    for (CSObject* member : TeamMembersOf(m))
        if (TeamMemberKnown(m, member))
            PostTeamOrder(bot, member, gASSMode.subBase + TEAM_CARRIER, bot->s.Id, 0);
    // Without this test a bot already working as carrier would have the same change proposed
    // again.
    if (!Named(m->world->main_objective, "ASS_OB_Carrier"))
        Propose(m, arg, "ASS_S_Carrier", m, 3, nullptr, 0, 0, nullptr);
}

} // namespace

// The five objective names stand in role order, and those numbers are used throughout: 0 carrier,
// 1 base defender, 2 carrier defender, 4 flag returner. The 40 equals the position where the ASS
// names begin in the Commander_Order list of WorldEvent.cpp.
const STeamMode gASSMode = {
    "ASS", GT_ASSAULT, 40, "ASS_OB_Commander",
    { "ASS_OB_Carrier", "ASS_OB_BaseDefender", "ASS_OB_CarrierDefender", "ASS_OB_Carrier", "ASS_OB_FlagReturn" },
    "ASS_C_TeamState", "AIF_OBJ_ASS_Main_Think", 60, true, CarrierNotices, nullptr,
};

// The commander's shares: roles A and B with their counts.
void AssaultShares(int team, int flagState, int available, int& a, int& countA, int& b, int& countB)
{
    // Blue with flag state 0: 5 bots give 1 carrier and 5 carrier defenders. The rounding up can
    // make the sum exceed the bots, which is harmless because the commander stops when the
    // candidates run out.
    if (team == 1 && flagState == 0) {
        a = 0, countA = (int)std::ceil(0.1 * available);
        b = 2, countB = (int)std::ceil(0.9 * available);
    } else if (team == 1) {
        // Once the red flag is away from its place, all blue candidates are meant to guard the
        // carrier.
        a = 2, countA = available, b = 0, countB = 0;
    } else if (flagState == 0) {
        // A count of 0 still names role B: a bot already in that role keeps it, but no other bot
        // is moved into it.
        a = 1, countA = available, b = 4, countB = 0;
    } else if (available <= 3) {
        a = 4, countA = available, b = 1, countB = 0;
    } else {
        // Red with the flag away and 4 bots: 3 return it and 1 stays at the base. With 3 or fewer,
        // all are sent after it.
        a = 4, countA = available - 1, b = 1, countB = 1;
    }
}

namespace {

void ASS_Main_Think(CIdealObject* o, CWorld_Event* a, CIdeal_Procedure_Object*) { TeamMainThink(gASSMode, o, a); }

void ASS_Main_event_entry(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* m = AsObjective(owner);
    if (!m || !e)
        return;
    // In the kind table 29 is Item_Action, with 2 for Drop and 4 for Land.
    if (e->event_type == 29 && (e->event_sub_type == 2 || e->event_sub_type == 4)) {
        // The event may have waited while its slot was reused, so the actor is verified before it
        // is compared with the dropped flag.
        e->mfCheckActors();
        if (e->actor && e->actor == gAssault.mpDropped)
            ProposeTakingDroppedFlag(m, e, e->actor);
        // Drops and landings of other items end here too and do not reach the shared team entry.
        return;
    }
    TeamMainEventEntry(gASSMode, owner, e);
}

// ---------------------------------------------------------------- commander

void ASS_Commander_Init(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (AsObjective(o))
        o->mfBindParams(CommanderShareParams());
}

void ASS_Commander_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    std::vector<CSObject*> members;
    // Null means this commander has nothing to do now; otherwise members is the list to share out.
    CIdeal_Objective_Object* k = CommanderTurn(gASSMode, owner, members, false);
    if (!k)
        return;
    CSObject* bot = BotOf(k);
    // States 1 and 2 are treated alike here: for the shares it matters just whether the flag is
    // still at its place.
    const int state = GetAssaultFlagState() == 0 ? 0 : 1;
    CIdealXData_TeamInfo* t = TeamRecordOf(k, gASSMode.teamState);
    if (!t || members.empty())
        return;
    const int team = OwnTeam(k);
    std::vector<CSObject*> candidates;
    // A blue bot holding the red flag is left out, so its carrier work is not overwritten and it
    // does not use up a share.
    for (CSObject* x : members)
        if (TeamMemberKnown(k, x) && x->ObjectType == 41 && !(team == 1 && CarriesRed(x)))
            candidates.push_back(x);
    int a, countA, b, countB;
    AssaultShares(team, state, (int)candidates.size(), a, countA, b, countB);
    // Stores the role in the team record through procedure 3, then posts it to the bot and takes
    // one from that role's count. The parameter slots are shared with procedure 1, so they are
    // filled again for each call.
    auto give = [&](CSObject* x, int role) {
        t->Params.entities[0] = x;
        t->Params.ints[0] = role;
        t->Params.ints[1] = t->Params.ints[2] = 0;
        t->mfCallProcedure(3);
        PostTeamOrder(bot, x, gASSMode.subBase + TEAM_SET_ROLE, role, 0);
        (role == a ? countA : countB)--;
    };
    // Bots whose recorded order matches A or B keep it, even past the count; others fill A and
    // then B. Red with the flag away and 6 bots has counts 5 and 1: if two already hold role 1, B
    // falls to -1 and the other four get role 4.
    for (CSObject* x : candidates) {
        t->Params.entities[0] = x;
        t->mfCallProcedure(1);
        const int order = (int)t->Params.floats[3];
        if (order != 6 && (order == a || order == b))
            give(x, order);
        else if (countA > 0)
            give(x, a);
        else if (countB > 0)
            give(x, b);
    }
    if (proc)
        proc->ResultFrame.i_result = 0;
    PrintRoleLists(k, t, "ASS");
}

// ---------------------------------------------------------------- carrier

void ASS_S_Carrier(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    TeamCarrierSentence(owner, "ASS_OB_Carrier", "ASS_OB_Main", false);
}

// Decides whether the carrier objective still applies, whether to go for the flag, and when a bot
// holding it should make this its main objective.
void ASS_Carrier_Check(CIdealObject* owner, CWorld_Event* arg, CIdeal_Procedure_Object* proc)
{
    Guarded("AIF_OBJ_ASS_Carrier_Check", gnCarrierLine, [&] {
        gnCarrierLine = 1;
        int since = 0;
        CIdeal_Objective_Object* c = CarrierCheckHead(owner, proc, since);
        if (!c)
            return;
        CSObject* bot = BotOf(c);
        CIdeal_AI_World* w = c->world;
        CIdeal_Objective_Object* m = c->parent_objective;
        gnCarrierLine = 2;
        CSObject* x = FlagToTake();
        if (!x)
            return;
        const bool carries = CarriesRed(bot);
        // Variable 2 of the parent holds the assigned role, 0 for carrier. A bot that has the flag
        // in hand stays a carrier whatever role it was given.
        if (!carries && m->mfGetVarInt(2) != 0) {
            Finish(proc, "NOT_ASS_CARRIER");
            return;
        }
        // State 1 is the one in which the flag is being carried. In the others it lies somewhere,
        // so the bot is sent to fetch it.
        if (GetAssaultFlagState() != 1) {
            gnCarrierLine = 3;
            ProposeGoingForFlag(c, arg, x);
            return;
        }
        gnCarrierLine = 4;
        const float now = Now();
        // A bot without the flag, or already main, needs no change. The wait of 4 seconds after
        // the time from CarrierCheckHead keeps the objective from being forced again at once.
        if (!carries || IsMain(c) || now < since + 4)
            return;
        CSObject* blue = GetAssaultFlag(1);
        // The blue flag is where the carrier must go, so no switch is made if the bot stands near
        // a position recorded as a failure for that goal.
        if (!blue || NearFailurePosition(FlagState(c, blue), bot->origin, true))
            return;
        c->mfSetVarInt(0, (int)now);
        w->mfSetMainObjective(c);
    });
}

void ASS_Carrier_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* c = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!c || !bot)
        return;
    // While the red flag is carried, the bot holding it aims at the blue flag. Another bot in this
    // state keeps its old target.
    if (GetAssaultFlagState() == 1) {
        CSObject* blue = GetAssaultFlag(1);
        if (!CarriesRed(bot) || !blue)
            return;
        CReferenceMapPoint* p = PointOf(blue);
        if (!p)
            return;
        std::copy(p->origin, p->origin + 3, c->TargetsFild.targ_poi);
        c->TargetsFild.RPoint = p;
        STargetsFild::mfSet(c->TargetsFild.TargItem, c->TargetsFild.TargItemRef, blue);
        // The blue flag itself is the goal, not just its map point, which is why SetTarget with
        // its own mode is not used.
        c->TargetsFild.move_to = MOVE_TO_TARGITEM;
    } else if (IsMain(c) && c->parent_objective) {
        // With no carried flag there is nothing to deliver, so a main carrier objective gives
        // control back to its parent.
        c->world->mfSetMainObjective(c->parent_objective);
    }
}

// ---------------------------------------------------------------- base defender

void ASS_BaseDefender_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    Guarded("AIF_OBJ_ASS_BaseDefender_Check", gnDefenderCheckLine, [&] {
        gnDefenderCheckLine = 1;
        CIdeal_Objective_Object* d = AsObjective(owner);
        CSObject* bot = BotOf(owner);
        if (!d || !bot)
            return;
        CIdeal_Objective_Object* m = d->parent_objective;
        if (!m) {
            Finish(proc, "NO_PARENT_OBJ");
            return;
        }
        // Ends the objective as soon as the commander has changed the role from 1.
        if (m->mfGetVarInt(2) != 1) {
            Finish(proc, "NOT_ASS_BASE_DEFENDER");
            return;
        }
        CSObject* own = GetAssaultFlag(OwnTeam(d));
        // Close to its flag and with no route in force, the defender yields to the parent
        // objective. The limit of 250 is far below the 900 at which ASS_BaseDefender_Think takes
        // over, so the two do not keep undoing each other.
        if (IsMain(d) && own && d->world->Trace.is_valid != 0 && Distance(bot->origin, own->origin) < 250)
            d->world->mfSetMainObjective(m);
        d->TargetsFild.move_to = MOVE_TO_RPOINT;
        if (IsMain(d))
            SetMoveBits(d);
    });
}

// Whether a defender far from its flag may make itself main: always with
// the route not in force; with it, unless the main objective heads for the
// dropped flag lying within 800.
bool DefenderMayReturn(CIdeal_AI_World* w, CSObject* bot)
{
    if (w->Trace.is_valid != 0)
        return true;
    CIdeal_Objective_Object* main = w->main_objective;
    CSObject* d = gAssault.mpDropped;
    // One failed condition is enough to allow the return. A bot 500 away from the dropped flag it
    // is heading for is left to it; at 900 it may go back.
    if (!main || !d || d->freed || main->TargetsFild.move_to != MOVE_TO_TARGITEM || main->mfGetTargItem() != d)
        return true;
    return !Within(d->origin, bot->origin, 800);
}

void ASS_BaseDefender_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    Guarded("AIF_OBJ_ASS_BaseDefender_Think", gnDefenderThinkLine, [&] {
        gnDefenderThinkLine = 1;
        CIdeal_Objective_Object* d = AsObjective(owner);
        CSObject* bot = BotOf(owner);
        if (!d || !bot)
            return;
        // The next look is booked before the early returns, so a missing flag or a main objective
        // does not end the thinking.
        d->mfSetNextThink(Now() + 4);
        CSObject* own = GetAssaultFlag(OwnTeam(d));
        if (!own || IsMain(d))
            return;
        if (Distance(bot->origin, own->origin) > 900 && DefenderMayReturn(d->world, bot))
            d->world->mfSetMainObjective(d);
    });
}

void ASS_BaseDefender_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* d = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    CSObject* own = d ? GetAssaultFlag(OwnTeam(d)) : nullptr;
    if (!bot || !own || !own->CurPoint)
        return;
    // Outside 400 units the goal is the area around the defender's own flag, left to
    // TargetBaseCluster; the nearer case is set below.
    if (!Within(bot->origin, own->origin, 400)) {
        TargetBaseCluster(d, own);
        return;
    }
    CSObject* blue = GetAssaultFlag(1);
    if (blue && blue->CurPoint) {
        SetTarget(d, blue->CurPoint);
        STargetsFild::mfSet(d->TargetsFild.TargItem, d->TargetsFild.TargItemRef, own);
    }
}

// ---------------------------------------------------------------- carrier defender

void ASS_CarrierDefender_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p)
{
    // Role 2 is the one AssaultShares gives blue bots for guarding the carrier.
    RoleCheck(o, p, 2, "NOT_ASS_CARRIER_DEFENDER");
}

void ASS_CarrierDefender_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* d = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!d || !bot)
        return;
    d->mfSetNextThink(Now() + 1);
    CIdealXData_TeamInfo* t = TeamRecordOf(d, gASSMode.teamState);
    if (!t)
        return;
    // The predicate passed in lets the shared helper recognise the carrier of the red flag.
    CSObject* g = GuardedCarrier(d, t, CarriesRed);
    if (!g)
        return;
    // When the carrier has moved to another cluster than the target, -3 takes the route out of
    // force. Clusters are compared instead of points, so small moves of the carrier do not upset
    // the route.
    if (IsMain(d) && g && g != bot && GetAssaultFlagState() == 1 && g->CurPoint &&
        (!d->TargetsFild.RPoint || d->TargetsFild.RPoint->Cluster != g->CurPoint->Cluster))
        d->world->Trace.is_valid = -3;
}

void ASS_CarrierDefender_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* d = AsObjective(owner);
    if (!d)
        return;
    STargetsFild& tf = d->TargetsFild;
    // The stored carrier is checked through its reference, so an outdated one comes back as null.
    CSObject* g = tf.CarryingRef.mfCheck(tf.Carrying);
    // A known team member is followed by its current point; without a point the old target stays.
    if (g && TeamMemberKnown(d, g)) {
        if (g->CurPoint)
            SetTarget(d, g->CurPoint);
        return;
    }
    // A carrier that is not a known member is still followed while the flag is carried, but the
    // route is put out of force at once.
    if (GetAssaultFlagState() == 1 && g) {
        if (g->CurPoint) {
            SetTarget(d, g->CurPoint);
            d->world->Trace.is_valid = -3;
        }
        return;
    }
    // With nobody to guard, the defender waits where the red flag is.
    if (CReferenceMapPoint* p = KeptPoint(GetAssaultFlag(2)))
        SetTarget(d, p);
}

// ---------------------------------------------------------------- flag returner

void ASS_FlagReturn_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p)
{
    RoleCheck(o, p, 4, "NOT_ASS_RETURN_FLAG");
}

// Three steps in order of urgency: fight a nearby carrier, pick up the dropped flag, or make
// returning the main objective. A step that applies ends the turn.
void ASS_FlagReturn_Think(CIdealObject* owner, CWorld_Event* arg, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* r = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!r || !bot)
        return;
    const float now = Now();
    r->mfSetNextThink(now + 1);
    STargetsFild& tf = r->TargetsFild;
    if (!IsMain(r)) {
        // Cleared first so that an enemy who has since lost the flag does not remain the target.
        STargetsFild::mfSet(tf.Enemy, tf.EnemyRef, nullptr);
        CIdeal_Circumstance_Object* near = r->mfGetCircumstance("C_Nearst_Enemy", nullptr);
        // The recorded count is capped by what the circumstance's data can hold, so a large value
        // cannot lead to reading past it.
        const int n = near ? std::min((int)near->last_value, near->mfDataSize() * 4) : 0;
        for (int i = 0; i < n; i++) {
            CSObject* y = near->mfGetVarEntity(i);
            if (!y || !CarriesRed(y))
                continue;
            CIdeal_Circumstance_Object* es = r->mfGetCircumstance("C_EnemyState", y);
            // A sighting older than 30 seconds, or no state at all, is too weak to start a fight
            // on.
            if (!es || es->mfObjFree() || es->mfGetVarFloat(11) < now - 30)
                continue;
            CIdeal_Objective_Object* main = r->world->main_objective;
            // The bot is already in a fight that has no enemy set, so nothing is proposed this
            // turn.
            if (Named(main, "OB_FightingPros") && !main->mfGetEnemy())
                return;
            STargetsFild::mfSet(tf.Enemy, tf.EnemyRef, y);
            if (SPossibleOperation* op =
                    Propose(r, nullptr, "S_NewPros", r, 2, y, 0, GetCurrentWeapon(bot), "OB_FightingPros"))
                op->plus = 3700;
            return;
        }
    }
    const int state = GetAssaultFlagState();
    // A freed flag counts as none, so no pickup of a vanished object is proposed.
    CSObject* dropped = gAssault.mpDropped && !gAssault.mpDropped->freed ? gAssault.mpDropped : nullptr;
    if (dropped && state == 2) {
        if (SPossibleOperation* op = Propose(r, arg, "S_TakeItem", r, 3, dropped, 0, 0, nullptr))
            op->plus += 1500;
        return;
    }
    const int weapons = bot->ps ? bot->ps->stats[7] : 0;
    // A carried flag makes this the main objective without further conditions. With the flag at
    // its place, the bot needs a count of at least 2 in stats[7], more than 30 health and a Fresh
    // value above 0.9.
    if (state == 1 || (state == 0 && weapons >= 2 && bot->health > 30 && !IsMain(r) && Fresh() > 0.9f))
        r->world->mfSetMainObjective(r);
}

void ASS_FlagReturn_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* r = AsObjective(owner);
    CSObject* blue = GetAssaultFlag(1);
    // The carrier must bring the red flag to the blue one, so the returner aims for the blue flag
    // to meet it there.
    if (r && blue)
        TargetCluster(r, KeptPoint(blue), blue);
}

// ---------------------------------------------------------------- rules

enum { DROPPED_FLAG = 0x8000, ITEM_TYPE = 55, RED_FLAG_ITEM = 34, BLUE_FLAG_ITEM = 35 };

bool IsItem(const CSObject* o) { return o && o->ObjectType == ITEM_TYPE; }
bool Dropped(const CSObject* o) { return o && (o->spawnflags & DROPPED_FLAG); }
bool RouteInForce(CIdeal_AI_World* w) { return w->Trace.is_valid == 0; }
// Gives 0 for null and for objects without a player state, so rules can ask about a subject
// without testing it first.
float Powerup(const CSObject* o, int slot) { return o && o->ps ? o->ps->powerups[slot] : 0.0f; }

// What every assault rule weighs with: the operation and its sentence, the
// bot's team flag B, the flag in play F, the team's power-up slots, the
// main objective M, the rule's parent P and the bot's distance D0 to B.
struct SAssaultRule
{
    SPossibleOperation*      op = nullptr;
    // own and other index the power-up slots. For team 1 they are 2 and 3, for team 2 the reverse.
    int                      T = 0, S = 0, team = 0, own = 0, other = 0;
    CSObject*                bot = nullptr;
    CSObject*                B = nullptr;
    CSObject*                F = nullptr;
    CIdeal_Objective_Object* M = nullptr;
    CIdeal_Objective_Object* P = nullptr;
    CIdeal_AI_World*         w = nullptr;
    float                    D0 = 0;

    // False when the rule has nothing to weigh or no team flag to weigh by.
    bool mfSetUp(CIdealObject* owner)
    {
        // Fills T and S, the kind and sub-kind by which the rules below branch. The remaining
        // fields may be read after true was returned, though F, M and P can still be null.
        op = Weighed(owner, T, S);
        if (!op)
            return false;
        bot = BotOf(owner);
        team = bot->mTeam;
        B = GetAssaultFlag(team);
        if (!B || !FlagState(owner, B))
            return false;
        // Null while the flag is carried, since there is then nothing lying to fetch.
        F = GetAssaultFlagState() == 1 ? nullptr : FlagToTake();
        own = team == 1 ? 2 : 3;
        other = team == 1 ? 3 : 2;
        w = owner->world;
        M = w->main_objective;
        P = AsObjective(owner->parent);
        D0 = Distance(bot->origin, B->origin);
        return true;
    }
    // The slot tested is that of the opposing team's flag, so this asks whether the bot itself
    // holds it.
    bool mfCarrying() const { return Powerup(bot, other) != 0; }
};

void ASS_R_Main(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SAssaultRule r;
    if (!r.mfSetUp(owner))
        return;
    float& weight = r.op->plus;
    CSObject* s = r.op->Subj;
    if (r.T == 2) {
        if (r.S != 3 && r.mfCarrying())
            weight -= 5000;
    } else if (r.T == 6) {
        // Large enough to outweigh the gains below, so a bot holding the flag does not run for
        // items.
        if (r.mfCarrying())
            weight -= 25000;
        // Past this point the item is the flag in play; other items keep the weight they came
        // with.
        if (!IsItem(s) || !FlagState(owner, s) || s != r.F)
            return;
        const bool near = Within(s->origin, r.bot->origin, 512);
        if (r.team == 2) {
            // For red a flag at its place is not worth walking to, while a dropped one gains 300,
            // or 750 within 512 units.
            weight += Dropped(s) ? 300 + (near ? 450 : 0) : -2000;
        } else if (r.team == 1) {
            if (Dropped(s))
                weight += 1250;
            if (GetUsableWeapons(r.bot)) {
                const float h = r.bot->health, a = r.bot->ps ? r.bot->ps->stats[4] : 0;
                // Strength makes fetching attractive: health 100 and 50 in stats[4] add 3000 +
                // 10000 + 5000 = 18000.
                weight += 3000 + h * h + a * h;
            }
            if (near)
                weight += 1250;
            weight += 200;
        }
    } else if (r.T == 1 && r.team == 2 && r.F) {
        CIdeal_Circumstance_Object* c = FoughtState(owner, s);
        if (!c)
            return;
        const bool withRed = Powerup(s, r.own) != 0;
        if (withRed)
            weight += 250;
        // Both distances are measured to the point kept in the enemy's state. The gain grows with
        // distance and stops at the limit: 100 from the team flag adds 35, 200 adds nothing.
        const float d1 = Distance(r.B->origin, c->mPoints[0]), d2 = Distance(r.F->origin, c->mPoints[0]);
        if (d1 < 200)
            weight += 0.35f * d1;
        if (d2 < 300)
            weight += 0.35f * d2;
        weight += ClusterBonus(KeptPoint(r.B), GetPointAtom(c, 15));
        const bool carrying = r.mfCarrying();
        if (r.S == 2 && carrying)
            weight -= 3000;
        else if (r.S == 3)
            weight += (carrying ? -3450 : 0) + (withRed ? 4500 : 0);
        else if (r.S == 4)
            weight += (carrying ? -2550 : 0) + (withRed ? -450 : 0);
    }
}

void ASS_R_Carrier(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SAssaultRule r;
    if (!r.mfSetUp(owner))
        return;
    // Variable 1 of the parent scales the wish for items and walking; without a parent it counts
    // as 0. A value of 3 gives +1200 for kind 6 and +400 for kind 2, while 0 gives 0 and -200.
    const int v = r.P ? r.P->mfGetVarInt(1) : 0;
    float& weight = r.op->plus;
    if (r.T == 6)
        weight += 400.0f * v;
    else if (r.T == 2)
        weight += 200.0f * v - 200;
    else if (r.T == 1 && r.S == 1)
        weight -= 50;
    else if (r.T == 1 && r.S >= 2 && r.S <= 4)
        weight -= 700;
}

void ASS_R_BaseDefender(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SAssaultRule r;
    if (!r.mfSetUp(owner))
        return;
    float& weight = r.op->plus;
    CSObject* s = r.op->Subj;
    const bool inForce = RouteInForce(r.w);
    const bool pros = Named(r.M, "OB_FightingPros");
    if (r.T == 6 && IsItem(s)) {
        // When the defender's objective is main and its route stands, this in effect keeps it from
        // leaving for items.
        if (r.P && r.P == r.M && inForce)
            weight -= 15000;
        if (FlagState(owner, s)) {
            const float d = Distance(r.B->origin, s->origin);
            if (d < 700) {
                weight += 200;
            } else {
                // Cost grows with the item's distance from the flag, up to 1500. With D0 of 100,
                // an item at 1000 gives -450 + 100 = -350, and one at 2000 gives -1200 + 600 =
                // -600.
                const float e = std::min(d, 1500.0f);
                weight += -1.5f * (e - 700) + (e - r.D0 - 800);
            }
        }
        if (Named(r.M, "OB_Walk"))
            weight += 300;
        else if (pros)
            weight -= 1500;
        weight += ClusterBonus(KeptPoint(r.B), KeptPoint(s));
    } else if (r.T == 2) {
        if (r.P && r.P == r.M && inForce)
            weight -= 1000;
        // A route in force is costly to abandon, a little less so near the flag: at 50 units the
        // change is -3000 + 150.
        if (inForce)
            weight += -3000 + (r.D0 < 200 ? 200 - r.D0 : 0);
        else
            weight -= 1100;
        if (pros)
            weight -= inForce ? 1400 : 400;
    } else if (r.T == 1) {
        CIdeal_Circumstance_Object* c = FoughtState(owner, s);
        if (!c)
            return;
        const float d = Distance(r.B->origin, c->mPoints[0]);
        // Enemies near the flag matter most: at 200 units this adds 4350, from 1200 on nothing.
        if (d < 1200)
            weight += 4.35f * (1200 - d);
        weight += ClusterBonus(KeptPoint(r.B), GetPointAtom(c, 15), 400, 250);
        // The subject holds the defender's own flag, and the size of this bonus puts it ahead of
        // the other terms.
        if (Powerup(s, r.own) != 0)
            weight += 11500;
        if (r.S == 1 && r.bot->ps && r.bot->ps->stats[7] == 0) {
            weight -= 100;
        } else if (r.S == 2 && d > 700) {
            // Rises until the enemy is 1300 from the flag, then turns negative: 1000 gives +150,
            // 1500 gives -100.
            const float o = (d - 700) / 2;
            weight += o <= 300 ? o : 300 - o;
        } else if (r.S == 3 && d < 1000) {
            weight += 2 * (1000 - d);
        } else if (r.S == 4 && r.D0 > 600) {
            // The penalty for being away from the flag is held at 700, reached at 2000 units.
            weight -= std::min((r.D0 - 600) / 2, 700.0f);
        }
    }
}

void ASS_R_CarrierDefender(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SAssaultRule r;
    if (!r.mfSetUp(owner) || r.T != 1 || !r.P)
        return;
    CIdeal_Circumstance_Object* c = FoughtState(owner, r.op->Subj);
    if (!c)
        return;
    float& weight = r.op->plus;
    // Entity 8 of the enemy's state is compared with the carrier this bot guards, so fights that
    // concern the carrier gain weight.
    CSObject* t = c->mfGetVarEntity(8);
    CSObject* carrying = r.P->TargetsFild.CarryingRef.mfCheck(r.P->TargetsFild.Carrying);
    if (t && t->mTeam == r.team)
        weight += 200;
    if (Powerup(t, r.other) > 0)
        weight += 200;
    // For the guarded team mate holding the enemy flag and sub-kind 3, the terms add up to 200 +
    // 200 + 600 + 200 = 1200.
    weight += t == carrying ? 600 : -300;
    if ((r.S == 2 && t != carrying) || (r.S == 3 && t == carrying))
        weight += 200;
}

void ASS_R_FlagReturn(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SAssaultRule r;
    if (!r.mfSetUp(owner))
        return;
    float& weight = r.op->plus;
    CSObject* s = r.op->Subj;
    const int state = GetAssaultFlagState();
    const int ownSubtype = r.team == 1 ? BLUE_FLAG_ITEM : RED_FLAG_ITEM;
    const bool inForce = RouteInForce(r.w);
    const bool pros = Named(r.M, "OB_FightingPros");
    if (r.T == 6) {
        if (state == 0)
            return;
        // A red flag still at its place is not to be picked up by a returner, whichever other
        // conditions hold.
        if (IsItem(s) && s->ObjectSubType == RED_FLAG_ITEM && !Dropped(s)) {
            weight -= 3100;
            return;
        }
        // The item terms below apply just when the rule's parent and the main objective are set on
        // the same enemy.
        if (!r.P || !r.M || r.P->mfGetEnemy() != r.M->mfGetEnemy())
            return;
        // Of these three exactly one applies: a fight with a standing route, the team's own
        // dropped flag, which outweighs nearly everything, or another item.
        if (pros && inForce)
            weight -= 5400;
        else if (IsItem(s) && s->ObjectSubType == ownSubtype && Dropped(s))
            weight += 15400;
        else
            weight -= 14000;
    } else if (r.T == 2) {
        if (state != 0)
            weight -= 3100;
        if (r.P && r.P == r.M)
            weight -= inForce ? 1100 : 300;
        if (pros)
            weight -= inForce ? 1400 : 400;
    } else if (r.T == 1 && r.P) {
        // Subjects without a player state count as none from here on.
        CSObject* subject = s && s->ps ? s : nullptr;
        CSObject* enemy = r.P->mfGetEnemy();
        // The gain needs both the team's own flag on the subject and sub-kind 3; failing either
        // costs 1100.
        weight += Powerup(subject, r.own) > 0 && r.S == 3 ? 4800 : -1100;
        // Holds back a fight already under way with this enemy. With a route in force, the team's
        // flag on the enemy and sub-kind 3, the sum is 4800 - 4000 + 800 = 1600.
        if (pros && subject == enemy)
            weight += inForce ? -4000 : 400;
        if (inForce && subject)
            weight += subject == enemy ? 800 : -800;
    }
}

// Binds procedure names to functions, so a renamed function must keep its name string.
// TeamMainCheck and TeamStateValue are shared team functions entered under ASS names.
const SStaticAIFunction kAssaultRows[] = {
    { "ASS_Main_Think", ASS_Main_Think, 0 },
    { "ASS_Main_Init", ASS_Main_Init, 0 },
    { "ASS_Main_event_entry", ASS_Main_event_entry, 0 },
    { "ASS_Main_Check", TeamMainCheck, 0 },
    { "ASS_R_Main", ASS_R_Main, 0 },
    { "ASS_Commander_Check", ASS_Commander_Check, 0 },
    { "ASS_Commander_Think", ASS_Commander_Think, 0 },
    { "ASS_Commander_Init", ASS_Commander_Init, 0 },
    { "ASS_Carrier_Check", ASS_Carrier_Check, 0 },
    { "ASS_Carrier_GetTargetsFild", ASS_Carrier_GetTargetsFild, 0 },
    { "ASS_R_Carrier", ASS_R_Carrier, 0 },
    { "ASS_BaseDefender_Check", ASS_BaseDefender_Check, 0 },
    { "ASS_BaseDefender_Think", ASS_BaseDefender_Think, 0 },
    { "ASS_BaseDefender_GetTargetsFild", ASS_BaseDefender_GetTargetsFild, 0 },
    { "ASS_R_BaseDefender", ASS_R_BaseDefender, 0 },
    { "ASS_CarrierDefender_Check", ASS_CarrierDefender_Check, 0 },
    { "ASS_CarrierDefender_Think", ASS_CarrierDefender_Think, 0 },
    { "ASS_CarrierDefender_GetTargetsFild", ASS_CarrierDefender_GetTargetsFild, 0 },
    { "ASS_R_CarrierDefender", ASS_R_CarrierDefender, 0 },
    { "ASS_FlagReturn_Check", ASS_FlagReturn_Check, 0 },
    { "ASS_FlagReturn_Think", ASS_FlagReturn_Think, 0 },
    { "ASS_FlagReturn_GetTargetsFild", ASS_FlagReturn_GetTargetsFild, 0 },
    { "ASS_R_FlagReturn", ASS_R_FlagReturn, 0 },
    { "ASS_S_Carrier", ASS_S_Carrier, 0 },
    { "ASS_S_UpdateSoldier", ASS_S_UpdateSoldier, 0 },
    { "ASS_C_TeamState", TeamStateValue, 0 },
    { "ASS_C_TeamState_Init", ASS_C_TeamState_Init, 0 },
};

// Built at program start, with the row count taken from the array so that an added row is included
// by itself.
CAIFunctionRows gAssaultRows(AIROWS_ASSAULT, kAssaultRows, (int)(sizeof kAssaultRows / sizeof kAssaultRows[0]));

} // namespace
