#pragma once
// The GDI calls of frame capture and movie rescaling. A window's device
// context reads the pixels the window shows (X11's XGetImage on its SDL
// window): until this frame is swapped, the frame before. Bitmaps live in
// memory; device-independent rows run bottom-up in 16 (5-5-5), 24 or 32 bits.
#include "Platform/Win32/Window.h"

typedef struct HDC__*     HDC;
typedef struct HBITMAP__* HBITMAP;
typedef void*             HGDIOBJ;

#define BI_RGB            0u
#define DIB_RGB_COLORS    0u
#define SRCCOPY           0x00CC0020u
#define COLORONCOLOR      3
#define RASTERCAPS        38
#define RC_PALETTE        0x0100
#define BITSPIXEL         12

#pragma pack(push, 1)
struct BITMAPINFOHEADER
{
    DWORD biSize;
    LONG  biWidth;
    LONG  biHeight;
    WORD  biPlanes;
    WORD  biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG  biXPelsPerMeter;
    LONG  biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

struct RGBQUAD
{
    unsigned char rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct BITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD          bmiColors[1];
};

// A window's context (null window: the screen's, which reads nothing).
HDC     GetDC(HWND window);
int     ReleaseDC(HWND window, HDC dc);
HDC     CreateCompatibleDC(HDC dc);
BOOL    DeleteDC(HDC dc);
int     GetDeviceCaps(HDC dc, int index);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// 16, 24 or 32 bits; *bits receives the rows, kept with the bitmap.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL    DeleteObject(HGDIOBJ object);
// From a window's context: what the window shows; from a memory context: its bitmap.
BOOL    BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
int     SetStretchBltMode(HDC dc, int mode);
// Nearest-pixel stretch of DIB rows into the memory context's bitmap.
int     StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int swidth, int sheight,
                      const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// Rows of a bitmap in the header's format (16, 24 or 32 bits, BI_RGB);
// with null bits only the header is filled. Returns the lines copied.
int     GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
