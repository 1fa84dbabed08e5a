// The render buffer's memory: the system block with every array on a 32-byte
// boundary, the fenced AGP vertex chunks of NVIDIA cards, the release, and
// the hardware-path batch start with its vertex slot.
#include "RenderDll/DrawGL_dll/GLRenderBuf.h"
#include <cstring>
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// Holds the memory behind gRenderBuf and decides where the next batch writes its vertices.
// mfRB_Alloc fixes the vertex and triangle limits, then tries for AGP chunks and falls back to
// system memory. The system block is made in both cases, because indices, normals, colours and
// texture coordinates are laid out only there. Vertex slot 0 is the system array, slots 1 to
// nVARChunks are the AGP chunks. gfRB_StartHW clears the batch state and lets
// gfRB_SelectVertexSlot point pVerts at a slot, so mfRB_Alloc has to come first.
SRBCounters gRBCounters;

// The mask works only while RB_ALIGN is a power of two: 33 becomes 64, 32 stays 32.
static size_t AlignUp(size_t v) { return (v + RB_ALIGN - 1) & ~(size_t)(RB_ALIGN - 1); }

// The reserves add up to exactly RB_SystemBlockSize for the same v, t and bump: 80 bytes a vertex,
// 12 a triangle, 224 of slack, and 128 x (v + 2) for bump. Change one side and the other must
// follow, or the last array runs past the block.
void gfRB_LayOut(uint8_t* block, int v, int t, bool bump)
{
    SRenderBuf& rb = gRenderBuf;
    size_t      at = 0;
    // Each array starts at the running offset rounded up; the offset then
    // grows by the array's reserve counted from where it stood.
    auto take = [&](size_t reserve) {
        // Rounding moves an array by at most 31 bytes, which the 32 spare bytes in its reserve
        // absorb. With v = 1 and t = 1 the vertices reserve 72, so the indices start at 96 and the
        // running offset goes to 116; the normals then start at 128.
        uint8_t* p = block + AlignUp(at);
        at += reserve;
        return p;
    };
    rb.VARChunks[0].pData = take((size_t)v * RB_VERTEX_RESERVE + 32);
    rb.pIndices = reinterpret_cast<RBIndex*>(take((size_t)t * 12 + 32));
    rb.pNormals = reinterpret_cast<float*>(take((size_t)(v + 2) * 16));
    rb.pColors = take((size_t)v * 4 + 32);
    rb.pLMTexCoords = reinterpret_cast<float*>(take((size_t)v * 8 + 32));
    rb.pTexCoords = reinterpret_cast<float*>(take((size_t)v * 8 + 32));
    rb.pIntensity = reinterpret_cast<float*>(take((size_t)v * 4 + 32));
    for (int i = 0; i < 4; i++)
    {
        rb.pDiffuseVecs[i] = bump ? reinterpret_cast<float*>(take((size_t)(v + 2) * 16)) : nullptr;
        rb.pHalfAngleVecs[i] = bump ? reinterpret_cast<float*>(take((size_t)(v + 2) * 16)) : nullptr;
    }
}

static void AllocSystemBlock(CRender3DOpenGL* r)
{
    SRenderBuf& rb = gRenderBuf;
    bool        bump = (r->mfGetFeatures() & RFT_BUMP_DOT3) != 0;
    size_t      size = RB_SystemBlockSize(rb.nMaxVerts, rb.nMaxTris, bump);
    uint8_t*    block = static_cast<uint8_t*>(gpMalloc->Malloc(size, "malloc"));
    if (!block)
        gpSystem->mfFatal("Can't allocate buffers for RB");
    memset(block, 0, size);
    rb.pSysBlock = block;
    gfRB_LayOut(block, rb.nMaxVerts, rb.nMaxTris, bump);
    // Writing starts in the system slot even when AGP chunks exist; gfRB_SelectVertexSlot moves
    // pVerts later.
    rb.pVerts = rb.VARChunks[0].pData;
    rb.pWritePtr = rb.pVerts;
}

void CRender3DOpenGL::mfRB_Alloc()
{
    TRACE_TRY
    SRenderBuf& rb = gRenderBuf;
    // Sizes below one vertex or one triangle make no buffer.
    rb.nMaxVerts = CV_gl_RB_Verts.mnValue > 0 ? CV_gl_RB_Verts.mnValue : 1;
    rb.nMaxTris = CV_gl_RB_Tris.mnValue > 0 ? CV_gl_RB_Tris.mnValue : 1;
    rb.nCurChunk = 0;
    rb.nChunkCounter = 0;
    // A successful mfRB_AllocAGP has already made the system block, so only the fallback makes it
    // here. On failure it has also set nVARChunks to 0, which keeps later batches off the AGP
    // path.
    if (!(rb.nVARChunks && mfRB_AllocAGP()))
    {
        gpSystem->mfPrintf(4, "\nAllocate render buffer in system memory (%d verts, %d tris)...\n", rb.nMaxVerts,
                           rb.nMaxTris);
        AllocSystemBlock(this);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    gfRB_InitTables();
    gnRenderItems = 0;
    mnStatEffectors = mnStatVerts = mnStatIndices = mnStatIndicesByPass = mnStatElements = 0;
    mOverdrawSum = 0;
    mnStatUnfinishedFences = mnStatFences = 0;
    TRACE_CATCH("CRender3DOpenGL::mfRB_Alloc")
}

int CRender3DOpenGL::mfRB_AllocAGP()
{
    SRenderBuf& rb = gRenderBuf;
    gpSystem->mfPrintf(4, "\nAllocate render buffer for NVidia cards (%d verts, %d tris)...\n", rb.nMaxVerts,
                       rb.nMaxTris);
    size_t chunk = RB_ChunkSize(rb.nMaxVerts);
    int    n = rb.nVARChunks > MAX_VAR_CHUNKS ? MAX_VAR_CHUNKS : rb.nVARChunks;
    size_t size = chunk * (size_t)n;
    void*  block = nullptr;
    // Gives up two chunks after each failure and never settles for fewer than three: a count of 8
    // is tried as 8, 6 and 4, then the loop ends at 2 with no block.
    while (n > 2)
    {
        gpSystem->mfPrintf(4, "  Allocating %f kbytes of fast AGP memory for NVidia cards (%d fences)...",
                           (double)((float)size * 0.001f), n);
        // A missing entry point counts as a failed allocation. Zero read and write frequency with
        // priority 0.5 is the customary request for AGP memory.
        block = wglAllocateMemoryNV ? wglAllocateMemoryNV((GLsizei)size, 0.0f, 0.0f, 0.5f) : nullptr;
        if (block)
            break;
        gpSystem->mfPrintf(4, "Failed\n");
        n -= 2;
        size -= 2 * chunk;
        rb.nVARChunks = n;
        rb.nAGPSize = (int)size;
    }
    if (!block)
    {
        gpSystem->mfPrintf(4, "Failed\n");
        rb.nVARChunks = 0;
        return 0;
    }
    gpSystem->mfPrintf(4, "Ok\n");
    rb.nVARChunks = n;
    rb.pAGPBlock = block;
    rb.nAGPSize = (int)size;
    glVertexArrayRangeNV((GLsizei)size, block);
    // The range stays off while slot 0 is current; gfRB_SelectVertexSlot turns it on when it
    // leaves that slot.
    glDisableClientState(GL_VERTEX_ARRAY_RANGE_NV);
    memset(block, 0, size);
    for (int i = 1; i <= n; i++)
    {
        // Here the address itself is rounded up, and the RB_ALIGN bytes added by RB_ChunkSize keep
        // the shifted chunk inside its share.
        size_t start = reinterpret_cast<uintptr_t>(static_cast<uint8_t*>(block) + chunk * (size_t)(i - 1));
        rb.VARChunks[i].pData = reinterpret_cast<uint8_t*>(AlignUp(start));
        GLuint fence = 0;
        glGenFencesNV(1, &fence);
        rb.VARChunks[i].nFence = fence;
    }
    AllocSystemBlock(this);
    return 1;
}

void CRender3DOpenGL::mfRB_Free()
{
    SRenderBuf& rb = gRenderBuf;
    if (rb.pAGPBlock && wglFreeMemoryNV)
    {
        wglFreeMemoryNV(rb.pAGPBlock);
        rb.pAGPBlock = nullptr;
    }
    if (rb.pSysBlock)
    {
        gpMalloc->Free(rb.pSysBlock);
        rb.pSysBlock = nullptr;
    }
    // The fence names are still needed here, so VARChunks is cleared only at the end. With the
    // count at zero, a later mfRB_Alloc takes system memory unless the count is set again.
    if (rb.nVARChunks > 0)
    {
        for (int i = 1; i <= rb.nVARChunks && i <= MAX_VAR_CHUNKS; i++)
        {
            GLuint fence = rb.VARChunks[i].nFence;
            if (glDeleteFencesNV)
                glDeleteFencesNV(1, &fence);
        }
        rb.nVARChunks = 0;
    }
    rb.pVerts = rb.pWritePtr = nullptr;
    rb.pIndices = nullptr;
    rb.pNormals = rb.pTexCoords = rb.pLMTexCoords = rb.pIntensity = nullptr;
    rb.pColors = nullptr;
    for (int i = 0; i < 4; i++)
        rb.pDiffuseVecs[i] = rb.pHalfAngleVecs[i] = nullptr;
    memset(rb.VARChunks, 0, sizeof rb.VARChunks);
}

void gfRB_SelectVertexSlot(SEffector* ef)
{
    SRenderBuf&      rb = gRenderBuf;
    CRender3DOpenGL* r = gpRendererGL;
    if (rb.nVARChunks <= 0)
        return;
    if (ef && (ef->mnStateFlags & EFS_SIMPLE))
    {
        // The range is switched only on the way out of or back into slot 0, not between two AGP
        // chunks.
        if (rb.nCurChunk == 0)
            glEnableClientState(GL_VERTEX_ARRAY_RANGE_NV);
        if (r)
            r->mnStatFences++;
        gRBCounters.mnChunks++;
        // Takes the chunks in turn: with four of them, counters 0 to 3 give slots 1 to 4 and
        // counter 4 gives slot 1 again.
        int slot = rb.nChunkCounter % rb.nVARChunks + 1;
        // In the first round no batch has used the chunk yet, so its fence is not asked. After
        // that the card may still be reading the old vertices, and writing before the fence is
        // done would corrupt them.
        if (rb.nChunkCounter >= rb.nVARChunks && !glTestFenceNV(rb.VARChunks[slot].nFence))
        {
            if (r)
                r->mnStatUnfinishedFences++;
            gRBCounters.mnFenceWaits++;
            glFinishFenceNV(rb.VARChunks[slot].nFence);
        }
        rb.pVerts = rb.VARChunks[slot].pData;
        rb.nCurChunk = slot;
        rb.nChunkCounter++;
    }
    else if (rb.nCurChunk != 0)
    {
        glDisableClientState(GL_VERTEX_ARRAY_RANGE_NV);
        rb.nCurChunk = 0;
        rb.pVerts = rb.VARChunks[0].pData;
    }
}

void gfRB_StartHW(SEffector* ef)
{
    SRenderBuf& rb = gRenderBuf;
    gfRB_FreeScratch();
    rb.nIndices = 0;
    rb.nVerts = 0;
    rb.pCurEffector = ef;
    rb.pPasses = ef ? ef->mPasses.mpData : nullptr;
    rb.nPasses = ef ? ef->mPasses.mnUse : 0;
    rb.pCurPasses = rb.pPasses;
    rb.nDynLightMask = 0;
    rb.pRendCmds = nullptr;
    rb.nFogVolume = 0;
    rb.pFogVolume = nullptr;
    rb.pLightMaterial = nullptr;
    rb.pHWElement = nullptr;
    // Has to come before pWritePtr is set below, which copies the pVerts chosen here.
    if (rb.nVARChunks)
        gfRB_SelectVertexSlot(ef);
    int format = ef ? ef->mnVertAttribs : 0;
    // Moves formats 0 to 31 up to 32 to 63, so 3 becomes 35; a format already at 32 or above is
    // left alone. Stride and offsets come from the fixed layout either way.
    if (format < 32 && CV_r_ShowNormals.mnValue)
        format += 32;
    rb.nVertFormat = format;
    rb.nVertStride = gHWVertexLayout.mnStride;
    rb.nColorOffs = gHWVertexLayout.mnColorOffs;
    rb.nTexCoordOffs = gHWVertexLayout.mnTexCoordOffs;
    rb.pWritePtr = rb.pVerts;
}
