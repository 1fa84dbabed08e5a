#pragma once
// The keyboard driver: key messages become key events.
#include "System/Win32/InputDevice.h"

class CInputKeyboard : public CInputDevice
{
public:
    CInputKeyboard();
    ~CInputKeyboard() override;
    int  mfOpen() override { return 1; }
    void mfClose() override {}
    // Empties the queue and clears the held flag of the bindings.
    virtual void mfReset();

    void mfKeyDown(int key, int shift, int alt, int ctrl);
    void mfKeyUp(int key);
};
