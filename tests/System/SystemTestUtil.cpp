/*
 * Moves the whole test process into a temporary folder before the first test and deletes it after
 * the last, so files written by bare name, the log among them, land there.
 */
#include "SystemTestUtil.h"
#include <gtest/gtest.h>
#include "TempDir.h"
#include "System/Win32/SystemDriver.h"

namespace {
class TempDirEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        mpDir = new CTempDir("norva-system-");
        ASSERT_TRUE(mpDir->mfEnter());
    }
    void TearDown() override
    {
        delete mpDir;
        mpDir = nullptr;
    }
    CTempDir* mpDir = nullptr;
};
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new TempDirEnvironment);
}

std::string ReadLog()
{
    LogPrintf(1, "%s", "");
    return ReadFile("NorvaLog.txt");
}
