// Module loading over dlopen.
#include "Platform/Win32/Library.h"
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>
#include <string>
#include "Platform/Win32/ModuleFile.h"

// Turns module requests into dlopen handles, except for names in a small table, whose handles are
// the addresses of their entries. Symbol lookup and release test for such an address first, since
// dlsym and dlclose must not be given one. The folder kept here affects every later search for a
// bare name.
static std::string gDllDirectory;

// Modules the platform layers stand in for, answered by name.
FARPROC DInputProcAddress(LPCSTR name);
struct SPlatformModule
{
    const char* mpName;
    FARPROC   (*mpfnProc)(LPCSTR name);
};
static SPlatformModule gPlatformModules[] = { { "dinput.dll", DInputProcAddress } };

static SPlatformModule* PlatformModule(HMODULE module)
{
    for (SPlatformModule& m : gPlatformModules)
        if ((void*)&m == (void*)module)
            return &m;
    return nullptr;
}

static HMODULE Open(const std::string& path)
{
    // Binds all functions at once, so a library with an unresolved one fails here with null
    // instead of at a later call.
    return (HMODULE)dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

HMODULE LoadLibraryA(LPCSTR name)
{
    if (!name || !*name)
        return nullptr;
    for (SPlatformModule& m : gPlatformModules)
        if (!strcasecmp(m.mpName, name))
            return (HMODULE)(void*)&m;
    std::string file = SharedObjectName(name);
    if (file.find('/') != std::string::npos)
        return Open(file);

    std::string beside = ProgramFolder() + "/" + file;
    // A file found here ends the search, even when it then fails to load.
    if (!access(beside.c_str(), F_OK))
        return Open(beside);
    if (!gDllDirectory.empty())
    {
        std::string there = gDllDirectory + "/" + file;
        if (!access(there.c_str(), F_OK))
            return Open(there);
    }
    return Open(file);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (!module || !name)
        return nullptr;
    if (SPlatformModule* m = PlatformModule(module))
        return m->mpfnProc(name);
    return (FARPROC)dlsym(module, name);
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module)
        return FALSE;
    if (PlatformModule(module))
        return TRUE;
    return dlclose(module) == 0 ? TRUE : FALSE;
}

BOOL SetDllDirectoryA(LPCSTR folder)
{
    gDllDirectory = folder ? folder : "";
    // The search adds its own slash when joining; a lone "/" stays, as it is the root.
    while (gDllDirectory.size() > 1 && gDllDirectory.back() == '/')
        gDllDirectory.pop_back();
    return TRUE;
}
