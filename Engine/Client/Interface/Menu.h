#pragma once
// The menu manager: owns the menu and console dispatchers, builds every
// screen at start, opens the menu in its three modes, turns input events
// into dispatcher calls with a cursor of its own, draws the open windows and
// runs the end of a single-player mission.
#include "Engine/Client/Interface/WindowDispatcher.h"
#include "Shared/Export.h"

enum
{
    MENU_MAIN = 1,
    MENU_INGAME = 2,
    MENU_CONSOLE = 3,
};

class CMenu
{
public:
    int   mnMode = 0;
    int   mnCursorX = 0, mnCursorY = 0;
    CWindowDispatcher mMain;
    CWindowDispatcher mConsole;
    float mMouseSpeed = 1.0f;
    int   mbInitialised = 0;

    CMenu() = default;
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    void mfInit();
    void mfOpen(int mode);
    void mfStatusMessage(const char* text);
    void mfResize() {}
    void mfDraw();
    void mfKey(int key, int modifiers);
    void mfChar(int key);
    void mfMouseMove(int dx, int dy);
    void mfMouseDown(int x, int y, int button);
    void mfMouseUp(int x, int y, int button);
    void mfMissionEnd(int won);
    // Adds a line to the menu console window when it exists (there is none yet).
    void mfConsolePrintf(const char* fmt, ...) NORVA_PRINTF(2, 3);

    // The dispatcher input goes to in the current mode.
    CWindowDispatcher& mfActive() { return mnMode == MENU_CONSOLE ? mConsole : mMain; }

private:
    void mfUserActivity();
};

extern CMenu gMenu;

// The localised text of a key (Strings.ini), else the key.
const char* MenuText(const char* key);

// The menu's own globals.
extern int  gbMenuFirstOpen;
extern CMessageReceiver* gpConsoleInputButton;
extern int  gnShotX, gnShotY;
extern int  gbShotMark;
extern int  gbCalMoveTarget;
extern double gdCalShotTime;
