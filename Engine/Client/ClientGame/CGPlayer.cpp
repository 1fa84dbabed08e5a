// Players on the client: the legs and torso actions chosen from movement and
// events, the bones that follow the view, and each frame's visuals (powerup
// light, carried flag, status sprite, blob shadow, wake).
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/PlayerAnim.h"
#include "RenderDll/Common/Models/Model.h"
#include "Shared/Basic/MathLib.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Model callbacks receive the base type. The cast holds because Start passes a CCObject as the
// user.
CCObject* Obj(CModelUser* u) { return static_cast<CCObject*>(u); }
SModelInfo& Info(CCObject* o) { return o->mModelInfo; }
// The model index is read as an unsigned byte, so values above 127 do not turn negative.
int ModelOf(CCObject* o) { return (unsigned char)o->mCurrent.ModIndex; }

// Weapon sets of the actions: pistol, machinegun, shotgun2, glauncher,
// rifle, rlauncher, blaster, sonic.
enum { NUM_SETS = 8 };
// The position here is the set number, also used by PlayerWeaponActionSet and by the frame tables
// in Sets. A new set needs an entry in every one of them.
const char* const kSuffix[NUM_SETS] = { "pistol", "machinegun", "shotgun2", "glauncher", "rifle", "rlauncher",
                                        "blaster", "sonic" };

void AnimSlowRun(CModelUser* u);
void AnimSlowWalk(CModelUser* u);
void AnimFiringDone(CModelUser* u);
void AnimDeathView(CModelUser* u);
void EndSwitchFirst(CModelUser* u);
void EndSwitchDone(CModelUser* u);
void EndStand(CModelUser* u);
void EndRunStart(CModelUser* u);
void EndWalkStart(CModelUser* u);
void EndJumpStart(CModelUser* u);
void EndJumpRest(CModelUser* u);
void EndIdleTorso(CModelUser* u);
void EndRunTorsoStart(CModelUser* u);
void EndRunTorsoLoop(CModelUser* u);
void EndFiringOverlay(CModelUser* u);
void EndFiringTorso(CModelUser* u);
void EndDeath(CModelUser* u);

// "frame F" triggers run over the key range 0..F.
const SAnimEvent kSlowRun[] = { { 0, 30, nullptr, AnimSlowRun }, { -1, 0, nullptr, nullptr } };
const SAnimEvent kSlowWalk[] = { { 0, 40, nullptr, AnimSlowWalk }, { -1, 0, nullptr, nullptr } };
const SAnimEvent kFiringDone[] = { { 0, 26, nullptr, AnimFiringDone }, { -1, 0, nullptr, nullptr } };
const SAnimEvent kDeathView[] = { { 0, 20, nullptr, AnimDeathView }, { -1, 0, nullptr, nullptr } };

// Records with -1, -1 carry an end callback that chooses what follows; those with a range in that
// place have none. Standing plays frames 0 to 10 once, then EndStand goes over to kIdleLegs.
const SActionRecord kStand = { "staying_legs", 0, 10, -1, -1, nullptr, 0x41, EndStand, 1 };
// Flag 0x1000 is what EndStand looks for to tell that the idle legs are already playing.
const SActionRecord kIdleLegs = { "staying_legs", 0, 41, 0, 41, nullptr, 0x1001, nullptr, 1 };
// Flag 0x200, shared with kRunLoop, is how LegsRunning recognises a run. A new running record
// needs it, or the torso will not follow.
const SActionRecord kRunStart = { "running_legs", 0, 10, -1, -1, nullptr, 0x241, EndRunStart, 3 };
const SActionRecord kRunLoop = { "running_legs", 10, 30, 0, 30, kSlowRun, 0x201, nullptr, 1 };
const SActionRecord kWalkStart = { "walkback_legs", 0, 5, -1, -1, nullptr, 0x141, EndWalkStart, 3 };
const SActionRecord kWalkLoop = { "walkback_legs", 5, 43, 0, 40, kSlowWalk, 0x101, nullptr, 1 };
const SActionRecord kJumpStart = { "jumping_legs", 5, 10, -1, -1, nullptr, 0x40, EndJumpStart, 3 };
const SActionRecord kJumpRest = { "jumping_legs", 10, 35, -1, -1, nullptr, 0x1, EndJumpRest, 1 };
// Shares the jump's end callback, so a finished stroke falls back to standing until mfChooseLegs
// picks swimming again.
const SActionRecord kSwim = { "swim_3_baked_45grade", 0, 31, -1, -1, nullptr, 0x1, EndJumpRest, 1 };

// The records point into names of the same struct, so a copied or moved set would still refer to
// the strings of the original.
struct SSetActions
{
    char          names[4][32];   // switching, staying, running, firing
    SActionRecord switchFirst, switchSecond, idleTorso, runTorsoStart, runTorsoLoop, firingOverlay, firingTorso;
};

// Builds the table on the first call and returns the same static storage afterwards, so pointers
// to its records and names stay valid.
SSetActions* Sets()
{
    static SSetActions sets[NUM_SETS];
    static bool made = false;
    if (made)
        return sets;
    // A switch is split in two, and the hands model changes between the halves. From pistol to
    // rifle, switching_pistol plays 0 to 9, then switching_rifle plays 35 to 71.
    static const int sw1[NUM_SETS][2] = { { 0, 9 }, { 0, 30 }, { 0, 17 }, { 0, 35 }, { 0, 35 }, { 0, 20 }, { 0, 40 }, { 0, 26 } };
    static const int sw2[NUM_SETS][2] = { { 9, 20 }, { 30, 61 }, { 16, 35 }, { 35, 66 }, { 35, 71 }, { 20, 40 }, { 41, 81 }, { 26, 61 } };
    static const int idle[NUM_SETS] = { 5, 41, 10, 41, 11, 40, 11, 11 };
    static const int overlay[NUM_SETS] = { 1, 5, 1, 5, 5, 4, 5, 5 };
    static const int firing[NUM_SETS] = { 5, 26, 10, 41, 16, 15, 4, 21 };
    for (int s = 0; s < NUM_SETS; s++)
    {
        SSetActions& a = sets[s];
        snprintf(a.names[0], sizeof a.names[0], "switching_%s", kSuffix[s]);
        // The machinegun's idle action ends in 3 and the pistol's run action, on the next line, in
        // 2. These strings are the keys for finding the actions, so the exceptions must stay.
        snprintf(a.names[1], sizeof a.names[1], s == 1 ? "staying_%s3" : "staying_%s", kSuffix[s]);
        snprintf(a.names[2], sizeof a.names[2], s == 0 ? "running_%s2" : "running_%s", kSuffix[s]);
        snprintf(a.names[3], sizeof a.names[3], "firing_%s", kSuffix[s]);
        a.switchFirst = { a.names[0], sw1[s][0], sw1[s][1], -1, -1, nullptr, 0x21, EndSwitchFirst, 2 };
        a.switchSecond = { a.names[0], sw2[s][0], sw2[s][1], -1, -1, nullptr, 0x21, EndSwitchDone, 2 };
        a.idleTorso = { a.names[1], 0, idle[s], -1, -1, nullptr, 0x21, EndIdleTorso, 2 };
        // The pistol starts its run with frames 0 to 20, the others with 20 to 30. The loop record
        // then covers the range from 0.
        a.runTorsoStart = { a.names[2], s == 0 ? 0 : 20, s == 0 ? 20 : 30, -1, -1, nullptr, 0x41, EndRunTorsoStart, 2 };
        a.runTorsoLoop = { a.names[2], 0, s == 0 ? 20 : 30, -1, -1, nullptr, 0x21, EndRunTorsoLoop, 2 };
        // Overlay and firing use the same action: the short overlay comes first and its end
        // callback starts the longer torso part.
        a.firingOverlay = { a.names[3], 0, overlay[s], -1, -1, nullptr, 0x40041, EndFiringOverlay, 4 };
        a.firingTorso = { a.names[3], 0, firing[s], -1, -1, kFiringDone, 0x40021, EndFiringTorso, 2 };
    }
    made = true;
    return sets;
}

const char* const kDeathNames[6] = { "death_head_hit", "death_abdomen_hit", "back_death1", "blow_jump_back",
                                     "blow_jump_front2", "twist_death4" };
// The last frame of each action in kDeathNames, matched by index.
const int kDeathLast[6] = { 61, 61, 41, 41, 41, 34 };

// Returns a death that plays in full, or a corpse record whose first and last frames are equal, so
// the body lies still at once. Corpse 5 is frame 34 of twist_death4. A k outside 0 to 5 uses entry
// 0.
const SActionRecord& Death(int k, bool corpse)
{
    static SActionRecord deaths[2][6];
    static bool made = false;
    if (!made)
    {
        for (int i = 0; i < 6; i++)
        {
            deaths[0][i] = { kDeathNames[i], 0, kDeathLast[i], -1, -1, kDeathView, 0x4001, EndDeath, 1 };
            deaths[1][i] = { kDeathNames[i], kDeathLast[i], kDeathLast[i], -1, -1, kDeathView, 0x4001, EndDeath, 1 };
        }
        made = true;
    }
    return deaths[corpse ? 1 : 0][k >= 0 && k < 6 ? k : 0];
}

// Starts an action and adjusts its frame time. A zero result from Model_StartAction is passed back
// without scaling.
int Start(CCObject* o, const SActionRecord& a, float rate)
{
    const int ch = Model_StartAction(&a, o, &Info(o), ModelOf(o));
    if (ch && rate != 1)
        Model_ScaleFrameTime(&Info(o), ch, rate);
    return ch;
}
void StopAll(CCObject* o) { Model_StopActions(&Info(o), -1, ModelOf(o)); }
void StopTorso(CCObject* o) { Model_StopActions(&Info(o), 2, ModelOf(o)); }
// mPendingWeapon is -1 outside a switch. EndSwitchDone, spawn, reset and death all put it back to
// -1.
bool SwitchPending(CCObject* o) { return o->mPendingWeapon >= 0; }
bool LegsRunning(CCObject* o) { return (Info(o).channels[0].flags & 0x200) != 0; }
// Vertical speed is left out, so falling does not count as running.
float Speed2D(CCObject* o) { return sqrtf(o->mVelocity[0] * o->mVelocity[0] + o->mVelocity[1] * o->mVelocity[1]); }

// Finds the controller for a named bone and binds the bone number to it. Null comes back when the
// model, the bone or a zone within the controller array is missing; callers then simply leave that
// bone unposed.
SBoneController* Bone(CCObject* o, const char* name)
{
    CModel* m = ModelAt(ModelOf(o));
    if (!m)
        return nullptr;
    const int b = m->mfGetBoneByName(name);
    if (b < 0)
        return nullptr;
    const int zone = m->mfGetBoneZone(b);
    if (zone < 0 || zone >= NUM_BONE_CONTROLLERS)
        return nullptr;
    SBoneController* c = &Info(o).bones[zone];
    c->bone = b;
    return c;
}
void SetBone(CCObject* o, const char* name, float a, float b, float c)
{
    if (SBoneController* bc = Bone(o, name))
    {
        bc->angles[0] = a;
        bc->angles[1] = b;
        bc->angles[2] = c;
    }
}
void Hips(CCObject* o, float a)
{
    if (SBoneController* c = Bone(o, "RightHip"))
        c->angles[1] = a;
    if (SBoneController* c = Bone(o, "LeftHip"))
        c->angles[1] = a;
}

} // namespace

// ---------------------------------------------------------------- action choice

int PlayerWeaponActionSet(int weapon)
{
    // Weapons 0 to 6 are their own set and 8 uses set 7. Everything else, including 7 and the -1
    // left by death, falls back to the pistol.
    if (weapon >= 0 && weapon <= 6)
        return weapon;
    return weapon == 8 ? 7 : 0;
}

// Roles 0 to 3 are switching, staying, running and firing; others give null. Weapon 1 with role 1
// yields staying_machinegun3.
const char* PlayerActionName(int weapon, int role)
{
    const SSetActions& a = Sets()[PlayerWeaponActionSet(weapon)];
    return role >= 0 && role < 4 ? a.names[role] : nullptr;
}

// Picks the idle or running torso for mAnimWeapon. Without force, a switch in progress is left to
// finish, since its end callbacks carry the weapon change.
void CCObject::mfChooseTorso(int running, int force)
{
    if (!force && SwitchPending(this))
        return;
    StopTorso(this);
    const SSetActions& a = Sets()[PlayerWeaponActionSet(mAnimWeapon)];
    if (running)
    {
        // With no torso action left, the running loop can begin directly. Otherwise the start part
        // plays first and EndRunTorsoStart leads to the loop.
        if (!Info(this).channels[1].action)
        {
            StopTorso(this);
            SetBone(this, "Waist", 0, 0, 0);
            Start(this, a.runTorsoLoop, 0.75f);
        }
        else
        {
            Info(this).channels[1].frameTime = 0;
            // The old action's events are dropped, or a firing action's AnimFiringDone could call
            // back here and choose the torso again.
            Info(this).channels[1].events = nullptr;
            Start(this, a.runTorsoStart, 0.5f);
        }
        return;
    }
    SetBone(this, "Waist", 0, 0, 0);
    StopTorso(this);
    Start(this, a.idleTorso, 1);
}

void CCObject::mfStand()
{
    // The hips may still be turned from a sidestep, so they are straightened before the legs
    // stand.
    Hips(this, 0);
    Start(this, kStand, 0.5f);
}

// Chooses the legs from surroundings, speed and direction. mfAnimate calls it each frame for a
// living player, after mVelocity has been updated.
void CCObject::mfChooseLegs()
{
    mLegsAngles[0] = 0;
    mLegsAngles[1] = mLerpAngles[1];
    mLegsAngles[2] = 0;
    // Samples 48 units above the origin, so shallow liquid around the feet does not start
    // swimming.
    const float above[3] = { mLerpOrigin[0], mLerpOrigin[1], mLerpOrigin[2] + 48 };
    if (gcCLG.mfPointContents(above) & 0x20)
    {
        Start(this, kSwim, 1);
        return;
    }
    if (Speed2D(this) <= 5)
    {
        mfStand();
        return;
    }
    // The local player uses its predicted direction; others carry it in angles2[1], a float from
    // the network that is truncated to a number.
    const int d = this == gcCLG.mPlayerObject ? gcCLG.mPredicted.moveDirection : NetTruncToInt(mCurrent.angles2[1]);
    // Direction 0 runs straight and 4 uses the walkback action. 1 to 3 and 5 to 7 are the two
    // sides, which reuse the run with the hips turned: 2 gives 30 degrees and 6 gives -30. Other
    // values stand still.
    if (d == 0)
        Start(this, kRunStart, 0.5f);
    else if (d >= 1 && d <= 3)
    {
        Hips(this, 30);
        Start(this, kRunStart, 0.5f);
    }
    else if (d == 4)
        Start(this, kWalkStart, 1);
    else if (d >= 5 && d <= 7)
    {
        Hips(this, -30);
        Start(this, kRunStart, 0.5f);
    }
    else
        mfStand();
}

void CCObject::mfSetWeaponAttachment(int w)
{
    // Rows 0-8 are the weapons; others (ammunition) carry no hands model.
    if (w < 0 || w > 8)
    {
        mWeaponAttached = 0;
        mCurrent.renderfx &= ~RFX_WEAPONONBODY;
        return;
    }
    // Items are resolved on first use, and mnHandsModel is read only after that.
    if (!gcCLG.maItems[w].mbResolved)
        gcCLG.mfResolveItem(w);
    const int hands = gcCLG.maItems[w].mnHandsModel;
    // The model is kept in one byte, with 0 meaning that nothing is attached.
    mWeaponAttached = hands > 0 ? (unsigned char)hands : 0;
    if (!mWeaponAttached)
        return;
    CModel* m = ModelAt(ModelOf(this));
    const int bone = m ? m->mfGetBoneByName("Weapon") : -1;
    // Bone 0 is treated like a missing bone, because 0 in mWeaponBone stands for none.
    mWeaponBone = bone > 0 ? (unsigned char)bone : 0;
    if (mWeaponBone)
        mCurrent.renderfx |= RFX_WEAPONONBODY;
    else
        mCurrent.renderfx &= ~RFX_WEAPONONBODY;
}

void CCObject::mfAimBones()
{
    // The difference is brought into -180 to 180 so the body turns the short way: view yaw 350 and
    // legs at 10 give 340, then -20, and a bone angle of 15.
    float d = mLerpAngles[1] - mLegsAngles[1];
    while (d > 180)
        d -= 360;
    while (d < -180)
        d += 360;
    const float pitch = -0.75f * mLerpAngles[0];
    if (SBoneController* c = Bone(this, "Neck"))
    {
        c->angles[0] = -0.75f * d;
        c->angles[2] = pitch;
    }
    if (SBoneController* c = Bone(this, "Waist"))
    {
        c->angles[0] = -0.75f * d;
        // The waist takes pitch on axis 1 while the neck takes it on axis 2; the two bones are not
        // interchangeable.
        c->angles[1] = pitch;
    }
}

// Advances the model, then chooses legs, torso and aim for a living player. Flag 0x800 or a
// missing model leads to the short path at the end, where the model is only advanced.
void CCObject::mfAnimate()
{
    CClientGame& cg = gcCLG;
    // The model code's clock is set to this frame's time before actions advance.
    gfClientAnimTime = cg.mTime;
    if (this == cg.mPlayerObject)
    {
        mCurrent.weapon = cg.mPredicted.stats[2];
        cg.mfAnimateViewWeapon(this);
    }
    if (ModelAt(ModelOf(this)) && !(mAnimFlags & 0x800))
    {
        Model_ClientAnimate(this, &Info(this), ModelOf(this));
        // A dying player keeps its death action: no legs, torso or aim are chosen over it.
        if (mAnimFlags & 0x100)
            return;
        // Flag 0x8 is a one-time request for a jump, cleared here so that the action starts once.
        if (mAnimFlags & 0x8)
        {
            mAnimFlags &= ~0x8;
            Start(this, kJumpStart, 0.5f);
        }
        mAnimFlags |= 0x10;
        mfChooseLegs();
        // mfStartFiring sets 0x1000 on odd frames and 0x2000 on even ones. A shot on frame 7
        // flashes if animated on frame 7; on frame 8 the other bit is tested, and both are then
        // cleared.
        if (mAnimFlags & ((gHostState.mnFrameNumber & 1) ? 0x1000 : 0x2000))
            mCurrent.renderfx |= RFX_MUZZLEFLASH;
        mAnimFlags &= ~0x3000;
        // Forced, because an empty torso channel has to be filled even while a weapon switch is
        // pending.
        if (!Info(this).channels[1].action)
            mfChooseTorso(LegsRunning(this), 1);
        mfAimBones();
        return;
    }
    mLerpAngles[0] = mLerpAngles[2] = 0;
    Model_ClientAnimate(this, &Info(this), ModelOf(this));
    // In first person the view follows the angles that AnimDeathView changes, overriding the
    // player's own input.
    if (this == cg.mPlayerObject && !cg.mbThirdPerson)
        memcpy(gClient.mInput.mViewAngles, cg.mDeathViewAngles, sizeof cg.mDeathViewAngles);
}

// Plays the old weapon's half of the switch. EndSwitchFirst then mounts the new weapon and plays
// its half, and EndSwitchDone makes it the current one. The legs are chosen again because StopAll
// ended them too.
void CCObject::mfStartWeaponSwitch()
{
    StopAll(this);
    mfChooseLegs();
    Start(this, Sets()[PlayerWeaponActionSet(mAnimWeapon)].switchFirst, 1);
}

void CCObject::mfStartFiring()
{
    // During a switch the incoming weapon decides the firing action.
    const int w = mPendingWeapon >= 0 ? mPendingWeapon : mAnimWeapon;
    mAnimFlags |= (gHostState.mnFrameNumber & 1) ? 0x1000 : 0x2000;
    if (Start(this, Sets()[PlayerWeaponActionSet(w)].firingOverlay, 0.8f) && LegsRunning(this))
        SetBone(this, "Waist", 32.76f, 0, 0);
}

void CCObject::mfStartDeath(int k)
{
    CClientGame& cg = gcCLG;
    CCObject* o = this;
    const bool local = mCurrent.Id == cg.mClientNum;
    // The local player's death is played on mPlayerObject, even when this object is another one
    // with the same Id.
    if (local && cg.mPlayerObject)
        o = cg.mPlayerObject;
    // 0x10 marks a living player and is cleared, while 0x100 and 0x800 mark the death.
    // mfPlayerSpawn reverses all three.
    o->mAnimFlags = (o->mAnimFlags | 0x100 | 0x800) & ~0x10;
    o->mPendingWeapon = o->mAnimWeapon = -1;
    // The death view starts from where the player was looking, so there is no jump on the first
    // frame.
    if (local)
        memcpy(cg.mDeathViewAngles, gClient.mInput.mViewAngles, sizeof cg.mDeathViewAngles);
    StopAll(o);
    // Hips, neck and waist return to neutral, or the last aiming pose would bend the death action.
    Hips(o, 0);
    SetBone(o, "Neck", 0, 0, 0);
    SetBone(o, "Waist", 0, 0, 0);
    Start(o, Death(k, false), 1);
}

// For a body that is already dead: the held last frame is used, and flag 0x800 alone sends
// mfAnimate down its short path.
void CCObject::mfStartCorpse(int k)
{
    StopAll(this);
    Start(this, Death(k, true), 1);
    mAnimFlags = 0x800;
}

void CCObject::mfPlayerSpawn()
{
    CClientGame& cg = gcCLG;
    mAnimFlags = (mAnimFlags | 0x10) & ~(0x100 | 0x800);
    mAnimWeapon = 0;
    mPendingWeapon = -1;
    cg.mfObjectSound(-1, mCurrent.Id, 54, 0);
    StopAll(this);
    // The weapon must be known here, as both the torso choice and the attachment below depend on
    // mAnimWeapon.
    mAnimWeapon = (short)mCurrent.weapon;
    mPendingWeapon = -1;
    Start(this, kIdleLegs, 2);
    mfChooseTorso(0, 1);
    mfSetWeaponAttachment(mAnimWeapon);
    mfBindMediaEffector(75, 1, 1);
    if (this == cg.mPlayerObject)
    {
        cg.mfResetViewWeaponState();
        cg.mWeaponState.stats[1] = -1;
        cg.mWeaponState.weapon_switchto = -1;
        cg.mWeaponState.stats[2] = 0;
    }
}

// ---------------------------------------------------------------- callbacks

namespace {

void AnimSlowRun(CModelUser* u)
{
    // Called while the run loop plays: below 30 units per second the legs stop. The backward walk
    // uses 5, as it is slower by nature.
    if (Speed2D(Obj(u)) < 30)
        Obj(u)->mfStand();
}
void AnimSlowWalk(CModelUser* u)
{
    if (Speed2D(Obj(u)) < 5)
        Obj(u)->mfStand();
}
void AnimFiringDone(CModelUser* u)
{
    // Not forced, so the end of a shot does not cut off a weapon switch.
    Obj(u)->mfChooseTorso(LegsRunning(Obj(u)), 0);
}
void AnimDeathView(CModelUser* u)
{
    CClientGame& cg = gcCLG;
    if (Obj(u) != cg.mPlayerObject)
        return;
    // The view turns a little each time the event runs: ten calls add up to -11, 14 and 20
    // degrees. Third person keeps counting but does not touch the input angles.
    cg.mDeathViewAngles[0] -= 1.1f;
    cg.mDeathViewAngles[1] += 1.4f;
    cg.mDeathViewAngles[2] += 2;
    if (!cg.mbThirdPerson)
        memcpy(gClient.mInput.mViewAngles, cg.mDeathViewAngles, sizeof cg.mDeathViewAngles);
}
// The middle of a switch. The hands model changes here, and the second half comes from the new
// weapon's set.
void EndSwitchFirst(CModelUser* u)
{
    CCObject* o = Obj(u);
    o->mfSetWeaponAttachment(o->mPendingWeapon);
    StopAll(o);
    o->mfChooseLegs();
    Start(o, Sets()[PlayerWeaponActionSet(o->mPendingWeapon)].switchSecond, 1);
}
void EndSwitchDone(CModelUser* u)
{
    CCObject* o = Obj(u);
    // Commits the pending weapon before the torso is chosen, since mAnimWeapon selects the set. If
    // the pending number was lost, weapon 0 is used, which is why the attachment is set again
    // below.
    o->mAnimWeapon = o->mPendingWeapon >= 0 ? o->mPendingWeapon : 0;
    o->mPendingWeapon = -1;
    o->mfChooseTorso(LegsRunning(o), 1);
    o->mfSetWeaponAttachment(o->mAnimWeapon);
}
void EndStand(CModelUser* u)
{
    CCObject* o = Obj(u);
    // Starts the idle legs only when they are not already playing, so they are not thrown back to
    // their first frame.
    if (!(o->mModelInfo.FlagsAct & 0x1000))
        Start(o, kIdleLegs, 2);
    o->mfChooseTorso(0, 0);
}
void EndRunStart(CModelUser* u)
{
    CCObject* o = Obj(u);
    // StopAll would also end the torso's switching action, and with it the callback that completes
    // the switch. The walk and jump callbacks keep the same rule.
    if (!SwitchPending(o))
        StopAll(o);
    Start(o, kRunLoop, 0.75f);
    o->mfChooseTorso(1, 0);
}
void EndWalkStart(CModelUser* u)
{
    CCObject* o = Obj(u);
    if (!SwitchPending(o))
        StopAll(o);
    Start(o, kWalkLoop, 1);
    o->mfChooseTorso(0, 0);
}
void EndJumpStart(CModelUser* u)
{
    CCObject* o = Obj(u);
    if (!SwitchPending(o))
        StopAll(o);
    Start(o, kJumpRest, 0.8f);
    o->mfChooseTorso(0, 0);
}
void EndJumpRest(CModelUser* u) { Obj(u)->mfStand(); }
void EndIdleTorso(CModelUser* u)
{
    CCObject* o = Obj(u);
    // The idle torso has no loop range, so it repeats by starting itself again.
    Start(o, Sets()[PlayerWeaponActionSet(o->mAnimWeapon)].idleTorso, 1);
}
void EndRunTorsoStart(CModelUser* u)
{
    CCObject* o = Obj(u);
    StopTorso(o);
    SetBone(o, "Waist", 0, 0, 0);
    Start(o, Sets()[PlayerWeaponActionSet(o->mAnimWeapon)].runTorsoLoop, 0.75f);
}
void EndRunTorsoLoop(CModelUser* u) { EndRunTorsoStart(u); }
// Leads from the short overlay to the firing torso, with the weapon chosen as in mfStartFiring.
void EndFiringOverlay(CModelUser* u)
{
    CCObject* o = Obj(u);
    const int w = o->mPendingWeapon >= 0 ? o->mPendingWeapon : o->mAnimWeapon;
    StopTorso(o);
    Start(o, Sets()[PlayerWeaponActionSet(w)].firingTorso, 0.8f);
}
// Repeats the firing torso for as long as AnimFiringDone has not replaced it.
void EndFiringTorso(CModelUser* u)
{
    CCObject* o = Obj(u);
    const int w = o->mPendingWeapon >= 0 ? o->mPendingWeapon : o->mAnimWeapon;
    Start(o, Sets()[PlayerWeaponActionSet(w)].firingTorso, 0.8f);
}
void EndDeath(CModelUser* u)
{
    CCObject* o = Obj(u);
    // Clearing the callback makes this run once per death. Flag 0x10 means the player has spawned
    // again meanwhile, and then the dead flag must not be set.
    o->mModelInfo.channels[0].endCallback = nullptr;
    if (!(o->mAnimFlags & 0x10))
        o->mAnimFlags |= 0x800;
}

} // namespace

// ---------------------------------------------------------------- the client game's hooks

void CClientGame::mfPlayerSpawn(CCObject* o)
{
    if (o)
        o->mfPlayerSpawn();
    // A spawn of the local player also marks a view jump through mSnapJump.
    if (o && o == mPlayerObject)
        mfLocalSpawn();
}

void CClientGame::mfLocalSpawn() { mSnapJump = 1; }

void CClientGame::mfPlayerReset(CCObject* o)
{
    // Drops all animation flags but the living one. The zero mPrevTime makes mfUpdatePlayer start
    // from zero velocity.
    o->mAnimFlags = 0x10;
    o->mAnimWeapon = (short)o->mCurrent.weapon;
    o->mPendingWeapon = -1;
    o->mPrevTime = 0;
    o->mNextStepTime = 0;
    o->mfSetWeaponAttachment(o->mAnimWeapon);
}

void CClientGame::mfStartWeaponAnimations(CCObject* o)
{
    // Other players take the pending weapon from their state: weapon_switch if not negative, else
    // weapon. The local player's pending weapon is left untouched here.
    if (o != mPlayerObject)
        o->mPendingWeapon = (signed char)o->mCurrent.weapon_switch >= 0 ? (signed char)o->mCurrent.weapon_switch
                                                                         : (short)o->mCurrent.weapon;
    o->mfStartWeaponSwitch();
}

// ---------------------------------------------------------------- visuals

void CCObject::mfAddCarriedModel(int row)
{
    CClientGame& cg = gcCLG;
    // The carried models come from a small pool shared by all players. The count restarts with the
    // first request of a new frame, and requests beyond CG_CARRIED are dropped for that frame.
    if (cg.mnCarriedFrame != gHostState.mnFrameNumber)
    {
        cg.mnCarriedFrame = gHostState.mnFrameNumber;
        cg.mnCarried = 0;
    }
    if (cg.mnCarried >= CG_CARRIED)
        return;
    MediaHandle* Media = cg.mfMedia(row, 0, 1, 1);
    NASSERT(Media);
    NASSERT(Media->MediaType == eMT_Model);
    CCObject* c = cg.mpCarried[cg.mnCarried++];
    // Places the model 10 units behind the player and 16 up, turned by 45 degrees. At yaw 90 the
    // offset is -10 on the y axis.
    const float yaw = mCurrent.tAngles.trBase[1] * 3.14159265f / 180;
    c->mCurrent.ModIndex = Media->handle;
    c->mLerpOrigin[0] = mLerpOrigin[0] - 10 * cosf(yaw);
    c->mLerpOrigin[1] = mLerpOrigin[1] - 10 * sinf(yaw);
    c->mLerpOrigin[2] = mLerpOrigin[2] + 16;
    c->mLerpAngles[0] = c->mLerpAngles[2] = 0;
    c->mLerpAngles[1] = mCurrent.tAngles.trBase[1] + 45;
    c->mfAxisFromAngles();
    // The pooled object was used by some player before, so old flags are cleared first.
    c->mCurrent.renderfx = 0;
    if (this == cg.mPlayerObject && !cg.mbThirdPerson)
        c->mCurrent.renderfx |= 0x8000000;
    cg.mfAddSceneObject(c);
}

void CCObject::mfPowerupEffects()
{
    const int bits = mCurrent.powerupBits;
    if (!bits)
        return;
    // Order is precedence: only the first matching row takes effect. Bits 0x8 and 0x4 together
    // show row 29 and its reddish light. A row of -1 gives light without a carried model.
    static const struct { int bit, row; float color[3]; } kRows[] = {
        { 0x8, 29, { 1, 0.2f, 0.2f } }, { 0x4, 30, { 0.2f, 0.2f, 1 } }, { 0x40, -1, { 0.4f, 0.93f, 0.91f } },
        { 0x80, -1, { 0.95f, 0.82f, 0.35f } }, { 0x100, -1, { 0.3f, 0.92f, 0.45f } } };
    for (const auto& r : kRows)
    {
        if (!(bits & r.bit))
            continue;
        if (r.row >= 0)
            mfAddCarriedModel(r.row);
        const float at[3] = { mLerpOrigin[0], mLerpOrigin[1], mLerpOrigin[2] + 25 };
        // The radius varies from 200 to 231 on each call, which makes the light flicker.
        gcCLG.mfAddLight(at, (float)(200 + (rand() & 31)), r.color[0], r.color[1], r.color[2]);
        return;
    }
}

// Returns the media row of one sprite, or -1 for none. The tests run in order of importance, so a
// player who is both in the console and talking shows 71, not 72.
int CCObject::mfChooseStatusSprite()
{
    const int fx = mCurrent.renderfx;
    if (fx & RFX_NOSTATUS)
        return -1;
    if (fx & (RFX_NOTCONNECTED | RFX_INMENU))
        return fx & RFX_NOTCONNECTED ? 69 : 70;
    if ((fx & RFX_INCONSOLE) || gClientLink.mbPaused)
        return fx & RFX_INCONSOLE ? 71 : 73;
    if (fx & RFX_TALKING)
        return 72;
    // Only game types from 3 up, after masking to the low seven bits, compare teams, and never for
    // the local player itself.
    if ((gClientLink.mnGameType & 127) >= 3 && this != gcCLG.mPlayerObject)
    {
        // Score entries are numbered by client: one past the list has no team.
        const int me = gcCLG.mClientNum, him = mCurrent.Id;
        const SScoreEntry* s = gClient.mClParse.mScores;
        if (me >= 0 && me < CL_SCORE_MAX && him >= 0 && him < CL_SCORE_MAX && s[him].team == s[me].team)
            return 74;
    }
    return -1;
}

void CCObject::mfStatusSprite(int row)
{
    CClientGame& cg = gcCLG;
    float at[3];
    // The local player's sprite is placed relative to the view, others' 70 units above their
    // origin.
    if (this == cg.mPlayerObject)
        for (int i = 0; i < 3; i++)
            at[i] = cg.mViewOrigin[i] + (i == 2 ? 15 : 0);
    else
        for (int i = 0; i < 3; i++)
            at[i] = mLerpOrigin[i] + (i == 2 ? 70 : 0);
    const float color[4] = { 0.988235f, 0.988235f, 0.988235f, 1 };
    cg.mfSpawnSprite(at, row, 0x1000, 0.1f, 0, 10, color);
}

void CCObject::mfBlobShadow()
{
    CClientGame& cg = gcCLG;
    const int driver = gpRender ? gpRender->mfGetDriverType() : 0;
    // The variable is looked up again only when the driver type changes, not on every frame.
    if (driver != cg.mnShadowDriver)
    {
        cg.mnShadowDriver = driver;
        cg.mpRShadows = FindVariable("r_shadows");
    }
    // With r_shadows on, blob shadows are turned off through cg_NoShadows, and nothing here turns
    // them back on.
    if (cg.mpRShadows && cg.mpRShadows->mnValue && !cg_NoShadows.mnValue)
        cg_NoShadows.mfSet("1");
    if (cg_NoShadows.mnValue || (mCurrent.powerupBits & 0x20))
        return;
    const float mins[3] = { -15, -15, 0 }, maxs[3] = { 15, 15, 2 };
    float end[3] = { mLerpOrigin[0], mLerpOrigin[1], mLerpOrigin[2] - 128 };
    if (this == cg.mPlayerObject)
        for (int i = 0; i < 3; i++)
            end[i] = cg.mViewOrigin[i] - (i == 2 ? 183 : 0);
    // Sweeps a flat box downwards to find the ground. Reaching the end without a hit means the
    // player is too high for a shadow.
    STrace tr = cg.mfTrace(mLerpOrigin, mins, maxs, end, mCurrent.Id, 0x103);
    if (tr.fraction == 1)
        return;
    // The shadow fades with height: a hit at a quarter of the way gives 0.75.
    const float a = 1 - tr.fraction;
    MediaHandle* Media = cg.mfMedia(64, -1, 1, 1);
    NASSERT(Media->MediaType == eMT_Effector);
    if (Media->handle > 0)
        cg.mfImpactMark(Media->handle, tr.endpos, tr.plane.normal, mLerpAngles[1], a, a, a, 1, 0, 34, 1);
}

void CCObject::mfWake()
{
    CClientGame& cg = gcCLG;
    if (cg_NoSplash.mnValue)
        return;
    const float lower[3] = { mLerpOrigin[0], mLerpOrigin[1], mLerpOrigin[2] + 4 };
    const float upper[3] = { mLerpOrigin[0], mLerpOrigin[1], mLerpOrigin[2] + 55 };
    // A wake needs the lower point in liquid and the upper one outside, so that a surface lies
    // between them.
    if (!(cg.mfPointContents(lower) & 0x38) || (cg.mfPointContents(upper) & 0x38))
        return;
    // Tracing from the dry point down gives the height of the surface, where a square of 64 by 64
    // units is laid.
    STrace tr = cg.mfTrace(upper, nullptr, nullptr, lower, -1, 0x38);
    if (tr.fraction == 1)
        return;
    const int ef = cg.mfMedia(63, -1, 1, 1)->handle;
    if (ef <= 0 || !gpRender)
        return;
    const float x = tr.endpos[0], y = tr.endpos[1], z = tr.endpos[2];
    const SClientPolyVertex quad[4] = { { x - 32, y - 32, z, 0xffffffffu, 0, 0 }, { x - 32, y + 32, z, 0xffffffffu, 0, 1 },
                                        { x + 32, y + 32, z, 0xffffffffu, 1, 1 }, { x + 32, y - 32, z, 0xffffffffu, 1, 0 } };
    gpRender->mfAddClientPoly(ef, 4, quad);
}

// Order matters here: velocity is estimated before mfAnimate uses it to choose the legs, and the
// previous position is stored only at the end.
void CCObject::mfUpdatePlayer()
{
    CClientGame& cg = gcCLG;
    const float now = cg.mTime;
    if (cg.mSnap && mCurrent.Id == cg.mSnap->ps.numObj)
    {
        if (cg.mbThirdPerson)
            mCurrent.renderfx &= ~RFX_OWNEYES;
        else
            mCurrent.renderfx |= RFX_OWNEYES;
    }
    const float dt = now - mPrevTime;
    // A second view pass of the same frame has no time between: the estimate stays.
    if (mPrevTime != 0 && dt > 0)
        for (int i = 0; i < 3; i++)
            mVelocity[i] = (mLerpOrigin[i] - mPrevOrigin[i]) / dt;
    else if (mPrevTime == 0)
        mVelocity[0] = mVelocity[1] = mVelocity[2] = 0;
    mfAnimate();
    if (mWeaponAttached)
        mCurrent.renderfx |= RFX_WEAPONONBODY;
    else
        mCurrent.renderfx &= ~RFX_WEAPONONBODY;
    // Without a render device nothing was precached: no media to show.
    const bool media = cg.mpMedia[0] != nullptr;
    if (media)
        mfPowerupEffects();
    // Step sounds stand outside the media test, so they are updated without a render device too.
    mfUpdateStepSound();
    if (media)
    {
        const int sprite = mfChooseStatusSprite();
        if (sprite >= 0)
            mfStatusSprite(sprite);
        mfBlobShadow();
        mfWake();
    }
    // Pitch is removed only now, after mfAimBones has passed it to neck and waist, so the body
    // itself stays upright.
    mLerpAngles[0] = 0;
    cg.mfAddSceneObject(this);
    memcpy(mPrevOrigin, mLerpOrigin, sizeof mPrevOrigin);
    mPrevTime = now;
}

void CClientGame::mfPlayerUpdate(CCObject* o) { o->mfUpdatePlayer(); }
