/*
 * Sound and trajectory helpers for moving level objects: they ready a sound name, publish it as
 * the object's loop and end a published move where the object stands.
 */
#include "Engine/Server/Game/GameObjects/LevelMoverSupport.h"
#include <cstdio>
#include <strings.h>
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"

void PrecacheMoverSound(const char*& name)
{
    if (!name)
        return;
    if (!name[0] || !strcasecmp(name, "none")) {
        name = nullptr;
        return;
    }
    gServer.mfPrecacheSound(name);
}

void SetLoopSound(CSObject* obj, const char* name)
{
    if (name) {
        obj->s.loopSound = (unsigned char)gServer.mfSoundIndex(name);
        obj->s.lightstyle = 255;
    } else {
        obj->s.loopSound = 0;
        obj->s.lightstyle = 0;
    }
}

void StopTrajectory(CSObject* obj)
{
    obj->s.tPos.trType = 0;
    for (int i = 0; i < 3; i++) {
        obj->s.tPos.trBase[i] = obj->origin[i];
        obj->s.tPos.trDelta[i] = 0;
    }
    obj->s.tPos.trTime = gPrGlobals.time;
    obj->svflags &= ~SVF_NOORIGIN;
}

const char* AbsminText(const CSObject* obj)
{
    // The buffer is shared by successive calls, so a second call overwrites the text of the first;
    // use or copy it before asking again.
    static char text[64];
    snprintf(text, sizeof text, "(%i %i %i)", (int)obj->absmin[0], (int)obj->absmin[1], (int)obj->absmin[2]);
    return text;
}
