// The D3DX helpers: textures, result names, vectors and the buffers the
// assembler hands out.
#include "Platform/D3D8/D3DX8.h"
#include "Platform/D3D8/D3D8Internal.h"
#include <cmath>
#include <cstring>

namespace {

// Supplies the D3DX helpers on top of the layer's device interface. Buffers are reference counted:
// a new one starts with a single reference that belongs to whoever receives it, and it deletes
// itself when the last is released. The texture functions log, check their pointers, let a test
// inject a result, and then hand over to the device.
class CD3DXBuffer : public ID3DXBuffer
{
public:
    DWORD             mnRefs = 1;
    std::vector<BYTE> mData;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    DWORD   AddRef() override { return ++mnRefs; }
    DWORD   Release() override
    {
        DWORD n = --mnRefs;
        if (!n)
            delete this;
        return n;
    }
    void*   GetBufferPointer() override { return mData.data(); }
    DWORD   GetBufferSize() override { return (DWORD)mData.size(); }
};

} // namespace

// Copies the bytes, so data may be freed afterwards.
ID3DXBuffer* D3DXMakeBuffer(const void* data, size_t size)
{
    CD3DXBuffer* b = new CD3DXBuffer();
    b->mData.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    return b;
}

HRESULT D3DXCreateTexture(IDirect3DDevice8* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** texture)
{
    // Logged before the checks, so refused calls show up in the log too.
    D3D8Log("D3DXCreateTexture %ux%u %u %s", width, height, levels, D3D8FormatName(format));
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    HRESULT hr;
    // An injected result ends the call before the device is reached.
    if (D3D8Inject("D3DXCreateTexture", &hr))
        return hr;
    // Direct3D takes 0 levels as a request for the full mip chain.
    return device->CreateTexture(width, height, levels == D3DX_DEFAULT ? 0 : levels, usage, format, pool, texture);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice8* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture8** texture)
{
    D3D8Log("D3DXCreateCubeTexture %u %u %s", edge, levels, D3D8FormatName(format));
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    HRESULT hr;
    if (D3D8Inject("D3DXCreateCubeTexture", &hr))
        return hr;
    // The level count is mapped as in D3DXCreateTexture.
    return device->CreateCubeTexture(edge, levels == D3DX_DEFAULT ? 0 : levels, usage, format, pool, texture);
}

HRESULT D3DXGetErrorStringA(HRESULT hr, char* buffer, UINT size)
{
    if (!buffer || !size)
        return D3DERR_INVALIDCALL;
    const char* name = D3D8ResultName(hr);
    // snprintf cuts text that is too long and still terminates it. An unnamed code is printed in
    // hexadecimal and also counts as success.
    if (name)
        snprintf(buffer, size, "%s", name);
    else
        snprintf(buffer, size, "Unknown error 0x%08X", (unsigned)hr);
    return D3D_OK;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v)
{
    // Copied first, so out may be the same vector as v.
    float x = v->x, y = v->y, z = v->z;
    float len = std::sqrt(x * x + y * y + z * z);
    // (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). A zero vector stays zero instead of dividing
    // by zero.
    if (len > 0.0f)
    {
        x /= len;
        y /= len;
        z /= len;
    }
    else
        x = y = z = 0.0f;
    out->x = x;
    out->y = y;
    out->z = z;
    return out;
}
