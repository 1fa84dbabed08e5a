// The text form of animation sets: key frames with their gaps and closing
// key, carried values, parameters, aliases and zones, and what is refused.
#include "AnimFixture.h"
#include <cmath>

// Compiles short animation scripts against the fixture's model and checks what they leave behind.
// Actions, tracks and parameters are read back from mpSet, aliases and zones from mModel, and the
// messages about refused input from mSys. Tracks are indexed by bone number, and in this model 0
// is Pelvis, 1 is Chest and 2 is the bone that answers to head. Each fixture test has to call
// mfCompile first, because the checks look at its result.
class AnimScript : public CAnimTest
{
protected:
    // Null both for a bone past the end of mTracks and for a bone within it that has no track, so
    // callers test the result before reading keys. A wrong action number throws from at() instead.
    const SAnimTrack* Track(int action, int bone)
    {
        const SAnimAction* a = mpSet->mActions.at(action);
        return bone < (int)a->mTracks.size() ? a->mTracks[bone] : nullptr;
    }
};

TEST_F(AnimScript, KeysFillGapsCarryValuesAndCloseTheTrack)
{
    // The last argument is the scale of translations: Trans = "1 2 3" at 2.0 becomes (-3 x 2, -1 x
    // 2, 2 x 2) = (-6, -2, 4). Key 3 leaves out RotY and Trans, so their values there can come
    // only from key 0.
    mfCompile(".StartScript\n.Action 'a' {\n Bone 'Pelvis' {\n"
              "  KeyFrame '0' { RotY = 5 EffectorNum = 1 Trans = \"1 2 3\" }\n"
              "  KeyFrame '3' { RotX = 10 EffectorNum = 2 Disable }\n }\n}\n.EndScript\n",
              2.0f);
    const SAnimTrack* t = Track(0, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->mKeys.size(), 5u);   // 0, two gap keys, 3, the closing key
    const SAnimKey& k0 = t->mKeys[0];
    EXPECT_FLOAT_EQ(k0.mAngles[1], 5);
    // (x, y, z) = (-TransZ, -TransX, TransY) times the scale.
    EXPECT_FLOAT_EQ(k0.mTrans[0], -6);
    EXPECT_FLOAT_EQ(k0.mTrans[1], -2);
    EXPECT_FLOAT_EQ(k0.mTrans[2], 4);
    EXPECT_EQ(k0.mnFlags & 0xff, 1u);
    for (int g : { 1, 2 })
    {
        // The 24 bytes from mAngles on, the size of six floats, are compared as raw memory: a gap
        // key is an exact copy, not a blend towards key 3.
        EXPECT_EQ(memcmp(&t->mKeys[g].mAngles, &k0.mAngles, 24), 0) << g;
        EXPECT_EQ(t->mKeys[g].mnFrame, 0) << "a gap key copies the key before it";
    }
    const SAnimKey& k3 = t->mKeys[3];
    EXPECT_FLOAT_EQ(k3.mAngles[0], -10);   // pitch = -RotX
    EXPECT_FLOAT_EQ(k3.mAngles[1], 5);     // carried from key 0
    EXPECT_FLOAT_EQ(k3.mTrans[0], -6);
    EXPECT_EQ(k3.mnFlags & 0xff, 3u);      // 1 | 2
    EXPECT_TRUE(k3.mnFlags & ANIMKEY_DISABLE);
    EXPECT_TRUE(k3.mnFlags & ANIMKEY_DEFINED);
    // Keys sit at the index of their frame, so the closing key is at 3 + 1 = 4. It repeats the
    // last written values and counts as defined, unlike a plain filler.
    EXPECT_EQ(memcmp(&t->mKeys[4].mAngles, &k3.mAngles, 24), 0);
    EXPECT_TRUE(t->mKeys[4].mnFlags & ANIMKEY_DEFINED);
}

TEST_F(AnimScript, ParametersByTheirWritten)
{
    // The spelling picks the type: a decimal point gives a float, plain or hex digits an int,
    // parentheses a string. A word after the string becomes the second name; without one, the
    // parameter's own name is used. The lone quote in 'Empty' yields an empty string.
    mfCompile(".StartScript\n.Action 'a' {\n Input {\n"
              "  Var 'FrameTime' = 0.05\n  Var 'Mask' = 0x1f\n  Var 'Count' = 12\n"
              "  Var 'Sound' ( \"step.wav\" Foot )\n  Var 'Empty' ( \" )\n }\n}\n.EndScript\n");
    SAnimAction* a = mpSet->mActions.at(0);
    struct { const char* name; int type; float f; int i; const char* s; const char* second; } rows[] = {
        { "FrameTime", ANIM_PARAM_FLOAT, 0.05f, 0, nullptr, "FrameTime" },
        { "Mask", ANIM_PARAM_INT, 0, 0x1f, nullptr, "Mask" },
        { "Count", ANIM_PARAM_INT, 0, 12, nullptr, "Count" },
        { "Sound", ANIM_PARAM_STRING, 0, 0, "step.wav", "Foot" },
        { "Empty", ANIM_PARAM_STRING, 0, 0, "", "Empty" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        SAnimParam* p = a->mfFindParam(r.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mnType, r.type);
        EXPECT_STREQ(p->mName2, r.second);
        // A row fills just the value column of its own type, so the branch must match the type
        // checked above.
        if (r.type == ANIM_PARAM_FLOAT)
            EXPECT_FLOAT_EQ(p->mValue.f, r.f);
        else if (r.type == ANIM_PARAM_INT)
            EXPECT_EQ(p->mValue.i, r.i);
        else
            EXPECT_STREQ(p->mValue.s, r.s);
    }
}

TEST_F(AnimScript, RefusedPiecesAreSkippedWithTheirMessages)
{
    // Tail is no bone of the model, frame 1 is given twice, 40000 is past the frame limit and nan
    // is no usable angle. Each of these loses its own piece and parsing goes on, while the wrong
    // version ends the script but keeps action 'a'.
    mfCompile(".Action 'before' { }\n.StartScript\n.Action 'a' {\n"
              " Bone 'Tail' { KeyFrame '0' { RotX = 1 } }\n"
              " Bone 'Chest' { KeyFrame '1' { RotX = 1 } KeyFrame '1' { RotX = 2 } KeyFrame '40000' { RotX = 3 }"
              " KeyFrame '2' { RotX = nan } }\n}\n"
              "Version = 2.0\n.Action 'after' { }\n.EndScript\n");
    ASSERT_EQ(mpSet->mActions.size(), 1u) << "nothing before .StartScript, nothing after a bad version";
    EXPECT_TRUE(mSys.mfSaid(5, "Bone <Tail> not found (Model: , Action: a)\n"));
    EXPECT_TRUE(mSys.mfSaid(5, "Duplicate KeyFrame 1 for bone 'Chest'"));
    EXPECT_TRUE(mSys.mfSaid(5, "Anim Script version (2.000000) must be 1.000000\n"));
    const SAnimTrack* t = Track(0, 1);
    ASSERT_NE(t, nullptr);
    // Frame 1 is the one key that survives: index 0 is the gap before it and index 2 the closing
    // key. Had frame 2 been kept, there would be four.
    ASSERT_EQ(t->mKeys.size(), 3u) << "frames past 32767 and non-numbers dropped";
    // RotX = 1 negated: of two keys with the same frame the first stays.
    EXPECT_FLOAT_EQ(t->mKeys[1].mAngles[0], -1);
    EXPECT_EQ(Track(0, 0), nullptr);
}

TEST_F(AnimScript, AliasesAndZones)
{
    // Inside a group an unknown bone or an empty Type costs that group alone, and the lines after
    // it are still read. A plain alias to an unknown bone is stricter: 'After' is never reached,
    // although Leg exists.
    mfCompile(".StartScript\nAliases {\n Alias 'Neck' = head\n Alias 'Weapon' = Chest\n"
              " Group { Alias = Head Bone = Head TakeDamage = 2.0 Type = Head }\n"
              " Group { Alias = Legs Bone = Leg TakeDamage = 0.5 Type = Legs }\n"
              " Group { Alias = Torso Bone = Chest Bone = Pelvis Type = Bodies }\n"
              " Group { Alias = Bad Bone = Wing Type = Body }\n"
              " Group { Alias = Other Bone = Pelvis Type = }\n"
              " Alias 'Lost' = Wing\n Alias 'After' = Leg\n}\n.EndScript\n");
    ASSERT_EQ(mModel.mAliases.size(), 2u) << "an alias to an unknown bone ends the block";
    EXPECT_STREQ(mModel.mAliases[0].mName, "Neck");
    EXPECT_EQ(mModel.mAliases[0].mnBone, 2) << "Head+1 answers to head";
    ASSERT_EQ(mModel.mZones.size(), 3u);
    EXPECT_EQ(mModel.mZones[0].mnType, 3);
    EXPECT_FLOAT_EQ(mModel.mZones[0].mfTakeDamage, 2.0f);
    EXPECT_EQ(mModel.mZones[1].mnType, 2);
    // 'Bodies' is not a known type name, yet the zone is kept with type -1; just a missing Type
    // drops it.
    EXPECT_EQ(mModel.mZones[2].mnType, -1);
    // Bones stay in the order written, Chest before Pelvis, not sorted by number.
    EXPECT_EQ(mModel.mZones[2].mBones, (std::vector<int>{ 1, 0 }));
    EXPECT_TRUE(mSys.mfSaid(3, "Can't find bone 'Wing'(Model: '')\n"));
    EXPECT_TRUE(mSys.mfSaid(3, "Missing 'Type' parameters in script for model <>\n"));
    EXPECT_TRUE(mSys.mfSaid(3, "Can't find bone 'Wing' for alias 'Lost' (Model: '')\n"));
}

TEST(ZoneTypes, ByName)
{
    // Case does not matter, and both "Legs" and "leg" are known, but "Bodies" is not accepted for
    // "body". Unknown names give -1, since 0 is a real type.
    struct { const char* name; int type; } rows[] = { { "Legs", 2 }, { "leg", 2 }, { "Hands", 1 }, { "HEAD", 3 },
                                                      { "body", 0 }, { "Bodies", -1 }, { "Arm", -1 } };
    for (const auto& r : rows)
        EXPECT_EQ(ZoneTypeForName(r.name), r.type) << r.name;
}

TEST_F(AnimScript, ZonesPastTenAreDropped)
{
    std::string s = ".StartScript\nAliases {\n";
    // Twelve groups, Z0 to Z11, so two are over the limit. Z0 to Z9 fill the ten places and Z10 is
    // the first one named in the message.
    for (int i = 0; i < 12; i++)
        s += " Group { Alias = Z" + std::to_string(i) + " Bone = Pelvis Type = Body }\n";
    mfCompile(s + "}\n.EndScript\n");
    EXPECT_EQ(mModel.mZones.size(), (size_t)NUM_DAMAGE_ZONES);
    EXPECT_TRUE(mSys.mfSaid(3, "More than 10 damage zones in model '' (zone 'Z10' dropped)\n"));
}
