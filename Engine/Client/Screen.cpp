// Screen composition; nothing is drawn yet.
#include "Engine/Client/Screen.h"
#include <cstdio>

CScreen gScreen;

void CScreen::mfUpdate(int flags) {}

void CScreen::mfCenterPrint(const char* text)
{
    snprintf(mszCenterString, sizeof mszCenterString, "%s", text ? text : "");
}

int gnInterfaceMode = IM_GAME;
