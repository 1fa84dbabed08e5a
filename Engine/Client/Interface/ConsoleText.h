#pragma once
// The menu console's scrolling text: up to 2000 source lines, wrapped into
// display lines that fit, shown from the newest, with a vertical bar that is
// dimmed while everything fits.
#include "Engine/Client/Interface/ScrollBar.h"
#include "Shared/TArray.h"

enum
{
    CONSOLE_TEXT_MAX_LINES = 2000,
    CONSOLE_TEXT_DROP_LINES = 1000,
};

class CConsoleTextArea : public CControl
{
public:
    TArray<char*> mDisplay;
    TArray<char*> mSource;
    int   mnFirst, mnLast;
    int   mnVisibleRows;
    int   mnRowHeight;
    CVScrollBar* mpBar;
    SWndPicture mBorder, mBackground;

    CConsoleTextArea(int x, int y, int width, int height);
    ~CConsoleTextArea() override;

    void mfSetSize(int w, int h) override;
    void mfSetPos(int x, int y) override;
    void mfAddLine(const char* text);
    void mfClearAll();
    void mfPrepare() override;
    void mfResolvePictures() override;
    void mfDraw() override;
    void mfDetach() override;
    bool mfCanFocus() override;

private:
    bool mfWindowOpen() const;
    void mfBreak(const char* text);
    void mfRebuild();
    void mfUpdateScrolling();
    static void mfScroll(CMessageReceiver* owner, int first);
};
