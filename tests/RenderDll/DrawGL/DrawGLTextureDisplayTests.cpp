// The OpenGL driver's textures on Mesa: the sample set loaded at open and
// drawn in 2D, read back through the frame read-back slot; DXT data given to
// llvmpipe compressed against our own decoder; the fallbacks when the
// driver's switches take compression or BGRA order away; levels read back.
#include "DrawGLTestSupport.h"
#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include "Engine/App/EngineMain.h"
#include "Engine/App/RenderDriver.h"
#include "Shared/Malloc/MallocWindows.h"
#include "Engine/App/Variable.h"
#include "ImageWriters.h"
#include "RenderDll/Common/RGBA.h"
#include "TestFile.h"

namespace {

typedef void (APIENTRY* GetTexImageFunc)(GLenum, GLint, GLenum, GLenum, GLvoid*);
typedef void (APIENTRY* BindTextureFunc)(GLenum, GLuint);

class DrawGLTexDisplay : public testing::Test
{
protected:
    CSystemDriver*      mpSavedSystem = gpSystem;
    CDrawGLSystem       mSystem;
    SEngineServices     mServices;
    CRender3D*          mpRender = nullptr;
    CRender3DOpenGL*    R = nullptr;
    const SDrawGLHooks* H = DrawGLModule().mpHooks;
    char                mArg0[8] = "Norva";
    char*               mArgv[2] = { mArg0, nullptr };
    std::string         mTexPath;

    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
        ASSERT_NE(H, nullptr);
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
    }

    void TearDown() override
    {
        if (mpRender)
        {
            mpRender->mfClose(0);
            delete mpRender;
        }
        for (const char* v : { "GL_ARB_texture_compression", "GL_EXT_bgra", "gl_SquareTextures" })
            if (CVariable* var = FindVariable(v))
                SetVariable(v, var->mpDefault);
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }

    bool Open()
    {
        return mpRender->mfOpen("Norva") == 1;
    }

    Bytes ReadLevel(unsigned glName, int level, int w, int h, unsigned format = GL_RGBA)
    {
        auto getTexImage = reinterpret_cast<GetTexImageFunc>(SDL_GL_GetProcAddress("glGetTexImage"));
        auto bind = reinterpret_cast<BindTextureFunc>(SDL_GL_GetProcAddress("glBindTexture"));
        Bytes out((size_t)w * h * 4);
        bind(GL_TEXTURE_2D, glName);
        getTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, out.data());
        H->BindGLTexture(0);
        bind(GL_TEXTURE_2D, 0);
        return out;
    }

    // A record for raw data of the given flags.
    STexPic* Record(const char* name, uint32_t flags, int w, int h)
    {
        STexPic* tp = H->TextureInfoForName(name, -1, 0, nullptr);
        tp->mbLoaded = 1;
        tp->mnFlags = flags;
        tp->mnWidth = tp->mnSrcWidth = w;
        tp->mnHeight = tp->mnSrcHeight = h;
        tp->mnGLName = (unsigned)tp->mnIndex + 256;
        if (tp->mnIndex == *H->mpNumTextures)
            (*H->mpNumTextures)++;
        return tp;
    }

    // Our decoder's texels (B, G, R, A) of one DXT level as R, G, B, A.
    Bytes Decode(const Bytes& data, const char* fourcc, int w, int h)
    {
        Bytes file = WriteDds(w, h, 0, 0, 5, fourcc, 0, 0, data);
        H->DDSSetMemory(file.data(), (int)file.size());
        int dw, dh, comps, total, row;
        uint8_t* img = H->DDSLoad(&dw, &dh, &comps, &total, &row);
        Bytes out;
        if (!img)
            return out;
        for (int i = 0; i < w * h; i++)
        {
            const uint8_t* p = img + (size_t)i * comps;
            out.insert(out.end(), { p[2], p[1], p[0], (uint8_t)(comps == 4 ? p[3] : 255) });
        }
        free(img);
        return out;
    }
};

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

TEST_F(DrawGLTexDisplay, SampleSetDrawsIn2DAndReadsBackTopRowFirst)
{
    int logo[4], hint[4], wall[4];
    ASSERT_TRUE(Manifest("Interface/logo", logo)) << "no sample texture set";
    ASSERT_TRUE(Manifest("base/wall", wall));
    ASSERT_TRUE(Manifest("Interface/hintbox", hint));
    ASSERT_TRUE(Open()) << mSystem.mText;
    // The defaults came from the sample set.
    ASSERT_NE(R->mpNoTex, nullptr);
    EXPECT_EQ(R->mpNoTex->mnIndex, 0);
    EXPECT_EQ(R->mpNoTex->mnWidth, 64);
    EXPECT_EQ(R->mpFogTex->mnIndex, 3);

    const uint8_t* gamma = R->mGLC.mGammaTable;
    std::vector<unsigned char> frame((size_t)R->mnWidth * R->mnHeight * 4);
    auto pixel = [&](int x, int y) { return &frame[((size_t)y * R->mnWidth + x) * 4]; };

    ASSERT_EQ(mpRender->mfLock(0, 0, 0.1f, 0.1f), 1);
    mpRender->mfClear(0, 0, 0, 1, 3);
    ASSERT_NE(mpRender->mfDrawPicForName("Interface/logo", 0, 0, R->mnWidth, R->mnHeight / 2, 0), nullptr);
    // Additive over the logo's right part.
    ASSERT_NE(mpRender->mfDrawPicForName("base/wall", 400, 0, 240, R->mnHeight / 2, 0x22), nullptr);
    // The lower half: the hint box alpha-blended over black, then a partial
    // picture tinted red at the bottom right.
    int box = mpRender->mfLoadPic("Interface/hintbox", 0);
    ASSERT_GT(box, 0);
    mpRender->mfDrawPicForNum(box, 0, R->mnHeight / 2, 320, R->mnHeight / 2, 1);
    SScreenRect dst = { 320, R->mnHeight / 2, 320, R->mnHeight / 2 }, src = { 0, 0, -1, -1 };
    SRGBA red = { 1, 0, 0, 1 };
    mpRender->mfDrawPartialPicForNum(mpRender->mfLoadPic("T00/white", 0), &dst, &src, &red, 2);
    EXPECT_EQ(src.w, 8);
    mpRender->mfReadPixels(frame.data());
    mpRender->mfUnLock();

    const uint8_t* top = pixel(100, 50);
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(top[c], gamma[logo[c]], 1) << c;
    // With the hardware ramp the read-back applies the gamma table to the
    // frame; without it the texels carry it.
    bool hw = (R->mnDeviceFlags & RFT_HWGAMMA) != 0;
    // The bricks added over the logo: red stays below 255 everywhere, so its
    // mean over a block of the picture is the logo's plus the wall's mean;
    // no channel of any pixel drops below the logo's.
    double addedRed = 0;
    for (int y = 40; y < 200; y++)
        for (int x = 440; x < 600; x++)
        {
            addedRed += pixel(x, y)[0];
            for (int c = 0; c < 3; c++)
                ASSERT_GE(pixel(x, y)[c] + 1, gamma[logo[c]]) << x << ", " << y << " channel " << c;
        }
    addedRed /= 160.0 * 160.0;
    EXPECT_NEAR(addedRed, hw ? gamma[logo[0] + wall[0]] : gamma[logo[0]] + gamma[wall[0]], 8);
    const uint8_t* blend = pixel(100, 400);
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(blend[c], hw ? gamma[hint[c] * hint[3] / 255] : gamma[hint[c]] * hint[3] / 255, 2) << c;
    const uint8_t* tinted = pixel(500, 400);
    EXPECT_NEAR(tinted[0], 255, 1);
    EXPECT_NEAR(tinted[1], 0, 1);
    EXPECT_NEAR(tinted[2], 0, 1);

    // Slot 44 reads a picture back.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0, name = 0;
    int logoNum = mpRender->mfLoadPic("Interface/logo", 0);
    ASSERT_EQ(mpRender->mfGetPicForNum(logoNum, &pixels, &w, &h, &name), 1);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);                                 // gl_SquareTextures
    EXPECT_EQ(name, logoNum + 256);
    ASSERT_NE(pixels, nullptr);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(pixels[c], hw ? logo[c] : gamma[logo[c]]);
    mServices.pMalloc->Free(pixels);
}

TEST_F(DrawGLTexDisplay, CompressedDXTMatchesTheDriversDecodeWithinTheLowBits)
{
    ASSERT_TRUE(Open()) << mSystem.mText;
    if (!(R->mnDeviceFlags & RFT_COMPRESSED))
        GTEST_SKIP() << "this GL has no texture compression";
    std::mt19937 rng(21);
    struct { const char* fourcc; uint32_t flag; int block; } kinds[] =
    {
        { "DXT1", FT_DXT1, 8 }, { "DXT3", FT_DXT3, 16 }, { "DXT5", FT_DXT5, 16 },
    };
    int n = 0;
    for (const auto& k : kinds)
        for (int round = 0; round < 4; round++)
        {
            const int W = 12, H8 = 8;
            Bytes data((size_t)(W / 4) * (H8 / 4) * k.block);
            for (auto& b : data)
                b = (unsigned char)(rng() & 0xff);
            char name[16];
            snprintf(name, sizeof name, "dxt/%d", n++);
            STexPic* tp = Record(name, k.flag | FT_NOMIPS | FT_HASALPHA, W, H8);
            H->CreateTexture(nullptr, W, H8, tp->mnFlags, data.data(), 0, (int)data.size(), tp, tp->mnGLName);
            Bytes gl = ReadLevel(tp->mnGLName, 0, W, H8);
            Bytes ours = Decode(data, k.fourcc, W, H8);
            ASSERT_EQ(ours.size(), gl.size());
            int worst[4] = { 0, 0, 0, 0 };
            for (size_t i = 0; i < gl.size(); i++)
                worst[i % 4] = std::max(worst[i % 4], std::abs((int)gl[i] - (int)ours[i]));
            // Our end points set the bits below a field whose lowest bit is
            // set: red and blue differ by at most 7, green by 3 (plus one
            // for rounding of the blends); alpha by one.
            EXPECT_LE(worst[0], 8) << k.fourcc;
            EXPECT_LE(worst[1], 4) << k.fourcc;
            EXPECT_LE(worst[2], 8) << k.fourcc;
            EXPECT_LE(worst[3], 1) << k.fourcc;
        }
}

TEST_F(DrawGLTexDisplay, WithoutCompressionOrBGRATheDriverTakesItsFallbacks)
{
    int wall[4];
    ASSERT_TRUE(Manifest("base/wall", wall));
    SetVariable("GL_ARB_texture_compression", "0");
    SetVariable("GL_EXT_bgra", "0");
    ASSERT_TRUE(Open()) << mSystem.mText;
    EXPECT_FALSE(R->mnDeviceFlags & RFT_COMPRESSED);
    EXPECT_EQ(*H->mpTexUploadFormat, GL_RGBA);
    const uint8_t* gamma = R->mGLC.mGammaTable;

    STexPic* tp = H->LoadTexture("base/wall", 0, 0, 0, -1, 0);
    EXPECT_EQ(tp->mnSrcFormat, TSF_RGB);
    Bytes texels = ReadLevel(tp->mnGLName, 0, tp->mnWidth, tp->mnHeight);
    bool hw = (R->mnDeviceFlags & RFT_HWGAMMA) != 0;
    // The uploaded texels' mean is the manifest's (through the gamma table
    // when the texels carry it).
    double sum[3] = { 0, 0, 0 };
    for (size_t i = 0; i + 3 < texels.size(); i += 4)
        for (int c = 0; c < 3; c++)
            sum[c] += texels[i + c];
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(sum[c] / (texels.size() / 4), hw ? wall[c] : gamma[wall[c]], hw ? 1 : 4) << c;

    // The DXT entry decoded by the driver (without gamma: DXT data are
    // uploaded as they are).
    STexPic* raw = Record("dxt/floor", FT_DXT1 | FT_NOMIPS, 4, 4);
    unsigned v = (11u << 11) | (27u << 5) | 8u;
    Bytes block = { (unsigned char)v, (unsigned char)(v >> 8), (unsigned char)v, (unsigned char)(v >> 8), 0, 0, 0, 0 };
    H->CreateTexture(nullptr, 4, 4, raw->mnFlags, block.data(), 0, 8, raw, raw->mnGLName);
    texels = ReadLevel(raw->mnGLName, 0, 4, 4);
    // 5:6:5 (11, 27, 8) as the driver widens it.
    EXPECT_EQ(Bytes(texels.begin(), texels.begin() + 4), (Bytes{ 95, 111, 65, 255 }));
}

TEST_F(DrawGLTexDisplay, LevelsReadBackAsTheBoxFilterMadeThem)
{
    ASSERT_TRUE(Open()) << mSystem.mText;
    SetVariable("gl_SquareTextures", "0");
    for (int i = 0; i < 256; i++)
        R->mGLC.mGammaTable[i] = R->mGLC.mIntensityTable[i] = (uint8_t)i;
    std::mt19937 rng(2);
    Bytes src(256 * 64 * 4);
    for (auto& b : src)
        b = (unsigned char)(rng() & 0xff);
    Bytes copy = src;
    STexPic* tp = H->CreateTexture("lv/box", 256, 64, FT_BOXMIPS | FT_HASALPHA, copy.data(), 0, 0, nullptr, 0);
    Bytes level = src;
    int w = 256, h = 64;
    for (int i = 0; i < 7; i++)
    {
        EXPECT_TRUE(ReadLevel(tp->mnGLName, i, w, h, (unsigned)*H->mpTexUploadFormat) == level) << "level " << i;
        if (i == 6)
            break;
        int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
        Bytes next((size_t)nw * nh * 4);
        for (int y = 0; y < nh; y++)
            for (int x = 0; x < nw; x++)
                for (int c = 0; c < 4; c++)
                {
                    auto at = [&](int xx, int yy) { return (int)level[((size_t)yy * w + xx) * 4 + c]; };
                    next[((size_t)y * nw + x) * 4 + c] =
                        (unsigned char)((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                         at(2 * x + 1, 2 * y + 1)) / 4);
                }
        level = next;
        w = nw;
        h = nh;
    }
}

// Height maps on Mesa: a type-1 texture holds RGB8 normals at every level,
// and a refresh of kind 160 writes RGBA normals over each level of a
// texture that has them.
TEST_F(DrawGLTexDisplay, HeightMapsBecomeNormalMapsLevelByLevel)
{
    ASSERT_TRUE(Open()) << mSystem.mText;
    SetVariable("gl_SquareTextures", "0");
    Bytes rgba;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            rgba.insert(rgba.end(), { (uint8_t)(64 * x), (uint8_t)(64 * x), (uint8_t)(64 * x), 255 });
    STexPic* bump = H->TextureInfoForName("nm/ramp_bump", -1, 1, nullptr);
    bump->mbLoaded = 1;
    bump->mnWidth = bump->mnSrcWidth = bump->mnHeight = bump->mnSrcHeight = 4;
    bump->mnGLName = (unsigned)bump->mnIndex + 256;
    if (bump->mnIndex == *H->mpNumTextures)
        (*H->mpNumTextures)++;
    H->CreateTexture("nm/ramp_bump", 4, 4, 0, rgba.data(), 0, (int)rgba.size(), bump, bump->mnGLName);
    for (int i = 0, s = 4; i < 3; i++, s /= 2)
    {
        Bytes expected;
        for (int t = 0; t < s * s; t++)
            expected.insert(expected.end(), { 97, 128, 251, 255 });
        EXPECT_EQ(ReadLevel(bump->mnGLName, i, s, s), expected) << "level " << i;
    }

    SetVariable("gl_MipProcedures", "1");
    Bytes grey(16 * 16 * 4, 90);
    STexPic* proc = H->CreateTexture("nm/proc", 16, 16, 0, grey.data(), 0, 0, nullptr, 0);
    ASSERT_NE(proc, nullptr);
    Bytes heights(16 * 16, 200);
    EXPECT_EQ(mpRender->mfUpdateTexture(proc, heights.data(), 16, 16, 0, 160, 0), 1);
    unsigned format = (unsigned)*H->mpTexUploadFormat;
    for (int i = 0, s = 16; i < 5; i++, s /= 2)
    {
        Bytes expected;
        for (int t = 0; t < s * s; t++)
            expected.insert(expected.end(), { (uint8_t)(i ? 254 : 255), 128, 128, 255 });
        EXPECT_EQ(ReadLevel(proc->mnGLName, i, s, s, format), expected) << "level " << i;
    }
    if (CVariable* var = FindVariable("gl_MipProcedures"))
        SetVariable("gl_MipProcedures", var->mpDefault);
}

// Pbuffers on Mesa: a framebuffer object behind a second context that
// shares the renderer's textures; colour index is refused, a size past the
// renderbuffer limit fails with its code, a lost one comes back sharing.
TEST_F(DrawGLTexDisplay, PbufferDrawsOffScreenAndSharesTheTextures)
{
    ASSERT_TRUE(Open()) << mSystem.mText;
    typedef HDC (*CurrentDC)();
    typedef HGLRC (*CurrentRC)();
    typedef BOOL (*MakeCurrent)(HDC, HGLRC);
    auto slot = [&](const char* name) { return H->mpSlots[EntryIndex(H, name)]; };
    HDC windowDC = reinterpret_cast<CurrentDC>(slot("wglGetCurrentDC"))();
    HGLRC windowRC = reinterpret_cast<CurrentRC>(slot("wglGetCurrentContext"))();
    auto makeCurrent = reinterpret_cast<MakeCurrent>(slot("wglMakeCurrent"));
    ASSERT_NE(slot("wglCreatePbufferARB"), nullptr);
    auto isTexture = reinterpret_cast<GLboolean (APIENTRY*)(GLuint)>(SDL_GL_GetProcAddress("glIsTexture"));
    auto clearColor = reinterpret_cast<void (APIENTRY*)(GLfloat, GLfloat, GLfloat, GLfloat)>(
        SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<void (APIENTRY*)(GLbitfield)>(SDL_GL_GetProcAddress("glClear"));
    auto readPixels = reinterpret_cast<void (APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*)>(
        SDL_GL_GetProcAddress("glReadPixels"));
    // A texture of the renderer's context.
    Bytes texels(4 * 4 * 4, 200);
    STexPic* tp = H->CreateTexture("pb/shared", 4, 4, FT_NOMIPS, texels.data(), 0, 0, nullptr, 0);
    ASSERT_NE(tp, nullptr);

    SPBuffer* pb = H->NewPBuffer(128, 128, 1);
    mSystem.Clear();
    ASSERT_NE(H->PBufferCreate(pb, 1), 0) << mSystem.mText;
    EXPECT_EQ(pb->mnWidth, 128);
    EXPECT_EQ(pb->mnHeight, 128);
    auto drawAndRead = [&]() {
        EXPECT_EQ(H->PBufferMakeCurrent(pb), 1);
        EXPECT_TRUE(isTexture(tp->mnGLName));
        clearColor(1, 0, 0, 1);
        clear(GL_COLOR_BUFFER_BIT);
        uint8_t px[4] = {};
        readPixels(64, 64, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_EQ(Bytes(px, px + 4), (Bytes{ 255, 0, 0, 255 }));
        EXPECT_TRUE(makeCurrent(windowDC, windowRC));
    };
    drawAndRead();

    // Lost (as a new window context makes it): re-created, sharing again.
    H->MarkPbuffersLost();
    H->PBufferHandleModeSwitch(pb);
    drawAndRead();
    H->DeletePBuffer(pb);

    SPBuffer* index = H->NewPBuffer(128, 128, 2);
    mSystem.Clear();
    EXPECT_EQ(H->PBufferCreate(index, 1), 0);
    EXPECT_EQ(mSystem.mText, "PBuffer creation error:  Couldn't find a suitable pixel format.\n");
    H->DeletePBuffer(index);

    SPBuffer* huge = H->NewPBuffer(1 << 20, 16, 1);
    mSystem.Clear();
    EXPECT_EQ(H->PBufferCreate(huge, 1), 0);
    EXPECT_EQ(mSystem.mText, "PBuffer creation error:  wglCreatePbufferARB() failed\nERROR_INVALID_DATA\n");
    H->DeletePBuffer(huge);
}

} // namespace
