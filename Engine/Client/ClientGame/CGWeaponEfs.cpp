// Weapons on the client: the information of the nine weapons, the effects of
// a shot (body actions, fire sound, brass) and the first-person weapon with
// its sway, its muzzle light and the game's own weapon logic run on a proxy.
#include "Engine/Client/ClientGame/ClientGame.h"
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

int ViewWeaponModelIndex(int row);

namespace {

float Rand01() { return (float)(rand() & 32767) * 3.05185e-05f; }
float Crand(float range) { return (Rand01() * 2 - 1) * range; }

struct SWeaponRow
{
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
    if (!name || !*name || !gfnModelIndexForName)
        return 0;
    const int h = gfnModelIndexForName(name);
    return h > 0 ? h : 0;
}

SEffector* CClientGame::mfEffectorForName(const char* name)
{
    if (!name || !*name || !gpRender)
        return nullptr;
    SEffector* ef = gpRender->mfEfForName(name, -1, 3, 0);
    return ef && !(ef->mnFlags & 0x10000) ? ef : nullptr;
}

int CClientGame::mfSoundIndexForName(const char* name)
{
    if (!name || !*name || !gClientLink.mpfnSoundIndex)
        return 0;
    const int s = gClientLink.mpfnSoundIndex(name, 0);
    return s > 0 ? s : 0;
}

void CClientGame::mfResetWeapons()
{
    for (SWeaponInfo& w : mWeapons)
        w.mbFilled = 0;
}

SWeaponInfo* CClientGame::mfWeaponInfo(int weapon)
{
    if (weapon < 0 || weapon >= CG_WEAPONS)
        return nullptr;
    SWeaponInfo& w = mWeapons[weapon];
    if (w.mbFilled)
        return &w;
    memset(&w, 0, sizeof w);
    const SWeaponRow& r = kRows[weapon];
    SGameItem* it = ItemByIndex(weapon);
    w.mpItem = it;
    if (it)
    {
        w.mnHandsModel = mfModelIndexForName(it->handsModel);
        w.mnWorldModel = mfModelIndexForName(it->worldModel);
        w.mpIcon = mfEffectorForName(it->icon);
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
    w.mbFilled = 1;
    return &w;
}

void CClientGame::mfPrecacheWeapons()
{
    gScreen.mfDrawLoadingScreen(LocalizedText(CName("PrecacheWeapons", NAME_ADD)), 13, 1, -1, gScreen.mnLoadingPos);
    for (int i = 0; i < CG_WEAPONS; i++)
        mfWeaponInfo(i);
}

// ---------------------------------------------------------------- a shot

void CClientGame::mfWeaponFire(CCObject* p)
{
    float origin[3], angles[3];
    int weapon;
    CCObject* body = p;
    if (p == mPlayerObject || p->mCurrent.Id == mClientNum)
    {
        memcpy(origin, mPredicted.origin, sizeof origin);
        memcpy(angles, mPredicted.viewangles, sizeof angles);
        weapon = mPredicted.stats[2];
        body = mPlayerObject ? mPlayerObject : p;
    }
    else
    {
        memcpy(origin, p->mCurrent.tPos.trBase, sizeof origin);
        memcpy(angles, p->mCurrent.tAngles.trBase, sizeof angles);
        weapon = p->mCurrent.weapon;
    }
    if (weapon < 0 || weapon > 7)
        return;
    body->mfStartFiring();
    body->mFireTime = mTime;
    SWeaponInfo* w = mfWeaponInfo(weapon);
    int n = 0;
    while (n < 4 && w->manFireSounds[n])
        n++;
    if (n && gClientLink.mpfnSoundPlay)
    {
        float f[3], r[3], u[3];
        AnglesToAxes(angles, f, r, u);
        float at[3];
        for (int i = 0; i < 3; i++)
            at[i] = origin[i] + 5 * f[i] + 10 * u[i];
        gClientLink.mpfnSoundPlay(w->manFireSounds[rand() % n], -1, p->mCurrent.Id, 1, at, nullptr, nullptr, 0, 0);
    }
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
    CCObject* o = cg.mfNewLocalObject();
    if (!o)
        return;     // the pool is full: no case
    const float T = cg_cartridgeCaseTime.mValue, now = cg.mTime;
    float f[3], r[3], u[3];
    AnglesToAxes(p->mLerpAngles, f, r, u);
    const float l[3] = { -r[0], -r[1], -r[2] };
    o->mCurrent.eCLOBType = CLOB_DEBRIS;
    o->mStartTime = now;
    o->mEndTime = shell ? now + 3 * T + Rand01() * T : now + T + Rand01() * T / 4;
    o->mCurrent.ModGroupEfs[0] = shell ? 1 : 0;
    STrajectory& tp = o->mCurrent.tPos;
    tp.trType = 6;
    tp.trTime = shell ? now : (float)((int)(now * 1000) - (rand() & 15)) / 1000;
    float start[3];
    for (int i = 0; i < 3; i++)
        start[i] = p->mLerpOrigin[i] + 42 * u[i] + (shell ? 0 : -4 * l[i]) + 8 * f[i];
    memcpy(tp.trBase, start, sizeof start);
    tp.trGravity = GetVariableValue("sv_gravity");
    const float k = (cg.mfPointContents(start) & 0x20) ? 0.1f : 1;
    const float up = 100 + Crand(50);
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
        ta.trDelta[i] = speed[i] + Crand(180);
    }
    o->mCurrent.clefindex = 0;
    o->mnSpawnFlags = 0x8000;      // turned along its angular trajectory
    o->mBounceSound = 67;
    o->mMarkRow = -1;
}

} // namespace

void CClientGame::mfEjectCartridge(CCObject* p) { EjectBrass(*this, p, false); }
void CClientGame::mfEjectShell(CCObject* p) { EjectBrass(*this, p, true); }

// ---------------------------------------------------------------- the view weapon

void CClientGame::mfResetViewWeaponState()
{
    memset(&mWeaponState, 0, sizeof mWeaponState);
    if (mpViewWeapon)
    {
        memset(&mpViewWeapon->mModelInfo, 0, sizeof mpViewWeapon->mModelInfo);
        mpViewWeapon->mCurrent.ModIndex = 0;
    }
}

void CClientGame::mfViewWeaponSway(float* origin, float* angles)
{
    memcpy(origin, mViewOrigin, sizeof mViewOrigin);
    memcpy(angles, mViewAngles, sizeof mViewAngles);
    const int weapon = mPredicted.stats[2];
    float s = mBobSign ? -mXYSpeed : mXYSpeed;
    if (weapon == 5)
        s *= 0.25f;
    const float f = mBobFraction;
    angles[2] += 0.005f * s * f;
    angles[1] += 0.01f * s * f;
    angles[0] += 0.005f * mXYSpeed * f;

    CSmoothVector& k = gClient.mViewKick[1];
    const float limit[3] = { 8, 8, (weapon == 5 && !(mNoLerp || mSnapJump)) ? 4.0f : 16.0f };
    Clamp3(k.mPosition, limit);
    for (int i = 0; i < 3; i++)
    {
        k.mValue[i] = k.mTarget[i] = 0;
        k.mFollow[i] = v_mViewKolbasa_aphases_accel.mValue + 1;
        k.mSpring[i] = v_mViewKolbasa_avel_accel.mValue - 1.5f;
        k.mFriction[i] = v_mViewKolbasa_aconst_deccel.mValue;
        k.mDamping[i] = v_mViewKolbasa_a_deccel.mValue + 1;
    }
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
        p = fabsf(p) <= 0.02f ? 0 : p - (p > 0 ? 0.02f : -0.02f);
    }
    float add[3] = { k.mPosition[0], k.mPosition[1], k.mPosition[2] };
    Clamp3(add, limit);
    for (int i = 0; i < 3; i++)
        origin[i] += add[i];
    const float l = (mXYSpeed + 40) * sinf(mTime) * 0.01f;
    for (int i = 0; i < 3; i++)
        angles[i] += l;
}

void CClientGame::mfMuzzleLight()
{
    CCObject* v = mpViewWeapon;
    mfAddSceneObject(v);
    CCObject* p = mPlayerObject;
    if (!p)
        return;
    const int weapon = mPredicted.stats[2];
    SWeaponInfo* w = mfWeaponInfo(weapon);
    if (!w)
        return;
    const bool firing = (p->mCurrent.weapon == 6 && (p->mCurrent.renderfx & RFX_FIRING)) || mTime - p->mFireTime <= 0.02f;
    if (!firing || (w->mFlash[0] == 0 && w->mFlash[1] == 0 && w->mFlash[2] == 0 && w->mFlash[3] == 0))
        return;
    mfAddLight(v->mLerpOrigin, (float)(200 + (rand() & 0x31)), w->mFlash[0], w->mFlash[1], w->mFlash[2]);
}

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
    const float a = v_fov.mValue > 90 ? (v_fov.mValue - 90) * -0.2f : 0;
    for (int i = 0; i < 3; i++)
        v->mLerpOrigin[i] = origin[i] + v_Gun_X.mValue * mViewAxis[0][i] + v_Gun_Y.mValue * mViewAxis[1][i] +
                            (v_Gun_Z.mValue + a) * mViewAxis[2][i];
    memcpy(v->mLerpAngles, angles, sizeof angles);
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
    if (mPredicted.stats[0] <= 0)
        return;
    CSObject* proxy = mpWeaponProxy;
    proxy->ps = &mWeaponState;
    proxy->s.ModIndex = v->mCurrent.ModIndex;
    memcpy(proxy->origin, L->mLerpOrigin, sizeof proxy->origin);
    proxy->health = mPredicted.stats[0];
    SUCmd cmd = {};
    gClient.mInput.mfGetUCmd(gClient.mInput.mNumUCmd, &cmd);
    mWeaponState.buttons = gClient.mPlaying ? (mTime == L->mFireTime ? 1 : 0) : (cmd.buttons & 3);
    const short pending = mWeaponState.stats[1], weapon = mWeaponState.stats[2];
    memcpy(mWeaponState.stats, mPredicted.stats, sizeof mWeaponState.stats);
    memcpy(mWeaponState.ammo, mPredicted.ammo, sizeof mWeaponState.ammo);
    mWeaponState.stats[1] = pending;
    mWeaponState.stats[2] = weapon;
    memcpy(mWeaponState.viewangles, mPredicted.viewangles, sizeof mWeaponState.viewangles);
    // The server clock is the client's while the game's logic runs.
    struct SClock
    {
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
        if (from->channels[i].action > 0)
            to.channels[i] = from->channels[i];
        else
            memset(&to.channels[i], 0, sizeof to.channels[i]);
    }
    memcpy(to.bones, proxy->modelinfo.bones, sizeof to.bones);
    TRACE_CATCH("CClientGame::mfAnimateViewWeapon")
}
