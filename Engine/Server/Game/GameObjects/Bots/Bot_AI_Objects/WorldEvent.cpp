#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include <cstdlib>
#include <cstring>
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Shared/Malloc/MallocWindows.h"

CWorld_Event_Heap gServerEventHeap;

void CWorld_Event::mfSetActorOwner(CSObject* obj)
{
    actor_owner = obj;
    actor_owner_type = obj ? obj->ObjectType : 0;
    actor_owner_num = obj ? obj->s.Id : -1;
}

CWorld_Event_Heap::~CWorld_Event_Heap()
{
    if (mpEvents && gpMalloc)
        gpMalloc->Free(mpEvents);
}

void CWorld_Event_Heap::mfInit(int maxEvents)
{
    if (mpEvents)
        gpMalloc->Free(mpEvents);
    mnMax = maxEvents > 0 ? maxEvents : 0;
    mpEvents = mnMax ? (CWorld_Event*)gpMalloc->Malloc(mnMax * sizeof(CWorld_Event), "TArray") : nullptr;
    if (!mpEvents)
        mnMax = 0;
    mfReset();
}

void CWorld_Event_Heap::mfReset()
{
    for (int i = 0; i < mnMax; i++) {
        memset(&mpEvents[i], 0, sizeof(CWorld_Event));
        mpEvents[i].event_free = 1;
        mpEvents[i].Num = i;
    }
}

CWorld_Event* CWorld_Event_Heap::mfAllocEvent()
{
    for (int i = 0; i < mnMax; i++) {
        CWorld_Event* e = &mpEvents[i];
        if (!e->event_free)
            continue;
        memset(e, 0, sizeof *e);
        e->Num = i;
        e->event_type = 255;
        e->event_sub_type = 255;
        e->event_free = 1;
        e->actor_num = -1;
        e->actor_owner_num = -1;
        return e;
    }
    return nullptr;
}

void CWorld_Event_Heap::mfLinkEvent(int num)
{
    if (num >= 0 && num < mnMax)
        mpEvents[num].mbLinked = 1;
}

void CWorld_Event_Heap::mfCleanHeap()
{
    for (int i = 0; i < mnMax; i++) {
        CWorld_Event* e = &mpEvents[i];
        if (!e->event_free && e->Event_time + e->Life_time < gPrGlobals.time) {
            e->event_free = 1;
            e->mbLinked = 0;
        }
    }
}
