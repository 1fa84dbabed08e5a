// Pixel formats and GL contexts over SDL2. A pixel format is a set of SDL GL
// attributes; setting it makes the window's SDL window with that visual.
// A context is an SDL GL context.
#include "Platform/WGL/WGLInternal.h"
#include <cstring>
#include <string>

namespace {

// Offers a fixed table of pixel formats and runs GL contexts on SDL windows behind the GDI and WGL
// calls. A format is chosen by distance, then set once on a DC, which makes the SDL window and
// probes what it really got; only then can a context be created on that DC and made current.
// Context handles are the SDL contexts themselves, cast, while the current DC is kept beside them.
// SDL's GL attributes are global, so they are set anew before each window or context is made. The
// extension text is the driver's, with this layer's names appended.
struct SFormat
{
    BYTE alpha, depth, stencil;
};

// Every format is 32-bit RGBA, double-buffered, drawing to a window.
const SFormat gFormats[] =
{
    { 8, 24, 8 },
    { 0, 24, 8 },
    { 8, 24, 0 },
    { 0, 24, 0 },
    { 8, 16, 0 },
    { 0, 16, 0 },
};
// Format numbers given to callers run from 1 to this count; number n is gFormats[n - 1], and 0
// means no format.
const int NUM_FORMATS = sizeof gFormats / sizeof gFormats[0];

const DWORD FORMAT_FLAGS = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;

// The DC of the last successful wglMakeCurrent, null again once the context is detached or deleted
// while current.
HDC gCurrentDC = nullptr;

// Fills in what a table entry asks for, with blue in the lowest byte and alpha, if present, in the
// top one. Fields not set here stay zero.
void Describe(const SFormat& f, PIXELFORMATDESCRIPTOR* pfd)
{
    memset(pfd, 0, sizeof *pfd);
    pfd->nSize = sizeof *pfd;
    pfd->nVersion = 1;
    pfd->dwFlags = FORMAT_FLAGS;
    pfd->iPixelType = PFD_TYPE_RGBA;
    pfd->cColorBits = 32;
    pfd->cRedBits = 8;
    pfd->cRedShift = 16;
    pfd->cGreenBits = 8;
    pfd->cGreenShift = 8;
    pfd->cBlueBits = 8;
    pfd->cBlueShift = 0;
    pfd->cAlphaBits = f.alpha;
    pfd->cAlphaShift = f.alpha ? 24 : 0;
    pfd->cDepthBits = f.depth;
    pfd->cStencilBits = f.stencil;
    pfd->iLayerType = PFD_MAIN_PLANE;
}

void SetAttributes(const SFormat& f)
{
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, f.alpha);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, f.depth);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, f.stencil);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STEREO, 0);
}

// A failed query or a negative value counts as 0, so callers read it as a buffer that is not
// there.
int Attribute(SDL_GLattr attr)
{
    int v = 0;
    return SDL_GL_GetAttribute(attr, &v) == 0 && v > 0 ? v : 0;
}

// Puts back the context that was current before SDL made another current.
void Restore(SDL_Window* window, SDL_GLContext context)
{
    if (context)
        SDL_GL_MakeCurrent(window, context);
    else
        SDL_GL_MakeCurrent(nullptr, nullptr);
}

// What the SDL window really got, read from a context made for the purpose.
void Probe(SDL_Window* sdl, PIXELFORMATDESCRIPTOR* pfd)
{
    // Creating a context makes it current in SDL, so the caller's window and context are
    // remembered first and put back at the end.
    SDL_Window*   oldWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext oldContext = SDL_GL_GetCurrentContext();
    SDL_GLContext probe = SDL_GL_CreateContext(sdl);
    // Without a probe context the descriptor keeps the values the caller put in it.
    if (!probe)
        return;
    int r = Attribute(SDL_GL_RED_SIZE), g = Attribute(SDL_GL_GREEN_SIZE), b = Attribute(SDL_GL_BLUE_SIZE);
    int a = Attribute(SDL_GL_ALPHA_SIZE);
    pfd->cRedBits = (BYTE)r;
    pfd->cGreenBits = (BYTE)g;
    pfd->cBlueBits = (BYTE)b;
    pfd->cAlphaBits = (BYTE)a;
    // Shifts follow from the widths, blue lowest: with 8 bits each, green is at 8, red at 16 and
    // alpha at 24.
    pfd->cAlphaShift = a ? (BYTE)(r + g + b) : 0;
    pfd->cRedShift = (BYTE)(g + b);
    pfd->cGreenShift = (BYTE)b;
    pfd->cBlueShift = 0;
    // 8+8+8 is 24 and gives 32; 5+6+5 is 16 and gives 16.
    pfd->cColorBits = r + g + b > 16 ? 32 : 16;     // bytes of a framebuffer pixel
    pfd->cDepthBits = (BYTE)Attribute(SDL_GL_DEPTH_SIZE);
    pfd->cStencilBits = (BYTE)Attribute(SDL_GL_STENCIL_SIZE);
    if (Attribute(SDL_GL_STEREO))
        pfd->dwFlags |= PFD_STEREO;
    if (!Attribute(SDL_GL_DOUBLEBUFFER))
        pfd->dwFlags &= ~PFD_DOUBLEBUFFER;
    // The attributes above are those of the current context, so the probe may go only after the
    // last of them is read.
    SDL_GL_DeleteContext(probe);
    Restore(oldWindow, oldContext);
}

// Lower is closer to the request; a missing buffer weighs most.
int Distance(const SFormat& f, const PIXELFORMATDESCRIPTOR* want)
{
    // A request for 24-bit depth without alpha or stencil scores 2 for {8, 24, 8}, 1 for {0, 24,
    // 8} and 0 for {0, 24, 0}.
    int d = 0;
    if (want->cAlphaBits && !f.alpha)
        d += 1000;
    else if (!want->cAlphaBits && f.alpha)
        d += 1;
    if (f.depth < want->cDepthBits)
        d += 1000;
    else
        d += f.depth - want->cDepthBits;
    if (f.stencil < want->cStencilBits)
        d += 1000;
    else if (!want->cStencilBits && f.stencil)
        d += 1;
    return d;
}

// Swap intervals work when SDL can set the one in use.
bool HasSwapControl()
{
    // Setting the interval already in use changes nothing but shows whether SDL accepts it.
    // Without a current context the answer is no.
    return SDL_GL_GetCurrentContext() && SDL_GL_SetSwapInterval(SDL_GL_GetSwapInterval()) == 0;
}

typedef const unsigned char* (*GetStringFunc)(unsigned name);

const unsigned GL_EXTENSIONS_NAME = 0x1F03;

const unsigned char* GetStringWithWGL(unsigned name)
{
    // Looked up on each call, because the GL library can be freed and loaded again in between.
    GetStringFunc real = reinterpret_cast<GetStringFunc>(WGLSystemGLProc("glGetString"));
    if (!real)
        return nullptr;
    const unsigned char* text = real(name);
    if (name != GL_EXTENSIONS_NAME || !text)
        return text;
    // One text per context; kept until another context asks.
    static SDL_GLContext owner = nullptr;
    static std::string extended;
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    // The text is also rebuilt when it no longer begins with what the driver returns. A rebuild
    // overwrites the string, so pointers handed out earlier do not outlast it.
    if (owner != context || extended.compare(0, strlen((const char*)text), (const char*)text))
    {
        owner = context;
        extended = (const char*)text;
        if (HasSwapControl())
        {
            if (!extended.empty() && extended.back() != ' ')
                extended += ' ';
            extended += "WGL_EXT_swap_control";
        }
        if (WGLHasPbuffers())
        {
            if (!extended.empty() && extended.back() != ' ')
                extended += ' ';
            extended += "WGL_ARB_pixel_format WGL_ARB_pbuffer";
        }
    }
    return reinterpret_cast<const unsigned char*>(extended.c_str());
}

} // namespace

void* WGLGetStringProc() { return reinterpret_cast<void*>(&GetStringWithWGL); }

// ---------------------------------------------------------------- GDI pixel formats

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd)
{
    if (!dc || !pfd)
        return 0;
    int best = 0, bestDistance = 0;
    for (int i = 0; i < NUM_FORMATS; i++)
    {
        int d = Distance(gFormats[i], pfd);
        // Zero in best means nothing is chosen yet. On a tie the earlier entry stays: a 32-bit
        // depth request, which no entry meets, scores 1000 for both {0, 24, 0} and {0, 16, 0}, and
        // format 4 is returned.
        if (!best || d < bestDistance)
        {
            best = i + 1;
            bestDistance = d;
        }
    }
    return best;
}

int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* pfd)
{
    if (!dc)
        return 0;
    // Format 0 asks only for the number of formats; the descriptor is left untouched.
    if (format == 0)
        return NUM_FORMATS;
    if (format < 0 || format > NUM_FORMATS)
        return 0;
    if (pfd)
    {
        if (size < sizeof(PIXELFORMATDESCRIPTOR))
            return 0;
        // The format set on this DC is described by its probed values, the others by what the
        // table asks for.
        if (dc->mnFormat == format)
            *pfd = dc->mActual;
        else
            Describe(gFormats[format - 1], pfd);
    }
    return NUM_FORMATS;
}

int GetPixelFormat(HDC dc)
{
    return dc ? dc->mnFormat : 0;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*)
{
    if (!dc || !dc->mpWindow || dc->mnFormat || format < 1 || format > NUM_FORMATS)
        return FALSE;
    SWGLWindow* w = dc->mpWindow;
    // The visual is fixed when the SDL window is made, so a window that already has one is
    // refused.
    if (w->mbDestroyed || w->mData.mpSDL)
        return FALSE;
    const SFormat& f = gFormats[format - 1];
    // SDL picks the visual from these attributes while making the window, so they must come first.
    SetAttributes(f);
    if (!WGLMakeSDLWindow(w))
        return FALSE;
    // The table's values go in first, since the probe replaces only some fields, and none if it
    // gets no context.
    Describe(f, &dc->mActual);
    Probe(w->mData.mpSDL, &dc->mActual);
    // Recorded last, so a failure above leaves the DC without a format.
    dc->mnFormat = format;
    return TRUE;
}

BOOL SwapBuffers(HDC dc)
{
    SDL_Window* sdl = WGLSDLWindowOfDC(dc);
    if (!sdl || (dc && !dc->mpWindow))
        return FALSE;
    SDL_GL_SwapWindow(sdl);
    return TRUE;
}

// ---------------------------------------------------------------- WGL

BOOL wglCopyContext(HGLRC, HGLRC, UINT) { return FALSE; }

HGLRC wglCreateContext(HDC dc)
{
    if (!dc || !dc->mpWindow || !dc->mnFormat)
        return nullptr;
    SDL_Window* sdl = WGLSDLWindowOfDC(dc);
    if (!sdl)
        return nullptr;
    // Another DC may have set other attributes since this one's format was set.
    SetAttributes(gFormats[dc->mnFormat - 1]);
    SDL_Window*   oldWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext oldContext = SDL_GL_GetCurrentContext();
    // A pbuffer's context shares lists and textures with the current one.
    bool pbuffer = WGLIsPbufferDC(dc);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, pbuffer && oldContext ? 1 : 0);
    SDL_GLContext context = SDL_GL_CreateContext(sdl);
    // Cleared at once, or later contexts, the probe's included, would share with whatever is
    // current.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (context)
    {
        // SDL has made the new context current, which wglCreateContext must not do, so the former
        // one is put back.
        Restore(oldWindow, oldContext);
        WGLNoteContext(dc, context, pbuffer ? oldContext : nullptr);
    }
    return reinterpret_cast<HGLRC>(context);
}

HGLRC wglCreateLayerContext(HDC dc, int layer)
{
    return layer == 0 ? wglCreateContext(dc) : nullptr;
}

BOOL wglDeleteContext(HGLRC context)
{
    if (!context)
        return FALSE;
    SDL_GLContext c = reinterpret_cast<SDL_GLContext>(context);
    // A current context is detached before it is deleted, and its DC forgotten with it.
    if (SDL_GL_GetCurrentContext() == c)
    {
        SDL_GL_MakeCurrent(nullptr, nullptr);
        gCurrentDC = nullptr;
    }
    SDL_GL_DeleteContext(c);
    return TRUE;
}

HGLRC wglGetCurrentContext()
{
    return reinterpret_cast<HGLRC>(SDL_GL_GetCurrentContext());
}

HDC wglGetCurrentDC()
{
    return SDL_GL_GetCurrentContext() ? gCurrentDC : nullptr;
}

FARPROC wglGetProcAddress(LPCSTR name)
{
    if (!name)
        return nullptr;
    if (!strncmp(name, "wgl", 3))
    {
        // This test needs a current context; without one the name goes on to the pbuffer lookup,
        // and no wgl name reaches SDL.
        if (!strcmp(name, "wglSwapIntervalEXT") && HasSwapControl())
            return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&wglSwapIntervalEXT));
        return reinterpret_cast<FARPROC>(WGLPbufferProc(name));
    }
    if (!strcmp(name, "glGetString"))
        return reinterpret_cast<FARPROC>(WGLGetStringProc());
    return reinterpret_cast<FARPROC>(SDL_GL_GetProcAddress(name));
}

BOOL wglMakeCurrent(HDC dc, HGLRC context)
{
    // A null context detaches the current one, whatever dc is, and succeeds when nothing was
    // current.
    if (!context)
    {
        if (!SDL_GL_GetCurrentContext())
        {
            gCurrentDC = nullptr;
            return TRUE;
        }
        if (SDL_GL_MakeCurrent(nullptr, nullptr) != 0)
            return FALSE;
        gCurrentDC = nullptr;
        return TRUE;
    }
    SDL_Window* sdl = WGLSDLWindowOfDC(dc);
    if (!sdl || !dc->mpWindow)
        return FALSE;
    if (SDL_GL_MakeCurrent(sdl, reinterpret_cast<SDL_GLContext>(context)) != 0)
        return FALSE;
    // Stored only after SDL has switched, so a failed call keeps the former DC. The pbuffer's
    // framebuffer is bound last because binding needs the new context to be current.
    gCurrentDC = dc;
    WGLBindPbuffer(dc);
    return TRUE;
}


int wglChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd) { return ChoosePixelFormat(dc, pfd); }

int wglDescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* pfd)
{
    return DescribePixelFormat(dc, format, size, pfd);
}

BOOL wglSetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd)
{
    return SetPixelFormat(dc, format, pfd);
}

BOOL wglSwapBuffers(HDC dc) { return SwapBuffers(dc); }

BOOL wglSwapIntervalEXT(int interval)
{
    return SDL_GL_SetSwapInterval(interval) == 0 ? TRUE : FALSE;
}
