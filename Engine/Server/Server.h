#pragma once
// STAND-IN until the game server lands: what start-up, the frame, the
// shutdown and the clearing between games call, the client slots, and the
// object table with its free list, hash and precache calls that the game
// objects use.
#include "Engine/App/ListLink.h"
#include "Engine/Net/SizeBuf.h"
#include "Engine/Server/ServerWorld.h"

class CSObject;
struct PlayerState;

struct SServerClient
{
    int          mbActive;
    int          mbSpawned;
    SSizeBuf     mMessage;     // the connection's outgoing message
    PlayerState* mpPlayer;     // the player of this connection (one a slot)
    PlayerState* mpCurPlayer;
};

enum
{
    MAX_OBJECTS  = 1024,
    OBJECT_HASH  = 256,
};

class CServer
{
public:
    int            mbActive = 0;      // a server runs
    int            mnMaxClients = 0;  // client slots
    int            mnClients = 0;     // clients connected
    SServerClient* mpClients = nullptr;

    // Server state: 0 none, 1 loading (spawn functions run), 2 running.
    int            mnState = 0;
    float          mTime = 0;         // server time
    int            mIntermissionQueued = 0;
    int            global_id_counter = 0;

    // The object table: object number = index; 0 is the world, 1 to the
    // number of client slots the players', the rest from the free list.
    CSObject*      mpObjects[MAX_OBJECTS] = {};
    float          mFreeTimes[MAX_OBJECTS] = {};
    int            mFreeList[MAX_OBJECTS] = {};
    int            mnFreeTop = 0;
    int            mnFreeCount = 0;
    SListLink      mHash[OBJECT_HASH] = {};
    int            num_objects = 0;   // one past the highest slot in use
    int            max_objects = MAX_OBJECTS;

    CServerWorld   mWorld;            // the objects in space

    // Sound start on an object; the stand-in counts the calls and keeps the last.
    int            mnSoundStarts = 0;
    CSObject*      mpLastSoundObject = nullptr;
    int            mnLastSound = 0;
    void mfStartSound(CSObject* obj, int channel, int soundIndex, float volume, float attenuation)
    {
        mnSoundStarts++;
        mpLastSoundObject = obj;
        mnLastSound = soundIndex;
    }

    void mfInit();
    void mfShutdown();
    void mfFrame() {}
    void mfSendClientMessages() {}
    void mfDropClient(SServerClient* client, int flag, const char* reason) { client->mbActive = 0; }
    void mfFreeAllObjects();
    void mfClearObjectArrays() {}
    // Clears the server object; its statics survive.
    void mfResetKeepStatics() {}
    void mfResetServer();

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

    int  mfPrecacheModel(const char* name);
    int  mfModelIndex(const char* name);
    int  mfPrecacheSound(const char* name);
    int  mfSoundIndex(const char* name);
};

extern CServer gServer;
