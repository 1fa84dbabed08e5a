// Per-pixel dot-product bump mapping of a three-layer pass: tangent-space
// light and half-angle vectors per vertex for the sun and up to three
// dynamic lights, then the base, diffuse and specular draws through the
// register-combiner set-ups.
#include <cstdint>
#include <cstring>
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderMath.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"

namespace {

enum { BUMP_LIGHTS = 4, SUN_DISTANCE = 2000 };

struct SVec
{
    float x, y, z;
};

SVec  Sub(const SVec& a, const SVec& b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
SVec  Scale(const SVec& a, float s) { return { a.x * s, a.y * s, a.z * s }; }
float Dot(const SVec& a, const SVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SVec  Cross(const SVec& a, const SVec& b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}
// A zero vector comes back unchanged, which avoids the inverse square root of 0.
SVec Normalize(const SVec& a)
{
    float len2 = Dot(a, a);
    return len2 > 0 ? Scale(a, InvSqrt(len2)) : a;
}

// A point times the matrix, divided by w.
SVec Transform(const float* m, const float* p)
{
    // The point is a row vector, so the translation sits in elements 12 to 14, the layout that
    // ObjectInverse builds.
    float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    float z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
    if (w != 0 && w != 1)
        return { x / w, y / w, z / w };
    return { x, y, z };
}

// The current object's inverse matrix, the identity for the world.
void ObjectInverse(float* inverse)
{
    if (!gpCurEntity)
    {
        // The multiples of 5, elements 0, 5, 10 and 15, are the diagonal of the 4 by 4 matrix.
        for (int i = 0; i < 16; i++)
            inverse[i] = i % 5 == 0 ? 1.0f : 0.0f;
        return;
    }
    // The object's axes form the first three rows and its origin the fourth, which takes object
    // space to world space. The inverse then brings lights and eye into the space of the vertex
    // positions they are compared with.
    float m[16];
    for (int a = 0; a < 3; a++)
    {
        for (int c = 0; c < 3; c++)
            m[a * 4 + c] = gView.mObjAxes[a][c];
        m[a * 4 + 3] = 0;
    }
    for (int c = 0; c < 3; c++)
        m[12 + c] = gView.mObjOrigin[c];
    m[15] = 1;
    MatrixInvert(m, inverse);
}

SVec Position(int v)
{
    const float* p = reinterpret_cast<const float*>(gRenderBuf.pVerts + (size_t)v * gRenderBuf.nVertStride);
    return { p[0], p[1], p[2] };
}
float FirstCoord(int v)
{
    return *reinterpret_cast<const float*>(gRenderBuf.pVerts + (size_t)v * gRenderBuf.nVertStride +
                                           gRenderBuf.nTexCoordOffs);
}
SVec Normal(int v)
{
    const float* n = gRenderBuf.pNormals + (size_t)v * 4;
    return { n[0], n[1], n[2] };
}
// Four floats are written per vertex, which matches the 16-byte stride that mfDrawBumpPass passes
// to glTexCoordPointer.
void Store(float* array, int v, const SVec& a)
{
    float* r = array + (size_t)v * 4;
    r[0] = a.x;
    r[1] = a.y;
    r[2] = a.z;
    r[3] = 0;
}

// Fills slot 0 with the sun and the following slots with dynamic lights, all in object space, and
// returns the number of slots used, 1 to 4.
int BumpLights(float (*lights)[3], float* eye)
{
    float inverse[16];
    ObjectInverse(inverse);
    float sun[3];
    // The sun has only a direction, so a point 2000 units from the view origin along it stands in,
    // and the sun can then be handled like the point lights.
    for (int c = 0; c < 3; c++)
        sun[c] = gView.mOrigin[c] + SUN_DISTANCE * gLightDir[c];
    SVec s = Transform(inverse, sun);
    lights[0][0] = s.x;
    lights[0][1] = s.y;
    lights[0][2] = s.z;
    int n = 1;
    const SDLight* dl = gFrameDef.mpDLights;
    // The mask has one bit per light index, so indices stop at 32. Lights are taken in list order
    // until the slots are full, and a null list leaves just the sun.
    for (int i = 0; dl && i < gFrameDef.mnNumDLights && i < 32 && n < BUMP_LIGHTS; i++)
    {
        if (!(gRenderBuf.nDynLightMask & (1u << i)) || (dl[i].mnFlags & DLF_DETAIL))
            continue;
        SVec l = Transform(inverse, dl[i].mOrigin);
        lights[n][0] = l.x;
        lights[n][1] = l.y;
        lights[n][2] = l.z;
        n++;
    }
    SVec e = Transform(inverse, gView.mOrigin);
    eye[0] = e.x;
    eye[1] = e.y;
    eye[2] = e.z;
    return n;
}

void BumpVectors(const float (*lights)[3], int n, const float* eyePoint)
{
    SRenderBuf& rb = gRenderBuf;
    SVec        eye = { eyePoint[0], eyePoint[1], eyePoint[2] };
    // An incomplete last triangle is dropped: 8 indices give two triangles.
    for (int t = 0; t + 2 < rb.nIndices; t += 3)
    {
        int  v[3] = { (int)rb.pIndices[t], (int)rb.pIndices[t + 1], (int)rb.pIndices[t + 2] };
        bool inside = true;
        // One index outside the vertex range rules out the whole triangle, since positions would
        // be read and vectors stored outside the arrays.
        for (int k : v)
            inside = inside && k >= 0 && k < rb.nVerts;
        if (!inside)
            continue;
        SVec  p0 = Position(v[0]);
        SVec  e1 = Sub(Position(v[1]), p0), e2 = Sub(Position(v[2]), p0);
        float u0 = FirstCoord(v[0]);
        float d1 = FirstCoord(v[1]) - u0, d2 = FirstCoord(v[2]) - u0;
        // This is the mix of the two edges along which the first texture coordinate stays
        // constant, as its change is d1 * d2 - d2 * d1 = 0. With d1 = 1 and d2 = 0 it is the
        // direction of e2. If both differences are 0, the tangent stays zero.
        SVec  tangent = Normalize(Sub(Scale(e2, d1), Scale(e1, d2)));
        for (int k : v)
        {
            SVec P = Position(k), N = Normal(k);
            // With a unit normal, this takes out the part of the tangent along N, so T lies in the
            // surface plane at this vertex.
            SVec T = Sub(tangent, Scale(N, Dot(N, tangent)));
            SVec B = Cross(T, N);
            SVec E = Normalize(Sub(eye, P));
            SVec Et = { Dot(E, T), Dot(E, B), Dot(E, N) };
            for (int i = n - 1; i >= 0; i--)
            {
                SVec L = Normalize(Sub({ lights[i][0], lights[i][1], lights[i][2] }, P));
                SVec Lt = { Dot(L, T), Dot(L, B), Dot(L, N) };
                // A vertex shared by several triangles is written once for each, so the vectors
                // from the last triangle that uses it are the ones drawn.
                Store(rb.pDiffuseVecs[i], k, Lt);
                Store(rb.pHalfAngleVecs[i], k, Normalize({ Lt.x + Et.x, Lt.y + Et.y, Lt.z + Et.z }));
            }
        }
    }
}

} // namespace

void CRender3DOpenGL::mfDrawBumpPass(SEfPass*, int mode, int slot)
{
    SRenderBuf& rb = gRenderBuf;
    // Mode 0 turns off the second unit's coordinates, modes 1 and 2 feed it the slot's diffuse
    // vectors, and modes 3 and 4 the half-angle vectors. A higher mode draws with the arrays as
    // they stand.
    if (mode <= 4)
    {
        mfSelectTMU(1);
        const float* vectors = mode == 0 ? nullptr : mode <= 2 ? rb.pDiffuseVecs[slot] : rb.pHalfAngleVecs[slot];
        if (vectors)
        {
            glTexCoordPointer(3, GL_FLOAT, 16, vectors);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        else
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        mfSelectTMU(0);
        glTexCoordPointer(2, GL_FLOAT, rb.nVertStride, rb.pVerts + rb.nTexCoordOffs);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDrawElements(GL_TRIANGLES, rb.nIndices, GL_UNSIGNED_INT, rb.pIndices);
}

void CRender3DOpenGL::mfMTDrawMeshBump(SEfPass* pass)
{
    SRenderBuf& rb = gRenderBuf;
    mfState(pass->mnBlend);
    // The specular draws scale their result by destination alpha, so they also need a frame buffer
    // with alpha bits.
    int   selector = CV_gl_BumpMode.mnValue == 1 && mnAlphaBits > 0 ? 2 : 0;
    float lights[BUMP_LIGHTS][3], eye[3];
    int   n = BumpLights(lights, eye);
    // One missing vector array for a light in use leaves only the base draw.
    bool  arrays = true;
    for (int i = 0; i < n; i++)
        arrays = arrays && rb.pDiffuseVecs[i] && rb.pHalfAngleVecs[i];
    if (arrays)
        BumpVectors(lights, n, eye);

    mfSetupBumpCombiners(0, pass);
    mfDrawBumpPass(pass, 0, 0);
    if (arrays)
    {
        // The same triangles are drawn again, so GL_EQUAL limits the draw to the depths already
        // stored. The blend factors multiply what is there by the new colour: 0.8 under a diffuse
        // result of 0.5 becomes 0.4.
        glDepthFunc(GL_EQUAL);
        glEnable(GL_BLEND);
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        int diffuse = CV_gl_BumpShadowing.mnValue ? 2 : 1;
        mfSetupBumpCombiners(diffuse, pass);
        // Slot 0 means that the diffuse draw uses the sun alone; dynamic lights add only to the
        // specular draws below.
        mfDrawBumpPass(pass, diffuse, 0);
        if (selector == 2)
            for (int i = 0; i < n; i++)
            {
                glBlendFunc(GL_DST_ALPHA, GL_ONE);
                mfSetupBumpCombiners(4, pass);
                mfDrawBumpPass(pass, 4, i);
            }
        glDisable(GL_BLEND);
        glDepthFunc(GL_LEQUAL);
    }

    mfResetBumpCombiners(nullptr);
    // Blending may have been changed above by direct GL calls, so the blend bits of the recorded
    // state are all set instead of keeping the pass's value.
    mnCurState = (mnCurState & ~(uint32_t)GS_BLEND_MASK) | GS_BLEND_MASK;
    glBindTexture(GL_TEXTURE_2D, 0);
    // The recorded binding of the current unit has to follow the unbind made directly through GL.
    mGLC.mnBoundTexture[mGLC.mnCurTMU ? 1 : 0] = 0;
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}
