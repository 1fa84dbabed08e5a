/*
 * Reads a motion tracker through function pointers looked up in a DLL that a variable names.
 * mfOpen loads the library, opens the port for the tracker's kind and sets its mode; after that
 * mbConnected lets mfRead copy angles into the client's input. mfRelease undoes this for both
 * mfClose and the destructor. The variables are shared between instances, so a side table
 * remembers which instance registered which.
 */
#include "System/Win32/Win32TrackerDriver.h"
#include "System/Win32/SystemDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Platform/Win32/Library.h"

static CVariable vr_InitTracker              = { "vr_InitTracker", "0", 0 };
static CVariable vr_WeaponTracker            = { "vr_WeaponTracker", "0", 0 };
static CVariable vr_tracker_dll_name         = { "vr_tracker_dll_name", "Interrack", 0 };
static CVariable vr_tracker_server_name      = { "vr_tracker_server_name", "InterSrv", 0 };
static CVariable vr_tracker_head_port_name   = { "vr_tracker_head_port_name", "COM1", 0 };
static CVariable vr_tracker_weapon_port_name = { "vr_tracker_weapon_port_name", "COM2", 0 };

static CVariable* const gTrackerVars[] =
{
    &vr_InitTracker, &vr_WeaponTracker, &vr_tracker_dll_name, &vr_tracker_server_name,
    &vr_tracker_head_port_name, &vr_tracker_weapon_port_name,
};
enum { TRACKER_VARS = sizeof gTrackerVars / sizeof gTrackerVars[0] };
// Which tracker registered each variable (null: none).
static CWin32TrackerDriver* gpRegisteredBy[TRACKER_VARS];

// Registers just the variables that are not registered yet and notes itself as their owner, so a
// second tracker can be built without registering them twice.
CWin32TrackerDriver::CWin32TrackerDriver(int kind) : mnKind(kind)
{
    for (int i = 0; i < TRACKER_VARS; i++)
        if (!gTrackerVars[i]->mfIsRegistered())
        {
            gTrackerVars[i]->mfRegister();
            gpRegisteredBy[i] = this;
        }
}

CWin32TrackerDriver::~CWin32TrackerDriver()
{
    mfRelease();
    for (int i = 0; i < TRACKER_VARS; i++)
        if (gpRegisteredBy[i] == this)
        {
            gTrackerVars[i]->mfUnregister();
            gpRegisteredBy[i] = nullptr;
        }
}

int CWin32TrackerDriver::mfLoadDLL()
{
    // An already loaded library keeps its function pointers, so opening again does not load it a
    // second time.
    if (mhLibrary)
        return 1;
    mhLibrary = LoadLibraryA(vr_tracker_dll_name.mpString);
    if (!mhLibrary)
    {
        gpSystem->mfPrintf(5, "CWin32TrackerDriver::mfLoadDLL() - Error");
        return 0;
    }
    fnTrackerInit = (TrackerInitProc)(void*)GetProcAddress(mhLibrary, "TrackerInit");
    fnTrackerRelease = (TrackerHandleProc)(void*)GetProcAddress(mhLibrary, "TrackerRelease");
    fnTrackerSetMode = (TrackerSetModeProc)(void*)GetProcAddress(mhLibrary, "TrackerSetMode");
    fnTrackerSetTimeout = (TrackerSetTimeoutProc)(void*)GetProcAddress(mhLibrary, "TrackerSetTimeout");
    fnTrackerReset = (TrackerHandleProc)(void*)GetProcAddress(mhLibrary, "TrackerReset");
    fnTrackerSetZero = (TrackerHandleProc)(void*)GetProcAddress(mhLibrary, "TrackerSetZero");
    fnTrackerRead = (TrackerReadProc)(void*)GetProcAddress(mhLibrary, "TrackerRead");
    fnTrackerNetConnect = (TrackerNetConnectProc)(void*)GetProcAddress(mhLibrary, "TrackerNetConnect");
    fnTrackerNetDisconnect = (TrackerNetDisconnectProc)(void*)GetProcAddress(mhLibrary, "TrackerNetDisconnect");
    // The two network entry points are optional: without them the load still succeeds, while a
    // missing one of the other seven fails it.
    mbNetFunctions = fnTrackerNetConnect && fnTrackerNetDisconnect;
    if (!fnTrackerInit || !fnTrackerRelease || !fnTrackerSetMode || !fnTrackerSetTimeout ||
        !fnTrackerReset || !fnTrackerSetZero || !fnTrackerRead)
    {
        gpSystem->mfPrintf(5, "CWin32TrackerDriver::mfLoadDLL() - GetProcAddress(), Error");
        if (!FreeLibrary(mhLibrary))
            gpSystem->mfPrintf(5, "CWin32TrackerDriver::mfLoadDLL() - FreeLibrary, Error");
        // With the handle null, mfRelease does not free the library again and a later open starts
        // a fresh load.
        mhLibrary = nullptr;
        return 0;
    }
    return 1;
}

int CWin32TrackerDriver::mfOpen()
{
    mbConnected = 0;
    // A tracker that is switched off counts as a successful open; mbConnected stays 0, so mfRead
    // does nothing.
    if (!vr_InitTracker.mnValue)
        return 1;
    gpSystem->mfPrintf(4, "Init Tracker driver...\n");
    if (!mfLoadDLL())
        return 0;
    const char* port = mnKind == TRACKER_WEAPON ? vr_tracker_weapon_port_name.mpString
                                                : vr_tracker_head_port_name.mpString;
    int handle = 0;
    if (fnTrackerInit(&handle, port) != 0 || !handle)
        return 0;
    // Stored before the mode is set, so that mfRelease can still give the handle back when setting
    // the mode fails.
    mnHandle = handle;
    // The mode is tried twice; the open fails if both calls return nonzero.
    if (fnTrackerSetMode(mnHandle, 1, 1) != 0 && fnTrackerSetMode(mnHandle, 1, 1) != 0)
        return 0;
    mbConnected = 1;
    return 1;
}

void CWin32TrackerDriver::mfRead()
{
    if (!mbConnected)
        return;
    // After two failed reads the angles of the last good read stay in place.
    if (fnTrackerRead(mnHandle, mRecord) != 0 && fnTrackerRead(mnHandle, mRecord) != 0)
        return;
    float* angles = mnKind == TRACKER_WEAPON ? gClient.mInput.mViewAngles : gClient.mInput.mTrackerAngles;
    // A record starting 10, 0, 5, 0, 3 gives the angles -5, 10, -3.
    angles[0] = -mRecord[2];
    angles[1] = mRecord[0];
    angles[2] = -mRecord[4];
}

void CWin32TrackerDriver::mfRelease()
{
    // The handle must be released before FreeLibrary, because the release function lives in that
    // library.
    if (mnHandle && fnTrackerRelease)
    {
        int r = fnTrackerRelease(mnHandle);
        if (r)
            gpSystem->mfPrintf(5, "fnTrackerRelease() returned %i\n", r);
    }
    if (mhLibrary && !FreeLibrary(mhLibrary))
        gpSystem->mfPrintf(5, "CWin32TrackerDriver::~CWin32TrackerDriver(), FreeLibrary() - Error");
    // Clearing these makes a second call harmless, as when the destructor follows mfClose.
    mhLibrary = nullptr;
    mnHandle = 0;
    mbConnected = 0;
}

void CWin32TrackerDriver::mfClose()
{
    mfRelease();
}
