/*
 * Loads DirectInput at run time and forwards calls to its COM interfaces, handing their HRESULTs
 * back unchanged for the caller to judge. The library object comes first: mfCreate fills
 * m_DirectInput, which mfCreateDevice and mfEnumDevices need. mfCreateDevice then fills a device
 * object, and mfCreate2 must succeed on that device before mfPoll can be used. Devices are to be
 * released before the library object, whose mfRelease may unload the DLL their code lives in.
 */
#include "System/Win32/DirectX/DirectInput.h"
#include "System/Win32/SystemDriver.h"
#include "Platform/Win32/Library.h"

// The check is an expression, so it ends with a semicolon like a call, and the failed condition's
// own text goes into the message.
#define DIASSERT(expr) \
    ((expr) ? (void)0 : gpSystem->mfFatal("Assert: Norva fatal error <%s>. Module: <%s>. Line: %d", \
                                          #expr, "system/win32/directx/DirectInput", __LINE__))

// ---------------------------------------------------------------- device

HRESULT CDirectInputDevice::mfCreate2()
{
    // Poll is not part of the first device interface, so the second one is queried from it. The
    // query adds a reference, which mfRelease gives back separately.
    DIASSERT(m_DirectInputDevice);
    return m_DirectInputDevice->QueryInterface(IID_IDirectInputDevice2A, (void**)&m_DirectInputDevice2);
}

HRESULT CDirectInputDevice::mfAcquire()
{
    DIASSERT(m_DirectInputDevice);
    return m_DirectInputDevice->Acquire();
}

HRESULT CDirectInputDevice::mfUnacquire()
{
    DIASSERT(m_DirectInputDevice);
    return m_DirectInputDevice->Unacquire();
}

HRESULT CDirectInputDevice::mfPoll()
{
    DIASSERT(m_DirectInputDevice2);
    return m_DirectInputDevice2->Poll();
}

HRESULT CDirectInputDevice::mfGetDeviceData(DIDEVICEOBJECTDATA* rgdod, DWORD* count, DWORD flags)
{
    DIASSERT(m_DirectInputDevice);
    DIASSERT(rgdod);
    return m_DirectInputDevice->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), rgdod, count, flags);
}

HRESULT CDirectInputDevice::mfGetDeviceState(DWORD size, void* lpvData)
{
    DIASSERT(m_DirectInputDevice);
    DIASSERT(lpvData);
    return m_DirectInputDevice->GetDeviceState(size, lpvData);
}

HRESULT CDirectInputDevice::mfSetDataFormat(const DIDATAFORMAT* format)
{
    DIASSERT(m_DirectInputDevice);
    return m_DirectInputDevice->SetDataFormat(format);
}

HRESULT CDirectInputDevice::mfSetCooperativeLevel(HWND window, DWORD flags)
{
    DIASSERT(m_DirectInputDevice);
    return m_DirectInputDevice->SetCooperativeLevel(window, flags);
}

HRESULT CDirectInputDevice::mfSetProperty(const GUID* prop, const DIPROPHEADER* pdiph)
{
    DIASSERT(m_DirectInputDevice);
    DIASSERT(pdiph);
    return m_DirectInputDevice->SetProperty(prop, pdiph);
}

void CDirectInputDevice::mfRelease()
{
    if (m_DirectInputDevice2)
        m_DirectInputDevice2->Release();
    if (m_DirectInputDevice)
        m_DirectInputDevice->Release();
    // Cleared pointers make a second mfRelease harmless.
    m_DirectInputDevice2 = nullptr;
    m_DirectInputDevice = nullptr;
}

// ---------------------------------------------------------------- DirectInput object

HRESULT CDirectInputLib::mfCreate(HINSTANCE instance)
{
    if (m_DirectInput)
        return DI_OK;
    // A handle kept from an earlier failed attempt is used again, so the DLL's load count does not
    // grow with retries.
    if (!m_hLibrary)
        m_hLibrary = LoadLibraryA("dinput.dll");
    if (!m_hLibrary)
        return DIERR_NOTINITIALIZED;
    DirectInputCreateAProc create = (DirectInputCreateAProc)(void*)GetProcAddress(m_hLibrary, "DirectInputCreateA");
    if (!create)
        return DIERR_NOTINITIALIZED;
    return create(instance, DIRECTINPUT_VERSION, &m_DirectInput, nullptr);
}

HRESULT CDirectInputLib::mfCreateDevice(REFGUID guid, CDirectInputDevice* device)
{
    DIASSERT(m_DirectInput);
    // The new pointer overwrites whatever the device object held, so release a used one first.
    return m_DirectInput->CreateDevice(guid, &device->m_DirectInputDevice, nullptr);
}

HRESULT CDirectInputLib::mfEnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA lpCallback, void* ref, DWORD flags)
{
    DIASSERT(m_DirectInput);
    DIASSERT(lpCallback);
    return m_DirectInput->EnumDevices(devType, lpCallback, ref, flags);
}

void CDirectInputLib::mfRelease()
{
    // The interface goes before FreeLibrary, because its Release runs code inside that DLL.
    if (m_DirectInput)
        m_DirectInput->Release();
    m_DirectInput = nullptr;
    if (m_hLibrary)
        FreeLibrary(m_hLibrary);
    m_hLibrary = nullptr;
}
