// Key bindings, the cache clearing, the level list and screenshots.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include "CaptureSystem.h"
#include "Engine/App/AppCommands.h"
#include "Engine/App/EngineServices.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/Interface.h"
#include "Engine/Server/Server.h"
#include "NorvaPack/PackWriter.h"
#include "RenderDll/Common/Render3D.h"
#include "System/Win32/Event.h"
#include "System/Win32/SystemDriver.h"
#include "StubRender.h"
#include "TempDir.h"
#include "TestFile.h"

// The render base of the stub reads a driver's services record.
SEngineServices gServices;

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// Fixture for commands run by their text. It makes the command buffer if needed, registers the
// commands, and then empties the capture so that a test reads only what its own lines printed.
class ToolRows : public testing::Test
{
protected:
    CCaptureSystem mSys;
    void SetUp() override
    {
        if (!gCmd.mText.mpData)
            gCmd.mfInit();
        RegisterAppCommands();
        mSys.mfClear();
    }
    // Lines run as if typed locally. The source matters: the HUD test sends "message" once more as
    // a client and expects no effect.
    void Run(const std::string& line) { gCmd.mfExecuteString(line.c_str(), CMD_SOURCE_LOCAL); }
};

// A directory buffer of the settings pointed at a folder for one test.
class PathOverride
{
public:
    // The buffer must be at least MAX_SYSPATH bytes long, because the whole of it is copied, not
    // just the text up to its terminator. The copy has to come before the new path is written.
    PathOverride(char* buffer, const std::string& path) : mpBuffer(buffer)
    {
        memcpy(mSaved, buffer, sizeof mSaved);
        snprintf(buffer, MAX_SYSPATH, "%s", path.c_str());
    }
    // Overrides of one buffer can be nested: they are destroyed in reverse order, so the outermost
    // puts back the original path last.
    ~PathOverride() { memcpy(mpBuffer, mSaved, sizeof mSaved); }
private:
    char* mpBuffer;
    char  mSaved[MAX_SYSPATH];
};

}

TEST_F(ToolRows, BindUnbindAndIsBinded)
{
    // A key of -1 means there is no binding to look up, a null bound means the key must stay
    // unbound, and a null said leaves the output unchecked. Key names are matched without regard
    // to case, and the action is put together again from its words, so three spaces become one.
    struct { const char* line; int key; const char* bound; const char* said; } cases[] = {
        { "bind k +attack", 'k', "+attack", nullptr },
        { "bind uPaRrOw +forward", 1000, "+forward", nullptr },
        { "bind j say hello   there", 'j', "say hello there", nullptr },
        { "bind nokey +attack", -1, nullptr, "3:'nokey' isn't a key\n" },
        { "bind m", 'm', nullptr, "5:Use: bind <key> <action>\n" },
    };
    for (auto& c : cases)
    {
        mSys.mfClear();
        Run(c.line);
        if (c.key >= 0)
        {
            SKeyBinding* b = gEvent.mfBindings(c.key);
            if (c.bound)
            {
                ASSERT_NE(b, nullptr) << c.line;
                EXPECT_STREQ(b->mpText, c.bound) << c.line;
            }
            else
                EXPECT_EQ(b, nullptr) << c.line;
        }
        // mfLevelled gives each message with its level in front, so "3:" and "5:" are part of the
        // compare.
        if (c.said)
            EXPECT_EQ(mSys.mfLevelled(), c.said) << c.line;
    }

    // An action the binding cannot hold whole is refused, not cut.
    mSys.mfClear();
    // The action is "say " and the letters: 4 + 260 = 264 characters are too many, while 4 + 251 =
    // 255 just fit.
    Run("bind n say " + std::string(260, 'x'));
    EXPECT_EQ(gEvent.mfBindings('n'), nullptr);
    EXPECT_FALSE(mSys.mfTextOf(3).empty());
    Run("bind n say " + std::string(251, 'x'));   // 255 characters fit
    EXPECT_NE(gEvent.mfBindings('n'), nullptr);

    mSys.mfClear();
    // Seven commands give six messages, since the successful unbinding of uparrow prints nothing.
    // The reply repeats the key as it was typed, although UPARROW and uparrow are the same key.
    Run("isbinded UPARROW");
    Run("isbinded q");
    Run("unbind q");
    Run("unbind uparrow");
    Run("isbinded uparrow");
    Run("unbind");
    Run("isbinded zzz");
    EXPECT_EQ(mSys.mfLevelled(), "5:'UPARROW' is binded to '+forward'\n5:'q' is not binded\n5:'q' is not binded\n"
                                 "5:'uparrow' is not binded\n5:Use: UnBind <key>\n3:'zzz' isn't a key\n");
    // Bindings live in the global gEvent and would reach later tests. The arrow key was unbound
    // above and 'm' was never bound.
    for (int key : { 'k', 'j', 'n' })
        gEvent.mfUnBind(key);
}

TEST_F(ToolRows, ClearCacheEmptiesTheFolderButNoLinkTargetAndNothingBelowTwelveLevels)
{
    // The second folder holds the link targets, so a clearing that followed a link would show as a
    // file lost there.
    CTempDir cache, outside;
    WriteFile(cache / "a.bin", "a");
    WriteFile(cache / "sub/b.bin", "b");
    WriteFile(cache / "sub/deeper/c.bin", "c");
    WriteFile(cache / ".keep", "k");
    WriteFile(cache / ".hidden/d.bin", "d");
    WriteFile(outside / "target.bin", "t");
    WriteFile(outside / "folder/e.bin", "e");
    // Three kinds of link are tried: to a file, to a folder, and to nothing. Each link must itself
    // go from the cache while its target stays.
    symlink((outside / "target.bin").c_str(), (cache / "file-link").c_str());
    symlink((outside / "folder").c_str(), (cache / "folder-link").c_str());
    symlink("/nowhere/at/all", (cache / "dangling").c_str());
    std::string deep = cache / "d1";
    // The loop starts at 2 because d1 is already in the path, and it ends with d14. The file in
    // d14 lies too deep and stays, while near.bin in d12 is still reached and deleted.
    for (int i = 2; i <= 14; i++)
        deep += "/d" + std::to_string(i);
    WriteFile(deep + "/far.bin", "f");                          // 14 levels down
    WriteFile(cache / "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/near.bin", "n");

    PathOverride path(gszCachePath, cache.mfPath());
    Run("ClearCache");

    std::set<std::string> left;
    for (auto& e : fs::recursive_directory_iterator(cache.mfPath()))
        if (!fs::is_directory(e.symlink_status()))
            left.insert(fs::relative(e.path(), cache.mfPath()).string());
    // Names that begin with a dot are passed over, and a folder so named keeps its contents too.
    std::set<std::string> want = { ".keep", ".hidden/d.bin",
                                   "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/far.bin" };
    EXPECT_EQ(left, want);
    // The set above holds no folders, so the removal of an emptied folder is checked on its own.
    EXPECT_FALSE(fs::exists(cache / "sub"));
    EXPECT_EQ(ReadFile(outside / "target.bin"), "t");
    EXPECT_EQ(ReadFile(outside / "folder/e.bin"), "e");
}

// A level pack of the test's own: header bytes and entity text.
static void WriteLevel(const std::string& path, const char* header, int headerSize, const char* entities)
{
    // A null header or null entities leaves that entry out of the pack, which is how the levels
    // with a part missing are made.
    CPackWriter pack;
    // The size is passed separately because the header contains zero bytes, where strlen would
    // stop.
    if (header)
        pack.mfAdd("SHeader", header, headerSize, PACK_PLAIN);
    // The entity text is stored with its terminating zero.
    if (entities)
        pack.mfAdd("SObjects", entities, strlen(entities) + 1, PACK_PLAIN);
    std::string error;
    // A failed assertion here only returns from this helper; the calling test is marked as failed
    // but runs on.
    ASSERT_TRUE(pack.mfWrite(path.c_str(), error)) << error;
}

TEST_F(ToolRows, DirListsEveryLevelFileWithItsTitleOrWhatIsWrongWithIt)
{
    CTempDir maps;
    const char* build = getenv("NORVA_BUILD");
    // NORVA_BUILD has to name the build folder, from which the one ready-made level is copied.
    ASSERT_NE(build, nullptr);
    fs::copy_file(std::string(build) + "/tests/Data/Maps/box.nlv", maps / "box.nlv");
    WriteFile(maps / "junk.nlv", std::string(64, 'j'));
    WriteFile(maps / "empty.nlv", "");
    WriteFile(maps / ".hidden.nlv", std::string(64, 'h'));
    // A folder with a level's extension must not be taken for a level.
    fs::create_directories(maps / "folder.nlv");
    WriteFile(maps / "notes.txt", "not a level");
    // From here each file gets one check further than the one before: no header at all, a header
    // of only 4 bytes, wrong first letters, then a wrong version. The version follows the four
    // letters, low byte first: 0x31 is 49 and is refused, 0x32 is 50 and 0x33 is 51, and both are
    // accepted.
    WriteLevel(maps / "noheader.nlv", nullptr, 0, "{ \"classname\" \"worldspawn\" }");
    WriteLevel(maps / "short.nlv", "NBSP", 4, nullptr);
    WriteLevel(maps / "magic.nlv", "QBSP\x32\0\0\0", 8, nullptr);
    WriteLevel(maps / "v49.nlv", "NBSP\x31\0\0\0", 8, nullptr);
    // The message belongs to an entity other than the world, so it must not become the title.
    WriteLevel(maps / "untitled.nlv", "NBSP\x33\0\0\0", 8,
               "{ \"classname\" \"info_player_start\" \"message\" \"not this\" }\n{ \"classname\" \"WorldSpawn\" }");
    // The extension is in capitals, and the title stands between other keys and a second entity.
    WriteLevel(maps / "UPPER.NLV", "NBSP\x32\0\0\0", 8,
               "{ \"classname\" \"worldspawn\" \"message\" \"Titled Level\" \"gravity\" \"100\" }\n"
               "{ \"classname\" \"light\" }");
    // The entity text breaks off after a key. The level is still listed, as one without a name.
    WriteLevel(maps / "broken.nlv", "NBSP\x32\0\0\0", 8, "{ \"classname\" ");

    PathOverride path(gszMapsPath, maps.mfPath());
    Run("dir");
    std::string text = mSys.mfTextOf(5);
    // Sizes are shown in units of 1024 bytes with three decimals, so 1536 bytes would read 1.500k.
    auto size = [&](const char* name) {
        char k[32];
        snprintf(k, sizeof k, "%.3fk", fs::file_size(maps / name) / 1024.0);
        return std::string(k);
    };
    // The cut runs through the line end after the last row of dashes, so exactly the heading is
    // compared.
    EXPECT_EQ(text.substr(0, text.find("\n", text.find("------\n")) + 1),
              "Maps list from directory <" + maps.mfPath() + ">  ...\n"
              "Name\\t200 Len\\t340 Title\n-----\\t200 ----\\t340 ------\n");
    // Each row is looked for separately, so the order of the list is not tested. Files that cannot
    // be used are marked in red (255/0/0) and usable ones without a title in yellow (255/255/0).
    for (auto& [name, title] : std::vector<std::pair<std::string, std::string>>{
             { "box.nlv", "Box" },
             { "junk.nlv", "\\b255/0/0/255| (Isn't map file)" },
             { "noheader.nlv", "\\b255/0/0/255| (Isn't nlv file)" },
             { "short.nlv", "\\b255/0/0/255| (Isn't nlv file)" },
             { "magic.nlv", "\\b255/0/0/255| (Isn't a .nlv file)" },
             { "v49.nlv", "\\b255/0/0/255| (Wrong version)" },
             { "untitled.nlv", "\\b255/255/0/255| {No name}" },
             { "broken.nlv", "\\b255/255/0/255| {No name}" },
             { "UPPER.NLV", "Titled Level" } })
        EXPECT_THAT(text, HasSubstr(name + "\\t200 " + size(name.c_str()) + "\\t340 " + title + "\n")) << name;
    // An empty file is left out without a word, unlike the 64 bytes of junk, which get a row
    // saying what is wrong.
    for (const char* absent : { "empty.nlv", ".hidden", "folder.nlv", "notes.txt" })
        EXPECT_THAT(text, testing::Not(HasSubstr(absent)));
    EXPECT_EQ(text.substr(text.size() - 18), "--- End list ---\n\n");
    // The level's world keys are only looked at: no variable took them.
    EXPECT_EQ(gServer.mpObjects[1], nullptr);

    CTempDir none;
    PathOverride empty(gszMapsPath, none.mfPath());
    mSys.mfClear();
    Run("dir");
    // With no levels the heading and the end line are left out too, and this is the whole output.
    EXPECT_EQ(mSys.mfTextOf(5), "Maps coluldn't be found in directory <" + none.mfPath() + ">\n");
}

TEST_F(ToolRows, ScreenshotTakesTheFirstFreeNameAndRefusesAtAHundred)
{
    CTempDir save;
    // The folder does not exist yet, so the first call has to make it.
    std::string folder = save / "shots";
    PathOverride path(gszSavePath, folder);
    // The 32 extra bytes leave room for "/Norva00.tga", 12 characters, and the terminator after
    // the longest folder path.
    char name[MAX_SYSPATH + 32];
    ASSERT_EQ(NextScreenShotPath(name, sizeof name), 1);   // the folder is made on the first try
    EXPECT_EQ(std::string(name), folder + "/Norva00.tga");
    EXPECT_TRUE(fs::is_directory(folder));
    for (int i = 0; i < 100; i++)
    {
        snprintf(name, sizeof name, "%s/Norva%02i.tga", folder.c_str(), i);
        // Only number 42 is left free. Finding it shows that the search fills a gap and does not
        // go on from the highest number.
        if (i != 42)
            WriteFile(name, "taken");
    }
    ASSERT_EQ(NextScreenShotPath(name, sizeof name), 1);
    EXPECT_EQ(std::string(name), folder + "/Norva42.tga");
    // The name still holds the path of number 42, so now all of 00 to 99 are taken.
    WriteFile(name, "taken");
    CRender3D* before = gpRender;
    // With no renderer set, the message about the names must still be the only one: the search for
    // a name comes before the picture is needed.
    gpRender = nullptr;
    mSys.mfClear();
    Run("screenshot");
    gpRender = before;
    EXPECT_EQ(mSys.mfLevelled(), "3:ScreenShot: Couldn't create a TGA (too many files)\n");
}

TEST_F(ToolRows, AScreenshotThatCannotBeWrittenSaysWhyAndWhere)
{
    // The save folder lies under a plain file: it can be neither made nor written.
    CTempDir save;
    WriteFile(save / "plain", "not a folder");
    std::string folder = save / "plain/shots";
    PathOverride path(gszSavePath, folder);
    CStubRender render;
    // The picture has a size, so the command gets as far as writing the file, and it is the
    // writing that fails.
    render.mnWidth = 4;
    render.mnHeight = 2;
    CRender3D* before = gpRender;
    gpRender = &render;
    mSys.mfClear();
    Run("screenshot");
    gpRender = before;
    // No file can exist below a plain file, so the first name counts as free. The reason in
    // brackets is the system's text for a path that goes through something other than a folder.
    EXPECT_EQ(mSys.mfLevelled(), "3:ScreenShot: Couldn't write " + folder + "/Norva00.tga (Not a directory)\n");
}

TEST_F(ToolRows, RowsWaitingForTheirSubsystemsCheckFirstThenSaySo)
{
    // The server column sets only the active flag; no server is started. The text is everything
    // printed at level 5, so an empty one means silence at that level, not at the others.
    struct { const char* line; bool server; const char* said; } cases[] = {
        { "bot n=Ann", false, "The server is not active...\n" },
        { "removebot", true, "" },
        { "loadrmap", false, "The server is not active...\n" },
        { "savegame s=1", false, "The server is not active...\n" },
        { "loadgame s=99", true, "" },      // no saved game: said at level 3, the game goes on
        { "loadgame", true, "" },
        { "startdemos a b", false, "" },    // without a client the loop is not kept
        { "build_all_rmaps", false, "variable \"developer\" is non 2 - command not executed\n" },
    };
    for (auto& c : cases)
    {
        gServer.mbActive = c.server;
        mSys.mfClear();
        Run(c.line);
        EXPECT_EQ(mSys.mfTextOf(5), c.said) << c.line;
    }
    // The flag is global. It is cleared for later tests and because the command below has to find
    // no active server.
    gServer.mbActive = 0;
    // The reference-map help comes in colour groups of four characters.
    mSys.mfClear();
    Run("buildrmap");
    std::string text = mSys.mfTextOf(5);
    // The 22 characters are the 18 of the colour code and then "Buil", the first group of four.
    EXPECT_EQ(text.substr(0, 22), "\\b255/255/125/255|Buil");
    // The help is printed in full before the server is checked, so the refusal, 28 characters with
    // its line end, comes last.
    EXPECT_EQ(text.substr(text.size() - 28), "The server is not active...\n");
}

TEST_F(ToolRows, HudRequestsAreSetByTheirCommands)
{
    // The field is a pointer to the member that the command must set. A team of -1 means that the
    // command must leave the chat team as it was.
    struct { const char* line; int CInterface::*field; int team; } cases[] = {
        { "message", &CInterface::mbChatWanted, 0 },
        { "teammessage", &CInterface::mbChatWanted, 1 },
        { "joinmenu", &CInterface::mbJoinWanted, -1 },
        { "botcommand", &CInterface::mbCommandWanted, -1 },
        { "taunt", &CInterface::mbTauntWanted, -1 },
    };
    for (auto& c : cases)
    {
        gInterface = CInterface();
        // Neither chat command sets 5, so a team that was left alone can be told from one set to 0
        // or 1.
        gInterface.mbChatTeam = 5;
        Run(c.line);
        EXPECT_EQ(gInterface.*c.field, 1) << c.line;
        EXPECT_EQ(gInterface.mbChatTeam, c.team < 0 ? 5 : c.team) << c.line;
    }
    // The zoom's local half: the view eases from this client time on.
    gcCLG.mTime = 12.5f;
    Run("zoomon");
    EXPECT_EQ(gcCLG.mbZooming, 1);
    // The zoom commands copy the client time of the moment they run. 12.5 and 14 are exact as
    // floats, so they can be compared directly.
    EXPECT_EQ(gcCLG.mZoomChangeTime, 12.5f);
    gcCLG.mTime = 14;
    Run("zoomoff");
    EXPECT_EQ(gcCLG.mbZooming, 0);
    EXPECT_EQ(gcCLG.mZoomChangeTime, 14);
    gcCLG.mTime = 0;
    gcCLG.mZoomChangeTime = 0;
    // A client can't open them here.
    gInterface = CInterface();
    gCmd.mfExecuteString("message", CMD_SOURCE_CLIENT);
    EXPECT_EQ(gInterface.mbChatWanted, 0);
    // The interface is global, so it goes back to its defaults for the tests that follow.
    gInterface = CInterface();
}
