#pragma once
// The server's string pool: texts of object fields live here until the pool
// is cleared.
void        InitStringPool();
const char* CopyString(const char* text);
