// A batch of the render buffer: its start with the fog passes and the
// vertex slot, and the flush that draws it pass by pass.
#include <cstring>
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/DrawGL_dll/GLHWSection.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLVPrograms.h"
#include "RenderDll/DrawGL_dll/GLRenderBuf.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "System/Win32/SystemDriver.h"

// Takes a batch of gRenderBuf from its start to its drawing. gfRB_Start resets the buffer for an
// effector and picks its passes and vertex layout; once vertices and indices are filled in,
// mfRB_End draws them. It sends effectors with hardware sections to mfRB_EndHW, and batches with a
// self-drawing element to mfRB_DrawElement. Otherwise mfRB_Prepare checks and counts the batch and
// evaluates deforms and fog, then mfRB_DrawPasses sets up the arrays and runs the draw routine on
// each pass.
void gfRB_Free()
{
    gfRB_FreeScratch();
    gRenderBuf.pCurPasses = nullptr;
    gRenderBuf.pPasses = nullptr;
    gRenderBuf.nPasses = 0;
}

// A null ef falls back to layout 0 and a base format of 0. The light mask, strip commands and
// element of a batch must be set after this call, because it clears them.
void gfRB_Start(SEffector* ef, int fogVolume)
{
    SRenderBuf& rb = gRenderBuf;
    gfRB_FreeScratch();
    rb.pCurEffector = ef;
    rb.nIndices = 0;
    rb.nVerts = 0;
    rb.nDynLightMask = 0;
    rb.pRendCmds = nullptr;
    rb.pHWElement = nullptr;
    gfRB_StartPasses(ef, fogVolume);
    if (rb.nVARChunks > 0)
        gfRB_SelectVertexSlot(ef);
    int format = ef ? ef->mnVertAttribs : 0;
    // While normals are shown, formats below 32 move up by 32, so 3 becomes 35.
    if (format < 32 && CV_r_ShowNormals.mnValue)
        format += 32;
    rb.nVertFormat = format;
    int layout = ef ? ef->mnVertLayout : 0;
    if (layout < 0 || layout > 4)
        layout = 0;
    rb.nVertStride = gVertexLayouts[layout].mnStride;
    rb.nColorOffs = gVertexLayouts[layout].mnColorOffs;
    rb.nTexCoordOffs = gVertexLayouts[layout].mnTexCoordOffs;
    // Taken after the vertex slot is selected, so that writing starts in the slot's memory if the
    // selection moved pVerts.
    rb.pWritePtr = rb.pVerts;
    // Lightmaps whose styles changed are rebuilt before they are drawn.
    if (!gpLight)
        return;
    for (int p = 0; p < rb.nPasses; p++)
        for (int l = 0; l < rb.pPasses[p].mLayers.mnUse; l++)
        {
            STexLayer* layer = rb.pPasses[p].mLayers.mpData[l];
            if (!layer || !layer->mbLightmap || !layer->mpTexPic)
                continue;
            // mnReserved is used as the index of the lightmap's update list. Clearing the entry
            // after the rebuild keeps another layer with the same index, or the next batch, from
            // repeating it.
            int n = layer->mpTexPic->mnReserved;
            if (n >= 0 && n < MAX_LIGHTMAP_LISTS && gpLight->mpUpdateLists[n])
            {
                gpLight->mfUpdateStyles(layer->mpTexPic);
                gpLight->mpUpdateLists[n] = nullptr;
            }
        }
}

// ---------------------------------------------------------------- flush

static DrawRoutineFunc Routine(SEffector* ef)
{
    if (ef->mpDrawRoutine)
        return reinterpret_cast<DrawRoutineFunc>(ef->mpDrawRoutine);
    return gpRendererGL->mfGetDrawRoutine(0);
}

// Animated texture sequences: the frame of the application time.
static void AdvanceSequences()
{
    SRenderBuf& rb = gRenderBuf;
    for (int p = 0; p < rb.nPasses; p++)
    {
        SEfPass& pass = rb.pPasses[p];
        for (int l = 0; l < pass.mLayers.mnUse; l++)
        {
            STexLayer* layer = pass.mLayers.mpData[l];
            // An empty layer ends the walk for this pass; layers behind it are not advanced.
            if (!layer || (!layer->mpTexPic && !layer->mpSequence))
                break;
            STexSequence* seq = layer->mpSequence;
            if (!seq || seq->mFrameTime == 0 || seq->mFrames.mnUse <= 0)
                continue;
            // Whole frames elapsed, wrapped to the sequence length: at time 2.35 with 0.1 per
            // frame and 8 frames, 23 % 8 = 7. A negative time leaves a negative remainder, hence
            // the added n.
            long frame = (long)(gAppTime / seq->mFrameTime);
            int  n = seq->mnFrames > 0 ? seq->mnFrames : seq->mFrames.mnUse;
            frame %= n;
            if (frame < 0)
                frame += n;
            // mnFrames may exceed the stored frames. With mnFrames 10 and 8 entries, frames 8 and
            // 9 leave the layer's present texture in place.
            if (frame < seq->mFrames.mnUse && seq->mFrames.mpData[frame])
                layer->mpTexPic = seq->mFrames.mpData[frame];
        }
    }
}

// Gives the whole batch the effector's one custom normal. Normals lie four floats apart, and the
// fourth is left untouched.
static void ConstantNormals(SEffector* ef)
{
    SRenderBuf& rb = gRenderBuf;
    if (!(ef->mnFlags & EF_VERTWORK) || ef->mnNormalStyle != 3 || !rb.pNormals)
        return;
    for (int i = 0; i < rb.nVerts; i++)
        memcpy(rb.pNormals + i * 4, ef->mCustomNormal, 3 * sizeof(float));
}

// Steps 13-20 of a flush: arrays, the passes, the light and fog passes.
void CRender3DOpenGL::mfRB_DrawPasses(bool hw)
{
    // Draws whatever rb.pPasses and rb.nPasses name at this moment. hw must match them, since it
    // decides how the pointer is read.
    SRenderBuf& rb = gRenderBuf;
    SEffector*  ef = rb.pCurEffector;
    if (rb.nPasses <= 1 && !(ef->mnFlags & EF_MERGED))
    {
        rb.bPassArrays = 1;
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, rb.nVertStride, rb.pVerts + rb.nColorOffs);
        glTexCoordPointer(2, GL_FLOAT, rb.nVertStride, rb.pVerts + rb.nTexCoordOffs);
    }
    else
    {
        // Colours and coordinates change from pass to pass, so their arrays are off while the lock
        // is taken, which then covers positions alone. They are switched on again after it.
        rb.bPassArrays = 0;
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glVertexPointer(3, GL_FLOAT, rb.nVertStride, rb.pVerts);
    if (glLockArraysEXT)
        glLockArraysEXT(0, rb.nVerts);
    mfSetCullMode(ef->mnCull);
    if (!rb.bPassArrays)
    {
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Cleared so that a value left by an earlier draw cannot make SkipFogPass drop a fog pass.
    rb.bFogInColors = 0;
    DrawRoutineFunc routine = hw ? mfGetDrawRoutine(6) : Routine(ef);
    for (int p = 0; p < rb.nPasses; p++)
    {
        // In a hardware flush pPasses really holds an array of shade layer pointers, cast by
        // mfRB_EndHW, so it must be cast back before indexing.
        SEfPass* pass = hw ? &reinterpret_cast<SShadeLayer**>(rb.pPasses)[p]->mPass : &rb.pPasses[p];
        mfEvalTexCoords(pass);
        mfEvalColors(pass);
        if (routine)
            routine(pass);
    }
    // Lights come before the fog overlay, which overwrites the vertex colours and coordinate set
    // 0.
    if (rb.nDynLightMask)
        mfRB_DynLM();
    if (rb.nFogVolume && CV_r_FogNoTess.mnValue && (ef->mnStateFlags & 0x18))
        mfRB_FogOverlay();
    if (glUnlockArraysEXT)
        glUnlockArraysEXT();
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // The fence follows the draws above in the command stream, so its completion tells that the
    // GPU has finished reading this chunk for them.
    if (rb.nCurChunk)
        glSetFenceNV(rb.VARChunks[rb.nCurChunk].nFence, GL_ALL_COMPLETED_NV);
    if (CV_r_ShowLines.mnValue)
        mfShowLines(&rb);
    if (CV_r_ShowNormals.mnValue)
        mfShowNormals(&rb);
}

// Steps 3-12 of a flush; false when nothing is to be drawn.
bool CRender3DOpenGL::mfRB_Prepare(bool hw)
{
    // Needs a non-null effector. Work that concerns the vertices is done once here, however many
    // passes or sections are drawn later.
    SRenderBuf& rb = gRenderBuf;
    SEffector*  ef = rb.pCurEffector;
    if (rb.nIndices == 0 || ((ef->mnFlags & EF_FOGONLY) && !rb.nFogVolume))
        return false;
    // A batch that exactly reaches the limit is fatal too: with nMaxTris 1000, 3000 indices stop
    // the program and 2997 pass.
    if (rb.nIndices >= 3 * rb.nMaxTris)
        gpSystem->mfFatal(hw ? "CRender3DOpenGL::mfRB_EndHW: Effector MAX_RENDTRIS hit\n"
                             : "CRender3DOpenGL::mfRB_End: Effector MAX_RENDTRIS hit\n");
    if (rb.nVerts >= rb.nMaxVerts)
        gpSystem->mfFatal(hw ? "CRender3DOpenGL::mRB_EndHW: Effector MAX_RENDVERTS hit\n"
                             : "CRender3DOpenGL::mRB_End: Effector MAX_RENDVERTS hit\n");
    if (!hw && ef == CEffector::mpStencilShadow && ef)
    {
        mfDrawStencilShadow();
        return false;
    }
    gRBCounters.mnBatches++;
    gRBCounters.mnVerts += rb.nVerts;
    gRBCounters.mnIndices += rb.nIndices;
    gRBCounters.mnIndicesByPass += rb.nIndices * rb.nPasses;
    mnStatEffectors++;
    mnStatVerts += rb.nVerts;
    mnStatIndices += rb.nIndices;
    mnStatIndicesByPass += rb.nIndices * rb.nPasses;
    if (ef->mnStateFlags & EFS_SEQUENCE)
        AdvanceSequences();
    // Normals are filled in before the deforms, and fog is evaluated last, on the vertices as the
    // deforms left them.
    ConstantNormals(ef);
    mfEvalDeforms();
    mfEvalFog();
    if (CV_r_NoDraw.mnValue)
        return false;
    if (mpLogFile)
        mfLog(" RendEffector '%s', ID: %d, LM: %d, Obj: 0x%x, Fog: %d (%d verts, %d inds)\n", ef->msName,
              ef->mnIndex, ef->mnLightmap, (unsigned)(uintptr_t)gpCurEntity, rb.nFogVolume, rb.nVerts,
              rb.nIndices);
    // Reached just before the true result, so the early exits leave polygon offset off and a
    // caller that gets true has to disable it.
    if (ef->mnFlags & EF_POLYOFFSET)
    {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(CV_gl_OffsetFactor.mValue, CV_gl_OffsetUnits.mValue);
    }
    return true;
}

// A batch whose element draws itself, pass by pass.
void CRender3DOpenGL::mfRB_DrawElement(bool hw)
{
    // This path skips mfRB_Prepare, so it adds nothing to the counters and evaluates no deforms or
    // fog. In a hardware flush the program of the first section serves all the passes.
    SRenderBuf& rb = gRenderBuf;
    SEffector*  ef = rb.pCurEffector;
    bool        material = ef->mpLightMaterial && CV_r_HWLights.mnValue;
    CVProgram*  program = hw && ef->mHWSections.mnUse > 0 ? gfSectionProgram(ef->mHWSections.mpData[0]) : nullptr;
    if (program)
        program->mfSet(1);
    if (material)
        mfSetLightMaterial(ef->mpLightMaterial);
    mfSetCullMode(ef->mnCull);
    for (int p = 0; p < rb.nPasses; p++)
        rb.pHWElement->mfDraw(ef, &rb.pPasses[p]);
    if (material)
        mfResetLightMaterial();
    if (program)
        program->mfSet(0);
}

void CRender3DOpenGL::mfRB_End()
{
    SRenderBuf& rb = gRenderBuf;
    SEffector*  ef = rb.pCurEffector;
    // A return inside the lambda leaves just the lambda, so gfRB_FlushStep still gets control back
    // on each path.
    gfRB_FlushStep("CRender3DOpenGL::mfRB_End", ef ? ef->msName : nullptr, [&] {
        if (!ef)
            return;
        // Tested before pHWElement, so an element of an effector with hardware sections is drawn
        // by mfRB_EndHW with the section's program on.
        if (ef->mHWSections.mnUse > 0)
        {
            mfRB_EndHW();
            return;
        }
        if (rb.pHWElement)
        {
            mfRB_DrawElement(false);
            return;
        }
        if (!mfRB_Prepare(false))
            return;
        mfRB_DrawPasses(false);
        if (ef->mnFlags & EF_POLYOFFSET)
            glDisable(GL_POLYGON_OFFSET_FILL);
    });
}

void CRender3DOpenGL::mfRB_EndHW()
{
    SRenderBuf& rb = gRenderBuf;
    SEffector*  ef = rb.pCurEffector;
    gfRB_FlushStep("CRender3DOpenGL::mfRB_EndHW", nullptr, [&] {
        if (rb.pHWElement)
        {
            mfRB_DrawElement(true);
            return;
        }
        if (!mfRB_Prepare(true))
            return;
        for (int s = 0; s < ef->mHWSections.mnUse; s++)
        {
            SHWSection* section = ef->mHWSections.mpData[s];
            if (!section)
                continue;
            CVProgram* program = gfSectionProgram(section);
            if (program)
                program->mfSet(1);
            // The cast fits the pass buffer to the section's list of shade layer pointers;
            // mfRB_DrawPasses undoes it when hw is true.
            rb.pPasses = reinterpret_cast<SEfPass*>(section->mPasses.mpData);
            rb.nPasses = section->mPasses.mnUse;
            mfRB_DrawPasses(true);
            if (ef->mnFlags & EF_POLYOFFSET)
                glDisable(GL_POLYGON_OFFSET_FILL);
            if (program)
                program->mfSet(0);
        }
        // The loop left the buffer pointing at a section's list, which must not be read as plain
        // passes, so the effector's own passes are put back.
        rb.pPasses = ef->mPasses.mpData;
        rb.nPasses = ef->mPasses.mnUse;
    });
}

// ---------------------------------------------------------------- debug overlays

void CRender3DOpenGL::mfShowLines(SRenderBuf* rb)
{
    // Runs after mfRB_DrawPasses has released its array lock, since a second lock while one is
    // held is a GL error. With the colour array off, the white set here applies to array draws.
    if (mpWhiteTex)
        mfBindGLTexture((int)mpWhiteTex->mnGLName);
    glColor3f(1, 1, 1);
    mfState(0x11000);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, rb->nVertStride, rb->pVerts);
    if (glLockArraysEXT)
        glLockArraysEXT(0, rb->nVerts);
    if (rb->pRendCmds)
        gfDrawStripCommands(reinterpret_cast<const int16_t*>(rb->pRendCmds));
    else
        gfDrawTriangles(rb->nIndices, rb->pIndices);
    if (glUnlockArraysEXT)
        glUnlockArraysEXT();
}

// Draws one line per vertex from its position along its normal. With a length of 5, vertex 10, 20,
// 30 and normal 0, 0, 1 give a tip at 10, 20, 35.
void CRender3DOpenGL::mfShowNormals(SRenderBuf* rb)
{
    if (mpWhiteTex)
        mfBindGLTexture((int)mpWhiteTex->mnGLName);
    glColor3f(1, 1, 1);
    mfState(0x11000);
    glBegin(GL_LINES);
    float len = CV_r_NormalsLength.mValue;
    for (int i = 0; i < rb->nVerts; i++)
    {
        const float* v = reinterpret_cast<const float*>(rb->pVerts + i * rb->nVertStride);
        const float* n = rb->pNormals + i * 4;
        float        tip[3] = { v[0] + n[0] * len, v[1] + n[1] * len, v[2] + n[2] * len };
        glVertex3fv(v);
        glVertex3fv(tip);
    }
    glEnd();
}
