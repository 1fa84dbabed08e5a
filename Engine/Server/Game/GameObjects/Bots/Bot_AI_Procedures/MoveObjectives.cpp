// Movement objectives: the origin control that lands a flying bot, shakes a
// stuck one loose and pushes it off a mover it blocks; the landing and the
// wandering objectives with their sentences; breathing under water; and the
// autorun that wakes the objectives waiting for something to do.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/MoveProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPointCluster.h"

namespace {

float Now() { return gPrGlobals.time; }

// Null when the object or its world is missing, so a non-null result also proves owner and
// owner->world usable; the procedures below read owner->world with no check of their own after it.
CSObject* BotOf(CIdealObject* o) { return o && o->world ? (CSObject*)o->world->Bot : nullptr; }

// Checks the class tag before the downcast, so an object of another kind, such as a sentence,
// comes back as null instead of being misread.
CIdeal_Objective_Object* AsObjective(CIdealObject* o)
{
    return o && o->mfClassTag() == E_IO_Objective ? static_cast<CIdeal_Objective_Object*>(o) : nullptr;
}

void SetResult(CIdeal_Procedure_Object* proc, int i, const char* s)
{
    // The procedure may be null, in which case the result is dropped; callers need no guard.
    if (proc) {
        proc->ResultFrame.i_result = i;
        proc->ResultFrame.s_result = s;
    }
}

// The sense is inverted: zero in is_valid means the route holds, and any other value means it does
// not.
bool RouteInForce(CIdeal_AI_World* w) { return w->Trace.is_valid == 0; }

// Within d of each other on every axis and in distance.
bool Within(const float* a, const float* b, float d)
{
    // The distance is the tighter test; the axis tests just reject early. With d = 3 an offset of
    // (2, 2, 2) passes on each axis but fails, since 12 exceeds 9.
    float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::fabs(x) <= d && std::fabs(y) <= d && std::fabs(z) <= d && x * x + y * y + z * z <= d * d;
}

const uint32_t kJumpButton = 1u << 11;

// A server variable, or its default while it is not registered.
float Setting(const char* name, float def)
{
    CVariable* v = FindVariable(name);
    return v && v->mfIsRegistered() ? GetVariableValue(name) : def;
}

// Each procedure group keeps the last source line marked with LINE. The catch-all handlers pass it
// to PushProcedureFault, so a new risky step should be preceded by its own LINE or the fault will
// name an earlier one.
int gnOriginControlLine = 0, gnLandingLine = 0, gnWalkLine = 0, gnSwimLine = 0, gnAutorunLine = 0;
#define LINE(v) (v = __LINE__)

// ---------------------------------------------------------------- origin control

void OriginControl_Check(CIdealObject* owner, CWorld_Event* source, CIdeal_Procedure_Object* proc)
{
    // Offers S_Landing as a possible operation when the bot flies fast vertically and its main
    // objective gives it no usable way to go. The result stays 0 throughout; the effect is the
    // operation linked into the world's list.
    try {
        SetResult(proc, 0, nullptr);
        LINE(gnOriginControlLine);
        CSObject* bot = BotOf(owner);
        if (!bot)
            return;
        CIdeal_AI_World* w = owner->world;
        CIdeal_Objective_Object* m = w->main_objective;
        if (!(w->WorldFlags & WF_IN_FLIGHT) || !m)
            return;
        // A missing target counts just for objectives that have a target procedure; one without
        // such a procedure gets past the next test solely by having no route in force.
        bool noTarget = m->gettargetsfild_procedure && m->TargetsFild.move_to == 0;
        if (!noTarget && RouteInForce(w))
            return;
        // With gravity at 800 the vertical speed must exceed 240, rising or falling, so small hops
        // do not call for a landing.
        if (!(std::fabs(bot->velocity[2]) > 0.3f * Setting("sv_gravity", 800)))
            return;
        // A landing already in charge must not be offered again on top of itself.
        if (m->name && !strcasecmp(m->name, "OB_Landing"))
            return;
        LINE(gnOriginControlLine);
        CIdeal_Sentence_Object* s = owner->mfGetSentence("S_Landing");
        if (!s)
            return;
        if (SPossibleOperation* op = w->mfAddPossibleOperation(source, s, nullptr, 3, nullptr, 0, 0, nullptr)) {
            op->sibling.mfLinkBack(&w->OperationList);
            op->plus = 300;
        }
    } catch (const char*) {
        // A thrown string passes on without a record, while any other exception is first recorded
        // with the procedure's name and last marked line. Both are rethrown, so the caller still
        // sees the failure. The other procedures here follow the same pattern.
        throw;
    } catch (...) {
        PushProcedureFault("AIF_OBJ_OriginControl_Check", gnOriginControlLine);
        throw;
    }
}

void OriginControl_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    // Detects a stuck bot by two counters kept in the owner's integer variables: 0 counts
    // successive thinks without a route, 1 counts successive thinks spent near the same place, and
    // 2 to 4 hold the last origin cut to whole numbers. The numbering is private to this
    // procedure, so every use must change together.
    try {
        LINE(gnOriginControlLine);
        CSObject* bot = BotOf(owner);
        if (!bot)
            return;
        CIdeal_AI_World* w = owner->world;
        CIdeal_Objective_Object* m = w->main_objective;
        if (bot->health <= 1 || !(bot->flags & (FL_ONGROUND | FL_ONLADDER)) || w->Trace.wait || !m ||
            m->TargetsFild.move_to == 0) {
            // A bot that is dying, airborne, told to wait or without a target has reason not to
            // advance, so both counters restart and such time never adds up to being stuck.
            owner->mfSetVarInt(0, 0);
            owner->mfSetVarInt(1, 0);
        } else {
            LINE(gnOriginControlLine);
            owner->mfSetVarInt(0, RouteInForce(w) ? 0 : owner->mfGetVarInt(0) + 1);
            float last[3] = { (float)owner->mfGetVarInt(2), (float)owner->mfGetVarInt(3), (float)owner->mfGetVarInt(4) };
            // The comparison must come before the loop below stores the new origin, or the bot
            // would seem to stand still at every think.
            owner->mfSetVarInt(1, Within(bot->origin, last, 3) ? owner->mfGetVarInt(1) + 1 : 0);
            for (int i = 0; i < 3; i++)
                owner->mfSetVarInt(2 + i, (int)bot->origin[i]);
            // At 0.3 s a think, this trips on the ninth still think (about 2.7 s) or the fifth
            // without a route (about 1.5 s). The counters are not cleared here, so the shaking
            // repeats at each think until the bot moves, gets a route or meets a reset condition.
            if (owner->mfGetVarInt(1) > 8 || owner->mfGetVarInt(0) > 4) {
                LINE(gnOriginControlLine);
                // About one shake in five also jumps, unless the bot is partly on ground.
                if (RandomFractionOfRand() > 0.8f && !(bot->flags & FL_PARTIALGROUND))
                    w->knock_info.Direct_latched_buttons |= kJumpButton;
                float v = Setting("pl_maxspeed", 320);
                float f1 = RandomFractionOfRand();
                float f2 = RandomFractionOfRand();
                // Each fraction from 0 to 1 becomes a change between -v and +v, so at a speed of
                // 320 a fraction of 0.75 adds 160. The two axes are drawn separately, which makes
                // the direction random as well.
                bot->velocity[0] += 2 * (f1 - 0.5f) * v;
                bot->velocity[1] += 2 * (f2 - 0.5f) * v;
            }
        }
        SetResult(proc, 0, nullptr);
        owner->mfSetNextThink(Now() + 0.3f);
    } catch (const char*) {
        throw;
    } catch (...) {
        PushProcedureFault("AIF_OBJ_OriginControl_Think", gnOriginControlLine);
        throw;
    }
}

void OriginControl_event_entry(CIdealObject* owner, CWorld_Event* v, CIdeal_Procedure_Object*)
{
    // Answers one kind of world event, in which the actor belongs to this bot, by changing the
    // bot's velocity directly.
    try {
        LINE(gnOriginControlLine);
        CSObject* bot = BotOf(owner);
        if (!bot || !v || v->event_type != 2 || v->event_sub_type != 4)
            return;
        // The actor is read after mfCheckActors has run; keep that order.
        v->mfCheckActors();
        CSObject* g = v->actor;
        if (!g || v->actor_owner != bot)
            return;
        LINE(gnOriginControlLine);
        // The horizontal direction from the bot to the middle of the actor's box. It is scaled to
        // length 1 below; directly over the middle it stays zero, which avoids a division by zero
        // and gives no push.
        float u[3] = { 0.5f * (g->absmin[0] + g->absmax[0]) - bot->origin[0],
                       0.5f * (g->absmin[1] + g->absmax[1]) - bot->origin[1], 0 };
        float len = std::sqrt(u[0] * u[0] + u[1] * u[1]);
        if (len > 0) {
            u[0] /= len;
            u[1] /= len;
        }
        float push;
        // In the air the push is 60. On the ground it is 160, and just when the bot stands on this
        // very actor while its route tells it to wait; any other grounded bot is left alone.
        if (!(bot->flags & FL_ONGROUND))
            push = 60;
        else if (bot->groundobject == g && owner->world->Trace.wait)
            push = 160;
        else
            return;
        for (int i = 0; i < 2; i++)
            bot->velocity[i] += push * u[i];
        // The damping comes after the push and covers the vertical axis too, so a push of 160 ends
        // up as 120 and one of 60 as 45.
        for (int i = 0; i < 3; i++)
            bot->velocity[i] *= 0.75f;
    } catch (const char*) {
        throw;
    } catch (...) {
        PushProcedureFault("AIF_OBJ_OriginControl_event_entry", gnOriginControlLine);
        throw;
    }
}

// ---------------------------------------------------------------- landing

void S_Landing(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // Creates the landing objective with no target item, since it heads for a point. move_to
    // starts at 1, meaning wanted but not yet placed; SetPointTarget raises it to 2 or the target
    // procedure drops it to 0. The deadline of 20 s is what MoveObjectiveEnd tests.
    if (!owner || !owner->world)
        return;
    CIdeal_Objective_Object* t = owner->world->mfCreateObjective("OB_Landing", 1, 2, nullptr);
    if (!t)
        return;
    STargetsFild::mfSet(t->TargetsFild.TargItem, t->TargetsFild.TargItemRef, nullptr);
    t->TargetsFild.move_to = 1;
    t->TargetsFild.targ_time = Now() + 20.0f;
}

// The common ends of the landing and the walk; null when it goes on.
const char* MoveObjectiveEnd(CIdeal_Objective_Object* t, CSObject* bot)
{
    // The order decides which reason is reported when several hold: death comes before the
    // timeout, and the timeout before losing the main place. The caller must have checked t, its
    // world and bot.
    if (bot->health <= 0)
        return "BOT_DIE";
    if (t->TargetsFild.targ_time < Now())
        return "TIME_OUT";
    if (t->world->main_objective != t)
        return "NOT_MAIN";
    return nullptr;
}

void Landing_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    // Ends the objective by result 1 with a reason, or leaves result 0 and renews the bot's
    // movement wishes.
    try {
        LINE(gnLandingLine);
        SetResult(proc, 0, nullptr);
        CIdeal_Objective_Object* t = AsObjective(owner);
        CSObject* bot = BotOf(owner);
        if (!t || !bot)
            return;
        const char* end = MoveObjectiveEnd(t, bot);
        // Coming down is the purpose, so leaving flight ends the landing, unless one of the common
        // reasons already applies.
        if (!end && !(t->world->WorldFlags & WF_IN_FLIGHT))
            end = "NOT_FLY";
        if (end) {
            SetResult(proc, 1, end);
            return;
        }
        // The flags are added to those already set, so wishes from other procedures survive.
        t->world->knock_info.KnockFlags |= KF_LOOK_AT_TRACE | KF_MOVE_TO_TRACE;
        t->TargetsFild.move_to = 2;
    } catch (const char*) {
        throw;
    } catch (...) {
        PushProcedureFault("AIF_OBJ_Landing_Check", gnLandingLine);
        throw;
    }
}

void SetPointTarget(CIdeal_Objective_Object* t, CReferenceMapPoint* p, const float* at)
{
    // Copies as many bytes as targ_poi holds, so at must supply at least that much. p may be null,
    // as when a grounded bot has no current point; Walk_Check tests RPoint for that reason.
    memcpy(t->TargetsFild.targ_poi, at, sizeof t->TargetsFild.targ_poi);
    t->TargetsFild.RPoint = p;
    t->TargetsFild.move_to = 2;
}

void Landing_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // Picks the spot to come down on by simulating the flight and scoring the map points near its
    // path.
    try {
        LINE(gnLandingLine);
        CIdeal_Objective_Object* t = AsObjective(owner);
        CSObject* bot = BotOf(owner);
        if (!t || !bot)
            return;
        // Already down: the bot's own position becomes the target, so nothing is simulated.
        if (bot->flags & FL_ONGROUND) {
            SetPointTarget(t, bot->CurPoint, bot->origin);
            return;
        }
        LINE(gnLandingLine);
        // From the body's origin at the height of the map's points, as the
        // route builders fly.
        const float from[3] = { bot->origin[0], bot->origin[1], bot->origin[2] + 30 };
        // Leaves its steps in the shared reference map, where LandingChoice reads them at once;
        // another simulation in between would replace them.
        gReferenceMap.mfSimulateFlight(from, bot->velocity, gServer.mpObjects[0]);
        CReferenceMapPoint* best = LandingChoice(gReferenceMap.mFlight, gReferenceMap.mnFlightSteps);
        if (best)
            SetPointTarget(t, best, best->origin);
        else
            t->TargetsFild.move_to = 0;
    } catch (const char*) {
        throw;
    } catch (...) {
        PushProcedureFault("AIF_OBJ_Landing_GetTargetsFild", gnLandingLine);
        throw;
    }
}

// ---------------------------------------------------------------- walk

void S_Walk(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // The tag test is what makes the cast to a sentence below valid.
    if (!owner || !owner->world || owner->mfClassTag() != E_IO_Sentence)
        return;
    SPossibleOperation* p = static_cast<CIdeal_Sentence_Object*>(owner)->chosen_operation;
    CIdeal_Objective_Object* t = owner->world->mfCreateObjective("OB_Walk", 1, 2, nullptr);
    if (!t)
        return;
    if (p)
        if (CIdeal_Objective_Object* parent = AsObjective(p->Parent))
            if (parent != t)
                t->parent_objective = parent;
    STargetsFild::mfSet(t->TargetsFild.TargItem, t->TargetsFild.TargItemRef, nullptr);
    t->TargetsFild.move_to = 1;
    // A walk that has not arrived after 15 s ends as TIME_OUT.
    t->TargetsFild.targ_time = Now() + 15.0f;
}

void Walk_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    // Adds arrival to the common ends; otherwise it works as Landing_Check does, with looking at
    // the target as a further wish.
    try {
        LINE(gnWalkLine);
        SetResult(proc, 0, nullptr);
        CIdeal_Objective_Object* t = AsObjective(owner);
        CSObject* bot = BotOf(owner);
        if (!t || !bot)
            return;
        CIdeal_AI_World* w = t->world;
        const char* end = MoveObjectiveEnd(t, bot);
        // Arrival counts only with a route in force and a map point as target. The origin is
        // raised by 30 to the height of the map's points before the 80 unit test, or the height
        // offset would eat into that range.
        if (!end && RouteInForce(w) && t->TargetsFild.RPoint) {
            float eye[3] = { bot->origin[0], bot->origin[1], bot->origin[2] + 30 };
            if (Within(t->TargetsFild.RPoint->origin, eye, 80))
                end = "AT_TARGET_POI";
        }
        if (end) {
            SetResult(proc, 1, end);
            return;
        }
        w->knock_info.KnockFlags |= KF_LOOK_AT_TRACE | KF_LOOK_AT_TARGET | KF_MOVE_TO_TRACE;
        t->TargetsFild.move_to = 2;
    } catch (const char*) {
        throw;
    } catch (...) {
        PushProcedureFault("AIF_OBJ_Walk_Check", gnWalkLine);
        throw;
    }
}

int RandomIndex(int n)
{
    // The random fraction can be exactly 1, which would give k = n, one past the end; that case
    // wraps to 0. With n = 4 a fraction of 0.6 gives 2. For n = 0 the result is 0 as well, so
    // callers must make sure there is something to index.
    int k = (int)std::floor(RandomFractionOfRand() * (float)n);
    return k >= n ? 0 : k;
}

void Walk_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // Chooses a wandering target: takes the points near the bot, or those around a random distant
    // cluster when there are too few, scores them with WalkScores, draws among the best and
    // records the chosen cluster so that later walks shun it.
    try {
        LINE(gnWalkLine);
        CIdeal_Objective_Object* t = AsObjective(owner);
        CSObject* bot = BotOf(owner);
        if (!t || !bot)
            return;
        CIdeal_AI_World* w = t->world;
        const int H = WalkHistoryLength(gReferenceMap.mnClusters);
        CReferenceMapPoint* B = bot->CurPoint;
        // The point found here is stored on the bot along with its environment, so later
        // procedures profit from the lookup too.
        if (!B) {
            float probe[3] = { bot->origin[0], bot->origin[1], bot->origin[2] + 30 };
            int env = 0;
            B = bot->CurPoint = gReferenceMap.mfGetPointForPosition(probe, nullptr, bot->groundobject, &env, 0);
            if (B)
                bot->CurPointEnv = (unsigned char)env;
        }
        CReferenceMapPointCluster* C = B ? B->Cluster : nullptr;
        // Without a cluster there is nothing to compare against, and the target is left as it was.
        if (!C)
            return;
        LINE(gnWalkLine);
        ClusterVisitStamp(C) = (int)NextMapOperation();

        int n = w->mfUpdateNearPoints();
        CReferenceMapPoint** cand = w->NearPoints;
        // One buffer shared by all bots: its contents hold for this call and are overwritten by
        // the next far walk.
        static CReferenceMapPoint* far[512];
        bool farWalk = false;
        // Fewer than 10 near points offer too little choice, so a distant neighbourhood is sought
        // instead.
        if (n < 10) {
            LINE(gnWalkLine);
            // A fresh operation number marks the bot's cluster and its neighbours as too close.
            // Stamps left by earlier operations differ from it, so none need clearing.
            int stamp = (int)NextMapOperation();
            ClusterVisitStamp(C) = stamp;
            for (int i = 0; i < C->nofneis && i < RMC_MAX_NEIS; i++)
                if (C->neiclusters[i])
                    ClusterVisitStamp(C->neiclusters[i]) = stamp;
            CReferenceMapPointCluster* K = nullptr;
            int count = gReferenceMap.mnClusters;
            // Random draws, at most 20, look for an unmarked cluster that has neighbours; the
            // limit keeps a small map from looping forever. If no draw fits, the last cluster
            // drawn stands.
            for (int tries = 0; tries < 20 && count > 0; tries++) {
                K = gReferenceMap.mpClusters[RandomIndex(count)];
                if (K && ClusterVisitStamp(K) != stamp && K->nofneis > 0)
                    break;
            }
            CReferenceMapPoint* m = K && K->nofpoints > 0 ? K->points[RandomIndex(K->nofpoints)] : nullptr;
            // When no point comes out of the search, cand, n and farWalk keep the near points.
            if (m) {
                int k = m->mfGetNeighbourhood(far, 512, 18);
                // A negative count is taken as an empty neighbourhood.
                n = k < 0 ? 0 : k;
                cand = far;
                farWalk = true;
            }
        }
        LINE(gnWalkLine);
        int recorded[IDEAL_WALK_HISTORY];
        for (int i = 0; i < H; i++)
            recorded[i] = t->mfGetVarInt(i);
        SWalkChoice c = WalkScores(cand, n, bot, C, farWalk, recorded, H, bot->waterlevel > 0);
        // move_to = 0 tells the other procedures that there is no target, so OriginControl_Think,
        // for one, does not treat the bot as stuck.
        if (n < 1) {
            t->TargetsFild.move_to = 0;
            return;
        }
        CReferenceMapPoint* pick;
        // An empty first place means that no candidate scored above the floor set in WalkScores,
        // so the draw falls back on the whole list. That list may hold null entries, hence the
        // test that follows.
        if (c.kept[0].point == nullptr)
            pick = cand[RandomIndex(n)];
        else
            pick = c.kept[RandomIndex(WalkChoiceCount(c))].point;
        if (!pick) {
            t->TargetsFild.move_to = 0;
            return;
        }
        SetPointTarget(t, pick, pick->origin);
        // Shifts the history from the old end, so that each entry is copied before it is
        // overwritten; the newest goes to slot 0. Numbers are stored plus one, which leaves 0 free
        // to mean no cluster: cluster 0 is recorded as 1.
        for (int j = H - 1; j >= 1; j--)
            t->mfSetVarInt(j, t->mfGetVarInt(j - 1));
        t->mfSetVarInt(0, pick->Cluster ? pick->Cluster->num + 1 : 0);
    } catch (const char*) {
        throw;
    } catch (...) {
        PushProcedureFault("AIF_OBJ_Walk_GetTargetsFild", gnWalkLine);
        throw;
    }
}

// ---------------------------------------------------------------- swimming

void Swimming_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // Runs ten times a second, records in variable 0 whether a submerged bot still has air, and
    // presses jump when SwimmingJump says to rise.
    try {
        LINE(gnSwimLine);
        CSObject* bot = BotOf(owner);
        if (!bot)
            return;
        // Set before the remaining exits, so the checks go on while the bot is out of the water.
        owner->mfSetNextThink(Now() + 0.1f);
        if (!bot->ps)
            return;
        owner->mfSetVarInt(0, 0);
        if (bot->waterlevel <= 2)
            return;
        CIdeal_AI_World* w = owner->world;
        // Air counts as enough with at least 2 s left, which gives the bot time to rise before it
        // runs out.
        bool air = bot->ps->airOutTime >= Now() + 2.0f;
        if (air)
            owner->mfSetVarInt(0, 1);
        if (SwimmingJump(w, bot, air))
            w->knock_info.Direct_latched_buttons |= kJumpButton;
    } catch (const char*) {
        throw;
    } catch (...) {
        PushProcedureFault("AIF_OBJ_Swimming_Think", gnSwimLine);
        throw;
    }
}

// ---------------------------------------------------------------- autorun

const SProcedureParamRow kAutorunParams[] = {
    { "LAST_EVENT_TIME", 0.0f, 0 },
    { nullptr, 0, 0 },
};

void GoKuda_Nito_Autorun_Init(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // Binds the row LAST_EVENT_TIME as parameter 0, the index that GoKuda_Nito_Autorun reads and
    // writes.
    if (o)
        o->mfBindParams(kAutorunParams);
}

void GoKuda_Nito_Autorun(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // Posts an event to the bot's own mailbox at most once for each game time, remembering in
    // parameter 0 when it last did so.
    try {
        LINE(gnAutorunLine);
        CSObject* bot = BotOf(owner);
        if (!bot)
            return;
        float last = owner->mfGetParam(0);
        // A time that is not finite would spoil the comparison below: NaN or plus infinity would
        // block the event for good. It restarts from 0.
        if (!std::isfinite(last))
            last = 0;
        if (!(last < Now()))
            return;
        bot->mfAddWorldEvent(&owner->world->MailBox, 27, 3, 0.19f, 1.0f, 2, 0, 1024, 256);
        owner->mfSetParam(0, Now());
    } catch (const char*) {
        throw;
    } catch (...) {
        PushProcedureFault("GoKuda_Nito_Autorun", gnAutorunLine);
        throw;
    }
}

// These objects pass each function to the registry under a name while the program starts. The
// procedures bind by that string, so renaming the C++ function alone is harmless but changing the
// string breaks the binding.
CAIFunction gfOrgCheck(OriginControl_Check, GetAIFunctionRegistry(), "OriginControl_Check", 3, 31);
CAIFunction gfOrgThink(OriginControl_Think, GetAIFunctionRegistry(), "OriginControl_Think", 3, 1);
CAIFunction gfOrgEvent(OriginControl_event_entry, GetAIFunctionRegistry(), "OriginControl_event_entry", 3, 34);
CAIFunction gfLandCheck(Landing_Check, GetAIFunctionRegistry(), "Landing_Check", 3, 31);
CAIFunction gfLandTargets(Landing_GetTargetsFild, GetAIFunctionRegistry(), "Landing_GetTargetsFild", 3, 32);
CAIFunction gfWalkCheck(Walk_Check, GetAIFunctionRegistry(), "Walk_Check", 3, 31);
CAIFunction gfWalkTargets(Walk_GetTargetsFild, GetAIFunctionRegistry(), "Walk_GetTargetsFild", 3, 32);
CAIFunction gfSwimThink(Swimming_Think, GetAIFunctionRegistry(), "Swimming_Think", 3, 1);
CAIFunction gfAutorun(GoKuda_Nito_Autorun, GetAIFunctionRegistry(), "GoKuda_Nito_Autorun", 3, 30);
CAIFunction gfAutorunInit(GoKuda_Nito_Autorun_Init, GetAIFunctionRegistry(), "GoKuda_Nito_Autorun_Init", 3, 0);
CAIFunction gfSLanding(S_Landing, GetAIFunctionRegistry(), "S_Landing", 2, 50);
CAIFunction gfSWalk(S_Walk, GetAIFunctionRegistry(), "S_Walk", 2, 50);

} // namespace

// ---------------------------------------------------------------- shared steps

float RandomFractionOfRand() { return (float)(rand() & 0x7FFF) / 32767.0f; }

// Returns a reference so that callers can assign the stamp as well as read it; words[0] must not
// serve anything else while a search relies on it.
int& ClusterVisitStamp(CReferenceMapPointCluster* c) { return c->words[0]; }

// On small maps the history covers a third of the clusters, so most stay free of the penalty for
// recent visits: 12 clusters give 4 entries, and fewer than 3 give none.
int WalkHistoryLength(int clusters) { return clusters < 24 ? clusters / 3 : IDEAL_WALK_HISTORY; }

float LandingScore(const SFlightStep& step, int k, const CReferenceMapPoint* c)
{
    // Rates point c as a landing place for flight step k, higher being better; k must be at least
    // 1 because it divides.
    float d[3] = { step.position[0] - c->origin[0], step.position[1] - c->origin[1], step.position[2] - c->origin[2] };
    // A miss weighs less the later it comes, as there is more time to steer: 100 units cost 250 at
    // step 2 but 50 at step 10. Falling speed counts against the step directly, so 400 downward
    // costs 400.
    float s = step.velocity[2] - 5.0f * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / (float)k;
    if (c->poitype == RMP_LADDER)
        s -= 200;
    // Connections are rewarded and isolation heavily punished: three neighbours add 240, none
    // costs 2000, so a bot avoids landing where it cannot go on.
    s += c->nofneis == 0 ? -2000.0f : 80.0f * c->nofneis;
    s += c->nofenvpoi == 0 ? -1000.0f : 8.0f * c->nofenvpoi;
    // The radius term shrinks with the number of environment points: radius 100 with 9 of them
    // costs 800 + 1000.
    if (!c->hasabreakaway)
        s -= 800 + c->radius * c->radius / (float)(c->nofenvpoi + 1);
    if (c->cont_flags & RMP_JUMPPAD)
        s -= 900;
    if (c->cont_flags & RMP_TELEPORT)
        s -= 300;
    if (c->cont_flags & RMP_HURT)
        s -= 500;
    return s;
}

CReferenceMapPoint* LandingChoice(const SFlightStep* steps, int n)
{
    CReferenceMapPoint* best = nullptr;
    float bestScore = -1000000.0f;
    // Starts at step 1 because LandingScore divides by k. Both loops are also held to the array
    // sizes, whatever the counts say.
    for (int k = 1; k < n && k < RMAP_FLIGHT_STEPS; k++)
        for (int i = 0; i < steps[k].count && i < RMAP_STEP_POINTS; i++) {
            CReferenceMapPoint* c = steps[k].points[i];
            // Points that the hull trace does not reach are dropped before scoring.
            if (!c || !gReferenceMap.mfHullTraceTo(c->origin, nullptr, nullptr))
                continue;
            float s = LandingScore(steps[k], k, c);
            // The strict comparison lets the earlier step or point win a tie.
            if (s > bestScore) {
                bestScore = s;
                best = c;
            }
        }
    return best;
}

bool HurtsByTrigger(const CReferenceMapPoint* c, bool needDamage)
{
    // Looks at the point's first trigger alone. With needDamage a hurting trigger whose damage is
    // zero or less does not count.
    if (!c || c->ntriggers < 1)
        return false;
    CSObject* t = c->mfTrigger(0);
    if (!t || !t->classname || strcasecmp(t->classname, "trigger_hurt"))
        return false;
    return !needDamage || t->dmg > 0;
}

SWalkChoice WalkScores(CReferenceMapPoint* const* cand, int n, const CSObject* bot, const CReferenceMapPointCluster* C,
                       bool farWalk, const int* recorded, int H, bool inWater)
{
    // Scores every candidate and keeps the best four in falling order, a rule that WalkChoiceCount
    // and the caller's test of the first place rely on.
    SWalkChoice out;
    for (SWalkKept& k : out.kept) {
        k.point = nullptr;
        // This is also the floor: a candidate must beat -100000 to be kept, so the million taken
        // off for a damaging trigger shuts a point out.
        k.score = -100000.0f;
    }
    // Crowding, flattened above 1 and again above 2, so that large neighbourhoods weaken level and
    // height without cancelling them quickly. 32 points give 0.5 and a weight 3 - f of 2.5; 128
    // give 1.3 and a weight of 1.7.
    float f = (float)n / 64.0f;
    if (f > 1)
        f = (f - 1) * 0.3f + 1;
    if (f > 2)
        f = (f - 2) * 0.3f + 2;
    for (int i = 0; i < n; i++) {
        CReferenceMapPoint* c = cand[i];
        if (!c)
            continue;
        float dz = c->origin[2] - bot->origin[2];
        float s = (3 - f) * 25.0f * c->Level;
        if ((c->cont_flags & RMP_HURT) && HurtsByTrigger(c, true))
            s -= 1000000.0f;
        // Staying in the bot's own cluster costs 1300, which drives it to wander out.
        if (c->Cluster && c->Cluster == C)
            s -= 1300;
        else if (farWalk) {
            float dx = c->origin[0] - bot->origin[0], dy = c->origin[1] - bot->origin[1];
            // Horizontal distance costs, while a tenth of the squared height difference is given
            // back: 400 away and 50 up nets -150.
            s -= std::sqrt(dx * dx + dy * dy) - 0.1f * dz * dz;
        }
        int id = c->Cluster ? c->Cluster->num + 1 : 0;
        // An id of 0 means no cluster and skips the history, whose empty slots are also 0. The
        // break charges a cluster once even if it was recorded several times.
        for (int j = 0; j < H && id; j++)
            if (recorded[j] == id) {
                s -= 500;
                break;
            }
        // Higher points are favoured, measured from 40 above the origin: at weight 2.5 a dz of 100
        // adds 150. In water the same point gains a further 240, a bonus that stops growing at
        // 1024.
        s += (3 - f) * (dz - 40);
        if (inWater && dz > 40)
            s += 4 * std::fmin(dz - 40, 256.0f);
        s += 20.0f * c->nofneis + 0.5f * c->nofenvpoi;
        // Insertion into the sorted four: the lower entries move down one place and the last drops
        // out. Equal scores keep the earlier candidate ahead.
        for (int k = 0; k < 4; k++)
            if (s > out.kept[k].score) {
                for (int m = 3; m > k; m--)
                    out.kept[m] = out.kept[m - 1];
                out.kept[k].point = c;
                out.kept[k].score = s;
                break;
            }
    }
    return out;
}

int WalkChoiceCount(const SWalkChoice& c)
{
    // Says how many of the leading places are good enough to draw from: those above half the best
    // score. Scores of 300, 200, 140 and 100 give 2. With a negative best no other can pass, since
    // half of it is greater than any of them, so the best is taken alone.
    int m = 1;
    for (int k = 1; k <= 3; k++)
        if (c.kept[k].point && c.kept[k].score > 0.5f * c.kept[0].score)
            m = k + 1;
    return m;
}

bool SwimmingJump(CIdeal_AI_World* w, const CSObject* bot, bool air)
{
    // Short of air, up whatever the route says: a route under water would
    // otherwise hold the bot down until it drowns.
    if (!air)
        return true;
    CIdeal_Objective_Object* m = w->main_objective;
    // The bot may rise freely when no route or target claims it. If this is false, m is known to
    // be non-null, which the block below relies on.
    bool free = !RouteInForce(w) || !m || m->TargetsFild.move_to == 0;
    if (!free) {
        bool far = !Within(bot->origin, m->TargetsFild.targ_poi, 128);
        const CBot_Trace& tr = w->Trace;
        bool plain = tr.bDirectPath;
        // The position is checked against both the route's length and the slot array before
        // indexing. The current point then qualifies if it is no ladder and is an ordinary change
        // by map point.
        if (!plain && tr.CurTracePos >= 0 && tr.CurTracePos < tr.TraceLength && tr.CurTracePos < BOT_TRACE_SLOTS) {
            const SBotTracePoint& p = tr.points[tr.CurTracePos];
            plain = (!p.RPoint || p.RPoint->poitype != RMP_LADDER) && p.TypeOfChange == CHANGE_BY_RPOINT;
        }
        // A route is overruled just while its target is more than 128 away and the present stretch
        // is plain, so the jump does not disturb an arrival or a climb.
        free = far && plain;
    }
    // Rising also needs a free water surface at the bot's point; a bot without a current point is
    // given the benefit of the doubt.
    return free && (!bot->CurPoint || bot->CurPoint->freewatersurface);
}
