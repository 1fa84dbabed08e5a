#pragma once
// STAND-IN until the input devices land: the keyboard driver, the device
// base, the mouse base with its posting, the joystick and the trackers.
#include "System/Win32/Event.h"

class CInputDevice
{
public:
    virtual ~CInputDevice() {}
    virtual int  mfOpen() { return 1; }
    virtual void mfClose() {}
};

class CInputKeyboard
{
public:
    virtual ~CInputKeyboard() {}
    virtual int  mfOpen() { return 1; }
    virtual void mfClose() {}
    virtual void mfReset() { gEvent.mfClear(); }

    void mfKeyDown(int key, int shift, int alt, int ctrl);
    void mfKeyUp(int key);
};

class CInputMouse
{
public:
    virtual ~CInputMouse() {}
    virtual int  mfOpen() { return 1; }
    virtual void mfClose() {}
    virtual void mfFrame() {}
    virtual void mfRead() {}
    virtual void mfEndFrame() {}
    virtual void mfAcquire() {}
    virtual int  mfGetKind() { return 0; }
    virtual void mfUnacquire() {}

    static void mfPostMove(int x, int y);
    static void mfPostButtonDown(int button, int x, int y, int shift, int alt, int ctrl);
    static void mfPostButtonUp(int button, int x, int y);
};

class CInputJoystick
{
public:
    virtual ~CInputJoystick() {}
    virtual int  mfOpen() { return 1; }
    virtual void mfClose() {}
    virtual void mfMove(void* cmd) {}
    virtual void mfRead() {}
};

class CWin32TrackerDriver
{
public:
    int mnKind;     // 0 head, 1 weapon

    explicit CWin32TrackerDriver(int kind) : mnKind(kind) {}
    virtual ~CWin32TrackerDriver() {}
    virtual int  mfOpen() { return 1; }
    virtual void mfClose() {}
    virtual void mfNothing() {}
    virtual void mfRead() {}
};
