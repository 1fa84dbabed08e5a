// Windows layer of the system object: the main loop, the clock, message
// boxes, the main window procedure and the directory helpers.
#include "System/Win32/Win32SystemDriver.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/AviPlay.h"
#include "Engine/Client/Client.h"
#include "Engine/Sound/CDAudio.h"
#include "Engine/Sound/Sound.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/NFile.h"
#include "System/CpuDetect.h"
#include "System/Win32/InputKeyboard.h"
#include "System/Win32/InputMouse.h"
#include "System/Win32/ConsoleWindow.h"
#include "Platform/Win32/Wait.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include "Platform/Win32/Files.h"

int  gbWindowActive = 1;
int  gbWindowMinimized = 0;
int  gbSoundBlocked = 0;
int  gbAltDown = 0;
UINT gnWheelMessage = 0;
WNDPROC gpfnMainWndProc = MainWndProc;

CWin32SystemDriver::CWin32SystemDriver()
{
    char dir[256];
    if (!_getcwd(dir, sizeof dir))
        mfFatal("_getcwd error");
}

// ---------------------------------------------------------------- clock

double ClockSeconds()
{
    return (double)ReadTimeStampCounter() * gdSecondsPerTick;
}

// Wraps modulo 2^32 like the multimedia timer.
unsigned CWin32SystemDriver::mfMilliseconds()
{
    return (unsigned)(unsigned long long)(ClockSeconds() * 1000.0);
}

// ---------------------------------------------------------------- boxes

void CWin32SystemDriver::mfWarning(const char* text)
{
    MessageBoxA(nullptr, text, "Warning", MB_OK | MB_ICONEXCLAMATION);
}

void CWin32SystemDriver::mfFatalBox(const char* text)
{
    MessageBoxA(nullptr, text, "Fatal Error", MB_OK | MB_ICONEXCLAMATION);
}

// ---------------------------------------------------------------- main loop

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_QUIT)
            gnQuitRequest = 1;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// The wait of a dedicated server: on its console input alone. What its
// clients send is read by the frame, which comes on time anyway, so a wake
// for each datagram would only cost one more wait. A wait that runs out
// tells the console that nothing was typed, so the frame need not ask
// again; one that a typed line ends sleeps the rest of the pass, and the
// frame reads the line.
static bool gbTypedBeforeFrame;

static DWORD WaitAsServer(double seconds)
{
    int console = gbTypedBeforeFrame ? -1 : ConsoleWindowInputHandle();
    if (console < 0)
        return SleepSeconds(seconds);
    SWaitHandle h = { console, 0 };
    DWORD r = WaitForReadable(&h, 1, seconds);
    if (r == WAIT_TIMEOUT)
        ConsoleWindowNoteQuiet();
    else if (r == WAIT_OBJECT_0)
        gbTypedBeforeFrame = true;
    return r;
}

// Waits of an active window: for window messages, the whole milliseconds
// through the message wait and a last fraction as a plain sleep.
static DWORD WaitAsWindow(HANDLE event, double* seconds)
{
    DWORD ms = (DWORD)(*seconds * 1000.0);
    if (!ms)
        return SleepSeconds(*seconds);
    *seconds = ms / 1000.0;
    return MsgWaitForMultipleObjects(1, &event, FALSE, ms, QS_ALLINPUT);
}

// A timed wait ends a little after its time (the wake-up of the system).
// The loop learns how much from the waits that ran out and wakes that much
// earlier; the rest it spends in passes of its own, so frames do not come
// later than the gate allows. The margin stays below a third of a
// millisecond, so the passes cost little.
static const double MAX_WAKE_MARGIN = 0.0003;
static double gdWakeMargin = 0.0001;

static void LearnWakeMargin(double late)
{
    gdWakeMargin += 0.125 * (late - gdWakeMargin);
    if (gdWakeMargin < 0)
        gdWakeMargin = 0;
    if (gdWakeMargin > MAX_WAKE_MARGIN)
        gdWakeMargin = MAX_WAKE_MARGIN;
}

void CWin32SystemDriver::mfLoop()
{
    TRACE_TRY
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        mfFatal("Couldn't create event");

    double last = ClockSeconds();
    while (!gnQuitRequest)
    {
        PumpMessages();
        if (gnQuitRequest)
            break;

        // An inactive or minimized window sleeps between passes; the frame
        // gate alone decides whether a frame runs then.
        bool sleeper = false;
        if (!gnDedicated)
        {
            DWORD wait = 50;
            if (gbWindowActive && !gbWindowMinimized)
                wait = 0;
            else if (!gbWindowMinimized && !gClientLink.mbPaused)
                wait = 20;
            if (wait)
            {
                MsgWaitForMultipleObjects(1, &event, FALSE, wait, QS_ALLINPUT);
                sleeper = true;
            }
        }
        if (!gbWindowActive && vid_FullScreen.mnValue)
            continue;

        double now = ClockSeconds();
        // A dedicated server and an active window wait until the gate opens
        // rather than call it in vain; every wake goes back to the top, so
        // messages are taken and the gate is asked again.
        if (!sleeper)
        {
            // A window wakes a margin early and spins the rest, so that its
            // frames come on time; a dedicated server sleeps the whole wait
            // (a frame a fraction of a millisecond late is nothing to its
            // clients, and the spin would cost it more than its game).
            double due = mfFrameDueIn(now - last);
            if (due > 0)
            {
                double margin = gnDedicated ? 0 : gdWakeMargin;
                if (due <= margin)
                    continue;
                double wait = due - margin;
                DWORD r = gnDedicated ? WaitAsServer(wait) : WaitAsWindow(event, &wait);
                if (r == WAIT_TIMEOUT && !gnDedicated)
                    LearnWakeMargin(ClockSeconds() - now - wait);
                continue;
            }
        }
        mfNextFrame(now - last);
        last = now;
        gbTypedBeforeFrame = false;
    }
    CloseHandle(event);
    TRACE_CATCH("CWin32SystemDriver::mfLoop")
}

// ---------------------------------------------------------------- keys

int EngineKeyForVirtualKey(int vk)
{
    if (vk >= 'A' && vk <= 'Z') return vk + 32;
    if (vk >= '0' && vk <= '9') return vk;
    if (vk >= 96 && vk <= 105)  return '0' + (vk - 96);
    if (vk >= 112 && vk <= 123) return 1013 + (vk - 112);
    switch (vk)
    {
    case 8:   return 8;
    case 9:   return 9;
    case 13:  return 10;
    case 16:  return 1012;
    case 17:  return 1010;
    case 18:  return 1011;
    case 19:  return 1030;
    case 27:  return 27;
    case 32:  return 32;
    case 33:  return 1004;
    case 34:  return 1005;
    case 35:  return 1007;
    case 36:  return 1006;
    case 37:  return 1002;
    case 38:  return 1000;
    case 39:  return 1003;
    case 40:  return 1001;
    case 45:  return 1008;
    case 46:  return 1009;
    case 95:
    case 109:
    case 189: return '-';
    case 106: return '*';
    case 107: return '+';
    case 110:
    case 190: return '.';
    case 111:
    case 191: return '/';
    case 186: return ';';
    case 187: return '=';
    case 188: return ',';
    case 192: return '`';
    case 219: return '[';
    case 220: return '\\';
    case 221: return ']';
    case 222: return '\'';
    }
    return 0;
}

void TranslateKey(CInputKeyboard* keyboard, int vk, int shift, int alt, int ctrl, int down)
{
    int key = EngineKeyForVirtualKey(vk);
    if (!key || !keyboard)
        return;
    if (vk == 16)
        shift = 0;
    else if (vk == 17)
        ctrl = 0;
    else if (vk == 18)
        gbAltDown = down;
    if (down)
        keyboard->mfKeyDown(key, shift, alt, ctrl);
    else
        keyboard->mfKeyUp(key);
}

static int KeyHeld(int vk) { return (GetAsyncKeyState(vk) & 0x8000) ? 1 : 0; }

// ---------------------------------------------------------------- activation

void SetActive(int active, int minimized)
{
    gbWindowActive = active;
    gbWindowMinimized = minimized;
    if (active && gbSoundBlocked)
    {
        gSound.mfBlock(0);
        gbSoundBlocked = 0;
    }
    else if (!active && !gbSoundBlocked)
    {
        gSound.mfBlock(1);
        gbSoundBlocked = 1;
    }
    if (gpRender)
        gpRender->mfActivate(active);
}

// ---------------------------------------------------------------- window procedure

LRESULT MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (gnWheelMessage && message == gnWheelMessage)
    {
        message = WM_MOUSEWHEEL;
        wparam = MAKEWPARAM(0, LOWORD(wparam));
    }
    CInputKeyboard* keyboard = gpSystem ? gpSystem->mpKeyboard : nullptr;
    int x = (short)LOWORD(lparam), y = (short)HIWORD(lparam);

    switch (message)
    {
    case WM_CREATE:
    case WM_DESTROY:
    case WM_SIZE:
        return 1;
    case WM_ACTIVATE:
        SetActive(LOWORD(wparam) != WA_INACTIVE, HIWORD(wparam));
        return 1;
    case WM_KILLFOCUS:
        if (gpRender && gpRender->mbFullScreen)
            ShowWindow(ghWnd, SW_SHOWMINNOACTIVE);
        return 1;
    case WM_SETCURSOR:
        SetCursor(nullptr);
        return 1;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        TranslateKey(keyboard, (int)wparam, KeyHeld(VK_SHIFT),
                     message == WM_SYSKEYDOWN || message == WM_SYSKEYUP, KeyHeld(VK_CONTROL),
                     message == WM_KEYDOWN || message == WM_SYSKEYDOWN);
        return 1;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
        CInputMouse::mfPostButtonDown(message == WM_LBUTTONDOWN ? 0 : message == WM_MBUTTONDOWN ? 1 : 2, x, y,
                                      (wparam & MK_SHIFT) != 0, KeyHeld(VK_MENU), (wparam & MK_CONTROL) != 0);
        return 1;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
        CInputMouse::mfPostButtonUp(message == WM_LBUTTONUP ? 0 : message == WM_MBUTTONUP ? 1 : 2, x, y);
        return 1;
    case WM_MOUSEWHEEL:
    {
        int key = (short)HIWORD(wparam) > 0 ? 1033 : 1034;
        if (keyboard)
        {
            keyboard->mfKeyDown(key, 0, 0, 0);
            keyboard->mfKeyUp(key);
        }
        return 1;
    }
    case WM_QUIT:
        // The loop ends and the engine main shuts down after it.
        if (!gpApp)
            exit(0);
        gnQuitRequest = 1;
        return 1;
    case MM_MCINOTIFY:
        return CDAudio_MessageHandler(window, message, wparam, lparam);
    case MM_WOM_DONE:
        CAviPlay::mfWaveDone();
        return 1;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// ---------------------------------------------------------------- directories

int MakeDirectory(const char* path)
{
    char resolved[1024];
    if (NResolvePath(path, resolved, sizeof resolved) < 0)
        snprintf(resolved, sizeof resolved, "%s", path);
    if (_mkdir(resolved) == 0)
        return 1;
    int err = errno;
    DWORD attributes = GetFileAttributesA(resolved);
    if (err == EEXIST && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 1;
    gpSystem->mfPrintf(3, "mkdir %s: %s\n", path, strerror(err));
    return 0;
}

int CreatePath(const char* path)
{
    if (!path || !*path)
        return 1;
    char buf[1024];
    snprintf(buf, sizeof buf, "%s", path);
    char* p = buf;
    if (p[0] && p[1] == ':')
        p += 2;
    if (!*p)
        return 1;   // a drive alone
    for (char* s = p + 1; *s; s++)
    {
        if (*s != '/' && *s != '\\')
            continue;
        char c = *s;
        *s = 0;
        int ok = MakeDirectory(p);
        *s = c;
        if (!ok)
            return 0;
    }
    return 1;
}
