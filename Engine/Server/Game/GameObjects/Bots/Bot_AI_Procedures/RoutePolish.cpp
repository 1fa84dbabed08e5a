// Route polishing: checks that move the next few route slots onto other
// floor positions of the same reference points (straighter, off the edges
// or along them), and the slim checks that keep the bot off hurting areas:
// jump out of one, route round a hurting stretch, or rebuild the route with
// the hurting points near the bot avoided.
#include <cmath>
#include <cstring>
#include <strings.h>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/MoveProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Shared/Basic/MathLib.h"

namespace {

CSObject* BotOf(CIdealObject* o) { return o && o->world ? (CSObject*)o->world->Bot : nullptr; }

const SProcedureParamRow kPolishParams[] = {
    { "PolishQuality", 1.0f, 0 },
    { nullptr, 0, 0 },
};

// Route slot flag that keeps a slot as the builder placed it.
const unsigned char kSlotFixed = 0x08;

bool IsEdge(const CReferenceMapPoint* p, int e) { return (p->envpoiflags[e] & (ENV_EDGE | ENV_DROP)) != 0; }

// A random environment position of the point.
int RandomPosition(const CReferenceMapPoint* p)
{
    int n = p->nofenvpoi;
    int k = (int)std::floor(NextRandomFraction() * (float)n);
    return k < n ? k : 0;
}

// From r, up to q steps forward (wrapping), the first position that is an
// edge (or not, by want); -1 when none is.
int StepTo(const CReferenceMapPoint* p, int r, int q, bool wantEdge)
{
    int n = p->nofenvpoi;
    for (int i = 0; i < q && n > 0; i++) {
        r = (r + 1) % n;
        if (IsEdge(p, r) == wantEdge)
            return r;
    }
    return -1;
}

void EnvWorldPosition(float* out, const CReferenceMapPoint* p, int e)
{
    bool carried = p->mfIsCarried();
    for (int i = 0; i < 3; i++)
        out[i] = p->environmentpoints[e][i] + (carried ? p->origin[i] - p->cargo_origin[i] : 0.0f);
}

bool SlotPosition(float* out, const SBotTracePoint& s)
{
    if (s.TypeOfChange == CHANGE_BY_POINT) {
        memcpy(out, s.Poi, 3 * sizeof(float));
        return true;
    }
    if (!s.RPoint || s.EnvPoi >= s.RPoint->nofenvpoi)
        return false;
    EnvWorldPosition(out, s.RPoint, s.EnvPoi);
    return true;
}

bool IsLadderSlot(const SBotTracePoint& s) { return s.RPoint && s.RPoint->poitype == RMP_LADDER; }

void Unit(float* v)
{
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0)
        for (int i = 0; i < 3; i++)
            v[i] /= l;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The straightness test of slot j with candidate position c; true when c
// became the slot's position.
bool Straighten(CBot_Trace& tr, int j, int c)
{
    if (j <= 0 || j >= tr.TraceLength - 1)
        return false;
    SBotTracePoint& s = tr.points[j];
    float A[3], B[3], C[3], X[3];
    if (!SlotPosition(A, tr.points[j - 1]) || !SlotPosition(B, s) || !SlotPosition(C, tr.points[j + 1]))
        return false;
    EnvWorldPosition(X, s.RPoint, c);
    if (!IsLadderSlot(tr.points[j - 1]) && !IsLadderSlot(s) && !IsLadderSlot(tr.points[j + 1]))
        A[2] = B[2] = C[2] = X[2] = 0;
    float a1[3], a2[3], b1[3], b2[3];
    for (int i = 0; i < 3; i++) {
        a1[i] = B[i] - A[i];
        a2[i] = C[i] - B[i];
        b1[i] = X[i] - A[i];
        b2[i] = C[i] - X[i];
    }
    Unit(a1), Unit(a2), Unit(b1), Unit(b2);
    if (!(Dot(a1, a2) < Dot(b1, b2)))
        return false;
    s.EnvPoi = (unsigned char)c;
    return true;
}

// The slots the checks look at, at most four ahead of the bot; null when
// the checks do nothing.
CBot_Trace* PolishWindow(CIdealObject* owner, CIdeal_Procedure_Object* proc, int* first, int* end)
{
    if (proc) {
        proc->ResultFrame.i_result = 0;
        proc->ResultFrame.s_result = nullptr;
    }
    if (!owner || !owner->world)
        return nullptr;
    CBot_Trace& tr = owner->world->Trace;
    if (tr.bDirectPath || tr.is_valid != 0)
        return nullptr;
    *first = tr.CurTracePos + 1;
    *end = tr.TraceLength < tr.CurTracePos + 5 ? tr.TraceLength : tr.CurTracePos + 5;
    if (*end > BOT_TRACE_MAX)
        *end = BOT_TRACE_MAX;
    return &tr;
}

bool Polishable(const SBotTracePoint& s)
{
    return s.TypeOfChange == CHANGE_BY_RPOINT && !(s.Flags & kSlotFixed) && s.RPoint && s.RPoint->poitype != RMP_LADDER &&
           s.RPoint->nofenvpoi > 0 && s.EnvPoi < s.RPoint->nofenvpoi;
}

int Quality(CIdealObject* owner) { return PolishQuality(owner->mfGetParam(0)); }

void Polish_Init(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (o)
        o->mfBindParams(kPolishParams);
}

// Runs the step on each slot of the window that may be polished, with the
// quality of the owner's parameter.
void PolishSlots(CIdealObject* owner, CIdeal_Procedure_Object* proc, void (*step)(CBot_Trace&, int, int))
{
    int j0, end;
    CBot_Trace* tr = PolishWindow(owner, proc, &j0, &end);
    if (!tr)
        return;
    int q = Quality(owner);
    for (int j = j0; j < end; j++)
        if (Polishable(tr->points[j]))
            step(*tr, j, q);
}

// Off the edges, and straighter.
void Polish1A(CBot_Trace& tr, int j, int q)
{
    SBotTracePoint& s = tr.points[j];
    CReferenceMapPoint* p = s.RPoint;
    int r = RandomPosition(p);
    if (IsEdge(p, s.EnvPoi)) {
        int k = StepTo(p, r, q, false);
        if (k >= 0)
            s.EnvPoi = (unsigned char)k;
        return;
    }
    if (IsEdge(p, r))
        r = StepTo(p, r, q, false);
    if (r >= 0)
        Straighten(tr, j, r);
}

// Along the edges, and straighter.
void Polish1B(CBot_Trace& tr, int j, int q)
{
    SBotTracePoint& s = tr.points[j];
    CReferenceMapPoint* p = s.RPoint;
    int r = RandomPosition(p);
    if (IsEdge(p, s.EnvPoi)) {
        if (!IsEdge(p, r))
            r = StepTo(p, r, q, true);
        if (r >= 0)
            Straighten(tr, j, r);
        return;
    }
    int k = StepTo(p, r, q, true);
    if (k >= 0 && (p->envpoiflags[k] & ENV_EDGE))
        s.EnvPoi = (unsigned char)k;
}

// Onto the edges.
void Polish1C(CBot_Trace& tr, int j, int q)
{
    SBotTracePoint& s = tr.points[j];
    if (IsEdge(s.RPoint, s.EnvPoi))
        return;
    int k = StepTo(s.RPoint, RandomPosition(s.RPoint), q, true);
    if (k >= 0 && (s.RPoint->envpoiflags[k] & ENV_EDGE))
        s.EnvPoi = (unsigned char)k;
}

void Polish1A_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc) { PolishSlots(owner, proc, Polish1A); }
void Polish1B_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc) { PolishSlots(owner, proc, Polish1B); }
void Polish1C_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc) { PolishSlots(owner, proc, Polish1C); }

// The jump out of a hurting point, on the ground or in water.
void JumpOffHurtingPoint(CIdeal_AI_World* w, CSObject* bot)
{
    CReferenceMapPoint* cur = bot ? bot->CurPoint : nullptr;
    if (cur && (cur->cont_flags & RMP_HURT) && ((bot->flags & FL_ONGROUND) || bot->waterlevel > 0))
        w->knock_info.Direct_latched_buttons |= 1u << 11;
}

void SlimPolish_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    if (proc) {
        proc->ResultFrame.i_result = 0;
        proc->ResultFrame.s_result = nullptr;
    }
    if (!owner || !owner->world)
        return;
    JumpOffHurtingPoint(owner->world, BotOf(owner));
    int j0, end;
    CBot_Trace* tr = PolishWindow(owner, proc, &j0, &end);
    if (!tr)
        return;
    for (int j = j0; j < end; j++)
        if (RouteAroundHurting(*tr, j))
            end = tr->TraceLength < tr->CurTracePos + 5 ? tr->TraceLength : tr->CurTracePos + 5;
}

void SlimPolish_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (!owner || !owner->world)
        return;
    owner->mfSetNextThink(gPrGlobals.time + 0.5f);
    CIdeal_AI_World* w = owner->world;
    CSObject* bot = BotOf(owner);
    if (!bot)
        return;
    if (w->Trace.is_valid != 0 || !w->main_objective) {
        JumpOffHurtingPoint(w, bot);
        return;
    }
    CReferenceMapPoint* cur = bot->CurPoint;
    if (!cur || !(cur->cont_flags & RMP_HURT) || !HurtsByTrigger(cur, true))
        return;
    w->mfAddAvoidPoint(cur);
    int n = w->mfUpdateNearPoints();
    for (int i = 0; i < n && i < IDEAL_MAX_NEAR; i++) {
        CReferenceMapPoint* p = w->NearPoints[i];
        if (!p)
            continue;
        if (p->Level > 8)
            break;
        if ((p->cont_flags & RMP_HURT) && HurtsByTrigger(p, true) && !w->mfAddAvoidPoint(p))
            break;
    }
    w->Trace.is_valid = -1;
    w->mfBuildTrace(w->main_objective);
}

CAIFunction gfPolishInit(Polish_Init, GetAIFunctionRegistry(), "Polish_Init", 3, 0);
CAIFunction gfPolish1A(Polish1A_Check, GetAIFunctionRegistry(), "Polish1A_Check", 3, 31);
CAIFunction gfPolish1B(Polish1B_Check, GetAIFunctionRegistry(), "Polish1B_Check", 3, 31);
CAIFunction gfPolish1C(Polish1C_Check, GetAIFunctionRegistry(), "Polish1C_Check", 3, 31);
CAIFunction gfSlimCheck(SlimPolish_Check, GetAIFunctionRegistry(), "SlimPolish_Check", 3, 31);
CAIFunction gfSlimThink(SlimPolish_Think, GetAIFunctionRegistry(), "SlimPolish_Think", 3, 1);

} // namespace

int PolishQuality(float value)
{
    if (!(value >= 1))
        return 1;
    return value >= 8 ? 8 : (int)value;
}

bool RouteAroundHurting(CBot_Trace& tr, int j)
{
    if (j < 1 || j >= tr.TraceLength || j >= BOT_TRACE_MAX)
        return false;
    const SBotTracePoint& s = tr.points[j];
    if ((s.TypeOfChange != CHANGE_BY_RPOINT && s.TypeOfChange != CHANGE_BY_ENVPOINT) || (s.Flags & kSlotFixed) ||
        !s.RPoint || !HurtsByTrigger(s.RPoint, false))
        return false;
    CReferenceMapPoint* D = tr.points[j - 1].RPoint;
    int k = j + 1;
    while (k < tr.TraceLength && tr.points[k].RPoint == s.RPoint)
        k++;
    if (!D || k >= tr.TraceLength)
        return false;
    CReferenceMapPoint* Q = tr.points[k].RPoint;
    if (!Q)
        return false;
    CReferenceMapPoint* way = nullptr;
    for (int i = 0; i < D->nofneis && i < RMP_MAX_NEIS && !way; i++) {
        CReferenceMapPoint* W = D->referenceneis[i];
        if (W && W != Q && !HurtsByTrigger(W, false) && Q->mfHasNeighbour(W) && W->nofenvpoi > 0)
            way = W;
    }
    if (!way)
        return false;
    // D, the way round, Q: the hurting stretch goes, the way round comes in once.
    for (int i = j; i < k; i++)
        tr.mfRemovePoint(j);
    int e = (int)std::floor(NextRandomFraction() * (float)way->nofenvpoi);
    tr.mfInsertPoint(j, way, e < way->nofenvpoi ? e : 0, nullptr, 0, CHANGE_BY_RPOINT, 0);
    return true;
}
