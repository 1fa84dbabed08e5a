/*
 * Keeps the motion state of moving objects: forces and damping change the velocities, and a
 * pending turn about an axis is held apart from the base orientation until it is committed. The
 * physics step works on velocity and avelocity only; the orientation methods all start from
 * init_angles and add rotation_angle about rotation_ace. Committing folds that turn into
 * init_angles and zeroes it, so it is not counted twice. One field table drives saving and
 * loading, and chained type records let a plain object pointer be tested before it is cast.
 */
#include "Engine/Server/Game/GameObjects/MovedObject.h"
#include <cmath>
#include <cstring>

CClassInfo CS_Moved_Object::msClassInfo("CS_Moved_Object", &CSObject::msClassInfo);
CClassInfo CS_Entity_Object::msClassInfo("CS_Entity_Object", &CS_Moved_Object::msClassInfo);
CClassInfo CS_Humans_Object::msClassInfo("CS_Humans_Object", &CS_Entity_Object::msClassInfo);
CClassInfo CS_AnyThing_Object::msClassInfo("CS_AnyThing_Object", &CS_Moved_Object::msClassInfo);

#define MOVED(name, type) { #name, NORVA_OFFSETOF(CS_Moved_Object, name), type, FB_OBJECT, 0 }

// Shared by the parse, write and resolve methods below, so a field added here is handled by all
// three. The null name ends the table.
const SFieldDesc MovedFields[] = {
    MOVED(init_angles, F_VECTOR),
    MOVED(rotation_angle, F_FLOAT),
    MOVED(rotation_ace, F_VECTOR),
    MOVED(rotation_speed, F_FLOAT),
    MOVED(buseMaximumLinearSpeed, F_BYTE),
    MOVED(MaximumLinearSpeed, F_FLOAT),
    MOVED(old_aspeeds, F_VECTOR),
    MOVED(old_speeds, F_VECTOR),
    MOVED(vdeccel, F_FLOAT),
    MOVED(Deceleration, F_FLOAT),
    MOVED(avdeccel, F_FLOAT),
    MOVED(aDeceleration, F_FLOAT),
    MOVED(Prev_vdeccel, F_FLOAT),
    MOVED(Prev_Deceleration, F_FLOAT),
    MOVED(Prev_avdeccel, F_FLOAT),
    MOVED(Prev_aDeceleration, F_FLOAT),
    MOVED(forces, F_VECTOR),
    MOVED(decceltype, F_INT),
    MOVED(aforces, F_VECTOR),
    MOVED(adecceltype, F_INT),
    { nullptr, 0, 0, 0, 0 },
};

CS_Moved_Object::CS_Moved_Object()
    : init_angles(), rotation_angle(0), rotation_ace(), rotation_speed(0), buseMaximumLinearSpeed(0),
      MaximumLinearSpeed(0), old_aspeeds(), old_speeds(), vdeccel(0), Deceleration(0), avdeccel(0),
      aDeceleration(0), Prev_vdeccel(0), Prev_Deceleration(0), Prev_avdeccel(0), Prev_aDeceleration(0),
      forces(), decceltype(0), aforces(), adecceltype(0)
{
    // With a mass of 0, mfUpdateVelocity ignores forces and aforces until a mass is set.
    mass = 0;
}

CS_Moved_Object::~CS_Moved_Object() {}
int         CS_Moved_Object::mfGetSize() { return (int)sizeof(CS_Moved_Object); }
CClassInfo* CS_Moved_Object::mfGetType() { return &msClassInfo; }
void        CS_Moved_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }
void        CS_Moved_Object::mfReserved39() {}

int CS_Moved_Object::mfParseSaveField(const char* key, const char* value)
{
    // A result of 0 ends the search here; any other result hands the key to the base class.
    if (mfSetFieldByName(key, value, MovedFields, nullptr) == 0)
        return 0;
    return CSObject::mfParseSaveField(key, value);
}

void CS_Moved_Object::mfWriteSaveFields(FILE* f)
{
    CSObject::mfWriteSaveFields(f);
    mfWriteFields(f, MovedFields, nullptr);
}

int CS_Moved_Object::mfResolveSaveReferences()
{
    mfResolveReferences(MovedFields);
    return CSObject::mfResolveSaveReferences();
}

CS_Entity_Object::~CS_Entity_Object() {}
CClassInfo* CS_Entity_Object::mfGetType() { return &msClassInfo; }
void        CS_Entity_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

CS_AnyThing_Object::~CS_AnyThing_Object() {}
CClassInfo* CS_AnyThing_Object::mfGetType() { return &msClassInfo; }
void        CS_AnyThing_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

// ---------------------------------------------------------------- forces and damping

namespace {

float Length(const float* v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Each component toward 0 by amount, stopping at 0.
void DampToZero(float* v, float amount)
{
    for (int i = 0; i < 3; i++) {
        // With amount 3, a component of 5 becomes 2 and one of -2 becomes 0; the comparison stops
        // a step from overshooting and flipping the sign.
        if (v[i] > 0)
            v[i] = v[i] > amount ? v[i] - amount : 0;
        else if (v[i] < 0)
            v[i] = v[i] < -amount ? v[i] + amount : 0;
    }
}

// Divides by 1 + dt * (1 - factor): factor 0.5 and dt 0.1 give a divisor of 1.05. A factor of 1
// changes nothing, and a zero divisor leaves the vector as it was.
void DampDivide(float* v, float factor, float dt)
{
    float d = dt * (1 - factor) + 1;
    if (d == 0)
        return;
    for (int i = 0; i < 3; i++)
        v[i] /= d;
}

// Takes no dt, so the total effect over time depends on how often it is called.
void DampScale(float* v, float factor)
{
    for (int i = 0; i < 3; i++)
        v[i] *= factor;
}

} // namespace

// Modes 4 and 5 damp in proportion first and subtract afterwards, and the order matters: in mode
// 4, a component of 10 with factor 0.5 and amount 2 ends at 3, not 4. Modes outside 1 to 5 leave
// the vector alone.
void ApplyDamping(float* v, int mode, float amount, float factor, float dt)
{
    switch (mode) {
    case 1: DampToZero(v, amount); break;
    case 2: DampDivide(v, factor, dt); break;
    case 3: DampScale(v, factor); break;
    case 4: DampScale(v, factor); DampToZero(v, amount); break;
    case 5: DampDivide(v, factor, dt); DampToZero(v, amount); break;
    default: break;
    }
}

// Records the velocities from before the step, applies the forces, then damps. The forces are not
// cleared here, so they act again on the next call unless changed.
void CS_Moved_Object::mfUpdateVelocity(float dt)
{
    memcpy(old_speeds, velocity, sizeof old_speeds);
    memcpy(old_aspeeds, avelocity, sizeof old_aspeeds);
    const float m = mass;
    // Without a mass the forces mean nothing; a limit of 0 cannot scale them.
    if (m != 0) {
        float speed = Length(velocity);
        bool limited = buseMaximumLinearSpeed && speed > 0.75f * MaximumLinearSpeed;
        if (limited) {
            if (MaximumLinearSpeed != 0) {
                // Fades the force out near the limit: with a maximum of 100 the factor is 1 at
                // speed 75, 0.8 at 80 and 0 at 100, so it joins the unlimited branch without a
                // jump. Above the maximum it turns negative and reverses the force.
                float f = (MaximumLinearSpeed - speed) * 4 / MaximumLinearSpeed;
                for (int i = 0; i < 3; i++)
                    velocity[i] += dt * f * forces[i] / m;
            }
        } else {
            for (int i = 0; i < 3; i++)
                velocity[i] += dt * forces[i] / m;
        }
        for (int i = 0; i < 3; i++)
            avelocity[i] += dt * aforces[i] / m;
    }
    // Damping runs even for an object without a mass.
    ApplyDamping(velocity, decceltype, vdeccel, Deceleration, dt);
    ApplyDamping(avelocity, adecceltype, avdeccel, aDeceleration, dt);
}

// ---------------------------------------------------------------- orientation

namespace {

// The axis normalised; false for a zero axis (no rotation then).
bool UnitAxis(const float* axis, float* out)
{
    float len = Length(axis);
    // Written as a negation so that a NaN length is refused too.
    if (!(len > 0)) {
        out[0] = out[1] = out[2] = 0;
        return false;
    }
    for (int i = 0; i < 3; i++)
        out[i] = axis[i] / len;
    return true;
}

void Rotate(float* out, const float* axis, bool haveAxis, const float* p, float degrees)
{
    if (haveAxis && degrees != 0)
        RotateAroundAxis(out, axis, p, degrees);
    else
        memcpy(out, p, 3 * sizeof(float));
}

} // namespace

// Either output may be null, and a null offset counts as zero. A null list or an index outside 0
// to 64 leaves both outputs untouched.
void CS_Moved_Object::mfTransformPoint(const float* list, float* outA, float* outB, const float* offset,
                                       float angle, int index)
{
    if (!list || index < 0 || index > 64)
        return;
    float F[3], R[3], U[3], axis[3];
    // Uses init_angles, not angles, because mfRotatedAngles may already have put the pending turn
    // into angles.
    AnglesToAxes(init_angles, F, R, U);
    bool haveAxis = UnitAxis(rotation_ace, axis);
    const float* P = list + index * 6;
    float V[3] = { F[0] * P[0] + F[1] * P[1] + F[2] * P[2], -(R[0] * P[0] + R[1] * P[1] + R[2] * P[2]),
                   U[0] * P[0] + U[1] * P[1] + U[2] * P[2] };
    float a[3], b[3];
    Rotate(a, axis, haveAxis, V, rotation_angle);
    Rotate(b, axis, haveAxis, V, WrapAngle(rotation_angle + angle));
    for (int i = 0; i < 3; i++) {
        if (outA)
            outA[i] = origin[i] + a[i];
        if (outB)
            outB[i] = origin[i] + b[i] + (offset ? offset[i] : 0);
    }
}

void CS_Moved_Object::mfTransformPoints(const float* list, float (*outA)[3], float (*outB)[3],
                                        const float* offset, float angle)
{
    if (!list)
        return;
    // The index is tested before the list is read, so at most 65 entries are used, and non-null
    // output arrays need a row for each entry processed. The terminating entry itself is not
    // transformed.
    for (int i = 0; i <= 64 && list[i * 6 + 5] != 0; i++)
        mfTransformPoint(list, outA ? outA[i] : nullptr, outB ? outB[i] : nullptr, offset, angle, i);
}

namespace {

// Turns only the forward and up axes, which are enough for AxesToAngles, and normalises them again
// before the conversion.
void RotatedAxesAngles(CS_Moved_Object* o, float* out)
{
    float F[3], R[3], U[3], axis[3];
    AnglesToAxes(o->init_angles, F, R, U);
    bool haveAxis = UnitAxis(o->rotation_ace, axis);
    float f2[3], u2[3];
    Rotate(f2, axis, haveAxis, F, o->rotation_angle);
    Rotate(u2, axis, haveAxis, U, o->rotation_angle);
    float nf[3], nu[3];
    UnitAxis(f2, nf);
    UnitAxis(u2, nu);
    AxesToAngles(nf, nu, out);
    WrapAngles(out);
}

} // namespace

// The angles are worked out in a local first, since the calculation reads both init_angles and
// rotation_angle. A pending turn of 30 degrees ends up inside init_angles with rotation_angle at
// 0.
void CS_Moved_Object::mfCommitRotation()
{
    float a[3];
    RotatedAxesAngles(this, a);
    rotation_angle = 0;
    memcpy(init_angles, a, sizeof init_angles);
    memcpy(angles, a, sizeof angles);
}

// Leaves init_angles and rotation_angle alone, so repeated calls do not accumulate the turn.
void CS_Moved_Object::mfRotatedAngles()
{
    RotatedAxesAngles(this, angles);
}

// Clears the linear forces only; aforces stays in effect.
void CS_Moved_Object::mfClearImpulse()
{
    forces[0] = forces[1] = forces[2] = 0;
}

bool IsOfClass(CSObject* obj, const CClassInfo* rec)
{
    if (!obj || !rec)
        return false;
    // Climbs from the object's own record towards the root; a record that is its own parent ends
    // the walk instead of looping forever.
    for (CClassInfo* t = obj->mfGetType(); t; t = t->mpParent == t ? nullptr : t->mpParent)
        if (t == rec)
            return true;
    return false;
}

CS_Moved_Object* AsMovedObject(CSObject* obj)
{
    // The cast has no run-time check of its own, so the record test has to come first. A null
    // object gives null.
    return IsOfClass(obj, &CS_Moved_Object::msClassInfo) ? static_cast<CS_Moved_Object*>(obj) : nullptr;
}
