// The registry, the timing rule, binding and the upload.
#include "ProcTestSupport.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderFeatures.h"
#include <cstring>

namespace
{
// Counts its frames.
class CCountProc : public CTexProcedure
{
public:
    int mnFrames = 0, mnRefreshes = 0;
    // The argument tells the two calls apart: zero is a simulated frame, anything else a redraw of
    // the present state.
    void mfFrame(int applyOnly) override { (applyOnly ? mnRefreshes : mnFrames)++; }
};
}

// The slots matter here: Pool takes 0, the long name 1, the first Pane 2 and the second Pane 3.
TEST_F(Procs, RegistryFindsByNameWhateverTheKind)
{
    CTexProcedure* w = Load("water", "Pool", "USize = 16 VSize = 16");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->meType, TPK_Water);
    EXPECT_EQ(w->mnId, 0);
    // The name is compared without regard to case and the asked class is ignored when it is found,
    // so this returns the water procedure rather than making a sparks one.
    EXPECT_EQ(CTexProcedure::mfCreate("Sparks", "POOL"), w);
    EXPECT_EQ(w->meType, TPK_Water);
    // A second argument of 0 only searches; the lookup with 1 further down makes the missing
    // entry.
    EXPECT_EQ(CTexProcedure::mfForName("nothing", 0), nullptr);
    // An unknown class gives null and takes no slot, so the count stays at 1.
    EXPECT_EQ(CTexProcedure::mfCreate("Marble", "b"), nullptr);
    EXPECT_EQ(gTexProcedures.Num(), 1);
    char name[160];
    w->mfGetName(name);
    EXPECT_STREQ(name, "Water::Pool");

    // The renderer's lookup and parameter block are the registry's.
    EXPECT_EQ(mRender.mfTexProcForName("pool", 0), w);
    EXPECT_EQ(mRender.mfGetEfParams(12), &gTexProcedures);
    CTexProcedure* u = mRender.mfTexProcForName(std::string(100, 'n').c_str(), 1);
    ASSERT_NE(u, nullptr);
    // A name of 100 characters is cut to 63, while one of 130 is refused with null.
    EXPECT_EQ(strlen(u->mName), 63u);
    EXPECT_EQ(mRender.mfTexProcForName(std::string(130, 'n').c_str(), 1), nullptr);

    // A released procedure leaves a hole the search passes over.
    CTexProcedure* g = Load("Glass", "Pane", "USize = 16 VSize = 16");
    g->mfRelease();
    EXPECT_EQ(gTexProcedures[2], nullptr);
    EXPECT_NE(CTexProcedure::mfCreate("Glass", "Pane"), nullptr);
    // The released slot 2 is not reused. The new Pane goes to the end, so ids handed out earlier
    // keep their places.
    EXPECT_EQ(gTexProcedures.Num(), 4);
}

TEST_F(Procs, ThePastTheLimitProcedureIsStillMade)
{
    for (int i = 0; i < MAX_PROCEDURES; i++)
        CTexProcedure::mfAlloc(TPK_Unknown);
    // Filling the list exactly to the limit must stay silent; only the next one warns, and it is
    // still returned and counted.
    EXPECT_FALSE(mSys.mfSaid("MAX_PROCEDURES hit\n"));
    EXPECT_NE(CTexProcedure::mfAlloc(TPK_Unknown), nullptr);
    EXPECT_TRUE(mSys.mfSaid(3, "MAX_PROCEDURES hit\n"));
    EXPECT_EQ(gTexProcedures.Num(), MAX_PROCEDURES + 1);
    // Numbers that are no kind give null, unlike TPK_Unknown, which can be allocated.
    EXPECT_EQ(CTexProcedure::mfAlloc(7), nullptr);
    EXPECT_EQ(CTexProcedure::mfAlloc(0), nullptr);
}

// At most one simulated frame an update, at most one period of debt, the
// rates clamped to 0.01..100.
TEST_F(Procs, CatchUpRule)
{
    // Each case feeds its time steps to mfAdvance and states the frames, the redraws and the time
    // still owed. At rate 15 the period is 0.0667 s: a step of 0.07 runs one frame and owes
    // 0.0033, and a step of 100 also runs one frame but owes no more than one period.
    struct SCase
    {
        // A rate of 0 acts as 15, 150 as 100 and 0.001 as 0.01, a period of 100 s. With a maximum
        // of 20 over a rate of 10, a step of 0.06 already passes the shorter 0.05 s period: the
        // frame runs early and nothing is owed. A maximum of 0 runs a frame at each update.
        float frameRate, maxRate;   // maxRate < 0: as loaded (the frame rate)
        std::vector<float> dts;
        int frames, refreshes;
        float accum;
    } cases[] = {
        { 15, -1, { 0.01f }, 0, 0, 0.01f },
        { 15, -1, { 0.05f }, 0, 0, 0.05f },
        { 15, -1, { 0.07f }, 1, 0, 0.07f - 1 / 15.0f },
        { 15, -1, { 0.05f, 0.05f }, 1, 0, 0.1f - 1 / 15.0f },
        { 15, -1, { 100.0f }, 1, 0, 1 / 15.0f },
        { 15, -1, { 100.0f, 0.01f }, 2, 0, 0.01f + 1 / 15.0f - 1 / 15.0f },
        { 0, -1, { 0.07f }, 1, 0, 0.07f - 1 / 15.0f },
        { 150, -1, { 0.009f }, 0, 0, 0.009f },
        { 150, -1, { 0.011f }, 1, 0, 0.001f },
        { 0.001f, -1, { 50.0f }, 0, 0, 50.0f },
        { 0.001f, -1, { 150.0f }, 1, 0, 50.0f },
        { 10, 20, { 0.06f }, 1, 0, 0.0f },
        { 15, 0, { 0.001f, 0.001f }, 2, 0, 0.0f },
        { 15, -1, { 0.0f }, 0, 1, 0.0f },
    };
    for (const SCase& c : cases)
    {
        CCountProc p;
        p.mnUSize = p.mnVSize = 16;
        p.mfFrameRate = p.mfMaxRate = c.frameRate;
        p.mfPostLoad();
        // Set after mfPostLoad so that the case's own number reaches mfAdvance as it stands, 0
        // included.
        if (c.maxRate >= 0)
            p.mfMaxRate = c.maxRate;
        // The steps go straight into mfAdvance, without a texture or a bind, so the counts show
        // the timing rule alone. A step of 0 gives a redraw and no frame.
        for (float dt : c.dts)
            p.mfAdvance(dt);
        SCOPED_TRACE(testing::Message() << "rate " << c.frameRate << " max " << c.maxRate << " first dt " << c.dts[0]);
        EXPECT_EQ(p.mnFrames, c.frames);
        EXPECT_EQ(p.mnRefreshes, c.refreshes);
        EXPECT_NEAR(p.mfAccum, c.accum, 1e-4);
    }
}

// A second bind at the same time only binds; with another texture it is
// forced, refreshes without simulating and uploads.
TEST_F(Procs, BindsAtOneTime)
{
    CCountProc p;
    p.mFlags = TPF_ANIMATED | TPF_8BIT;
    p.mnUSize = p.mnVSize = 16;
    p.mfPostLoad();
    STestTexture a(16, 16, 1, 11), b(16, 16, 2, 12);
    // All 256 texels hold index 3, so any uploaded texel has to be palette entry 3, which starts
    // at byte 12.
    std::vector<uint8_t> data(256, 3);
    p.mpData = data.data();
    Bind(&p, a, 1.0);
    EXPECT_EQ(p.mnFrames, 1);
    ASSERT_EQ(mRender.mUpdates.size(), 1u);
    EXPECT_EQ(mRender.mUpdates[0].tex, &a.mPic);
    EXPECT_EQ(mRender.mUpdates[0].indexed, 0);
    EXPECT_EQ(mRender.mUpdates[0].pixels[0], a.mPalette[12]);   // index 3, red byte

    Bind(&p, a, 1.0);
    EXPECT_FALSE(p.mFlags & TPF_UPDATED);
    EXPECT_EQ(mRender.mUpdates.size(), 1u);
    // One entry after two binds: the first bind uploaded and did not go through mfSetTexture, and
    // the second only bound.
    EXPECT_EQ(mRender.mBinds, std::vector<int>{ 11 });

    // The procedure's state is current but b has never received it, so the redraw count rises and
    // the frame count does not.
    Bind(&p, b, 1.0);
    EXPECT_EQ(p.mnFrames, 1);
    EXPECT_EQ(p.mnRefreshes, 1);
    ASSERT_EQ(mRender.mUpdates.size(), 2u);
    EXPECT_EQ(mRender.mUpdates[1].tex, &b.mPic);

    // A device with indexed textures takes the indices as they are.
    mRender.mnDeviceFlags = RFT_PALETTED;
    Bind(&p, a, 2.0);
    ASSERT_EQ(mRender.mUpdates.size(), 3u);
    EXPECT_EQ(mRender.mUpdates[2].indexed, 1);
    // Indexed uploads carry one byte a texel, so the kept update is the 256 bytes of data itself,
    // with no palette applied.
    EXPECT_EQ(mRender.mUpdates[2].pixels, data);

    // A bump source only binds.
    p.mbBumpOnly = 1;
    // The time is new, yet no fourth update appears; the texture is bound by its number 11.
    Bind(&p, a, 3.0);
    EXPECT_EQ(mRender.mUpdates.size(), 3u);
    EXPECT_EQ(mRender.mBinds.back(), 11);
}

// Sizes outside powers of two from 8 to 256, and a texture of another size,
// leave the texture as it is.
TEST_F(Procs, WrongSizesOnlyBind)
{
    struct SCase
    {
        // In the first four cases the texture has the size of the script, or a valid one, and the
        // procedure's own size is at fault. The last has a good procedure and a texture twice as
        // wide. A missing USize counts as 0.
        const char* script;
        int texW, texH;
        const char* warning;
    } cases[] = {
        { "USize = 12 VSize = 16", 12, 16, "Procedure 'Water::P' has the size 12x16: only powers of two from 8 to 256 are drawn\n" },
        { "USize = 4 VSize = 4", 4, 4, "has the size 4x4" },
        { "USize = 512 VSize = 16", 512, 16, "has the size 512x16" },
        { "VSize = 16", 16, 16, "has the size 0x16" },
        { "USize = 16 VSize = 16", 32, 16, "Texture 'fx/test5' (32x16) does not fit Procedure 'Water::P' (16x16): not drawn\n" },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.script);
        // The same name is loaded in each case, so the old procedure has to go, and the old
        // warnings with it, or a message from an earlier case could satisfy this one.
        CTexProcedure::mfClearAll();
        mSys.mfClear();
        mRender.mUpdates.clear();
        mRender.mBinds.clear();
        CTexProcedure* p = Load("Water", "P", c.script);
        // Seed 5 gives the name fx/test5 that the last warning quotes, and 9 is the number looked
        // for in mBinds.
        STestTexture t(c.texW, c.texH, 5, 9);
        Bind(p, t, 1.0);
        Bind(p, t, 2.0);
        EXPECT_TRUE(mRender.mUpdates.empty());
        EXPECT_EQ(mRender.mBinds, (std::vector<int>{ 9, 9 }));
        // The wanted text is searched for inside all the warnings, so a case may give just the
        // part that holds the size.
        EXPECT_NE(Warnings(mSys).find(c.warning), std::string::npos) << Warnings(mSys);
    }
}
