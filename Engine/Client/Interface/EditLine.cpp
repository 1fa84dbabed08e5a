// The edit line.
#include "Engine/Client/Interface/EditLine.h"
#include "Engine/Client/Interface/ScrollBar.h"
#include "RenderDll/Common/Render3D.h"
#include "System/Win32/SystemDriver.h"
#include <algorithm>
#include <cstring>

// Edits a single line of text and shows the slice of it that fits the field. Key handling changes
// mszText, mnLength and mnCaret, then mfUpdateView derives the slice from mnFirst to mnLast, its
// copy in mszVisible and the caret's rectangle, which mfDraw merely paints. Any new editing code
// must therefore end with mfUpdateView and keep the caret between 0 and mnLength. Measuring goes
// through the owner, so mfPrepare lays the text out again.
enum
{
    KEY_BACKSPACE = 8,
    KEY_LEFT = 1002,
    KEY_RIGHT = 1003,
    KEY_DELETE = 1009,
};

CEditLine::CEditLine(int x, int y, int width, int height, const char* text)
{
    // The margin has to be set before mfSetText, whose layout already uses it.
    mnMargin = 4;
    mfSetPos(x, y);
    mfSetSize(width, height);
    mfSetText(text);
}

void CEditLine::mfSetText(const char* text)
{
    // The suffix is wiped along with the text, so mfSetSuffix must be called after mfSetText.
    // Zeroing the whole buffer also ends the copy below, which fills at most 254 of the 255 bytes.
    memset(mszText, 0, sizeof mszText);
    memset(mszVisible, 0, sizeof mszVisible);
    memset(mszSuffix, 0, sizeof mszSuffix);
    if (text)
        strncpy(mszText, text, EDIT_MAX_LENGTH);
    mnLength = mnCaret = (int)strlen(mszText);
    mnFirst = 0;
    mfUpdateView();
}

void CEditLine::mfSetSuffix(const char* text)
{
    memset(mszSuffix, 0, sizeof mszSuffix);
    if (text)
        strncpy(mszSuffix, text, sizeof mszSuffix - 1);
}

void CEditLine::mfSetSize(int w, int h)
{
    CMessageReceiver::mfSetSize(w, h);
    SetWndRect(mBorderRect, 0, 0, w, h);
    SetWndRect(mFieldRect, 1, 1, w - 2, h - 2);
}

int CEditLine::mfCharWidth(int index)
{
    if (!mpOwner)
        return 0;
    char one[2] = { mszText[index], 0 };
    return mpOwner->mfTextWidth(one);
}

int CEditLine::mfFittingEnd(int from)
{
    int64_t sum = 0;
    int64_t room = (int64_t)mnWidth - 2 * mnMargin;
    for (int i = from; i < mnLength; i++)
    {
        int w = mfCharWidth(i);
        // A character that would exactly fill the room is left out. With a width of 98 and margins
        // of 4 the room is 90, so only eight characters of 10 pixels fit. The 64-bit sum cannot
        // overflow on long text.
        if (sum >= room - w)
            return i;
        sum += w;
    }
    return mnLength;
}

void CEditLine::mfUpdateView()
{
    int glyph = 0;
    if (mpOwner)
    {
        if (gpRender)
            gpRender->mfSetFont(2);
        glyph = mpOwner->mfCharHeight("0");
        mnTextY = (mnHeight - glyph) / 2;
    }
    else
        mnTextY = 0;
    // Steps of four until the caret shows (a new text may put it far away).
    if (mnCaret < mnFirst)
        while (mnCaret < mnFirst)
            mnFirst = std::max(mnFirst - EDIT_SCROLL_STEP, 0);
    else if (mnCaret > mnLast)
        while (mfFittingEnd(mnFirst) < mnCaret)
        {
            // The start never steps past mnLength - 2, and a step that gains nothing ends the
            // loop; otherwise a field too narrow to show the caret would keep it running forever.
            // With length 10, a start of 6 goes to 8 and stops there.
            int next = std::max(0, std::min(mnFirst + EDIT_SCROLL_STEP, mnLength - 2));
            if (next <= mnFirst)
                break;
            mnFirst = next;
        }
    mnLast = mfFittingEnd(mnFirst);
    int x = mnMargin;
    for (int i = mnFirst; i < mnCaret; i++)
        x += mfCharWidth(i);
    SetWndRect(mCaretRect, x, mnTextY, 2, glyph + 1);
    memset(mszVisible, 0, sizeof mszVisible);
    if (mnLast > mnFirst)
        memcpy(mszVisible, mszText + mnFirst, (size_t)(mnLast - mnFirst));
}

void CEditLine::mfKey(int code, int param)
{
    if (code == KEY_BACKSPACE)
    {
        if (mnCaret >= 1)
        {
            // The count includes the closing zero. In "abcd" with the caret at 2, the three bytes
            // "cd" and zero move down to index 1, giving "acd".
            memmove(mszText + mnCaret - 1, mszText + mnCaret, (size_t)(mnLength - mnCaret + 1));
            mnCaret--;
            mnLength--;
        }
        mfUpdateView();
    }
    else if (code >= 32 && code <= 255)
    {
        // The last index written is 253, which leaves index 254 for the closing zero.
        if (mpOwner && mnCaret <= EDIT_MAX_LENGTH - 1)
        {
            // Only typing at the end lengthens the text. Elsewhere the character at the caret is
            // replaced: X typed at 1 in "abc" gives "aXc".
            bool atEnd = mnCaret == mnLength;
            mszText[mnCaret++] = (char)mpOwner->mfTranslateChar(code);
            if (atEnd)
            {
                mnLength++;
                mszText[mnLength] = 0;
            }
        }
        mfUpdateView();
    }
    else if (code == KEY_LEFT)
    {
        if (mnCaret > 0)
            mnCaret--;
        mfUpdateView();
    }
    else if (code == KEY_RIGHT)
    {
        if (mnCaret < mnLength)
            mnCaret++;
        mfUpdateView();
    }
    else if (code == KEY_DELETE)
    {
        if (mnCaret < mnLength)
        {
            memmove(mszText + mnCaret, mszText + mnCaret + 1, (size_t)(mnLength - mnCaret));
            mnLength--;
        }
        mfUpdateView();
    }
    CMessageReceiver::mfKey(code, param);
}

// Characters are entered by mfKey, from codes 32 to 255, so there is nothing to do here.
void CEditLine::mfChar(int) {}

void CEditLine::mfMouseDown(int x, int y, int button) { CMessageReceiver::mfMouseDown(x, y, button); }

bool CEditLine::mfCanFocus() { return true; }

void CEditLine::mfPrepare()
{
    CMessageReceiver::mfPrepare();
    mnFirst = 0;
    // Without an owner characters measure 0 wide, so an end found earlier may count the whole text
    // as fitting. Measuring afresh lets mfUpdateView see that the caret is out of view and scroll.
    mnLast = mfFittingEnd(0);
    mCaretRect[0] = 0;
    mfUpdateView();
    mBorder.mfSet("White", 0, 0, 16, 16, 0, 0, 0, 1);
    mField.mfSet("White", 0, 0, 16, 16, 1, 1, 1, 1);
    mCaret.mfSet("White", 0, 0, 32, 32, 0, 0, 0, 1);
    mfResolvePictures();
}

void CEditLine::mfResolvePictures()
{
    mBorder.mfResolve();
    mField.mfResolve();
    mCaret.mfResolve();
}

void CEditLine::mfDraw()
{
    if (!mpOwner || !mbVisible)
        return;
    // The field is painted over the border and inset by one pixel, which leaves a one-pixel frame
    // showing.
    mpOwner->mfDrawChildPictureIn(this, mBorderRect, &mBorder);
    mpOwner->mfDrawChildPictureIn(this, mFieldRect, &mField);
    SRGBA black = { 0, 0, 0, 1 };
    mpOwner->mfPrintChild(this, mnMargin, mnTextY, &black, mszVisible, 2, true, 1, 1);
    if (mszSuffix[0])
    {
        SRGBA blue = { 0, 0, 1, 1 };
        if (gpRender)
            gpRender->mfSetFont(2);
        int x = mnMargin + mpOwner->mfTextWidth(mszVisible);
        mpOwner->mfPrintChild(this, x, mnTextY, &blue, mszSuffix, 2, true, 1, 1);
    }
    if (mbFocused)
        mpOwner->mfDrawChildPictureIn(this, mCaretRect, &mCaret);
    CMessageReceiver::mfDraw();
}
