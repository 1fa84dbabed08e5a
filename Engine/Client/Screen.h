#pragma once
// Screen composition: loading screen, centre print, screen update.
class CScreen
{
public:
    char mszCenterString[1024] = {};

    void mfUpdate(int flags);               // flags: 2 console, 8 menu
    void mfCenterPrint(const char* text);
};

extern CScreen gScreen;

// Interface modes: which layer has the user's attention.
enum
{
    IM_GAME    = 0,
    IM_CONSOLE = 1,
    IM_MENU    = 3,
    IM_MOVIE   = 4,
    IM_HUDMENU = 5,
};

extern int gnInterfaceMode;
