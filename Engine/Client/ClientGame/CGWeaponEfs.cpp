// Weapons on the client: the information of the nine weapons, the effects of
// a shot (body actions, fire sound, brass) and the first-person weapon with
// its sway, its muzzle light and the game's own weapon logic run on a proxy.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Net/Net.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Screen.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Weapons.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Sound/Sound.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/Model.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "Shared/Basic/MathLib.h"
#include <cmath>
#include <cstdlib>
#include <cstring>

// Weapon effects come from a constant table that mfWeaponInfo turns into cached handles on first
// use; shots, missiles and the gun's muzzle light read that cache. mfWeaponFire stamps mFireTime
// on the firing body, and mfMuzzleLight and mfAnimateViewWeapon read the stamp later in the same
// frame. Brass, debris and explosion pieces are local objects from a shared pool that can run out.
// Their spawners only fill in a type, a trajectory and times; mfSimulated then picks the update
// that moves and draws them each frame. Those updates trace from the last shown position to the
// new one, so mLerpOrigin carries state from frame to frame.
int ViewWeaponModelIndex(int row);

namespace {

// Keeps 15 random bits and scales them by about 1/32767, so both 0 and (to rounding) 1 can come
// out.
float Rand01() { return (float)(rand() & 32767) * 3.05185e-05f; }
// Spreads evenly around zero: Crand(50) gives -50 to 50.
float Crand(float range) { return (Rand01() * 2 - 1) * range; }

// The rows of kRows are filled by position, so a field added or moved here shifts the values of
// all nine rows.
struct SWeaponRow
{
    // Unused slots are null and must come last: mfWeaponFire counts handles up to the first zero,
    // so a gap would hide the sounds behind it.
    const char* sounds[4];
    float       flash[4];
    const char* missileModel;
    const char* flightSound;
    int         smokeTrail;
    float       puffSize, puffLife;
    float       lightRadius;
    float       lightColor[4];
    int         brass;          // 0 none, 1 cartridge, 2 shell
};
const float W = 0.988235f;
// The row number is the weapon number used by stats[2] and mCurrent.weapon. Code below tests for 5
// (the "rl" row) and 6 (the hyperblaster) directly, so the order must not change.
const SWeaponRow kRows[CG_WEAPONS] = {
    { { "weapon/pistol/shot_2.wav" }, { W, W, W, 1 }, nullptr, nullptr, 0, 0, 0, 0, {}, 1 },
    { { "weapon/mg/mg_1.wav", "weapon/mg/mg_2.wav" }, { W, W, W, 1 }, nullptr, nullptr, 0, 0, 0, 0, {}, 1 },
    { { "weapon/shotgun/shot_1.wav" }, { W, W, W, 1 }, nullptr, nullptr, 0, 0, 0, 0, {}, 2 },
    { { "weapon/gl/shot.wav" }, { 1, 0.498039f, 0, 1 }, "level/grenade.nmd", nullptr, 1, 50, 1.5f, 300,
      { 1, 0.498039f, 0, 1 }, 0 },
    { { "weapon/rifle/shot.wav" }, { W, W, W, 1 }, nullptr, nullptr, 0, 0, 0, 0, {}, 1 },
    { { "weapon/rl/rl_6_1.wav", "weapon/rl/rl_4_1.wav", "weapon/rl/rl_1_1.wav" }, { 1, 0.75f, 0, 1 },
      "level/rocket.nmd", "weapon/rl/fly.wav", 1, 64, 2, 200, { 1, 0.75f, 0, 1 }, 0 },
    { { "weapon/hyperblaster/shot.wav" }, { 1, 0.75f, 0, 1 }, nullptr, nullptr, 0, 0, 0, 0, {}, 0 },
    { {}, { 1, 0.75f, 0, 1 }, nullptr, nullptr, 0, 0, 0, 0, {}, 0 },
    { {}, { 1, 0.75f, 0, 1 }, nullptr, "weapon/supersonic/fly1.wav", 0, 0, 0, 500, { 0, 0.4f, 1, 1 }, 0 },
};

// Limits each component to its own symmetric range, so the limits must not be negative.
void Clamp3(float* v, const float* limit)
{
    for (int i = 0; i < 3; i++)
    {
        if (v[i] > limit[i])
            v[i] = limit[i];
        if (v[i] < -limit[i])
            v[i] = -limit[i];
    }
}

} // namespace

// ---------------------------------------------------------------- information

int CClientGame::mfModelIndexForName(const char* name)
{
    // The table and the items leave names null where a weapon has no such part; those become 0,
    // which the callers read as "none".
    if (!name || !*name || !gfnModelIndexForName)
        return 0;
    const int h = gfnModelIndexForName(name);
    // A failed lookup may be negative; folding it to 0 leaves callers one value to test.
    return h > 0 ? h : 0;
}

SEffector* CClientGame::mfEffectorForName(const char* name)
{
    if (!name || !*name || !gpRender)
        return nullptr;
    SEffector* ef = gpRender->mfEfForName(name, -1, 3, 0);
    // An effector with flag 0x10000 set counts as not found, so callers get null instead of
    // drawing with it.
    return ef && !(ef->mnFlags & 0x10000) ? ef : nullptr;
}

int CClientGame::mfSoundIndexForName(const char* name)
{
    if (!name || !*name || !gClientLink.mpfnSoundIndex)
        return 0;
    const int s = gClientLink.mpfnSoundIndex(name, 0);
    return s > 0 ? s : 0;
}

// Drops only the filled marks. The old handles stay in place until the next mfWeaponInfo call for
// that weapon wipes and looks them up again.
void CClientGame::mfResetWeapons()
{
    for (SWeaponInfo& w : mWeapons)
        w.mbFilled = 0;
}

// Returns the cached entry, filling it on the first request. The result is null only for a number
// outside the table, so callers that have checked the range use it directly.
SWeaponInfo* CClientGame::mfWeaponInfo(int weapon)
{
    if (weapon < 0 || weapon >= CG_WEAPONS)
        return nullptr;
    SWeaponInfo& w = mWeapons[weapon];
    if (w.mbFilled)
        return &w;
    // A weapon without an item skips the block below, so its models and icons must already be zero
    // here.
    memset(&w, 0, sizeof w);
    const SWeaponRow& r = kRows[weapon];
    SGameItem* it = ItemByIndex(weapon);
    w.mpItem = it;
    if (it)
    {
        w.mnHandsModel = mfModelIndexForName(it->handsModel);
        w.mnWorldModel = mfModelIndexForName(it->worldModel);
        w.mpIcon = mfEffectorForName(it->icon);
        // The item names its ammo by classname, and the ammo's own item supplies the icon and
        // model. With no ammo name or no match both stay empty.
        if (SGameItem* ammo = it->ammo ? FindItemByClassname(it->ammo) : nullptr)
        {
            w.mpAmmoIcon = mfEffectorForName(ammo->icon);
            w.mnAmmoModel = mfModelIndexForName(ammo->worldModel);
        }
    }
    memcpy(w.mFlash, r.flash, sizeof w.mFlash);
    for (int i = 0; i < 4; i++)
        w.manFireSounds[i] = mfSoundIndexForName(r.sounds[i]);
    w.mnMissileModel = mfModelIndexForName(r.missileModel);
    w.mnFlightSound = mfSoundIndexForName(r.flightSound);
    w.mbSmokeTrail = r.smokeTrail;
    w.mLightRadius = r.lightRadius;
    memcpy(w.mLightColor, r.lightColor, sizeof w.mLightColor);
    w.mnBrass = r.brass;
    w.mPuffSize = r.puffSize;
    w.mPuffLife = r.puffLife;
    // Set even when some names did not resolve: a handle that came out 0 is not looked up again
    // until mfResetWeapons.
    w.mbFilled = 1;
    return &w;
}

void CClientGame::mfPrecacheWeapons()
{
    gScreen.mfDrawLoadingScreen(LocalizedText(CName("PrecacheWeapons", NAME_ADD)), 13, 1, -1, gScreen.mnLoadingPos);
    // The results are dropped; the calls are made to fill the cache, so that the first shot needs
    // no lookups by name.
    for (int i = 0; i < CG_WEAPONS; i++)
        mfWeaponInfo(i);
}

// ---------------------------------------------------------------- a shot

void CClientGame::mfWeaponFire(CCObject* p)
{
    float origin[3], angles[3];
    int weapon;
    CCObject* body = p;
    // The local player's shot uses the predicted state, so that sound and weapon agree with what
    // the player sees now. Other players are known only by their received state.
    if (p == mPlayerObject || p->mCurrent.Id == mClientNum)
    {
        memcpy(origin, mPredicted.origin, sizeof origin);
        memcpy(angles, mPredicted.viewangles, sizeof angles);
        weapon = mPredicted.stats[2];
        // The object passed in may merely share the client's number. Firing state and brass go to
        // mPlayerObject when there is one, since mfMuzzleLight reads the fire time there.
        body = mPlayerObject ? mPlayerObject : p;
    }
    else
    {
        memcpy(origin, p->mCurrent.tPos.trBase, sizeof origin);
        memcpy(angles, p->mCurrent.tAngles.trBase, sizeof angles);
        weapon = p->mCurrent.weapon;
    }
    // Weapon 8 has a table row but gets no shot effects here. The check also guarantees that
    // mfWeaponInfo below does not return null.
    if (weapon < 0 || weapon > 7)
        return;
    body->mfStartFiring();
    // Must be exactly mTime: mfAnimateViewWeapon compares the two for equality to detect a shot in
    // this frame.
    body->mFireTime = mTime;
    SWeaponInfo* w = mfWeaponInfo(weapon);
    int n = 0;
    // Counts the leading valid sounds, from which one is picked at random. With none, n stays 0
    // and the modulo below is never reached.
    while (n < 4 && w->manFireSounds[n])
        n++;
    if (n && gClientLink.mpfnSoundPlay)
    {
        float f[3], r[3], u[3];
        AnglesToAxes(angles, f, r, u);
        float at[3];
        // The sound comes from a point 5 units ahead of the origin and 10 above it, along the
        // shooter's own axes.
        for (int i = 0; i < 3; i++)
            at[i] = origin[i] + 5 * f[i] + 10 * u[i];
        gClientLink.mpfnSoundPlay(w->manFireSounds[rand() % n], -1, p->mCurrent.Id, 1, at, nullptr, nullptr, 0, 0);
    }
    // cg_cartridgeCaseTime doubles as the switch: zero or less means no brass at all, otherwise it
    // is the base lifetime of a case.
    if (w->mnBrass && cg_cartridgeCaseTime.mValue > 0)
    {
        if (w->mnBrass == 1)
            mfEjectCartridge(body);
        else
            mfEjectShell(body);
    }
}

namespace {

void EjectBrass(CClientGame& cg, CCObject* p, bool shell)
{
    // Checked before an object is taken, so that missing media does not leave a half-filled object
    // in the pool.
    if (!cg.mfHasMedia(66))
        return;
    CCObject* o = cg.mfNewLocalObject();
    if (!o)
        return;     // the pool is full: no case
    const float T = cg_cartridgeCaseTime.mValue, now = cg.mTime;
    float f[3], r[3], u[3];
    AnglesToAxes(p->mLerpAngles, f, r, u);
    // AnglesToAxes gives the right axis; sideways offsets and speeds below are measured to the
    // left, so a negative value goes right.
    const float l[3] = { -r[0], -r[1], -r[2] };
    o->mCurrent.eCLOBType = CLOB_DEBRIS;
    o->mStartTime = now;
    // With T = 2 a shell lasts 6 to 8 seconds and a cartridge 2 to 2.5. The random part keeps
    // cases from vanishing all together.
    o->mEndTime = shell ? now + 3 * T + Rand01() * T : now + T + Rand01() * T / 4;
    o->mCurrent.ModGroupEfs[0] = shell ? 1 : 0;
    STrajectory& tp = o->mCurrent.tPos;
    tp.trType = 6;
    // A cartridge is dated back by 0 to 15 ms, so those thrown in quick succession are not all at
    // the same point of their flight.
    tp.trTime = shell ? now : (float)(NetTruncToInt(now * 1000) - (rand() & 15)) / 1000;
    float start[3];
    // Starts 42 units up and 8 forward from the body. A cartridge also starts 4 units to the
    // right, because -4 along the left axis points right.
    for (int i = 0; i < 3; i++)
        start[i] = p->mLerpOrigin[i] + 42 * u[i] + (shell ? 0 : -4 * l[i]) + 8 * f[i];
    memcpy(tp.trBase, start, sizeof start);
    tp.trGravity = GetVariableValue("sv_gravity");
    // Contents bit 0x20 is the one for which mfBulletImpact draws bubbles. In it the throw drops
    // to a tenth, and so does a cartridge's bounce, while a shell keeps its 0.6.
    const float k = (cg.mfPointContents(start) & 0x20) ? 0.1f : 1;
    const float up = 100 + Crand(50);
    // Shells leave to the left at 30 to 50 units a second, cartridges to the right at 10 to 90.
    const float side = shell ? 40 + Crand(10) : -50 + Crand(40);
    const float fwd = shell ? 60 + Crand(60) : 0;
    for (int i = 0; i < 3; i++)
        tp.trDelta[i] = k * (up * u[i] + side * l[i] + fwd * f[i]);
    o->mfSetIdentityAxis();
    o->mCurrent.ModIndex = cg.mfMedia(66, 0, 1, 1)->handle;
    o->mBounceFactor = shell ? 0.6f : 0.4f * k;
    STrajectory& ta = o->mCurrent.tAngles;
    ta.trType = 3;
    ta.trTime = now;
    const float speed[3] = { shell ? 30.0f : 40.0f, shell ? 5.0f : 20.0f, shell ? 0.0f : 150.0f };
    for (int i = 0; i < 3; i++)
    {
        ta.trBase[i] = (float)(rand() & 31);
        // The random part is larger than the fixed one, so a case can tumble either way about any
        // axis.
        ta.trDelta[i] = speed[i] + Crand(180);
    }
    o->mCurrent.clefindex = 0;
    o->mnSpawnFlags = 0x8000;      // turned along its angular trajectory
    o->mBounceSound = 67;
    // mfUpdateDebris takes a negative row as "no mark": cases make a sound when they hit but leave
    // nothing on the surface.
    o->mMarkRow = -1;
}

} // namespace

void CClientGame::mfEjectCartridge(CCObject* p) { EjectBrass(*this, p, false); }
void CClientGame::mfEjectShell(CCObject* p) { EjectBrass(*this, p, true); }

// ---------------------------------------------------------------- the view weapon

void CClientGame::mfResetViewWeaponState()
{
    // This also clears the pending and current weapon, which mfAnimateViewWeapon otherwise carries
    // over from frame to frame.
    memset(&mWeaponState, 0, sizeof mWeaponState);
    if (mpViewWeapon)
    {
        // Clears the old pose along with the state, so that the next animation does not start from
        // the channels of the previous weapon.
        memset(&mpViewWeapon->mModelInfo, 0, sizeof mpViewWeapon->mModelInfo);
        mpViewWeapon->mCurrent.ModIndex = 0;
    }
}

// Starts from the view and adds three movements: the bob of walking, the spring of the view kick
// and a slow drift. It writes both outputs and steps the spring, whose state lasts between frames.
void CClientGame::mfViewWeaponSway(float* origin, float* angles)
{
    memcpy(origin, mViewOrigin, sizeof mViewOrigin);
    memcpy(angles, mViewAngles, sizeof mViewAngles);
    const int weapon = mPredicted.stats[2];
    // The bob's sign swings yaw and roll from side to side, while pitch below uses the unsigned
    // speed and always dips the same way. At speed 320 and fraction 1 that is 3.2 of yaw and 1.6
    // of roll and pitch; weapon 5 gets 0.8, 0.4 and 1.6.
    float s = mBobSign ? -mXYSpeed : mXYSpeed;
    if (weapon == 5)
        s *= 0.25f;
    const float f = mBobFraction;
    angles[2] += 0.005f * s * f;
    angles[1] += 0.01f * s * f;
    angles[0] += 0.005f * mXYSpeed * f;

    CSmoothVector& k = gClient.mViewKick[1];
    const float limit[3] = { 8, 8, (weapon == 5 && !(mNoLerp || mSnapJump)) ? 4.0f : 16.0f };
    // Limited before the step as well as after, so a strong kick added since the last frame does
    // not feed the spring an extreme offset.
    Clamp3(k.mPosition, limit);
    for (int i = 0; i < 3; i++)
    {
        // The target is always zero, so the gun returns to rest. The constants are read from the
        // variables each time, so a changed setting acts at once.
        k.mValue[i] = k.mTarget[i] = 0;
        k.mFollow[i] = v_mViewKolbasa_aphases_accel.mValue + 1;
        k.mSpring[i] = v_mViewKolbasa_avel_accel.mValue - 1.5f;
        k.mFriction[i] = v_mViewKolbasa_aconst_deccel.mValue;
        k.mDamping[i] = v_mViewKolbasa_a_deccel.mValue + 1;
    }
    // An upward offset is damped harder than a downward one.
    if (k.mPosition[2] > 0)
        k.mDamping[2] += 5.5f;
    // The second stereo pass of a frame comes with no time passed: no step
    // (a zero step would be read as "by real time").
    const float dt = mTime - mViewWeaponTime;
    if (dt > 0)
        k.mfUpdate(dt);
    mViewWeaponTime = mTime;
    for (int i = 0; i < 3; i++)
    {
        float& p = k.mPosition[i];
        // Takes 0.02 off toward zero and snaps smaller offsets to zero, so the spring comes fully
        // to rest: 0.5 becomes 0.48, 0.015 becomes 0.
        p = fabsf(p) <= 0.02f ? 0 : p - (p > 0 ? 0.02f : -0.02f);
    }
    // The limit applies to a copy. The spring keeps its own position, which is limited at the
    // start of the next call.
    float add[3] = { k.mPosition[0], k.mPosition[1], k.mPosition[2] };
    Clamp3(add, limit);
    for (int i = 0; i < 3; i++)
        origin[i] += add[i];
    // The drift goes on at a standstill: 40 * 0.01 gives 0.4 degrees either way, and at speed 320
    // it grows to 3.6.
    const float l = (mXYSpeed + 40) * sinf(mTime) * 0.01f;
    for (int i = 0; i < 3; i++)
        angles[i] += l;
}

void CClientGame::mfMuzzleLight()
{
    CCObject* v = mpViewWeapon;
    // Comes before the returns below, because this is where the gun itself enters the scene;
    // without a player or a flash it must still be drawn.
    mfAddSceneObject(v);
    CCObject* p = mPlayerObject;
    if (!p)
        return;
    const int weapon = mPredicted.stats[2];
    SWeaponInfo* w = mfWeaponInfo(weapon);
    if (!w)
        return;
    // Weapon 6 is lit for as long as its firing flag is set. The others flash for 0.02 seconds
    // after the time stamped by mfWeaponFire.
    const bool firing = (p->mCurrent.weapon == 6 && (p->mCurrent.renderfx & RFX_FIRING)) || mTime - p->mFireTime <= 0.02f;
    if (!firing || (w->mFlash[0] == 0 && w->mFlash[1] == 0 && w->mFlash[2] == 0 && w->mFlash[3] == 0))
        return;
    // The mask 0x31 keeps bits 0, 4 and 5, so the radius flickers among eight values from 200 to
    // 249.
    mfAddLight(v->mLerpOrigin, (float)(200 + (rand() & 0x31)), w->mFlash[0], w->mFlash[1], w->mFlash[2]);
}

// Places the gun for this frame and hands it to mfMuzzleLight, which adds it to the scene. After
// any early return the gun is not drawn.
void CClientGame::mfAddViewWeapon()
{
    TRACE_TRY
    if (!mpViewWeapon || !mFrameValid)
        return;
    if (mPredicted.ePM == 5 || mPredicted.ePM == 3 || mbThirdPerson || !v_DrawGun.mnValue)
        return;
    mfWeaponInfo(mPredicted.stats[2]);
    CCObject* v = mpViewWeapon;
    float origin[3], angles[3];
    mfViewWeaponSway(origin, angles);
    // A view wider than 90 degrees lowers the gun by 0.2 units a degree: at 110 it sits 4 units
    // lower.
    const float a = v_fov.mValue > 90 ? (v_fov.mValue - 90) * -0.2f : 0;
    for (int i = 0; i < 3; i++)
        v->mLerpOrigin[i] = origin[i] + v_Gun_X.mValue * mViewAxis[0][i] + v_Gun_Y.mValue * mViewAxis[1][i] +
                            (v_Gun_Z.mValue + a) * mViewAxis[2][i];
    memcpy(v->mLerpAngles, angles, sizeof angles);
    // The axes are built from mLerpAngles, so the angles must be copied first.
    v->mfAxisFromAngles();
    v->mCurrent.renderfx = 0x4000800;
    mfMuzzleLight();
    TRACE_CATCH("CClientGame::mfAddViewWeapon")
}

void CClientGame::mfAnimateViewWeapon(CCObject* L)
{
    TRACE_TRY
    if (!mpViewWeapon || !mpWeaponProxy)
        return;
    CCObject* v = mpViewWeapon;
    // The view model follows the private state's weapon while the predicted
    // weapon is one of the nine.
    const int predicted = mPredicted.stats[2];
    v->mCurrent.ModIndex = predicted >= 0 && predicted < CG_WEAPONS ? ViewWeaponModelIndex(mWeaponState.stats[2]) : 0;
    // A dead player's gun keeps its last pose: the model is already chosen above, but the weapon
    // logic does not run.
    if (mPredicted.stats[0] <= 0)
        return;
    CSObject* proxy = mpWeaponProxy;
    proxy->ps = &mWeaponState;
    proxy->s.ModIndex = v->mCurrent.ModIndex;
    memcpy(proxy->origin, L->mLerpOrigin, sizeof proxy->origin);
    proxy->health = mPredicted.stats[0];
    SUCmd cmd = {};
    gClient.mInput.mfGetUCmd(gClient.mInput.mNumUCmd, &cmd);
    // While gClient.mPlaying is set, the fire button is made up from the shot stamped in this very
    // frame, so mfWeaponFire has to run first. Otherwise the low two buttons of the current
    // command are used.
    mWeaponState.buttons = gClient.mPlaying ? (mTime == L->mFireTime ? 1 : 0) : (cmd.buttons & 3);
    // The private state goes through its weapon changes at its own pace. The copy of all stats
    // below would overwrite its pending and current weapon, so they are kept aside and put back.
    const short pending = mWeaponState.stats[1], weapon = mWeaponState.stats[2];
    memcpy(mWeaponState.stats, mPredicted.stats, sizeof mWeaponState.stats);
    memcpy(mWeaponState.ammo, mPredicted.ammo, sizeof mWeaponState.ammo);
    mWeaponState.stats[1] = pending;
    mWeaponState.stats[2] = weapon;
    memcpy(mWeaponState.viewangles, mPredicted.viewangles, sizeof mWeaponState.viewangles);
    // The server clock is the client's while the game's logic runs.
    struct SClock
    {
        // The member initializer saves the old time before the constructor body overwrites it, and
        // the destructor restores it when the scope ends. Without that the server's game would go
        // on with the client's time.
        float saved = gPrGlobals.time;
        SClock(float now) { gPrGlobals.time = now; }
        ~SClock() { gPrGlobals.time = saved; }
    } clock(mTime);
    Think_Weapon(proxy);
    const SAnimState* from = ViewWeaponAnim(&mWeaponState);
    SModelInfo& to = v->mModelInfo;
    to.FlagsAct = from->FlagsAct;
    memcpy(to.Pos, from->Pos, sizeof to.Pos);
    for (int i = 0; i < NUM_ANIM_CHANNELS; i++)
    {
        // Channels without an action are wiped rather than copied, so nothing of an earlier action
        // remains in the view model.
        if (from->channels[i].action > 0)
            to.channels[i] = from->channels[i];
        else
            memset(&to.channels[i], 0, sizeof to.channels[i]);
    }
    memcpy(to.bones, proxy->modelinfo.bones, sizeof to.bones);
    TRACE_CATCH("CClientGame::mfAnimateViewWeapon")
}

// ---------------------------------------------------------------- missiles, debris and impacts

namespace {

const float kW98[4] = { 0.988235f, 0.988235f, 0.988235f, 1 };

// Length of a vector, which becomes a unit vector (zero stays zero).
float Normalize(float* v)
{
    const float l = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; i++)
        v[i] = l > 0 ? v[i] / l : 0;
    return l;
}

void FacingAngles(const float* dir, float* angles)
{
    // A zero vector has no direction; it gets zero angles and is not passed to DirectionToAngles.
    if (dir[0] == 0 && dir[1] == 0 && dir[2] == 0)
        angles[0] = angles[1] = angles[2] = 0;
    else
        DirectionToAngles(dir, angles);
}

// The 50 directions of the supersonic explosion's pieces.
int ShockDirections(float out[50][3])
{
    // The groups add up to 6 along the axes, 8 corners, 12 edge middles and 24 between: exactly
    // the 50 rows of the array. The vectors differ in length, so the caller must normalize them.
    int n = 0;
    for (int a = 0; a < 3; a++)
        for (int s = -1; s <= 1; s += 2)
        {
            float* d = out[n++];
            d[0] = d[1] = d[2] = 0;
            d[a] = (float)s;
        }
    for (int x = -1; x <= 1; x += 2)
        for (int y = -1; y <= 1; y += 2)
            for (int z = -1; z <= 1; z += 2)
            {
                float* d = out[n++];
                d[0] = (float)x, d[1] = (float)y, d[2] = (float)z;
            }
    for (int zero = 0; zero < 3; zero++)
        for (int s1 = -1; s1 <= 1; s1 += 2)
            for (int s2 = -1; s2 <= 1; s2 += 2)
            {
                float* d = out[n++];
                const int a = (zero + 1) % 3, b = (zero + 2) % 3;
                d[zero] = 0, d[a] = (float)s1, d[b] = (float)s2;
            }
    // One component is full and the other two are half, as in (1, 0.5, -0.5); this fills the gaps
    // between the axes and the corners.
    for (int one = 0; one < 3; one++)
        for (int s0 = -1; s0 <= 1; s0 += 2)
            for (int s1 = -1; s1 <= 1; s1 += 2)
                for (int s2 = -1; s2 <= 1; s2 += 2)
                {
                    float* d = out[n++];
                    const int a = (one + 1) % 3, b = (one + 2) % 3;
                    d[one] = (float)s0, d[a] = 0.5f * s1, d[b] = 0.5f * s2;
                }
    return n;
}

// The ring's outline: (sin, cos) of 14 steps of a turn, from (0, 1), worked
// out once.
struct SRing
{
    float s[14], k[14];
    SRing()
    {
        for (int n = 0; n < 14; n++)
        {
            const float a = 2 * (float)M_PI * n / 14;
            s[n] = sinf(a);
            k[n] = cosf(a);
        }
    }
};

const SRing& Ring()
{
    // A function static is built on the first call, so the sines are worked out only when a ring
    // is first drawn.
    static const SRing ring;
    return ring;
}

// Red is the lowest byte and alpha the highest. Nothing is masked, so each value must be within 0
// to 255 or it spills into its neighbours.
unsigned Rgba(int r, int g, int b, int a) { return (unsigned)r | (unsigned)g << 8 | (unsigned)b << 16 | (unsigned)a << 24; }

int ObjectEffectorIndex(const CCObject* o)
{
    // An effector instance on the object takes precedence over the plain index that the spawners
    // store.
    return o->mEffectorInst ? o->mEffectorInst->mnIndex : o->mCurrent.clefindex;
}

} // namespace

// The special types move themselves and add their own drawing; anything else goes into the scene
// as it stands.
void CClientGame::mfSimulated(CCObject* o, int)
{
    switch (o->mCurrent.eCLOBType)
    {
    case CLOB_DEBRIS: o->mfUpdateDebris(); break;
    case CLOB_MISSILE: o->mfUpdateMissile(); break;
    case CLOB_SHOCKRING: o->mfUpdateShockPiece(); break;
    case CLOB_SHOCKSHOT: o->mfUpdateShockShot(); break;
    default: mfAddSceneObject(o); break;
    }
}

void CCObject::mfUpdateMissile()
{
    CClientGame& g = gcCLG;
    // A number beyond the table falls back to row 0, which has no trail, light, flight sound or
    // missile model.
    const int weapon = mCurrent.weapon < CG_WEAPONS ? mCurrent.weapon : 0;
    SWeaponInfo* w = g.mfWeaponInfo(weapon);
    if (w->mbSmokeTrail)
        g.mfSmokeTrail(this, w);
    if (w->mLightRadius != 0)
        g.mfAddLight(mLerpOrigin, w->mLightRadius, w->mLightColor[0], w->mLightColor[1], w->mLightColor[2]);
    float velocity[3];
    // The velocity at this moment, given to the flight sound. The facing below uses the launch
    // velocity in trDelta instead, so it does not follow a curving path.
    CClientGame::mfEvalTrajectoryDelta(&mCurrent.tPos, g.mTime, velocity);
    if (w->mnFlightSound > 0 && gClientLink.mpfnSoundPlay)
        gClientLink.mpfnSoundPlay(w->mnFlightSound, -1, mCurrent.Id, 147, mLerpOrigin, velocity, nullptr, 1, 0);
    // The hyperblaster's shot has no model: a sprite and a cone are drawn in its place.
    if (weapon == 6)
    {
        g.mfSpawnSprite(mLerpOrigin, 43, 0x1010, 0.075f, -1, 3, kW98);
        mfDrawBlasterTrail();
    }
    else
        mCurrent.ModIndex = (unsigned char)w->mnMissileModel;
    float dir[3] = { mCurrent.tPos.trDelta[0], mCurrent.tPos.trDelta[1], mCurrent.tPos.trDelta[2] };
    Normalize(dir);
    FacingAngles(dir, mLerpAngles);
    // A missile with trajectory type 1 keeps the roll stored in mCurrent.time; the others spin at
    // 250 degrees a second.
    mLerpAngles[2] = mCurrent.tPos.trType == 1 ? mCurrent.time : g.mTime * 250;
    mfAxisFromAngles();
    if (mCurrent.ModIndex || mEffectorInst)
        g.mfAddSceneObject(this);
}

// Debris is either at rest (trajectory type 1) or in flight. In flight it is traced to its new
// place, and a hit may leave a mark and a sound before the trajectory is turned by the bounce.
void CCObject::mfUpdateDebris()
{
    CClientGame& g = gcCLG;
    const float now = g.mTime;
    STrajectory& tr = mCurrent.tPos;
    if (tr.trType == 1)
    {
        memcpy(mLerpOrigin, tr.trBase, sizeof mLerpOrigin);
        const float left = mEndTime - now;
        // In its last second a resting piece sinks 16 units into the ground: with 0.25 seconds
        // left it is 12 units down. It slips out of sight instead of popping away.
        if (left < 1)
            mLerpOrigin[2] = tr.trBase[2] - (1 - left) * 16;
        g.mfAddSceneObject(this);
        return;
    }
    float to[3];
    CClientGame::mfEvalTrajectory(&tr, now, to);
    static const float mins[3] = { -2, -2, -2 }, maxs[3] = { 2, 2, 2 };
    // Traces from the last shown position, not from the start of the trajectory, so each frame
    // tests only the stretch just covered.
    const STrace t = g.mfTrace(mLerpOrigin, mins, maxs, to, 0, 0x103);
    if (t.fraction >= 1 && !t.allsolid)
    {
        memcpy(mLerpOrigin, to, sizeof mLerpOrigin);
        if (mnSpawnFlags & 0x8000)
        {
            CClientGame::mfEvalTrajectory(&mCurrent.tAngles, now, mLerpAngles);
            mfSpinAxes();
        }
        g.mfAddSceneObject(this);
        mfDebrisTrail();
        return;
    }
    // Contacts in the first 0.2 seconds still bounce but make no mark or sound.
    if (now - mStartTime > 0.2f)
    {
        if (mMarkRow >= 0 && g.mfHasMedia(mMarkRow))
        {
            MediaHandle* Media = g.mfMedia(mMarkRow, -1, 0, 1);
            NASSERT(Media->MediaType == eMT_Effector);
            // The random part adds 0 to 31 to the size, so debris with mMarkSize 16 leaves marks
            // of 16 to 47.
            if (Media->handle > 0)
                g.mfImpactMark(Media->handle, t.endpos, t.plane.normal, Rand01() * 360, kW98[0], kW98[1], kW98[2],
                               1, 18, (float)mMarkSize + (float)(rand() % 32), 0);
            // Mark and sound are each used up by the first contact that gets this far, so a piece
            // that keeps bouncing does not repeat them.
            mMarkRow = -1;
        }
        if (mBounceSound >= 0 && g.mfHasMedia(mBounceSound))
        {
            MediaHandle* Media = g.mfMedia(mBounceSound, -1, 0, 1);
            NASSERT(Media->MediaType == eMT_Sound);
            if (Media->handle > 0 && gClientLink.mpfnSoundPlay)
                gClientLink.mpfnSoundPlay(Media->handle, -1, -1, 1, t.endpos, nullptr, nullptr, 0, 0);
            mBounceSound = -1;
        }
    }
    g.mfBounceTrajectory(this, &t);
    memcpy(mLerpOrigin, t.endpos, sizeof mLerpOrigin);
    g.mfAddSceneObject(this);
}

void CClientGame::mfSpawnDebris(const float* position, const float* velocity, int row)
{
    if (!mfHasMedia(row))
        return;
    CCObject* o = mfNewLocalObject();
    if (!o)
        return;     // the pool is full: this piece is not made
    MediaHandle* Media = mfMedia(row, -1, 0, 1);
    NASSERT(Media->MediaType == eMT_Model);
    o->mCurrent.eCLOBType = CLOB_DEBRIS;
    o->mCurrent.ModIndex = (unsigned char)Media->handle;
    o->mStartTime = mTime;
    // Lives 5 to 8 seconds, so the pieces of one burst go at different times.
    o->mEndTime = mTime + 5 + Rand01() * 3;
    // mfUpdateDebris starts its first trace here, so this must be set as well as the trajectory's
    // base.
    memcpy(o->mLerpOrigin, position, sizeof o->mLerpOrigin);
    STrajectory& tp = o->mCurrent.tPos;
    tp = {};
    tp.trType = 6;
    tp.trTime = mTime;
    memcpy(tp.trBase, position, sizeof tp.trBase);
    memcpy(tp.trDelta, velocity, sizeof tp.trDelta);
    tp.trGravity = GetVariableValue("sv_gravity");
    STrajectory& ta = o->mCurrent.tAngles;
    ta = {};
    ta.trType = 3;
    ta.trTime = mTime;
    for (int i = 0; i < 3; i++)
        ta.trBase[i] = (float)(rand() & 31);
    // Unlike brass, these pieces hardly turn: at most 1 degree a second on two axes, from a random
    // starting pose.
    ta.trDelta[0] = Crand(1);
    ta.trDelta[1] = Crand(1);
    ta.trDelta[2] = 0;
    o->mCurrent.clefindex = 0;
    o->mnSpawnFlags = 0x8000;
    o->mBounceFactor = 0.3f;
    // No bounce sound, but a mark from row 21 on the first late contact: the reverse of ejected
    // brass.
    o->mBounceSound = -1;
    o->mMarkRow = 21;
    o->mMarkSize = 16;
}

void CClientGame::mfDebrisBurst(const float* position, int count, const float* normal)
{
    for (int i = 0; i < count; i++)
    {
        // Starts each piece 1 to 5 units off the surface along the normal, so it does not begin
        // inside the wall.
        const float out = 1 + Rand01() * 4;
        const float at[3] = { position[0] + normal[0] * out, position[1] + normal[1] * out,
                              position[2] + normal[2] * out };
        // The 300 added to the vertical speed makes the range -100 to 700, so most pieces fly up
        // first.
        const float v[3] = { Crand(400), Crand(400), Crand(400) + 300 };
        mfSpawnDebris(at, v, 32);
    }
}

void CClientGame::mfBubbleTrail(const float* from, const float* to, float spacing)
{
    float d[3] = { to[0] - from[0], to[1] - from[1], to[2] - from[2] };
    const float length = Normalize(d);
    // A spacing below 1 would become 0 as an integer and break the modulo below, and would not
    // advance the loop usefully. Written as negations, the tests also turn away NaN.
    if (!(length > 0) || !(spacing >= 1))
        return;
    // The random first step keeps trails from lining up. With length 100, spacing 32 and a start
    // of 10 the bubbles lie at 10, 42 and 74.
    for (float at = (float)(rand() % (int)spacing); at < length; at += spacing)
    {
        const float p[3] = { from[0] + d[0] * at, from[1] + d[1] * at, from[2] + d[2] * at };
        SCGSprite* s = mfSpawnSprite(p, 39, 0xa00, (Rand01() + 0.2f) * 1.2f, -1, 3, kW98);
        if (!s)
            return;
        s->mTraj.trType = 3;
        s->mTraj.trTime = mTime;
        s->mTraj.trDelta[0] = Crand(5);
        s->mTraj.trDelta[1] = Crand(5);
        // Sideways drift is at most 5 either way, but the vertical speed is 1 to 11, so bubbles
        // always rise.
        s->mTraj.trDelta[2] = Crand(5) + 6;
    }
}

void CClientGame::mfBulletImpact(const float* muzzle, const float* point, const float* n)
{
    // Moves the point 0.2 units off the surface, so the contents test below samples the space in
    // front of the wall and not the wall.
    const float q[3] = { point[0] + 0.2f * n[0], point[1] + 0.2f * n[1], point[2] + 0.2f * n[2] };
    mfSpawnLocalEffect(2, nullptr, q, nullptr, -1, 0, 0, -1);
    mfSpawnLocalEffect(3, muzzle, q, n, -1, 0x10, 1, -1);
    const int a = mfPointContents(q), b = mfPointContents(muzzle);
    // Bubbles belong only on the part of the path inside contents 0x20. With both ends in it, that
    // is the whole path.
    if (a == b && (a & 0x20))
        mfBubbleTrail(muzzle, q, 32);
    else if (b & 0x20)
    {
        // Only the muzzle is inside: tracing back from the impact with mask 0x20 finds where the
        // path enters that volume, and the trail runs from the muzzle to there.
        const STrace t = mfTrace(q, nullptr, nullptr, muzzle, 0, 0x20);
        mfBubbleTrail(muzzle, t.endpos, 32);
    }
    else if (a & 0x20)
    {
        // Only the impact is inside, so the trace goes forward from the muzzle and the trail
        // covers the far part.
        const STrace t = mfTrace(muzzle, nullptr, nullptr, q, 0, 0x20);
        mfBubbleTrail(q, t.endpos, 32);
    }
}

void CClientGame::mfBlasterImpact(const float* point, const float* n)
{
    if (SCGSprite* s = mfSpawnSprite(point, 40, 0x272, 0.25f, -1, 1 + Rand01() * 4, kW98))
    {
        s->mKind = SPK_MARK;
        // The mark does not move, so its trajectory base is used to hold the surface normal.
        memcpy(s->mTraj.trBase, n, sizeof s->mTraj.trBase);
    }
    mfSpawnLocalEffect(41, nullptr, point, n, -1, 0x10000, 1, -1);
    mfObjectSound(-1, 0, 68, 0);
}

void CClientGame::mfPulserRibbon(const float* muzzle, const float* point, const float* n)
{
    float d[3] = { point[0] - muzzle[0], point[1] - muzzle[1], point[2] - muzzle[2] };
    const float L = Normalize(d);
    float c1[3], c2[3];
    for (int i = 0; i < 3; i++)
    {
        // The two control points lie on the straight line, at a half and a quarter of it: for 400
        // units, at 200 and 100. The bend comes from the two sideways vectors.
        c1[i] = muzzle[i] + d[i] * L / 2;
        c2[i] = muzzle[i] + d[i] * L / 4;
    }
    float base[3];
    FacingAngles(d, base);
    auto across = [&](float* v, bool plus) {
        // Adding a random roll to the beam's own angles turns the up axis around the beam, so the
        // offset is always at right angles to it.
        float angles[3] = { base[0], base[1], base[2] + Crand(360) };
        float f[3], r[3], u[3];
        AnglesToAxes(angles, f, r, u);
        // One vector gets a length of 12 to 152, the other anything from 12 down to -128. New
        // values on every call make the beam writhe.
        for (int i = 0; i < 3; i++)
            v[i] = u[i] * (plus ? 12 + Rand01() * 140 : 12 - Rand01() * 140);
    };
    float v1[3], v2[3];
    across(v1, true);
    across(v2, false);
    static const float blue[4] = { 0, 0, 1, 1 };
    mfSpawnRibbon(muzzle, point, c1, c2, v1, v2, nullptr, nullptr, 1.5f, 1.5f, 1, 1, 0.15f, kW98, blue, 100, 0x8);
    // Two frames out of three leave a mark, which thins out the marks of a steady beam.
    if (mFrameCount % 3 != 0 && mfHasMedia(20))
    {
        MediaHandle* Media = mfMedia(20, -1, 0, 1);
        NASSERT(Media->MediaType == eMT_Effector);
        if (Media->handle > 0)
            mfImpactMark(Media->handle, point, n, Rand01() * 360, 1, 1, 1, 1, 0x12, 16, 0);
    }
}

void CClientGame::mfSupersonicExplosion(CCObject* e)
{
    if (!mfHasMedia(65))
        return;
    MediaHandle* Media = mfMedia(65, -1, 0, 1);
    NASSERT(Media->MediaType == eMT_Effector);
    float dirs[50][3];
    const int n = ShockDirections(dirs);
    for (int i = 0; i < n; i++)
    {
        CCObject* o = mfNewLocalObject();
        if (!o)
            return;     // the pool is full: the remaining pieces are not made
        o->mCurrent.eCLOBType = CLOB_SHOCKRING;
        o->mCurrent.clefindex = Media->handle;
        o->mStartTime = mTime;
        o->mEndTime = mTime + 1;
        const float* at = e->mCurrent.tPos.trBase;
        // The facing of a piece is measured from this point, so it must be set before the first
        // update.
        memcpy(o->mPrevOrigin, at, sizeof o->mPrevOrigin);
        memcpy(o->mLerpOrigin, at, sizeof o->mLerpOrigin);
        STrajectory& tp = o->mCurrent.tPos;
        tp = {};
        tp.trType = 3;
        tp.trTime = mTime;
        memcpy(tp.trBase, at, sizeof tp.trBase);
        float d[3] = { dirs[i][0], dirs[i][1], dirs[i][2] };
        // Without this a corner direction such as (1, 1, 1) would fly 1.73 times as fast as one
        // along an axis; now all go at 1250.
        Normalize(d);
        for (int k = 0; k < 3; k++)
            tp.trDelta[k] = d[k] * 1250;
        o->mBounceCount = 0;
    }
}

void CCObject::mfUpdateShockPiece()
{
    CClientGame& g = gcCLG;
    const float now = g.mTime;
    // The half-size of the traced box grows by 8 units a second up to 8, so a new piece, still
    // close to the explosion's surface, is not caught at once: after 0.25 seconds it is 2.
    float s = (now - mStartTime) * 8;
    s = s < 0 ? 0 : (s > 8 ? 8 : s);
    const float mins[3] = { -s, -s, -s }, maxs[3] = { s, s, s };
    float to[3];
    CClientGame::mfEvalTrajectory(&mCurrent.tPos, now, to);
    const STrace t = g.mfTrace(mLerpOrigin, mins, maxs, to, 0, 0x103);
    float facing[3];
    if (t.fraction < 1 || t.allsolid)
    {
        g.mfGlanceTrajectory(this, &t);
        mBounceCount++;
        // mfGlanceTrajectory may itself end the piece, so the type is tested after it. Otherwise
        // the sixth contact or the end time ends it.
        if (mCurrent.eCLOBType == CLOB_FREE || mBounceCount > 5 || now > mEndTime)
        {
            mCurrent.eCLOBType = CLOB_FREE;
            return;
        }
        // After a contact the facing comes from the trajectory's base and not from the trace's
        // end, which is used only when the way was clear.
        for (int i = 0; i < 3; i++)
            facing[i] = mCurrent.tPos.trBase[i] - mPrevOrigin[i];
    }
    else
    {
        if (now > mEndTime)
        {
            mCurrent.eCLOBType = CLOB_FREE;
            return;
        }
        memcpy(mLerpOrigin, t.endpos, sizeof mLerpOrigin);
        for (int i = 0; i < 3; i++)
            facing[i] = t.endpos[i] - mPrevOrigin[i];
    }
    Normalize(facing);
    FacingAngles(facing, mLerpAngles);
    mfDrawShockRing();
}

void CCObject::mfUpdateShockShot()
{
    CClientGame& g = gcCLG;
    if (mStartTime == 0)
        mStartTime = g.mTime;   // the ring's age counts from its first sight
    static const float mins[3] = { -1, -1, -1 }, maxs[3] = { 1, 1, 1 };
    float to[3];
    CClientGame::mfEvalTrajectory(&mCurrent.tPos, g.mTime, to);
    const STrace t = g.mfTrace(mLerpOrigin, mins, maxs, to, mCurrent.Id, 0x103);
    // Unlike the pieces of the explosion, this one does not glance off: the first contact ends it
    // and nothing is drawn.
    if (t.fraction < 1 || t.allsolid)
    {
        mCurrent.eCLOBType = CLOB_FREE;
        return;
    }
    memcpy(mLerpOrigin, t.endpos, sizeof mLerpOrigin);
    float facing[3] = { t.endpos[0] - mPrevOrigin[0], t.endpos[1] - mPrevOrigin[1], t.endpos[2] - mPrevOrigin[2] };
    Normalize(facing);
    FacingAngles(facing, mLerpAngles);
    mfDrawShockRing();
}

// Draws a flat fan across the facing direction: a centre pushed forward and a rim of 14 points.
// Age sets the size and fade, and the bounce count sets how far the centre stands out.
void CCObject::mfDrawShockRing()
{
    CClientGame& g = gcCLG;
    float f[3], r[3], u[3];
    AnglesToAxes(mLerpAngles, f, r, u);
    const float a = g.mTime - mStartTime;
    // The centre's alpha falls from 128 to 0 over one second. The rim starts at about 38 and is
    // gone at 0.375 seconds, when A1 reaches 80.
    const float A1 = fmaxf(128 - 128 * a, 0), A2 = fmaxf(0.8f * A1 - 64, 0);
    const float m = a * (a + 1) / 2 - 0.5f;
    // The radius rises from 0 to 250 at an age of about 0.62 and is back at 0 at age 1; at 0.5 it
    // is about 234. Past 1 second it is held at 0, as the formula would go negative.
    const float c = a > 1 ? 0 : (0.25f - m * m) * 1000;
    // The centre stands forward by 5% of the radius, and 5% more with each bounce, up to a quarter
    // from the fourth bounce on.
    const float gap = c * fminf((mBounceCount + 1) * 0.05f, 0.25f);
    const SRing& ring = Ring();
    SClientPolyVertex v[16];
    v[0] = { mLerpOrigin[0] + gap * f[0], mLerpOrigin[1] + gap * f[1], mLerpOrigin[2] + gap * f[2],
             Rgba(255, 255, 255, (int)A1), 0, 0 };
    for (int i = 0; i < 14; i++)
    {
        const float s = ring.s[i], k = ring.k[i];
        v[i + 1] = { mLerpOrigin[0] + c * (s * r[0] + k * u[0]), mLerpOrigin[1] + c * (s * r[1] + k * u[1]),
                     mLerpOrigin[2] + c * (s * r[2] + k * u[2]), Rgba(255, 255, 255, (int)A2), s, k };
    }
    // The fan is closed by repeating its first rim point, which makes 16 vertices out of 1 + 14 +
    // 1.
    v[15] = v[1];
    if (gpRender)
        gpRender->mfAddClientPoly(ObjectEffectorIndex(this), 16, v);
}

void CCObject::mfDrawBlasterTrail()
{
    CClientGame& g = gcCLG;
    if (!g.mfHasMedia(77))
        return;
    MediaHandle* Media = g.mfMedia(77, -1, 0, 1);
    NASSERT(Media->MediaType == eMT_Effector);
    float f[3], r[3], u[3];
    AnglesToAxes(mLerpAngles, f, r, u);
    // The width follows age: 0.1 until about 0.05 seconds, 8 at 0.25, and 15 from 0.425 on.
    float b = (g.mTime - mCurrent.tAngles.trTime) * 40 - 2;
    b = b < 0.1f ? 0.1f : (b > 15 ? 15 : b);
    const SRing& ring = Ring();
    SClientPolyVertex v[16];
    v[0] = { mLerpOrigin[0], mLerpOrigin[1], mLerpOrigin[2], Rgba(128, 255, 200, 255), mLerpOrigin[0], mLerpOrigin[1] };
    for (int i = 0; i < 14; i++)
    {
        const float s = ring.s[i], k = ring.k[i];
        float p[3];
        // The rim trails 15 times its own radius behind the shot, so the cone keeps its shape as
        // it grows: at full width it is 15 units in radius and 225 long.
        for (int j = 0; j < 3; j++)
            p[j] = mLerpOrigin[j] + b * (s * r[j] + k * u[j] - 15 * f[j]);
        // Same colour as the tip but with zero alpha, so the cone fades out toward its open end.
        v[i + 1] = { p[0], p[1], p[2], Rgba(128, 255, 200, 0), s, k };
    }
    v[15] = v[1];
    if (gpRender)
        gpRender->mfAddClientPoly(Media->handle, 16, v);
}
