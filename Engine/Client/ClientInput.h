#pragma once
// The client input: the player's buttons and view turned into one user
// command per client frame, the ring of the last 64 commands and the record
// of what each outgoing packet carried.
#include "Engine/Net/NetState.h"
#include "Engine/Client/SmoothVector.h"
#include "Engine/App/Variable.h"

// Button record state bits.
enum
{
    KB_DOWN     = 0x1,   // held
    KB_PRESSED  = 0x2,   // went down since the last command
    KB_RELEASED = 0x4,   // went up since the last command
};

struct SKeyButton
{
    unsigned char mKeys[2];
    unsigned char mnState;
    float         mAnalog;   // analog amount since the last command
};

enum { CMD_BACKUP = 64, CMD_MASK = CMD_BACKUP - 1 };

// What one outgoing packet carried.
struct SOutPacket
{
    int    mnCmdNum;        // the newest command when it was written
    double mdRealTime;      // the client's real time then
    double mdCmdTime;       // time of the last command written into it
};

class CClientInput
{
public:
    float      mSwayOffset[3] = {};
    SUCmd      mCmds[CMD_BACKUP] = {};
    SOutPacket mPackets[CMD_BACKUP] = {};
    int        mNumUCmd = 0;
    double     mLastCmdTime = 0;
    float      mCmdFrameTime = 0;
    float      mBaseYaw = 0, mBasePitch = 0;   // the view of this command without sway
    float      mViewAngles[3] = {};            // pitch, yaw, roll
    float      mTrackerAngles[3] = {};         // the head tracker's angles
    SKeyButton mTurnLeft = {}, mTurnRight = {}, mMoveForward = {}, mMoveBackward = {};
    SKeyButton mTurnUp = {}, mTurnDown = {}, mMoveLeft = {}, mMoveRight = {};
    SKeyButton mStrafe = {}, mSpeed = {}, mJump = {}, mFire = {}, mMoveUp = {}, mMoveDown = {};
    CSmoothVector mAimDrift, mWeaponKick, mBodySway;
    int        mbJoystickLook = 0;             // joystick look is on

    void  mfInit();
    // The share of the command interval the button was held; clears its events.
    float mfKeyState(SKeyButton* key);
    void  mfFrame();
    void  mfCreateCmd(SUCmd* cmd);
    void  mfAdjustAngles(SUCmd* cmd);
    void  mfGetUCmd(int number, SUCmd* cmd);
    void  mfSway(float* out);
    void  mfApplyKicks();
};

// Angle of a view in the user command's 16-bit units.
short AngleToShort(float degrees);

// The host clock the commands are timed by.
extern double (*gpfnInputClock)();

// Input variables.
extern CVariable cl_upspeed, cl_forwardspeed, cl_backspeed, cl_sidespeed, cl_movespeedkey,
                 cl_yawspeed, cl_pitchspeed, cl_anglespeedkey, cl_alwaysrun;
