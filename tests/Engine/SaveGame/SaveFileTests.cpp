// Save files in process: the server's file read and checked line by line,
// the object file checked block by block, folder names, the objects of a
// save stored into the table, and a save written through a fresh folder.
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "ServerFixture.h"
#include "TempDir.h"
#include "TestFile.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/ServerSave.h"

namespace {

namespace fs = std::filesystem;

// The lines of a good "CServer.sve" of two areas joined once.
std::vector<std::string> GoodLines()
{
    // By index: 0 holds the version, 2 the game type, 5 the level, 6 the area count, 7 the area
    // matrix, 8 the server time, 9 the level time, 10 the number of light styles, 11 to 16 the
    // styles, 17 the reference-map flag, and the variables follow. The tests below change or cut
    // lines by these numbers, so a line added here shifts them too.
    return { "2", "Custom", "DM", "None", "0", "box", "2", "0 1 1 0 ", "12.500000", "11.500000", "6", "abc", "", "",
             "", "", "mmnn", "1", "g_weaponsStay 1", "sv_ScoreRed 3 4" };
}

// Gives the text of the first count lines, each ended by a newline, which is how a file cut
// between two lines looks. A count of 0 gives an empty text, and one past the end gives the whole
// file.
std::string Join(const std::vector<std::string>& lines, size_t count)
{
    std::string t;
    for (size_t i = 0; i < count && i < lines.size(); i++)
        t += lines[i] + "\n";
    return t;
}

std::string Join(const std::vector<std::string>& lines) { return Join(lines, lines.size()); }

// Swaps one line for another and keeps the number of lines, so whatever follows stays at its
// place. The index is not checked and must lie inside GoodLines().
std::string WithLine(size_t index, const std::string& line)
{
    std::vector<std::string> l = GoodLines();
    l[index] = line;
    return Join(l);
}

// Reads the bytes unchanged, line ends included. A file that cannot be opened gives an empty text
// instead of an error, so a missing file shows up in the comparison that follows.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(SaveFile, AGoodServerFileGivesItsRecord)
{
    SServerSave s;
    std::string why;
    ASSERT_TRUE(ParseServerSave(Join(GoodLines()), &s, &why)) << why;
    EXPECT_EQ(s.mGameType, "DM");
    EXPECT_EQ(s.mLevel, "box");
    ASSERT_EQ(s.mnAreas, 2);
    // Two areas need 2 x 2 numbers, stored row by row: entries 1 and 2 are the two directions of
    // the one join and must agree.
    EXPECT_EQ(s.mPortals, (std::vector<int>{ 0, 1, 1, 0 }));
    EXPECT_FLOAT_EQ(s.mTime, 12.5f);
    EXPECT_FLOAT_EQ(s.mLevelTime, 11.5f);
    // Styles 0 and 5 set: six lines, the four between them empty.
    EXPECT_EQ(s.mStyles, (std::vector<std::string>{ "abc", "", "", "", "", "mmnn" }));
    EXPECT_EQ(s.mbReferenceMap, 1);
    ASSERT_EQ(s.mVariables.size(), 2u);
    EXPECT_EQ(s.mVariables[1].mName, "sv_ScoreRed");
    // The name ends at the first blank; the rest of the line, blanks included, is the value.
    EXPECT_EQ(s.mVariables[1].mValue, "3 4");
    // CR LF line ends read the same.
    std::string crlf;
    // The styles are compared because they are plain text: a carriage return left on a line would
    // turn "abc" into another string and make the empty styles non-empty, where a number might
    // still parse.
    for (const std::string& l : GoodLines())
        crlf += l + "\r\n";
    SServerSave t;
    ASSERT_TRUE(ParseServerSave(crlf, &t, &why)) << why;
    EXPECT_EQ(t.mStyles, s.mStyles);
}

// Each case spoils a single line of the good file, so the refusal can be put down to that line.
// The reason is a part of the message, which also proves that the right check refused it and not a
// later one.
TEST(SaveFile, BrokenServerFilesAreRefusedWithTheirReason)
{
    struct SCase
    {
        const char* what;
        std::string text;
        const char* reason;
    };
    // The matrix cases are kept apart on purpose. "0 -1 -1 0" is symmetric, so its sign alone can
    // refuse it, while "0 1 0 0" has good numbers but joins area 0 to 1 and not 1 to 0. Three
    // numbers are too few for two areas and five are too many.
    const SCase cases[] = {
        { "version 1", WithLine(0, "1"), "version" },
        { "no version", WithLine(0, "two"), "no version" },
        { "level with a parent step", WithLine(5, "../box"), "plain name" },
        { "level in a folder", WithLine(5, "maps/box"), "plain name" },
        { "no level", WithLine(5, ""), "plain name" },
        { "negative area count", WithLine(6, "-1"), "area count" },
        { "too many areas", WithLine(6, "5000"), "area count" },
        { "short matrix", WithLine(7, "0 1 1"), "n x n" },
        { "long matrix", WithLine(7, "0 1 1 0 7"), "more area" },
        { "negative connection", WithLine(7, "0 -1 -1 0"), "n x n" },
        { "one-sided connection", WithLine(7, "0 1 0 0"), "symmetric" },
        { "NaN server time", WithLine(8, "nan"), "server time" },
        { "infinite level time", WithLine(9, "inf"), "level time" },
        { "300 light styles", WithLine(10, "300"), "light style count" },
        { "negative light styles", WithLine(10, "-2"), "light style count" },
        { "no reference-map flag", WithLine(17, "yes"), "reference map" },
    };
    for (const SCase& c : cases) {
        SServerSave s;
        std::string why;
        EXPECT_FALSE(ParseServerSave(c.text, &s, &why)) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
    SServerSave s;
    std::string why;
    ASSERT_FALSE(ParseServerSave(WithLine(0, "1"), &s, &why));
    // The version is stored in the record even when it is the cause of the refusal, so a caller
    // can still tell which version the file has.
    EXPECT_EQ(s.mnVersion, 1);
    // Cut after any line before the variables: refused, never read past.
    std::vector<std::string> lines = GoodLines();
    // 11 lines up to the style count, 6 styles and the reference-map flag make 18, so 0 to 17
    // lines are too few.
    for (size_t n = 0; n < 18; n++) {
        EXPECT_FALSE(ParseServerSave(Join(lines, n), &s, &why)) << "cut after line " << n;
        // For the empty text just the refusal is checked, not its wording.
        if (n)
            EXPECT_NE(why.find("ends after line"), std::string::npos) << n << ": " << why;
    }
    // The variables are optional: a file that ends right after the flag is complete.
    EXPECT_TRUE(ParseServerSave(Join(lines, 18), &s, &why)) << why;
}

TEST(SaveFile, ObjectFilesNeedWholeBlocksAndAWorld)
{
    CCaptureSystem sys;
    // The object type marks the world here; a thing's block alone, as tested below, does not pass
    // for one.
    const std::string world = "{\n \"classname\" \"worldspawn\"\n \"ObjectType\" \"6\"\n}\n";
    const std::string thing = "{\n \"classname\" \"thing\"\n \"s.Id\" \"20\"\n}\n";
    std::string why;
    EXPECT_TRUE(CheckSavedObjects(world + thing, &why)) << why;
    EXPECT_FALSE(CheckSavedObjects(thing, &why));
    EXPECT_NE(why.find("no world block"), std::string::npos) << why;
    // Takes off the last three characters, the newline, the closing brace and its newline, so the
    // second block ends after a whole value but is never closed. The blocks are counted from 1,
    // the world being the first.
    EXPECT_FALSE(CheckSavedObjects(world + thing.substr(0, thing.size() - 3), &why));
    EXPECT_NE(why.find("block 2"), std::string::npos) << why;
    EXPECT_FALSE(CheckSavedObjects("", &why));
    // Unlike the 20 above, these are refused, and the message repeats the number as the file
    // spells it, even when it is no number at all.
    for (const char* num : { "5000", "-3", "1024", "x" }) {
        std::string bad = world + "{\n \"classname\" \"thing\"\n \"s.Id\" \"" + num + "\"\n}\n";
        EXPECT_FALSE(CheckSavedObjects(bad, &why)) << num;
        EXPECT_NE(why.find(std::string("the number ") + num), std::string::npos) << why;
    }
}

// A user name is rewritten, not refused. In "../../x" the leading dot and both slashes become
// underscores, giving "_._.._x": the inner dots may stay because no separator is left to make a
// parent step of them. Control characters are replaced as well, the length is cut to 255, and an
// empty name stays empty.
TEST(SaveFile, UserNamesBecomeOneFolderComponent)
{
    const struct
    {
        std::string name, folder;
    } cases[] = {
        { "Ann", "Ann" },
        { "../../x", "_._.._x" },
        { "a/b\\c", "a_b_c" },
        { ".hidden", "_hidden" },
        { std::string("t\x01\n", 3), "t__" },
        { std::string(300, 'n'), std::string(255, 'n') },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaveFolderComponent(c.name.c_str()), c.folder) << c.name;
    // A level name is never rewritten, in contrast to a user name: one with a separator, a colon
    // or a parent step is turned down.
    for (const char* bad : { "", ".", "..", "../box", "a/b", "a\\b", "c:box", std::string(64, 'x').c_str() })
        EXPECT_FALSE(IsPlainLevelName(bad)) << bad;
    EXPECT_TRUE(IsPlainLevelName("arena_dm"));
}

class SaveObjects : public ServerTest {};

// A loaded game's objects: the world keeps slot 0, numbers outside the
// table and taken slots drop their object, a player record stays bound
// only in its client's own slot, new objects get ids and slots after the
// loaded ones.
TEST_F(SaveObjects, LoadedObjectsTakeTheirSavedSlotsOnly)
{
    // Eight blocks, of which four are to survive: the world, Ann in slot 1, the first thing of
    // slot 20 and the impostor in slot 21. The second thing of slot 20, the numbers 5000 and -3
    // and the thing without a number are dropped.
    const std::string text =
        "{\n \"classname\" \"worldspawn\"\n \"ObjectType\" \"6\"\n \"global_id\" \"1\"\n}\n"
        "{\n \"classname\" \"player\"\n \"s.Id\" \"1\"\n \"ps->numObj\" \"1\"\n \"ps->mName\" \"Ann\"\n"
        " \"client\" \"0 0\"\n \"global_id\" \"40\"\n}\n"
        "{\n \"classname\" \"thing\"\n \"s.Id\" \"20\"\n \"targetname\" \"first\"\n \"global_id\" \"50\"\n}\n"
        "{\n \"classname\" \"thing\"\n \"s.Id\" \"20\"\n \"targetname\" \"second\"\n \"global_id\" \"51\"\n}\n"
        "{\n \"classname\" \"thing\"\n \"s.Id\" \"5000\"\n \"global_id\" \"60\"\n}\n"
        "{\n \"classname\" \"thing\"\n \"s.Id\" \"-3\"\n}\n"
        "{\n \"classname\" \"thing\"\n \"global_id\" \"70\"\n}\n"
        "{\n \"classname\" \"impostor\"\n \"s.Id\" \"21\"\n \"ps->numObj\" \"21\"\n \"client\" \"1 0\"\n"
        " \"global_id\" \"45\"\n \"owner\" \"40\"\n}\n";
    // Empties the table first, so that the objects counted below can only come from the text.
    gServer.mfFreeAllObjects();
    gServer.mfLoadObjects(text.c_str(), nullptr);
    ASSERT_NE(gServer.mpObjects[0], nullptr);
    EXPECT_EQ(gServer.mpObjects[0]->ObjectType, 6);
    CSObject* ann = gServer.mpObjects[1];
    ASSERT_NE(ann, nullptr);
    // Client 0 owns slot 1, one above its own number, so Ann is bound to it again in both
    // directions.
    EXPECT_EQ(ann->client, &mClients[0]);
    EXPECT_EQ(mClients[0].mpPlayer, ann->ps);
    ASSERT_NE(gServer.mpObjects[20], nullptr);
    EXPECT_STREQ(gServer.mpObjects[20]->targetname, "first");
    CSObject* impostor = gServer.mpObjects[21];
    ASSERT_NE(impostor, nullptr);
    // Its block claims client 1, but slot 21 is not that client's slot: the object is kept and the
    // binding is not.
    EXPECT_EQ(impostor->client, nullptr);
    EXPECT_EQ(mClients[1].mpPlayer, nullptr);
    EXPECT_EQ(impostor->owner, ann);   // references resolved through the saved ids
    int stored = 0;
    for (CSObject* o : gServer.mpObjects)
        stored += o != nullptr;
    EXPECT_EQ(stored, 4);
    // One more than the highest slot in use, 21, with the gaps between counted in.
    EXPECT_EQ(gServer.num_objects, 22);
    // The highest id among the objects kept, which hold 1, 40, 50 and 45. The 51, 60 and 70 of the
    // dropped blocks do not count, so the next object gets 51.
    EXPECT_EQ(gServer.global_id_counter, 50);
    // The next object gets a free slot and an id no loaded object holds.
    CSObject* fresh = gServer.mfSpawnObjectByName("thing");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->s.Id, 20);
    EXPECT_NE(fresh->s.Id, 21);
    EXPECT_GT(fresh->s.Id, gServer.mnMaxClients);
    EXPECT_EQ(fresh->global_id, 51);
    // The load pointed client 0 at Ann's player state; the pointers are cleared so that the client
    // does not refer to her object once the table is emptied.
    mClients[0].mpPlayer = mClients[0].mpCurPlayer = nullptr;
}

TEST_F(SaveObjects, TheFreeListHoldsTheEmptySlotsAboveTheClients)
{
    for (int slot : { 3, 4, 7 }) {
        CSObject* o = new CSObject();
        o->s.Id = slot;
        gServer.mpObjects[slot] = o;
    }
    gServer.mfRebuildFreeList();
    // The list holds the taken slots first, 3, 4 and 7, and from mnFreeTop on the empty ones in
    // rising order: 5, 6, 8 and so on. So the entry at mnFreeTop is the lowest empty slot.
    EXPECT_EQ(gServer.mnFreeTop, 3);
    EXPECT_EQ(gServer.mFreeList[0], 3);
    EXPECT_EQ(gServer.mFreeList[2], 7);
    EXPECT_EQ(gServer.mFreeList[3], 5);
    EXPECT_EQ(gServer.mFreeList[4], 6);
    EXPECT_EQ(gServer.mFreeList[5], 8);
    // Counts the whole list, taken slots included; just slot 0 and the clients' slots are left
    // out.
    EXPECT_EQ(gServer.mnFreeCount, MAX_OBJECTS - gServer.mnMaxClients - 1);
}

TEST_F(SaveObjects, ASaveWritesTheServerFileAndReplacesTheSlotWhole)
{
    CCaptureSystem sys;
    CTempDir dir("norva-save-");
    gServerEventHeap.mfInit(64);
    snprintf(gServer.mName, sizeof gServer.mName, "box");
    gServer.mTime = 7.25f;
    gPrGlobals.time = 6.5f;
    gServer.lightstyles[0] = "abc";
    gServer.lightstyles[5] = "mmnn";
    // Static, so that the variables outlive the test once they are registered.
    static CVariable saved = { "jtest_saved", "0", VF_SAVEGAME };
    static CVariable notSaved = { "jtest_unsaved", "0", 0 };
    saved.mfRegister();
    notSaved.mfRegister();
    // The server file keeps one variable to a line, so a line break in a value would split it; the
    // save writes a blank in its place, as checked below.
    SetVariable("jtest_saved", "line\none");
    gServer.mpObjects[0]->ObjectType = 6;
    CSObject* thing = mfSpawn("thing");
    ASSERT_NE(thing, nullptr);
    const int id = thing->s.Id;
    thing->targetname = "say \"hi\"\\n";   // a quote and a backslash pair in a pooled text

    const std::string slot = dir / "slot3";
    fs::create_directories(slot);
    // A file from an earlier save of the slot. It has to be gone afterwards, because the slot is
    // replaced as a folder and not file by file.
    WriteFile(slot + "/stale.txt", "old");
    ASSERT_TRUE(WriteSaveSlot(slot));
    EXPECT_FALSE(fs::exists(slot + "/stale.txt"));
    EXPECT_FALSE(fs::exists(slot + ".new"));
    EXPECT_FALSE(fs::exists(slot + ".old"));
    SServerSave s;
    std::string why;
    ASSERT_TRUE(ParseServerSave(ReadText(slot + "/CServer.sve"), &s, &why)) << why;
    EXPECT_EQ(s.mLevel, "box");
    EXPECT_FLOAT_EQ(s.mTime, 7.25f);
    EXPECT_FLOAT_EQ(s.mLevelTime, 6.5f);
    EXPECT_EQ(s.mStyles, (std::vector<std::string>{ "abc", "", "", "", "", "mmnn" }));
    bool found = false;
    for (const SSavedVariable& v : s.mVariables) {
        EXPECT_NE(v.mName, "jtest_unsaved");
        if (v.mName == "jtest_saved") {
            found = true;
            EXPECT_EQ(v.mValue, "line one");
        }
    }
    EXPECT_TRUE(found);
    // The object's text stays one value and reads back as it was.
    const std::string objects = ReadText(slot + "/CSObjects.map");
    EXPECT_TRUE(CheckSavedObjects(objects, &why)) << why;
    // Inside the file a double quote would end the value, so it is written as an apostrophe, and
    // the backslash is doubled. Loading halves the backslash again but leaves the apostrophes, so
    // the text comes back as say 'hi' with its backslash and n.
    EXPECT_NE(objects.find("\"targetname\" \"say 'hi'\\\\n\""), std::string::npos) << objects;
    gServer.mfFreeAllObjects();
    gServer.mfLoadObjects(objects.c_str(), nullptr);
    ASSERT_NE(gServer.mpObjects[id], nullptr);
    EXPECT_STREQ(gServer.mpObjects[id]->targetname, "say 'hi'\\n");
    // gServer and the variables are shared by the whole test program, so what was set here is put
    // back.
    SetVariable("jtest_saved", "0");
    gServer.lightstyles[0] = gServer.lightstyles[5] = nullptr;
}

// A loaded item is never spawned: loading registers it as its spawn did.
TEST_F(SaveObjects, ALoadedItemIsOnTheLevelsItemListAgain)
{
    CCaptureSystem sys;
    gServer.mnState = 1;
    CSObject* item = mfSpawn("item_health");
    ASSERT_NE(item, nullptr);
    item->mfSpawn();
    gServer.mnState = 2;
    gServer.mpObjects[0]->ObjectType = 6;
    CTempDir dir("norva-save-");
    char* text = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&text, &len);
    for (int i = 0; i < gServer.num_objects; i++)
        if (gServer.mpObjects[i])
            gServer.mpObjects[i]->mfSaveObject(f, dir.mfPath().c_str());
    // The stream sets text and len for good when it is closed, so they are read after this; the
    // buffer then belongs to the caller and is released with free().
    fclose(f);
    const std::string objects(text, len);
    free(text);
    const int id = item->s.Id;
    gServer.mfFreeAllObjects();
    // Freeing the objects must take the item off the list; otherwise the check at the end could
    // pass on the old entry and not on what the load did.
    EXPECT_TRUE(!gItemList.mfIsSetUp() || gItemList.mfIsEmpty());
    gServer.mfLoadObjects(objects.c_str(), dir.mfPath().c_str());
    // The cast fails if the load made a plain object of the item instead of the class its name
    // stands for.
    auto* loaded = dynamic_cast<CS_BaseItem_Object*>(gServer.mpObjects[id]);
    ASSERT_NE(loaded, nullptr) << objects;
    EXPECT_NE(loaded->mpItem, nullptr);
    ASSERT_TRUE(gItemList.mfIsSetUp());
    // The list was empty before the load, so its first link must be the one inside the loaded item
    // itself.
    EXPECT_EQ(gItemList.mpNext, &loaded->mItemLink);
}

// What clients draw an object along comes back with it: a rocket goes on
// from where it flew, a grenade falls on, a blade spins on.
TEST_F(SaveObjects, LoadedObjectsKeepTheirTrajectories)
{
    gServer.mpObjects[0]->ObjectType = 6;
    struct SCase
    {
        const char* classname;
        STrajectory pos, angles;
    };
    // Type, start time, duration, base, delta and gravity. The door, for example, starts at z -184
    // at 14.125 and moves 120 a second for 1.5 s, so it ends 180 higher at -4. The fractions are
    // multiples of an eighth with at most three decimals, so they can pass through text and still
    // compare equal exactly.
    const SCase cases[] = {
        { "missile", { 3, 12.25f, 0, { 10, -20, 30.5f }, { 950, 0, -12 }, 0 }, {} },
        { "grenade", { 6, 13.5f, 0, { -5, 6, 7 }, { 300, 40, 500 }, 800 }, { 3, 13.5f, 0, { 0, 90, 0 }, { 600, 0, 0 }, 0 } },
        { "func_door", { 4, 14.125f, 1.5f, { 0, 0, -184 }, { 0, 0, 120 }, 0 }, {} },
        { "func_rotating", { 1, 2, 0, { 0, 0, 348 }, {}, 0 }, { 3, 2.5f, 0, { 0, 45, 0 }, { 0, 90, 0 }, 0 } },
    };
    // The slots are remembered instead of the objects, since freeing them all leaves no pointer to
    // use after the load.
    std::vector<int> ids;
    for (const SCase& c : cases) {
        CSObject* o = mfSpawn(c.classname);
        ASSERT_NE(o, nullptr) << c.classname;
        o->s.tPos = c.pos;
        o->s.tAngles = c.angles;
        ids.push_back(o->s.Id);
    }
    char* text = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&text, &len);
    for (int i = 0; i < gServer.num_objects; i++)
        if (gServer.mpObjects[i])
            gServer.mpObjects[i]->mfSaveObject(f, nullptr);
    fclose(f);
    const std::string objects(text, len);
    free(text);
    gServer.mfFreeAllObjects();
    gServer.mfLoadObjects(objects.c_str(), nullptr);
    auto same = [](const STrajectory& a, const STrajectory& b) {
        bool eq = a.trType == b.trType && a.trTime == b.trTime && a.trDuration == b.trDuration && a.trGravity == b.trGravity;
        for (int i = 0; i < 3; i++)
            eq = eq && a.trBase[i] == b.trBase[i] && a.trDelta[i] == b.trDelta[i];
        return eq;
    };
    for (size_t i = 0; i < ids.size(); i++) {
        SCOPED_TRACE(cases[i].classname);
        CSObject* o = gServer.mpObjects[ids[i]];
        ASSERT_NE(o, nullptr) << objects;
        EXPECT_TRUE(same(o->s.tPos, cases[i].pos)) << objects;
        EXPECT_TRUE(same(o->s.tAngles, cases[i].angles)) << objects;
    }
}

// A save that cannot be written whole keeps the slot that was there.
TEST_F(SaveObjects, ASaveThatFailsKeepsTheOldSlot)
{
    CCaptureSystem sys;
    CTempDir dir("norva-save-");
    gServerEventHeap.mfInit(64);
    gServer.mpObjects[0]->ObjectType = 6;
    // Enough objects to bring the object file well past the 200 bytes allowed below.
    for (int i = 0; i < 20; i++)
        ASSERT_NE(mfSpawn("thing"), nullptr);
    const std::string slot = dir / "slot4";
    fs::create_directories(slot);
    WriteFile(slot + "/CServer.sve", "old server file");
    WriteFile(slot + "/CSObjects.map", "old objects");
    // Files may hold 200 bytes from here on: the object file cannot.
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error that the save can notice.
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Just the soft limit is lowered, since a process without privileges could not raise the hard
    // one again.
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later: the limit holds for the whole process, the test's own
    // output files included, so it is lifted before any expectation can report.
    bool written = WriteSaveSlot(slot);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, handler);
    EXPECT_FALSE(written);
    // Both old files are still there to the byte, so the failed attempt did not touch the slot,
    // and no half-written folder stays beside it.
    EXPECT_EQ(ReadText(slot + "/CServer.sve"), "old server file");
    EXPECT_EQ(ReadText(slot + "/CSObjects.map"), "old objects");
    EXPECT_FALSE(fs::exists(slot + ".new"));
    EXPECT_FALSE(fs::exists(slot + ".old"));
}
