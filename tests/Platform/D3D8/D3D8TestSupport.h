#pragma once
// What the layer's tests share: a window of the drivers' window layer, a
// device on it, quads to draw and the locked back buffer.
#include "Platform/D3D8/D3D8.h"
#include "Platform/D3D8/D3D8Test.h"
#include <cstdint>
#include <vector>

// A pre-transformed, coloured, textured vertex (FVF 0x1C4 without specular
// would be 0x144; this one carries specular too).
struct STestVertex
{
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};
constexpr DWORD TEST_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

struct STestDevice
{
    HWND              mhWnd = nullptr;
    IDirect3D8*       mpD3D = nullptr;
    IDirect3DDevice8* mpDevice = nullptr;
    UINT              mnWidth = 64, mnHeight = 64;

    // Makes the window, the Direct3D object and a windowed device; false
    // (with the step in why) when any fails.
    bool Open(D3DFORMAT back = D3DFMT_X8R8G8B8, D3DFORMAT depth = D3DFMT_D24S8, UINT width = 64, UINT height = 64);
    void Close();
    ~STestDevice() { Close(); }

    // A quad over the pixel rectangle, drawn with DrawPrimitiveUP.
    HRESULT Quad(float x0, float y0, float x1, float y1, float z, DWORD diffuse, float u0 = 0, float v0 = 0,
                 float u1 = 1, float v1 = 1, DWORD specular = 0);
    // The back buffer as 32-bit colours (0xAARRGGBB; R5G6B5 widened by bit
    // replication), top row first.
    std::vector<DWORD> Read();
    DWORD Pixel(int x, int y) { return Read()[(size_t)y * mnWidth + x]; }
};

// Colour distance: the largest channel difference of red, green, blue.
int ColorDiff(DWORD a, DWORD b);
// A texture of one colour or of a checker of two.
IDirect3DTexture8* SolidTexture(IDirect3DDevice8* device, DWORD color, D3DFORMAT format = D3DFMT_A8R8G8B8, UINT size = 4);

// With NORVA_D3D8_SHOTS naming a folder, the back buffer goes there as
// <name>.png (for looking at what the tests draw).
void SaveShot(STestDevice& dev, const char* name);
