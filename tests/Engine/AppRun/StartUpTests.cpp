// Parts of the start-up, the game's end and the quit command.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <string>
#include <vector>
#include "AppRunSupport.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/EngineMain.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Client/Interface/Label.h"
#include "Engine/Client/Interface/FramedWindow.h"
#include "Engine/Client/Interface/PlayScreens.h"
#include "Engine/Server/Server.h"
#include "Shared/Basic/IniFile.h"
#include "System/Win32/Event.h"

using testing::HasSubstr;

namespace {
// Builds the string from an explicit length, so exactly the queued bytes are compared and no
// terminating zero is needed in the buffer.
std::string Pending() { return std::string((const char*)gCmd.mText.mpData, gCmd.mText.mnCurSize); }

// Stores a command line of words; slot 0 stays empty.
void StoreWords(std::vector<std::string> words)
{
    // Both vectors are static so that the strings and the pointer array outlive this function.
    // They stay valid until the next call replaces them.
    static std::vector<std::string> sWords;
    static std::vector<char*> sArgv;
    sWords = words;
    sWords.insert(sWords.begin(), "");
    sArgv.clear();
    // Pointers are taken only after the insert above. Inserting moves the strings, and a short
    // string keeps its characters inside the object, so an earlier pointer could dangle.
    for (auto& w : sWords)
        sArgv.push_back(w.data());
    // The array ends with a null as argv does, but the count passed below leaves it out: the words
    // "-dedicated" and "8" give a count of 3.
    sArgv.push_back(nullptr);
    StoreCommandLine((int)sWords.size(), sArgv.data());
}

// Swaps the global profile for one read from a freshly written file and puts the old one back at
// the end of the scope. Two scopes in one test nest, because they are destroyed in reverse order.
struct ProfileScope
{
    CIniFile* mpOld = gpProfile;
    ProfileScope(const char* name, const std::string& text)
    {
        WriteFile(name, text);
        gpProfile = new CIniFile(name, ';');
    }
    ~ProfileScope()
    {
        // This deletes whatever gpProfile points to at that moment, so code inside the scope must
        // not replace the pointer itself.
        delete gpProfile;
        gpProfile = mpOld;
    }
};
}

TEST(StartUp, StartUpCommandsQueueInFileOrder)
{
    CRealNorvaApp* app = TestApp();
    // The key matches in any letter case and its value is queued in lower case. The key "other"
    // and the section "[Other]" add nothing.
    ProfileScope p("StartUp.ini", "[StartUp]\nCommand=Echo One\nother=echo no\ncOMMAND=echo Two\n"
                                  "[Other]\ncommand=echo never\n");
    MSG_Clear(&gCmd.mText);
    app->mfExecStartUp();
    EXPECT_EQ(Pending(), "echo one\necho two\n");

    // Values past 127 characters are cut.
    ProfileScope q("Long.ini", "[StartUp]\ncommand=echo " + std::string(200, 'x') + "\n");
    MSG_Clear(&gCmd.mText);
    app->mfExecStartUp();
    // "echo " takes 5 of the 127 characters, which leaves 122 of the 200 x's. The newline is added
    // after the cut.
    EXPECT_EQ(Pending(), "echo " + std::string(122, 'x') + "\n");
    MSG_Clear(&gCmd.mText);
}

TEST(StartUp, ServerOptionsGiveTheClientCount)
{
    CRealNorvaApp* app = TestApp();
    // max is the requested count and slots the number the server gets. The two differ for "-listen
    // 2", which keeps 2 but gives 4 slots. 40 is held to 32, and a missing, zero or non-numeric
    // count becomes 16.
    struct { std::vector<std::string> args; int max, slots, mode; } cases[] = {
        { { "-dedicated", "8" }, 8, 8, 0 },
        { { "-dedicated" }, 16, 16, 0 },
        { { "-listen", "40" }, 32, 32, 1 },
        { { "-listen", "2" }, 2, 4, 1 },
        { { "-listen", "many" }, 16, 16, 1 },
        { { "-DEDICATED", "0" }, 16, 16, 0 },
        { {}, 16, 16, 1 },
    };
    for (const auto& c : cases)
    {
        StoreWords(c.args);
        testing::internal::CaptureStdout();
        app->mfReadServerOptions();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(gnMaxClients, c.max) << testing::PrintToString(c.args);
        EXPECT_EQ(gServer.mnMaxClients, c.slots);
        EXPECT_EQ(gClient.mState, c.mode);
        EXPECT_THAT(out, HasSubstr("  Max clients on server: " + std::to_string(c.slots) + "\n"));
    }
    // The stored command line is global, so it is emptied again for the tests that follow.
    StoreWords({});
}

TEST(StartUp, DedicatedWithListenIsFatal)
{
    CRealNorvaApp* app = TestApp();
    StoreWords({ "-dedicated", "-listen" });
    // The statement runs in a child process, so its exit does not end the test run. The text is
    // matched against what the child wrote to stderr.
    EXPECT_EXIT(app->mfReadServerOptions(), testing::ExitedWithCode(1),
                HasSubstr("Only one of -dedicated or -listen can be specified"));
    StoreWords({});
}

TEST(StartUp, ProfileIsSavedWhereItWasRead)
{
    ProfileScope p("Tom.ini", "[Player]\nName=Tom\n");
    gpProfile->mfSetString("Player", "Intro_played", "1");
    // The save has to go to the name the profile was opened with, so the new key appears in
    // Tom.ini and Norva.ini stays without text.
    ASSERT_EQ(SaveProfileSettings(), 1);
    EXPECT_THAT(ReadFile("Tom.ini"), HasSubstr("Intro_played"));
    EXPECT_EQ(ReadFile("Norva.ini"), "");
}

TEST(Quit, EndsTheLoopFromThisMachineOnly)
{
    TestApp();
    gnQuitRequest = 0;
    testing::internal::CaptureStdout();
    // The second argument decides: with 0 the command leaves the request alone, with 1 it sets it.
    // The upper-case spelling below shows that command names ignore case.
    gCmd.mfExecuteString("quit", 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gnQuitRequest, 0);
    gCmd.mfExecuteString("QUIT", 1);
    EXPECT_EQ(gnQuitRequest, 1);
    gnQuitRequest = 0;
}

TEST(Quit, StopsARunningServer)
{
    TestApp();
    // Server and client are marked active by hand, without starting a game, so the zeros below can
    // only come from the quit command.
    gServer.mbActive = 1;
    gServer.mpClients[0].mbActive = 1;
    gCmd.mfExecuteString("quit", 1);
    EXPECT_EQ(gServer.mbActive, 0);
    EXPECT_EQ(gServer.mpClients[0].mbActive, 0);
    gnQuitRequest = 0;
}

TEST(GameEnd, ErrorOpensTheMainMenuWithItsText)
{
    CRealNorvaApp* app = TestApp();
    gnDedicated = 0;
    gClient.mState = 2;
    // A queued event gives the later check for 0 pending events something to prove: the error must
    // empty the queue.
    gEvent.mfPost(1, 'a', 0, 0, 0);
    gMenu.mbInitialised = 1;
    app->mfError("Server has gone", 0);
    EXPECT_EQ(gMenu.mnMode, 1);
    ASSERT_NE(gpMessageBox, nullptr);
    // The cast is unchecked and relies on the message box having its text label as first child.
    CLabel* text = (CLabel*)gpMessageBox->mfChild(0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->mpText, "Server has gone");
    CloseMessageBox();
    gMenu.mbInitialised = 0;
    EXPECT_EQ(gClient.mState, 1);   // the error disconnected it
    EXPECT_EQ(gEvent.mfPending(), 0);
    // The flag must be back at 0 after a handled error, or the next error would be taken for a
    // recursive one and end the process.
    EXPECT_EQ(gnInError, 0);
    gClient.mState = 0;
}

TEST(GameEnd, DedicatedServerEndsOnAGameError)
{
    CRealNorvaApp* app = TestApp();
    // gnDedicated is set inside the statement, so it changes only in the child process and later
    // tests keep their own value.
    EXPECT_EXIT({
        gnDedicated = 1;
        app->mfError("map missing", 0);
    }, testing::ExitedWithCode(1), HasSubstr("CRealNorvaApp::mfEndGame: map missing"));
}

TEST(GameEnd, RecursiveErrorIsFatal)
{
    CRealNorvaApp* app = TestApp();
    // Setting the flag first imitates an error raised while another is being handled, without
    // having to provoke one.
    EXPECT_EXIT({
        gnInError = 1;
        app->mfError("again", 0);
    }, testing::ExitedWithCode(1), HasSubstr("CRealNorvaApp::mfError: recursively entered"));
}
