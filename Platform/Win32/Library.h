#pragma once
// Module loading over dlopen. A library asked for as "X.dll" is the file
// "X.so"; a bare name is looked for beside the program first, then in the
// folder given to SetDllDirectoryA, then along the loader's own search path.
#include <cstdint>
#include "Platform/Win32/Win32.h"

typedef intptr_t (*FARPROC)();

HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL    FreeLibrary(HMODULE module);
// A null or empty folder restores the default search.
BOOL    SetDllDirectoryA(LPCSTR folder);
