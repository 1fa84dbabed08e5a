// Enemy prediction: from an enemy's last sighting, walk the reference map
// along the way it most plausibly runs and keep the walk as timed points.
#include <cstring>
#include <typeinfo>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/EnemyPredict.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Shared/Basic/MathLib.h"

namespace {

float Now() { return gPrGlobals.time; }

// The class tag is tested before the static cast, so another kind of object yields null rather
// than a wrong pointer.
CIdeal_Circumstance_Object* AsCircumstance(CIdealObject* o)
{
    return o && o->mfClassTag() == E_IO_Circumstance ? static_cast<CIdeal_Circumstance_Object*>(o) : nullptr;
}

// The record's class has no subclasses: its type alone decides, without the
// walk of a cast through the class tree.
CIdealXData_EnemyPredict* PredictOf(CIdealObject* o)
{
    CIdealExtendedData* x = o ? o->ExData : nullptr;
    return x && typeid(*x) == typeid(CIdealXData_EnemyPredict) ? static_cast<CIdealXData_EnemyPredict*>(x) : nullptr;
}

// An enemy counts here while it has a player state and is a client or a bot. Null makes the think
// procedure free the circumstance.
CSObject* EnemyOf(CIdeal_Circumstance_Object* c)
{
    CSObject* x = CircumstanceEntity(c);
    return x && x->ps && (x->client || AsBotObject(x)) ? x : nullptr;
}

// The enemy's reference point from the known position raised by 30, searched
// from its own point when it is seen, else from the one the state holds.
CReferenceMapPoint* ReLocate(CIdeal_Circumstance_Object* e, CSObject* x)
{
    const bool seen = e->last_value == 1;
    // The point serves as the start of the search. It may be null, and then no ground is passed
    // either.
    CReferenceMapPoint* hint = seen ? x->CurPoint : GetPointAtom(e, 15);
    int env = seen ? x->CurPointEnv : e->mfGetShortLo(14);
    float at[3] = { e->mPoints[0][0], e->mPoints[0][1], e->mPoints[0][2] + 30 };
    CReferenceMapPoint* p = gReferenceMap.mfGetPointForPosition(at, hint, hint ? hint->mfGround() : nullptr, &env, 0);
    SetPointAtom(e, 15, p);
    // Point and environment are stored as a pair: without a point the environment is cleared, and
    // the next search for an unseen enemy starts without a hint.
    e->mfSetShortLo(14, p ? env : 0);
    return p;
}

} // namespace

// Copies the state into a plain record, so that the freshness test and the prediction work from
// the same fields: latest position, velocity, three earlier positions and the sighting time.
SEnemySighting EnemySighting(CIdeal_Circumstance_Object* e)
{
    SEnemySighting seen = {};
    memcpy(seen.position, e->mPoints[0], sizeof seen.position);
    memcpy(seen.velocity, e->mPoints[1], sizeof seen.velocity);
    for (int k = 0; k < 3; k++)
        memcpy(seen.earlier[k], e->mPoints[2 + k], sizeof seen.earlier[k]);
    seen.time = e->mfGetFloat(11);
    return seen;
}

// The circumstance's world supplies the skill; without a world the prediction runs at skill 0.
int PredictEnemyRun(CIdeal_Circumstance_Object* c, CIdealXData_EnemyPredict* x, CIdeal_Circumstance_Object* e,
                    CReferenceMapPoint* start)
{
    return x->mfPredict(EnemySighting(e), start, c->world ? c->world->mfGetSkill(1) : 0);
}

namespace {

// Computes the value of the circumstance: finds the enemy's state, renews its reference point, and
// predicts again when the stored record no longer fits the sighting.
void C_EnemyPredict(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    CSObject* enemy = CircumstanceEntity(c);
    if (!enemy)
        return;
    CIdeal_Circumstance_Object* e = c->mfGetCircumstance("C_EnemyState", enemy);
    if (!e)
        return;
    // Comes before the freshness test, so the enemy state gets its current reference point even
    // when the old prediction is kept.
    CReferenceMapPoint* start = ReLocate(e, enemy);
    if (!start)
        return;
    CIdealXData_EnemyPredict* x = PredictOf(c);
    if (!x)
        return;
    if (x->mfIsFresh(EnemySighting(e)))
        return;
    PredictEnemyRun(c, x, e, start);
}

void C_EnemyPredict_Init(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    // An existing record is left alone, so a second init neither replaces nor leaks it.
    if (!c || c->ExData)
        return;
    c->ExData = CreateExtendedData("EnemyPredict");
    if (c->ExData)
        c->ExData->mpOwner = c;
}

// Keeps the prediction current about ten times a second, and frees the circumstance once its enemy
// no longer qualifies.
void C_EnemyPredict_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    CSObject* enemy = EnemyOf(c);
    if (!enemy) {
        c->mfSetObjFree(1);
        return;
    }
    CIdeal_Circumstance_Object* e = c->mfGetCircumstance("C_EnemyState", enemy);
    // Set before the test for a missing record or state, so the procedure tries again later
    // instead of stopping.
    c->mfSetNextThink(Now() + 0.1f);
    CIdealXData_EnemyPredict* x = PredictOf(c);
    if (!x || !e)
        return;
    const bool stands = x->mfStands(e->mPoints[0], e->mfGetFloat(11));
    // When the sighting has moved on, the last evaluation is dated back by two pauses, so that
    // mfGetValue below finds the minimum pause over.
    if (!stands)
        c->last_time -= 2 * c->min_pause;
    // The protection brackets the evaluation. A return added between the two calls would leave the
    // object protected.
    c->mfProtect();
    c->mfGetValue();
    c->mfUnProtect("C_EnemyPredict_Think");
}

CAIFunction gfPredict(C_EnemyPredict, GetAIFunctionRegistry(), "C_EnemyPredict", 5, 10);
CAIFunction gfPredictInit(C_EnemyPredict_Init, GetAIFunctionRegistry(), "C_EnemyPredict_Init", 5, 0);
CAIFunction gfPredictThink(C_EnemyPredict_Think, GetAIFunctionRegistry(), "C_EnemyPredict_Think", 5, 1);

} // namespace
