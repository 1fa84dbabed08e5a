// Player animation on the server, the playback wrappers the weapons share, and
// the server objects' lookups into the renderer's model table.
#include "Engine/Server/Game/GameObjects/PlayerAnim.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include "Engine/App/RenderDriver.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Weapons.h"
#include "Engine/Server/PrGlobals.h"
#include "RenderDll/Common/Models/Model.h"

float gfClientAnimTime;
float gfKeyFrameLag;

// The state whose channels run their events (a callback may animate another).
static SAnimState* gpAnimatedState;

// ---------------------------------------------------------------- playback wrappers

CSObject* AnimObject(CModelUser* user)
{
    // The downcast is unchecked, so it holds only for callbacks whose user really is a CSObject.
    return static_cast<CSObject*>(user);
}

CModel* ModelAt(int index)
{
    // Index 0 means no model: with a count of 10, only 1 to 9 are looked up. The entry itself may
    // be null, so callers test the result.
    if (index <= 0 || !gpppModels || !*gpppModels || !gpNumModels || index >= *gpNumModels)
        return nullptr;
    return (*gpppModels)[index];
}

float ModelBoneScale(CSObject* obj, int bone)
{
    CModel* m = obj ? ModelAt(obj->s.ModIndex) : nullptr;
    return m && m->mType == eMOD_motion ? m->mfGetBoneScale(bone) : 1.0f;
}

bool (*gpfnModelBounds)(int modelIndex, float* mins, float* maxs);

bool ModelBounds(int index, float* mins, float* maxs)
{
    for (int i = 0; i < 3; i++)
        mins[i] = maxs[i] = 0;
    if (gpfnModelBounds)
        return gpfnModelBounds(index, mins, maxs);
    const CModel* m = ModelAt(index);
    if (!m)
        return false;
    for (int i = 0; i < 3; i++) {
        mins[i] = m->mMins[i];
        maxs[i] = m->mMaxs[i];
    }
    return true;
}

static int StartAt(const SActionRecord* a, SAnimState* state, int modelIndex, float time)
{
    CModel* m = ModelAt(modelIndex);
    if (!a || !state || !m)
        return 0;
    // The action tables in this file are const, so the model must not write through the events
    // pointer.
    int ch = m->mfStartAnimation(state, a->name, a->flags, a->first, a->last, a->loopFirst, a->loopLast,
                                 const_cast<SAnimEvent*>(a->events), a->endCallback, time, a->channel);
    // Anything outside the channel range becomes 0, so callers can test the result and index with
    // channel - 1.
    return ch >= 1 && ch <= NUM_ANIM_CHANNELS ? ch : 0;
}

int Model_StartAction(const SActionRecord* a, CModelUser*, SAnimState* state, int modelIndex)
{
    return StartAt(a, state, modelIndex, gfClientAnimTime);
}

int Model_StartServerAction(const SActionRecord* a, CSObject*, SAnimState* state, int modelIndex)
{
    // A state started on the server clock has to be advanced by Model_AnimateState, which reads
    // the same clock; Model_ClientAnimate runs on gfClientAnimTime.
    return StartAt(a, state, modelIndex, gPrGlobals.time);
}

void Model_ScaleFrameTime(SAnimState* state, int channel, float k)
{
    // Channels count from 1, and the 0 of a failed start is ignored. A factor of 0.5 halves the
    // time per key and so plays twice as fast; 2.0 plays at half speed.
    if (state && channel >= 1 && channel <= NUM_ANIM_CHANNELS)
        state->channels[channel - 1].frameTime *= k;
}

void Model_ClientAnimate(CModelUser* obj, SAnimState* state, int modelIndex)
{
    CModel* m = ModelAt(modelIndex);
    if (!obj || !state || !m)
        return;
    SAnimState* outer = gpAnimatedState;
    gpAnimatedState = state;
    m->mfAnimate(state, obj, gfClientAnimTime);
    gpAnimatedState = outer;
}

void Model_AnimateState(CSObject* obj, SAnimState* state, int modelIndex)
{
    CModel* m = ModelAt(modelIndex);
    if (!obj || !state || !m)
        return;
    // Kept and put back around the call, so that after a callback animates another state, the
    // remaining events of this one are again measured by NoteLag against their own channels.
    SAnimState* outer = gpAnimatedState;
    gpAnimatedState = state;
    m->mfAnimateTimed(state, obj, gPrGlobals.time);
    gpAnimatedState = outer;
}

void Model_Animate(CSObject* obj)
{
    if (obj)
        Model_AnimateState(obj, &obj->modelinfo, obj->s.ModIndex);
}

void Model_StopActions(SAnimState* state, int mask, int modelIndex)
{
    if (CModel* m = ModelAt(modelIndex))
        m->mfStopAnimation(state, mask);
}

// The lag of a key-frame event: the channel's elapsed time that the model
// wrote before the call, less the time of the key the channel stands on.
static void NoteLag(CModelUser* u)
{
    CSObject* obj = AnimObject(u);
    float best = 0;
    bool found = false;
    if (!obj || !gpAnimatedState) {
        gfKeyFrameLag = 0;
        return;
    }
    // The model wrote the channel's elapsed time into the object's event time.
    for (const SAnimChannel& c : gpAnimatedState->channels) {
        if (!c.action || !c.events || !(c.flags & ACH_PLAYING))
            continue;
        // The absolute value covers actions that play backwards. With first key 5, current key 15
        // and 0.05 s per key, the key lies at 0.5 s; an event time of 0.52 gives a lag of 0.02.
        float keyTime = fabsf((float)(c.curKey - c.first)) * c.frameTime;
        float lag = obj->eventTime - keyTime;
        // The callback does not say which channel fired, so the smallest lag that is not negative
        // wins. A negative lag means that channel's key time is still ahead.
        if (lag >= 0 && (!found || lag < best)) {
            best = lag;
            found = true;
        }
    }
    gfKeyFrameLag = found ? best : 0;
}

// ---------------------------------------------------------------- bone controllers

static SBoneController* Controller(CSObject* obj, const char* bone)
{
    // Finds the controller by bone name and claims it for that bone. The object must not be null;
    // a missing model, bone or zone gives null, and callers then skip the bone.
    CModel* m = ModelAt(obj->s.ModIndex);
    if (!m)
        return nullptr;
    int b = m->mfGetBoneByName(bone);
    if (b < 0)
        return nullptr;
    // The slot is the bone's zone, not its index, so two bones of one zone would share a
    // controller and the last one asked for would own it.
    int slot = m->mfGetBoneZone(b);
    if (slot < 0 || slot >= NUM_BONE_CONTROLLERS)
        return nullptr;
    SBoneController* c = &obj->modelinfo.bones[slot];
    c->bone = b;
    return c;
}

static void SetController(CSObject* obj, const char* bone, float a0, float a1, float a2)
{
    if (SBoneController* c = Controller(obj, bone)) {
        c->angles[0] = a0;
        c->angles[1] = a1;
        c->angles[2] = a2;
    }
}

void ResetNeckAndWaist(CSObject* obj)
{
    // Clears just the axes that PlayerAimBones sets: 0 and 1 on the waist, 0 and 2 on the neck.
    if (SBoneController* w = Controller(obj, "Waist"))
        w->angles[0] = w->angles[1] = 0;
    if (SBoneController* n = Controller(obj, "Neck"))
        n->angles[0] = n->angles[2] = 0;
}

void ResetWaist(CSObject* obj)
{
    SetController(obj, "Waist", 0, 0, 0);
}

void ResetHips(CSObject* obj)
{
    if (SBoneController* c = Controller(obj, "RightHip"))
        c->angles[1] = 0;
    if (SBoneController* c = Controller(obj, "LeftHip"))
        c->angles[1] = 0;
}

static void TurnHips(CSObject* obj, float a)
{
    if (SBoneController* c = Controller(obj, "RightHip"))
        c->angles[1] = a;
    if (SBoneController* c = Controller(obj, "LeftHip"))
        c->angles[1] = a;
}

// ---------------------------------------------------------------- the table

namespace {

// The order ties three things together: kSetNames, kSetFrames and the rows that PlayerWeaponSet
// returns unchanged. A new set needs its place in each.
enum { SET_PISTOL, SET_MACHINEGUN, SET_SHOTGUN2, SET_GLAUNCHER, SET_RIFLE, SET_RLAUNCHER, SET_BLASTER, SET_SONIC, NUM_SETS };

const char* const kSetNames[NUM_SETS] = {"pistol", "machinegun", "shotgun2", "glauncher", "rifle", "rlauncher",
                                         "blaster", "sonic"};
// L1 ends the lowering part of the switch action, R0 to R1 is the raising part and S ends the
// idle. F1 ends the fire overlay and F2 the torso's fire action. The pistol lowers over keys 0 to
// 16 and raises over 16 to 35.
struct SSetFrames { int L1, R0, R1, S, F1, F2; };
const SSetFrames kSetFrames[NUM_SETS] = {
    {16, 16, 35, 40, 1, 6},  {30, 30, 61, 41, 5, 26}, {17, 16, 35, 10, 1, 10}, {35, 35, 66, 41, 5, 41},
    {35, 35, 71, 11, 5, 16}, {20, 20, 40, 40, 4, 15}, {40, 41, 81, 12, 5, 4},  {26, 26, 61, 11, 5, 21},
};

// Declared ahead because the records below point at these callbacks, while the callbacks in turn
// start those records.
void OnTorsoLowered(CModelUser* u);
void OnTorsoRaised(CModelUser* u);
void OnStepAroundDone(CModelUser* u);
void StepAroundTurnEvent(CModelUser* u);
void RunStartDone(CModelUser* u);
void WalkStartDone(CModelUser* u);
void StandStartDone(CModelUser* u);
void JumpLandDone(CModelUser* u);
void StandAgain(CModelUser* u);
void TorsoStandAgain(CModelUser* u);
void TorsoRunLoop(CModelUser* u);
void TorsoFireAgain(CModelUser* u);
void OnDeathAnimationDone(CModelUser* u);
void RunCheckEvent(CModelUser* u);
void WalkCheckEvent(CModelUser* u);
void FireHoldEvent(CModelUser* u);

// StepAroundTurnEvent recognises its channel by this table's address, so both step records must
// keep using it.
const SAnimEvent kStepEvents[] = {{0, 38, nullptr, StepAroundTurnEvent}, {-1, 0, nullptr, nullptr}};
const SAnimEvent kRunEvents[] = {{0, 30, nullptr, RunCheckEvent}, {-1, 0, nullptr, nullptr}};
const SAnimEvent kWalkEvents[] = {{0, 40, nullptr, WalkCheckEvent}, {-1, 0, nullptr, nullptr}};
const SAnimEvent kFireHoldEvents[] = {{0, 26, nullptr, FireHoldEvent}, {-1, 0, nullptr, nullptr}};

const SActionRecord kStepRight = {"steparoundright3_legs", 0, 31, -1, -1, kStepEvents, 0x1, OnStepAroundDone, 0};
const SActionRecord kStepLeft = {"steparoundleft3_legs", 0, 31, -1, -1, kStepEvents, 0x1, OnStepAroundDone, 0};
const SActionRecord kRunStart = {"running_legs", 0, 10, -1, -1, nullptr, 0x241, RunStartDone, 3};
// Picks up at key 10, where kRunStart ends, then loops over 0 to 30. Its 0x200 bit on channel 1 is
// what LegsRunning reads; kRunStart carries the bit too, but on channel 3, where LegsRunning does
// not look.
const SActionRecord kRunLoop = {"running_legs", 10, 30, 0, 30, kRunEvents, 0x201, nullptr, 1};
const SActionRecord kWalkStart = {"walkback_legs", 0, 5, -1, -1, nullptr, 0x141, WalkStartDone, 3};
const SActionRecord kWalkLoop = {"walkback_legs", 5, 43, 0, 40, kWalkEvents, 0x101, nullptr, 1};
const SActionRecord kStandStart = {"staying_legs", 0, 10, -1, -1, nullptr, 0x41, StandStartDone, 1};
// The 0x1000 bit is ACT_STAND_LOOP, by which StandStartDone tells that the loop is already
// running.
const SActionRecord kStandLoop = {"staying_legs", 0, 41, 0, 41, nullptr, 0x1001, nullptr, 1};
const SActionRecord kJumpLand = {"jumping_legs", 5, 10, -1, -1, nullptr, 0x40, JumpLandDone, 3};
const SActionRecord kJumpEnd = {"jumping_legs", 10, 35, -1, -1, nullptr, 0x1, StandAgain, 1};
const SActionRecord kSwim = {"swim_3_baked_45grade", 0, 31, -1, -1, nullptr, 0x1, StandAgain, 1};

struct SDeath { const char* name; int last; };
// The position in this table is the number that PlayerDeathAnimation takes, and the count of 6 is
// repeated in its range check and in the search by name.
const SDeath kDeaths[6] = {{"death_head_hit", 61}, {"death_abdomen_hit", 61}, {"back_death1", 41},
                           {"blow_jump_back", 41}, {"blow_jump_front2", 41},  {"twist_death4", 34}};

// The per-set rows, named at first use.
struct SSetRows
{
    // The records' names point into these buffers, so a copied row would still refer to the
    // original. SetRows therefore returns references to static rows.
    char          switching[32], staying[32], running[32], firing[32];
    SActionRecord lower, raise, stand, runStart, runLoop, fireOverlay, fireTorso;
};

const SSetRows& SetRows(int set)
{
    static SSetRows rows[NUM_SETS];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < NUM_SETS; i++) {
            SSetRows& r = rows[i];
            const SSetFrames& f = kSetFrames[i];
            snprintf(r.switching, sizeof r.switching, "switching_%s", kSetNames[i]);
            // The machinegun's idle and the pistol's run have names of their own; the other sets
            // join prefix and set name, as in staying_rifle.
            snprintf(r.staying, sizeof r.staying, "%s", i == SET_MACHINEGUN ? "staying_machinegun3" : "");
            if (!r.staying[0])
                snprintf(r.staying, sizeof r.staying, "staying_%s", kSetNames[i]);
            snprintf(r.running, sizeof r.running, "%s", i == SET_PISTOL ? "running_pistol2" : "");
            if (!r.running[0])
                snprintf(r.running, sizeof r.running, "running_%s", kSetNames[i]);
            snprintf(r.firing, sizeof r.firing, "firing_%s", kSetNames[i]);
            r.lower = {r.switching, 0, f.L1, -1, -1, nullptr, 0x21, OnTorsoLowered, 0};
            r.raise = {r.switching, f.R0, f.R1, -1, -1, nullptr, 0x21, OnTorsoRaised, 0};
            // The idle keeps going by restarting: its end callback, TorsoStandAgain, starts this
            // same record again.
            r.stand = {r.staying, 0, f.S, -1, -1, nullptr, 0x21, TorsoStandAgain, 2};
            r.runStart = {r.running, 20, 30, -1, -1, nullptr, 0x41, TorsoRunLoop, 2};
            r.runLoop = {r.running, 0, 30, -1, -1, nullptr, 0x21, TorsoRunLoop, 2};
            // The overlay has channel 4 to itself, leaving the torso's channel 2 playing. When it
            // ends, TorsoFireAgain starts fireTorso on channel 2, which repeats through the same
            // callback until FireHoldEvent finds that firing has stopped.
            r.fireOverlay = {r.firing, 0, f.F1, -1, -1, nullptr, 0x40041, TorsoFireAgain, 4};
            r.fireTorso = {r.firing, 0, f.F2, -1, -1, kFireHoldEvents, 0x40021, TorsoFireAgain, 2};
        }
        made = true;
    }
    // A set outside the table falls back to the pistol's rows.
    return rows[set < 0 || set >= NUM_SETS ? 0 : set];
}

int Start(CSObject* obj, const SActionRecord& a, float k = 1.0f)
{
    int ch = Model_StartServerAction(&a, obj, &obj->modelinfo, obj->s.ModIndex);
    if (ch && k != 1.0f)
        Model_ScaleFrameTime(&obj->modelinfo, ch, k);
    return ch;
}

void StopAll(CSObject* obj) { Model_StopActions(&obj->modelinfo, -1, obj->s.ModIndex); }
void StopChannel(CSObject* obj, int ch) { Model_StopActions(&obj->modelinfo, 1 << (ch - 1), obj->s.ModIndex); }

int LegsRunning(CSObject* obj) { return (obj->modelinfo.channels[0].flags & ACT_LEGS_RUNNING) ? 1 : 0; }
// A weapon_switchto of -1 means no switch is pending; 0 is a valid row.
bool SwitchPending(CSObject* obj) { return obj->ps && obj->ps->weapon_switchto >= 0; }
int CurrentSet(CSObject* obj) { return obj->ps ? PlayerWeaponSet(obj->ps->stats[2]) : 0; }

bool FireHeld(CSObject* obj)
{
    PlayerState* ps = obj->ps;
    // Holding the button without ammunition does not count as firing, so the torso returns to
    // standing or running.
    return ps && (ps->buttons & 1) && AmmoForWeapon(obj, ps->stats[2]) > 0;
}

float TotalSpeed(CSObject* obj)
{
    // Vertical speed counts here, unlike in PlayerLegsAnimation. Falling straight down at 200
    // gives 200, so RunCheckEvent keeps the legs running, while the horizontal measure there would
    // be 0.
    const float* v = obj->velocity;
    return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void Stand(CSObject* obj)
{
    ResetHips(obj);
    Start(obj, kStandStart, 0.5f);
}

void TorsoStand(CSObject* obj)
{
    ResetWaist(obj);
    StopChannel(obj, 2);
    Start(obj, SetRows(CurrentSet(obj)).stand);
}

void TorsoRunLoopStart(CSObject* obj)
{
    StopChannel(obj, 2);
    ResetWaist(obj);
    Start(obj, SetRows(CurrentSet(obj)).runLoop, 0.75f);
}

void TorsoFire(CSObject* obj)
{
    StopChannel(obj, 2);
    Start(obj, SetRows(CurrentSet(obj)).fireTorso, 0.8f);
}

void RunStartDone(CModelUser* u)
{
    CSObject* obj = AnimObject(u);
    // With a switch pending, the other channels are left alone: stopping them would also stop the
    // lowering or raising action, whose end callback carries the switch on.
    if (!SwitchPending(obj))
        StopAll(obj);
    Start(obj, kRunLoop, 0.75f);
    PlayerTorsoAnimation(obj, 1);
}

void WalkStartDone(CModelUser* u)
{
    CSObject* obj = AnimObject(u);
    if (!SwitchPending(obj))
        StopAll(obj);
    Start(obj, kWalkLoop);
    PlayerTorsoAnimation(obj, 0);
}

void StandStartDone(CModelUser* u)
{
    CSObject* obj = AnimObject(u);
    if (obj->modelinfo.FlagsAct & ACT_STAND_LOOP)
        return;
    Start(obj, kStandLoop, 2.0f);
    PlayerTorsoAnimation(obj, 0);
}

void JumpLandDone(CModelUser* u)
{
    CSObject* obj = AnimObject(u);
    if (obj->ps && !SwitchPending(obj))
        StopAll(obj);
    Start(obj, kJumpEnd, 0.8f);
    PlayerTorsoAnimation(obj, 0);
}

void StandAgain(CModelUser* u) { Stand(AnimObject(u)); }
void TorsoStandAgain(CModelUser* u) { TorsoStand(AnimObject(u)); }
void TorsoRunLoop(CModelUser* u) { TorsoRunLoopStart(AnimObject(u)); }
void TorsoFireAgain(CModelUser* u) { TorsoFire(AnimObject(u)); }

void OnDeathAnimationDone(CModelUser* u)
{
    AnimObject(u)->deadflag = 2;
}

void RunCheckEvent(CModelUser* u)
{
    CSObject* obj = AnimObject(u);
    if (TotalSpeed(obj) < 30)
        Stand(obj);
}

void WalkCheckEvent(CModelUser* u)
{
    CSObject* obj = AnimObject(u);
    if (TotalSpeed(obj) < 5)
        Stand(obj);
}

void FireHoldEvent(CModelUser* u)
{
    CSObject* obj = AnimObject(u);
    // While fire is held nothing happens and the fire action plays on; otherwise the torso is
    // chosen anew, which stops channel 2.
    if (!FireHeld(obj))
        PlayerTorsoAnimation(obj, LegsRunning(obj));
}

void OnTorsoLowered(CModelUser* u)
{
    CSObject* obj = AnimObject(u);
    StopAll(obj);
    PlayerLegsAnimation(obj);
    // The raise uses the pending weapon's set, because stats[2] still names the old weapon until
    // OnTorsoRaised.
    int to = obj->ps ? obj->ps->weapon_switchto : 0;
    Start(obj, SetRows(PlayerWeaponSet(to < 0 ? 0 : to)).raise);
}

void OnTorsoRaised(CModelUser* u)
{
    CSObject* obj = AnimObject(u);
    if (obj->ps && obj->ps->weapon_switchto >= 0) {
        // The switch has to be completed and cleared before PlayerTorsoAnimation, which returns at
        // once while one is pending and picks its set from stats[2].
        obj->ps->stats[2] = (short)obj->ps->weapon_switchto;
        obj->ps->weapon_switchto = -1;
    }
    PlayerTorsoAnimation(obj, LegsRunning(obj));
}

void StepAroundTurnEvent(CModelUser* u)
{
    CSObject* obj = AnimObject(u);
    PlayerState* ps = obj->ps;
    if (!ps)
        return;
    for (const SAnimChannel& c : obj->modelinfo.channels)
        if (c.events == kStepEvents && c.last != c.curKey) {
            // Each event turns the legs by the remaining angle divided by the remaining keys: 50
            // degrees at key 21 of 31 adds 5. The test on the current key keeps the divisor from
            // being 0.
            float d = LegsYawDelta(ps->viewangles[1], ps->legsAngles[1]);
            ps->legsAngles[1] += d / (float)(c.last - c.curKey);
            return;
        }
}

void OnStepAroundDone(CModelUser* u)
{
    CSObject* obj = AnimObject(u);
    // Snaps the legs to the view, removing whatever angle the step events left over.
    if (obj->ps)
        memcpy(obj->ps->legsAngles, obj->ps->viewangles, sizeof obj->ps->legsAngles);
    Start(obj, kStandLoop, 2.0f);
}

} // namespace

int PlayerWeaponSet(int row)
{
    return row >= 1 && row <= 7 ? row : SET_PISTOL;
}

float LegsYawDelta(float viewYaw, float legsYaw)
{
    // The remainder lies strictly between -360 and 360, so one correction is enough: view 10 and
    // legs 350 give -340, which becomes 20.
    float d = fmodf(viewYaw - legsYaw, 360.0f);
    if (d > 180)
        d -= 360;
    else if (d < -180)
        d += 360;
    return d;
}

// ---------------------------------------------------------------- legs, torso, fire

void PlayerLegsAnimation(CSObject* obj)
{
    if (!obj || !obj->ps)
        return;
    PlayerState* ps = obj->ps;
    // Choosing a leg action lines the legs up with the view, so the aim twist starts from a yaw
    // difference of 0.
    ps->legsAngles[0] = 0;
    ps->legsAngles[1] = ps->viewangles[1];
    ps->legsAngles[2] = 0;
    if (obj->waterlevel == 3) {
        Start(obj, kSwim);
        return;
    }
    float h = sqrtf(obj->velocity[0] * obj->velocity[0] + obj->velocity[1] * obj->velocity[1]);
    // Written as a negation so that a speed that is not a number also ends in standing.
    if (!(h > 5)) {
        Stand(obj);
        return;
    }
    // Direction 4 plays the backward walk. Directions 1 to 3 turn the hips by 30 and 5 to 7 by
    // -30, all with the same run action.
    int dir = ps->moveDirection & 7;
    if (dir == 4) {
        Start(obj, kWalkStart);
        return;
    }
    if (dir >= 1 && dir <= 3)
        TurnHips(obj, 30);
    else if (dir >= 5)
        TurnHips(obj, -30);
    Start(obj, kRunStart, 0.5f);
}

void PlayerTorsoAnimation(CSObject* obj, int legsRunning)
{
    // A pending switch owns the torso until OnTorsoRaised clears it, so its lowering or raising is
    // not replaced here.
    if (!obj || !obj->ps || SwitchPending(obj))
        return;
    StopChannel(obj, 2);
    if (FireHeld(obj)) {
        if (legsRunning)
            SetController(obj, "Waist", 32.76f, 0, 0);
        else
            ResetWaist(obj);
        TorsoFire(obj);
        return;
    }
    if (!legsRunning) {
        TorsoStand(obj);
        return;
    }
    // Channel 2 sits at index 1. If it is empty after the stop, the run loop starts directly;
    // otherwise the old action is frozen and loses its events before runStart takes over.
    SAnimChannel& c = obj->modelinfo.channels[1];
    if (!c.action) {
        TorsoRunLoopStart(obj);
        return;
    }
    c.events = nullptr;
    c.frameTime = 0;
    Start(obj, SetRows(CurrentSet(obj)).runStart, 0.5f);
}

void PlayerFireAnimation(CSObject* obj)
{
    if (!obj)
        return;
    obj->mfAddEvent(72, 0);
    // Also works without a PlayerState, as CurrentSet then gives the pistol's set.
    Start(obj, SetRows(CurrentSet(obj)).fireOverlay, 0.8f);
    if (LegsRunning(obj))
        SetController(obj, "Waist", 32.76f, 0, 0);
}

void PlayerLandAnimation(CSObject* obj)
{
    if (obj)
        Start(obj, kJumpLand, 0.5f);
}

void PlayerAimBones(CSObject* obj)
{
    if (!obj || !obj->ps)
        return;
    PlayerState* ps = obj->ps;
    float d = LegsYawDelta(ps->viewangles[1], ps->legsAngles[1]);
    float pitch = -0.75f * ps->viewangles[0];
    // Below 45 degrees the waist and neck take up the difference; from 45 on the legs step round
    // instead, and this call leaves the bones as they are. A yaw difference of 30 gives -22.5 on
    // both bones.
    if (fabsf(d) >= 45) {
        Start(obj, d < 0 ? kStepRight : kStepLeft, 0.5f);
        return;
    }
    if (SBoneController* w = Controller(obj, "Waist")) {
        w->angles[0] = -0.75f * d;
        w->angles[1] = pitch;
    }
    if (SBoneController* n = Controller(obj, "Neck")) {
        n->angles[0] = -0.75f * d;
        n->angles[2] = pitch;
    }
}

void PlayerLowerWeaponAnimation(CSObject* obj)
{
    if (!obj)
        return;
    // Stopping everything includes the legs, so they are restarted before the lowering.
    // weapon_switchto must hold the new row by the time that action ends, since OnTorsoLowered
    // reads it.
    StopAll(obj);
    PlayerLegsAnimation(obj);
    Start(obj, SetRows(CurrentSet(obj)).lower);
}

void PlayerDeathAnimation(CSObject* obj, int d)
{
    if (!obj || d < 0 || d >= 6)
        return;
    // The record may live on the stack because StartAt passes its fields on one by one, and the
    // name it points to is a string literal.
    SActionRecord a = {kDeaths[d].name, 0, kDeaths[d].last, -1, -1, nullptr, 0x4001, OnDeathAnimationDone, 1};
    Start(obj, a);
}

void PlayerDeathAnimationByName(CSObject* obj, const char* name)
{
    // An unknown name starts nothing; the name must not be null, as strcmp reads it.
    for (int d = 0; d < 6; d++)
        if (!strcmp(kDeaths[d].name, name))
            PlayerDeathAnimation(obj, d);
}

// Key-frame events of the view weapons note their lag through this.
void NoteKeyFrameLag(CModelUser* u) { NoteLag(u); }
