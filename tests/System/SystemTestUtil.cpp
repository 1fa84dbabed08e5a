#include "SystemTestUtil.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include "Shared/Basic/IniFile.h"
#include "System/Win32/SystemDriver.h"

namespace {
class TempDirEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/norva-system-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
        ASSERT_EQ(chdir(mDir.c_str()), 0);
    }
    void TearDown() override
    {
        if (!mDir.empty())
        {
            std::error_code ec;
            std::filesystem::remove_all(mDir, ec);
        }
    }
    std::string mDir;
};
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new TempDirEnvironment);
}

std::string ReadFile(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const char* path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

std::string ReadLog()
{
    LogPrintf(1, "%s", "");
    return ReadFile("NorvaLog.txt");
}
