// The entity text of the sample levels: every block parses, and spawned as
// objects the blocks give the fields the level source wrote.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <strings.h>
#include <vector>
#include "ServerFixture.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/Game/GameObjects/Triggers.h"
#include "SampleLevel.h"

namespace {

// Spawns the sample levels' entity text block by block, the way a level load would, and compares
// the objects with tables of expected counts and fields. Each case sets the fixture up afresh,
// parses and spawns its level, then checks the objects by block number and the captured warnings
// by classname. SpawnedSomehow tells which classnames should have drawn a warning. A separate test
// compares the level files in two folders of a build, and runs when NORVA_BUILD is set.
struct SFieldCheck
{
    // Zero-based place of the block in the entity text, with worldspawn as 0. A block added
    // earlier in a level shifts the numbers after it.
    int         block;
    const char* classname;
    float       origin[3];
    float       angles[3];
    int         spawnflags;
    // Null means the targetname is not checked, not that it must be absent.
    const char* targetname;
};

struct SLevelCase
{
    const char*                level;
    // Counts worldspawn too.
    int                        blocks;
    // A count of 0 asserts that the level has no such object.
    std::map<std::string, int> counts;   // objects per classname, of a few
    std::vector<SFieldCheck>   fields;
};

// Looks in the three places a classname can come from: the object registry, the item table and the
// spawn function table. The last is searched without regard to case and ends at an entry with a
// null classname.
bool SpawnedSomehow(const char* classname)
{
    if (GetSObjectRegistry()->mfGetCanonicalName(classname) || FindItemByClassname(classname))
        return true;
    for (const SSpawnFunction* f = SpawnFunctionTable; f->classname; f++)
        if (!strcasecmp(f->classname, classname))
            return true;
    return false;
}

class SampleLevels : public ServerTest {};

TEST_F(SampleLevels, EntityTextParsesAndSpawnsItsFields)
{
    // Shared by the four arena cases, so these blocks must keep their numbers in each of them;
    // entities for one game type have to come after block 18.
    const std::vector<SFieldCheck> arenaFields = {
        // A door turns its angle into its move direction at spawn.
        {3, "func_door", {0, 0, 0}, {0, 0, 0}, 0, "ndoor"},
        {6, "func_rotating", {0, 0, 348}, {0, 0, 0}, 5, nullptr},
        {7, "trigger_jumppad", {0, 0, 0}, {0, 0, 0}, 0, nullptr},   // "mangle" is the pad's launch
        {18, "info_player_deathmatch", {256, -620, 8}, {0, 90, 0}, 0, nullptr},
    };
    const SLevelCase cases[] = {
        {"box", 8, {{"info_player_deathmatch", 2}, {"light", 1}, {"item_health", 1}},
         {{2, "info_player_deathmatch", {128, 0, 8}, {0, 180, 0}, 0, nullptr},
          {3, "info_player_start", {0, -128, 8}, {0, 0, 0}, 0, nullptr}}},
        {"gym", 18, {{"info_player_deathmatch", 4}, {"light", 3}, {"func_door", 1}},
         {{2, "func_door", {0, 0, 0}, {0, 0, 0}, 0, "gymdoor"},
          {7, "info_player_start", {0, -300, 8}, {0, 90, 0}, 0, nullptr}}},
        {"arena_dm", 75, {{"info_player_deathmatch", 8}, {"light", 8}, {"team_CTF_blueflag", 0}, {"team_cpoint", 0}},
         arenaFields},
        {"arena_ctf", 77, {{"team_CTF_blueflag", 1}, {"team_CTF_redflag", 1}, {"item_assault", 0}}, arenaFields},
        {"arena_dom", 78, {{"team_cpoint", 3}, {"team_CTF_redflag", 0}}, arenaFields},
        {"arena_as", 78, {{"item_assault", 1}, {"team_CTF_blueflag", 1}}, arenaFields},
    };
    for (const SLevelCase& c : cases) {
        SCOPED_TRACE(c.level);
        // The test framework has already called SetUp once. Calling it per level gives each one an
        // empty object table with a new world object in slot 0.
        SetUp();
        // The capture lasts for the whole test, and the warning count below must cover one level.
        mSys.mfClear();
        gServer.mnState = 1;   // loading
        std::string text = SampleLevelEntities(c.level);
        ASSERT_FALSE(text.empty()) << "sample level missing";

        CEntityDictionary d;
        std::vector<CSObject*> objects;
        std::map<std::string, int> counts;
        // A set, because a classname that occurs several times is still noted once.
        std::set<std::string> unspawned;
        for (const char* p = text.c_str(); (p = CSObject::mfParse(&d, p));) {
            // Block 0 fills the world object that SetUp made; the later blocks get objects of
            // their own.
            CSObject* o = objects.empty() ? gServer.mpObjects[0] : gServer.mfSpawnObjectByName(d.mszClassname);
            ASSERT_NE(o, nullptr);
            // Keys go in before the spawn, which works from them, as the door does with its angle.
            o->mfApplyMapKeys(&d);
            o->mfSpawn();
            objects.push_back(o);
            counts[d.mszClassname]++;
            // The world was not spawned by name, so it is left out.
            if (objects.size() > 1 && !SpawnedSomehow(d.mszClassname)) {
                unspawned.insert(d.mszClassname);
                EXPECT_STREQ(o->mfGetType()->mpName, "CSObject") << d.mszClassname;
            }
        }
        EXPECT_EQ(std::string(gEntityParseError), "");
        EXPECT_EQ((int)objects.size(), c.blocks);
        EXPECT_STREQ(objects[0]->classname, "worldspawn");
        // Indexing the map gives 0 for a classname that never occurred, which is what the zero
        // counts rely on.
        for (const auto& [name, n] : c.counts)
            EXPECT_EQ(counts[name], n) << name;
        for (const SFieldCheck& f : c.fields) {
            ASSERT_LT(f.block, (int)objects.size());
            CSObject* o = objects[f.block];
            EXPECT_STREQ(o->classname, f.classname) << f.block;
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(o->origin[i], f.origin[i]) << f.classname << " origin " << i;
                EXPECT_EQ(o->angles[i], f.angles[i]) << f.classname << " angles " << i;
            }
            EXPECT_EQ(o->spawnflags, f.spawnflags) << f.classname;
            // The pad's angles stay zero, so its direction is checked in the field that holds it.
            if (!strcmp(f.classname, "trigger_jumppad")) {
                const float* launch = static_cast<CS_JumpPad_Trigger_Object*>(o)->launch_angles;
                EXPECT_EQ(launch[0], 50);
                EXPECT_EQ(launch[1], 90);
            }
            if (f.targetname) {
                EXPECT_STREQ(o->targetname, f.targetname);
            }
        }
        // Warnings: one note per classname that nothing spawns, nothing else.
        std::string expected;
        std::vector<std::string> inOrder;
        for (const SPrinted& pr : mSys.mPrinted)
            if (pr.level == 3)
                inOrder.push_back(pr.text);
        // Equal sizes, with each distinct name's note found below, leave no room for another
        // warning.
        EXPECT_EQ(inOrder.size(), unspawned.size()) << mSys.mfTextOf(3);
        for (const std::string& name : unspawned)
            EXPECT_TRUE(mSys.mfSaid(3, ("Unknown classname " + name + ": spawned as a plain object\n").c_str()))
                << name;
        TearDown();
    }
    // The loop ended with a TearDown, so the fixture is set up again for the framework's own.
    SetUp();
}

} // namespace

// The game's Data/Maps holds the levels a player picks and nothing else:
// the levels the tests play are built into the tests' Data/Maps, which
// holds the shipped ones as well.
TEST(ShippedLevels, DataMapsHoldsThePlayersLevelsAndTheTestsHoldTheirOwn)
{
    const char* build = getenv("NORVA_BUILD");
    if (!build)
        GTEST_SKIP() << "NORVA_BUILD names no build";
    // With the error code a missing folder gives an empty set instead of an exception, and the
    // comparisons then fail. The stem drops the extension, so "gym.nlv" becomes "gym".
    auto levels = [](const std::string& folder) {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (e.path().extension() == ".nlv")
                names.insert(e.path().stem().string());
        return names;
    };
    const std::set<std::string> shipped = { "arena_as", "arena_ctf", "arena_dm", "arena_dom",
                                            "metro",    "metro_ctf", "metro_dom" };
    // Exact equality: an extra level in the players' folder fails as well as a missing one. The
    // tests' folder below may hold more than the names listed.
    EXPECT_EQ(levels(std::string(build) + "/Data/Maps"), shipped);
    const std::set<std::string> tests = levels(std::string(build) + "/tests/Data/Maps");
    for (const char* name : { "arena_dm", "metro", "box", "gym", "onespot", "ctf_line", "navlab", "effects", "outdoor" })
        EXPECT_TRUE(tests.count(name)) << name << " is not among the tests' levels";
}
