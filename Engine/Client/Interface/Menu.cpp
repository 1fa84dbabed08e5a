// STAND-IN until the menus land; no window exists yet.
#include "Engine/Client/Interface/Menu.h"

CMenu gMenu;

void CMenu::mfConsolePrintf(const char* fmt, ...) {}
