// The generated arena drawn by the driver on Mesa: the level (built beside
// the test with flat light) loaded through slot 20 with the sample textures
// and effector scripts written here, fixed views rendered through slot 19 and
// read back through slot 45, the mean of a region of pixels against the
// manifest's mean texture colour through the gamma table times the lightmap.
#include "DrawGLSceneSupport.h"
#include "ArenaScript.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include "Engine/App/EngineMain.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/RendElements/RETerrain.h"
#include "RenderDll/Common/RendElements/RETree.h"
#include "System/Win32/SystemDriver.h"
#include "tools/NorvaTex/TerrainSample.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/Effector.h"
#include <strings.h>
#include <SDL.h>
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "Shared/Basic/NamedColor.h"
#include "TempDir.h"
#include "TestFile.h"
#include "tools/ImageWriters/ImageWriters.h"

namespace fs = std::filesystem;

namespace {

std::string Build()
{
    const char* build = getenv("NORVA_BUILD");
    return build ? build : "..";
}

bool Manifest(const std::string& name, int rgb[3])
{
    std::istringstream in(ReadFile(Build() + "/tools/TextureSet.txt"));
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream f(line);
        std::string n, form;
        int w, h, a;
        if (f >> n >> form >> w >> h >> rgb[0] >> rgb[1] >> rgb[2] >> a && n == name)
            return true;
    }
    return false;
}

class DrawGLArena : public testing::Test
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
    std::string              mTexPath, mEfPath, mMapsPath, mModelsPath;
    char                     mTexBuf[MAX_SYSPATH] = "", mTerrBuf[MAX_SYSPATH] = "";
    CTempDir                 mDir{ "norva-arena-" };
    std::vector<unsigned char> mFrame;
    // The level and its scripts: the flat arena with the scripts written
    // here, or a sample level with the sample scripts.
    std::string              mLevel = "arena_flat.nlv";
    bool                     mbSampleLevel = false;
    // The pbuffer switch while the level loads (null: as it stands).
    const char*              mpPbuffer = nullptr;

    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
        ASSERT_NE(H, nullptr);
        ASSERT_NE(S, nullptr);
        gpSystem = &mSystem;
        RegisterVideoVariables();
    }

    // Opens the driver over effector scripts of our own.
    void Open(bool floorLayer, const char* overbrightBits = nullptr, const std::string& extra = "")
    {
        mEfPath = mDir / "Effectors";
        fs::create_directories(mEfPath);
        for (const char* f : { "System.nes", "Fonts.nes" })
            fs::copy_file(Build() + "/Data/Effectors/" + f, mEfPath + "/" + f, fs::copy_options::overwrite_existing);
        if (mbSampleLevel)
            for (const char* f : { "Levels.nes", "Models.nes" })
                fs::copy_file(Build() + "/Data/Effectors/" + f, mEfPath + "/" + f, fs::copy_options::overwrite_existing);
        else
            WriteFile(mEfPath + "/Levels.nes", LevelScript(floorLayer, extra));
        mEfPath += "/";
        FillTestServices(&mServices);
        // Buffers of the engine's path size: the terrain switches the
        // textures folder to the terrains folder in place while it loads.
        mTexPath = Build() + "/Data/Textures/";
        snprintf(mTexBuf, sizeof mTexBuf, "%s", mTexPath.c_str());
        snprintf(mTerrBuf, sizeof mTerrBuf, "%s/Data/Terrains/", Build().c_str());
        mServices.szTexturesPath = mTexBuf;
        mServices.szTerrainsPath = mTerrBuf;
        mServices.szEffectorsPath = const_cast<char*>(mEfPath.c_str());
        mMapsPath = Build() + (mbSampleLevel ? "/tests/Data/Maps/" : "/tests/integration/DrawGL/levels/");
        mServices.szMapsPath = const_cast<char*>(mMapsPath.c_str());
        mModelsPath = Build() + "/Data/Models/";
        mServices.szModelsPath = const_cast<char*>(mModelsPath.c_str());
        snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "DrawGL.auto");
        mpRender = DrawGLModule().mpConstruct(1, mArgv, &mServices);
        ASSERT_NE(mpRender, nullptr);
        R = H->Renderer();
        // Uncompressed textures, so that texels keep the manifest colours.
        SetVariable("r_CompressTextures", "0");
        if (mpPbuffer)
            SetVariable("GL_ARB_pbuffer", mpPbuffer);
        ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
        SetVariable("r_SkyFlat", "1");
        SetVariable("r_SkyColor", "Blue");
        if (overbrightBits)
            SetVariable("r_MapOverbrightBits", overbrightBits);
        ASSERT_NE(mpRender->mfLoadModel(mLevel.c_str(), 0), nullptr) << mSystem.mText;
        ASSERT_NE(*S->mppWorld, nullptr);
    }

    void Close()
    {
        if (!mpRender)
            return;
        mpRender->mfClose(0);
        delete mpRender;
        mpRender = nullptr;
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << mSystem.mText.substr(mSystem.mText.size() > 3000 ? mSystem.mText.size() - 3000 : 0);
        Close();
        for (const char* v : { "r_SkyFlat", "r_SkyColor", "gl_Primitives", "r_CompressTextures", "r_MapOverbrightBits",
                               "GL_ARB_pbuffer" })
            if (CVariable* var = FindVariable(v))
                SetVariable(v, var->mpDefault);
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }

    // One frame from the origin with the angles, read back top row first.
    void Render(float x, float y, float z, float pitch, float yaw, SDLight* lights = nullptr, int nLights = 0,
                float* styles = nullptr, SRenderEntity** entities = nullptr, int nEntities = 0, float time = 1.5f)
    {
        SFrameDef f{};
        f.mnWidth = R->mnWidth;
        f.mnHeight = R->mnHeight;
        f.mFovX = 90;
        f.mFovY = 73.74f;
        f.mOrigin[0] = x;
        f.mOrigin[1] = y;
        f.mOrigin[2] = z;
        f.mAngles[0] = pitch;
        f.mAngles[1] = yaw;
        f.mTime = time;
        f.mpEntities = entities;
        f.mnNumEntities = nEntities;
        f.mpDLights = lights;
        f.mnNumDLights = nLights;
        f.mpLightStyles = styles;
        ASSERT_EQ(mpRender->mfLock(0, 0, time, time), 1);
        mpRender->mfRenderFrame(&f);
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
    // The mean colour of the centre's square of side pixels (0: the frame).
    std::vector<int> Mean(int side = 0) const
    {
        int x0 = side ? (R->mnWidth - side) / 2 : 0, y0 = side ? (R->mnHeight - side) / 2 : 0;
        int x1 = side ? x0 + side : R->mnWidth, y1 = side ? y0 + side : R->mnHeight;
        double sum[3] = { 0, 0, 0 };
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                for (int c = 0; c < 3; c++)
                    sum[c] += Pixel(x, y)[c];
        double n = (double)(x1 - x0) * (y1 - y0);
        return { (int)(sum[0] / n + 0.5), (int)(sum[1] / n + 0.5), (int)(sum[2] / n + 0.5) };
    }

    // A texture colour as the frame shows it, times a lightmap value.
    std::vector<int> Lit(const int rgb[3], int lm = 255) const
    {
        bool           hw = (R->mnDeviceFlags & RFT_HWGAMMA) != 0;
        const uint8_t* g = R->mGLC.mGammaTable;
        std::vector<int> out;
        for (int c = 0; c < 3; c++)
            out.push_back(hw ? g[(rgb[c] * lm + 127) / 255] : (g[rgb[c]] * lm + 127) / 255);
        return out;
    }

    // The flat light of the generator (80) shifted up by the map's overbright
    // bits, the hue kept when it passes 255.
    int FlatLight() const
    {
        CVariable* bits = FindVariable("r_MapOverbrightBits");
        int        v = 80 << (bits ? bits->mnValue : 2);
        return v > 255 ? 255 : v;
    }
};

void ExpectNear(const std::vector<int>& got, const std::vector<int>& want, int tol, const char* what)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t c = 0; c < got.size(); c++)
        EXPECT_NEAR(got[c], want[c], tol) << what << " channel " << c;
}

TEST_F(DrawGLArena, SkyWallsAndFloorHaveTheirColours)
try
{
    Open(false);
    int wall[3], floor[3];
    ASSERT_TRUE(Manifest("base/wall", wall));
    ASSERT_TRUE(Manifest("base/floor", floor));
    float sky[4];
    ParseColor("Blue", sky);
    bool hw = (R->mnDeviceFlags & RFT_HWGAMMA) != 0;
    std::vector<int> clear;
    for (int c = 0; c < 3; c++)
        clear.push_back(hw ? R->mGLC.mGammaTable[(int)(sky[c] * 255)] : (int)(sky[c] * 255));

    // Up into the hall's open sky.
    Render(0, 0, 200, -90, 0);
    ExpectNear(Centre(), clear, 1, "sky");
    // The wall over the east corridor's door (bricks: the mean of a few).
    Render(0, 0, 250, 0, 0);
    ExpectNear(Mean(100), Lit(wall, FlatLight()), 10, "wall");
    // The floor beside the centre platform fills the frame (tiles).
    Render(250, 250, 150, 90, 0);
    ExpectNear(Mean(), Lit(floor, FlatLight()), 6, "floor");
    std::vector<unsigned char> plain = mFrame;
    // Every submission mode draws the same picture.
    for (const char* mode : { "1", "3" })
    {
        SetVariable("gl_Primitives", mode);
        Render(250, 250, 150, 90, 0);
        int differ = 0, worst = 0;
        for (size_t i = 0; i < plain.size(); i++)
            if (mFrame[i] != plain[i])
                differ++, worst = std::max(worst, std::abs((int)mFrame[i] - (int)plain[i]));
        EXPECT_TRUE(mFrame == plain) << "gl_Primitives " << mode << ": " << differ << " bytes differ, by up to " << worst;
    }
    SetVariable("gl_Primitives", "0");

    // A dynamic light over the floor brightens it round the light only.
    SDLight light{};
    light.mOrigin[0] = 250;
    light.mOrigin[1] = 250;
    light.mOrigin[2] = 16;
    light.mColor[0] = light.mColor[1] = light.mColor[2] = 1;
    light.mRadius = 120;
    std::vector<int> base = Mean(16);
    Render(250, 250, 150, 90, 0, &light, 1);
    std::vector<int> lit = Mean(16);
    for (int c = 0; c < 3; c++)
        EXPECT_GT(lit[c], base[c] + 10) << "lit floor channel " << c;
    ExpectNear(Pixel(5, 5), std::vector<int>(plain.begin() + 5 * 4 + 5 * R->mnWidth * 4,
                                             plain.begin() + 5 * 4 + 5 * R->mnWidth * 4 + 3), 0, "far corner");
}
catch (const char* text)
{
    FAIL() << text;
}

TEST_F(DrawGLArena, FloorLayerAddsItsColour)
try
{
    Open(true);
    int floor[3], night[3];
    ASSERT_TRUE(Manifest("base/floor", floor));
    ASSERT_TRUE(Manifest("sky/night", night));
    Render(250, 250, 150, 90, 0);
    // Added in the frame: with the hardware ramp the frame holds the raw
    // sum and the read-back applies the gamma table to it.
    bool           hw = (R->mnDeviceFlags & RFT_HWGAMMA) != 0;
    const uint8_t* g = R->mGLC.mGammaTable;
    int            lm = FlatLight();
    std::vector<int> want;
    for (int c = 0; c < 3; c++)
        want.push_back(hw ? g[std::min(255, (floor[c] * lm + 127) / 255 + night[c])]
                          : std::min(255, (g[floor[c]] * lm + 127) / 255 + g[night[c]]));
    ExpectNear(Mean(), want, 6, "floor with its layer");
}
catch (const char* text)
{
    FAIL() << text;
}

// The arena's switchable light (style 33) lights a patch of the lightmap of
// the first face it reaches; the frame's style colours redraw that patch of
// the block when the face is in view, up and back, twice in a row, summed
// off screen in a pbuffer or, with the pbuffer switched off, on the
// processor. (With flat light every face samples its block's middle,
// outside the patch, so the read-back is of the block itself.)
class DrawGLArenaStyles : public DrawGLArena, public testing::WithParamInterface<bool>
{
protected:
    bool            mbOffScreen = false;
    const SLightStyle* mpPatch = nullptr;
    STexPic*        mpBlock = nullptr;
    float           mEye[3] = {}, mPitch = 0, mYaw = 0;
    std::vector<uint8_t> mTexels = std::vector<uint8_t>(128 * 128 * 4);
    int             mPx = 0, mPy = 0, mOx = 0, mOy = 0;     // in the patch, outside it

    // Opens the level and finds the first face lit by style 33, its patch,
    // its lightmap block, and a view in front of the face's middle.
    void OpenStyled()
    {
        mbOffScreen = GetParam();
        mpPbuffer = mbOffScreen ? "1" : "0";
        // Without overbright bits the flat light stays below 255, leaving
        // room for the style's texels.
        Open(false, "0");
        if (HasFatalFailure())
            return;
        CModelBsp* world = *S->mppWorld;
        SSurface*  styled = nullptr;
        for (int i = 0; i < world->mNumSurfaces && !styled; i++)
        {
            SSurface& sf = world->mSurfaces.mpData[i];
            if (sf.numstyles > 0 && sf.firststyle && sf.firststyle[0].style == 33 && sf.element &&
                sf.element->mnKind == eRE_BspFace)
                styled = &sf;
        }
        ASSERT_NE(styled, nullptr) << "the arena has no face lit by style 33";
        const SLightStyle& patch = *(mpPatch = &styled->firststyle[0]);
        ASSERT_TRUE(patch.x >= 0 && patch.y >= 0 && patch.width > 2 && patch.height > 2 &&
                    patch.x + patch.width <= 128 && patch.y + patch.height <= 128);
        ASSERT_GE(styled->lightmap, 0);
        mpBlock = S->mpLightmaps[styled->lightmap];
        ASSERT_NE(mpBlock, nullptr);
        auto* face = static_cast<CREBspFace*>(styled->element);
        float mid[3] = {};
        face->mfGetCenter(mid);
        const float* n = face->mPlane.normal;
        for (int c = 0; c < 3; c++)
            mEye[c] = mid[c] + 48 * n[c];
        mYaw = std::atan2(-n[1], -n[0]) * 180.0f / (float)M_PI;
        mPitch = std::asin(std::max(-1.0f, std::min(1.0f, n[2]))) * 180.0f / (float)M_PI;
        mPx = patch.x + patch.width / 2;
        mPy = patch.y + patch.height / 2;
        mOx = patch.x + patch.width + 8 < 128 ? patch.x + patch.width + 8 : 0;
        mOy = patch.x + patch.width + 8 < 128 ? mPy : patch.y + patch.height + 8;
    }
    // A frame from the view with the style colours, then the lightmap block
    // read back from the driver.
    void RenderAndReadBlock(float* styles)
    {
        Render(mEye[0], mEye[1], mEye[2], mPitch, mYaw, nullptr, 0, styles);
        auto getTexImage = reinterpret_cast<void(APIENTRY*)(GLenum, GLint, GLenum, GLenum, GLvoid*)>(
            SDL_GL_GetProcAddress("glGetTexImage"));
        auto bind = reinterpret_cast<void(APIENTRY*)(GLenum, GLuint)>(SDL_GL_GetProcAddress("glBindTexture"));
        ASSERT_TRUE(getTexImage && bind);
        ASSERT_EQ(mpRender->mfLock(0, 0, 1.5f, 1.5f), 1);
        bind(GL_TEXTURE_2D, mpBlock->mnGLName);
        getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, mTexels.data());
        H->BindGLTexture(0);
        bind(GL_TEXTURE_2D, 0);
        mpRender->mfUnLock();
    }
    std::vector<int> At(int x, int y) const
    {
        const uint8_t* p = &mTexels[((size_t)y * 128 + x) * 4];
        return { p[0], p[1], p[2] };
    }
    // The patch's middle lit by the static light and its style at k: the
    // static light plus k times the patch's texels, scaled down together on
    // the processor when a channel passes 255, cut there off screen.
    std::vector<int> Styled(const std::vector<int>& still, float k) const
    {
        const SLightStyle& patch = *mpPatch;
        const unsigned char* d = patch.data + ((size_t)(mPy - patch.y) * patch.width + (mPx - patch.x)) * 3;
        float sum[3], top = 0;
        for (int c = 0; c < 3; c++)
            top = std::max(top, sum[c] = still[c] + k * d[c]);
        std::vector<int> want;
        for (int c = 0; c < 3; c++)
            want.push_back((int)(top <= 255 ? sum[c] : mbOffScreen ? std::min(sum[c], 255.0f) : sum[c] * 255 / top));
        return want;
    }
};

// The styled patch drawn up and back, twice in a row, summed off screen in
// a pbuffer or, with the pbuffer switched off, on the processor.
TEST_P(DrawGLArenaStyles, StyleColoursOfTheFrameRedrawTheStyledPatch)
try
{
    OpenStyled();
    if (HasFatalFailure())
        return;
    std::vector<float> styles(NUM_LIGHT_STYLES * 4, 0.0f);
    RenderAndReadBlock(styles.data());
    std::vector<int> still = At(mOx, mOy);
    EXPECT_EQ(At(mPx, mPy), still) << "style off: the patch holds the static light";

    // Full on. Twice: the second sum starts from the static light again.
    EXPECT_EQ(mpBlock->mnFlags & FT_STYLED, 0u);
    styles[33 * 4] = styles[33 * 4 + 1] = styles[33 * 4 + 2] = 1.0f;
    const std::vector<int> want = Styled(still, 1);
    EXPECT_NE(want, still);
    for (int round = 0; round < 2; round++)
    {
        SCOPED_TRACE(round);
        RenderAndReadBlock(styles.data());
        ExpectNear(At(mPx, mPy), want, 1, "style on");
        EXPECT_EQ(At(mOx, mOy), still) << "outside the patch";
        EXPECT_EQ((mpBlock->mnFlags & FT_STYLED) != 0, mbOffScreen) << "the off-screen pass marks the lightmap";
    }

    styles[33 * 4] = styles[33 * 4 + 1] = styles[33 * 4 + 2] = 0.0f;
    RenderAndReadBlock(styles.data());
    EXPECT_EQ(At(mPx, mPy), still) << "style off again";
}
catch (const char* text)
{
    FAIL() << text;
}

// The whole road of a level's style: the driver's services set "|1|0.25|"
// on style 33, a new game copies it into the game's table, the client
// game's evaluation at each tenth of a second writes the colour table the
// scene hands the driver, and the patch follows: full, a quarter, full, a
// quarter. The server's pattern replaces only the game's style; the next
// new game brings the level's back.
TEST_P(DrawGLArenaStyles, ALevelStyleReachesThePatchThroughTheClientGame)
try
{
    OpenStyled();
    if (HasFatalFailure())
        return;
    CClientGame& g = gcCLG;
    g.mfInit();
    ASSERT_EQ(gScene.mpLightStyles, &g.mLightStyles[0][0]);
    mServices.fnSetLightStyle(33, "|1|0.25|");
    g.mfNewGame();
    std::vector<float> off(NUM_LIGHT_STYLES * 4, 0.0f);
    RenderAndReadBlock(off.data());
    const std::vector<int> still = At(mOx, mOy);
    auto step = [&](float t) {
        g.mPrevTime = g.mTime;
        g.mTime = t;
        g.mfAddLightStyles();
        RenderAndReadBlock(gScene.mpLightStyles);
    };
    for (int k = 0; k < 4; k++)
    {
        SCOPED_TRACE(k);
        // Two frames within the tenth show the same.
        for (float within : { 0.02f, 0.07f })
        {
            step(2 + 0.1f * k + within);
            ExpectNear(At(mPx, mPy), Styled(still, k % 2 ? 0.25f : 1), 3, "styled patch");
            EXPECT_EQ(At(mOx, mOy), still) << "outside the patch";
        }
    }
    // The server's pattern (message 7) for the game's style only.
    gClientLink.mpfnSetLightStyle(33, "|0|");
    step(3.02f);
    ExpectNear(At(mPx, mPy), still, 1, "the server's dark style");
    g.mfNewGame();
    step(3.22f);
    ExpectNear(At(mPx, mPy), Styled(still, 1), 3, "the level's style again");
    mServices.fnSetLightStyle(33, "");
    g.mfNewGame();
}
catch (const char* text)
{
    FAIL() << text;
}

INSTANTIATE_TEST_SUITE_P(Passes, DrawGLArenaStyles, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "OffScreen" : "Processor"; });

} // namespace

namespace {

// A glow sprite and a one-particle spray before the wall over the east
// door; the frame is written as a PNG into $NORVA_SHOT_DIR when it is set.
const char* const kEffectScripts =
    ".Effector 'fx/glow'\n(\n  Orient '1' { Y = \"0 0 1\" }\n"
    "  ClientEffect 'PolyBlend' { Scale = 20  Orients = 1 }\n"
    "  Layer { Map = $Whiteimage  Blend = \"ONE ONE\"  rgbGen = FromClient }\n)\n"
    ".Effector 'fx/farglow'\n(\n  Orient '1' { Y = \"0 0 1\" }\n"
    "  ClientEffect 'PolyBlend' { Scale = -2  Orients = 1 }\n"
    "  Layer { Map = $Whiteimage  Blend = \"ONE ONE\"  rgbGen = FromClient }\n)\n"
    ".Effector 'fx/fadeglow'\n(\n  Orient '1' { Y = \"0 0 1\" }\n"
    "  ClientEffect 'PolyBlend' { Scale = 20  Orients = 1  AlphaStyle 'Decay' (1 0 2) }\n"
    "  Layer { Map = $Whiteimage  Blend = \"SRC_ALPHA ONE_MINUS_SRC_ALPHA\"  rgbGen = FromClient  AlphaGen = FromClient }\n)\n"
    ".Effector 'fx/spray'\n(\n"
    "  ClientEffect 'ParticleSpray' { Emits = 1  VarEmits = 0  TotalParticles = 1\n"
    "    Particle { Polygons  Size = 40  Speed = 0  VarSpeed = 0  Life = 1000  VarLife = 0  Force = \"0 0 0\"\n"
    "      StartColor = \"1 0 0 1\"  VarStartColor = \"0 0 0 0\"  EndColor = \"1 0 0 1\"  VarEndColor = \"0 0 0 0\" } }\n"
    "  Layer { Map = $Whiteimage  Blend = \"ONE ONE\"  rgbGen = FromClient }\n)\n";

// One red particle drawn as a point of 8 pixels, and one moving sideways
// drawn as a line of width 4 from where it was to where it is.
const char* const kPointLineScripts =
    ".Effector 'fx/points'\n(\n"
    "  ClientEffect 'ParticleSpray' { Emits = 1  VarEmits = 0  TotalParticles = 1\n"
    "    Particle { Points  Size = 8  Speed = 0  VarSpeed = 0  Life = 1000  VarLife = 0  Force = \"0 0 0\"\n"
    "      StartColor = \"1 0 0 1\"  VarStartColor = \"0 0 0 0\"  EndColor = \"1 0 0 1\"  VarEndColor = \"0 0 0 0\" } }\n"
    "  Layer { Map = $Whiteimage  Blend = \"ONE ONE\"  rgbGen = FromClient }\n)\n"
    ".Effector 'fx/lines'\n(\n"
    "  ClientEffect 'ParticleSpray' { Emits = 1  VarEmits = 0  TotalParticles = 1\n"
    "    Particle { Lines  Size = 4  Yaw = 90  VarYaw = 0  Pitch = 0  VarPitch = 0  Speed = 100  VarSpeed = 0\n"
    "      Life = 1000  VarLife = 0  Force = \"0 0 0\"\n"
    "      StartColor = \"1 0 0 1\"  VarStartColor = \"0 0 0 0\"  EndColor = \"1 0 0 1\"  VarEndColor = \"0 0 0 0\" } }\n"
    "  Layer { Map = $Whiteimage  Blend = \"ONE ONE\"  rgbGen = FromClient }\n)\n";

void Shot(const std::vector<unsigned char>& rgba, int w, int h, const char* name)
{
    const char* dir = getenv("NORVA_SHOT_DIR");
    if (!dir)
        return;
    Bytes rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), { rgba[i], rgba[i + 1], rgba[i + 2] });
    WriteFile(std::string(dir) + "/" + name, [&] {
        Bytes png = WritePng(w, h, 2, 8, rgb);
        return std::string(png.begin(), png.end());
    }());
}

} // namespace

// Sprays of points and of lines before the wall over the east door go to
// the driver's particle drawing: the point is a square of its size at the
// spray's place, the line a band of its width along the particle's way;
// only red is added, nothing beyond them changes.
TEST_F(DrawGLArena, PointAndLineSpraysDrawTheirParticles)
try
{
    Open(false, nullptr, kPointLineScripts);
    Render(0, 0, 250, 0, 0);
    std::vector<unsigned char> plain = mFrame;
    struct SCase
    {
        const char* name;
        int         minWide, maxWide, maxTall;     // the red pixels' extent
    } cases[] = {
        { "fx/points", 6, 10, 10 },
        // From the spray's place sideways (to the left, +y), within the
        // frame's left half.
        { "fx/lines", 15, 322, 6 },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SRenderEntity spray = {};
        spray.mnFlags = RF_EFFECTONLY;
        spray.mAxes[0][0] = spray.mAxes[1][1] = spray.mAxes[2][2] = 1;
        spray.mOrigin[0] = 150;
        spray.mOrigin[2] = 250;
        spray.mpEffector = mpRender->mfEfForName(c.name, -1, 6, 0);
        ASSERT_TRUE(spray.mpEffector && spray.mpEffector->mpClientEffect);
        spray.mpEffector = mpRender->mfCloneEf(spray.mpEffector);
        SRenderEntity* ents[2] = { nullptr, &spray };
        Render(0, 0, 250, 0, 0, nullptr, 0, nullptr, ents, 2, 1.6f);
        Render(0, 0, 250, 0, 0, nullptr, 0, nullptr, ents, 2, 1.7f);
        Shot(mFrame, R->mnWidth, R->mnHeight, (std::string(c.name + 3) + ".png").c_str());
        int x0 = R->mnWidth, x1 = -1, y0 = R->mnHeight, y1 = -1, other = 0;
        for (int y = 0; y < R->mnHeight; y++)
            for (int x = 0; x < R->mnWidth; x++)
            {
                size_t i = ((size_t)y * R->mnWidth + x) * 4;
                if (mFrame[i] == plain[i] && mFrame[i + 1] == plain[i + 1] && mFrame[i + 2] == plain[i + 2])
                    continue;
                if (mFrame[i] <= plain[i] || mFrame[i + 1] != plain[i + 1] || mFrame[i + 2] != plain[i + 2])
                {
                    other++;
                    continue;
                }
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        EXPECT_EQ(other, 0);
        ASSERT_GE(x1, 0) << "nothing drawn";
        EXPECT_GE(x1 - x0 + 1, c.minWide);
        EXPECT_LE(x1 - x0 + 1, c.maxWide);
        EXPECT_LE(y1 - y0 + 1, c.maxTall);
        // Around the frame's middle row, from its middle column out.
        EXPECT_LE(y0, R->mnHeight / 2 + 1);
        EXPECT_GE(y1, R->mnHeight / 2 - 1);
        EXPECT_LE(x0, R->mnWidth / 2 + 1);
        EXPECT_GE(x1, R->mnWidth / 2 - 1);
    }
}
catch (const char* text)
{
    FAIL() << text;
}

TEST_F(DrawGLArena, GlowAndSprayDrawBeforeTheWall)
try
{
    Open(false, nullptr, kEffectScripts);
    Render(0, 0, 250, 0, 0);
    std::vector<int> plain = Centre();
    std::vector<unsigned char> before = mFrame;

    SRenderEntity glow = {}, spray = {};
    for (SRenderEntity* e : { &glow, &spray })
    {
        e->mnFlags = RF_EFFECTONLY;
        e->mAxes[0][0] = e->mAxes[1][1] = e->mAxes[2][2] = 1;
        e->mOrigin[0] = 150;
        e->mOrigin[2] = 250;
    }
    glow.mpEffector = mpRender->mfEfForName("fx/glow", -1, 6, 0);
    spray.mpEffector = mpRender->mfEfForName("fx/spray", -1, 6, 0);
    ASSERT_TRUE(glow.mpEffector && glow.mpEffector->mpClientEffect);
    ASSERT_TRUE(spray.mpEffector && spray.mpEffector->mpClientEffect);
    // Each entity draws its own copy of the spray.
    spray.mpEffector = mpRender->mfCloneEf(spray.mpEffector);

    // The glow: a white square of half size 20 added over the wall.
    SRenderEntity* ents[2] = { nullptr, &glow };
    Render(0, 0, 250, 0, 0, nullptr, 0, nullptr, ents, 2);
    Shot(mFrame, R->mnWidth, R->mnHeight, "glow.png");
    std::vector<int> lit = Centre();
    for (int c = 0; c < 3; c++)
        EXPECT_GT(lit[c], plain[c]) << "channel " << c;
    EXPECT_TRUE(Pixel(5, 5) == std::vector<int>(before.begin() + (5 * R->mnWidth + 5) * 4,
                                                 before.begin() + (5 * R->mnWidth + 5) * 4 + 3));

    // The spray: one red particle covering its quad, no other colour added.
    ents[1] = &spray;
    Render(0, 0, 250, 0, 0, nullptr, 0, nullptr, ents, 2, 1.6f);
    Shot(mFrame, R->mnWidth, R->mnHeight, "spray.png");
    std::vector<int> red = Centre();
    EXPECT_GT(red[0], plain[0]);
    EXPECT_EQ(red[1], plain[1]);
    EXPECT_EQ(red[2], plain[2]);
}
catch (const char* text)
{
    FAIL() << text;
}

// A glow of negative scale keeps its size on screen: its half size is a
// fifth of its distance (Scale -2), 64 pixels at a 90-degree view 640 wide,
// whether it stands 100 or 200 ahead (a fixed scale would halve).
TEST_F(DrawGLArena, ANegativelyScaledGlowKeepsItsSizeOnScreen)
try
{
    Open(false, nullptr, kEffectScripts);
    Render(0, 0, 250, 0, 0);
    std::vector<unsigned char> before = mFrame;
    ASSERT_EQ(R->mnWidth, 640);
    SRenderEntity glow = {};
    glow.mnFlags = RF_EFFECTONLY;
    glow.mAxes[0][0] = glow.mAxes[1][1] = glow.mAxes[2][2] = 1;
    glow.mOrigin[2] = 250;
    glow.mpEffector = mpRender->mfEfForName("fx/farglow", -1, 6, 0);
    ASSERT_TRUE(glow.mpEffector && glow.mpEffector->mpClientEffect);
    SRenderEntity* ents[2] = { nullptr, &glow };
    for (float ahead : { 100.0f, 200.0f })
    {
        SCOPED_TRACE("ahead " + std::to_string(ahead));
        glow.mOrigin[0] = ahead;
        Render(0, 0, 250, 0, 0, nullptr, 0, nullptr, ents, 2);
        // The changed run of the centre row and of the centre column.
        auto run = [&](bool row) {
            int n = 0;
            for (int k = 0; k < (row ? R->mnWidth : R->mnHeight); k++)
            {
                int x = row ? k : R->mnWidth / 2, y = row ? R->mnHeight / 2 : k;
                size_t at = ((size_t)y * R->mnWidth + x) * 4;
                n += mFrame[at] != before[at] || mFrame[at + 1] != before[at + 1];
            }
            return n;
        };
        // Both axes show 320 pixels per unit of tangent (fov 90 x 73.74).
        EXPECT_NEAR(run(true), 128, 3);
        EXPECT_NEAR(run(false), 128, 3);
    }
}
catch (const char* text)
{
    FAIL() << text;
}

// A glow whose alpha decays from 1 to 0 over two seconds covers the wall
// half with its colour (252) a second after it appeared, not at all after two.
TEST_F(DrawGLArena, AGlowsAlphaDecaysOverItsTime)
try
{
    Open(false, nullptr, kEffectScripts);
    Render(0, 0, 250, 0, 0, nullptr, 0, nullptr, nullptr, 0, 12.0f);
    std::vector<int> plain = Centre();
    SRenderEntity glow = {};
    glow.mnFlags = RF_EFFECTONLY;
    glow.mAxes[0][0] = glow.mAxes[1][1] = glow.mAxes[2][2] = 1;
    glow.mOrigin[0] = 150;
    glow.mOrigin[2] = 250;
    glow.mTime.mStartTime = 10;
    glow.mpEffector = mpRender->mfEfForName("fx/fadeglow", -1, 6, 0);
    ASSERT_TRUE(glow.mpEffector && glow.mpEffector->mpClientEffect);
    SRenderEntity* ents[2] = { nullptr, &glow };
    Render(0, 0, 250, 0, 0, nullptr, 0, nullptr, ents, 2, 11.0f);
    std::vector<int> half = Centre();
    Render(0, 0, 250, 0, 0, nullptr, 0, nullptr, ents, 2, 12.5f);
    std::vector<int> gone = Centre();
    for (int c = 0; c < 3; c++)
    {
        EXPECT_NEAR(half[c], (252 + plain[c]) / 2.0, 4) << "channel " << c;
        EXPECT_EQ(gone[c], plain[c]) << "channel " << c;
    }
}
catch (const char* text)
{
    FAIL() << text;
}

// The pool's water as a water procedure of the texture's 128 x 128 with a
// phong highlight (a displacement alone shows little on the sample water): two
// frames a simulated frame apart differ over the pool, and with
// r_TexProcedures 0 they do not.
TEST_F(DrawGLArena, WaterProcedureRipplesThePool)
try
{
    Open(false, nullptr,
         "Water:  TexProcedure 'WaterPhong::fx/pool' { USize = 128  VSize = 128  WaveAmplitude = 255  FrameRate = 15 "
         "BumpMapLight = 40  BumpMapAngle = 20  PhongRange = 160  PhongSize = 120 "
         "Drop 'RainDrops' { Size = 32  Depth = 250 }  Drop 'PhaseSpot' { X = 64  Y = 64  Speed = 20 } }  "
         "Layer { Map = liquids/water  Procedure = fx/pool  Blend = \"SRC_ALPHA ONE_MINUS_SRC_ALPHA\"  AlphaGen 'Fixed' = 0.6 }\n");
    EXPECT_EQ(mSystem.mText.find("size not correspond"), std::string::npos) << mSystem.mText;
    std::vector<std::vector<unsigned char>> frames;
    for (float t : { 2.0f, 2.07f, 2.14f })
    {
        Render(-256, -880, 100, 90, 0, nullptr, 0, nullptr, nullptr, 0, t);
        frames.push_back(mFrame);
    }
    Shot(frames[1], R->mnWidth, R->mnHeight, "pool.png");
    EXPECT_NE(frames[1], frames[2]);
    SetVariable("r_TexProcedures", "0");
    Render(-256, -880, 100, 90, 0, nullptr, 0, nullptr, nullptr, 0, 2.21f);
    std::vector<unsigned char> frozen = mFrame;
    Render(-256, -880, 100, 90, 0, nullptr, 0, nullptr, nullptr, 0, 2.28f);
    EXPECT_EQ(frozen, mFrame);
    SetVariable("r_TexProcedures", "1");
}
catch (const char* text)
{
    FAIL() << text;
}

// ---------------------------------------------------------------- the effects level

namespace {

// The sample effects level with the sample scripts: walls drawn by the
// water, sparks and glass procedures, two coronas (one behind a pillar), the
// sun's box under the sky.
class DrawGLEffects : public DrawGLArena
{
protected:
    void SetUp() override
    {
        DrawGLArena::SetUp();
        mLevel = "effects.nlv";
        mbSampleLevel = true;
    }

    // The surfaces whose texture-info names the effector.
    std::vector<SSurface*> Surfaces(const char* name) const
    {
        std::vector<SSurface*> out;
        CModelBsp* w = *S->mppWorld;
        for (int i = 0; w && i < w->mNumSurfaces; i++)
        {
            SSurface* s = &w->mSurfaces.mpData[i];
            if (s->texinfo && s->texinfo->name && !strcasecmp(s->texinfo->name, name))
                out.push_back(s);
        }
        return out;
    }

    // The procedure of the first layer of the named wall's effector.
    CTexProcedure* Procedure(const char* name) const
    {
        for (SSurface* s : Surfaces(name))
            if (s->effector && s->effector->mPasses.mnUse && s->effector->mPasses.mpData[0].mLayers.mnUse)
                return s->effector->mPasses.mpData[0].mLayers.mpData[0]->mpProcedure;
        return nullptr;
    }

    // The procedure's output as it should stand in its texture: its bytes
    // through the texture's palette (red, green, blue), which the driver
    // keeps in the device's order (blue first when swapped).
    static std::vector<unsigned char> ThroughPalette(const CTexProcedure* p, bool swapped)
    {
        const STexPic* t = reinterpret_cast<const STexPic*>(p->mpTexture);
        std::vector<unsigned char> out;
        for (int i = 0; i < p->mnUSize * p->mnVSize; i++)
        {
            const uint8_t* c = t->mpPalette + p->mpData[i] * 4;
            out.insert(out.end(), { c[swapped ? 2 : 0], c[1], c[swapped ? 0 : 2] });
        }
        return out;
    }

    // Level 0 of the procedure's texture as the driver holds it.
    static std::vector<unsigned char> TextureRead(const CTexProcedure* p)
    {
        typedef void (*BindFn)(unsigned, unsigned);
        typedef void (*GetFn)(unsigned, int, unsigned, unsigned, void*);
        auto bind = reinterpret_cast<BindFn>(SDL_GL_GetProcAddress("glBindTexture"));
        auto get = reinterpret_cast<GetFn>(SDL_GL_GetProcAddress("glGetTexImage"));
        if (!bind || !get)
            return {};
        const unsigned kTexture2D = 0x0DE1, kRGB = 0x1907, kUnsignedByte = 0x1401;
        std::vector<unsigned char> out((size_t)p->mnUSize * p->mnVSize * 3);
        bind(kTexture2D, reinterpret_cast<const STexPic*>(p->mpTexture)->mnGLName);
        get(kTexture2D, 0, kRGB, kUnsignedByte, out.data());
        return out;
    }

    // The channels of the frame's pixel at a window point (bottom row 0).
    std::vector<int> WindowPixel(int x, int y) const { return Pixel(x, R->mnHeight - 1 - y); }

    // The coronas of the two lights, the one in sight from the spawn first.
    std::vector<CREFlare*> Flares() const
    {
        std::vector<CREFlare*> flares;
        for (SSurface* s : Surfaces("fx/corona"))
        {
            auto* e = static_cast<SRenderEntity*>(s->renderentity);
            if (e && e->mpFlare)
                flares.push_back(static_cast<CREFlare*>(e->mpFlare));
        }
        return flares;
    }

    // A frame from the spawn's eye, level, looking along +x, at time t; the
    // same with the coronas off.
    void Look(const float* eye, float t) { Render(eye[0], eye[1], eye[2], 0, 0, nullptr, 0, nullptr, nullptr, 0, t); }
    std::vector<unsigned char> WithoutCoronas(const float* eye, float t)
    {
        SetVariable("r_Coronas", "0");
        Look(eye, t);
        SetVariable("r_Coronas", "1");
        return mFrame;
    }

    // What a frame adds to a channel at a corona's screen point over the
    // frame drawn without coronas.
    int Added(const std::vector<unsigned char>& frame, const std::vector<unsigned char>& none, const CREFlare* f,
              int c) const
    {
        const SFlareVisibility& v = f->mViews[0];
        size_t at = ((size_t)(R->mnHeight - 1 - v.mnY) * R->mnWidth + v.mnX) * 4 + c;
        return (int)frame[at] - (int)none[at];
    }
};

} // namespace

// Each wall's procedure, a simulated frame apart: the texture holds the
// procedure's bytes through its palette, the bytes and the wall on screen
// change; with r_TexProcedures 0 the wall stands still.
TEST_F(DrawGLEffects, ProcedureWallsChangeFrameByFrame)
try
{
    Open(false);
    EXPECT_EQ(mSystem.mText.find("Couldn't load ProcTexture"), std::string::npos) << mSystem.mText;
    EXPECT_EQ(mSystem.mText.find("size not correspond"), std::string::npos) << mSystem.mText;
    EXPECT_EQ(mSystem.mText.find(": dropped"), std::string::npos) << mSystem.mText;
    const struct { const char* wall; float x, y, yaw; } walls[] = {
        { "fx/water", -256, 0, 0 }, { "fx/fire", 0, 0, 90 }, { "fx/glass", 0, 0, -90 } };
    float t = 2.0f;
    for (const auto& w : walls)
    {
        SCOPED_TRACE(w.wall);
        CTexProcedure* p = Procedure(w.wall);
        ASSERT_NE(p, nullptr);
        std::vector<std::vector<unsigned char>> bytes, screens;
        for (int n = 0; n < 2; n++, t += 1.0f / 15)
        {
            Render(w.x, w.y, 160, 0, w.yaw, nullptr, 0, nullptr, nullptr, 0, t);
            ASSERT_NE(p->mpTexture, nullptr);
            std::vector<unsigned char> got = TextureRead(p);
            EXPECT_TRUE(got == ThroughPalette(p, false) || got == ThroughPalette(p, true)) << "frame " << n;
            bytes.emplace_back(p->mpData, p->mpData + p->mnUSize * p->mnVSize);
            std::vector<unsigned char> centre;
            for (int y = R->mnHeight / 2 - 40; y < R->mnHeight / 2 + 40; y++)
                for (int x = R->mnWidth / 2 - 40; x < R->mnWidth / 2 + 40; x++)
                    for (int c : Pixel(x, y))
                        centre.push_back((unsigned char)c);
            screens.push_back(centre);
        }
        Shot(mFrame, R->mnWidth, R->mnHeight, (std::string("effects_") + (w.wall + 3) + ".png").c_str());
        EXPECT_NE(bytes[0], bytes[1]);
        EXPECT_NE(screens[0], screens[1]);
    }
    // Still with the coronas off (they fade in over these frames).
    SetVariable("r_Coronas", "0");
    SetVariable("r_TexProcedures", "0");
    Render(-256, 0, 160, 0, 0, nullptr, 0, nullptr, nullptr, 0, t);
    std::vector<unsigned char> frozen = mFrame;
    Render(-256, 0, 160, 0, 0, nullptr, 0, nullptr, nullptr, 0, t + 1.0f / 15);
    EXPECT_TRUE(frozen == mFrame);
    SetVariable("r_TexProcedures", "1");
    SetVariable("r_Coronas", "1");
}
catch (const char* text)
{
    FAIL() << text;
}

// The two lights' coronas from the spawn: the one in sight fades in over
// 1/8 s at r_CoronaFade 8 (half 1/16 s after it is first seen), the one
// behind the pillar is enqueued but draws nothing.
TEST_F(DrawGLEffects, CoronaFadesInAndTheHiddenOneDrawsNothing)
try
{
    Open(false);
    std::vector<CREFlare*> flares = Flares();
    ASSERT_EQ(flares.size(), 2u);
    // The record's colour and position reached the instance.
    EXPECT_FLOAT_EQ(flares[0]->mColor[1], 0.6f);
    EXPECT_FLOAT_EQ(flares[0]->mpEntity->mOrigin[0], 200);
    CREFlare* seen = flares[0];
    CREFlare* hidden = flares[1];

    const float eye[3] = { -256, 0, 60 };
    std::vector<unsigned char> none = WithoutCoronas(eye, 3.0f);
    std::vector<std::vector<unsigned char>> frames;
    for (float t : { 3.0f, 3.0f + 1 / 16.0f, 3.25f, 3.3f })
    {
        Look(eye, t);
        frames.push_back(mFrame);
    }
    Shot(frames[3], R->mnWidth, R->mnHeight, "effects_coronas.png");
    auto added = [&](const CREFlare* f, size_t frame, int c) { return Added(frames[frame], none, f, c); };
    const SFlareVisibility& sv = seen->mViews[0];
    ASSERT_TRUE(sv.mnX > 0 && sv.mnX < R->mnWidth && sv.mnY > 0 && sv.mnY < R->mnHeight);
    EXPECT_TRUE(sv.mbVisible);
    for (int c : { 1, 2 })
    {
        int full = added(seen, 2, c), half = added(seen, 1, c);
        EXPECT_GT(full, 20) << "channel " << c;
        EXPECT_NEAR(half, full / 2, 4) << "channel " << c;
        EXPECT_NEAR(added(seen, 0, c), 0, 3) << "channel " << c;
        EXPECT_EQ(added(seen, 3, c), full) << "channel " << c;
    }
    // The hidden one was projected in this frame, and left the frame as it was.
    const SFlareVisibility& hv = hidden->mViews[0];
    EXPECT_EQ(hv.mnFrame, sv.mnFrame);
    EXPECT_FALSE(hv.mbVisible);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(added(hidden, 3, c), 0) << "channel " << c;
}
catch (const char* text)
{
    FAIL() << text;
}

// A corona broken at T (a shot light) fades to dark in a quarter second,
// stays dark, and comes back over the last second of the break: half at
// T + 0.125, nothing at T + 0.25 and T + 10, half at T + 19.5, whole after.
TEST_F(DrawGLEffects, ABrokenCoronaFadesOutAndBack)
try
{
    Open(false);
    std::vector<CREFlare*> flares = Flares();
    ASSERT_EQ(flares.size(), 2u);
    CREFlare*   seen = flares[0];
    const float eye[3] = { -256, 0, 60 };
    std::vector<unsigned char> none = WithoutCoronas(eye, 3.0f);
    // Seen long enough to be whole, then broken from T = 4 to 24.
    for (float t : { 3.0f, 3.2f, 3.9f })
        Look(eye, t);
    std::vector<unsigned char> whole = mFrame;
    seen->mfBreak(4, 24);
    const struct { float t, f; } cases[] = { { 4.125f, 0.5f }, { 4.25f, 0 }, { 14, 0 }, { 23.5f, 0.5f }, { 24.5f, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("at " + std::to_string(c.t));
        // Consecutive frames keep the corona seen, so only the break fades it.
        Look(eye, c.t - 0.01f);
        Look(eye, c.t);
        for (int ch : { 1, 2 })
        {
            int full = Added(whole, none, seen, ch);
            ASSERT_GT(full, 20) << "channel " << ch;
            EXPECT_NEAR(Added(mFrame, none, seen, ch), full * c.f, 4) << "channel " << ch;
        }
    }
    seen->mfBreak(0, 0);
}
catch (const char* text)
{
    FAIL() << text;
}

// Looking up at the sun's box: its faces set the sun's direction towards
// them, and the sun flares of the set it names are drawn on the line from the
// view's centre to the sun; turned away, none is.
TEST_F(DrawGLEffects, SunBoxSetsTheSunAndItsFlares)
try
{
    Open(false);
    ASSERT_NE(*S->mppCurSunFlareSet, nullptr);
    auto* set = static_cast<SSunFlareSet*>(*S->mppCurSunFlareSet);
    ASSERT_GT(set->mnFlares, 0);
    const float eye[3] = { -256, 0, 60 };
    // Pitch up towards the box at (448, 0, 360).
    float pitch = -atan2f(360 - eye[2], 448 - eye[0]) * 57.29578f;
    *S->mpSunGlareFrame = -1;
    Render(eye[0], eye[1], eye[2], pitch, 0, nullptr, 0, nullptr, nullptr, 0, 4.0f);
    Shot(mFrame, R->mnWidth, R->mnHeight, "effects_sun.png");
    EXPECT_NE(*S->mpSunGlareFrame, -1);
    const float* L = S->mpLightDir;
    // Towards a point of the box's faces.
    float along = L[0] * (448 - eye[0]) + L[2] * (360 - eye[2]);
    float len = sqrtf((448 - eye[0]) * (448 - eye[0]) + (360 - eye[2]) * (360 - eye[2]));
    EXPECT_GT(along / len, 0.99f);
    EXPECT_NEAR(sqrtf(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]), 1, 1e-4);
    // Each flare at C + (S - C) x position, C five units ahead, S on the way to the sun.
    const float* fwd = S->mpView->mAxes[0];
    float d = L[0] * fwd[0] + L[1] * fwd[1] + L[2] * fwd[2];
    for (int i = 0; i < set->mnFlares; i++)
    {
        float pos[3];
        memcpy(pos, set->mpFlares[i].mnReserved, sizeof pos);
        for (int k = 0; k < 3; k++)
        {
            float C = eye[k] + 5 * fwd[k], Sun = eye[k] + 5 * L[k] / d;
            EXPECT_NEAR(pos[k], C + (Sun - C) * set->mpFlares[i].mLoc, 1e-3) << "flare " << i << " axis " << k;
        }
    }
    // Turned away from it, no flare: the box's faces are behind the view.
    *S->mpSunGlareFrame = -1;
    Render(eye[0], eye[1], eye[2], 0, 180, nullptr, 0, nullptr, nullptr, 0, 4.1f);
    EXPECT_EQ(*S->mpSunGlareFrame, -1);
}
catch (const char* text)
{
    FAIL() << text;
}

// ---------------------------------------------------------------- the outdoor level

namespace {

// The sample outdoor level with the sample scripts: the hills of
// Data/Terrains, each sector drawn with its own flat cover colour, three
// trees on them.
class DrawGLOutdoor : public DrawGLEffects
{
protected:
    void SetUp() override
    {
        DrawGLEffects::SetUp();
        mLevel = "outdoor.nlv";
    }
    void TearDown() override
    {
        for (const char* v : { "r_Terrains", "r_Trees", "gl_PreBuildGeometry", "r_Shadows" })
            if (CVariable* var = FindVariable(v))
                SetVariable(v, var->mpDefault);
        DrawGLEffects::TearDown();
    }
    CRETerrain* Terrain() const
    {
        std::vector<SSurface*> s = Surfaces("fx/terrain");
        return s.empty() ? nullptr : static_cast<CRETerrain*>(s[0]->element);
    }
    // A sector's cover colour as the frame shows it.
    std::vector<int> Cover(const STerrainSector* s) const
    {
        int rgb[3];
        SampleCoverColour(s->mnX / 32, s->mnY / 32, rgb);
        return Lit(rgb);
    }
    static bool Near(const std::vector<int>& a, const std::vector<int>& b, int tol)
    {
        for (size_t c = 0; c < a.size(); c++)
            if (std::abs(a[c] - b[c]) > tol)
                return false;
        return true;
    }
    // Looking straight down from above (x, y) at height z: the frame's
    // pixel under a point of the ground (the view's up is +x, its right -y).
    void Down(float x, float y, float z)
    {
        mEye[0] = x, mEye[1] = y, mEye[2] = z;
        Render(x, y, z, 89.99f, 0);
    }
    bool Under(float x, float y, float h, int* px, int* py) const
    {
        float depth = mEye[2] - h;
        *px = (int)lrintf(R->mnWidth / 2.0f - (y - mEye[1]) / depth * (R->mnWidth / 2.0f));
        *py = (int)lrintf(R->mnHeight / 2.0f - (x - mEye[0]) / depth * (R->mnHeight / 2.0f) / 0.75f);
        return *px >= 2 && *py >= 2 && *px < R->mnWidth - 2 && *py < R->mnHeight - 2;
    }
    // A world point on the last frame through the view's own matrices
    // (column-major, as GL takes them), top row 0.
    bool Project(float x, float y, float z, int* px, int* py) const
    {
        const SViewDef* v = S->mpView;
        float p[4] = { x, y, z, 1 }, e[4], c[4];
        for (int r = 0; r < 4; r++)
            e[r] = v->mModelView[r] * p[0] + v->mModelView[4 + r] * p[1] + v->mModelView[8 + r] * p[2] +
                   v->mModelView[12 + r] * p[3];
        for (int r = 0; r < 4; r++)
            c[r] = v->mProjection[r] * e[0] + v->mProjection[4 + r] * e[1] + v->mProjection[8 + r] * e[2] +
                   v->mProjection[12 + r] * e[3];
        if (c[3] <= 0)
            return false;
        float sx = v->mnViewport[0] + (c[0] / c[3] + 1) * 0.5f * v->mnViewport[2];
        float sy = v->mnViewport[1] + (c[1] / c[3] + 1) * 0.5f * v->mnViewport[3];
        *px = (int)floorf(sx);
        *py = R->mnHeight - 1 - (int)floorf(sy);
        return *px >= 2 && *py >= 2 && *px < R->mnWidth - 2 && *py < R->mnHeight - 2;
    }
    // A read-back value darkened by the shadow pass (0.6 of the frame's
    // value before the device's gamma, when the read-back passes through it).
    int Darkened(int v) const
    {
        if (!(R->mnDeviceFlags & RFT_HWGAMMA))
            return (int)lrintf(v * 0.6f);
        const uint8_t* g = R->mGLC.mGammaTable;
        int before = 0;
        for (int i = 0; i < 256; i++)
            if (std::abs(g[i] - v) < std::abs(g[before] - v))
                before = i;
        return (int)g[(int)lrintf(before * 0.6f)];
    }
    // The height of the smoothed terrain at a grid point.
    float Height(const CRETerrain* t, int x, int y) const { return t->mpHeights[x * (t->mnWidth + 1) + y]; }
    // The floating block as entity 1, a brush entity lit from straight
    // above (entity 0 stands for the world).
    void Block()
    {
        CModelBsp* w = *S->mppWorld;
        ASSERT_GE(w->mModels.mnUse, 2);
        auto* block = static_cast<CModelBrush*>(mpRender->mfLoadModel("*1", 0));
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(block->mType, eMOD_brush);
        const SBspModel& bm = w->mModels.mpData[1];
        block->mnHeadNode = bm.headnode;
        for (int k = 0; k < 3; k++)
        {
            block->mMins[k] = bm.mins[k];
            block->mMaxs[k] = bm.maxs[k];
        }
        block->mfRadius = bm.radius;
        block->mnFirstSurface = bm.firstsurface;
        block->mNumSurfaces = bm.numsurfaces;
        mBlock = SRenderEntity{};
        mBlock.mnModel = (uint8_t)block->mnIndex;
        mBlock.mAxes[0][0] = mBlock.mAxes[1][1] = mBlock.mAxes[2][2] = 1;
        mBlock.mLightDir[2] = 1;
    }
    SRenderEntity  mWorldEntity{}, mBlock{};
    SRenderEntity* mList[2] = { &mWorldEntity, &mBlock };
    float mEye[3] = {};
    // The depth buffer of the last frame, top row first.
    std::vector<float> Depths() const
    {
        typedef void (*ReadFn)(int, int, int, int, unsigned, unsigned, void*);
        auto read = reinterpret_cast<ReadFn>(SDL_GL_GetProcAddress("glReadPixels"));
        std::vector<float> bottomFirst((size_t)R->mnWidth * R->mnHeight), out(bottomFirst.size());
        if (!read)
            return {};
        const unsigned kDepth = 0x1902, kFloat = 0x1406;
        read(0, 0, R->mnWidth, R->mnHeight, kDepth, kFloat, bottomFirst.data());
        for (int y = 0; y < R->mnHeight; y++)
            memcpy(&out[(size_t)y * R->mnWidth], &bottomFirst[(size_t)(R->mnHeight - 1 - y) * R->mnWidth],
                   sizeof(float) * R->mnWidth);
        return out;
    }
};

} // namespace

TEST_F(DrawGLOutdoor, EverySectorShowsItsCoverColourWithinItsDistance)
try
{
    Open(false);
    CRETerrain* t = Terrain();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->mbBuilt) << mSystem.mText;
    ASSERT_EQ(t->mSectors.mnUse, 64);
    EXPECT_EQ(mSystem.mText.find("could not be loaded"), std::string::npos) << mSystem.mText;
    SetVariable("r_Trees", "0");
    // Nine views from 110 over the hills see every sector within the
    // distance (and not faded); one from 160 over the middle sees the middle four and the
    // ring beside them, and not the corners past 150.
    std::vector<int> seen(64, 0);
    int absent = 0;
    const float views[][3] = { { 40, 40, 110 },  { 40, 128, 110 },  { 40, 216, 110 },
                               { 128, 40, 110 }, { 128, 128, 110 }, { 128, 216, 110 },
                               { 216, 40, 110 }, { 216, 128, 110 }, { 216, 216, 110 }, { 128, 128, 160 } };
    for (const auto& v : views)
    {
        Down(v[0], v[1], v[2]);
        if (v[2] == 160)
            Shot(mFrame, R->mnWidth, R->mnHeight, "outdoor_down.png");
        for (int i = 0; i < t->mSectors.mnUse; i++)
        {
            const STerrainSector* s = t->mSectors.mpData[i];
            float cx = s->mnX + 16.0f, cy = s->mnY + 16.0f, h = Height(t, s->mnX + 16, s->mnY + 16);
            int px, py;
            if (!Under(cx, cy, h, &px, &py))
                continue;
            float d = 0;
            for (int k = 0; k < 3; k++)
                d += (s->mCentre[k] - mEye[k]) * (s->mCentre[k] - mEye[k]);
            d = sqrtf(d);
            SCOPED_TRACE("sector " + std::to_string(s->mnX) + " " + std::to_string(s->mnY) + " from " +
                         std::to_string((int)v[0]) + " " + std::to_string((int)v[1]) + " " + std::to_string((int)v[2]));
            // Far sectors fade out from 15/16 of the fade radius on (the
            // test below): here the opaque ones.
            float V = sqrtf((cx - mEye[0]) * (cx - mEye[0]) + (cy - mEye[1]) * (cy - mEye[1]));
            if (d < t->mfMaxDistance - 2 && (d < t->mfFarDistance || 16 - (V + 12) * t->mfFadeK >= 1))
            {
                ExpectNear(Pixel(px, py), Cover(s), 3, "cover");
                seen[i]++;
            }
            else if (d > t->mfMaxDistance + 2)
            {
                EXPECT_FALSE(Near(Pixel(px, py), Cover(s), 12)) << "drawn past the distance";
                absent++;
            }
        }
    }
    for (int i = 0; i < 64; i++)
        EXPECT_GT(seen[i], 0) << "sector " << i << " never seen";
    EXPECT_GE(absent, 4);
}
catch (const char* text)
{
    FAIL() << text;
}

// Low over the hills: the sector under the view is drawn at level 0 and
// its neighbours ahead at level 1; the seam between them holds no pixel of
// what lies behind the terrain (a depth far beyond both sides of it).
TEST_F(DrawGLOutdoor, TheEdgeBetweenLevelsZeroAndOneHasNoCracks)
try
{
    Open(false);
    CRETerrain* t = Terrain();
    ASSERT_TRUE(t && t->mbBuilt);
    SetVariable("r_Trees", "0");
    const float eye[3] = { 60, 112, 50 };
    Render(eye[0], eye[1], eye[2], 35, 0);
    Shot(mFrame, R->mnWidth, R->mnHeight, "outdoor_lods.png");
    const STerrainSector* under = t->mfSectorAt(64, 96);
    const STerrainSector* ahead = t->mfSectorAt(96, 96);
    ASSERT_TRUE(under && ahead);
    EXPECT_EQ(under->mnLod, 0);
    EXPECT_EQ(ahead->mnLod, 1);
    std::vector<float> z = Depths();
    ASSERT_FALSE(z.empty());
    int cracks = 0, terrain = 0;
    const int W = R->mnWidth;
    for (int y = R->mnHeight / 2; y < R->mnHeight - 1; y++)
        for (int x = 1; x < W - 1; x++)
        {
            float c = z[(size_t)y * W + x];
            float l = z[(size_t)y * W + x - 1], r = z[(size_t)y * W + x + 1];
            float u = z[(size_t)(y - 1) * W + x], d = z[(size_t)(y + 1) * W + x];
            terrain++;
            if ((c > l + 0.002f && c > r + 0.002f) || (c > u + 0.002f && c > d + 0.002f))
                cracks++;
        }
    EXPECT_GT(terrain, 0);
    EXPECT_EQ(cracks, 0);
}
catch (const char* text)
{
    FAIL() << text;
}

// From the spawn the trees stand over the hills: drawn alike from prebuilt
// geometry and without it; r_Trees 0 and r_Terrains 0 leave them out.
TEST_F(DrawGLOutdoor, TreesAndTerrainFollowTheirSwitches)
try
{
    Open(false);
    CRETerrain* t = Terrain();
    ASSERT_TRUE(t && t->mbBuilt);
    auto view = [&] { Render(-48, 128, 40, 5, 0); };
    // The share of pixels that differ by more than 2 in some channel.
    auto changed = [&](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        long n = 0;
        for (size_t i = 0; i < a.size(); i += 4)
            for (int c = 0; c < 3; c++)
                if (std::abs(a[i + c] - b[i + c]) > 2)
                {
                    n++;
                    break;
                }
        return (double)n / (double)(a.size() / 4);
    };
    SetVariable("gl_PreBuildGeometry", "1");
    view();
    std::vector<unsigned char> built = mFrame;
    Shot(mFrame, R->mnWidth, R->mnHeight, "outdoor_trees.png");
    // The terrain is drawn once a frame: its visible sectors counted once
    // (its object, appended while the level lists it, is not listed again).
    EXPECT_GT(t->mVisible.mnUse, 0);
    EXPECT_EQ(S->mpTerrainStats->mnVisible, t->mVisible.mnUse);
    SetVariable("gl_PreBuildGeometry", "0");
    view();
    EXPECT_LT(changed(built, mFrame), 0.001) << "the trees differ without prebuilt geometry";
    SetVariable("r_Trees", "0");
    view();
    std::vector<unsigned char> noTrees = mFrame;
    // The trees cover a good part of the upper half; without them the
    // terrain is the same.
    EXPECT_GT(changed(built, noTrees), 0.03);
    SetVariable("r_Trees", "1");
    SetVariable("r_Terrains", "0");
    view();
    EXPECT_EQ(S->mpTerrainStats->mnVisible, 0);
    long cover = 0;
    for (int y = R->mnHeight / 2; y < R->mnHeight; y++)
        for (int x = 0; x < R->mnWidth; x++)
            for (int i = 0; i < t->mSectors.mnUse; i++)
                if (Near(Pixel(x, y), Cover(t->mSectors.mpData[i]), 2))
                {
                    cover++;
                    break;
                }
    EXPECT_EQ(cover, 0);
    // The trees still stand where they stood.
    long treesKept = 0;
    for (size_t i = 0; i < built.size(); i += 4)
        treesKept += built[i] != noTrees[i] && built[i] == mFrame[i] && built[i + 1] == mFrame[i + 1];
    EXPECT_GT(treesKept, 1000);
}
catch (const char* text)
{
    FAIL() << text;
}

// The floating block as a brush entity lit from straight above, r_Shadows 1
// with a stencil buffer (the stencil check counted as passed): the floor
// under it reads 0.6 of its lit colour, the floor beside it is unchanged.
TEST_F(DrawGLOutdoor, TheBlockDarkensTheFloorUnderIt)
try
{
    SetVariable("vid_stencildepth", "8");
    Open(false);
    if (R->mnStencilBits < 4)
        GTEST_SKIP() << "no stencil buffer";
    ASSERT_NO_FATAL_FAILURE(Block());
    *H->mpStencilTest = STT_CHECKED | STT_PASSED;
    SetVariable("r_Trees", "0");
    auto view = [&] { Render(-64, 130, 150, 62.5f, 90, nullptr, 0, nullptr, mList, 2); };
    view();
    std::vector<unsigned char> lit = mFrame;
    SetVariable("r_Shadows", "1");
    view();
    view();
    Shot(mFrame, R->mnWidth, R->mnHeight, "outdoor_shadow.png");
    EXPECT_TRUE(*H->mpStencilTest & STT_PASSED);
    // Every pixel the shadow changed reads 0.6 of its lit colour; they make
    // the block's square on the floor below it (and the block's own lower
    // sides, which stand in its volume), none out towards the frame's edges,
    // where only lit floor shows.
    long darkened = 0, wrong = 0, below = 0, outside = 0;
    for (int y = 0; y < R->mnHeight; y++)
        for (int x = 0; x < R->mnWidth; x++)
        {
            const unsigned char* a = &lit[((size_t)y * R->mnWidth + x) * 4];
            const unsigned char* b = &mFrame[((size_t)y * R->mnWidth + x) * 4];
            bool changed = false, dark = true;
            for (int c = 0; c < 3; c++)
            {
                changed |= std::abs(a[c] - b[c]) > 1;
                dark &= std::abs(b[c] - Darkened(a[c])) <= 3;
            }
            if (!changed)
                continue;
            darkened++;
            wrong += !dark;
            below += y > R->mnHeight / 2;
            outside += x < R->mnWidth / 4 || x > R->mnWidth * 3 / 4 || y < R->mnHeight / 8 ||
                       y > R->mnHeight * 7 / 8;
        }
    EXPECT_GT(darkened, 1000);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(below, 1000);
    EXPECT_EQ(outside, 0);
    // Without the stencil bits of a shadow volume the floor stays lit.
    SetVariable("r_Shadows", "0");
    view();
    EXPECT_TRUE(mFrame == lit);
}
catch (const char* text)
{
    FAIL() << text;
}

// The sample soldier standing on the room's floor beside the hills, both
// lights on its +y side and above it, r_Shadows 1 with a stencil buffer (the
// stencil check counted as passed): seen from above, every pixel the shadow
// changes reads 0.6 of its lit colour, and the floor it darkens lies on the
// soldier's side away from the lights.
TEST_F(DrawGLOutdoor, TheSoldiersShadowFallsAwayFromTheLights)
try
{
    SetVariable("vid_stencildepth", "8");
    Open(false);
    if (R->mnStencilBits < 4)
        GTEST_SKIP() << "no stencil buffer";
    *H->mpStencilTest = STT_CHECKED | STT_PASSED;
    SetVariable("r_Trees", "0");
    int n = mServices.fnModelIndexForName ? mServices.fnModelIndexForName("players/soldier.nmd") : 0;
    ASSERT_GT(n, 0) << mSystem.mText;
    CModel* m = (*mServices.pppModels)[n];
    ASSERT_TRUE(m && m->mType == eMOD_motion && m->mbLoaded) << mSystem.mText;
    SRenderEntity soldier{};
    soldier.mnModel = (uint8_t)n;
    const float at[2] = { -160, 0 };
    soldier.mOrigin[0] = at[0];
    soldier.mOrigin[1] = at[1];
    soldier.mOrigin[2] = 24;
    soldier.mAxes[0][0] = soldier.mAxes[1][1] = soldier.mAxes[2][2] = 1;
    SRenderEntity* list[2] = { &mWorldEntity, &soldier };
    const float eye[3] = { at[0], at[1] - 10, 260 };
    auto view = [&](int count) {
        mEye[0] = eye[0], mEye[1] = eye[1], mEye[2] = eye[2];
        Render(eye[0], eye[1], eye[2], 89.99f, 0, nullptr, 0, nullptr, list, count);
    };
    view(1);
    std::vector<unsigned char> floor = mFrame;
    view(2);
    std::vector<unsigned char> lit = mFrame;
    SetVariable("r_Shadows", "1");
    view(2);
    view(2);
    Shot(mFrame, R->mnWidth, R->mnHeight, "outdoor_soldier_shadow.png");
    EXPECT_TRUE(*H->mpStencilTest & STT_PASSED);
    // Floor pixels (the soldier not over them) that the shadow darkened,
    // placed back on the floor at height 0: their mean point.
    long changed = 0, wrong = 0, onFloor = 0;
    double sum[2] = { 0, 0 };
    const float depth = eye[2];
    for (int y = 0; y < R->mnHeight; y++)
        for (int x = 0; x < R->mnWidth; x++)
        {
            size_t i = ((size_t)y * R->mnWidth + x) * 4;
            bool differs = false, dark = true, bare = true;
            for (int c = 0; c < 3; c++)
            {
                differs |= std::abs(lit[i + c] - mFrame[i + c]) > 1;
                dark &= std::abs(mFrame[i + c] - Darkened(lit[i + c])) <= 3;
                bare &= floor[i + c] == lit[i + c];
            }
            if (!differs)
                continue;
            changed++;
            wrong += !dark;
            if (!bare)
                continue;
            onFloor++;
            sum[0] += eye[0] - (y - R->mnHeight / 2.0f) / (R->mnHeight / 2.0f) * 0.75f * depth;
            sum[1] += eye[1] - (x - R->mnWidth / 2.0f) / (R->mnWidth / 2.0f) * depth;
        }
    EXPECT_EQ(wrong, 0);
    ASSERT_GT(onFloor, 200) << "no shadow on the floor (" << changed << " pixels changed)";
    float mean[2] = { (float)(sum[0] / onFloor), (float)(sum[1] / onFloor) };
    EXPECT_LT(mean[1], at[1] - 4) << "the shadow's middle at " << mean[0] << " " << mean[1];
    SetVariable("r_Shadows", "0");
    view(2);
    EXPECT_TRUE(mFrame == lit);
}
catch (const char* text)
{
    FAIL() << text;
}

// From 100 over the middle every seen sector is far and faded: a grid point
// 91 to 95 cells from the view blends its cover colour with what lies below
// by 16 - V k, V its distance from the view in cells (k = 16/96 here), on
// either side of the view.
TEST_F(DrawGLOutdoor, FarSectorsBlendByTheirDistanceFromTheView)
try
{
    Open(false);
    CRETerrain* t = Terrain();
    ASSERT_TRUE(t && t->mbBuilt);
    SetVariable("r_Trees", "0");
    const float eye[3] = { 120, 130, 122 };
    SetVariable("r_Terrains", "0");
    Down(eye[0], eye[1], eye[2]);
    std::vector<unsigned char> below = mFrame;
    SetVariable("r_Terrains", "1");
    Down(eye[0], eye[1], eye[2]);
    Shot(mFrame, R->mnWidth, R->mnHeight, "outdoor_fade.png");
    // The frame's values before the device's gamma (the read-back passes
    // them through its table).
    bool           hw = (R->mnDeviceFlags & RFT_HWGAMMA) != 0;
    const uint8_t* g = R->mGLC.mGammaTable;
    auto before = [&](int v) {
        if (!hw)
            return (float)v;
        int best = 0;
        for (int i = 0; i < 256; i++)
            if (std::abs(g[i] - v) < std::abs(g[best] - v))
                best = i;
        return (float)best;
    };
    int checked = 0;
    for (int X = 0; X <= 256; X += 8)
        for (int Y = 0; Y <= 256; Y += 8)
        {
            float V = sqrtf((X - eye[0]) * (X - eye[0]) + (Y - eye[1]) * (Y - eye[1]));
            float a = 16 - V * t->mfFadeK;
            if (a < 0.2f || a > 0.8f || X % 32 == 0 || Y % 32 == 0)
                continue;
            const STerrainSector* s = t->mfSectorAt(X / 32 * 32, Y / 32 * 32);
            int px, py;
            if (!s || !Project((float)X, (float)Y, Height(t, X, Y), &px, &py))
                continue;
            bool seen = false;
            for (int i = 0; i < t->mVisible.mnUse; i++)
                seen |= t->mVisible.mpData[i] == s;
            if (!seen)
                continue;
            ASSERT_GE(s->mfDistance, t->mfFarDistance);
            SCOPED_TRACE("grid point " + std::to_string(X) + " " + std::to_string(Y) + " alpha " + std::to_string(a));
            std::vector<int> cover = Cover(s), got = Pixel(px, py);
            const unsigned char* b = &below[((size_t)py * R->mnWidth + px) * 4];
            for (int c = 0; c < 3; c++)
            {
                float mix = a * before(cover[c]) + (1 - a) * before(b[c]);
                int want = hw ? g[(int)lrintf(mix)] : (int)lrintf(mix);
                EXPECT_NEAR(got[c], want, 6) << "channel " << c;
            }
            checked++;
        }
    EXPECT_GE(checked, 4);
}
catch (const char* text)
{
    FAIL() << text;
}

// The level as the driver loads it lists the terrain as a world shape in the
// leaves its bounds meet (and in no leaf away from it), with the contents
// mask of every shape; traced through that listing, a point or box from
// above stops 0.125 short of the smoothed ground, a point beside the terrain
// and a diagonal over it find nothing, and a box on the ground touches it.
TEST_F(DrawGLOutdoor, TheLevelListsTheTerrainForTraces)
try
{
    Open(false);
    CRETerrain* t = Terrain();
    ASSERT_TRUE(t && t->mbBuilt);
    CModelBsp* w = *S->mppWorld;
    CREWorldShape* shape = nullptr;
    int listed = 0, away = 0;
    for (int i = 0; i < w->mNumLeafs; i++)
    {
        const SBspLeaf& l = w->mLeafs.mpData[i];
        bool meets = l.mins[0] <= 256 && l.maxs[0] >= 0 && l.mins[1] <= 256 && l.maxs[1] >= 0 && l.mins[2] <= 256 &&
                     l.maxs[2] >= -64;
        for (int k = 0; k < l.numpatches; k++)
            if (l.patches[k] == static_cast<CREWorldShape*>(t))
            {
                shape = l.patches[k];
                listed++;
                away += !meets;
            }
    }
    ASSERT_NE(shape, nullptr);
    EXPECT_GT(listed, 0);
    EXPECT_EQ(away, 0);
    EXPECT_EQ(shape->mnContents, -1);
    float ground = Height(t, 60, 60);
    struct SCase
    {
        const char* what;
        float       a[3], b[3], half;
        bool        hit;
    } cases[] = {
        // A hollow of the hills, where the ground is nearly flat under a box.
        { "point from above", { 97.5f, 129.3f, 200 }, { 97.5f, 129.3f, -50 }, 0, true },
        { "box from above", { 97.5f, 129.3f, 200 }, { 97.5f, 129.3f, -50 }, 8, true },
        { "point beside the terrain", { 300, 60, 200 }, { 300, 60, -50 }, 0, false },
        { "diagonal over the hills", { 40, 40, 60 }, { 220, 200, 60 }, 0, false },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        STraceWork work = {};
        for (int s = 0; s < 8; s++)
            for (int k = 0; k < 3; k++)
                work.mOffsets[s][k] = (s & (1 << k)) ? c.half : -c.half;
        work.mbIsPoint = c.half == 0;
        STrace tr = {};
        tr.fraction = 1;
        shape->mfTrace(&work, c.a, c.b, &tr, c.half == 0);
        if (!c.hit)
        {
            EXPECT_EQ(tr.fraction, 1);
            continue;
        }
        ASSERT_LT(tr.fraction, 1);
        // The box's bottom rests on the highest ground under it (the hills
        // slope), a point on the ground under it.
        float z = c.a[2] + (c.b[2] - c.a[2]) * tr.fraction - c.half, top = -1e9f;
        int   r = (int)ceilf(c.half);
        for (int x = (int)c.a[0] - r; x <= (int)c.a[0] + 1 + r; x++)
            for (int y = (int)c.a[1] - r; y <= (int)c.a[1] + 1 + r; y++)
                top = std::max(top, Height(t, x, y));
        EXPECT_LE(z, top + 0.125f + 0.5f);
        EXPECT_GE(z, Height(t, (int)c.a[0], (int)c.a[1]) - 0.5f);
        EXPECT_GT(tr.plane.normal[2], 0.9f);
    }
    STraceWork work = {};
    for (int s = 0; s < 8; s++)
        for (int k = 0; k < 3; k++)
            work.mOffsets[s][k] = (s & (1 << k)) ? 8.0f : -8.0f;
    const float on[3] = { 60, 60, ground + 4 }, above[3] = { 60, 60, ground + 40 };
    auto at = [&](const float* p) {
        for (int k = 0; k < 3; k++)
        {
            work.mBounds[0][k] = p[k] - 8;
            work.mBounds[1][k] = p[k] + 8;
        }
    };
    at(on);
    EXPECT_EQ(shape->mfPositionTest(&work, on, nullptr, nullptr), 1);
    SPlane* plane = nullptr;
    float   depth = 0;
    shape->mfPositionTest(&work, on, &plane, &depth);
    at(above);
    EXPECT_EQ(shape->mfPositionTest(&work, above, nullptr, nullptr), 0);
    ASSERT_NE(plane, nullptr);
    EXPECT_GT(plane->normal[2], 0.9f);
}
catch (const char* text)
{
    FAIL() << text;
}
