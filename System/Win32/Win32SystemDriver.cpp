// Windows layer of the system object. The loop only runs until quit is asked.
#include "System/Win32/Win32SystemDriver.h"
#include "Platform/Win32/Win32.h"
#include <ctime>
#include <unistd.h>

CWin32SystemDriver::CWin32SystemDriver()
{
    char dir[256];
    if (!getcwd(dir, sizeof dir))
        mfFatal("_getcwd error");
}

void CWin32SystemDriver::mfLoop()
{
    TRACE_TRY
    TRACE_CATCH("CWin32SystemDriver::mfLoop")
}

unsigned CWin32SystemDriver::mfMilliseconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (unsigned)((unsigned long long)ts.tv_sec * 1000ull + (unsigned long long)ts.tv_nsec / 1000000ull);
}

void CWin32SystemDriver::mfWarning(const char* text)
{
    MessageBoxA(nullptr, text, "Warning", MB_OK | MB_ICONEXCLAMATION);
}

void CWin32SystemDriver::mfFatalBox(const char* text)
{
    MessageBoxA(nullptr, text, "Fatal Error", MB_OK | MB_ICONEXCLAMATION);
}
