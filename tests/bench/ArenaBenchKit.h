#pragma once
// What the in-process benches of the arena share: a system that prints
// nothing, the clock, the arena's load timed as the level-load bench times
// it, and the arena bound with its entities spawned, as a server has it
// before the bots' reference map is built. One executable includes it once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <string>
#include <vector>
#include "Engine/App/Cmd.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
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

// The plain search the route benches measure against: a binary heap over
// the points' ordinary links and entering costs, point i being at(i) of n.
// The cheapest route's cost, or -1 when the target is not reached.
template <class At> float PlainSearch(int n, At at, CReferenceMapPoint* start, CReferenceMapPoint* target)
{
    static std::vector<float> dist;
    dist.assign(n, 1e30f);
    typedef std::pair<float, int> SItem;
    std::priority_queue<SItem, std::vector<SItem>, std::greater<SItem>> heap;
    dist[start->num] = start->mfGetPointCost();
    heap.push({ dist[start->num], start->num });
    while (!heap.empty()) {
        SItem it = heap.top();
        heap.pop();
        if (it.first > dist[it.second])
            continue;
        CReferenceMapPoint* p = at(it.second);
        if (p == target)
            return it.first;
        for (int k = 0; k < p->nofneis; k++) {
            CReferenceMapPoint* q = p->referenceneis[k];
            if (!q || q->num >= n)
                continue;
            float d = it.first + q->mfGetPointCost();
            if (d < dist[q->num]) {
                dist[q->num] = d;
                heap.push({ d, q->num });
            }
        }
    }
    return -1;
}

} // namespace ArenaBench
