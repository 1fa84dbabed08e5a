// The effector draw routines of the Direct3D driver (a pass's stages onto
// the device's texture stages, its state word, one indexed draw of the
// batch), the colour-op and cull codes, the render-list walk with its
// object transforms and view-model depth, the dynamic-light and detail
// passes, and the particle drawer.
#include "RenderDll/DrawD3D8_dll/D3DRender.h"
#include "RenderDll/DrawD3D8_dll/D3DPrograms.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/AnimBlendRuns.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Models/BoneEntity.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderListWalk.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/WaveForm.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/DrawD3D8_dll/D3DFillers.h"
#include "RenderDll/DrawD3D8_dll/StaticIB.h"
#include "RenderDll/DrawD3D8_dll/StaticVB.h"
#include "Platform/D3D8/D3DX8.h"
#include "System/Win32/SystemDriver.h"
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

// Turns the current batch in gRenderBuf into Direct3D draws. mfGetDrawRoutine hands out one static
// routine per kind; it sets the state word and colour ops, binds the pass's layers and ends in
// DrawRange, which draws indexed triangles. State left on the device is shared by whatever draws
// next, so routines that switch on a second or third stage switch it off again. The light and fog
// passes rewrite vertices in the locked batch, call mfRB_Unbind before drawing and gfRB_Lock
// afterwards. Particles bypass the batch buffers and draw from scratch memory.
void gfRB_Lock(int format, SEffector* ef);

static CRender3DD3D* R() { return gpRendererD3D; }

// ---------------------------------------------------------------- device-state codes

DWORD gfD3DColorOp(int code)
{
    // Codes without a case of their own, such as 5 and 8, fall back to plain modulation.
    switch (code)
    {
    case 0: return D3DTOP_DISABLE;
    case 1: return D3DTOP_MODULATE;
    case 2: return D3DTOP_MODULATE2X;
    case 3: return D3DTOP_MODULATE4X;
    case 4: return D3DTOP_BLENDDIFFUSEALPHA;
    case 6: return D3DTOP_ADD;
    case 7: return D3DTOP_ADDSIGNED;
    case 9: return D3DTOP_BUMPENVMAP;
    case 10: return D3DTOP_SELECTARG1;
    default: return D3DTOP_MODULATE;
    }
}

// Code 2 culls nothing. Otherwise code 0 culls counter-clockwise and other codes clockwise, and a
// mirrored view swaps the two because mirroring reverses the winding of each triangle. For
// example, code 1 in a mirrored view gives (false != true), so D3DCULL_CCW.
DWORD gfD3DCullMode(int code, bool mirrored)
{
    if (code == 2)
        return D3DCULL_NONE;
    bool ccw = (code == 0) != mirrored;
    return ccw ? D3DCULL_CCW : D3DCULL_CW;
}

void CRender3DD3D::mfSetColorOpCode(int code, DWORD stage) { mfSetColorOp(stage, gfD3DColorOp(code)); }

void CRender3DD3D::mfSetCullMode(int code)
{
    // The mirror flag is read from gView at the time of the call, so after a change of view the
    // cull mode has to be set again to take it into account.
    DWORD mode = gfD3DCullMode(code, (gView.mnFlags & VIEW_MIRRORED) != 0);
    // An unchanged mode costs no device call. Without a device the remembered mode stays as it
    // was, so the same request still gets through once a device exists.
    if ((int)mode == mnCullMode || !mDev.mpDevice)
        return;
    mnCullMode = (int)mode;
    mDev.mpDevice->SetRenderState(D3DRS_CULLMODE, mode);
}

// ---------------------------------------------------------------- routines

// A failed draw is reported and the frame goes on: the device stays (the
// error report of the device calls releases it, and the next pass would
// draw from released buffers).
int gfD3DDrawError(const char* what, HRESULT hr)
{
    // Returning 0 lets a draw helper pass the failure on in the same statement that reports it.
    char name[256];
    D3DXGetErrorStringA(hr, name, sizeof name);
    gpSystem->mfPrintf(4, "%s (%s)\n", what, name);
    return 0;
}

// A layer index past the used count gives null, and Bind turns null into a failed bind, so callers
// can ask for a layer the pass may not have.
static STexLayer* Layer(SEfPass* pass, int i) { return i < pass->mLayers.mnUse ? pass->mLayers.mpData[i] : nullptr; }
static int Bind(STexLayer* layer, unsigned flags, int stage) { return layer ? layer->mfBindTexture(flags, stage) : 0; }
// When the fog is already in the vertex colours, drawing the fog pass as well would apply it
// twice.
static bool SkipFogPass(SEfPass* pass) { return gRenderBuf.bFogInColors && gfRB_IsFogPass(pass); }

// The colour and alpha operations of a stage are separate device states, so both are switched off
// here.
static void StageDisable(CRender3DD3D* r, DWORD stage)
{
    r->mfSetColorOp(stage, D3DTOP_DISABLE);
    if (r->mDev.mpDevice)
        r->mDev.mpDevice->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Alpha takes the stage's second argument, by Direct3D's default the result of the stage before,
// so the texture on this stage leaves alpha alone.
static void StageSelectArg2(CRender3DD3D* r, DWORD stage)
{
    if (r->mDev.mpDevice)
        r->mDev.mpDevice->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
}

// One draw of indices [first, first + count) over vertices [minIndex,
// minIndex + verts).
static int DrawRange(const char* what, UINT minIndex, UINT verts, UINT first, UINT count)
{
    CRender3DD3D* r = R();
    // Nothing to draw counts as success; only a failed device call returns 0.
    if (!r->mDev.mpDevice || count < 3)
        return 1;
    // The device wants a count of triangles, not indices, and the division drops an incomplete
    // last one: 8 indices draw 2 triangles.
    HRESULT hr = r->mDev.mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, minIndex, verts, first, count / 3);
    if (FAILED(hr))
        return gfD3DDrawError(what, hr);
    return 1;
}

static int DrawBatch(const char* what)
{
    SRenderBuf& rb = gRenderBuf;
    return DrawRange(what, 0, (UINT)rb.nVerts, 0, (UINT)rb.nIndices);
}

static void MTDrawMesh(SEfPass* pass)
{
    CRender3DD3D* r = R();
    // Both stages modulate, so the picture of the first layer is multiplied by that of the second.
    r->mfSetColorOpCode(1, 0);
    r->mfSetColorOpCode(1, 1);
    StageSelectArg2(r, 1);
    // A fixed state word is used here; the pass's own mnBlend plays no part in a two-layer draw.
    r->mfStateWord(0x100);
    // The batch is drawn only when both layers bind, since with one missing the product would use
    // whatever texture the stage held before.
    if (Bind(Layer(pass, 0), 0, 0) && Bind(Layer(pass, 1), 0, 1))
        DrawBatch("CRender3DD3D::mfMTDrawMesh: DrawIndexedPrimitive error");
    // This runs even when a bind failed. Left on, stage 1 would keep multiplying its texture into
    // later single-layer draws.
    r->mnCurStage = 0;
    r->mfSetColorOpCode(1, 0);
    StageDisable(r, 1);
}

// Three stages: the base picture, a bump map on stage 1 and the picture it
// perturbs on stage 2, the bump set up around the draw.
static int MTDrawMeshBump(SEfPass* pass)
{
    CRender3DD3D* r = R();
    r->mfStateWord(pass->mnBlend);
    r->mnCurStage = 0;
    Bind(Layer(pass, 0), 0, 0);
    Bind(Layer(pass, 1), BIND_BUMP_HEIGHT, 1);
    STexLayer* third = Layer(pass, 2);
    // Without the third layer there is no picture to perturb, so the pass is dropped before any
    // bump state is set. A successful bind also proves that third is not null, which the lines
    // below rely on.
    if (!Bind(third, BIND_BUMP_SECOND, 2))
    {
        r->mnCurStage = 0;
        return 0;
    }
    SEffector* ef = gRenderBuf.pCurEffector;
    bool       lightmap = third->mpTexPic && third->mpTexPic->mnLightmap >= 0;
    // mfDrawBumpPass tests its mode only against 0, so 1 and 2 both set the stages up.
    r->mfDrawBumpPass(lightmap ? 2 : 1, pass, ef);
    DrawBatch("CRender3DD3D::mfMTDrawMeshBump: DrawIndexedPrimitiveVB error");
    // Mode 0 takes the bump stages down again, and its result becomes the result of this routine.
    return r->mfDrawBumpPass(0, pass, ef);
}

static void RenderEffector(SEfPass* pass)
{
    if (SkipFogPass(pass))
        return;
    // The layer count picks the path: three or more go to the bump routine, two to the two-stage
    // routine, and fewer are drawn on a single stage below.
    if (pass->mLayers.mnUse >= 3)
    {
        MTDrawMeshBump(pass);
        return;
    }
    if (pass->mLayers.mnUse >= 2)
    {
        MTDrawMesh(pass);
        return;
    }
    CRender3DD3D* r = R();
    STexLayer*    l0 = Layer(pass, 0);
    r->mfStateWord(pass->mnBlend);
    r->mfSetColorOpCode(l0 ? l0->mnEnvMode : 1, 0);
    if (Bind(l0, pass->mnBlend, -1))
        DrawBatch("CRender3DD3D::mfRenderEffector: DrawIndexedPrimitive error");
}

static void RenderScreenEffector(SEfPass* pass)
{
    // Unlike RenderEffector, this routine has no fog test and no bump path, so a pass of three
    // layers is drawn with its first two. The single-layer path leaves the colour operation as it
    // finds it.
    if (pass->mLayers.mnUse >= 2)
    {
        MTDrawMesh(pass);
        return;
    }
    CRender3DD3D* r = R();
    STexLayer*    l0 = Layer(pass, 0);
    r->mfStateWord(pass->mnBlend);
    if (Bind(l0, pass->mnBlend, -1))
        DrawBatch("CRender3DD3D::mfRenderScreenEffector: DrawIndexedPrimitive error");
}

static void RenderPortalEffector(SEfPass* pass)
{
    if (SkipFogPass(pass))
        return;
    STexLayer* l0 = Layer(pass, 0);
    // Only the first layer is drawn over a portal, and a pass that starts with a lightmap is left
    // out entirely.
    if (!l0 || l0->mbLightmap)
        return;
    // The portal blend replaces the pass's normal blend for both the bind and the state word.
    if (!Bind(l0, pass->mnPortalBlend, -1))
        return;
    R()->mfStateWord(pass->mnPortalBlend);
    DrawBatch("CRender3DD3D::mfRenderPortalEffector: DrawIndexedPrimitive error");
}

static void DrawNothing(SEfPass*) {}

static void RenderAnimEffector(SEfPass* pass)
{
    if (SkipFogPass(pass))
        return;
    CRender3DD3D* r = R();
    SRenderBuf&   rb = gRenderBuf;
    r->mfSetColorOpCode(1, 0);
    STexLayer* l0 = Layer(pass, 0);
    // Without BS_ANIMBLEND the whole batch shares one picture and one draw is enough.
    if (!(pass->mnBlend & BS_ANIMBLEND))
    {
        r->mfStateWord(pass->mnBlend);
        if (Bind(l0, pass->mnBlend, -1))
            DrawBatch("CRender3DD3D::mfRenderAnimEffector: DrawIndexedPrimitive error");
        return;
    }
    // The shared slot walker splits the batch into runs and calls back: the first function binds a
    // layer and sets the blend, returning false when the bind fails, the second draws a range, and
    // the third has nothing to clean up.
    gfRB_DrawAnimSlots(
        pass, l0,
        [&](STexLayer* l) {
            if (!Bind(l, pass->mnBlend, -1))
                return false;
            r->mfStateWord(pass->mnBlend);
            return true;
        },
        [&](int v, int verts, int first, int count) {
            // A run that reaches past the batch's vertices is skipped: with 100 vertices, a run of
            // 20 starting at 90 ends at 110 and is not drawn.
            if (v + verts <= rb.nVerts)
                DrawRange("CRender3DD3D::mfRenderAnimEffector: DrawIndexedPrimitive error", (UINT)v, (UINT)verts,
                          (UINT)first, (UINT)count);
        },
        [](STexLayer*) {});
}

static void MTDrawMeshHW(SEfPass* pass)
{
    CRender3DD3D* r = R();
    r->mfStateWord(pass->mnBlend);
    r->mfSetColorOpCode(1, 0);
    r->mfSetColorOpCode(1, 1);
    StageSelectArg2(r, 1);
    // Layers beyond the device's stage limit are ignored. The results of the binds are not tested,
    // so the batch is drawn even if one of them fails.
    for (int i = 0; i < pass->mLayers.mnUse && i < D3D_MAX_STAGES; i++)
        Bind(Layer(pass, i), 0, i);
    // The routine is called with the shade layer's pass, its first member.
    CPShader_D3D* shader = gfLayerShader(reinterpret_cast<SShadeLayer*>(pass));
    // The layer's shader is switched on just for this draw and off right after it, so that it does
    // not carry over into the next routine.
    if (shader)
        shader->mfSet(1);
    DrawBatch("CRender3DD3D::mfMTDrawMeshHW: DrawIndexedPrimitive error");
    if (shader)
        shader->mfSet(0);
    r->mnCurStage = 0;
    r->mfSetColorOpCode(1, 0);
    StageDisable(r, 1);
}

DrawRoutineFunc CRender3DD3D::mfGetDrawRoutine(int kind)
{
    // An unknown kind gives a null pointer, which the caller has to test before calling it.
    switch (kind)
    {
    // Kind 2 is the command-stream bones' routine: their strips and fans
    // come into the batch as a triangle list, drawn as any other.
    case 0:
    case 2: return RenderEffector;
    case 1: return RenderPortalEffector;
    case 3: return DrawNothing;
    case 4: return RenderScreenEffector;
    case 5: return RenderAnimEffector;
    case 6: return MTDrawMeshHW;
    }
    return nullptr;
}

// ---------------------------------------------------------------- list walk

void CRender3DD3D::mfSetViewTransform()
{
    if (!mDev.mpDevice)
        return;
    // The sixteen floats are copied without transposing, so gView.mModelView must already be laid
    // out as a D3DMATRIX. Changes to gView reach the device only through this call.
    D3DMATRIX m;
    memcpy(&m, gView.mModelView, sizeof m);
    mDev.mpDevice->SetTransform(D3DTS_VIEW, &m);
}

void CRender3DD3D::mfSetMaxDepth(float maxZ)
{
    // Only the depth range changes; position and size are kept. The stored viewport is updated
    // even without a device, so it stays the one record of the current range.
    D3DVIEWPORT8 vp = mDev.mViewport;
    vp.MinZ = mDepthNear;
    vp.MaxZ = maxZ;
    mDev.mViewport = vp;
    if (mDev.mpDevice)
        mDev.mpDevice->SetViewport(&vp);
}

// The view model is squeezed into depths up to 0.3, so it wins the depth test against scenery that
// lies deeper than that. Passing 0 gives the full range back.
void CRender3DD3D::mfSetViewModelDepth(int viewModel) { mfSetMaxDepth(viewModel ? 0.3f : mDepthFar); }

// Only the OpenGL driver draws shadow volumes: their entries are left out
// here, else they would draw white over the models.
bool CRender3DD3D::mfWalkDraws(const SEffector* ef) { return ef != CEffector::mpStencilShadow; }

void CRender3DD3D::mfWalkBegin()
{
    mfSetDepthRange(1);
    mfSetViewTransform();
}

void CRender3DD3D::mfWalkSky() { mfRenderSky(); }

void CRender3DD3D::mfWalkEnd()
{
    // The stencil shade is drawn first, while the state of the walk still holds. After it come
    // entity 0, its transform, the full depth range and cull code 1, so that later drawing does
    // not inherit the last object's settings.
    mfDrawStencilShade();
    mfSetCurEntity(0);
    mfSetViewTransform();
    mfSetMaxDepth(mDepthFar);
    mfSetCullMode(1);
}

double CRender3DD3D::mfWalkClock()
{
    using namespace std::chrono;
    // A steady clock does not jump when the system time is set. Its zero point is arbitrary, so
    // only differences between two readings mean anything.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
void CRender3DD3D::mfWalkLogSky(double ms) { mfLog(" Time 'RenderSky': %f ms\n", ms); }
void CRender3DD3D::mfWalkLogEffectors(double ms) { mfLog("  Time 'RenderEffectors': %f msec\n", ms); }

void CRender3DD3D::mfRB_DrawAll(int first, int last) { gfRB_DrawAll(this, first, last); }

// ---------------------------------------------------------------- dynamic lights and detail

// One clip code a vertex, for every vertex the buffer holds.
static std::vector<uint8_t> gDLClip;

static uint8_t ClipBits(float s, float t)
{
    // One bit for each side of the unit square; 0 and 1 themselves count as inside. For example, s
    // = -0.2 and t = 1.5 give 1 | 8 = 9.
    return (uint8_t)((s < 0 ? 1 : 0) | (s > 1 ? 2 : 0) | (t < 0 ? 4 : 0) | (t > 1 ? 8 : 0));
}

static uint8_t ColorByte(float c, float k)
{
    float f = c * 255.0f * k;
    // Negative values and NaN, the one value unequal to itself, become 0 and large values 255
    // before lrintf sees them. For example, 0.25 with k = 1 is 63.75 and rounds to 64.
    return (uint8_t)(f < 0 || !(f == f) ? 0 : f > 255 ? 255 : lrintf(f));
}

static float* Pair(int vertex, int set)
{
    SRenderBuf& rb = gRenderBuf;
    // The address points into the batch's own vertex, so writing through it changes what is drawn.
    // Each pair is two floats, hence 8 bytes per set; the batch must be locked.
    return reinterpret_cast<float*>(rb.pVerts + (size_t)vertex * rb.nVertStride + rb.nTexCoordOffs + 8 * set);
}

// The light's coordinates into the first pair and the clip codes.
static void LightCoords(const SDLight& light, float radius, int v)
{
    SRenderBuf& rb = gRenderBuf;
    for (int i = 0; i < v; i++)
    {
        const float* p = reinterpret_cast<const float*>(rb.pVerts + (size_t)i * rb.nVertStride);
        // The light sits at 0.5 and its square is one radius wide, half a radius to each side.
        // With radius 200, a light at x = 100 and a vertex at x = 50, s = 50 / 200 + 0.5 = 0.75.
        // Only x and y count here; the caller must rule out a zero radius.
        float        s = (light.mWorkOrigin[0] - p[0]) / radius + 0.5f;
        float        t = (light.mWorkOrigin[1] - p[1]) / radius + 0.5f;
        float*       st = Pair(i, 0);
        st[0] = s;
        st[1] = t;
        gDLClip[i] = ClipBits(s, t);
    }
}

// The triangles the light's square touches, from the batch's indices into
// the second index buffer (16 bits each); triangles with a vertex past the
// classified ones are left out. The number of indices copied.
static int KeepTriangles(int v, StaticIB* ib)
{
    SRenderBuf& rb = gRenderBuf;
    char        error[256];
    // Room is locked for the largest batch, three indices a triangle, because the number kept is
    // not known until the loop ends. A failed lock yields 0, which callers treat as nothing to
    // draw.
    uint16_t*   out = ib && ib->mpIB ? static_cast<uint16_t*>(ib->Lock((uint32_t)(3 * rb.nMaxTris), error, sizeof error))
                                     : nullptr;
    if (!out || !rb.pIndices)
        return 0;
    int kept = 0;
    for (int k = 0; k + 2 < rb.nIndices; k += 3)
    {
        const RBIndex* t = rb.pIndices + k;
        if (t[0] >= (RBIndex)v || t[1] >= (RBIndex)v || t[2] >= (RBIndex)v)
            continue;
        // A triangle is dropped only when all its corners lie beyond the same side. Codes 1, 5 and
        // 9 share bit 1 and go; codes 1, 2 and 0 share none and stay, since such a triangle may
        // still cross the square.
        if (gDLClip[t[0]] & gDLClip[t[1]] & gDLClip[t[2]])
            continue;
        for (int i = 0; i < 3; i++)
            out[kept++] = (uint16_t)t[i];
    }
    ib->Unlock(error, sizeof error);
    return kept;
}

// Called with the batch locked, left locked: each light writes its
// coordinates and colours in place, then draws from the unlocked buffers.
void CRender3DD3D::mfRB_DynLM()
{
    SRenderBuf&       rb = gRenderBuf;
    SEffector*        ef = rb.pCurEffector;
    IDirect3DDevice8* d = mDev.mpDevice;
    StaticIB*         second = rb.pIB[1];
    if (!d || !second || !rb.pCurVB || !rb.pVerts)
        return;
    // The clip codes only grow and are kept between calls, so a steady batch size costs no new
    // allocation.
    if ((int)gDLClip.size() < rb.nMaxVerts)
        gDLClip.resize((size_t)rb.nMaxVerts);
    // Only vertices within the buffer are classified, which keeps each index into gDLClip in
    // range.
    int v = rb.nVerts < rb.nMaxVerts ? rb.nVerts : rb.nMaxVerts;
    int lights = gFrameDef.mpDLights ? gFrameDef.mnNumDLights : 0;
    // The draw takes its indices from the second buffer and then gives the device the first one
    // back, because the next ordinary draw expects the batch's own indices. It leaves the batch
    // unlocked.
    auto draw = [&](int n) {
        mfRB_Unbind();
        d->SetIndices(second->mpIB, 0);
        DrawRange("CRender3DD3D::mfRB_DynLM: DrawIndexedPrimitive error", 0, (UINT)rb.nVerts, 0, (UINT)n);
        d->SetIndices(rb.pIB[0]->mpIB, 0);
    };
    // The mask has 32 bits, so shifting by 32 or more would be undefined; hence the extra limit
    // beside MAX_DLIGHTS.
    for (int i = 0; i < lights && i < MAX_DLIGHTS && i < 32; i++)
    {
        if (!(rb.nDynLightMask & (1u << i)))
            continue;
        const SDLight& light = gFrameDef.mpDLights[i];
        float          radius = light.mRadius;
        // Written this way round, the test rejects NaN as well as zero and negative radii, all of
        // which would spoil the division in LightCoords.
        if (!(radius > 0))
            continue;
        if (!(light.mnFlags & DLF_DETAIL))
        {
            LightCoords(light, radius, v);
            for (int k = 0; k < v; k++)
            {
                const float* p = reinterpret_cast<const float*>(rb.pVerts + (size_t)k * rb.nVertStride);
                float        dz = fabsf(light.mWorkOrigin[2] - p[2]);
                // Height fades the light, since the texture covers only x and y. It is full up to
                // half the radius and falls in a straight line to 0 at the radius: with radius 200
                // and dz = 150, 2 * 50 / 200 = 0.5.
                float        a = dz > radius ? 0 : dz < radius / 2 ? 1 : 2 * (radius - dz) / radius;
                D3DCOLOR     c = D3DCOLOR_ARGB(255, ColorByte(light.mColor[0], a), ColorByte(light.mColor[1], a),
                                               ColorByte(light.mColor[2], a));
                memcpy(rb.pVerts + (size_t)k * rb.nVertStride + rb.nColorOffs, &c, 4);
            }
            int n = KeepTriangles(v, second);
            // No draw has happened yet, so the batch is still locked and the next light can write
            // to it at once.
            if (!n)
                continue;
            mnCurStage = 0;
            mfBindTexture(mpLensDotTex ? mpLensDotTex->mnNum : 0, 101);
            mfStateWord(0x102023);
            draw(n);
            // Drawing unlocked the batch; the next light writes vertices again and the caller
            // expects the lock back.
            gfRB_Lock(-1, ef);
            continue;
        }
        // Detail lights need a detail texture on the effector and at least one pass allowed by the
        // variable; otherwise they add nothing.
        if (!ef->mpDetailTexture || CV_r_DetailNums.mnValue <= 0)
            continue;
        float r = radius, scale = CV_r_DetailScale.mValue;
        for (int pass = 0; pass < CV_r_DetailNums.mnValue; pass++)
        {
            for (int k = 0; k < v; k++)
            {
                // The second pair is scaled from the first before LightCoords overwrites the
                // first, so these two steps cannot be exchanged. Formats other than 1 and 2 get no
                // second pair here.
                float* t0 = Pair(k, 0);
                if (rb.nFormat >= 1 && rb.nFormat <= 2)
                {
                    float* t1 = Pair(k, 1);
                    t1[0] = scale * t0[0];
                    t1[1] = scale * t0[1];
                }
                D3DCOLOR c = 0x007F7F7Fu;
                memcpy(rb.pVerts + (size_t)k * rb.nVertStride + rb.nColorOffs, &c, 4);
            }
            LightCoords(light, r, v);
            int n = KeepTriangles(v, second);
            // The next pass uses a smaller square around the same centre, so if this one touches
            // no triangle, the later ones would not either.
            if (!n)
                break;
            mfSetColorOpCode(1, 0);
            mfSetColorOpCode(1, 1);
            StageSelectArg2(this, 1);
            mnCurStage = 0;
            mfBindTexture(ef->mpDetailTexture->mnNum, 101);
            if (mnDeviceFlags & RF_MULTITEXTURE)
            {
                mnCurStage = 1;
                mfBindTexture(mpLensDotTex ? mpLensDotTex->mnNum : 0, 101);
                mnCurStage = 0;
            }
            mfStateWord(0x100033);
            draw(n);
            mfSetColorOpCode(1, 0);
            StageDisable(this, 1);
            gfRB_Lock(-1, ef);
            // Each further pass covers a quarter of the width with detail four times as fine: a
            // radius of 200 goes to 50, then 12.5.
            r *= 0.25f;
            scale *= 4;
        }
    }
}

// ---------------------------------------------------------------- particles

int CRender3DD3D::mfDrawParticles(SParticleEmitter* spray, int)
{
    SRenderBuf& rb = gRenderBuf;
    // The first pass's texture and blend are set before the emitter is tested, so a call with a
    // null emitter still sets them and returns 0.
    SEfPass*    pass = rb.pPasses && rb.nPasses > 0 ? &rb.pPasses[0] : nullptr;
    if (pass)
    {
        Bind(Layer(pass, 0), 0, -1);
        mfStateWord(pass->mnBlend);
    }
    if (!spray)
        return 0;
    IDirect3DDevice8* d = mDev.mpDevice;
    if (!d || !mpScratchVerts)
        return 1;
    // White replaces the texture bound above, so points and lines show their vertex colours
    // unchanged.
    mfBindTexture(mpWhiteTex ? mpWhiteTex->mnNum : 0, 101);
    struct SPartVertex
    {
        float    xyz[3];
        D3DCOLOR color;
        float    st[2];
    };
    static_assert(sizeof(SPartVertex) == 24, "particle vertex");
    bool         lines = spray->mnDrawType == PDT_Lines;
    SPartVertex* out = reinterpret_cast<SPartVertex*>(mpScratchVerts);
    // The scratch memory must hold twice the batch's vertex limit at 24 bytes each.
    int          room = 2 * rb.nMaxVerts, n = 0;
    auto color = [](const float* c) {
        uint8_t b[4];
        for (int k = 0; k < 4; k++)
            b[k] = ColorByte(c[k], 1);
        // D3DCOLOR holds red in bits 16-23: the exchange of the colour order.
        return D3DCOLOR_ARGB(b[3], b[0], b[1], b[2]);
    };
    auto flush = [&]() {
        if (n > 0)
        {
            // 0x142 is Direct3D's vertex format of position, diffuse colour and one texture pair,
            // in the same order as SPartVertex. Changing the structure means changing this code
            // too.
            d->SetVertexShader(0x142);
            // A line uses two vertices and a point one, so 10 vertices make 5 lines or 10 points.
            d->DrawPrimitiveUP(lines ? D3DPT_LINELIST : D3DPT_POINTLIST, (UINT)(lines ? n / 2 : n), out,
                               sizeof(SPartVertex));
        }
        n = 0;
    };
    // A long spray is drawn in parts of the scratch vertices.
    for (SParticle* p = spray->mpFirst; p; p = p->mpNext)
    {
        // Room for two is required even for points, so the two ends of a line never fall into
        // different draws.
        if (n + 2 > room)
            flush();
        if (lines)
            out[n++] = { { p->mPrevPos[0], p->mPrevPos[1], p->mPrevPos[2] }, color(p->mPrevColor), { 0, 0 } };
        out[n++] = { { p->mPos[0], p->mPos[1], p->mPos[2] }, color(p->mColor), { 0, 0 } };
    }
    flush();
    // The batch's own vertex format is put back for the draws that follow, with the particle
    // format as the fallback when the batch has none.
    d->SetVertexShader(rb.nFVF ? rb.nFVF : 0x142);
    return 1;
}

// ---------------------------------------------------------------- fog overlay

// The fog volume over the batch as one more pass: every vertex in the fog's
// colour, the fog coordinates in the first pair, the fog ramp blended on.
// Called with the batch locked, left locked.
void CRender3DD3D::mfRB_FogOverlay()
{
    SRenderBuf&       rb = gRenderBuf;
    const SFogVolume* fog = static_cast<const SFogVolume*>(rb.pFogVolume);
    // Without a fog volume the vertices turn opaque white.
    uint32_t          color = fog ? fog->color : 0xFFFFFFFFu;
    if (rb.pVerts && rb.nColorOffs >= 0)
        for (int i = 0; i < rb.nVerts; i++)
            memcpy(rb.pVerts + (size_t)i * rb.nVertStride + rb.nColorOffs, &color, 4);
    // The stride is passed along so that the coordinates land in the first pair of each vertex in
    // place. This has to happen before mfRB_Unbind gives up the lock.
    if (rb.pVerts)
        RB_EvalFogTexCoords(Pair(0, 0), rb.nVertStride);
    mfRB_Unbind();
    mfBindTexture(mpFogTex ? mpFogTex->mnNum : 0, 101);
    // Bit 0x10 of the effector's flags selects the state word without 0x100000; the rest of the
    // word is the same.
    mfStateWord((rb.pCurEffector->mnStateFlags & 0x10) ? 0x65u : 0x100065u);
    DrawBatch("CRender3DD3D::mfRB_FogOverlay: DrawIndexedPrimitive error");
    gfRB_Lock(-1, rb.pCurEffector);
}

// ---------------------------------------------------------------- warp zones

// The view through a portal group, then the group's surfaces over it with
// the portal routine, in the outer view.
int CRender3DD3D::mfRenderWarpZone(SPortalGroup* group, SViewDef* outer)
{
    TRACE_TRY
    if (!group || group->mnSurfaces <= 0 || !outer)
        return 0;
    SViewDef view;
    memset(&view, 0, sizeof view);
    // If no view can be set up through the group, nothing has been drawn or changed here and 0 is
    // returned.
    if (!mfSetupPortalView(group, group->mnEntity, outer, &view))
        return 0;
    mfLog("    ********** Start Render Portal **********\n");
    mfRenderView(&view);
    mfLog("    ********** End Render Portal **********\n");
    // The outer view must be back in gView before the calls below, because mfSetViewTransform
    // reads its matrix from there.
    gView = *outer;
    // A group without a valid entity is drawn as entity 0.
    mfSetCurEntity(group->mnEntity > 0 && gfRenderEntity(group->mnEntity) ? group->mnEntity : 0);
    mfSetDepthRange(0);
    mfSetViewTransform();
    mfDrawPortalSurfaces(group);
    mnPortalViews--;
    return 1;
    TRACE_CATCH("CRender3DD3D::mfRenderWarpZone")
}

// ---------------------------------------------------------------- bump

namespace {

float DegSin(int deg) { return sinf((float)deg * (float)M_PI / 180.0f); }
float DegCos(int deg) { return cosf((float)deg * (float)M_PI / 180.0f); }

DWORD FloatBits(float f)
{
    // SetTextureStageState takes DWORD values but reads some of them as floats, so the bits are
    // passed unchanged: 1.0f becomes 0x3F800000, where a cast would give 1.
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
}

} // namespace

int CRender3DD3D::mfDrawBumpPass(int mode, SEfPass* pass, SEffector* ef)
{
    IDirect3DDevice8* d = mDev.mpDevice;
    // Returns 0 without touching a stage when the device lacks bump mapping, the variable turns it
    // off or there is no device.
    if (!(mnDeviceFlags & RF_EMBM) || !CV_r_UseBumpmap.mnValue || !d)
        return 0;
    if (mode == 0)
    {
        mfBindTexture(0, BIND_BUMP_HEIGHT);
        mfBindTexture(0, BIND_BUMP_SECOND);
        mnCurStage = 0;
        // Setup pointed stage 1 at the first coordinate pair; two-layer passes need it on the
        // second again.
        d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        mfSetColorOpCode(1, 0);
        // Code 0 disables the stages, so the next single-layer draw uses stage 0 alone.
        mfSetColorOpCode(0, 1);
        mfSetColorOpCode(0, 2);
        return 1;
    }
    // The rotation of the bump map: identity unless the effector says.
    float a = 0, b = 1, c = 0, dd = 1;
    int   source = ef ? ef->mnBumpEval : 0;
    if (source == 1)
    {
        const float* L = gLightDir;
        int          yaw = 0, pitch;
        // A vertical light has no heading, so yaw stays 0 and pitch is straight up or down; this
        // includes a zero vector, which gets 270.
        if (L[0] == 0 && L[1] == 0)
            pitch = L[2] > 0 ? 90 : 270;
        else
        {
            // Angles are cut to whole degrees and brought into 0 to 359, so a yaw of -90 becomes
            // 270.
            yaw = (int)(atan2f(L[1], L[0]) * 180.0f / (float)M_PI);
            pitch = (int)(atan2f(L[2], sqrtf(L[0] * L[0] + L[1] * L[1])) * 180.0f / (float)M_PI);
            if (yaw < 0)
                yaw += 360;
            if (pitch < 0)
                pitch += 360;
        }
        a = DegSin(-pitch);
        b = DegCos(-pitch);
        c = DegSin(yaw);
        dd = DegCos(yaw);
    }
    else if (source == 2)
    {
        // Here the rotation follows the frame's first two angles, so the bump turns with them, in
        // fractions of a degree.
        a = sinf(gFrameDef.mAngles[0] * (float)M_PI / 180.0f);
        b = cosf(gFrameDef.mAngles[0] * (float)M_PI / 180.0f);
        c = sinf(gFrameDef.mAngles[1] * (float)M_PI / 180.0f);
        dd = cosf(gFrameDef.mAngles[1] * (float)M_PI / 180.0f);
    }
    else if (source == 3)
    {
        const SWaveForm& w = ef->mBumpWave;
        // Time is counted in turns of 1024 table steps. With frequency 0.5, phase 0 and time 3.25,
        // t is 1664 and the mask leaves 640. The mask also wraps negative values; NaN and huge
        // values use entry 0, because converting them to an integer could be undefined.
        double           t = ((double)gClientTime * w.mFreq + w.mPhase) * 1024.0;
        int              k = (int)(t == t && fabs(t) < 1e9 ? (long long)t & 1023 : 0);
        a = c = w.mLevel + w.mAmp * gSinTable[k];
        dd = w.mLevel + w.mAmp * gCosTable[k];
        b = 1;
    }
    mfSetColorOpCode(10, 0);
    mfSetColorOpCode(9, 1);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // The four values form the 2x2 matrix that turns the offsets read from the bump map. The
    // starting values 0, 1, 0, 1 give the identity.
    d->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, FloatBits(b));
    d->SetTextureStageState(1, D3DTSS_BUMPENVMAT01, FloatBits(-a));
    d->SetTextureStageState(1, D3DTSS_BUMPENVMAT10, FloatBits(c));
    d->SetTextureStageState(1, D3DTSS_BUMPENVMAT11, FloatBits(dd));
    // The bump map shares the base picture's coordinates, while stage 2 uses the second pair,
    // which the bump stage shifts before the third picture is read.
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    // A scale of 0 is taken as not set and becomes 1, as does a missing effector.
    d->SetTextureStageState(1, D3DTSS_BUMPENVLSCALE, FloatBits(ef && ef->mBumpScale != 0 ? ef->mBumpScale : 1.0f));
    d->SetTextureStageState(1, D3DTSS_BUMPENVLOFFSET, FloatBits(ef ? ef->mBumpOffset : 0.0f));
    d->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 1);
    STexLayer* third = pass ? Layer(pass, 2) : nullptr;
    // The third layer's own mode decides how the perturbed picture is combined; without that
    // layer, stage 2 modulates.
    mfSetColorOpCode(third ? third->mnEnvMode : 1, 2);
    d->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_CURRENT);
    return 1;
}
