// The engine services around the client for the demo fuzz target: render,
// sound and world answer through the client's link, slot 1 is a fake level
// model. An error print (level 13) ends the game as the application does.
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "Engine/Client/AviPlay.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Screen.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Net/Net.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/InputDevices.h"
#include "System/Win32/SystemDriver.h"

// ---------------------------------------------------------------- doubles

#include "tests/fuzz/support/FuzzSystem.h"
#include "ClientFuzzSupport.h"

// A server may never make the client print at a fatal level; an error
// print (level 13) ends the game, as the application does.
static void FuzzClientPrintf(int level, const char* text)
{
    if (level == 1 || level == 2 || level == 15)
        abort();
    if (level == 13)
        gClient.mfDisconnect(text, 0);
}

CIniFile* gpProfile = nullptr;
const char* CIniFile::mfGetString(const char*, const char*, const char* def) { return def; }
CName::CName(const char*, int) : mnIndex(0) {}
const char* LocalizedText(const CName&) { return ""; }
void CResFile::mfCloseAll() {}
int LoadFile(const char*, void** out) { *out = nullptr; return -1; }
extern "C" __attribute__((visibility("default"))) char* EXEget_lpCmdLine() { static char line[] = "-notcp"; return line; }
SHostState gHostState;
int gnInterfaceMode = 0;
CWin32TrackerDriver* gpTrackers[2] = {};
SClientLink gClientLink;

// No server runs in the client's process; the engine is started, no level.
int         ServerMaxClients() { return 1; }
void        ServerSetMaxClients(int) {}
int         ServerSlotLimit() { return 1; }
int         ServerRunning() { return 0; }
const char* ServerMapName() { return ""; }
int         ServerGameType() { return 0; }
int         ServerGameMode() { return 0; }
int         ServerModelCount() { return 0; }
int         ServerModelHandle(int) { return -1; }
int         ServerModelSlot(int) { return 0; }
const char* ServerModelName(int) { return nullptr; }
int         ServerDedicated() { return 0; }
void        ServerBroadcastPrint(const char*) {}
int         EngineLevelLoaded() { return 0; }
// The demo code's neighbours: no application runs, no AVI file is written.
char        gszDemosPath[MAX_SYSPATH] = ".";
int         gnInError = 0;
void        StripExtension(const char* path, char* out)
{
    const char* dot = strrchr(path, '.');
    const char* slash = strrchr(path, '/');
    size_t n = dot && (!slash || dot > slash) ? (size_t)(dot - path) : strlen(path);
    memcpy(out, path, n);
    out[n] = 0;
}
CAviWriter* OpenDemoAviWriter(const char*) { return nullptr; }
void        CloseDemoAviWriter(CAviWriter*) {}
int         EngineAppInitialized() { return 1; }

// render, sound and world: slot 1 of the game context (the second load) is the level
int gnModels = 0;
static int  LoadModel(const char*) { return ++gnModels; }
static int  IsLevel(int h) { return h == 2; }
static int  SoundIndex(const char* name, int) { return (int)strlen(name) & 63; }
static void Play(int, int, int, int, const float* o, const float* v, const float* t, int, int)
{
    volatile float sum = o[0] + o[1] + o[2] + v[0] + v[1] + v[2] + t[0] + t[1] + t[2];
    (void)sum;
}
static void Stop(int, int, int, int) {}
static void Nothing() {}
static void NothingTime(double) {}
static void NothingInt(int) {}
static void Style(int s, const char* t) { if (s < 0 || s > 255 || !t) abort(); }
static void ObjectNum(int n) { if (n < 1 || n > 1023) abort(); }
static void Centre(const char* t, float) { (void)strlen(t); }
static void Loading(const char*, int, int) {}
static int  Effector(const char* n, int) { return (int)strlen(n); }
static void Fog(const char* m, const float*, float) { (void)strlen(m); }
static int  NoServer() { return 0; }
static void ClearMemory(int) { gClient.mfResetKeepSettings(); }

static void InstallLink()
{
    SClientLink& l = gClientLink;
    l.mpfnGameInit = l.mpfnGameShutdown = l.mpfnNewGame = l.mpfnSoundStopAll = l.mpfnSetWorld = Nothing;
    l.mpfnShutdownServer = Nothing;
    l.mpfnGameFrame = NothingTime;
    l.mpfnSetLightStyle = Style;
    l.mpfnObjectNum = ObjectNum;
    l.mpfnCenterPrint = Centre;
    l.mpfnLoadingLine = Loading;
    l.mpfnSoundIndex = SoundIndex;
    l.mpfnSoundPlay = Play;
    l.mpfnSoundStop = Stop;
    l.mpfnLoadModel = LoadModel;
    l.mpfnModelIsBsp = IsLevel;
    l.mpfnModelHasLevel = IsLevel;
    l.mpfnSetWorldModel = NothingInt;
    l.mpfnEffectorForName = Effector;
    l.mpfnSetFont = NothingInt;
    l.mpfnSetFog = Fog;
    l.mpfnLocalServer = NoServer;
    l.mpfnClearMemory = ClearMemory;
    l.mpfnOpenMenu = NothingInt;
    l.mpfnMissionEnd = NothingInt;
    l.mpfnCDPause = NothingInt;
    l.mViewSpeed = 1;
}

// ---------------------------------------------------------------- set-up

static CFuzzSystem gFuzzSystem;
double gdFuzzTime = 100.0;
static double FuzzClock() { return gdFuzzTime; }

void ClientFuzzSetup()
{
    gpSystem = &gFuzzSystem;
    gpfnFuzzPrintf = FuzzClientPrintf;
    gpfnNetClock = FuzzClock;
    InstallLink();
    char arg0[] = "Norva", arg1[] = "-notcp";
    char* argv[] = { arg0, arg1 };
    StoreCommandLine(2, argv);
    gCmd.mfInit();
    gClient.mfInit();
    gClient.mState = 1;
    gNet.mfInit();
}
