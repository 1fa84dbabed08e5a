/*
 * Reads one joystick through the WinMM calls and feeds it to the game in two ways: buttons and hat
 * become key events, axes become movement and view angles. The axis table and the position record
 * are shared by all joystick objects. mfOpen must find a device before mfMove or mfRead do
 * anything. mfMove sets up the axes once, polls, and applies the result to the command; mfRead
 * does not poll, but compares the record left by the last poll with the state it saw before.
 */
#include "System/Win32/InputJoystick.h"
#include "System/Win32/Event.h"
#include "System/Win32/SystemDriver.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Net/NetState.h"
#include "Platform/WinMM/Joystick.h"
#include <cmath>
#include <strings.h>

static CVariable in_InitJoystick      = { "in_InitJoystick", "1", 0 };
static CVariable joy_Name             = { "joy_Name", "joystick", 0 };
static CVariable joy_Pitch            = { "joy_Pitch", "1", 0 };
static CVariable joy_Advanced         = { "joy_Advanced", "0", 0 };
static CVariable joy_advaxisx         = { "joy_advaxisx", "0", 0 };
static CVariable joy_advaxisy         = { "joy_advaxisy", "0", 0 };
static CVariable joy_advaxisz         = { "joy_advaxisz", "0", 0 };
static CVariable joy_advaxisr         = { "joy_advaxisr", "0", 0 };
static CVariable joy_advaxisu         = { "joy_advaxisu", "0", 0 };
static CVariable joy_advaxisv         = { "joy_advaxisv", "0", 0 };
static CVariable joy_ForwardThreshold = { "joy_ForwardThreshold", "0.15", 0 };
static CVariable joy_SideThreshold    = { "joy_SideThreshold", "0.15", 0 };
static CVariable joy_PitchThreshold   = { "joy_PitchThreshold", "0.15", 0 };
static CVariable joy_YawThreshold     = { "joy_YawThreshold", "0.15", 0 };
static CVariable joy_ForwardSensitivity = { "joy_ForwardSensitivity", "1.0", 0 };
static CVariable joy_SideSensitivity  = { "joy_SideSensitivity", "-1.0", 0 };
static CVariable joy_PitchSensitivity = { "joy_PitchSensitivity", "1.0", 0 };
static CVariable joy_YawSensitivity   = { "joy_YawSensitivity", "-1.0", 0 };
static CVariable joy_wwhack1          = { "joy_wwhack1", "0", 0 };
static CVariable joy_wwhack2          = { "joy_wwhack2", "0", 0 };

static CVariable* const gJoyVars[] =
{
    &in_InitJoystick, &joy_Name, &joy_Pitch, &joy_Advanced,
    &joy_advaxisx, &joy_advaxisy, &joy_advaxisz, &joy_advaxisr, &joy_advaxisu, &joy_advaxisv,
    &joy_ForwardThreshold, &joy_SideThreshold, &joy_PitchThreshold, &joy_YawThreshold,
    &joy_ForwardSensitivity, &joy_SideSensitivity, &joy_PitchSensitivity, &joy_YawSensitivity,
    &joy_wwhack1, &joy_wwhack2,
};
enum { JOY_VARS = sizeof gJoyVars / sizeof gJoyVars[0] };
// Which joystick registered each variable (null: none).
static CInputJoystick* gpRegisteredBy[JOY_VARS];

// Shared: the position record and, per axis X, Y, Z, R, U, V, its kind,
// absolute flag and position.
static JOYINFOEX gJoyInfo;
struct SJoyAxis
{
    int    mnKind;
    int    mbAbsolute;
    // Points into gJoyInfo, so a poll refreshes the axis without a copy; null until
    // mfAdvancedUpdate has run.
    DWORD* mpPosition;
};
static SJoyAxis gAxes[6];
// Index i means the same axis here, in gAxes, in gAxisFlags and in the position list of
// mfAdvancedUpdate, so the orders must stay equal.
static CVariable* const gAxisVars[6] = { &joy_advaxisx, &joy_advaxisy, &joy_advaxisz, &joy_advaxisr, &joy_advaxisu, &joy_advaxisv };
static const unsigned gAxisFlags[6] = { JOY_RETURNX, JOY_RETURNY, JOY_RETURNZ, JOY_RETURNR, JOY_RETURNU, JOY_RETURNV };

static CInputJoystick* gpJoystick = nullptr;   // the one "joy_advancedupdate" reaches

JOYINFOEX* JoystickPosition()
{
    return &gJoyInfo;
}

static void Cmd_AdvancedUpdate()
{
    if (gpJoystick)
        gpJoystick->mfAdvancedUpdate();
}

CInputJoystick::CInputJoystick()
{
    // A variable that is already registered is left to its owner. A second joystick created while
    // the first lives therefore owns none of them, and destroying it unregisters nothing.
    for (int i = 0; i < JOY_VARS; i++)
        if (!gJoyVars[i]->mfIsRegistered())
        {
            gJoyVars[i]->mfRegister();
            gpRegisteredBy[i] = this;
        }
    gpJoystick = this;
    // The destructor does not remove this command, which is why its handler tests gpJoystick for
    // null.
    if (!gCmd.mfCommandExists("joy_advancedupdate"))
        gCmd.mfAddCommand("joy_advancedupdate", Cmd_AdvancedUpdate);
}

CInputJoystick::~CInputJoystick()
{
    for (int i = 0; i < JOY_VARS; i++)
        if (gpRegisteredBy[i] == this)
        {
            gJoyVars[i]->mfUnregister();
            gpRegisteredBy[i] = nullptr;
        }
    if (gpJoystick == this)
        gpJoystick = nullptr;
}

int CInputJoystick::mfOpen()
{
    // Being switched off counts as success, but mbInitialised is not set on this path, so mfRead
    // and mfMove have no device to work with.
    if (!in_InitJoystick.mnValue || FindCommandLineArg("-nojoy"))
        return 1;
    gpSystem->mfPrintf(4, "Init joystick driver...\n");
    // This is the number of slots the driver supports, not of sticks attached, so each slot has to
    // be probed with a real read.
    UINT ids = joyGetNumDevs();
    if (!ids)
    {
        gpSystem->mfPrintf(4, "\nJoystick not found -- driver not present\n\n");
        return 0;
    }
    MMRESULT r = JOYERR_UNPLUGGED;
    UINT id;
    for (id = 0; id < ids; id++)
    {
        JOYINFOEX info = {};
        info.dwSize = sizeof info;
        info.dwFlags = JOY_RETURNCENTERED;
        r = joyGetPosEx(id, &info);
        if (r == JOYERR_NOERROR)
            break;
    }
    // Reached without a break only when every slot failed; r then holds the error of the last one.
    if (id == ids)
    {
        gpSystem->mfPrintf(4, "\nJoystick not found -- no valid joysticks (%x)\n\n", r);
        return 0;
    }
    JOYCAPSA caps;
    r = joyGetDevCapsA(id, &caps, sizeof caps);
    if (r != JOYERR_NOERROR)
    {
        gpSystem->mfPrintf(4, "\nJoystick not found -- invalid joystick capabilities (%x)\n\n", r);
        return 0;
    }
    mnId = id;
    mnButtons = (int)caps.wNumButtons;
    mbHasHat = (caps.wCaps & JOYCAPS_HASPOV) != 0;
    gpSystem->mfPrintf(4, "  Joystick detected\n");
    mbInitialised = 1;
    return 1;
}

void CInputJoystick::mfAdvancedUpdate()
{
    DWORD* pos[6] = { &gJoyInfo.dwXpos, &gJoyInfo.dwYpos, &gJoyInfo.dwZpos,
                      &gJoyInfo.dwRpos, &gJoyInfo.dwUpos, &gJoyInfo.dwVpos };
    // Clears the kinds of an earlier setup first, since the plain mode below assigns only X and Y.
    for (int i = 0; i < 6; i++)
        gAxes[i] = { JOYAXIS_NONE, 0, pos[i] };
    if (joy_Advanced.mValue != 0)
    {
        if (strcasecmp(joy_Name.mpString, "joystick"))
            gpSystem->mfPrintf(5, "\n%s configured\n\n", joy_Name.mpString);
        for (int i = 0; i < 6; i++)
        {
            int v = gAxisVars[i]->mnValue;
            // The low four bits give the kind and bit 0x10 makes the axis absolute: a value of 20
            // (0x14) is kind 4, absolute. The variables are read only here, so later changes need
            // another "joy_advancedupdate".
            gAxes[i].mnKind = v & 15;
            gAxes[i].mbAbsolute = (v & 0x10) != 0;
        }
    }
    else
    {
        gAxes[0].mnKind = JOYAXIS_TURN;
        gAxes[1].mnKind = JOYAXIS_FORWARD;
    }
    // Only axes in use are requested. In plain mode that adds the X and Y flags and leaves the
    // other four out.
    mnPollFlags = JOY_RETURNCENTERED | JOY_RETURNBUTTONS | JOY_RETURNPOV;
    for (int i = 0; i < 6; i++)
        if (gAxes[i].mnKind != JOYAXIS_NONE)
            mnPollFlags |= gAxisFlags[i];
    mbAxesConfigured = 1;
}

int CInputJoystick::mfPoll()
{
    gJoyInfo.dwSize = sizeof gJoyInfo;
    gJoyInfo.dwFlags = mnPollFlags;
    if (joyGetPosEx(mnId, &gJoyInfo) != JOYERR_NOERROR)
        return 0;
    // Has to follow the read, which overwrites the field.
    if (joy_wwhack1.mValue != 0)
        gJoyInfo.dwUpos += 100;
    return 1;
}

// Buttons and hat directions are posted as key events of the codes the key
// names joybut0-joybut15 (1040-1055) and the hat (1035-1038) stand for, so
// their bindings are found like any key's.
void CInputJoystick::mfRead()
{
    if (!mbInitialised)
        return;
    unsigned buttons = gJoyInfo.dwButtons;
    // Capped at 16 because the joystick button codes end at 1055.
    int n = mnButtons < 16 ? mnButtons : 16;
    for (int i = 0; i < n; i++)
    {
        unsigned bit = 1u << i;
        // Only changes are posted. With old bits 0101 and new bits 0110, button 0 goes up, button
        // 1 goes down and button 2, still held, posts nothing.
        if ((buttons & bit) && !(mnOldButtons & bit))
            gEvent.mfPost(EV_KEYDOWN, K_JOYBUT0 + i, 0, 0, 0);
        else if (!(buttons & bit) && (mnOldButtons & bit))
            gEvent.mfPost(EV_KEYUP, K_JOYBUT0 + i, 0, 0, 0);
    }
    mnOldButtons = buttons;
    if (!mbHasHat)
        return;
    unsigned hat = 0;
    // The angle is in hundredths of a degree. A centred hat or a diagonal such as 4500 matches no
    // case, so hat stays 0 and a held direction is released below.
    switch (gJoyInfo.dwPOV)
    {
    case 0:     hat = 1; break;
    case 9000:  hat = 2; break;
    case 18000: hat = 4; break;
    case 27000: hat = 8; break;
    }
    for (int i = 0; i < 4; i++)
    {
        unsigned bit = 1u << i;
        if ((hat & bit) && !(mnOldHat & bit))
            gEvent.mfPost(EV_KEYDOWN, K_JOYHAT0 + i, 0, 0, 0);
        else if (!(hat & bit) && (mnOldHat & bit))
            gEvent.mfPost(EV_KEYUP, K_JOYHAT0 + i, 0, 0, 0);
    }
    mnOldHat = hat;
}

void CInputJoystick::mfMove(SUCmd* cmd)
{
    if (!mbInitialised || !in_InitJoystick.mnValue)
        return;
    // Must come before the poll, which uses the flags and axis kinds set there.
    if (!mbAxesConfigured)
        mfAdvancedUpdate();
    // A failed read leaves the command and the view angles as they were.
    if (!mfPoll())
        return;

    CClientInput& in = gClient.mInput;
    int speed = in.mSpeed.mnState & KB_DOWN;
    int strafe = in.mStrafe.mnState & KB_DOWN;
    int look = in.mbJoystickLook;
    float moveFactor = speed ? GetVariableValue("cl_movespeedkey") : 1.0f;
    float angleFactor = speed ? GetVariableValue("cl_anglespeedkey") : 1.0f;
    float angleStep = angleFactor * gClient.mFrameTime;
    // Summed as floats on top of what the command already holds, so several axes can add up before
    // the range is cut once at the end.
    float forward = cmd->forwardmove, side = cmd->sidemove;

    for (int i = 0; i < 6; i++)
    {
        const SJoyAxis& a = gAxes[i];
        if (a.mnKind == JOYAXIS_NONE)
            continue;
        // Moves the centre to 0: positions 0 to 65535 become -32768 to 32767, and v below runs
        // from -1 to just under 1.
        float d = (float)*a.mpPosition - 32768.0f;
        if (a.mnKind == JOYAXIS_TURN && joy_wwhack2.mValue != 0)
        {
            // A power curve softens small turns. An offset of 8000 gives 10 to the power 1.3,
            // about 19.95, times 300, or about 5986. The cap is reached near 15380, so full
            // deflection yields v of about 0.43.
            float r = 300.0f * powf(0.00125f * fabsf(d), 1.3f);
            if (r > 14000.0f)
                r = 14000.0f;
            d = d < 0 ? -r : r;
        }
        float v = d / 32768.0f, av = fabsf(v);
        switch (a.mnKind)
        {
        case JOYAXIS_FORWARD:
            // In plain mode the forward axis pitches the view while looking; in advanced mode it
            // keeps moving the player, and pitch is left to a LOOK axis.
            if (joy_Advanced.mValue == 0 && look)
            {
                if (av > joy_PitchThreshold.mValue)
                {
                    float step = v * joy_PitchSensitivity.mValue * GetVariableValue("cl_pitchspeed") * angleStep;
                    // A negative joy_Pitch reverses the direction here; the LOOK case does not
                    // consult it.
                    in.mViewAngles[0] += joy_Pitch.mValue >= 0 ? step : -step;
                }
            }
            else if (av > joy_ForwardThreshold.mValue)
                forward += moveFactor * v * joy_ForwardSensitivity.mValue * GetVariableValue("cl_forwardspeed");
            break;
        case JOYAXIS_LOOK:
            // An absolute axis adds an angle per call regardless of frame time: v of 0.5 with both
            // factors at 1 gives 90 degrees. Otherwise the step is a speed scaled by frame time.
            if (look && av > joy_PitchThreshold.mValue)
                in.mViewAngles[0] += v * joy_PitchSensitivity.mValue *
                    (a.mbAbsolute ? angleFactor * 180.0f : GetVariableValue("cl_pitchspeed") * angleStep);
            break;
        case JOYAXIS_SIDE:
            if (av > joy_SideThreshold.mValue)
                side += moveFactor * v * joy_SideSensitivity.mValue * GetVariableValue("cl_sidespeed");
            break;
        case JOYAXIS_TURN:
            if (strafe || look)
            {
                // Turning becomes sidestepping. With the default sensitivity of -1.0 the
                // subtraction makes a positive deflection increase side.
                if (av > joy_SideThreshold.mValue)
                    side -= moveFactor * v * joy_SideSensitivity.mValue * GetVariableValue("cl_sidespeed");
            }
            else if (av > joy_YawThreshold.mValue)
                in.mViewAngles[1] += v * joy_YawSensitivity.mValue *
                    (a.mbAbsolute ? angleFactor * 180.0f : GetVariableValue("cl_yawspeed") * angleStep);
            break;
        }
    }

    // Limited after all axes have been added, and relative to mBasePitch rather than to zero.
    if (in.mViewAngles[0] > in.mBasePitch + 90.0f)
        in.mViewAngles[0] = in.mBasePitch + 90.0f;
    if (in.mViewAngles[0] < in.mBasePitch - 90.0f)
        in.mViewAngles[0] = in.mBasePitch - 90.0f;
    // A full circle maps to 65536 steps: 90 degrees becomes 16384. Going through int lets the
    // short keep the low 16 bits, so 270 degrees, 49152, is stored as -16384, the same direction.
    for (int i = 0; i < 3; i++)
        cmd->viewangles[i] = (short)(int)(in.mViewAngles[i] * 65536.0f / 360.0f);
    // Needed before the narrowing casts below, where 200 would otherwise wrap to -56 and reverse
    // the movement.
    if (forward > 127) forward = 127;
    if (forward < -128) forward = -128;
    if (side > 127) side = 127;
    if (side < -128) side = -128;
    cmd->forwardmove = (signed char)forward;
    cmd->sidemove = (signed char)side;
}
