#pragma once
// A client object: what the client game draws or lets act on its own. Server
// objects live in the client game's table by number, client-made effects in
// its local pool. The record is also the render entity: the render core's
// entity record is a base, filled from the client's own fields (drawn place,
// axes, flags, model, effector) when the object enters the scene. The model
// block lives in that record only, so what the model code writes stays.
#include "Engine/Net/NetState.h"
#include "RenderDll/Common/Models/AnimState.h"
#include "RenderDll/Common/RenderEntity.h"

// Object kinds (eCLOBType) as the client game treats them.
enum
{
    CLOB_NONE       = 0,    // never used: ends the scan of the local pool
    CLOB_FREE       = 1,
    CLOB_PLAYER     = 2,
    CLOB_ITEM       = 3,
    CLOB_JUMPPAD    = 4,
    CLOB_TELEPORTER = 5,
    CLOB_DEBRIS     = 6,    // gibs, cartridge cases, debris: simulated by the client
    CLOB_MISSILE    = 7,
    CLOB_MOVER      = 8,
    CLOB_EFFECT     = 9,    // local effect drawn with its effector
    CLOB_SHOCKRING  = 10,
    CLOB_SHOCKSHOT  = 11,
    CLOB_EVENTS     = 33,   // 33-89: an event object firing event eCLOBType once
    CLOB_EVENTS_END = 89,
};

// renderfx bits the client game sets or tests.
enum
{
    RFX_INCONSOLE     = 0x1,
    RFX_INMENU        = 0x2,
    RFX_TALKING       = 0x4,
    RFX_NOTCONNECTED  = 0x8,
    RFX_WEAPONONBODY  = 0x1000,
    RFX_OWNEYES       = 0x2000,     // the local player seen from its own eyes: not drawn
    RFX_MUZZLEFLASH   = 0x4000,
    RFX_FIRING        = 0x8000,
    RFX_NOSTATUS      = 0x20000,
    RFX_TELEPORT      = 0x40000,
    RFX_PICKEDUP      = 0x80000,    // hidden: picked up by prediction
    RFX_OWNEFFECTOR   = 0x100000,
    RFX_LIGHT100      = 0x200000,
    RFX_LIGHT200      = 0x400000,
    RFX_LIGHT300      = 0x800000,
    RFX_SLOWROTATE    = 0x1000000,
    RFX_FASTROTATE    = 0x2000000,
};

class CCObject : public CModelUser, public SRenderEntity
{
public:
    SObjectState  mCurrent = {};        // the state of the current snapshot
    SObjectState  mNext = {};           // the state of the next snapshot
    // Drawn this frame. mOrigin and mAngles name these, not the entity's
    // copies, which are only as fresh as the last scene entry.
    union { float mLerpOrigin[3]; float mOrigin[3]; };
    float         mAxis[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };   // forward, left, up
    union { float mLerpAngles[3]; float mAngles[3]; };  // drawn angles, degrees
    // mModelInfo: the entity's model block.
    SEffector*    mEffectorInst = nullptr;    // the shared effector or an own instance
    SEfOwnerTime  mEfTime = {};               // when the bound effector started
    float         mStartTime = 0, mEndTime = 0, mFadeScale = 0;
    float         mTrailTime = 0;
    float         mPickupTime = 0;
    float         mPainTime = 0;
    int           mPainToggle = 0;
    float         mFireTime = 0;
    int           mLastEvent = 0;
    float         mLegsAngles[3] = {};
    float         mPrevOrigin[3] = {};
    float         mVelocity[3] = {};
    float         mPrevTime = 0;
    int           mAnimFlags = 0;
    unsigned char mWeaponBone = 0, mWeaponAttached = 0;
    short         mAnimWeapon = 0, mPendingWeapon = -1;
    CCObject*     mMuzzleEntity = nullptr;
    int           mBounceCount = 0;
    int           mSavedModel = 0;
    short         mLastEffector = 0;
    float         mBounceFactor = 0;
    int           mMarkRow = 0, mMarkSize = 0, mBounceSound = 0;
    float         mNextUnderwaterTime = 0;  // footsteps
    float         mNextStepTime = 0;        // 0: no step yet
    int           mFootToggle = 0;

    // Client bookkeeping.
    int           mnSpawnFlags = 0;     // local effect's spawn flags, debris's 0x8000 (the state's byte is too small)
    int           mbInSnapshot = 0;     // present in the current snapshot
    int           mbInterpolate = 0;    // drawn between the current and next state
    int           mbAtOrigin = 0;       // both trajectories at the origin
    float         mEventTime = 0;
    float         mZoneDamage[NUM_DAMAGE_ZONES] = {};
    unsigned char mZoneLevels[NUM_DAMAGE_ZONES] = {};

    CCObject() : SRenderEntity{}, mLerpOrigin{}, mLerpAngles{}
    {
        mAxes[0][0] = mAxes[1][1] = mAxes[2][2] = 1;
    }

    // The render entity of this frame: flags, model, skin and zones from the
    // state, drawn place, angles and axes, the effector and the weapon bytes.
    SRenderEntity* mfRenderEntity();

    float* mfModelOrigin() override { return mLerpOrigin; }
    float* mfModelAngles() override { return mLerpAngles; }
    float* mfModelEventTime() override { return &mEventTime; }
    float* mfZoneDamage() override { return mZoneDamage; }
    unsigned char* mfZoneLevels() override { return mZoneLevels; }
    unsigned char mfModelSkin() override { return (unsigned char)mCurrent.ModEfNum; }

    void mfSetIdentityAxis();
    void mfAxisFromAngles();
    // The axes of a spinning piece, whose angles move a little each frame:
    // the sine and cosine of each angle are turned on by the frame's step
    // instead of worked out anew (within float error of mfAxisFromAngles).
    void mfSpinAxes();
    // The drawn position: between the two states or on the trajectories.
    void mfCalcLerpPositions();
    void mfInterpolate();
    // Player animation: per frame, and the actions that events start.
    void mfAnimate();
    void mfChooseLegs();
    void mfChooseTorso(int running, int force);
    void mfStand();
    void mfAimBones();
    void mfSetWeaponAttachment(int weapon);
    void mfStartWeaponSwitch();
    void mfStartFiring();
    void mfStartDeath(int kind);
    void mfStartCorpse(int kind);
    void mfPlayerSpawn();
    // Player visuals.
    void mfUpdatePlayer();
    void mfPowerupEffects();
    void mfAddCarriedModel(int row);
    int  mfChooseStatusSprite();     // the media row, -1 none
    void mfStatusSprite(int row);
    void mfBlobShadow();
    void mfWake();

    // Footsteps by the material underfoot, wading and the underwater sound.
    void mfUpdateStepSound();
    // The material under a box trace, or null.
    class CMaterial* mfTraceMaterial(const float* start, const float* end, const float* mins, const float* maxs);
    // Effectors: an index of the renderer's table or of the game context's
    // (a server effector number), shared or as an own instance.
    void mfBindEffector(int index, int fromRenderer, int ownInstance);
    void mfBindMediaEffector(int row, int fromRenderer, int ownInstance);
    void mfRebindEffector(int fromRenderer);
    void mfReleaseEffector();
    // Trails of puffs along the trajectory since the trail time.
    void mfBloodTrail(int row);
    void mfDebrisTrail();
    // The client-simulated kinds, each frame.
    void mfUpdateMissile();
    void mfUpdateDebris();
    void mfUpdateShockPiece();
    void mfUpdateShockShot();
    void mfDrawShockRing();
    void mfDrawBlasterTrail();
    // A sound of the player's voice set.
    void mfPlayerSound(int channel, int row, int volume);

    // The per-kind scene routine; local is set for objects of the local pool.
    static void mfAddToScene(CCObject* object, int local);

private:
    // The last axes worked out from the drawn angles, and those angles: an
    // object whose angles stay takes them again without the trigonometry.
    float mAxisAngles[3] = {};
    float mAngleAxes[3][3] = {};
    bool  mbAngleAxes = false;
    // The spin's angles and their sines and cosines.
    float  mSpinAngles[3] = {};
    double mSpinSin[3] = {}, mSpinCos[3] = {};
    bool   mbSpin = false;
};
