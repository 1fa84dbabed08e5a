#pragma once
// The DirectInput mouse: buffered relative movement and buttons, acquired
// while the main window is active.
#include "System/Win32/InputMouse.h"
#include "System/Win32/DirectX/DirectInput.h"

class CInputMouseDI : public CInputMouse
{
public:
    CDirectInputLib    mLib;
    CDirectInputDevice mMouse;
    int                mbAcquired = 0;

    ~CInputMouseDI() override;
    int  mfOpen() override;
    void mfClose() override;
    void mfFrame() override;
    void mfRead() override;
    void mfAcquire() override;
    int  mfGetKind() override { return MOUSE_DIRECTINPUT; }
    void mfUnacquire() override;

protected:
    // The system mouse device with its data format, cooperative level and
    // buffer size. Failures print prefix, then the failure text.
    int mfCreateMouse(int announce, const char* prefix);
};
