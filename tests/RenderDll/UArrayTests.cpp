/*
 * Exercises the growable arrays: the untyped CBArray, which is told the element size on each call,
 * and the typed TUArray over it. The tests follow the count, the capacity and the contents through
 * growth, copying and removal, then break the invariants on purpose to see the fatal errors.
 */
#include <gtest/gtest.h>
#include <string>
#include "CaptureSystem.h"
#include "Shared/TCommon.h"

TEST(UArray, AddGrowsByThreeEighthsPlus32)
{
    CBArray a;
    // Add returns the index of the first new element, and adding none allocates nothing.
    EXPECT_EQ(a.Add(0, 4), 0);
    EXPECT_EQ(a.Data, nullptr);
    EXPECT_EQ(a.ArrayMax, 0);
    EXPECT_EQ(a.Add(1, 4), 0);
    // 1 + 3 * 1 / 8 + 32 = 33 in whole numbers. The next 32 elements fit exactly, so the capacity
    // stays.
    EXPECT_EQ(a.ArrayMax, 33);
    EXPECT_NE(a.Data, nullptr);
    EXPECT_EQ(a.Add(32, 4), 1);
    EXPECT_EQ(a.ArrayMax, 33);
    EXPECT_EQ(a.Num(), 33);

    CBArray b(8, 4);
    EXPECT_EQ(b.ArrayMax, 8);
    ((int*)b.Data)[7] = 77;
    EXPECT_EQ(b.Add(1, 4), 8);
    // The new count is 9, and 9 + 27 / 8 + 32 = 44.
    EXPECT_EQ(b.ArrayMax, 44);
    EXPECT_EQ(((int*)b.Data)[7], 77);   // contents survive the growth

    b.Empty(4, 2);
    EXPECT_EQ(b.Num(), 0);
    EXPECT_EQ(b.ArrayMax, 2);
}

TEST(UArray, TextArrays)
{
    TUArray<char> empty("");
    EXPECT_EQ(empty.Data, nullptr);
    EXPECT_EQ(empty.Num(), 0);
    EXPECT_STREQ(*empty, "");

    TUArray<char> name("lightmap");
    // Eight letters and the closing zero, which counts as an element.
    EXPECT_EQ(name.Num(), 9);
    EXPECT_STREQ(*name, "lightmap");

    TUArray<char> copy;
    copy = name;
    EXPECT_NE(copy.Data, name.Data);
    EXPECT_STREQ(*copy, "lightmap");
    // Assigning to itself must not release the data before copying it.
    copy = copy;
    EXPECT_STREQ(*copy, "lightmap");
    copy = empty;
    EXPECT_EQ(copy.Num(), 0);
    EXPECT_STREQ(*copy, "");

    // Cuts "light"; the closing zero moves down with the rest.
    name.Remove(0, 5);
    EXPECT_STREQ(*name, "map");
    name.Remove(1, 0);
    EXPECT_EQ(name.Num(), 4);

    TUArray<char> sized(5);
    EXPECT_EQ(sized.Num(), 5);
    sized.Empty(16);
    EXPECT_EQ(sized.Num(), 0);
    EXPECT_EQ(sized.ArrayMax, 16);
    EXPECT_EQ(sized.Add(3), 0);
    *sized(0) = 'a';
    // Realloc takes the capacity from ArrayMax, here shrunk by hand to the 3 elements in use.
    sized.ArrayMax = 3;
    sized.Realloc(1);
    EXPECT_EQ(*sized(0), 'a');
}

TEST(UArray, BadIndexAndBrokenInvariantsAreFatal)
{
    CCaptureSystem sys;
    TUArray<char> a("abc");
    EXPECT_EQ(a(4), (char*)a.Data + 4);   // the end address is allowed
    std::string text = FatalText([&] { a(5); });
    // A search from position 0 matches only the start, so the line number that follows is left
    // open.
    EXPECT_EQ(text.rfind("Assert: Norva fatal error <i<=ArrayNum>. Module: <..\\..\\Shared/TCommon>. Line: ", 0), 0u)
        << text;
    ASSERT_FALSE(sys.mHistory.empty());
    EXPECT_EQ(sys.mHistory.back(), "TUArray::operator()");

    EXPECT_NE(FatalText([&] { a(-1); }).find("<i>=0>"), std::string::npos);

    CBArray b;
    EXPECT_NE(FatalText([&] { b.Add(-1, 1); }).find("<Count>=0>"), std::string::npos);
    EXPECT_EQ(sys.mHistory.back(), "CBArray::Add");
    b.ArrayNum = 5;   // more in use than allocated
    EXPECT_NE(FatalText([&] { b.Num(); }).find("<ArrayMax>=ArrayNum>"), std::string::npos);
    b.ArrayNum = -1;
    EXPECT_NE(FatalText([&] { b.Num(); }).find("<ArrayNum>=0>"), std::string::npos);
    // A valid count again before b goes out of scope.
    b.ArrayNum = 0;
}
