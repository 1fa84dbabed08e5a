// Enemy prediction: from an enemy's last sighting, walk the reference map
// along the way it most plausibly runs and keep the walk as timed points.
#include <cmath>
#include <cstring>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ExtendedData.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Shared/Basic/MathLib.h"

namespace {

float Now() { return gPrGlobals.time; }

CIdeal_Circumstance_Object* AsCircumstance(CIdealObject* o)
{
    return o && o->mfClassTag() == E_IO_Circumstance ? static_cast<CIdeal_Circumstance_Object*>(o) : nullptr;
}

CIdealXData_EnemyPredict* PredictOf(CIdealObject* o)
{
    return o ? dynamic_cast<CIdealXData_EnemyPredict*>(o->ExData) : nullptr;
}

// The vector with its height scaled by a quarter; its length into len.
void Flatten(const float* v, float* out, float* len)
{
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2] * 0.25f;
    float l = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (len)
        *len = l;
}

void Normalise(float* v)
{
    float l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (l2 <= 0) {
        v[0] = v[1] = v[2] = 0;
        return;
    }
    float inv = 1.0f / std::sqrt(l2);
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
}

// Direction from a to b, height scaled, normalised.
void FlatDir(const float* a, const float* b, float* out)
{
    float d[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] };
    Flatten(d, out, nullptr);
    Normalise(out);
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float Dist(const float* a, const float* b)
{
    float d[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] };
    return std::sqrt(Dot(d, d));
}

bool Within(const float* a, const float* b, float r)
{
    float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return std::fabs(d[0]) <= r && std::fabs(d[1]) <= r && std::fabs(d[2]) <= r && Dot(d, d) <= r * r;
}

float Soften(float x, float knee) { return x <= knee ? x : knee + (x - knee) / 4; }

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
    CReferenceMapPoint* hint = seen ? x->CurPoint : GetPointAtom(e, 15);
    int env = seen ? x->CurPointEnv : e->mfGetShortLo(14);
    float at[3] = { e->mPoints[0][0], e->mPoints[0][1], e->mPoints[0][2] + 30 };
    CReferenceMapPoint* p = gReferenceMap.mfGetPointForPosition(at, hint, hint ? hint->mfGround() : nullptr, &env, 0);
    SetPointAtom(e, 15, p);
    e->mfSetShortLo(14, p ? env : 0);
    return p;
}

enum { MAX_WALK_VISITS = 256 };

} // namespace

void PredictEnemyRun(CIdeal_Circumstance_Object* c, CIdealXData_EnemyPredict* x, CIdeal_Circumstance_Object* e,
             CReferenceMapPoint* start)
{
    float v[3], s0;
    Flatten(e->mPoints[1], v, &s0);
    Normalise(v);
    float d[3][3];
    for (int k = 0; k < 3; k++)
        FlatDir(e->mPoints[2 + k], e->mPoints[0], d[k]);

    memcpy(x->StartPoi, e->mPoints[0], sizeof x->StartPoi);
    x->StartTime = e->mfGetFloat(11);
    const int skill = c->world ? c->world->mfGetSkill(1) : 0;
    int n = (int)(0.3f * (float)((skill + 1) * (skill + 1)) + 1);
    if (n > XDATA_MAX_PREDICT)
        n = XDATA_MAX_PREDICT;
    float budget = 0.6f * (float)n;

    // The points stood on in this walk.
    CReferenceMapPoint* visited[MAX_WALK_VISITS];
    int nVisited = 0;
    auto stamped = [&](CReferenceMapPoint* p) {
        for (int i = 0; i < nVisited; i++)
            if (visited[i] == p)
                return true;
        return false;
    };
    auto stamp = [&](CReferenceMapPoint* p) {
        if (nVisited < MAX_WALK_VISITS && !stamped(p))
            visited[nVisited++] = p;
    };

    stamp(start);
    float lastRecorded = budget;
    float dStart = Dist(x->StartPoi, start->origin);
    float walkTime = x->StartTime + dStart * 0.003125f;
    budget -= dStart * 0.003125f;
    const float* ref = start->origin;
    float refPos[3] = { ref[0], ref[1], ref[2] };

    CReferenceMapPoint* left[4] = {};
    static const float kLeftWeights[4] = { 0.5f, 1.0f, 0.75f, 0.5f };
    float speed = s0;
    int recorded = 0;
    CReferenceMapPoint* g = start;
    while (recorded < n && budget > 0) {
        speed = (speed + 368.0f) * 0.5f;
        CReferenceMapPoint* best = nullptr;
        float bestScore = -1000000.0f;
        for (int i = 0; i < g->nofneis && i < RMP_MAX_NEIS; i++) {
            CReferenceMapPoint* nb = g->referenceneis[i];
            if (!nb)
                continue;
            float cdir[3];
            FlatDir(g->origin, nb->origin, cdir);
            float score = 1.2f * (Dot(cdir, v) + Dot(cdir, d[0])) + Dot(cdir, d[1]) + Dot(cdir, d[2]);
            float ov[3] = { nb->origin[0] - refPos[0], nb->origin[1] - refPos[1], nb->origin[2] - refPos[2] };
            float o[3], len;
            Flatten(ov, o, &len);
            score += 0.015f * len + (stamped(nb) ? 0.0f : 12.0f);
            Normalise(o);
            score += 0.5f * (Dot(o, v) + Dot(o, d[0]) + Dot(o, d[1]) + Dot(o, d[2]));
            for (int k = 0; k < 4 && left[k]; k++) {
                float dd[3] = { left[k]->origin[0] - nb->origin[0], left[k]->origin[1] - nb->origin[1],
                                left[k]->origin[2] - nb->origin[2] };
                float q = 0.005f * Dot(dd, dd);
                score += kLeftWeights[k] * 0.001f * Soften(Soften(q, 200), 350);
            }
            score *= 5.5f + NextRandomFraction();
            if (score > bestScore) {
                bestScore = score;
                best = nb;
            }
        }
        if (!best || best == g)
            break;
        for (int k = 3; k > 0; k--)
            left[k] = left[k - 1];
        left[0] = g;
        float dist = Dist(g->origin, best->origin);
        float t = speed > 0 ? dist / speed : 0.1f;
        if (t < 0.1f)
            t = 0.1f;
        if (CSObject* trig = best->mfTrigger(0)) {
            if (trig->ObjectType == 72)
                t = 0;
            else if (trig->ObjectType == 70) {
                t = trig->speed > 0 ? dist / trig->speed : 0.1f;
                if (t < 0.1f)
                    t = 0.1f;
            }
        }
        walkTime += t;
        budget -= t;
        if (lastRecorded - budget > 0.6f) {
            x->PredictTime[recorded] = walkTime;
            x->PredictPoi[recorded][0] = best->origin[0];
            x->PredictPoi[recorded][1] = best->origin[1];
            x->PredictPoi[recorded][2] = best->origin[2] - 31;
            recorded++;
            lastRecorded = budget;
        }
        g = best;
        stamp(g);
    }
    x->NOfPredictPoints = recorded;
}

namespace {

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
    CReferenceMapPoint* start = ReLocate(e, enemy);
    if (!start)
        return;
    CIdealXData_EnemyPredict* x = PredictOf(c);
    if (!x)
        return;
    if (x->NOfPredictPoints > 0) {
        const float seen = e->mfGetFloat(11);
        if (seen <= x->PredictTime[0])
            return;
        x->mfEvaluate(seen);
        if (Within(x->Params.resultPos, e->mPoints[0], 64))
            return;
    }
    PredictEnemyRun(c, x, e, start);
}

void C_EnemyPredict_Init(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c || c->ExData)
        return;
    c->ExData = CreateExtendedData("EnemyPredict", c);
}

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
    c->mfSetNextThink(Now() + 0.1f);
    CIdealXData_EnemyPredict* x = PredictOf(c);
    if (!x || !e)
        return;
    x->mfEvaluate(e->mfGetFloat(11));
    const bool points = x->NOfPredictPoints > 0;
    const float r = points ? Dist(x->StartPoi, x->PredictPoi[0]) : 100.0f;
    const float* first = points ? x->PredictPoi[0] : x->StartPoi;
    const float* known = e->mPoints[0];
    bool stands = Within(known, x->StartPoi, 1.25f * r) && Within(known, first, 1.25f * r) &&
                  Within(known, x->Params.resultPos, 0.75f * r);
    if (!stands)
        c->last_time -= 2 * c->min_pause;
    c->mfProtect();
    c->mfGetValue();
    c->mfUnProtect("C_EnemyPredict_Think");
}

CAIFunction gfPredict(C_EnemyPredict, GetAIFunctionRegistry(), "C_EnemyPredict", 5, 10);
CAIFunction gfPredictInit(C_EnemyPredict_Init, GetAIFunctionRegistry(), "C_EnemyPredict_Init", 5, 0);
CAIFunction gfPredictThink(C_EnemyPredict_Think, GetAIFunctionRegistry(), "C_EnemyPredict_Think", 5, 1);

} // namespace
