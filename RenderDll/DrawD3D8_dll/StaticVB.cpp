/*
 * Creates, locks and releases one managed Direct3D 8 vertex buffer, and formats the text of a
 * failed check. Lock works only after mfCreate has succeeded; it hands out the whole buffer and
 * sets a flag that refuses a second Lock until Unlock clears it. A failed check writes its text to
 * the caller's error buffer and ends the method with false or null.
 */
#include "RenderDll/DrawD3D8_dll/StaticVB.h"
#include <cstdio>

static const char kModule[] = "RenderDll\\DrawD3D8_dll\\StaticVB";

void D3DAssertText(char* error, size_t size, const char* expr, const char* module, int line)
{
    // A null or zero-sized buffer drops the text; otherwise snprintf cuts it to fit and terminates
    // it.
    if (error && size)
        snprintf(error, size, "Assert: Norva fatal error <%s>. Module: <%s>. Line: %d", expr, module, line);
}

#define VB_CHECK(expr)                                                                                                 \
    if (!(expr))                                                                                                       \
    {                                                                                                                  \
        D3DAssertText(error, size, #expr, kModule, __LINE__);                                                          \
        return false;                                                                                                  \
    }

bool StaticVB::mfCreate(IDirect3DDevice8* dev, uint32_t count, uint32_t stride, DWORD fvf, char* error, size_t size)
{
    // Calling this again replaces the earlier buffer, and a failed creation leaves the vertex
    // count at 0.
    mfRelease();
    HRESULT hr = dev->CreateVertexBuffer(count * stride, 0, fvf, D3DPOOL_MANAGED, &mpVB);
    VB_CHECK(( hr == D3D_OK ) && ( mpVB ));
    mVertexCount = count;
    mbLocked = FALSE;
    mDesc = D3DVERTEXBUFFER_DESC { D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, 0, D3DPOOL_MANAGED, count * stride, fvf };
    return true;
}

void* StaticVB::Lock(uint32_t theLockCount, char* error, size_t size)
{
    BYTE* pLockedData = nullptr;
#define VB_LOCK_CHECK(expr)                                                                                            \
    if (!(expr))                                                                                                       \
    {                                                                                                                  \
        D3DAssertText(error, size, #expr, kModule, __LINE__);                                                          \
        return nullptr;                                                                                                \
    }
    VB_LOCK_CHECK(theLockCount <= mVertexCount);
    VB_LOCK_CHECK(!mbLocked);
    // A missing buffer becomes an error code, so it fails the same check as a refused device lock.
    HRESULT hr = mpVB ? mpVB->Lock(0, 0, &pLockedData, 0) : D3DERR_INVALIDCALL;
    VB_LOCK_CHECK(hr == D3D_OK);
    VB_LOCK_CHECK(pLockedData != 0);
    mbLocked = TRUE;
    return pLockedData;
}

bool StaticVB::Unlock(char* error, size_t size)
{
    // Only a successful Lock sets the flag, so this early return also keeps a null mpVB from being
    // used.
    if (!mbLocked)
        return true;
    HRESULT hr = mpVB->Unlock();
    VB_CHECK(hr == D3D_OK);
    mbLocked = FALSE;
    return true;
}

void StaticVB::mfRelease()
{
    if (mpVB)
        mpVB->Release();
    mpVB = nullptr;
    mVertexCount = 0;
    mbLocked = FALSE;
}
