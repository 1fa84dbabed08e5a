/*
 * Checks the Win32 layer's calls for message boxes, memory, system names, time and module handles
 * against what the host itself reports, such as its address space limit and monotonic clock. Each
 * test stands alone.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include "Platform/Win32/Win32.h"

TEST(Win32, MessageBoxPrintsAndTakesTheDefaultAnswer)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "text", "Title", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Title: text\n");
}

TEST(Win32, MemoryStatusHasTotals)
{
    MEMORYSTATUS m;
    GlobalMemoryStatus(&m);
    EXPECT_EQ(m.dwLength, sizeof m);
    EXPECT_GT(m.dwTotalPhys, 16ull << 20);
    struct rlimit rl;
    getrlimit(RLIMIT_AS, &rl);
    if (rl.rlim_cur == RLIM_INFINITY)
        EXPECT_EQ(m.dwTotalVirtual, 1ull << 47);
    else
        EXPECT_LE(m.dwTotalVirtual, rl.rlim_cur);
}

TEST(Win32, ProcessorsAndNames)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_GE(si.dwNumberOfProcessors, 1u);

    char name[80];
    DWORD size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    // On success the size comes back as the name's length without the terminating null.
    EXPECT_EQ(size, strlen(name));
    size = sizeof name;
    EXPECT_TRUE(GetUserNameA(name, &size));
    char tiny[1];
    size = sizeof tiny;
    // One byte holds only the terminator, so the call must fail and report a larger size.
    EXPECT_FALSE(GetComputerNameA(tiny, &size));
    EXPECT_GT(size, 1u);
}

TEST(Win32, MultimediaTimerFollowsTheMonotonicClock)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    DWORD expect = (DWORD)((unsigned long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
    DWORD t = timeGetTime();
    // Unsigned subtraction survives the 32-bit millisecond wrap: expect 0xFFFFFFFF and t 1 give 2.
    // A t before expect gives a huge value and fails.
    EXPECT_LT((DWORD)(t - expect), 1000u);
}

TEST(Win32, ModuleHandleFromAddress)
{
    HMODULE m = nullptr;
    EXPECT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)(void*)&timeGetTime, &m));
    EXPECT_NE(m, nullptr);
    EXPECT_FALSE(GetModuleHandleExA(0, "x", &m));
}
