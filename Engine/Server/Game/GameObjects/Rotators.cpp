/*
 * Turns a piece of level geometry about one axis and lets each use switch it between turning and
 * standing. mfSpawn derives the axis and the defaults from the spawn flags, and mfUse turns them
 * into avelocity, which is the only record of whether the object is turning. Each change is
 * published in s as a trajectory that the clients follow by themselves, so code that alters the
 * turn must publish it again.
 */
#include "Engine/Server/Game/GameObjects/Rotators.h"
#include <cmath>
#include <cstring>
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPhysic.h"

CClassInfo CS_MGM_Rotate_Object::msClassInfo("CS_MGM_Rotate_Object", &CS_MovedGeomModel_Object::msClassInfo);

static CFactoryRegistrar gRotateName(MakeSObject<CS_MGM_Rotate_Object>, GetSObjectRegistry(), "func_rotating", 81,
                                     0, &CS_MGM_Rotate_Object::msClassInfo);

namespace {
enum
{
    ROTATE_START_ON = 0x1,
    ROTATE_REVERSE  = 0x2,
    ROTATE_Z_AXIS   = 0x4,
    ROTATE_X_AXIS   = 0x8,
    ROTATE_PAIN     = 0x10,
    ROTATE_STOP     = 0x20,
};

// The mover is both inflictor and attacker, and its dmg is the amount. The damage kind travels in
// a global, so it has to be set right before the call.
void HurtBy(CSObject* mover, CSObject* other)
{
    gDamageKind = 0;
    ApplyDamage(other, mover, mover, nullptr, other->origin, nullptr, mover->dmg, 1, 0, LOC_UNKNOWN, 0, -1);
}
} // namespace

CS_MGM_Rotate_Object::CS_MGM_Rotate_Object() {}
CS_MGM_Rotate_Object::~CS_MGM_Rotate_Object() {}
int         CS_MGM_Rotate_Object::mfGetSize() { return (int)sizeof(CS_MGM_Rotate_Object); }
CClassInfo* CS_MGM_Rotate_Object::mfGetType() { return &msClassInfo; }
void        CS_MGM_Rotate_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_MGM_Rotate_Object::mfSpawn()
{
    mfPrecacheSounds(false);
    mfJoinMoverList();
    solid = 4;
    if (spawnflags & ROTATE_STOP) {
        movetype = MOVETYPE_STOP;
        mfLoopSound(staisound);
    } else {
        movetype = MOVETYPE_PUSH;
        mfLoopSound(runsound);
    }
    memset(movedir, 0, sizeof movedir);
    // The flag for component 2 is tested first and wins if both are set; with neither, component 1
    // turns. Reversed at speed 100, that default gives an avelocity of (0, -100, 0).
    if (spawnflags & ROTATE_Z_AXIS)
        movedir[2] = 1;
    else if (spawnflags & ROTATE_X_AXIS)
        movedir[0] = 1;
    else
        movedir[1] = 1;
    if (spawnflags & ROTATE_REVERSE)
        for (float& v : movedir)
            v = -v;
    // Zero counts as not set, for speed and dmg alike. A negative dmg is kept and turns off the
    // hurting in mfTouch and mfBlocked.
    if (!speed)
        speed = 100;
    if (!dmg)
        dmg = 2;
    mfSetModel(modelinfo.ModelName);
    // mfUse is a toggle: avelocity is still zero here, so the call starts the turn. It needs
    // movedir and speed, which is why it comes after them.
    if (spawnflags & ROTATE_START_ON)
        mfUse(nullptr, nullptr);
    mfLink();
}

bool CS_MGM_Rotate_Object::mfTurning() const
{
    return fabsf(avelocity[0]) > 0.031f || fabsf(avelocity[1]) > 0.031f || fabsf(avelocity[2]) > 0.031f;
}

void CS_MGM_Rotate_Object::mfPublishTurn()
{
    s.tPos.trType = 1;
    memcpy(s.tPos.trBase, origin, sizeof origin);
    s.tAngles.trType = 3;
    memcpy(s.tAngles.trBase, angles, sizeof angles);
    memcpy(s.tAngles.trDelta, avelocity, sizeof avelocity);
    // Base angles and time belong together: 90 degrees published at time 10 with a rate of 100
    // means 140 at 10.5.
    s.tAngles.trTime = gPrGlobals.time;
    // The snapshots keep both as published: refreshing the base from the
    // turning angles would make the clients count the turn twice.
    svflags |= SVF_NOORIGIN | SVF_NOANGLES;
}

void CS_MGM_Rotate_Object::mfUse(CSObject*, CSObject*)
{
    if (!mfTurning()) {
        mfLoopSound(runsound);
        mfPlaySound(startsound, origin);
        for (int i = 0; i < 3; i++)
            avelocity[i] = movedir[i] * speed;
        mfPublishTurn();
        return;
    }
    mfLoopSound(staisound);
    mfPlaySound(stopsound, origin);
    memset(avelocity, 0, sizeof avelocity);
    touch = nullptr;
    // Standing: a stationary trajectory at the angles where it stopped.
    s.tAngles.trType = 0;
    memcpy(s.tAngles.trBase, angles, sizeof angles);
    memset(s.tAngles.trDelta, 0, sizeof s.tAngles.trDelta);
    s.tAngles.trTime = gPrGlobals.time;
    s.tPos.trType = 0;
    memcpy(s.tPos.trBase, origin, sizeof origin);
    // Undoes what mfPublishTurn set, as the object's own origin and angles no longer run ahead of
    // the published ones.
    svflags &= ~(SVF_NOORIGIN | SVF_NOANGLES);
}

void CS_MGM_Rotate_Object::mfTouch(CSObject* other, SPlane*, SSurface*)
{
    // Touching hurts only with the pain flag and while turning; blocking the object in mfBlocked
    // hurts without either.
    if (other && (spawnflags & ROTATE_PAIN) && mfTurning() && dmg > 0)
        HurtBy(this, other);
}

void CS_MGM_Rotate_Object::mfBlocked(CSObject* other)
{
    if (!other)
        return;
    // Objects of this type are removed at once instead of being hurt, and no event is posted for
    // them.
    if (other->ObjectType == 55) {
        other->freed = 1;
        return;
    }
    if (dmg > 0)
        HurtBy(this, other);
    mfPostWorldEvent(2, 4, 0.2f, 1.0f, other);
    // A blocked turn can fall behind the one the clients work out, so it is restarted from the
    // present angles.
    if (mfTurning())
        mfPublishTurn();
}
