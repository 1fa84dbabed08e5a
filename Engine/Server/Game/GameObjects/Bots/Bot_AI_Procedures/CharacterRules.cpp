// The characters' rules: how each of the five weighs the operations open to
// its bot (items, fights, the styles, getting unstuck), one body per role
// with a row of constants per character, each valuing items by its own
// character's need.
#include <algorithm>
#include <cmath>
#include "Engine/Net/NetState.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/CharacterProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"

namespace {

float Now() { return gPrGlobals.time; }

// These values go to WeaponAmmoSlot and WeaponBit and are compared with the weapon in stats[2], so
// their order has to stay in step with that numbering.
enum { PISTOL, MACHINEGUN, SHOTGUN, GLAUNCHER, RIFLE, RLAUNCHER, HYPERBLASTER, ELEKTRA, SUPERSONIC };

int Ammo(CSObject* b, int weapon)
{
    const int slot = WeaponAmmoSlot(weapon);
    // A weapon with a negative slot counts as having no ammunition, and so does a bot without
    // player state; callers can add the result up without checks.
    return b && b->ps && slot >= 0 ? b->ps->ammo[slot] : 0;
}
// The owned weapons without the pistol.
int Owned(CSObject* b) { return b && b->ps ? b->ps->stats[7] & 0xFFFF & ~WeaponBit(PISTOL) : 0; }
// An object without player state counts as having no frags, so the frag differences below need no
// null check.
float Frags(CSObject* o) { return o && o->ps ? (float)o->ps->frags : 0; }

// Leaves out the square root. Callers that compare two results must square their limits and ratios
// too.
float DistSq(const float* a, const float* b)
{
    const float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}
float UnitTo(const float* a, const float* b, float* u)
{
    const float d = std::sqrt(DistSq(a, b));
    // When both points coincide the direction becomes the zero vector instead of a division by
    // zero, and every Dot with it is then 0.
    for (int i = 0; i < 3; i++)
        u[i] = d > 0 ? (b[i] - a[i]) / d : 0;
    return d;
}
float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Gives a state only if the asker has one for that object and it still has an entity. A result
// that isn't null therefore also proves that o isn't null, which callers rely on when they go on
// to use the object.
CIdeal_Circumstance_Object* StateOf(CIdealObject* asker, const char* name, CSObject* o)
{
    CIdeal_Circumstance_Object* s = asker && o ? asker->mfGetCircumstance(name, o) : nullptr;
    return s && CircumstanceEntity(s) ? s : nullptr;
}
bool Visible(CIdeal_Circumstance_Object* s) { return (int)s->last_value == 1; }
// The position held in the state, which may differ from the object's present origin. The opponent
// rules measure by this one, whereas Directions uses the origin.
const float* LastPosition(CIdeal_Circumstance_Object* s) { return s->mPoints[0]; }
bool IsItemObject(const CSObject* o) { return o && o->ObjectType == 55; }
bool IsBot(const CSObject* o) { return o && o->ObjectType == 41; }

// What a rule weighs: its operation, the sentence's type and subtype, the
// bot, the subject and the bot's health and armour.
struct SRule
{
    ECharacter          ch = CH_BASTER;
    CIdealObject*       owner = nullptr;
    SPossibleOperation* op = nullptr;
    int                 T = 0, S = 0;
    CSObject*           bot = nullptr;
    CSObject*           subject = nullptr;
    float               H = 0, A = 0;

    float mfNeed(CSObject* item) const
    {
        // The value depends on ch, so a rule reached through a shared row function, which passes
        // another character's constant, must not call this.
        return item ? CharacterItemNeed(ch, item->ObjectSubType, bot, owner, item) : 0;
    }
    CIdeal_Objective_Object* mfParentObjective() const
    {
        // The class tag is checked before the cast. Callers take null to mean that there is no
        // current target and leave out the terms that depend on it.
        CIdealObject* p = owner->parent;
        return p && p->mfClassTag() == E_IO_Objective ? static_cast<CIdeal_Objective_Object*>(p) : nullptr;
    }
};

// Fills the rule or refuses it. After true, op, bot and bot->ps are set, so the bodies use them
// unchecked; subject may still be null and each body has to test it.
bool Begin(ECharacter ch, CIdealObject* owner, SRule& r)
{
    // The tag test must come before the cast to CIdeal_Rule_Object on the next line.
    if (!owner || owner->mfClassTag() != E_IO_Rule || !owner->world)
        return false;
    CIdeal_Sentence_Object* s = static_cast<CIdeal_Rule_Object*>(owner)->current_sentence;
    r.ch = ch;
    r.owner = owner;
    r.op = s ? s->chosen_operation : nullptr;
    r.bot = owner->world->Bot;
    if (!r.op || !r.bot || !r.bot->ps)
        return false;
    // s needs no test here: a null s would have left op null and returned above.
    r.T = s->mfType();
    r.S = s->mfSubType();
    r.subject = r.op->Subj;
    r.H = r.bot->health;
    r.A = r.bot->ps->stats[4];
    return true;
}

// The item's comeback and the character's need of it, for an item the bot
// can use; otherwise the penalty for one it cannot.
float NeedAndTiming(const SRule& r, float notNeeded)
{
    // Uses the subject without a check, so callers first make sure that it is an item with
    // IsItemObject.
    CSObject* item = r.subject;
    if (!IsItemNeeded(item->ObjectSubType, r.bot))
        return -notNeeded;
    float plus = 0;
    if (CIdeal_Circumstance_Object* s = StateOf(r.owner, "C_ItemState", item)) {
        const float t = s->mfGetFloat(1), now = Now();
        // Float 1 of the state is compared with the clock as the item's return time. More than 5
        // ahead costs 1500; within 5 the cost falls as the time comes near, so 2 ahead costs (2 +
        // 5) * 100 = 700. Once the time has passed nothing is taken off.
        if (t > now + 5)
            plus -= 1500;
        else if (t > now)
            plus -= (t + 5 - now) * 100;
    }
    // The need is scaled by the operation's fP plus one, so an fP of 0 leaves it as it is.
    return plus + r.mfNeed(item) * (r.op->fP + 1);
}

// The weapon and health state against picking up ammunition and health
// (Mario's item rule and Lr300's take rule).
float ArmedAndHealthy(const SRule& r)
{
    const int u = GetUsableWeapons(r.bot);
    // No usable weapon costs 80, and having only weapons outside the mask costs 40.
    float plus = !u ? -80 : !(u & 0x1F4) ? -40 : 0;
    // Armour above 19 or health from 30 up escapes the 20 point cost, but only armour above 49
    // with health from 25 up costs nothing. Armour 60 with health 20 costs 10; armour 10 with
    // health 28 costs 20.
    if (r.A > 19 || r.H >= 30)
        plus += r.A > 49 && r.H >= 25 ? 0 : -10;
    else
        plus -= 20;
    return plus;
}

// ---------------------------------------------------------------- BaseGetItem

struct SBaseGetItem
{
    bool  owned;       // X is the owned set, else the usable set
    bool  mario;       // the body with Mario's own terms
    // P1 is the cost of having no weapon in X, P2 that of having none from the mask M.
    float P1, P2;
    int   M;
    // G1 is the gain for good armour and health, G2 the cost in between and G3 the cost when both
    // are low. L1 is the cost of health below 20, and L2 the health below which 10 is still taken.
    float G1, G2, G3, L1, L2;
    float notNeeded;
    int   afterS4Mask; // a mask that costs 170 after the S4 terms (Ron)
};
// Indexed by ECharacter, so the rows must stay in that order.
constexpr SBaseGetItem kBaseGetItem[CH_COUNT] = {
    { true, false, 120, 70, 0x0E8, 50, 50, 100, 100, 50, 100, 0 },      // Baster
    { false, true, 800, 400, 0x174, 150, 30, 70, 50, 40, 1000, 0 },     // Mario
    { false, false, 1000, 500, 0x170, 50, 50, 100, 100, 50, 100, 0 },   // Lr300
    { false, false, 720, 370, 0x172, 50, 50, 100, 100, 50, 100, 0x172 },// Ron
    { true, false, 120, 70, 0x0E8, 50, 50, 100, 100, 50, 1000, 0 },     // Gregor
};

// Weighs opponent operations by the bot's weapons, health and firepower against the subject's, and
// item operations by the item's worth.
void BaseGetItem(const SRule& r)
{
    const SBaseGetItem& k = kBaseGetItem[r.ch];
    float& plus = r.op->plus;
    CSObject* b = r.bot;
    const float H = r.H, A = r.A;
    if (r.T == 1 && r.S >= 2 && r.S <= 4) {
        const int usable = GetUsableWeapons(b);
        const float OP = GetOwnFirepower(b);
        // These values stand when there is no valid state of the subject: an enemy without
        // firepower and with 75 health.
        float EN = 0, EH = 75;
        if (CIdeal_Circumstance_Object* st = StateOf(r.owner, "C_EnemyState", r.subject)) {
            float v[3];
            for (int i = 0; i < 3; i++)
                v[i] = LastPosition(st)[i] - b->origin[i];
            EN = GetEnemyFirepower(st, v);
            EH = st->mfGetFloat(6);
        }
        // Subtype 4 has its own terms and returns, so the weapon and firepower terms below don't
        // touch it.
        if (r.S == 4) {
            if (k.mario && usable)
                plus -= 80;
            if (k.mario && (usable & 0x174))
                plus -= 180;
            // Grows as the bot gets weaker: armour 20 and health 30 give 30 + 20 = 50, while 100
            // of both give -170.
            plus += 50 - A + 2 * (40 - H);
            if (k.mario ? EH > 2 * H : EH > H)
                plus += k.mario ? 80 : 20;
            if (usable & k.afterS4Mask)
                plus -= 170;
            return;
        }
        const int X = k.owned ? Owned(b) : usable;
        if (!X)
            plus -= k.P1;
        else if (!(X & k.M))
            plus -= k.P2;
        if (A > 19 || H >= 30)
            plus += A > 49 && H >= 25 ? k.G1 : -k.G2;
        else
            plus -= k.G3;
        if (H < 20)
            plus -= k.L1;
        else if (H < k.L2)
            plus -= 10;
        if (r.subject) {
            if (k.mario ? 0.7f * H > EH : EH < H)
                plus += k.mario ? 240 : 40;
            // The weaker the subject, the more it attracts, and subtype 3 counts double: at 40
            // health subtype 2 gains 60 and subtype 3 gains 120.
            if (EH < 75)
                plus += r.S == 2 ? 100 - EH : 2 * (100 - EH);
        }
        if (k.mario) {
            // Mario gains even against a somewhat stronger enemy: 200 against 250 gives (400 -
            // 250) * 0.1 + 140 = 155. It loses only below half of the enemy's firepower.
            if (EN < 1.5f * OP)
                plus += (2 * OP - EN) * 0.1f + 140;
            else if (OP < 0.5f * EN)
                plus -= (EN - OP) * 0.1f + 40;
        } else if (OP > EN) {
            plus += (OP - EN) * 0.1f + 40;
        } else if (OP < 0.8f * EN) {
            // Between 0.8 times the enemy's firepower and parity nothing changes: 90 against 100
            // neither gains nor loses.
            plus -= (EN - OP) * 0.1f + 40;
        }
        return;
    }
    if (r.T != 6 || !IsItemObject(r.subject))
        return;
    // The other four value every item subtype operation by need. Mario does so for subtype 0 alone
    // and weighs 1 and 2 by its own condition.
    if (r.S == 0 || !k.mario)
        plus += NeedAndTiming(r, k.notNeeded);
    else if (r.S == 1 || r.S == 2)
        plus += ArmedAndHealthy(r);
}

// ---------------------------------------------------------------- TakeItem

struct STakeItem
{
    // K1 scales the worth of the target item and K2 raises it at low health. R1 and R2 rate the
    // route, and W multiplies the worth again for a bot without usable weapons.
    float K1, K2, R1, R2, W;
    int   I;
    float J, HL, K3;   // HL 0: no health term
    float N;           // 0: Mario's and Lr300's own T6 S0 forms
    float Q;
};
constexpr STakeItem kTakeItem[CH_COUNT] = {
    { 0.015f, 0.03f, 500, 10, 4, 20, 500, 75, 0.04f, 130, 100 },   // Baster
    { 0.01f, 0.03f, 300, 5, 1, 22, 200, 40, 0.02f, 0, 200 },       // Mario
    { 0.022f, 0.04f, 550, 9, 1, 25, 100, 75, 0.05f, 0, 0 },        // Lr300
    { 0.012f, 0.03f, 500, 8, 1, 22, 100, 75, 0.02f, 100, 100 },    // Ron
    { 0.005f, 0.03f, 200, 10, 1, 20, 100, 0, 0, 150, 100 },        // Gregor
};

// Works out c, the worth of carrying on to the item the parent objective is after, and takes it
// from operations that would draw the bot away.
void TakeItem(const SRule& r)
{
    const STakeItem& k = kTakeItem[r.ch];
    CSObject* b = r.bot;
    const float H = r.H, now = Now();
    float d = 0, a = 0, c = 0;
    CSObject* target = nullptr;
    if (CIdeal_Objective_Object* p = r.mfParentObjective())
        target = p->mfGetTargItem();
    if (target) {
        d = std::sqrt(DistSq(b->origin, target->origin));
        // A target 1000 or more away leaves both a and c at 0. For Baster, 200 away with a need of
        // 10 gives 800 * 10 * 0.015 = 120, doubled to 240 for being nearer than 300.
        if (d < 1000) {
            a = r.mfNeed(target);
            c = (1000 - d) * a * k.K1;
            if (d < 300)
                c *= 2;
            const int t = target->ObjectSubType;
            // For subtypes 0 to 4 the bot's missing health scales c: with Baster's 0.03, health 50
            // multiplies it by 1.5 and health 70 by 0.9.
            if (H < 75 && t >= 0 && t <= 4)
                c = (100 - H) * c * k.K2;
        }
    }
    const CBot_Trace& route = r.owner->world->Trace;
    // An is_valid of 0 is what marks a usable route here; one made at this very time counts too. A
    // route that isn't direct rates higher as CurTracePos nears TraceLength: for Baster, position
    // 10 of 40 adds (10 - 40 + 64) * 10 = 340. This is added even without a target item.
    if (route.is_valid == 0 || route.time_of_creation == now)
        c += route.bDirectPath ? k.R1 : (route.CurTracePos - route.TraceLength + 64) * k.R2;
    float& plus = r.op->plus;
    if (r.T == 1 && r.S >= 2 && r.S <= 4) {
        plus -= c;
        if (!target)
            return;
        const int t = target->ObjectSubType;
        if (!GetUsableWeapons(b)) {
            // Comes on top of the c already taken, so with Baster's W of 4 an unarmed bot pays
            // five times c to leave such an item.
            if (t >= 13 && t <= 28)
                plus -= k.W * c;
            if (t == k.I)
                plus -= k.J;
        }
        // HL decides when the term applies, but the amount is always measured from 75. Mario at
        // health 39 therefore starts with 36 * 0.02 = 0.72 of c. Gregor's HL of 0 switches it off.
        if (k.HL > 0 && t >= 0 && t <= 4 && H < k.HL)
            plus -= c * (75 - H) * k.K3;
    } else if (r.T == 2 && r.S >= 0 && r.S <= 2) {
        plus -= 400;
    } else if (r.T == 3 && r.ch == CH_LR300) {
        plus -= 200;
    } else if (r.T == 6 && r.S == 0) {
        if (r.ch == CH_LR300) {
            if (IsItemObject(r.subject))
                plus += NeedAndTiming(r, 2000);
        } else if (r.ch == CH_MARIO) {
            plus -= IsItemObject(r.subject) ? 130 : c;
        } else if (IsItemObject(r.subject)) {
            const float l = std::sqrt(DistSq(b->origin, r.subject->origin));
            // A farther item costs more in proportion: with need 20 for a target 299 away, one 600
            // away costs 600 / 300 * 20 + 130 = 170. A nearer one costs a + N. Without a target d
            // and a are both 0, which leaves a flat 130.
            plus -= l >= d ? l / (d + 1) * a + 130 : a + k.N;
        } else {
            plus -= c;
        }
    } else if (r.T == 6 && (r.S == 1 || r.S == 2)) {
        plus += r.ch == CH_LR300 ? ArmedAndHealthy(r) : -(k.Q + 0.05f * c);
    }
}

// ---------------------------------------------------------------- Fighting

struct SFighting
{
    // k1 and k0 rate leaving a bot for a subject that isn't one, C0 and C1 changing target early,
    // R and Q distance, V and Vf a visible rival. X and Y count who is after the bot and Z frags.
    // EL and EK are the limit and factor for elektra ammunition, and WP is the gain of a weapon
    // for an unarmed bot.
    float k1, k0, C0, C1, R, Q, V, Vf, X, Y, Z, EL, EK, WP;
    float inHandEmpty[7];   // bullets, shells, rockets, grenades, cells, slugs, elektra
};
// The empty lists at the end fill inHandEmpty with zeros, so Lr300, Ron and Gregor get no extra
// for ammunition when they have no usable weapon.
constexpr SFighting kFighting[CH_COUNT] = {
    { 19, 100, 13, 12, 1.4f, 50, 150, 0.003f, 20, 50, 12, 50, 10, 850, { 180, 100, 380, 480, 180, 180, 480 } },
    { 25, 100, 13, 12, 1.4f, 40, 550, 0.008f, 150, 150, 40, 50, 10, 1250, { 100, 100, 100, 100, 100, 100, 100 } },
    { 5, 50, 14, 10, 1.5f, 0.2f, 550, 0.006f, 20, 50, 12, 50, 10, 1250, {} },
    { 22, 120, 12, 15, 1.5f, 0.2f, 350, 0.004f, 20, 50, 12, 100, 7, 1500, {} },
    { 28, 100, 12, 10, 1.5f, 0.2f, 250, 0.004f, 20, 50, 12, 50, 10, 250, {} },
};

// Steps a to h of an opponent operation (the subject O against the bot's
// enemy E); step i is the caller's.
void OpponentTerms(const SRule& r, CSObject* O, CSObject* E, CIdeal_Circumstance_Object* SO,
                   CIdeal_Circumstance_Object* SE, float& plus)
{
    const SFighting& k = kFighting[r.ch];
    CSObject* b = r.bot;
    CIdeal_AI_World* w = r.owner->world;
    const bool mario = r.ch == CH_MARIO;
    if (!Visible(SO) && (mario || O != E))
        plus -= 250;
    // Turns from a cost into a gain as skill rises: with Baster's numbers a skill of 3 gives 19 *
    // 3 - 100 = -43, and 6 gives +14.
    if (!IsBot(O) && IsBot(E))
        plus += k.k1 * w->mfGetSkill(1) - k.k0;
    if (CIdeal_Objective_Object* p = r.mfParentObjective())
        if (O != E && (mario || Visible(SE))) {
            // Reads targ_time as lying 35 after the moment the target was chosen, so t is the age
            // of that choice, held between 0 and 10.
            const float t = std::clamp(Now() - (p->TargetsFild.targ_time - 35), 0.0f, 10.0f);
            const float u = (float)w->mfGetSkill(3);
            // The cost of switching fades with that age: for Baster, u = 3 and t = 1 give (13 - 1
            // - 3) * 12 * 3 = 324. During the first 0.3 it is tripled, and once m falls to 0
            // switching is free.
            const float m = (k.C0 - t - u) * k.C1 * u;
            if (m > 0)
                plus -= t >= 0.3f ? m : 3 * m;
        }
    // Both distances are squared, so R is a ratio of squares: 1.4 means about 1.18 times as far.
    // The 1000 added to the divisors below keeps them above zero.
    const float f = DistSq(b->origin, LastPosition(SO)), e = DistSq(b->origin, LastPosition(SE));
    if (f * k.R < e)
        plus += k.Q * e / (f + 1000) + 100;
    else if (f > k.R * e)
        plus -= k.Q * f / (e + 1000) + 100;
    if (!Visible(SE) && Visible(SO)) {
        // A visible rival while the enemy is hidden gains V, and more when close: for Baster, f =
        // 100000 gives 150 + 300 = 450.
        plus += k.V;
        if (f < 200000)
            plus += (200000 - f) * k.Vf;
    }
    // A rival at the bot's own place: as far as the clamp goes.
    float g = e > 0 ? f / e : (f > 0 ? 10.0f : 1.0f);
    // The limits also cap the terms that use g: X * g can't pass ten times X.
    g = std::clamp(g, 0.1f, 10.0f);
    if (SO->mfGetVarEntity(8) == b) {
        plus += k.X * g;
        if (SE->mfGetVarEntity(8) != b)
            plus += k.Y;
    }
    // Frags count only while the enemy isn't occupied with the bot: for Baster, a rival with five
    // more frags gains 60.
    if (SE->mfGetVarEntity(8) != b)
        plus += (Frags(O) - Frags(E)) * k.Z;
    float ve[3], vo[3];
    for (int i = 0; i < 3; i++) {
        ve[i] = LastPosition(SE)[i] - b->origin[i];
        vo[i] = LastPosition(SO)[i] - b->origin[i];
    }
    const float pe = GetEnemyFirepower(SE, ve), po = GetEnemyFirepower(SO, vo);
    // A lead in firepower counts only beyond a factor of 1.2, and the cap of 6 holds the term to
    // 180 either way. The tests for more than 0 keep the divisions valid.
    if (po > 1.2f * pe && pe > 0)
        plus += 30 * std::min(po * g / pe, 6.0f);
    else if (pe > 1.2f * po && po > 0)
        plus -= 30 * std::min(pe * g / po, 6.0f);
}

void FightingOpponent(const SRule& r)
{
    float& plus = r.op->plus;
    CSObject* E = r.bot->enemy;
    CSObject* O = r.subject;
    CIdeal_Circumstance_Object* SE = StateOf(r.owner, "C_EnemyState", E);
    CIdeal_Circumstance_Object* SO = StateOf(r.owner, "C_EnemyState", O);
    const float tE = SE ? GetEnemyToughness(SE) : 75;
    // Mario leaves here in every case, so the code after this block serves the other four.
    if (r.ch == CH_MARIO) {
        if (r.S != 1)
            return;
        if (O && O == E) {
            plus += 200;
            return;
        }
        plus -= 200;
        if (CIdeal_Objective_Object* p = r.mfParentObjective()) {
            const float d = Now() - (p->TargetsFild.targ_time - 35);
            // During the first 2 after choosing a target Mario is strongly held to it: at 0.5 the
            // cost is 1.5 * 900 = 1350.
            if (d < 2)
                plus -= (2 - d) * 900;
        }
        if (!O)
            return;
        if (SO && SE) {
            OpponentTerms(r, O, E, SO, SE, plus);
            plus -= (100 - tE) * 3;
        }
        plus += (100 - (SO ? GetEnemyToughness(SO) : 0)) * 2;
        return;
    }
    if (r.S == 1)
        plus -= 200;
    if (O && SO && SE) {
        OpponentTerms(r, O, E, SO, SE, plus);
        // A weakened enemy holds the bot more than an equally weak rival draws it: the toughness
        // missing from 100 counts three times for the enemy and twice for the rival.
        plus -= (100 - tE) * 3;
        plus += (100 - GetEnemyToughness(SO)) * 2;
    }
    if (r.ch != CH_LR300 || r.S < 1 || r.S > 4 || !SO)
        return;
    // Lr300: an opponent busy with someone nearer to it than the bot is.
    CSObject* G = SO->mfGetVarEntity(8);
    // Leaves out the case where the opponent is occupied with the bot itself.
    CIdeal_Circumstance_Object* SG = G && G != r.bot ? StateOf(r.owner, "C_EnemyState", G) : nullptr;
    if (!SG)
        return;
    const float m = std::sqrt(DistSq(LastPosition(SO), LastPosition(SG)));
    const float v = std::sqrt(DistSq(r.bot->origin, LastPosition(SO)));
    // Here m is the opponent's distance to its own target and v the bot's to the opponent. Subtype
    // 2 gains when m is shorter: v = 600 and m = 200 give 300, capped at 400. The other subtypes
    // lose 100 in that case, and the signs turn round otherwise.
    if (m < v)
        plus += r.S == 2 ? (m > 0 ? std::min(100 * v / m, 400.0f) : 400.0f) : -100.0f;
    else
        plus += r.S == 2 ? -100.0f : 100.0f;
}

void FightingItem(const SRule& r)
{
    const SFighting& k = kFighting[r.ch];
    CSObject* b = r.bot;
    float& plus = r.op->plus;
    CIdeal_Circumstance_Object* SE = StateOf(r.owner, "C_EnemyState", b->enemy);
    const float tE = SE ? GetEnemyToughness(SE) : 75;
    const int usable = GetUsableWeapons(b);
    const int t = r.subject->ObjectSubType;
    // Going for an item costs more the weaker the enemy is: toughness 30 takes off 400. Without an
    // enemy state the assumed 75 takes off 40.
    plus -= (80 - tE) * 8;
    if (r.ch == CH_MARIO && tE > 70 && t == 22) {
        if (!usable)
            plus += 200;
        else if (!(usable & WeaponBit(RLAUNCHER)))
            plus += 350;
    }
    struct SAmmo
    {
        int   subtype, weapon;
        float limit, k;
    };
    // The entries must keep the order of inHandEmpty, since one index reads both.
    const SAmmo ammo[7] = {
        { 5, MACHINEGUN, 80, 1 }, { 6, SHOTGUN, 10, 4 }, { 7, RLAUNCHER, 17, 10 }, { 8, GLAUNCHER, 7, 10 },
        { 9, HYPERBLASTER, 120, 2 }, { 10, RIFLE, 5, 10 }, { 11, ELEKTRA, k.EL, k.EK },
    };
    const int inHand = b->ps->stats[2];
    for (int i = 0; i < 7; i++) {
        // Ammunition gains only if it fits the weapon in hand. Four shells with the shotgun in
        // hand give (10 - 4) * 4 = 24.
        if (ammo[i].subtype != t || inHand != ammo[i].weapon)
            continue;
        const int n = Ammo(b, ammo[i].weapon);
        if (n < ammo[i].limit)
            plus += (ammo[i].limit - n) * ammo[i].k;
        if (!usable)
            plus += k.inHandEmpty[i];
        return;
    }
    const bool weapon = t == 14 || t == 15 || t == 17 || t == 18 || t == 20 || t == 22 || t == 25 ||
                        (t == 16 && r.ch != CH_BASTER);
    if (!weapon)
        return;
    // Gregor counts as unarmed only when it owns nothing beyond the pistol; the others already do
    // so when no weapon is usable.
    if (r.ch == CH_GREGOR ? !Owned(b) : !usable) {
        plus += k.WP;
        return;
    }
    // Sums up ammunition for owned weapons with a weight per weapon: 5 rockets and 30 bullets make
    // 50 + 30 = 80, so a further weapon gains 40. From 120 up it gains nothing.
    const float D = (Owned(b) & WeaponBit(GLAUNCHER) ? 7.0f * Ammo(b, GLAUNCHER) : 0) +
                    (Owned(b) & WeaponBit(RIFLE) ? 8.0f * Ammo(b, RIFLE) : 0) +
                    (Owned(b) & WeaponBit(RLAUNCHER) ? 10.0f * Ammo(b, RLAUNCHER) : 0) +
                    (Owned(b) & WeaponBit(HYPERBLASTER) ? (float)Ammo(b, HYPERBLASTER) : 0) +
                    (Owned(b) & WeaponBit(MACHINEGUN) ? (float)Ammo(b, MACHINEGUN) : 0) +
                    (Owned(b) & WeaponBit(SHOTGUN) ? (float)Ammo(b, SHOTGUN) : 0);
    if (D < 120)
        plus += 120 - D;
}

void Fighting(const SRule& r)
{
    if (r.T == 1)
        FightingOpponent(r);
    else if (r.T == 2)
        r.op->plus -= 400;
    else if (r.T == 6 && r.S == 0 && IsItemObject(r.subject))
        FightingItem(r);
}

// ---------------------------------------------------------------- BaseOrgCtrl

// The bot holds still at a route it cannot follow while the main objective
// wants it somewhere.
bool StoppedAtInvalidRoute(const SRule& r)
{
    CIdeal_AI_World* w = r.owner->world;
    if (!w->bStoppedAtInvalidTrace)
        return false;
    CIdeal_Objective_Object* m = w->main_objective;
    return m && (m->gettargetsfild_procedure || m->TargetsFild.move_to != 0);
}

void BaseOrgCtrl(const SRule& r)
{
    float& plus = r.op->plus;
    const bool stop = StoppedAtInvalidRoute(r);
    if (r.ch == CH_BASTER && stop && ((r.T == 1 && r.S >= 2 && r.S <= 4) || (r.T == 2 && r.S != 3))) {
        // Far larger than the usual terms, so that these operations fall behind while the bot is
        // stopped; type 2 subtype 3 is spared.
        plus -= 10000;
        return;
    }
    if (r.T != 6)
        return;
    if (stop)
        plus -= 20000;
    if (!IsItemObject(r.subject))
        return;
    CSObject* b = r.bot;
    // Nearer items gain more: 70 at a distance of 1000, and from about 3333 on it becomes a loss.
    plus += 100 - 0.03f * std::sqrt(DistSq(b->origin, r.subject->origin));
    if (NearFailurePosition(StateOf(r.owner, "C_ItemState", r.subject), b->origin, true))
        plus -= 400;
}

// ---------------------------------------------------------------- Fighting_Control

void FightingControl(const SRule& r)
{
    if (r.T != 1 || !r.subject)
        return;
    const bool mario = r.ch == CH_MARIO;
    const float B1 = mario ? 250 : 150, D = mario ? 800 : 300, F = mario ? 1.5f / 640 : 1.0f / 180,
                Z = mario ? 20 : 10;
    float& plus = r.op->plus;
    if (CIdeal_Circumstance_Object* s = StateOf(r.owner, "C_EnemyState", r.subject)) {
        if (s->mfGetVarEntity(8) == r.bot)
            plus += B1;
        float v[3];
        for (int i = 0; i < 3; i++)
            v[i] = LastPosition(s)[i] - r.bot->origin[i];
        const float v2 = Dot(v, v);
        // Within D the gain grows with distance, up to 500 at 300 for the others and 1500 at 800
        // for Mario; beyond D it is gone.
        if (std::fabs(v[0]) <= D && std::fabs(v[1]) <= D && std::fabs(v[2]) <= D && v2 <= D * D)
            plus += v2 * F;
    }
    if (r.S == 1)
        plus += (Frags(r.subject) - Frags(r.bot)) * Z;
}

// ---------------------------------------------------------------- the styles

// The enemy's direction and the subject's from the bot (De and Di true
// distances; the subject's left 0 without one); false without a valid
// state of the bot's enemy.
struct SDirections
{
    CIdeal_Circumstance_Object* state = nullptr;
    float ue[3] = {}, ui[3] = {}, De = 0, Di = 0;
    bool  seen = false;
    float sinceNoticed = 0;
};
bool Directions(const SRule& r, SDirections& d)
{
    CSObject* E = r.bot->enemy;
    d.state = StateOf(r.owner, "C_EnemyState", E);
    // A valid state means that E isn't null, so its origin can be read below.
    if (!d.state)
        return false;
    d.De = UnitTo(r.bot->origin, E->origin, d.ue);
    if (r.subject)
        d.Di = UnitTo(r.bot->origin, r.subject->origin, d.ui);
    d.seen = Visible(d.state);
    d.sinceNoticed = Now() - d.state->mfGetFloat(11);
    return true;
}

// T1 to T6 outside item taking: -1000 or unchanged; true when handled.
bool StyleOutside(const SRule& r, bool marioDuel)
{
    // The same cost for each style, ahead of any look at the enemy; Mario's duel rule covers type
    // 3 as well.
    if (r.T == 1 || r.T == 2 || r.T == 5 || (marioDuel && r.T == 3)) {
        r.op->plus -= 1000;
        return true;
    }
    // False comes back only for type 6 subtype 0, the one operation the style rules go on to
    // weigh.
    return r.T != 6 || r.S != 0;
}

void StyleItems(const SRule& r, float& plus)
{
    if (!IsItemObject(r.subject))
        return;
    const float H = r.H;
    const int t = r.subject->ObjectSubType;
    if (t == 0) {
        // Subtype 0 gains only while the bot carries no medical pack, and the steps add up: health
        // 20 gives 100 + 50 + 200 = 350.
        if (!r.bot->ps->bHaveMedicalPack) {
            plus += 100;
            if (H < 50)
                plus += 50;
            if (H < 25)
                plus += 200;
        }
    } else if (t >= 1 && t <= 4) {
        // From just under 50 the gain falls with health, 60 at health 40 and 0 at 25, and below 25
        // it jumps to 200.
        if (H < 25)
            plus += 200;
        else if (H < 50)
            plus += 100 - 4 * (50 - H);
    } else if ((t >= 14 && t <= 18) || t == 20 || t == 22 || t == 25) {
        if (!Owned(r.bot))
            plus += 250;
    }
}

void FightingEvas(const SRule& r)
{
    if (StyleOutside(r, false))
        return;
    float& plus = r.op->plus;
    const bool mario = r.ch == CH_MARIO;
    plus -= 100;
    // The fitter Mario is, the less evasion attracts it: health 80 and armour 50 cost 90 * 3 =
    // 270.
    if (mario && r.H > 40)
        plus -= (r.H + r.A - 40) * 3;
    SDirections d;
    if (mario) {
        // As the generic rule: away from an enemy it knows the way to.
        if (Directions(r, d) && r.subject && !(!d.seen && d.sinceNoticed <= 3)) {
            if (d.De > 0.7f * d.Di)
                return;
            plus -= 100 * Dot(d.ui, d.ue);
        }
    } else if (r.bot->enemy) {
        // With an enemy but no valid state of it the rule ends here, before StyleItems. Without
        // any enemy this block is skipped and the item terms still count.
        if (!Directions(r, d) || !r.subject)
            return;
        if (d.seen || d.sinceNoticed > 3) {
            if (d.De > 0.7f * d.Di)
                return;
            // Reached only when the enemy is clearly nearer than the item. An item straight behind
            // the enemy loses 100 and one on the opposite side gains 100.
            plus -= 100 * Dot(d.ui, d.ue);
            if (d.Di < 90000)
                plus += (300 - d.Di / 300) * (r.op->fP + 1) * 0.5f;
        }
    }
    StyleItems(r, plus);
}

void FightingPros(const SRule& r)
{
    if (StyleOutside(r, false))
        return;
    float& plus = r.op->plus;
    const bool mario = r.ch == CH_MARIO;
    // Starts this low so that an item interrupts a pursuit only when its need is great.
    plus -= 1000;
    if (mario && r.H > 40)
        plus -= (r.H + r.A - 40) * 5;
    if (!r.subject)
        return;
    const float n = r.mfNeed(r.subject);
    SDirections d;
    if (!r.bot->enemy || !Directions(r, d))
        return;
    if (mario) {
        const float h = d.state->mfGetFloat(6);
        // A weak enemy is worth chasing instead: at 50, (100 - 50) * 12 = 600 is taken from the
        // item.
        if (h < 70)
            plus -= (100 - h) * 12;
        if (d.seen && d.sinceNoticed <= 5)
            plus -= 300;
        else if (d.De <= 1.7f * d.Di)
            plus += 0.5f * n * Dot(d.ui, d.ue);
        return;
    }
    if (d.seen && d.sinceNoticed <= 3)
        plus -= 300;
    else if (d.De > 1.7f * d.Di)
        return;
    else
        plus += n * Dot(d.ui, d.ue);
    if (d.Di < 40000)
        plus += (200 - 0.005f * d.Di) * (r.op->fP + 1) * 0.5f;
}

void FightingDuel(const SRule& r)
{
    const bool mario = r.ch == CH_MARIO;
    if (StyleOutside(r, mario))
        return;
    float& plus = r.op->plus;
    plus -= 500;
    SDirections d;
    // Mario goes on without a subject, because the cost for an enemy in sight applies to it even
    // then.
    if (!r.bot->enemy || !Directions(r, d) || (!mario && !r.subject))
        return;
    if (d.seen && d.sinceNoticed <= 3) {
        plus -= 200;
    } else if (r.subject) {
        if (d.De > 2.2f * d.Di && d.Di > 100)
            return;
        const float c = Dot(d.ui, d.ue);
        // Favours moving sideways: an item at a right angle to the enemy's direction gains 200, c
        // = 0.5 gains 150, and one straight towards or away from the enemy gains nothing.
        plus += 200 * (1 - c * c);
    }
    if (!mario && d.Di < 250000)
        plus += (500 - 0.002f * d.Di) * (r.op->fP + 1) * 0.4f;
}

} // namespace

// The single way into the rules: Begin checks and fills SRule, then the role picks the body, which
// adds to or takes from the chosen operation's plus.
void CharacterRule(ECharacter ch, ECharacterRule role, CIdealObject* owner)
{
    SRule r;
    // The range of ch is tested first because it indexes the constant tables without any further
    // check.
    if (ch < 0 || ch >= CH_COUNT || !Begin(ch, owner, r))
        return;
    switch (role) {
    case RULE_BASE_GET_ITEM: BaseGetItem(r); break;
    case RULE_TAKE_ITEM: TakeItem(r); break;
    case RULE_FIGHTING: Fighting(r); break;
    case RULE_BASE_ORG_CTRL: BaseOrgCtrl(r); break;
    case RULE_FIGHTING_CONTROL: FightingControl(r); break;
    case RULE_FIGHTING_EVAS: FightingEvas(r); break;
    case RULE_FIGHTING_PROS: FightingPros(r); break;
    case RULE_FIGHTING_DUEL: FightingDuel(r); break;
    }
}
