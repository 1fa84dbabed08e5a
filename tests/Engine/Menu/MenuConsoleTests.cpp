// The menu console window (input line, history, completion list, printed
// lines) and the menus' re-layout after a video-mode change.
#include "MenuFixture.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Client/Interface/ConsoleText.h"
#include "Engine/Client/Interface/Desktop.h"
#include "Engine/Client/Interface/EditLine.h"
#include "Engine/Client/Interface/FramedWindow.h"
#include "Engine/Client/Interface/Label.h"
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/MenuConsole.h"
#include "TempDir.h"
#include <fstream>

namespace {

// Types into the menu console window as a user would and checks the input line, the completion
// list, the history and the printed lines. BuildMenuConsole sets the global pointers to the window
// and its parts, and deleting the window clears them again. Typing refreshes the matching names;
// Enter sends a line to the command buffer, prints it behind a ">" and adds it to the history. The
// last test uses the plain MenuFixture instead, and lets the menu manager build the windows before
// it changes the video size.
void NoCommand() {}

// Commands and variables whose names only these tests use.
void RegisterNames()
{
    // Commands and variables stay registered from one test to the next, so this must happen once
    // in a program run.
    static bool once = false;
    if (once)
        return;
    once = true;
    gCmd.mfAddCommand("mcq_alpha", NoCommand);
    gCmd.mfAddCommand("mcq_beta", NoCommand);
    gCmd.mfAddCommand("mcw_only", NoCommand);
    // Static because the registered variable is used long after this function has returned.
    static CVariable gamma = { "mcq_gamma", "7" };
    gamma.mfRegister();
}

// Opens the console window without giving the dispatcher ownership, so it survives being closed
// and the tests can still look at it.
class MenuConsoleTest : public MenuFixture
{
protected:
    CWindow* mpWnd = nullptr;

    void SetUp() override
    {
        MenuFixture::SetUp();
        RegisterNames();
        BuildMenuConsole();
        mpWnd = gpMenuConsoleWnd;
        ASSERT_TRUE(mpWnd && gpMenuConsoleText && gpMenuConsoleInput && gpMenuConsoleList);
        gMenu.mMain.mfOpen(mpWnd, false);
    }
    void TearDown() override
    {
        // Deletes the window only if it is in no dispatcher. A test that deleted the window itself
        // has left the global pointer null, so nothing is deleted twice.
        if (gpMenuConsoleWnd && !gpMenuConsoleWnd->mpDispatcher)
            delete gpMenuConsoleWnd;
        FreeMenuConsole();
        MenuFixture::TearDown();
    }
    // Keys reach the window as the dispatcher hands them on.
    void Type(const char* text)
    {
        // The cast keeps characters above 127 from arriving as negative codes where char is
        // signed.
        for (const char* p = text; *p; p++)
            mpWnd->mfKey((unsigned char)*p, 0);
    }
    void Key(int code) { mpWnd->mfKey(code, 0); }
    const char* Input() { return gpMenuConsoleInput->mszText; }
    // Needs at least one printed line; with none the index would be -1.
    std::string LastLine() { return gpMenuConsoleText->mSource[gpMenuConsoleText->mSource.Num() - 1]; }
};

TEST_F(MenuConsoleTest, BuildsTheWindowWithItsPartsLaidOutAndTheInputFocused)
{
    auto* w = (CFramedWindow*)mpWnd;
    EXPECT_EQ(w->mnX, 10);
    EXPECT_EQ(w->mnY, 10);
    EXPECT_EQ(w->mnWidth, 400);
    EXPECT_EQ(w->mnHeight, 300);
    EXPECT_EQ(w->mnStyle, 23);
    EXPECT_EQ(w->mbAutoClose, 1);
    EXPECT_STREQ(w->mszCaption, "Comnsole");
    EXPECT_EQ(mpWnd->mfChild(mpWnd->mnFocusedChild), (CMessageReceiver*)gpMenuConsoleInput);
    EXPECT_FALSE(gpMenuConsoleList->mbVisible);

    // The parts follow the window's size at once. At 640 by 420 the text is 616 by 365, the input
    // line sits at y 370 and the list at y 270.
    struct Case { int w, h; } cases[] = { { 400, 300 }, { 640, 420 } };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.w);
        mpWnd->mfSetSize(c.w, c.h);
        EXPECT_EQ(gpMenuConsoleText->mnWidth, c.w - 24);
        EXPECT_EQ(gpMenuConsoleText->mnHeight, c.h - 55);
        EXPECT_EQ(gpMenuConsoleInput->mnWidth, c.w - 10);
        EXPECT_EQ(gpMenuConsoleInput->mnHeight, 18);
        EXPECT_EQ(gpMenuConsoleInput->mnY, c.h - 50);
        EXPECT_EQ(gpMenuConsoleList->mnY, c.h - 150);
    }
}

TEST_F(MenuConsoleTest, CaptionComesFromInterfaceIni)
{
    CTempDir dir;
    ASSERT_TRUE(dir.mfEnter());
    std::ofstream("Interface.ini") << "[p41]\nName=Konsole\n";
    CIniFile ini("Interface.ini", ';');
    gpInterfaceIni = &ini;
    // Builds a second console, so the globals now name the new window while mpWnd still holds the
    // fixture's open one.
    BuildMenuConsole();
    // Reset before the local ini goes out of scope, so that no later build reads through a dead
    // pointer.
    gpInterfaceIni = nullptr;
    EXPECT_STREQ(gpMenuConsoleWnd->mszCaption, "Konsole");
    delete gpMenuConsoleWnd;
    EXPECT_EQ(gpMenuConsoleWnd, nullptr);
    EXPECT_EQ(gpMenuConsoleText, nullptr);
}

TEST_F(MenuConsoleTest, PrefixListsCommandsThenVariablesWithTheirValues)
{
    Type("mcq_");
    Key(1000);      // any key refreshes the list; Up only moves its selection
    ASSERT_EQ(gMenuConsoleNames.Num(), 3);
    // The commands in the command table's order, then the variable.
    std::string first = gMenuConsoleNames[0], second = gMenuConsoleNames[1];
    // The order of the two commands in the table is not fixed, so the pair is sorted before it is
    // compared.
    EXPECT_EQ(first < second ? first + second : second + first, "mcq_alphamcq_beta");
    EXPECT_STREQ(gMenuConsoleNames[2], "mcq_gamma");
    EXPECT_EQ(gpMenuConsoleList->mfItem(0), first);
    EXPECT_STREQ(gpMenuConsoleList->mfItem(2), "\b0/0/0/255|mcq_gamma \t300\b0/0/255/255|7\n");
    EXPECT_TRUE(gpMenuConsoleList->mbVisible);
    // The hint is the part of the selected name that has not been typed: behind "mcq_", four
    // characters, it is "alpha" or "beta".
    EXPECT_EQ(gpMenuConsoleInput->mszSuffix, first.substr(4));
    EXPECT_STREQ(gszMenuCompletionPrefix, "mcq_");

    // Down moves the selection, not the history; the hint follows it.
    Key(1001);
    EXPECT_EQ(gpMenuConsoleList->mnSelected, 1);
    EXPECT_EQ(gpMenuConsoleInput->mszSuffix, second.substr(4));

    // Enter with the list shown runs the selected name.
    Key(10);
    // Only "mcq_" was typed, yet the full selected name is what gets executed and echoed.
    EXPECT_EQ(Commands(), second + "\n");
    EXPECT_EQ(LastLine(), ">" + second);
    EXPECT_STREQ(Input(), "");
    EXPECT_FALSE(gpMenuConsoleList->mbVisible);
    // One past the single entry, so the next Up would fetch that entry.
    EXPECT_EQ(gnMenuConsoleHistoryPos, 1);
}

TEST_F(MenuConsoleTest, OneMatchKeepsTheListHiddenAndEnterTakesIt)
{
    Type("MCW");    // without regard to case
    EXPECT_EQ(gpMenuConsoleList->mfRowCount(), 1);
    // A single match fills the list but does not show it; Enter still takes the match, in its
    // registered spelling and not as typed.
    EXPECT_FALSE(gpMenuConsoleList->mbVisible);
    Key(10);
    EXPECT_EQ(Commands(), "mcw_only\n");
    EXPECT_EQ(LastLine(), ">mcw_only");
}

TEST_F(MenuConsoleTest, EndCompletesWithABlankAndNoMatchHidesTheList)
{
    Type("mcq_g");
    // 1007 is End: it replaces the typed start with the full name and adds a blank, ready for an
    // argument.
    Key(1007);
    EXPECT_STREQ(Input(), "mcq_gamma ");
    Type("x");
    // With the blank and "x" in the line nothing matches any more, so End leaves the text alone.
    Key(1007);
    EXPECT_STREQ(Input(), "mcq_gamma x");
    EXPECT_FALSE(gpMenuConsoleList->mbVisible);
    EXPECT_EQ(gpMenuConsoleList->mfRowCount(), 0);
}

TEST_F(MenuConsoleTest, HistoryWalksTheEnteredLines)
{
    Key(1000);      // empty history: nothing
    EXPECT_STREQ(Input(), "");
    EXPECT_EQ(gnMenuConsoleHistoryPos, 0);

    Type("echo one");
    Key(10);
    Type("echo two");
    Key(10);
    EXPECT_EQ(Commands(), "echo one\necho two\n");
    ASSERT_EQ(gMenuConsoleHistory.Num(), 2);

    // After two entries the position is 2. Up goes to 1 and then 0 and stays there; Down goes back
    // to 1 and stops at the newest line, without returning to an empty input.
    struct Step { int key; const char* input; int pos; } steps[] = {
        { 1000, "echo two", 1 }, { 1000, "echo one", 0 }, { 1000, "echo one", 0 },
        { 1001, "echo two", 1 }, { 1001, "echo two", 1 },
    };
    for (auto& s : steps)
    {
        Key(s.key);
        EXPECT_STREQ(Input(), s.input);
        EXPECT_EQ(gnMenuConsoleHistoryPos, s.pos);
    }
}

TEST_F(MenuConsoleTest, GraveAccentClosesTheWindowWithoutTypingIt)
{
    struct Case { int mode; int interfaceAfter; } cases[] = { { MENU_CONSOLE, IM_GAME }, { MENU_MAIN, IM_MENU } };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // Needed for the second round, since the first one closed the window.
        gMenu.mMain.mfOpen(mpWnd, false);
        gMenu.mnMode = c.mode;
        // Set again each round, so that a change to IM_GAME can only come from the closing.
        // Closing goes back to the game only in MENU_CONSOLE mode.
        gnInterfaceMode = IM_MENU;
        gpMenuConsoleInput->mfSetText("");
        Type("ab`");
        EXPECT_STREQ(Input(), "ab");
        // Valid to read because the dispatcher does not own the window: closing detached it but
        // did not delete it.
        EXPECT_EQ(mpWnd->mpDispatcher, nullptr);
        EXPECT_EQ(gnInterfaceMode, c.interfaceAfter);
    }
}

TEST_F(MenuConsoleTest, PrintfAddsCutLinesOnlyOnceTheWindowExists)
{
    gMenu.mfConsolePrintf("hi %d", 5);
    EXPECT_EQ(LastLine(), "hi 5");
    std::string longText(3000, 'x');
    gMenu.mfConsolePrintf("%s", longText.c_str());
    // Printed text is cut to 1023 characters.
    EXPECT_EQ(LastLine().size(), 1023u);

    // Closed first, so that the dispatcher no longer holds the window when it is deleted.
    mpWnd->mfClose();
    delete mpWnd;
    gMenu.mfConsolePrintf("nowhere");   // no window: nothing, no crash
    EXPECT_EQ(gpMenuConsoleText, nullptr);
}

// The re-layout, with the windows the menu manager knows.
TEST_F(MenuFixture, ResizeLaysTheMenuOutForTheNewMode)
{
    gMenu.mfResize();   // before mfInit: nothing
    gMenuBuilders[MB_MAINWND] = [] { gpDesktop = new CDesktop(); };
    gMenuBuilders[MB_CALWND] = [] {
        CWindow* w = new CWindow();
        gpCalLabel = new CLabel(0, 0, "", { 1, 0, 0, 1 }, true);
        w->mfAddChild(gpCalLabel);
    };
    // Has to come before mfInit, which runs the builders and so creates the console window.
    InstallMenuConsole();
    gMenu.mfInit();
    ASSERT_TRUE(gpMenuConsoleWnd);

    vid_Width.mfSetValue(800);
    vid_Height.mfSetValue(600);
    gMenu.mfResize();
    EXPECT_EQ(((CWindow*)gpDesktop)->mnWidth, 800);
    EXPECT_EQ(((CWindow*)gpDesktop)->mnHeight, 600);
    ASSERT_TRUE(gpConsoleInputButton);
    EXPECT_EQ(gpConsoleInputButton->mnX, 20);
    EXPECT_EQ(gpConsoleInputButton->mnY, 600 - 51);
    // "CalDone" (7 glyphs of 8 px, 10 rows) centred, then cleared.
    EXPECT_EQ(gpCalLabel->mnX, 400 - 7 * 8 / 2 - 60);
    EXPECT_EQ(gpCalLabel->mnY, 300 - 10 / 2 - 20);
    EXPECT_STREQ(gpCalLabel->mpText, "");

    // The desktop's console button opens the window in the menu dispatcher.
    auto* button = (CPushButton*)gpConsoleInputButton;
    button->mpfnOnClick(button);
    EXPECT_EQ(gpMenuConsoleWnd->mpDispatcher, &gMenu.mMain);
    // The builder kept no pointer to this window, so it is reached through its label and deleted
    // here.
    delete gpCalLabel->mpOwner;
}

} // namespace
