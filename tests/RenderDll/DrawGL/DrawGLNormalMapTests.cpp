// Normal maps over the recording table: the RGBA path level by level with
// hand values, the averaging of normals, the vector path in each encoding,
// the mip builder's refusals, and the two texture-manager callers.
#include "DrawGLTestSupport.h"
#include <cstring>
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Shared/Malloc/MallocWindows.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// The fixture prepares a renderer that counts as open without a window, with recorders in its
// entry table. Tests pass height maps to the hooks or the texture manager and compare the texels,
// sizes and formats in gGLRecorder.mUploads with values worked out by hand. Messages are checked
// through mSystem, which is why its text is cleared at the end of SetUp.
class DrawGLNormalMap : public testing::Test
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

    void SetUp() override
    {
        ASSERT_NE(H, nullptr);
        gpSystem = &mSystem;
        RegisterVideoVariables();
        FillTestServices(&mServices);
        gGLRecorder = SGLRecorder();
        mpRender = DrawGLModule().mpConstruct(1, mArgv, &mServices);
        ASSERT_NE(mpRender, nullptr);
        R = H->Renderer();
        InstallRecorders(H);
        // Set by hand, since no window or context is opened here. The two filters differ from
        // GL_LINEAR, so a test can tell the renderer's own filters from the ones flag 0x2 forces.
        R->mbOpen = 1;
        R->mGLC.mnDriverKind = 1;
        R->mGLC.mnMinFilter = GL_LINEAR_MIPMAP_NEAREST;
        R->mGLC.mnMagFilter = GL_NEAREST;
        *H->mpTexUploadFormat = GL_RGBA;
        *H->mpMaxTextureSize = 2048;
        mSystem.Clear();
    }

    void TearDown() override
    {
        if (mpRender)
        {
            // Marks the renderer closed before its parts go. The textures are freed while the
            // entry table is still filled, because FreeLibrary empties it.
            R->mbOpen = 0;
            H->FreeTextures();
            H->FreeLibrary();
            delete mpRender;
        }
        // Tests change these two variables, so their defaults are put back while they are still
        // registered.
        for (const char* v : { "gl_MipProcedures", "gl_SquareTextures" })
            if (CVariable* var = FindVariable(v))
                SetVariable(v, var->mpDefault);
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }

    // Cuts the recorded bytes to the texels of the level, for example 4 * 4 * 4 = 64 bytes for a
    // 4x4 RGBA level. A record that is too short is filled up with zeros instead, and then fails
    // the comparison.
    static Bytes Texels(const SGLUpload& u, size_t perTexel)
    {
        Bytes b = u.mBytes;
        b.resize((size_t)u.mnWidth * u.mnHeight * perTexel);
        return b;
    }

    // Looks for one exact call, name and arguments, anywhere in the record, so the order does not
    // matter.
    bool Has(const SGLCall& c)
    {
        return std::find(gGLRecorder.mCalls.begin(), gGLRecorder.mCalls.end(), c) != gGLRecorder.mCalls.end();
    }
};

// Takes ints so that the texel values can be written plainly, and narrows each one to a byte.
Bytes Repeat(std::initializer_list<int> texel, size_t n)
{
    Bytes b;
    for (size_t i = 0; i < n; i++)
        for (int v : texel)
            b.push_back((unsigned char)v);
    return b;
}

// ---------------------------------------------------------------- RGBA path

TEST_F(DrawGLNormalMap, HeightMapLevelsRunDownToOneByOne)
{
    // The level count follows the longer side: 256x128 halves from 256 down to 1, which is 9
    // levels, and 8x2 gives 4. Flag 0x2 leaves a single level, and a nonzero sub must replace
    // texels in an existing image.
    struct
    {
        int w, h;
        uint32_t flags;
        int sub;
        int levels;
    } cases[] = {
        { 4, 4, 0, 0, 3 },
        { 1, 1, 0, 0, 1 },
        { 256, 128, 0, 0, 9 },
        { 256, 128, 0x2, 1, 1 },
        { 8, 2, 0, 1, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " flags " << c.flags);
        // The upload count below is for this case alone, so each case begins with its recorders
        // installed afresh.
        InstallRecorders(H);
        // Equal heights have no slope anywhere, so the normal points straight up whatever the
        // scale, here 4.
        Bytes heights((size_t)c.w * c.h, 77);
        H->UploadHeightMap(heights.data(), c.w, c.h, c.w, c.h, 4.0f, c.flags, c.sub);
        ASSERT_EQ((int)gGLRecorder.mUploads.size(), c.levels);
        int w = c.w, h = c.h;
        for (int i = 0; i < c.levels; i++)
        {
            const SGLUpload& u = gGLRecorder.mUploads[i];
            EXPECT_EQ(u.mnLevel, i);
            EXPECT_EQ(u.mnWidth, w);
            EXPECT_EQ(u.mnHeight, h);
            EXPECT_EQ(u.mbSub, c.sub != 0);
            EXPECT_EQ(u.mnFormat, (unsigned)GL_RGBA);
            // A sub-image upload has no internal format to check, as glTexSubImage2D takes none.
            if (!c.sub)
                EXPECT_EQ(u.mnInternal, GL_RGBA8);
            // Flat: straight up at the top, and the averages of four
            // encoded up-vectors truncate to 254.
            EXPECT_EQ(Texels(u, 4), Repeat({ i ? 254 : 255, 128, 128, 255 }, (size_t)w * h)) << "level " << i;
            // Each side stops at 1 by itself: 8x2 goes to 4x1, 2x1 and 1x1.
            w = w / 2 > 0 ? w / 2 : 1;
            h = h / 2 > 0 ? h / 2 : 1;
        }
        bool linear = c.flags & 0x2;
        // Both filters are GL_LINEAR with flag 0x2, which fits a texture with one level. Without
        // the flag they are the two values SetUp gave the renderer.
        EXPECT_EQ(Has(Call("glTexParameteri", { GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                                                 (double)(linear ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST) })),
                  true);
        EXPECT_EQ(Has(Call("glTexParameteri", { GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                                                 (double)(linear ? GL_LINEAR : GL_NEAREST) })),
                  true);
    }
}

TEST_F(DrawGLNormalMap, ForwardDifferencesWrapAroundTheRowAndTheColumn)
{
    struct
    {
        int w, h;
        Bytes heights;
        Bytes texels;
    } cases[] = {
        // A step along x: slopes of -1 and +1 (the second wraps to the first).
        { 2, 1, { 0, 255 }, { 217, 217, 128, 255, 217, 38, 128, 255 } },
        // The same step along y goes into byte 2 with the other sign.
        { 1, 2, { 0, 255 }, { 217, 128, 38, 255, 217, 128, 217, 255 } },
    };
    for (const auto& c : cases)
    {
        uint8_t* n = H->NormalsFromHeights(c.heights.data(), c.w, c.h, c.w, c.h, 1.0f);
        EXPECT_EQ(Bytes(n, n + c.texels.size()), c.texels);
        // The returned buffer belongs to the caller. Its bytes have been copied and compared by
        // now, so it can go back through the module's own free.
        H->FreeBuffer(n);
    }
}

// Copies the texels into memory from gpMalloc for DownsampleNormals. The test below frees the
// buffer it gets back, but not this one.
uint8_t* Buffer(const Bytes& b)
{
    uint8_t* p = static_cast<uint8_t*>(gpMalloc->Malloc(b.size(), "malloc"));
    memcpy(p, b.data(), b.size());
    return p;
}

// In the source, 254, 127 and 0 act as 1, 0 and -1. Two normals up and two down sum to nothing, so
// the result falls back to straight up with alpha 0. With two of four at alpha 0 the direction
// survives at half length, and 127.5 is stored as 127. In the 3x1 case the reversed third normal
// is left out, so the alpha stays 255.
TEST_F(DrawGLNormalMap, AveragedNormalsKeepTheirLengthInAlpha)
{
    struct
    {
        const char* what;
        int w, h, nw, nh;
        Bytes source;
        Bytes result;
    } cases[] = {
        { "opposite normals cancel", 2, 2, 1, 1,
          { 254, 127, 127, 255, 0, 127, 127, 255, 254, 127, 127, 255, 0, 127, 127, 255 }, { 255, 128, 128, 0 } },
        { "two of four transparent", 2, 2, 1, 1,
          { 254, 127, 127, 255, 254, 127, 127, 0, 254, 127, 127, 255, 254, 127, 127, 0 }, { 255, 128, 128, 127 } },
        // An odd side: the last column has no place in the new level.
        { "three by one", 3, 1, 1, 1, { 254, 127, 127, 255, 254, 127, 127, 255, 0, 127, 127, 255 },
          { 255, 128, 128, 255 } },
    };
    for (const auto& c : cases)
    {
        uint8_t* out = H->DownsampleNormals(Buffer(c.source), c.w, c.h, c.nw, c.nh);
        EXPECT_EQ(Bytes(out, out + c.result.size()), c.result) << c.what;
        H->FreeBuffer(out);
    }
}

// ---------------------------------------------------------------- vector path

// Heights rising 64 a column or 32 a row.
Bytes Ramp(int w, int h, int perColumn, int perRow)
{
    // The rows are stored one after another. The slopes used with 4x4 images stay within a byte,
    // with a highest value of 3 * 64 = 192, so no step wraps inside the ramp.
    Bytes b((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            b[(size_t)y * w + x] = (unsigned char)(x * perColumn + y * perRow);
    return b;
}

// A step of 64 is a slope of 64 / 255 = 0.251, and the normal is (-0.2434, 0, 0.9699). RGB8 stores
// 128 + 127 * n, so 97 and 251. The signed forms scale by 127 or 32767 and go down to the next
// integer: -30.9 gives -31 and -7976.5 gives -7977. HILO stores the first two parts only.
TEST_F(DrawGLNormalMap, VectorPathEncodesEachFormatAtEveryLevel)
{
    struct
    {
        GLenum internal;
        int hiloBytes;
        int perColumn, perRow;
        unsigned format, type;
        std::vector<int> texel;     // stored values, low byte or low 16 bits
        size_t bytesPerTexel;
    } cases[] = {
        { GL_RGB8, 0, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, { 97, 128, 251 }, 3 },
        { GL_RGB8, 0, 0, 32, GL_RGB, GL_UNSIGNED_BYTE, { 128, 112, 254 }, 3 },
        { GL_SIGNED_RGB8_NV, 0, 64, 0, GL_RGB, GL_BYTE, { -31, 0, 123 }, 3 },
        { GL_SIGNED_HILO16_NV, 0, 64, 0, GL_HILO_NV, GL_SHORT, { -7977, 0 }, 4 },
        { GL_SIGNED_HILO16_NV, 0, 0, 32, GL_HILO_NV, GL_SHORT, { 0, -4080 }, 4 },
        { GL_SIGNED_HILO16_NV, 1, 64, 0, GL_HILO_NV, GL_BYTE, { -31, 0 }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << c.internal << " case " << c.texel[0]);
        InstallRecorders(H);
        Bytes heights = Ramp(4, 4, c.perColumn, c.perRow);
        SHeightImage image = { 4, 4, heights.data() };
        // An all-zero scale does not flatten the map: the expected texels are those of the heights
        // taken at their plain slope.
        const float scale[3] = { 0, 0, 0 };
        // All texels of a level are expected to be equal, the last column and row included. This
        // path therefore must not wrap around at the edge as NormalsFromHeights does, where the
        // drop from 192 to 0 would give another normal.
        H->CreateNormalMapTexture(image, scale, 1, c.internal, c.hiloBytes);
        ASSERT_EQ(gGLRecorder.mUploads.size(), 3u);
        Bytes one;
        for (int v : c.texel)
        {
            // Four bytes a texel means two 16-bit parts, stored low byte first: -7977 is 0xe0d7
            // and becomes d7, e0. In the other formats each part is one byte, so -31 is stored as
            // 0xe1.
            if (c.bytesPerTexel == 4)
            {
                one.push_back((unsigned char)(v & 0xff));
                one.push_back((unsigned char)((v >> 8) & 0xff));
            }
            else
                one.push_back((unsigned char)(v & 0xff));
        }
        for (int i = 0; i < 3; i++)
        {
            const SGLUpload& u = gGLRecorder.mUploads[i];
            // The sides are 4, 2 and 1. A steady ramp keeps its normal when it is averaged, so the
            // same texel is expected on each level.
            int s = 4 >> i;
            EXPECT_EQ(u.mnLevel, i);
            EXPECT_EQ(u.mnWidth, s);
            EXPECT_EQ(u.mnInternal, (int)c.internal);
            EXPECT_EQ(u.mnFormat, c.format);
            Bytes texels = u.mBytes;
            texels.resize((size_t)s * s * c.bytesPerTexel);
            Bytes expected;
            for (int t = 0; t < s * s; t++)
                expected.insert(expected.end(), one.begin(), one.end());
            EXPECT_EQ(texels, expected) << "level " << i;
        }
    }
}

// The third argument asks for mip levels. With 1 the square check refuses a 100x60 image and
// nothing is uploaded, not even the top level. With 0 the same image goes up at its own size,
// although neither side is a power of two.
TEST_F(DrawGLNormalMap, NonSquareImageIsOneLevelAndOtherFormatsUploadNothing)
{
    Bytes heights = Ramp(100, 60, 1, 0);
    SHeightImage image = { 100, 60, heights.data() };
    const float scale[3] = { 0, 0, 0 };
    H->CreateNormalMapTexture(image, scale, 1, GL_RGB8, 0);
    EXPECT_TRUE(gGLRecorder.mUploads.empty());
    EXPECT_TRUE(mSystem.HasLine(3, "nmBuild2DMipmaps: width != height\n"));
    EXPECT_TRUE(mSystem.HasLine(3, "     texture data must be square\n"));

    H->CreateNormalMapTexture(image, scale, 0, GL_RGB8, 0);
    ASSERT_EQ(gGLRecorder.mUploads.size(), 1u);
    EXPECT_EQ(gGLRecorder.mUploads[0].mnWidth, 100);
    EXPECT_EQ(gGLRecorder.mUploads[0].mnHeight, 60);
    EXPECT_EQ(gGLRecorder.mUploads[0].mnLevel, 0);

    // GL_RGBA8 is not a format of this path, so even the single-level call that worked above
    // uploads nothing.
    gGLRecorder.mUploads.clear();
    H->CreateNormalMapTexture(image, scale, 0, GL_RGBA8, 0);
    EXPECT_TRUE(gGLRecorder.mUploads.empty());
}

// Each refused case breaks one rule and keeps to the others, so one group of lines is expected for
// it. In the last refused case the format and the type are each allowed, and only their
// combination with GL_RGB8 is not.
TEST_F(DrawGLNormalMap, MipBuilderRefusesEachWrongArgumentWithItsLines)
{
    struct
    {
        GLenum target, internal;
        int w, h;
        GLenum format, type;
        int result;
        std::vector<std::string> lines;
    } cases[] = {
        { GL_TEXTURE_1D, GL_RGB8, 4, 4, GL_RGB, GL_UNSIGNED_BYTE, 0,
          { "nmBuild2DMipmaps: target must be GL_TEXTURE_2D\n" } },
        { GL_TEXTURE_2D, GL_RGBA8, 4, 4, GL_RGB, GL_UNSIGNED_BYTE, 0,
          { "nmBuild2DMipmaps: internalFormat must be one of:\n",
            "     GL_RGB, GL_RGB8, GL_SIGNED_HILO_NV, GL_SIGNED_HILO16_NV\n" } },
        { GL_TEXTURE_2D, GL_RGB8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0,
          { "nmBuild2DMipmaps: format must be one of:\n", "     GL_RGB, GL_HILO_NV\n" } },
        { GL_TEXTURE_2D, GL_RGB8, 4, 4, GL_RGB, GL_FLOAT, 0,
          { "nmBuild2DMipmaps: type must be one of:\n", "     GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT\n" } },
        { GL_TEXTURE_2D, GL_RGB8, 2048, 2048, GL_RGB, GL_UNSIGNED_BYTE, 0,
          { "nmBuild2DMipmaps: maximum supported resolution is 1024x1024\n" } },
        { GL_TEXTURE_2D, GL_RGB8, 12, 12, GL_RGB, GL_UNSIGNED_BYTE, 0,
          { "nmBuild2DMipmaps: \n", "     texture data must be power of 2 square\n" } },
        { GL_TEXTURE_2D, GL_RGB8, 4, 4, GL_HILO_NV, GL_SHORT, 0,
          { "nmBuild2DMipmaps: \n", "     combination of internalFormat, format, and type not supported\n" } },
        // Accepted although the message does not list it.
        { GL_TEXTURE_2D, GL_SIGNED_RGB8_NV, 4, 4, GL_RGB, GL_BYTE, 1, {} },
        { GL_TEXTURE_2D, GL_SIGNED_HILO_NV, 4, 4, GL_HILO_NV, GL_BYTE, 1, {} },
    };
    for (const auto& c : cases)
    {
        mSystem.Clear();
        gGLRecorder.mUploads.clear();
        // With null pointers this checks the arguments alone. The accepted cases return 1, yet
        // they upload nothing either.
        EXPECT_EQ(H->Build2DMipmaps(c.target, c.internal, c.w, c.h, c.format, c.type, nullptr, nullptr, 0),
                  c.result);
        std::string all;
        for (const std::string& l : c.lines)
        {
            EXPECT_TRUE(mSystem.HasLine(3, l)) << l;
            all += l;
        }
        // Comparing the whole text catches a line too many, which the search for single lines
        // above would miss.
        EXPECT_EQ(mSystem.mText, all);
        EXPECT_TRUE(gGLRecorder.mUploads.empty());
    }
}

// ---------------------------------------------------------------- callers

// A grey height map of type 1 through the texture creation: RGB8 normals
// read row by row, so a slope along x stays along x on a wide image.
TEST_F(DrawGLNormalMap, HeightTextureUploadsRGB8NormalsOfItsRows)
{
    // The image must reach the upload as 8x4, because the wide shape is what the test is about.
    SetVariable("gl_SquareTextures", "0");
    STexPic* tp = H->TextureInfoForName("nm/wall_bump", -1, 1, nullptr);
    ASSERT_NE(tp, nullptr);
    // The entry is filled in by hand to look like a loaded 8x4 picture, and FT_NOMIPS limits the
    // result to the one upload expected below.
    tp->mbLoaded = 1;
    tp->mnFlags = FT_NOMIPS;
    tp->mnWidth = tp->mnSrcWidth = 8;
    tp->mnHeight = tp->mnSrcHeight = 4;
    tp->mnGLName = (unsigned)tp->mnIndex + 256;
    Bytes rgba;
    // Grey texels rising by 32 a column, from 0 to 224, with no change from row to row. The
    // normals must therefore lean along x alone.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            rgba.insert(rgba.end(), { (unsigned char)(32 * x), (unsigned char)(32 * x), (unsigned char)(32 * x), 255 });
    H->CreateTexture("nm/wall_bump", 8, 4, FT_NOMIPS, rgba.data(), 0, (int)rgba.size(), tp, tp->mnGLName);
    ASSERT_EQ(gGLRecorder.mUploads.size(), 1u);
    const SGLUpload& u = gGLRecorder.mUploads[0];
    EXPECT_EQ(u.mnInternal, GL_RGB8);
    EXPECT_EQ(u.mnFormat, (unsigned)GL_RGB);
    EXPECT_EQ(u.mnWidth, 8);
    EXPECT_EQ(u.mnHeight, 4);
    // Scale (2, 1, 1) for the 2:1 image: the x slope doubles to what a
    // 64-a-column ramp gives on a square one.
    EXPECT_EQ(Texels(u, 3), Repeat({ 97, 128, 251 }, 32));
    EXPECT_TRUE(Has(Call("glBindTexture", { GL_TEXTURE_2D, (double)tp->mnGLName })));
}

// Equal heights of 200 must come out as upward normals, which shows that the texels were converted
// and not copied. A 16x16 image has levels of 16, 8, 4, 2 and 1, so five uploads with
// gl_MipProcedures on and one with it off. Each must be a sub-image, because the texture exists
// already.
TEST_F(DrawGLNormalMap, RefreshOfKind160ReplacesTheTexelsWithNormals)
{
    STexPic* tp = H->TextureInfoForName("nm/proc", -1, 0, nullptr);
    tp->mbLoaded = 1;
    tp->mnGLName = (unsigned)tp->mnIndex + 256;
    Bytes heights(16 * 16, 200);
    for (const char* mips : { "1", "0" })
    {
        SetVariable("gl_MipProcedures", mips);
        gGLRecorder.mUploads.clear();
        EXPECT_EQ(mpRender->mfUpdateTexture(tp, heights.data(), 16, 16, 0, 160, 0), 1);
        bool withMips = mips[0] == '1';
        ASSERT_EQ(gGLRecorder.mUploads.size(), withMips ? 5u : 1u) << "gl_MipProcedures " << mips;
        for (const SGLUpload& u : gGLRecorder.mUploads)
            EXPECT_TRUE(u.mbSub);
        EXPECT_EQ(Texels(gGLRecorder.mUploads[0], 4), Repeat({ 255, 128, 128, 255 }, 256));
    }
}

} // namespace
