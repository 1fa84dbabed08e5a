// Runs Bin/Norva in a temporary working folder and reads what it leaves.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "Shared/Basic/IniFile.h"
#include "ChildRun.h"
#include "LineWait.h"
#include "TempDir.h"
#include "TestFile.h"

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

namespace {
// Gives each test a temporary folder of its own. A test first writes settings there, then Run
// starts the engine in it, waits for its end and loads standard output, standard error and the log
// into mOut, mErr and mLog for the checks. Runs within one test share the folder, so a later run
// meets the profile and log the earlier one left. Tests that must act on a live server start the
// child themselves, because Run returns only after the wait.
class EngineRun : public testing::Test
{
protected:
    // With an empty mDir, File("Norva.ini") would give "/Norva.ini", at the root of the file
    // system. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_FALSE(mDir.empty()); }

    // Exit code of one run (-1 when it did not end by itself within 30 s).
    // Standard input is the given text (empty: an input at its end).
    int Run(std::vector<std::string> args, const std::string& input = "")
    {
        // Without input no stdin.txt is written and StartChild gets nullptr, so text left by an
        // earlier run in the same folder is not fed in again.
        if (!input.empty())
            WriteFile(File("stdin.txt"), input);
        const char* build = getenv("NORVA_BUILD");
        // -2 keeps a missing NORVA_BUILD apart from -1, a run that did not end in time. On both
        // early returns mOut, mErr and mLog keep their former contents.
        if (!build)
            return -2;
        pid_t pid = StartChild(mDir, std::string(build) + "/Bin/Norva", std::move(args),
                               input.empty() ? nullptr : "stdin.txt");
        int code = WaitChild(pid);
        if (code == -1)
            return -1;
        // Read only after the child has ended, so the texts are complete. mLog is the whole file,
        // including anything that stood in it before this run and was kept.
        mOut = ReadFile(mDir + "/stdout.txt");
        mErr = ReadFile(mDir + "/stderr.txt");
        mLog = ReadFile(mDir + "/NorvaLog.txt");
        return code;
    }

    std::string File(const char* name) const { return mDir + "/" + name; }

    // The render device of the test driver, linked into the run's folder
    // (whose path has no dot, which would end the library name).
    std::string TestDriver()
    {
        const char* build = getenv("NORVA_BUILD");
        std::string lib = std::string(build ? build : ".") + "/tests/TestDriver.so";
        // The result is not checked: a second call in the same folder finds the link already there
        // and leaves it.
        symlink(lib.c_str(), File("TestDriver.so").c_str());
        // The setting carries "auto" after the dot where the linked file has "so"; the part before
        // the dot names the library.
        return mDir + "/TestDriver.auto";
    }

    // A settings file with the test driver and the given sections.
    void Settings(const char* name, const std::string& sections)
    {
        // The sections follow directly after the [Engine] keys, so the text must be empty or begin
        // with a section header; a bare key would land in [Engine].
        WriteFile(File(name), "[Engine]\nRenderDevice=" + TestDriver() + "\n" + sections);
    }

    // Each text found after the one before it.
    static void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines)
    {
        // The search position moves past each match, so other text may stand between the lines,
        // but a text listed twice must occur twice. In "a b a", the list { "a", "a" } matches at
        // 0, goes on from 1 and matches again at 2. A failed assertion ends only this helper, and
        // the calling test goes on.
        size_t at = 0;
        for (const auto& l : lines)
        {
            size_t next = text.find(l, at);
            ASSERT_NE(next, std::string::npos) << "missing in order: " << l << "\n" << text;
            at = next + l.size();
        }
    }

    CTempDir    mTemp{ "norva-run-", "/tmp" };
    // Members are initialised in the order of their declaration, so mTemp has to stay above mDir,
    // which takes its path from it.
    std::string mDir = mTemp.mfPath();
    std::string mOut, mErr, mLog;
};

}

// The common beginning of a dedicated start; the tests append their own lines and check the whole
// as one sequence. 16 is the client count when no number is given on the command line.
const std::vector<std::string> kStartUp = {
    "==========================================\nLog file open: ",
    "\nStart Engine (Version: 2.00)\n", "File system init...\n", "Name subsystem initialized\n",
    "Command line init...\n", "Console init...\n", "Command script init...\n", "Set local state...\n",
    "  Max clients on server: 16\n", "Extern language init...\n", "Network init...\n", "Server init...\n",
};

TEST_F(EngineRun, DedicatedStartEndsAtTheDevicesWithoutADriver)
{
    // Beside the program there is a driver now: name libraries that are not.
    WriteFile(File("Norva.ini"), "[Engine]\nRenderDevice=NoDriver.auto\n");
    ASSERT_EQ(Run({ "-dedicated" }), 1) << mErr;
    std::vector<std::string> lines = kStartUp;
    // The failure to load the render library ends the start, so the list goes straight from the
    // loader's message to the fatal error.
    lines.insert(lines.end(), {
        "\n  Opening System-depended devices...\n\n", "Keyboard driver is opening...\n",
        "3D Render driver is opening...\n\n",
        "\n  ==== Try to open render library 'NoDriver.auto' ====\n", "Couldn't load library <NoDriver.dll>\n",
        "Error opening system devices!\n", "CRealNorvaApp::mfEndGame: Fatal Error\n" });
    ExpectInOrder(mLog, lines);
    // The first two belong to a client start, the others to steps after the render driver or to an
    // orderly shutdown, which this fatal end does not reach.
    for (const char* absent : { "Screen init", "Client init", "Sound subsystem", "Mouse driver", "System Report",
                                "Cleaning up", "Log file close" })
        EXPECT_THAT(mLog, Not(HasSubstr(absent))) << absent;
    EXPECT_THAT(mOut, HasSubstr("QB Dedicated Server\n"));
    EXPECT_THAT(mErr, HasSubstr("Norva Error: CRealNorvaApp::mfEndGame: Fatal Error\n"));
}

TEST_F(EngineRun, ClientStartAddsScreenAndClient)
{
    WriteFile(File("Norva.ini"), "[Engine]\nRenderDevice=NoDriver.auto\n");
    ASSERT_EQ(Run({}), 1) << mErr;
    // Screen and client come between the server and the devices, which is where a dedicated start
    // has neither.
    ExpectInOrder(mLog, { "Server init...\n", "Screen init...\n", "Client init...\n",
                          "\n  Opening System-depended devices...\n\n", "Error opening system devices!\n" });
    EXPECT_THAT(mOut, HasSubstr("QB Log\n"));
}

TEST_F(EngineRun, QuitFromStartUpShutsDownInOrder)
{
    Settings("Norva.ini", "[StartUp]\ncommand=quit\n");
    ASSERT_EQ(Run({ "-dedicated" }), 0) << mErr << mLog;
    std::vector<std::string> lines = kStartUp;
    lines.insert(lines.end(), {
        "\n  Opening System-depended devices...\n\n", "Keyboard driver is opening...\n",
        "3D Render driver is opening...\n\n", "TestDriver: constructing ", "Mouse driver is opening...\n",
        "World init...\n", "\n========Norva Initialized=========\n\n", "System Report...\n\n",
        "--------------------------------------\n",
        "\nCleaning up...\n\n", "  Server close...\n", "  Network close...\n", "  Console close...\n",
        "  Close system-depended devices...\n", "\n==========================================\nLog file close: ",
        "==========================================\n" });
    ExpectInOrder(mLog, lines);
    // Client parts must not appear in a dedicated run, and "Error" must not appear at all in one
    // that ends well.
    for (const char* absent : { "Screen init", "Client close", "Sound subsystem", "CDAudio", "Interface init",
                                "Menu init", "Error" })
        EXPECT_THAT(mLog, Not(HasSubstr(absent))) << absent;
}

TEST_F(EngineRun, PlusQuitRunsThroughParseCommandLine)
{
    // The key is written "Command" here and "command" in the other tests; the run has to end
    // through it all the same.
    Settings("Norva.ini", "[StartUp]\nCommand=ParseCommandLine\n");
    ASSERT_EQ(Run({ "-dedicated", "+quit" }), 0) << mErr << mLog;
    EXPECT_THAT(mLog, HasSubstr("Log file close: "));
}

TEST_F(EngineRun, SampleSettingsRunTheReadmeCommand)
{
    const char* source = getenv("NORVA_SOURCE");
    ASSERT_NE(source, nullptr);
    {
        // The shipped settings are loaded from the source tree and saved into the run's folder.
        // Only RenderDevice is replaced, so the start-up command under test is the shipped one.
        CIniFile sample((std::string(source) + "/Data/Norva.ini").c_str(), ';');
        sample.mfSetString("Engine", "RenderDevice", TestDriver().c_str());
        ASSERT_EQ(sample.mfSave(File("Norva.ini").c_str()), 1);
    }
    ASSERT_EQ(Run({ "-dedicated", "+quit" }), 0) << mErr << mLog;
    EXPECT_THAT(mLog, HasSubstr("Log file close: "));
}

TEST_F(EngineRun, QuitFromStandardInputOfADedicatedServer)
{
    // No start-up command is set, so the quit that ends this run can only come from standard
    // input.
    Settings("Norva.ini", "");
    ASSERT_EQ(Run({ "-dedicated" }, "echo typed\nquit\n"), 0) << mErr << mLog;
    EXPECT_THAT(mOut, HasSubstr("typed"));
    EXPECT_THAT(mLog, HasSubstr("Log file close: "));
}

TEST_F(EngineRun, EveryPipedLineRunsInOrderBeforeTheFinalQuit)
{
    Settings("Norva.ini", "");
    std::string input;
    // Counting from 100000 gives every number six digits, so the lines are all 17 bytes long,
    // newline included: 20000 of them make 340,000 bytes of input waiting at once.
    for (int i = 0; i < 20000; i++)
        input += "echo piped" + std::to_string(100000 + i) + "\n";
    ASSERT_EQ(Run({ "-dedicated" }, input + "quit\n"), 0) << mErr << mLog.substr(0, 2000);
    size_t at = 0;
    for (int i = 0; i < 20000; i++)
    {
        // The printed line has a space before its newline. Searching from the end of the previous
        // match makes a line that is lost or printed too early fail at its own index.
        std::string want = "piped" + std::to_string(100000 + i) + " \n";
        size_t next = mOut.find(want, at);
        ASSERT_NE(next, std::string::npos) << "line " << i << " missing or out of order";
        at = next + want.size();
    }
    EXPECT_THAT(mOut, Not(HasSubstr("overflow")));
    EXPECT_THAT(mLog, HasSubstr("Log file close: "));
}

TEST_F(EngineRun, IntroPlayedGoesIntoTheProfileThatWasRead)
{
    WriteFile(File("Profiles.ini"), "[CurProfile]\nProfile=Tom\n");
    Settings("Tom.ini", "[StartUp]\ncommand=quit\n");
    // Started without -dedicated, because the list below needs the client, sound and menu steps.
    ASSERT_EQ(Run({}), 0) << mErr << mLog;
    ExpectInOrder(mLog, { "Server init...\n", "Screen init...\n", "Client init...\n", "Mouse driver is opening...\n",
                          "\nSound subsystem init...\n", "\nCDAudio init...\n", "World init...\n",
                          "Interface init...\n", "Menu init...\n", "\nCleaning up...\n\n", "  Client close...\n",
                          "  Sound subsystem close...\n", "  CDAudio close...\n", "  Server close...\n" });
    {
        CIniFile tom(File("Tom.ini").c_str(), ';');
        // The default is an empty string, so a missing key fails the comparison just as a wrong
        // value does.
        EXPECT_STREQ(tom.mfGetString("Player", "Intro_played", ""), "1");
    }
    EXPECT_FALSE(std::filesystem::exists(File("Norva.ini")));

    // The second start plays no intro and leaves the file as it is.
    std::string before = ReadFile(File("Tom.ini"));
    ASSERT_EQ(Run({}), 0) << mErr;
    EXPECT_EQ(ReadFile(File("Tom.ini")), before);
}

TEST_F(EngineRun, GameLogFromTheSettingsTimesTheFrame)
{
    Settings("Norva.ini", "[Host]\nLog=1\n[StartUp]\ncommand=quit\n");
    ASSERT_EQ(Run({ "-dedicated" }), 0) << mErr;
    std::string game = ReadFile(File("Game.log"));
    ExpectInOrder(game, { "Game Log file open: ", " **** Start 0 frame, Time: ", "Execute commands time: ",
                          "Net poll time: ", "Server frame time: ", "Full Frame time: " });
    // The timing of a client frame has no place in a dedicated run.
    EXPECT_THAT(game, Not(HasSubstr("Client frame time")));
}

TEST_F(EngineRun, DedicatedWithListenIsFatalAndLogsItsReason)
{
    ASSERT_EQ(Run({ "-dedicated", "-listen" }), 1);
    size_t reason = mLog.find("Only one of -dedicated or -listen can be specified\n");
    ASSERT_NE(reason, std::string::npos) << mLog;
    // The reason has to stand in the log before the fatal line it explains.
    EXPECT_LT(reason, mLog.find("CRealNorvaApp::mfEndGame: Fatal Error"));
    EXPECT_THAT(mLog, Not(HasSubstr("System Report")));
    EXPECT_THAT(mErr, HasSubstr("Norva Error: CRealNorvaApp::mfEndGame: Fatal Error\n"));
    EXPECT_THAT(mErr, HasSubstr("See 'NorvaLog.txt' for more info"));
}

TEST_F(EngineRun, HelpPrintsOptionsAndStartsNothingElse)
{
    ASSERT_EQ(Run({ "-help" }), 0);
    EXPECT_THAT(mOut, HasSubstr("Commandline options:\n"));
    EXPECT_THAT(mOut, Not(HasSubstr("System Report")));
    EXPECT_THAT(mLog, Not(HasSubstr("Opening System-depended devices")));
    // Unlike a fatal end, help closes the log in the orderly way and returns 0.
    EXPECT_THAT(mLog, HasSubstr("Log file close: "));
}

TEST_F(EngineRun, LogStartsAnewWhenLongerThan64K)
{
    Settings("Norva.ini", "[StartUp]\ncommand=quit\n");
    // One byte over the limit of 65536: the old contents must be gone after the run.
    WriteFile(File("NorvaLog.txt"), std::string(65537, '#'));
    ASSERT_EQ(Run({ "-dedicated" }), 0);
    EXPECT_EQ(mLog.find('#'), std::string::npos);
    EXPECT_THAT(mLog, HasSubstr("Log file open: "));

    // Exactly at the limit the log is kept: the first 65536 bytes stay as they were and the new
    // run's opening line comes after them. The other fill character tells this round from the
    // first.
    WriteFile(File("NorvaLog.txt"), std::string(65536, '@'));
    ASSERT_EQ(Run({ "-dedicated" }), 0);
    EXPECT_EQ(mLog.substr(0, 65536), std::string(65536, '@'));
    EXPECT_THAT(mLog.substr(65536), HasSubstr("Log file open: "));
}

TEST_F(EngineRun, RunsWithAProfileAndItsSettingsFile)
{
    WriteFile(File("Profiles.ini"), "[CurProfile]\nProfile=Tom\n");
    Settings("Tom.ini", "[StartUp]\ncommand=quit\n");
    // The bare number sets the client count, 8 in place of the 16 seen without it.
    ASSERT_EQ(Run({ "-dedicated", "8" }), 0) << mErr;
    EXPECT_THAT(mLog, HasSubstr("  Max clients on server: 8\n"));
    EXPECT_THAT(mLog, HasSubstr("TestDriver: constructing "));
    EXPECT_THAT(mLog, Not(HasSubstr("WARNING")));
    EXPECT_THAT(mLog, Not(HasSubstr("Bad profile name")));
}

TEST_F(EngineRun, UnfitProfileNameFallsBackWithAWarning)
{
    WriteFile(File("Profiles.ini"), "[CurProfile]\nProfile=../../etc/x\n");
    // The quit stands in Norva.ini alone, so an exit code of 0 also shows that the fallback's
    // settings were read.
    Settings("Norva.ini", "[StartUp]\ncommand=quit\n");
    ASSERT_EQ(Run({}), 0) << mErr;
    EXPECT_THAT(mLog, HasSubstr("Bad profile name '../../etc/x', using 'Norva'\n"));
    EXPECT_THAT(mLog, HasSubstr("System Report"));
}

// An idle dedicated server sleeps between its frames; the close signals and
// a typed line still reach it at once.
TEST_F(EngineRun, IdleDedicatedServerEndsOnASignal)
{
    Settings("Norva.ini", "");
    const char* build = getenv("NORVA_BUILD");
    ASSERT_NE(build, nullptr);
    for (int sig : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE(sig);
        // Without this the second round could find the text it waits for in the first round's log
        // and send its signal before the new server is ready.
        std::filesystem::remove(File("NorvaLog.txt"));
        pid_t pid = StartChild(mDir, std::string(build) + "/Bin/Norva", { "-dedicated" }, nullptr, false);
        // The close handlers stand before the engine logs its first settings.
        CLineFollower log(File("NorvaLog.txt"), pid);
        ASSERT_TRUE(log.mfWaitForText("Max clients on server", 60)) << log.mfWhy();
        // A server that had already ended with 0 would otherwise look like one that obeyed the
        // signal.
        ASSERT_TRUE(ProcessRuns(pid)) << "ended by itself";
        // The handler must lead to an orderly end: exit code 0 and a closed log, not death by the
        // signal.
        kill(pid, sig);
        // A server that slept through the signal would not end at all: the
        // bound is generous, the run is not timed.
        EXPECT_EQ(WaitChild(pid, 60), 0);
        EXPECT_THAT(ReadFile(File("NorvaLog.txt")), HasSubstr("Log file close: "));
        // No desktop library complains about the missing display.
        EXPECT_THAT(ReadFile(File("stderr.txt")), Not(HasSubstr("XDG_RUNTIME_DIR")));
    }
}

TEST_F(EngineRun, LineTypedIntoAnIdleServerRuns)
{
    // Two frames a second: the server sleeps between its frames and wakes for
    // the line, so the line runs; one that only read its input when a client
    // spoke, or slept on without a frame, would not end.
    Settings("Norva.ini", "[Host]\nmaxFPS=2\n");
    const char* build = getenv("NORVA_BUILD");
    ASSERT_NE(build, nullptr);
    // A named pipe stays open and silent until the test writes, whereas a plain file would give
    // the server its text, or its end, at once.
    std::string fifo = File("typed");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = StartChild(mDir, std::string(build) + "/Bin/Norva", { "-dedicated" }, "typed", false);
    int w = open(fifo.c_str(), O_WRONLY);   // until the server opens its end
    ASSERT_GE(w, 0);
    CLineFollower log(File("NorvaLog.txt"), pid);
    ASSERT_TRUE(log.mfWaitForText("Max clients on server", 60)) << log.mfWhy();
    // Sent only after the log shows the start is under way; the 5 bytes include the newline that
    // completes the line.
    ASSERT_EQ(write(w, "quit\n", 5), 5);
    EXPECT_EQ(WaitChild(pid, 60), 0);
    // Closed after the wait, so the server ends because of the typed line and not because its
    // input came to an end.
    close(w);
    EXPECT_THAT(ReadFile(File("NorvaLog.txt")), HasSubstr("Log file close: "));
}
