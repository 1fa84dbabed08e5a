// The GDI calls over memory bitmaps; a window's context reads the window's
// shown pixels through X11.
#include "Platform/Win32/Gdi.h"
#include "Platform/Win32/WindowInternal.h"
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Bitmaps here are plain byte vectors, and a device context is a small record that either names a
// window or points at a memory bitmap. A drawing call resolves its destination context to a
// bitmap, walks it through the row accessor, which hides the storage direction, and converts
// pixels between 16, 24 and 32 bits. A blit from a window context fetches the pixels from the X
// server instead. A context does not own the bitmap selected into it, so that bitmap must outlive
// its use there and be deleted separately.
struct HBITMAP__
{
    int                  mnWidth = 1, mnHeight = 1;
    int                  mnBits = 32;          // 16 (5-5-5), 24 or 32
    bool                 mbBottomUp = false;   // DIB sections run bottom-up
    std::vector<uint8_t> mPixels;

    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits make 72 bits, (72 + 31) / 32 is 3
    // words, so 12 bytes.
    int      mfStride() const { return (mnWidth * mnBits + 31) / 32 * 4; }
    // y counts from the top whichever way the rows are stored: in a bottom-up bitmap 10 rows high,
    // y 0 is stored row 9. y is not checked, so callers clip first.
    uint8_t* mfRow(int y) { return mPixels.data() + (size_t)(mbBottomUp ? mnHeight - 1 - y : y) * mfStride(); }
};

// mbMemory tells the two kinds apart, and each has its own release call: ReleaseDC refuses memory
// contexts, DeleteDC refuses window ones.
struct HDC__
{
    HWND       mhWnd = nullptr;       // a window's context
    bool       mbMemory = false;
    HBITMAP__  mStock;                // a memory context's first bitmap
    HBITMAP__* mpSelected = nullptr;
    int        mnStretchMode = 0;
};

namespace {

bool KnownBits(int bits) { return bits == 16 || bits == 24 || bits == 32; }

// A 5-bit channel is widened by a shift alone, so its full value 31 becomes 248, not 255. The
// other formats store blue first.
inline void ReadRgb(const uint8_t* p, int bits, uint8_t* rgb)
{
    if (bits == 16)
    {
        const unsigned v = p[0] | (p[1] << 8);
        rgb[0] = (uint8_t)(((v >> 10) & 31) << 3);
        rgb[1] = (uint8_t)(((v >> 5) & 31) << 3);
        rgb[2] = (uint8_t)((v & 31) << 3);
        return;
    }
    rgb[0] = p[2];
    rgb[1] = p[1];
    rgb[2] = p[0];
}

inline void WriteRgb(uint8_t* p, int bits, const uint8_t* rgb)
{
    if (bits == 16)
    {
        const unsigned v = ((rgb[0] >> 3) << 10) | ((rgb[1] >> 3) << 5) | (rgb[2] >> 3);
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
        return;
    }
    p[0] = rgb[2];
    p[1] = rgb[1];
    p[2] = rgb[0];
    if (bits == 32)
        p[3] = 0;
}

// One row from one format into another.
void ConvertRow(const uint8_t* in, int inBits, uint8_t* out, int outBits, int width)
{
    if (inBits == outBits)
    {
        memcpy(out, in, (size_t)width * inBits / 8);
        return;
    }
    if (inBits == 32 && outBits == 16)
    {
        for (int x = 0; x < width; x++, in += 4, out += 2)
        {
            const unsigned v = ((in[2] >> 3) << 10) | ((in[1] >> 3) << 5) | (in[0] >> 3);
            out[0] = (uint8_t)v;
            out[1] = (uint8_t)(v >> 8);
        }
        return;
    }
    if (inBits == 32 && outBits == 24)
    {
        for (int x = 0; x < width; x++, in += 4, out += 3)
        {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
        return;
    }
    uint8_t rgb[3];
    for (int x = 0; x < width; x++)
    {
        ReadRgb(in + x * inBits / 8, inBits, rgb);
        WriteRgb(out + x * outBits / 8, outBits, rgb);
    }
}

// The vector is not resized after this, which keeps the pixel pointer that CreateDIBSection hands
// out good until the bitmap is deleted.
void MakeBitmap(HBITMAP__* b, int width, int height, int bits, bool bottomUp)
{
    b->mnWidth = std::max(width, 1);
    b->mnHeight = std::max(height, 1);
    b->mnBits = bits;
    b->mbBottomUp = bottomUp;
    b->mPixels.assign((size_t)b->mfStride() * b->mnHeight, 0);
}

HBITMAP__* Selected(HDC dc)
{
    if (!dc || !dc->mbMemory)
        return nullptr;
    return dc->mpSelected ? dc->mpSelected : &dc->mStock;
}

SDL_Window* SDLOf(HWND window)
{
    if (HWND__* w = Win32OwnWindow(window))
        return w->mpSDL;
    SDriverWindow* d = Win32DriverWindow(window);
    return d && d->mpData ? d->mpData->mpSDL : nullptr;
}

int gnXError = 0;
// Xlib's default handler ends the program on an error. This one only notes it, so a window that
// cannot be read makes ReadWindow return false.
int NoteXError(Display*, XErrorEvent*)
{
    gnXError = 1;
    return 0;
}

// The window's shown pixels in (sx, sy, w, h) into the bitmap at (x, y).
bool ReadWindow(HWND window, int sx, int sy, int w, int h, HBITMAP__* to, int x, int y)
{
    SDL_Window* sdl = SDLOf(window);
    if (!sdl)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    const Window xw = info.info.x11.window;
    int width = 0, height = 0;
    SDL_GetWindowSize(sdl, &width, &height);
    // Only what lies inside the window and the bitmap is read.
    if (sx < 0)
        w += sx, x -= sx, sx = 0;
    if (sy < 0)
        h += sy, y -= sy, sy = 0;
    // Cutting one side moves the other by the same amount: x = -20 with w = 100 becomes x = 0 and
    // w = 80, and sx moves 20 to the right.
    if (x < 0)
        w += x, sx -= x, x = 0;
    if (y < 0)
        h += y, sy -= y, y = 0;
    w = std::min({ w, width - sx, to->mnWidth - x });
    h = std::min({ h, height - sy, to->mnHeight - y });
    if (w <= 0 || h <= 0)
        return true;
    // Waits until earlier requests are answered, so their errors go to the old handler and the
    // flag tells of this read alone.
    XSync(display, False);
    gnXError = 0;
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(NoteXError);
    // The read waits for its reply: an error it causes is noted by then.
    XImage* image = XGetImage(display, xw, sx, sy, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    XSetErrorHandler(previous);
    if (!image || gnXError)
    {
        if (image)
            XDestroyImage(image);
        return false;
    }
    // True when the image has the byte order of a 32-bit bitmap (blue, green, red, spare), so
    // whole rows can go through ConvertRow. Other layouts are taken apart pixel by pixel.
    const bool plain = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                       image->blue_mask == 0xff && image->byte_order == LSBFirst;
    for (int row = 0; row < h; row++)
    {
        uint8_t* out = to->mfRow(y + row) + (size_t)x * to->mnBits / 8;
        const uint8_t* in = (const uint8_t*)image->data + (size_t)row * image->bytes_per_line;
        if (plain)
        {
            ConvertRow(in, 32, out, to->mnBits, w);
            continue;
        }
        for (int col = 0; col < w; col++)
        {
            const unsigned long p = XGetPixel(image, col, row);
            // Scales a channel of any width to 0..255: mask 0xf800 gives shift 11 and max 31, so
            // 31 becomes 255 and 16 becomes 131. A zero mask returns early because the shift loop
            // would find no set bit to stop at.
            auto part = [p](unsigned long mask) {
                if (!mask)
                    return (uint8_t)0;
                int shift = 0;
                while (!((mask >> shift) & 1))
                    shift++;
                const unsigned long max = mask >> shift;
                return (uint8_t)(((p & mask) >> shift) * 255 / max);
            };
            const uint8_t rgb[3] = { part(image->red_mask), part(image->green_mask), part(image->blue_mask) };
            WriteRgb(out + col * to->mnBits / 8, to->mnBits, rgb);
        }
    }
    XDestroyImage(image);
    return true;
}

} // namespace

// The window is looked up only when a blit reads from it. Each call allocates a context that needs
// its own ReleaseDC.
HDC GetDC(HWND window)
{
    HDC dc = new HDC__;
    dc->mhWnd = window;
    return dc;
}

int ReleaseDC(HWND, HDC dc)
{
    if (!dc || dc->mbMemory)
        return 0;
    delete dc;
    return 1;
}

HDC CreateCompatibleDC(HDC)
{
    HDC dc = new HDC__;
    dc->mbMemory = true;
    return dc;
}

BOOL DeleteDC(HDC dc)
{
    if (!dc || !dc->mbMemory)
        return FALSE;
    delete dc;
    return TRUE;
}

int GetDeviceCaps(HDC, int index)
{
    if (index == BITSPIXEL)
        return 32;
    return 0;       // no palette device
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    // Multiplied in 64 bits so that large sides cannot overflow; the limit is 67108864 pixels,
    // which 8192 by 8192 just meets.
    if (width <= 0 || height <= 0 || (long long)width * height > (64ll << 20))
        return nullptr;
    HBITMAP b = new HBITMAP__;
    MakeBitmap(b, width, height, 32, false);
    return b;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, void*, DWORD)
{
    if (bits)
        *bits = nullptr;
    if (!info)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biCompression != BI_RGB || !KnownBits(h.biBitCount) || h.biWidth <= 0 || h.biHeight <= 0 ||
        (long long)h.biWidth * h.biHeight > (64ll << 20))
        return nullptr;
    HBITMAP b = new HBITMAP__;
    MakeBitmap(b, h.biWidth, h.biHeight, h.biBitCount, true);
    // The caller gets the bitmap's own storage, bottom row first, and must not free it.
    if (bits)
        *bits = b->mPixels.data();
    return b;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    if (!dc || !dc->mbMemory || !object)
        return nullptr;
    HBITMAP__* previous = Selected(dc);
    // The stock bitmap is kept as null, so selecting the handle first returned puts the context
    // back in its starting state.
    dc->mpSelected = (HBITMAP__*)object == &dc->mStock ? nullptr : (HBITMAP__*)object;
    return previous;
}

// Takes bitmaps from the two Create calls. The stock bitmap that SelectObject can return is part
// of its context and must not be passed here.
BOOL DeleteObject(HGDIOBJ object)
{
    if (!object)
        return FALSE;
    delete (HBITMAP__*)object;
    return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop)
{
    HBITMAP__* to = Selected(dst);
    if (!to || !src || rop != SRCCOPY)
        return FALSE;
    if (!src->mbMemory)
        return ReadWindow(src->mhWnd, sx, sy, width, height, to, x, y) ? TRUE : FALSE;
    HBITMAP__* from = Selected(src);
    // Overhang at the right and bottom is trimmed, but a negative origin fails, whereas ReadWindow
    // clips it.
    const int w = std::min({ width, from->mnWidth - sx, to->mnWidth - x });
    const int h = std::min({ height, from->mnHeight - sy, to->mnHeight - y });
    if (sx < 0 || sy < 0 || x < 0 || y < 0)
        return FALSE;
    for (int row = 0; row < h; row++)
        ConvertRow(from->mfRow(sy + row) + (size_t)sx * from->mnBits / 8, from->mnBits,
                   to->mfRow(y + row) + (size_t)x * to->mnBits / 8, to->mnBits, w);
    return TRUE;
}

int SetStretchBltMode(HDC dc, int mode)
{
    if (!dc)
        return 0;
    const int previous = dc->mnStretchMode ? dc->mnStretchMode : COLORONCOLOR;
    dc->mnStretchMode = mode;
    return previous;
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int swidth, int sheight,
                  const void* bits, const BITMAPINFO* info, UINT, DWORD rop)
{
    HBITMAP__* to = Selected(dc);
    if (!to || !bits || !info || rop != SRCCOPY || width <= 0 || height <= 0 || swidth <= 0 || sheight <= 0)
        return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biCompression != BI_RGB || !KnownBits(h.biBitCount) || h.biWidth <= 0 || h.biHeight <= 0 || sx < 0 ||
        sy < 0 || sx + swidth > h.biWidth || sy + sheight > h.biHeight)
        return 0;
    const int stride = (h.biWidth * h.biBitCount + 31) / 32 * 4;
    const uint8_t* src = (const uint8_t*)bits;
    uint8_t rgb[3];
    for (int row = 0; row < height; row++)
    {
        const int ty = y + row;
        if (ty < 0 || ty >= to->mnHeight)
            continue;
        // Source rows counted from the picture's top.
        const int fy = sy + (int)((long long)row * sheight / height);
        // The picture's rows run bottom-up: in one 10 rows high, row 0 from the top is the tenth
        // in memory.
        const uint8_t* in = src + (size_t)(h.biHeight - 1 - fy) * stride;
        uint8_t* out = to->mfRow(ty);
        for (int col = 0; col < width; col++)
        {
            const int tx = x + col;
            if (tx < 0 || tx >= to->mnWidth)
                continue;
            // Rounds down to a source pixel: stretching 2 columns to 4 takes 0, 0, 1, 1, and
            // shrinking 4 to 2 takes 0 and 2.
            const int fx = sx + (int)((long long)col * swidth / width);
            ReadRgb(in + (size_t)fx * h.biBitCount / 8, h.biBitCount, rgb);
            WriteRgb(out + (size_t)tx * to->mnBits / 8, to->mnBits, rgb);
        }
    }
    return height;
}

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT)
{
    if (!bitmap || !info)
        return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    // The asking step: a caller learns the size here, allocates biSizeImage bytes and calls again.
    // A bit count already set is kept, so the size is for that format: 100 by 10 at 24 bits is 300
    // bytes a row, 3000 in all.
    if (!bits)
    {
        h.biWidth = bitmap->mnWidth;
        h.biHeight = bitmap->mnHeight;
        h.biPlanes = 1;
        if (!h.biBitCount)
            h.biBitCount = (WORD)bitmap->mnBits;
        h.biCompression = BI_RGB;
        h.biSizeImage = (DWORD)((bitmap->mnWidth * h.biBitCount + 31) / 32 * 4 * bitmap->mnHeight);
        return 1;
    }
    if (!KnownBits(h.biBitCount) || h.biCompression != BI_RGB || h.biWidth != bitmap->mnWidth)
        return 0;
    const int stride = (h.biWidth * h.biBitCount + 31) / 32 * 4;
    uint8_t* out = (uint8_t*)bits;
    int copied = 0;
    // Line 0 is the bottom one.
    for (UINT i = 0; i < lines && start + i < (UINT)bitmap->mnHeight; i++, copied++)
    {
        // With 10 rows, start 2 puts row 7 from the top into the first output row.
        const int fromTop = bitmap->mnHeight - 1 - (int)(start + i);
        ConvertRow(bitmap->mfRow(fromTop), bitmap->mnBits, out + (size_t)i * stride, h.biBitCount, h.biWidth);
    }
    return copied;
}
