// The OpenGL driver's fill of a skeletal bone drawn by commands: a batch of
// its own, the bone's vertices from 0, the command stream for the strip
// routine, and an index list that stays inside the batch.
#include "MotionDrawFixture.h"

class MotionCommandFill : public MotionDraw
{
protected:
    int mnFlushes = 0;
    struct CCount : CTexStubRender
    {
        int* n = nullptr;
        void mfRB_End() override { (*n)++; }
    } mCounting;

    void SetUp() override
    {
        MotionDraw::SetUp();
        mCounting.n = &mnFlushes;
        gpRenderer = &mCounting;
        CV_r_MotModelRenderType.mnValue = 0;
    }
};

TEST_F(MotionCommandFill, EachBoneGetsABatchOfItsOwnWithItsStream)
{
    CRModelMotion* m = Load("arm.nmd", BentArm());
    ASSERT_NE(m, nullptr);
    m->mfOcclude();
    std::vector<SRenderItem> items = Items();
    ASSERT_EQ(items.size(), 2u);
    UseBuffer(64, 64, 1);
    gRenderBuf.nVerts = 5;                // something else in the batch
    gRenderBuf.nIndices = 6;
    CREMotionCmds* lower = static_cast<CREMotionCmds*>(items[1].mpElement);
    CREMotionCmds* upper = static_cast<CREMotionCmds*>(items[0].mpElement);

    struct { CREMotionCmds* element; int flushes; } steps[] = {
        { lower, 1 },   // the batch had other vertices: drawn first
        { upper, 2 },   // and so had this one: Lower's
    };
    for (const auto& s : steps)
    {
        Fill(s.element == lower ? items[1] : items[0]);
        EXPECT_EQ(mnFlushes, s.flushes);
        EXPECT_EQ(gRenderBuf.nVerts, 3);
        EXPECT_EQ(gRenderBuf.nIndices, 3);
        EXPECT_EQ(gRenderBuf.pRendCmds, s.element->mCmds.data());
        EXPECT_EQ(std::vector<RBIndex>(mIndices.begin(), mIndices.begin() + 3), (std::vector<RBIndex>{ 0, 1, 2 }));
    }
    EXPECT_EQ(lower->mCmds, (std::vector<uint16_t>{ (uint16_t)-3, 0, 1, 2, 0 }));
    EXPECT_EQ(upper->mCmds, (std::vector<uint16_t>{ 3, 0, 1, 2, 0 }));
    // Upper's vertices from 0, as loaded at rest (no deform needed for the place).
    EXPECT_NEAR(Vert(0)[0], -8, 1e-4f);
    EXPECT_NEAR(Vert(2)[0], 0, 1e-4f);
    EXPECT_EQ(gMotionDrawStats.mnBones, 2);
    EXPECT_EQ(gMotionDrawStats.mnIndices, 6);

    // An empty batch is not drawn first; a bone the batch cannot hold is left out.
    UseBuffer(64, 64, 1);
    Fill(items[1]);
    EXPECT_EQ(mnFlushes, 2);
    UseBuffer(3, 64, 1);
    gRenderBuf.pRendCmds = nullptr;   // as a batch start leaves it
    Fill(items[1]);
    EXPECT_EQ(gRenderBuf.nVerts, 0);
    EXPECT_EQ(gRenderBuf.pRendCmds, nullptr);
}
