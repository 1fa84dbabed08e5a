// One row per keyword of the body, the general parameters and the layer
// section: the script text, what it sets and what it says.
#include "Engine/Client/Material.h"
#include "EffectorTestSupport.h"
#include "RenderDll/Common/LightMaterial.h"
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace {

// Neither helper checks for an empty list, so a row that may end without passes has to test mnUse
// instead.
SEfPass& P0(SEffector* ef) { return ef->mPasses.mpData[0]; }
STexLayer* S0(SEffector* ef) { return ef->mPasses.mpData[0].mLayers.mpData[0]; }

struct SRow
{
    const char* body;
    // Compared for exact equality, so an empty text demands that the compile says nothing.
    const char* said;       // the warnings, run together (file and line lines included)
    std::function<void(SEffector*)> check;
};

// Compile and the capture are protected members of the fixture, so the tests hand them in. The
// check runs before the next row, because the next compile clears the effectors and overwrites
// globals such as gSky. A null effector ends the whole table.
void RunRows(Effectors* t, const std::vector<SRow>& rows, std::function<SEffector*(const char*)> compile,
             CCaptureSystem& sys)
{
    for (const SRow& r : rows)
    {
        SCOPED_TRACE(r.body);
        SEffector* ef = compile(r.body);
        ASSERT_NE(ef, nullptr);
        EXPECT_EQ(Warnings(sys), r.said);
        if (r.check)
            r.check(ef);
    }
}

#define ROWS_COMPILE [this](const char* b) { return Compile(b); }

// Numbers for Sort are not stored as written: 9 arrives as 15, while 10 is refused as out of range
// and -6 as a bad value. Most bad arguments are warned about with the file and line, and the
// effector is still returned.
TEST_F(Effectors, ParamsKeywords)
{
    std::vector<SRow> rows = {
        { "Params { NoMipmaps }\nLayer { Map = a }", "", [](SEffector* e) {
              // The effector-wide word reaches the texture of a layer that follows: both low load
              // bits are set, the same 3 that a layer's own NoMipmaps gives.
              EXPECT_TRUE(e->mnFlags & EF_NOMIPMAPS);
              EXPECT_EQ(S0(e)->mpTexPic->mnLoadFlags & 3, 3);
          } },
        { "Params { NoSpots }", "", [](SEffector* e) { EXPECT_TRUE(e->mnFlags & EF_NOSPOTS); } },
        { "Params { Material }", "missing Material name in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Params { PolygonOffset }\nLayer { Map = a }", "", [](SEffector* e) {
              // The sort changes to decal although the script has no Sort keyword.
              EXPECT_EQ(e->meSort, ES_Decal);
              EXPECT_TRUE(e->mnFlags & EF_POLYOFFSET);
          } },
        { "Params { FogParms { Color = \"1 0.5 0 1\" Density = 0.25 Axis = 2 } }", "", [](SEffector* e) {
              EXPECT_EQ(e->mFogColor[0], 1.0f);
              EXPECT_EQ(e->mFogColor[2], 0.0f);
              EXPECT_EQ(e->mFogDensity, 0.25f);
              EXPECT_EQ(e->mnFogAxis, 2);
          } },
        { "Params { FogGen { Type = Square Level = 1 Amp = 2 Phase = 0.5 Freq = 3 Clamp } }", "", [](SEffector* e) {
              EXPECT_EQ(e->mFogWave.mnType, EWF_Square);
              EXPECT_EQ(e->mFogWave.mAmp, 2.0f);
              EXPECT_EQ(e->mFogWave.mFreq, 3.0f);
              // Clamp is a bare word here; its presence alone sets the field to 1.
              EXPECT_EQ(e->mFogWave.mnClamp, 1);
          } },
        { "Params { Portal }\nLayer { Map = a }", "", [](SEffector* e) { EXPECT_EQ(e->meSort, ES_Portal); } },
        { "Params { Lightning 'l' { Map = bolt Delay = 3 SndVolume = \"0.2 0.9\" } }", "", [](SEffector* e) {
              EXPECT_TRUE(e->mnFlags & EF_LIGHTNING);
              EXPECT_STREQ(gLightning.msMap, "bolt");
              // A single Delay fills both ends of the range, whereas SndVolume gives two numbers
              // and its second becomes the maximum. The results land in the global gLightning, not
              // in the effector.
              EXPECT_EQ(gLightning.mDelayMin, 3.0f);
              EXPECT_EQ(gLightning.mDelayMax, 3.0f);
              EXPECT_EQ(gLightning.mSndVolMax, 0.9f);
              // The script names no Distance, so this is the value in force without one.
              EXPECT_EQ(gLightning.mDistMin, 8192.0f);
          } },
        { "Params { Lightning { Map = bolt } }", "missing Lightning name in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Params { Lightning 'l' { Distance = } }",
          "missing Distance parms in Lightning stage (Effector: 'x')\n  (Test.nes, line 5)\n", nullptr },
        { "Params { DeformVertexes 'Wave' { Div = 0 DeformGen { Type = Sin Amp = 2 } } }",
          "illegal div value (0) in DeformVertexes command for Effector 'x'\n  (Test.nes, line 5)\n", [](SEffector* e) {
              ASSERT_EQ(e->mDeforms.mnUse, 1);
              EXPECT_EQ(e->mDeforms.mpData[0].mnKind, DEF_Wave);
              // mDivision holds the reciprocal: Div = 4 in the next row gives 0.25. Zero has no
              // reciprocal, so it is warned about and 100 is used, as if Div were 0.01. The deform
              // itself is kept, wave included.
              EXPECT_EQ(e->mDeforms.mpData[0].mDivision, 100.0f);
              EXPECT_EQ(e->mDeforms.mpData[0].mWave.mAmp, 2.0f);
              EXPECT_TRUE(e->mnFlags & EF_VERTWORK);
          } },
        { "Params { DeformVertexes 'Bulge' { Div = 4 } }", "", [](SEffector* e) {
              EXPECT_EQ(e->mDeforms.mpData[0].mnKind, DEF_Bulge);
              EXPECT_EQ(e->mDeforms.mpData[0].mDivision, 0.25f);
          } },
        { "Params { DeformVertexes 'Twist' { } }",
          "Unknown deform type Twist in Effector 'x' (skipping)\n  (Test.nes, line 5)\n",
          [](SEffector* e) { EXPECT_EQ(e->mDeforms.mnUse, 0); } },
        { "Params { NoDeformEdges }", "", [](SEffector* e) { EXPECT_TRUE(e->mnFlags & EF_NODEFORMEDGES); } },
        { "Params { TessSize = 64 }", "", [](SEffector* e) { EXPECT_TRUE(e->mnStateFlags & EFS_TESSSIZE); } },
        { "Params { SkyBox = sky/a }", "", [this](SEffector* e) {
              EXPECT_TRUE(e->mnFlags & EF_SKY);
              EXPECT_EQ(e->meSort, ES_Sky);
              // One name stands for a set of face textures; the last, index 5, gets the suffix
              // _dn.
              EXPECT_STREQ(gfTexName(gSky.mpBox[5]), "sky/a_dn");
              EXPECT_EQ(gSky.mpBox[0]->mnLoadFlags, 0x8000B);
              // Present without a SkySmoothZone1 keyword; the row with the sky numbers below
              // replaces it by 6.
              EXPECT_EQ(gSky.mSmoothZone1, 16384.0f);
              EXPECT_EQ(e->mpDrawRoutine, (void*)mRender.mfGetDrawRoutine(3));
          } },
        { "Params { SkyBox }", "missing SkyBox argument in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Params { SkyTessPoint = \"1 2 3\" SkySmoothZone0 = 5 SkySmoothZone1 = 6 SkySmoothLayersMask = 7 }", "",
          [](SEffector*) {
              // Several sky keywords share one block and all write to gSky, so the effector passed
              // in is not looked at.
              EXPECT_EQ(gSky.mTessPoint[2], 3.0f);
              EXPECT_EQ(gSky.mSmoothZone0, 5.0f);
              EXPECT_EQ(gSky.mSmoothZone1, 6.0f);
              EXPECT_EQ(gSky.mnLayersMask, 7);
          } },
        { "Params { SkyBorderColor = Red }", "", [](SEffector*) { EXPECT_EQ(gSky.mBorderColor[0], 1.0f); } },
        { "Params { SkySmoothZone1 }", "missing SkySmoothZone1 argument in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Params { Cull = Backside }", "", [](SEffector* e) {
              // Backside gives 1 and none gives 2, as the next row shows; a missing argument
              // leaves 0 and a warning.
              EXPECT_EQ(e->mnCull, 1);
              EXPECT_TRUE(e->mnFlags & EF_CULL);
          } },
        { "Params { Cull = none }", "", [](SEffector* e) { EXPECT_EQ(e->mnCull, 2); } },
        { "Params { Cull = Sideways }", "invalid Cull parm 'Sideways' in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Params { Cull }", "missing Cull argument in Effector 'x'\n  (Test.nes, line 5)\n",
          [](SEffector* e) { EXPECT_EQ(e->mnCull, 0); } },
        { "Params { FogOnly }", "", [](SEffector* e) {
              EXPECT_EQ(e->meSort, ES_FogOnly);
              // The script has no layer, yet the layers flag is set by FogOnly itself.
              EXPECT_TRUE(e->mnFlags & EF_LAYERS);
              EXPECT_TRUE(e->mnStateFlags & EFS_FOGOVERLAY);
          } },
        { "Params { Sort = 9 }", "", [](SEffector* e) { EXPECT_EQ(e->meSort, 15); } },
        { "Params { Sort = Water }", "", [](SEffector* e) { EXPECT_EQ(e->meSort, ES_Water); } },
        { "Params { Sort = 10 }", "Sort value '10' out of range in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Params { Sort = -6 }", "Bad Sort value '-6' in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Params { Sort = Foo }", "Bad Sort value 'Foo' in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Params { Detail = det/rock }", "", [](SEffector* e) {
              EXPECT_TRUE(e->mnFlags & EF_DETAIL);
              EXPECT_EQ(e->mpDetailTexture->mnLoadFlags, 0x200000);
          } },
        { "Params { Detail = det/persistent }", "", [](SEffector* e) {
              // The table entry set below gives this texture the 0x4000 mark, which makes the
              // loader's answer count as missing: neither the flag nor the pointer is kept, and
              // nothing is said.
              EXPECT_FALSE(e->mnFlags & EF_DETAIL);
              EXPECT_EQ(e->mpDetailTexture, nullptr);
          } },
        { "Params { NoDetail }", "", [](SEffector* e) { EXPECT_TRUE(e->mnFlags & EF_NODETAIL); } },
        { "Params { Normal 'Custom' = \"0 0 1\" }", "", [](SEffector* e) {
              // Custom is style 3 with its vector as the value. Written without a value it warns
              // and fills in 1.0, and Backwards is style 2.
              EXPECT_EQ(e->mnNormalStyle, 3);
              EXPECT_EQ(e->mCustomNormal[2], 1.0f);
          } },
        { "Params { Normal = Custom }", "missing RgbStyle Fixed value in Effector 'x' (use 1.0)\n  (Test.nes, line 5)\n",
          [](SEffector* e) { EXPECT_EQ(e->mCustomNormal[0], 1.0f); } },
        { "Params { Normal = Backwards }", "", [](SEffector* e) { EXPECT_EQ(e->mnNormalStyle, 2); } },
        { "Params { BumpEval 'Wave' { Type = Hill } BumpScale = 2 BumpOffset = 0.5 }", "", [](SEffector* e) {
              // The quoted kind selects the evaluation and the block after it fills the wave;
              // scale and offset are separate keywords beside it.
              EXPECT_EQ(e->mnBumpEval, 3);
              EXPECT_EQ(e->mBumpWave.mnType, EWF_Hill);
              EXPECT_EQ(e->mBumpScale, 2.0f);
              EXPECT_EQ(e->mBumpOffset, 0.5f);
          } },
        { "Params { BumpEval }", "missing BumpEval argument in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Params { SndEnvironment = stonecorridor }", "", [](SEffector* e) { EXPECT_EQ(e->mnSndEnvironment, 12); } },
        { "Params { SndEnvironment = Hall }", "Bad SndEnvironment value 'Hall' in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Params { LightMaterial = Nowhere }", "Can't find LightMaterial 'Nowhere'\n",
          [](SEffector* e) { EXPECT_EQ(e->mpLightMaterial, nullptr); } },
        { "Params { LightMaterial }", "missing LightMaterial name in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Params { Map = a }", "Found token 'Map = a ' which was not one of the list (Skipping).\n  (Test.nes, line 5)\n",
          nullptr },
    };
    // The stub has to know this texture before RunRows, since the rows compile inside that call.
    mRender.mTextures["det/persistent"] = { 64, 64, 0x4000 };
    RunRows(this, rows, ROWS_COMPILE, mSys);
}

// The blend rows build on one rule: a layer without Blend, or with ONE ZERO, is opaque and writes
// depth. ONE ONE gives 0x22 without the depth bit, and DepthMask after it adds 0x100 for 0x122.
// DepthMask = no takes the bit from an opaque layer, and NoDepthTest leaves its own bit alone. A
// layer whose texture cannot be had leaves no pass behind.
TEST_F(Effectors, LayerKeywords)
{
    std::vector<SRow> rows = {
        { "Layer { Map }", "missing Map argument for layer 0 in Effector 'x'\n  (Test.nes, line 5)\n"
                           "Couldn't load Texture '' in Effector 'x'\n  (Test.nes, line 5)\n",
          [](SEffector* e) { EXPECT_EQ(e->mPasses.mnUse, 0); } },
        { "Layer { Map = a TexType = Cube }", "", [](SEffector* e) {
              // The base name a is extended by a face suffix, and the layer holds the first face.
              EXPECT_STREQ(S0(e)->mpTexPic->msName, "a_xpos");
              EXPECT_EQ(S0(e)->mnTexType, TT_Cube);
          } },
        { "Layer { Map = a TexType = Planar }",
          "unknown TexType argument (Planar) for layer 0 in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Layer { Map = a TexType = Bump }", "", [](SEffector* e) { EXPECT_EQ(e->mPasses.mnUse, 0); } },
        { "Layer { Map = a Blend = \"ONE ZERO\" }", "", [](SEffector* e) { EXPECT_EQ(P0(e).mnBlend, (uint32_t)BS_DEPTHWRITE); } },
        { "Layer { Map = a Blend = \"ONE ONE\" }", "", [](SEffector* e) { EXPECT_EQ(P0(e).mnBlend, 0x22u); } },
        { "Layer { Map = a Blend = \"ONE ONE\" DepthMask }", "", [](SEffector* e) { EXPECT_EQ(P0(e).mnBlend, 0x122u); } },
        { "Layer { Map = a Blend = ONE }", "invalid Blend name 'ONE' in Effector 'x'\n  (Test.nes, line 5)\n",
          [](SEffector* e) { EXPECT_EQ(P0(e).mnBlend, 0u); } },
        { "Layer { Map = a Blend = \"FOO BAR\" }",
          "unknown SRC BlendMode 'FOO' in Effector 'x', substituting ONE\n  (Test.nes, line 5)\n"
          "unknown DST BlendMode 'BAR' in Effector 'x', substituting ONE\n  (Test.nes, line 5)\n",
          [](SEffector* e) { EXPECT_EQ(P0(e).mnBlend, 0x22u); } },
        { "Layer { Map = a NoPortalBlend = \"SRC_ALPHA ONE_MINUS_SRC_ALPHA\" }", "",
          [](SEffector* e) { EXPECT_EQ(P0(e).mnPortalBlend, 0x65u); } },
        { "Layer { Map = a DepthFunc = Equal AlphaFunc = GE128 ClampTexCoords }", "", [](SEffector* e) {
              // The layer stays opaque, so the depth write bit is there beside the three asked
              // for.
              EXPECT_EQ(P0(e).mnBlend, (uint32_t)(BS_DEPTHWRITE | BS_DEPTHEQUAL | BS_ALPHA_GE128 | BS_CLAMP));
              // Clamping is recorded twice, in the pass and in the load flags of the texture.
              EXPECT_TRUE(S0(e)->mpTexPic->mnLoadFlags & 0x4000000);
          } },
        { "Layer { Map = a DepthFunc = Greater }", "unknown DepthFunc name 'Greater' in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Layer { Map = a AlphaFunc = GT1 }", "invalid AlphaFunc name 'GT1' in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Layer { Map = a rgbGen 'Wave' { Type = Triangle Amp = 1 } }", "", [](SEffector* e) {
              EXPECT_EQ(P0(e).mnRGBGen, ECG_Wave);
              EXPECT_EQ(P0(e).mpRGBWave->mnType, EWF_Triangle);
          } },
        { "Layer { Map = a rgbGen 'Fixed' = \"1 0.5 0.25 1\" }", "", [](SEffector* e) {
              EXPECT_EQ(P0(e).mnRGBGen, ECG_Fixed);
              EXPECT_EQ(P0(e).mFixedColor[0], 255);
              // Fractions become bytes by truncation: 0.5 * 255 = 127.5 gives 127 and 0.25 * 255 =
              // 63.75 gives 63. A colour of four ones, written out or filled in for a missing
              // value, turns into ECG_Identity instead.
              EXPECT_EQ(P0(e).mFixedColor[1], 127);
              EXPECT_EQ(P0(e).mFixedColor[2], 63);
          } },
        { "Layer { Map = a rgbGen 'Fixed' = \"1 1 1 1\" }", "", [](SEffector* e) { EXPECT_EQ(P0(e).mnRGBGen, ECG_Identity); } },
        { "Layer { Map = a rgbGen = Fixed }", "missing RgbGen Fixed value in Effector 'x' (use 1.0)\n  (Test.nes, line 5)\n",
          [](SEffector* e) { EXPECT_EQ(P0(e).mnRGBGen, ECG_Identity); } },
        { "Layer { Map = a rgbGen = DynLightingDiffuse }", "", [](SEffector* e) {
              EXPECT_EQ(P0(e).mnRGBGen, ECG_DynLightingDiffuse);
              // Compared with the full mask because both bits are required; a test for nonzero
              // would pass with one.
              EXPECT_EQ(e->mnFlags & 0x48000000u, 0x48000000u);
          } },
        { "Layer { Map = a rgbGen }", "missing parameters for rgbGen in Effector 'x' (Skipping)\n  (Test.nes, line 5)\n", nullptr },
        { "Layer { Map = a AlphaGen 'Fixed' = 0.5 }", "", [](SEffector* e) {
              EXPECT_EQ(P0(e).mnAlphaGen, EAG_Fixed);
              // The fixed alpha shares the colour array with the fixed rgb and takes its fourth
              // byte.
              EXPECT_EQ(P0(e).mFixedColor[3], 127);
          } },
        { "Layer { Map = a AlphaGen 'VertDecay' = \"1 0 64\" }", "", [](SEffector* e) {
              EXPECT_EQ(P0(e).mnAlphaGen, EAG_VertDecay);
              // The first two numbers are scaled to bytes, 1 to 255 and 0 to 0, while the third is
              // kept as it is written.
              EXPECT_EQ(P0(e).mnDecayStart, 255);
              EXPECT_EQ(P0(e).mnDecayEnd, 0);
              EXPECT_EQ(P0(e).mnDecayParm, 64);
          } },
        { "Layer { Map = a AlphaGen = VertDecay }",
          "missing AlphaGen VertDecay value in Effector 'x' (use 1.0)\n  (Test.nes, line 5)\n",
          [](SEffector* e) { EXPECT_EQ(P0(e).mnAlphaGen, EAG_Identity); } },
        { "Layer { Map = a AlphaGen 'VertDecay' = \"1e30 -5 99999\" }", "", [](SEffector* e) {
              // The values are limited before they are stored: 1e30 to 255, -5 to 0 and 99999 to
              // 32767, the largest signed 16-bit number. In C++ the conversion of a float too
              // large for the integer type is undefined, so the limit has to come first.
              EXPECT_EQ(P0(e).mnDecayStart, 255);
              EXPECT_EQ(P0(e).mnDecayEnd, 0);
              EXPECT_EQ(P0(e).mnDecayParm, 32767);
          } },
        { "Layer { Map = a AlphaGen = Sparkle }", "unknown AlphaGen parameter 'Sparkle' in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Layer { Map = a AlphaGen = DynLightingSpecular }", "", [](SEffector* e) {
              EXPECT_TRUE(e->mnFlags & EF_DYNLIGHTS);
              EXPECT_TRUE(e->mnFlags & EF_VERTWORK);
          } },
        { "Layer { Map = a TexGen = SphereMap }", "", [](SEffector* e) { EXPECT_EQ(S0(e)->mnTexGen, TCG_SphereMap); } },
        { "Layer { Map = a tcGen = Environment }", "", [](SEffector* e) { EXPECT_EQ(S0(e)->mnTexGen, TCG_Environment); } },
        { "Layer { Map = a TexGen = Cylinder }", "unknown TexGen parameter 'Cylinder' in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Layer { Map = a tcMod { Turbulence { Const = 1 Scale = 2 Start = 3 Freq = 4 } Rotate { Angle = 90 } "
          "Stretch { Form = 2 Const = 1 } Transform { VecsU = \"1 2 3\" VecsV = \"4 5 6\" } ConstScroll { UScroll = 1 } } }",
          "", [](SEffector* e) {
              // One tcMod block may hold several modifiers, and they are kept in the order of the
              // text: turbulence at 0 through constant scroll at 4. The count is asserted before
              // the list is indexed.
              ASSERT_EQ(S0(e)->mMods.mnUse, 5);
              STexMod* t = S0(e)->mMods.mpData[0];
              EXPECT_EQ(t->mnType, TMOD_Turbulence);
              EXPECT_EQ(t->mTurb.mFreq, 4.0f);
              EXPECT_EQ(S0(e)->mMods.mpData[1]->mRotate.mAngle, 90.0f);
              EXPECT_EQ(S0(e)->mMods.mpData[2]->mStretch.mnForm, 2);
              // VecsV fills mV, so index 2 is its third number. Nothing in the text sets mT, which
              // stays 0.
              EXPECT_EQ(S0(e)->mMods.mpData[3]->mTransform.mV[2], 6.0f);
              EXPECT_EQ(S0(e)->mMods.mpData[3]->mTransform.mT[0], 0.0f);
              EXPECT_EQ(S0(e)->mMods.mpData[4]->mnType, TMOD_ConstScroll);
          } },
        { "Layer { Map = a tcMod { Scroll } }", "missing TexMod Scroll parms in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Layer { Map = a tcMod { Scale { UScale = } } }", "missing TexMod Scale parm in Effector 'x'\n  (Test.nes, line 5)\n",
          [](SEffector* e) { EXPECT_EQ(S0(e)->mMods.mnUse, 0); } },
        { "Layer { Map = a DepthMask = no }", "", [](SEffector* e) { EXPECT_EQ(P0(e).mnBlend, 0u); } },
        { "Layer { Map = a NoDepthTest }", "", [](SEffector* e) { EXPECT_EQ(P0(e).mnBlend, (uint32_t)BS_NODEPTHTEST); } },
        { "Layer { Map = a Procedure }", "missing Procedure argument for layer 0 in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Layer { Map = a NoMipmaps BumpDetect = Red }", "", [](SEffector* e) {
              // The test is for equality, so the two keywords may add just their own bits. With an
              // unknown colour the row after it expects a warning and 0x80000000 alone.
              EXPECT_EQ(S0(e)->mpTexPic->mnLoadFlags, 3 | 0x20000000);
          } },
        { "Layer { Map = a BumpDetect = Purple }", "invalid BumpDetect argument 'Purple' in Effector 'x'\n  (Test.nes, line 5)\n",
          [](SEffector* e) { EXPECT_EQ((uint32_t)S0(e)->mpTexPic->mnLoadFlags, 0x80000000u); } },
        { "Layer { Map = a TexColorOp = Modulate2X }", "", [](SEffector* e) { EXPECT_EQ(S0(e)->mnEnvMode, TCO_Modulate2X); } },
        { "Layer { Map = a TexColorOp = Subtract }",
          "unknown TexColorOp parameter 'Subtract' for TexColorOp in Effector 'x' (Skipping)\n  (Test.nes, line 5)\n", nullptr },
        { "Layer { Map = a CloudsDepth = 2 CloudsSize = 3 CloudsSpeed = 4 }", "", [](SEffector* e) {
              EXPECT_EQ(P0(e).mCloudsDepth, 2.0f);
              EXPECT_EQ(P0(e).mCloudsSize, 3.0f);
              EXPECT_EQ(P0(e).mCloudsSpeed, 4.0f);
          } },
        { "Layer { Map = a CloudsSize }", "missing CloudsSize argument for layer 0 in Effector 'x'\n  (Test.nes, line 5)\n", nullptr },
        { "Layer { Map = a SkyPointColor = Red SkySmoothCornerColor1 = \"0 0 1 1\" }", "", [](SEffector*) {
              // The colours go into the global sky record, into the slot of layer 0, and can be
              // written as a name or as numbers.
              EXPECT_EQ(gSky.mLayers[0].mPoint[0], 1.0f);
              EXPECT_EQ(gSky.mLayers[0].mSmoothCorner1[2], 1.0f);
          } },
        { "Layer { Map = a ForceOpaque }", "", [](SEffector* e) {
              // Noted on the layer and once more in the effector's state flags.
              EXPECT_EQ(S0(e)->mbForceOpaque, 1);
              EXPECT_TRUE(e->mnStateFlags & EFS_FORCEOPAQUE);
          } },
        { "Layer { Map = $Whiteimage }", "", [this](SEffector* e) { EXPECT_EQ(S0(e)->mpTexPic, &mRender.mWhite); } },
        { "Layer { Map = gone }", "Couldn't load Texture 'gone' in Effector 'x'\n  (Test.nes, line 5)\n",
          [](SEffector* e) { EXPECT_EQ(e->mPasses.mnUse, 0); } },
        { "Layer { Map = a }\nLayer { Map = b }",
          "Effector 'x' has opaque maps defined after layer 0!!!\n  (Test.nes, line 6)\n"
          "Effector 'x' has depthmask enabled after layer 0!!!\n  (Test.nes, line 6)\n", nullptr },
        // A bump layer on a device without bump support fails silently; the
        // next takes its number.
        { "Layer { Map = a TexType = Bump }\nLayer { Map = b }", "", [](SEffector* e) {
              // The empty warning text counts here: b is opaque, so as layer 1 it would draw the
              // two complaints of the row before.
              ASSERT_EQ(e->mPasses.mnUse, 1);
              EXPECT_STREQ(S0(e)->mpTexPic->msName, "b");
          } },
        { "Layer { Map = gone }\nLayer { Map = b Blend = \"ONE ONE\" }", "Couldn't load Texture 'gone' in Effector 'x'\n  (Test.nes, line 5)\n",
          [](SEffector* e) {
              ASSERT_EQ(e->mPasses.mnUse, 1);
              EXPECT_STREQ(S0(e)->mpTexPic->msName, "b");
          } },
    };
    // The 0x20000 mark makes the stub's answer a failed load. Names without an entry, such as a
    // and b, are found by default.
    mRender.mTextures["gone"] = { 64, 64, 0x20000 };
    RunRows(this, rows, ROWS_COMPILE, mSys);
}

TEST_F(Effectors, BumpLayersNeedABumpDevice)
{
    // Set before Compile, which reads it while parsing. With the 0 from SetUp, LayerKeywords sees
    // the bump layers dropped.
    mRender.mnDeviceFlags = 0x2;
    SEffector* ef = Compile("Layer { Map = a }\nLayer { Map = b TexType = Bump Blend = \"ONE ONE\" }\n"
                            "Layer { Map = $AutoProc TexType = Bump Blend = \"ONE ONE\" }");
    ASSERT_EQ(ef->mPasses.mnUse, 3);
    EXPECT_TRUE(ef->mnFlags & EF_BUMP);
    EXPECT_EQ(ef->mPasses.mpData[1].mLayers.mpData[0]->mpTexPic->mnBlend, 160);
    const STexPic* proc = ef->mPasses.mpData[2].mLayers.mpData[0]->mpTexPic;
    // The generated texture is named after its effector: the effector's name, an underscore and
    // the map word.
    EXPECT_STREQ(proc->msName, "x_$AutoProc");
    EXPECT_TRUE(proc->mnFlags & 0x10000);
    EXPECT_TRUE(ef->mnFlags & EF_AUTOPROC);
    EXPECT_EQ(Warnings(mSys), "");

    // Compile clears the effectors before it scans, so nothing reached through the former ef may
    // be used from here on.
    ef = Compile("Layer { Map = rock }\nLayer { Map = $AutoPic TexType = Bump Blend = \"ONE ONE\" }");
    ASSERT_EQ(ef->mPasses.mnUse, 2);
    const STexPic* pic = ef->mPasses.mpData[1].mLayers.mpData[0]->mpTexPic;
    // $AutoPic borrows the map of the layer before it, so the bump texture carries the name rock
    // and differs in its type.
    EXPECT_STREQ(pic->msName, "rock");
    EXPECT_EQ(pic->mnType, 1);
    EXPECT_TRUE(ef->mnFlags & EF_AUTOPIC);
    ef = Compile("Layer { Map = $AutoPic TexType = Bump }");
    // As the first layer it has no earlier map to borrow, so there is no pass. The message comes
    // at level 5 and would not show up in Warnings, which reads level 3.
    EXPECT_EQ(ef->mPasses.mnUse, 0);
    EXPECT_TRUE(mSys.mfSaid(5, "$AutoPic map name specified for Layer 0 in Effector 'x'\n"));
}

TEST_F(Effectors, Sequences)
{
    // From here a texture exists only if it is in the table, so a numbered range has an end to run
    // into.
    mRender.mbMissingByDefault = true;
    for (int i = 1; i <= 3; i++)
        mRender.mTextures["fire0" + std::to_string(i)] = {};
    mRender.mTextures["still"] = {};
    mRender.mTextures["f0000000001"] = {};
    // The driver's stand-in for a missing texture carries 0x4000.
    mRender.mTextures["loop04"] = { 64, 64, 0x4000 };
    for (int i = 1; i <= 3; i++)
        mRender.mTextures["loop0" + std::to_string(i)] = {};

    SEffector* ef = Compile("Layer { Sequence { Maps = fire##1-3 Time = 0.1 } }");
    STexSequence* s = S0(ef)->mpSequence;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mnFrames, 3);
    // Two # signs ask for two digits, so 1-3 becomes fire01 to fire03 and index 2 is the last.
    EXPECT_STREQ(gfTexName(s->mFrames.mpData[2]), "fire03");
    EXPECT_EQ(S0(ef)->mpTexPic, s->mFrames.mpData[0]);
    EXPECT_TRUE(ef->mnStateFlags & EFS_SEQUENCE);

    ef = Compile("Layer { Sequence { Maps = loop##1-2000000000 Time = 0.1 Random = -2 Loop } }");
    s = S0(ef)->mpSequence;
    // The range runs to two billion, but loop04 counts as missing and ends it after three frames.
    // Without that stop the compile would not finish in any useful time.
    EXPECT_EQ(s->mnFrames, 3);
    // With Random = -2 the starting picture is not fixed, so either of the first two frames is
    // accepted.
    EXPECT_TRUE(S0(ef)->mpTexPic == s->mFrames.mpData[0] || S0(ef)->mpTexPic == s->mFrames.mpData[1]);
    // Looping wraps the frame number: 4 modulo 3 frames is 1.
    EXPECT_EQ(s->mfFrame(4), s->mFrames.mpData[1]);

    ef = Compile("Layer { Sequence { Maps = still Time = 1 } }");
    EXPECT_STREQ(gfTexName(S0(ef)->mpTexPic), "still");
    // A plain name without a pattern becomes the layer's texture; the sequence object exists but
    // counts no frames.
    EXPECT_EQ(S0(ef)->mpSequence->mnFrames, 0);

    ef = Compile("Layer { Sequence { Maps = f##########1-2 Time = 1 } }");
    // The long-numbered name is in the table, and still the layer yields no pass.
    EXPECT_EQ(ef->mPasses.mnUse, 0);

    ef = Compile("Layer { Sequence { Maps = nothing##1-3 } }");
    EXPECT_EQ(ef->mPasses.mnUse, 0);

    ef = Compile("Layer { Sequence { Time = 1 } }");
    // Searched for instead of compared, so that other warnings of the same compile do not matter.
    EXPECT_NE(Warnings(mSys).find("missing Maps Sequence argument for layer 0 in Effector 'x'\n"), std::string::npos);
}

TEST_F(Effectors, GlobalSections)
{
    // Static because the service is a plain function pointer: a lambda converts to one only
    // without captures. The record is reset below, since a static keeps its contents between runs.
    static CMaterial material;
    material = {};
    gServices.fnMaterialForName = [](const char*, int) { return &material; };
    SEffector* ef = Compile(
        "Orient '64' { X = \"1 0 0\" }\n"
        "Orient '5' { X = \"2 0 0\" Y = \"0 3 0\" Origin = \"1 2 3\" }\n"
        "Orient '6' { Y = \"0 1 0\" }\n"
        "SunFlares 'Sun' { Flare { Name = lens Location = 1 Scale = 2 Color = Red } Flare { Location = 1 } }\n"
        "CurFlare = sun\n"
        "CurFlare = Moon\n"
        "LightStyle '300' { ValueString = az }\n"
        "DeclareMaterial 'Mat' { Type = Slate }\n"
        "DeclareMaterial { }\n"
        "ClientEffect 'Spotlight' { }\n"
        "TexProcedure 'Water::' { }\n"
        "TexProcedure 'Marble::Pool' { }\n"
        "Flare { Color = Red }\n"
        "NorvaMap { LMRes = 8 }\n", 0);
    EXPECT_EQ(Warnings(mSys),
              "MAX_ORIENTS hit\n  (Test.nes, line 5)\n"
              "Missing flare name in system Effector 'x'\n  (Test.nes, line 8)\n"
              "Can't find Global Flare 'Moon' in Effector 'x' (skipping)!\n  (Test.nes, line 10)\n"
              "LightStyle number '300' out of range in Effector 'x' (skipping)!\n  (Test.nes, line 11)\n"
              "Unknown material type 'Slate' for material 'Mat' in Materials Effector 'x'\n  (Test.nes, line 12)\n"
              "missing Material name in 'Materials' Effector (skipping)!\n  (Test.nes, line 13)\n"
              "unknown ClientEffect (Spotlight) in Effector 'x' (skipping)\n  (Test.nes, line 14)\n"
              "unknown procedure name for class (Water) in Procedure Effector (skipping)!\n  (Test.nes, line 15)\n"
              "unknown procedure class (Marble::Pool) in Procedure Effector (skipping)!\n  (Test.nes, line 16)\n"
              "Found token 'Color = Red ' which was not one of the list (Skipping).\n  (Test.nes, line 17)\n");
    EXPECT_EQ(ef->mpSurfaceRecord, nullptr);
    // The highest index written is 6, so the count must reach 7; the refused index 64 may not
    // disturb this.
    EXPECT_GE(gnOrients, 7);
    const SOrient& o = gOrients[5];
    // The axes are brought to length 1: X comes in as 2 and Y as 3. The normal is not in the
    // script and follows from the two, (1,0,0) x (0,1,0) = (0,0,1). The origin keeps its numbers.
    EXPECT_EQ(o.mAxisX[0], 1.0f);
    EXPECT_EQ(o.mAxisY[1], 1.0f);
    EXPECT_EQ(o.mNormal[2], 1.0f);
    EXPECT_EQ(o.mOrigin[2], 3.0f);
    // This one gives Y without X, and the flag value is how it shows.
    EXPECT_EQ(gOrients[6].mnFlags, 1);
    EXPECT_TRUE(ef->mnFlags & EF_ORIENT);
    ASSERT_EQ(gSunFlareSets.Num(), 1);
    // The second flare has no name, so it is warned about and left out of the set.
    EXPECT_EQ(gSunFlareSets[0]->mnFlares, 1);
    EXPECT_EQ(gSunFlareSets[0]->mpFlares[0].mScale, 2.0f);
    // The script says sun and the set is called Sun, so the lookup ignores case. The failed Moon
    // that follows does not disturb the choice.
    EXPECT_EQ(gpCurSunFlareSet, gSunFlareSets[0]);
    EXPECT_TRUE(ef->mnStateFlags & EFS_CURFLARE);
    EXPECT_TRUE(ef->mnFlags & EF_SUNFLARES);
    EXPECT_TRUE(ef->mnFlags & EF_MATERIAL);
    // The only light style has a number out of range, and a refused one does not raise the flag.
    EXPECT_FALSE(ef->mnFlags & EF_LIGHTSTYLE);
    // Without the engine's materials the block is skipped.
    gServices.fnMaterialForName = [](const char*, int) { return (CMaterial*)nullptr; };
    ef = Compile("DeclareMaterial 'Mat' { Type = Slate }", 0);
    // Slate would be warned about if the block were read, so silence shows that it is passed over.
    // The flag is raised all the same.
    EXPECT_EQ(Warnings(mSys), "");
    EXPECT_TRUE(ef->mnFlags & EF_MATERIAL);
    gServices.fnMaterialForName = nullptr;
    // Freed with the effectors.
    CEffector::mfClearAll();
    EXPECT_EQ(gSunFlareSets.Num(), 0);
    // The set it pointed to is gone, so a pointer left behind would dangle.
    EXPECT_EQ(gpCurSunFlareSet, nullptr);
}

// A material block writes the engine's record: type, friction (0 means the
// default 1.0) and the five sounds as the sound loader's indices.
TEST_F(Effectors, DeclareMaterialFillsTheEngineRecord)
{
    static CMaterial material;
    static std::string asked;
    gServices.fnMaterialForName = [](const char* name, int findOnly) {
        // The second argument is kept in the text so that the test can tell a mere search from a
        // request that may create the record.
        asked = std::string(name) + (findOnly ? "/find" : "/create");
        return &material;
    };
    // The length of the name serves as the index, and the five file names have lengths from 5 to
    // 9, so a sound stored in the wrong field is noticed.
    gServices.fnSoundIndex = [](const char* name, int) { return (int)strlen(name); };
    struct Case { const char* body; int type; float friction; };
    const Case cases[] = {
        { "Type = Metal Friction = 0 FootSound = a.wav RFootSound = bb.wav HitSound = ccc.wav "
          "ExplodeSound = dddd.wav AmbientSound = eeeee.wav", 6, 1.0f },
        { "Type = mud Friction = 0.25", 10, 0.25f },
        { "Type = Slate", 0, 1.0f },
    };
    for (const Case& c : cases)
    {
        // Cleared for every case, so a type or friction from the one before cannot pass for a
        // result. In the Slate case the 1.0 must therefore have been written although no Friction
        // is given.
        material = {};
        Compile((std::string("DeclareMaterial 'Floor' { ") + c.body + " }").c_str(), 0);
        EXPECT_EQ(asked, "Floor/create") << c.body;
        EXPECT_EQ(material.meType, c.type) << c.body;
        EXPECT_EQ(material.mfFriction, c.friction) << c.body;
    }
    material = {};
    Compile("DeclareMaterial 'Floor' { FootSound = a.wav RFootSound = bb.wav HitSound = ccc.wav "
            "ExplodeSound = dddd.wav AmbientSound = eeeee.wav }", 0);
    EXPECT_EQ(material.mFootSound, 5);
    EXPECT_EQ(material.mRFootSound, 6);
    EXPECT_EQ(material.mHitSound, 7);
    EXPECT_EQ(material.mExplodeSound, 8);
    EXPECT_EQ(material.mAmbientSound, 9);
    gServices.fnMaterialForName = nullptr;
    gServices.fnSoundIndex = nullptr;
    CEffector::mfClearAll();
}

TEST_F(Effectors, LightStylesReachTheEngine)
{
    // Static for the captureless callback, and cleared at once because it outlives the test. The
    // texts are stored as strings, so they do not depend on the parser's buffer.
    static std::vector<std::pair<int, std::string>> styles;
    styles.clear();
    gServices.fnSetLightStyle = [](int n, const char* text) { styles.push_back({ n, text }); };
    Compile("LightStyle '3' { ValueString = abc ValueString = }\nLightStyle { }", 0);
    // One call although ValueString stands there twice: the empty second one is warned about and
    // not passed on. The style without a number on the next line does not reach the engine either.
    ASSERT_EQ(styles.size(), 1u);
    EXPECT_EQ(styles[0].first, 3);
    EXPECT_EQ(styles[0].second, "abc");
    EXPECT_EQ(Warnings(mSys), "missing ValueString argument for LightStyle 3 in Effector 'x'\n  (Test.nes, line 5)\n"
                              "missing LightStyle number in LightStyles Effector (skipping)!\n  (Test.nes, line 6)\n");
}

TEST_F(Effectors, ColoursStoredBlueFirstWhenTheDriverWantsIt)
{
    // The swap takes place while the script is read, so it has to be on before Compile; the next
    // SetUp turns it off again.
    gbColorOrderSwap = 1;
    SEffector* ef = Compile("Params { FogParms { Color = \"1 0.5 0 1\" } }\nLayer { Map = a rgbGen 'Fixed' = \"1 0 0.5 1\" }");
    // Red and blue change places: 1 0.5 0 is stored as 0 0.5 1. The fixed colour follows the same
    // rule in bytes, 1 0 0.5 becoming 127 0 255.
    EXPECT_EQ(ef->mFogColor[0], 0.0f);
    EXPECT_EQ(ef->mFogColor[2], 1.0f);
    EXPECT_EQ(P0(ef).mFixedColor[0], 127);
    EXPECT_EQ(P0(ef).mFixedColor[2], 255);
}

} // namespace

namespace {

// A 2 x 1 uncompressed 24-bit TGA.
std::string Tga()
{
    // The 18 bytes of the header are zero except for image type, width, height and bits per pixel;
    // the high bytes of both sizes stay zero.
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = 2;
    t[14] = 1;
    t[16] = 24;
    // Two pixels of three bytes each; the length is given explicitly.
    t += std::string("\x10\x20\x30\x40\x50\x60", 6);
    return t;
}

TEST_F(Effectors, SequencesOfAllImagesOfAFolder)
{
    std::string data = mDir.mfPath() + "/Data";
    // Written before a.tga on purpose of the order check below: a.tga must still come out as frame
    // 0.
    WriteFile(data + "/Anim/b.tga", Tga());
    WriteFile(data + "/Anim/a.tga", Tga());
    WriteFile(data + "/Anim/notes.txt", "no image");
    WriteFile(data + "/Anim/.hidden.tga", Tga());
    WriteFile(data + "/Textures/fire/one.tga", Tga());
    WriteFile(mDir.mfPath() + "/Bin/.keep", "");
    // The services record keeps the bare pointer, and a static buffer remains valid after the test
    // has ended.
    static char textures[512];
    snprintf(textures, sizeof textures, "%s/Textures", data.c_str());
    gServices.szTexturesPath = textures;
    ASSERT_TRUE(mDir.mfEnter());
    // mfEnter goes to the temporary folder first, so the relative name works. The scripts' paths
    // are then resolved from a folder beside Data.
    ASSERT_EQ(chdir("Bin"), 0);      // the program's folder, the data beside it

    SEffector* ef = Compile("Layer { Sequence { Maps = Anim/*.* Time = 0.1 } }");
    ASSERT_EQ(ef->mPasses.mnUse, 1) << mSys.mText;
    STexSequence* s = S0(ef)->mpSequence;
    ASSERT_NE(s, nullptr);
    // Four files lie in the folder; the text file and the one with a leading dot are not taken.
    ASSERT_EQ(s->mnFrames, 2);
    EXPECT_STREQ(gfTexName(s->mFrames.mpData[0]), "AllImages/a.tga");
    // The width comes from the small image itself, which shows that the file was really read.
    EXPECT_EQ(s->mFrames.mpData[1]->mnWidth, 2);

    // The effector's own name supplies the folder here: fire/x with TexturesPath leads to
    // Textures/fire, where there is one image. Compile always uses the name x, so the steps are
    // done by hand.
    Write("Test.nes", Script(Ef("fire/x", "Layer { Sequence { Maps = TexturesPath%*.* Time = 0.1 } }")));
    Init();
    ef = CEffector::mfForName("fire/x", -1, 3, 0);
    ASSERT_EQ(ef->mPasses.mnUse, 1);
    EXPECT_EQ(S0(ef)->mpSequence->mnFrames, 1);

    ef = Compile("Layer { Sequence { Maps = ../../*.* Time = 0.1 } }");
    // A path that climbs out of the data folder gives no frames, and so no pass, as well as the
    // warning.
    EXPECT_EQ(ef->mPasses.mnUse, 0);
    EXPECT_NE(Warnings(mSys).find("Maps path '../../*.*' leaves the data folder in Effector 'x'\n"), std::string::npos);
}

} // namespace

// The client game's effectors compile without a word said, each found by
// the name its media row gives.
TEST_F(Effectors, TheClientEffectorsCompileCleanly)
{
    std::ifstream in(NORVA_SOURCE_TREE "/Data/Effectors/ClientFx.nes");
    std::stringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves the text empty, and this stops the test before it
    // scans nothing.
    ASSERT_FALSE(text.str().empty());
    Write("ClientFx.nes", text.str());
    Init();
    mSys.mfClear();
    std::vector<std::string> names;
    const std::string s = text.str();
    // The names are taken from the script text itself, so a new effector in the file is tested
    // too, once the count below is adjusted.
    for (size_t at = s.find(".Effector '"); at != std::string::npos; at = s.find(".Effector '", at + 1))
    {
        // 11 is the length of the search text including its opening quote, so start is the first
        // letter of the name.
        const size_t start = at + 11;
        names.push_back(s.substr(start, s.find('\'', start) - start));
    }
    EXPECT_EQ(names.size(), 90u);
    for (const std::string& n : names)
    {
        SEffector* ef = CEffector::mfForName(n.c_str(), -1, 3, 0);
        ASSERT_NE(ef, nullptr) << n;
        // A name that is not found still gives an effector, marked by this bit, so the null check
        // alone would not notice it.
        EXPECT_FALSE(ef->mnFlags & 0x10000) << n << " not found";
        EXPECT_GE(ef->mPasses.mnUse, 1) << n;
    }
    // The capture is not cleared inside the loop, so this covers the lookups of all names
    // together.
    EXPECT_EQ(Warnings(mSys), "");
}
