#pragma once
// STAND-IN until the flag games land: the flag rows' functions and the drop
// with their real interfaces. A flag is never taken.
class CSObject;
struct SGameItem;

int       PickupFlag(CSObject* item, CSObject* player);
CSObject* DropFlag(CSObject* player, SGameItem* row);
void      FlagThink(CSObject* player);
