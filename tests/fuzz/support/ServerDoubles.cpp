// The engine around the server for the fuzz targets that run the game
// server in process: a dedicated server that has started up, no client,
// the renderer's model table as the level loader's registry.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "Engine/App/EngineState.h"
#include "Engine/App/GameCommandLink.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Screen.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Server.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/Model.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "Shared/Basic/Names.h"
#include "Engine/App/Cmd.h"
#include "Engine/Server/ServerPlayer.h"
#include "Shared/Basic/TextUtil.h"
#include "tests/fuzz/support/ServerDoubles.h"

#ifndef NORVA_FUZZ_MAPS
#define NORVA_FUZZ_MAPS "../Data/Maps"
#endif

// Prints are shown on request; none ends the run (a client's bad packet
// is reported and the client dropped).
void FuzzServerPrintf(int, const char* text)
{
    if (getenv("NORVA_FUZZ_VERBOSE"))
        fputs(text, stderr);
}
SEngineServices gServices;

// The application: a dedicated server that has started up. Its level and
// memory commands refuse a client's source, so they never run here.
CRealNorvaApp* gpApp = nullptr;
int gnDedicated = 1;
int gbResourcesKept = 1;
SHostState gHostState;
void CRealNorvaApp::mfError(const char*, int) { abort(); }
void CRealNorvaApp::mfShutdownServer(int) { abort(); }
void CRealNorvaApp::mfClearMemory(int) { abort(); }
int  EngineLevelLoaded() { return gServer.mbActive; }
int  EngineAppInitialized() { return 1; }
extern "C" __attribute__((visibility("default"))) char* EXEget_lpCmdLine() { static char line[] = "-notcp"; return line; }
CIniFile* gpProfile = nullptr;
const char* CIniFile::mfGetString(const char*, const char*, const char* def) { return def; }
const char* LocalizedText(const CName&) { return ""; }
// A target with the render code (NORVA_FUZZ_RENDER) has the real names and
// file helpers, which that code calls.
#ifndef NORVA_FUZZ_RENDER
CName::CName(const char*, int) : mnIndex(0) {}
int LoadFile(const char*, void** out) { *out = nullptr; return -1; }
#endif

// No client in this process (a target that runs the client game beside
// the server defines NORVA_FUZZ_CLIENT_GAME and brings the client's own).
#ifndef NORVA_FUZZ_CLIENT_GAME
CClient gClient;
int gbClientFrame = 0;
void CClient::mfAccept(SSocket* s) { mChannel = s; mState = 2; mSignon = 0; }
int  CClient::mfAddCommand(const char*) { return 0; }
void CSmoothVector::mfReset() {}
void CSmoothVector::mfUpdate(float) {}
CScreen gScreen;
void CScreen::mfDrawLoadingScreen(const char*, int, int, int, int) {}
#endif

// The console commands' link to the game code, which the game fills in; the
// commands themselves are not in this target.
SGameCommandLink gGameCommandLink;

// The renderer's model table is the level loader's registry.
int     (*gfnModelIndexForName)(const char* name) = ModelIndexForName;
CModel*** gpppModels = &gModels.mpData;   // the registry's own table: it grows as models load
int*      gpNumModels = &gModels.mnUse;


double gdFuzzClock = 1000.0;
static double FuzzClock() { return gdFuzzClock; }

// ---------------------------------------------------------------- the server

static CFuzzSystem   gSystem;
SServerClient gaFuzzSlots[2];

// Slot 0 connected over the local loop and signed on.
void FuzzServerSignOn()
{
    SServerClient* cl = &gaFuzzSlots[0];
    SSocket* s = gNet.mfNewSSocket();
    if (!s)
        abort();
    s->mnPort = NET_LOOPSERVERPORT;
    s->mnPeerPort = NET_LOOPCLIENTPORT;
    cl->mpSocket = s;
    gServer.mfConnectClient(0);
    gServer.mpCurClient = cl;
    for (const char* c : { "prespawn", "spawn", "begin" })
        gCmd.mfExecuteString(c, 0);
    gServer.mpCurClient = nullptr;
}

// The engine never frees the models: the copy keeps them reachable.
static CModel** gpKeptModels = nullptr;
void FuzzKeepModels()
{
    gpKeptModels = (CModel**)realloc(gpKeptModels, sizeof(CModel*) * (size_t)(gModels.mnUse + 1));
    for (int i = 0; i < gModels.mnUse; i++)
        gpKeptModels[i] = gModels.mpData[i];
}

void FuzzServerStart(const char* level)
{
    gpSystem = &gSystem;
    gpfnFuzzPrintf = FuzzServerPrintf;
    gnFuzzJoinPaths = 1;
    gpfnNetClock = FuzzClock;
    static char maps[] = NORVA_FUZZ_MAPS "/";
    gServices.szMapsPath = maps;
    gServices.bDedicated = 1;
    static char arg0[] = "NorvaFuzz", arg1[] = "-notcp";
    static char* argv[] = { arg0, arg1, nullptr };
    StoreCommandLine(2, argv);
    gCmd.mfInit();
    gServer.mpClients = gaFuzzSlots;
    gServer.mnMaxClients = gServer.mnSlotLimit = 2;
    gClient.mState = 0;
    gNet.mfInit();
    gServer.mfInit();
    if (!gServer.mfSpawnServer(level))
        abort();
    FuzzServerSignOn();
    FuzzKeepModels();
}

// The console's command table is not part of these targets: the sign-on rows only.
#include "Engine/Server/ServerCommands.h"
void RegisterAppCommands()
{
    gCmd.mfAddCommand("lev", Cmd_Lev);
    gCmd.mfAddCommand("prespawn", Cmd_Prespawn, CMD_CLIENT);
    gCmd.mfAddCommand("spawn", Cmd_Spawn, CMD_CLIENT);
    gCmd.mfAddCommand("begin", Cmd_Begin, CMD_CLIENT);
}
void CutLevelName(char* out, const char* name) { snprintf(out, 64, "%s", name); }
// The render driver's hit surface: no driver here.
void* gpHitSurface = nullptr;

#ifndef NORVA_FUZZ_CLIENT_GAME
// No client game runs here: the movement's client branch is never taken.
#include "Engine/Client/ClientGame/ClientGame.h"
CClientGame gcCLG;
STrace CClientGame::mfTrace(const float*, const float*, const float*, const float*, int, int, const int*, int) { abort(); }
int ClientTraceObjectNumber(const void*) { return 0; }
bool ClientTraceObjectIsPlayer(const void*) { return false; }
#endif
// No rule scripts or maps loops are read here.
char gszMapsPath[MAX_SYSPATH] = "/nonexistent/";
char gszScriptsPath[MAX_SYSPATH] = "/nonexistent/";
char gszBotMapsPath[MAX_SYSPATH] = "/nonexistent/";
char gszCachePath[MAX_SYSPATH] = "/nonexistent/";

#ifndef NORVA_FUZZ_CLIENT_GAME
// What the bots' input takes of the client input's file: the client link,
// the trackers and the packet writer, none of which a bot reaches.
#include "Engine/Client/ClientLink.h"
#include "System/Win32/InputDevices.h"
SClientLink gClientLink;
CWin32TrackerDriver* gpTrackers[2] = {nullptr, nullptr};
void CClient::mfWritePacket() {}
#endif
