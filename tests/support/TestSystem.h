#pragma once
// A system object for unit tests: the engine's base behaviour, no main loop.
#include "System/Win32/SystemDriver.h"

class CTestSystem : public CSystemDriver
{
public:
    void mfLoop() override {}
};

void TestSetCmdLine(const char* text);
