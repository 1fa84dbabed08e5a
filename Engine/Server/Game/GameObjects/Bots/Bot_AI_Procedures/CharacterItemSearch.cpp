// Mario's and Lr300's item search: every few seconds one group of
// alternatives, taking each near item that is worth the way or walking on,
// weighed by the item's distance and comeback, the enemies around it, the
// bot's strength and the ground.
#include <cmath>
#include "Engine/App/Variable.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/CharacterProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/FightProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"

namespace {

float Now() { return gPrGlobals.time; }

// Limits both the enemy array and the number of items looked at in one search.
enum { MAX_ATOMS = 24 };

struct SSearchRow
{
    float noWeapon;              // added to the strength without a usable weapon
    int   bonusWeapon;           // fighting index of the weapon that adds 50
    float bonusHealth;           // above this health
    float levelBase, levelK;     // the reached term (base - Level) G k
    float belowK, farK;          // the below-the-bot term and the far term
    float beside;                // the item right beside the bot: height limit
    bool  truncate;              // the height is cut to a whole number first
    float besidePlus;            // and the plus it adds
    bool  boxedFailure;          // failure points within a box too, else round
    bool  arrival;               // the arrival term
    const char* label;
};
// The fields are filled by position; only Mario's row turns on the arrival term.
const SSearchRow kMario = { -50, 5, 40, 85, 0.02f, 0.006f, 0.7f, 32, true, 0, true, true, "AIF_OBJ_Mario_FindItem_Think" };
const SSearchRow kLr300 = { -65, 4, 30, 52, 0.03f, 0.005f, 1.3f, 48, false, 100, false, false, "AIF_OBJ_FindItem_Think" };

// The sign of the result steers the search: above 0, enemies near an item make it more attractive,
// below 0 less. Mario with 100 health, 100 armour and the bonus weapon gets 20 + 50 + 50 = 120.
float Strength(ECharacter ch, CSObject* bot, int usable, const SSearchRow& k)
{
    const float H = bot->health, R = bot->ps ? bot->ps->stats[4] : 0;
    float N = ch == CH_MARIO ? 0.4f * (R - 50) + (H - 50) : 0.25f * (40 - R) + (75 - H);
    if (!usable)
        N += k.noWeapon;
    if ((usable & WeaponBit(k.bonusWeapon)) && H > k.bonusHealth)
        N += 50;
    return N;
}

// An enemy that passed the checks, so its state is set. d is the distance from the bot with the
// height possibly shortened, not the plain one.
struct SEnemy
{
    CSObject*                   e;
    CIdeal_Circumstance_Object* state;
    float                       d;
};

// Leaves early while a chosen objective is under way, then measures the enemies once and weighs
// each item against them, and last offers walking on. Every exit goes through finish, which sets
// the next think time.
void Search(ECharacter ch, CIdeal_Objective_Object* o, CWorld_Event* a, CIdeal_Procedure_Object* proc)
{
    const SSearchRow& k = ch == CH_MARIO ? kMario : kLr300;
    CSObject* bot = o->world->Bot;
    CIdeal_AI_World* w = o->world;
    const float now = Now();
    auto finish = [&](float next) {
        if (proc)
            proc->ResultFrame.i_result = 0;
        o->mfSetNextThink(now + next);
    };
    CIdeal_Circumstance_Object* I = o->mfGetCircumstance("C_Nearst_Items", nullptr);
    CIdeal_Objective_Object* m = w->main_objective;
    // This exit comes before the time stamp is renewed, the one for a grandchild objective after
    // it, so dt below counts from the last run that got past this check.
    if (m && m->parent_objective == o)
        return finish(3);
    const float dt = now - o->mfGetVarFloat(0);
    o->mfSetVarFloat(0, now);
    if (m && m->parent_objective && m->parent_objective->parent_objective == o)
        return finish(3);
    if (bot->health <= 0)
        return finish(0.1f);
    auto end = [&] {
        o->TargetsFild.move_to = 6;
        finish(4);
    };
    // A count of 0 passes, so walking is still offered when no item is near.
    if (!I || I->last_value < 0)
        return end();
    const float G = NearPointFactor(bot->CurPoint ? w->mfUpdateNearPoints() : 0);
    CIdeal_Sentence_Object* take = o->mfGetSentence("S_TakeItem");
    CIdeal_Sentence_Object* walk = o->mfGetSentence("S_Walk");
    const float B[3] = { bot->origin[0], bot->origin[1], bot->origin[2] };
    SPossibleOperation* g = ProposeGroup(w, 2, a);
    if (!g)
        return end();
    const int usable = GetUsableWeapons(bot);
    const float N = Strength(ch, bot, usable, k);

    SEnemy enemies[MAX_ATOMS];
    int nEnemies = 0;
    if (CIdeal_Circumstance_Object* ne = o->mfGetCircumstance("C_Nearst_Enemy", nullptr)) {
        const int count = ne->last_value > 0 ? (int)ne->last_value : 0;
        for (int i = 0; i < count && i < MAX_ATOMS; i++) {
            CSObject* e = ne->mfGetVarEntity(i);
            CIdeal_Circumstance_Object* s = e ? o->mfGetCircumstance("C_EnemyState", e) : nullptr;
            if (!s || !CircumstanceEntity(s) || s->mfGetFloat(6) <= 0)
                continue;
            float v[3] = { e->origin[0] - bot->origin[0], e->origin[1] - bot->origin[1], e->origin[2] - bot->origin[2] };
            // Height counts for less towards enemies below a strong bot or above a weak one: 100
            // units down become 70 when N is above 0.
            if ((N > 0 && v[2] < 0) || (N <= 0 && v[2] > 0))
                v[2] *= 0.7f;
            enemies[nEnemies++] = { e, s, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) };
        }
    }

    for (int j = 0; (float)j < I->last_value && j < MAX_ATOMS; j++) {
        CSObject* x = I->mfGetVarEntity(j);
        CIdeal_Circumstance_Object* C = x ? o->mfGetCircumstance("C_ItemState", x) : nullptr;
        if (!C)
            continue;
        // A state whose item is gone is no item to go for; Lr300 drops it.
        if (CircumstanceEntity(C) != x) {
            if (ch == CH_LR300 && !CircumstanceEntity(C))
                C->mfAttachEntity(nullptr);
            continue;
        }
        const float* P = x->origin;
        const float back = C->mfGetFloat(1);
        const float travel = RunTime(B, P);
        // Drops items that won't be back in time for the bot's run to them.
        if (!ItemBackInTime(back, now, travel))
            continue;
        float E = 0;
        for (int i = 0; i < nEnemies; i++) {
            const float* L = enemies[i].state->mPoints[0];
            const float d[3] = { P[0] - L[0], P[1] - L[1], P[2] - L[2] };
            // The axis test spares the squares for far items; 1048576 is 1024 squared, the radius
            // of an enemy's influence.
            if (std::fabs(d[0]) > 1024 || std::fabs(d[1]) > 1024 || std::fabs(d[2]) > 1024)
                continue;
            const float l2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (l2 > 1048576)
                continue;
            const float l = std::sqrt(l2);
            // The weight runs from 1 to 3: one more for the bot's own enemy, one more if that
            // enemy's state names the bot.
            float wgt = enemies[i].e == bot->enemy ? 2 : 1;
            if (enemies[i].state->mfGetVarEntity(8) == bot)
                wgt += 1;
            const float t = wgt * (1024 - l);
            // Counts double when the item is closer to the enemy than the bot is. A weight of 2 at
            // 524 units gives 0.1 * 1000 = 100, which with N = 70 ends as 70.
            E += l < enemies[i].d ? 0.1f * t : 0.05f * t;
        }
        E = 0.01f * E * N;
        if (NearFailurePosition(C, B, k.boxedFailure))
            continue;
        if (!take)
            continue;
        // A failed addition ends the whole search, so walking isn't offered either.
        SPossibleOperation* T = AddAlternative(w, g, a, take, o, x, 0, nullptr, 0);
        if (!T)
            return end();
        float plus = -30.0f * C->mfGetVarByte(4, 3) + E;
        float fP = 0;
        if (CReferenceMapPoint* V = x->CurPoint) {
            const float kk = 0.4f * G - 1;
            const float hurt = ItemPointHurtDamage(V);
            // Assigned, not added: the damage penalty replaces the enemy and counter terms
            // gathered so far.
            if (hurt > 0)
                plus = hurt * -800;
            else
                plus += 2 * std::fmin(now - C->mfGetFloat(3), 300.0f);
            float f, gg;
            // Level is used only if the point carries the current operation's counter. For Mario
            // with G = 1 and Level 35 the term is (85 - 35) * 0.02 = 1, and kk is -0.6.
            if (V->MapOperationCounter == MapOperationCounter) {
                const float z0 = bot->origin[2] + 140;
                f = V->origin[2] > z0 ? kk + 0.005f * std::fmin(V->origin[2] - z0, 512.0f) : kk;
                gg = (k.levelBase - V->Level) * G * k.levelK;
            } else {
                // Only points more than 100 units below the bot gain from depth; 600 below gives
                // Mario 0.006 * 500 = 3.
                const float z1 = bot->origin[2] - 100;
                f = z1 > V->origin[2] ? kk + k.belowK * std::fmin(z1 - V->origin[2], 1000.0f) : kk;
                gg = k.farK * G;
            }
            fP = f + gg;
            if (ItemAtHand(bot, C, x, k.beside, k.truncate)) {
                fP *= 5;
                plus += k.besidePlus;
            }
            // Rewards reaching the item less than a second before it returns: back in 5 seconds
            // with a run of 4.5 adds 0.45 to fP and 13.5 to plus.
            if (k.arrival && back > now && back - (travel + now) < 1) {
                fP += 0.1f * travel;
                plus += 3 * travel;
            }
        }
        // Written after the addition, in place of the 0 passed to AddAlternative.
        T->fP = fP;
        T->plus = plus;
    }
    if (walk) {
        // Walking on gains most when the last search was just now: 0.3 seconds give 250, 2 seconds
        // 36, and 6 or more nothing.
        const float plus = dt < 0.5f ? (0.55f - dt) * 1000 : dt < 6 ? (6 - dt) * 9 : 0;
        AddAlternative(w, g, a, walk, o, nullptr, 0, nullptr, plus);
    }
    end();
}

} // namespace

void CharacterFindItemThink(ECharacter ch, CIdealObject* owner, CWorld_Event* a, CIdeal_Procedure_Object* proc)
{
    // The other characters have no row here; without this check they would run with Lr300's.
    if (ch != CH_MARIO && ch != CH_LR300)
        return;
    RunLabelled(ch == CH_MARIO ? kMario.label : kLr300.label, [&] {
        // The class tag is checked before the cast, as static_cast itself verifies nothing.
        CIdeal_Objective_Object* o =
            owner && owner->mfClassTag() == E_IO_Objective ? static_cast<CIdeal_Objective_Object*>(owner) : nullptr;
        if (o && o->world && o->world->Bot)
            Search(ch, o, a, proc);
    });
}
