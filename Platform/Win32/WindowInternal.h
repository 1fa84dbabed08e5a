#pragma once
// What the window, message and cursor files share.
#include "Platform/Win32/Window.h"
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

// Starts SDL's video once; false without a display.
bool    Win32StartVideo();
bool    Win32VideoUp();
// A display whose cursor SDL can read and move (not a dummy driver).
bool    Win32RealDisplay();
HWND    Win32FirstWindow();
HWND    Win32WindowForSDL(Uint32 id);
// Drops every queued message of a window that is going away.
void    Win32PurgeMessages(HWND window);
void    Win32SetFocusWindow(HWND window);
// Where a cursor without SDL is kept.
void    Win32NoteCursor(int x, int y);
