#pragma once
// STAND-IN until the HUD lands: the state the engine core reads and writes,
// and its key handlers, which keep the last key they got.
struct SEffector;

class CInterface
{
public:
    SEffector* mEventIcon = nullptr;   // icon of the last pickup
    int   mbZoom = 0;          // zoomed in
    float mZoomTime = 0;       // time of the last zoom change
    int   mbShowScores = 0;    // the scoreboard is shown
    int   mbNumberedMenu = 0;  // a numbered menu holds the keys 1-9
    int   mnLastKey = 0;       // last key pressed in the game
    int   mnKeyDown = 0, mnKeyUp = 0;

    void mfInit() {}
    void mfLoadMedia() {}
    void mfDraw() {}
    void mfNewGame() {}
    void mfKeyDown(int key, int modifiers) { mnKeyDown = key; }
    void mfKeyUp(int key, int) { mnKeyUp = key; }

    // Renders a model into a screen rectangle {x, y, w, h, extra}; the
    // stand-in keeps what it got last and counts the calls.
    int   mnModelInRectCalls = 0;
    int   mLastModelRect[5] = {};
    int   mnLastModel = 0;
    float mLastModelScale = 0;
    float mLastModelAngles[3] = {};
    void mfDrawModelInRect(const int* rect, int model, float scale, const float* angles)
    {
        mnModelInRectCalls++;
        for (int k = 0; k < 5; k++)
            mLastModelRect[k] = rect[k];
        mnLastModel = model;
        mLastModelScale = scale;
        for (int k = 0; k < 3; k++)
            mLastModelAngles[k] = angles[k];
    }
};

extern CInterface gInterface;
