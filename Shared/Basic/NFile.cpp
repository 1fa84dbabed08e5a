/*
 * Resolves paths written with either slash and in any letter case to the spelling on disk, and
 * opens files and lists folders through that. NResolvePath tries the path as given, then walks it
 * part by part, asking FindEntryNoCase for each part that has no exact match. NFileOpen and
 * NListFolder both start with it but treat a path that was not found differently.
 * NPathInsideFolder works on the text alone and doesn't touch the disk.
 */
#include "Shared/Basic/NFile.h"
#include <cstring>
#include <strings.h>
#include "Platform/Win32/Files.h"

static bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Finds the entry of folder dir (empty: current folder) whose name equals
// name without case. An exact spelling wins; among other spellings the
// lowest in byte order, so the choice does not depend on the folder order.
static int FindEntryNoCase(const char* dir, const char* name, char* found, size_t foundSize)
{
    // The listing's mask is the name itself (matched without case), so only
    // the entries that can match are looked at, however large the folder.
    char pattern[4096];
    // dir must already end in a slash, as the name is appended directly.
    size_t n = (size_t)snprintf(pattern, sizeof pattern, "%s", *dir ? dir : "./");
    // The margin of four leaves room for a bracketed character and the final zero.
    for (const char* c = name; *c && n + 4 < sizeof pattern; c++)
    {
        // Brackets make a wildcard character stand for itself, so "a*b" is looked up as "a[*]b".
        if (*c == '*' || *c == '?' || *c == '[')
        {
            pattern[n++] = '[';
            pattern[n++] = *c;
            pattern[n++] = ']';
        }
        else
            pattern[n++] = *c;
    }
    // snprintf returns the length it wanted, not what it wrote, so n can lie past the buffer when
    // dir is too long.
    pattern[n < sizeof pattern ? n : sizeof pattern - 1] = 0;
    WIN32_FIND_DATAA e;
    HANDLE d = FindFirstFileA(pattern, &e);
    if (d == INVALID_HANDLE_VALUE)
        return 0;
    int ok = 0;
    do
    {
        // The mask only narrows the listing; this comparison decides. Here continue jumps to the
        // loop condition, so the next entry is still fetched.
        if (strcasecmp(e.cFileName, name))
            continue;
        if (!strcmp(e.cFileName, name))
        {
            snprintf(found, foundSize, "%s", e.cFileName);
            ok = 1;
            break;
        }
        // found is compared only once it holds a match. Of "Data" and "DATA" the latter wins,
        // since 'A' sorts before 'a'.
        if (!ok || strcmp(e.cFileName, found) < 0)
        {
            snprintf(found, foundSize, "%s", e.cFileName);
            ok = 1;
        }
    } while (FindNextFileA(d, &e));
    FindClose(d);
    return ok;
}

// Returns 1 when the path exists, 0 when it does not and -1 when it does not fit a buffer. On 0,
// out still holds the path with its existing leading parts corrected, or is empty for a null or
// empty path.
int NResolvePath(const char* path, char* out, int outSize)
{
    if (!out || outSize <= 0)
        return -1;
    out[0] = 0;
    if (!path)
        return 0;
    size_t len = strlen(path);
    if (len >= (size_t)outSize)
        return -1;

    char src[4096];
    if (len >= sizeof src)
        return -1;
    for (size_t i = 0; i <= len; i++)
        src[i] = path[i] == '\\' ? '/' : path[i];
    if (!src[0])
        return 0;
    if (Exists(src))
    {
        memcpy(out, src, len + 1);
        return 1;
    }

    // Walk the parts; 'res' is the resolved prefix (a folder, or empty).
    char res[4096];
    size_t n = 0;
    const char* p = src;
    if (*p == '/')
    {
        res[n++] = '/';
        while (*p == '/')
            p++;
    }
    res[n] = 0;
    int found = 1;
    while (*p)
    {
        const char* end = strchr(p, '/');
        size_t partLen = end ? (size_t)(end - p) : strlen(p);
        char part[1024];
        if (partLen >= sizeof part)
            return -1;
        memcpy(part, p, partLen);
        part[partLen] = 0;

        char name[1024];
        snprintf(name, sizeof name, "%s", part);
        // After the first missing part the rest is copied as written. If only "data" exists,
        // "Data\New\a.txt" becomes "data/New/a.txt" with result 0. The parts "." and ".." are
        // copied without a lookup.
        if (found && strcmp(part, ".") && strcmp(part, ".."))
        {
            char full[4096];
            snprintf(full, sizeof full, "%s%s", res, part);
            if (!Exists(full) && !FindEntryNoCase(res, part, name, sizeof name))
                found = 0;
        }
        size_t nameLen = strlen(name);
        // The two extra bytes are for a slash and the final zero.
        if (n + nameLen + 2 > sizeof res)
            return -1;
        memcpy(res + n, name, nameLen);
        n += nameLen;
        p += partLen;
        if (*p == '/')
        {
            res[n++] = '/';
            while (*p == '/')
                p++;
        }
        res[n] = 0;
    }
    if (n >= (size_t)outSize)
        return -1;
    memcpy(out, res, n + 1);
    return found && Exists(res);
}

FILE* NFileOpen(const char* path, const char* mode)
{
    if (!path || !mode)
        return nullptr;
    char real[4096];
    // A result of 0 goes on to fopen, so a write mode can create a new file inside a folder whose
    // spelling was corrected.
    if (NResolvePath(path, real, sizeof real) < 0)
        return nullptr;
    return fopen(real, mode);
}

int NPathInsideFolder(const char* path)
{
    if (!path || !*path)
        return 0;
    // Absolute paths and those with a colon anywhere are refused before the parts are counted.
    if (path[0] == '/' || path[0] == '\\' || strchr(path, ':'))
        return 0;
    int depth = 0;
    const char* p = path;
    while (*p)
    {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\')
            end++;
        size_t partLen = end - p;
        if (partLen == 2 && p[0] == '.' && p[1] == '.')
        {
            // The depth is checked at each part, not just at the end: "a/../b" passes, but
            // "a/../../b" falls to -1 and is refused even though a later part would raise it
            // again.
            if (--depth < 0)
                return 0;
        }
        else if (partLen && !(partLen == 1 && p[0] == '.'))
            depth++;
        p = *end ? end + 1 : end;
    }
    return 1;
}

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// Returns the number of entries, or -1 when path isn't a readable folder. The array comes from
// new[] and belongs to the caller, who must use delete[]; it is null when the result is 0 or -1.
int NListFolder(const char* path, SFolderEntry** entries)
{
    *entries = nullptr;
    char dir[4096];
    if (NResolvePath(path, dir, sizeof dir) != 1)
        return -1;
    DWORD attr = GetFileAttributesA(dir);
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    std::vector<SFolderEntry> list;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((std::string(dir) + "/*").c_str(), &fd);
    for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &fd))
    {
        if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, ".."))
            continue;
        // A name too long for msName is left out, since a shortened one would not name the file.
        if (strlen(fd.cFileName) >= sizeof(SFolderEntry::msName))
            continue;
        SFolderEntry fe = {};
        snprintf(fe.msName, sizeof fe.msName, "%s", fd.cFileName);
        bool isDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        fe.mbLink = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // A link to a folder is not marked as a folder, so a caller that descends by mbFolder
        // doesn't follow links; its size is set to -1 below.
        fe.mbFolder = isDir && !fe.mbLink;
        // The cast comes before the shift because the high half is only 32 bits wide; high 1 and
        // low 0 give 4294967296.
        fe.mnSize = ((long long)fd.nFileSizeHigh << 32) | fd.nFileSizeLow;
        if (fe.mbLink && isDir)
            fe.mnSize = -1;
        list.push_back(fe);
    }
    if (h != INVALID_HANDLE_VALUE)
        FindClose(h);
    std::sort(list.begin(), list.end(), [](const SFolderEntry& a, const SFolderEntry& b) {
        int c = strcasecmp(a.msName, b.msName);
        // Names equal without case are ordered by their bytes, so the result doesn't depend on the
        // order in which the folder lists them.
        return c ? c < 0 : strcmp(a.msName, b.msName) < 0;
    });
    if (list.empty())
        return 0;
    *entries = new SFolderEntry[list.size()];
    std::copy(list.begin(), list.end(), *entries);
    return (int)list.size();
}
