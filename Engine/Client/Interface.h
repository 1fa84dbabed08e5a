#pragma once
// STAND-IN until the HUD lands: start-up and the media reload.
class CInterface
{
public:
    void mfInit() {}
    void mfLoadMedia() {}
};

extern CInterface gInterface;
