// The cursor, mouse capture, cursor clipping, screen size and the system
// mouse parameters, over SDL2.
#include "Platform/Win32/WindowInternal.h"
#include <cstring>

// Keeps the cursor's state in file variables and passes it on to SDL only when there is video or a
// real display, so the calls also answer without one. Each setter stores its value first and then
// applies it. Clipping is worked out for every window anew at each ClipCursor call.
static int     gnShowCount = 0;
static HCURSOR gCursor = (HCURSOR)1;    // the arrow
static HWND    gCapture = nullptr;
static POINT   gCursorPos = { 0, 0 };
static int     gbClipped = 0;
static RECT    gClip = { 0, 0, 0, 0 };
static int     gMouseParams[3] = { 6, 10, 1 };

static void ApplyCursor()
{
    // Visible needs both a count of at least 0 and a cursor that is not null.
    if (Win32VideoUp())
        SDL_ShowCursor(gnShowCount >= 0 && gCursor ? SDL_ENABLE : SDL_DISABLE);
}

int ShowCursor(BOOL show)
{
    // Calls nest: two hides take the count from 0 to -2, and it takes two shows before the cursor
    // is back.
    gnShowCount += show ? 1 : -1;
    ApplyCursor();
    return gnShowCount;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old = gCursor;
    gCursor = cursor;
    ApplyCursor();
    return old;
}

// Every name gives the same token, which matters only by not being null; SetCursor with null is
// what hides the cursor.
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return (HCURSOR)1; }

// GetCursorPos answers with this position when there is no real display; with one, the real
// position overwrites it.
void Win32NoteCursor(int x, int y) { gCursorPos = { x, y }; }

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    if (Win32RealDisplay())
    {
        int x, y;
        SDL_GetGlobalMouseState(&x, &y);
        gCursorPos = { x, y };
    }
    *point = gCursorPos;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    // Right and bottom lie outside the rectangle: with left 0 and right 640, an x of 700 becomes
    // 639.
    if (gbClipped)
    {
        if (x < gClip.left) x = gClip.left;
        if (x >= gClip.right) x = gClip.right - 1;
        if (y < gClip.top) y = gClip.top;
        if (y >= gClip.bottom) y = gClip.bottom - 1;
    }
    gCursorPos = { x, y };
    if (Win32RealDisplay())
        SDL_WarpMouseGlobal(x, y);
    return TRUE;
}

HWND SetCapture(HWND window)
{
    HWND old = gCapture;
    // A bad window changes nothing, and the caller still gets the present holder.
    if (!IsWindow(window))
        return old;
    gCapture = window;
    if (Win32VideoUp())
        SDL_CaptureMouse(SDL_TRUE);
    return old;
}

BOOL ReleaseCapture()
{
    gCapture = nullptr;
    if (Win32VideoUp())
        SDL_CaptureMouse(SDL_FALSE);
    return TRUE;
}

// Checked again at each call, so a window destroyed while it held the capture is reported as null.
HWND GetCapture() { return IsWindow(gCapture) ? gCapture : nullptr; }

// SDL confines the cursor per window: the window that holds the rectangle's
// top left corner gets it, relative to itself. A render driver's windows
// count as the engine's own do.
static void ClipWindow(SDL_Window* s, const RECT& r)
{
    // The far edges are excluded, so a corner on a shared edge has one owner: with windows at 0 to
    // 640 and 640 to 1280, a left of 640 picks the second.
    bool mine = gbClipped && gClip.left >= r.left && gClip.left < r.right &&
                gClip.top >= r.top && gClip.top < r.bottom;
    if (mine)
    {
        // A clip left of 110 in a window at 100 becomes 10.
        SDL_Rect sr = { gClip.left - r.left, gClip.top - r.top,
                        gClip.right - gClip.left, gClip.bottom - gClip.top };
        SDL_SetWindowMouseRect(s, &sr);
        SDL_SetWindowMouseGrab(s, SDL_TRUE);
    }
    else
    {
        // Every other window is released, so the confinement moves along when the rectangle moves
        // to another window.
        SDL_SetWindowMouseRect(s, nullptr);
        SDL_SetWindowMouseGrab(s, SDL_FALSE);
    }
}

static void ApplyClip()
{
    if (!Win32VideoUp())
        return;
    RECT r;
    for (HWND w = Win32FirstWindow(); w; w = w->mpNext)
        if (w->mpSDL && GetWindowRect(w, &r))
            ClipWindow(w->mpSDL, r);
    int n = 0;
    SDriverWindow* d = Win32DriverWindows(&n);
    for (int i = 0; i < n; i++)
    {
        HWND h = d[i].mpData->mhWnd;
        if (d[i].mpData->mpfnProc && d[i].mpData->mpSDL && GetWindowRect(h, &r))
            ClipWindow(d[i].mpData->mpSDL, r);
    }
}

BOOL ClipCursor(const RECT* rect)
{
    // Null lifts the clipping; gClip keeps its old values, which are not read while gbClipped is
    // 0.
    gbClipped = rect != nullptr;
    if (rect)
        gClip = *rect;
    ApplyClip();
    return TRUE;
}

BOOL GetClipCursor(RECT* rect)
{
    if (!rect)
        return FALSE;
    if (gbClipped)
        *rect = gClip;
    else
        *rect = { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
    return TRUE;
}

// Without a display the windows live on a notional screen of 1024 x 768.
int GetSystemMetrics(int index)
{
    if (index != SM_CXSCREEN && index != SM_CYSCREEN)
        return 0;
    SDL_DisplayMode mode;
    // The size is read only when video is up and SDL answered, so mode is never used unset.
    if (!Win32VideoUp() || SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return index == SM_CXSCREEN ? 1024 : 768;
    return index == SM_CXSCREEN ? mode.w : mode.h;
}

BOOL SystemParametersInfoA(UINT action, UINT, void* data, UINT)
{
    if (!data)
        return FALSE;
    // Both actions take an array of three ints. Setting changes only the copy kept here, which the
    // next get returns.
    if (action == SPI_GETMOUSE)
    {
        memcpy(data, gMouseParams, sizeof gMouseParams);
        return TRUE;
    }
    if (action == SPI_SETMOUSE)
    {
        memcpy(gMouseParams, data, sizeof gMouseParams);
        return TRUE;
    }
    return FALSE;
}
