#pragma once
// The multimedia wave-out calls over the streaming output of
// Platform/DSound/ALStream.h: one device (the wave mapper), opened by one
// user at a time; written blocks are played in order and come back done.
#include "Platform/Win32/Window.h"
#include "Platform/WinMM/Joystick.h"
#include <atomic>

#define MMSYSERR_NOERROR        0
#define MMSYSERR_ERROR          1
#define MMSYSERR_ALLOCATED      4
#define MMSYSERR_INVALHANDLE    5
#define MMSYSERR_NOMEM          7
#define WAVERR_BADFORMAT        32
#define WAVERR_STILLPLAYING     33
#define WAVERR_UNPREPARED       34

#define WAVE_MAPPER             ((UINT)-1)
#define CALLBACK_NULL           0x00000000u
#define CALLBACK_WINDOW         0x00010000u     // MM_WOM_DONE to the window, per block done
#define TIMERR_NOERROR          0
#define TIMERR_NOCANDO          97
#define WAVE_FORMAT_PCM         1

#define WHDR_DONE               0x00000001u
#define WHDR_PREPARED           0x00000002u
#define WHDR_INQUEUE            0x00000010u

struct WAVEFORMATEX
{
    WORD  wFormatTag;
    WORD  nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD  nBlockAlign;
    WORD  wBitsPerSample;
    WORD  cbSize;
};

// One block handed to the device. The flags change on the pump's thread,
// so they are read and written atomically.
struct WAVEHDR
{
    char*              lpData;
    DWORD              dwBufferLength;
    DWORD              dwBytesRecorded;
    uintptr_t          dwUser;
    std::atomic<DWORD> dwFlags;
    DWORD              dwLoops;
    WAVEHDR*           lpNext;
    uintptr_t          reserved;
};

typedef struct HWAVEOUT__* HWAVEOUT;

// 1 when the output can play the format: PCM, 1 or 2 channels, 8 or 16
// bits, 8,000 to 192,000 frames per second, block alignment and byte rate
// that agree with them.
int WaveFormatPlayable(const WAVEFORMATEX* format);

MMRESULT waveOutOpen(HWAVEOUT* handle, UINT device, const WAVEFORMATEX* format, uintptr_t callback,
                     uintptr_t instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT size);
MMRESULT waveOutReset(HWAVEOUT handle);
// Paused, the device plays silence and takes no block; restarted, it goes on.
MMRESULT waveOutPause(HWAVEOUT handle);
MMRESULT waveOutRestart(HWAVEOUT handle);
MMRESULT waveOutClose(HWAVEOUT handle);

// The multimedia timer's resolution: 1 ms at best.
struct TIMECAPS
{
    UINT wPeriodMin;
    UINT wPeriodMax;
};
MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
