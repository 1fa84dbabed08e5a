// The general circumstances: what the bot knows of an enemy and of an item,
// and which enemies and items are nearest.
#include <algorithm>
#include <cmath>
#include <vector>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerNetLink.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Shared/Basic/MathLib.h"

namespace {

float Now() { return gPrGlobals.time; }

// The tag is tested before the cast because static_cast checks nothing itself; a null object or
// one of another kind comes back as nullptr, which the callers take as their cue to leave.
CIdeal_Circumstance_Object* AsCircumstance(CIdealObject* o)
{
    return o && o->mfClassTag() == E_IO_Circumstance ? static_cast<CIdeal_Circumstance_Object*>(o) : nullptr;
}

void Retire(CIdeal_Circumstance_Object* c) { c->mfSetObjFree(1); }

// A player or a bot: an object with a player state that is a client's
// player or a bot.
bool IsFighter(CSObject* o) { return o && o->ps && (o->client || AsBotObject(o)); }

// Progress mark of C_EnemyState: it is set ahead of each stage, and the catch-all handler passes
// it to PushProcedureFault to tell which stage failed. It is shared by all enemy states, so each
// run has to set it anew.
int gnEnemyStateLine = 0;

// The reference point of an enemy's origin raised by 30, searched from its
// own point when it is seen, else from the one the state holds.
void LocateEnemy(CIdeal_Circumstance_Object* c, CSObject* x, const float* origin, bool seenNow)
{
    // Both hints are read before atoms 15 and 14 are overwritten below; the low half of 14 is the
    // environment that belongs to the point in 15.
    CReferenceMapPoint* hint = seenNow ? x->CurPoint : GetPointAtom(c, 15);
    int env = seenNow ? x->CurPointEnv : c->mfGetShortLo(14);
    CSObject* ground = hint ? hint->mfGround() : nullptr;
    float at[3] = { origin[0], origin[1], origin[2] + 30 };
    CReferenceMapPoint* p = gReferenceMap.mfGetPointForPosition(at, hint, ground, &env, 0);
    SetPointAtom(c, 15, p);
    c->mfSetShortLo(14, p ? env : 0);
    // Atom 23 takes the former point before atom 22 gets the new one; in the other order both
    // would hold the new point.
    c->mfSetInt(23, c->mfGetInt(22));
    SetPointAtom(c, 22, p);
}

// Refreshes what the bot knows of one enemy. On sight it stores position, velocity and weapon;
// without sight only last_value and the seen flag change, so mPoints[0] stays the last place the
// enemy was seen. At intervals that place is pushed into a short history and its reference point
// is looked up.
void C_EnemyState(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    try {
        gnEnemyStateLine = 26;
        CSObject* x = CircumstanceEntity(c);
        if (!x || !x->ps) {
            c->last_value = 0;
            Retire(c);
            return;
        }
        const float now = Now();
        // Taken before last_value is overwritten, so the high half of atom 14 can tell whether the
        // enemy was seen on the run before.
        const int previous = c->last_value != 0 ? 1 : 0;
        CS_Bot_Object* bot = c->world ? c->world->Bot : nullptr;
        gnEnemyStateLine = 41;
        // A dead enemy is not seen whatever the sight line: no trace for it.
        bool seen = bot && x->health >= 1 && bot->mfBotCanSeeItem(x);
        if (seen) {
            // Sight lifts atom 6 to at least 2; a higher value, such as the 100 set by
            // C_EnemyState_Init, is kept.
            if (c->mfGetFloat(6) < 2)
                c->mfSetFloat(6, 2);
            c->mfSetFloat(12, now);
            c->mfSetFloat(11, now);
            c->last_value = 1;
            for (int i = 0; i < 3; i++) {
                c->mPoints[0][i] = x->origin[i];
                c->mPoints[1][i] = x->velocity[i];
            }
            c->mfSetShortHi(14, previous);
            int w = x->ps->stats[2];
            if (w >= 0 && w <= 9) {
                // Weapons 1 to 8 each have a bit: weapon 3 gives 1 << 3 = 8, which is added to the
                // low half (all weapons seen so far) and replaces the high half (the current one).
                // Numbers 0 and 9 only set the high half to 1, and any other number leaves both
                // halves alone.
                if (w >= 1 && w <= 8) {
                    int bit = 1 << w;
                    c->mfSetShortLo(1, (c->mfGetShortLo(1) & 0xFFFF) | bit);
                    c->mfSetShortHi(1, bit);
                } else {
                    c->mfSetShortHi(1, 1);
                }
            }
        } else {
            c->last_value = 0;
            c->mfSetShortHi(14, previous);
        }
        gnEnemyStateLine = 60;
        // Atom 20 is the time of the last history step and 21 the one before it. The copy runs
        // from the oldest slot down, 5 from 4, 4 from 3, 3 from 0; the other way round one
        // position would fill all three.
        if (AIPausePassed(now, c->mfGetFloat(20), 4.5f)) {
            for (int i = 0; i < 3; i++) {
                c->mPoints[5][i] = c->mPoints[4][i];
                c->mPoints[4][i] = c->mPoints[3][i];
                c->mPoints[3][i] = c->mPoints[0][i];
            }
            c->mfSetFloat(21, c->mfGetFloat(20));
            c->mfSetFloat(20, now);
            // An unseen enemy is located too, at its last seen place, with the stored point as the
            // search hint.
            LocateEnemy(c, x, c->mPoints[3], seen);
        }
    } catch (const char*) {
        // Thrown strings pass on without a report; any other exception is reported below and then
        // passed on as well.
        throw;
    } catch (...) {
        PushProcedureFault("AIF_CIR_EnemyState", gnEnemyStateLine);
        throw;
    }
}

void C_EnemyState_Init(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    const float now = Now();
    c->mfSetFloat(0, now);
    c->mfSetShortLo(1, 1);
    c->mfSetShortHi(1, 1);
    for (int a = 2; a <= 5; a++)
        c->mfSetInt(a, 0);
    c->mfSetFloat(6, 100);
    c->mfSetFloat(7, 0);
    for (int a = 8; a <= 10; a++)
        c->mfSetVarEntity(a, nullptr);
    // Atoms 11 and 12 get the current time on each sighting, so starting 100 behind makes a new
    // enemy count as long unseen.
    c->mfSetFloat(11, now - 100);
    c->mfSetFloat(12, now - 100);
    c->mfSetFloat(16, 0);
    c->mfSetFloat(17, 0);
    c->mfSetFloat(18, 400);
}

// Upkeep of the state between sightings: it retires once its object is no longer a fighter, and
// forgets the entity in atom 8 when the pause of 5 since the time in atom 13 has passed.
void C_EnemyState_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    CSObject* x = CircumstanceEntity(c);
    if (!IsFighter(x)) {
        Retire(c);
        return;
    }
    const float now = Now();
    if (c->mfGetVarEntity(8) && AIPausePassed(now, c->mfGetFloat(13), 5))
        c->mfSetVarEntity(8, nullptr);
    // The random share spreads the thinking of many states over different moments.
    c->mfSetNextThink(now + 0.4f + 0.2f * NextRandomFraction());
}

struct SNear
{
    // Squared distance, with height weighted by the caller; it serves only for ordering, so no
    // root is taken.
    float     d;
    CSObject* o;
};

// Gathers rivals from the bot list and then from the client slots, sorts them by distance and
// leaves up to 24 in the entity atoms, nearest first, with their number in last_value.
void C_Nearst_Enemy(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c || !c->world || !c->world->Bot)
        return;
    CS_Bot_Object* bot = c->world->Bot;
    const bool teams = ServerGameType() >= 3;
    const int team = PlayerTeam(bot);
    std::vector<SNear> list;
    SListLink* bots = BotList();
    // The list is a ring whose head carries no bot, so the walk ends when it is back at the head.
    for (SListLink* l = bots->mpNext; l != bots; l = l->mpNext) {
        CS_Bot_Object* o = BotOfLink(l);
        if (o->freed || o == bot || !AsIdealBot(o))
            continue;
        if (teams && PlayerTeam(o) == team)
            continue;
        float dx = o->origin[0] - bot->origin[0], dy = o->origin[1] - bot->origin[1];
        // Height counts double for bots: one 100 units straight above gets d = 200 * 200 = 40000.
        // The client pass below takes height plainly, which gives 10000.
        float dz = 2 * (o->origin[2] - bot->origin[2]);
        list.push_back({ dz * dz + dy * dy + dx * dx, o });
    }
    // The upper bound is inclusive: with 8 clients, slots 0 to 8 are looked at, and slots without
    // a live client are skipped.
    for (int i = 0; i <= gServer.mnMaxClients && i < MAX_OBJECTS; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (!o || o->freed || !o->client || (o->flags & 0x400000) || !o->classname || !o->ps || o == bot)
            continue;
        if (teams && PlayerTeam(o) == team)
            continue;
        float dx = o->origin[0] - bot->origin[0], dy = o->origin[1] - bot->origin[1],
              dz = o->origin[2] - bot->origin[2];
        list.push_back({ dz * dz + dy * dy + dx * dx, o });
    }
    if (list.empty()) {
        // The entity atoms keep their old contents here, so readers must go by last_value.
        c->last_value = 0;
        return;
    }
    std::stable_sort(list.begin(), list.end(), [](const SNear& a, const SNear& b) { return a.d < b.d; });
    // Cleared before filling, or a shorter list would leave entities of the previous one behind
    // it.
    c->mfClearVars();
    int n = (int)std::min<size_t>(list.size(), 24);
    for (int i = 0; i < n; i++)
        c->mfSetVarEntity(i, list[i].o);
    c->last_value = (float)n;
}

// ---------------------------------------------------------------- items

bool IsItem(const CSObject* o) { return o && !o->freed && (o->ObjectType == OT_ITEM || o->ObjectType == OT_ITEM2); }

// Tracks whether an item is there to be taken. Atom 1 holds the time it is expected back, atom 2
// the time its place was last seen; C_Nearst_Items reads atom 1 to leave out items that are still
// far from returning.
void C_ItemState(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    CSObject* x = CircumstanceEntity(c);
    if (!IsItem(x)) {
        Retire(c);
        c->last_value = 0;
        return;
    }
    // Done before the sight test, so the item's reference point is refreshed even when the bot
    // cannot see it.
    LocateItem(x);
    CS_Bot_Object* bot = c->world ? c->world->Bot : nullptr;
    if (!bot || !bot->mfBotCanSeeItem(x)) {
        c->last_value = 0;
        return;
    }
    const float now = Now();
    c->last_value = 1;
    c->mfSetFloat(2, now);
    const float t = c->mfGetFloat(1);
    const bool hidden = (x->svflags & SVF_NOCLIENT) != 0;
    // The item is visible though it was expected later, so the expected time is moved into the
    // past.
    if (t >= now && !hidden) {
        c->mfSetFloat(1, now - 1);
    } else if (t < now && hidden) {
        const float d = ItemRespawnTime(x->ObjectSubType);
        // With a respawn time of 30 and t = 100, a look at 110 expects the item at 130; a look at
        // 150 is past that, so the wait is counted from now and gives 180.
        c->mfSetFloat(1, t + d >= now ? t + d : now + d);
    }
}

void C_ItemState_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    if (IsItem(CircumstanceEntity(c)))
        c->mfSetNextThink(Now() + 5 + NextRandomFraction());
    else
        Retire(c);
}

// Fills the entity atoms with up to 24 items worth considering, nearest first. Each candidate is
// judged by its own C_ItemState circumstance, and an item without a usable one is left out.
void C_Nearst_Items(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    c->last_value = 0;
    CS_Bot_Object* bot = c->world ? c->world->Bot : nullptr;
    if (!bot)
        return;
    std::vector<SNear> list;
    SListLink* items = ItemList();
    for (SListLink* l = items->mpNext; l != items; l = l->mpNext) {
        CSObject* o = ItemOfLink(l);
        if (!IsItem(o))
            continue;
        float dx = o->origin[0] - bot->origin[0], dy = o->origin[1] - bot->origin[1];
        float dz = 1.25f * (o->origin[2] - bot->origin[2]);
        list.push_back({ dz * dz + dy * dy + dx * dx, o });
    }
    std::stable_sort(list.begin(), list.end(), [](const SNear& a, const SNear& b) { return a.d < b.d; });
    const float now = Now();
    const int team = PlayerTeam(bot);
    // In game type 6 a bot that has a team considers only items of that team.
    const bool assault = ServerGameType() == 6 && team != 0;
    int n = 0;
    for (const SNear& it : list) {
        if (n >= 24)
            break;
        CSObject* o = it.o;
        if (assault && o->mTeam != team)
            continue;
        CIdeal_Circumstance_Object* s = owner->mfGetCircumstance("C_ItemState", o);
        if (!s || s->mfObjFree() || !IsItem(CircumstanceEntity(s)))
            continue;
        // Items due back within 20 stay in the list, so the bot can set out before they appear.
        if (s->mfGetFloat(1) > now + 20)
            continue;
        // Such items are left out by chance, so two runs in the same situation may differ. The
        // threshold is 0.4 at age 0, 0.6 at age 10, and 0.4 from age 20 on.
        if (s->mfGetVarByte(4, 3) > 2) {
            const float age = now - s->mfGetFloat(3);
            const float m = age >= 20 ? 0.4f : 0.4f + 0.02f * age;
            if (m > NextRandomFraction())
                continue;
        }
        // Leaves out an item when the latest point in its state lies within 64 units of the bot
        // (4096 is 64 squared). The test on LastPoint keeps the index inside the stored points.
        if (s->NOfPoints > 0 && s->LastPoint < 8) {
            const float* p = s->mPoints[s->LastPoint];
            float d[3], d2 = 0;
            bool close = true;
            for (int a = 0; a < 3; a++) {
                d[a] = p[a] - bot->origin[a];
                close = close && std::fabs(d[a]) <= 64;
                d2 += d[a] * d[a];
            }
            if (close && d2 <= 4096)
                continue;
        }
        c->mfSetVarEntity(n++, o);
    }
    // Slots from n upwards are not cleared here, so this count marks the end of the list.
    c->last_value = (float)n;
}

// The quoted names are lookup keys: C_Nearst_Items asks for "C_ItemState" by that text, so a
// rename has to change both places.
CAIFunction gfEnemyState(C_EnemyState, GetAIFunctionRegistry(), "C_EnemyState", 5, 10);
CAIFunction gfEnemyStateInit(C_EnemyState_Init, GetAIFunctionRegistry(), "C_EnemyState_Init", 5, 0);
CAIFunction gfEnemyStateThink(C_EnemyState_Think, GetAIFunctionRegistry(), "C_EnemyState_Think", 5, 1);
CAIFunction gfNearstEnemy(C_Nearst_Enemy, GetAIFunctionRegistry(), "C_Nearst_Enemy", 5, 10);
CAIFunction gfItemState(C_ItemState, GetAIFunctionRegistry(), "C_ItemState", 5, 10);
CAIFunction gfItemStateThink(C_ItemState_Think, GetAIFunctionRegistry(), "C_ItemState_Think", 5, 1);
CAIFunction gfNearstItems(C_Nearst_Items, GetAIFunctionRegistry(), "C_Nearst_Items", 5, 10);

} // namespace

// The item's own reference point: the centre of its box raised by 30, from
// the point it had, within its ground object.
void LocateItem(CSObject* item)
{
    float at[3];
    for (int i = 0; i < 3; i++)
        at[i] = item->origin[i] + (item->mins[i] + item->maxs[i]) * 0.5f;
    at[2] += 30;
    // The environment goes in as a hint and comes back for the point found; without a point it is
    // reset to 0.
    int env = item->CurPointEnv;
    item->CurPoint = gReferenceMap.mfGetPointForPosition(at, item->CurPoint, item->groundobject, &env, 0);
    item->CurPointEnv = item->CurPoint ? (unsigned char)env : 0;
}

// Stores the point's number plus one, so that 0 can mean no point: point 41 is kept as 42.
void SetPointAtom(CIdealObject* o, int atom, CReferenceMapPoint* p)
{
    if (o)
        o->mfSetVarInt(atom, p ? (int)p->num + 1 : 0);
}

CReferenceMapPoint* GetPointAtom(CIdealObject* o, int atom)
{
    if (!o)
        return nullptr;
    // Undoes the plus one of SetPointAtom on the low 16 bits; an empty atom gives -1 and is
    // rejected by the range test.
    int n = (o->mfGetVarInt(atom) & 0xFFFF) - 1;
    if (n < 0 || n >= gReferenceMap.mnPoints)
        return nullptr;
    CReferenceMapPoint* p = gReferenceMap.mpPoints[n];
    // The slot must still hold a point that bears this number, otherwise the atom counts as empty.
    return p && p->num == n ? p : nullptr;
}

CSObject* CircumstanceEntity(CIdeal_Circumstance_Object* c) { return c ? c->mfGetAttached() : nullptr; }
