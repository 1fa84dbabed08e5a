/*
 * Moves a button through a cycle of four states: BOTTOM, UP, TOP, DOWN and back to BOTTOM. A
 * touch, a use or a shot ends in mfPress, which starts the slide; each move names the think step
 * that follows it, and mfThink changes the state there and starts the next leg. The activator
 * stored at the press is read only at the top, when the targets fire.
 */
#include "Engine/Server/Game/GameObjects/Buttons.h"
#include <cmath>
#include <cstring>
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/NamedCallback.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPhysic.h"

CClassInfo CS_MGM_Button_Object::msClassInfo("CS_MGM_Button_Object", &CS_MovedGeomModel_Object::msClassInfo);

static CFactoryRegistrar gButtonName(MakeSObject<CS_MGM_Button_Object>, GetSObjectRegistry(), "func_button", 85,
                                     0, &CS_MGM_Button_Object::msClassInfo);

REGISTER_CALLBACK(button_killed);
REGISTER_CALLBACK(button_use);
REGISTER_CALLBACK(button_touch);

CS_MGM_Button_Object::CS_MGM_Button_Object() {}
CS_MGM_Button_Object::~CS_MGM_Button_Object() {}
int         CS_MGM_Button_Object::mfGetSize() { return (int)sizeof(CS_MGM_Button_Object); }
CClassInfo* CS_MGM_Button_Object::mfGetType() { return &msClassInfo; }
void        CS_MGM_Button_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_MGM_Button_Object::mfSpawn()
{
    mfPrecacheSounds(false);
    if (staisound)
        mfLoopSound(staisound);
    mfJoinMoverList();
    // The travel below is measured along movedir, so the direction has to be known first.
    G_SetMoveDir(angles, movedir);
    movetype = MOVETYPE_STOP;
    solid = 4;
    mfSetModel(modelinfo.ModelName);
    // A zero speed, wait or lip counts as not given and takes its default.
    if (!speed)
        speed = 40;
    moveinfo.accel = moveinfo.decel = speed;
    if (!wait)
        wait = 3;
    if (!lip)
        lip = 4;
    moveinfo.lip = lip;
    memcpy(moveinfo.start_origin, origin, sizeof origin);
    // The size along the move direction less the lip: a button 64 wide that slides along x with
    // lip 4 travels 60.
    float d = fabsf(movedir[0]) * (maxs[0] - mins[0]) + fabsf(movedir[1]) * (maxs[1] - mins[1]) +
              fabsf(movedir[2]) * (maxs[2] - mins[2]) - lip;
    moveinfo.distance = d;
    for (int i = 0; i < 3; i++)
        moveinfo.end_origin[i] = moveinfo.start_origin[i] + movedir[i] * d;
    // Only a button with health can be shot; max_health keeps the value for button_killed to
    // restore.
    if (health) {
        die = button_killed;
        max_health = health;
        takedamage = 1;
    }
    moveinfo.speed = speed;
    moveinfo.wait = wait;
    // Equal start and end angles: the button slides without turning.
    memcpy(moveinfo.start_angles, angles, sizeof angles);
    memcpy(moveinfo.end_angles, angles, sizeof angles);
    moveinfo.state = MOVE_STATE_BOTTOM;
    mfLink();
}

void CS_MGM_Button_Object::mfPress(CSObject* act)
{
    // A press while it rises or rests at the top is ignored. One on the way down is taken and
    // sends it up again.
    if (moveinfo.state == MOVE_STATE_UP || moveinfo.state == MOVE_STATE_TOP)
        return;
    mfSetActivator(act);
    mfLoopSound(runsound);
    mfPlaySound(startsound, origin);
    moveinfo.state = MOVE_STATE_UP;
    mfMoveTo(moveinfo.end_origin, BUTTON_WAIT);
}

void CS_MGM_Button_Object::mfThink()
{
    switch (think_func_id) {
    case BUTTON_WAIT:
        moveinfo.state = MOVE_STATE_TOP;
        mfLoopSound(staisound);
        mfPlaySound(stopsound, origin);
        // The targets fire on arrival at the top, not at the press.
        G_UseTargets(this, mfActivator());
        if (CSObject* act = mfActivator())
            if (act->client && message)
                gServer.mfCenterPrintf(act->client, "%s", message);
        // A negative wait leaves the button at the top for good, where mfPress ignores further
        // presses.
        if (moveinfo.wait >= 0)
            mfThinkIn(moveinfo.wait, BUTTON_RETURN);
        break;
    case BUTTON_RETURN:
        moveinfo.state = MOVE_STATE_DOWN;
        mfLoopSound(runsound);
        mfPlaySound(startsound, origin);
        mfMoveTo(moveinfo.start_origin, BUTTON_DONE);
        // It can be shot again as soon as it starts back, not only once it is down.
        if (health)
            takedamage = 1;
        break;
    case BUTTON_DONE:
        moveinfo.state = MOVE_STATE_BOTTOM;
        mfLoopSound(staisound);
        mfPlaySound(stopsound, origin);
        break;
    // Rotation steps end here and do not reach the base class, as a button only slides.
    case MGM_ROTATE_STEP: case MGM_ROTATE_APPROACH: case MGM_ROTATE_ARRIVE:
        break;
    default: CS_MovedGeomModel_Object::mfThink(); break;
    }
}

void CS_MGM_Button_Object::mfUse(CSObject*, CSObject* act) { mfPress(act); }

void CS_MGM_Button_Object::mfTouch(CSObject* other, SPlane*, SSurface*)
{
    // The toucher needs a player state, which bots have too, and must be alive.
    if (other && other->ps && other->health > 0)
        mfPress(other);
}

void button_killed(CSObject* self, CSObject*, CSObject* attacker, float, const float*)
{
    CS_MGM_Button_Object* b = dynamic_cast<CS_MGM_Button_Object*>(self);
    if (!b)
        return;
    // Health is restored at once because the return step tests it to turn damage on again; until
    // then takedamage stays 0.
    b->health = b->max_health;
    b->takedamage = 0;
    b->mfPress(attacker);
}

// Only records who used it; the press itself is made by mfUse.
void button_use(CSObject* self, CSObject*, CSObject* act)
{
    if (CS_MovedGeomModel_Object* m = AsMovedGeomModel(self))
        m->mfSetActivator(act);
    else if (self)
        self->activator = act;
}

void button_touch(CSObject* self, CSObject* other, SPlane*, SSurface*)
{
    // Takes living clients only, and like button_use just records the activator.
    if (!self || !other || !other->client || other->health <= 0)
        return;
    if (CS_MovedGeomModel_Object* m = AsMovedGeomModel(self))
        m->mfSetActivator(other);
    else
        self->activator = other;
}
