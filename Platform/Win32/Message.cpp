// The message queue of the one thread, fed by SDL's events, and the timed
// wait for messages.
#include "Platform/Win32/WindowInternal.h"
#include <cstring>
#include <ctime>
#include <strings.h>

enum { QUEUE_SIZE = 4096, MAX_REGISTERED = 64 };

static MSG  gQueue[QUEUE_SIZE];
static int  gnQueued = 0;
static int  gbQuitPosted = 0;
static int  gnQuitCode = 0;

static char gszRegistered[MAX_REGISTERED][64];
static int  gnRegistered = 0;

// ---------------------------------------------------------------- queue

static BOOL Post(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (gnQueued >= QUEUE_SIZE)
        return FALSE;
    MSG& m = gQueue[gnQueued++];
    m.hwnd = window;
    m.message = message;
    m.wParam = wparam;
    m.lParam = lparam;
    m.time = timeGetTime();
    POINT p = { 0, 0 };
    GetCursorPos(&p);
    m.pt = p;
    return TRUE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (window && !IsWindow(window))
        return FALSE;
    return Post(window, message, wparam, lparam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    WNDPROC proc = GetWindowProc(window);
    return proc ? proc(window, message, wparam, lparam) : 0;
}

void PostQuitMessage(int code)
{
    gbQuitPosted = 1;
    gnQuitCode = code;
}

void Win32PurgeMessages(HWND window)
{
    int n = 0;
    for (int i = 0; i < gnQueued; i++)
        if (gQueue[i].hwnd != window)
            gQueue[n++] = gQueue[i];
    gnQueued = n;
}

int Win32PendingMessages() { return gnQueued + gbQuitPosted; }

UINT RegisterWindowMessageA(LPCSTR text)
{
    if (!text || !*text)
        return 0;
    for (int i = 0; i < gnRegistered; i++)
        if (!strcasecmp(gszRegistered[i], text))
            return 0xC000 + i;
    if (gnRegistered >= MAX_REGISTERED)
        return 0;
    snprintf(gszRegistered[gnRegistered], sizeof gszRegistered[0], "%s", text);
    return 0xC000 + gnRegistered++;
}

// ---------------------------------------------------------------- SDL keys

// The virtual-key code of an SDL key; 0 for keys without one.
static UINT VirtualKey(const SDL_Keysym& k)
{
    SDL_Keycode c = k.sym;
    if (c >= SDLK_a && c <= SDLK_z) return 'A' + (c - SDLK_a);
    if (c >= SDLK_0 && c <= SDLK_9) return '0' + (c - SDLK_0);
    if (c >= SDLK_F1 && c <= SDLK_F12) return 0x70 + (c - SDLK_F1);
    if (c >= SDLK_KP_1 && c <= SDLK_KP_9) return 0x61 + (c - SDLK_KP_1);
    switch (c)
    {
    case SDLK_KP_0:         return 0x60;
    case SDLK_KP_MULTIPLY:  return 0x6A;
    case SDLK_KP_PLUS:      return 0x6B;
    case SDLK_KP_MINUS:     return 0x6D;
    case SDLK_KP_PERIOD:    return 0x6E;
    case SDLK_KP_DIVIDE:    return 0x6F;
    case SDLK_KP_ENTER:     return 0x0D;
    case SDLK_BACKSPACE:    return 0x08;
    case SDLK_TAB:          return 0x09;
    case SDLK_RETURN:       return 0x0D;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:       return 0x10;
    case SDLK_LCTRL:
    case SDLK_RCTRL:        return 0x11;
    case SDLK_LALT:
    case SDLK_RALT:         return 0x12;
    case SDLK_PAUSE:        return 0x13;
    case SDLK_CAPSLOCK:     return 0x14;
    case SDLK_ESCAPE:       return 0x1B;
    case SDLK_SPACE:        return 0x20;
    case SDLK_PAGEUP:       return 0x21;
    case SDLK_PAGEDOWN:     return 0x22;
    case SDLK_END:          return 0x23;
    case SDLK_HOME:         return 0x24;
    case SDLK_LEFT:         return 0x25;
    case SDLK_UP:           return 0x26;
    case SDLK_RIGHT:        return 0x27;
    case SDLK_DOWN:         return 0x28;
    case SDLK_PRINTSCREEN:  return 0x2C;
    case SDLK_INSERT:       return 0x2D;
    case SDLK_DELETE:       return 0x2E;
    case SDLK_LGUI:         return 0x5B;
    case SDLK_RGUI:         return 0x5C;
    case SDLK_NUMLOCKCLEAR: return 0x90;
    case SDLK_SCROLLLOCK:   return 0x91;
    case SDLK_SEMICOLON:    return 0xBA;
    case SDLK_EQUALS:       return 0xBB;
    case SDLK_COMMA:        return 0xBC;
    case SDLK_MINUS:        return 0xBD;
    case SDLK_PERIOD:       return 0xBE;
    case SDLK_SLASH:        return 0xBF;
    case SDLK_BACKQUOTE:    return 0xC0;
    case SDLK_LEFTBRACKET:  return 0xDB;
    case SDLK_BACKSLASH:    return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE:        return 0xDE;
    }
    return 0;
}

static WPARAM MouseKeys()
{
    WPARAM mk = 0;
    SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT) mk |= MK_SHIFT;
    if (mod & KMOD_CTRL)  mk |= MK_CONTROL;
    Uint32 b = SDL_GetMouseState(nullptr, nullptr);
    if (b & SDL_BUTTON_LMASK) mk |= MK_LBUTTON;
    if (b & SDL_BUTTON_MMASK) mk |= MK_MBUTTON;
    if (b & SDL_BUTTON_RMASK) mk |= MK_RBUTTON;
    return mk;
}

// ---------------------------------------------------------------- SDL events

static void WindowEvent(HWND w, const SDL_WindowEvent& e)
{
    switch (e.event)
    {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        Win32SetFocusWindow(w);
        Post(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, w->mbMinimized), 0);
        Post(w, WM_SETFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (GetFocus() == w)
            Win32SetFocusWindow(nullptr);
        Post(w, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, w->mbMinimized), 0);
        Post(w, WM_KILLFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        w->mbMinimized = 1;
        Post(w, WM_SIZE, SIZE_MINIMIZED, 0);
        Post(w, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        w->mbMinimized = 0;
        Post(w, WM_SIZE, e.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED,
             MAKELPARAM(w->mRect.right - w->mRect.left, w->mRect.bottom - w->mRect.top));
        if (GetFocus() == w)
            Post(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
        break;
    case SDL_WINDOWEVENT_MOVED:
    {
        int cx = w->mRect.right - w->mRect.left, cy = w->mRect.bottom - w->mRect.top;
        w->mRect = { e.data1, e.data2, e.data1 + cx, e.data2 + cy };
        Post(w, WM_MOVE, 0, MAKELPARAM(e.data1, e.data2));
        break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        w->mRect.right = w->mRect.left + e.data1;
        w->mRect.bottom = w->mRect.top + e.data2;
        Post(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(e.data1, e.data2));
        break;
    case SDL_WINDOWEVENT_CLOSE:
        Post(w, WM_CLOSE, 0, 0);
        break;
    }
}

static void KeyEvent(HWND w, const SDL_KeyboardEvent& e)
{
    UINT vk = VirtualKey(e.keysym);
    if (!vk)
        return;
    bool down = e.type == SDL_KEYDOWN;
    bool alt = (e.keysym.mod & KMOD_ALT) || vk == 0x12;
    UINT msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    DWORD l = 1 | ((DWORD)(e.keysym.scancode & 0xFF) << 16);
    if (alt)
        l |= 1u << 29;
    if (!down || e.repeat)
        l |= 1u << 30;
    if (!down)
        l |= 1u << 31;
    Post(w, msg, vk, (LPARAM)l);
}

static void MouseButtonEvent(HWND w, const SDL_MouseButtonEvent& e)
{
    bool down = e.type == SDL_MOUSEBUTTONDOWN;
    UINT msg;
    switch (e.button)
    {
    case SDL_BUTTON_LEFT:   msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case SDL_BUTTON_RIGHT:  msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    default: return;
    }
    Post(w, msg, MouseKeys(), MAKELPARAM(e.x, e.y));
}

static void Translate(const SDL_Event& e)
{
    switch (e.type)
    {
    case SDL_QUIT:
        PostQuitMessage(0);
        return;
    case SDL_WINDOWEVENT:
        if (HWND w = Win32WindowForSDL(e.window.windowID))
            WindowEvent(w, e.window);
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (HWND w = Win32WindowForSDL(e.key.windowID))
            KeyEvent(w, e.key);
        return;
    case SDL_MOUSEMOTION:
        if (HWND w = Win32WindowForSDL(e.motion.windowID))
        {
            Post(w, WM_SETCURSOR, (WPARAM)w, 0);
            Post(w, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(e.motion.x, e.motion.y));
        }
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (HWND w = Win32WindowForSDL(e.button.windowID))
            MouseButtonEvent(w, e.button);
        return;
    case SDL_MOUSEWHEEL:
        if (HWND w = Win32WindowForSDL(e.wheel.windowID))
        {
            int steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            POINT p = { 0, 0 };
            GetCursorPos(&p);
            Post(w, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(), steps * WHEEL_DELTA), MAKELPARAM(p.x, p.y));
        }
        return;
    }
}

static void FetchSDLEvents()
{
    if (!Win32VideoUp())
        return;
    SDL_Event e;
    while (gnQueued < QUEUE_SIZE && SDL_PollEvent(&e))
        Translate(e);
}

// ---------------------------------------------------------------- peek and dispatch

static bool Matches(const MSG& m, HWND window, UINT first, UINT last)
{
    if (window && m.hwnd != window)
        return false;
    return (!first && !last) || (m.message >= first && m.message <= last);
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove)
{
    FetchSDLEvents();
    for (int i = 0; i < gnQueued; i++)
    {
        if (!Matches(gQueue[i], window, first, last))
            continue;
        if (msg)
            *msg = gQueue[i];
        if (remove & PM_REMOVE)
        {
            memmove(gQueue + i, gQueue + i + 1, (gnQueued - i - 1) * sizeof gQueue[0]);
            gnQueued--;
        }
        return TRUE;
    }
    if (gbQuitPosted && ((!first && !last) || (WM_QUIT >= first && WM_QUIT <= last)))
    {
        if (msg)
        {
            memset(msg, 0, sizeof *msg);
            msg->message = WM_QUIT;
            msg->wParam = (WPARAM)gnQuitCode;
            msg->time = timeGetTime();
        }
        if (remove & PM_REMOVE)
            gbQuitPosted = 0;
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg)
        return FALSE;
    if (msg->message != WM_KEYDOWN && msg->message != WM_KEYUP &&
        msg->message != WM_SYSKEYDOWN && msg->message != WM_SYSKEYUP)
        return FALSE;
    if (msg->message != WM_KEYDOWN)
        return TRUE;
    int c = 0;
    int vk = (int)msg->wParam;
    bool shift = Win32VideoUp() && (SDL_GetModState() & KMOD_SHIFT);
    if (vk >= 'A' && vk <= 'Z')
        c = shift ? vk : vk + 32;
    else if ((vk >= '0' && vk <= '9') || vk == 0x20 || vk == 0x08 || vk == 0x09 || vk == 0x0D || vk == 0x1B)
        c = vk;
    if (c)
        Post(msg->hwnd, WM_CHAR, (WPARAM)c, msg->lParam);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg || !msg->hwnd)
        return 0;
    WNDPROC proc = GetWindowProc(msg->hwnd);
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

// ---------------------------------------------------------------- events and waiting

enum { EVENT_MAGIC = 0x45564E54 };

struct SEventObject
{
    int mnMagic;
    int mbManualReset;
    int mbSignalled;
};

static SEventObject* AsEvent(HANDLE h)
{
    SEventObject* e = (SEventObject*)h;
    return e && e->mnMagic == EVENT_MAGIC ? e : nullptr;
}

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR)
{
    SEventObject* e = new SEventObject;
    e->mnMagic = EVENT_MAGIC;
    e->mbManualReset = manualReset != 0;
    e->mbSignalled = initialState != 0;
    return e;
}

BOOL SetEvent(HANDLE event)
{
    SEventObject* e = AsEvent(event);
    if (!e)
        return FALSE;
    e->mbSignalled = 1;
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    SEventObject* e = AsEvent(event);
    if (!e)
        return FALSE;
    e->mbSignalled = 0;
    return TRUE;
}

BOOL CloseHandle(HANDLE object)
{
    SEventObject* e = AsEvent(object);
    if (!e)
        return FALSE;
    e->mnMagic = 0;
    delete e;
    return TRUE;
}

static int TakeSignalled(DWORD count, const HANDLE* objects)
{
    for (DWORD i = 0; i < count; i++)
    {
        SEventObject* e = objects ? AsEvent(objects[i]) : nullptr;
        if (e && e->mbSignalled)
        {
            if (!e->mbManualReset)
                e->mbSignalled = 0;
            return (int)i;
        }
    }
    return -1;
}

static void SleepMs(DWORD ms)
{
    struct timespec ts = { (time_t)(ms / 1000), (long)(ms % 1000) * 1000000L };
    while (nanosleep(&ts, &ts) != 0)
        ;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL, DWORD milliseconds, DWORD)
{
    // One thread: nothing signals an object or posts a message while we wait,
    // only SDL's events can arrive.
    int i = TakeSignalled(count, objects);
    if (i >= 0)
        return WAIT_OBJECT_0 + i;
    if (gnQueued || gbQuitPosted)
        return WAIT_OBJECT_0 + count;
    if (!milliseconds)
        return WAIT_TIMEOUT;
    if (Win32VideoUp())
    {
        int timeout = milliseconds == INFINITE ? -1 : (int)milliseconds;
        return SDL_WaitEventTimeout(nullptr, timeout) ? WAIT_OBJECT_0 + count : WAIT_TIMEOUT;
    }
    if (milliseconds == INFINITE)
        for (;;)
            SleepMs(1000);
    SleepMs(milliseconds);
    return WAIT_TIMEOUT;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    if (!AsEvent(object))
        return WAIT_FAILED;
    if (TakeSignalled(1, &object) == 0)
        return WAIT_OBJECT_0;
    if (milliseconds == INFINITE)
        for (;;)
            SleepMs(1000);
    SleepMs(milliseconds);
    return WAIT_TIMEOUT;
}
