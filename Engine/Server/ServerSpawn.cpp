// The game server's start-up and level spawn: the level model, the entities,
// the base states, the level's forced variables and the game hooks.
#include "Engine/App/GameCommandLink.h"
#include "Engine/Server/Server.h"
#include <cstdio>
#include <cstring>
#include <strings.h>
#include "Engine/App/Cmd.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Screen.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/Weapons.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/ServerCommands.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/Server/StringPool.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// Starts the game server and brings up levels on request. mfSpawnServer runs the whole sequence:
// it tells connected clients to reconnect, resets rules and server state, loads the level model,
// creates objects from its entity text, applies the forced variables, runs two object frames,
// records base states and connects the clients still holding a slot. The rules and game hooks must
// stand before entities spawn, and the base states are taken only after the objects have run. When
// the model or the entities fail, the world model is cleared and the server is left inactive.
char* ServerDupText(const char* t);

// ---------------------------------------------------------------- start-up

void CServer::mfInit()
{
    TRACE_TRY
    gpSystem->mfPrintf(4, "  Norva protocol version: %.2f\n", 7.00);
    RegisterServerVariables();
    mfInitRules();
    gPlayerMove.mfRegisterVariables();
    mWorld.mfClearWorld();
    for (SListLink& b : mHash)
        b.mfSetUp();
    gServerEventHeap.mfInit(1024);
    RegisterServerCommands();
    mfResetServer();
    TRACE_CATCH("CServer::mfInit")
}

// ---------------------------------------------------------------- level spawn

static CModelBsp* LevelModel(int handle)
{
    // Valid handles run from 1 to *gpNumModels - 1; 0 counts as no model.
    if (!gpppModels || !*gpppModels || !gpNumModels || handle <= 0 || handle >= *gpNumModels)
        return nullptr;
    CModel* m = (*gpppModels)[handle];
    // The type test is what makes the cast below valid.
    if (!m || m->mType != eMOD_bsp || !m->mbLoaded)
        return nullptr;
    return static_cast<CModelBsp*>(m);
}

static void ShowLoading(const char* key, const char* arg, int line, int pos)
{
    char text[256];
    snprintf(text, sizeof text, "%s \"%s\"", LocalizedText(CName(key, NAME_ADD)), arg);
    gScreen.mfDrawLoadingScreen(text, line, 1, 1, pos);
}

static const char* GameTypeKey(int type)
{
    switch (type) {
    case GT_SINGLE: return "GameType_Single";
    case GT_DEATHMATCH: return "GameType_Deathmatch";
    case GT_CTF: return "GameType_CTF";
    case GT_TEAM: return "GameType_TeamDeathmatch";
    case GT_DOMINATION: return "GameType_Domination";
    case GT_ASSAULT: return "GameType_Assault";
    }
    return "GameType_Unknown";
}

// For a task in a CTF game the quoted part reads as the single-player name, a colon and the CTF
// name; without a task it is the type alone. Text that does not fit is cut.
void ServerRulesLoadingText(char* out, size_t size)
{
    // A task's game names the single-player game and the task's type.
    const char* type = LocalizedText(CName(GameTypeKey(gnGameType), NAME_ADD));
    char text[256];
    if (gServer.mpRules && gServer.mpRules->mpTask)
        snprintf(text, sizeof text, "%s: %s", LocalizedText(CName(GameTypeKey(GT_SINGLE), NAME_ADD)), type);
    else
        snprintf(text, sizeof text, "%s", type);
    snprintf(out, size, "%s \"%s\"", LocalizedText(CName("ServerRules", NAME_ADD)), text);
}

static void EmptyPreMove(CSObject*) {}
// The ClientSpawn hook passes only the object, so this supplies SpawnPlayer's second argument.
static void SpawnHook(CSObject* obj) { SpawnPlayer(obj, 0); }

void InitGameInterface()
{
    gPrGlobals.PreMove = EmptyPreMove;
    gPrGlobals.PostMove = PlayerEndFrame;
    gPrGlobals.ClientDisconnect = PlayerDisconnect;
    gPrGlobals.ClientSpawn = SpawnHook;
    gPrGlobals.PutClientObjInServer = SpawnPlayer;
    gPrGlobals.Suicide = PlayerSuicide;
    ConnectGameCommandLink();
    InitStringPool();
    int n = 0;
    // The item table ends at an entry with a null classname; a null table gives 0 items.
    while (gpItemTable && gpItemTable[n].classname)
        n++;
    gPrGlobals.numItems = n;
}

// Returns 1 once the level runs and 0 when its model or entities cannot be used. The old level is
// already gone by the time either failure shows.
int CServer::mfSpawnServer(const char* level)
{
    TRACE_TRY
    if (!net_hostname.mpString || !net_hostname.mpString[0])
        net_hostname.mfSet("UNNAMED");

    // mfWriteSnapshot returns at once on a null model, so no snapshot is built until the new world
    // is set.
    gWorld.mcpModel = nullptr;
    if (gpfnDrainIncoming)
        gpfnDrainIncoming();
    gpSystem->mfPrintf(5, "Start server: %s\n", level);
    ShowLoading("LoadingServer", level, 0, 5);

    // mbActive still speaks for the previous level here, so a first start sends no reconnect.
    if (mbActive)
        mfReconnectClients();

    // Set before the level's forced variables are applied below, so a level can still bring its
    // own gravity.
    SetVariable("sv_gravity", "800");
    // Saved values come back before a new level forces its own.
    mfRestoreForcedVariables();
    mfFreeForcedVariables();

    float skill = GetVariableValue("Skill");
    // Brings the skill into 0 to 3: -1 becomes 0 and 5 becomes 3.
    if (skill < 0 || skill > 3)
        SetVariableValue("Skill", skill < 0 ? 0.0f : 3.0f);

    ClearTeamGameState();
    mfResetRulesFrame();
    mfSetGameType();
    mfSetGameMode();
    InitGameInterface();

    mfClearBroadcastBuffers();
    // State 1 lasts while the level loads; it becomes 2 once the objects are spawned, or 0 on
    // failure.
    mnState = 1;
    paused = 0;
    // A new level keeps no loaded players (a load marks them afterwards).
    loadgame = 0;
    memset(mabLoadedSlot, 0, sizeof mabLoadedSlot);

    mfResetServer();
    mnState = 1;
    mTime = 1.0f;

    char file[128];
    size_t len = strlen(level);
    // "arena" gives the name "arena" and the file "arena.nlv"; "arena.nlv" gives the same pair.
    // The length test comes first so that level + len - 4 cannot point before the string.
    if (len < 4 || strcasecmp(level + len - 4, ".nlv")) {
        snprintf(mName, sizeof mName, "%s", level);
        snprintf(file, sizeof file, "%s.nlv", mName);
    } else {
        // The name without its extension is cut to 63 characters, while the file name keeps the
        // full text up to its own buffer's size.
        int n = (int)len - 4 < 63 ? (int)len - 4 : 63;
        memcpy(mName, level, n);
        mName[n] = 0;
        snprintf(file, sizeof file, "%s", level);
    }
    int slot = mfPrecacheModel(file);
    // manModels turns the precache slot into the handle that LevelModel checks; slot 0 or below
    // counts as a failure.
    CModelBsp* bsp = slot > 0 ? LevelModel(manModels[slot]) : nullptr;
    if (!bsp || !bsp->mNumNodes) {
        gWorld.mcpModel = nullptr;
        mbActive = 0;
        mnState = 0;
        gpSystem->mfPrintf(13, "Couldn't spawn map %s\n", file);
        return 0;
    }

    ShowLoading("ServerName", mName, 1, 10);
    char rules[256];
    ServerRulesLoadingText(rules, sizeof rules);
    gScreen.mfDrawLoadingScreen(rules, 2, 1, 1, 15);
    ShowLoading("GameMode", GameModeName(), 3, 20);

    gWorld.mfSetWorld(bsp, 0);
    mWorld.mfClearWorld();

    char name[16];
    // Model 0 is the world itself, so a level with 4 models precaches *1 to *3, before the
    // entities spawn.
    for (int i = 1; i < bsp->mNumModels; i++) {
        snprintf(name, sizeof name, "*%i", i);
        mfPrecacheModel(name);
    }

    // Entity spawning reads this clock, so it must hold the new level's start time first.
    gPrGlobals.time = mTime;
    memset(mFreeTimes, 0, sizeof mFreeTimes);

    // A failure can come after some objects were made, so they are freed before the model is
    // dropped.
    if (!mfSpawnEntitiesChecked(bsp->mpEntityText)) {
        mfFreeAllObjects();
        gWorld.mcpModel = nullptr;
        mbActive = 0;
        mnState = 0;
        gpSystem->mfPrintf(13, "Couldn't spawn map %s\n", file);
        return 0;
    }
    mfPostSpawnObjects();

    // The level's own variable values, kept to be sent with the game context.
    for (int i = 0; i < MapVariableCount() && mnForced < MAX_FORCED_VARS; i++) {
        const SMapVariable* v = MapVariable(i);
        maForced[mnForced].mpName = ServerDupText(v->mpName);
        maForced[mnForced].mpValue = ServerDupText(v->mpValue);
        mnForced++;
    }
    mfApplyForcedVariables();

    if (CSObject* world = mpObjects[0]) {
        for (int i = 0; i < 3; i++) {
            world->mins[i] = bsp->mMins[i];
            world->maxs[i] = bsp->mMaxs[i];
        }
    }

    mbActive = 1;
    mnState = 2;
    // Two object frames run with a fixed step of 0.1 s, whatever the real frame time, so the base
    // states below are taken from objects that have already run. The host's step is then put back.
    double step = gHostState.mdFrameTime;
    gHostState.mdFrameTime = 0.1;
    gPrGlobals.frametime = 0.1f;
    Fussy_Life_Of_Objects();
    Fussy_Life_Of_Objects();
    gHostState.mdFrameTime = step;
    mfCreateBaseState();
    InitBodyQueue();

    // Clients that kept their slot through the level change are connected again, now that the
    // objects exist.
    for (int i = 0; i < mnMaxClients; i++)
        if (mpClients[i].mbInUse)
            mfConnectClient(i);

    gpSystem->mfPrintf(5, "Level '%s' spawned.\n", mName);
    gScreen.mfDrawLoadingScreen(LocalizedText(CName("ServerLoaded", NAME_ADD)), 5, 1, 1, 25);
    gScreen.mfDrawLoadingScreen(LocalizedText(CName("AwaitingConnection", NAME_ADD)), 6, 1, 1, 30);
    gNet.mbPublishOff = 0;
    gNet.mfPublishServer();
    mdLastHeartbeat = mTime;
    return 1;
    TRACE_CATCH("CServer::mfSpawnServer")
}

void CServer::mfSpawnEntities(const char* text) { mfSpawnEntitiesChecked(text); }

// Creates one object per named entity. False for null text, a parse error or text without a named
// entity.
bool CServer::mfSpawnEntitiesChecked(const char* text)
{
    max_objects = MAX_OBJECTS;
    // Slot 0 is the world and slots 1 to mnMaxClients belong to clients, so with 8 clients the
    // count starts at 9.
    num_objects = mnMaxClients + 1;
    if (!text)
        return false;
    CEntityDictionary dict;
    bool first = true;
    const char* p = text;
    while ((p = CSObject::mfParse(&dict, p))) {
        // An entity without a classname takes no slot and does not count as the first.
        if (!dict.mszClassname[0])
            continue;
        int slot = first ? 0 : mfAllocObjectSlot();
        if (slot < 0) {
            gpSystem->mfPrintf(3, "CServer::mfSpawnEntities: no free object slot\n");
            break;
        }
        CSObject* obj = mfCreateObjectByName(dict.mszClassname);
        if (!obj) {
            // Slot 0 was not allocated, so only other slots are given back. At level start the
            // time stamp is 1.0 - 2.1 = -1.1.
            if (slot)
                mfReleaseObjectSlot(slot, gPrGlobals.time - 2.1f);
            first = false;
            continue;
        }
        mpObjects[slot] = obj;
        obj->s.Id = slot;
        obj->global_id = ++global_id_counter;
        // The keys go in before the test below, which reads spawnflags, and before mfSpawn.
        obj->mfApplyMapKeys(&dict);
        // In deathmatch an object with flag 0x800 is freed instead of spawned; the first entity is
        // exempt.
        if (!first && gnGameType == GT_DEATHMATCH && (obj->spawnflags & 0x800))
            G_FreeObject(obj);
        else
            obj->mfSpawn();
        first = false;
    }
    // The loop ends the same way on the end of the text and on an error; this text tells them
    // apart.
    if (gEntityParseError[0]) {
        // A warning: the error print that follows ends a dedicated server.
        gpSystem->mfPrintf(3, "%s\n", gEntityParseError);
        return false;
    }
    return !first;
}

// Runs as a second pass, so an object can find a target that comes later in the entity text.
void CServer::mfPostSpawnObjects()
{
    for (int i = 0; i < num_objects; i++)
        if (mpObjects[i] && !mpObjects[i]->freed)
            mpObjects[i]->mfFindTarget();
}

// Each connected client gets "reconnect" on its own reliable stream, sent
// now: the broadcast buffers are emptied before the new level sends anything.
void CServer::mfReconnectClients()
{
    unsigned char data[32];
    SSizeBuf msg = {};
    msg.mpData = data;
    msg.mnMaxSize = sizeof data;
    gNet.mfMSG_WriteByte(&msg, 5);
    gNet.mfMSG_WriteString(&msg, "reconnect\n");
    for (int i = 0; i < mnMaxClients; i++) {
        SSocket* s = mpClients[i].mpSocket;
        if (!mpClients[i].mbInUse || !s)
            continue;
        // The message is queued, sent and then cleared from the socket, so it does not go out a
        // second time with later data.
        gNet.mfSendReliable(s, &msg);
        gNet.mfTransmit(s, s->mMessage.mnCurSize, s->mMessage.mpData);
        MSG_Clear(&s->mMessage);
    }
    // On a server that is not dedicated, a local client in state 2 also gets the command through
    // its own command buffer.
    if (!gnDedicated && gClient.mState == 2)
        gCmd.mfAddText("reconnect\n");
}

// The hook is optional. Client i owns object i + 1, since slot 0 is the world.
void CServer::mfRunClientHook()
{
    mnLevelFrame = gPrGlobals.levelFrame;
    if (!gPrGlobals.ClientLevelChange)
        return;
    for (int i = 0; i < mnMaxClients; i++)
        if (mpClients[i].mbInUse && mpObjects[i + 1])
            gPrGlobals.ClientLevelChange(mpObjects[i + 1]);
}

// Records each live object's state under its slot number. mfWriteSnapshotObjects looks it up by Id
// when an object enters a client's view, which works because spawning sets Id to the slot.
void CServer::mfCreateBaseState()
{
    for (int i = 0; i < num_objects; i++) {
        CSObject* o = mpObjects[i];
        if (!o || o->freed)
            continue;
        // Objects with these flags keep the trajectory base they set themselves, as in
        // mfAddVisibleObjects.
        if (!(o->svflags & SVF_NOORIGIN))
            memcpy(o->s.tPos.trBase, o->origin, sizeof o->origin);
        if (!(o->svflags & SVF_NOANGLES))
            memcpy(o->s.tAngles.trBase, o->angles, sizeof o->angles);
        mBaseStates[i] = o->s;
    }
}
