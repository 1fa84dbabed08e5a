/*
 * Tests how an array of pointers manages its capacity and when it hands items back for release. A
 * small subclass records each released pointer in a vector owned by the test, so both the fact and
 * the order of releases can be compared. Indexing past the count grows the array and setting the
 * count resizes it without releasing, while removing and clearing do release.
 */
#include <gtest/gtest.h>
#include <vector>
#include "Shared/Basic/ItemArray.h"

namespace {

// Counts releases and keeps the order they came in.
class CCountingArray : public CItemArray
{
public:
    CCountingArray(int capacity, int step, std::vector<void*>* released)
        : CItemArray(capacity, step), mpReleased(released) {}
    // Clearing must happen here, while this class's override is still in place; inside the base
    // destructor a virtual call would no longer reach it.
    ~CCountingArray() override { mfClear(); }
    void mfReleaseItem(void* item) override { mpReleased->push_back(item); }
    std::vector<void*>* mpReleased;
};

void* Tag(intptr_t n) { return (void*)n; }

} // namespace

TEST(ItemArray, CapacityFollowsTheStepTable)
{
    // Capacity drops once it exceeds the count by more than one step: from 256, a count of 192
    // leaves a gap of 64 and stays, 191 leaves 65 and shrinks to 192.
    struct SCase { int count; int capacity; };
    // Grows in whole steps, keeps one spare step, then shrinks.
    const SCase steps[] = {
        {1, 64}, {64, 64}, {65, 128}, {64, 128}, {63, 64}, {200, 256},
        {193, 256}, {192, 256}, {191, 192}, {64, 64}, {0, 64}, {130, 192}, {0, 0}, {1, 64},
    };
    std::vector<void*> released;
    CCountingArray a(64, 64, &released);
    EXPECT_EQ(a.mnMax, 64);
    EXPECT_NE(a.mppItems, nullptr);
    for (const SCase& c : steps)
    {
        a.mfSetCount(c.count);
        EXPECT_EQ(a.mnCount, c.count);
        EXPECT_EQ(a.mnMax, c.capacity) << "count " << c.count;
    }
    EXPECT_TRUE(released.empty());
}

TEST(ItemArray, ClearOfALargeArrayFreesTheStorage)
{
    std::vector<void*> released;
    CCountingArray a(0, 4, &released);
    EXPECT_EQ(a.mnMax, 0);
    // Indexing at the count appends one item, so capacity goes 4, 8, 12.
    for (int i = 0; i < 10; i++)
        a[a.mnCount] = Tag(i + 1);
    EXPECT_EQ(a.mnMax, 12);
    a.mfClear();
    EXPECT_EQ(released.size(), 10u);
    EXPECT_EQ(a.mnCount, 0);
    EXPECT_EQ(a.mnMax, 0);
    a[0] = Tag(7); // usable again after shrinking to nothing
    EXPECT_EQ(a.mnMax, 4);
}

TEST(ItemArray, RemoveAtReleasesAndClosesTheGap)
{
    // Must outlive the array, whose destructor still pushes into it.
    std::vector<void*> released;
    {
        CCountingArray a(64, 64, &released);
        a[0] = Tag(1);
        a[1] = Tag(2);
        a[2] = Tag(3);
        EXPECT_EQ(a.mfRemoveAt(3), 0);
        EXPECT_EQ(a.mfRemoveAt(-1), 0);
        EXPECT_TRUE(released.empty());
        EXPECT_EQ(a.mfRemoveAt(0), 1);
        ASSERT_EQ(a.mnCount, 2);
        EXPECT_EQ(a[0], Tag(2));
        EXPECT_EQ(a[1], Tag(3));
        EXPECT_EQ(released, std::vector<void*>{Tag(1)});
    }
    // The list's own destructor releases the rest.
    EXPECT_EQ(released, (std::vector<void*>{Tag(1), Tag(2), Tag(3)}));
}

TEST(ItemArray, AccessBeyondTheCountRaisesIt)
{
    std::vector<void*> released;
    CCountingArray a(2, 2, &released);
    a[4] = Tag(9);
    EXPECT_EQ(a.mnCount, 5);
    EXPECT_EQ(a.mnMax, 6);
    EXPECT_EQ(a[4], Tag(9));
    a.mfSetCount(0); // no release: the slots were never filled
    EXPECT_TRUE(released.empty());
}
