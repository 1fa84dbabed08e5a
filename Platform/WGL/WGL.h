#pragma once
// WGL and the GDI pixel-format and swap calls over SDL2's GL context, on the
// driver window layer (Platform/DriverWindow). Built into the OpenGL driver.
#include "Platform/DriverWindow/DriverWindow.h"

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

// WGL_ARB_pixel_format and WGL_ARB_pbuffer, over framebuffer objects, when
// the GL has them (wglGetProcAddress then gives their entry points, and the
// extension text names both). A pbuffer is RGBA8 with optional depth and
// stencil; colour index and accumulation buffers are not offered. A size
// past the renderbuffer limit fails with GetLastError() 13.
typedef struct HPBUFFERARB__* HPBUFFERARB;
DWORD GetLastError();
void  SetLastError(DWORD code);
// Every pbuffer reports WGL_PBUFFER_LOST_ARB from now on (as a new context
// of its window makes it).
void  WGLMarkPbuffersLost();

// ---------------------------------------------------------------- layer state
// glGetString(GLenum) of the GL library with this layer's WGL extensions
// added to the extension text.
void* WGLGetStringProc();
// A function of the loaded system GL library, null when none is loaded.
void* WGLSystemGLProc(const char* name);
