// The render list, client polygons and screen quads: queueing, drawing by
// effector batches, and the words each fill writes.
#include "RenderCoreSupport.h"
#include <cstring>
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RendElements/REClientPoly.h"

namespace {

// Draws through the core's own queue and reads the result from the fixture's vertex memory. Tests
// call UseBuffer before they draw or read.
class RenderList : public RenderCore
{
protected:
    SEffector* mpA = nullptr;
    SEffector* mpB = nullptr;
    void SetUp() override
    {
        RenderCore::SetUp();
        Effectors({ "A", "B" });
        mpA = Ef("A");
        mpB = Ef("B");
        // Order checks compare effector pointers, so A and B have to be two different entries.
        ASSERT_TRUE(mpA && mpB && mpA != mpB);
        // With recording off, quads reach the real render list instead of mQuads.
        mRender.mbRecordQuads = false;
    }
    // Reads one of the eight 4-byte words of a 32-byte vertex: vertex 2, word 4 starts at byte 80.
    // The copy avoids reading a float through a byte pointer.
    float Word(int vertex, int word)
    {
        float f;
        memcpy(&f, mVerts.data() + vertex * 32 + word * 4, 4);
        return f;
    }
    // The same read without conversion, for packed colors that must match bit for bit.
    uint32_t Bits(int vertex, int word)
    {
        uint32_t u;
        memcpy(&u, mVerts.data() + vertex * 32 + word * 4, 4);
        return u;
    }
    // Vertex i is (i, 2i, 3i) with texture coordinates i/2 and i/4, so vertex 2 is (2, 4, 6) with
    // 1 and 0.5. All 20 vertices are filled so that a count above the limit of 16 still reads
    // valid data. A null effector is passed as number 4000, which the tests expect to be refused.
    void Poly(SEffector* ef, int count, uint32_t color = 0x11223344)
    {
        SClientPolyVertex v[20];
        for (int i = 0; i < 20; i++)
            v[i] = { (float)i, (float)(i * 2), (float)(i * 3), color, i * 0.5f, i * 0.25f };
        mRender.mfAddClientPoly(ef ? ef->mnIndex : 4000, count, v);
    }
};

TEST_F(RenderList, EntriesOfOneEffectorStartOnceAndFlushOnce)
{
    UseBuffer(64, 64, 3);
    SRGBA white = { 1, 1, 1, 1 };
    mRender.mfDrawEf(mpA, 0, 0, 8, 8, &white);
    mRender.mfDrawEf(mpA, 8, 0, 8, 8, &white);
    mRender.mfDrawRenderList(1);
    EXPECT_EQ(gStartedHW, (std::vector<SEffector*>{ mpA }));
    EXPECT_EQ(mRender.mnFlushes, 1);
    // Two quads of 4 vertices. They can still be counted after the flush because the stub's
    // mfRB_End does not empty the batch.
    EXPECT_EQ(gRenderBuf.nVerts, 8);
    EXPECT_EQ(gnRenderItems, 0);                 // the list and both client lists are emptied
    EXPECT_EQ(gnClientQuads, 0);

    // Two effectors in call order: a flush between them and one at the end.
    gStartedHW.clear();
    mRender.mnFlushes = 0;
    // B is queued first although A was defined first, so the expected order can only come from the
    // calls.
    mRender.mfDrawEf(mpB, 0, 0, 8, 8, &white);
    mRender.mfDrawEf(mpA, 0, 0, 8, 8, &white);
    mRender.mfDrawRenderList(0);
    EXPECT_EQ(gStartedHW, (std::vector<SEffector*>{ mpB, mpA }));
    EXPECT_EQ(mRender.mnFlushes, 2);

    // An empty list neither starts nor flushes.
    gStartedHW.clear();
    mRender.mnFlushes = 0;
    mRender.mfDrawRenderList(1);
    EXPECT_TRUE(gStartedHW.empty());
    EXPECT_EQ(mRender.mnFlushes, 0);
}

TEST_F(RenderList, SortOrdersByUnsignedKey)
{
    // As a signed number 0x90000000 would be negative and sort first; it has to come last.
    SRenderItem items[4] = { { 0x90000000u, nullptr }, { 5, nullptr }, { 0x10000000u, nullptr }, { 4, nullptr } };
    gfSortRenderItems(items, 4);
    EXPECT_EQ(items[0].mnKey, 4u);
    EXPECT_EQ(items[1].mnKey, 5u);
    EXPECT_EQ(items[2].mnKey, 0x10000000u);
    EXPECT_EQ(items[3].mnKey, 0x90000000u);
    // The list stops at its capacity.
    gnRenderItems = MAX_RENDER_ITEMS - 1;
    // One slot is left: the first add takes it and returns 1, the second returns 0 and leaves the
    // count at the maximum.
    EXPECT_EQ(gfAddRenderItem(1, nullptr), 1);
    EXPECT_EQ(gfAddRenderItem(1, nullptr), 0);
    EXPECT_EQ(gnRenderItems, MAX_RENDER_ITEMS);
    gnRenderItems = 0;
}

TEST_F(RenderList, ScreenQuadWritesEightWordVertices)
{
    UseBuffer(64, 64, 3);
    SRGBA c = { 1, 0.5f, 0, 1 };
    ASSERT_EQ(mRender.mfDrawEf(mpA, 10, 20, 30, 40, &c), 1);
    mRender.mfDrawRenderList(0);
    ASSERT_EQ(gRenderBuf.nIndices, 6);
    EXPECT_EQ(std::vector<RBIndex>(mIndices.begin(), mIndices.begin() + 6), (std::vector<RBIndex>{ 0, 1, 2, 0, 2, 3 }));
    // Corners run from the top left through the top right: x goes from 10 to 10 + 30 = 40 and y
    // from 20 to 20 + 40 = 60, each with its s and t of 0 or 1.
    float want[4][4] = { { 10, 20, 0, 0 }, { 40, 20, 1, 0 }, { 40, 60, 1, 1 }, { 10, 60, 0, 1 } };
    for (int v = 0; v < 4; v++)
    {
        EXPECT_EQ(Word(v, 0), want[v][0]);
        EXPECT_EQ(Word(v, 1), want[v][1]);
        EXPECT_EQ(Word(v, 2), 0.0f);
        EXPECT_EQ(Word(v, 3), 1.0f);
        // Red is the lowest byte and alpha the highest. Green is 0.5 * 255 = 127.5, cut to 127
        // (7F) and not rounded to 80. A quad keeps its color in word 4 and its texture coordinates
        // in words 6 and 7, unlike the client polygon fill, which uses word 3 and words 4 and 5.
        EXPECT_EQ(Bits(v, 4), 0xFF007FFFu);
        EXPECT_EQ(Word(v, 6), want[v][2]);
        EXPECT_EQ(Word(v, 7), want[v][3]);
    }
    // A null effector is refused with 0, and a message goes to the captured text.
    EXPECT_EQ(mRender.mfDrawEf(nullptr, 0, 0, 1, 1, &c), 0);
    EXPECT_NE(mSys.mfTextOf(3).find("CRender3D::mfDrawEf: NULL effector\n"), std::string::npos);
}

TEST_F(RenderList, PartialEffectorTextureCoordinates)
{
    UseBuffer(64, 64, 3);
    // A width or height of -1 asks for the whole picture. The computed size is written back into
    // the caller's rectangle, which is why src is set again before the second call.
    SScreenRect dst = { 0, 0, 4, 4 }, src = { 2, 0, -1, -1 };
    mRender.mfDrawPartialEf(mpA, &dst, &src, nullptr, 0.5f, 0.5f);
    EXPECT_EQ(src.w, 2);                         // 1 / 0.5
    src = { 16, 32, -1, 16 };
    mRender.mfDrawPartialEf(mpA, &dst, &src, nullptr, 0, 0);
    EXPECT_EQ(src.w, 64);                        // the stage's texture is 64 wide
    mRender.mfDrawRenderList(0);
    // First quad: s runs from 2 * 0.5 = 1 to (2 + 2) * 0.5 = 2.
    EXPECT_FLOAT_EQ(Word(0, 6), 1.0f);
    EXPECT_FLOAT_EQ(Word(1, 6), 2.0f);
    // Vertices 4 to 7 are the second quad. With zero scales the picture's size divides: s runs
    // from 16 / 64 = 0.25 to (16 + 64) / 64 = 1.25, and t from 32 / 64 = 0.5 to (32 + 16) / 64 =
    // 0.75.
    EXPECT_FLOAT_EQ(Word(4, 6), 0.25f);
    EXPECT_FLOAT_EQ(Word(5, 6), 1.25f);
    EXPECT_FLOAT_EQ(Word(4, 7), 0.5f);
    EXPECT_FLOAT_EQ(Word(6, 7), 0.75f);
    // The number form takes the table entry as it is: a free one draws nothing.
    EXPECT_EQ(mRender.mfDrawPartialEfForNum(2000, &dst, &src, nullptr), 0);
    // A negative number is refused as well, before anything is queued.
    EXPECT_EQ(mRender.mfDrawPartialEfForNum(-5, &dst, &src, nullptr), 0);
}

// A driver that squares its textures makes a 128 x 32 strip of cells a
// 128 x 128 texture: a source rectangle still counts the strip's pixels, so
// the third 32-pixel cell is the strip's full height, not its top quarter.
TEST_F(RenderList, PartialSourceRectanglesCountThePicturesPixels)
{
    // The key has to equal the map path that Effectors writes for this name, and the entry has to
    // exist before the effector is looked up.
    mRender.mTextures["Fonts/Strip"] = { 128, 128, 0, 128, 32 };
    Effectors({ "Strip" });
    SEffector* strip = Ef("Strip");
    ASSERT_TRUE(strip);
    UseBuffer(64, 64, 3);
    SScreenRect dst = { 0, 0, 32, 32 }, src = { 64, 0, 32, 32 };
    mRender.mfDrawPartialEf(strip, &dst, &src, nullptr, 0, 0);
    mRender.mfDrawRenderList(0);
    // s is 64 / 128 = 0.5 to 96 / 128 = 0.75. t ends at 32 / 32 = 1; dividing by the texture's 128
    // rows would give 0.25.
    EXPECT_FLOAT_EQ(Word(0, 6), 0.5f);
    EXPECT_FLOAT_EQ(Word(1, 6), 0.75f);
    EXPECT_FLOAT_EQ(Word(0, 7), 0.0f);
    EXPECT_FLOAT_EQ(Word(2, 7), 1.0f);
}

TEST_F(RenderList, ClientPolygonsNeedThreeToSixteenVerticesAndAnEffector)
{
    struct Case
    {
        int        count;
        SEffector* ef;
        bool       queued;
        int        indices;
    } cases[] = {
        { 3, mpA, true, 3 }, { 16, mpA, true, 42 }, { 2, mpA, false, 0 }, { 17, mpA, false, 0 },
        { 4, nullptr, false, 0 },
    };
    for (const Case& c : cases)
    {
        // Each case starts from an empty list, so the count alone tells whether the polygon was
        // taken.
        mRender.mfClearClientPolys();
        Poly(c.ef, c.count);
        ASSERT_EQ(gnClientPolys, c.queued ? 1 : 0) << c.count;
        if (c.queued)
        {
            // A polygon becomes a triangle fan of (count - 2) * 3 indices: 3 for a triangle, 14 *
            // 3 = 42 for 16 vertices. The fan's last index is the last vertex.
            EXPECT_EQ(gClientPolys[0].mnIndices, c.indices);
            EXPECT_EQ(gClientPolys[0].mpEffector, c.ef);
            EXPECT_EQ(gClientPolys[0].mIndices[c.indices - 1], c.count - 1);
        }
    }
    mRender.mfClearClientPolys();
    // The five adds beyond the capacity are dropped.
    for (int i = 0; i < MAX_CLIENT_POLYS + 5; i++)
        Poly(mpA, 3);
    EXPECT_EQ(gnClientPolys, MAX_CLIENT_POLYS);
}

TEST_F(RenderList, ClientPolygonFillByFormatCode)
{
    // Flags tell where the fill should put its data: tex and color inside the vertex, sepTex and
    // sepColor in the separate arrays. Code 10, for example, keeps the color in the vertex but
    // writes texture coordinates apart.
    struct Case
    {
        int  code;
        bool tex, color, sepTex, sepColor;
    } cases[] = {
        { 0, false, false, false, false }, { 1, true, false, false, true }, { 2, false, true, false, false },
        { 3, true, true, false, false },   { 8, false, false, true, true }, { 10, false, true, true, false },
        { 35, true, true, false, false },  // bit 5 is ignored
    };
    for (int swap : { 0, 1 })
        for (const Case& c : cases)
        {
            // Fresh zeroed arrays for each case let the checks for 0 prove that a place was left
            // untouched.
            UseBuffer(64, 64, c.code);
            gbColorOrderSwap = swap;
            mRender.mfClearClientPolys();
            Poly(mpA, 4, 0xAA332211);
            gfRB_Start(mpA, 0);
            gClientPolys[0].mfFill();
            EXPECT_EQ(gRenderBuf.nVerts, 4) << c.code;
            EXPECT_EQ(gRenderBuf.nIndices, 6) << c.code;
            EXPECT_EQ(Word(2, 0), 2.0f) << c.code;
            EXPECT_EQ(Word(2, 2), 6.0f) << c.code;
            EXPECT_EQ(Word(2, 4), c.tex ? 1.0f : 0.0f) << c.code;
            EXPECT_EQ(Word(2, 5), c.tex ? 0.5f : 0.0f) << c.code;
            // The swap exchanges the first and third bytes and keeps alpha, so AA332211 becomes
            // AA112233. It applies to the color inside the vertex only: the separate array is
            // expected unswapped in both passes.
            EXPECT_EQ(Bits(2, 3), c.color ? (swap ? 0xAA112233u : 0xAA332211u) : 0u) << c.code;
            EXPECT_EQ(mTexCoords[2 * 2], c.sepTex ? 1.0f : 0.0f) << c.code;
            uint32_t sep;
            memcpy(&sep, &mColors[2 * 4], 4);
            EXPECT_EQ(sep, c.sepColor ? 0xAA332211u : 0u) << c.code;
        }
    gbColorOrderSwap = 0;
    // An unhandled code writes no vertex.
    UseBuffer(64, 64, 4);
    // The polygon from the last loop pass is still in slot 0, so a position written by mistake
    // would show as 2 in word 0 of vertex 2.
    gfRB_Start(mpA, 0);
    gClientPolys[0].mfFill();
    EXPECT_EQ(Word(2, 0), 0.0f);
}

TEST_F(RenderList, OverflowFlushesAtExactlyTheFreeRoom)
{
    // 8 vertices: one quad of 4 fits, the second (4 + 4 >= 8) flushes first.
    UseBuffer(8, 64, 3);
    SRGBA white = { 1, 1, 1, 1 };
    mRender.mfDrawEf(mpA, 0, 0, 1, 1, &white);
    mRender.mfDrawEf(mpA, 0, 0, 1, 1, &white);
    mRender.mfDrawRenderList(0);
    EXPECT_EQ(mRender.mnFlushes, 2);
    // The restart after an overflow does not go through gfRB_StartHW, so only the effector's first
    // start is recorded.
    EXPECT_EQ(gStartedHW.size(), 1u);
    // With 9 both fit before the last flush.
    UseBuffer(9, 64, 3);
    // The flush counter belongs to the renderer and is not reset by a draw, so each part clears
    // it.
    mRender.mnFlushes = 0;
    mRender.mfDrawEf(mpA, 0, 0, 1, 1, &white);
    mRender.mfDrawEf(mpA, 0, 0, 1, 1, &white);
    mRender.mfDrawRenderList(0);
    EXPECT_EQ(mRender.mnFlushes, 1);
    EXPECT_EQ(gRenderBuf.nVerts, 8);
    // Indices: 2 triangles of room take one quad (6 >= 6 flushes).
    UseBuffer(64, 4, 3);
    // Vertices are plentiful here, so the triangles decide: two quads need exactly the 4 triangles
    // of room, and reaching the limit already flushes.
    mRender.mnFlushes = 0;
    mRender.mfDrawEf(mpA, 0, 0, 1, 1, &white);
    mRender.mfDrawEf(mpA, 0, 0, 1, 1, &white);
    mRender.mfDrawRenderList(0);
    EXPECT_EQ(mRender.mnFlushes, 2);
}

TEST_F(RenderList, AnElementLargerThanTheBufferIsSkippedWithOneWarning)
{
    // A buffer of 4 vertices cannot take a quad of 4, because an element has to stay below the
    // maximum even in an empty batch.
    UseBuffer(4, 64, 3);
    SRGBA white = { 1, 1, 1, 1 };
    mRender.mfDrawEf(mpA, 0, 0, 1, 1, &white);
    mRender.mfDrawEf(mpA, 0, 0, 1, 1, &white);
    mRender.mfDrawRenderList(0);
    EXPECT_EQ(gRenderBuf.nVerts, 0);
    std::string w = mSys.mfTextOf(3);
    EXPECT_NE(w.find("gfRB_CheckOverflow: numVerts > MAX (4 > 4)\n"), std::string::npos) << w;
    // Searching again from just past the first hit finds nothing: the second skipped quad adds no
    // warning.
    EXPECT_EQ(w.find("gfRB_CheckOverflow", w.find("gfRB_CheckOverflow") + 1), std::string::npos) << w;
}

} // namespace
