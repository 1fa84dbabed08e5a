// Screen composition; of the layers only the console is drawn yet.
#include "Engine/Client/Screen.h"
#include "Engine/App/Console.h"
#include "RenderDll/Common/Render3D.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>

CScreen gScreen;
int gnInterfaceMode = IM_GAME;
int gnTextX = 0, gnTextY = 0;

void CScreen::mfUpdate(int flags)
{
    if (!gpRender || !gpRender->mfIsOpen())
        return;
    if (!mfBeginFrame(0))
        return;
    try
    {
        if (flags & 2)
            gConsole.mfDraw();
    }
    catch (...)
    {
        mbInFrame = 0;
        throw;
    }
    mfEndFrame();
}

void CScreen::mfCenterPrint(const char* text)
{
    snprintf(mszCenterString, sizeof mszCenterString, "%s", text ? text : "");
}

void CScreen::mfDrawLoadingScreen(const char* text, int line, int, int, int)
{
    if (!text)
    {
        memset(mszLoading, 0, sizeof mszLoading);
        mbLoading = 1;
        return;
    }
    if (line >= 0 && line < 16)
        snprintf(mszLoading[line], sizeof mszLoading[line], "%s", text);
    mbLoading = 1;
}

int CScreen::mfBeginFrame(float offset)
{
    if (mbInFrame)
        return 0;
    mbInFrame = 1;
    float now = gpSystem ? gpSystem->mfMilliseconds() / 1000.0f : 0.0f;
    if (!gpRender->mfLock(0, offset, now, 0))
    {
        mbInFrame = 0;
        return 0;
    }
    gConsole.mfBeginFrame();
    return 1;
}

void CScreen::mfEndFrame()
{
    gConsole.mfEndFrame();
    gpRender->mfUnLock();
    mbInFrame = 0;
}
