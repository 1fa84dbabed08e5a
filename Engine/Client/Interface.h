#pragma once
// The HUD: status panel, crosshair, intermission text, demo status and the
// connection warning drawn over the 3D view, and the key queue the HUD's
// own line and menus read while they hold the keyboard.

struct SRGBA;
struct SEffector;

class CInterface
{
public:
    int   mbReady = 0;             // the media are loaded
    int   mHudPic = 0;             // the HUD sheet
    int   mbShowScores = 0;        // the score key is held
    int   mLastKey = 0;            // last key pressed in play, cleared every frame
    int   mbReserved = 0;
    int   mbChatWanted = 0, mbChatTeam = 0, mbJoinWanted = 0, mbCommandWanted = 0;
    SEffector* mEventIcon = nullptr; // icon of the last pickup, null none
    float mEventIconTime = 0;
    float mCrossScale = 1.0f;      // crosshair pulse, 0.5 .. 1.0
    unsigned char mKeyDown[256] = {};
    unsigned char mKeyHit[256] = {};
    int   mKeyQueue[256] = {};
    int   mKeyQueueCount = 0;
    int   mbCommandOpen = 0;
    int   mbTauntWanted = 0, mbTauntShown = 0;

    void mfInit();
    void mfLoadMedia();
    void mfShowScores(int down) { mbShowScores = down; }
    void mfDraw();
    void mfNewGame() { mbShowScores = 0; }

    // Digits with the large glyphs; mode 2 right-aligns at x.
    void mfPrintfAt(int x, int y, int mode, const SRGBA* colour, const char* format, ...);
    // The same with the small glyphs.
    void mfPrintfAt(int x, int y, int mode, const SRGBA* colour, int small, const char* format, ...);

    // The portrait picture of a body model's name, -1 none.
    int  mfPortraitForModel(const char* name);
    // One strip chart: count samples (255 the bottom line) from x 0.
    void mfDrawGraph(int W, int H, const unsigned char* samples, int top, float scale, int count, int style,
                     const char* label, const SRGBA* colour);
    // Releases the keys and closes the command menu.
    void mfCloseCommandMenu();

    // Key capture.
    void mfKeyDown(int key, int shift);
    void mfKeyUp(int key, int unused = 0);
    void mfGrabKeys();
    void mfReleaseKeys();
    int  mfTakeKey(int key);
    int  mfKeyChar(int key) const;
    void mfApplyKeyEvents();

    // Renders a model of the render driver's table into a screen rectangle
    // {x, y, w, h, extra}, scaled down by scale and turned by angles; what
    // it was asked last is kept (the menus' checks read it).
    int   mnModelInRectCalls = 0;
    int   mLastModelRect[5] = {};
    int   mnLastModel = 0;
    float mLastModelScale = 0;
    float mLastModelAngles[3] = {};
    void mfDrawModelInRect(const int* rect, int model, float scale, const float* angles);
};

extern CInterface gInterface;

// The HUD's clock sources: the processor clock (blink, frame rate) and a
// hook tests step by hand.
extern double (*gpfnHudClock)();
