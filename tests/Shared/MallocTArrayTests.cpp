/*
 * Tests a growable array template on top of the engine allocator: how capacity follows the element
 * count, that grown storage is zeroed, that freeing returns the blocks, and that a bad index ends
 * in a fatal assertion.
 */
#include "MallocTestSupport.h"
#include <gmock/gmock.h>
#include "Shared/TArray.h"

using T = CMallocWindowsTest;

TEST(TArray, GrowsByAQuarterPlus32AndKeepsItsElements)
{
    TArray<int> a;
    EXPECT_EQ(a.mfAdd(0), 0);
    EXPECT_EQ(a.mpData, nullptr);
    EXPECT_EQ(a.mfAdd(), 0);
    EXPECT_EQ(a.mnUse, 1);
    // Growth works from the new count n as n + n / 4 + 32, so 1 gives 1 + 0 + 32 = 33.
    EXPECT_EQ(a.mnMax, 33);
    EXPECT_GE(gpMalloc->GetAllocSize(a.mpData), 33 * sizeof(int));
    for (int i = 1; i < 33; i++)
        EXPECT_EQ(a.mfAddElem(i * 3), i);
    a[0] = -5;
    EXPECT_EQ(a.mnMax, 33);
    a.mfAdd();
    EXPECT_EQ(a.mnMax, 34 + 34 / 4 + 32);
    EXPECT_EQ(a.Num(), 34);
    EXPECT_EQ(a[0], -5);
    for (int i = 1; i < 33; i++)
        EXPECT_EQ(a[i], i * 3);
    // Grown storage is zeroed.
    for (int i = 33; i < a.mnMax; i++)
        EXPECT_EQ(a.mpData[i], 0);
}

TEST(TArray, ReallocSetsTheCapacityExactly)
{
    TArray<short> a;
    a.mfRealloc(1024);
    EXPECT_EQ(a.mnMax, 1024);
    EXPECT_EQ(a.mnUse, 0);
    // The count is set by hand so that the shrink to 5 has elements to cut off.
    a.mnUse = 10;
    a.mpData[9] = 99;
    a.mfRealloc(5);
    EXPECT_EQ(a.mnMax, 5);
    EXPECT_EQ(a.mnUse, 5);
    a.mfRealloc(20);
    EXPECT_EQ(a.mpData[19], 0);
}

TEST(TArray, FreeGivesTheStorageBack)
{
    size_t before = T::Allocs(*gpMalloc);
    {
        TArray<double> a;
        a.mfAdd(100);
        a.Free();
        EXPECT_EQ(a.mpData, nullptr);
        EXPECT_EQ(a.mnUse, 0);
        EXPECT_EQ(a.mnMax, 0);
        a.mfAdd(3);
    } // the destructor frees as well
    EXPECT_EQ(T::Allocs(*gpMalloc), before);
}

TEST(TArray, BadIndicesAreFatal)
{
    TArray<int> a;
    a.mfAdd(4);
    CCaptureSystem sys;
    // With four elements the valid indices are 0 to 3; 4 is the first one past the end, and the
    // lower bound has an assertion of its own.
    struct { int index; const char* expr; } cases[] = {{-1, "<i>=0>"}, {4, "<i<mnUse>"}, {1000, "<i<mnUse>"}};
    for (auto& c : cases)
    {
        std::string text = FatalText([&] { a[c.index] = 1; });
        EXPECT_THAT(text, testing::HasSubstr(std::string("Assert: Norva fatal error ") + c.expr)) << c.index;
        EXPECT_THAT(text, testing::HasSubstr("Shared/TArray")) << c.index;
    }
    EXPECT_EQ(FatalText([&] { a[3] = 1; }), "");
}
