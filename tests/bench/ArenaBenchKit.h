#pragma once
// What the in-process benches of the arena share: a system that prints
// nothing, the clock, the arena's load timed as the level-load bench times
// it, and the arena bound with its entities spawned, as a server has it
// before the bots' reference map is built. One executable includes it once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "Engine/App/Cmd.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/Server/StringPool.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "SampleLevel.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Export.h"
#include "System/Win32/SystemDriver.h"
#include "TestLevel.h"
#include "TestSystem.h"

// The launcher's exports the engine asks for.
NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

namespace ArenaBench {

class CQuietSystem : public CTestSystem
{
public:
    void mfPrintf(int, const char*, ...) override {}
};

inline double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline int IndexKeepingTable(const char* name)
{
    int i = ModelIndexForName(name);
    TestSetModelTable(gModels.mpData, &gModels.mnUse);
    return i;
}

inline SServerClient gClients[2];

// The arena's load as the level-load bench times it: the fastest of five.
inline double LoadArena()
{
    static char maps[512];
    const char* build = getenv("NORVA_BUILD");
    snprintf(maps, sizeof maps, "%s/Data/Maps/", build ? build : "..");
    gServices.szMapsPath = maps;
    gServices.pApp = gpSystem;
    double best = 1e30;
    for (int i = 0; i < 5; i++) {
        double t0 = Now();
        CModel* m = CModel::mfForName("arena_dm.nlv", 0);
        double t = Now() - t0;
        if (!m || !m->mbLoaded)
            return -1;
        best = std::min(best, t);
        CModel::mfClearAll();
        CResFile::mfCloseAll();
    }
    return best;
}

// The arena bound, its entities spawned, the world's box the level's.
inline bool SpawnArena()
{
    gCmd.mfInit();
    RegisterServerVariables();
    gServer.mpClients = gClients;
    gServer.mnMaxClients = 2;
    gServer.mnState = 2;
    gServer.mTime = 1;
    gServer.mfResetServer();
    InitStringPool();
    gServerEventHeap.mfInit(256);
    gServer.mfInitRules();
    std::string text = SampleLevelEntities("arena_dm");
    CModelBsp* level = BindSampleLevel("arena_dm");
    if (!level || text.empty())
        return false;
    gfnModelIndexForName = IndexKeepingTable;
    gServer.mnState = 1;
    bool ok = gServer.mfSpawnEntitiesChecked(text.c_str());
    gServer.mnState = 2;
    gServer.mfPostSpawnObjects();
    if (!ok || !gServer.mpObjects[0])
        return false;
    for (int i = 0; i < 3; i++) {
        gServer.mpObjects[0]->mins[i] = level->mMins[i];
        gServer.mpObjects[0]->maxs[i] = level->mMaxs[i];
    }
    return true;
}

} // namespace ArenaBench
