#pragma once
// The Windows layer of the system object: main loop, clock, message boxes,
// the main window procedure and the directory helpers.
#include "System/Win32/SystemDriver.h"
#include "Platform/Win32/Window.h"

class CWin32SystemDriver : public CSystemDriver
{
public:
    CWin32SystemDriver();

    void     mfLoop() override;
    unsigned mfMilliseconds() override;
    void     mfWarning(const char* text) override;
    virtual void mfFatalBox(const char* text);
    // Seconds until the next frame is due when pending seconds have passed
    // since the last one was handed in; 0 when it is due now (the loop then
    // does not wait). The application asks its frame gate.
    virtual double mfFrameDueIn(double pending) { return 0; }
};

// Window state: active (starts 1), minimized, sound blocked by the
// deactivation, and whether Alt was down at the last Alt key message.
extern int gbWindowActive;
extern int gbWindowMinimized;
extern int gbSoundBlocked;
extern int gbAltDown;

// The id of the registered "MSWHEEL_ROLLMSG" (0 until the mouse registers it).
extern UINT gnWheelMessage;

// The variable that holds the main window procedure; the render driver
// registers its window class with it.
extern WNDPROC gpfnMainWndProc;

LRESULT MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The engine key of a virtual key; 0 for keys the engine does not take.
int  EngineKeyForVirtualKey(int vk);
// Posts the key of a virtual key as a key-down (with the modifiers) or key-up event.
void TranslateKey(CInputKeyboard* keyboard, int vk, int shift, int alt, int ctrl, int down);
void SetActive(int active, int minimized);
// Removes, translates and dispatches every pending message, as the main loop
// does each round; WM_QUIT sets gnQuitRequest.
void PumpMessages();

// Seconds of the time-stamp counter: ticks x seconds per tick.
double ClockSeconds();

// Creates every directory along a file path (not the file name itself);
// MakeDirectory creates one. Both return 1 when the directories exist
// afterwards, else 0 after the warning "mkdir %s: %s".
int  CreatePath(const char* path);
int  MakeDirectory(const char* path);
