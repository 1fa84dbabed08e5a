// The render buffer of the Direct3D driver: the system block with its side
// arrays and the batch's indices, the static device buffers (one vertex
// buffer per format, two 16-bit index buffers) that stay locked while the
// elements fill them, the batch starts with their fog passes, and the flush
// that draws a batch pass by pass.
#include "RenderDll/DrawD3D8_dll/D3DRender.h"
#include "RenderDll/DrawD3D8_dll/D3DPrograms.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/RendElements/REMotionSurface.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/DrawD3D8_dll/D3DRenderBufLayout.h"
#include "RenderDll/DrawD3D8_dll/StaticIB.h"
#include "RenderDll/DrawD3D8_dll/StaticVB.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <chrono>
#include <cstring>

// The fills write 32-bit indices into the system block; the device's index
// buffers hold 16-bit ones, which reach every vertex a batch can have.
static_assert(RB_MAX_VERTS16 <= 0x10000, "a batch's vertices are numbered in 16 bits");

extern CVariable CV_d3d8_RB_Verts, CV_d3d8_RB_Tris, CV_d3d8_DecalOffset;

// One set of buffers serves all batches. gfRB_Lock leaves one vertex buffer and gIB[0] locked for
// filling, and mfRB_Unbind unlocks them before a draw; a new path that draws must keep to that
// alternation.
static StaticVB gVB[RB_NUM_FORMATS];
static StaticIB gIB[2];
// The main index buffer's memory while it is locked.
static uint16_t* gpLockedIndices;

[[noreturn]] static void Fatal(const char* text)
{
    // The text goes in as an argument, so percent signs in it are harmless. The line after
    // promises the compiler that mfFatal does not return; if it ever did, behaviour would be
    // undefined.
    gpSystem->mfFatal("%s", text);
    __builtin_unreachable();
}

// ---------------------------------------------------------------- allocation

void CRender3DD3D::mfRB_Alloc()
{
    TRACE_TRY
    SRenderBuf& rb = gRenderBuf;
    SRBLayout   l = D3D_RBLayout(CV_d3d8_RB_Verts.mnValue, CV_d3d8_RB_Tris.mnValue);
    if (l.bVertsClamped)
        gpSystem->mfPrintf(3, "d3d8_RB_Verts %d is more than 16-bit indices reach: %d used\n",
                           CV_d3d8_RB_Verts.mnValue, l.nVerts);
    rb.nMaxVerts = l.nVerts;
    rb.nMaxTris = l.nTris;
    gpSystem->mfPrintf(4, "\nAllocate render buffer (%d verts, %d tris)...\n", rb.nMaxVerts, rb.nMaxTris);
    // Frees the previous block, so a second call replaces the buffers instead of leaking them. It
    // also nulls the side-array pointers, hence they are assigned only further down.
    mfRB_FreeBlock();
    void* block = gpMalloc->Malloc(l.nBlockSize, "malloc");
    if (!block)
        gpSystem->mfFatal("Can't allocate buffers for RB");
    memset(block, 0, l.nBlockSize);
    mpRBBlock = block;
    // Rounds up to a multiple of 32: a block at 0x1004 gives a base of 0x1020. The layout's
    // offsets count from this base, while mpRBBlock keeps the unrounded address that has to be
    // freed.
    uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 31) & ~(uintptr_t)31);
    rb.pNormals = reinterpret_cast<float*>(base + l.nNormals);
    rb.pFogFactors = reinterpret_cast<float*>(base + l.nFogFactors);
    rb.pTexCoords = reinterpret_cast<float*>(base + l.nTexCoords);
    rb.pTexCoords2 = reinterpret_cast<float*>(base + l.nTexCoords2);
    // Lightmap coordinates share the second coordinate array until something points them
    // elsewhere; the client colours alias the colour array likewise.
    rb.pLMTexCoords = rb.pTexCoords2;
    rb.pColors = base + l.nColors;
    rb.pClientColors = rb.pColors;
    rb.pIndices = reinterpret_cast<RBIndex*>(base + l.nIndices);
    // Vertices have no place in the system block. They live in the device buffer, and these
    // pointers become valid in gfRB_Lock.
    rb.pVerts = rb.pWritePtr = nullptr;
    rb.nVARChunks = 0;
    // Lines of the normals and the particles: two vertices of 24 bytes for
    // every vertex of the buffer.
    mpScratchVerts = static_cast<uint8_t*>(gpMalloc->Malloc((size_t)rb.nMaxVerts * 2 * 24, "malloc"));
    if (!mpScratchVerts)
        gpSystem->mfFatal("Can't allocate buffers for RB");
    // Has to follow the setting of nMaxVerts and nMaxTris, which give the device buffers their
    // sizes.
    mfRB_MakeDeviceBuffers();
    gfRB_InitTables();
    mnStatEffectors = mnStatVerts = mnStatIndices = mnStatIndicesByPass = mnStatElements = 0;
    mOverdrawSum = 0;
    mnStatUnfinishedFences = mnStatFences = 0;
    gnRenderItems = 0;
    TRACE_CATCH("CRender3D::mfRB_Alloc")
}

void CRender3DD3D::mfRB_MakeDeviceBuffers()
{
    SRenderBuf& rb = gRenderBuf;
    mfRB_ReleaseDeviceBuffers();
    IDirect3DDevice8* d = mDev.mpDevice;
    // Recorded before the early return, so that gfRB_Lock finds the same device next time, even a
    // null one, and does not remake the buffers on each call.
    mpRBDevice = d;
    if (!d || rb.nMaxVerts <= 0)
        return;
    char error[256];
    // Three indices per triangle: 2048 triangles make 6144 indices, or 12,288 bytes in each
    // buffer.
    for (int i = 0; i < 2; i++)
        if (!gIB[i].mfCreate(d, (uint32_t)(3 * rb.nMaxTris), error, sizeof error))
            Fatal(error);
    for (int f = 0; f < RB_NUM_FORMATS; f++)
        if (!gVB[f].mfCreate(d, (uint32_t)rb.nMaxVerts, (uint32_t)gRBFormats[f].mStride, gRBFormats[f].mFVF, error,
                             sizeof error))
            Fatal(error);
    rb.pIB[0] = &gIB[0];
    rb.pIB[1] = &gIB[1];
}

void CRender3DD3D::mfRB_ReleaseDeviceBuffers()
{
    for (StaticVB& vb : gVB)
        vb.mfRelease();
    for (StaticIB& ib : gIB)
        ib.mfRelease();
    // The locked memory goes away with its buffer, and pCurVB must not lead the next gfRB_Lock to
    // a released one.
    gpLockedIndices = nullptr;
    mpRBDevice = nullptr;
    gRenderBuf.pCurVB = nullptr;
}

void CRender3DD3D::mfRB_FreeBlock()
{
    SRenderBuf& rb = gRenderBuf;
    gfRB_FreeScratch();
    // With mpRBBlock null, gfRB_Lock no longer remakes device buffers. The device buffers
    // themselves stay until mfRB_ReleaseDeviceBuffers.
    D3DFree(mpRBBlock);
    mpRBBlock = nullptr;
    D3DFree(mpScratchVerts);
    mpScratchVerts = nullptr;
    // These all pointed into the block just freed and would dangle.
    rb.pNormals = rb.pFogFactors = rb.pTexCoords = rb.pTexCoords2 = rb.pLMTexCoords = nullptr;
    rb.pColors = rb.pClientColors = nullptr;
    rb.pIndices = nullptr;
    rb.pVerts = rb.pWritePtr = nullptr;
    rb.pPasses = nullptr;
    rb.pCurPasses = nullptr;
    rb.nPasses = 0;
}

// ---------------------------------------------------------------- lock and starts

void gfRB_Lock(int format, SEffector* ef)
{
    SRenderBuf&   rb = gRenderBuf;
    CRender3DD3D* r = gpRendererD3D;
    // A new device takes new buffers before anything is locked.
    if (r && r->mDev.mpDevice != r->mpRBDevice && r->mpRBBlock)
        r->mfRB_MakeDeviceBuffers();
    // A negative format means the current one, which is how the flush relocks between passes.
    if (format < 0)
        format = rb.nFormat;
    // Anything still out of range falls back to format 0, so the table lookups below stay in
    // bounds.
    if (format < 0 || format >= RB_NUM_FORMATS)
        format = 0;
    rb.nFormat = format;
    const SRBFormatRow& row = gRBFormats[format];
    rb.nVertStride = row.mStride;
    rb.nColorOffs = row.mColorOffset;
    rb.nTexCoordOffs = row.mTexOffset;
    rb.nFVF = row.mFVF;
    char error[256];
    // When the format changes, the previous format's buffer may still be locked from its fill; it
    // is unlocked here because pCurVB is about to forget it.
    if (rb.pCurVB && rb.pCurVB != &gVB[format] && rb.pCurVB->mbLocked && !rb.pCurVB->Unlock(error, sizeof error))
        Fatal(error);
    rb.pCurVB = &gVB[format];
    // Stays null when there is no vertex buffer, for instance without a device.
    rb.pVerts = nullptr;
    if (gVB[format].mpVB)
    {
        // A batch can be started again without a flush in between, so a leftover lock is ended
        // before a new one is taken.
        if (gVB[format].mbLocked && !gVB[format].Unlock(error, sizeof error))
            Fatal(error);
        void* p = gVB[format].Lock((uint32_t)rb.nMaxVerts, error, sizeof error);
        if (!p)
            Fatal(error);
        rb.pVerts = static_cast<uint8_t*>(p);
    }
    if (gIB[0].mpIB)
    {
        if (gIB[0].mbLocked && !gIB[0].Unlock(error, sizeof error))
            Fatal(error);
        void* p = gIB[0].Lock((uint32_t)(3 * rb.nMaxTris), error, sizeof error);
        if (!p)
            Fatal(error);
        // The fills do not write here. They write 32-bit indices to rb.pIndices, and HandIndices
        // copies them over just before the unlock.
        gpLockedIndices = static_cast<uint16_t*>(p);
    }
    int code = ef ? ef->mnVertAttribs : 0;
    // Codes of 32 and up are left as they are, so the 32 is added at most once: 5 becomes 37,
    // while 40 stays 40.
    if (code < 32 && CV_r_ShowNormals.mnValue)
        code += 32;
    rb.nVertFormat = code;
    // Back at the first vertex on a relock too, although rb.nVerts then keeps its count.
    rb.pWritePtr = rb.pVerts;
}

// Lightmaps whose styles changed are redrawn when they are next drawn.
static void UpdateStyledLightmaps()
{
    SRenderBuf& rb = gRenderBuf;
    if (!gpLight)
        return;
    for (int p = 0; p < rb.nPasses; p++)
        for (int l = 0; l < rb.pPasses[p].mLayers.mnUse; l++)
        {
            STexLayer* layer = rb.pPasses[p].mLayers.mpData[l];
            if (!layer || !layer->mbLightmap || !layer->mpTexPic)
                continue;
            int n = layer->mpTexPic->mnLightmap;
            // The table number is -1 for a picture that is no lightmap; the range test keeps that
            // and numbers past the table out of the lookup.
            if (n >= 0 && n < MAX_LIGHTMAP_LISTS && gpLight->mpUpdateLists[n])
            {
                gpLight->mfUpdateStyles(layer->mpTexPic);
                // Clearing the entry marks the lightmap as done, so one used by several layers or
                // passes is redrawn once.
                gpLight->mpUpdateLists[n] = nullptr;
            }
        }
}

void gfRB_Start(SEffector* ef, int fogVolume)
{
    SRenderBuf& rb = gRenderBuf;
    gfRB_FreeScratch();
    rb.pCurEffector = ef;
    rb.nIndices = 0;
    rb.nVerts = 0;
    rb.nDynLightMask = 0;
    rb.pHWElement = nullptr;
    rb.bScreen = 0;
    // The passes must be in place before UpdateStyledLightmaps, which walks them to find the
    // lightmaps. The lock comes last and leaves the buffers ready for filling.
    gfRB_StartPasses(ef, fogVolume);
    UpdateStyledLightmaps();
    gfRB_Lock(ef ? ef->mnVertLayout : 0, ef);
}

void gfRB_StartHW(SEffector* ef)
{
    SRenderBuf& rb = gRenderBuf;
    gfRB_FreeScratch();
    rb.nIndices = 0;
    rb.nVerts = 0;
    rb.nDynLightMask = 0;
    rb.pCurEffector = ef;
    // Unlike gfRB_Start, this takes the effector's passes as they are: no fog passes are built and
    // no styled lightmaps refreshed. The vertex format is fixed at 4 instead of coming from the
    // effector.
    rb.pPasses = ef ? ef->mPasses.mpData : nullptr;
    rb.nPasses = ef ? ef->mPasses.mnUse : 0;
    rb.pCurPasses = rb.pPasses;
    rb.nFogVolume = 0;
    rb.pFogVolume = nullptr;
    rb.pHWElement = nullptr;
    rb.bScreen = 1;
    gfRB_Lock(4, ef);
}

void gfRB_Free()
{
    // Only the system memory goes; the device buffers are released separately.
    if (gpRendererD3D)
        gpRendererD3D->mfRB_FreeBlock();
}

// A skeletal bone drawn by commands: its vertices go behind the batch's and
// its strips and fans into the index list as triangles.
void gfRB_FillCommandStream(CREMotionCmds* element, const float (*skinned)[8])
{
    SRenderBuf&        rb = gRenderBuf;
    const SMotionBone& b = element->mpModel->mBones[element->mnBone];
    int                nVerts = (int)b.mOutVertexes.size();
    // A strip of n vertices has n - 2 triangles: three indices a vertex
    // are the most the commands give.
    int room = 3 * b.mnCmdVertexes;
    // Room is asked for the worst case before anything is written, and a refusal leaves the batch
    // without this bone. Ten command vertices reserve 30 indices, while one strip of ten makes 8
    // triangles and uses 24.
    if (!gfRB_CheckOverflow(nVerts, room))
        return;
    element->mfWriteVertexes(rb.nVerts, skinned);
    // The indices are offset by the vertices already in the batch, so this has to come before
    // rb.nVerts grows. Only the indices really produced are added to the count.
    int n = gfCommandTriangles(element->mCmds, rb.nVerts, rb.pIndices + rb.nIndices, room);
    rb.nVerts += nVerts;
    rb.nIndices += n;
    rb.pWritePtr = rb.pVerts + (size_t)rb.nVerts * (size_t)rb.nVertStride;
}

// ---------------------------------------------------------------- flush

// The batch's indices into the locked main index buffer, 16 bits each: a
// batch has fewer than 65,536 vertices.
static void HandIndices()
{
    SRenderBuf& rb = gRenderBuf;
    if (!gpLockedIndices || !rb.pIndices)
        return;
    // Never copies past the device buffer, which holds 3 * nMaxTris indices.
    int n = rb.nIndices < 3 * rb.nMaxTris ? rb.nIndices : 3 * rb.nMaxTris;
    for (int i = 0; i < n; i++)
        gpLockedIndices[i] = (uint16_t)rb.pIndices[i];
}

// Both buffers unlocked, the current format's stream and the main indices
// bound: how a flush leaves the device. The main index buffer takes the
// batch's indices as it is unlocked.
void CRender3DD3D::mfRB_Unbind()
{
    SRenderBuf& rb = gRenderBuf;
    char        error[256];
    // Direct3D cannot draw from a locked buffer, so both locks end here. This happens ahead of the
    // device test below, so they end even when nothing can be bound.
    if (rb.pCurVB && rb.pCurVB->mbLocked && !rb.pCurVB->Unlock(error, sizeof error))
        Fatal(error);
    if (gIB[0].mbLocked)
    {
        // Must run while the lock is held; the pointer is cleared at once because it means nothing
        // after the unlock.
        HandIndices();
        gpLockedIndices = nullptr;
        if (!gIB[0].Unlock(error, sizeof error))
            Fatal(error);
    }
    IDirect3DDevice8* d = mDev.mpDevice;
    if (!d || !rb.pCurVB || !rb.pCurVB->mpVB)
        return;
    // A hardware section's vertex program reads the stream in the FVF's place.
    d->SetVertexShader(mnProgramShader ? mnProgramShader : rb.nFVF);
    d->SetStreamSource(0, rb.pCurVB->mpVB, (UINT)rb.nVertStride);
    // The base vertex is 0 because the batch's indices already count from the start of the vertex
    // buffer.
    d->SetIndices(gIB[0].mpIB, 0);
}

static DrawRoutineFunc Routine(SEffector* ef)
{
    // An effector's own routine takes precedence over the driver's general one; hardware sections
    // do not come through here.
    if (ef->mpDrawRoutine)
        return reinterpret_cast<DrawRoutineFunc>(ef->mpDrawRoutine);
    return gpRendererD3D->mfGetDrawRoutine(0);
}

// Frame steps from a float: NaN and values past a long's range count as 0.
static long FrameOf(double v)
{
    // The negated test also catches NaN, for which both comparisons are false. Converting such
    // values to long directly would be undefined.
    if (!(v >= -2147483647.0 && v <= 2147483647.0))
        return 0;
    return (long)v;
}

// Animated stages: the frame of the renderer's time.
static void AdvanceSequences()
{
    SRenderBuf& rb = gRenderBuf;
    for (int p = 0; p < rb.nPasses; p++)
    {
        SEfPass& pass = rb.pPasses[p];
        for (int l = 0; l < pass.mLayers.mnUse; l++)
        {
            STexLayer*    layer = pass.mLayers.mpData[l];
            STexSequence* seq = layer ? layer->mpSequence : nullptr;
            // The test on mFrameTime also rejects zero and NaN, so the division below has a
            // positive divisor.
            if (!seq || !(seq->mFrameTime > 0) || seq->mFrames.mnUse <= 0)
                continue;
            // The stated frame count may exceed the pictures present; a frame without a picture
            // then leaves the layer showing its previous one.
            int  n = seq->mnFrames > 0 ? seq->mnFrames : seq->mFrames.mnUse;
            // With four frames of 0.5 each, time 2.6 gives step 5 and so frame 1.
            long frame = FrameOf((double)gAppTime / seq->mFrameTime) % n;
            // The remainder keeps the sign of a negative time: step -1 of four frames gives -1,
            // which becomes frame 3.
            if (frame < 0)
                frame += n;
            if (frame < seq->mFrames.mnUse && seq->mFrames.mpData[frame])
                layer->mpTexPic = seq->mFrames.mpData[frame];
        }
    }
}

static void ConstantNormals(SEffector* ef)
{
    SRenderBuf& rb = gRenderBuf;
    if (!(ef->mnFlags & EF_VERTWORK) || ef->mnNormalStyle != 3 || !rb.pNormals)
        return;
    // Normals lie four floats apart, of which three are written; the fourth is left untouched.
    for (int i = 0; i < rb.nVerts; i++)
        memcpy(rb.pNormals + i * 4, ef->mCustomNormal, 3 * sizeof(float));
}

static double Milliseconds()
{
    using namespace std::chrono;
    // A steady clock does not jump when the system time is changed, so differences between two
    // readings are never negative.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Each pass's coordinates and colours go into the locked vertices, then the
// pass is drawn from the unlocked buffer; the relock keeps the memory.
void CRender3DD3D::mfRB_DrawPasses(bool hw)
{
    SRenderBuf& rb = gRenderBuf;
    SEffector*  ef = rb.pCurEffector;
    rb.bFogInColors = 0;
    DrawRoutineFunc routine = hw ? mfGetDrawRoutine(6) : Routine(ef);
    for (int p = 0; p < rb.nPasses; p++)
    {
        // For hardware sections rb.pPasses really holds an array of SShadeLayer pointers, put
        // there by mfRB_EndHW through a cast. It must be cast back before indexing, or the steps
        // would have the wrong size.
        SEfPass* pass = hw ? &reinterpret_cast<SShadeLayer**>(rb.pPasses)[p]->mPass : &rb.pPasses[p];
        mfEvalTexCoords(pass);
        mfEvalColors(pass);
        // Ends the lock the evaluation above wrote through, and hands the indices over again for
        // this pass.
        mfRB_Unbind();
        if (routine)
            routine(pass);
        // Done after the last pass as well, so the steps below and Finish meet the buffers locked.
        gfRB_Lock(-1, ef);
    }
    if (rb.nDynLightMask)
        mfRB_DynLM();
    if (rb.nFogVolume && CV_r_FogNoTess.mnValue && (ef->mnStateFlags & 0x18))
        mfRB_FogOverlay();
    if (CV_r_ShowLines.mnValue)
    {
        // mfShowLines draws from the batch's own buffers and does no unlocking itself. The relock
        // afterwards gives mfShowNormals readable vertices.
        mfRB_Unbind();
        mfShowLines();
        gfRB_Lock(-1, ef);
    }
    if (CV_r_ShowNormals.mnValue)
        mfShowNormals();
}

// Steps common to both flushes; false when nothing is drawn (the buffers
// are then unbound already).
static bool Prepare(CRender3DD3D* r, bool hw, double* t0)
{
    SRenderBuf& rb = gRenderBuf;
    SEffector*  ef = rb.pCurEffector;
    // An effector that only draws fog has nothing to show when the batch lies in no fog volume.
    if (rb.nIndices == 0 || ((ef->mnFlags & EF_FOGONLY) && !rb.nFogVolume))
    {
        r->mfRB_Unbind();
        return false;
    }
    // Reaching the limit already counts as overflow: with 2048 triangles, 6144 indices are fatal
    // and 2047 triangles are the most that pass. The vertex test below works the same way.
    if (rb.nIndices >= 3 * rb.nMaxTris)
        gpSystem->mfFatal(hw ? "CRender3DD3D::mfRB_EndHW: Effector MAX_RENDTRIS hit\n"
                             : "CRender3DD3D::mfRB_End: Effector MAX_RENDTRIS hit\n");
    if (rb.nVerts >= rb.nMaxVerts)
        gpSystem->mfFatal(hw ? "CRender3DD3D::mRB_EndHW: Effector MAX_RENDVERTS hit\n"
                             : "CRender3DD3D::mRB_End: Effector MAX_RENDVERTS hit\n");
    r->mnStatEffectors++;
    r->mnStatVerts += rb.nVerts;
    r->mnStatIndices += rb.nIndices;
    // Counts what the passes submit: 600 indices in 3 passes add 1800. For hardware sections this
    // uses the effector's own pass count, not the sections'.
    r->mnStatIndicesByPass += rb.nIndices * rb.nPasses;
    if (ef->mnStateFlags & EFS_SEQUENCE)
        AdvanceSequences();
    // These steps work on the whole batch once, ahead of the passes. The constant normals go first
    // so that the deforms and fog run after them.
    ConstantNormals(ef);
    r->mfEvalDeforms();
    r->mfEvalFog();
    // Tested only now, so with drawing switched off the statistics and the processor-side work
    // above still take place.
    if (CV_r_NoDraw.mnValue)
    {
        r->mfRB_Unbind();
        return false;
    }
    if (r->mpLogFile)
    {
        *t0 = Milliseconds();
        r->mfLog(hw ? " RendEffector '%s', ID: %d, LM: %d, Obj: 0x%x, Fog: %d (%d verts, %d inds)\n"
                    : " RendEffector '%s', ID: %d, LM: %d, Obj: 0x%x, FB: %d (%d verts, %d inds)\n",
                 ef->msName, ef->mnIndex, ef->mnLightmap, (unsigned)(uintptr_t)gpCurEntity, rb.nFogVolume, rb.nVerts,
                 rb.nIndices);
    }
    r->mfSetCullMode(ef->mnCull);
    if ((ef->mnFlags & EF_POLYOFFSET) && r->mDev.mpDevice)
    {
        r->mDev.mpDevice->SetRenderState(D3DRS_ZBIAS, (DWORD)CV_d3d8_DecalOffset.mnValue);
        // Tells Finish that a bias is set and has to be taken back; without it the offset would
        // leak into later batches.
        r->mnZBias = 1;
    }
    return true;
}

static void Finish(CRender3DD3D* r, double t0)
{
    r->mfRB_Unbind();
    if (r->mnZBias && r->mDev.mpDevice)
    {
        r->mDev.mpDevice->SetRenderState(D3DRS_ZBIAS, 0);
        r->mnZBias = 0;
    }
    if (r->mpLogFile)
    {
        // Relies on the start time Prepare stores when the log is open. Only one span is measured,
        // so both figures in the message are the same.
        double ms = Milliseconds() - t0;
        r->mfLog("  **Time 'RB_End' (Complex: %f msec, RenderBuf: %f msec)\n", ms, ms);
    }
}

// Binds a section's vertex program (none: the batch's FVF) for the draws
// that follow; false when it has none or it was never made.
static bool BindProgram(CRender3DD3D* r, CVProgram_D3D* program)
{
    // Cleared first, so a section without a usable program is drawn with the plain vertex format.
    r->mnProgramShader = 0;
    if (!program || !program->mfSet(1))
        return false;
    // mfRB_Unbind runs before each pass and sets the vertex shader; the handle stored here keeps
    // it from replacing the program with the FVF.
    r->mnProgramShader = program->mnHandle;
    return true;
}

static void UnbindProgram(CRender3DD3D* r, CVProgram_D3D* program, bool bound)
{
    // Only a program that was really set is switched off, which also keeps a null one from being
    // called. The handle is cleared either way, so the next mfRB_Unbind returns to the FVF.
    if (bound)
        program->mfSet(0);
    r->mnProgramShader = 0;
}

// A batch whose element draws itself, pass by pass; a hardware section's
// element draws under the first section's vertex program.
static void DrawElement(CRender3DD3D* r, bool hw)
{
    SRenderBuf&    rb = gRenderBuf;
    SEffector*     ef = rb.pCurEffector;
    bool           material = ef->mpLightMaterial && CV_r_HWLights.mnValue;
    CVProgram_D3D* program = hw && ef->mHWSections.mnUse > 0 ? gfSectionProgram(ef->mHWSections.mpData[0]) : nullptr;
    // Has to precede BindProgram, because unbinding sets the vertex shader itself and would
    // override the program. The element then draws with the buffers unlocked.
    r->mfRB_Unbind();
    bool bound = BindProgram(r, program);
    // The material holds for all passes of the batch and is taken back after the loop, on the same
    // condition.
    if (material)
        r->mfSetLightMaterial(ef->mpLightMaterial);
    r->mfSetCullMode(ef->mnCull);
    for (int p = 0; p < rb.nPasses; p++)
        rb.pHWElement->mfDraw(ef, &rb.pPasses[p]);
    if (material)
        r->mfResetLightMaterial();
    UnbindProgram(r, program, bound);
}

void CRender3DD3D::mfRB_End()
{
    SRenderBuf& rb = gRenderBuf;
    SEffector*  ef = rb.pCurEffector;
    // The returns below leave only the lambda, so control still goes back through gfRB_FlushStep.
    gfRB_FlushStep("CRender3DD3D::mfRB_End", ef ? ef->msName : nullptr, [&] {
        if (!ef)
        {
            mfRB_Unbind();
            return;
        }
        // Hardware sections are tested before the self-drawing element because mfRB_EndHW handles
        // such an element too, under the first section's program.
        if (ef->mHWSections.mnUse > 0)
        {
            mfRB_EndHW();
            return;
        }
        if (rb.pHWElement)
        {
            DrawElement(this, false);
            return;
        }
        double t0 = 0;
        // On false Prepare has already unbound the buffers, so Finish must not be needed here; it
        // is skipped.
        if (!Prepare(this, false, &t0))
            return;
        mfRB_DrawPasses(false);
        Finish(this, t0);
    });
}

void CRender3DD3D::mfRB_EndHW()
{
    SRenderBuf& rb = gRenderBuf;
    SEffector*  ef = rb.pCurEffector;
    gfRB_FlushStep("CRender3DD3D::mfRB_EndHW", nullptr, [&] {
        if (rb.pHWElement)
        {
            DrawElement(this, true);
            return;
        }
        double t0 = 0;
        if (!Prepare(this, true, &t0))
            return;
        // The loop points rb at each section's layers in turn. The effector's own list is kept
        // here and put back before Finish, so later users of rb do not read layer pointers as
        // passes.
        SEfPass* own = rb.pPasses;
        int      ownCount = rb.nPasses;
        for (int s = 0; s < ef->mHWSections.mnUse; s++)
        {
            SHWSection* section = ef->mHWSections.mpData[s];
            if (!section)
                continue;
            CVProgram_D3D* program = gfSectionProgram(section);
            bool           bound = BindProgram(this, program);
            // The cast only carries the pointer array through the field; mfRB_DrawPasses(true)
            // undoes it.
            rb.pPasses = reinterpret_cast<SEfPass*>(section->mPasses.mpData);
            rb.nPasses = section->mPasses.mnUse;
            mfRB_DrawPasses(true);
            // The polygon offset thus covers just the first section present; clearing mnZBias also
            // spares Finish a second reset.
            if (mnZBias && mDev.mpDevice)
            {
                mDev.mpDevice->SetRenderState(D3DRS_ZBIAS, 0);
                mnZBias = 0;
            }
            UnbindProgram(this, program, bound);
        }
        rb.pPasses = own;
        rb.nPasses = ownCount;
        Finish(this, t0);
    });
}

// ---------------------------------------------------------------- debug overlays

void CRender3DD3D::mfShowLines()
{
    SRenderBuf&       rb = gRenderBuf;
    IDirect3DDevice8* d = mDev.mpDevice;
    if (!d || !rb.nIndices)
        return;
    mfBindTexture(mpWhiteTex ? mpWhiteTex->mnNum : 0, 101);
    mfStateWord(0x11000);
    // The same triangles are drawn again from the bound buffers, starting at index 0: 30 indices
    // make 10 triangles.
    HRESULT hr = d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)rb.nVerts, 0, (UINT)rb.nIndices / 3);
    if (FAILED(hr))
        gfD3DDrawError("CRender3DD3D::mfShowLines: DrawIndexedPrimitive error", hr);
}

void CRender3DD3D::mfShowNormals()
{
    SRenderBuf&       rb = gRenderBuf;
    IDirect3DDevice8* d = mDev.mpDevice;
    if (!d || !mpScratchVerts || !rb.pVerts)
        return;
    struct SLineVertex
    {
        float    xyz[3];
        D3DCOLOR color;
        float    st[2];
    };
    static_assert(sizeof(SLineVertex) == 24, "line vertex");
    SLineVertex* out = reinterpret_cast<SLineVertex*>(mpScratchVerts);
    float        len = CV_r_NormalsLength.mValue;
    // The scratch block holds two vertices for each of nMaxVerts, so the count is capped to fit.
    int          n = rb.nVerts < rb.nMaxVerts ? rb.nVerts : rb.nMaxVerts;
    for (int i = 0; i < n; i++)
    {
        // The position is the first three floats of a vertex in the current format. It is read
        // from the locked buffer, so this loop has to finish before the unbind below.
        const float* v = reinterpret_cast<const float*>(rb.pVerts + (size_t)i * rb.nVertStride);
        const float* nr = rb.pNormals + i * 4;
        out[2 * i] = { { v[0], v[1], v[2] }, 0xFFFFFFFFu, { 0, 0 } };
        // The line's far end is the position plus the normal times the length: from (0,0,10) with
        // normal (0,0,1) and length 4 it is (0,0,14).
        out[2 * i + 1] = { { v[0] + nr[0] * len, v[1] + nr[1] * len, v[2] + nr[2] * len }, 0xFFFFFFFFu, { 0, 0 } };
    }
    mfRB_Unbind();
    mfBindTexture(mpWhiteTex ? mpWhiteTex->mnNum : 0, 101);
    mfStateWord(0x11000);
    // This FVF is position, diffuse colour and one coordinate pair, matching SLineVertex; its
    // fields and the code must change together.
    d->SetVertexShader(0x142);
    // Drawing from user memory clears Direct3D 8's stream 0, so the batch's buffer needs binding
    // again before another indexed draw; mfRB_Unbind does that.
    if (n > 0)
        d->DrawPrimitiveUP(D3DPT_LINELIST, (UINT)n, out, sizeof(SLineVertex));
    d->SetVertexShader(rb.nFVF);
    // The caller handed the buffers over locked and gets them back that way.
    gfRB_Lock(-1, rb.pCurEffector);
}
