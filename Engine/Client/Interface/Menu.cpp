// STAND-IN until the menus land; no window exists yet.
#include "Engine/Client/Interface/Menu.h"
#include <cstdio>

CMenu gMenu;

void CMenu::mfStatusMessage(const char* text)
{
    snprintf(mszStatus, sizeof mszStatus, "%s", text ? text : "");
}

void CMenu::mfConsolePrintf(const char* fmt, ...) {}
