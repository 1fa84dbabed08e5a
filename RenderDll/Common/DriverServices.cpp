// The driver's copy of the services record, its gpSystem and gpMalloc, and
// its operator new and delete, all through the engine allocator. Nothing is
// allocated before the constructor export binds the record.
#include "RenderDll/Common/DriverServices.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

SEngineServices gServices;
CSystemDriver*  gpSystem = nullptr;
CMallocWindows* gpMalloc = nullptr;

void DriverBindServices(const SEngineServices* services)
{
    gServices = *services;
    gpSystem = services->pSystem;
    gpMalloc = services->pMalloc;
}

// Never null: a zero size gets a minimal block. A thrown text passes
// through; anything else is noted in the call history first.
static void* DriverNew(size_t size)
{
    if (!gpMalloc)
    {
        fputs("Render driver: allocation before the engine allocator was bound\n", stderr);
        abort();
    }
    void* block;
    try
    {
        block = gpMalloc->Malloc(size ? size : 1, "new");
    }
    catch (const char*)
    {
        throw;
    }
    catch (...)
    {
        if (gpSystem)
            gpSystem->mfPushHistory("%s", "new");
        throw;
    }
    if (!block)
        throw std::bad_alloc();
    return block;
}

static void DriverDelete(void* block) noexcept
{
    if (!block)
        return;
    try
    {
        gpMalloc->Free(block);
    }
    catch (...)
    {
        if (gpSystem)
            gpSystem->mfPushHistory("%s", "delete");
        std::terminate();
    }
}

void* operator new(size_t size) { return DriverNew(size); }
void* operator new[](size_t size) { return DriverNew(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try { return DriverNew(size); } catch (...) { return nullptr; }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try { return DriverNew(size); } catch (...) { return nullptr; }
}
void operator delete(void* block) noexcept { DriverDelete(block); }
void operator delete[](void* block) noexcept { DriverDelete(block); }
void operator delete(void* block, size_t) noexcept { DriverDelete(block); }
void operator delete[](void* block, size_t) noexcept { DriverDelete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { DriverDelete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { DriverDelete(block); }
