// The client game core: tables, initialisation, new game, the frame, the
// scene lists, the scene node and the memory report.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Screen.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Sound/Sound.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Render3D.h"
#include "System/Win32/Event.h"
#include "Shared/Basic/MathLib.h"
#include "Shared/Basic/NFile.h"
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

// Keeps the client game's tables and turns snapshots into a drawn and heard frame. mfInit makes
// the tables and helper objects, mfNewGame empties them for a new game, and mfFrame then runs
// snapshots, prediction, view, scene, screen and sound in that order. The scene lists live in
// gcCLG: mfBeginScene empties them, the mfAdd methods fill them, and mfHandScene copies their
// addresses and counts into gScene, so it has to follow the last addition. mfSetSceneNode gathers
// the visibility bits that mfInPVS and mfClusterInPVS read, so it has to run before them.
CClientGame gcCLG;
SFrameDef gScene;

CVariable cg_NoMarks            = { "cg_NoMarks", "0", 0 };
CVariable cg_MarkTime           = { "cg_MarkTime", "200", 0 };
CVariable cg_Blood              = { "cg_Blood", "1", 0 };
CVariable cg_Gibs               = { "cg_Gibs", "1", 0 };
CVariable cg_NoFootSteps        = { "cg_NoFootSteps", "0", 0 };
CVariable cg_ErrorDecay         = { "cg_ErrorDecay", "0.1", 0 };
CVariable cg_NoPredict          = { "cg_NoPredict", "0", 0 };
CVariable cg_NoPredictItems     = { "cg_NoPredictItems", "0", VF_USERINFO };
CVariable cg_ShowEvents         = { "cg_ShowEvents", "0", 0 };
CVariable cg_IconItems          = { "cg_IconItems", "0", VF_SAVEGAME };
CVariable cg_cartridgeCaseTime  = { "cg_cartridgeCaseTime", "3.5", VF_SAVEGAME };
CVariable cg_BrassTrail         = { "cg_BrassTrail", "1", VF_SAVEGAME };
CVariable cg_SmokeTrail         = { "cg_SmokeTrail", "1", VF_SAVEGAME };
CVariable cg_NoSplash           = { "cg_NoSplash", "0", VF_SAVEGAME };
CVariable cg_NoShadows          = { "cg_NoShadows", "0", VF_SAVEGAME };
CVariable cg_ShowInfo           = { "cg_ShowInfo", "0", VF_SAVEGAME };
CVariable cg_NoSound            = { "cg_NoSound", "0", 0 };
CVariable cg_NoStepSounds       = { "cg_NoStepSounds", "0", VF_SAVEGAME };

// mfInit registers what is listed here, so a new cg_ variable needs an entry as well as its
// definition.
static CVariable* const gaGameVars[] = {
    &cg_NoMarks, &cg_MarkTime, &cg_Blood, &cg_Gibs, &cg_NoFootSteps, &cg_ErrorDecay, &cg_NoPredict,
    &cg_NoPredictItems, &cg_ShowEvents, &cg_IconItems, &cg_cartridgeCaseTime, &cg_BrassTrail,
    &cg_SmokeTrail, &cg_NoSplash, &cg_NoShadows, &cg_ShowInfo, &cg_NoSound, &cg_NoStepSounds,
};

namespace {

// Seconds of the processor clock, read only while the game log is open.
double Clock()
{
    using namespace std::chrono;
    // A steady clock does not jump when the system time is set. Its zero point is arbitrary, so
    // just the difference of two readings means anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
bool Timing() { return gHostState.mpGameLog != nullptr; }

void IdentityAxis(float axis[3][3])
{
    memset(axis, 0, sizeof(float) * 9);
    axis[0][0] = axis[1][1] = axis[2][2] = 1;
}

// Empty slots may stay in the range, since deleting null does nothing. Slots are nulled so that a
// second pass, or a later mfObjectNum, finds no dangling pointer.
void DeleteObjects(CCObject** table, int count)
{
    for (int i = 0; i < count; i++)
    {
        delete table[i];
        table[i] = nullptr;
    }
}

} // namespace

void CCObject::mfSetIdentityAxis() { IdentityAxis(mAxis); }

// Refreshes the render entity that is the object's own base part and returns it, with no
// allocation. The result points into the object, so it is valid no longer than the object is.
SRenderEntity* CCObject::mfRenderEntity()
{
    mnFlags = (uint32_t)mCurrent.renderfx;
    mnModel = (uint8_t)mCurrent.ModIndex;
    mnSkin = (uint8_t)mCurrent.ModEfNum;
    // The copy takes its size from mZones, so a smaller mZoneLevels would be read past its end;
    // this stops the build instead.
    static_assert(sizeof mZones <= sizeof mZoneLevels, "zone bytes");
    memcpy(mZones, mZoneLevels, sizeof mZones);
    // The drawn place is the interpolated one, so the lerp fields must be up to date before this
    // call.
    memcpy(SRenderEntity::mOrigin, mLerpOrigin, sizeof mLerpOrigin);
    memcpy(SRenderEntity::mAngles, mLerpAngles, sizeof mLerpAngles);
    memcpy(mAxes, mAxis, sizeof mAxes);
    mpEffector = mEffectorInst;
    mnWeaponBone = mWeaponBone;
    mnWeaponModel = mWeaponAttached;
    // What the effect elements read: colour, light style, second position,
    // spawn time.
    uint32_t c = (uint32_t)mCurrent.icolor;
    // Unpacks the colour from the lowest byte up: 0x80402010 gives 0x10, 0x20, 0x40, 0x80 in
    // mColor[0] to mColor[3], whatever the machine's byte order.
    for (int k = 0; k < 4; k++)
        mColor[k] = (uint8_t)(c >> (8 * k));
    mnLightStyle = mCurrent.lightstyle;
    memcpy(mOrigin2, mCurrent.origin2, sizeof mOrigin2);
    mTime.mStartTime = mStartTime;
    return this;
}

void CCObject::mfAxisFromAngles()
{
    // Compared bit for bit: -0 and 0 give axes of other signs.
    if (!mbAngleAxes || memcmp(mAxisAngles, mLerpAngles, sizeof mAxisAngles) != 0)
    {
        // AnglesToAxes gives a right vector, while the second axis row points left, hence the
        // negation.
        float right[3];
        AnglesToAxes(mLerpAngles, mAngleAxes[0], right, mAngleAxes[2]);
        mAngleAxes[1][0] = -right[0];
        mAngleAxes[1][1] = -right[1];
        mAngleAxes[1][2] = -right[2];
        memcpy(mAxisAngles, mLerpAngles, sizeof mAxisAngles);
        mbAngleAxes = true;
    }
    // Copied even when the angles are unchanged, because mAxis may have been overwritten since the
    // cache was filled, for instance by mfSetIdentityAxis.
    memcpy(mAxis, mAngleAxes, sizeof mAxis);
}

void CCObject::mfSpinAxes()
{
    // Steps up to this (in radians) turn the last sine and cosine on by a
    // short series, exact to far below a float's precision; larger ones,
    // and the first, take the library's.
    const double kStep = 0.01;
    // Works like mfAxisFromAngles but remembers a sine and cosine per angle, so an object turning
    // about one axis recomputes one pair and reuses the other two.
    float s[3], c[3];
    for (int i = 0; i < 3; i++)
    {
        const float a = mLerpAngles[i];
        if (!mbSpin || memcmp(&a, &mSpinAngles[i], sizeof a) != 0)
        {
            // The step in radians from the angle last used. Before the first run it has no
            // meaning, which is why mbSpin is tested before it is compared.
            const double d = ((double)a - (double)mSpinAngles[i]) * (M_PI / 180.0);
            // A turn from 30 to 30.5 degrees is about 0.0087 radians and takes the series; a turn
            // from 30 to 31 is about 0.0175 and goes to the library. A wrap from 359.9 to 0 is
            // also a large step, so it starts afresh.
            if (mbSpin && std::fabs(d) <= kStep)
            {
                const double d2 = d * d;
                // Taylor series in nested form: sine is d - d^3/6 + d^5/120 and cosine is 1 -
                // d^2/2 + d^4/24.
                const double sd = d * (1 - d2 * (1.0 / 6) * (1 - d2 * 0.05)), cd = 1 - d2 * 0.5 * (1 - d2 * (1.0 / 12));
                // Both old values are taken first, since the cosine line still needs the sine from
                // before the step.
                const double s0 = mSpinSin[i], c0 = mSpinCos[i];
                // The angle sum formulas: sin(a+d) = sin a cos d + cos a sin d, and cos(a+d) = cos
                // a cos d - sin a sin d. The pair is kept in double so that rounding from many
                // small steps stays small.
                mSpinSin[i] = s0 * cd + c0 * sd;
                mSpinCos[i] = c0 * cd - s0 * sd;
            }
            else if (a == 0)
            {
                // Stores the angle rather than a plain 0, so that -0 keeps its sign as sin would.
                mSpinSin[i] = a;
                mSpinCos[i] = 1;
            }
            else
            {
                mSpinSin[i] = sin(a * (M_PI / 180.0));
                mSpinCos[i] = cos(a * (M_PI / 180.0));
            }
            mSpinAngles[i] = a;
        }
        s[i] = (float)mSpinSin[i];
        c[i] = (float)mSpinCos[i];
    }
    // Set after the loop, not inside it: otherwise the second and third angles would be compared
    // with values not yet stored on the first run.
    mbSpin = true;
    float right[3];
    SinCosToAxes(s, c, mAxis[0], right, mAxis[2]);
    mAxis[1][0] = -right[0];
    mAxis[1][1] = -right[1];
    mAxis[1][2] = -right[2];
}

// ---------------------------------------------------------------- life

void CClientGame::mfInit()
{
    TRACE_TRY
    for (CVariable* v : gaGameVars)
        if (!v->mfIsRegistered())
            v->mfRegister();
    // The slots are cleared without deleting what they point at, so the tables must hold no
    // objects when this runs.
    memset(mpObjects, 0, sizeof mpObjects);
    memset(mpLocal, 0, sizeof mpLocal);
    memset(mpScene, 0, sizeof mpScene);
    memset(mpSceneEntities, 0, sizeof mpSceneEntities);
    memset(mSprites, 0, sizeof mSprites);
    mnNumObjects = mnNumScene = mnNumSprites = mnNumDLights = 0;
    // The counts are zero here, so gScene has valid list addresses and nothing to draw before the
    // first frame.
    mfHandScene();
    gScene.mpLightStyles = &mLightStyles[0][0];
    if (!mpGameStyles)
    {
        const size_t bytes = sizeof(SClientLightStyle) * CG_LIGHTSTYLES;
        // Realloc of null allocates a new block. No constructors run on it, so it is zeroed by
        // hand, and mfShutdown frees the inner arrays by hand as well.
        mpGameStyles = (SClientLightStyle*)gpMalloc->Realloc(nullptr, bytes, "TArray");
        memset((void*)mpGameStyles, 0, bytes);
    }
    // The helper objects are made just when missing, so a repeated initialisation keeps the ones
    // it has.
    if (!mpSpare)
        mpSpare = new CCObject;
    if (!mpViewWeapon)
        mpViewWeapon = new CCObject;
    if (!mpWeaponProxy)
        mpWeaponProxy = new CSObject;
    for (CCObject*& c : mpCarried)
        if (!c)
            c = new CCObject;
    mfRegisterViewVariables();
    mfLinkAim();
    mbInitialised = 1;
    TRACE_CATCH("CClientGame::mfInit")
}

void CClientGame::mfShutdown()
{
    DeleteObjects(mpObjects, MAX_CLIENT_OBJECTS);
    DeleteObjects(mpLocal, CG_LOCAL_OBJECTS);
    delete mpSpare;
    mpSpare = nullptr;
    delete mpViewWeapon;
    mpViewWeapon = nullptr;
    if (mpWeaponProxy)
        mpWeaponProxy->ps = nullptr;     // the private state is the client game's
    delete mpWeaponProxy;
    mpWeaponProxy = nullptr;
    DeleteObjects(mpCarried, CG_CARRIED);
    if (mpGameStyles)
    {
        // Each style's colour list is its own allocation and must go before the block that holds
        // the pointers to them.
        for (int i = 0; i < CG_LIGHTSTYLES; i++)
            mpGameStyles[i].map.mfFree();
        gpMalloc->Free(mpGameStyles);
        mpGameStyles = nullptr;
    }
    mnNumObjects = mnNumScene = mnNumSprites = mnNumDLights = 0;
    mSnap = mNextSnap = nullptr;
    mPlayerObject = nullptr;
    // The scene record is a separate global, so it would otherwise keep pointing at lists whose
    // objects have just been deleted.
    gScene.mpEntities = nullptr;
    gScene.mpSprites = nullptr;
    gScene.mpDLights = nullptr;
    gScene.mnNumEntities = gScene.mnNumSprites = gScene.mnNumDLights = 0;
    // These three were aimed at members by mfLinkAim; null tells their readers that the client
    // game is down.
    gClientLink.mpPlayerState = nullptr;
    gClientLink.mpLandingImpact = nullptr;
    gClientLink.mpKickType = nullptr;
    mbInitialised = 0;
}

// Smaller than mfNewGame: it drops the numbered objects and the view, but leaves the local
// objects, media and prediction state alone.
void CClientGame::mfReset()
{
    DeleteObjects(mpObjects, MAX_CLIENT_OBJECTS);
    mnNumObjects = 0;
    // The scene held some of them: it is empty until the next frame fills it.
    mnNumScene = 1;
    mpScene[0] = nullptr;
    mpSceneEntities[0] = nullptr;
    mnNumSprites = mnNumDLights = 0;
    mnTriggers = mnSolids = 0;
    mnPlayerNum = 0;
    mFrameCount = 0;
    memset(mViewOrigin, 0, sizeof mViewOrigin);
    mpViewLeaf = nullptr;
    mnViewContents = 0;
    mnViewEnvironment = 0;
    mnVisFrame = 0;
    mnSceneNodeFrame = -1;
}

// Brings the tables, media and player state back to their starting values. The local effectors are
// released first, while the objects that own them still exist; deleting the tables earlier would
// leave none to walk.
void CClientGame::mfNewGame()
{
    TRACE_TRY
    mfReleaseLocalEffectors();
    gInterface.mfNewGame();
    DeleteObjects(mpObjects, MAX_CLIENT_OBJECTS);
    mnNumObjects = 0;
    // Object 0 is made again at once, so mnNumObjects is 1 after a new game and slot 0 is filled.
    mfObjectNum(0);
    DeleteObjects(mpLocal, CG_LOCAL_OBJECTS);
    memset(mDLights, 0, sizeof mDLights);
    mnNumDLights = 0;
    memset(mLightStyles, 0, sizeof mLightStyles);
    mfResetLightStyles();
    mnNumScene = 1;
    mnNumSprites = 0;
    mfResetItemHandles();
    mfResetMarks();
    mfResetSprites();
    mfResetWeapons();
    mfResetViewWeaponState();
    mfPrecacheGameMedia();
    // Weapon media is loaded here just when a render device is open; otherwise this step is passed
    // over.
    if (gpRender && gpRender->mfIsOpen())
        mfPrecacheWeapons();
    gPlayerMove.mfRegisterVariables();

    // The snapshot pointers and numbers go back together, so mfFrame stays invalid until
    // mfProcessSnapshots finds a first snapshot of the new game.
    mSnap = mNextSnap = nullptr;
    mProcessedSnapshotNum = mLatestSnapshotNum = 0;
    mLatestSnapshotTime = 0;
    mFrameInterpolation = 0;
    mClientNum = 0;
    mPlayerObject = nullptr;
    mNoLerp = mSnapJump = mHideWorld = 0;
    mPredictInit = 0;
    mPhysicsTime = 0;
    memset(mPredictError, 0, sizeof mPredictError);
    mErrorTime = 0;
    mDuckTime = 0;
    mDuckChange = 0;
    mnPredictedCommands = 0;
    mnTriggers = mnSolids = 0;
    // The whole state is zeroed in place. Its address does not change, so the pointer held by
    // gClientLink stays good.
    memset(&mPS, 0, sizeof mPS);
    memset(&mPredicted, 0, sizeof mPredicted);
    memset(mStepOrigin, 0, sizeof mStepOrigin);
    memset(mStepVelocity, 0, sizeof mStepVelocity);
    mStepTime = 0;
    mDamageTime = mDamagePitch = mDamageRoll = 0;
    mDamageClock = mDamageKick = mDamageX = mDamageY = mDamageEnd = 0;
    mLandingImpact = 0;
    mnKickType = 0;
    mbZooming = 0;
    mZoomChangeTime = 0;
    mnPrecacheStep = 0;
    TRACE_CATCH("CClientGame::mfNewGame")
}

// Creates on demand, so asking for a number has a side effect; mfHeldObject is the way to look
// without making one.
CCObject* CClientGame::mfObjectNum(int n)
{
    if (n < 0 || n >= MAX_CLIENT_OBJECTS)
        gpSystem->mfFatal("CClientGame::mfObjectNum: %i is an invalid number", n);
    if (!mpObjects[n])
    {
        CCObject* o = new CCObject;
        o->mCurrent.Id = n;
        o->mfSetIdentityAxis();
        o->mEffectorInst = nullptr;
        o->mWeaponAttached = 0;
        mpObjects[n] = o;
        // One past the highest number used, not a count of objects: asking for 40 in an empty
        // table sets 41 and leaves slots 0 to 39 null, so loops up to it must test for null.
        if (mnNumObjects < n + 1)
            mnNumObjects = n + 1;
    }
    return mpObjects[n];
}

// ---------------------------------------------------------------- frame

void CClientGame::mfFrame(double time)
{
    TRACE_TRY
    mTime = (float)time;
    mfLinkAim();
    // A frame is usable with a level model loaded and both client states at these values; a
    // snapshot is also needed, which is tested below once snapshots have been processed.
    mFrameValid = gWorld.mcpModel && gClient.mSignon == 4 && gClient.mState == 2;
    if (mFrameValid)
    {
        mfProcessSnapshots();
        if (!mSnap)
            mFrameValid = 0;
        else
        {
            mfSendUserInfoChanges();
            // Runs after the snapshots because prediction starts from them, and before the passes
            // so that both stereo pictures share one player state.
            mfPredictPlayerState();
        }
    }
    gClientLink.mbSnapFrameValid = mFrameValid;
    if (!mFrameValid && gClient.mState == 2 && gnLastKey == 27)
    {
        // Cleared before the command is queued, so one key press does not ask for a disconnect
        // again on the next frame.
        gnLastKey = 0;
        gCmd.mfAddText("disconnect\n");
    }

    const float separation = cl_Stereo_Separation.mValue;
    const int passes = separation != 0 ? 2 : 1;
    for (int pass = 0; pass < passes; pass++)
    {
        // The two passes are shifted half the separation each way: 6 gives 3 and then -3. With 0
        // there is a single pass at offset 0.
        const float offset = passes == 2 ? (pass == 0 ? separation / 2 : -separation / 2) : 0;
        if (mFrameValid)
        {
            double t = Timing() ? Clock() : 0;
            // The scene is rebuilt in each pass, since the view differs; without emptying the
            // lists the second picture would hold the objects twice.
            mfBeginScene();
            mfCalcView(offset);
            // Sound has one listener, so it is placed in the first pass and not moved for the
            // second.
            if (pass == 0)
                gSound.mfSetListener(mViewOrigin, mPS.velocity, mPS.viewangles);
            mfGameFrame();
            if (Timing())
                GameLogPrintf("Update Client game: %f sec\n", Clock() - t);
        }
        else if (pass == 0)
        {
            // With no usable frame the listener is moved far out instead of staying at the last
            // view point.
            const float far[3] = { 200000, 200000, 200000 };
            gSound.mfSetListener(far, mPS.velocity, mPS.viewangles);
        }
        // gScene holds copies of the counts, so this has to come after mfGameFrame and before the
        // screen is drawn.
        mfHandScene();
        double t = Timing() ? Clock() : 0;
        gScreen.mfUpdateStereoFrame(mFrameValid ? -1 : -2, offset);
        if (Timing())
            GameLogPrintf("Update Screen time: %f sec\n", Clock() - t);
    }
    if (!cg_NoSound.mnValue)
    {
        double t = Timing() ? Clock() : 0;
        gSound.mfUpdate();
        if (Timing())
            GameLogPrintf("Update Sound time: %f sec\n", Clock() - t);
    }
    // Stored last, so that during a frame mTime - mPrevTime is the time since the frame before.
    mPrevTime = mTime;
    mFrameCount++;
    TRACE_CATCH("CClientGame::mfFrame")
}

// Lends the addresses of live members rather than values, so later changes are seen without
// another call. mfShutdown takes them back.
void CClientGame::mfLinkAim()
{
    gClientLink.mpPlayerState = &mPS;
    gClientLink.mpLandingImpact = &mLandingImpact;
    gClientLink.mpKickType = &mnKickType;
}

void CClientGame::mfGameFrame()
{
    if (cg_ShowInfo.mnValue)
        gpSystem->mfPrintf(5, "Snapshot: %d, Frame: %d, Time: %f, DeltaTime: %f\n", gClient.mClParse.mMessageNum,
                           mFrameCount, mTime, gClient.mServerTimeDelta);
    // Comes first because the steps after it may read the view's leaf, axes and visibility.
    mfSetSceneNode();
    mfLightning();
    mfScreenBlood();
    // Hiding the world leaves out objects, local effects, marks and sprites; the view weapon and
    // the light styles are still added.
    if (!mHideWorld)
    {
        mfAddPackObjects();
        mfUpdateLocalObjects();
        mfAddMarks();
        mfAddSprites();
    }
    mfAddViewWeapon();
    mfAddLightStyles();
}

void CClientGame::mfBeginScene()
{
    // Slot 0 is kept null in both lists and real entries start at 1, so a count of 1 means an
    // empty scene and 1023 objects fit.
    mpScene[0] = nullptr;
    mpSceneEntities[0] = nullptr;
    mnNumScene = 1;
    mnNumSprites = 0;
    mnNumDLights = 0;
    mnTraces = 0;
    if (gpRender)
        gpRender->mfClearClientPolys();
}

// Null objects are ignored, and once the list is full further ones are dropped without a message.
void CClientGame::mfAddSceneObject(CCObject* object)
{
    if (!object || mnNumScene >= CG_SCENE_OBJECTS)
        return;
    // Both lists use the same index, so the count moves on just after the second store. The entity
    // is a snapshot of the object's fields at this moment; later changes to them need another
    // mfRenderEntity call to show.
    mpSceneEntities[mnNumScene] = object->mfRenderEntity();
    mpScene[mnNumScene++] = object;
}

void CClientGame::mfAddSprite(const SSpriteRecord* sprite)
{
    // The record is copied, so the caller can reuse its own for the next sprite. Null and anything
    // beyond 384 sprites are dropped.
    if (sprite && mnNumSprites < CG_SPRITES)
        mSprites[mnNumSprites++] = *sprite;
}

void CClientGame::mfHandScene()
{
    gScene.mpEntities = mpSceneEntities;
    gScene.mnNumEntities = mnNumScene;
    gScene.mpSprites = mSprites;
    gScene.mnNumSprites = mnNumSprites;
    gScene.mpDLights = mDLights;
    gScene.mnNumDLights = mnNumDLights;
}

void CClientGame::mfAddLight(const float* origin, float radius, float r, float g, float b)
{
    if (mnNumDLights >= CG_DLIGHTS)
        return;
    SDLight& l = mDLights[mnNumDLights++];
    // The slot still holds a light of an earlier frame, so it is cleared before the known fields
    // are set.
    l = {};
    memcpy(l.mOrigin, origin, sizeof l.mOrigin);
    l.mRadius = radius;
    l.mColor[0] = r;
    l.mColor[1] = g;
    l.mColor[2] = b;
}

void CClientGame::mfSetSceneNode()
{
    TRACE_TRY
    if (gWorld.mcpModel)
    {
        // Leaf, area and cluster build on one another, so the order matters. With no level loaded
        // this block is skipped and the earlier values stay, while the axes below are still
        // computed.
        mnViewLeaf = gWorld.mfPointLeaf(mViewOrigin);
        mnViewArea = gWorld.mfLeafArea(mnViewLeaf);
        mnViewCluster = gWorld.mfLeafCluster(mnViewLeaf);
        // A leaf number outside the model's table gives null instead of an address beyond it.
        mpViewLeaf = mnViewLeaf >= 0 && mnViewLeaf < gWorld.mcpModel->mNumLeafs ? &gWorld.mcpModel->mLeafs[mnViewLeaf]
                                                                               : nullptr;
        mnViewContents = mfPointContentsIn(mViewOrigin, mnViewLeaf);
        mnViewMaterial = mfPointMaterial(mViewOrigin, mnViewLeaf);
        // A negative cluster has no visibility row, so the pointer becomes null and readers must
        // test it.
        mpViewPVS = mnViewCluster >= 0 ? gWorld.mcpModel->mfClusterPVS(mnViewCluster) : nullptr;
        // Fills gWorld.mFatPVS around the view point; mfClusterInPVS reads it until the next call
        // replaces it.
        gWorld.mfFatPVS(mViewOrigin);
    }
    float right[3];
    AnglesToAxes(mViewAngles, mViewAxis[0], right, mViewAxis[2]);
    for (int i = 0; i < 3; i++)
        mViewAxis[1][i] = -right[i];
    gScene.mnLeaf = mnViewLeaf;
    gScene.mnArea = mnViewArea;
    gScene.mnCluster = mnViewCluster;
    gScene.mnContents = (unsigned char)mnViewContents;
    gScene.mnMaterial = (unsigned char)mnViewMaterial;
    memcpy(gScene.mForward, mViewAxis[0], sizeof gScene.mForward);
    memcpy(gScene.mLeft, mViewAxis[1], sizeof gScene.mLeft);
    memcpy(gScene.mUp, mViewAxis[2], sizeof gScene.mUp);
    // Records which engine frame this set-up belongs to; mfReset puts -1 here, for none.
    mnSceneNodeFrame = gHostState.mnFrameNumber;
    TRACE_CATCH("CClientGame::mfSetSceneNode")
}

int CClientGame::mfClusterInPVS(int cluster)
{
    if (cluster < 0 || !gWorld.mcpModel)
        return 0;
    // Guards the end of the bit table; a cluster beyond it counts as not visible.
    if ((cluster >> 3) >= (int)sizeof gWorld.mFatPVS)
        return 0;
    // One bit per cluster, eight to a byte, lowest first: cluster 21 is byte 2, bit 5.
    return (gWorld.mFatPVS[cluster >> 3] >> (cluster & 7)) & 1;
}

int CClientGame::mfInPVS(const float* point)
{
    if (!gWorld.mcpModel)
        return 0;
    // A point whose leaf has a negative cluster comes out as 0, through the test in
    // mfClusterInPVS.
    return mfClusterInPVS(gWorld.mfLeafCluster(gWorld.mfPointLeaf(point)));
}

void CClientGame::mfDump(const char* folder)
{
    if (!folder)
        return;
    char path[1024];
    if (gpSystem->mfMakePath("CClientGame.dump", folder, path, sizeof path) < 0)
        return;
    FILE* f = NFileOpen(path, "w");
    if (!f)
        return;
    time_t now = time(nullptr);
    char when[32];
    strftime(when, sizeof when, "%H:%M:%S", localtime(&now));
    fprintf(f, "time - %s; hosttime = %7.2f\n", when, gHostState.mflCurTime);
    const int game = (int)sizeof(CClientGame);
    const int arrays = (int)(sizeof mpObjects + sizeof mpLocal + sizeof mDLights + sizeof mLightStyles +
                             sizeof mpScene + sizeof mpSceneEntities + sizeof mSprites);
    int count = 0;
    // Counts filled slots in the two object tables; the spare, the view weapon and the carried
    // objects are not among them.
    for (CCObject* o : mpObjects)
        count += o != nullptr;
    for (CCObject* o : mpLocal)
        count += o != nullptr;
    const int objects = count * (int)sizeof(CCObject);
    fprintf(f, "CClientGame size = %i\n", game);
    fprintf(f, "Client Game Arrays size  = %i\n", arrays);
    fprintf(f, "CCObject size            = %i\n", (int)sizeof(CCObject));
    fprintf(f, "Client Game Objects size = %i\n", objects);
    fprintf(f, "total Client Game size   = %i\n", game + arrays + objects);
    fprintf(f, "CClient size             = %i\n", (int)sizeof(CClient));
    fclose(f);
}
