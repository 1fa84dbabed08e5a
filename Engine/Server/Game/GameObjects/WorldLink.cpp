#include "Engine/Server/Game/GameObjects/WorldLink.h"
#include <cstring>
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "System/Win32/SystemDriver.h"

void WorldLinkObject(CSObject* obj)
{
    if (!obj || obj->freed || obj == gServer.mpObjects[0])
        return;
    obj->area.mfUnlink();
    bool rotated = (obj->solid == 4 || obj->solid == 5) &&
                   (obj->angles[0] || obj->angles[1] || obj->angles[2]);
    for (int i = 0; i < 3; i++) {
        if (rotated) {
            obj->absmin[i] = obj->origin[i] - obj->radius;
            obj->absmax[i] = obj->origin[i] + obj->radius;
        } else {
            obj->absmin[i] = obj->origin[i] + obj->mins[i];
            obj->absmax[i] = obj->origin[i] + obj->maxs[i];
        }
        obj->absmin[i] -= 1;
        obj->absmax[i] += 1;
    }
    obj->linkcount++;
    // Marks the object linked; the thin world keeps no tree.
    if (obj->solid)
        obj->area.mpNext = obj->area.mpPrev = &obj->area;
}

void WorldUnlinkObject(CSObject* obj)
{
    if (obj)
        obj->area.mfUnlink();
}

int WorldAreaObjects(const float* mins, const float* maxs, CSObject** list, int max, int kind)
{
    int n = 0;
    for (int i = 1; i < gServer.num_objects && i < MAX_OBJECTS; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (!o || o->freed || !o->solid || o->linkcount == 0)
            continue;
        if ((kind == AREA_SOLID) == (o->solid == 1))
            continue;
        bool meets = true;
        for (int k = 0; k < 3; k++)
            if (o->absmin[k] > maxs[k] || o->absmax[k] < mins[k])
                meets = false;
        if (!meets)
            continue;
        if (n == max)
            gpSystem->mfFatal("CServerWorld::mfAreaObjects: MAXCOUNT");
        list[n++] = o;
    }
    return n;
}

SObjectTrace WorldTrace(const float* start, const float*, const float*, const float* end,
                        CSObject*, int)
{
    SObjectTrace t = {};
    t.fraction = 1.0f;
    memcpy(t.endpos, end, sizeof t.endpos);
    t.ent = gServer.mpObjects[0];
    return t;
}
