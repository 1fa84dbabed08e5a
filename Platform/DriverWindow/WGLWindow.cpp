// Window classes and windows of a render driver over SDL2. A window gets its
// SDL window when its pixel format is set (WGLMakeSDLWindow).
#include "Platform/DriverWindow/DriverWindowInternal.h"
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Keeps Win32 window classes and windows as plain records and joins them to SDL windows. A class
// must be registered before CreateWindowExA can copy its procedure into a new record on the
// gpWindows list; WGLMakeSDLWindow adds the SDL window later. Until then, placement, style and
// visibility calls change just the record, and the SDL window is built from those values.
// DestroyWindow takes the record off the list without freeing it. gpNewest follows the window that
// last got an SDL window and stands behind the desktop's device context.
enum { MAX_CLASSES = 16 };

struct SWindowClass
{
    char    mszName[64];
    WNDPROC mpfnProc;
    UINT    mnStyle;
    int     mbUsed;
};

SWindowClass gClasses[MAX_CLASSES];
SWGLWindow*  gpWindows = nullptr;
SWGLWindow*  gpNewest = nullptr;
int          gnVideo = 0;       // 0 not tried, 1 up, -1 no display
// Its address serves as the desktop handle: not null, and never equal to a window record's
// address.
char         gDesktop;
HWND const   DESKTOP = reinterpret_cast<HWND>(&gDesktop);

// Gives SDL's video back when the driver library goes.
struct SVideoGuard
{
    // SDL counts the users of a subsystem. At -1 the start either failed or was already undone in
    // WGLHasDisplay, so quitting again would take away another user's count.
    ~SVideoGuard()
    {
        if (gnVideo == 1)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
} gVideoGuard;

SWindowClass* FindClass(const char* name)
{
    if (!name)
        return nullptr;
    for (auto& c : gClasses)
        if (c.mbUsed && !strcasecmp(c.mszName, name))
            return &c;
    return nullptr;
}

// Cuts text that is too long and still terminates it; a null source gives an empty string.
void CopyText(char* dst, size_t size, const char* src)
{
    snprintf(dst, size, "%s", src ? src : "");
}

} // namespace

bool WGLHasDisplay()
{
    if (!gnVideo)
    {
        // Set before the attempt, so each failing path leaves -1 behind and later calls do not try
        // again.
        gnVideo = -1;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
        {
            // SDL falls back to a window-less driver when there is no
            // display; that counts as a display only when it was asked for.
            const char* driver = SDL_GetCurrentVideoDriver();
            const char* asked = getenv("SDL_VIDEODRIVER");
            bool real = driver && strcmp(driver, "offscreen") && strcmp(driver, "dummy");
            // A variable that is set but empty does not count as asking.
            if (real || (asked && *asked))
                gnVideo = 1;
            else
                SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    return gnVideo == 1;
}

// ---------------------------------------------------------------- classes

ATOM RegisterClassA(const WNDCLASSA* wc)
{
    // Names compare without regard to case, so "Main" is refused while "MAIN" is registered.
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc || FindClass(wc->lpszClassName))
        return 0;
    for (int i = 0; i < MAX_CLASSES; i++)
    {
        SWindowClass& c = gClasses[i];
        if (c.mbUsed)
            continue;
        CopyText(c.mszName, sizeof c.mszName, wc->lpszClassName);
        c.mpfnProc = wc->lpfnWndProc;
        c.mnStyle = wc->style;
        c.mbUsed = 1;
        // Slot numbers move up by one because 0 means failure: slot 0 gives atom 1.
        return (ATOM)(i + 1);
    }
    return 0;
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE)
{
    SWindowClass* c = FindClass(name);
    if (!c)
        return FALSE;
    // A class stays as long as a listed window carries its name; destroyed windows are off the
    // list and do not hold it.
    for (SWGLWindow* w = gpWindows; w; w = w->mpNext)
        if (!strcasecmp(w->mszClass, c->mszName))
            return FALSE;
    c->mbUsed = 0;
    return TRUE;
}

// ---------------------------------------------------------------- windows

SWGLWindow* WGLWindows() { return gpWindows; }

// Compares the handle with the listed records and never reads through it, so a stale handle or the
// desktop's gives null.
SWGLWindow* WGLWindowOf(HWND window)
{
    if (!window)
        return nullptr;
    for (SWGLWindow* w = gpWindows; w; w = w->mpNext)
        if (w->mData.mhWnd == window)
            return w;
    return nullptr;
}

BOOL IsWindow(HWND window)
{
    return window == DESKTOP || WGLWindowOf(window) != nullptr;
}

HWND GetDesktopWindow() { return DESKTOP; }

HWND WGLNewestWindow() { return gpNewest ? gpNewest->mData.mhWnd : nullptr; }

SDL_Window* WGLGetSDLWindow(HWND window)
{
    SWGLWindow* w = WGLWindowOf(window);
    return w ? w->mData.mpSDL : nullptr;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, void* param)
{
    SWindowClass* c = FindClass(className);
    if (!c || !WGLHasDisplay() || width <= 0 || height <= 0)
        return nullptr;

    // Zero-filled memory gives the new window no SDL window and a clear mbDestroyed.
    SWGLWindow* w = static_cast<SWGLWindow*>(calloc(1, sizeof(SWGLWindow)));
    if (!w)
        return nullptr;
    w->mData.mnMagic = NORVA_WINDOW_MAGIC;
    // The handle is the record's own address, so it stays unique as long as records are not freed.
    w->mData.mhWnd = reinterpret_cast<HWND>(w);
    w->mData.mpfnProc = c->mpfnProc;
    CopyText(w->mszClass, sizeof w->mszClass, c->mszName);
    CopyText(w->mszTitle, sizeof w->mszTitle, title);
    w->mnStyle = style;
    w->mnExStyle = exStyle;
    w->mnX = x;
    w->mnY = y;
    w->mnWidth = width;
    w->mnHeight = height;
    w->mbVisible = (style & WS_VISIBLE) != 0;
    w->mDC.mpWindow = w;
    w->mpNext = gpWindows;
    gpWindows = w;

    HWND handle = w->mData.mhWnd;
    // The record is already listed here, so the procedure can use its handle during WM_CREATE. A
    // result of -1 refuses the window, which then also gets WM_DESTROY.
    if (c->mpfnProc(handle, WM_CREATE, 0, (LPARAM)param) == -1)
    {
        DestroyWindow(handle);
        return nullptr;
    }
    return handle;
}

BOOL DestroyWindow(HWND window)
{
    SWGLWindow* w = WGLWindowOf(window);
    if (!w || w->mbDestroyed)
        return FALSE;
    // Set before the procedure runs: the record is still listed then, and a handler that calls
    // DestroyWindow again gets FALSE instead of recursing.
    w->mbDestroyed = 1;
    if (WNDPROC proc = w->mData.mpfnProc)
        proc(window, WM_DESTROY, 0, 0);

    // Walks the links rather than the records, so the head and later entries come off in the same
    // way.
    for (SWGLWindow** p = &gpWindows; *p; p = &(*p)->mpNext)
    {
        if (*p == w)
        {
            *p = w->mpNext;
            break;
        }
    }
    if (gpNewest == w)
    {
        gpNewest = nullptr;
        // New records go to the front of the list, so this picks the most recently created window
        // that has an SDL window.
        for (SWGLWindow* o = gpWindows; o; o = o->mpNext)
            if (o->mData.mpSDL)
            {
                gpNewest = o;
                break;
            }
    }
    // The record stays: the engine may still hold the handle.
    w->mData.mpfnProc = nullptr;
    if (SDL_Window* sdl = w->mData.mpSDL)
    {
        // Record and SDL window let go of each other before the SDL window is destroyed, so
        // neither leads to the other during the teardown.
        w->mData.mpSDL = nullptr;
        SDL_SetWindowData(sdl, NORVA_WINDOW_DATA, nullptr);
        SDL_DestroyWindow(sdl);
    }
    w->mData.mbFullScreen = 0;
    return TRUE;
}

// Leaves the record unchanged when SDL cannot create the window. Failing to enter full screen is
// no error: the window stays windowed and the result is still true.
bool WGLMakeSDLWindow(SWGLWindow* w)
{
    Uint32 flags = SDL_WINDOW_OPENGL | (w->mbVisible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    bool popup = (w->mnStyle & WS_POPUP) != 0;
    if (popup)
        flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* sdl = SDL_CreateWindow(w->mszTitle, w->mnX, w->mnY, w->mnWidth, w->mnHeight, flags);
    if (!sdl)
        return false;
    w->mData.mbFullScreen = 0;
    const SDL_DisplayMode* mode = WGLPendingMode();
    if (popup && mode)
    {
        if (SDL_SetWindowDisplayMode(sdl, mode) == 0 && SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN) == 0)
            w->mData.mbFullScreen = 1;
    }
    w->mData.mpSDL = sdl;
    // SDL keeps this pointer into the record, so the record must outlive the SDL window;
    // DestroyWindow clears the pointer first.
    SDL_SetWindowData(sdl, NORVA_WINDOW_DATA, &w->mData);
    gpNewest = w;
    return true;
}

BOOL ShowWindow(HWND window, int show)
{
    SWGLWindow* w = WGLWindowOf(window);
    if (!w)
        return FALSE;
    // The result is the earlier visibility, not success: showing a hidden window returns FALSE.
    BOOL was = w->mbVisible;
    // Everything but SW_HIDE counts as plain showing. Without an SDL window the value waits for
    // WGLMakeSDLWindow.
    w->mbVisible = show != SW_HIDE;
    if (SDL_Window* sdl = w->mData.mpSDL)
    {
        if (w->mbVisible)
            SDL_ShowWindow(sdl);
        else
            SDL_HideWindow(sdl);
    }
    return was;
}

BOOL UpdateWindow(HWND window) { return WGLWindowOf(window) ? TRUE : FALSE; }

BOOL SetForegroundWindow(HWND window)
{
    SWGLWindow* w = WGLWindowOf(window);
    if (!w)
        return FALSE;
    if (w->mData.mpSDL)
        SDL_RaiseWindow(w->mData.mpSDL);
    return TRUE;
}

HWND SetFocus(HWND window)
{
    // Remembers the last window given to this function; focus changes made by the user do not
    // reach it. Null clears it.
    static HWND focus = nullptr;
    HWND old = focus;
    // An unknown handle leaves the remembered focus alone.
    if (window && !WGLWindowOf(window))
        return nullptr;
    if (SWGLWindow* w = WGLWindowOf(window))
        if (w->mData.mpSDL)
            SDL_RaiseWindow(w->mData.mpSDL);
    focus = window;
    return old;
}

BOOL AdjustWindowRect(RECT* rect, DWORD, BOOL)
{
    // The rectangle stays as it is, because SDL window sizes leave out the frame.
    return rect ? TRUE : FALSE;
}

HICON   LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }
HGDIOBJ GetStockObject(int) { return nullptr; }

BOOL GetVersionExA(OSVERSIONINFOA* info)
{
    // The caller must fill in the structure size beforehand; a smaller one is refused untouched.
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA))
        return FALSE;
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

// ---------------------------------------------------------------- device contexts

static HDC__ gDesktopDC;

HDC GetDC(HWND window)
{
    if (window == DESKTOP)
        return &gDesktopDC;
    SWGLWindow* w = WGLWindowOf(window);
    return w ? &w->mDC : nullptr;
}

int ReleaseDC(HWND window, HDC dc)
{
    // Nothing is freed, as the context is part of the window record. Once the window is destroyed,
    // GetDC no longer finds it and the result is 0.
    return dc && GetDC(window) == dc ? 1 : 0;
}

SDL_Window* WGLSDLWindowOfDC(HDC dc)
{
    if (!dc)
        return nullptr;
    // The desktop has no SDL window of its own, so gamma calls on its context act on the newest
    // window.
    if (dc == &gDesktopDC)
        return gpNewest ? gpNewest->mData.mpSDL : nullptr;
    // Reading through the context of a destroyed window works because its record is kept; the
    // result is then null.
    return dc->mpWindow && !dc->mpWindow->mbDestroyed ? dc->mpWindow->mData.mpSDL : nullptr;
}

// ---------------------------------------------------------------- placement

BOOL GetWindowRect(HWND window, RECT* rect)
{
    SWGLWindow* w = WGLWindowOf(window);
    if (!w || !rect)
        return FALSE;
    // The user may have moved or resized the window, so SDL's values replace the stored ones
    // first.
    if (SDL_Window* sdl = w->mData.mpSDL)
    {
        SDL_GetWindowPosition(sdl, &w->mnX, &w->mnY);
        SDL_GetWindowSize(sdl, &w->mnWidth, &w->mnHeight);
    }
    // Right and bottom lie just past the window: x 100 and width 640 give right 740.
    rect->left = w->mnX;
    rect->top = w->mnY;
    rect->right = w->mnX + w->mnWidth;
    rect->bottom = w->mnY + w->mnHeight;
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    RECT r;
    if (!rect || !GetWindowRect(window, &r))
        return FALSE;
    rect->left = 0;
    rect->top = 0;
    // The same size as the window rectangle, since neither counts the frame.
    rect->right = r.right - r.left;
    rect->bottom = r.bottom - r.top;
    return TRUE;
}

LONG SetWindowLongA(HWND window, int index, LONG value)
{
    SWGLWindow* w = WGLWindowOf(window);
    // Only the style can be changed. The 0 returned for other indices can also be a real earlier
    // style.
    if (!w || index != GWL_STYLE)
        return 0;
    LONG old = (LONG)w->mnStyle;
    w->mnStyle = (DWORD)value;
    // WS_POPUP alone decides the border; the other style bits are just stored.
    if (SDL_Window* sdl = w->mData.mpSDL)
        SDL_SetWindowBordered(sdl, (w->mnStyle & WS_POPUP) ? SDL_FALSE : SDL_TRUE);
    return old;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags)
{
    SWGLWindow* w = WGLWindowOf(window);
    if (!w)
        return FALSE;
    if (!(flags & SWP_NOMOVE))
    {
        w->mnX = x;
        w->mnY = y;
    }
    // A size that is not positive is ignored while the move still takes effect.
    if (!(flags & SWP_NOSIZE) && width > 0 && height > 0)
    {
        w->mnWidth = width;
        w->mnHeight = height;
    }
    if (flags & SWP_SHOWWINDOW)
        w->mbVisible = 1;
    // Comes after the show flag, so hiding wins when both are given; the SDL calls below keep the
    // same order.
    if (flags & SWP_HIDEWINDOW)
        w->mbVisible = 0;
    if (SDL_Window* sdl = w->mData.mpSDL)
    {
        // For a full-screen window the new placement goes into the record only, so the display
        // mode is not disturbed.
        if (!w->mData.mbFullScreen)
        {
            SDL_SetWindowPosition(sdl, w->mnX, w->mnY);
            SDL_SetWindowSize(sdl, w->mnWidth, w->mnHeight);
        }
        if (flags & SWP_SHOWWINDOW)
            SDL_ShowWindow(sdl);
        if (flags & SWP_HIDEWINDOW)
            SDL_HideWindow(sdl);
    }
    return TRUE;
}
