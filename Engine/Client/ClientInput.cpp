// The client input: key states, user commands and the command ring.
#include "Engine/Client/ClientInput.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "System/Win32/InputDevices.h"
#include "System/Win32/Win32TrackerDriver.h"
#include "System/Win32/InputJoystick.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Turns key states, analog motion and trackers into one user command per client frame and keeps
// the newest commands in a ring for lookup by number. mfFrame times the frame, has mfCreateCmd
// fill the command, lets the joystick alter it, stores it and then writes the packet. Inside
// mfCreateCmd, pending kicks push the smoothers first, then the angles are turned and swayed, then
// movement and buttons are read. Reading a key consumes its events, so the order of reads matters.
// The sway lives inside mViewAngles, and mSwayOffset remembers how much of it to take out next
// time.
CVariable cl_upspeed       = { "cl_upspeed", "80", VF_SAVEGAME };
CVariable cl_forwardspeed  = { "cl_forwardspeed", "80", VF_SAVEGAME };
CVariable cl_backspeed     = { "cl_backspeed", "80", VF_SAVEGAME };
CVariable cl_sidespeed     = { "cl_sidespeed", "100", VF_SAVEGAME };
CVariable cl_movespeedkey  = { "cl_movespeedkey", "2.0", VF_SAVEGAME };
CVariable cl_yawspeed      = { "cl_yawspeed", "140", VF_SAVEGAME };
CVariable cl_pitchspeed    = { "cl_pitchspeed", "150", VF_SAVEGAME };
CVariable cl_anglespeedkey = { "cl_anglespeedkey", "1.5", VF_SAVEGAME };
CVariable cl_alwaysrun     = { "cl_alwaysrun", "0", VF_SAVEGAME };

static double HostTime()
{
    return gHostState.mflCurTime;
}

double (*gpfnInputClock)() = HostTime;

// One degree is 65536/360 units, so 90 becomes 16384. The narrowing to 16 bits drops whole turns:
// 270 gives 49152, which is stored as -16384, the same as -90.
short AngleToShort(float degrees)
{
    return (short)NetTruncToInt(degrees * 182.04445f);
}

void CClientInput::mfInit()
{
    CVariable* vars[] = { &cl_upspeed, &cl_forwardspeed, &cl_backspeed, &cl_sidespeed, &cl_movespeedkey,
                          &cl_yawspeed, &cl_pitchspeed, &cl_anglespeedkey, &cl_alwaysrun };
    // The registration check lets mfInit run again without registering a variable twice.
    for (CVariable* v : vars)
        if (!v->mfIsRegistered())
            v->mfRegister();
    mAimDrift.mfReset();
    mWeaponKick.mfReset();
    mBodySway.mfReset();
}

// Estimates the held share from the state bits alone, as no press times are kept: a press still
// held counts 0.5, a press and release 0.25, a release followed by a new press 0.75. A second read
// in the same command would lose the press and the analog amount, so read a key once per command.
float CClientInput::mfKeyState(SKeyButton* key)
{
    int down = key->mnState & KB_PRESSED, up = key->mnState & KB_RELEASED, held = key->mnState & KB_DOWN;
    float v;
    if (down && up)
        v = held ? 0.75f : 0.25f;
    else if (down)
        v = held ? 0.5f : 0;
    else if (up)
        v = 0;
    else
        v = held ? 1.0f : 0;
    key->mnState &= KB_DOWN;
    if (key->mAnalog != 0)
    {
        // Callers that turn the view multiply by the frame time, so dividing by it here makes the
        // turn independent of frame rate. At a yaw speed of 140, an amount of 100 turns 100 *
        // 0.0005 * 140 = 7 degrees before the speed key and zoom factors. The test avoids a
        // division by zero.
        if (mCmdFrameTime > 0)
            v += key->mAnalog * 0.0005f / mCmdFrameTime;
        key->mAnalog = 0;
    }
    return v;
}

void CClientInput::mfFrame()
{
    if (gClient.mState != 2)
        return;
    if (gClient.mSignon == 4)
    {
        double now = gpfnInputClock();
        mCmdFrameTime = (float)(now - mLastCmdTime);
        // A long stall would otherwise turn a held key into a huge jump of the view; at most 0.2
        // seconds count.
        if (mCmdFrameTime > 0.2f)
            mCmdFrameTime = 0.2f;
        mNumUCmd++;
        mLastCmdTime = now;
        CWin32TrackerDriver* head = gpTrackers[0];
        CWin32TrackerDriver* weapon = gpTrackers[1];
        if (weapon)
            weapon->mfRead();
        if (head && head->mfIsConnected())
        {
            head->mfRead();
            // A connected weapon tracker keeps the head from steering the view; the head's angles
            // then stay in mTrackerAngles only.
            if (!weapon || !weapon->mfIsConnected())
                memcpy(mViewAngles, mTrackerAngles, sizeof mViewAngles);
        }
        else
            memcpy(mTrackerAngles, mViewAngles, sizeof mTrackerAngles);
        SUCmd cmd;
        mfCreateCmd(&cmd);
        // Must follow mfCreateCmd, which zeroes the command before filling it.
        if (gpSystem && gpSystem->mpJoystick)
            gpSystem->mpJoystick->mfMove(&cmd);
        mCmds[mNumUCmd & CMD_MASK] = cmd;
    }
    // Runs before signon 4 too, when no new command has been made.
    gClient.mfWritePacket();
}

void CClientInput::mfCreateCmd(SUCmd* cmd)
{
    memset(cmd, 0, sizeof *cmd);
    if (gClient.mState != 2 || gClient.mSignon != 4)
        return;
    // A paused command carries only view and time. The keys are not read, so their events stay
    // pending for a later command.
    if (gClientLink.mbPaused)
    {
        for (int i = 0; i < 3; i++)
            cmd->viewangles[i] = AngleToShort(mViewAngles[i]);
        cmd->time = (float)gClient.mGameTime;
        return;
    }
    // Kicks change smoother velocities, and mfSway, called from mfAdjustAngles, advances those
    // smoothers; this order lets a kick act in the same command.
    mfApplyKicks();
    mfAdjustAngles(cmd);

    float side = 0, up, forward;
    // With strafe held, the turn keys move sideways and mfAdjustAngles leaves them unread, so
    // their events are still here to use.
    if (mStrafe.mnState & KB_DOWN)
    {
        side += cl_sidespeed.mValue * mfKeyState(&mTurnRight);
        side -= cl_sidespeed.mValue * mfKeyState(&mTurnLeft);
    }
    side += cl_sidespeed.mValue * mfKeyState(&mMoveRight);
    side -= cl_sidespeed.mValue * mfKeyState(&mMoveLeft);
    up = cl_upspeed.mValue * mfKeyState(&mMoveUp);
    up -= cl_upspeed.mValue * mfKeyState(&mMoveDown);
    forward = cl_forwardspeed.mValue * mfKeyState(&mMoveForward);
    forward -= cl_backspeed.mValue * mfKeyState(&mMoveBackward);

    int speed = (mSpeed.mnState & KB_DOWN) != 0;
    // The speed key inverts cl_alwaysrun: with it set, holding the key gives the unscaled speed.
    if (speed != (cl_alwaysrun.mValue != 0))
    {
        forward *= cl_movespeedkey.mValue;
        side *= cl_movespeedkey.mValue;
        up *= cl_movespeedkey.mValue;
    }
    // The moves travel as signed bytes. Running forward at the defaults gives 80 * 2 = 160, which
    // is sent as 127.
    auto Clamp = [](float v) -> signed char {
        if (v > 127) v = 127;
        if (v < -128) v = -128;
        return (signed char)NetTruncToInt(v);
    };
    cmd->forwardmove = Clamp(forward);
    cmd->sidemove = Clamp(side);
    cmd->upmove = Clamp(up);

    // The pressed bit makes a tap that began and ended between two commands still count. It is
    // cleared below by hand because these two keys do not go through mfKeyState.
    if (mFire.mnState & (KB_DOWN | KB_PRESSED))
        cmd->buttons |= 0x1;
    if (mJump.mnState & (KB_DOWN | KB_PRESSED))
        cmd->buttons |= 0x2;
    mFire.mnState &= ~KB_PRESSED;
    mJump.mnState &= ~KB_PRESSED;
    cmd->time = (float)gClient.mGameTime;
}

void CClientInput::mfAdjustAngles(SUCmd* cmd)
{
    float sway[3];
    // Has to come before the base angles are saved: for a living player it takes the previous sway
    // out of mViewAngles, and the new sway is added only after the keys have turned the view.
    mfSway(sway);
    mBasePitch = mViewAngles[0];
    mBaseYaw = mViewAngles[1];

    float s = mCmdFrameTime;
    if (mSpeed.mnState & KB_DOWN)
    {
        s *= cl_anglespeedkey.mValue;
        cmd->buttons &= ~0x10;
    }
    else
        cmd->buttons |= 0x10;
    s *= gClientLink.mViewSpeed;

    if (GetVariableValue("vr_InitTracker") == 0)
    {
        if (!(mStrafe.mnState & KB_DOWN))
        {
            mViewAngles[1] -= cl_yawspeed.mValue * s * mfKeyState(&mTurnRight);
            mViewAngles[1] += cl_yawspeed.mValue * s * mfKeyState(&mTurnLeft);
        }
        mViewAngles[0] -= cl_pitchspeed.mValue * s * mfKeyState(&mTurnUp);
        mViewAngles[0] += cl_pitchspeed.mValue * s * mfKeyState(&mTurnDown);
    }
    for (int i = 0; i < 3; i++)
        mViewAngles[i] += sway[i];
    if (mViewAngles[0] > mBasePitch + 90)
        mViewAngles[0] = mBasePitch + 90;
    if (mViewAngles[0] < mBasePitch - 90)
        mViewAngles[0] = mBasePitch - 90;
    for (int i = 0; i < 3; i++)
        cmd->viewangles[i] = AngleToShort(mViewAngles[i]);
}

void CClientInput::mfGetUCmd(int number, SUCmd* cmd)
{
    if (number > mNumUCmd)
    {
        gpSystem->mfPrintf(3, "CClientInput::mfGetUCmd: numCmd (%i) > mNumUCmd (%i)\n", number, mNumUCmd);
        memset(cmd, 0, sizeof *cmd);
        return;
    }
    // Slots are reused after 64 commands. With 100 as the newest, 37 to 100 can be fetched, while
    // 36 shares a slot with 100 and yields a zeroed command. The wide type keeps the subtraction
    // from overflowing.
    if ((long long)mNumUCmd - number >= CMD_BACKUP)
    {
        memset(cmd, 0, sizeof *cmd);
        return;
    }
    *cmd = mCmds[number & CMD_MASK];
}

namespace {

// A random number in [0, 1] of the standard generator.
float Rand01() { return (float)(rand() & 32767) * 3.05185e-05f; }

void Set3(float* v, float x, float y, float z) { v[0] = x; v[1] = y; v[2] = z; }
void Set3(float* v, float x) { Set3(v, x, x, x); }

float Wrap180(float a)
{
    while (a > 180)
        a -= 360;
    while (a < -180)
        a += 360;
    return a;
}

} // namespace

// Sums three smoothers into one view offset. Gains are set afresh on each call, so the leg state
// can override those of mBodySway without leaving a trace once it changes.
void CClientInput::mfSway(float* out)
{
    out[0] = out[1] = out[2] = 0;
    Set3(mAimDrift.mFollow, 0.4f);
    Set3(mAimDrift.mFriction, 0.01f);
    Set3(mAimDrift.mDamping, 1.5f);
    Set3(mAimDrift.mSpring, 0.2f);
    Set3(mWeaponKick.mFollow, 0.7f);
    Set3(mWeaponKick.mFriction, 0.03f);
    Set3(mWeaponKick.mDamping, 5.17f, 5.52f, 5.52f);
    Set3(mWeaponKick.mSpring, 0.8f, 1.15f, 1.15f);
    Set3(mBodySway.mFollow, 0.9f);
    Set3(mBodySway.mFriction, 0.03f);
    Set3(mBodySway.mDamping, 2.55f);
    Set3(mBodySway.mSpring, 6.1f);

    const PlayerState* ps = gClientLink.mpPlayerState;
    if (!ps || ps->stats[0] <= 0)
    {
        for (CSmoothVector* v : { &mAimDrift, &mWeaponKick, &mBodySway })
        {
            Set3(v->mTarget, 0);
            Set3(v->mVelocity, 0);
            Set3(v->mPosition, 0);
        }
        Set3(mSwayOffset, 0);
        return;
    }
    const int head = (ps->organ_state >> 9) & 3;
    if (head)
    {
        // The roll is made per command, about 3 in 100, so a higher command rate picks new targets
        // more often. State 1 gives targets within 18 degrees on the first two axes and 12 on the
        // third; higher states give 45 and 30.
        if (Rand01() > 0.97f)
        {
            const float a = head == 1 ? 12.0f : 30.0f;
            // Drawn one by one because C++ does not fix the order in which function arguments are
            // evaluated.
            const float r1 = Rand01(), r2 = Rand01(), r3 = Rand01();
            Set3(mAimDrift.mTarget, (r1 - 0.5f) * 2 * a * 1.5f, (r2 - 0.5f) * 2 * a * 1.5f, (r3 - 0.5f) * 2 * a);
        }
    }
    else
    {
        Set3(mAimDrift.mTarget, 0);
        Set3(mAimDrift.mPosition, 0);
        Set3(mAimDrift.mVelocity, 0);
    }
    static const float legGains[3][4] = {   // follow, spring, friction, damping
        { 1.5f, 1.0f, 0.04f, 5.95f }, { 1.5f, 0.8f, 0.015f, 4.2f }, { 1.5f, 0.6f, 0.015f, 3.8f } };
    const int legs = (ps->organ_state >> 6) & 3;
    // Value 3 has no table row and keeps the mBodySway gains set above.
    if (legs < 3)
    {
        Set3(mBodySway.mFollow, legGains[legs][0]);
        Set3(mBodySway.mSpring, legGains[legs][1]);
        Set3(mBodySway.mFriction, legGains[legs][2]);
        Set3(mBodySway.mDamping, legGains[legs][3]);
    }
    for (int i = 0; i < 3; i++)
    {
        mViewAngles[i] -= mSwayOffset[i];
        mSwayOffset[i] = Wrap180(mSwayOffset[i]);
        // The weapon kick takes whatever the other two do not explain, so the sum still matches
        // the offset. If the offset is 5 and a drift of 3 was just zeroed, the kick starts from
        // the full 5 and the view does not jump.
        mWeaponKick.mPosition[i] = mSwayOffset[i] - mAimDrift.mPosition[i] - mBodySway.mPosition[i];
    }
    mAimDrift.mfUpdate(0);
    mWeaponKick.mfUpdate(0);
    mBodySway.mfUpdate(0);
    for (int i = 0; i < 3; i++)
    {
        out[i] = mAimDrift.mPosition[i] + mWeaponKick.mPosition[i] + mBodySway.mPosition[i];
        mSwayOffset[i] = out[i];
    }
}

// Consumes the pending landing impact and kick type, zeroing both so that they act once. Null
// pointers are skipped.
void CClientInput::mfApplyKicks()
{
    const PlayerState* ps = gClientLink.mpPlayerState;
    const bool arcade = gClientLink.mnGameMode == 1;
    float* impact = gClientLink.mpLandingImpact;
    if (impact && *impact != 0)
    {
        float i = *impact;
        float d = -0.01f * i;
        if (d < -7)
            d = -7;
        float& v0 = gClient.mViewKick[0].mVelocity[2];
        // Equals d plus any positive velocity already there, so downward kicks do not pile up: -2
        // with d = -3 gives -3, while 1 gives -2.
        v0 = v0 + d > d ? v0 + d : d;
        const float a = fabsf(d);
        float g = 0;
        if (a > 1.5f && a < 4.5f)
            g = (d - 1.5f) * 0.125f;
        else if (a >= 4.5f)
            g = (d - 3) * 0.25f;
        if (ps && ps->stats[2] == 5)
            g *= 0.25f;
        float& v1 = gClient.mViewKick[1].mVelocity[2];
        v1 = v1 + g > g ? v1 + g : g;
        if (!arcade && i > 300)
        {
            // At the cap u starts at 2.7, the random part raises it to at most 5.5, and the later
            // 0.6 leaves up to 3.3, with either sign.
            if (i > 1200)
                i = 1200;
            float u = (i - 300) * 0.003f;
            u += Rand01() * (u + 0.1f);
            if (2 * Rand01() > 1)
                u = -u;
            u *= 0.6f;
            mBodySway.mVelocity[0] += (-3.2f - Rand01()) * u;
            mBodySway.mVelocity[2] += u;
            mBodySway.mValue[0] += (-2.5f - Rand01()) * u;
            mBodySway.mValue[2] -= u;
        }
        *impact = 0;
    }
    short* kick = gClientLink.mpKickType;
    if (kick && *kick)
    {
        // In mode 1 the kick is dropped, yet still cleared below.
        if (!arcade)
        {
            float* v = mWeaponKick.mVelocity;
            switch (*kick)
            {
            case 1: v[0] -= 0.5f + 0.25f * Rand01(); v[1] -= 0.2f + 0.15f * Rand01(); break;
            case 2: v[0] += 0.22f * Rand01() - 0.55f; v[1] += 0.1f * Rand01() - 0.4f; v[2] -= 0.6f + 0.12f * Rand01(); break;
            case 3: v[0] -= 2.5f + 0.5f * Rand01(); v[1] -= 1.3f + 1.2f * Rand01(); v[2] += 3 - 1.5f * Rand01(); break;
            case 4: v[0] += 4 - 1.5f * Rand01(); v[1] -= 2.5f + 0.5f * Rand01(); v[2] += 3 - 1.5f * Rand01(); break;
            case 5: v[0] -= 4 + 1.5f * Rand01(); v[1] -= 1.1f + 0.4f * Rand01(); break;
            case 6: v[0] -= 0.5f + 0.2f * Rand01(); v[1] += 0.3f - 0.5f * Rand01(); break;
            case 7: v[0] += 0.4f * Rand01() - 0.2f; v[1] += 0.4f * Rand01() - 0.2f; v[2] += 0.5f - Rand01(); break;
            default: break;
            }
        }
        *kick = 0;
    }
}
