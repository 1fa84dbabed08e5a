#pragma once
// World events: the notes of what happened where, which the bots perceive,
// and the fixed pools that hold them (the server's pool and each bot's
// MailBox).
#include <cstdint>
#include <cstdio>
#include "Engine/App/NorvaObject.h"
#include "Engine/App/ListLink.h"

class CSObject;

class CWorld_Event : public CNorvaObject
{
public:
    float         max_radius = 0;
    float         min_radius = 0;
    float         power = 0;
    short         Num = 0;
    signed char   event_free = 1;
    unsigned char channel = 0;
    SListLink     usedLink = {};           // in the pool's list of used events
    unsigned char event_type = 255;
    unsigned char event_sub_type = 255;
    unsigned char Brightness_flags = 0;
    unsigned char law_type = 0;
    float         Event_time = 0;
    float         Life_time = 0;
    float         Brightness = 0;
    float         position[3] = {};
    float         size = 0;
    CSObject*     actor = nullptr;
    short         actor_type = 0;
    short         actor_num = -1;
    CSObject*     actor_owner = nullptr;
    short         actor_owner_type = 0;
    short         actor_owner_num = -1;
    int           i_command = 0;
    void*         data = nullptr;          // never owned: the poster keeps it
    // One bit per bot: set when that bot has treated the event. 64 bits, so
    // every bot of a full server has one.
    uint64_t      perceived_mask = 0;
    // Global ids of the actor and its owner when they were set, so a reused
    // slot is seen as another object.
    int           actor_id = 0;
    int           actor_owner_id = 0;

    CWorld_Event() = default;
    ~CWorld_Event() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    int         mfParseMapKey(const char* key, const char* value) override;

    void mfClear();
    void mfSetActor(CSObject* obj);
    void mfSetActorOwner(CSObject* obj);
    // Clears the handles whose slot no longer holds the same live object.
    void mfCheckActors();
    // The event's name ("Kill/Gibs"); size bytes.
    void mfGetName(char* buffer, int size);
    // The field table as entity text lines.
    void mfWriteFields(FILE* f);
    // One field by name: 0, or -1 for a name no row has.
    int  mfParseKey(const char* key, const char* value);
    // One line: the name and the main fields.
    void mfDescribe(char* buffer, int size);

    static CClassInfo       msClassInfo;
    static const SFieldDesc msFields[];
};

// Name of a (type, subtype) pair.
void GetWorldEventName(char* buffer, int size, int event_type, int event_sub_type);

class CWorld_Event_Heap : public CNorvaObject
{
public:
    int           EventCounter = 0;
    uint64_t      perceiver_bits = 0;      // bits lent to AI worlds
    SListLink     usedList = {};           // the posted events, oldest first
    int           NOfEvents = 0;           // one more than the highest slot ever taken
    int           max_events = 0;
    int*          mpFreeIndex = nullptr;   // taken slots, then the free ones in take order
    CWorld_Event* mpEvents = nullptr;
    int           n_used_Events = 0;
    int           mnStorage = 0;           // events the storage holds

    CWorld_Event_Heap();
    ~CWorld_Event_Heap() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    int         mfGetSize() override;
    void        mfDump(FILE* f) override;

    void          mfInit(int capacity);
    void          mfReset();
    CWorld_Event* mfAllocEvent();
    void          mfLinkEvent(int num);
    void          mfFreeEvent(CWorld_Event* e);
    int           mfCleanHeap();
    // The lowest bit not lent yet, now lent; 0 when all 64 are.
    uint64_t      mfTakePerceiverBit();
    void          mfReturnPerceiverBits(uint64_t mask);
    bool          mfSave(const char* folder) override;
    void          mfLoad(const char* folder) override;

    // Walk of the used events: first, then next of an event; null at the end.
    CWorld_Event* mfFirstUsed()
    {
        return usedList.mfIsSetUp() && !usedList.mfIsEmpty() ? LINK_OWNER(CWorld_Event, usedLink, usedList.mpNext)
                                                             : nullptr;
    }
    CWorld_Event* mfNextUsed(CWorld_Event* e)
    {
        if (!e || e->usedLink.mpNext == &usedList || !e->usedLink.mpNext)
            return nullptr;
        return LINK_OWNER(CWorld_Event, usedLink, e->usedLink.mpNext);
    }

    static CClassInfo msClassInfo;
};

// The server's pool.
extern CWorld_Event_Heap gServerEventHeap;
