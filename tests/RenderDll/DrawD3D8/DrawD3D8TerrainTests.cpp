// The terrain's pooled vertex-buffer slots over the recording backend: full
// sectors take slots of the first pool, reduced ones the pool of their
// level, freed slots are taken again first, a near sector coarser than the
// last pool's level uses that pool, and far sectors hold none.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "DrawD3D8Fixture.h"
#include "RenderDll/Common/RendElements/RETerrain.h"

namespace {

struct SWord
{
    uint32_t pool, buffer, slot;
    bool operator==(const SWord& o) const { return pool == o.pool && buffer == o.buffer && slot == o.slot; }
};

std::ostream& operator<<(std::ostream& os, const SWord& w)
{
    return os << "pool " << w.pool << " buffer " << w.buffer << " slot " << w.slot;
}

TEST_F(DrawD3D8, TerrainSectorsTakePooledSlotsByTheirLevel)
{
    OPEN_OR_SKIP();
    std::vector<float> heights(129 * 129, 0.0f);
    CRETerrain*        T = H->NewTerrain(128, heights.data());
    ASSERT_NE(T, nullptr);
    for (int n = 0; n < T->mSectors.mnUse; n++)
        T->mSectors.mpData[n]->mnLod = 0;
    auto word = [&](int handle) {
        uint32_t w = H->TerrainSlotWord(handle);
        return SWord{ w >> 29, (w >> 20) & 0x1FF, w & 0xFFFFF };
    };
    ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
    auto draw = [&](STerrainSector* s, float distance) {
        s->mfDistance = distance;
        T->mVisible.mnUse = 0;
        T->mVisible.mfAddElem(s);
        H->TakeLog();
        H->TerrainDraw(T);
        return H->TakeLog();
    };
    STerrainSector* a = T->mfSectorAt(0, 0);
    STerrainSector* b = T->mfSectorAt(32, 0);
    STerrainSector* c = T->mfSectorAt(0, 64);
    ASSERT_TRUE(a && b && c);

    // Full sectors: one slot after another in the first buffer of pool 0,
    // each drawn with one indexed draw from its slot.
    std::vector<std::string> log = draw(a, 0);
    EXPECT_EQ(word(a->mnVertexSlots[0]), (SWord{ 0, 0, 0 }));
    EXPECT_EQ(Count(log, "DrawIndexedPrimitive"), 1u) << ::testing::PrintToString(log);
    draw(b, 0);
    EXPECT_EQ(word(b->mnVertexSlots[0]), (SWord{ 0, 0, 1 }));

    // Reduced: the full slot goes back, the inner grid takes a slot of the
    // level's pool; the next full sector (none of its neighbours coarser)
    // gets the freed slot.
    b->mnLod = 2;
    draw(b, 0);
    EXPECT_EQ(b->mnVertexSlots[0], 0);
    EXPECT_EQ(word(b->mnVertexSlots[1]), (SWord{ 3, 0, 0 }));
    draw(c, 0);
    EXPECT_EQ(word(c->mnVertexSlots[0]), (SWord{ 0, 0, 1 }));

    // A near sector past level 3 draws from the level-3 pool.
    c->mnLod = 4;
    draw(c, 0);
    EXPECT_EQ(c->mnVertexSlots[0], 0);
    EXPECT_EQ(word(c->mnVertexSlots[1]).pool, 4u);
    EXPECT_EQ(mSystem.mFatal, "");

    // Far sectors of the coarsest level draw from memory and hold no slot.
    c->mnLod = 3;
    log = draw(c, T->mfFarDistance + 1);
    EXPECT_EQ(c->mnVertexSlots[0], 0);
    EXPECT_EQ(c->mnVertexSlots[1], 0);
    EXPECT_EQ(Count(log, "DrawIndexedPrimitive"), 0u);
    EXPECT_GE(Count(log, "DrawPrimitiveUP"), 1u);
    mpRender->mfUnLock();

    int verts = 0, slots = 0, buffers = 0;
    EXPECT_EQ(H->TerrainPoolInfo(0, &verts, &slots, &buffers), 1);
    EXPECT_EQ(verts, 33 * 33 * slots);
    EXPECT_EQ(buffers, 1);
    H->DeleteElement(T);
}

// A buffer number has nine bits: the pool that would need a 513th buffer
// stops with a fatal error, never a handle spilling into the pool's bits.
TEST_F(DrawD3D8, ThePoolThatWouldNeedA513thBufferIsFatal)
{
    OPEN_OR_SKIP();
    const int          size = 52 * 32;   // 2704 sectors; 512 buffers of 5 hold 2560
    std::vector<float> heights((size_t)(size + 1) * (size + 1), 0.0f);
    CRETerrain*        T = H->NewTerrain(size, heights.data());
    ASSERT_NE(T, nullptr);
    T->mVisible.mnUse = 0;
    for (int n = 0; n < T->mSectors.mnUse; n++)
    {
        T->mSectors.mpData[n]->mnLod = 0;
        T->mSectors.mpData[n]->mfDistance = 0;
        T->mVisible.mfAddElem(T->mSectors.mpData[n]);
    }
    H->SetLog(false);
    ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
    bool fatal = false;
    try
    {
        H->TerrainDraw(T);
    }
    catch (const char*)
    {
        fatal = true;
    }
    mpRender->mfUnLock();
    EXPECT_TRUE(fatal);
    EXPECT_NE(mSystem.mFatal.find("pl->mVBs.Num() < 512"), std::string::npos) << mSystem.mFatal;
    int verts = 0, slots = 0, buffers = 0;
    H->TerrainPoolInfo(0, &verts, &slots, &buffers);
    EXPECT_EQ(buffers, 512);
    H->DeleteElement(T);
}

// On Mesa, seen from above over hilly ground: sectors beside coarser ones are
// stitched to them, so no clear-colour pixel shows through the edges.
TEST_F(DrawD3D8, AReducedSectorShowsNoCracksOnMesa)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run.sh)";
    Construct();
    ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
    std::vector<float> heights(129 * 129);
    for (int y = 0; y <= 128; y++)
        for (int x = 0; x <= 128; x++)
            heights[(size_t)y * 129 + x] = 4.0f * sinf((float)x * 0.37f) * cosf((float)y * 0.29f);
    CRETerrain* T = H->NewTerrain(128, heights.data());
    ASSERT_NE(T, nullptr);
    T->mVisible.mnUse = 0;
    for (int n = 0; n < T->mSectors.mnUse; n++)
    {
        STerrainSector* s = T->mSectors.mpData[n];
        s->mnLod = 1;
        s->mfDistance = 0;
        T->mVisible.mfAddElem(s);
    }
    // Neighbours differ by one level at most, as the visibility pass leaves them.
    T->mfSectorAt(32, 32)->mnLod = 0;
    T->mfSectorAt(96, 64)->mnLod = 2;
    SFrameDef frame = NoWorldFrame(0, 0, R->mnWidth, R->mnHeight);
    frame.mOrigin[0] = 64;
    frame.mOrigin[1] = 48;
    frame.mOrigin[2] = 24;
    frame.mAngles[0] = 90;
    std::vector<uint32_t> img((size_t)R->mnWidth * R->mnHeight, 0);
    ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
    mpRender->mfRenderFrame(&frame);
    R->mDev.mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    H->TerrainDraw(T);
    mpRender->mfReadPixels(reinterpret_cast<unsigned char*>(img.data()));
    mpRender->mfUnLock();
    size_t clear = 0;
    for (uint32_t p : img)
        clear += (p & 0xFFFFFF) == 0;
    EXPECT_EQ(clear, 0u);
    H->DeleteElement(T);
}

// A far sector fades out by its distance: the alpha stops at clear past the
// far end (it wrapped round to opaque) and at opaque near the start.
TEST_F(DrawD3D8, FarTerrainAlphaStaysBetweenClearAndOpaque)
{
    const float k = 0.5f;     // 16 / (W/2 - 32) of a 128-cell terrain
    struct SCase
    {
        float    distance;
        uint32_t alpha;
    } cases[] = { { 0, 255 }, { 30, 255 }, { 31, 127 }, { 31.5f, 63 }, { 32, 0 }, { 33, 0 }, { 40, 0 }, { 1e9f, 0 } };
    for (const SCase& c : cases)
        EXPECT_EQ(H->TerrainFarAlpha(c.distance, k), c.alpha) << c.distance;
    EXPECT_EQ(H->TerrainFarAlpha(std::nanf(""), k), 0u);
}

} // namespace
