// The desktop window.
#include "Engine/Client/Interface/Desktop.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Interface.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Render3D.h"
#include "System/Win32/SystemDriver.h"

// Paints the background, the logo model over it and then whatever CWindow draws. mfResolvePictures
// reads the renderer's device flags to choose between the single picture and the six tiles. That
// choice, kept in mbTiled, steers both the placing in mfSetSize and the painting in mfDraw. Places
// are worked out ahead of drawing, so a change of mbTiled needs another mfSetSize before the next
// frame.
enum { DEVICE_SINGLE_DESKTOP = 0x40 };

CDesktop::CDesktop()
{
    mSingle.mfSet("Desktop", 0, 0, 1024, 1024, 1, 1, 1, 1);
    char name[16];
    for (int k = 0; k < 6; k++)
    {
        snprintf(name, sizeof name, "DesktopTile%d", k + 1);
        float c = k == 0 ? 1.0f : 0.0f;
        mTiles[k].mfSet(name, 0, 0, 256, 256, c, c, c, c);
    }
    mnStyle = WND_STYLE_BACKGROUND;
    mfSetPos(0, 0);
    mfSetSize((int)vid_Width.mValue, (int)vid_Height.mValue);
}

void CDesktop::mfResolvePictures()
{
    if (gpRender)
    {
        CModel* logo = gpRender->mfLoadModel("DeskLogo.nmd", 1);
        mnLogoModel = logo ? logo->mnIndex : 0;
        mbTiled = !(gpRender->mnDeviceFlags & DEVICE_SINGLE_DESKTOP);
        if (mbTiled)
            for (auto& t : mTiles)
                t.mfResolve();
        else
            mSingle.mfResolve();
        // The chosen pictures get their places at once.
        mfSetSize(mnWidth, mnHeight);
    }
    CWindow::mfResolvePictures();
}

void CDesktop::mfSetSize(int w, int h)
{
    // Picture places follow the video mode, while w and h go only to CWindow. At 800x600 a tile is
    // 266x300, and k = 4 falls in column 1, row 1, at (266, 300).
    int W = (int)vid_Width.mValue, H = (int)vid_Height.mValue;
    if (mbTiled)
    {
        int c = W / 3, d = H / 2;
        for (int k = 0; k < 6; k++)
        {
            mTileRects[k][0] = c * (k % 3);
            mTileRects[k][1] = d * (k / 3);
            mTileRects[k][2] = c;
            mTileRects[k][3] = d;
        }
    }
    else
    {
        mSingleRect[0] = mSingleRect[1] = 0;
        mSingleRect[2] = W;
        mSingleRect[3] = H;
    }
    CWindow::mfSetSize(w, h);
}

void CDesktop::mfDraw()
{
    if (!gpRender)
        return;
    gpRender->mfDrawRenderList(0);
    gpRender->mfClearRenderList();
    if (mpDispatcher && mbVisible)
    {
        if (mbTiled)
            for (int k = 0; k < 6; k++)
                mTiles[k].mfDraw(mTileRects[k][0], mTileRects[k][1], mTileRects[k][2], mTileRects[k][3]);
        else
            mSingle.mfDraw(mSingleRect[0], mSingleRect[1], mSingleRect[2], mSingleRect[3]);
    }
    // Draws the list before the model, so that whatever the pictures queued lies beneath the logo.
    gpRender->mfDrawRenderList(0);
    int rect[5] = { 0, 0, mnWidth, mnHeight, 0 };
    // The middle angle wraps within 0 to 359 in whole steps: a clock of 20 gives 400, drawn as 40.
    float angles[3] = { 0, (float)((int)(gpfnWndClock() * 20) % 360), 0 };
    gInterface.mfDrawModelInRect(rect, mnLogoModel, 0.7f, angles);
    CWindow::mfDraw();
}
