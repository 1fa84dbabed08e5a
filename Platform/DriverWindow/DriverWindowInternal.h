#pragma once
// What the window and display files of the layer and the device layers on it
// (WGL, Direct3D) share.
#include "Platform/DriverWindow/DriverWindow.h"

struct SWGLWindow;

// A device context: the window's own one, or the desktop's.
struct HDC__
{
    SWGLWindow*           mpWindow;     // null for the desktop
    int                   mnFormat;     // 0 until the pixel format is set
    PIXELFORMATDESCRIPTOR mActual;      // the buffers SDL gave, once set
};

// A window of the layer. The record is never freed (see WindowData.h);
// mData comes first, so the handle is the record's address.
struct SWGLWindow
{
    SWindowData mData;
    SWGLWindow* mpNext;         // live windows
    char        mszClass[64];
    char        mszTitle[128];
    DWORD       mnStyle;
    DWORD       mnExStyle;
    int         mnX, mnY, mnWidth, mnHeight;
    int         mbVisible;
    int         mbDestroyed;
    HDC__       mDC;
};

// The first of the live windows (then mpNext).
SWGLWindow* WGLWindows();
// The live window of a handle, null for any other value (the desktop too).
SWGLWindow* WGLWindowOf(HWND window);
// Makes the window's SDL window with the GL attributes set now; a popup
// window takes a pending full-screen mode. False when SDL refuses.
bool        WGLMakeSDLWindow(SWGLWindow* window);
// The pending full-screen mode, null when none is set.
const SDL_DisplayMode* WGLPendingMode();
// The SDL window a device context draws to or loads gamma on.
SDL_Window* WGLSDLWindowOfDC(HDC dc);
