#pragma once
// Fixture for the input tests: captures the printed text, turns fatal errors
// into thrown text, and starts every test from an empty queue, no bindings
// and idle doubles.
#include <gtest/gtest.h>
#include "TestAppState.h"
#include <string>
#include "CaptureSystem.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Console.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/Interface/Menu.h"
#include "MenuTestKit.h"
#include "Engine/Client/Screen.h"
#include "System/Win32/Event.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/RealNorvaApp.h"
#include "System/Win32/Win32SystemDriver.h"

class InputFixture : public testing::Test
{
protected:
    CCaptureSystem sys;

    void SetUp() override
    {
        static bool once = false;
        if (!once)
        {
            once = true;
            gCmd.mfInit();
        }
        Reset();
    }
    void TearDown() override
    {
        Reset();
    }
    static void Reset()
    {
        gEvent.mfClear();
        for (int k = 0; k <= gEvent.mfMaxKey(); k++)
            gEvent.mfUnBind(k);
        MSG_Clear(&gCmd.mText);
        SetLevelLoaded(false);
        gnDedicated = 0;
        gbWindowActive = 1;
        ghWnd = nullptr;
        gClient = CClient();
        gInterface = CInterface();
        ResetMenu();
        gConsole.mfInit();
        gnInterfaceMode = IM_GAME;
        gnLastKey = 0;
    }
    // The pending command text.
    static std::string Commands()
    {
        return std::string((const char*)gCmd.mText.mpData, gCmd.mText.mnCurSize);
    }
};
