// The driver's scene on the recording table: render-buffer memory and the
// AGP ring, batch starts and flushes, draw routines, the list walk and warp
// zones, depth ranges and fog, hardware lights, lightmaps and the elements
// the driver draws itself.
#include "DrawGLSceneSupport.h"
#include <cmath>
#include <cstring>
#include "Engine/App/Variable.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/LightMaterial.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"

namespace {

// ---------------------------------------------------------------- memory

TEST_F(DrawGLScene, SystemBlockLaysEveryArrayOnA32ByteBoundaryWithinItsReserve)
{
    // The figure can be checked by hand. For 1024 vertices and 2048 triangles the arrays take
    // 40960 + 24576 + 16384 + 4096 + 8192 + 8192 + 4096 = 106496 bytes, and the remaining 224 are
    // 32 bytes of alignment reserve for each of the seven arrays.
    EXPECT_EQ(S->BlockSize(1024, 2048, false), 106720u);
    Construct();
    struct Case { const char* v; const char* t; int bump; };
    // The round sizes alone would hide alignment errors, because their arrays already end on
    // 32-byte boundaries. 333 triangles take 3996 bytes and 77 vertices of 40 bytes take 3080,
    // neither a multiple of 32, so the next array has to be pushed up to a boundary.
    for (Case c : { Case{ "1024", "2048", 0 }, Case{ "1000", "333", 0 }, Case{ "77", "5", 1 } })
    {
        SCOPED_TRACE(std::string(c.v) + " verts, " + c.t + " tris, bump " + std::to_string(c.bump));
        Set("gl_RB_Verts", c.v);
        Set("gl_RB_Tris", c.t);
        // The flag has to be set before Realloc, which decides from it whether the block gets the
        // eight tangent-space arrays checked below.
        R->mnDeviceFlags = c.bump ? RFT_BUMP_DOT3 : 0;
        Realloc();
        int V = atoi(c.v), T = atoi(c.t);
        EXPECT_EQ(RB->nMaxVerts, V);
        EXPECT_EQ(RB->nMaxTris, T);
        const uint8_t* block = static_cast<const uint8_t*>(RB->pSysBlock);
        ASSERT_NE(block, nullptr);
        // The size is asked for with the same counts and bump choice as the block just built, so
        // it can serve as the end of the last array.
        size_t size = S->BlockSize(V, T, c.bump);
        // Array starts, each with the bytes it must hold.
        std::vector<std::pair<const void*, size_t>> arrays = {
            { RB->VARChunks[0].pData, (size_t)V * 40 }, { RB->pIndices, (size_t)T * 12 },
            { RB->pNormals, (size_t)V * 16 },     { RB->pColors, (size_t)V * 4 },
            { RB->pLMTexCoords, (size_t)V * 8 },        { RB->pTexCoords, (size_t)V * 8 },
            { RB->pIntensity, (size_t)V * 4 } };
        // Both kinds of vector are present or absent together in all four slots. They are pushed
        // in the order diffuse, half-angle for each slot, since the overlap check further down
        // takes the list to be in address order.
        for (int i = 0; i < 4; i++)
        {
            EXPECT_EQ(RB->pDiffuseVecs[i] != nullptr, c.bump != 0);
            EXPECT_EQ(RB->pHalfAngleVecs[i] != nullptr, c.bump != 0);
            if (c.bump)
            {
                arrays.push_back({ RB->pDiffuseVecs[i], (size_t)V * 16 });
                arrays.push_back({ RB->pHalfAngleVecs[i], (size_t)V * 16 });
            }
        }
        // Each array may run at most to the start of the next one in the list, and the last one to
        // the end of the block. A new array in the block needs its entry at the matching place
        // here, or the neighbour before it is measured against the wrong end.
        for (size_t i = 0; i < arrays.size(); i++)
        {
            // Alignment is measured as an offset from the start of the block, not as an absolute
            // address.
            size_t at = static_cast<const uint8_t*>(arrays[i].first) - block;
            EXPECT_EQ(at % 32, 0u) << "array " << i;
            size_t end = i + 1 < arrays.size() ? static_cast<const uint8_t*>(arrays[i + 1].first) - block : size;
            EXPECT_LE(at + arrays[i].second, end) << "array " << i;
        }
        // Without AGP chunks, slot 0 still describes the system-memory vertex array and is the one
        // batches write to. The chunk count of 0 therefore means no AGP slots, not an empty table.
        EXPECT_EQ(RB->pVerts, RB->VARChunks[0].pData);
        EXPECT_EQ(RB->nVARChunks, 0);
    }
    // The recorder is not cleared in this test, so this covers Construct as well as the three
    // reallocations: with the slot count left as it is, no AGP memory is asked for.
    EXPECT_EQ(CountOf("wglAllocateMemoryNV"), 0);
}

// With a limit of 0 bytes the recorder refuses every request, so the driver walks its whole ladder
// of chunk counts before it gives up.
TEST_F(DrawGLScene, AGPRefusedAtEverySizeFallsBackToSystemMemory)
{
    Construct();
    // Drops what Construct logged, so that the message counts below belong to this reallocation
    // alone.
    mSystem.Clear();
    Realloc(16);
    EXPECT_EQ(RB->nVARChunks, 0);
    // Requests go down from 16 chunks to 4 in steps of two: 16, 14, 12, 10, 8, 6 and 4 make seven
    // calls.
    EXPECT_EQ(CountOf("wglAllocateMemoryNV"), 7);
    // One line more than there were allocation calls. The extra one shows up when the whole ladder
    // has failed; the next test, which succeeds at its second step, logs a single failure.
    EXPECT_EQ(mSystem.Count("Failed\n"), 8);
    for (int n : { 16, 14, 12, 10, 8, 6, 4 })
        EXPECT_TRUE(mSystem.Has("(" + std::to_string(n) + " fences)")) << n;
    EXPECT_TRUE(mSystem.Has("Allocate render buffer in system memory (1024 verts, 2048 tris)"));
    EXPECT_NE(RB->pSysBlock, nullptr);
}

TEST_F(DrawGLScene, FastPathEffectorsRotateThroughTheFencedChunks)
{
    Construct();
    // One chunk is 1024 * 40 + 32 = 40992 bytes. Sixteen would need 655872 and are refused, while
    // fourteen need 573888, which is exactly the limit, so the second request is granted.
    gSceneAnswers.mnAGPLimit = (1024 * 40 + 32) * 14;     // granted at 14
    Realloc(16);
    ASSERT_EQ(RB->nVARChunks, 14);
    EXPECT_EQ(mSystem.Count("Failed\n"), 1);
    EXPECT_TRUE(mSystem.Has("Ok\n"));
    SEffector* fast = Effector("fast");
    // This flag is what sets the two effectors apart: the marked one is started on the AGP chunks,
    // the other on the system array.
    fast->mnStateFlags |= EFS_SIMPLE;
    SEffector* plain = Effector("plain");
    // Makes the fence test answer "not finished", so a start that meets a pending fence has to
    // wait for it and the wait can be counted.
    gSceneAnswers.mbFenceDone = 0;
    std::vector<int> slots;
    // One start more than there are chunks, so that the ring wraps once.
    for (int i = 0; i < 15; i++)
    {
        S->StartHW(fast);
        slots.push_back(RB->nCurChunk);
        // Unlike the offset check of the system block, this looks at the absolute address, which
        // must be aligned in every chunk.
        EXPECT_EQ((uintptr_t)RB->pVerts % 32, 0u);
    }
    // The ring runs over slots 1 to 14 and wraps to 1. Slot 0 is left out because it is the
    // system-memory array that ordinary batches use.
    EXPECT_EQ(slots, (std::vector<int>{ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1 }));
    // Only the 15th start found a fence set, and waited for it.
    EXPECT_EQ(CountOf("glTestFenceNV"), 1);
    EXPECT_EQ(CountOf("glFinishFenceNV"), 1);
    EXPECT_EQ(R->mnStatUnfinishedFences, 1);
    EXPECT_EQ(RB->pVerts, RB->VARChunks[1].pData);
    gGLRecorder.mCalls.clear();
    // Going back to an ordinary effector switches the vertex array range off and returns to slot
    // 0. The second start finds it already off, so the pair gives one disable call and not two.
    S->Start(plain, 0);
    S->Start(plain, 0);
    EXPECT_EQ(CallsOf("glDisableClientState"), (std::vector<std::string>{ "glDisableClientState(34077)" }));
    EXPECT_EQ(RB->nCurChunk, 0);
    EXPECT_EQ(RB->pVerts, RB->VARChunks[0].pData);
}

// ---------------------------------------------------------------- flush

TEST_F(DrawGLScene, FlushCountsAndDrawsOnlyWhatItMust)
{
    Construct();
    SEffector* ef = Effector("wall");
    // The arguments after the effector are the state word, the number of texture layers and the
    // layers' textures. A null texture list is enough for tests that look only at the draw calls.
    S->AddPass(ef, 0x100, 1, nullptr);
    CRendElement* quad = QuadMesh(0, 0, 1, 1);

    // Nothing filled: nothing drawn, nothing counted.
    S->Start(ef, 0);
    // A start followed at once by an end must leave both the counters and the recorder untouched,
    // since there are no indices to draw.
    mpRender->mfRB_End();
    EXPECT_EQ(S->mpCounters->mnBatches, 0);
    EXPECT_EQ(CountOf("glDrawElements"), 0);

    S->Start(ef, 0);
    quad->mfFill();
    mpRender->mfRB_End();
    EXPECT_EQ(S->mpCounters->mnBatches, 1);
    EXPECT_EQ(S->mpCounters->mnIndices, 6);
    EXPECT_EQ(CallsOf("glDrawElements"), (std::vector<std::string>{ "glDrawElements(4, 6, 5125, 0)" }));

    // r_NoDraw counts the batch and draws nothing.
    Set("r_NoDraw", "1");
    // Clears the recorded calls but not the counters, so the batch counts in this test keep adding
    // up from step to step.
    gGLRecorder.mCalls.clear();
    S->Start(ef, 0);
    quad->mfFill();
    mpRender->mfRB_End();
    EXPECT_EQ(S->mpCounters->mnBatches, 2);
    EXPECT_EQ(CountOf("glDrawElements"), 0);
    Set("r_NoDraw", "0");

    // A fog-only effector outside fog draws nothing.
    ef->mnFlags |= EF_FOGONLY;
    S->Start(ef, 0);
    quad->mfFill();
    mpRender->mfRB_End();
    // Still 2: the fog-only batch is dropped before it is counted, unlike the r_NoDraw batch,
    // which was counted and then not drawn.
    EXPECT_EQ(S->mpCounters->mnBatches, 2);
}

TEST_F(DrawGLScene, VertexLimitIsFatalAtTheCapacityAndNotBelowIt)
{
    Construct();
    Set("gl_RB_Verts", "8");
    // The variable takes effect when the render buffer is made anew, so the new limit needs this
    // call.
    Realloc();
    SEffector* ef = Effector("big");
    S->AddPass(ef, 0x100, 1, nullptr);
    // One vertex below the capacity of 8 and one mesh exactly at it. The limit is reached when the
    // count equals the capacity, so a buffer for 8 vertices takes at most 7 in a batch.
    std::vector<STestVertex> v7(7, STestVertex{}), v8(8, STestVertex{});
    CRendElement* seven = Mesh(v7, { 0, 1, 2 }, 0, 0);
    CRendElement* eight = Mesh(v8, { 0, 1, 2 }, 0, 0);
    S->Start(ef, 0);
    seven->mfFill();
    EXPECT_NO_THROW(mpRender->mfRB_End());
    S->Start(ef, 0);
    // This call stands outside the try block on purpose of the check: the fill itself must go
    // through, and the limit must be reported when the batch ends.
    eight->mfFill();
    try
    {
        mpRender->mfRB_End();
        ADD_FAILURE() << "no fatal";
    }
    catch (const char* text)
    {
        // The test system hands a fatal error on as a thrown string, which is why it is caught as
        // text and not as an exception class.
        EXPECT_STREQ(text, "CRender3DOpenGL::mRB_End: Effector MAX_RENDVERTS hit\n");
    }
}

TEST_F(DrawGLScene, FogPassesAreAppendedUntilTheScratchListIsFull)
{
    Construct();
    // Fog passes are appended only with this variable off. It is on by default, as the last part
    // of the test shows.
    Set("r_FogNoTess", "0");
    struct Case { int passes; int twoPart; int drawn; bool warned; bool scratch; };
    // Single fog adds one pass and two-part fog two, and the total may reach 31. So 30 + 1 fits,
    // while 31 + 1 and 30 + 2 both come to 32: they warn and draw the effector's own passes. With
    // 33 passes the effector's own list is too long to copy and is used in place.
    for (Case c : { Case{ 1, 0, 2, false, true }, Case{ 1, 1, 3, false, true }, Case{ 30, 0, 31, false, true },
                    Case{ 31, 0, 31, true, true }, Case{ 30, 1, 30, true, true }, Case{ 33, 0, 33, true, false } })
    {
        SCOPED_TRACE(std::to_string(c.passes) + " passes, two-part " + std::to_string(c.twoPart));
        Set("r_TwoPartFog", c.twoPart ? "1" : "0");
        SEffector* ef = Effector("fogged");
        for (int i = 0; i < c.passes; i++)
            S->AddPass(ef, 0x100, 1, nullptr);
        // The overflow warning is counted per case, so earlier cases must not leave theirs in the
        // log.
        mSystem.Clear();
        S->Start(ef, 3);
        EXPECT_EQ(RB->nPasses, c.drawn);
        EXPECT_EQ(RB->nFogVolume, 3);
        EXPECT_EQ(mSystem.Count("overflowed Effector layer in Effector 'fogged'\n"), c.warned ? 1 : 0);
        EXPECT_EQ(RB->pPasses == S->mpScratch, c.scratch);
        // Appended passes follow the effector's own, so the first fog pass sits at the index equal
        // to the number of original passes. Overflow cases have none and skip this block.
        if (c.drawn > c.passes)
        {
            const SEfPass& fog = RB->pPasses[c.passes];
            EXPECT_EQ(fog.mnBlend, c.twoPart ? 0x13u : 0x65u);
            EXPECT_EQ(fog.mnRGBGen, c.twoPart ? ECG_Fog9 : ECG_Fog8);
            ASSERT_EQ(fog.mLayers.mnUse, 1);
            // The fog pass has one layer with the plain white texture, so its colour comes from
            // the generator checked above and not from an image.
            EXPECT_EQ(fog.mLayers.mpData[0]->mpTexPic, R->mpWhiteTex);
        }
        // The next start releases the appended passes.
        S->Start(ef, 0);
        EXPECT_EQ(RB->pPasses, ef->mPasses.mpData);
    }
    // With r_FogNoTess on (the default) nothing is appended.
    Set("r_FogNoTess", "1");
    SEffector* ef = Effector("overlay");
    S->AddPass(ef, 0x100, 1, nullptr);
    S->Start(ef, 2);
    // The batch is in fog volume 2, yet it keeps its single pass.
    EXPECT_EQ(RB->nPasses, 1);
}

TEST_F(DrawGLScene, TraceLineNamesTheObjectsLow32Bits)
{
    Construct();
    SEffector* ef = Effector("traced");
    S->AddPass(ef, 0x100, 1, nullptr);
    CRendElement* quad = QuadMesh(0, 0, 1, 1);
    FILE* log = tmpfile();
    ASSERT_NE(log, nullptr);
    // The driver writes its trace line for a batch when a log file is set. A temporary file lets
    // the test read the line back.
    R->mpLogFile = log;
    // The entity's contents do not matter here, only its address, which the trace line prints.
    SRenderEntity obj{};
    *S->mppCurEntity = &obj;
    S->Start(ef, 0);
    quad->mfFill();
    mpRender->mfRB_End();
    *S->mppCurEntity = nullptr;
    // Detaches the file before it is closed below, so the driver is not left with a closed stream.
    R->mpLogFile = nullptr;
    // The same stream is now read after being written, and C requires a repositioning call between
    // the two.
    rewind(log);
    char line[256] = "";
    ASSERT_NE(fgets(line, sizeof line, log), nullptr);
    fclose(log);
    char expect[256];
    // The two casts keep the low half of a 64-bit address: an entity at 0x7ffc12345678 is printed
    // as 0x12345678. The 4 vertices and 6 indices are those of the one quad.
    snprintf(expect, sizeof expect, " RendEffector 'traced', ID: %d, LM: -1, Obj: 0x%x, Fog: 0 (4 verts, 6 inds)\n",
             ef->mnIndex, (unsigned)(uintptr_t)&obj);
    EXPECT_STREQ(line, expect);
}

// ---------------------------------------------------------------- draw routines

TEST_F(DrawGLScene, StripsAreRebuiltFromTheTriangleList)
{
    Construct();
    SEffector* ef = Effector("strips");
    S->AddPass(ef, 0x100, 1, nullptr);
    // Mode 1 makes the flush send the index list as strips through glBegin and glArrayElement.
    Set("gl_Primitives", "1");
    // Two triangles sharing an edge in strip order, then one apart.
    CRendElement* mesh = Mesh(std::vector<STestVertex>(8, STestVertex{}), { 0, 1, 2, 2, 1, 3, 5, 6, 7 });
    S->Start(ef, 0);
    mesh->mfFill();
    mpRender->mfRB_End();
    // Triangle 2, 1, 3 continues 0, 1, 2 over the shared edge and adds just vertex 3. Triangle 5,
    // 6, 7 shares nothing and needs a strip of its own. Nine indices therefore become two strips
    // with 4 + 3 = 7 elements.
    EXPECT_EQ(CountOf("glBegin(5)"), 2);
    EXPECT_EQ(CallsOf("glArrayElement"),
              (std::vector<std::string>{ "glArrayElement(0)", "glArrayElement(1)", "glArrayElement(2)",
                                         "glArrayElement(3)", "glArrayElement(5)", "glArrayElement(6)",
                                         "glArrayElement(7)" }));
}

TEST_F(DrawGLScene, PrimitiveModesSubmitTheSameTrianglesTheirOwnWay)
{
    Construct();
    SEffector* ef = Effector("modes");
    S->AddPass(ef, 0x100, 1, nullptr);
    CRendElement* quad = QuadMesh(0, 0, 1, 1);
    struct Case { const char* mode; bool lock; int elements; int arrayElements; int vertices; };
    // Mode 0 picks for itself: glDrawElements when array locking is there, glArrayElement strips
    // when it is not. Mode 1 takes the strips even with locking, mode 2 glDrawElements even
    // without, mode 3 sends single vertices, and an unknown mode such as 7 draws nothing.
    for (Case c : { Case{ "0", true, 1, 0, 0 }, Case{ "0", false, 0, 6, 0 }, Case{ "1", true, 0, 6, 0 },
                    Case{ "2", false, 1, 0, 0 }, Case{ "3", true, 0, 0, 6 }, Case{ "7", true, 0, 0, 0 } })
    {
        SCOPED_TRACE(std::string("gl_Primitives ") + c.mode + (c.lock ? " with" : " without") + " locking");
        Set("gl_Primitives", c.mode);
        // The entry points are kept so that they can be put back after each case. Nulling the
        // slots in the function table makes the driver see a system without the locking extension.
        void* lock = H->mpSlots[EntryIndex(H, "glLockArraysEXT")];
        void* unlock = H->mpSlots[EntryIndex(H, "glUnlockArraysEXT")];
        if (!c.lock)
            H->mpSlots[EntryIndex(H, "glLockArraysEXT")] = H->mpSlots[EntryIndex(H, "glUnlockArraysEXT")] = nullptr;
        gGLRecorder.mCalls.clear();
        S->Start(ef, 0);
        quad->mfFill();
        mpRender->mfRB_End();
        // Restored before the checks, so the following cases start from a full table.
        H->mpSlots[EntryIndex(H, "glLockArraysEXT")] = lock;
        H->mpSlots[EntryIndex(H, "glUnlockArraysEXT")] = unlock;
        EXPECT_EQ(CountOf("glDrawElements(4, 6"), c.elements);
        // The strip modes send all six indices here. The quad's two triangles do not continue each
        // other in strip order, so no vertex is saved.
        EXPECT_EQ(CountOf("glArrayElement"), c.arrayElements);
        EXPECT_EQ(CountOf("glVertex3fv"), c.vertices);
    }
}

TEST_F(DrawGLScene, LayerCountChoosesTheRoutine)
{
    Construct();
    // Set without RFT_BUMP_DOT3, which is what sends the three-layer case down the two-unit path.
    R->mnDeviceFlags = RFT_MULTITEXTURE;
    CRendElement* quad = QuadMesh(0, 0, 1, 1);
    struct Case { int layers; int units; };
    // Three layers without dot-3 bump mapping go to the two-unit routine.
    for (Case c : { Case{ 1, 0 }, Case{ 2, 1 }, Case{ 3, 1 } })
    {
        SCOPED_TRACE(std::to_string(c.layers) + " layers");
        SEffector* ef = Effector("layers", ES_Opaque, 2);
        S->AddPass(ef, 0x100, c.layers, nullptr);
        ef->mnFlags |= EF_MERGED;
        gGLRecorder.mCalls.clear();
        S->Start(ef, 0);
        quad->mfFill();
        mpRender->mfRB_End();
        // However many layers the pass has, the geometry goes out once.
        EXPECT_EQ(CountOf("glDrawElements(4, 6"), 1);
        // The second texture unit must be activated in the cases with two or more layers and left
        // alone with one.
        EXPECT_EQ(CountOf("glActiveTextureARB(33985)") > 0, c.units == 1);
        // Whatever routine ran, it must hand the context back with unit 0 active, because the
        // cached unit number is what later calls rely on.
        EXPECT_EQ(R->mGLC.mnCurTMU, 0);
    }
}

TEST_F(DrawGLScene, DynamicLightDrawsOnlyTheTrianglesItsSquareTouches)
{
    Construct();
    SEffector* ef = Effector("lit");
    S->AddPass(ef, 0x100, 1, nullptr);
    // Two quads 100 units apart; the light sits over the first.
    std::vector<STestVertex> v = Quad(0, 0, 10, 10);
    for (STestVertex q : Quad(100, 0, 110, 10))
        v.push_back(q);
    // The indices 0 to 3 belong to the lit quad and 4 to 7 to the far one, so the number of
    // indices in the light pass tells which triangles were kept.
    CRendElement* mesh = Mesh(v, { 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7 });
    SDLight light{};
    // The light pass works from mWorkOrigin; mOrigin stays zero in this test. With a radius of 20
    // the light reaches to about x = 25, far short of the second quad at x = 100.
    light.mWorkOrigin[0] = 5;
    light.mWorkOrigin[1] = 5;
    light.mWorkOrigin[2] = 2;
    light.mColor[0] = 1;
    light.mColor[1] = 0.5f;
    light.mRadius = 20;
    Lights(&light, 1);
    S->Start(ef, 0);
    mesh->mfFill();
    // Bit i of the mask switches on light i of the frame's list for this batch. It is set between
    // the fill and the end, where the flush picks it up.
    RB->nDynLightMask = 1;
    mpRender->mfRB_End();
    std::vector<std::string> draws = CallsOf("glDrawElements");
    // The first draw is the effector's own pass with both quads, the second is the pass added by
    // the light.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1], "glDrawElements(4, 6, 5125, 0)");     // the first quad only
    EXPECT_EQ(CountOf("glBlendFunc(774, 1)"), 1);             // GL_DST_COLOR, GL_ONE

    // A light whose square misses every vertex draws no pass.
    light.mWorkOrigin[0] = 1000;
    gGLRecorder.mCalls.clear();
    S->Start(ef, 0);
    mesh->mfFill();
    RB->nDynLightMask = 1;
    mpRender->mfRB_End();
    // The ordinary pass alone is left: a light that keeps no triangles must not cost an empty draw
    // call.
    EXPECT_EQ(CountOf("glDrawElements"), 1);
}

TEST_F(DrawGLScene, DynamicLightLeavesOutTrianglesPastTheWorkArrays)
{
    Construct();
    // The mesh has 1026 vertices, and a batch that reaches the buffer's capacity is fatal, so 1024
    // would be too small.
    Set("gl_RB_Verts", "2048");
    Realloc();
    SEffector* ef = Effector("lit");
    S->AddPass(ef, 0x100, 1, nullptr);
    // 1026 vertices at the light: the triangle that uses vertex 1025 is
    // left out, the one below 1023 is kept.
    std::vector<STestVertex> v(1026, STestVertex{});
    CRendElement* mesh = Mesh(v, { 0, 1, 2, 1023, 1024, 1025 });
    SDLight light{};
    // Light and vertices all lie at the origin, so none is rejected for distance and any triangle
    // missing from the light pass was left out because of its indices.
    light.mRadius = 10;
    light.mColor[0] = light.mColor[1] = light.mColor[2] = 1;
    Lights(&light, 1);
    S->Start(ef, 0);
    mesh->mfFill();
    RB->nDynLightMask = 1;
    mpRender->mfRB_End();
    std::vector<std::string> draws = CallsOf("glDrawElements");
    ASSERT_EQ(draws.size(), 2u);
    // Three indices are one triangle. The batch's other one is dropped whole, not drawn with some
    // of its vertices unlit.
    EXPECT_EQ(draws[1], "glDrawElements(4, 3, 5125, 0)");
}

TEST_F(DrawGLScene, DetailPassNeedsTheCombinerFlag)
{
    Construct();
    SEffector* ef = Effector("detail");
    S->AddPass(ef, 0x100, 1, nullptr);
    // The effector needs some detail texture for the pass to be possible. The white texture will
    // do, and one is looked up by name if the driver has none.
    ef->mpDetailTexture = R->mpWhiteTex ? R->mpWhiteTex : H->TextureInfoForName("detail", -1, 0, nullptr);
    CRendElement* quad = QuadMesh(0, 0, 10, 10);
    SDLight light{};
    light.mWorkOrigin[0] = light.mWorkOrigin[1] = 5;
    light.mRadius = 20;
    // Marks the light as a detail light. Without the combiner flag it adds nothing at all, not
    // even an ordinary light pass, so the count below stays at the one base draw.
    light.mnFlags = DLF_DETAIL;
    Lights(&light, 1);
    for (uint32_t flags : { (uint32_t)RFT_MULTITEXTURE, (uint32_t)(RFT_MULTITEXTURE | RFT_DETAIL) })
    {
        R->mnDeviceFlags = (int)flags;
        gGLRecorder.mCalls.clear();
        S->Start(ef, 0);
        quad->mfFill();
        RB->nDynLightMask = 1;
        mpRender->mfRB_End();
        // r_DetailNums passes (2) with the combiner, none without it.
        EXPECT_EQ(CountOf("glDrawElements"), 1 + ((flags & RFT_DETAIL) ? 2 : 0)) << flags;
    }
}

// ---------------------------------------------------------------- list walk

TEST_F(DrawGLScene, WalkBatchesBySortKeyAndFatalOnABadSortClass)
{
    Construct();
    SEffector* a = Effector("a");
    S->AddPass(a, 0x100, 1, nullptr);
    CRendElement* q1 = QuadMesh(0, 0, 1, 1);
    CRendElement* q2 = QuadMesh(2, 0, 3, 1);
    // Same effector, two fog volumes: two batches; the same key again joins.
    *S->mpNumItems = 0;
    // The items are added out of order on purpose. The walk goes by key, so fog volume 1 comes
    // first with its two quads joined into 12 indices, and fog volume 2 follows with 6.
    S->AddItem(Key(a, 2), q1);
    S->AddItem(Key(a, 1), q2);
    S->AddItem(Key(a, 1), q1);
    S->DrawAll(0, *S->mpNumItems);
    EXPECT_EQ(S->mpCounters->mnBatches, 2);
    EXPECT_EQ(CallsOf("glDrawElements"),
              (std::vector<std::string>{ "glDrawElements(4, 12, 5125, 0)", "glDrawElements(4, 6, 5125, 0)" }));
    // An empty range draws nothing and loads nothing.
    gGLRecorder.mCalls.clear();
    S->DrawAll(0, 0);
    EXPECT_TRUE(gGLRecorder.mCalls.empty());

    // A sort class of ES_None is not one that can be drawn. The item can still be added, and the
    // error comes when the walk reaches it.
    SEffector* bad = Effector("bad", ES_None);
    *S->mpNumItems = 0;
    S->AddItem(Key(bad), q1);
    try
    {
        S->DrawAll(0, 1);
        ADD_FAILURE() << "no fatal";
    }
    catch (const char* text)
    {
        EXPECT_EQ(std::string(text), "ERROR: bad eSort (0) in Effector 'bad'\n");
    }
}

TEST_F(DrawGLScene, ViewModelIsDrawnInTheNearRangeAndEachBatchInItsOwnRange)
{
    Construct();
    SEffector* world = Effector("world");
    SEffector* gun = Effector("gun");
    SEffector* sight = Effector("sight");
    for (SEffector* e : { world, gun, sight })
        S->AddPass(e, 0x100, 1, nullptr);
    SRenderEntity vm{};
    // The flag on the entity, not anything in the effector, is what moves its batches into the
    // near depth range.
    vm.mnFlags = RF_VIEWMODEL;
    vm.mAxes[0][0] = vm.mAxes[1][1] = vm.mAxes[2][2] = 1;
    // The object number in a key is an index into this table, so entity 5 must be filled in for
    // the two view-model items.
    SRenderEntity* entities[6] = { nullptr, nullptr, nullptr, nullptr, nullptr, &vm };
    S->mpFrameDef->mpEntities = entities;
    S->mpFrameDef->mnNumEntities = 6;
    CRendElement* w = QuadMesh(0, 0, 1, 1);
    // The three meshes have 6, 3 and 9 indices, so each draw call in the recorded sequence can be
    // told from the others.
    CRendElement* g = Mesh(Quad(0, 0, 1, 1), { 0, 1, 2 }, 1);
    CRendElement* s = Mesh(Quad(0, 0, 1, 1), { 0, 2, 3, 0, 1, 2, 1, 2, 3 }, 1);
    *S->mpNumItems = 0;
    S->AddItem(Key(world), w);
    S->AddItem(Key(gun, 0, 5), g);
    S->AddItem(Key(sight, 0, 5), s);
    R->mnDepthLayers = 1;
    R->mnCurLayer = 0;
    S->DrawAll(0, *S->mpNumItems);
    // Each batch is drawn before the range it was filled in changes: the
    // world at the renderer's range, both view-model batches at 0-0.3.
    std::vector<std::string> seq;
    for (const SGLCall& c : gGLRecorder.mCalls)
        if (c.mText.rfind("glDepthRange", 0) == 0 || c.mText.rfind("glDrawElements", 0) == 0)
            seq.push_back(c.mText);
    // The second view-model batch needs no range call because the near range is still set. The
    // last call puts the renderer's range back after the walk.
    EXPECT_EQ(seq, (std::vector<std::string>{ "glDepthRange(0, 0.5)", "glDrawElements(4, 6, 5125, 0)",
                                              "glDepthRange(0, 0.3)", "glDrawElements(4, 3, 5125, 0)",
                                              "glDrawElements(4, 9, 5125, 0)", "glDepthRange(0, 0.5)" }));
    // The entity table is local to this test, so the frame must not keep pointing to it.
    S->mpFrameDef->mpEntities = nullptr;
    S->mpFrameDef->mnNumEntities = 0;
}

TEST_F(DrawGLScene, WarpZoneDrawsEverySurfaceOfMoreThanEightEffectors)
{
    Construct();
    S->mpFrameDef->mnFlags = FRF_NOWORLD;
    SPortalGroup group{};
    std::vector<SEffector*> efs;
    // Ten effectors go past the eight in the test's name, and each needs its own draw routine kept
    // and put back.
    for (int i = 0; i < 10; i++)
    {
        SEffector* ef = Effector(("portal" + std::to_string(i)).c_str(), ES_Portal);
        S->AddPass(ef, 0x100, 1, nullptr);
        efs.push_back(ef);
    }
    // Twelve surfaces of one plane over ten effectors.
    std::vector<STestVertex> quad = Quad(-10, -10, 10, 10, 100);
    for (int i = 0; i < 12; i++)
    {
        // With the remainder taken by ten, effectors 0 and 1 get two surfaces each and the rest
        // one. That gives 10 batches but 12 quads of 6 indices, 72 in all.
        group.mpSurfaces[i] = S->NewFace(efs[i % 10], quad.data());
        // The face was not made by Mesh, so it is entered by hand in the fixture's list of
        // elements.
        mElements.push_back(group.mpSurfaces[i]);
    }
    group.mnSurfaces = 12;
    group.mnEntity = -1;
    SViewDef outer{};
    outer.mnViewport[2] = 640;
    outer.mnViewport[3] = 480;
    outer.mAxes[0][2] = 1;      // looking up at the surfaces
    outer.mAxes[1][1] = 1;
    outer.mAxes[2][0] = -1;
    // The vertical angle follows from the horizontal one and the 640 x 480 viewport: 2 *
    // atan(tan(45) * 480 / 640) = 73.74 degrees.
    S->SetView(&outer, 90, 73.74f);
    // The return value says whether a view was drawn: 1 here, 0 for the group without surfaces
    // below.
    EXPECT_EQ(mpRender->mfRenderWarpZone(&group, &outer), 1);
    EXPECT_EQ(S->mpCounters->mnBatches, 10);
    EXPECT_EQ(S->mpCounters->mnIndices, 12 * 6);
    // Each effector's own routine is back afterwards.
    for (SEffector* ef : efs)
        EXPECT_EQ(ef->mpDrawRoutine, reinterpret_cast<void*>(R->mfGetDrawRoutine(0)));
    // A group without surfaces has no view.
    SPortalGroup empty{};
    EXPECT_EQ(mpRender->mfRenderWarpZone(&empty, &outer), 0);
    S->mpFrameDef->mnFlags = 0;
}

// ---------------------------------------------------------------- views and fog

TEST_F(DrawGLScene, DepthRangeByLayer)
{
    Construct();
    struct Case { int layers, cur, arg, flags; double near, far; };
    // Without layers the range is 0 to 1. With layers, current layer 0 or argument 0 gives the
    // front half, and layer n of L gives the slice from 0.5 + (n - 1) * 0.5 / L, that wide. Layer
    // 2 of 2 thus starts at 0.5 + 0.25 = 0.75 and ends at 1. A sky zone view is squeezed into the
    // last thousandth.
    for (Case c : { Case{ 2, 2, 1, 0, 0.75, 1.0 }, Case{ 2, 2, 0, 0, 0, 0.5 }, Case{ 2, 0, 1, 0, 0, 0.5 },
                    Case{ 0, 0, 1, 0, 0, 1 }, Case{ 3, 1, 1, 0, 0.5, 0.5 + 0.5 / 3 },
                    Case{ 0, 0, 1, VIEW_SKYZONE, 1 - 0.001, 1 } })
    {
        SCOPED_TRACE(std::to_string(c.layers) + " layers, current " + std::to_string(c.cur) + ", argument " +
                     std::to_string(c.arg) + ", flags " + std::to_string(c.flags));
        R->mnDepthLayers = c.layers;
        R->mnCurLayer = c.cur;
        // Marks the frame as cleared, so the call sets the range without doing the first clear,
        // which the next test covers.
        R->mbFrameCleared = 1;
        S->mpView->mnFlags = c.flags;
        gGLRecorder.mCalls.clear();
        mpRender->mfSetDepthRange(c.arg);
        std::vector<std::string> range = CallsOf("glDepthRange");
        ASSERT_EQ(range.size(), 1u);
        // The expected values pass through float because the driver works in float; comparing the
        // text of unrounded doubles would fail for values such as 0.5 + 0.5 / 3.
        EXPECT_EQ(range[0], Call("glDepthRange", { (double)(float)c.near, (double)(float)c.far }).mText);
    }
    S->mpView->mnFlags = 0;
}

TEST_F(DrawGLScene, FirstClearOfTheFrame)
{
    Construct();
    struct Case { int noWorld; const char* skyFlat; unsigned mask; };
    // The test level has no sky effector: the colour buffer is cleared too.
    for (Case c : { Case{ 1, "0", GL_DEPTH_BUFFER_BIT },
                    Case{ 0, "1", GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT } })
    {
        Set("r_SkyFlat", c.skyFlat);
        Set("r_Shadows", "1");
        S->mpFrameDef->mnFlags = c.noWorld ? FRF_NOWORLD : 0;
        // Reset for each case, so that the first of the two calls below is again the first of a
        // frame.
        R->mbFrameCleared = 0;
        gGLRecorder.mCalls.clear();
        mpRender->mfSetDepthRange(1);
        // The second call must not clear again, or it would wipe what was drawn between two range
        // changes in the same frame.
        mpRender->mfSetDepthRange(1);
        // The bracket belongs to the prefix: without it glClearColor would be counted as a clear
        // as well.
        EXPECT_EQ(CallsOf("glClear("), (std::vector<std::string>{ Call("glClear", { (double)c.mask }).mText }));
        EXPECT_EQ(CountOf("glClearColor"), c.noWorld ? 0 : 1);
    }
    Set("r_Shadows", "0");
    S->mpFrameDef->mnFlags = 0;
}

TEST_F(DrawGLScene, FogModeFromTheEnginesRecord)
{
    Construct();
    struct Case { const char* name; float density; int mode; std::vector<std::string> calls; };
    // Names are matched without regard to case, and an unknown one gives mode 0, which switches
    // fog off. Linear fog passes its density on unchanged, while the exponential modes scale it by
    // 0.0001, so 2.0 becomes 0.0002.
    std::vector<Case> cases = {
        { "linear", 0.05f, 1,
          { "glFogi(2917, 9729)", "glFogf(2915, 1)", "glFogf(2916, 500)", Call("glFogf", { 2914, (double)0.05f }).mText } },
        { "Exp", 2.0f, 2, { "glFogi(2917, 2048)", Call("glFogf", { 2914, (double)(float)(2.0 * 0.0001) }).mText } },
        { "EXP2", 3.0f, 3, { "glFogi(2917, 2049)", Call("glFogf", { 2914, (double)(float)(3.0 * 0.0001) }).mText } },
        { "Exp3", 1.0f, 0, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SFogMode fog{ c.name, { 0.25f, 0.5f, 1 }, c.density };
        mpRender->mfSetFogMode(&fog);
        EXPECT_EQ(R->mnFogMode, c.mode);
        // Setting a fog mode also resets the view cluster.
        EXPECT_EQ(R->mnViewCluster, -1);
        // Cleared after the mode is set, so only the calls made by SetupFog are compared.
        gGLRecorder.mCalls.clear();
        S->SetupFog();
        std::vector<std::string> got;
        // The prefix also matches glFogfv, which is left out of the comparison, so the expected
        // lists hold just the mode and the scalar parameters.
        for (const std::string& s : CallsOf("glFog"))
            if (s.rfind("glFogfv", 0) != 0)
                got.push_back(s);
        EXPECT_EQ(got, c.calls);
        EXPECT_EQ(CountOf("glDisable(2912)"), c.mode ? 0 : 1);
    }
    Set("gl_NoHWfog", "1");
    gGLRecorder.mCalls.clear();
    // The mode is a valid one, so the disable call below is due to gl_NoHWfog alone.
    SFogMode fog{ "Linear", { 1, 1, 1 }, 1 };
    mpRender->mfSetFogMode(&fog);
    S->SetupFog();
    EXPECT_EQ(CallsOf("glFog").size(), 0u);
    EXPECT_EQ(CountOf("glDisable(2912)"), 1);
}

TEST_F(DrawGLScene, SunGlareTintsTheScreen)
{
    Construct();
    struct Case { float brightness; bool drawn; float alpha; };
    // The tint starts at a brightness of 0.75 with alpha 0. The two drawn cases fit alpha = 2 *
    // (brightness - 0.75), so full brightness gives 0.5; at 0.5 there is no draw at all, not a
    // transparent one.
    for (Case c : { Case{ 0.5f, false, 0 }, Case{ 0.75f, true, 0 }, Case{ 1.0f, true, 0.5f } })
    {
        *S->mpSunGlareFrame = *H->mpFrameCount;
        *S->mpSunGlare = c.brightness;
        gGLRecorder.mCalls.clear();
        S->DrawScreenBlends();
        std::vector<std::string> colour = CallsOf("glColor4fv");
        // The glare counts only when its frame number is the current one, which the first line of
        // the loop sees to.
        ASSERT_EQ(colour.size(), c.drawn ? 1u : 0u) << c.brightness;
        if (c.drawn)
            EXPECT_EQ(colour[0], Call("glColor4fv", { (double)0.847059f, (double)0.847059f, (double)0.74902f,
                                                      (double)c.alpha }).mText);
    }
    *S->mpSunGlareFrame = -1;
}

// ---------------------------------------------------------------- hardware lights

TEST_F(DrawGLScene, HardwareLightsAndMaterials)
{
    Construct();
    SLightMaterial mat{};
    // Side 1 selects the back material, so the front must receive no calls.
    mat.mnSide = 1;
    mat.mBack.mDiffuse[0] = 0.5f;
    mat.mBack.mShininess = 7;
    // One light more than GL's eight, to show that the surplus is dropped.
    SDLight lights[9] = {};
    for (int i = 0; i < 9; i++)
    {
        lights[i].mOrigin[0] = (float)i;
        lights[i].mColor[0] = 1;
    }
    lights[1].mnFlags = DLF_DETAIL;    // no hardware light
    Lights(lights, 9);
    mpRender->mfApplyLightMaterial(&mat, 1);
    // Back material only, one side lit.
    EXPECT_EQ(CountOf("glMaterialfv(1029"), 4);
    EXPECT_EQ(CountOf("glMaterialfv(1028"), 0);
    EXPECT_EQ(CountOf("glMaterialf(1029, 5633, 7)"), 1);
    EXPECT_EQ(CountOf("glLightModeli(2898, 0)"), 1);
    // No flare: light 0 stays free; the second light is skipped; nothing
    // past GL_LIGHT7.
    std::vector<std::string> enabled;
    // The shared digits catch all of GL's light names, 16384 to 16391, and leave out the call that
    // enables lighting itself.
    for (const std::string& s : CallsOf("glEnable(163"))
        enabled.push_back(s);
    // Light i of the list takes hardware light i + 1. Light 0 becomes 16385, light 2 becomes
    // 16387, and light 6 takes the last one, 16391. The detail light at index 1 leaves its slot
    // 16386 unused; later lights do not move up.
    EXPECT_EQ(enabled, (std::vector<std::string>{ "glEnable(16385)", "glEnable(16387)", "glEnable(16388)",
                                                  "glEnable(16389)", "glEnable(16390)", "glEnable(16391)" }));
    // One bit for each enabled hardware light: bits 1 and 3 to 7 give 0xFA. The mask is what tells
    // the later call which lights to switch off.
    EXPECT_EQ(R->mnHWLightMask, 0xFAu);
    EXPECT_EQ(CountOf("glEnable(2896)"), 1);      // GL_LIGHTING
    EXPECT_EQ(CountOf("glLightf(16385, 4617, 0.1)"), 1);
    gGLRecorder.mCalls.clear();
    mpRender->mfApplyLightMaterial(nullptr, 0);
    EXPECT_EQ(CountOf("glDisable(2896)"), 1);
    EXPECT_EQ(CountOf("glDisable(163"), 6);
    // Turning the material off puts both sides back, with four vector parameters each, although
    // only the back had been set.
    EXPECT_EQ(CountOf("glMaterialfv"), 8);
    EXPECT_EQ(R->mnHWLightMask, 0u);

    // Nothing usable and an empty mask: lighting stays off.
    Lights(nullptr, 0);
    // With no lights in the frame and none left on from before, applying the material must not
    // enable lighting.
    gGLRecorder.mCalls.clear();
    mpRender->mfApplyLightMaterial(&mat, 1);
    EXPECT_EQ(CountOf("glEnable(2896)"), 0);
    mpRender->mfApplyLightMaterial(nullptr, 0);
}

// ---------------------------------------------------------------- lightmaps

TEST_F(DrawGLScene, LightmapsTakeTheirNamesAndRecordsAndStopAt512)
{
    Construct();
    CLight* light = *S->mppLight;
    ASSERT_NE(light, nullptr);
    // 65536 bytes are 128 x 128 texels of four bytes, the size of one lightmap.
    std::vector<uint8_t> block(65536, 7);
    light->mfStartUpload(nullptr);
    // 511 is the most that fits: the next upload below is the 512th and must be fatal.
    for (int i = 0; i < 511; i++)
        light->mfUploadBlock(block.data());
    EXPECT_EQ(*S->mpNumLightmaps, 511);
    // The first two and the last are looked at. Texture names run upwards from 4352, so lightmap
    // 510 has the name 4862, and mnReserved holds the index by which a record is known as a
    // lightmap.
    for (int i : { 0, 1, 510 })
    {
        STexPic* tp = S->mpLightmaps[i];
        ASSERT_NE(tp, nullptr);
        EXPECT_EQ(tp->mnGLName, 4352u + (unsigned)i);
        EXPECT_EQ(std::string(tp->msName), "$lightmap" + std::to_string(i));
        EXPECT_EQ(tp->mnReserved, i);
        EXPECT_TRUE(tp->mnFlags & FT_LIGHTMAP);
        EXPECT_EQ(tp->mnWidth, 128);
    }
    // A record for another name is no lightmap.
    STexPic* video = H->BuildTexImage("$videoSurf", 64, 32, 9000);
    EXPECT_EQ(video->mnReserved, -1);
    EXPECT_FALSE(video->mnFlags & FT_LIGHTMAP);
    try
    {
        light->mfUploadBlock(block.data());
        ADD_FAILURE() << "no fatal";
    }
    catch (const char* text)
    {
        EXPECT_STREQ(text, "CLightOGL::mfUploadBlock() - MAX_LIGHTSURFS exceeded\n");
    }
    // Ends the upload that was begun above; the fatal error cut off one block, not the whole
    // sequence.
    light->mfEndUpload();
}

TEST_F(DrawGLScene, StyleRebuildKeepsTheHueWhenATexelSaturates)
{
    Construct();
    std::vector<uint8_t> block(65536, 0);
    // Each static texel is (0, 0, 10) with full alpha, a little blue that must still show up in
    // the rebuilt texels.
    for (int i = 0; i < 16384; i++)
    {
        block[i * 4 + 2] = 10;
        block[i * 4 + 3] = 255;
    }
    // The static texels have to be given to the world as well, because a rebuild starts from them
    // and adds the style layers.
    S->SetWorld(1, block.data());
    CLight* light = *S->mppLight;
    light->mfStartUpload(nullptr);
    light->mfUploadBlock(block.data());
    light->mfEndUpload();

    // One surface with two 2 x 1 layers: one white, one red-orange at x 2.
    uint8_t img[2][6] = { { 255, 255, 0, 255, 255, 0 }, { 100, 0, 0, 100, 0, 0 } };
    SLightStyle layers[3] = {};
    layers[0] = { 1, { 2, 1, 0 }, 4, 5, 2, 1, img[0], nullptr, 0, 0 };     // (510, 255, 10) with the static
    layers[1] = { 2, { 0, 0, 0 }, 20, 30, 2, 1, img[1], nullptr, 0, 0 };   // off: widens only
    SSurface surf{};
    surf.lightmap = 0;
    surf.numstyles = 2;
    surf.firststyle = layers;
    // Entry i holds the surfaces whose styles touch lightmap i. The rebuild leaves the entry in
    // place, which the later calls in this test depend on.
    light->mpUpdateLists[0] = &surf;
    gGLRecorder.mUploads.clear();
    light->mfUpdateStyles(S->mpLightmaps[0]);
    ASSERT_EQ(gGLRecorder.mUploads.size(), 1u);
    const SGLUpload& up = gGLRecorder.mUploads[0];
    EXPECT_TRUE(up.mbSub);
    // The upload is the box around both layers: from x 4 to 20 + 2 = 22 and from y 5 to 30 + 1 =
    // 31, so 18 x 26 texels and not the full 128 x 128.
    EXPECT_EQ(up.mnWidth, 18);      // x 4 .. 22
    EXPECT_EQ(up.mnHeight, 26);     // y 5 .. 31
    ASSERT_GE(up.mBytes.size(), 8u);
    // (510, 255, 10): the largest is 510, all three scale by 255 / 510.
    EXPECT_EQ(std::vector<int>(up.mBytes.begin(), up.mBytes.begin() + 4), (std::vector<int>{ 255, 128, 5, 255 }));
    // Outside the lit layer only the static texels.
    size_t off = ((size_t)25 * 18 + 17) * 4;
    // This is the last texel of the box, lightmap position (21, 30). The switched-off layer covers
    // it but has colour 0, so nothing is added to the static value.
    EXPECT_EQ(std::vector<int>(up.mBytes.begin() + off, up.mBytes.begin() + off + 4),
              (std::vector<int>{ 0, 0, 10, 255 }));

    // A rectangle outside its block is skipped with one warning.
    layers[0].x = 127;
    mSystem.Clear();
    gGLRecorder.mUploads.clear();
    // At x 127 a layer two texels wide would end at 129, past the 128 of the block. It is called
    // twice to show that the upload is skipped each time while the warning comes once.
    light->mfUpdateStyles(S->mpLightmaps[0]);
    light->mfUpdateStyles(S->mpLightmaps[0]);
    EXPECT_TRUE(gGLRecorder.mUploads.empty());
    EXPECT_EQ(mSystem.Count("Light style outside lightmap 0 skipped"), 1);
    // The surface is local to the test, so the light object must not keep its address.
    light->mpUpdateLists[0] = nullptr;
}

TEST_F(DrawGLScene, BatchStartRebuildsADirtyLightmapOnce)
{
    Construct();
    std::vector<uint8_t> block(65536, 0);
    S->SetWorld(1, block.data());
    CLight* light = *S->mppLight;
    light->mfStartUpload(nullptr);
    light->mfUploadBlock(block.data());
    light->mfEndUpload();
    uint8_t     img[3] = { 255, 255, 255 };
    // One white texel in the corner is enough, because the test counts uploads and not their
    // contents.
    SLightStyle layer = { 33, { 1, 1, 1 }, 0, 0, 1, 1, img, nullptr, 0, 0 };
    SSurface    surf{};
    surf.lightmap = 0;
    surf.numstyles = 1;
    surf.firststyle = &layer;
    STexPic* lm = S->mpLightmaps[0];
    SEffector* ef = Effector("lightmapped");
    // Putting the lightmap's record into the pass as its texture is what ties the batch to
    // lightmap 0 and lets its start find the pending surfaces.
    S->AddPass(ef, 0x100, 1, &lm);
    light->mpUpdateLists[0] = &surf;
    gGLRecorder.mUploads.clear();
    // The first start rebuilds the lightmap and empties the entry; the second finds it empty and
    // uploads nothing. Without the reset, each batch using this lightmap would repeat the work.
    S->Start(ef, 0);
    S->Start(ef, 0);
    EXPECT_EQ(gGLRecorder.mUploads.size(), 1u);
    EXPECT_EQ(light->mpUpdateLists[0], nullptr);
}

// ---------------------------------------------------------------- elements

TEST_F(DrawGLScene, BranchesCompileStripsAndCheckTheirIndexCount)
{
    Construct();
    CREBranches* b = S->NewBranches();
    mElements.push_back(b);
    // A ring of 3 sides closes on itself with 3 + 1 pairs of vertices, so a strip has 2 * (3 + 1)
    // = 8 indices.
    b->mnSides = 3;                                   // strips of 8
    for (int i = 0; i < 8; i++)
        b->mVerts.mfAddElem(SRE3f{ { (float)i, 0, 0 } });
    // Normals and texture coordinates need one entry for each of the 8 vertices.
    b->mNormals.mfAdd(8);
    b->mTexCoords.mfAdd(8);
    // 16 indices make two strips of 8.
    for (uint32_t i = 0; i < 16; i++)
        b->mStripIndices.mfAddElem(i % 8);
    // Draws both strips once into a new display list, so the two draw calls are recorded here,
    // while the list is compiled.
    b->mfBuildGeometry();
    EXPECT_EQ(CallsOf("glDrawElements"),
              (std::vector<std::string>{ "glDrawElements(5, 8, 5125, 0)", "glDrawElements(5, 8, 5125, 0)" }));
    EXPECT_EQ(CountOf("glNewList(1, 4864)"), 1);
    SEffector* ef = Effector("bark");
    SEfPass*   pass = S->AddPass(ef, 0x100, 1, nullptr);
    gGLRecorder.mCalls.clear();
    EXPECT_EQ(b->mfDraw(ef, pass), 1);
    EXPECT_EQ(CallsOf("glCallList"), (std::vector<std::string>{ "glCallList(1)" }));
    // Without prebuilt geometry the strips are sent again on each draw, even though a list exists.
    Set("gl_PreBuildGeometry", "0");
    gGLRecorder.mCalls.clear();
    EXPECT_EQ(b->mfDraw(ef, pass), 1);
    EXPECT_EQ(CountOf("glDrawElements(5, 8"), 2);
    // 20 indices are no whole number of strips of 8.
    for (int i = 0; i < 4; i++)
        b->mStripIndices.mfAddElem(0);
    gGLRecorder.mCalls.clear();
    try
    {
        b->mfDraw(ef, pass);
        ADD_FAILURE() << "no fatal";
    }
    catch (const char* text)
    {
        // The message is searched for the condition and the module, so the rest of its wording is
        // free to differ.
        EXPECT_NE(std::string(text).find("<(size%stride)==0>. Module: <RENDERDLL\\DrawGL_dll\\GLRERender>"),
                  std::string::npos) << text;
    }
    // The check comes before the first strip, so 20 indices do not lead to two good strips
    // followed by a fatal error.
    EXPECT_EQ(CountOf("glDrawElements"), 0);
}

TEST_F(DrawGLScene, ParticlesSetAndRestoreTheirSize)
{
    Construct();
    SEffector* ef = Effector("sparks");
    S->AddPass(ef, 0x22, 1, nullptr);
    S->Start(ef, 0);
    // Builds one particle from lists, as the arrays in the structure cannot be assigned directly.
    // Components not named in a list stay zero.
    auto particle = [](SParticle* next, std::initializer_list<float> prev, std::initializer_list<float> pos,
                       std::initializer_list<float> color, std::initializer_list<float> prevColor) {
        SParticle p = {};
        p.mpNext = next;
        std::copy(prev.begin(), prev.end(), p.mPrevPos);
        std::copy(pos.begin(), pos.end(), p.mPos);
        std::copy(color.begin(), color.end(), p.mColor);
        std::copy(prevColor.begin(), prevColor.end(), p.mPrevColor);
        return p;
    };
    // The second particle is made first because the first one links to it.
    SParticle p2 = particle(nullptr, { 1, 2, 3 }, { 4, 5, 6 }, { 1, 1, 1, 1 }, { 0, 0, 0, 1 });
    SParticle p1 = particle(&p2, { 0, 0, 0 }, { 1, 1, 1 }, { 1, 0, 0, 1 }, { 0, 1, 0, 1 });
    struct Case { int type; float size; SParticle* first; std::vector<std::string> sizes; int vertices; };
    // A line goes from the previous to the current position, so two particles give 4 vertices, and
    // as points they give 2. A size of 0 sets nothing, but the size is still put back to 1 at the
    // end, even with no particles.
    for (const Case& c : { Case{ PDT_Lines, 3, &p1, { "glLineWidth(3)", "glLineWidth(1)" }, 4 },
                           Case{ PDT_Lines, 0, &p1, { "glLineWidth(1)" }, 4 },
                           Case{ PDT_Points, 0, nullptr, { "glPointSize(1)" }, 0 },
                           Case{ PDT_Points, 2, &p1, { "glPointSize(2)", "glPointSize(1)" }, 2 } })
    {
        SParticleEmitter em{ c.type, 1, c.size, c.first };
        gGLRecorder.mCalls.clear();
        EXPECT_EQ(mpRender->mfDrawParticles(&em, 0), 1);
        std::vector<std::string> sizes = CallsOf(c.type == PDT_Lines ? "glLineWidth" : "glPointSize");
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(CountOf("glVertex3fv"), c.vertices);
        // An empty list must not open a primitive at all.
        EXPECT_EQ(CountOf("glBegin"), c.first ? 1 : 0);
        EXPECT_EQ(CountOf("glDisable"), 1);       // the smoothing
    }
}

TEST_F(DrawGLScene, CoronaCountsVisibleLessThan24UnitsBehindTheSurfaceAndFades)
{
    Construct();
    SViewDef view{};
    view.mnViewport[2] = 640;
    view.mnViewport[3] = 480;
    view.mAxes[0][0] = view.mAxes[1][1] = view.mAxes[2][2] = 1;
    S->SetView(&view, 90, 73.74f);
    // With the full depth range the stored depth is the window depth as computed below, without
    // further scaling.
    R->mDepthNear = 0;
    R->mDepthFar = 1;
    const float* P = S->mpView->mProjection;
    // The window depth of a surface at eye depth z.
    auto depthOf = [&](float z) {
        // The standard perspective transform for a point on the view axis: eye z is negative in
        // front of the viewer and becomes a positive w. Dividing gives -1 to 1, and the last line
        // maps that to 0 to 1.
        float clipZ = P[10] * z + P[14], clipW = -z;
        return (clipZ / clipW + 1) / 2;
    };
    SFlareVisibility e[4] = {};
    e[0].mDepth = -200;
    e[0].mRed = 1;
    float out[4];
    struct Case { float surface; float time; float v; int visible; };
    // r_CoronaFade 8: 1/8 time unit from nothing to full.
    for (Case c : { Case{ -200 + 23.9f, 10.0f, 0.008f, 1 }, Case{ -200 + 23.9f, 10.0625f, 0.508f, 1 },
                    Case{ -175.9f, 10.1f, 1 - 0.008f, 0 }, Case{ -175.9f, 10.3f, 0, 0 } })
    {
        gSceneAnswers.mDepth = depthOf(c.surface);
        S->mpFrameDef->mTime = c.time;
        S->ReadZ(e, out);
        EXPECT_EQ(e[0].mbVisible, c.visible) << c.surface << " at " << c.time;
        // When visibility flips, the fade starts from the far end and not from where it stood:
        // hidden at 10.1 gives 0.992, although the value before was 0.508. By 10.3 it has run out
        // and is held at 0.
        EXPECT_NEAR(out[3], c.v, 1e-3) << c.surface << " at " << c.time;
        EXPECT_EQ(out[0], 1);
    }
}

} // namespace

// ---------------------------------------------------------------- bump passes

namespace {

// Fixture for the bump-mapping passes. Build sets up a quad with a three-layer effector, an eye
// and a sun; each Flush then draws it once and returns the calls that tell the passes apart. The
// render buffer keeps the vectors of the last flush, so a test can read them afterwards.
class DrawGLBump : public DrawGLScene
{
protected:
    SEffector*    mpEf = nullptr;
    CRendElement* mpQuad = nullptr;

    void Build()
    {
        Construct();
        R->mnDeviceFlags = RFT_MULTITEXTURE | RFT_NV_RC | RFT_CUBEMAP | RFT_BUMP_DOT3;
        R->mnAlphaBits = 8;
        // Needed after the flags are changed: Construct made a buffer without the tangent-space
        // arrays that the bump routine fills.
        Realloc();
        mpEf = Effector("wall_bump");
        STexPic* white = H->TextureInfoForName("bump_white", -1, 0, nullptr);
        STexPic* textures[3] = { white, white, white };
        S->AddPass(mpEf, 0x100, 3, textures);
        mpQuad = QuadMesh(0, 0, 10, 10);
        S->mpView->mOrigin[0] = S->mpView->mOrigin[1] = 5;
        S->mpView->mOrigin[2] = 20;
        S->mpLightDir[0] = S->mpLightDir[1] = 0;
        S->mpLightDir[2] = 1;
    }

    // The batch flushed with the normals of every vertex tilted to
    // (0, 0.6, 0.8); the blend, depth, combiner-stage and draw calls.
    std::vector<std::string> Flush(int mask)
    {
        gGLRecorder.mCalls.clear();
        S->Start(mpEf, 0);
        mpQuad->mfFill();
        // Done after the fill, which writes the quad's own normals, and before the flush that uses
        // them. There are four floats to a normal, and 0.6 and 0.8 give unit length.
        for (int v = 0; v < RB->nVerts; v++)
        {
            RB->pNormals[v * 4 + 1] = 0.6f;
            RB->pNormals[v * 4 + 2] = 0.8f;
        }
        RB->nDynLightMask = mask;
        mpRender->mfRB_End();
        std::vector<std::string> out;
        // Keeps the calls in the order they were made. No call matches two of the prefixes, so
        // none is listed twice.
        for (const SGLCall& c : gGLRecorder.mCalls)
            for (const char* p : { "glBlendFunc", "glDepthFunc", "glDrawElements", "glCombinerParameteriNV",
                                   "glCombinerParameterfvNV(34091" })
                if (c.mText.rfind(p, 0) == 0)
                    out.push_back(c.mText);
        return out;
    }
};

// A white light of radius 50. Both positions are set alike, so a routine gets the same place
// whichever of the two it reads.
SDLight PointLight(float x, float y, float z, uint32_t flags = 0)
{
    SDLight l{};
    l.mOrigin[0] = l.mWorkOrigin[0] = x;
    l.mOrigin[1] = l.mWorkOrigin[1] = y;
    l.mOrigin[2] = l.mWorkOrigin[2] = z;
    l.mColor[0] = l.mColor[1] = l.mColor[2] = 1;
    l.mRadius = 50;
    l.mnFlags = flags;
    return l;
}

// Base, diffuse product, and with destination alpha and gl_BumpMode 1 one
// specular pass for the sun and each dynamic light that takes a slot: lit
// by the mask, not a detail light, at most three.
TEST_F(DrawGLBump, PassesRunInModeOrderWithTheirBlendsPerLight)
{
    Build();
    const std::string draw = "glDrawElements(4, 6, 5125, 0)", oneStage = "glCombinerParameteriNV(34126, 1)",
                      twoStages = "glCombinerParameteriNV(34126, 2)", equal = "glDepthFunc(514)",
                      lequal = "glDepthFunc(515)", modulate = "glBlendFunc(774, 0)", add = "glBlendFunc(772, 1)";
    // Builds the call sequence of one flush. The base is drawn first, then the depth test is set
    // to equal so that later passes touch just those pixels. The diffuse product multiplies, each
    // specular pass adds, and the normal depth test comes back at the end even with no specular
    // pass.
    auto expected = [&](int speculars, bool shadowing) {
        std::vector<std::string> v = { draw, equal, modulate, oneStage };
        if (shadowing)
            v.push_back("glCombinerParameterfvNV(34091, 0.3, 0.3, 0.3, 0.3)");
        v.push_back(draw);
        for (int i = 0; i < speculars; i++)
            for (const std::string& c : { add, twoStages, draw })
                v.push_back(c);
        v.push_back(lequal);
        return v;
    };
    // Light 1 is the detail light. The other five could all take a slot, which is more than the
    // three there are.
    SDLight lights[6] = { PointLight(5, 5, 10), PointLight(0, 0, 5, DLF_DETAIL), PointLight(1, 1, 5),
                          PointLight(2, 2, 5), PointLight(3, 3, 5), PointLight(4, 4, 5) };
    Lights(lights, 6);
    struct Case
    {
        const char* what;
        int         mask, alphaBits;
        const char *mode, *shadowing;
        // The sun counts as one. With mask 0x3f lights 0, 2 and 3 fill the slots, giving 4; with
        // 0x3e light 0 is off and light 4 moves in, giving 4 again. Without destination alpha, or
        // in a mode other than 1, there are none.
        int         speculars;
    } cases[] = {
        { "the sun alone", 0, 8, "1", "0", 1 },
        { "one light", 1, 8, "1", "0", 2 },
        { "a detail light takes no slot", 3, 8, "1", "0", 2 },
        { "a fourth light is left out", 0x3f, 8, "1", "0", 4 },
        { "an unlit light takes no slot", 0x3e, 8, "1", "0", 4 },
        { "no destination alpha", 0x3f, 0, "1", "0", 0 },
        { "gl_BumpMode 0", 0x3f, 8, "0", "0", 0 },
        { "gl_BumpMode 2", 1, 8, "2", "0", 0 },
        { "shadowing", 1, 8, "1", "1", 2 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        R->mnAlphaBits = c.alphaBits;
        Set("gl_BumpMode", c.mode);
        Set("gl_BumpShadowing", c.shadowing);
        EXPECT_EQ(Flush(c.mask), expected(c.speculars, c.shadowing[0] == '1'));
        // The blend is re-applied by the next state word, unit 0 is bare
        // and the flush's arrays are on again.
        EXPECT_EQ(R->mnCurState & 0xff, 0xffu);
        EXPECT_EQ(R->mGLC.mnCurTMU, 0);
        EXPECT_EQ(R->mGLC.mnBoundTexture[0], 0);
    }
    Set("gl_BumpMode", "1");
    Set("gl_BumpShadowing", "0");
    // Without dot-3 bump mapping the two-unit routine draws the pass once.
    R->mnDeviceFlags = RFT_MULTITEXTURE;
    EXPECT_EQ(Flush(0), (std::vector<std::string>{ draw }));
}

// Tangent-space vectors of a quad in z = 0 (s along x) with normals
// (0, 0.6, 0.8): the tangent is the triangle's, less its part along the
// normal and not made unit again. Slot 0 is the sun 2000 units above the
// eye (5, 5, 20), slot 1 the light at (5, 5, 10).
TEST_F(DrawGLBump, VectorsOfTheSunAndALightInTangentSpace)
{
    Build();
    SDLight light = PointLight(5, 5, 10);
    Lights(&light, 1);
    // Called for what it leaves in the render buffer; the returned calls are not needed here.
    Flush(1);
    ASSERT_EQ(RB->nVerts, 4);
    struct Case
    {
        int   vertex, slot;
        float diffuse[3], half[3];
    } cases[] = {
        { 1, 0, { -0.4784f, -0.0020f, 0.8015f }, { -0.4155f, -0.1015f, 0.9039f } },
        { 1, 1, { -0.1306f, -0.3266f, 0.8981f }, { -0.2257f, -0.2689f, 0.9364f } },
        { 3, 0, { -0.4816f, 0.0020f, 0.7985f }, { -0.6060f, 0.1064f, 0.7883f } },
        { 3, 1, { -0.6532f, 0.3266f, 0.4082f }, { -0.7396f, 0.3032f, 0.6009f } },
    };
    // The numbers fit the axes (0, 0.64, -0.48), (0.8, 0, 0) and the normal (0, 0.6, 0.8). At
    // vertex 1 the unit vector to the light is (-0.408, 0.408, 0.816), so the components are 0.261
    // - 0.392 = -0.131, -0.327 and 0.245 + 0.653 = 0.898. The half-angle vectors are made unit
    // length afterwards, the diffuse ones are not.
    for (const Case& c : cases)
        for (int k = 0; k < 3; k++)
        {
            SCOPED_TRACE("vertex " + std::to_string(c.vertex) + " slot " + std::to_string(c.slot));
            EXPECT_NEAR(RB->pDiffuseVecs[c.slot][c.vertex * 4 + k], c.diffuse[k], 2e-3) << k;
            EXPECT_NEAR(RB->pHalfAngleVecs[c.slot][c.vertex * 4 + k], c.half[k], 2e-3) << k;
        }
}

} // namespace
