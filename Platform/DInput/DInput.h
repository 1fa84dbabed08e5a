/*
 * Declares the result codes, constants, structures and abstract interfaces through which a caller
 * reaches the mouse and the controllers. IDirectInputA lists devices and creates them; a device
 * then needs SetDataFormat and SetCooperativeLevel before Acquire, and delivers input through
 * GetDeviceData (mouse) or GetDeviceState (controller). Lifetime runs through AddRef and Release.
 */
#pragma once
// The part of DirectInput 7 the engine calls: the system mouse over SDL's
// mouse events (relative motion while acquired) and game controllers over
// SDL's joysticks. The object comes from DirectInputCreateA of the built-in
// module "dinput.dll".
#include "Platform/Win32/COM.h"

#define DI_OK                   0
// Shares the value 1 with DI_NOEFFECT, so its meaning depends on the call that returned it. Both
// are successes; the DIERR_ codes have the top bit set.
#define DI_BUFFEROVERFLOW       1
#define DI_NOEFFECT             1
#define DIERR_NOTACQUIRED       ((HRESULT)0x8007000Cu)
#define DIERR_INPUTLOST         ((HRESULT)0x8007001Eu)
#define DIERR_INVALIDPARAM      ((HRESULT)0x80070057u)
#define DIERR_OTHERAPPHASPRIO   ((HRESULT)0x80070005u)
#define DIERR_NOTINITIALIZED    ((HRESULT)0x80070015u)
#define DIERR_DEVICENOTREG      ((HRESULT)0x80040154u)
#define DIERR_UNSUPPORTED       ((HRESULT)0x80004001u)
#define DIERR_NOINTERFACE       ((HRESULT)0x80004002u)
#define DIERR_NOTBUFFERED       ((HRESULT)0x80040207u)
#define DIERR_ACQUIRED          ((HRESULT)0x800700AAu)
#define DIERR_OUTOFMEMORY       ((HRESULT)0x8007000Eu)
#define E_HANDLE                ((HRESULT)0x80070006u)

#define DIRECTINPUT_VERSION     0x0700


extern const GUID GUID_SysMouse;
extern const GUID IID_IDirectInputDevice2A;

// Data formats are told apart by address.
struct DIDATAFORMAT { DWORD dwSize; DWORD dwFlags; };
// Pass the address of this very object: a copy with the same contents is refused by SetDataFormat.
extern const DIDATAFORMAT c_dfDIMouse;
extern const DIDATAFORMAT c_dfDIJoystick;

struct DIDEVICEOBJECTDATA
{
    DWORD dwOfs;
    // For an axis the signed movement stored in a DWORD, for a button 0x80 when pressed and 0 when
    // released.
    DWORD dwData;
    DWORD dwTimeStamp;
    DWORD dwSequence;
};
static_assert(sizeof(DIDEVICEOBJECTDATA) == 16, "buffered record is 16 bytes");

// Offsets of the mouse objects in buffered records.
#define DIMOFS_X        0
#define DIMOFS_Y        4
#define DIMOFS_Z        8
// Axes lie below this offset and buttons from it upward; the mouse buffer relies on that to tell
// them apart.
#define DIMOFS_BUTTON0  12
#define DIMOFS_BUTTON1  13
#define DIMOFS_BUTTON2  14
#define DIMOFS_BUTTON3  15

struct DIJOYSTATE
{
    LONG          lX, lY, lZ;
    LONG          lRx, lRy, lRz;
    LONG          rglSlider[2];
    DWORD         rgdwPOV[4];
    unsigned char rgbButtons[32];
};
// Eight LONGs (32 bytes), four DWORDs (16) and 32 buttons make 80. This fails to compile if LONG
// is not 32 bits wide.
static_assert(sizeof(DIJOYSTATE) == 80, "joystick state is 80 bytes");

struct DIPROPHEADER
{
    // Size of the whole property structure, while dwHeaderSize covers the header alone: 20 and 16
    // for a DIPROPDWORD.
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
struct DIPROPDWORD
{
    // Must stay first, because SetProperty receives a pointer to the header and casts it back to
    // the full structure.
    DIPROPHEADER diph;
    DWORD        dwData;
};
#define DIPH_DEVICE                 0
// Properties are small numbers in place of a GUID address.
#define DIPROP_BUFFERSIZE           ((const GUID*)(uintptr_t)1)
#define DIPROP_CALIBRATIONMODE      ((const GUID*)(uintptr_t)10)
#define DIPROPCALIBRATIONMODE_COOKED 0
#define DIPROPCALIBRATIONMODE_RAW    1

#define DISCL_EXCLUSIVE     0x1
#define DISCL_NONEXCLUSIVE  0x2
#define DISCL_FOREGROUND    0x4
#define DISCL_BACKGROUND    0x8

#define DIDEVTYPE_JOYSTICK  4
#define DIEDFL_ATTACHEDONLY 0x1
#define DIENUM_STOP         0
#define DIENUM_CONTINUE     1

struct DIDEVICEINSTANCEA
{
    DWORD dwSize;
    GUID  guidInstance;
    GUID  guidProduct;
    DWORD dwDevType;
    char  tszInstanceName[260];
    char  tszProductName[260];
};
// The instance lives on the stack of EnumDevices, so a callback must copy what it wants to keep.
// Returning DIENUM_STOP ends the listing.
typedef BOOL (*LPDIENUMDEVICESCALLBACKA)(const DIDEVICEINSTANCEA* instance, void* ref);

struct IDirectInputDeviceA
{
    virtual HRESULT QueryInterface(REFGUID iid, void** out) = 0;
    virtual DWORD   AddRef() = 0;
    virtual DWORD   Release() = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
    virtual HRESULT GetDeviceData(DWORD recordSize, DIDEVICEOBJECTDATA* records, DWORD* inOut, DWORD flags) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetProperty(const GUID* prop, const DIPROPHEADER* header) = 0;
protected:
    // Protected, so that a device cannot be deleted through the interface and has to go through
    // Release.
    virtual ~IDirectInputDeviceA() {}
};

struct IDirectInputDevice2A : IDirectInputDeviceA
{
    virtual HRESULT Poll() = 0;
};

struct IDirectInputA
{
    virtual DWORD   AddRef() = 0;
    virtual DWORD   Release() = 0;
    virtual HRESULT CreateDevice(REFGUID guid, IDirectInputDeviceA** out, IUnknown* outer) = 0;
    virtual HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA callback, void* ref, DWORD flags) = 0;
protected:
    virtual ~IDirectInputA() {}
};

// Must match DirectInputCreateA exactly: the function arrives as a bare FARPROC, and the cast to
// this type is not checked.
typedef HRESULT (*DirectInputCreateAProc)(HINSTANCE instance, DWORD version, IDirectInputA** out, IUnknown* outer);
