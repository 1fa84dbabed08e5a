// Module loading over dlopen, with the built-in platform modules.
#include "Platform/Win32/Library.h"
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>

// Built-in modules: the platform layers linked into the engine.
FARPROC DInputProcAddress(LPCSTR name);

struct SBuiltinModule
{
    const char* mpName;
    FARPROC   (*mpfnLookup)(LPCSTR name);
};

static SBuiltinModule gBuiltins[] =
{
    { "dinput.dll", DInputProcAddress },
};

static SBuiltinModule* BuiltinForHandle(HMODULE module)
{
    for (SBuiltinModule& b : gBuiltins)
        if ((void*)&b == (void*)module)
            return &b;
    return nullptr;
}

void LibraryPathForName(const char* name, char* out, int size)
{
    char dir[1024] = "";
    ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
    if (n > 0)
    {
        dir[n] = 0;
        char* slash = strrchr(dir, '/');
        if (slash)
            slash[1] = 0;
        else
            dir[0] = 0;
    }
    else
        dir[0] = 0;

    const char* base = name;
    for (const char* p = name; *p; p++)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    if (base != name)
        dir[0] = 0;   // a path of its own is taken as it stands

    char stem[256];
    snprintf(stem, sizeof stem, "%.*s", (int)(base - name), name);
    for (char* p = stem; *p; p++)
        if (*p == '\\')
            *p = '/';
    const char* dot = strrchr(base, '.');
    int len = dot ? (int)(dot - base) : (int)strlen(base);
    if (dot && strcasecmp(dot, ".dll") && strcasecmp(dot, ".so"))
        len = (int)strlen(base);   // another extension is part of the name
    snprintf(out, size, "%s%s%.*s.so", dir, stem, len, base);
}

HMODULE LoadLibraryA(LPCSTR name)
{
    if (!name || !*name)
        return nullptr;
    for (SBuiltinModule& b : gBuiltins)
        if (!strcasecmp(b.mpName, name))
            return (HMODULE)(void*)&b;
    char path[1300];
    LibraryPathForName(name, path, sizeof path);
    return (HMODULE)dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (!module || !name)
        return nullptr;
    if (SBuiltinModule* b = BuiltinForHandle(module))
        return b->mpfnLookup(name);
    return dlsym((void*)module, name);
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module)
        return FALSE;
    if (BuiltinForHandle(module))
        return TRUE;
    return dlclose((void*)module) == 0;
}
