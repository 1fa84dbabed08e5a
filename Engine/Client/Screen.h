#pragma once
// Screen composition: loading screen, centre print, screen update.
// STAND-IN until the screen lands beyond what the engine core calls.
class CScreen
{
public:
    char mszCenterString[1024] = {};
    int  mbLoading = 0;                 // the loading screen is up
    char mszLoading[16][128] = {};      // its text lines
    int  mbInFrame = 0;                     // between a begun frame and its end

    void mfInit() {}
    void mfUpdate(int flags);               // flags: 2 console, 8 menu
    void mfCenterPrint(const char* text);
    // A null text clears every line; else the line is kept and drawn at once.
    void mfDrawLoadingScreen(const char* text, int line, int font, int align, int pos);
    void mfEndLoadingScreen() { mbLoading = 0; }
    // The interface mode from the client state.
    void mfUpdateMenuState() {}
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
