// The mesh element's fill: frame 0 decoded into the scratch table, then the
// render vertices by the buffer's vertex format and the welded indices.
#include "RenderDll/Common/RendElements/REMeshSurface.h"
#include "RenderDll/Common/Models/ModelMesh.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderList.h"
#include <cstring>

// Holds one mesh surface and copies its first frame into the shared render buffer. The fill
// decodes positions and normals into gModelScratch, picks from them through packed vertex entries,
// and then appends the indices and advances the buffer's counts. The model is only pointed at, so
// it must outlive the element.
CREMeshSurface::CREMeshSurface(CRModelMesh* model) : mpModel(model)
{
    mnKind = eRE_MeshSurface;
    mnFlags = RE_FLAG_ENTITY_SPACE;
    mnLightMask = 0;
    mnLightFrame = 0;
}

CREMeshSurface::~CREMeshSurface() {}

CRendElement* CREMeshSurface::mfClone() { return new CRendElement(*this); }

void CREMeshSurface::mfFill()
{
    SRenderBuf& rb = gRenderBuf;
    int         nVerts = (int)mRenderVerts.size(), nIndices = (int)mIndexes.size();
    if (!gfRB_CheckOverflow(nVerts, nIndices))
        return;
    const CRModelMesh& m = *mpModel;
    // A model without frames leaves before anything is written or counted.
    if (m.mFrames.empty())
        return;
    const SMeshFrame& f = m.mFrames[0];
    int decoded = m.mnVerts < MODEL_SCRATCH_VERTS ? m.mnVerts : MODEL_SCRATCH_VERTS;
    static const float zero[3] = { 0, 0, 0 };
    // The same frame is passed as both ends of the blend, so the result does not depend on a blend
    // position. Vertices beyond the scratch table are not decoded.
    CRModelMesh::mfLerpVertexes(decoded, f.mVerts.data(), f.mVerts.data(), gModelScratch, f.mTranslate, f.mScale,
                                zero);
    int  code = rb.nVertFormat;
    // The normal bit is split off and handled separately: code 35 writes as base 3 plus normals.
    // Other bases write no vertices, though the counts still advance.
    int  base = code & ~32;
    bool writes = (base == 1 || base == 3 || base == 8 || base == 10);
    // Such an effector also gets texture coordinates in the separate array, even when the format
    // already stores them inside the vertex.
    bool stage = rb.pCurEffector && (rb.pCurEffector->mnFlags & EF_NODEFORMEDGES) && rb.pTexCoords;
    int  stride = rb.nVertStride > 0 ? rb.nVertStride : 12;
    int  texCount = (int)m.mTexCoords.size() / 2;
    static const uint32_t white = 0xFFFFFFFFu;
    for (int i = 0; writes && i < nVerts; i++)
    {
        int          at = rb.nVerts + i;
        unsigned     rv = mRenderVerts[i];
        // The low half selects the position and the high half the texture coordinate, so
        // 0x00030007 means vertex 7 with coordinate 3. An undecoded vertex falls back to the
        // origin, and a missing coordinate to 0, 0.
        int          v = (int)(rv & 0xFFFF), t = (int)(rv >> 16);
        const float* pos = v < decoded ? gModelScratch[v] : zero;
        float        st[2] = { 0, 0 };
        if (t < texCount)
            st[0] = m.mTexCoords[t * 2], st[1] = m.mTexCoords[t * 2 + 1];
        uint8_t* out = rb.pVerts + (size_t)at * stride;
        memcpy(out, pos, 3 * sizeof(float));
        if (base == 1 || base == 3)
            memcpy(out + rb.nTexCoordOffs, st, sizeof st);
        else if (rb.pTexCoords)
            memcpy(rb.pTexCoords + (size_t)at * 2, st, sizeof st);
        if (base == 3 || base == 10)
            memcpy(out + rb.nColorOffs, &white, 4);
        if ((code & 32) && rb.pNormals)
            memcpy(rb.pNormals + (size_t)at * 4, v < decoded ? gModelScratch[v] + 3 : zero, 3 * sizeof(float));
        if (stage && (base == 1 || base == 3))
            memcpy(rb.pTexCoords + (size_t)at * 2, st, sizeof st);
    }
    RBIndex* out = rb.pIndices + rb.nIndices;
    // Indices are rebased on the vertex count before this batch, so they must be written before
    // nVerts moves on.
    for (int i = 0; i < nIndices; i++)
        out[i] = (RBIndex)(mIndexes[i] + (unsigned)rb.nVerts);
    rb.nVerts += nVerts;
    rb.nIndices += nIndices;
    rb.pWritePtr = rb.pVerts + (size_t)rb.nVerts * stride;
}
