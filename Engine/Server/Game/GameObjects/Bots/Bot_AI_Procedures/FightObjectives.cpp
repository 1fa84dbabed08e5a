// Fighting objectives: the control objective that keeps a weapon ready and
// proposes fights, the fight against one enemy that plans its styles and
// keeps a fire objective beside them, and the sentences that start fights,
// styles and shooting.
#include <cmath>
#include <cstring>
#include <strings.h>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/FightProcedures.h"
#include "System/Win32/SystemDriver.h"

namespace {

float Now() { return gPrGlobals.time; }

// Indexed by fighting index. Entry 0 is also the fallback of FireObjectiveName for numbers outside
// 1 to 8.
const char* const kFireNames[FIGHT_WEAPONS] = {
    "OB_PISTOL_Fire",  "OB_MACHINEGUN_Fire", "OB_SHOTGUN_Fire",      "OB_GLAUNCHER_Fire", "OB_RIFLE_Fire",
    "OB_RLAUNCHER_Fire", "OB_HYPERBLASTER_Fire", "OB_ELEKTRA_Fire", "OB_SUPERSONIC_Fire",
};
// Owned bit in stats[7] and ammunition slot by fighting index.
const int kOwnedBit[FIGHT_WEAPONS] = { 0, 0x002, 0x004, 0x008, 0x010, 0x020, 0x040, 0x080, 0x100 };
// Weapons 6 and 8 share slot 2. Index 0 uses no ammunition: its -1 must not be used as an index,
// and its owned bit of 0 makes the ownership test fail first.
const int kAmmoSlot[FIGHT_WEAPONS] = { -1, 3, 0, 4, 5, 1, 2, 6, 2 };

// The order duel, pros, evas is also the index into SStyleWeights and the style number in
// Fighting_Check and Fighting_CheckChild, so these tables must change together.
const char* const kStyleNames[3] = { "OB_FightingDuel", "OB_FightingPros", "OB_FightingEvas" };
const char* const kStyleSentences[3] = { "S_NewDuel", "S_NewPros", "S_NewEvas" };

CSObject* BotOf(CIdealObject* o) { return o && o->world ? (CSObject*)o->world->Bot : nullptr; }

bool NameIs(const CIdealObject* o, const char* name) { return o && o->name && !strcasecmp(o->name, name); }

CIdeal_Objective_Object* AsObjective(CIdealObject* o)
{
    return o && o->mfClassTag() == E_IO_Objective ? static_cast<CIdeal_Objective_Object*>(o) : nullptr;
}

// Pointer and reference are written together, because readers check the pointer against the
// reference.
void SetEnemy(CIdeal_Objective_Object* o, CSObject* e) { STargetsFild::mfSet(o->TargetsFild.Enemy, o->TargetsFild.EnemyRef, e); }

float Distance(const float* a, const float* b)
{
    float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The zeros matter: the weights procedure returns without writing when the bot or its enemy is
// missing. A weight of -1000 takes a style out of the proposals.
struct SStyleWeights
{
    int weapon[3] = { 0, 0, 0 };
    int weight[3] = { 0, 0, 0 };
};

SStyleWeights Weights(CIdeal_Objective_Object* f, FightingWeightsProc w)
{
    SStyleWeights s;
    if (w)
        w(f, &s.weapon[0], &s.weight[0], &s.weapon[1], &s.weight[1], &s.weapon[2], &s.weight[2]);
    return s;
}

// The group of style alternatives; returns the group (null when the pool is out).
SPossibleOperation* ProposeStyles(CIdeal_Objective_Object* f, const SStyleWeights& s)
{
    CIdeal_AI_World* w = f->world;
    CSObject* e = f->mfGetEnemy();
    // The styles are alternatives within one group. Each carries its weapon as the integer
    // parameter, its objective name as the text and its weight as the bonus.
    SPossibleOperation* g = ProposeGroup(w, 2, nullptr);
    if (!g)
        return nullptr;
    for (int k = 0; k < 3; k++) {
        if (s.weight[k] == -1000)
            continue;
        if (CIdeal_Sentence_Object* st = f->mfGetSentence(kStyleSentences[k]))
            AddAlternative(w, g, nullptr, st, f, e, s.weapon[k], kStyleNames[k], (float)s.weight[k]);
    }
    return g;
}

// Tells whether another live objective is a fire objective or has a name beginning with
// "OB_Fightin". The asking objective is skipped, so it does not block itself.
bool OtherFightRuns(CIdeal_Objective_Object* o)
{
    SListLink* head = &o->world->LiveLists[E_IO_Objective];
    for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
        CIdealObject* x = LINK_OWNER(CIdealObject, kindLink, l);
        if (x == o || x->mfObjFree())
            continue;
        if (IsFireObjective(x) || (x->name && !strncasecmp(x->name, "OB_Fightin", 10)))
            return true;
    }
    return false;
}

// Planning times are kept in an integer variable of the objective, in tenths of a second: 12.34 is
// stored as 123.
int TenthsNow() { return (int)(Now() * 10.0f); }

// ---------------------------------------------------------------- control

void Fighting_Control_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    if (proc)
        proc->ResultFrame.i_result = 0;
    if (!owner)
        return;
    // A scheduled think is left alone unless it is more than a second overdue. Otherwise the
    // control is scheduled for now, which restarts one that has dropped out of the think list.
    if (owner->thinkLink.mfIsSetUp() && !owner->thinkLink.mfIsEmpty() && !(owner->nextthink + 1.0f < Now()))
        return;
    owner->mfSetNextThink(Now());
}

// Twice a second, readies a weapon and proposes a fight against each recently noticed enemy on the
// list. The chosen proposal comes back through S_BeginNewFighting.
void Fighting_Control_Think(CIdealObject* owner, CWorld_Event* source, CIdeal_Procedure_Object* proc)
{
    RunLabelled("AIF_OBJ_Fighting_Control_Think", [&] {
        CIdeal_Objective_Object* c = AsObjective(owner);
        CSObject* bot = BotOf(owner);
        if (!c || !bot)
            return;
        CIdeal_AI_World* w = c->world;
        // Set before the tests below, so that an early return does not stop the control's
        // thinking.
        c->mfSetNextThink(Now() + 0.5f);
        CIdeal_Objective_Object* m = w->main_objective;
        // The main objective already sits one or two levels below this control, so no further
        // fight is proposed.
        if (m && m->parent_objective && (m->parent_objective == c || m->parent_objective->parent_objective == c))
            return;
        if (bot->health <= 0) {
            if (proc)
                proc->ResultFrame.i_result = 0;
            c->mfSetNextThink(Now() + 0.5f);
            return;
        }
        SelectFightingWeapon(c, GetFightingWeights_AND_Weapons);
        CIdeal_Circumstance_Object* near = c->mfGetCircumstance("C_Nearst_Enemy", nullptr);
        CIdeal_Sentence_Object* s = near && near->last_value > 0 ? c->mfGetSentence("S_BeginNewFighting") : nullptr;
        if (s) {
            SPossibleOperation* g = ProposeGroup(w, 5, source);
            const int k = w->mfGetSkill(1);
            // The eagerness to fight grows with skill: -100, -25, 50 and 125 for skills 0 to 3.
            // Enemies of ObjectType 41 get the opposite sign, so at skill 3 they are put off by
            // 125.
            const float bonus = 75.0f * (float)k - 100.0f;
            for (int i = 0; g && (float)i < near->last_value && i < 24; i++) {
                CSObject* e = near->mfGetVarEntity(i);
                if (!e)
                    continue;
                CIdeal_Circumstance_Object* st = c->mfGetCircumstance("C_EnemyState", e);
                // Enemies without news for more than 25 seconds are passed over. A fight gives up
                // on its enemy after 30.
                if (!st || !CircumstanceEntity(st) || Now() - st->mfGetFloat(11) > 25.0f)
                    continue;
                // Null means the pool of operations is used up, so trying the remaining enemies
                // would be pointless.
                if (!AddAlternative(w, g, source, s, nullptr, e, 0, nullptr, e->ObjectType == 41 ? -bonus : bonus))
                    break;
            }
        }
        c->mfSetNextThink(Now() + 0.5f);
    });
}

// Reacts between thinks. Mailbox events about enemies bring the next think forward, and an item
// the bot itself took makes it choose its weapon again.
void Fighting_Control_event_entry(CIdealObject* owner, CWorld_Event* v, CIdeal_Procedure_Object*)
{
    RunLabelled("AIF_OBJ_Fighting_Control_event_entry", [&] {
        CIdeal_Objective_Object* c = AsObjective(owner);
        if (!c || !v)
            return;
        if (v->event_type == 27 && (v->event_sub_type == 1 || (v->event_sub_type >= 3 && v->event_sub_type <= 5))) {
            // A think due within a tenth of a second is near enough and stays as scheduled.
            if (c->nextthink > Now() + 0.1f)
                c->mfSetNextThink(Now());
        } else if (v->event_type == 29 && v->event_sub_type == 1) {
            v->mfCheckActors();
            if (v->actor_owner && v->actor_owner == BotOf(c))
                SelectFightingWeapon(c, GetFightingWeights_AND_Weapons);
        }
    });
}

// ---------------------------------------------------------------- sentences

void S_BeginNewFighting(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (!owner || owner->mfClassTag() != E_IO_Sentence || !owner->world)
        return;
    // The chosen operation carries the enemy as its subject; without it there is nobody to fight.
    SPossibleOperation* p = static_cast<CIdeal_Sentence_Object*>(owner)->chosen_operation;
    if (!p || !p->Subj)
        return;
    CSObject* e = p->Subj;
    CIdeal_AI_World* w = owner->world;
    // A running fight is turned to the new enemy instead of starting a second one. One already
    // marked free does not count.
    CIdeal_Objective_Object* f = AsObjective(owner->mfFindObject("OB_Fighting", nullptr, E_IO_Objective, true));
    if (f && f->mfObjFree())
        f = nullptr;
    // Already fighting this enemy: the deadline and planning time stay, so repeated proposals do
    // not prolong the fight.
    if (f && f->mfGetEnemy() == e)
        return;
    if (!f)
        f = w->mfCreateObjective("OB_Fighting", 1, 0, nullptr);
    if (!f)
        return;
    if (CIdeal_Objective_Object* parent = AsObjective(p->Parent))
        f->parent_objective = parent;
    SetEnemy(f, e);
    f->TargetsFild.move_to = 1;
    // Fighting_Check ends the fight with code 5 once these 35 seconds are over.
    f->TargetsFild.targ_time = Now() + 35.0f;
    // Variable 1 holds the last planning time in tenths. Dated 0.2 seconds back, it lets the timed
    // replanning in Fighting_Check come due 1.8 seconds from now.
    f->mfSetVarInt(1, (int)(Now() * 10.0f - 2.0f));
    f->mfSetNextThink(Now() + 0.1f);
}

// The fire objective for the weapon against the enemy under the fight.
void StartFire(CIdeal_AI_World* w, CIdeal_Objective_Object* f, int weapon, CSObject* e, CIdealObject* caller)
{
    const char* name = FireObjectiveName(weapon);
    // Fire objectives for another weapon or enemy are freed before the wanted one is requested, so
    // they do not run beside it.
    RemoveOtherFireObjectives(name, e, caller);
    if (CIdeal_Objective_Object* x = w->mfCreateObjective(name, 1, 0, f))
        SetEnemy(x, e);
}

void S_NewLowFighting(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (!owner || owner->mfClassTag() != E_IO_Sentence || !owner->world)
        return;
    // Reads what ProposeStyles stored: the enemy as subject, the style's objective name as text,
    // the weapon as number and the fight as parent.
    SPossibleOperation* p = static_cast<CIdeal_Sentence_Object*>(owner)->chosen_operation;
    if (!p || !p->Subj || !p->sP)
        return;
    CIdeal_AI_World* w = owner->world;
    CSObject* e = p->Subj;
    CIdeal_Objective_Object* f = AsObjective(p->Parent);
    const int weapon = p->iP;
    CIdeal_Objective_Object* n = w->mfCreateObjective(p->sP, 1, 2, f);
    if (!n)
        return;
    // The style hangs under the fight, which lets Fighting_Check recognize it as the main
    // objective's parent link. Shooting starts beside it; without a fight the style runs alone.
    if (f) {
        n->parent_objective = f;
        StartFire(w, f, weapon, e, owner);
    }
    SetWeaponWish(w, weapon);
    SetEnemy(n, e);
    n->TargetsFild.move_to = 1;
    n->TargetsFild.targ_time = Now() + 35.0f;
    CIdeal_Circumstance_Object* st = (f ? (CIdealObject*)f : (CIdealObject*)n)->mfGetCircumstance("C_EnemyState", e);
    CSObject* bot = BotOf(owner);
    // The target value is the distance to the enemy's last known position, at least 100. Without a
    // state or bot it falls back to 700.
    if (st && bot)
        n->TargetsFild.targ_value = std::fmax(Distance(bot->origin, st->mPoints[0]), 100.0f);
    else
        n->TargetsFild.targ_value = 700;
}

void S_DuringSooting(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (!owner || owner->mfClassTag() != E_IO_Sentence || !owner->world)
        return;
    SPossibleOperation* p = static_cast<CIdeal_Sentence_Object*>(owner)->chosen_operation;
    if (!p || !p->Subj)
        return;
    // Starts shooting without choosing a style. The weapon wish below is made even when the
    // operation has no fight as parent.
    if (CIdeal_Objective_Object* f = AsObjective(p->Parent))
        StartFire(owner->world, f, p->iP, p->Subj, owner);
    SetWeaponWish(owner->world, p->iP);
}

// ---------------------------------------------------------------- the fight

void Fighting_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    // First tests the reasons to end the fight, then decides whether to plan styles, add shooting
    // to a running style, or leave things as they are. Result 0 means the fight goes on; the other
    // codes come with a text.
    RunLabelled("AIF_OBJ_Fighting_Check", [&] {
        CIdeal_Objective_Object* f = AsObjective(owner);
        CSObject* bot = BotOf(owner);
        if (!f || !proc)
            return;
        auto end = [&](int code, const char* text) {
            proc->ResultFrame.i_result = code;
            proc->ResultFrame.s_result = text;
        };
        end(0, nullptr);
        if (!bot || bot->health <= 0 || !f->TargetsFild.Enemy)
            return end(-1, "BOT_DIE_OR_NULL_ENEMY");
        CSObject* e = f->mfGetEnemy();
        // The bot's own enemy follows the fight, and becomes null when the fight's enemy is no
        // longer valid.
        bot->enemy = e;
        CIdeal_Circumstance_Object* st = e ? f->mfGetCircumstance("C_EnemyState", e) : nullptr;
        if (!st || !CircumstanceEntity(st))
            return end(-1, "NO_ENEMY_Circumstance!");
        // The death event sets the estimate to 0 while hits stop at 2, so this answers to a
        // reported death and not to counted damage.
        if (st->mfGetFloat(6) < 1)
            return end(-1, "ENEMY_DIE!!!");
        const float now = Now();
        if (f->TargetsFild.targ_time < now)
            return end(5, "FIGHTING_END_TIME_OUT");
        // Teams matter from game type 3 up; below that an equal team number does not end a fight.
        if (gServer.mfGetGameType() >= 3 && bot->mTeam == e->mTeam)
            return end(14, "FIGHTING_END_ENEMY_IS_NOT_ENEMY");
        if (st->mfGetFloat(11) + 30.0f < now)
            return end(15, "FIGHTING_END_ENEMY_LOST");
        CIdeal_AI_World* w = f->world;
        CIdeal_Objective_Object* m = w->main_objective;
        int style = -1;
        // A style counts as running when the main objective is a direct child of this fight and
        // has one of the three style names.
        if (m && m->parent_objective == f)
            for (int k = 0; k < 3 && style < 0; k++)
                if (NameIs(m, kStyleNames[k]))
                    style = k;
        bool firing = false;
        SListLink* head = &w->LiveLists[E_IO_Objective];
        // Looks for a live child of this fight whose name ends in "_Fire". The main objective is
        // left out, since it was judged as a style above.
        for (SListLink* l = head->mpNext; l != head && !firing; l = l->mpNext) {
            auto* x = LINK_OWNER(CIdeal_Objective_Object, kindLink, l);
            size_t len = x->name ? strlen(x->name) : 0;
            firing = x != m && !x->mfObjFree() && x->parent_objective == f && len > 5 &&
                     !strcasecmp(x->name + len - 5, "_Fire");
        }
        const int seen = (int)st->last_value;
        enum { NOTHING, PLAN, SHOOT } act = NOTHING;
        // With neither style nor shooting, plan at once. With a style but no shooting, shoot if
        // the enemy is in sight. With shooting but no style, plan again after 2 seconds: a stored
        // 1000 means time 100, so planning comes due after 102.
        if (style < 0 && !firing)
            act = PLAN;
        else if (seen == 1 && style >= 0 && !firing)
            act = SHOOT;
        else if ((float)f->mfGetVarInt(1) * 0.1f + 2.0f < now && style < 0)
            act = PLAN;
        if (act == NOTHING)
            return;
        SStyleWeights s = Weights(f, GetFightingWeights_AND_Weapons);
        CIdeal_Sentence_Object* shoot = f->mfGetSentence("S_DuringSooting");
        if (act == PLAN) {
            f->mfSetVarInt(1, TenthsNow());
            SPossibleOperation* g = ProposeStyles(f, s);
            // Shooting without a style competes in the same group as the styles, with a fixed
            // bonus of 100 and the duel weapon.
            if (g && shoot)
                AddAlternative(w, g, nullptr, shoot, f, e, s.weapon[0], nullptr, 100);
        } else if (shoot) {
            // The shot uses the weapon weighted for the running style, so fire and movement fit
            // together.
            int weapon = style == 2 ? s.weapon[2] : style == 1 ? s.weapon[1] : s.weapon[0];
            if (SPossibleOperation* op = w->mfAddPossibleOperation(nullptr, shoot, f, 3, e, 0, weapon, nullptr)) {
                // Goes onto the world's list on its own, not into a group, so it adds to the
                // running style instead of competing with it.
                op->sibling.mfLinkBack(&w->OperationList);
                op->plus = 100;
            }
        }
    });
}

void Fighting_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    RunLabelled("AIF_OBJ_Fighting_GetTargetsFild", [&] {
        // Proposes the styles on request, with the same weights as a planned check but without
        // touching the planning time.
        if (CIdeal_Objective_Object* f = AsObjective(owner))
            ProposeStyles(f, Weights(f, GetFightingWeights_AND_Weapons));
    });
}

void Fighting_CheckChild(CIdealObject* owner, CWorld_Event* v, CIdeal_Procedure_Object*)
{
    // Reacts to the end of a child: the event carries the child as data and its result as command.
    // Children that are not one of the three styles are ignored. The result decides whether the
    // fight ends, waits, or proposes styles again.
    RunLabelled("AIF_OBJ_Fighting_CheckChild", [&] {
        CIdeal_Objective_Object* f = AsObjective(owner);
        CIdeal_Objective_Object* k = v ? AsObjective((CIdealObject*)v->data) : nullptr;
        if (!f || !k)
            return;
        int style = -1;
        for (int i = 0; i < 3; i++)
            if (NameIs(k, kStyleNames[i]))
                style = i;
        if (style < 0)
            return;
        SStyleWeights s = Weights(f, GetFightingWeights_AND_Weapons);
        const int r = v->i_command;
        switch (r) {
        case 1: case 2: case 6:
            f->mfSetObjFree(1);
            return;
        case 11:
            // The new planning time puts off the timed replanning, and nothing is proposed now.
            f->mfSetVarInt(1, TenthsNow());
            return;
        case 7:
            // Result 7 ends the fight after the evading style; after the other two it leads to a
            // new proposal with the same style still allowed.
            if (style == 2) {
                f->mfSetObjFree(1);
                return;
            }
            break;
        case 5: case 8: case 9:
            break;
        default:
            // Results not listed above take the style that just ended out of the next proposal.
            s.weapon[style] = 0;
            s.weight[style] = -1000;
            break;
        }
        if (CSObject* e = f->mfGetEnemy()) {
            CIdeal_Circumstance_Object* st = f->mfGetCircumstance("C_EnemyState", e);
            if (st && CircumstanceEntity(st) && (int)st->last_value == 0) {
                // With the enemy out of sight, duel and evasion are dropped, which leaves
                // OB_FightingPros as the style that can be proposed.
                s.weapon[0] = s.weapon[2] = 0;
                s.weight[0] = s.weight[2] = -1000;
            }
        }
        ProposeStyles(f, s);
    });
}

void Fighting_Event_Entry(CIdealObject* owner, CWorld_Event* v, CIdeal_Procedure_Object* proc)
{
    RunLabelled("AIF_OBJ_Fighting_Event_Entry", [&] {
        CIdeal_Objective_Object* f = AsObjective(owner);
        if (!f || !v)
            return;
        CSObject* e = f->mfGetEnemy();
        v->mfCheckActors();
        // Events about others do not concern this fight, even if they are enemies too.
        if (!e || v->actor != e)
            return;
        if (v->event_type == 6) {
            if (proc)
                proc->ResultFrame.i_result = 0;
            f->mfSetObjFree(1);
        } else if (v->event_type == 27 && (v->event_sub_type == 1 || v->event_sub_type == 4)) {
            // Dates the last planning 10 seconds back, more than the 2 second pause, so the next
            // check may plan again if no style is running.
            f->mfSetVarInt(1, (int)(Now() * 10.0f - 100.0f));
        }
    });
}

// The last number is the procedure's role: checks share 31, event entries 34 and sentence
// procedures 50. The names are what the registry knows them by.
CAIFunction gfControlCheck(Fighting_Control_Check, GetAIFunctionRegistry(), "Fighting_Control_Check", 3, 31);
CAIFunction gfControlThink(Fighting_Control_Think, GetAIFunctionRegistry(), "Fighting_Control_Think", 3, 1);
CAIFunction gfControlEvent(Fighting_Control_event_entry, GetAIFunctionRegistry(), "Fighting_Control_event_entry", 3, 34);
CAIFunction gfFightCheck(Fighting_Check, GetAIFunctionRegistry(), "Fighting_Check", 3, 31);
CAIFunction gfFightTargets(Fighting_GetTargetsFild, GetAIFunctionRegistry(), "Fighting_GetTargetsFild", 3, 32);
CAIFunction gfFightChild(Fighting_CheckChild, GetAIFunctionRegistry(), "Fighting_CheckChild", 3, 33);
CAIFunction gfFightEvent(Fighting_Event_Entry, GetAIFunctionRegistry(), "Fighting_Event_Entry", 3, 34);
CAIFunction gfBeginFight(S_BeginNewFighting, GetAIFunctionRegistry(), "S_BeginNewFighting", 2, 50);
CAIFunction gfNewLowFight(S_NewLowFighting, GetAIFunctionRegistry(), "S_NewLowFighting", 2, 50);
CAIFunction gfDuringShoot(S_DuringSooting, GetAIFunctionRegistry(), "S_DuringSooting", 2, 50);

} // namespace

// A group of the kind on the world's list.
SPossibleOperation* ProposeGroup(CIdeal_AI_World* w, int kind, CWorld_Event* source)
{
    // A group has neither sentence nor subject of its own. It goes onto the world's list, and the
    // alternatives hang below it.
    SPossibleOperation* g = w->mfAddPossibleOperation(source, nullptr, nullptr, kind, nullptr, 0, 0, nullptr);
    if (g)
        g->sibling.mfLinkBack(&w->OperationList);
    return g;
}

SPossibleOperation* AddAlternative(CIdeal_AI_World* w, SPossibleOperation* g, CWorld_Event* source, CIdealObject* s,
                                   CIdealObject* parent, CSObject* subject, int iP, const char* sP, float plus)
{
    // The alternative takes over the group's kind and is linked into the group, not into the
    // world's list. When the pool is empty the result is null and the group keeps what it has.
    SPossibleOperation* op = w->mfAddPossibleOperation(source, s, parent, g->mfKind(), subject, 0, iP, sP);
    if (!op)
        return nullptr;
    op->sibling.mfLinkBack(&g->alternatives);
    op->plus = plus;
    return op;
}

void PushProcedureLabel(const char* label)
{
    if (gpSystem)
        gpSystem->mfPushHistory("%s", label);
}

const char* FireObjectiveName(int weapon) { return weapon >= 1 && weapon <= 8 ? kFireNames[weapon] : kFireNames[0]; }

void SetWeaponWish(CIdeal_AI_World* w, int weapon)
{
    // Weapons 1 to 8 set bits 16 to 23 of the latched buttons, so weapon 3 sets bit 18. Weapon 0
    // asks for nothing and leaves the buttons as they are.
    if (w && weapon >= 1 && weapon <= 8)
        w->knock_info.Direct_latched_buttons |= 1u << (15 + weapon);
}

bool IsFireObjective(CIdealObject* o)
{
    if (!o || !o->name)
        return false;
    // Every fire objective's name ends in "_Fire": most objectives are
    // turned away by that before the names are compared.
    const size_t len = strlen(o->name);
    // The length test also keeps the pointer to the last five characters inside the name.
    if (len < 5 || strcasecmp(o->name + len - 5, "_Fire"))
        return false;
    for (const char* n : kFireNames)
        if (!strcasecmp(o->name, n))
            return true;
    return false;
}

// Frees the fire objectives in the caller's world except those with this name against this enemy,
// and returns how many went. Without a name they are freed whatever their enemy. One call handles
// at most 64.
int RemoveOtherFireObjectives(const char* name, CSObject* enemy, CIdealObject* caller)
{
    if (!caller || !caller->world)
        return 0;
    SListLink* head = &caller->world->LiveLists[E_IO_Objective];
    // Freeing unlinks from the kind list: collect first.
    CIdealObject* doomed[64];
    int n = 0;
    for (SListLink* l = head->mpNext; l != head && n < 64; l = l->mpNext) {
        auto* x = LINK_OWNER(CIdeal_Objective_Object, kindLink, l);
        if (x->mfObjFree() || !IsFireObjective(x))
            continue;
        // The stored enemy is checked through its reference first, so a pointer that no longer
        // holds does not pass for the wanted enemy.
        if (x->TargetsFild.EnemyRef.mfCheck(x->TargetsFild.Enemy) != enemy || !name || strcasecmp(x->name, name))
            doomed[n++] = x;
    }
    for (int i = 0; i < n; i++)
        doomed[i]->mfFree();
    return n;
}

// Wishes for the weapon of the heaviest style before a fight begins. Returns the weapon, -1 when
// the bot is dead or another fight runs, and -2 when an argument or the world is missing.
int SelectFightingWeapon(CIdeal_Objective_Object* o, FightingWeightsProc w)
{
    if (!o || !w || !o->world)
        return -2;
    CSObject* bot = BotOf(o);
    if (!bot || bot->health <= 0)
        return -1;
    if (OtherFightRuns(o))
        return -1;
    CIdeal_Circumstance_Object* near = o->mfGetCircumstance("C_Nearst_Enemy", nullptr);
    CSObject* e = near && near->last_value > 0 ? near->mfGetVarEntity(0) : nullptr;
    // Without an enemy the bot stands in for it. The distance is then 0, which the weights
    // procedure replaces by 256, so a weapon is readied for middle range.
    SetEnemy(o, e ? e : bot);
    SStyleWeights s = Weights(o, w);
    // Starts with the second style, and another must be strictly heavier to replace it. Weights of
    // 20, 20 and 40 choose the third style's weapon; three equal weights keep the second's.
    int weapon = s.weapon[1], weight = s.weight[1];
    if (s.weight[1] < s.weight[0])
        weapon = s.weapon[0], weight = s.weight[0];
    if (weight < s.weight[2])
        weapon = s.weapon[2];
    SetWeaponWish(o->world, weapon);
    return weapon;
}

// Rates the three styles from distance, height and health, and picks the best weapon for each
// style separately. The weights given out are those of the situation; the weapon scores serve the
// choice of weapon and are not returned.
void GetFightingWeights_AND_Weapons(CIdeal_Objective_Object* f, int* duelWeapon, int* duelWeight, int* prosWeapon,
                                    int* prosWeight, int* evasWeapon, int* evasWeight)
{
    RunLabelled("GetFightingWeights_AND_Weapons", [&] {
        CSObject* b = BotOf(f);
        CSObject* e = f ? f->mfGetEnemy() : nullptr;
        // Returns without touching the outputs, so callers must set them beforehand, as
        // SStyleWeights does with zeros.
        if (!b || !e)
            return;
        float dz = b->origin[2] - e->origin[2];
        float dist = Distance(b->origin, e->origin);
        // Avoids the division by zero below. The height share becomes 1, which gives the full
        // three height steps.
        if (dist == 0) {
            dz = 256;
            dist = 256;
        }
        const float h = dz / dist;
        const float hp = b->health;
        int d = 0, p = 0, ev = 0;
        // Near and healthy favours the second style strongly: health 100 gives 50 * 10 + 70 = 570,
        // while health 50 or less gives evasion 20. A distance of exactly 512 falls through to the
        // last two branches.
        if (dist < 512) {
            if (hp > 50)
                p = (int)((hp - 50) * 10 + 70);
            else
                ev = 20;
        } else if (dist > 512 && dist < 1024) {
            d = 10;
            if (hp < 20)
                ev = 30;
        } else if (hp < 20) {
            ev = 40;
        } else {
            d = 20;
        }
        // Counts how far the bot stands above the enemy, from 0 to 3. A height share of 0.6 makes
        // two steps and adds 20 to the duel weight; level or below adds nothing.
        const int steps = (h > 0) + (h > 0.5f) + (h > 0.7f);
        d += 10 * steps;

        // A weapon must beat these starting scores to be taken; otherwise the style keeps weapon
        // 0.
        float best[3] = { -300, -500, -200 };
        int weapon[3] = { 0, 0, 0 };
        const short* ammo = b->ps ? b->ps->ammo : nullptr;
        const int owned = b->ps ? b->ps->stats[7] : 0;
        const float q = GetVariableValue("w_sonic_shot_size");
        auto has = [&](int k) {
            // Without a player state this is false for every weapon, which is why the ammunition
            // can be read below without a null test. Weapon 8 needs more than one shot's worth,
            // the others more than nothing.
            if (!ammo || !(owned & kOwnedBit[k]))
                return false;
            return k == 8 ? (float)ammo[kAmmoSlot[k]] > q : ammo[kAmmoSlot[k]] > 0;
        };
        // Offers a weapon to the styles, leaving out the second one when pros is false. The
        // comparison is strict, so on equal scores the weapon tried earlier stays: the order is 4,
        // 2, 8, 5, 3, 1, 6, 7.
        auto take = [&](int k, float sd, float sp, float se, bool pros = true) {
            const float v[3] = { d + sd, p + sp, ev + se };
            for (int i = 0; i < 3; i++)
                if ((i != 1 || pros) && v[i] > best[i])
                    best[i] = v[i], weapon[i] = k;
        };
        auto a = [&](int k) { return (float)ammo[kAmmoSlot[k]]; };
        // Weapon 4 gains duel score with distance, and the bands add up: beyond 2048 with more
        // than 5 rounds it reaches 30 + 10 + 20 + 40 = 100.
        if (has(4)) {
            float sd = 20, sp = 15, se = 10;
            if (a(4) > 5)
                sd = 30, sp = 20, se = 20;
            if (dist > 512)
                sd += 10, sp += 5, se += 10;
            if (dist > 1024)
                sd += 20;
            if (dist > 2048)
                sd += 40;
            take(4, sd, sp, se);
        }
        // Weapon 2 is rated for close quarters: at distance 150 with more than 10 rounds the
        // second style gets 20 + 10 + 30 + 30 = 90.
        if (has(2)) {
            float sd = 5, sp = 10, se = 2;
            if (dist < 1024)
                sp = 20;
            if (a(2) > 10)
                sp += 10;
            if (dist < 512)
                sp += 30, sd = 20, se = 22;
            if (dist < 200)
                sp += 30;
            take(2, sd, sp, se);
        }
        // Ammunition is measured in shots of size q. The distance bands add up: at 1100 with more
        // than three shots the duel score is 90 and the evasion score 135. It is not offered to
        // the second style.
        if (has(8)) {
            float sd = 20, se = 25;
            if (a(8) > 2 * q)
                sd = 30, se = 35;
            if (a(8) > 3 * q)
                se += 10;
            if (dist < 512)
                sd -= 30;
            if (dist > 512)
                sd += 30;
            if (dist > 1024)
                sd += 30;
            if (dist > 2048)
                sd += 30;
            if (dist < 256)
                se -= 20;
            if (dist > 256)
                se += 30;
            if (dist > 512)
                se += 30;
            if (dist > 1024)
                se += 30;
            take(8, sd, 0, se, false);
        }
        if (has(5)) {
            const float g = 10.0f * (float)steps;
            float sd = g + 15, sp = g + 20, se = g + 15;
            if (a(5) > 5)
                sd += 15, sp = 10, se += 5;
            // The bands exclude each other. Weapon 5 loses score under 150 units and is rated best
            // from there up to 512.
            if (dist < 150)
                sd -= 30, sp -= 30;
            else if (dist < 512)
                sd += 30, sp += 30, se += 50;
            else if (dist < 1024)
                sd += 10, se += 20;
            else
                sd -= 20;
            take(5, sd, sp, se);
        }
        if (has(3)) {
            float k = 0;
            // Firing uphill costs 60 beyond 200 units and 10 nearer. The height steps are 0
            // whenever the share is negative, so penalty and height bonus do not meet.
            if (h < 0)
                k = dist > 200 ? -60.0f : -10.0f;
            k += 30.0f * (float)steps;
            float sd = k + 15, sp = k, se = k + 35;
            if (a(3) > 5)
                sd += 5, se += 15;
            if (dist < 256)
                sd += 10, se += 15;
            else if (dist < 512)
                se += 15;
            else if (dist < 1024)
                sd -= 10;
            else
                sd -= 20, se -= 15;
            take(3, sd, sp, se);
        }
        // Weapon 1 suits the second style at short range: at distance 200 with 60 rounds it gets
        // 50 + 20 + 20 = 90 there and 55 for the duel.
        if (has(1)) {
            float sd = 15, sp = 40, se = 5;
            if (a(1) > 15)
                sd = 20, sp = 50;
            if (a(1) > 50)
                sd += 15, sp += 20;
            if (dist < 256)
                sd += 20, sp += 20;
            else if (dist < 512)
                sd += 10, sp += 10;
            take(1, sd, sp, se);
        }
        // The ammunition steps add up while the distance bands exclude each other. Over 100 rounds
        // the duel score is 50 before distance, and under 256 units it becomes 70.
        if (has(6)) {
            float sd = 15, sp = 10, se = 5;
            if (a(6) > 15)
                sd = 30, sp = 20, se = 10;
            if (a(6) > 50)
                sd += 10, sp += 5, se += 25;
            if (a(6) > 100)
                sd += 10, sp += 5;
            if (dist < 256)
                sd += 20, sp += 20, se += 15;
            else if (dist < 512)
                sd += 10, sp += 10, se += 25;
            take(6, sd, sp, se);
        }
        if (has(7)) {
            float sd = 15, sp = 0, se = 5;
            if (a(7) > 15)
                sd = 30, sp = 15, se = 10;
            if (a(7) > 50)
                sd += 10, sp += 45, se += 25;
            if (a(7) > 100)
                sd += 10, sp += 25;
            // The duel score grows by 0.04 per unit of distance, 40 at 1000 units, and stops at 80
            // from 2000 on.
            sd += std::fmin(dist, 2000.0f) * 0.04f;
            take(7, sd, sp, se);
        }
        // Each output may be null, so a caller can ask for just the values it needs.
        if (duelWeapon)
            *duelWeapon = weapon[0];
        if (duelWeight)
            *duelWeight = d;
        if (prosWeapon)
            *prosWeapon = weapon[1];
        if (prosWeight)
            *prosWeight = p;
        if (evasWeapon)
            *evasWeapon = weapon[2];
        if (evasWeight)
            *evasWeight = ev;
    });
}
