// The generic rules: each weighs the open operation of its sentence by the
// bot's health, weapons and ammunition, the enemies it knows and the items
// on offer; and the weighting functions they share with the characters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"

namespace {

// Fighting indices.
enum { PISTOL, MACHINEGUN, SHOTGUN, GLAUNCHER, RIFLE, RLAUNCHER, HYPERBLASTER, ELEKTRA, SUPERSONIC };
// Ammunition slots of the player state.
enum { A_SHELLS = 0, A_ROCKETS = 1, A_CELLS = 2, A_BULLETS = 3, A_GRENADES = 4, A_SLUGS = 5, A_ELEKTRA = 6 };

// These tables are indexed by the fighting indices above and must keep their order. The pistol has
// no ammunition slot, and HYPERBLASTER and SUPERSONIC both draw on the cells.
const int kBit[9] = { 0x001, 0x002, 0x004, 0x008, 0x010, 0x020, 0x040, 0x080, 0x100 };
const int kSlot[9] = { -1, A_BULLETS, A_SHELLS, A_GRENADES, A_SLUGS, A_ROCKETS, A_CELLS, A_ELEKTRA, A_CELLS };
const int kFull[9] = { 0, 200, 50, 54, 30, 50, 200, 200, 200 };
// The weapon-in-hand bonus by fighting index.
const float kInHand[9] = { 0, 50, 50, 80, 120, 120, 100, 250, 100 };

float Now() { return gPrGlobals.time; }

// A missing player state or the pistol's slot of -1 gives 0, so callers need not test for either.
int Ammo(CSObject* b, int slot) { return b && b->ps && slot >= 0 ? b->ps->ammo[slot] : 0; }
int Owned(CSObject* b) { return b && b->ps ? b->ps->stats[7] & 0xFFFF : 0; }
// Takes a fighting index, not a bit; an index outside 0 to 8 would read past kBit.
bool Owns(CSObject* b, int w) { return (Owned(b) & kBit[w]) != 0; }
// True for a bot without a player state as well, since Owned gives 0 for it.
bool OwnsNone(CSObject* b) { return (Owned(b) & ~kBit[PISTOL]) == 0; }
float Armour(CSObject* b) { return b && b->ps ? b->ps->stats[4] : 0; }
float SonicShot() { return GetVariableValue("w_sonic_shot_size"); }

float Length(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float DistSq(const float* a, const float* b)
{
    float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}
float Dist(const float* a, const float* b) { return std::sqrt(DistSq(a, b)); }
// The unit vector from a to b and the distance; a zero vector for none.
float UnitTo(const float* a, const float* b, float* u)
{
    float d = Dist(a, b);
    for (int i = 0; i < 3; i++)
        u[i] = d > 0 ? (b[i] - a[i]) / d : 0;
    return d;
}
float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A state that still has its game object.
CIdeal_Circumstance_Object* Valid(CIdeal_Circumstance_Object* c) { return c && CircumstanceEntity(c) ? c : nullptr; }
// Null when the asker or object is missing, when no state is found, or when the state has lost its
// game object.
CIdeal_Circumstance_Object* StateOf(CIdealObject* asker, const char* name, CSObject* o)
{
    return asker && o ? Valid(asker->mfGetCircumstance(name, o)) : nullptr;
}
// The state must not be null; callers test it first.
bool Visible(CIdeal_Circumstance_Object* s) { return (int)s->last_value == 1; }
const float* LastPosition(CIdeal_Circumstance_Object* s) { return s->mPoints[0]; }

// The firepower sum over a set of weapons with their ammunition; the
// distance factors are 1 for the bot's own.
struct SFirepower
{
    int   set;
    int   ammo[7];
    float k128 = 1, k512 = 1, k200 = 1;
    int   rifleLow = 4;      // slugs above it count whole
    float rifleStep = 20;    // else each slug
};

// Starts from 100 and adds a capped share for each weapon in the set. With all factors 1, 50
// bullets and 5 shells for an owned machine gun and shotgun give 150 + 15 = 165.
float FirepowerSum(const SFirepower& f)
{
    auto has = [&](int w) { return (f.set & kBit[w]) != 0; };
    const int* a = f.ammo;
    float p = 100;
    // This assigns where the later weapons add, so it has to stay first. It includes the base of
    // 100: 10 bullets give 120, and 25 or more give 150.
    if (has(MACHINEGUN))
        p = a[A_BULLETS] > 24 ? 150 : 100 + 2.0f * a[A_BULLETS];
    if (has(SHOTGUN))
        p += (a[A_SHELLS] > 9 ? 30 : 3.0f * a[A_SHELLS]) * f.k128;
    if (has(HYPERBLASTER))
        p += (a[A_CELLS] >= 100 ? 100 : (float)a[A_CELLS]) * f.k512;
    // A flat share: the callers take this weapon out of the set beforehand when the cells do not
    // suffice.
    if (has(SUPERSONIC))
        p += 100;
    if (has(GLAUNCHER))
        p += (a[A_GRENADES] > 9 ? 60 : 6.0f * a[A_GRENADES]) * f.k200;
    if (has(RLAUNCHER))
        p += (a[A_ROCKETS] > 11 ? 96 : 8.0f * a[A_ROCKETS]) * f.k512;
    // For the bot's own weapons 4 slugs give 80 and 5 give 100; with the enemy's settings 2 slugs
    // give 60 and 3 give 100.
    if (has(RIFLE))
        p += a[A_SLUGS] > f.rifleLow ? 100 : f.rifleStep * a[A_SLUGS];
    if (has(ELEKTRA))
        p += a[A_ELEKTRA] >= 30 ? 120 : 4.0f * a[A_ELEKTRA];
    return p;
}

// The bonus of the weapon whose bit is given.
float InHandBonus(int bit)
{
    // The match is exact, so the pistol's bit, zero or a mask of several weapons gives no bonus.
    for (int w = MACHINEGUN; w <= SUPERSONIC; w++)
        if (bit == kBit[w])
            return kInHand[w];
    return 0;
}

// Whether a better weapon with ammunition makes a machine gun or shotgun
// worth only a little.
bool HasHeavyAlternative(CSObject* b)
{
    return (Owns(b, HYPERBLASTER) && Ammo(b, A_CELLS) >= 40) || (Owns(b, GLAUNCHER) && Ammo(b, A_GRENADES) >= 5) ||
           (Owns(b, RLAUNCHER) && Ammo(b, A_ROCKETS) >= 5);
}

// ---------------------------------------------------------------- the rules' common start

// What a rule weighs: its operation, the sentence's type and subtype, the
// bot and the subject.
struct SWeighed
{
    CIdeal_Rule_Object* rule = nullptr;
    SPossibleOperation* op = nullptr;
    int                 T = 0, S = 0;
    CSObject*           bot = nullptr;
    CSObject*           subject = nullptr;
    float               H = 0;
};

// Fills the common data and returns false when a part is missing. After true, the operation, the
// bot and its player state may be used untested, but the subject may still be null.
bool Begin(CIdealObject* owner, SWeighed& w)
{
    if (!owner || owner->mfClassTag() != E_IO_Rule || !owner->world)
        return false;
    w.rule = static_cast<CIdeal_Rule_Object*>(owner);
    CIdeal_Sentence_Object* s = w.rule->current_sentence;
    // A missing sentence leaves the operation null, so the test below returns before the sentence
    // is read for its type.
    w.op = s ? s->chosen_operation : nullptr;
    w.bot = owner->world->Bot;
    if (!w.op || !w.bot || !w.bot->ps)
        return false;
    w.T = s->mfType();
    w.S = s->mfSubType();
    w.subject = w.op->Subj;
    w.H = w.bot->health;
    return true;
}

bool IsItemObject(const CSObject* o) { return o && o->ObjectType == 55; }

// ---------------------------------------------------------------- R_BaseGetItem

void R_BaseGetItem(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SWeighed w;
    if (!Begin(owner, w))
        return;
    // A reference to the operation's own weight: the rules add to it and never assign it, so their
    // effects sum up.
    float& plus = w.op->plus;
    CSObject* b = w.bot;
    const float H = w.H, A = Armour(b), now = Now();
    if (w.T == 1) {
        if (w.S != 2 && w.S != 3)
            return;
        // A bot with only the pistol is held back strongly, one without any of the four weapons
        // named here a little.
        if (OwnsNone(b))
            plus -= 120;
        else if (!Owns(b, RIFLE) && !Owns(b, RLAUNCHER) && !Owns(b, HYPERBLASTER) && !Owns(b, SUPERSONIC))
            plus -= 20;
        // The middle ground is a penalty too: armour 30 at health 100 loses 50, and only armour 50
        // with health 25 or more gains.
        if (A < 20 && H < 25)
            plus -= 100;
        else if (A >= 50 && H >= 25)
            plus += 40;
        else
            plus -= 50;
        // Together with the next test, health 80 gains 80, health 60 gains 40 and health 30 loses
        // 20.
        plus += H < 20 ? -100 : H < 40 ? -20 : 40;
        if (H > 75)
            plus += 40;
        // Without a usable state of the subject, the weight rests on the bot's own condition
        // alone.
        CIdeal_Circumstance_Object* st = StateOf(owner, "C_EnemyState", w.subject);
        if (!st)
            return;
        const float e = st->mfGetFloat(6);
        if (e < H)
            plus += 40;
        // Float 6 of the state is compared with health. At 50 it adds 50 for subtype 2 and 100 for
        // subtype 3.
        if (e < 75)
            plus += w.S == 2 ? 100 - e : 2 * (100 - e);
        float v[3];
        for (int i = 0; i < 3; i++)
            v[i] = LastPosition(st)[i] - b->origin[i];
        // The enemy's firepower depends on the vector from the bot to its last known position. Own
        // 300 against 200 adds 50; own 150 against 200 takes 45; between 80 and 100 percent of the
        // enemy's nothing changes.
        const float own = GetOwnFirepower(b), en = GetEnemyFirepower(st, v);
        if (own > en)
            plus += (own - en) * 0.1f + 40;
        else if (own < 0.8f * en)
            plus -= (en - own) * 0.1f + 40;
        return;
    }
    if (!IsItemObject(w.subject) || (w.T != 3 && w.T != 6))
        return;
    const int t = w.subject->ObjectSubType;
    if (w.T == 6) {
        if (CIdeal_Circumstance_Object* s = StateOf(owner, "C_ItemState", w.subject)) {
            // Float 1 is compared with the present time: 2 s ahead costs 700, more than 5 s ahead
            // a flat 1500, and a time already past costs nothing.
            const float back = s->mfGetFloat(1);
            if (back > now + 5)
                plus -= 1500;
            else if (back > now)
                plus -= (back + 5 - now) * 100;
        }
        // With fP at 0 the need counts once; a larger value scales it up.
        plus += GetItemNeed(t, b) * (w.op->fP + 1);
        return;
    }
    // From here the type is 3, and the subtype selects the scale: 0 by health, 1 by ammunition, 3
    // by weapon.
    if (w.S == 0) {
        if (CIdeal_Circumstance_Object* s = StateOf(owner, "C_ItemState", w.subject))
            if (s->mfGetFloat(1) > now)
                plus -= (s->mfGetFloat(1) - now) * 30;
        // The steps fall with health: 200, 100, 40, then 105 - H, so health 90 adds 15 and 100 or
        // more adds nothing.
        plus += H < 25 ? 200 : H < 50 ? 100 : H < 75 ? 40 : H < 100 ? 105 - H : 0;
    } else if (w.S == 1) {
        // Each kind adds the gap to a fixed count, so a bot holding more than that count lowers
        // the weight. Cells are scaled down: 100 of them leave 0.3 * 100 = 30.
        switch (t) {
        case 5: plus += 200 - Ammo(b, A_BULLETS); break;
        case 6: plus += 100 - Ammo(b, A_SHELLS); break;
        case 7: plus += 60 - Ammo(b, A_ROCKETS); break;
        case 8: plus += 60 - Ammo(b, A_GRENADES); break;
        case 9: plus += 0.3f * (200 - Ammo(b, A_CELLS)); break;
        case 10: plus += 100 - Ammo(b, A_SLUGS); break;
        default: break;
        }
    } else if (w.S == 3) {
        switch (t) {
        // An owned weapon is worth only the ammunition it would top up: 50 cells give 30, while a
        // bot without the weapon gets 75.
        case 14: plus += Owns(b, HYPERBLASTER) ? 80 - Ammo(b, A_CELLS) : 75; break;
        case 17:
            plus += HasHeavyAlternative(b) ? 10 : Owns(b, MACHINEGUN) ? 80 - Ammo(b, A_BULLETS) : 40;
            break;
        case 18: plus += HasHeavyAlternative(b) ? 10 : Owns(b, SHOTGUN) ? 60 - Ammo(b, A_SHELLS) : 60; break;
        case 20:
            // Five rockets for an owned launcher make this weapon worth only 10, whether or not
            // the bot has it already.
            plus += Owns(b, RLAUNCHER) && Ammo(b, A_ROCKETS) >= 5 ? 10
                    : Owns(b, GLAUNCHER)                         ? 55 - Ammo(b, A_GRENADES)
                                                                 : 130;
            break;
        default: break;
        }
    }
}

// ---------------------------------------------------------------- R_TakeItem

void R_TakeItem(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SWeighed w;
    if (!Begin(owner, w))
        return;
    CSObject* b = w.bot;
    const float H = w.H;
    // Measures how much the bot has at stake in the item it is already going for; the branches
    // below take it off competing operations.
    float a = 0;
    CSObject* target = nullptr;
    if (owner->parent && owner->parent->mfClassTag() == E_IO_Objective)
        target = static_cast<CIdeal_Objective_Object*>(owner->parent)->mfGetTargItem();
    if (target) {
        const float d = Dist(b->origin, target->origin);
        if (d < 1000) {
            // Need counts more the closer the item is, and not at all from 1000 units on: need 100
            // at 200 units gives 100 * 800 * 0.005 = 400.
            a = GetItemNeed(target->ObjectSubType, b) * (1000 - d) * 0.005f;
            // For a hurt bot the stake in subtypes 0 to 4 grows by (100 - H) / 10, so health 50
            // multiplies it by 5.
            if (H < 75 && target->ObjectSubType >= 0 && target->ObjectSubType <= 4)
                a = (100 - H) * a * 0.1f;
        }
    }
    const CBot_Trace& r = owner->world->Trace;
    // A valid route adds to the stake as it nears its end: 4 slots left give 600, 34 give 300. A
    // direct path has a flat 200.
    if (r.is_valid == 0)
        a += r.bDirectPath ? 200 : (r.CurTracePos - r.TraceLength + 64) * 10.0f;
    float& plus = w.op->plus;
    if (w.T == 1 && w.S >= 2 && w.S <= 4) {
        plus -= a;
        if (target) {
            const int t = target->ObjectSubType;
            // A bot with nothing but the pistol gives up the stake twice when its target is in
            // this range.
            if (OwnsNone(b) && t >= 13 && t <= 28)
                plus -= a;
            // At health 25 a further half of the stake is taken off.
            if (t >= 0 && t <= 4 && H < 75)
                plus -= a * (75 - H) * 0.01f;
        }
    } else if ((w.T == 2 && w.S >= 0 && w.S <= 2) || w.T == 3) {
        plus -= 200 + a;
    } else if (w.T == 6) {
        plus -= 2000 + a;
    }
}

// ---------------------------------------------------------------- R_Fighting

void R_Fighting(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SWeighed w;
    if (!Begin(owner, w))
        return;
    CSObject* b = w.bot;
    float& plus = w.op->plus;
    const float now = Now();
    CSObject* E = b->enemy;
    CIdeal_Circumstance_Object* SE = StateOf(owner, "C_EnemyState", E);
    // Counts from 35 s before the objective's targ_time: with targ_time 34 s ahead it is 1.
    // Without a parent objective it stays 0, which leaves the switching penalty below at its full
    // size.
    float bt = 0;
    if (owner->parent && owner->parent->mfClassTag() == E_IO_Objective)
        bt = now - (static_cast<CIdeal_Objective_Object*>(owner->parent)->TargetsFild.targ_time - 35);
    if (w.T == 1) {
        if (w.S == 1) {
            // The present enemy ends up at +100. Another subject pays for the switch during the
            // first two seconds, 5200 at the start and 2600 after one second, which keeps the bot
            // from flitting between targets.
            plus -= 200;
            if (w.subject && w.subject == E)
                plus += 300;
            else if (bt < 2)
                plus -= (2 - bt) * 2600;
        }
        // The rest compares a rival with the present enemy and needs a usable state for both.
        CSObject* O = w.subject;
        if (!O || O == E)
            return;
        CIdeal_Circumstance_Object* SO = StateOf(owner, "C_EnemyState", O);
        if (!SO || !SE)
            return;
        if (!Visible(SO))
            plus -= 250;
        if (O->ObjectType != 41 && E && E->ObjectType == 41)
            plus += 150.0f * owner->world->mfGetSkill(1) - 200;
        // Squared distances, so the factor 1.5 below means about 1.22 times as far.
        const float f = DistSq(b->origin, LastPosition(SO)), e = DistSq(b->origin, LastPosition(SE));
        // A rival at 100 units with the enemy at 1000 gains 0.2 * 1000000 / 11000 + 100, about
        // 118. The added 1000 keeps the divisor above zero.
        if (1.5f * f < e)
            plus += 0.2f * e / (f + 1000) + 100;
        else if (f > 1.5f * e)
            plus -= 0.2f * f / (e + 1000) + 100;
        // A rival in view beats an enemy out of view, with up to 600 more when it is nearer than
        // about 447 units.
        if (!Visible(SE) && Visible(SO)) {
            plus += 250;
            if (f < 200000)
                plus += (200000 - f) * 0.003f;
        }
        // A rival at the bot's own place: as far as the clamp goes.
        float g = e > 0 ? f / e : (f > 0 ? 10.0f : 1.0f);
        g = std::clamp(g, 0.1f, 10.0f);
        // The bonus grows with the clamped distance ratio, from 2 to 200, and 50 more come when
        // the present enemy's state does not name the bot in the same place.
        if (SO->mfGetVarEntity(8) == b) {
            plus += 20 * g;
            if (SE->mfGetVarEntity(8) != b)
                plus += 50;
        }
        float ve[3], vo[3];
        for (int i = 0; i < 3; i++) {
            ve[i] = LastPosition(SE)[i] - b->origin[i];
            vo[i] = LastPosition(SO)[i] - b->origin[i];
        }
        const float pe = GetEnemyFirepower(SE, ve), po = GetEnemyFirepower(SO, vo);
        // The rival with clearly more firepower is favoured: 300 against 200 at equal distances
        // adds 30 * 1.5 = 45. The cap of 6 limits either side to 180, and the tests for zero guard
        // the divisions.
        if (po > 1.2f * pe && pe > 0)
            plus += 30 * std::min(po * g / pe, 6.0f);
        else if (pe > 1.2f * po && po > 0)
            plus -= 30 * std::min(pe * g / po, 6.0f);
        return;
    }
    if (w.T == 2) {
        plus -= 400;
        return;
    }
    if (w.T != 6 || !IsItemObject(w.subject))
        return;
    // A fighting index, so it can be compared directly with the weapon given to ammoFor.
    const int inHand = b->ps->stats[2];
    auto ammoFor = [&](int weapon, int slot, int below, float k) {
        // Only ammunition for the weapon in hand counts: 7 rockets for the launcher add 10 * (17 -
        // 7) = 100, and 17 or more add nothing.
        if (inHand == weapon && Ammo(b, slot) < below)
            plus += k * (below - Ammo(b, slot));
    };
    switch (w.subject->ObjectSubType) {
    case 5: ammoFor(MACHINEGUN, A_BULLETS, 80, 1); break;
    case 6: ammoFor(SHOTGUN, A_SHELLS, 10, 4); break;
    case 7: ammoFor(RLAUNCHER, A_ROCKETS, 17, 10); break;
    case 8: ammoFor(GLAUNCHER, A_GRENADES, 7, 10); break;
    case 9: ammoFor(HYPERBLASTER, A_CELLS, 120, 2); break;
    case 10: ammoFor(RIFLE, A_SLUGS, 5, 10); break;
    case 11: ammoFor(ELEKTRA, A_ELEKTRA, 75, 10); break;
    case 14: case 15: case 17: case 18: case 20: case 22: case 25: {
        if (OwnsNone(b)) {
            plus += 250;
            break;
        }
        // The ammunition of the owned weapons, weighted by kind. With 5 slugs and 20 shells for a
        // rifle and shotgun it is 40 + 20 = 60, and the item gains the missing 60.
        float D = 0;
        if (Owns(b, GLAUNCHER)) D += 7.0f * Ammo(b, A_GRENADES);
        if (Owns(b, RIFLE)) D += 8.0f * Ammo(b, A_SLUGS);
        if (Owns(b, RLAUNCHER)) D += 10.0f * Ammo(b, A_ROCKETS);
        if (Owns(b, HYPERBLASTER)) D += Ammo(b, A_CELLS);
        if (Owns(b, MACHINEGUN)) D += Ammo(b, A_BULLETS);
        if (Owns(b, SHOTGUN)) D += Ammo(b, A_SHELLS);
        if (D < 120)
            plus += 120 - D;
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------- R_BaseOrgCtrl

void R_BaseOrgCtrl(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SWeighed w;
    if (!Begin(owner, w) || w.T != 6 || !IsItemObject(w.subject))
        return;
    // Asked for directly, not through StateOf, so a state whose game object is gone still lets the
    // rule go on.
    CIdeal_Circumstance_Object* s = owner->mfGetCircumstance("C_ItemState", w.subject);
    if (!s)
        return;
    CSObject* b = w.bot;
    float& plus = w.op->plus;
    const float d = Dist(b->origin, w.subject->origin);
    // Nearness is a mild preference: 1000 units cost 30, and beyond about 3333 units the sum turns
    // negative.
    plus += 100 - 0.03f * d;
    if (NearFailurePosition(s, b->origin, true))
        plus -= 400;
    CReferenceMapPoint* p = w.subject->CurPoint;
    // The water penalties below apply only when the item's reference point has water; they add up.
    if (!p || !p->hasawater)
        return;
    plus -= 100;
    if (b->waterlevel == 0)
        plus -= 300;
    if (!p->freewatersurface)
        plus -= 400;
    if (p != b->CurPoint)
        plus -= 50;
    // The first 100 units are free and the penalty stops growing at 500: a distance of 300 costs
    // 2000, the largest is 4000.
    if (d > 100)
        plus -= (std::min(d, 500.0f) - 100) * 10;
}

// ---------------------------------------------------------------- R_Fighting_Control

void R_Fighting_Control(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SWeighed w;
    if (!Begin(owner, w) || w.T != 1)
        return;
    CIdeal_Circumstance_Object* s = StateOf(owner, "C_EnemyState", w.subject);
    if (!s)
        return;
    float& plus = w.op->plus;
    if (s->mfGetVarEntity(8) == w.bot)
        plus += 150;
    // Four points for each point of health by which the bot leads: 100 against 60 adds 160, and
    // the reverse takes 160.
    plus += (w.H - s->mfGetFloat(6)) * 4;
    float v[3];
    for (int i = 0; i < 3; i++)
        v[i] = LastPosition(s)[i] - w.bot->origin[i];
    // The vector runs from the bot to the enemy, so more than 100 units above the bot costs 150
    // and more than 100 below gains as much.
    if (v[2] > 100)
        plus -= 150;
    else if (v[2] < -100)
        plus += 150;
    // Nearness adds up to 250 and fades to nothing at 1000 units; the cap keeps larger distances
    // from becoming a penalty.
    plus += (1000 - std::min(Length(v), 1000.0f)) * 0.25f;
    if (Visible(s))
        plus += 400;
}

// ---------------------------------------------------------------- R_Landing

void R_Landing(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SWeighed w;
    if (!Begin(owner, w))
        return;
    // Penalties of this size push the listed operations below nearly anything else, yet keep their
    // order among themselves. Type 1 with subtype 1 loses only 100, and combinations not listed
    // keep their weight.
    if (w.T == 1 && w.S == 1)
        w.op->plus -= 100;
    else if (w.T == 1 && w.S >= 2 && w.S <= 4)
        w.op->plus -= 13000;
    else if (w.T >= 2 && w.T <= 6)
        w.op->plus -= 16000;
}

// ---------------------------------------------------------------- the three styles

enum { STYLE_EVAS, STYLE_PROS, STYLE_DUEL };

// The enemy's direction and the subject's from the bot, when the bot has an
// enemy it knows and the operation a subject: -1 without them, 0 when the
// enemy is out of sight and was noticed within 3 s, 1 with ue, De, ui, Di.
struct SDirections
{
    float ue[3], ui[3], De, Di;
};
// Only a result of 1 fills d, so callers must test for it before reading a direction or distance.
int Directions(const SWeighed& w, CIdealObject* owner, SDirections& d)
{
    CSObject* E = w.bot->enemy;
    CIdeal_Circumstance_Object* s = StateOf(owner, "C_EnemyState", E);
    if (!s || !w.subject)
        return -1;
    if (!Visible(s) && Now() - s->mfGetFloat(11) <= 3)
        return 0;
    // Measured to the enemy's actual origin, not to the last position kept in its state.
    d.De = UnitTo(w.bot->origin, E->origin, d.ue);
    d.Di = UnitTo(w.bot->origin, w.subject->origin, d.ui);
    return 1;
}

void StyleRule(CIdealObject* owner, int style)
{
    SWeighed w;
    if (!Begin(owner, w))
        return;
    float& plus = w.op->plus;
    // All three styles push these types down alike; only type 6 goes on to the style's own
    // weighing.
    if (w.T == 1 || w.T == 2 || w.T == 3 || w.T == 5 || w.T == 9) {
        plus -= 1000;
        return;
    }
    if (w.T != 6)
        return;
    SDirections d;
    if (style == STYLE_PROS) {
        plus -= 1000;
        const float n = w.subject ? GetItemNeed(w.subject->ObjectSubType, w.bot) : 0;
        int k = Directions(w, owner, d);
        // The need is scaled by the cosine between item and enemy: need 200 straight towards the
        // enemy adds 200, straight away from it takes 200. An enemy more than 1.7 times as far as
        // the item has no effect.
        if (k == 0)
            plus -= 300;
        else if (k == 1 && d.De <= 1.7f * d.Di)
            plus += n * Dot(d.ui, d.ue);
        return;
    }
    if (style == STYLE_DUEL) {
        plus -= 500;
        int k = Directions(w, owner, d);
        // Items to the side of the enemy gain most: a right angle adds 200, a cosine of 0.5 adds
        // 150, and straight towards or away adds nothing. A far enemy beside a nearer item, itself
        // over 100 units off, is passed over.
        if (k == 0)
            plus -= 200;
        else if (k == 1 && !(d.De > 2.2f * d.Di && d.Di > 100)) {
            const float c = Dot(d.ui, d.ue);
            plus += 200 * (1 - c * c);
        }
        return;
    }
    plus -= 100;
    // Evasion: items away from the enemy. An enemy out of sight that was
    // noticed lately leaves the direction alone.
    if (Directions(w, owner, d) == 1) {
        // An enemy that is not clearly nearer than the item ends the rule here, before the health
        // and weapon bonuses below as well.
        if (d.De > 0.7f * d.Di)
            return;
        // An item directly behind the bot as seen from the enemy gains 100, and one in the enemy's
        // direction loses 100.
        plus -= 100 * Dot(d.ui, d.ue);
    }
    if (!IsItemObject(w.subject))
        return;
    const float H = w.H;
    const int t = w.subject->ObjectSubType;
    if (t == 0) {
        // The bonuses add up for a bot without a medical pack: 100, then 150 below health 50 and
        // 160 below 25.
        if (!w.bot->ps->bHaveMedicalPack) {
            plus += 100;
            if (H < 50)
                plus += 50;
            if (H < 25)
                plus += 10;
        }
    } else if (t >= 1 && t <= 4) {
        if (H < 25)
            plus += 200;
        else if (H < 50)
            plus += 100;
    } else if ((t >= 14 && t <= 18) || t == 20 || t == 22 || t == 25) {
        if (OwnsNone(w.bot))
            plus += 250;
    }
}

void R_FightingEvas(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*) { StyleRule(owner, STYLE_EVAS); }
void R_FightingPros(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*) { StyleRule(owner, STYLE_PROS); }
void R_FightingDuel(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*) { StyleRule(owner, STYLE_DUEL); }

CAIFunction gfBaseGetItem(R_BaseGetItem, GetAIFunctionRegistry(), "R_BaseGetItem", 4, 40);
CAIFunction gfTakeItemRule(R_TakeItem, GetAIFunctionRegistry(), "R_TakeItem", 4, 40);
CAIFunction gfFightingRule(R_Fighting, GetAIFunctionRegistry(), "R_Fighting", 4, 40);
CAIFunction gfBaseOrgCtrl(R_BaseOrgCtrl, GetAIFunctionRegistry(), "R_BaseOrgCtrl", 4, 40);
CAIFunction gfFightingControlRule(R_Fighting_Control, GetAIFunctionRegistry(), "R_Fighting_Control", 4, 40);
CAIFunction gfLandingRule(R_Landing, GetAIFunctionRegistry(), "R_Landing", 4, 40);
CAIFunction gfEvasRule(R_FightingEvas, GetAIFunctionRegistry(), "R_FightingEvas", 4, 40);
CAIFunction gfProsRule(R_FightingPros, GetAIFunctionRegistry(), "R_FightingPros", 4, 40);
CAIFunction gfDuelRule(R_FightingDuel, GetAIFunctionRegistry(), "R_FightingDuel", 4, 40);

} // namespace

// ---------------------------------------------------------------- weighting functions

int WeaponBit(int weapon) { return weapon >= 0 && weapon <= 8 ? kBit[weapon] : 0; }
// Gives -1 for the pistol and for an index out of range, so the result must be tested before it
// indexes an array.
int WeaponAmmoSlot(int weapon) { return weapon >= 0 && weapon <= 8 ? kSlot[weapon] : -1; }
int WeaponFullCount(int weapon) { return weapon >= 0 && weapon <= 8 ? kFull[weapon] : 0; }

// The result is a mask of the weapons that are owned and loaded. The pistol is left out, so 0
// means that nothing else can be used.
int GetUsableWeapons(CSObject* b)
{
    if (!b || !b->ps)
        return 0;
    int u = Owned(b) & ~kBit[PISTOL];
    if (!u)
        return 0;
    if (Ammo(b, A_CELLS) <= 0)
        u &= ~(kBit[HYPERBLASTER] | kBit[SUPERSONIC]);
    // This weapon needs strictly more cells than one shot takes, while the hyperblaster needs just
    // one cell.
    if (!(Ammo(b, A_CELLS) > SonicShot()))
        u &= ~kBit[SUPERSONIC];
    const int plain[] = { MACHINEGUN, SHOTGUN, RLAUNCHER, GLAUNCHER, RIFLE, ELEKTRA };
    for (int w : plain)
        if (Ammo(b, kSlot[w]) <= 0)
            u &= ~kBit[w];
    return u;
}

bool HasAmmoForCurrentWeapon(CSObject* b)
{
    if (!b || !b->ps)
        return false;
    // The tests in their order; a weapon whose counter is empty falls
    // through to the tests after its own.
    const int order[] = { MACHINEGUN, SHOTGUN, GLAUNCHER, RIFLE, RLAUNCHER, HYPERBLASTER, ELEKTRA, SUPERSONIC };
    const int inHand = b->ps->stats[2];
    int k = 0;
    // The pistol or an unknown index is not in the list, so k reaches 8 and the answer is false.
    while (k < 8 && order[k] != inHand)
        k++;
    for (; k < 8; k++) {
        const int w = order[k];
        // Ownership is not asked: an empty shotgun in hand with 3 grenades in the counter gives
        // true.
        if (w == SUPERSONIC ? Ammo(b, A_CELLS) >= SonicShot() : Ammo(b, kSlot[w]) > 0)
            return true;
    }
    return false;
}

float GetItemNeed(int t, CSObject* b)
{
    if (!b || !b->ps)
        return 0;
    const float H = b->health;
    if (t == 0) {
        // Without a medical pack the need is never below 1500, and health 50 makes it 1500 + 30 *
        // 15 = 1950. With one, health 50 gives 1150, but from 75 on the need is -300 and puts the
        // bot off.
        if (!b->ps->bHaveMedicalPack)
            return H < 75 ? 1500 + (80 - H) * 15 : 1500;
        return H < 75 ? 700 + (80 - H) * 15 : -300;
    }
    if (t >= 1 && t <= 4)
        return H < 25 ? 200 : H < 50 ? 100 : H < 75 ? 40 : H < 100 ? 105 - H : 0;
    switch (t) {
    // The gap to the weapon's full count as in kFull; more than that turns the need negative.
    case 5: return 200.0f - Ammo(b, A_BULLETS);
    case 6: return 50.0f - Ammo(b, A_SHELLS);
    case 7: return 50.0f - Ammo(b, A_ROCKETS);
    case 8: return 54.0f - Ammo(b, A_GRENADES);
    case 9: return 200.0f - Ammo(b, A_CELLS);
    case 10: return 30.0f - Ammo(b, A_SLUGS);
    case 11: return 200.0f - Ammo(b, A_ELEKTRA);
    case 31: case 32: case 33: case 36: return 500;
    case 34: return PlayerTeam(b) == 1 ? 500 : 0;
    case 35: return PlayerTeam(b) == 2 ? 500 : 0;
    default: break;
    }
    // Weapons: a base for a bot with nothing but the pistol, then what this
    // one adds.
    struct SWeaponNeed
    {
        // For a weapon not owned the need is fresh, for an owned one topUp less its ammunition;
        // base is added only while the bot has nothing but the pistol.
        int   subtype, weapon;
        float base;
        bool  heavyCheck;
        float topUp, fresh;
    };
    static const SWeaponNeed kNeeds[] = {
        { 17, MACHINEGUN, 170, true, 80, 140 },  { 18, SHOTGUN, 150, true, 50, 160 },
        { 20, GLAUNCHER, 150, false, 55, 130 },  { 25, RIFLE, 200, false, 50, 230 },
        { 22, RLAUNCHER, 220, false, 60, 180 },  { 14, HYPERBLASTER, 220, false, 200, 175 },
        { 15, SUPERSONIC, 120, false, 200, 150 }, { 16, ELEKTRA, 120, false, 200, 750 },
    };
    for (const SWeaponNeed& n : kNeeds) {
        if (n.subtype != t)
            continue;
        // A shotgun is worth 150 + 160 = 310 to a bot with only the pistol, and 50 - 20 = 30 to
        // one that owns it and has 20 shells.
        const float base = OwnsNone(b) ? n.base : 0;
        // A bot with such an alternative owns more than the pistol, so base is 0 here and the need
        // is 10.
        if (n.heavyCheck && HasHeavyAlternative(b))
            return base + 10;
        return base + (Owns(b, n.weapon) ? n.topUp - Ammo(b, kSlot[n.weapon]) : n.fresh);
    }
    return 0;
}

float GetOwnFirepower(CSObject* b)
{
    if (!b || !b->ps)
        return 0;
    SFirepower f;
    // Only loaded weapons enter the sum, and the distance factors stay at 1. A shotgun in hand
    // with 20 shells gives 100 + 30 + 50 = 180.
    f.set = GetUsableWeapons(b);
    for (int i = 0; i < 7; i++)
        f.ammo[i] = Ammo(b, i);
    float p = FirepowerSum(f);
    const int inHand = b->ps->stats[2];
    // The range test comes before the table access, and an empty weapon in hand earns no bonus.
    if (inHand >= 1 && inHand <= 8 && (f.set & kBit[inHand]))
        p += kInHand[inHand];
    return p;
}

float GetEnemyFirepower(CIdeal_Circumstance_Object* s, const float* v)
{
    if (!Valid(s) || !v)
        return 0;
    SFirepower f;
    // The low half of pair 1 is the set of weapons, and the high half, used at the end, the bit of
    // the one in hand.
    f.set = s->mfGetShortLo(1) & 0xFFFF;
    // The estimates the perception keeps in the state's halves.
    f.ammo[A_BULLETS] = s->mfGetShortHi(2);
    f.ammo[A_SHELLS] = s->mfGetShortLo(2);
    f.ammo[A_CELLS] = s->mfGetShortLo(3);
    f.ammo[A_GRENADES] = s->mfGetShortLo(4);
    f.ammo[A_SLUGS] = s->mfGetShortHi(4);
    f.ammo[A_ROCKETS] = s->mfGetShortHi(5);
    f.ammo[A_ELEKTRA] = s->mfGetShortLo(5);
    // Weapons believed to be empty leave the set. The loop starts after the pistol, whose slot of
    // -1 would index outside the array.
    for (int w = MACHINEGUN; w <= SUPERSONIC; w++)
        if (f.ammo[kSlot[w]] <= 0)
            f.set &= ~kBit[w];
    const float d = Length(v);
    // Each factor halves a weapon's share at its own distance: 128 units for the shotgun, 512 for
    // the hyperblaster and rocket launcher.
    f.k128 = 128 / (d + 128);
    f.k512 = 512 / (d + 512);
    // The grenade launcher's share is also halved when the enemy stands above the bot, and raised
    // by a fifth when it is level or below.
    f.k200 = 200 / (d + 200) * (v[2] > 0 ? 0.5f : 1.2f);
    f.rifleLow = 2;
    f.rifleStep = 30;
    return FirepowerSum(f) + InHandBonus(s->mfGetShortHi(1) & 0xFFFF);
}

float GetEnemyToughness(CIdeal_Circumstance_Object* s)
{
    if (!Valid(s))
        return 0;
    const float h = s->mfGetFloat(6), a = s->mfGetFloat(7);
    // Float 7 counts at most as much as float 6: 100 and 40 give 140, while 50 and 80 give 100.
    if (a > 0)
        return h < a ? 2 * h : h + a;
    return h;
}
