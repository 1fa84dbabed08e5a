// Memory, processors, computer and user name.
#include "Platform/Win32/Win32.h"
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

// User address space of an x86-64 process (4-level page tables).
static const unsigned long long kUserAddressSpace = 1ull << 47;

void GlobalMemoryStatus(MEMORYSTATUS* status)
{
    memset(status, 0, sizeof *status);
    status->dwLength = sizeof *status;
    struct sysinfo si;
    if (sysinfo(&si) == 0)
    {
        // sysinfo counts memory in blocks of mem_unit bytes; a unit of 0 is taken as plain bytes.
        unsigned long long unit = si.mem_unit ? si.mem_unit : 1;
        status->dwTotalPhys = (SIZE_T)(si.totalram * unit);
        status->dwAvailPhys = (SIZE_T)(si.freeram * unit);
        status->dwTotalPageFile = (SIZE_T)(si.totalswap * unit);
        status->dwAvailPageFile = (SIZE_T)(si.freeswap * unit);
        // The unit cancels out of the ratio, so raw counts do: 3 free of 8 gives 100 - 37 = 63
        // percent. The test keeps a total of 0 from dividing.
        if (si.totalram)
            status->dwMemoryLoad = (DWORD)(100 - (si.freeram * 100) / si.totalram);
    }
    unsigned long long space = kUserAddressSpace;
    struct rlimit rl;
    // A limit set on the process's address space lowers the figure; it can never raise it above
    // the constant.
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < space)
        space = rl.rlim_cur;
    status->dwTotalVirtual = (SIZE_T)space;
    status->dwAvailVirtual = (SIZE_T)space;
}

void GetSystemInfo(SYSTEM_INFO* info)
{
    long pg = sysconf(_SC_PAGESIZE);
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwPageSize = pg > 0 ? (DWORD)pg : 4096;
    info->dwNumberOfProcessors = n > 0 ? (DWORD)n : 1;
}

// On success *size becomes the length without the zero; when the buffer is missing or too small it
// becomes the size needed with the zero. "abc" needs 4 and then reports 3, so a caller can ask
// first and allocate after.
static BOOL CopyName(const char* name, LPSTR buffer, DWORD* size)
{
    size_t len = strlen(name);
    if (!buffer || !size || len + 1 > *size)
    {
        if (size)
            *size = (DWORD)(len + 1);
        return FALSE;
    }
    memcpy(buffer, name, len + 1);
    *size = (DWORD)len;
    return TRUE;
}

BOOL GetComputerNameA(LPSTR buffer, DWORD* size)
{
    char name[256];
    if (gethostname(name, sizeof name) != 0)
        return FALSE;
    // A host name cut to fit may come back without its terminating zero, and CopyName runs strlen
    // on it.
    name[sizeof name - 1] = 0;
    return CopyName(name, buffer, size);
}

BOOL GetUserNameA(LPSTR buffer, DWORD* size)
{
    const char* name = nullptr;
    // The account of the effective user comes first; USER is only the fallback, as the environment
    // can say anything.
    if (struct passwd* pw = getpwuid(geteuid()))
        name = pw->pw_name;
    if (!name)
        name = getenv("USER");
    if (!name)
        return FALSE;
    return CopyName(name, buffer, size);
}
