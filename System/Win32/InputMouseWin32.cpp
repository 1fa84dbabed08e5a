// The plain Win32 mouse device.
#include "System/Win32/InputMouseWin32.h"
#include "Engine/App/Console.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "System/Win32/Win32SystemDriver.h"

CVariable in_initmouse = { "in_initmouse", "1", 0 };
CVariable m_filter     = { "m_filter", "0", 0 };

CInputMouseWin32::CInputMouseWin32()
{
    in_initmouse.mfRegister();
    m_filter.mfRegister();
}

CInputMouseWin32::~CInputMouseWin32() {}

int CInputMouseWin32::mfOpen()
{
    // With in_initmouse zero the mouse still opens with success, but mbInitialized stays 0 and
    // mfCapture and mfRelease then do nothing.
    if (in_initmouse.mnValue)
    {
        gnWheelMessage = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
        mbParamsSaved = SystemParametersInfoA(SPI_GETMOUSE, 0, mnSavedParams, 0) ? 1 : 0;
        GetCursorPos(&mLast);
        mbInitialized = 1;
    }
    return 1;
}

void CInputMouseWin32::mfClose() { mfRelease(); }

void CInputMouseWin32::mfFrame()
{
    if (gnDedicated)
        return;
    // Full screen keeps the mouse even while the console is open; in a window an open console
    // gives the cursor back to the user.
    if (gbWindowActive && (vid_FullScreen.mnValue || (mbInitialized && !gConsole.mfIsOpen())))
    {
        mfRead();
        mfCapture();
    }
    else
        mfRelease();
}

void CInputMouseWin32::mfCapture()
{
    if (!mbInitialized || !in_initmouse.mnValue || mbCaptured)
        return;
    if (mbParamsSaved)
        mbParamsChanged = SystemParametersInfoA(SPI_SETMOUSE, 0, mnCaptureParams, 0) ? 1 : 0;
    RECT r = {};
    GetWindowRect(ghWnd, &r);
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    // The rectangle is cut to the screen: on one 640 wide, a window from -10 to 650 becomes 0 to
    // 639, and the centre lands at 319.
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > cx - 1) r.right = cx - 1;
    if (r.bottom > cy - 1) r.bottom = cy - 1;
    mClip = r;
    mCentre.x = (r.left + r.right) >> 1;
    mCentre.y = (r.top + r.bottom) >> 1;
    SetCursorPos(mCentre.x, mCentre.y);
    mLast = mCentre;
    SetCapture(ghWnd);
    ClipCursor(&mClip);
    // ShowCursor moves a counter by one for each call and the cursor hides only below zero, so the
    // loop repeats; mfRelease counts back the same way.
    while (ShowCursor(FALSE) >= 0)
        ;
    mbCaptured = 1;
}

void CInputMouseWin32::mfRelease()
{
    if (!mbInitialized || !mbCaptured)
        return;
    if (mbParamsChanged)
    {
        SystemParametersInfoA(SPI_SETMOUSE, 0, mnSavedParams, 0);
        mbParamsChanged = 0;
    }
    ClipCursor(nullptr);
    ReleaseCapture();
    while (ShowCursor(TRUE) < 0)
        ;
    mbCaptured = 0;
}

void CInputMouseWin32::mfRead()
{
    POINT p = {};
    GetCursorPos(&p);
    // Adds the movement mfEndFrame stored before it recentred the cursor, so that part isn't lost
    // between frames.
    POINT raw = { p.x - mLast.x + mPending.x, p.y - mLast.y + mPending.y };
    mPending = {};
    // The filter averages two raw moves, 10 after 4 giving 7, and the cast drops any half.
    if (m_filter.mnValue)
        mReported = { (int)((raw.x + mPrevRaw.x) * 0.5), (int)((raw.y + mPrevRaw.y) * 0.5) };
    else
        mReported = raw;
    mPrevRaw = raw;
    if (raw.x || raw.y)
    {
        // The cursor goes back to the centre so it can't stop at an edge, and mLast must follow or
        // the jump would count as movement.
        SetCursorPos(mCentre.x, mCentre.y);
        mLast = mCentre;
    }
    mfPostMove(mReported.x, mReported.y);
}

void CInputMouseWin32::mfEndFrame()
{
    if (gnDedicated || !gbWindowActive)
        return;
    if (!vid_FullScreen.mnValue && (!mbInitialized || gConsole.mfIsOpen()))
        return;
    POINT p = {};
    GetCursorPos(&p);
    mPending = { p.x - mLast.x, p.y - mLast.y };
    SetCursorPos(mCentre.x, mCentre.y);
    mLast = mCentre;
}
