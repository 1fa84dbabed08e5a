/*
 * Runs a lift between its placed height and a lowered position. Spawning scales the map's speeds,
 * derives both end points and creates a separate trigger object owned by the platform. A living
 * client touching that trigger starts the climb. Each move names the think id that marks its
 * arrival, and arriving at the top schedules the descent. Touching and blocking decide by
 * moveinfo.state, so it must change together with every move.
 */
#include "Engine/Server/Game/GameObjects/Platforms.h"
#include <cstring>
#include "Engine/Server/Game/GameObjects/Doors.h"
#include "Engine/Server/Game/GameObjects/NamedCallback.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPhysic.h"

CClassInfo CS_MGM_Plat_Object::msClassInfo("CS_MGM_Plat_Object", &CS_MovedGeomModel_Object::msClassInfo);

static CFactoryRegistrar gPlatName(MakeSObject<CS_MGM_Plat_Object>, GetSObjectRegistry(), "func_plat", 78, 0,
                                   &CS_MGM_Plat_Object::msClassInfo);

REGISTER_CALLBACK(Touch_Plat_Center);

const SFieldDesc PlatKeyFields[] = {
    { "height", NORVA_OFFSETOF(CS_MGM_Plat_Object, height), F_FLOAT, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

enum { PLAT_LOW_TRIGGER = 0x1 };

CS_MGM_Plat_Object::CS_MGM_Plat_Object() : height(0) {}
CS_MGM_Plat_Object::~CS_MGM_Plat_Object() {}
int         CS_MGM_Plat_Object::mfGetSize() { return (int)sizeof(CS_MGM_Plat_Object); }
CClassInfo* CS_MGM_Plat_Object::mfGetType() { return &msClassInfo; }
void        CS_MGM_Plat_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_MGM_Plat_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, PlatKeyFields);
    CS_MovedGeomModel_Object::mfWriteMapKeys(f);
}

int CS_MGM_Plat_Object::mfParseMapKey(const char* key, const char* value)
{
    // A result of 0 means the key was taken here; other keys go to the base class.
    if (mfSetFieldByName(key, value, PlatKeyFields, nullptr) == 0)
        return 0;
    return CS_MovedGeomModel_Object::mfParseMapKey(key, value);
}

void CS_MGM_Plat_Object::mfSpawn()
{
    mfJoinMoverList();
    memset(angles, 0, sizeof angles);
    solid = 4;
    movetype = MOVETYPE_PUSH;
    mfSetModel(modelinfo.ModelName);

    // Platforms move on the accelerated path: every speed is per 0.1 s step.
    speed = speed ? speed * 0.1f : 20;
    // The fallback 5 is already per step, so a map value of 50 gives the same result.
    moveinfo.accel = moveinfo.accel ? moveinfo.accel * 0.1f : 5;
    moveinfo.decel = moveinfo.decel ? moveinfo.decel * 0.1f : 5;
    if (!dmg)
        dmg = 2;
    // A lip of 0 counts as unset and becomes 8.
    if (!lip)
        lip = 8;
    moveinfo.lip = lip;

    memcpy(moveinfo.start_origin, origin, sizeof origin);
    memcpy(moveinfo.end_origin, origin, sizeof origin);
    // Without a height, the travel is the box height less the lip: 128 tall with lip 8 lowers by
    // 120.
    if (height)
        moveinfo.end_origin[2] = origin[2] - height;
    else
        moveinfo.end_origin[2] = origin[2] - ((maxs[2] - mins[2]) - lip);
    moveinfo.distance = moveinfo.start_origin[2] - moveinfo.end_origin[2];

    // Reads the end points and lip, so it has to follow them.
    mfSpawnInsideTrigger();

    if (!targetname) {
        // Lowered from the start: placed there, not moved.
        mfSetOrigin(moveinfo.end_origin);
        moveinfo.state = MOVE_STATE_BOTTOM;
    } else {
        // A named platform stays at its placed height. Touch_Plat_Center ignores this state, so it
        // waits for mfUse to send it down.
        moveinfo.state = MOVE_STATE_UP;
    }
    mfLink();
    moveinfo.speed = speed;
    memcpy(moveinfo.start_angles, angles, sizeof angles);
    memcpy(moveinfo.end_angles, angles, sizeof angles);
}

void CS_MGM_Plat_Object::mfSpawnInsideTrigger()
{
    CSObject* t = G_SpawnObject();
    if (!t)
        return;
    t->solid = 1;
    t->movetype = MOVETYPE_NONE;
    t->owner = this;
    t->touch = Touch_Plat_Center;
    t->classname = "plat_trigger";
    float mn[3], mx[3];
    mn[0] = mins[0] + 25;
    mn[1] = mins[1] + 25;
    mx[0] = maxs[0] - 25;
    mx[1] = maxs[1] - 25;
    mx[2] = maxs[2] + 8;
    // With the box top at 0, travel 120 and lip 8, the trigger spans -120 to 8; the low-trigger
    // flag cuts that to -120 to -112.
    mn[2] = mx[2] - ((moveinfo.start_origin[2] - moveinfo.end_origin[2]) + lip);
    if (spawnflags & PLAT_LOW_TRIGGER)
        mx[2] = mn[2] + 8;
    // The inset of 25 per side leaves nothing of a platform 50 wide or less: -20 to 20 would give
    // 5 to -5, so it becomes 0 to 1.
    for (int i = 0; i < 2; i++)
        if (mx[i] - mn[i] <= 0) {
            mn[i] = (mins[i] + maxs[i]) * 0.5f;
            mx[i] = mn[i] + 1;
        }
    t->mfSetMinMax(mn, mx);
    t->mfLink();
}

void Touch_Plat_Center(CSObject* self, CSObject* other, SPlane*, SSurface*)
{
    if (!self || !other || !other->client || other->health <= 0)
        return;
    CS_MGM_Plat_Object* plat = dynamic_cast<CS_MGM_Plat_Object*>(self->owner);
    if (!plat || !IsLiveObject(plat))
        return;
    // At the top, each touch resets the descent to one second ahead, even if more of the
    // three-second wait was left. Touches during a move do nothing.
    if (plat->moveinfo.state == MOVE_STATE_BOTTOM)
        plat->mfGoUp();
    else if (plat->moveinfo.state == MOVE_STATE_TOP)
        plat->nextthink = gPrGlobals.time + 1;   // someone is still on it
}

void CS_MGM_Plat_Object::mfGoUp()
{
    moveinfo.state = MOVE_STATE_UP;
    mfMoveTo(moveinfo.start_origin, PLAT_HIT_TOP);
}

void CS_MGM_Plat_Object::mfGoDown()
{
    moveinfo.state = MOVE_STATE_DOWN;
    mfMoveTo(moveinfo.end_origin, PLAT_HIT_BOTTOM);
}

void CS_MGM_Plat_Object::mfThink()
{
    switch (think_func_id) {
    case PLAT_HIT_TOP:
        moveinfo.state = MOVE_STATE_TOP;
        mfThinkIn(3, PLAT_GO_DOWN);
        if (gReferenceMap.mfGetPointCount() > 0)
            gReferenceMap.mfUpdateCarriedPoints(this);
        break;
    case PLAT_HIT_BOTTOM:
        moveinfo.state = MOVE_STATE_BOTTOM;
        if (gReferenceMap.mfGetPointCount() > 0)
            gReferenceMap.mfUpdateCarriedPoints(this);
        break;
    case PLAT_GO_UP: mfGoUp(); break;
    case PLAT_GO_DOWN: mfGoDown(); break;
    // Rotation steps end here instead of reaching the base think.
    case MGM_ROTATE_STEP: case MGM_ROTATE_APPROACH: case MGM_ROTATE_ARRIVE:
        break;
    default: CS_MovedGeomModel_Object::mfThink(); break;
    }
}

void CS_MGM_Plat_Object::mfUse(CSObject*, CSObject*)
{
    // A think that is set means a move or wait is in progress, so the use is ignored.
    if (think)
        return;
    mfGoDown();
}

void CS_MGM_Plat_Object::mfBlocked(CSObject* other)
{
    // Only clients and monster-clipped objects reverse a move; anything else is ignored.
    if (!other || !((other->svflags & SVF_MONSTERCLIP) || other->client))
        return;
    if (moveinfo.state == MOVE_STATE_UP)
        mfGoDown();
    else if (moveinfo.state == MOVE_STATE_DOWN)
        mfGoUp();
}
