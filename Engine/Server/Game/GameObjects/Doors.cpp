/*
 * Moves sliding and rotating doors between two end positions, with their sounds, targets, damage
 * and area portals. Each mfSpawn works out both ends and schedules a first think, which either
 * lays a trigger volume around the team or fits the team's speed. Touch_DoorTrigger2 goes through
 * mfUse, which sends the doors of the team chain into mfGoUp or mfGoDown; those start a move and
 * name the think state that mfThink runs on arrival. moveinfo.state ties the steps together, and
 * its bottom is the position held after spawning, even for a door that starts open.
 */
#include "Engine/Server/Game/GameObjects/Doors.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/NamedCallback.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPhysic.h"
#include "Engine/Server/StringPool.h"

extern CVariable g_usedefaultMGMsounds;
extern CVariable g_DefaultDoorRunSound;
extern CVariable g_DefaultDoorStartSound;
extern CVariable g_DefaultDoorStopSound;
extern CVariable g_DefaultDoorStaiSound;
extern CVariable g_DefaultDoorBlockSound;

CClassInfo CS_MGM_Door_Object::msClassInfo("CS_MGM_Door_Object", &CS_MovedGeomModel_Object::msClassInfo);
CClassInfo CS_MGM_RotDoor_Object::msClassInfo("CS_MGM_RotDoor_Object", &CS_MGM_Door_Object::msClassInfo);

static CFactoryRegistrar gaDoorNames[] = {
    CFactoryRegistrar(MakeSObject<CS_MGM_Door_Object>, GetSObjectRegistry(), "func_door", 77, 0,
                      &CS_MGM_Door_Object::msClassInfo),
    CFactoryRegistrar(MakeSObject<CS_MGM_RotDoor_Object>, GetSObjectRegistry(), "func_door_rotating", 80, 0,
                      &CS_MGM_RotDoor_Object::msClassInfo),
};

REGISTER_CALLBACK(Touch_DoorTrigger2);

// The rotating door both parses and writes its map keys through this table, so a row added here
// takes effect in both directions. The null row marks the end and has to stay last.
const SFieldDesc RotDoorKeyFields[] = {
    { "distance", NORVA_OFFSETOF(CS_MGM_RotDoor_Object, distance), F_FLOAT, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

namespace {

// Bits of spawnflags. With neither axis bit a rotating door turns on angle index 1, and with both
// set DOOR_Z_AXIS wins, because mfSpawn tests it first.
enum
{
    DOOR_START_OPEN   = 0x1,
    DOOR_REVERSE      = 0x2,
    DOOR_CRUSHER      = 0x4,
    DOOR_NOMONSTER    = 0x8,
    DOOR_TOGGLE       = 0x20,
    DOOR_X_AXIS       = 0x80,
    DOOR_Z_AXIS       = 0x40,
    DOOR_FIRE_AT_TOP  = 0x1000,
    DOOR_FIRE_AT_BOTTOM = 0x2000,
    DOOR_FIRE_OPENING = 0x4000,
    DOOR_FIRE_CLOSING = 0x8000,
};

// A rules variable's text; its default while it is not registered.
const char* VariableText(CVariable& v)
{
    return v.mfIsRegistered() ? v.mpString : v.mpDefault;
}

// A sound already set on the door wins. When the variable's text is null or empty the name stays
// null, which later tests such as the one on blocksound take as no sound.
void DefaultSound(const char*& name, CVariable& v)
{
    if (name)
        return;
    const char* text = VariableText(v);
    if (text && *text)
        name = CopyString(text);
}

} // namespace

// Null gives false. Health is not looked at here: Touch_DoorTrigger2 checks it beforehand, while
// mfBlocked accepts a body of any health.
bool IsMoverUser(CSObject* obj)
{
    return obj && ((obj->svflags & SVF_MONSTERCLIP) || obj->client || obj->ObjectType == 41);
}

// ---------------------------------------------------------------- door

CS_MGM_Door_Object::CS_MGM_Door_Object() : doorModelName(nullptr) {}
CS_MGM_Door_Object::~CS_MGM_Door_Object() {}
int         CS_MGM_Door_Object::mfGetSize() { return (int)sizeof(CS_MGM_Door_Object); }
CClassInfo* CS_MGM_Door_Object::mfGetType() { return &msClassInfo; }
void        CS_MGM_Door_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

// The spawn position becomes the start and the end lies along movedir. Keys left at zero get
// defaults, so a map cannot ask for zero speed, wait, lip or damage; negative values pass through
// and carry a meaning of their own for wait and dmg.
void CS_MGM_Door_Object::mfSpawn()
{
    // An unregistered variable is judged by its default text, converted with atoi, instead of by
    // mnValue.
    if (g_usedefaultMGMsounds.mfIsRegistered() ? g_usedefaultMGMsounds.mnValue != 0
                                               : atoi(g_usedefaultMGMsounds.mpDefault) != 0) {
        DefaultSound(runsound, g_DefaultDoorRunSound);
        DefaultSound(stopsound, g_DefaultDoorStopSound);
        DefaultSound(startsound, g_DefaultDoorStartSound);
        DefaultSound(staisound, g_DefaultDoorStaiSound);
        DefaultSound(blocksound, g_DefaultDoorBlockSound);
    }
    // Comes after the defaults are filled in, so that those names are set by the time the sounds
    // are precached.
    mfPrecacheSounds(true);
    // Keeps the pause within 0.1 to 10: an unset 0 becomes 0.1 and 30 becomes 10.
    if (blocksound)
        blocksoundpause = fminf(fmaxf(blocksoundpause, 0.1f), 10.0f);
    if (staisound)
        mfLoopSound(staisound);

    mfJoinMoverList();
    G_SetMoveDir(angles, movedir);
    movetype = MOVETYPE_PUSH;
    solid = 4;
    mfSetModel(modelinfo.ModelName);

    if (!speed)
        speed = 100;
    moveinfo.accel = moveinfo.decel = speed;
    // A wait of 0 turns into 3, but -1 survives and keeps mfHitTop from scheduling the way back.
    if (!wait)
        wait = 3;
    if (!lip)
        lip = 8;
    moveinfo.lip = lip;
    // A negative dmg is kept, and mfBlocked then deals no damage since it asks for dmg above 0.
    if (!dmg)
        dmg = 2;

    memcpy(moveinfo.start_origin, origin, sizeof origin);
    float size[3];
    for (int i = 0; i < 3; i++)
        size[i] = maxs[i] - mins[i];
    // The travel is the door's size along movedir less the lip that stays showing. For movedir
    // (1,0,0), a size of 64 x 16 x 128 and a lip of 8 it is 56, so an origin x of 100 gives an end
    // x of 156. A negative lip lengthens the travel.
    float dist = fabsf(movedir[0]) * size[0] + fabsf(movedir[1]) * size[1] + fabsf(movedir[2]) * size[2] - lip;
    moveinfo.distance = dist;
    for (int i = 0; i < 3; i++)
        moveinfo.end_origin[i] = moveinfo.start_origin[i] + movedir[i] * dist;
    mfLink();

    // The door is put at its far end and the two ends are swapped, so for this door the bottom is
    // open and the top is shut. That is why the portal calls in the move and arrival methods test
    // DOOR_START_OPEN.
    if (spawnflags & DOOR_START_OPEN) {
        gServer.mWorld.mfSetAreaPortal(this, 1);
        mfSetOrigin(moveinfo.end_origin);
        float t[3];
        memcpy(t, moveinfo.start_origin, sizeof t);
        memcpy(moveinfo.start_origin, moveinfo.end_origin, sizeof t);
        memcpy(moveinfo.end_origin, t, sizeof t);
        mfLink();
    }

    moveinfo.state = MOVE_STATE_BOTTOM;
    if (health)
        takedamage = 1;
    moveinfo.speed = speed;
    moveinfo.wait = wait;
    // Equal start and end angles: a sliding door does not turn.
    memcpy(moveinfo.start_angles, angles, sizeof angles);
    memcpy(moveinfo.end_angles, angles, sizeof angles);
    // Only a door with neither health nor targetname gets a trigger volume that opens it on
    // approach; one that can be shot or is named by another object just fits the team speed.
    mfThinkIn(0.1f, !health && !targetname ? (int)DOOR_SPAWN_TRIGGER : (int)MGM_FIT_TEAM_SPEED);
    doorModelName = modelinfo.ModelName;
}

// The states from DOOR_SPAWN_TRIGGER upward belong to the door. Any other id goes to the base
// class, which has to keep receiving them for the shared move steps.
void CS_MGM_Door_Object::mfThink()
{
    switch (think_func_id) {
    case DOOR_SPAWN_TRIGGER: mfSpawnDoorTrigger(); break;
    case DOOR_HIT_TOP: mfHitTop(); break;
    case DOOR_HIT_BOTTOM: mfHitBottom(); break;
    case DOOR_GO_DOWN: mfGoDown(); break;
    default: CS_MovedGeomModel_Object::mfThink(); break;
    }
}

// One volume serves the whole team: slaves leave at once and the master joins the boxes of its
// chain. The guard count ends the walk even if the chain loops.
void CS_MGM_Door_Object::mfSpawnDoorTrigger()
{
    if (flags & FL_TEAMSLAVE)
        return;
    float mn[3], mx[3];
    memcpy(mn, absmin, sizeof mn);
    memcpy(mx, absmax, sizeof mx);
    int guard = 0;
    for (CSObject* o = teamchain; o && guard < MAX_OBJECTS; o = o->teamchain, guard++)
        for (int i = 0; i < 3; i++) {
            mn[i] = fminf(mn[i], o->absmin[i]);
            mx[i] = fmaxf(mx[i], o->absmax[i]);
        }
    // Widens the box in x and y only. A team reaching from x 0 to 64 gets a trigger from -60 to
    // 124, with its height unchanged.
    for (int i = 0; i < 2; i++) {
        mn[i] -= 60;
        mx[i] += 60;
    }
    if (CSObject* t = gServer.mfSpawnObject(71, 0, 0)) {
        t->mfSetMinMax(mn, mx);
        // Touch_DoorTrigger2 finds the door through this owner; without it a touch would do
        // nothing.
        t->owner = this;
        t->solid = 1;
        t->movetype = MOVETYPE_NONE;
        t->classname = "door_trigger";
        t->touch = Touch_DoorTrigger2;
        t->mfLink();
    }
    mfFitTeamSpeed();
}

void Touch_DoorTrigger2(CSObject* self, CSObject* other, SPlane*, SSurface*)
{
    if (!self || !other || other->health <= 0 || !IsMoverUser(other))
        return;
    CS_MGM_Door_Object* door = dynamic_cast<CS_MGM_Door_Object*>(self->owner);
    if (!door || !IsLiveObject(door))
        return;
    // DOOR_NOMONSTER turns away monsters only; an object that also has a client still passes.
    if ((other->svflags & SVF_MONSTERCLIP) && !other->client && (door->spawnflags & DOOR_NOMONSTER))
        return;
    if (gPrGlobals.time < self->touch_debounce_time)
        return;
    // The delay is kept on the trigger, so all who stand in it share one use per second. While the
    // door is at the top, each such use renews its wait, or closes it when DOOR_TOGGLE is set.
    self->touch_debounce_time = gPrGlobals.time + 1.0f;
    door->mfUse(other, other);
}

void CS_MGM_Door_Object::mfUse(CSObject*, CSObject* act)
{
    if (flags & FL_TEAMSLAVE)
        return;
    mfSetActivator(act);
    // Decided once from the master's state, so that every door of the chain is sent the same way
    // even if their states differ. Without DOOR_TOGGLE a use can only open.
    bool close = (spawnflags & DOOR_TOGGLE) &&
                 (moveinfo.state == MOVE_STATE_UP || moveinfo.state == MOVE_STATE_TOP);
    int guard = 0;
    for (CSObject* o = this; o && guard < MAX_OBJECTS; o = o->teamchain, guard++) {
        CS_MGM_Door_Object* d = dynamic_cast<CS_MGM_Door_Object*>(o);
        if (!d)
            continue;
        if (close)
            d->mfGoDown();
        else
            d->mfGoUp(act);
    }
}

void CS_MGM_Door_Object::mfGoUp(CSObject* act)
{
    int was = moveinfo.state;
    if (was == MOVE_STATE_UP)
        return;
    // Already at the top, so just the pending return is put off: with a wait of 3, a use at time
    // 20 moves it to 23. A negative wait has no return to put off.
    if (was == MOVE_STATE_TOP) {
        if (moveinfo.wait >= 0)
            nextthink = gPrGlobals.time + moveinfo.wait;
        return;
    }
    float centre[3];
    mfBoxCentre(centre);
    mfLoopSound(runsound);
    mfPlaySound(startsound, centre);
    // The state is set before the move: a move too short for a step ends
    // within the call and leaves the door at the top.
    moveinfo.state = MOVE_STATE_UP;
    // The class info is compared for identity, so a class derived from the rotating door with its
    // own mfGetType would take the sliding branch.
    if (mfGetType() == &CS_MGM_RotDoor_Object::msClassInfo)
        mfRotateTo(moveinfo.end_angles, DOOR_HIT_TOP);
    else
        mfMoveTo(moveinfo.end_origin, DOOR_HIT_TOP);
    if (target && (spawnflags & DOOR_FIRE_OPENING))
        G_UseTargets(this, act);
    // A closing door that turns round midway still has its portal open, since mfHitBottom is what
    // shuts it; hence the test of the state held before this call.
    if (mfIsPlainDoor() && !(spawnflags & DOOR_START_OPEN) && was == MOVE_STATE_BOTTOM)
        gServer.mWorld.mfSetAreaPortal(this, 1);
    mfLink();
}

void CS_MGM_Door_Object::mfGoDown()
{
    // Refills the health and takes damage again, so a door that was shot open can be shot again.
    if (max_health) {
        takedamage = 1;
        health = max_health;
    }
    int was = moveinfo.state;
    moveinfo.state = MOVE_STATE_DOWN;
    float centre[3];
    mfBoxCentre(centre);
    mfLoopSound(runsound);
    mfPlaySound(startsound, centre);
    if (target && (spawnflags & DOOR_FIRE_CLOSING))
        G_UseTargets(this, mfActivator());
    if (mfGetType() == &CS_MGM_RotDoor_Object::msClassInfo)
        mfRotateTo(moveinfo.start_angles, DOOR_HIT_BOTTOM);
    else
        mfMoveTo(moveinfo.start_origin, DOOR_HIT_BOTTOM);
    // With the ends swapped, leaving the top is the moment this door begins to open.
    if (mfIsPlainDoor() && (spawnflags & DOOR_START_OPEN) && was == MOVE_STATE_TOP)
        gServer.mWorld.mfSetAreaPortal(this, 1);
    mfLink();
}

// At either end: the run loop stops, the stop sound plays at the door's
// middle, and the standing loop starts when the door has one.
void CS_MGM_Door_Object::mfArrivalSounds()
{
    float centre[3];
    mfBoxCentre(centre);
    mfLoopSound(nullptr);
    mfPlaySound(stopsound, centre);
    if (staisound)
        mfLoopSound(staisound);
}

void CS_MGM_Door_Object::mfHitTop()
{
    mfPostWorldEvent(2, 1, 10, 10);
    moveinfo.state = MOVE_STATE_TOP;
    if (gReferenceMap.mfGetPointCount() > 0)
        gReferenceMap.mfUpdateCarriedPoints(this);
    mfArrivalSounds();
    if (target && (spawnflags & DOOR_FIRE_AT_TOP))
        G_UseTargets(this, mfActivator());
    // The top of a door that started open is its shut position, so the portal closes here and not
    // in mfHitBottom.
    if (mfIsPlainDoor() && (spawnflags & DOOR_START_OPEN))
        gServer.mWorld.mfSetAreaPortal(this, 0);
    // Nothing else brings the door back by itself: a toggle door, one with a cargoMover or one
    // with a negative wait stays until it is used or blocked.
    if (!(spawnflags & DOOR_TOGGLE) && !cargoMover && moveinfo.wait >= 0)
        mfThinkIn(moveinfo.wait, DOOR_GO_DOWN);
}

void CS_MGM_Door_Object::mfHitBottom()
{
    mfArrivalSounds();
    if (target && (spawnflags & DOOR_FIRE_AT_BOTTOM))
        G_UseTargets(this, mfActivator());
    mfPostWorldEvent(2, 0, 10, 10);
    moveinfo.state = MOVE_STATE_BOTTOM;
    if (gReferenceMap.mfGetPointCount() > 0)
        gReferenceMap.mfUpdateCarriedPoints(this);
    if (mfIsPlainDoor() && !(spawnflags & DOOR_START_OPEN))
        gServer.mWorld.mfSetAreaPortal(this, 0);
}

void CS_MGM_Door_Object::mfTouch(CSObject* other, SPlane*, SSurface*)
{
    if (!other || !other->client || other->health <= 0)
        return;
    if (gPrGlobals.time < touch_debounce_time)
        return;
    // The time is stored on the door, so a message shown to one player also holds it back from the
    // others for five seconds.
    touch_debounce_time = gPrGlobals.time + 5.0f;
    if (message)
        gServer.mfCenterPrintf(other->client, "%s", message);
}

void CS_MGM_Door_Object::mfBlocked(CSObject* other)
{
    if (!other)
        return;
    // An object of this type is marked freed and the door goes on in its direction; it is neither
    // damaged nor a reason to reverse.
    if (other->ObjectType == 55) {
        other->freed = 1;
    } else {
        if (!IsMoverUser(other))
            return;
        if (dmg > 0) {
            gDamageKind = 0;
            ApplyDamage(other, this, this, nullptr, other->origin, nullptr, dmg, 1, 0, LOC_UNKNOWN, 0, -1);
        }
        float centre[3];
        mfBoxCentre(centre);
        mfBlockSound(centre);
        mfPostWorldEvent(2, 4, 0.2f, 1.0f, other);
        // A crusher, or a door that never returns by itself, keeps pushing and leaves its think
        // time alone.
        if ((spawnflags & DOOR_CRUSHER) || moveinfo.wait < 0)
            return;
        if (moveinfo.state == MOVE_STATE_DOWN)
            mfGoUp(mfActivator());
        else
            mfGoDown();
    }
    nextthink = gPrGlobals.time + 0.1f;
}

// ---------------------------------------------------------------- rotating door

CS_MGM_RotDoor_Object::CS_MGM_RotDoor_Object() : distance(0) {}
CS_MGM_RotDoor_Object::~CS_MGM_RotDoor_Object() {}
int         CS_MGM_RotDoor_Object::mfGetSize() { return (int)sizeof(CS_MGM_RotDoor_Object); }
CClassInfo* CS_MGM_RotDoor_Object::mfGetType() { return &msClassInfo; }
void        CS_MGM_RotDoor_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_MGM_RotDoor_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, RotDoorKeyFields);
    CS_MGM_Door_Object::mfWriteMapKeys(f);
}

int CS_MGM_RotDoor_Object::mfParseMapKey(const char* key, const char* value)
{
    // Zero means the key was found in the door's own table; other keys pass on to the sliding
    // door's parser.
    if (mfSetFieldByName(key, value, RotDoorKeyFields, nullptr) == 0)
        return 0;
    return CS_MGM_Door_Object::mfParseMapKey(key, value);
}

// Does its own setup without calling the sliding door's mfSpawn, so default sounds are not filled
// in. The closed pose is zero angles, and movedir holds a signed axis in angle order instead of a
// direction of travel.
void CS_MGM_RotDoor_Object::mfSpawn()
{
    mfPrecacheSounds(false);
    if (staisound)
        mfLoopSound(staisound);
    mfJoinMoverList();
    memset(angles, 0, sizeof angles);
    memset(movedir, 0, sizeof movedir);
    if (spawnflags & DOOR_Z_AXIS)
        movedir[2] = 1;
    else if (spawnflags & DOOR_X_AXIS)
        movedir[0] = 1;
    else
        movedir[1] = 1;
    if (spawnflags & DOOR_REVERSE)
        for (float& v : movedir)
            v = -v;
    if (!distance)
        distance = 90;
    memset(moveinfo.start_angles, 0, sizeof moveinfo.start_angles);
    // With the default distance of 90 and only DOOR_REVERSE set, movedir is (0,-1,0) and the end
    // angles are (0,-90,0).
    for (int i = 0; i < 3; i++)
        moveinfo.end_angles[i] = movedir[i] * distance;
    moveinfo.distance = distance;
    movetype = MOVETYPE_PUSH;
    solid = 4;
    mfSetModel(modelinfo.ModelName);
    if (!speed)
        speed = 100;
    if (!wait)
        wait = 3;
    if (!dmg)
        dmg = 2;
    // Accel and decel follow the speed, so the door keeps the constant-speed path.
    moveinfo.accel = moveinfo.decel = speed;
    if (spawnflags & DOOR_START_OPEN) {
        memcpy(angles, moveinfo.end_angles, sizeof angles);
        float t[3];
        memcpy(t, moveinfo.start_angles, sizeof t);
        memcpy(moveinfo.start_angles, moveinfo.end_angles, sizeof t);
        memcpy(moveinfo.end_angles, t, sizeof t);
        // The ends were swapped, so the sign flips to keep movedir pointing from start to end.
        for (float& v : movedir)
            v = -v;
    }
    if (health) {
        takedamage = 1;
        // Remembered for mfGoDown, which refills health from it.
        max_health = health;
    }
    moveinfo.speed = speed;
    moveinfo.wait = wait;
    memcpy(moveinfo.start_origin, origin, sizeof origin);
    memcpy(moveinfo.end_origin, origin, sizeof origin);
    moveinfo.state = MOVE_STATE_BOTTOM;
    mfLink();
    mfThinkIn(0.1f, !health && !targetname ? (int)DOOR_SPAWN_TRIGGER : (int)MGM_FIT_TEAM_SPEED);
    doorModelName = modelinfo.ModelName;
}
