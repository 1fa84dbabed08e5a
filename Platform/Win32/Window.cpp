// Window classes and windows over SDL2. Without a display a window still
// exists, without an SDL window: it takes posted messages like any other.
#include "Platform/Win32/WindowInternal.h"
#include <cstdlib>
#include <cstring>
#include <strings.h>

enum { MAX_CLASSES = 32 };

struct SWindowClass
{
    char    mszName[64];
    WNDPROC mpfnProc;
    UINT    mnStyle;
    int     mbUsed;
};

static SWindowClass gClasses[MAX_CLASSES];
static HWND__*      gpWindows = nullptr;
static HWND         gFocus = nullptr;
static int          gnVideo = 0;     // 0 not tried, 1 up, -1 no display

// ---------------------------------------------------------------- video

// SDL's video starts only where there is a display to talk to, or where a
// video driver is asked for by name.
bool Win32StartVideo()
{
    if (!gnVideo)
    {
        bool display = getenv("DISPLAY") || getenv("WAYLAND_DISPLAY") || getenv("SDL_VIDEODRIVER");
        gnVideo = display && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0 ? 1 : -1;
    }
    return gnVideo == 1;
}

bool Win32VideoUp() { return gnVideo == 1; }

bool Win32RealDisplay()
{
    if (gnVideo != 1)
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

BOOL IsWindow(HWND window)
{
    if (!window)
        return FALSE;
    for (HWND w = gpWindows; w; w = w->mpNext)
        if (w == window)
            return !w->mbDestroyed;
    return FALSE;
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

static void ReadSDLRect(HWND w)
{
    if (!w->mpSDL)
        return;
    int x, y, cx, cy;
    SDL_GetWindowPosition(w->mpSDL, &x, &y);
    SDL_GetWindowSize(w->mpSDL, &cx, &cy);
    w->mRect = { x, y, x + cx, y + cy };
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

BOOL DestroyWindow(HWND window)
{
    if (!IsWindow(window))
        return FALSE;
    window->mbDestroyed = 1;
    window->mpfnProc(window, WM_DESTROY, 0, 0);
    Win32PurgeMessages(window);
    if (GetCapture() == window)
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
    delete window;
    return TRUE;
}

BOOL ShowWindow(HWND window, int show)
{
    if (!IsWindow(window))
        return FALSE;
    BOOL was = window->mbVisible;
    SDL_Window* s = window->mpSDL;
    switch (show)
    {
    case SW_HIDE:
        window->mbVisible = 0;
        if (s) SDL_HideWindow(s);
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        window->mbVisible = 1;
        window->mbMinimized = 1;
        if (s) { SDL_ShowWindow(s); SDL_MinimizeWindow(s); }
        break;
    case SW_RESTORE:
        window->mbVisible = 1;
        window->mbMinimized = 0;
        if (s) { SDL_ShowWindow(s); SDL_RestoreWindow(s); }
        break;
    case SW_SHOWMAXIMIZED:
        window->mbVisible = 1;
        window->mbMinimized = 0;
        if (s) { SDL_ShowWindow(s); SDL_MaximizeWindow(s); }
        break;
    default:
        window->mbVisible = 1;
        if (s) SDL_ShowWindow(s);
        break;
    }
    return was;
}

BOOL UpdateWindow(HWND window) { return IsWindow(window); }

BOOL IsIconic(HWND window) { return IsWindow(window) && window->mbMinimized; }

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    if (!IsWindow(window))
        return FALSE;
    if (window->mpSDL)
        SDL_SetWindowTitle(window->mpSDL, text ? text : "");
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    if (!IsWindow(window) || width < 0 || height < 0)
        return FALSE;
    window->mRect = { x, y, x + width, y + height };
    if (window->mpSDL)
    {
        SDL_SetWindowPosition(window->mpSDL, x, y);
        SDL_SetWindowSize(window->mpSDL, width, height);
    }
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    if (!IsWindow(window) || !rect)
        return FALSE;
    ReadSDLRect(window);
    *rect = window->mRect;
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    if (!IsWindow(window) || !rect)
        return FALSE;
    ReadSDLRect(window);
    *rect = { 0, 0, window->mRect.right - window->mRect.left, window->mRect.bottom - window->mRect.top };
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    if (!IsWindow(window) || !point)
        return FALSE;
    ReadSDLRect(window);
    point->x += window->mRect.left;
    point->y += window->mRect.top;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    if (!IsWindow(window) || !point)
        return FALSE;
    ReadSDLRect(window);
    point->x -= window->mRect.left;
    point->y -= window->mRect.top;
    return TRUE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

WNDPROC GetWindowProc(HWND window)
{
    return IsWindow(window) ? window->mpfnProc : nullptr;
}

// ---------------------------------------------------------------- focus

void Win32SetFocusWindow(HWND window) { gFocus = window; }

HWND GetActiveWindow() { return gFocus; }

HWND GetForegroundWindow() { return gFocus; }

HWND GetFocus() { return gFocus; }

BOOL SetForegroundWindow(HWND window)
{
    if (!IsWindow(window))
        return FALSE;
    if (window->mpSDL)
        SDL_RaiseWindow(window->mpSDL);
    return TRUE;
}

HWND SetFocus(HWND window)
{
    HWND old = gFocus;
    if (window && !IsWindow(window))
        return nullptr;
    if (window && window->mpSDL)
        SDL_RaiseWindow(window->mpSDL);
    gFocus = window;
    return old;
}

// ---------------------------------------------------------------- SDL side

SDL_Window* Win32GetSDLWindow(HWND window)
{
    return IsWindow(window) ? window->mpSDL : nullptr;
}

void Win32SetSDLWindow(HWND window, SDL_Window* sdl)
{
    if (!IsWindow(window) || window->mpSDL == sdl)
        return;
    if (window->mpSDL)
        SDL_DestroyWindow(window->mpSDL);
    window->mpSDL = sdl;
    window->mnSDLId = sdl ? SDL_GetWindowID(sdl) : 0;
    ReadSDLRect(window);
}
