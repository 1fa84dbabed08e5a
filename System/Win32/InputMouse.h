#pragma once
// Base of the mouse devices, and the posting of mouse and gun events.
#include "System/Win32/InputDevice.h"

// Mouse device kinds.
enum
{
    MOUSE_WIN32       = 1,
    MOUSE_DIRECTINPUT = 2,
    MOUSE_GUN         = 3,
};

class CInputMouse : public CInputDevice
{
public:
    int  mfOpen() override { return 1; }
    void mfClose() override {}
    virtual void mfFrame() {}
    virtual void mfRead() {}
    virtual void mfEndFrame() {}
    virtual void mfAcquire() {}
    virtual int  mfGetKind() { return 0; }
    virtual void mfUnacquire() {}

    static void mfPostMove(int x, int y);
    static void mfPostButtonDown(int button, int x, int y, int shift, int alt, int ctrl);
    static void mfPostButtonUp(int button, int x, int y);
    static void mfPostGunDown(int button, int x, int y, int shift, int alt, int ctrl);
    static void mfPostGunUp(int button, int x, int y);
};
