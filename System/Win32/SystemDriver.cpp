// Placeholder until the system output lands: plain prints, fatal ends the process.
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

CSystemDriver* gpSystem = nullptr;
int gnQuitRequest = 0;

CSystemDriver::~CSystemDriver() {}
int  CSystemDriver::mfInitialize(int argc, char** argv) { return mfPostInit(); }
int  CSystemDriver::mfPreInit(int, char**) { return 1; }
int  CSystemDriver::mfCreateKeyboard() { return 1; }
int  CSystemDriver::mfReadInputDevice() { return 1; }
int  CSystemDriver::mfPostInit() { return 1; }
int  CSystemDriver::mfMakePath(const char* name, const char* dir, char* out) { strcpy(out, name); return 0; }
int  CSystemDriver::mfOpenDevices(int, char**, const char*) { return 0; }
void CSystemDriver::mfCloseDevices() {}
void CSystemDriver::mfNextFrame(double) {}
void CSystemDriver::mfReadDirectories() {}
void CSystemDriver::mfPrintHelp() { mfPrintf(6, "Commandline options:\n"); }
unsigned CSystemDriver::mfMilliseconds() { return 0; }
void CSystemDriver::mfConsoleOutput(const char* fmt, ...) { va_list a; va_start(a, fmt); vprintf(fmt, a); va_end(a); }
void CSystemDriver::mfPrintf(int level, const char* fmt, ...)
{
    char buf[2048];
    va_list a; va_start(a, fmt); vsnprintf(buf, sizeof buf, fmt, a); va_end(a);
    if (level == 1 || level == 2) { fprintf(stderr, "%s\n", buf); exit(1); }
    fputs(buf, stdout);
}
void CSystemDriver::mfFatal(const char* fmt, ...)
{
    char buf[2048];
    va_list a; va_start(a, fmt); vsnprintf(buf, sizeof buf, fmt, a); va_end(a);
    fprintf(stderr, "%s\n", buf);
    exit(1);
}
int  CSystemDriver::mfPushHistory(const char*, ...) { return 0; }
void CSystemDriver::mfCriticalError(const char* fmt, ...)
{
    char buf[2048];
    va_list a; va_start(a, fmt); vsnprintf(buf, sizeof buf, fmt, a); va_end(a);
    fprintf(stderr, "Norva Critical Error!\nHistory:\n%s\n", buf);
    exit(1);
}
int  CSystemDriver::mfReserved() { return 0; }
int  CSystemDriver::mfParseOption(int, char**, int*) { return 1; }
void CSystemDriver::mfWarning(const char* text) { fputs(text, stdout); }
void ConsolePrintf(const char* fmt, ...) { va_list a; va_start(a, fmt); vprintf(fmt, a); va_end(a); }
void LogPrintf(int, const char*, ...) {}
