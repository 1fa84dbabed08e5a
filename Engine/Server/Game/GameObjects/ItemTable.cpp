#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include <strings.h>

const SGameItem* gpItemTable;
const SGameItem* gpLastSpawnedItem;

const SGameItem* FindItemByClassname(const char* classname)
{
    if (!classname || !gpItemTable)
        return nullptr;
    for (const SGameItem* it = gpItemTable; it->classname; it++)
        if (!strcasecmp(it->classname, classname))
            return it;
    return nullptr;
}

void G_SpawnItem(CSObject*, const SGameItem* item)
{
    gpLastSpawnedItem = item;
}
