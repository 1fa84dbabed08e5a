// The AVI writer: a video stream at a fixed rate, each frame a key frame.
#include "Engine/Client/AviWriter.h"
#include "Engine/Client/AviPlay.h"
#include "Engine/App/EngineMain.h"
#include "Platform/Win32/Gdi.h"
#include "RenderDll/Common/Render3D.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>

// Captures pictures of the main window into an AVI file as uncompressed DIBs handed to a
// compressor the user picks. OpenDemoAviWriter describes the screen, then runs mfInit and mfOpen,
// which must both succeed before a frame is taken. AviCaptureWindow copies the client area,
// converts it to the writer's bit depth and passes a packed DIB to mfWriteFrame, which refuses a
// picture whose size or depth differs from mFormat. Deleting the writer closes the streams and the
// file, also after an open that failed halfway.
CAviWriter::~CAviWriter()
{
    mfClose();
}

bool CAviWriter::mfInit()
{
    if (VideoForWindowsVersion() < 0x010A0000)
        return false;
    // mbLibrary pairs each AVIFileInit with one AVIFileExit in mfClose, so a repeated call does
    // not count the library twice.
    if (!mbLibrary)
        AVIFileInit();
    mbLibrary = true;
    return true;
}

// Colour table length of a DIB: none above 8 bits, and a biClrUsed of 0 means the full table, so 8
// bits give 256 entries.
static unsigned PaletteEntries(const BITMAPINFOHEADER& h)
{
    if (h.biBitCount > 8)
        return 0;
    return h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount;
}

// On failure the handles opened so far stay in the members; mfClose or the destructor releases
// them.
bool CAviWriter::mfOpen(const char* path, int framesPerSecond, const BITMAPINFO* format)
{
    mFrames = 0;
    if (!path || !format || framesPerSecond <= 0)
        return false;
    const BITMAPINFOHEADER& h = format->bmiHeader;
    if (AVIFileOpen(&mpFile, path, OF_CREATE | OF_WRITE, nullptr) != AVIERR_OK)
        return false;
    memset(&mInfo, 0, sizeof mInfo);
    mInfo.fccType = streamtypeVIDEO;
    mInfo.fccHandler = 0;
    mInfo.dwScale = 1;
    mInfo.dwRate = (DWORD)framesPerSecond;
    mInfo.dwSuggestedBufferSize = h.biSizeImage;
    mInfo.rcFrame = { 0, 0, h.biWidth, h.biHeight };
    if (AVIFileCreateStream(mpFile, &mpStream, &mInfo) != AVIERR_OK)
        return false;
    AVICOMPRESSOPTIONS* options[1] = { &mOptions };
    // Shows the compressor dialog; a cancel comes back as false and ends the open.
    if (!AVISaveOptions(nullptr, 0, 1, &mpStream, options))
        return false;
    if (AVIMakeCompressedStream(&mpCompressed, mpStream, &mOptions, nullptr) != AVIERR_OK)
        return false;
    const LONG size = (LONG)(h.biSize + PaletteEntries(h) * sizeof(RGBQUAD));
    if (AVIStreamSetFormat(mpCompressed, 0, format, size) != AVIERR_OK)
        return false;
    mFormat = h;
    return true;
}

bool CAviWriter::mfWriteFrame(const void* dib)
{
    if (!mpCompressed || !dib)
        return false;
    BITMAPINFOHEADER h;
    memcpy(&h, dib, sizeof h);
    // A frame of another size (a mode change) does not belong to this file.
    if (h.biWidth != mFormat.biWidth || h.biHeight != mFormat.biHeight || h.biBitCount != mFormat.biBitCount)
        return false;
    // The rows follow the header and the palette, so the offset has to count the same entries as
    // the format set in mfOpen.
    const unsigned char* bits = (const unsigned char*)dib + h.biSize + PaletteEntries(h) * sizeof(RGBQUAD);
    // Frames 0, 1, 2 land at positions 0, 2, 4. mFrames grows only after a successful write, so a
    // failed frame leaves its position to the next one.
    if (AVIStreamWrite(mpCompressed, 2 * mFrames, 1, bits, (LONG)h.biSizeImage, AVIIF_KEYFRAME, nullptr, nullptr) !=
        AVIERR_OK)
        return false;
    mFrames++;
    return true;
}

// Releases in the reverse order of opening, the file after its streams. The members are cleared,
// so a second call does nothing.
void CAviWriter::mfClose()
{
    if (mpCompressed)
        AVIStreamRelease(mpCompressed);
    if (mpStream)
        AVIStreamRelease(mpStream);
    if (mpFile)
        AVIFileRelease(mpFile);
    mpCompressed = mpStream = nullptr;
    mpFile = nullptr;
    if (mbLibrary)
        AVIFileExit();
    mbLibrary = false;
}

// The header of the screen as the render device has it: its size and bits.
static void ScreenFormat(BITMAPINFO* info)
{
    BITMAPINFOHEADER& h = info->bmiHeader;
    memset(&h, 0, sizeof h);
    const int bits = gpRender ? gpRender->mnColorBits : 24;
    h.biSize = 40;
    // Without a render device the size is 0, which OpenDemoAviWriter takes as a failure.
    h.biWidth = gpRender ? gpRender->mnWidth : 0;
    h.biHeight = gpRender ? gpRender->mnHeight : 0;
    h.biPlanes = 1;
    h.biBitCount = (WORD)bits;
    h.biCompression = BI_RGB;
    // Rows are padded to 4 bytes: 101 pixels of 24 bits are 2424 bits, rounded up to 76 words or
    // 304 bytes.
    h.biSizeImage = (DWORD)((bits * h.biWidth + 31) / 32 * 4 * h.biHeight);
    h.biClrUsed = bits <= 8 ? 1u << bits : 0;
}

CAviWriter* OpenDemoAviWriter(const char* path)
{
    BITMAPINFO info;
    ScreenFormat(&info);
    CAviWriter* w = new CAviWriter;
    if (!w->mfInit() || info.bmiHeader.biWidth <= 0 || !w->mfOpen(path, 30, &info))
    {
        delete w;
        return nullptr;
    }
    return w;
}

void CloseDemoAviWriter(CAviWriter* writer)
{
    delete writer;
}

// The main window's client area, as it shows now, into the writer in its
// format: a packed DIB in global memory.
void AviCaptureWindow(CAviWriter* writer)
{
    const BITMAPINFOHEADER* want = writer ? &writer->mFormat : nullptr;
    RECT r;
    if (!want || !GetClientRect(ghWnd, &r) || r.right <= 0 || r.bottom <= 0)
        return;
    const int w = r.right, h = r.bottom;
    HDC window = GetDC(ghWnd);
    HDC memory = CreateCompatibleDC(window);
    // Made from the window's DC: a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(window, w, h);
    if (bitmap)
    {
        HGDIOBJ old = SelectObject(memory, bitmap);
        const BOOL copied = BitBlt(memory, 0, 0, w, h, window, 0, 0, SRCCOPY);
        // GetDIBits needs the bitmap selected into no DC, so it is taken out before the rows are
        // read.
        SelectObject(memory, old);
        const int bits = want->biBitCount;
        const unsigned colours = bits <= 8 ? 1u << bits : 0;
        const DWORD image = (DWORD)(h * ((bits * w + 31) / 32 * 4));
        HGLOBAL block = copied ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + colours * 4 + image) : nullptr;
        if (unsigned char* dib = block ? (unsigned char*)GlobalLock(block) : nullptr)
        {
            BITMAPINFOHEADER* head = (BITMAPINFOHEADER*)dib;
            head->biSize = 40;
            head->biWidth = w;
            head->biHeight = h;
            head->biPlanes = 1;
            head->biBitCount = (WORD)bits;
            head->biCompression = BI_RGB;
            head->biSizeImage = image;
            head->biClrUsed = colours;
            // Converts to the depth set in the header and fills the colour table in front of the
            // rows. Fewer than h rows means an incomplete picture, which is not written.
            if (GetDIBits(window, bitmap, 0, (UINT)h, dib + 40 + colours * 4, (BITMAPINFO*)dib, DIB_RGB_COLORS) == h)
                writer->mfWriteFrame(dib);
            GlobalUnlock(block);
        }
        if (block)
            GlobalFree(block);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(ghWnd, window);
}
