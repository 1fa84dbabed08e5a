// One-lump mutations of the box level: every size check and index class
// ends in a clear message that names the lump or record, never a crash.
#include "LevelTestSupport.h"
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// The offset counts bytes, not elements. Nothing checks the range, so the lump must already hold
// the whole value at that offset; resize it first when it may be shorter.
void SetInt(std::vector<unsigned char>& v, size_t at, int x) { memcpy(&v[at], &x, 4); }
void SetFloat(std::vector<unsigned char>& v, size_t at, float x) { memcpy(&v[at], &x, 4); }
void SetShort(std::vector<unsigned char>& v, size_t at, short x) { memcpy(&v[at], &x, 2); }

// One way to spoil a sound level, paired with the message the loader must end with.
struct SMutation
{
    const char*                         what;
    // Edits the lumps in place, so it must be handed a copy of the sound level.
    std::function<void(SLevelLumpMap&)> change;
    // Matched as a substring, so a case may leave out the function name or the resource name.
    const char*                         fatal;   // part of the fatal text
};

} // namespace

// Holds an unspoiled box level in memory. Tests copy it, damage the copy and write that out as
// box.nlv, so the damage from one case does not leak into the next.
class MalformedLevel : public CLevelTest
{
protected:
    SLevelLumpMap mBox;
    void SetUp() override
    {
        // The base runs first because it installs the services record and the capture system for
        // this test. TearDown is inherited, so models still registered at the end of a test are
        // cleared there.
        CLevelTest::SetUp();
        SLevelOptions o;
        o.grid = 1;
        mBox = SampleLumps("box", o);
    }
};

// Loads the box once for every table entry, each time with a single defect, and checks that the
// load ends in a throw with the expected fatal text.
TEST_F(MalformedLevel, EachMutationIsRefusedByName)
{
    // Size cases add a byte or two, so the lump no longer holds whole records. Offsets are in
    // bytes: 8 in SIndexes is index 2, and 36 + 4 in SNodes is the first child of node 1, a node
    // record being 36 bytes. The box has four texinfos (99 >= 4), so side texinfo 4 is the first
    // number out of range. Setting the low bit of a node's plane number selects the negative plane
    // of a pair. A cluster count of 0 leaves cluster 0 of the first leaf without a row.
    const SMutation cases[] = {
        { "planes size", [](SLevelLumpMap& l) { l["SPlanes"].push_back(0); }, "CModelBsp::mfLoadPlanes: funny data size in resource <box.nlv>" },
        { "brush sides size", [](SLevelLumpMap& l) { l["SBrushSides"].push_back(0); }, "CModelBsp::mfLoadBrushSides: funny data size" },
        { "brushes size", [](SLevelLumpMap& l) { l["SBrushes"].push_back(0); }, "CModelBsp::mfLoadBrushes: funny data size" },
        { "surfaces size", [](SLevelLumpMap& l) { l["SSurfaces"].push_back(0); }, "CModelBsp::mfLoadSurfaces: funny data size" },
        { "leaf faces size", [](SLevelLumpMap& l) { l["SLeafFaces"].push_back(0); }, "CModelBsp::mfLoadLeafFaces: funny data size" },
        { "models size", [](SLevelLumpMap& l) { l["SModels"].push_back(0); }, "CModelBsp::mfLoadBModels: funny data size" },
        { "leaf brushes size", [](SLevelLumpMap& l) { l["SLeafBrushes"].resize(l["SLeafBrushes"].size() + 2); }, "CModelBsp::mfLoadLeafBrushes: funny data size" },
        { "leafs size", [](SLevelLumpMap& l) { l["SLeafs"].push_back(0); }, "CModelBsp::mfLoadLeafs: funny data size" },
        { "nodes size", [](SLevelLumpMap& l) { l["SNodes"].push_back(0); }, "CModelBsp::mfLoadNodes: funny data size" },
        { "indexes size", [](SLevelLumpMap& l) { l["SIndexes"].push_back(0); }, "CModelBsp::mfLoadIndexes: funny data size" },
        { "vertexes size", [](SLevelLumpMap& l) { l["SVertexes"].push_back(0); }, "CModelBsp::mfLoadVertexes: funny data size" },
        { "missing nodes", [](SLevelLumpMap& l) { l.erase("SNodes"); }, "missing or empty lump <SNodes>" },
        { "missing texinfo", [](SLevelLumpMap& l) { l.erase("STexInfo"); }, "missing or empty lump <STexInfo>" },
        { "surface texinfo", [](SLevelLumpMap& l) { SetInt(l["SSurfaces"], 0, 99); }, "CModelBsp::mfLoadFaces: Error texinfo number (99 >= 4)" },
        { "surface type", [](SLevelLumpMap& l) { SetInt(l["SSurfaces"], 8, 7); }, "Unknown DrawElement type 7" },
        { "surface vertices", [](SLevelLumpMap& l) { SetInt(l["SSurfaces"], 12, 22); }, "vertices of surface 0 outside <SVertexes>" },
        { "surface indexes", [](SLevelLumpMap& l) { SetInt(l["SSurfaces"], 24, 1000); }, "indexes of surface 0 outside <SIndexes>" },
        { "index value", [](SLevelLumpMap& l) { SetInt(l["SIndexes"], 8, 4); }, "index 2 of surface 0 names no vertex" },
        { "surface plane", [](SLevelLumpMap& l) { SetInt(l["SSurfaces"], 124, 24); }, "bad plane 24 of surface 0" },
        { "related surface", [](SLevelLumpMap& l) { SetInt(l["SSurfaces"], 128, 6); }, "bad related surface 6 of surface 0" },
        { "patch grid", [](SLevelLumpMap& l) { SetInt(l["SSurfaces"], 8, 2); SetInt(l["SSurfaces"], 128, 3); SetInt(l["SSurfaces"], 132, 3); }, "Bad Curve patch definition" },
        { "surface float", [](SLevelLumpMap& l) { SetFloat(l["SSurfaces"], 100, NAN); }, "bad value in surface 0" },
        { "leaf face", [](SLevelLumpMap& l) { SetInt(l["SLeafFaces"], 0, 6); }, "CModelBsp::mfLoadLeafFaces: bad surface number" },
        { "side texinfo", [](SLevelLumpMap& l) { SetInt(l["SBrushSides"], 4, 4); }, "CModelBsp::mfLoadBrushSides: Bad brushside texinfo" },
        { "side plane", [](SLevelLumpMap& l) { SetInt(l["SBrushSides"], 0, -1); }, "bad plane -1 of brush side 0" },
        { "brush sides run", [](SLevelLumpMap& l) { SetInt(l["SBrushes"], 0, 31); }, "sides of brush 0 outside <SBrushSides>" },
        { "brush side count", [](SLevelLumpMap& l) { SetInt(l["SBrushes"], 4, 300); }, "brush 0 has 300 sides (at most 255)" },
        { "plane value", [](SLevelLumpMap& l) { SetFloat(l["SPlanes"], 12, INFINITY); }, "bad value in plane 0" },
        { "plane off its axis", [](SLevelLumpMap& l) { SetFloat(l["SPlanes"], 0, 0.5f); }, "axial plane 0 is not on its axis" },
        { "node on a negative plane", [](SLevelLumpMap& l) { int p = 0; memcpy(&p, &l["SNodes"][0], 4); SetInt(l["SNodes"], 0, p | 1); }, "node 0 lies on a negative axial plane" },
        { "node plane", [](SLevelLumpMap& l) { SetInt(l["SNodes"], 0, 24); }, "bad plane 24 of node 0" },
        { "node child", [](SLevelLumpMap& l) { SetInt(l["SNodes"], 4, 99); }, "bad child 99 of node 0" },
        { "node child leaf", [](SLevelLumpMap& l) { SetInt(l["SNodes"], 8, -100); }, "bad child -100 of node 0" },
        { "node names the root", [](SLevelLumpMap& l) { SetInt(l["SNodes"], 36 + 4, 0); }, "bad child 0 of node 1" },
        { "node named twice", [](SLevelLumpMap& l) { int c; memcpy(&c, &l["SNodes"][4], 4); SetInt(l["SNodes"], 8, c); }, "named twice" },
        { "leaf cluster", [](SLevelLumpMap& l) { SetInt(l["SLeafs"], 0, -2); }, "bad cluster -2 of leaf 0" },
        { "leaf area", [](SLevelLumpMap& l) { SetInt(l["SLeafs"], 4, 256); }, "bad area 256 of leaf 0" },
        { "leaf faces run", [](SLevelLumpMap& l) { SetInt(l["SLeafs"], 36, 7); }, "faces of leaf 0 outside <SLeafFaces>" },
        { "leaf brushes run", [](SLevelLumpMap& l) { SetShort(l["SLeafs"], 40, -1); }, "brushes of leaf 0 outside <SLeafBrushes>" },
        { "leaf brush", [](SLevelLumpMap& l) { SetInt(l["SLeafBrushes"], 0, 6); }, "bad brush 6 in entry 0" },
        { "head node", [](SLevelLumpMap& l) { SetInt(l["SModels"], 36, 6); }, "bad head node 6 of model 0" },
        { "model surfaces", [](SLevelLumpMap& l) { SetInt(l["SModels"], 44, 7); }, "surfaces of model 0 outside <SSurfaces>" },
        { "vis clusters", [](SLevelLumpMap& l) { SetInt(l["SVisibility"], 0, 0); }, "leaf cluster 0 not below the 0 clusters" },
        { "vis count", [](SLevelLumpMap& l) { SetInt(l["SVisibility"], 0, 1000000); }, "bad cluster count 1000000" },
        { "vis offset", [](SLevelLumpMap& l) { SetInt(l["SVisibility"], 8, 13); }, "row 1 of cluster 0 outside the lump" },
        { "style outside 128", [](SLevelLumpMap& l) {
              // A style record is 24 bytes, with the width at 12 and the height at 16.
              std::vector<unsigned char> r(24, 0);
              SetInt(r, 12, 200);
              SetInt(r, 16, 16);
              l["SLStyles"] = r;
              // The data covers the full 200 x 16 block at 3 bytes a texel, 9600 bytes, so the
              // width past 128 is the only thing wrong.
              l["SLStyleData"] = std::vector<unsigned char>(200 * 16 * 3, 1);
          }, "style record 0 outside 128 x 128" },
        { "style data", [](SLevelLumpMap& l) {
              std::vector<unsigned char> r(24, 0);
              SetInt(r, 12, 16);
              SetInt(r, 16, 16);
              // A 16 x 16 block needs all 768 bytes of the data below, so a start of 8 runs past
              // the end although the block itself fits in 128 x 128.
              SetInt(r, 20, 8);
              l["SLStyles"] = r;
              l["SLStyleData"] = std::vector<unsigned char>(16 * 16 * 3, 1);
          }, "style record 0 outside <SLStyleData>" },
        { "fog brush", [](SLevelLumpMap& l) { std::vector<unsigned char> f(72, 0); SetInt(f, 64, 99); l["SFog"] = f; }, "CModelBsp::mfLoadFog: fog brushNumber out of range (99) in resource <box.nlv>" },
        { "fog size", [](SLevelLumpMap& l) { l["SFog"] = std::vector<unsigned char>(73, 0); }, "CModelBsp::mfLoadFog: funny data size" },
    };
    for (const SMutation& c : cases)
    {
        // A fresh copy, since the change works in place and mBox must stay sound for the remaining
        // cases.
        SLevelLumpMap l = mBox;
        c.change(l);
        mfWrite("box.nlv", l);
        // Without this, text captured from the previous case could satisfy the checks below.
        mSys.mfClear();
        // The fatal path of the capture system surfaces as a thrown const char*, which stops the
        // load part way.
        EXPECT_THROW(CModel::mfForName("box.nlv", 1), const char*) << c.what;
        EXPECT_NE(mSys.mFatal.find(c.fatal), std::string::npos) << c.what << ": " << mSys.mFatal;
        // The history must also name the level loader, which shows the failure came from inside
        // the level load.
        EXPECT_NE(mSys.mfHistoryText().find("CModelBsp::mfLoadModel"), std::string::npos) << c.what;
        // Every case reuses the name box.nlv, so the registry has to be emptied before the next
        // file is loaded.
        CModel::mfClearAll();
    }
}

// A bad header is milder than a bad lump: the call returns a model without throwing, but the model
// is marked not loaded and a warning is printed.
TEST_F(MalformedLevel, HeaderRefusalsLeaveTheModelUnloaded)
{
    // The version sits at byte 4, after the magic; 49 is one below the expected 50. The two cases
    // with a wrong header size change no field, so the size alone must be refused.
    const struct { const char* what; std::function<void(SLevelLumpMap&)> change; const char* warning; } cases[] = {
        { "long header", [](SLevelLumpMap& l) { l["SHeader"].resize(12); }, "<box.nlv> is not a NLV file\n" },
        { "no header", [](SLevelLumpMap& l) { l.erase("SHeader"); }, "<box.nlv> is not a NLV file\n" },
        { "magic", [](SLevelLumpMap& l) { l["SHeader"][0] = 'X'; }, "LoadBSPModel: <box.nlv> is not a NLV file\n" },
        { "version", [](SLevelLumpMap& l) { SetInt(l["SHeader"], 4, 49); }, "LoadBSPModel: <box.nlv> has wrong version number (49 should be 50)\n" },
    };
    for (const auto& c : cases)
    {
        SLevelLumpMap l = mBox;
        c.change(l);
        mfWrite("box.nlv", l);
        mSys.mfClear();
        // Called directly instead of through mfLoad, which returns null for an unloaded model and
        // would hide the difference between that and no model at all.
        CModel* m = CModel::mfForName("box.nlv", 1);
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_EQ(m->mbLoaded, 0) << c.what;
        EXPECT_TRUE(mSys.mfSaid(3, c.warning)) << c.what << ": " << mSys.mText;
        CModel::mfClearAll();
    }
}

// Covers the zero-run coding of visibility rows: a nonzero byte stands for itself, and a zero byte
// is followed by the number of zero bytes it expands to.
TEST_F(MalformedLevel, VisibilityRowsDecodeToTheLump)
{
    // "0, 5" stands for five zero bytes; "0, 0" is fatal when the row is read.
    SLevelLumpMap l = mBox;
    // A reference into the map, so the edits below change the lump that gets written.
    std::vector<unsigned char>& v = l["SVisibility"];
    // Keeps the cluster count and the two row offsets of the only cluster, 4 + 8 = 12 bytes, and
    // drops the row data. The pair added next becomes the row at offset 12.
    v.resize(12);
    v.push_back(0);
    v.push_back(0);
    mfWrite("box.nlv", l);
    // The load must succeed even with the bad pair, because rows are expanded when asked for and
    // not while loading.
    CModelBsp* m = mfLoad("box.nlv");
    ASSERT_NE(m, nullptr) << mSys.mText;
    EXPECT_THROW(m->mfClusterPVS(0), const char*);
    EXPECT_EQ(mSys.mFatal, "CModelBsp::mfDecompressVis: 0 repeat");

    // The second level uses the same file name, so the first model must leave the registry.
    CModel::mfClearAll();

    // 40 clusters, every row "255, 0, 4": one byte, then four zero bytes.
    std::vector<unsigned char> w(4 + 8 * 40, 0);
    SetInt(w, 0, 40);
    // Both offsets of every cluster, sight and hearing, point at 4 + 8 * 40 = 324, the first byte
    // after the offset table, so all 80 rows share one coded run.
    for (int c = 0; c < 40; c++)
    {
        SetInt(w, 4 + 8 * c, 4 + 8 * 40);
        SetInt(w, 8 + 8 * c, 4 + 8 * 40);
    }
    w.push_back(255);
    w.push_back(0);
    w.push_back(4);
    l["SVisibility"] = w;
    mfWrite("box.nlv", l);
    m = mfLoad("box.nlv");
    ASSERT_NE(m, nullptr) << mSys.mText;
    // 40 clusters fill 5 bytes, yet the row in memory takes 8.
    EXPECT_EQ(m->mnVisRowBytes, 8);
    // Cluster 39 is the last valid one. The byte 255 marks clusters 0 to 7 as visible.
    const unsigned char* row = m->mfClusterPVS(39);
    EXPECT_EQ(row[0], 255);
    // Bytes 1 to 4 come from the coded run; 5 to 7 lie beyond the 40 clusters and must be zero as
    // well.
    for (int i = 1; i < 8; i++)
        EXPECT_EQ(row[i], 0) << i;
    // Valid numbers end at 39, so 40 is the first one outside. The last byte is tested because it
    // was zero in the decoded row above.
    EXPECT_EQ(m->mfClusterPHS(40)[7], 255);   // outside the rows: everything
}
