// The system object and the allocator as doubles for the fuzz targets.
#include "FuzzSystem.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include "Shared/Malloc/MallocWindows.h"

// Stands in for the system driver and the allocator, so engine code links and runs without a real
// system. Both print routines format through one helper, which hands the text to a hook or applies
// the level check, while a fatal runs its own hook and then aborts. The hooks and the path switch
// are process-wide, so a target sets them, along with gpSystem, before it runs engine code.
void (*gpfnFuzzPrintf)(int level, const char* text) = nullptr;
void (*gpfnFuzzFatal)(const char* text) = nullptr;
int gnFuzzJoinPaths = 0;

CSystemDriver* gpSystem = nullptr;
int gnQuitRequest = 0;

static void FuzzPrint(int level, const char* fmt, va_list a)
{
    char buf[4096];
    // Formatting happens even when the text is dropped, so bad arguments are still read here.
    // Longer texts are cut to 4095 characters and a terminator.
    vsnprintf(buf, sizeof buf, fmt, a);
    if (gpfnFuzzPrintf)
        gpfnFuzzPrintf(level, buf);
    else if (level == 1 || level == 2)
        abort();
}

CSystemDriver::CSystemDriver() {}
CSystemDriver::~CSystemDriver() {}
int  CSystemDriver::mfInitialize(int, char**) { return 1; }
int  CSystemDriver::mfPreInit(int, char**) { return 1; }
int  CSystemDriver::mfCreateKeyboard() { return 1; }
int  CSystemDriver::mfReadInputDevice() { return 1; }
int  CSystemDriver::mfPostInit() { return 1; }
int  CSystemDriver::mfMakePath(const char* name, const char* dir, char* out, int size)
{
    if (!gnFuzzJoinPaths)
    {
        out[0] = 0;
        return 0;
    }
    int n = snprintf(out, (size_t)size, "%s/%s", dir, name);
    // snprintf returns the length the whole path needs, without the terminator. "/tmp" and "a.ini"
    // need 10, so a size of 10 gives -1 and a size of 11 gives 0.
    return n < 0 || n >= size ? -1 : 0;
}
int  CSystemDriver::mfOpenDevices(int, char**, const char*) { return 0; }
void CSystemDriver::mfCloseDevices() {}
void CSystemDriver::mfNextFrame(double) {}
void CSystemDriver::mfReadDirectories() {}
void CSystemDriver::mfPrintHelp() {}
unsigned CSystemDriver::mfMilliseconds() { return 0; }
void CSystemDriver::mfConsoleOutput(const char*, ...) {}
void CSystemDriver::mfPrintf(int level, const char* fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    FuzzPrint(level, fmt, a);
    va_end(a);
}
void CSystemDriver::mfFatal(const char* fmt, ...)
{
    char buf[4096];
    va_list a;
    va_start(a, fmt);
    vsnprintf(buf, sizeof buf, fmt, a);
    va_end(a);
    // The argument list is already closed here, so a hook that throws leaves nothing open and
    // skips the abort below.
    if (gpfnFuzzFatal)
        gpfnFuzzFatal(buf);
    fprintf(stderr, "%s\n", buf);
    abort();
}
int  CSystemDriver::mfPushHistory(const char*, ...) { return 0; }
// Neither hook is asked here, so a target that catches fatals still ends on this call.
void CSystemDriver::mfCriticalError(const char*, ...) { abort(); }
int  CSystemDriver::mfReserved() { return 0; }
int  CSystemDriver::mfParseOption(int, char**, int*) { return 1; }
void CSystemDriver::mfWarning(const char*) {}

void SystemPrintf(int level, const char* fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    FuzzPrint(level, fmt, a);
    va_end(a);
}

// malloc(0) may return null, which a caller could take for a failed allocation, so one byte is
// asked for instead.
void*  CMallocWindows::Malloc(size_t size, const char*) { return malloc(size ? size : 1); }
void*  CMallocWindows::Realloc(void* b, size_t size, const char*) { return realloc(b, size); }
void   CMallocWindows::Free(void* b) { free(b); }
void   CMallocWindows::DumpAllocs() {}
void   CMallocWindows::HeapCheck() {}
size_t CMallocWindows::GetAllocSize(void*) { return 0; }
void   CMallocWindows::Init() {}
void   CMallocWindows::Nop() {}

static CMallocWindows gFuzzMalloc;
// The address is a constant, so this pointer is set before constructors of globals in other files
// run.
CMallocWindows* gpMalloc = &gFuzzMalloc;
