// The model registry: names, kinds, lazy loading, missing levels, clearing.
#include "LevelTestSupport.h"
#include <cstdio>
#include <string>

class Registry : public CLevelTest
{
};

TEST_F(Registry, FirstLookupMakesTheNullModel)
{
    CModel* m = CModel::mfFindName("box.nlv");
    ASSERT_EQ(gModels.mnUse, 2);
    EXPECT_STREQ(gModels[0]->mName, "NULL model");
    EXPECT_EQ(gModels[0]->mbNeedLoad, 0);
    EXPECT_EQ(gModels[0]->mType, eMOD_none);
    EXPECT_EQ(m->mnIndex, 1);
    EXPECT_EQ(m->mbNeedLoad, 1);
}

TEST_F(Registry, NamesAndKinds)
{
    struct { const char* name; int type; } cases[] = {
        { "Maps1.NLV", eMOD_bsp }, { "*3", eMOD_brush }, { "x.txt", eMOD_none }, { "nlv", eMOD_none },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CModel::mfFindName(c.name)->mType, c.type) << c.name;
    EXPECT_EQ(CModel::mfFindName("maps1.nlv"), CModel::mfFindName("MAPS1.nlv"));
    // A brush submodel has no file: it counts as loaded.
    CModel* b = CModel::mfForName("*3", 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mbLoaded, 1);
}

TEST_F(Registry, MissingLevelKeepsItsNumber)
{
    int n = ModelIndexForName("nothere.nlv");
    EXPECT_GT(n, 0);
    EXPECT_EQ(gModels[n]->mbLoaded, 0);
    EXPECT_EQ(gModels[n]->mbNeedLoad, 0);
    EXPECT_NE(mSys.mText.find("Can't load BSP model '"), std::string::npos);
    EXPECT_EQ(ModelIndexForName("nothere.nlv"), n);
    EXPECT_THROW(CModel::mfFindName("must.nlv")->mfLoadModel(1), const char*);
    EXPECT_NE(mSys.mFatal.find("CModel::mfLoadModel: <"), std::string::npos);
    EXPECT_NE(mSys.mfHistoryText().find("CModel::mfLoadModel"), std::string::npos);
}

TEST_F(Registry, SecondLoadDoesNotTouchTheFile)
{
    mfWrite("box.nlv", SampleLumps("box"));
    CModel* m = CModel::mfForName("box.nlv", 1);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->mbLoaded, 1);
    remove((mDir / "box.nlv").c_str());
    EXPECT_EQ(CModel::mfForName("box.nlv", 1), m);
    EXPECT_EQ(m->mbLoaded, 1);
}

TEST_F(Registry, ServerNamesStayInTheMapsFolder)
{
    mfWrite("box.nlv", SampleLumps("box"));
    CModel* m = CModel::mfForName("../box.nlv", 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mbLoaded, 0);
    EXPECT_TRUE(mSys.mfSaid(3, "Model name '../box.nlv' leaves its folder (refused)\n"));
    std::string longName(300, 'a');
    longName += ".nlv";
    CModel* l = CModel::mfFindName(longName.c_str());
    EXPECT_EQ(strlen(l->mName), 255u);
    EXPECT_EQ(CModel::mfFindName(longName.c_str()), l);
}

TEST_F(Registry, ClearAllStartsAgain)
{
    mfWrite("box.nlv", SampleLumps("box"));
    ASSERT_NE(mfLoad("box.nlv"), nullptr);
    EXPECT_NE(gpCurWorld, nullptr);
    CModel::mfClearAll();
    EXPECT_EQ(gModels.mnUse, 0);
    EXPECT_EQ(gModels.mnMax, 0);
    EXPECT_EQ(gpCurWorld, nullptr);
    EXPECT_EQ(CModel::mfFindName("other.nlv")->mnIndex, 1);
    EXPECT_THROW(CModel::mfFindName(""), const char*);
    EXPECT_EQ(mSys.mFatal, "CModel::mfFindName: NULL name\n");
}
