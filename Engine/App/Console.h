#pragma once
// The on-screen console: printed lines, the typed line with its history and
// name completion, the game strings over the play screen.
#include "Shared/Export.h"

// Completion entry kinds.
enum
{
    HINT_VARIABLE = 1,
    HINT_COMMAND  = 2,
};

struct SConsoleHint
{
    int   mnKind;
    void* mpRecord;     // CVariable* or SCommand*
};

class CConsole
{
public:
    enum
    {
        LINE_SIZE     = 512,    // every line buffer; 511 characters are kept
        MAX_HINTS     = 64,
        MAX_STAMPS    = 32,     // game strings shown at most
    };

    float mForeColor[3] = { 1, 1, 1 };
    float mBackColor[3] = { 0.1f, 0.1f, 0.1f };
    int   mnTypeBG = 1;
    int   mbOpen = 0;
    int   mnFont = -1;          // -1: automatic
    int   mbInitialized = 0;
    int   mbFreeStanding = 1;   // no game is being played
    int   mnNoticeTime = 0;
    int   mbCursorBlink = 0;
    int   mnNextBlink = 0;
    int   mnCursor = 0;
    int   mnLogo = -1;

    char** mppLines = nullptr;
    int    mnLines = 0;
    int    mnViewPos = 0;       // lines shown; equal to mnLines while following the newest
    int    mnMaxLines = 128;

    char** mppGameStrings = nullptr;
    int    mnGameStrings = 0;
    int    mnLineMessageMax = 32;

    char*  mpInput = nullptr;
    int    mnInputLen = 0;
    int    mnInputMax = LINE_SIZE - 1;

    char** mppHistory = nullptr;
    int    mnHistory = 0;
    int    mnLinesHistory = 64;
    int    mnHistoryPos = 0;

    char*  mpPartial = nullptr; // printed text not yet ended by a line feed

    float  mGameStringDelay = 5.0f;
    int    mnGameStringCount = 5;

    int    mbListMode = 0;
    int    mnHintSel = 0;
    int    mnHintFirst = 0;
    int    mnHints = 0;
    SConsoleHint mHints[MAX_HINTS] = {};

    int    mnSuffix = -1;       // where the shown completion starts in the input, -1 none

    constexpr CConsole() {}
    CConsole(const CConsole&) = delete;
    CConsole& operator=(const CConsole&) = delete;

    // Virtual operations, in slot order.
    virtual void mfOpen();
    virtual void mfClose();
    virtual void mfInit();
    virtual void mfPrintf(const char* fmt, ...) NORVA_PRINTF(2, 3);
    virtual void mfExecuteInput(const char* text);
    virtual void mfDraw();
    virtual int  mfIsOpen();
    virtual void mfClear();
    virtual ~CConsole();

    int  mfKey(int key);
    void mfBeginFrame();
    void mfEndFrame();
    void mfLoadLogo();
    void mfShutdown();
    int  mfIsInitialized() { return mbInitialized; }

private:
    void mfFreeBuffers();
    void mfAddGameString(const char* text);
    void mfStoreLine(const char* text);
    void mfRemoveSuffix();
    void mfAcceptCompletion();
    void mfComplete();
    void mfAppendSuffix(const SConsoleHint& hint, int list);
    void mfSetInput(const char* text);
    void mfDrawList(int bottom, int height);
};

extern CConsole gConsole;

// Game-string time stamps (whole seconds), one per place of the newest game strings.
extern int gnGameStringTimes[CConsole::MAX_STAMPS];
