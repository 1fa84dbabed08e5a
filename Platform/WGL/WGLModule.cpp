// Module loading for a render driver. "Opengl32.dll" is the system's GL
// library, "GDI32.dll" this layer's GDI calls; the stand-alone GL libraries
// of other boards do not exist here. Any other name loads as the engine does:
// "X.dll" is the file "X.so", looked for beside the program first.
#include "Platform/WGL/WGL.h"
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include "Platform/Win32/ModuleFile.h"

namespace {

struct SNamedProc
{
    const char* mpName;
    FARPROC     mpProc;
};

#define NAMED(f) { #f, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&f)) }

const SNamedProc gGDIProcs[] =
{
    NAMED(ChoosePixelFormat),
    NAMED(DescribePixelFormat),
    NAMED(GetPixelFormat),
    NAMED(SetPixelFormat),
    NAMED(SwapBuffers),
    NAMED(GetDeviceGammaRamp),
    NAMED(SetDeviceGammaRamp),
    NAMED(GetDeviceCaps),
};

const SNamedProc gWGLProcs[] =
{
    NAMED(wglCopyContext),
    NAMED(wglCreateContext),
    NAMED(wglCreateLayerContext),
    NAMED(wglDeleteContext),
    NAMED(wglGetCurrentContext),
    NAMED(wglGetCurrentDC),
    NAMED(wglGetProcAddress),
    NAMED(wglMakeCurrent),
    NAMED(wglShareLists),
    NAMED(wglChoosePixelFormat),
    NAMED(wglDescribePixelFormat),
    NAMED(wglSetPixelFormat),
    NAMED(wglSwapBuffers),
};

#undef NAMED

// The GDI handle: an address of this layer that dlclose never sees.
char gGDIModule;
HMODULE const GDI_HANDLE = reinterpret_cast<HMODULE>(&gGDIModule);

void* gpGLLibrary = nullptr;    // the system GL library while loaded
int   gnGLLoads = 0;

FARPROC FindNamed(const SNamedProc* procs, size_t count, const char* name)
{
    for (size_t i = 0; i < count; i++)
        if (!strcmp(procs[i].mpName, name))
            return procs[i].mpProc;
    return nullptr;
}

// The file part of a path, either slash.
const char* BaseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

bool IsName(const char* base, const char* name)
{
    size_t n = strlen(name);
    return !strncasecmp(base, name, n) && (!base[n] || !strcasecmp(base + n, ".dll"));
}

HMODULE OpenOther(const char* name)
{
    std::string file = SharedObjectName(name);
    if (file.find('/') == std::string::npos)
    {
        std::string beside = ProgramFolder() + "/" + file;
        if (!access(beside.c_str(), F_OK))
            file = beside;
    }
    return (HMODULE)dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

HMODULE LoadLibraryA(LPCSTR name)
{
    if (!name || !*name)
        return nullptr;
    const char* base = BaseName(name);
    if (IsName(base, "gdi32"))
        return GDI_HANDLE;
    if (IsName(base, "opengl32"))
    {
        void* lib = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return nullptr;
        gpGLLibrary = lib;
        gnGLLoads++;
        return (HMODULE)lib;
    }
    if (IsName(base, "3dfxogl") || IsName(base, "3dfxvgl"))
        return nullptr;
    return OpenOther(name);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (!module || !name)
        return nullptr;
    if (module == GDI_HANDLE)
        return FindNamed(gGDIProcs, sizeof gGDIProcs / sizeof gGDIProcs[0], name);
    if (module == (HMODULE)gpGLLibrary)
    {
        if (FARPROC proc = FindNamed(gWGLProcs, sizeof gWGLProcs / sizeof gWGLProcs[0], name))
            return proc;
        if (!strcmp(name, "glGetString"))
            return (FARPROC)WGLGetStringProc();
        if (!strncmp(name, "wgl", 3))
            return nullptr;
    }
    return (FARPROC)dlsym(module, name);
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module)
        return FALSE;
    if (module == GDI_HANDLE)
        return TRUE;
    if (module == (HMODULE)gpGLLibrary && --gnGLLoads <= 0)
    {
        gpGLLibrary = nullptr;
        gnGLLoads = 0;
    }
    return dlclose(module) == 0 ? TRUE : FALSE;
}

BOOL SetDllDirectoryA(LPCSTR)
{
    return TRUE;
}

void* WGLSystemGLProc(const char* name)
{
    return gpGLLibrary ? dlsym(gpGLLibrary, name) : nullptr;
}
