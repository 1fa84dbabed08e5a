// The model registry: names, kinds, lazy loading, missing levels, clearing.
#include "LevelTestSupport.h"
#include "NorvaPack/PackWriter.h"
#include "Shared/Basic/ResFile.h"
#include <cstdio>
#include <string>

class Registry : public CLevelTest
{
};

TEST_F(Registry, FirstLookupMakesTheNullModel)
{
    // Slot 0 is taken by the null model on the first lookup, so the first real name gets index 1
    // and mnUse becomes 2. Looking a name up only registers it, which is why mbNeedLoad is still
    // 1.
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
    // The kind comes from the name alone, as no files are written here. The extension is compared
    // without case, a leading '*' makes a brush, and "nlv" without a dot is not an extension.
    struct { const char* name; int type; } cases[] = {
        { "Maps1.NLV", eMOD_bsp }, { "*3", eMOD_brush }, { "x.txt", eMOD_none }, { "nlv", eMOD_none },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CModel::mfFindName(c.name)->mType, c.type) << c.name;
    // Two spellings that differ only in case must share one entry.
    EXPECT_EQ(CModel::mfFindName("maps1.nlv"), CModel::mfFindName("MAPS1.nlv"));
    // A brush submodel has no file: it counts as loaded.
    CModel* b = CModel::mfForName("*3", 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mbLoaded, 1);
}

TEST_F(Registry, MissingLevelKeepsItsNumber)
{
    // A failed level load still clears mbNeedLoad and keeps the entry, so the second request below
    // gets the same number.
    int n = ModelIndexForName("nothere.nlv");
    EXPECT_GT(n, 0);
    EXPECT_EQ(gModels[n]->mbLoaded, 0);
    EXPECT_EQ(gModels[n]->mbNeedLoad, 0);
    EXPECT_NE(mSys.mText.find("Can't load BSP model '"), std::string::npos);
    EXPECT_EQ(ModelIndexForName("nothere.nlv"), n);
    // With argument 1 a failed load is fatal. The test system turns that into a thrown const
    // char*, and the text is then read from mFatal.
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
    // With the file gone, the second request can only succeed from the entry already in memory.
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
    // 300 letters plus ".nlv" make 304 characters, and the stored name is cut to 255. A lookup has
    // to compare the cut form, or the same long name would be registered again at each request.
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
    // Clearing releases the table itself, so mnMax drops to 0 as well, and gpCurWorld must be
    // reset because its model is gone. The next name gets index 1 again, which shows that slot 0
    // was refilled first.
    CModel::mfClearAll();
    EXPECT_EQ(gModels.mnUse, 0);
    EXPECT_EQ(gModels.mnMax, 0);
    EXPECT_EQ(gpCurWorld, nullptr);
    EXPECT_EQ(CModel::mfFindName("other.nlv")->mnIndex, 1);
    EXPECT_THROW(CModel::mfFindName(""), const char*);
    EXPECT_EQ(mSys.mFatal, "CModel::mfFindName: NULL name\n");
}

// ---------------------------------------------------------------- levels of detail

namespace {

// A mesh kind for the registry: loaded when its pack holds an entry "ok".
class CTestMesh : public CModel
{
public:
    // Set through fnLinkLod and null at the last level of the chain.
    CTestMesh* mpNextLod = nullptr;
    CTestMesh() { mType = eMOD_mesh; }
    // The pack must be open in gpCurPack when this is called. With no pack, or no "ok" entry,
    // mbLoaded becomes 0 and the registry sees a failed load.
    void mfLoadModel() override { mbLoaded = gpCurPack && gpCurPack->mfFileFind("ok") >= 0; }
};

std::vector<unsigned char> TestPack(bool ok)
{
    CPackWriter w;
    const char text[] = "mesh";
    // With ok false the pack itself is still well formed, so what fails is the load of the model
    // and not the opening of the file.
    w.mfAdd(ok ? "ok" : "broken", text, sizeof(text), PACK_PLAIN);
    return w.mfBuild();
}

} // namespace

class LevelsOfDetail : public CLevelTest
{
protected:
    // Holds the path given to gServices.szModelsPath, as a member so that it lasts for the whole
    // test.
    char mModels[512];
    void SetUp() override
    {
        CLevelTest::SetUp();
        snprintf(mModels, sizeof(mModels), "%s", mDir.mfPath().c_str());
        gServices.szModelsPath = mModels;
        SModelKind kind;
        kind.fnCreate = []() -> CModel* { return new CTestMesh; };
        // The casts hold because fnCreate above makes every model of this kind a CTestMesh.
        kind.fnLinkLod = [](CModel* previous, CModel* lod) {
            static_cast<CTestMesh*>(previous)->mpNextLod = static_cast<CTestMesh*>(lod);
        };
        RegisterModelKind(eMOD_mesh, kind);
    }
    void TearDown() override
    {
        CLevelTest::TearDown();
        // An empty kind replaces the one from SetUp, so later tests do not create CTestMesh
        // objects.
        RegisterModelKind(eMOD_mesh, SModelKind());
    }
};

TEST_F(LevelsOfDetail, ChainEndsAtTheFirstMissingFile)
{
    mfWriteBytes("crate.nmm", TestPack(true));
    mfWriteBytes("crate_1.nmm", TestPack(true));
    mfWriteBytes("crate_2.nmm", TestPack(true));
    CModel* m = CModel::mfForName("crate.nmm", 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mType, eMOD_mesh);
    EXPECT_EQ(m->mbLoaded, 1);
    // Four entries are the null model, the base and two levels. The search ends at crate_3.nmm,
    // which was not written, and that normal end logs nothing at level 3.
    ASSERT_EQ(gModels.mnUse, 4);
    EXPECT_STREQ(gModels[2]->mName, "crate_1.nmm");
    EXPECT_STREQ(gModels[3]->mName, "crate_2.nmm");
    CTestMesh* base = static_cast<CTestMesh*>(m);
    ASSERT_NE(base->mpNextLod, nullptr);
    EXPECT_EQ(base->mpNextLod, gModels[2]);
    EXPECT_EQ(base->mpNextLod->mpNextLod, gModels[3]);
    EXPECT_EQ(base->mpNextLod->mpNextLod->mpNextLod, nullptr);
    EXPECT_EQ(mSys.mfTextOf(3), "");
}

TEST_F(LevelsOfDetail, FailedLevelEndsTheChainWithAWarning)
{
    mfWriteBytes("crate.nmm", TestPack(true));
    // This file exists but has no "ok" entry, so level 1 fails to load instead of being absent.
    // The chain stops there, and crate_2.nmm is not tried even though it is good: mnUse stays at
    // 3.
    mfWriteBytes("crate_1.nmm", TestPack(false));
    mfWriteBytes("crate_2.nmm", TestPack(true));
    CModel* m = CModel::mfForName("crate.nmm", 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<CTestMesh*>(m)->mpNextLod, nullptr);
    EXPECT_TRUE(mSys.mfSaid(3, "Can't load LOD level 1 for Mesh model 'crate.nmm' (skipping)\n"));
    EXPECT_EQ(gModels.mnUse, 3);
    // A missing mesh: no model, number 0, the warning.
    EXPECT_EQ(ModelIndexForName("none.nmm"), 0);
    EXPECT_NE(mSys.mText.find("Can't load Mesh model '"), std::string::npos);
}
