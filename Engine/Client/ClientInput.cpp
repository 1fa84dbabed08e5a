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
#include <cstring>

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

short AngleToShort(float degrees)
{
    return (short)NetTruncToInt(degrees * 182.04445f);
}

void CClientInput::mfInit()
{
    CVariable* vars[] = { &cl_upspeed, &cl_forwardspeed, &cl_backspeed, &cl_sidespeed, &cl_movespeedkey,
                          &cl_yawspeed, &cl_pitchspeed, &cl_anglespeedkey, &cl_alwaysrun };
    for (CVariable* v : vars)
        if (!v->mfIsRegistered())
            v->mfRegister();
    mAimDrift.mfReset();
    mWeaponKick.mfReset();
}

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
            if (!weapon || !weapon->mfIsConnected())
                memcpy(mViewAngles, mTrackerAngles, sizeof mViewAngles);
        }
        else
            memcpy(mTrackerAngles, mViewAngles, sizeof mTrackerAngles);
        SUCmd cmd;
        mfCreateCmd(&cmd);
        if (gpSystem && gpSystem->mpJoystick)
            gpSystem->mpJoystick->mfMove(&cmd);
        mCmds[mNumUCmd & CMD_MASK] = cmd;
    }
    gClient.mfWritePacket();
}

void CClientInput::mfCreateCmd(SUCmd* cmd)
{
    memset(cmd, 0, sizeof *cmd);
    if (gClient.mState != 2 || gClient.mSignon != 4)
        return;
    if (gClientLink.mbPaused)
    {
        for (int i = 0; i < 3; i++)
            cmd->viewangles[i] = AngleToShort(mViewAngles[i]);
        cmd->time = (float)gClient.mGameTime;
        return;
    }
    mfApplyKicks();
    mfAdjustAngles(cmd);

    float side = 0, up, forward;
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
    if (speed != (cl_alwaysrun.mValue != 0))
    {
        forward *= cl_movespeedkey.mValue;
        side *= cl_movespeedkey.mValue;
        up *= cl_movespeedkey.mValue;
    }
    auto Clamp = [](float v) -> signed char {
        if (v > 127) v = 127;
        if (v < -128) v = -128;
        return (signed char)NetTruncToInt(v);
    };
    cmd->forwardmove = Clamp(forward);
    cmd->sidemove = Clamp(side);
    cmd->upmove = Clamp(up);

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
    if ((long long)mNumUCmd - number >= CMD_BACKUP)
    {
        memset(cmd, 0, sizeof *cmd);
        return;
    }
    *cmd = mCmds[number & CMD_MASK];
}

// Aim sway and kicks come with the aim dynamics; until then the view stays steady.
void CClientInput::mfSway(float* out)
{
    out[0] = out[1] = out[2] = 0;
}

void CClientInput::mfApplyKicks()
{
}
