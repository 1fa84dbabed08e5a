#pragma once
// STAND-IN until the on-screen console lands: start-up, open state, logo
// and shutdown.
class CConsole
{
public:
    int mbOpen = 0;
    int mbInitialized = 0;

    void mfInit() { mbInitialized = 1; }
    int  mfIsOpen() { return mbOpen == 1; }
    void mfLoadLogo() {}
    void mfShutdown() { mbInitialized = 0; }
};

extern CConsole gConsole;
