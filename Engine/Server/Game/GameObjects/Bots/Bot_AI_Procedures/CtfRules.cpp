// Capture-the-flag rules of the role objectives: the carrier's, which
// pushes items and movement the longer its route fails, the carrier
// defender's, which favours fights over the carrier, and the flag
// returner's, which keeps to the thief and the dropped own flag.
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamKit.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamProcedures.h"

using namespace teamkit;

namespace {

enum { DROPPED_FLAG = 0x8000, ITEM_TYPE = 55 };

bool IsItemObject(const CSObject* o) { return o && o->ObjectType == ITEM_TYPE; }

// The own team's flag item subtype: 35 (blue) for team 1, 34 (red) for 2.
int OwnFlagSubtype(int team) { return team == 1 ? 35 : team == 2 ? 34 : -1; }

// The rules do nothing without the own flag base and its item state.
CSObject* RuleBase(CIdealObject* owner)
{
    CSObject* base = FindTeamFlagBase(OwnTeam(owner));
    return base && FlagState(owner, base) ? base : nullptr;
}

void CTF_R_Carrier(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    int T, S;
    SPossibleOperation* op = Weighed(owner, T, S);
    CSObject* base = op ? RuleBase(owner) : nullptr;
    if (!base)
        return;
    CSObject* bot = BotOf(owner);
    CIdeal_Objective_Object* p = AsObjective(owner->parent);
    const int v = p ? p->mfGetVarInt(1) : 0;
    const int own = GetTeamFlagState(OwnTeam(owner)), enemy = GetTeamFlagState(EnemyTeam(owner));
    const bool carrying = CarriesEnemyFlag(bot);
    CSObject* s = op->Subj;
    if (T == 6) {
        op->plus += 400.0f * v;
        if (!IsItemObject(s))
            return;
        const int sub = s->ObjectSubType;
        if (own == 0 && !carrying && !GetUsableWeapons(bot) && sub >= 13 && sub <= 28)
            op->plus += 4000;
        if (enemy == 1 && own == 1 && carrying && s != base && Within(s->origin, base->origin, 1200)) {
            float b = 10 * (900 - std::min(Distance(s->origin, base->origin), 900.0f));
            if (sub >= 0 && sub <= 4)
                b *= 1.5f;
            else if (sub == 29 || sub == 30)
                b *= 2;
            op->plus += b;
        }
    } else if (T == 2) {
        op->plus += 200.0f * v - 200;
    } else if (T == 1) {
        CIdeal_Objective_Object* main = owner->world->main_objective;
        if (enemy != 1 && Named(main, "OB_TakeItem") && main->mfGetTargItem() == TeamFlag(EnemyTeam(owner)) &&
            S != 1) {
            op->flags |= 1u;   // the stop bit: no later rule sees it
            return;
        }
        CIdeal_Circumstance_Object* c = FoughtState(owner, s);
        if (!c)
            return;
        if (S == 1)
            op->plus += c->mfGetVarEntity(8) == bot ? 100 : -50;
        else if (S >= 2 && S <= 4)
            op->plus -= 700;
    }
}

void CTF_R_CarrierDefender(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    int T, S;
    SPossibleOperation* op = Weighed(owner, T, S);
    CIdeal_Objective_Object* p = op ? AsObjective(owner->parent) : nullptr;
    if (!p || T != 1 || !RuleBase(owner))
        return;
    CIdeal_Circumstance_Object* c = FoughtState(owner, op->Subj);
    if (!c)
        return;
    CSObject* t = c->mfGetVarEntity(8);
    CSObject* carrying = p->TargetsFild.CarryingRef.mfCheck(p->TargetsFild.Carrying);
    if (t) {
        if (t->mTeam == BotOf(owner)->mTeam)
            op->plus += 200;
        if (t->ps && t->ps->powerups[OwnTeam(owner) == 1 ? 2 : 3] > 0)
            op->plus += 200;
    }
    op->plus += t == carrying ? 600 : -300;
    if ((S == 2 && t != carrying) || (S == 3 && t == carrying))
        op->plus += 200;
}

void CTF_R_FlagReturn(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    int T, S;
    SPossibleOperation* op = Weighed(owner, T, S);
    CIdeal_Objective_Object* p = op ? AsObjective(owner->parent) : nullptr;
    if (!p || !RuleBase(owner))
        return;
    CSObject* s = op->Subj;
    if (T == 1 && s && s->ps) {
        op->plus += s == p->mfGetEnemy() ? 800 : -800;
    } else if (T == 6) {
        CIdeal_Objective_Object* m = owner->world->main_objective;
        if (!m || p->mfGetEnemy() != m->mfGetEnemy())
            return;
        const bool droppedOwn = IsItemObject(s) && s->ObjectSubType == OwnFlagSubtype(OwnTeam(owner)) &&
                                (s->spawnflags & DROPPED_FLAG);
        op->plus += droppedOwn ? 14000 : -700;
    }
}

CAIFunction gfCarrier(CTF_R_Carrier, GetAIFunctionRegistry(), "CTF_R_Carrier", 4, 40);
CAIFunction gfCarrierDefender(CTF_R_CarrierDefender, GetAIFunctionRegistry(), "CTF_R_CarrierDefender", 4, 40);
CAIFunction gfFlagReturn(CTF_R_FlagReturn, GetAIFunctionRegistry(), "CTF_R_FlagReturn", 4, 40);

} // namespace
