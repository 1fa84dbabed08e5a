// Capture the flag on top of the team brain: the carrier notices and the
// enemy flag's availability in the main think, the flag drops in its event
// entry, the commander's role assignment, and the four role objectives
// (carrier, base defender, carrier defender, flag returner).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <strings.h>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/EnemyPredict.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/TeamRecords.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamKit.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPointCluster.h"

using namespace teamkit;

namespace {



// Supplies what the shared team code needs to play capture the flag, as gCTFMode plus a set of
// callbacks registered by name. The commander splits the team among numbered roles by the state of
// the two flags and posts the roles as team orders. Every role objective has a check that compares
// the role held in its parent objective and ends the objective on a mismatch, and a target
// function that fills TargetsFild with the place to go. The checks and thinks decide when the
// objective becomes the world's main one and when it gives that place back. The line counters mark
// the step last reached.
int gnMainThinkLine = 0, gnCommanderLine = 0, gnCarrierLine = 0, gnDefenderLine = 0;

// ---------------------------------------------------------------- main objective steps

void CarrierNotices(CIdeal_Objective_Object* m, CWorld_Event* arg)
{
    // Does nothing unless this bot holds the enemy flag. Its own id goes out to each known team
    // member first, so the team hears of the carrier even when one of the later returns skips the
    // proposal.
    CSObject* bot = BotOf(m);
    if (!CarriesEnemyFlag(bot))
        return;
    for (CSObject* member : TeamMembersOf(m))
        if (TeamMemberKnown(m, member))
            PostTeamOrder(bot, member, TEAM_CARRIER, bot->s.Id, 0);
    CIdeal_Objective_Object* main = m->world->main_objective;
    if (Named(main, "CTF_OB_Carrier"))
        return;
    // With both flags in state 1, a bot busy with OB_TakeItem is left to it, provided a carrier
    // objective already exists and is not free. Without such an objective the proposal below still
    // goes out, since nothing else here would bring the carrier role about.
    if (GetTeamFlagState(1) == 1 && GetTeamFlagState(2) == 1 && Named(main, "OB_TakeItem")) {
        CIdealObject* c = m->mfFindObject("CTF_OB_Carrier", nullptr, E_IO_Objective, true);
        if (c && !c->mfObjFree())
            return;
    }
    Propose(m, arg, "CTF_S_Carrier", m, 3, nullptr, 0, 0, nullptr);
}

// Keeps a time in variable 1 of the enemy flag's state record in step with the flag. At now = 100,
// a flag in state 0 with a time still ahead is pulled back to 99, and a flag in state 1 with a
// time already past is pushed on to 112. If the flag is still in state 1 after 112, the next run
// adds another 12. Other flag states leave the time alone.
void EnemyFlagAvailability(CIdeal_Objective_Object* m, CWorld_Event*)
{
    const int enemy = EnemyTeam(m);
    CSObject* flag = TeamFlag(enemy);
    CIdeal_Circumstance_Object* s = FlagState(m, flag);
    if (!s)
        return;
    const float now = Now();
    const int state = GetTeamFlagState(enemy);
    if (state == 0 && s->mfGetVarFloat(1) > now)
        s->mfSetVarFloat(1, now - 1);
    else if (state == 1 && s->mfGetVarFloat(1) < now)
        s->mfSetVarFloat(1, now + 12);
}

} // namespace

// The position in the role list is the role number used in orders and checks: 0 carrier, 1 base
// defender, 2 carrier defender, 4 flag returner. Slot 3 repeats the carrier objective and the
// commander never hands it out. Reordering the list means changing kOrder, kShare and the numbers
// in the role checks too.
const STeamMode gCTFMode = {
    "CTF", GT_CTF, 0, "CTF_OB_Commander",
    { "CTF_OB_Carrier", "CTF_OB_BaseDefender", "CTF_OB_CarrierDefender", "CTF_OB_Carrier", "CTF_OB_FlagReturn" },
    "CTF_C_TeamState", "AIF_OBJ_CTF_Main_Think", 60, false, CarrierNotices, EnemyFlagAvailability,
};

// A dropped or landed flag: the proposal to take it, stronger the nearer
// it lies in the bot's neighbourhood.
void ProposeTakingDroppedFlag(CIdeal_Objective_Object* m, CWorld_Event* e, CSObject* flag)
{
    CSObject* bot = BotOf(m);
    CIdeal_Sentence_Object* s = m->mfGetSentence("S_TakeItem");
    if (!s || !bot || !flag)
        return;
    bool collected = false;
    // The neighbourhood walk has to run before the flag's point is read, because the Level used
    // below is taken from that walk. The array itself is not read; without a current point there
    // is no walk and the distance bonus stays 0.
    if (bot->CurPoint) {
        CReferenceMapPoint* near[256];
        bot->CurPoint->mfGetNeighbourhood(near, 256, 18);
        collected = true;
    }
    float f = 0;
    CReferenceMapPoint* p = flag->CurPoint;
    // Level counts only when the point carries the current operation counter, so a value left by
    // some other walk is ignored. Level 0 gives 8 * 8 * 0.07 = 4.48, level 15 gives 7 * 8 * 0.07 =
    // 3.92, and level 64 or more gives 0. The min keeps the square root from going negative.
    if (collected && p && p->MapOperationCounter == MapOperationCounter)
        f = std::sqrt(64.0f - std::min((float)p->Level, 64.0f)) * 8 * 0.07f;
    SPossibleOperation* op = m->world->mfAddPossibleOperation(e, s, m, 3, flag, f, 0, nullptr);
    if (!op)
        return;
    // The operation is linked into the world's list by hand here, and the 250 comes on top of
    // whatever plus it was created with.
    op->sibling.mfLinkBack(&m->world->OperationList);
    op->plus += 250;
}

namespace {

void CTF_Main_Think(CIdealObject* o, CWorld_Event* a, CIdeal_Procedure_Object*) { TeamMainThink(gCTFMode, o, a); }

void CTF_Main_event_entry(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* m = AsObjective(owner);
    if (!m || !e)
        return;
    // Actors are checked before the pointer is read, since the event may outlast the entity it
    // names. Events of this kind end here even when the actor is not a flag, so the shared team
    // entry does not see them.
    if (e->event_type == 29 && (e->event_sub_type == 2 || e->event_sub_type == 4)) {
        e->mfCheckActors();
        CSObject* a = e->actor;
        if (a && (a == TeamFlag(1) || a == TeamFlag(2)))
            ProposeTakingDroppedFlag(m, e, a);
        return;
    }
    TeamMainEventEntry(gCTFMode, owner, e);
}

// ---------------------------------------------------------------- commander

const SProcedureParamRow kCommanderParams[] = {
    { "FAVOURITE_ENTERTAINMENT", 0, 0 },
    { "CARRIER_PART_1", 0.2f, 1 },  { "DEFENSE_PART_1", 0.2f, 2 },
    { "DEFENSE_CARRIER_PART_1", 0.45f, 3 }, { "FLAG_RETURN_PART_1", 0.15f, 4 },
    { "CARRIER_PART_2", 0.1f, 5 },  { "DEFENSE_PART_2", 0.2f, 6 },
    { "DEFENSE_CARRIER_PART_2", 0.65f, 7 }, { "FLAG_RETURN_PART_2", 0.15f, 8 },
    { "CARRIER_PART_3", 0.4f, 9 },  { "DEFENSE_PART_3", 0.1f, 10 },
    { "DEFENSE_CARRIER_PART_3", 0.1f, 11 }, { "FLAG_RETURN_PART_3", 0.4f, 12 },
    { "CARRIER_PART_4", 0.1f, 13 }, { "DEFENSE_PART_4", 0.2f, 14 },
    { "DEFENSE_CARRIER_PART_4", 0.1f, 15 }, { "FLAG_RETURN_PART_4", 0.6f, 16 },
    { nullptr, 0, 0 },
};

void CTF_Commander_Init(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (AsObjective(o))
        o->mfBindParams(kCommanderParams);
}

} // namespace

// Gives code outside this unit access to the table, which is itself local to the unnamed
// namespace.
const SProcedureParamRow* CommanderShareParams() { return kCommanderParams; }

namespace {

// Works only when CommanderTurn returns an objective, and then fills the roles in two stages:
// members the team record lists for a role are confirmed in it, and the remaining candidates fill
// the roles still below quota.
void CTF_Commander_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    std::vector<CSObject*> members;
    CIdeal_Objective_Object* k = CommanderTurn(gCTFMode, owner, members, true);
    if (!k)
        return;
    CSObject* bot = BotOf(k);
    gnCommanderLine = 1;
    const int own = GetTeamFlagState(OwnTeam(k)), enemy = GetTeamFlagState(EnemyTeam(k));
    // Situation 1 is own flag in state 0 and enemy flag not in state 1; 2 is own in state 0 and
    // enemy in state 1; 3 is own away from state 0 and enemy in state 0; 4 is neither in state 0.
    // The number picks both the role order and the block of share parameters.
    const int situation = own == 0 ? (enemy == 1 ? 2 : 1) : (enemy == 0 ? 3 : 4);
    if (!TeamFlag(EnemyTeam(k)))
        return;
    CIdealXData_TeamInfo* t = TeamRecordOf(k, gCTFMode.teamState);
    if (!t || members.empty())
        return;
    gnCommanderLine = 2;
    std::vector<CSObject*> candidates;
    for (CSObject* x : members) {
        if (!TeamMemberKnown(k, x) || x->ObjectType != 41)
            continue;
        // A member already holding the enemy flag gets role 0 at once and stays out of the
        // candidates, so carriers neither use up a quota nor raise the head count the quotas are
        // computed from.
        if (CarriesEnemyFlag(x))
            PostTeamOrder(bot, x, TEAM_SET_ROLE, 0, 0);
        else
            candidates.push_back(x);
    }
    int available = (int)candidates.size();
    // Roles are served from left to right, so when candidates run out it is the last roles that go
    // short. With the own flag away from state 0 (rows 3 and 4) the flag returner comes first.
    static const int kOrder[5][4] = { {}, { 0, 1, 2, 4 }, { 1, 2, 0, 4 }, { 4, 0, 1, 2 }, { 4, 1, 2, 0 } };
    const int* order = kOrder[situation];
    // Quotas from the 32-bit parameters taken exactly in double precision.
    int quota[5] = {};
    // Example: situation 3 gives base 9, and role 4 has offset 3, so index 12, FLAG_RETURN_PART_3,
    // is read. Role 3 has no share, hence the -1, and the loop below skips it.
    const int base = 1 + 4 * (situation - 1);
    static const int kShare[5] = { 0, 1, 2, -1, 3 };
    for (int r : { 0, 1, 2, 4 })
        quota[r] = (int)std::ceil((double)available * (double)k->mfGetParam(base + kShare[r]));
    // Params is both input and output of the record's procedures, so each call overwrites what the
    // one before left there. The results are copied out at once for that reason.
    auto lookup = [&](CSObject* x, int& carrier, int& ready) {
        t->Params.entities[0] = x;
        t->mfCallProcedure(1);
        carrier = (int)t->Params.floats[1];
        ready = (int)t->Params.floats[2];
    };
    // Writes the role to the team record as well as posting the order, passing back the carrier
    // and ready values just looked up. Only a member found among the candidates lowers available;
    // one with a listed role who is no candidate gets the order but does not count.
    auto assign = [&](CSObject* x, int role, int carrier, int ready) {
        t->Params.entities[0] = x;
        t->Params.ints[0] = role;
        t->Params.ints[1] = carrier;
        t->Params.ints[2] = ready;
        t->mfCallProcedure(3);
        PostTeamOrder(bot, x, TEAM_SET_ROLE, role, 0);
        auto at = std::find(candidates.begin(), candidates.end(), x);
        if (at != candidates.end()) {
            candidates.erase(at);
            available--;
        }
    };
    gnCommanderLine = 3;
    // Example for situation 1 with four candidates, none listed or carrying, and the default
    // shares: the quotas are 1, 1, 2 and 1 for roles 0, 1, 2 and 4. The first three roles take all
    // four, and no flag returner is named. If candidates are left after a round, the counts start
    // again from zero with the same quotas.
    while (available > 0) {
        const int before = available;
        int count[4] = {};
        for (int p = 0; p < 4; p++) {
            const int r = order[p];
            t->Params.ints[0] = r;
            t->mfCallProcedure(4);
            CSObject* listed[4];
            // The copy is needed because lookup and assign write to entities[0] while this list is
            // still being walked.
            std::copy(t->Params.entities, t->Params.entities + 4, listed);
            for (CSObject* x : listed) {
                if (!x)
                    continue;
                int carrier, ready;
                lookup(x, carrier, ready);
                if (carrier)
                    continue;
                // Listed members are confirmed without looking at the quota, so a role can end up
                // above it. The count only keeps the second stage from adding more.
                assign(x, r, carrier, ready);
                count[p]++;
                if (available <= 0)
                    break;
            }
        }
        if (available <= 0)
            break;
        for (int p = 0; p < 4 && available > 0; p++) {
            const int r = order[p];
            if (count[p] >= quota[r])
                continue;
            // A snapshot is walked because assign erases from candidates, which would invalidate
            // the iterators of a loop over the vector itself.
            const std::vector<CSObject*> remaining = candidates;
            for (CSObject* x : remaining) {
                int carrier, ready;
                lookup(x, carrier, ready);
                if (carrier)
                    continue;
                assign(x, r, carrier, ready);
                if (++count[p] >= quota[r] || available <= 0)
                    break;
            }
        }
        // A repetition that gave no candidate a role (nobody at all, or only
        // soldiers with standing orders who are no candidates) would do the
        // same again.
        if (available == before)
            break;
    }
    gnCommanderLine = 4;
    if (proc)
        proc->ResultFrame.i_result = 0;
    PrintRoleLists(k, t, "CTF");
}

// ---------------------------------------------------------------- carrier

void CTF_S_Carrier(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    TeamCarrierSentence(owner, "CTF_OB_Carrier", "CTF_OB_Main", true);
}

// Runs inside Guarded, so the returns leave only the lambda. Ends the objective for a bot that
// neither holds the flag nor has role 0, sends it after the enemy flag while that is not in state
// 1, and otherwise decides whether a carrier should now make the run home its main objective.
void CTF_Carrier_Check(CIdealObject* owner, CWorld_Event* arg, CIdeal_Procedure_Object* proc)
{
    Guarded("AIF_OBJ_CTF_Carrier_Check", gnCarrierLine, [&] {
        gnCarrierLine = 1;
        int since = 0;
        CIdeal_Objective_Object* c = CarrierCheckHead(owner, proc, since);
        if (!c)
            return;
        CSObject* bot = BotOf(c);
        CIdeal_AI_World* w = c->world;
        CIdeal_Objective_Object* m = c->parent_objective;
        gnCarrierLine = 2;
        const int enemy = EnemyTeam(c);
        CSObject* e = TeamFlag(enemy);
        if (!e)
            return;
        const bool carries = CarriesEnemyFlag(bot);
        // Holding the flag outweighs the assigned role: a bot with another role that picked the
        // flag up keeps its carrier objective.
        if (!carries && m->mfGetVarInt(2) != 0) {
            Finish(proc, "NOT_CTF_CARRIER");
            return;
        }
        CIdeal_Objective_Object* main = w->main_objective;
        const float now = Now();
        if (GetTeamFlagState(enemy) != 1) {
            gnCarrierLine = 3;
            ProposeGoingForFlag(c, arg, e);
            return;
        }
        gnCarrierLine = 4;
        // The wait of 1.5 after since keeps the objective from being made main again straight
        // away.
        if (!carries || IsMain(c) || now < since + 1.5f)
            return;
        CSObject* home = FindTeamFlagBase(OwnTeam(c));
        if (!home)
            return;
        // Widens the radius around the home base inside which a carrier may go on fetching an item
        // while its own flag is in state 1. Health 40 adds 120, making 520; a healthy bot with
        // usable weapons has the plain 400, and one without has 500.
        float wv = bot->health < 55 ? (100 - bot->health) * 2 : (GetUsableWeapons(bot) ? 0.0f : 100.0f);
        if (GetTeamFlagState(OwnTeam(c)) == 1 && Within(bot->origin, home->origin, wv + 400) &&
            Named(main, "OB_TakeItem"))
            return;
        // A bot near a position recorded as a failure for the home base does not start the run
        // again from there.
        if (NearFailurePosition(FlagState(c, home), bot->origin, true))
            return;
        c->mfSetVarInt(0, (int)now);
        w->mfSetMainObjective(c);
    });
}

// Sends a bot that really holds the flag to its own base. If that no longer applies and this is
// still the main objective, the main place goes back to the parent, so the bot does not run home
// empty-handed.
void CTF_Carrier_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* c = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!c || !bot)
        return;
    CSObject* e = TeamFlag(EnemyTeam(c));
    if (!e)
        return;
    CSObject* home = FindTeamFlagBase(OwnTeam(c));
    if (GetTeamFlagState(EnemyTeam(c)) == 1 && CarriesEnemyFlag(bot) && home) {
        CReferenceMapPoint* p = PointOf(home);
        // Without a map point for the base the old point stays, but the base is still set as the
        // target item and move_to names it.
        if (p) {
            std::copy(p->origin, p->origin + 3, c->TargetsFild.targ_poi);
            c->TargetsFild.RPoint = p;
        }
        STargetsFild::mfSet(c->TargetsFild.TargItem, c->TargetsFild.TargItemRef, home);
        c->TargetsFild.move_to = MOVE_TO_TARGITEM;
    } else if (IsMain(c) && c->parent_objective) {
        c->world->mfSetMainObjective(c->parent_objective);
    }
}

// ---------------------------------------------------------------- base defender

void CTF_BaseDefender_Init(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* d = AsObjective(owner);
    if (!d || !d->world)
        return;
    CIdeal_Objective_Object* main = d->world->main_objective;
    if (!Named(main, "OB_TakeItem"))
        return;
    CSObject* item = main->mfGetTargItem();
    // A team number other than 1 or 2 yields -1 in place of an item subtype. On a match the bot
    // drops the item run it is on and defends instead.
    const int subtype = OwnTeam(d) == 1 ? 34 : OwnTeam(d) == 2 ? 35 : -1;
    if (item && item->ObjectSubType == subtype)
        d->world->mfSetMainObjective(d);
}

void CTF_BaseDefender_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    Guarded("AIF_OBJ_CTF_BaseDefender_Check", gnDefenderLine, [&] {
        gnDefenderLine = 1;
        CIdeal_Objective_Object* d = AsObjective(owner);
        CSObject* bot = BotOf(owner);
        if (!d || !bot)
            return;
        CIdeal_Objective_Object* m = d->parent_objective;
        if (!m) {
            Finish(proc, "NO_PARENT_OBJ");
            return;
        }
        if (m->mfGetVarInt(2) != 1) {
            Finish(proc, "NOT_CTF_BASE_DEFENDER");
            return;
        }
        CSObject* base = FindTeamFlagBase(OwnTeam(d));
        // The defender gives up the main place once it is within 250 of the base and no route is
        // in force. CTF_BaseDefender_Think takes it again only beyond 450, and the gap between the
        // two distances keeps the bot from switching back and forth at one boundary.
        if (IsMain(d) && base && d->world->Trace.is_valid != 0 && Distance(bot->origin, base->origin) < 250)
            d->world->mfSetMainObjective(m);
        d->TargetsFild.move_to = MOVE_TO_RPOINT;
        SetMoveBits(d);
    });
}

// The main objective heads for one of the flags with the route in force.
bool HeadingForFlag(CIdeal_AI_World* w)
{
    CIdeal_Objective_Object* main = w->main_objective;
    // An is_valid of 0 means the route is in force, so any other value counts as not heading
    // anywhere.
    if (!main || w->Trace.is_valid != 0 || main->TargetsFild.move_to != MOVE_TO_TARGITEM)
        return false;
    CSObject* t = main->mfGetTargItem();
    return t && (t == TeamFlag(1) || t == TeamFlag(2));
}

void CTF_BaseDefender_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* d = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!d || !bot)
        return;
    d->mfSetNextThink(Now() + 2);
    CSObject* base = FindTeamFlagBase(OwnTeam(d));
    if (!base || IsMain(d))
        return;
    // A defender who has strayed is called back, except when its current route leads to either
    // flag; that run is allowed to finish.
    if (Distance(bot->origin, base->origin) > 450 && !HeadingForFlag(d->world))
        d->world->mfSetMainObjective(d);
}

void CTF_BaseDefender_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (CIdeal_Objective_Object* d = AsObjective(owner))
        TargetBaseCluster(d, FindTeamFlagBase(OwnTeam(d)));
}

// ---------------------------------------------------------------- carrier defender

void CTF_CarrierDefender_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p)
{
    // The 2 is the role's position in gCTFMode and must match what the commander posts.
    RoleCheck(o, p, 2, "NOT_CTF_CARRIER_DEFENDER");
}

void CTF_CarrierDefender_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* d = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!d || !bot)
        return;
    d->mfSetNextThink(Now() + 1);
    CIdealXData_TeamInfo* t = TeamRecordOf(d, gCTFMode.teamState);
    if (!t || !TeamFlag(EnemyTeam(d)))
        return;
    CSObject* g = GuardedCarrier(d, t, CarriesEnemyFlag);
    if (!g)
        return;
    // A nonzero is_valid takes the route out of force once the guarded carrier stands in another
    // cluster than the target point. Movement inside the same cluster leaves the route as it is,
    // so the bot does not plan anew at every step of the carrier.
    if (IsMain(d) && g && g != bot && g->CurPoint &&
        (!d->TargetsFild.RPoint || d->TargetsFild.RPoint->Cluster != g->CurPoint->Cluster))
        d->world->Trace.is_valid = -3;
}

// Picks the target in order of preference: the carrier being guarded, then the enemy flag itself
// while it is not in state 1, and last the enemy base, when the flag is in state 1 but no known
// carrier is on record.
void CTF_CarrierDefender_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* d = AsObjective(owner);
    if (!d || !TeamFlag(1) || !TeamFlag(2))
        return;
    STargetsFild& tf = d->TargetsFild;
    // The stored pointer is used only after its reference has been checked, because the entity may
    // have gone since it was stored.
    CSObject* g = tf.CarryingRef.mfCheck(tf.Carrying);
    if (g && TeamMemberKnown(d, g)) {
        // A carrier who has no map point for the moment leaves the previous target in place; the
        // bot does not fall back to the flag or the base.
        if (!g->CurPoint)
            return;
        std::copy(g->CurPoint->origin, g->CurPoint->origin + 3, tf.targ_poi);
        tf.RPoint = g->CurPoint;
        tf.move_to = MOVE_TO_RPOINT;
        return;
    }
    const int enemy = EnemyTeam(d);
    CSObject* e = TeamFlag(enemy);
    if (GetTeamFlagState(enemy) != 1) {
        if (CReferenceMapPoint* p = PointOf(e)) {
            std::copy(p->origin, p->origin + 3, tf.targ_poi);
            tf.RPoint = p;
        }
        STargetsFild::mfSet(tf.TargItem, tf.TargItemRef, e);
        tf.move_to = MOVE_TO_TARGITEM;
    } else if (CSObject* base = FindTeamFlagBase(enemy)) {
        tf.RPoint = base->CurPoint;
        if (tf.RPoint)
            std::copy(tf.RPoint->origin, tf.RPoint->origin + 3, tf.targ_poi);
    }
}

// ---------------------------------------------------------------- flag returner

void CTF_FlagReturn_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p)
{
    RoleCheck(o, p, 4, "NOT_CTF_RETURN_FLAG");
}

// Each think offers one of two things: a fight with the enemy who holds our flag, if there is
// recent knowledge of him, or else taking our own flag. The fight is considered only while this
// objective is not the main one.
void CTF_FlagReturn_Think(CIdealObject* owner, CWorld_Event* arg, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* r = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!r || !bot)
        return;
    const float now = Now();
    r->mfSetNextThink(now + 1);
    CSObject* own = TeamFlag(OwnTeam(r));
    if (!own || !TeamFlag(EnemyTeam(r)))
        return;
    STargetsFild& tf = r->TargetsFild;
    if (!IsMain(r)) {
        STargetsFild::mfSet(tf.Enemy, tf.EnemyRef, nullptr);
        CIdeal_Circumstance_Object* near = r->mfGetCircumstance("C_Nearst_Enemy", nullptr);
        // The count is capped by the size of the record's data, so the walk stays inside the
        // stored entities even if last_value is larger.
        const int n = near ? std::min((int)near->last_value, near->mfDataSize() * 4) : 0;
        for (int i = 0; i < n; i++) {
            CSObject* y = near->mfGetVarEntity(i);
            if (!y)
                continue;
            CIdeal_Circumstance_Object* es = r->mfGetCircumstance("C_EnemyState", y);
            if (!es || es->mfObjFree() || CircumstanceEntity(es) != y || !y->ps)
                continue;
            // The first enemy carrying our flag ends the walk.
            if (!CarriesTeamFlag(y, OwnTeam(r)))
                continue;
            // At now = 100, a time of 70 or later in variable 11 is recent enough. An older one
            // ends the search through the break, as no other enemy can be holding the same flag,
            // and the bot turns to the flag itself.
            if (es->mfGetVarFloat(11) >= now - 30) {
                STargetsFild::mfSet(tf.Enemy, tf.EnemyRef, y);
                // Here plus is set to 700 outright, while the flag proposal below adds 1500 to
                // what it already has. The return keeps the two from being offered in the same
                // think.
                if (SPossibleOperation* op =
                        Propose(r, nullptr, "S_NewPros", r, 2, y, 0, GetCurrentWeapon(bot), "OB_FightingPros"))
                    op->plus = 700;
                return;
            }
            break;
        }
    }
    // Clearing the enemy also steers CTF_FlagReturn_GetTargetsFild, which without one goes
    // straight to the enemy base.
    STargetsFild::mfSet(tf.Enemy, tf.EnemyRef, nullptr);
    if (SPossibleOperation* op = Propose(r, arg, "S_TakeItem", nullptr, 3, own, 0, 0, nullptr))
        op->plus += 1500;
}

// Tries to meet the flag's holder where he is predicted to be, and falls back to the cluster of
// the enemy base when there is no enemy, no usable record or prediction, or no map point at the
// predicted spot.
void CTF_FlagReturn_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* r = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!r || !bot || !TeamFlag(1) || !TeamFlag(2))
        return;
    STargetsFild& tf = r->TargetsFild;
    const float now = Now();
    CSObject* y = tf.EnemyRef.mfCheck(tf.Enemy);
    CIdeal_Circumstance_Object* es = y && y->ps ? r->mfGetCircumstance("C_EnemyState", y) : nullptr;
    if (es && !es->mfObjFree() && CircumstanceEntity(es) == y) {
        const float a = es->mfGetVarFloat(11);
        CIdeal_Circumstance_Object* pc = r->mfGetCircumstance("C_EnemyPredict", y);
        auto* pr = pc ? dynamic_cast<CIdealXData_EnemyPredict*>(pc->ExData) : nullptr;
        if (pr) {
            pr->Params.time = now + 1;
            pr->mfCallProcedure(0);
            float q[3] = { pr->Params.result[0], pr->Params.result[1], pr->Params.result[2] };
            // The distance is turned into travel time at a speed of 280: 1400 units give t = 5. A
            // close prediction, t of 2 or less, is followed only if variable 11 is less than 3
            // old; otherwise the bot would go to a nearby spot the enemy has probably left.
            const float t = Distance(q, bot->origin) / 280;
            if (t > 2 || a > now - 3) {
                // For a long way the prediction is made again for the time of arrival, so t = 5
                // asks for now + 6. The result is copied into q because the second call overwrites
                // it, and the point is raised by 32 before the map lookup.
                if (t > 4) {
                    pr->Params.time = now + 1 + t;
                    pr->mfCallProcedure(0);
                    std::copy(pr->Params.result, pr->Params.result + 3, q);
                    q[2] += 32;
                }
                int env = 0;
                if (CReferenceMapPoint* p = gReferenceMap.mfGetPointForPosition(q, nullptr, nullptr, &env, 0)) {
                    tf.RPoint = p;
                    tf.move_to = MOVE_TO_RPOINT;
                    return;
                }
            }
        }
    }
    TargetBaseCluster(r, FindTeamFlagBase(EnemyTeam(r)));
}

// These objects put the callbacks into the registry under their names while static data is being
// set up, and as the functions have internal linkage this is how they are reached from outside.
// The last number goes with the kind of callback: 0 for init, 1 for think, 31 for check, 32 for
// targets, 34 for the event entry.
CAIFunction gfMainThink(CTF_Main_Think, GetAIFunctionRegistry(), "CTF_Main_Think", 3, 1);
CAIFunction gfMainEvent(CTF_Main_event_entry, GetAIFunctionRegistry(), "CTF_Main_event_entry", 3, 34);
CAIFunction gfCommanderThink(CTF_Commander_Think, GetAIFunctionRegistry(), "CTF_Commander_Think", 3, 1);
CAIFunction gfCommanderInit(CTF_Commander_Init, GetAIFunctionRegistry(), "CTF_Commander_Init", 3, 0);
CAIFunction gfCarrierCheck(CTF_Carrier_Check, GetAIFunctionRegistry(), "CTF_Carrier_Check", 3, 31);
CAIFunction gfCarrierTargets(CTF_Carrier_GetTargetsFild, GetAIFunctionRegistry(), "CTF_Carrier_GetTargetsFild", 3, 32);
CAIFunction gfDefenderInit(CTF_BaseDefender_Init, GetAIFunctionRegistry(), "CTF_BaseDefender_Init", 3, 0);
CAIFunction gfDefenderCheck(CTF_BaseDefender_Check, GetAIFunctionRegistry(), "CTF_BaseDefender_Check", 3, 31);
CAIFunction gfDefenderThink(CTF_BaseDefender_Think, GetAIFunctionRegistry(), "CTF_BaseDefender_Think", 3, 1);
CAIFunction gfDefenderTargets(CTF_BaseDefender_GetTargetsFild, GetAIFunctionRegistry(),
                              "CTF_BaseDefender_GetTargetsFild", 3, 32);
CAIFunction gfCarrierDefCheck(CTF_CarrierDefender_Check, GetAIFunctionRegistry(), "CTF_CarrierDefender_Check", 3, 31);
CAIFunction gfCarrierDefThink(CTF_CarrierDefender_Think, GetAIFunctionRegistry(), "CTF_CarrierDefender_Think", 3, 1);
CAIFunction gfCarrierDefTargets(CTF_CarrierDefender_GetTargetsFild, GetAIFunctionRegistry(),
                                "CTF_CarrierDefender_GetTargetsFild", 3, 32);
CAIFunction gfReturnCheck(CTF_FlagReturn_Check, GetAIFunctionRegistry(), "CTF_FlagReturn_Check", 3, 31);
CAIFunction gfReturnThink(CTF_FlagReturn_Think, GetAIFunctionRegistry(), "CTF_FlagReturn_Think", 3, 1);
CAIFunction gfReturnTargets(CTF_FlagReturn_GetTargetsFild, GetAIFunctionRegistry(), "CTF_FlagReturn_GetTargetsFild",
                            3, 32);
// The one sentence callback, which is why it is registered with 2 and 50 where the objective
// callbacks above have 3 and their own numbers. Its name is the one CarrierNotices proposes.
CAIFunction gfSCarrier(CTF_S_Carrier, GetAIFunctionRegistry(), "CTF_S_Carrier", 2, 50);

} // namespace
