// The menu console's text area.
#include "Engine/Client/Interface/ConsoleText.h"
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/WindowDispatcher.h"
#include "RenderDll/Common/Render3D.h"
#include "System/Win32/SystemDriver.h"
#include <algorithm>
#include <cstring>

// Keeps the console's text in two lists of owned strings: the lines as they were added, and the
// same lines wrapped to the present width. A new line goes to the source list and, while the
// window is open, is wrapped into the display list; the scroll range is then worked out again and
// the bar set to its end. The bar reports its position through mfScroll, which sets the span of
// rows mfDraw prints. A change of width or a drop of old lines wraps everything again, and
// mfPrepare does so for lines added while the window was closed.
static void FreeTexts(TArray<char*>& texts, int count)
{
    // Clamped, so a caller may ask for more than there is; freeing the whole list returns below,
    // before &texts[count] could point past the end.
    count = std::min(count, texts.Num());
    for (int k = 0; k < count; k++)
        FreeWndText(texts[k]);
    if (count == texts.Num())
    {
        texts.mfFree();
        return;
    }
    // The ranges may overlap, hence memmove. The strings move down as pointers and are not copied.
    memmove(&texts[0], &texts[count], (size_t)(texts.Num() - count) * sizeof(char*));
    texts.mnUse -= count;
}

CConsoleTextArea::CConsoleTextArea(int x, int y, int width, int height)
{
    mnRowHeight = 1;
    mBorder.mfSet("White", 0, 0, 16, 16, 0, 0, 0, 1);
    mBackground.mfSet("ConsoleBackground", 0, 0, 64, 64, 0, 0, 0, 1);
    // Created before the first mfSetSize and mfSetPos, which move the bar along with the area.
    mpBar = new CVScrollBar(this, mfScroll, false);
    mfSetSize(width, height);
    mfSetPos(x, y);
    mpBar->mfSetSize(20, height);
    mpBar->mfSetProportional(false);
    mpBar->mfShow();
}

CConsoleTextArea::~CConsoleTextArea()
{
    mfClearAll();
    if (!mpBar)
        return;
    // A bar that has joined a window is left to it, with its link to this area cut so that it
    // cannot call back into a dead object; a bar without an owner is deleted here.
    if (mpBar->mpOwner)
        mpBar->mpRowOwner = nullptr;
    else
        delete mpBar;
}

bool CConsoleTextArea::mfWindowOpen() const { return mpOwner && mpOwner->mpDispatcher; }

void CConsoleTextArea::mfScroll(CMessageReceiver* owner, int first)
{
    CConsoleTextArea* area = static_cast<CConsoleTextArea*>(owner);
    area->mnFirst = first;
    // mnLast is one past the last row shown: first 5 with 10 visible rows gives 5 to 14.
    area->mnLast = first + area->mnVisibleRows;
}

void CConsoleTextArea::mfSetPos(int x, int y)
{
    CMessageReceiver::mfSetPos(x, y);
    if (mpBar)
        mpBar->mfSetPos(x + mnWidth - 1, y);
}

void CConsoleTextArea::mfSetSize(int w, int h)
{
    CMessageReceiver::mfSetSize(w, h);
    mBorder.mnWidth = w;
    mBorder.mnHeight = h;
    mBackground.mnWidth = w - 2;
    mBackground.mnHeight = h - 2;
    if (mpBar)
    {
        mpBar->mfSetPos(mnX + w - 1, mnY);
        mpBar->mfSetSize(20, h);
    }
    // The width decides where lines break, so all of them are wrapped again, and then the scroll
    // range follows the new count.
    mfRebuild();
    mfUpdateScrolling();
}

void CConsoleTextArea::mfBreak(const char* text)
{
    if (!gpRender)
        return;
    char** lines = CWindowDispatcher::mfBreakLines(text, 2, nullptr, mnWidth - 18);
    for (int k = 0; lines && lines[k]; k++)
        mDisplay.mfAddElem(CopyWndText(lines[k]));
}

void CConsoleTextArea::mfRebuild()
{
    // An empty span until mfUpdateScrolling, which each caller runs next, sets the new one.
    mnLast = 0;
    FreeTexts(mDisplay, mDisplay.Num());
    for (int k = 0; k < mSource.Num(); k++)
        mfBreak(mSource[k]);
}

void CConsoleTextArea::mfUpdateScrolling()
{
    if (!mpOwner)
        return;
    // Height 200 with rows of 13 shows 15. For 40 display lines the range is 0 to 25, and at value
    // 25 mfScroll shows rows 25 to 39, the newest.
    mnVisibleRows = mnHeight / std::max(1, mnRowHeight);
    int lines = mDisplay.Num();
    mnFirst = 0;
    if (lines > mnVisibleRows)
    {
        mnLast = mnVisibleRows;
        mpBar->mfSetRange(0, lines - mnVisibleRows);
        mpBar->mbDisabled = 0;
        mpBar->mfSetPage(mnVisibleRows);
        mpBar->mfSetValue(mpBar->mnMax);
    }
    else
    {
        mnLast = lines;
        mpBar->mbDisabled = 1;
    }
}

void CConsoleTextArea::mfAddLine(const char* text)
{
    mSource.mfAddElem(CopyWndText(text));
    if (mSource.Num() > CONSOLE_TEXT_MAX_LINES)
    {
        // The 2001st line drops the oldest 1000 and leaves 1001, so the costly rebuild comes once
        // in 1000 lines.
        FreeTexts(mSource, CONSOLE_TEXT_DROP_LINES);
        if (mfWindowOpen())
        {
            mfRebuild();
            mfUpdateScrolling();
        }
    }
    else if (mfWindowOpen())
    {
        mfBreak(mSource[mSource.Num() - 1]);
        mfUpdateScrolling();
    }
}

void CConsoleTextArea::mfClearAll()
{
    FreeTexts(mDisplay, mDisplay.Num());
    FreeTexts(mSource, mSource.Num());
    mnFirst = mnLast = 0;
}

void CConsoleTextArea::mfPrepare()
{
    mfShow();
    if (mpOwner)
    {
        if (gpRender)
            gpRender->mfSetFont(2);
        // Measured in font 2, the one used for wrapping and printing, and needed before the rows
        // are counted below.
        mnRowHeight = std::max(1, mpOwner->mfCharHeight("0"));
    }
    mBorder.mfSet("White", 0, 0, mnWidth, mnHeight, 0, 0, 0, 1);
    mBackground.mfSet("ConsoleBackground", 0, 0, mnWidth - 2, mnHeight - 2, 0, 0, 0, 1);
    mfResolvePictures();
    CMessageReceiver::mfPrepare();
    // mfPrepare can run again while the bar is already in this window, so it is added just once.
    if (mpOwner && mpBar->mpOwner != mpOwner)
        mpOwner->mfAddChild(mpBar);
    mfRebuild();
    mfUpdateScrolling();
}

void CConsoleTextArea::mfResolvePictures()
{
    mBorder.mfResolve();
    mBackground.mfResolve();
}

void CConsoleTextArea::mfDraw()
{
    if (!mpOwner || !mbVisible)
        return;
    CMessageReceiver::mfDraw();
    mpOwner->mfDrawChildPicture(this, 0, 0, &mBorder);
    mpOwner->mfDrawChildPicture(this, 1, 1, &mBackground);
    SRGBA white = { 1, 1, 1, 1 };
    int end = std::min(mnLast, mDisplay.Num());
    for (int i = std::max(0, mnFirst); i < end; i++)
        mpOwner->mfPrintChild(this, 4, (i - mnFirst) * mnRowHeight + 1, &white, mDisplay[i], 2, false, 1, 1);
}

void CConsoleTextArea::mfDetach()
{
    // The bar is a child of the window and not of this area, so it has to be taken out separately;
    // mfPrepare adds it again.
    if (mpBar)
        mpBar->mfRemoveFromOwner();
    mfHide();
}

bool CConsoleTextArea::mfCanFocus() { return false; }
