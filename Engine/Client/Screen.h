#pragma once
// STAND-IN until the screen lands: the interface mode.

// Interface modes.
enum
{
    IM_GAME    = 0,
    IM_CONSOLE = 1,
    IM_MENU    = 3,
    IM_MOVIE   = 4,
    IM_HUDMENU = 5,
};

extern int gnInterfaceMode;
