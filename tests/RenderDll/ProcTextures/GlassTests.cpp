// The glass kind: every panning style, moving glass or picture, against a
// transcription of the path and the drawing.
#include "ProcTestSupport.h"
#include <cmath>
#include <random>

namespace
{
// Keeps the path between steps: the angle and the unwrapped base run on, while a style's offset is
// added to the returned u and v alone. Were the offset written back into the base, the wobble
// would pile up frame by frame.
struct SGlassRef
{
    // These come first because the test fills the struct by position, so a reordered member would
    // silently swap settings.
    float angle = 0, baseU = 0, baseV = 0;
    int   style, hs, vs, freq, amp;

    // Both speeds are shifted by 128 and doubled, U running down and V up. With dt 0.0083, a speed
    // of 20 moves baseU by -2 * 0.0083 * 148 = -2.4568 a step and 200 moves baseV by 5.4448.
    void Step(float dt, float& u, float& v)
    {
        angle += dt * 1200;
        baseU -= 2 * dt * (hs + 128);
        baseV += 2 * dt * (vs + 128);
        // One is added to both, so a setting of 0 still gives a wave: frequency 30 counts as 31
        // and amplitude 9 as 10.
        float F = freq + 1.0f, A = amp + 1.0f;
        u = baseU;
        v = baseV;
        // Style 0 matches no branch and is the base alone. The offsets are cut to whole texels
        // before the sum, so the base's fraction is still there when the caller truncates the
        // result.
        if (style == 1)
        {
            u = baseU + truncf(sinf(angle * F * 0.0012f) * A);
            v = baseV + truncf(cosf(angle * F * 0.0012f) * A);
        }
        else if (style == 2)
        {
            // The cosine runs slightly slower than the sine, so the two drift out of step and the
            // path does not close as the circle of style 1 does.
            u = baseU + truncf(sinf(angle * F * 0.0012f) * A);
            v = baseV + truncf(cosf(angle * F * 0.0011f) * A);
        }
        else if (style == 3)
            u = baseU + truncf(sinf(angle * F * 0.0012f) * A * 0.5f);
        else if (style == 4)
            v = baseV + truncf(cosf(angle * F * 0.0012f) * A * 0.5f);
    }
};
}

class Glass : public Procs
{
protected:
    std::vector<uint8_t> mGlassPixels;
    // The record only borrows the bytes of mGlassPixels, so the fixture has to keep that vector
    // unchanged while a procedure may still read the glass.
    void UseGlass(int w, int h)
    {
        mRender.mTextures["fx/ripple"] = { w, h, 0 };
        STexPic* g = mRender.mfNewRecord("fx/ripple", 0, 0, 0);
        std::mt19937 rng(5);
        mGlassPixels.resize((size_t)w * h);
        // Glass bytes of 0 to 7 shift a texel by at most seven columns.
        for (auto& b : mGlassPixels)
            b = (uint8_t)(rng() & 7);
        g->mpPixels = mGlassPixels.data();
    }
};

TEST_F(Glass, EveryStyleAgainstItsPath)
{
    UseGlass(32, 16);
    const char* styles[] = { "Linear", "Circullar", "Gestation", "WavyX", "WavyY" };
    for (int move = 0; move < 2; move++)
        for (int style = 0; style < 5; style++)
        {
            SCOPED_TRACE(testing::Message() << styles[style] << " move " << move);
            // Without this, Load would find the Pane of the previous round by its name, and its
            // path would go on instead of starting from zero as ref does.
            CTexProcedure::mfClearAll();
            auto* p = (CGlassProcedure*)Load("Glass", "Pane",
                std::string("USize = 32 VSize = 16 GlassTexture = fx/ripple HorizPanSpeed = 20 VertPanSpeed = 200 "
                            "Frequency = 30 Amplitude = 9 MoveGlass = ") + std::to_string(move) +
                " PanningStyle = " + styles[style]);
            ASSERT_NE(p->mpGlass, nullptr);
            STestTexture src(32, 16, 8);
            SGlassRef ref{ 0, 0, 0, style, 20, 200, 30, 9 };
            for (int f = 1; f <= 12; f++)
            {
                // Steps of 0.07 s are just over the 1/15 s period, so one bind simulates one
                // frame, in step with one call of ref.Step.
                Bind(p, src, f * 0.07);
                float fu, fv;
                // The default time method moves the path by a fixed 0.0083 a frame, not by the
                // 0.07 s that passed.
                ref.Step(0.0083f, fu, fv);
                // The cast cuts toward zero before the mask wraps: for the linear style, the first
                // frame's fu of -2.4568 becomes -2, and -2 & 31 is 30.
                int pu = (int)fu & 31, pv = (int)fv & 15;
                for (int y = 0; y < 16; y++)
                    for (int x = 0; x < 32; x++)
                    {
                        // Moving glass pans the lookup into the glass and leaves the picture row
                        // alone; otherwise the glass stands still and the picture pans on both
                        // axes. The glass byte displaces along x only, in byte arithmetic that is
                        // then wrapped to the width.
                        uint8_t want = move
                            ? src.mPixels[y * 32 + ((uint8_t)(mGlassPixels[((y + pv) & 15) * 32 + ((x + pu) & 31)] + x) & 31)]
                            : src.mPixels[((y + pv) & 15) * 32 + ((uint8_t)(mGlassPixels[y * 32 + x] + x + pu) & 31)];
                        ASSERT_EQ(p->mpData[y * 32 + x], want) << "frame " << f << " at " << x << "," << y;
                    }
            }
        }
}

TEST_F(Glass, TimeMethodsFallbacksAndWrongGlass)
{
    UseGlass(16, 16);
    auto* p = (CGlassProcedure*)Load("Glass", "Real", "USize = 16 VSize = 16 GlassTexture = fx/ripple "
                                     "TimeMethod = RealTime PanningStyle = Spiral");
    EXPECT_EQ(p->meTimeMethod, 1);
    // An unknown style is reported and falls back to 0, the linear one.
    EXPECT_EQ(p->meStyle, 0);
    EXPECT_TRUE(mSys.mfSaid(3, "unknown PanningStyle type (Spiral) in Procedure 'Glass' for Effector 'Real'\n"));
    STestTexture src(16, 16, 2);
    Bind(p, src, 0.5);
    // Real time: half a second of path at once (speed 0 is 128 texels a second, twice).
    EXPECT_FLOAT_EQ(p->mfBaseU, -128.0f);
    EXPECT_FLOAT_EQ(p->mfBaseV, 128.0f);

    // Far out the base keeps its place in the picture.
    p->mfBaseU = 3000000.5f;
    p->mfBaseV = -2000000.25f;
    // The time has to differ a little, since a second bind at the same time does not advance. A
    // microsecond moves the path by only 0.000256 texels, so the large drop in the base can only
    // come from wrapping it.
    Bind(p, src, 0.5 + 1e-6);
    // The bound is on the magnitude, one picture size of 16, so a negative base is accepted.
    EXPECT_LT(fabsf(p->mfBaseU), 16.0f);
    EXPECT_LT(fabsf(p->mfBaseV), 16.0f);

    auto* f = (CGlassProcedure*)Load("Glass", "Framed", "USize = 16 VSize = 16 GlassTexture = fx/ripple TimeMethod = Tide");
    EXPECT_EQ(f->meTimeMethod, 0);
    EXPECT_TRUE(mSys.mfSaid(3, "unknown TimeMethod type (Tide) in Procedure 'Glass' for Effector 'Framed'\n"));

    // A glass of another size is dropped: nothing is drawn.
    auto* w = (CGlassProcedure*)Load("Glass", "Wrong", "USize = 32 VSize = 32 GlassTexture = fx/ripple");
    EXPECT_EQ(w->mpGlass, nullptr);
    EXPECT_TRUE(mSys.mfSaid("GlassTexture 'fx/ripple' (16x16) does not fit Procedure 'Wrong' (32x32): dropped\n"));
    STestTexture big(32, 32, 3);
    // The bind must cope with the missing glass and leave all 32 * 32 = 1024 bytes of the buffer
    // at zero.
    Bind(w, big, 1.0);
    EXPECT_EQ(std::vector<uint8_t>(w->mpData, w->mpData + 1024), std::vector<uint8_t>(1024, 0));
}
