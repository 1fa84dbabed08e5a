/*
 * Holds what every game object shares: its links and lifetime, the per-frame move, events and
 * sounds, placement and model, and the entry of world events. mfMove drives an object through a
 * frame and hands it to G_FreeObject when it finds it marked freed. G_FreeObject detaches the
 * object from everything and deletes it, or queues it while a CDeferredFrees scope is open. Since
 * pointers can outlive their object, code that must remember one keeps its number and global_id
 * and asks G_ObjectAlive.
 */
#include "Engine/Server/Game/GameObjects/SObject.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/GameStandIns.h"
#include "Engine/Server/Game/GameObjects/PlayerAnim.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/ObjectPhysics.h"
#include "Engine/Server/Game/GameObjects/WorldLink.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/StringPool.h"
#include "Shared/Basic/Random.h"
#include "System/Win32/SystemDriver.h"

CClassInfo CSObject::msClassInfo("CSObject", &CNorvaObject::msClassInfo);

CSObject::CSObject()
    : hashLink(), teamchain(nullptr), touch_debounce_time(0), enemy(nullptr), dmg(0), origin(),
      velocity(), nextthink(0), target(nullptr), target_obj(nullptr), back_target_obj(nullptr),
      spawnflags(0), flags(0), health(0), avelocity(), angles(), owner(nullptr), mins(), maxs(),
      waterlevel(0), movetype(0), solid(0), speed(0), classname(nullptr), targetname(nullptr),
      takedamage(0), max_health(0), clipmask(0), absmin(), absmax(), mass(0), groundobject(nullptr),
      gib_health(0), clefname(nullptr), activator(nullptr), message(nullptr), radius(0),
      touch(nullptr), use(nullptr), think(nullptr), blocked(nullptr), pain(nullptr), die(nullptr),
      wait(0), watertype(0), modelinfo(), s(), ps(nullptr), client(nullptr), svflags(0),
      eventTime(0), freeAfterEvent(0), DropOfBlood(0), wound(), bleeding(), piercing(), mTeam(0),
      global_id(0), freed(0), area(), linkcount(0), num_clusters(0), clusternums(), headnode(0),
      areanum(0), areanum2(0), freetime(0), cargo(), carrierLink(), carrier(nullptr), bCarrier(0),
      deadflag(0), pickChain(nullptr), foundChain(nullptr), Cargo_Origin(), Cargo_Angles(), cargoMover(nullptr),
      launchTime(0), think_func_id(0), ObjectSubType(0), ObjectType(0), carriedRecords(), bCarriesRecords(0),
      CurPoint(nullptr), CurPointEnv(0)
{
    // The initialiser list only clears the links; they have to be set up before anything tests,
    // joins or unlinks them, the destructor included.
    carriedRecords.mfSetUp();
    hashLink.mfSetUp();
    cargo.mfSetUp();
    carrierLink.mfSetUp();
    area.mfSetUp();
}

CSObject::~CSObject()
{
    // Objects can be deleted without passing through G_FreeObject, so every link is undone here as
    // well; a neighbour in a list would otherwise point into deleted memory.
    hashLink.mfUnlink();
    carrierLink.mfUnlink();
    while (!cargo.mfIsEmpty())
        cargo.mpNext->mfUnlink();
    // Points and clusters riding on this object ride on nothing from now on.
    while (carriedRecords.mfIsSetUp() && !carriedRecords.mfIsEmpty())
        carriedRecords.mpNext->mfUnlink();
    area.mfUnlink();
    delete ps;   // owned
}

int         CSObject::mfGetSize() { return (int)sizeof(CSObject); }
CClassInfo* CSObject::mfGetType() { return &msClassInfo; }
int         CSObject::mfReserved24() { return 0; }
void        CSObject::mfOnCreate(int) {}

void CSObject::mfPrintTree(FILE* f)
{
    msClassInfo.mfPrintTree(f, "");
}

void CSObject::mfSaveObjectFields(FILE* f)
{
    if (f)
        mfWriteSaveFields(f);
}

void CSObject::mfSaveObject(FILE* f, const char* text)
{
    if (!f || !mfSave(text))
        return;
    fputs("{\n", f);
    mfSaveObjectFields(f);
    fputs("}\n", f);
}

// ---------------------------------------------------------------- callbacks

void CSObject::mfBlocked(CSObject* other)
{
    // The default handlers from here to mfThink forward to the object's function pointers, and a
    // null pointer means nothing happens. A class that overrides one of them bypasses the pointer
    // unless it calls this version.
    if (blocked)
        blocked(this, other);
}

void CSObject::mfDie(CSObject* self, CSObject* inflictor, CSObject* attacker, float damage, const float* point)
{
    if (die)
        die(self, inflictor, attacker, damage, point);
}

void CSObject::mfUse(CSObject* other, CSObject* act)
{
    if (use)
        use(this, other, act);
}

void CSObject::mfTouch(CSObject* other, SPlane* plane, SSurface* surface)
{
    if (touch)
        touch(this, other, plane, surface);
}

void CSObject::mfThink()
{
    if (think)
        think(this);
}

void CSObject::mfSpawn() { mfCallSpawn(this); }
void CSObject::mfLink() { WorldLinkObject(this); }
void CSObject::mfUnlink() { WorldUnlinkObject(this); }

void CSObject::mfFindTarget()
{
    if (!target)
        return;
    target_obj = G_PickTarget(target);
    // The target learns who points at it only if both have the same classname. It has room for one
    // such link, so the last object to run this is the one it keeps.
    if (target_obj && target_obj->classname && classname && !strcmp(target_obj->classname, classname))
        target_obj->back_target_obj = this;
}

// ---------------------------------------------------------------- move

static bool AnyChannelRunning(const SModelInfo& mi)
{
    for (const SModelChannel& c : mi.channels)
        if (c.action)
            return true;
    return false;
}

void CSObject::mfMove()
{
    // Splits the frame at the think time so that a think due within it runs at its own moment.
    // With time 10, a frame of 0.1 and nextthink at 9.95, the first pass runs 0.05 seconds at 9.95
    // and the second the other 0.05 at 10. Time and frame length are globals shared with other
    // code, so each way out after the loop starts restores them.
    const double entryFrame = gHostState.mdFrameTime;
    const float  entryPrFrame = gPrGlobals.frametime;
    const float  T = gPrGlobals.time;

    // Once an intermission is queued only players still move, and they do so with movetype 5.
    if (gServer.mIntermissionQueued) {
        if (!client || !ps)
            return;
        movetype = 5;
    }
    // Code run by the physics may free the object at once.
    const int  num = s.Id, id = global_id;
    const bool inTable = num >= 0 && num < MAX_OBJECTS && gServer.mpObjects[num] == this;
    double used = 0;
    do {
        if (s.ModIndex && AnyChannelRunning(modelinfo))
            Model_Animate(this);
        if (freed)
            break;
        double ft;
        if (nextthink > 0 && nextthink < T) {
            gPrGlobals.time = nextthink;
            ft = (entryFrame - (T - nextthink)) - used;
            // The think was due before this frame began, or the time up to it is used up. Rather
            // than step backwards, the rest of the frame runs at the current time.
            if (ft <= 0) {
                gPrGlobals.time = T;
                ft = entryFrame - used;
            }
        } else {
            gPrGlobals.time = T;
            ft = entryFrame - used;
        }
        used += ft;
        gHostState.mdFrameTime = ft;
        gPrGlobals.frametime = (float)ft;

        gPrGlobals.self = this;
        if (gPrGlobals.relinkCount > 0)
            WorldLinkObject(this);
        RunObjectPhysics(this);
        // Also taken by a table object that is only marked freed, since G_ObjectAlive rejects the
        // mark. G_FreeObject is not called for it here; a later call of mfMove finds the mark
        // before running physics and leads to the call at the end.
        if (inTable && !G_ObjectAlive(num, id)) {
            // Freed at once by its own think or touch: nothing of it is left.
            gHostState.mdFrameTime = entryFrame;
            gPrGlobals.frametime = entryPrFrame;
            gPrGlobals.time = T;
            return;
        }
    } while (!freed && gPrGlobals.time != T);

    gHostState.mdFrameTime = entryFrame;
    gPrGlobals.frametime = entryPrFrame;
    gPrGlobals.time = T;
    if (freed)
        G_FreeObject(this);
}

// ---------------------------------------------------------------- events and sounds

void CSObject::mfAddEvent(int event, int parm)
{
    if (gbClientFrame)
        return;
    // Event numbers up to 32 are refused with a message and change nothing.
    if (event <= 32) {
        gpSystem->mfPrintf(3, "CSObject::mfAddEvent: invalid event %i added for object %i\n", event, s.Id);
        return;
    }
    if (ps) {
        // The two bits above the event number count its occurrences, so the same event twice in a
        // row still changes the value: 62 is stored as 318, 574, 830, 62 and so on. The number
        // itself must fit below 256 to keep out of these bits.
        ps->externalEvent = ((ps->externalEvent + 256) & 0x300) | event;
        ps->externalEventParm = parm;
        // The player state keeps no time of its own for it.
    } else {
        s.eEvent = ((s.eEvent + 256) & 0x300) | event;
        s.eventParm = parm;
    }
    eventTime = gPrGlobals.time;
}

void CSObject::mfAddPlayerEvent(int event, int parm)
{
    if (!client)
        return;
    AddPredictableEvent(ps, event, parm);
    eventTime = gServer.mTime;
}

static unsigned char VolumeByte(float volume)
{
    float v = volume * 255.0f;
    // Written this way round so that a volume that is not a number also gives 0. The result is
    // cut, not rounded: 0.5 gives 127.
    if (!(v > 0))
        return 0;
    return v >= 255 ? 255 : (unsigned char)v;
}

void CSObject::mfSound(int, const char* name, float volume)
{
    if (gbClientFrame)
        return;
    // The event's one parameter holds the sound index, so the volume travels in lightstyle. There
    // is one such pair per object: a second sound before the first is sent replaces it.
    s.lightstyle = VolumeByte(volume);
    mfAddEvent(62, gServer.mfSoundIndex(name));
}

void CSObject::mfPositionedSound(int, const char* name, const float* point, float volume)
{
    if (gbClientFrame)
        return;
    // The sound gets an object of its own, so it does not use up the caller's event and is still
    // there when the caller is freed.
    CSObject* t = G_TempObject(62, point);
    if (!t)
        return;
    t->s.eventParm = gServer.mfSoundIndex(name);
    t->s.lightstyle = VolumeByte(volume);
}

void G_GlobalSound(int, const char* name, float volume)
{
    if (gbClientFrame)
        return;
    CSObject* t = G_TempObject(63, gZeroVector);
    if (!t)
        return;
    t->s.eventParm = gServer.mfSoundIndex(name);
    t->s.lightstyle = VolumeByte(volume);
    // The sound sits at the world's zero point, which says nothing about who should hear it, so it
    // is broadcast to all.
    t->svflags = SVF_BROADCAST;
}

// Halves away from zero.
static float RoundCoord(float v) { return v < 0 ? -floorf(-v + 0.5f) : floorf(v + 0.5f); }

CSObject* G_TempEvent(int type, const float* point, int parm)
{
    if (gbClientFrame)
        return nullptr;
    CSObject* t = G_SpawnObject();
    if (!t)
        return nullptr;
    t->s.eCLOBType = type;
    t->classname = "tempEvent";
    // The time together with freeAfterEvent marks an object that exists only to deliver its event.
    // Callers may fill in more fields on the returned object, but must expect null in a client
    // frame or when no object could be had.
    t->eventTime = gServer.mTime;
    t->freeAfterEvent = 1;
    t->s.eventParm = parm;
    float p[3] = {0, 0, 0};
    if (point)
        for (int i = 0; i < 3; i++)
            p[i] = RoundCoord(point[i]);
    t->mfSetOrigin(p);
    t->mfLink();
    return t;
}

CSObject* G_TempObject(int type, const float* point)
{
    return G_TempEvent(type, point, 0);
}

// ---------------------------------------------------------------- place, box, model

void CSObject::mfSetOrigin(const float* point)
{
    // Replaces any motion in the published path by a standing position. velocity is left as it is
    // and the object is not linked again, so callers do that themselves with mfLink.
    s.tPos.trType = 0;
    s.tPos.trTime = 0;
    s.tPos.trDuration = 0;
    for (int i = 0; i < 3; i++) {
        s.tPos.trBase[i] = point[i];
        s.tPos.trDelta[i] = 0;
        origin[i] = point[i];
    }
}

void CSObject::mfSetMinMax(const float* mn, const float* mx)
{
    // A backwards box ends the program here, which is why mfSetModel checks the box of a model
    // before passing it on.
    for (int i = 0; i < 3; i++)
        if (mn[i] > mx[i])
            gpSystem->mfFatal("CSObject::mfSetMinMax: backwards mins/maxs");
    float r[3];
    for (int i = 0; i < 3; i++) {
        mins[i] = mn[i];
        maxs[i] = mx[i];
        float a = fabsf(mn[i]), b = fabsf(mx[i]);
        r[i] = a > b ? a : b;
    }
    // The distance to the farthest possible corner: a box from (-16, -16, -24) to (16, 16, 32)
    // gives the square root of 1536, about 39.2.
    radius = sqrtf(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    mfLink();
}

int CSObject::mfSetModel(const char* name)
{
    if (!name || !*name)
        return 0;
    // Callers may pass modelinfo.ModelName itself. Clearing the struct wipes that field, but name
    // still points to the text. The field is filled again only on success, so after a failure it
    // stays null.
    memset(&modelinfo, 0, sizeof modelinfo);
    int index = gfnModelIndexForName ? gfnModelIndexForName(name) : 0;
    s.ModIndex = (unsigned char)index;
    gServer.mfPrecacheModel(name);
    if (!index)
        return 0;
    float mn[3], mx[3];
    if (!ModelBounds(index, mn, mx)) {
        mfSetMinMax(gZeroVector, gZeroVector);
        return 0;
    }
    // A damaged level may carry a backwards box: warn and use none.
    for (int i = 0; i < 3; i++)
        if (mn[i] > mx[i]) {
            gpSystem->mfPrintf(3, "CSObject::mfSetModel: backwards mins/maxs in model %s\n", name);
            memset(mn, 0, sizeof mn);
            memset(mx, 0, sizeof mx);
            break;
        }
    mfSetMinMax(mn, mx);
    modelinfo.ModelName = PoolText(name);
    return 1;
}

void CSObject::mfSetBoxFromModel(const char* name)
{
    if (!name || !*name)
        return;
    int index = gfnModelIndexForName ? gfnModelIndexForName(name) : 0;
    float mn[3], mx[3];
    if (!index || !ModelBounds(index, mn, mx))
        return;
    // Unlike mfSetMinMax this changes the box alone: the radius keeps its value and the object is
    // not linked again.
    memcpy(mins, mn, sizeof mins);
    memcpy(maxs, mx, sizeof maxs);
}

// ---------------------------------------------------------------- small helpers

static float Rand01() { return (float)(NRand() & 0x7fff) / 32767.0f; }

CSObject* CSObject::mfThrowDebris(const char* cname, float spd, float, const float* point)
{
    CSObject* d = gServer.mfSpawnObject(22, 0, 0);
    if (!d)
        return nullptr;
    d->classname = cname;
    float p[3];
    for (int i = 0; i < 3; i++) {
        // Picks a random point in the box, keeping 16 units off the upper side where there is
        // room: a side of 64 gives offsets from 0 to 48.
        float L = maxs[i] - mins[i];
        if (L > 16)
            L -= 16;
        p[i] = origin[i] + mins[i] + Rand01() * L;
    }
    d->mfSetOrigin(p);
    d->mfSpawn();
    float D[3] = {0, 0, 0};
    if (point) {
        float len = 0;
        for (int i = 0; i < 3; i++) {
            D[i] = origin[i] - point[i];
            len += D[i] * D[i];
        }
        // Normalises the direction away from the given point. If that point is the origin itself
        // there is no direction, and only the random part below moves the piece.
        len = sqrtf(len);
        if (len > 0)
            for (int i = 0; i < 3; i++)
                D[i] /= len;
        else
            D[0] = D[1] = D[2] = 0;
    }
    float R[3];
    R[0] = 8 * Rand01() - 4;
    R[1] = 8 * Rand01() - 4;
    // An object on the ground throws its pieces upwards only, from 0 to 8; in the air the range is
    // -2 to 8.
    R[2] = (flags & FL_ONGROUND) ? 8 * Rand01() : 10 * Rand01() - 2;
    for (int i = 0; i < 3; i++)
        d->velocity[i] = velocity[i] + spd * D[i] + (spd + 8) * R[i];
    return d;
}

void CSObject::mfRandomSpin(float spd)
{
    static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    static const float pairs[3][2] = {{0.6f, 0.4f}, {0.45f, 0.15f}, {0.3f, 0.0f}};
    // Draws one of the six axis orders. A draw of 32767 gives 6, one past the table, hence the
    // clamp.
    int k = NRand() * 6 / 32767;
    if (k > 5)
        k = 5;
    // The axes get unequal shares so that one tends to dominate. At speed 900 the first in the
    // order gets 360 to 900, the second 135 to 540 and the third 0 to 270; the signs are drawn
    // separately below.
    for (int i = 0; i < 3; i++)
        avelocity[orders[k][i]] = spd * ((float)NRand() / 32767.0f * pairs[i][0] + pairs[i][1]);
    for (int i = 0; i < 3; i++)
        if (NRand() & 1)
            avelocity[i] = -avelocity[i];
}

int CSObject::mfWoundBits()
{
    int bits = (ps && ps->bHaveMedicalPack) ? 0x4000 : 0;
    float critical = GetVariableValue("tct_critical_piersing");
    for (int i = 0; i < BODY_PARTS; i++) {
        // Each body part takes three bits: a level of 0, 1 or 2 from the wound, plus 4 when
        // piercing exceeds the critical value. Part 2 with a wound of 60 and critical piercing
        // gives 6, shifted by 6 to 384.
        int level = wound[i] < 15 ? 0 : wound[i] < 50 ? 1 : 2;
        if (piercing[i] > critical)
            level += 4;
        bits |= level << (3 * i);
    }
    return bits;
}

float CSObject::mfJumpSpeed()
{
    // Route building asks this for every jump it weighs.
    static CVariableRef jumpSpeed("pl_jump_speed"), minLeg("tct_min_leg_damage"), maxLeg("tct_max_leg_damage"),
        minJump("tct_min_jump_speed");
    float W = wound[2];
    float J = (float)(int)jumpSpeed.mfValue();
    float m = minLeg.mfValue();
    float M = maxLeg.mfValue();
    float j = minJump.mfValue();
    if (W <= m)
        return J;
    // Covers wounds past the upper bound, and equal bounds, which would divide by zero below.
    if (W > M || M == m)
        return j;
    // Falls evenly from the full speed to the lowest one. With speeds 270 and 150 and bounds 20
    // and 80, a wound of 50 gives 150 + 120 * 30 / 60 = 210.
    return j + (J - j) * (M - W) / (M - m);
}

CSObject* CSObject::mfFindCarrier()
{
    // An empty link means the object is in no cargo list, which saves the search through all
    // objects.
    if (carrierLink.mfIsEmpty())
        return nullptr;
    for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (!o || o->freed || !o->bCarrier)
            continue;
        // The list is a ring that ends back at its head. The link's address identifies this
        // object, so the carrier field is not needed.
        for (SListLink* l = o->cargo.mpNext; l != &o->cargo; l = l->mpNext)
            if (l == &carrierLink)
                return o;
    }
    return nullptr;
}

int CSObject::mfHashKey()
{
    uintptr_t a = (uintptr_t)this;
    // Adds the four low bytes of the address and keeps eight bits: 0x00401A20 gives 0x20 + 0x1A +
    // 0x40 = 122. The key depends on where the object lies in memory, so it means nothing in
    // another run.
    unsigned sum = (a & 0xff) + ((a >> 8) & 0xff) + ((a >> 16) & 0xff) + ((a >> 24) & 0xff);
    return (int)(sum & 0xff);
}

// ---------------------------------------------------------------- world events

CWorld_Event* CSObject::mfAddWorldEvent(CWorld_Event_Heap* heap, int event_type, int event_sub_type,
                                        float Life_time, float Brightness, int channel, int law_type,
                                        float max_radius, float min_radius)
{
    if (!heap)
        return nullptr;
    CWorld_Event* e = heap->mfAllocEvent();
    if (!e)
        return nullptr;
    e->event_free = 0;
    e->mfSetActor(this);
    if (owner)
        e->mfSetActorOwner(owner);
    else
        e->actor_owner_num = -1;
    e->event_type = event_type;
    e->event_sub_type = event_sub_type;
    e->Life_time = Life_time;
    e->Brightness = Brightness;
    e->channel = channel;
    e->law_type = law_type;
    e->max_radius = max_radius;
    e->min_radius = min_radius;
    e->power = 0;
    e->i_command = 0;
    e->Event_time = gPrGlobals.time;
    // The event sits at the middle of the box, not at the origin: with a box from -24 to 32 in
    // height it lies 4 units above it.
    for (int i = 0; i < 3; i++)
        e->position[i] = origin[i] + (mins[i] + maxs[i]) * 0.5f;
    // Linked last, when all its fields are filled in.
    heap->mfLinkEvent(e->Num);
    return e;
}

// ---------------------------------------------------------------- spawn and free

CSObject* G_SpawnObject()
{
    return gServer.mfSpawnObject(0, 0, 0);
}

// The id tells the remembered object from a later one in the same slot. Numbers out of range, such
// as -1 for none, are simply not alive, and neither is an object that is marked freed but still in
// memory.
bool G_ObjectAlive(int num, int id)
{
    if (num < 0 || num >= MAX_OBJECTS)
        return false;
    CSObject* o = gServer.mpObjects[num];
    return o && !o->freed && o->global_id == id;
}

namespace {
int gnDeferredFrees = 0;
std::vector<CSObject*>& PendingDeletes()
{
    static std::vector<CSObject*> pending;
    return pending;
}
}

CDeferredFrees::CDeferredFrees() { gnDeferredFrees++; }

CDeferredFrees::~CDeferredFrees()
{
    // Scopes may nest; only the end of the outermost one deletes what has gathered.
    if (--gnDeferredFrees)
        return;
    std::vector<CSObject*>& pending = PendingDeletes();
    while (!pending.empty()) {
        CSObject* obj = pending.back();
        // Taken off the list before the delete, so the list never holds a pointer to a deleted
        // object.
        pending.pop_back();
        delete obj;
    }
}

void G_FreeObject(CSObject* obj)
{
    if (!obj)
        return;
    // While deletion is deferred an object can be freed twice and still exist; without this check
    // it would be queued, and later deleted, twice. Outside such a scope the first call deletes
    // it, so there must be no second.
    if (gnDeferredFrees) {
        const std::vector<CSObject*>& pending = PendingDeletes();
        if (std::find(pending.begin(), pending.end(), obj) != pending.end())
            return;
    }
    obj->hashLink.mfUnlink();
    obj->carrierLink.mfUnlink();
    obj->carrier = nullptr;
    while (!obj->cargo.mfIsEmpty()) {
        // What it carried stays behind, carried by nothing.
        CSObject* c = LINK_OWNER(CSObject, carrierLink, obj->cargo.mpNext);
        if (c->carrier == obj)
            c->carrier = nullptr;
        obj->cargo.mpNext->mfUnlink();
    }
    obj->mfUnlink();

    // A queued object stays in memory for a while, so it is made inert: no model, not solid, no
    // think due and not sent to clients.
    obj->freed = 1;
    obj->s.ModIndex = 0;
    obj->clefname = nullptr;
    obj->s.clefindex = 0;
    obj->nextthink = -1;
    obj->solid = 0;
    obj->svflags |= SVF_NOCLIENT;
    obj->freetime = gServer.mTime;

    if (obj->ps) {
        // Comes first because the player state is still whole here. The client's pointers to that
        // state are cleared before it is deleted, but only if they point to this one.
        DropCarriedFlag(obj);
        if (SServerClient* c = obj->client) {
            if (c->mpPlayer == obj->ps)
                c->mpPlayer = nullptr;
            if (c->mpCurPlayer == obj->ps)
                c->mpCurPlayer = nullptr;
        }
        delete obj->ps;
        obj->ps = nullptr;
    }
    int num = obj->s.Id;
    bool inTable = num >= 0 && num < MAX_OBJECTS && gServer.mpObjects[num] == obj;
    if (inTable) {
        // Objects of entity text that is only looked at give their slot back at once.
        if (num > gServer.mnMaxClients)
            gServer.mfReleaseObjectSlot(num, gbHandleUnknownMapKeys ? gPrGlobals.time : gPrGlobals.time - 2.1f);
        // Cleared even when the delete is deferred, so G_ObjectAlive reports the object as gone
        // from here on.
        gServer.mpObjects[num] = nullptr;
    }
    if (gnDeferredFrees)
        PendingDeletes().push_back(obj);
    else
        delete obj;
}
