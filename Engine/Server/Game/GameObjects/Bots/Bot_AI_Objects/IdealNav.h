#pragma once
// What the route building, following and the bot controls share: the box
// traces of the navigation with their statistics, settings by name, the
// vector helpers and the guarded velocity write.
#include <cmath>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"

class CIdeal_Objective_Object;

enum { NAV_MASK = 0x2010103 };

extern const float kNavBuildMins[3], kNavBuildMaxs[3];     // route building
extern const float kNavFollowMins[3], kNavFollowMaxs[3];   // route following
extern const float kNavProbeMins[3], kNavProbeMaxs[3];     // the checks' probe box
extern const float kNavNarrowMins[3], kNavNarrowMaxs[3];   // the checks' narrow box
extern const float kNavJumpMins[3], kNavJumpMaxs[3];       // jump arcs

// A box trace of the server world with the navigation's content mask,
// counted in the trace statistics while ai_trace_stats is on.
STrace NavTraceAt(const char* file, int line, const float* a, const float* mn, const float* mx, const float* b,
                  CSObject* skip);
#define NavTrace(a, mn, mx, b, skip) NavTraceAt(__FILE__, __LINE__, a, mn, mx, b, skip)

// Begins (true) and ends (false) one bot's AI frame: within it the level's
// damaging triggers are looked for once.
void NavAIFrameScope(bool begin);

inline bool NavClear(const STrace& t) { return !t.startsolid && !t.allsolid && t.fraction >= 1.0f; }
// A setting by its name, a literal: each place keeps its own found record,
// since route building reads some of them for every point it weighs.
#define NavVar(name)                                                                                                   \
    ([]() {                                                                                                            \
        static CVariableRef ref_(name);                                                                                \
        return ref_.mfValue();                                                                                         \
    }())

inline float Horiz2(const float* a, const float* b)
{
    float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy;
}
// Within d of each other on both horizontal axes and in horizontal distance.
inline bool NearH(const float* a, const float* b, float d)
{
    return fabsf(a[0] - b[0]) <= d && fabsf(a[1] - b[1]) <= d && Horiz2(a, b) <= d * d;
}
// Within d on every axis and in distance.
inline bool Near3(const float* a, const float* b, float d)
{
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return fabsf(dx) <= d && fabsf(dy) <= d && fabsf(dz) <= d && dx * dx + dy * dy + dz * dz <= d * d;
}
inline float HLen(const float* v) { return sqrtf(v[0] * v[0] + v[1] * v[1]); }
inline float Len3(const float* v) { return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
inline bool  Finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
// Makes v unit; false (v untouched) when it has no length.
inline bool Unit3(float* v)
{
    float l = Len3(v);
    if (!(l > 0) || !std::isfinite(l))
        return false;
    v[0] /= l, v[1] /= l, v[2] /= l;
    return true;
}

// Writes the body's velocity; a value that is not finite is never written.
bool SetBodyVelocity(CSObject* body, const float* v);

// Environment position k of a point, moved with its carrier.
void EnvPosition(const CReferenceMapPoint* p, int k, float* out);
// The point's origin moved with its carrier's travel.
void CarriedOffset(const CReferenceMapPoint* p, float* out);
inline bool IsLadderPoint(const CReferenceMapPoint* p) { return p && p->poitype == RMP_LADDER; }
inline CSObject* FirstTrigger(const CReferenceMapPoint* p) { return p && p->ntriggers ? p->mfTrigger(0) : nullptr; }
inline int TriggerType(const CReferenceMapPoint* p)
{
    CSObject* t = FirstTrigger(p);
    return t ? t->ObjectType : 0;
}

// Whether a body walking on its feet from a to b comes within touching reach
// (with room for its swing) of a damaging trigger_hurt.
bool NavWalkMeetsHurting(const float* a, const float* b);
// A bot on foot whose walk to its route's current slot would come within a
// damaging trigger's reach: the slot takes another position of its point that
// the walk reaches clear, or else a stop at a position of the bot's own point
// comes first (a CHANGE_BY_POINT slot) from which the slot is reached clear.
// At the route's end (or on a straight walk) the walk on to the given end
// point is kept out of reach the same way: a stop first, from which it
// keeps clear. True when the route changed.
bool NavKeepWalkOffHurting(CBot_Trace& tr, CSObject* bot, const float* end = nullptr);
// Where a bot on a direct route goes: its main objective's target.
bool NavDirectTarget(CIdeal_Objective_Object* o, float* out);

// The standard pseudo-random generator, 0..32767.
int NavRand();
