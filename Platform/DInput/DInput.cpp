// DirectInput over SDL2: the system mouse collects SDL's mouse events into its
// buffer while acquired; game controllers are SDL joysticks.
#include "Platform/DInput/DInput.h"
#include "Platform/Win32/Library.h"
#include "Platform/Win32/WindowInternal.h"
#include <SDL.h>
#include <cstring>
#include <strings.h>

// Serves the DirectInput interfaces from SDL. DInputProcAddress hands out DirectInputCreateA,
// which makes a CDirectInput; that object lists controllers and creates the devices. CDIDevice
// holds what both devices share: the reference count, and the rule that a data format and a
// cooperative level must be set before Acquire. CDIMouse is fed by an SDL event watch and drained
// through GetDeviceData, while CDIJoystick reads SDL's current values when GetDeviceState is
// called. Each device holds its own count on the SDL subsystem it uses and gives it back in its
// destructor.
const GUID GUID_SysMouse = { 0x6F1D2B60, 0xD5A0, 0x11CF, { 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00 } };
const GUID IID_IDirectInputDevice2A = { 0x5944E682, 0xC92E, 0x11CF, { 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00 } };
const DIDATAFORMAT c_dfDIMouse = { sizeof(DIDATAFORMAT), 2 };
const DIDATAFORMAT c_dfDIJoystick = { sizeof(DIDATAFORMAT), 1 };

// Instance identifiers of the joysticks: this mark, then the SDL instance id.
static const DWORD JOY_GUID_MARK = 0x4A4C4453;   // "SDLJ"

// Shared by all mouse devices and not reset by Acquire, so sequence numbers keep rising from one
// acquisition to the next.
static DWORD gnSequence = 0;

// ---------------------------------------------------------------- devices

class CDIDevice : public IDirectInputDevice2A
{
public:
    // Starts at 1, the reference that belongs to whoever created the device.
    DWORD               mnRefs = 1;
    int                 mbAcquired = 0;
    int                 mbLost = 0;
    // 0 means not set yet: SetCooperativeLevel does not accept flags of 0, so Acquire can test for
    // it.
    DWORD               mnCoop = 0;
    const DIDATAFORMAT* mpFormat = nullptr;
    const DIDATAFORMAT* mpAccepted;     // the one data format the device takes

    explicit CDIDevice(const DIDATAFORMAT* accepted) : mpAccepted(accepted) {}

    // One interface is answered. *out is cleared first, so it is null after a refusal, and a
    // success adds a reference the caller must release.
    HRESULT QueryInterface(REFGUID iid, void** out) override
    {
        if (!out)
            return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (!(iid == IID_IDirectInputDevice2A))
            return DIERR_NOINTERFACE;
        AddRef();
        *out = static_cast<IDirectInputDevice2A*>(this);
        return DI_OK;
    }
    DWORD AddRef() override { return ++mnRefs; }
    DWORD Release() override
    {
        DWORD n = --mnRefs;
        if (!n)
        {
            // Done here and not in a base destructor because it calls the virtual mfOnUnacquire,
            // which reaches the derived class just while that part of the object still exists.
            Unacquire();
            delete this;
        }
        return n;
    }
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override
    {
        if (!window)
            return E_HANDLE;
        int excl = (flags & DISCL_EXCLUSIVE) != 0, nonexcl = (flags & DISCL_NONEXCLUSIVE) != 0;
        int fore = (flags & DISCL_FOREGROUND) != 0, back = (flags & DISCL_BACKGROUND) != 0;
        // Exactly one flag of each pair is required: exclusive with foreground (0x5) passes,
        // exclusive alone (0x1) or with nonexclusive (0x3) does not.
        if (excl == nonexcl || fore == back)
            return DIERR_INVALIDPARAM;
        if (mbAcquired)
            return DIERR_ACQUIRED;
        mnCoop = flags;
        return DI_OK;
    }
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override
    {
        if (mbAcquired)
            return DIERR_ACQUIRED;
        if (format != mpAccepted)
            return DIERR_INVALIDPARAM;
        mpFormat = format;
        return DI_OK;
    }
    HRESULT Acquire() override
    {
        if (!mpFormat || !mnCoop)
            return DIERR_INVALIDPARAM;
        // DI_NOEFFECT is no failure. Returning early also keeps the hook from running twice and
        // emptying a buffer in use.
        if (mbAcquired)
            return DI_NOEFFECT;
        mbAcquired = 1;
        mfOnAcquire();
        return DI_OK;
    }
    HRESULT Unacquire() override
    {
        if (!mbAcquired)
            return DI_NOEFFECT;
        // The flag falls before the hook runs, so mouse events that SDL raises while the hook
        // changes the mouse mode are not recorded.
        mbAcquired = 0;
        mfOnUnacquire();
        return DI_OK;
    }
    virtual void mfOnAcquire() {}
    virtual void mfOnUnacquire() {}
};

// The system mouse. Records arrive as SDL's events are pumped (the message
// loop). Motion between two button records is summed per axis, so a frame's
// movement takes few records and the buttons keep their order.
class CDIMouse : public CDIDevice
{
public:
    DIDEVICEOBJECTDATA* mpRecords = nullptr;
    DWORD mnCapacity = 0, mnCount = 0;
    int   mbOverflow = 0;

    // From here on SDL holds a pointer to this object, which the destructor has to take back.
    CDIMouse() : CDIDevice(&c_dfDIMouse) { SDL_AddEventWatch(Watch, this); }
    ~CDIMouse() override
    {
        if (mbAcquired && (mnCoop & DISCL_EXCLUSIVE))
            Win32SetMouseExclusive(false);
        // The watch is removed before the records are freed, since mfAdd writes into them.
        SDL_DelEventWatch(Watch, this);
        delete[] mpRecords;
        // Gives back the count CreateDevice took just before it made this object.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // SDL ignores the result of an event watch, so returning 0 does not filter the event out.
    static int Watch(void* user, SDL_Event* e)
    {
        ((CDIMouse*)user)->mfEvent(e);
        return 0;
    }

    // Adds a change to the buffer. Motion (axis set) goes into an earlier record of the same axis
    // if no button record lies between: X 3, Y 1, then X 2 leaves X 5, Y 1. After a button press
    // the same X 2 starts a new record.
    void mfAdd(DWORD ofs, DWORD data, DWORD time, int axis)
    {
        if (axis)
        {
            if (!data)
                return;
            // The test comes before the decrement, so the unsigned index does not wrap and an
            // empty buffer skips the loop.
            for (DWORD i = mnCount; i-- > 0;)
            {
                if (mpRecords[i].dwOfs >= DIMOFS_BUTTON0)
                    break;
                if (mpRecords[i].dwOfs == ofs)
                {
                    // Negative motion is stored as a wrapped DWORD and the sum still works out:
                    // 0xFFFFFFFD (-3) plus 5 gives 2. The record keeps its first sequence number
                    // but takes the newest time.
                    mpRecords[i].dwData += data;
                    mpRecords[i].dwTimeStamp = time;
                    return;
                }
            }
        }
        // When the buffer is full the new record is dropped and the older ones stay. Motion merged
        // above needs no new space and is still counted.
        if (mnCount >= mnCapacity)
        {
            mbOverflow = 1;
            return;
        }
        mpRecords[mnCount++] = { ofs, data, time, ++gnSequence };
    }

    void mfEvent(const SDL_Event* e)
    {
        if (!mbAcquired)
            return;
        switch (e->type)
        {
        case SDL_MOUSEMOTION:
            mfAdd(DIMOFS_X, (DWORD)e->motion.xrel, e->motion.timestamp, 1);
            mfAdd(DIMOFS_Y, (DWORD)e->motion.yrel, e->motion.timestamp, 1);
            break;
        case SDL_MOUSEWHEEL:
            // 120 is the Windows unit for one wheel notch, so one notch back is stored as -120.
            mfAdd(DIMOFS_Z, (DWORD)(e->wheel.y * 120), e->wheel.timestamp, 1);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        {
            DWORD ofs;
            switch (e->button.button)
            {
            case SDL_BUTTON_LEFT:   ofs = DIMOFS_BUTTON0; break;
            case SDL_BUTTON_RIGHT:  ofs = DIMOFS_BUTTON1; break;
            case SDL_BUTTON_MIDDLE: ofs = DIMOFS_BUTTON2; break;
            case SDL_BUTTON_X1:     ofs = DIMOFS_BUTTON3; break;
            default: return;
            }
            // A pressed button has the high bit of the low byte set (0x80), a released one is 0.
            // Passing axis 0 keeps each change as its own record.
            mfAdd(ofs, e->type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0, e->button.timestamp, 0);
            break;
        }
        case SDL_WINDOWEVENT:
            // A foreground device gives the mouse up with the focus. mbLost then makes
            // GetDeviceData report the loss until the next Acquire clears it.
            if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST && (mnCoop & DISCL_FOREGROUND))
            {
                Unacquire();
                mbLost = 1;
            }
            break;
        }
    }

    // Starts each acquisition with an empty buffer, so records left from before are not delivered
    // late.
    void mfOnAcquire() override
    {
        mbLost = 0;
        mnCount = 0;
        mbOverflow = 0;
        if (mnCoop & DISCL_EXCLUSIVE)
        {
            SDL_SetRelativeMouseMode(SDL_TRUE);   // not every video driver has it
            Win32SetMouseExclusive(true);
        }
    }
    void mfOnUnacquire() override
    {
        if (mnCoop & DISCL_EXCLUSIVE)
        {
            SDL_SetRelativeMouseMode(SDL_FALSE);
            Win32SetMouseExclusive(false);
        }
    }
    HRESULT GetDeviceState(DWORD, void*) override { return DIERR_UNSUPPORTED; }
    // Hands over the oldest records and removes them. With 5 waiting and room for 2, the first 2
    // are copied, the other 3 move to the front and *inOut becomes 2.
    HRESULT GetDeviceData(DWORD recordSize, DIDEVICEOBJECTDATA* records, DWORD* inOut, DWORD flags) override
    {
        if (recordSize != sizeof(DIDEVICEOBJECTDATA) || !inOut || !records)
            return DIERR_INVALIDPARAM;
        if (!mnCapacity)
            return DIERR_NOTBUFFERED;
        // Tested before mbAcquired because losing the focus also unacquires; the other way round
        // the caller would not learn of the loss.
        if (mbLost)
        {
            *inOut = 0;
            return DIERR_INPUTLOST;
        }
        if (!mbAcquired)
        {
            *inOut = 0;
            return DIERR_NOTACQUIRED;
        }
        DWORD n = *inOut < mnCount ? *inOut : mnCount;
        memcpy(records, mpRecords, n * sizeof(DIDEVICEOBJECTDATA));
        memmove(mpRecords, mpRecords + n, (mnCount - n) * sizeof(DIDEVICEOBJECTDATA));
        mnCount -= n;
        *inOut = n;
        HRESULT r = mbOverflow ? DI_BUFFEROVERFLOW : DI_OK;
        // An overflow is reported once, together with the records that did fit.
        mbOverflow = 0;
        return r;
    }
    HRESULT SetProperty(const GUID* prop, const DIPROPHEADER* header) override
    {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER))
            return DIERR_INVALIDPARAM;
        // The property is a small number dressed as a pointer, so it is compared and must not be
        // dereferenced.
        if (prop != DIPROP_BUFFERSIZE)
            return DIERR_UNSUPPORTED;
        if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE)
            return DIERR_INVALIDPARAM;
        if (mbAcquired)
            return DIERR_ACQUIRED;
        DWORD n = ((const DIPROPDWORD*)header)->dwData;
        if (n > 1024)
            n = 1024;
        // The old buffer goes together with its contents. A size of 0 leaves the device
        // unbuffered, and GetDeviceData then answers DIERR_NOTBUFFERED.
        delete[] mpRecords;
        mpRecords = n ? new DIDEVICEOBJECTDATA[n] : nullptr;
        mnCapacity = n;
        mnCount = 0;
        return DI_OK;
    }
    HRESULT Poll() override { return DI_NOEFFECT; }
};

// A game controller: an SDL joystick read as the standard joystick state.
class CDIJoystick : public CDIDevice
{
public:
    // Set by CreateDevice after construction; still null if opening failed, which the destructor
    // allows for.
    SDL_Joystick* mpJoy = nullptr;
    DWORD         mnCalibration = DIPROPCALIBRATIONMODE_COOKED;

    CDIJoystick() : CDIDevice(&c_dfDIJoystick) {}
    ~CDIJoystick() override
    {
        if (mpJoy)
            SDL_JoystickClose(mpJoy);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    // Fills the whole state from what SDL last read. Poll, or SDL's own event pumping, is what
    // brings those values up to date.
    HRESULT GetDeviceState(DWORD size, void* data) override
    {
        if (size != sizeof(DIJOYSTATE) || !data)
            return DIERR_INVALIDPARAM;
        if (!mbAcquired)
            return DIERR_NOTACQUIRED;
        if (!SDL_JoystickGetAttached(mpJoy))
            return DIERR_INPUTLOST;
        DIJOYSTATE* s = (DIJOYSTATE*)data;
        memset(s, 0, sizeof *s);
        LONG* axes[8] = { &s->lX, &s->lY, &s->lZ, &s->lRx, &s->lRy, &s->lRz, &s->rglSlider[0], &s->rglSlider[1] };
        int na = SDL_JoystickNumAxes(mpJoy);
        // Shifts SDL's -32768..32767 to 0..65535. An axis the controller lacks reads 32767, about
        // the middle, so it does not look pushed to one end.
        for (int i = 0; i < 8; i++)
            *axes[i] = i < na ? (LONG)SDL_JoystickGetAxis(mpJoy, i) + 32768 : 32767;
        for (int i = 0; i < 4; i++)
            s->rgdwPOV[i] = 0xFFFFFFFFu;
        int nh = SDL_JoystickNumHats(mpJoy);
        for (int i = 0; i < nh && i < 4; i++)
        {
            const DWORD C = 0xFFFFFFFFu;   // centred
            // Indexed by SDL's hat bits (up 1, right 2, down 4, left 8), in hundredths of a degree
            // clockwise from up. Up with right is 3 and gives 4500; opposite directions together
            // count as centred.
            static const DWORD pov[16] = { C, 0, 9000, 4500, 18000, C, 13500, C,
                                           27000, 31500, C, C, 22500, C, C, C };
            s->rgdwPOV[i] = pov[SDL_JoystickGetHat(mpJoy, i) & 15];
        }
        int nb = SDL_JoystickNumButtons(mpJoy);
        for (int i = 0; i < nb && i < 32; i++)
            s->rgbButtons[i] = SDL_JoystickGetButton(mpJoy, i) ? 0x80 : 0;
        return DI_OK;
    }
    HRESULT GetDeviceData(DWORD, DIDEVICEOBJECTDATA*, DWORD* inOut, DWORD) override
    {
        if (inOut)
            *inOut = 0;
        return DIERR_NOTBUFFERED;
    }
    HRESULT SetProperty(const GUID* prop, const DIPROPHEADER* header) override
    {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER) || header->dwSize != sizeof(DIPROPDWORD))
            return DIERR_INVALIDPARAM;
        if (prop != DIPROP_CALIBRATIONMODE)
            return DIERR_UNSUPPORTED;
        mnCalibration = ((const DIPROPDWORD*)header)->dwData;
        return DI_OK;
    }
    HRESULT Poll() override
    {
        if (!mbAcquired)
            return DIERR_NOTACQUIRED;
        SDL_JoystickUpdate();
        return DI_OK;
    }
};

// ---------------------------------------------------------------- the DirectInput object

static GUID JoystickInstanceGuid(SDL_JoystickID id)
{
    // The SDL instance id fills the first four bytes of Data4 and the rest stays zero.
    // CreateDevice reads it back from the same place.
    GUID g = {};
    g.Data1 = JOY_GUID_MARK;
    memcpy(g.Data4, &id, sizeof id);
    return g;
}

class CDirectInput : public IDirectInputA
{
public:
    DWORD mnRefs = 1;
    // Set while this object holds its own count on SDL's joystick subsystem, so the destructor
    // gives back exactly one.
    int   mbJoysticks = 0;

    ~CDirectInput() override
    {
        if (mbJoysticks)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    DWORD AddRef() override { return ++mnRefs; }
    DWORD Release() override
    {
        DWORD n = --mnRefs;
        if (!n)
            delete this;
        return n;
    }
    // Starts the subsystem on first need. A failure is not remembered, so the next call tries
    // again.
    int mfInitJoysticks()
    {
        if (!mbJoysticks && SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0)
            mbJoysticks = 1;
        return mbJoysticks;
    }
    HRESULT CreateDevice(REFGUID guid, IDirectInputDeviceA** out, IUnknown*) override
    {
        if (!out)
            return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (guid == GUID_SysMouse)
        {
            // The mouse needs the video layer: without a display there is
            // none, and SDL is not asked to look for one (its probing of
            // desktop libraries prints their complaints).
            if (!Win32VideoUp() && !Win32DisplayNamed())
                return DIERR_DEVICENOTREG;
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
                return DIERR_DEVICENOTREG;
            *out = new CDIMouse;
            return DI_OK;
        }
        if (guid.Data1 != JOY_GUID_MARK || !mfInitJoysticks())
            return DIERR_DEVICENOTREG;
        SDL_JoystickID id;
        memcpy(&id, guid.Data4, sizeof id);
        // SDL's device index can shift as controllers come and go, so the index is looked up again
        // from the instance id.
        for (int i = 0; i < SDL_NumJoysticks(); i++)
        {
            if (SDL_JoystickGetDeviceInstanceID(i) != id)
                continue;
            // A count for the device itself, in addition to the one of this object, so the
            // joystick keeps working after the CDirectInput is released.
            if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
                return DIERR_DEVICENOTREG;
            CDIJoystick* j = new CDIJoystick;
            j->mpJoy = SDL_JoystickOpen(i);
            if (!j->mpJoy)
            {
                // Release deletes the device, and its destructor gives back the count taken above.
                j->Release();
                return DIERR_DEVICENOTREG;
            }
            *out = j;
            return DI_OK;
        }
        return DIERR_DEVICENOTREG;
    }
    // Kinds other than joysticks, or a subsystem that does not start, count as an empty list: the
    // result is DI_OK without a callback.
    HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA callback, void* ref, DWORD) override
    {
        if (!callback)
            return DIERR_INVALIDPARAM;
        if (devType != DIDEVTYPE_JOYSTICK || !mfInitJoysticks())
            return DI_OK;
        for (int i = 0; i < SDL_NumJoysticks(); i++)
        {
            DIDEVICEINSTANCEA inst = {};
            inst.dwSize = sizeof inst;
            inst.guidInstance = JoystickInstanceGuid(SDL_JoystickGetDeviceInstanceID(i));
            SDL_JoystickGUID product = SDL_JoystickGetDeviceGUID(i);
            static_assert(sizeof product == sizeof(GUID), "product id size");
            memcpy(&inst.guidProduct, &product, sizeof(GUID));
            inst.dwDevType = DIDEVTYPE_JOYSTICK;
            const char* name = SDL_JoystickNameForIndex(i);
            // SDL may have no name for a controller and return null; an empty name is given then.
            // Long names are cut to the field and stay terminated.
            SDL_strlcpy(inst.tszInstanceName, name ? name : "", sizeof inst.tszInstanceName);
            SDL_strlcpy(inst.tszProductName, name ? name : "", sizeof inst.tszProductName);
            if (callback(&inst, ref) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }
};

// Accepts versions up to DIRECTINPUT_VERSION, so 0x0500 passes and 0x0800 is refused, and does not
// support aggregation. The new object's one reference belongs to the caller.
static HRESULT DirectInputCreateA(HINSTANCE, DWORD version, IDirectInputA** out, IUnknown* outer)
{
    if (!out)
        return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (outer || version > DIRECTINPUT_VERSION)
        return DIERR_INVALIDPARAM;
    *out = new CDirectInput;
    return DI_OK;
}

// The name must match exactly, including case; other names give null.
FARPROC DInputProcAddress(LPCSTR name)
{
    if (!strcmp(name, "DirectInputCreateA"))
        return (FARPROC)(void*)&DirectInputCreateA;
    return nullptr;
}
