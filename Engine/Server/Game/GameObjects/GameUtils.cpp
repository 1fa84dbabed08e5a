/*
 * Finds server objects by a text field, fires and touches them, and offers small vector and light
 * style tools. Searches walk the server's object table by number, and target picking and firing
 * are built on that walk. Firing and touching call into objects that may free others or
 * themselves, so both remember number and id and check them again before going on. Firing also
 * shares its depth and use counters across nested calls.
 */
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/WorldLink.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/StringPool.h"
#include "Shared/Basic/Random.h"
#include "Shared/Basic/TextUtil.h"
#include "System/Win32/SystemDriver.h"

namespace {

// The offset must come from FOFS on a field that is a char pointer; anything else would be read as
// a pointer.
const char* TextField(CSObject* o, int offset)
{
    return *(const char* const*)((const char*)o + offset);
}

bool Live(int i)
{
    CSObject* o = gServer.mpObjects[i];
    return o && !o->freed;
}

// An object and the id it had, to tell later whether it still lives.
struct SObjectRef
{
    int       num;
    int       id;
    CSObject* obj;
    bool      inTable;

    // An object outside the table has no slot to compare, so its own freed mark is read instead.
    // The id tells a slot's new occupant from the object that was there before.
    explicit SObjectRef(CSObject* o)
        : num(o->s.Id), id(o->global_id), obj(o),
          inTable(num >= 0 && num < MAX_OBJECTS && gServer.mpObjects[num] == o) {}
    // False once the object is freed or gone from its slot.
    bool mfAlive() const { return inTable ? G_ObjectAlive(num, id) : !obj->freed; }
};

// Targets that fire each other stop at a depth and, since each may fire
// several, at a count of uses for one outermost firing.
enum { MAX_USE_DEPTH = 32, MAX_CHAIN_USES = 4096 };
int  gnUseDepth;
int  gnChainUses;
bool gbChainWarned;

} // namespace

// ---------------------------------------------------------------- finding

int G_FindNum(int after, int fieldOffset, const char* name)
{
    if (!name)
        return -1;
    // The bots scan the level's objects by class name several times a frame.
    int limit = gServer.num_objects < MAX_OBJECTS ? gServer.num_objects : MAX_OBJECTS;
    // A negative number starts at slot 0, while 5 starts at slot 6. Only the number is used, so a
    // walk goes on even if the last match has been freed.
    for (int i = after < 0 ? 0 : after + 1; i < limit; i++) {
        if (!Live(i))
            continue;
        const char* s = TextField(gServer.mpObjects[i], fieldOffset);
        // The first letter is compared as a cheap filter before the full comparison, which ignores
        // case too.
        if (s && SameFirstLetterNoCase(s, name) && !strcasecmp(s, name))
            return i;
    }
    return -1;
}

CSObject* G_Find(CSObject* after, int fieldOffset, const char* name)
{
    int i = G_FindNum(after ? after->s.Id : -1, fieldOffset, name);
    return i < 0 ? nullptr : gServer.mpObjects[i];
}

CSObject* G_PickTarget(const char* targetname)
{
    if (!targetname) {
        gpSystem->mfPrintf(5, "G_PickTarget called with NULL targetname\n");
        return nullptr;
    }
    CSObject* choice[8];
    int n = 0;
    // Only the first eight matches are candidates; a ninth object of that name is never picked.
    for (int i = G_FindNum(-1, FOFS(targetname), targetname); i >= 0 && n < 8;
         i = G_FindNum(i, FOFS(targetname), targetname))
        choice[n++] = gServer.mpObjects[i];
    if (!n) {
        gpSystem->mfPrintf(5, "G_PickTarget: target %s not found\n", targetname);
        return nullptr;
    }
    return choice[NRand() % n];
}

CSObject* G_PickAllTarget(const char* targetname)
{
    if (!targetname) {
        gpSystem->mfPrintf(5, "G_PickAllTarget called with NULL targetname\n");
        return nullptr;
    }
    CSObject* first = nullptr;
    CSObject* last = nullptr;
    for (int i = G_FindNum(-1, FOFS(targetname), targetname); i >= 0;
         i = G_FindNum(i, FOFS(targetname), targetname)) {
        CSObject* o = gServer.mpObjects[i];
        // Each object has a single chain link, so a later call that matches the same objects
        // relinks them. Walk the list before calling again.
        o->pickChain = nullptr;
        if (last)
            last->pickChain = o;
        else
            first = o;
        last = o;
    }
    return first;
}

void G_UseTargets(CSObject* obj, CSObject* activator)
{
    if (!obj || !obj->target)
        return;
    const char* target = obj->target;
    // Depth 0 means this is the outermost firing, the only place where the use count and the
    // warning start afresh.
    if (!gnUseDepth) {
        gnChainUses = 0;
        gbChainWarned = false;
    }
    // Two objects that target each other nest through mfUse until the depth reaches 32. The depth
    // alone would not stop wide fans of targets, which the use count bounds; the warning is
    // printed once for each outermost firing.
    if (gnUseDepth >= MAX_USE_DEPTH || gnChainUses >= MAX_CHAIN_USES) {
        if (!gbChainWarned)
            gpSystem->mfPrintf(3, "G_UseTargets: targets of %s use each other, stopped\n", target);
        gbChainWarned = true;
        return;
    }
    SObjectRef self(obj);
    gnUseDepth++;
    for (int i = G_FindNum(-1, FOFS(targetname), target); i >= 0;
         i = G_FindNum(i, FOFS(targetname), target)) {
        CSObject* t = gServer.mpObjects[i];
        if (t == obj) {
            gpSystem->mfPrintf(5, "WARNING: Object used itself.\n");
            continue;
        }
        // Leaves by break, not return, so that the depth is still lowered below; otherwise later
        // firings would never count as outermost.
        if (++gnChainUses > MAX_CHAIN_USES)
            break;
        t->mfUse(obj, activator);
        if (!self.mfAlive()) {
            gpSystem->mfPrintf(5, "Object was removed while using targets\n");
            break;
        }
    }
    gnUseDepth--;
}

void G_TouchTriggers(CSObject* obj)
{
    if (!obj)
        return;
    // The list is static and a touch may lead back into this function, which refills it. The
    // numbers and ids copied to the stack below belong to this call alone.
    static CSObject* list[MAX_OBJECTS];
    int n = WorldAreaObjects(obj->absmin, obj->absmax, list, MAX_OBJECTS, AREA_TRIGGERS);
    // The touches may free triggers further down the list: keep them by number.
    int nums[MAX_OBJECTS], ids[MAX_OBJECTS];
    for (int i = 0; i < n; i++) {
        nums[i] = list[i]->s.Id;
        ids[i] = list[i]->global_id;
    }
    SObjectRef self(obj);
    // Such a mover skips triggers whose target is its own name, so it does not set itself off by
    // passing through them.
    bool mover = (obj->spawnflags & 0x20000) && (obj->movetype == 7 || obj->movetype == 12);
    for (int i = 0; i < n; i++) {
        // Checked before every touch, since the previous one may have freed the moving object
        // itself.
        if (!self.mfAlive())
            return;
        if (!G_ObjectAlive(nums[i], ids[i]))
            continue;
        CSObject* t = gServer.mpObjects[nums[i]];
        if (mover && obj->targetname && t->target && !strcasecmp(obj->targetname, t->target))
            continue;
        t->mfTouch(obj, nullptr, nullptr);
    }
}

// ---------------------------------------------------------------- vectors

static bool Near(const float* a, float x, float y, float z)
{
    return fabsf(a[0] - x) <= 0.031f && fabsf(a[1] - y) <= 0.031f && fabsf(a[2] - z) <= 0.031f;
}

void G_SetMoveDir(float* angles, float* dir)
{
    // Yaw -1 and -2 with zero pitch and roll are codes for straight up and straight down, not real
    // angles. The angles are cleared at the end, so a second call on them would no longer give the
    // same direction.
    if (Near(angles, 0, -1, 0)) {
        dir[0] = 0; dir[1] = 0; dir[2] = 1;
    } else if (Near(angles, 0, -2, 0)) {
        dir[0] = 0; dir[1] = 0; dir[2] = -1;
    } else {
        AnglesToAxes(angles, dir, nullptr, nullptr);
    }
    angles[0] = angles[1] = angles[2] = 0;
}

const char* G_VectorText(const float* v)
{
    // The result stays valid for the next seven calls; the eighth reuses its buffer. This lets
    // several vectors appear in one print call.
    static char buffers[8][32];
    static int  next;
    char* b = buffers[next++ & 7];
    snprintf(b, sizeof buffers[0], "(%i %i %i)", (int)v[0], (int)v[1], (int)v[2]);
    return b;
}

float* G_TempVector(float x, float y, float z)
{
    static float vectors[8][3];
    static int   next;
    float* v = vectors[next++ & 7];
    v[0] = x; v[1] = y; v[2] = z;
    return v;
}

void VectorToAngles(const float* dir, float* angles)
{
    float pitch, yaw;
    // A vertical direction has no yaw. Up gives pitch -90 and down -270; a zero vector also takes
    // the -270 branch.
    if (dir[0] == 0 && dir[1] == 0) {
        yaw = 0;
        pitch = dir[2] > 0 ? -90.0f : -270.0f;
    } else {
        // Angles are cut to whole degrees toward zero, then wrapped: direction (2, -1, 0) gives
        // -26 and so yaw 334.
        yaw = (float)(int)(atan2f(dir[1], dir[0]) * 180.0f / (float)M_PI);
        if (yaw < 0)
            yaw += 360;
        float forward = sqrtf(dir[0] * dir[0] + dir[1] * dir[1]);
        pitch = (float)(int)(atan2f(dir[2], forward) * 180.0f / (float)M_PI);
        // Pitch is wrapped before its sign is turned, so it is never positive: (2, 0, 1) gives -26
        // and (2, 0, -1) gives -334.
        if (pitch < 0)
            pitch += 360;
        pitch = -pitch;
    }
    angles[0] = pitch;
    angles[1] = yaw;
    angles[2] = 0;
}

// ---------------------------------------------------------------- light styles

void G_SetLightStyle(int index, const char* text)
{
    if (index < 0 || index > 255)
        return;
    // The table is updated in any server state; only sending depends on the state. A null text is
    // stored as an empty one.
    gServer.lightstyles[index] = CopyString(text ? text : "");
    if (gServer.mnState != 2 || !gServer.mpClients)
        return;
    for (int i = 0; i < gServer.mnMaxClients; i++) {
        SServerClient* c = &gServer.mpClients[i];
        if (!c->mbInUse || !c->mbActive || !c->mpSocket)
            continue;
        // The message is the byte 7, the style number and the text, in that order. The range check
        // above makes the number fit its byte.
        gNet.mfMSG_WriteByte(&c->mpSocket->mReliable, 7);
        gNet.mfMSG_WriteByte(&c->mpSocket->mReliable, index);
        gNet.mfMSG_WriteString(&c->mpSocket->mReliable, gServer.lightstyles[index]);
    }
}

const char* G_LightStyle(int index)
{
    return index >= 0 && index <= 255 ? gServer.lightstyles[index] : nullptr;
}
