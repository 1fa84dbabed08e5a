// The sky and the sun's flares on Mesa under Xvfb: each face of the sky box
// where its axis points, the face colour and the flash brightening, the
// dome's centre colour over the hidden top face, a flat layer's scroll, the
// line view of the fans, the lightning timer and bolt, and the flares along
// the line from the view's centre to the sun with the cases that hide them.
#include "DrawGLSceneSupport.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include "Engine/App/EngineServices.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "TestFile.h"
#include "tools/ImageWriters/ImageWriters.h"

namespace {

// The frame as a PNG in $NORVA_SHOT_DIR when it is set.
void Shot(const std::vector<unsigned char>& rgba, int w, int h, const std::string& name)
{
    const char* dir = getenv("NORVA_SHOT_DIR");
    if (!dir)
        return;
    Bytes rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), { rgba[i], rgba[i + 1], rgba[i + 2] });
    Bytes png = WritePng(w, h, 2, 8, rgb);
    WriteFile(std::string(dir) + "/" + name, std::string(png.begin(), png.end()));
}

// What the sun's trace answers.
STrace   gTraceAnswer;
STrace* AnswerTrace(STrace* out, const float*, const float*, const float*, const float*, void*, int)
{
    *out = gTraceAnswer;
    return out;
}

class DrawGLSkyDisplay : public testing::Test
{
protected:
    CSystemDriver*           mpSavedSystem = gpSystem;
    CDrawGLSystem            mSystem;
    SEngineServices          mServices;
    CRender3D*               mpRender = nullptr;
    CRender3DOpenGL*         R = nullptr;
    const SDrawGLHooks*      H = DrawGLModule().mpHooks;
    const SDrawGLSceneHooks* S = SceneHooks();
    char                     mArg0[8] = "Norva";
    char*                    mArgv[2] = { mArg0, nullptr };
    std::string              mTexPath;
    std::vector<SEffector*>  mEffectors;
    std::vector<unsigned char> mFrame;
    SSkyData                 mSavedSky;

    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
        ASSERT_NE(H, nullptr);
        ASSERT_NE(S, nullptr);
        gpSystem = &mSystem;
        RegisterVideoVariables();
        FillTestServices(&mServices);
        const char* build = getenv("NORVA_BUILD");
        mTexPath = std::string(build ? build : "..") + "/Data/Textures/";
        mServices.szTexturesPath = const_cast<char*>(mTexPath.c_str());
        snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "DrawGL.auto");
        mpRender = DrawGLModule().mpConstruct(1, mArgv, &mServices);
        ASSERT_NE(mpRender, nullptr);
        R = H->Renderer();
        ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
        memcpy(&mSavedSky, S->mpSky, sizeof mSavedSky);
    }

    void TearDown() override
    {
        if (mpRender)
        {
            memcpy(S->mpSky, &mSavedSky, sizeof mSavedSky);
            memset(S->mpLightning, 0, sizeof *S->mpLightning);
            *S->mppSkyEffector = nullptr;
            S->mpServices->fnTrace = nullptr;
            for (SEffector* ef : mEffectors)
                S->FreeEffector(ef);
            mpRender->mfClose(0);
            delete mpRender;
        }
        *S->mppLightningEffector = nullptr;
        for (const char* v : { "r_SkyAlways", "r_SkyFlat", "r_SunFlares", "r_ShowLines" })
            if (CVariable* var = FindVariable(v))
                SetVariable(v, var->mpDefault);
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }

    // Textures of one colour each: lightmap blocks of one upload, which replaces the blocks before.
    std::vector<STexPic*> Plain(const std::vector<std::vector<int>>& colours)
    {
        CLight* light = *S->mppLight;
        light->mfStartUpload(nullptr);
        std::vector<uint8_t> block(65536);
        for (const auto& c : colours)
        {
            for (int i = 0; i < 16384; i++)
            {
                block[i * 4] = (uint8_t)c[0];
                block[i * 4 + 1] = (uint8_t)c[1];
                block[i * 4 + 2] = (uint8_t)c[2];
                block[i * 4 + 3] = 255;
            }
            light->mfUploadBlock(block.data());
        }
        light->mfEndUpload();
        std::vector<STexPic*> out;
        for (size_t i = 0; i < colours.size(); i++)
            out.push_back(S->mpLightmaps[*S->mpNumLightmaps - colours.size() + i]);
        return out;
    }

    // The sky always drawn, every box face dark grey and white (no face
    // colour); the textures: the grey, then white.
    std::vector<STexPic*> GreyBox()
    {
        SetVariable("r_SkyAlways", "1");
        std::vector<STexPic*> plain = Plain({ { 60, 60, 60 }, { 255, 255, 255 } });
        for (int i = 0; i < 6; i++)
            S->mpSky->mpBox[i] = plain[0];
        memset(S->mpSky->mBorderColor, 0, sizeof S->mpSky->mBorderColor);
        return plain;
    }

    // Cloud layer 0 as the dome, 256 units up: ring 1 at 512 units out, ring
    // 2 at 128; the centre colour green, the rings' and the edge's blue.
    SEfPass* DomeLayer(const char* name, STexPic* texture)
    {
        SSkyData* sky = S->mpSky;
        sky->mnLayersMask = 1;
        sky->mTessPoint[0] = sky->mTessPoint[1] = 0;
        sky->mSmoothZone0 = 16384;
        sky->mSmoothZone1 = 4096;
        const float point[4] = { 0, 1, 0, 1 }, ring[4] = { 0, 0, 1, 1 };
        memcpy(sky->mLayers[0].mPoint, point, sizeof point);
        for (float* c : { sky->mLayers[0].mCorner, sky->mLayers[0].mSmoothCorner0, sky->mLayers[0].mSmoothCorner1 })
            memcpy(c, ring, sizeof ring);
        SEffector* ef = S->NewEffector(name, ES_Opaque, 1, 0);
        mEffectors.push_back(ef);
        SEfPass* pass = S->AddPass(ef, 0x100, 1, &texture);
        pass->mCloudsDepth = 4096;
        pass->mCloudsSize = 1;
        *S->mppSkyEffector = ef;
        return pass;
    }

    // A texture whose left half (s below 0.5) is red and right half blue.
    STexPic* Halves()
    {
        CLight* light = *S->mppLight;
        light->mfStartUpload(nullptr);
        std::vector<uint8_t> block(65536);
        for (int i = 0; i < 16384; i++)
        {
            bool left = i % 128 < 64;
            block[i * 4] = left ? 200 : 0;
            block[i * 4 + 1] = 0;
            block[i * 4 + 2] = left ? 0 : 200;
            block[i * 4 + 3] = 255;
        }
        light->mfUploadBlock(block.data());
        light->mfEndUpload();
        return S->mpLightmaps[*S->mpNumLightmaps - 1];
    }

    // A texel value as the read-back shows it.
    int Shown(int v) const { return (R->mnDeviceFlags & RFT_HWGAMMA) ? R->mGLC.mGammaTable[v] : v; }

    // The view at the origin looking along forward with the up vector, the
    // whole window.
    SViewDef View(const float* fwd, const float* up) const
    {
        SViewDef v{};
        for (int k = 0; k < 3; k++)
        {
            v.mAxes[0][k] = fwd[k];
            v.mAxes[2][k] = up[k];
        }
        // The left vector: up x forward.
        v.mAxes[1][0] = up[1] * fwd[2] - up[2] * fwd[1];
        v.mAxes[1][1] = up[2] * fwd[0] - up[0] * fwd[2];
        v.mAxes[1][2] = up[0] * fwd[1] - up[1] * fwd[0];
        v.mnViewport[2] = (short)R->mnWidth;
        v.mnViewport[3] = (short)R->mnHeight;
        return v;
    }

    // One frame of the sky (sky 1) or the flares of the set, read back.
    void Draw(const SViewDef& v, int flags, bool sky, SSunFlareSet* flares = nullptr, float time = 1.0f)
    {
        ASSERT_EQ(mpRender->mfLock(0, 0, time, time), 1);
        S->SetView(&v, 90, 73.74f);
        S->mpFrameDef->mnFlags = flags;
        if (sky)
            S->DrawSky();
        else
            S->DrawSunFlares(flares);
        mFrame.assign((size_t)R->mnWidth * R->mnHeight * 4, 0);
        mpRender->mfReadPixels(mFrame.data());
        mpRender->mfUnLock();
    }

    std::vector<int> Pixel(int x, int y) const
    {
        const unsigned char* p = &mFrame[((size_t)y * R->mnWidth + x) * 4];
        return { p[0], p[1], p[2] };
    }
    std::vector<int> Centre() const { return Pixel(R->mnWidth / 2, R->mnHeight / 2); }

    // Window position of a world point seen by the last view.
    void Project(const float* p, int* sx, int* sy) const
    {
        const SViewDef& v = *S->mpView;
        float eye[4] = { 0, 0, 0, 1 };
        for (int k = 0; k < 3; k++)
        {
            eye[0] -= v.mAxes[1][k] * p[k];
            eye[1] += v.mAxes[2][k] * p[k];
            eye[2] -= v.mAxes[0][k] * p[k];
        }
        const float* P = v.mProjection;
        float clip[4];
        for (int r = 0; r < 4; r++)
            clip[r] = P[r] * eye[0] + P[4 + r] * eye[1] + P[8 + r] * eye[2] + P[12 + r] * eye[3];
        *sx = (int)((clip[0] / clip[3] + 1) / 2 * R->mnWidth);
        *sy = (int)(R->mnHeight - (clip[1] / clip[3] + 1) / 2 * R->mnHeight);
    }
};

void ExpectNear(const std::vector<int>& got, const std::vector<int>& want, int tol, const std::string& what)
{
    for (size_t c = 0; c < 3; c++)
        EXPECT_NEAR(got[c], want[c], tol) << what << " channel " << c;
}

// Six faces of six colours, the box alone (no cloud layer): looking along
// each axis shows the face that lies there.
TEST_F(DrawGLSkyDisplay, EachBoxFaceLiesAlongItsAxis)
{
    SetVariable("r_SkyAlways", "1");
    const std::vector<std::vector<int>> colours = { { 200, 0, 0 },   { 0, 200, 0 },   { 0, 0, 200 },
                                                    { 200, 200, 0 }, { 0, 200, 200 }, { 200, 0, 200 } };
    SSkyData* sky = S->mpSky;
    std::vector<STexPic*> faces = Plain(colours);
    for (int i = 0; i < 6; i++)
        sky->mpBox[i] = faces[i];
    memset(sky->mBorderColor, 0, sizeof sky->mBorderColor);
    mEffectors.push_back(S->NewEffector("sky/box", ES_Opaque, 1, 0));
    *S->mppSkyEffector = mEffectors.back();

    // Texture number by direction: rt +x, bk +y, lf -x, ft -y, up, dn.
    const struct { float fwd[3], up[3]; int face; const char* name; } views[] = {
        { { 1, 0, 0 }, { 0, 0, 1 }, 0, "rt" },  { { 0, 1, 0 }, { 0, 0, 1 }, 1, "bk" },
        { { -1, 0, 0 }, { 0, 0, 1 }, 2, "lf" }, { { 0, -1, 0 }, { 0, 0, 1 }, 3, "ft" },
        { { 0, 0, 1 }, { 1, 0, 0 }, 4, "up" },  { { 0, 0, -1 }, { 1, 0, 0 }, 5, "dn" },
    };
    for (const auto& v : views)
    {
        Draw(View(v.fwd, v.up), 0, true);
        Shot(mFrame, R->mnWidth, R->mnHeight, std::string("sky_") + v.name + ".png");
        const std::vector<int>& c = colours[v.face];
        ExpectNear(Centre(), { Shown(c[0]), Shown(c[1]), Shown(c[2]) }, 2, v.name);
    }

    // A face colour of one half, brightened by 1.5 while a flash shows.
    for (float& c : sky->mBorderColor)
        c = 0.5f;
    const auto& rt = views[0];
    for (int flags : { 0, 0x8 })
    {
        Draw(View(rt.fwd, rt.up), flags, true);
        float k = flags ? 0.75f : 0.5f;
        ExpectNear(Centre(), { Shown((int)(200 * k + 0.5f)), 0, 0 }, 3, flags ? "flash" : "half");
    }

    // With r_SkyFlat nothing is drawn.
    Draw(View(rt.fwd, rt.up), 0, true);
    std::vector<int> drawn = Centre();
    SetVariable("r_SkyFlat", "1");
    Draw(View(rt.fwd, rt.up), 0, true);
    EXPECT_NE(Centre(), drawn);
    EXPECT_EQ(Centre(), Pixel(5, 5));
}

// One cloud layer as the dome (ring 1 at 512 units out, ring 2 at 128, the
// layer 256 up): straight up the centre colour shows, not the top face
// (skipped while layers exist); 60 degrees up, between the rings, their
// colour. (Below the side faces' top edge the faces, drawn after the
// layers, cover the dome.)
TEST_F(DrawGLSkyDisplay, DomeShowsItsLayerColoursOverTheHiddenTopFace)
{
    std::vector<STexPic*> plain = GreyBox();
    DomeLayer("sky/dome", plain[1]);
    // The outer edge red, so the band between the rings shows the ring's.
    const float corner[4] = { 1, 0, 0, 1 };
    memcpy(S->mpSky->mLayers[0].mCorner, corner, sizeof corner);

    const float up[3] = { 0, 0, 1 }, north[3] = { 1, 0, 0 };
    Draw(View(up, north), 0, true);
    Shot(mFrame, R->mnWidth, R->mnHeight, "sky_dome.png");
    ExpectNear(Centre(), { 0, Shown(255), 0 }, 6, "dome centre");
    const float high[3] = { 0.5f, 0, 0.866f }, highUp[3] = { -0.866f, 0, 0.5f };
    Draw(View(high, highUp), 0, true);
    Shot(mFrame, R->mnWidth, R->mnHeight, "sky_dome_high.png");
    ExpectNear(Centre(), { 0, 0, Shown(255) }, 6, "between the rings");
}

// Three flares at positions 0, 0.5 and 1 of the line from the view's
// centre to the sun 20 degrees to the left, each adding its own colour
// where it is drawn; the cases that draw none leave the frame as it was.
TEST_F(DrawGLSkyDisplay, SunFlaresLieOnTheLineToTheSunUnlessHidden)
{
    SSunFlare flares[3] = {};
    const float locs[3] = { 0, 0.5f, 1 };
    for (int i = 0; i < 3; i++)
    {
        flares[i].mLoc = locs[i];
        flares[i].mScale = 0.05f;
        flares[i].mColor[i] = 0.5f;
        flares[i].mpTex = R->mpWhiteTex;
    }
    SSunFlareSet set{};
    set.mnFlares = 3;
    set.mpFlares = flares;
    const float fwd[3] = { 1, 0, 0 }, up[3] = { 0, 0, 1 };
    const float a = 20 * (float)M_PI / 180;
    auto sun = [&](float x, float y, float z) {
        float* L = S->mpLightDir;
        L[0] = x, L[1] = y, L[2] = z;
    };

    Draw(View(fwd, up), 0, false, nullptr);
    std::vector<unsigned char> plain = mFrame;
    sun(cosf(a), sinf(a), 0);
    *S->mpSunGlareFrame = -7;
    Draw(View(fwd, up), 0, false, &set);
    Shot(mFrame, R->mnWidth, R->mnHeight, "sunflares.png");
    EXPECT_NE(*S->mpSunGlareFrame, -7);
    EXPECT_NEAR(*S->mpSunGlare, cosf(a), 1e-4);
    const float S1[3] = { 5, 5 * tanf(a), 0 };
    const float pos[3][3] = { { 5, 0, 0 }, { 5, S1[1] / 2, 0 }, { 5, S1[1], 0 } };
    std::vector<int> bg = { plain[0], plain[1], plain[2] };
    for (int i = 0; i < 3; i++)
    {
        int x, y;
        Project(pos[i], &x, &y);
        ASSERT_TRUE(x > 0 && x < R->mnWidth && y > 0 && y < R->mnHeight);
        std::vector<int> p = Pixel(x, y);
        for (int c = 0; c < 3; c++)
            if (c == i)
                EXPECT_GT(p[c], bg[c] + 60) << "flare " << i;
            else
                EXPECT_EQ(p[c], bg[c]) << "flare " << i << " channel " << c;
    }
    EXPECT_EQ(Pixel(5, 5), bg);

    // The cases that draw nothing, and the traces that leave them shown.
    STexInfo skySurface{}, wall{};
    skySurface.flags = 4;
    const struct { const char* what; bool off; float L[3]; bool trace; float fraction; STexInfo* surface; bool shown; }
        cases[] = {
            { "r_SunFlares 0", true, { cosf(a), sinf(a), 0 }, false, 1, nullptr, false },
            { "sun behind", false, { -1, 0, 0 }, false, 1, nullptr, false },
            { "sun 80 degrees off", false, { 0.17f, 0.985f, 0 }, false, 1, nullptr, false },
            { "trace reaches the end", false, { cosf(a), sinf(a), 0 }, true, 1, nullptr, true },
            { "trace stops on the sky", false, { cosf(a), sinf(a), 0 }, true, 0.5f, &skySurface, true },
            { "trace stops on a wall", false, { cosf(a), sinf(a), 0 }, true, 0.5f, &wall, false },
            { "trace stops on no surface", false, { cosf(a), sinf(a), 0 }, true, 0.5f, nullptr, false },
        };
    for (const auto& c : cases)
    {
        SetVariable("r_SunFlares", c.off ? "0" : "1");
        sun(c.L[0], c.L[1], c.L[2]);
        gTraceAnswer = STrace{};
        gTraceAnswer.fraction = c.fraction;
        gTraceAnswer.surface = c.surface;
        S->mpServices->fnTrace = c.trace ? AnswerTrace : nullptr;
        *S->mpSunGlareFrame = -7;
        Draw(View(fwd, up), 0, false, &set);
        EXPECT_EQ(mFrame != plain, c.shown) << c.what;
        EXPECT_EQ(*S->mpSunGlareFrame != -7, c.shown) << c.what;
    }
}

// The lightning timer of a sky with a lightning stage: the first frame
// schedules the flash Delay seconds on, the frame that reaches it raises
// flag 0x4 with a distance in range and clears the schedule; while a flash
// flag is set nothing is scheduled.
TEST_F(DrawGLSkyDisplay, LightningTimerSchedulesAndTriggersTheFlash)
{
    GreyBox();
    SEffector* ef = S->NewEffector("sky/storm", ES_Opaque, 1, 0);
    mEffectors.push_back(ef);
    ef->mnFlags |= EF_LIGHTNING;
    *S->mppSkyEffector = ef;
    SLightning& l = *S->mpLightning;
    l.mDelayMin = l.mDelayMax = 2;
    l.mDistMin = 1000;
    l.mDistMax = 3000;
    const float fwd[3] = { 1, 0, 0 }, up[3] = { 0, 0, 1 };

    Draw(View(fwd, up), 0, true, nullptr, 10);
    EXPECT_FLOAT_EQ(l.mNextStrike, 12);
    EXPECT_EQ(S->mpFrameDef->mnFlags & 0x4, 0);
    Draw(View(fwd, up), 0, true, nullptr, 11.5f);
    EXPECT_FLOAT_EQ(l.mNextStrike, 12);
    EXPECT_EQ(S->mpFrameDef->mnFlags & 0x4, 0);
    Draw(View(fwd, up), 0, true, nullptr, 12);
    EXPECT_EQ(S->mpFrameDef->mnFlags & 0x4, 0x4);
    EXPECT_EQ(l.mNextStrike, 0);
    EXPECT_GE(l.mStrikeFrac, 0);
    EXPECT_LE(l.mStrikeFrac, 1);
    // The flash being shown (either flag): no new schedule.
    for (int flags : { 0x4, 0x8 })
    {
        Draw(View(fwd, up), flags, true, nullptr, 13);
        EXPECT_EQ(l.mNextStrike, 0) << flags;
    }
    Draw(View(fwd, up), 0, true, nullptr, 13);
    EXPECT_FLOAT_EQ(l.mNextStrike, 15);

    // Delay 2 to 10: each schedule lies between, and they differ.
    l.mDelayMax = 10;
    float first = 0, earliest = 1e9f, latest = 0;
    for (int i = 0; i < 20; i++)
    {
        l.mNextStrike = 0;
        Draw(View(fwd, up), 0, true, nullptr, 100);
        float delay = l.mNextStrike - 100;
        first = i ? first : delay;
        earliest = std::min(earliest, delay);
        latest = std::max(latest, delay);
    }
    EXPECT_GE(earliest, 2);
    EXPECT_LE(latest, 10);
    EXPECT_GT(latest - earliest, 1) << "the delay is not drawn at random (first " << first << ")";
}

// A layer drawn flat (its bit clear in the layer mask) is one white square
// under its texture, whatever the layer colours; its texture scrolls by
// the time times 0.05 times the layer's speed, so the centre straight up
// shows s = 4 (the repeat count) + the scroll's fraction: the red half at
// 0.25, the blue at 0.75.
TEST_F(DrawGLSkyDisplay, FlatLayerScrollsItsTextureWithTheTime)
{
    GreyBox();
    SSkyData* sky = S->mpSky;
    sky->mnLayersMask = 0;
    const float green[4] = { 0, 1, 0, 1 };
    for (float* c : { sky->mLayers[0].mPoint, sky->mLayers[0].mCorner, sky->mLayers[0].mSmoothCorner0,
                      sky->mLayers[0].mSmoothCorner1 })
        memcpy(c, green, sizeof green);
    STexPic* halves = Halves();
    SEffector* ef = S->NewEffector("sky/flat", ES_Opaque, 1, 0);
    mEffectors.push_back(ef);
    SEfPass* pass = S->AddPass(ef, 0x100, 1, &halves);
    pass->mCloudsDepth = 4096;
    pass->mCloudsSize = 4;      // stripes: s runs from 3 to 5 across the view
    pass->mCloudsSpeed = 1;
    *S->mppSkyEffector = ef;

    const float up[3] = { 0, 0, 1 }, north[3] = { 1, 0, 0 };
    struct Case
    {
        float            time;
        std::vector<int> colour;
    } cases[] = { { 5, { Shown(200), 0, 0 } }, { 15, { 0, 0, Shown(200) } }, { 25, { Shown(200), 0, 0 } } };
    for (const Case& c : cases)
    {
        Draw(View(up, north), 0, true, nullptr, c.time);
        Shot(mFrame, R->mnWidth, R->mnHeight, "sky_flat_" + std::to_string((int)c.time) + ".png");
        ExpectNear(Centre(), c.colour, 6, "time " + std::to_string(c.time));
    }
}

// r_ShowLines draws the dome's fans again as lines over the layer, in the
// near-white line colour; without it no pixel has that colour.
TEST_F(DrawGLSkyDisplay, ShowLinesOutlinesTheDomeFans)
{
    DomeLayer("sky/lines", GreyBox()[1]);
    const float up[3] = { 0, 0, 1 }, north[3] = { 1, 0, 0 };
    const int line = Shown(252);
    auto lines = [&] {
        int n = 0;
        for (int y = 0; y < R->mnHeight; y++)
            for (int x = 0; x < R->mnWidth; x++)
            {
                std::vector<int> p = Pixel(x, y);
                n += std::abs(p[0] - line) <= 2 && std::abs(p[1] - line) <= 2 && std::abs(p[2] - line) <= 2;
            }
        return n;
    };
    Draw(View(up, north), 0, true);
    EXPECT_EQ(lines(), 0);
    SetVariable("r_ShowLines", "1");
    Draw(View(up, north), 0, true);
    Shot(mFrame, R->mnWidth, R->mnHeight, "sky_lines.png");
    // The edges of the inner fan meet at the centre.
    EXPECT_GT(lines(), 300);
    ExpectNear(Centre(), { line, line, line }, 2, "the centre where the fan edges meet");
}

// The bolt while a flash shows (frame flag 0x8): a quad of each lightning
// pass at the flash distance along the flash direction, as wide as the
// distance across the view and 5 times the pass's height up and down, in
// sky space like the box. Distance 8000 ahead: it spans half the width
// either side of the centre (atan 0.5 of the 45 degrees) and a third of the
// half height (2000 / 8000 over tan 36.87 degrees).
TEST_F(DrawGLSkyDisplay, LightningBoltStandsAtTheFlashAcrossTheView)
{
    std::vector<STexPic*> plain = GreyBox();
    mEffectors.push_back(S->NewEffector("sky/storm", ES_Opaque, 1, 0));
    *S->mppSkyEffector = mEffectors.back();
    SEffector* bolt = S->NewEffector("sky/bolt", ES_Opaque, 1, 0);
    mEffectors.push_back(bolt);
    S->AddPass(bolt, 0x100, 1, &plain[1])->mCloudsDepth = 400;
    *S->mppLightningEffector = bolt;
    *S->mpFlashDist = 8000;
    S->mpFlashDir[0] = 1;
    S->mpFlashDir[1] = S->mpFlashDir[2] = 0;
    const float fwd[3] = { 1, 0, 0 }, up[3] = { 0, 0, 1 };
    const int   W = R->mnWidth, Hh = R->mnHeight, cx = W / 2, cy = Hh / 2;
    const std::vector<int> white = { Shown(255), Shown(255), Shown(255) };

    Draw(View(fwd, up), 0x8, true);
    Shot(mFrame, W, Hh, "sky_bolt.png");
    EXPECT_EQ(Centre(), white);
    for (int d : { -1, 1 })
    {
        EXPECT_EQ(Pixel(cx + d * (W / 4 - 6), cy), white) << "inside the edge " << d;
        EXPECT_NE(Pixel(cx + d * (W / 4 + 6), cy), white) << "outside the edge " << d;
        EXPECT_EQ(Pixel(cx, cy + d * (Hh / 6 - 6)), white) << "inside the end " << d;
        EXPECT_NE(Pixel(cx, cy + d * (Hh / 6 + 6)), white) << "past the end " << d;
    }
    // No flash shown, or the flash off to the side: no bolt ahead.
    Draw(View(fwd, up), 0, true);
    EXPECT_NE(Centre(), white);
    S->mpFlashDir[0] = 0;
    S->mpFlashDir[1] = 1;
    Draw(View(fwd, up), 0x8, true);
    EXPECT_NE(Centre(), white);
}

} // namespace
