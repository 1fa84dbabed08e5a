// Sprites and beams as client polygons, client polygons entering the list,
// and the render status pages.
#include "RenderCoreSupport.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "Engine/Client/Material.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/REClientPoly.h"

namespace {

// Sets up two effectors and a plain view from the origin. Tests hang a local sprite record on
// gFrameDef and read the polygons it produces from gClientPolys.
class Sprites : public RenderCore
{
protected:
    SEffector* mpBody = nullptr;
    SEffector* mpGlow = nullptr;
    void SetUp() override
    {
        RenderCore::SetUp();
        Effectors({ "body", "glow" });
        mpBody = Ef("body");
        mpGlow = Ef("glow");
        ASSERT_TRUE(mpBody && mpGlow);
        memset(&gFrameDef, 0, sizeof gFrameDef);
        memset(&gView, 0, sizeof gView);
        // Looking along +x: left +y, up +z.
        gView.mAxes[0][0] = gView.mAxes[1][1] = gView.mAxes[2][2] = 1;
        // Culling has to be on, or the polygon behind the view would enter the list too.
        CV_r_NoCull.mnValue = 0;
    }
    void TearDown() override
    {
        // gFrameDef may still point at a sprite record on the finished test's stack.
        memset(&gFrameDef, 0, sizeof gFrameDef);
        RenderCore::TearDown();
    }
    // The record starts at (100, 0, 0) and, as a beam, ends at (356, 0, 0). Start and end colors
    // differ, and so do the two effectors, so a mix-up shows in the checks.
    SSpriteRecord Record(int beam, uint32_t flags = 0)
    {
        SSpriteRecord r = {};
        r.mnFlags = flags;
        r.mSize = 2;
        r.mOrigin[0] = 100;
        r.mEnd[0] = 356;                // 256 long
        r.mnStartColor = 0x11111111u;
        r.mnEndColor = 0x22222222u;
        r.mnEffector = (uint16_t)mpBody->mnIndex;
        r.mnGlowEffector = (uint16_t)mpGlow->mnIndex;
        r.mbBeam = beam;
        return r;
    }
};

} // namespace

TEST_F(Sprites, SpriteIsOneSquareFacingTheView)
{
    SSpriteRecord r = Record(0);
    // Only the address is handed over, so the later change of r.mRoll takes effect without setting
    // this again.
    gFrameDef.mpSprites = &r;
    gFrameDef.mnNumSprites = 1;
    mRender.mfAddSprites();
    ASSERT_EQ(gnClientPolys, 1);
    const CREClientPolys& p = gClientPolys[0];
    EXPECT_EQ(p.mpEffector, mpBody);
    // origin + U + S first: up 2 and left 2.
    EXPECT_FLOAT_EQ(p.mVerts[0].y, 2);
    EXPECT_FLOAT_EQ(p.mVerts[0].z, 2);
    // Vertex 2 is the corner opposite vertex 0, which is why its offset has the other sign and its
    // texture coordinates are both 1.
    EXPECT_FLOAT_EQ(p.mVerts[2].y, -2);
    EXPECT_FLOAT_EQ(p.mVerts[2].s, 1);
    EXPECT_FLOAT_EQ(p.mVerts[2].t, 1);

    // A roll turns the square; its corners stay 2 x sqrt(2) from the origin.
    r.mRoll = 90;
    gnClientPolys = 0;
    mRender.mfAddSprites();
    float dy = gClientPolys[0].mVerts[0].y, dz = gClientPolys[0].mVerts[0].z;
    // The squared distance is 2 * 2 + 2 * 2 = 8 for each roll angle, so this holds whichever way
    // the square turns.
    EXPECT_NEAR(dy * dy + dz * dz, 8, 1e-3);
    // A quarter turn may leave one coordinate at 2 and flip the other, so only both staying at 2
    // counts as not turned.
    EXPECT_FALSE(fabsf(dy - 2) < 1e-3 && fabsf(dz - 2) < 1e-3);
}

TEST_F(Sprites, BeamRepeatsItsTextureAlongTheLength)
{
    // Stub textures are 64 x 64: a 256-unit beam repeats 4 times.
    struct { uint32_t flags; float t; } cases[] = { { 0, 1 }, { SPR_REPEAT, 4 } };
    for (const auto& c : cases)
    {
        SSpriteRecord r = Record(1, c.flags);
        gFrameDef.mpSprites = &r;
        gFrameDef.mnNumSprites = 1;
        gnClientPolys = 0;
        mRender.mfAddSprites();
        // One beam gives three polygons: two for the body, then the glow square.
        ASSERT_EQ(gnClientPolys, 3);
        for (int i = 0; i < 2; i++)
        {
            const CREClientPolys& p = gClientPolys[i];
            EXPECT_EQ(p.mpEffector, mpBody);
            EXPECT_FLOAT_EQ(p.mVerts[0].t, 0);
            // Vertex 2 lies at the far end. With SPR_REPEAT its t is 256 / 64 = 4; without the
            // flag the texture is stretched once over the whole length.
            EXPECT_FLOAT_EQ(p.mVerts[2].t, c.t);
            EXPECT_FLOAT_EQ(p.mVerts[2].x, 356);
            EXPECT_EQ(p.mVerts[0].mnColor, 0x11111111u);
            EXPECT_EQ(p.mVerts[2].mnColor, 0x22222222u);
        }
        EXPECT_EQ(gClientPolys[2].mpEffector, mpGlow);
        // The glow sits at the beam's start, x = 100, and not at its end.
        EXPECT_FLOAT_EQ(gClientPolys[2].mVerts[2].x, 100);
    }
    // A bad glow effector drops the glow square only.
    SSpriteRecord r = Record(1);
    // No effector has this number. The sprite count is still 1 from the loop, and the two body
    // polygons must survive.
    r.mnGlowEffector = 4000;
    gFrameDef.mpSprites = &r;
    gnClientPolys = 0;
    mRender.mfAddSprites();
    EXPECT_EQ(gnClientPolys, 2);
}

TEST_F(Sprites, ClientPolygonsInsideTheFrustumEnterTheList)
{
    gView.mOrigin[0] = 0;
    // The frustum is built from the view's current origin and axes, so these have to be set first.
    // At 90 degrees it is as wide to each side as it is deep, so points at x = 100 with y and z up
    // to 1 are well inside.
    mRender.mfSetFrustum(90, 90);
    SClientPolyVertex ahead[3] = { { 100, 0, 0, 0, 0, 0 }, { 100, 1, 0, 0, 0, 0 }, { 100, 0, 1, 0, 0, 0 } };
    SClientPolyVertex behind[3] = { { -100, 0, 0, 0, 0, 0 }, { -100, 1, 0, 0, 0, 0 }, { -100, 0, 1, 0, 0, 0 } };
    mRender.mfAddClientPoly(mpBody->mnIndex, 3, ahead);
    mRender.mfAddClientPoly(mpGlow->mnIndex, 3, behind);
    mRender.mfClearStats();
    // The count is set after the statistics are cleared, so that both stored polygons are certain
    // to be looked at.
    gnClientPolys = 2;
    mRender.mfPrepareView();
    ASSERT_EQ(gnRenderItems, 1);
    EXPECT_EQ(gRenderItems[0].mpElement, &gClientPolys[0]);
    EXPECT_EQ(gRenderItems[0].mnKey, mpBody->mnDrawKey);
    // The statistic includes the rejected polygon: two tested, one queued.
    EXPECT_EQ(gClientPolyStats.mnPolysTested, 2);
}

TEST_F(Sprites, StatusPagesDrawTheirLinesBottomUp)
{
    // It has to be static: a lambda used as a plain function pointer cannot capture a local
    // variable.
    static CVariable status = { "scr_printrenderstatus", "0", 0 };
    gServices.fnFindVar = [](const char* name) -> CVariable* {
        return strcmp(name, "scr_printrenderstatus") ? nullptr : &status;
    };
    mRender.mbRecordText = true;
    // Frame times are known after the first ten-call round.
    status.mnValue = 2;
    for (int i = 0; i < 12; i++)
    {
        // Time has to advance between calls, here by 0.01 each, for the frame rate to have
        // something to measure.
        gRenderBuf.fTime = i * 0.01f;
        mRender.mfPrintRenderStatus(0);
    }
    ASSERT_FALSE(mRender.mTexts.empty());
    // Only the start of the line is compared, since the number after it depends on the timing.
    EXPECT_EQ(mRender.mTexts[0].rfind("Game fps: ", 0), 0u);
    // Lines are drawn from the bottom up, so a page's title is the last text recorded.
    EXPECT_EQ(mRender.mTexts.back(), "\nPolys status info:\n");

    struct { int page; const char* last; } pages[] = {
        { 3, "\nCurves status info:\n" }, { 5, "\nClient Polygons status info:\n" },
        { 8, "\nTriMeshs status info:\n" }, { 6, "\nBlended Polygons status info:\n" },
        { 7, "\nParticles status info:\n" }, { 0, "\nGeneral status info:\n" } };
    for (const auto& p : pages)
    {
        status.mnValue = p.page;
        // Texts pile up over calls; without the clear, the last line could be one from an earlier
        // page.
        mRender.mTexts.clear();
        mRender.mfPrintRenderStatus(0);
        ASSERT_FALSE(mRender.mTexts.empty());
        EXPECT_EQ(mRender.mTexts.back(), p.last) << p.page;
    }
    EXPECT_EQ(mTextX, 4);

    // The general page tells the fences right after the by-pass triangles,
    // only while fenced vertex slots exist.
    for (int chunks : { 0, 16 })
    {
        gRenderBuf.nVARChunks = chunks;
        // Two different values show that the two fence lines are not exchanged.
        mRender.mnStatUnfinishedFences = 3;
        mRender.mnStatFences = 7;
        mRender.mTexts.clear();
        mRender.mfPrintRenderStatus(0);
        auto at = std::find(mRender.mTexts.begin(), mRender.mTexts.end(), "Render triangles by pass: 0\n");
        ASSERT_NE(at, mRender.mTexts.end()) << chunks;
        // Takes what was drawn after the triangle line: two fence lines and the title with 16
        // chunks, the title alone with none.
        std::vector<std::string> after(at + 1, mRender.mTexts.end());
        if (chunks)
            EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3),
                      (std::vector<std::string>{ "Num non finished fences: 3\n", "Num fences: 7\n",
                                                 "\nGeneral status info:\n" }));
        else
            EXPECT_EQ(after.front(), "\nGeneral status info:\n");
    }
    gRenderBuf.nVARChunks = 0;

    // The surface the last trace hit: its effector, and its material by name.
    SSurface hit = {};
    hit.effector = mpBody;
    // The service holds the address of a pointer to the surface, so both locals have to live until
    // the old value is put back.
    void* hitSurface = &hit;
    void** savedHit = gServices.ppHitSurface;
    gServices.ppHitSurface = &hitSurface;
    CMaterial stone = {};
    snprintf(stone.mName, sizeof stone.mName, "Stone");
    // The same effector is shown without a material, which prints NULL, and then with one, which
    // prints its name.
    for (CMaterial* m : { (CMaterial*)nullptr, &stone })
    {
        mpBody->mpMaterial = m;
        mRender.mTexts.clear();
        mRender.mfPrintRenderStatus(0);
        std::string want = std::string("Hit Effector: body,     Material: ") + (m ? "Stone" : "NULL") + "\n\n";
        EXPECT_NE(std::find(mRender.mTexts.begin(), mRender.mTexts.end(), want), mRender.mTexts.end()) << want;
    }
    // The material is a local, so the effector must let go of it before the test ends.
    mpBody->mpMaterial = nullptr;
    gServices.ppHitSurface = savedHit;

    mRender.mTexts.clear();
    mRender.mfDrawEchoReply(25);
    ASSERT_EQ(mRender.mTexts.size(), 1u);
    EXPECT_EQ(mRender.mTexts[0], "echo reply: 25  ");
    // The text is 16 characters of 8 pixels, padding included, so it starts at 640 - 128 = 512 and
    // ends at the right edge. The row is the last one, at 472.
    EXPECT_EQ(mTextX, 640 - 8 * 16);
    EXPECT_EQ(mTextY, 480 - 8);
    gServices.fnFindVar = nullptr;
}
