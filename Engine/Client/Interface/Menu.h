#pragma once
// STAND-IN until the menus land: what start-up and the game's end call.
class CMenu
{
public:
    int mnOpenMode = 0;     // 1 main menu, 2 in-game, 3 console window
    char mszStatus[256] = {};

    void mfInit() {}
    void mfOpen(int mode) { mnOpenMode = mode; }
    void mfStatusMessage(const char* text);
    void mfResize() {}
};

extern CMenu gMenu;
