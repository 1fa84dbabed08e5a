#pragma once
// The window of every menu screen and message box: black backdrop, light
// client area, coloured title bar with the caption, an optional close spot,
// and a ten-frame fade of its pictures when it gains or loses the focus.
#include "Engine/Client/Interface/Window.h"

class CButton;

class CFramedWindow : public CWindow
{
public:
    SWndPicture mTitle;
    int   mTitleRect[4];
    float mTitleTarget, mTitleStart;
    SWndPicture mBackdrop;
    int   mBackdropPos[2];
    float mBackdropTarget, mBackdropStart;
    SWndPicture mBackground;
    int   mBackgroundPos[2];
    float mBackgroundTarget, mBackgroundStart;
    CButton* mpCloseSpot;
    int   mnFadeStep;
    uint8_t mbHasCloseSpot;

    CFramedWindow(int x, int y, int width, int height, const char* caption, bool hasCloseSpot);
    void mfSetPos(int x, int y) override;
    void mfSetSize(int w, int h) override;
    void mfPrepare() override;
    void mfResolvePictures() override;
    void mfDraw() override;
    void mfDrawCaption() override;
    void mfActivate() override;
    void mfDeactivate() override;

private:
    void mfSetPictures();
    void mfStartFade(float start, float target);
    void mfFadeStep();
};
