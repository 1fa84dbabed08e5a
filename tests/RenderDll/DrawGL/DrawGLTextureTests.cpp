// The OpenGL driver's textures against the recording GL table: names and
// slots, the upload path with its sizes, levels, gamma, DXT and indexed
// forms, the resamplers against references computed here, the DDS reader,
// loading from packs and image files, and the 2D slots' GL calls.
#include "DrawGLTestSupport.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include "Engine/App/Variable.h"
#include "ImageWriters.h"
#include "NorvaPack/PackWriter.h"
#include "RenderDll/Common/RGBA.h"
#include "System/CpuDetect.h"
#include "TempDir.h"
#include "TestFile.h"

namespace {

typedef std::vector<unsigned char> Pixels;

class DrawGLTex : public testing::Test
{
protected:
    CSystemDriver*      mpSavedSystem = gpSystem;
    CDrawGLSystem       mSystem;
    SEngineServices     mServices;
    CRender3D*          mpRender = nullptr;
    const SDrawGLHooks* H = DrawGLModule().mpHooks;
    CRender3DOpenGL*    R = nullptr;
    char                mArg0[8] = "Norva";
    char*               mArgv[2] = { mArg0, nullptr };
    SCpuInfo            mCpu = {};
    CTempDir            mDir{ "norva-tex-" };
    std::string         mTexPath;

    void SetUp() override
    {
        ASSERT_NE(H, nullptr);
        gpSystem = &mSystem;
        RegisterVideoVariables();
        FillTestServices(&mServices);
        mTexPath = mDir.mfPath() + "/";
        mServices.szTexturesPath = const_cast<char*>(mTexPath.c_str());
        mCpu.mnVendor = 1;
        mServices.pCpuInfo = &mCpu;
        gGLRecorder = SGLRecorder();
        mpRender = DrawGLModule().mpConstruct(1, mArgv, &mServices);
        ASSERT_NE(mpRender, nullptr);
        R = H->Renderer();
        InstallRecorders(H);
        R->mbOpen = 1;
        R->mnWidth = 640;
        R->mnHeight = 480;
        R->mGLC.mnDriverKind = 1;
        R->mGLC.mnMinFilter = GL_LINEAR_MIPMAP_NEAREST;
        R->mGLC.mnMagFilter = GL_LINEAR;
        for (int i = 0; i < 256; i++)
            R->mGLC.mGammaTable[i] = R->mGLC.mIntensityTable[i] = (uint8_t)i;
        *H->mpMaxTextureSize = 2048;
        *H->mpTexUploadFormat = GL_RGBA;
        mSystem.Clear();
    }

    void TearDown() override
    {
        if (mpRender)
        {
            R->mbOpen = 0;
            H->FreeTextures();
            H->FreeLibrary();
            delete mpRender;
        }
        for (const char* v : { "gl_SquareTextures", "gl_Round_Down", "r_TexResolution", "r_SkyQuality",
                               "r_SimpleMipmaps", "r_TexResampleType", "r_NoBindTextures", "r_LogUsedTextures",
                               "gl_MipProcedures", "r_TextureBits" })
            if (CVariable* var = FindVariable(v))
                SetVariable(v, var->mpDefault);
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }

    static void Set(const char* name, const char* value) { SetVariable(name, value); }

    STexPic* Slot(int i) { return H->mpTextures[i]; }
    // Slots 0 .. count - 1 taken by plain 1 x 1 textures.
    void FillSlots(int count)
    {
        for (int i = 0; i < count; i++)
        {
            char name[16];
            snprintf(name, sizeof name, "r/fill%d", i);
            H->CreateTexture(name, 1, 1, 0, nullptr, 0, 0, nullptr, 0);
        }
    }

    template <class F> std::string Fatal(F f)
    {
        try
        {
            f();
        }
        catch (const char* text)
        {
            return text;
        }
        return "";
    }

    int Count(const SGLCall& c)
    {
        return (int)std::count(gGLRecorder.mCalls.begin(), gGLRecorder.mCalls.end(), c);
    }

    std::vector<const SGLUpload*> Uploads()
    {
        std::vector<const SGLUpload*> v;
        for (const SGLUpload& u : gGLRecorder.mUploads)
            v.push_back(&u);
        return v;
    }

    // A pack of texture entries in the textures folder.
    void Pack(const char* group, const std::vector<std::pair<std::string, Bytes>>& entries)
    {
        CPackWriter pack;
        for (const auto& e : entries)
            ASSERT_TRUE(pack.mfAdd(e.first, e.second.data(), e.second.size(), PACK_PLAIN));
        std::string error;
        ASSERT_TRUE(pack.mfWrite((mTexPath + group + ".ntx").c_str(), error)) << error;
    }
};

std::string BackSlashed(std::string s)
{
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

Bytes NtxHeader(int w, int h, int format, int flags = 0, int offset = 108, int mean = 0)
{
    Bytes b(108, 0);
    auto put = [&b](int at, unsigned v) {
        for (int i = 0; i < 4; i++)
            b[at + i] = (unsigned char)(v >> (8 * i));
    };
    put(32, (unsigned)w);
    put(36, (unsigned)h);
    put(40, (unsigned)offset);
    put(76, (unsigned)format);
    put(84, (unsigned)flags);
    put(96, (unsigned)mean);
    put(100, (unsigned)mean);
    put(104, (unsigned)mean);
    return b;
}

Bytes Ntx(int w, int h, int format, const Bytes& pixels, int flags = 0)
{
    Bytes b = NtxHeader(w, h, format, flags);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

Bytes Repeat(std::initializer_list<int> texel, int n)
{
    Bytes b;
    for (int i = 0; i < n; i++)
        for (int v : texel)
            b.push_back((unsigned char)v);
    return b;
}

Pixels Random(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Pixels p(n);
    for (auto& v : p)
        v = (unsigned char)(rng() & 0xff);
    return p;
}

// ---------------------------------------------------------------- names and slots

TEST_F(DrawGLTex, NamesLoseTheirExtensionAndCaseAndSplitAtTheFirstBackslash)
{
    struct { const char* name; const char* full; const char* group; const char* shortName; } cases[] =
    {
        { "T00/notex.tga", "T00\\notex", "T00", "notex" },
        { "a/b/c", "a\\b\\c", "a", "b\\c" },
        { "plain", "plain", "", "plain" },
        { "\\\\lead/x.png", "\\\\lead\\x", "lead", "x" },
        { "../up.dds", "..\\up", "..", "up" },
    };
    for (const auto& c : cases)
    {
        STexPic* tp = H->TextureInfoForName(c.name, -1, 0, nullptr);
        EXPECT_STREQ(tp->msName, c.full) << c.name;
        EXPECT_STREQ(tp->msGroup, c.group) << c.name;
        EXPECT_STREQ(tp->msShortName, c.shortName) << c.name;
        tp->mbLoaded = 1;
        if (tp->mnIndex == *H->mpNumTextures)
            (*H->mpNumTextures)++;
    }
    char path[1024];
    H->TextureInfoForName("Base/Wall", -1, 0, path);
    EXPECT_EQ(std::string(path), BackSlashed(mTexPath + "Base.ntx"));
    H->TextureInfoForName("noGroup", -1, 0, path);
    EXPECT_STREQ(path, "");
    // A name that climbs out of the textures folder has no pack.
    H->TextureInfoForName("../../etc/passwd", -1, 0, path);
    EXPECT_STREQ(path, "");
}

TEST_F(DrawGLTex, LookupIgnoresExtensionAndCaseKeysOnTypeAndReusesFreedSlots)
{
    STexPic* a = H->CreateTexture("T00/notex", 4, 4, 0, nullptr, 0, 0, nullptr, 0);
    EXPECT_EQ(a->mnIndex, 0);
    EXPECT_EQ(a->mnGLName, 256u);
    EXPECT_EQ(H->TextureInfoForName("t00/NoTex.bmp", -1, 0, nullptr), a);

    STexPic* b = H->TextureInfoForName("T00/notex", -1, 1, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->mnType, 1);

    STexPic* c = H->CreateTexture("x/one", 4, 4, 0, nullptr, 0, 0, nullptr, 0);
    STexPic* d = H->CreateTexture("x/two", 4, 4, 0, nullptr, 0, 0, nullptr, 0);
    ASSERT_EQ(c->mnIndex, 1);
    ASSERT_EQ(d->mnIndex, 2);
    c->mbLoaded = 0;                                      // freed
    STexPic* e = H->CreateTexture("x/three", 4, 4, 0, nullptr, 0, 0, nullptr, 0);
    EXPECT_EQ(e, c);
    EXPECT_EQ(e->mnIndex, 1);
    EXPECT_EQ(e->mnGLName, 257u);
    EXPECT_STREQ(e->msName, "x\\three");
    // A persistent record is not reused while unloaded.
    d->mnFlags = FT_PERSISTENT;
    d->mbLoaded = 0;
    STexPic* f = H->CreateTexture("x/four", 4, 4, 0, nullptr, 0, 0, nullptr, 0);
    EXPECT_EQ(f->mnIndex, 3);
}

TEST_F(DrawGLTex, MisusedSlotsAndAFullTableAreFatal)
{
    H->CreateTexture("a/b", 4, 4, 0, nullptr, 0, 0, nullptr, 0);
    EXPECT_EQ(Fatal([&] { H->TextureInfoForName("a/c", 0, 0, nullptr); }),
              "Error custom texture definition for 'a\\c'\n");
    EXPECT_EQ(H->TextureInfoForName("A/B.tga", 0, 0, nullptr), Slot(0));
    EXPECT_EQ(Fatal([&] { H->TextureInfoForName("a/c", 4096, 0, nullptr); }),
              "Error texture number for 'a\\c'\n");
    EXPECT_EQ(Fatal([&] { H->TextureInfoForName(nullptr, -1, 0, nullptr); }),
              "GL_TextureInfoForName: NULL name");

    for (int i = 1; i < MAX_TEXTURES; i++)
    {
        char name[32];
        snprintf(name, sizeof name, "t/%d", i);
        H->CreateTexture(name, 4, 4, 0, nullptr, 0, 0, nullptr, 0);
    }
    EXPECT_EQ(*H->mpNumTextures, MAX_TEXTURES);
    EXPECT_EQ(Fatal([&] { H->CreateTexture("t/4097", 4, 4, 0, nullptr, 0, 0, nullptr, 0); }),
              "GL_TextureInfoForName: too many textures");
}

TEST_F(DrawGLTex, LongNamesAreCutWithAWarningAndThePackPathKeepsTheWholeGroup)
{
    std::string group(20, 'g');
    std::string name = group + "/" + std::string(60, 's');
    char path[1024];
    STexPic* tp = H->TextureInfoForName(name.c_str(), -1, 0, path);
    EXPECT_EQ(strlen(tp->msShortName), 47u);
    EXPECT_EQ(strlen(tp->msGroup), 15u);
    EXPECT_EQ(strlen(tp->msName), 63u);
    EXPECT_TRUE(mSystem.Has("Texture name cut to 47 characters"));
    EXPECT_TRUE(mSystem.Has("Texture group cut to 15 characters"));
    EXPECT_EQ(std::string(path), BackSlashed(mTexPath + group + ".ntx"));
}

// The list and its file are the process's: opened by the first name logged,
// in the folder of that moment, and full for good after 2048 names. One test
// therefore walks it from its start.
TEST_F(DrawGLTex, UsedNamesAreListedOnceWhateverTheirCaseAndStopAtTheListsSize)
{
    CTempDir work("norva-used-");
    ASSERT_TRUE(work.mfEnter());
    Set("r_LogUsedTextures", "1");
    H->TextureInfoForName("a/B", -1, 0, nullptr);
    H->TextureInfoForName("A/b", -1, 0, nullptr);
    H->TextureInfoForName("c/d", -1, 0, nullptr);
    // The file stays open and unflushed while the driver lives; the test
    // build shares it, so only its first lines are checked after a flush.
    fflush(nullptr);
    std::ifstream f("UsedTextures.txt");
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str().substr(0, 8), "a/B\nc/d\n");

    std::string longName = "long/" + std::string(200, 'n');
    H->TextureInfoForName(longName.c_str(), -1, 0, nullptr);
    EXPECT_TRUE(mSystem.Has("UsedTextures.txt: name cut to 127 characters"));
    for (int i = 0; i < 2100; i++)
    {
        char name[32];
        snprintf(name, sizeof name, "many/%d", i);
        H->TextureInfoForName(name, -1, 0, nullptr);
    }
    EXPECT_EQ(mSystem.Count("more than 2048 names, the rest are not listed"), 1);
}

// ---------------------------------------------------------------- binds

TEST_F(DrawGLTex, ALayerBoundTwiceCallsGLOnceAndNoBindShowsSlotZero)
{
    R->mnDeviceFlags = RFT_MULTITEXTURE | RFT_TEXGEN_REFLECT;
    STexPic* plain = H->CreateTexture("a/plain", 4, 4, 0, nullptr, 0, 0, nullptr, 0);
    STexPic* light = H->CreateTexture("$lightmap0", 4, 4, FT_LIGHTMAP, nullptr, 0, 0, nullptr, 0);
    STexPic* keep = H->CreateTexture("a/keep", 4, 4, FT_PERSISTENT, nullptr, 0, 0, nullptr, 0);
    STexLayer layer{};
    layer.mpTexPic = plain;
    layer.mnEnvMode = 0;
    layer.mnTexGen = 8;
    gGLRecorder.mCalls.clear();
    EXPECT_EQ(H->LayerBind(&layer, 0, 1), 1);
    size_t first = gGLRecorder.mCalls.size();
    EXPECT_GT(first, 0u);
    EXPECT_EQ(Count(Call("glBindTexture", { GL_TEXTURE_2D, (double)plain->mnGLName })), 1);
    EXPECT_EQ(Count(Call("glTexGeni", { GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_NV })), 1);
    EXPECT_EQ(H->LayerBind(&layer, 0, 1), 1);
    EXPECT_EQ(gGLRecorder.mCalls.size(), first);

    STexLayer none{};
    EXPECT_EQ(H->LayerBind(&none, 0, 1), 0);

    Set("r_NoBindTextures", "1");
    H->BindGLTexture(0);
    for (STexPic* tp : { plain, light, keep })
    {
        layer.mpTexPic = tp;
        layer.mnTexGen = 0;
        gGLRecorder.mCalls.clear();
        H->LayerBind(&layer, 0, -1);
        unsigned expect = tp == plain ? 256u : tp->mnGLName;
        EXPECT_EQ(Count(Call("glBindTexture", { GL_TEXTURE_2D, (double)expect })), 1) << tp->msName;
        H->BindGLTexture(0);
    }
}

TEST_F(DrawGLTex, ReflectionAndEmbossWithoutTheirExtensionsSwitchGenerationOff)
{
    R->mnDeviceFlags = 0;
    STexPic* tp = H->CreateTexture("a/x", 4, 4, 0, nullptr, 0, 0, nullptr, 0);
    STexLayer layer{};
    layer.mpTexPic = tp;
    layer.mnTexGen = 9;
    R->mTexGenMode[0] = 0;
    H->LayerBind(&layer, 0, -1);
    EXPECT_EQ(Count(Call("glTexGeni", { GL_S, GL_TEXTURE_GEN_MODE, GL_EMBOSS_MAP_NV })), 0);
    EXPECT_EQ(Count(Call("glDisable", { GL_TEXTURE_GEN_S })), 1);
    EXPECT_EQ(R->mTexGenMode[0], 7);
    layer.mnTexGen = 8;
    H->LayerBind(&layer, 0, -1);
    EXPECT_EQ(mSystem.Count("Texture coordinate generation"), 1);
}

// ---------------------------------------------------------------- create: sizes, levels, gamma

TEST_F(DrawGLTex, SizesFollowRoundingSquaringHalvingAndTheLimit)
{
    struct
    {
        int w, h;
        const char* square; const char* down; const char* res; const char* sky;
        int max;
        uint32_t flags;
        int ew, eh;
    } cases[] =
    {
        { 100, 60, "1", "0", "1", "1", 2048, 0, 128, 128 },
        { 100, 60, "1", "1", "0", "1", 2048, 0, 32, 32 },          // not halved after rounding down
        { 100, 60, "0", "0", "1", "1", 2048, 0, 128, 64 },
        { 512, 512, "0", "0", "1", "1", 256, 0, 256, 256 },
        { 512, 512, "0", "0", "0", "1", 256, 0, 128, 128 },
        { 512, 512, "0", "0", "0", "1", 256, FT_PERSISTENT, 256, 256 },
        { 64, 64, "0", "0", "1", "0", 2048, FT_SKY, 32, 32 },
        { 64, 64, "0", "0", "0", "1", 2048, FT_FULLRES, 64, 64 },
        { 1, 1, "0", "0", "0", "1", 2048, 0, 1, 1 },               // halving stops at a side of 1
        { 1, 8, "0", "0", "0", "1", 2048, FT_NOMIPS, 1, 4 },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        Set("gl_SquareTextures", c.square);
        Set("gl_Round_Down", c.down);
        Set("r_TexResolution", c.res);
        Set("r_SkyQuality", c.sky);
        *H->mpMaxTextureSize = c.max;
        Pixels px((size_t)c.w * c.h * 4, 77);
        char name[16];
        snprintf(name, sizeof name, "s/%d", n++);
        gGLRecorder.mUploads.clear();
        STexPic* tp = H->CreateTexture(name, c.w, c.h, c.flags, px.data(), 0, 0, nullptr, 0);
        EXPECT_EQ(tp->mnWidth, c.ew) << name;
        EXPECT_EQ(tp->mnHeight, c.eh) << name;
        EXPECT_EQ(tp->mnSrcWidth, c.w) << name;
        ASSERT_FALSE(gGLRecorder.mUploads.empty()) << name;
        EXPECT_EQ(gGLRecorder.mUploads[0].mnWidth, c.ew) << name;
        EXPECT_EQ(gGLRecorder.mUploads[0].mnHeight, c.eh) << name;
    }
    // A side of 0 uploads nothing.
    gGLRecorder.mUploads.clear();
    Pixels px(16, 1);
    STexPic* tp = H->CreateTexture("s/zero", 0, 4, 0, px.data(), 0, 0, nullptr, 0);
    EXPECT_EQ(tp->mbLoaded, 1);
    EXPECT_TRUE(gGLRecorder.mUploads.empty());
    EXPECT_TRUE(mSystem.Has("has a size of 0 x 4: not uploaded"));
}

// Reference levels, computed the way the filters are described.
Pixels Box(const Pixels& src, int w, int h)
{
    int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
    Pixels out((size_t)nw * nh * 4);
    for (int y = 0; y < nh; y++)
        for (int x = 0; x < nw; x++)
            for (int c = 0; c < 4; c++)
            {
                auto at = [&](int xx, int yy) { return src[((size_t)std::min(yy, h - 1) * w + std::min(xx, w - 1)) * 4 + c]; };
                out[((size_t)y * nw + x) * 4 + c] =
                    (unsigned char)((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4);
            }
    return out;
}

Pixels Filter3(const Pixels& src, int w, int h)
{
    static const int k[3] = { 1, 2, 1 };
    int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
    Pixels out((size_t)nw * nh * 4);
    for (int y = 0; y < nh; y++)
        for (int x = 0; x < nw; x++)
            for (int c = 0; c < 4; c++)
            {
                int sum = 0;
                for (int j = -1; j <= 1; j++)
                    for (int i = -1; i <= 1; i++)
                    {
                        int sx = (2 * x + i + w) % w, sy = (2 * y + j + h) % h;
                        sum += src[((size_t)sy * w + sx) * 4 + c] * k[i + 1] * k[j + 1];
                    }
                out[((size_t)y * nw + x) * 4 + c] = (unsigned char)(sum / 16);
            }
    return out;
}

TEST_F(DrawGLTex, LevelsRunDownToTheFirstSideOfOneByEitherFilter)
{
    Set("gl_SquareTextures", "0");
    for (const char* simple : { "0", "1" })
    {
        Set("r_SimpleMipmaps", simple);
        Pixels src = Random(256 * 64 * 4, 5);
        Pixels copy = src;
        gGLRecorder.mUploads.clear();
        H->CreateTexture(simple[0] == '0' ? "m/three" : "m/box", 256, 64, 0, copy.data(), 0, 0, nullptr, 0);
        auto up = Uploads();
        ASSERT_EQ(up.size(), 7u) << simple;
        Pixels level = src;
        int w = 256, h = 64;
        for (int i = 0; i < 7; i++)
        {
            EXPECT_EQ(up[i]->mnLevel, i);
            EXPECT_EQ(up[i]->mnWidth, w);
            EXPECT_EQ(up[i]->mnHeight, h);
            EXPECT_EQ(up[i]->mnInternal, GL_RGB8);
            EXPECT_TRUE(up[i]->mBytes == level) << "level " << i << " simple " << simple;
            if (i < 6)
            {
                level = simple[0] == '0' ? Filter3(level, w, h) : Box(level, w, h);
                w /= 2;
                h /= 2;
            }
        }
        EXPECT_EQ(w, 4);
        EXPECT_EQ(h, 1);
    }
}

TEST_F(DrawGLTex, GammaAppliesToColourBytesUnlessSwitchedOffOrInHardware)
{
    for (int i = 0; i < 256; i++)
    {
        R->mGLC.mIntensityTable[i] = (uint8_t)(255 - i);
        R->mGLC.mGammaTable[i] = (uint8_t)(i / 2);
    }
    struct { uint32_t flags; int type; int device; bool gamma; } cases[] =
    {
        { FT_NOMIPS, 0, 0, true },
        { FT_NOMIPS | FT_NOGAMMA, 0, 0, false },
        { FT_NOMIPS | FT_NOGAMMA | FT_PERSISTENT, 0, 0, true },
        { FT_NOMIPS, 0, RFT_HWGAMMA, false },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        R->mnDeviceFlags = c.device;
        Pixels px = Repeat({ 10, 100, 200, 50 }, 4);
        char name[16];
        snprintf(name, sizeof name, "g/%d", n++);
        gGLRecorder.mUploads.clear();
        STexPic* tp = H->TextureInfoForName(name, -1, c.type, nullptr);
        tp->mnFlags = c.flags;
        tp->mbLoaded = 1;
        tp->mnWidth = tp->mnHeight = 2;
        H->CreateTexture(nullptr, 2, 2, c.flags, px.data(), 0, 0, tp, 300 + n);
        ASSERT_EQ(gGLRecorder.mUploads.size(), 1u);
        const Bytes& b = gGLRecorder.mUploads[0].mBytes;
        if (c.gamma)
            EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{ 122, 77, 27, 50 })) << name;
        else
            EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{ 10, 100, 200, 50 })) << name;
    }
}

TEST_F(DrawGLTex, FlagsChooseInternalFormatAlphaCopyKeptDataAndParameters)
{
    Pixels px = Repeat({ 1, 2, 3, 4 }, 16);
    STexPic* tp = H->CreateTexture("f/alpha", 4, 4, FT_HASALPHA | FT_NOMIPS | FT_CLAMP | FT_LINEAR, px.data(), 0,
                                   0, nullptr, 0);
    ASSERT_NE(tp->mpAlpha, nullptr);
    EXPECT_EQ(tp->mpAlpha[15], 4);
    EXPECT_EQ(gGLRecorder.mUploads.back().mnInternal, GL_RGBA8);
    EXPECT_EQ(Count(Call("glTexParameterf", { GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP })), 1);
    EXPECT_EQ(Count(Call("glTexParameterf", { GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR })), 1);

    Set("r_TextureBits", "16");
    H->CreateTexture("f/16", 4, 4, FT_NOMIPS, px.data(), 0, 0, nullptr, 0);
    EXPECT_EQ(gGLRecorder.mUploads.back().mnInternal, GL_RGB5);
    EXPECT_EQ(Count(Call("glTexParameterf", { GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST })),
              1);

    size_t before = gGLRecorder.mUploads.size();
    STexPic* kept = H->CreateTexture("f/keep", 4, 4, FT_KEEPDATA, px.data(), 0, 0, nullptr, 0);
    EXPECT_EQ(kept->mpIndices, px.data());
    EXPECT_EQ(gGLRecorder.mUploads.size(), before);
    kept->mpIndices = nullptr;                         // the caller's buffer
}

// ---------------------------------------------------------------- DXT and indexed uploads

TEST_F(DrawGLTex, DXTLevelsUploadWhileWhollyInsideTheData)
{
    R->mnDeviceFlags = RFT_COMPRESSED;
    struct { int size; std::vector<int> levels; bool warn; } cases[] =
    {
        { 2744, { 2048, 512, 128, 32, 8, 8, 8 }, false },
        { 2048, { 2048 }, false },
        { 2100, { 2048 }, false },                // the second level does not fit
        { 1000, {}, true },                        // shorter than level 0
    };
    int n = 0;
    for (const auto& c : cases)
    {
        Pixels data((size_t)c.size, 0x55);
        char name[16];
        snprintf(name, sizeof name, "d/%d", n++);
        STexPic* tp = H->TextureInfoForName(name, -1, 0, nullptr);
        tp->mbLoaded = 1;
        tp->mnFlags = FT_DXT1;
        tp->mnWidth = tp->mnHeight = 64;
        gGLRecorder.mUploads.clear();
        mSystem.Clear();
        H->CreateTexture(nullptr, 64, 64, FT_DXT1, data.data(), 0, c.size, tp, 400 + n);
        std::vector<int> got;
        for (const SGLUpload& u : gGLRecorder.mUploads)
        {
            EXPECT_TRUE(u.mbCompressed);
            EXPECT_EQ(u.mnInternal, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
            got.push_back((int)u.mBytes.size());
        }
        EXPECT_EQ(got, c.levels) << c.size;
        EXPECT_EQ(mSystem.Has("DXT data shorter than level 0"), c.warn) << c.size;
    }
}

TEST_F(DrawGLTex, DXTWithoutCompressionIsDecodedAndAFailedDecodeUploadsNothing)
{
    R->mnDeviceFlags = 0;
    // One DXT5 block per 4 x 4: alpha 255/0 with every index 1 (alpha 0),
    // colour white (0xFFFF, index 0).
    Bytes block = { 255, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 0xff, 0xff, 0, 0, 0, 0, 0, 0 };
    STexPic* tp = H->TextureInfoForName("d/five", -1, 0, nullptr);
    tp->mbLoaded = 1;
    tp->mnFlags = FT_DXT5 | FT_NOMIPS;
    tp->mnWidth = tp->mnHeight = 4;
    H->CreateTexture(nullptr, 4, 4, tp->mnFlags, block.data(), 0, 16, tp, 500);
    ASSERT_EQ(gGLRecorder.mUploads.size(), 1u);
    const SGLUpload& u = gGLRecorder.mUploads[0];
    EXPECT_FALSE(u.mbCompressed);
    EXPECT_EQ(u.mnInternal, GL_RGB8);                  // no alpha unless the record asks for it
    EXPECT_EQ(Bytes(u.mBytes.begin(), u.mBytes.begin() + 4), (Bytes{ 255, 255, 255, 0 }));

    gGLRecorder.mUploads.clear();
    STexPic* bad = H->TextureInfoForName("d/short", -1, 0, nullptr);
    bad->mbLoaded = 1;
    bad->mnFlags = FT_DXT1 | FT_NOMIPS;
    bad->mnWidth = bad->mnHeight = 64;
    H->CreateTexture(nullptr, 64, 64, bad->mnFlags, block.data(), 0, 16, bad, 501);
    EXPECT_TRUE(gGLRecorder.mUploads.empty());
    EXPECT_TRUE(mSystem.Has("DXT data could not be decoded, not uploaded"));
}

TEST_F(DrawGLTex, IndexedUploadBuildsTheInverseTableAndReducesLevels)
{
    // Mesa has no paletted textures: the extension check takes a made-up text.
    InstallRecorders(H, true);
    gGLRecorder.mExtensions = "GL_EXT_paletted_texture";
    R->mnDeviceFlags = 0;
    H->CheckExtensions();
    ASSERT_TRUE(R->mnDeviceFlags & RFT_PALETTED);
    InstallRecorders(H);
    Set("gl_MipProcedures", "1");
    const int pal4[4][4] = { { 0, 0, 0, 255 }, { 255, 0, 0, 255 }, { 0, 255, 0, 128 }, { 0, 0, 255, 255 } };
    Bytes palette(1024);
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 4; c++)
            palette[i * 4 + c] = (unsigned char)pal4[i < 4 ? i : 0][c];
    Bytes idx(8 * 4);
    for (size_t i = 0; i < idx.size(); i++)
        idx[i] = (unsigned char)((i * 7 + i / 8) % 4);
    Pack("ix", { { "four", Ntx(8, 4, 0, [&] { Bytes b = palette; b.insert(b.end(), idx.begin(), idx.end()); return b; }(), 1) } });
    STexPic* tp = H->LoadPalettedTexture("ix/four", FT_ALLOWINDEXED, 0, 0, -1);
    ASSERT_NE(tp, nullptr);
    EXPECT_TRUE(tp->mnFlags & FT_PALETTED);
    EXPECT_TRUE(tp->mnFlags & FT_HASALPHA);            // entry 2's alpha
    EXPECT_EQ(tp->mbPalTransparent, 1);
    ASSERT_NE(tp->mpInvColorTable, nullptr);
    // The inverse table against a brute-force search over the four colours.
    for (int i = 0; i < 32768; i += 97)
    {
        int r = (i & 31) * 8 + 4, g = ((i >> 5) & 31) * 8 + 4, b = ((i >> 10) & 31) * 8 + 4;
        int best = 0, bestD = 1 << 30;
        for (int k = 0; k < 4; k++)
        {
            int d = (r - pal4[k][0]) * (r - pal4[k][0]) + (g - pal4[k][1]) * (g - pal4[k][1]) +
                    (b - pal4[k][2]) * (b - pal4[k][2]);
            if (d < bestD)
                bestD = d, best = k;
        }
        EXPECT_EQ(tp->mpInvColorTable[i], best) << i;
    }
    EXPECT_EQ(gGLRecorder.mColorTable, palette);
    auto up = Uploads();
    ASSERT_EQ(up.size(), 4u);                          // 8x4, 4x2, 2x1, 1x1
    EXPECT_EQ(up[0]->mnInternal, GL_COLOR_INDEX8_EXT);
    EXPECT_EQ(up[0]->mBytes, idx);
    // Level 1 from level 0 by the palette words and the inverse table.
    Bytes expect1(4 * 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
        {
            unsigned s[3] = { 0, 0, 0 };
            for (int k : { idx[(2 * y) * 8 + 2 * x], idx[(2 * y) * 8 + 2 * x + 1], idx[(2 * y + 1) * 8 + 2 * x],
                           idx[(2 * y + 1) * 8 + 2 * x + 1] })
                for (int c = 0; c < 3; c++)
                    s[c] += (unsigned)pal4[k][c];
            expect1[y * 4 + x] = tp->mpInvColorTable[(s[0] >> 5) | (s[1] >> 5) << 5 | (s[2] >> 5) << 10];
        }
    EXPECT_EQ(up[1]->mBytes, expect1);
}

TEST_F(DrawGLTex, IndexedWithoutDeviceSupportExpandsEvenBeyondTheScratchBuffer)
{
    R->mnDeviceFlags = 0;
    Bytes palette = Repeat({ 0, 0, 0, 255 }, 256);
    palette[4] = 10, palette[5] = 20, palette[6] = 30, palette[7] = 255;
    Bytes body = palette;
    body.insert(body.end(), 512 * 256, 1);
    Pack("ix", { { "big", Ntx(512, 256, 0, body, 1) } });
    STexPic* tp = H->LoadPalettedTexture("ix/big", FT_NOMIPS, 0, 0, -1);
    ASSERT_NE(tp, nullptr);
    ASSERT_EQ(gGLRecorder.mUploads.size(), 1u);
    const SGLUpload& u = gGLRecorder.mUploads[0];
    EXPECT_EQ(u.mnWidth, 512);
    EXPECT_EQ(u.mnInternal, 3);
    EXPECT_EQ(Bytes(u.mBytes.end() - 4, u.mBytes.end()), (Bytes{ 10, 20, 30, 255 }));
}

// ---------------------------------------------------------------- resampling

// Area averaging as two passes of exact overlaps, each rounded down.
Pixels AreaRef(const Pixels& src, int sw, int sh, int dw, int dh)
{
    auto overlap = [](long a0, long a1, long b0, long b1) { return std::max(0L, std::min(a1, b1) - std::max(a0, b0)); };
    std::vector<unsigned> rows((size_t)sh * dw * 4);
    for (int y = 0; y < sh; y++)
        for (int x = 0; x < dw; x++)
            for (int c = 0; c < 4; c++)
            {
                unsigned long sum = 0;
                for (int i = 0; i < sw; i++)
                    sum += overlap((long)x * sw, (long)(x + 1) * sw, (long)i * dw, (long)(i + 1) * dw) *
                           src[((size_t)y * sw + i) * 4 + c];
                rows[((size_t)y * dw + x) * 4 + c] = (unsigned)(sum / sw);
            }
    Pixels out((size_t)dw * dh * 4);
    for (int y = 0; y < dh; y++)
        for (int x = 0; x < dw; x++)
            for (int c = 0; c < 4; c++)
            {
                unsigned long sum = 0;
                for (int j = 0; j < sh; j++)
                    sum += overlap((long)y * sh, (long)(y + 1) * sh, (long)j * dh, (long)(j + 1) * dh) *
                           rows[((size_t)j * dw + x) * 4 + c];
                out[((size_t)y * dw + x) * 4 + c] = (unsigned char)(sum / sh);
            }
    return out;
}

TEST_F(DrawGLTex, AreaAveragingMatchesExactOverlapsAtRandomSizes)
{
    Pixels three = { 0, 0, 0, 0, 90, 90, 90, 90, 180, 180, 180, 180 };
    Pixels two(8);
    H->ResampleArea(two.data(), 2, 1, three.data(), 3, 1);
    EXPECT_EQ(two, (Pixels{ 30, 30, 30, 30, 150, 150, 150, 150 }));
    Pixels up(12);
    Pixels src2 = { 0, 0, 0, 0, 90, 90, 90, 90 };
    H->ResampleArea(up.data(), 3, 1, src2.data(), 2, 1);
    EXPECT_EQ(up, (Pixels{ 0, 0, 0, 0, 45, 45, 45, 45, 90, 90, 90, 90 }));

    std::mt19937 rng(11);
    for (int k = 0; k < 25; k++)
    {
        int sw = 1 + rng() % 40, sh = 1 + rng() % 40, dw = 1 + rng() % 40, dh = 1 + rng() % 40;
        Pixels src = Random((size_t)sw * sh * 4, k);
        Pixels dst((size_t)dw * dh * 4);
        H->ResampleArea(dst.data(), dw, dh, src.data(), sw, sh);
        EXPECT_TRUE(dst == AreaRef(src, sw, sh, dw, dh)) << sw << "x" << sh << " -> " << dw << "x" << dh;
    }
}

TEST_F(DrawGLTex, PointSamplingAndTheImageKitPathAgainstTheirReferences)
{
    std::mt19937 rng(3);
    for (int k = 0; k < 20; k++)
    {
        int sw = 1 + rng() % 50, sh = 1 + rng() % 50, dw = 1 + rng() % 50, dh = 1 + rng() % 50;
        Pixels src = Random((size_t)sw * sh * 4, 100 + k);
        Pixels dst((size_t)dw * dh * 4);
        H->ResamplePoint(dst.data(), dw, dh, src.data(), sw, sh);
        unsigned step = (unsigned)(((unsigned long)sw << 16) / dw);
        for (int y = 0; y < dh; y++)
            for (int x = 0; x < dw; x++)
            {
                size_t sx = (step / 2 + (unsigned long)x * step) >> 16, sy = (size_t)y * sh / dh;
                ASSERT_EQ(memcmp(&dst[((size_t)y * dw + x) * 4], &src[(sy * sw + sx) * 4], 4), 0);
            }

        H->ResampleIPL(dst.data(), dw, dh, src.data(), sw, sh);
        int worst = 0;
        for (int y = 0; y < dh; y++)
            for (int x = 0; x < dw; x++)
            {
                double fx = std::clamp((x + 0.5) * sw / dw - 0.5, 0.0, sw - 1.0);
                double fy = std::clamp((y + 0.5) * sh / dh - 0.5, 0.0, sh - 1.0);
                int x0 = (int)fx, y0 = (int)fy, x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
                double ax = fx - x0, ay = fy - y0;
                for (int c = 0; c < 4; c++)
                {
                    auto at = [&](int xx, int yy) { return (double)src[((size_t)yy * sw + xx) * 4 + c]; };
                    double v = (at(x0, y0) * (1 - ax) + at(x1, y0) * ax) * (1 - ay) +
                               (at(x0, y1) * (1 - ax) + at(x1, y1) * ax) * ay;
                    worst = std::max(worst, std::abs((int)dst[((size_t)y * dw + x) * 4 + c] - (int)std::lround(v)));
                }
            }
        EXPECT_LE(worst, 1) << sw << "x" << sh << " -> " << dw << "x" << dh;
    }
}

TEST_F(DrawGLTex, ConstantImagesStayExactAndHalvingIsTheBoxMean)
{
    for (auto f : { H->ResampleArea, H->ResamplePoint, H->ResampleIPL })
    {
        Pixels src = Repeat({ 7, 130, 201, 66 }, 13 * 9);
        Pixels dst(32 * 16 * 4);
        f(dst.data(), 32, 16, src.data(), 13, 9);
        EXPECT_TRUE(dst == Repeat({ 7, 130, 201, 66 }, 32 * 16));
    }
    Pixels src = Random(16 * 8 * 4, 9);
    Pixels dst(8 * 4 * 4);
    H->ResampleIPL(dst.data(), 8, 4, src.data(), 16, 8);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            for (int c = 0; c < 4; c++)
            {
                auto at = [&](int xx, int yy) { return (int)src[((size_t)yy * 16 + xx) * 4 + c]; };
                int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                EXPECT_EQ(dst[((size_t)y * 8 + x) * 4 + c], (sum + 2) / 4);
            }
}

TEST_F(DrawGLTex, TheResampleSettingAndTheVendorChooseTheMethod)
{
    Pixels src = { 0, 0, 0, 0, 90, 90, 90, 90, 180, 180, 180, 180 };
    Pixels dst(8);
    Set("r_TexResampleType", "1");
    H->ImgResample(dst.data(), 2, 1, src.data(), 3, 1);
    EXPECT_EQ(dst[4], 150);                            // area
    Set("r_TexResampleType", "0");
    H->ImgResample(dst.data(), 2, 1, src.data(), 3, 1);
    EXPECT_EQ(dst[4], 158);                            // bilinear at 1.75
    mCpu.mnVendor = 2;
    H->ImgResample(dst.data(), 2, 1, src.data(), 3, 1);
    EXPECT_EQ(dst[4], 180);                            // point: texel 2
}

// ---------------------------------------------------------------- DDS

TEST_F(DrawGLTex, DXTPalettesFollowTheEndPointRules)
{
    uint32_t c[4];
    H->DXTColorPalette(0xFFFF, 0x0000, c, false);
    EXPECT_EQ(c[0], 0xFFFFFFFFu);
    EXPECT_EQ(c[3], 0xFF555555u);                      // an opaque blend
    H->DXTColorPalette(0x0821, 0x0821, c, false);
    EXPECT_EQ(c[0], 0xFF0F070Fu);                      // (15, 7, 15)
    EXPECT_EQ(c[3], 0u);                               // transparent black
    H->DXTColorPalette(0x0000, 0xFFFF, c, false);
    EXPECT_EQ(c[2], 0xFF7F7F7Fu);
    // The colour blocks of DXT3 and DXT5 always blend four colours.
    H->DXTColorPalette(0x0000, 0xFFFF, c, true);
    EXPECT_EQ(c[2], 0xFF555555u);
    EXPECT_EQ(c[3], 0xFFAAAAAAu);
    uint8_t a[8];
    H->DXTAlphaPalette(255, 0, a);
    EXPECT_EQ(Bytes(a, a + 8), (Bytes{ 255, 0, 219, 182, 146, 109, 73, 36 }));
    H->DXTAlphaPalette(0, 255, a);
    EXPECT_EQ(Bytes(a, a + 8), (Bytes{ 0, 255, 51, 102, 153, 204, 0, 255 }));
}

struct SDdsCase
{
    const char* what;
    int w, h;
    unsigned mips, pf;
    const char* fourcc;
    unsigned bits, amask;
    Bytes data;
    int comps;           // 0: not read
    int total;
    Bytes first;         // first texel as read (B, G, R[, A])
};

TEST_F(DrawGLTex, DDSReaderTable)
{
    Bytes dxt3 = { 0x1f, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0xf8, 0, 0, 0, 0, 0, 0 };
    std::vector<SDdsCase> cases =
    {
        { "dxt1 opaque", 4, 4, 0, 4, "DXT1", 0, 0, { 0x00, 0xf8, 0, 0, 0, 0, 0, 0 }, 3, 4, { 0, 0, 255 } },
        { "dxt1 alpha flag", 4, 4, 0, 5, "DXT1", 0, 0, { 0, 0, 0xff, 0xff, 0xff, 0, 0, 0 }, 4, 4, { 0, 0, 0, 0 } },
        { "dxt3 nibbles", 4, 4, 0, 4, "DXT3", 0, 0, dxt3, 4, 4, { 0, 0, 255, 255 } },
        { "a8r8g8b8", 1, 1, 0, 0x41, "", 32, 0xff000000u, { 1, 2, 3, 4 }, 4, 1, { 1, 2, 3, 4 } },
        { "r8g8b8", 1, 1, 0, 0x40, "", 24, 0, { 5, 6, 7 }, 3, 1, { 5, 6, 7 } },
        { "r5g6b5", 1, 1, 0, 0x40, "", 16, 0, { 0x21, 0x08 }, 3, 1, { 15, 7, 15 } },
        { "a1r5g5b5", 1, 1, 0, 0x41, "", 16, 0x8000, { 0x00, 0xfc }, 4, 1, { 0, 0, 255, 255 } },
        { "a4r4g4b4", 1, 1, 0, 0x41, "", 16, 0xf000, { 0x11, 0x11 }, 4, 1, { 31, 31, 31, 31 } },
        { "alpha mask 0x00ff0000", 1, 1, 0, 0x41, "", 32, 0x00ff0000u, { 1, 2, 3, 4 }, 0, 0, {} },
        { "short data", 8, 8, 0, 4, "DXT1", 0, 0, { 0, 0, 0, 0 }, 0, 0, {} },
        { "chain below 4", 2, 2, 1, 4, "DXT1", 0, 0, Bytes(8, 0), 0, 0, {} },
    };
    for (const SDdsCase& c : cases)
    {
        Bytes file = WriteDds(c.w, c.h, 0, c.mips, c.pf, *c.fourcc ? c.fourcc : nullptr, c.bits, c.amask, c.data);
        if (c.bits == 16)
            file[96] = 0xe0, file[97] = 0x07;          // the green mask
        H->DDSSetMemory(file.data(), (int)file.size());
        int w = 0, h = 0, comps = 0, total = 0, row = 0;
        uint8_t* img = H->DDSLoad(&w, &h, &comps, &total, &row);
        if (!c.comps)
        {
            EXPECT_EQ(img, nullptr) << c.what;
            free(img);
            continue;
        }
        ASSERT_NE(img, nullptr) << c.what;
        EXPECT_EQ(comps, c.comps) << c.what;
        EXPECT_EQ(total, c.total) << c.what;
        EXPECT_EQ(row, c.comps * c.w) << c.what;
        EXPECT_EQ(Bytes(img, img + c.first.size()), c.first) << c.what;
        free(img);
    }
    // "DXT3": nibble 15 gives 255 and nibble 1 gives 17 (second texel).
    Bytes file = WriteDds(4, 4, 0, 0, 4, "DXT3", 0, 0, dxt3);
    H->DDSSetMemory(file.data(), (int)file.size());
    int w, h, comps, total, row;
    uint8_t* img = H->DDSLoad(&w, &h, &comps, &total, &row);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img[3], 255);
    EXPECT_EQ(img[7], 17);
    free(img);
}

TEST_F(DrawGLTex, DDSChainsSitSideBySideAndPartialBlocksStayInside)
{
    // 256 x 256 with a mip count: 7 levels, 508 texels wide.
    Bytes data;
    for (int s = 256, k = 0; k < 7; k++, s /= 2)
        data.insert(data.end(), (size_t)((s + 3) / 4) * ((s + 3) / 4) * 8, 0);
    Bytes file = WriteDds(256, 256, 0, 9, 4, "DXT1", 0, 0, data);
    H->DDSSetMemory(file.data(), (int)file.size());
    int w, h, comps, total, row;
    uint8_t* img = H->DDSLoad(&w, &h, &comps, &total, &row);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(total, 508);
    EXPECT_EQ(h, 256);
    free(img);

    // 6 x 6: four blocks of white, the texels outside stay away.
    Bytes white;
    for (int i = 0; i < 4; i++)
        white.insert(white.end(), { 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0 });
    file = WriteDds(6, 6, 0, 0, 4, "DXT1", 0, 0, white);
    H->DDSSetMemory(file.data(), (int)file.size());
    img = H->DDSLoad(&w, &h, &comps, &total, &row);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(total, 6);
    EXPECT_TRUE(std::all_of(img, img + 6 * 6 * 3, [](uint8_t v) { return v == 255; }));
    free(img);
}

// ---------------------------------------------------------------- loading

TEST_F(DrawGLTex, EachPackFormatLoadsInTheClientOrder)
{
    Bytes palette(1024, 0);
    palette[4 * 3 + 0] = 200, palette[4 * 3 + 1] = 100, palette[4 * 3 + 2] = 50, palette[4 * 3 + 3] = 255;
    palette[4 * 4 + 0] = 10, palette[4 * 4 + 1] = 20, palette[4 * 4 + 2] = 30, palette[4 * 4 + 3] = 100;
    Bytes embedded = palette;
    embedded.insert(embedded.end(), 4, 4);
    Pack("p", {
        { "rgb", Ntx(2, 2, 2, Repeat({ 1, 2, 3 }, 4)) },
        { "rgba", Ntx(2, 2, 3, Repeat({ 1, 2, 3, 4 }, 4)) },
        { "ind", Ntx(2, 2, 0, Bytes(4, 3)) },
        { "emb", Ntx(2, 2, 0, embedded, 1) },
        { "Palette", palette },
    });
    R->mnDeviceFlags = 0;
    struct { const char* name; unsigned order; uint32_t flags; Bytes texel; bool alpha; } cases[] =
    {
        { "p/rgb", GL_RGBA, FT_NOMIPS, { 1, 2, 3, 255 }, false },
        { "p/rgb", GL_BGRA_EXT, FT_NOMIPS, { 3, 2, 1, 255 }, false },
        { "p/rgba", GL_BGRA_EXT, FT_NOMIPS, { 3, 2, 1, 4 }, true },
        { "p/ind", GL_RGBA, FT_NOMIPS, { 200, 100, 50, 255 }, false },
        { "p/ind", GL_RGBA, FT_NOMIPS | FT_HASALPHA, { 200, 100, 50, 200 }, true },
        { "p/emb", GL_BGRA_EXT, FT_NOMIPS, { 30, 20, 10, 100 }, true },
    };
    for (const auto& c : cases)
    {
        *H->mpTexUploadFormat = (int)c.order;
        gGLRecorder.mUploads.clear();
        STexPic* tp = H->LoadTexture(c.name, c.flags, 0, 0, -1, 0);
        ASSERT_NE(tp, nullptr) << c.name;
        ASSERT_EQ(gGLRecorder.mUploads.size(), 1u) << c.name;
        const SGLUpload& u = gGLRecorder.mUploads[0];
        EXPECT_EQ(u.mnFormat, c.order) << c.name;
        EXPECT_EQ(Bytes(u.mBytes.begin(), u.mBytes.begin() + 4), c.texel) << c.name;
        EXPECT_EQ((tp->mnFlags & FT_HASALPHA) != 0, c.alpha) << c.name;
        EXPECT_EQ(tp->mnGLName, (unsigned)tp->mnIndex + 256) << c.name;
        tp->mbLoaded = 0;                              // load again in the next row
    }
}

TEST_F(DrawGLTex, CompressedVariantIsTakenOnlyWithCompression)
{
    Bytes dxt(2744, 0);
    Pack("base", { { "wall", Ntx(64, 64, 2, Repeat({ 9, 9, 9 }, 64 * 64)) }, { "wall_tc", Ntx(64, 64, 8, dxt) } });
    R->mnDeviceFlags = RFT_COMPRESSED;
    STexPic* tp = H->LoadTexture("base/wall", 0, 0, 0, -1, 0);
    EXPECT_EQ(tp->mnSrcFormat, TSF_DXT1);
    EXPECT_TRUE(tp->mnFlags & FT_DXT1);
    EXPECT_EQ(tp->mnDataSize, 2744);
    EXPECT_EQ(gGLRecorder.mUploads.size(), 7u);
    EXPECT_TRUE(gGLRecorder.mUploads[0].mbCompressed);

    H->FreeTextures();
    R->mnDeviceFlags = 0;
    gGLRecorder.mUploads.clear();
    tp = H->LoadTexture("base/wall", FT_NOMIPS, 0, 0, -1, 0);
    EXPECT_EQ(tp->mnSrcFormat, TSF_RGB);
    ASSERT_EQ(gGLRecorder.mUploads.size(), 1u);
    EXPECT_FALSE(gGLRecorder.mUploads[0].mbCompressed);
}

TEST_F(DrawGLTex, PalettedLoaderKeepsIndicesFromBothPalettesAndQuantizesTrueColour)
{
    Bytes palette(1024, 0);
    for (int i = 0; i < 256; i++)
        palette[i * 4] = (unsigned char)i, palette[i * 4 + 3] = 255;
    Pack("q", {
        { "shared", Ntx(2, 2, 0, Bytes{ 1, 2, 3, 4 }) },
        { "rgb", Ntx(2, 1, 2, Bytes{ 255, 0, 0, 0, 0, 255 }) },
        { "dxt", Ntx(4, 4, 8, Bytes(8, 0)) },
        { "Palette", palette },
    });
    *H->mpTexUploadFormat = GL_BGRA_EXT;
    STexPic* tp = H->LoadPalettedTexture("q/shared", 0, 0, 0, -1);
    ASSERT_NE(tp, nullptr);
    EXPECT_EQ(Bytes(tp->mpIndices, tp->mpIndices + 4), (Bytes{ 1, 2, 3, 4 }));
    EXPECT_EQ(Bytes(tp->mpPalette + 8, tp->mpPalette + 12), (Bytes{ 0, 0, 2, 255 }));   // R and B exchanged

    tp = H->LoadPalettedTexture("q/rgb", 0, 0, 0, -1);
    ASSERT_NE(tp, nullptr);
    const uint8_t* red = tp->mpPalette + tp->mpIndices[0] * 4;
    const uint8_t* blue = tp->mpPalette + tp->mpIndices[1] * 4;
    // BGRA order: red's entry holds it in byte 2, blue's in byte 0.
    EXPECT_GT(red[2], 240);
    EXPECT_LT(red[0], 16);
    EXPECT_GT(blue[0], 240);
    EXPECT_LT(blue[2], 16);

    // DXT data cannot be kept indexed: nothing, and the next load tries again.
    tp = H->TextureInfoForName("q/dxt", -1, 0, nullptr);
    EXPECT_EQ(H->LoadPalettedTexture("q/dxt", 0, 0, 0, -1), nullptr);
    EXPECT_EQ(tp->mbLoaded, 0);
}

TEST_F(DrawGLTex, BrokenEntriesCountAsAbsentWithAWarning)
{
    Bytes rgb = Repeat({ 1, 2, 3 }, 4);
    Pack("bad", {
        { "bigside", Ntx(20000, 1, 2, rgb) },
        { "toomany", Ntx(8192, 8192, 2, rgb) },
        { "format", Ntx(2, 2, 6, rgb) },
        { "offset", [&] { Bytes b = NtxHeader(2, 2, 2, 0, 100); b.insert(b.end(), rgb.begin(), rgb.end()); return b; }() },
        { "short", Ntx(4, 4, 2, rgb) },
        { "header", Bytes(50, 0) },
        { "nopal", Ntx(2, 2, 0, Bytes(4, 0)) },
    });
    struct { const char* name; const char* why; } cases[] =
    {
        { "bad/bigside", "bad size" },
        { "bad/toomany", "bad size" },
        { "bad/format", "unknown format" },
        { "bad/offset", "pixel offset inside the header" },
        { "bad/short", "pixels beyond the end of the entry" },
        { "bad/header", "shorter than its header" },
    };
    STexPic* s0 = H->CreateTexture("T00/notex", 1, 1, FT_PERSISTENT, nullptr, 0, 0, nullptr, 0);
    for (const auto& c : cases)
    {
        mSystem.Clear();
        gGLRecorder.mUploads.clear();
        STexPic* tp = H->LoadTexture(c.name, 0, 0, 0, -1, 0);
        ASSERT_NE(tp, nullptr);
        EXPECT_TRUE(mSystem.Has(std::string("entry '") + (strchr(c.name, '/') + 1) + "': " + c.why)) << c.name
            << mSystem.mText;
        EXPECT_TRUE(mSystem.Has(BackSlashed(mTexPath + "bad.ntx"))) << c.name;
        EXPECT_EQ(tp->mnGLName, s0->mnGLName) << c.name;     // slot 0's picture
        EXPECT_TRUE(gGLRecorder.mUploads.empty()) << c.name;
    }
    // An indexed entry without its own palette in a pack without one: null,
    // and the record is free again.
    STexPic* tp = H->TextureInfoForName("bad/nopal", -1, 0, nullptr);
    EXPECT_EQ(H->LoadTexture("bad/nopal", 0, 0, 0, -1, 0), nullptr);
    EXPECT_EQ(tp->mbLoaded, 0);
    EXPECT_TRUE(mSystem.Has("no palette of 1024 bytes"));
}

TEST_F(DrawGLTex, APaletteOfAnyOtherSizeIsMissing)
{
    Pack("pal", { { "ind", Ntx(2, 2, 0, Bytes(4, 0)) }, { "Palette", Bytes(1000, 7) } });
    EXPECT_EQ(H->LoadTexture("pal/ind", 0, 0, 0, -1, 0), nullptr);
    EXPECT_TRUE(mSystem.Has("no palette of 1024 bytes"));
}

TEST_F(DrawGLTex, MissingTexturesCopySlotZeroWithoutItsBuffers)
{
    Pack("T00", { { "notex", Ntx(2, 2, 3, Repeat({ 1, 2, 3, 4 }, 4)) } });
    STexPic* s0 = H->LoadTexture("T00/notex", FT_PERSISTENT | FT_HASALPHA, 0, 0, -1, 0);
    ASSERT_NE(s0->mpAlpha, nullptr);
    STexPic* tp = H->LoadTexture("nowhere/at_all", 0, 0, 0, -1, 0);
    EXPECT_NE(tp, s0);
    EXPECT_EQ(tp->mnGLName, s0->mnGLName);
    EXPECT_EQ(tp->mnWidth, 2);
    EXPECT_TRUE(tp->mnFlags & FT_PERSISTENT);
    EXPECT_STREQ(tp->msName, "nowhere\\at_all");
    EXPECT_EQ(tp->mpAlpha, nullptr);
    EXPECT_EQ(tp->mbLoaded, 1);
    // Freeing both releases slot 0's buffers once.
    H->FreeTextures();
    EXPECT_EQ(s0->mpAlpha, nullptr);
}

TEST_F(DrawGLTex, ImageFilesAreTriedInTheirOrderAndDXTNeedsCompressionOrTheFlag)
{
    // lava: a TIFF (format 6, never a texture), then a PNG.
    WriteFile(mTexPath + "liquids/lava.tif", WriteTiff(2, 2, 3, Repeat({ 9, 9, 9 }, 4)));
    WriteFile(mTexPath + "liquids/lava.png", WritePng(2, 2, 2, 8, Repeat({ 200, 60, 10 }, 4)));
    WriteFile(mTexPath + "liquids/lava.tga", [] {
        STgaSpec s;
        s.width = s.height = 2;
        s.pixels = Repeat({ 1, 1, 1 }, 4);
        return WriteTga(s);
    }());
    // ice: DXT1 in a DDS before a BMP.
    Bytes block = { 0x00, 0xf8, 0x00, 0xf8, 0, 0, 0, 0 };
    WriteFile(mTexPath + "ice.dds", WriteDds(4, 4, 0, 0, 4, "DXT1", 0, 0, block));
    WriteFile(mTexPath + "ice.bmp", WriteBmp(1, 1, 24, Bytes{ 0, 255, 0 }));

    R->mnDeviceFlags = 0;
    STexPic* lava = H->LoadTexture("liquids/lava", FT_NOMIPS, 0, 0, -1, 0);
    EXPECT_EQ(lava->mnSrcFormat, TSF_RGB);
    ASSERT_FALSE(gGLRecorder.mUploads.empty());
    EXPECT_EQ(Bytes(gGLRecorder.mUploads.back().mBytes.begin(), gGLRecorder.mUploads.back().mBytes.begin() + 3),
              (Bytes{ 200, 60, 10 }));

    STexPic* ice = H->LoadTexture("ice", FT_NOMIPS, 0, 0, -1, 0);
    EXPECT_EQ(ice->mnSrcFormat, TSF_RGB);               // the BMP: DXT skipped
    ice->mbLoaded = 0;
    ice = H->LoadTexture("ice", FT_NOMIPS | FT_ALLOWDXT, 0, 0, -1, 0);
    EXPECT_EQ(ice->mnSrcFormat, TSF_DXT1);
    ice->mbLoaded = 0;
    R->mnDeviceFlags = RFT_COMPRESSED;
    ice = H->LoadTexture("ice", FT_NOMIPS, 0, 0, -1, 0);
    EXPECT_EQ(ice->mnSrcFormat, TSF_DXT1);
    EXPECT_TRUE(gGLRecorder.mUploads.back().mbCompressed);

    // Outside the textures folder: not looked for.
    WriteFile(mDir.mfPath() + "/../norva-outside.png", WritePng(1, 1, 2, 8, Bytes{ 1, 2, 3 }));
    H->CreateTexture("T00/notex", 1, 1, FT_PERSISTENT, nullptr, 0, 0, nullptr, 0);
    mSystem.Clear();
    H->LoadTexture("../norva-outside", 0, 0, 0, -1, 0);
    EXPECT_TRUE(mSystem.Has("leaves the textures folder"));
    remove((mDir.mfPath() + "/../norva-outside.png").c_str());
}

// A texture that keeps its pixels (a terrain's cover, cut into tiles later)
// holds its own copy: the loader's buffer is freed and reused by the next
// load of the same size, which must not change the first one's texels.
TEST_F(DrawGLTex, KeptPixelsOutliveTheLoadersBuffer)
{
    WriteFile(mTexPath + "keep/a.png", WritePng(2, 2, 2, 8, Repeat({ 10, 20, 30 }, 4)));
    WriteFile(mTexPath + "keep/b.png", WritePng(2, 2, 2, 8, Repeat({ 200, 210, 220 }, 4)));
    Pack("keep", { { "c", Ntx(2, 2, 2, Repeat({ 40, 50, 60 }, 4)) } });
    R->mnDeviceFlags = 0;
    struct { const char* name; int rgb[3]; } cases[] = { { "keep/a", { 10, 20, 30 } }, { "keep/c", { 40, 50, 60 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        STexPic* kept = H->LoadTexture(c.name, FT_KEEPDATA, 0, 0, -1, 0);
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(kept->mpIndices, nullptr);
        // The next load of the same size takes the freed buffer.
        STexPic* other = H->LoadTexture("keep/b", 0, 0, 0, -1, 0);
        ASSERT_NE(other, nullptr);
        other->mbLoaded = 0;
        for (int t = 0; t < 4; t++)
        {
            const uint8_t* p = kept->mpIndices + 4 * t;
            bool rgba = p[0] == c.rgb[0] && p[2] == c.rgb[2], bgra = p[0] == c.rgb[2] && p[2] == c.rgb[0];
            EXPECT_TRUE((rgba || bgra) && p[1] == c.rgb[1] && p[3] == 255) << "texel " << t;
        }
        // Released, the record counts as not loaded: the next load reads
        // the pixels again into the same record.
        H->TexFreePixels(kept);
        EXPECT_EQ(kept->mpIndices, nullptr);
        EXPECT_EQ(kept->mbLoaded, 0);
        EXPECT_EQ(H->LoadTexture(c.name, FT_KEEPDATA, 0, 0, -1, 0), kept);
        ASSERT_NE(kept->mpIndices, nullptr);
        EXPECT_EQ(kept->mpIndices[1], c.rgb[1]);
    }
}

TEST_F(DrawGLTex, DefaultsTakeTheFirstSlotsAndTheFogRampRises)
{
    Pack("T00", { { "notex", Ntx(2, 2, 2, Repeat({ 1, 1, 1 }, 4)) }, { "white", Ntx(2, 2, 2, Repeat({ 255, 255, 255 }, 4)) } });
    Pack("Lens", { { "dot_r", Ntx(2, 2, 3, Repeat({ 255, 0, 0, 9 }, 4)) } });
    Set("gl_SquareTextures", "0");
    H->LoadDefaultTextures();
    EXPECT_EQ(R->mpNoTex, Slot(0));
    EXPECT_EQ(R->mpWhiteTex, Slot(1));
    EXPECT_EQ(R->mpLensDotTex, Slot(2));
    ASSERT_EQ(R->mpFogTex, Slot(3));
    EXPECT_EQ(R->mpFogTex->mnGLName, 259u);
    EXPECT_STREQ(R->mpFogTex->msName, "T00\\fog");
    EXPECT_EQ(R->mpFogTex->mnFlags, 0x104007u);

    const SGLUpload* fog = nullptr;
    for (const SGLUpload& u : gGLRecorder.mUploads)
        if (u.mnWidth == 256 && u.mnHeight == 32)
            fog = &u;
    ASSERT_NE(fog, nullptr);
    auto alpha = [&](int x, int y) { return (int)fog->mBytes[((size_t)y * 256 + x) * 4 + 3]; };
    for (int x = 0; x < 256; x++)
        EXPECT_EQ(alpha(x, 0), 0);
    for (int x = 32; x < 256; x++)
        EXPECT_EQ(alpha(x, 31), 255);
    for (int y = 0; y < 32; y++)
        for (int x = 1; x < 256; x++)
        {
            EXPECT_GE(alpha(x, y), alpha(x - 1, y));
            if (y)
                EXPECT_GE(alpha(x, y), alpha(x, y - 1));
        }
    EXPECT_EQ(H->FogRamp(0.001f, 0.5f), 0.0f);
    EXPECT_EQ(H->FogRamp(0.5f, 0.01f), 0.0f);
    EXPECT_EQ(H->FogRamp(0.2f, 1.0f), 1.0f);
    EXPECT_NEAR(H->FogRamp(0.001953125f + 0.0625f, 0.96875f), std::sqrt(127.0 / 255.0), 1e-6);
}

TEST_F(DrawGLTex, ARestartKeepsSlotsAndGLNamesAndRebuildsLightmapRecords)
{
    Pack("r", { { "seven", Ntx(2, 2, 2, Repeat({ 5, 5, 5 }, 4)) } });
    FillSlots(7);
    STexPic* tp = H->LoadTexture("r/seven", FT_PERSISTENT, 0, 0, -1, 0);
    ASSERT_EQ(tp->mnIndex, 7);
    ASSERT_EQ(tp->mnGLName, 263u);
    STexPic* lm = H->BuildTexImage("$lightmap0", 128, 128, 0x1100);
    EXPECT_EQ(lm->mnFlags, (uint32_t)FT_LIGHTMAP);
    EXPECT_EQ(lm->mnIndex, 8);
    lm->mnFlags |= FT_STYLED;
    EXPECT_EQ(H->BuildTexImage("$LIGHTMAP0", 1, 1, 1), lm);       // found whatever the case
    STexPic* video = H->BuildTexImage("$videoSurf", 4, 4, 1234);
    EXPECT_EQ(video->mnFlags, 0u);
    EXPECT_EQ(video->mnReserved, -1);

    *H->mpSavedTextures = *H->mpNumTextures;
    H->FreeTextures();
    gGLRecorder.mUploads.clear();
    H->RestoreTextures();
    EXPECT_EQ(Slot(7)->mbLoaded, 1);
    EXPECT_EQ(Slot(7)->mnGLName, 263u);
    EXPECT_STREQ(Slot(7)->msName, "r\\seven");
    EXPECT_EQ(Slot(8)->mbLoaded, 1);
    EXPECT_EQ(Slot(8)->mnFlags, (uint32_t)FT_LIGHTMAP);
    EXPECT_EQ(Slot(8)->mnGLName, 0x1100u);
    EXPECT_EQ(*H->mpSavedTextures, 0);

    // The persistent rebuild: only flag 0x4000 comes back.
    *H->mpSavedTextures = *H->mpNumTextures;
    H->FreeTextures();
    mpRender->mfBuildDefault();
    EXPECT_EQ(Slot(7)->mbLoaded, 1);
    EXPECT_EQ(Slot(7)->mnGLName, 263u);
    EXPECT_EQ(Slot(0)->mbLoaded, 0);
}

// A persistent texture read from an image file (the fonts are) comes back
// in its own slot and under its own GL name, where the effectors that name
// it look it up; the freed slot before it stays free.
TEST_F(DrawGLTex, APersistentImageTextureComesBackInItsOwnSlot)
{
    WriteFile(mTexPath + "f/glyphs.png", WritePng(2, 2, 2, 8, Repeat({ 9, 8, 7 }, 4)));
    FillSlots(7);
    STexPic* tp = H->LoadTexture("f/glyphs", FT_PERSISTENT, 0, 0, -1, 0);
    ASSERT_EQ(tp->mnIndex, 7);
    for (int round = 0; round < 2; round++)
    {
        *H->mpSavedTextures = *H->mpNumTextures;
        H->FreeTextures();
        mpRender->mfBuildDefault();
        EXPECT_EQ(Slot(7)->mbLoaded, 1) << "round " << round;
        EXPECT_EQ(Slot(7)->mnGLName, 263u);
        EXPECT_STREQ(Slot(7)->msName, "f\\glyphs");
        for (int i = 0; i < 7; i++)
            EXPECT_EQ(Slot(i)->mbLoaded, 0) << "slot " << i << " round " << round;
        EXPECT_EQ(H->LoadTexture("f/glyphs", FT_PERSISTENT, 0, 0, -1, 0), Slot(7));
    }
}

// ---------------------------------------------------------------- slots

TEST_F(DrawGLTex, PictureSlotsDrawQuadsAndPartialPicturesWriteBackTheWidth)
{
    STexPic* tp = H->CreateTexture("p/pic", 64, 32, 0, nullptr, 0, 0, nullptr, 0);
    gGLRecorder.mCalls.clear();
    EXPECT_EQ(mpRender->mfDrawPicForTex(tp, 10, 20, 30, 40, 1), 1);
    std::vector<SGLCall> quad =
    {
        Call("glBindTexture", { GL_TEXTURE_2D, 256 }), Call("glBegin", { GL_QUADS }),
        Call("glTexCoord2i", { 0, 0 }), Call("glVertex2i", { 10, 20 }), Call("glTexCoord2i", { 1, 0 }),
        Call("glVertex2i", { 40, 20 }), Call("glTexCoord2i", { 1, 1 }), Call("glVertex2i", { 40, 60 }),
        Call("glTexCoord2i", { 0, 1 }), Call("glVertex2i", { 10, 60 }), Call("glEnd"),
        Call("glBindTexture", { GL_TEXTURE_2D, 0 }),
    };
    auto tail = [](size_t n) { return std::vector<SGLCall>(gGLRecorder.mCalls.end() - n, gGLRecorder.mCalls.end()); };
    EXPECT_EQ(tail(quad.size()), quad);
    EXPECT_EQ(R->mnCurState, 0x10065u);
    mpRender->mfDrawPicForTex(tp, 10, 20, 30, 40, 0x22);
    EXPECT_EQ(R->mnCurState, 0x10022u);

    SScreenRect dst = { 0, 0, 16, 8 }, src = { 32, 0, -1, 16 };
    SRGBA tint = { 1, 0.5f, 0.25f, 1 };
    gGLRecorder.mCalls.clear();
    EXPECT_EQ(mpRender->mfDrawPartialPicForTex(tp, &dst, &src, &tint, 2), 1);
    EXPECT_EQ(src.w, 64);
    EXPECT_EQ(Count(Call("glTexCoord2f", { 0.5, 0 })), 1);
    EXPECT_EQ(Count(Call("glTexCoord2f", { 1.5, 0.5 })), 1);
    EXPECT_EQ(Count(Call("glColor4fv", { 1, 0.5, 0.25, 1 })), 1);
    EXPECT_EQ(gGLRecorder.mCalls.back(), Call("glColor4f", { 1, 1, 1, 1 }));

    float pts[6] = { 1, 2, 3, 4, 5, 6 };
    gGLRecorder.mCalls.clear();
    mpRender->mfDrawPoints(pts, 0, &tint, 1);
    EXPECT_EQ(tail(2), (std::vector<SGLCall>{ Call("glBegin", { GL_POINTS }), Call("glEnd") }));
    mpRender->mfDrawLineStrip(pts, 2, &tint, 1);
    EXPECT_EQ(tail(4), (std::vector<SGLCall>{ Call("glBegin", { GL_LINE_STRIP }), Call("glVertex3fv", { 1, 2, 3 }),
                                              Call("glVertex3fv", { 4, 5, 6 }), Call("glEnd") }));
}

TEST_F(DrawGLTex, VideoSurfaceSizesAndFrameConversions)
{
    Set("gl_SquareTextures", "1");
    *H->mpMaxTextureSize = 512;
    int w = 0, h = 0;
    int n = mpRender->mfCreateVideoSurface(320, 200, 32, &w, &h);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 512);
    EXPECT_STREQ(Slot(n)->msName, "$videoSurf");
    mpRender->mfFreeVideoSurface(n);
    EXPECT_EQ(Slot(n), nullptr);
    Set("gl_SquareTextures", "0");
    n = mpRender->mfCreateVideoSurface(320, 200, 32, &w, &h);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 256);
    mpRender->mfFreeVideoSurface(n);
    gGLRecorder.mCalls.clear();
    EXPECT_EQ(mpRender->mfCreateVideoSurface(320, 200, 8, &w, &h), 0);
    EXPECT_EQ(Count(Call("glGenTextures", { 1 })), 0);     // bits checked first

    struct { int bits; unsigned order; Bytes pixel; Bytes expect; } cases[] =
    {
        { 16, GL_BGRA_EXT, { 0x00, 0x7c }, { 0, 0, 248, 0 } },
        { 16, GL_RGBA, { 0x00, 0x7c }, { 248, 0, 0, 0 } },
        { 24, GL_RGBA, { 1, 2, 3 }, { 3, 2, 1, 255 } },
        { 32, GL_RGBA, { 1, 2, 3, 4 }, { 3, 2, 1, 4 } },
        { 32, GL_BGRA_EXT, { 1, 2, 3, 4 }, { 1, 2, 3, 4 } },
    };
    for (const auto& c : cases)
    {
        *H->mpTexUploadFormat = (int)c.order;
        n = mpRender->mfCreateVideoSurface(2, 2, c.bits, &w, &h);
        ASSERT_EQ(w, 2);
        // Rows come bottom-up: the last source row is the first one shown.
        Bytes frame((size_t)2 * 2 * c.bits / 8, 0);
        std::copy(c.pixel.begin(), c.pixel.end(), frame.begin() + (size_t)2 * c.bits / 8);
        gGLRecorder.mUploads.clear();
        mpRender->mfUpdateVideoSurface(n, c.bits, frame.data());
        ASSERT_EQ(gGLRecorder.mUploads.size(), 1u);
        EXPECT_TRUE(gGLRecorder.mUploads[0].mbSub);
        EXPECT_EQ(Bytes(gGLRecorder.mUploads[0].mBytes.begin(), gGLRecorder.mUploads[0].mBytes.begin() + 4), c.expect)
            << c.bits << " " << c.order;
        mpRender->mfFreeVideoSurface(n);
    }
}

TEST_F(DrawGLTex, IndexedRefreshWithoutDeviceSupportGoesThroughThePalette)
{
    Bytes palette(1024, 0);
    palette[8] = 1, palette[9] = 2, palette[10] = 3, palette[11] = 4;
    Pack("u", { { "proc", Ntx(2, 1, 0, [&] { Bytes b = palette; b.insert(b.end(), { 2, 2 }); return b; }(), 1) } });
    STexPic* tp = H->LoadPalettedTexture("u/proc", FT_NOMIPS, 0, 0, -1);
    ASSERT_NE(tp, nullptr);
    R->mnDeviceFlags = 0;
    Bytes idx = { 2, 2 };
    gGLRecorder.mUploads.clear();
    mpRender->mfUpdateTexture(tp, idx.data(), 2, 1, 0, 0, 1);
    ASSERT_EQ(gGLRecorder.mUploads.size(), 1u);
    EXPECT_EQ(gGLRecorder.mUploads[0].mnFormat, (unsigned)GL_RGBA);
    EXPECT_EQ(gGLRecorder.mUploads[0].mBytes, (Bytes{ 1, 2, 3, 4, 1, 2, 3, 4 }));
    R->mnDeviceFlags = RFT_PALETTED;
    gGLRecorder.mUploads.clear();
    mpRender->mfUpdateTexture(tp, idx.data(), 2, 1, 0, 0, 1);
    EXPECT_EQ(gGLRecorder.mUploads[0].mnFormat, (unsigned)GL_COLOR_INDEX);
}

TEST_F(DrawGLTex, TerrainTilesUploadUnderTheirOwnNameAndLeaveTheSourceRecordAlone)
{
    Set("gl_SquareTextures", "0");
    Pixels px = Repeat({ 1, 2, 3, 4 }, 16 * 8);
    STexPic* src = H->CreateTexture("t/source", 4, 4, FT_NOMIPS, px.data(), 0, 0, nullptr, 0);
    gGLRecorder.mCalls.clear();
    gGLRecorder.mUploads.clear();
    EXPECT_EQ(mpRender->mfCreateTextureLike(4480, 16, 8, src, px.data(), 0), 1);
    EXPECT_EQ(Count(Call("glBindTexture", { GL_TEXTURE_2D, 4480 })), 1);
    ASSERT_EQ(gGLRecorder.mUploads.size(), 1u);
    EXPECT_EQ(gGLRecorder.mUploads[0].mnWidth, 16);
    EXPECT_EQ(src->mnGLName, 256u);
    EXPECT_EQ(src->mnWidth, 4);
    EXPECT_EQ(src->mnHeight, 4);
}

TEST_F(DrawGLTex, TextureStatsAndPrecacheWalkTheTable)
{
    STexPic* a = H->CreateTexture("s/a", 1, 1, 0, nullptr, 0, 0, nullptr, 0);
    H->CreateTexture("s/b", 1, 1, FT_PERSISTENT, nullptr, 0, 0, nullptr, 0);
    H->BindGLTexture(0);
    gGLRecorder.mCalls.clear();
    EXPECT_EQ(mpRender->mfPrecacheTextures(), 2);
    EXPECT_EQ(gGLRecorder.mCalls, (std::vector<SGLCall>{ Call("glBindTexture", { GL_TEXTURE_2D, (double)a->mnGLName }) }));
}

// The level effectors draw only textures of the sample set.
TEST(DrawGLTextureSet, EveryMapOfTheLevelEffectorsIsInTheSet)
{
    const char* source = getenv("NORVA_SOURCE");
    const char* build = getenv("NORVA_BUILD");
    if (!source || !build)
        GTEST_SKIP() << "NORVA_SOURCE and NORVA_BUILD name the trees under ctest";
    std::set<std::string> set;
    std::istringstream manifest(ReadFile(std::string(build) + "/tools/TextureSet.txt"));
    for (std::string line; std::getline(manifest, line);)
        set.insert(line.substr(0, line.find(' ')));
    ASSERT_FALSE(set.empty());
    std::string nes = ReadFile(std::string(source) + "/Data/Effectors/Levels.nes");
    ASSERT_FALSE(nes.empty());
    int maps = 0;
    for (const char* key : { "Map = ", "Maps = " })
        for (size_t at = nes.find(key); at != std::string::npos; at = nes.find(key, at + 1))
        {
            size_t start = at + strlen(key), end = nes.find_first_of(" \t\r\n}", start);
            std::string name = nes.substr(start, end - start);
            // A key of its own (HeightMap, StaticMap name terrain files).
            if (name[0] == '$' || (at > 0 && !strchr(" \t{", nes[at - 1])))
                continue;
            maps++;
            EXPECT_TRUE(set.count(name)) << name;
        }
    EXPECT_GT(maps, 5);
}

// Every packed RGB(A) picture of the set has the manifest's mean colour, and
// the pictures the level effectors draw carry detail, not one colour.
TEST(DrawGLTextureSet, PackedPicturesHaveTheManifestMeanAndTheLevelOnesDetail)
{
    const char* source = getenv("NORVA_SOURCE");
    const char* build = getenv("NORVA_BUILD");
    if (!source || !build)
        GTEST_SKIP() << "NORVA_SOURCE and NORVA_BUILD name the trees under ctest";
    std::string nes = ReadFile(std::string(source) + "/Data/Effectors/Levels.nes");
    std::istringstream manifest(ReadFile(std::string(build) + "/tools/TextureSet.txt"));
    int detailed = 0;
    for (std::string line; std::getline(manifest, line);)
    {
        std::istringstream f(line);
        std::string name, form;
        int w, h, mean[4];
        ASSERT_TRUE(f >> name >> form >> w >> h >> mean[0] >> mean[1] >> mean[2] >> mean[3]) << line;
        if (form != "rgb" && form != "rgba")
            continue;
        SCOPED_TRACE(name);
        std::string entry = ReadFile(std::string(build) + "/tools/TextureEntries/" + name);
        const int bpp = form == "rgba" ? 4 : 3;
        ASSERT_EQ(entry.size(), 108u + (size_t)w * h * bpp);
        double sum[4] = { 0, 0, 0, 0 };
        std::set<uint32_t> colours;
        for (size_t i = 108; i < entry.size(); i += bpp)
        {
            uint32_t c = 0;
            for (int k = 0; k < bpp; k++)
            {
                sum[k] += (unsigned char)entry[i + k];
                c = c << 8 | (unsigned char)entry[i + k];
            }
            colours.insert(c);
        }
        for (int k = 0; k < bpp; k++)
            EXPECT_NEAR(sum[k] / ((double)w * h), mean[k], 0.5) << "channel " << k;
        if (nes.find("Map = " + name + " ") != std::string::npos || nes.find("Maps = " + name + " ") != std::string::npos)
        {
            EXPECT_GE(colours.size(), 8u);
            detailed++;
        }
    }
    EXPECT_GE(detailed, 8);
}

} // namespace
