/*
 * Runs a timed explosion as a small state machine driven by mfThink. The burst must come first: it
 * traces the room, scales radius and strength, and fills traces and dirs, which the field, quake
 * and wind code then read. mfField turns that data into the damage at a point, mfQuake kicks
 * objects standing on the ground once, and mfWind pushes, lifts and hurts objects on each later
 * think until the life time is over. The base class is a plain one-shot version that bursts once
 * and is freed.
 */
#include "Engine/Server/Game/GameObjects/BlastVolumes.h"
#include "Shared/Basic/MathLib.h"
#include <cmath>
#include <cstring>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPhysic.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/Random.h"

CClassInfo CS_Buhh_Object::msClassInfo("CS_Buhh_Object", &CS_Moved_Object::msClassInfo);
CClassInfo CS_VolumeBuhh_Object::msClassInfo("CS_VolumeBuhh_Object", &CS_Buhh_Object::msClassInfo);

static CFactoryRegistrar gVolumeBuhhName(MakeSObject<CS_VolumeBuhh_Object>, GetSObjectRegistry(), "VolumeBuhh", 34,
                                         0, &CS_VolumeBuhh_Object::msClassInfo);

// The 6 face, 8 corner and 12 edge directions of a cube. They are not unit length; mfBurst divides
// each by its length before tracing.
const float CS_VolumeBuhh_Object::msDirections[BUHH_DIRECTIONS][3] = {
    { 0, 0, 1 },   { 0, 0, -1 },  { 0, 1, 0 },   { 0, -1, 0 },  { 1, 0, 0 },   { -1, 0, 0 },  { 1, 1, 1 },
    { -1, -1, -1 }, { -1, 1, 1 }, { 1, -1, 1 },  { 1, 1, -1 },  { -1, -1, 1 }, { -1, 1, -1 }, { 1, -1, -1 },
    { 1, 1, 0 },   { 1, 0, 1 },   { 0, 1, 1 },   { -1, 1, 0 },  { 1, -1, 0 },  { -1, 0, 1 },  { 1, 0, -1 },
    { 0, -1, 1 },  { 0, 1, -1 },  { -1, -1, 0 }, { -1, 0, -1 }, { 0, -1, -1 },
};

namespace {

const float kPointMins[3] = { -1, -1, -1 };
const float kPointMaxs[3] = { 1, 1, 1 };
const int   kBlastMask = 259;


// out = unit(a - b); the distance, and out zero when the points meet.
float UnitFromTo(const float* a, const float* b, float* out)
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i] - b[i];
    float l = VecLength(out);
    for (int i = 0; i < 3; i++)
        out[i] = l > 0 ? out[i] / l : 0;
    return l;
}

// A variable's whole-number value: fractions round to the nearest whole.
float Whole(const char* name) { return floorf(GetVariableValue(name) + 0.5f); }

// A trace without a surface gives false. Hits that give true add nothing to the blast's gain and
// reflect nothing.
bool SkySurface(const STrace& tr) { return tr.surface && (tr.surface->flags & 4); }

bool Clear(const float* from, const float* to)
{
    // The test box is two units wide, and only a trace that runs its full length counts as clear.
    return gServer.mWorld.mfTrace(from, kPointMins, kPointMaxs, to, nullptr, kBlastMask, 0).fraction == 1;
}

// The origin need not be the middle of the box: with z from 0 to 48 the centre lies 24 above it.
void BoxCentre(const CSObject* o, float* c)
{
    for (int i = 0; i < 3; i++)
        c[i] = o->origin[i] + (o->mins[i] + o->maxs[i]) * 0.5f;
}

} // namespace

bool IsBlastMovable(const CSObject* obj)
{
    switch (obj->movetype) {
    case 3: case 5: case 6: case 10: case 15: case 17: case 18:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- CS_Buhh_Object

CS_Buhh_Object::~CS_Buhh_Object() {}
int         CS_Buhh_Object::mfGetSize() { return (int)sizeof(CS_Buhh_Object); }
CClassInfo* CS_Buhh_Object::mfGetType() { return &msClassInfo; }
void        CS_Buhh_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_Buhh_Object::mfSpawn()
{
    const float mn[3] = { -32, -32, -32 }, mx[3] = { 32, 32, 32 };
    mfSetMinMax(mn, mx);
    memset(forces, 0, sizeof forces);
    memset(aforces, 0, sizeof aforces);
    memset(angles, 0, sizeof angles);
    memset(velocity, 0, sizeof velocity);
    memset(avelocity, 0, sizeof avelocity);
    movetype = 0;
    solid = 0;
    nextthink = gPrGlobals.time + 0.1f;
    mfLink();
}

// One shot: the virtual mfBurst lets a derived class supply the effect, and the object is marked
// freed straight after it.
void CS_Buhh_Object::mfThink()
{
    mfBurst();
    freed = 1;
}

void CS_Buhh_Object::mfBurst() {}

void CS_Buhh_Object::mfSetupAnimEffect(float lifeTime, const char* const* names, const float* point,
                                       const float* offset, int start)
{
    for (int i = 0; i < 3; i++)
        origin[i] = point[i] + (offset ? offset[i] : 0);
    int n = 0;
    while (names && names[n])
        n++;
    int index = 0;
    // A start above n falls back to index 0, while start equal to n selects the closing null and
    // so leaves clefname null. A negative start scales the random number down to 0..n-1.
    if (start >= 0 && start <= n)
        index = start;
    else if (start < 0 && n > 0)
        index = NRand() * n / (NRAND_MAX + 1);
    wait = lifeTime > 0 ? lifeTime : 0;
    classname = "polyanim";
    clefname = index < n ? names[index] : nullptr;
}

// ---------------------------------------------------------------- CS_VolumeBuhh_Object

CS_VolumeBuhh_Object::CS_VolumeBuhh_Object()
    : base_radius(GetVariableValue("w_sonicinitdamageradius")), radius(base_radius),
      strength(GetVariableValue("w_sonicmaxdamage")), wind_factor(0), traces(), dirs(), phase(0), start_time(0),
      radius2(0), reach(0)
{
}
CS_VolumeBuhh_Object::~CS_VolumeBuhh_Object() {}
int         CS_VolumeBuhh_Object::mfGetSize() { return (int)sizeof(CS_VolumeBuhh_Object); }
CClassInfo* CS_VolumeBuhh_Object::mfGetType() { return &msClassInfo; }
void        CS_VolumeBuhh_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

// The owner can vanish while the blast lives on, so the pointer is checked against ownerRef and
// then against the server's object table. A failed check clears owner, and damage is then dealt
// without an attacker.
CSObject* CS_VolumeBuhh_Object::mfLiveOwner()
{
    owner = ownerRef.mfCheck(owner);
    if (owner && !gServer.mfIsObjectHashed(owner))
        owner = nullptr;
    return owner;
}

void CS_VolumeBuhh_Object::mfSpawn()
{
    classname = "VolumeBuhh";
    // Recorded at spawn so that mfLiveOwner can later tell whether the pointer still means the
    // same object.
    ownerRef.mfSet(owner);
    mfRandomSpin(450);
    const float mn[3] = { -160, -160, -160 }, mx[3] = { 160, 160, 160 };
    mfSetMinMax(mn, mx);
    memset(forces, 0, sizeof forces);
    memset(aforces, 0, sizeof aforces);
    memset(angles, 0, sizeof angles);
    memset(velocity, 0, sizeof velocity);
    solid = 0;
    movetype = 8;
    phase = 0;
    // The delay is rounded to whole seconds, so 0.4 gives no delay and 0.5 gives one second.
    nextthink = gPrGlobals.time + Whole("w_sonicpreparebuhhhtime");
    start_time = gPrGlobals.time;
    mfLink();
    mfAddEvent(82, 0);
}

// Each call handles one phase and asks for the next call 0.1 s later. Phase 2 does nothing but let
// one such step pass.
void CS_VolumeBuhh_Object::mfThink()
{
    const float now = gPrGlobals.time;
    switch (phase) {
    case 0:
        mfBurst();
        phase = 1;
        // The clock restarts at the burst, so the wind and the life time are measured from here
        // and not from the spawn.
        start_time = now;
        break;
    case 1:
        gServer.mfStartSound("weapon/supersonic/expl.wav", 0, 0, this, origin, nullptr, nullptr, 0, 0);
        phase = 2;
        mfQuake();
        mfAddEvent(73, 0);
        break;
    case 2:
        phase = 3;
        break;
    case 3:
        mfWind();
        // The wind still blows on the think that finds the time used up; the object is freed on
        // the one after.
        if (now - start_time > GetVariableValue("w_sonic_life_time"))
            phase = 4;
        break;
    default:
        freed = 1;
        return;
    }
    nextthink = now + 0.1f;
}

// Works in two passes, because the reflections depend on the final radius and strength, which are
// known only when all the traces are summed. It scales both members in place, so it must run once
// per blast; a second run would enlarge them again.
void CS_VolumeBuhh_Object::mfBurst()
{
    CSObject* att = mfLiveOwner();
    gDamageKind = 11;
    reach = radius * 4;
    float sum = 0;
    float unit[BUHH_DIRECTIONS][3];
    for (int i = 0; i < BUHH_DIRECTIONS; i++) {
        memcpy(unit[i], msDirections[i], sizeof unit[i]);
        float l = VecLength(unit[i]);
        float end[3];
        for (int k = 0; k < 3; k++) {
            unit[i][k] /= l;
            end[k] = origin[k] + unit[i][k] * reach;
        }
        traces[i] = gServer.mWorld.mfTrace(origin, kPointMins, kPointMaxs, end, nullptr, kBlastMask, 0);
        // Near walls add more. If all 26 traces stop at fraction 0.25, each adds 0.5 and the sum
        // is 13, so the radius grows by sqrt(14), about 3.74, and the strength by 14. With nothing
        // hit the sum is 0 and both stay as they were.
        if (!SkySurface(traces[i]))
            sum += 1 - sqrtf(traces[i].fraction);
    }
    // An enclosed room makes a larger and stronger blast.
    radius *= sqrtf(sum + 1);
    radius2 = radius * radius;
    strength *= sum + 1;
    for (int i = 0; i < BUHH_DIRECTIONS; i++) {
        SBuhhDirection& d = dirs[i];
        // The radius as a share of the trace length, so that it compares directly with a trace
        // fraction. In the open it is 0.25; in the example above it is about 0.94.
        float r = radius / reach;
        // Clears the whole record first, so a skipped direction stays inactive with zero weight.
        d = SBuhhDirection();
        if (!(r > traces[i].fraction) || SkySurface(traces[i]))
            continue;
        d.active = 1;
        float dist = UnitFromTo(origin, traces[i].endpos, d.back);
        // A wall this close to the centre gives no dependable direction, and a zero vector makes
        // its dot products in mfField zero.
        if (dist < 0.1f)
            d.back[0] = d.back[1] = d.back[2] = 0;
        // c runs from 0 at the centre to 1 at the edge of the blast, so walls near the centre
        // reflect strongly and far. With fraction 0.25 and r 0.94, c is 0.27, the weight is about
        // 0.054 of the strength and the reflection radius about 1.93 times base_radius.
        float c = traces[i].fraction / r;
        d.weight = (1 - c * c) * strength * 3 / 52;
        d.reflect_radius = sqrtf(1 - c * c) * 2 * base_radius;
        d.reflect_radius2 = d.reflect_radius * d.reflect_radius;
    }
    const float maxShock = Whole("w_sonicmaxshockwavedamage");
    for (int n = 1; n < gServer.num_objects && n < MAX_OBJECTS; n++) {
        CSObject* o = gServer.mpObjects[n];
        if (!o || o->freed || o == this || !o->takedamage || o->health <= 0)
            continue;
        float c[3];
        BoxCentre(o, c);
        // The field is sampled at the box centre, and a field of 1000 means 50 damage before the
        // cap.
        float dmg = mfField(c) * 0.05f;
        if (dmg > maxShock)
            dmg = maxShock;
        // Written as a negated test so that a NaN is skipped along with zero and negative damage.
        if (!(dmg > 0))
            continue;
        gDamageKind = 11;
        ApplyDamage(o, this, att, nullptr, origin, nullptr, dmg, (int)dmg, DAMAGE_RADIUS, LOC_UNKNOWN, 0, -1);
    }
}

// Adds a direct part, present only with a clear line to the centre, and a reflected part from each
// active wall hit. The vector u points from P to the centre.
float CS_VolumeBuhh_Object::mfField(const float* P)
{
    float u[3];
    const float d = UnitFromTo(origin, P, u);
    bool open = false;
    float direct = 0;
    if (d < radius && Clear(origin, P)) {
        // Falls off in a straight line: half the strength at half the radius.
        direct = (1 - d / radius) * strength;
        open = true;
    }
    float a = 1, b = 1, reflections = 0;
    // base_radius * 4 is the trace length used by mfBurst, so s is the distance to P in the same
    // units as the trace fractions.
    const float s = d / (base_radius * 4), A = 1.25f * s, B = 0.75f * s;
    for (int i = 0; i < BUHH_DIRECTIONS; i++) {
        const SBuhhDirection& di = dirs[i];
        if (!di.active)
            continue;
        const STrace& tr = traces[i];
        const float fi = tr.fraction;
        if (open && fi > 0) {
            // m tells how far this wall lies on P's side of the centre. Squaring only positive
            // values favours walls close to P's direction and keeps the sign of those behind.
            float m = VecDot(u, di.back);
            if (m > 0)
                m *= m;
            // A wall that is near compared with P's distance adds fully to a but only partly to b,
            // which lowers the direct part. With m = 0.5 and s = 0.4, the limit is 0.25; a
            // fraction of 0.2 adds 0.5 to a and 0.25 to b.
            if (fi <= (1 - m) * A) {
                a += m;
                if (fi > m * B)
                    b += m * fminf(1, fmaxf(0, (fi - m * B) * 1.5f / (m * B)));
            } else {
                a += m;
                b += m;
            }
        }
        float v[3];
        const float hd = UnitFromTo(tr.endpos, P, v);
        if (hd < di.reflect_radius && Clear(tr.endpos, P)) {
            const float C = VecDot(v, tr.plane.normal), D = -C;
            float E = 0;
            // D is the cosine between the wall's normal and the direction from the hit to P, so
            // only points in front of the wall get the boost.
            if (D >= 0) {
                E = 24 * powf(1 - D, 8);
                // The boost grows towards the plane of the wall, reaches about 16 near D = 0.05,
                // then is cut back sharply to zero at about D = 0.037. Points almost flat against
                // the wall therefore get none.
                if (E > 16) {
                    float h = (E - 16) / 2;
                    E = fmaxf(0, E - 24 * h * h);
                }
                float vn[3] = { v[0] - tr.plane.normal[0], v[1] - tr.plane.normal[1], v[2] - tr.plane.normal[2] };
                E *= VecLength(vn) * C + 1;
            }
            // The boost can widen the strong zone but never lift one wall's share above its
            // weight. At half the reflection radius, E = 0 gives half the weight and E = 3 gives
            // the full weight.
            reflections += fminf(di.weight, (1 - hd / di.reflect_radius) * (E + 1) * di.weight);
        }
    }
    if (!open)
        return reflections;
    // Openness sums that cancel out leave no direct part rather than a NaN.
    float ratio = a > 0 && b > 0 ? sqrtf(b / a) : 0;
    return reflections + direct * ratio;
}

void CS_VolumeBuhh_Object::mfQuake()
{
    const float maxAmp = Whole("w_sonicmaxquakeamplitude");
    const float wave = Whole("w_sonicquakewavelength");
    const float hAmp = Whole("w_sonicquake_h_waveamplitude");
    for (int n = 1; n < gServer.num_objects && n < MAX_OBJECTS; n++) {
        CSObject* o = gServer.mpObjects[n];
        if (!o || o->freed || !(o->flags & FL_ONGROUND) || !IsBlastMovable(o))
            continue;
        float d2 = 0;
        for (int k = 0; k < 3; k++)
            d2 += (origin[k] - o->origin[k]) * (origin[k] - o->origin[k]);
        // Both sides are squared, which saves a root for objects out of range. Passing the test
        // also means radius2 is above zero for the division below.
        if (!(d2 < radius2))
            continue;
        // Falls with the square of the distance: at half the radius, a strength of 100 gives 75,
        // then the cap applies.
        float m = fminf((radius2 - d2) * strength / radius2, maxAmp);
        o->velocity[2] += m;
        float h[3] = { origin[0] - o->origin[0], origin[1] - o->origin[1], 0 };
        float hl = VecLength(h);
        if (hl > 0) {
            // The sideways kick swings with distance, since h points to the centre: a quarter
            // wavelength away the pull is inward, three quarters away it is outward. A zero
            // wavelength gives no sideways kick.
            float A = wave != 0 ? sinf(sqrtf(d2) * 2 * (float)M_PI / wave) * m * hAmp : 0;
            o->velocity[0] += h[0] / hl * A;
            o->velocity[1] += h[1] / hl * A;
        }
        // These two move types are also taken off the ground and set spinning; the others keep
        // their ground flag.
        if (o->movetype == 6 || o->movetype == 10) {
            o->flags &= ~FL_ONGROUND;
            o->mfRandomSpin(m);
        }
    }
}

// For each movable object, sums pulls towards the centre and towards the reflecting walls, scales
// and caps the sum, and blends it into the velocity. Lift and cloud damage follow, even when there
// is no wind at the object.
void CS_VolumeBuhh_Object::mfWind()
{
    const float now = gPrGlobals.time, ft = gPrGlobals.frametime;
    const float t4 = (now - start_time) * 4, c = t4 * 0.2f + 0.7f;
    // The summed vectors point inward, so a negative factor blows outward. It is about -1.57 at
    // the burst, crosses zero after 0.275 s and is about 0.9 after one second.
    wind_factor = fminf(1, (1.1f - t4) * -0.7f / (c * c));
    // Kept below 1 because the logarithm of zero is infinite. A value of 0 makes k zero, so the
    // wind changes no velocity.
    const float g = fminf(Whole("w_sonic_gamma_of_wind"), 0.999f);
    const float x = -logf(1 - g) * ft;
    // The share of the speed difference closed in one call, from 0 to 1. With g = 0.999 and a
    // frame time of 0.1, x is 0.69 and k about 0.5.
    const float k = fminf(1, 1 - 1 / (1 + x + x * x * x));
    const float maxWind = Whole("w_sonicmaxwindspeed");
    const float gravity = Whole("sv_gravity");
    const float cloudRadius = Whole("w_sonicdamagecloudradius");
    const float cloudMax = Whole("w_soniccloudmaxdamage");
    const float T = now - start_time;
    for (int n = 1; n < gServer.num_objects && n < MAX_OBJECTS; n++) {
        CSObject* o = gServer.mpObjects[n];
        if (!o || o->freed || !IsBlastMovable(o))
            continue;
        float tmp[3];
        const float dOrigin = UnitFromTo(origin, o->origin, tmp);
        float lift = 0;
        if (dOrigin < radius && T <= 10) {
            // Zero at the centre, larger further out, and fading to nothing ten seconds after the
            // burst. At half the radius after 2 s, h is 12 and the lift about 11.
            float h = dOrigin * (10 - T) * 3 / radius;
            lift = h * h / (h + 1);
        }
        float Q[3], toCentre[3];
        BoxCentre(o, Q);
        const float d = UnitFromTo(origin, Q, toCentre);
        float W[3] = {};
        bool open = false;
        if (d < radius && Clear(origin, Q)) {
            open = true;
            // Within 128 units there is no direct pull, but the line still counts as open for the
            // reflections below.
            if (d > 128)
                for (int i = 0; i < 3; i++)
                    W[i] += (1 - d / radius) * strength * 18 * toCentre[i];
        }
        for (int i = 0; i < BUHH_DIRECTIONS; i++) {
            const SBuhhDirection& di = dirs[i];
            if (!di.active)
                continue;
            float toHit[3];
            const float hd = UnitFromTo(traces[i].endpos, Q, toHit);
            if (!(hd < di.reflect_radius))
                continue;
            // With an open line, walls that would pull away from the centre are ignored. This test
            // and the distance test come before the trace because they are much cheaper.
            if (open && !(VecDot(toCentre, toHit) > 0))
                continue;
            if (!Clear(traces[i].endpos, Q))
                continue;
            for (int j = 0; j < 3; j++)
                W[j] += (1 - hd / di.reflect_radius) * di.weight * 30 * toHit[j];
        }
        if (W[0] || W[1] || W[2]) {
            for (int i = 0; i < 3; i++)
                W[i] *= wind_factor;
            float wl = VecLength(W);
            if (wl > maxWind && wl > 0) {
                for (int i = 0; i < 3; i++)
                    W[i] *= maxWind / wl;
                wl = maxWind;
            }
            float nvec[3];
            UnitFromTo(W, gZeroVector, nvec);
            const float vn = VecDot(nvec, o->velocity);
            float delta[3];
            for (int i = 0; i < 3; i++)
                delta[i] = k * (W[i] - vn * nvec[i]);
            // Only the speed along the wind is drawn towards W; sideways motion is kept. With k =
            // 0.5, W = (100, 0, 0) and a velocity of (40, 30, 0), delta is (30, 0, 0).
            if (o->flags & FL_ONGROUND) {
                if (o->movetype == 17 || o->movetype == 3)
                    for (float& v : delta)
                        v *= 0.5f;
                for (int i = 0; i < 3; i++)
                    o->velocity[i] += delta[i];
                // Leaves the ground only when the upward push beats 80 percent of one frame's
                // gravity: above 64 for gravity 800 and a frame time of 0.1.
                if ((o->movetype == 6 || o->movetype == 10) && delta[2] > gravity * ft * 0.8f) {
                    o->flags &= ~FL_ONGROUND;
                    o->mfRandomSpin(wl * 0.3f);
                }
            } else {
                for (int i = 0; i < 3; i++)
                    o->velocity[i] += delta[i];
            }
            gServerPhysic.mfCheckVelocity(o);
            o->flags |= FL_RESTARTTRAJ;
        }
        gServerPhysic.mfAddLift(o, lift);
        gServerPhysic.mfCheckVelocity(o);
        if (o->takedamage == 2 && dOrigin < cloudRadius && cloudRadius > 0) {
            float dmg = dOrigin * cloudMax * ft / cloudRadius;
            if (dmg > 0) {
                gDamageKind = 11;
                // The cloud acts over many thinks, so the owner is checked again at each hit.
                ApplyDamage(o, this, mfLiveOwner(), nullptr, origin, nullptr, dmg, (int)dmg, DAMAGE_RADIUS,
                            LOC_UNKNOWN, 0, -1);
            }
        }
    }
}
