#pragma once
// Growable array. Storage comes from the engine allocator (tag "TArray");
// elements are moved as bytes and never constructed or destroyed.
#include <cstring>
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

template <class T>
class TArray
{
public:
    T*  mpData = nullptr;
    int mnUse = 0; // elements in use
    int mnMax = 0; // elements allocated

    constexpr TArray() {}
    ~TArray() { mfFree(); }
    TArray(const TArray&) = delete;
    TArray& operator=(const TArray&) = delete;

    int Num() const { return mnUse; }

    T& operator[](int i)
    {
        NASSERT(i>=0);
        NASSERT(i<mnUse);
        return mpData[i];
    }
    const T& operator[](int i) const
    {
        NASSERT(i>=0);
        NASSERT(i<mnUse);
        return mpData[i];
    }

    // Appends n elements; past the capacity it grows to count + count/4 + 32.
    // Returns the index of the first new element.
    int mfAdd(int n = 1)
    {
        NASSERT(n>=0);
        int first = mnUse;
        mnUse += n;
        if (mnUse > mnMax)
            mfRealloc(mnUse + mnUse / 4 + 32);
        NASSERT(mnMax>=mnUse);
        return first;
    }
    int mfAddElem(const T& elem)
    {
        int i = mfAdd(1);
        mpData[i] = elem;
        return i;
    }

    // Storage for exactly max elements; grown storage is zeroed.
    void mfRealloc(int max)
    {
        NASSERT(max>=0);
        mpData = (T*)gpMalloc->Realloc(mpData, (size_t)max * sizeof(T), "TArray");
        if (max > mnMax)
            memset((void*)(mpData + mnMax), 0, (size_t)(max - mnMax) * sizeof(T));
        mnMax = max;
        if (mnUse > mnMax)
            mnUse = mnMax;
    }

    void mfFree()
    {
        if (mpData)
            gpMalloc->Free(mpData);
        mpData = nullptr;
        mnUse = mnMax = 0;
    }
    void Free() { mfFree(); }
};
