// Global operator new and delete, every form, through the engine allocator
// (tag "new"). Exported, so they serve every library of the process.
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <exception>
#include <new>

#define NORVA_NEW __attribute__((visibility("default")))

// Size 0 gets the 8-byte block of Malloc(0): operator new must give a
// unique pointer.
NORVA_NEW void* operator new(size_t size)
{
    TRACE_TRY
    return gpMalloc->Malloc(size, "new");
    TRACE_CATCH("new")
}

// An error cannot leave a delete: it is traced and ends the process.
NORVA_NEW void operator delete(void* block) noexcept
{
    try
    {
        if (block)
            gpMalloc->Free(block);
    }
    catch (...)
    {
        if (gpSystem)
            gpSystem->mfPushHistory("%s", "delete");
        std::terminate();
    }
}

static void* NewAligned(size_t size, std::align_val_t align)
{
    TRACE_TRY
    return gpMalloc->MallocAligned(size, (size_t)align, "new");
    TRACE_CATCH("new")
}

NORVA_NEW void* operator new[](size_t size) { return operator new(size); }
NORVA_NEW void* operator new(size_t size, std::align_val_t align) { return NewAligned(size, align); }
NORVA_NEW void* operator new[](size_t size, std::align_val_t align) { return NewAligned(size, align); }

// The allocator never fails softly (out of memory is fatal), so the
// nothrow forms only keep other exceptions in.
NORVA_NEW void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try { return operator new(size); } catch (...) { return nullptr; }
}
NORVA_NEW void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try { return operator new(size); } catch (...) { return nullptr; }
}
NORVA_NEW void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    try { return NewAligned(size, align); } catch (...) { return nullptr; }
}
NORVA_NEW void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    try { return NewAligned(size, align); } catch (...) { return nullptr; }
}

NORVA_NEW void operator delete[](void* block) noexcept { operator delete(block); }
NORVA_NEW void operator delete(void* block, size_t) noexcept { operator delete(block); }
NORVA_NEW void operator delete[](void* block, size_t) noexcept { operator delete(block); }
NORVA_NEW void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
NORVA_NEW void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }
NORVA_NEW void operator delete(void* block, std::align_val_t) noexcept { operator delete(block); }
NORVA_NEW void operator delete[](void* block, std::align_val_t) noexcept { operator delete(block); }
NORVA_NEW void operator delete(void* block, size_t, std::align_val_t) noexcept { operator delete(block); }
NORVA_NEW void operator delete[](void* block, size_t, std::align_val_t) noexcept { operator delete(block); }
NORVA_NEW void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { operator delete(block); }
NORVA_NEW void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { operator delete(block); }
