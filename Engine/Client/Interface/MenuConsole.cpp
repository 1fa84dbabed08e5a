// The menu console window and the menu re-layout.
#include "Engine/Client/Interface/MenuConsole.h"
#include "Engine/Client/Interface/PlayScreens.h"
#include "Engine/Client/Interface/SettingsScreens.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Interface/ConsoleText.h"
#include "Engine/Client/Interface/Desktop.h"
#include "Engine/Client/Interface/EditLine.h"
#include "Engine/Client/Interface/FramedWindow.h"
#include "Engine/Client/Interface/Label.h"
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Client/Interface/MenuScreens.h"
#include "Engine/Client/Screen.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/IniFile.h"
#include "System/Win32/SystemDriver.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Builds the menu console window and turns its key presses into completion, history and commands.
// Keys from both the input line and the list go to MenuConsoleKey, which refreshes the candidates
// when the input differs from the stored prefix, moves through them or the history, and on Enter
// hands the line to gCmd. Rows of the list and gMenuConsoleNames share one index, so they have to
// be filled and emptied together. The widget pointers go null when the window is destroyed.
enum
{
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_ENTER = 10,
    KEY_ESCAPE = 27,
    KEY_GRAVE = 96,
    KEY_UP = 1000,
    KEY_DOWN = 1001,
    KEY_END = 1007,
};

CConsoleTextArea* gpMenuConsoleText;
CEditLine*        gpMenuConsoleInput;
CListBox*         gpMenuConsoleList;

TArray<char*> gMenuConsoleHistory;
// Equal to the number of entries right after Enter, so that Up steps back to the newest line
// first.
int           gnMenuConsoleHistoryPos;
TArray<char*> gMenuConsoleNames;
char          gszMenuCompletionPrefix[MENU_COMPLETION_PREFIX_SIZE];

static void FreeTexts(TArray<char*>& texts)
{
    for (int k = 0; k < texts.Num(); k++)
        FreeWndText(texts[k]);
    texts.mfFree();
}

void FreeMenuConsole()
{
    FreeTexts(gMenuConsoleHistory);
    FreeTexts(gMenuConsoleNames);
    gnMenuConsoleHistoryPos = 0;
    gszMenuCompletionPrefix[0] = 0;
    gpMenuConsoleText = nullptr;
    gpMenuConsoleInput = nullptr;
    gpMenuConsoleList = nullptr;
}

static void OnConsoleClose(CMessageReceiver*)
{
    // The same window can also be open over the main menu, where closing it must leave the
    // interface in menu mode.
    if (gMenu.mnMode == MENU_CONSOLE)
        gnInterfaceMode = IM_GAME;
}

// The parts went with the window.
static void OnConsoleDestroy(CMessageReceiver* self)
{
    gpMenuConsoleText = nullptr;
    gpMenuConsoleInput = nullptr;
    gpMenuConsoleList = nullptr;
    if (gpMenuConsoleWnd == self)
        gpMenuConsoleWnd = nullptr;
}

// A 400 by 300 window gets a 376 by 245 text area, the input line at y 250 and the list at y 150,
// so a list 100 high ends where the input begins.
static void OnConsoleResize(CMessageReceiver* self)
{
    int w = self->mnWidth, h = self->mnHeight;
    if (gpMenuConsoleText)
        gpMenuConsoleText->mfSetSize(w - 24, h - 55);
    if (gpMenuConsoleInput)
    {
        gpMenuConsoleInput->mfSetSize(w - 10, 18);
        gpMenuConsoleInput->mfSetPos(0, h - 50);
    }
    if (gpMenuConsoleList)
        gpMenuConsoleList->mfSetPos(0, h - 150);
}


void BuildMenuConsole()
{
    FreeMenuConsole();
    const char* caption = gpInterfaceIni ? gpInterfaceIni->mfGetString("p41", "Name", "Comnsole") : "Comnsole";
    CFramedWindow* window = new CFramedWindow(10, 10, 400, 300, caption, false);
    window->mfSetStyle(23);
    window->mbAutoClose = 1;
    window->mpfnOnClose = OnConsoleClose;
    window->mpfnOnDestroy = OnConsoleDestroy;

    gpMenuConsoleText = new CConsoleTextArea(0, 0, 396, 270);
    window->mfAddChild(gpMenuConsoleText);
    gpMenuConsoleInput = new CEditLine(0, 375, 300, 18, "");
    gpMenuConsoleInput->mpfnOnKey = MenuConsoleKey;
    window->mfAddChild(gpMenuConsoleInput);
    gpMenuConsoleList = new CListBox(0, 250, 370, 100);
    gpMenuConsoleList->mpfnOnKey = MenuConsoleKey;
    gpMenuConsoleList->mfHide();
    window->mfAddChild(gpMenuConsoleList);

    // The parts take their places for the window's size now, not only at
    // its first resize (the input line's own place is below the window).
    window->mpfnOnResize = OnConsoleResize;
    OnConsoleResize(window);

    window->mfKey(KEY_TAB, 0);
    gpMenuConsoleWnd = window;
}

void InstallMenuConsole()
{
    gMenuBuilders[MB_MENUCONSOLE] = BuildMenuConsole;
}

// Registers the builder during static initialisation. gMenuBuilders is zeroed before any such code
// runs, so the entry survives whichever source is initialised first; after ClearMenuScreens the
// function has to be called again.
[[maybe_unused]] static const bool gbMenuConsoleInstalled = (InstallMenuConsole(), true);

static bool ListShown() { return gpMenuConsoleList->mbVisible; }

static int ListCount() { return gpMenuConsoleList->mfRowCount(); }

// Gives an empty text when the selection is out of range, for instance with no candidates, so
// callers need no null test.
static const char* SelectedName()
{
    int i = gpMenuConsoleList->mnSelected;
    return i >= 0 && i < gMenuConsoleNames.Num() ? gMenuConsoleNames[i] : "";
}

static void RebuildCompletion(const char* text)
{
    gpMenuConsoleList->mfClear();
    FreeTexts(gMenuConsoleNames);
    // Stored even for an empty text, so that the next key does not rebuild the empty list again.
    snprintf(gszMenuCompletionPrefix, sizeof gszMenuCompletionPrefix, "%s", text);
    if (!*text)
        return;
    // Both searches keep their place between calls and hand out one match at a time until null, so
    // they are reset before use and again afterwards.
    gCmd.mfResetCompletion();
    while (const char* name = gCmd.mfCompleteCommand(text))
    {
        gpMenuConsoleList->mfAddItem(name);
        gMenuConsoleNames.mfAddElem(CopyWndText(name));
    }
    ResetVariableCompletion();
    while (const char* name = CompleteVariableName(text))
    {
        char item[600];
        snprintf(item, sizeof item, "\b0/0/0/255|%s \t300\b0/0/255/255|%s\n", name, GetVariableString(name));
        gpMenuConsoleList->mfAddItem(item);
        gMenuConsoleNames.mfAddElem(CopyWndText(name));
    }
    gCmd.mfResetCompletion();
    ResetVariableCompletion();
}

static void SetInput(const char* text)
{
    gpMenuConsoleInput->mfSetText(text);
}

void MenuConsoleKey(int key)
{
    if (!gpMenuConsoleInput || !gpMenuConsoleList || !gpMenuConsoleWnd)
        return;
    // Done before the key is handled, so that Up, Down, End and Enter act on candidates for the
    // text now in the line.
    if (strcmp(gpMenuConsoleInput->mszText, gszMenuCompletionPrefix))
        RebuildCompletion(gpMenuConsoleInput->mszText);

    bool display = true;
    switch (key)
    {
    case KEY_GRAVE:
        gpMenuConsoleWnd->mfKey(KEY_BACKSPACE, 0);
        gpMenuConsoleWnd->mfKey(KEY_ESCAPE, 0);
        return;
    case KEY_UP:
        // An open list takes the arrows; otherwise they walk the history. With 3 entries and the
        // position at 3, Up shows entry 2, and Down there does nothing because 2 is the last.
        if (ListShown())
            gpMenuConsoleList->mfSelect(gpMenuConsoleList->mnSelected - 1);
        else if (gnMenuConsoleHistoryPos > 0 && gMenuConsoleHistory.Num() > 0)
            SetInput(gMenuConsoleHistory[--gnMenuConsoleHistoryPos]);
        break;
    case KEY_DOWN:
        if (ListShown())
            gpMenuConsoleList->mfSelect(gpMenuConsoleList->mnSelected + 1);
        else if (gnMenuConsoleHistoryPos < gMenuConsoleHistory.Num() - 1)
            SetInput(gMenuConsoleHistory[++gnMenuConsoleHistoryPos]);
        break;
    case KEY_END:
        if (ListCount() > 0)
        {
            char text[EDIT_TEXT_SIZE];
            snprintf(text, sizeof text, "%s ", SelectedName());
            SetInput(text);
        }
        else
        {
            gpMenuConsoleList->mfHide();
            display = false;
        }
        break;
    }

    if (display)
    {
        if (ListCount() == 0)
        {
            gpMenuConsoleList->mfHide();
            gpMenuConsoleInput->mfSetSuffix("");
        }
        else
        {
            const char* name = SelectedName();
            size_t typed = strlen(gpMenuConsoleInput->mszText);
            size_t full = strlen(name);
            // Shows the untyped rest of the name: with "ma" typed and "map" selected the suffix is
            // "p". The length test also keeps the pointer inside the name.
            gpMenuConsoleInput->mfSetSuffix(typed != full && typed < full ? name + typed : "");
            if (ListCount() >= 2)
                gpMenuConsoleList->mfShow();
            else
                gpMenuConsoleList->mfHide();
        }
    }

    if (key != KEY_ENTER)
        return;
    if (ListShown() || ListCount() == 1)
        SetInput(SelectedName());
    // Points at the input line's own text, so clearing the line has to wait until the calls below
    // have used it.
    const char* text = gpMenuConsoleInput->mszText;
    gMenuConsoleHistory.mfAddElem(CopyWndText(text));
    gpMenuConsoleList->mfHide();
    gpMenuConsoleInput->mfSetSuffix("");
    gnMenuConsoleHistoryPos = gMenuConsoleHistory.Num();
    // A line of its own for the command buffer.
    char line[EDIT_TEXT_SIZE + 2];
    snprintf(line, sizeof line, "%s\n", text);
    gCmd.mfAddText(line);
    gMenu.mfConsolePrintf(">%s", text);
    SetInput("");
}

void CMenu::mfConsolePrintf(const char* fmt, ...)
{
    if (!gpMenuConsoleText)
        return;
    char text[MENU_CONSOLE_PRINTF_SIZE];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    gpMenuConsoleText->mfAddLine(text);
}

void CMenu::mfResize()
{
    if (!mbInitialised)
        return;
    int w = (int)vid_Width.mValue, h = (int)vid_Height.mValue;
    mMain.mfResolvePictures();
    mConsole.mfResolvePictures();
    if (gpDesktop)
    {
        CWindow* d = (CWindow*)gpDesktop;
        // The desktop is resized first because the clock and language parts are placed from its
        // right and bottom edges.
        d->mfSetSize(w, h);
        if (gPlay.mpClock)
            gPlay.mpClock->mfSetPos(d->mnWidth - 80, d->mnHeight - 20);
        if (gPlay.mpLanguage)
            gPlay.mpLanguage->mfSetPos(d->mnWidth - 120, d->mnHeight - 20);
    }
    if (gpConsoleInputButton)
        gpConsoleInputButton->mfSetPos(20, h - 51);
    RelayoutCalibration(w, h);
    if (gpCalLabel)
    {
        const char* text = MenuText("CalDone");
        // The label holds this text while it is placed and is then emptied; mfMouseDown brings it
        // back at the sixth calibration shot. With a screen 800 wide and a text 100 wide, x is 400
        // - 50 - 60 = 290.
        gpCalLabel->mfSetText(text);
        // Measured in the label's font whether or not its window is open.
        if (gpRender)
            gpRender->mfSetFont(2);
        int lw = CWindowDispatcher::mfTextWidth(text), lh = CWindowDispatcher::mfCharHeight(text);
        gpCalLabel->mfSetPos(w / 2 - lw / 2 - 60, h / 2 - lh / 2 - 20);
        gpCalLabel->mfSetText("");
    }
}
