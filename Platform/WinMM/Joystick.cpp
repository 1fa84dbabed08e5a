// Multimedia joystick calls over SDL joysticks.
#include "Platform/WinMM/Joystick.h"
#include <SDL.h>
#include <cstring>

// Answers joystick queries by polling SDL. Each query starts SDL's joystick subsystem if needed,
// checks its arguments and takes the device from a table of handles kept open between calls. The
// id must be checked against JOY_IDS before JoyOpen, which indexes the table unchecked. A position
// query refreshes SDL's state itself before reading.
enum { JOY_IDS = 16 };

static int           gbJoyInit = 0;
static SDL_Joystick* gpJoy[JOY_IDS];

static int JoyInit()
{
    // A failed start is not remembered, so the next call tries again.
    if (!gbJoyInit && SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0)
        gbJoyInit = 1;
    return gbJoyInit;
}

// The SDL joystick of an id, opened on first use; null when unplugged.
static SDL_Joystick* JoyOpen(UINT id)
{
    SDL_Joystick*& j = gpJoy[id];
    // A detached device's handle is closed and its slot emptied, so the id can open whatever SDL
    // now lists at that index.
    if (j && !SDL_JoystickGetAttached(j))
    {
        SDL_JoystickClose(j);
        j = nullptr;
    }
    if (!j && (int)id < SDL_NumJoysticks())
        j = SDL_JoystickOpen((int)id);
    return j;
}

UINT joyGetNumDevs()
{
    return JoyInit() ? JOY_IDS : 0;
}

MMRESULT joyGetPosEx(UINT id, JOYINFOEX* info)
{
    if (!JoyInit())
        return MMSYSERR_NODRIVER;
    if (!info || info->dwSize != sizeof(JOYINFOEX))
        return JOYERR_PARMS;
    if (id >= JOY_IDS)
        return MMSYSERR_BADDEVICEID;
    SDL_JoystickUpdate();
    SDL_Joystick* j = JoyOpen(id);
    if (!j)
        return JOYERR_UNPLUGGED;

    DWORD* pos[6] = { &info->dwXpos, &info->dwYpos, &info->dwZpos, &info->dwRpos, &info->dwUpos, &info->dwVpos };
    int axes = SDL_JoystickNumAxes(j);
    // Shifting JOY_RETURNX walks the six axis flags: i = 2 tests JOY_RETURNZ. Adding 32768 moves
    // SDL's signed range to 0..65535; an axis the device lacks reads as centred.
    for (int i = 0; i < 6; i++)
        if (info->dwFlags & (JOY_RETURNX << i))
            *pos[i] = i < axes ? (DWORD)(SDL_JoystickGetAxis(j, i) + 32768) : 32768;
    if (info->dwFlags & JOY_RETURNBUTTONS)
    {
        info->dwButtons = 0;
        info->dwButtonNumber = 0;
        int n = SDL_JoystickNumButtons(j);
        // Stops at 32, the width of the mask. Buttons 0 and 3 held give dwButtons 9 and
        // dwButtonNumber 2.
        for (int i = 0; i < n && i < 32; i++)
            if (SDL_JoystickGetButton(j, i))
            {
                info->dwButtons |= 1u << i;
                info->dwButtonNumber++;
            }
    }
    if (info->dwFlags & (JOY_RETURNPOV | JOY_RETURNPOVCTS))
    {
        // Indexed by SDL's hat bits (up 1, right 2, down 4, left 8), in hundredths of a degree:
        // right and down make 6, so 13500. Opposing directions count as centred.
        static const unsigned short pov[16] = {
            JOY_POVCENTERED, 0, 9000, 4500, 18000, JOY_POVCENTERED, 13500, JOY_POVCENTERED,
            27000, 31500, JOY_POVCENTERED, JOY_POVCENTERED, 22500, JOY_POVCENTERED, JOY_POVCENTERED, JOY_POVCENTERED };
        info->dwPOV = SDL_JoystickNumHats(j) > 0 ? pov[SDL_JoystickGetHat(j, 0) & 15] : JOY_POVCENTERED;
    }
    return JOYERR_NOERROR;
}

MMRESULT joyGetDevCapsA(UINT id, JOYCAPSA* caps, UINT size)
{
    if (!JoyInit())
        return MMSYSERR_NODRIVER;
    if (!caps || size < sizeof(JOYCAPSA))
        return MMSYSERR_INVALPARAM;
    if (id >= JOY_IDS)
        return MMSYSERR_BADDEVICEID;
    SDL_Joystick* j = JoyOpen(id);
    if (!j)
        return JOYERR_UNPLUGGED;
    memset(caps, 0, sizeof *caps);
    caps->wMid = SDL_JoystickGetVendor(j);
    caps->wPid = SDL_JoystickGetProduct(j);
    const char* name = SDL_JoystickName(j);
    SDL_strlcpy(caps->szPname, name ? name : "", sizeof caps->szPname);
    int axes = SDL_JoystickNumAxes(j);
    caps->wXmax = caps->wYmax = caps->wZmax = caps->wRmax = caps->wUmax = caps->wVmax = 65535;
    caps->wNumAxes = (UINT)(axes < 6 ? axes : 6);
    caps->wMaxAxes = 6;
    caps->wNumButtons = (UINT)SDL_JoystickNumButtons(j);
    if (caps->wNumButtons > 32)
        caps->wNumButtons = 32;
    caps->wMaxButtons = 32;
    static const UINT has[4] = { JOYCAPS_HASZ, JOYCAPS_HASR, JOYCAPS_HASU, JOYCAPS_HASV };
    // X and Y have no flag, so five axes set Z, R and U.
    for (int i = 2; i < axes && i < 6; i++)
        caps->wCaps |= has[i - 2];
    if (SDL_JoystickNumHats(j) > 0)
        caps->wCaps |= JOYCAPS_HASPOV;
    caps->wPeriodMin = 10;
    caps->wPeriodMax = 1000;
    return JOYERR_NOERROR;
}
