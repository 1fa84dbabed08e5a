#pragma once
// A static 16-bit index buffer of the render buffer (see StaticVB.h).
#include "RenderDll/DrawD3D8_dll/StaticVB.h"

struct StaticIB
{
    IDirect3DIndexBuffer8* mpIB = nullptr;
    uint32_t               mIndexCount = 0;
    BOOL                   mbLocked = FALSE;
    D3DINDEXBUFFER_DESC    mDesc {};

    bool  mfCreate(IDirect3DDevice8* dev, uint32_t count, char* error, size_t size);
    void* Lock(uint32_t theLockCount, char* error, size_t size);
    bool  Unlock(char* error, size_t size);
    void  mfRelease();
};
