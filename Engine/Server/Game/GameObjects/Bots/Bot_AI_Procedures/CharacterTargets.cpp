// Where each character stands to fight: the target fields of the evasion,
// prosecution and duel objectives. Each scores up to 256 reference points
// around the bot by the character's numbers and writes the best into the
// style objective; Baster and Gregor go for a wanted item lying on it.
#include <cmath>
#include <cstring>
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/EnemyPredict.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/CharacterProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/FightProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Shared/Basic/MathLib.h"

namespace {

float Now() { return gPrGlobals.time; }

// A circumstance holds at most this many entity atoms.
enum { MAX_ATOMS = 24, MAX_CANDIDATES = SPointCandidates::MAX };

// Yields null for a null object or one whose class tag isn't an objective, which
// CharacterStyleTargets takes as a reason to do nothing.
CIdeal_Objective_Object* AsObjective(CIdealObject* o)
{
    return o && o->mfClassTag() == E_IO_Objective ? static_cast<CIdeal_Objective_Object*>(o) : nullptr;
}
CSObject* BotOf(CIdealObject* o) { return o && o->world ? (CSObject*)o->world->Bot : nullptr; }

float Dist2(const float* a, const float* b)
{
    const float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}
float Dist(const float* a, const float* b) { return std::sqrt(Dist2(a, b)); }
float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Direction from a to b. When the two places coincide the result is the zero vector instead of a
// division by zero, so a dot product with it is 0; in DuelTargets such a point counts as lying
// fully to the side.
void Unit(const float* a, const float* b, float* u)
{
    for (int i = 0; i < 3; i++)
        u[i] = b[i] - a[i];
    const float l = std::sqrt(Dot(u, u));
    for (int i = 0; i < 3; i++)
        u[i] = l > 0 ? u[i] / l : 0;
}
// The bit-trick estimate of 1/sqrt(x) with one Newton step.
float FastInvSqrt(float x)
{
    // The bits are moved with memcpy because reading a float through an integer pointer breaks the
    // aliasing rules. The trick relies on a 32-bit unsigned int and IEEE floats, and x must be
    // positive, which the l2 > 0 test in ProsTargets ensures.
    unsigned int i;
    float y = x;
    memcpy(&i, &y, sizeof i);
    i = 0x5f3759df - (i >> 1);
    memcpy(&y, &i, sizeof y);
    return y * (1.5f - 0.5f * x * y * y);
}

// Per character: which candidates each style scores and the terms that part.
struct STargetRow
{
    bool  evasNear, prosNear, duelNear;   // the world's near points, else around the bot's point
    bool  items;                          // rates items and goes for one (Baster, Gregor)
    bool  predict;                        // refreshes the enemy's prediction (Baster, Gregor)
    bool  enemyPenalty;                   // evasion: points near enemies lose (Lr300)
    bool  evasWaterLadder;                // evasion: the water and ladder terms
    // Added when the point has a ground entity: 800 for Lr300, who seeks such points, and -500 for
    // the others, who shun them.
    float evasGround;                     // evasion: a point on a mover
    // With 1, the prediction is used when the enemy state's last_value isn't 1, else the hint.
    // With 2 the point comes straight from the grid and the hint kept in the enemy's state isn't
    // renewed.
    int   prosEP;                         // 0 by hint, 1 hint or prediction, 2 grid
    // Used for points reached from the enemy's point; the rest get -400. With 200 and -50 a point
    // at Level 2 gets 100, and at Level 12 it would sink to the same -400 as an unreached one.
    float prosNearK, prosNearL;           // near-enemy term: k + l * Level
    bool  rangeAndSide;                   // weapon range and the side-on terms, else the plain facing
};
// Indexed by ECharacter, so the rows must keep the enum's order. The values are positional: a
// field inserted in the middle of STargetRow shifts those after it in all five rows.
constexpr STargetRow kRows[CH_COUNT] = {
    { true, true, true, true, true, false, true, -500, 1, 200, -50, true },     // Baster
    { true, true, true, false, false, false, true, -500, 2, 200, -10, false }, // Mario
    { true, false, false, false, false, true, true, 800, 0, 12, -10, true },   // Lr300
    { false, false, false, false, false, false, true, -500, 0, 200, -50, true },// Ron
    { false, false, false, true, true, false, false, -500, 0, 200, -50, true }, // Gregor
};

// The world's near points (collected again only when the bot's point
// changed) or the neighbourhood of the start within depth levels.
void TakeCandidates(SPointCandidates& c, CIdeal_AI_World* w, CReferenceMapPoint* start, bool near, int depth)
{
    // The near list is copied into c before it is trimmed and scored, so the world keeps its own
    // list as it was for the next call.
    if (near) {
        c.n = w->mfUpdateNearPoints();
        if (c.n > MAX_CANDIDATES)
            c.n = MAX_CANDIDATES;
        for (int i = 0; i < c.n; i++)
            c.p[i] = w->NearPoints[i];
        // A gap in the list would be no candidate.
        int k = 0;
        // Closes gaps in place and keeps the order: A, null, B becomes A, B with n = 2. The write
        // index can't pass the read index, so no pointer is lost.
        for (int i = 0; i < c.n; i++)
            if (c.p[i])
                c.p[k++] = c.p[i];
        c.n = k;
        // The buffer is shared between calls, and DuelTargets and RateItems only add to the
        // scores, so leftovers from an earlier evaluation would otherwise count.
        for (int i = 0; i < c.n; i++)
            c.score[i] = 0;
    } else
        c.mfTake(start, depth);
}

// True when the latest map operation stamped this point. The answer holds until the next operation
// changes the global counter, so the loops that ask must run right after the search they mean.
bool Reached(const CReferenceMapPoint* p) { return p->MapOperationCounter == MapOperationCounter; }

// Draws a swimming bot upwards. Nothing is given for the first 40 units, then factor per unit for
// at most 256 units: with factor 1.2 a point 140 higher gets 120, and the most is 307.2.
float WaterClimb(CSObject* bot, const CReferenceMapPoint* p, float factor)
{
    if (bot->waterlevel > 0 && p->origin[2] > bot->origin[2] + 40)
        return factor * std::fmin(p->origin[2] - bot->origin[2] - 40, 256.0f);
    return 0;
}

// Takes the view angles where the entity has a player state, else its body angles. The right and
// up axes are computed but dropped.
void Forward(CSObject* e, float* f)
{
    float r[3], u[3];
    AnglesToAxes(e->ps ? e->ps->viewangles : e->angles, f, r, u);
}

// The kept items near the bot: a state whose item can be taken now and that
// lies on a point.
struct SItem
{
    CSObject*           item;
    CReferenceMapPoint* point;
};
// Fills out with at most MAX_ATOMS entries, the size of gItems, and returns how many. The
// circumstance keeps its count as a float in last_value, hence the cast in the loop test.
int ItemList(CIdeal_Objective_Object* s, SItem* out)
{
    CIdeal_Circumstance_Object* near = s->mfGetCircumstance("C_Nearst_Items", nullptr);
    if (!near)
        return 0;
    int n = 0;
    const float now = Now();
    for (int i = 0; (float)i < near->last_value && i < MAX_ATOMS; i++) {
        CSObject* x = near->mfGetVarEntity(i);
        CIdeal_Circumstance_Object* st = x ? s->mfGetCircumstance("C_ItemState", x) : nullptr;
        // Float 1 of the state is a time: while it lies in the future the item is left out.
        if (!st || st->mfGetFloat(1) > now)
            continue;
        CSObject* item = CircumstanceEntity(st);
        if (item && item->CurPoint)
            out[n++] = { item, item->CurPoint };
    }
    return n;
}
// Adds an item's need to the candidate it lies on. Items off the candidate list are passed over,
// needs of zero or less don't lower a place, and several items on one point add up. The scores
// must already be set, since this only adds.
void RateItems(ECharacter ch, CIdeal_Objective_Object* s, CSObject* bot, const SItem* items, int n, SPointCandidates& c)
{
    for (int i = 0; i < n; i++) {
        const int k = c.mfIndexOf(items[i].point);
        if (k < 0)
            continue;
        const float r = CharacterItemNeed(ch, items[i].item->ObjectSubType, bot, s, items[i].item);
        if (r > 0)
            c.score[k] += r;
    }
}

// Writes the best candidate; an item lying on it turns the objective to it.
void SetBest(CIdeal_Objective_Object* s, const SPointCandidates& c, int moveTo, int atom1, const SItem* items, int nItems)
{
    // A negative index means there is no best candidate; the objective then keeps its former
    // target untouched.
    const int b = c.mfBest();
    if (b < 0)
        return;
    CReferenceMapPoint* p = c.p[b];
    for (int i = 0; i < 3; i++)
        s->TargetsFild.targ_poi[i] = p->origin[i];
    // Only the duel passes 2 and so stores the point itself; evasion and prosecution leave RPoint
    // as it was.
    if (moveTo == 2)
        s->TargetsFild.RPoint = p;
    s->TargetsFild.move_to = (unsigned char)moveTo;
    // Variable 1 records the point the choice was made around: the enemy's point number for
    // evasion and prosecution, the bot's own for the duel.
    s->mfSetVarInt(1, atom1);
    for (int i = 0; i < nItems; i++)
        if (items[i].point == p) {
            // Overrides the moveTo written above, so this must come after it. The first listed
            // item on the winning point is taken, while targ_poi still holds that point's origin.
            s->TargetsFild.move_to = 6;
            STargetsFild::mfSet(s->TargetsFild.TargItem, s->TargetsFild.TargItemRef, items[i].item);
            break;
        }
}

struct SFightPlace
{
    CSObject*                   bot = nullptr;
    CSObject*                   enemy = nullptr;
    CIdeal_Circumstance_Object* state = nullptr;
    float                       Q[3] = {};   // the enemy's last known position raised by 30
};
// Common entry check of the three styles. It fails without a bot, an enemy, an enemy state or an
// entity in that state, and the caller then returns with the objective unchanged. On success Q is
// set from the state's stored position, not from the enemy's live origin.
bool FightPlace(CIdeal_Objective_Object* s, SFightPlace& f)
{
    f.bot = BotOf(s);
    f.enemy = s->mfGetEnemy();
    f.state = f.enemy ? s->mfGetCircumstance("C_EnemyState", f.enemy) : nullptr;
    if (!f.bot || !f.state || !CircumstanceEntity(f.state))
        return false;
    for (int i = 0; i < 3; i++)
        f.Q[i] = f.state->mPoints[0][i];
    f.Q[2] += 30;
    return true;
}

// The enemy's point found from the hint it is known by, stored back.
CReferenceMapPoint* EnemyPointByHint(SFightPlace& f)
{
    CIdeal_Circumstance_Object* st = f.state;
    CReferenceMapPoint* hint;
    int env;
    // With last_value 1 the search starts from the enemy's live point. Otherwise it starts from
    // what the previous lookup left in atom 15 and short 14, so the guess follows the remembered
    // position from call to call.
    if ((int)st->last_value == 1) {
        hint = f.enemy->CurPoint;
        env = f.enemy->CurPointEnv;
    } else {
        hint = GetPointAtom(st, 15);
        env = st->mfGetShortLo(14);
    }
    CReferenceMapPoint* ep = gReferenceMap.mfGetPointForPosition(f.Q, hint, hint ? hint->mfGround() : nullptr, &env, 0);
    // env goes in as the hint's value and is stored back after the lookup, together with the
    // point. A null result is stored too, so the next lookup from memory has no hint.
    SetPointAtom(st, 15, ep);
    st->mfSetShortLo(14, env);
    return ep;
}

// Falls back to a grid lookup, 30 units above the origin as for Q, and keeps the result in
// bot->CurPoint, so calling this can change the bot. It may still return null.
CReferenceMapPoint* BotPointOrGrid(CSObject* bot)
{
    if (!bot->CurPoint) {
        const float q[3] = { bot->origin[0], bot->origin[1], bot->origin[2] + 30 };
        bot->CurPoint = gReferenceMap.mfFindPointInGrid(q);
    }
    return bot->CurPoint;
}

int CurrentWeapon(CSObject* bot) { return bot->ps ? bot->ps->stats[2] : 0; }

// Lr300: how much the enemies near a place weigh against it.
float EnemyPenalty(CIdeal_Objective_Object* s, const float* at)
{
    // The result is zero or negative, and the enemies add up: two of them 424 units away cost 600
    // each, 1200 together. An enemy's position is the one stored in its state, not its live
    // origin.
    CIdeal_Circumstance_Object* near = s->mfGetCircumstance("C_Nearst_Enemy", nullptr);
    if (!near)
        return 0;
    float pen = 0;
    for (int j = 0; (float)j < near->last_value && j < MAX_ATOMS; j++) {
        CSObject* e = near->mfGetVarEntity(j);
        CIdeal_Circumstance_Object* st = e ? s->mfGetCircumstance("C_EnemyState", e) : nullptr;
        if (!st || !CircumstanceEntity(st))
            continue;
        const float* p = st->mPoints[0];
        // A cheap box test that spares distant enemies the distance sum. The corners of the box
        // lie farther than 1024, so the radius test below is still needed.
        if (std::fabs(at[0] - p[0]) > 1024 || std::fabs(at[1] - p[1]) > 1024 || std::fabs(at[2] - p[2]) > 1024)
            continue;
        const float d2 = Dist2(at, p);
        if (d2 <= 1048576)
            pen -= 1024 - std::sqrt(d2);
    }
    return pen;
}

// These buffers are shared by the three styles and overwritten on each run, so one evaluation must
// finish before another begins. gAroundEnemy is merely the output the search demands; what the
// scoring uses are the marks the search leaves on the points.
SPointCandidates gCandidates;
CReferenceMapPoint* gAroundEnemy[MAX_CANDIDATES];
SItem gItems[MAX_ATOMS];

void EvasTargets(ECharacter ch, CIdeal_Objective_Object* s)
{
    const STargetRow& k = kRows[ch];
    SFightPlace f;
    if (!FightPlace(s, f))
        return;
    CReferenceMapPoint* EP = EnemyPointByHint(f);
    // Called for its refresh alone, as the result is dropped. It stands before the null test so
    // that the prediction is renewed even when no enemy point was found.
    if (k.predict)
        s->mfGetCircumstance("C_EnemyPredict", f.enemy);
    if (!EP)
        return;
    CSObject* bot = f.bot;
    CReferenceMapPoint* BP = BotPointOrGrid(bot);
    if (!BP)
        return;
    // The added 1000 keeps the divisor below from being zero when the bot stands on the enemy's
    // place.
    const float D = Dist2(bot->origin, f.Q) + 1000;
    const int nItems = k.items ? ItemList(s, gItems) : 0;
    SPointCandidates& c = gCandidates;
    TakeCandidates(c, s->world, BP, k.evasNear, 12);
    for (int i = 0; i < c.n; i++) {
        // Compares squared distances to the enemy and punishes coming closer much harder than it
        // rewards moving away. With the bot 300 away, D is 91000: a point 600 away gives r = 2.96
        // and about 30 points, while one 150 away gives -0.75, times 20, and so about -150.
        float r = Dist2(c.p[i]->origin, f.Q) / D - 1;
        if (r > 20)
            r = 20;
        else if (r < 0)
            r *= 20;
        // Assigns rather than adds, so item ratings must come later. Level is read here, before
        // the search from the enemy's point below.
        c.score[i] = 10.0f * c.p[i]->Level + 10 * r;
    }
    if (k.items)
        RateItems(ch, s, bot, gItems, nItems, c);
    // Must stand between the two loops: Reached and the Level term below refer to this search from
    // the enemy's point.
    EP->mfGetNeighbourhood(gAroundEnemy, MAX_CANDIDATES, 12);
    for (int i = 0; i < c.n; i++) {
        const CReferenceMapPoint* p = c.p[i];
        float& sc = c.score[i];
        if (k.enemyPenalty)
            sc += EnemyPenalty(s, p->origin);
        // A point the enemy's search didn't reach gets a flat 200, more than a reached one, which
        // at Level 12 would get 60.
        sc += Reached(p) ? 5.0f * p->Level : 200.0f;
        sc += WaterClimb(bot, p, 1.2f);
        if (k.evasWaterLadder) {
            if (p->hasawater)
                sc -= 450;
            if (p->poitype == RMP_LADDER)
                sc -= 1000;
        }
        sc += Clamp((p->origin[2] - bot->origin[2]) * 0.3f, -512, 512);
        // Fewer nofenvpoi and fewer nofneis are better; the two terms turn negative above 256 and
        // above 8.
        sc += 256 - p->nofenvpoi;
        sc += 10.0f * (8 - p->nofneis);
        if (p->mfGround())
            sc += k.evasGround;
        sc += 0.04f * Dist(p->origin, f.Q) + 0.05f * (p->origin[2] - f.Q[2]);
    }
    SetBest(s, c, 1, EP->num, gItems, nItems);
}

// Baster's enemy point out of sight: under where the prediction puts the
// enemy 5 s ahead, or the enemy's own point without one.
CReferenceMapPoint* PredictedEnemyPoint(CIdeal_Objective_Object* s, SFightPlace& f)
{
    CIdeal_Circumstance_Object* pc = s->mfGetCircumstance("C_EnemyPredict", f.enemy);
    auto* pred = pc ? dynamic_cast<CIdealXData_EnemyPredict*>(pc->ExData) : nullptr;
    // Without prediction data the enemy's live point and env are stored and returned. That point
    // may be null, in which case ProsTargets sets no target.
    if (!pred) {
        SetPointAtom(f.state, 15, f.enemy->CurPoint);
        f.state->mfSetShortLo(14, f.enemy->CurPointEnv);
        return f.enemy->CurPoint;
    }
    // The parameters have to be filled in before mfCallProcedure, whose answer is then read from
    // Params.result.
    pred->Params.time = Now() + 5;
    pred->Params.ints[0] = 0;
    pred->mfCallProcedure(0);
    const float at[3] = { pred->Params.result[0], pred->Params.result[1], pred->Params.result[2] + 32 };
    CReferenceMapPoint* ep = gReferenceMap.mfGetPointForPosition(at, nullptr, nullptr, nullptr, 0);
    SetPointAtom(f.state, 15, ep);
    // The lookup was made without an env, so 0 is stored beside the new point and the next lookup
    // by hint doesn't pair it with an old value.
    f.state->mfSetShortLo(14, 0);
    return ep;
}

void ProsTargets(ECharacter ch, CIdeal_Objective_Object* s)
{
    const STargetRow& k = kRows[ch];
    SFightPlace f;
    if (!FightPlace(s, f))
        return;
    CReferenceMapPoint* EP;
    if (k.prosEP == 2)
        EP = gReferenceMap.mfFindPointInGrid(f.Q);
    else if (k.prosEP == 1 && (int)f.state->last_value != 1)
        EP = PredictedEnemyPoint(s, f);
    else
        EP = EnemyPointByHint(f);
    if (k.predict)
        s->mfGetCircumstance("C_EnemyPredict", f.enemy);
    if (!EP)
        return;
    CSObject* bot = f.bot;
    // Unlike the other two styles there is no grid fallback here: a bot without a current point
    // gets no new prosecution target.
    CReferenceMapPoint* BP = bot->CurPoint;
    if (!BP)
        return;
    const float D = Dist2(bot->origin, f.Q);
    const int nItems = k.items ? ItemList(s, gItems) : 0;
    SPointCandidates& c = gCandidates;
    TakeCandidates(c, s->world, BP, k.prosNear, 12);
    // Rewards closing in, with a ceiling of 200. With the bot 1000 away, a point 500 from the
    // enemy gets 10 * 1000000 / 260000, about 38, and one 200 away reaches the ceiling. The floor
    // of 10000 means that coming nearer than 100 units earns nothing more in this term.
    for (int i = 0; i < c.n; i++)
        c.score[i] = 10.0f * std::fmin(D / (std::fmax(Dist2(c.p[i]->origin, f.Q), 10000.0f) + 10000.0f), 20.0f);
    if (k.items)
        RateItems(ch, s, bot, gItems, nItems, c);
    EP->mfGetNeighbourhood(gAroundEnemy, MAX_CANDIDATES, 12);
    float F[3];
    Forward(f.enemy, F);
    const int weapon = CurrentWeapon(bot);
    for (int i = 0; i < c.n; i++) {
        const CReferenceMapPoint* p = c.p[i];
        float& sc = c.score[i];
        sc += Reached(p) ? k.prosNearK + k.prosNearL * p->Level : -400.0f;
        sc += WaterClimb(bot, p, 1.2f);
        if (p->hasawater)
            sc -= 450;
        if (p->poitype == RMP_LADDER)
            sc -= 1000;
        sc += Clamp((p->origin[2] - bot->origin[2]) * 0.3f, -512, 512);
        const float dq = Dist(p->origin, f.Q);
        if (k.rangeAndSide)
            sc += 200 * WeaponRangeFactor(weapon, dq);
        if (dq < 1000)
            sc += 0.1f * (1000 - dq);
        sc += 0.05f * (p->origin[2] - f.Q[2]);
        float u[3] = { p->origin[0] - f.Q[0], p->origin[1] - f.Q[1], p->origin[2] - f.Q[2] };
        const float l2 = Dot(u, u);
        // A point exactly at Q keeps the zero vector, so its cosine below is 0, as if it lay to
        // the enemy's side.
        if (l2 > 0) {
            const float inv = FastInvSqrt(l2);
            for (float& x : u)
                x *= inv;
        }
        // Cosine between the enemy's facing and the direction to the point: 1 straight ahead of
        // the enemy, -1 behind its back.
        const float cs = Dot(F, u);
        if (k.rangeAndSide) {
            // Points ahead get 0 and points behind 400 from the first term. The second peaks at
            // 250 at right angles and fades quickly: at cosine -0.5, side is 0.75 and it gives 79,
            // for 379 in sum. A right-angle place therefore gets 450, more than one straight
            // behind.
            sc += 200 * (1 - cs);
            const float side = 1 - cs * cs;
            if (side >= 0)
                sc += 250 * side * side * side * side;
        } else {
            sc += 100 * (1 - cs);
        }
    }
    SetBest(s, c, 1, EP->num, gItems, nItems);
}

void DuelTargets(ECharacter ch, CIdeal_Objective_Object* s)
{
    const STargetRow& k = kRows[ch];
    SFightPlace f;
    if (!FightPlace(s, f))
        return;
    CSObject* bot = f.bot;
    CSObject* e = f.enemy;
    CReferenceMapPoint* BP = BotPointOrGrid(bot);
    if (!BP)
        return;
    const int nItems = k.items ? ItemList(s, gItems) : 0;
    SPointCandidates& c = gCandidates;
    // The duel moves around the bot's own point, to a depth of 10 instead of 12, and needs no
    // enemy point.
    TakeCandidates(c, s->world, BP, k.duelNear, 10);
    const int self = c.mfIndexOf(BP);
    // Items sway the duel's choice for Gregor alone. Baster's list still goes to SetBest, which
    // turns to an item if one lies on the winning point.
    if (ch == CH_GREGOR)
        RateItems(ch, s, bot, gItems, nItems, c);
    // Staying put costs 180, so the bot keeps moving unless the other places are clearly worse.
    // The bot's point may be absent from the list, hence the test.
    if (self >= 0)
        c.score[self] -= 180;
    float F[3];
    Forward(e, F);
    if (k.predict)
        s->mfGetCircumstance("C_EnemyPredict", e);
    const float z0 = f.Q[2];
    float t[3];
    Unit(bot->origin, e->origin, t);
    const float de = Dist(bot->origin, e->origin);
    const int weapon = CurrentWeapon(bot);
    for (int i = 0; i < c.n; i++) {
        const CReferenceMapPoint* p = c.p[i];
        float& sc = c.score[i];
        // Places above the enemy's raised position lose 0.2 per unit; 80 is given back for
        // hasabreakaway. Lower places are left alone.
        if (p->origin[2] > z0) {
            sc += 0.2f * (z0 - p->origin[2]);
            if (p->hasabreakaway)
                sc += 80;
        }
        if (p->hasawater)
            sc -= 450;
        if (p->poitype == RMP_LADDER)
            sc -= 1000;
        if (k.rangeAndSide)
            sc += 200 * WeaponRangeFactor(weapon, Dist(p->origin, f.Q));
        sc += WaterClimb(bot, p, 0.5f);
        // Applies within 400 units of the enemy's live origin. v runs from the point to the enemy,
        // the reverse of u in ProsTargets, so a place in front of the enemy gets up to 200 and one
        // behind it 0.
        if (de < 400) {
            float v[3];
            Unit(p->origin, e->origin, v);
            sc += 100.0f * (1 - Dot(F, v));
        }
        float wv[3];
        Unit(bot->origin, p->origin, wv);
        const float dc = Dist(bot->origin, p->origin);
        const float dot = Dot(wv, t);
        // 1 for a move square to the line towards the enemy, 0 for one straight along it, whether
        // forwards or back.
        const float side = 1 - dot * dot;
        sc += 100 * side;
        // Prefers sidesteps of medium length. For a pure sidestep the sum with the line above is
        // 200 at 200 units, 250 at 300 and 180 at 600; from 1000 units on just the 100 remains.
        if (dc < 1000)
            sc += dc > 300 ? 0.2f * (1000 - dc) * side : 0.5f * dc * side;
    }
    SetBest(s, c, 2, BP->num, gItems, nItems);
}

} // namespace

// Returns a share from 0 to 1 of how well distance x suits the weapon in hand; the target scoring
// multiplies it by 200. The numbers follow the weapon enum in CharacterWeights.cpp. Weapon 5, for
// example, peaks at 500 units and gives 0.5 at 1500, so 100 points. An unknown number gives 0.
float WeaponRangeFactor(int weapon, float x)
{
    switch (weapon) {
    case 0: return x < 2000 ? (x <= 1000 ? 0.001f * x : 0.001f * (2000 - x)) : 0;
    case 1: return x < 1000 ? 0.001f * (1000 - x) : 0;
    case 2: case 3: return x < 500 ? 0.002f * (500 - x) : 0;
    case 4: return x < 1000 ? 0.001f * x : 1;
    case 5: return x <= 500 ? 0.002f * x : x < 2500 ? 0.0005f * (2500 - x) : 0;
    case 6: return x < 3000 ? 0.00033f * (3000 - x) : 0;
    case 7: return x <= 1000 ? 1 : x < 6000 ? 0.0002f * (6000 - x) : 0;
    case 8: return x <= 1000 ? 0.001f * x : x < 3000 ? 0.0005f * (3000 - x) : 0;
    default: return 0;
    }
}

void CharacterStyleTargets(ECharacter ch, int style, CIdealObject* owner)
{
    CIdeal_Objective_Object* s = AsObjective(owner);
    // The range check protects the index into kRows. Further down, a style that is neither evasion
    // nor prosecution is handled as a duel.
    if (!s || ch < 0 || ch >= CH_COUNT)
        return;
    if (style == CHARACTER_EVASION)
        EvasTargets(ch, s);
    else if (style == CHARACTER_PROSECUTION)
        ProsTargets(ch, s);
    else
        DuelTargets(ch, s);
}
