// Preparation: scripts become passes, stages, blends, a sort class, state
// flags, a vertex mode and a draw key, by device flags.
#include "EffectorTestSupport.h"

namespace {

// Compiles short scripts under chosen device flags and compares the prepared effector with
// expected values. Compile both parses and prepares, so device flags, lightmaps and console
// variables have to be set before it runs. One test walks a table of SPrep rows, which pair a
// script and its inputs with the expected passes, stages and state; the others cover single rules
// such as lightmap order, portals, fog and draw routines. A setting holds until it is changed, so
// the order of statements inside a test matters.
struct SPrep
{
    const char* body;
    int type, lightmap, dev;
    int passes;
    int stages0;            // stages of the first pass
    int colorOp0;           // colour operation of the first stage
    int sort;
    uint32_t flagsSet;      // effector flags that must be set
    uint32_t stateFlags;    // state flags 0x1, 0x8, 0x10
    int vertMode;
};

const char* kModulate = "Layer { Map = a }\nLayer { Map = b Blend = \"DST_COLOR ZERO\" }";
// Adding needs more than multiplying: this pair merges under 0x21 but not under 0x1 or 0x3, and
// the merge shows as TCO_Add on the first stage.
const char* kAdd = "Layer { Map = a }\nLayer { Map = b Blend = \"ONE ONE\" }";
const char* kLit = "Layer { Map = base }\nLayer { Map = $Lightmap Blend = \"DST_COLOR ZERO\" }";
const char* kFont = "Params { NoMipmaps }\nLayer { Map = f Blend = \"SRC_ALPHA ONE_MINUS_SRC_ALPHA\" rgbGen = FromClient AlphaGen = FromClient }";

TEST_F(Effectors, PreparationByDeviceFlags)
{
    // Rows with lightmap 0 need a level with at least one lightmap, or the index would turn into
    // -1.
    UseLightmaps(1);
    const SPrep rows[] = {
        { kModulate, 3, -1, 0x0, 2, 1, TCO_Modulate, ES_Opaque, 0, 0x8, 1 },
        { kModulate, 3, -1, 0x1, 1, 2, TCO_Modulate, ES_Opaque, EF_MERGED, 0x9, 1 },
        { kModulate, 3, -1, 0x21, 1, 2, TCO_Modulate, ES_Opaque, EF_MERGED, 0x9, 1 },
        { kModulate, 3, -1, 0x3, 1, 2, TCO_Modulate, ES_Opaque, EF_MERGED, 0x9, 1 },
        { kAdd, 3, -1, 0x0, 2, 1, TCO_Modulate, ES_Opaque, 0, 0x8, 1 },
        { kAdd, 3, -1, 0x1, 2, 1, TCO_Modulate, ES_Opaque, 0, 0x8, 1 },
        { kAdd, 3, -1, 0x21, 1, 2, TCO_Add, ES_Opaque, EF_MERGED, 0x9, 1 },
        { kAdd, 3, -1, 0x3, 2, 1, TCO_Modulate, ES_Opaque, 0, 0x8, 1 },
        // Base and lightmap coordinates on first stages, colours as given.
        { kLit, 1, 0, 0x0, 2, 1, TCO_Modulate, ES_Opaque, EF_USELIGHTMAP | EF_LMSTAGE, 0x8, 26 },
        // Merged: lightmap coordinates on a second stage.
        { kLit, 1, 0, 0x1, 1, 2, TCO_Modulate, ES_Opaque, EF_USELIGHTMAP | EF_LMSTAGE | EF_MERGED, 0x9, 7 },
        { kFont, 6, -1, 0x1, 1, 1, TCO_Modulate, ES_Banner, 0, 0x1, 3 },
        { "Layer { Map = a Blend = \"SRC_ALPHA ONE_MINUS_SRC_ALPHA\" DepthMask }", 3, -1, 0x1, 1, 1, TCO_Modulate,
          ES_SeeThrough, 0, 0x1, 1 },
        { "Layer { Map = a tcMod { Scroll { UScroll = 1 VScroll = 0 } } }", 3, -1, 0, 1, 1, TCO_Modulate, ES_Opaque, 0, 0x8, 8 },
        { "Layer { Map = a tcGen = Environment }", 4, -1, 0, 1, 1, TCO_Modulate, ES_Opaque, EF_VERTWORK, 0x9, 32 },
        { "Params { Sort = Additive }\nLayer { Map = a NoDepthTest }", 3, -1, 0, 1, 1, TCO_Modulate, ES_Additive, 0, 0x1, 1 },
        { "Params { SkyBox = s }\nLayer { Map = s }", 1, -1, 0, 1, 1, TCO_Modulate, ES_Sky, EF_SKY | EF_LAYERS, 0x9, 3 },
    };
    for (const SPrep& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.body << " dev " << r.dev);
        mRender.mnDeviceFlags = r.dev;
        SEffector* ef = Compile(r.body, r.type, r.lightmap);
        ASSERT_EQ(ef->mPasses.mnUse, r.passes);
        SEfPass& p0 = ef->mPasses.mpData[0];
        EXPECT_EQ(p0.mLayers.mnUse, r.stages0);
        EXPECT_EQ(p0.mLayers.mpData[0]->mnEnvMode, r.colorOp0);
        EXPECT_EQ(ef->meSort, r.sort);
        // Catches missing flags only; an unexpected one passes, which is why EF_MERGED gets its
        // own check on the rows that don't list it.
        EXPECT_EQ(ef->mnFlags & r.flagsSet, r.flagsSet);
        if (!(r.flagsSet & EF_MERGED))
        {
            EXPECT_FALSE(ef->mnFlags & EF_MERGED);
        }
        EXPECT_EQ(ef->mnStateFlags & 0x19, r.stateFlags);
        EXPECT_EQ(ef->mnVertMode, r.vertMode);
        EXPECT_EQ(ef->mnVertAttribs, r.vertMode);
        // The layout is the stage count less one, except that bit 16 of the vertex mode lifts a
        // one-stage pass to 1. Mode 26 is 16 + 8 + 2, so the unmerged lightmap row expects 1 and
        // not 0.
        EXPECT_EQ(ef->mnVertLayout, (r.vertMode & 16) && r.stages0 == 1 ? 1 : r.stages0 - 1);
        // Sort sits in the top four bits and the table index from bit 7 up, so comparing two keys
        // compares their sorts first. Index 5 with sort 3 gives 0x280 | 0x30000000 = 0x30000280.
        uint32_t key = ((uint32_t)ef->mnIndex << 7) | ((uint32_t)r.sort << 28);
        EXPECT_EQ(ef->mnDrawKey, key);
        EXPECT_EQ((uint32_t)CEffector::mfPrepare(ef), key);
        EXPECT_EQ(Warnings(mSys), "");
    }
}

TEST_F(Effectors, PreparationDetails)
{
    // The lightmap stage comes second after a merge of a lightmap-first pair.
    UseLightmaps(1);
    mRender.mnDeviceFlags = 0x1;
    SEffector* ef = Compile("Layer { Map = $Lightmap }\nLayer { Map = base Blend = \"DST_COLOR ZERO\" }", 1, 0);
    ASSERT_EQ(ef->mPasses.mnUse, 1);
    // The swap does not alter the picture: DST_COLOR ZERO multiplies the two colours, and a
    // product doesn't depend on their order.
    EXPECT_STREQ(gfTexName(ef->mPasses.mpData[0].mLayers.mpData[0]->mpTexPic), "base");
    EXPECT_EQ(ef->mPasses.mpData[0].mLayers.mpData[1]->mpTexPic, &mLightmaps[0]);

    // An unused lightmap is dropped: usable with any lightmap.
    ef = Compile("Layer { Map = a }", 1, 0);
    EXPECT_EQ(ef->mnLightmap, -3);
    EXPECT_EQ(ef->mpLMTexture, nullptr);
    // Asked for with -1 although compiled with 0: the entry marked -3 matches and no copy is made.
    EXPECT_EQ(CEffector::mfForName("x", -1, 1, 0), ef);

    // Portals draw their NoPortalBlend factors.
    mRender.mnDeviceFlags = 0;
    ef = Compile("Params { Portal }\nLayer { Map = a NoPortalBlend = \"SRC_ALPHA ONE_MINUS_SRC_ALPHA\" }");
    // The layer has no Blend of its own, so mnPortalBlend is left with depth write alone while
    // mnBlend carries the NoPortalBlend pair.
    EXPECT_EQ(ef->mPasses.mpData[0].mnBlend, 0x65u);
    EXPECT_EQ(ef->mPasses.mpData[0].mnPortalBlend, (uint32_t)BS_DEPTHWRITE);

    // Fog adjustment modes of blended passes.
    ef = Compile("Layer { Map = a Blend = \"ONE ONE\" }\nLayer { Map = b Blend = \"SRC_ALPHA ONE_MINUS_SRC_ALPHA\" }");
    EXPECT_EQ(ef->mPasses.mpData[0].mnFogAdjust, 1);
    EXPECT_EQ(ef->mPasses.mpData[1].mnFogAdjust, 3);
    EXPECT_EQ(ef->meSort, ES_Banner);

    // Level surfaces get the default detail texture unless it is dropped.
    ef = Compile("Layer { Map = a }", 1, -1);
    EXPECT_STREQ(gfTexName(ef->mpDetailTexture), "Detail/dirty");
    mRender.mTextures["Detail/dirty"] = { 64, 64, 0x4000 };
    ef = Compile("Layer { Map = a }", 1, -1);
    EXPECT_EQ(ef->mpDetailTexture, nullptr);

    // r_NoLightCalc turns lighting generators into Identity.
    CV_r_NoLightCalc.mnValue = 1;
    ef = Compile("Layer { Map = a rgbGen = LightingDiffuse AlphaGen = LightingSpecular }", 4);
    EXPECT_EQ(ef->mPasses.mpData[0].mnRGBGen, ECG_Identity);
    EXPECT_EQ(ef->mPasses.mpData[0].mnAlphaGen, EAG_Identity);
    CV_r_NoLightCalc.mnValue = 0;

    // Skeletal models: no render-buffer flag, the model draw routine by setting.
    CV_r_MotModelRenderType.mnValue = 0;
    ef = Compile("Layer { Map = a }", 5);
    EXPECT_EQ(ef->mnRBFlag, 0);
    EXPECT_EQ(ef->mpDrawRoutine, (void*)mRender.mfGetDrawRoutine(2));
    ef = Compile("Layer { Map = a }", 6);
    EXPECT_EQ(ef->mpDrawRoutine, (void*)mRender.mfGetDrawRoutine(4));
}

// An animated poly blend steps its stages' sequences in its own draw
// routine; a plain poly blend draws them as any effector does.
TEST_F(Effectors, AnimatedPolyBlendsGetTheirOwnRoutineAndBlendBit)
{
    // With no merging each layer keeps its own pass, and the blend bits of the two can be checked
    // apart.
    mRender.mnDeviceFlags = 0;
    const char* layers =
        "Layer { Sequence { Maps = fx/effect##1-4  Time = 0.1 }  Blend = \"SRC_ALPHA ONE\" }\n"
        "Layer { Map = b  Blend = \"ONE ONE\" }";
    struct { const char* kind; bool anim; } rows[] = { { "AnimPolyBlend", true }, { "PolyBlend", false } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.kind);
        SEffector* ef = Compile(std::string("ClientEffect '") + r.kind + "' { Scale = 8 }\n" + layers);
        ASSERT_NE(ef->mpClientEffect, nullptr);
        ASSERT_EQ(ef->mPasses.mnUse, 2);
        EXPECT_EQ(ef->mpDrawRoutine, (void*)mRender.mfGetDrawRoutine(r.anim ? 5 : 0));
        EXPECT_EQ((ef->mPasses.mpData[0].mnBlend & BS_ANIMBLEND) != 0, r.anim);
        EXPECT_FALSE(ef->mPasses.mpData[1].mnBlend & BS_ANIMBLEND);
        // Masking both bits shows that one replaces the other: the animated kind must not keep
        // EFS_SEQUENCE.
        EXPECT_EQ(ef->mnStateFlags & (EFS_ANIMBLEND | EFS_SEQUENCE), r.anim ? EFS_ANIMBLEND : EFS_SEQUENCE);
        EXPECT_EQ(Warnings(mSys), "");
    }
}

TEST_F(Effectors, BumpMergeOfBaseBumpAndEnvironment)
{
    // A plain additive pair stays in two passes at 0x3; here, with a Bump layer in the middle, all
    // three layers share one.
    mRender.mnDeviceFlags = 0x3;
    SEffector* ef = Compile("Layer { Map = a }\nLayer { Map = b TexType = Bump Blend = \"ONE ONE\" }\n"
                            "Layer { Map = c TexType = Env Blend = \"ONE ONE\" }");
    ASSERT_EQ(ef->mPasses.mnUse, 1);
    ASSERT_EQ(ef->mPasses.mpData[0].mLayers.mnUse, 3);
    EXPECT_EQ(ef->mPasses.mpData[0].mLayers.mpData[2]->mnTexType, TT_Env);
    EXPECT_TRUE(ef->mnFlags & EF_MERGED);
}

TEST_F(Effectors, DefaultMaterialFromTheEngineTable)
{
    // Made-up addresses: an entry may be stored and compared, but Compile must not read through
    // it.
    CMaterial* table[2] = { (CMaterial*)0x1000, (CMaterial*)0x2000 };
    CMaterial** ptr = table;
    int count = 2;
    gServices.pMaterials = &ptr;
    gServices.pNumMaterials = &count;
    EXPECT_EQ(Compile("Layer { Map = a }", 1)->mpMaterial, table[0]);
    EXPECT_EQ(Compile("Layer { Map = a }", 0)->mpMaterial, nullptr);
    // table and ptr are locals, so the global has to let go of them before the test returns.
    gServices.pMaterials = nullptr;
}

} // namespace
