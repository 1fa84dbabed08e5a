// The skeletal model loader: what a good model becomes, and one table of
// single-chunk faults, each of which leaves the model unloaded with its
// message.
#include "MotionFixture.h"
#include <cmath>
#include <cstring>
#include <functional>

// Adds nothing to the fixture; it only gives these tests their own suite name.
class MotionLoad : public CMotionTest
{
};

// Checks the built model against the numbers in TwoBoneModel, so a change to that model's data has
// to be carried over here.
TEST_F(MotionLoad, TwoBoneModelBuildsBonesJointsAndRenderData)
{
    mfWrite("man.nmd", TwoBoneModel().mfPack());
    CRModelMotion* m = mfLoad("man.nmd");
    ASSERT_NE(m, nullptr) << mSys.mText;
    EXPECT_EQ(m->mType, eMOD_motion);
    EXPECT_EQ(m->mnVersion, 2);
    ASSERT_EQ(m->mfGetNumBones(), 3);
    EXPECT_EQ(m->mnRoot, 0);
    // A stored scale of 0 is read as 1; otherwise every position would collapse to the origin.
    EXPECT_EQ(m->mfScale, 1.0f);   // header scale 0
    EXPECT_EQ(m->mbRigid, 0);
    EXPECT_EQ(m->mbEmpty, 0);

    // (x, y, z) -> (-z, -x, y); v -> 1 - v; only flag bit 0x20 kept.
    EXPECT_EQ(m->mVertexes[0].mPos[0], -3.0f);
    EXPECT_EQ(m->mVertexes[0].mPos[1], -1.0f);
    EXPECT_EQ(m->mVertexes[0].mPos[2], 2.0f);
    // The file normal (0, 0, 1) turns into (-1, 0, 0) by the same axis change. -0.0f and 0.0f
    // compare equal, so the sign of a zero doesn't matter here.
    EXPECT_EQ(m->mVertexes[0].mNormal[1], -0.0f);
    EXPECT_EQ(m->mVertexes[0].mNormal[2], 0.0f);
    EXPECT_EQ(m->mVertexes[0].mNormal[0], -1.0f);
    EXPECT_EQ(m->mVertexes[0].mnFlag, 0x20);
    EXPECT_EQ(m->mTexCoords[1], 0.75f);

    const SMotionBone& pelvis = m->mBones[0];
    const SMotionBone& chest = m->mBones[1];
    const SMotionBone& tag = m->mBones[2];
    EXPECT_STREQ(chest.mName, "Chest");
    EXPECT_EQ(pelvis.mChilds, std::vector<int>{ 1 });
    EXPECT_EQ(chest.mParents, std::vector<int>{ 0 });
    // The rest translation (0, 0, 10) goes through the same axis change as the vertices, so z 10
    // ends up as x -10.
    EXPECT_EQ(chest.mRestOrigin[0], -10.0f);
    // Free-standing only outside joints and shared vertices.
    EXPECT_EQ(pelvis.mnFlags & BONE_FREE, 0);
    EXPECT_EQ(chest.mnFlags & BONE_FREE, 0);
    EXPECT_EQ(tag.mnFlags & BONE_FREE, BONE_FREE);

    // The one joint record appears on both bones, each seeing the other side. Pelvis keeps only
    // the weight of its own vertex 3.
    ASSERT_EQ(pelvis.mJoints.size(), 1u);
    EXPECT_FALSE(pelvis.mJoints[0].mbChild);
    EXPECT_EQ(pelvis.mJoints[0].mnOther, 1);
    ASSERT_EQ(pelvis.mJoints[0].mWeights.size(), 1u);
    EXPECT_EQ(pelvis.mJoints[0].mWeights[0].mnVertex, 3);
    EXPECT_EQ(pelvis.mJoints[0].mWeights[0].mfWeight, 0.5f);
    ASSERT_EQ(chest.mJoints.size(), 1u);
    EXPECT_TRUE(chest.mJoints[0].mbChild);
    // The shared record is stored from Chest's point of view: its own vertex 5, then the other
    // owner, bone 0 with vertex 2.
    ASSERT_EQ(chest.mShared.size(), 1u);
    EXPECT_EQ(chest.mShared[0].mnVertex, 5);
    EXPECT_EQ(chest.mShared[0].mnOthers, 1);
    EXPECT_EQ(chest.mShared[0].mOtherBones[0], 0);
    EXPECT_EQ(chest.mShared[0].mOtherVerts[0], 2);

    // Vertex 0 used again with another texture coordinate: one output
    // vertex after the bone's own four.
    ASSERT_EQ(pelvis.mOutVertexes.size(), 5u);
    EXPECT_EQ(pelvis.mOutVertexes[4].mnVertex, 0);
    EXPECT_EQ(pelvis.mOutVertexes[4].mnTex, 3);
    // Indices are local to the bone. The second face of Pelvis starts with vertex 0 and texture
    // coordinate 3, so it uses the added vertex 4. Chest's vertices 4 to 7 become 0 to 3.
    EXPECT_EQ(pelvis.mOutIndexes, (std::vector<int>{ 0, 1, 2, 4, 2, 3 }));
    EXPECT_EQ(chest.mOutIndexes, (std::vector<int>{ 0, 1, 2, 0, 2, 3 }));
    // Command words kept with their signs.
    EXPECT_EQ(chest.mRendCmds[0], -3);

    // Effectors: the default model effector, then each bone's, type 4 for
    // the bone without vertices.
    ASSERT_EQ(sEfCalls.size(), 5u);
    EXPECT_EQ(sEfCalls[0].name, "Models/<Default>");
    EXPECT_EQ(sEfCalls[0].type, 5);
    EXPECT_EQ(sEfCalls[1].name, "skin_a");
    EXPECT_EQ(sEfCalls[1].type, 5);
    EXPECT_EQ(sEfCalls[4].name, "tag_skin");
    EXPECT_EQ(sEfCalls[4].type, 4);
    EXPECT_EQ(m->mfGetBoneSkinCount(0), 2);
    // Index 7 is past the three bones and gives 0 rather than reading outside the table.
    EXPECT_EQ(m->mfGetBoneSkinCount(7), 0);

    // The rest-pose box over both bones (Chest sits 10 units down -x).
    const float mins[3] = { -11, -1, -1 }, maxs[3] = { 0, 1, 2 };
    // The numbers follow from the vertices, not from the bones' own boxes, which would reach x 1.
    // Chest's vertex (1, 1, 1) becomes (-1, -1, 1) and moves to x -11. Pelvis gives the largest x,
    // 0, and its vertex 0 gives z 2.
    for (int k = 0; k < 3; k++)
    {
        EXPECT_FLOAT_EQ(m->mMins[k], mins[k]) << k;
        EXPECT_FLOAT_EQ(m->mMaxs[k], maxs[k]) << k;
    }
}

TEST_F(MotionLoad, HeaderAndBoneRecordVersions)
{
    // Header size and bone record size have to agree: 284 with the short header, 292 or 324 with
    // the long one. The last two rows mix them and must be refused.
    struct { int record; bool shortHeader; bool loads; int version; } cases[] = {
        { 284, true, true, 0 }, { 292, false, true, 1 }, { 324, false, true, 2 },
        { 292, true, false, 0 }, { 284, false, false, 0 },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SNmdModel m = TwoBoneModel();
        m.mnBoneRecord = c.record;
        std::map<std::string, Bytes> o;
        Bytes h = m.mfHeader();
        // mfHeader picks its size from the bone record, so the mixed rows need the other size
        // forced on them. 292 is cut from 168 to 164 bytes, and 284 is padded with zeros to 168.
        h.resize(c.shortHeader ? 164 : 168);
        // The padded header has no effector counts yet. Filling in 4 and 3 makes them match the
        // chunks, so the bone record size is the only thing wrong in this case.
        if (!c.shortHeader && c.record == 284)
            h[164] = 4, h[166] = 3;
        o["MModelInfo"] = h;
        // The short header cannot state counts for these two chunks, so they are packed empty.
        if (c.shortHeader)
            o["MBoneEffectors"] = {}, o["MNameEffectors"] = {};
        std::string name = "v" + std::to_string(n++) + ".nmd";
        mfWrite(name.c_str(), m.mfPack(o));
        CRModelMotion* model = mfLoad(name.c_str());
        EXPECT_EQ(model != nullptr, c.loads) << c.record << " " << c.shortHeader << mSys.mText;
        if (model)
            EXPECT_EQ(model->mnVersion, c.version);
        else
            EXPECT_TRUE(mSys.mfSaid("Incorrect size of Bones in file <"));
    }
}

// Scale applies to vertices, rest origins and bone boxes alike, and a model may have no
// shared-vertex chunk at all.
TEST_F(MotionLoad, ScaleBoxesAndMissingSharedVertices)
{
    SNmdModel m = TwoBoneModel();
    m.mfScale = 2;
    m.mBones[2].mins[0] = -9000;   // radius above 8192: empty box
    // With the chunk gone, mfHeader writes a count of 0, so header and pack still agree.
    m.mChunks.erase("MDepends");
    mfWrite("big.nmd", m.mfPack());
    CRModelMotion* model = mfLoad("big.nmd");
    ASSERT_NE(model, nullptr) << mSys.mText;
    // Twice the unscaled values: x -3 gives -6, the rest origin -10 gives -20, and the box edge 1
    // gives 2.
    EXPECT_EQ(model->mVertexes[0].mPos[0], -6.0f);
    EXPECT_EQ(model->mBones[1].mRestOrigin[0], -20.0f);
    EXPECT_EQ(model->mBones[0].mMaxs[1], 2.0f);
    // Only Tag's box is emptied; the model still loads and the box of Pelvis is kept.
    EXPECT_EQ(model->mBones[2].mfRadius, 0.0f);
    EXPECT_EQ(model->mBones[2].mMins[0], 0.0f);
    EXPECT_TRUE(model->mBones[0].mShared.empty());
    EXPECT_TRUE(model->mBones[1].mShared.empty());
}

// One bone over the limit cuts the model instead of refusing it, and links to the cut bone have to
// go as well.
TEST_F(MotionLoad, SixtyFiveBonesKeepSixtyFour)
{
    SNmdModel m = TwoBoneModel();
    // A chain below Tag: bone i's child is bone i + 1, up to bone 64.
    Bytes& childs = m.mChunks["MChilds"];
    // The child table already holds 0, 1 and 2, so the appended values make entry k name bone k
    // for every k up to 64.
    for (int i = 3; i < 65; i++)
    {
        childs.resize(childs.size() + 2);
        Put16(childs, childs.size() - 2, i);
        SNmdBone b;
        b.name = "B" + std::to_string(i);
        m.mBones.push_back(b);
    }
    // Starts at Tag, which had no child. Bone i takes the single entry i + 1: bone 2 reads entry
    // 3, bone 63 reads entry 64.
    for (int i = 2; i < 64; i++)
    {
        m.mBones[i].firstChild = 3 + (i - 2);
        m.mBones[i].childCount = 1;
    }
    mfWrite("many.nmd", m.mfPack());
    CRModelMotion* model = mfLoad("many.nmd");
    ASSERT_NE(model, nullptr) << mSys.mText;
    EXPECT_EQ(model->mfGetNumBones(), 64);
    EXPECT_TRUE(mSys.mfSaid(3, "Model 'many.nmd' has to many bones\n"));
    // The last link inside the limit survives, so only the one that crosses it is lost.
    EXPECT_EQ(model->mBones[62].mChilds, std::vector<int>{ 63 });
    EXPECT_TRUE(model->mBones[63].mChilds.empty());   // the link to bone 64 is dropped
}

// Only lod.nmd is asked for; the registry finds lod_1.nmd by itself and links it. The chain stops
// there because no further level was written.
TEST_F(MotionLoad, RegistryChainsLevelsOfDetail)
{
    mfWrite("lod.nmd", TwoBoneModel().mfPack());
    mfWrite("lod_1.nmd", TwoBoneModel().mfPack());
    CRModelMotion* m = mfLoad("lod.nmd");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->mpNextLod, nullptr);
    EXPECT_STREQ(m->mpNextLod->mName, "lod_1.nmd");
    EXPECT_EQ(m->mpNextLod->mpNextLod, nullptr);
    // A file that isn't there gives index 0 and a message.
    EXPECT_EQ(ModelIndexForName("none.nmd"), 0);
    EXPECT_TRUE(mSys.mfSaid("Can't load Motion model '"));
}

// One fault per case: the loader prints the message and loads nothing.
TEST_F(MotionLoad, MalformedModelsStayUnloaded)
{
    // A case may change the model, the overrides or both. Changes to the model show up in the
    // header that mfPack builds afterwards, while an override is packed as it stands.
    typedef std::function<void(SNmdModel&, std::map<std::string, Bytes>&)> Mutate;
    auto chunk = [](const char* name, int drop) -> Mutate {
        // The header keeps the counts of the whole chunk.
        return [=](SNmdModel& m, std::map<std::string, Bytes>& o) {
            // Must come before the cut. If the header were built from the shortened chunk, its
            // count would shrink too, say from 8 vertices to 7, and the two would agree again.
            o["MModelInfo"] = m.mfHeader();
            m.mChunks[name].resize(m.mChunks[name].size() - drop);
        };
    };
    // Changes header bytes only; the chunks stay whole.
    auto header = [](std::function<void(Bytes&)> f) -> Mutate {
        return [=](SNmdModel& m, std::map<std::string, Bytes>& o) {
            Bytes h = m.mfHeader();
            f(h);
            o["MModelInfo"] = h;
        };
    };
    // The offset is in bytes and the chunk keeps its size, so the counts stay right and only the
    // content is wrong. Byte 4 of MChilds is entry 2, Chest's child: 3 names no bone, and 0 links
    // back to Pelvis. Byte 0 of MFaces set to 5 points a Pelvis face at a Chest vertex.
    auto put16 = [](const char* name, size_t at, int v) -> Mutate {
        return [=](SNmdModel& m, std::map<std::string, Bytes>&) { Put16(m.mChunks[name], at, v); };
    };
    // Each message is written for bad.nmd and gets the real file name later, so it must contain
    // that text. Where a message names a record and its numbers, they follow from TwoBoneModel.
    struct { const char* what; Mutate mutate; const char* message; } cases[] = {
        { "short header", header([](Bytes& h) { h.resize(100); }), "Incorrect NMD file <bad.nmd>" },
        { "format id", header([](Bytes& h) { Put32(h, 64, 2); }), "Incorrect NMD file <bad.nmd>" },
        { "vertex size", chunk("MVertexes", 40), "Incorrect size of Vertexes in file <bad.nmd>\n" },
        { "texcoord size", chunk("MTexCoords", 4), "Incorrect size of TexCoords in file <bad.nmd>\n" },
        { "bone size", [](SNmdModel& m, std::map<std::string, Bytes>& o) { o["MBones"] = m.mfBones(); o["MBones"].pop_back(); },
          "Incorrect size of Bones in file <bad.nmd>\n" },
        { "bone effectors", chunk("MBoneEffectors", 1), "Incorrect size of Bone Effectors in file <bad.nmd>\n" },
        { "effector names", chunk("MNameEffectors", 64), "Incorrect size of Bone Effector Names in file <bad.nmd>\n" },
        { "faces", chunk("MFaces", 16), "Incorrect size of Faces in file <bad.nmd>\n" },
        { "childs", chunk("MChilds", 2), "Incorrect size of Childs in file <bad.nmd>\n" },
        { "parents", chunk("MParents", 2), "Incorrect size of Parents in file <bad.nmd>\n" },
        { "weights", chunk("MWeights", 8), "Incorrect size of Weights in file <bad.nmd>\n" },
        { "joints", chunk("MJoints", 1), "Incorrect size of Joints in file <bad.nmd>\n" },
        { "rendcmds", chunk("MRendCmds", 2), "Incorrect size of RendCmds in file <bad.nmd>\n" },
        { "depends", chunk("MDepends", 14), "Incorrect size of Depends in file <bad.nmd>\n" },
        // Contents, checked before anything is built.
        { "face vertex of another bone", put16("MFaces", 0, 5),
          "Incorrect Faces in file <bad.nmd> (record 0: vertex 5 outside bone 0)\n" },
        { "face texture index", put16("MFaces", 6, 9), "Incorrect Faces in file <bad.nmd> (record 0: texture coordinate 9 of 4)\n" },
        { "vertex run past the table", [](SNmdModel& m, std::map<std::string, Bytes>&) { m.mBones[1].vertCount = 5; },
          "Incorrect Bones in file <bad.nmd> (record 1: vertices 4+5 of 8)\n" },
        { "face run past the table", [](SNmdModel& m, std::map<std::string, Bytes>&) { m.mBones[1].firstFace = 3; },
          "Incorrect Bones in file <bad.nmd> (record 1: faces 3+2 of 4)\n" },
        { "child names no bone", put16("MChilds", 4, 3), "Incorrect Childs in file <bad.nmd> (record 2: bone 3 of 3)\n" },
        { "parent names no bone", put16("MParents", 0, -1), "Incorrect Parents in file <bad.nmd> (record 0: bone -1 of 3)\n" },
        { "child links loop", put16("MChilds", 4, 0), "Incorrect Childs in file <bad.nmd> (record 2: child 0 of bone 1 linked twice)\n" },
        { "root link", [](SNmdModel& m, std::map<std::string, Bytes>&) { m.mnRoot = 3; },
          "Incorrect ModelInfo in file <bad.nmd> (record 0: root link 3 of 3)\n" },
        { "weight of the other side", put16("MWeights", 0, 4),
          "Incorrect Weights in file <bad.nmd> (record 0: vertex 4 outside bone 0)\n" },
        { "joint weight run", put16("MJoints", 18, 3), "Incorrect Joints in file <bad.nmd> (record 0: weights 0+3 of 2)\n" },
        { "shared count", put16("MDepends", 0, 5), "Incorrect Depends in file <bad.nmd> (record 0: count 5)\n" },
        { "shared vertex of another bone", put16("MDepends", 2, 6),
          "Incorrect Depends in file <bad.nmd> (record 0: vertex 6 outside bone 0)\n" },
        { "command vertex of another bone", put16("MRendCmds", 4, 4),
          "Incorrect RendCmds in file <bad.nmd> (record 2: vertex 4 outside bone 0)\n" },
        { "command group past the run", put16("MRendCmds", 0, 4),
          "Incorrect RendCmds in file <bad.nmd> (record 0: group of 4 past the run of bone 0)\n" },
        { "effector index", [](SNmdModel& m, std::map<std::string, Bytes>&) { m.mChunks["MBoneEffectors"][1] = 3; },
          "Incorrect Bone Effectors in file <bad.nmd> (record 1: name 3 of 3)\n" },
        { "effector name unterminated", [](SNmdModel& m, std::map<std::string, Bytes>&) { memset(&m.mChunks["MNameEffectors"][64], 'x', 64); },
          "Incorrect Bone Effector Names in file <bad.nmd> (record 1: name not terminated)\n" },
        { "bone name unterminated", [](SNmdModel& m, std::map<std::string, Bytes>&) { m.mBones[2].name = std::string(64, 'n'); },
          "Incorrect Bones in file <bad.nmd> (record 2: name not terminated)\n" },
        { "vertex not a number", [](SNmdModel& m, std::map<std::string, Bytes>&) { PutF(m.mChunks["MVertexes"], 44, NAN); },
          "Incorrect Vertexes in file <bad.nmd> (record 1: not a number)\n" },
        { "too many vertices on a bone",
          [](SNmdModel& m, std::map<std::string, Bytes>&) {
              // The table grows to 1032 vertices and Chest's run becomes 4 + 1028 = 1032, which
              // just fits. Only the limit of 1024 per bone is broken, not the table's end.
              m.mChunks["MVertexes"].resize(40 * (8 + 1024), 0);
              m.mBones[1].vertCount = 1024 + 4;
          },
          "Incorrect Bones in file <bad.nmd> (record 1: 1028 vertices (at most 1024))\n" },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        // Puts the case name into any failure from this round of the loop.
        SCOPED_TRACE(c.what);
        SNmdModel m = TwoBoneModel();
        std::map<std::string, Bytes> o;
        c.mutate(m, o);
        // Packs stay cached by path: a file for each case.
        std::string name = "bad" + std::to_string(n++) + ".nmd", message = c.message;
        // 7 is the length of bad.nmd. If the text were missing from a message, find would return
        // npos and replace would throw.
        message.replace(message.find("bad.nmd"), 7, name);
        mfWrite(name.c_str(), m.mfPack(o));
        // Drops earlier output, so the check below sees only what this load printed.
        mSys.mfClear();
        // Asks the registry directly, because mfLoad returns null for an unloaded model. The model
        // object must exist here, yet be unloaded and have no bones.
        CModel* model = CModel::mfForName(name.c_str(), 0);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->mbLoaded, 0);
        EXPECT_EQ(model->mfGetNumBones(), 0);
        EXPECT_TRUE(mSys.mfSaid(3, message.c_str())) << mSys.mfLevelled();
    }
}
