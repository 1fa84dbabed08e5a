/*
 * Forwards link, unlink, box query and trace calls from object code to gServer.mWorld; a null
 * object is ignored on link and unlink.
 */
#include "Engine/Server/Game/GameObjects/WorldLink.h"
#include <cstring>
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"

void WorldLinkObject(CSObject* obj)
{
    if (obj)
        gServer.mWorld.mfLinkObject(obj);
}

void WorldUnlinkObject(CSObject* obj)
{
    if (obj)
        gServer.mWorld.mfUnlinkObject(obj);
}

int WorldAreaObjects(const float* mins, const float* maxs, CSObject** list, int max, int kind)
{
    return gServer.mWorld.mfAreaObjectsList(mins, maxs, list, max, kind);
}

SObjectTrace WorldTrace(const float* start, const float* mins, const float* maxs, const float* end,
                        CSObject* pass, int mask)
{
    STrace tr = gServer.mWorld.mfTrace(start, mins, maxs, end, pass, mask, 0);
    // Only the four fields of SObjectTrace are filled, so the plane that STrace also carries does
    // not reach callers of this wrapper.
    SObjectTrace t = {};
    t.startsolid = tr.startsolid;
    t.fraction = tr.fraction;
    memcpy(t.endpos, tr.endpos, sizeof t.endpos);
    t.ent = (CSObject*)tr.object;
    return t;
}
