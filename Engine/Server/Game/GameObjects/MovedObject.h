#pragma once
// The base of every moving object: an orientation with a pending rotation
// about an axis, forces and damping; the base of player-like objects; the
// moved-object family's classes without behaviour of their own.
#include "Engine/Server/Game/GameObjects/SObject.h"

class CS_Moved_Object : public CSObject
{
public:
    float         init_angles[3];
    float         rotation_angle;
    float         rotation_ace[3];
    float         rotation_speed;
    unsigned char buseMaximumLinearSpeed;
    float         MaximumLinearSpeed;
    float         old_aspeeds[3];
    float         old_speeds[3];
    float         vdeccel, Deceleration;
    float         avdeccel, aDeceleration;
    float         Prev_vdeccel, Prev_Deceleration, Prev_avdeccel, Prev_aDeceleration;
    float         forces[3];
    int           decceltype;
    float         aforces[3];
    int           adecceltype;
    // Collision shape of the path pusher (move type 15): entries of six
    // floats, a point of the model in the first three and the sphere's
    // radius in the sixth; a zero radius ends the list. Not saved; null
    // for an object without one.
    const float*  mpCollisionShape = nullptr;

    CS_Moved_Object();

    int         mfGetSize() override;
    int         mfParseSaveField(const char* key, const char* value) override;
    void        mfWriteSaveFields(FILE* f) override;
    ~CS_Moved_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    int         mfResolveSaveReferences() override;
    virtual void mfReserved39();

    // One physics step of forces and damping.
    void mfUpdateVelocity(float dt);
    // Model points (entries of six floats, a zero sixth ends the list) to
    // world points: outA with the pending rotation, outB with the rotation
    // grown by angle and moved by offset.
    void mfTransformPoints(const float* list, float (*outA)[3], float (*outB)[3], const float* offset,
                           float angle);
    void mfTransformPoint(const float* list, float* outA, float* outB, const float* offset, float angle,
                          int index);
    void mfCommitRotation();
    void mfRotatedAngles();
    void mfClearImpulse();

    static CClassInfo msClassInfo;
};

// Player-like objects.
class CS_Entity_Object : public CS_Moved_Object
{
public:
    ~CS_Entity_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;

    static CClassInfo msClassInfo;
};

// Type record only.
class CS_Humans_Object : public CS_Entity_Object
{
public:
    static CClassInfo msClassInfo;
};

// Free-standing things of the level (boxes, torches); adds nothing.
class CS_AnyThing_Object : public CS_Moved_Object
{
public:
    ~CS_AnyThing_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;

    static CClassInfo msClassInfo;
};

extern const SFieldDesc MovedFields[];

// Damping of one vector by mode 0-5 (amount per step, factor).
void ApplyDamping(float* v, int mode, float amount, float factor, float dt);

// The object as a moved object, or null when its class is not one.
CS_Moved_Object* AsMovedObject(CSObject* obj);
// True when the type record is rec or one below it.
bool IsOfClass(CSObject* obj, const CClassInfo* rec);
