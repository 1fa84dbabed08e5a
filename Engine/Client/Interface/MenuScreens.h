#pragma once
// What the menu manager reaches of the screens: the builders it runs at
// start, in order, and the windows and controls its own operations open,
// move or change. The screens fill both; a reference left null is skipped.
class CWindow;
class CDesktop;
class CMessageReceiver;
class CLabel;
class CImage;
class CIniFile;

// The builders, in the order they run.
enum
{
    MB_MENUCONSOLE, MB_BOTLIST, MB_IGWND, MB_MAINWND, MB_CSWND, MB_SETWND, MB_RENDWND, MB_VIDEOWND,
    MB_SGWND, MB_MGWND, MB_SWINDOW, MB_GAMEOPTWND, MB_PLAYERSETUPWND, MB_CONWND, MB_CALWND, MB_MRWINDOW,
    MB_PMESS, MB_SHWND, MB_NSWND, MB_ABOUTWND, MB_WELWINDOW, MB_ABWND, MB_NETOPTWND, MB_DMWND,
    MENU_BUILDERS
};

typedef void (*MenuBuilder)();
extern MenuBuilder gMenuBuilders[MENU_BUILDERS];

// "Interface.ini", open while the builders run.
extern CIniFile* gpInterfaceIni;

// Style values of the standard buttons ([Standart] of "Interface.ini").
extern int gnStdCS, gnStdOS, gnStdCO, gnStdOO, gnStdQS, gnStdQO;

extern CDesktop*         gpDesktop;
extern CWindow*          gpIGWnd;
extern CMessageReceiver* gpIGRQ;
extern CMessageReceiver* gpIGJR;
extern CMessageReceiver* gpIGJB;
extern CMessageReceiver* gpIGRAB;
extern CMessageReceiver* gpIGRDB;
extern CWindow*          gpWelWindow;
extern CWindow*          gpPMess;
extern CWindow*          gpMRWindow;
extern CLabel*           gpMRLabel;
extern CImage*           gpMRPicture;
extern CWindow*          gpConWnd;
extern CWindow*          gpMenuConsoleWnd;
extern CWindow*          gpSGWnd;
extern CImage*           gpCalTarget;
extern CLabel*           gpCalLabel;

// The single game screen's campaign, read and advanced at a mission's end.
struct SSingleGame
{
    int mnCurrent;      // current mission
    int mnCount;        // missions of the campaign
    int mnFurthest;     // furthest mission reached
    int  (*mpfnSelectedLevel)();    // the selected entry of the level choice
    void (*mpfnRefresh)();          // fills the screen again
};
extern SSingleGame gSingleGame;

// Light-gun calibration state, shared with the calibration screen.
extern int gnCalShots;
extern int gbCalRunning;

// Clears every reference and the builders (tests start from here).
void ClearMenuScreens();
