// The engine allocator. Requests up to 32768 bytes come from pools: 64 KB
// regions cut into blocks of one of 49 size classes, found again from any
// block address through the pool index. Larger requests get a region each.
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/single_threaded.h>
#include "Platform/Win32/Win32.h"

typedef unsigned char BYTE;

static const char gszMallocModule[] = "Shared/Malloc/MallocWindows";

// Fatal errors. Before the system object exists they go to stderr.
[[noreturn]] NORVA_PRINTF(1, 2) static void MallocFatal(const char* fmt, ...)
{
    char text[2048];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (gpSystem)
        gpSystem->mfFatal("%s", text);
    fprintf(stderr, "%s\n", text);
    exit(1);
}

[[noreturn]] static void MallocAssertFailed(const char* expr, int line)
{
    MallocFatal("Assert: Norva fatal error <%s>. Module: <%s>. Line: %d", expr, gszMallocModule, line);
}

#define MEM_ASSERT(expr) ((expr) ? (void)0 : MallocAssertFailed(#expr, __LINE__))

[[noreturn]] static void OutOfMemory()
{
    TRACE_TRY
    MallocFatal("OutOfMemory");
    TRACE_CATCH("OutOfMemory")
}

// One lock for every instance; recursive, so a fatal path that frees
// memory on the same thread does not dead-lock. Static initialisation.
constinit static std::recursive_mutex gMallocLock;

// While the process has one thread (glibc's own flag, false from the first
// thread created on) nothing can race, and the lock is skipped.
struct CMallocLock
{
    CMallocLock() : mLocked(!__libc_single_threaded) { if (mLocked) gMallocLock.lock(); }
    ~CMallocLock() { if (mLocked) gMallocLock.unlock(); }
    CMallocLock(const CMallocLock&) = delete;
    CMallocLock& operator=(const CMallocLock&) = delete;
    bool mLocked;
};

// A fork copies the lock as it stands, and the child has only the forking
// thread: had another thread held the lock then, the child's first
// allocation would wait for it for ever. So the forking thread takes the
// lock across the fork (the heap is whole in both processes after it) and
// the child starts on a fresh lock: the one it holds names a thread of the
// parent. (The child keeps glibc's multi-threaded flag, so it locks.)
static void LockForFork() { gMallocLock.lock(); }
static void UnlockInParent() { gMallocLock.unlock(); }
static void RenewInChild()
{
    std::destroy_at(&gMallocLock);
    std::construct_at(&gMallocLock);
}
[[maybe_unused]] static const int gnForkHandlers = pthread_atfork(LockForFork, UnlockInParent, RenewInChild);

// Free list entry, written into the free blocks themselves: the offset of the
// next entry in the region (NO_FREE for none) and the number of consecutive
// free blocks it stands for. 4 bytes, so it fits the smallest block.
static const unsigned short NO_FREE = 0xFFFF; // offsets are even
struct FFreeMem
{
    unsigned short Next;
    unsigned short Blocks;
};

// One record per 64 KB address slot.
struct CMallocWindows::FPoolInfo
{
    size_t      Bytes;    // pool: block count x block size; direct: requested size
    size_t      OsBytes;  // Bytes rounded up to the page size
    int         Taken;    // blocks handed out
    BYTE*       Mem;
    FPoolTable* Table;
    FFreeMem*   FirstMem;
    FPoolInfo*  Next;
    FPoolInfo** PrevLink;

    void Link(FPoolInfo*& before)
    {
        if ((Next = before) != nullptr)
            Next->PrevLink = &Next;
        before = this;
        PrevLink = &before;
    }
    void Unlink()
    {
        if (Next)
            Next->PrevLink = PrevLink;
        *PrevLink = Next;
    }
    FFreeMem* Entry(unsigned short offset) { return offset == NO_FREE ? nullptr : (FFreeMem*)(Mem + offset); }
    unsigned short Offset(FFreeMem* entry) { return entry ? (unsigned short)((BYTE*)entry - Mem) : NO_FREE; }
};

// Constant-initialised: usable before any static initialiser runs.
constinit static CMallocWindows gMalloc;
constinit CMallocWindows* gpMalloc = &gMalloc;

// Fresh committed read-write memory on a boundary of align bytes. Regions
// start on the system's 64 KB granularity; a larger boundary is found in a
// bigger region, which is given back and taken again at that address.
void* CMallocWindows::MapRegion(size_t bytes, size_t align)
{
    void* mem = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!mem)
        OutOfMemory();
    for (int tries = 0; (uintptr_t)mem & (align - 1); tries++)
    {
        MEM_ASSERT(VirtualFree( mem, 0, MEM_RELEASE )!=0);
        if (tries == 8 || bytes + align < bytes)
            OutOfMemory();
        void* big = VirtualAlloc(nullptr, bytes + align, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
        if (!big)
            OutOfMemory();
        uintptr_t start = ((uintptr_t)big + align - 1) & ~(uintptr_t)(align - 1);
        MEM_ASSERT(VirtualFree( big, 0, MEM_RELEASE )!=0);
        mem = VirtualAlloc((void*)start, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (!mem)
            mem = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (!mem)
            OutOfMemory();
    }
    return mem;
}

void* CMallocWindows::CreateIndirect(size_t bytes)
{
    TRACE_TRY
    return MapRegion((bytes + mPageSize - 1) & ~(mPageSize - 1), mPageSize);
    TRACE_CATCH("CMallocWindows::CreateIndirect")
}

CMallocWindows::FPoolInfo* CMallocWindows::FindPoolInfo(const void* ptr)
{
    uintptr_t addr = (uintptr_t)ptr;
    MEM_ASSERT(!(addr>>47));
    FPoolInfo**& index = PoolIndirect[addr >> 32];
    if (!index)
        index = (FPoolInfo**)CreateIndirect(256 * sizeof(FPoolInfo*));
    FPoolInfo*& page = index[(addr >> 24) & 255];
    if (!page)
        page = (FPoolInfo*)CreateIndirect(256 * sizeof(FPoolInfo));
    return &page[(addr >> 16) & 255];
}

void CMallocWindows::Init()
{
    TRACE_TRY
    CMallocLock lock;
    MEM_ASSERT(!MemInit);
    MemInit = 1;
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    mPageSize = si.dwPageSize;
    MEM_ASSERT(!(mPageSize&(mPageSize-1)));
    OsTable.FirstPool = nullptr;
    OsTable.ExhaustedPool = nullptr;
    OsTable.BlockSize = 0;
    for (int i = 0; i < POOL_COUNT; i++)
    {
        PoolTable[i].FirstPool = nullptr;
        PoolTable[i].ExhaustedPool = nullptr;
        PoolTable[i].BlockSize = ((i % 4) + 4) << (i / 4 + 1);
    }
    MemSizeToPoolTable = (FPoolTable**)CreateIndirect(POOL_MAX * sizeof(FPoolTable*));
    for (int i = 0, Index = 0; i < POOL_MAX; i++)
    {
        while (PoolTable[Index].BlockSize < (unsigned)i)
            Index++;
        MEM_ASSERT(Index<POOL_COUNT);
        MemSizeToPoolTable[i] = &PoolTable[Index];
    }
    PoolIndirect = (FPoolInfo***)CreateIndirect(POOL_TOP * sizeof(FPoolInfo**));
    MEM_ASSERT(POOL_MAX-1==PoolTable[POOL_COUNT-1].BlockSize);
    TRACE_CATCH("CMallocWindows::Init")
}

// Takes a block of the class; the caller holds the lock and counts.
void* CMallocWindows::AllocPool(FPoolTable* Table)
{
    FPoolInfo* Pool = Table->FirstPool;
    if (!Pool)
    {
        unsigned Blocks = 65536 / Table->BlockSize;
        unsigned Bytes = Blocks * Table->BlockSize;
        MEM_ASSERT(Blocks>=1);
        MEM_ASSERT(Blocks*Table->BlockSize<=Bytes);
        size_t OsBytes = (Bytes + mPageSize - 1) & ~(mPageSize - 1);
        BYTE* Mem = (BYTE*)MapRegion(OsBytes, 65536);
        Pool = FindPoolInfo(Mem);
        Pool->Link(Table->FirstPool);
        Pool->Mem = Mem;
        Pool->Bytes = Bytes;
        Pool->OsBytes = OsBytes;
        Pool->Table = Table;
        Pool->Taken = 0;
        OsCurrent += OsBytes;
        if (OsCurrent > OsPeak)
            OsPeak = OsCurrent;
        Pool->FirstMem = (FFreeMem*)Mem;
        Pool->FirstMem->Blocks = (unsigned short)Blocks;
        Pool->FirstMem->Next = NO_FREE;
    }
    else if (Pool->Taken == 0)
        SpareBytes -= Pool->OsBytes; // a kept empty pool goes back to work
    MEM_ASSERT(Pool->FirstMem);
    MEM_ASSERT(Pool->FirstMem->Blocks>0);
    // An entry is used from its end.
    FFreeMem* Free = Pool->FirstMem;
    Pool->Taken++;
    BYTE* Block = (BYTE*)Free + Table->BlockSize * --Free->Blocks;
    if (Free->Blocks == 0)
    {
        Pool->FirstMem = Pool->Entry(Free->Next);
        if (!Pool->FirstMem)
        {
            Pool->Unlink();
            Pool->Link(Table->ExhaustedPool);
        }
    }
    UsedCurrent += Table->BlockSize;
    if (UsedCurrent > UsedPeak)
        UsedPeak = UsedCurrent;
    return Block;
}

// A region of its own; the caller holds the lock and counts.
void* CMallocWindows::AllocDirect(size_t Size, size_t Align)
{
    if (Size > ~(size_t)0 - mPageSize)
        OutOfMemory();
    size_t OsBytes = (Size + mPageSize - 1) & ~(mPageSize - 1);
    void* Free = MapRegion(OsBytes, Align);
    MEM_ASSERT(!((uintptr_t)Free&65535));
    FPoolInfo* Pool = FindPoolInfo(Free);
    Pool->Mem = (BYTE*)Free;
    Pool->Bytes = Size;
    Pool->OsBytes = OsBytes;
    Pool->Table = &OsTable;
    Pool->Taken = 0;
    Pool->FirstMem = nullptr;
    Pool->Next = nullptr;
    Pool->PrevLink = nullptr;
    OsCurrent += OsBytes;
    if (OsCurrent > OsPeak)
        OsPeak = OsCurrent;
    UsedCurrent += Size;
    if (UsedCurrent > UsedPeak)
        UsedPeak = UsedCurrent;
    return Free;
}

void* CMallocWindows::Malloc(size_t Size, const char* Tag)
{
    TRACE_TRY
    CMallocLock lock;
    if (!MemInit)
        Init();
    MEM_ASSERT(MemInit);
    CurrentAllocs++;
    TotalAllocs++;
    if (Size < POOL_MAX)
    {
        FPoolTable* Table = MemSizeToPoolTable[Size];
        MEM_ASSERT(Size<=Table->BlockSize);
        return AllocPool(Table);
    }
    return AllocDirect(Size, 65536);
    TRACE_CATCH("CMallocWindows::Malloc")
}

void* CMallocWindows::MallocAligned(size_t Size, size_t Align, const char* Tag)
{
    TRACE_TRY
    CMallocLock lock;
    if (!MemInit)
        Init();
    MEM_ASSERT(Align && !(Align&(Align-1)));
    CurrentAllocs++;
    TotalAllocs++;
    // Pool blocks lie on multiples of their size from a 64 KB boundary.
    if (Size < POOL_MAX)
    {
        for (FPoolTable* Table = MemSizeToPoolTable[Size]; Table < PoolTable + POOL_COUNT; Table++)
            if (!(Table->BlockSize & (Align - 1)))
                return AllocPool(Table);
    }
    return AllocDirect(Size ? Size : 1, Align > 65536 ? Align : 65536);
    TRACE_CATCH("CMallocWindows::MallocAligned")
}

void* CMallocWindows::Realloc(void* Ptr, size_t NewSize, const char* Tag)
{
    try
    {
        CMallocLock lock;
        if (!MemInit)
            Init();
        MEM_ASSERT(MemInit);
        if (!Ptr)
            return NewSize ? Malloc(NewSize, Tag) : nullptr;
        if (!NewSize)
        {
            Free(Ptr);
            return nullptr;
        }
        FPoolInfo* Pool = FindPoolInfo(Ptr);
        MEM_ASSERT(Pool->Bytes!=0);
        size_t Copy;
        if (Pool->Table == &OsTable)
        {
            MEM_ASSERT(!((uintptr_t)Ptr&65535));
            if (NewSize <= Pool->OsBytes)
            {
                UsedCurrent = UsedCurrent - Pool->Bytes + NewSize;
                if (UsedCurrent > UsedPeak)
                    UsedPeak = UsedCurrent;
                Pool->Bytes = NewSize;
                return Ptr;
            }
            Copy = Pool->Bytes;
        }
        else
        {
            FPoolTable* Table = Pool->Table;
            if (NewSize <= Table->BlockSize && MemSizeToPoolTable[NewSize] == Table)
                return Ptr;
            Copy = Table->BlockSize;
        }
        void* NewPtr = Malloc(NewSize, Tag);
        memcpy(NewPtr, Ptr, Copy < NewSize ? Copy : NewSize);
        Free(Ptr);
        return NewPtr;
    }
    catch (...)
    {
        if (gpSystem)
        {
            gpSystem->mfPushHistory("%s", "CMallocWindows::Realloc");
            gpSystem->mfPushHistory("%08zX %zu %s", (size_t)(uintptr_t)Ptr, NewSize, Tag ? Tag : "");
        }
        throw;
    }
}

void CMallocWindows::Free(void* Ptr)
{
    TRACE_TRY
    CMallocLock lock;
    if (!MemInit)
        Init();
    MEM_ASSERT(MemInit);
    MEM_ASSERT(Ptr);
    CurrentAllocs--;
    FPoolInfo* Pool = FindPoolInfo(Ptr);
    MEM_ASSERT(Pool->Bytes!=0);
    if (Pool->Table == &OsTable)
    {
        MEM_ASSERT(!((uintptr_t)Ptr&65535));
        UsedCurrent -= Pool->Bytes;
        OsCurrent -= Pool->OsBytes;
        MEM_ASSERT(VirtualFree( Ptr, 0, MEM_RELEASE )!=0);
        memset(Pool, 0, sizeof *Pool);
        return;
    }
    FPoolTable* Table = Pool->Table;
    if (!Pool->FirstMem)
    {
        Pool->Unlink();
        Pool->Link(Table->FirstPool);
    }
    FFreeMem* Free = (FFreeMem*)Ptr;
    Free->Blocks = 1;
    Free->Next = Pool->Offset(Pool->FirstMem);
    Pool->FirstMem = Free;
    UsedCurrent -= Table->BlockSize;
    MEM_ASSERT(Pool->Taken>=1);
    if (--Pool->Taken == 0)
    {
        // Kept while the spare budget allows, whole again as one free entry,
        // so a class that empties and refills does not map its regions anew.
        if (SpareBytes + Pool->OsBytes <= SpareLimit)
        {
            SpareBytes += Pool->OsBytes;
            Pool->FirstMem = (FFreeMem*)Pool->Mem;
            Pool->FirstMem->Blocks = (unsigned short)(Pool->Bytes / Table->BlockSize);
            Pool->FirstMem->Next = NO_FREE;
            return;
        }
        Pool->Unlink();
        MEM_ASSERT(VirtualFree( Pool->Mem, 0, MEM_RELEASE )!=0);
        OsCurrent -= Pool->OsBytes;
        memset(Pool, 0, sizeof *Pool);
    }
    TRACE_CATCH("CMallocWindows::Free")
}

size_t CMallocWindows::GetAllocSize(void* Ptr)
{
    if (!Ptr)
        return 0;
    CMallocLock lock;
    if (!MemInit)
        Init();
    FPoolInfo* Pool = FindPoolInfo(Ptr);
    MEM_ASSERT(Pool->Bytes!=0);
    return Pool->Table == &OsTable ? Pool->Bytes : Pool->Table->BlockSize;
}

void CMallocWindows::HeapCheck()
{
    TRACE_TRY
    CMallocLock lock;
    if (!MemInit)
        Init();
    for (int i = 0; i < POOL_COUNT; i++)
    {
        FPoolTable* Table = &PoolTable[i];
        for (FPoolInfo** PoolPtr = &Table->FirstPool; *PoolPtr; PoolPtr = &(*PoolPtr)->Next)
        {
            FPoolInfo* Pool = *PoolPtr;
            MEM_ASSERT(Pool->PrevLink==PoolPtr);
            MEM_ASSERT(Pool->FirstMem);
            // Bounded walk: a list broken by a stray write ends in an assertion.
            size_t Entries = 0;
            for (FFreeMem* Free = Pool->FirstMem; Free; Free = Pool->Entry(Free->Next))
            {
                MEM_ASSERT(Free->Blocks>0);
                MEM_ASSERT(++Entries<=Pool->Bytes/Table->BlockSize);
                MEM_ASSERT(Free->Next==NO_FREE||(Free->Next<Pool->Bytes&&Free->Next%Table->BlockSize==0));
            }
        }
        for (FPoolInfo** PoolPtr = &Table->ExhaustedPool; *PoolPtr; PoolPtr = &(*PoolPtr)->Next)
        {
            FPoolInfo* Pool = *PoolPtr;
            MEM_ASSERT(Pool->PrevLink==PoolPtr);
            MEM_ASSERT(!Pool->FirstMem);
        }
    }
    TRACE_CATCH("CMallocWindows::HeapCheck")
}

NORVA_PRINTF(1, 2) static void MallocPrint(const char* fmt, ...)
{
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (gpSystem)
        gpSystem->mfPrintf(4, "%s", text);
    else
        fputs(text, stdout);
}

static double Efficiency(size_t used, size_t waste, int pools)
{
    return pools ? 100.0 * (double)used / (double)(used + waste) : 100.0;
}

void CMallocWindows::DumpAllocs()
{
    TRACE_TRY
    HeapCheck();
    // Taken under the lock, printed after it: printing may allocate.
    struct { unsigned BlockSize; int Pools, Taken; size_t Used, Waste; } Line[POOL_COUNT];
    size_t Os, OsMax, Used, UsedMax, Allocs, Total;
    {
        CMallocLock lock;
        for (int i = 0; i < POOL_COUNT; i++)
        {
            FPoolTable* Table = &PoolTable[i];
            Line[i].BlockSize = Table->BlockSize;
            Line[i].Pools = Line[i].Taken = 0;
            Line[i].Used = 0;
            for (FPoolInfo* List : { Table->FirstPool, Table->ExhaustedPool })
                for (FPoolInfo* Pool = List; Pool; Pool = Pool->Next)
                {
                    Line[i].Pools++;
                    Line[i].Taken += Pool->Taken;
                    Line[i].Used += Pool->Bytes;
                }
            Line[i].Waste = Line[i].Used - (size_t)Table->BlockSize * Line[i].Taken;
        }
        Os = OsCurrent, OsMax = OsPeak, Used = UsedCurrent, UsedMax = UsedPeak;
        Allocs = CurrentAllocs, Total = TotalAllocs;
    }
    MallocPrint("Memory Allocation Status\n");
    MallocPrint("Curr Memory % 5.3fM / % 5.3fM\n", Used / 1048576.0, Os / 1048576.0);
    MallocPrint("Peak Memory % 5.3fM / % 5.3fM\n", UsedMax / 1048576.0, OsMax / 1048576.0);
    MallocPrint("Allocs      % 6i Current / % 6i Total\n", (int)Allocs, (int)Total);
    MallocPrint("Block Size Num Pools Cur Allocs Total Allocs Mem Used Mem Waste Efficiency\n");
    MallocPrint("---------- --------- ---------- ------------ -------- --------- ----------\n");
    int Pools = 0, Taken = 0;
    size_t SumUsed = 0, SumWaste = 0;
    for (int i = 0; i < POOL_COUNT; i++)
    {
        MallocPrint("% 10i % 9i % 10i % 11iK % 7iK % 8iK % 9.2f%%\n", (int)Line[i].BlockSize, Line[i].Pools,
                    Line[i].Taken, 0, (int)(Line[i].Used / 1024), (int)(Line[i].Waste / 1024),
                    Efficiency(Line[i].Used, Line[i].Waste, Line[i].Pools));
        Pools += Line[i].Pools;
        Taken += Line[i].Taken;
        SumUsed += Line[i].Used;
        SumWaste += Line[i].Waste;
    }
    MallocPrint("BlkOverall % 9i % 10i % 11iK % 7iK % 8iK % 9.2f%%\n", Pools, Taken, 0, (int)(SumUsed / 1024),
                (int)(SumWaste / 1024), Efficiency(SumUsed, SumWaste, Pools));
    TRACE_CATCH("CMallocWindows::DumpAllocs")
}

void CMallocWindows::Nop()
{
}
