// The characters' fighting objectives: the control that picks an enemy by
// the character's numbers, the fight's check that plans styles and keeps
// shooting, its style proposals and its child check. One body per role; the
// character's rows in the static procedure table bind each name to it.
#include <cmath>
#include <cstring>
#include <strings.h>
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/AIFunctionTable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/CharacterProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/FightProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"

namespace {

float Now() { return gPrGlobals.time; }

// The control think's numbers.
struct SControl
{
    // One character's tuning: seconds between thinks, the penalty for a dead enemy, the bonus per
    // missing health point, the near range as a box half-side and a squared radius, the bonus lost
    // per squared unit of distance, and the weight of the skill digit.
    float interval, dead, lowHealth, box, radius2, distance, skill;
};
// Rows are indexed by ECharacter, so their order must follow the enum, as it must in the tables
// below. The near bonus is 400 - d2 * distance: at the edge of the radius it has fallen to 0 for
// the first three rows, to 100 for Ron and to 10 for Gregor.
constexpr SControl kControl[CH_COUNT] = {
    { 0.5f, 200, 8, 400, 160000, 0.0025f, 19 },        // Baster
    { 0.3f, 300, 12, 400, 160000, 0.0025f, 29 },       // Mario
    { 0.5f, 200, 8, 400, 160000, 0.0025f, 17 },        // Lr300
    { 0.5f, 250, 18, 300, 90000, 1.0f / 300, 25 },     // Ron
    { 0.5f, 250, 18, 300, 90000, 1.3f / 300, 12 },     // Gregor
};
// Mario and Lr300 always weigh and keep shooting a while after losing sight.
bool Persistent(ECharacter ch) { return ch == CH_MARIO || ch == CH_LR300; }

const FightingWeightsProc kWeightsProc[CH_COUNT] = {
    Baster_GetFightingWeights_AND_Weapons, Mario_GetFightingWeights_AND_Weapons, Lr300_GetFightingWeights_AND_Weapons,
    Ron_GetFightingWeights_AND_Weapons, Gregor_GetFightingWeights_AND_Weapons,
};
const char* const kThinkLabel[CH_COUNT] = {
    "AIF_OBJ_Fighting_Control_Think", "AIF_OBJ_Mario_Fighting_Control_Think", "AIF_OBJ_Fighting_Control_Think",
    "AIF_OBJ_Fighting_Control_Think", "AIF_OBJ_Gregor_Fighting_Control_Think",
};
const char* const kEventLabel[CH_COUNT] = {
    "AIF_OBJ_Fighting_Control_event_entry", "AIF_OBJ_Mario_Fighting_Control_event_entry",
    "AIF_OBJ_Fighting_Control_event_entry", "AIF_OBJ_Fighting_Control_event_entry",
    "AIF_OBJ_Gregor_Fighting_Control_event_entry",
};

// Index 0, 1 or 2 means the same style here, in kStyleSentences and in both arrays of SStyles;
// FightCheck and FightChild turn a running objective's name back into that index.
const char* const kStyleNames[3] = { "OB_FightingDuel", "OB_FightingPros", "OB_FightingEvas" };
const char* const kStyleSentences[3] = { "S_NewDuel", "S_NewPros", "S_NewEvas" };
// A circumstance holds at most this many entity atoms.
enum { MAX_ATOMS = 24 };

// The class tag is checked before the static_cast, so null or an object of another kind gives null
// and callers need one test only.
CIdeal_Objective_Object* AsObjective(CIdealObject* o)
{
    return o && o->mfClassTag() == E_IO_Objective ? static_cast<CIdeal_Objective_Object*>(o) : nullptr;
}
CSObject* BotOf(CIdealObject* o) { return o && o->world ? (CSObject*)o->world->Bot : nullptr; }
bool NameIs(const CIdealObject* o, const char* name) { return o && o->name && !strcasecmp(o->name, name); }
// The least length must be 5 or more, or name + n - 5 would point before the text. Callers pass 6,
// so a bare "_Fire" does not count.
bool EndsInFire(const char* name, size_t least)
{
    const size_t n = name ? strlen(name) : 0;
    return n >= least && !strcasecmp(name + n - 5, "_Fire");
}

// Weapon and weight per style. A weight of exactly -1000 takes the style out of the proposals; any
// other value, 0 and negatives included, leaves it in.
struct SStyles
{
    int weapon[3] = { 0, 0, 0 };
    int weight[3] = { 0, 0, 0 };
};
SStyles Weigh(ECharacter ch, CIdeal_Objective_Object* f)
{
    SStyles s;
    kWeightsProc[ch](f, &s.weapon[0], &s.weight[0], &s.weapon[1], &s.weight[1], &s.weapon[2], &s.weight[2]);
    return s;
}

// The styles as alternatives of one group; the group (null when the pool
// is out).
SPossibleOperation* ProposeStyles(CIdeal_Objective_Object* f, const SStyles& s, CIdealObject* groupParent,
                                  float prosExtra = 0)
{
    CIdeal_AI_World* w = f->world;
    // The group goes on the world's list before it has alternatives and is returned even if each
    // style gets skipped, so a non-null result says only that the pool had room.
    SPossibleOperation* g = w->mfAddPossibleOperation(nullptr, nullptr, groupParent, 2, nullptr, 0, 0, nullptr);
    if (!g)
        return nullptr;
    g->sibling.mfLinkBack(&w->OperationList);
    CSObject* e = f->mfGetEnemy();
    for (int k = 0; k < 3; k++) {
        if (s.weight[k] == -1000)
            continue;
        CIdeal_Sentence_Object* st = f->mfGetSentence(kStyleSentences[k]);
        if (!st)
            continue;
        AddAlternative(w, g, nullptr, st, f, e, s.weapon[k], kStyleNames[k],
                       (float)s.weight[k] + (k == 1 ? prosExtra : 0));
    }
    return g;
}

// ---------------------------------------------------------------- control

void ControlThink(ECharacter ch, CIdealObject* owner, CWorld_Event* source)
{
    try {
        CIdeal_Objective_Object* c = AsObjective(owner);
        CSObject* bot = BotOf(owner);
        if (!c || !bot)
            return;
        const SControl& k = kControl[ch];
        CIdeal_AI_World* w = c->world;
        // Set before the early returns below, so the control keeps thinking while a fight runs or
        // no enemy is known.
        c->mfSetNextThink(Now() + k.interval);
        CIdeal_Objective_Object* m = w->main_objective;
        // A fight of this control is already the main objective, either directly or through one of
        // its children, so no second one is proposed.
        if (m && m->parent_objective && (m->parent_objective == c || m->parent_objective->parent_objective == c))
            return;
        // Done before enemies are looked up, so the weapon choice is kept up even with nobody to
        // fight.
        SelectFightingWeapon(c, kWeightsProc[ch]);
        CIdeal_Circumstance_Object* near = c->mfGetCircumstance("C_Nearst_Enemy", nullptr);
        if (!near || !(near->last_value > 0))
            return;
        CIdeal_Sentence_Object* s = c->mfGetSentence("S_BeginNewFighting");
        if (!s)
            return;
        SPossibleOperation* g = ProposeGroup(w, 5, source);
        if (!g)
            return;
        // With Baster's 19, skill digit 9 gives 71, digit 5 gives -5 and digit 0 gives -100. The
        // sign is turned for ObjectType 41 below, so low skill favours those enemies and high
        // skill the others.
        const float bias = k.skill * (float)w->mfGetSkill(1) - 100;
        // last_value holds the number of enemies as a float; the cap keeps the index within the
        // atoms of the circumstance.
        for (int i = 0; (float)i < near->last_value && i < MAX_ATOMS; i++) {
            CSObject* e = near->mfGetVarEntity(i);
            if (!e)
                continue;
            CIdeal_Circumstance_Object* st = c->mfGetCircumstance("C_EnemyState", e);
            if (!st || !CircumstanceEntity(st))
                continue;
            // The health the bot believes the enemy has, not the entity's own. For Mario a value
            // of 10 adds (30 - 10) * 12 = 240 and 25 adds 60; above 25 nothing is added.
            const float h = st->mfGetFloat(6);
            float plus = 0;
            if (h <= 0)
                plus -= k.dead;
            else if (h <= 25)
                plus += (30 - h) * k.lowHealth;
            if ((int)st->last_value == 1 && h > 0) {
                plus += 100;
                // Distance runs from the bot to the point stored in the enemy state. For Baster an
                // enemy 200 units away has d2 = 40000 and gains 400 - 100 = 300 on top of the 100.
                const float* p = st->mPoints[0];
                float d2 = 0;
                bool inBox = true;
                for (int a = 0; a < 3; a++) {
                    const float d = bot->origin[a] - p[a];
                    inBox = inBox && std::fabs(d) <= k.box;
                    d2 += d * d;
                }
                if (inBox && d2 <= k.radius2)
                    plus += 400 - d2 * k.distance;
            }
            plus += e->ObjectType == 41 ? -bias : bias;
            // A null alternative ends the loop; those already added stay in the group and still
            // compete.
            if (!AddAlternative(w, g, source, s, nullptr, e, 0, nullptr, plus))
                break;
        }
    } catch (const char*) {
        throw;
    } catch (...) {
        // Only faults that are not thrown texts get the label; a text passes through the handler
        // above untouched.
        PushProcedureLabel(kThinkLabel[ch]);
        throw;
    }
}

void ControlEvent(ECharacter ch, CIdealObject* owner, CWorld_Event* v)
{
    try {
        CIdeal_Objective_Object* c = AsObjective(owner);
        if (!c || !v)
            return;
        if (v->event_type == 27 && (v->event_sub_type == 1 || (v->event_sub_type >= 3 && v->event_sub_type <= 5))) {
            // Brings the next think forward to now, unless it is due within 0.1 s or came due less
            // than a second ago. A think 0.3 s ahead is moved; one 0.05 s ahead is left alone.
            if (c->nextthink > Now() + 0.1f || c->nextthink < Now() - 1.0f)
                c->mfSetNextThink(Now());
        } else if (v->event_type == 29 && v->event_sub_type == 1) {
            v->mfCheckActors();
            if (v->actor_owner && v->actor_owner == BotOf(c))
                SelectFightingWeapon(c, kWeightsProc[ch]);
        }
    } catch (const char*) {
        throw;
    } catch (...) {
        PushProcedureLabel(kEventLabel[ch]);
        throw;
    }
}

// ---------------------------------------------------------------- the fight

void Plan(ECharacter ch, CIdeal_Objective_Object* f, const SStyles& s)
{
    const float now = Now();
    // Stamped before the group is made, so even a plan that finds the pool exhausted restarts the
    // timer FightCheck reads.
    f->mfSetVarInt(1, (int)now);
    float extra = 0;
    // Mario's second style gains 5 per second since the time in variable 2, counted over at most
    // 40 s: 15 s give 75, and 40 s or more give 200.
    if (ch == CH_MARIO)
        extra = 5 * (now - std::fmax((float)f->mfGetVarInt(2), now - 40));
    SPossibleOperation* g = ProposeStyles(f, s, ch == CH_MARIO ? nullptr : f, extra);
    if (!g)
        return;
    // Shooting joins the same group as the styles, with the first style's weapon and a fixed bonus
    // of 100, so it competes with them directly.
    if (CIdeal_Sentence_Object* shoot = f->mfGetSentence("S_DuringSooting"))
        AddAlternative(f->world, g, nullptr, shoot, f, f->mfGetEnemy(), s.weapon[0], nullptr, 100);
}

void ProposeShooting(CIdeal_Objective_Object* f, const SStyles& s, int style)
{
    CIdeal_Sentence_Object* shoot = f->mfGetSentence("S_DuringSooting");
    if (!shoot)
        return;
    // A style of -1, meaning none is running, falls through to the first style's weapon.
    const int weapon = style == 2 ? s.weapon[2] : style == 1 ? s.weapon[1] : s.weapon[0];
    CIdeal_AI_World* w = f->world;
    // A single operation of kind 3, outside any group, so it does not compete with style
    // alternatives as the shooting in Plan does.
    if (SPossibleOperation* op = w->mfAddPossibleOperation(nullptr, shoot, f, 3, f->mfGetEnemy(), 0, weapon, nullptr)) {
        op->sibling.mfLinkBack(&w->OperationList);
        op->plus = 100;
    }
}

void FightCheck(ECharacter ch, CIdealObject* owner, CIdeal_Procedure_Object* proc)
{
    CIdeal_Objective_Object* f = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!f || !proc)
        return;
    auto end = [&](int code, const char* text) {
        proc->ResultFrame.i_result = code;
        proc->ResultFrame.s_result = text;
    };
    // Clears the frame first, so a check that finds no reason to end reports 0 and no text. The
    // tests after it run in order and the first that fails sets the code.
    end(0, nullptr);
    CSObject* e = f->mfGetEnemy();
    if (!bot || bot->health <= 0 || !e)
        return end(-1, "BOT_DIE_OR_NULL_ENEMY");
    bot->enemy = e;
    CIdeal_Circumstance_Object* st = f->mfGetCircumstance("C_EnemyState", e);
    if (ch == CH_BASTER || ch == CH_GREGOR)
        f->mfGetCircumstance("C_EnemyPredict", e);
    if (!st || !CircumstanceEntity(st))
        return end(-1, "NO_ENEMY_Circumstance!");
    if (st->mfGetFloat(6) < 1)
        return end(-1, "ENEMY_DIE!!!");
    const float now = Now();
    if (now > f->TargetsFild.targ_time)
        return end(5, "FIGHTING_END_TIME_OUT");
    if (gServer.mfGetGameType() >= 3 && bot->mTeam == e->mTeam)
        return end(-1, "FIGHTING_END_ENEMY_IS_NOT_ENEMY!!!");
    if (now - st->mfGetFloat(11) > 30)
        return end(15, "FIGHTING_END_ENEMY_LOST");

    CIdeal_AI_World* w = f->world;
    CIdeal_Objective_Object* m = w->main_objective;
    // Stays -1 unless the main objective is a direct child of this fight and bears one of the
    // style names.
    int style = -1;
    if (m && m->parent_objective == f)
        for (int k = 0; k < 3 && style < 0; k++)
            if (NameIs(m, kStyleNames[k]))
                style = k;
    bool firing = false;
    SListLink* head = &w->LiveLists[E_IO_Objective];
    for (SListLink* l = head->mpNext; l != head && !firing; l = l->mpNext) {
        auto* x = LINK_OWNER(CIdeal_Objective_Object, kindLink, l);
        // Looks for a live firing child of this fight other than the main objective, so shooting
        // alongside a style is told apart from the style itself.
        firing = x != m && !x->mfObjFree() && x->parent_objective == f && EndsInFire(x->name, 6);
    }
    const bool running = style >= 0;
    const int seen = (int)st->last_value;
    const int key = GetUsableWeapons(bot);
    // A change in the usable weapons asks for a shot unless the enemy is unseen. The key is stored
    // on each check that gets here, so a change during lost sight is not noticed later.
    bool shoot = seen != 0 && key != f->mfGetVarInt(5);
    f->mfSetVarInt(5, key);
    bool replan = false;
    // The plan time is whole seconds; a time ahead of now (written in other
    // units by the fight's start or a child's end) counts from now.
    if ((float)f->mfGetVarInt(1) > now)
        f->mfSetVarInt(1, (int)now);
    // The stamp drops fractions: a plan made at 10.9 is stored as 10 and is due again after 12, so
    // the real wait is between one and two seconds.
    const bool timer = now > (float)f->mfGetVarInt(1) + 2;
    // The order matters: with neither style nor firing child the fight needs a plan, a seen enemy
    // under a running style needs a shot, and the timer replans only while firing goes on without
    // a style.
    if (!running && !firing)
        replan = true;
    else if (seen == 1 && running && !firing)
        shoot = true;
    else if (timer && !running)
        replan = true;
    else if (!Persistent(ch)) {
        // For the other characters a check with nothing to do stops here, before the weights are
        // computed.
        if (!shoot)
            return;
    } else if (seen == 0 && w->mfGetSkill(1) * 0.2f > now - st->mfGetFloat(11)) {
        shoot = true;
    }
    const SStyles s = Weigh(ch, f);
    if (!Persistent(ch) || shoot || firing) {
        // Planning wins over a single shot because Plan already offers shooting in its group.
        if (replan)
            Plan(ch, f, s);
        else if (shoot)
            ProposeShooting(f, s, style);
        return;
    }
    if (replan)
        return Plan(ch, f, s);
    // Reached only by Mario and Lr300 with a style running, no firing child and no shot due: the
    // weapon is merely wished for.
    SetWeaponWish(w, ch == CH_MARIO ? s.weapon[1] : s.weapon[0]);
}

void FightTargets(ECharacter ch, CIdealObject* owner)
{
    // Offers the styles without the shooting alternative and without touching the plan timer.
    if (CIdeal_Objective_Object* f = AsObjective(owner))
        ProposeStyles(f, Weigh(ch, f), nullptr);
}

void FightChild(ECharacter ch, CIdealObject* owner, CWorld_Event* v, CIdeal_Procedure_Object* proc)
{
    CIdeal_Objective_Object* f = AsObjective(owner);
    CIdealObject* child = v ? (CIdealObject*)v->data : nullptr;
    auto result = [&](int r) {
        if (proc)
            proc->ResultFrame.i_result = r;
    };
    if (!f || !child)
        return;
    CIdeal_Objective_Object* k = AsObjective(child);
    // A child that is not an objective reports its own class tag, or 1 when the tag is 0.
    if (!k)
        return result(child->mfClassTag() ? child->mfClassTag() : 1);
    int style = -1;
    for (int i = 0; i < 3; i++)
        if (NameIs(k, kStyleNames[i]))
            style = i;
    if (style < 0) {
        const size_t n = k->name ? strlen(k->name) : 0;
        // Firing children and names shorter than six characters report 0, other objectives 1;
        // neither leads to new styles here.
        return result(n < 6 || EndsInFire(k->name, 6) ? 0 : 1);
    }
    SStyles s = Weigh(ch, f);
    switch (v->i_command) {
    case 1: case 2: case 6:
        f->mfSetObjFree(1);
        return result(0);
    case 11:
        // Time 50 is stored as 200; the next full check finds it ahead of its clock and resets it
        // to that moment, so the two seconds count from there.
        f->mfSetVarInt(1, (int)(Now() * 4));
        return result(0);
    case 7:
        // This command ends the fight only for the third style; after the other two, new styles
        // are proposed with all weights kept.
        if (style == 2) {
            f->mfSetObjFree(1);
            return result(0);
        }
        break;
    case 5: case 8: case 9:
        break;
    default:
        // Any other command bars the style that just ended, so the new group cannot pick it again
        // at once.
        s.weapon[style] = 0;
        s.weight[style] = -1000;
        break;
    }
    if (CSObject* e = f->mfGetEnemy()) {
        CIdeal_Circumstance_Object* st = f->mfGetCircumstance("C_EnemyState", e);
        // With the enemy out of sight only the second style remains on offer.
        if (st && CircumstanceEntity(st) && (int)st->last_value == 0) {
            s.weapon[0] = s.weapon[2] = 0;
            s.weight[0] = s.weight[2] = -1000;
        }
    }
    // 1 tells that a new group was made, 0 that the pool had no room for one.
    result(ProposeStyles(f, s, nullptr) ? 1 : 0);
}

} // namespace

// The bodies above have internal linkage; these wrappers are the way in from other files and pass
// their arguments on unchanged.
void CharacterControlThink(ECharacter ch, CIdealObject* o, CWorld_Event* v) { ControlThink(ch, o, v); }
void CharacterControlEvent(ECharacter ch, CIdealObject* o, CWorld_Event* v) { ControlEvent(ch, o, v); }
void CharacterFightCheck(ECharacter ch, CIdealObject* o, CIdeal_Procedure_Object* p) { FightCheck(ch, o, p); }
void CharacterFightTargets(ECharacter ch, CIdealObject* o) { FightTargets(ch, o); }
void CharacterFightChild(ECharacter ch, CIdealObject* o, CWorld_Event* v, CIdeal_Procedure_Object* p)
{
    FightChild(ch, o, v, p);
}
