#pragma once
// A system object that throws fatal errors as text and keeps the call
// history, installed for the life of a test.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>
#include "TestSystem.h"

class CRecordingSystem : public CTestSystem
{
public:
    std::vector<std::string> mHistory;
    char                     mFatal[512] = "";
    CSystemDriver*           mpSaved;

    CRecordingSystem() : mpSaved(gpSystem) { gpSystem = this; }
    ~CRecordingSystem() override { gpSystem = mpSaved; }

    [[noreturn]] void mfFatal(const char* fmt, ...) override
    {
        va_list a;
        va_start(a, fmt);
        vsnprintf(mFatal, sizeof mFatal, fmt, a);
        va_end(a);
        throw (const char*)mFatal;
    }

    int mfPushHistory(const char* fmt, ...) override
    {
        char buf[256];
        va_list a;
        va_start(a, fmt);
        vsnprintf(buf, sizeof buf, fmt, a);
        va_end(a);
        mHistory.push_back(buf);
        return 0;
    }
};
