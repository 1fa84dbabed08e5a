// The framed window.
#include "Engine/Client/Interface/FramedWindow.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Client/Interface/WindowDispatcher.h"

// Draws a window as three stacked pictures, a black backdrop, a light client area and a title bar,
// then the caption, and leaves the rest to CWindow. Preparing sets the pictures up and then lays
// them out. Gaining or losing the focus starts an alpha fade, which every draw moves on by one
// step. A change of size goes through mfSetSize, which keeps pictures, drag rectangles and close
// spot in step with the window.
CFramedWindow::CFramedWindow(int x, int y, int width, int height, const char* caption, bool hasCloseSpot)
{
    mbHasCloseSpot = hasCloseSpot;
    if (hasCloseSpot)
    {
        // Made before the sizing below, because mfSetSize is what places it.
        mpCloseSpot = new CButton(WND_NOTIFY_CLOSE);
        mfAddChild(mpCloseSpot);
    }
    mfSetPos(x, y);
    mfSetCaption(caption);
    // Sized while the window's own minimum holds; the size asked for is the
    // minimum from then on.
    mfSetSize(width, height);
    mnMinWidth = width;
    mnMinHeight = height;
    int client[4] = { 5, 25, 0, 0 };
    mfSetClientOffset(client);
}

void CFramedWindow::mfSetPos(int x, int y)
{
    CWindow::mfSetPos(x, y);
    mDragRectA[0] = mDragRectB[0] = x;
    mDragRectA[1] = mDragRectB[1] = y;
}

void CFramedWindow::mfSetSize(int w, int h)
{
    CWindow::mfSetSize(w, h);
    // The base call may settle on another size than the one asked for, so the layout uses the
    // stored result.
    w = mnWidth;
    h = mnHeight;
    mBackdrop.mnLeft = mBackdrop.mnTop = 0;
    mBackdrop.mnWidth = w;
    mBackdrop.mnHeight = h;
    mTitleRect[0] = mTitleRect[1] = 1;
    mTitleRect[2] = w - 2;
    mTitleRect[3] = 20;
    mBackground.mnLeft = mBackground.mnTop = 0;
    // Drawn at (2, 21), this leaves a border of 2 at the sides and bottom: a 200 by 100 window
    // gets 196 by 77, ending at (198, 98).
    mBackground.mnWidth = w - 4;
    mBackground.mnHeight = h - 23;
    mDragRectA[2] = mDragRectB[2] = w;
    mDragRectA[3] = mDragRectB[3] = 20;
    if (mpCloseSpot)
        mpCloseSpot->mfSetPos(w - mpCloseSpot->mnWidth - 5 - 1, -25);
}

void CFramedWindow::mfSetPictures()
{
    mTitle.mfSet("Window", 40, 126, 88, 2, 74 / 255.0f, 159 / 255.0f, 197 / 255.0f, 1);
    mBackdrop.mfSet("White", 0, 0, mnWidth, mnHeight, 0, 0, 0, 1);
    mBackdropPos[0] = mBackdropPos[1] = 0;
    float grey = 231 / 255.0f;
    mBackground.mfSet("WindowBackground", 0, 0, mnWidth - 4, mnHeight - 23, grey, grey, grey, 1);
    mBackgroundPos[0] = 2;
    mBackgroundPos[1] = 21;
    mTitle.mfResolve();
    mBackdrop.mfResolve();
    mBackground.mfResolve();
}

void CFramedWindow::mfPrepare()
{
    mfSetPictures();
    mfSetSize(mnWidth, mnHeight);
    CWindow::mfPrepare();
}

void CFramedWindow::mfResolvePictures()
{
    mTitle.mfResolve();
    mBackdrop.mfResolve();
    mBackground.mfResolve();
    CWindow::mfResolvePictures();
}

void CFramedWindow::mfFadeStep()
{
    if (mnStyle & WND_STYLE_BACKGROUND || mnFadeStep >= 10)
        return;
    mnFadeStep++;
    // A fade from 0.5 to 1 shows 0.55 after the first step and 0.75 after the fifth.
    float f = mnFadeStep * 0.1f;
    mTitle.mColor.a = mTitleStart + (mTitleTarget - mTitleStart) * f;
    mBackdrop.mColor.a = mBackdropStart + (mBackdropTarget - mBackdropStart) * f;
    mBackground.mColor.a = mBackgroundStart + (mBackgroundTarget - mBackgroundStart) * f;
    if (mnFadeStep == 10)
    {
        // The exact targets are stored at the end, so no rounding from the multiplication stays in
        // the alphas.
        mTitle.mColor.a = mTitleTarget;
        mBackdrop.mColor.a = mBackdropTarget;
        mBackground.mColor.a = mBackgroundTarget;
    }
}

// The title and the client area fade between the two alphas; the black
// backdrop stays opaque, so that what lies behind never shows through a
// window that fades in or has lost the focus.
void CFramedWindow::mfStartFade(float start, float target)
{
    if (mnStyle & WND_STYLE_BACKGROUND)
        return;
    // A fade begins at the given start alpha, not at the current one, even when it interrupts
    // another.
    mnFadeStep = 0;
    mTitleStart = mBackgroundStart = start;
    mTitleTarget = mBackgroundTarget = target;
    mBackdropStart = mBackdropTarget = 1;
}

void CFramedWindow::mfDraw()
{
    if (!mpDispatcher)
        return;
    mfFadeStep();
    int x = mnX, y = mnY;
    mBackdrop.mfDraw(x + mBackdropPos[0], y + mBackdropPos[1], mBackdrop.mnWidth, mBackdrop.mnHeight);
    mBackground.mfDraw(x + mBackgroundPos[0], y + mBackgroundPos[1], mBackground.mnWidth, mBackground.mnHeight);
    mTitle.mfDraw(x + mTitleRect[0], y + mTitleRect[1], mTitleRect[2], mTitleRect[3]);
    mfDrawCaption();
    CWindow::mfDraw();
}

void CFramedWindow::mfDrawCaption()
{
    if (!mpDispatcher)
        return;
    // The same value serves as colour and alpha, so an inactive caption is both greyer and more
    // transparent.
    float c = mbActive ? 1.0f : 0.6f;
    SRGBA color = { c, c, c, c };
    mpDispatcher->mfPrint(mnIndex, 5, 5, &color, mszCaption, nullptr, 3, true, 1, 1);
}

void CFramedWindow::mfActivate()
{
    CWindow::mfActivate();
    mfStartFade(0.5f, 1);
}

void CFramedWindow::mfDeactivate()
{
    CWindow::mfDeactivate();
    mfStartFade(1, 0.5f);
}
