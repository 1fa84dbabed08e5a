// What the level's elements do each frame: the face plane test, the mesh
// and patch frustum tests, the dynamic-light masks, the sun face, and the
// fills that copy faces, meshes and patches into the render buffer.
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/RECurvePatch.h"
#include <cmath>
#include <cstring>
#include <initializer_list>
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "System/Win32/SystemDriver.h"

namespace {

// Decides which level surfaces reach the render list, and later copies their geometry into
// gRenderBuf. On the cull side, an element is tested against the view, its dynamic-light mask is
// brought up to date, and a key built from effector, fog and lighting goes into the list; brush
// submodels do the same for their own range of surfaces and add an entity number. The mask left in
// a face or patch is what its fill later merges into the buffer. A fill first makes room, writes
// indices and vertices relative to the current counts, and only then moves those counts on.
// Patches may need several buffers, so they flush and restart it themselves.
enum { VF_TEX = 1, VF_COLOR = 2, VF_LM = 4, VF_SEPTEX = 8, VF_SEPLM = 16, VF_NORMALS = 32 };

// The format codes each fill writes; any other leaves its vertices unwritten.
constexpr uint64_t CodeSet(std::initializer_list<int> codes)
{
    // One bit per code, so codes must stay within 0 to 63; Handles checks that range before it
    // shifts.
    uint64_t m = 0;
    for (int c : codes)
        m |= 1ull << c;
    return m;
}
constexpr uint64_t FACE_CODES = CodeSet({ 0, 1, 2, 3, 5, 7, 8, 10, 12, 14, 24, 26, 32, 33, 34, 35, 37, 38, 39,
                                          40, 42, 44, 46, 50, 56, 58 });
// Has no code with a lightmap bit, which is why the mesh fill can pass a null lightmap pointer.
constexpr uint64_t MESH_CODES = CodeSet({ 0, 1, 2, 3, 8, 10, 32, 33, 34, 35, 40, 42 });

bool Handles(uint64_t set, int code) { return code >= 0 && code < 64 && ((set >> code) & 1); }

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void PutFloat(uint8_t* v, int offset, float f) { memcpy(v + offset, &f, 4); }

// Swaps the lowest and third bytes and keeps the other two: 0x11223344 becomes 0x11443322.
uint32_t DeviceColor(uint32_t c)
{
    if (!gbColorOrderSwap)
        return c;
    return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF);
}

// Writes one vertex of the level's layout at buffer vertex number at, by
// the format code (position always).
void PutVertex(int code, int at, const float* xyz, const float* st, const float* lm, uint32_t color,
               const float* normal)
{
    SRenderBuf& rb = gRenderBuf;
    // A stride that is not set means bare positions, three floats or 12 bytes. Advance uses the
    // same fallback, so the write pointer agrees with where the vertices went.
    int         stride = rb.nVertStride > 0 ? rb.nVertStride : 12;
    uint8_t*    v = rb.pVerts + (size_t)at * stride;
    PutFloat(v, 0, xyz[0]);
    PutFloat(v, 4, xyz[1]);
    PutFloat(v, 8, xyz[2]);
    if (code & VF_COLOR)
    {
        uint32_t c = DeviceColor(color);
        memcpy(v + rb.nColorOffs, &c, 4);
    }
    if (code & VF_TEX)
    {
        PutFloat(v, rb.nTexCoordOffs, st[0]);
        PutFloat(v, rb.nTexCoordOffs + 4, st[1]);
    }
    if ((code & VF_LM) && lm)
    {
        PutFloat(v, rb.nTexCoordOffs + 8, lm[0]);
        PutFloat(v, rb.nTexCoordOffs + 12, lm[1]);
    }
    if ((code & VF_SEPTEX) && rb.pTexCoords)
    {
        rb.pTexCoords[(size_t)at * 2] = st[0];
        rb.pTexCoords[(size_t)at * 2 + 1] = st[1];
    }
    if ((code & VF_SEPLM) && rb.pLMTexCoords && lm)
    {
        rb.pLMTexCoords[(size_t)at * 2] = lm[0];
        rb.pLMTexCoords[(size_t)at * 2 + 1] = lm[1];
    }
    if ((code & VF_NORMALS) && rb.pNormals)
    {
        // Normals sit four floats apart in their array; the fourth is left as it was.
        float* n = rb.pNormals + (size_t)at * 4;
        n[0] = normal[0];
        n[1] = normal[1];
        n[2] = normal[2];
    }
}

// Appends indices (each plus the vertex count before the batch).
void PutIndices(const unsigned* indices, int n)
{
    SRenderBuf& rb = gRenderBuf;
    for (int i = 0; i < n; i++)
        rb.pIndices[rb.nIndices + i] = (RBIndex)(indices[i] + (unsigned)rb.nVerts);
}

void Advance(int verts, int indices)
{
    SRenderBuf& rb = gRenderBuf;
    int         stride = rb.nVertStride > 0 ? rb.nVertStride : 12;
    rb.nVerts += verts;
    rb.nIndices += indices;
    rb.pWritePtr = rb.pVerts + (size_t)rb.nVerts * stride;
}

// The surface's key: its effector's key part and the fog volume.
uint32_t SurfaceKey(const SSurface* s)
{
    uint32_t key = s->effector ? s->effector->mnDrawKey : 0;
    // Fog 0 means no volume and adds nothing to the key. A number above MAX_RENDER_FOG is also
    // left out, so it cannot spill into neighbouring key bits.
    if (s->fog > 0 && s->fog <= MAX_RENDER_FOG)
        key |= (uint32_t)s->fog << RI_FOG_SHIFT;
    return key;
}

// The lightmap manager's style check for a surface with light styles.
int CheckStyles(SSurface* s)
{
    if (s->numstyles > 0)
        gfCheckStyles(s);
    return 0;
}

// The 8-unit face test: 1 when the viewer is on the culled side.
bool FacePlaneCulled(const CREBspFace* f, const SSurface* s)
{
    int cull = s->effector ? s->effector->mnCull : 0;
    if (cull == 2)
        return false;
    float d = Dot(f->mPlane.normal, gView.mObjViewOrigin);
    if (cull == 0)
        return d < f->mPlane.dist - 8;
    return d > f->mPlane.dist + 8;
}

// Null means the frame has no such light, and the callers then drop its bit. The index must not be
// negative; the loops here start from 0.
const SDLight* FrameLight(int i)
{
    if (!gFrameDef.mpDLights || i >= gFrameDef.mnNumDLights || i >= MAX_DLIGHTS)
        return nullptr;
    return &gFrameDef.mpDLights[i];
}

} // namespace

// ---------------------------------------------------------------- faces

// A face of a sun-flare effector turns the sun toward its centre.
static void SunFace(CREBspFace* f, const SSurface* s)
{
    if (!gpCurSunFlareSet || !s->effector || !(s->effector->mnStateFlags & EFS_CURFLARE))
        return;
    float c[3];
    f->mfGetCenter(c);
    float d[3] = { c[0] - gView.mOrigin[0], c[1] - gView.mOrigin[1], c[2] - gView.mOrigin[2] };
    float len = sqrtf(Dot(d, d));
    if (len == 0)
        return;
    for (int k = 0; k < 3; k++)
        gLightDir[k] = d[k] / len;
}

// Only lights not yet in the mask are tested, and the loop ends once none are left. A light stays
// when its distance to the plane is within its radius: one of radius 300 is kept at 200 units and
// dropped at 350. This ignores the face's edges, so a light beside the face can still count.
unsigned CREBspFace::mfCheckLights(unsigned bits)
{
    unsigned add = bits & ~mnLightMask;
    for (int i = 0; i < MAX_DLIGHTS && add; i++)
    {
        unsigned bit = 1u << i;
        if (!(add & bit))
            continue;
        const SDLight* l = FrameLight(i);
        if (!l)
        {
            add &= ~bit;
            continue;
        }
        float d = Dot(mPlane.normal, l->mOrigin) - mPlane.dist;
        if (d < -l->mRadius || d > l->mRadius)
            add &= ~bit;
    }
    mnLightMask |= add;
    return mnLightMask;
}

unsigned CREBspFace::mfAddLights(unsigned bits) { return mfCheckLights(bits); }

int CREBspFace::mfCullSurface(SSurface* s)
{
    gLevelDrawStats.mnFacesTested++;
    if (FacePlaneCulled(this, s))
        return 1;
    gLevelDrawStats.mnFacesDrawn++;
    // This path takes no lights, so a mask from earlier use is cleared before the fill can merge
    // it into the buffer.
    mnLightMask = 0;
    SunFace(this, s);
    gfAddRenderItem(SurfaceKey(s), this);
    return CheckStyles(s);
}

int CREBspFace::mfCullSurfaceLit(SSurface* s, unsigned bits)
{
    gLevelDrawStats.mnFacesTested++;
    if (FacePlaneCulled(this, s))
        return 1;
    gLevelDrawStats.mnFacesDrawn++;
    // A face may be reached more than once in a frame. The mask is cleared on the first visit
    // only, and lights from later visits add to it.
    if (mnLightFrame != gnRenderFrame)
    {
        mnLightMask = 0;
        mnLightFrame = gnRenderFrame;
    }
    if (bits)
        mfCheckLights(bits);
    SunFace(this, s);
    // The lit bit comes from the mask that survived the tests, not from the bits passed in, so
    // lights that miss the plane do not mark the face as lit.
    gfAddRenderItem(SurfaceKey(s) | (mnLightMask ? RI_LIT : 0), this);
    return CheckStyles(s);
}

void CREBspFace::mfGetPlane(float* normal, float* dist, int* type)
{
    if (normal)
        memcpy(normal, mPlane.normal, sizeof mPlane.normal);
    if (dist)
        *dist = mPlane.dist;
    // The plane type stays in the low byte and the sign bits start at bit 8: type 3 with sign bits
    // 5 gives 1283.
    if (type)
        *type = mPlane.type | (mPlane.signbits << 8);
}

// The plain average of the vertices, which is not the area centroid when they are unevenly spaced.
// A face without vertices gives the origin.
void CREBspFace::mfGetCenter(float* out)
{
    float c[3] = { 0, 0, 0 };
    for (int i = 0; i < mnNumVerts; i++)
        for (int k = 0; k < 3; k++)
            c[k] += mpVerts[i].xyz[k];
    for (int k = 0; k < 3; k++)
        out[k] = mnNumVerts > 0 ? c[k] / mnNumVerts : 0;
}

int CREBspFace::mfClipPoints(const float* modelView, const float* projection, float* eyePoints,
                             float* clipPoints, int maximum)
{
    int n = 0;
    for (; n < mnNumVerts && n < maximum; n++)
        mfProjectPoint(mpVerts[n].xyz, modelView, projection, eyePoints + 4 * n, clipPoints + 4 * n);
    // The full vertex count is returned even when fewer were written, so a result above maximum
    // tells the caller that the points were cut short.
    return mnNumVerts;
}

void CREBspFace::mfFill()
{
    SRenderBuf& rb = gRenderBuf;
    rb.nDynLightMask |= (int)mnLightMask;
    gLevelDrawStats.mnFaceVerts += mnNumVerts;
    gLevelDrawStats.mnFaceIndices += mnNumIndices;
    if (!gfRB_CheckOverflow(mnNumVerts, mnNumIndices))
        return;
    int code = rb.nVertFormat;
    PutIndices(mpIndices, mnNumIndices);
    // For a format outside the set the vertices are not written, but indices and counts still move
    // on, which keeps later batches numbered correctly. Faces pass white as their colour.
    if (Handles(FACE_CODES, code))
        for (int i = 0; i < mnNumVerts; i++)
        {
            const SBspVertex& v = mpVerts[i];
            PutVertex(code, rb.nVerts + i, v.xyz, v.st, v.lm, 0xFFFFFFFFu, mPlane.normal);
        }
    Advance(mnNumVerts, mnNumIndices);
}

// ---------------------------------------------------------------- triangle meshes

int CRETriMesh::mfCullSurface(SSurface* s)
{
    gLevelDrawStats.mnMeshesTested++;
    // The cheap sphere test settles most of the question: 2 is outside and 0 is inside. Only a
    // sphere that crosses the frustum, 1, needs the corner test of the box.
    int side = mfCullSphere(mCentre, mfRadius);
    if (side == 2)
        return 1;
    if (side == 1 && mfCullBoxCorners(mMins, mMaxs) == 2)
        return 1;
    gfAddRenderItem(SurfaceKey(s), this);
    return 0;
}

int CRETriMesh::mfCullSurfaceLit(SSurface* s, unsigned) { return mfCullSurface(s); }

void CRETriMesh::mfFill()
{
    SRenderBuf& rb = gRenderBuf;
    gLevelDrawStats.mnMeshesDrawn++;
    gLevelDrawStats.mnMeshVerts += mnNumVerts;
    gLevelDrawStats.mnMeshIndices += mnNumIndices;
    if (!gfRB_CheckOverflow(mnNumVerts, mnNumIndices))
        return;
    int code = rb.nVertFormat;
    PutIndices(mpIndices, mnNumIndices);
    if (Handles(MESH_CODES, code))
    {
        static const float up[3] = { 0, 0, 1 };
        for (int i = 0; i < mnNumVerts; i++)
        {
            const SBspVertex& v = mpVerts[i];
            int               at = rb.nVerts + i;
            // The normal bit is masked off because a mesh has its own normals, copied below three
            // floats at a time into four-float slots. The up vector only fills the parameter and
            // is never written.
            PutVertex(code & ~VF_NORMALS, at, v.xyz, v.st, nullptr, v.color, up);
            if (!(code & VF_COLOR) && rb.pColors)
                memcpy(rb.pColors + (size_t)at * 4, &v.color, 4);
            if ((code & VF_NORMALS) && rb.pNormals && mpNormals)
                memcpy(rb.pNormals + (size_t)at * 4, mpNormals + 3 * i, 3 * sizeof(float));
        }
    }
    Advance(mnNumVerts, mnNumIndices);
}

// ---------------------------------------------------------------- curved patches

int CRECurvePatch::mfCull()
{
    gCurveStats.mnTested++;
    int side = mfCullSphere(mCentre, mfRadius);
    if (side == 2)
    {
        gCurveStats.mnSphereOut++;
        return 1;
    }
    if (side == 0)
    {
        gCurveStats.mnSphereIn++;
        return 0;
    }
    gCurveStats.mnSphereClip++;
    int box = mfCullBoxCorners(mMins, mMaxs);
    if (box == 2)
    {
        gCurveStats.mnBoxOut++;
        return 1;
    }
    if (box == 1)
        gCurveStats.mnBoxClip++;
    else
        gCurveStats.mnBoxIn++;
    return 0;
}

unsigned CRECurvePatch::mfCheckLights(unsigned bits)
{
    unsigned add = bits & ~mnPatchLightMask;
    for (int i = 0; i < MAX_DLIGHTS && add; i++)
    {
        unsigned bit = 1u << i;
        if (!(add & bit))
            continue;
        const SDLight* l = FrameLight(i);
        bool           out = !l;
        // Compares the light's bounding cube with the patch's box, one axis at a time. A light at
        // x 100 with radius 50 reaches down to 50, so a patch ending at x 40 drops it. The loop
        // stops at the first axis that separates them.
        for (int k = 0; k < 3 && !out; k++)
            out = l->mOrigin[k] - l->mRadius > mMaxs[k] || l->mOrigin[k] + l->mRadius < mMins[k];
        if (out)
            add &= ~bit;
    }
    mnPatchLightMask |= add;
    return mnPatchLightMask;
}

unsigned CRECurvePatch::mfAddLights(unsigned bits) { return mfCheckLights(bits); }

int CRECurvePatch::mfCullSurface(SSurface* s)
{
    // With curves switched off nothing enters the list, yet the result is 0, so 0 alone does not
    // prove that the patch was enqueued.
    if (!CV_r_Curves.mnValue)
        return 0;
    if (mfCull())
        return 1;
    mnPatchLightMask = 0;
    gfAddRenderItem(SurfaceKey(s), this);
    return CheckStyles(s);
}

int CRECurvePatch::mfCullSurfaceLit(SSurface* s, unsigned bits)
{
    if (!CV_r_Curves.mnValue)
        return 0;
    if (mfCull())
        return 1;
    if (mnLightFrame != gnRenderFrame)
    {
        mnPatchLightMask = 0;
        mnLightFrame = gnRenderFrame;
    }
    if (bits)
        mfCheckLights(bits);
    gfAddRenderItem(SurfaceKey(s) | (mnPatchLightMask ? RI_LIT : 0), this);
    return CheckStyles(s);
}

void CRECurvePatch::mfFill()
{
    SRenderBuf& rb = gRenderBuf;
    gCurveStats.mnDrawn++;
    rb.nDynLightMask |= (int)mnPatchLightMask;
    if (!mpVerts || mnWidth < 2 || mnHeight < 2)
        return;

    // Level of detail: the error bound from the distance along the view.
    const SViewDef& v = gView;
    float c[3];
    for (int k = 0; k < 3; k++)
        c[k] = v.mObjOrigin[k] + mLodCentre[0] * v.mObjAxes[0][k] + mLodCentre[1] * v.mObjAxes[1][k] +
               mLodCentre[2] * v.mObjAxes[2][k] - v.mOrigin[k];
    // Depth along the view axis, taken to the near side of the patch's sphere. Holding it at 1 or
    // more keeps the division below finite and also catches NaN.
    float d = fabsf(Dot(c, v.mAxes[0])) - mfLodRadius;
    if (!(d >= 1))
        d = 1;
    // The bound grows as the viewer comes closer, so more columns and rows are kept. With a bias
    // of 250 and a depth of 100 it is 2.5: a column with error 2 stays and one with error 4 goes.
    float bound = CV_r_CurveLodBias.mValue / d;

    int cols[256], rows[256];
    int w = 0, h = 0;
    cols[w++] = 0;
    // Stopping at 255 reserves the last slot for the final column, which is always kept, as the
    // first one is. The patch therefore keeps its outer edges at any detail.
    for (int j = 1; j < mnWidth - 1 && w < 255; j++)
        if (!mpColErrors || mpColErrors[j] <= bound)
            cols[w++] = j;
    cols[w++] = mnWidth - 1;
    rows[h++] = 0;
    for (int j = 1; j < mnHeight - 1 && h < 255; j++)
        if (!mpRowErrors || mpRowErrors[j] <= bound)
            rows[h++] = j;
    rows[h++] = mnHeight - 1;

    // A patch whose kept width cannot take two rows in an empty buffer
    // would never fit.
    if (2 * w >= rb.nMaxVerts || 6 * (w - 1) >= 3 * rb.nMaxTris)
    {
        static int warned = 0;
        if (!warned && gpSystem)
        {
            warned = 1;
            gpSystem->mfPrintf(3, "CRECurvePatch::mfFill: patch of %d columns does not fit the render buffer\n", w);
        }
        return;
    }

    int code = rb.nVertFormat;
    int row = 0;    // first kept row of the next strip (shared with the previous one)
    int verts = 0, indices = 0;
    while (row < h - 1)
    {
        // Both counts stay below the buffer's maximum, as every element's do.
        int fitV = (rb.nMaxVerts - 1 - rb.nVerts) / w;
        // With room for 1000 vertices and 500 triangles in an empty buffer and 10 kept columns,
        // fitV is 99 rows and fitI is 1499 / 54 = 27. The strip then has 27 rows of quads, or 28
        // rows of vertices.
        int fitI = (3 * rb.nMaxTris - 1 - rb.nIndices) / (6 * (w - 1));
        if (fitV < 2 || fitI < 1)
        {
            // Draws what is gathered so far, then opens a new batch with the same effector and fog
            // volume. No row has been consumed, so the loop tries the same strip again.
            gpRenderer->mfRB_End();
            gfRB_Start(rb.pCurEffector, rb.nFogVolume);
            continue;
        }
        int quads = fitI < fitV - 1 ? fitI : fitV - 1;
        if (quads > h - 1 - row)
            quads = h - 1 - row;
        int base = rb.nVerts;
        if (Handles(FACE_CODES, code))
            for (int r = 0; r <= quads; r++)
                for (int k = 0; k < w; k++)
                {
                    const SCurveVertex& cv = mpVerts[rows[row + r] * mnWidth + cols[k]];
                    PutVertex(code, base + r * w + k, cv.xyz, cv.st, cv.lm, 0xFFFFFFFFu, cv.normal);
                }
        RBIndex* out = rb.pIndices + rb.nIndices;
        for (int r = 0; r < quads; r++)
            for (int k = 0; k < w - 1; k++)
            {
                // Points a and b lie in the same column on neighbouring rows, and each quad
                // becomes a, b, a+1 and a+1, b, b+1. With base 0, three columns and k 1 in the
                // first row, that is 1, 4, 2 and 2, 4, 5.
                RBIndex a = (RBIndex)(base + r * w + k), b = (RBIndex)(base + (r + 1) * w + k);
                *out++ = a;
                *out++ = b;
                *out++ = (RBIndex)(a + 1);
                *out++ = (RBIndex)(a + 1);
                *out++ = b;
                *out++ = (RBIndex)(b + 1);
            }
        int nv = (quads + 1) * w, ni = quads * (w - 1) * 6;
        Advance(nv, ni);
        verts += nv;
        indices += ni;
        // Moves on by rows of quads, so the strip's last vertex row is written again as the first
        // of the next one. The next strip may be in a new buffer and could not refer back to it.
        row += quads;
    }
    gCurveStats.mnVerts += verts;
    gCurveStats.mnIndices += indices;
}

// ---------------------------------------------------------------- brush submodels

// A moving part of the level, drawn for the current entity: its faces and
// patches enter the list with the entity's number.
void CModelBrush::mfOcclude()
{
    CModelBsp*     w = gpCurWorld;
    SRenderEntity* e = gpCurEntity;
    if (!w || !e || mnFirstSurface < 0 || mnFirstSurface + mNumSurfaces > w->mNumSurfaces)
        return;
    const float(*ax)[3] = e->mAxes;
    // For a pure rotation a diagonal of ones means no turn at all, so the exact box can be used.
    // Otherwise a cube of the model's radius covers any orientation, and the viewer is turned into
    // the model's axes for the face test below.
    bool  identity = ax[0][0] == 1.0f && ax[1][1] == 1.0f && ax[2][2] == 1.0f;
    float mins[3], maxs[3], vp[3];
    float d[3] = { gView.mOrigin[0] - e->mOrigin[0], gView.mOrigin[1] - e->mOrigin[1], gView.mOrigin[2] - e->mOrigin[2] };
    for (int k = 0; k < 3; k++)
    {
        mins[k] = e->mOrigin[k] + (identity ? mMins[k] : -mfRadius);
        maxs[k] = e->mOrigin[k] + (identity ? mMaxs[k] : mfRadius);
        vp[k] = identity ? d[k] : Dot(ax[k], d);
    }
    if (mfCullBox(mins, maxs))
        return;
    int fog = 0;
    // Volume 0 is skipped, as 0 means no fog. The first volume that touches the box is used for
    // the whole submodel, even when several overlap it.
    if (w->mNumFogs > 1)
        for (int f = 1; f < w->mNumFogs && f <= MAX_RENDER_FOG && !fog; f++)
        {
            const SFogVolume& fv = w->mFogs.mpData[f];
            bool overlap = true;
            for (int k = 0; k < 3; k++)
                overlap = overlap && mins[k] <= fv.maxs[k] && maxs[k] >= fv.mins[k];
            if (overlap)
                fog = f;
        }
    int      n = gFrameDef.mpDLights ? gFrameDef.mnNumDLights : 0;
    // One bit per light: three lights give 7. The case of 32 or more is separate because shifting
    // a 32-bit value by 32 is undefined.
    unsigned all = n >= 32 ? 0xFFFFFFFFu : (n > 0 ? (1u << n) - 1 : 0);
    int      entity = gnCurEntity & MAX_RENDER_ENTITY;
    for (int i = 0; i < mNumSurfaces; i++)
    {
        SSurface&     s = w->mSurfaces.mpData[mnFirstSurface + i];
        CRendElement* el = s.element;
        if (!el || !s.effector)
            continue;
        unsigned mask = 0;
        if (el->mnKind == eRE_CurvePatch)
        {
            if (!CV_r_Curves.mnValue)
                return;
            CRECurvePatch* p = static_cast<CRECurvePatch*>(el);
            if (p->mfCull())
                continue;
            if (p->mnLightFrame != gnRenderFrame)
            {
                p->mnPatchLightMask = 0;
                p->mnLightFrame = gnRenderFrame;
            }
            mask = p->mfCheckLights(all);
        }
        else if (el->mnKind == eRE_BspFace)
        {
            CREBspFace* f = static_cast<CREBspFace*>(el);
            // The viewer must be more than 0.031 units in front of the face. The test uses vp
            // because the plane is in the model's own space, and the effector's cull mode is not
            // consulted here.
            if (Dot(f->mPlane.normal, vp) - f->mPlane.dist <= 0.031f)
                continue;
            if (f->mnLightFrame != gnRenderFrame)
            {
                f->mnLightMask = 0;
                f->mnLightFrame = gnRenderFrame;
            }
            mask = f->mfCheckLights(all);
        }
        else
            continue;
        uint32_t lit = mask ? RI_LIT : 0;
        uint32_t efKey = s.effector->mnDrawKey;
        // Entities with this flag enqueue their surfaces without an entity number, except those
        // whose sort class, the key's top four bits, is the portal one.
        if ((e->mnFlags & 0x200) && (int)(efKey >> 28) != ES_Portal)
        {
            gfAddRenderItem(efKey | ((uint32_t)fog << RI_FOG_SHIFT) | lit, el);
            continue;
        }
        // After the shift the fog number starts at bit 1 and the entity at bit 18. Fog 2 with
        // entity 5 gives 0x140004, before the lit bit and the effector's key are added.
        gfAddRenderItem((((uint32_t)fog | ((uint32_t)entity << 17)) << 1) | lit | efKey, el);
        // The shadow pass enters the same element a second time under its own effector, with the
        // entity number but no fog or lit bit. It needs more than 4 stencil bits.
        if (CV_r_Shadows.mnValue && gpRenderer && gpRenderer->mnStencilBits > 4 && gfStencilShadowEffector())
            gfAddRenderItem(gfStencilShadowEffector()->mnDrawKey | ((uint32_t)entity << RI_ENTITY_SHIFT), el);
    }
}
