#pragma once
// Shows windows: stacking order, the active and the modal window, input
// routing, drags and resizes, the mouse cursor, the typing language, and the
// marked-up text printer every menu, the console and the HUD draw through.
#include "Engine/Client/Interface/Window.h"
#include "Shared/Export.h"

struct SWndEntry
{
    CWindow* mpWindow;      // null when free
    int      mnOpenNumber;  // windows open when it was opened, -1 free
    uint8_t  mbOwned;       // deleted when closed
};

enum
{
    WND_MAX_ENTRIES = 30,   // the last entry is never handed out
    CURSOR_MAX = 30,
    LANG_TABLE_SIZE = 96,
    BREAK_MAX_LINES = 39,   // the last entry ends the list
    BREAK_BUFFER = 4096,
    PRINT_BUFFER = 1024,
};

class CMenuCursor
{
public:
    SWndPicture mPictures[CURSOR_MAX];
    SWndPicture mShadows[CURSOR_MAX];
    int mnCount;
    int mnCurrent;
    int mnX, mnY;

    static void* operator new(size_t size);
    static void  operator delete(void* block);

    CMenuCursor();
    void mfResolvePictures();
    void mfDraw();
};

class CWindowDispatcher
{
public:
    SWndEntry mEntries[WND_MAX_ENTRIES];
    int  mStack[WND_MAX_ENTRIES];
    char mszLanguageCode[4];
    int  mnOpenCount;
    int  mnActive;
    int  mbLanguageOn;
    int  mnHovered;
    int  mnModal;
    CMenuCursor* mpCursor;

    // Shared by every dispatcher.
    static unsigned char msLanguage[LANG_TABLE_SIZE];
    static int msDragX, msDragY;

    CWindowDispatcher();
    ~CWindowDispatcher();
    CWindowDispatcher(const CWindowDispatcher&) = delete;
    CWindowDispatcher& operator=(const CWindowDispatcher&) = delete;

    void        mfCreateCursor();
    void        mfInitLanguage();
    int         mfTranslateChar(int code);
    const char* mfLanguageName();
    void        mfToggleLanguage() { mbLanguageOn = !mbLanguageOn; }

    int  mfOpen(CWindow* window, bool owned);
    bool mfOpenModal(CWindow* window, bool owned);
    void mfActivate(int entry);
    bool mfClose(int entry);
    void mfDraw();
    void mfResolvePictures();
    CWindow* mfActiveWindow() const;
    CWindow* mfWindow(int entry) const;
    // A window that is being destroyed leaves its entry.
    void mfForget(CWindow* window);
    // Closes the entry, then calls then(window); an owned window is deleted
    // only after that.
    void mfCloseThen(int entry, WndFunc then);

    void mfMouseMove(int x, int y);
    void mfMouseDown(int x, int y, int button);
    void mfMouseUp(int x, int y, int button);
    void mfChar(int code);
    void mfKey(int code, int modifiers);

    // On behalf of the window of an entry: positions relative to the window.
    void mfPrint(int entry, int x, int y, SRGBA* color, const char* text, int* clipRect, int font, bool noClip,
                 float scaleX, float scaleY);
    void mfDrawPicture(int entry, int x, int y, const SWndPicture* picture);
    void mfDrawPictureIn(int entry, const int* rect, const SWndPicture* picture);

    // The printer: printf formatting, then colour (\b r/g/b/a| in 0..255,
    // \c r/g/b/a| in 0..7) and tab stops (\tN) inline. The colour record is
    // the caller's and is changed in place.
    static void mfPrintfAt(float x, float y, SRGBA* color, const int* clipRect, float scaleX, float scaleY,
                           const char* format, ...) NORVA_PRINTF(7, 8);
    static void mfPrintfAt(float x, float y, SRGBA* color, float scaleX, float scaleY, const char* format, ...)
        NORVA_PRINTF(6, 7);
    static int  mfTextWidth(const char* text);
    static int  mfCharHeight(const char* text);
    // Lines no wider than maxWidth, markup kept; null after the last.
    static char** mfBreakLines(const char* text, int font, int* widest, int maxWidth);
    // Writes the glyph table of font 0..3 from its picture into the cache folder.
    static bool mfBuildFontTable(int font);

private:
    int  mnInputDepth;
    CWindow* mpPendingDelete[WND_MAX_ENTRIES];
    int  mnPendingDelete;

    bool mfCloseEntry(int entry, bool mayDelete);
    int  mfStackPlace(int entry) const;
    void mfEnterInput() { mnInputDepth++; }
    void mfLeaveInput();
};

// Prints text with the printer's markup; shared by the two forms.
void PrintMarkup(float x, float y, SRGBA* color, const int* clipRect, float scaleX, float scaleY, const char* text);
