/*
 * Wraps a Direct3D 8 index buffer of 16-bit indices. Creation sets the capacity, Lock hands out a
 * pointer for filling it, and Unlock ends that access; a lock flag shared by these steps rejects
 * nested locks. Failed checks pass their text to D3DAssertText and return early.
 */
#include "RenderDll/DrawD3D8_dll/StaticIB.h"
#include <cstdio>

static const char kModule[] = "RenderDll\\DrawD3D8_dll\\StaticIB";

// Expands to use the caller's error and size parameters, so it fits only functions that have both
// and return bool.
#define IB_CHECK(expr)                                                                                                 \
    if (!(expr))                                                                                                       \
    {                                                                                                                  \
        D3DAssertText(error, size, #expr, kModule, __LINE__);                                                          \
        return false;                                                                                                  \
    }

bool StaticIB::mfCreate(IDirect3DDevice8* dev, uint32_t count, char* error, size_t size)
{
    // Drops any earlier buffer and zeroes the count, so a failed creation leaves no stale capacity
    // behind.
    mfRelease();
    // The length is in bytes, two per index: 6 indices need 12 bytes.
    HRESULT hr = dev->CreateIndexBuffer(count * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &mpIB);
    IB_CHECK(( hr == D3D_OK ) && ( mpIB ));
    mIndexCount = count;
    mbLocked = FALSE;
    mDesc = D3DINDEXBUFFER_DESC { D3DFMT_INDEX16, D3DRTYPE_INDEXBUFFER, 0, D3DPOOL_MANAGED, count * 2 };
    return true;
}

void* StaticIB::Lock(uint32_t theLockCount, char* error, size_t size)
{
    BYTE* pLockedData = nullptr;
#define IB_LOCK_CHECK(expr)                                                                                            \
    if (!(expr))                                                                                                       \
    {                                                                                                                  \
        D3DAssertText(error, size, #expr, kModule, __LINE__);                                                          \
        return nullptr;                                                                                                \
    }
    // The requested count is only checked against capacity; the zero offset and size below lock
    // the whole buffer.
    IB_LOCK_CHECK(theLockCount <= mIndexCount);
    IB_LOCK_CHECK(!mbLocked);
    HRESULT hr = mpIB ? mpIB->Lock(0, 0, &pLockedData, D3DLOCK_NOSYSLOCK) : D3DERR_INVALIDCALL;
    IB_LOCK_CHECK(hr == D3D_OK);
    IB_LOCK_CHECK(pLockedData != 0);
    mbLocked = TRUE;
    return pLockedData;
}

bool StaticIB::Unlock(char* error, size_t size)
{
    // Unlocking when nothing is locked counts as success.
    if (!mbLocked)
        return true;
    HRESULT hr = mpIB->Unlock();
    IB_CHECK(hr == D3D_OK);
    // Cleared only after success, so a failed unlock still blocks Lock.
    mbLocked = FALSE;
    return true;
}

void StaticIB::mfRelease()
{
    if (mpIB)
        mpIB->Release();
    mpIB = nullptr;
    mIndexCount = 0;
    mbLocked = FALSE;
}
