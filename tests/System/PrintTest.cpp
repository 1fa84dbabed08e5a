/*
 * Checks where gpSystem's messages end up: console, log, screen centre, message box or the end of
 * the process, depending on level, developer setting and dedicated mode. The later tests cover the
 * log file, the data directories and the -HELP option. The Print fixture clears the globals that
 * steer the routes, and Route compares captured output with the log. Calls that end the process
 * run in a child through EXPECT_EXIT, so the parent sees only the exit code, the error output and
 * the log file they share. Tests that swap gpProfile put the old pointer back themselves.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <string>
#include "SystemTestUtil.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Screen.h"
#include "Shared/Basic/IniFile.h"
#include "System/Win32/ConsoleWindow.h"
#include "System/Win32/SystemDriver.h"

using testing::HasSubstr;
using testing::Not;

namespace {
// Called again and again, so cv_Developer is usually registered already when it gets here. The
// value is set as text, the way a console variable takes it.
void SetDeveloper(int level)
{
    cv_Developer.mfRegister();
    cv_Developer.mfSet(std::to_string(level).c_str());
}

// Both ends of a test reset the same three globals, so a test that stops halfway leaves nothing
// for the next. With gpApp null, an error at level 13 is only printed and ends no game.
class Print : public testing::Test
{
protected:
    void SetUp() override { SetDeveloper(0); gnDedicated = 0; gpApp = nullptr; }
    void TearDown() override { SetDeveloper(0); gnDedicated = 0; gpApp = nullptr; }

    // Prints one marked text at a level; reports where it went.
    void Route(int level, bool* console, bool* log, int seq)
    {
        // The log keeps growing from case to case, so the sequence number tells apart two runs of
        // one level, such as mark-8-10 and mark-8-11. The newline closes the mark, so that
        // mark-5-1 cannot match inside mark-5-11.
        std::string mark = "mark-" + std::to_string(level) + "-" + std::to_string(seq) + "\n";
        testing::internal::CaptureStdout();
        gpSystem->mfPrintf(level, "%s", mark.c_str());
        std::string out = testing::internal::GetCapturedStdout();
        *console = out.find(mark) != std::string::npos;
        *log = ReadLog().find(mark) != std::string::npos;
    }
};

// An application object that is not gpSystem, for the routes that reach it.
struct AppScope
{
    // Read before the constructor body of this struct runs and put back there, because creating
    // the application may set gpSystem to the new object.
    CSystemDriver* mpOld = gpSystem;
    CRealNorvaApp* mpApp;
    AppScope() : mpApp(new CRealNorvaApp) { gpSystem = mpOld; gpApp = mpApp; }
    ~AppScope()
    {
        // Cleared before the delete, so that nothing printed during the shutdown is routed to an
        // object being destroyed. The capture keeps the shutdown's own output out of the test's.
        gpApp = nullptr;
        testing::internal::CaptureStdout();
        delete mpApp;
        testing::internal::GetCapturedStdout();
        CreateConsoleWindow();  // the shutdown closed it
    }
};
}

TEST_F(Print, EveryLevelTakesItsRoute)
{
    // Levels 8 and 11 need developer 1, and 9 and 12 need developer 2. Numbers outside the known
    // levels, such as -3 and 21, are dropped silently. Level 20 shows nothing here because it goes
    // to the screen, and level 15 is left out because it ends the process.
    struct { int level; int developer; int dedicated; bool console; bool log; } cases[] = {
        { 0, 0, 0, false, false },  { 19, 2, 0, false, false }, { 21, 2, 0, false, false },
        { -3, 2, 0, false, false },
        { 3, 0, 0, true, true },    { 4, 0, 0, true, true },
        { 5, 0, 0, true, false },   { 5, 0, 1, true, false },   { 6, 0, 0, true, false },
        { 7, 0, 0, false, true },
        { 8, 0, 0, false, false },  { 8, 1, 0, false, true },
        { 9, 1, 0, false, false },  { 9, 2, 0, false, true },
        { 10, 0, 0, false, true },
        { 11, 0, 0, false, false }, { 11, 1, 0, false, true },
        { 12, 1, 0, false, false }, { 12, 2, 0, false, true },
        { 13, 0, 0, true, true },   // no application object: nothing more
        { 14, 0, 0, true, false },  { 14, 1, 0, true, false },
        { 16, 0, 0, true, true },   { 17, 0, 0, true, true },   { 18, 0, 0, true, true },
        { 20, 0, 0, false, false },
    };
    int seq = 0;
    for (const auto& c : cases)
    {
        SetDeveloper(c.developer);
        gnDedicated = c.dedicated;
        bool console = false, log = false;
        Route(c.level, &console, &log, seq++);
        EXPECT_EQ(console, c.console) << "level " << c.level << " developer " << c.developer;
        EXPECT_EQ(log, c.log) << "level " << c.level << " developer " << c.developer;
    }
}

TEST_F(Print, TextIsFormattedOnceAndCutAt2047)
{
    testing::internal::CaptureStdout();
    // The text holds percent signs of its own. Formatting it a second time would read arguments
    // that were never passed.
    gpSystem->mfPrintf(4, "%s", "100% sure %d %s\n");
    gpSystem->mfPrintf(6, "%s", std::string(3000, 'z').c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("100% sure %d %s\n"));
    // The z's come last in the output and the first message has none, so the distance from the
    // first z to the end is the length that survived.
    EXPECT_EQ(out.size() - out.find('z'), 2047u);
}

TEST_F(Print, CentrePrintReachesTheScreen)
{
    gpSystem->mfPrintf(20, "Flag taken by %s", "Tom");
    EXPECT_STREQ(gScreen.mszCenterString, "Flag taken by Tom");
}

TEST_F(Print, GameErrorEndsTheGameAndKeepsRunning)
{
    AppScope app;
    // A client in state 2 gives the error something to disconnect.
    gClient.mState = 2;
    testing::internal::CaptureStdout();
    gpSystem->mfPrintf(13, "Server returned version %f\n", 6.0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Server returned version 6.000000\n"));
    EXPECT_EQ(gClient.mState, 1);   // the error disconnected it
    // Back at 0, so the next error is not taken for one raised while handling this one.
    EXPECT_EQ(gnInError, 0);
    gClient.mState = 0;
}

TEST_F(Print, GameErrorOnDedicatedServerIsFatal)
{
    // The child exits inside the block, so AppScope's destructor never runs there, and the
    // parent's gpApp and gnDedicated stay as they were.
    EXPECT_EXIT({
        AppScope app;
        gnDedicated = 1;
        gpSystem->mfPrintf(13, "Bad maxclients from server");
    }, testing::ExitedWithCode(1), HasSubstr("Norva Error: CRealNorvaApp::mfEndGame: Bad maxclients from server\n"));
}

TEST_F(Print, FatalShowsTheBoxTextAndExitsWithOne)
{
    // The box text arrives on the error output, where EXPECT_EXIT looks for it. The log gets the
    // message without the heading.
    EXPECT_EXIT(gpSystem->mfFatal("Error opening system devices!"), testing::ExitedWithCode(1),
                HasSubstr("Norva Error: Error opening system devices!\n\nSee 'NorvaLog.txt' for more info"));
    EXPECT_THAT(ReadLog(), HasSubstr("Error opening system devices!\n"));
}

TEST_F(Print, FatalOnDedicatedServerLogsItsOwnTextBeforeTheGameEnds)
{
    EXPECT_EXIT({
        AppScope app;
        gnDedicated = 1;
        gpSystem->mfFatal("the real reason %d", 42);
    }, testing::ExitedWithCode(1), HasSubstr("CRealNorvaApp::mfEndGame: Fatal Error"));
    // The log may hold earlier tests' lines: this run's text is the last.
    std::string log = ReadLog();
    size_t real = log.rfind("the real reason 42\n");
    ASSERT_NE(real, std::string::npos);
    // Searching on from the real reason proves the order: the cause is written first, then the
    // general text of the ending game.
    EXPECT_NE(log.find("CRealNorvaApp::mfEndGame: Fatal Error", real), std::string::npos);
}

TEST_F(Print, FatalShutsDownAnApplicationThatFinishedStartUp)
{
    // Setting mbInitialized makes the object look fully started, so the fatal exit also runs the
    // shutdown. Its closing line must follow the message in the log.
    EXPECT_EXIT({
        CRealNorvaApp* app = new CRealNorvaApp;
        gpApp = app;
        app->mbInitialized = 1;
        app->mfFatal("assert-%s", "here");
    }, testing::ExitedWithCode(1), HasSubstr("assert-here"));
    std::string log = ReadLog();
    size_t fatal = log.find("assert-here\n");
    ASSERT_NE(fatal, std::string::npos);
    EXPECT_NE(log.find("Log file close: ", fatal), std::string::npos);
}

TEST_F(Print, ProtectionFaultShowsItsBoxAndExitsWithOne)
{
    // Level 15 takes the same way out as a fatal error, but under its own heading.
    EXPECT_EXIT(gpSystem->mfPrintf(15, "fault %s", "text"), testing::ExitedWithCode(1),
                HasSubstr("General Protection Fault: fault text\n\nSee 'NorvaLog.txt' for more info"));
}

TEST_F(Print, AssertionReportsExpressionModuleAndLine)
{
    int two = 2;
    // The module is matched by its file name only, with any folder before it, and any line number
    // will do, so the test survives edits and moves.
    EXPECT_EXIT(NASSERT(two == 3), testing::ExitedWithCode(1),
                testing::ContainsRegex("Assert: Norva fatal error <two == 3>. Module: <[^>]*PrintTest.cpp>. Line: [0-9]+"));
}

TEST_F(Print, WarningGoesToConsoleAndLog)
{
    testing::internal::CaptureStdout();
    gpSystem->mfWarning("disk almost full\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "disk almost full\n");
    EXPECT_THAT(ReadLog(), HasSubstr("disk almost full\n"));
}

TEST_F(Print, Win32WarningIsAMessageBox)
{
    AppScope app;
    testing::internal::CaptureStderr();
    // Called on the application object, whose warning opens a box, read here from the error
    // output. The call through gpSystem in the test before prints to console and log instead.
    app.mpApp->mfWarning("low memory");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: low memory\n");
}

TEST(Log, StartsAnewOnlyWhenLongerThan64K)
{
    // The limit itself still counts as short enough: 65536 bytes are kept and appended to, while
    // 65537 start the file anew.
    struct { size_t size; bool kept; } cases[] = { { 65536, true }, { 65537, false }, { 0, true } };
    for (const auto& c : cases)
    {
        WriteFile("Old.txt", std::string(c.size, 'o'));
        FILE* f = OpenLogFile("Old.txt");
        ASSERT_NE(f, nullptr);
        fputs("new", f);
        fclose(f);
        std::string text = ReadFile("Old.txt");
        EXPECT_EQ(text, (c.kept ? std::string(c.size, 'o') : std::string()) + "new") << c.size;
    }
}

TEST(Log, UnopenableLogStaysSilent)
{
    // A folder that does not exist gives a null file and no error, so callers have to expect null.
    EXPECT_EQ(OpenLogFile("no-such-dir/NorvaLog.txt"), nullptr);
}

TEST(Directories, MakePathJoinsWithOneSlash)
{
    // A slash is added only when the folder ends in neither kind, and a backslash already there is
    // kept. With a null or empty folder the name stands alone and the result is 2.
    struct { const char* dir; const char* out; int ret; } cases[] = {
        { "dir/", "dir/x", 0 }, { "dir", "dir/x", 0 }, { "dir\\", "dir\\x", 0 },
        { nullptr, "x", 2 }, { "", "x", 2 },
    };
    for (const auto& c : cases)
    {
        char out[64];
        EXPECT_EQ(gpSystem->mfMakePath("x", c.dir, out, sizeof(out)), c.ret) << (c.dir ? c.dir : "null");
        EXPECT_STREQ(out, c.out);
    }
}

TEST(Directories, DefaultsWithoutSettings)
{
    CIniFile* old = gpProfile;
    // The pointer is set aside, not deleted, and put back before the checks.
    gpProfile = nullptr;
    gpSystem->mfReadDirectories();
    gpProfile = old;
    EXPECT_STREQ(gszSavePath, "../Data/Save");
    EXPECT_STREQ(gszHWEffectorsPath, "../Data/HWEffectors");
    EXPECT_STREQ(gszVideoPath, "../Data/Video");
    EXPECT_STREQ(gszCDPath, "D:");
}

TEST(Directories, SettingsAreReadAndCutAt63)
{
    WriteFile("Dirs.ini", "[Directories]\nMapsPath=/srv/maps\nSavePath=" + std::string(100, 's') + "\n");
    CIniFile* old = gpProfile;
    gpProfile = new CIniFile("Dirs.ini", ';');
    gpSystem->mfReadDirectories();
    delete gpProfile;
    gpProfile = old;
    EXPECT_STREQ(gszMapsPath, "/srv/maps");
    // Of the 100 characters 63 are kept. A key that the file lacks, like the models path, falls
    // back to its default.
    EXPECT_EQ(std::string(gszSavePath), std::string(63, 's'));
    EXPECT_STREQ(gszModelsPath, "../Data/Models");
}

TEST(Options, HelpPrintsOptionsAndAsksToQuit)
{
    char a0[] = "", a1[] = "-HELP";
    char* argv[] = { a0, a1 };
    int i = 1;
    testing::internal::CaptureStdout();
    gpSystem->mfParseOption(2, argv, &i);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Commandline options:\n");
    EXPECT_EQ(gnQuitRequest, 1);
    // The request is a global that the fixtures here do not reset, so it is cleared for the tests
    // that follow.
    gnQuitRequest = 0;
}
