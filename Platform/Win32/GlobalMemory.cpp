// Global memory blocks over the C heap: the handle is the block's header.
#include "Platform/Win32/Win32.h"
#include <cstdlib>
#include <cstring>

namespace {
// Each block is one malloc allocation, a small header followed by the bytes; the handle points at
// the header and GlobalLock returns the data behind it, so the two pointers are not
// interchangeable.
struct SGlobalBlock
{
    SIZE_T size;
    int    locks;
    alignas(16) unsigned char data[1];
};
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    // At least one data byte is allocated, so a zero-byte request still gets a handle.
    SGlobalBlock* b = (SGlobalBlock*)malloc(offsetof(SGlobalBlock, data) + (bytes ? bytes : 1));
    if (!b)
        return nullptr;
    b->size = bytes;
    b->locks = 0;
    if (flags & GMEM_ZEROINIT)
        memset(b->data, 0, bytes);
    return (HGLOBAL)b;
}

void* GlobalLock(HGLOBAL block)
{
    if (!block)
        return nullptr;
    SGlobalBlock* b = (SGlobalBlock*)block;
    b->locks++;
    return b->data;
}

BOOL GlobalUnlock(HGLOBAL block)
{
    if (!block)
        return FALSE;
    SGlobalBlock* b = (SGlobalBlock*)block;
    if (b->locks > 0)
        b->locks--;
    return b->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    free(block);
    return nullptr;
}
