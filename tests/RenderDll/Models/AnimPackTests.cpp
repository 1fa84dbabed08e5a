// The compiled animation pack: a good pack builds its action, track,
// parameter, alias and zone; every malformed chunk is refused whole with a
// message naming the file.
#include "AnimFixture.h"
#include "MotionFixture.h"
#include "NorvaPack/PackWriter.h"
#include "TempDir.h"
#include <cstdio>
#include <functional>
#include <map>

namespace
{
// Chunk name to raw bytes. A test changes single bytes in a copy before the pack is written.
typedef std::map<std::string, Bytes> SChunks;

// Copies no terminating zero, so the target must be zero-filled and have room for the text at that
// offset.
void Text(Bytes& b, size_t at, const char* s) { memcpy(&b[at], s, strlen(s)); }

// One action "walk" with a FrameTime parameter and a two-key track on
// Chest; the alias Neck and the zone Head on Head+1.
SChunks GoodPack()
{
    SChunks c;
    c["MAHeader"] = Bytes(20, 0);
    // The version is a float at offset 16, the last four of the header's 20 bytes.
    PutF(c["MAHeader"], 16, 1.0f);
    Bytes action(40, 0);
    Text(action, 0, "walk");
    // Offset 32 holds the number of tracks and offset 36 the number of parameters, one of each
    // here.
    Put16(action, 32, 1);
    Put16(action, 36, 1);
    c["MAActions"] = action;
    Bytes bone(6, 0);
    // Two keys for this track. Its name index at offset 0 stays 0, which is "Chest" in
    // MABoneNames.
    Put16(bone, 2, 2);
    c["MABones"] = bone;
    Bytes keys(64, 0);
    // Each key takes 32 bytes and starts with its frame number, so this makes the second key frame
    // 3 while the first stays at frame 0.
    Put16(keys, 32, 3);
    PutF(keys, 8, 10);   // RotX of frame 0
    c["MAKeyFrames"] = keys;
    Bytes names(64, 0);
    Text(names, 0, "Chest");
    Text(names, 32, "Head");
    c["MABoneNames"] = names;
    Bytes param(72, 0);
    Text(param, 0, "FrameTime");
    c["MAParams"] = param;
    c["MAParamData"] = Bytes(4, 0);
    PutF(c["MAParamData"], 0, 0.05f);
    Bytes alias(34, 0);
    // The number is an index into MABoneNames and not a bone of the skeleton: 1 is "Head", which
    // the model resolves to its bone 2, "Head+1".
    Put16(alias, 0, 1);
    Text(alias, 2, "Neck");
    c["MAAliases"] = alias;
    // 196 bytes are 64 for the first text, 32 two-byte bone name indexes, a four-byte factor and
    // 64 for the second text.
    Bytes zone(196, 0);
    Text(zone, 0, "Head");
    Put16(zone, 64, 1);
    // Unused slots need -1, because a zero would mean name 0 and add Chest to the zone.
    for (int k = 1; k < 32; k++)
        Put16(zone, 64 + 2 * k, -1);
    PutF(zone, 128, 2.0f);
    Text(zone, 132, "Head");
    c["MAAliasGroups"] = zone;
    return c;
}

Bytes Pack(const SChunks& c)
{
    CPackWriter w;
    for (const auto& e : c)
        w.mfAdd(e.first, e.second.data(), e.second.size(), PACK_PLAIN);
    return w.mfBuild();
}
} // namespace

class AnimPack : public CAnimTest
{
protected:
    CTempDir mDir{ "norva-nma-" };
    int mfLoad(const SChunks& c)
    {
        std::string path = mDir / "set.nma";
        Bytes b = Pack(c);
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(b.data(), 1, b.size(), f);
        // The file must be closed before it is loaded, so that all its bytes are written out.
        fclose(f);
        delete mpSet;
        mpSet = new CMAnimation;
        mpSet->mpOwner = &mModel;
        mModel.mpAnim = mpSet;
        // Aliases and zones are kept in the model and not in the set, so a new set alone would
        // leave those of the previous load in place.
        mModel.mAliases.clear();
        mModel.mZones.clear();
        return mpSet->mfLoadPack(path.c_str());
    }
};

TEST_F(AnimPack, AGoodPackBuildsItsPieces)
{
    ASSERT_EQ(mfLoad(GoodPack()), 1);
    SAnimAction* a = mpSet->mfFindAction("walk");
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->mfFindParam("FrameTime")->mValue.f, 0.05f);
    ASSERT_GT(a->mTracks.size(), 1u);
    ASSERT_NE(a->mTracks[1], nullptr);
    EXPECT_EQ(a->mTracks[1]->mKeys.size(), 5u);   // 0, gap keys 1-2, 3, closing
    // The file's RotX of 10 is stored with its sign turned.
    EXPECT_FLOAT_EQ(a->mTracks[1]->mKeys[0].mAngles[0], -10);
    ASSERT_EQ(mModel.mAliases.size(), 1u);
    EXPECT_EQ(mModel.mAliases[0].mnBone, 2);
    ASSERT_EQ(mModel.mZones.size(), 1u);
    EXPECT_EQ(mModel.mZones[0].mnType, 3);
    EXPECT_EQ(mModel.mZones[0].mBones, std::vector<int>{ 2 });
}

TEST_F(AnimPack, MalformedChunksAreRefused)
{
    struct SRow
    {
        const char* what;
        std::function<void(SChunks&)> change;
        const char* message;
    };
    // Each row breaks one thing in an otherwise good pack, so the message shows which check
    // refused it. The size rows add or drop one byte, for example 41 bytes of actions where a
    // record takes 40. The run rows ask for more records than the chunk has, or start before it.
    // The zone factor row writes the bits of a NaN.
    const SRow rows[] = {
        { "short header", [](SChunks& c) { c["MAHeader"].resize(19); }, "Incorrect NMA file <" },
        { "version", [](SChunks& c) { PutF(c["MAHeader"], 16, 2.0f); }, "Incorrect NMA file <" },
        { "actions size", [](SChunks& c) { c["MAActions"].push_back(0); }, "Incorrect size of Actions in file <" },
        { "bones size", [](SChunks& c) { c["MABones"].push_back(0); }, "Incorrect size of Bones in file <" },
        { "keys size", [](SChunks& c) { c["MAKeyFrames"].push_back(0); }, "Incorrect size of Key Frames in file <" },
        { "names size", [](SChunks& c) { c["MABoneNames"].pop_back(); }, "Incorrect size of Bone Names in file <" },
        { "params size", [](SChunks& c) { c["MAParams"].pop_back(); }, "Incorrect size of Params in file <" },
        { "aliases size", [](SChunks& c) { c["MAAliases"].push_back(0); }, "Incorrect size of Aliases in file <" },
        { "groups size", [](SChunks& c) { c["MAAliasGroups"].pop_back(); }, "Incorrect size of AliasGroups in file <" },
        { "track run", [](SChunks& c) { Put16(c["MAActions"], 32, 2); }, "Incorrect Actions in file <" },
        { "parameter run", [](SChunks& c) { Put16(c["MAActions"], 38, -1); }, "Incorrect Actions in file <" },
        { "action name", [](SChunks& c) { memset(&c["MAActions"][0], 'a', 32); }, "Incorrect Actions in file <" },
        { "bone name index", [](SChunks& c) { Put16(c["MABones"], 0, 2); }, "Incorrect Bones in file <" },
        { "key run", [](SChunks& c) { Put16(c["MABones"], 2, 3); }, "Incorrect Bones in file <" },
        { "bone name", [](SChunks& c) { memset(&c["MABoneNames"][32], 'b', 32); }, "Incorrect Bone Names in file <" },
        { "parameter type", [](SChunks& c) { c["MAParams"][32] = 3; }, "Incorrect Params in file <" },
        { "value offset", [](SChunks& c) { Put32(c["MAParams"], 36, 1); }, "Incorrect Params in file <" },
        { "string value", [](SChunks& c) {
              // Type 2 is a string, and these four bytes have no terminating zero, so its end
              // cannot be found inside the chunk.
              c["MAParams"][32] = 2;
              c["MAParamData"] = Bytes{ 'a', 'b', 'c', 'd' };
          }, "Incorrect Params in file <" },
        { "alias bone", [](SChunks& c) { Put16(c["MAAliases"], 0, -1); }, "Incorrect Aliases in file <" },
        { "zone bone", [](SChunks& c) { Put16(c["MAAliasGroups"], 66, 9); }, "Incorrect AliasGroups in file <" },
        { "zone factor", [](SChunks& c) { Put32(c["MAAliasGroups"], 128, 0x7fc00000); }, "Incorrect AliasGroups in file <" },
    };
    for (const SRow& r : rows)
    {
        SCOPED_TRACE(r.what);
        SChunks c = GoodPack();
        r.change(c);
        mSys.mfClear();
        EXPECT_EQ(mfLoad(c), 0);
        EXPECT_TRUE(mSys.mfSaid(3, r.message)) << mSys.mfTextOf(3);
        // Nothing may be left behind, even when the fault is in a chunk other than the actions or
        // aliases.
        EXPECT_TRUE(mpSet->mActions.empty());
        EXPECT_TRUE(mModel.mAliases.empty());
    }
    // Frames outside 0..32767 and unknown bones are dropped one by one.
    SChunks c = GoodPack();
    // Without its second key the track has only key 0 and the closing key, so 2 keys instead of 5.
    Put16(c["MAKeyFrames"], 32, -5);
    // The alias and the zone both use name 1, so both lose their bone. The new name is as long as
    // "Head" and overwrites it fully. The load still succeeds, and a zone left with no bones is
    // not added.
    Text(c["MABoneNames"], 32, "Tail");
    mSys.mfClear();
    ASSERT_EQ(mfLoad(c), 1);
    EXPECT_EQ(mpSet->mActions[0]->mTracks[1]->mKeys.size(), 2u);
    EXPECT_TRUE(mSys.mfSaid(3, "Can't find bone 'Tail' for alias 'Neck'"));
    EXPECT_TRUE(mModel.mZones.empty());
}
