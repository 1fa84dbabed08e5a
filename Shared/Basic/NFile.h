#pragma once
// The one file layer: every file the engine and the render drivers open goes
// through here. Paths may use backslashes and any letter case; on Linux each
// part of the path is matched against the folder's entries without case.
#include <cstdio>

// Opens a file as fopen does, after resolving the path.
FILE* NFileOpen(const char* path, const char* mode);

// Resolves a path into out (outSize bytes): backslashes become '/', each part
// takes the spelling found on disk. Result 1 when the whole path exists; 0
// when it does not (the parts that were not found stay as given, so a file can
// be created under its given name); -1 when the result does not fit.
int NResolvePath(const char* path, char* out, int outSize);

// 1 when a relative path taken from data stays inside its folder: not
// absolute, no drive, no ".." that climbs above the start.
int NPathInsideFolder(const char* path);

// One entry of a folder listing.
struct SFolderEntry
{
    char      msName[256];
    int       mbFolder;     // a folder (a link to a folder counts as a link)
    int       mbLink;       // a symbolic link
    long long mnSize;       // bytes, for files
};

// The entries of a folder (path resolved as above; without "." and ".."),
// sorted by name without case, then by bytes, so the order does not depend
// on the file system. Returns the count and a new[] array in *entries (null
// when empty), or -1 when the folder cannot be read.
int NListFolder(const char* path, SFolderEntry** entries);
