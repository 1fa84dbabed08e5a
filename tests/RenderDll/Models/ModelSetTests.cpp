// The sample models the tool writes: every file loads through the model
// registry, the game's actions and aliases are there, the skins are in the
// effector script, the files are the same on every run, and the soldier's
// set loads the same from its text and its compiled form.
#include "MotionFixture.h"
#include "ModelSet.h"
#include "RenderDll/Common/Models/MAnimation.h"
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace
{
// Builds the sample model set from the manifest, writes it to the test folder and loads it back
// through the model registry, comparing the result with the manifest and with the tables of
// actions the game plays. Further tests compare the effector script and two builds byte for byte,
// and the soldier's animation set in its text and packed forms. The last fixture uses tiny
// hand-made sets to check how the list beside a model finds, shares and refuses them. Files must
// be written before mfLoad is called. ReadAll reads in binary, so line ends are kept, and returns
// an empty string for a file it cannot open.
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A parse error is recorded with EXPECT, as ASSERT cannot be used in a function that returns a
// value; the entries read so far are still returned.
std::vector<nmodel::SModelEntry> Manifest()
{
    std::vector<nmodel::SModelEntry> entries;
    std::string error;
    EXPECT_TRUE(nmodel::ReadManifest(ReadAll(NORVA_SOURCE_TREE "/tools/NorvaModel/models.txt"), entries, error))
        << error;
    return entries;
}

// The view weapon table: the action of each first-person model and the
// highest key frame played of it.
const struct { const char* model; const char* action; int last; } kViewActions[] = {
    { "pistol/pistol.nmd", "Pistol", 340 },         { "machinegun/machinegun.nmd", "machineGun", 100 },
    { "shotgun/shotgun.nmd", "Shotgun", 151 },      { "glauncher/glauncher.nmd", "GrenadeLauncher", 101 },
    { "rifle/rifle.nmd", "Rifle", 61 },             { "rlauncher/rlauncher.nmd", "rlauncher", 126 },
    { "hyperblaster/hyperblaster.nmd", "hyperblaster", 261 }, { "supersonic/supersonic.nmd", "supersonic", 101 },
    { "elektra/elektra.nmd", "Elektra", 101 },
};

// Frames count from 0, so an action played up to frame 340 needs at least 341. The ASSERTs leave
// only this helper: the caller goes on with its next action.
void ExpectAction(CRModelMotion* m, const char* name, int last)
{
    ASSERT_NE(m->mpAnim, nullptr) << m->mName;
    SAnimAction* a = m->mpAnim->mfFindAction(name);
    ASSERT_NE(a, nullptr) << m->mName << ": " << name;
    EXPECT_GE(a->mfFrameCount() - 1, last) << name;
    SAnimParam* ft = a->mfFindParam("FrameTime");
    ASSERT_NE(ft, nullptr) << name;
    EXPECT_EQ(ft->mnType, ANIM_PARAM_FLOAT);
    EXPECT_GT(ft->mValue.f, 0) << name;
}
} // namespace

class ModelSet : public CMotionTest
{
protected:
    // Read anew for each test while the fixture is constructed, so a test may copy or change
    // entries without affecting another.
    std::vector<nmodel::SModelEntry> mEntries = Manifest();
    void mfWriteSet()
    {
        for (const nmodel::SOutFile& f : nmodel::BuildModelSet(mEntries))
        {
            // Paths such as players/soldier.nmd have a folder in them, which must exist before the
            // file is written.
            std::filesystem::create_directories(std::filesystem::path(mDir / f.path).parent_path());
            mfWrite(f.path.c_str(), f.bytes);
        }
    }
};

TEST_F(ModelSet, EveryModelLoadsWithItsActionsAliasesAndZones)
{
    mfWriteSet();
    for (const nmodel::SModelEntry& e : mEntries)
    {
        SCOPED_TRACE(e.path);
        CRModelMotion* m = mfLoad(e.path.c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ((int)m->mBones.size(), (int)e.motion.bones.size());
        EXPECT_EQ(m->mAliases.size(), e.anim.aliases.size());
        EXPECT_EQ(m->mZones.size(), e.anim.zones.size());
        if (e.kind == "soldier" || e.kind == "player")
        {
            // At least three levels of detail: the model, its next and the one after.
            ASSERT_NE(m->mpNextLod, nullptr);
            EXPECT_NE(m->mpNextLod->mpNextLod, nullptr);
            EXPECT_EQ(m->mBones.size(), 14u);
            for (const char* alias : { "Neck", "Waist", "RightHip", "LeftHip", "Weapon" })
                EXPECT_GT(m->mfGetBoneByName(alias), 0) << alias;
            EXPECT_EQ(m->mZones.size(), 7u);
            EXPECT_FLOAT_EQ(m->mfGetBoneScale(m->mfGetBoneByName("Neck")), 2.0f);
            EXPECT_EQ(m->mfGetZoneType(m->mfGetBoneByName("Neck")), 3);
            // Weighted vertices may be in either list; it is enough that one of them is not empty.
            EXPECT_EQ(m->mBones[1].mJoints.size() + m->mBones[1].mShared.size() > 0, true) << "weighted waist";
            EXPECT_EQ(m->mBones[4].mEffectors.size(), 3u) << "a skin per damage level";
            for (const nmodel::SActionRange& r : nmodel::PlayerActions())
                ExpectAction(m, r.name, r.last);
        }
        if (e.kind == "hands")
        {
            int flash = m->mfGetBoneByName("WeapFlash");
            ASSERT_GT(flash, 0);
            // Zone numbers start at 0, so the flash bone must belong to some zone.
            EXPECT_GE(m->mfGetBoneZone(flash), 0);
        }
    }
    for (const auto& v : kViewActions)
    {
        SCOPED_TRACE(v.model);
        CRModelMotion* m = mfLoad(v.model);
        ASSERT_NE(m, nullptr);
        ExpectAction(m, v.action, v.last);
        EXPECT_GT(m->mfGetBoneByName("BarrelEnd"), 0);
    }
    // The players share the soldier's set.
    CRModelMotion* soldier = mfLoad("players/soldier.nmd");
    CRModelMotion* ron = mfLoad("players/ron.nmd");
    CRModelMotion* security = mfLoad("Security.nmd");
    // All three pointers are checked here because the next lines read through them.
    ASSERT_TRUE(soldier && ron && security);
    // The pointers themselves are compared: equal contents in separate copies would fail.
    // Security.nmd lies outside the players folder and must still reach the same set.
    EXPECT_EQ(soldier->mpAnim, ron->mpAnim);
    EXPECT_EQ(soldier->mpAnim, security->mpAnim);
    EXPECT_FALSE(mSys.mfSaid(3, "Can't")) << mSys.mfTextOf(3);
}

TEST_F(ModelSet, SkinsAreDefinedAndRunsGiveTheSameBytes)
{
    std::string script = ReadAll(NORVA_SOURCE_TREE "/Data/Effectors/Models.nes");
    EXPECT_EQ(script, nmodel::ModelEffectors(mEntries)) << "Data/Effectors/Models.nes is the tool's --effectors output";
    // A set, because bones and models repeat their skins and each name needs looking up just once.
    std::set<std::string> names;
    for (const nmodel::SModelEntry& e : mEntries)
    {
        names.insert(e.motion.defaultEffector);
        for (const nmodel::SBoxBone& b : e.motion.bones)
            names.insert(b.skins.begin(), b.skins.end());
    }
    for (const std::string& n : names)
        EXPECT_NE(script.find(".Effector '" + n + "'"), std::string::npos) << n;
    for (int k = 1; k <= 3; k++)
        EXPECT_NE(script.find(".Effector 'players/soldier_" + std::to_string(k) + "'"), std::string::npos);

    // The second build starts from a freshly read manifest, so neither parsing nor building may
    // depend on what ran before.
    auto a = nmodel::BuildModelSet(mEntries), b = nmodel::BuildModelSet(Manifest());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++)
    {
        EXPECT_EQ(a[i].path, b[i].path);
        // EXPECT_TRUE on the comparison keeps a failure from printing whole files; the path is
        // enough.
        EXPECT_TRUE(a[i].bytes == b[i].bytes) << a[i].path;
    }
    std::string dump = nmodel::DumpEntry(mEntries[0]);
    for (const char* line : { "bone 0 Pelvis parent -1", "alias Weapon = RightHand", "zone Head Head 2: Neck Head",
                              "action running_legs 0..30" })
        EXPECT_NE(dump.find(line), std::string::npos) << line;
}

TEST_F(ModelSet, TheSoldiersSetLoadsEqualFromTextAndPack)
{
    mfWriteSet();
    CRModelMotion* m = mfLoad("players/soldier.nmd");
    ASSERT_NE(m, nullptr);
    // Relies on the soldier being the first manifest entry, as the model loaded above has to own
    // the bones this description names.
    nmodel::SAnimDesc desc = mEntries[0].anim;
    // A string with a second name and an int join the float FrameTime, so all three parameter
    // types go through both forms.
    desc.actions[0].params.push_back({ "Sound", nmodel::PARAM_STRING, 0, 0, "step.wav", "Foot" });
    desc.actions[0].params.push_back({ "Mask", nmodel::PARAM_INT, 0, 0x30, "", "" });
    // Effector numbers only add up in the text form: the last key takes one.
    desc.actions[0].tracks[3].keys[1].flags = 0x800 | 0x200;
    desc.actions[0].tracks[3].keys.back().flags = 2;
    std::string text = nmodel::WriteNms(desc);
    mfWrite("set.nma", nmodel::WriteNma(desc));
    CMAnimation fromText, fromPack;
    for (CMAnimation* s : { &fromText, &fromPack })
    {
        // Both sets have the same owner and scale. The owner supplies the bones and receives the
        // aliases and zones, and a different scale would change the translations compared below.
        s->mpOwner = m;
        s->mfScale = 1.5f;
    }
    std::vector<char> buf(text.begin(), text.end());
    // The compiler takes a writable, zero-terminated buffer, which the string's own text is copied
    // into.
    buf.push_back(0);
    // Taken before the two loads, since the model already has aliases and zones from its own set.
    size_t aliases = m->mAliases.size(), zones = m->mZones.size();
    ASSERT_EQ(fromText.mfCompileScript(buf.data()), 1);
    ASSERT_EQ(fromPack.mfLoadPack((mDir / "set.nma").c_str()), 1);
    // Both loads append their aliases, even though the names are already there. Zones are appended
    // too but stop at the limit: with 7 to begin with, 7 + 2 x 7 = 21 is cut to 10.
    EXPECT_EQ(m->mAliases.size(), aliases + 2 * desc.aliases.size());
    EXPECT_EQ(m->mZones.size(), std::min<size_t>(NUM_DAMAGE_ZONES, zones + 2 * desc.zones.size()));
    ASSERT_EQ(fromText.mActions.size(), fromPack.mActions.size());
    for (size_t i = 0; i < fromText.mActions.size(); i++)
    {
        SAnimAction *x = fromText.mActions[i], *y = fromPack.mActions[i];
        SCOPED_TRACE(x->mName);
        EXPECT_STREQ(x->mName, y->mName);
        ASSERT_EQ(x->mParams.size(), y->mParams.size());
        for (size_t p = 0; p < x->mParams.size(); p++)
        {
            EXPECT_STREQ(x->mParams[p].mName, y->mParams[p].mName);
            EXPECT_STREQ(x->mParams[p].mName2, y->mParams[p].mName2);
            ASSERT_EQ(x->mParams[p].mnType, y->mParams[p].mnType);
            if (x->mParams[p].mnType == ANIM_PARAM_STRING)
                EXPECT_STREQ(x->mParams[p].mValue.s, y->mParams[p].mValue.s);
            else
                EXPECT_EQ(x->mParams[p].mValue.i, y->mParams[p].mValue.i);
        }
        ASSERT_EQ(x->mTracks.size(), y->mTracks.size());
        for (size_t t = 0; t < x->mTracks.size(); t++)
        {
            // A bone without keys has a null track; both forms must leave out the same bones.
            ASSERT_EQ(!x->mTracks[t], !y->mTracks[t]);
            if (!x->mTracks[t])
                continue;
            ASSERT_EQ(x->mTracks[t]->mKeys.size(), y->mTracks[t]->mKeys.size());
            // Whole keys are compared as memory, flags and frame numbers included. The size check
            // above must come first, or the shorter array would be read past its end.
            EXPECT_EQ(memcmp(x->mTracks[t]->mKeys.data(), y->mTracks[t]->mKeys.data(),
                             x->mTracks[t]->mKeys.size() * sizeof(SAnimKey)),
                      0)
                << "track " << t;
        }
    }
    // Equal sets could both have lost the flag, so it is looked up once directly. Gaps are filled,
    // which makes the frame number the index of the key, and track 3 of the description is bone 3
    // of the model.
    EXPECT_TRUE(fromText.mActions[0]->mTracks[3]->mKeys[desc.actions[0].tracks[3].keys[1].frame].mnFlags & 0x800);
}

// The animation list beside a model: the compiled form wins, sets are shared
// by name, a set that cannot be found leaves no trace, and list names stay
// inside the models folder.
class AnimList : public CMotionTest
{
protected:
    // One track, one alias, and an action name chosen by the caller, which tells later which file
    // a set was loaded from.
    nmodel::SAnimDesc Set(const char* action)
    {
        nmodel::SAnimDesc d;
        nmodel::SActionDesc a;
        a.name = action;
        a.tracks.push_back({ "Pelvis", { { 0, { 0, 0, 0 }, { 0, 0, 0 } }, { 4, { 0, 0, 0 }, { 1, 0, 0 } } } });
        d.actions.push_back(a);
        d.aliases = { { "Top", "Chest" } };
        return d;
    }
    void Text(const char* name, const std::string& s) { mfWrite(name, Bytes(s.begin(), s.end())); }
};

TEST_F(AnimList, PackBeforeScriptSharedSetsAndRefusedNames)
{
    Bytes nmd = TwoBoneModel().mfPack();
    mfWrite("a.nmd", nmd);
    mfWrite("b.nmd", nmd);
    mfWrite("c.nmd", nmd);
    // Both files share the base name but hold different actions, so the action found shows which
    // was read.
    mfWrite("set.nma", nmodel::WriteNma(Set("packed")));
    Text("set.nms", nmodel::WriteNms(Set("scripted")));
    Text("a.txt", "FileAnim = set.nms\n");
    // Differs from a.txt only in case, and must still find the set that is already loaded.
    Text("b.txt", "FileAnim = SET.nms\n");
    // One line for each refusal: a file that does not exist and a path that leaves the folder. The
    // alias line after them must still work.
    Text("c.txt", "FileAnim = missing.nma\nFileAnim = ../outside.nms\nFileAlias = set.nms\n");
    // The order matters: a loads the set and so gets its alias, while b finds it ready and gets
    // none.
    CRModelMotion* a = mfLoad("a.nmd");
    CRModelMotion* b = mfLoad("b.nmd");
    CRModelMotion* c = mfLoad("c.nmd");
    ASSERT_TRUE(a && b && c);
    ASSERT_NE(a->mpAnim, nullptr);
    EXPECT_NE(a->mpAnim->mfFindAction("packed"), nullptr) << "the pack is tried first";
    EXPECT_EQ(a->mpAnim, b->mpAnim) << "one set by its name";
    EXPECT_EQ(a->mAliases.size(), 1u);
    EXPECT_TRUE(b->mAliases.empty()) << "the set's aliases went to its first model";
    EXPECT_EQ(c->mpAnim, nullptr);
    EXPECT_EQ(CMAnimation::mfFind("missing.nma"), nullptr);
    EXPECT_TRUE(mSys.mfSaid(3, "leaves its folder (refused)"));
    EXPECT_EQ(c->mAliases.size(), 1u) << "an alias file gives aliases only";
    // Three models and four names, but one set: the failed names and the alias file add nothing to
    // the list.
    EXPECT_EQ(CMAnimation::mfCount(), 1);
    // a, b and c must not be used after this call.
    CModel::mfClearAll();
    EXPECT_EQ(CMAnimation::mfCount(), 0) << "clearing the models empties the sets";
}
