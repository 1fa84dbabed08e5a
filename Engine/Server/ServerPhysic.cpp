// One frame of movement of a server object by its move type.
#include "Engine/Server/ServerPhysic.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include "Engine/Net/NetState.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/MovedObject.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/World/ClipVelocity.h"
#include "Engine/World/Trajectory.h"
#include "Engine/World/World.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"

CServerPhysic gServerPhysic;
// While nonzero, mfImpact delivers no touches.
int gnTaskIntroState = 0;

static inline float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A game variable's value; its default while it is not registered.
static float GameValue(const char* name)
{
    // The table is searched by exact name on each call, so changed values take effect at once. A
    // name not in it reads as 0.
    for (CVariable& v : gaGameVariables)
        if (!strcmp(v.mpName, name))
            return v.mfIsRegistered() ? v.mValue : (float)atof(v.mpDefault);
    return 0;
}

static inline CSObject* HitObject(const STrace* t) { return (CSObject*)t->object; }

// ---------------------------------------------------------------- helpers

static bool NotFinite(float v)
{
    // All exponent bits set means infinity or NaN. Testing the bits avoids float comparisons,
    // which are false for NaN.
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return (bits & 0x7F800000) == 0x7F800000;
}

// Limits each axis by itself, so the total speed may exceed the limit: with 2000, a velocity of
// (2000, 2000, 0) passes at about 2828. Bad numbers are zeroed first, because NaN would slip
// through both comparisons.
void CServerPhysic::mfCheckVelocity(CSObject* obj)
{
    float maxv = GameValue("sv_maxvelocity");
    for (int i = 0; i < 3; i++)
    {
        if (NotFinite(obj->velocity[i]))
        {
            gpSystem->mfPrintf(5, "Got a NaN velocity on %s\n", obj->classname ? obj->classname : "");
            obj->velocity[i] = 0;
        }
        if (NotFinite(obj->origin[i]))
        {
            gpSystem->mfPrintf(5, "Got a NaN origin on %s\n", obj->classname ? obj->classname : "");
            obj->origin[i] = 0;
        }
        if (obj->velocity[i] > maxv)
            obj->velocity[i] = maxv;
        else if (obj->velocity[i] < -maxv)
            obj->velocity[i] = -maxv;
    }
}

// Returns false only when the think freed the object; a think that is not yet due gives true.
// Callers must stop using the object on false.
bool CServerPhysic::mfRunThink(CSObject* obj)
{
    float t = obj->nextthink;
    if (t <= 0 || t > gPrGlobals.time + 0.001f)
        return true;
    // Cleared before the call, so that the think can set its own next time.
    obj->nextthink = 0;
    obj->mfThink();
    return !obj->freed;
}

// Touches run in both directions, the hit object's first. The second is skipped if the first freed
// either of the two.
void CServerPhysic::mfImpact(CSObject* obj, const STrace* trace)
{
    if (gnTaskIntroState != 0)
        return;
    CSObject* hit = HitObject(trace);
    if (!hit || hit->freed)
        return;
    // The touches get a local copy of the plane, so the trace that callers go on using stays
    // unchanged.
    SPlane plane = trace->plane;
    SSurface* surface = (SSurface*)trace->surface;
    if (hit->solid || hit->clipmask)
        hit->mfTouch(obj, &plane, surface);
    if (!obj->freed && !hit->freed && (obj->solid || obj->clipmask))
        obj->mfTouch(hit, &plane, surface);
}

void CServerPhysic::mfAddGravity(CSObject* obj, float factor)
{
    obj->velocity[2] -= GameValue("sv_gravity") * factor * gPrGlobals.frametime;
}

// With factor 1 this exactly cancels mfAddGravity of factor 1 in the same frame; values outside 0
// to 1 are clamped.
void CServerPhysic::mfAddLift(CSObject* obj, float factor)
{
    if (factor < 0)
        factor = 0;
    if (factor > 1)
        factor = 1;
    obj->velocity[2] += factor * GameValue("sv_gravity") * gPrGlobals.frametime;
}

// Moves the object as far as the way is free, delivers the touch and then runs the triggers at the
// final place. The trace of the last attempt is returned, and the object may have been freed
// meanwhile.
STrace CServerPhysic::mfPushObject(CSObject* obj, const float* push)
{
    float start[3], end[3];
    for (int i = 0; i < 3; i++)
    {
        start[i] = obj->origin[i];
        end[i] = start[i] + push[i];
    }
    int mask = obj->clipmask ? obj->clipmask : (int)MASK_POSITION;
    STrace trace;
    for (;;)
    {
        trace = gServer.mWorld.mfTrace(start, obj->mins, obj->maxs, end, obj, mask, 0);
        memcpy(obj->origin, trace.endpos, sizeof obj->origin);
        obj->mfLink();
        // A start inside something solid counts as a contact even if the fraction is 1.
        if (!(trace.startsolid || trace.fraction != 1))
            break;
        mfImpact(obj, &trace);
        if (obj->freed)
            break;
        CSObject* hit = HitObject(&trace);
        if (hit && hit->freed)
        {
            // The touch removed what was hit: try again from the start.
            memcpy(obj->origin, start, sizeof obj->origin);
            obj->mfLink();
            continue;
        }
        break;
    }
    if (!obj->freed)
        G_TouchTriggers(obj);
    return trace;
}

void CServerPhysic::mfCheckWaterTransition(CSObject* obj)
{
    // Must be read before watertype is overwritten: the sound marks a change between the two, into
    // or out of liquid.
    int wasInWater = obj->watertype & MASK_LIQUIDS;
    int contents = gServer.mWorld.mfPointContents(obj->origin);
    obj->watertype = contents;
    int inWater = contents & MASK_LIQUIDS;
    obj->waterlevel = inWater ? 1 : 0;
    if ((wasInWater != 0) != (inWater != 0))
        gServer.mfStartSound(obj, 0, gServer.mfSoundIndex("misc/h2ohit1.wav"), 255, 1.0f);
}

// ---------------------------------------------------------------- pushers

void CServerPhysic::mfSavePushed(CSObject* obj)
{
    // Tested before writing, so the record always lands inside the array. The records form a stack
    // that mfPush unwinds.
    if (mpPushedEnd >= &mPushed[MAX_PUSHED])
        gpSystem->mfFatal("pushed_p > &pushed[MAX_COBJECTS], memory corrupted");
    SPushed* p = mpPushedEnd++;
    p->obj = obj;
    memcpy(p->origin, obj->origin, sizeof p->origin);
    memcpy(p->angles, obj->angles, sizeof p->angles);
    p->deltayaw = (obj->client && obj->ps) ? (float)obj->ps->delta_angles[1] : 0;
}

// Moves the pusher and everything it carries or shoves, or nothing at all. On success the records
// stay on the stack; on failure they are restored, mpObstacle names the blocker and false is
// returned.
bool CServerPhysic::mfPush(CSObject* pusher, const float* move, const float* amove)
{
    float mins[3], maxs[3];
    for (int i = 0; i < 3; i++)
    {
        mins[i] = pusher->absmin[i] + move[i];
        maxs[i] = pusher->absmax[i] + move[i];
    }
    // The axes of the negated turn, used with dot products below, rotate an offset by the turn
    // itself.
    float org[3] = { -amove[0], -amove[1], -amove[2] };
    float forward[3], right[3], up[3];
    AnglesToAxes(org, forward, right, up);

    // Marks where this call's records begin. mfCarry makes several pushes in one pass, and a
    // failed one may undo only its own.
    SPushed* first = mpPushedEnd;
    mfSavePushed(pusher);
    for (int i = 0; i < 3; i++)
    {
        pusher->origin[i] += move[i];
        pusher->angles[i] = WrapAngle(pusher->angles[i] + amove[i]);
    }
    // Linked at the new place first, since the position tests below must find the pusher where it
    // is going.
    pusher->mfLink();

    CSObject* blocker = nullptr;
    for (int e = 1; e < gServer.num_objects && e < MAX_OBJECTS && !blocker; e++)
    {
        CSObject* check = gServer.mpObjects[e];
        if (!check || check->freed || check == pusher)
            continue;
        int mt = check->movetype;
        if (mt == MOVETYPE_NONE || mt == MOVETYPE_PUSH || mt == MOVETYPE_NOCLIP || mt == MOVETYPE_STOP)
            continue;
        if (check->client && !check->solid)
            continue;
        // Riders go along without a test. Others are affected only if they overlap the moved box
        // and are really stuck in something now.
        bool onPusher = check->groundobject == pusher;
        if (!onPusher)
        {
            if (check->absmin[0] >= maxs[0] || check->absmin[1] >= maxs[1] || check->absmin[2] >= maxs[2] ||
                check->absmax[0] <= mins[0] || check->absmax[1] <= mins[1] || check->absmax[2] <= mins[2])
                continue;
            if (!gServer.mWorld.mfTestObjectPosition(check))
                continue;
        }
        // Only a MOVETYPE_PUSH object may shove others aside; for other pushers, such as carried
        // cargo, anything in the way is a blocker.
        if (!onPusher && pusher->movetype != MOVETYPE_PUSH)
        {
            blocker = check;
            break;
        }
        mfSavePushed(check);
        for (int i = 0; i < 3; i++)
            check->origin[i] += move[i];
        if (check->client && check->ps)
            check->ps->delta_angles[1] += (int)amove[1];
        float p[3], p2[3];
        // Turns the object's offset about the pusher's origin. For a yaw of 90 the offset (10, 0,
        // 0) becomes (0, 10, 0), so the origin shifts by (-10, 10, 0). The minus is there because
        // right points opposite to the positive side axis.
        for (int i = 0; i < 3; i++)
            p[i] = check->origin[i] - pusher->origin[i];
        p2[0] = Dot(p, forward);
        p2[1] = -Dot(p, right);
        p2[2] = Dot(p, up);
        for (int i = 0; i < 3; i++)
            check->origin[i] += p2[i] - p[i];
        if (!onPusher)
            check->groundobject = nullptr;

        if (!gServer.mWorld.mfTestObjectPosition(check))
        {
            check->mfLink();
            continue;
        }
        // Second chance: without the straight part of the move the object may be free, as when a
        // pusher slides along beside it. Its record is then dropped again, being the newest.
        for (int i = 0; i < 3; i++)
            check->origin[i] -= move[i];
        if (!gServer.mWorld.mfTestObjectPosition(check))
        {
            mpPushedEnd--;   // left where it was
            continue;
        }
        blocker = check;
    }

    if (!blocker)
    {
        // Triggers wait until the whole push has succeeded, so an undone move sets off nothing. An
        // earlier trigger may have freed an object further down the stack.
        for (SPushed* p = mpPushedEnd - 1; p >= first; p--)
            if (!p->obj->freed)
                G_TouchTriggers(p->obj);
        return true;
    }
    mpObstacle = blocker;
    for (SPushed* p = mpPushedEnd - 1; p >= first; p--)
    {
        memcpy(p->obj->origin, p->origin, sizeof p->origin);
        memcpy(p->obj->angles, p->angles, sizeof p->angles);
        if (p->obj->client && p->obj->ps)
            p->obj->ps->delta_angles[1] = (int)p->deltayaw;
        p->obj->mfLink();
    }
    mpPushedEnd = first;
    return false;
}

// Objects already carried in this pass: a ring of carriers naming each other
// carries each object once.
static CSObject* gCarried[MAX_PUSHED];
static int       gnCarried;

// Starts a fresh pass with an empty list of carried objects. The carrier must already stand at its
// new place, as displacements are worked out from the positions; move is merely handed down.
bool CServerPhysic::mfCarry(CSObject* carrier, const float* move, const float* amove)
{
    gnCarried = 0;
    return mfCarry_r(carrier, move, amove, 0);
}

bool CServerPhysic::mfCarry_r(CSObject* carrier, const float* move, const float* amove, int depth)
{
    if (!carrier->bCarrier || !carrier->cargo.mfIsSetUp())
        return true;
    if (depth == 0 && gnCarried < MAX_PUSHED)
        gCarried[gnCarried++] = carrier;
    float newAngles[3], neg[3];
    for (int i = 0; i < 3; i++)
    {
        newAngles[i] = WrapAngle(carrier->angles[i] + amove[i]);
        neg[i] = WrapAngle(-newAngles[i]);
    }
    float forward[3], right[3], up[3];
    AnglesToAxes(neg, forward, right, up);

    for (SListLink* l = carrier->cargo.mpNext; l != &carrier->cargo;)
    {
        // Read ahead of the push, whose triggers may take the object out of the cargo list.
        SListLink* next = l->mpNext;
        CSObject* obj = LINK_OWNER(CSObject, carrierLink, l);
        l = next;
        bool seen = false;
        for (int i = 0; i < gnCarried; i++)
            if (gCarried[i] == obj)
                seen = true;
        if (seen || obj->freed)
            continue;
        if (gnCarried < MAX_PUSHED)
            gCarried[gnCarried++] = obj;

        const float* c = obj->Cargo_Origin;
        float wanted[3] = { Dot(c, forward), -Dot(c, right), Dot(c, up) };
        float disp[3];
        // Displacement is the wanted offset less the present one. With cargo offset 40 in height,
        // a carrier risen from 100 to 108 and the cargo still at 140, that gives 40 - 32 = 8.
        for (int i = 0; i < 3; i++)
        {
            disp[i] = wanted[i] - (obj->origin[i] - carrier->origin[i]);
            obj->angles[i] = WrapAngle(newAngles[i] - obj->Cargo_Angles[i]);
        }
        if (!mfPush(obj, disp, amove))
            return false;
        // Cargo that is itself a carrier moves its own load after it has been placed; a blocked
        // push anywhere below ends the whole pass.
        if (obj->bCarrier && !mfCarry_r(obj, move, amove, depth + 1))
            return false;
    }
    return true;
}

// Moves a team as one, with the leader's velocities for all parts. Slaves return at once because
// the leader moves them.
void CServerPhysic::mfPhysicsPusher(CSObject* obj)
{
    if (obj->flags & FL_TEAMSLAVE)
        return;
    mpPushedEnd = mPushed;
    mpObstacle = nullptr;

    struct SSaved
    {
        CSObject* obj;
        float     origin[3];
        float     angles[3];
    };
    // Static storage shared by all calls, so this method must not be entered again while it runs.
    static SSaved saved[MAX_OBJECTS];
    int numSaved = 0;
    // Saved before any push: a later part may be blocked after earlier ones have moved, and then
    // all of them go back.
    for (CSObject* part = obj; part && numSaved < MAX_OBJECTS; part = part->teamchain)
    {
        saved[numSaved].obj = part;
        memcpy(saved[numSaved].origin, part->origin, sizeof part->origin);
        memcpy(saved[numSaved].angles, part->angles, sizeof part->angles);
        numSaved++;
    }

    float ft = gPrGlobals.frametime;
    float move[3], amove[3];
    for (int i = 0; i < 3; i++)
    {
        move[i] = obj->velocity[i] * ft;
        amove[i] = obj->avelocity[i] * ft;
    }
    bool moves = obj->velocity[0] || obj->velocity[1] || obj->velocity[2] || obj->avelocity[0] ||
                 obj->avelocity[1] || obj->avelocity[2];
    bool blocked = false;
    if (moves)
        for (int k = 0; k < numSaved && !blocked; k++)
            if (!mfPush(saved[k].obj, move, amove))
                blocked = true;
    // Only the leader's cargo is carried, and only once every part has been moved.
    if (!blocked && moves)
        mfCarry(obj, move, amove);

    if (!blocked)
    {
        // Parts think even when the team stands still, but not in a frame in which it was blocked.
        for (int k = 0; k < numSaved; k++)
            mfRunThink(saved[k].obj);
        return;
    }
    for (int k = 0; k < numSaved; k++)
    {
        CSObject* part = saved[k].obj;
        memcpy(part->origin, saved[k].origin, sizeof part->origin);
        memcpy(part->angles, saved[k].angles, sizeof part->angles);
        part->mfLink();
        // Puts a pending think off by a tenth of a second, so that a mover timed to stop does not
        // do so short of its goal. A time of 0 means no think and stays.
        if (part->nextthink > 0)
            part->nextthink += 0.1f;
        part->mfBlocked(mpObstacle);
    }
}

// ---------------------------------------------------------------- the other kinds

void CServerPhysic::mfAddGravityImpulse(CSObject* obj, float factor)
{
    // Adds a force, mass included, and no frame time: that comes in when mfUpdateVelocity is
    // called. mfAddGravity changes the velocity directly instead.
    if (CS_Moved_Object* m = AsMovedObject(obj))
        m->forces[2] -= GameValue("sv_gravity") * obj->mass * factor;
}

void CServerPhysic::mfPhysicsSpin(CSObject* obj)
{
    // Thinking comes first, so a new rotation speed set there already counts in this frame.
    if (!mfRunThink(obj))
        return;
    if (CS_Moved_Object* m = AsMovedObject(obj))
    {
        m->mfRotatedAngles();
        m->rotation_angle = WrapAngle(m->rotation_angle + m->rotation_speed * gPrGlobals.frametime);
        m->mfRotatedAngles();
    }
    obj->mfLink();
}

namespace {

// Size of the per-sphere arrays on the stack and the most spheres of a shape that are looked at.
enum { SHAPE_POINTS = 65 };

// Rounds to the nearest eighth, alike for both signs: 0.3 gives 0.25 and -0.3 gives -0.25.
float RoundEighth(float v) { return (v < 0 ? -floorf(-v * 8 + 0.5f) : floorf(v * 8 + 0.5f)) / 8; }

float Length(const float* v) { return sqrtf(Dot(v, v)); }

// Normalised copy; a zero vector stays zero.
void UnitOf(const float* v, float* out)
{
    float l = Length(v);
    for (int i = 0; i < 3; i++)
        out[i] = l > 0 ? v[i] / l : 0;
}

} // namespace

// The angular move is for the carried objects (mfCarry); the shape turns by
// the spin.
float CServerPhysic::mfPathPusherStep(CS_Moved_Object* obj, const float* moveIn, const float*, float spin, float time)
{
    // The shape is a list of spheres, six floats each: the centre in the first three, the radius
    // in the sixth. A radius of 0 ends it. Without spheres the step reports full success and moves
    // nothing.
    const float* shape = obj->mpCollisionShape;
    if (!shape || shape[5] == 0)
        return 1.0f;
    const int mask = obj->clipmask ? obj->clipmask : 0x103;
    float move[3];
    // Components below a sixteenth vanish: 0.05 becomes 0, while 0.07 becomes 0.125.
    for (int i = 0; i < 3; i++)
        move[i] = RoundEighth(moveIn[i]);
    int n = 0;
    while (n < SHAPE_POINTS && shape[n * 6 + 5] != 0)
        n++;
    float from[SHAPE_POINTS][3], to[SHAPE_POINTS][3];
    obj->mfTransformPoints(shape, from, to, move, spin);

    // The first contact of any sphere along the move.
    float fraction = 1;
    bool startSolid = false;
    STrace hits[SHAPE_POINTS];
    float hitFraction[SHAPE_POINTS];
    for (int p = 0; p < n; p++)
    {
        const float radius = shape[p * 6 + 5];
        // Larger than any fraction, so the response loop passes this sphere over and does not read
        // its unset hits entry.
        hitFraction[p] = 2;   // no contact
        STrace tr = gServer.mWorld.mfSphereTrace(from[p], radius, to[p], obj, mask);
        startSolid |= tr.startsolid != 0;
        // Only a contact no later than the earliest so far is kept; equal ones count too, so
        // several spheres may push back.
        if (!(tr.fraction <= fraction && tr.fraction < 1))
            continue;
        float f = tr.fraction;
        // Backs off up to twice if the sphere does not fit at the contact point. The new fraction
        // is relative to the shortened way, hence the product: 0.8 times 0.5 leaves 0.4 of the
        // full move.
        for (int again = 0; again < 2; again++)
        {
            float at[3];
            for (int i = 0; i < 3; i++)
                at[i] = from[p][i] + f * (to[p][i] - from[p][i]);
            if (!gServer.mWorld.mfTestSpherePosition(obj, at, radius))
                break;
            STrace back = gServer.mWorld.mfSphereTrace(from[p], radius, at, obj, mask);
            f *= back.fraction;
        }
        hits[p] = tr;
        hitFraction[p] = f;
        fraction = f;
    }

    for (int i = 0; i < 3; i++)
        move[i] *= fraction;
    spin *= fraction;
    if (fraction < 1)
    {
        // Each sphere at the shortened move must be free.
        float moved[SHAPE_POINTS][3];
        obj->mfTransformPoints(shape, nullptr, moved, move, spin);
        for (int p = 0; p < n && fraction > 0; p++)
        {
            const float radius = shape[p * 6 + 5];
            if (!gServer.mWorld.mfTestSpherePosition(obj, moved[p], radius))
                continue;
            STrace tr = gServer.mWorld.mfSphereTrace(from[p], radius, moved[p], obj, mask);
            // A body that began in something solid does not move or turn at all in this step.
            if (tr.startsolid || startSolid)
                fraction = 0;
            else
                fraction *= tr.fraction;
            float scale = tr.startsolid || startSolid ? 0 : tr.fraction;
            for (int i = 0; i < 3; i++)
                move[i] *= scale;
            spin *= scale;
            // The remaining spheres must be tested at the shorter move, not at the one just given
            // up.
            obj->mfTransformPoints(shape, nullptr, moved, move, spin);
        }
    }

    for (int i = 0; i < 3; i++)
        obj->origin[i] += move[i];
    obj->rotation_angle = WrapAngle(obj->rotation_angle + spin);
    obj->mfLink();
    obj->mfRotatedAngles();
    if (fraction >= 1)
        return 1.0f;

    // Contact response: each sphere that touched pushes back on the body,
    // along its lever in full and across it partly as a turn.
    memcpy(obj->velocity, obj->old_speeds, sizeof obj->velocity);
    obj->mfUpdateVelocity(fraction * time);
    for (int p = 0; p < n; p++)
    {
        // Spheres that would have touched later than the point where the body stopped take no
        // part.
        if (hitFraction[p] > fraction)
            continue;
        const float* normal = hits[p].plane.normal;
        float d[3], v[3];
        for (int i = 0; i < 3; i++)
            d[i] = to[p][i] - from[p][i];
        // The sphere's velocity over the step (the parts before and after
        // the contact together, not each at full speed: that would double it
        // and make every bounce gain speed).
        for (int i = 0; i < 3; i++)
            v[i] = time > 0 ? d[i] / time : 0;
        // Already moving away from the surface, so there is nothing to push back.
        if (Dot(v, normal) > 0)
            continue;
        float speed = Length(v), unit[3], bounced[3], change[3];
        UnitOf(v, unit);
        // Factor 2 mirrors the direction and 0.9 keeps most of the speed. Falling at 100 onto a
        // floor gives a bounce of 90 upward, a change of 190.
        ClipVelocity(unit, normal, bounced, 2.0f);
        for (int i = 0; i < 3; i++)
            change[i] = 0.9f * speed * bounced[i] - v[i];

        float offset[3], lever[3];
        for (int i = 0; i < 3; i++)
            offset[i] = from[p][i] + move[i] - obj->origin[i];
        const float dist = Length(offset);
        UnitOf(offset, lever);
        // Splits the change into a part along the lever, which goes to the velocity in full, and a
        // part across it. The latter is shared between movement, 24 / (dist + 24), and turning,
        // dist / (dist + 24): half each at distance 24, more turning further out.
        const float along = Dot(change, lever);
        float across[3];
        for (int i = 0; i < 3; i++)
        {
            across[i] = change[i] - along * lever[i];
            obj->velocity[i] += along * lever[i] + across[i] * 24 / (dist + 24);
        }
        const float* model = shape + p * 6;
        // A sphere at the body's centre has no lever and cannot turn it; the distance test also
        // guards the division below.
        if (sqrtf(model[0] * model[0] + model[1] * model[1] + model[2] * model[2]) > 0.1f && dist > 0)
        {
            float turn[3], axis[3], cross[3];
            for (int i = 0; i < 3; i++)
                turn[i] = across[i] * dist / (dist + 24);
            obj->mfCommitRotation();
            cross[0] = lever[1] * turn[2] - lever[2] * turn[1];
            cross[1] = lever[2] * turn[0] - lever[0] * turn[2];
            cross[2] = lever[0] * turn[1] - lever[1] * turn[0];
            UnitOf(cross, axis);
            // Speed over radius, in degrees per second: 10 units per second at distance 30 gives
            // about 19.
            const float rate = Length(turn) * 180 / (dist * (float)M_PI);
            // The angular state is the axis times the spin speed.
            float state[3], unitAxis[3];
            UnitOf(obj->rotation_ace, unitAxis);
            for (int i = 0; i < 3; i++)
                state[i] = unitAxis[i] * obj->rotation_speed;
            // Replaces just the spin about this axis and leaves the spin about other axes alone.
            // With 30 before and a rate of 20, the state moves by -10 along the axis.
            const float old = Dot(state, axis);
            for (int i = 0; i < 3; i++)
                state[i] += (rate - old) * axis[i];
            memcpy(obj->rotation_ace, state, sizeof state);
            obj->rotation_speed = Length(state);
        }
        // The touch comes after the new speeds are set and may free the body, which ends the loop.
        mfImpact(obj, &hits[p]);
        if (obj->freed)
            break;
    }
    return fraction;
}

// Moves a body in steps, letting each contact change its speeds before the rest of the frame is
// used up.
void CServerPhysic::mfPhysicsPathPusher(CSObject* obj)
{
    CS_Moved_Object* m = AsMovedObject(obj);
    if (!m)
    {
        mfRunThink(obj);
        return;
    }
    const float ft = gPrGlobals.frametime;
    // Old forces are cleared before gravity is added, and both must precede the velocity update
    // that uses them.
    m->mfClearImpulse();
    mfAddGravityImpulse(obj, 1);
    m->mfUpdateVelocity(ft);
    mpPushedEnd = mPushed;
    mpObstacle = nullptr;
    bool moves = false;
    for (int i = 0; i < 3; i++)
        moves |= obj->velocity[i] != 0 || obj->avelocity[i] != 0 || m->old_speeds[i] != 0;
    moves |= m->rotation_speed != 0;
    bool blocked = false;
    if (moves)
    {
        // Puts old_speeds back, because each step below updates the velocity again for its own
        // share of the frame.
        memcpy(obj->velocity, m->old_speeds, sizeof obj->velocity);
        float used = 0, move[3] = {}, amove[3] = {};
        // used is the share of the frame already travelled. Two steps that each get half way leave
        // it at 0.5 and then 0.75. The limit of 15 ends a body bouncing in a corner.
        for (int step = 0; step < 15 && used < 1; step++)
        {
            float r = 1 - used;
            m->mfUpdateVelocity(r * ft);
            for (int i = 0; i < 3; i++)
            {
                move[i] = r * ft * obj->velocity[i];
                amove[i] = r * ft * obj->avelocity[i];
            }
            float f = mfPathPusherStep(m, move, amove, r * m->rotation_speed * ft, r * ft);
            // One step without progress marks the frame as blocked, though later steps may still
            // move the body with its changed speeds.
            if (f == 0)
                blocked = true;
            used += r * f;
        }
        if (used == 0)
            blocked = true;
        if (!blocked)
            mfCarry(obj, move, amove);
    }
    if (mpPushedEnd > &mPushed[MAX_PUSHED])
        gpSystem->mfFatal("pushed_p > &pushed[MAX_COBJECTS], memory corrupted");
    if (blocked)
    {
        // Unlike mfPhysicsPusher, nothing is moved back. mfPathPusherStep sets no obstacle, so
        // mfBlocked can get null here.
        for (CSObject* part = obj; part; part = part->teamchain)
            if (part->nextthink > 0)
                part->nextthink += 0.1f;
        obj->mfBlocked(mpObstacle);
    }
    mfRunThink(obj);
}

void CServerPhysic::mfPhysicsNone(CSObject* obj)
{
    mfRunThink(obj);
}

// Moves without any trace, so nothing stops the object. It is linked only if its think left it
// alive.
void CServerPhysic::mfPhysicsNoclip(CSObject* obj)
{
    float ft = gPrGlobals.frametime;
    for (int i = 0; i < 3; i++)
    {
        obj->angles[i] = WrapAngle(obj->angles[i] + obj->avelocity[i] * ft);
        obj->origin[i] += obj->velocity[i] * ft;
    }
    if (mfRunThink(obj))
        obj->mfLink();
}

// Works out no movement of its own: it checks the velocity, thinks and links between the two game
// callbacks.
void CServerPhysic::mfPhysicsPlayer(CSObject* obj)
{
    if (gPrGlobals.PreMove)
        gPrGlobals.PreMove(obj);
    mfCheckVelocity(obj);
    if (!mfRunThink(obj))
        return;
    if (obj->ObjectType == 41)
        if (CS_Bot_Object* bot = AsBotObject(obj))
            bot->mfBotThink();
    obj->mfLink();
    if (gPrGlobals.PostMove)
        gPrGlobals.PostMove(obj);
    static const float zero[3] = { 0, 0, 0 };
    // The player has already moved, so no move is passed; mfCarry finds the displacement of the
    // load from the positions.
    mfCarry(obj, zero, zero);
}

// Position comes from the trajectory's base and start time, not from adding up frames, so errors
// do not build up. The object still travels in a straight trace from its present origin to that
// point.
void CServerPhysic::mfTrajectoryPath(CSObject* obj)
{
    STrajectory* tr = &obj->s.tPos;
    float time = gPrGlobals.time;
    float ft = gPrGlobals.frametime;
    // A restart takes the object's own velocity and origin as the new base. Otherwise the velocity
    // follows the trajectory: 300 upward under gravity 800 is 100 after a quarter of a second.
    if (obj->flags & FL_RESTARTTRAJ)
    {
        memcpy(tr->trDelta, obj->velocity, sizeof tr->trDelta);
        memcpy(tr->trBase, obj->origin, sizeof tr->trBase);
        tr->trTime = obj->launchTime;
    }
    else
    {
        memcpy(obj->velocity, tr->trDelta, sizeof obj->velocity);
        obj->velocity[2] = tr->trDelta[2] - (time - tr->trTime) * tr->trGravity;
    }
    obj->flags &= ~FL_RESTARTTRAJ;

    float pos[3];
    EvalTrajectory(tr, time, pos);
    for (int i = 0; i < 3; i++)
        obj->angles[i] = QuantizeAngle(obj->angles[i] + obj->avelocity[i] * ft);

    // The owner is skipped, and with it the object (owned by it); without an
    // owner the object skips itself.
    CSObject* pass = obj->owner ? obj->owner : obj;
    STrace trace = gServer.mWorld.mfTrace(obj->origin, obj->mins, obj->maxs, pos, pass, obj->clipmask, 0);
    memcpy(obj->origin, trace.endpos, sizeof obj->origin);
    obj->mfLink();

    if (trace.fraction != 1)
    {
        // Such a surface removes the object without a touch; callers see it by the freed mark.
        if (trace.surface && (trace.surface->flags & SURF_REMOVEPROJ))
        {
            obj->freed = 1;
            return;
        }
        if (obj->movetype == MOVETYPE_BOUNCE)
        {
            CSObject* hit = HitObject(&trace);
            // Takes the speed at the moment of contact, not at the frame's end: at time 10 with a
            // frame of 0.1 and fraction 0.5, that is 9.95.
            float prev = time - ft;
            float v[3];
            EvalTrajectoryDelta(tr, prev + trace.fraction * (time - prev), v);
            const float* hv = hit ? hit->velocity : gZeroVector;
            // The bounce is worked out relative to the hit object's velocity, which is added back
            // after, so a moving surface passes its speed on.
            for (int i = 0; i < 3; i++)
                v[i] -= hv[i];
            float d = Dot(v, trace.plane.normal);
            for (int i = 0; i < 3; i++)
                tr->trDelta[i] = v[i] - 2 * d * trace.plane.normal[i] + hv[i];
            if (obj->flags & FL_DAMPEDBOUNCE)
            {
                for (int i = 0; i < 3; i++)
                    tr->trDelta[i] *= 0.65f;
                // A damped object comes to rest if it is slower than 40 after damping and the
                // surface is not too steep.
                if (trace.plane.normal[2] > 0.2f && std::sqrt(Dot(tr->trDelta, tr->trDelta)) < 40)
                {
                    // Comes to a stop where it is.
                    memcpy(obj->origin, trace.endpos, sizeof obj->origin);
                    tr->trType = TR_STATIONARY;
                    tr->trTime = time;
                    memcpy(tr->trBase, trace.endpos, sizeof tr->trBase);
                    memset(tr->trDelta, 0, sizeof tr->trDelta);
                    // From the next frame on the object just thinks. This path returns without a
                    // touch or think.
                    obj->movetype = MOVETYPE_NONE;
                    memset(obj->avelocity, 0, sizeof obj->avelocity);
                    obj->svflags = 0;
                    obj->mfLink();
                    return;
                }
            }
            // One unit off the surface, so the next trace does not begin in contact. The new
            // trajectory starts here and now, and what was left of the frame is dropped.
            for (int i = 0; i < 3; i++)
                obj->origin[i] += trace.plane.normal[i];
            memcpy(tr->trBase, obj->origin, sizeof tr->trBase);
            tr->trTime = time;
            obj->mfLink();
        }
        mfImpact(obj, &trace);
        if (obj->freed)
            return;
    }
    mfRunThink(obj);
}

// Objects with a gravity trajectory follow it; the rest are moved frame by frame. The trajectory
// path handles its own thinking and touches, and needs the triggers added here.
void CServerPhysic::mfPhysicsToss(CSObject* obj)
{
    if (obj->s.tPos.trType == TR_GRAVITY)
    {
        mfTrajectoryPath(obj);
        if (!obj->freed)
            G_TouchTriggers(obj);
        return;
    }
    // An object at rest thinks and does no more until its ground flag is cleared.
    if (!mfRunThink(obj) || (obj->flags & FL_ONGROUND))
        return;
    mfCheckVelocity(obj);
    float old[3];
    memcpy(old, obj->velocity, sizeof old);
    int mt = obj->movetype;
    if (mt == MOVETYPE_TOSS || mt == MOVETYPE_BOUNCE)
        mfAddGravity(obj, 1);

    float ft = gPrGlobals.frametime;
    for (int i = 0; i < 3; i++)
        obj->angles[i] = QuantizeAngle(obj->angles[i] + obj->avelocity[i] * ft);

    float move[3];
    // The mean of the speeds before and after gravity gives the exact fall: from rest with gravity
    // 800 and a frame of 0.1, the speed is -80 and the move -4.
    for (int i = 0; i < 3; i++)
        move[i] = (old[i] + obj->velocity[i]) * 0.5f * ft;
    STrace trace = mfPushObject(obj, move);
    if (trace.fraction == 1 || obj->freed)
        return;
    // No progress at all: tries once more without this frame's gravity, so that sideways movement
    // is not lost by being pressed into the floor.
    if (trace.fraction == 0)
    {
        for (int i = 0; i < 3; i++)
            move[i] = old[i] * ft;
        trace = mfPushObject(obj, move);
        if (trace.fraction == 1 || obj->freed)
            return;
    }

    // Falling at 100 onto a floor leaves 0 with factor 1, 50 upward with 1.5 and 100 with 2.
    float overbounce = mt == MOVETYPE_BOUNCE ? 1.5f : mt == MOVETYPE_BOUNCEFLY ? 2.0f : 1.0f;
    CSObject* hit = HitObject(&trace);
    const float* hv = hit ? hit->velocity : gZeroVector;
    // Clipped relative to what was hit, then brought back, so an object landing on a lift keeps
    // the lift's speed.
    for (int i = 0; i < 3; i++)
        obj->velocity[i] -= hv[i];
    ClipVelocity(obj->velocity, trace.plane.normal, obj->velocity, overbounce);
    for (int i = 0; i < 3; i++)
        obj->velocity[i] += hv[i];

    const float* n = trace.plane.normal;
    // Only ground with a normal above 0.7 can hold an object, and a bouncing one that still rises
    // at 60 or more goes on.
    if (n[2] > 0.7f && mt != MOVETYPE_BOUNCEFLY && mt != MOVETYPE_FLOAT &&
        !(mt == MOVETYPE_BOUNCE && obj->velocity[2] >= 60))
    {
        bool rest = n[2] == 1.0f || Dot(obj->velocity, n) / n[2] < 60;
        if (rest)
        {
            // The flag ends movement from the next frame on, and groundobject is what makes mfPush
            // carry the object along.
            obj->flags |= FL_ONGROUND;
            obj->groundobject = hit;
            memset(obj->velocity, 0, sizeof obj->velocity);
            memset(obj->avelocity, 0, sizeof obj->avelocity);
        }
    }
    mfImpact(obj, &trace);
    mfCheckWaterTransition(obj);
}

// Runs one frame of one object. Clients and bots are taken out first, whatever their move type, so
// the table below covers the others.
void CServerPhysic::mfMove(CSObject* obj)
{
    // Bot bodies move like players (their move type 4 has no routine of its own).
    if (obj->client || (obj->ObjectType == 41 && AsBotObject(obj)))
    {
        mfPhysicsPlayer(obj);
        return;
    }
    switch (obj->movetype)
    {
    case 0: case 14:
        mfPhysicsNone(obj);
        break;
    case 5: case 6: case 9: case 10: case 11: case 25:
        mfPhysicsToss(obj);
        break;
    case 7: case 12:
        mfPhysicsPusher(obj);
        break;
    case 8:
        mfPhysicsNoclip(obj);
        break;
    case 15:
        mfPhysicsPathPusher(obj);
        break;
    case 16:
        mfPhysicsSpin(obj);
        break;
    // These two do nothing here, not even a think.
    case 17: case 18:
        break;
    default:
        // A new move type needs a case above, or the first object using it stops the program.
        gpSystem->mfFatal("CSObject::mfMove: bad movetype %i", obj->movetype);
    }
}
