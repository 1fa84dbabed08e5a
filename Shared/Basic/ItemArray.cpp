// Growable array of item pointers.
#include "Shared/Basic/ItemArray.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>

CItemArray::CItemArray(int capacity, int step)
    : mnCount(0), mnMax(0), mnStep(step > 0 ? step : 1), mppItems(nullptr)
{
    // A capacity of zero or less leaves mppItems null; the first mfSetCount above zero allocates
    // it.
    if (capacity > 0)
        mfResize(capacity);
}

CItemArray::~CItemArray()
{
    // A derived list clears itself first: the base release does nothing.
    if (mppItems)
        gpMalloc->Free(mppItems);
    mppItems = nullptr;
    mnCount = mnMax = 0;
}

void CItemArray::mfReleaseItem(void*) {}

void CItemArray::mfResize(int capacity)
{
    size_t bytes = (size_t)capacity * sizeof(void*);
    if (!mppItems)
    {
        if (capacity > 0)
            mppItems = (void**)gpMalloc->Malloc(bytes, "malloc");
    }
    else
        mppItems = (void**)gpMalloc->Realloc(mppItems, bytes, "realloc");
    mnMax = mppItems ? capacity : 0;
}

void CItemArray::mfSetCount(int count)
{
    if (count < 0)
        count = 0;
    mnCount = count;
    // Capacity moves in multiples of mnStep and shrinks only when more than a whole step is spare,
    // so a count wavering around a boundary doesn't reallocate each time. With step 8, count 9
    // gives 16 slots; they stay at count 8 and drop to 8 at count 7.
    if (count > mnMax || (mnMax > mnStep && count < mnMax - mnStep))
        mfResize((int)(((long long)count + mnStep - 1) / mnStep * mnStep));
}

void CItemArray::mfClear()
{
    for (int i = 0; i < mnCount; i++)
        mfReleaseItem(mppItems[i]);
    mfSetCount(0);
}

int CItemArray::mfRemoveAt(int index)
{
    if (index < 0 || index >= mnCount)
        return 0;
    mfReleaseItem(mppItems[index]);
    // Closes the gap and keeps the order: removing index 1 of 4 moves two pointers down.
    memmove(mppItems + index, mppItems + index + 1, (size_t)(mnCount - index - 1) * sizeof(void*));
    mfSetCount(mnCount - 1);
    return 1;
}

void*& CItemArray::operator[](int index)
{
    NASSERT(index >= 0);
    // The returned reference points into mppItems, so it is good only until the next resize.
    if (index >= mnCount)
        mfSetCount(index + 1);
    return mppItems[index];
}
