#pragma once
// The desktop behind every menu: one large picture or six tiles, depending
// on the render driver, with the turning logo model over it.
#include "Engine/Client/Interface/Window.h"

class CDesktop : public CWindow
{
public:
    SWndPicture mSingle;
    SWndPicture mTiles[6];
    int mSingleRect[4];
    int mTileRects[6][4];
    int mbTiled;
    int mnLogoModel;

    CDesktop();
    void mfResolvePictures() override;
    void mfSetSize(int w, int h) override;
    void mfDraw() override;
};
