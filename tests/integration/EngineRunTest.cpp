// Runs Bin/Norva in a temporary working folder and reads what it leaves.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "Shared/Basic/IniFile.h"

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

namespace {
std::string Read(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class EngineRun : public testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/norva-run-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }

    // Exit code of one run (-1 when it did not end by itself within 30 s).
    int Run(std::vector<std::string> args)
    {
        const char* build = getenv("NORVA_BUILD");
        if (!build)
            return -2;
        std::string exe = std::string(build) + "/Bin/Norva";
        pid_t pid = fork();
        if (pid == 0)
        {
            if (chdir(mDir.c_str()) != 0)
                _exit(90);
            int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            argv.push_back(exe.data());
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(91);
        }
        int status = 0;
        for (int i = 0; i < 3000; i++)
        {
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                mOut = Read(mDir + "/stdout.txt");
                mErr = Read(mDir + "/stderr.txt");
                mLog = Read(mDir + "/NorvaLog.txt");
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

    std::string File(const char* name) const { return mDir + "/" + name; }

    std::string mDir, mOut, mErr, mLog;
};

}

TEST_F(EngineRun, PlainStartReportsTheSystemAndEndsCleanly)
{
    ASSERT_EQ(Run({}), 0) << mErr;
    EXPECT_THAT(mLog, ContainsRegex("==========================================\nLog file open: "
                                    "[0-9]{2}/[0-9]{2}/[0-9]{2} \\([0-9]{2}:[0-9]{2}:[0-9]{2}\\)\n"));
    EXPECT_THAT(mLog, HasSubstr("\nStart Engine (Version: 2.00)\n"));
    EXPECT_THAT(mLog, HasSubstr("\n========Norva Initialized=========\n\nSystem Report...\n\n  Total physical memory: "));
    EXPECT_THAT(mLog, ContainsRegex("\n  Total virtual memory: [1-9][0-9]*K\n  Number of processors: [1-9]"));
    EXPECT_THAT(mLog, ContainsRegex("\nNorva-2 Engine version 1\\.00 \\([A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} <[0-9:]{8}>\\)\\.\n"));
    EXPECT_THAT(mLog, ContainsRegex("\nCleaning up...\n\n(.|\n)*Log file close: "));
    // The console window shows what the log holds at level 4.
    EXPECT_THAT(mOut, HasSubstr("System Report...\n"));
    EXPECT_EQ(mErr, "");
}

TEST_F(EngineRun, DedicatedWithListenIsFatalAndLogsItsReason)
{
    ASSERT_EQ(Run({ "-dedicated", "-listen" }), 1);
    size_t reason = mLog.find("Only one of -dedicated or -listen can be specified\n");
    ASSERT_NE(reason, std::string::npos) << mLog;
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
    EXPECT_THAT(mLog, HasSubstr("Log file close: "));
}

TEST_F(EngineRun, LogStartsAnewWhenLongerThan64K)
{
    Write(File("NorvaLog.txt"), std::string(65537, '#'));
    ASSERT_EQ(Run({}), 0);
    EXPECT_EQ(mLog.find('#'), std::string::npos);
    EXPECT_THAT(mLog, HasSubstr("Log file open: "));

    Write(File("NorvaLog.txt"), std::string(65536, '@'));
    ASSERT_EQ(Run({}), 0);
    EXPECT_EQ(mLog.substr(0, 65536), std::string(65536, '@'));
    EXPECT_THAT(mLog.substr(65536), HasSubstr("Log file open: "));
}

TEST_F(EngineRun, RunsWithAProfileAndItsSettingsFile)
{
    Write(File("Profiles.ini"), "[CurProfile]\nProfile=Tom\n");
    Write(File("Tom.ini"), "[Engine]\nRenderDevice=DrawGL.auto\n");
    ASSERT_EQ(Run({ "-dedicated", "8" }), 0) << mErr;
    EXPECT_THAT(mLog, HasSubstr("  Max clients on server: 8\n"));
    EXPECT_THAT(mLog, Not(HasSubstr("WARNING")));
    EXPECT_THAT(mLog, Not(HasSubstr("Bad profile name")));
}

TEST_F(EngineRun, UnfitProfileNameFallsBackWithAWarning)
{
    Write(File("Profiles.ini"), "[CurProfile]\nProfile=../../etc/x\n");
    ASSERT_EQ(Run({}), 0) << mErr;
    EXPECT_THAT(mLog, HasSubstr("Bad profile name '../../etc/x', using 'Norva'\n"));
    EXPECT_THAT(mLog, HasSubstr("System Report"));
}
