/*
 * Turns one pixel of a locked depth row into a float by copying out its 16- or 32-bit word and
 * scaling that by the format's range.
 */
#include "RenderDll/DrawD3D8_dll/D3DDepthRead.h"
#include <cstring>

bool D3DDecodeDepth(D3DFORMAT format, const uint8_t* row, int x, float* out)
{
    switch (format)
    {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    {
        uint16_t v;
        // memcpy reads the word without needing an aligned row pointer.
        memcpy(&v, row + 2 * x, 2);
        *out = format == D3DFMT_D15S1 ? (float)(v & 0x7FFF) / 32768.0f : (float)v / 65536.0f;
        return true;
    }
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    {
        uint32_t v;
        memcpy(&v, row + 4 * x, 4);
        *out = format == D3DFMT_D32 ? (float)((double)v / 4294967296.0) : (float)(v >> 8) / 16777216.0f;
        return true;
    }
    default:
        return false;
    }
}
