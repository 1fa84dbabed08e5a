#pragma once
// An off-screen surface of WGL_ARB_pixel_format and WGL_ARB_pbuffer: its
// own device and rendering contexts, created on the current window's
// device, optionally sharing lists and textures with the current context.
#include "RenderDll/DrawGL_dll/GLLibrary.h"

enum
{
    WGL_DRAW_TO_PBUFFER_ARB  = 0x202D,
    WGL_PBUFFER_WIDTH_ARB    = 0x2034,
    WGL_PBUFFER_HEIGHT_ARB   = 0x2035,
    WGL_PBUFFER_LOST_ARB     = 0x2036,
    WGL_SUPPORT_OPENGL_ARB   = 0x2010,
    WGL_DOUBLE_BUFFER_ARB    = 0x2011,
    WGL_PIXEL_TYPE_ARB       = 0x2013,
    WGL_DEPTH_BITS_ARB       = 0x2022,
    WGL_STENCIL_BITS_ARB     = 0x2023,
    WGL_ACCUM_BITS_ARB       = 0x201D,
    WGL_TYPE_RGBA_ARB        = 0x202B,
    WGL_TYPE_COLORINDEX_ARB  = 0x202C,
};

// Request bits of the mode.
enum
{
    PB_COLORINDEX = 2,
    PB_DOUBLE     = 4,
    PB_DEPTH      = 8,
    PB_STENCIL    = 16,
    PB_ACCUM      = 32,
};

struct SPBuffer
{
    HDC         mhDC = nullptr;
    HGLRC       mhRC = nullptr;
    HPBUFFERARB mhPBuffer = nullptr;
    int         mnMode;
    int         mnWidth;
    int         mnHeight;

    SPBuffer(int width, int height, int mode) : mnMode(mode), mnWidth(width), mnHeight(height) {}
    ~SPBuffer() { mfDestroy(); }
    SPBuffer(const SPBuffer&) = delete;
    SPBuffer& operator=(const SPBuffer&) = delete;

    int  mfCreate(int share);
    int  mfMakeCurrent();
    void mfDestroy();
    void mfHandleModeSwitch();
};
