/*
 * Edits path strings in caller-supplied buffers and loads files opened through NFileOpen. LoadFile
 * measures the open file with GetFileLength, takes its block from gpMalloc, which must be set by
 * then, and closes the file again on success and failure alike. ReadFileExact reports a short read
 * through gpSystem if there is one and still returns the count it got.
 */
#include "Shared/Basic/FileUtil.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>

void ToForwardSlashes(char* dst, const char* src)
{
    // The test comes after the copy, so the terminating zero is copied too.
    do
        *dst++ = *src == '\\' ? '/' : *src;
    while (*src++);
}

void ToBackSlashes(char* dst, const char* src)
{
    do
        *dst++ = *src == '/' ? '\\' : *src;
    while (*src++);
}

void StripExtension(const char* path, char* dst)
{
    while (*path)
    {
        // Dots of "." and ".." folders are passed over, and the first other dot ends the copy:
        // "../a.b.c" gives "../a".
        if (*path == '.' && path[1] != '.' && path[1] != '/' && path[1] != '\\')
            break;
        *dst++ = *path++;
    }
    *dst = 0;
}

char* AddDefaultExtension(char* path, const char* ext, bool backslashEnds)
{
    size_t len = strlen(path);
    if (len)
    {
        for (char* p = path + len - 1; p >= path && *p != '/'; p--)
        {
            if (backslashEnds && *p == '\\')
                break;
            if (*p == '.')
                return p;
        }
    }
    strcat(path, ext);
    return nullptr;
}

int GetFileLength(FILE* file)
{
    long pos = ftell(file);
    fseek(file, 0, SEEK_END);
    long end = ftell(file);
    fseek(file, pos, SEEK_SET);
    if (end < 0 || end > 0x7FFFFFFF)
        return -1;
    return (int)end;
}

int ReadFileExact(FILE* file, void* buffer, int n)
{
    int got = n > 0 ? (int)fread(buffer, 1, n, file) : 0;
    if (got != n && gpSystem)
        gpSystem->mfPrintf(5, "File read failure");
    return got;
}

int LoadFile(const char* path, void** block)
{
    *block = nullptr;
    FILE* f = NFileOpen(path, "rb");
    if (!f)
        return -1;
    int len = GetFileLength(f);
    // The extra byte holds the terminating zero, so an empty file still yields a block.
    char* buf = len >= 0 ? (char*)gpMalloc->Malloc((size_t)len + 1, "malloc") : nullptr;
    if (!buf)
    {
        fclose(f);
        return -1;
    }
    // A short read (a folder, a file cut while reading) gives nothing.
    if (len && fread(buf, 1, len, f) != (size_t)len)
    {
        gpMalloc->Free(buf);
        fclose(f);
        return -1;
    }
    buf[len] = 0;
    fclose(f);
    *block = buf;
    return len;
}

int OpenFileRead(const char* path, FILE** file)
{
    if (!file)
        return 0;
    *file = NFileOpen(path, "rb");
    return 1;
}
