#pragma once
// Windows, window classes, the message queue, activation and focus, the
// cursor, capture and the system mouse parameters, over SDL2. SDL's events
// become posted messages of the window they belong to; SDL's quit event
// becomes WM_QUIT. Without a display no window can be created and the queue
// holds only what is posted. A render driver's window (WindowData.h) is a
// window here too: its SDL window's events reach its procedure, and the calls
// on its handle act on its SDL window; only the driver destroys it.
#include "Platform/Win32/Win32.h"

typedef uintptr_t       WPARAM;
typedef intptr_t        LPARAM;
typedef intptr_t        LRESULT;
typedef unsigned short  WORD;
typedef unsigned short  ATOM;
typedef void*           HANDLE;
typedef struct HICON__*   HICON;
typedef struct HCURSOR__* HCURSOR;
typedef struct HBRUSH__*  HBRUSH;
typedef struct HMENU__*   HMENU;

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

#define LOWORD(l)          ((WORD)((uintptr_t)(l) & 0xFFFF))
#define HIWORD(l)          ((WORD)(((uintptr_t)(l) >> 16) & 0xFFFF))
#define MAKELONG(lo, hi)   ((LONG)(((WORD)(lo)) | ((DWORD)((WORD)(hi))) << 16))
#define MAKEWPARAM(lo, hi) ((WPARAM)(DWORD)MAKELONG(lo, hi))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)MAKELONG(lo, hi))
#define GET_WHEEL_DELTA_WPARAM(w) ((short)HIWORD(w))

struct POINT { LONG x, y; };
struct RECT  { LONG left, top, right, bottom; };

struct MSG
{
    HWND   hwnd;
    UINT   message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD  time;
    POINT  pt;
};

struct WNDCLASSA
{
    UINT      style;
    WNDPROC   lpfnWndProc;
    int       cbClsExtra;
    int       cbWndExtra;
    HINSTANCE hInstance;
    HICON     hIcon;
    HCURSOR   hCursor;
    HBRUSH    hbrBackground;
    LPCSTR    lpszMenuName;
    LPCSTR    lpszClassName;
};

struct WNDCLASSEXA
{
    UINT      cbSize;
    UINT      style;
    WNDPROC   lpfnWndProc;
    int       cbClsExtra;
    int       cbWndExtra;
    HINSTANCE hInstance;
    HICON     hIcon;
    HCURSOR   hCursor;
    HBRUSH    hbrBackground;
    LPCSTR    lpszMenuName;
    LPCSTR    lpszClassName;
    HICON     hIconSm;
};

// ---------------------------------------------------------------- messages
#define WM_NULL            0x0000
#define WM_CREATE          0x0001
#define WM_DESTROY         0x0002
#define WM_MOVE            0x0003
#define WM_SIZE            0x0005
#define WM_ACTIVATE        0x0006
#define WM_SETFOCUS        0x0007
#define WM_KILLFOCUS       0x0008
#define WM_CLOSE           0x0010
#define WM_QUIT            0x0012
#define WM_SETCURSOR       0x0020
#define WM_KEYDOWN         0x0100
#define WM_KEYUP           0x0101
#define WM_CHAR            0x0102
#define WM_SYSKEYDOWN      0x0104
#define WM_SYSKEYUP        0x0105
#define WM_SYSCHAR         0x0106
#define WM_MOUSEMOVE       0x0200
#define WM_LBUTTONDOWN     0x0201
#define WM_LBUTTONUP       0x0202
#define WM_RBUTTONDOWN     0x0204
#define WM_RBUTTONUP       0x0205
#define WM_MBUTTONDOWN     0x0207
#define WM_MBUTTONUP       0x0208
#define WM_MOUSEWHEEL      0x020A
#define WM_USER            0x0400
#define MM_MCINOTIFY       0x03B9
#define MM_WOM_DONE        0x03BD

// WM_ACTIVATE low word
#define WA_INACTIVE        0
#define WA_ACTIVE          1
#define WA_CLICKACTIVE     2

// WM_SIZE wparam
#define SIZE_RESTORED      0
#define SIZE_MINIMIZED     1
#define SIZE_MAXIMIZED     2

// mouse message wparam
#define MK_LBUTTON         0x0001
#define MK_RBUTTON         0x0002
#define MK_SHIFT           0x0004
#define MK_CONTROL         0x0008
#define MK_MBUTTON         0x0010
#define WHEEL_DELTA        120

// PeekMessage
#define PM_NOREMOVE        0x0000
#define PM_REMOVE          0x0001

// ---------------------------------------------------------------- windows
#define WS_OVERLAPPED      0x00000000u
#define WS_POPUP           0x80000000u
#define WS_CHILD           0x40000000u
#define WS_MINIMIZE        0x20000000u
#define WS_VISIBLE         0x10000000u
#define WS_CAPTION         0x00C00000u
#define WS_SYSMENU         0x00080000u
#define WS_THICKFRAME      0x00040000u
#define WS_MINIMIZEBOX     0x00020000u
#define WS_MAXIMIZEBOX     0x00010000u
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_TOPMOST      0x00000008u
#define CW_USEDEFAULT      ((int)0x80000000)

#define CS_VREDRAW         0x0001
#define CS_HREDRAW         0x0002
#define CS_OWNDC           0x0020

#define SW_HIDE            0
#define SW_SHOWNORMAL      1
#define SW_SHOWMINIMIZED   2
#define SW_SHOWMAXIMIZED   3
#define SW_SHOW            5
#define SW_MINIMIZE        6
#define SW_SHOWMINNOACTIVE 7
#define SW_RESTORE         9

ATOM    RegisterClassA(const WNDCLASSA* wc);
ATOM    RegisterClassExA(const WNDCLASSEXA* wc);
BOOL    UnregisterClassA(LPCSTR name, HINSTANCE instance);
// The window gets WM_CREATE before the call returns. Fails (null) without a
// display or for an unknown class.
HWND    CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style,
                        int x, int y, int width, int height, HWND parent, HMENU menu,
                        HINSTANCE instance, void* param);
// WM_DESTROY reaches the window first; messages still queued for it are dropped.
BOOL    DestroyWindow(HWND window);
BOOL    IsWindow(HWND window);
BOOL    ShowWindow(HWND window, int show);
BOOL    UpdateWindow(HWND window);
BOOL    IsIconic(HWND window);
BOOL    SetWindowTextA(HWND window, LPCSTR text);
BOOL    MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL    GetWindowRect(HWND window, RECT* rect);
BOOL    GetClientRect(HWND window, RECT* rect);
BOOL    ClientToScreen(HWND window, POINT* point);
BOOL    ScreenToClient(HWND window, POINT* point);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
WNDPROC GetWindowProc(HWND window);

HWND    GetActiveWindow();
HWND    GetForegroundWindow();
BOOL    SetForegroundWindow(HWND window);
HWND    GetFocus();
HWND    SetFocus(HWND window);

// ---------------------------------------------------------------- message queue
// Fetches SDL's events into the queue first. A filter window of null takes
// every message; a range of 0, 0 takes every kind.
BOOL    PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// Posts WM_CHAR after a key-down that types a character; TRUE for key messages.
BOOL    TranslateMessage(const MSG* msg);
// Calls the window procedure of the message's window; 0 for messages without one.
LRESULT DispatchMessageA(const MSG* msg);
// FALSE when the queue is full or the window does not exist. A null window
// posts a message of the thread.
BOOL    PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// A layer's poll (up to four), run by every PeekMessageA before the queue is read: it
// posts what became due on the engine's thread (the queue is not thread-safe).
void    Win32SetMessagePoll(void (*poll)());
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void    PostQuitMessage(int code);
// Ids from 0xC000 on; the same text (any case) gives the same id.
UINT    RegisterWindowMessageA(LPCSTR text);

// ---------------------------------------------------------------- waiting
#define INFINITE           0xFFFFFFFFu
#define WAIT_OBJECT_0      0x00000000u
#define WAIT_TIMEOUT       0x00000102u
#define WAIT_FAILED        0xFFFFFFFFu
#define QS_ALLINPUT        0x04FFu

struct SECURITY_ATTRIBUTES;
HANDLE  CreateEventA(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL    SetEvent(HANDLE event);
BOOL    ResetEvent(HANDLE event);
BOOL    CloseHandle(HANDLE object);
DWORD   WaitForSingleObject(HANDLE object, DWORD milliseconds);
// Returns WAIT_OBJECT_0 + i for a signalled object, WAIT_OBJECT_0 + count
// when a message is waiting, or WAIT_TIMEOUT.
DWORD   MsgWaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);

// ---------------------------------------------------------------- key state
#define VK_SHIFT           0x10
#define VK_CONTROL         0x11
#define VK_MENU            0x12

// The high bit is set while the key is down (SDL's keyboard state; 0 without a display).
short   GetAsyncKeyState(int vk);

// ---------------------------------------------------------------- cursor and capture
#define SM_CXSCREEN        0
#define SM_CYSCREEN        1
#define SPI_GETMOUSE       0x0003
#define SPI_SETMOUSE       0x0004

// The display count starts at 0; the cursor shows while it is not negative.
int     ShowCursor(BOOL show);
// A null cursor takes the shape away (hides it); any other brings it back.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
BOOL    GetCursorPos(POINT* point);
BOOL    SetCursorPos(int x, int y);
HWND    SetCapture(HWND window);
BOOL    ReleaseCapture();
HWND    GetCapture();
// Keeps the cursor inside the screen rectangle; null frees it.
BOOL    ClipCursor(const RECT* rect);
BOOL    GetClipCursor(RECT* rect);
// The screen size; 1024 x 768 without a display.
int     GetSystemMetrics(int index);
// SPI_GETMOUSE and SPI_SETMOUSE: three ints, two thresholds and the acceleration.
BOOL    SystemParametersInfoA(UINT action, UINT param, void* data, UINT winIni);

// ---------------------------------------------------------------- SDL side
struct SDL_Window;
// Whether SDL's video is up (it starts with the first window, the engine's
// or a render driver's).
BOOL        Win32HasDisplay();
SDL_Window* Win32GetSDLWindow(HWND window);
// Gives one of the engine's own windows a new SDL window (the old one is
// destroyed); events of the new one reach the same window procedure.
void        Win32SetSDLWindow(HWND window, SDL_Window* sdl);
// Messages waiting in the queue (SDL's pending events not counted).
int         Win32PendingMessages();
