// The driver's scene on Mesa under Xvfb: a textured, lightmapped quad at a
// known place checked pixel by pixel against its projected corners, the
// submission modes and the separate lightmap pass giving the same picture,
// the light-style passes (processor and pbuffer) read back from the texture,
// and the two paths of a tree element.
#include "DrawGLSceneSupport.h"
#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include "Engine/App/EngineMain.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "TestFile.h"

namespace {

// Signatures for entries that the tests fetch with SDL_GL_GetProcAddress and call directly. A bind
// made this way goes past the renderer, so its record of the bound texture has to be brought back
// in line afterwards.
typedef void(APIENTRY* GetTexImageFunc)(GLenum, GLint, GLenum, GLenum, GLvoid*);
typedef void(APIENTRY* BindTextureFunc)(GLenum, GLuint);

// Looks a texture up by name in the sample set's list and gives its colour. Each line read is
// parsed into rgba before its name is compared, so after a false return rgba may hold another
// entry's numbers or none. Lines that don't parse as name, form, two sizes and four colour values
// are passed over.
bool Manifest(const std::string& name, int rgba[4])
{
    const char* build = getenv("NORVA_BUILD");
    std::istringstream in(ReadFile(std::string(build ? build : "..") + "/tools/TextureSet.txt"));
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream f(line);
        std::string n, form;
        int w, h;
        if (f >> n >> form >> w >> h >> rgba[0] >> rgba[1] >> rgba[2] >> rgba[3] && n == name)
            return true;
    }
    return false;
}

// Opens the real driver for each test and closes it again. Tests build effectors and meshes
// through the scene hooks, Draw() leaves the finished picture in mFrame, and Project() and Pixel()
// tie world points to that picture.
class DrawGLSceneDisplay : public testing::Test
{
protected:
    // Taken when the fixture is constructed, before SetUp puts its own system in gpSystem, so
    // TearDown has the right pointer to put back even after a skip.
    CSystemDriver*           mpSavedSystem = gpSystem;
    CDrawGLSystem            mSystem;
    SEngineServices          mServices;
    CRender3D*               mpRender = nullptr;
    CRender3DOpenGL*         R = nullptr;
    const SDrawGLHooks*      H = DrawGLModule().mpHooks;
    const SDrawGLSceneHooks* S = SceneHooks();
    // The driver takes its arguments as writable char pointers, hence an array and not a literal;
    // mArgv ends with a null as argv does.
    char                     mArg0[8] = "Norva";
    char*                    mArgv[2] = { mArg0, nullptr };
    // Owns the characters that mServices.szTexturesPath points to, so it must not change or go
    // away while the driver is in use.
    std::string              mTexPath;
    // Whatever a test creates is put in these two lists, and TearDown frees it while the renderer
    // still exists.
    std::vector<CRendElement*> mElements;
    std::vector<SEffector*>  mEffectors;
    // The last frame read back: four bytes a pixel, rows from the top of the window down.
    std::vector<unsigned char> mFrame;

    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
        ASSERT_NE(H, nullptr);
        ASSERT_NE(S, nullptr);
        // The system, the variables and the services are in place before the driver is constructed
        // and opened, as both steps run against them.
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
    }

    void TearDown() override
    {
        for (CRendElement* e : mElements)
            S->DeleteElement(e);
        for (SEffector* ef : mEffectors)
            S->FreeEffector(ef);
        // GoogleTest calls TearDown after a skipped or failed SetUp too, and then there may be no
        // renderer to close.
        if (mpRender)
        {
            // The style tests give SetWorld a buffer local to the test body, which is already
            // destroyed here, so the world is reset before the driver closes.
            S->SetWorld(-1, nullptr);
            mpRender->mfClose(0);
            delete mpRender;
        }
        // Variables outlive a single test's changes, so those that the tests here set go back to
        // their defaults, or the next test would start in another drawing mode. A variable that
        // isn't registered is passed over.
        for (const char* v : { "gl_Primitives", "GL_EXT_Compiled_Vertex_Array", "gl_PreBuildGeometry", "GL_ARB_pbuffer" })
            if (CVariable* var = FindVariable(v))
                SetVariable(v, var->mpDefault);
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }

    bool HWGamma() const { return (R->mnDeviceFlags & RFT_HWGAMMA) != 0; }
    const uint8_t* Gamma() const { return R->mGLC.mGammaTable; }

    // Creates an opaque effector without passes and hands its release to TearDown; the caller adds
    // the passes.
    SEffector* Effector(const char* name, int layout = 2)
    {
        SEffector* ef = S->NewEffector(name, ES_Opaque, layout, 0);
        mEffectors.push_back(ef);
        return ef;
    }

    // A lightmap block of one colour, uploaded as the next lightmap.
    STexPic* Lightmap(int r, int g, int b)
    {
        // One block is 128 x 128 texels of four bytes: 16384 texels, 65536 bytes.
        std::vector<uint8_t> block(65536);
        for (int i = 0; i < 16384; i++)
        {
            block[i * 4] = (uint8_t)r;
            block[i * 4 + 1] = (uint8_t)g;
            block[i * 4 + 2] = (uint8_t)b;
            block[i * 4 + 3] = 255;
        }
        CLight* light = *S->mppLight;
        // A block goes in between the start and the end of an upload. The count is read after the
        // end, so the last entry of the lightmap list is the one just made.
        light->mfStartUpload(nullptr);
        light->mfUploadBlock(block.data());
        light->mfEndUpload();
        return S->mpLightmaps[*S->mpNumLightmaps - 1];
    }

    // The main view at the origin looking along +x, the whole window.
    SViewDef View() const
    {
        // The zeroed definition puts the view at the origin and the viewport's corner at 0, 0. The
        // unit axes make +x forward, +y left and +z up, which Project() repeats by hand.
        SViewDef v{};
        v.mAxes[0][0] = 1;
        v.mAxes[1][1] = 1;
        v.mAxes[2][2] = 1;
        v.mnViewport[2] = (short)R->mnWidth;
        v.mnViewport[3] = (short)R->mnHeight;
        return v;
    }

    // Draws the items through the list walk in a frame and reads it back.
    void Draw(const std::vector<std::pair<uint32_t, CRendElement*>>& items, float fovX = 90, float fovY = 73.74f)
    {
        ASSERT_EQ(mpRender->mfLock(0, 0, 1.0f, 1.0f), 1);
        SViewDef v = View();
        // The default angles suit a 4:3 window: the tangents of their halves, 45 and 36.87
        // degrees, are 1 and 0.75. Project() reads the projection that this call sets, so it is
        // meaningful after a Draw().
        S->SetView(&v, fovX, fovY);
        S->mpFrameDef->mnFlags = 0;
        *S->mpNumItems = 0;
        // The list was just set to empty, so the walk below draws these items and nothing left
        // from an earlier frame.
        for (const auto& it : items)
            S->AddItem(it.first, it.second);
        S->DrawAll(0, *S->mpNumItems);
        // mfReadPixels gets a bare pointer, so the buffer must already have room for the whole
        // window. The read comes before mfUnLock, while the frame is still open.
        mFrame.assign((size_t)R->mnWidth * R->mnHeight * 4, 0);
        mpRender->mfReadPixels(mFrame.data());
        mpRender->mfUnLock();
    }

    // Points into mFrame, so the result is good until the next Draw() refills it. Neither
    // coordinate is checked against the window.
    const uint8_t* Pixel(int x, int y) const { return &mFrame[((size_t)y * R->mnWidth + x) * 4]; }

    // Window position (x from the left, y from the top) of a world point
    // seen by View() through the view's projection matrix.
    void Project(const float* p, float* sx, float* sy) const
    {
        // The world point is turned into GL's eye space (right is -y, up is z, the view looks
        // along -z) and multiplied by the column-major projection. With the default angles at 640
        // x 480, (100, 40, -30) becomes eye (-40, -30, -100), then -0.4 on both axes after the
        // division, which is about x = 192, y = 336 from the top.
        const float* P = S->mpView->mProjection;
        float        eye[4] = { -p[1], p[2], -p[0], 1 };
        float        clip[4];
        for (int r = 0; r < 4; r++)
            clip[r] = P[r] * eye[0] + P[4 + r] * eye[1] + P[8 + r] * eye[2] + P[12 + r] * eye[3];
        *sx = (clip[0] / clip[3] + 1) / 2 * R->mnWidth;
        *sy = R->mnHeight - (clip[1] / clip[3] + 1) / 2 * R->mnHeight;
    }

    // The number by which AddItem is told the effector of an element.
    static uint32_t Key(SEffector* ef) { return ef->mnDrawKey; }
};

// The quad facing the view at x = 100, its texture (the flat console
// picture) and lightmap both of one colour: inside it every pixel is the
// texture times the lightmap.
TEST_F(DrawGLSceneDisplay, LightmappedQuadCoversExactlyItsProjectedCorners)
{
    int wall[4];
    ASSERT_TRUE(Manifest("Interface/logo", wall)) << "no sample texture set";
    STexPic* tex = mpRender->mfLoadTexture("Interface/logo", 0, 0, 0);
    ASSERT_NE(tex, nullptr);
    STexPic* lm = Lightmap(200, 100, 255);
    SEffector* ef = Effector("quad");
    STexPic* layers[2] = { tex, lm };
    S->AddPass(ef, 0x100, 2, layers);
    // Each vertex has its position, texture coordinates, lightmap coordinates and colour. White
    // leaves the product of texture and lightmap as it is.
    std::vector<STestVertex> q = {
        { { 100, 40, -30 }, { 0, 0 }, { 0, 0 }, 0xFFFFFFFFu },
        { { 100, -50, -30 }, { 1, 0 }, { 1, 0 }, 0xFFFFFFFFu },
        { { 100, -50, 20 }, { 1, 1 }, { 1, 1 }, 0xFFFFFFFFu },
        { { 100, 40, 20 }, { 0, 1 }, { 0, 1 }, 0xFFFFFFFFu },
    };
    CRendElement* quad = S->NewMesh(q.data(), 4, kQuadIndices, 6, 0, 1);
    mElements.push_back(quad);
    Draw({ { Key(ef), quad } });

    float x0, y0, x1, y1;
    Project(q[0].mPos, &x0, &y1);       // bottom left on screen: y = 40 is left, z = -30 low
    Project(q[2].mPos, &x1, &y0);
    // Opposite corners give all four edges; a mirrored or upside-down projection stops here
    // instead of failing on thousands of pixels.
    ASSERT_LT(x0, x1);
    ASSERT_LT(y0, y1);
    // Must repeat the colour given to Lightmap() above.
    const int lmc[3] = { 200, 100, 255 };
    int expect[3], clear[3];
    for (int c = 0; c < 3; c++)
    {
        // With hardware gamma the table acts on the finished product, otherwise on the texture
        // before the lightmap multiplies it. Adding 127 rounds the division to the nearest: a
        // texture value of 51 under 100 gives (5100 + 127) / 255 = 20.
        expect[c] = HWGamma() ? Gamma()[(wall[c] * lmc[c] + 127) / 255] : (Gamma()[wall[c]] * lmc[c] + 127) / 255;
        int sky = (int)(H->mpClearColor[c] * 255);
        clear[c] = HWGamma() ? Gamma()[sky] : sky;
    }
    int inside = 0, outside = 0, bad = 0;
    for (int y = 0; y < R->mnHeight; y++)
        for (int x = 0; x < R->mnWidth; x++)
        {
            float cx = x + 0.5f, cy = y + 0.5f;
            // Pixels are judged by their centres, and a band of one pixel on either side of an
            // edge belongs to neither group, since coverage there hangs on rounding. For a left
            // edge at 192, pixel 190 (centre 190.5) is outside, 191 and 192 are skipped and 193 is
            // inside.
            bool  in = cx > x0 + 1 && cx < x1 - 1 && cy > y0 + 1 && cy < y1 - 1;
            bool  out = cx < x0 - 1 || cx > x1 + 1 || cy < y0 - 1 || cy > y1 + 1;
            if (!in && !out)
                continue;
            const int* want = in ? expect : clear;
            (in ? inside : outside)++;
            const uint8_t* p = Pixel(x, y);
            // A difference of up to 3 in a channel is accepted. The break counts a bad pixel once,
            // however many channels are off, and no more than five pixels are reported in full.
            for (int c = 0; c < 3; c++)
                if (std::abs(p[c] - want[c]) > 3)
                {
                    if (bad++ < 5)
                        ADD_FAILURE() << (in ? "inside" : "outside") << " pixel " << x << ", " << y << " channel "
                                      << c << ": " << (int)p[c] << " for " << want[c];
                    break;
                }
        }
    EXPECT_EQ(bad, 0);
    // Without these two counts a quad that missed the window, or filled it, could pass with hardly
    // a pixel compared.
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 1000);
}


// Two overlapping quads, one of them lightmapped.
class DrawGLSceneModes : public DrawGLSceneDisplay
{
protected:
    // What Build() made last, ready for Draw(); the elements themselves belong to mElements.
    std::vector<std::pair<uint32_t, CRendElement*>> mItems;

    // May be called again within a test: it makes new effectors, meshes and a lightmap and
    // replaces mItems, while the earlier objects wait for TearDown.
    void Build(bool separateLightmapPass)
    {
        STexPic* wall = mpRender->mfLoadTexture("base/wall", 0, 0, 0);
        STexPic* floor = mpRender->mfLoadTexture("base/floor", 0, 0, 0);
        ASSERT_NE(wall, nullptr);
        ASSERT_NE(floor, nullptr);
        STexPic* lm = Lightmap(150, 220, 90);
        SEffector* a = Effector("lit");
        if (separateLightmapPass)
        {
            // The same two pictures as two passes of one layer each; in the other branch they are
            // two layers of one pass. The address of a single pointer serves as an array of one
            // layer.
            S->AddPass(a, 0x100, 1, &wall);
            S->AddPass(a, 0x13, 1, &lm);
        }
        else
        {
            STexPic* layers[2] = { wall, lm };
            S->AddPass(a, 0x100, 2, layers);
        }
        SEffector* b = Effector("plain");
        S->AddPass(b, 0x100, 1, &floor);
        std::vector<STestVertex> q1 = {
            { { 100, 40, -30 }, { 0, 0 }, { 0, 0 }, 0xFFFFFFFFu }, { { 100, -50, -30 }, { 1, 0 }, { 1, 0 }, 0xFFFFFFFFu },
            { { 100, -50, 20 }, { 1, 1 }, { 1, 1 }, 0xFFFFFFFFu }, { { 100, 40, 20 }, { 0, 1 }, { 0, 1 }, 0xFFFFFFFFu } };
        // This quad runs from x = 80 to x = 120 and so cuts through the first one's plane at y =
        // 5, where x is 100. Which quad is in front changes along the overlap, so the depth test
        // is part of the picture.
        std::vector<STestVertex> q2 = {
            { { 80, 20, -40 }, { 0, 0 }, { 0, 0 }, 0xFF8080FFu }, { { 120, -10, -40 }, { 1, 0 }, { 1, 0 }, 0xFF8080FFu },
            { { 120, -10, 0 }, { 1, 1 }, { 1, 1 }, 0xFF8080FFu }, { { 80, 20, 0 }, { 0, 1 }, { 0, 1 }, 0xFF8080FFu } };
        CRendElement* e1 = S->NewMesh(q1.data(), 4, kQuadIndices, 6, 0, 1);
        CRendElement* e2 = S->NewMesh(q2.data(), 4, kQuadIndices, 6, 0, 1);
        mElements.push_back(e1);
        mElements.push_back(e2);
        mItems = { { Key(a), e1 }, { Key(b), e2 } };
    }
};

TEST_F(DrawGLSceneModes, SubmissionModesDrawTheSamePicture)
{
    Build(false);
    // The reference is drawn before the loop touches gl_Primitives, with the variable at the value
    // the fixture opened with.
    Draw(mItems);
    std::vector<unsigned char> reference = mFrame;
    struct Case { const char* primitives; bool lock; };
    // Without the compiled-array extension its entries are missing.
    for (Case c : { Case{ "1", true }, Case{ "3", true }, Case{ "0", false } })
    {
        SCOPED_TRACE(std::string("gl_Primitives ") + c.primitives + (c.lock ? "" : " without compiled arrays"));
        SetVariable("gl_Primitives", c.primitives);
        // Both entries are kept, cleared for one Draw() at most and put back before the
        // comparison. A failed assertion inside Draw() returns from Draw() alone, so the entries
        // are restored then too.
        void* lock = H->mpSlots[EntryIndex(H, "glLockArraysEXT")];
        void* unlock = H->mpSlots[EntryIndex(H, "glUnlockArraysEXT")];
        if (!c.lock)
            H->mpSlots[EntryIndex(H, "glLockArraysEXT")] = H->mpSlots[EntryIndex(H, "glUnlockArraysEXT")] = nullptr;
        Draw(mItems);
        H->mpSlots[EntryIndex(H, "glLockArraysEXT")] = lock;
        H->mpSlots[EntryIndex(H, "glUnlockArraysEXT")] = unlock;
        size_t differ = 0;
        // Every byte counts here, alpha included: the modes differ in how the same vertices are
        // submitted, not in what is computed from them.
        for (size_t i = 0; i < mFrame.size(); i++)
            differ += mFrame[i] != reference[i];
        EXPECT_EQ(differ, 0u);
    }
}

TEST_F(DrawGLSceneModes, SeparateLightmapPassAgreesWithTheTwoUnitPass)
{
    Build(false);
    Draw(mItems);
    std::vector<unsigned char> reference = mFrame;
    Build(true);
    Draw(mItems);
    int worst = 0;
    // Alpha is left out of the comparison. The colours may be 2 apart, because the first pass is
    // rounded to the frame buffer's precision before the lightmap is applied to it.
    for (size_t i = 0; i < mFrame.size(); i++)
        if (i % 4 != 3)
            worst = std::max(worst, std::abs(mFrame[i] - reference[i]));
    EXPECT_LE(worst, 2);
}

TEST_F(DrawGLSceneDisplay, ProcessorStylePassWritesTheSumIntoTheTexture)
{
    std::vector<uint8_t> block(65536);
    for (int i = 0; i < 16384; i++)
    {
        block[i * 4] = 40;
        block[i * 4 + 1] = 50;
        block[i * 4 + 2] = 60;
        block[i * 4 + 3] = 255;
    }
    // One block of static light, the base on which the style pass adds its layers.
    S->SetWorld(1, block.data());
    // Turns the off-screen way off, so that the update has to take the processor's; TearDown
    // restores the variable.
    SetVariable("GL_ARB_pbuffer", "0");
    CLight* light = *S->mppLight;
    light->mfStartUpload(nullptr);
    light->mfUploadBlock(block.data());
    light->mfEndUpload();
    STexPic* lm = S->mpLightmaps[0];
    uint8_t image[4 * 2 * 3];
    for (int i = 0; i < 8; i++)
    {
        image[i * 3] = 100;
        image[i * 3 + 1] = 10;
        image[i * 3 + 2] = 200;
    }
    // A layer of 4 x 2 texels at (10, 20). Its factors turn the image's (100, 10, 200) into (50,
    // 20, 200), and with the static light that is (90, 70, 260). Blue is over the limit, so all
    // three shrink by 255 / 260 to 88.27, 68.65 and 255, which round to 88, 69 and 255.
    SLightStyle layer = { 33, { 0.5f, 2.0f, 1.0f }, 10, 20, 4, 2, image, nullptr, 0, 0 };
    SSurface surf{};
    surf.lightmap = 0;
    surf.numstyles = 1;
    surf.firststyle = &layer;
    // The list at index 0 belongs to the first lightmap. It is emptied right after the update
    // because the surface and its layer are locals of this test.
    light->mpUpdateLists[0] = &surf;
    light->mfUpdateStyles(lm);
    light->mpUpdateLists[0] = nullptr;

    auto getTexImage = reinterpret_cast<GetTexImageFunc>(SDL_GL_GetProcAddress("glGetTexImage"));
    auto bind = reinterpret_cast<BindTextureFunc>(SDL_GL_GetProcAddress("glBindTexture"));
    std::vector<uint8_t> texels(128 * 128 * 4);
    // The texture is bound directly for reading. Afterwards both the renderer and GL itself are
    // set to texture 0, so that the renderer's record and the real binding agree again.
    bind(GL_TEXTURE_2D, lm->mnGLName);
    getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    H->BindGLTexture(0);
    bind(GL_TEXTURE_2D, 0);
    auto at = [&](int x, int y) { return std::vector<int>(texels.begin() + (y * 128 + x) * 4, texels.begin() + (y * 128 + x) * 4 + 3); };
    // (40 + 50, 50 + 20, 60 + 200) inside the layer, scaled down together
    // by 255 / 260; the static texels around it.
    for (int y = 20; y < 22; y++)
        for (int x = 10; x < 14; x++)
            EXPECT_EQ(at(x, y), (std::vector<int>{ 88, 69, 255 })) << x << ", " << y;
    // Texels just left of, right of and below the layer, where a region one texel too large or
    // shifted would show.
    EXPECT_EQ(at(9, 20), (std::vector<int>{ 40, 50, 60 }));
    EXPECT_EQ(at(14, 21), (std::vector<int>{ 40, 50, 60 }));
    EXPECT_EQ(at(10, 22), (std::vector<int>{ 40, 50, 60 }));
    // A clear flag shows that the processor did the work; the off-screen test below requires it to
    // be set.
    EXPECT_EQ(lm->mnFlags & FT_STYLED, 0u);
}

// Off screen: the static block (a gradient, so a flipped or shifted copy
// shows) and a second block holding the style images, as the level loader
// packs them. Two surfaces in one list: one with a plain layer and an unlit
// one that only widens its region, one whose layer is 1.5 times as bright
// in red as a vertex colour can be. Each update agrees with the sum on the
// processor within 1 where nothing saturates, leaves the rest of the block
// alone, starts again from the static light, survives a lost pbuffer, and
// returns with the renderer's context current and its caches true.
TEST_F(DrawGLSceneDisplay, OffScreenStylePassAgreesWithTheProcessorSum)
{
    auto getTexImage = reinterpret_cast<GetTexImageFunc>(SDL_GL_GetProcAddress("glGetTexImage"));
    auto bind = reinterpret_cast<BindTextureFunc>(SDL_GL_GetProcAddress("glBindTexture"));
    auto getInteger = reinterpret_cast<void(APIENTRY*)(GLenum, GLint*)>(SDL_GL_GetProcAddress("glGetIntegerv"));
    ASSERT_TRUE(getTexImage && bind && getInteger);
    // Two blocks one after the other: static light in the first 65536 bytes, style images in the
    // second.
    std::vector<uint8_t> blocks(2 * 65536);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
        {
            uint8_t* t = &blocks[((size_t)y * 128 + x) * 4];
            // The ranges are chosen so that no sum passes 255: static light reaches 147, 137 and
            // 63, the images 69, 89 and 59. Even the layer with factor 1.5 at x = 98 stays at or
            // below 118 + 103.5 in red.
            t[0] = (uint8_t)(x + 20);
            t[1] = (uint8_t)(y + 10);
            t[2] = (uint8_t)((x + y) / 4);
            t[3] = 255;
            // The style images: the first at (0, 0) of the second block,
            // the second at (64, 32).
            uint8_t* a = &blocks[65536 + ((size_t)y * 128 + x) * 4];
            a[0] = (uint8_t)(x * 3 % 70);
            a[1] = (uint8_t)(y * 5 % 90);
            a[2] = (uint8_t)((x ^ y) % 60);
            a[3] = 255;
        }
    // Cuts a rectangle out of the second block as tightly packed RGB, dropping alpha. The
    // processor's sum thus uses the very texels that the off-screen pass finds in the atlas.
    auto image = [&](int ax, int ay, int w, int h) {
        std::vector<uint8_t> img((size_t)w * h * 3);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                memcpy(&img[((size_t)y * w + x) * 3], &blocks[65536 + ((size_t)(ay + y) * 128 + ax + x) * 4], 3);
        return img;
    };
    S->SetWorld(2, blocks.data());
    CLight* light = *S->mppLight;
    // Used again after the pbuffer loss. lm and atlas are looked up once, so the test counts on a
    // repeated upload filling the same lightmap objects.
    auto upload = [&] {
        light->mfStartUpload(nullptr);
        light->mfUploadBlock(blocks.data());
        light->mfUploadBlock(blocks.data() + 65536);
        light->mfEndUpload();
    };
    upload();
    STexPic* lm = S->mpLightmaps[0];
    STexPic* atlas = S->mpLightmaps[1];
    std::vector<uint8_t> img1 = image(0, 0, 12, 6), img2 = image(64, 32, 9, 7);
    // The black layer adds nothing, but stretches the surface's region from x 30 to 41 out to x
    // 53.
    SLightStyle first[2] = { { 33, { 0.5f, 0.75f, 1.0f }, 30, 40, 12, 6, img1.data(), atlas, 0, 0 },
                             { 34, { 0, 0, 0 }, 50, 40, 4, 4, img1.data(), atlas, 0, 0 } };
    // The last two numbers are the image's place in the atlas and must match the image() call that
    // made img2.
    SLightStyle second = { 35, { 1.5f, 1.0f, 0.25f }, 90, 100, 9, 7, img2.data(), atlas, 64, 32 };
    SSurface surfaces[2] = {};
    surfaces[0].numstyles = 2;
    surfaces[0].firststyle = first;
    surfaces[0].next = &surfaces[1];
    surfaces[1].numstyles = 1;
    surfaces[1].firststyle = &second;

    std::vector<uint8_t> texels(128 * 128 * 4);
    auto update = [&] {
        ASSERT_EQ(mpRender->mfLock(0, 0, 1.0f, 1.0f), 1);
        // Off-screen drawing needs a context switch, so the current context is noted here and must
        // be current again after the update.
        SDL_GLContext own = SDL_GL_GetCurrentContext();
        H->BindGLTexture(0);
        light->mpUpdateLists[0] = surfaces;
        light->mfUpdateStyles(lm);
        light->mpUpdateLists[0] = nullptr;
        EXPECT_EQ(SDL_GL_GetCurrentContext(), own);
        // GL's own answer is compared with the renderer's record of unit and texture. A record
        // that went stale during the switch could make later binds go to the wrong unit or be left
        // out.
        GLint unit = 0, bound = 0;
        getInteger(GL_ACTIVE_TEXTURE_ARB, &unit);
        getInteger(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(unit - GL_TEXTURE0_ARB, R->mGLC.mnCurTMU);
        EXPECT_EQ(bound, R->mGLC.mnBoundTexture[R->mGLC.mnCurTMU]);
        bind(GL_TEXTURE_2D, lm->mnGLName);
        getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        H->BindGLTexture(0);
        bind(GL_TEXTURE_2D, 0);
        mpRender->mfUnLock();
    };
    // The processor's sum, rounded, of every layer over the static light.
    std::vector<float> want(128 * 128 * 3);
    // The sums are kept as floats and rounded once in check(), so rounding of single layers does
    // not eat into the tolerance of 1.
    for (int i = 0; i < 128 * 128; i++)
        for (int c = 0; c < 3; c++)
            want[i * 3 + c] = blocks[i * 4 + c];
    for (const SLightStyle* l : { &first[0], &first[1], &second })
        for (int y = 0; y < l->height; y++)
            for (int x = 0; x < l->width; x++)
                for (int c = 0; c < 3; c++)
                    want[((size_t)(l->y + y) * 128 + l->x + x) * 3 + c] +=
                        l->data[((size_t)y * l->width + x) * 3 + c] * l->color[c];
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        // Comes first because the numbers below would match just as well if the processor had done
        // the sum.
        EXPECT_NE(lm->mnFlags & FT_STYLED, 0u) << "the update took the processor pass";
        int worst = 0, changed = 0;
        for (int i = 0; i < 128 * 128; i++)
            for (int c = 0; c < 3; c++)
            {
                int w = (int)std::lround(want[i * 3 + c]);
                ASSERT_LE(w, 255);
                worst = std::max(worst, std::abs(texels[i * 4 + c] - w));
                changed += w != blocks[i * 4 + c];
            }
        EXPECT_LE(worst, 1);
        // The two visible layers cover 72 + 63 texels, 405 channels in all. More than 200 of them
        // must differ from the static light, or the comparison would prove little.
        EXPECT_GT(changed, 200);
        // The red of the brighter layer passes what one draw can add.
        int x = 94, y = 103, i = y * 128 + x;
        // Texel (94, 103) takes its light from (68, 35) of the second block, whose red is 68 * 3 %
        // 70 = 64. The layer must add 1.5 * 64 = 96 there, while one draw with a colour capped at
        // 1 could add 64 at most.
        EXPECT_GT(want[i * 3] - blocks[i * 4], second.data[((y - 100) * 9 + x - 90) * 3]);
    };
    // The second round expects the same sums; an update that added to its own earlier result would
    // come out too bright.
    for (const char* what : { "first", "again" })
    {
        update();
        check(what);
    }
    // After the loss a new upload puts the static light back and clears the flag, and the next
    // update must reach the same result off screen without a message about the pbuffer.
    H->MarkPbuffersLost();
    upload();
    EXPECT_EQ(lm->mnFlags & FT_STYLED, 0u);
    update();
    check("after the pbuffer was lost");
    EXPECT_EQ(mSystem.Count("PBuffer"), 0) << mSystem.mText;
}

TEST_F(DrawGLSceneDisplay, TreeBranchesDrawTheSameFromTheListAndImmediately)
{
    STexPic* bark = mpRender->mfLoadTexture("Interface/logo", 0, 0, 0);
    ASSERT_NE(bark, nullptr);
    SEffector* ef = Effector("bark");
    S->AddPass(ef, 0x100, 1, &bark);
    CREBranches* b = S->NewBranches();
    mElements.push_back(b);
    // One tube of 6 sides between two rings at x 100, radius 10, 30 long.
    b->mnSides = 6;
    // Each ring has seven vertices for six sides: the last repeats the first one's place, so that
    // the texture coordinate can run on to 1. Ring 0 gets indices 0 to 6, ring 1 gets 7 to 13.
    for (int ring = 0; ring < 2; ring++)
        for (int i = 0; i <= 6; i++)
        {
            float a = (float)(i * 2 * M_PI / 6);
            b->mVerts.mfAddElem(SRE3f{ { 100.0f + 10 * cosf(a), 10 * sinf(a), -15.0f + 30 * ring } });
            b->mNormals.mfAddElem(SRE3f{ { cosf(a), sinf(a), 0 } });
            b->mTexCoords.mfAddElem(SRE2f{ { i / 6.0f, (float)ring } });
        }
    for (uint32_t i = 0; i <= 6; i++)
    {
        // The strip alternates between the rings, 7, 0, 8, 1 and so on: 14 indices, 12 triangles,
        // two for each side.
        b->mStripIndices.mfAddElem(i + 7);
        b->mStripIndices.mfAddElem(i);
    }
    // Builds the display list from the arrays filled above. Without a list the first round below
    // would not exercise the prebuilt path.
    b->mfBuildGeometry();
    ASSERT_NE(b->mnList, 0);
    std::vector<std::vector<unsigned char>> frames;
    for (const char* prebuilt : { "1", "0" })
    {
        SetVariable("gl_PreBuildGeometry", prebuilt);
        ASSERT_EQ(mpRender->mfLock(0, 0, 1.0f, 1.0f), 1);
        SViewDef v = View();
        S->SetView(&v, 90, 73.74f);
        // The batch is run by hand here, without the list walk of Draw(): Start opens it for the
        // effector, pHWElement names the element that draws itself, and mfRB_End flushes it.
        mpRender->mfSetDepthRange(1);
        S->Start(ef, 0);
        S->mpRB->pHWElement = b;
        mpRender->mfRB_End();
        mFrame.assign((size_t)R->mnWidth * R->mnHeight * 4, 0);
        mpRender->mfReadPixels(mFrame.data());
        mpRender->mfUnLock();
        frames.push_back(mFrame);
    }
    // The tube is there, and both paths agree.
    int wall[4];
    ASSERT_TRUE(Manifest("Interface/logo", wall));
    // The middle of the view meets the tube's near edge at x = 90. With no lightmap to multiply
    // by, both ways of applying gamma give the same value. This pixel is from the last round, and
    // the comparison of the frames carries it over to the first.
    const uint8_t* centre = Pixel(R->mnWidth / 2, R->mnHeight / 2);
    int want = Gamma()[wall[0]];
    EXPECT_NEAR(centre[0], want, 3);
    EXPECT_EQ(frames[0], frames[1]);
}
}

