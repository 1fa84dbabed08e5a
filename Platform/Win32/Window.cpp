// Window classes and windows over SDL2. Without a display a window still
// exists, without an SDL window: it takes posted messages like any other.
// The window calls also take the handle of a render driver's window
// (WindowData.h) and act on its SDL window.
#include "Platform/Win32/WindowInternal.h"
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

enum { MAX_CLASSES = 32 };

struct SWindowClass
{
    char    mszName[64];
    WNDPROC mpfnProc;
    UINT    mnStyle;
    int     mbUsed;
};

enum { MAX_DRIVER_WINDOWS = 16 };

static SWindowClass gClasses[MAX_CLASSES];
static HWND__*      gpWindows = nullptr;
static HWND__*      gpDestroyed = nullptr;  // kept, so an old handle never reads freed memory
static SDriverWindow gDriverWindows[MAX_DRIVER_WINDOWS];
static int          gnDriverWindows = 0;
static int          gnDriverReuse = 0;
static HWND         gFocus = nullptr;
static int          gnVideo = 0;     // 0 not tried, 1 up, -1 no display

// ---------------------------------------------------------------- video

// SDL's video starts only where there is a display to talk to, or where a
// video driver is asked for by name.
bool Win32DisplayNamed()
{
    return getenv("DISPLAY") || getenv("WAYLAND_DISPLAY") || getenv("SDL_VIDEODRIVER");
}

bool Win32StartVideo()
{
    if (!gnVideo)
        gnVideo = Win32DisplayNamed() && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0 ? 1 : -1;
    return gnVideo == 1;
}

// A render driver starts SDL's video for its own window.
bool Win32VideoUp() { return gnVideo == 1 || SDL_WasInit(SDL_INIT_VIDEO) != 0; }

bool Win32RealDisplay()
{
    if (!Win32VideoUp())
        return false;
    const char* d = SDL_GetCurrentVideoDriver();
    return d && (!strcmp(d, "x11") || !strcmp(d, "wayland"));
}

BOOL Win32HasDisplay() { return Win32VideoUp(); }

// ---------------------------------------------------------------- classes

static SWindowClass* FindClass(const char* name)
{
    if (!name)
        return nullptr;
    for (auto& c : gClasses)
        if (c.mbUsed && !strcasecmp(c.mszName, name))
            return &c;
    return nullptr;
}

static ATOM AddClass(const char* name, WNDPROC proc, UINT style)
{
    if (!name || !*name || !proc || FindClass(name))
        return 0;
    for (int i = 0; i < MAX_CLASSES; i++)
    {
        SWindowClass& c = gClasses[i];
        if (c.mbUsed)
            continue;
        snprintf(c.mszName, sizeof c.mszName, "%s", name);
        c.mpfnProc = proc;
        c.mnStyle = style;
        c.mbUsed = 1;
        return (ATOM)(i + 1);
    }
    return 0;
}

ATOM RegisterClassA(const WNDCLASSA* wc)
{
    return wc ? AddClass(wc->lpszClassName, wc->lpfnWndProc, wc->style) : 0;
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc)
{
    return wc ? AddClass(wc->lpszClassName, wc->lpfnWndProc, wc->style) : 0;
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE)
{
    SWindowClass* c = FindClass(name);
    if (!c)
        return FALSE;
    for (HWND w = gpWindows; w; w = w->mpNext)
        if (!strcasecmp(w->mszClass, c->mszName))
            return FALSE;   // still in use
    c->mbUsed = 0;
    return TRUE;
}

// ---------------------------------------------------------------- windows

HWND Win32FirstWindow() { return gpWindows; }

HWND Win32WindowForSDL(Uint32 id)
{
    for (HWND w = gpWindows; w; w = w->mpNext)
        if (w->mpSDL && w->mnSDLId == id)
            return w;
    return nullptr;
}

HWND__* Win32OwnWindow(HWND window)
{
    if (!window)
        return nullptr;
    for (HWND w = gpWindows; w; w = w->mpNext)
        if (w == window)
            return w->mbDestroyed ? nullptr : w;
    return nullptr;
}

static bool OwnHandle(HWND window)
{
    for (HWND w = gpWindows; w; w = w->mpNext)
        if (w == window)
            return true;
    for (HWND w = gpDestroyed; w; w = w->mpNext)
        if (w == window)
            return true;
    return false;
}

// ---------------------------------------------------------------- driver windows

// The engine's entry of a live driver window, made on first sight. A full
// table reuses the entry of a window that is gone, else the oldest.
static SDriverWindow* Adopt(SWindowData* data)
{
    if (!data || !data->mpfnProc)
        return nullptr;
    SDriverWindow* d = nullptr;
    for (int i = 0; i < gnDriverWindows && !d; i++)
        if (gDriverWindows[i].mpData == data)
            d = &gDriverWindows[i];
    if (!d)
    {
        if (gnDriverWindows < MAX_DRIVER_WINDOWS)
            d = &gDriverWindows[gnDriverWindows++];
        for (int i = 0; i < gnDriverWindows && !d; i++)
            if (!gDriverWindows[i].mpData->mpfnProc)
                d = &gDriverWindows[i];
        if (!d)
        {
            d = &gDriverWindows[gnDriverReuse];
            gnDriverReuse = (gnDriverReuse + 1) % MAX_DRIVER_WINDOWS;
        }
        *d = { data, data->mpSDL, 0 };
    }
    // A new SDL window under the same handle starts as a new window does.
    if (d->mpSDL != data->mpSDL)
    {
        d->mpSDL = data->mpSDL;
        d->mbMinimized = 0;
    }
    return d;
}

// Whether n bytes at p can be read: a pipe takes them or fails with EFAULT,
// where reading them here would fault.
static bool Readable(const void* p, size_t n)
{
    static int sPipe[2] = { -1, -1 };
    if (sPipe[0] < 0 && pipe2(sPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    ssize_t written = write(sPipe[1], p, n);
    char drain[64];
    while (read(sPipe[0], drain, sizeof drain) > 0)
        ;
    return written == (ssize_t)n;
}

// A handle the engine has not met yet is read only where it can be: the
// caller may hold any value.
SDriverWindow* Win32DriverWindow(HWND window)
{
    if (!window || OwnHandle(window))
        return nullptr;
    SWindowData* data = reinterpret_cast<SWindowData*>(window);
    for (int i = 0; i < gnDriverWindows; i++)
        if (gDriverWindows[i].mpData == data)
            return Adopt(data);
    if (!Readable(data, sizeof *data))
        return nullptr;
    return Adopt(NorvaWindowData(window));
}

SDriverWindow* Win32DriverWindowForSDL(SDL_Window* sdl)
{
    return Adopt(NorvaWindowDataForSDL(sdl));
}

SDriverWindow* Win32DriverWindows(int* count)
{
    *count = gnDriverWindows;
    return gDriverWindows;
}

// ---------------------------------------------------------------- windows

BOOL IsWindow(HWND window)
{
    return Win32OwnWindow(window) || Win32DriverWindow(window);
}

static Uint32 SDLFlags(DWORD style)
{
    Uint32 f = 0;
    if (!(style & WS_VISIBLE))
        f |= SDL_WINDOW_HIDDEN;
    if (style & WS_POPUP)
        f |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME)
        f |= SDL_WINDOW_RESIZABLE;
    if (style & WS_MINIMIZE)
        f |= SDL_WINDOW_MINIMIZED;
    return f;
}

static RECT SDLWindowRect(SDL_Window* s)
{
    int x, y, cx, cy;
    SDL_GetWindowPosition(s, &x, &y);
    SDL_GetWindowSize(s, &cx, &cy);
    return { x, y, x + cx, y + cy };
}

static void ReadSDLRect(HWND w)
{
    if (w->mpSDL)
        w->mRect = SDLWindowRect(w->mpSDL);
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param)
{
    SWindowClass* c = FindClass(className);
    if (!c)
        return nullptr;
    if (x == CW_USEDEFAULT) x = 0;
    if (y == CW_USEDEFAULT) y = 0;
    if (width == CW_USEDEFAULT || width <= 0) width = 640;
    if (height == CW_USEDEFAULT || height <= 0) height = 480;

    HWND w = new HWND__;
    memset(w, 0, sizeof *w);
    snprintf(w->mszClass, sizeof w->mszClass, "%s", c->mszName);
    w->mpfnProc = c->mpfnProc;
    w->mnStyle = style;
    w->mnExStyle = exStyle;
    w->mRect = { x, y, x + width, y + height };
    w->mbVisible = (style & WS_VISIBLE) != 0;
    w->mbMinimized = (style & WS_MINIMIZE) != 0;
    if (Win32StartVideo())
    {
        w->mpSDL = SDL_CreateWindow(title ? title : "", x, y, width, height, SDLFlags(style));
        if (w->mpSDL)
        {
            w->mnSDLId = SDL_GetWindowID(w->mpSDL);
            ReadSDLRect(w);
        }
    }
    w->mpNext = gpWindows;
    gpWindows = w;

    if (w->mpfnProc(w, WM_CREATE, 0, (LPARAM)param) == -1)
    {
        DestroyWindow(w);
        return nullptr;
    }
    return w;
}

// Only the engine's own windows: a driver destroys its windows itself.
BOOL DestroyWindow(HWND window)
{
    if (!Win32OwnWindow(window))
        return FALSE;
    bool captured = GetCapture() == window;
    window->mbDestroyed = 1;
    window->mpfnProc(window, WM_DESTROY, 0, 0);
    Win32PurgeMessages(window);
    if (captured)
        ReleaseCapture();
    if (gFocus == window)
        gFocus = nullptr;
    for (HWND__** p = &gpWindows; *p; p = &(*p)->mpNext)
    {
        if (*p == window)
        {
            *p = window->mpNext;
            break;
        }
    }
    if (window->mpSDL)
        SDL_DestroyWindow(window->mpSDL);
    window->mpSDL = nullptr;
    window->mnSDLId = 0;
    window->mpNext = gpDestroyed;
    gpDestroyed = window;
    return TRUE;
}

// The screen rectangle of a live window of either kind; false without one
// (a driver's window before it has its SDL window).
static bool ScreenRect(HWND window, RECT* rect)
{
    if (HWND__* w = Win32OwnWindow(window))
    {
        ReadSDLRect(w);
        *rect = w->mRect;
        return true;
    }
    SDriverWindow* d = Win32DriverWindow(window);
    if (!d || !d->mpData->mpSDL)
        return false;
    *rect = SDLWindowRect(d->mpData->mpSDL);
    return true;
}

BOOL ShowWindow(HWND window, int show)
{
    int shown = 0;
    int* visible = &shown;
    int* minimized;
    SDL_Window* s;
    if (HWND__* w = Win32OwnWindow(window))
    {
        visible = &w->mbVisible;
        minimized = &w->mbMinimized;
        s = w->mpSDL;
    }
    else if (SDriverWindow* d = Win32DriverWindow(window))
    {
        s = d->mpData->mpSDL;
        shown = s && (SDL_GetWindowFlags(s) & SDL_WINDOW_SHOWN);
        minimized = &d->mbMinimized;
    }
    else
        return FALSE;
    BOOL was = *visible;
    switch (show)
    {
    case SW_HIDE:
        *visible = 0;
        if (s) SDL_HideWindow(s);
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        *visible = 1;
        *minimized = 1;
        if (s) { SDL_ShowWindow(s); SDL_MinimizeWindow(s); }
        break;
    case SW_RESTORE:
        *visible = 1;
        *minimized = 0;
        if (s) { SDL_ShowWindow(s); SDL_RestoreWindow(s); }
        break;
    case SW_SHOWMAXIMIZED:
        *visible = 1;
        *minimized = 0;
        if (s) { SDL_ShowWindow(s); SDL_MaximizeWindow(s); }
        break;
    default:
        *visible = 1;
        if (s) SDL_ShowWindow(s);
        break;
    }
    return was;
}

BOOL UpdateWindow(HWND window) { return IsWindow(window); }

BOOL IsIconic(HWND window)
{
    if (HWND__* w = Win32OwnWindow(window))
        return w->mbMinimized;
    SDriverWindow* d = Win32DriverWindow(window);
    if (!d)
        return FALSE;
    SDL_Window* s = d->mpData->mpSDL;
    return d->mbMinimized || (s && (SDL_GetWindowFlags(s) & SDL_WINDOW_MINIMIZED));
}

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    if (!IsWindow(window))
        return FALSE;
    if (SDL_Window* s = Win32GetSDLWindow(window))
        SDL_SetWindowTitle(s, text ? text : "");
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    if (!IsWindow(window) || width < 0 || height < 0)
        return FALSE;
    if (HWND__* w = Win32OwnWindow(window))
        w->mRect = { x, y, x + width, y + height };
    if (SDL_Window* s = Win32GetSDLWindow(window))
    {
        SDL_SetWindowPosition(s, x, y);
        SDL_SetWindowSize(s, width, height);
    }
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    return rect && ScreenRect(window, rect);
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    RECT r;
    if (!rect || !ScreenRect(window, &r))
        return FALSE;
    *rect = { 0, 0, r.right - r.left, r.bottom - r.top };
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    RECT r;
    if (!point || !ScreenRect(window, &r))
        return FALSE;
    point->x += r.left;
    point->y += r.top;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    RECT r;
    if (!point || !ScreenRect(window, &r))
        return FALSE;
    point->x -= r.left;
    point->y -= r.top;
    return TRUE;
}

// A driver's window closes through SDL: closing the last window quits.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

// A driver's procedure is read from its record at every call: null once
// the window is gone.
WNDPROC GetWindowProc(HWND window)
{
    if (HWND__* w = Win32OwnWindow(window))
        return w->mpfnProc;
    SDriverWindow* d = Win32DriverWindow(window);
    return d ? d->mpData->mpfnProc : nullptr;
}

// ---------------------------------------------------------------- focus

void Win32SetFocusWindow(HWND window) { gFocus = window; }

static HWND Focus() { return IsWindow(gFocus) ? gFocus : nullptr; }

HWND GetActiveWindow() { return Focus(); }

HWND GetForegroundWindow() { return Focus(); }

HWND GetFocus() { return Focus(); }

BOOL SetForegroundWindow(HWND window)
{
    if (!IsWindow(window))
        return FALSE;
    if (SDL_Window* s = Win32GetSDLWindow(window))
        SDL_RaiseWindow(s);
    return TRUE;
}

HWND SetFocus(HWND window)
{
    HWND old = Focus();
    if (window && !IsWindow(window))
        return nullptr;
    if (SDL_Window* s = Win32GetSDLWindow(window))
        SDL_RaiseWindow(s);
    gFocus = window;
    return old;
}

// ---------------------------------------------------------------- SDL side

SDL_Window* Win32GetSDLWindow(HWND window)
{
    if (HWND__* w = Win32OwnWindow(window))
        return w->mpSDL;
    SDriverWindow* d = Win32DriverWindow(window);
    return d ? d->mpData->mpSDL : nullptr;
}

// The engine's own windows only: a driver's SDL window is the driver's.
void Win32SetSDLWindow(HWND window, SDL_Window* sdl)
{
    HWND__* w = Win32OwnWindow(window);
    if (!w || w->mpSDL == sdl)
        return;
    if (w->mpSDL)
        SDL_DestroyWindow(w->mpSDL);
    w->mpSDL = sdl;
    w->mnSDLId = sdl ? SDL_GetWindowID(sdl) : 0;
    ReadSDLRect(w);
}
