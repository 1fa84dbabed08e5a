// Prediction of the local player: the unacknowledged commands replayed
// through the shared movement code with the client's trace, the prediction
// error, movers carrying the player, triggers, and the player-state
// transition.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/Model.h"
#include <cmath>
#include <cstring>

namespace {

// The movement code takes a plain function pointer, so the member call goes through the global
// client game.
int ClientPointContents(const float* point) { return gcCLG.mfPointContents(point); }

// Copies everything from PS_CLIENT_TAIL to the end of the structure. The layout matters: a field
// placed behind that offset survives the rebasing in mfPredictPlayerState, one before it is taken
// from the snapshot.
void RestoreTail(PlayerState* to, const PlayerState* from)
{
    memcpy(reinterpret_cast<char*>(to) + PS_CLIENT_TAIL, reinterpret_cast<const char*>(from) + PS_CLIENT_TAIL,
           sizeof(PlayerState) - PS_CLIENT_TAIL);
}

// Returns null for handle 0, a handle out of range, a model that isn't a brush, or one without a
// head node, so callers can trace against the result directly.
CModel* ObjectBrushModel(const CCObject* o)
{
    const int h = o->mCurrent.ModIndex;
    if (!gpppModels || !*gpppModels || !gpNumModels || h <= 0 || h >= *gpNumModels)
        return nullptr;
    CModel* m = (*gpppModels)[h];
    return m && m->mType == eMOD_brush && m->mnHeadNode ? m : nullptr;
}

} // namespace

void CClientGame::mfPredictPlayerState()
{
    // Cleared on each call; mfTouchTriggers sets it again while a replayed command still touches a
    // teleporter.
    mHideWorld = 0;
    if (!mSnap)
        return;
    if (!mPredictInit)
    {
        mPredicted = mSnap->ps;
        mPredictInit = 1;
    }
    if (cg_NoPredict.mnValue || gClient.mPlaying || (mSnap->ps.pm_flags & 0x1000))
    {
        // The newest command steers the view unless gClient.mPlaying is set; then the angles are
        // blended from the snapshots too.
        mfInterpolatePlayerState(!gClient.mPlaying);
        mPS = mPredicted;
        return;
    }

    SPlayerMove move = {};
    move.ps = &mPredicted;
    move.clientSide = 1;
    move.tracemask = 0x2010103;
    move.caller = 0;
    move.trace = PlayerMoveTrace;
    move.pointcontents = ClientPointContents;
    // Kept before mPredicted is rebased: the error measurement, the restored tail and the
    // transition all compare with the last prediction.
    const PlayerState old = mPredicted;

    CClientInput& in = gClient.mInput;
    const int n = in.mNumUCmd;
    SUCmd oldest, latest;
    in.mfGetUCmd(n - CG_CMD_MASK, &oldest);
    in.mfGetUCmd(n, &latest);
    // If even the oldest command still held is newer than the snapshot's last executed one,
    // commands in between are gone and a replay would skip movement.
    if (oldest.time > mSnap->ps.commandTime && oldest.time < mTime)
    {
        mPS = mPredicted;
        return;     // the ring overflowed: the last prediction stays
    }

    // The newer snapshot leaves fewer commands to replay, but it is used only when nothing forbids
    // blending towards it.
    const SClientFrame* base = mNextSnap && !mNoLerp && !mSnapJump ? mNextSnap : mSnap;
    mPredicted = base->ps;
    mPhysicsTime = base->serverTime;
    RestoreTail(&mPredicted, &old);

    int ran = 0;
    for (int k = n - CG_CMD_MASK; k <= n; k++)
    {
        SUCmd cmd;
        in.mfGetUCmd(k, &cmd);
        // Skips commands the base state already contains, and ring entries stamped later than the
        // newest command.
        if (!(cmd.time > mPredicted.commandTime) || cmd.time > latest.time)
            continue;
        // The replay has reached the command time at which the last prediction ended, before
        // running anything newer. Both states now describe the same moment, so a difference in
        // origin is prediction error.
        if (mPredicted.commandTime == old.commandTime)
        {
            if (mSnapJump)
            {
                memset(mPredictError, 0, sizeof mPredictError);
                mSnapJump = 0;
            }
            else
            {
                float adjusted[3], delta[3];
                // The old origin was already carried along by its mover up to the previous frame's
                // time, so the new one is carried there too; otherwise a ride on a lift would
                // count as error.
                mfAdjustForMover(mPredicted.origin, mPredicted.groundObjectNum, mPhysicsTime, mPrevTime, adjusted);
                for (int i = 0; i < 3; i++)
                    delta[i] = old.origin[i] - adjusted[i];
                const float len = sqrtf(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
                if (len > 0.1f)
                {
                    const float d = cg_ErrorDecay.mValue;
                    // What remains of the earlier error is faded before the new one is added. With
                    // a decay of 0.1 and 0.04 seconds gone, f is 0.6, so an error of 10 becomes 6
                    // plus delta. A decay of 0 or less drops the old error at once.
                    float f = d > 0 ? (d - (mTime - mErrorTime)) / d : 0;
                    if (f < 0)
                        f = 0;
                    for (int i = 0; i < 3; i++)
                        mPredictError[i] = mPredictError[i] * f + delta[i];
                    mErrorTime = mPrevTime;
                }
            }
        }
        move.cmd = cmd;
        gPlayerMove.mfPlayerMove(&move);
        // Runs after each command, not once per frame, so a trigger crossed midway counts and a
        // jump pad's velocity feeds the next command. It needs the box in move, which starts
        // zeroed, so it must follow the movement.
        mfTouchTriggers(&move);
        ran++;
    }
    mnPredictedCommands = ran;
    if (ran)
    {
        float moved[3];
        mfAdjustForMover(mPredicted.origin, mPredicted.groundObjectNum, mPhysicsTime, mTime, moved);
        memcpy(mPredicted.origin, moved, sizeof moved);
        // The transition may overwrite its old state, so it gets a copy.
        PlayerState o = old;
        mfTransitionPlayerState(&mPredicted, &o);
    }
    gClientLink.mbOnGround = mPredicted.groundObjectNum != CG_NO_GROUND;
    mPS = mPredicted;
}

void CClientGame::mfInterpolatePlayerState(int useCommandAngles)
{
    mPredicted = mSnap->ps;
    if (useCommandAngles)
    {
        SUCmd cmd;
        gClient.mInput.mfGetUCmd(gClient.mInput.mNumUCmd, &cmd);
        // Done before the early return below, so the view follows the input even without a second
        // snapshot.
        gPlayerMove.mfUpdateViewAngles(&mPredicted, &cmd);
    }
    // Equal server times would make the fraction below divide by zero.
    if (!mNextSnap || mNoLerp || mNextSnap->serverTime == mSnap->serverTime)
        return;
    const PlayerState& a = mSnap->ps;
    const PlayerState& b = mNextSnap->ps;
    const float f = (mTime - mSnap->serverTime) / (mNextSnap->serverTime - mSnap->serverTime);
    int next = b.bobCycle;
    // The cycle wraps at 256. From 250 to 4 the target becomes 260, so halfway gives 255 instead
    // of running backwards to 127.
    if (next < a.bobCycle)
        next += 256;
    mPredicted.bobCycle = a.bobCycle + (int)(f * (next - a.bobCycle));
    for (int i = 0; i < 3; i++)
    {
        mPredicted.origin[i] = a.origin[i] + f * (b.origin[i] - a.origin[i]);
        mPredicted.velocity[i] = a.velocity[i] + f * (b.velocity[i] - a.velocity[i]);
        if (!useCommandAngles)
            mPredicted.viewangles[i] = LerpAngleDeg(a.viewangles[i], b.viewangles[i], f);
    }
}

void CClientGame::mfAdjustForMover(const float* in, int ground, float fromTime, float toTime, float* out)
{
    // Copied first so that out is valid on each early return. The two arrays must not overlap.
    memcpy(out, in, sizeof(float) * 3);
    if (ground <= 0 || ground >= CG_NO_GROUND || !mpObjects[ground])
        return;
    const CCObject* o = mpObjects[ground];
    if (o->mCurrent.eCLOBType != CLOB_MOVER)
        return;
    float a[3], b[3];
    mfEvalTrajectory(&o->mCurrent.tPos, fromTime, a);
    mfEvalTrajectory(&o->mCurrent.tPos, toTime, b);
    // Only the mover's translation is added: a lift rising from 64 to 70 between the two times
    // lifts the player by 6. Its rotation is not applied.
    for (int i = 0; i < 3; i++)
        out[i] = in[i] + (b[i] - a[i]);
}

void CClientGame::mfTouchTriggers(SPlayerMove* move)
{
    PlayerState* ps = move->ps;
    if (ps->stats[0] <= 0 || (ps->ePM != 0 && ps->ePM != 2))
        return;
    for (int i = 0; i < mnTriggers; i++)
    {
        CCObject* o = mpTriggers[i];
        if (o->mCurrent.eCLOBType == CLOB_ITEM)
        {
            if (ps->ePM != 2)
                mfPredictItemPickup(o);
            continue;
        }
        CModel* m = ObjectBrushModel(o);
        if (!m || !gWorld.mcpModel)
            continue;
        float origin[3];
        mfEvalTrajectory(&o->mCurrent.tPos, mPhysicsTime, origin);
        // Start and end are the same point, so this is an overlap test and startsolid is its
        // answer. The trigger is placed where it stands at the physics time.
        STrace tr = gWorld.mfTransformedBoxTrace(ps->origin, ps->origin, move->mins, move->maxs, m->mnHeadNode, -1,
                                                 origin, o->mLerpAngles, m->mnIndex);
        if (!tr.startsolid)
            continue;
        if (o->mCurrent.eCLOBType == CLOB_TELEPORTER)
            mHideWorld = 1;
        else if (o->mCurrent.eCLOBType == CLOB_JUMPPAD && ps->ePM == 0 && ps->powerups[0] == 0)
        {
            const float* push = o->mCurrent.origin2;
            const float len = sqrtf(push[0] * push[0] + push[1] * push[1] + push[2] * push[2]);
            // A zero push counts as slow without being normalised.
            const float along = len > 0 ? (ps->velocity[0] * push[0] + ps->velocity[1] * push[1] +
                                           ps->velocity[2] * push[2]) / len
                                        : 0;
            // The event is added only when the player isn't already moving fast along the push.
            // With a push of 800 straight up, the first touch adds it; the next command then
            // starts near 800 and stays silent.
            if (along < 500)
                gPlayerMove.mfAddPredictableEvent(61, 0, ps);
            memcpy(ps->velocity, push, sizeof ps->velocity);
        }
    }
}

void CClientGame::mfPredictItemPickup(CCObject* item)
{
    PlayerState& ps = mPredicted;
    if (cg_NoPredictItems.mnValue || !PlayerTouchesItem(&ps, &item->mCurrent, mTime))
        return;
    // Several commands of one frame can touch the same item. The first one predicted the pickup,
    // so later ones only keep the item marked and add no second event.
    if (item->mPickupTime == mTime)
    {
        item->mCurrent.renderfx |= RFX_PICKEDUP;
        return;
    }
    SGameItem* row = mfFindItemByModel(item->mCurrent.ModIndex);
    const int n = ItemIndex(row);
    if (!row || n < 0)
        return;
    // Used as an index into the ammo counts, so a tag outside 0 to 15 falls back to 0.
    const int tag = row->tag >= 0 && row->tag < 16 ? row->tag : 0;
    switch (row->kind)
    {
    case IT_AMMO:
        if (ps.ammo[tag] >= row->maximum)
            return;
        break;
    case IT_HEALTH:
        if (ps.stats[0] >= row->maximum)
            return;
        break;
    case IT_ARMOR:
        if (ps.stats[4] >= (GameTestMode() ? 500 : 200))
            return;
        break;
    case IT_WEAPON:
    {
        const SGameItem* ammo = row->ammo ? FindItemByClassname(row->ammo) : nullptr;
        // An owned weapon is left alone only if its ammo is full or it names no ammo item. Just
        // the first 16 item indices have a bit in stats[7].
        if (n < 16 && (ps.stats[7] & (1 << n)) && (!ammo || ps.ammo[tag] >= ammo->maximum))
            return;
        break;
    }
    case IT_FLAG:
        if ((row->tag == 3 && ps.persistant[2] == 2) || (row->tag == 2 && ps.persistant[2] == 1))
            return;
        break;
    }
    // Reached only when no case above refused. Health, armor and ammo counts are not raised here;
    // a weapon alone changes the state, by its owned bit and a first round.
    gPlayerMove.mfAddPredictableEvent(59, n, &ps);
    item->mCurrent.renderfx |= RFX_PICKEDUP;
    item->mPickupTime = mTime;
    if (row->kind == IT_WEAPON && n < 16)
    {
        ps.stats[7] |= (short)(1 << n);
        if (ps.ammo[tag] == 0)
            ps.ammo[tag] = 1;
    }
}

void CClientGame::mfTransitionPlayerState(PlayerState* now, PlayerState* old)
{
    if (now->numObj != old->numObj)
    {
        // The state now belongs to another object. Making old equal to now keeps the comparisons
        // below from reporting false changes, and mSnapJump makes the next prediction clear its
        // error instead of smoothing across the jump.
        mSnapJump = 1;
        *old = *now;
    }
    if (now->damageEvent != old->damageEvent && now->damageCount)
        mfDamageFeedback(now->damageYaw, now->damagePitch, now->damageCount);
    if (now->ePM != 5)
        mfPainFromState(now, old);
    mfPlayerStateEvents(now, old);
    // The bit is toggled, not raised, so a change in either direction counts as a teleport.
    if ((now->rfFlags ^ old->rfFlags) & RFX_TELEPORT)
        if (mPlayerObject)
            mfBindEffector(mPlayerObject, 76);
    if (now->viewheight != old->viewheight)
    {
        mDuckTime = mTime;
        // Signed: going from a view height of 40 to 12 stores -28, and standing up again stores
        // 28.
        mDuckChange = now->viewheight - old->viewheight;
    }
    if (now->stats[1] != old->stats[1] && now->stats[1] >= 0 && mPlayerObject)
    {
        mPlayerObject->mPendingWeapon = now->stats[1];
        mWeaponState.stats[1] = now->stats[1];
        mWeaponState.weapon_switchto = now->stats[1];
        mfStartWeaponAnimations(mPlayerObject);
        mPlayerObject->mFireTime = 0;
    }
    if (now->stats[2] != old->stats[2])
        mWeaponState.stats[2] = now->stats[2];
}
