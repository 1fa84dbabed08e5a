#pragma once
// The application object: start-up, devices, the frame, game errors and shutdown.
#include "System/Win32/Win32SystemDriver.h"
#include <cstdio>

class CMallocWindows;
class CVariable;

class CRealNorvaApp : public CWin32SystemDriver
{
public:
    int    mbInitialized = 0;       // start-up finished
    double mdFrameStep = 0;         // seconds
    double mdGameTime = 0;
    double mdRealTime = 0;          // sum of every elapsed time handed in
    double mdLastFrameTime = 0;
    int    mnFrameCount = 0;

    CRealNorvaApp();
    ~CRealNorvaApp() override;
    int  mfInitialize(int argc, char** argv) override;
    int  mfCreateKeyboard() override;
    int  mfReadInputDevice() override;
    int  mfOpenDevices(int argc, char** argv, const char* title) override;
    void mfCloseDevices() override;
    void mfNextFrame(double elapsed) override;
    double mfFrameDueIn(double pending) override;

    void mfError(const char* text, int code);
    void mfShutdownServer(int flag);
    void mfClearMemory(int flags);
    void mfSetLocalState();
    void mfReadServerOptions();
    void mfExecStartUp();
    void mfLoadBindings();
    int  mfOpenRenderDriver(int argc, char** argv, const char* title, void (*callback)() = nullptr);
    void mfCloseRenderLibrary();
    int  mfOpenInputDevices();

    // The frame's parts.
    int  mfFrameGate(double elapsed);
    double mfFrameInterval() const;
    void mfUpdateGameLog();
    void mfCheckVideoMode();

private:
    int    mnArgc = 0;
    char** mpArgv = nullptr;
};

extern CRealNorvaApp* gpApp;
extern int gnDedicated;     // 1 with -dedicated
extern int gnInError;       // CRealNorvaApp::mfError is running
extern int gbResourcesKept; // the renderer kept its resources at the last clearing
extern int gbSqrtTablesBuilt;
extern int gnMaxClients;

// The engine clock block; the render drivers get the address of its current time.
struct SHostState
{
    int             mnFrameNumber;          // the frame counter at the start of the frame
    float           mflCurTime;             // the real time at the start of the frame
    double          mdFrameTimeAfterServer; // the step, set after the server stage
    double          mdFrameTime;            // the step, set at the start of the frame
    FILE*           mpGameLog;              // "Game.log", null while closed
    CMallocWindows* mpMalloc;
};
extern SHostState gHostState;

// The application's console variables.
extern CVariable cv_maxFPS, cv_Rate, cv_Snaps, cv_FilterTime, cv_ShowActivate, cv_ShowTrace, cv_Log,
                 cv_FragLimit, cv_CaptureLimit, cv_TimeLimit, cv_TeamPlay, cv_NoExit, cv_Skill,
                 cv_PointsOfVictory, cv_Developer, cv_fpu_precision, cv_Pausable, cv_temp1,
                 cv_write_orgs, cv_Intro_played;

// The application's console commands.
void RegisterAppCommands();
