// Virtual memory over mmap, on the 64 KB allocation granularity. A release
// names only the address, so the sizes of the live regions are kept in a
// table of our own (itself mapped memory: the engine's allocator stands on
// these calls).
#include "Platform/Win32/Win32.h"
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

enum { GRANULARITY = 65536 };

// One entry of an open-addressed hash table with linear probing. A removed slot keeps the mark 1
// instead of 0, because a 0 would end the probe early and hide entries stored past it.
struct SRegion
{
    uintptr_t mnAddress;   // 0: free slot, 1: removed
    size_t    mnSize;
};

constinit static std::mutex gLock;
static SRegion* gpRegions = nullptr;
static size_t   gnSlots = 0;     // a power of two
// Removed slots count too, since they lengthen probes just as live ones do; only a rebuild in Grow
// drops them.
static size_t   gnTaken = 0;     // live and removed slots

// Region addresses are multiples of 64 KB, so their low 16 bits carry nothing and are shifted out
// before mixing. The final mask works only while slots is a power of two.
static size_t Slot(uintptr_t address, size_t slots)
{
    return (size_t)(((uint64_t)(address >> 16) * 0x9E3779B97F4A7C15ull) >> 20) & (slots - 1);
}

// Rehashes the live entries into a table twice the size, leaving removed ones behind. The old
// table stays untouched until the new one is mapped, so a failure loses nothing. The caller holds
// gLock.
static bool Grow()
{
    size_t slots = gnSlots ? gnSlots * 2 : 4096;
    void* mem = mmap(nullptr, slots * sizeof(SRegion), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        return false;
    SRegion* table = (SRegion*)mem;
    size_t live = 0;
    for (size_t i = 0; i < gnSlots; i++)
    {
        if (gpRegions[i].mnAddress <= 1)
            continue;
        size_t k = Slot(gpRegions[i].mnAddress, slots);
        while (table[k].mnAddress)
            k = (k + 1) & (slots - 1);
        table[k] = gpRegions[i];
        live++;
    }
    if (gpRegions)
        munmap(gpRegions, gnSlots * sizeof(SRegion));
    gpRegions = table;
    gnSlots = slots;
    gnTaken = live;
    return true;
}

static bool Remember(uintptr_t address, size_t size)
{
    // Keeps at least half the slots at 0, which is what lets the endless probe in Find stop. With
    // 4096 slots, the entry that would make 2049 taken triggers the growth.
    if ((gnTaken + 1) * 2 > gnSlots && !Grow())
        return false;
    size_t k = Slot(address, gnSlots);
    while (gpRegions[k].mnAddress > 1)
        k = (k + 1) & (gnSlots - 1);
    // Reusing a removed slot leaves the count alone, as that slot was already in it.
    if (!gpRegions[k].mnAddress)
        gnTaken++;
    gpRegions[k] = { address, size };
    return true;
}

static SRegion* Find(uintptr_t address)
{
    if (!gnSlots)
        return nullptr;
    for (size_t k = Slot(address, gnSlots);; k = (k + 1) & (gnSlots - 1))
    {
        if (!gpRegions[k].mnAddress)
            return nullptr;
        if (gpRegions[k].mnAddress == address)
            return &gpRegions[k];
    }
}

static void* MapAligned(size_t size, int prot)
{
    void* mem = mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        return nullptr;
    if (!((uintptr_t)mem & (GRANULARITY - 1)))
        return mem;
    // Not on the boundary: map more and trim the excess on both sides.
    munmap(mem, size);
    size_t reserve = size + GRANULARITY;
    if (reserve < size)
        return nullptr;
    mem = mmap(nullptr, reserve, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        return nullptr;
    // Rounds up to the boundary: a mapping at 0x12345000 starts at 0x12350000, so 0xB000 bytes go
    // in front and the remaining 0x5000 of the extra 64 KB behind.
    uintptr_t start = ((uintptr_t)mem + GRANULARITY - 1) & ~(uintptr_t)(GRANULARITY - 1);
    uintptr_t end = start + size;
    if (start > (uintptr_t)mem)
        munmap(mem, start - (uintptr_t)mem);
    if ((uintptr_t)mem + reserve > end)
        munmap((void*)end, (uintptr_t)mem + reserve - end);
    return (void*)start;
}

void* VirtualAlloc(void* address, SIZE_T size, DWORD type, DWORD protect)
{
    if (!size || !(type & MEM_COMMIT) || ((uintptr_t)address & (GRANULARITY - 1)))
        return nullptr;
    int prot = protect == PAGE_READWRITE ? PROT_READ | PROT_WRITE : protect == PAGE_READONLY ? PROT_READ : PROT_NONE;
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    // Whole pages are mapped and recorded: with 4096-byte pages, 5000 becomes 8192. A size near
    // the maximum wraps to a smaller number, which the next test catches.
    size_t bytes = (size + page - 1) & ~(page - 1);
    if (bytes < size)
        return nullptr;
    std::lock_guard<std::mutex> lock(gLock);
    void* mem;
    if (address)
    {
        // Only where nothing is mapped yet.
        mem = mmap(address, bytes, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        // A kernel that does not know MAP_FIXED_NOREPLACE treats the address as a mere hint and
        // may map elsewhere; such a mapping is given back.
        if (mem != MAP_FAILED && mem != address)
            munmap(mem, bytes);
        if (mem != address)
            return nullptr;
    }
    else
        mem = MapAligned(bytes, prot);
    // A region missing from the table could never be released, since VirtualFree takes its size
    // from there, so it is unmapped at once.
    if (mem && !Remember((uintptr_t)mem, bytes))
    {
        munmap(mem, bytes);
        mem = nullptr;
    }
    return mem;
}

BOOL VirtualFree(void* address, SIZE_T size, DWORD type)
{
    if (!address || size || type != MEM_RELEASE)
        return FALSE;
    // Unmapping and marking the slot happen under one lock, so no other thread can be handed the
    // same address while its old entry is still live.
    std::lock_guard<std::mutex> lock(gLock);
    SRegion* r = Find((uintptr_t)address);
    if (!r || munmap(address, r->mnSize) != 0)
        return FALSE;
    r->mnAddress = 1;
    r->mnSize = 0;
    return TRUE;
}
