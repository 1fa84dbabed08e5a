// File attributes, folder listings and the folder calls over POSIX.
#include "Platform/Win32/Files.h"
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct SFind
{
    DIR*        mpDir;
    std::string mFolder;
    std::string mMask;
};

DWORD GetFileAttributesA(LPCSTR path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

static bool Next(SFind* f, WIN32_FIND_DATAA* data)
{
    while (dirent* e = readdir(f->mpDir))
    {
        // "*.*" takes names without a dot too, as it always has.
        if (f->mMask != "*.*" && fnmatch(f->mMask.c_str(), e->d_name, FNM_CASEFOLD) != 0)
            continue;
        if (strlen(e->d_name) >= MAX_PATH)
            continue;
        snprintf(data->cFileName, sizeof data->cFileName, "%s", e->d_name);
        std::string full = f->mFolder + "/" + e->d_name;
        struct stat st;
        bool link = e->d_type == DT_LNK || (e->d_type == DT_UNKNOWN && lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
        bool known = e->d_type != DT_UNKNOWN && e->d_type != DT_LNK;
        if (stat(full.c_str(), &st) != 0)
        {
            if (!known)
                continue;           // a dangling link
            st = {};
        }
        data->dwFileAttributes = (S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL)
            | (link ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
        unsigned long long size = S_ISREG(st.st_mode) ? (unsigned long long)st.st_size : 0;
        data->nFileSizeHigh = (DWORD)(size >> 32);
        data->nFileSizeLow = (DWORD)size;
        return true;
    }
    return false;
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data)
{
    if (!pattern || !data)
        return INVALID_HANDLE_VALUE;
    std::string p = pattern;
    size_t slash = p.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
    DIR* d = opendir(folder.c_str());
    if (!d)
        return INVALID_HANDLE_VALUE;
    SFind* f = new SFind{ d, folder, mask.empty() ? "*" : mask };
    if (!Next(f, data))
    {
        closedir(d);
        delete f;
        return INVALID_HANDLE_VALUE;
    }
    return f;
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data)
{
    if (!find || find == INVALID_HANDLE_VALUE || !data)
        return FALSE;
    return Next((SFind*)find, data);
}

BOOL FindClose(HANDLE find)
{
    if (!find || find == INVALID_HANDLE_VALUE)
        return FALSE;
    SFind* f = (SFind*)find;
    closedir(f->mpDir);
    delete f;
    return TRUE;
}

char* _getcwd(char* buffer, int size)
{
    return size > 0 ? getcwd(buffer, (size_t)size) : nullptr;
}

int _mkdir(const char* path)
{
    return mkdir(path, 0777);
}
