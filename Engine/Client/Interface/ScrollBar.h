#pragma once
// Bars: one class holds an integer value in a range and moves a thumb along
// a track. The slider is its horizontal form on the settings screens; the
// vertical form scrolls the rows of lists and of the console text.
#include "Engine/Client/Interface/Window.h"

typedef void (*WndValueFunc)(CMessageReceiver* self);
// A list or console text shown from row `first`.
typedef void (*WndScrollFunc)(CMessageReceiver* owner, int first);

enum
{
    BAR_HORIZONTAL = 1,
    BAR_VERTICAL = 2,
};

class CScrollBar : public CControl
{
public:
    int     mnOrientation;
    int     mThumb[4];
    int     mnMin, mnMax, mnValue;
    uint8_t mbProportional;
    int     mnPage;
    uint8_t mbDragging;
    int     mnDragX, mnDragY;
    uint8_t mbHovered;
    int     mnTrackLengthX, mnTrackLengthY;
    int     mnTrackStartX, mnTrackStartY;
    WndValueFunc mpfnOnChange;

    explicit CScrollBar(int orientation);

    void mfSetSize(int w, int h) override;
    void mfMouseMove(int x, int y) override;
    void mfMouseDown(int x, int y, int button) override;
    void mfMouseUp(int x, int y, int button) override;
    void mfMouseLeave() override;

    void mfSetRange(int a, int b);
    // Out of the range or unchanged: nothing happens.
    void mfSetValue(int v);
    int  mfGetValue() const { return mnValue; }
    void mfSetPage(int n);
    void mfSetProportional(bool on);
    void mfUpdateThumb();

protected:
    // Lists and the console text move their rows before onChange.
    virtual void mfValueChanged() {}
};

class CSlider : public CScrollBar
{
public:
    SWndPicture mTrack, mLeftCap, mRightCap, mThumbPicture;
    int mTrackRect[4], mLeftRect[4], mRightRect[4];

    CSlider(int x, int y, int width, int range);
    void mfPrepare() override;
    void mfResolvePictures() override;
    void mfDraw() override;
};

// The vertical bar of a list or of the console text. The window owns it as a
// child; its owner only points at it and clears the bar's pointer back when
// it goes.
class CVScrollBar : public CScrollBar
{
public:
    SWndPicture mStrip, mTrack, mTopCap, mBottomCap, mThumbPicture;
    int mStripRect[4], mTrackRect[4], mTopRect[4], mBottomRect[4];
    uint8_t mbStrip;        // the list box's white strip under the bar
    uint8_t mbDisabled;     // the console's: faint, no thumb
    CMessageReceiver* mpRowOwner;
    WndScrollFunc     mpfnScroll;

    CVScrollBar(CMessageReceiver* owner, WndScrollFunc scroll, bool strip);
    void mfSetSize(int w, int h) override;
    void mfPrepare() override;
    void mfResolvePictures() override;
    void mfDraw() override;

protected:
    void mfValueChanged() override;
};

void SetWndRect(int* r, int x, int y, int w, int h);
