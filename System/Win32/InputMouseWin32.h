#pragma once
// The plain Win32 mouse: reads the cursor and keeps it captured in the main
// window while the game has it.
#include "System/Win32/InputMouse.h"
#include "Platform/Win32/Window.h"

class CInputMouseWin32 : public CInputMouse
{
public:
    int   mbInitialized = 0;
    int   mbParamsSaved = 0;
    int   mbParamsChanged = 0;
    int   mnSavedParams[3] = {};
    int   mnCaptureParams[3] = { 0, 0, 1 };
    RECT  mClip = {};
    POINT mLast = {};
    POINT mCentre = {};
    POINT mReported = {};
    POINT mPrevRaw = {};
    POINT mPending = {};
    int   mbCaptured = 0;

    CInputMouseWin32();
    ~CInputMouseWin32() override;

    int  mfOpen() override;
    void mfClose() override;
    void mfFrame() override;
    void mfRead() override;
    void mfEndFrame() override;
    void mfAcquire() override {}
    int  mfGetKind() override { return MOUSE_WIN32; }
    void mfUnacquire() override {}

    void mfCapture();
    void mfRelease();
};

class CVariable;
extern CVariable in_initmouse, m_filter;
