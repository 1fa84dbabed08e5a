// Snapshots to scene: the current and next snapshot, transitions, the drawn
// position of each object, the per-kind scene routine, trajectories and the
// impacts of client-simulated objects.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/World/Trajectory.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------- trajectories

void CClientGame::mfEvalTrajectory(const STrajectory* tr, float time, float* result)
{
    EvalTrajectory(tr, time, result);
}

void CClientGame::mfEvalTrajectoryDelta(const STrajectory* tr, float time, float* result)
{
    EvalTrajectoryDelta(tr, time, result);
}

// ---------------------------------------------------------------- snapshots

SClientFrame* CClientGame::mfReadNextSnapshot()
{
    // The sums are done in long long so that a snapshot number near the int limit cannot overflow.
    // Falling more than 1000 behind is only reported; the clamp below does the catching up.
    if ((long long)mLatestSnapshotNum > (long long)mProcessedSnapshotNum + 1000)
        gpSystem->mfPrintf(3, "LatestSnapshotNum > ProcessedSnapshotNum (%i > %i)\n", mLatestSnapshotNum,
                           mProcessedSnapshotNum);
    // The parser keeps the last frames of its ring only: older numbers are
    // not asked for one by one.
    if ((long long)mLatestSnapshotNum - mProcessedSnapshotNum > CL_SNAPSHOTS)
        mProcessedSnapshotNum = mLatestSnapshotNum - CL_SNAPSHOTS;
    // The number advances even when the parser has no such frame, so a lost snapshot is passed
    // over and never asked for again. With 41 to 43 waiting and 41 gone, this call returns 42 and
    // the next one 43.
    while (mProcessedSnapshotNum < mLatestSnapshotNum)
    {
        mProcessedSnapshotNum++;
        // Two buffers are enough because the frame goes into the one mSnap does not use. Callers
        // must therefore have no mNextSnap when they read, or its data would be overwritten.
        SClientFrame* into = mSnap == &mFrames[0] ? &mFrames[1] : &mFrames[0];
        if (gClient.mClParse.mfGetSnapshot(mProcessedSnapshotNum, into))
            return into;
    }
    return nullptr;
}

// Moves the pair mSnap and mNextSnap forward until mTime lies between their server times. With
// snapshots at 1.0, 1.1, 1.2 and 1.3 and mTime at 1.25, it transitions twice and stops with 1.2 as
// current and 1.3 as next.
void CClientGame::mfProcessSnapshots()
{
    const SClientSnapshot& last = gClient.mClParse.mLastPacket;
    mLatestSnapshotTime = last.serverTime;
    if (last.messageNum != mLatestSnapshotNum)
    {
        if (last.messageNum < mLatestSnapshotNum)
            gpSystem->mfPrintf(3, "CurSnapshotNum < LatestSnapshotNum (%d < %d)\n", last.messageNum,
                               mLatestSnapshotNum);
        mLatestSnapshotNum = last.messageNum;
    }
    // A frame with flag 0x1 is read but cannot become the first one. If none is usable the method
    // returns with mSnap still null, so nothing that reads mSnap may run after it without a test.
    while (!mSnap)
    {
        SClientFrame* f = mfReadNextSnapshot();
        if (!f)
            return;
        if (!(f->flags & 0x1))
            mfSetInitialSnapshot(f);
    }
    for (;;)
    {
        if (!mNextSnap)
        {
            SClientFrame* f = mfReadNextSnapshot();
            // Running out of snapshots is a normal end: mNextSnap stays null and objects are drawn
            // from the current snapshot alone.
            if (!f)
                break;
            mfSetNextSnapshot(f);
            if (f->serverTime < mSnap->serverTime)
                gpSystem->mfPrintf(3, "Negative serverTime\n");
        }
        // The window includes its start and excludes its end, so a time equal to mNextSnap's makes
        // that snapshot the current one.
        if (mSnap->serverTime <= mTime && mTime < mNextSnap->serverTime)
            break;
        mfTransitionSnapshot();
    }
    if (!mSnap)
        gpSystem->mfFatal("Assert: Norva fatal error <mSnap != NULL>. Module: <engine/client/ClientGame/CGPackets>");
    // Time may not lie before the current snapshot, or the interpolation fraction would become
    // negative.
    if (mTime < mSnap->serverTime)
        mTime = mSnap->serverTime;
    if (mNextSnap && !(mNextSnap->serverTime > mTime))
        gpSystem->mfFatal("Assert: Norva fatal error <mNextSnap->serverTime > mTime>");
}

// Puts the first snapshot straight into mCurrent, since there is no earlier state to blend from.
// mSnap and mClientNum are set first because the player lookup and mfResetObject depend on them.
void CClientGame::mfSetInitialSnapshot(SClientFrame* frame)
{
    mSnap = frame;
    mClientNum = frame->ps.numObj;
    mPlayerObject = mfObjectNum(mClientNum);
    mfSendUserInfo();
    PlayerStateToObjectState(&frame->ps, &mPlayerObject->mCurrent, 0);
    mPlayerObject->mCurrent.ModIndex = frame->ps.ModIndex;
    mfLocalSpawn();
    mfBuildClipLists();
    for (int i = 0; i < frame->numObjects; i++)
    {
        const SObjectState& s = frame->objects[i];
        CCObject* o = mfObjectNum(s.Id);
        o->mCurrent = s;
        o->mbInSnapshot = 1;
        o->mbInterpolate = 0;
        // Reset comes after the copy because it takes position, angles and kind from mCurrent.
        mfResetObject(o);
        mfCheckEvents(o);
    }
}

// Fills mNext only and leaves mCurrent alone, so that each object can be drawn between the two
// states until mfTransitionSnapshot makes the new one current.
void CClientGame::mfSetNextSnapshot(SClientFrame* frame)
{
    mNextSnap = frame;
    PlayerStateToObjectState(&frame->ps, &mPlayerObject->mNext, 0);
    mPlayerObject->mbInterpolate = 1;
    for (int i = 0; i < frame->numObjects; i++)
    {
        const SObjectState& s = frame->objects[i];
        CCObject* o = mfObjectNum(s.Id);
        o->mNext = s;
        // RFX_TELEPORT is a toggle: a change in either direction, 0 to 1 or 1 to 0, marks a jump,
        // while 1 to 1 does not. Such an object, or one absent from the current snapshot, must not
        // slide across the map.
        o->mbInterpolate = o->mbInSnapshot &&
                           ((o->mCurrent.renderfx ^ s.renderfx) & RFX_TELEPORT) == 0;
    }
    // Player states of two different clients, or on either side of a change of flag 0x4, are not
    // to be blended.
    if (mSnap->ps.numObj != frame->ps.numObj || ((mSnap->flags ^ frame->flags) & 0x4))
        mNoLerp = 1;
    else
        mNoLerp = 0;
    mfLocalSpawn();
    mfBuildClipLists();
}

// Makes the next snapshot current. Both must exist, and mNextSnap is null afterwards, which lets
// mfProcessSnapshots read another.
void CClientGame::mfTransitionSnapshot()
{
    if (!mSnap)
        gpSystem->mfFatal("Assert: Norva fatal error <mSnap>");
    if (!mNextSnap)
        gpSystem->mfFatal("Assert: Norva fatal error <mNextSnap>");
    if (mSnap->ps.persistant[5] != mNextSnap->ps.persistant[5])
        mfPlayerSpawn(mPlayerObject);
    // All old objects are cleared first, then mfTransitionObject marks those of the new snapshot.
    // Going from objects 3 and 7 to 7 and 9 leaves 3 unmarked, so it will not interpolate if it
    // appears again later.
    for (int i = 0; i < mSnap->numObjects; i++)
        mfObjectNum(mSnap->objects[i].Id)->mbInSnapshot = 0;
    // The old frame is still readable below, as its buffer is reused only by the next
    // mfReadNextSnapshot.
    SClientFrame* old = mSnap;
    mSnap = mNextSnap;
    mClientNum = mSnap->ps.numObj;
    mPlayerObject = mfObjectNum(mClientNum);
    PlayerStateToObjectState(&mSnap->ps, &mPlayerObject->mCurrent, 0);
    mPlayerObject->mbInterpolate = 0;
    for (int i = 0; i < mSnap->numObjects; i++)
        mfTransitionObject(mfObjectNum(mSnap->objects[i].Id));
    mNextSnap = nullptr;
    if ((old->ps.rfFlags ^ mSnap->ps.rfFlags) & RFX_TELEPORT)
        mSnapJump = 1;
    if (gClient.mPlaying || (mSnap->ps.pm_flags & 0x1000) || cg_NoPredict.mnValue)
        mfTransitionPlayerState(&mSnap->ps, &old->ps);
    mfBuildClipLists();
}

// Compares mCurrent with mNext to find what changed, then overwrites mCurrent. The comparisons
// must stay ahead of the copy.
void CClientGame::mfTransitionObject(CCObject* o)
{
    int weaponChange = 0;
    if (o->mNext.eCLOBType == CLOB_PLAYER)
    {
        if (o->mCurrent.spawncount != o->mNext.spawncount)
            mfPlayerSpawn(o);
        // A negative weapon_switch means no switch is requested, so a change from 3 to -1 alone
        // starts nothing.
        if (o->mCurrent.weapon != o->mNext.weapon ||
            (o->mCurrent.weapon_switch != o->mNext.weapon_switch && (signed char)o->mNext.weapon_switch >= 0))
            weaponChange = 1;
    }
    if ((o->mNext.renderfx ^ o->mCurrent.renderfx) & RFX_TELEPORT)
        mfBindEffector(o, 76);
    o->mbInSnapshot = 1;
    o->mCurrent = o->mNext;
    // Started only after the copy, because mfStartWeaponAnimations reads the new weapon fields
    // from mCurrent.
    if (weaponChange)
        mfStartWeaponAnimations(o);
    // mbInterpolate still holds the answer from mfSetNextSnapshot: zero means new or teleported,
    // so the client-side history is dropped.
    if (!o->mbInterpolate)
        mfResetObject(o);
    o->mbInterpolate = 0;
    mfCheckEvents(o);
}

void CClientGame::mfResetObject(CCObject* o)
{
    o->mTrailTime = mSnap ? mSnap->serverTime : 0;
    o->mLastEvent = 32;
    // A zero mPrevTime tells mfUpdatePlayer that there is no earlier position, so velocity
    // restarts at zero and not at the speed of the jump.
    o->mPickupTime = o->mFireTime = o->mPrevTime = 0;
    if (o->mCurrent.renderfx & RFX_OWNEFFECTOR)
        o->mfReleaseEffector();
    memcpy(o->mLerpOrigin, o->mCurrent.tPos.trBase, sizeof o->mLerpOrigin);
    memcpy(o->mLerpAngles, o->mCurrent.tAngles.trBase, sizeof o->mLerpAngles);
    if (o->mCurrent.eCLOBType == CLOB_PLAYER)
        mfPlayerReset(o);
}

// ---------------------------------------------------------------- objects of a frame

static void RotationAxis(float yaw, float angles[3], float axis[3][3])
{
    // Builds a yaw-only rotation both as angles and as axes. AnglesToAxes yields a right vector,
    // while axis[1] holds left, hence the negation below.
    angles[0] = 0;
    angles[1] = yaw;
    angles[2] = 0;
    float right[3];
    AnglesToAxes(angles, axis[0], right, axis[2]);
    for (int i = 0; i < 3; i++)
        axis[1][i] = -right[i];
}

void CClientGame::mfAddPackObjects()
{
    // The fraction runs from 0 at mSnap to 1 at mNextSnap: times 10.0 and 10.1 with mTime 10.05
    // give 0.5. Equal server times would divide by zero, so they count as 0, like a missing next
    // snapshot.
    TRACE_TRY
    if (mNextSnap && mNextSnap->serverTime != mSnap->serverTime)
        mFrameInterpolation = (mTime - mSnap->serverTime) / (mNextSnap->serverTime - mSnap->serverTime);
    else
        mFrameInterpolation = 0;
    // The server's clock can be any float: taken as the wire's floats are.
    const int m = NetTruncToInt(mTime * 1000);
    // The factors are 360/2048 and 360/1024, so a full turn takes 2.048 or 1.024 seconds. At m =
    // 512 the slow angle is 90 and the fast one 180.
    RotationAxis((m % 2048) * 0.17578125f, mSlowAngles, mSlowAxis);
    RotationAxis((m % 1024) * 0.3515625f, mFastAngles, mFastAxis);

    CCObject* p = mPlayerObject;
    // The local player is drawn from mPS, which replaces the state the snapshot gave it.
    PlayerStateToObjectState(&mPS, &p->mCurrent, 0);
    p->mCurrent.Id = mClientNum;
    if (mPS.loopSound)
        gClientLink.mpfnSoundPlay(mPS.loopSound, -1, mClientNum, 209, mPS.origin, nullptr, nullptr, 1, 0);
    p->mCurrent.ModIndex = mPS.ModIndex;
    p->mCurrent.ModIndex2 = mPS.ModIndex2;
    memcpy(p->mCurrent.ModGroupEfs, mPS.ModGroupEfs, sizeof p->mCurrent.ModGroupEfs);
    CCObject::mfAddToScene(p, 0);
    for (int i = 0; i < mSnap->numObjects; i++)
        CCObject::mfAddToScene(mfObjectNum(mSnap->objects[i].Id), 0);
    TRACE_CATCH("CClientGame::mfAddPackObjects")
}

// Gives the drawn position in one of two ways: a blend of both snapshots for trajectory type 2, or
// the object's own trajectory evaluated at mTime.
void CCObject::mfCalcLerpPositions()
{
    CClientGame& g = gcCLG;
    if (mbInterpolate && mCurrent.tPos.trType == 2)
    {
        mfInterpolate();
        return;
    }
    CClientGame::mfEvalTrajectory(&mCurrent.tPos, g.mTime, mLerpOrigin);
    CClientGame::mfEvalTrajectory(&mCurrent.tAngles, g.mTime, mLerpAngles);
    mbAtOrigin = 1;
    // One component beyond 0.031, in position or angles, is enough to clear mbAtOrigin.
    for (int i = 0; i < 3; i++)
        if (fabsf(mLerpOrigin[i]) > 0.031f || fabsf(mLerpAngles[i]) > 0.031f)
            mbAtOrigin = 0;
    if (this != g.mPlayerObject && g.mSnap)
    {
        float moved[3];
        // The snapshot describes the ground object at its server time, so the result is corrected
        // up to mTime. The local player is left out.
        g.mfAdjustForMover(mLerpOrigin, mCurrent.groundObjectNum, g.mSnap->serverTime, g.mTime, moved);
        memcpy(mLerpOrigin, moved, sizeof moved);
    }
}

void CCObject::mfInterpolate()
{
    CClientGame& g = gcCLG;
    if (!g.mNextSnap)
        gpSystem->mfFatal("Assert: Norva fatal error <gcCLG.mNextSnap != NULL>");
    const float f = g.mFrameInterpolation;
    float p0[3], p1[3], a0[3], a1[3];
    // Each end is evaluated at its own snapshot's time, then blended: 100 and 110 with f = 0.5
    // give 105. Angles need LerpAngleDeg, since a plain blend of 350 and 10 would point to 180.
    CClientGame::mfEvalTrajectory(&mCurrent.tPos, g.mSnap->serverTime, p0);
    CClientGame::mfEvalTrajectory(&mNext.tPos, g.mNextSnap->serverTime, p1);
    CClientGame::mfEvalTrajectory(&mCurrent.tAngles, g.mSnap->serverTime, a0);
    CClientGame::mfEvalTrajectory(&mNext.tAngles, g.mNextSnap->serverTime, a1);
    for (int i = 0; i < 3; i++)
    {
        mLerpOrigin[i] = p0[i] + f * (p1[i] - p0[i]);
        mLerpAngles[i] = LerpAngleDeg(a0[i], a1[i], f);
    }
}

void CCObject::mfAddToScene(CCObject* o, int local)
{
    CClientGame& g = gcCLG;
    o->mbAtOrigin = 0;
    // A local object's lerp position is not computed here; it must already be set or be set by its
    // routine.
    if (!local)
        o->mfCalcLerpPositions();
    // Effects run ahead of the tests below, so a picked-up object still gets them although it is
    // not drawn.
    g.mfObjectEffects(o, local);
    if (o->mCurrent.renderfx & RFX_PICKEDUP)
        return;
    if (!g.mfEffectorLife(o, local))
        return;
    switch (o->mCurrent.eCLOBType)
    {
    case CLOB_FREE:
    case CLOB_JUMPPAD:
    case CLOB_TELEPORTER:
        return;
    case CLOB_PLAYER:
        g.mfPlayerUpdate(o);
        o->mfSetIdentityAxis();
        break;
    case CLOB_ITEM:
        // The axes are built before the object is handed on for drawing.
        o->mfAxisFromAngles();
        g.mfItemUpdate(o);
        break;
    case CLOB_DEBRIS:
    case CLOB_MISSILE:
    case CLOB_SHOCKRING:
    case CLOB_SHOCKSHOT:
        g.mfSimulated(o, local);
        break;
    default:
        o->mfAxisFromAngles();
        g.mfAddSceneObject(o);
        break;
    }
    if (o->mnSpawnFlags & 0x100)
    {
        // The radius shrinks linearly from 200. With mFadeScale 2 it is 100 after 0.25 seconds and
        // the light is gone after 0.5.
        const float r = (1 - (g.mTime - o->mStartTime) * o->mFadeScale) * 200;
        if (r > 0)
        {
            // Colour is packed with the first component in the low byte; the unsigned type keeps
            // the shifts free of sign bits.
            const unsigned c = (unsigned)o->mCurrent.icolor;
            g.mfAddLight(o->mLerpOrigin, r, (c & 255) / 255.0f, ((c >> 8) & 255) / 255.0f,
                         ((c >> 16) & 255) / 255.0f);
        }
    }
}

// ---------------------------------------------------------------- impacts

void CClientGame::mfBounceTrajectory(CCObject* o, const STrace* tr)
{
    const float frameTime = mTime - mPrevTime;
    // The hit time is the previous frame's time plus the travelled share: 2.0 to 2.1 with fraction
    // 0.5 gives 2.05. The velocity must be that at impact, not at the frame's end.
    const float hitTime = tr->fraction * frameTime + (mTime - frameTime);
    float v[3];
    mfEvalTrajectoryDelta(&o->mCurrent.tPos, hitTime, v);
    const float* n = tr->plane.normal;
    const float d = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
    // Mirrors the velocity on the plane, then damps it. Velocity (100, 0, -200) on a floor with
    // factor 0.5 has d = -200 and becomes (50, 0, 100).
    for (int i = 0; i < 3; i++)
        o->mCurrent.tPos.trDelta[i] = (v[i] - 2 * d * n[i]) * o->mBounceFactor;
    memcpy(o->mCurrent.tPos.trBase, tr->endpos, sizeof o->mCurrent.tPos.trBase);
    o->mCurrent.tPos.trTime = mTime;
    // Ends the bouncing when the object is stuck in solid or leaves an upward-facing surface at
    // less than 40 units per second, which would otherwise go on in ever smaller hops.
    if (tr->allsolid || (n[2] > 0 && o->mCurrent.tPos.trDelta[2] < 40))
        o->mCurrent.tPos.trType = 1;
}

void CClientGame::mfGlanceTrajectory(CCObject* o, const STrace* tr)
{
    if (tr->allsolid)
    {
        o->mCurrent.eCLOBType = CLOB_FREE;
        return;
    }
    const float frameTime = mTime - mPrevTime;
    const float hitTime = tr->fraction * frameTime + (mTime - frameTime);
    float v[3];
    mfEvalTrajectoryDelta(&o->mCurrent.tPos, hitTime, v);
    const float h = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float* n = tr->plane.normal;
    // The cosine between velocity and surface normal: -1 is head-on, 0 is along the surface. A
    // zero speed keeps 0 and avoids the division.
    float c = 0;
    if (h > 0)
        c = (v[0] * n[0] + v[1] * n[1] + v[2] * n[2]) / h;
    // Impacts strictly between the two limits end the object. Shallower ones slide on, steeper
    // ones rebound.
    if (!(c <= -0.9f || c >= -0.6f))
    {
        o->mCurrent.eCLOBType = CLOB_FREE;
        return;
    }
    float nv[3];
    const float vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
    if (c >= -0.9f)
    {
        // Slides along the surface at 0.98 of the speed plus a lift of 0.2 along the normal.
        // Velocity (960, 0, -280) on a floor has speed 1000 and c = -0.28, and becomes (980, 0,
        // 200).
        float slide[3];
        for (int i = 0; i < 3; i++)
            slide[i] = v[i] - vn * n[i];
        float len = sqrtf(slide[0] * slide[0] + slide[1] * slide[1] + slide[2] * slide[2]);
        for (int i = 0; i < 3; i++)
            nv[i] = (len > 0 ? slide[i] / len : 0) * 0.98f * h + n[i] * 0.2f * h;
    }
    else
    {
        for (int i = 0; i < 3; i++)
            nv[i] = v[i] - 2 * vn * n[i];
        memcpy(o->mPrevOrigin, tr->endpos, sizeof o->mPrevOrigin);
    }
    memcpy(o->mCurrent.tPos.trBase, tr->endpos, sizeof o->mCurrent.tPos.trBase);
    memcpy(o->mCurrent.tPos.trDelta, nv, sizeof nv);
    o->mCurrent.tPos.trTime = mTime;
    // The drawn position is moved too, so this frame shows the object at the impact and not beyond
    // it.
    memcpy(o->mLerpOrigin, tr->endpos, sizeof o->mLerpOrigin);
}
