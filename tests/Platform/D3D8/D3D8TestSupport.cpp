/*
 * Gives the Direct3D 8 tests a real window and device to draw on and a way to read the result back
 * as plain 32-bit colours. Open must succeed before anything else is used; Quad then draws into
 * the back buffer, and Read locks that buffer and converts it row by row. SaveShot builds on Read
 * to write a PNG when the environment asks for one. The device's stored width and height must
 * match the back buffer, since pixel lookups are computed from them. Close undoes Open and may be
 * called at any stage of it.
 */
#include "D3D8TestSupport.h"
#include <cstdlib>
#include <cstring>

namespace {

LRESULT TestProc(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// Shared by all devices of the process, since a window class name can be registered only once. A
// failed registration leaves it false, so the next Open tries again.
bool gbClass = false;

} // namespace

// A failing step returns at once and leaves what was already made in the members, where Close or
// the destructor picks it up.
bool STestDevice::Open(D3DFORMAT back, D3DFORMAT depth, UINT width, UINT height)
{
    mnWidth = width;
    mnHeight = height;
    if (!gbClass)
    {
        WNDCLASSA wc {};
        wc.lpfnWndProc = TestProc;
        wc.lpszClassName = "D3D8Test";
        gbClass = RegisterClassA(&wc) != 0;
    }
    mhWnd = CreateWindowExA(0, "D3D8Test", "D3D8 test", WS_VISIBLE, 0, 0, (int)width, (int)height, nullptr, nullptr,
                            nullptr, nullptr);
    if (!mhWnd)
        return false;
    mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
    if (!mpD3D)
        return false;
    D3DPRESENT_PARAMETERS p {};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = back;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_FLIP;
    p.hDeviceWindow = mhWnd;
    p.Windowed = TRUE;
    // Passing D3DFMT_UNKNOWN as the depth format asks for a device without a depth buffer.
    p.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
    p.AutoDepthStencilFormat = depth;
    return mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, mhWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &mpDevice) == D3D_OK;
}

// Releases in the reverse order of creation: device, Direct3D object, window. Setting the pointers
// to null makes a second call harmless, which matters because the destructor calls this again
// after an explicit Close.
void STestDevice::Close()
{
    if (mpDevice)
        mpDevice->Release();
    if (mpD3D)
        mpD3D->Release();
    if (mhWnd)
        DestroyWindow(mhWnd);
    mpDevice = nullptr;
    mpD3D = nullptr;
    mhWnd = nullptr;
}

HRESULT STestDevice::Quad(float x0, float y0, float x1, float y1, float z, DWORD diffuse, float u0, float v0,
                          float u1, float v1, DWORD specular)
{
    // The corners run clockwise from the top left, so a fan of 2 triangles around v[0] covers the
    // rectangle. Coordinates are already in pixels, and an rhw of 1 means no perspective.
    STestVertex v[4] = {
        { x0, y0, z, 1, diffuse, specular, u0, v0 },
        { x1, y0, z, 1, diffuse, specular, u1, v0 },
        { x1, y1, z, 1, diffuse, specular, u1, v1 },
        { x0, y1, z, 1, diffuse, specular, u0, v1 },
    };
    // In Direct3D 8 a vertex format code is set through SetVertexShader; it has to describe
    // STestVertex field for field.
    mpDevice->SetVertexShader(TEST_FVF);
    return mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(STestVertex));
}

// The result is empty when the back buffer cannot be fetched or locked.
std::vector<DWORD> STestDevice::Read()
{
    std::vector<DWORD> out;
    IDirect3DSurface8* s = nullptr;
    if (mpDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &s) != D3D_OK)
        return out;
    D3DSURFACE_DESC d;
    s->GetDesc(&d);
    D3DLOCKED_RECT r;
    if (s->LockRect(&r, nullptr, D3DLOCK_READONLY) == D3D_OK)
    {
        out.resize((size_t)d.Width * d.Height);
        for (UINT y = 0; y < d.Height; y++)
        {
            // Rows are Pitch bytes apart, which can be more than the width times the pixel size.
            const uint8_t* row = static_cast<const uint8_t*>(r.pBits) + (size_t)y * r.Pitch;
            for (UINT x = 0; x < d.Width; x++)
            {
                DWORD c;
                if (d.Format == D3DFMT_R5G6B5)
                {
                    uint16_t p;
                    memcpy(&p, row + x * 2, 2);
                    DWORD rr = (p >> 11) & 31, gg = (p >> 5) & 63, bb = p & 31;
                    // The top bits are repeated below so that full intensity stays full: red 31
                    // gives 248 | 7 = 255, and red 16 gives 128 | 4 = 132. Alpha is set to opaque.
                    c = 0xFF000000u | (((rr << 3) | (rr >> 2)) << 16) | (((gg << 2) | (gg >> 4)) << 8) | ((bb << 3) | (bb >> 2));
                }
                else
                    memcpy(&c, row + x * 4, 4);
                out[(size_t)y * d.Width + x] = c;
            }
        }
        s->UnlockRect();
    }
    s->Release();
    return out;
}

int ColorDiff(DWORD a, DWORD b)
{
    int m = 0;
    // Shifts 0, 8 and 16 cover blue, green and red; alpha is left out of the comparison.
    for (int shift = 0; shift <= 16; shift += 8)
        m = std::max(m, std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)));
    return m;
}

// Four bytes are written per texel whatever the format, so the format must be a 32-bit one.
// Returns null if creation fails and an unfilled texture if the lock fails; the caller releases
// it.
IDirect3DTexture8* SolidTexture(IDirect3DDevice8* device, DWORD color, D3DFORMAT format, UINT size)
{
    IDirect3DTexture8* t = nullptr;
    if (device->CreateTexture(size, size, 1, 0, format, D3DPOOL_MANAGED, &t) != D3D_OK)
        return nullptr;
    D3DLOCKED_RECT r;
    if (t->LockRect(0, &r, nullptr, 0) != D3D_OK)
        return t;
    for (UINT y = 0; y < size; y++)
        for (UINT x = 0; x < size; x++)
            memcpy(static_cast<uint8_t*>(r.pBits) + (size_t)y * r.Pitch + x * 4, &color, 4);
    t->UnlockRect(0);
    return t;
}

#include <png.h>
#include <string>

void SaveShot(STestDevice& dev, const char* name)
{
    const char* dir = getenv("NORVA_D3D8_SHOTS");
    if (!dir || !*dir)
        return;
    std::vector<DWORD> px = dev.Read();
    std::string path = std::string(dir) + "/" + name + ".png";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports its errors by jumping back here, so this must be set before the first call
    // that writes.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, dev.mnWidth, dev.mnHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(dev.mnWidth * 3);
    for (UINT y = 0; y < dev.mnHeight; y++)
    {
        for (UINT x = 0; x < dev.mnWidth; x++)
        {
            DWORD c = px[(size_t)y * dev.mnWidth + x];
            row[x * 3] = (c >> 16) & 0xFF;
            row[x * 3 + 1] = (c >> 8) & 0xFF;
            row[x * 3 + 2] = c & 0xFF;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}
