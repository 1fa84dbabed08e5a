// Module handles: the base address of the loaded object.
#include "Platform/Win32/Win32.h"
#include <dlfcn.h>

BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module)
{
    if (!module)
        return FALSE;
    *module = nullptr;
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS))
        return FALSE;
    Dl_info info;
    if (!dladdr(name, &info) || !info.dli_fbase)
        return FALSE;
    *module = (HMODULE)info.dli_fbase;
    return TRUE;
}
