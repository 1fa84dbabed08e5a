// Pbuffer creation, use and re-creation after it was lost.
#include "RenderDll/DrawGL_dll/GLPBuffer.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "System/Win32/SystemDriver.h"

// Creates an off-screen WGL pbuffer with its own device and rendering contexts, makes it current,
// frees it, and rebuilds it once the driver reports it lost. Creation needs a current window
// context, because the pixel format is chosen on that device. It takes the first format matching
// the mode bits, then makes the surface, its DC and its context in that order. At the first
// failure it returns 0 and leaves the handles made so far to mfDestroy.
int SPBuffer::mfCreate(int share)
{
    HDC dc = wglGetCurrentDC();
    HGLRC rc = wglGetCurrentContext();

    // At most 15 entries are used: two fixed pairs, up to four from the mode, the OpenGL pair and
    // the closing 0.
    int attributes[16];
    int n = 0;
    attributes[n++] = WGL_DRAW_TO_PBUFFER_ARB;
    attributes[n++] = 1;
    attributes[n++] = WGL_PIXEL_TYPE_ARB;
    attributes[n++] = (mnMode & PB_COLORINDEX) ? WGL_TYPE_COLORINDEX_ARB : WGL_TYPE_RGBA_ARB;
    // The value 1 means "on" for the double buffer but a minimum for the bit counts: mode 12 asks
    // for double buffering and at least one depth bit.
    static const int bits[][2] = { { PB_DOUBLE, WGL_DOUBLE_BUFFER_ARB }, { PB_DEPTH, WGL_DEPTH_BITS_ARB },
                                   { PB_STENCIL, WGL_STENCIL_BITS_ARB }, { PB_ACCUM, WGL_ACCUM_BITS_ARB } };
    for (const auto& b : bits)
        if (mnMode & b[0])
        {
            attributes[n++] = b[1];
            attributes[n++] = 1;
        }
    attributes[n++] = WGL_SUPPORT_OPENGL_ARB;
    attributes[n++] = 1;
    attributes[n] = 0;
    const float noFloats[1] = { 0 };

    int formats[256];
    UINT count = 0;
    if (!wglChoosePixelFormatARB || !wglChoosePixelFormatARB(dc, attributes, noFloats, 256, formats, &count) ||
        !count)
    {
        gpSystem->mfPrintf(3, "PBuffer creation error:  Couldn't find a suitable pixel format.\n");
        return 0;
    }
    const int noAttributes[1] = { 0 };
    mhPBuffer = wglCreatePbufferARB ? wglCreatePbufferARB(dc, formats[0], mnWidth, mnHeight, noAttributes) : nullptr;
    if (!mhPBuffer)
    {
        gpSystem->mfPrintf(3, "PBuffer creation error:  wglCreatePbufferARB() failed\n");
        switch (GetLastError())
        {
        case 2000: gpSystem->mfPrintf(3, "ERROR_INVALID_PIXEL_FORMAT\n"); break;
        case 1450: gpSystem->mfPrintf(3, "ERROR_NO_SYSTEM_RESOURCES\n"); break;
        case 13: gpSystem->mfPrintf(3, "ERROR_INVALID_DATA\n"); break;
        default: break;
        }
        return 0;
    }
    mhDC = wglGetPbufferDCARB(mhPBuffer);
    if (!mhDC)
    {
        gpSystem->mfPrintf(3, "PBuffer creation error:  wglGetPbufferDCARB() failed\n");
        return 0;
    }
    mhRC = wglCreateContext(mhDC);
    if (!mhRC)
    {
        gpSystem->mfPrintf(3, "PBuffer creation error:  wglCreateContext() failed\n");
        return 0;
    }
    // wglShareLists wants a second context without lists of its own, so this comes straight after
    // its creation.
    if (share && !wglShareLists(rc, mhRC))
    {
        gpSystem->mfPrintf(3, "PBuffer: wglShareLists() failed\n");
        return 0;
    }
    wglQueryPbufferARB(mhPBuffer, WGL_PBUFFER_WIDTH_ARB, &mnWidth);
    return wglQueryPbufferARB(mhPBuffer, WGL_PBUFFER_HEIGHT_ARB, &mnHeight);
}

int SPBuffer::mfMakeCurrent()
{
    if (!wglMakeCurrent(mhDC, mhRC))
    {
        gpSystem->mfPrintf(3, "SPBuffer::mfMakeCurrent() failed.\n");
        return 0;
    }
    return 1;
}

void SPBuffer::mfDestroy()
{
    if (!mhPBuffer)
        return;
    // The context goes first, and the DC is released while its pbuffer still exists.
    if (mhRC)
        wglDeleteContext(mhRC);
    if (mhDC)
        wglReleasePbufferDCARB(mhPBuffer, mhDC);
    wglDestroyPbufferARB(mhPBuffer);
    mhRC = nullptr;
    mhDC = nullptr;
    mhPBuffer = nullptr;
}

void SPBuffer::mfHandleModeSwitch()
{
    if (!mhPBuffer)
        return;
    // Stays 0 if the query fails, so the pbuffer is then kept.
    int lost = 0;
    wglQueryPbufferARB(mhPBuffer, WGL_PBUFFER_LOST_ARB, &lost);
    if (lost)
    {
        mfDestroy();
        mfCreate(1);
    }
}
