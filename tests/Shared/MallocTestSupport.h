#pragma once
// Helpers of the allocator tests: a fresh allocator per test and its counters.
#include <gtest/gtest.h>
#include <cstdint>
#include <new>
#include <string>
#include "CaptureSystem.h"
#include "Shared/Malloc/MallocWindows.h"

struct CMallocWindowsTest
{
    static size_t Allocs(const CMallocWindows& m) { return m.CurrentAllocs; }
    static size_t TotalAllocs(const CMallocWindows& m) { return m.TotalAllocs; }
    static size_t Used(const CMallocWindows& m) { return m.UsedCurrent; }
    static size_t UsedPeak(const CMallocWindows& m) { return m.UsedPeak; }
    static size_t Os(const CMallocWindows& m) { return m.OsCurrent; }
    static size_t OsPeak(const CMallocWindows& m) { return m.OsPeak; }
    static size_t PageSize(const CMallocWindows& m) { return m.mPageSize; }
    static constexpr size_t SpareMax = CMallocWindows::SPARE_MAX;
    static size_t Spare(const CMallocWindows& m) { return m.SpareBytes; }
    static void SetSpareLimit(CMallocWindows& m, size_t bytes) { m.SpareLimit = bytes; }
};

// Offset of a block inside its 64 KB slot.
inline unsigned SlotOffset(const void* p) { return (unsigned)((uintptr_t)p & 65535); }

// Each test gets an allocator of its own, so pools and counters start empty.
// It keeps no emptied pools, so every region's life is seen; MallocSpare
// keeps the engine's default budget.
class MallocFresh : public testing::Test
{
protected:
    CMallocWindows* m = nullptr;
    size_t spareLimit = 0;
    void SetUp() override
    {
        m = new (gpMalloc->Malloc(sizeof(CMallocWindows), "test")) CMallocWindows;
        m->Init();
        CMallocWindowsTest::SetSpareLimit(*m, spareLimit);
    }
    void TearDown() override { gpMalloc->Free(m); }
};

class MallocSpare : public MallocFresh
{
protected:
    MallocSpare() { spareLimit = CMallocWindowsTest::SpareMax; }
};
