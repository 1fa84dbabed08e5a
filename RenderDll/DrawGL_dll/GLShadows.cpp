// Stencil shadows: the volume of a shadow batch counted into the stencil
// buffer by the depth-pass method (no caps), and the one darkening quad over
// every pixel whose count is not zero.
#include "RenderDll/DrawGL_dll/GLRender.h"
#include <x86intrin.h>
#include "Engine/App/EngineServices.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/DrawGL_dll/GLCalls.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "System/Win32/SystemDriver.h"

// Turns each batch into a shadow volume in the stencil buffer and later darkens the marked pixels
// in one go. mfDrawStencilShadow pushes the batch's vertices away from the light, records the
// directed edges of its triangles in the file's tables, and calls mfDrawShadowVolume twice, first
// counting up and then down. The pushed vertices overwrite gRenderBuf.pNormals, so the batch's
// normals are lost. gnShadowFrame links this to mfDrawShadowDarken, which runs after the walk and
// draws only in a frame that reached the volume step.
enum { SHADOW_MAX_VERTS = 1024, SHADOW_MAX_INDICES = 6144, SHADOW_MAX_EDGES = 32 };

namespace {

// One directed edge; its start vertex is the row of gEdges that holds it, and mnFacing tells
// whether its triangle faces the light.
struct SShadowEdge
{
    int32_t mnEnd;
    int32_t mnFacing;
};

uint8_t     gFacing[SHADOW_MAX_INDICES / 3];
int         gEdgeCount[SHADOW_MAX_VERTS];
SShadowEdge gEdges[SHADOW_MAX_VERTS][SHADOW_MAX_EDGES];
int         gnShadowVerts;          // the vertices whose edges are recorded
int         gnShadowFrame = -1;     // the last frame that drew volumes

const float* Position(const SRenderBuf& rb, int v)
{
    return reinterpret_cast<const float*>(rb.pVerts + (size_t)v * rb.nVertStride);
}

bool ShadowsOn(const CRender3DOpenGL* r)
{
    // Four stencil bits let a pixel count up to 15 overlapping volume faces.
    return CV_r_Shadows.mnValue && r->mnStencilBits >= 4;
}

} // namespace

void CRender3DOpenGL::mfDrawStencilShadow()
{
    TRACE_TRY
    if (!ShadowsOn(this) || (gnStencilTest & STT_MEASURED))
        return;
    gnShadowFrame = gnFrameCount;
    SRenderBuf& rb = gRenderBuf;
    const int V = rb.nVerts < SHADOW_MAX_VERTS ? rb.nVerts : SHADOW_MAX_VERTS;
    const int I = rb.nIndices < SHADOW_MAX_INDICES ? rb.nIndices : SHADOW_MAX_INDICES;
    // The object's direction to its light; without one there is no volume.
    const float* D = gpCurEntity ? gpCurEntity->mObjLightDir : nullptr;
    if (!D || (D[0] == 0 && D[1] == 0 && D[2] == 0))
        return;
    gnShadowVerts = V;
    for (int v = 0; v < V; v++)
    {
        const float* p = Position(rb, v);
        float*       e = rb.pNormals + 4 * v;
        // D points towards the light, so subtracting moves the vertex away from it: height 100
        // with D = (0, 0, 1) ends at -412. Each result takes four floats of pNormals, the last
        // left untouched.
        for (int k = 0; k < 3; k++)
            e[k] = p[k] - 512 * D[k];
        gEdgeCount[v] = 0;
    }
    for (int t = 0; t + 2 < I; t += 3)
    {
        int idx[3] = { (int)rb.pIndices[t], (int)rb.pIndices[t + 1], (int)rb.pIndices[t + 2] };
        // A triangle reaching past the recorded vertices takes no part.
        if (idx[0] >= V || idx[1] >= V || idx[2] >= V)
        {
            gFacing[t / 3] = 0;
            continue;
        }
        const float *a = Position(rb, idx[0]), *b = Position(rb, idx[1]), *c = Position(rb, idx[2]);
        float u[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] }, w[3] = { c[0] - a[0], c[1] - a[1], c[2] - a[2] };
        float n[3] = { u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0] };
        // The cross product follows the winding: (0,0,0), (1,0,0), (0,1,0) gives the normal
        // (0,0,1), which faces a light straight above. A triangle edge-on to the light gives 0 and
        // counts as turned away.
        int facing = n[0] * D[0] + n[1] * D[1] + n[2] * D[2] > 0 ? 1 : 0;
        gFacing[t / 3] = (uint8_t)facing;
        for (int k = 0; k < 3; k++)
        {
            int from = idx[k], to = idx[(k + 1) % 3];
            // Edges beyond the 32nd from one vertex are dropped, which keeps the write inside the
            // row.
            if (gEdgeCount[from] < SHADOW_MAX_EDGES)
                gEdges[from][gEdgeCount[from]++] = { to, facing };
        }
    }
    mfBindGLTexture((int)mpWhiteTex->mnGLName);
    mfState(0x12);
    glColor3f(0.2f, 0.2f, 0.2f);
    // The volume must change only the stencil, so colour writes are off until both passes are
    // done.
    glColorMask(0, 0, 0, 0);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xff);
    const bool portal = (gView.mnFlags & VIEW_PORTAL) != 0;
    mfSetCullMode(portal ? 0 : 1);
    // Counting up comes first because GL_DECR stops at zero: a decrement made too early would be
    // lost and leave the pixel marked. In a portal view the two cull modes trade places.
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    mfDrawShadowVolume();
    mfSetCullMode(portal ? 1 : 0);
    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    mfDrawShadowVolume();
    glColorMask(1, 1, 1, 1);
    TRACE_CATCH("CRender3DOpenGL::mfDrawStencilShadow")
}

void CRender3DOpenGL::mfDrawShadowVolume()
{
    TRACE_TRY
    const SRenderBuf& rb = gRenderBuf;
    int               quads = 0;
    for (int a = 0; a < gnShadowVerts; a++)
    {
        for (int i = 0; i < gEdgeCount[a]; i++)
        {
            const SShadowEdge& e = gEdges[a][i];
            if (!e.mnFacing)
                continue;
            int b = e.mnEnd, back = 0;
            // An edge lies on the outline only if no lit triangle runs along it the other way. Lit
            // triangles (0,1,2) and (2,1,3) hold 1 to 2 and 2 to 1, so neither is drawn; if the
            // second is unlit, 1 to 2 becomes a quad.
            for (int j = 0; j < gEdgeCount[b]; j++)
                back += gEdges[b][j].mnEnd == a && gEdges[b][j].mnFacing;
            if (back)
                continue;
            glBegin(GL_TRIANGLE_STRIP);
            glVertex3fv(Position(rb, a));
            glVertex3fv(rb.pNormals + 4 * a);
            glVertex3fv(Position(rb, b));
            glVertex3fv(rb.pNormals + 4 * b);
            glEnd();
            quads++;
        }
        // Checked after each start vertex, so the measurement begins once at least five quads are
        // out. While STT_MEASURED stays set, mfDrawStencilShadow returns at once.
        if ((gnStencilTest & STT_MEASURING) && quads > 4)
        {
            gStencilTestStart = (double)__rdtsc() * gServices.dSecondsPerTick;
            gnStencilTest |= STT_MEASURED;
            return;
        }
    }
    TRACE_CATCH("CRender3DOpenGL::mfDrawShadowVolume")
}

void CRender3DOpenGL::mfDrawShadowDarken()
{
    TRACE_TRY
    if (!ShadowsOn(this) || gnShadowFrame != gnFrameCount)
        return;
    glEnable(GL_STENCIL_TEST);
    // Asks only whether the count differs from zero, so a pixel inside several volumes is darkened
    // once, not once per volume.
    glStencilFunc(GL_NOTEQUAL, 0, 0xff);
    // A clip plane left on would cut the quad too.
    glDisable(GL_CLIP_PLANE0);
    mfSetCullMode(2);
    mfBindGLTexture((int)mpWhiteTex->mnGLName);
    glLoadIdentity();
    glColor3f(0.6f, 0.6f, 0.6f);
    mfState(0x113);
    GL_DrawEyeQuad();
    glColor4f(1, 1, 1, 1);
    glDisable(GL_STENCIL_TEST);
    TRACE_CATCH("CRender3DOpenGL::mfDrawShadowDarken")
}
