#pragma once
// The system object and the allocator as doubles for the fuzz targets. Every
// text is formatted, as the real printer does, then dropped. Outside input
// must never reach an error level or a fatal, so by default levels 1 and 2
// and every fatal abort the run; a target that expects one (a refused level
// ends in the loader's fatal) sets the hooks.
#include "System/Win32/SystemDriver.h"

class CFuzzSystem : public CSystemDriver
{
public:
    void mfLoop() override {}
};

// Called with each formatted print instead of the default level check.
extern void (*gpfnFuzzPrintf)(int level, const char* text);
// Called with a fatal's text; it may throw. If it returns, the run aborts.
extern void (*gpfnFuzzFatal)(const char* text);
// 0: mfMakePath gives an empty path (nothing is opened); 1: "dir/name", bounded.
extern int gnFuzzJoinPaths;
