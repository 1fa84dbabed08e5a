#pragma once
// The engine allocator: size-class pools of 64 KB regions, direct regions
// for large requests, statistics, report and heap check.
#include <cstddef>

class CMallocWindows
{
public:
    constexpr CMallocWindows() {}

    // Virtual operations, in slot order.
    virtual void*  Malloc(size_t size, const char* tag);
    virtual void*  Realloc(void* block, size_t size, const char* tag);
    virtual void   Free(void* block);
    virtual void   DumpAllocs();
    virtual void   HeapCheck();
    virtual size_t GetAllocSize(void* block);
    virtual void   Init();
    virtual void   Nop();

    // A block aligned to a power of two (the aligned operator new); freed by Free.
    void* MallocAligned(size_t size, size_t align, const char* tag);

private:
    friend struct CMallocWindowsTest;

    enum { POOL_COUNT = 49, POOL_MAX = 32768 + 1, POOL_TOP = 1 << 15 };
    // Emptied pools kept for reuse, up to SpareLimit bytes in all; beyond it
    // an emptied pool goes back to the system.
    enum : size_t { SPARE_MAX = 4u << 20 };

    struct FPoolInfo;
    struct FPoolTable
    {
        FPoolInfo* FirstPool;     // pools with free blocks
        FPoolInfo* ExhaustedPool; // pools without
        unsigned   BlockSize;
    };

    FPoolInfo* FindPoolInfo(const void* ptr);
    void*      CreateIndirect(size_t bytes);
    void*      MapRegion(size_t bytes, size_t align);
    void*      AllocPool(FPoolTable* table);
    void*      AllocDirect(size_t size, size_t align);

    FPoolTable   PoolTable[POOL_COUNT] = {};
    FPoolTable   OsTable = {};                 // marks direct regions
    // Pool index: address bits 32-46, then 24-31; a page holds the
    // records of 256 slots of 64 KB (bits 16-23).
    FPoolInfo*** PoolIndirect = nullptr;
    FPoolTable** MemSizeToPoolTable = nullptr; // POOL_MAX entries
    int          MemInit = 0;
    size_t       OsCurrent = 0, OsPeak = 0;    // taken from the system
    size_t       UsedCurrent = 0, UsedPeak = 0; // handed out
    size_t       CurrentAllocs = 0, TotalAllocs = 0;
    size_t       SpareBytes = 0;               // emptied pools kept
    size_t       SpareLimit = SPARE_MAX;
    size_t       mPageSize = 0;
};

extern CMallocWindows* gpMalloc;
