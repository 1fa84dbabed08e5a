#pragma once
// The AVIFile calls and the video-compression version query, over our own
// RIFF AVI reader and writer. Reading takes the first RIFF "AVI " of a file
// (AVI 1.0): uncompressed video of 8, 16, 24 or 32 bits and "MJPG" frames,
// PCM sound; the index comes from a valid "idx1", else from walking "movi".
// A decoded frame is a packed bottom-up DIB of 16, 24 or 32 bits (8-bit and
// JPEG frames give 24). Writing makes AVI 1.0 files: sizes patched at close,
// position gaps filled with empty chunks, at most 1 GiB.
#include "Platform/Win32/COM.h"
#include "Platform/Win32/Gdi.h"
#include "Platform/Win32/Window.h"
#include <cstddef>

typedef struct AVIFILE__*   PAVIFILE;
typedef struct AVISTREAM__* PAVISTREAM;
typedef struct GETFRAME__*  PGETFRAME;

#ifndef MAKEFOURCC
#define MAKEFOURCC(a, b, c, d) \
    ((DWORD)(unsigned char)(a) | ((DWORD)(unsigned char)(b) << 8) | \
     ((DWORD)(unsigned char)(c) << 16) | ((DWORD)(unsigned char)(d) << 24))
#endif
#define mmioFOURCC MAKEFOURCC

#define streamtypeVIDEO MAKEFOURCC('v', 'i', 'd', 's')
#define streamtypeAUDIO MAKEFOURCC('a', 'u', 'd', 's')

#define AVIERR_OK          0
#define AVIERR_UNSUPPORTED ((HRESULT)0x80044065)
#define AVIERR_BADFORMAT   ((HRESULT)0x80044066)
#define AVIERR_MEMORY      ((HRESULT)0x80044067)
#define AVIERR_BADPARAM    ((HRESULT)0x8004406A)
#define AVIERR_FILEREAD    ((HRESULT)0x8004406D)
#define AVIERR_FILEWRITE   ((HRESULT)0x8004406E)
#define AVIERR_FILEOPEN    ((HRESULT)0x8004406F)
#define AVIERR_NODATA      ((HRESULT)0x80044073)
#define AVIERR_BUFFERTOOSMALL ((HRESULT)0x80044074)
#define AVIERR_USERABORT   ((HRESULT)0x800440C6)

// AVIFileOpen modes.
#define OF_READ            0x0000u
#define OF_WRITE           0x0001u
#define OF_SHARE_DENY_WRITE 0x0020u
#define OF_CREATE          0x1000u

#define AVIIF_KEYFRAME     0x00000010u
#define AVISTREAMREAD_CONVENIENT (-1L)
#define ICMF_CHOOSE_KEYFRAME 0x0001u
#define ICMF_CHOOSE_DATARATE 0x0002u

struct AVISTREAMINFO
{
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwCaps;
    WORD  wPriority;
    WORD  wLanguage;
    DWORD dwScale;
    DWORD dwRate;
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize;
    RECT  rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    char  szName[64];
};
static_assert(sizeof(AVISTREAMINFO) == 140, "AVISTREAMINFO is 140 bytes");

struct AVICOMPRESSOPTIONS
{
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwKeyFrameEvery;
    DWORD dwQuality;          // 0..10000
    DWORD dwBytesPerSecond;
    DWORD dwFlags;
    void* lpFormat;
    DWORD cbFormat;
    void* lpParms;
    DWORD cbParms;
    DWORD dwInterleaveEvery;
};

// The version of the video-compression library: 0x010A0000.
DWORD VideoForWindowsVersion();

void    AVIFileInit();
void    AVIFileExit();
HRESULT AVIFileOpen(PAVIFILE* file, const char* path, UINT mode, void* handler);
// Reads a file held in memory (the bytes stay the caller's until release).
HRESULT AVIFileOpenMemory(PAVIFILE* file, const void* data, size_t size);
LONG    AVIFileRelease(PAVIFILE file);
HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD type, LONG index);
HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFO* info);

LONG    AVIStreamRelease(PAVISTREAM stream);
HRESULT AVIStreamInfo(PAVISTREAM stream, AVISTREAMINFO* info, LONG size);
LONG    AVIStreamStart(PAVISTREAM stream);
LONG    AVIStreamLength(PAVISTREAM stream);
LONG    AVIStreamSampleToTime(PAVISTREAM stream, LONG sample);
LONG    AVIStreamTimeToSample(PAVISTREAM stream, LONG milliseconds);
// With a null format, *size receives the format's size.
HRESULT AVIStreamReadFormat(PAVISTREAM stream, LONG position, void* format, LONG* size);
HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, const void* format, LONG size);
// Samples from start: with a null buffer only the sizes are told.
HRESULT AVIStreamRead(PAVISTREAM stream, LONG start, LONG samples, void* buffer, LONG bufferSize,
                      LONG* bytes, LONG* samplesRead);
HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, const void* buffer, LONG bufferSize,
                       DWORD flags, LONG* samplesWritten, LONG* bytesWritten);

PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM stream, const BITMAPINFOHEADER* wanted);
// The frame as a packed DIB (header, then the rows), valid until the next call.
void*     AVIStreamGetFrame(PGETFRAME frames, LONG position);
HRESULT   AVIStreamGetFrameClose(PGETFRAME frames);

// The compressor "dialog": the environment variable NORVA_AVI_CODEC chooses,
// "DIB" (the default), "MJPG[:quality]" (quality 1-100, default 90) or
// "cancel"; no window is shown.
BOOL    AVISaveOptions(HWND parent, UINT flags, int streams, PAVISTREAM* stream, AVICOMPRESSOPTIONS** options);
HRESULT AVISaveOptionsFree(int streams, AVICOMPRESSOPTIONS** options);
HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source, const AVICOMPRESSOPTIONS* options,
                                void* handler);
