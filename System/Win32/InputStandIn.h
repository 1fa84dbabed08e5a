#pragma once
// Stand-ins for engine state that lands with the application object and the
// Win32 window layer. Each field is read in one place; its owner switches that line.
#include "Platform/Win32/Win32.h"

struct SInputStandIn
{
    int       mbDedicated;          // -dedicated (the engine main's flag)
    void    (*mpfnPollConsole)();   // PollConsoleInput of the console window
    int       mbWindowActive;       // the main window is active (Win32 layer)
    HWND      mhMainWindow;         // ghWnd
    HINSTANCE mhInstance;           // the engine module's instance handle
};
extern SInputStandIn gInputStandIn;
