#pragma once
// The application object: start-up, game errors and shutdown.
#include "System/Win32/Win32SystemDriver.h"

class CRealNorvaApp : public CWin32SystemDriver
{
public:
    int mbInitialized = 0;  // start-up finished

    CRealNorvaApp();
    ~CRealNorvaApp() override;
    int  mfInitialize(int argc, char** argv) override;

    void mfError(const char* text, int code);
    void mfShutdownServer(int flag);
    void mfReadServerOptions();

private:
    int    mnArgc = 0;
    char** mpArgv = nullptr;
};

extern CRealNorvaApp* gpApp;
extern int gnDedicated;     // 1 with -dedicated
extern int gnInError;       // CRealNorvaApp::mfError is running
extern int gnMaxClients;
