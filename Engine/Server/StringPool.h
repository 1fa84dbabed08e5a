#pragma once
// The server's string pool: texts of object fields live here until the pool
// is cleared. Equal texts share one copy; nothing pooled ever moves.
enum { STRING_POOL_SIZE = 100000 };

void        InitStringPool();
// The pooled text, with a backslash and n turned into a line break and a
// backslash before any other character kept while that character is dropped.
// A full pool warns and gives a shared empty text.
const char* CopyString(const char* text);
// The pooled text as it stands (len bytes, zero-terminated there): names
// given by the code, whose backslashes are folder separators.
const char* PoolText(const char* text, int len);
// Bytes of the pool in use, and the pool's bytes.
int         StringPoolUsed();
const char* StringPoolData();
