#pragma once
// Files and folders: attributes, folder listings, and the C run time's
// folder calls (_getcwd, _mkdir, which set errno as the run time does).
#include "Platform/Win32/Win32.h"

typedef void* HANDLE;

#define MAX_PATH                 260
#define INVALID_FILE_ATTRIBUTES  0xFFFFFFFFu
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL    0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_HANDLE_VALUE     ((HANDLE)(intptr_t)-1)

struct WIN32_FIND_DATAA
{
    DWORD dwFileAttributes;   // a symbolic link adds the reparse-point bit
    DWORD nFileSizeHigh;      // of the file the name leads to
    DWORD nFileSizeLow;
    char  cFileName[MAX_PATH];
};

// INVALID_FILE_ATTRIBUTES when nothing is at the path.
DWORD  GetFileAttributesA(LPCSTR path);
// The pattern is a folder, '/' and a mask of the names ('*' and '?', letter
// case ignored); "." and ".." are listed too. INVALID_HANDLE_VALUE when the
// folder cannot be read or nothing matches.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL   FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL   FindClose(HANDLE find);

char*  _getcwd(char* buffer, int size);
int    _mkdir(const char* path);
