#pragma once
// Screen composition: loading screen, centre print, screen update.
class CScreen
{
public:
    char mszCenterString[1024] = {};

    void mfUpdate(int flags);               // flags: 2 console, 8 menu
    void mfCenterPrint(const char* text);
};

extern CScreen gScreen;
