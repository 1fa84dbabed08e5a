#pragma once
// Fixture for the command and variable tests: captures the printed text and
// the call history, turns fatal errors into thrown text.
#include <gtest/gtest.h>
#include "TestAppState.h"
#include <string>
#include "CaptureSystem.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"

class CmdFixture : public testing::Test
{
protected:
    CCaptureSystem sys;

    ~CmdFixture() noexcept override {}

    void SetUp() override
    {
        static bool once = false;
        if (!once)
        {
            once = true;
            gCmd.mfInit();
        }
        MSG_Clear(&gCmd.mText);
        SetLevelLoaded(false);
        SetAppInitialized(false);
        sys.mfClear();
    }
    void TearDown() override
    {
        MSG_Clear(&gCmd.mText);
        SetLevelLoaded(false);
        SetAppInitialized(false);
    }
    // Runs frames until the buffer is empty (bounded).
    void RunAll()
    {
        for (int i = 0; i < 100 && gCmd.mText.mnCurSize; i++)
            gCmd.mfExecute();
    }
};
