// WGL_ARB_pixel_format and WGL_ARB_pbuffer over framebuffer objects. A
// pbuffer's device context draws on the window of the context that made it;
// a context made on it shares lists and textures with the context current
// then, and making it current binds the pbuffer's RGBA8 framebuffer object
// (made in that context the first time).
#include "Platform/WGL/WGLInternal.h"
#include <GL/gl.h>
#include <GL/glext.h>
#include <cstring>
#include <vector>

namespace {

// Hands out the pbuffer entry points by name and keeps the live pbuffers in one list, which is
// also the test of whether a handle or device context belongs to a pbuffer. The format number from
// the chooser fixes the depth and stencil bits at creation, but no GL object exists until the
// pbuffer's DC is bound with a context current. WGLNoteContext takes word of each new context: for
// a pbuffer's DC it records the sharing pair that wglShareLists later looks up, for another DC it
// marks that window's pbuffers lost.
struct SPbuffer
{
    HDC__         mDC;              // first: the pbuffer's DC is its address
    int           mnWidth, mnHeight;
    // Once set this stays set for the pbuffer's life, so a lost pbuffer has to be destroyed and
    // created again.
    int           mbLost;
    SDL_Window*   mpWindow;
    SDL_GLContext mContext;         // the context its framebuffer was made in
    // All zero until MakeFramebuffer runs. mnDepth is one renderbuffer for depth and stencil
    // together, and stays 0 when the format has neither.
    GLuint        mnFramebuffer, mnColor, mnDepth;
    int           mnDepthBits, mnStencilBits;
};

// Owns its elements: CreatePbufferARB adds one and DestroyPbufferARB deletes it.
std::vector<SPbuffer*> gPbuffers;
struct SShared
{
    // The order matters: mFirst is the context shared with, mSecond the one made later.
    SDL_GLContext mFirst, mSecond;
};
std::vector<SShared> gShared;
thread_local DWORD gnLastError = 0;

template <class F>
F GL(const char* name)
{
    // The cast checks nothing, so the caller must spell out the exact function type, APIENTRY
    // included.
    return reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

bool HaveFramebuffers()
{
    // The context is tested first because GL functions are looked up for a current context. The
    // two names stand for the whole framebuffer set that MakeFramebuffer uses.
    return SDL_GL_GetCurrentContext() && SDL_GL_GetProcAddress("glGenFramebuffers") &&
           SDL_GL_GetProcAddress("glFramebufferRenderbuffer");
}

// The attributes asked for; false when this layer has no such format.
bool Acceptable(const int* ints, int* depth, int* stencil)
{
    *depth = *stencil = 0;
    // Starts false, so a null or empty list, or one that never asks for pbuffer drawing, is
    // refused.
    bool pbuffer = false;
    // The list is pairs of attribute and value, ended by a zero attribute; attributes not named
    // below are ignored. For example { 0x202D, 1, 0x2022, 16, 0 } is accepted with depth 24 and
    // stencil 0.
    for (const int* p = ints; p && p[0]; p += 2)
        switch (p[0])
        {
        case 0x202D: pbuffer = p[1] != 0; break;                    // WGL_DRAW_TO_PBUFFER_ARB
        case 0x2013: if (p[1] != 0x202B) return false; break;      // WGL_PIXEL_TYPE_ARB: RGBA only
        case 0x201D: if (p[1] > 0) return false; break;            // WGL_ACCUM_BITS_ARB: none
        case 0x2022: *depth = p[1] > 0 ? 24 : 0; break;            // WGL_DEPTH_BITS_ARB
        case 0x2023: *stencil = p[1] > 0 ? 8 : 0; break;           // WGL_STENCIL_BITS_ARB
        default: break;
        }
    return pbuffer;
}

BOOL ChoosePixelFormatARB(HDC dc, const int* ints, const float*, UINT max, int* formats, UINT* count)
{
    // Cleared before the checks, so a caller that ignores the result still reads zero formats
    // after a refusal.
    if (count)
        *count = 0;
    int depth, stencil;
    // Acceptable comes last: when the test passes it has run, so depth and stencil are set before
    // they are read below.
    if (!dc || !formats || !count || !max || !HaveFramebuffers() || !Acceptable(ints, &depth, &stencil))
        return FALSE;
    // One format per buffer set: 1 colour only, 2 with depth, 3 with
    // stencil, 4 with both.
    formats[0] = 1 + (depth ? 1 : 0) + (stencil ? 2 : 0);
    *count = 1;
    return TRUE;
}

BOOL GetPixelFormatAttribivARB(HDC, int, int, UINT, const int*, int*) { return FALSE; }
BOOL GetPixelFormatAttribfvARB(HDC, int, int, UINT, const int*, float*) { return FALSE; }

// Only records the request; the GL storage waits for the first bind. The trailing attribute list
// is ignored, and a successful call leaves the last error as it was.
HPBUFFERARB CreatePbufferARB(HDC dc, int format, int width, int height, const int*)
{
    SDL_Window* window = WGLSDLWindowOfDC(dc);
    if (!window || format < 1 || format > 4 || !HaveFramebuffers())
    {
        gnLastError = 2000;                 // ERROR_INVALID_PIXEL_FORMAT
        return nullptr;
    }
    // The size is checked here because MakeFramebuffer, which allocates the storage, has no way to
    // report a failure. Starting from 0 refuses every size if the query writes nothing.
    GLint limit = 0;
    GL<void (APIENTRY*)(GLenum, GLint*)>("glGetIntegerv")(GL_MAX_RENDERBUFFER_SIZE, &limit);
    if (width < 1 || height < 1 || width > limit || height > limit)
    {
        gnLastError = 13;                   // ERROR_INVALID_DATA
        return nullptr;
    }
    SPbuffer* pb = new SPbuffer{};
    // The new DC takes over the contents of the creating DC; its own address is what tells the two
    // apart.
    pb->mDC = *dc;
    pb->mnWidth = width;
    pb->mnHeight = height;
    pb->mpWindow = window;
    // Format less one is a set of bits, 1 for depth and 2 for stencil: format 3 gives 2, stencil
    // only, and format 4 gives 3, both.
    pb->mnDepthBits = (format - 1) & 1 ? 24 : 0;
    pb->mnStencilBits = (format - 1) & 2 ? 8 : 0;
    gPbuffers.push_back(pb);
    return reinterpret_cast<HPBUFFERARB>(pb);
}

// The handle is compared and not read, so a pointer that is not in the list yields null without
// being touched.
SPbuffer* Find(const void* handle)
{
    for (SPbuffer* pb : gPbuffers)
        if (pb == handle)
            return pb;
    return nullptr;
}

HDC GetPbufferDCARB(HPBUFFERARB buffer)
{
    SPbuffer* pb = Find(buffer);
    // Points into the pbuffer itself, so the DC is valid only until DestroyPbufferARB.
    return pb ? &pb->mDC : nullptr;
}

int ReleasePbufferDCARB(HPBUFFERARB buffer, HDC dc)
{
    SPbuffer* pb = Find(buffer);
    // There is nothing to free, as the DC is part of the pbuffer; the call just confirms that the
    // two belong together.
    return pb && dc == &pb->mDC ? 1 : 0;
}

BOOL DestroyPbufferARB(HPBUFFERARB buffer)
{
    SPbuffer* pb = Find(buffer);
    if (!pb)
        return FALSE;
    // The framebuffer goes with its context; one still alive and current
    // frees it at once.
    if (pb->mContext && SDL_GL_GetCurrentContext() == pb->mContext)
    {
        GL<void (APIENTRY*)(GLsizei, const GLuint*)>("glDeleteFramebuffers")(1, &pb->mnFramebuffer);
        GLuint rbs[2] = { pb->mnColor, pb->mnDepth };
        // Colour stands first in the array, so a count of 1 leaves out the missing depth buffer.
        GL<void (APIENTRY*)(GLsizei, const GLuint*)>("glDeleteRenderbuffers")(pb->mnDepth ? 2 : 1, rbs);
    }
    for (size_t i = 0; i < gPbuffers.size(); i++)
        if (gPbuffers[i] == pb)
            gPbuffers.erase(gPbuffers.begin() + (long)i);
    delete pb;
    return TRUE;
}

BOOL QueryPbufferARB(HPBUFFERARB buffer, int attribute, int* value)
{
    SPbuffer* pb = Find(buffer);
    if (!pb || !value)
        return FALSE;
    switch (attribute)
    {
    case 0x2034: *value = pb->mnWidth; return TRUE;     // WGL_PBUFFER_WIDTH_ARB
    case 0x2035: *value = pb->mnHeight; return TRUE;    // WGL_PBUFFER_HEIGHT_ARB
    case 0x2036: *value = pb->mbLost; return TRUE;      // WGL_PBUFFER_LOST_ARB
    }
    return FALSE;
}

// Made in the context now current, the first time it is current.
void MakeFramebuffer(SPbuffer* pb)
{
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    auto bindFB = GL<void (APIENTRY*)(GLenum, GLuint)>("glBindFramebuffer");
    // Framebuffer objects are not shared between contexts, even those that share textures, so one
    // made in another context cannot be bound here and a new set is built.
    if (pb->mContext == context && pb->mnFramebuffer)
    {
        bindFB(GL_FRAMEBUFFER, pb->mnFramebuffer);
        return;
    }
    auto genFB = GL<void (APIENTRY*)(GLsizei, GLuint*)>("glGenFramebuffers");
    auto genRB = GL<void (APIENTRY*)(GLsizei, GLuint*)>("glGenRenderbuffers");
    auto bindRB = GL<void (APIENTRY*)(GLenum, GLuint)>("glBindRenderbuffer");
    auto storage = GL<void (APIENTRY*)(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage");
    auto attach = GL<void (APIENTRY*)(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer");
    pb->mContext = context;
    genFB(1, &pb->mnFramebuffer);
    bindFB(GL_FRAMEBUFFER, pb->mnFramebuffer);
    genRB(1, &pb->mnColor);
    bindRB(GL_RENDERBUFFER, pb->mnColor);
    storage(GL_RENDERBUFFER, GL_RGBA8, pb->mnWidth, pb->mnHeight);
    attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, pb->mnColor);
    pb->mnDepth = 0;
    // One packed renderbuffer serves depth, stencil or both. Only the parts asked for are
    // attached, so format 2 has no stencil buffer although its storage has room for one.
    if (pb->mnDepthBits || pb->mnStencilBits)
    {
        genRB(1, &pb->mnDepth);
        bindRB(GL_RENDERBUFFER, pb->mnDepth);
        storage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, pb->mnWidth, pb->mnHeight);
        if (pb->mnDepthBits)
            attach(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, pb->mnDepth);
        if (pb->mnStencilBits)
            attach(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, pb->mnDepth);
    }
    // Only the renderbuffer is unbound; the framebuffer stays bound, which is what the caller came
    // for.
    bindRB(GL_RENDERBUFFER, 0);
    auto drawBuffer = GL<void (APIENTRY*)(GLenum)>("glDrawBuffer");
    auto readBuffer = GL<void (APIENTRY*)(GLenum)>("glReadBuffer");
    // Draw and read buffers are state of the bound framebuffer object, so they are set after the
    // bind and hold for later binds too.
    drawBuffer(GL_COLOR_ATTACHMENT0);
    readBuffer(GL_COLOR_ATTACHMENT0);
}

} // namespace

DWORD GetLastError() { return gnLastError; }
void  SetLastError(DWORD code) { gnLastError = code; }

// The counterpart of Find for device contexts: a window's DC or null gives null.
static SPbuffer* PbufferOfDC(HDC dc)
{
    for (SPbuffer* pb : gPbuffers)
        if (dc == &pb->mDC)
            return pb;
    return nullptr;
}

bool WGLIsPbufferDC(HDC dc)
{
    return PbufferOfDC(dc) != nullptr;
}

void WGLNoteContext(HDC dc, SDL_GLContext made, SDL_GLContext sharedWith)
{
    if (WGLIsPbufferDC(dc))
    {
        if (sharedWith)
            gShared.push_back({ sharedWith, made });
        return;
    }
    // The window's own context made again: its pbuffers lost their memory.
    SDL_Window* window = WGLSDLWindowOfDC(dc);
    // CreatePbufferARB refuses a null window, so a DC without one marks nothing here.
    for (SPbuffer* pb : gPbuffers)
        if (pb->mpWindow == window)
            pb->mbLost = 1;
}

void WGLMarkPbuffersLost()
{
    for (SPbuffer* pb : gPbuffers)
        pb->mbLost = 1;
}

// Sets up no sharing, it only confirms what was arranged when the second context was made. After B
// is made on a pbuffer with A current, (A, B) gives TRUE and (B, A) gives FALSE.
BOOL wglShareLists(HGLRC first, HGLRC second)
{
    for (const SShared& s : gShared)
        if (s.mFirst == reinterpret_cast<SDL_GLContext>(first) && s.mSecond == reinterpret_cast<SDL_GLContext>(second))
            return TRUE;
    return FALSE;
}

// The context must already be current, since the framebuffer is built and bound in it. For a DC
// that is not a pbuffer's the binding is left as it is.
void WGLBindPbuffer(HDC dc)
{
    if (SPbuffer* pb = PbufferOfDC(dc))
        MakeFramebuffer(pb);
}

bool WGLHasPbuffers()
{
    return HaveFramebuffers();
}

void* WGLPbufferProc(const char* name)
{
    static const struct { const char* name; void* proc; } procs[] = {
        { "wglChoosePixelFormatARB", reinterpret_cast<void*>(&ChoosePixelFormatARB) },
        { "wglGetPixelFormatAttribivARB", reinterpret_cast<void*>(&GetPixelFormatAttribivARB) },
        { "wglGetPixelFormatAttribfvARB", reinterpret_cast<void*>(&GetPixelFormatAttribfvARB) },
        { "wglCreatePbufferARB", reinterpret_cast<void*>(&CreatePbufferARB) },
        { "wglGetPbufferDCARB", reinterpret_cast<void*>(&GetPbufferDCARB) },
        { "wglReleasePbufferDCARB", reinterpret_cast<void*>(&ReleasePbufferDCARB) },
        { "wglDestroyPbufferARB", reinterpret_cast<void*>(&DestroyPbufferARB) },
        { "wglQueryPbufferARB", reinterpret_cast<void*>(&QueryPbufferARB) },
    };
    // Tested on each call: a lookup before a context is current gives null, and the same name can
    // succeed later.
    if (!HaveFramebuffers())
        return nullptr;
    for (const auto& p : procs)
        if (!strcmp(name, p.name))
            return p.proc;
    return nullptr;
}
