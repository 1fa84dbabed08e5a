#pragma once
// STAND-IN until the HUD lands: start-up, the media reload, its key
// handlers and the flags the input dispatch reads and writes. The handlers
// keep the last key they got.
class CInterface
{
public:
    int mbShowScores = 0;    // the scoreboard is shown
    int mbNumberedMenu = 0;  // a numbered menu holds the keys 1-9
    int mnLastKey = 0;       // last key pressed in the game
    int mnKeyDown = 0, mnKeyUp = 0;

    void mfInit() {}
    void mfLoadMedia() {}
    void mfKeyDown(int key, int modifiers) { mnKeyDown = key; }
    void mfKeyUp(int key, int) { mnKeyUp = key; }
};

extern CInterface gInterface;
