// The reference map's file: what is written loads into the same map, and a
// hostile file leaves a clear error and no half map.
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <sstream>
#include <string>
#include "LevelFixture.h"
#include "TempDir.h"
#include "TestFile.h"
#include "Engine/App/AppCommands.h"
#include "Engine/App/Cmd.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPointCluster.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"

namespace fs = std::filesystem;

// Checks the text form of the reference map by writing, loading and rewriting it, and by loading
// hand-written files. The fixture points gszBotMapsPath at a temporary folder, so map names given
// to mfLoadMap and to the console commands resolve there. Build makes a map from a level, Reload
// reads one from a file, and Undated makes two written files comparable. The tests work on the
// globals gReferenceMap and gServer and on the captured log mSys, so order matters: the map is
// reset before a load, and the log is cleared before a step whose messages are checked.
class RefMapFile : public LevelTest
{
protected:
    CTempDir mDir{ "rmap-", "" };
    // The maps path as it was before the test. SetUp saves the whole buffer and TearDown copies it
    // back.
    char     mOldPath[MAX_SYSPATH];

    void SetUp() override
    {
        LevelTest::SetUp();
        // The flag is static, so the tables are filled once per process and not again for each
        // test.
        static bool tables = false;
        if (!tables)
            InitSqrtTables(), tables = true;
        memcpy(mOldPath, gszBotMapsPath, sizeof mOldPath);
        snprintf(gszBotMapsPath, sizeof gszBotMapsPath, "%s", mDir.mfPath().c_str());
        gReferenceMap.mfReset();
        // With a nonzero value the writer adds debug_ref_marker blocks, and the console test
        // leaves it at 5. Clearing it here keeps the written files independent of the order in
        // which tests run.
        gReferenceMap.mnDebugInfo = 0;
    }
    void TearDown() override
    {
        // Points can refer to level objects through mfGround, so the map is emptied before the
        // base fixture takes its level down.
        gReferenceMap.mfReset();
        memcpy(gszBotMapsPath, mOldPath, sizeof mOldPath);
        LevelTest::TearDown();
    }
    // Loads the level and builds its map in memory, with no file involved. The world object must
    // have the model's bounds before mfBuildMap runs. A build that yields no points counts as a
    // failure.
    bool Build(const char* name)
    {
        // The order matters: the level is loaded first, then the two pointers that the code below
        // dereferences are tested.
        if (!mfLoadLevel(name) || !gWorld.mcpModel || !gServer.mpObjects[0])
            return false;
        snprintf(gServer.mName, sizeof gServer.mName, "%s", name);
        for (int i = 0; i < 3; i++) {
            gServer.mpObjects[0]->mins[i] = gWorld.mcpModel->mMins[i];
            gServer.mpObjects[0]->maxs[i] = gWorld.mcpModel->mMaxs[i];
        }
        gReferenceMap.mfBuildMap();
        return gReferenceMap.mnPoints > 0;
    }
    // The file without its date line.
    static std::string Undated(const std::string& path)
    {
        std::istringstream in(ReadFile(path));
        std::string out, line;
        // rfind with position 0 is a prefix test, so a line with the same words further in is
        // kept. getline drops the line end and one is added back to each kept line, so a missing
        // newline at the end of a file makes no difference.
        while (std::getline(in, line))
            if (line.rfind("// Is created", 0) != 0)
                out += line + "\n";
        return out;
    }
    // The reset comes first so that whatever points exist afterwards came from this file. The name
    // is taken relative to the maps folder and works with or without the .map ending.
    bool Reload(const char* name)
    {
        gReferenceMap.mfReset();
        return gReferenceMap.mfLoadMap(name);
    }
};

// Comparing two written files covers every field the writer puts out, which the point and cluster
// counts alone would not.
TEST_F(RefMapFile, WriteLoadWriteGivesTheSameFile)
{
    ASSERT_TRUE(Build("arena_dm"));
    // Both counts are saved now because Reload empties the map.
    int points = gReferenceMap.mnPoints, clusters = gReferenceMap.mnClusters;
    ASSERT_TRUE(gReferenceMap.mfWriteMap((mDir / "a.map").c_str()));
    ASSERT_TRUE(Reload("a"));
    EXPECT_EQ(gReferenceMap.mnPoints, points);
    EXPECT_EQ(gReferenceMap.mnClusters, clusters);
    EXPECT_TRUE(gReferenceMap.mfIsLoaded());
    EXPECT_FALSE(mSys.mfSaid("ERROR!!!"));
    EXPECT_FALSE(mSys.mfSaid("lost ground"));
    ASSERT_TRUE(gReferenceMap.mfWriteMap((mDir / "b.map").c_str()));
    EXPECT_TRUE(Undated(mDir / "a.map") == Undated(mDir / "b.map"));

    // The editor's extras load into the same map.
    gReferenceMap.mnDebugInfo = 5;
    ASSERT_TRUE(gReferenceMap.mfWriteMap((mDir / "d5.map").c_str()));
    EXPECT_NE(ReadFile(mDir / "d5.map").find("debug_ref_marker"), std::string::npos);
    // Back to 0 before c.map is written; otherwise it would hold the markers too and could not
    // equal a.map.
    gReferenceMap.mnDebugInfo = 0;
    mSys.mfClear();
    ASSERT_TRUE(Reload("d5.map"));
    EXPECT_EQ(gReferenceMap.mnPoints, points) << mSys.mText.substr(0, 2000);
    ASSERT_TRUE(gReferenceMap.mfWriteMap((mDir / "c.map").c_str()));
    EXPECT_TRUE(Undated(mDir / "a.map") == Undated(mDir / "c.map"));

    // More client slots than at the build: every object stands two numbers
    // higher, and every ground is found at the first try. (The file's
    // numbers are lowered by two in place of a level spawned again.)
    std::string text = ReadFile(mDir / "a.map");
    const std::string key = "\"groundnum\" \"";
    // Rewrites the number between the quotes: atoi stops at the closing quote, so "7" becomes "5".
    // The search goes on from at + 1, which lies before the replaced digits, so a change in their
    // length does no harm.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        size_t from = at + key.size(), to = text.find('"', from);
        text.replace(from, to - from, std::to_string(atoi(text.c_str() + from) - 2));
    }
    WriteFile(mDir / "a2.map", text);
    // Two more slots than the file was written with, so the loader adds two to a stored number: a
    // ground that is object 7 now stands in the file as 5 and is looked up at 5 + 2.
    gServer.mnMaxClients = 4;
    mSys.mfClear();
    ASSERT_TRUE(Reload("a2"));
    EXPECT_FALSE(mSys.mfSaid("lost ground"));
    // Counts the points that found a ground. Without at least one, the check for lost grounds
    // would also pass on a map that names none.
    int carried = 0;
    for (int i = 0; i < gReferenceMap.mnPoints; i++)
        carried += gReferenceMap.mpPoints[i]->mfGround() != nullptr;
    EXPECT_GT(carried, 0);
    gServer.mnMaxClients = 2;
}

TEST_F(RefMapFile, HostileFiles)
{
    ASSERT_TRUE(mfLoadLevel("box"));
    // One refpoint block. The extra text goes in after the standard keys, so an origin given there
    // is a second one, and the cases expect that later value to be used. Each block names points 1
    // and 0 as neighbours, even where point 1 does not load.
    auto point = [](int num, const char* extra = "") {
        char b[512];
        snprintf(b, sizeof b,
                 "{\n\"classname\" \"refpoint\"\n\"num\" \"%i\"\n\"origin\" \"0 0 31\"\n\"nofneis\" \"2\"\n"
                 "\"referenceneis\" \"1 0 \"\n%s}\n",
                 num, extra);
        return std::string(b);
    };
    // points is the count expected after the load, and said is text the log must hold, or null for
    // no check. A refused block costs just itself, as with number 5000, where point 0 stays. A gap
    // or broken text empties the whole map.
    struct { const char* what; std::string text; int points; const char* said; } cases[] = {
        { "two points", point(0) + point(1), 2, nullptr },
        { "a gap in the numbers", point(0) + point(2), 0, "gaps" },
        { "a number past the table", point(0) + point(5000), 1, "ERROR!!!" },
        { "a duplicate number: the later block wins", point(0) + point(1) + point(1, "\"radius\" \"77\"\n"), 2,
          "ERROR!!!" },
        { "not a number", point(0) + point(1, "\"origin\" \"nan 0 0\"\n"), 1, "ERROR!!!" },
        { "far outside the level", point(0) + point(1, "\"origin\" \"90000 0 0\"\n"), 1, "ERROR!!!" },
        { "broken text", point(0) + "{ \"classname\" \"refpoint\" \"num", 0, "broken" },
        { "no neighbour count", point(0) + "{\n\"classname\" \"refpoint\"\n\"num\" \"1\"\n\"origin\" \"0 0 31\"\n"
                                           "\"referenceneis\" \"0 \"\n}\n", 2, nullptr },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(mDir / "h.map", c.text);
        mSys.mfClear();
        Reload("h");
        EXPECT_EQ(gReferenceMap.mnPoints, c.points);
        if (c.said)
            EXPECT_TRUE(mSys.mfSaid(c.said)) << mSys.mText;
        for (int i = 0; i < gReferenceMap.mnPoints; i++) {
            CReferenceMapPoint* p = gReferenceMap.mpPoints[i];
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->nofenvpoi, 1);   // no positions read: the origin
            // Where point 1 was refused, point 0 still names it in its text. The neighbour count
            // must then cover resolved pointers alone, since users of the map follow them without
            // a test.
            for (int k = 0; k < p->nofneis; k++)
                EXPECT_NE(p->referenceneis[k], nullptr);
        }
    }
    // This reads the map left by the loop's last pass, so a case added at the end of the table
    // would change what is checked here.
    EXPECT_EQ(gReferenceMap.mpPoints[1]->nofneis, 0);   // the last case: no count, no neighbours
    // The duplicate's later block is the one kept.
    WriteFile(mDir / "h.map", point(0) + point(1) + point(1, "\"radius\" \"77\"\n"));
    Reload("h");
    EXPECT_EQ(gReferenceMap.mpPoints[1]->radius, 77);
    // Names stay in the maps folder.
    mSys.mfClear();
    EXPECT_FALSE(Reload("../h"));
    EXPECT_FALSE(Reload("sub/h"));
    // Reload resets the map before it tries the name, so zero shows that the refused names loaded
    // nothing.
    EXPECT_EQ(gReferenceMap.mnPoints, 0);
    EXPECT_FALSE(Reload("missing"));
    EXPECT_TRUE(mSys.mfSaid(5, "reference map not loaded - objects_buffer == NULL\n"));
    EXPECT_FALSE(gReferenceMap.mfWriteMap(nullptr));
    EXPECT_TRUE(mSys.mfSaid(3, "CReferenceMap: name of map file not found!\n"));
}

// The file is read a piece at a time; what it loads is what its whole
// text spawns, whatever falls across a piece's end.
TEST_F(RefMapFile, TheFileLoadsAsItsWholeTextDoes)
{
    ASSERT_TRUE(mfLoadLevel("box"));
    // The radius is 40 plus the number, so point 7 has 47. That lets the loop below tell whether
    // each point kept its own block's values.
    auto point = [](int num, const std::string& extra = "") {
        return "// point " + std::to_string(num) + "\n{\n\"classname\" \"refpoint\"\n\"num\" \"" + std::to_string(num) +
               "\"\n\"origin\" \"0 0 31\"\n\"radius\" \"" + std::to_string(40 + num) + "\"\n" + extra + "}\n";
    };
    std::string many;
    // These blocks come to about 129,000 bytes of text, with many block boundaries for the end of
    // a piece to fall near.
    for (int i = 0; i < 1500; i++)
        many += point(i);
    const std::string big = "\"note\" \"" + std::string(150000, 'x') + "\"\n";
    // The zero byte case expects 2 because the text passed as a C string ends there, and the file
    // must stop at the same place. The last case expects 0 although 1500 complete blocks come
    // before the cut one.
    struct { const char* what; std::string text; int points; } cases[] = {
        { "many small blocks", many, 1500 },
        { "a block longer than the piece read", point(0) + point(1, big) + point(2), 3 },
        { "a comment longer than the piece read", point(0) + "// " + std::string(150000, 'c') + "\n" + point(1), 2 },
        { "a zero byte ends the text", point(0) + point(1) + std::string(1, '\0') + point(2), 2 },
        { "cut in a block past the piece read", many + "{ \"classname\" \"refpoint\" \"num", 0 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        gReferenceMap.mfReset();
        mSys.mfClear();
        // The whole text is spawned directly first. Its log and points are the standard that the
        // load from the file is held to.
        gReferenceMap.mfSpawnMapUnitsFromDictionary(c.text.c_str());
        const std::string fromText = mSys.mText;
        ASSERT_EQ(gReferenceMap.mnPoints, c.points);
        WriteFile(mDir / "w.map", c.text);
        mSys.mfClear();
        Reload("w");
        // Loading from a file prints one line of its own first, which is cut off before comparing.
        // With no newline in the log, npos + 1 wraps to 0 and the whole text is compared.
        EXPECT_EQ(mSys.mText.substr(mSys.mText.find('\n') + 1), fromText);
        ASSERT_EQ(gReferenceMap.mnPoints, c.points);
        for (int i = 0; i < c.points; i++)
            EXPECT_EQ(gReferenceMap.mpPoints[i]->radius, 40 + i);
    }
    // Nothing to read: a folder, an empty file.
    fs::create_directory(mDir / "dir.map");
    mSys.mfClear();
    // A folder gives the same message as a missing file, while an empty file, below, is reported
    // by its zero byte count.
    EXPECT_FALSE(Reload("dir"));
    EXPECT_TRUE(mSys.mfSaid(5, "reference map not loaded - objects_buffer == NULL\n")) << mSys.mText;
    WriteFile(mDir / "empty.map", "");
    mSys.mfClear();
    EXPECT_FALSE(Reload("empty"));
    EXPECT_TRUE(mSys.mfSaid(5, "reference map not loaded - n_loadet_bytes == 0\n")) << mSys.mText;
}

TEST_F(RefMapFile, ConsoleCommands)
{
    static bool registered = false;
    if (!registered) {
        RegisterAppCommands();
        registered = true;
    }
    ASSERT_TRUE(mfLoadLevel("box"));
    // The build is left to the console command, so the test sets up what Build otherwise would.
    // The level name also gives the default file name, box_rmp.map.
    snprintf(gServer.mName, sizeof gServer.mName, "box");
    for (int i = 0; i < 3; i++) {
        gServer.mpObjects[0]->mins[i] = gWorld.mcpModel->mMins[i];
        gServer.mpObjects[0]->maxs[i] = gWorld.mcpModel->mMaxs[i];
    }
    gServer.mbActive = 1;
    // Returns just the text printed at level 5. Messages of other levels, such as the refusal at
    // level 3, have to be looked up in mSys, which keeps the log until the next run.
    auto run = [&](const char* line) {
        mSys.mfClear();
        gCmd.mfExecuteString(line, CMD_SOURCE_LOCAL);
        return mSys.mfTextOf(5);
    };
    EXPECT_EQ(run("savermap"), "The map is empty...\n");
    std::string built = run("buildrmap d=5");
    EXPECT_NE(built.find("The option 'd' is found: the debug markers are created\n"), std::string::npos);
    EXPECT_NE(built.find("Building reference map for level box\n"), std::string::npos);
    EXPECT_NE(built.find("Writing map at file  " + (mDir / "box_rmp.map") + "...ok\n"), std::string::npos);
    EXPECT_NE(ReadFile(mDir / "box_rmp.map").find("debug_ref_marker"), std::string::npos);
    // mfBuildMap by itself leaves mfIsLoaded false, so this tells a loaded map from one that was
    // merely built.
    EXPECT_TRUE(gReferenceMap.mfIsLoaded());   // written, then loaded back
    int points = gReferenceMap.mnPoints;
    run("savermap n=copy");
    EXPECT_NE(ReadFile(mDir / "copy.map").find("debug_ref_marker"), std::string::npos);   // the last d= stays
    EXPECT_NE(run("loadrmap n=copy").find("Ref_Map.mfReset... \n"), std::string::npos);
    EXPECT_EQ(gReferenceMap.mnPoints, points);
    EXPECT_TRUE(mSys.mfSaid("Loading reference map for level box\n"));
    run("savermap n=../out");
    EXPECT_TRUE(mSys.mfSaid(3, "Reference map name \"../out\" refused: it leaves the maps folder\n"));
    run("ClearMGMFrames");
    // The first bot on a level whose map is not loaded loads the level's
    // map; the next one finds it loaded.
    gReferenceMap.mfReset();
    ASSERT_FALSE(gReferenceMap.mfIsLoaded());
    run("bot n=First");
    EXPECT_TRUE(gReferenceMap.mfIsLoaded());
    // The same count as the map saved by buildrmap, so the bot brought in the level's map without
    // a loadrmap command.
    EXPECT_EQ(gReferenceMap.mnPoints, points);
    run("bot n=Second");
    EXPECT_EQ(gReferenceMap.mnPoints, points);
    run("removebot");
    gServer.mbActive = 0;
    EXPECT_EQ(run("loadrmap"), "The server is not active...\n");
}

// The ground a point names is searched from its stored number up, and below
// only where the number above holds no object: a match below a number that
// holds another object is not taken.
TEST_F(RefMapFile, GroundIsSearchedAboveFirstAndBelowOnlyPastTheObjects)
{
    ASSERT_TRUE(mfLoadLevel("box"));
    CSObject* o[3];
    for (CSObject*& x : o) {
        x = gServer.mfSpawnObjectByName("path_corner");
        ASSERT_NE(x, nullptr);
        x->classname = "other_ground";
    }
    // The cases below speak of one above and one below, which holds only if the three objects have
    // consecutive numbers.
    ASSERT_EQ(o[1]->s.Id, o[0]->s.Id + 1);
    ASSERT_EQ(o[2]->s.Id, o[0]->s.Id + 2);
    ASSERT_EQ(gServer.num_objects, o[2]->s.Id + 1) << "nothing above the three";
    // The file states the server's current slot count, so no shift is applied and groundnum is
    // searched as written.
    auto file = [&](int groundnum) {
        char b[512];
        snprintf(b, sizeof b,
                 "{\n\"classname\" \"worldspawn\"\n\"initMaxClients\" \"%i\"\n}\n"
                 "{\n\"classname\" \"refpoint\"\n\"num\" \"0\"\n\"origin\" \"0 0 31\"\n"
                 "\"groundclass\" \"my_ground\"\n\"groundnum\" \"%i\"\n}\n",
                 gServer.mnMaxClients, groundnum);
        return std::string(b);
    };
    // mine is the index of the object that carries the wanted class. With the objects numbered n,
    // n+1 and n+2, the third case stores n+2, finds nothing at n+3 and takes n+1. The fourth
    // stores n+1, meets another object at n+2 and must not take n. The last would hit n+2 if its
    // number were cut to ten bits.
    struct { const char* what; int mine, stored; bool found; } cases[] = {
        { "at its number", 1, o[1]->s.Id, true },
        { "one above", 2, o[1]->s.Id, true },
        { "one below, the number above past the objects", 1, o[2]->s.Id, true },
        { "one below, the number above held by another", 0, o[1]->s.Id, false },
        { "a number past the ground table", 2, 1024 + o[2]->s.Id, false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (CSObject* x : o)
            x->classname = x == o[c.mine] ? "my_ground" : "other_ground";
        WriteFile(mDir / "g.map", file(c.stored));
        mSys.mfClear();
        // A lost ground does not refuse the file: the load succeeds in every case, and the point
        // is kept with a null ground.
        ASSERT_TRUE(Reload("g"));
        CReferenceMapPoint* p = gReferenceMap.mpPoints[0];
        EXPECT_EQ(p->mfGround(), c.found ? o[c.mine] : nullptr);
        EXPECT_EQ(mSys.mfSaid("lost ground in map point #0"), !c.found) << mSys.mText;
        EXPECT_FALSE(p->mfIsCarried()) << "nothing carries a point on ground that never moves";
    }
    for (CSObject* x : o)
        G_FreeObject(x);
}
