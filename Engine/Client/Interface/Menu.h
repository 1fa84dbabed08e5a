#pragma once
// The menus: what the engine core calls of them.
#include "Shared/Export.h"

class CMenu
{
public:
    // Adds a line to the menu console window when it exists (there is none yet).
    void mfConsolePrintf(const char* fmt, ...) NORVA_PRINTF(2, 3);
};

extern CMenu gMenu;
