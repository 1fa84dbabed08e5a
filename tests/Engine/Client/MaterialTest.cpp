// The material table: lookup without case, find-only answers, growth and
// names longer than a record holds.
#include <gtest/gtest.h>
#include "CaptureSystem.h"
#include "Engine/Client/Material.h"
#include <string>

namespace {

// Checks the lookup and creation that share one function, mfForName: a nonzero second argument
// asks it to find without adding. The table gMaterials is global, so the fixture empties it before
// and after each test, and indices and sizes start from nothing. The capture system member records
// messages, which the tests then search.
class Materials : public ::testing::Test
{
protected:
    CCaptureSystem mSys;
    void SetUp() override { CMaterial::mfShutdown(); }
    void TearDown() override { CMaterial::mfShutdown(); }
};

TEST_F(Materials, LookupMakesOneRecordPerNameWhateverItsCase)
{
    EXPECT_EQ(CMaterial::mfForName("Nothing", 1), nullptr);   // empty table: none
    CMaterial* stone = CMaterial::mfForName("Stone", 0);
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->mnIndex, 0);
    EXPECT_STREQ(stone->mName, "Stone");
    EXPECT_EQ(stone->meType, 0);
    EXPECT_EQ(stone->mFootSound + stone->mRFootSound + stone->mHitSound + stone->mExplodeSound + stone->mAmbientSound, 0);
    EXPECT_EQ(stone->mfFriction, 1.0f);
    EXPECT_EQ(CMaterial::mfForName("sTONE", 0), stone);
    CMaterial* metal = CMaterial::mfForName("Metal", 0);
    EXPECT_EQ(metal->mnIndex, 1);
    EXPECT_EQ(CMaterial::mfForName("METAL", 1), metal);
    // find-only on an unknown name: the first material, the table stays
    EXPECT_EQ(CMaterial::mfForName("Glass", 1), stone);
    EXPECT_EQ(gMaterials.mnUse, 2);
}

TEST_F(Materials, TableGrowsByAQuarterAndThirtyTwo)
{
    CMaterial::mfForName("m0", 0);
    EXPECT_EQ(gMaterials.mnMax, 33);
    for (int i = 1; i < 33; i++)
        CMaterial::mfForName(("m" + std::to_string(i)).c_str(), 0);
    EXPECT_EQ(gMaterials.mnMax, 33);
    CMaterial* m = CMaterial::mfForName("m33", 0);
    // The sizes fit n + n/4 + 32 for n records needed: 1 + 0 + 32 = 33 at first, then 34 + 8 + 32
    // = 74.
    EXPECT_EQ(gMaterials.mnMax, 74);
    EXPECT_EQ(m->mnIndex, 33);
    EXPECT_EQ(gMaterials.mpData[33], m);
}

TEST_F(Materials, LongNamesAreCutBeforeTheyAreCompared)
{
    const std::string longName(80, 'x');
    CMaterial* a = CMaterial::mfForName(longName.c_str(), 0);
    EXPECT_EQ(std::string(a->mName), std::string(63, 'x'));
    EXPECT_TRUE(mSys.mfSaid(3, "cut to 63 characters"));
    // The stored name has 63 characters, so a lookup comparing all 80 would miss it and add a
    // duplicate record on each call.
    EXPECT_EQ(CMaterial::mfForName(longName.c_str(), 0), a);
    EXPECT_EQ(CMaterial::mfForName((longName + "y").c_str(), 0), a);
    EXPECT_EQ(gMaterials.mnUse, 1);
}

TEST_F(Materials, ANullOrEmptyNameIsFatal)
{
    EXPECT_EQ(FatalText([] { CMaterial::mfForName(nullptr, 0); }), "CMaterial::mfForName: NULL name\n");
    // Find-only does not soften the check: an empty name is fatal even when nothing would be
    // added.
    EXPECT_EQ(FatalText([] { CMaterial::mfForName("", 1); }), "CMaterial::mfForName: NULL name\n");
    EXPECT_NE(mSys.mfHistoryText().find("CMaterial::mfForName"), std::string::npos);
}

} // namespace
