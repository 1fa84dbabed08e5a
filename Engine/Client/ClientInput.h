#pragma once
// STAND-IN until the client lands: the client input's button records, view
// angles and the values the input devices read and write.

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

class CClientInput
{
public:
    float      mCmdFrameTime = 0;
    float      mBaseYaw = 0, mBasePitch = 0;   // the reference view of this command
    float      mViewAngles[3] = {};            // pitch, yaw, roll
    float      mTrackerAngles[3] = {};         // the head tracker's angles
    SKeyButton mTurnLeft = {}, mTurnRight = {}, mMoveForward = {}, mMoveBackward = {};
    SKeyButton mTurnUp = {}, mTurnDown = {}, mMoveLeft = {}, mMoveRight = {};
    SKeyButton mStrafe = {}, mSpeed = {}, mJump = {}, mFire = {}, mMoveUp = {}, mMoveDown = {};
    int        mbJoystickLook = 0;             // joystick look is on
};
