// Domination on top of the team brain: the bots' ready notices in the main
// objective, and the commander that chooses the team's point attacker, the
// escorts and the point guards from the standing orders, the current roles
// and what each soldier's enemy state estimates of it.
#include <algorithm>
#include <cmath>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/TeamRecords.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamKit.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamProcedures.h"

using namespace teamkit;

namespace {

// Sub-codes of the commander's mail events. CDomAssignment::Send passes them on, with the role in
// i_command or the object concerned as the actor's owner.
enum { SET_ROLE = 32, SET_POINT = 34, SET_DEFENDED = 36 };

// Puts an event into the mailbox of each bot team-mate known to this one, with this bot as the
// actor. Members that are not ideal bots, or get no event, are passed over.
void ReadyNotices(CIdeal_Objective_Object* m, CWorld_Event*)
{
    CSObject* bot = BotOf(m);
    for (CSObject* x : TeamMembersOf(m))
        if (x->ObjectType == 41 && TeamMemberKnown(m, x))
            if (CS_VP_Ideal_Bot_Object* b = AsIdealBot(x))
                if (CWorld_Event* e = b->mfAddMailBoxEvent(21, 11, 0.2f, 1, 2, 0))
                    e->mfSetActor(bot);
}

} // namespace

// The control points: how many, how many not the team's, and the k-th.
int DominationPoints(int team, int* foreign, CSObject** pick, int k)
{
    // Anything with another team value counts as foreign, including team 0 for a bot of a real
    // team. With k out of range pick is left untouched, so the caller has to initialise it.
    int n = 0, f = 0;
    for (CSObject* p = gDomination.mpPoints; p && n < 4096; p = p->target_obj, n++) {
        if (p->mTeam != team)
            f++;
        if (pick && n == k)
            *pick = p;
    }
    if (foreign)
        *foreign = f;
    return n;
}

// The five role objectives stand in the order of the role numbers 0 to 4 that the commander hands
// out and the role checks compare, so they must not be reordered. "DOM_Main_Think" has to match
// the name registered at the end.
const STeamMode gDOMMode = {
    "DOM", GT_DOMINATION, 20, "DOM_OB_Commander",
    { "DOM_OB_FREE_WALKER", "DOM_OB_POINTS_DEFENDER", "DOM_OB_OWNER_DEFENDER", "DOM_OB_OTHER_ATTACKER",
      "DOM_OB_ATTACK_ENEMY_POINTS" },
    "DOM_C_TeamState", "DOM_Main_Think", 600, false, ReadyNotices, nullptr,
};

namespace {

// One pass of the commander over its record and candidates.
class CDomAssignment
{
public:
    CIdeal_Objective_Object*  k;
    CSObject*                 bot;
    CIdealXData_DOM_TeamInfo* t;
    // Soldiers not yet settled in this pass. Each step takes out those it deals with, so the order
    // of the steps is the order of priority.
    std::vector<CSObject*>    candidates;

    bool Candidate(CSObject* x) const { return std::find(candidates.begin(), candidates.end(), x) != candidates.end(); }
    int  Available() const { return (int)candidates.size(); }
    // Removing a soldier who is no longer in the list does nothing, so steps may overlap.
    void Remove(CSObject* x)
    {
        auto at = std::find(candidates.begin(), candidates.end(), x);
        if (at != candidates.end())
            candidates.erase(at);
    }
    // The soldier's enemy state when it is still about that soldier.
    CIdeal_Circumstance_Object* State(CSObject* x) const
    {
        CIdeal_Circumstance_Object* c = x ? k->mfGetCircumstance("C_EnemyState", x) : nullptr;
        return c && !c->mfObjFree() && CircumstanceEntity(c) == x ? c : nullptr;
    }
    // Gives 0 both for a dead soldier and for one without a valid state. Callers that must tell
    // them apart ask State first.
    float Health(CSObject* x) const
    {
        CIdeal_Circumstance_Object* c = State(x);
        return c ? c->mfGetVarFloat(6) : 0;
    }
    // Command 2 selects by current role and 7 by standing order. The result is a copy, because
    // Lookup and Write reuse the record's Params while callers are still looping over the list.
    std::vector<CSObject*> List(int command, int value)
    {
        t->Params.ints[0] = value;
        t->mfCallProcedure(command);
        std::vector<CSObject*> out;
        for (CSObject* x : t->Params.entities)
            if (x)
                out.push_back(x);
        return out;
    }
    // Looks the soldier up: role, standing order, defended object, points.
    int Lookup(CSObject* x, CSObject** defended = nullptr, bool* hasPoint = nullptr)
    {
        // Entity 0 is both input and output: the soldier goes in and the object he defends comes
        // back. Results have to be read before the next call on the record.
        t->Params.entities[0] = x;
        t->mfCallProcedure(1);
        if (defended)
            *defended = t->Params.entities[0];
        if (hasPoint)
            *hasPoint = t->Params.entities[2] || t->Params.entities[3];
        return (int)t->Params.floats[0];
    }
    int Order(CSObject* x)
    {
        // Relies on Lookup leaving the standing order in floats[2], where 0 means that there is
        // none.
        Lookup(x);
        return (int)t->Params.floats[2];
    }
    // Writes the role and keeps the soldier's other values.
    void Write(CSObject* x, int role)
    {
        // The second value and the flag are fetched first, since procedure 3 takes them together
        // with the role. Entity 0 must be set again because the lookup has replaced it. A soldier
        // without an entry gets flag 0.
        Lookup(x);
        const int second = (int)t->Params.floats[1];
        const int entry = CIdealXData_TeamInfo::mfEntryOf(x);
        t->Params.entities[0] = x;
        t->Params.ints[0] = role;
        t->Params.ints[1] = second;
        t->Params.ints[2] = entry >= 0 ? t->mfFlag(t->soldiers[entry], 0) : 0;
        t->mfCallProcedure(3);
    }
    void Send(CSObject* x, int sub, int command, CSObject* owner = nullptr)
    {
        CS_VP_Ideal_Bot_Object* b = AsIdealBot(x);
        // Does nothing for a soldier who is not an ideal bot or is already freed.
        CWorld_Event* e = b && !b->freed ? b->mfAddMailBoxEvent(19, sub, 0.2f, 1, 2, 0) : nullptr;
        if (!e)
            return;
        e->mfSetActor(bot);
        e->mfSetActorOwner(owner);
        e->i_command = command;
    }
    // Record and soldier are told together. With the record alone the bot would not change its
    // behaviour, and with the message alone the next List would still show the old role.
    void Give(CSObject* x, int role)
    {
        Write(x, role);
        Send(x, SET_ROLE, role);
    }
};

// Settles roles in falling priority: attacker, escorts, guards, then the free walkers and the
// dead. Soldiers are drawn from the members that are bots, and each step works on those the
// earlier ones left over.
void DOM_Commander_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    std::vector<CSObject*> members;
    CIdeal_Objective_Object* k = CommanderTurn(gDOMMode, owner, members, false);
    if (!k)
        return;
    CSObject* bot = BotOf(k);
    auto* t = dynamic_cast<CIdealXData_DOM_TeamInfo*>(TeamRecordOf(k, gDOMMode.teamState));
    if (!t || members.empty())
        return;
    CDomAssignment a{ k, bot, t, {} };
    for (CSObject* x : members)
        if (x->ObjectType == 41)
            a.candidates.push_back(x);
    CSObject* g = nullptr;
    int foreign = 0;
    const int points = DominationPoints(OwnTeam(k), &foreign, nullptr, -1);
    bool escorts = false;
    // The point attacker.
    std::vector<CSObject*> ordered = a.List(7, 4);
    // The first soldier ordered to attack gets the role without a look at his health. When no
    // foreign point is left he becomes a free walker instead.
    if (!ordered.empty()) {
        CSObject* x = ordered[0];
        a.Remove(x);
        a.Give(x, foreign > 0 ? 4 : 0);
        g = x;
        escorts = true;
        // With no point to take nobody stays an attacker.
        if (foreign == 0)
            for (CSObject* s : a.List(2, 4))
                if (s != x && a.State(s) && a.Candidate(s)) {
                    a.Remove(s);
                    a.Give(s, 0);
                }
    } else if (a.Available() < 1) {
        PrintRoleLists(k, t, "DOM");
        return;
    } else if (foreign > 0) {
        std::vector<CSObject*> holders = a.List(2, 4);
        CSObject* b = holders.empty() ? nullptr : holders[0];
        // The present attacker keeps the role while his estimated health is above 0. A dead one
        // goes back to free walker, and the search below looks for a successor.
        if (b && a.State(b)) {
            g = b;
            a.Remove(b);
            if (a.Health(b) > 0) {
                a.Give(b, 4);
                escorts = true;
            } else {
                a.Give(b, 0);
            }
        }
        if (!escorts) {
            // One new attacker: the first fit soldier without a standing
            // order, from the escorts, the free walkers, the guards, the
            // hunters in this order.
            CSObject* chosen = nullptr;
            for (int role : { 2, 0, 1, 3 }) {
                for (CSObject* s : a.List(2, role))
                    if (a.Order(s) == 0 && a.State(s) && a.Health(s) != 0) {
                        chosen = s;
                        break;
                    }
                if (chosen)
                    break;
            }
            if (chosen) {
                a.Remove(chosen);
                a.Give(chosen, 4);
                g = chosen;
            }
            escorts = g != nullptr;
        }
    } else {
        // With the whole map held there is nothing to attack, so attackers return to free walking.
        for (CSObject* s : a.List(2, 4))
            if (a.State(s) && a.Candidate(s)) {
                a.Remove(s);
                a.Give(s, 0);
            }
    }
    // Escorts of players who asked, and of the attacker.
    if (escorts) {
        // Orders to escort a human player come first. These soldiers leave the candidates here, so
        // the next loop does not redirect them to the attacker.
        for (CSObject* s : a.List(7, 2)) {
            CSObject* d = nullptr;
            a.Lookup(s, &d);
            if (d && a.State(d) && d->ObjectType != 41 && a.Candidate(s)) {
                a.Remove(s);
                a.Give(s, 2);
                a.Send(s, SET_DEFENDED, 0, d);
            }
        }
        // Present escorts keep their role in the record and are just told whom to follow now.
        for (CSObject* s : a.List(2, 2))
            if (a.Candidate(s)) {
                a.Remove(s);
                if (a.State(s))
                    a.Send(s, SET_DEFENDED, 0, g);
            }
    }
    // Point guards.
    if (a.Available() > 0) {
        for (CSObject* s : a.List(7, 1)) {
            if (!a.State(s))
                continue;
            bool hasPoint = false;
            a.Lookup(s, nullptr, &hasPoint);
            if (hasPoint && points > 0) {
                // A guard whose entry names a point is sent to one drawn at random. With 3 points,
                // a draw of 0.5 gives index 1. The test below covers a draw of 1, which would give
                // an index past the end.
                int i = (int)(Fresh() * points);
                if (i >= points)
                    i = 0;
                CSObject* p = nullptr;
                DominationPoints(OwnTeam(k), nullptr, &p, i);
                a.Send(s, SET_POINT, 0, p);
            }
            a.Give(s, 1);
            a.Remove(s);
        }
        // Guards without a standing order stay while alive and otherwise become free walkers.
        for (CSObject* s : a.List(2, 1))
            if (a.Candidate(s)) {
                a.Remove(s);
                if (a.State(s))
                    a.Give(s, a.Health(s) > 0 ? 1 : 0);
            }
    }
    // Healthy free walkers escort the attacker.
    if (a.Available() > 0) {
        for (CSObject* s : a.List(2, 0)) {
            if (!a.Candidate(s))
                continue;
            // Taken out before the tests, so a walker who is not fit simply keeps role 0.
            a.Remove(s);
            CIdeal_Circumstance_Object* c = a.State(s);
            if (!c)
                continue;
            const float h = c->mfGetVarFloat(6);
            // Health alone is not enough: 50 with nothing else fails, while 50 plus the 40 for a
            // bit above the lowest makes 90 and passes. Health of 25 or less fails whatever is
            // added.
            float strength = h + c->mfGetVarFloat(7);
            if (c->mfGetVarShort(1, 0) & ~1)
                strength += 40;
            if (h > 25 && strength > 70) {
                a.Give(s, 2);
                a.Send(s, SET_DEFENDED, 0, g);
            }
        }
    }
    // The dead leave the escort and hunting roles.
    if (a.Available() > 0) {
        // Loops over a copy, because Remove erases from candidates and would invalidate the
        // iterators.
        const std::vector<CSObject*> remaining = a.candidates;
        for (CSObject* s : remaining) {
            const int role = a.Lookup(s);
            if ((role == 2 || role == 3 || role == 4) && a.State(s) && a.Health(s) <= 0) {
                a.Remove(s);
                a.Give(s, 0);
            }
        }
    }
    if (proc)
        proc->ResultFrame.i_result = 0;
    PrintRoleLists(k, t, "DOM");
}

// Binds the shared commander parameters to the object, provided it is an objective.
void DOM_Commander_Init(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (AsObjective(o))
        o->mfBindParams(CommanderShareParams());
}

void DOM_Main_Think(CIdealObject* o, CWorld_Event* a, CIdeal_Procedure_Object*) { TeamMainThink(gDOMMode, o, a); }
void DOM_Main_event_entry(CIdealObject* o, CWorld_Event* e, CIdeal_Procedure_Object*)
{
    TeamMainEventEntry(gDOMMode, o, e);
}

// Registered like the role functions: 1 for a think, 34 for the event entry, 0 for the init.
CAIFunction gfMainThink(DOM_Main_Think, GetAIFunctionRegistry(), "DOM_Main_Think", 3, 1);
CAIFunction gfMainEvent(DOM_Main_event_entry, GetAIFunctionRegistry(), "DOM_Main_event_entry", 3, 34);
CAIFunction gfCommanderThink(DOM_Commander_Think, GetAIFunctionRegistry(), "DOM_Commander_Think", 3, 1);
CAIFunction gfCommanderInit(DOM_Commander_Init, GetAIFunctionRegistry(), "DOM_Commander_Init", 3, 0);

} // namespace
