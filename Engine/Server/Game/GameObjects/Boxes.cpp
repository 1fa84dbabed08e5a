/*
 * Sets up boxes that can be pushed and turns them when they are touched off centre. The spawn
 * picks the collision kind by whether the level gave a model, and mfTouch reads that kind again to
 * find the box's centre.
 */
#include "Engine/Server/Game/GameObjects/Boxes.h"
#include <cmath>
#include "Engine/Server/Game/GameObjects/SpawnTable.h"

CClassInfo CS_Box_Object::msClassInfo("CS_Box_Object", &CS_AnyThing_Object::msClassInfo);
CClassInfo CS_ItemBox_Object::msClassInfo("CS_ItemBox_Object", &CS_Box_Object::msClassInfo);

static CFactoryRegistrar gaBoxNames[] = {
    CFactoryRegistrar(MakeSObject<CS_Box_Object>, GetSObjectRegistry(), "box", 48, 0, &CS_Box_Object::msClassInfo),
    CFactoryRegistrar(MakeSObject<CS_Box_Object>, GetSObjectRegistry(), "func_box", 48, 0,
                      &CS_Box_Object::msClassInfo),
};

CS_Box_Object::~CS_Box_Object() {}
int         CS_Box_Object::mfGetSize() { return (int)sizeof(CS_Box_Object); }
CClassInfo* CS_Box_Object::mfGetType() { return &msClassInfo; }
void        CS_Box_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_Box_Object::mfSpawn()
{
    movetype = 15;
    if (!mass)
        mass = 75;
    flags |= 0x4000;
    svflags &= ~SVF_NOCLIENT;
    solid = 6;
    // Without a model the box is a cube of 62 units a side with solid 6. With one it gets solid 4
    // and loses the flag set above.
    if (!modelinfo.ModelName) {
        mfSetModel("cube.nmd");
        const float mn[3] = { -31, -31, -31 }, mx[3] = { 31, 31, 31 };
        mfSetMinMax(mn, mx);
    } else {
        mfSetModel(modelinfo.ModelName);
        solid = 4;
        flags &= ~0x4000;
    }
    mfLink();
}

// The yaw of a direction in degrees.
static float Yaw(const float* d)
{
    float a[3];
    DirectionToAngles(d, a);
    return a[1];
}

void CS_Box_Object::mfTouch(CSObject* other, SPlane* plane, SSurface*)
{
    // The toucher must stand on something other than this box, so riding on top never turns it.
    if (!other || !other->groundobject || other->groundobject == this || !plane)
        return;
    // Twice the mass ratio: a toucher of 100 against a box of 75 gives about 2.67. A box without
    // positive mass gives 0 and does not turn.
    float f = (mass > 0 ? other->mass / mass : 0) * 20 * 0.1f;
    float c[3], d[3];
    for (int i = 0; i < 3; i++) {
        // With solid 4 the origin need not be the middle, so the bounds give it.
        c[i] = solid == 4 ? (absmin[i] + absmax[i]) * 0.5f : origin[i];
        d[i] = c[i] - other->origin[i];
    }
    float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len <= 0)
        return;
    float n[3] = { d[0] / len, d[1] / len, d[2] / len };
    // The cosine between the line to the centre and the push direction. Exactly 1 is a push
    // straight at the centre, which turns nothing.
    float l = -(n[0] * plane->normal[0] + n[1] * plane->normal[1] + n[2] * plane->normal[2]);
    if (!(l > 0 && l < 1))
        return;
    // The line to the centre is shifted by f * (1 - l), and the change of its yaw is the turn.
    // With f 2.67 and l 0.8 the factor is about 0.53.
    float d2[3];
    for (int i = 0; i < 3; i++)
        d2[i] = d[i] + (n[i] + plane->normal[i]) * f * (1 - l);
    angles[1] = WrapAngle(angles[1] + WrapAngle(Yaw(d2) - Yaw(d)));
}
