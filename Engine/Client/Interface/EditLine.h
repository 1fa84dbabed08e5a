#pragma once
// A one-line text field: overtype entry through the dispatcher's language
// table, a caret, scrolling by four characters and a blue suffix after the
// visible text.
#include "Engine/Client/Interface/Window.h"

enum
{
    EDIT_TEXT_SIZE = 255,
    EDIT_MAX_LENGTH = 254,
    EDIT_SCROLL_STEP = 4,
};

class CEditLine : public CControl
{
public:
    char  mszText[EDIT_TEXT_SIZE];
    char  mszVisible[EDIT_TEXT_SIZE];
    char  mszSuffix[EDIT_TEXT_SIZE];
    int   mnCaret;
    int   mnFirst, mnLast;
    int   mnMargin;
    int   mnTextY;
    SWndPicture mCaret;
    int   mCaretRect[4];
    int   mnLength;
    SWndPicture mBorder, mField;
    int   mBorderRect[4], mFieldRect[4];

    CEditLine(int x, int y, int width, int height, const char* text);

    void mfSetText(const char* text);
    void mfSetSuffix(const char* text);
    void mfSetSize(int w, int h) override;
    void mfKey(int code, int param) override;
    void mfChar(int code) override;
    void mfMouseDown(int x, int y, int button) override;
    bool mfCanFocus() override;
    void mfPrepare() override;
    void mfResolvePictures() override;
    void mfDraw() override;

private:
    int  mfCharWidth(int index);
    int  mfFittingEnd(int from);
    void mfUpdateView();
};
