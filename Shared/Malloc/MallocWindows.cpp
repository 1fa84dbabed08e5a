// Placeholder until the pool allocator lands: backed by the C heap.
#include "Shared/Malloc/MallocWindows.h"
#include <cstdlib>
#include <malloc.h>

void*  CMallocWindows::Malloc(size_t size, const char*) { return malloc(size ? size : 8); }
void*  CMallocWindows::Realloc(void* b, size_t size, const char*) { if (!size) { free(b); return nullptr; } return realloc(b, size); }
void   CMallocWindows::Free(void* b) { free(b); }
void   CMallocWindows::DumpAllocs() {}
void   CMallocWindows::HeapCheck() {}
size_t CMallocWindows::GetAllocSize(void* b) { return b ? malloc_usable_size(b) : 0; }
void   CMallocWindows::Init() {}
void   CMallocWindows::Nop() {}

static CMallocWindows gMalloc;
CMallocWindows* gpMalloc = &gMalloc;
