#pragma once
// The multimedia joystick calls over SDL's joysticks: joystick id n is SDL's
// n-th joystick. Axes X, Y, Z, R, U, V are SDL axes 0-5 (0..65535, centre
// 32768), the point of view is SDL's first hat.
#include "Platform/Win32/Win32.h"

typedef UINT MMRESULT;

#define JOYERR_NOERROR          0
#define MMSYSERR_BADDEVICEID    2
#define MMSYSERR_NODRIVER       6
#define MMSYSERR_INVALPARAM     11
#define JOYERR_PARMS            165
#define JOYERR_UNPLUGGED        167

#define JOY_RETURNX         0x00000001u
#define JOY_RETURNY         0x00000002u
#define JOY_RETURNZ         0x00000004u
#define JOY_RETURNR         0x00000008u
#define JOY_RETURNU         0x00000010u
#define JOY_RETURNV         0x00000020u
#define JOY_RETURNPOV       0x00000040u
#define JOY_RETURNBUTTONS   0x00000080u
#define JOY_RETURNRAWDATA   0x00000100u
#define JOY_RETURNPOVCTS    0x00000200u
#define JOY_RETURNCENTERED  0x00000400u
#define JOY_RETURNALL       (JOY_RETURNX | JOY_RETURNY | JOY_RETURNZ | JOY_RETURNR | JOY_RETURNU | \
                             JOY_RETURNV | JOY_RETURNPOV | JOY_RETURNBUTTONS)

#define JOY_POVCENTERED     0xFFFFu
#define JOY_POVFORWARD      0
#define JOY_POVRIGHT        9000
#define JOY_POVBACKWARD     18000
#define JOY_POVLEFT         27000

#define JOYCAPS_HASZ        0x0001u
#define JOYCAPS_HASR        0x0002u
#define JOYCAPS_HASU        0x0004u
#define JOYCAPS_HASV        0x0008u
#define JOYCAPS_HASPOV      0x0010u

struct JOYINFOEX
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwXpos, dwYpos, dwZpos, dwRpos, dwUpos, dwVpos;
    DWORD dwButtons;
    DWORD dwButtonNumber;
    DWORD dwPOV;
    DWORD dwReserved1, dwReserved2;
};

struct JOYCAPSA
{
    unsigned short wMid, wPid;
    char  szPname[32];
    UINT  wXmin, wXmax, wYmin, wYmax, wZmin, wZmax;
    UINT  wNumButtons;
    UINT  wPeriodMin, wPeriodMax;
    UINT  wRmin, wRmax, wUmin, wUmax, wVmin, wVmax;
    UINT  wCaps;
    UINT  wMaxAxes, wNumAxes, wMaxButtons;
};

// Joystick ids the driver offers; 0 when there is no joystick driver.
UINT     joyGetNumDevs();
MMRESULT joyGetPosEx(UINT id, JOYINFOEX* info);
MMRESULT joyGetDevCapsA(UINT id, JOYCAPSA* caps, UINT size);
