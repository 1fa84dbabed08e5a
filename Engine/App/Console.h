#pragma once
// STAND-IN until the on-screen console lands: start-up, open state, key
// input, logo and shutdown. Keys it gets are kept in its input line.
class CConsole
{
public:
    int  mbOpen = 0;
    int  mbInitialized = 0;
    char mszInput[512] = {};
    int  mnInput = 0;

    void mfInit() { mbInitialized = 1; }
    int  mfIsOpen() { return mbOpen == 1; }
    void mfOpen() { mbOpen = 1; }
    void mfClose() { mbOpen = 0; }
    int  mfKey(int key)
    {
        if (key < 32 || key > 126 || mnInput >= 511)
            return 0;
        mszInput[mnInput++] = (char)key;
        mszInput[mnInput] = 0;
        return 1;
    }
    void mfLoadLogo() {}
    void mfShutdown() { mbInitialized = 0; }
};

extern CConsole gConsole;
