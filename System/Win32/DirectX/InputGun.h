#pragma once
// The ACT LABS GS light gun: a DirectInput game controller driven through
// the vendor library, with the system mouse beside it.
#include "System/Win32/DirectX/InputMouseDI.h"

class CInputGun : public CInputMouseDI
{
public:
    CDirectInputDevice mGun;
    HMODULE            mhGSLib = nullptr;       // "ActGSDev.DLL"
    int                mbReady = 0;
    int                mbGunPresent[2] = {};
    int                mbButtonHeld[2][2] = {};
    int                mnHandheldMode = 0;

    ~CInputGun() override;
    int  mfOpen() override;
    void mfClose() override;
    void mfRead() override;
    int  mfGetKind() override { return MOUSE_GUN; }

    void mfSetCalibrationMode(int gun, int mode);

private:
    int mfLoadLibrary();
};
