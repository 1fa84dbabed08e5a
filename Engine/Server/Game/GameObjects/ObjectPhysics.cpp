#include "Engine/Server/Game/GameObjects/ObjectPhysics.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "System/Win32/SystemDriver.h"

bool RunObjectThink(CSObject* obj)
{
    float t = obj->nextthink;
    if (t <= 0 || t > gPrGlobals.time + 0.001f)
        return true;
    obj->nextthink = 0;
    obj->mfThink();
    return !obj->freed;
}

void RunObjectPhysics(CSObject* obj)
{
    if (obj->ps) {
        RunObjectThink(obj);
        return;
    }
    switch (obj->movetype) {
    case 0: case 14:                                   // none
    case 5: case 6: case 9: case 10: case 11: case 25: // toss kinds
    case 7: case 12:                                   // pusher
    case 8:                                            // noclip
    case 15:                                           // path pusher
    case 16:                                           // spin
        RunObjectThink(obj);
        break;
    case 17: case 18:
        break;
    default:
        gpSystem->mfFatal("CSObject::mfMove: bad movetype %i", obj->movetype);
    }
}
