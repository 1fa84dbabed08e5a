/*
 * Spawns plain walls and runs the cycle of breakable ones. Damage or a use leads to mfDie, which
 * hides the wall, fires its targets and either schedules mfThink or frees the object; mfThink
 * brings the wall back once its place is empty. SVF_NOCLIENT is the mark of a broken wall that
 * mfIntact reads, so hiding and restoring must keep it in step with solid and takedamage.
 */
#include "Engine/Server/Game/GameObjects/Breakables.h"
#include <cstdio>
#include <cstring>
#include <strings.h>
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"

CClassInfo CS_MGM_Wall_Object::msClassInfo("CS_MGM_Wall_Object", &CS_MovedGeomModel_Object::msClassInfo);
CClassInfo CS_MGM_Breakable_Object::msClassInfo("CS_MGM_Breakable_Object", &CS_MGM_Wall_Object::msClassInfo);
CClassInfo CS_MGM_RealLift_Object::msClassInfo("CS_MGM_RealLift_Object", &CS_MovedGeomModel_Object::msClassInfo);
CClassInfo CS_MGM_Floor_Object::msClassInfo("CS_MGM_Floor_Object", &CS_MovedGeomModel_Object::msClassInfo);

#define WALL_NAME(cls, name, type) \
    CFactoryRegistrar(MakeSObject<cls>, GetSObjectRegistry(), name, type, 0, &cls::msClassInfo)

static CFactoryRegistrar gaWallNames[] = {
    WALL_NAME(CS_MGM_Wall_Object, "func_wall", 87),
    WALL_NAME(CS_MGM_Breakable_Object, "func_breakable", 88),
    WALL_NAME(CS_MGM_Breakable_Object, "func_explosive", 88),
};

// Two keys have two spellings that write the same field.
static const SFieldDesc gBreakableKeyFields[] = {
    { "inithealth", NORVA_OFFSETOF(CS_MGM_Breakable_Object, inithealth), F_FLOAT, FB_OBJECT, 0 },
    { "init_health", NORVA_OFFSETOF(CS_MGM_Breakable_Object, inithealth), F_FLOAT, FB_OBJECT, 0 },
    { "respawntime", NORVA_OFFSETOF(CS_MGM_Breakable_Object, respawntime), F_FLOAT, FB_OBJECT, 0 },
    { "respawn_time", NORVA_OFFSETOF(CS_MGM_Breakable_Object, respawntime), F_FLOAT, FB_OBJECT, 0 },
    { "ndebris", NORVA_OFFSETOF(CS_MGM_Breakable_Object, ndebris), F_INT, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// ---------------------------------------------------------------- wall

CS_MGM_Wall_Object::~CS_MGM_Wall_Object() {}
int         CS_MGM_Wall_Object::mfGetSize() { return (int)sizeof(CS_MGM_Wall_Object); }
CClassInfo* CS_MGM_Wall_Object::mfGetType() { return &msClassInfo; }
void        CS_MGM_Wall_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_MGM_Wall_Object::mfSpawn()
{
    movetype = 0;
    solid = 4;
    if (modelinfo.ModelName)
        mfSetModel(modelinfo.ModelName);
    mfLink();
    s.eCLOBType = 8;
}

// ---------------------------------------------------------------- breakable

CS_MGM_Breakable_Object::CS_MGM_Breakable_Object() : inithealth(30), respawntime(10), ndebris(10), keptSolid(0) {}
CS_MGM_Breakable_Object::~CS_MGM_Breakable_Object() {}
int         CS_MGM_Breakable_Object::mfGetSize() { return (int)sizeof(CS_MGM_Breakable_Object); }
CClassInfo* CS_MGM_Breakable_Object::mfGetType() { return &msClassInfo; }
void        CS_MGM_Breakable_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_MGM_Breakable_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, gBreakableKeyFields);
    CS_MGM_Wall_Object::mfWriteMapKeys(f);
}

int CS_MGM_Breakable_Object::mfParseMapKey(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, gBreakableKeyFields, nullptr) == 0)
        return 0;
    return CS_MGM_Wall_Object::mfParseMapKey(key, value);
}

void CS_MGM_Breakable_Object::mfSpawn()
{
    // The word "none" in any letter case means no sound. It has to become null before the precache
    // and before the loop sound below.
    for (const char** n : { &startsound, &staisound })
        if (*n && !strcasecmp(*n, "none"))
            *n = nullptr;
        else if (*n)
            gServer.mfPrecacheSound(*n);
    mfLoopSound(staisound);
    movetype = 0;
    const char* model = modelinfo.ModelName;
    // A model file with ".nmd" in its name gets solid 2; other models, and no model at all, get 4.
    solid = model && strstr(model, ".nmd") ? 2 : 4;
    takedamage = 1;
    // mfDie sets solid to 0, so the value is kept here for mfThink to restore.
    keptSolid = solid;
    // Zero or negative health from the map falls back to 30.
    if (inithealth <= 0)
        inithealth = 30;
    health = inithealth;
    if (model)
        mfSetModel(model);
    mfLink();
    activator = nullptr;
    nextthink = 0;
}

void CS_MGM_Breakable_Object::mfDie(CSObject*, CSObject*, CSObject* attacker, float, const float*)
{
    // A named breakable takes damage but breaks only when used.
    if (targetname && !activator)
        return;
    // Already broken: another death before it grows back must not fire the targets twice.
    if (!mfIntact())
        return;
    solid = 0;
    takedamage = 0;
    svflags |= SVF_NOCLIENT;
    // Linked again after solid and svflags change, so that the world sees the wall as gone.
    mfLink();
    mfPlaySound(startsound, origin);
    // With the default of 10 it tries to return after 10 seconds; zero or less removes it for
    // good. The object is only marked freed, so the steps below can still use it.
    if (respawntime > 0)
        nextthink = gPrGlobals.time + respawntime;
    else
        freed = 1;
    // The middle of the bounds, since the origin of level geometry need not lie inside it.
    float c[3];
    for (int i = 0; i < 3; i++)
        c[i] = (absmin[i] + absmax[i]) * 0.5f;
    G_TempEvent(41, c, ndebris);
    // The wall is hidden by now, so a target chain that leads back to it ends at the test in
    // mfUse.
    G_UseTargets(this, attacker);
    if (attacker && attacker->client && message)
        gServer.mfCenterPrintf(attacker->client, "%s", message);
}

void CS_MGM_Breakable_Object::mfUse(CSObject* other, CSObject* act)
{
    if (!mfIntact())
        return;
    // A use breaks it even when the chain carries no activator (a delay).
    activator = act ? act : other ? other : this;
    // mfDie does not read the damage; the activator set above is what lets a named wall break.
    mfDie(this, other, act, 10000, origin);
    // Cleared again, or later damage alone could break a named wall after it has grown back.
    activator = nullptr;
}

void CS_MGM_Breakable_Object::mfThink()
{
    // Grows back only where nothing stands.
    STrace tr = gServer.mWorld.mfTrace(origin, mins, maxs, origin, this, 0x2000000, 0);
    // Something stands in the place, so it tries again in a second and stays hidden until then.
    if (tr.startsolid || tr.allsolid) {
        nextthink = gPrGlobals.time + 1;
        return;
    }
    svflags &= ~SVF_NOCLIENT;
    solid = keptSolid;
    movetype = 0;
    takedamage = 1;
    // Full health again, as the damage that broke it would otherwise still count.
    health = inithealth;
    mfLink();
    // Zero ends the thinking until the next break.
    nextthink = 0;
}
