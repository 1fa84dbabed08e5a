#pragma once
// Clickable controls: the base button (hover, press, caption and picture
// layout, click callback, result code for its window), the push button
// drawn from three frame pieces, and the check box.
#include "Engine/Client/Interface/Window.h"

enum
{
    BTN_HOVERED = 1,
    BTN_PRESSED = 2,

    BTN_CAPTION = 1,
    BTN_PICTURES = 2,
    BTN_LEFT = 4,           // side by side, picture left; overlay: both at 0
    BTN_RIGHT = 8,          // side by side, picture right
    BTN_HCENTRE = 0x10,
    BTN_TOP = 0x20,
    BTN_VCENTRE = 0x40,     // overlay; stacked: picture at the bottom with 0x80
    BTN_BOTTOM = 0x80,
    BTN_OVERLAY = 0x100,
};

typedef void (*WndToggleFunc)(CMessageReceiver* self, int ticked);

class CButton : public CControl
{
public:
    char  mszCaption[256];
    int   mnTextX, mnTextY;
    int   mnPictureX, mnPictureY;
    int   mnState;
    int   mnLayout;
    SWndPicture mHover;
    SWndPicture mNormal;    // left -1: no picture
    SWndPicture mPressed;
    int   mnResult;
    int   mnFont;
    WndFunc mpfnOnClick;

    explicit CButton(int result);

    void mfMouseDown(int x, int y, int button) override;
    void mfMouseUp(int x, int y, int button) override;
    void mfMouseEnter() override;
    void mfMouseLeave() override;
    void mfKey(int code, int param) override;
    void mfChar(int code) override;
    void mfMouseMove(int x, int y) override;
    bool mfCanFocus() override;
    void mfPrepare() override;
    void mfResolvePictures() override;

    void mfSetCaption(const char* text);
    void mfSetPictures(const SWndPicture* normal, const SWndPicture* hover, const SWndPicture* pressed);
    // Places caption and picture and takes the size they need.
    void mfLayoutParts();

protected:
    void mfClick();
};

class CPushButton : public CButton
{
public:
    SWndPicture mLeftCap, mRightCap, mMiddle, mFocusMark;
    int   mLeftRect[4], mRightRect[4], mMiddleRect[4], mFocusRect[4];
    SRGBA mColor;
    int   mnStandard;

    CPushButton(int x, int y, int width, int height, const char* caption, int result, int standard);
    void mfSetSize(int w, int h) override;
    void mfSetColour(const SRGBA& color);
    void mfPrepare() override;
    void mfResolvePictures() override;
    void mfDraw() override;
};

class CCheckBox : public CButton
{
public:
    uint8_t     mbTicked;
    SWndPicture mTickedNormal, mTickedHover, mTickedPressed;
    WndToggleFunc mpfnOnToggle;

    CCheckBox(int x, int y, int width, int height, const char* caption);
    void mfMouseUp(int x, int y, int button) override;
    void mfPrepare() override;
    void mfResolvePictures() override;
    void mfDraw() override;
};
