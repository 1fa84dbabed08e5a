// The logging layer of gl_Log 2: a wrapper of the same signature for every
// entry of the GL table, which writes the call's line to OpenGL.log and then
// calls the real function through the saved table.
#define NORVA_GL_NO_CALLS 1
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLLog.h"
#include <cstddef>
#include <cstring>

// Puts a logging function in front of each loaded GL entry and takes it away again. One index ties
// everything together: entry i has its slot in gGL, its name in gGLEntries, its wrapper in
// gLogWrappers and its real pointer in gSavedGL. A call through a wrapped slot reaches
// SWrapper::Call, which has SLine write the text and then jumps through gSavedGL. So a real
// pointer must be saved before its wrapper can be called, and a wrapper must never be saved as a
// real pointer. mfSwitchGLLog swaps the whole table, and gfGLLogFollowTable wraps what a later
// refill has put there.
static void* gSavedGL[GL_NUM_ENTRIES];
static int   gnGLLogLayer = 0;

// ---------------------------------------------------------------- enumerant names

namespace {

struct SEnumName
{
    GLenum      mnValue;
    const char* mpName;
};

// The # operator takes the argument unexpanded, so EN(GL_LINES) gives the number 1 and the text
// "GL_LINES" from a single spelling.
#define EN(e) { e, #e }

// Each kind of argument has its own table because GL values repeat between kinds: 0 is GL_POINTS
// here but GL_ZERO for a blend factor, and 1 is GL_LINES here but GL_ONE there.
const SEnumName gPrimitives[] = { EN(GL_POINTS), EN(GL_LINES), EN(GL_LINE_LOOP), EN(GL_LINE_STRIP),
    EN(GL_TRIANGLES), EN(GL_TRIANGLE_STRIP), EN(GL_TRIANGLE_FAN), EN(GL_QUADS), EN(GL_QUAD_STRIP),
    EN(GL_POLYGON) };
const SEnumName gFaces[] = { EN(GL_FRONT), EN(GL_BACK), EN(GL_FRONT_AND_BACK) };
const SEnumName gCompares[] = { EN(GL_NEVER), EN(GL_LESS), EN(GL_EQUAL), EN(GL_LEQUAL), EN(GL_GREATER),
    EN(GL_NOTEQUAL), EN(GL_GEQUAL), EN(GL_ALWAYS) };
const SEnumName gAccums[] = { EN(GL_ACCUM), EN(GL_LOAD), EN(GL_RETURN), EN(GL_MULT), EN(GL_ADD) };
const SEnumName gBlends[] = { EN(GL_ZERO), EN(GL_ONE), EN(GL_SRC_COLOR), EN(GL_ONE_MINUS_SRC_COLOR),
    EN(GL_SRC_ALPHA), EN(GL_ONE_MINUS_SRC_ALPHA), EN(GL_DST_ALPHA), EN(GL_ONE_MINUS_DST_ALPHA),
    EN(GL_DST_COLOR), EN(GL_ONE_MINUS_DST_COLOR), EN(GL_SRC_ALPHA_SATURATE) };
const SEnumName gStencilOps[] = { EN(GL_ZERO), EN(GL_KEEP), EN(GL_REPLACE), EN(GL_INCR), EN(GL_DECR) };
const SEnumName gCaps[] = { EN(GL_POINT_SMOOTH), EN(GL_LINE_SMOOTH), EN(GL_LINE_STIPPLE),
    EN(GL_POLYGON_STIPPLE), EN(GL_CULL_FACE), EN(GL_LIGHTING), EN(GL_COLOR_MATERIAL), EN(GL_FOG),
    EN(GL_DEPTH_TEST), EN(GL_STENCIL_TEST), EN(GL_ALPHA_TEST), EN(GL_DITHER), EN(GL_BLEND),
    EN(GL_INDEX_LOGIC_OP), EN(GL_COLOR_LOGIC_OP), EN(GL_SCISSOR_TEST), EN(GL_TEXTURE_1D), EN(GL_TEXTURE_2D),
    EN(GL_CLIP_PLANE0), EN(GL_CLIP_PLANE1), EN(GL_CLIP_PLANE2), EN(GL_CLIP_PLANE3), EN(GL_CLIP_PLANE4),
    EN(GL_CLIP_PLANE5), EN(GL_LIGHT0), EN(GL_LIGHT1), EN(GL_LIGHT2), EN(GL_LIGHT3), EN(GL_LIGHT4),
    EN(GL_LIGHT5), EN(GL_LIGHT6), EN(GL_LIGHT7), EN(GL_POLYGON_OFFSET_FILL), EN(GL_VERTEX_ARRAY),
    EN(GL_NORMAL_ARRAY), EN(GL_COLOR_ARRAY), EN(GL_TEXTURE_COORD_ARRAY) };
const SEnumName gArrays[] = { EN(GL_VERTEX_ARRAY), EN(GL_NORMAL_ARRAY), EN(GL_COLOR_ARRAY),
    EN(GL_TEXTURE_COORD_ARRAY), EN(GL_VERTEX_ARRAY_RANGE_NV) };
const SEnumName gTypes[] = { EN(GL_BYTE), EN(GL_UNSIGNED_BYTE), EN(GL_SHORT), EN(GL_UNSIGNED_SHORT),
    EN(GL_INT), EN(GL_UNSIGNED_INT), EN(GL_FLOAT), EN(GL_DOUBLE) };
const SEnumName gMatrices[] = { EN(GL_MODELVIEW), EN(GL_PROJECTION), EN(GL_TEXTURE) };
const SEnumName gListModes[] = { EN(GL_COMPILE), EN(GL_COMPILE_AND_EXECUTE) };
const SEnumName gUnits[] = { EN(GL_TEXTURE0_ARB), EN(GL_TEXTURE1_ARB), EN(GL_TEXTURE2_ARB),
    EN(GL_TEXTURE3_ARB) };
const SEnumName gFences[] = { EN(GL_ALL_COMPLETED_NV) };

#undef EN

// The table's length is deduced from the array, so a table can grow without a count to update. The
// first match wins, and the result is a string literal that nobody has to free.
template <size_t N>
const char* Name(const SEnumName (&table)[N], GLenum value)
{
    for (const SEnumName& e : table)
        if (e.mnValue == value)
            return e.mpName;
    return "Unknown";
}

// ---------------------------------------------------------------- lines

#define ENTRY_AT(name) (int)(offsetof(SGLFuncs, name) / sizeof(void*))

// The line of an entry: its name alone, unless a specialisation below shows
// the arguments too.
template <int I>
struct SLine
{
    // Takes arguments of any number and type and ignores them, so an entry without a LINE_AT of
    // its own still compiles and logs its name.
    template <class... A>
    static void Write(A...) { gpRenderer->mfLog("%s\n", gGLEntries[I].mpName); }
};

// Works just where an I_ is in scope, which LINE_AT provides inside each Write; it fills the first
// %s of the format.
#define N_ gGLEntries[I_].mpName

} // namespace

// Each specialisation names its entry's index I_ for the name.
#define LINE_AT(entry, params, fmt, ...)                                \
    template <>                                                         \
    struct SLine<ENTRY_AT(entry)>                                       \
    {                                                                   \
        static void Write params                                        \
        {                                                               \
            enum { I_ = ENTRY_AT(entry) };                              \
            gpRenderer->mfLog(fmt, N_, ##__VA_ARGS__);                  \
        }                                                               \
    };

namespace {

// These specialisations must stand before gLogWrappers, which instantiates SLine for every entry;
// one declared after that use would be ill-formed. The parameters must accept the entry's own
// arguments in number and type. Pointer arguments are left unnamed and shown as MEM, so the
// caller's memory is not read. As an example, glBegin(GL_TRIANGLES) writes "glBegin
// (GL_TRIANGLES)".
LINE_AT(glBegin, (GLenum m), "%s (%s)\n", Name(gPrimitives, m))
LINE_AT(glCullFace, (GLenum m), "%s (%s)\n", Name(gFaces, m))
LINE_AT(glDepthFunc, (GLenum f), "%s (%s)\n", Name(gCompares, f))
LINE_AT(glEnable, (GLenum c), "%s (%s)\n", gfGLCapName(c))
LINE_AT(glDisable, (GLenum c), "%s (%s)\n", gfGLCapName(c))
LINE_AT(glEnableClientState, (GLenum a), "%s (%s)\n", Name(gArrays, a))
LINE_AT(glDisableClientState, (GLenum a), "%s (%s)\n", Name(gArrays, a))
LINE_AT(glMatrixMode, (GLenum m), "%s (%s)\n", Name(gMatrices, m))
LINE_AT(glActiveTextureARB, (GLenum u), "%s (%s)\n", Name(gUnits, u))
LINE_AT(glClientActiveTextureARB, (GLenum u), "%s (%s)\n", Name(gUnits, u))
LINE_AT(glAccum, (GLenum o, GLfloat v), "%s (%s, %f)\n", Name(gAccums, o), (double)v)
LINE_AT(glAlphaFunc, (GLenum f, GLclampf r), "%s (%s, %f)\n", Name(gCompares, f), (double)r)
LINE_AT(glBlendFunc, (GLenum s, GLenum d), "%s (%s, %s)\n", Name(gBlends, s), Name(gBlends, d))
LINE_AT(glStencilFunc, (GLenum f, GLint r, GLuint m), "%s (%s, %d, 0x%x)\n", Name(gCompares, f), r, m)
LINE_AT(glStencilOp, (GLenum a, GLenum b, GLenum c), "%s (%s, %s, %s)\n", Name(gStencilOps, a),
        Name(gStencilOps, b), Name(gStencilOps, c))
LINE_AT(glNewList, (GLuint l, GLenum m), "%s (%d, %s)\n", (int)l, Name(gListModes, m))
LINE_AT(glSetFenceNV, (GLuint f, GLenum c), "%s (%d, %s)\n", (int)f, Name(gFences, c))
LINE_AT(glDrawElements, (GLenum m, GLsizei n, GLenum t, const void*), "%s (%s, %d, %s, MEM)\n",
        Name(gPrimitives, m), n, Name(gTypes, t))
LINE_AT(glColorPointer, (GLint s, GLenum t, GLsizei st, const void*), "%s (%d, %s, %d, MEM)\n", s,
        Name(gTypes, t), st)
LINE_AT(glTexCoordPointer, (GLint s, GLenum t, GLsizei st, const void*), "%s (%d, %s, %d, MEM)\n", s,
        Name(gTypes, t), st)
LINE_AT(glVertexPointer, (GLint s, GLenum t, GLsizei st, const void*), "%s (%d, %s, %d, MEM)\n", s,
        Name(gTypes, t), st)
LINE_AT(glNormalPointer, (GLenum t, GLsizei st, const void*), "%s (%s, %d, MEM)\n", Name(gTypes, t), st)
LINE_AT(glDeleteTextures, (GLsizei n, const GLuint*), "%s (%d, MEM)\n", n)
LINE_AT(glArrayElement, (GLint i), "%s (0x%x)\n", (unsigned)i)
LINE_AT(glCallList, (GLuint l), "%s (0x%x)\n", l)
LINE_AT(glClear, (GLbitfield m), "%s (0x%x)\n", m)
LINE_AT(glStencilMask, (GLuint m), "%s (0x%x)\n", m)
LINE_AT(glBindTexture, (GLenum t, GLuint n), "%s (0x%x, 0x%x)\n", t, n)
LINE_AT(glDepthMask, (GLboolean b), "%s (%d)\n", b ? 1 : 0)
LINE_AT(glFinishFenceNV, (GLuint f), "%s (%d)\n", (int)f)
LINE_AT(wglSwapIntervalEXT, (int i), "%s (%d)\n", i)
LINE_AT(glLockArraysEXT, (GLint f, GLsizei n), "%s (%d, %d)\n", f, n)
LINE_AT(glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), "%s (%d, %d, %d, %d)\n", r ? 1 : 0,
        g ? 1 : 0, b ? 1 : 0, a ? 1 : 0)
LINE_AT(glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), "%s (%d, %d, %d, %d)\n", x, y, w, h)
LINE_AT(glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), "%s (%d, %d, %d, %d)\n", x, y, w, h)
LINE_AT(glTexCoord2f, (GLfloat s, GLfloat t), "%s (%f, %f)\n", (double)s, (double)t)
LINE_AT(glPolygonOffset, (GLfloat f, GLfloat u), "%s (%f, %f)\n", (double)f, (double)u)
LINE_AT(glDepthRange, (GLclampd n, GLclampd f), "%s (%f, %f)\n", n, f)
LINE_AT(glColor3f, (GLfloat r, GLfloat g, GLfloat b), "%s (%f, %f, %f)\n", (double)r, (double)g, (double)b)
LINE_AT(glNormal3f, (GLfloat x, GLfloat y, GLfloat z), "%s (%f, %f, %f)\n", (double)x, (double)y, (double)z)
LINE_AT(glScalef, (GLfloat x, GLfloat y, GLfloat z), "%s (%f, %f, %f)\n", (double)x, (double)y, (double)z)
LINE_AT(glNormal3d, (GLdouble x, GLdouble y, GLdouble z), "%s (%f, %f, %f)\n", x, y, z)
LINE_AT(glScaled, (GLdouble x, GLdouble y, GLdouble z), "%s (%f, %f, %f)\n", x, y, z)
LINE_AT(glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), "%s (%f, %f, %f, %f)\n", (double)r,
        (double)g, (double)b, (double)a)
LINE_AT(glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), "%s (%f, %f, %f, %f)\n", (double)r,
        (double)g, (double)b, (double)a)
LINE_AT(glClearAccum, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), "%s (%f, %f, %f, %f)\n", (double)r,
        (double)g, (double)b, (double)a)
LINE_AT(glClearDepth, (GLclampd d), "%s (%f)\n", d)

// ---------------------------------------------------------------- wrappers

template <int I, class F>
struct SWrapper;

// Matching the pointer type splits it into return type and arguments, from which Call gets the
// same signature. APIENTRY has to match as well: on 32-bit Windows it decides who cleans the
// stack, and a mismatch would unbalance it.
template <int I, class R, class... A>
struct SWrapper<I, R (APIENTRY*)(A...)>
{
    static R APIENTRY Call(A... args)
    {
        // Written before the real call, so the line of a call that does not come back has already
        // been handed to the log.
        SLine<I>::Write(args...);
        // Returning the call's result directly also compiles when R is void, so one template
        // serves both kinds. The saved pointer must not be null here.
        return reinterpret_cast<R (APIENTRY*)(A...)>(gSavedGL[I])(args...);
    }
};

#define GL_GROUP(group)
// The signature comes from the member of SGLFuncs, not from the type in the list, so core and
// extension entries can share this one expansion.
#define GL_CORE(name) reinterpret_cast<void*>(&SWrapper<ENTRY_AT(name), decltype(SGLFuncs::name)>::Call),
#define GL_FUNC(group, name, type) GL_CORE(name)
// Built from the same list as SGLFuncs, so wrapper i belongs to slot i. Naming each Call here is
// also what makes the compiler generate it.
void* const gLogWrappers[GL_NUM_ENTRIES] =
{
#include "RenderDll/DrawGL_dll/GLFuncs.h"
};
#undef GL_GROUP
#undef GL_CORE
#undef GL_FUNC

} // namespace

const char* gfGLCapName(GLenum cap)
{
    // A capability that is not in gCaps, such as GL_NORMALIZE, comes out as "Unknown" in the log;
    // the GL call itself still gets the real value.
    return Name(gCaps, cap);
}

// ---------------------------------------------------------------- switching

void CRender3DOpenGL::mfSwitchGLLog(int on)
{
    // Needed for more than speed. A second switch-on would save the wrappers as the real
    // functions, and each would then call itself without end; a switch-off before any switch-on
    // would fill the table with the nulls of gSavedGL.
    if (on == gnGLLogLayer)
        return;
    gnGLLogLayer = on;
    void** slots = GLEntrySlots();
    for (int i = 0; i < GL_NUM_ENTRIES; i++)
    {
        if (on)
        {
            gSavedGL[i] = slots[i];
            // A null entry stays null, so code that tests a pointer to see whether the function
            // exists gets the same answer with the layer in.
            slots[i] = slots[i] ? gLogWrappers[i] : nullptr;
        }
        else
            slots[i] = gSavedGL[i];
    }
}

void gfGLLogFollowTable()
{
    // With the layer out the table is meant to hold the real functions, and the next switch-on
    // saves them itself.
    if (!gnGLLogLayer)
        return;
    void** slots = GLEntrySlots();
    for (int i = 0; i < GL_NUM_ENTRIES; i++)
    {
        // Slots that already hold their wrapper keep the pointer saved earlier; saving the wrapper
        // over it would make it call itself. This also makes a repeated call harmless.
        if (!slots[i] || slots[i] == gLogWrappers[i])
            continue;
        gSavedGL[i] = slots[i];
        slots[i] = gLogWrappers[i];
    }
}

void gfGLLogClearSaved()
{
    // The layer flag and the table are left as they are. Until the entries are bound and saved
    // again, a wrapper still in a slot would jump through null, and a switch-off would write nulls
    // into the table.
    memset(gSavedGL, 0, sizeof gSavedGL);
}

int gfGLLogLayer()
{
    return gnGLLogLayer;
}

void* gfGLLogWrapper(int entry)
{
    // The wrapper is returned whether or not the layer is in, so it serves for comparing with a
    // slot; calling it needs a saved pointer for that entry.
    return entry >= 0 && entry < GL_NUM_ENTRIES ? gLogWrappers[entry] : nullptr;
}
