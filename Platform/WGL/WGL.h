#pragma once
// WGL, the GDI pixel-format, swap, gamma and device calls, display settings
// and the window calls a render driver makes, over SDL2. Built into the
// render drivers only; the engine has a window layer of its own and finds a
// driver's window through the SDL window (Platform/Win32/WindowData.h).
//
// A window gets its SDL window when its pixel format is set, as SDL fixes the
// GL visual when it makes a window. A full-screen mode set with
// ChangeDisplaySettingsA is applied when a popup window gets its SDL window.
// Without a display (SDL has no video driver but a dummy or off-screen one it
// was not asked for) no window can be made.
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

// The GDI calls. A window's format can be set once; setting it makes the
// window's SDL window with that visual, and describing it afterwards gives
// the buffers that SDL really got.
int  ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd);
int  DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* pfd);
int  GetPixelFormat(HDC dc);
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd);
BOOL SwapBuffers(HDC dc);

// ---------------------------------------------------------------- WGL
// The GL library "Opengl32.dll" is the system's libGL.so.1; GetProcAddress on
// it gives the wgl* entry points below (and glGetString, whose extension text
// also names the WGL extensions this layer provides: WGL_EXT_swap_control,
// when the display can set a swap interval). LoadLibraryA("GDI32.dll")
// gives a handle whose GetProcAddress gives the GDI calls above.
BOOL  wglCopyContext(HGLRC source, HGLRC destination, UINT mask);
HGLRC wglCreateContext(HDC dc);
HGLRC wglCreateLayerContext(HDC dc, int layer);
BOOL  wglDeleteContext(HGLRC context);
HGLRC wglGetCurrentContext();
HDC   wglGetCurrentDC();
// wgl* names: the extension entry points this layer provides, else null;
// any other name is SDL's (a function of the GL library or null).
FARPROC wglGetProcAddress(LPCSTR name);
BOOL  wglMakeCurrent(HDC dc, HGLRC context);
BOOL  wglShareLists(HGLRC first, HGLRC second);
int   wglChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd);
int   wglDescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* pfd);
BOOL  wglSetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd);
BOOL  wglSwapBuffers(HDC dc);
// WGL_EXT_swap_control.
BOOL  wglSwapIntervalEXT(int interval);

// ---------------------------------------------------------------- layer state
// Whether SDL's video is up with a real display; starts it once.
bool  WGLHasDisplay();
// The window whose SDL window was made last (null when none lives).
HWND  WGLNewestWindow();
// glGetString(GLenum) of the GL library with this layer's WGL extensions
// added to the extension text.
void* WGLGetStringProc();
// A function of the loaded system GL library, null when none is loaded.
void* WGLSystemGLProc(const char* name);
