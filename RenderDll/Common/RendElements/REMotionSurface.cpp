// The bone elements: both set the deform centre and skin the bone; the
// indexed one appends the bone's vertices and triangle list to the batch,
// the command-stream one leaves vertices and commands to the driver.
#include "RenderDll/Common/RendElements/REMotionSurface.h"
#include <utility>
#include "RenderDll/Common/Models/BoneEntity.h"
#include "RenderDll/Common/Models/ModelMesh.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include <cstring>

// Puts one bone of a skeletal model into the shared render buffer. Both mfFill methods start with
// mfPrepare, which skins into gModelScratch or returns null for the loaded pose. The indexed path
// then runs mfWriteVertexes and rebases the bone's indices, while the command path passes the
// result to gfRB_FillCommandStream. The buffer's counters move on after the writing, because the
// old counts say where this bone begins. gfCommandTriangles stands apart: it unrolls a command
// stream into a plain triangle list.
enum { VF_TEX = 1, VF_COLOR = 2, VF_SEPTEX = 8, VF_NORMALS = 32 };

CREMotionSurface::CREMotionSurface(CRModelMotion* model, int bone) : mpModel(model), mnBone(bone)
{
    mnKind = eRE_MotionSurface;
    mnFlags = RE_FLAG_ENTITY_SPACE;   // drawn in its bone entity's space
    mnLightMask = 0;
    mnLightFrame = 0;
}

CREMotionSurface::~CREMotionSurface() {}

CREMotionCmds::CREMotionCmds(CRModelMotion* model, int bone) : CREMotionSurface(model, bone)
{
    // Narrowing to 16 bits keeps the sign of a fan's count: -4 is stored as 0xFFFC and reads back
    // as -4 through int16_t.
    for (int w : model->mBones[bone].mOutIndexes)
        mCmds.push_back((uint16_t)(int16_t)w);
    if (mCmds.empty() || mCmds.back() != 0)
        mCmds.push_back(0);
}

CREMotionCmds::~CREMotionCmds() {}

const float (*CREMotionSurface::mfPrepare(SBoneEntity** entity))[8]
{
    const SMotionBone& b = mpModel->mBones[mnBone];
    SRenderBuf&        rb = gRenderBuf;
    if (rb.pCurObject)
        memcpy(rb.pCurObject->mCenter, b.mCenter, sizeof b.mCenter);
    SBoneEntity* be = gfBoneEntity(gpCurEntity);
    // The entity's pool run must cover every bone this model's joints name.
    if (be && (be->mnBone != mnBone || be->mnFirst + (int)mpModel->mBones.size() > gnBoneEntities))
        be = nullptr;
    *entity = be;
    bool noDeform = CV_r_MotModelNoDeform.mnValue;
    // Null means "draw the positions as loaded". *entity is already set by now, so it can be valid
    // even when the result is null.
    if (!be || noDeform || (b.mnFlags & BONE_FREE) || mpModel->mbRigid)
        return nullptr;
    // The skinned positions sit in shared scratch memory, so the caller has to use them before
    // another bone is prepared.
    mpModel->mfSkinVertexes(&gBoneEntities[be->mnFirst], mnBone, gModelScratch);
    return gModelScratch;
}

void CREMotionSurface::mfWriteVertexes(int at, const float (*skinned)[8])
{
    SRenderBuf&              rb = gRenderBuf;
    const CRModelMotion&     m = *mpModel;
    const SMotionBone&       b = m.mBones[mnBone];
    int                      code = rb.nVertFormat;
    int                      stride = rb.nVertStride > 0 ? rb.nVertStride : 12;
    bool                     flags = rb.pCurEffector && (rb.pCurEffector->mnFlags & EF_NODEFORMEDGES);
    int                      texCount = (int)m.mTexCoords.size() / 2;
    static const uint32_t    white = 0xFFFFFFFFu;
    for (size_t k = 0; k < b.mOutVertexes.size(); k++, at++)
    {
        const SOutVertex&    o = b.mOutVertexes[k];
        int                  v = o.mnVertex;
        const SMotionVertex& mv = m.mVertexes[b.mnFirstVertex + v];
        // Skinned positions are numbered within the bone, loaded ones across the model: with
        // mnFirstVertex 40 and v 3 the choice is between skinned[3] and mVertexes[43].
        const float*         pos = skinned && v < MAX_BONE_VERTEXES ? skinned[v] : mv.mPos;
        float                st[2] = { 0, 0 };
        if (o.mnTex >= 0 && o.mnTex < texCount)
            st[0] = m.mTexCoords[o.mnTex * 2], st[1] = m.mTexCoords[o.mnTex * 2 + 1];
        uint8_t* out = rb.pVerts + (size_t)at * stride;
        memcpy(out, pos, 3 * sizeof(float));
        if (code & VF_COLOR)
            memcpy(out + rb.nColorOffs, &white, 4);
        if (code & VF_TEX)
            memcpy(out + rb.nTexCoordOffs, st, sizeof st);
        if ((code & VF_SEPTEX) && rb.pTexCoords)
            memcpy(rb.pTexCoords + (size_t)at * 2, st, sizeof st);
        if (rb.pNormals && ((code & VF_NORMALS) || flags))
        {
            // Normals take four floats per vertex. The fourth carries the marker's raw integer
            // bits, copied rather than converted, so it must be read back as an integer.
            float* n = rb.pNormals + (size_t)at * 4;
            memcpy(n, mv.mNormal, 3 * sizeof(float));
            if (flags)
            {
                int32_t marker = mv.mnFlag;   // the deforms skip marked vertices
                memcpy(n + 3, &marker, 4);
            }
        }
    }
}

void CREMotionSurface::mfFill()
{
    SRenderBuf&        rb = gRenderBuf;
    const SMotionBone& b = mpModel->mBones[mnBone];
    int                nIndices = (int)b.mOutIndexes.size();
    int                nVerts = (int)b.mOutVertexes.size();
    if (nIndices == 0 || !gfRB_CheckOverflow(nVerts, nIndices))
        return;
    SBoneEntity* be;
    const float(*skinned)[8] = mfPrepare(&be);
    mfWriteVertexes(rb.nVerts, skinned);
    // The bone's indices count from its own first output vertex. With 100 vertices already in the
    // buffer, index 3 is written as 103.
    RBIndex base = (RBIndex)rb.nVerts;
    RBIndex* out = rb.pIndices + rb.nIndices;
    for (int i = 0; i < nIndices; i++)
        out[i] = (RBIndex)(base + (RBIndex)b.mOutIndexes[i]);
    rb.nVerts += nVerts;
    rb.nIndices += nIndices;
    rb.pWritePtr = rb.pVerts + (size_t)rb.nVerts * (rb.nVertStride > 0 ? rb.nVertStride : 12);
    gMotionDrawStats.mnVerts += nVerts;
    gMotionDrawStats.mnIndices += nIndices;
    gMotionDrawStats.mnBones++;
}

void CREMotionCmds::mfFill()
{
    SRenderBuf&        rb = gRenderBuf;
    const SMotionBone& b = mpModel->mBones[mnBone];
    if (b.mnCmdVertexes <= 0)
        return;
    SBoneEntity* be;
    const float(*skinned)[8] = mfPrepare(&be);
    int nVerts = (int)b.mOutVertexes.size();
    // The function is weak, so its address is null when no driver defines it; the other branch
    // then just advances the counters.
    if (&gfRB_FillCommandStream)
        gfRB_FillCommandStream(this, skinned);
    else
    {
        rb.nVerts += nVerts;
        rb.nIndices += b.mnCmdVertexes;
    }
    gMotionDrawStats.mnVerts += nVerts;
    gMotionDrawStats.mnIndices += b.mnCmdVertexes;
    gMotionDrawStats.mnBones++;
}

int gfCommandTriangles(const std::vector<uint16_t>& cmds, int base, RBIndex* out, int room)
{
    int    n = 0;
    size_t w = 0;
    while (w < cmds.size())
    {
        int count = (int16_t)cmds[w++];
        if (count == 0)
            break;
        bool fan = count < 0;
        if (fan)
            count = -count;
        // A count that reaches past the end of the stream stops the walk; the triangles written so
        // far are kept.
        if ((size_t)count > cmds.size() - w)
            break;
        const uint16_t* v = &cmds[w];
        // A run of count vertices gives count - 2 triangles, and none below three vertices.
        // Testing n + 3 keeps a triangle from being cut off by room.
        for (int k = 2; k < count && n + 3 <= room; k++)
        {
            // Strip 0 1 2 3 gives (0,1,2) and (2,1,3), the swap at odd k keeping the winding. A
            // fan gives (0,1,2) and (0,2,3).
            int a = fan ? 0 : k - 2, b = k - 1, c = k;
            if (!fan && (k & 1))
                std::swap(a, b);
            out[n++] = (RBIndex)(base + v[a]);
            out[n++] = (RBIndex)(base + v[b]);
            out[n++] = (RBIndex)(base + v[c]);
        }
        w += (size_t)count;
    }
    return n;
}
