// The game server object: its construction, shutdown, reset and the
// server-forced variables.
#include "Engine/Server/Server.h"
#include <cstring>
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// Holds the one server object and brings it to an empty state ready for a level. Construction
// links up the hash and gives the broadcast buffers their storage; a reset empties the object
// table, rebuilds the free list and seeds the precache lists. Forced variables keep two lists, the
// forced values and the values they replaced, and shutdown puts the replaced ones back.
CServer gServer;
SPrGlobals gPrGlobals;
void (*gpfnDrainIncoming)();

CClassInfo CServer::msClassInfo("CServer", &CNorvaObject::msClassInfo);

CServer::CServer()
{
    for (SListLink& b : mHash)
        b.mfSetUp();
    mfClearBroadcastBuffers();
}

void CServer::mfClearBroadcastBuffers()
{
    datagram_buf = {};
    datagram_buf.mpData = mabDatagram;
    datagram_buf.mnMaxSize = SERVER_MSGSIZE;
    datagram_buf.mbAllowOverflow = 1;
    reliable_datagram_buf = datagram_buf;
    // The struct copy above also took the first buffer's data pointer; without this line both
    // buffers would write into mabDatagram.
    reliable_datagram_buf.mpData = mabReliableDatagram;
}

CClassInfo* CServer::mfGetType() { return &msClassInfo; }
void        CServer::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CServer::mfShutdown()
{
    mfFreeAllObjects();
    mfFreeRules();
    ClearMapVariables();
    mfRestoreForcedVariables();
    mfFreeForcedVariables();
}

void CServer::mfResetServer()
{
    TRACE_TRY
    gServerEventHeap.mfReset();
    for (SListLink& b : mHash)
        b.mfSetUp();
    mnFreeCount = 0;
    // Relies on mnMaxClients being set already. With 8 clients, numbers 0 to 8 stay reserved for
    // the world and the players, and the list gets the 1015 numbers 9 to 1023.
    for (int i = mnMaxClients + 1; i < MAX_OBJECTS; i++)
        mFreeList[mnFreeCount++] = i;
    memset(mpObjects, 0, sizeof mpObjects);
    memset(mFreeTimes, 0, sizeof mFreeTimes);
    mnFreeTop = 0;
    global_id_counter = 0;
    num_objects = mnMaxClients + 1;
    mnSnapshotCounter = 0;
    mnNextState = 0;
    memset(mStateRing, 0, sizeof mStateRing);
    memset(mBaseStates, 0, sizeof mBaseStates);
    // Slot 0 of each list is "<default>".
    mnModels = mnSounds = mnEffectors = 0;
    memset(mabModelSlot, 0, sizeof mabModelSlot);
    // The precache calls below run under the loading state, 1, and the caller's state is put back
    // afterwards.
    int state = mnState;
    mnState = 1;
    mfPrecacheModel("<default>");
    mfPrecacheSound("<default>");
    mfPrecacheEffector("<default>", 0);
    mnState = state;
    TRACE_CATCH("CServer::mfResetServer")
}

// ---------------------------------------------------------------- forced variables

char* ServerDupText(const char* t)
{
    // The copy comes from gpMalloc, so it has to go back through gpMalloc->Free, as FreeList does.
    size_t n = strlen(t) + 1;
    char* p = (char*)gpMalloc->Malloc((int)n, "malloc");
    memcpy(p, t, n);
    return p;
}

static void FreeList(SForcedVar* list, int* n)
{
    for (int i = 0; i < *n; i++) {
        gpMalloc->Free(list[i].mpName);
        gpMalloc->Free(list[i].mpValue);
    }
    *n = 0;
}

void CServer::mfRestoreForcedVariables()
{
    for (int i = 0; i < mnSaved; i++)
        if (CVariable* v = FindVariable(maSaved[i].mpName))
            v->mfSet(maSaved[i].mpValue);
    FreeList(maSaved, &mnSaved);
}

void CServer::mfApplyForcedVariables()
{
    for (int i = 0; i < mnForced; i++) {
        CVariable* v = FindVariable(maForced[i].mpName);
        if (!v)
            continue;
        // A name's old value is saved once, compared without case. Saving again on a second apply
        // would record the forced value as the one to restore.
        bool saved = false;
        for (int k = 0; k < mnSaved; k++)
            saved |= !strcasecmp(maSaved[k].mpName, maForced[i].mpName);
        if (!saved && mnSaved < MAX_FORCED_VARS) {
            maSaved[mnSaved].mpName = ServerDupText(maForced[i].mpName);
            maSaved[mnSaved].mpValue = ServerDupText(v->mpString ? v->mpString : "");
            mnSaved++;
        }
        v->mfSet(maForced[i].mpValue);
    }
}

void CServer::mfFreeForcedVariables()
{
    FreeList(maForced, &mnForced);
}

