#pragma once
// STAND-IN until CD audio lands: no CD device.
#include "Platform/Win32/Window.h"

class CCDAudio
{
public:
    int  mfInit() { return 0; }
    void mfShutdown() {}
    void mfStop() {}
    void mfUpdate() {}
};

extern CCDAudio gCDAudio;

// MM_MCINOTIFY of the main window.
LRESULT CDAudio_MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
