/*
 * Gives each menu test a freshly reset menu, an empty command buffer and a clock that stands still
 * until the test moves it. SetUp puts the recording renderer and the clock into the engine's
 * globals; TearDown restores the clock and leaves gpRender null. A derived fixture calls this
 * SetUp first and this TearDown last.
 */
#pragma once
// Menu tests draw through a recording render object with a known font: 95
// glyphs 6 x 10 pixels, spacing 2, space 4, so a glyph advances 8 pixels.
#include <gtest/gtest.h>
#include "CaptureSystem.h"
#include "MenuTestKit.h"
#include "RecordingRender.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Interface/WindowDispatcher.h"
#include "Engine/Client/Screen.h"
#include "System/Win32/SystemDriver.h"
#include "System/Win32/Event.h"
#include "Shared/Basic/IniFile.h"
#include <cmath>
#include <cstring>
#include <string>

extern double gdMenuTestClock;

class MenuFixture : public testing::Test
{
protected:
    CCaptureSystem   sys;
    CRecordingRender render;
    double (*mpOldClock)() = nullptr;

    void SetUp() override
    {
        // The command system outlives a single test, so it is started once for the tests of this
        // fixture.
        static bool once = false;
        if (!once)
        {
            once = true;
            gCmd.mfInit();
        }
        render.mfSetFontRecord(95, 6, 10, 2, 4);
        gpRender = &render;
        gdMenuTestClock = 0;
        mpOldClock = gpfnWndClock;
        gpfnWndClock = [] { return gdMenuTestClock; };
        vid_Width.mfSetValue(640);
        vid_Height.mfSetValue(480);
        ResetMenu();
        MSG_Clear(&gCmd.mText);
        gnInterfaceMode = IM_GAME;
    }
    void TearDown() override
    {
        ResetMenu();
        gpRender = nullptr;
        gpfnWndClock = mpOldClock;
        MSG_Clear(&gCmd.mText);
    }
    // Takes the length from mnCurSize, so the buffer needs no closing zero.
    static std::string Commands() { return std::string((const char*)gCmd.mText.mpData, gCmd.mText.mnCurSize); }
};
