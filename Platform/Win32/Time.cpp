// The multimedia timer over the monotonic clock.
#include "Platform/Win32/Win32.h"
#include <ctime>

DWORD timeGetTime()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned long long ms = (unsigned long long)ts.tv_sec * 1000ull + (unsigned long long)ts.tv_nsec / 1000000ull;
    return (DWORD)ms;
}
