// Performance counter over CLOCK_MONOTONIC.
#include "Platform/Win32/PerfCounter.h"
#include <cerrno>
#include <ctime>

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!count)
        return FALSE;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 5 ns give 2000000005, in step with the fixed frequency below.
    count->QuadPart = (long long)ts.tv_sec * 1000000000ll + ts.tv_nsec;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency)
        return FALSE;
    frequency->QuadPart = 1000000000ll;
    return TRUE;
}

void Sleep(DWORD milliseconds)
{
    struct timespec ts = { (time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000l };
    // nanosleep writes the unslept rest back into ts, so after a signal the loop sleeps only what
    // remains instead of starting over.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR)
    {
    }
}
