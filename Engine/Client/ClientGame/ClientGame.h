#pragma once
// The client game: snapshots to a picture. It owns the client objects, the
// scene lists handed to the render device, and the order of each frame:
// snapshots, prediction, the view, the scene, the screen and the sound.
#include "Engine/Client/ClientGame/CCObject.h"
#include "Engine/Client/ClientParse.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/FrameDef.h"
#include "Shared/Export.h"

class CVariable;
class CModel;
struct SPlayerMove;
struct SGameItem;

// The client's handles of an item row, resolved on demand: -1 when the
// name is missing, the icon null.
struct SItemHandles
{
    int        mbResolved;
    int        mnWorldModel, mnWeaponModel, mnHandsModel, mnSound;
    SEffector* mpIcon;
};
enum { CG_ITEM_ROWS = 32 };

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
    CCObject*     mpScene[CG_SCENE_OBJECTS] = {};
    SRenderEntity* mpSceneEntities[CG_SCENE_OBJECTS] = {};   // the same list as the renderer takes it
    int           mnNumScene = 0;
    SSpriteRecord mSprites[CG_SPRITES] = {};
    int           mnNumSprites = 0;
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
    int           mbThirdPerson = 0;
    int           mnPrecacheStep = 0;       // precache steps of the screen after a new game
    SItemHandles  maItems[CG_ITEM_ROWS] = {};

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
    STrace mfTrace(const float* start, const float* mins, const float* maxs, const float* end, int skip, int mask);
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

    // Later parts of the client game: small until they land.
    void mfSendUserInfo();
    void mfSendUserInfoChanges();
    void mfPlayerSpawn(CCObject* object);
    void mfLocalSpawn();
    void mfCheckEvents(CCObject* object);
    void mfPlayerReset(CCObject* object);
    void mfStartWeaponAnimations(CCObject* object);
    void mfBindEffector(CCObject* object, int row);
    void mfObjectEffects(CCObject* object);
    int  mfEffectorLife(CCObject* object);
    void mfPlayerUpdate(CCObject* object);
    void mfItemUpdate(CCObject* object);
    void mfSimulated(CCObject* object, int local);
    void mfUpdateLocalObjects();
    void mfAddMarks();
    void mfAddSprites();
    void mfAddViewWeapon();
    void mfAddLightStyles();
    void mfLightning();
    void mfScreenBlood();
    void mfDamageFeedback(int yaw, int pitch, int count);
    void mfPlayerStateEvents(PlayerState* now, PlayerState* old);
    void mfPainFromState(PlayerState* now, PlayerState* old);
    void mfPrecacheGameMedia();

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
