// The reference map and its level: whether the map in memory is the one of
// the level that runs.
#include <cstring>
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"

bool CReferenceMap::mfIsLoaded()
{
    return mnPoints >= 1 && !strncmp(mLevelName, gServer.mName, sizeof mLevelName) && mpWorldModel &&
           mpWorldModel == gWorld.mcpModel;
}
