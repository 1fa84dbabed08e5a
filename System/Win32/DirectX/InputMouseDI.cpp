/*
 * Turns buffered DirectInput mouse data into the engine's move and button events. Opening creates
 * the library and the mouse device, and the device is acquired later, by the frame method, while
 * the window is active. The frame method then reads, or gives the mouse back when the window is
 * inactive. The creation step is separate so that a derived device can add the mouse to its own
 * opening.
 */
#include "System/Win32/DirectX/InputMouseDI.h"
#include "Engine/App/EngineMain.h"
#include "System/Win32/Win32SystemDriver.h"
#include "System/Win32/SystemDriver.h"

// The prefix lets a caller with an unfinished console line end it before the failure text.
static int Fail(const char* prefix, const char* text)
{
    gpSystem->mfPrintf(4, "%s%s", prefix, text);
    return 0;
}

CInputMouseDI::~CInputMouseDI()
{
    // In a destructor this call reaches the version of this class, even for a derived object,
    // whose own part is already gone.
    mfClose();
}

int CInputMouseDI::mfCreateMouse(int announce, const char* prefix)
{
    if (announce)
        gpSystem->mfPrintf(4, "...Create DirectInput device...\n");
    if (FAILED(mLib.mfCreateDevice(GUID_SysMouse, &mMouse)))
        return Fail(prefix, "...Failed to create DirectInput mouse device...\n");
    if (announce)
        gpSystem->mfPrintf(4, "...Set data format for DirectInput device...\n");
    if (FAILED(mMouse.mfSetDataFormat(&c_dfDIMouse)))
        return Fail(prefix, "...Failed to set data format for DirectInput mouse device...\n");
    if (announce)
        gpSystem->mfPrintf(4, "...Set cooperative level for DirectInput device...\n");
    if (FAILED(mMouse.mfSetCooperativeLevel(ghWnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND)))
        return Fail(prefix, "...Failed to set cooperative mode for DirectInput mouse device...\n");
    if (announce)
        gpSystem->mfPrintf(4, "...Set property for DirectInput device...\n");
    // DirectInput's default buffer size is 0, which stores no records, so mfGetDeviceData depends
    // on this setting. It must be made before the device is acquired.
    DIPROPDWORD prop = { { sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE }, 16 };
    if (FAILED(mMouse.mfSetProperty(DIPROP_BUFFERSIZE, &prop.diph)))
        return Fail(prefix, "...Failed to set property for DirectInput mouse device...\n");
    return 1;
}

int CInputMouseDI::mfOpen()
{
    gpSystem->mfPrintf(4, "...Using DirectInput driver...\n");
    if (FAILED(mLib.mfCreate(ghInstance)))
        return Fail("", "...Failed to initialize DirectInput driver...\n");
    return mfCreateMouse(1, "");
}

void CInputMouseDI::mfClose()
{
    // The device is unacquired and released before the library object that created it.
    mfUnacquire();
    mMouse.mfRelease();
    mLib.mfRelease();
}

void CInputMouseDI::mfAcquire()
{
    // The flag is set only on success, so a failed attempt is repeated by the next active frame.
    if (!mbAcquired && mMouse.m_DirectInputDevice && SUCCEEDED(mMouse.mfAcquire()))
        mbAcquired = 1;
}

void CInputMouseDI::mfUnacquire()
{
    if (mbAcquired && mMouse.m_DirectInputDevice)
        mMouse.mfUnacquire();
    mbAcquired = 0;
}

void CInputMouseDI::mfFrame()
{
    if (gbWindowActive)
    {
        mfAcquire();
        mfRead();
    }
    else
        mfUnacquire();
}

// Sums the movement and posts every button record in the order they came,
// so a press and a release within one frame both arrive; the movement read
// before a button record is posted before it, so a click followed by a move
// within one frame still lands where the pointer was.
void CInputMouseDI::mfRead()
{
    if (!mMouse.m_DirectInputDevice)
        return;
    enum { MAX_BUTTONS = 1024 };
    struct SButtonRecord
    {
        unsigned char mnButton, mbDown;
        int mnX, mnY;    // the movement read before it
    };
    static SButtonRecord buttons[MAX_BUTTONS];
    int nButtons = 0;
    int dx = 0, dy = 0;
    for (;;)
    {
        DIDEVICEOBJECTDATA rec;
        // One record is asked for per call: n goes in as the room available and comes back as the
        // number read, 0 when the buffer is empty. Flags of 0 remove the record from the buffer.
        DWORD n = 1;
        HRESULT hr = mMouse.mfGetDeviceData(&rec, &n, 0);
        if (hr == DIERR_INPUTLOST)
        {
            // mbAcquired is still 1 here, so mfAcquire would do nothing; the device is acquired
            // directly and reading resumes next frame. What was collected so far is still posted.
            mMouse.mfAcquire();
            break;
        }
        if (FAILED(hr) || !n)
            break;
        switch (rec.dwOfs)
        {
        case DIMOFS_X: dx += (LONG)rec.dwData; break;
        case DIMOFS_Y: dy += (LONG)rec.dwData; break;
        case DIMOFS_BUTTON0:
        case DIMOFS_BUTTON1:
        case DIMOFS_BUTTON2:
            // Beyond the limit button records are dropped, while movement goes on adding up.
            if (nButtons < MAX_BUTTONS)
            {
                static const unsigned char engine[3] = { 0, 2, 1 };   // left, right, middle
                buttons[nButtons] = { engine[rec.dwOfs - DIMOFS_BUTTON0], (unsigned char)((rec.dwData & 0x80) != 0),
                                      dx, dy };
                nButtons++;
            }
            break;
        }
    }
    // The part of the movement already sent. For a move of 5, a press and a move of 3, the loop
    // posts 5 and the press, and the last step posts 8 - 5 = 3.
    int postedX = 0, postedY = 0;
    for (int i = 0; i < nButtons; i++)
    {
        const SButtonRecord& b = buttons[i];
        if (b.mnX != postedX || b.mnY != postedY)
            mfPostMove(b.mnX - postedX, b.mnY - postedY);
        postedX = b.mnX;
        postedY = b.mnY;
        if (b.mbDown)
            mfPostButtonDown(b.mnButton, dx, dy, 0, 0, 0);
        else
            mfPostButtonUp(b.mnButton, dx, dy);
    }
    if (dx != postedX || dy != postedY)
        mfPostMove(dx - postedX, dy - postedY);
}
