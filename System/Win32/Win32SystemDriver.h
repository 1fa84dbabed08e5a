#pragma once
// The Windows layer of the system object: main loop, clock, message boxes.
#include "System/Win32/SystemDriver.h"

class CWin32SystemDriver : public CSystemDriver
{
public:
    CWin32SystemDriver();

    void     mfLoop() override;
    unsigned mfMilliseconds() override;
    void     mfWarning(const char* text) override;
    virtual void mfFatalBox(const char* text);
};
