// The client connection; no connection exists yet.
#include "Engine/Client/Client.h"
#include "Engine/App/RealNorvaApp.h"
#include <cstdarg>
#include <cstdio>

CClient gClient;

void CClient::mfDisconnect(const char* reason, int code) {}

void GameLogPrintf(const char* fmt, ...)
{
    FILE* f = gHostState.mpGameLog;
    if (!f)
        return;
    va_list a;
    va_start(a, fmt);
    vfprintf(f, fmt, a);
    va_end(a);
}
