/*
 * Implements level triggers in two styles. The classes override mfSpawn and mfTouch for control
 * points, jump pads, teleporters and push volumes, while the plain triggers are ordinary objects
 * whose Spawn functions install touch, use and think callbacks. Control points form a list through
 * target_obj, headed by gDomination.mpPoints, and publish their owners in server variables. The
 * plain triggers share nextthink as their busy mark, and most of their effects leave through
 * G_UseTargets.
 */
#include "Engine/Server/Game/GameObjects/Triggers.h"
#include "Shared/Basic/MathLib.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/NamedCallback.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPhysic.h"
#include "System/Win32/SystemDriver.h"

CClassInfo CS_Trigger_Object::msClassInfo("CS_Trigger_Object", &CS_MovedGeomModel_Object::msClassInfo);
CClassInfo CS_JumpPad_Trigger_Object::msClassInfo("CS_JumpPad_Trigger_Object", &CS_Trigger_Object::msClassInfo);
CClassInfo CS_Teleport_Trigger_Object::msClassInfo("CS_Teleport_Trigger_Object", &CS_Trigger_Object::msClassInfo);
CClassInfo CS_Trigger_Push_Object::msClassInfo("CS_Trigger_Push_Object", &CS_Trigger_Object::msClassInfo);
CClassInfo CS_Teleporter_Dest_Object::msClassInfo("CS_Teleporter_Dest_Object", &CS_Service_Object::msClassInfo);
CClassInfo CS_TriggerMultiple_Object::msClassInfo("CS_TriggerMultiple_Object", &CS_Trigger_Object::msClassInfo);

#define TRIGGER_NAME(cls, name, type, subtype) \
    CFactoryRegistrar(MakeSObject<cls>, GetSObjectRegistry(), name, type, subtype, &cls::msClassInfo)

// Three level names create the same teleporter class. The subtype 666 is what the methods of
// CS_Trigger_Object test to recognise a control point.
static CFactoryRegistrar gaTriggerNames[] = {
    TRIGGER_NAME(CS_Trigger_Object, "team_cpoint", 66, 666),
    TRIGGER_NAME(CS_JumpPad_Trigger_Object, "trigger_jumppad", 70, 0),
    TRIGGER_NAME(CS_Teleport_Trigger_Object, "teleport", 72, 0),
    TRIGGER_NAME(CS_Teleport_Trigger_Object, "misc_teleporter", 72, 0),
    TRIGGER_NAME(CS_Teleport_Trigger_Object, "teleporter", 72, 0),
    TRIGGER_NAME(CS_Trigger_Push_Object, "trigger_push", 73, 0),
    TRIGGER_NAME(CS_Teleporter_Dest_Object, "misc_teleporter_dest", 75, 0),
};

// ---------------------------------------------------------------- key tables

const SFieldDesc TriggerKeyFields[] = {
    { "name", NORVA_OFFSETOF(CS_Trigger_Object, name), F_LSTRING, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// The row with a null name ends each key table.
static const SFieldDesc gJumpPadKeyFields[] = {
    { "mangle", NORVA_OFFSETOF(CS_JumpPad_Trigger_Object, mangle), F_VECTOR, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// The key mangle is read into push_vector, which holds angles until mfSpawn turns them into a
// velocity.
static const SFieldDesc gPushKeyFields[] = {
    { "gamma", NORVA_OFFSETOF(CS_Trigger_Push_Object, gamma), F_FLOAT, FB_OBJECT, 0 },
    { "mangle", NORVA_OFFSETOF(CS_Trigger_Push_Object, push_vector), F_VECTOR, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// After spawn push_vector is a velocity, so it is saved under its own name and not as mangle,
// whose value would be taken for angles. The derived factor and unit vector are saved with it.
static const SFieldDesc gPushSaveFields[] = {
    { "gamma", NORVA_OFFSETOF(CS_Trigger_Push_Object, gamma), F_FLOAT, FB_OBJECT, 0 },
    { "exp_factor", NORVA_OFFSETOF(CS_Trigger_Push_Object, exp_factor), F_FLOAT, FB_OBJECT, 0 },
    { "push_vector", NORVA_OFFSETOF(CS_Trigger_Push_Object, push_vector), F_VECTOR, FB_OBJECT, 0 },
    { "push_vector_n", NORVA_OFFSETOF(CS_Trigger_Push_Object, push_vector_n), F_VECTOR, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// ---------------------------------------------------------------- helpers

bool IsLaunchable(const CSObject* obj)
{
    // The listed move types are refused and any other value passes, so a new immovable type must
    // be added here. Type 0 is what the triggers themselves use, and 7 is a train.
    switch (obj->movetype) {
    case 0: case 1: case 2: case 7: case 9: case 11: case 12: case 13: case 14:
        return false;
    default:
        return true;
    }
}


static void Normalize(float* v)
{
    // A zero vector stays zero instead of being divided by its length.
    float l = VecLength(v);
    if (l > 0)
        for (int i = 0; i < 3; i++)
            v[i] /= l;
}

// The forward vector of the angles with its z negated: a positive pitch throws up.
static void LaunchDirection(const float* angles, float* out)
{
    // The right and up vectors are not needed here, but AnglesToAxes fills all three.
    float r[3], u[3];
    AnglesToAxes(angles, out, r, u);
    out[2] = -out[2];
}

// ---------------------------------------------------------------- CS_Trigger_Object

CS_Trigger_Object::CS_Trigger_Object() : name(nullptr) { mTeam = 0; }
// The loop walks the addresses of the links, so the head and a middle point are unlinked alike: in
// C, B, A, removing B writes A into C's target_obj. The subtype test matters because other
// triggers use target_obj for other things, such as a teleporter's destination.
CS_Trigger_Object::~CS_Trigger_Object()
{
    // A freed point leaves the list; the next one up becomes the head.
    if (ObjectSubType == 666)
        for (CSObject** p = &gDomination.mpPoints; *p; p = &(*p)->target_obj)
            if (*p == this) {
                *p = target_obj;
                break;
            }
}
int         CS_Trigger_Object::mfGetSize() { return (int)sizeof(CS_Trigger_Object); }
CClassInfo* CS_Trigger_Object::mfGetType() { return &msClassInfo; }
void        CS_Trigger_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_Trigger_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, TriggerKeyFields);
    CS_MovedGeomModel_Object::mfWriteMapKeys(f);
}

int CS_Trigger_Object::mfParseMapKey(const char* key, const char* value)
{
    // A result of 0 means that the key was taken. The class's own table is tried first and the
    // rest goes up to the base class; the derived classes repeat this pattern.
    if (mfSetFieldByName(key, value, TriggerKeyFields, nullptr) == 0)
        return 0;
    return CS_MovedGeomModel_Object::mfParseMapKey(key, value);
}

int CS_Trigger_Object::mfParseSaveField(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, TriggerKeyFields, nullptr) == 0)
        return 0;
    return CS_MovedGeomModel_Object::mfParseSaveField(key, value);
}

void CS_Trigger_Object::mfWriteSaveFields(FILE* f)
{
    CS_MovedGeomModel_Object::mfWriteSaveFields(f);
    mfWriteFields(f, TriggerKeyFields, nullptr);
}

void CS_Trigger_Object::mfTriggerSpawn()
{
    // The model comes before mfLink, so the object is linked with its final box.
    movetype = 0;
    solid = 1;
    if (modelinfo.ModelName)
        mfSetModel(modelinfo.ModelName);
    mfLink();
}

int ControlPointNumber(const CSObject* point)
{
    // Points are added at the head, so numbers run from the newest: after A, B and C have spawned,
    // C is 0, B is 1 and A is 2. A point's number shifts when another one spawns or leaves.
    int i = 0;
    for (CSObject* p = gDomination.mpPoints; p; p = p->target_obj, i++) {
        if (p == point)
            return i;
        // Bounds the walk should the chain ever close on itself.
        if (i > MAX_OBJECTS)
            break;
    }
    return -1;
}

void CS_Trigger_Object::mfSpawn()
{
    if (ObjectSubType != 666)
        return;
    // Control points exist in game type 5 alone; elsewhere the object marks itself freed before it
    // joins the list.
    if (gnGameType != 5) {
        freed = 1;
        return;
    }
    movetype = 0;
    solid = 1;
    s.renderfx |= 0x1000000;
    mfSetModel("level/whitemark.nmd");
    if (maxs[0] <= mins[0]) {
        // No mark model: a small box at the point.
        const float mn[3] = { -1, -1, -1 }, mx[3] = { 1, 1, 1 };
        mfSetMinMax(mn, mx);
    }
    mfLink();
    // One think serves the whole list, so the former head's timer is cleared when this point takes
    // over as head.
    if (CSObject* head = gDomination.mpPoints)
        head->nextthink = 0;
    // The scoring function is looked up by name. If it is not registered, think is null and no
    // time is set.
    think = reinterpret_cast<ThinkFunc>(FindCallbackByName("domination_scorethink"));
    nextthink = think ? gPrGlobals.time + 5 : 0;
    target_obj = gDomination.mpPoints;
    gDomination.mpPoints = this;
    char text[32];
    // Server variables hold text, so the count is read, raised by one and written back: "2"
    // becomes "3".
    snprintf(text, sizeof text, "%d", (int)GetVariableValue("sv_DomPoints") + 1);
    SetVariable("sv_DomPoints", text);
}

void CS_Trigger_Object::mfTouch(CSObject* other, SPlane*, SSurface*)
{
    if (ObjectSubType != 666 || !other || !other->ps)
        return;
    // Two bits per point: only the two teams own one.
    int team = other->mTeam;
    if (team != 1 && team != 2)
        return;
    // The former owner is kept for the test at the end: the capture sound plays when the owner
    // changes, not when the owning team touches its point again.
    int old = mTeam;
    mTeam = team;
    if (CWorld_Event* e = mfAddWorldEvent(&gServerEventHeap, 37, 0, 0.15f, 1.0f, 0, 0, 1024, 256)) {
        e->i_command = team;
        e->mfSetActorOwner(other);
    }
    if (team == 1) {
        mfSetModel("level/bluemark.nmd");
        s.icolor = 0xff1010;
    } else {
        mfSetModel("level/redmark.nmd");
        s.icolor = 0x1010ff;
    }
    s.renderfx |= 0x800000;
    int i = ControlPointNumber(this);
    // Each point has two bits at twice its number, holding 1 or 2 for the team and 0 for no owner.
    // With a value of 21 (points 0, 1 and 2 held by team 1), team 2 taking point 2 clears bits 4
    // and 5, leaving 5, then adds 32 to give 37.
    if (i >= 0 && i < MAX_STAT_POINTS) {
        unsigned long stat = strtoul(GetVariableString("sv_DomStat"), nullptr, 10);
        stat = (stat & ~(3ul << (2 * i))) | ((unsigned long)team << (2 * i));
        char text[32];
        snprintf(text, sizeof text, "%lu", stat);
        SetVariable("sv_DomStat", text);
    }
    if (old != team)
        G_GlobalSound(0, "teamplay/flagcapture.wav", 0.8f);
}

void CS_Trigger_Object::mfThink()
{
    // The head's callback is run with this point as its argument. Since mfSpawn clears the timer
    // of each former head, the newest point is the one that normally gets here.
    CSObject* head = gDomination.mpPoints;
    if (head && head->think)
        head->think(this);
}

// ---------------------------------------------------------------- jump pad

CS_JumpPad_Trigger_Object::CS_JumpPad_Trigger_Object() : launch_angles(), mangle() {}
CS_JumpPad_Trigger_Object::~CS_JumpPad_Trigger_Object() {}
int         CS_JumpPad_Trigger_Object::mfGetSize() { return (int)sizeof(CS_JumpPad_Trigger_Object); }
CClassInfo* CS_JumpPad_Trigger_Object::mfGetType() { return &msClassInfo; }
void        CS_JumpPad_Trigger_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_JumpPad_Trigger_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, gJumpPadKeyFields);
    CS_Trigger_Object::mfWriteMapKeys(f);
}

int CS_JumpPad_Trigger_Object::mfParseMapKey(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, gJumpPadKeyFields, nullptr) == 0)
        return 0;
    return CS_Trigger_Object::mfParseMapKey(key, value);
}

void CS_JumpPad_Trigger_Object::mfSpawn()
{
    if (!speed)
        speed = 1000;
    // The level gives mangle as angles. They are copied to launch_angles first, because
    // LaunchDirection then overwrites mangle with a direction; mfTouch needs the angles again.
    if (mangle[0] || mangle[1] || mangle[2]) {
        memcpy(launch_angles, mangle, sizeof mangle);
        LaunchDirection(launch_angles, mangle);
    } else {
        // Without angles the pad throws straight up, and a pitch of 90 says the same to mfTouch.
        // mangle becomes (0, 0, 1) and then (0, 0, 1000) at the default speed.
        launch_angles[0] = 90, launch_angles[1] = 0, launch_angles[2] = 0;
        mangle[0] = 0, mangle[1] = 0, mangle[2] = speed;
    }
    Normalize(mangle);
    for (int i = 0; i < 3; i++)
        mangle[i] *= speed;
    mfTriggerSpawn();
}

void CS_JumpPad_Trigger_Object::mfTouch(CSObject* other, SPlane*, SSurface*)
{
    if (!other || !IsLaunchable(other))
        return;
    float a[3];
    // The pad's present angles are added to the launch angles, so a pad that has been turned
    // throws in its new direction. For this reason the velocity is worked out again at every
    // touch.
    for (int i = 0; i < 3; i++)
        a[i] = WrapAngle(launch_angles[i] + angles[i]);
    LaunchDirection(a, mangle);
    Normalize(mangle);
    // The velocity is replaced, not added to, so how fast the object arrived makes no difference
    // to the throw.
    for (int i = 0; i < 3; i++)
        other->velocity[i] = mangle[i] *= speed;
    // The object is marked as off the ground and its trajectory is restarted from the present
    // time, since its velocity was changed from outside its own movement.
    other->flags = (other->flags & ~FL_ONGROUND) | FL_RESTARTTRAJ;
    other->launchTime = gPrGlobals.time;
    gServer.mfStartSound("misc/jumppad_1.wav", 0, 0x01, other, other->origin, nullptr, nullptr, 0, 0);
}

// ---------------------------------------------------------------- teleporter

CS_Teleport_Trigger_Object::~CS_Teleport_Trigger_Object() {}
CClassInfo* CS_Teleport_Trigger_Object::mfGetType() { return &msClassInfo; }
void        CS_Teleport_Trigger_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_Teleport_Trigger_Object::mfSpawn()
{
    movetype = 0;
    if (modelinfo.ModelName)
        mfSetModel(modelinfo.ModelName);
    // Bit 4 of spawnflags leaves the teleporter with solid 0 instead of 1. The destination is not
    // looked up here, as it may not have spawned yet; mfFindTarget does that.
    svflags |= SVF_NOCLIENT;
    solid = (spawnflags & 4) ? 0 : 1;
    mfLink();
}

void CS_Teleport_Trigger_Object::mfFindTarget()
{
    if (target)
        target_obj = G_PickTarget(target);
    // The live reference is set beside the pointer, so mfTouch can tell whether the destination
    // still exists before using it.
    mTargetRef.mfSet(target_obj);
}

void CS_Teleport_Trigger_Object::mfTouch(CSObject* other, SPlane*, SSurface*)
{
    if (!other || !IsLaunchable(other) || !target)
        return;
    // The destination may have gone since the level started.
    CSObject* dest = mTargetRef.mfCheck(target_obj);
    if (!dest)
        return;
    // Both sounds come before the move: the second needs the place the traveller is leaving, which
    // the copy below overwrites.
    mfPositionedSound(0, "misc/tele_out.wav", dest->origin, 0);
    mfPositionedSound(0, "misc/tele_in.wav", other->origin, 0);
    memcpy(other->origin, dest->origin, sizeof other->origin);
    other->mfLink();
    if (other->ps) {
        // The move falls back to the last free place when it starts stuck
        // (in a team-mate the telefrag spared): that is the destination now,
        // not the teleporter, or the player would pass through it again.
        memcpy(other->ps->old_origin, dest->origin, sizeof other->ps->old_origin);
        memcpy(other->ps->viewangles, dest->angles, sizeof dest->angles);
        // Telefragging comes after the move and the relink, as it works on the box at the new
        // place.
        TelefragBox(other);
        other->mfAddWorldEvent(&gServerEventHeap, 24, 6, 0.15f, 1.0f, 0, 0, 1024, 256);
    }
    // The angles are set before the velocity, because the exit direction is worked out from them.
    memcpy(other->angles, dest->angles, sizeof other->angles);
    // The destination's speed is an upper limit, not a fixed exit speed: with 100, a traveller at
    // 600 leaves at 100 and one at 50 stays at 50. Zero or less stops it.
    if (dest->speed <= 0) {
        other->velocity[0] = other->velocity[1] = other->velocity[2] = 0;
    } else {
        float v = VecLength(other->velocity);
        if (v > dest->speed)
            v = dest->speed;
        float fwd[3], r[3], u[3];
        AnglesToAxes(other->angles, fwd, r, u);
        // The exit is level: z is dropped and the rest is scaled back to unit length, so a tilted
        // destination does not slow the traveller.
        fwd[2] = 0;
        // A destination facing straight up or down has no level direction.
        float l = VecLength(fwd);
        for (int i = 0; i < 3; i++)
            other->velocity[i] = l > 1e-6f ? fwd[i] / l * v : 0;
    }
    // The bit is flipped rather than set, so each teleport changes renderfx even when the last one
    // left the bit on. The player state gets its copy below, after the flip.
    other->s.renderfx ^= 0x40000;
    other->flags |= FL_RESTARTTRAJ;
    other->launchTime = gPrGlobals.time;
    if (other->ps)
        other->ps->rfFlags = other->s.renderfx;
}

CS_Teleporter_Dest_Object::~CS_Teleporter_Dest_Object() {}

int CS_Teleporter_Dest_Object::mfParseMapKey(const char* key, const char* value)
{
    // A speed of 0 in the level looks the same as no speed at all, so the presence of the key is
    // noted here and its value is still parsed by the base class.
    if (key && !strcasecmp(key, "speed"))
        mbSpeedKey = true;
    return CS_Service_Object::mfParseMapKey(key, value);
}
CClassInfo* CS_Teleporter_Dest_Object::mfGetType() { return &msClassInfo; }
void        CS_Teleporter_Dest_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_Teleporter_Dest_Object::mfSpawn()
{
    svflags |= SVF_NOCLIENT;
    movetype = 0;
    solid = 0;
    // A teleporter finds its destination by name, so one without a targetname could not be
    // reached.
    if (!targetname) {
        gpSystem->mfPrintf(5, "CS_Teleporter_Dest_Object with no targetname at %s\n", G_VectorText(origin));
        freed = 1;
        return;
    }
    // The default applies when the level gave no speed; a written 0 stays 0 and stops travellers
    // in the teleporter's mfTouch.
    if (!speed && !mbSpeedKey)
        speed = 100;
    mfLink();
}

// ---------------------------------------------------------------- push volume

CS_Trigger_Push_Object::CS_Trigger_Push_Object() : gamma(0), exp_factor(0), push_vector(), push_vector_n()
{
    // Marks that the level gave no mangle. Zero could not serve, since zero angles are a valid
    // direction.
    push_vector[0] = push_vector[1] = push_vector[2] = -1313;
}
CS_Trigger_Push_Object::~CS_Trigger_Push_Object() {}
int         CS_Trigger_Push_Object::mfGetSize() { return (int)sizeof(CS_Trigger_Push_Object); }
CClassInfo* CS_Trigger_Push_Object::mfGetType() { return &msClassInfo; }
void        CS_Trigger_Push_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_Trigger_Push_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, gPushKeyFields);
    CS_Trigger_Object::mfWriteMapKeys(f);
}

int CS_Trigger_Push_Object::mfParseMapKey(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, gPushKeyFields, nullptr) == 0)
        return 0;
    return CS_Trigger_Object::mfParseMapKey(key, value);
}

int CS_Trigger_Push_Object::mfParseSaveField(const char* key, const char* value)
{
    // Saved fields use their own table, because after spawn push_vector is no longer what the map
    // key mangle means.
    if (mfSetFieldByName(key, value, gPushSaveFields, nullptr) == 0)
        return 0;
    return CS_Trigger_Object::mfParseSaveField(key, value);
}

void CS_Trigger_Push_Object::mfWriteSaveFields(FILE* f)
{
    CS_Trigger_Object::mfWriteSaveFields(f);
    mfWriteFields(f, gPushSaveFields, nullptr);
}

void CS_Trigger_Push_Object::mfSpawn()
{
    solid = 1;
    movetype = 0;
    svflags |= SVF_NOCLIENT;
    if (modelinfo.ModelName)
        mfSetModel(modelinfo.ModelName);
    if (!speed)
        speed = 1000;
    // One component with the mark is enough to count as not given, and the push then goes straight
    // up.
    if (push_vector[0] == -1313 || push_vector[1] == -1313 || push_vector[2] == -1313) {
        push_vector[0] = push_vector[1] = 0;
        push_vector[2] = speed;
    } else {
        // The angles are copied first, since push_vector is also the output and would be
        // overwritten while still being read.
        float a[3] = { push_vector[0], push_vector[1], push_vector[2] };
        LaunchDirection(a, push_vector);
    }
    // The factor is the logarithm of 1 - gamma: only 0..1 makes sense.
    if (gamma < 0 || gamma > 1) {
        gpSystem->mfPrintf(5, "CS_Trigger_Push_Object: bad gamma - %d!\n", (int)gamma);
        gamma = gamma < 0 ? 0 : 1;
    }
    // A negative gamma, set to 0 above, also ends up at 0.5, while one above 1 ends up at 1.
    if (gamma == 0)
        gamma = 0.5f;
    // The unit direction is kept beside the full push velocity: mfTouch measures speed along the
    // first and aims for the second.
    Normalize(push_vector);
    for (int i = 0; i < 3; i++) {
        push_vector_n[i] = push_vector[i];
        push_vector[i] *= speed;
    }
    // A gamma of 0.5 gives about 0.693. At 1 the logarithm would be of zero, so infinity is stored
    // outright and mfTouch takes it to mean the full push at once.
    exp_factor = gamma < 1 ? -logf(1 - gamma) : INFINITY;
    mfLink();
}

void CS_Trigger_Push_Object::mfTouch(CSObject* other, SPlane*, SSurface*)
{
    if (!other || !IsLaunchable(other))
        return;
    // The object's present speed along the push direction; the sideways part is left alone.
    float vn = push_vector_n[0] * other->velocity[0] + push_vector_n[1] * other->velocity[1] +
               push_vector_n[2] * other->velocity[2];
    float k = 1;
    // k is the share of the missing speed added in this frame, and it grows with frame time. A
    // factor of 0.693 and a frame of 0.1 s give x = 0.0693 and k of about 0.065, so an object at
    // rest in a push of 1000 gains about 65. An infinite factor skips the sum, which would not be
    // a number at a frame time of 0, and keeps k at 1.
    if (std::isfinite(exp_factor)) {
        float x = exp_factor * gPrGlobals.frametime;
        k = 1 - 1 / (1 + x + x * x * x);
        if (k > 1)
            k = 1;
    }
    // The change below pulls the speed along the push towards the set value from either side, so
    // an object already faster than the push is slowed.
    other->flags |= FL_RESTARTTRAJ;
    for (int i = 0; i < 3; i++)
        other->velocity[i] += k * (push_vector[i] - vn * push_vector_n[i]);
}

// ---------------------------------------------------------------- plain triggers

void InitTrigger(CSObject* self)
{
    self->solid = 1;
    self->movetype = 0;
    if (self->modelinfo.ModelName)
        self->mfSetModel(self->modelinfo.ModelName);
    // This assignment drops any other server flags, unlike the spawn functions that add the bit.
    // Linking is left to the caller.
    self->svflags = SVF_NOCLIENT;
}

// Zero in nextthink is what multi_trigger takes as ready to fire again.
void multi_wait(CSObject* self) { self->nextthink = 0; }
void FreeThink(CSObject* self) { self->freed = 1; }

void multi_trigger(CSObject* self)
{
    // A pending think means that the trigger is still waiting or about to be freed, so this firing
    // is dropped.
    if (self->nextthink != 0)
        return;
    CSObject* act = self->activator;
    // Firing the targets can free this very trigger, so a live reference is taken first and
    // checked before self is used again.
    SLiveRef me;
    me.mfSet(self);
    G_UseTargets(self, act);
    if (!me.mfGet())
        return;
    if (self->message && act && act->client) {
        if (self->wait > 0)
            gServer.mfCenterPrintfTime(act->client, self->wait, "%s", self->message);
        else
            gServer.mfCenterPrintf(act->client, "%s", self->message);
    }
    // A positive wait re-arms the trigger: fired at 10 with a wait of 5, it is ready at 15. Zero
    // or less makes it fire once; it is freed 0.1 s later, not here, while its callers may still
    // be using it. Until then the pending time also blocks use.
    if (self->wait > 0) {
        self->think = multi_wait;
        self->nextthink = gPrGlobals.time + self->wait;
    } else {
        self->touch = nullptr;
        self->think = FreeThink;
        self->nextthink = gPrGlobals.time + 0.1f;
    }
}

void Use_Multi(CSObject* self, CSObject*, CSObject* activator)
{
    self->activator = activator;
    multi_trigger(self);
}

void Touch_Multi(CSObject* self, CSObject* other, SPlane*, SSurface*)
{
    if (!other)
        return;
    // Bit 2 of spawnflags shuts players out, and bit 1 lets monsters in. Anything else does not
    // fire the trigger.
    bool player = (other->classname && !strcmp(other->classname, "player")) || other->ObjectType == 41;
    if (player) {
        if (self->spawnflags & 2)
            return;
    } else if (!((other->svflags & SVF_MONSTERCLIP) && (self->spawnflags & 1))) {
        return;
    }
    self->activator = other;
    multi_trigger(self);
}

void trigger_enable(CSObject* self, CSObject*, CSObject*)
{
    // The first use just switches the trigger on; with use replaced by Use_Multi, the next one
    // fires it.
    self->solid = 1;
    self->use = Use_Multi;
    self->mfLink();
}

void trigger_relay_use(CSObject* self, CSObject*, CSObject* activator) { G_UseTargets(self, activator); }

void hurt_use(CSObject* self, CSObject*, CSObject*)
{
    // Each use switches the volume on or off, and it is relinked so that the new solid state takes
    // hold.
    self->solid = self->solid ? 0 : 1;
    self->mfLink();
    if (!(self->spawnflags & 2))
        self->use = nullptr;
}

void hurt_touch(CSObject* self, CSObject* other, SPlane*, SSurface*)
{
    if (!other || !other->takedamage || self->nextthink > gPrGlobals.time)
        return;
    // nextthink serves as the damage timer: the volume hurts again after 1 s with bit 0x10,
    // otherwise after 0.1 s.
    self->nextthink = gPrGlobals.time + ((self->spawnflags & 0x10) ? 1.0f : 0.1f);
    gDamageKind = 23;
    // Bit 8 of spawnflags times 4 gives 32 for the ninth argument, or 0 when the bit is clear.
    ApplyDamage(other, self, self, gZeroVector, other->origin, gZeroVector, self->dmg, (int)self->dmg,
                (self->spawnflags & 8) * 4, LOC_UNKNOWN, 0, -1);
}

void delay_think(CSObject* self)
{
    // delay_use does not keep who used it, so the targets fire without an activator. Clearing
    // nextthink lets the next use start a new delay.
    G_UseTargets(self, nullptr);
    self->nextthink = 0;
    self->think = nullptr;
}

void delay_use(CSObject* self, CSObject*, CSObject*)
{
    // Uses during a running delay are dropped and do not extend it.
    if (self->nextthink != 0)
        return;
    self->think = delay_think;
    self->nextthink = gPrGlobals.time + self->wait;
}

void path_corner_touch(CSObject* self, CSObject* other, SPlane*, SSurface*)
{
    if (!other || other->enemy || !self->target)
        return;
    // Trains and other pushers take their corners themselves: a brush mover's
    // origin is no corner of its box, and the jump would throw it off its path.
    if (other->movetype == 7 || other->movetype == 12)
        return;
    // A jump is made when the next corner is a teleport corner (bit 1). The traveller's feet are
    // set level with the bottom of that corner's box: for a corner at z 100 with mins -8 and a
    // traveller with mins -24, its origin goes to 116 and its feet to 92.
    CSObject* next = G_PickTarget(self->target);
    if (next && (next->spawnflags & 1)) {
        float o[3] = { next->origin[0], next->origin[1], next->origin[2] + next->mins[2] - other->mins[2] };
        memcpy(other->origin, o, sizeof o);
        other->mfLink();
    }
}

// Registration makes these functions available by name, the way the control point looks up its
// scoring think.
REGISTER_CALLBACK(path_corner_touch);
REGISTER_CALLBACK(InitTrigger);
REGISTER_CALLBACK(multi_wait);
REGISTER_CALLBACK(FreeThink);
REGISTER_CALLBACK(multi_trigger);
REGISTER_CALLBACK(Use_Multi);
REGISTER_CALLBACK(Touch_Multi);
REGISTER_CALLBACK(trigger_enable);
REGISTER_CALLBACK(trigger_relay_use);
REGISTER_CALLBACK(hurt_use);
REGISTER_CALLBACK(hurt_touch);
REGISTER_CALLBACK(delay_think);
REGISTER_CALLBACK(delay_use);

// ---------------------------------------------------------------- spawn functions

void SpawnTriggerMultiple(CSObject* self)
{
    // Only a wait of exactly 0 gets the default; a negative one is kept, since it means fire once.
    if (!self->wait)
        self->wait = 0.2f;
    self->svflags |= SVF_NOCLIENT;
    self->touch = Touch_Multi;
    self->movetype = 0;
    // Bit 4 starts the trigger switched off: it cannot be touched until trigger_enable has run.
    if (self->spawnflags & 4) {
        self->solid = 0;
        self->use = trigger_enable;
    } else {
        self->solid = 1;
        self->use = Use_Multi;
    }
    if (self->modelinfo.ModelName)
        self->mfSetModel(self->modelinfo.ModelName);
    self->mfLink();
}

void SpawnTriggerOnce(CSObject* self)
{
    // For this trigger bit 1 means start switched off, but Touch_Multi would read it as letting
    // monsters in, so it is moved to bit 4: flags of 3 become 6.
    if (self->spawnflags & 1) {
        self->spawnflags &= ~1;
        self->spawnflags |= 4;
    }
    // A negative wait sends multi_trigger down the path that frees the trigger after one firing.
    self->wait = -1;
    SpawnTriggerMultiple(self);
}

// A relay has no box or wait: it acts through use alone, passing the activator on each time.
void SpawnTriggerRelay(CSObject* self) { self->use = trigger_relay_use; }

void SpawnTriggerHurt(CSObject* self)
{
    InitTrigger(self);
    self->touch = hurt_touch;
    if (!self->dmg)
        self->dmg = 5;
    // InitTrigger has set solid to 1, so the choice to start switched off (bit 1) has to come
    // after it.
    self->solid = (self->spawnflags & 1) ? 0 : 1;
    if (self->spawnflags & 2)
        self->use = hurt_use;
    self->mfLink();
}

void SpawnTriggerDelay(CSObject* self)
{
    // A delay of 0 counts as missing and is replaced by 5 s after a warning.
    if (!self->wait) {
        gpSystem->mfPrintf(5, "trigger_delay without wait time at %s\n", G_VectorText(self->origin));
        self->wait = 5;
    }
    self->solid = 0;
    self->use = delay_use;
    self->mfLink();
}

void SpawnPathCorner(CSObject* self)
{
    if (!self->targetname) {
        gpSystem->mfPrintf(5, "path_corner with no targetname at %s\n", G_VectorText(self->origin));
        // The object is gone after this call, so the function must return without touching it.
        G_FreeObject(self);
        return;
    }
    // The corner has no model, so its touch box is set by hand, 16 units on each side.
    const float mn[3] = { -8, -8, -8 }, mx[3] = { 8, 8, 8 };
    self->mfSetMinMax(mn, mx);
    self->solid = 1;
    self->svflags |= SVF_NOCLIENT;
    self->touch = path_corner_touch;
    self->mfLink();
}
