// The local player's damage feedback (view kick and screen blood) and the
// gibs of a dead player.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/App/Variable.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

float Rand01() { return (float)(rand() & 32767) * 3.05185e-05f; }
// Rand01 gives 0 to about 1 with both ends reachable, so the result runs evenly from -range to
// +range; Crand(250) lies between -250 and 250.
float Crand(float range) { return (Rand01() * 2 - 1) * range; }

} // namespace

void CClientGame::mfDamageFeedback(int yaw, int pitch, int count)
{
    mDamageClock = mTime;
    const int health = mPS.stats[0];
    // Weaker players are kicked harder: at health 80 a count of 12 gives 6, below 40 the count is
    // taken whole. That branch also keeps a health of 0 out of the division.
    const float f = health < 40 ? 1.0f : 40.0f / (float)health;
    float kick = (float)count * f;
    if (kick < 5)
        kick = 5;
    if (kick > 10)
        kick = 10;
    // Both bytes at 255 mean damage without a direction: the view only pitches and the blood sits
    // in the centre.
    if (yaw == 255 && pitch == 255)
    {
        mDamagePitch = -kick;
        mDamageRoll = 0;
        mDamageX = mDamageY = 0;
    }
    else
    {
        // A byte spans the full circle in 255 steps, so a yaw of 51 becomes 72 degrees.
        const float angles[3] = { pitch * 360.0f / 255, yaw * 360.0f / 255, 0 };
        float fwd[3], right[3], up[3];
        AnglesToAxes(angles, fwd, right, up);
        const float d[3] = { -fwd[0], -fwd[1], -fwd[2] };
        auto Dot = [&](const float* v) { return d[0] * v[0] + d[1] * v[1] + d[2] * v[2]; };
        const float side = Dot(mViewAxis[1]), front = Dot(mViewAxis[0]), upward = Dot(mViewAxis[2]);
        mDamageRoll = side * kick;
        mDamagePitch = -front * kick;
        // The floor of 0.1 avoids dividing by zero and bounds the offset when the hit comes from
        // the side or from behind.
        mDamageX = -side / (front > 0.1f ? front : 0.1f);
        const float flat = sqrtf(side * side + front * front);
        mDamageY = upward / (flat > 0.1f ? flat : 0.1f);
    }
    mDamageKick = kick;
    mDamageEnd = mTime + 0.5f;
    // Stamped with the snapshot's time, not the client's, so mfScreenBlood can see a slightly
    // negative age and has to accept it.
    mDamageTime = mSnap ? mSnap->serverTime : mTime;
}

void CClientGame::mfScreenBlood()
{
    if (mDamageKick == 0)
        return;
    const float t = mTime - mDamageTime;
    if (!(t > -0.1f && t < 0.5f))
        return;
    float at[3];
    // The sprite hangs 8 units before the eye. mDamageX was stored negated, so the minus here puts
    // the blood on the side of the damage.
    for (int i = 0; i < 3; i++)
        at[i] = mViewOrigin[i] + 8 * mViewAxis[0][i] + (-8 * mDamageX) * mViewAxis[1][i] + (8 * mDamageY) * mViewAxis[2][i];
    // The fade starts at 0.85 and reaches 0 after 0.425 seconds; a negative age is clamped back to
    // 0.85.
    float alpha = 0.85f - 2 * t;
    if (alpha < 0)
        alpha = 0;
    if (alpha > 0.85f)
        alpha = 0.85f;
    const float color[4] = { 1, 1, 1, alpha };
    // Flag 0x1000 makes mfAddSprites free the sprite after drawing it once, so this has to run
    // every frame while the blood shows.
    mfSpawnSprite(at, 22, 0x1000, 1, -1, 1.5f * mDamageKick, color);
}

void CClientGame::mfSpawnGibs(const float* p, int kind)
{
    if (!cg_Blood.mnValue || !cg_Gibs.mnValue)
        return;
    static const int kRows[2][8] = { { 24, 25, 26, 27, 26, 27, 28, 84 }, { 78, 79, 80, 81, 80, 81, 82, 83 } };
    if (kind < 0 || kind > 1)
        kind = 0;
    const float at[3] = { p[0], p[1], p[2] + 8 };
    for (int row : kRows[kind])
    {
        if (row < 0)
            break;
        const float v[3] = { Crand(250), Crand(250), Rand01() * 500 };
        mfSpawnGib(at, v, row, kind);
    }
}

int CClientGame::mfSpawnGib(const float* p, const float* velocity, int row, int machine)
{
    // Tested before an object is taken, so a row without media costs no pool entry. The return
    // value is machine in every case and doesn't tell whether a gib was made.
    if (!mfHasMedia(row))
        return machine;
    CCObject* o = mfNewLocalObject();
    if (!o)
        return machine;     // the pool is full: no gib
    MediaHandle* Media = mfMedia(row, -1, 1, 1);
    NASSERT(Media);
    NASSERT(Media->MediaType == eMT_Model);
    o->mCurrent.eCLOBType = CLOB_DEBRIS;
    o->mCurrent.ModIndex = Media->handle;
    o->mStartTime = mTime;
    o->mEndTime = mTime + 5 + Rand01() * 3;
    memcpy(o->mLerpOrigin, p, sizeof o->mLerpOrigin);
    o->mfSetIdentityAxis();
    STrajectory& tr = o->mCurrent.tPos;
    tr.trType = 6;
    tr.trTime = mTime;
    memcpy(tr.trBase, p, sizeof tr.trBase);
    memcpy(tr.trDelta, velocity, sizeof tr.trDelta);
    tr.trGravity = GetVariableValue("sv_gravity");
    o->mBounceFactor = 0.3f;
    o->mBounceSound = 33;
    o->mMarkRow = machine ? 88 : 19;
    o->mMarkSize = 16;
    return machine;
}

SCGSprite* CClientGame::mfBloodFlow(const float* p, const float* normal, int row)
{
    if (!cg_Blood.mnValue)
        return nullptr;
    const float color[4] = { 0.988235f, 0.988235f, 0.988235f, 1 };
    // Flag 0x10 widens the mark by 1 unit on each mfAddSprites pass, 0x2 turns it at random, and
    // 0x2000 has it laid down a last time when its 1.5 seconds end.
    SCGSprite* s = mfSpawnSprite(p, row, 0x2012, 1.5f, -1, 4, color);
    if (!s)
        return nullptr;
    s->mKind = SPK_MARK;
    // For a mark, mfAddSprites reads trBase as the surface normal, so the position mfSpawnSprite
    // put there is replaced. Flags 0x400 and 0x800 would read it as a position and must stay off.
    memcpy(s->mTraj.trBase, normal, sizeof s->mTraj.trBase);
    return s;
}
