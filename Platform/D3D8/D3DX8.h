#pragma once
// The D3DX 8 helpers a render driver calls: texture creation, result-code
// names, vector normalisation and the shader assembler.
#include "Platform/D3D8/D3D8.h"

#define D3DX_DEFAULT            ((UINT)-1)

struct D3DXVECTOR3 : D3DVECTOR
{
    D3DXVECTOR3() { x = y = z = 0; }
    D3DXVECTOR3(float ax, float ay, float az) { x = ax; y = ay; z = az; }
};

// A block of bytes handed out by the helpers.
struct ID3DXBuffer : IUnknown
{
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

// Levels D3DX_DEFAULT or 0 give the whole chain down to 1 x 1. Sizes are
// taken as they are (the device refuses what it cannot make).
HRESULT D3DXCreateTexture(IDirect3DDevice8* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** texture);
HRESULT D3DXCreateCubeTexture(IDirect3DDevice8* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture8** texture);

// The name of a result code ("D3DERR_INVALIDCALL"; an unknown code as
// "Unknown error 0x%08X"), cut to the buffer.
HRESULT D3DXGetErrorStringA(HRESULT hr, char* buffer, UINT size);

// The unit vector of v (zero stays zero); returns out.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);

// Assembles "vs.1.0", "vs.1.1", "ps.1.0" or "ps.1.1" text into the layer's
// shader tokens (code). A fault gives D3DXERR_INVALIDDATA and, when asked
// for, the messages ("line %d: ...") in errors. constants is never filled.
HRESULT D3DXAssembleShader(const void* text, UINT length, DWORD flags, ID3DXBuffer** constants,
                           ID3DXBuffer** code, ID3DXBuffer** errors);
