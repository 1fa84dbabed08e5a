// The menu manager.
#include "Engine/Client/Interface/Menu.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Client/Interface/Desktop.h"
#include "Engine/Client/Interface/Label.h"
#include "Engine/Client/Interface/MenuScreens.h"
#include "Engine/Client/Interface/PlayScreens.h"
#include "Engine/Client/Screen.h"
#include "Engine/Server/Server.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "Shared/Basic/Names.h"
#include "System/Win32/Event.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>

// Holds the menu's global state and carries input, drawing and mission results to one of two
// window dispatchers. mfInit reads Interface.ini and runs the functions in gMenuBuilders, which
// have to be registered beforehand; mfOpen then picks the mode, and mfActive names the dispatcher
// that gets mouse, key and draw calls. Gun shots recorded in mfMouseDown are picked up later by
// mfDraw, which marks them and moves the calibration target. The screen pointers can be null, so
// the code tests them before use.
CMenu gMenu;

MenuBuilder gMenuBuilders[MENU_BUILDERS];
CIniFile* gpInterfaceIni;
int gnStdCS = 60, gnStdOS = 60, gnStdCO = 71, gnStdOO = 141, gnStdQS = 60, gnStdQO = 71;

CDesktop*         gpDesktop;
CWindow*          gpIGWnd;
CMessageReceiver* gpIGRQ;
CMessageReceiver* gpIGJR;
CMessageReceiver* gpIGJB;
CMessageReceiver* gpIGRAB;
CMessageReceiver* gpIGRDB;
CWindow*          gpWelWindow;
CWindow*          gpPMess;
CWindow*          gpMRWindow;
CLabel*           gpMRLabel;
CImage*           gpMRPicture;
CWindow*          gpConWnd;
CWindow*          gpMenuConsoleWnd;
CWindow*          gpSGWnd;
CImage*           gpCalTarget;
CLabel*           gpCalLabel;
SSingleGame       gSingleGame;
int gnCalShots;
int gbCalRunning;

int  gbMenuFirstOpen = 1;
CMessageReceiver* gpConsoleInputButton;
int  gnShotX, gnShotY;
int  gbShotMark;
int  gbCalMoveTarget;
double gdCalShotTime;
// Set while mfDraw runs, so a call made from inside its own drawing returns at once instead of
// recursing.
static int gbInMenuDraw;

// Deletes nothing: the pointers are simply forgotten. The builder table is emptied too, and unless
// it is filled again the next mfInit builds no screens.
void ClearMenuScreens()
{
    for (auto& b : gMenuBuilders)
        b = nullptr;
    gpDesktop = nullptr;
    gpIGWnd = nullptr;
    gpIGRQ = gpIGJR = gpIGJB = gpIGRAB = gpIGRDB = nullptr;
    gpWelWindow = gpPMess = gpMRWindow = gpConWnd = gpMenuConsoleWnd = gpSGWnd = nullptr;
    gpMRLabel = nullptr;
    gpMRPicture = nullptr;
    gpCalTarget = nullptr;
    gpCalLabel = nullptr;
    gSingleGame = SSingleGame();
    gnCalShots = 0;
    gbCalRunning = 0;
    gbMenuFirstOpen = 1;
    gpConsoleInputButton = nullptr;
    gnShotX = gnShotY = 0;
    gbShotMark = 0;
    gbCalMoveTarget = 0;
    gdCalShotTime = 0;
}

// The localised text of a key, else the key.
const char* MenuText(const char* key)
{
    // Index 0 counts as not found. The caller's own pointer then comes back, so that result lives
    // only as long as the key does.
    CName name(key, NAME_FIND);
    return name.mnIndex ? LocalizedText(name) : key;
}

static void CloseWindow(CWindow* w)
{
    if (w && w->mpDispatcher)
        w->mfClose();
}

static void SetIniInt(const char* section, const char* key, int value)
{
    if (!gpProfile)
        return;
    char text[32];
    snprintf(text, sizeof text, "%i", value);
    gpProfile->mfRemoveKey(section, key);
    gpProfile->mfSetString(section, key, text);
}

static void OpenMenuConsole(CMessageReceiver*)
{
    if (gpMenuConsoleWnd)
        gMenu.mMain.mfOpen(gpMenuConsoleWnd, false);
}

CMenu::~CMenu()
{
    mbInitialised = 0;
}

void CMenu::mfInit()
{
    mbInitialised = 1;
    mnCursorX = mnCursorY = 0;
    gbMenuFirstOpen = 1;

    CIniFile ini("Interface.ini", ';');
    // Points at a local object, so it is valid for the builders during this call and has to be
    // null again before mfInit returns.
    gpInterfaceIni = &ini;
    gnStdCS = ini.mfGetInt("Standart", "CS", 60);
    gnStdOS = ini.mfGetInt("Standart", "OS", 60);
    gnStdCO = ini.mfGetInt("Standart", "CO", 71);
    gnStdOO = ini.mfGetInt("Standart", "OO", 141);
    gnStdQS = ini.mfGetInt("Standart", "QS", 60);
    gnStdQO = ini.mfGetInt("Standart", "QO", 71);

    for (CWindowDispatcher* d : { &mMain, &mConsole })
    {
        d->mfCreateCursor();
        d->mfInitLanguage();
    }

    gpConsoleInputButton = nullptr;
    for (MenuBuilder b : gMenuBuilders)
        if (b)
            b();

    mfResize();

    const char* caption = ini.mfGetString("p41", "Name", "Comnsole");
    CPushButton* button = new CPushButton(20, (int)vid_Height.mValue - 51, 100, 21, caption, 0, 0);
    button->mfSetColour({ 1, 1, 1, 1 });
    button->mpfnOnClick = OpenMenuConsole;
    gpConsoleInputButton = button;
    // Without a desktop, or on a negative result, no parent has taken the button, so it is deleted
    // here and the global cleared to keep mfResize from using it.
    if (!gpDesktop || ((CWindow*)gpDesktop)->mfAddChild(button) < 0)
    {
        delete button;
        gpConsoleInputButton = nullptr;
    }
    gpInterfaceIni = nullptr;
}

void CMenu::mfOpen(int mode)
{
    mnMode = mode;
    if (!mbInitialised)
        return;
    if (gnInterfaceMode == IM_MENU && mode == MENU_CONSOLE)
        CloseWindow(gpMenuConsoleWnd);
    CloseWindow(gpConWnd);
    // Set after the closes, because the console window's close handler switches to IM_GAME while
    // mnMode is MENU_CONSOLE.
    gnInterfaceMode = IM_MENU;

    if (mode == MENU_INGAME)
    {
        if (gClient.mState != 2)
        {
            // Unless the client is in state 2 the request becomes the main menu, and mnMode is
            // corrected so that mfActive and the close handler see the real mode.
            mnMode = MENU_MAIN;
            CloseWindow(gpIGWnd);
            return;
        }
        if (!gpIGWnd)
            return;
        mMain.mfOpen(gpIGWnd, false);
        gpIGWnd->mfSetPos(0, 0);
        if (gpDesktop)
            gpIGWnd->mfSetSize(((CWindow*)gpDesktop)->mnWidth, ((CWindow*)gpDesktop)->mnHeight);
        // Placed after the resize because it is measured from the window's new size: in a 640 wide
        // window a 100 wide control lands at x 530.
        if (gpIGRQ)
            gpIGRQ->mfSetPos(gpIGWnd->mnWidth - gpIGRQ->mnWidth - 10, gpIGWnd->mnHeight - gpIGRQ->mnHeight - 30);
        auto show = [](CMessageReceiver* r, bool on) {
            if (!r)
                return;
            if (on)
                r->mfShow();
            else
                r->mfHide();
        };
        // Bit 0x80 hides all four controls whatever the lower bits say, so 0x84 shows none.
        // Otherwise gpIGRAB and gpIGRDB follow the local server test, and types 3 to 6 show gpIGJR
        // and gpIGJB.
        int type = gClientLink.mnGameType;
        if (type & 0x80)
        {
            show(gpIGJR, false);
            show(gpIGJB, false);
            show(gpIGRAB, false);
            show(gpIGRDB, false);
        }
        else
        {
            bool local = gClientLink.mpfnLocalServer && gClientLink.mpfnLocalServer();
            show(gpIGRAB, local);
            show(gpIGRDB, local);
            bool teams = type >= 3 && type <= 6;
            show(gpIGJR, teams);
            show(gpIGJB, teams);
        }
        return;
    }
    if (mode == MENU_CONSOLE)
    {
        if (gpMenuConsoleWnd)
            mConsole.mfOpen(gpMenuConsoleWnd, false);
        CloseWindow(gpIGWnd);
        return;
    }
    // The in-game and console modes return earlier, so they leave the flag for the first real main
    // menu. A missing profile counts as wanting the welcome window.
    if (gbMenuFirstOpen)
    {
        gbMenuFirstOpen = 0;
        int welcome = gpProfile ? gpProfile->mfGetInt("Player", "WelcomeWin", 1) : 1;
        if (welcome && gpWelWindow)
            mMain.mfOpenModal(gpWelWindow, false);
        gCmd.mfAddText("cd play 2\n");
    }
    CloseWindow(gpIGWnd);
}

static void CloseStatusBox(CMessageReceiver*) { CloseMessageBox(); }

void CMenu::mfStatusMessage(const char* text)
{
    if (!mbInitialised)
        return;
    if (!text)
        text = "";
    if (gpRender)
        gpRender->mfSetFont(3);
    SMessageBoxRequest r = { CWindowDispatcher::mfTextWidth(text) + 20, 90, MenuText("Status"), text,
                             CloseStatusBox, 1, 0, { 1, 0, 0, 1 }, 0 };
    MenuMessageBox(r);
}

void CMenu::mfConsolePrintf(const char*, ...) {}

void CMenu::mfDraw()
{
    if (gnInterfaceMode != IM_MENU || gbInMenuDraw)
        return;
    gbInMenuDraw = 1;
    if (gbShotMark && gpRender)
    {
        gpRender->mfClearRenderList();
        SWndPicture mark;
        mark.mfSet("Mark", 0, 0, 32, 32, 1, 1, 1, 1);
        mark.mnHandle = 0;
        mark.mfResolve();
        mark.mfDraw(gnShotX, gnShotY, 32, 32);
        gpRender->mfDrawRenderList(0);
        // A calibration shot moves the target once the clock has advanced by more than 1.0.
        // Comparing x with y tells its two places apart: at 800 by 600 they are (536, 86) and
        // (136, 386), so x > y sends it to the second.
        if (gbCalRunning && gbCalMoveTarget && gpfnWndClock() - gdCalShotTime > 1.0 && gpCalTarget)
        {
            int W = (int)vid_Width.mValue, H = (int)vid_Height.mValue;
            CMessageReceiver* t = (CMessageReceiver*)gpCalTarget;
            if (t->mnX > t->mnY)
                t->mfSetPos(W / 4 - 64, 3 * H / 4 - 64);
            else
                t->mfSetPos(3 * W / 4 - 64, H / 4 - 64);
            gbCalMoveTarget = 0;
        }
    }
    mfActive().mfDraw();
    gbInMenuDraw = 0;
}

void CMenu::mfUserActivity()
{
    CloseWindow(gpPMess);
}

void CMenu::mfMouseMove(int dx, int dy)
{
    int W = (int)vid_Width.mValue, H = (int)vid_Height.mValue;
    // Each step is cut to whole pixels and the fraction is not carried over, so at speed 0.5 a
    // move of 1 does nothing and a move of 3 gives 1. The clamp keeps 0 and the full width or
    // height as valid positions.
    double x = mnCursorX + (double)(int)(dx * mMouseSpeed);
    double y = mnCursorY + (double)(int)(dy * mMouseSpeed);
    mnCursorX = x < 0 ? 0 : x > W ? W : (int)x;
    mnCursorY = y < 0 ? 0 : y > H ? H : (int)y;
    mfActive().mfMouseMove(mnCursorX, mnCursorY);
    if (dx && dy)
        mfUserActivity();
}

void CMenu::mfMouseDown(int x, int y, int button)
{
    if (button == K_GUNBASE + 1 || button == K_GUNBASE + 2)
    {
        gnShotX = x;
        gnShotY = y;
        gbShotMark = 1;
        if (gbCalRunning)
        {
            gbCalMoveTarget = 1;
            gnCalShots++;
            gdCalShotTime = gpfnWndClock();
            // The count has already gone up, so the finished text appears with the sixth shot.
            if (gnCalShots > 5 && gpCalLabel)
                gpCalLabel->mfSetText(MenuText("CalDone"));
        }
    }
    mfActive().mfMouseDown(mnCursorX, mnCursorY, button);
    mfUserActivity();
}

void CMenu::mfMouseUp(int, int, int button)
{
    mfActive().mfMouseUp(mnCursorX, mnCursorY, button);
    mfUserActivity();
}

void CMenu::mfChar(int key)
{
    if (gServer.mnState == 1)
        return;
    mfActive().mfChar(key);
    mfUserActivity();
}

void CMenu::mfKey(int key, int modifiers)
{
    if (gServer.mnState == 1)
        return;
    // Runs ahead of the key, unlike in the other handlers, so a gpPMess window opened by the key
    // itself is not closed by this call.
    mfUserActivity();
    mfActive().mfKey(key, modifiers);
}

void CMenu::mfMissionEnd(int won)
{
    mnCursorX = mnCursorY = 10;
    mfOpen(MENU_MAIN);
    SSingleGame& sg = gSingleGame;
    auto saveLevel = [&]() {
        if (sg.mpfnSelectedLevel)
            SetIniInt("Player", "MissionLevel", sg.mpfnSelectedLevel());
        SaveProfileSettings();
    };
    const char* picture;
    if (won)
    {
        gCmd.mfAddText("disconnect\n");
        gCmd.mfAddText("cd stop\n");
        CloseWindow(gpConWnd);
        CloseWindow(gpIGWnd);
        saveLevel();
        // Levels count from 0: with mnCount 5, winning level 4 starts the closing film and skips
        // the result windows. The level was saved above, so this return loses nothing.
        if (sg.mnCurrent >= sg.mnCount - 1)
        {
            gCmd.mfAddText("aviplay outrovqx.avi full");
            return;
        }
        sg.mnCurrent++;
        // Replaying an old level leaves the stored progress alone: going from 1 to 2 with
        // mnFurthest 4 writes nothing, going from 4 to 5 writes 5.
        if (sg.mnCurrent > sg.mnFurthest)
        {
            sg.mnFurthest = sg.mnCurrent;
            SetIniInt("Player", "Mission", sg.mnCurrent);
            SaveProfileSettings();
        }
        if (sg.mpfnRefresh)
            sg.mpfnRefresh();
        if (gpMRLabel)
        {
            gpMRLabel->mfSetText(MenuText("WINMISS"));
            gpMRLabel->mfSetColour({ 0, 0, 0, 1 });
        }
        picture = "WinMiss";
    }
    else
    {
        saveLevel();
        gCmd.mfAddText("disconnect\n");
        if (gpMRLabel)
        {
            gpMRLabel->mfSetText(MenuText("FAILMISS"));
            gpMRLabel->mfSetColour({ 1, 0, 0, 1 });
        }
        if (sg.mpfnRefresh)
            sg.mpfnRefresh();
        picture = "FailMiss";
    }
    if (gpMRPicture)
    {
        SWndPicture p;
        p.mfSet(picture, 0, 0, 90, 90, 1, 1, 1, 1);
        p.mnHandle = 0;
        gpMRPicture->mfSetPicture(p);
    }
    if (gpSGWnd)
        mMain.mfOpen(gpSGWnd, false);
    if (gpMRWindow)
        mMain.mfOpen(gpMRWindow, false);
}
