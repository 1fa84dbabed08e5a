// The DrawGL tests' system object, video variables, module and recorders.
#include "DrawGLTestSupport.h"
#include <dlfcn.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Platform/Win32/ModuleFile.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------- system

int CDrawGLSystem::Count(const std::string& text) const
{
    int n = 0;
    // The search goes on one character after each hit, so overlapping hits count: "aa" is found
    // twice in "aaa".
    for (size_t at = mText.find(text); at != std::string::npos; at = mText.find(text, at + 1))
        n++;
    return n;
}

// Compares whole prints, final newline included, while Has looks for a piece anywhere in the
// gathered text. A message printed in two parts therefore matches Has but not this.
bool CDrawGLSystem::HasLine(int level, const std::string& text) const
{
    for (const SPrinted& p : mPrinted)
        if (p.level == level && p.text == text)
            return true;
    return false;
}

// ---------------------------------------------------------------- module

const SDrawGLModule& DrawGLModule()
{
    // The handle doubles as the loaded mark. After a failed load it stays null, so the next call
    // tries again and reports again; the hooks stay null too, which the fixtures check in SetUp.
    static SDrawGLModule module;
    if (!module.mpHandle)
    {
        std::string path = TestsFolder() + "/DrawGLTest.so";
        // RTLD_NOW resolves the functions at load time, so an unresolved one fails here and not in
        // the middle of a test. RTLD_LOCAL keeps the module's symbols from serving libraries
        // loaded later. The module is not closed here, so pointers taken from it stay good between
        // tests.
        module.mpHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module.mpHandle)
        {
            ADD_FAILURE() << dlerror();
            return module;
        }
        module.mpConstruct = reinterpret_cast<PackageRenderConstructorFunc>(
            dlsym(module.mpHandle, "PackageRenderConstructor"));
        // dlsym gives null for a missing symbol, so the hook function is called only when it was
        // found.
        auto hooks = reinterpret_cast<DrawGLTestHooksFunc>(dlsym(module.mpHandle, "DrawGLTestHooks"));
        module.mpHooks = hooks ? hooks() : nullptr;
    }
    return module;
}

// ---------------------------------------------------------------- recording table

SGLRecorder gGLRecorder;

// Expected and recorded calls both go through here, so comparing calls is comparing texts. %g
// keeps six significant digits: 0.5 becomes "0.5" and 16640 stays whole, but 1234567 becomes
// "1.23457e+06", so large values that differ only in later digits compare equal.
SGLCall Call(const char* name, std::initializer_list<double> args)
{
    std::string text = name;
    text += "(";
    bool first = true;
    for (double a : args)
    {
        char buf[64];
        snprintf(buf, sizeof buf, "%s%g", first ? "" : ", ", a);
        text += buf;
        first = false;
    }
    text += ")";
    return { text };
}

// GoogleTest finds this by the argument's type and prints the readable call in a failure message
// instead of raw bytes.
void PrintTo(const SGLCall& call, std::ostream* os) { *os << call.mText; }

static void Rec(const char* name, std::initializer_list<double> args = {})
{
    gGLRecorder.mCalls.push_back(Call(name, args));
}

namespace rec {

// Each recorder has the signature of the entry it stands for, because the slots hold untyped
// pointers and nothing checks the match when they are filled. The casts are needed since a braced
// list of double refuses integer variables; floats widen without one. A double holds every 32-bit
// integer exactly.
void APIENTRY glEnable(GLenum c) { Rec("glEnable", { (double)c }); }
void APIENTRY glDisable(GLenum c) { Rec("glDisable", { (double)c }); }
void APIENTRY glBlendFunc(GLenum s, GLenum d) { Rec("glBlendFunc", { (double)s, (double)d }); }
void APIENTRY glDepthFunc(GLenum f) { Rec("glDepthFunc", { (double)f }); }
void APIENTRY glDepthMask(GLboolean b) { Rec("glDepthMask", { (double)b }); }
void APIENTRY glPolygonMode(GLenum f, GLenum m) { Rec("glPolygonMode", { (double)f, (double)m }); }
void APIENTRY glAlphaFunc(GLenum f, GLclampf r) { Rec("glAlphaFunc", { (double)f, r }); }
void APIENTRY glTexParameterf(GLenum t, GLenum p, GLfloat v) { Rec("glTexParameterf", { (double)t, (double)p, v }); }
void APIENTRY glTexParameteri(GLenum t, GLenum p, GLint v) { Rec("glTexParameteri", { (double)t, (double)p, (double)v }); }
void APIENTRY glCullFace(GLenum m) { Rec("glCullFace", { (double)m }); }
void APIENTRY glViewport(GLint x, GLint y, GLsizei w, GLsizei h) { Rec("glViewport", { (double)x, (double)y, (double)w, (double)h }); }
void APIENTRY glScissor(GLint x, GLint y, GLsizei w, GLsizei h) { Rec("glScissor", { (double)x, (double)y, (double)w, (double)h }); }
void APIENTRY glMatrixMode(GLenum m) { Rec("glMatrixMode", { (double)m }); }
void APIENTRY glLoadIdentity() { Rec("glLoadIdentity"); }
void APIENTRY glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) { Rec("glOrtho", { l, r, b, t, n, f }); }
void APIENTRY glDepthRange(GLclampd n, GLclampd f) { Rec("glDepthRange", { n, f }); }
void APIENTRY glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { Rec("glColor4f", { r, g, b, a }); }
void APIENTRY glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) { Rec("glClearColor", { r, g, b, a }); }
void APIENTRY glClear(GLbitfield m) { Rec("glClear", { (double)m }); }
void APIENTRY glDrawBuffer(GLenum m) { Rec("glDrawBuffer", { (double)m }); }
void APIENTRY glFinish() { Rec("glFinish"); }
void APIENTRY glStencilFunc(GLenum f, GLint r, GLuint m) { Rec("glStencilFunc", { (double)f, (double)r, (double)m }); }
void APIENTRY glStencilOp(GLenum a, GLenum b, GLenum c) { Rec("glStencilOp", { (double)a, (double)b, (double)c }); }
void APIENTRY glStencilMask(GLuint m) { Rec("glStencilMask", { (double)m }); }
void APIENTRY glClearStencil(GLint s) { Rec("glClearStencil", { (double)s }); }
void APIENTRY glLightModeli(GLenum p, GLint v) { Rec("glLightModeli", { (double)p, (double)v }); }
void APIENTRY glPixelStorei(GLenum p, GLint v) { Rec("glPixelStorei", { (double)p, (double)v }); }
void APIENTRY glTexEnvf(GLenum t, GLenum p, GLfloat v) { Rec("glTexEnvf", { (double)t, (double)p, v }); }
void APIENTRY glBindTexture(GLenum t, GLuint n) { Rec("glBindTexture", { (double)t, (double)n }); }
void APIENTRY glActiveTextureARB(GLenum u) { Rec("glActiveTextureARB", { (double)u }); }
void APIENTRY glClientActiveTextureARB(GLenum u) { Rec("glClientActiveTextureARB", { (double)u }); }

void APIENTRY glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, GLvoid* p)
{
    Rec("glReadPixels", { (double)x, (double)y, (double)w, (double)h, (double)f, (double)t });
    // Writes one byte of value 2 per pixel, which fits a stencil read in unsigned bytes. A 3 by 5
    // read gets 15 bytes that add up to 30, the sum the overdraw test expects. Wider formats would
    // be filled only in part.
    if (p)
        memset(p, 2, (size_t)w * (size_t)h);
}

// Shared by the three upload recorders. The bytes are copied at once, so a test can look at them
// after the driver has reused or freed its buffer.
static void Upload(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLenum format,
                   const GLvoid* pixels, size_t size, bool compressed, bool sub)
{
    SGLUpload u;
    u.mnTarget = target;
    u.mnLevel = level;
    u.mnInternal = internal;
    u.mnWidth = w;
    u.mnHeight = h;
    u.mnFormat = format;
    u.mbCompressed = compressed;
    u.mbSub = sub;
    // An upload without pixels or with an empty size is still recorded, with mBytes left empty.
    if (pixels && w > 0 && h > 0)
    {
        // The passed size counts only for compressed data. Otherwise it is worked out from the
        // format with one byte per component: 4 by 4 texels take 16 bytes as colour index, 48 as
        // GL_RGB and 64 in any other format.
        if (!compressed)
            size = (size_t)w * (size_t)h * (format == GL_COLOR_INDEX ? 1 : format == GL_RGB ? 3 : 4);
        const unsigned char* p = static_cast<const unsigned char*>(pixels);
        u.mBytes.assign(p, p + size);
    }
    gGLRecorder.mUploads.push_back(std::move(u));
}

void APIENTRY glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                              GLenum type, const GLvoid* pixels)
{
    Rec("glTexSubImage2D", { (double)target, (double)level, (double)x, (double)y, (double)w, (double)h,
                             (double)format });
    // A partial upload names no internal format, so 0 goes in its place. The x and y offsets
    // appear only in the call text.
    Upload(target, level, 0, w, h, format, pixels, 0, false, true);
}

void APIENTRY glCompressedTexImage2DARB(GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h,
                                        GLint border, GLsizei size, const GLvoid* data)
{
    Rec("glCompressedTexImage2DARB", { (double)target, (double)level, (double)internal, (double)w, (double)h,
                                       (double)size });
    // Compressed data has no pixel format, so 0 is stored, and the byte count is the caller's own.
    Upload(target, level, (GLint)internal, w, h, 0, data, (size_t)size, true, false);
}

void APIENTRY glColorTableEXT(GLenum target, GLenum internal, GLsizei n, GLenum format, GLenum type,
                              const GLvoid* table)
{
    Rec("glColorTableEXT", { (double)target, (double)internal, (double)n, (double)format });
    const unsigned char* p = static_cast<const unsigned char*>(table);
    // Reads four bytes per entry whatever the format says, so 256 entries copy 1024 bytes. A new
    // table replaces the one before.
    gGLRecorder.mColorTable.assign(p, p + (size_t)n * 4);
}

void APIENTRY glGenTextures(GLsizei n, GLuint* names)
{
    Rec("glGenTextures", { (double)n });
    // Names run on without repeats: a first request for three gives 1000, 1001 and 1002, and the
    // next one starts at 1003. Different textures can thus be told apart in the recorded binds.
    for (GLsizei i = 0; i < n; i++)
        names[i] = gGLRecorder.mnNextName++;
}

void APIENTRY glDeleteTextures(GLsizei n, const GLuint* names)
{
    // Only the first name is written down, or 0 when the count is zero.
    Rec("glDeleteTextures", { (double)n, n > 0 ? (double)names[0] : 0.0 });
}

void APIENTRY glTexGeni(GLenum c, GLenum p, GLint v) { Rec("glTexGeni", { (double)c, (double)p, (double)v }); }
void APIENTRY glBegin(GLenum m) { Rec("glBegin", { (double)m }); }
void APIENTRY glEnd() { Rec("glEnd"); }
void APIENTRY glVertex2i(GLint x, GLint y) { Rec("glVertex2i", { (double)x, (double)y }); }
void APIENTRY glVertex3fv(const GLfloat* v) { Rec("glVertex3fv", { v[0], v[1], v[2] }); }
void APIENTRY glTexCoord2i(GLint s, GLint t) { Rec("glTexCoord2i", { (double)s, (double)t }); }
void APIENTRY glTexCoord2f(GLfloat s, GLfloat t) { Rec("glTexCoord2f", { s, t }); }
void APIENTRY glColor4fv(const GLfloat* c) { Rec("glColor4fv", { c[0], c[1], c[2], c[3] }); }
void APIENTRY glDisableClientState(GLenum a) { Rec("glDisableClientState", { (double)a }); }

void APIENTRY glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                           GLenum format, GLenum type, const GLvoid* pixels)
{
    Rec("glTexImage2D", { (double)target, (double)level, (double)internal, (double)w, (double)h });
    Upload(target, level, internal, w, h, format, pixels, 0, false, false);
    // Keeps the positive X face apart for the normalize map test. The size takes three bytes a
    // texel whatever the format says, so the caller must upload RGB; a further upload to this face
    // replaces the bytes.
    if (target == GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB && pixels)
    {
        const unsigned char* p = static_cast<const unsigned char*>(pixels);
        gGLRecorder.mFace0.assign(p, p + (size_t)w * (size_t)h * 3);
    }
}

GLenum APIENTRY glGetError()
{
    Rec("glGetError");
    GLenum e = (GLenum)gGLRecorder.mnError;
    // Reading an error clears it, as in GL, so a set error is reported once and a loop that reads
    // until zero comes to an end.
    gGLRecorder.mnError = 0;
    return e;
}

// Unlike the other queries this leaves no entry in the call list. The extension and renderer
// pointers lead into the recorder's own strings and hold only until those are changed.
const GLubyte* APIENTRY glGetString(GLenum name)
{
    switch (name)
    {
    case GL_EXTENSIONS: return reinterpret_cast<const GLubyte*>(gGLRecorder.mExtensions.c_str());
    case GL_RENDERER:   return reinterpret_cast<const GLubyte*>(gGLRecorder.mRenderer.c_str());
    case GL_VENDOR:     return reinterpret_cast<const GLubyte*>("Test Vendor");
    case GL_VERSION:    return reinterpret_cast<const GLubyte*>("1.1 Test");
    }
    return nullptr;
}

// Answers from the recorder's fields, so a test sets a limit before the driver asks. Any other
// name gets a single 0.
void APIENTRY glGetIntegerv(GLenum name, GLint* v)
{
    Rec("glGetIntegerv", { (double)name });
    if (name == GL_MAX_TEXTURE_UNITS_ARB)
        *v = gGLRecorder.mnMaxTextureUnits;
    else if (name == GL_MAX_TEXTURE_SIZE)
        *v = gGLRecorder.mnMaxTextureSize;
    else if (name == GL_PACK_ALIGNMENT)
        *v = gGLRecorder.mnPackAlignment;
    else if (name == GL_PROGRAM_ERROR_POSITION_NV)
        *v = gGLRecorder.mnProgramErrorAt;
    else
        *v = 0;
}

void APIENTRY glTexEnvi(GLenum t, GLenum p, GLint v) { Rec("glTexEnvi", { (double)t, (double)p, (double)v }); }
void APIENTRY glTexEnvfv(GLenum t, GLenum p, const GLfloat* v)
{
    Rec("glTexEnvfv", { (double)t, (double)p, v[0], v[1], v[2], v[3] });
}
void APIENTRY glCombinerInputNV(GLenum s, GLenum p, GLenum var, GLenum in, GLenum map, GLenum use)
{
    Rec("glCombinerInputNV", { (double)s, (double)p, (double)var, (double)in, (double)map, (double)use });
}
void APIENTRY glCombinerOutputNV(GLenum s, GLenum p, GLenum ab, GLenum cd, GLenum sum, GLenum scale, GLenum bias,
                                 GLboolean abDot, GLboolean cdDot, GLboolean mux)
{
    Rec("glCombinerOutputNV", { (double)s, (double)p, (double)ab, (double)cd, (double)sum, (double)scale,
                                (double)bias, (double)abDot, (double)cdDot, (double)mux });
}
void APIENTRY glCombinerParameterfvNV(GLenum p, const GLfloat* v)
{
    Rec("glCombinerParameterfvNV", { (double)p, v[0], v[1], v[2], v[3] });
}
void APIENTRY glCombinerParameteriNV(GLenum p, GLint v) { Rec("glCombinerParameteriNV", { (double)p, (double)v }); }
void APIENTRY glFinalCombinerInputNV(GLenum var, GLenum in, GLenum map, GLenum use)
{
    Rec("glFinalCombinerInputNV", { (double)var, (double)in, (double)map, (double)use });
}
void APIENTRY glCombinerStageParameterfvNV(GLenum s, GLenum p, const GLfloat* v)
{
    Rec("glCombinerStageParameterfvNV", { (double)s, (double)p, v[0], v[1], v[2], v[3] });
}

void APIENTRY glGenProgramsNV(GLsizei n, GLuint* names)
{
    Rec("glGenProgramsNV", { (double)n });
    // Program names have a counter of their own, starting at 70, apart from the texture names.
    for (GLsizei i = 0; i < n; i++)
        names[i] = gGLRecorder.mnNextProgram++;
}
void APIENTRY glDeleteProgramsNV(GLsizei n, const GLuint* names)
{
    Rec("glDeleteProgramsNV", { (double)n, n > 0 ? (double)names[0] : 0.0 });
}
void APIENTRY glBindProgramNV(GLenum t, GLuint p) { Rec("glBindProgramNV", { (double)t, (double)p }); }
void APIENTRY glLoadProgramNV(GLenum t, GLuint p, GLsizei n, const GLubyte*)
{
    // The program text itself is not kept, only its length.
    Rec("glLoadProgramNV", { (double)t, (double)p, (double)n });
}
void APIENTRY glTrackMatrixNV(GLenum t, GLuint a, GLenum m, GLenum x)
{
    Rec("glTrackMatrixNV", { (double)t, (double)a, (double)m, (double)x });
}
void APIENTRY glProgramParameter4fvNV(GLenum t, GLuint r, const GLfloat* v)
{
    Rec("glProgramParameter4fvNV", { (double)t, (double)r, v[0], v[1], v[2], v[3] });
}

HDC wglGetCurrentDC() { Rec("wglGetCurrentDC"); return reinterpret_cast<HDC>(0x10); }
HGLRC wglGetCurrentContext() { Rec("wglGetCurrentContext"); return reinterpret_cast<HGLRC>(0x20); }
BOOL wglChoosePixelFormatARB(HDC, const int* ints, const float*, UINT max, int* formats, UINT* count)
{
    Rec("wglChoosePixelFormatARB", { (double)max });
    gGLRecorder.mPixelFormatAttribs.clear();
    // The copy stops at the first zero, so an attribute whose value is 0 would end the kept list
    // as well.
    for (const int* p = ints; *p; p++)
        gGLRecorder.mPixelFormatAttribs.push_back(*p);
    *count = (UINT)gGLRecorder.mnPixelFormats;
    // The count reports the formats found while only max of them are written. With three formats
    // and a max of 1 the count is 3 and formats[0] is 7.
    for (int i = 0; i < gGLRecorder.mnPixelFormats && i < (int)max; i++)
        formats[i] = 7 + i;
    return gGLRecorder.mnPixelFormats > 0;
}
// The size given by the last successful create call, kept here because the query call is answered
// from it.
int gnPBufferWidth = 0, gnPBufferHeight = 0;
HPBUFFERARB wglCreatePbufferARB(HDC, int format, int w, int h, const int*)
{
    Rec("wglCreatePbufferARB", { (double)format, (double)w, (double)h });
    if (gGLRecorder.mnPBufferError)
    {
        // Set through the module's hook, so that the driver's side of the library boundary holds
        // the error the test chose.
        DrawGLModule().mpHooks->SetLastError((DWORD)gGLRecorder.mnPBufferError);
        return nullptr;
    }
    // A granted size other than zero wins over the one asked for: asked 512 with 256 granted, the
    // query later answers 256.
    gnPBufferWidth = gGLRecorder.mnGrantedWidth ? gGLRecorder.mnGrantedWidth : w;
    gnPBufferHeight = gGLRecorder.mnGrantedHeight ? gGLRecorder.mnGrantedHeight : h;
    return reinterpret_cast<HPBUFFERARB>(0x30);
}
HDC wglGetPbufferDCARB(HPBUFFERARB) { Rec("wglGetPbufferDCARB"); return reinterpret_cast<HDC>(0x40); }
int wglReleasePbufferDCARB(HPBUFFERARB, HDC) { Rec("wglReleasePbufferDCARB"); return 1; }
BOOL wglDestroyPbufferARB(HPBUFFERARB) { Rec("wglDestroyPbufferARB"); return TRUE; }
BOOL wglQueryPbufferARB(HPBUFFERARB, int attribute, int* value)
{
    Rec("wglQueryPbufferARB", { (double)attribute });
    *value = attribute == 0x2034 ? gnPBufferWidth : attribute == 0x2035 ? gnPBufferHeight : gGLRecorder.mnPBufferLost;
    return TRUE;
}
HGLRC wglCreateContext(HDC) { Rec("wglCreateContext"); return reinterpret_cast<HGLRC>(0x50); }
BOOL wglDeleteContext(HGLRC) { Rec("wglDeleteContext"); return TRUE; }
// The one step of this context set-up that a test can make fail by a flag.
BOOL wglShareLists(HGLRC, HGLRC) { Rec("wglShareLists"); return !gGLRecorder.mbShareFails; }
BOOL wglMakeCurrent(HDC, HGLRC) { Rec("wglMakeCurrent"); return TRUE; }

BOOL wglSwapBuffers(HDC) { Rec("wglSwapBuffers"); return TRUE; }
BOOL wglSwapIntervalEXT(int n) { Rec("wglSwapIntervalEXT", { (double)n }); return TRUE; }

// Stands in for entries of many signatures. The result is as wide as a pointer, so a caller that
// reads a pointer or an integer gets 0.
intptr_t Nothing() { return 0; }

// Knows every name except those in mMissing, and gives the same do-nothing function for each. An
// entry bound this way is not null, but calling it records nothing.
FARPROC wglGetProcAddress(LPCSTR name)
{
    for (const std::string& missing : gGLRecorder.mMissing)
        if (missing == name)
            return nullptr;
    return reinterpret_cast<FARPROC>(&Nothing);
}

} // namespace rec

// Case matters and the search is linear. PUT and the fixture's Slot use the result as an index
// straight away, so names given to them must be in the table.
int EntryIndex(const SDrawGLHooks* hooks, const char* name)
{
    for (int i = 0; i < GL_NUM_ENTRIES; i++)
        if (!strcmp(hooks->mpEntries[i].mpName, name))
            return i;
    return -1;
}

void InstallRecorders(const SDrawGLHooks* hooks, bool onlyRecorders)
{
    // Emptied first, so no entry of a real library or of an earlier set-up stays behind. The group
    // flags are one byte each, hence the plain count as the size.
    memset(hooks->mpSlots, 0, GL_NUM_ENTRIES * sizeof(void*));
    memset(hooks->mpGroups, 0, GLG_COUNT);
    // Must come before the PUT lines, which replace some of these entries with recorders.
    if (!onlyRecorders)
        for (int i = 0; i < GL_NUM_ENTRIES; i++)
            hooks->mpSlots[i] = reinterpret_cast<void*>(&rec::Nothing);
// Turns the function's name into the text to look up, so a recorder must be named exactly like its
// entry.
#define PUT(f) hooks->mpSlots[EntryIndex(hooks, #f)] = reinterpret_cast<void*>(&rec::f)
    PUT(glEnable); PUT(glDisable); PUT(glBlendFunc); PUT(glDepthFunc); PUT(glDepthMask);
    PUT(glPolygonMode); PUT(glAlphaFunc); PUT(glTexParameterf); PUT(glTexParameteri); PUT(glCullFace);
    PUT(glViewport); PUT(glScissor); PUT(glMatrixMode); PUT(glLoadIdentity); PUT(glOrtho);
    PUT(glDepthRange); PUT(glColor4f); PUT(glClearColor); PUT(glClear); PUT(glDrawBuffer); PUT(glFinish);
    PUT(glStencilFunc); PUT(glStencilOp); PUT(glStencilMask); PUT(glClearStencil); PUT(glLightModeli);
    PUT(glPixelStorei); PUT(glTexEnvf); PUT(glBindTexture); PUT(glReadPixels); PUT(glTexImage2D);
    PUT(glGetError); PUT(glGetString); PUT(glGetIntegerv); PUT(wglSwapBuffers); PUT(wglGetProcAddress);
    // With onlyRecorders set these entries stay null. An extension entry found filled afterwards
    // was therefore bound by the driver's own check.
    if (!onlyRecorders)
    {
        PUT(wglSwapIntervalEXT); PUT(glActiveTextureARB); PUT(glClientActiveTextureARB);
        PUT(glTexSubImage2D); PUT(glCompressedTexImage2DARB); PUT(glColorTableEXT); PUT(glGenTextures);
        PUT(glDeleteTextures); PUT(glTexGeni); PUT(glBegin); PUT(glEnd); PUT(glVertex2i); PUT(glVertex3fv);
        PUT(glTexCoord2i); PUT(glTexCoord2f); PUT(glColor4fv); PUT(glDisableClientState);
        PUT(glTexEnvi); PUT(glTexEnvfv); PUT(glCombinerInputNV); PUT(glCombinerOutputNV);
        PUT(glCombinerParameterfvNV); PUT(glCombinerParameteriNV); PUT(glFinalCombinerInputNV);
        PUT(glCombinerStageParameterfvNV); PUT(glGenProgramsNV); PUT(glDeleteProgramsNV); PUT(glBindProgramNV);
        PUT(glLoadProgramNV); PUT(glTrackMatrixNV); PUT(glProgramParameter4fvNV);
        PUT(wglGetCurrentDC); PUT(wglGetCurrentContext); PUT(wglChoosePixelFormatARB); PUT(wglCreatePbufferARB);
        PUT(wglGetPbufferDCARB); PUT(wglReleasePbufferDCARB); PUT(wglDestroyPbufferARB); PUT(wglQueryPbufferARB);
        PUT(wglCreateContext); PUT(wglDeleteContext); PUT(wglShareLists); PUT(wglMakeCurrent);
    }
#undef PUT
    // Only the gathered calls and uploads are dropped. Answers set beforehand, such as
    // mExtensions, mMissing or mnError, stay, so a test may set them before this call.
    gGLRecorder.mCalls.clear();
    gGLRecorder.mUploads.clear();
}
