#pragma once
// Screen composition: loading screen, centre print, screen update.
class CScreen
{
public:
    char mszCenterString[1024] = {};
    int  mbInFrame = 0;                     // between a begun frame and its end

    void mfUpdate(int flags);               // flags: 2 console, 8 menu
    void mfCenterPrint(const char* text);
    int  mfBeginFrame(float offset);
    void mfEndFrame();
};

extern CScreen gScreen;

// Interface modes: which layer has the keys.
enum
{
    IM_GAME    = 0,
    IM_CONSOLE = 1,
    IM_MENU    = 3,
    IM_MOVIE   = 4,
    IM_HUDMENU = 5,
};

extern int gnInterfaceMode;

// The engine's 2D text cursor, read and moved by the render object's text drawing.
extern int gnTextX, gnTextY;
