#pragma once
// STAND-IN until the sound front end lands: start-up, close, stop and block.
class CSound
{
public:
    int mbBlocked = 0;

    int  mfInit() { return 0; }
    void mfClose() {}
    void mfStop(int channel, int object, int mask, int flags) {}
    void mfBlock(int flag) { mbBlocked = flag; }
};

extern CSound gSound;
