/*
 * Declares a tracker input device that is bound at run time to a C-style library, with one
 * function pointer per entry point. An instance serves one kind of tracker, fixed at construction,
 * and holds its own library handle, tracker handle and last record.
 */
#pragma once
// The head and weapon motion trackers, through the tracker library named by
// vr_tracker_dll_name.
#include "System/Win32/InputDevice.h"
#include "Platform/Win32/Win32.h"

enum
{
    TRACKER_HEAD   = 0,
    TRACKER_WEAPON = 1,
};

class CWin32TrackerDriver : public CInputDevice
{
public:
    typedef int (*TrackerInitProc)(int* handle, const char* port);
    typedef int (*TrackerHandleProc)(int handle);
    typedef int (*TrackerSetModeProc)(int handle, int mode, int flag);
    typedef int (*TrackerSetTimeoutProc)(int handle, int milliseconds);
    typedef int (*TrackerReadProc)(int handle, float* record);
    typedef int (*TrackerNetConnectProc)(const char* server);
    typedef int (*TrackerNetDisconnectProc)();

    int     mnKind;
    int     mbConnected = 0;
    HMODULE mhLibrary = nullptr;
    // 0 means no tracker is open; mfRelease tests this before it calls into the library.
    int     mnHandle = 0;
    int     mbNetFunctions = 0;
    TrackerInitProc          fnTrackerInit = nullptr;
    TrackerHandleProc        fnTrackerRelease = nullptr;
    TrackerSetModeProc       fnTrackerSetMode = nullptr;
    TrackerSetTimeoutProc    fnTrackerSetTimeout = nullptr;
    TrackerHandleProc        fnTrackerReset = nullptr;
    TrackerHandleProc        fnTrackerSetZero = nullptr;
    TrackerReadProc          fnTrackerRead = nullptr;
    TrackerNetConnectProc    fnTrackerNetConnect = nullptr;
    TrackerNetDisconnectProc fnTrackerNetDisconnect = nullptr;
    // mfRead takes elements 0, 2 and 4 as angles and leaves the others alone.
    float   mRecord[6] = {};

    explicit CWin32TrackerDriver(int kind);
    ~CWin32TrackerDriver() override;
    int  mfOpen() override;
    void mfClose() override;
    virtual void mfFrame() {}
    virtual void mfRead();

    // Turns 1 after the mode is set in mfOpen, so a successful open of a switched-off tracker
    // still answers 0.
    int  mfIsConnected() const { return mbConnected; }

private:
    int  mfLoadDLL();
    void mfRelease();
};
