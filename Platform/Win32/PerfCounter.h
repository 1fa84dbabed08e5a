#pragma once
// The high-resolution performance counter and Sleep, over the monotonic clock.
#include "Platform/Win32/Win32.h"

union LARGE_INTEGER
{
    struct { DWORD LowPart; LONG HighPart; } u;
    long long QuadPart;
};

// Counts nanoseconds: the frequency is 1e9.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void Sleep(DWORD milliseconds);
