// Rockets and grenades the bot knows of: where a rocket hits, where a
// grenade comes to rest, and for how long they matter.
#include <cmath>
#include <cstring>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/World/ClipVelocity.h"

namespace {

float Now() { return gPrGlobals.time; }

CIdeal_Circumstance_Object* AsCircumstance(CIdealObject* o)
{
    // The tag is tested before the downcast, so a null owner or one of another class gives null
    // and the calling procedure returns at once.
    return o && o->mfClassTag() == E_IO_Circumstance ? static_cast<CIdeal_Circumstance_Object*>(o) : nullptr;
}

// A variable that exists but is set to 0 gives 0, not the default, so a caller that divides by the
// result must bound it.
float VarOr(const char* name, float def) { return FindVariable(name) ? GetVariableValue(name) : def; }

CSObject* AttachedOfType(CIdeal_Circumstance_Object* c, int type)
{
    CSObject* o = CircumstanceEntity(c);
    return o && o->ObjectType == type ? o : nullptr;
}

bool Sees(CIdeal_Circumstance_Object* c, CSObject* o)
{
    CS_Bot_Object* bot = c->world ? c->world->Bot : nullptr;
    return bot && bot->mfBotCanSeeItem(o);
}

void C_RocketState(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // Point 3 of the state holds the position, point 1 the velocity and point 2 the predicted hit;
    // float 1 is the last sighting and float 3 the expected impact time, both read by
    // C_RocketState_Think.
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    CSObject* r = AttachedOfType(c, 11);
    if (!r) {
        c->mfSetObjFree(1);
        return;
    }
    c->last_value = 0;
    const float now = Now();
    float start[3], end[3];
    if (Sees(c, r)) {
        c->last_value = 1;
        c->mfSetFloat(1, now);
        c->mfSetFloat(4, now);
        memcpy(c->mPoints[1], r->velocity, sizeof c->mPoints[1]);
        memcpy(c->mPoints[3], r->origin, sizeof c->mPoints[3]);
        for (int i = 0; i < 3; i++)
            end[i] = r->origin[i] + 10 * r->velocity[i];
    } else {
        // Out of sight, the rocket is carried on in a straight line at its last known velocity:
        // 950 units a second over 0.1 s moves it 95 units.
        float dt = now - c->last_time;
        for (int i = 0; i < 3; i++) {
            c->mPoints[3][i] += c->mPoints[1][i] * dt;
            end[i] = c->mPoints[3][i] + 30 * c->mPoints[1][i];
        }
    }
    memcpy(start, c->mPoints[3], sizeof start);
    static const float zero[3] = { 0, 0, 0 };
    CS_Bot_Object* bot = c->world ? c->world->Bot : nullptr;
    STrace tr = gServer.mWorld.mfTrace(start, zero, zero, end, bot, 259, 0);
    // A trace wholly inside solid counts as a hit at the start, and one that meets nothing as a
    // hit at the far end of the line.
    const float* hit = tr.allsolid ? start : tr.fraction >= 1 ? end : tr.endpos;
    memcpy(c->mPoints[2], hit, sizeof c->mPoints[2]);
    float d[3] = { hit[0] - start[0], hit[1] - start[1], hit[2] - start[2] };
    // The flight time needs a speed: at least 1 unit a second.
    float speed = std::fmax(VarOr("w_missile_speed", 950), 1.0f);
    // At the default speed a hit 1900 units away is expected 2 s from now.
    c->mfSetFloat(3, now + std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / speed);
}

void C_RocketState_Init(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    const float now = Now();
    c->mfSetFloat(0, now);
    // The sighting starts one second in the past, so the 5 s limit in C_RocketState_Think runs out
    // after 4 s for a rocket that is never seen.
    c->mfSetFloat(1, now - 1);
    c->mfSetFloat(3, now + 10);
}

void C_RocketState_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    const float now = Now();
    if (AIPausePassed(now, c->mfGetFloat(0), 10) || AIPausePassed(now, c->mfGetFloat(1), 5)) {
        c->mfSetObjFree(1);
        return;
    }
    if (c->last_value != 0) {
        c->mfSetNextThink(now + 0.3f);
        return;
    }
    // Only an unseen rocket gets this far; it is dropped one second after its expected impact.
    if (AIPausePassed(now, c->mfGetFloat(3), 1)) {
        c->mfSetObjFree(1);
        return;
    }
    CS_Bot_Object* bot = c->world ? c->world->Bot : nullptr;
    if (bot) {
        float d[3], v[3];
        for (int i = 0; i < 3; i++) {
            d[i] = c->mPoints[3][i] - bot->origin[i];
            v[i] = c->mPoints[1][i];
        }
        float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        float vl = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A zero distance or zero velocity gives cosine 0, which avoids the division and keeps the
        // state.
        float cosine = dl > 0 && vl > 0 ? (d[0] * v[0] + d[1] * v[1] + d[2] * v[2]) / (dl * vl) : 0;
        // The vector d runs from the bot to the rocket, so a positive cosine means it is flying
        // away. It must also be more than 256 units off before it stops mattering.
        if (cosine > 0.1f && dl > 256) {
            c->mfSetObjFree(1);
            return;
        }
    }
    c->mfSetNextThink(now + 0.3f);
}

enum { GRENADE_MAX_STEPS = 30 };

void C_GrenadeState(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    CSObject* g = AttachedOfType(c, 12);
    if (!g) {
        c->mfSetObjFree(1);
        return;
    }
    c->last_value = 0;
    const float now = Now();
    // Once float 5 lies in the past this is negative, and GrenadeFlight then takes no step and
    // returns its input unchanged.
    const float t = c->mfGetFloat(5) - now;
    if (Sees(c, g)) {
        c->last_value = 1;
        c->mfSetFloat(1, now);
        memcpy(c->mPoints[6], g->velocity, sizeof c->mPoints[6]);
        memcpy(c->mPoints[3], g->origin, sizeof c->mPoints[3]);
        // The grenade's own height becomes the floor that later predictions bounce on.
        if (g->flags & 0x200) {
            memset(c->mPoints[6], 0, sizeof c->mPoints[6]);
            c->mfSetFloat(3, g->origin[2]);
        }
        float v[3];
        memcpy(v, c->mPoints[6], sizeof v);
        // The final velocity goes into the local copy, so point 6 keeps the velocity as seen;
        // point 2 receives the predicted place.
        GrenadeFlight(c->mPoints[3], v, t, c->mfGetFloat(3), c->mPoints[2], v);
    } else {
        float dt = std::fmin(now - c->last_time, t);
        // Position and velocity are advanced in place, which works because GrenadeFlight copies
        // its inputs before writing. Point 2 keeps the prediction of the last sighting.
        GrenadeFlight(c->mPoints[3], c->mPoints[6], dt, c->mfGetFloat(3), c->mPoints[3], c->mPoints[6]);
    }
}

void C_GrenadeState_Init(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    const float now = Now();
    c->mfSetFloat(0, now);
    c->mfSetFloat(1, now);
    c->mfSetFloat(2, now);
    c->mfSetFloat(5, now + 2.5f);
    // A floor this far down keeps the predicted flight from bouncing until a sighting supplies a
    // real height.
    if (CircumstanceEntity(c))
        c->mfSetFloat(3, -30000);
}

void C_GrenadeState_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    const float now = Now();
    const float delay = VarOr("w_grenade_delay", 2.2f);
    // All three clocks must still be running. With the default delay of 2.2 the state ends 2.8 s
    // after its creation, or 2.2 s after the last sighting if that comes first; the limit on float
    // 5, at 3.1 s, decides only for delays above 2.5.
    if (!AIPausePassed(now, c->mfGetFloat(0), delay + 0.6f) && !AIPausePassed(now, c->mfGetFloat(1), delay) &&
        !AIPausePassed(now, c->mfGetFloat(5), 0.6f))
        c->mfSetNextThink(now + 0.2f);
    else
        c->mfSetObjFree(1);
}

CAIFunction gfRocket(C_RocketState, GetAIFunctionRegistry(), "C_RocketState", 5, 10);
CAIFunction gfRocketInit(C_RocketState_Init, GetAIFunctionRegistry(), "C_RocketState_Init", 5, 0);
CAIFunction gfRocketThink(C_RocketState_Think, GetAIFunctionRegistry(), "C_RocketState_Think", 5, 1);
CAIFunction gfGrenade(C_GrenadeState, GetAIFunctionRegistry(), "C_GrenadeState", 5, 10);
CAIFunction gfGrenadeInit(C_GrenadeState_Init, GetAIFunctionRegistry(), "C_GrenadeState_Init", 5, 0);
CAIFunction gfGrenadeThink(C_GrenadeState_Think, GetAIFunctionRegistry(), "C_GrenadeState_Think", 5, 1);

} // namespace

void GrenadeFlight(const float* pos, const float* vel, float duration, float floorZ, float* outPos, float* outVel)
{
    // Half the speed that gravity takes in a 0.1 s step, 40 at gravity 800. It is applied before
    // and after each move, so the move uses the mean velocity of the step.
    const float h = VarOr("sv_gravity", 800) * 0.1f * 0.5f;
    float p[3] = { pos[0], pos[1], pos[2] }, v[3] = { vel[0], vel[1], vel[2] };
    static const float up[3] = { 0, 0, 1 };
    float elapsed = 0;
    // Steps are whole, so a duration of 0.25 runs three of them; 30 steps limit the flight to
    // about 3 s.
    for (int step = 0; step < GRENADE_MAX_STEPS && elapsed < duration; step++, elapsed += 0.1f) {
        v[2] -= h;
        for (int i = 0; i < 3; i++)
            p[i] += v[i] * 0.1f;
        // Only a falling grenade meets the floor, which is a flat plane at floorZ; walls play no
        // part in this flight.
        if (v[2] < 0 && p[2] < floorZ) {
            p[2] = floorZ;
            ClipVelocity(v, up, v, 1.5f);
            // With the factor 1.5 half the falling speed comes back: a fall at 40 rebounds at 20
            // and rests here, while one at 120 rebounds at 60 and flies on.
            if (v[2] < 50) {
                outPos[0] = p[0];
                outPos[1] = p[1];
                outPos[2] = floorZ;
                outVel[0] = outVel[1] = outVel[2] = 0;
                return;
            }
        }
        v[2] -= h;
    }
    memcpy(outPos, p, sizeof p);
    memcpy(outVel, v, sizeof v);
}
