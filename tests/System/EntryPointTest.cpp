/*
 * Checks the engine's outer surface: the names its shared library exports, the host's arguments,
 * the start-up system report and a run that ends in a fatal error. The library test needs
 * NORVA_BUILD to name the build directory; the others call the engine code linked into the test
 * program.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include "Engine/App/EngineMain.h"
#include "System/Win32/SystemDriver.h"
#include "TestSystem.h"

using testing::HasSubstr;
using testing::Not;

TEST(EntryPoints, EngineLibraryExportsAllFiveByName)
{
    const char* build = getenv("NORVA_BUILD");
    ASSERT_NE(build, nullptr);
    std::string path = std::string(build) + "/Bin/libNorvaEng.so";
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and RTLD_LOCAL
    // keeps the library's names from serving other lookups.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : { "NorvaRun", "ghWnd", "RNIGetCompatibleVersion", "NPI_jnmInit", "NPI_jnmNorvaRun" })
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    auto version = (int (*)())dlsym(lib, "RNIGetCompatibleVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 0x20000);
    // Nothing else leaks out under a plain name.
    EXPECT_EQ(dlsym(lib, "_Z10EngineMainiPPc"), nullptr);
    dlclose(lib);
}

TEST(EntryPoints, HostArgumentsAreThisProcessesOwn)
{
    char** argv = nullptr;
    int argc = ReadHostArguments(&argv);
    // GoogleTest records the arguments before it removes its own flags, so the comparison also
    // holds for a run with a filter.
    const auto& own = testing::internal::GetArgvs();
    ASSERT_EQ(argc, (int)own.size());
    for (int i = 0; i < argc; i++)
        EXPECT_EQ(argv[i], own[i]);
    EXPECT_EQ(argv[argc], nullptr);
}

TEST(SystemReport, MemoryLinesFitAnyMachine)
{
    // Sizes are given in bytes and printed in K. The "too small" note appears at 16384K and is
    // gone at 16385K; the larger values, such as 2^47 bytes as 137438953472K, need more than 32
    // bits.
    struct { unsigned long long phys, virt; const char* physLine; const char* virtLine; } cases[] = {
        { 16384ull << 10, 2ull << 30, "  Total physical memory: 16384K\n (too small)\n", "  Total virtual memory: 2097152K\n" },
        { 16385ull << 10, 1ull << 47, "  Total physical memory: 16385K\n\n", "  Total virtual memory: 137438953472K\n" },
        { 8ull << 40, 1ull << 56, "  Total physical memory: 8589934592K\n\n", "  Total virtual memory: 70368744177664K\n" },
    };
    for (const auto& c : cases)
    {
        MEMORYSTATUS m = {};
        m.dwTotalPhys = c.phys;
        m.dwTotalVirtual = c.virt;
        testing::internal::CaptureStdout();
        PrintSystemReport(m);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_THAT(out, HasSubstr(c.physLine));
        EXPECT_THAT(out, HasSubstr(c.virtLine));
        EXPECT_THAT(out, HasSubstr("\n========Norva Initialized=========\n\nSystem Report...\n\n"));
        EXPECT_THAT(out, testing::ContainsRegex("  Number of processors: [1-9][0-9]*\n  Computer Name: [^\n]*\n  User Name: [^\n]*\n\n"));
        // The day may be padded with a blank, and the final $ requires this banner to end the
        // report.
        EXPECT_THAT(out, testing::ContainsRegex(
            "\nNorva-2 Engine version 1\\.00 \\([A-Z][a-z][a-z] [ 1-3][0-9] [0-9]{4} <[0-9]{2}:[0-9]{2}:[0-9]{2}>\\)\\.\n"
            "--------------------------------------\n$"));
    }
}

TEST(EntryPoints, NorvaRunEndsOnBadOptionsWithExitCodeOne)
{
    // The statement runs in a child process, so neither the exit nor the changed command line
    // reaches the other tests.
    EXPECT_EXIT({
        TestSetCmdLine("-dedicated\t-listen");
        NorvaRun();
    }, testing::ExitedWithCode(1), HasSubstr("Norva Error: CRealNorvaApp::mfEndGame: Fatal Error"));
}
