#pragma once
// Files and folders: attributes, folder listings, deleting, and the C run
// time's folder calls (_findfirst, _getcwd, _mkdir, which set errno as the
// run time does). Backslashes in paths are read as slashes.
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

// The C run time's folder listing. The pattern is a folder, a slash or
// backslash and a mask ('*' and '?', letter case ignored); "." and ".." are
// listed too. A symbolic link is listed as a file, whatever it leads to.
#define _A_NORMAL 0x00u
#define _A_SUBDIR 0x10u

struct _finddata_t
{
    unsigned  attrib;
    long long time_create, time_access, time_write;
    long long size;           // of the file a link leads to, 0 when none
    char      name[MAX_PATH];
};

// -1 when the folder cannot be read or nothing matches.
intptr_t _findfirst(const char* pattern, _finddata_t* data);
// 0 for the next entry, -1 at the end.
int      _findnext(intptr_t find, _finddata_t* data);
int      _findclose(intptr_t find);

// Deletes a file or a link (never what the link leads to); FALSE for a folder.
BOOL   DeleteFileA(LPCSTR path);
// Removes an empty folder; FALSE for a link, a file or a folder with entries.
BOOL   RemoveDirectoryA(LPCSTR path);

char*  _getcwd(char* buffer, int size);
int    _mkdir(const char* path);
