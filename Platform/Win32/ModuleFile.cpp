/*
 * Finds the running program's folder and turns a Windows-style module name into a shared object's
 * file name, by string work that does not check whether the module exists.
 */
#include "Platform/Win32/ModuleFile.h"
#include <strings.h>
#include <unistd.h>
#include <climits>
#include <cstring>

std::string ProgramFolder()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    // readlink writes no terminating zero, which is why one byte of the buffer was held back.
    path[n] = 0;
    char* slash = strrchr(path, '/');
    if (!slash)
        return ".";
    *slash = 0;
    return path;
}

std::string SharedObjectName(const char* name)
{
    std::string s(name);
    for (char& c : s)
        if (c == '\\')
            c = '/';
    size_t base = s.rfind('/');
    base = base == std::string::npos ? 0 : base + 1;
    size_t dot = s.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b\c" has its dot at 1 and its base at 4,
    // so it becomes "a.b/c.so".
    if (dot == std::string::npos || dot < base)
        return s + ".so";
    if (!strcasecmp(s.c_str() + dot, ".dll"))
        s.replace(dot, std::string::npos, ".so");
    return s;
}
