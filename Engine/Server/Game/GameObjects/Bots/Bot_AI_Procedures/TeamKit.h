#pragma once
// Small helpers of the team modes' procedures: the bot and team of an AI
// object, distances, proposals, end codes, flag item states, the targets
// that go for a random point of a cluster, and the role objectives' check.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <strings.h>
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPointCluster.h"

namespace teamkit {

inline float Now() { return gPrGlobals.time; }
inline float Fresh() { return (float)(rand() & 0x7FFF) / 32767.0f; }

// The look word's route bits: look along it and move along it.
enum { MOVE_TO_RPOINT = 2, MOVE_TO_TARGITEM = 6, MOVE_BITS = KF_LOOK_AT_TRACE | KF_MOVE_TO_TRACE };

inline CIdeal_Objective_Object* AsObjective(CIdealObject* o)
{
    return o && o->mfClassTag() == E_IO_Objective ? static_cast<CIdeal_Objective_Object*>(o) : nullptr;
}
inline CSObject* BotOf(CIdealObject* o) { return o && o->world ? o->world->Bot : nullptr; }
inline int OwnTeam(CIdealObject* o)
{
    CSObject* b = BotOf(o);
    return b ? b->mTeam : 0;
}
inline int EnemyTeam(CIdealObject* o)
{
    int t = OwnTeam(o);
    return t == 1 ? 2 : t == 2 ? 1 : 0;
}
inline bool IsMain(CIdeal_Objective_Object* o) { return o && o->world && o->world->main_objective == o; }
inline bool Named(CIdealObject* o, const char* n) { return o && o->name && !strcasecmp(o->name, n); }

inline bool Within(const float* a, const float* b, float r)
{
    float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    for (float c : d)
        if (std::fabs(c) > r)
            return false;
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= r * r;
}
inline float Distance(const float* a, const float* b)
{
    float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

inline void Finish(CIdeal_Procedure_Object* p, const char* code)
{
    if (p) {
        p->ResultFrame.i_result = 1;
        p->ResultFrame.s_result = code;
    }
}

// The item state of a flag, when it is about that flag.
inline CIdeal_Circumstance_Object* FlagState(CIdealObject* asker, CSObject* flag)
{
    if (!asker || !flag)
        return nullptr;
    CIdeal_Circumstance_Object* s = asker->mfGetCircumstance("C_ItemState", flag);
    return s && !s->mfObjFree() && CircumstanceEntity(s) == flag ? s : nullptr;
}

// A proposal on the world's list: op and weight, null when the pool is full.
inline SPossibleOperation* Propose(CIdealObject* asker, CWorld_Event* source, const char* sentence, CIdealObject* parent,
                            int kind, CSObject* subject, float fP, int iP, const char* sP)
{
    CIdeal_Sentence_Object* s = asker->mfGetSentence(sentence);
    if (!s)
        return nullptr;
    SPossibleOperation* op = asker->world->mfAddPossibleOperation(source, s, parent, kind, subject, fP, iP, sP);
    if (op)
        op->sibling.mfLinkBack(&asker->world->OperationList);
    return op;
}

// The point holding an object: its own current point as the hint.
inline CReferenceMapPoint* PointOf(CSObject* o)
{
    int env = 0;
    return gReferenceMap.mfGetPointForPosition(o->origin, o->CurPoint, o->groundobject, &env, 0);
}

// A point to stand on: not a teleporter, its exit or a jump pad, which
// would throw the bot out of the place it keeps, and no hurting ground.
inline bool PlaceToStand(const CReferenceMapPoint* q)
{
    return q && !q->mfIsSpecial() && !(q->cont_flags & RMP_HURT);
}

// A random member of the cluster of the base's current point, into the
// objective's targets; false when there is none. A member the bot cannot
// stand on gives way to the next one that it can.
inline bool TargetCluster(CIdeal_Objective_Object* o, CReferenceMapPoint* p, CSObject* item)
{
    CReferenceMapPointCluster* c = p ? p->Cluster : nullptr;
    if (!c || c->nofpoints <= 0)
        return false;   // a cluster without points gives no target
    const int n = std::min<int>(c->nofpoints, RMC_MAX_POINTS);
    int k = (int)(Fresh() * n);
    if (k >= n)
        k = 0;
    CReferenceMapPoint* q = nullptr;
    for (int i = 0; i < n && !q; i++)
    {
        CReferenceMapPoint* member = c->points[(k + i) % n];
        q = PlaceToStand(member) ? member : nullptr;
    }
    if (!q)
        return false;
    STargetsFild& t = o->TargetsFild;
    std::copy(q->origin, q->origin + 3, t.targ_poi);
    t.RPoint = q;
    t.move_to = MOVE_TO_RPOINT;
    STargetsFild::mfSet(t.TargItem, t.TargItemRef, item);
    return true;
}
inline bool TargetBaseCluster(CIdeal_Objective_Object* o, CSObject* base)
{
    return base && TargetCluster(o, base->CurPoint, base);
}

inline void SetMoveBits(CIdeal_Objective_Object* o)
{
    if (o->world)
        o->world->knock_info.KnockFlags |= MOVE_BITS;
}


// The check of a role objective: finished when the parent's role is no
// longer the role; else going for its point.
inline void RoleCheck(CIdealObject* owner, CIdeal_Procedure_Object* proc, int role, const char* code)
{
    CIdeal_Objective_Object* o = AsObjective(owner);
    if (!o)
        return;
    CIdeal_Objective_Object* m = o->parent_objective;
    if (!m) {
        Finish(proc, "NO_PARENT_OBJ");
        return;
    }
    if (m->mfGetVarInt(2) != role) {
        Finish(proc, code);
        return;
    }
    o->TargetsFild.move_to = MOVE_TO_RPOINT;
    if (IsMain(o))
        SetMoveBits(o);
}

// The operation a rule weighs, with its sentence's type and subtype.
inline SPossibleOperation* Weighed(CIdealObject* owner, int& T, int& S)
{
    if (!owner || owner->mfClassTag() != E_IO_Rule || !BotOf(owner))
        return nullptr;
    CIdeal_Sentence_Object* s = static_cast<CIdeal_Rule_Object*>(owner)->current_sentence;
    if (!s || !s->chosen_operation)
        return nullptr;
    T = s->mfType();
    S = s->mfSubType();
    return s->chosen_operation;
}

// The enemy state of a fight's subject with a player state, or null.
inline CIdeal_Circumstance_Object* FoughtState(CIdealObject* owner, CSObject* s)
{
    if (!s || !s->ps)
        return nullptr;
    CIdeal_Circumstance_Object* c = owner->mfGetCircumstance("C_EnemyState", s);
    return c && !c->mfObjFree() && CircumstanceEntity(c) == s ? c : nullptr;
}

// The bonus of two points' clusters: same for one cluster, neighbour when
// b's cluster neighbours a's; nothing when a point or cluster is missing.
inline float ClusterBonus(const CReferenceMapPoint* a, const CReferenceMapPoint* b, float same = 200,
                          float neighbour = 150)
{
    const CReferenceMapPointCluster* ca = a ? a->Cluster : nullptr;
    const CReferenceMapPointCluster* cb = b ? b->Cluster : nullptr;
    if (!ca || !cb)
        return 0;
    if (ca == cb)
        return same;
    for (int i = 0; i < ca->nofneis && i < RMC_MAX_NEIS; i++)
        if (ca->neiclusters[i] == cb)
            return neighbour;
    return 0;
}

} // namespace teamkit
