#pragma once
// STAND-IN until the menus land: the operations the engine core calls.
// Each keeps what it got last.
#include "Shared/Export.h"

class CMenu
{
public:
    int mnOpenMode = 0;                 // 1 main menu, 2 in-game, 3 console window
    char mszStatus[256] = {};
    int mnKey = 0, mnKeyModifiers = 0, mnChar = 0;
    int mnMoveX = 0, mnMoveY = 0;
    int mnDownX = 0, mnDownY = 0, mnDownButton = -1;
    int mnUpButton = -1;

    void mfInit() {}
    void mfOpen(int mode) { mnOpenMode = mode; }
    void mfStatusMessage(const char* text);
    void mfResize() {}
    void mfDraw() {}
    void mfKey(int key, int modifiers) { mnKey = key; mnKeyModifiers = modifiers; }
    void mfChar(int key) { mnChar = key; }
    void mfMouseMove(int dx, int dy) { mnMoveX += dx; mnMoveY += dy; }
    void mfMouseDown(int x, int y, int button) { mnDownX = x; mnDownY = y; mnDownButton = button; }
    void mfMouseUp(int x, int y, int button) { mnUpButton = button; }
    // Adds a line to the menu console window when it exists (there is none yet).
    void mfConsolePrintf(const char* fmt, ...) NORVA_PRINTF(2, 3);
};

extern CMenu gMenu;
