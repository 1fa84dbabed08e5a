// Trees through display lists or vertex-array strips, point and line
// particles, and the corona depth test.
#include "RenderDll/DrawGL_dll/GLRERender.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// Draws tree leaves and branches and emitter particles, and reads the depth buffer to fade
// coronas. Each tree element has one routine for its vertices, used both to compile a display list
// in mfBuildGeometry and to draw directly in mfDraw, which takes the list if it exists and
// CV_gl_PreBuildGeometry is on. Lists hold no pass state, so texture and blending are set at each
// draw. For branches, pointers are set before the arrays are locked, and the unlock follows the
// strips.
static const char* const kModule = "RENDERDLL\\DrawGL_dll\\GLRERender";

static void CheckStrips(const CREBranches* b, int line)
{
    // Each strip has two indices per side plus two to close the ring: 6 sides give 14, so 28
    // indices are two strips and 30 are an error. The stride is tested first because a 0 would
    // divide by zero.
    int stride = 2 * b->mnSides + 2;
    int size = b->mStripIndices.mnUse;
    if (stride <= 0 || size % stride != 0)
        gpSystem->mfFatal("Assert: Norva fatal error <%s>. Module: <%s>. Line: %d", "(size%stride)==0", kModule,
                          line);
}

static void BranchArrays(CREBranches* b)
{
    glTexCoordPointer(2, GL_FLOAT, 0, b->mTexCoords.mpData);
    glNormalPointer(GL_FLOAT, 0, b->mNormals.mpData);
}

static void DrawStrips(CREBranches* b)
{
    int stride = 2 * b->mnSides + 2;
    for (int i = 0; i < b->mStripIndices.mnUse; i += stride)
        glDrawElements(GL_TRIANGLE_STRIP, stride, GL_UNSIGNED_INT, b->mStripIndices.mpData + i);
}

static void EnableBranchArrays(CREBranches* b)
{
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // GL_VERTEX_ARRAY is not switched on here, so it must already be on. The lock comes last, when
    // all pointers are set.
    glVertexPointer(3, GL_FLOAT, 0, b->mVerts.mpData);
    if (glLockArraysEXT)
        glLockArraysEXT(0, b->mVerts.mnUse);
}

static void DisableBranchArrays()
{
    if (glUnlockArraysEXT)
        glUnlockArraysEXT();
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void CREBranches::mfBuildGeometry()
{
    mnList = (int)glGenLists(1);
    glNewList((GLuint)mnList, GL_COMPILE);
    BranchArrays(this);
    // A colour array left on by other drawing would be read by glDrawElements too. Client state
    // calls are executed at once and not compiled; the list keeps the vertices read through the
    // arrays.
    glDisableClientState(GL_COLOR_ARRAY);
    EnableBranchArrays(this);
    CheckStrips(this, __LINE__);
    DrawStrips(this);
    DisableBranchArrays();
    glEndList();
}

CRendElement* CRender3DOpenGL::mfCreateRendElement(int kind)
{
    if (kind == eRE_Leaves)
        return new CRELeaves;
    if (kind == eRE_Branches)
        return new CREBranches;
    return CRender3D::mfCreateRendElement(kind);
}

static int BindPass(SEfPass* pass)
{
    // Only the first layer is bound. A non-zero result also tells the caller that the pass is not
    // null.
    STexLayer* layer = pass && pass->mLayers.mnUse > 0 ? pass->mLayers.mpData[0] : nullptr;
    return layer ? layer->mfBindTexture(0, -1) : 0;
}

int CREBranches::mfDraw(SEffector*, SEfPass* pass)
{
    CRender3DOpenGL* r = gpRendererGL;
    glDisableClientState(GL_COLOR_ARRAY);
    if (mnList && CV_gl_PreBuildGeometry.mnValue)
    {
        if (!BindPass(pass))
            return 0;
        r->mfSetTexEnv(1, 0);
        r->mfState(pass->mnBlend);
        glCallList((GLuint)mnList);
        return 1;
    }
    BranchArrays(this);
    EnableBranchArrays(this);
    if (!BindPass(pass))
    {
        // The arrays are already locked at this point, so leaving must undo that as well.
        DisableBranchArrays();
        return 0;
    }
    r->mfSetTexEnv(1, 0);
    r->mfState(pass->mnBlend);
    CheckStrips(this, __LINE__);
    DrawStrips(this);
    DisableBranchArrays();
    return 1;
}

CREBranches::~CREBranches()
{
    // The ring came from gpMalloc and is left alone when that allocator is gone.
    if (mpRing && gpMalloc)
        gpMalloc->Free(mpRing);
    mpRing = nullptr;
    if (mnList && glDeleteLists)
        glDeleteLists((GLuint)mnList, 1);
    mTriIndices.mfFree();
    mStripIndices.mfFree();
    mTexCoords.mfFree();
    mNormals.mfFree();
    mVerts.mfFree();
}

static void LeafQuads(CRELeaves* l)
{
    glBegin(GL_QUADS);
    for (int leaf = 0; leaf < l->mnLeaves; leaf++)
    {
        // Stops at the first leaf without a normal or a full set of four corners, colours and
        // coordinates: leaf 2 needs normal 2 and entries 8 to 11. The break still reaches glEnd.
        if (leaf >= l->mNormals.mnUse || 4 * leaf + 3 >= l->mCorners.mnUse || 4 * leaf + 3 >= l->mColors.mnUse ||
            4 * leaf + 3 >= l->mTexCoords.mnUse)
            break;
        glNormal3fv(l->mNormals.mpData[leaf].v);
        for (int c = 4 * leaf; c < 4 * leaf + 4; c++)
        {
            glTexCoord2fv(l->mTexCoords.mpData[c].v);
            glColor3ubv(l->mColors.mpData[c].v);
            glVertex3fv(l->mCorners.mpData[c].v);
        }
    }
    glEnd();
}

void CRELeaves::mfBuildGeometry()
{
    mnList = (int)glGenLists(1);
    glNewList((GLuint)mnList, GL_COMPILE);
    LeafQuads(this);
    glEndList();
}

int CRELeaves::mfDraw(SEffector*, SEfPass* pass)
{
    CRender3DOpenGL* r = gpRendererGL;
    if (!BindPass(pass))
        return 0;
    r->mfState(pass->mnBlend);
    r->mfSetTexEnv(1, 0);
    if (mnList && CV_gl_PreBuildGeometry.mnValue)
        glCallList((GLuint)mnList);
    else
        LeafQuads(this);
    return 1;
}

CRELeaves::~CRELeaves()
{
    if (mnList && glDeleteLists)
        glDeleteLists((GLuint)mnList, 1);
    mSpare.mfFree();
    mTexCoords.mfFree();
    mColors.mfFree();
    mNormals.mfFree();
    mCorners.mfFree();
}

int CRender3DOpenGL::mfDrawParticles(SParticleEmitter* spray, int)
{
    if (!spray)
        return 0;
    SRenderBuf& rb = gRenderBuf;
    SEfPass*    pass = rb.pPasses && rb.nPasses > 0 ? &rb.pPasses[0] : nullptr;
    if (pass)
    {
        // The result is ignored: without a texture the particles are still drawn.
        BindPass(pass);
        mfState(pass->mnBlend);
    }
    bool lines = spray->mnDrawType == PDT_Lines;
    bool smooth = (spray->mnFlags & 1) != 0;
    bool sized = spray->mSize != 0;
    if (smooth)
    {
        glEnable(lines ? GL_LINE_SMOOTH : GL_POINT_SMOOTH);
        glHint(lines ? GL_LINE_SMOOTH_HINT : GL_POINT_SMOOTH_HINT, GL_DONT_CARE);
    }
    // Size and smoothing are set before glBegin, as they are not allowed inside it. A size of 0
    // means 1, the GL default, so only other sizes need resetting at the end.
    float size = sized ? spray->mSize : 1.0f;
    if (lines)
        glLineWidth(size);
    else
        glPointSize(size);
    if (spray->mpFirst)
    {
        glBegin(lines ? GL_LINES : GL_POINTS);
        for (SParticle* p = spray->mpFirst; p; p = p->mpNext)
        {
            if (lines)
            {
                // A line runs from the previous position to the present one, each end with its own
                // colour.
                glColor4fv(p->mPrevColor);
                glVertex3fv(p->mPrevPos);
            }
            glColor4fv(p->mColor);
            glVertex3fv(p->mPos);
        }
        glEnd();
    }
    if (smooth)
        glDisable(lines ? GL_LINE_SMOOTH : GL_POINT_SMOOTH);
    if (sized)
    {
        if (lines)
            glLineWidth(1.0f);
        else
            glPointSize(1.0f);
    }
    return 1;
}

void gfReadZBufferBlock(SFlareVisibility* entries, float* out)
{
    CRender3DOpenGL* r = gpRendererGL;
    int              level = r->mnViewLevel;
    if (level < 0 || level >= MAX_FLARE_LEVELS)
        level = 0;
    SFlareVisibility& e = entries[level];
    // The far value stays if the read fails.
    float             d = 1;
    glReadPixels(e.mnX, e.mnY, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    float range = r->mDepthFar - r->mDepthNear;
    // Undoes the depth range: with 0 to 0.5, a depth of 0.25 becomes 0.5. An empty range skips the
    // division.
    float dn = range != 0 ? (d - r->mDepthNear) / range : d;
    const float* P = gView.mProjection;
    // Solves ndc = (P[10] * z + P[14]) / (P[11] * z) for the eye-space z. With P[10] = -2, P[11] =
    // -1, P[14] = -3 and dn = 0.75, ndc is 0.5 and z is -3 / 1.5 = -2.
    float        z = P[14] / ((2 * dn - 1) * P[11] - P[10]);
    float        diff = z - e.mDepth;
    // The flag also holds for negative differences: against a depth of -100, z = -80 gives 20 and
    // passes, -70 gives 30 and does not.
    float        v = gfCoronaFade(e, diff < 24.0f, gFrameDef.mTime);
    out[0] = e.mRed;
    out[1] = e.mGreen;
    out[2] = e.mBlue;
    out[3] = v < 0 ? 0 : v >= 1 ? 1 : v;
}
