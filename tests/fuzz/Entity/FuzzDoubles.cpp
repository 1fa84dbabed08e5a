#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/ServerVariables.h"
// The engine services around the server object code, as small doubles for
// the fuzz targets: no level, no renderer, no network.
#include "FuzzDoubles.h"
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Net/NetHostLink.h"

#include "Engine/App/RenderDriver.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/ObjectPhysics.h"
#include "Engine/Server/Game/GameObjects/WorldLink.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPlayer.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/ServerPhysic.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Shared/Basic/NFile.h"
#include "Engine/Server/StringPool.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// ---------------------------------------------------------------- doubles

#include "tests/fuzz/support/FuzzSystem.h"
// The variables' view of the server and the engine: no level, no clients.
int  ServerRunning() { return 0; }
void ServerBroadcastPrint(const char*) {}
int  EngineLevelLoaded() { return 0; }
int  EngineAppInitialized() { return 1; }

CIniFile*   gpProfile = nullptr;
const char* CIniFile::mfGetString(const char*, const char*, const char* def) { return def; }
int         LoadFile(const char*, void** block) { *block = nullptr; return -1; }
SHostState  gHostState;
int (*gfnModelIndexForName)(const char* name) = nullptr;
CModel*** gpppModels = nullptr;
int*      gpNumModels = nullptr;
CNet        gNet;
// No level: the object code's world calls find nothing.
CServerWorld::CServerWorld() {}
void         WorldLinkObject(CSObject*) {}
void         WorldUnlinkObject(CSObject*) {}
int          WorldAreaObjects(const float*, const float*, CSObject**, int, int) { return 0; }
SObjectTrace WorldTrace(const float*, const float*, const float*, const float* end, CSObject*, int)
{
    SObjectTrace t = {};
    t.fraction = 1;
    memcpy(t.endpos, end, sizeof t.endpos);
    return t;
}
// The player code's calls outside the object code: no level, no clients.
int  CServerWorld::mfBrushCount() { return 0; }
bool CServerWorld::mfBrushBox(int, int, float*, float*) { return false; }
STrace CServerWorld::mfTrace(const float*, const float*, const float*, const float* end, CSObject*, int, int, const int*, int)
{
    STrace t = {};
    t.fraction = 1;
    memcpy(t.endpos, end, sizeof t.endpos);
    return t;
}
CSObject* WorldObject() { return gServer.mpObjects[0]; }
// The bots' map sees the same empty world.
STrace CServerWorld::mfTraceObjects(const float* a, const float* mn, const float* mx, const float* end, CSObject* pass,
                                    int mask)
{
    return mfTrace(a, mn, mx, end, pass, mask, 0);
}
int CServerWorld::mfPointContents(const float*) { return 0; }
int CServerWorld::mfObjectsPointContents(const float*) { return 0; }
int CServerWorld::mfAreaObjectsList(const float*, const float*, CSObject**, int, int) { return 0; }
// The movers: no area portals, no cargo to carry, the door sounds' defaults.
int  CServerWorld::mfSetAreaPortal(CSObject*, int) { return 0; }
CVariable g_usedefaultMGMsounds  = { "g_usedefaultMGMsounds", "1", 0 };
CVariable g_DefaultDoorRunSound  = { "g_DefaultDoorRunSound", "elevator/fast_platf_go.wav", 0 };
CVariable g_DefaultDoorStartSound = { "g_DefaultDoorStartSound", "elevator/fast_platf_start.wav", 0 };
CVariable g_DefaultDoorStopSound = { "g_DefaultDoorStopSound", "elevator/fast_platf_end.wav", 0 };
CVariable g_DefaultDoorStaiSound = { "g_DefaultDoorStaiSound", "", 0 };
CVariable g_DefaultDoorBlockSound = { "g_DefaultDoorBlockSound", "", 0 };
void CServer::mfBroadcastPrintf(int, int, const char*, ...) {}
void CServer::mfClientPrintf(SServerClient*, int, int, const char*, ...) {}
void CServerPlayer::mfClientThink(CSObject*, SUCmd*) {}
void PlayerStateToObjectState(const PlayerState*, SObjectState*, int) {}
// The player movement's event ring, without the movement (no level to move in).
CPlayerMove gPlayerMove;
void CPlayerMove::mfAddPredictableEvent(int event, int parm, PlayerState* ps)
{
    ps->events[ps->eventSequence & 1] = event;
    ps->eventParms[ps->eventSequence & 1] = parm;
    ps->eventSequence++;
}
int  NPathInsideFolder(const char*) { return 1; }
void* gpHitSurface;
// The rule profile and the client frame flag: a death-match server frame.
int gnGameType = GT_DEATHMATCH;
int gbTacticalRules = 0;
int gbClientFrame = 0;
void CNet::mfMSG_WriteByte(SSizeBuf*, int) {}
void CNet::mfMSG_WriteString(SSizeBuf*, const char*) {}

void FuzzStartServer()
{
    static CFuzzSystem sys;
    static bool once = false;
    if (!once) {
        gpSystem = &sys;
        RegisterServerVariables();
        gServerEventHeap.mfInit(1024);
        gServer.mfResetServer();
        once = true;
    }
}

// The client, for the command forwarder: never connected here.
#include "Engine/Client/Client.h"
CClient gClient;
int CClient::mfAddCommand(const char*) { return 0; }
void CSmoothVector::mfReset() {}

// The world-level objects: no loading screen, no level to trace, no sound.
#include "Engine/Client/Screen.h"
#include "Shared/Basic/LocalizedStrings.h"
CScreen gScreen;
void CScreen::mfDrawLoadingScreen(const char*, int, int, int, int) {}
CName::CName(const char*, int) : mnIndex(0) {}
const char* LocalizedText(const CName&) { return ""; }
void CNet::mfMSG_WriteShort(SSizeBuf*, int) {}
void CServer::mfCenterPrintf(SServerClient*, const char*, ...) {}
int  CServer::mfStartSound(const char*, int, int, CSObject*, const float*, const float*, const float*, int, int)
{
    return 0;
}
CSObject* CServerWorld::mfTestObjectPosition(CSObject*) { return nullptr; }
// The physics' other world calls: an empty world.
CSObject* CServerWorld::mfTestSpherePosition(CSObject*, const float*, float) { return nullptr; }
STrace    CServerWorld::mfSphereTrace(const float*, float, const float* end, CSObject*, int)
{
    STrace t = {};
    t.fraction = 1;
    memcpy(t.endpos, end, sizeof t.endpos);
    return t;
}
void CServer::mfStartSound(CSObject*, int, int, float, float) {}

// No rule sets are compiled here.
void CServer::mfFreeRules() {}

// The level machinery: the blast's physics calls and timed centre prints.
void CServer::mfCenterPrintfTime(SServerClient*, float, const char*, ...) {}

// The spawn table's AI bot rows: these targets make no AI bots.
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
CClassInfo CS_VP_Ideal_Bot_Object::msClassInfo("CS_VP_Ideal_Bot_Object", &CS_Bot_Object::msClassInfo);
CNorvaObject* MakeIdealBot(const char*, int, int) { return nullptr; }
void CountTraceCall(const char*, int) {}

// No map file is read here: a point's map keys are refused as unknown.
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
int CReferenceMapPoint::mfParseKey(const char*, const char*) { return -1; }
