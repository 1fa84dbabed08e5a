// Capture-the-flag rules: the main one of every bot of the mode, which keeps
// a carrier on its way home and tilts fights and flag pick-ups towards the
// own base; the carrier's, which pushes items and movement the longer its
// route fails; the base defender's, which keeps to the base; the carrier
// defender's, which favours fights over the carrier; and the flag
// returner's, which keeps to the thief and the dropped own flag.
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/MovedObject.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamKit.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamProcedures.h"

using namespace teamkit;

namespace {

// DROPPED_FLAG is tested in an item's spawnflags and separates a flag lying in the field from one
// on its stand.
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

// Set in an operation's flags to rule it out altogether, where a change of plus only makes it more
// or less attractive.
enum { STOP_BIT = 1u };

// What a rule weighs: the operation, its sentence's type and subtype and
// subject, the bot and its own flag base. False when the rule has nothing.
struct SWeighing
{
    int                 T = 0, S = 0;
    SPossibleOperation* op = nullptr;
    CSObject*           base = nullptr;
    CSObject*           bot = nullptr;
    CSObject*           s = nullptr;

    // Must succeed before the other fields are used: on false, bot and s are still null. Weighed
    // fills T and S by reference, and the base is looked up only when there is an operation. The
    // subject s is not checked here, so each rule tests it.
    bool mfBegin(CIdealObject* owner)
    {
        op = Weighed(owner, T, S);
        base = op ? RuleBase(owner) : nullptr;
        if (!base)
            return false;
        bot = BotOf(owner);
        s = op->Subj;
        return true;
    }
};

// +200 for two points of one cluster, +150 when b's cluster neighbours a's.
float ClusterBonus(CReferenceMapPoint* a, CReferenceMapPoint* b)
{
    CReferenceMapPointCluster* ca = a ? a->Cluster : nullptr;
    CReferenceMapPointCluster* cb = b ? b->Cluster : nullptr;
    if (!ca || !cb)
        return 0;
    if (ca == cb)
        return 200;
    // Only the neighbour list of a's cluster is searched, so the order of the arguments matters;
    // the rules pass the base first. A missing point or cluster gives no bonus.
    for (int i = 0; i < ca->nofneis && i < RMC_MAX_NEIS; i++)
        if (ca->neiclusters[i] == cb)
            return 150;
    return 0;
}

// An item offer to a carrier far from a taken own flag's base, or to one
// whose flag is home: hidden when the bot does not need that kind of item.
void CarrierItemStop(SPossibleOperation* op, CSObject* bot, CSObject* item)
{
    const float armour = bot->ps ? bot->ps->stats[4] : 0;
    bool stop;
    if (IsOfClass(item, &CS_WeaponItem_Object::msClassInfo)) {
        // One usable weapon is enough to hide further weapons.
        stop = GetUsableWeapons(bot) != 0;
    } else if (IsOfClass(item, &CS_ArmorItem_Object::msClassInfo)) {
        // Armour is offered only to a bot with at most 10 armour and at most 30 health. The extra
        // penalty grows with what it wears: 50 armour costs 200 * 50 + 2000 = 12000 on top of the
        // 32000.
        stop = armour > 10 || bot->health > 30;
        op->plus -= 200 * armour + 2000;
    } else if (IsOfClass(item, &CS_HealthItem_Object::msClassInfo)) {
        stop = bot->health > 10;
    } else {
        stop = true;
    }
    if (stop)
        op->flags |= STOP_BIT;
    op->plus -= 32000;
}

// Weighs by operation type: 2 is held back for a carrier, 6 covers items and flags, 1 covers
// fights. The bonuses and penalties add up in op->plus, so several may apply to one offer.
void CTF_R_Main(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SWeighing w;
    if (!w.mfBegin(owner))
        return;
    const int T = w.T, S = w.S;
    SPossibleOperation* op = w.op;
    CSObject *base = w.base, *bot = w.bot, *s = w.s;
    const int team = OwnTeam(owner);
    const bool carrying = CarriesEnemyFlag(bot);
    if (T == 2) {
        if (S != 3 && carrying)
            op->plus -= 5000;
    } else if (T == 6) {
        if (!IsItemObject(s))
            return;
        const int own = GetTeamFlagState(team);
        if (carrying) {
            const float t = Distance(s->origin, base->origin);
            // With the own flag in state 1, items near the base stay open to the carrier. Up to
            // 400 they cost nothing, at 700 they cost 2 * 300 = 600, and from 1000 on the cost
            // stays at 1200.
            if (own == 1 && t < 1200) {
                if (t > 400)
                    op->plus -= 2 * (std::min(t, 1000.0f) - 400);
            } else {
                CarrierItemStop(op, bot, s);
            }
        }
        // Offers without a flag state end here; the rest of the branch is about the flags
        // themselves.
        if (!FlagState(owner, s))
            return;
        if (s == TeamFlag(team)) {
            // The steps add up for a dropped own flag: 300 anywhere, 750 within 512, and 2200
            // within 300. A flag that was not dropped is pushed down instead.
            if (s->spawnflags & DROPPED_FLAG) {
                op->plus += 300;
                if (Within(s->origin, bot->origin, 512))
                    op->plus += 450;
                if (Within(s->origin, bot->origin, 300))
                    op->plus += 1450;
            } else {
                op->plus -= 2000;
            }
        } else if (s == TeamFlag(EnemyTeam(owner))) {
            if (carrying) {
                op->plus -= 2100;
            } else {
                if (Within(s->origin, bot->origin, 512))
                    op->plus += 250;
                op->plus += 200;
                // Taking the enemy flag becomes pressing while the own one is in state 1: within
                // 512 the sum is 250 + 200 + 5200 = 5650.
                if (own == 1)
                    op->plus += 5200;
            }
        }
    } else if (T == 1) {
        CIdeal_Circumstance_Object* c = FoughtState(owner, s);
        if (!c)
            return;
        const bool thief = CarriesTeamFlag(s, team);
        if (thief) {
            op->plus += 350;
        } else {
            // Measured to the enemy's stored position, not its present one. An enemy 200 from the
            // base gives 200 * 0.35 + 100 = 170, and from 400 on nothing; the thief has its flat
            // 350 instead.
            const float d = Distance(base->origin, c->mPoints[0]);
            if (d < 400)
                op->plus += (400 - d) * 0.35f + 100;
        }
        op->plus += ClusterBonus(base->CurPoint, GetPointAtom(c, 15));
        // A carrier is held back from fights of subtypes 2, 3 and 4, while a thief as opponent
        // raises subtype 3 and lowers 4 by the same 450.
        if (S == 2) {
            if (carrying)
                op->plus -= 3000;
        } else if (S == 3) {
            if (carrying)
                op->plus -= 3450;
            if (thief)
                op->plus += 450;
        } else if (S == 4) {
            if (carrying)
                op->plus -= 2550;
            if (thief)
                op->plus -= 450;
        }
    }
}

// Scores offers by their distance from the own base, so that the defender stays around it. Items
// cost more when the parent is the main objective.
void CTF_R_BaseDefender(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SWeighing w;
    if (!w.mfBegin(owner))
        return;
    const int T = w.T, S = w.S;
    SPossibleOperation* op = w.op;
    CSObject *base = w.base, *bot = w.bot, *s = w.s;
    if (T == 6) {
        if (!IsItemObject(s))
            return;
        if (IsMain(AsObjective(owner->parent)))
            op->plus -= 1200;
        if (FlagState(owner, s)) {
            const float d = Distance(base->origin, s->origin);
            if (d < 400)
                op->plus += 400;
            else
                op->plus -= 12 * (std::min(d, 1200.0f) - 400);
            op->plus += ClusterBonus(base->CurPoint, s->CurPoint);
        }
    } else if (T == 2) {
        // Operations of type 2 lose 2000 as soon as the bot itself is more than 200 from the base.
        if (!Within(bot->origin, base->origin, 200))
            op->plus -= 2000;
    } else if (T == 1) {
        CIdeal_Circumstance_Object* c = FoughtState(owner, s);
        if (!c)
            return;
        const float d = Distance(base->origin, c->mPoints[0]);
        if (d < 1000)
            op->plus += 0.35f * d;
        op->plus += ClusterBonus(base->CurPoint, GetPointAtom(c, 15));
        if (CarriesTeamFlag(s, OwnTeam(owner)))
            op->plus += 1000;
        if (S == 1) {
            if (!bot->ps || !bot->ps->stats[7])
                op->plus -= 100;
        } else if (S == 2) {
            if (d > 700) {
                const float o = (d - 700) / 2;
                // For an enemy 1100 from the base o is 200 and is added; at 1500 o is 400, which
                // turns into a penalty of 100.
                op->plus += o <= 300 ? o : 300 - o;
            }
        } else if (S == 3) {
            if (d < 1000)
                op->plus += 0.2f * d;
        } else if (S == 4) {
            // This is the bot's own distance from the base, unlike d, which is the enemy's. At
            // 1000 it adds 200, and from 2000 on it stays at 700.
            const float D = Distance(bot->origin, base->origin);
            if (D > 600)
                op->plus += std::min((D - 600) / 2, 700.0f);
        }
    }
}

void CTF_R_Carrier(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SWeighing w;
    if (!w.mfBegin(owner))
        return;
    const int T = w.T, S = w.S;
    SPossibleOperation* op = w.op;
    CSObject *base = w.base, *bot = w.bot, *s = w.s;
    CIdeal_Objective_Object* p = AsObjective(owner->parent);
    // Counter kept in the parent objective's atom 1; without a parent it is 0 and the pushes below
    // fall to their base value.
    const int v = p ? p->mfGetVarInt(1) : 0;
    const int own = GetTeamFlagState(OwnTeam(owner)), enemy = GetTeamFlagState(EnemyTeam(owner));
    const bool carrying = CarriesEnemyFlag(bot);
    if (T == 6) {
        // Added before the item test, so every offer of type 6 gets it: a counter of 3 gives 1200.
        op->plus += 400.0f * v;
        if (!IsItemObject(s))
            return;
        const int sub = s->ObjectSubType;
        if (own == 0 && !carrying && !GetUsableWeapons(bot) && sub >= 13 && sub <= 28)
            op->plus += 4000;
        if (enemy == 1 && own == 1 && carrying && s != base && Within(s->origin, base->origin, 1200)) {
            // Favours items near the base while both flags are in state 1 and the bot carries one.
            // At 400 from the base b is 10 * 500 = 5000, or 7500 for subtypes 0 to 4 and 10000 for
            // 29 and 30; from 900 on it is 0.
            float b = 10 * (900 - std::min(Distance(s->origin, base->origin), 900.0f));
            if (sub >= 0 && sub <= 4)
                b *= 1.5f;
            else if (sub == 29 || sub == 30)
                b *= 2;
            op->plus += b;
        }
    } else if (T == 2) {
        // Starts as a penalty and turns with the counter: -200 at 0, nothing at 1, +600 at 4.
        op->plus += 200.0f * v - 200;
    } else if (T == 1) {
        CIdeal_Objective_Object* main = owner->world->main_objective;
        // While the main objective is to take the enemy flag and that flag is not in state 1,
        // fights other than subtype 1 are ruled out.
        if (enemy != 1 && Named(main, "OB_TakeItem") && main->mfGetTargItem() == TeamFlag(EnemyTeam(owner)) &&
            S != 1) {
            op->flags |= STOP_BIT;   // no later rule sees it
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

// Weighs fights only, by whether the entity in the enemy's atom 8 is the carrier this objective
// looks after.
void CTF_R_CarrierDefender(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    int T, S;
    SPossibleOperation* op = Weighed(owner, T, S);
    // A missing operation leaves p null, and the test below then returns before T is read.
    CIdeal_Objective_Object* p = op ? AsObjective(owner->parent) : nullptr;
    if (!p || T != 1 || !RuleBase(owner))
        return;
    CIdeal_Circumstance_Object* c = FoughtState(owner, op->Subj);
    if (!c)
        return;
    CSObject* t = c->mfGetVarEntity(8);
    // The carrier is taken through its reference check rather than straight from the stored
    // pointer.
    CSObject* carrying = p->TargetsFild.CarryingRef.mfCheck(p->TargetsFild.Carrying);
    if (t) {
        if (t->mTeam == BotOf(owner)->mTeam)
            op->plus += 200;
        if (t->ps && t->ps->powerups[OwnTeam(owner) == 1 ? 2 : 3] > 0)
            op->plus += 200;
    }
    // For the carrier the parts add up: 200 for the team, 200 for the powerup and 600 here make
    // 1000, and a fight of subtype 3 brings it to 1200.
    op->plus += t == carrying ? 600 : -300;
    if ((S == 2 && t != carrying) || (S == 3 && t == carrying))
        op->plus += 200;
}

// Steers fights to the parent objective's enemy and away from other players, and pulls the bot
// strongly to its own dropped flag.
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
        // Items are weighed only while the parent and the main objective have the same enemy;
        // otherwise the offer keeps its value.
        if (!m || p->mfGetEnemy() != m->mfGetEnemy())
            return;
        // All three tests are needed: the subtype alone would also match the own flag when it was
        // not dropped.
        const bool droppedOwn = IsItemObject(s) && s->ObjectSubType == OwnFlagSubtype(OwnTeam(owner)) &&
                                (s->spawnflags & DROPPED_FLAG);
        // 14000 outweighs the other item bonuses of these rules, such as the 2200 that CTF_R_Main
        // gives a dropped own flag close by.
        op->plus += droppedOwn ? 14000 : -700;
    }
}

// The rules are registered under these names, so the text has to stay in step with whatever asks
// for a rule by name.
CAIFunction gfMain(CTF_R_Main, GetAIFunctionRegistry(), "CTF_R_Main", 4, 40);
CAIFunction gfBaseDefender(CTF_R_BaseDefender, GetAIFunctionRegistry(), "CTF_R_BaseDefender", 4, 40);
CAIFunction gfCarrier(CTF_R_Carrier, GetAIFunctionRegistry(), "CTF_R_Carrier", 4, 40);
CAIFunction gfCarrierDefender(CTF_R_CarrierDefender, GetAIFunctionRegistry(), "CTF_R_CarrierDefender", 4, 40);
CAIFunction gfFlagReturn(CTF_R_FlagReturn, GetAIFunctionRegistry(), "CTF_R_FlagReturn", 4, 40);

} // namespace
