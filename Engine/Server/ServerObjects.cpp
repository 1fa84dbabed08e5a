// STAND-IN until the game server lands: the object table, its free list and
// hash, creation through the object factories, and the precache lists.
#include <cstring>
#include <strings.h>
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/StringPool.h"
#include "Engine/App/RenderDriver.h"
#include "System/Win32/SystemDriver.h"

SPrGlobals gPrGlobals;

namespace {

enum { MAX_PRECACHE = 256 };
const char* gModelNames[MAX_PRECACHE];
int         gnModels;
const char* gSoundNames[MAX_PRECACHE];
int         gnSounds;

int FindName(const char* const* list, int n, const char* name)
{
    for (int i = 0; i < n; i++)
        if (!strcasecmp(list[i], name))
            return i;
    return -1;
}

void LinkHashed(CSObject* obj)
{
    SListLink* b = &gServer.mHash[obj->mfHashKey()];
    if (!b->mfIsSetUp())
        b->mfSetUp();
    obj->hashLink.mfUnlink();
    obj->hashLink.mfLinkBack(b);
}

// An object a factory gave back already marked free is dropped.
CSObject* Accept(CNorvaObject* made)
{
    CSObject* obj = static_cast<CSObject*>(made);
    if (obj && obj->freed) {
        delete obj;
        return nullptr;
    }
    return obj;
}

} // namespace

void CServer::mfInit()
{
    RegisterServerVariables();
    gServerEventHeap.mfInit(1024);
    mfResetServer();
}

void CServer::mfShutdown()
{
    mfFreeAllObjects();
    ClearMapVariables();
}

void CServer::mfResetServer()
{
    gServerEventHeap.mfReset();
    for (SListLink& b : mHash)
        b.mfSetUp();
    mnFreeCount = 0;
    for (int i = mnMaxClients + 1; i < MAX_OBJECTS; i++)
        mFreeList[mnFreeCount++] = i;
    memset(mpObjects, 0, sizeof mpObjects);
    memset(mFreeTimes, 0, sizeof mFreeTimes);
    mnFreeTop = 0;
    global_id_counter = 0;
    num_objects = mnMaxClients + 1;
    // Slot 0 of each list is "<default>".
    gModelNames[0] = gSoundNames[0] = "<default>";
    gnModels = gnSounds = 1;
}

void CServer::mfFreeAllObjects()
{
    for (int i = MAX_OBJECTS - 1; i >= 0; i--)
        if (mpObjects[i])
            G_FreeObject(mpObjects[i]);
}

int CServer::mfAllocObjectSlot()
{
    if (mnFreeTop >= mnFreeCount)
        return -1;
    float t = gPrGlobals.time - 2;
    if (t < 1)
        t = 1;
    int pick = mnFreeTop;
    for (int i = mnFreeTop; i < mnFreeCount; i++)
        if (mFreeTimes[mFreeList[i]] < t) {
            pick = i;
            break;
        }
    int slot = mFreeList[pick];
    mFreeList[pick] = mFreeList[mnFreeTop];
    mFreeList[mnFreeTop] = slot;
    mnFreeTop++;
    if (num_objects < slot + 1)
        num_objects = slot + 1;
    return slot;
}

void CServer::mfReleaseObjectSlot(int num, float freetime)
{
    if (num <= mnMaxClients || num >= MAX_OBJECTS)
        return;
    mFreeTimes[num] = freetime;
    for (int i = 0; i < mnFreeTop; i++)
        if (mFreeList[i] == num) {
            mnFreeTop--;
            mFreeList[i] = mFreeList[mnFreeTop];
            mFreeList[mnFreeTop] = num;
            return;
        }
}

CSObject* CServer::mfCreateObjectByName(const char* classname)
{
    if (!classname)
        return new CSObject();
    int type = 0, subtype = 0;
    CNorvaObject* made = GetSObjectRegistry()->mfCreateByName(classname, &type, &subtype);
    CSObject* obj;
    if (made) {
        obj = Accept(made);
        if (!obj)
            return nullptr;
        obj->ObjectType = type;
        obj->ObjectSubType = subtype;
    } else {
        obj = new CSObject();
    }
    obj->classname = CopyString(classname);
    LinkHashed(obj);
    return obj;
}

CSObject* CServer::mfCreateObject(int type, int subtype, int parameter)
{
    CNorvaObject* made = GetSObjectRegistry()->mfCreateByType(type, subtype);
    CSObject* obj = made ? Accept(made) : new CSObject();
    if (!obj)
        return nullptr;
    obj->ObjectSubType = subtype;
    obj->ObjectType = type;
    LinkHashed(obj);
    if (parameter)
        obj->mfOnCreate(parameter);
    if (obj->freed) {
        delete obj;
        return nullptr;
    }
    return obj;
}

CSObject* CServer::mfCreateObject2(const char* classname, int type, int subtype)
{
    CNorvaObject* made = GetSObjectRegistry()->mfCreateByNameAndType(classname, type, subtype);
    CSObject* obj = made ? Accept(made) : nullptr;
    if (obj)
        LinkHashed(obj);
    return obj;
}

static CSObject* PlaceInSlot(CServer* sv, int slot, CSObject* obj)
{
    if (!obj) {
        // Back under the top of the free list.
        for (int i = 0; i < sv->mnFreeTop; i++)
            if (sv->mFreeList[i] == slot) {
                sv->mnFreeTop--;
                sv->mFreeList[i] = sv->mFreeList[sv->mnFreeTop];
                sv->mFreeList[sv->mnFreeTop] = slot;
                break;
            }
        return nullptr;
    }
    sv->mpObjects[slot] = obj;
    obj->s.Id = slot;
    obj->global_id = ++sv->global_id_counter;
    return obj;
}

CSObject* CServer::mfSpawnObject(int type, int subtype, int parameter)
{
    int slot = mfAllocObjectSlot();
    if (slot < 0) {
        gpSystem->mfPrintf(3, "CServer::mfSpawnObject: no free object slot\n");
        return nullptr;
    }
    return PlaceInSlot(this, slot, mfCreateObject(type, subtype, parameter));
}

CSObject* CServer::mfSpawnObjectByName(const char* classname)
{
    int slot = mfAllocObjectSlot();
    if (slot < 0) {
        gpSystem->mfPrintf(3, "CServer::mfSpawnObject: no free object slot\n");
        return nullptr;
    }
    return PlaceInSlot(this, slot, mfCreateObjectByName(classname));
}

CSObject* CServer::mfFindObjectById(int id)
{
    for (int i = 0; i < num_objects && i < MAX_OBJECTS; i++)
        if (mpObjects[i] && !mpObjects[i]->freed && mpObjects[i]->global_id == id)
            return mpObjects[i];
    return nullptr;
}

bool CServer::mfIsObjectHashed(CSObject* obj)
{
    if (!obj)
        return false;
    SListLink* b = &mHash[obj->mfHashKey()];
    if (!b->mfIsSetUp())
        return false;
    for (SListLink* l = b->mpNext; l != b; l = l->mpNext)
        if (l == &obj->hashLink)
            return true;
    return false;
}

int CServer::mfPrecacheModel(const char* name)
{
    if (!name || FindName(gModelNames, gnModels, name) >= 0 || gnModels >= MAX_PRECACHE)
        return 0;
    gModelNames[gnModels++] = CopyString(name);
    return gnModels - 1;
}

int CServer::mfModelIndex(const char* name)
{
    if (!name)
        return 0;
    int i = FindName(gModelNames, gnModels, name);
    if (i < 0) {
        mfPrecacheModel(name);
        i = FindName(gModelNames, gnModels, name);
    }
    return i < 0 ? 0 : i;
}

int CServer::mfPrecacheSound(const char* name)
{
    if (!name || FindName(gSoundNames, gnSounds, name) >= 0 || gnSounds >= MAX_PRECACHE)
        return 0;
    gSoundNames[gnSounds++] = CopyString(name);
    return gnSounds - 1;
}

int CServer::mfSoundIndex(const char* name)
{
    if (!name)
        return 0;
    int i = FindName(gSoundNames, gnSounds, name);
    if (i < 0) {
        mfPrecacheSound(name);
        i = FindName(gSoundNames, gnSounds, name);
    }
    return i < 0 ? 0 : i;
}
