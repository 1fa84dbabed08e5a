// Buttons and the check box.
#include "Engine/Client/Interface/Button.h"
#include "RenderDll/Common/Render3D.h"
#include "System/Win32/SystemDriver.h"
#include <algorithm>

// Turns mouse and key events into clicks, and lays out and draws the push button and the check
// box. Events set or clear the hover and press bits in mnState; a release over the control, or
// character 10, ends in mfClick, which runs the callback and then sends the result code to the
// owning window. Captions and pictures set layout bits that mfLayoutParts reads to place the parts
// and grow the control. That step needs an owner, so whatever is set before a control joins a
// window is placed by mfPrepare.
CButton::CButton(int result)
{
    mnResult = result;
    mnFont = 2;
    mNormal.mnLeft = -1;
}

void CButton::mfMouseDown(int x, int y, int button)
{
    mnState |= BTN_PRESSED;
    CMessageReceiver::mfMouseDown(x, y, button);
}

void CButton::mfClick()
{
    // The callback runs before the window hears the result, so its work is done by the time a
    // closing result is handled. Result 0 sends nothing.
    if (mpfnOnClick)
        mpfnOnClick(this);
    if (mnResult && mpOwner)
        mpOwner->mfNotify(mnResult);
}

void CButton::mfMouseUp(int, int, int)
{
    // The press ends wherever the release happens; the hover bit decides whether it counts as a
    // click.
    mnState &= ~BTN_PRESSED;
    if (mnState & BTN_HOVERED)
        mfClick();
}

void CButton::mfMouseEnter() { mnState |= BTN_HOVERED; }
// Leaving drops the press as well, so a button dragged off and released elsewhere does not click.
void CButton::mfMouseLeave() { mnState &= ~(BTN_HOVERED | BTN_PRESSED); }

void CButton::mfKey(int code, int param)
{
    // Code 10 only shows the button pressed; the click itself waits for character 10 in mfChar.
    if (code == 10)
        mnState |= BTN_PRESSED;
    CMessageReceiver::mfKey(code, param);
}

void CButton::mfChar(int code)
{
    if (code != 10)
        return;
    mnState &= ~BTN_PRESSED;
    mfClick();
}

void CButton::mfMouseMove(int, int) {}
bool CButton::mfCanFocus() { return true; }

void CButton::mfPrepare()
{
    // A window shown again must not keep an old hover or press, so both bits go before the parts
    // are laid out.
    mnState = 0;
    CMessageReceiver::mfPrepare();
    mfLayoutParts();
}

void CButton::mfResolvePictures()
{
    mNormal.mfResolve();
    mHover.mfResolve();
    mPressed.mfResolve();
}

void CButton::mfSetCaption(const char* text)
{
    // A null text keeps the former caption but still turns the caption on.
    if (text)
        CopyBounded(mszCaption, sizeof mszCaption, text);
    mnLayout |= BTN_CAPTION;
    mfLayoutParts();
}

void CButton::mfSetPictures(const SWndPicture* normal, const SWndPicture* hover, const SWndPicture* pressed)
{
    // A null picture leaves the one already held, so a caller may replace a single state.
    if (normal)
        mNormal = *normal;
    if (hover)
        mHover = *hover;
    if (pressed)
        mPressed = *pressed;
    mfResolvePictures();
    mnLayout |= BTN_PICTURES;
    mfLayoutParts();
}

void CButton::mfLayoutParts()
{
    // Text is measured through the owner, so there is nothing to lay out without one.
    if (!mpOwner)
        return;
    int pw = 0, ph = 0, tw = 0, th = 0;
    // Absent parts keep size 0 and so add nothing to the sums below, apart from the fixed gap of
    // 5.
    if ((mnLayout & BTN_PICTURES) && mNormal.mnLeft != -1)
    {
        pw = mNormal.mnWidth;
        ph = mNormal.mnHeight;
    }
    if (mnLayout & BTN_CAPTION)
    {
        // The font has to be chosen before measuring, or the widths would be those of whatever was
        // printed last.
        if (gpRender)
            gpRender->mfSetFont(mnFont);
        tw = mpOwner->mfTextWidth(mszCaption);
        th = mpOwner->mfCharHeight(mszCaption);
    }
    int w = mnWidth, h = mnHeight, W, H;
    if (mnLayout & BTN_OVERLAY)
    {
        // Overlay: both parts share the area and are aligned separately. A caption 30 wide on a
        // button 60 wide gets x (60 - 30) / 2 = 15.
        W = std::max({ tw, pw, w });
        H = std::max({ th, ph, h });
        if (mnLayout & BTN_LEFT)
            mnTextX = mnPictureX = 0;
        else if (mnLayout & BTN_HCENTRE)
        {
            mnTextX = (W - tw) / 2;
            mnPictureX = (W - pw) / 2;
        }
        else
        {
            mnTextX = W - tw;
            mnPictureX = W - pw;
        }
        if (mnLayout & BTN_TOP)
            mnTextY = mnPictureY = 0;
        else if (mnLayout & BTN_VCENTRE)
        {
            mnTextY = (H - th) / 2;
            mnPictureY = (H - ph) / 2;
        }
        else
        {
            mnTextY = H - th;
            mnPictureY = H - ph;
        }
    }
    else if (mnLayout & (BTN_RIGHT | BTN_LEFT))
    {
        // Side by side with a gap of 5: a picture 10 wide and a caption 40 wide need 55, with the
        // caption at x 15 when the picture is on the left.
        W = std::max(pw + 5 + tw, w);
        H = std::max({ th, ph, h });
        if (mnLayout & BTN_RIGHT)
        {
            mnPictureX = W - pw;
            mnTextX = W - pw - tw - 5;
        }
        else
        {
            mnPictureX = 0;
            mnTextX = pw + 5;
        }
        mnTextY = (H - th) / 2;
        mnPictureY = (H - ph) / 2;
    }
    else
    {
        W = std::max({ tw, pw, w });
        // Stacked with a gap of 5. For a picture 20 high, a caption 10 high and H 50, the picture
        // goes to y 10 and the caption to y 35; with BTN_BOTTOM they go to 30 and 15.
        H = std::max(ph + 5 + th, h);
        mnTextX = (W - tw) / 2;
        mnPictureX = (W - pw) / 2;
        if (mnLayout & BTN_BOTTOM)
        {
            mnPictureY = H - ph;
            mnTextY = H - ph - th - 5;
        }
        else
        {
            mnPictureY = (H - ph - th) / 2;
            mnTextY = mnPictureY + ph + 5;
        }
    }
    // W and H started from the present size, so a new layout can enlarge the control but never
    // asks for less than it has.
    mfSetSize(W, H);
}

// --- push button ---

CPushButton::CPushButton(int x, int y, int width, int height, const char* caption, int result, int standard)
    : CButton(result)
{
    mColor = { 0, 0, 0, 1 };
    mfSetPos(x, y);
    mfSetSize(width, height);
    mfSetCaption(caption);
    mnLayout |= BTN_OVERLAY | BTN_VCENTRE | BTN_HCENTRE;
    mnStandard = standard;
}

void CPushButton::mfSetSize(int w, int h)
{
    // The minimum width keeps the stretched middle (w - 8) and the focus mark (w - 12) positive; a
    // height under 19 becomes 21, the height of the frame pieces.
    if (w < 51)
        w = 51;
    if (h < 19)
        h = 21;
    CMessageReceiver::mfSetSize(w, h);
}

void CPushButton::mfSetColour(const SRGBA& color)
{
    // The colour is stored inside the frame pictures, so they are built anew; this also clears
    // hover and press.
    mColor = color;
    mfPrepare();
}

static void SetRect(int* r, int x, int y, int w, int h)
{
    r[0] = x;
    r[1] = y;
    r[2] = w;
    r[3] = h;
}

void CPushButton::mfPrepare()
{
    const SRGBA& c = mColor;
    int w = mnWidth, h = mnHeight;
    if (mnStandard)
    {
        mLeftCap.mfSet("Window", 14, 3, 4, 21, c.r, c.g, c.b, c.a);
        mRightCap.mfSet("Window", 22, 3, 4, 21, 0, 0, 0, 1);
        mMiddle.mfSet("Window", 19, 3, 1, 21, c.r, c.g, c.b, c.a);
    }
    else
    {
        mLeftCap.mfSet("Window", 1, 3, 4, 21, c.r, c.g, c.b, c.a);
        mRightCap.mfSet("Window", 9, 3, 4, 21, c.r, c.g, c.b, c.a);
        mMiddle.mfSet("Window", 6, 3, 1, 21, c.r, c.g, c.b, c.a);
    }
    mFocusMark.mfSet("White", 0, 0, 4, 4, c.r, c.g, c.b, c.a);
    mLeftCap.mfResolve();
    mRightCap.mfResolve();
    mMiddle.mfResolve();
    mFocusMark.mfResolve();
    SetRect(mLeftRect, 0, 0, 4, 21);
    // The caps are 4 wide and the middle fills the rest: at width 60 the middle runs from 4 to 56,
    // where the right cap starts.
    SetRect(mRightRect, w - 4, 0, 4, 21);
    SetRect(mMiddleRect, 4, 0, w - 8, 21);
    SetRect(mFocusRect, 6, 1, w - 12, h - 5);
    CButton::mfPrepare();
}

// The frame and the focus mark name their effectors again after the
// renderer has dropped its tables (a level's unload, a driver switch).
void CPushButton::mfResolvePictures()
{
    CButton::mfResolvePictures();
    mLeftCap.mfResolve();
    mRightCap.mfResolve();
    mMiddle.mfResolve();
    mFocusMark.mfResolve();
}

void CPushButton::mfDraw()
{
    if (!mpOwner || !mbVisible)
        return;
    mfPulse();
    if (mbFocused && mpOwner->mbActive)
    {
        // A copy takes the pulsing alpha, so the stored mark keeps the alpha of the button's
        // colour.
        SWndPicture mark = mFocusMark;
        mark.mColor.a = mPulse;
        mpOwner->mfDrawChildPictureIn(this, mFocusRect, &mark);
    }
    mpOwner->mfDrawChildPictureIn(this, mMiddleRect, &mMiddle);
    mpOwner->mfDrawChildPictureIn(this, mLeftRect, &mLeftCap);
    mpOwner->mfDrawChildPictureIn(this, mRightRect, &mRightCap);
    if (mnLayout & BTN_CAPTION)
    {
        SRGBA color = mColor;
        if (mnState & BTN_HOVERED)
            color.a = mPulse;
        if (mnStandard)
            mpOwner->mfPrintChild(this, mnTextX, mnTextY, &color, mszCaption, 3, false, 1, 1);
        else
            mpOwner->mfPrintChild(this, mnTextX, mnTextY, &color, mszCaption, 2, true, 1, 1);
    }
    CMessageReceiver::mfDraw();
}

// --- check box ---

CCheckBox::CCheckBox(int x, int y, int width, int height, const char* caption) : CButton(0)
{
    // Assigned before mfSetCaption, which adds BTN_CAPTION to it; the other way round the caption
    // bit would be lost.
    mnLayout = BTN_LEFT | BTN_BOTTOM;
    mfSetPos(x, y);
    mfSetSize(width, height);
    mfSetCaption(caption);
}

void CCheckBox::mfMouseUp(int x, int y, int button)
{
    // The base handles the release first, so a click callback still sees the old tick. Hover
    // survives that call and is tested again for the toggle.
    CButton::mfMouseUp(x, y, button);
    if (mnState & BTN_HOVERED)
    {
        mbTicked = !mbTicked;
        if (mpfnOnToggle)
            mpfnOnToggle(this, mbTicked);
    }
}

void CCheckBox::mfPrepare()
{
    mNormal.mfSet("Window", 27, 3, 10, 13, 0, 0, 0, 1);
    mHover = mNormal;
    mPressed = mNormal;
    mTickedNormal.mfSet("Window", 38, 3, 10, 13, 0, 0, 0, 1);
    mTickedHover = mTickedNormal;
    mTickedPressed = mTickedNormal;
    mfResolvePictures();
    // The box takes room beside the caption.
    mnLayout |= BTN_PICTURES;
    // Runs last because its layout needs the picture bit and the size of mNormal: the box is 10
    // wide, which puts the caption at x 15.
    CButton::mfPrepare();
}

void CCheckBox::mfResolvePictures()
{
    CButton::mfResolvePictures();
    mTickedNormal.mfResolve();
    mTickedHover.mfResolve();
    mTickedPressed.mfResolve();
}

void CCheckBox::mfDraw()
{
    if (!mpOwner || !mbVisible)
        return;
    mfPulse();
    bool hovered = mnState & BTN_HOVERED;
    SWndPicture picture;
    // Pressed wins over hovered, and just the unticked hovered box pulses, together with its
    // caption.
    if (mnState & BTN_PRESSED)
        picture = mbTicked ? mTickedPressed : mPressed;
    else if (hovered)
    {
        picture = mbTicked ? mTickedHover : mHover;
        if (!mbTicked)
            picture.mColor.a = mPulse;
    }
    else
        picture = mbTicked ? mTickedNormal : mNormal;
    mpOwner->mfDrawChildPicture(this, mnPictureX, mnPictureY, &picture);
    if (mnLayout & BTN_CAPTION)
    {
        SRGBA color = { 0, 0, 0, hovered && !mbTicked ? mPulse : 1.0f };
        mpOwner->mfPrintChild(this, mnTextX, mnTextY + 2, &color, mszCaption, 2, true, 1, 1);
    }
    CMessageReceiver::mfDraw();
}
