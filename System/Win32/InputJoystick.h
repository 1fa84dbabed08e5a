#pragma once
// The joystick through the multimedia joystick interface: buttons and hat
// become key events, the axes move and turn the user command.
#include "System/Win32/InputDevice.h"

struct SUCmd;

// Axis kinds.
enum
{
    JOYAXIS_NONE    = 0,
    JOYAXIS_FORWARD = 1,
    JOYAXIS_LOOK    = 2,
    JOYAXIS_SIDE    = 3,
    JOYAXIS_TURN    = 4,
};

class CInputJoystick : public CInputDevice
{
public:
    int      mbInitialised = 0;
    unsigned mnId = 0;
    int      mbHasHat = 0;
    unsigned mnOldButtons = 0;
    unsigned mnOldHat = 0;
    int      mbAxesConfigured = 0;
    int      mnButtons = 0;
    unsigned mnPollFlags = 0;

    CInputJoystick();
    ~CInputJoystick() override;
    int  mfOpen() override;
    void mfClose() override {}
    virtual void mfMove(SUCmd* cmd);
    virtual void mfRead();

    // Takes the axis kinds from the joy_ variables.
    void mfAdvancedUpdate();
    // Reads the position record; 1 when the poll succeeded.
    int  mfPoll();
};

// The position record of the last poll, shared by every joystick.
struct JOYINFOEX;
JOYINFOEX* JoystickPosition();
