#pragma once
// The client game: snapshots to a picture. It owns the client objects, the
// scene lists handed to the render device, and the order of each frame:
// snapshots, prediction, the view, the scene, the screen and the sound.
#include "Engine/Client/ClientGame/CCObject.h"
#include "Engine/Client/ClientParse.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RGBA.h"
#include "Shared/Export.h"
#include "Shared/TArray.h"

class CVariable;
class CSObject;
class CModel;
struct SPlayerMove;
struct SGameItem;
struct SMarkFragment;

// The client's handles of an item row, resolved on demand: -1 when the
// name is missing, the icon null.
struct SItemHandles
{
    int        mbResolved;
    int        mnWorldModel, mnWeaponModel, mnHandsModel, mnSound;
    SEffector* mpIcon;
};
enum { CG_ITEM_ROWS = 32 };

// The client's media: rows of resources by number, each a list of variants.
enum { MAX_CLMEDIA = 101 };
enum EMediaType { eMT_None = 0, eMT_Effector = 1, eMT_Sound = 2, eMT_Model = 3 };
struct MediaHandle
{
    const char* Name;       // path with its four-character extension; null ends a list
    int         handle;     // effector, sound or model index; 0 until loaded
    int         MediaType;  // EMediaType
    int         count;      // records from this one to the end of the list
};

// An impact mark on the level.
enum { CG_MARKS = 200, CG_MARK_VERTS = 10 };
enum { MARK_ALPHAFADE = 0x1, MARK_CLUSTER = 0x2, MARK_BREAKLIGHT = 0x10 };
struct SMarkObj
{
    SMarkObj*         next;     // active list: the next older mark
    SMarkObj*         prev;     // active list: the next newer; free list: the next free
    float             time;
    int               effector;
    int               flags;
    int               cluster;
    int               group;
    int               count;
    SClientPolyVertex verts[CG_MARK_VERTS];
};

// The client's information of a weapon 0-8, filled on first use.
enum { CG_WEAPONS = 9, CG_CARRIED = 8 };
struct SWeaponInfo
{
    int        mbFilled;
    SGameItem* mpItem;
    int        mnHandsModel, mnWorldModel;
    float      mCentre[3];      // of the world model: left 0 (nothing reads it)
    float      mFlash[4];
    int        manFireSounds[4];
    SEffector* mpIcon;
    SEffector* mpAmmoIcon;
    int        mnAmmoModel;
    int        mnMissileModel, mnFlightSound;
    int        mbSmokeTrail;
    float      mLightRadius, mLightColor[4];
    int        mnBrass;         // 0 none, 1 cartridge, 2 shell
    float      mPuffSize, mPuffLife;
};

// The action set of a weapon's player actions (weapon 7 and unknown ones
// take the pistol's) and the action names of a role: 0 switching, 1 idle
// torso, 2 running torso, 3 firing.
int         PlayerWeaponActionSet(int weapon);
const char* PlayerActionName(int weapon, int role);

// A sprite of the client's pool: plain, two-layer, a mark lying on a
// surface (its trajectory's base holds the normal) or a ribbon along a
// cubic curve.
enum { SPK_PLAIN = 0, SPK_TWOLAYER = 1, SPK_MARK = 2, SPK_RIBBON = 3 };
struct SCGSprite
{
    SCGSprite*     prev;            // null while not active
    SCGSprite*     next;            // also chains the free list
    float          mStart, mEnd, mFrameTime, mInvLife;   // frame time < 0: frames spread over the life
    int            mNumFrames;
    unsigned short mFrames[16];
    int            mNumFrames2;
    unsigned short mFrames2[16];
    float          mBaseRotation;   // ribbons: texture repeats along them (0x1000)
    float          mColor[4], mColor2[4];
    STrajectory    mTraj;
    int            mFlags;
    float          mRotation, mRadius;
    float          mPos[3], mEndPos[3];
    unsigned char  mColorBytes[4], mColorBytes2[4];
    unsigned short mFrame, mFrame2;
    int            mKind;
    float          mAlphaStart, mAlphaEnd, mRadiusSpeed;
    float          mCtrl1[3], mCtrl2[3], mVel1[3], mVel2[3], mAcc1[3], mAcc2[3];
};

// A light style: a list of colours stepped ten times a second, the colour
// of this step and the broken lamp that dims it (null none).
struct SLightFixture;
struct SClientLightStyle
{
    SLightFixture* fixture;
    TArray<SRGBA>  map;
    SRGBA          color;
};
// The level's style of a number (null outside 0-255); the engine services'
// two style callbacks (the level's table) and the server message's (the
// game's table).
SClientLightStyle* LevelLightStyle(int n);
void EngineSetLightStyle(int style, const char* text);
void EngineCopyLightStyle(int source, int destination);
void GameSetLightStyle(int style, const char* text);

// A lamp of the level that a mark can break: its light's place and angles,
// when it broke and until when, and its light style (-1 none).
struct SLightFixture
{
    float mOrigin[3];
    float mAngles[3];
    float mBrokenFrom, mBrokenUntil;
    int   mnStyle;
};
// The fixture of a level surface number, null for none. The level's lamps
// come with the flare elements; until then nothing is a lamp.
extern SLightFixture* (*gpfnLightFixture)(int surface);

enum
{
    MAX_CLIENT_OBJECTS  = 1024,
    CG_LOCAL_OBJECTS    = 1024,
    CG_SCENE_OBJECTS    = 1024,
    CG_SPRITES          = 384,
    CG_DLIGHTS          = 32,
    CG_LIGHTSTYLES      = 256,
    CG_CLIP_OBJECTS     = 256,
    CG_CMD_BACKUP       = 64,
    CG_CMD_MASK         = CG_CMD_BACKUP - 1,
    CG_NO_GROUND        = 1023,
};

// The scene record: the frame definition the render device draws, filled
// from the view, with the client's own words among its reserved ones.
extern SFrameDef gScene;

class CClientGame
{
public:
    // time
    float         mTime = 0;            // client game time of this frame
    float         mPrevTime = 0;
    int           mFrameCount = 0;      // client frames
    int           mFrameValid = 0;      // this frame has a usable snapshot

    // snapshots
    SClientFrame* mSnap = nullptr;
    SClientFrame* mNextSnap = nullptr;
    SClientFrame  mFrames[2];
    int           mProcessedSnapshotNum = 0;
    int           mLatestSnapshotNum = 0;
    float         mLatestSnapshotTime = 0;
    float         mFrameInterpolation = 0;
    float         mSlowAngles[3] = {}, mSlowAxis[3][3] = {};
    float         mFastAngles[3] = {}, mFastAxis[3][3] = {};

    // the local player
    union { int mClientNum; int mnPlayerNum; };
    CCObject*     mPlayerObject = nullptr;
    PlayerState   mPS = {};             // the current player state (predicted or interpolated)
    PlayerState   mPredicted = {};
    int           mPredictInit = 0;
    float         mPhysicsTime = 0;
    float         mPredictError[3] = {};
    float         mErrorTime = 0;
    int           mNoLerp = 0;
    int           mSnapJump = 0;
    int           mHideWorld = 0;
    float         mDuckTime = 0;
    int           mDuckChange = 0;
    int           mnPredictedCommands = 0;   // commands replayed by the last prediction

    // tables
    CCObject*     mpObjects[MAX_CLIENT_OBJECTS] = {};
    int           mnNumObjects = 0;
    CCObject*     mpLocal[CG_LOCAL_OBJECTS] = {};
    SDLight       mDLights[CG_DLIGHTS] = {};
    int           mnNumDLights = 0;
    float         mLightStyles[CG_LIGHTSTYLES][4] = {};
    SClientLightStyle* mpGameStyles = nullptr;  // 256, allocated at initialisation
    int           mnLastStyleStep = -1;
    CCObject*     mpScene[CG_SCENE_OBJECTS] = {};
    SRenderEntity* mpSceneEntities[CG_SCENE_OBJECTS] = {};   // the same list as the renderer takes it
    int           mnNumScene = 0;
    SSpriteRecord mSprites[CG_SPRITES] = {};     // the frame's draw list
    int           mnNumSprites = 0;
    SCGSprite     mSpritePool[CG_SPRITES] = {};
    SCGSprite     mActiveSprites = {};           // sentinel of the circular active list
    SCGSprite*    mpFreeSprites = nullptr;
    CCObject*     mpSpare = nullptr;
    int           mbInitialised = 0;

    // clip lists of the snapshot (client trace and prediction)
    CCObject*     mpTriggers[CG_CLIP_OBJECTS] = {};
    int           mnTriggers = 0;
    CCObject*     mpSolids[CG_CLIP_OBJECTS] = {};
    CModel*       mpSolidModels[CG_CLIP_OBJECTS] = {};     // the brush model of a solid, else null
    float         mSolidBoxes[CG_CLIP_OBJECTS][2][3] = {};  // a box solid's mins and maxs about its origin
    int           mnSolids = 0;
    int           mnTraces = 0;         // traces this frame

    // the view
    float         mViewOrigin[3] = {};
    float         mViewAngles[3] = {};
    float         mViewAxis[3][3] = {};
    int           mnViewLeaf = -1, mnViewArea = 0, mnViewCluster = -1;
    void*         mpViewLeaf = nullptr;     // the level leaf of the view point
    int           mnViewContents = 0;       // contents flags of the view point (0x38 liquids)
    int           mnViewMaterial = 0;
    int           mnViewEnvironment = 0;    // sound environment of the view's leaf, 0 none
    int           mnVisFrame = 0;           // visibility frame number of the view, 0 none yet
    int           mnSceneNodeFrame = -1;    // engine frame of the last scene-node set-up
    unsigned char* mpViewPVS = nullptr;
    int           mBobSign = 0;
    float         mBobFraction = 0;
    float         mXYSpeed = 0;
    int           mbZooming = 0;
    float         mZoomChangeTime = 0;
    float         mZoomSensitivity = 1;
    float         mStepOrigin[3] = {}, mStepVelocity[3] = {};
    float         mStepTime = 0;
    float         mDamageTime = 0, mDamagePitch = 0, mDamageRoll = 0;
    float         mDamageClock = 0, mDamageKick = 0, mDamageX = 0, mDamageY = 0, mDamageEnd = 0;
    float         mLandingImpact = 0;       // pending for the aim, set by the landing events
    short         mnKickType = 0;           // pending weapon kick, set by the weapon events
    int           mbThirdPerson = 0;
    int           mnPrecacheStep = 0;       // precache steps of the screen after a new game
    SItemHandles  maItems[CG_ITEM_ROWS] = {};

    // lightning: the flash's end and the thunder to come
    struct SThunder { float mDue; int mnVolume; };
    float         mFlashEnd = 0;
    SThunder      mThunder[6] = {};

    // for the HUD: the last shot and pickup of the local player
    int           mnFireWeapon = 0;
    float         mFireTime = 0;
    int           mnPickupItem = -1;
    float         mPickupTime = 0, mPickupFlashTime = 0;

    // media and marks
    MediaHandle*  mpMedia[MAX_CLMEDIA] = {};
    SMarkObj      mMarks[CG_MARKS] = {};
    SMarkObj      mActiveMarks = {};        // head of the circular active list
    SMarkObj*     mpFreeMarks = nullptr;
    int           mnMarkGroup = 0;          // never reset

    // players and weapons
    float         mDeathViewAngles[3] = {};
    CCObject*     mpCarried[CG_CARRIED] = {};
    int           mnCarried = 0, mnCarriedFrame = -1;
    int           mnShadowDriver = -1;      // driver type of the last r_shadows lookup
    CVariable*    mpRShadows = nullptr;
    SWeaponInfo   mWeapons[CG_WEAPONS] = {};
    CCObject*     mpViewWeapon = nullptr;   // the first-person weapon
    CSObject*     mpWeaponProxy = nullptr;  // runs the game's weapon logic for it
    PlayerState   mWeaponState = {};        // the proxy's private player state
    float         mViewWeaponTime = 0;      // client time of the last view weapon step

    // Core.
    void mfInit();
    void mfShutdown();
    void mfNewGame();
    // The client object of a number, made on first use; above 1023 a fatal error.
    CCObject* mfObjectNum(int n);
    // The object of a number when the client holds it in its snapshot, else null.
    const CCObject* mfHeldObject(int n) const
    {
        if (n < 0 || n >= MAX_CLIENT_OBJECTS || !mpObjects[n] || !mpObjects[n]->mbInSnapshot)
            return nullptr;
        return mpObjects[n];
    }
    // Forgets every object and the view.
    void mfReset();
    void mfFrame(double time);
    void mfGameFrame();
    // Hands the client input the player state and the pending kicks.
    void mfLinkAim();
    void mfBeginScene();
    void mfAddSceneObject(CCObject* object);
    void mfAddSprite(const SSpriteRecord* sprite);
    // Points the scene record at the frame's entity, sprite and light lists.
    void mfHandScene();
    void mfAddLight(const float* origin, float radius, float r, float g, float b);
    void mfSetSceneNode();
    int  mfInPVS(const float* point);
    int  mfClusterInPVS(int cluster);
    void mfDump(const char* folder);
    void mfRegisterViewVariables();

    // Snapshots and trajectories.
    SClientFrame* mfReadNextSnapshot();
    void mfProcessSnapshots();
    void mfSetInitialSnapshot(SClientFrame* frame);
    void mfSetNextSnapshot(SClientFrame* frame);
    void mfTransitionSnapshot();
    void mfTransitionObject(CCObject* object);
    void mfResetObject(CCObject* object);
    void mfAddPackObjects();
    static void mfEvalTrajectory(const STrajectory* tr, float time, float* result);
    static void mfEvalTrajectoryDelta(const STrajectory* tr, float time, float* result);
    void mfBounceTrajectory(CCObject* object, const STrace* trace);
    void mfGlanceTrajectory(CCObject* object, const STrace* trace);

    // Client trace.
    void   mfBuildClipLists();
    // Adds a solid with its model and box taken from the state the list is built from.
    void   mfAddClipSolid(CCObject* object, const SObjectState* state);
    // The entries numbered in alsoSkip (count numAlsoSkip) are passed over
    // like the skip entry.
    STrace mfTrace(const float* start, const float* mins, const float* maxs, const float* end, int skip, int mask,
                   const int* alsoSkip = nullptr, int numAlsoSkip = 0);
    int    mfPointContents(const float* point) { return mfPointContentsIn(point, -1); }
    int    mfPointContentsIn(const float* point, int leaf);
    int    mfPointMaterial(const float* point, int leaf);

    // Prediction.
    void mfPredictPlayerState();
    void mfInterpolatePlayerState(int useCommandAngles);
    void mfAdjustForMover(const float* in, int groundObject, float fromTime, float toTime, float* out);
    void mfTransitionPlayerState(PlayerState* now, PlayerState* old);
    void mfTouchTriggers(SPlayerMove* move);
    void mfPredictItemPickup(CCObject* item);

    // The view.
    void mfCalcView(float stereo);
    void mfViewRect();
    void mfThirdPersonView();
    void mfFirstPersonOffsets();
    void mfCalcFov();

    // The user info, the local player's spawn and reset, and each object's
    // events, weapon animations and effects.
    void mfSendUserInfo();
    void mfSendUserInfoChanges();
    void mfPlayerSpawn(CCObject* object);
    void mfLocalSpawn();
    void mfCheckEvents(CCObject* object);
    void mfPlayerReset(CCObject* object);
    void mfStartWeaponAnimations(CCObject* object);
    // Binds an own instance of a media row's effector (teleport, spawn).
    void mfBindEffector(CCObject* object, int row);
    // Per-frame effects: effector, rotation, light, loop sound; the sound
    // front end's result for the loop sound.
    int  mfObjectEffects(CCObject* object, int local);
    // Whether the object's effector still plays; a finished local object
    // becomes free (0).
    int  mfEffectorLife(CCObject* object, int local);
    void mfPlayerUpdate(CCObject* object);
    void mfItemUpdate(CCObject* object);
    void mfSimulated(CCObject* object, int local);
    void mfUpdateLocalObjects();
    void mfAddMarks();
    void mfAddSprites();
    void mfAddViewWeapon();
    void mfAddLightStyles();
    void mfLightning();
    void mfSmokeTrail(CCObject* missile, const SWeaponInfo* weapon);
    // Releases the own effector instances of every object (before the
    // tables are emptied).
    void mfReleaseLocalEffectors();
    void mfScreenBlood();
    void mfDamageFeedback(int yaw, int pitch, int count);
    void mfPlayerStateEvents(PlayerState* now, PlayerState* old);
    void mfPainFromState(PlayerState* now, PlayerState* old);
    void mfPrecacheGameMedia();

    // Media, marks and lamps.
    void         mfRegisterMedia(MediaHandle* list, int row, int load);
    MediaHandle* mfMedia(int row, int variant, int mustBePrecached, int load);
    // Whether a row is registered: without a render device none is, and
    // the effects that need one make nothing.
    int          mfHasMedia(int row) const { return row >= 0 && row < MAX_CLMEDIA && mpMedia[row]; }
    int          mfMediaList(int row, unsigned short* out, int maximum, int mustBePrecached);
    void         mfLoadMedia(MediaHandle* media);
    void         mfResetMarks();
    SMarkObj*    mfAllocMarkObj();
    void         mfFreeMarkObj(SMarkObj* mark);
    void         mfImpactMark(int NumEf, const float* origin, const float* normal, float rotation, float red,
                              float green, float blue, float alpha, int flags, float radius, int temporary);
    void         mfUpdateMarks();
    void         mfBreakLight(const SMarkFragment* fragment, const float* centre, float radius);

    // Later effects (events, local effects, sprites, sounds) in their smallest form.
    CCObject* mfNewLocalObject();
    CCObject* mfSpawnLocalEffect(int row, const float* from, const float* at, const float* dir, int variant,
                                 int flags, int ownEffector, int owner);
    // Sprites.
    void       mfResetSprites();
    SCGSprite* mfNewSprite();
    void       mfFreeSpriteObj(SCGSprite* sprite);
    int        mfNumActiveSprites() const;
    SCGSprite* mfSpawnSprite(const float* position, int row, int flags, float life, float frameTime, float radius,
                             const float* color);
    SCGSprite* mfSpawnEffectSprite(const float* position, const float* velocity, float size, const float* color,
                                   float life, float start, int flags, int row);
    SCGSprite* mfSpawnRibbon(const float* start, const float* end, const float* c1, const float* c2,
                             const float* v1, const float* v2, const float* a1, const float* a2, float radius,
                             float radiusSpeed, float alphaStart, float alphaEnd, float life, const float* color,
                             const float* color2, int row, int flags);
    void       mfUpdateRibbon(SCGSprite* sprite);
    void       mfDrawRibbon(const SCGSprite* sprite);
    // The first-person weapon's "BarrelEnd" bone; 0 (out unchanged) without one.
    int        mfBarrelEnd(float* out);
    // Events and their sounds.
    void      mfObjectEvent(CCObject* object, const float* position);
    void      mfObjectSound(int channel, int object, int row, int volume);
    void      mfObjectSoundIndex(int channel, int object, int index, int volume);
    void      mfGlobalSound(int channel, int row, int volume);
    void      mfGlobalSoundIndex(int channel, int index, int volume);
    void      mfPainSound(CCObject* object, int health);
    void      mfItemPickup(int item);
    void      mfLanding(CCObject* object, const float* position, int parm);
    // The game light style of a number records a broken lamp, which dims it.
    void      mfSetStyleFixture(int style, SLightFixture* fixture);

    // Light styles.
    static int  mfSetLightStyle(SClientLightStyle* style, const char* text);
    static void mfCopyLightStyle(const SClientLightStyle* from, SClientLightStyle* to);
    void        mfResetLightStyles();

    // Missiles, debris and impacts.
    void mfSpawnDebris(const float* position, const float* velocity, int row);
    void mfDebrisBurst(const float* position, int count, const float* normal);
    void mfBubbleTrail(const float* from, const float* to, float spacing);
    void mfBulletImpact(const float* muzzle, const float* point, const float* normal);
    void mfBlasterImpact(const float* point, const float* normal);
    void mfPulserRibbon(const float* muzzle, const float* point, const float* normal);
    void mfSupersonicExplosion(CCObject* object);

    // Damage feedback and gibs.
    void  mfSpawnGibs(const float* position, int kind);
    int   mfSpawnGib(const float* position, const float* velocity, int row, int machine);
    SCGSprite* mfBloodFlow(const float* position, const float* normal, int row);

    // Weapons and the first-person weapon.
    int          mfModelIndexForName(const char* name);
    SEffector*   mfEffectorForName(const char* name);
    int          mfSoundIndexForName(const char* name);
    void         mfResetWeapons();
    void         mfPrecacheWeapons();
    SWeaponInfo* mfWeaponInfo(int weapon);
    void         mfWeaponFire(CCObject* player);
    void         mfEjectCartridge(CCObject* player);
    void         mfEjectShell(CCObject* player);
    void         mfViewWeaponSway(float* origin, float* angles);
    void         mfMuzzleLight();
    void         mfAnimateViewWeapon(CCObject* localPlayer);
    void         mfResetViewWeaponState();

    // Items.
    void       mfResetItemHandles();
    void       mfResolveItem(int row);
    SGameItem* mfFindItemByModel(int model);
};

extern CClientGame gcCLG;

// Client game variables.
extern CVariable cg_NoMarks, cg_MarkTime, cg_Blood, cg_Gibs, cg_NoFootSteps, cg_ErrorDecay, cg_NoPredict,
                 cg_NoPredictItems, cg_ShowEvents, cg_IconItems, cg_cartridgeCaseTime, cg_BrassTrail,
                 cg_SmokeTrail, cg_NoSplash, cg_NoShadows, cg_ShowInfo, cg_NoSound, cg_NoStepSounds;
extern CVariable v_ThirdPerson, v_ThirdPersonAngle, v_ThirdPersonRange, v_DrawGun, v_writeavi, v_fov, v_zoomfov,
                 v_Gun_X, v_Gun_Y, v_Gun_Z, v_RunPitch, v_RunRoll, v_BobPitch, v_BobRoll, v_BobUp,
                 v_mViewKolbasa_aphases_accel, v_mViewKolbasa_avel_accel, v_mViewKolbasa_aconst_deccel,
                 v_mViewKolbasa_a_deccel;

// The trace of the render services record: the client trace.
STrace* ClientServicesTrace(STrace* result, const float* start, const float* mins, const float* maxs,
                            const float* end, void* skip, int mask);
// The object number of a trace's hit object (a client object).
int ClientTraceObjectNumber(const void* object);
// Whether a trace's hit object (a client object) is a player: its state
// carries a player's type (fly and intermission players carry the free one).
bool ClientTraceObjectIsPlayer(const void* object);
