#pragma once
// STAND-IN until the input events land: the queue the window procedure and
// the mouse post into, drained once a frame.

// Event kinds.
enum
{
    EV_KEYDOWN    = 1,   // key, modifier bits
    EV_KEYUP      = 2,   // key
    EV_MOUSEMOVE  = 3,   // x movement, y movement
    EV_BUTTONDOWN = 4,   // x, y, button (0 left, 1 middle, 2 right), modifier bits
    EV_BUTTONUP   = 5,   // x, y, button
};

// Modifier bits.
enum
{
    MOD_SHIFT = 1,
    MOD_CTRL  = 2,
    MOD_ALT   = 4,
};

class CEvent
{
public:
    enum { QUEUE_SIZE = 256 };

    int mnWrite = 0;
    int mnRead = 0;
    int mnKinds[QUEUE_SIZE] = {};
    int mnValues[QUEUE_SIZE][4] = {};

    constexpr CEvent() {}
    virtual ~CEvent() {}

    // A full queue drops the new event; 0 then.
    int  mfPost(int kind, int v0, int v1, int v2, int v3);
    int  mfPending() const { return (mnWrite - mnRead) & (QUEUE_SIZE - 1); }
    // On a dedicated server reads the console window's input line.
    void mfSend();
    void mfClear() { mnWrite = mnRead = 0; }
};

extern CEvent gEvent;

// Last key pressed: set by every key-down to its untranslated code, 0 after a key-up.
extern int gnLastKey;
