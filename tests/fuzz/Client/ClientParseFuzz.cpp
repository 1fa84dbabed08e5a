// Fuzz target for the server-message parser: a client connected over the
// local loop, with a game context already taken, parses each fuzz input as
// a run of server messages (16-bit length, then the bytes). The engine
// services around the client are small doubles here: render, sound and
// world answer through the client's link, slot 1 is a fake level model.
// An error print (level 13) ends the game as the application does.
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

CSystemDriver* gpSystem = nullptr;
int gnQuitRequest = 0;
CSystemDriver::CSystemDriver() {}
CSystemDriver::~CSystemDriver() {}
int  CSystemDriver::mfInitialize(int, char**) { return 1; }
int  CSystemDriver::mfPreInit(int, char**) { return 1; }
int  CSystemDriver::mfCreateKeyboard() { return 1; }
int  CSystemDriver::mfReadInputDevice() { return 1; }
int  CSystemDriver::mfPostInit() { return 1; }
int  CSystemDriver::mfMakePath(const char*, const char*, char* out, int) { out[0] = 0; return 0; }
int  CSystemDriver::mfOpenDevices(int, char**, const char*) { return 0; }
void CSystemDriver::mfCloseDevices() {}
void CSystemDriver::mfNextFrame(double) {}
void CSystemDriver::mfReadDirectories() {}
void CSystemDriver::mfPrintHelp() {}
unsigned CSystemDriver::mfMilliseconds() { return 0; }
void CSystemDriver::mfConsoleOutput(const char*, ...) {}
void CSystemDriver::mfPrintf(int level, const char* fmt, ...)
{
    char buf[4096];                             // formats every text, as the real one does
    va_list a;
    va_start(a, fmt);
    vsnprintf(buf, sizeof buf, fmt, a);
    va_end(a);
    if (level == 1 || level == 2 || level == 15)
        abort();                                // a server may never reach a fatal level
    if (level == 13)
        gClient.mfDisconnect(buf, 0);           // the game ends
}
void CSystemDriver::mfFatal(const char* fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    vfprintf(stderr, fmt, a);
    va_end(a);
    abort();                                    // server data must never reach a fatal
}
int  CSystemDriver::mfPushHistory(const char*, ...) { return 0; }
void CSystemDriver::mfCriticalError(const char*, ...) { abort(); }
int  CSystemDriver::mfReserved() { return 0; }
int  CSystemDriver::mfParseOption(int, char**, int*) { return 1; }
void CSystemDriver::mfWarning(const char*) {}
void SystemPrintf(int level, const char* fmt, ...)
{
    char buf[4096];
    va_list a;
    va_start(a, fmt);
    vsnprintf(buf, sizeof buf, fmt, a);
    va_end(a);
}

class CFuzzSystem : public CSystemDriver
{
public:
    void mfLoop() override {}
};

void*  CMallocWindows::Malloc(size_t size, const char*) { return malloc(size ? size : 1); }
void*  CMallocWindows::Realloc(void* b, size_t size, const char*) { return realloc(b, size); }
void   CMallocWindows::Free(void* b) { free(b); }
void   CMallocWindows::DumpAllocs() {}
void   CMallocWindows::HeapCheck() {}
size_t CMallocWindows::GetAllocSize(void*) { return 0; }
void   CMallocWindows::Init() {}
void   CMallocWindows::Nop() {}
static CMallocWindows gFuzzMalloc;
CMallocWindows* gpMalloc = &gFuzzMalloc;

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

// render, sound and world: slot 1 of the game context (the second load) is the level
static int gnModels = 0;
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
static double gdFuzzTime = 100.0;
static double FuzzClock() { return gdFuzzTime; }

static void Setup()
{
    gpSystem = &gFuzzSystem;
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

// A game context with two models and two sounds, as a server sends it.
static int WriteContext(SSizeBuf* m)
{
    gNet.mfMSG_WriteByte(m, 6);
    gNet.mfMSG_WriteFloat(m, 7.0f);
    gNet.mfMSG_WriteShort(m, 0);
    gNet.mfMSG_WriteByte(m, 8);
    gNet.mfMSG_WriteByte(m, 3);
    gNet.mfMSG_WriteLong(m, 2);
    gNet.mfMSG_WriteString(m, "box");
    gNet.mfMSG_WriteString(m, "<default>");
    gNet.mfMSG_WriteString(m, "maps/box.nlv");
    gNet.mfMSG_WriteString(m, "models/a.nmd");
    gNet.mfMSG_WriteString(m, "");
    gNet.mfMSG_WriteString(m, "a.wav");
    gNet.mfMSG_WriteString(m, "b.wav");
    gNet.mfMSG_WriteString(m, "");
    gNet.mfMSG_WriteLong(m, 0);
    gNet.mfMSG_WriteShort(m, 0);
    gNet.mfMSG_WriteString(m, "none");
    for (int i = 0; i < 4; i++)
        gNet.mfMSG_WriteFloat(m, 0);
    return m->mnCurSize;
}

static void Parse(const uint8_t* data, int size)
{
    SSocket* s = gClient.mChannel;
    if (!s || gClient.mState != 2)
        return;
    MSG_Clear(&s->mReceive);
    MSG_WriteData(&s->mReceive, data, size);
    gNet.mfMSG_BeginReading(&s->mReceive);
    gClient.mClParse.mfParseServerMessage();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (Setup(), true);
    (void)once;

    // a fresh connection with its game context
    while (gNet.mpActiveSockets)
        gNet.mfCloseSocket(gNet.mpActiveSockets);
    SSocket* s = gNet.mfNewSSocket();
    if (!s)
        abort();
    gClient.mfAccept(s);
    gClient.mSignon = 3;
    gClient.mClParse.mfReset();
    gClient.mClParse.mnScoreQueue = 0;
    gClient.mClParse.mbScoreTable = 0;
    gnModels = 0;
    static unsigned char ctx[1024];
    SSizeBuf m = {};
    m.mpData = ctx;
    m.mnMaxSize = sizeof ctx;
    Parse(ctx, WriteContext(&m));
    if (gClient.mState != 2)
        abort();

    // the input: messages of a 16-bit length and their bytes; the rest is one more
    size_t at = 0;
    while (at < size && gClient.mState == 2)
    {
        size_t n = size - at;
        if (n >= 2)
        {
            size_t len = data[at] | (data[at + 1] << 8);
            if (len <= n - 2)
            {
                at += 2;
                n = len;
            }
        }
        if (n > NET_MAXMESSAGE)
            n = NET_MAXMESSAGE;
        Parse(data + at, (int)n);
        at += n;
        gClient.mfSetTime();
    }
    gClient.mfFreePending();
    return 0;
}
