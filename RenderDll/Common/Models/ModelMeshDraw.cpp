// Drawing a mesh model for the render core's current entity: the level of
// detail, the frustum test of frame 0's box and the list entry; and the
// vertex decoding the fills share.
#include "RenderDll/Common/Models/ModelMesh.h"
#include "RenderDll/Common/RendElements/REMeshSurface.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderMath.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>

// Chooses a detail level by distance, rejects it when its box is out of view, then queues its
// element under a key built from entity, fog and skin. mfOcclude runs these steps on the current
// entity and calls mfCullModel for the rejection. mfLerpVertexes takes no part in that path: it
// only decodes packed vertices into an eight-word table shaped like gModelScratch.
float gModelScratch[MODEL_SCRATCH_VERTS][8];

void CRModelMesh::mfLerpVertexes(int count, const unsigned char* a, const unsigned char* b, float (*out)[8],
                                 const float* translate, const float* scaleA, const float* scaleB)
{
    for (int i = 0; i < count; i++)
    {
        // With translate 10, both scales 0.5 and bytes 100 and 200, the result is 10 + 50 + 100 =
        // 160.
        for (int k = 0; k < 3; k++)
            out[i][k] = translate[k] + scaleA[k] * a[i * 4 + k] + scaleB[k] * b[i * 4 + k];
        int n = a[i * 4 + 3];
        // The normal is taken from a alone, not blended; an index of 162 or more falls back to
        // normal 0.
        const SVec3& nv = NormalTable.mNormals[n < 162 ? n : 0];
        out[i][3] = nv.x;
        out[i][4] = nv.y;
        out[i][5] = nv.z;
    }
}

int CRModelMesh::mfCullModel(const float* origin, const float (*axes)[3])
{
    if (mFrames.empty())
    {
        gpSystem->mfPrintf(3, "CRModelMesh::mfCullModel: no such frame %i\n", 0);
        gpSystem->mfPrintf(3, "CRModelMesh::mfCullModel: no such oldframe %i\n", 0);
        return 1;
    }
    const SMeshFrame& f = mFrames[0];
    float corner[8][3];
    for (int c = 0; c < 8; c++)
    {
        float p[3];
        // Bits 0, 1 and 2 of c pick the low or high side in x, y and z, so corner 5 is high x, low
        // y, high z. 255 is the largest vertex byte.
        for (int k = 0; k < 3; k++)
            p[k] = f.mTranslate[k] + ((c >> k) & 1 ? 255 * f.mScale[k] : 0);
        for (int k = 0; k < 3; k++)
            corner[c][k] = origin[k] + p[0] * axes[0][k] + p[1] * axes[1][k] + p[2] * axes[2][k];
    }
    for (int p = 0; p < 4; p++)
    {
        const SPlane& pl = gView.mFrustum[p];
        int behind = 0;
        for (int c = 0; c < 8; c++)
            if (pl.normal[0] * corner[c][0] + pl.normal[1] * corner[c][1] + pl.normal[2] * corner[c][2] - pl.dist < 0)
                behind++;
        // All eight corners must be behind the same plane; a box split between planes is kept,
        // even if it is really out of view.
        if (behind == 8)
            return 1;
    }
    return 0;
}

void CRModelMesh::mfOcclude()
{
    TRACE_TRY
    SRenderEntity* e = gpCurEntity;
    if (!mbLoaded || !e || CV_r_NoMeshModel.mnValue)
        return;
    if ((e->mnFlags & RF_VIEWMODEL) && (!CV_r_Hand.mnValue || (gView.mnFlags & 1)))
        return;
    float bias = CV_r_MeshModelLodBias.mValue;
    int   n = 0;
    if (bias > 0)
    {
        float d[3] = { gView.mOrigin[0] - e->mOrigin[0], gView.mOrigin[1] - e->mOrigin[1], gView.mOrigin[2] - e->mOrigin[2] };
        float f = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / bias;
        // Distance 500 with bias 100 gives 5 steps down the chain. The cap comes before the cast,
        // so a huge quotient never reaches the int conversion.
        n = f >= 15 ? 15 : (int)f;
    }
    CRModelMesh* m = this;
    while (n-- > 0 && m->mpNextLod)
        m = m->mpNextLod;
    if (m->mfCullModel(e->mOrigin, e->mAxes))
        return;
    if (m->mpElement && m->mpCurSkin)
    {
        uint32_t entity = (uint32_t)(gnCurEntity & MAX_RENDER_ENTITY);
        uint32_t fog = (uint32_t)(m->mnCurFog & MAX_RENDER_FOG);
        // The entity starts at bit 18 and the fog at bit 1: entity 3 with fog 2 gives 786436
        // before the skin's draw key is ORed in.
        gfAddRenderItem((((entity << 17) | fog) << 1) | m->mpCurSkin->mnDrawKey, m->mpElement);
    }
    TRACE_CATCH("CRModelMesh::mfOcclude")
}
