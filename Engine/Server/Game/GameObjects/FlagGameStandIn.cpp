// STAND-IN until the flag games land: see FlagGameStandIn.h.
#include "Engine/Server/Game/GameObjects/FlagGameStandIn.h"

int       PickupFlag(CSObject*, CSObject*) { return 0; }
CSObject* DropFlag(CSObject*, SGameItem*) { return nullptr; }
void      FlagThink(CSObject*) {}
