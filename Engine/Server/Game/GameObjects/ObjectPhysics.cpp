/*
 * Passes each object's think and move on to the shared server physics.
 */
#include "Engine/Server/Game/GameObjects/ObjectPhysics.h"
#include "Engine/Server/ServerPhysic.h"

bool RunObjectThink(CSObject* obj)
{
    return gServerPhysic.mfRunThink(obj);
}

void RunObjectPhysics(CSObject* obj)
{
    gServerPhysic.mfMove(obj);
}
