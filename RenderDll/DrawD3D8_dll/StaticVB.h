#pragma once
// The render buffer's static device buffers: one managed vertex buffer per
// vertex format and two 16-bit index buffers, locked whole while the fill
// code writes into them. A failed check gives the assertion's text (the
// engine's assertion format) in the caller's buffer; the caller makes it
// fatal.
#include "Platform/D3D8/D3D8.h"
#include <cstddef>
#include <cstdint>

// Writes "Assert: Norva fatal error <expr>. Module: <module>. Line: line".
void D3DAssertText(char* error, size_t size, const char* expr, const char* module, int line);

struct StaticVB
{
    IDirect3DVertexBuffer8* mpVB = nullptr;
    uint32_t                mVertexCount = 0;
    BOOL                    mbLocked = FALSE;
    D3DVERTEXBUFFER_DESC    mDesc {};

    // Makes a managed buffer of count vertices of stride bytes.
    bool  mfCreate(IDirect3DDevice8* dev, uint32_t count, uint32_t stride, DWORD fvf, char* error, size_t size);
    // Locks the whole buffer; theLockCount is the caller's capacity.
    void* Lock(uint32_t theLockCount, char* error, size_t size);
    bool  Unlock(char* error, size_t size);
    void  mfRelease();
};
