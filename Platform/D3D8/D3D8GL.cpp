// The GL backend: the device draws into a framebuffer object of the back
// buffer's formats; Present blits it to the window and swaps. Fixed
// function maps onto GL's compatibility pipeline, shaders onto ARB
// programs. Clip control puts row 0 at the top and depth in 0..1.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include "Platform/D3D8/D3D8Internal.h"
#include "Platform/DriverWindow/DriverWindowInternal.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Implements the drawing side of a Direct3D 8 device on OpenGL and SDL. Probe fetches the GL
// functions in a throwaway context, notes what the driver offers and builds the adapter list; Open
// then makes the real context on the caller's window. Textures and buffers keep their data in
// system memory and get a GL copy on first use, with a zero mnGL meaning there is none yet. Draw
// reads the device's state, sends what differs from the last draw, sets up vertex arrays and
// programs, and issues the call. Methods that disturb the recorded state call Forget so that the
// next draw sends it again.
struct SGL
{
// Each GLF entry of the list becomes a function pointer with the name and type of the GL
// prototype, which is why the prototypes have to be declared first. The order of the list becomes
// the order of the members, and LoadFunctions depends on it.
#define GLF(name) decltype(&::name) name;
#include "Platform/D3D8/D3D8GLFuncs.h"
#undef GLF
};

// One table for the whole backend. Probe fills it through LoadFunctions, and Open uses the same
// pointers without loading them again.
SGL gl;

// Some render and stage states carry a float as raw bits in a DWORD, so this copies the bits and
// converts nothing: 0x3F800000 becomes 1.0.
float ToFloat(DWORD d)
{
    float f;
    memcpy(&f, &d, 4);
    return f;
}

// Splits a colour packed as 0xAARRGGBB into red, green, blue, alpha order for GL. 0x80FF0000 gives
// 1, 0, 0 and 128/255, about 0.502.
void ColorOf(D3DCOLOR c, float* out)
{
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

// D3DCMP_ALWAYS has no case of its own; it and unknown values, zero included, come out as
// GL_ALWAYS.
GLenum CompareOf(DWORD f)
{
    switch (f)
    {
    case D3DCMP_NEVER:        return GL_NEVER;
    case D3DCMP_LESS:         return GL_LESS;
    case D3DCMP_EQUAL:        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:    return GL_LEQUAL;
    case D3DCMP_GREATER:      return GL_GREATER;
    case D3DCMP_NOTEQUAL:     return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    }
    return GL_ALWAYS;
}

// The eleven factors handled here are the eleven bits that Caps reports as 0x7FF. Other values
// fall back to GL_ONE.
GLenum BlendOf(DWORD b)
{
    switch (b)
    {
    case D3DBLEND_ZERO:         return GL_ZERO;
    case D3DBLEND_ONE:          return GL_ONE;
    case D3DBLEND_SRCCOLOR:     return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:  return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:     return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:  return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:    return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:    return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:  return GL_SRC_ALPHA_SATURATE;
    }
    return GL_ONE;
}

// The names cross over between the two APIs: Direct3D's INCR and DECR wrap around while GL's
// clamp, so the SAT forms map to the plain GL names and the plain forms to the WRAP ones.
GLenum StencilOpOf(DWORD o)
{
    switch (o)
    {
    case D3DSTENCILOP_ZERO:    return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT:  return GL_INVERT;
    case D3DSTENCILOP_INCR:    return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:    return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

// Clamping uses the edge mode because plain GL_CLAMP would mix the border colour into linearly
// filtered edges. Wrap and unlisted values, zero included, repeat.
GLenum AddressOf(DWORD a)
{
    switch (a)
    {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:  return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    }
    return GL_REPEAT;
}

GLenum PrimitiveOf(D3DPRIMITIVETYPE t)
{
    switch (t)
    {
    case D3DPT_POINTLIST:     return GL_POINTS;
    case D3DPT_LINELIST:      return GL_LINES;
    case D3DPT_LINESTRIP:     return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST:  return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:   return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

// How a texture format goes to GL.
struct STexFormat
{
    // The format GL stores the texels in. It decides which channels exist when sampled, whatever
    // the source data holds.
    GLint  mnInternal;
    // Format and type describe the layout of the pixels in system memory. Both stay zero for
    // compressed formats, whose upload call takes neither.
    GLenum mnFormat;
    GLenum mnType;
    bool   mbCompressed;
};

// Pairs each format with a GL layout that reads its memory unchanged, so uploads need no
// conversion. A false return leaves *t untouched, so callers must test the result before reading
// it.
bool TexFormatOf(D3DFORMAT f, STexFormat* t)
{
    switch (f)
    {
    case D3DFMT_A8R8G8B8: *t = { GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false }; return true;
    // The X byte is read as alpha but dropped by the RGB internal format, so sampling returns an
    // alpha of 1 whatever the application left in that byte. X1R5G5B5 below works the same way.
    case D3DFMT_X8R8G8B8: *t = { GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, false }; return true;
    // Red sits in the top bits here, which is the order of the plain packed type. The 16-bit
    // formats with alpha or X on top need BGRA with a REV type instead.
    case D3DFMT_R5G6B5:   *t = { GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false }; return true;
    case D3DFMT_X1R5G5B5: *t = { GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false }; return true;
    case D3DFMT_A1R5G5B5: *t = { GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false }; return true;
    case D3DFMT_A4R4G4B4: *t = { GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false }; return true;
    case D3DFMT_A8:       *t = { GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, false }; return true;
    case D3DFMT_L8:       *t = { GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, false }; return true;
    case D3DFMT_A8L8:     *t = { GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, false }; return true;
    // The RGBA variant keeps DXT1's one-bit transparency; the RGB variant would show those texels
    // as opaque black.
    case D3DFMT_DXT1:     *t = { GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true }; return true;
    case D3DFMT_DXT3:     *t = { GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true }; return true;
    case D3DFMT_DXT5:     *t = { GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true }; return true;
    default:              return false;
    }
}

// Zero means GL has no matching format. ProbeDepth skips such formats, so they stay marked as
// unsupported, and SurfaceMade refuses them.
GLenum DepthFormatOf(D3DFORMAT f)
{
    switch (f)
    {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16:   return GL_DEPTH_COMPONENT16;
    case D3DFMT_D24X8: return GL_DEPTH_COMPONENT24;
    case D3DFMT_D24S8: return GL_DEPTH24_STENCIL8;
    case D3DFMT_D32:   return GL_DEPTH_COMPONENT32;
    default:           return 0;
    }
}

// Has to agree with DepthFormatOf: D24S8 is the one format there that gets stencil bits. The
// answer picks the attachment point, and a stencil attachment without stencil bits would leave the
// framebuffer incomplete.
bool HasStencil(D3DFORMAT f)
{
    return f == D3DFMT_D24S8;
}

// Zero means the format cannot be drawn to. The capability checks use the result as a yes or no,
// and SurfaceMade and UploadLevel use it as the storage format, so adding a case here both offers
// and enables a target.
GLenum ColorTargetOf(D3DFORMAT f)
{
    switch (f)
    {
    case D3DFMT_X8R8G8B8: return GL_RGB8;
    case D3DFMT_A8R8G8B8: return GL_RGBA8;
    case D3DFMT_R5G6B5:   return GL_RGB565;
    default:              return 0;
    }
}

// Looks for a whole name in GL's space-separated extension list. A bare strstr would find
// GL_EXT_texture inside GL_EXT_texture3D, so the characters on both sides are checked and the
// search goes on after a partial match. A null list gives false.
bool HasExtension(const char* all, const char* name)
{
    size_t n = strlen(name);
    for (const char* p = all; p && (p = strstr(p, name)); p += n)
        if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0))
            return true;
    return false;
}

// The object outlives its GL context: Probe runs once at creation, while Open and Close bracket
// each use of a window. Clear, Draw and ClipPlaneSet read the current state through mpDevice, so
// that has to be set before they are called.
class CGLBackend : public CD3D8Backend
{
public:
    std::string   mRenderer;
    // Set by Probe and read by CheckFormat, which refuses the DXT formats without it.
    bool          mbS3TC = false;
    // True when both ARB program extensions and their key entry points are present. While it is
    // false the program pointers in the table may be null, so calls through them must stay behind
    // this flag.
    bool          mbPrograms = false;
    bool          mbAniso = false;
    // Number of texture units driven as stages: the driver's count capped at D3D8_STAGES. Probe
    // fails if it is below D3D8_TEXTURES, so loops over the textures stay within the units.
    int           mnUnits = 8;
    bool          mbDepthOK[8] = {};    // by depth format, 60..66
    SDL_Window*   mpWindow = nullptr;
    SDL_GLContext mContext = nullptr;
    // The draw framebuffer holds the current render target. The read one is a scratch object for
    // Present, ReadSurface and WriteSurface, so that those transfers leave the target's
    // attachments alone.
    GLuint        mnDrawFBO = 0, mnReadFBO = 0;
    // A single opaque white texel, bound to a running stage that has no texture. Modulating with
    // it leaves the other colour unchanged.
    GLuint        mnWhite = 0;
    // These three surfaces are not owned here. SurfaceGone clears any pointer to a surface that
    // goes away, and Close clears them all.
    CD3D8Surface* mpBack = nullptr;
    CD3D8Surface* mpTarget = nullptr;
    // Null when no depth surface is bound; depth and stencil tests are then kept off whatever the
    // render states say.
    CD3D8Surface* mpTargetDepth = nullptr;
    // Records that SDL's GL library was loaded, so that the destructor unloads it exactly when
    // there is something to undo.
    bool          mbLibrary = false;
    // Converted positions of pre-transformed vertices. GL reads this memory during the draw call,
    // so it must not be resized between setting the pointer and drawing.
    std::vector<float> mScratch;
    // What the last draw left in GL, so that the next one only sends what
    // changed. Anything else that touches that state drops the records.
    struct SFixedKey
    {
        // The whole render state array is compared, so a change to any state sends the full group
        // again, even one that this backend does not read.
        DWORD               mRender[D3DRS_COUNT_];
        const CD3D8Surface* mpDepth;
        // Both change how the same render states are applied: a pixel shader turns fog and the
        // colour sum off, and pre-transformed vertices turn the clip planes off.
        DWORD               mnPixelShader, mnPreTransformed;
    };
    struct STransformKey
    {
        D3DVIEWPORT8 mViewport;
        D3DMATRIX    mProjection, mView, mWorld;
        // Pre-transformed vertices use a matrix built from the viewport, so switching between the
        // two kinds needs a resend even when the matrices are equal.
        DWORD        mnPreTransformed;
    };
    struct SUnitKey
    {
        DWORD              mState[D3DTSS_COUNT_];
        // Compared by address. A new texture could be allocated where a deleted one was, which is
        // why TextureGone drops the records.
        const CD3D8Texture* mpTexture;
        // The texture factor, whether the stage runs, and whether combiners are in use. Without
        // the last, a draw after a pixel shader draw could keep combiners that were never set for
        // its stages.
        DWORD              mnFactor, mnOn, mnFixed;
    };
    SFixedKey     mFixed;
    STransformKey mTransform;
    SUnitKey      mUnits[D3D8_STAGES];
    // The records above mean nothing until their flag is true. All start false, so the first draw
    // sends everything.
    bool          mbFixedKnown = false, mbTransformKnown = false, mbUnitsKnown = false;
    // Call this wherever code outside the Apply methods changes render, matrix or texture unit
    // state. Otherwise the next draw finds its key unchanged and runs with the wrong GL state.
    void Forget() { mbFixedKnown = mbTransformKnown = mbUnitsKnown = false; }
    // Indexed by vertex number from zero, not from the first lit vertex, so that the draw's
    // indices fit these arrays as well as the vertex data.
    std::vector<DWORD> mLitDiffuse, mLitSpecular;   // lit vertex colours

    ~CGLBackend() override
    {
        if (mbLibrary)
            SDL_GL_UnloadLibrary();
    }

    const char* Name() override { return "gl"; }

    bool Probe();
    bool LoadFunctions();
    void ProbeDepth();

    // What is reported here is a promise to the application and has to match what CombineHalf,
    // ApplyRenderStates and LightVertices handle. Other device types than HAL are refused.
    HRESULT Caps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override;
    HRESULT CheckDeviceType(UINT, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back, BOOL windowed) override;
    HRESULT CheckFormat(UINT, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE resource,
                        D3DFORMAT format) override;
    HRESULT CheckDepthStencil(UINT, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT target, D3DFORMAT depth) override;

    // Needs a successful Probe first, since the GL table is filled there. A failure before the
    // context exists leaves mContext null, and most other methods take that as closed.
    HRESULT Open(HWND window, const D3DPRESENT_PARAMETERS& params) override;
    void    Close() override;
    HRESULT Resize(const D3DPRESENT_PARAMETERS& params) override;
    HRESULT Present() override;
    void    Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT Draw(const SD3D8Draw& draw) override;
    void    SetRenderTarget(CD3D8Surface* target, CD3D8Surface* depth) override;
    void    ClipPlaneSet(DWORD index) override;

    bool    SurfaceMade(CD3D8Surface* surface) override;
    void    SurfaceGone(CD3D8Surface* surface) override;
    void    TextureGone(CD3D8Texture* texture) override;
    void    BufferGone(CD3D8Buffer* buffer) override;
    void    LevelWritten(CD3D8Texture* texture, CD3D8Surface* level) override;
    void    BufferWritten(CD3D8Buffer* buffer, UINT from, UINT to) override;
    HRESULT ReadSurface(CD3D8Surface* surface) override;
    void    WriteSurface(CD3D8Surface* surface) override;
    HRESULT MakeShader(SD3D8Shader* shader) override;
    unsigned Program(SD3D8Shader* shader, unsigned cubes);
    void    ShaderGone(SD3D8Shader* shader) override;

    // GL calls go to whichever context is current on the thread, so the methods that issue GL
    // calls for the device start with this in case another context was made current since.
    void    Current() { SDL_GL_MakeCurrent(mpWindow, mContext); }
    void    AttachColor(GLenum fbo, CD3D8Surface* s);
    void    AttachDepth(GLenum fbo, CD3D8Surface* s);
    void    EnsureTexture(CD3D8Texture* t);
    void    UploadLevel(CD3D8Texture* t, CD3D8Surface* level);
    void    EnsureBuffer(CD3D8Buffer* b, GLenum target);
    void    ApplyFixedState(const SD3D8State& s, const SD3D8VertexLayout& l, bool pixelShader);
    void    ApplyRenderStates(const DWORD* r, bool depth, const SD3D8VertexLayout& l, bool pixelShader);
    void    ApplyTransforms(const SD3D8State& s, const SD3D8VertexLayout& l);
    void    ApplyStages(const SD3D8State& s, const SD3D8VertexLayout* l);
    void    ApplySampler(CD3D8Texture* t, const SD3D8Stage& st, GLenum target);
    void    LightVertices(const SD3D8State& s, const SD3D8VertexLayout& l, const BYTE* vertices, UINT stride,
                          UINT first, UINT count);
    void    SetCombine(int unit, const DWORD* st);
};

// ---------------------------------------------------------------- probing

bool CGLBackend::LoadFunctions()
{
// The name is turned into a string for the lookup and reused as the member name. A context has to
// be current when this runs.
#define GLF(name) gl.name = reinterpret_cast<decltype(&::name)>(SDL_GL_GetProcAddress(#name));
#include "Platform/D3D8/D3D8GLFuncs.h"
#undef GLF
    // Everything but the program calls is needed.
    void* const* p = reinterpret_cast<void* const*>(&gl);
    // Walks the table as a plain array of pointers. This works because SGL holds nothing but
    // function pointers of one size; any other kind of member would break the walk.
    size_t n = sizeof gl / sizeof(void*);
    for (size_t i = 0; i < n; i++)
    {
        // Every entry from glGenProgramsARB onwards counts as optional, so the function list must
        // keep the program calls together at its end. A required function placed after it would go
        // unchecked.
        bool program = (void*)&gl.glGenProgramsARB <= (void*)(p + i);
        if (!p[i] && !program)
            return false;
    }
    return true;
}

// Finds out which depth formats the driver accepts by attaching each to a 4 by 4 framebuffer with
// an RGB8 colour buffer and asking whether it is complete. Needs the probe context to be current.
void CGLBackend::ProbeDepth()
{
    GLuint fbo, color, depth;
    gl.glGenFramebuffers(1, &fbo);
    gl.glGenRenderbuffers(1, &color);
    gl.glGenRenderbuffers(1, &depth);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, color);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, 4, 4);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    // Steps through the enum's numeric range, so values without a GL counterpart come up too and
    // are skipped, leaving their entry false.
    for (int f = D3DFMT_D16_LOCKABLE; f <= D3DFMT_D24X4S4; f++)
    {
        GLenum internal = DepthFormatOf((D3DFORMAT)f);
        if (!internal)
            continue;
        gl.glBindRenderbuffer(GL_RENDERBUFFER, depth);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, internal, 4, 4);
        GLenum at = HasStencil((D3DFORMAT)f) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, at, GL_RENDERBUFFER, depth);
        mbDepthOK[f - D3DFMT_D16_LOCKABLE] = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // The candidate is detached from the same point before the next one is tried. Otherwise
        // the stencil half of a combined format would still be attached while a plain depth format
        // is judged.
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, at, GL_RENDERBUFFER, 0);
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glDeleteRenderbuffers(1, &color);
    gl.glDeleteRenderbuffers(1, &depth);
    gl.glDeleteFramebuffers(1, &fbo);
}

// SDL reads these when it creates a window, so they must be set before that. Probe and Open share
// them so that the probe tests the same kind of context that Open will use. No window depth is
// asked for, as depth lives in renderbuffers, and the fixed pipeline needs the compatibility
// profile.
void SetAttributes()
{
    // Attributes are global in SDL, so any left by other code are cleared first.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// Succeeds when the driver has what the backend cannot do without and at least one display can be
// listed. The probe window and context are gone before the adapter list is built, and a failure at
// any step just returns false, leaving the library for the destructor to unload.
bool CGLBackend::Probe()
{
    if (!WGLHasDisplay())
        return false;
    if (SDL_GL_LoadLibrary(nullptr) != 0)
        return false;
    mbLibrary = true;
    SetAttributes();
    // A GL context needs a window, so a small hidden one serves for the questions below.
    SDL_Window* w = SDL_CreateWindow("Direct3D probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w)
        return false;
    SDL_GLContext c = SDL_GL_CreateContext(w);
    bool ok = false;
    // The order matters: the functions are looked up only once the context exists and is current.
    if (c && SDL_GL_MakeCurrent(w, c) == 0 && LoadFunctions())
    {
        const char* ext = (const char*)gl.glGetString(GL_EXTENSIONS);
        const char* renderer = (const char*)gl.glGetString(GL_RENDERER);
        mRenderer = renderer ? renderer : "OpenGL";
        bool fbo = HasExtension(ext, "GL_ARB_framebuffer_object");
        bool combine = HasExtension(ext, "GL_ARB_texture_env_combine") || HasExtension(ext, "GL_EXT_texture_env_combine");
        bool clip = HasExtension(ext, "GL_ARB_clip_control");
        bool clamp = HasExtension(ext, "GL_ARB_depth_clamp");
        mbS3TC = HasExtension(ext, "GL_EXT_texture_compression_s3tc");
        // The extension names alone are not enough, because LoadFunctions accepts missing program
        // calls. Three of the entry points are checked here as well.
        mbPrograms = HasExtension(ext, "GL_ARB_vertex_program") && HasExtension(ext, "GL_ARB_fragment_program") &&
                     gl.glGenProgramsARB && gl.glProgramStringARB && gl.glVertexAttribPointerARB;
        mbAniso = HasExtension(ext, "GL_EXT_texture_filter_anisotropic") || HasExtension(ext, "GL_ARB_texture_filter_anisotropic");
        GLint units = 0;
        gl.glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        mnUnits = std::min(units, (GLint)D3D8_STAGES);
        // Each of these is relied on without a fallback: framebuffer objects for drawing off
        // screen, combiners for the stages, clip control for row order and depth range, and depth
        // clamp for pre-transformed vertices.
        ok = fbo && combine && clip && clamp && mnUnits >= D3D8_TEXTURES;
        if (ok)
            ProbeDepth();
    }
    if (c)
    {
        // The context is released from the thread before it is deleted, and the window goes last.
        SDL_GL_MakeCurrent(w, nullptr);
        SDL_GL_DeleteContext(c);
    }
    SDL_DestroyWindow(w);
    if (!ok)
        return false;

    int displays = SDL_GetNumVideoDisplays();
    for (int d = 0; d < displays; d++)
    {
        // One adapter per display. A display whose desktop mode cannot be read is skipped, so
        // adapter numbers can then differ from SDL's display numbers.
        SD3D8Adapter a;
        snprintf(a.mId.Driver, sizeof a.mId.Driver, "%s", "OpenGL");
        snprintf(a.mId.Description, sizeof a.mId.Description, "%s", mRenderer.c_str());
        SDL_DisplayMode m;
        if (SDL_GetDesktopDisplayMode(d, &m) != 0)
            continue;
        // A desktop of two bytes per pixel is reported as R5G6B5 and every other depth as
        // X8R8G8B8, the two display formats that CheckDeviceType accepts.
        a.mDesktop = { (UINT)m.w, (UINT)m.h, (UINT)m.refresh_rate,
                       SDL_BYTESPERPIXEL(m.format) == 2 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8 };
        int n = SDL_GetNumDisplayModes(d);
        for (int i = 0; i < n; i++)
        {
            if (SDL_GetDisplayMode(d, i, &m) != 0)
                continue;
            // Each SDL mode is listed twice, once per display format, whatever format SDL gave for
            // it. Drawing goes to an off-screen buffer, so the back buffer's format does not
            // depend on the screen's.
            a.mModes.push_back({ (UINT)m.w, (UINT)m.h, (UINT)m.refresh_rate, D3DFMT_X8R8G8B8 });
            a.mModes.push_back({ (UINT)m.w, (UINT)m.h, (UINT)m.refresh_rate, D3DFMT_R5G6B5 });
        }
        mAdapters.push_back(a);
    }
    return !mAdapters.empty();
}

// ---------------------------------------------------------------- caps and formats

HRESULT CGLBackend::Caps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps)
{
    if (type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    // Starts from zero, so a capability not set below reads as unsupported.
    D3DCAPS8 c {};
    c.DeviceType = type;
    c.AdapterOrdinal = adapter;
    c.Caps2 = D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_DYNAMICTEXTURES;
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_DRAWPRIMTLVERTEX;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE;
    c.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGVERTEX |
                   D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ZBIAS | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG |
                   (mbAniso ? D3DPRASTERCAPS_ANISOTROPY : 0);
    // Eight bits for the eight comparisons, the same set that CompareOf can return.
    c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = c.DestBlendCaps = 0x7FF;
    c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                  D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP |
                    D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_PROJECTED;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                          D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR |
                          (mbAniso ? D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC : 0);
    c.CubeTextureFilterCaps = c.TextureFilterCaps;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                           D3DPTADDRESSCAPS_BORDER;
    c.MaxTextureWidth = c.MaxTextureHeight = 8192;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = 8192;
    c.MaxAnisotropy = mbAniso ? 16 : 1;
    c.MaxVertexW = 1e10f;
    c.StencilCaps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE | D3DSTENCILCAPS_INCRSAT |
                    D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR;
    c.FVFCaps = 8;
    // An operation added to this list needs a case in CombineHalf, which treats unknown ones as a
    // plain modulate.
    c.TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                      D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X |
                      D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED | D3DTEXOPCAPS_ADDSIGNED2X |
                      D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_BLENDDIFFUSEALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHA |
                      D3DTEXOPCAPS_DOTPRODUCT3;
    // Stages and textures are separate limits: there may be as many blending stages as units,
    // while at most D3D8_TEXTURES of them are promised to carry a texture at once.
    c.MaxTextureBlendStages = (DWORD)mnUnits;
    c.MaxSimultaneousTextures = D3D8_TEXTURES;
    c.VertexProcessingCaps = D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS |
                             D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_LOCALVIEWER;
    c.MaxActiveLights = D3D8_LIGHTS;
    c.MaxUserClipPlanes = D3D8_CLIPPLANES;
    c.MaxPointSize = 64.0f;
    c.MaxPrimitiveCount = 1u << 22;
    c.MaxVertexIndex = 1u << 24;
    c.MaxStreams = D3D8_STREAMS;
    c.MaxStreamStride = 256;
    // Zero in the shader versions and constant count tells the application that there are no
    // shaders, in step with MakeShader refusing programs when mbPrograms is false.
    c.VertexShaderVersion = mbPrograms ? D3DVS_VERSION(1, 1) : 0;
    c.MaxVertexShaderConst = mbPrograms ? D3D8_VSCONSTS : 0;
    c.PixelShaderVersion = mbPrograms ? D3DPS_VERSION(1, 1) : 0;
    c.MaxPixelShaderValue = 1.0f;
    *caps = c;
    return D3D_OK;
}

// Display and back buffer formats are judged separately and need not match, since Present converts
// between them in its blit. The windowed flag makes no difference.
HRESULT CGLBackend::CheckDeviceType(UINT, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back, BOOL)
{
    if (type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    if (display != D3DFMT_X8R8G8B8 && display != D3DFMT_R5G6B5)
        return D3DERR_NOTAVAILABLE;
    return ColorTargetOf(back) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// Sorts the request into depth surface, render target or plain texture and tests each against the
// tables that later create it, so that a format accepted here can also be made.
HRESULT CGLBackend::CheckFormat(UINT, D3DDEVTYPE type, D3DFORMAT, DWORD usage, D3DRESOURCETYPE resource,
                                D3DFORMAT format)
{
    if (type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    // Dynamic use changes nothing in how GL stores the resource, so the flag is dropped. The
    // equality tests below then accept one usage at a time and refuse combinations.
    usage &= ~(DWORD)D3DUSAGE_DYNAMIC;
    if (usage & D3DUSAGE_DEPTHSTENCIL)
    {
        // D3D8IsDepth comes before the lookup so that a colour format is never turned into an
        // index into mbDepthOK.
        bool ok = usage == D3DUSAGE_DEPTHSTENCIL && resource == D3DRTYPE_SURFACE && D3D8IsDepth(format) &&
                  mbDepthOK[format - D3DFMT_D16_LOCKABLE];
        return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    if (usage & D3DUSAGE_RENDERTARGET)
    {
        // Cube textures are left out of the targets because AttachColor attaches levels as plain
        // 2D textures.
        bool ok = usage == D3DUSAGE_RENDERTARGET && (resource == D3DRTYPE_SURFACE || resource == D3DRTYPE_TEXTURE) &&
                  ColorTargetOf(format);
        return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // Any usage flag still set here is unknown to this backend, and volume textures or buffers
    // have no texture format to check.
    if (usage || (resource != D3DRTYPE_TEXTURE && resource != D3DRTYPE_CUBETEXTURE))
        return D3DERR_NOTAVAILABLE;
    STexFormat t;
    // Compressed formats need the S3TC extension and are offered for 2D textures only.
    if (!TexFormatOf(format, &t) || (t.mbCompressed && (!mbS3TC || resource == D3DRTYPE_CUBETEXTURE)))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// The depth result comes from the probe, which used an RGB8 colour buffer; the colour format is
// checked on its own.
HRESULT CGLBackend::CheckDepthStencil(UINT, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT target, D3DFORMAT depth)
{
    if (type != D3DDEVTYPE_HAL || !ColorTargetOf(target) || !D3D8IsDepth(depth) ||
        !mbDepthOK[depth - D3DFMT_D16_LOCKABLE])
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// ---------------------------------------------------------------- device

HRESULT CGLBackend::Open(HWND window, const D3DPRESENT_PARAMETERS& params)
{
    // A new context starts from GL's defaults, so records made with an earlier one would make the
    // first draw skip state it needs.
    Forget();
    SWGLWindow* w = WGLWindowOf(window);
    if (!w)
        return D3DERR_INVALIDCALL;
    // Set before the SDL window may be created just below, since the window's pixel format is
    // fixed at that moment.
    SetAttributes();
    if (!w->mData.mpSDL && !WGLMakeSDLWindow(w))
        return D3DERR_NOTAVAILABLE;
    // SDL cannot put a GL context on a window that was created without the OpenGL flag, so a
    // window made earlier for something else ends here.
    if (!(SDL_GetWindowFlags(w->mData.mpSDL) & SDL_WINDOW_OPENGL))
        return D3DERR_NOTAVAILABLE;
    mpWindow = w->mData.mpSDL;
    // Full screen takes the closest mode SDL has to the one asked for, on display 0. All three
    // calls have to succeed for the window to be marked full screen; otherwise Open carries on
    // with it as a window.
    if (!params.Windowed)
    {
        SDL_DisplayMode m {};
        m.w = (int)params.BackBufferWidth;
        m.h = (int)params.BackBufferHeight;
        m.refresh_rate = (int)params.FullScreen_RefreshRateInHz;
        SDL_DisplayMode closest;
        if (SDL_GetClosestDisplayMode(0, &m, &closest) && SDL_SetWindowDisplayMode(mpWindow, &closest) == 0 &&
            SDL_SetWindowFullscreen(mpWindow, SDL_WINDOW_FULLSCREEN) == 0)
            w->mData.mbFullScreen = 1;
    }
    mContext = SDL_GL_CreateContext(mpWindow);
    if (!mContext)
    {
        // Puts the object back to its closed state, so that no later call works on a window
        // without a context.
        mpWindow = nullptr;
        return D3DERR_NOTAVAILABLE;
    }
    Current();
    // Swaps do not wait for the display's refresh.
    SDL_GL_SetSwapInterval(0);
    // With this origin and depth range, Direct3D's projection matrices, viewports and rectangles
    // can be passed on as they are, without flipping y or rescaling depth.
    gl.glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Direct3D flat shading takes a primitive's colour from its first vertex, while GL's default
    // is the last.
    gl.glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    gl.glGenFramebuffers(1, &mnDrawFBO);
    gl.glGenFramebuffers(1, &mnReadFBO);
    // Rows are laid out by the surface's own pitch. GL's default of rounding each row up to four
    // bytes would misread narrow ones: an L8 row two pixels wide with a pitch of 2 would be
    // stepped by 4.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glHint(GL_FOG_HINT, GL_NICEST);
    // Fog uses each fragment's own depth instead of a coordinate supplied per vertex. Set once
    // here, since ApplyRenderStates does not touch it.
    gl.glFogi(GL_FOG_COORDINATE_SOURCE, GL_FRAGMENT_DEPTH);
    gl.glGenTextures(1, &mnWhite);
    gl.glBindTexture(GL_TEXTURE_2D, mnWhite);
    const DWORD white = 0xFFFFFFFFu;
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    // GL's default minifying filter expects mipmaps, and a texture with just one level would then
    // count as incomplete and not be sampled.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return D3D_OK;
}

// Harmless when nothing is open. Deleting the context frees whatever GL objects remain in it, and
// afterwards the Gone methods return early because mContext is null. The SDL window is left alone.
void CGLBackend::Close()
{
    if (!mContext)
        return;
    Current();
    gl.glDeleteFramebuffers(1, &mnDrawFBO);
    gl.glDeleteFramebuffers(1, &mnReadFBO);
    gl.glDeleteTextures(1, &mnWhite);
    mnDrawFBO = mnReadFBO = mnWhite = 0;
    SDL_GL_MakeCurrent(mpWindow, nullptr);
    SDL_GL_DeleteContext(mContext);
    mContext = nullptr;
    mpWindow = nullptr;
    mpBack = mpTarget = mpTargetDepth = nullptr;
}

// Has no GL work to do: SurfaceMade sizes the back buffer's storage, and Present asks for the
// window's size each time.
HRESULT CGLBackend::Resize(const D3DPRESENT_PARAMETERS&)
{
    return mContext ? D3D_OK : D3DERR_INVALIDCALL;
}

// Creates the renderbuffer behind a back buffer, render target or depth surface. False means that
// the format has no GL match or that the storage could not be had.
bool CGLBackend::SurfaceMade(CD3D8Surface* s)
{
    Current();
    GLenum internal = s->mnRole == CD3D8Surface::ROLE_DEPTH ? DepthFormatOf(s->mDesc.Format) : ColorTargetOf(s->mDesc.Format);
    if (!internal)
        return false;
    // Empties GL's error queue, so that the check after the allocation reports that call and not
    // something older.
    while (gl.glGetError() != GL_NO_ERROR)
        ;
    gl.glGenRenderbuffers(1, &s->mnGL);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, s->mnGL);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, internal, (GLsizei)s->mDesc.Width, (GLsizei)s->mDesc.Height);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (gl.glGetError() != GL_NO_ERROR)
        return false;
    // Present blits from whichever back buffer was made last.
    if (s->mnRole == CD3D8Surface::ROLE_BACKBUFFER)
        mpBack = s;
    return true;
}

// Clears every pointer the backend holds to the surface, so none dangles. Without a context there
// is nothing to delete and it returns at once.
void CGLBackend::SurfaceGone(CD3D8Surface* s)
{
    if (!mContext)
        return;
    Current();
    // A texture level's storage belongs to its texture and is freed in TextureGone, so only
    // stand-alone surfaces delete a renderbuffer here.
    if (s->mnRole != CD3D8Surface::ROLE_LEVEL && s->mnGL)
        gl.glDeleteRenderbuffers(1, &s->mnGL);
    s->mnGL = 0;
    if (mpBack == s)
        mpBack = nullptr;
    if (mpTarget == s)
        mpTarget = nullptr;
    if (mpTargetDepth == s)
        mpTargetDepth = nullptr;
}

// The records are dropped even when there is no GL texture to delete, because the unit keys hold
// the texture's address and a later texture may get the same one.
void CGLBackend::TextureGone(CD3D8Texture* t)
{
    Forget();
    if (!mContext || !t->mnGL)
        return;
    Current();
    gl.glDeleteTextures(1, &t->mnGL);
    t->mnGL = 0;
}

// The state records hold no buffers and Draw sets its array pointers anew each time, so nothing
// has to be forgotten here.
void CGLBackend::BufferGone(CD3D8Buffer* b)
{
    if (!mContext || !b->mnGL)
        return;
    Current();
    gl.glDeleteBuffers(1, &b->mnGL);
    b->mnGL = 0;
}

// The argument named fbo is the binding point, read or draw, and the framebuffer bound there is
// the one changed. A texture level needs its texture to exist in GL first, which may upload it
// now; other surfaces attach their renderbuffer.
void CGLBackend::AttachColor(GLenum fbo, CD3D8Surface* s)
{
    if (s->mnRole == CD3D8Surface::ROLE_LEVEL)
    {
        CD3D8Texture* t = static_cast<CD3D8Texture*>(static_cast<IDirect3DTexture8*>(s->mpContainer));
        EnsureTexture(t);
        gl.glFramebufferTexture2D(fbo, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->mnGL, (GLint)s->mnLevel);
    }
    else
        gl.glFramebufferRenderbuffer(fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->mnGL);
}

// Both points are cleared first. Going from D24S8 to a plain depth format would otherwise leave
// the old surface on the stencil point. A null surface leaves the framebuffer without depth and
// stencil.
void CGLBackend::AttachDepth(GLenum fbo, CD3D8Surface* s)
{
    gl.glFramebufferRenderbuffer(fbo, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    gl.glFramebufferRenderbuffer(fbo, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (!s)
        return;
    GLenum at = HasStencil(s->mDesc.Format) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    gl.glFramebufferRenderbuffer(fbo, at, GL_RENDERBUFFER, s->mnGL);
}

// The colour target must not be null, while depth may be. The depth surface is remembered because
// the depth and stencil states depend on whether there is one and on its format. The attachments
// stay on the draw framebuffer until the next call.
void CGLBackend::SetRenderTarget(CD3D8Surface* target, CD3D8Surface* depth)
{
    Forget();
    Current();
    mpTarget = target;
    mpTargetDepth = depth;
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mnDrawFBO);
    AttachColor(GL_DRAW_FRAMEBUFFER, target);
    AttachDepth(GL_DRAW_FRAMEBUFFER, depth);
    gl.glDrawBuffer(GL_COLOR_ATTACHMENT0);
}

HRESULT CGLBackend::Present()
{
    // The colour mask and framebuffer bindings change below, and a matching record would stop the
    // next draw from setting the mask again.
    Forget();
    if (!mContext || !mpBack)
        return D3DERR_INVALIDCALL;
    Current();
    int w = 0, h = 0;
    // The size in pixels, which can differ from the window's size on scaled displays. The blit
    // stretches the back buffer to fill it, taking the nearest pixel.
    SDL_GL_GetDrawableSize(mpWindow, &w, &h);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, mnReadFBO);
    // Attached on every call because ReadSurface and WriteSurface use the same framebuffer for
    // other surfaces.
    gl.glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mpBack->mnGL);
    gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.glDrawBuffer(GL_BACK);
    // The scissor test applies to blits as well and would cut the picture.
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The back buffer's row 0 is the top; the window's is the bottom.
    gl.glBlitFramebuffer(0, 0, (GLint)mpBack->mDesc.Width, (GLint)mpBack->mDesc.Height, 0, h, w, 0,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
    SDL_GL_SwapWindow(mpWindow);
    // Goes back to the off-screen target, so that later drawing does not land in the window.
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mnDrawFBO);
    gl.glDrawBuffer(GL_COLOR_ATTACHMENT0);
    return D3D_OK;
}

// The depth and stencil of the bound target are cleared along with its colour, as the flags ask.
// GL's clear obeys the write masks and the scissor box, so the masks are opened first and the box
// does the limiting.
void CGLBackend::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    Forget();
    Current();
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mnDrawFBO);
    const D3DVIEWPORT8& v = mpDevice->mState.mViewport;
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET)
    {
        float c[4];
        ColorOf(color, c);
        gl.glClearColor(c[0], c[1], c[2], c[3]);
        // Without this a mask left by the last draw's COLORWRITEENABLE would keep channels from
        // being cleared. The depth and stencil masks below are opened for the same reason, and the
        // Forget above makes the next draw set its own again.
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER)
    {
        gl.glClearDepth(z);
        gl.glDepthMask(GL_TRUE);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL)
    {
        gl.glClearStencil((GLint)stencil);
        gl.glStencilMask(0xFFFFFFFFu);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    // A clear covers the viewport, and of it the rectangles given.
    gl.glEnable(GL_SCISSOR_TEST);
    // The viewport as left, top, right and bottom edges: X 10 with width 100 gives 10 and 110.
    D3DRECT whole = { (LONG)v.X, (LONG)v.Y, (LONG)(v.X + v.Width), (LONG)(v.Y + v.Height) };
    // With no rectangles given the loop runs once, over the whole viewport.
    DWORD n = count ? count : 1;
    for (DWORD i = 0; i < n; i++)
    {
        const D3DRECT& r = count ? rects[i] : whole;
        // Intersects the rectangle with the viewport. A rectangle from 0 to 50 in a viewport from
        // 10 to 110 clears 10 to 50.
        LONG x1 = std::max(r.x1, whole.x1), y1 = std::max(r.y1, whole.y1);
        LONG x2 = std::min(r.x2, whole.x2), y2 = std::min(r.y2, whole.y2);
        // Nothing is left of this rectangle, and a negative width or height would be an error to
        // glScissor.
        if (x1 >= x2 || y1 >= y2)
            continue;
        // No flip in y, because row 0 of the framebuffer is the top row, as in Direct3D.
        gl.glScissor(x1, y1, x2 - x1, y2 - y1);
        gl.glClear(bits);
    }
    gl.glDisable(GL_SCISSOR_TEST);
}

// GL transforms a plane by the inverse of the modelview matrix current at this call and keeps it
// in eye space. So view and world are loaded first, and later matrix changes do not move the
// plane. The records go because the modelview matrix is overwritten.
void CGLBackend::ClipPlaneSet(DWORD index)
{
    Forget();
    Current();
    const SD3D8State& s = mpDevice->mState;
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadMatrixf(&s.mView._11);
    gl.glMultMatrixf(&s.mWorld._11);
    double p[4] = { s.mClipPlanes[index][0], s.mClipPlanes[index][1], s.mClipPlanes[index][2], s.mClipPlanes[index][3] };
    gl.glClipPlane(GL_CLIP_PLANE0 + index, p);
}

// ---------------------------------------------------------------- textures and buffers

void CGLBackend::EnsureTexture(CD3D8Texture* t)
{
    // Creates the GL texture and uploads all its levels once. After that, changes arrive level by
    // level through LevelWritten.
    if (t->mnGL)
        return;
    GLenum target = t->mbCube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    gl.glGenTextures(1, &t->mnGL);
    gl.glBindTexture(target, t->mnGL);
    // Tells GL where the chain ends. A texture of 256 by 256 with three levels gets 2 here; by
    // default GL would expect levels down to 1 by 1 and treat the texture as incomplete.
    gl.glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, (GLint)t->mnLevelCount - 1);
    // Clears the record of sampler states sent for this texture. Real address modes start at 1, so
    // the first ApplySampler sees a difference and sends them all.
    memset(t->mSampler, 0, sizeof t->mSampler);
    for (CD3D8Surface* s : t->mLevels)
        UploadLevel(t, s);
}

// Expects the texture to be bound already on the active unit. Sends one level from system memory,
// or only reserves storage when it is a render target. A format without a GL match is left unsent
// and its dirty flag stays set.
void CGLBackend::UploadLevel(CD3D8Texture* t, CD3D8Surface* s)
{
    STexFormat f;
    // GL numbers the six face targets consecutively from positive X, in the same order as
    // Direct3D's faces, so the face number can simply be added.
    GLenum target = t->mbCube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->mnFace : GL_TEXTURE_2D;
    GLsizei w = (GLsizei)s->mDesc.Width, h = (GLsizei)s->mDesc.Height;
    if (t->mnUsage & D3DUSAGE_RENDERTARGET)
    {
        GLenum internal = ColorTargetOf(t->mFormat);
        // Contents of a render target come from drawing, so a null pointer reserves the level
        // without sending pixels.
        gl.glTexImage2D(target, (GLint)s->mnLevel, (GLint)internal, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        return;
    }
    if (!TexFormatOf(t->mFormat, &f))
        return;
    if (f.mbCompressed)
    {
        UINT row = D3D8RowBytes(t->mFormat, s->mDesc.Width);
        UINT rows = D3D8Rows(t->mFormat, s->mDesc.Height);
        std::vector<BYTE> packed;
        const BYTE* data = s->mSystem.data();
        // The compressed data is handed over without gaps, so any padding at the end of the rows
        // is taken out first. Rows here are rows of 4 by 4 blocks: a DXT1 level eight pixels wide
        // has two blocks of 8 bytes, so 16 bytes are kept of each pitch.
        if (row != s->mnPitch)
        {
            packed.resize((size_t)row * rows);
            for (UINT y = 0; y < rows; y++)
                memcpy(packed.data() + (size_t)y * row, s->mSystem.data() + (size_t)y * s->mnPitch, row);
            data = packed.data();
        }
        gl.glCompressedTexImage2D(target, (GLint)s->mnLevel, (GLenum)f.mnInternal, w, h, 0, (GLsizei)(row * rows), data);
    }
    else
    {
        // GL wants the distance between rows in pixels, not bytes: a pitch of 1024 bytes at 4
        // bytes a pixel is 256.
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)(s->mnPitch / D3D8FormatBytes(t->mFormat)));
        gl.glTexImage2D(target, (GLint)s->mnLevel, f.mnInternal, w, h, 0, f.mnFormat, f.mnType, s->mSystem.data());
        // Reset because the setting is global and the next upload may rely on rows being as long
        // as the image is wide.
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    s->mbDirty = false;
}

// Sends a changed level to GL. The binding of the active unit changes, so the records are dropped.
void CGLBackend::LevelWritten(CD3D8Texture* t, CD3D8Surface* s)
{
    Forget();
    Current();
    if (!t->mnGL)
    {
        // Creating the texture uploads every level, the written one included, so no second upload
        // is needed.
        EnsureTexture(t);
        return;
    }
    GLenum target = t->mbCube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    gl.glBindTexture(target, t->mnGL);
    UploadLevel(t, s);
}

// Leaves the buffer bound to the target on both paths; Draw counts on that for the pointers it
// sets next. An existing GL buffer is not refreshed here, as writes come through BufferWritten.
void CGLBackend::EnsureBuffer(CD3D8Buffer* b, GLenum target)
{
    if (b->mnGL)
    {
        gl.glBindBuffer(target, b->mnGL);
        return;
    }
    gl.glGenBuffers(1, &b->mnGL);
    gl.glBindBuffer(target, b->mnGL);
    gl.glBufferData(target, (GLsizeiptr)b->mSystem.size(), b->mSystem.data(), GL_DYNAMIC_DRAW);
    // The full contents have just been sent, so nothing is pending.
    b->mnDirtyFrom = b->mnDirtyTo = 0;
}

// The range is in bytes and excludes its end: from 16 to 48 sends 32 bytes. If GL has no copy yet,
// the whole buffer is sent instead.
void CGLBackend::BufferWritten(CD3D8Buffer* b, UINT from, UINT to)
{
    Current();
    GLenum target = b->mType == D3DRTYPE_VERTEXBUFFER ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
    if (!b->mnGL)
        EnsureBuffer(b, target);
    else
    {
        gl.glBindBuffer(target, b->mnGL);
        gl.glBufferSubData(target, from, to - from, b->mSystem.data() + from);
    }
    b->mnDirtyFrom = b->mnDirtyTo = 0;
    // A buffer left bound would make GL take later client memory pointers as offsets into it.
    gl.glBindBuffer(target, 0);
}

// Copies a surface from GL into its system memory using the surface's own pitch. Rows come out top
// first, since row 0 is stored as the top row. Fails if GL cannot read from the framebuffer made
// for it.
HRESULT CGLBackend::ReadSurface(CD3D8Surface* s)
{
    Forget();
    Current();
    UINT bytes = D3D8FormatBytes(s->mDesc.Format);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, mnReadFBO);
    // The scratch framebuffer still has the attachments of its last use, perhaps of another kind,
    // so all three points are emptied first.
    gl.glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    gl.glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    gl.glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    GLenum format, type;
    if (s->mnRole == CD3D8Surface::ROLE_DEPTH)
    {
        AttachDepth(GL_READ_FRAMEBUFFER, s);
        // There is no colour attachment to read from, and a read buffer naming a missing one can
        // make the framebuffer incomplete.
        gl.glReadBuffer(GL_NONE);
        format = GL_DEPTH_COMPONENT;
        type = GL_UNSIGNED_SHORT;
    }
    else
    {
        AttachColor(GL_READ_FRAMEBUFFER, s);
        gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
        // The pixel layout follows the surface's format, so that the bytes land in system memory
        // as Direct3D lays them out.
        format = s->mDesc.Format == D3DFMT_R5G6B5 ? GL_RGB : GL_BGRA;
        type = s->mDesc.Format == D3DFMT_R5G6B5 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE;
    }
    if (gl.glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return D3DERR_INVALIDCALL;
    // In pixels, like its counterpart for uploads, and reset after the read for the same reason.
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, (GLint)(s->mnPitch / bytes));
    gl.glReadPixels(0, 0, (GLsizei)s->mDesc.Width, (GLsizei)s->mDesc.Height, format, type, s->mSystem.data());
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return D3D_OK;
}

// What a caller wrote into a locked colour surface goes back as pixels.
void CGLBackend::WriteSurface(CD3D8Surface* s)
{
    // The tests, blending, fog and colour mask switched below belong to the recorded state, so the
    // next draw has to send them again.
    Forget();
    if (s->mnRole == CD3D8Surface::ROLE_DEPTH)
        return;
    Current();
    // The scratch framebuffer serves as the drawing target here, so the attachments of the current
    // render target stay as they are.
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mnReadFBO);
    gl.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    gl.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    AttachColor(GL_DRAW_FRAMEBUFFER, s);
    gl.glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // glDrawPixels turns the image into fragments that pass through the per-fragment steps.
    // Scissor, blending, tests, fog and a closed colour mask would each drop or alter pixels, so
    // they are off during the copy.
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_BLEND);
    gl.glDisable(GL_ALPHA_TEST);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_STENCIL_TEST);
    gl.glDisable(GL_FOG);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)(s->mnPitch / D3D8FormatBytes(s->mDesc.Format)));
    // Sets the position directly in window pixels, past the matrices and viewport. Position 0, 0
    // is the top left pixel, so the image's first row goes to row 0.
    gl.glWindowPos2i(0, 0);
    bool r565 = s->mDesc.Format == D3DFMT_R5G6B5;
    gl.glDrawPixels((GLsizei)s->mDesc.Width, (GLsizei)s->mDesc.Height, r565 ? GL_RGB : GL_BGRA,
                    r565 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE, s->mSystem.data());
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mnDrawFBO);
}

// ---------------------------------------------------------------- shaders

HRESULT CGLBackend::MakeShader(SD3D8Shader* s)
{
    if (s->mProgram.empty())
        return D3D_OK;      // a declaration for fixed function
    // Caps reports no shader support in this case, and the program calls may be null pointers.
    if (!mbPrograms)
        return D3DERR_INVALIDCALL;
    Current();
    // Compiled at once, for the case that no stage holds a cube texture, so that a bad shader
    // fails when it is created. Draw makes other variants when it meets them.
    s->mnGL = Program(s, 0);
    return s->mnGL ? D3D_OK : D3DERR_INVALIDCALL;
}

// Compiles the shader text and returns its GL name, or 0 if GL refuses it. ARB fragment programs
// name the kind of texture in each sampling instruction, so a pixel shader needs one program per
// set of stages holding cubes; bit i of cubes stands for stage i. Vertex shaders ignore it.
unsigned CGLBackend::Program(SD3D8Shader* s, unsigned cubes)
{
    GLenum target = s->mbPixel ? GL_FRAGMENT_PROGRAM_ARB : GL_VERTEX_PROGRAM_ARB;
    std::string text = s->mbPixel ? D3D8PixelProgramFor(s->mProgram, cubes) : s->mProgram;
    // Old errors would otherwise be taken for a refusal of this program.
    while (gl.glGetError() != GL_NO_ERROR)
        ;
    GLuint name = 0;
    gl.glGenProgramsARB(1, &name);
    gl.glBindProgramARB(target, name);
    gl.glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, (GLsizei)text.size(), text.data());
    if (gl.glGetError() != GL_NO_ERROR)
    {
        const char* e = (const char*)gl.glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        D3D8Log("program refused: %s", e ? e : "?");
        // A refused program still has a name, which is given back so that nothing leaks.
        gl.glDeleteProgramsARB(1, &name);
        return 0;
    }
    // Cubes on stages 0 and 2 give a mask of 5, so the program goes into slot 5, where Draw looks
    // it up next time.
    if (s->mbPixel)
        s->mVariants[cubes & 15] = name;
    return name;
}

// Deletes the main program and every variant made from it, then clears the slots so that none is
// used or deleted again.
void CGLBackend::ShaderGone(SD3D8Shader* s)
{
    if (!mContext || !s->mnGL)
        return;
    Current();
    // For a pixel shader slot 0 holds the same name as mnGL, so it is passed over here and deleted
    // once below.
    for (unsigned& v : s->mVariants)
        if (v && v != s->mnGL)
            gl.glDeleteProgramsARB(1, &v);
    gl.glDeleteProgramsARB(1, &s->mnGL);
    s->mnGL = 0;
    memset(s->mVariants, 0, sizeof s->mVariants);
}

// ---------------------------------------------------------------- fixed function

// One argument of a stage as a combine source and operand.
void ArgOf(DWORD arg, bool alpha, GLenum* source, GLenum* operand)
{
    // The mask drops the complement and alpha flags, which are read further down. Diffuse and any
    // source not listed come out as the primary colour.
    switch (arg & D3DTA_SELECTMASK)
    {
    // On unit 0 GL's previous colour is the primary colour, just as Direct3D's current colour at
    // stage 0 is the diffuse one.
    case D3DTA_CURRENT: *source = GL_PREVIOUS; break;
    case D3DTA_TEXTURE: *source = GL_TEXTURE; break;
    case D3DTA_TFACTOR: *source = GL_CONSTANT; break;
    default:            *source = GL_PRIMARY_COLOR; break;
    }
    bool complement = (arg & D3DTA_COMPLEMENT) != 0;
    // GL takes only alpha operands in the alpha half of a combiner. In the colour half, the
    // replicate flag spreads alpha over all three channels.
    if (alpha || (arg & D3DTA_ALPHAREPLICATE))
        *operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    else
        *operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
}

// Sets one half (colour or alpha) of a unit's combiner.
void CombineHalf(bool alpha, DWORD op, DWORD arg1, DWORD arg2)
{
    // The starting values describe a plain modulate of two arguments, so each case below changes
    // only what differs. The settings go to the active texture unit.
    GLenum mode = GL_MODULATE;
    float scale = 1.0f;
    int args = 2;
    GLenum third = 0;
    switch (op)
    {
    case D3DTOP_SELECTARG1:        mode = GL_REPLACE; args = 1; break;
    // The combiner reads a single argument from slot 0, so the second argument is moved there.
    case D3DTOP_SELECTARG2:        mode = GL_REPLACE; args = 1; arg1 = arg2; break;
    case D3DTOP_MODULATE:          break;
    case D3DTOP_MODULATE2X:        scale = 2.0f; break;
    case D3DTOP_MODULATE4X:        scale = 4.0f; break;
    case D3DTOP_ADD:               mode = GL_ADD; break;
    case D3DTOP_ADDSIGNED:         mode = GL_ADD_SIGNED; break;
    case D3DTOP_ADDSIGNED2X:       mode = GL_ADD_SIGNED; scale = 2.0f; break;
    case D3DTOP_SUBTRACT:          mode = GL_SUBTRACT; break;
    // GL's interpolate gives slot 0 times the weight plus slot 1 times one minus the weight, which
    // is Direct3D's blend. A weight of 0.25 gives a quarter of argument 1 and three quarters of
    // argument 2. The four blend cases differ only in whose alpha is the weight.
    case D3DTOP_BLENDDIFFUSEALPHA: mode = GL_INTERPOLATE; third = GL_PRIMARY_COLOR; break;
    case D3DTOP_BLENDTEXTUREALPHA: mode = GL_INTERPOLATE; third = GL_TEXTURE; break;
    case D3DTOP_BLENDCURRENTALPHA: mode = GL_INTERPOLATE; third = GL_PREVIOUS; break;
    case D3DTOP_BLENDFACTORALPHA:  mode = GL_INTERPOLATE; third = GL_CONSTANT; break;
    // GL has no dot product mode for the alpha half. The RGBA form in the colour half writes its
    // result to alpha as well, so the mode set for alpha does not matter there.
    case D3DTOP_DOTPRODUCT3:       mode = alpha ? GL_MODULATE : GL_DOT3_RGBA; break;
    // Passes the previous result through unchanged. This is what a stage needs when its alpha
    // operation is off while its colour operation still runs.
    case D3DTOP_DISABLE:           mode = GL_REPLACE; args = 1; arg1 = D3DTA_CURRENT; break;
    default:                       break;   // not offered in the caps
    }
    GLenum source, operand;
    gl.glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB, (GLint)mode);
    ArgOf(arg1, alpha, &source, &operand);
    gl.glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB, (GLint)source);
    gl.glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB, (GLint)operand);
    if (args > 1)
    {
        ArgOf(arg2, alpha, &source, &operand);
        gl.glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_SOURCE1_ALPHA : GL_SOURCE1_RGB, (GLint)source);
        gl.glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB, (GLint)operand);
    }
    if (third)
    {
        gl.glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_SOURCE2_ALPHA : GL_SOURCE2_RGB, (GLint)third);
        // The weight is taken from the source's alpha in both halves.
        gl.glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_OPERAND2_ALPHA : GL_OPERAND2_RGB, GL_SRC_ALPHA);
    }
    // Sent even when it is 1, because the scale stays on the unit and a former 2X or 4X operation
    // would keep doubling or quadrupling.
    gl.glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}

// Sets both halves of the combiner on the active unit, which ApplyStages has chosen, from the
// stage's state array.
void CGLBackend::SetCombine(int unit, const DWORD* st)
{
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    CombineHalf(false, st[D3DTSS_COLOROP], st[D3DTSS_COLORARG1], st[D3DTSS_COLORARG2]);
    DWORD aop = st[D3DTSS_ALPHAOP];
    if (st[D3DTSS_COLOROP] == D3DTOP_DOTPRODUCT3)
        aop = D3DTOP_SELECTARG1;    // the dot product fills alpha too
    CombineHalf(true, aop, st[D3DTSS_ALPHAARG1], st[D3DTSS_ALPHAARG2]);
}

// Direct3D keeps filters and address modes with the stage, GL with the texture object. So the
// values last sent are kept on the texture and compared here. The texture must be bound to target
// on the active unit.
void CGLBackend::ApplySampler(CD3D8Texture* t, const SD3D8Stage& st, GLenum target)
{
    const DWORD* s = st.mState;
    DWORD want[8] = { s[D3DTSS_MAGFILTER], s[D3DTSS_MINFILTER], s[D3DTSS_MIPFILTER], s[D3DTSS_ADDRESSU],
                      s[D3DTSS_ADDRESSV], s[D3DTSS_ADDRESSW], s[D3DTSS_MAXANISOTROPY], s[D3DTSS_MAXMIPLEVEL] };
    if (t && !memcmp(want, t->mSampler, sizeof want))
        return;
    if (t)
        memcpy(t->mSampler, want, sizeof want);
    bool linearMag = want[0] == D3DTEXF_LINEAR || want[0] == D3DTEXF_ANISOTROPIC;
    bool linearMin = want[1] == D3DTEXF_LINEAR || want[1] == D3DTEXF_ANISOTROPIC;
    GLenum min = linearMin ? GL_LINEAR : GL_NEAREST;
    // A single level, or a mip filter of none, keeps the plain filter, so only the base level is
    // read.
    if (t && t->mnLevelCount > 1)
    {
        // In GL's names the first word is the filter within a level and the last the choice
        // between levels: linear minifying with point mipmapping gives GL_LINEAR_MIPMAP_NEAREST.
        if (want[2] == D3DTEXF_POINT)
            min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (want[2] >= D3DTEXF_LINEAR)
            min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    gl.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
    gl.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, (GLint)min);
    gl.glTexParameteri(target, GL_TEXTURE_WRAP_S, (GLint)AddressOf(want[3]));
    gl.glTexParameteri(target, GL_TEXTURE_WRAP_T, (GLint)AddressOf(want[4]));
    gl.glTexParameteri(target, GL_TEXTURE_WRAP_R, (GLint)AddressOf(want[5]));
    if (mbAniso)
    {
        bool aniso = want[0] == D3DTEXF_ANISOTROPIC || want[1] == D3DTEXF_ANISOTROPIC;
        // GL rejects values below 1, so an unset state of 0 is raised to 1. Sending 1 also turns
        // off anisotropy left from an earlier use of the texture.
        gl.glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso ? (float)std::max<DWORD>(1, want[6]) : 1.0f);
    }
    // MAXMIPLEVEL names the most detailed level that may be used, which is GL's base level. It is
    // capped at the last level there is: 5 on a texture of three levels becomes 2.
    if (t)
        gl.glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, (GLint)std::min<DWORD>(want[7], t->mnLevelCount - 1));
}

// Binds the stages' textures and coordinate arrays; with a layout also
// sets the combiners (fixed function). DISABLE stops its stage and all
// above.
void CGLBackend::ApplyStages(const SD3D8State& s, const SD3D8VertexLayout* l)
{
    // With a pixel shader there is no layout and this stays at the full count, because the shader,
    // not the stage operations, decides which textures are read.
    int stop = mnUnits;
    if (l)
        for (int i = 0; i < mnUnits; i++)
            if (s.mStages[i].mState[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            {
                stop = i;
                break;
            }
    for (int i = 0; i < mnUnits; i++)
    {
        const SD3D8Stage& st = s.mStages[i];
        SUnitKey key;
        // The keys are compared byte by byte, so padding has to be zeroed or equal states could
        // look different.
        memset(&key, 0, sizeof key);
        memcpy(key.mState, st.mState, sizeof key.mState);
        key.mpTexture = D3D8TextureOf(st.mpTexture);
        key.mnFactor = s.mRender[D3DRS_TEXTUREFACTOR];
        key.mnOn = i < stop;
        key.mnFixed = l != nullptr;
        // A matching key would skip the upload that this texture still needs. Clearing the flag
        // makes this unit and the ones after it in the loop get sent in full.
        if (key.mpTexture && !key.mpTexture->mnGL)
            mbUnitsKnown = false;
        if (mbUnitsKnown && !memcmp(&key, &mUnits[i], sizeof key))
            continue;
        memcpy(&mUnits[i], &key, sizeof key);
        gl.glActiveTexture(GL_TEXTURE0 + i);
        // The unit is switched off, but its key is still recorded, so a stage that stays off costs
        // nothing on the next draw.
        if (i >= stop)
        {
            gl.glDisable(GL_TEXTURE_2D);
            gl.glDisable(GL_TEXTURE_CUBE_MAP);
            continue;
        }
        CD3D8Texture* t = D3D8TextureOf(st.mpTexture);
        GLenum target = t && t->mbCube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        // When both kinds are enabled on a unit, fixed function GL uses the cube map, so the other
        // kind has to be turned off.
        gl.glDisable(target == GL_TEXTURE_2D ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
        gl.glEnable(target);
        if (t)
        {
            EnsureTexture(t);
            gl.glBindTexture(target, t->mnGL);
            ApplySampler(t, st, target);
        }
        else
            gl.glBindTexture(GL_TEXTURE_2D, mnWhite);
        // The bias belongs to the unit in GL, not to the texture, so it is sent here and not in
        // ApplySampler.
        gl.glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, ToFloat(st.mState[D3DTSS_MIPMAPLODBIAS]));
        if (l)
        {
            SetCombine(i, st.mState);
            float factor[4];
            // Direct3D has one texture factor for all stages and GL a constant colour per unit, so
            // the same value goes to each running unit.
            ColorOf(s.mRender[D3DRS_TEXTUREFACTOR], factor);
            gl.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
        }
    }
    mbUnitsKnown = true;
    // Unit 0 is left active for code that binds textures without choosing a unit, such as
    // LevelWritten.
    gl.glActiveTexture(GL_TEXTURE0);
}

// ---------------------------------------------------------------- lighting

namespace {

// Three floats in a row, so that LightVertices can copy 12 bytes of vertex data straight into one.
struct SV3
{
    float x, y, z;
};

SV3 Sub(SV3 a, SV3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
float Dot(SV3 a, SV3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector stays zero instead of being divided by zero. Its dot products are then zero too,
// so it adds no light.
SV3 Norm(SV3 a)
{
    float l = std::sqrt(Dot(a, a));
    return l > 0 ? SV3 { a.x / l, a.y / l, a.z / l } : SV3 { 0, 0, 0 };
}

// v (w = 1 for a point, 0 for a direction) times a row-vector matrix.
SV3 Transform(SV3 v, float w, const D3DMATRIX& m)
{
    // The translation sits in the fourth row and is scaled by w. With _41 at 5 and otherwise an
    // identity matrix, a point at x 2 moves to 7, while a direction keeps its 2. The result's own
    // w is not worked out.
    return { v.x * m._11 + v.y * m._21 + v.z * m._31 + w * m._41, v.x * m._12 + v.y * m._22 + v.z * m._32 + w * m._42,
             v.x * m._13 + v.y * m._23 + v.z * m._33 + w * m._43 };
}

// With row vectors the left matrix is applied first, so world times view takes a vertex to the
// world and then to view space.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

D3DCOLORVALUE ColorValue(DWORD c)
{
    float f[4];
    ColorOf(c, f);
    return { f[0], f[1], f[2], f[3] };
}

// Limits each channel to 0..1 and rounds to the nearest step: 0.5 becomes 128, and 1.2 becomes
// 255. The result is packed as 0xAARRGGBB, so it can be passed to GL as BGRA bytes like the
// colours in the vertex data.
DWORD PackColor(float r, float g, float b, float a)
{
    auto q = [](float v) { return (DWORD)(std::min(1.0f, std::max(0.0f, v)) * 255.0f + 0.5f); };
    return (q(a) << 24) | (q(r) << 16) | (q(g) << 8) | q(b);
}

} // namespace

// Direct3D's vertex lighting, in view space: the material colours come from
// the vertex where the material sources say so; a light past its range adds
// nothing. Fills the diffuse and specular colours of vertices first..first+count.
void CGLBackend::LightVertices(const SD3D8State& s, const SD3D8VertexLayout& l, const BYTE* vertices, UINT stride,
                               UINT first, UINT count)
{
    const DWORD* r = s.mRender;
    // Multiplied once for the whole draw instead of transforming each vertex twice.
    D3DMATRIX wv = Multiply(s.mWorld, s.mView);
    struct SLight
    {
        const D3DLIGHT8* mpLight;
        SV3              mPosition, mDirection;
        float            mnCosTheta, mnCosPhi;
    };
    // The lights that are on are gathered at the front with their view space values, so the loop
    // over vertices neither tests the switches nor repeats this work.
    SLight lights[D3D8_LIGHTS];
    int n = 0;
    for (int i = 0; i < D3D8_LIGHTS; i++)
    {
        if (!s.mbLightOn[i])
            continue;
        const D3DLIGHT8& d = s.mLights[i];
        SLight& o = lights[n++];
        o.mpLight = &d;
        // Lights are given in world space, so only the view matrix applies to them, not the world
        // matrix. A direction uses w 0 and so ignores the camera's position.
        o.mPosition = Transform({ d.Position.x, d.Position.y, d.Position.z }, 1, s.mView);
        o.mDirection = Norm(Transform({ d.Direction.x, d.Direction.y, d.Direction.z }, 0, s.mView));
        // Theta and Phi are full cone angles, so half is compared with the angle from the axis. A
        // Theta of 60 degrees gives the cosine of 30, about 0.866.
        o.mnCosTheta = std::cos(d.Theta * 0.5f);
        o.mnCosPhi = std::cos(d.Phi * 0.5f);
    }
    bool specularOn = r[D3DRS_SPECULARENABLE] != 0;
    bool local = r[D3DRS_LOCALVIEWER] != 0;
    bool colorVertex = r[D3DRS_COLORVERTEX] != 0;
    D3DCOLORVALUE global = ColorValue(r[D3DRS_AMBIENT]);
    // Room for vertex numbers from zero up to the last one used. Entries below first are not
    // computed by this call.
    mLitDiffuse.resize(first + count);
    mLitSpecular.resize(first + count);
    for (UINT v = first; v < first + count; v++)
    {
        const BYTE* at = vertices + (size_t)v * stride;
        SV3 p, nrm = { 0, 0, 0 };
        // Copied instead of read through a float pointer, since an offset into the caller's
        // vertices need not be aligned.
        memcpy(&p, at + l.mnPosition, 12);
        // A vertex without a normal keeps a zero one, so every diffuse and specular term drops out
        // and ambient and emissive light remain.
        if (l.mnNormal >= 0)
            memcpy(&nrm, at + l.mnNormal, 12);
        p = Transform(p, 1, wv);
        // The normal goes through the same matrix as the position, so a scale in it changes the
        // normal's length and with it the brightness. NORMALIZENORMALS is what undoes that.
        nrm = Transform(nrm, 0, wv);
        if (r[D3DRS_NORMALIZENORMALS])
            nrm = Norm(nrm);
        DWORD c1 = 0xFFFFFFFFu, c2 = 0;
        if (l.mnDiffuse >= 0)
            memcpy(&c1, at + l.mnDiffuse, 4);
        if (l.mnSpecular >= 0)
            memcpy(&c2, at + l.mnSpecular, 4);
        // A vertex colour is used when COLORVERTEX is on, the state names that colour and the
        // vertex has it. If any of these fails, the material's colour is taken.
        auto source = [&](DWORD state, const D3DCOLORVALUE& material) {
            if (colorVertex && r[state] == D3DMCS_COLOR1 && l.mnDiffuse >= 0)
                return ColorValue(c1);
            if (colorVertex && r[state] == D3DMCS_COLOR2 && l.mnSpecular >= 0)
                return ColorValue(c2);
            return material;
        };
        D3DCOLORVALUE cd = source(D3DRS_DIFFUSEMATERIALSOURCE, s.mMaterial.Diffuse);
        D3DCOLORVALUE ca = source(D3DRS_AMBIENTMATERIALSOURCE, s.mMaterial.Ambient);
        D3DCOLORVALUE cs = source(D3DRS_SPECULARMATERIALSOURCE, s.mMaterial.Specular);
        D3DCOLORVALUE ce = source(D3DRS_EMISSIVEMATERIALSOURCE, s.mMaterial.Emissive);
        // The ambient sum starts with the scene's ambient light, so it is multiplied by the
        // material's ambient colour together with the lights' share at the end.
        float amb[3] = { global.r, global.g, global.b }, dif[3] = { 0, 0, 0 }, spe[3] = { 0, 0, 0 };
        for (int i = 0; i < n; i++)
        {
            const SLight& o = lights[i];
            const D3DLIGHT8& d = *o.mpLight;
            SV3 toLight;
            float atten = 1, spot = 1;
            // A directional light has no position, so range, attenuation and cone do not apply.
            // The vector to the light is its direction reversed.
            if (d.Type == D3DLIGHT_DIRECTIONAL)
                toLight = { -o.mDirection.x, -o.mDirection.y, -o.mDirection.z };
            else
            {
                SV3 delta = Sub(o.mPosition, p);
                float dist = std::sqrt(Dot(delta, delta));
                if (dist > d.Range)
                    continue;
                toLight = Norm(delta);
                float k = d.Attenuation0 + d.Attenuation1 * dist + d.Attenuation2 * dist * dist;
                // With constant 1 and linear 0.1 at distance 10 the sum is 2 and the light is
                // halved. A sum of zero or less leaves the light at full strength instead of
                // dividing by it.
                atten = k > 0 ? 1 / k : 1;
                if (d.Type == D3DLIGHT_SPOT)
                {
                    // The cosine of the angle between the spotlight's axis and the line from the
                    // light to the vertex: 1 straight ahead, falling towards the side. Larger
                    // therefore means closer to the axis.
                    float rho = -Dot(toLight, o.mDirection);
                    // Outside the outer cone nothing arrives, and inside the inner cone the factor
                    // stays 1. The range in between is handled below.
                    if (rho <= o.mnCosPhi)
                        spot = 0;
                    else if (rho <= o.mnCosTheta)
                    {
                        // Runs from 0 at the outer cone to 1 at the inner. With cosines 0.5 and
                        // 0.9 and rho 0.7 it is 0.5, and a Falloff of 2 makes that 0.25. The lower
                        // bound on the divisor guards against cones of almost equal size.
                        float t = (rho - o.mnCosPhi) / std::max(1e-6f, o.mnCosTheta - o.mnCosPhi);
                        spot = d.Falloff == 1.0f ? t : std::pow(t, d.Falloff);
                    }
                }
            }
            float f = atten * spot;
            // Ambient light does not depend on the normal, so it is added before the test for
            // surfaces facing away. Distance and cone still weaken it.
            amb[0] += d.Ambient.r * f;
            amb[1] += d.Ambient.g * f;
            amb[2] += d.Ambient.b * f;
            float nl = Dot(nrm, toLight);
            // The surface faces away from this light, so it gets neither diffuse light nor a
            // highlight.
            if (nl <= 0)
                continue;
            dif[0] += d.Diffuse.r * nl * f;
            dif[1] += d.Diffuse.g * nl * f;
            dif[2] += d.Diffuse.b * nl * f;
            if (specularOn)
            {
                // In view space the camera is at the origin and looks along positive z. A local
                // viewer uses the true direction from the vertex to it, while the cheaper form
                // uses one fixed direction for all vertices.
                SV3 eye = local ? Norm(SV3 { -p.x, -p.y, -p.z }) : SV3 { 0, 0, -1 };
                // The vector halfway between eye and light; the highlight is strongest where the
                // normal lines up with it.
                SV3 h = Norm(SV3 { eye.x + toLight.x, eye.y + toLight.y, eye.z + toLight.z });
                float nh = Dot(nrm, h);
                if (nh > 0)
                {
                    // The power narrows the highlight: 0.9 to the power 10 is about 0.35. A power
                    // of zero gives the full highlight wherever the surface faces the half vector.
                    float power = s.mMaterial.Power > 0 ? std::pow(nh, s.mMaterial.Power) : 1.0f;
                    spe[0] += d.Specular.r * power * f;
                    spe[1] += d.Specular.g * power * f;
                    spe[2] += d.Specular.b * power * f;
                }
            }
        }
        // Lights affect the colour only; alpha comes straight from the diffuse source, be it the
        // vertex or the material.
        mLitDiffuse[v] = PackColor(ca.r * amb[0] + cd.r * dif[0] + ce.r, ca.g * amb[1] + cd.g * dif[1] + ce.g,
                                   ca.b * amb[2] + cd.b * dif[2] + ce.b, cd.a);
        // Kept apart from the diffuse colour because it is added after texturing, when
        // GL_COLOR_SUM is on. Its alpha is not used, so it is zero.
        mLitSpecular[v] = PackColor(cs.r * spe[0], cs.g * spe[1], cs.b * spe[2], 0);
    }
}

// Compares two keys with the last draw and sends only the groups that differ. Render states and
// transforms are kept apart so that drawing many objects that differ only in their world matrix
// resends just the matrices.
void CGLBackend::ApplyFixedState(const SD3D8State& s, const SD3D8VertexLayout& l, bool pixelShader)
{
    const DWORD* r = s.mRender;
    bool depth = mpTargetDepth != nullptr;
    SFixedKey key;
    // Zeroed so that any padding compares equal, as in ApplyStages.
    memset(&key, 0, sizeof key);
    memcpy(key.mRender, r, sizeof key.mRender);
    key.mpDepth = mpTargetDepth;
    key.mnPixelShader = pixelShader;
    key.mnPreTransformed = l.mbPreTransformed;
    if (!mbFixedKnown || memcmp(&key, &mFixed, sizeof key))
    {
        memcpy(&mFixed, &key, sizeof key);
        mbFixedKnown = true;
        ApplyRenderStates(r, depth, l, pixelShader);
    }
    STransformKey t;
    memset(&t, 0, sizeof t);
    t.mViewport = s.mViewport;
    t.mProjection = s.mProjection;
    t.mView = s.mView;
    t.mWorld = s.mWorld;
    t.mnPreTransformed = l.mbPreTransformed;
    if (mbTransformKnown && !memcmp(&t, &mTransform, sizeof t))
        return;
    memcpy(&mTransform, &t, sizeof t);
    mbTransformKnown = true;
    ApplyTransforms(s, l);
}

// Sends every state of the group, turning each feature either on or off, so the result does not
// depend on what GL held before. The caller has checked that something changed.
void CGLBackend::ApplyRenderStates(const DWORD* r, bool depth, const SD3D8VertexLayout& l, bool pixelShader)
{
    // Without a depth surface the test is off even if ZENABLE is set. GL also writes no depth
    // while the test is off, whatever the depth mask says.
    if (depth && r[D3DRS_ZENABLE])
    {
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(CompareOf(r[D3DRS_ZFUNC]));
    }
    else
        gl.glDisable(GL_DEPTH_TEST);
    gl.glDepthMask(r[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    if (r[D3DRS_ALPHATESTENABLE])
    {
        gl.glEnable(GL_ALPHA_TEST);
        // The reference value is one of 256 steps, and GL wants 0..1: 0x80 becomes about 0.502.
        // Bits above the low eight are ignored.
        gl.glAlphaFunc(CompareOf(r[D3DRS_ALPHAFUNC]), (r[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
    }
    else
        gl.glDisable(GL_ALPHA_TEST);
    if (r[D3DRS_ALPHABLENDENABLE])
    {
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(BlendOf(r[D3DRS_SRCBLEND]), BlendOf(r[D3DRS_DESTBLEND]));
    }
    else
        gl.glDisable(GL_BLEND);
    // Clip control keeps faces as seen on screen: front is counter-clockwise.
    if (r[D3DRS_CULLMODE] == D3DCULL_NONE)
        gl.glDisable(GL_CULL_FACE);
    else
    {
        gl.glEnable(GL_CULL_FACE);
        gl.glFrontFace(GL_CCW);
        // CULLMODE names the winding that is thrown away. Counter-clockwise faces are GL's front
        // here, so D3DCULL_CCW culls the front and D3DCULL_CW the back.
        gl.glCullFace(r[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_FRONT : GL_BACK);
    }
    GLenum fill = r[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE : r[D3DRS_FILLMODE] == D3DFILL_POINT ? GL_POINT : GL_FILL;
    gl.glPolygonMode(GL_FRONT_AND_BACK, fill);
    gl.glShadeModel(r[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
    // The depth flag comes first, because it guarantees that mpTargetDepth is not null when its
    // format is read.
    if (depth && r[D3DRS_STENCILENABLE] && HasStencil(mpTargetDepth->mDesc.Format))
    {
        gl.glEnable(GL_STENCIL_TEST);
        gl.glStencilFunc(CompareOf(r[D3DRS_STENCILFUNC]), (GLint)r[D3DRS_STENCILREF], r[D3DRS_STENCILMASK]);
        gl.glStencilOp(StencilOpOf(r[D3DRS_STENCILFAIL]), StencilOpOf(r[D3DRS_STENCILZFAIL]), StencilOpOf(r[D3DRS_STENCILPASS]));
        gl.glStencilMask(r[D3DRS_STENCILWRITEMASK]);
    }
    else
        gl.glDisable(GL_STENCIL_TEST);
    if (r[D3DRS_ZBIAS])
    {
        gl.glEnable(GL_POLYGON_OFFSET_FILL);
        gl.glEnable(GL_POLYGON_OFFSET_LINE);
        // A larger ZBIAS means closer to the viewer, and in a 0..1 depth range closer is smaller,
        // hence the minus sign: a bias of 4 gives an offset of -4 units. Lines are offset too, so
        // that wireframe fill gets the same shift.
        gl.glPolygonOffset(0.0f, -(float)r[D3DRS_ZBIAS]);
    }
    else
    {
        gl.glDisable(GL_POLYGON_OFFSET_FILL);
        gl.glDisable(GL_POLYGON_OFFSET_LINE);
    }
    DWORD mask = r[D3DRS_COLORWRITEENABLE];
    // The bits are red 1, green 2, blue 4 and alpha 8, so a mask of 7 leaves the target's alpha as
    // it is.
    gl.glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    // Table fog wins when both modes are set. Either way GL computes the fog from the mode, as a
    // single fog stage serves both.
    DWORD fogMode = r[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? r[D3DRS_FOGTABLEMODE] : r[D3DRS_FOGVERTEXMODE];
    // A fragment program replaces GL's fog and colour sum stages, so both are switched off when a
    // pixel shader is in use.
    if (r[D3DRS_FOGENABLE] && fogMode != D3DFOG_NONE && !pixelShader)
    {
        gl.glEnable(GL_FOG);
        gl.glFogi(GL_FOG_MODE, fogMode == D3DFOG_EXP ? GL_EXP : fogMode == D3DFOG_EXP2 ? GL_EXP2 : GL_LINEAR);
        gl.glFogf(GL_FOG_START, ToFloat(r[D3DRS_FOGSTART]));
        gl.glFogf(GL_FOG_END, ToFloat(r[D3DRS_FOGEND]));
        gl.glFogf(GL_FOG_DENSITY, ToFloat(r[D3DRS_FOGDENSITY]));
        float c[4];
        ColorOf(r[D3DRS_FOGCOLOR], c);
        gl.glFogfv(GL_FOG_COLOR, c);
    }
    else
        gl.glDisable(GL_FOG);
    if (r[D3DRS_SPECULARENABLE] && !pixelShader)
        gl.glEnable(GL_COLOR_SUM);
    else
        gl.glDisable(GL_COLOR_SUM);
    // GL accepts only sizes above zero, so an unset or smaller size becomes one pixel.
    gl.glPointSize(std::max(1.0f, ToFloat(r[D3DRS_POINTSIZE])));
    for (int i = 0; i < D3D8_CLIPPLANES; i++)
    {
        // Bit i enables plane i. Pre-transformed vertices are given in screen pixels and have no
        // place in the eye space where the planes are kept.
        if ((r[D3DRS_CLIPPLANEENABLE] >> i) & 1 && !l.mbPreTransformed)
            gl.glEnable(GL_CLIP_PLANE0 + i);
        else
            gl.glDisable(GL_CLIP_PLANE0 + i);
    }
}

// Sets the viewport, depth range and matrices. Pre-transformed vertices get a projection that
// undoes the viewport mapping, so that their pixel positions come out where they were given.
void CGLBackend::ApplyTransforms(const SD3D8State& s, const SD3D8VertexLayout& l)
{
    const D3DVIEWPORT8& v = s.mViewport;
    // Y goes in unchanged, because it counts from the top row here as it does in Direct3D.
    gl.glViewport((GLint)v.X, (GLint)v.Y, (GLsizei)v.Width, (GLsizei)v.Height);
    if (l.mbPreTransformed)
    {
        // Pixels 1:1 within the viewport; depth as given, clamped.
        gl.glDepthRange(0.0, 1.0);
        gl.glEnable(GL_DEPTH_CLAMP);
        float p[16] = {};
        // Maps viewport pixels to -1..1. With X 100 and width 200, x 100 gives 1 - 1 - 1 = -1, the
        // left edge, and x 300 gives 3 - 2 = 1, the right edge. Y is negated, so the top row comes
        // out at +1.
        p[0] = 2.0f / (float)v.Width;
        p[5] = -2.0f / (float)v.Height;
        p[10] = 1.0f;
        p[12] = -1.0f - 2.0f * (float)v.X / (float)v.Width;
        p[13] = 1.0f + 2.0f * (float)v.Y / (float)v.Height;
        p[15] = 1.0f;
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadMatrixf(p);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
    }
    else
    {
        gl.glDepthRange(v.MinZ, v.MaxZ);
        gl.glDisable(GL_DEPTH_CLAMP);
        gl.glMatrixMode(GL_PROJECTION);
        // Direct3D's matrices are stored by rows for row vectors and GL's by columns for column
        // vectors. The two differences cancel out in memory, so the sixteen floats are passed on
        // without transposing.
        gl.glLoadMatrixf(&s.mProjection._11);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadMatrixf(&s.mView._11);
        // GL applies the matrix multiplied in last to the vertex first, so view is loaded and then
        // world multiplied in.
        gl.glMultMatrixf(&s.mWorld._11);
    }
}

// The fixed-function layout of a declaration without a program.
bool LayoutOfDeclaration(const SD3D8Shader& s, SD3D8VertexLayout* l)
{
    *l = SD3D8VertexLayout();
    // Starts from an empty layout and fills in what the declaration names. False means that the
    // fixed pipeline cannot use it, and Draw then refuses the call.
    l->mnStride = s.mnStride;
    for (const SD3D8VertexElement& e : s.mElements)
    {
        // The float types count from 0 for FLOAT1 to 3 for FLOAT4, so adding one gives the number
        // of floats. Zero stands for any type that is not a float.
        int floats = e.mnType <= D3DVSDT_FLOAT4 ? e.mnType + 1 : 0;
        switch (e.mnRegister)
        {
        case D3DVSDE_POSITION: l->mnPosition = e.mnOffset; if (floats != 3) return false; break;
        case D3DVSDE_NORMAL:   l->mnNormal = e.mnOffset; if (floats != 3) return false; break;
        case D3DVSDE_DIFFUSE:  l->mnDiffuse = e.mnOffset; if (e.mnType != D3DVSDT_D3DCOLOR) return false; break;
        case D3DVSDE_SPECULAR: l->mnSpecular = e.mnOffset; if (e.mnType != D3DVSDT_D3DCOLOR) return false; break;
        default:
            // Texture coordinates may have one to four floats. A register outside the listed ones,
            // such as a blend weight, makes the declaration unusable.
            if (e.mnRegister >= D3DVSDE_TEXCOORD0 && e.mnRegister <= D3DVSDE_TEXCOORD7 && floats)
            {
                int i = e.mnRegister - D3DVSDE_TEXCOORD0;
                l->mnTex[i] = e.mnOffset;
                l->mnTexSize[i] = floats;
                // The count is the highest set plus one, not the number of sets present: a
                // declaration with only set 2 gives 3.
                l->mnTexCount = std::max(l->mnTexCount, i + 1);
            }
            else
                return false;
        }
    }
    // A declaration without a position cannot be drawn; the offset stays negative if none was
    // found.
    return l->mnPosition >= 0;
}

// Arrays stay enabled from draw to draw, and one left on would be read through an old pointer.
// Draw turns all of them off and enables those it needs. There is no normal array to clear, as
// lighting is done before GL sees the vertices.
void DisableArrays(int units)
{
    gl.glDisableClientState(GL_VERTEX_ARRAY);
    gl.glDisableClientState(GL_COLOR_ARRAY);
    gl.glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    for (int i = 0; i < units; i++)
    {
        gl.glClientActiveTexture(GL_TEXTURE0 + i);
        gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    gl.glClientActiveTexture(GL_TEXTURE0);
}

// Works out the vertex layout, applies the state, points GL at the vertices, picks the programs
// and draws. Array pointers depend on the buffer bound when they are set, so the binding calls in
// between must keep their order. A failure part of the way leaves GL state changed but draws
// nothing.
HRESULT CGLBackend::Draw(const SD3D8Draw& d)
{
    Current();
    CD3D8Device* dev = mpDevice;
    const SD3D8State& s = dev->mState;
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mnDrawFBO);

    // The handle names either a shader or a vertex format code. A null result is taken as a format
    // code, decoded below.
    SD3D8Shader* vs = dev->Shader(s.mnVertexShader, false);
    SD3D8Shader* ps = s.mnPixelShader ? dev->Shader(s.mnPixelShader, true) : nullptr;
    SD3D8VertexLayout l;
    // A shader made from a declaration alone has no GL program. It goes through the fixed
    // pipeline, with its layout read from the declaration.
    bool program = vs && vs->mnGL;
    if (vs && !program && !LayoutOfDeclaration(*vs, &l))
        return D3DERR_INVALIDCALL;
    if (!vs)
        D3D8LayoutOfFVF(s.mnVertexShader, &l);
    // A vertex program reads its inputs by register, so the fixed layout is emptied. This also
    // keeps the draw from being treated as pre-transformed.
    if (program)
        l = SD3D8VertexLayout();
    // A layout longer than the stride would read past the end of each vertex into the next, and
    // past the data on the last one.
    if (!program && l.mnStride > d.mnStride)
        return D3DERR_INVALIDCALL;

    ApplyFixedState(s, l, ps != nullptr);
    // A null layout tells ApplyStages to leave the combiners alone, because a fragment program
    // takes their place.
    ApplyStages(s, ps ? nullptr : &l);

    // Vertex source: the buffer's GL copy, or the caller's memory.
    const BYTE* base = d.mpVertices;
    if (d.mpBuffer)
    {
        EnsureBuffer(d.mpBuffer, GL_ARRAY_BUFFER);
        // While a buffer is bound GL reads array pointers as byte offsets into it, so base becomes
        // the offset and the element offsets can be added the same way in both cases.
        base = reinterpret_cast<const BYTE*>((uintptr_t)d.mnBufferOffset);
    }
    else
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    GLsizei stride = (GLsizei)d.mnStride;
    // The range of vertices that the processor has to convert or light. Indexed draws name theirs,
    // so the rest of a large buffer is not touched; others start at 0.
    UINT first = d.mpIndices ? d.mnMinIndex : 0;
    UINT count = d.mpIndices ? d.mnIndexedVertices : d.mnVertexCount;

    DisableArrays(mnUnits);
    if (program)
    {
        gl.glEnable(GL_VERTEX_PROGRAM_ARB);
        gl.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, vs->mnGL);
        // These constants belong to the context and not to the program, so they are shared by all
        // vertex programs and are sent on each draw.
        for (int i = 0; i < D3D8_VSCONSTS; i++)
            gl.glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, (GLuint)i, s.mVSConst[i]);
        // Attributes that this declaration lacks must not stay enabled with pointers from an
        // earlier shader.
        for (int i = 0; i < 16; i++)
            gl.glDisableVertexAttribArrayARB((GLuint)i);
        for (const SD3D8VertexElement& e : vs->mElements)
        {
            const BYTE* at = base + e.mnOffset;
            GLuint reg = (GLuint)e.mnRegister;
            gl.glEnableVertexAttribArrayARB(reg);
            // Float types map to one to four components. Packed colours are scaled to 0..1 with
            // red and blue put in order, while the remaining types are read as four plain bytes,
            // where 255 stays 255.
            if (e.mnType <= D3DVSDT_FLOAT4)
                gl.glVertexAttribPointerARB(reg, e.mnType + 1, GL_FLOAT, GL_FALSE, stride, at);
            else if (e.mnType == D3DVSDT_D3DCOLOR)
                gl.glVertexAttribPointerARB(reg, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at);
            else
                gl.glVertexAttribPointerARB(reg, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, at);
        }
    }
    else
    {
        // Without program support these entry points may be null. With it, attribute arrays from
        // an earlier shader are switched off, so that they do not override the fixed arrays.
        if (mbPrograms)
        {
            gl.glDisable(GL_VERTEX_PROGRAM_ARB);
            for (int i = 0; i < 16; i++)
                gl.glDisableVertexAttribArrayARB((GLuint)i);
        }
        gl.glEnableClientState(GL_VERTEX_ARRAY);
        if (l.mbPreTransformed)
        {
            // (x, y, z, 1/w) becomes (x w, y w, z w, w) for GL to divide.
            const BYTE* src = d.mpVertices;
            UINT need = first + count;
            // The vertices are read from system memory below, so the range must lie within what
            // the caller supplied.
            if (need > d.mnVerticesAvailable)
                return D3DERR_INVALIDCALL;
            // Sized from vertex 0, so that the draw's indices fit without an offset. Entries below
            // first are not filled and not used.
            mScratch.resize((size_t)need * 4);
            for (UINT i = first; i < need; i++)
            {
                float p[4];
                memcpy(p, src + (size_t)i * d.mnStride + l.mnPosition, 16);
                // The fourth value is the reciprocal of w: 0.5 gives a w of 2, so x 100 is passed
                // as 200 and GL's division brings back 100. Keeping w lets textures be
                // interpolated in perspective. A value of 0 counts as w 1.
                float w = p[3] != 0.0f ? 1.0f / p[3] : 1.0f;
                float* o = &mScratch[(size_t)i * 4];
                o[0] = p[0] * w;
                o[1] = p[1] * w;
                o[2] = p[2] * w;
                o[3] = w;
            }
            // The scratch array is in ordinary memory, so no buffer may be bound while its pointer
            // is set. The vertex buffer is bound again afterwards, for the pointers that follow.
            gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
            gl.glVertexPointer(4, GL_FLOAT, 0, mScratch.data());
            if (d.mpBuffer)
                gl.glBindBuffer(GL_ARRAY_BUFFER, d.mpBuffer->mnGL);
        }
        else
            gl.glVertexPointer(3, GL_FLOAT, stride, base + l.mnPosition);
        if (s.mRender[D3DRS_LIGHTING] && !l.mbPreTransformed)
        {
            // Lit colours are worked out here, as Direct3D does them.
            if (first + count > d.mnVerticesAvailable)
                return D3DERR_INVALIDCALL;
            // Reads the vertices from system memory even when a GL buffer holds a copy, which is
            // why the range was checked first.
            LightVertices(s, l, d.mpVertices, d.mnStride, first, count);
            // As with the scratch positions, the lit colours are in ordinary memory and need the
            // buffer unbound while their pointers are set.
            gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
            gl.glEnableClientState(GL_COLOR_ARRAY);
            gl.glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, mLitDiffuse.data());
            gl.glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
            gl.glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, mLitSpecular.data());
            if (d.mpBuffer)
                gl.glBindBuffer(GL_ARRAY_BUFFER, d.mpBuffer->mnGL);
        }
        else
        {
            // Without lighting the vertex colours are used as they are. A missing diffuse colour
            // counts as white, which leaves textures unchanged, and a missing specular one as
            // black, which adds nothing.
            if (l.mnDiffuse >= 0)
            {
                gl.glEnableClientState(GL_COLOR_ARRAY);
                gl.glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, base + l.mnDiffuse);
            }
            else
                gl.glColor4f(1, 1, 1, 1);
            if (l.mnSpecular >= 0)
            {
                gl.glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
                gl.glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, base + l.mnSpecular);
            }
            else
                gl.glSecondaryColor3f(0, 0, 0);
        }
    }
    if (!program || ps)
    {
        // Each unit reads the coordinate set its stage names.
        for (int i = 0; i < mnUnits; i++)
        {
            // The low half of the state is the set's number, while the high half holds flags for
            // generated coordinates. Two stages may name the same set and so share one array.
            DWORD index = s.mStages[i].mState[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
            gl.glClientActiveTexture(GL_TEXTURE0 + i);
            // A stage naming a set that the vertices lack gets the constant coordinate 0, 0, 0, 1.
            // A vertex program writes its own coordinates, so nothing is set for it.
            if (!program && index < (DWORD)l.mnTexCount)
            {
                gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                gl.glTexCoordPointer(l.mnTexSize[index], GL_FLOAT, stride, base + l.mnTex[index]);
            }
            else if (!program)
                gl.glMultiTexCoord4f(GL_TEXTURE0 + i, 0, 0, 0, 1);
        }
        gl.glClientActiveTexture(GL_TEXTURE0);
    }
    if (ps)
    {
        // Builds the same mask that Program uses to index the variants. It can change from draw to
        // draw as textures are set, without the shader changing.
        unsigned cubes = 0;
        for (int i = 0; i < D3D8_TEXTURES; i++)
        {
            CD3D8Texture* t = D3D8TextureOf(s.mStages[i].mpTexture);
            if (t && t->mbCube)
                cubes |= 1u << i;
        }
        // A variant is compiled the first time its mask comes up and kept for later draws. Within
        // this block the name program is the fragment program and hides the flag of the same name
        // above.
        unsigned program = ps->mVariants[cubes] ? ps->mVariants[cubes] : Program(ps, cubes);
        if (!program)
            return D3DERR_INVALIDCALL;
        gl.glEnable(GL_FRAGMENT_PROGRAM_ARB);
        gl.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
        // Sent on each draw, like the vertex constants, as they are shared by all fragment
        // programs.
        for (int i = 0; i < D3D8_PSCONSTS; i++)
            gl.glProgramEnvParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, (GLuint)i, s.mPSConst[i]);
    }
    else if (mbPrograms)
        gl.glDisable(GL_FRAGMENT_PROGRAM_ARB);

    GLenum mode = PrimitiveOf(d.mType);
    if (d.mpIndices)
    {
        GLenum type = d.mnIndexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
        if (d.mpIndexBuffer)
        {
            EnsureBuffer(d.mpIndexBuffer, GL_ELEMENT_ARRAY_BUFFER);
            // With an index buffer bound the last argument is a byte offset into it, not an
            // address.
            gl.glDrawElements(mode, (GLsizei)d.mnIndexCount, type, reinterpret_cast<const void*>((uintptr_t)d.mnIndexOffset));
        }
        else
        {
            // The indices are in the caller's memory, so no index buffer may be bound, or GL would
            // take the address as an offset.
            gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            gl.glDrawElements(mode, (GLsizei)d.mnIndexCount, type, d.mpIndices);
        }
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    else
        gl.glDrawArrays(mode, 0, (GLsizei)d.mnVertexCount);
    // Leaves no vertex buffer bound, so that the next user of client memory pointers starts from a
    // known state.
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    return D3D_OK;
}

} // namespace

// The caller owns the result. Null means that this machine cannot run the backend, and deleting
// the failed object also unloads the GL library if Probe had loaded it.
CD3D8Backend* D3D8MakeGLBackend()
{
    CGLBackend* b = new CGLBackend();
    if (!b->Probe())
    {
        delete b;
        return nullptr;
    }
    return b;
}
