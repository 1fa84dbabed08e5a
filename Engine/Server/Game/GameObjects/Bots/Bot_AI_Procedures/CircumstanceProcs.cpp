// The general circumstances: what the bot knows of an enemy and who its
// nearest enemies are.
#include <algorithm>
#include <cmath>
#include <vector>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerNetLink.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Shared/Basic/MathLib.h"

namespace {

float Now() { return gPrGlobals.time; }

CIdeal_Circumstance_Object* AsCircumstance(CIdealObject* o)
{
    return o && o->mfClassTag() == E_IO_Circumstance ? static_cast<CIdeal_Circumstance_Object*>(o) : nullptr;
}

void Retire(CIdeal_Circumstance_Object* c) { c->mfSetObjFree(1); }

// A player or a bot: an object with a player state that is a client's
// player or a bot.
bool IsFighter(CSObject* o) { return o && o->ps && (o->client || AsBotObject(o)); }

int gnEnemyStateLine = 0;

// The reference point of an enemy's origin raised by 30, searched from its
// own point when it is seen, else from the one the state holds.
void LocateEnemy(CIdeal_Circumstance_Object* c, CSObject* x, const float* origin, bool seenNow)
{
    CReferenceMapPoint* hint = seenNow ? x->CurPoint : GetPointAtom(c, 15);
    int env = seenNow ? x->CurPointEnv : c->mfGetShortLo(14);
    CSObject* ground = hint ? hint->mfGround() : nullptr;
    float at[3] = { origin[0], origin[1], origin[2] + 30 };
    CReferenceMapPoint* p = gReferenceMap.mfGetPointForPosition(at, hint, ground, &env, 0);
    SetPointAtom(c, 15, p);
    c->mfSetShortLo(14, p ? env : 0);
    c->mfSetInt(23, c->mfGetInt(22));
    SetPointAtom(c, 22, p);
}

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
        const int previous = c->last_value != 0 ? 1 : 0;
        CS_Bot_Object* bot = c->world ? c->world->Bot : nullptr;
        gnEnemyStateLine = 41;
        bool seen = bot && bot->mfBotCanSeeItem(x) && x->health >= 1;
        if (seen) {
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
            int w = x->ps->stats[1];
            if (w >= 0 && w <= 9) {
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
        if (now - c->mfGetFloat(20) > 4.5f) {
            for (int i = 0; i < 3; i++) {
                c->mPoints[5][i] = c->mPoints[4][i];
                c->mPoints[4][i] = c->mPoints[3][i];
                c->mPoints[3][i] = c->mPoints[0][i];
            }
            c->mfSetFloat(21, c->mfGetFloat(20));
            c->mfSetFloat(20, now);
            LocateEnemy(c, x, c->mPoints[3], seen);
        }
    } catch (const char*) {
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
    c->mfSetFloat(11, now - 100);
    c->mfSetFloat(12, now - 100);
    c->mfSetFloat(16, 0);
    c->mfSetFloat(17, 0);
    c->mfSetFloat(18, 400);
}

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
    if (c->mfGetVarEntity(8) && now - c->mfGetFloat(13) > 5)
        c->mfSetVarEntity(8, nullptr);
    c->mfSetNextThink(now + 0.4f + 0.2f * NextRandomFraction());
}

struct SNear
{
    float     d;
    CSObject* o;
};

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
    for (SListLink* l = bots->mpNext; l != bots; l = l->mpNext) {
        CS_Bot_Object* o = BotOfLink(l);
        if (o->freed || o == bot || !AsIdealBot(o))
            continue;
        if (teams && PlayerTeam(o) == team)
            continue;
        float dx = o->origin[0] - bot->origin[0], dy = o->origin[1] - bot->origin[1];
        float dz = 2 * (o->origin[2] - bot->origin[2]);
        list.push_back({ dz * dz + dy * dy + dx * dx, o });
    }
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
        c->last_value = 0;
        return;
    }
    std::stable_sort(list.begin(), list.end(), [](const SNear& a, const SNear& b) { return a.d < b.d; });
    c->mfClearVars();
    int n = (int)std::min<size_t>(list.size(), 24);
    for (int i = 0; i < n; i++)
        c->mfSetVarEntity(i, list[i].o);
    c->last_value = (float)n;
}

CAIFunction gfEnemyState(C_EnemyState, GetAIFunctionRegistry(), "C_EnemyState", 5, 10);
CAIFunction gfEnemyStateInit(C_EnemyState_Init, GetAIFunctionRegistry(), "C_EnemyState_Init", 5, 0);
CAIFunction gfEnemyStateThink(C_EnemyState_Think, GetAIFunctionRegistry(), "C_EnemyState_Think", 5, 1);
CAIFunction gfNearstEnemy(C_Nearst_Enemy, GetAIFunctionRegistry(), "C_Nearst_Enemy", 5, 10);

} // namespace

void SetPointAtom(CIdealObject* o, int atom, CReferenceMapPoint* p)
{
    if (o)
        o->mfSetVarInt(atom, p ? (int)p->num + 1 : 0);
}

CReferenceMapPoint* GetPointAtom(CIdealObject* o, int atom)
{
    if (!o)
        return nullptr;
    int n = (o->mfGetVarInt(atom) & 0xFFFF) - 1;
    if (n < 0 || n >= gReferenceMap.mnPoints)
        return nullptr;
    CReferenceMapPoint* p = gReferenceMap.mpPoints[n];
    return p && p->num == n ? p : nullptr;
}

CSObject* CircumstanceEntity(CIdeal_Circumstance_Object* c) { return c ? c->mfGetAttached() : nullptr; }
