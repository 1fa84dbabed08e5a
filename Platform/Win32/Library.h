#pragma once
// Module loading: "X.dll" is looked for as X.so beside the program; the
// platform layers that stand in for a system library answer by its name.
#include "Platform/Win32/Win32.h"

typedef void* FARPROC;

HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL    FreeLibrary(HMODULE module);

// The file a module name is looked for as ("dinput.dll" -> "<program dir>/dinput.so").
void    LibraryPathForName(const char* name, char* out, int size);
