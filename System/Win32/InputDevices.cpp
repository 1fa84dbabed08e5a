/*
 * Builds the set of input devices behind the system object and tears it down again. The mouse is
 * picked by trying candidates in order, each failure falling through to the next, while the
 * joystick and both trackers are created whatever their open returns.
 */
#include "System/Win32/InputDevices.h"
#include "System/Win32/SystemDriver.h"
#include "System/Win32/InputJoystick.h"
#include "System/Win32/InputMouseWin32.h"
#include "System/Win32/Win32TrackerDriver.h"
#include "System/Win32/DirectX/InputGun.h"
#include "System/Win32/DirectX/InputMouseDI.h"
#include "Engine/App/Variable.h"
#include <cstring>
#include <strings.h>

CWin32TrackerDriver* gpTrackers[2] = {};

static void DeleteTrackers()
{
    for (CWin32TrackerDriver*& t : gpTrackers)
    {
        if (t)
        {
            t->mfClose();
            delete t;
        }
        t = nullptr;
    }
}

int OpenInputDevices(CSystemDriver* sys, char* inputDevice)
{
    // Reset without a delete, so devices from an earlier open must already have gone through
    // CloseInputDevices.
    sys->mpMouse = nullptr;
    sys->mpJoystick = nullptr;
    if (!strcasecmp(inputDevice, "Auto"))
        strcpy(inputDevice, "GS");
    if (!strcasecmp(inputDevice, "GS"))
    {
        CInputGun* gun = new CInputGun;
        if (gun->mfOpen())
            sys->mpMouse = gun;
        else
        {
            // Renaming the choice is what lets the DirectInput test below run after a failed gun.
            strcpy(inputDevice, "DirectInput");
            delete gun;
        }
    }
    if (!sys->mpMouse && !strcasecmp(inputDevice, "DirectInput"))
    {
        CInputMouseDI* mouse = new CInputMouseDI;
        if (mouse->mfOpen())
            sys->mpMouse = mouse;
        else
            delete mouse;
    }
    // Also reached by an unknown device name; inputDevice keeps its text.
    if (!sys->mpMouse)
    {
        sys->mpMouse = new CInputMouseWin32;
        sys->mpMouse->mfOpen();
    }

    sys->mpJoystick = new CInputJoystick;
    sys->mpJoystick->mfOpen();
    DeleteTrackers();
    gpTrackers[0] = new CWin32TrackerDriver(0);
    gpTrackers[0]->mfOpen();
    gpTrackers[1] = new CWin32TrackerDriver(1);
    // The second tracker object exists even when the variable is 0; it is just not opened.
    if (GetVariableValue("vr_WeaponTracker") != 0)
        gpTrackers[1]->mfOpen();
    return sys->mpMouse != nullptr;
}

void CloseInputDevices(CSystemDriver* sys)
{
    if (sys->mpMouse)
    {
        sys->mpMouse->mfClose();
        delete sys->mpMouse;
        sys->mpMouse = nullptr;
    }
    if (sys->mpJoystick)
    {
        sys->mpJoystick->mfClose();
        delete sys->mpJoystick;
        sys->mpJoystick = nullptr;
    }
    DeleteTrackers();
}
