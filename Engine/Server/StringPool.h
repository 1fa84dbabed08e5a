#pragma once
// The server's string pool: texts of object fields live here until the pool
// is cleared. Equal texts share one copy; nothing pooled ever moves.
enum { STRING_POOL_SIZE = 100000 };

void        InitStringPool();
// The pooled text, with a backslash and n turned into a line break and a
// backslash before any other character kept while that character is dropped.
// A full pool warns and gives a shared empty text.
const char* CopyString(const char* text);
// The pooled text as it stands: for names the program gives (a model's
// path may hold a backslash), which CopyString would read as escapes.
const char* PoolText(const char* text);
// Bytes of the pool in use.
int         StringPoolUsed();
