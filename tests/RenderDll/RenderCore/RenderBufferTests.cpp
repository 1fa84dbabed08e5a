// The render buffer as the level's elements fill it (words per format code,
// colour order, the patch's level of detail and strips), and the evaluators
// that the driver's flush runs over a batch.
#include "RenderCoreSupport.h"
#include <cmath>
#include <cstring>
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/RECurvePatch.h"

namespace {

class RenderBuffer : public RenderCore
{
protected:
    SEffector*          mpEf = nullptr;
    std::vector<float>  mLM, mNormals;
    SBspVertex          mFaceVerts[3];
    unsigned            mFaceIndices[3] = { 0, 1, 2 };
    float               mMeshNormals[9];
    CREBspFace          mFace;
    CRETriMesh          mMesh;

    void SetUp() override
    {
        RenderCore::SetUp();
        Effectors({ "E" });
        mpEf = Ef("E");
        ASSERT_NE(mpEf, nullptr);
        for (int i = 0; i < 3; i++)
        {
            mFaceVerts[i] = { { 1.0f + i, 2.0f + i, 3.0f + i }, { 0.5f + i, 0.25f + i }, { 0.125f + i, 0.0625f + i },
                              0x11223344u };
            for (int k = 0; k < 3; k++)
                mMeshNormals[3 * i + k] = k == 1 ? 1.0f : 0.0f;
        }
        mFace.mbOwner = mMesh.mbOwner = 0;
        mFace.mnNumVerts = mMesh.mnNumVerts = 3;
        mFace.mnNumIndices = mMesh.mnNumIndices = 3;
        mFace.mpVerts = mMesh.mpVerts = mFaceVerts;
        mFace.mpIndices = mMesh.mpIndices = mFaceIndices;
        mFace.mPlane.normal[2] = 1;
        mMesh.mpNormals = mMeshNormals;
    }
    void TearDown() override
    {
        mFace.mpVerts = nullptr;
        mMesh.mpVerts = nullptr;
        RenderCore::TearDown();
    }
    // A buffer whose every byte starts as 0xAB, with all separate arrays.
    void Buffer(int maxVerts, int maxTris, int code)
    {
        UseBuffer(maxVerts, maxTris, code);
        std::fill(mVerts.begin(), mVerts.end(), 0xAB);
        std::fill(mColors.begin(), mColors.end(), 0xAB);
        mLM.assign((size_t)maxVerts * 2, -7);
        mNormals.assign((size_t)maxVerts * 4, -7);
        std::fill(mTexCoords.begin(), mTexCoords.end(), -7.0f);
        gRenderBuf.pLMTexCoords = mLM.data();
        gRenderBuf.pNormals = mNormals.data();
        gfRB_Start(mpEf, 0);
    }
    uint32_t Bits(int vertex, int word) const
    {
        uint32_t u;
        memcpy(&u, mVerts.data() + vertex * 32 + word * 4, 4);
        return u;
    }
    float Word(int vertex, int word) const
    {
        float f;
        memcpy(&f, mVerts.data() + vertex * 32 + word * 4, 4);
        return f;
    }
    // Which of the first vertex's eight words were written.
    int Written(int vertex) const
    {
        int mask = 0;
        for (int w = 0; w < 8; w++)
            if (Bits(vertex, w) != 0xABABABABu)
                mask |= 1 << w;
        return mask;
    }
};

} // namespace

TEST_F(RenderBuffer, FillsWriteTheWordsOfTheirFormatCode)
{
    // Vertex words: 0-2 position, 3 colour, 4-5 texture, 6-7 lightmap; then
    // the separate texture, lightmap, colour and normal arrays.
    enum { POS = 7, COL = 8, TEX = 0x30, LM = 0xC0 };
    struct
    {
        CRendElement* element;
        int           code;
        int           words;
        bool          sepTex, sepLM, sepColor, normal;
    } cases[] = {
        { &mFace, 0, POS, false, false, false, false },
        { &mFace, 3, POS | COL | TEX, false, false, false, false },
        { &mFace, 5, POS | TEX | LM, false, false, false, false },
        { &mFace, 26, POS | COL, true, true, false, false },
        { &mFace, 56, POS, true, true, false, true },
        { &mFace, 4, 0, false, false, false, false },          // not a face code
        { &mMesh, 2, POS | COL, false, false, false, false },
        { &mMesh, 8, POS, true, false, true, false },
        { &mMesh, 42, POS | COL, true, false, false, true },
        { &mMesh, 5, 0, false, false, false, false },          // not a mesh code
    };
    for (const auto& c : cases)
    {
        Buffer(16, 16, c.code);
        c.element->mfFill();
        SCOPED_TRACE(testing::Message() << "kind " << c.element->mnKind << " code " << c.code);
        EXPECT_EQ(Written(1), c.words);
        EXPECT_EQ(gRenderBuf.nVerts, 3);
        EXPECT_EQ(gRenderBuf.nIndices, 3);
        EXPECT_EQ(mTexCoords[2] == 1.5f, c.sepTex);
        EXPECT_EQ(mLM[2] == 1.125f, c.sepLM);
        EXPECT_EQ(mColors[4] == 0x44, c.sepColor);
        EXPECT_EQ(mNormals[4] != -7, c.normal);
        if (c.words & POS)
            EXPECT_EQ(Word(1, 0), 2.0f);
        if (c.words & COL)
            EXPECT_EQ(Bits(1, 3), c.element == &mFace ? 0xFFFFFFFFu : 0x11223344u);
        if (c.words & TEX)
            EXPECT_EQ(Word(1, 5), 1.25f);
        if (c.words & LM)
            EXPECT_EQ(Word(1, 6), 1.125f);
        if (c.normal)
            EXPECT_EQ(mNormals[5], c.element == &mFace ? 0.0f : 1.0f);
    }
    // Blue first: red and blue of a written vertex colour change places.
    gbColorOrderSwap = 1;
    Buffer(16, 16, 2);
    mMesh.mfFill();
    EXPECT_EQ(Bits(0, 3), 0x11443322u);
    gbColorOrderSwap = 0;

    // A second face follows with its indices offset by the vertices before it.
    Buffer(16, 16, 0);
    mFace.mfFill();
    mFace.mfFill();
    EXPECT_EQ(mIndices[3], 3u);
    EXPECT_EQ(mIndices[5], 5u);
}

TEST_F(RenderBuffer, FaceOverflowFlushesAtExactlyTheFreeRoom)
{
    // 3 vertices into a buffer of 6 that holds 3: 3 + 3 >= 6 flushes first.
    Buffer(6, 16, 0);
    mFace.mfFill();
    EXPECT_EQ(mRender.mnFlushes, 0);
    mFace.mfFill();
    EXPECT_EQ(mRender.mnFlushes, 1);
    EXPECT_EQ(gRenderBuf.nVerts, 3);
    EXPECT_EQ(mIndices[0], 0u);
}

TEST_F(RenderBuffer, PatchLevelOfDetailAndStrips)
{
    // A 3 x 9 patch: its middle column's error is 5; every row's is 0.
    std::vector<SCurveVertex> verts(27);
    for (int r = 0; r < 9; r++)
        for (int c = 0; c < 3; c++)
            verts[(size_t)(r * 3 + c)] = { { (float)c, (float)r, 0 }, { (float)c, (float)r }, { 0, 0 }, { 0, 0, 1 } };
    float colErr[3] = { 0, 5, 0 }, rowErr[9] = {};
    CRECurvePatch p;
    p.mbOwner = 0;
    p.mpVerts = verts.data();
    p.mnWidth = 3;
    p.mnHeight = 9;
    p.mpColErrors = colErr;
    p.mpRowErrors = rowErr;
    p.mfLodRadius = 10;
    memset(&gView, 0, sizeof gView);
    gView.mAxes[0][0] = 1;
    gView.mObjAxes[0][0] = gView.mObjAxes[1][1] = gView.mObjAxes[2][2] = 1;
    CV_r_CurveLodBias.mValue = 150;
    memset(&gCurveStats, 0, sizeof gCurveStats);

    struct { float viewX; int width; } lod[] = {
        { -35, 3 },     // d = 25: bound 6, the column stays
        { -200, 2 },    // d = 190: bound 0.79, the border columns only
        { -5, 3 },      // inside the sphere: bound 150 / 1
    };
    for (const auto& c : lod)
    {
        gView.mOrigin[0] = c.viewX;
        Buffer(64, 64, 1);
        p.mfFill();
        EXPECT_EQ(gRenderBuf.nVerts, 9 * c.width) << c.viewX;
        EXPECT_EQ(gRenderBuf.nIndices, 8 * (c.width - 1) * 6) << c.viewX;
        EXPECT_EQ(Word(1, 4), c.width == 3 ? 1.0f : 2.0f) << c.viewX;     // the second kept column's s
    }

    // Two columns into 9 vertices: strips of four rows sharing their last,
    // restarted twice.
    gView.mOrigin[0] = -200;
    memset(&gCurveStats, 0, sizeof gCurveStats);
    Buffer(9, 64, 1);
    p.mfFill();
    EXPECT_EQ(mRender.mnFlushes, 2);
    EXPECT_EQ(gCurveStats.mnVerts, 8 + 8 + 6);
    EXPECT_EQ(gCurveStats.mnIndices, (3 + 3 + 2) * 6);
    EXPECT_EQ(gRenderBuf.nVerts, 6);
    EXPECT_EQ(Word(0, 1), 6.0f);                // the last strip starts at row 6
    RBIndex first[6] = { 0, 2, 1, 1, 2, 3 };
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(mIndices[(size_t)i], first[i]);

    // A kept width that cannot take two rows in an empty buffer is skipped.
    mSys.mfClear();
    Buffer(4, 64, 1);
    p.mfFill();
    EXPECT_EQ(gRenderBuf.nVerts, 0);
    EXPECT_EQ(mRender.mnFlushes, 2);
    p.mpVerts = nullptr;
    p.mpColErrors = p.mpRowErrors = nullptr;
}

TEST_F(RenderBuffer, ColourGeneratorsCopyOrScaleTheVertexColours)
{
    gfRB_InitTables();
    SEfPass pass = {};
    pass.mnRGBGen = ECG_FromClient;
    pass.mnAlphaGen = EAG_FromClient;
    struct { float scale; int swap; uint8_t expect[4]; } cases[] = {
        { 1.0f, 0, { 200, 100, 50, 77 } },
        { 0.5f, 0, { 100, 50, 25, 77 } },
        { 1.0f, 1, { 50, 100, 200, 77 } },
    };
    for (const auto& c : cases)
    {
        Buffer(8, 8, 3);
        gRenderBuf.nVerts = 2;
        for (int i = 0; i < 2; i++)
        {
            const uint8_t rgba[4] = { 200, 100, 50, 77 };
            memcpy(mColors.data() + 4 * i, rgba, 4);
        }
        mRender.mIdentityLightScale = c.scale;
        gbColorOrderSwap = c.swap;
        mRender.mfEvalColors(&pass);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(mVerts[32 + 12 + (size_t)k], c.expect[k]) << c.scale << " " << k;
    }
    gbColorOrderSwap = 0;
    mRender.mIdentityLightScale = 1;

    // White, then a constant alpha.
    pass.mnRGBGen = ECG_Identity;
    pass.mnAlphaGen = EAG_Fixed;
    pass.mFixedColor[3] = 9;
    Buffer(8, 8, 3);
    gRenderBuf.nVerts = 1;
    mRender.mfEvalColors(&pass);
    EXPECT_EQ(Bits(0, 3), 0x09FFFFFFu);
}

TEST_F(RenderBuffer, TextureCoordinatesByGeneratorAndModifier)
{
    gfRB_InitTables();
    STexLayer* st = STexLayer::mfNew();
    st->mpTexPic = &mRender.mWhite;
    STexMod* scroll = new STexMod();
    scroll->mnType = TMOD_Scroll;
    scroll->mScroll.mU = 1;
    scroll->mScroll.mV = 0;
    st->mMods.mfAddElem(scroll);
    SEfPass pass = {};
    pass.mLayers.mfAddElem(st);

    struct { int gen; float u; } cases[] = {
        { TCG_None, 0.5f - 0.75f },     // incoming 0.5, scrolled by frac(0.25) = -0.75
        { TCG_Base, 3.0f - 0.75f },     // base coordinates copied first
        { 8, 0.5f },                    // generators 8 and up skip the stage
    };
    for (const auto& c : cases)
    {
        Buffer(8, 8, 1);
        gRenderBuf.nVerts = 1;
        gRenderBuf.fTime = 0.25f;
        float in[2] = { 0.5f, 0.5f };
        memcpy(mVerts.data() + 16, in, 8);
        mTexCoords[0] = 3;
        mTexCoords[1] = 4;
        st->mnTexGen = (uint8_t)c.gen;
        mRender.mfEvalTexCoords(&pass);
        EXPECT_FLOAT_EQ(Word(0, 4), c.u) << c.gen;
    }
    pass.mLayers.mfFree();
    STexLayer::mfDelete(st);

    // An unknown deform kind is fatal, with the effector's name.
    SDeform bad = {};
    bad.mnKind = 9;
    mpEf->mDeforms.mfAddElem(bad);
    gRenderBuf.pCurEffector = mpEf;
    EXPECT_ANY_THROW(mRender.mfEvalDeforms());
    EXPECT_NE(mSys.mFatal.find("Unknown deform type 9 in Effector 'E'"), std::string::npos);
    mpEf->mDeforms.mfFree();
}
