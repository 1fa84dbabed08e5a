// The hash map of the scan and the light materials.
#include "EffectorTestSupport.h"
#include "RenderDll/Common/LightMaterial.h"
#include "Shared/TCommon.h"

namespace {

// Checks the TMap hash map through growth, overwriting and shared buckets, then the light
// materials that scripts declare, then the renderer's set and reset calls. Materials live in a
// registry reached through the static mfAdd and mfGet, outside any single effector, so a later
// script or a test without the fixture can use them. SMatRender overrides the call that the
// renderer makes for a change of material and records its arguments.
TEST(EffectorMap, GrowsItsBucketsAndKeepsOnePairPerKey)
{
    TMap<void*> map;
    EXPECT_EQ(map.FindRef(7), nullptr);
    EXPECT_EQ(map.HashCount, 8);
    for (int i = 1; i <= 24; i++)
        map.Add(i, (void*)(intptr_t)i);
    // Both growth steps fit a limit of twice the buckets plus 8: 2 * 8 + 8 = 24 pairs stay in 8
    // buckets and the 25th doubles them; 2 * 16 + 8 = 40, so the 41st doubles them again.
    EXPECT_EQ(map.HashCount, 8);
    map.Add(25, (void*)25);
    EXPECT_EQ(map.HashCount, 16);
    for (int i = 26; i <= 41; i++)
        map.Add(i, (void*)(intptr_t)i);
    EXPECT_EQ(map.HashCount, 32);
    for (int i = 1; i <= 41; i++)
        ASSERT_EQ(map.FindRef(i), (void*)(intptr_t)i);

    void** a = map.Set(100, (void*)1);
    void** b = map.Set(100, (void*)2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(map.FindRef(100), (void*)2);
    EXPECT_EQ(map.Num(), 42);
    // Keys share a bucket: the newest comes first in its chain, both found.
    map.Add(100 + 32, (void*)3);
    EXPECT_EQ(map.FindRef(100), (void*)2);
    EXPECT_EQ(map.FindRef(132), (void*)3);
    // 64-bit values survive.
    map.Set(5, (void*)0x123456789abcull);
    EXPECT_EQ(map.FindRef(5), (void*)0x123456789abcull);
}

TEST_F(Effectors, LightMaterials)
{
    SEffector* ef = Compile(
        "DeclareLightMaterial 'TestMetal' { Front { Ambient = \"0.1 0.2 0.3 1\" Shininess = 8 } }\n"
        "DeclareLightMaterial 'testmetal' { Both { Diffuse = Red } Side = Back }\n"
        "DeclareLightMaterial 'TestBad' { Front { Ambient } Side }\n"
        "DeclareLightMaterial { }\n", 0);
    // Lookup ignores case, so the second declaration, 'testmetal', refills this same object: blue
    // ambient goes from 0.3 back to the default 0.2 and shininess from 8 to 0.
    SLightMaterial* m = SLightMaterial::mfGet("TESTMETAL");
    ASSERT_NE(m, nullptr);
    // The nameless fourth declaration is skipped, so the pointer stays on the third.
    EXPECT_EQ(ef->mpLightMaterial, SLightMaterial::mfGet("TestBad"));
    EXPECT_EQ(SLightMaterial::mfAdd("TestMetal"), m);
    EXPECT_EQ(m->mnSide, 1);
    // Both fills the back block and copies it over the front one.
    EXPECT_FLOAT_EQ(m->mFront.mAmbient[2], 0.2f);
    EXPECT_FLOAT_EQ(m->mFront.mShininess, 0);
    EXPECT_FLOAT_EQ(m->mFront.mDiffuse[0], 1);
    EXPECT_FLOAT_EQ(m->mFront.mDiffuse[1], 0);
    EXPECT_FLOAT_EQ(m->mBack.mDiffuse[0], 1);
    EXPECT_FLOAT_EQ(m->mBack.mAmbient[0], 0.2f);     // the default
    EXPECT_EQ(Warnings(mSys),
              "missing Ambient argument for LightMaterial 'TestBad' in LightMaterials Effector 'x'\n  (Test.nes, line 7)\n"
              "missing Side argument for LightMaterial 'TestBad' in LightMaterials Effector 'x'\n  (Test.nes, line 7)\n"
              "missing DeclareLightMaterial name in Effector 'x' (skipping)!\n  (Test.nes, line 8)\n");

    SLightSide side;
    side.mfSetDefaults();
    EXPECT_FLOAT_EQ(side.mDiffuse[0], 0.8f);
    EXPECT_FLOAT_EQ(side.mSpecular[3], 1.0f);
    EXPECT_FLOAT_EQ(side.mEmission[0], 0.0f);

    EXPECT_EQ(FatalText([] { SLightMaterial::mfAdd(""); }), "SLightMaterial::mfAdd: NULL name\n");
    SEffector* user = Compile("DeclareLightMaterial 'Only' { Front { Ambient = \"0.1 0.2 0.3 1\" Shininess = 8 } }", 0);
    EXPECT_FLOAT_EQ(user->mpLightMaterial->mFront.mAmbient[2], 0.3f);
    EXPECT_FLOAT_EQ(user->mpLightMaterial->mFront.mShininess, 8);
    // 2 is what mnSide holds when a script gives no Side.
    EXPECT_EQ(user->mpLightMaterial->mnSide, 2);
    EXPECT_EQ(Compile("Params { LightMaterial = testmetal }")->mpLightMaterial, m);
}

struct SMatRender : CTexStubRender
{
    std::vector<std::pair<SLightMaterial*, int>> mApplied;
    int mfApplyLightMaterial(SLightMaterial* mat, int flag) override
    {
        mApplied.push_back({ mat, flag });
        return 1;
    }
};

TEST(EffectorLightMaterial, RendererToldOnlyOfChanges)
{
    SMatRender r;
    SLightMaterial* a = SLightMaterial::mfAdd("SetTwice");
    r.mfSetLightMaterial(a);
    r.mfSetLightMaterial(a);
    r.mfResetLightMaterial();
    r.mfResetLightMaterial();
    // Four calls leave two records: setting the current material again, or resetting when none is
    // set, is not passed on.
    ASSERT_EQ(r.mApplied.size(), 2u);
    EXPECT_EQ(r.mApplied[0], std::make_pair(a, 1));
    EXPECT_EQ(r.mApplied[1], std::make_pair((SLightMaterial*)nullptr, 0));
}

} // namespace
