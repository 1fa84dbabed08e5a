#pragma once
// Whole-file loading and path and extension edits.
#include <cstdio>

void  ToForwardSlashes(char* dst, const char* src);
void  ToBackSlashes(char* dst, const char* src);
void  StripExtension(const char* path, char* dst);
// Appends ext when the last part of path has no '.'; the buffer must have room.
// The last part starts after the last '/', and with backslashEnds (how the
// render drivers read their names) after the last backslash too. Returns
// the address of the '.' found, or null when ext was appended.
char* AddDefaultExtension(char* path, const char* ext, bool backslashEnds = false);

int   GetFileLength(FILE* file);
int   ReadFileExact(FILE* file, void* buffer, int n);
// Reads the whole file into a new zero-terminated block (tag "malloc") owned
// by the caller; -1 and a null block when it cannot be read.
int   LoadFile(const char* path, void** block);
inline int LoadFile(const char* path, char** block) { return LoadFile(path, (void**)block); }
inline int LoadFile(const char* path, unsigned char** block) { return LoadFile(path, (void**)block); }
int   OpenFileRead(const char* path, FILE** file);
