#pragma once
// The menu console window: the engine's printed lines in a scrolling area,
// an input line with a history and a completion list of commands and
// variables. Also the re-layout of the menus' fixed parts after a change of
// video mode (CMenu::mfResize, defined beside it).
#include "Shared/TArray.h"

class CFramedWindow;
class CConsoleTextArea;
class CEditLine;
class CListBox;

enum
{
    MENU_CONSOLE_PRINTF_SIZE = 1024,
    MENU_COMPLETION_PREFIX_SIZE = 256,
};

extern CConsoleTextArea* gpMenuConsoleText;
extern CEditLine*        gpMenuConsoleInput;
extern CListBox*         gpMenuConsoleList;

extern TArray<char*> gMenuConsoleHistory;
extern int           gnMenuConsoleHistoryPos;
extern TArray<char*> gMenuConsoleNames;
extern char          gszMenuCompletionPrefix[MENU_COMPLETION_PREFIX_SIZE];

// Builds the window (the builder of the console slot) and puts it into
// gpMenuConsoleWnd.
void BuildMenuConsole();
// Puts BuildMenuConsole into its slot of the builder table.
void InstallMenuConsole();
// The input line's handler, called with every key the line or the list gets.
void MenuConsoleKey(int key);
// Frees the history and the completion names and forgets the window's parts
// (the window itself belongs to whoever holds it).
void FreeMenuConsole();
