// Scroll bars and the slider.
#include "Engine/Client/Interface/ScrollBar.h"
#include <cstdint>

// Keeps an integer value in a range and converts both ways between that value and the pixel
// position of a thumb on a track. Mouse presses and drags end in mfSetValue, which moves the thumb
// and then runs the change callbacks. The slider and the vertical bar add pictures and inset the
// track between end caps; their drawing goes through the owning window. Track and thumb sizes must
// be set before mfUpdateThumb, because the thumb's travel is worked out from them.
void SetWndRect(int* r, int x, int y, int w, int h)
{
    r[0] = x;
    r[1] = y;
    r[2] = w;
    r[3] = h;
}

CScrollBar::CScrollBar(int orientation) { mnOrientation = orientation; }

void CScrollBar::mfSetSize(int w, int h)
{
    CMessageReceiver::mfSetSize(w, h);
    mnTrackLengthX = w;
    mnTrackLengthY = h;
    // The track is reset to the whole bar here, so a form with end caps has to set its insets
    // after this call. The thumb is not moved until the next mfUpdateThumb.
    mnTrackStartX = mnTrackStartY = 0;
    int side = mnOrientation == BAR_HORIZONTAL ? h : w;
    mThumb[2] = mThumb[3] = side;
}

void CScrollBar::mfSetRange(int a, int b)
{
    // The ends may come in either order: 10 and 0 give the range 0 to 10.
    mnMin = a < b ? a : b;
    mnMax = a < b ? b : a;
    mfUpdateThumb();
    // If the value already equals the new minimum, this returns early without callbacks; the thumb
    // was then placed by the mfUpdateThumb call above.
    mfSetValue(mnMin);
    mfShow();
}

void CScrollBar::mfSetValue(int v)
{
    // An unchanged value stops here, so a change handler that sets the same value again does not
    // call itself endlessly.
    if (v < mnMin || v > mnMax || v == mnValue)
        return;
    mnValue = v;
    mfUpdateThumb();
    mfValueChanged();
    if (mpfnOnChange)
        mpfnOnChange(this);
}

void CScrollBar::mfSetPage(int n)
{
    mnPage = n;
    mfUpdateThumb();
}

void CScrollBar::mfSetProportional(bool on)
{
    mbProportional = on;
    mfUpdateThumb();
}

void CScrollBar::mfUpdateThumb()
{
    bool across = mnOrientation == BAR_HORIZONTAL;
    // The difference of two extreme ints does not fit an int, hence 64 bits.
    int64_t span = (int64_t)mnMax - mnMin;
    int size = across ? mnWidth : mnHeight;
    int& length = across ? mThumb[2] : mThumb[3];
    // A bar of no length keeps its thumb.
    if (mbProportional && size > 0)
    {
        int64_t l = span * mnPage / size;
        length = l > INT32_MAX ? INT32_MAX : l < INT32_MIN ? INT32_MIN : (int)l;
    }
    int start = across ? mnTrackStartX : mnTrackStartY;
    int travel = across ? mnTrackLengthX : mnTrackLengthY;
    int64_t at = start;
    // An empty range leaves the thumb at the track's start and avoids a division by zero. For a
    // prepared slider 130 wide with range 0 to 10, value 5 gives 14 + (100 - 12) * 5 / 10 = 58.
    if (span > 0)
        at = start + ((int64_t)travel - length) * mnValue / span;
    at = at > INT32_MAX ? INT32_MAX : at < INT32_MIN ? INT32_MIN : at;
    if (across)
    {
        mThumb[0] = (int)at;
        mThumb[1] = 0;
    }
    else
    {
        mThumb[0] = 0;
        mThumb[1] = (int)at;
    }
}

void CScrollBar::mfMouseMove(int x, int y)
{
    // During a drag the thumb stays lit even when the pointer slips off it.
    mbHovered = CWindow::mfInRect(mThumb, x, y) || mbDragging;
    if (!mbDragging)
        return;
    bool across = mnOrientation == BAR_HORIZONTAL;
    int64_t span = (int64_t)mnMax - mnMin;
    int64_t at = across ? (int64_t)x + mnDragX : (int64_t)y + mnDragY;
    int64_t room = across ? (int64_t)mnTrackStartX + mnTrackLengthX - mThumb[2]
                          : (int64_t)mnTrackStartY + mnTrackLengthY - mThumb[3];
    if (room <= 0)
        return;
    int64_t v = span * at / room;
    // Checked before narrowing to int. A result outside the range is then ignored by mfSetValue,
    // so dragging past an end keeps the last accepted value.
    if (v >= INT32_MIN && v <= INT32_MAX)
        mfSetValue((int)v);
}

void CScrollBar::mfMouseDown(int x, int y, int button)
{
    if (CWindow::mfInRect(mThumb, x, y))
    {
        // The offset from pointer to thumb keeps the grabbed spot under the pointer: a thumb at 58
        // pressed at 62 stores -4, and moving to 70 asks for 66.
        mnDragX = mThumb[0] - x;
        mnDragY = mThumb[1] - y;
        mbDragging = 1;
        return;
    }
    // Beside the thumb, button 1 moves one unit and other buttons move a page, towards the side
    // that was pressed.
    int step = button == 1 ? 1 : mnPage;
    bool before = mnOrientation == BAR_HORIZONTAL ? x < mThumb[0] : y < mThumb[1];
    int64_t v = before ? (int64_t)mnValue - step : (int64_t)mnValue + step;
    // Clamped here because mfSetValue would reject an overshoot: with maximum 10, value 8 and page
    // 5, 13 becomes 10.
    if (v < mnMin)
        v = mnMin;
    if (v > mnMax)
        v = mnMax;
    mfSetValue((int)v);
}

void CScrollBar::mfMouseUp(int, int, int) { mbDragging = 0; }

void CScrollBar::mfMouseLeave()
{
    mbDragging = 0;
    mbHovered = 0;
}

// --- slider ---

CSlider::CSlider(int x, int y, int width, int range) : CScrollBar(BAR_HORIZONTAL)
{
    mfSetPos(x, y);
    mfSetSize(width, 14);
    mfSetRange(0, range);
    // These insets follow mfSetSize, which resets the track, and the thumb is placed again below
    // because mfSetRange placed it on the uninset track.
    mnTrackLengthX = width - 30;
    mnTrackLengthY = 12;
    mnTrackStartX = 14;
    mnTrackStartY = 0;
    mfUpdateThumb();
}

void CSlider::mfPrepare()
{
    int w = mnWidth;
    mTrack.mfSet("Window", 16, 26, 2, 14, 0, 0, 0, 1);
    mLeftCap.mfSet("Window", 1, 26, 14, 14, 0, 0, 0, 1);
    mRightCap.mfSet("Window", 31, 26, 14, 14, 0, 0, 0, 1);
    mThumbPicture.mfSet("Window", 18, 28, 10, 10, 0, 0, 0, 1);
    SetWndRect(mTrackRect, 14, 0, w - 28, 14);
    SetWndRect(mLeftRect, 0, 0, 14, 14);
    SetWndRect(mRightRect, w - 14, 0, 14, 14);
    // Set before mfUpdateThumb, since the travel is the track length less the thumb's length.
    mThumb[2] = mThumb[3] = 12;
    mfResolvePictures();
    mfUpdateThumb();
    CMessageReceiver::mfPrepare();
}

void CSlider::mfResolvePictures()
{
    mTrack.mfResolve();
    mLeftCap.mfResolve();
    mRightCap.mfResolve();
    mThumbPicture.mfResolve();
}

void CSlider::mfDraw()
{
    if (!mpOwner || !mbVisible)
        return;
    mfPulse();
    mpOwner->mfDrawChildPictureIn(this, mTrackRect, &mTrack);
    mpOwner->mfDrawChildPictureIn(this, mLeftRect, &mLeftCap);
    mpOwner->mfDrawChildPictureIn(this, mRightRect, &mRightCap);
    // The pulse is applied to a copy, so the stored picture keeps its full alpha.
    SWndPicture thumb = mThumbPicture;
    thumb.mColor.a = mbHovered ? mPulse : 1.0f;
    mpOwner->mfDrawChildPicture(this, mThumb[0] + 2, mThumb[1] + 2, &thumb);
    CMessageReceiver::mfDraw();
}

// --- vertical bar of a list or of the console text ---

CVScrollBar::CVScrollBar(CMessageReceiver* owner, WndScrollFunc scroll, bool strip) : CScrollBar(BAR_VERTICAL)
{
    mpRowOwner = owner;
    mpfnScroll = scroll;
    mbStrip = strip;
}

void CVScrollBar::mfSetSize(int, int h)
{
    // The given width is ignored: the bar is 14 wide whatever the caller asks.
    CMessageReceiver::mfSetSize(14, h);
    mThumb[2] = mThumb[3] = 14;
    mnTrackLengthX = 14;
    mnTrackLengthY = h - 30;
    mnTrackStartX = 0;
    mnTrackStartY = 14;
    // The picture rectangles depend on the height, so each resize prepares them again. At height
    // 130 the track runs 100 from 14.
    mfPrepare();
}

void CVScrollBar::mfPrepare()
{
    int h = mnHeight;
    mStrip.mfSet("White", 0, 0, 16, 16, 1, 1, 1, 1);
    mTrack.mfSet("Window", 46, 41, 14, 2, 0, 0, 0, 1);
    mTopCap.mfSet("Window", 46, 26, 14, 14, 0, 0, 0, 1);
    mBottomCap.mfSet("Window", 46, 56, 14, 14, 0, 0, 0, 1);
    mThumbPicture.mfSet("Window", 18, 28, 10, 10, 0, 0, 0, 1);
    SetWndRect(mStripRect, 0, 0, 14, h);
    SetWndRect(mTrackRect, 0, 14, 14, h - 28);
    SetWndRect(mTopRect, 0, 0, 14, 14);
    SetWndRect(mBottomRect, 0, h - 14, 14, 14);
    mThumb[2] = mThumb[3] = 12;
    mfResolvePictures();
    mfUpdateThumb();
    CMessageReceiver::mfPrepare();
}

void CVScrollBar::mfResolvePictures()
{
    mStrip.mfResolve();
    mTrack.mfResolve();
    mTopCap.mfResolve();
    mBottomCap.mfResolve();
    mThumbPicture.mfResolve();
}

void CVScrollBar::mfDraw()
{
    if (!mpOwner || !mbVisible)
        return;
    mfPulse();
    // Drawn first so that the track, caps and thumb lie over it.
    if (mbStrip)
        mpOwner->mfDrawChildPictureIn(this, mStripRect, &mStrip);
    SWndPicture track = mTrack, top = mTopCap, bottom = mBottomCap;
    if (mbDisabled)
        track.mColor.a = top.mColor.a = bottom.mColor.a = 0.4f;
    mpOwner->mfDrawChildPictureIn(this, mTrackRect, &track);
    mpOwner->mfDrawChildPictureIn(this, mTopRect, &top);
    mpOwner->mfDrawChildPictureIn(this, mBottomRect, &bottom);
    if (!mbDisabled)
    {
        SWndPicture thumb = mThumbPicture;
        thumb.mColor.a = mbHovered ? mPulse : 1.0f;
        mpOwner->mfDrawChildPicture(this, mThumb[0] + 2, mThumb[1] + 2, &thumb);
    }
    CMessageReceiver::mfDraw();
}

void CVScrollBar::mfValueChanged()
{
    if (mpRowOwner && mpfnScroll)
        mpfnScroll(mpRowOwner, mnValue);
}
