/*
 * Moves a brush model along a chain of path corners. mfSpawn schedules mfFind, which puts the
 * train on its first corner; mfNext then picks a corner, mfStartLeg moves towards it, and
 * mfAtCorner decides on arrival whether to go on, wait or stop. The steps are linked through
 * think_func_id and nextthink, which mfThink turns back into calls. Bit 1 of spawnflags means that
 * the train is running, and target names the corner after the one being headed for.
 */
#include "Engine/Server/Game/GameObjects/Trains.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "System/Win32/SystemDriver.h"

// The object's minimum corner as "(%i %i %i)" text.
static const char* AbsminText(const CSObject* obj)
{
    // One buffer serves every call, so the text holds only until the next call.
    static char text[64];
    snprintf(text, sizeof text, "(%i %i %i)", (int)obj->absmin[0], (int)obj->absmin[1], (int)obj->absmin[2]);
    return text;
}

CClassInfo CS_MGM_Train_Object::msClassInfo("CS_MGM_Train_Object", &CS_MovedGeomModel_Object::msClassInfo);

static CFactoryRegistrar gTrainName(MakeSObject<CS_MGM_Train_Object>, GetSObjectRegistry(), "func_train", 79, 0,
                                    &CS_MGM_Train_Object::msClassInfo);

CS_MGM_Train_Object::CS_MGM_Train_Object() : mLegLength(0) {}
CS_MGM_Train_Object::~CS_MGM_Train_Object() {}
int         CS_MGM_Train_Object::mfGetSize() { return (int)sizeof(CS_MGM_Train_Object); }
CClassInfo* CS_MGM_Train_Object::mfGetType() { return &msClassInfo; }
void        CS_MGM_Train_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_MGM_Train_Object::mfSpawn()
{
    mfPrecacheSounds(true);
    mfLoopSound(staisound);
    movetype = 7;
    s.eCLOBType = 8;
    angles[0] = angles[1] = angles[2] = 0;
    // Bit 4 makes a harmless train: mfBlocked deals nothing when dmg is 0. Without the bit, a
    // missing dmg becomes 100.
    if (spawnflags & 4)
        dmg = 0;
    else if (!dmg)
        dmg = 100;
    solid = 4;
    if (modelinfo.ModelName)
        mfSetModel(modelinfo.ModelName);
    if (!speed)
        speed = 100;
    moveinfo.speed = moveinfo.accel = moveinfo.decel = speed;
    mfLink();
    if (target) {
        // The search waits 0.1 s, so corners that spawn after the train can still be found.
        nextthink = gPrGlobals.time + 0.1f;
        think_func_id = TRAIN_FIND;
    } else {
        gpSystem->mfPrintf(5, "'func_train' without a target at %s\n", AbsminText(this));
    }
}

void CS_MGM_Train_Object::mfThink()
{
    // Other ids belong to the base class, so the TRAIN_ numbers must not clash with ids it
    // handles.
    switch (think_func_id) {
    case TRAIN_FIND: mfFind(); break;
    case TRAIN_AT_CORNER: mfAtCorner(); break;
    case TRAIN_NEXT: mfNext(); break;
    default: CS_MovedGeomModel_Object::mfThink(); break;
    }
}

void CS_MGM_Train_Object::mfFind()
{
    if (!target) {
        gpSystem->mfPrintf(5, "train_find: no target\n");
        return;
    }
    CSObject* corner = G_PickTarget(target);
    if (!corner) {
        gpSystem->mfPrintf(5, "train_find: target %s not found\n", target);
        return;
    }
    // The train already stands on this corner, so target moves on to the one after it.
    target = corner->target;
    // The box's minimum corner is set on the path corner, not the origin: a corner at 100 with
    // mins of -16 gives an origin of 116.
    for (int i = 0; i < 3; i++)
        origin[i] = corner->origin[i] - mins[i];
    mfLink();
    if (!targetname)
        spawnflags |= 1;
    if (spawnflags & 1) {
        activator = this;
        nextthink = gPrGlobals.time + 0.1f;
        think_func_id = TRAIN_NEXT;
    }
}

void CS_MGM_Train_Object::mfStartLeg(CSObject* corner)
{
    target_obj = corner;
    mCornerRef.mfSet(corner);
    float end[3];
    for (int i = 0; i < 3; i++) {
        moveinfo.start_origin[i] = origin[i];
        end[i] = moveinfo.end_origin[i] = corner->origin[i] - mins[i];
    }
    float d[3] = { end[0] - origin[0], end[1] - origin[1], end[2] - origin[2] };
    // mfAtCorner reads this length to recognise a leg that went nowhere.
    mLegLength = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    moveinfo.state = 0;
    spawnflags |= 1;
    mfMoveTo(end, TRAIN_AT_CORNER);
}

void CS_MGM_Train_Object::mfNext()
{
    bool first = true;
    CSObject* next = nullptr;
    // Teleport corners (bit 1) are jumped to and the search goes on, so a leg starts from the
    // jump's end. A second one in the same call ends the search, which also keeps a ring of them
    // from looping forever.
    for (;;) {
        if (!target)
            return;
        next = G_PickTarget(target);
        if (!next) {
            gpSystem->mfPrintf(5, "train_next: bad target %s\n", target);
            return;
        }
        target = next->target;
        if (!(next->spawnflags & 1))
            break;
        if (!first) {
            gpSystem->mfPrintf(5, "connected teleport path_corners, see %s at %s\n",
                               next->classname ? next->classname : "", G_VectorText(next->origin));
            return;
        }
        first = false;
        for (int i = 0; i < 3; i++)
            origin[i] = next->origin[i] - mins[i];
        mfLink();
    }
    // The wait belongs to the corner ahead and is used when mfAtCorner runs there.
    moveinfo.wait = next->wait;
    mfLoopSound(runsound);
    mfPlaySound(startsound, origin);
    // The leg may end within this call: the sounds go first.
    mfStartLeg(next);
}

void CS_MGM_Train_Object::mfStop()
{
    velocity[0] = velocity[1] = velocity[2] = 0;
    // target_obj and mCornerRef are kept, so the next mfUse resumes the leg to the same corner.
    spawnflags &= ~1;
    nextthink = 0;
    mfStopTrajectory();
}

void CS_MGM_Train_Object::mfAtCorner()
{
    moveinfo.state = 0;
    if (gReferenceMap.mfGetPointCount() > 0)
        gReferenceMap.mfUpdateCarriedPoints(this);
    if (moveinfo.wait == 0) {
        // Corners at one place would start one leg inside another without end:
        // after a leg of no length the next one starts at the next frame.
        if (mLegLength <= 0) {
            think_func_id = TRAIN_NEXT;
            nextthink = gPrGlobals.time + 0.001f;
            return;
        }
        mfNext();
        return;
    }
    mfLoopSound(staisound);
    mfPlaySound(stopsound, origin);
    if (moveinfo.wait > 0) {
        think_func_id = TRAIN_NEXT;
        nextthink = gPrGlobals.time + moveinfo.wait;
    } else if (spawnflags & 2) {
        // mfNext first makes the following corner the current one, then mfStop halts the train;
        // the next use therefore heads onward and not back to this corner.
        mfNext();
        mfStop();
    }
}

void CS_MGM_Train_Object::mfUse(CSObject*, CSObject* act)
{
    activator = act;
    if (!(spawnflags & 1)) {
        // A halted train resumes from where it stands, if its corner still exists; otherwise it
        // takes the next one from target.
        if (CSObject* corner = mCornerRef.mfCheck(target_obj))
            mfStartLeg(corner);
        else
            mfNext();
    } else if (spawnflags & 2) {
        mfStop();
    }
}

void CS_MGM_Train_Object::mfBlocked(CSObject* other)
{
    if (!other || !((other->svflags & SVF_MONSTERCLIP) || other->client || other->ObjectType == 41))
        return;
    nextthink = gPrGlobals.time + 0.1f;
    // The debounce time is the train's own, shared by whatever blocks it: after a hit at 10.0 the
    // next can come at 10.5.
    if (gPrGlobals.time < touch_debounce_time || !dmg)
        return;
    gDamageKind = 0;
    ApplyDamage(other, this, this, nullptr, origin, nullptr, dmg, 1, 0, LOC_UNKNOWN, 0, -1);
    touch_debounce_time = gPrGlobals.time + 0.5f;
}
