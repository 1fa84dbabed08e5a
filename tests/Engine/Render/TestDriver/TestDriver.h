#pragma once
// The render object of the test driver. The tests read its fields through
// gpRender; its operations live in the driver library, and the device slots
// it does not write are the stub's.
#include "Engine/App/EngineServices.h"
#include "StubRender.h"

enum { TD_PATH = 128 };

class CRender3DTest : public CStubRender
{
public:
    SEngineServices mSeen;              // the record as the constructor found it
    char  mszSeenDevice[TD_PATH];       // the render-device text at construction
    char  mszTitle[TD_PATH];            // title given to mfOpen
    int   mbFailOpen = 0;
    int   mnCloseCalls = 0;
    void* mpZeroBlock = nullptr;        // operator new(0) during construction

    CRender3DTest();
    ~CRender3DTest() override;

    int         mfOpen(const char* title) override;
    void        mfClose(int flag) override;
    const char* mfGetDeviceName() override;
    int         mfSetDeviceName(const char* name) override;
    int         mfSetDepthRange(int flag) override;
};

// What the window handle becomes when the test driver opens.
#define TD_WINDOW ((HWND)0x5eed)
