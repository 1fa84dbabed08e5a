#include "System/Win32/ConsoleWindow.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "Platform/Win32/Console.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"
#include "System/Win32/SystemDriver.h"

// ---------------------------------------------------------------- state

enum { INPUT_LINE = 1024 };

static bool gbReady;           // output is shown
static bool gbWindow;          // standard output can be written
static bool gbDedicated;
static bool gbInputLine;       // a dedicated server reads standard input
static bool gbQuiet;           // a wait just found no input
static bool gbEnter;           // Enter was pressed
static bool gbAlnum;           // the last key was alphanumeric
static char gszLastPolled[INPUT_LINE];

// The input line: its text, and the selected completion at its end
// (from mnSelFrom to the end; -1 when nothing is selected).
static char gszInput[INPUT_LINE];
static int  gnInputLen;
static int  gnSelFrom = -1;
static bool gbDiscard;         // the line overflowed: drop the rest of it

// Whole lines that did not fit into the command buffer yet, in order. They
// go over in later frames as the buffer empties; while this many bytes wait
// no more input is read (the writer of a pipe then waits for us).
enum { QUEUE_FULL = 64 * 1024 };
static std::string gQueue;

// Raw terminal, for editing and completion in place.
static bool gbRaw;
static bool gbLineShown;  // the input line is on the screen
static bool gbAtLineStart = true;
static int  gnEscape;     // bytes left of an escape sequence
static bool gbSignals;

// ---------------------------------------------------------------- terminal

static void RestoreTerminal()
{
    ConsoleSetRawInput(0);
    gbRaw = false;
}

static void WriteOut(const char* text, size_t n)
{
    if (n)
        fwrite(text, 1, n, stdout);
}

static void HideLine()
{
    if (gbLineShown) {
        fputs("\r\x1b[K", stdout);
        gbLineShown = false;
    }
}

static void ShowLine()
{
    if (!gbRaw || !gbAtLineStart)
        return;
    fputs("\r\x1b[K", stdout);
    if (gnSelFrom >= 0 && gnSelFrom < gnInputLen) {
        WriteOut(gszInput, gnSelFrom);
        fputs("\x1b[7m", stdout);
        WriteOut(gszInput + gnSelFrom, gnInputLen - gnSelFrom);
        fprintf(stdout, "\x1b[0m\x1b[%dD", gnInputLen - gnSelFrom);
    } else {
        WriteOut(gszInput, gnInputLen);
    }
    fflush(stdout);
    gbLineShown = true;
}

static void EnterRawMode()
{
    gbRaw = ConsoleSetRawInput(1) != 0;
}

// ---------------------------------------------------------------- close

// Closing the window: a dedicated server quits, any other engine goes on.
static void OnClose()
{
    if (gbDedicated)
        gnQuitRequest = 1;
}

static void InstallSignals()
{
    ConsoleSetCloseHandler(OnClose);
    gbSignals = true;
}

// ---------------------------------------------------------------- window

void CreateConsoleWindow()
{
    if (gbReady)
        return;
    gbDedicated = FindCommandLineArg("-dedicated") != 0;
    gbWindow = ConsoleOutputOpen() != 0;
    if (!gbWindow)
        return;

    gszLastPolled[0] = 0;
    gszInput[0] = 0;
    gnInputLen = 0;
    gnSelFrom = -1;
    gQueue.clear();
    gbEnter = gbAlnum = gbDiscard = false;
    gbLineShown = false;
    gbAtLineStart = true;
    gnEscape = 0;

    // Only a dedicated server has an input line; it needs a readable input.
    gbInputLine = false;
    if (gbDedicated) {
        InstallSignals();
        if (ConsoleInputOpen()) {
            gbInputLine = true;
            EnterRawMode();
        }
    }

    gbReady = true;
    ConsoleWindowOutput(gbDedicated ? "QB Dedicated Server\n" : "QB Log\n");
}

void DestroyConsoleWindow()
{
    if (gbReady && gbLineShown) {
        HideLine();
        fflush(stdout);
    }
    gbReady = false;
    gbWindow = false;
    gbInputLine = false;
    RestoreTerminal();
    if (gbSignals) {
        ConsoleSetCloseHandler(nullptr);
        gbSignals = false;
    }
}

int ConsoleWindowOutput(const char* text)
{
    if (!gbReady)
        return -1;
    if (!gbWindow)
        return 0;
    if (!text)
        return 0;
    size_t n = strlen(text);
    HideLine();
    WriteOut(text, n);
    if (n)
        gbAtLineStart = text[n - 1] == '\n';
    ShowLine();
    fflush(stdout);
    return (int)n;
}

// ---------------------------------------------------------------- input

static void SubmitLine()
{
    gszInput[gnInputLen] = 0;
    char line[INPUT_LINE + 1];
    snprintf(line, sizeof line, "%s\n", gszInput);
    if (gbRaw) {
        HideLine();
        WriteOut(gszInput, gnInputLen);
        fputs("\n", stdout);
        gbAtLineStart = true;
    }
    gnInputLen = 0;
    gszInput[0] = 0;
    gnSelFrom = -1;
    gbDiscard = false;
    gQueue += line;
}

// Hands the queued lines that fit to the command buffer: whole lines only,
// in order, as many as its free room takes.
static void HandOverLines()
{
    if (gQueue.empty())
        return;
    int room = gCmd.mText.mnMaxSize - gCmd.mText.mnCurSize - 1;  // the buffer takes less than its free room
    if (room <= 0)
        return;
    size_t n = gQueue.size() <= (size_t)room ? gQueue.size() : gQueue.rfind('\n', (size_t)room - 1);
    if (n == std::string::npos)
        return;
    if (n < gQueue.size())
        n++;  // with its line feed
    std::string part = gQueue.substr(0, n);
    gQueue.erase(0, n);
    gCmd.mfAddText(part.c_str());
}

static void TypeChar(unsigned char c)
{
    if (gnSelFrom >= 0) {
        gnInputLen = gnSelFrom;
        gnSelFrom = -1;
    }
    if (gnInputLen < INPUT_LINE - 1)
        gszInput[gnInputLen++] = (char)c;
    else
        gbDiscard = !gbRaw;  // a piped line that is too long is cut
    gszInput[gnInputLen] = 0;
}

// One byte of standard input, as a key of the input line.
static void InputByte(unsigned char c)
{
    if (gbRaw && gnEscape) {
        // Skip escape sequences (arrows and the like): ESC [ ... final byte.
        if (gnEscape == 2 && c != '[' && c != 'O')
            gnEscape = 0;
        else if (gnEscape == 1 && c >= 0x40 && c <= 0x7E)
            gnEscape = 0;
        else
            gnEscape = 1;
        gbAlnum = false;
        return;
    }
    gbAlnum = isalnum(c) != 0;
    if (c == '\n' || c == '\r') {
        if (c == '\r' && !gbRaw)
            return;
        gbEnter = true;
        SubmitLine();
        return;
    }
    if (gbRaw && c == 0x1B) {
        gnEscape = 2;
        return;
    }
    if (gbRaw && (c == 0x7F || c == 0x08)) {
        if (gnSelFrom >= 0) {
            gnInputLen = gnSelFrom;
            gnSelFrom = -1;
        } else if (gnInputLen > 0) {
            gnInputLen--;
        }
        gszInput[gnInputLen] = 0;
        return;
    }
    if (c == '\t')
        c = ' ';
    if (c < 0x20 || gbDiscard)
        return;
    TypeChar(c);
}

// Completes the typed text in place, the completed part selected.
static void CompleteInput()
{
    gszInput[gnInputLen] = 0;
    if (!strcmp(gszInput, gszLastPolled))
        return;
    snprintf(gszLastPolled, sizeof gszLastPolled, "%s", gszInput);
    gnSelFrom = -1;
    if (!gbAlnum || !gnInputLen)
        return;
    gCmd.mfResetCompletion();
    ResetVariableCompletion();
    const char* c = gCmd.mfCompleteCommand(gszInput);
    if (!c)
        c = CompleteVariableName(gszInput);
    if (!c)
        return;
    int from = gnInputLen;
    snprintf(gszInput, sizeof gszInput, "%s", c);
    gnInputLen = (int)strlen(gszInput);
    gnSelFrom = from < gnInputLen ? from : -1;
    snprintf(gszLastPolled, sizeof gszLastPolled, "%s", gszInput);
}

void PollConsoleInput()
{
    if (!gbReady)
        return;
    HandOverLines();
    const bool quiet = gbQuiet;
    gbQuiet = false;
    if (!gbInputLine || quiet)
        return;

    // Read what has arrived, without waiting; a bounded amount per frame.
    char buf[1024];
    int total = 0;
    bool typed = false;
    while (gbInputLine && total < 64 * 1024 && gQueue.size() < QUEUE_FULL) {
        int n = ConsoleRead(buf, sizeof buf);
        if (n == 0)
            break;
        if (n == CONSOLE_CLOSED) {
            gbInputLine = false;
            break;
        }
        if (n < 0) {
            // End of input: a last unterminated line still runs.
            if (gnInputLen && !gbRaw)
                SubmitLine();
            gbInputLine = false;
            RestoreTerminal();
            break;
        }
        for (int i = 0; i < n; i++)
            InputByte((unsigned char)buf[i]);
        total += (int)n;
        typed = true;
    }

    HandOverLines();
    if (gbEnter) {
        gbEnter = false;
        gszLastPolled[0] = 0;
    }
    if (gbRaw && typed) {
        CompleteInput();
        ShowLine();
    }
}

void ConsoleWindowNoteQuiet() { gbQuiet = true; }

int ConsoleWindowInputHandle()
{
    // Lines still waiting go over in the next frames anyway; until they are
    // taken no more is read.
    if (!gbReady || !gbInputLine || gQueue.size() >= QUEUE_FULL)
        return -1;
    return ConsoleInputHandle();
}
