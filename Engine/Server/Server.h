#pragma once
// The game server: the client slots, the object table with its free list and
// hash, the precache lists, the level and its times, the snapshots and the
// messages meant for the clients.
#include "Engine/App/ListLink.h"
#include "Engine/App/NorvaObject.h"
#include "Engine/Net/SizeBuf.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/ServerClient.h"
#include "Engine/Server/ServerWorld.h"

#include <vector>

class CSObject;
class CServerRules;
struct SMapsLoop;
struct SSocket;

enum
{
    MAX_OBJECTS       = 1024,
    OBJECT_HASH       = 256,
    STATE_RING        = 2048,
    MAX_PRECACHE      = 256,
    MAX_LIGHTSTYLES   = 256,
    SERVER_MSGSIZE    = 8192,
    CONTEXT_FRAGMENT  = 224,
    MAX_FORCED_VARS   = 64,
    MAX_PENDING_PER_HOST = 4,   // slots of one source host not yet active
};

// A server-forced variable: name and value (or saved value).
struct SForcedVar
{
    char* mpName;
    char* mpValue;
};

class CServer : public CNorvaObject
{
public:
    // The developer dump into the folder; the number of files written
    // beside the per-class parameter lists.
    using CNorvaObject::mfDump;
    int            mfDump(const char* folder);

    int            mbActive = 0;      // a level has been spawned and runs
    int            mnMaxClients = 0;  // client slots (the "maxplayers" count)
    int            mnSlotLimit = 16;  // most client slots there can be (the slots allocated)
    int            mnClients = 0;     // clients connected
    SServerClient* mpClients = nullptr;

    // Server state: 0 none, 1 loading (spawn functions run), 2 running.
    int            mnState = 0;
    int            paused = 0;
    int            loadgame = 0;      // a loaded game waits for its players
    double         mdLoadHoldUntil = 0; // host time the wait for them ends
    // Client slots whose player record came from the loaded game; the
    // slot's begin clears its mark.
    unsigned char  mabLoadedSlot[MAX_OBJECTS] = {};
    int            mbChangingLevel = 0;   // the engine's level-change flag
    char           mName[64] = "";
    float          mTime = 0;         // server time
    int            mIntermissionQueued = 0;
    float          mIntermissionTime = 0;
    int            mbReadyToExit = 0;
    float          mExitTime = 0;
    int            serverId = 0, serverId1 = 0, lastcheck = 0;
    float          lastchecktime = 0;
    int            global_id_counter = 0;
    double         mdLastHeartbeat = 0;
    int            mnLevelFrame = 0;

    // The object table: object number = index; 0 is the world, 1 to the
    // number of client slots the players', the rest from the free list.
    CSObject*      mpObjects[MAX_OBJECTS] = {};
    float          mFreeTimes[MAX_OBJECTS] = {};
    int            mFreeList[MAX_OBJECTS] = {};
    int            mnFreeTop = 0;     // slots below it are taken
    int            mnFreeCount = 0;   // entries of the free list
    SListLink      mHash[OBJECT_HASH] = {};
    int            num_objects = 0;   // one past the highest slot in use
    int            max_objects = MAX_OBJECTS;

    SObjectState   mBaseStates[MAX_OBJECTS] = {};
    SObjectState   mStateRing[STATE_RING] = {};
    long long      mnNextState = 0;        // running index of the ring
    long long      mnSnapshotCounter = 0;
    long long      manSnapshotMark[MAX_OBJECTS] = {};  // last snapshot that held the object

    // Precache lists. Models are renderer handles; a handle maps back to its
    // slot through a byte table (handles above 255 are refused).
    int            manModels[MAX_PRECACHE] = {};
    const char*    mapModelNames[MAX_PRECACHE] = {};
    int            mnModels = 0;
    unsigned char  mabModelSlot[MAX_PRECACHE] = {};
    const char*    mapSoundNames[MAX_PRECACHE] = {};
    int            mnSounds = 0;
    const char*    mapEffectorNames[MAX_PRECACHE] = {};
    int            manEffectorFlags[MAX_PRECACHE] = {};
    int            mnEffectors = 0;

    const char*    lightstyles[MAX_LIGHTSTYLES] = {};

    SSizeBuf       datagram_buf = {};
    SSizeBuf       reliable_datagram_buf = {};
    unsigned char  mabDatagram[SERVER_MSGSIZE];
    unsigned char  mabReliableDatagram[SERVER_MSGSIZE];

    SForcedVar     maForced[MAX_FORCED_VARS] = {};
    int            mnForced = 0;
    SForcedVar     maSaved[MAX_FORCED_VARS] = {};
    int            mnSaved = 0;

    CServerWorld   mWorld;            // the objects in space

    // Rules: one rule set a game type (by code - 1) and the current one.
    CServerRules*  mpRuleSets[6] = {};
    CServerRules*  mpRules = nullptr;
    std::vector<SMapsLoop*> mMapsLoop;
    int            mnMapsLoopIndex = -1;
    // The rules frame: the ended game's win flag and text, the limit flags,
    // the announcement bits and their five timers (0 idle).
    int            mnWin = 0;
    char*          mpEndText = nullptr;
    int            mbLimitHit = 0;
    int            mbTimeLimitHit = 0;
    int            mnAnnounced = 0;
    float          mAnnounceTimers[5] = {};
    float          mEndQueuedAt = 0;   // server time of the end (mIntermissionQueued set)

    // The client whose commands run, and its player object.
    SServerClient* mpCurClient = nullptr;
    CSObject*      mpCurPlayer = nullptr;
    int            mbCurDropped = 0;  // the current client was dropped

    // The last sound started on an object through the physics' form.
    int            mnSoundStarts = 0;
    CSObject*      mpLastSoundObject = nullptr;
    int            mnLastSound = 0;

    CServer();

    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;

    // Start-up, shutdown, level.
    void mfInit();
    void mfShutdown();
    int  mfSpawnServer(const char* level);
    void mfResetServer();
    void mfSpawnEntities(const char* text);
    // The same; false when the text is broken or spawns nothing.
    bool mfSpawnEntitiesChecked(const char* text);
    void mfPostSpawnObjects();
    void mfReconnectClients();
    void mfRunClientHook();
    // Save games (folder: the slot folder). mfSaveGame: true when whole;
    // mfLoadGame: 1 loaded, 0 refused (the running game goes on), -1 the
    // server was shut down.
    bool mfSaveGame(const char* folder);
    int  mfLoadGame(const char* folder);
    void mfLoadObjects(const char* text, const char* folder);
    void mfRebuildFreeList();
    // Marks every client slot whose player came from the save.
    void mfMarkLoadedSlots();
    bool mfSlotLoaded(int slot) const
    {
        return loadgame && slot >= 0 && slot < MAX_OBJECTS && mabLoadedSlot[slot];
    }
    // The loaded game holds still while its players come back (at most
    // sv_loadtimeout seconds): nothing plays on with their bodies meanwhile.
    bool mfHeldForLoadedPlayers(double now) const { return loadgame && now < mdLoadHoldUntil; }
    void mfFreeAllObjects();
    void mfClearObjectArrays() {}
    // Clears the server object; its statics survive.
    void mfResetKeepStatics() {}
    void mfClearBroadcastBuffers();
    void mfApplyForcedVariables();
    void mfRestoreForcedVariables();
    void mfFreeForcedVariables();

    // Objects.
    int       mfAllocObjectSlot();
    CSObject* mfSpawnObject(int type, int subtype, int parameter);
    CSObject* mfSpawnObjectByName(const char* classname);
    CSObject* mfCreateObject(int type, int subtype, int parameter);
    CSObject* mfCreateObjectByName(const char* classname);
    CSObject* mfCreateObject2(const char* classname, int type, int subtype);
    CSObject* mfFindObjectById(int id);
    bool      mfIsObjectHashed(CSObject* obj);
    // Gives a freed object's number back to the free list.
    void      mfReleaseObjectSlot(int num, float freetime);

    // Precache.
    int  mfPrecacheModel(const char* name);
    int  mfModelIndex(const char* name);
    int  mfPrecacheSound(const char* name);
    int  mfSoundIndex(const char* name);
    int  mfPrecacheEffector(const char* name, int flags);
    int  mfEffectorIndex(const char* name);

    // Frame, clients and snapshots.
    void mfFrame();
    void mfCheckForNewClients();
    void mfConnectClient(int slot);
    void mfInitClientObject(int slot);
    void Fussy_Life_Of_Objects();
    void mfUpdatePing(int slot);
    void mfWriteSnapshot(CSObject* player, SSizeBuf* msg);
    // The rate control: when the client's next snapshot is due after one of
    // that many bytes, sent at host time now.
    void mfScheduleSnapshot(SServerClient* cl, int bytes, double now);
    void mfAddVisibleObjects(const float* origin, SServerClientFrame* frame, int* list, int* count, int depth);
    void mfWriteSnapshotObjects(SSizeBuf* msg, SServerClientFrame* from, SServerClientFrame* to);
    void mfSendClientDatagram(int slot);
    void mfSendClientMessages();
    void mfRulesFrame();

    // Rules and the maps loop.
    void        mfInitRules();
    void        mfFreeRules();
    int         mfGetGameType() const;
    void        mfSetGameType();
    void        mfSetGameMode();
    int         mfCompileMapsLoop(const char* name);
    void        mfCompileMapsLoopText(char* text, const char* name);
    const char* mfNextMapsLoopEntry();
    void        mfFreeMapsLoop();
    void        mfEndGame(int win, const char* fmt, ...);
    void        mfBeginIntermission();
    void        mfCheckExitIntermission();
    void        mfExitLevel();
    // Clears the end state, the announcements and their timers (a new level).
    void        mfResetRulesFrame();
    // Server message 22 to one client.
    void        mfSendIntermission(SServerClient* cl, const char* text, int value);
    void        mfCheckLimits();
    bool        mfArmed(int timer, bool cond, int bit);
    void        mfAnnounceLeft(const char* sound, const char* key);
    void        mfLeadAnnouncements(int blue, int red, bool delayed);
    void        mfTeamLimit(int blue, int red, int limit, const char* blueKey, const char* redKey, int firstTeam,
                            int blueBit, int redBit, const char* sound, const char* key);

    // Messages.
    void mfClientPrintf(SServerClient* cl, int style, int level, const char* fmt, ...);
    void mfLocalPrintf(int style, int level, const char* fmt, ...);
    void mfCurrentClientPrintf(const char* fmt, ...);
    void mfBroadcastPrintf(int style, int level, const char* fmt, ...);
    void mfCenterPrintf(SServerClient* cl, const char* fmt, ...);
    void mfCenterPrintfTime(SServerClient* cl, float seconds, const char* fmt, ...);
    int  mfStartSound(const char* name, int channel, int flags, CSObject* obj, const float* origin,
                      const float* velocity, const float* direction, int group, int volume);
    // The physics' form: a sound slot on an object (channel, volume 0-255).
    void mfStartSound(CSObject* obj, int channel, int soundIndex, float volume, float attenuation);
    void mfStartNamedSound(SServerClient* cl, const char* name, int flags, int volume);
    void mfSendGameContext(SServerClient* cl);
    void mfGameContextSnapShot(SServerClient* cl);
    void mfCreateBaseState();
    // Drops the current client.
    void mfDropClient(int code, const char* reason);
    // Drops that client (it becomes the current one for the drop).
    // Code 0 tells the client: the told text (else the reason and a line
    // feed) and the disconnect, once, in a last packet of their own.
    void mfDropClient(SServerClient* cl, int code, const char* reason, const char* told = nullptr);

    int  mfSlotOf(const SServerClient* cl) const { return (int)(cl - mpClients); }

    static CClassInfo msClassInfo;  // "CServer"
};

extern CServer gServer;

// The network's clock in seconds: the host time the server's waits count in.
double ServerHostTime();

// Installs the game hooks, clears the string pool, counts the item rows.
void InitGameInterface();

// The loading screen's rules line: the game type's name, or for a task the
// single-player game's name and the type's.
void ServerRulesLoadingText(char* out, size_t size);

// The datagram driver's sockets hook: the LAN driver drops what waits on
// its sockets before a level spawns (set by the engine; null in tests).
extern void (*gpfnDrainIncoming)();
