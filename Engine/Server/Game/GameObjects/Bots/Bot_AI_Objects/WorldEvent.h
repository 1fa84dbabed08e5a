#pragma once
// STAND-IN until the bots' world events land: the event record the objects
// fill and the server's pool of them (init, alloc, link, reset, clean).
class CSObject;

class CWorld_Event
{
public:
    int       event_free;
    CSObject* actor;
    int       actor_num;
    int       actor_type;
    CSObject* actor_owner;
    int       actor_owner_num;
    int       actor_owner_type;
    int       event_type;
    int       event_sub_type;
    float     Life_time;
    float     Brightness;
    int       Brightness_flags;
    int       channel;
    int       law_type;
    float     max_radius;
    float     min_radius;
    float     size;
    float     power;
    int       i_command;
    int       i_words[3];
    float     Event_time;
    float     position[3];
    int       Num;
    int       mbLinked;

    void mfSetActorOwner(CSObject* obj);
};

class CWorld_Event_Heap
{
public:
    CWorld_Event* mpEvents = nullptr;
    int           mnMax = 0;

    ~CWorld_Event_Heap();
    void          mfInit(int maxEvents);
    CWorld_Event* mfAllocEvent();
    void          mfLinkEvent(int num);
    void          mfReset();
    void          mfCleanHeap();
};

// The server's pool.
extern CWorld_Event_Heap gServerEventHeap;
