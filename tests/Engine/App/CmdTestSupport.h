#pragma once
// Fixture for the command and variable tests: captures the printed text and
// the call history, turns fatal errors into thrown text.
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <string>
#include "TestSystem.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"

class CCaptureSystem : public CTestSystem
{
public:
    std::string mOut;
    std::string mHistory;
    char        mszFatal[2048] = {};

    void mfPrintf(int level, const char* fmt, ...) override
    {
        char buf[2048];
        va_list a;
        va_start(a, fmt);
        vsnprintf(buf, sizeof buf, fmt, a);
        va_end(a);
        mOut += buf;
    }
    [[noreturn]] void mfFatal(const char* fmt, ...) override
    {
        va_list a;
        va_start(a, fmt);
        vsnprintf(mszFatal, sizeof mszFatal, fmt, a);
        va_end(a);
        throw (const char*)mszFatal;
    }
    int mfPushHistory(const char* fmt, ...) override
    {
        char buf[1024];
        va_list a;
        va_start(a, fmt);
        vsnprintf(buf, sizeof buf, fmt, a);
        va_end(a);
        if (!mHistory.empty())
            mHistory += "<-";
        mHistory += buf;
        return 1;
    }
    bool mfSaid(const char* text) const { return mOut.find(text) != std::string::npos; }
};

class CmdFixture : public testing::Test
{
protected:
    CCaptureSystem sys;
    CSystemDriver* mpSaved = nullptr;

    ~CmdFixture() noexcept override {}

    void SetUp() override
    {
        mpSaved = gpSystem;
        gpSystem = &sys;
        static bool once = false;
        if (!once)
        {
            once = true;
            gCmd.mfInit();
        }
        MSG_Clear(&gCmd.mText);
        gCmdStandIn = {};
        sys.mOut.clear();
    }
    void TearDown() override
    {
        MSG_Clear(&gCmd.mText);
        gCmdStandIn = {};
        gpSystem = mpSaved;
    }
    // Runs frames until the buffer is empty (bounded).
    void RunAll()
    {
        for (int i = 0; i < 100 && gCmd.mText.mnCurSize; i++)
            gCmd.mfExecute();
    }
};
