#pragma once
// Screen composition: each screen is drawn in layers (movie, the 3D view,
// the HUD, the console, the menu, then the pause text or the centre print);
// the loading screen while a level loads; the centre print; the interface
// mode that tells which layer has the user's attention.

// Layers of mfUpdate and mfUpdateStereoFrame.
enum
{
    SCR_VIEW    = 1,
    SCR_CONSOLE = 2,
    SCR_HUD     = 4,
    SCR_MENU    = 8,
    SCR_MOVIE   = 16,
};

class CScreen
{
public:
    int   mbInitialised = 0;
    int   mbInFrame = 0;                // between a begun frame and its end
    // loading screen
    char  mszLoading[16][128] = {};
    int   manLoadingFont[16] = {};
    int   manLoadingAlign[16] = {};     // negative: centred
    int   manLoadingPos[16] = {};       // percent of the screen height
    int   mnLoadingPos = 0;             // where the next loading line goes
    int   mbLoading = 0;                // the loading screen is the last thing drawn
    int   mnStep = 0;                   // the step of the update that runs
    // centre print
    char  mszCenterString[2048] = {};
    int   mnCenterFont = 0;
    float mCenterTimeLeft = 0;

    void mfInit();
    void mfUpdate(int flags);
    void mfUpdateStereoFrame(int flags, float offset);
    int  mfBeginFrame(float offset);
    void mfEndFrame();
    void mfCenterPrint(const char* text);
    void mfCenterPrintTime(const char* text, float seconds);
    // A null text clears every line and draws nothing; else the line is kept
    // and the loading screen drawn at once.
    void mfDrawLoadingScreen(const char* text, int line, int font, int align, int pos);
    void mfEndLoadingScreen() { mbLoading = 0; }
    // The interface mode from the client state.
    void mfUpdateMenuState();
    void mfCaptureFrame();

private:
    void mfDrawPause();
    void mfDrawCenterPrint();
    void mfLayers(int flags, bool stereo);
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

class CVariable;
extern CVariable fov, viewsize, scr_showpause, scr_centertime, scr_printspeed, scr_drawinterface,
                 scr_printrenderstatus, scr_drawfps, scr_GraphVelocity, scr_GraphFrameTime, scr_GraphNet,
                 scr_GraphNetScale;
