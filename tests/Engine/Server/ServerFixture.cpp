#include "ServerFixture.h"
#include <cstdlib>
#include "Engine/App/Cmd.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Client/Client.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/Server/StringPool.h"
#include "Shared/Basic/MathLib.h"
#include "Shared/Basic/Random.h"

void ServerTest::SetUp()
{
    static bool registered = false;
    if (!registered) {
        if (!gCmd.mText.mpData)
            gCmd.mfInit();
        RegisterServerVariables();
        registered = true;
    }
    MSG_Clear(&gCmd.mText);
    gServer.mfFreeAllObjects();
    gServer.mpClients = mClients;
    gServer.mnMaxClients = 2;
    gServer.mnState = 2;
    gServer.mTime = 1.0f;
    gServer.mIntermissionQueued = 0;
    gServer.mfResetServer();
    gServer.mfClearBroadcastBuffers();   // a test before may have left prints for every client
    gServer.mWorld.mfClearWorld();   // no level: one tree over an empty box
    InitStringPool();
    ClearMapVariables();
    ClearUnknownClassnameNotes();
    gPrGlobals = SPrGlobals();
    gPrGlobals.time = 1.0f;
    gHostState.mdFrameTime = 0.1;
    gnGameType = 2;
    gbTacticalRules = 0;
    gbClientFrame = 0;
    gbHandleUnknownMapKeys = 1;
    // The random sources start over as in a new process, so that a test
    // runs the same after any other: the engine's generator, the rolling
    // index of the fraction table (route writing, circumstances) and the C
    // run time's generator (the bots' controls and fights).
    NSRand(1);
    gRandomFractionIndex = 0;
    srand(1);
    CSObject* world = new CSObject();
    world->classname = "worldspawn";
    world->global_id = ++gServer.global_id_counter;
    gServer.mpObjects[0] = world;
}

void ServerTest::TearDown()
{
    gServer.mfFreeAllObjects();
    gServer.mpClients = nullptr;
    gServer.mnMaxClients = 0;
    gServer.mnState = 0;
    gServer.mfResetServer();
    ClearMapVariables();
}

CSObject* ServerTest::mfSpawn(const char* classname)
{
    CSObject* o = classname ? gServer.mfSpawnObjectByName(classname) : G_SpawnObject();
    return o;
}

CSObject* ServerTest::mfSpawnPlayer(int c)
{
    if (c < 0 || c >= CLIENT_ROOM) {
        ADD_FAILURE() << "client slot " << c << " outside the fixture's " << CLIENT_ROOM;
        return nullptr;
    }
    CSObject* o = new CSObject();
    int num = c + 1;
    gServer.mpObjects[num] = o;
    o->s.Id = num;
    o->global_id = ++gServer.global_id_counter;
    o->classname = "player";
    o->ps = new PlayerState();
    o->ps->numObj = num;
    o->client = &mClients[c];
    mClients[c].mpPlayer = o->ps;
    mClients[c].mpCurPlayer = o->ps;
    return o;
}
