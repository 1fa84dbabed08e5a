/*
 * Keeps elements in one allocator block that is moved and copied as raw bytes, so no element
 * constructor or destructor runs on it and a type that owns resources does not fit. Appending may
 * move the block, so pointers into it last only until the next growth. The map keeps its pairs in
 * such an array and links them by index instead of by pointer, which lets the chains survive a
 * move. When the pairs outgrow the buckets, the bucket table is doubled and all chains are rebuilt
 * from the pairs.
 */
#pragma once
// Unordered arrays of the render code: CBArray, whose element size is passed
// to every call that allocates, and its typed form TUArray. Storage comes
// from the engine allocator with the tag "TArray".
#include <cstring>
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// No build switch guards this, so the checks stay active in every build. The module text is fixed
// to this header, while __LINE__ gives the line of the check.
#define TC_ASSERT(expr) \
    ((expr) ? (void)0 : gpSystem->mfFatal("Assert: Norva fatal error <%s>. Module: <%s>. Line: %d", \
                                          #expr, "..\\..\\Shared/TCommon", __LINE__))

class CBArray
{
public:
    void* Data = nullptr;
    int   ArrayNum = 0;
    int   ArrayMax = 0;

    CBArray() {}
    CBArray(int count, int size) : ArrayNum(count), ArrayMax(count) { Realloc(size); }
    CBArray(const CBArray&) = delete;
    CBArray& operator=(const CBArray&) = delete;

    // A destructor is noexcept by default and an exception leaving it would end the process;
    // noexcept(false) lets it pass.
    ~CBArray() noexcept(false)
    {
        TRACE_TRY
        if (Data)
            gpMalloc->Free(Data);
        Data = nullptr;
        ArrayNum = ArrayMax = 0;
        TRACE_CATCH("CBArray::~CBArray")
    }

    int Num() const
    {
        TC_ASSERT(ArrayNum>=0);
        TC_ASSERT(ArrayMax>=ArrayNum);
        return ArrayNum;
    }

    // Storage to ArrayMax elements of the given size.
    void Realloc(int size)
    {
        size_t bytes = (size_t)ArrayMax * (size_t)size;
        // Zero bytes drop the block, so emptying with max 0 gives the storage back.
        if (!bytes) {
            if (Data)
                gpMalloc->Free(Data);
            Data = nullptr;
            return;
        }
        Data = gpMalloc->Realloc(Data, bytes, "TArray");
    }

    // Appends Count elements; returns the index of the first.
    int Add(int Count, int size)
    {
        TRACE_TRY
        TC_ASSERT(Count>=0);
        TC_ASSERT(ArrayNum>=0);
        TC_ASSERT(ArrayMax>=ArrayNum);
        int index = ArrayNum;
        ArrayNum += Count;
        if (ArrayNum > ArrayMax) {
            // The first Add of one element makes room for 1 + 0 + 32 = 33; the 34th makes it 34 +
            // 12 + 32 = 78.
            ArrayMax = ArrayNum + ArrayNum * 3 / 8 + 32;
            Realloc(size);
        }
        return index;
        TRACE_CATCH("CBArray::Add")
    }

    // Byte form: the run of count bytes at index goes.
    void Remove(int index, int count)
    {
        if (!count)
            return;
        TC_ASSERT(index>=0 && count>=0 && index+count<=ArrayNum);
        memmove((char*)Data + index, (char*)Data + index + count, (size_t)(ArrayNum - index - count));
        ArrayNum -= count;
    }

    // The element size comes first here, the reverse of Add.
    void Empty(int size, int max)
    {
        TRACE_TRY
        ArrayNum = 0;
        ArrayMax = max;
        Realloc(size);
        TRACE_CATCH("CBArray::Empty")
    }
};

template <class T>
class TUArray : public CBArray
{
public:
    TUArray() {}
    explicit TUArray(int count) : CBArray(count, sizeof(T)) {}

    TUArray(const char* text) requires (sizeof(T) == 1)
    {
        // The count includes the terminator: "abc" takes 4 elements. Null and empty text take no
        // storage.
        int n = text && *text ? (int)strlen(text) + 1 : 0;
        ArrayNum = ArrayMax = n;
        Realloc(1);
        if (n)
            memcpy(Data, text, n);
    }

    TUArray(const TUArray& other) { *this = other; }

    // The copy's capacity is the other's count, so spare room is not carried over.
    TUArray& operator=(const TUArray& other)
    {
        if (this == &other)
            return *this;
        ArrayNum = ArrayMax = other.ArrayNum;
        Realloc(sizeof(T));
        if (ArrayNum)
            memcpy(Data, other.Data, (size_t)ArrayNum * sizeof(T));
        return *this;
    }

    ~TUArray() noexcept(false)
    {
        TC_ASSERT(ArrayNum>=0);
        TC_ASSERT(ArrayMax>=ArrayNum);
        Remove(0, ArrayNum);
    }

    T* operator()(int i)
    {
        TRACE_TRY
        TC_ASSERT(i>=0);
        // i may equal ArrayNum, which gives the end pointer; it must not be read through.
        TC_ASSERT(i<=ArrayNum);
        TC_ASSERT(ArrayMax>=ArrayNum);
        return (T*)Data + i;
        TRACE_CATCH("TUArray::operator()")
    }

    // The storage as text.
    const char* operator*() const { return ArrayNum ? (const char*)Data : ""; }

    int Add(int count) { return CBArray::Add(count, sizeof(T)); }

    void Empty(int max)
    {
        TRACE_TRY
        CBArray::Empty(sizeof(T), max);
        TRACE_CATCH("TUArray::Empty")
    }
};

// Hash map from a 32-bit key to a value (the value type is a parameter so a
// pointer fits on 64-bit). Pairs live in an unordered array in insertion
// order and are chained per bucket by index; keys are never removed.
template <class V>
class TMap
{
public:
    struct SPair
    {
        int Next;
        int Key;
        V   Value;
    };

    TUArray<SPair> Pairs;
    int*           Hash = nullptr;
    int            HashCount = 8;

    TMap()
    {
        TRACE_TRY
        try
        {
            Rehash();
        }
        catch (...)
        {
            Pairs.Empty(0);
            throw;
        }
        TRACE_CATCH("TMap::TMap")
    }
    TMap(const TMap&) = delete;
    TMap& operator=(const TMap&) = delete;
    ~TMap()
    {
        if (Hash)
            gpMalloc->Free(Hash);
        Hash = nullptr;
    }

    int Num() const { return Pairs.ArrayNum; }

    void Rehash()
    {
        // A power of two lets the mask pick the bucket, also for negative keys: -1 & 7 is 7.
        TRACE_TRY
        TC_ASSERT(!(HashCount&(HashCount-1)));
        TC_ASSERT(HashCount>=8);
        int* heads = (int*)gpMalloc->Malloc((size_t)HashCount * sizeof(int), "HashMapHash");
        for (int i = 0; i < HashCount; i++)
            heads[i] = -1;
        for (int i = 0; i < Pairs.ArrayNum; i++)
        {
            SPair* p = Pairs(i);
            int b = p->Key & (HashCount - 1);
            p->Next = heads[b];
            heads[b] = i;
        }
        if (Hash)
            gpMalloc->Free(Hash);
        Hash = heads;
        TRACE_CATCH("TMap::Rehash")
    }

    // Does not look for an existing key. A second pair with the same key goes to the head of the
    // chain and hides the older one from Set and FindRef; Rehash keeps that order because it also
    // links in index order.
    V* Add(int key, const V& value)
    {
        TRACE_TRY
        int i = Pairs.Add(1);
        SPair* p = Pairs(i);
        int b = key & (HashCount - 1);
        p->Key = key;
        p->Value = value;
        p->Next = Hash[b];
        Hash[b] = i;
        // With 8 buckets the 25th pair doubles them to 16, and the 41st doubles them again.
        if (Pairs.ArrayNum > 2 * HashCount + 8)
        {
            HashCount *= 2;
            Rehash();
        }
        return &Pairs(i)->Value;
        TRACE_CATCH("TMap::Add")
    }

    // Overwrites the first match in the chain, else adds a pair. The returned pointer lasts until
    // a later Add moves the pairs.
    V* Set(int key, const V& value)
    {
        TRACE_TRY
        for (int i = Hash[key & (HashCount - 1)]; i != -1; i = Pairs(i)->Next)
        {
            SPair* p = Pairs(i);
            if (p->Key == key)
            {
                p->Value = value;
                return &p->Value;
            }
        }
        return Add(key, value);
        TRACE_CATCH("TMap::Set")
    }

    // The value of a key, or a zeroed value when absent.
    V FindRef(int key)
    {
        TRACE_TRY
        for (int i = Hash[key & (HashCount - 1)]; i != -1; i = Pairs(i)->Next)
        {
            SPair* p = Pairs(i);
            if (p->Key == key)
                return p->Value;
        }
        return V();
        TRACE_CATCH("TMap::FindRef")
    }
};
