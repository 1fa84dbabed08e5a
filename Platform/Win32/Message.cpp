// The message queue of the one thread, fed by SDL's events (of the engine's
// own windows and of a render driver's, WindowData.h), and the timed wait
// for messages.
#include "Platform/Win32/WindowInternal.h"
#include "Platform/Win32/PerfCounter.h"
#include <cstring>
#include <strings.h>

// Messages sit in one fixed array, oldest first: posting appends and peeking scans from the front.
// A peek runs the registered polls, turns waiting SDL events into window messages and hands out
// the first match; a posted quit is a flag, reported when no queued message matches. Dispatching
// then calls the window's procedure. The event objects share the single thread and use no locks,
// so a wait checks what is already signalled and otherwise sleeps or, in the message wait, watches
// for SDL events.
enum { QUEUE_SIZE = 4096, MAX_REGISTERED = 64 };

static MSG  gQueue[QUEUE_SIZE];
static int  gnQueued = 0;
// Kept outside the queue, so a quit cannot be refused by a full queue and does not overtake
// matching messages already in it.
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
    // Time and cursor position are those of posting, not of the SDL event behind the message.
    m.time = timeGetTime();
    POINT p = { 0, 0 };
    GetCursorPos(&p);
    m.pt = p;
    return TRUE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // A null window is accepted: the message is queued for the thread, and DispatchMessageA does
    // nothing with it.
    if (window && !IsWindow(window))
        return FALSE;
    return Post(window, message, wparam, lparam);
}

// Calls the procedure at once, ahead of anything queued; the result is 0 when the window has no
// procedure.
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
    // Compacts in place: n never passes i, so the messages that stay keep their order.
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
    // The same text in any letter case gets the same number, 0xC000 plus its slot, so the third
    // distinct text is 0xC002. 0 means empty text or a full table.
    for (int i = 0; i < gnRegistered; i++)
        if (!strcasecmp(gszRegistered[i], text))
            return 0xC000 + i;
    if (gnRegistered >= MAX_REGISTERED)
        return 0;
    snprintf(gszRegistered[gnRegistered], sizeof gszRegistered[0], "%s", text);
    return 0xC000 + gnRegistered++;
}

// ---------------------------------------------------------------- SDL keys

// Named keys and their virtual-key codes; letters, digits, F-keys and the
// numeric pad digits run in ranges.
static const struct { SDL_Keycode mnSym; UINT mnVk; } gKeys[] = {
    { SDLK_KP_0, 0x60 },        { SDLK_KP_MULTIPLY, 0x6A }, { SDLK_KP_PLUS, 0x6B },
    { SDLK_KP_MINUS, 0x6D },    { SDLK_KP_PERIOD, 0x6E },   { SDLK_KP_DIVIDE, 0x6F },
    { SDLK_BACKSPACE, 0x08 },   { SDLK_TAB, 0x09 },         { SDLK_RETURN, 0x0D },
    { SDLK_KP_ENTER, 0x0D },    { SDLK_LSHIFT, 0x10 },      { SDLK_RSHIFT, 0x10 },
    { SDLK_LCTRL, 0x11 },       { SDLK_RCTRL, 0x11 },       { SDLK_LALT, 0x12 },
    { SDLK_RALT, 0x12 },        { SDLK_PAUSE, 0x13 },       { SDLK_CAPSLOCK, 0x14 },
    { SDLK_ESCAPE, 0x1B },      { SDLK_SPACE, 0x20 },       { SDLK_PAGEUP, 0x21 },
    { SDLK_PAGEDOWN, 0x22 },    { SDLK_END, 0x23 },         { SDLK_HOME, 0x24 },
    { SDLK_LEFT, 0x25 },        { SDLK_UP, 0x26 },          { SDLK_RIGHT, 0x27 },
    { SDLK_DOWN, 0x28 },        { SDLK_PRINTSCREEN, 0x2C }, { SDLK_INSERT, 0x2D },
    { SDLK_DELETE, 0x2E },      { SDLK_LGUI, 0x5B },        { SDLK_RGUI, 0x5C },
    { SDLK_NUMLOCKCLEAR, 0x90 }, { SDLK_SCROLLLOCK, 0x91 }, { SDLK_SEMICOLON, 0xBA },
    { SDLK_EQUALS, 0xBB },      { SDLK_COMMA, 0xBC },       { SDLK_MINUS, 0xBD },
    { SDLK_PERIOD, 0xBE },      { SDLK_SLASH, 0xBF },       { SDLK_BACKQUOTE, 0xC0 },
    { SDLK_LEFTBRACKET, 0xDB }, { SDLK_BACKSLASH, 0xDC },   { SDLK_RIGHTBRACKET, 0xDD },
    { SDLK_QUOTE, 0xDE },
};

// The offset into a range carries over, so both numberings must run without gaps: SDLK_c is 2 past
// SDLK_a and gives 0x43. The pad's 0 has its own entry above because SDL numbers it after the
// pad's 9.
static const struct { SDL_Keycode mnFirst, mnLast; UINT mnVk; } gKeyRanges[] = {
    { SDLK_a, SDLK_z, 'A' }, { SDLK_0, SDLK_9, '0' },
    { SDLK_F1, SDLK_F12, 0x70 }, { SDLK_KP_1, SDLK_KP_9, 0x61 },
};

// The virtual-key code of an SDL key; 0 for keys without one.
static UINT VirtualKey(const SDL_Keysym& k)
{
    SDL_Keycode c = k.sym;
    for (const auto& r : gKeyRanges)
        if (c >= r.mnFirst && c <= r.mnLast)
            return r.mnVk + (c - r.mnFirst);
    for (const auto& e : gKeys)
        if (e.mnSym == c)
            return e.mnVk;
    return 0;
}

// The SDL key of a virtual-key code; SDLK_UNKNOWN for codes without one.
static SDL_Keycode KeyOf(UINT vk)
{
    for (const auto& r : gKeyRanges)
        if (vk >= r.mnVk && vk <= r.mnVk + (UINT)(r.mnLast - r.mnFirst))
            return r.mnFirst + (SDL_Keycode)(vk - r.mnVk);
    // Where several keys share a code the first entry wins, so the order of the table matters:
    // 0x0D gives the main Return key, not the pad's Enter.
    for (const auto& e : gKeys)
        if (e.mnVk == vk)
            return e.mnSym;
    return SDLK_UNKNOWN;
}

short GetAsyncKeyState(int vk)
{
    if (!Win32VideoUp())
        return 0;
    const short down = (short)0x8000;
    // SDL's key state changes only when its events are pumped, so the answer is as fresh as the
    // last fetch.
    SDL_Keymod mod = SDL_GetModState();
    // The three modifiers are answered from the modifier state, which covers the left and right
    // keys; KeyOf would give only the left one.
    if (vk == VK_SHIFT)   return (mod & KMOD_SHIFT) ? down : 0;
    if (vk == VK_CONTROL) return (mod & KMOD_CTRL) ? down : 0;
    if (vk == VK_MENU)    return (mod & KMOD_ALT) ? down : 0;
    SDL_Keycode sym = KeyOf((UINT)vk);
    if (sym == SDLK_UNKNOWN)
        return 0;
    int n = 0;
    const Uint8* state = SDL_GetKeyboardState(&n);
    // SDL's state array is indexed by physical key, so the key code is first mapped back through
    // the current layout.
    SDL_Scancode sc = SDL_GetScancodeFromKey(sym);
    return state && sc > 0 && sc < n && state[sc] ? down : 0;
}

static WPARAM MouseKeys()
{
    // Buttons and modifiers are read as SDL holds them now, not as they were when the event arose.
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

// The window an SDL event is for: one of the engine's own, or a render
// driver's window found through the record its SDL window carries.
struct STarget
{
    HWND           mhWnd;
    // When TargetOf succeeds, exactly one of this and mpDriver is set; WindowEvent relies on that.
    HWND__*        mpOwn;
    SDriverWindow* mpDriver;
};

static bool TargetOf(Uint32 id, STarget* t)
{
    *t = { nullptr, nullptr, nullptr };
    if (HWND w = Win32WindowForSDL(id))
    {
        *t = { w, w, nullptr };
        return true;
    }
    SDriverWindow* d = id ? Win32DriverWindowForSDL(SDL_GetWindowFromID(id)) : nullptr;
    if (!d)
        return false;
    *t = { d->mpData->mhWnd, nullptr, d };
    return true;
}

static void WindowEvent(const STarget& t, const SDL_WindowEvent& e)
{
    HWND w = t.mhWnd;
    // Refers into the record of whichever kind of window this is, so the cases below update it in
    // place and later activation messages carry the new state.
    int& minimized = t.mpOwn ? t.mpOwn->mbMinimized : t.mpDriver->mbMinimized;
    switch (e.event)
    {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        Win32SetFocusWindow(w);
        Post(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, minimized), 0);
        Post(w, WM_SETFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // The focus may already belong to another window, and that must not be undone here.
        if (GetFocus() == w)
            Win32SetFocusWindow(nullptr);
        Post(w, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, minimized), 0);
        Post(w, WM_KILLFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        minimized = 1;
        Post(w, WM_SIZE, SIZE_MINIMIZED, 0);
        Post(w, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    {
        minimized = 0;
        RECT r = { 0, 0, 0, 0 };
        // The event carries no size, so it comes from the rectangle kept for an own window, or
        // from GetWindowRect for a driver's.
        if (t.mpOwn)
            r = t.mpOwn->mRect;
        else
            GetWindowRect(w, &r);
        Post(w, WM_SIZE, e.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED,
             MAKELPARAM(r.right - r.left, r.bottom - r.top));
        if (GetFocus() == w)
            Post(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
        break;
    }
    case SDL_WINDOWEVENT_MOVED:
        if (HWND__* own = t.mpOwn)
        {
            // A move keeps the size: a 640 by 480 window moved to (100, 50) ends at right 740 and
            // bottom 530.
            int cx = own->mRect.right - own->mRect.left, cy = own->mRect.bottom - own->mRect.top;
            own->mRect = { e.data1, e.data2, e.data1 + cx, e.data2 + cy };
        }
        Post(w, WM_MOVE, 0, MAKELPARAM(e.data1, e.data2));
        break;
    // SDL sends this for size changes made by the program as well as by the user, so its separate
    // resized event needs no case.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (HWND__* own = t.mpOwn)
        {
            own->mRect.right = own->mRect.left + e.data1;
            own->mRect.bottom = own->mRect.top + e.data2;
        }
        Post(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(e.data1, e.data2));
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // This only asks: the window stays until its procedure acts on the message.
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
    // Alt's own release can arrive with the modifier already cleared, so the key itself is tested
    // too and its press and release both become system messages.
    bool alt = (e.keysym.mod & KMOD_ALT) || vk == 0x12;
    UINT msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    // Bits 0 to 15 hold a repeat count of 1, bits 16 to 23 SDL's scancode, bit 29 Alt, bit 30 that
    // the key was down before, bit 31 a release. Releasing a key of scancode 4 without Alt gives
    // 0xC0040001.
    DWORD l = 1 | ((DWORD)(e.keysym.scancode & 0xFF) << 16);
    if (alt)
        l |= 1u << 29;
    if (!down || e.repeat)
        l |= 1u << 30;
    if (!down)
        l |= 1u << 31;
    Post(w, msg, vk, (LPARAM)l);
}

// While set, mouse buttons produce no messages; motion and the wheel still do.
static bool gbMouseExclusive;

void Win32SetMouseExclusive(bool exclusive) { gbMouseExclusive = exclusive; }
bool Win32MouseExclusive() { return gbMouseExclusive; }

static void MouseButtonEvent(HWND w, const SDL_MouseButtonEvent& e)
{
    if (gbMouseExclusive)
        return;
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
    STarget t;
    switch (e.type)
    {
    case SDL_QUIT:
        PostQuitMessage(0);
        return;
    case SDL_WINDOWEVENT:
        if (TargetOf(e.window.windowID, &t))
            WindowEvent(t, e.window);
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (TargetOf(e.key.windowID, &t))
            KeyEvent(t.mhWnd, e.key);
        return;
    case SDL_MOUSEMOTION:
        if (TargetOf(e.motion.windowID, &t))
        {
            // Posted ahead of each move so that the procedure can set the cursor first; one motion
            // event thus asks for two queue places.
            Post(t.mhWnd, WM_SETCURSOR, (WPARAM)t.mhWnd, 0);
            Post(t.mhWnd, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(e.motion.x, e.motion.y));
        }
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (TargetOf(e.button.windowID, &t))
            MouseButtonEvent(t.mhWnd, e.button);
        return;
    case SDL_MOUSEWHEEL:
        if (TargetOf(e.wheel.windowID, &t))
        {
            // Flipped means the system has reversed the scroll direction, and negating undoes
            // that. The message carries the position from GetCursorPos, while motion and buttons
            // use the event's own coordinates.
            int steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            POINT p = { 0, 0 };
            GetCursorPos(&p);
            Post(t.mhWnd, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(), steps * WHEEL_DELTA), MAKELPARAM(p.x, p.y));
        }
        return;
    }
}

static void FetchSDLEvents()
{
    if (!Win32VideoUp())
        return;
    SDL_Event e;
    // Polling stops once the queue is full, and events not yet polled stay with SDL for a later
    // peek.
    while (gnQueued < QUEUE_SIZE && SDL_PollEvent(&e))
        Translate(e);
}

// ---------------------------------------------------------------- peek and dispatch

// No range (0, 0) takes every message.
static bool InRange(UINT message, UINT first, UINT last)
{
    return (!first && !last) || (message >= first && message <= last);
}

static bool Matches(const MSG& m, HWND window, UINT first, UINT last)
{
    return (!window || m.hwnd == window) && InRange(m.message, first, last);
}

// The layers' polls, each set once.
static void (*gapfnPolls[4])() = {};

void Win32SetMessagePoll(void (*poll)())
{
    // Slots fill from the front, so a poll set again lands on its own slot and runs once per peek.
    // With all four taken, another poll is not added.
    for (auto& p : gapfnPolls)
        if (p == poll || !p)
        {
            p = poll;
            return;
        }
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove)
{
    // Polls run before the scan, so whatever they post can be returned by this same peek.
    for (auto p : gapfnPolls)
        if (p)
            p();
    FetchSDLEvents();
    for (int i = 0; i < gnQueued; i++)
    {
        if (!Matches(gQueue[i], window, first, last))
            continue;
        if (msg)
            *msg = gQueue[i];
        if (remove & PM_REMOVE)
        {
            // Closes the gap and keeps the order. Without PM_REMOVE the message stays and the next
            // matching peek returns it again.
            memmove(gQueue + i, gQueue + i + 1, (gnQueued - i - 1) * sizeof gQueue[0]);
            gnQueued--;
        }
        return TRUE;
    }
    // Reached only when no queued message matched. The window filter does not hold a quit back,
    // but the message range does.
    if (gbQuitPosted && InRange(WM_QUIT, first, last))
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
    // Other key messages return TRUE without producing a character.
    if (msg->message != WM_KEYDOWN)
        return TRUE;
    int c = 0;
    int vk = (int)msg->wParam;
    bool shift = Win32VideoUp() && (SDL_GetModState() & KMOD_SHIFT);
    // A letter's virtual-key code is its capital, so adding 32 gives the small letter: 0x41
    // becomes 0x61.
    if (vk >= 'A' && vk <= 'Z')
        c = shift ? vk : vk + 32;
    else if ((vk >= '0' && vk <= '9') || vk == 0x20 || vk == 0x08 || vk == 0x09 || vk == 0x0D || vk == 0x1B)
        c = vk;
    // The character goes to the end of the queue, behind messages already waiting, and a later
    // peek delivers it.
    if (c)
        Post(msg->hwnd, WM_CHAR, (WPARAM)c, msg->lParam);
    return TRUE;
}

// A driver window's procedure is read anew here: a procedure may destroy
// and make windows, and what was queued for a window that is gone is dropped.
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
    // Marks a live event: AsEvent refuses a handle whose first field differs, and CloseHandle
    // clears it before the delete. The handle must still point at readable memory.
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
    // The name is ignored, so two calls with the same name make two separate events.
    SEventObject* e = new SEventObject;
    e->mnMagic = EVENT_MAGIC;
    e->mbManualReset = manualReset != 0;
    e->mbSignalled = initialState != 0;
    return e;
}

static BOOL Signal(HANDLE event, int signalled)
{
    SEventObject* e = AsEvent(event);
    if (!e)
        return FALSE;
    e->mbSignalled = signalled;
    return TRUE;
}

BOOL SetEvent(HANDLE event) { return Signal(event, 1); }
BOOL ResetEvent(HANDLE event) { return Signal(event, 0); }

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
    // The lowest signalled index wins; null handles and handles that are not events are passed
    // over.
    for (DWORD i = 0; i < count; i++)
    {
        SEventObject* e = objects ? AsEvent(objects[i]) : nullptr;
        if (e && e->mbSignalled)
        {
            // An auto-reset event is used up by the wait that sees it, while a manual one stays
            // signalled until ResetEvent.
            if (!e->mbManualReset)
                e->mbSignalled = 0;
            return (int)i;
        }
    }
    return -1;
}

// A wait that nothing can end: it sleeps out its time.
static DWORD SleepOut(DWORD milliseconds)
{
    // An infinite wait sleeps in one-second pieces and does not return.
    if (milliseconds == INFINITE)
        for (;;)
            Sleep(1000);
    Sleep(milliseconds);
    return WAIT_TIMEOUT;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL, DWORD milliseconds, DWORD)
{
    // One thread: nothing signals an object or posts a message while we wait,
    // only SDL's events can arrive.
    int i = TakeSignalled(count, objects);
    if (i >= 0)
        return WAIT_OBJECT_0 + i;
    // The index one past the last object stands for messages: with two objects the result is
    // WAIT_OBJECT_0 + 2.
    if (gnQueued || gbQuitPosted)
        return WAIT_OBJECT_0 + count;
    if (!milliseconds)
        return WAIT_TIMEOUT;
    if (Win32VideoUp())
    {
        int timeout = milliseconds == INFINITE ? -1 : (int)milliseconds;
        // The null event leaves what arrived in SDL's queue for the next peek, and -1 waits
        // without limit. An event that translates to no message also ends the wait, so the peek
        // after it may find nothing.
        return SDL_WaitEventTimeout(nullptr, timeout) ? WAIT_OBJECT_0 + count : WAIT_TIMEOUT;
    }
    return SleepOut(milliseconds);
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    if (!AsEvent(object))
        return WAIT_FAILED;
    // Taking the signal also resets an auto-reset event, so a second wait on it sleeps out its
    // time.
    if (TakeSignalled(1, &object) == 0)
        return WAIT_OBJECT_0;
    return SleepOut(milliseconds);
}
