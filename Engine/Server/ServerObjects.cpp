// The object table: slots, the free list and hash, creation through the
// object factories, lookup; and the precache lists.
#include <cstring>
#include <strings.h>
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/StringPool.h"
#include "Engine/Client/Client.h"
#include "Engine/Net/Net.h"
#include "Engine/Net/NetHostLink.h"
#include <cstdio>
#include "Engine/App/RenderDriver.h"
#include "System/Win32/SystemDriver.h"


namespace {

// Compares without regard to case, so two spellings of one name share a slot. Returns -1 when
// nothing matches.
int FindName(const char* const* list, int n, const char* name)
{
    for (int i = 0; i < n; i++)
        if (list[i] && !strcasecmp(list[i], name))
            return i;
    return -1;
}

// The bucket comes from the object's present key, and mfIsObjectHashed works the key out again.
// Callers therefore fill in type and class name before linking.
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

// Goes from the last slot down, so the world in slot 0 is freed after everything else.
void CServer::mfFreeAllObjects()
{
    for (int i = MAX_OBJECTS - 1; i >= 0; i--)
        if (mpObjects[i])
            G_FreeObject(mpObjects[i]);
}

// mFreeList is split at mnFreeTop: entries below it are slots in use, entries from it up to
// mnFreeCount are free. Returns -1 when the free part is empty.
int CServer::mfAllocObjectSlot()
{
    if (mnFreeTop >= mnFreeCount)
        return -1;
    // Prefers a slot that has been free for more than two seconds. At time 10 the limit is 8, so a
    // slot freed at 7.5 is taken and one freed at 8.5 passed over. The floor of 1 lets slots freed
    // in the first second be reused early.
    float t = gPrGlobals.time - 2;
    if (t < 1)
        t = 1;
    // If no slot has rested long enough, the first free one is used anyway.
    int pick = mnFreeTop;
    for (int i = mnFreeTop; i < mnFreeCount; i++)
        if (mFreeTimes[mFreeList[i]] < t) {
            pick = i;
            break;
        }
    // Swaps the pick to the border and moves the border over it: {5, 6, 7} with top 0 and pick 2
    // becomes {7, 6, 5} with top 1.
    int slot = mFreeList[pick];
    mFreeList[pick] = mFreeList[mnFreeTop];
    mFreeList[mnFreeTop] = slot;
    mnFreeTop++;
    // Grows to cover the highest slot handed out; loops over the table use it as their end.
    if (num_objects < slot + 1)
        num_objects = slot + 1;
    return slot;
}

// The world and client slots are not managed by the free list and are ignored, as are numbers past
// the table.
void CServer::mfReleaseObjectSlot(int num, float freetime)
{
    if (num <= mnMaxClients || num >= MAX_OBJECTS)
        return;
    mFreeTimes[num] = freetime;
    for (int i = 0; i < mnFreeTop; i++)
        if (mFreeList[i] == num) {
            // The last slot in use fills the gap and the released one becomes the first free
            // entry, which keeps the two parts of the list unbroken.
            mnFreeTop--;
            mFreeList[i] = mFreeList[mnFreeTop];
            mFreeList[mnFreeTop] = num;
            return;
        }
}

// A name without a factory still gives a plain CSObject carrying that name. Null comes back only
// when a factory's object was already marked free. Without a name the object is not hashed.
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
    // The creation hook runs for a nonzero parameter only, after type and hash link are in place.
    // It may refuse the object by marking it free.
    if (parameter)
        obj->mfOnCreate(parameter);
    if (obj->freed) {
        delete obj;
        return nullptr;
    }
    return obj;
}

// Has no plain substitute: an unknown name and type pair gives null, unlike the two methods above.
CSObject* CServer::mfCreateObject2(const char* classname, int type, int subtype)
{
    CNorvaObject* made = GetSObjectRegistry()->mfCreateByNameAndType(classname, type, subtype);
    CSObject* obj = made ? Accept(made) : nullptr;
    if (obj)
        LinkHashed(obj);
    return obj;
}

// Finishes a spawn, or gives the slot back when creation failed. The slot is searched for because
// objects spawned during creation may have moved mnFreeTop. global_id comes from a rising counter,
// so it tells apart objects that used the same slot.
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

// Takes the slot before creating the object, so anything spawned from inside the creation gets a
// different one.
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
    // The bucket is a ring that ends where it began, at its head. The object's own link is looked
    // for, not an equal name.
    for (SListLink* l = b->mpNext; l != b; l = l->mpNext)
        if (l == &obj->hashLink)
            return true;
    return false;
}


// ---------------------------------------------------------------- precache

namespace {

// Room for 63 characters and the terminator.
enum { PRECACHE_NAME = 64 };
char gszModelNames[MAX_PRECACHE][PRECACHE_NAME];
char gszSoundNames[MAX_PRECACHE][PRECACHE_NAME];
char gszEffectorNames[MAX_PRECACHE][PRECACHE_NAME];

// Copies the name into the list's own storage, so the caller's string need not outlive the call.
const char* Keep(char (*store)[PRECACHE_NAME], int slot, const char* name)
{
    snprintf(store[slot], PRECACHE_NAME, "%s", name);
    return store[slot];
}

bool ClientFrameRuns() { return gbClientFrame != 0; }

} // namespace

// Returns 0 for a name already listed as well as for a failure, which is why mfModelIndex searches
// again instead of using this result.
int CServer::mfPrecacheModel(const char* name)
{
    if (!name || FindName(mapModelNames, mnModels, name) >= 0)
        return 0;
    if (mnModels >= MAX_PRECACHE) {
        gpSystem->mfPrintf(3, "CServer::mfPrecacheModel: too many models, '%s' not precached\n", name);
        return 0;
    }
    // Without a renderer the slot stands for the handle.
    int handle = gfnModelIndexForName ? gfnModelIndexForName(name) : mnModels;
    // The handle is used as an index into mabModelSlot below, so it has to lie within that table.
    if (handle < 0 || handle >= MAX_PRECACHE) {
        gpSystem->mfPrintf(3, "CServer::mfPrecacheModel: model handle %i of '%s' out of range\n", handle, name);
        return 0;
    }
    int slot = mnModels++;
    manModels[slot] = handle;
    mapModelNames[slot] = Keep(gszModelNames, slot, name);
    mabModelSlot[handle] = (unsigned char)slot;
    // Connected clients got the model list with their game context, so a later addition is sent to
    // them by name.
    if (mnState == 2) {
        gNet.mfMSG_WriteByte(&reliable_datagram_buf, 28);
        gNet.mfMSG_WriteString(&reliable_datagram_buf, name);
    }
    return slot;
}

int CServer::mfModelIndex(const char* name)
{
    if (!name)
        return 0;
    int i = FindName(mapModelNames, mnModels, name);
    if (i < 0) {
        mfPrecacheModel(name);
        i = FindName(mapModelNames, mnModels, name);
    }
    return i < 0 ? 0 : i;
}

// A repeated name gives its existing slot here. A precache in any state but 1 is fatal, while
// mfSoundIndex may add names later.
int CServer::mfPrecacheSound(const char* name)
{
    if (!name)
        return 0;
    if (mnState != 1)
        gpSystem->mfFatal("Precache can only be done in spawn functions\n");
    int i = FindName(mapSoundNames, mnSounds, name);
    if (i >= 0)
        return i;
    if (mnSounds >= MAX_PRECACHE) {
        gpSystem->mfPrintf(3, "CServer::mfPrecacheSound: too many sounds, '%s' not precached\n", name);
        return 0;
    }
    mapSoundNames[mnSounds] = Keep(gszSoundNames, mnSounds, name);
    return mnSounds++;
}

// During a client frame the list is neither searched nor extended, and 0 is returned.
int CServer::mfSoundIndex(const char* name)
{
    if (!name || ClientFrameRuns())
        return 0;
    int i = FindName(mapSoundNames, mnSounds, name);
    if (i >= 0)
        return i;
    // Outside spawn functions a new name joins the list quietly: the
    // game's sounds are started by name at any time.
    if (mnSounds >= MAX_PRECACHE)
        return 0;
    mapSoundNames[mnSounds] = Keep(gszSoundNames, mnSounds, name);
    return mnSounds++;
}

int CServer::mfPrecacheEffector(const char* name, int flags)
{
    if (!name)
        return 0;
    if (mnState != 1)
        gpSystem->mfFatal("Precache can only be done in spawn functions\n");
    if (FindName(mapEffectorNames, mnEffectors, name) >= 0)
        return 0;
    if (mnEffectors >= MAX_PRECACHE)
        return 0;
    manEffectorFlags[mnEffectors] = flags;
    mapEffectorNames[mnEffectors] = Keep(gszEffectorNames, mnEffectors, name);
    // The result is the new count, one above the slot that mfEffectorIndex finds: 1 for the first
    // effector, whose slot is 0.
    return ++mnEffectors;
}

// A missing effector is fatal, where a missing sound would simply join its list.
int CServer::mfEffectorIndex(const char* name)
{
    if (!name || ClientFrameRuns())
        return 0;
    int i = FindName(mapEffectorNames, mnEffectors, name);
    if (i < 0)
        gpSystem->mfFatal("Effector \"%s\" not precached\n", name);
    return i;
}
