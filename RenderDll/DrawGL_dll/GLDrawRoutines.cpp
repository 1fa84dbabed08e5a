// The draw routines of effector passes, the triangle submission by
// gl_Primitives, and the fog overlay, dynamic-light and detail passes that
// follow a batch's own passes.
#include <cmath>
#include <cstring>
#include "Engine/App/Variable.h"
#include "RenderDll/Common/AnimBlendRuns.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/DrawGL_dll/GLHWSection.h"
#include "RenderDll/DrawGL_dll/GLPShaders.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLRenderBuf.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"

// Submits the triangles of the batch held in gRenderBuf to OpenGL. mfGetDrawRoutine hands out a
// routine by number; the routine points the colour and coordinate arrays at the batch, binds
// layers, sets the state and sends indices through gfDrawTriangles or gfDrawStripCommands. The
// light and fog draws reuse the same vertices afterwards. The flush must have set the vertex
// pointer, since nothing here does.
static CRender3DOpenGL* R() { return gpRendererGL; }
static bool Multitexture() { return (R()->mnDeviceFlags & RFT_MULTITEXTURE) != 0; }
static uint8_t* TexCoords(int set) { return gRenderBuf.pVerts + gRenderBuf.nTexCoordOffs + 8 * set; }

// The cached mnCurTMU lets repeated calls return at once. It stays right as long as unit changes
// go through here; a direct glActiveTextureARB elsewhere would make a later call skip a needed
// switch.
void mfSelectTMU(int unit)
{
    CRender3DOpenGL* r = R();
    unit = unit ? 1 : 0;
    if (!r || unit == r->mGLC.mnCurTMU || !glActiveTextureARB)
        return;
    GLenum tmu = unit ? GL_TEXTURE1_ARB : GL_TEXTURE0_ARB;
    glActiveTextureARB(tmu);
    // glTexCoordPointer and the coordinate array switch act on the client unit, binds and glEnable
    // on the server unit, so both move together.
    if (glClientActiveTextureARB)
        glClientActiveTextureARB(tmu);
    r->mGLC.mnCurTMU = unit;
}

static void ArrayElement(int i) { glArrayElement(i); }

void gfEmitVertex(int i)
{
    SRenderBuf&    rb = gRenderBuf;
    const uint8_t* v = rb.pVerts + (size_t)i * rb.nVertStride;
    const float*   t0 = reinterpret_cast<const float*>(v + rb.nTexCoordOffs);
    glColor4ubv(v + rb.nColorOffs);
    if (R()->mGLC.mnCurTMU != 0 && glMultiTexCoord2fARB)
    {
        // Two layers: as in the array path, unit 0 carries layer 1 (set 1)
        // and unit 1 layer 0 (set 0).
        glMultiTexCoord2fARB(GL_TEXTURE0_ARB, t0[2], t0[3]);
        glMultiTexCoord2fARB(GL_TEXTURE1_ARB, t0[0], t0[1]);
    }
    else
        glTexCoord2fv(t0);
    glVertex3fv(reinterpret_cast<const float*>(v));
}

// Joins a triangle list of n indices into strips by checking whether the next triangle shares the
// right edge with the previous one. The list 0 1 2, 2 1 3, 2 3 4 is emitted as the single strip 0
// 1 2 3 4. An incomplete last triangle is dropped by n / 3.
void gfDrawStrips(int n, const RBIndex* idx, void (*emit)(int))
{
    if (n < 3 || !idx)
        return;
    glBegin(GL_TRIANGLE_STRIP);
    emit((int)idx[0]);
    emit((int)idx[1]);
    emit((int)idx[2]);
    // A strip reverses the winding of every second triangle, so parity tells which corner order
    // the next one needs to continue the strip with its facing unchanged.
    int            parity = 0;
    const RBIndex* s = idx;
    for (int k = 1; k < n / 3; k++)
    {
        const RBIndex* t = idx + 3 * k;
        if (parity == 0 && t[0] == s[2] && t[1] == s[1])
        {
            emit((int)t[2]);
            parity = 1;
        }
        else if (parity == 1 && t[1] == s[2] && t[0] == s[0])
        {
            emit((int)t[2]);
            parity = 0;
        }
        else
        {
            glEnd();
            glBegin(GL_TRIANGLE_STRIP);
            emit((int)t[0]);
            emit((int)t[1]);
            emit((int)t[2]);
            parity = 0;
        }
        s = t;
    }
    glEnd();
}

// The value of gl_Primitives picks the submission, and a value outside 0 to 3 draws nothing. Mode
// 0 takes glDrawElements when arrays can be locked and strips of glArrayElement otherwise.
// GL_UNSIGNED_INT requires RBIndex to be 32 bits wide.
void gfDrawTriangles(int count, const RBIndex* indices)
{
    switch (CV_gl_Primitives.mnValue)
    {
    case 0:
        if (glLockArraysEXT)
            glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices);
        else
            gfDrawStrips(count, indices, ArrayElement);
        break;
    case 1: gfDrawStrips(count, indices, ArrayElement); break;
    case 2: glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices); break;
    case 3: gfDrawStrips(count, indices, gfEmitVertex); break;
    default: break;
    }
}

// The list holds counts, each followed by its own 16-bit indices: positive for a strip, negative
// for a fan, zero for the end. For example 4 0 1 2 3 -3 4 5 6 0 draws a strip of four vertices and
// a fan of three. Without the closing zero the loop would read past the list.
void gfDrawStripCommands(const int16_t* cmds)
{
    if (!cmds)
        return;
    for (;;)
    {
        int n = *cmds++;
        if (n == 0)
            break;
        int count = n > 0 ? n : -n;
        glDrawElements(n > 0 ? GL_TRIANGLE_STRIP : GL_TRIANGLE_FAN, count, GL_UNSIGNED_SHORT, cmds);
        cmds += count;
    }
}

static STexLayer* Layer(SEfPass* pass, int i)
{
    return i < pass->mLayers.mnUse ? pass->mLayers.mpData[i] : nullptr;
}
static int Bind(STexLayer* layer, int unit) { return layer ? layer->mfBindTexture(0, unit) : 0; }
static void Release(STexLayer* layer)
{
    if (layer)
        layer->mfResetTexGen(-1);
}
// With fog already in the vertex colours, a separate fog pass would apply it a second time.
static bool SkipFogPass(SEfPass* pass) { return gRenderBuf.bFogInColors && gfRB_IsFogPass(pass); }

static void ColorPointer()
{
    glColorPointer(4, GL_UNSIGNED_BYTE, gRenderBuf.nVertStride, gRenderBuf.pVerts + gRenderBuf.nColorOffs);
}
static void TexPointer(int set) { glTexCoordPointer(2, GL_FLOAT, gRenderBuf.nVertStride, TexCoords(set)); }

// Layer 1 with set 1 goes on the unit current at entry, expected to be 0, and layer 0 with set 0
// on unit 1. gfEmitVertex relies on this swap and on unit 1 staying selected during the draw.
static void MTDrawMesh(SEfPass* pass)
{
    CRender3DOpenGL* r = R();
    r->mfState(pass->mnBlend);
    STexLayer* l0 = Layer(pass, 0);
    STexLayer* l1 = Layer(pass, 1);
    Bind(l1, -1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    TexPointer(1);
    if (Multitexture())
    {
        mfSelectTMU(1);
        glEnable(GL_TEXTURE_2D);
    }
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    TexPointer(0);
    Bind(l0, -1);
    gfDrawTriangles(gRenderBuf.nIndices, gRenderBuf.pIndices);
    Release(l0);
    if (Multitexture())
    {
        mfSelectTMU(1);
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        mfSelectTMU(0);
    }
    Release(l1);
}

static void RenderEffector(SEfPass* pass)
{
    if (SkipFogPass(pass))
        return;
    SRenderBuf& rb = gRenderBuf;
    // With bPassArrays set, mfRB_DrawPasses has already pointed both arrays at the buffer;
    // otherwise the pointers are set here for each pass.
    if (!rb.bPassArrays)
        ColorPointer();
    // Three layers are a bump pass; without dot-3 bump mapping the vector
    // arrays it reads do not exist, so the two-layer routine draws it.
    if (pass->mLayers.mnUse == 3 && (R()->mnDeviceFlags & RFT_BUMP_DOT3))
    {
        R()->mfMTDrawMeshBump(pass);
        return;
    }
    if (pass->mLayers.mnUse >= 2)
    {
        MTDrawMesh(pass);
        return;
    }
    if (!rb.bPassArrays)
        TexPointer(0);
    STexLayer* l0 = Layer(pass, 0);
    if (!Bind(l0, -1))
        return;
    R()->mfState(pass->mnBlend);
    gfDrawTriangles(rb.nIndices, rb.pIndices);
    Release(l0);
}

static void RenderPortalEffector(SEfPass* pass)
{
    if (SkipFogPass(pass))
        return;
    STexLayer* l0 = Layer(pass, 0);
    // Portals draw layer 0 alone, so a pass whose first layer is a lightmap has nothing to show
    // and is skipped.
    if (!l0 || l0->mbLightmap)
        return;
    ColorPointer();
    TexPointer(0);
    if (!Bind(l0, -1))
        return;
    R()->mfState(pass->mnPortalBlend);
    gfDrawTriangles(gRenderBuf.nIndices, gRenderBuf.pIndices);
    Release(l0);
}

// Keeps the layer swap of MTDrawMesh but names the units in the binds and uses a fixed state
// instead of the pass's blend. TexPointer acts on the client unit current after the bind, so each
// bind and its pointer must stay together.
static void MTDrawStrips(SEfPass* pass)
{
    R()->mfState(0x100);
    if (Multitexture())
    {
        mfSelectTMU(1);
        glEnable(GL_TEXTURE_2D);
    }
    STexLayer* l0 = Layer(pass, 0);
    STexLayer* l1 = Layer(pass, 1);
    Bind(l1, 0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    TexPointer(1);
    Bind(l0, 1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    TexPointer(0);
    gfDrawStripCommands(reinterpret_cast<const int16_t*>(gRenderBuf.pRendCmds));
    if (Multitexture())
    {
        mfSelectTMU(1);
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        mfSelectTMU(0);
    }
}

// Exactly two layers go to MTDrawStrips; other counts draw at most layer 0. gfRB_Start resets
// pRendCmds to null, so a batch that supplies no commands draws nothing.
static void RenderStripEffector(SEfPass* pass)
{
    if (SkipFogPass(pass))
        return;
    SRenderBuf& rb = gRenderBuf;
    if (!rb.bPassArrays)
        ColorPointer();
    if (pass->mLayers.mnUse == 2)
    {
        MTDrawStrips(pass);
        return;
    }
    if (!rb.bPassArrays)
        TexPointer(0);
    STexLayer* l0 = Layer(pass, 0);
    if (!Bind(l0, -1))
        return;
    R()->mfState(pass->mnBlend);
    gfDrawStripCommands(reinterpret_cast<const int16_t*>(rb.pRendCmds));
}

static void DrawNothing(SEfPass*) {}

static void RenderAnimEffector(SEfPass* pass)
{
    if (SkipFogPass(pass))
        return;
    SRenderBuf& rb = gRenderBuf;
    ColorPointer();
    TexPointer(0);
    STexLayer* l0 = Layer(pass, 0);
    if (!(pass->mnBlend & BS_ANIMBLEND))
    {
        if (!Bind(l0, -1))
            return;
        R()->mfState(pass->mnBlend);
        gfDrawTriangles(rb.nIndices, rb.pIndices);
        Release(l0);
        return;
    }
    // The callbacks bind a layer and set the blend, draw count indices starting at offset first,
    // and release the layer. A false result from the first reports that the bind failed.
    gfRB_DrawAnimSlots(
        pass, l0,
        [&](STexLayer* l) {
            if (!Bind(l, -1))
                return false;
            R()->mfState(pass->mnBlend);
            return true;
        },
        [&](int, int, int first, int count) { gfDrawTriangles(count, rb.pIndices + first); },
        [](STexLayer* l) { Release(l); });
}

// Routine 6 is handed the pass of a shade layer, its first member.
static void MTDrawMeshHW(SEfPass* pass)
{
    // The cast holds just for a pass embedded in a shade layer; a pass from an effector's own list
    // must not come here.
    CPShader* shader = gfLayerShader(reinterpret_cast<SShadeLayer*>(pass));
    R()->mfState(pass->mnBlend);
    if (Multitexture())
    {
        mfSelectTMU(1);
        glEnable(GL_TEXTURE_2D);
    }
    for (int i = 0; i < pass->mLayers.mnUse; i++)
    {
        // Here layer i uses set i and unit i without the swap of MTDrawMesh, and layers past the
        // second fall on unit 1.
        Bind(Layer(pass, i), i > 1 ? 1 : i);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        TexPointer(i);
    }
    if (shader)
        shader->mfSet(1);
    gfDrawTriangles(gRenderBuf.nIndices, gRenderBuf.pIndices);
    for (int i = 0; i < pass->mLayers.mnUse; i++)
        Release(Layer(pass, i));
    if (shader)
        shader->mfSet(0);
    if (Multitexture())
    {
        mfSelectTMU(1);
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        mfSelectTMU(0);
    }
}

// Kind 3 gives a routine that draws nothing, an unknown kind gives null, which mfRB_DrawPasses
// tests before the call. Either way the flush still evaluates coordinates and colours.
DrawRoutineFunc CRender3DOpenGL::mfGetDrawRoutine(int kind)
{
    switch (kind)
    {
    case 0:
    case 4: return RenderEffector;
    case 1: return RenderPortalEffector;
    case 2: return RenderStripEffector;
    case 3: return DrawNothing;
    case 5: return RenderAnimEffector;
    case 6: return MTDrawMeshHW;
    }
    return nullptr;
}

// ---------------------------------------------------------------- fog overlay

void CRender3DOpenGL::mfRB_FogOverlay()
{
    // Writes fog colour and coordinates over the batch's own vertices, so it must run after the
    // passes and after mfRB_DynLM, whose detail path reads coordinate set 0. The pointers are set
    // again because mfRB_DynLM may have left them on its work arrays.
    SRenderBuf& rb = gRenderBuf;
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    ColorPointer();
    TexPointer(0);
    const SFogVolume* fog = static_cast<const SFogVolume*>(rb.pFogVolume);
    uint32_t          color = fog ? fog->color : 0xFFFFFFFFu;
    for (int i = 0; i < rb.nVerts; i++)
        memcpy(rb.pVerts + (size_t)i * rb.nVertStride + rb.nColorOffs, &color, 4);
    RB_EvalFogTexCoords(reinterpret_cast<float*>(TexCoords(0)), rb.nVertStride);
    if (mpFogTex)
        GL_BindTexture(mpFogTex->mnGLName);
    mfState((rb.pCurEffector->mnStateFlags & 0x10) ? 0x65 : 0x100065);
    gfDrawTriangles(rb.nIndices, rb.pIndices);
}

// ---------------------------------------------------------------- dynamic lights

enum { DL_WORK = 1024, DL_MAX_TRIS = 2048 };
static uint8_t gDLClip[DL_WORK];
static uint8_t gDLColors[DL_WORK][4];
static float   gDLCoords[DL_WORK][2];
static float   gDLDetail[DL_WORK][2];
// The kept indices retain the batch's vertex numbering, so they work with the vertex pointer
// already set.
static RBIndex gDLKept[DL_MAX_TRIS * 3];

// One bit for each side of the unit square that the point lies beyond, 0 when it is inside or on
// the edge. For s = 1.2, t = -0.1 the result is 2 | 4 = 6.
static uint8_t ClipBits(float s, float t)
{
    return (uint8_t)((s < 0 ? 1 : 0) | (s > 1 ? 2 : 0) | (t < 0 ? 4 : 0) | (t > 1 ? 8 : 0));
}

// Light coordinates and clip bits of the first v vertices.
static void LightCoords(const SDLight& light, float radius, int v)
{
    // The light projects along z: its centre maps to 0.5, 0.5 and the square's sides lie half a
    // radius away. With radius 200, light x 100 and vertex x 50, s is 50 / 200 + 0.5 = 0.75. The
    // radius must be above zero and v at most DL_WORK.
    SRenderBuf& rb = gRenderBuf;
    for (int i = 0; i < v; i++)
    {
        const float* p = reinterpret_cast<const float*>(rb.pVerts + (size_t)i * rb.nVertStride);
        float        dx = light.mWorkOrigin[0] - p[0], dy = light.mWorkOrigin[1] - p[1];
        float        s = dx / radius + 0.5f, t = dy / radius + 0.5f;
        gDLCoords[i][0] = s;
        gDLCoords[i][1] = t;
        gDLClip[i] = ClipBits(s, t);
    }
}

// Triangles the light's square touches; a triangle with a vertex past the
// work arrays is left out.
static int KeepTriangles(int v)
{
    SRenderBuf& rb = gRenderBuf;
    // Rounding up lets the check in the loop stop at an incomplete triangle: 7 indices give tris =
    // 3, and at k = 2 the test 8 >= 7 ends the loop. The cap keeps gDLKept from overflowing.
    int         tris = (rb.nIndices + 2) / 3;
    if (tris > DL_MAX_TRIS)
        tris = DL_MAX_TRIS;
    int kept = 0;
    for (int k = 0; k < tris; k++)
    {
        const RBIndex* t = rb.pIndices + 3 * k;
        if (3 * k + 2 >= rb.nIndices)
            break;
        if ((int)t[0] >= v || (int)t[1] >= v || (int)t[2] >= v)
            continue;
        // A shared bit means that all three corners lie beyond the same side, so the triangle
        // cannot reach the square. One that passes close by a corner of the square may still be
        // kept.
        if (gDLClip[t[0]] & gDLClip[t[1]] & gDLClip[t[2]])
            continue;
        memcpy(gDLKept + 3 * kept, t, 3 * sizeof(RBIndex));
        kept++;
    }
    return kept * 3;
}

// Redraws the triangles near the lights whose bit is set in nDynLightMask. A light without
// DLF_DETAIL gets one coloured pass if the device lacks dot-3 bump mapping; otherwise the light
// goes to the detail path, which ignores the light's colour.
void CRender3DOpenGL::mfRB_DynLM()
{
    SRenderBuf& rb = gRenderBuf;
    SEffector*  ef = rb.pCurEffector;
    int         v = rb.nVerts < DL_WORK - 1 ? rb.nVerts : DL_WORK - 1;
    bool        bump = (mnDeviceFlags & RFT_BUMP_DOT3) != 0;
    int lights = gFrameDef.mpDLights ? gFrameDef.mnNumDLights : 0;
    for (int i = 0; i < lights && i < MAX_DLIGHTS; i++)
    {
        if (!(rb.nDynLightMask & (1u << i)))
            continue;
        const SDLight& light = gFrameDef.mpDLights[i];
        float          radius = light.mRadius;
        // The negated test rejects a NaN radius along with zero and negative ones, before
        // LightCoords divides by it.
        if (!(radius > 0))
            continue;
        if (!(light.mnFlags & DLF_DETAIL) && !bump)
        {
            LightCoords(light, radius, v);
            for (int k = 0; k < v; k++)
            {
                const float* p = reinterpret_cast<const float*>(rb.pVerts + (size_t)k * rb.nVertStride);
                float        dz = fabsf(light.mWorkOrigin[2] - p[2]);
                // Height falloff: full below half the radius, then linear to zero at the radius.
                // With radius 100 and dz 75, a is 2 * 25 / 100 = 0.5, and a colour component of
                // 0.8 becomes 102.
                float        a = dz > radius ? 0 : dz < radius / 2 ? 1 : 2 * (radius - dz) / radius;
                for (int c = 0; c < 3; c++)
                {
                    float f = a * light.mColor[c] * 255;
                    gDLColors[k][c] = (uint8_t)(f < 0 ? 0 : f > 255 ? 255 : lrintf(f));
                }
                gDLColors[k][3] = 255;
            }
            int n = KeepTriangles(v);
            if (!n)
                continue;
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, gDLCoords);
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, gDLColors);
            if (mpLensDotTex)
                GL_BindTexture(mpLensDotTex->mnGLName);
            mfState(0x100023);
            gfDrawTriangles(n, gDLKept);
            continue;
        }
        // The detail pass combines through texture_env_combine4.
        if (!ef->mpDetailTexture || !(mnDeviceFlags & RFT_DETAIL))
            continue;
        // Each round shrinks the light's square to a quarter and repeats the detail texture four
        // times as often: radius 160 and scale 2 become 40 and 8, then 10 and 32.
        float r = radius, scale = CV_r_DetailScale.mValue;
        for (int pass = 0; pass < CV_r_DetailNums.mnValue; pass++)
        {
            LightCoords(light, r, v);
            for (int k = 0; k < v; k++)
            {
                const float* t0 = reinterpret_cast<const float*>(rb.pVerts + (size_t)k * rb.nVertStride +
                                                                 rb.nTexCoordOffs);
                gDLDetail[k][0] = scale * t0[0];
                gDLDetail[k][1] = scale * t0[1];
                gDLColors[k][0] = gDLColors[k][1] = gDLColors[k][2] = 127;
                gDLColors[k][3] = 0;
            }
            int n = KeepTriangles(v);
            // The next square lies inside this one around the same centre, so if nothing is kept
            // now, nothing would be kept later.
            if (!n)
                break;
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, gDLColors);
            if (Multitexture())
            {
                mfSelectTMU(1);
                glEnable(GL_TEXTURE_2D);
            }
            // Each coordinate pointer belongs to the client unit current at the call, so the unit
            // must be selected first: detail on unit 0, light on unit 1.
            mfSelectTMU(0);
            GL_BindTexture(ef->mpDetailTexture->mnGLName);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, gDLDetail);
            mfSelectTMU(1);
            if (mpLensDotTex)
                GL_BindTexture(mpLensDotTex->mnGLName);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, gDLCoords);
            mfSetTexEnv(5, 1);
            mfState(0x100033);
            gfDrawTriangles(n, gDLKept);
            mfSetTexEnv(1, 1);
            if (Multitexture())
            {
                // These act on unit 1, still selected from above, so they must come before the
                // switch to unit 0.
                glDisable(GL_TEXTURE_2D);
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            }
            mfSelectTMU(0);
            r *= 0.25f;
            scale *= 4;
        }
    }
}
