#pragma once
// The window, device-context, gamma and display-settings calls a render
// driver makes, over SDL2. Both render drivers link it; the engine has a
// window layer of its own and finds a driver's window through the SDL window
// (Platform/Win32/WindowData.h).
//
// A window gets its SDL window when its device is made GL-capable
// (WGLMakeSDLWindow: at SetPixelFormat under WGL, at CreateDevice under
// Direct3D), as SDL fixes the GL visual when it makes a window. A full-screen
// mode set with ChangeDisplaySettingsA is applied when a popup window gets
// its SDL window. Without a display (SDL has no video driver but a dummy or
// off-screen one it was not asked for) no window can be made.
#include "Platform/Win32/Library.h"
#include "Platform/Win32/Window.h"
#include "Platform/Win32/WindowData.h"
#include "Platform/Win32/Win32.h"

typedef uint8_t           BYTE;
typedef struct HDC__*     HDC;
typedef struct HGLRC__*   HGLRC;
typedef void*             HGDIOBJ;

// ---------------------------------------------------------------- message boxes
#ifndef MB_OKCANCEL
#define MB_OKCANCEL         0x00000001u
#endif
#ifndef IDCANCEL
#define IDCANCEL            2
#endif

// ---------------------------------------------------------------- windows
// The window calls of Platform/Win32/Window.h that a driver makes
// (RegisterClassA, UnregisterClassA, CreateWindowExA, DestroyWindow,
// IsWindow, ShowWindow, UpdateWindow, SetForegroundWindow, SetFocus,
// LoadCursorA) are this layer's in a driver, with these differences: a class
// needs a name and a window procedure, and a name in use fails; a window
// needs a display, and its size is its client size.
#define WS_CLIPSIBLINGS     0x04000000u

#define IDC_ARROW           ((LPCSTR)(uintptr_t)32512)
#define GRAY_BRUSH          2

// Windows have no frame of their own here: the rectangle stays as it is.
BOOL    AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
HWND    GetDesktopWindow();
HICON   LoadIconA(HINSTANCE instance, LPCSTR name);
HGDIOBJ GetStockObject(int object);

// Window placement. A window's rectangles are in screen pixels; its
// client rectangle starts at 0, 0 (windows have no frame here). Only the
// style (GWL_STYLE) can be set; a popup style makes the SDL window
// borderless. SetWindowPos moves and sizes the window unless told not to;
// the order arguments are taken and have no effect.
#define GWL_STYLE           (-16)

#define HWND_TOP            ((HWND)(intptr_t)0)
#define HWND_TOPMOST        ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST      ((HWND)(intptr_t)-2)

#define SWP_NOSIZE          0x0001u
#define SWP_NOMOVE          0x0002u
#define SWP_NOZORDER        0x0004u
#define SWP_NOACTIVATE      0x0010u
#define SWP_SHOWWINDOW      0x0040u
#define SWP_HIDEWINDOW      0x0080u

LONG    SetWindowLongA(HWND window, int index, LONG value);
BOOL    SetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags);

// The SDL window of a window of this layer, null without one.
SDL_Window* WGLGetSDLWindow(HWND window);

// ---------------------------------------------------------------- system
struct OSVERSIONINFOA
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char  szCSDVersion[128];
};

#define VER_PLATFORM_WIN32_NT 2

BOOL GetVersionExA(OSVERSIONINFOA* info);

// ---------------------------------------------------------------- device contexts
#define HORZRES             8
#define VERTRES             10
#define BITSPIXEL           12

// Each window has one device context (CS_OWNDC). The desktop window's
// context reports the desktop mode; its gamma ramp is that of the newest
// window with an SDL window.
HDC     GetDC(HWND window);
int     ReleaseDC(HWND window, HDC dc);
// Bits per pixel count the bytes of a framebuffer pixel (32 for 4 bytes).
int     GetDeviceCaps(HDC dc, int index);

// Both fail when the display cannot load a ramp (then gamma is done in
// software).
BOOL    GetDeviceGammaRamp(HDC dc, void* ramp);
BOOL    SetDeviceGammaRamp(HDC dc, void* ramp);

// ---------------------------------------------------------------- display settings
#define DM_BITSPERPEL       0x00040000u
#define DM_PELSWIDTH        0x00080000u
#define DM_PELSHEIGHT       0x00100000u
#define DM_DISPLAYFREQUENCY 0x00400000u

#define CDS_FULLSCREEN      0x00000004u

#define DISP_CHANGE_SUCCESSFUL   0
#define DISP_CHANGE_RESTART      1
#define DISP_CHANGE_FAILED      (-1)
#define DISP_CHANGE_BADMODE     (-2)
#define DISP_CHANGE_NOTUPDATED  (-3)
#define DISP_CHANGE_BADFLAGS    (-4)
#define DISP_CHANGE_BADPARAM    (-5)

struct DEVMODEA
{
    WORD  dmSize;
    DWORD dmFields;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFrequency;
};

// A null mode puts the desktop mode back. A full-screen mode must be one the
// display lists; it is kept and applied to the next popup window that gets
// its SDL window (and to one that has it already).
LONG    ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);
// The display's modes in its own order; FALSE past the last.
BOOL    EnumDisplaySettingsA(LPCSTR device, DWORD index, DEVMODEA* mode);

// ---------------------------------------------------------------- pixel formats
// A device context keeps the pixel format set on it (Platform/WGL).
#define PFD_DOUBLEBUFFER            0x00000001u
#define PFD_STEREO                  0x00000002u
#define PFD_DRAW_TO_WINDOW          0x00000004u
#define PFD_DRAW_TO_BITMAP          0x00000008u
#define PFD_SUPPORT_GDI             0x00000010u
#define PFD_SUPPORT_OPENGL          0x00000020u
#define PFD_GENERIC_FORMAT          0x00000040u
#define PFD_NEED_PALETTE            0x00000080u
#define PFD_NEED_SYSTEM_PALETTE     0x00000100u
#define PFD_SWAP_LAYER_BUFFERS      0x00000800u
#define PFD_GENERIC_ACCELERATED     0x00001000u

#define PFD_TYPE_RGBA               0
#define PFD_MAIN_PLANE              0

struct PIXELFORMATDESCRIPTOR
{
    WORD  nSize;
    WORD  nVersion;
    DWORD dwFlags;
    BYTE  iPixelType;
    BYTE  cColorBits;
    BYTE  cRedBits;
    BYTE  cRedShift;
    BYTE  cGreenBits;
    BYTE  cGreenShift;
    BYTE  cBlueBits;
    BYTE  cBlueShift;
    BYTE  cAlphaBits;
    BYTE  cAlphaShift;
    BYTE  cAccumBits;
    BYTE  cAccumRedBits;
    BYTE  cAccumGreenBits;
    BYTE  cAccumBlueBits;
    BYTE  cAccumAlphaBits;
    BYTE  cDepthBits;
    BYTE  cStencilBits;
    BYTE  cAuxBuffers;
    BYTE  iLayerType;
    BYTE  bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
};

// ---------------------------------------------------------------- layer state
// Whether SDL's video is up with a real display; starts it once.
bool  WGLHasDisplay();
// The window whose SDL window was made last (null when none lives).
HWND  WGLNewestWindow();
