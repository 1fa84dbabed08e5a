/*
 * Declares two holders for DirectInput COM pointers: a library object, which keeps the DLL handle
 * and the root interface, and a device object, passed to mfCreateDevice and then used for
 * acquiring, polling and reading input. Both start out empty, so creation has to come before any
 * other call.
 */
#pragma once
// Thin wrappers of the DirectInput object and its devices.
#include "Platform/DInput/DInput.h"
#include "System/Win32/DirectX/DirectXWrapper.h"

class CDirectInputDevice : public CDirectXWrapper
{
public:
    IDirectInputDeviceA*  m_DirectInputDevice = nullptr;
    // Poll belongs to IDirectInputDevice2 and is missing from the first interface, so polling
    // depends on this pointer.
    IDirectInputDevice2A* m_DirectInputDevice2 = nullptr;

    HRESULT mfCreate2();   // the second-version interface
    HRESULT mfAcquire();
    HRESULT mfUnacquire();
    HRESULT mfPoll();
    HRESULT mfGetDeviceData(DIDEVICEOBJECTDATA* rgdod, DWORD* count, DWORD flags);
    HRESULT mfGetDeviceState(DWORD size, void* lpvData);
    HRESULT mfSetDataFormat(const DIDATAFORMAT* format);
    HRESULT mfSetCooperativeLevel(HWND window, DWORD flags);
    HRESULT mfSetProperty(const GUID* prop, const DIPROPHEADER* pdiph);
    void    mfRelease();
};

class CDirectInputLib : public CDirectXWrapper
{
public:
    HMODULE       m_hLibrary = nullptr;   // "dinput.dll"
    IDirectInputA* m_DirectInput = nullptr;

    // Loads the library and creates the DirectInput object.
    HRESULT mfCreate(HINSTANCE instance);
    HRESULT mfCreateDevice(REFGUID guid, CDirectInputDevice* device);
    HRESULT mfEnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA lpCallback, void* ref, DWORD flags);
    void    mfRelease();
};
