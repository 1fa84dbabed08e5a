// The OpenGL driver's part of a skeletal bone drawn by commands: the bone
// gets a batch of its own (vertices from 0), and the strip routine draws
// the bone's 16-bit command stream over them.
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/RendElements/REMotionSurface.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/DrawGL_dll/GLRender.h"

void gfRB_FillCommandStream(CREMotionCmds* element, const float (*skinned)[8])
{
    SRenderBuf&        rb = gRenderBuf;
    const SMotionBone& b = element->mpModel->mBones[element->mnBone];
    int                nVerts = (int)b.mOutVertexes.size();
    if (!rb.pVerts || !rb.pIndices || nVerts >= rb.nMaxVerts || b.mnCmdVertexes >= 3 * rb.nMaxTris)
        return;
    if (rb.nVerts > 0 || rb.nIndices > 0)
    {
        if (gpRenderer)
            gpRenderer->mfRB_End();
        gfRB_Start(rb.pCurEffector, rb.nFogVolume);
    }
    element->mfWriteVertexes(0, skinned);
    // The same vertices as a list too, so a routine that draws the index
    // list instead of the commands stays inside the batch.
    int n = 0;
    for (size_t w = 0; w < element->mCmds.size() && n < b.mnCmdVertexes;)
    {
        int count = (int16_t)element->mCmds[w++];
        if (count == 0)
            break;
        if (count < 0)
            count = -count;
        for (int k = 0; k < count && w < element->mCmds.size(); k++, w++)
            if (n < b.mnCmdVertexes)
                rb.pIndices[n++] = (RBIndex)element->mCmds[w];
    }
    while (n < b.mnCmdVertexes)
        rb.pIndices[n++] = 0;
    rb.pRendCmds = element->mCmds.data();
    rb.nVerts = nVerts;
    rb.nIndices = b.mnCmdVertexes;
    rb.pWritePtr = rb.pVerts + (size_t)nVerts * (rb.nVertStride > 0 ? rb.nVertStride : 12);
}
