#pragma once
// What the window, message and cursor files share.
#include "Platform/Win32/Window.h"
#include "Platform/Win32/WindowData.h"
#include <SDL.h>

struct HWND__
{
    HWND__*     mpNext;
    char        mszClass[64];
    WNDPROC     mpfnProc;
    DWORD       mnStyle;
    DWORD       mnExStyle;
    SDL_Window* mpSDL;          // null without a display
    Uint32      mnSDLId;
    RECT        mRect;          // screen rectangle
    int         mbVisible;
    int         mbMinimized;
    int         mbDestroyed;
};

// A render driver's window (WindowData.h) as the engine keeps it: the
// driver's record, the SDL window last seen there and what the engine's own
// windows keep themselves.
struct SDriverWindow
{
    SWindowData* mpData;
    SDL_Window*  mpSDL;
    int          mbMinimized;
};

// Starts SDL's video once; false without a display.
bool    Win32StartVideo();
// A display to talk to is named (DISPLAY, WAYLAND_DISPLAY), or a video
// driver is asked for by name (SDL_VIDEODRIVER).
bool    Win32DisplayNamed();
// SDL's video is up: started by the engine or by a render driver.
bool    Win32VideoUp();
// A display whose cursor SDL can read and move (not a dummy driver).
bool    Win32RealDisplay();
HWND    Win32FirstWindow();
HWND    Win32WindowForSDL(Uint32 id);
// The engine's own live window of a handle, null for any other handle.
HWND__* Win32OwnWindow(HWND window);
// The driver window of a handle while it lives; null for the engine's own
// handles (destroyed ones too) and for a driver's window that is gone.
SDriverWindow* Win32DriverWindow(HWND window);
// The live driver window whose SDL window this is, null for any other.
SDriverWindow* Win32DriverWindowForSDL(SDL_Window* sdl);
// The driver windows the engine has met; some may be gone.
SDriverWindow* Win32DriverWindows(int* count);
// Drops every queued message of a window that is going away.
void    Win32PurgeMessages(HWND window);
void    Win32SetFocusWindow(HWND window);
// Where a cursor without SDL is kept.
void    Win32NoteCursor(int x, int y);
// A mouse device holds the mouse exclusively (acquired with DISCL_EXCLUSIVE):
// as on the system this layer stands for, the windows then get no button
// messages, so each press reaches the engine once, through the device.
void    Win32SetMouseExclusive(bool exclusive);
bool    Win32MouseExclusive();
