/*
 * Reads two light guns that share one DirectInput joystick device, with the system mouse of the
 * base class running beside them. Opening finds the controller by product name, creates the mouse,
 * loads the vendor library and then configures and acquires the gun. Reading turns changes of the
 * joystick buttons into gun press and release events. The library's entry points and the
 * controller's GUID sit in one file-wide record shared by the instances. Closing gives up the
 * devices but keeps the library loaded until the object is destroyed.
 */
#include "System/Win32/DirectX/InputGun.h"
#include "Engine/App/EngineMain.h"
#include "System/Win32/SystemDriver.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"
#include "Platform/Win32/Library.h"
#include <strings.h>

// Entry points of the gun library and the device found by name.
struct SGSLibrary
{
    int  (*GS_GetHandheldMode)();
    void (*GS_SetHandheldMode)(int mode);
    void (*GS_SetCalibrationMode)(int gun, int mode);
    void (*GS_SetResolutionRange)(int width, int height);
    void (*GS_UnlockResolution)();
    GUID mGuidInstance;
};
static SGSLibrary gGS;

static BOOL FindGun(const DIDEVICEINSTANCEA* inst, void* found)
{
    // strcasecmp gives 0 on a match, so other devices continue the enumeration and the first match
    // ends it.
    if (strcasecmp(inst->tszProductName, "ACT LABS GS"))
        return DIENUM_CONTINUE;
    gGS.mGuidInstance = inst->guidInstance;
    *(int*)found = 1;
    return DIENUM_STOP;
}

// Finishes the console line left open by the search message, and returns 0 so that mfOpen can fail
// in one statement.
static int Fail(const char* text)
{
    gpSystem->mfPrintf(4, " ( Fail )\n%s", text);
    return 0;
}

CInputGun::~CInputGun()
{
    // Closing comes first because it calls GS_UnlockResolution, which must happen while the
    // library is still loaded.
    mfClose();
    if (mhGSLib)
    {
        if (gGS.GS_SetHandheldMode)
            gGS.GS_SetHandheldMode(mnHandheldMode);
        FreeLibrary(mhGSLib);
        mhGSLib = nullptr;
    }
}

int CInputGun::mfLoadLibrary()
{
    // A second open keeps the library and the mode saved the first time; reading the mode again
    // would save the 1 set below instead of the user's setting.
    if (mhGSLib)
        return 1;
    HMODULE lib = LoadLibraryA("ActGSDev.DLL");
    if (!lib)
        return 0;
    gGS.GS_GetHandheldMode = (int (*)())(void*)GetProcAddress(lib, "GS_GetHandheldMode");
    gGS.GS_SetHandheldMode = (void (*)(int))(void*)GetProcAddress(lib, "GS_SetHandheldMode");
    gGS.GS_SetCalibrationMode = (void (*)(int, int))(void*)GetProcAddress(lib, "GS_SetCalibrationMode");
    gGS.GS_SetResolutionRange = (void (*)(int, int))(void*)GetProcAddress(lib, "GS_SetResolutionRange");
    gGS.GS_UnlockResolution = (void (*)())(void*)GetProcAddress(lib, "GS_UnlockResolution");
    // It is all five entry points or none, so the other methods need to test only mhGSLib before
    // calling one.
    if (!gGS.GS_GetHandheldMode || !gGS.GS_SetHandheldMode || !gGS.GS_SetCalibrationMode ||
        !gGS.GS_SetResolutionRange || !gGS.GS_UnlockResolution)
    {
        FreeLibrary(lib);
        return 0;
    }
    mhGSLib = lib;
    mnHandheldMode = gGS.GS_GetHandheldMode();
    gGS.GS_SetHandheldMode(1);
    return 1;
}

int CInputGun::mfOpen()
{
    gpSystem->mfPrintf(4, "...Using DirectInput driver...\n");
    if (FAILED(mLib.mfCreate(ghInstance)))
        return Fail("...Failed to initialize DirectInput driver...\n");
    gpSystem->mfPrintf(4, "...Searching ACT-LABS GS...");
    int found = 0;
    mLib.mfEnumDevices(DIDEVTYPE_JOYSTICK, FindGun, &found, DIEDFL_ATTACHEDONLY);
    if (!found)
        return Fail("");
    // No progress messages here, since the search line is still open; the prefix closes it if a
    // step fails.
    if (!mfCreateMouse(0, " ( Fail )\n"))
        return 0;
    if (!mfLoadLibrary())
        return Fail("");   // the vendor library is missing: no text of its own
    if (FAILED(mLib.mfCreateDevice(gGS.mGuidInstance, &mGun)))
        return Fail("...Failed to create DirectInput GS device...\n");
    if (FAILED(mGun.mfCreate2()))
        return Fail("...Failed to create DirectInput2 GS device...\n");
    if (FAILED(mGun.mfSetDataFormat(&c_dfDIJoystick)))
        return Fail("...Failed to set data format for DirectInput GS device...\n");
    if (FAILED(mGun.mfSetCooperativeLevel(ghWnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND)))
        return Fail("...Failed to set cooperative mode for DirectInput GS device...\n");
    gpSystem->mfPrintf(4, " ( Ok )\n");
    // Raw mode makes the axes report what the device sends, without DirectInput's calibration.
    DIPROPDWORD prop = { { sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE }, DIPROPCALIBRATIONMODE_RAW };
    if (FAILED(mGun.mfSetProperty(DIPROP_CALIBRATIONMODE, &prop.diph)))
    {
        gpSystem->mfPrintf(4, "...Failed to set property for DirectInput GS device...\n");
        return 0;
    }

    // Both devices are acquired last, because DirectInput refuses a new data format or cooperative
    // level on an acquired device.
    mfAcquire();
    mGun.mfAcquire();
    mbReady = 1;
    gGS.GS_SetResolutionRange((int)GetVariableValue("vid_Width"), (int)GetVariableValue("vid_Height"));
    gCmd.mfAddText("r_hand 0\n");
    gCmd.mfAddText("cl_CrosshaireType 0\n");
    gCmd.mfAddText("cl_Identitytarget 0\n");
    return 1;
}

void CInputGun::mfClose()
{
    if (mGun.m_DirectInputDevice)
    {
        if (mhGSLib)
            gGS.GS_UnlockResolution();
        mGun.mfUnacquire();
        mGun.mfRelease();
    }
    mbReady = 0;
    CInputMouseDI::mfClose();
}

void CInputGun::mfRead()
{
    // The mouse is read even when the gun never became ready.
    CInputMouseDI::mfRead();
    if (!mbReady)
        return;
    mGun.mfPoll();
    DIJOYSTATE s;
    if (FAILED(mGun.mfGetDeviceState(sizeof s, &s)))
        return;
    static const int button[2][2] = { { 0, 1 }, { 8, 9 } };
    int x[2] = { (int)s.lX, (int)s.lZ }, y[2] = { (int)s.lY, (int)s.lRz };
    for (int g = 0; g < 2; g++)
    {
        // Bit g of the first POV value tells whether gun g is there: 1 means gun 0, 2 gun 1, 3
        // both.
        mbGunPresent[g] = (s.rgdwPOV[0] >> g) & 1;
        if (!mbGunPresent[g])
            continue;
        for (int b = 0; b < 2; b++)
        {
            int held = (s.rgbButtons[button[g][b]] & 0x80) != 0;
            // Events are posted on changes only, so a trigger kept down gives a single press.
            if (held == mbButtonHeld[g][b])
                continue;
            mbButtonHeld[g][b] = held;
            if (held)
                mfPostGunDown(b + 1, x[g], y[g], 0, 0, 0);
            else
                mfPostGunUp(b + 1, x[g], y[g]);
        }
    }
}

void CInputGun::mfSetCalibrationMode(int gun, int mode)
{
    if (mhGSLib)
        gGS.GS_SetCalibrationMode(gun, mode);
}
