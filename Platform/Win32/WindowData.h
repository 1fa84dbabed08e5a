#pragma once
// Windows made by another module. The engine and each render driver have a
// window layer of their own (a driver links nothing of the engine's); SDL is
// the one thing they share. So a driver's window keeps in SDL what the
// engine's message queue needs to reach it:
//
// - The handle the driver gives out (and stores in ghWnd) is the address of
//   an SWindowData record. The record lives until the process ends: after
//   the window is destroyed and even after the driver library is unloaded it
//   stays readable, with mpfnProc and mpSDL null.
// - The window's SDL window carries the record under the key
//   NORVA_WINDOW_DATA (SDL_SetWindowData). A GL visual is fixed when SDL
//   makes a window, so the SDL window may be made anew under the same handle
//   (at SetPixelFormat); the record then names the new one.
//
// For an SDL event of a window that is not its own, the engine takes the
// record from the event's SDL window (NorvaWindowDataForSDL), posts the
// message to record->mhWnd and at dispatch calls record->mpfnProc, read again
// then: null means the window is gone and the message is dropped. A window
// procedure may destroy and make windows while it runs. Calls the engine
// makes on such a handle (rectangle, cursor) go to record->mpSDL, found with
// NorvaWindowData, which also tells such a handle from the engine's own.
#include <SDL.h>
#include <cstdint>
#include "Platform/Win32/Win32.h"

typedef uintptr_t WPARAM;
typedef intptr_t  LPARAM;
typedef intptr_t  LRESULT;
typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

#define NORVA_WINDOW_DATA   "NorvaWindow"
#define NORVA_WINDOW_MAGIC  0x444E574Eu     // "NWND"

struct SWindowData
{
    uint32_t    mnMagic;        // NORVA_WINDOW_MAGIC
    HWND        mhWnd;          // the handle: this record's address
    WNDPROC     mpfnProc;       // null once the window is destroyed
    SDL_Window* mpSDL;          // null while the window has no SDL window
    int         mbFullScreen;   // the SDL window covers the display
};

// The record of a handle of another module's window, or null for a handle
// that is not one (the engine asks after its own windows first: only handles
// it got from a driver may reach here).
inline SWindowData* NorvaWindowData(HWND window)
{
    SWindowData* data = reinterpret_cast<SWindowData*>(window);
    return data && data->mnMagic == NORVA_WINDOW_MAGIC && data->mhWnd == window ? data : nullptr;
}

// The record an SDL window carries, or null.
inline SWindowData* NorvaWindowDataForSDL(SDL_Window* sdl)
{
    if (!sdl)
        return nullptr;
    SWindowData* data = static_cast<SWindowData*>(SDL_GetWindowData(sdl, NORVA_WINDOW_DATA));
    return data && data->mnMagic == NORVA_WINDOW_MAGIC && data->mpSDL == sdl ? data : nullptr;
}
