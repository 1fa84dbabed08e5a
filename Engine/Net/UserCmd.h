#pragma once
// STAND-IN until the network states land: the user command record.
struct SUCmd
{
    float          time;            // seconds
    short          viewangles[3];   // degrees * 65536 / 360
    signed char    forwardmove;
    signed char    sidemove;
    signed char    upmove;
    unsigned char  pad;
    unsigned short buttons;         // 0x1 attack, 0x2 second button
};
static_assert(sizeof(SUCmd) == 16, "SUCmd is 16 bytes");
