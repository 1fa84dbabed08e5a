// Screen composition; nothing is drawn yet.
#include "Engine/Client/Screen.h"
#include <cstdio>
#include <cstring>

CScreen gScreen;
int gnInterfaceMode = IM_GAME;

void CScreen::mfUpdate(int flags) {}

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
