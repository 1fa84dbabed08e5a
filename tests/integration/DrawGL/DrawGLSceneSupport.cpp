// The scene tests' recorders and fixture.
#include "DrawGLSceneSupport.h"
#include <dlfcn.h>
#include <cstdlib>
#include <cstring>
#include "Engine/App/EngineMain.h"
#include "Engine/App/Variable.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"

// Replaces the driver's GL entry points with recorders and gives each scene test a renderer that
// runs on them. Each recorder appends its call to gGLRecorder, and those that must return a
// result, such as fence tests and depth reads, mostly take it from gSceneAnswers. SetUp prepares
// the system, variables and services; Construct then builds the renderer, installs the recorders
// and marks the renderer open by hand. Effectors and meshes made through the fixture are kept in
// lists that TearDown frees while the driver still exists. Tests read the record back by prefix
// with CallsOf and CountOf.
SSceneAnswers gSceneAnswers;

// Returns null while the module is not loaded or lacks the export. Only a table that was found is
// cached, so a failed lookup is tried again on the next call.
const SDrawGLSceneHooks* SceneHooks()
{
    static const SDrawGLSceneHooks* hooks = nullptr;
    if (!hooks && DrawGLModule().mpHandle)
    {
        auto f = reinterpret_cast<DrawGLSceneHooksFunc>(dlsym(DrawGLModule().mpHandle, "DrawGLSceneHooks"));
        hooks = f ? f() : nullptr;
    }
    return hooks;
}

static void Rec(const char* name, std::initializer_list<double> args = {})
{
    gGLRecorder.mCalls.push_back(Call(name, args));
}

namespace srec {

// Records the first index as well as the call's arguments, which shows where in the batch a draw
// begins: a quad rebased on 4 vertices records 4. The index is read through p as client memory,
// and any type but GL_UNSIGNED_INT is read as 16 bits. A null pointer or an empty draw records 0.
void APIENTRY glDrawElements(GLenum m, GLsizei n, GLenum t, const GLvoid* p)
{
    double first = 0;
    if (p && n > 0)
        first = t == GL_UNSIGNED_INT ? (double)static_cast<const GLuint*>(p)[0]
                                     : (double)static_cast<const GLushort*>(p)[0];
    Rec("glDrawElements", { (double)m, (double)n, (double)t, first });
}
void APIENTRY glArrayElement(GLint i) { Rec("glArrayElement", { (double)i }); }
void APIENTRY glEnableClientState(GLenum a) { Rec("glEnableClientState", { (double)a }); }
// The array pointers record size and stride but leave out the address, which can differ from run
// to run.
void APIENTRY glVertexPointer(GLint s, GLenum t, GLsizei st, const GLvoid*) { Rec("glVertexPointer", { (double)s, (double)st }); }
void APIENTRY glColorPointer(GLint s, GLenum t, GLsizei st, const GLvoid*) { Rec("glColorPointer", { (double)s, (double)st }); }
void APIENTRY glTexCoordPointer(GLint s, GLenum t, GLsizei st, const GLvoid*) { Rec("glTexCoordPointer", { (double)s, (double)st }); }
void APIENTRY glNormalPointer(GLenum t, GLsizei st, const GLvoid*) { Rec("glNormalPointer", { (double)st }); }
void APIENTRY glLockArraysEXT(GLint f, GLsizei n) { Rec("glLockArraysEXT", { (double)f, (double)n }); }
void APIENTRY glUnlockArraysEXT() { Rec("glUnlockArraysEXT"); }
void APIENTRY glColor4ubv(const GLubyte* c) { Rec("glColor4ubv", { (double)c[0], (double)c[1], (double)c[2], (double)c[3] }); }
void APIENTRY glColor3ubv(const GLubyte* c) { Rec("glColor3ubv", { (double)c[0], (double)c[1], (double)c[2] }); }
void APIENTRY glColor3f(GLfloat r, GLfloat g, GLfloat b) { Rec("glColor3f", { r, g, b }); }
void APIENTRY glTexCoord2fv(const GLfloat* v) { Rec("glTexCoord2fv", { v[0], v[1] }); }
void APIENTRY glNormal3fv(const GLfloat* v) { Rec("glNormal3fv", { v[0], v[1], v[2] }); }
void APIENTRY glMultiTexCoord2fARB(GLenum u, GLfloat s, GLfloat t) { Rec("glMultiTexCoord2fARB", { (double)u, s, t }); }
void APIENTRY glVertex3f(GLfloat x, GLfloat y, GLfloat z) { Rec("glVertex3f", { x, y, z }); }
void APIENTRY glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) { Rec("glColorMask", { (double)r, (double)g, (double)b, (double)a }); }
GLboolean APIENTRY glTestFenceNV(GLuint f) { Rec("glTestFenceNV", { (double)f }); return (GLboolean)gSceneAnswers.mbFenceDone; }
void APIENTRY glFinishFenceNV(GLuint f) { Rec("glFinishFenceNV", { (double)f }); }
void APIENTRY glSetFenceNV(GLuint f, GLenum c) { Rec("glSetFenceNV", { (double)f, (double)c }); }
void APIENTRY glGenFencesNV(GLsizei n, GLuint* f)
{
    // The counter is static and SetUp does not reset it, so fence names keep rising from test to
    // test. Expectations should not rely on a fixed name.
    static GLuint next = 500;
    for (GLsizei i = 0; i < n; i++)
        f[i] = next++;
    Rec("glGenFencesNV", { (double)n });
}
// Only the first name is recorded, and it is read without a test, so n must be at least 1.
void APIENTRY glDeleteFencesNV(GLsizei n, const GLuint* f) { Rec("glDeleteFencesNV", { (double)n, (double)f[0] }); }
void* wglAllocateMemoryNV(GLsizei size, GLfloat, GLfloat, GLfloat p)
{
    Rec("wglAllocateMemoryNV", { (double)size, p });
    // A request above mnAGPLimit fails with null, which lets a test play a card short of memory:
    // with a limit of 1000, 1000 bytes succeed and 1001 fail. The block comes from calloc because
    // wglFreeMemoryNV hands it to free.
    return (size_t)size <= gSceneAnswers.mnAGPLimit ? calloc(1, (size_t)size) : nullptr;
}
void wglFreeMemoryNV(void* m) { Rec("wglFreeMemoryNV"); free(m); }
void APIENTRY glVertexArrayRangeNV(GLsizei n, const GLvoid*) { Rec("glVertexArrayRangeNV", { (double)n }); }
// A spot direction has only three components, so v[3] is not read for it and 0 is recorded in its
// place.
void APIENTRY glLightfv(GLenum l, GLenum p, const GLfloat* v) { Rec("glLightfv", { (double)l, (double)p, v[0], v[1], v[2], p == GL_SPOT_DIRECTION ? 0.0 : v[3] }); }
void APIENTRY glLightf(GLenum l, GLenum p, GLfloat v) { Rec("glLightf", { (double)l, (double)p, v }); }
void APIENTRY glLightModelfv(GLenum p, const GLfloat* v) { Rec("glLightModelfv", { (double)p, v[0], v[1], v[2], v[3] }); }
void APIENTRY glMaterialfv(GLenum f, GLenum p, const GLfloat* v) { Rec("glMaterialfv", { (double)f, (double)p, v[0], v[1], v[2], v[3] }); }
void APIENTRY glMaterialf(GLenum f, GLenum p, GLfloat v) { Rec("glMaterialf", { (double)f, (double)p, v }); }
void APIENTRY glFogi(GLenum p, GLint v) { Rec("glFogi", { (double)p, (double)v }); }
void APIENTRY glFogf(GLenum p, GLfloat v) { Rec("glFogf", { (double)p, v }); }
void APIENTRY glFogfv(GLenum p, const GLfloat* v) { Rec("glFogfv", { (double)p, v[0], v[1], v[2], v[3] }); }
void APIENTRY glHint(GLenum t, GLenum m) { Rec("glHint", { (double)t, (double)m }); }
void APIENTRY glClipPlane(GLenum p, const GLdouble* e) { Rec("glClipPlane", { (double)p, e[0], e[1], e[2], e[3] }); }
// Two elements stand for the whole matrix: in GL's column order m[0] is the x scale term and m[14]
// the z translation.
void APIENTRY glLoadMatrixf(const GLfloat* m) { Rec("glLoadMatrixf", { m[0], m[14] }); }
void APIENTRY glPointSize(GLfloat s) { Rec("glPointSize", { s }); }
void APIENTRY glLineWidth(GLfloat s) { Rec("glLineWidth", { s }); }
// List names come from gSceneAnswers, so its reset in SetUp restarts the numbering for each test,
// unlike the fence names.
GLuint APIENTRY glGenLists(GLsizei n) { Rec("glGenLists", { (double)n }); return gSceneAnswers.mnNextList++; }
void APIENTRY glNewList(GLuint l, GLenum m) { Rec("glNewList", { (double)l, (double)m }); }
void APIENTRY glEndList() { Rec("glEndList"); }
void APIENTRY glCallList(GLuint l) { Rec("glCallList", { (double)l }); }
void APIENTRY glDeleteLists(GLuint l, GLsizei n) { Rec("glDeleteLists", { (double)l, (double)n }); }
void APIENTRY glPolygonOffset(GLfloat f, GLfloat u) { Rec("glPolygonOffset", { f, u }); }
void APIENTRY glShadeModel(GLenum m) { Rec("glShadeModel", { (double)m }); }
void APIENTRY glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, GLvoid* p)
{
    Rec("glReadPixels", { (double)x, (double)y, (double)w, (double)h, (double)f, (double)t });
    // A depth read stores a single float whatever w and h say, so p needs room for one value only.
    // Reads of other formats leave the buffer as it was.
    if (p && f == GL_DEPTH_COMPONENT)
        *static_cast<float*>(p) = gSceneAnswers.mDepth;
}

} // namespace srec

void InstallSceneRecorders(const SDrawGLHooks* hooks)
{
    // The basic recorders go in first, so that those below replace them wherever both cover the
    // same entry.
    InstallRecorders(hooks);
// The one name gives both the slot looked up and the function stored there, so the two cannot
// drift apart. The cast drops the signature, so the compiler will not notice a recorder whose
// parameters differ from the real entry's.
#define PUT(f) hooks->mpSlots[EntryIndex(hooks, #f)] = reinterpret_cast<void*>(&srec::f)
    PUT(glDrawElements); PUT(glArrayElement); PUT(glEnableClientState); PUT(glVertexPointer);
    PUT(glColorPointer); PUT(glTexCoordPointer); PUT(glNormalPointer); PUT(glLockArraysEXT);
    PUT(glUnlockArraysEXT); PUT(glColor4ubv); PUT(glColor3ubv); PUT(glColor3f); PUT(glTexCoord2fv);
    PUT(glNormal3fv); PUT(glMultiTexCoord2fARB); PUT(glVertex3f); PUT(glColorMask); PUT(glTestFenceNV); PUT(glFinishFenceNV);
    PUT(glSetFenceNV); PUT(glGenFencesNV); PUT(glDeleteFencesNV); PUT(wglAllocateMemoryNV);
    PUT(wglFreeMemoryNV); PUT(glVertexArrayRangeNV); PUT(glLightfv); PUT(glLightf); PUT(glLightModelfv);
    PUT(glMaterialfv); PUT(glMaterialf); PUT(glFogi); PUT(glFogf); PUT(glFogfv); PUT(glHint);
    PUT(glClipPlane); PUT(glLoadMatrixf); PUT(glPointSize); PUT(glLineWidth); PUT(glGenLists);
    PUT(glNewList); PUT(glEndList); PUT(glCallList); PUT(glDeleteLists); PUT(glPolygonOffset);
    PUT(glShadeModel); PUT(glReadPixels);
#undef PUT
    // Starts the record empty, without anything logged during installation.
    gGLRecorder.mCalls.clear();
}

std::vector<std::string> CallsOf(const std::string& prefix)
{
    std::vector<std::string> out;
    // The match is anchored at the start of the text. One GL name can begin another, so "glFogf"
    // also picks up glFogfv; a longer prefix is needed to tell them apart.
    for (const SGLCall& c : gGLRecorder.mCalls)
        if (c.mText.rfind(prefix, 0) == 0)
            out.push_back(c.mText);
    return out;
}

int CountOf(const std::string& prefix) { return (int)CallsOf(prefix).size(); }

// Two triangles sharing the diagonal from corner 0 to corner 2, which fits the corner order that
// Quad produces.
const uint32_t kQuadIndices[6] = { 0, 1, 2, 0, 2, 3 };

// The corners run round the rectangle from (x0, y0) by way of (x1, y0). Texture and lightmap
// coordinates both span 0 to 1, and the color has all bits set, so it leaves a modulated texture
// unchanged.
std::vector<STestVertex> Quad(float x0, float y0, float x1, float y1, float z)
{
    return {
        { { x0, y0, z }, { 0, 0 }, { 0, 0 }, 0xFFFFFFFFu },
        { { x1, y0, z }, { 1, 0 }, { 1, 0 }, 0xFFFFFFFFu },
        { { x1, y1, z }, { 1, 1 }, { 1, 1 }, 0xFFFFFFFFu },
        { { x0, y1, z }, { 0, 1 }, { 0, 1 }, 0xFFFFFFFFu },
    };
}

void DrawGLScene::SetUp()
{
    // A failed ASSERT returns from SetUp at once, so nothing below runs without both hook tables.
    ASSERT_NE(H, nullptr);
    ASSERT_NE(S, nullptr) << "no scene hooks in the driver's test build";
    gpSystem = &mSystem;
    RegisterVideoVariables();
    FillTestServices(&mServices);
    snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "DrawGL.Opengl32");
    // Fresh objects keep calls and answers set by one test from leaking into the next.
    gGLRecorder = SGLRecorder();
    gSceneAnswers = SSceneAnswers();
}

void DrawGLScene::TearDown()
{
    // Elements and effectors were allocated inside the driver module, so they go back through its
    // hooks, and before the renderer is deleted.
    for (CRendElement* e : mElements)
        S->DeleteElement(e);
    for (SEffector* ef : mEffectors)
        S->FreeEffector(ef);
    if (mpRender)
    {
        S->SetWorld(-1, nullptr);
        // The frame definition is a global of the driver and outlives the test, so it must not
        // keep pointers to lights or entities that the test set up.
        S->mpFrameDef->mpDLights = nullptr;
        S->mpFrameDef->mnNumDLights = 0;
        S->mpFrameDef->mpEntities = nullptr;
        S->mpFrameDef->mnNumEntities = 0;
        // The driver may throw a C string while closing. Catching it here lets the delete and the
        // resets below still run.
        try
        {
            S->FreeRB();
            // Construct set this flag by hand without a real open, so it is cleared before mfClose
            // runs, and the window and library are dropped separately.
            if (R)
                R->mbOpen = 0;
            if (R && !R->mbOpen)
                H->DropWindowAndLibrary();
            mpRender->mfClose(0);
        }
        catch (const char*)
        {
        }
        delete mpRender;
    }
    // Variables that tests change go back to their defaults, or the next test would inherit them.
    // This must happen before they are unregistered; names that are not found are skipped.
    for (const char* v : { "gl_RB_Verts", "gl_RB_Tris", "gl_Primitives", "r_NoDraw", "r_FogNoTess", "r_TwoPartFog",
                           "r_NoFog", "gl_Log", "gl_NoHWfog", "r_SmoothDlights", "r_DetailNums", "r_HWLights",
                           "gl_PreBuildGeometry", "r_CoronaFade", "r_SkyFlat", "r_UseMultitexture",
                           "GL_EXT_Compiled_Vertex_Array" })
        if (CVariable* var = FindVariable(v))
            SetVariable(v, var->mpDefault);
    UnregisterVideoVariables();
    gpSystem = mpSavedSystem;
}

void DrawGLScene::Construct()
{
    mpRender = DrawGLModule().mpConstruct(1, mArgv, &mServices);
    ASSERT_NE(mpRender, nullptr);
    R = H->Renderer();
    RB = S->mpRB;
    // The recorders must be in place before the effector setup and buffer allocation below, so
    // that GL calls made there reach them.
    InstallSceneRecorders(H);
    // These fields stand in for what opening a window would set: a 640 x 480 view with 8 stencil
    // bits and a zero render state.
    R->mbOpen = 1;
    R->mnWidth = 640;
    R->mnHeight = 480;
    R->mnStencilBits = 8;
    R->mnCurState = 0;
    S->InitEffectors();
    // A white texture record for the passes (no texture set is loaded here).
    if (!R->mpWhiteTex)
    {
        STexPic* tp = H->TextureInfoForName("T00/white", -1, 0, nullptr);
        tp->mbLoaded = 1;
        tp->mnWidth = tp->mnHeight = 8;
        // The GL name is made up from the record's index, so index 3 gives 259; no texture is
        // uploaded.
        tp->mnGLName = 256 + (unsigned)tp->mnIndex;
        // The texture count must cover the new record: index 5 with a count of 4 raises it to 6,
        // while a count already above the index stays.
        if (tp->mnIndex >= *H->mpNumTextures)
            *H->mpNumTextures = tp->mnIndex + 1;
        R->mpWhiteTex = tp;
    }
    Realloc();
    // Messages and GL calls from the construction are dropped, so a test sees only what it causes
    // itself.
    mSystem.Clear();
    gGLRecorder.mCalls.clear();
}

// Rebuilds the render buffer, for instance after a test has changed its size variables. A negative
// chunks keeps the current chunk count, while 0 is applied as a count. The counters restart from
// their initial values.
void DrawGLScene::Realloc(int chunks)
{
    S->FreeRB();
    if (chunks >= 0)
        RB->nVARChunks = chunks;
    mpRender->mfRB_Alloc();
    *S->mpCounters = SRBCounters();
}

// The fixture owns the effector and frees it in TearDown, so a test must not free it as well.
SEffector* DrawGLScene::Effector(const char* name, int sort, int layout)
{
    SEffector* ef = S->NewEffector(name, sort, layout, 0);
    EXPECT_NE(ef, nullptr);
    mEffectors.push_back(ef);
    return ef;
}

CRendElement* DrawGLScene::Mesh(const std::vector<STestVertex>& v, const std::vector<uint32_t>& idx, int flags,
                                int check)
{
    CRendElement* e = S->NewMesh(v.data(), (int)v.size(), idx.data(), (int)idx.size(), flags, check);
    // Listed for deletion in TearDown; a test that deleted the element itself would cause a second
    // delete.
    mElements.push_back(e);
    return e;
}

CRendElement* DrawGLScene::QuadMesh(float x0, float y0, float x1, float y1)
{
    return Mesh(Quad(x0, y0, x1, y1), std::vector<uint32_t>(kQuadIndices, kQuadIndices + 6));
}

// Adds the fog, object and flag fields to the effector's own key: a draw key of 0x20000180 with
// flag 1 and the rest 0 gives 0x20000181. The values are ORed in without masks, so one too wide
// for its field spills into its neighbor.
uint32_t DrawGLScene::Key(SEffector* ef, int fog, int object, int flag)
{
    return ef->mnDrawKey | ((uint32_t)fog << RI_FOG_SHIFT) | ((uint32_t)object << RI_ENTITY_SHIFT) | (uint32_t)flag;
}
