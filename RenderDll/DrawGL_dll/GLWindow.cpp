// The display mode with its fallbacks, the render window, its pixel format
// and the rendering context.
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>
#include <strings.h>

// Brings the OpenGL window up and takes it down. mfSetMode tries the wanted mode and then its
// fallbacks through mfCreateWindow, which switches the display and calls mfSetOpenGLWindow, which
// in turn makes the window and calls mfInitGLContext. The handles and the mode flag live in mGLC,
// and mfDestroyWindow undoes whatever part of them was reached. Success is 0 from mfCreateWindow
// but 1 from the others. The vid_ variables carry the request in and the values actually obtained
// back out.
static const char WINDOW_CLASS[] = "Norva";

// A variable that does not exist reads as 0, the same as one switched off.
static int VarInt(CVariable* var) { return var ? var->mnValue : 0; }

static void SetVarInt(const char* name, int value)
{
    char text[32];
    snprintf(text, sizeof text, "%d", value);
    gServices.fnSetVar(name, text);
}

static void PrintChangeFailure(LONG result)
{
    switch (result)
    {
    case DISP_CHANGE_RESTART:    gpSystem->mfPrintf(4, "Restart required\n"); break;
    case DISP_CHANGE_BADPARAM:   gpSystem->mfPrintf(4, "Bad param\n"); break;
    case DISP_CHANGE_BADFLAGS:   gpSystem->mfPrintf(4, "Bad flags\n"); break;
    case DISP_CHANGE_FAILED:     gpSystem->mfPrintf(4, "DISP_CHANGE_FAILED\n"); break;
    case DISP_CHANGE_BADMODE:    gpSystem->mfPrintf(4, "Bad mode\n"); break;
    case DISP_CHANGE_NOTUPDATED: gpSystem->mfPrintf(4, "Not updated\n"); break;
    default:                     gpSystem->mfPrintf(4, "Unknown error %d\n", (int)result); break;
    }
}

// 0 for opengl32, 2 for the 3Dfx libraries, 1 for any other library.
static int DriverKind()
{
    // A null device name is searched as empty text, since strcasestr needs a real pointer.
    const char* device = gServices.szRenderDevice ? gServices.szRenderDevice : "";
    // Matches anywhere in the text and in any case, so a full path works too. This test comes
    // first and wins if several names occur.
    if (strcasestr(device, "opengl32"))
        return 0;
    if (strcasestr(device, "3dfxogl") || strcasestr(device, "3dfxvgl"))
        return 2;
    return 1;
}

// ---------------------------------------------------------------- mode

int CRender3DOpenGL::mfSetMode()
{
    // Tries the requested mode, then the same without alpha bits, then a window of the same size
    // if no full-screen mode worked, and last a 640 x 480 window. Returns 0 only when all of these
    // fail.
    TRACE_TRY
    CVariable* fullScreen = gServices.fnFindVar("vid_fullscreen");
    CVariable* height = gServices.fnFindVar("vid_height");
    CVariable* width = gServices.fnFindVar("vid_width");
    CVariable* alphaDepth = gServices.fnFindVar("vid_alphadepth");

    // The change is being carried out here, so the flag must not stay up as a pending request.
    if (fullScreen)
        fullScreen->mnFlags &= ~VF_MODIFIED;

    int r;
    for (;;)
    {
        // The variables are read again on each pass, so the retry sees what the failed attempt
        // changed.
        r = mfCreateWindow(VarInt(fullScreen), VarInt(width), VarInt(height));
        if (!r)
        {
            // Reports whether the display mode was really switched, not what was asked for.
            gServices.fnSetVar("vid_fullscreen", mGLC.mbModeChanged ? "1" : "0");
            return 1;
        }
        // Ends the loop: a failure with 8 alpha bits sets the variable to 0, and a second failure
        // then reads 0 and leaves.
        if (!VarInt(alphaDepth))
            break;
        gpSystem->mfPrintf(4, "Assume AlphaBits = 0\n");
        gServices.fnSetVar("vid_alphadepth", "0");
    }

    // 1 means no full-screen mode could be brought up. 2 means the message box was refused, or the
    // window or its context failed; that goes straight to the last resort.
    if (r == 1)
    {
        gServices.fnSetVar("vid_fullscreen", "0");
        if (fullScreen)
            fullScreen->mnFlags &= ~VF_MODIFIED;
        gpSystem->mfPrintf(4, "CRender3DOpenGL::mfSetMode - fullscreen unavailable in this mode\n");
        if (!mfCreateWindow(0, VarInt(width), VarInt(height)))
            return 1;
    }
    else if (r == 2)
        gpSystem->mfPrintf(4, "CRender3DOpenGL::mfSetMode - invalid mode\n");

    if (!mfCreateWindow(0, 640, 480))
    {
        // The size variables change only once the small window exists, so a total failure leaves
        // them as they were.
        gServices.fnSetVar("vid_width", "640");
        gServices.fnSetVar("vid_height", "480");
        return 1;
    }
    gpSystem->mfPrintf(4, "CRender3DOpenGL::mfSetMode - could not revert to safe mode\n");
    return 0;
    TRACE_CATCH("CRender3DOpenGL::mfSetMode")
}

// Returns 0 on success, 1 when no full-screen mode worked and 2 when the message box was refused
// or the window could not be set up.
int CRender3DOpenGL::mfCreateWindow(int fullScreen, int width, int height)
{
    TRACE_TRY
    CVariable* colorDepth = gServices.fnFindVar("vid_colordepth");
    CVariable* alphaDepth = gServices.fnFindVar("vid_alphadepth");
    gpSystem->mfPrintf(4, "Initializing OpenGL display...\n");
    gpSystem->mfPrintf(4, "Setting - Width: %i, Height: %i, (%s)\n", width, height,
                       fullScreen ? "Full screen" : "Windowed");

    HWND desktop = GetDesktopWindow();
    HDC desktopDC = GetDC(desktop);
    // Needed for the warning below and as the full-screen depth when vid_colordepth is 0.
    mGLC.mnDesktopBits = GetDeviceCaps(desktopDC, BITSPIXEL);
    ReleaseDC(desktop, desktopDC);

    // The kind is taken from the device text here, before the context set-up
    // computes it again.
    mGLC.mnDriverKind = DriverKind();
    int colorBits = VarInt(colorDepth);
    bool windowedLowDepth = !fullScreen && colorBits >= 1 && colorBits <= 14;
    // Asks only when the desktop depth is what counts. A 24-bit desktop with a 32-bit windowed
    // request asks; the same desktop with 16 bits in full screen does not, as the mode switch sets
    // its own depth. A windowed request for 1 to 14 bits never asks.
    if (mGLC.mnDriverKind != 2 && !windowedLowDepth &&
        (mGLC.mnDesktopBits < 15 || mGLC.mnDesktopBits == 24) && (colorBits == 0 || (!fullScreen && colorBits >= 15)))
    {
        int answer = MessageBoxA(nullptr,
                                 "It is highly unlikely that a correct\nwindowed display can be initialized with\n"
                                 "the current desktop display depth.  Select\n'Ok' to try any way.  Press 'Cancel' "
                                 "if you have a 3Dfx Voodoo, Voodoo-2, or Voodoo Rush\n3D accelerator installed, or "
                                 "if you otherwise\nwish to quit.",
                                 "Low Desktop Color Depth", MB_OKCANCEL | MB_ICONEXCLAMATION);
        if (answer != IDOK)
            return 2;
    }

    if (fullScreen)
    {
        gpSystem->mfPrintf(4, "...attempting to use full screen\n");
        DEVMODEA mode;
        memset(&mode, 0, sizeof mode);
        // Windows reads dmSize to know the structure's layout, and dmFields to know which members
        // to use.
        mode.dmSize = sizeof mode;
        mode.dmPelsWidth = (DWORD)width;
        mode.dmPelsHeight = (DWORD)height;
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        if (CV_r_displayRefresh.mnValue)
        {
            mode.dmDisplayFrequency = (DWORD)CV_r_displayRefresh.mnValue;
            mode.dmFields |= DM_DISPLAYFREQUENCY;
        }
        // The old window goes first, since mfSetOpenGLWindow registers the class and creates the
        // window anew. This also restores the desktop mode if it had been switched.
        if (mGLC.mhWnd)
            mfDestroyWindow();
        if (colorBits)
        {
            mode.dmBitsPerPel = (DWORD)colorBits;
            gpSystem->mfPrintf(4, "...attempting to use colorsbits: %d\n", colorBits);
        }
        else
        {
            mode.dmBitsPerPel = (DWORD)mGLC.mnDesktopBits;
            gpSystem->mfPrintf(4, "...attempting to use desktop display depth of %d\n", mGLC.mnDesktopBits);
        }
        mode.dmFields |= DM_BITSPERPEL;
        gpSystem->mfPrintf(4, "...attempting to use alphabits: %d\n", VarInt(alphaDepth));
        gpSystem->mfPrintf(4, "...calling CDS\n");
        LONG result = ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN);
        if (result == DISP_CHANGE_SUCCESSFUL)
        {
            // Set before the window is made, so that mfDestroyWindow restores the desktop if the
            // context fails.
            mGLC.mbModeChanged = 1;
            gpSystem->mfPrintf(4, "...ok\n");
            return mfSetOpenGLWindow(width, height, 1) ? 0 : 2;
        }
        gpSystem->mfPrintf(4, "...failed\n");
        PrintChangeFailure(result);
        gpSystem->mfPrintf(4, "...Trying next higher resolution\n");

        LONG last = result;
        DEVMODEA m;
        memset(&m, 0, sizeof m);
        m.dmSize = sizeof m;
        // Takes the first listed mode that is large enough both ways and has at least 15 bits, not
        // the closest one. For 800 x 600, 1024 x 768 x 16 passes and 1280 x 480 is skipped for its
        // height.
        for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &m); i++)
        {
            if ((int)m.dmPelsWidth < width || (int)m.dmPelsHeight < height || m.dmBitsPerPel < 15)
                continue;
            if (mGLC.mhWnd)
                mfDestroyWindow();
            result = ChangeDisplaySettingsA(&m, CDS_FULLSCREEN);
            if (result != DISP_CHANGE_SUCCESSFUL)
            {
                last = result;
                continue;
            }
            mGLC.mbModeChanged = 1;
            gpSystem->mfPrintf(4, "...ok (%d x %d x %d)\n", (int)m.dmPelsWidth, (int)m.dmPelsHeight,
                               (int)m.dmBitsPerPel);
            // On failure mfSetOpenGLWindow has already destroyed the window and restored the mode,
            // so the search can go on with the next entry.
            if (!mfSetOpenGLWindow((int)m.dmPelsWidth, (int)m.dmPelsHeight, 1))
                continue;
            // The mode found may be larger than the one asked for. The depth written here replaces
            // the one mfInitGLContext stored from the pixel format.
            SetVarInt("vid_height", (int)m.dmPelsHeight);
            SetVarInt("vid_width", (int)m.dmPelsWidth);
            SetVarInt("vid_colordepth", (int)m.dmBitsPerPel);
            return 0;
        }
        gpSystem->mfPrintf(4, "failed: ");
        // last holds the latest refused mode switch; a mode that switched but got no window does
        // not alter it.
        PrintChangeFailure(last);
        return 1;
    }

    gpSystem->mfPrintf(4, "...setting windowed mode\n");
    // A null mode returns the display to the settings stored in the registry.
    ChangeDisplaySettingsA(nullptr, 0);
    return mfSetOpenGLWindow(width, height, 0) ? 0 : 2;
    TRACE_CATCH("CRender3DOpenGL::mfCreateWindow")
}

// ---------------------------------------------------------------- window

int CRender3DOpenGL::mfSetOpenGLWindow(int width, int height, int fullScreen)
{
    // Registers the class, creates and shows the window, then builds the context in it. Returns 1
    // on success; on a context failure everything made here is undone before it returns 0.
    TRACE_TRY
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    // Gives the window a device context of its own for its whole life, so the pixel format and the
    // GL context stay bound to the same one.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = mGLC.mpWndProc;
    wc.hInstance = mGLC.mhInstance;
    wc.hIcon = LoadIconA(mGLC.mhInstance, WINDOW_CLASS);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = WINDOW_CLASS;
    // Fails if the class is still registered, which is why mfDestroyWindow unregisters it each
    // time.
    if (!RegisterClassA(&wc))
        gpSystem->mfFatal("Couldn't register window class (%s)\n", WINDOW_CLASS);

    DWORD exStyle, style;
    if (fullScreen)
    {
        exStyle = WS_EX_TOPMOST;
        style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS;
    }
    else
    {
        exStyle = 0;
        style = WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    }
    RECT rect = { 0, 0, width, height };
    // width and height are the client area. The frame pushes left and top below zero, hence the
    // differences taken when the window is created.
    AdjustWindowRect(&rect, style, FALSE);
    int x = 0, y = 0;
    if (!fullScreen)
    {
        CVariable* xPos = gServices.fnFindVar("vid_xpos");
        CVariable* yPos = gServices.fnFindVar("vid_ypos");
        x = VarInt(xPos);
        y = VarInt(yPos);
    }
    // Windows calls the window procedure during this call, before mGLC.mhWnd holds the new handle.
    HWND window = CreateWindowExA(exStyle, WINDOW_CLASS, mGLC.msTitle, style, x, y, rect.right - rect.left,
                                  rect.bottom - rect.top, nullptr, nullptr, mGLC.mhInstance, nullptr);
    if (!window)
        gpSystem->mfFatal("Couldn't create window\n");
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetForegroundWindow(window);
    SetFocus(window);

    // Must be stored before mfInitGLContext, which takes its device context from this handle.
    mGLC.mhWnd = window;
    if (gServices.pWnd)
        *gServices.pWnd = window;
    mnWidth = width;
    mnHeight = height;

    if (!mfInitGLContext())
    {
        mfDestroyWindow();
        gpSystem->mfPrintf(4, "InitGL failed\n");
        return 0;
    }
    return 1;
    TRACE_CATCH("CRender3DOpenGL::mfSetOpenGLWindow")
}

// ---------------------------------------------------------------- context

int CRender3DOpenGL::mfInitGLContext()
{
    // The order is fixed: device context, pixel format, rendering context, make current, and only
    // then GL queries. Most failures just return 0 and leave the handles for mfDestroyWindow,
    // which the caller runs.
    TRACE_TRY
    mGLC.mnDriverKind = DriverKind();
    // Any library but opengl32 gets its pixel-format calls through the wgl pointers, each tested
    // for null; opengl32 goes through GDI.
    bool own = mGLC.mnDriverKind != 0;
    CVariable* colorDepth = gServices.fnFindVar("vid_colordepth");
    CVariable* alphaDepth = gServices.fnFindVar("vid_alphadepth");
    CVariable* zDepth = gServices.fnFindVar("vid_zdepth");
    CVariable* stencilDepth = gServices.fnFindVar("vid_stencildepth");

    if (mGLC.mhDC)
        gpSystem->mfPrintf(4, "CRender3DOpenGL::mfInitGLContext - non-NULL DC exist\n");
    mGLC.mhDC = GetDC(mGLC.mhWnd);
    if (!mGLC.mhDC)
    {
        gpSystem->mfPrintf(4, "CRender3DOpenGL::mfInitGLContext - GetDC failed\n");
        return 0;
    }

    gpSystem->mfPrintf(4, "\n");
    // With a null descriptor the call returns the highest format index. Formats count from 1, so
    // the loop includes count itself.
    int count = own ? (wglDescribePixelFormat ? wglDescribePixelFormat(mGLC.mhDC, 0, 0, nullptr) : 0)
                    : DescribePixelFormat(mGLC.mhDC, 0, 0, nullptr);
    for (int i = 1; i <= count; i++)
        mfPrintFormat(mGLC.mhDC, i);
    gpSystem->mfPrintf(4, "\n");

    PIXELFORMATDESCRIPTOR pfd;
    memset(&pfd, 0, sizeof pfd);
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    // The descriptor holds single bytes, so the depth variables must stay within 0 to 255.
    pfd.cColorBits = (BYTE)VarInt(colorDepth);
    pfd.cAlphaBits = (BYTE)VarInt(alphaDepth);
    pfd.cDepthBits = (BYTE)VarInt(zDepth);
    pfd.cStencilBits = (BYTE)VarInt(stencilDepth);
    pfd.iLayerType = PFD_MAIN_PLANE;

    if (CV_gl_Stereo.mnValue)
    {
        gpSystem->mfPrintf(4, "...attempting to use stereo\n");
        mnDeviceFlags |= RFT_STEREO;
        pfd.dwFlags |= PFD_STEREO;
    }
    else
        mnDeviceFlags &= ~RFT_STEREO;

    int format = own ? (wglChoosePixelFormat ? wglChoosePixelFormat(mGLC.mhDC, &pfd) : 0)
                     : ChoosePixelFormat(mGLC.mhDC, &pfd);
    if (!format)
    {
        gpSystem->mfPrintf(4, own ? "CRender3DOpenGL::mfInitGLContext - wglChoosePixelFormat failed\n"
                                  : "CRender3DOpenGL::mfInitGLContext - ChoosePixelFormat failed\n");
        return 0;
    }
    // Windows lets a window's pixel format be set only once, so another attempt needs a new
    // window.
    BOOL set = own ? (wglSetPixelFormat ? wglSetPixelFormat(mGLC.mhDC, format, &pfd) : FALSE)
                   : SetPixelFormat(mGLC.mhDC, format, &pfd);
    if (!set)
    {
        gpSystem->mfPrintf(4, own ? "CRender3DOpenGL::mfInitGLContext - wglSetPixelFormat failed\n"
                                  : "CRender3DOpenGL::mfInitGLContext - SetPixelFormat failed\n");
        return 0;
    }
    // Replaces the request in pfd with what the chosen format really offers; the stereo test and
    // the bit counts below read it.
    if (own)
    {
        if (wglDescribePixelFormat)
            wglDescribePixelFormat(mGLC.mhDC, format, sizeof pfd, &pfd);
    }
    else
    {
        DescribePixelFormat(mGLC.mhDC, format, sizeof pfd, &pfd);
        mGLC.mbAccelerated = (pfd.dwFlags & PFD_SUPPORT_GDI) || CV_gl_AllowSoftware.mnValue ? 1 : 0;
    }
    gpSystem->mfPrintf(4, "Choose %d pixel format\n", format);

    // The chooser returns the nearest match, which may lack stereo, so the variable and the flag
    // are taken back.
    if (CV_gl_Stereo.mnValue && !(pfd.dwFlags & PFD_STEREO))
    {
        gpSystem->mfPrintf(4, "...failed to select stereo pixel format\n");
        gServices.fnSetVar("gl_stereo", "0");
        mnDeviceFlags &= ~RFT_STEREO;
    }

    // The context takes its pixel format from the device context, so the format must be set by
    // now.
    mGLC.mhRC = wglCreateContext ? wglCreateContext(mGLC.mhDC) : nullptr;
    if (!mGLC.mhRC)
    {
        gpSystem->mfPrintf(4, "CRender3DOpenGL::mfInitGLContext - wglCreateContext failed\n");
        return 0;
    }
    if (!wglMakeCurrent || !wglMakeCurrent(mGLC.mhDC, mGLC.mhRC))
    {
        gpSystem->mfPrintf(4, "CRender3DOpenGL::mfInitGLContext - wglMakeCurrent failed\n");
        return 0;
    }

    // glGetString gives a result only with a current context.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // "GDI Generic" is the name of Windows' own software renderer. It is refused unless
    // mbAccelerated is set, which gl_AllowSoftware also does.
    if (renderer && !strcasecmp(renderer, "gdi generic") && !mGLC.mbAccelerated)
    {
        gpSystem->mfPrintf(4, "No hardware acceleration enabled\n");
        if (!wglDeleteContext(mGLC.mhRC))
            gpSystem->mfPrintf(7, "WARNING: wglDeleteContext failed\n");
        // Both handles are cleared, so the mfDestroyWindow that follows skips them.
        mGLC.mhRC = nullptr;
        ReleaseDC(mGLC.mhWnd, mGLC.mhDC);
        mGLC.mhDC = nullptr;
        return 0;
    }

    gpSystem->mfPrintf(4, "PIXELFORMAT: Color(%d bits) Alpha(%d bits) Z(%d bits) Stencil(%d bits)\n",
                       pfd.cColorBits, pfd.cAlphaBits, pfd.cDepthBits, pfd.cStencilBits);
    // Stores the bits obtained: a request for 32 that yields a 24-bit format reads 24 afterwards.
    SetVarInt("vid_colordepth", pfd.cColorBits);
    SetVarInt("vid_zdepth", pfd.cDepthBits);
    SetVarInt("vid_stencildepth", pfd.cStencilBits);
    SetVarInt("vid_alphadepth", pfd.cAlphaBits);
    mnStencilBits = pfd.cStencilBits;
    mnAlphaBits = pfd.cAlphaBits;
    mnDepthBits = pfd.cDepthBits;
    return 1;
    TRACE_CATCH("CRender3DOpenGL::mfInitGLContext")
}

void CRender3DOpenGL::mfPrintFormat(HDC dc, int format)
{
    TRACE_TRY
    PIXELFORMATDESCRIPTOR pfd;
    memset(&pfd, 0, sizeof pfd);
    int ok = mGLC.mnDriverKind ? (wglDescribePixelFormat ? wglDescribePixelFormat(dc, format, sizeof pfd, &pfd) : 0)
                               : DescribePixelFormat(dc, format, sizeof pfd, &pfd);
    // A format that cannot be described is left out of the log.
    if (!ok)
        return;
    static const struct { DWORD flag; const char* text; } flags[] =
    {
        { PFD_DRAW_TO_WINDOW, " PFD_DRAW_TO_WINDOW" },
        { PFD_DRAW_TO_BITMAP, " PFD_DRAW_TO_BITMAP" },
        { PFD_SUPPORT_GDI, " PFD_SUPPORT_GDI" },
        { PFD_SUPPORT_OPENGL, " PFD_SUPPORT_OPENGL" },
        { PFD_GENERIC_ACCELERATED, " PFD_GENERIC_ACCELERATED" },
        { PFD_GENERIC_FORMAT, " PFD_GENERIC_FORMAT" },
        { PFD_NEED_PALETTE, " PFD_NEED_PALETTE" },
        { PFD_NEED_SYSTEM_PALETTE, " PFD_NEED_SYSTEM_PALETTE" },
        { PFD_DOUBLEBUFFER, " PFD_DOUBLEBUFFER" },
        { PFD_STEREO, " PFD_STEREO" },
        { PFD_SWAP_LAYER_BUFFERS, "PFD_SWAP_LAYER_BUFFERS" },
    };
    // All eleven names together take 207 characters plus the terminator, so they fit; a longer
    // list must be checked against the 256.
    char text[256] = "";
    for (const auto& f : flags)
        if (pfd.dwFlags & f.flag)
            strcat(text, f.text);
    gpSystem->mfPrintf(4, "Pixel format: %i...\n", format);
    gpSystem->mfPrintf(4, "   Flags: %s\n", text);
    gpSystem->mfPrintf(4, "   Pixel Type: %i\n", pfd.iPixelType);
    gpSystem->mfPrintf(4, "   Bits: Color=%i R=%i G=%i B=%i A=%i\n", pfd.cColorBits, pfd.cRedBits, pfd.cGreenBits,
                       pfd.cBlueBits, pfd.cAlphaBits);
    gpSystem->mfPrintf(4, "   Bits: Accum=%i Depth=%i Stencil=%i\n", pfd.cAccumBits, pfd.cDepthBits, pfd.cStencilBits);
    TRACE_CATCH("CRender3DOpenGL::mfPrintFormat")
}

// Takes things down in reverse: context, device context, window, class, display mode. Each handle
// is tested and then cleared, so it also works on a half-built window and can be called again.
void CRender3DOpenGL::mfDestroyWindow()
{
    TRACE_TRY
    if (wglMakeCurrent && !wglMakeCurrent(nullptr, nullptr))
        gpSystem->mfPrintf(7, "WARNING: DestroyWindow - wglMakeCurrent failed\n");
    if (mGLC.mhRC)
    {
        if (!wglDeleteContext || !wglDeleteContext(mGLC.mhRC))
            gpSystem->mfPrintf(7, "WARNING: DestroyWindow - wglDeleteContext failed\n");
        mGLC.mhRC = nullptr;
    }
    if (mGLC.mhDC)
    {
        if (!ReleaseDC(mGLC.mhWnd, mGLC.mhDC))
            gpSystem->mfPrintf(7, "WARNING: DestroyWindow - ReleaseDC failed\n");
        mGLC.mhDC = nullptr;
    }
    if (mGLC.mhWnd)
    {
        DestroyWindow(mGLC.mhWnd);
        mGLC.mhWnd = nullptr;
    }
    // Windows refuses to unregister a class that still has a window, so this follows
    // DestroyWindow.
    UnregisterClassA(WINDOW_CLASS, mGLC.mhInstance);
    if (mGLC.mbModeChanged)
    {
        ChangeDisplaySettingsA(nullptr, 0);
        mGLC.mbModeChanged = 0;
    }
    TRACE_CATCH("CRender3DOpenGL::mfDestroyWindow")
}

// Returns 0 as well when the library offers no wglMakeCurrent.
int CRender3DOpenGL::mfMakeCurrent()
{
    return wglMakeCurrent && wglMakeCurrent(mGLC.mhDC, mGLC.mhRC) ? 1 : 0;
}
