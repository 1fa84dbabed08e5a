#pragma once
// The engine allocator: size-class pools of 64 KB regions, direct regions
// for large requests, statistics, report and heap check.
#include <cstddef>

class CMallocWindows
{
public:
    // Virtual operations, in slot order.
    virtual void*  Malloc(size_t size, const char* tag);
    virtual void*  Realloc(void* block, size_t size, const char* tag);
    virtual void   Free(void* block);
    virtual void   DumpAllocs();
    virtual void   HeapCheck();
    virtual size_t GetAllocSize(void* block);
    virtual void   Init();
    virtual void   Nop();
};

extern CMallocWindows* gpMalloc;
