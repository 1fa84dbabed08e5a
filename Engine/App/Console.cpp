// The on-screen console: lines, game strings, input with history and name
// completion, and its drawing through the render object.
#include "Engine/App/Console.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Client/Screen.h"
#include "Engine/App/EngineState.h"
#include "RenderDll/Common/RGBA.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

constinit CConsole gConsole;
// Whole seconds, one stamp per line shown over the game; the newest sits at index
// mnGameStringCount - 1 and belongs to the newest line.
int gnGameStringTimes[CConsole::MAX_STAMPS];

// 0 turns completion off, 2 shows the list of matches, any other value completes the first match
// inline.
static CVariable gConPredict         = { "con_predict", "2", 0 };
static CVariable gConScreenStatFont  = { "con_ScreenStatFont", "0", 0 };
// While this is 0, mfOpen does nothing and mfDraw shows only the game strings over the play
// screen.
static CVariable gConEnable          = { "con_Enable", "0", 0 };

static const char kBadFont[] =
    "Bad value for CONFONT in configuration file.\nUse 'auto', 'tiny', 'courier', or 'police'\n";

enum
{
    KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_ENTER = 10, KEY_ESCAPE = 27,
    KEY_UPARROW = 1000, KEY_DOWNARROW, KEY_LEFTARROW, KEY_RIGHTARROW,
    KEY_PGUP, KEY_PGDN, KEY_HOME, KEY_END, KEY_INS, KEY_DEL,
};

enum
{
    BLINK_MS     = 333,
    NOTICE_MS    = 4000,
    MARKER_MS    = 100,
    MIN_VIEW     = 7,
    MARKER_W     = 26,
    MARKER_H     = 28,
    TILE         = 64,
    SHADOW       = 16,
    PIC_BLEND    = 101,     // the usual alpha blending
    MAX_SETTING  = 4096,    // most lines kept in any list
};

static unsigned Millis()
{
    return gpSystem ? gpSystem->mfMilliseconds() : 0;
}

// The time stamps and their comparison count in seconds of this clock.
static double Seconds()
{
    return Millis() / 1000.0;
}

static int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

static void CopyLine(char* dst, const char* src)
{
    snprintf(dst, CConsole::LINE_SIZE, "%s", src);
}

// n line buffers in one block: the pointers, then the text.
static char** AllocLines(int n)
{
    // One block per list, so one Free of the pointer table releases it all. RotateUp only swaps
    // pointers inside the table, which keeps the table itself the address to free.
    size_t bytes = (size_t)n * (sizeof(char*) + CConsole::LINE_SIZE);
    char** lines = (char**)gpMalloc->Malloc(bytes, "Console");
    char* text = (char*)(lines + n);
    for (int i = 0; i < n; i++)
    {
        lines[i] = text + (size_t)i * CConsole::LINE_SIZE;
        lines[i][0] = 0;
    }
    return lines;
}

// The first of n lines moves to the last place, the others up one.
static void RotateUp(char** lines, int n)
{
    // No text moves, only pointers; the buffer that ends up last still holds the old text until
    // the caller overwrites it.
    if (n < 2)
        return;
    char* first = lines[0];
    memmove(lines, lines + 1, (n - 1) * sizeof(char*));
    lines[n - 1] = first;
}

static int ScreenWidth()
{
    CVariable* v = FindVariable("vid_Width");
    return v ? v->mnValue : gpRender->mnWidth;
}

static int ScreenHeight()
{
    CVariable* v = FindVariable("vid_Height");
    return v ? v->mnValue : gpRender->mnHeight;
}

// mnKind tells which record type mpRecord points to, so the two must be set together. The name
// returned belongs to the record.
static const char* HintName(const SConsoleHint& h)
{
    return h.mnKind == HINT_COMMAND ? ((SCommand*)h.mpRecord)->mpName : ((CVariable*)h.mpRecord)->mpName;
}

static void HintColor(const SConsoleHint& h, int list, int rgb[3])
{
    static const int kCommand[3] = { 255, 255, 0 }, kRestartMap[3] = { 0, 255, 0 },
                     kRestartGame[3] = { 0, 255, 255 }, kList[3] = { 150, 255, 100 },
                     kInline[3] = { 180, 180, 180 };
    const int* c;
    if (h.mnKind == HINT_COMMAND)
        c = kCommand;
    else if (((CVariable*)h.mpRecord)->mnFlags & VF_RESTARTMAP)
        c = kRestartMap;
    else if (((CVariable*)h.mpRecord)->mnFlags & VF_RESTARTGAME)
        c = kRestartGame;
    else
        c = list ? kList : kInline;
    memcpy(rgb, c, sizeof kCommand);
}

// Returns the length of the code, so text can be written right behind it: yellow gives
// \b255/255/0/255|, 16 characters.
static int ColorCode(char* out, size_t size, const int rgb[3])
{
    return snprintf(out, size, "\\b%i/%i/%i/%i|", rgb[0], rgb[1], rgb[2], 255);
}

static SCommand* CommandRecord(const char* name)
{
    // Compares pointers, not text, which works because mfCompleteCommand returns the mpName of the
    // record itself.
    for (SCommand* c = gCmd.mpCommands; c; c = c->mpNext)
        if (c->mpName == name)
            return c;
    return nullptr;
}

// Animated markers: 0..7 and back through 6..2, one picture every 100 ms.
static void DrawMarker(const char* base, int x, int y)
{
    int i = (int)((Millis() / MARKER_MS) % 13);
    char name[64];
    snprintf(name, sizeof name, "Interface/%s%d", base, i < 8 ? i : 14 - i);
    gpRender->mfDrawPicForNum(gpRender->mfLoadPic(name, PIC_BLEND), x, y, MARKER_W, MARKER_H, 0);
}

static int TextWidth(const char* text)
{
    int widest = 0, height = 0;
    gpRender->mfLayoutTextEx(text, gpRender->mfGetFont(), &widest, &height);
    return widest;
}

static void DrawText(int x, int y, const char* text, int flags)
{
    gnTextX = x;
    gnTextY = y;
    gpRender->mfDrawText(text, flags, 0, 1);
}

// ---------------------------------------------------------------- life cycle

CConsole::~CConsole() {}

// Nulling the pointers lets this run more than once, which mfInit needs since it calls this before
// it allocates.
void CConsole::mfFreeBuffers()
{
    char** lists[] = { mppGameStrings, mppLines, mppHistory };
    for (char** l : lists)
        if (l)
            gpMalloc->Free(l);
    if (mpInput)
        gpMalloc->Free(mpInput);
    if (mpPartial)
        gpMalloc->Free(mpPartial);
    mppGameStrings = mppLines = mppHistory = nullptr;
    mpInput = mpPartial = nullptr;
}

void CConsole::mfInit()
{
    TRACE_TRY
    CIniFile* ini = gpProfile;
    const char* font = ini ? ini->mfGetString("Console", "Font", "auto") : "auto";
    if (strcasecmp(font, "auto"))
        gpSystem->mfFatal("%s", kBadFont);
    mnFont = -1;

    mnMaxLines = Clamp(ini ? ini->mfGetInt("Console", "MaxLines", 128) : 128, 2, MAX_SETTING);
    mnLineMessageMax = Clamp(ini ? ini->mfGetInt("Console", "LineMessageMax", 32) : 32, 1, mnMaxLines - 1);
    // The history needs at least 2 places, since mfExecuteInput keeps the last one blank and
    // writes to mnHistory - 1.
    mnLinesHistory = Clamp(ini ? ini->mfGetInt("Console", "LinesHistory", 64) : 64, 2, MAX_SETTING);
    mnTypeBG = ini ? ini->mfGetInt("Console", "TypeBG", 1) : 1;
    mnGameStringCount = Clamp(ini ? ini->mfGetInt("Console", "GameStrings", 5) : 5, 0, MAX_STAMPS);
    mGameStringDelay = ini ? ini->mfGetFloat("Console", "GameStringDelay", 5.0f) : 5.0f;
    mForeColor[0] = mForeColor[1] = mForeColor[2] = 1.0f;
    mBackColor[0] = mBackColor[1] = mBackColor[2] = 0.1f;
    if (ini)
    {
        // Numbers sscanf can't read leave the defaults set above in place.
        sscanf(ini->mfGetString("Console", "ForeColor", "1 1 1"), "%f %f %f",
               &mForeColor[0], &mForeColor[1], &mForeColor[2]);
        sscanf(ini->mfGetString("Console", "BackColor", "0.1 0.1 0.1"), "%f %f %f",
               &mBackColor[0], &mBackColor[1], &mBackColor[2]);
    }

    // Without this a repeated mfInit would leak the old buffers; the new line counts may differ,
    // so they are not reused.
    mfFreeBuffers();
    mppGameStrings = AllocLines(mnLineMessageMax);
    mppLines = AllocLines(mnMaxLines);
    mpInput = (char*)gpMalloc->Malloc(LINE_SIZE, "Console");
    mppHistory = AllocLines(mnLinesHistory);
    mpPartial = (char*)gpMalloc->Malloc(LINE_SIZE, "Console");
    mpInput[0] = mpPartial[0] = 0;
    mnGameStrings = mnLines = mnViewPos = mnHistory = mnHistoryPos = 0;
    mnInputLen = 0;
    mnInputMax = LINE_SIZE - 1;
    mnSuffix = -1;
    memset(gnGameStringTimes, 0, sizeof gnGameStringTimes);

    mnNextBlink = (int)Millis();
    mbOpen = mbCursorBlink = mnCursor = 0;

    gConPredict.mfRegister();
    gConScreenStatFont.mfRegister();
    gConEnable.mfRegister();
    mbListMode = gConPredict.mnValue == 2;
    mnHints = mnHintSel = mnHintFirst = 0;
    // Set last, since mfPrintf, mfKey and others use the buffers as soon as it is set.
    mbInitialized = 1;
    TRACE_CATCH("CConsole::mfInit")
}

void CConsole::mfShutdown()
{
    // Cleared before the buffers go, so a later mfPrintf returns at once and does not write to
    // freed memory.
    mbInitialized = 0;
    mfFreeBuffers();
}

void CConsole::mfLoadLogo()
{
    if (gpRender)
        mnLogo = gpRender->mfLoadPic("Interface/logo", 0);
}

// ---------------------------------------------------------------- open, close, frame

void CConsole::mfOpen()
{
    if (!gConEnable.mnValue)
        return;
    mbOpen = 1;
    gnInterfaceMode = IM_CONSOLE;
    gcCLG.mbZooming = 0;
    mbListMode = gConPredict.mnValue == 2;
}

// Closes only while a game is played; the keys then go back to the game.
void CConsole::mfClose()
{
    if (gpRender)
        gpRender->mfClear(0, 0, 0, 1, 0);
    if (mbFreeStanding)
        return;
    mbOpen = 0;
    if (gnInterfaceMode == IM_CONSOLE)
        gnInterfaceMode = IM_GAME;
}

int CConsole::mfIsOpen()
{
    return mbOpen == 1;
}

// Playing needs a loaded level, signon 4 and a client state other than 1. Otherwise the console
// stands free: it takes the screen from everything but the menu and movies, and mfClose leaves it
// open.
void CConsole::mfBeginFrame()
{
    int playing = EngineLevelLoaded() && gClient.mSignon == 4 && gClient.mState != 1;
    mbFreeStanding = !playing;
    if (mbFreeStanding && gnInterfaceMode != IM_MENU && gnInterfaceMode != IM_MOVIE)
        gnInterfaceMode = IM_CONSOLE;
}

void CConsole::mfEndFrame()
{
    // Also brings list mode back after Escape; the box still stays away until the next completion,
    // because Escape emptied mnHints as well.
    mbListMode = gConPredict.mnValue == 2;
}

// ---------------------------------------------------------------- lines

void CConsole::mfClear()
{
    if (!mbInitialized)
        return;
    // The unfinished line in mpPartial and the input history are kept.
    mnLines = mnViewPos = mnGameStrings = 0;
    for (int i = 0; i < mnLineMessageMax; i++)
        mppGameStrings[i][0] = 0;
    mnInputLen = mnCursor = 0;
    mpInput[0] = 0;
    mnSuffix = -1;
}

void CConsole::mfAddGameString(const char* text)
{
    if (mnGameStrings >= mnLineMessageMax)
    {
        RotateUp(mppGameStrings, mnLineMessageMax);
        mnGameStrings = mnLineMessageMax - 1;
    }
    CopyLine(mppGameStrings[mnGameStrings++], text);
    // The stamps keep step with the newest lines, one place per line.
    int n = mnGameStringCount;
    if (n > 0)
    {
        // With 5 stamps, places 1 to 4 move to 0 to 3 and the new time goes to place 4.
        memmove(gnGameStringTimes, gnGameStringTimes + 1, (n - 1) * sizeof(int));
        gnGameStringTimes[n - 1] = (int)Seconds();
    }
    mnNoticeTime = (int)(Millis() + NOTICE_MS);
}

void CConsole::mfStoreLine(const char* text)
{
    if (mnLines >= mnMaxLines)
    {
        RotateUp(mppLines, mnMaxLines);
        mnLines = mnMaxLines - 1;
    }
    CopyLine(mppLines[mnLines++], text);
    mfAddGameString(text);
    // Every new line jumps the view back to the newest; the stamps in mfDraw are matched against
    // mnViewPos.
    mnViewPos = mnLines;
}

// Splits the text at line feeds and stores each finished line; what is left waits in mpPartial.
// Printing "ab" and then "c\nd" stores abc and leaves d. The formatted text is cut to 1023
// characters.
void CConsole::mfPrintf(const char* fmt, ...)
{
    if (!mbInitialized)
        return;
    char text[1024];
    va_list a;
    va_start(a, fmt);
    vsnprintf(text, sizeof text, fmt, a);
    va_end(a);
    gMenu.mfConsolePrintf("%s", text);

    const char* p = text;
    for (const char* nl; (nl = strchr(p, '\n')); p = nl + 1)
    {
        char line[LINE_SIZE];
        int n = (int)strlen(mpPartial);
        memcpy(line, mpPartial, n);
        int take = (int)(nl - p);
        // mpPartial holds at most LINE_SIZE - 1 characters, so take cannot drop below 0; a longer
        // line loses its end.
        if (take > LINE_SIZE - 1 - n)
            take = LINE_SIZE - 1 - n;
        memcpy(line + n, p, take);
        line[n + take] = 0;
        mfStoreLine(line);
        mpPartial[0] = 0;
    }
    size_t n = strlen(mpPartial);
    snprintf(mpPartial + n, LINE_SIZE - n, "%s", p);
}

// ---------------------------------------------------------------- input

void CConsole::mfExecuteInput(const char* text)
{
    TRACE_TRY
    if (!mbInitialized)
        return;
    if (!text)
        text = "";
    // mfDraw knows the echo by its "sh>" and leaves it out of the game strings.
    mfPrintf("sh> %s\n", text);
    if (*text)
    {
        std::string line = text;
        line += " \n";
        gCmd.mfAddText(line.c_str());
        // The place at mnHistory stays blank, for the down arrow to reach an empty input. With 64
        // places 63 lines fit; after that only those 63 pointers rotate, and the blank last one
        // stays put.
        if (mnHistory < mnLinesHistory - 1)
            CopyLine(mppHistory[mnHistory++], text);
        else
        {
            RotateUp(mppHistory, mnHistory);
            CopyLine(mppHistory[mnHistory - 1], text);
        }
    }
    if (gConPredict.mnValue == 2)
        mbListMode = 1;
    TRACE_CATCH("CConsole::mfExecuteInput")
}

void CConsole::mfSetInput(const char* text)
{
    CopyLine(mpInput, text);
    mnInputLen = (int)strlen(mpInput);
    mnSuffix = -1;
    mnCursor = mnInputLen;
}

// mnSuffix is the index in mpInput where the colour code and the proposed rest of the name begin,
// or -1 for none. Cutting there restores what was typed, which has to happen before an edit or a
// new search.
void CConsole::mfRemoveSuffix()
{
    if (mnSuffix < 0)
        return;
    mpInput[mnSuffix] = 0;
    mnInputLen = mnSuffix;
    mnSuffix = -1;
    if (mnCursor > mnInputLen)
        mnCursor = mnInputLen;
}

// The colour code goes, the completed name stays.
void CConsole::mfAcceptCompletion()
{
    if (mnSuffix < 0)
        return;
    // The search starts at the suffix, so a '|' the user typed is not taken for the end of the
    // code. Typed ma, the code and p become map.
    char* code = mpInput + mnSuffix;
    char* bar = strchr(code, '|');
    if (bar)
        memmove(code, bar + 1, strlen(bar + 1) + 1);
    mnInputLen = (int)strlen(mpInput);
    mnSuffix = -1;
}

// Expects the input without a suffix, since its length decides how much of the name is typed: with
// ma typed and map proposed only p follows the colour code. Typed letters keep their case.
void CConsole::mfAppendSuffix(const SConsoleHint& hint, int list)
{
    int rgb[3];
    HintColor(hint, list, rgb);
    char code[32];
    ColorCode(code, sizeof code, rgb);
    const char* name = HintName(hint);
    int typed = mnInputLen;
    const char* rest = (int)strlen(name) > typed ? name + typed : "";
    snprintf(mpInput + typed, LINE_SIZE - typed, "%s%s", code, rest);
    mnSuffix = typed;
    mnInputLen = (int)strlen(mpInput);
}

// Searches again from the typed text alone after each edit. In list mode it collects commands,
// then variables, up to MAX_HINTS; otherwise the first match is proposed, commands first, and
// mnHints stays 0 so that the arrow keys walk the history.
void CConsole::mfComplete()
{
    mfRemoveSuffix();
    gCmd.mfResetCompletion();
    ResetVariableCompletion();
    const char* typed = mpInput;

    if (mbListMode)
    {
        mnHints = 0;
        for (const char* name; mnHints < MAX_HINTS && (name = gCmd.mfCompleteCommand(typed));)
        {
            SCommand* c = CommandRecord(name);
            if (c)
                mHints[mnHints++] = { HINT_COMMAND, c };
        }
        for (const char* name; mnHints < MAX_HINTS && (name = CompleteVariableName(typed));)
        {
            CVariable* v = FindVariable(name);
            if (v)
                mHints[mnHints++] = { HINT_VARIABLE, v };
        }
        if (!mnHints)
            return;
        // The selection survives further typing only while its place still holds a name that
        // starts with the typed text; else the list starts at the top.
        if (mnHintSel >= mnHints || strncasecmp(HintName(mHints[mnHintSel]), typed, mnInputLen))
            mnHintSel = mnHintFirst = 0;
        // typed points into mpInput, so the suffix may go in only after both searches are done.
        mfAppendSuffix(mHints[mnHintSel], 1);
        return;
    }

    mnHints = 0;
    if (!gConPredict.mnValue)
        return;
    if (const char* name = gCmd.mfCompleteCommand(typed))
    {
        if (SCommand* c = CommandRecord(name))
        {
            mfAppendSuffix({ HINT_COMMAND, c }, 0);
            return;
        }
    }
    if (const char* name = CompleteVariableName(typed))
        if (CVariable* v = FindVariable(name))
            mfAppendSuffix({ HINT_VARIABLE, v }, 0);
}

// Returns 1 for a key it used, 0 for one it leaves to the caller. Keys that edit take the suffix
// off, change the text and complete again; left, right, Home and End accept the suffix instead.
int CConsole::mfKey(int key)
{
    TRACE_TRY
    if (!mbInitialized)
        return 0;
    switch (key)
    {
    case KEY_BACKSPACE:
        mfRemoveSuffix();
        if (mnCursor > 0)
        {
            // The count takes the zero byte along: abc with the cursor at 2 moves 2 bytes and
            // becomes ac.
            memmove(mpInput + mnCursor - 1, mpInput + mnCursor, mnInputLen - mnCursor + 1);
            mnCursor--;
            mnInputLen--;
        }
        mfComplete();
        return 1;

    case KEY_TAB:
        mfClose();
        return 1;

    case KEY_ENTER:
    {
        // Enter runs the completed name, not just the typed part.
        mfAcceptCompletion();
        char line[LINE_SIZE];
        CopyLine(line, mpInput);
        mfExecuteInput(line);
        mpInput[0] = 0;
        mnInputLen = 0;
        mnHistoryPos = mnHistory;
        mnCursor = 0;
        mfComplete();
        return 1;
    }

    case KEY_ESCAPE:
        if (mbListMode && mnHints > 0)
        {
            mbListMode = 0;
            mnHints = 0;
        }
        else
            mfClose();
        return 1;

    case KEY_UPARROW:
        // With two or more hints the arrows move the selection; otherwise they walk the history.
        if (mnHints > 1)
        {
            if (mnHintSel > 0)
                mnHintSel--;
            mfComplete();
        }
        else
        {
            if (mnHistoryPos > 0)
                mnHistoryPos--;
            mfSetInput(mppHistory[mnHistoryPos]);
        }
        return 1;

    case KEY_DOWNARROW:
        if (mnHints > 1)
        {
            if (mnHintSel < mnHints - 1)
                mnHintSel++;
            mfComplete();
        }
        else
        {
            if (mnHistoryPos < mnHistory)
                mnHistoryPos++;
            mfSetInput(mppHistory[mnHistoryPos]);
        }
        return 1;

    case KEY_LEFTARROW:
        mfAcceptCompletion();
        if (mnCursor > 0)
            mnCursor--;
        return 1;

    case KEY_RIGHTARROW:
        mfAcceptCompletion();
        if (mnCursor < mnInputLen)
            mnCursor++;
        return 1;

    case KEY_PGUP:
        if (mnViewPos > MIN_VIEW)
            mnViewPos--;
        return 1;

    case KEY_PGDN:
        if (mnViewPos < mnLines)
            mnViewPos++;
        return 1;

    case KEY_HOME:
        mfAcceptCompletion();
        mnCursor = 0;
        return 1;

    case KEY_END:
        // The space lets an argument be typed right after the accepted name.
        if (mnSuffix >= 0)
        {
            mfAcceptCompletion();
            if (mnInputLen < mnInputMax)
            {
                mpInput[mnInputLen++] = ' ';
                mpInput[mnInputLen] = 0;
            }
        }
        mnCursor = mnInputLen;
        return 1;

    case KEY_DEL:
        mfRemoveSuffix();
        if (mnCursor < mnInputLen)
        {
            memmove(mpInput + mnCursor, mpInput + mnCursor + 1, mnInputLen - mnCursor);
            mnInputLen--;
        }
        mfComplete();
        return 1;
    }

    if (key < 32 || key > 255)
        return 0;
    mfRemoveSuffix();
    if (mnInputLen < mnInputMax)
    {
        memmove(mpInput + mnCursor + 1, mpInput + mnCursor, mnInputLen - mnCursor + 1);
        mpInput[mnCursor++] = (char)key;
        mnInputLen++;
    }
    mfComplete();
    return 1;
    TRACE_CATCH("CConsole::mfKey")
}

// ---------------------------------------------------------------- drawing

void CConsole::mfDraw()
{
    TRACE_TRY
    if (!mbInitialized || !gpRender)
        return;

    int levelLoaded = EngineLevelLoaded();
    // The share of the height the console covers: 100 in client state 1, and in console or game
    // mode without a level; 50 in console mode over a level; 0 otherwise, when only the game
    // strings are drawn.
    int percent = 0;
    if (gClient.mState == 1)
        percent = 100;
    else if (gnInterfaceMode == IM_CONSOLE)
        percent = levelLoaded ? 50 : 100;
    else if (gnInterfaceMode == IM_GAME && !levelLoaded)
        percent = 100;

    if (!percent)
    {
        // The game strings over the play screen.
        gpRender->mfSetFont(gConScreenStatFont.mnValue ? 1 : 0);
        double now = Seconds();
        int n = mnGameStringCount;
        gnTextX = 4;
        gnTextY = 5;
        for (int i = 0; i < n; i++)
        {
            int line = mnViewPos - n + i;
            if (line < 0 || gnGameStringTimes[i] + mGameStringDelay <= now)
                continue;
            if (!strncmp(mppLines[line], "sh>", 3))
                continue;
            gnTextX = 4;
            gpRender->mfDrawText(mppLines[line], 1, 0, 1);
        }
        return;
    }

    if (!gConEnable.mnValue)
        return;
    gpRender->mfSetFont(0);

    unsigned now = Millis();
    // The signed difference stays right when the millisecond counter wraps: now 5 and due
    // 4294967290 differ by 11, so the blink is due.
    if ((int)(now - (unsigned)mnNextBlink) >= 0)
    {
        mbCursorBlink ^= 1;
        mnNextBlink = (int)(now + BLINK_MS);
    }

    int width = ScreenWidth(), height = ScreenHeight();
    int bottom = height * percent / 100;
    if (mnLogo == -1)
        mfLoadLogo();
    if (percent != 100 && mbFreeStanding)
        gpRender->mfClear(mBackColor[0], mBackColor[1], mBackColor[2], 1, 0);
    // The picture keeps its full height and slides up: at height 600 and 50 percent it starts at
    // -300 and ends at 300.
    if (mnLogo != -1)
        gpRender->mfDrawPicForNum(mnLogo, 0, bottom - height, width, height, 0);

    // The input line, then the lines above it up to the top of the screen.
    char line[LINE_SIZE + 16];
    snprintf(line, sizeof line, "sh> %.*s%s%s\n", mnCursor, mpInput, mbCursorBlink ? "_" : "",
             mpInput + mnCursor);
    DrawText(4, bottom - 8, line, 3);
    // The unfinished line is newer than all stored ones, so it shows only when the view is at the
    // end.
    if (mnViewPos == mnLines && mpPartial[0])
        DrawText(4, gnTextY, mpPartial, 3);
    for (int i = mnViewPos - 1; i >= 0 && gnTextY >= -20; i--)
        DrawText(4, gnTextY, mppLines[i], 3);

    if (mnViewPos != mnLines)
        DrawMarker("buttondn", width - 40, bottom - 40);
    mfDrawList(bottom, bottom);
    TRACE_CATCH("CConsole::mfDraw")
}

// The completion list in a hint box above the input line.
void CConsole::mfDrawList(int bottom, int height)
{
    if (!mbListMode || mnHints <= 1)
        return;
    int step = gpRender->mfGetCharStep('A');
    if (step < 2)
        return;

    int shown = mnHints, first = 0;
    // Scrolls when the rows don't fit. At height 400, step 10 and 40 hints, 400 is more than 320,
    // so (400 - 144) / 10 = 25 rows show; with hint 30 selected and first 0, first becomes 30 - 25
    // + 1 = 6.
    if (mnHints * step > height - 80)
    {
        shown = (height - 144) / step;
        if (shown < 1)
            shown = 1;
        first = mnHintFirst;
        if (mnHintSel < first)
            first = mnHintSel;
        if (mnHintSel >= first + shown)
            first = mnHintSel - shown + 1;
        if (first > mnHints - shown)
            first = mnHints - shown;
        if (first < 0)
            first = 0;
    }
    mnHintFirst = first;

    int values = ScreenWidth() >= 512;
    int widest = 0;
    for (int i = first; i < first + shown; i++)
    {
        int w = TextWidth(HintName(mHints[i]));
        if (w > widest)
            widest = w;
    }
    int widestLine = widest;
    if (values)
    {
        for (int i = first; i < first + shown; i++)
        {
            if (mHints[i].mnKind != HINT_VARIABLE)
                continue;
            std::string v = " ";
            v += ((CVariable*)mHints[i].mpRecord)->mpString;
            // Name column, a gap of 16 and the value; the tab position in the drawing loop below
            // uses the same sum.
            int w = widest + 16 + TextWidth(v.c_str());
            if (w > widestLine)
                widestLine = w;
        }
    }

    int boxW = widestLine + 16, boxH = shown * step + 16;
    // Below two tiles the left and right border tiles would overlap.
    if (boxW < 2 * TILE)
        boxW = 2 * TILE;
    if (boxH < 2 * TILE)
        boxH = 2 * TILE;
    // Takes off the 8 of padding, so the names start in the same column as the typed text.
    int boxX = 4 + TextWidth("sh> ") - 8;
    int boxY = bottom - 8 - step - boxH;

    static const SRGBA kWhite = { 1, 1, 1, 1 }, kBar = { 1, 1, 1, 0.5f }, kShadow = { 0, 0, 0, 0.4f };
    int box = gpRender->mfLoadPic("Interface/hintbox", PIC_BLEND);
    int cols = (boxW + TILE - 1) / TILE, rows = (boxH + TILE - 1) / TILE;
    for (int r = 0; r < rows; r++)
    {
        for (int c = 0; c < cols; c++)
        {
            int tc = c == 0 ? 0 : c == cols - 1 ? 2 : 1;
            int tr = r == 0 ? 0 : r == rows - 1 ? 2 : 1;
            // The last column and row are set flush with the far edge and may overlap the tile
            // before: a width of 150 gives 3 columns at 0, 64 and 86.
            SScreenRect dst = { c == cols - 1 ? boxX + boxW - TILE : boxX + c * TILE,
                                r == rows - 1 ? boxY + boxH - TILE : boxY + r * TILE, TILE, TILE };
            SScreenRect src = { tc * TILE, tr * TILE, TILE, TILE };
            gpRender->mfDrawPartialPicForNum(box, &dst, &src, &kWhite, 1);
        }
    }

    int white = gpRender->mfLoadPic("T00/white", PIC_BLEND);
    SScreenRect whole = { 0, 0, -1, -1 };
    SScreenRect right = { boxX + boxW, boxY + SHADOW, SHADOW, boxH };
    gpRender->mfDrawPartialPicForNum(white, &right, &whole, &kShadow, 3);
    whole = { 0, 0, -1, -1 };
    // Starts SHADOW in from the left and ends where the right strip begins, so the two half-clear
    // strips do not overlap and darken the corner twice.
    SScreenRect lower = { boxX + SHADOW, boxY + boxH, boxW - SHADOW, SHADOW };
    gpRender->mfDrawPartialPicForNum(white, &lower, &whole, &kShadow, 3);

    int top = boxY + 8;
    if (mnHintSel >= first && mnHintSel < first + shown)
    {
        whole = { 0, 0, -1, -1 };
        SScreenRect bar = { boxX + 8, top + (mnHintSel - first) * step, boxW - 16, step };
        gpRender->mfDrawPartialPicForNum(white, &bar, &whole, &kBar, 3);
    }
    if (first + shown < mnHints)
        DrawMarker("buttondn", boxX + boxW - MARKER_W - 8, boxY + boxH - MARKER_H - 8);
    if (first > 0)
        DrawMarker("buttonup", boxX + boxW - MARKER_W - 8, boxY + 8);

    for (int i = first; i < first + shown; i++)
    {
        const SConsoleHint& h = mHints[i];
        int rgb[3];
        HintColor(h, 1, rgb);
        char text[LINE_SIZE + 64];
        int n = ColorCode(text, sizeof text, rgb);
        n += snprintf(text + n, sizeof text - n, "%s", HintName(h));
        // The \t code carries the column in pixels, so values line up whatever the width of the
        // name.
        if (values && h.mnKind == HINT_VARIABLE && n < (int)sizeof text)
            snprintf(text + n, sizeof text - n, "\\t%i %s", boxX + 8 + widest + 16,
                     ((CVariable*)h.mpRecord)->mpString);
        DrawText(boxX + 8, top + (i - first) * step, text, 1);
    }
}
