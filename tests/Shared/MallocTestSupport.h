#pragma once
// Helpers of the allocator tests: a fresh allocator per test, its counters,
// and a system object that keeps prints, fatal texts and the call history.
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>
#include "Shared/Malloc/MallocWindows.h"
#include "TestSystem.h"

struct CMallocWindowsTest
{
    static size_t Allocs(const CMallocWindows& m) { return m.CurrentAllocs; }
    static size_t TotalAllocs(const CMallocWindows& m) { return m.TotalAllocs; }
    static size_t Used(const CMallocWindows& m) { return m.UsedCurrent; }
    static size_t UsedPeak(const CMallocWindows& m) { return m.UsedPeak; }
    static size_t Os(const CMallocWindows& m) { return m.OsCurrent; }
    static size_t OsPeak(const CMallocWindows& m) { return m.OsPeak; }
    static size_t PageSize(const CMallocWindows& m) { return m.mPageSize; }
};

// Prints of level 4 are kept; a fatal error throws its text.
class CCaptureSystem : public CTestSystem
{
public:
    std::string mText;
    std::vector<std::string> mHistory;

    void mfPrintf(int level, const char* fmt, ...) override
    {
        char buf[2048];
        va_list a;
        va_start(a, fmt);
        vsnprintf(buf, sizeof buf, fmt, a);
        va_end(a);
        if (level == 4)
            mText += buf;
    }
    [[noreturn]] void mfFatal(const char* fmt, ...) override
    {
        static char buf[2048];
        va_list a;
        va_start(a, fmt);
        vsnprintf(buf, sizeof buf, fmt, a);
        va_end(a);
        throw (const char*)buf;
    }
    int mfPushHistory(const char* fmt, ...) override
    {
        char buf[1024];
        va_list a;
        va_start(a, fmt);
        vsnprintf(buf, sizeof buf, fmt, a);
        va_end(a);
        mHistory.push_back(buf);
        return (int)mHistory.size();
    }
};

// Makes a capture system the system object while it lives.
class CCaptureScope
{
public:
    CCaptureScope() : mpOld(gpSystem) { gpSystem = &mSys; }
    ~CCaptureScope() { gpSystem = mpOld; }
    CSystemDriver* mpOld;
    CCaptureSystem mSys;
};

// The text of the fatal error that f raises, or "" when none.
inline std::string FatalText(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const char* text)
    {
        return text;
    }
    return "";
}

// Offset of a block inside its 64 KB slot.
inline unsigned SlotOffset(const void* p) { return (unsigned)((uintptr_t)p & 65535); }

// Each test gets an allocator of its own, so pools and counters start empty.
class MallocFresh : public testing::Test
{
protected:
    CMallocWindows* m = nullptr;
    void SetUp() override
    {
        m = new (gpMalloc->Malloc(sizeof(CMallocWindows), "test")) CMallocWindows;
        m->Init();
    }
    void TearDown() override { gpMalloc->Free(m); }
};
