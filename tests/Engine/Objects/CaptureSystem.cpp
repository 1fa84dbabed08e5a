/*
 * Swaps itself in as gpSystem for its own lifetime and gathers printed text in mText, so nested
 * captures must end in reverse order; a fatal error goes to stderr and exits.
 */
#include "CaptureSystem.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

CCaptureSystem::CCaptureSystem() : mpOld(gpSystem) { gpSystem = this; }
CCaptureSystem::~CCaptureSystem() { gpSystem = mpOld; }

void CCaptureSystem::mfPrintf(int level, const char* fmt, ...)
{
    char buf[2048];
    va_list a;
    va_start(a, fmt);
    vsnprintf(buf, sizeof buf, fmt, a);
    va_end(a);
    mText += std::to_string(level) + ":" + buf;
}

void CCaptureSystem::mfFatal(const char* fmt, ...)
{
    char buf[2048];
    va_list a;
    va_start(a, fmt);
    vsnprintf(buf, sizeof buf, fmt, a);
    va_end(a);
    fprintf(stderr, "%s\n", buf);
    exit(1);
}
