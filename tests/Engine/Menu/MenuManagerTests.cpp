// The menu manager: start-up, modes, the cursor, input, the light gun and a
// mission's end, on windows the tests build.
#include "MenuFixture.h"
#include "Engine/App/EngineMain.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Client/Interface/Desktop.h"
#include "Engine/Client/Interface/Label.h"
#include "Engine/Server/Server.h"
#include "Shared/Basic/IniFile.h"
#include "TempDir.h"
#include "TestFile.h"
#include <fstream>

namespace {

// Windows made by the tests and the builders. They are kept in a global because the builders
// capture nothing.
std::vector<CWindow*> gMade;
// Each builder adds its name here, which makes the order of the calls visible.
std::string gOrder;

// Makes a 200 by 100 window that notes the calls it gets and lists it for clearing up.
CNotingWindow* Made(int x = 0, int y = 0)
{
    auto* w = new CNotingWindow();
    w->mfSetPos(x, y);
    w->mfSetSize(200, 100);
    gMade.push_back(w);
    return w;
}

// Adds clean client and server state and a profile of its own to the menu fixture. Tests that need
// the game's windows call Init; the others open bare windows or leave the menu without any.
class MenuManagerTest : public MenuFixture
{
protected:
    CIniFile* mpOldProfile = nullptr;
    CIniFile  mProfile{ "", ';' };

    void SetUp() override
    {
        MenuFixture::SetUp();
        gMade.clear();
        gOrder.clear();
        gClient = CClient();
        ResetClientLink();
        gServer.mnState = 0;
        mpOldProfile = gpProfile;
        gpProfile = &mProfile;
    }
    void TearDown() override
    {
        // Windows still in a dispatcher are left to the ResetMenu of the base TearDown. Deleting
        // them here would leave the dispatcher holding dead pointers, and for the same reason this
        // runs before the base call.
        for (CWindow* w : gMade)
            if (!w->mpDispatcher)
                delete w;
        gMade.clear();
        gpProfile = mpOldProfile;
        gServer.mnState = 0;
        gClient = CClient();
        MenuFixture::TearDown();
    }
    // Builds a desktop, the message window and the windows mfOpen and the
    // mission's end use, then starts the menu.
    void Init()
    {
        gMenuBuilders[MB_MAINWND] = [] {
            gOrder += "main ";
            gpDesktop = new CDesktop();
            gMade.push_back(gpDesktop);
        };
        gMenuBuilders[MB_IGWND] = [] {
            gOrder += "ig ";
            gpIGWnd = Made();
            // The in-game test checks which of these five are shown and where the first is placed;
            // their size, 60 by 21, enters into its numbers.
            for (CMessageReceiver** b : { &gpIGRQ, &gpIGJR, &gpIGJB, &gpIGRAB, &gpIGRDB })
            {
                *b = new CPushButton(0, 0, 60, 21, "b", 0, 0);
                gpIGWnd->mfAddChild(*b);
            }
        };
        gMenuBuilders[MB_PMESS] = [] { gOrder += "pmess "; gpPMess = Made(); };
        gMenuBuilders[MB_WELWINDOW] = [] { gOrder += "wel "; gpWelWindow = Made(); };
        gMenuBuilders[MB_CONWND] = [] { gOrder += "con "; gpConWnd = Made(); };
        gMenuBuilders[MB_MENUCONSOLE] = [] { gOrder += "console "; gpMenuConsoleWnd = Made(); };
        gMenuBuilders[MB_SGWND] = [] { gOrder += "sg "; gpSGWnd = Made(); };
        gMenuBuilders[MB_MRWINDOW] = [] {
            gOrder += "mr ";
            gpMRWindow = Made();
            gpMRLabel = new CLabel(0, 0, "", { 1, 1, 1, 1 }, true);
            gpMRWindow->mfAddChild(gpMRLabel);
            SWndPicture p;
            p.mfSet("None", 0, 0, 1, 1, 1, 1, 1, 1);
            gpMRPicture = new CImage(0, 0, p);
            gpMRWindow->mfAddChild(gpMRPicture);
        };
        gMenuBuilders[MB_CALWND] = [] {
            gOrder += "cal ";
            // Only the label is needed later, so the window itself is kept in gMade alone.
            CWindow* w = Made();
            gpCalLabel = new CLabel(0, 0, "", { 1, 1, 1, 1 }, true);
            w->mfAddChild(gpCalLabel);
        };
        // Runs the builders, so the table must be filled before this.
        gMenu.mfInit();
    }
};

TEST_F(MenuManagerTest, StartUpRunsTheBuildersInOrderAndAddsTheConsoleButton)
{
    CTempDir dir;
    // Makes the temporary folder the working one, where the start-up looks for Interface.ini.
    ASSERT_TRUE(dir.mfEnter());
    std::ofstream("Interface.ini") << "[Standart]\nCS=61 ; a comment\nQO=70\n[p41]\nName=Konsole\n";
    Init();
    // The order is the menu's own: Init fills in the main window's builder first, yet the
    // console's runs first.
    EXPECT_EQ(gOrder, "console ig main sg con cal mr pmess wel ");
    EXPECT_EQ(gMenu.mbInitialised, 1);
    EXPECT_EQ(gnStdCS, 61);
    EXPECT_EQ(gnStdQO, 70);
    // The file gives no OO, so the value stays at its default, while the comment after CS=61 is
    // cut off.
    EXPECT_EQ(gnStdOO, 141);
    auto* button = (CPushButton*)gpConsoleInputButton;
    ASSERT_TRUE(button);
    EXPECT_EQ(button->mpOwner, (CWindow*)gpDesktop);
    EXPECT_STREQ(button->mszCaption, "Konsole");
    EXPECT_EQ(button->mnX, 20);
    EXPECT_EQ(button->mnY, 480 - 51);
    EXPECT_EQ(button->mnWidth, 100);
    EXPECT_FLOAT_EQ(button->mColor.r, 1);
    ASSERT_TRUE(gMenu.mMain.mpCursor && gMenu.mConsole.mpCursor);
    // Its click opens the menu console window.
    button->mpfnOnClick(button);
    EXPECT_EQ(gpMenuConsoleWnd->mpDispatcher, &gMenu.mMain);
}

TEST_F(MenuManagerTest, StartUpWithoutScreensLeavesEveryWindowNull)
{
    // The base SetUp has emptied the builder table and Init is not called, so no window exists.
    // The opens and both mission results must get by with null pointers.
    gMenu.mfInit();
    EXPECT_EQ(gpConsoleInputButton, nullptr);
    gMenu.mfOpen(1);
    gMenu.mfOpen(2);
    gMenu.mfOpen(3);
    gMenu.mfMissionEnd(1);
    gMenu.mfMissionEnd(0);
    EXPECT_EQ(gnInterfaceMode, IM_MENU);
}

TEST_F(MenuManagerTest, CursorStaysOnTheScreen)
{
    // The way is multiplied by the speed, added and then held within 0 to 640 and 0 to 480, both
    // ends included. In the third case 600 + 3 * 100 = 900 becomes 640; in the last the product is
    // 2,000,000,000, just within a 32-bit int.
    struct Case { int x0, y0; float speed; int dx, dy; int x, y; } cases[] = {
        { 0, 0, 1, 5, 7, 5, 7 },
        { 0, 0, 2.5f, 3, -1, 7, 0 },        // 7.5 cut toward zero
        { 600, 400, 3, 100, 100, 640, 480 },
        { 10, 10, 1, -100000, 100000, 0, 480 },
        { 10, 10, 1000, 2000000, -2000000, 640, 0 },
    };
    for (auto& c : cases)
    {
        gMenu.mnCursorX = c.x0;
        gMenu.mnCursorY = c.y0;
        gMenu.mMouseSpeed = c.speed;
        gMenu.mfMouseMove(c.dx, c.dy);
        EXPECT_EQ(gMenu.mnCursorX, c.x) << c.dx;
        EXPECT_EQ(gMenu.mnCursorY, c.y) << c.dy;
    }
}

TEST_F(MenuManagerTest, OnlyUserActivityClosesTheMessageWindow)
{
    Init();
    struct Case { const char* what; std::function<void()> act; bool closes; } cases[] = {
        { "horizontal", [] { gMenu.mfMouseMove(5, 0); }, false },
        { "vertical", [] { gMenu.mfMouseMove(0, 5); }, false },
        { "diagonal", [] { gMenu.mfMouseMove(1, 1); }, true },
        { "press", [] { gMenu.mfMouseDown(0, 0, 1); }, true },
        { "release", [] { gMenu.mfMouseUp(0, 0, 1); }, true },
        { "key", [] { gMenu.mfKey('a', 0); }, true },
        { "character", [] { gMenu.mfChar('a'); }, true },
    };
    for (auto& c : cases)
    {
        // Opened again for each case, since the case before may have closed it.
        gMenu.mMain.mfOpen(gpPMess, false);
        c.act();
        EXPECT_EQ(gpPMess->mpDispatcher == nullptr, c.closes) << c.what;
    }
}

TEST_F(MenuManagerTest, KeysAndCharactersWaitWhileALevelSpawns)
{
    auto* w = Made();
    gMenu.mMain.mfOpen(w, false);
    // Puts the cursor inside the 200 by 100 window, so that the mouse press reaches it.
    gMenu.mnCursorX = gMenu.mnCursorY = 50;
    gServer.mnState = 1;
    gMenu.mfKey('a', 0);
    gMenu.mfChar('a');
    gMenu.mfMouseDown(0, 0, 1);
    EXPECT_EQ(w->mfCount("mfKey"), 0);
    EXPECT_EQ(w->mfCount("mfChar"), 0);
    EXPECT_EQ(w->mfCount("mfMouseDown"), 1);
    gServer.mnState = 2;
    gMenu.mfKey('a', 0);
    gMenu.mfChar('a');
    // One and not two: the key sent during state 1 was dropped, not kept for later.
    EXPECT_EQ(w->mfCount("mfKey"), 1);
    EXPECT_EQ(w->mfCount("mfChar"), 1);
}

TEST_F(MenuManagerTest, InGameMenuFollowsTheClientAndTheGameType)
{
    Init();
    // Static, so that the lambda below can read it without a capture.
    static int local;
    gClientLink.mpfnLocalServer = [] { return local; };
    // A client in state 1 gets the main menu's mode 1 instead. In state 2 the join buttons show
    // for types 3 and 6, and the bot buttons need a local server and a type without the 0x80 bit,
    // so 0x83 shows neither.
    struct Case { int state, type, local; int mode; bool open, join, bots; } cases[] = {
        { 1, 0, 0, 1, false, false, false },
        { 2, 1, 0, 2, true, false, false },
        { 2, 3, 1, 2, true, true, true },
        { 2, 6, 0, 2, true, true, false },
        { 2, 7, 1, 2, true, false, true },
        { 2, 0x83, 1, 2, true, false, false },      // single player
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.type << " " << c.local);
        gClient.mState = c.state;
        gClientLink.mnGameType = c.type;
        local = c.local;
        gMenu.mfOpen(2);
        EXPECT_EQ(gMenu.mnMode, c.mode);
        EXPECT_EQ(gnInterfaceMode, IM_MENU);
        EXPECT_EQ(gpIGWnd->mpDispatcher != nullptr, c.open);
        if (!c.open)
            continue;
        EXPECT_EQ(gpIGJR->mbVisible, c.join);
        EXPECT_EQ(gpIGJB->mbVisible, c.join);
        EXPECT_EQ(gpIGRAB->mbVisible, c.bots);
        EXPECT_EQ(gpIGRDB->mbVisible, c.bots);
        EXPECT_EQ(gpIGWnd->mnWidth, 640);
        // The window has been widened to the screen, and the button is set 10 from its right edge
        // and 30 from the bottom: 570 and 429.
        EXPECT_EQ(gpIGRQ->mnX, 640 - 60 - 10);
        EXPECT_EQ(gpIGRQ->mnY, 480 - 21 - 30);
    }
    // Mode 3 has a dispatcher of its own: the in-game window leaves the main one and the console
    // opens in the other.
    gMenu.mfOpen(3);
    EXPECT_EQ(gpIGWnd->mpDispatcher, nullptr);
    EXPECT_EQ(gpMenuConsoleWnd->mpDispatcher, &gMenu.mConsole);
}

TEST_F(MenuManagerTest, FirstMainMenuOpenWelcomesAndPlaysTheCdOnce)
{
    struct Case { const char* setting; bool welcome; } cases[] = { { nullptr, true }, { "0", false }, { "2", true } };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.setting ? c.setting : "none");
        // The last round's loose windows go before ResetMenu, in the same order as in TearDown.
        for (CWindow* w : gMade)
            if (!w->mpDispatcher)
                delete w;
        gMade.clear();
        ResetMenu();
        MSG_Clear(&gCmd.mText);
        mProfile.mfRemoveKey("Player", "WelcomeWin");
        if (c.setting)
            mProfile.mfSetString("Player", "WelcomeWin", c.setting);
        gMenu.mfOpen(1);                        // before start-up: the mode only
        EXPECT_EQ(Commands(), "");
        Init();
        gMenu.mfOpen(1);
        EXPECT_EQ(gpWelWindow->mpDispatcher != nullptr, c.welcome);
        EXPECT_EQ(gMenu.mMain.mnModal >= 0, c.welcome);
        // The second opening must add nothing, so the buffer still holds a single cd command.
        gMenu.mfOpen(1);
        EXPECT_EQ(Commands(), "cd play 2\n");
        gMenu.mMain.mfOpenModal(nullptr, false);
    }
}

TEST_F(MenuManagerTest, SixthCalibrationShotIsDone)
{
    Init();
    gbCalRunning = 1;
    for (int shot = 1; shot <= 6; shot++)
    {
        // The label stays empty for five shots and changes at the sixth, whose x is 100 + 6 = 106.
        gdMenuTestClock = shot;
        gMenu.mfMouseDown(100 + shot, 50, K_GUNBASE + 1);
        EXPECT_STREQ(gpCalLabel->mpText, shot < 6 ? "" : "CalDone") << shot;
    }
    EXPECT_EQ(gnCalShots, 6);
    EXPECT_EQ(gnShotX, 106);
    EXPECT_EQ(gbCalMoveTarget, 1);
    // The shot mark is drawn at the shot in menu mode.
    gnInterfaceMode = IM_MENU;
    // Drops earlier calls, so that the first picture listed is from this draw.
    render.mCalls.clear();
    gMenu.mfDraw();
    auto pics = render.mfCalls("mfDrawPartialEfForNum");
    ASSERT_FALSE(pics.empty());
    EXPECT_EQ(pics[0].mText, "Mark");
    EXPECT_EQ(pics[0].x, 106);
    EXPECT_EQ(pics[0].w, 32);
    // A plain press records nothing.
    gMenu.mfMouseDown(1, 1, 1);
    EXPECT_EQ(gnShotX, 106);
}

TEST_F(MenuManagerTest, CalibrationTargetMovesASecondAfterAShot)
{
    // The target goes to the corner opposite its own side of the diagonal: x above y leads to 160
    // - 64 = 96 and 360 - 64 = 296, otherwise to 416 and 56.
    struct Case { int x, y; int toX, toY; } cases[] = {
        { 300, 100, 640 / 4 - 64, 3 * 480 / 4 - 64 },   // x greater than y
        { 100, 300, 3 * 640 / 4 - 64, 480 / 4 - 64 },
    };
    gnInterfaceMode = IM_MENU;
    for (auto& c : cases)
    {
        SWndPicture p;
        p.mfSet("Target", 0, 0, 64, 64, 1, 1, 1, 1);
        gpCalTarget = new CImage(c.x, c.y, p);
        gbCalRunning = 1;
        gdMenuTestClock = 10;
        gMenu.mfMouseDown(5, 5, K_GUNBASE + 2);
        // The shot was at 10, so half a second has passed and the target must stay; at 11.5 the
        // second is over and the next draw moves it.
        gdMenuTestClock = 10.5;
        gMenu.mfDraw();
        EXPECT_EQ(gpCalTarget->mnX, c.x);       // not yet
        gdMenuTestClock = 11.5;
        gMenu.mfDraw();
        EXPECT_EQ(gpCalTarget->mnX, c.toX);
        EXPECT_EQ(gpCalTarget->mnY, c.toY);
        EXPECT_EQ(gbCalMoveTarget, 0);
        // The target was never put into a window, so the test deletes it and clears the global.
        delete gpCalTarget;
        gpCalTarget = nullptr;
    }
}

TEST_F(MenuManagerTest, MissionEndsThroughTheClientLink)
{
    CTempDir dir;
    // A real file, because each round reads the saved values back from disk through a second
    // CIniFile.
    std::string path = dir / "Tom.ini";
    std::ofstream(path) << "[Player]\nMission=1\n";
    CIniFile tom(path.c_str(), ';');
    gpProfile = &tom;
    Init();
    gMenu.mfOpen(1);                            // the first open's welcome is over
    gMenu.mMain.mfClose(gpWelWindow->mnIndex);
    static int refreshes;
    refreshes = 0;
    // Starts at mission 1 of 3, counted from 0. The win in the first round moves on to 2, the loss
    // stays there, and the win in the third round finds no further mission and plays the closing
    // film instead.
    gSingleGame = { 1, 3, 1, [] { return 7; }, [] { refreshes++; } };
    struct Case { int won; int current; const char* commands; const char* label; const char* picture; int mission; } cases[] = {
        { 1, 2, "disconnect\ncd stop\n", "WINMISS", "WinMiss", 2 },
        { 0, 2, "disconnect\n", "FAILMISS", "FailMiss", 2 },
        { 1, 2, "disconnect\ncd stop\naviplay outrovqx.avi full", nullptr, nullptr, 2 },   // the last mission
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.commands);
        MSG_Clear(&gCmd.mText);
        // Each round starts with the result windows closed and the in-game window open, so what
        // the checks find afterwards is the work of this mission's end.
        gMenu.mMain.mfClose(gpMRWindow->mnIndex);
        gMenu.mMain.mfClose(gpSGWnd->mnIndex);
        gMenu.mMain.mfOpen(gpIGWnd, false);
        gMenu.mnCursorX = 300;
        // Nothing in the test sets this link; the menu's start-up has put its own handler there.
        gClientLink.mpfnMissionEnd(c.won);
        EXPECT_EQ(gMenu.mnCursorX, 10);
        EXPECT_EQ(gMenu.mnMode, 1);
        EXPECT_EQ(Commands(), c.commands);
        EXPECT_EQ(gSingleGame.mnCurrent, c.current);
        EXPECT_EQ(gpIGWnd->mpDispatcher, nullptr);
        EXPECT_EQ(gpMRWindow->mpDispatcher != nullptr, c.label != nullptr);
        if (c.label)
        {
            EXPECT_STREQ(gpMRLabel->mpText, c.label);
            EXPECT_STREQ(gpMRPicture->mPicture.mszName, c.picture);
            EXPECT_EQ(gpMRPicture->mPicture.mnWidth, 90);
            EXPECT_EQ(gMenu.mMain.mfActiveWindow(), gpMRWindow);
            EXPECT_NE(gpSGWnd->mpDispatcher, nullptr);
        }
        CIniFile saved(path.c_str(), ';');
        EXPECT_EQ(saved.mfGetInt("Player", "MissionLevel", -1), 7);
        EXPECT_EQ(saved.mfGetInt("Player", "Mission", -1), c.mission);
    }
    // Three rounds but two refreshes.
    EXPECT_EQ(refreshes, 2);
    EXPECT_FLOAT_EQ(gpMRLabel->mColor.r, 1);
    // tom ends with this test, so the global must not go on pointing at it.
    gpProfile = &mProfile;
}

TEST_F(MenuManagerTest, DrawsOnlyInMenuModeFromTheModesDispatcher)
{
    auto* main = Made();
    auto* console = Made();
    gMenu.mMain.mfOpen(main, false);
    gMenu.mConsole.mfOpen(console, false);
    // SetUp left the interface in game mode, so this call draws nothing.
    gMenu.mfDraw();
    EXPECT_EQ(main->mfCount("mfDraw"), 0);
    gnInterfaceMode = IM_MENU;
    gMenu.mfDraw();
    EXPECT_EQ(main->mfCount("mfDraw"), 1);
    // Set directly, without mfOpen, to show that drawing and input look at the mode alone to
    // choose the dispatcher.
    gMenu.mnMode = 3;
    gMenu.mfDraw();
    EXPECT_EQ(console->mfCount("mfDraw"), 1);
    EXPECT_EQ(main->mfCount("mfDraw"), 1);
    // Input follows the mode too.
    gMenu.mfKey('k', 0);
    EXPECT_EQ(console->mfCount("mfKey"), 1);
    EXPECT_EQ(main->mfCount("mfKey"), 0);
}

} // namespace
