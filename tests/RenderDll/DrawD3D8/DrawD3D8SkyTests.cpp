// The sky, the sun's flares and the stencil darkening on Mesa under Xvfb,
// read back: the box faces where their axes point, the faces left out, the
// box colour, the dome's colours in their stored order and the flash's
// brightening, the lightning timer; the flares along the line from the
// view's centre to the sun and the cases that hide them; the darkened
// stencil square.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "DrawD3D8Fixture.h"
#include "Engine/App/Variable.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RendElements/RETree.h"
#include "RenderDll/Common/TexLayer.h"
#include "System/Win32/SystemDriver.h"

namespace {

uint32_t Rgb(int r, int g, int b) { return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16; }

// What the sun's trace answers.
STrace   gTraceAnswer;
STexInfo gSkySurface, gWallSurface;
STrace*  AnswerTrace(STrace* out, const float*, const float*, const float*, const float*, void*, int)
{
    *out = gTraceAnswer;
    return out;
}


class DrawD3D8Sky : public DrawD3D8
{
protected:
    SSkyData              mSavedSky;
    STexPic*              mpBox[6] = {};
    STexPic*              mpClear = nullptr;    // fully transparent
    std::vector<uint32_t> mImage;

    // On Mesa, 32-bit textures, a stencil buffer, every frame cleared.
    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under xvfb-run.sh)";
        DrawD3D8::SetUp();
        SetVariable("vid_StencilDepth", "8");
        Construct();
        SetVariable("r_TextureBits", "32");
        SetVariable("d3d8_Clear", "1");
        ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
        memcpy(&mSavedSky, H->mpSky, sizeof mSavedSky);
        // Box pictures of six colours (blue, green, red, alpha bytes).
        static const uint8_t colours[6][3] = { { 200, 0, 0 }, { 0, 200, 0 }, { 0, 0, 200 },
                                               { 200, 200, 0 }, { 0, 200, 200 }, { 200, 0, 200 } };
        for (int f = 0; f < 6; f++)
            mpBox[f] = Plain(("Test/box" + std::to_string(f)).c_str(), colours[f][0], colours[f][1], colours[f][2], 255);
        mpClear = Plain("Test/clear", 255, 255, 255, 0);
        SetVariable("r_SkyAlways", "1");
    }

    void TearDown() override
    {
        if (mpRender)
        {
            memcpy(H->mpSky, &mSavedSky, sizeof mSavedSky);
            memset(H->mpLightning, 0, sizeof *H->mpLightning);
            *H->mppSkyEffector = nullptr;
            *H->mppLightningEffector = nullptr;
            H->mpServices->fnTrace = nullptr;
        }
        for (const char* v : { "r_SkyAlways", "r_SkyFlat", "r_SunFlares", "r_Shadows", "d3d8_Clear", "vid_StencilDepth" })
            if (CVariable* var = FindVariable(v))
                SetVariable(v, var->mpDefault);
        DrawD3D8::TearDown();
    }

    STexPic* Plain(const char* name, uint8_t b, uint8_t g, uint8_t r, uint8_t a)
    {
        std::vector<uint8_t> texels(8 * 8 * 4);
        for (size_t i = 0; i < texels.size(); i += 4)
        {
            texels[i] = b;
            texels[i + 1] = g;
            texels[i + 2] = r;
            texels[i + 3] = a;
        }
        return mpRender->mfCreateTexture(name, 8, 8, 0x40003, texels.data(), 0);
    }

    void Box(STexPic* replaceTop = nullptr)
    {
        for (int f = 0; f < 6; f++)
            H->mpSky->mpBox[f] = mpBox[f];
        if (replaceTop)
            H->mpSky->mpBox[4] = replaceTop;
        memset(H->mpSky->mBorderColor, 0, sizeof H->mpSky->mBorderColor);
    }

    // One view of the frame (angles pitch, yaw), then what the test draws,
    // read back into mImage.
    template <class Draw> void View(float pitch, float yaw, Draw draw, float time = 1)
    {
        SFrameDef frame = NoWorldFrame(0, 0, R->mnWidth, R->mnHeight);
        frame.mAngles[0] = pitch;
        frame.mAngles[1] = yaw;
        mImage.assign((size_t)R->mnWidth * R->mnHeight, 0);
        ASSERT_EQ(mpRender->mfLock(0, 0, time, time), 1);
        mpRender->mfRenderFrame(&frame);
        draw();
        mpRender->mfReadPixels(reinterpret_cast<unsigned char*>(mImage.data()));
        mpRender->mfUnLock();
    }

    uint32_t At(int x, int y) const { return mImage[(size_t)y * R->mnWidth + x] & 0xFFFFFF; }
    uint32_t Centre() const { return At(R->mnWidth / 2, R->mnHeight / 2); }
};

// Each face shows where its axis points; the top face only without layers,
// a "T00/notex" face never; a box colour of all zeros is white.
TEST_F(DrawD3D8Sky, BoxFacesShowWhereTheirAxesPoint)
{
    STestEffector noLayers(0, nullptr, 0x100), hiddenLayer(1, mpClear, 0x65);
    struct SCase
    {
        const char*      what;
        float            pitch, yaw;
        STestEffector* sky;
        bool             notexTop;
        float            boxColour;     // 0: all four zero
        uint32_t         centre;
    } cases[] = {
        { "forward (+x): picture 0", 0, 0, &noLayers, false, 0, Rgb(0, 0, 200) },
        { "left (+y): picture 1", 0, 90, &noLayers, false, 0, Rgb(0, 200, 0) },
        { "back (-x): picture 2", 0, 180, &noLayers, false, 0, Rgb(200, 0, 0) },
        { "right (-y): picture 3", 0, 270, &noLayers, false, 0, Rgb(0, 200, 200) },
        { "up, no layers: picture 4", -90, 0, &noLayers, false, 0, Rgb(200, 200, 0) },
        { "down: picture 5", 90, 0, &noLayers, false, 0, Rgb(200, 0, 200) },
        { "up under a layer: no top face", -90, 0, &hiddenLayer, false, 0, Rgb(0, 0, 0) },
        { "up, top face notex: skipped", -90, 0, &noLayers, true, 0, Rgb(0, 0, 0) },
        { "box colour halves", 0, 0, &noLayers, false, 0.5f, Rgb(0, 0, 100) },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Box(c.notexTop ? R->mpNoTex : nullptr);
        if (c.boxColour)
            for (float& k : H->mpSky->mBorderColor)
                k = c.boxColour;
        H->mpSky->mBorderColor[3] = c.boxColour ? 1 : 0;
        *H->mppSkyEffector = c.sky->mpEf;
        View(c.pitch, c.yaw, [&] { H->RenderSky(); });
        uint32_t p = Centre();
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR((int)((p >> (8 * k)) & 0xFF), (int)((c.centre >> (8 * k)) & 0xFF), 2) << std::hex << p;
    }
    // With r_SkyFlat nothing is drawn.
    SetVariable("r_SkyFlat", "1");
    Box();
    *H->mppSkyEffector = noLayers.mpEf;
    View(0, 0, [&] { H->RenderSky(); });
    EXPECT_EQ(Centre(), Rgb(0, 0, 0));
}

// The dome's colours go to the device in their stored order (blue first, as
// the scripts are compiled for this driver): a red one reads red; while a
// flash shows they are 1.5 times as bright.
TEST_F(DrawD3D8Sky, TheDomeReadsItsColoursAndBrightensInAFlash)
{
    STestEffector dome(1, R->mpWhiteTex, 0x100);
    Box();
    H->mpSky->mnLayersMask = 1;
    H->mpSky->mSmoothZone0 = 8192;
    H->mpSky->mSmoothZone1 = 2048;
    memset(H->mpSky->mTessPoint, 0, sizeof H->mpSky->mTessPoint);
    SSkyLayerColors& c = H->mpSky->mLayers[0];
    for (float* level : { c.mPoint, c.mCorner, c.mSmoothCorner0, c.mSmoothCorner1 })
    {
        const float red[4] = { 0, 0, 0.4f, 1 };
        memcpy(level, red, sizeof red);
    }
    *H->mppSkyEffector = dome.mpEf;
    View(-90, 0, [&] { H->RenderSky(); });
    uint32_t plain = Centre();
    EXPECT_NEAR((int)(plain & 0xFF), 102, 2) << std::hex << plain;
    EXPECT_EQ(plain & 0xFFFF00, 0u) << std::hex << plain;
    View(-90, 0, [&] {
        H->mpFrameDef->mnFlags |= 0x8;
        H->RenderSky();
    });
    uint32_t flash = Centre();
    EXPECT_NEAR((int)(flash & 0xFF), 153, 2) << std::hex << flash;
    EXPECT_EQ(flash & 0xFFFF00, 0u) << std::hex << flash;
}

// A sky with lightning sets its next flash an interval after now; when that
// time has come the flash starts (bit 2 of the frame's flags) at a distance
// inside its range, and the timer is cleared.
TEST_F(DrawD3D8Sky, LightningStartsAFlashAfterItsInterval)
{
    STestEffector sky(0, nullptr, 0x100);
    sky.mpEf->mnFlags |= EF_LIGHTNING;
    Box();
    *H->mppSkyEffector = sky.mpEf;
    SLightning& l = *H->mpLightning;
    l.mDelayMin = 2;
    l.mDelayMax = 4;
    l.mDistMin = 100;
    l.mDistMax = 200;
    int flags = 0;
    View(0, 0, [&] {
        H->RenderSky();
        flags = H->mpFrameDef->mnFlags;
    }, 10);
    EXPECT_EQ(flags & 0x4, 0);
    EXPECT_GE(l.mNextStrike, 12);
    EXPECT_LE(l.mNextStrike, 14);
    View(0, 0, [&] {
        H->RenderSky();
        flags = H->mpFrameDef->mnFlags;
    }, l.mNextStrike);
    EXPECT_EQ(flags & 0x4, 0x4);
    EXPECT_EQ(l.mNextStrike, 0);
    EXPECT_GE(l.mStrikeFrac, 0);
    EXPECT_LE(l.mStrikeFrac, 1);
}

// The flares sit on the line from the view's centre (factor 0) to the sun's
// point (factor 1), added in their colour's stored order; a trace stopped
// short of the sun on anything but sky hides them, as does a sun behind.
TEST_F(DrawD3D8Sky, SunFlaresLieOnTheLineToTheSunUnlessItIsHidden)
{
    SetVariable("r_SunFlares", "1");
    H->mpServices->fnTrace = AnswerTrace;
    gSkySurface.flags = 4;
    gWallSurface.flags = 0;
    SSunFlare flare;
    memset(&flare, 0, sizeof flare);
    flare.mScale = 0.1f;
    flare.mpTex = R->mpWhiteTex;
    const float red[4] = { 0, 0, 1, 1 };   // stored blue first
    memcpy(flare.mColor, red, sizeof red);
    SSunFlareSet set;
    memset(&set, 0, sizeof set);
    set.mnFlares = 1;
    set.mpFlares = &flare;
    // The sun ahead and to the left: its point 5 ahead is 1.5 to the left,
    // 0.3 of the half width left of the centre.
    const float ahead[3] = { 1, 0, 0 }, left[3] = { 1 / sqrtf(1.09f), 0.3f / sqrtf(1.09f), 0 }, behind[3] = { -1, 0, 0 };
    const int   W = R->mnWidth, Hh = R->mnHeight, sunX = W / 2 - (int)(0.3f * W / 2);
    struct SCase
    {
        const char*  what;
        const float* sun;
        float        loc, fraction;
        STexInfo*    surface;
        bool         atCentre, atSun;
    } cases[] = {
        { "factor 0: the centre", left, 0, 1.0f, nullptr, true, false },
        { "factor 1: on the sun", left, 1, 1.0f, nullptr, false, true },
        { "stopped at 0.98 on a wall", left, 1, 0.98f, &gWallSurface, false, false },
        { "stopped at 0.5 on the sky", left, 1, 0.5f, &gSkySurface, false, true },
        { "behind", behind, 0, 1.0f, nullptr, false, false },
        { "straight ahead", ahead, 0.5f, 1.0f, nullptr, true, false },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        flare.mLoc = c.loc;
        memset(&gTraceAnswer, 0, sizeof gTraceAnswer);
        gTraceAnswer.fraction = c.fraction;
        gTraceAnswer.surface = c.surface;
        *H->mpSunGlareFrame = -1;
        View(0, 0, [&] {
            memcpy(H->mpLightDir, c.sun, 3 * sizeof(float));
            H->DrawSunFlares(&set);
        });
        EXPECT_EQ(Centre(), c.atCentre ? Rgb(255, 0, 0) : Rgb(0, 0, 0));
        EXPECT_EQ(At(sunX, Hh / 2), c.atSun ? Rgb(255, 0, 0) : Rgb(0, 0, 0));
        // The glare of a drawn flare is this frame's, D the sun's dot with forward.
        if (c.atCentre || c.atSun)
        {
            EXPECT_EQ(*H->mpSunGlareFrame, *H->mpFrameCount);
            EXPECT_NEAR(*H->mpSunGlare, c.sun[0], 1e-4);
        }
        else
            EXPECT_NE(*H->mpSunGlareFrame, *H->mpFrameCount);
    }
}

// Where the shadow volumes left a non-zero stencil value the darkening
// multiplies the picture by 0x99 / 0xFF; the rest stays. Without the frame's
// shadow mark or with fewer than 4 stencil bits nothing changes.
TEST_F(DrawD3D8Sky, TheStencilSquareIsDarkened)
{
    ASSERT_GE(R->mnStencilBits, 4);
    SetVariable("r_Shadows", "1");
    IDirect3DDevice8* d = R->mDev.mpDevice;
    struct SCase
    {
        const char* what;
        bool        marked;
        int         stencilBits;
        bool        dark;
    } cases[] = { { "marked", true, 8, true }, { "not this frame", false, 8, false }, { "3 stencil bits", true, 3, false } };
    const int bits = R->mnStencilBits;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        View(0, 0, [&] {
            mpRender->mfClear(1, 1, 1, 1, 0);
            d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
            // The square 100..200 gets stencil 1, colour writes off.
            struct SV
            {
                float    x, y, z, rhw;
                D3DCOLOR c;
            } v[4] = { { 100, 100, 0.5f, 1, 0 }, { 200, 100, 0.5f, 1, 0 }, { 200, 200, 0.5f, 1, 0 }, { 100, 200, 0.5f, 1, 0 } };
            d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
            d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
            d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
            d->SetRenderState(D3DRS_STENCILREF, 1);
            d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
            d->SetRenderState(D3DRS_ZENABLE, FALSE);
            d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
            d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(SV));
            d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
            d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
            d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
            R->mnCullMode = D3DCULL_NONE;
            *H->mpShadowFrame = c.marked ? *H->mpFrameCount : *H->mpFrameCount - 1;
            R->mnStencilBits = c.stencilBits;
            H->DrawStencilShade();
            R->mnStencilBits = bits;
        });
        EXPECT_EQ(At(150, 150), c.dark ? Rgb(0x99, 0x99, 0x99) : Rgb(255, 255, 255));
        EXPECT_EQ(At(250, 150), Rgb(255, 255, 255));
        EXPECT_EQ(At(50, 50), Rgb(255, 255, 255));
    }
    *H->mpShadowFrame = -1;
}

// With r_FogNoTess the fog volume's overlay darkens a white floor toward the
// fog's colour (black here) by the fog ramp of the distance ahead; the half
// of the floor drawn without the fog volume stays white.
TEST_F(DrawD3D8Sky, TheFogOverlayDarkensTheFloorWithDistance)
{
    // The fog ramp: white, its alpha rising along s (the distance) in the
    // top rows (t near 1), as the renderer's own fog texture.
    auto ramp = [](float s) {
        float v = 8 * (s - 1 / 512.0f);
        return v <= 0 ? 0.0f : sqrtf(v > 1 ? 1 : v);
    };
    std::vector<uint8_t> texels(256 * 32 * 4, 255);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 256; x++)
            texels[(y * 256 + x) * 4 + 3] = (uint8_t)lrintf(255 * (y < 1 ? 0 : ramp((x + 0.5f) / 256)));
    STexPic* savedFog = R->mpFogTex;
    R->mpFogTex = mpRender->mfCreateTexture("Test/fogramp", 256, 32, 0x40003, texels.data(), 0);
    ASSERT_NE(R->mpFogTex, nullptr);
    SetVariable("r_FogNoTess", "1");
    STestEffector floor(1, R->mpWhiteTex, 0x100);
    floor.mpEf->mnStateFlags = 0x10;
    SFogVolume fog;
    memset(&fog, 0, sizeof fog);
    fog.color = 0xFF000000u;
    fog.fogDensity = 1 / 4000.0f;
    SRenderBuf& rb = *H->mpRenderBuf;
    // The floor 50 below the eye, ahead from 10 to 4000; y > 0 (the left
    // half of the view) fogged.
    auto half = [&](float y0, float y1, bool fogged) {
        H->RBStart(floor.mpEf, 0);
        const float corners[4][2] = { { 10, y0 }, { 4000, y0 }, { 4000, y1 }, { 10, y1 } };
        for (int i = 0; i < 4; i++)
        {
            uint8_t* v = rb.pVerts + (size_t)i * rb.nVertStride;
            const float pos[3] = { corners[i][0], corners[i][1], -50 };
            memcpy(v, pos, sizeof pos);
            memset(v + rb.nColorOffs, 255, 4);
            memset(v + rb.nTexCoordOffs, 0, 8);
        }
        const RBIndex quad[6] = { 0, 1, 2, 0, 2, 3 };
        memcpy(rb.pIndices, quad, sizeof quad);
        rb.nVerts = 4;
        rb.nIndices = 6;
        rb.nFogVolume = fogged ? 1 : 0;
        rb.pFogVolume = fogged ? &fog : nullptr;
        mpRender->mfRB_End();
    };
    View(0, 0, [&] {
        mpRender->mfClear(1, 1, 1, 1, 0);
        R->mnCullMode = D3DCULL_NONE;
        half(0, 4000, true);
        half(-4000, 0, false);
    });
    SetVariable("r_FogNoTess", "0");
    R->mpFogTex = savedFog;
    rb.pFogVolume = nullptr;
    rb.nFogVolume = 0;
    KeepShot(mImage.data(), R->mnWidth, R->mnHeight, "d3d8_fog_overlay.png");
    // A row k pixels below the centre shows the floor 50 x 240 / k ahead.
    const int w = R->mnWidth, h = R->mnHeight;
    auto expected = [&](int k) {
        return 255 * (1 - ramp(fog.fogDensity * 50 * (h / 2.0f) / (k + 0.5f) + 1 / 512.0f));
    };
    int last = 256;
    for (int k : { h / 2 - 1, 120, 48, 24, 12 })
    {
        SCOPED_TRACE("row " + std::to_string(k) + " below the centre");
        uint32_t fogged = At(w / 4, h / 2 + k), plain = At(3 * w / 4, h / 2 + k);
        EXPECT_EQ(plain, Rgb(255, 255, 255)) << std::hex << plain;
        int g = (int)((fogged >> 8) & 0xFF);
        EXPECT_NEAR(g, expected(k), 12);
        EXPECT_LT(g, last);
        EXPECT_EQ(fogged & 0xFF, (fogged >> 16) & 0xFF);
        last = g;
    }
}

// A branch tube drawn from the element's buffers reads back as the same
// triangles drawn straight from its strips (each strip's first triangle,
// then the rest wound alternately), in the bark's colour where it faces
// the view.
TEST_F(DrawD3D8Sky, BranchesDrawAsTheirStripsDrawnStraight)
{
    STexPic*      bark = Plain("Test/bark", 40, 90, 160, 255);
    STestEffector ef(1, bark, 0x100);
    CRendElement* e = R->mfCreateRendElement(eRE_Branches);
    ASSERT_NE(e, nullptr);
    CREBranches* b = static_cast<CREBranches*>(e);
    // One tube of 6 sides between two rings 100 ahead, radius 10, 30 long.
    struct SV { float p[3], n[3], st[2]; };
    std::vector<SV> verts;
    b->mnSides = 6;
    for (int ring = 0; ring < 2; ring++)
        for (int i = 0; i <= 6; i++)
        {
            float a = (float)(i * 2 * M_PI / 6);
            SV v = { { 100.0f + 10 * cosf(a), 10 * sinf(a), -15.0f + 30 * ring }, { cosf(a), sinf(a), 0 },
                     { i / 6.0f, (float)ring } };
            verts.push_back(v);
            b->mVerts.mfAddElem(SRE3f{ { v.p[0], v.p[1], v.p[2] } });
            b->mNormals.mfAddElem(SRE3f{ { v.n[0], v.n[1], v.n[2] } });
            b->mTexCoords.mfAddElem(SRE2f{ { v.st[0], v.st[1] } });
        }
    std::vector<uint32_t> strip;
    for (uint32_t i = 0; i <= 6; i++)
    {
        strip.push_back(i + 7);
        strip.push_back(i);
    }
    for (uint32_t i : strip)
        b->mStripIndices.mfAddElem(i);
    b->mfBuildGeometry();
    std::vector<SV> straight;
    auto tri = [&](uint32_t x, uint32_t y, uint32_t z) { straight.insert(straight.end(), { verts[x], verts[y], verts[z] }); };
    tri(strip[0], strip[1], strip[2]);
    for (size_t k = 0; k + 3 < strip.size(); k++)
        if (k % 2 == 0)
            tri(strip[k + 3], strip[k + 2], strip[k + 1]);
        else
            tri(strip[k + 1], strip[k + 2], strip[k + 3]);
    IDirect3DDevice8* d = R->mDev.mpDevice;
    std::vector<std::vector<uint32_t>> frames;
    for (bool buffers : { true, false })
    {
        View(0, 0, [&] {
            mpRender->mfClear(0, 0, 0, 1, 0);
            d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            if (buffers)
            {
                EXPECT_EQ(b->mfDraw(ef.mpEf, &ef.mpEf->mPasses.mpData[0]), 1);
                return;
            }
            H->BindTexture(bark->mnNum, 0);
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            H->StateWord(0x100);
            d->SetVertexShader(0x112);
            d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)straight.size() / 3, straight.data(), sizeof(SV));
        });
        frames.push_back(mImage);
    }
    KeepShot(frames[0].data(), R->mnWidth, R->mnHeight, "d3d8_branches.png");
    KeepShot(frames[1].data(), R->mnWidth, R->mnHeight, "d3d8_branches_straight.png");
    H->DeleteElement(e);
    uint32_t centre = frames[0][(size_t)(R->mnHeight / 2) * R->mnWidth + R->mnWidth / 2] & 0xFFFFFF;
    EXPECT_EQ(centre, Rgb(160, 90, 40)) << std::hex << centre;
    size_t covered = 0;
    for (uint32_t p : frames[0])
        covered += (p & 0xFFFFFF) != 0;
    EXPECT_GT(covered, 3000u);
    EXPECT_TRUE(frames[0] == frames[1]);
}

} // namespace
