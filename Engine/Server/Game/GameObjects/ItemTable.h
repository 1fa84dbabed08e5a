#pragma once
// STAND-IN until the items land: the item table's rows as the spawn dispatch
// looks them up, the item spawn, and the per-level reset.
class CSObject;

struct SGameItem
{
    const char* classname;   // null ends the table
};

// The rows, ended by a row without classname; null for none.
extern const SGameItem* gpItemTable;
// The first row of that classname (any case), or null.
const SGameItem* FindItemByClassname(const char* classname);
// Sets the object up as the item of that row.
void G_SpawnItem(CSObject* obj, const SGameItem* item);
// The row of the last object set up as an item (kept until the items land).
extern const SGameItem* gpLastSpawnedItem;

inline void ResetItemTable() {}
