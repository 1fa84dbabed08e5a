#pragma once
// The part of the Win32 interface the engine calls, over POSIX.
#include <cstddef>
#include <cstdint>

typedef uint32_t        DWORD;
typedef int32_t         LONG;
typedef unsigned int    UINT;
typedef int             BOOL;
typedef size_t          SIZE_T;
typedef const char*     LPCSTR;
typedef char*           LPSTR;
typedef struct HWND__*  HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE       HMODULE;

#ifndef TRUE
#define TRUE  1
#define FALSE 0
#endif

// ---------------------------------------------------------------- message boxes
// Without a display, under CI (environment CI set) or under the tests
// (NORVA_BUILD set) a box only prints its text to standard error and takes
// its default answer; it never waits for a click there.
// A Retry/Cancel box answers IDCANCEL there, so no retry loop runs for ever.
#define MB_OK               0x00000000u
#define MB_RETRYCANCEL      0x00000005u
#define MB_TYPEMASK         0x0000000Fu
#define MB_ICONERROR        0x00000010u
#define MB_ICONEXCLAMATION  0x00000030u
#define MB_ICONWARNING      MB_ICONEXCLAMATION
#define MB_ICONMASK         0x000000F0u
#define MB_SETFOREGROUND    0x00010000u
#define IDOK                1
#define IDCANCEL            2
#define IDRETRY             4

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---------------------------------------------------------------- system information
struct MEMORYSTATUS
{
    DWORD  dwLength;
    DWORD  dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
};

struct SYSTEM_INFO
{
    DWORD dwPageSize;
    DWORD dwNumberOfProcessors;
};

void GlobalMemoryStatus(MEMORYSTATUS* status);
void GetSystemInfo(SYSTEM_INFO* info);
// Both take the buffer size in *size; on success *size is the length without
// the terminating zero. A buffer that is too small fails.
BOOL GetComputerNameA(LPSTR buffer, DWORD* size);
BOOL GetUserNameA(LPSTR buffer, DWORD* size);

// ---------------------------------------------------------------- virtual memory
#define MEM_COMMIT          0x00001000u
#define MEM_RESERVE         0x00002000u
#define MEM_RELEASE         0x00008000u
#define PAGE_NOACCESS       0x01u
#define PAGE_READONLY       0x02u
#define PAGE_READWRITE      0x04u

// Regions start on the 64 KB allocation granularity and are committed at
// once (MEM_COMMIT, with or without MEM_RESERVE). A wanted address must lie
// on the granularity and be free. Null when that fails or memory is exhausted.
void* VirtualAlloc(void* address, SIZE_T size, DWORD type, DWORD protect);
// MEM_RELEASE with size 0 and the address VirtualAlloc returned gives the
// whole region back; anything else fails.
BOOL  VirtualFree(void* address, SIZE_T size, DWORD type);

// ---------------------------------------------------------------- modules
#define DLL_PROCESS_DETACH  0
#define DLL_PROCESS_ATTACH  1
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

// With the FROM_ADDRESS flag, name is an address inside the module.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module);

// ---------------------------------------------------------------- multimedia timer
// Milliseconds of the monotonic clock, wrapping modulo 2^32.
DWORD timeGetTime();

// ---------------------------------------------------------------- processor exceptions
#define EXCEPTION_DATATYPE_MISALIGNMENT    0x80000002u
#define EXCEPTION_ACCESS_VIOLATION         0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR            0xC0000006u
#define EXCEPTION_ILLEGAL_INSTRUCTION      0xC000001Du
#define EXCEPTION_ARRAY_BOUNDS_EXCEEDED    0xC000008Cu
#define EXCEPTION_FLT_DIVIDE_BY_ZERO       0xC000008Eu
#define EXCEPTION_FLT_INEXACT_RESULT       0xC000008Fu
#define EXCEPTION_FLT_INVALID_OPERATION    0xC0000090u
#define EXCEPTION_FLT_OVERFLOW             0xC0000091u
#define EXCEPTION_FLT_STACK_CHECK          0xC0000092u
#define EXCEPTION_FLT_UNDERFLOW            0xC0000093u
#define EXCEPTION_INT_DIVIDE_BY_ZERO       0xC0000094u
#define EXCEPTION_INT_OVERFLOW             0xC0000095u
#define EXCEPTION_STACK_OVERFLOW           0xC00000FDu

#define EXCEPTION_EXECUTE_HANDLER   1
#define EXCEPTION_CONTINUE_SEARCH   0

struct EXCEPTION_RECORD
{
    DWORD             ExceptionCode;
    DWORD             ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    void*             ExceptionAddress;   // the faulting instruction
    DWORD             NumberParameters;
    uintptr_t         ExceptionInformation[15]; // [1]: the data address of a memory fault
};

struct EXCEPTION_POINTERS
{
    EXCEPTION_RECORD* ExceptionRecord;
    void*             ContextRecord;
};

typedef LONG (*LPTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS* pointers);

// Processor faults (SIGSEGV, SIGILL, SIGFPE, SIGBUS) reach the filter on a
// stack of their own. A filter that chooses the handler ends the process with
// exit code 1 when it returns; a second fault while the filter runs ends it at
// once with exit code 1. A null filter gives the faults their default action.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// The exception code of a fault signal and its si_code.
DWORD ExceptionCodeFromSignal(int sig, int code);

// ---------------------------------------------------------------- global memory
// Moveable blocks: a handle, locked to its address. Zeroed with GMEM_ZEROINIT.
typedef struct HGLOBAL__* HGLOBAL;
#define GMEM_FIXED          0x0000u
#define GMEM_MOVEABLE       0x0002u
#define GMEM_ZEROINIT       0x0040u
#define GMEM_SHARE          0x2000u

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
void*   GlobalLock(HGLOBAL block);
BOOL    GlobalUnlock(HGLOBAL block);
// Null on success, the block when it cannot be freed.
HGLOBAL GlobalFree(HGLOBAL block);
