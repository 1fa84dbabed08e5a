#pragma once
// Base of the input devices: empty operations, an open that succeeds.
class CInputDevice
{
public:
    virtual ~CInputDevice() {}
    virtual int  mfOpen() { return 1; }
    virtual void mfClose() {}
};
