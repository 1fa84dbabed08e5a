/*
 * Moves and turns level geometry from one position to another, taking team members and carried
 * cargo along. mfMoveTo or mfRotateTo stores the goal and an end state, and a chain of timed
 * thinks then steps, approaches and arrives. think_func_id names the next link of that chain and
 * mfThink runs it. Arriving snaps the mover exactly onto its goal and runs the end state at once.
 * A move with equal speed, acceleration and deceleration cruises in one long think, while others
 * ramp their speed in tenth-second steps.
 */
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"
#include <cmath>
#include <cstring>
#include <strings.h>
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPhysic.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"

CClassInfo CS_MovedGeomModel_Object::msClassInfo("CS_MovedGeomModel_Object", &CSObject::msClassInfo);

#define MGM_OFS(field) NORVA_OFFSETOF(CS_MovedGeomModel_Object, field)
#define MGM_FIELD(name, field, type) { name, MGM_OFS(field), type, FB_OBJECT, 0 }

// Several keys fill one field: "sound", "runsound" and "noise" share the running sound, and
// "staisound" and "staysound" the resting one. The key parsed last stays.
const SFieldDesc MoverKeyFields[] = {
    MGM_FIELD("lip", lip, F_FLOAT),
    MGM_FIELD("cargo0", cargoName[0], F_LSTRING),
    MGM_FIELD("cargo1", cargoName[1], F_LSTRING),
    MGM_FIELD("cargo2", cargoName[2], F_LSTRING),
    MGM_FIELD("cargo3", cargoName[3], F_LSTRING),
    MGM_FIELD("cargo4", cargoName[4], F_LSTRING),
    MGM_FIELD("cargo5", cargoName[5], F_LSTRING),
    MGM_FIELD("cargo6", cargoName[6], F_LSTRING),
    MGM_FIELD("cargo7", cargoName[7], F_LSTRING),
    MGM_FIELD("cargo8", cargoName[8], F_LSTRING),
    MGM_FIELD("cargo9", cargoName[9], F_LSTRING),
    MGM_FIELD("cargo10", cargoName[10], F_LSTRING),
    MGM_FIELD("cargo11", cargoName[11], F_LSTRING),
    MGM_FIELD("cargo12", cargoName[12], F_LSTRING),
    MGM_FIELD("cargo13", cargoName[13], F_LSTRING),
    MGM_FIELD("cargo14", cargoName[14], F_LSTRING),
    MGM_FIELD("cargo15", cargoName[15], F_LSTRING),
    MGM_FIELD("sound", runsound, F_LSTRING),
    MGM_FIELD("runsound", runsound, F_LSTRING),
    MGM_FIELD("noise", runsound, F_LSTRING),
    MGM_FIELD("stopsound", stopsound, F_LSTRING),
    MGM_FIELD("startsound", startsound, F_LSTRING),
    MGM_FIELD("staisound", staisound, F_LSTRING),
    MGM_FIELD("staysound", staisound, F_LSTRING),
    MGM_FIELD("blocksound", blocksound, F_LSTRING),
    MGM_FIELD("blocksoundpause", blocksoundpause, F_FLOAT),
    { nullptr, 0, 0, 0, 0 },
};

// The saved state of a move in progress. The end state is kept as a number, so a loaded mover can
// still finish what it began.
const SFieldDesc MoverSaveFields[] = {
    MGM_FIELD("last_move_time", last_move_time, F_FLOAT),
    MGM_FIELD("movedir", movedir, F_VECTOR),
    MGM_FIELD("moveinfo.start_origin", moveinfo.start_origin, F_VECTOR),
    MGM_FIELD("moveinfo.start_angles", moveinfo.start_angles, F_VECTOR),
    MGM_FIELD("moveinfo.end_origin", moveinfo.end_origin, F_VECTOR),
    MGM_FIELD("moveinfo.end_angles", moveinfo.end_angles, F_VECTOR),
    MGM_FIELD("moveinfo.final_poi", moveinfo.final_poi, F_VECTOR),
    MGM_FIELD("moveinfo.accel", moveinfo.accel, F_FLOAT),
    MGM_FIELD("moveinfo.speed", moveinfo.speed, F_FLOAT),
    MGM_FIELD("moveinfo.decel", moveinfo.decel, F_FLOAT),
    MGM_FIELD("moveinfo.distance", moveinfo.distance, F_FLOAT),
    MGM_FIELD("moveinfo.wait", moveinfo.wait, F_FLOAT),
    MGM_FIELD("moveinfo.state", moveinfo.state, F_INT),
    MGM_FIELD("moveinfo.dir", moveinfo.dir, F_VECTOR),
    MGM_FIELD("moveinfo.current_speed", moveinfo.current_speed, F_FLOAT),
    MGM_FIELD("moveinfo.move_speed", moveinfo.move_speed, F_FLOAT),
    MGM_FIELD("moveinfo.next_speed", moveinfo.next_speed, F_FLOAT),
    MGM_FIELD("moveinfo.remaining_distance", moveinfo.remaining_distance, F_FLOAT),
    MGM_FIELD("moveinfo.decel_distance", moveinfo.decel_distance, F_FLOAT),
    MGM_FIELD("moveinfo.endfunc", moveinfo.endfunc, F_FUNCTION),
    MGM_FIELD("moveinfo.endfunc_id", moveinfo.endfunc_id, F_INT),
    MGM_FIELD("moveinfo.lip", moveinfo.lip, F_FLOAT),
    MGM_FIELD("lip", lip, F_FLOAT),
    MGM_FIELD("Ostanovka", Ostanovka, F_UCHAR),
    MGM_FIELD("cargo0name", cargoName[0], F_LSTRING),
    MGM_FIELD("cargo1name", cargoName[1], F_LSTRING),
    MGM_FIELD("cargo2name", cargoName[2], F_LSTRING),
    MGM_FIELD("cargo3name", cargoName[3], F_LSTRING),
    MGM_FIELD("cargo4name", cargoName[4], F_LSTRING),
    MGM_FIELD("cargo5name", cargoName[5], F_LSTRING),
    MGM_FIELD("cargo6name", cargoName[6], F_LSTRING),
    MGM_FIELD("cargo7name", cargoName[7], F_LSTRING),
    MGM_FIELD("cargo8name", cargoName[8], F_LSTRING),
    MGM_FIELD("cargo9name", cargoName[9], F_LSTRING),
    MGM_FIELD("cargo10name", cargoName[10], F_LSTRING),
    MGM_FIELD("cargo11name", cargoName[11], F_LSTRING),
    MGM_FIELD("cargo12name", cargoName[12], F_LSTRING),
    MGM_FIELD("cargo13name", cargoName[13], F_LSTRING),
    MGM_FIELD("cargo14name", cargoName[14], F_LSTRING),
    MGM_FIELD("cargo15name", cargoName[15], F_LSTRING),
    MGM_FIELD("runsound", runsound, F_LSTRING),
    MGM_FIELD("stopsound", stopsound, F_LSTRING),
    MGM_FIELD("startsound", startsound, F_LSTRING),
    MGM_FIELD("staisound", staisound, F_LSTRING),
    MGM_FIELD("blocksound", blocksound, F_LSTRING),
    { nullptr, 0, 0, 0, 0 },
};

namespace {

inline void  Sub(const float* a, const float* b, float* out)
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i] - b[i];
}
inline void Scale(const float* v, float s, float* out)
{
    for (int i = 0; i < 3; i++)
        out[i] = v[i] * s;
}

const float kZero[3] = { 0, 0, 0 };

} // namespace

// The head is set up on first call, so the list is usable whatever order static objects are built
// in.
SListLink* MoverList()
{
    static SListLink head;
    if (!head.mfIsSetUp())
        head.mfSetUp();
    return &head;
}

// Gives null for a null pointer and for an object that is not a mover.
CS_MovedGeomModel_Object* AsMovedGeomModel(CSObject* obj)
{
    return dynamic_cast<CS_MovedGeomModel_Object*>(obj);
}

// Compares the address with the occupied slots before reading anything through it, so a pointer to
// a deleted object can be passed in. It cannot tell a new object placed at the same address from
// the old one; the slot number and global id serve for that.
bool IsLiveObject(const CSObject* obj)
{
    if (!obj)
        return false;
    for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++)
        if (gServer.mpObjects[i] == obj)
            return !obj->freed;
    return false;
}

// ---------------------------------------------------------------- object

CS_MovedGeomModel_Object::CS_MovedGeomModel_Object()
    : last_move_time(0), movedir(), moveinfo(), lip(0), Ostanovka(0), moverLink(), cargoName(),
      runsound(nullptr), stopsound(nullptr), startsound(nullptr), staisound(nullptr), blocksound(nullptr),
      lastBlockSoundTime(0), blocksoundpause(0), cargoList()
{
    think_func_id = 0;
    s.eCLOBType = 8;
    moverLink.mfSetUp();
}

CS_MovedGeomModel_Object::~CS_MovedGeomModel_Object()
{
    // Leaves the mover list first, or the list would keep a link into freed memory.
    moverLink.mfUnlink();
    // What this mover carried is left where it is, carried by nothing.
    for (SListLink* l = cargo.mpNext; l && l != &cargo; l = l->mpNext) {
        CSObject* o = LINK_OWNER(CSObject, carrierLink, l);
        // The check spares an object that has since been given another carrier.
        if (o->carrier == this)
            o->carrier = nullptr;
    }
}

int         CS_MovedGeomModel_Object::mfGetSize() { return (int)sizeof(CS_MovedGeomModel_Object); }
CClassInfo* CS_MovedGeomModel_Object::mfGetType() { return &msClassInfo; }
void        CS_MovedGeomModel_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_MovedGeomModel_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, MoverKeyFields);
    CSObject::mfWriteMapKeys(f);
}

int CS_MovedGeomModel_Object::mfParseMapKey(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, MoverKeyFields, nullptr) == 0)
        return 0;
    return CSObject::mfParseMapKey(key, value);
}

int CS_MovedGeomModel_Object::mfParseSaveField(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, MoverSaveFields, nullptr) == 0)
        return 0;
    return CSObject::mfParseSaveField(key, value);
}

void CS_MovedGeomModel_Object::mfWriteSaveFields(FILE* f)
{
    CSObject::mfWriteSaveFields(f);
    mfWriteFields(f, MoverSaveFields, nullptr);
}

// The activator is recorded after the base class has resolved its references, since the slot
// number and id have to be read from the resolved object.
int CS_MovedGeomModel_Object::mfResolveSaveReferences()
{
    mfResolveReferences(MoverSaveFields);
    int r = CSObject::mfResolveSaveReferences();
    mfSetActivator(activator);
    return r;
}

// Sets the pointer together with the slot number and global id. Assigning the pointer alone would
// leave mfActivator testing the previous object.
void CS_MovedGeomModel_Object::mfSetActivator(CSObject* act)
{
    activator = act;
    activatorNum = act ? act->s.Id : -1;
    activatorId = act ? act->global_id : 0;
}

// Returns the activator while it lives. The stored pointer is not followed, because its object may
// be gone; the slot and id decide, and a dead activator is forgotten.
CSObject* CS_MovedGeomModel_Object::mfActivator()
{
    if (activator && activatorNum >= 0 && activatorNum < MAX_OBJECTS && G_ObjectAlive(activatorNum, activatorId))
        return gServer.mpObjects[activatorNum];
    activator = nullptr;
    activatorNum = -1;
    return nullptr;
}

// ---------------------------------------------------------------- helpers

void CS_MovedGeomModel_Object::mfThinkIn(float seconds, int state)
{
    // The state and the time belong together: when the time comes, mfThink runs the step this
    // state names.
    think_func_id = state;
    nextthink = gPrGlobals.time + seconds;
}

void CS_MovedGeomModel_Object::mfPublishTrajectory(float duration)
{
    // A carried mover publishes no path of its own; its position is held as an offset from the
    // carrier.
    if (carrier)
        return;
    s.tPos.trType = 4;
    // Base, speed and start time describe the path from where the mover stands now, so velocity
    // has to be set before this is called.
    memcpy(s.tPos.trBase, origin, sizeof origin);
    memcpy(s.tPos.trDelta, velocity, sizeof velocity);
    s.tPos.trTime = gPrGlobals.time;
    s.tPos.trDuration = duration;
    svflags |= SVF_NOORIGIN;
}

// Reverses mfPublishTrajectory. It takes the origin as the resting place, so the origin must be
// final by now.
void CS_MovedGeomModel_Object::mfStopTrajectory()
{
    if (carrier)
        return;
    s.tPos.trType = 0;
    memcpy(s.tPos.trBase, origin, sizeof origin);
    memset(s.tPos.trDelta, 0, sizeof s.tPos.trDelta);
    s.tPos.trTime = gPrGlobals.time;
    svflags &= ~SVF_NOORIGIN;
}

void CS_MovedGeomModel_Object::mfBoxCentre(float* out) const
{
    for (int i = 0; i < 3; i++)
        out[i] = (absmin[i] + absmax[i]) * 0.5f;
}

void CS_MovedGeomModel_Object::mfPostWorldEvent(int type, int subtype, float life, float brightness,
                                                CSObject* other)
{
    CWorld_Event* e = mfAddWorldEvent(&gServerEventHeap, type, subtype, life, brightness, 0, 0, 1024, 256);
    // The event may be null, in which case the actor is simply not recorded.
    if (e && other)
        e->mfSetActorOwner(other);
}

void CS_MovedGeomModel_Object::mfLoopSound(const char* name)
{
    if (name) {
        s.loopSound = (unsigned char)gServer.mfSoundIndex(name);
        s.lightstyle = 255;
    } else {
        s.loopSound = 0;
        s.lightstyle = 0;
    }
}

void CS_MovedGeomModel_Object::mfPlaySound(const char* name, const float* point)
{
    if (name)
        mfPositionedSound(0, name, point, 1.0f);
}

// Keeps a mover that is blocked frame after frame from repeating its sound. With a pause of 2 and
// the last sound at time 10, it stays quiet up to and including 12.
void CS_MovedGeomModel_Object::mfBlockSound(const float* point)
{
    if (!blocksound || gPrGlobals.time - lastBlockSoundTime <= blocksoundpause)
        return;
    mfPositionedSound(0, blocksound, point, 1.0f);
    lastBlockSoundTime = gPrGlobals.time;
}

void CS_MovedGeomModel_Object::mfPrecacheSounds(bool noneClears)
{
    // Holds the addresses of the fields rather than their values, so that a "none" can be cleared
    // in the object itself.
    const char** names[5] = { &runsound, &stopsound, &startsound, &staisound, &blocksound };
    for (const char** n : names) {
        if (!*n)
            continue;
        if (noneClears && !strcasecmp(*n, "none"))
            *n = nullptr;
        else
            gServer.mfPrecacheSound(*n);
    }
}

// A link that is already in a list is left there, since linking it a second time would break the
// ring. That makes repeated calls harmless.
void CS_MovedGeomModel_Object::mfJoinMoverList()
{
    if (moverLink.mfIsSetUp() && !moverLink.mfIsEmpty())
        return;
    moverLink.mfLinkBack(MoverList());
}

// ---------------------------------------------------------------- set-up and targets

void CS_MovedGeomModel_Object::mfPrepareMover()
{
    mfPrecacheSounds(true);
    mfJoinMoverList();
}

// Whether obj carries this mover, directly or through other carriers.
static bool CarriesMover(CSObject* obj, CSObject* mover)
{
    // The count bounds the walk, so carriers that form a ring cannot hold it forever.
    int guard = 0;
    for (CSObject* c = mover->carrier; c && guard < MAX_OBJECTS; c = c->carrier, guard++)
        if (c == obj)
            return true;
    return false;
}

// Connects two separate kinds of cargo. The entries of cargoList take one object per name, which
// learns of its mover through cargoMover. The cargo keys take every object of that name into the
// carried ring. Both look up targets by name, so the named objects must exist already.
void CS_MovedGeomModel_Object::mfFindTarget()
{
    for (int i = 0; i < MGM_CARGO_ENTRIES; i++) {
        SMGMCargoEntry& e = cargoList.entries[i];
        if (!e.name)
            continue;
        e.object = G_PickTarget(e.name);
        if (e.object)
            e.object->cargoMover = this;
        // This is the highest named index plus one, not the number of names: entries 0 and 3 give
        // 4. Entries below it may therefore have no name or no object.
        cargoList.count = i + 1;
    }
    for (int k = 0; k < MGM_CARGO_KEYS; k++) {
        if (!cargoName[k])
            continue;
        for (CSObject* o = G_PickAllTarget(cargoName[k]); o; o = o->pickChain) {
            // One object in two cargo rings, or a ring through its own
            // carrier, would be moved without end.
            if (o == this || o->carrier || CarriesMover(o, this)) {
                gpSystem->mfPrintf(5, "%s at %s: cargo '%s' skipped, it is %s\n", classname ? classname : "mover",
                                   G_VectorText(absmin), cargoName[k],
                                   o == this ? "the mover itself" : o->carrier ? "carried already" : "carrying the mover");
                continue;
            }
            bCarrier = 1;
            // An object has one carrier link, so it must leave whatever ring it is in before
            // joining this one.
            o->carrierLink.mfUnlink();
            o->carrierLink.mfLinkBack(&cargo);
            o->carrier = this;
            for (int i = 0; i < 3; i++) {
                // The offset is taken from where both stand at this moment: cargo at 100 and a
                // mover at 60 give 40. From then on, arriving moves adjust the offset of carried
                // objects instead of their origin.
                o->Cargo_Origin[i] = o->origin[i] - origin[i];
                o->Cargo_Angles[i] = -o->angles[i];
            }
        }
    }
}

// ---------------------------------------------------------------- think and block

void CS_MovedGeomModel_Object::mfThink()
{
    // Dispatches to the step that the last mfThinkIn chose. An id without a case here does
    // nothing, so a move can end in a state that asks for no further work.
    switch (think_func_id) {
    case MGM_FIT_TEAM_SPEED: mfFitTeamSpeed(); break;
    case MGM_ROTATE_STEP: mfRotateStep(); break;
    case MGM_ROTATE_APPROACH: mfRotateApproach(); break;
    case MGM_ROTATE_ARRIVE: mfRotateArrive(); break;
    case MGM_SLIDE_STEP: mfSlideStep(); break;
    case MGM_SLIDE_APPROACH: mfSlideApproach(); break;
    case MGM_SLIDE_ARRIVE: mfSlideArrive(); break;
    case MGM_ACCEL_STEP: mfAccelStep(); break;
    case MGM_ACCELERATE: mfAccelerate(); break;
    case MGM_PLAN_ACCEL: mfPlanAccel(); break;
    default: break;
    }
}

// Enters the end state directly instead of waiting for another think. The end state may start a
// new move, so arrival work has to be complete before this call.
void CS_MovedGeomModel_Object::mfFinishMove()
{
    think_func_id = moveinfo.endfunc_id;
    mfThink();
}

void CS_MovedGeomModel_Object::mfBlocked(CSObject* other)
{
    // An object of this type is removed rather than allowed to stop the mover, and the move is
    // tried again shortly.
    if (other && other->ObjectType == 55) {
        other->freed = 1;
    } else {
        mfPostWorldEvent(2, 4, 0.2f, 1.0f, other);
        mfBlockSound(origin);
        // A blocked callback takes over fully, including the choice of the next think; without one
        // the mover tries again in a tenth of a second.
        if (blocked) {
            blocked(this, other);
            return;
        }
    }
    nextthink = gPrGlobals.time + 0.1f;
}

void CS_MovedGeomModel_Object::mfFitTeamSpeed()
{
    if (flags & 0x1000)
        return;
    float d = fabsf(moveinfo.distance);
    // A zero travel or speed has nothing to fit.
    if (d == 0 || moveinfo.speed == 0)
        return;
    float t = d / moveinfo.speed;
    float s = d / t;
    if (moveinfo.accel == moveinfo.speed)
        moveinfo.accel = s;
    else
        moveinfo.accel = moveinfo.accel * s / moveinfo.speed;
    if (moveinfo.decel == moveinfo.speed)
        moveinfo.decel = s;
    else
        moveinfo.decel = moveinfo.decel * s / moveinfo.speed;
    moveinfo.speed = s;
}

// ---------------------------------------------------------------- linear moves

void CS_MovedGeomModel_Object::mfMoveTo(const float* goal, int endState)
{
    memset(velocity, 0, sizeof velocity);
    // The goal must be in the same terms as mfPosition, as the direction and length come from
    // their difference.
    Sub(goal, mfPosition(), moveinfo.dir);
    float len = VecLength(moveinfo.dir);
    moveinfo.remaining_distance = len;
    if (len > 0)
        Scale(moveinfo.dir, 1.0f / len, moveinfo.dir);
    else
        memset(moveinfo.dir, 0, sizeof moveinfo.dir);
    moveinfo.endfunc_id = endState;
    memcpy(moveinfo.final_poi, goal, sizeof moveinfo.final_poi);
    // Equal values mean there is no ramp, and speed then counts units per second. Otherwise the
    // ramp steps treat it as units per tenth-second step. Zeroing current_speed tells mfAccelStep
    // that a new move needs planning.
    if (moveinfo.speed == moveinfo.accel && moveinfo.speed == moveinfo.decel) {
        mfSlideStep();
    } else {
        moveinfo.current_speed = 0;
        mfThinkIn(0.1f, MGM_ACCEL_STEP);
    }
}

// Covers the whole distance with a single think: 200 units at speed 50 set a think 4 seconds
// ahead. Goals within a tenth of a second's travel go straight to the approach.
void CS_MovedGeomModel_Object::mfSlideStep()
{
    float speed = moveinfo.speed;
    // No speed to cruise at: the approach covers the rest in one step.
    if (moveinfo.remaining_distance <= speed * 0.1f || speed <= 0) {
        mfSlideApproach();
        return;
    }
    Scale(moveinfo.dir, speed, velocity);
    float t = moveinfo.remaining_distance / speed;
    mfPublishTrajectory(t);
    mfThinkIn(t, MGM_SLIDE_APPROACH);
}

// Corrects whatever the cruise left over. While at least one full step remains in the right
// direction the speed is kept and checked again in a tenth of a second; after that a last step is
// fitted to the exact distance.
void CS_MovedGeomModel_Object::mfSlideApproach()
{
    float toGoal[3];
    Sub(moveinfo.final_poi, mfPosition(), toGoal);
    float remaining = VecLength(toGoal);
    moveinfo.remaining_distance = remaining;
    if (remaining == 0) {
        mfSlideArrive();
        return;
    }
    float v = VecLength(velocity);
    // A mover that stands (a move shorter than one step) counts as one step away.
    float k = v > 0 ? floorf(remaining / (v * 0.1f)) : 0;
    bool toward = VecDot(velocity, toGoal) >= 0;
    if (k >= 1 && toward) {
        mfPublishTrajectory(remaining / v);
        mfThinkIn(0.1f, MGM_SLIDE_APPROACH);
        return;
    }
    // Ten times the distance per second covers it in one step, so 3 units need speed 30. A mover
    // that overshot gets a negative factor and backs up to the goal.
    Scale(moveinfo.dir, toward ? remaining * 10 : -remaining * 10, velocity);
    v = VecLength(velocity);
    mfPublishTrajectory(v > 0 ? remaining / v : 0.1f);
    last_move_time = gPrGlobals.time;
    mfThinkIn(0.1f, MGM_SLIDE_ARRIVE);
}

// Removes the remaining error by shifting the mover and its team by the same amount, which keeps
// the parts aligned. Velocities are cleared in the same pass so that nothing drifts on.
void CS_MovedGeomModel_Object::mfSlideArrive()
{
    float delta[3];
    Sub(moveinfo.final_poi, mfPosition(), delta);
    int guard = 0;
    for (CSObject* o = this; o && guard < MAX_OBJECTS; o = o->teamchain, guard++) {
        // For a carried member the offset is what counts, so the correction goes there and the
        // member is not linked from here.
        float* p = o->carrier ? o->Cargo_Origin : o->origin;
        for (int i = 0; i < 3; i++)
            p[i] += delta[i];
        memset(o->velocity, 0, sizeof o->velocity);
        if (o != this && !o->carrier)
            o->mfLink();
    }
    if (!carrier)
        mfLink();
    // Must follow the shift, because it publishes the current origin as the resting place. The
    // cargo is then carried by the same delta, and the end state comes last.
    mfStopTrajectory();
    gServerPhysic.mfCarry(this, delta, kZero);
    mfFinishMove();
}

// ---------------------------------------------------------------- accelerated moves

// Distance covered while changing speed v by r per step.
static float SpeedChangeDistance(float v, float r) { return v * (v / r + 1) / 2; }

// Chooses the top speed and the distance at which slowing must begin. Speeds here are units per
// step: reaching 20 by 5 per step takes 5 + 10 + 15 + 20 = 50 units, which is what the helper
// computes.
void CS_MovedGeomModel_Object::mfPlanAccel()
{
    SMoveInfo& m = moveinfo;
    m.move_speed = m.speed;
    // The whole way is shorter than the first step of acceleration, so one step covers it.
    if (m.remaining_distance < m.accel) {
        m.current_speed = m.remaining_distance;
        return;
    }
    // Without acceleration or deceleration there is no ramp to plan.
    if (m.accel <= 0 || m.decel <= 0) {
        m.decel_distance = 0;
        return;
    }
    float accelDist = SpeedChangeDistance(m.speed, m.accel);
    float decelDist = SpeedChangeDistance(m.speed, m.decel);
    // The two ramps do not fit, so a lower peak is solved from the distance. For 60 units with
    // both rates 5, f is 0.4, the root is 14 and the peak 15; each ramp then takes 30 units.
    if (m.remaining_distance - accelDist - decelDist < 0) {
        float f = (m.accel + m.decel) / (m.accel * m.decel);
        m.move_speed = (sqrtf(4 + 8 * f * m.remaining_distance) - 2) / (2 * f);
        decelDist = SpeedChangeDistance(m.move_speed, m.decel);
    }
    m.decel_distance = decelDist;
}

// Sets the speed of the coming step from the distance left. The cases run in the order slowing,
// leaving full speed and speeding up, and a step that straddles two phases gets a blended speed.
void CS_MovedGeomModel_Object::mfAccelerate()
{
    SMoveInfo& m = moveinfo;
    float R = m.remaining_distance, Z = m.decel_distance, M = m.move_speed;
    float& C = m.current_speed;
    if (R <= Z) {
        // Exactly at the slowing point the speed holds for one more step. Beyond it, a speed
        // prepared by a blended step is used first. The speed is not lowered once it is down to
        // the deceleration rate, so the mover does not stall short of the goal.
        if (R < Z) {
            if (m.next_speed != 0) {
                C = m.next_speed;
                m.next_speed = 0;
            } else if (C > m.decel) {
                C -= m.decel;
            }
        }
        return;
    }
    // This step would run into the slowing zone. With 60 units left, the zone at 50, speed 20 and
    // deceleration 5, half the step lies inside the zone, so the next speed loses half the rate
    // and becomes 17.5.
    if (C == M && R - C < Z) {
        float p1 = R - Z;
        float p2 = M * (1 - p1 / M);
        C = M;
        m.next_speed = M - m.decel * p2 / (p1 + p2);
        return;
    }
    if (C < m.speed) {
        float old = C;
        C = fminf(C + m.accel, m.speed);
        // Speeding up would cross the slowing point within this step. The step's speed is weighted
        // between the average of the ramp before that point and the peak after it, and next_speed
        // carries the part of the slowing already due.
        if (R - C < Z) {
            float p1 = R - Z;
            float avg = (old + M) / 2;
            float p2 = M * (1 - p1 / avg);
            float d = p1 + p2;
            C = avg * p1 / d + M * p2 / d;
            m.next_speed = M - m.decel * p2 / d;
        }
    }
}

// Measures the distance afresh from the real position on each step, so an earlier deviation does
// not add up. A zero current speed marks a move that has not been planned yet.
void CS_MovedGeomModel_Object::mfAccelStep()
{
    float toGoal[3];
    Sub(moveinfo.final_poi, mfPosition(), toGoal);
    moveinfo.remaining_distance = VecLength(toGoal);
    if (moveinfo.current_speed == 0)
        mfPlanAccel();
    mfAccelerate();
    float c = moveinfo.current_speed;
    float dl = VecLength(moveinfo.dir);
    if (dl > 0)
        Scale(moveinfo.dir, c / dl, velocity);
    else
        memset(velocity, 0, sizeof velocity);
    // A speed that cannot grow (none given) leaves the rest to the approach.
    if (c > 0 && c * 1.25f < moveinfo.remaining_distance && VecDot(moveinfo.dir, toGoal) > 0) {
        // The ramp counts units per tenth-second step while velocity is per second, so a speed of
        // 15 becomes 150.
        Scale(moveinfo.dir, c * 10, velocity);
        mfThinkIn(0.1f, MGM_ACCEL_STEP);
        return;
    }
    mfAccelApproach();
}

// Fits the last step to the distance: 8 units need speed 80 for a tenth of a second. It reverses
// if the goal has been passed. The ramp steps before it publish no trajectory; this one does.
void CS_MovedGeomModel_Object::mfAccelApproach()
{
    if (moveinfo.remaining_distance == 0) {
        mfSlideArrive();
        return;
    }
    float toGoal[3];
    Sub(moveinfo.final_poi, mfPosition(), toGoal);
    float remaining = VecLength(toGoal);
    moveinfo.remaining_distance = remaining;
    if (remaining == 0) {
        mfSlideArrive();
        return;
    }
    bool past = VecDot(moveinfo.dir, toGoal) < 0;
    Scale(moveinfo.dir, past ? -remaining * 10 : remaining * 10, velocity);
    float v = VecLength(velocity);
    mfPublishTrajectory(v > 0 ? remaining / v : 0.1f);
    last_move_time = gPrGlobals.time;
    mfThinkIn(0.1f, MGM_SLIDE_ARRIVE);
}

// ---------------------------------------------------------------- angular moves

void CS_MovedGeomModel_Object::mfRotateTo(const float* goal, int endState)
{
    // The stepping functions pick their goal from moveinfo.state, while arrival uses the goal
    // stored here. The caller must therefore set the state first and pass the matching start or
    // end angles, or arrival would jump to a different angle.
    memset(avelocity, 0, sizeof avelocity);
    moveinfo.endfunc_id = endState;
    memcpy(moveinfo.final_poi, goal, sizeof moveinfo.final_poi);
    mfThinkIn(0.1f, MGM_ROTATE_STEP);
}

// Turns the whole way in one think, with the axes scaled to finish together: 90 degrees at speed
// 45 take 2 seconds. The difference is used as it stands, not shortened to the nearer way round.
// Without a positive speed the time is 0 and the approach does the turn in one step.
void CS_MovedGeomModel_Object::mfRotateStep()
{
    const float* goal = moveinfo.state == MOVE_STATE_UP ? moveinfo.end_angles : moveinfo.start_angles;
    float delta[3];
    Sub(goal, mfAngles(), delta);
    float t = moveinfo.speed > 0 ? VecLength(delta) / moveinfo.speed : 0;
    if (t < 0.1f) {
        mfRotateApproach();
        return;
    }
    Scale(delta, 1.0f / t, avelocity);
    mfThinkIn(t, MGM_ROTATE_APPROACH);
}

void CS_MovedGeomModel_Object::mfRotateApproach()
{
    const float* goal = moveinfo.state == MOVE_STATE_UP ? moveinfo.end_angles : moveinfo.start_angles;
    float delta[3];
    Sub(goal, mfAngles(), delta);
    // Differences this small on every axis count as arrived; the snap in mfRotateArrive removes
    // them.
    if (fabsf(delta[0]) <= 0.031f && fabsf(delta[1]) <= 0.031f && fabsf(delta[2]) <= 0.031f) {
        mfRotateArrive();
        return;
    }
    // Ten times the difference per second closes it in the coming tenth of a second, in either
    // direction.
    Scale(delta, 10, avelocity);
    mfThinkIn(0.1f, MGM_ROTATE_ARRIVE);
}

// Turns the team by the remaining error and stops the spin. Carried members are corrected in their
// stored angles instead of their own and are not linked here.
void CS_MovedGeomModel_Object::mfRotateArrive()
{
    float delta[3];
    Sub(moveinfo.final_poi, mfAngles(), delta);
    int guard = 0;
    for (CSObject* o = this; o && guard < MAX_OBJECTS; o = o->teamchain, guard++) {
        memset(o->avelocity, 0, sizeof o->avelocity);
        float* a = o->carrier ? o->Cargo_Angles : o->angles;
        for (int i = 0; i < 3; i++)
            a[i] += delta[i];
        // Wrapping comes after the correction, which has to be added to the angles as the turn
        // left them.
        WrapAngles(a);
        if (!o->carrier)
            o->mfLink();
    }
    // The mover's origin has not changed, so the cargo is updated with no displacement before the
    // end state runs.
    gServerPhysic.mfCarry(this, kZero, kZero);
    mfFinishMove();
}
