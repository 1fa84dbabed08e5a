// File attributes, folder listings and the folder calls over POSIX.
#include "Platform/Win32/Files.h"
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <string>
#include <strings.h>
#include <algorithm>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

// Offers two folder listings: FindFirstFileA reads the directory as it goes, in the file system's
// order, and describes what a link leads to, while _findfirst reads and sorts all names first and
// describes the link itself. Both split the pattern into folder and mask, match without case and
// use the address of a heap object as the handle. A handle must go back to the close call of its
// own family, since the two objects differ. The other calls query attributes, make folders and
// remove files or folders.
struct SFind
{
    DIR*        mpDir;
    std::string mFolder;
    std::string mMask;
};

DWORD GetFileAttributesA(LPCSTR path)
{
    // stat follows links, so a link to a folder counts as a folder and a dangling one as missing.
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

static bool Next(SFind* f, WIN32_FIND_DATAA* data)
{
    // Without FNM_PERIOD a star also matches a leading dot, so "*" lists hidden names and the
    // entries "." and "..".
    while (dirent* e = readdir(f->mpDir))
    {
        // "*.*" takes names without a dot too, as it always has.
        if (f->mMask != "*.*" && fnmatch(f->mMask.c_str(), e->d_name, FNM_CASEFOLD) != 0)
            continue;
        // Skipped rather than cut short, since a cut name would lead to no file or to the wrong
        // one.
        if (strlen(e->d_name) >= MAX_PATH)
            continue;
        snprintf(data->cFileName, sizeof data->cFileName, "%s", e->d_name);
        std::string full = f->mFolder + "/" + e->d_name;
        struct stat st;
        // The entry's type usually saves an lstat, but some file systems report DT_UNKNOWN, and
        // then lstat decides.
        bool link = e->d_type == DT_LNK || (e->d_type == DT_UNKNOWN && lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
        bool known = e->d_type != DT_UNKNOWN && e->d_type != DT_LNK;
        if (stat(full.c_str(), &st) != 0)
        {
            if (!known)
                continue;           // a dangling link
            // The entry is known but cannot be examined, so it is listed as a plain file of size
            // 0.
            st = {};
        }
        data->dwFileAttributes = (S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL)
            | (link ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
        unsigned long long size = S_ISREG(st.st_mode) ? (unsigned long long)st.st_size : 0;
        // The 64-bit size is split in two: 5 GiB, 0x140000000, gives high 1 and low 0x40000000.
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
    // The first match is fetched at once, so a listing without matches fails here and frees its
    // own state; the caller gets no handle to close.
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
    // Tested before the cast, which would turn a negative size into a huge one.
    return size > 0 ? getcwd(buffer, (size_t)size) : nullptr;
}

int _mkdir(const char* path)
{
    return mkdir(path, 0777);
}

// ---------------------------------------------------------------- run-time listing

static std::string Slashes(const char* path)
{
    // Null becomes an empty string, which DeleteFileA and RemoveDirectoryA refuse.
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

// The names of a listing, read whole and sorted by name without case, so
// every listing comes in one order whatever the file system gives.
struct SRtFind
{
    DIR*        mpDir;
    std::string mFolder;
    std::string mMask;
    std::vector<std::string> mNames;
    size_t      mnNext = 0;
};

static void RtReadAll(SRtFind* f)
{
    while (dirent* e = readdir(f->mpDir))
    {
        if (f->mMask != "*.*" && fnmatch(f->mMask.c_str(), e->d_name, FNM_CASEFOLD) != 0)
            continue;
        if (strlen(e->d_name) >= MAX_PATH)
            continue;
        f->mNames.push_back(e->d_name);
    }
    // Names equal but for case fall back to a plain comparison, so "Readme" comes before "readme"
    // whatever order readdir gave.
    std::stable_sort(f->mNames.begin(), f->mNames.end(), [](const std::string& a, const std::string& b) {
        int c = strcasecmp(a.c_str(), b.c_str());
        return c ? c < 0 : a < b;
    });
}

static bool RtNext(SRtFind* f, _finddata_t* data)
{
    while (f->mnNext < f->mNames.size())
    {
        const std::string& name = f->mNames[f->mnNext++];
        std::string full = f->mFolder + "/" + name;
        struct stat st;
        // The names were read earlier, so a file removed since then is passed over.
        if (lstat(full.c_str(), &st) != 0)
            continue;
        *data = {};
        snprintf(data->name, sizeof data->name, "%s", name.c_str());
        // A link is a file here: whatever it leads to is never entered.
        data->attrib = S_ISDIR(st.st_mode) ? _A_SUBDIR : _A_NORMAL;
        // stat's plain fields hold no creation time, so the modification time serves for both.
        data->time_create = data->time_write = (long long)st.st_mtime;
        data->time_access = (long long)st.st_atime;
        struct stat target;
        // The size stays 0 for folders, dangling links and links to anything but a regular file.
        if (S_ISREG(st.st_mode))
            data->size = (long long)st.st_size;
        else if (S_ISLNK(st.st_mode) && stat(full.c_str(), &target) == 0 && S_ISREG(target.st_mode))
            data->size = (long long)target.st_size;
        return true;
    }
    return false;
}

intptr_t _findfirst(const char* pattern, _finddata_t* data)
{
    if (!pattern || !data)
        return -1;
    std::string p = Slashes(pattern);
    size_t slash = p.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
    DIR* d = opendir(folder.c_str());
    if (!d)
        return -1;
    SRtFind* f = new SRtFind{ d, folder, mask.empty() ? "*" : mask };
    RtReadAll(f);
    if (!RtNext(f, data))
    {
        closedir(d);
        delete f;
        return -1;
    }
    return (intptr_t)f;
}

int _findnext(intptr_t find, _finddata_t* data)
{
    if (!find || find == -1 || !data)
        return -1;
    // Success is 0 and the end is -1, the reverse sense of FindNextFileA. The handle stays open at
    // the end until _findclose.
    return RtNext((SRtFind*)find, data) ? 0 : -1;
}

int _findclose(intptr_t find)
{
    if (!find || find == -1)
        return -1;
    SRtFind* f = (SRtFind*)find;
    closedir(f->mpDir);
    delete f;
    return 0;
}

BOOL DeleteFileA(LPCSTR path)
{
    std::string p = Slashes(path);
    struct stat st;
    // lstat judges the link itself, so a link to a folder passes as a file, and unlink removes the
    // link and not its target.
    if (p.empty() || lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return FALSE;
    return unlink(p.c_str()) == 0;
}

BOOL RemoveDirectoryA(LPCSTR path)
{
    std::string p = Slashes(path);
    struct stat st;
    // A link to a folder is refused here, as lstat does not see it as a folder. rmdir in turn
    // fails on a folder that is not empty.
    if (p.empty() || lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return FALSE;
    return rmdir(p.c_str()) == 0;
}
