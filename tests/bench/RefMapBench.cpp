// The bots' reference map, timed by hand: the arena's load against the
// build of its map, and route searches on a 64 x 64 grid graph by the
// wavefront against a plain Dijkstra search over the same costs and links,
// with point location and neighbourhood collection per call.
// Run: NORVA_BUILD=build build/tests/bench/RefMapBench [build N | load N: N more builds or map
// file loads only, for a profiler]
// Targets: the build under 1 s and at most 25 times the load; the map file's
// load at most the level's; a wavefront
// search at most 1.5 times a Dijkstra search.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>
#include "System/Win32/SystemDriver.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/Server/StringPool.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/ResFile.h"
#include "SampleLevel.h"
#include "Shared/Basic/MathLib.h"
#include "Shared/Export.h"
#include "TestLevel.h"
#include "TestSystem.h"
#include "ArenaBenchKit.h"

using namespace ArenaBench;

namespace {

// A 64 x 64 grid of points 64 apart, each linked to its four neighbours;
// a few lie in water and a few hurt.
struct SGrid
{
    static const int N = 64;
    std::vector<std::unique_ptr<CReferenceMapPoint>> points;

    SGrid()
    {
        std::mt19937 rng(4096);
        for (int y = 0; y < N; y++)
            for (int x = 0; x < N; x++) {
                float at[3] = { x * 64.0f, y * 64.0f, 30 };
                auto p = std::make_unique<CReferenceMapPoint>(at);
                p->num = (unsigned short)points.size();
                p->radius = 48;
                int r = rng() % 100;
                if (r < 10) {
                    p->hasawater = 1;
                    p->waterlevel = 30 + (float)(rng() % 64);
                } else if (r < 14) {
                    p->cont_flags = RMP_HURT;
                }
                points.push_back(std::move(p));
            }
        for (int y = 0; y < N; y++)
            for (int x = 0; x < N; x++) {
                CReferenceMapPoint* p = At(x, y);
                const int d[4][2] = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
                for (auto& k : d)
                    if (x + k[0] >= 0 && x + k[0] < N && y + k[1] >= 0 && y + k[1] < N)
                        p->referenceneis[p->nofneis++] = At(x + k[0], y + k[1]);
            }
    }
    CReferenceMapPoint* At(int x, int y) { return points[y * N + x].get(); }
};


} // namespace

int main(int argc, char** argv)
{
    CQuietSystem sys;
    gpSystem = &sys;
    InitSqrtTables();
    bool good = true;

    double load = LoadArena();
    if (load <= 0 || !SpawnArena()) {
        fprintf(stderr, "arena_dm missing: build NorvaLevels first\n");
        return 1;
    }
    // The fastest of three builds; the trace count of one.
    int    traces = 0;
    double build = 1e30, t0 = 0;
    for (int i = 0; i < 3; i++) {
        int before = gWorld.mnTraces;
        t0 = Now();
        gReferenceMap.mfBuildMap();
        build = std::min(build, Now() - t0);
        traces = gWorld.mnTraces - before;
    }
    // "build N": only N more builds, for a profiler.
    if (argc > 2 && !strcmp(argv[1], "build")) {
        for (int i = atoi(argv[2]); i > 0; i--)
            gReferenceMap.mfBuildMap();
        return 0;
    }
    printf("arena_dm: load %.1f ms, map build %.1f ms (%.1f x the load), %i points, %i traces\n", load * 1e3,
           build * 1e3, build / load, gReferenceMap.mnPoints, traces);
    bool buildOk = build < 1.0 && build <= 25 * load;
    printf("  target: under 1 s and at most 25 x the load: %s\n", buildOk ? "met" : "MISSED");
    good = good && buildOk;

    // The map file written from that build and read back: the fastest of five.
    char dir[] = "/tmp/refmapbench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    snprintf(gszBotMapsPath, sizeof gszBotMapsPath, "%s", dir);
    std::string file = std::string(dir) + "/arena_bench.map";
    const int built = gReferenceMap.mnPoints;
    if (!gReferenceMap.mfWriteMap(file.c_str()))
        return 1;
    double readBack = 1e30;
    for (int i = 0; i < 5; i++) {
        t0 = Now();
        gReferenceMap.mfReset();
        gReferenceMap.mfLoadMap("arena_bench");
        readBack = std::min(readBack, Now() - t0);
    }
    // "load N": only N more loads of the file, for a profiler.
    if (argc > 2 && !strcmp(argv[1], "load"))
        for (int i = atoi(argv[2]); i > 0; i--) {
            gReferenceMap.mfReset();
            gReferenceMap.mfLoadMap("arena_bench");
        }
    remove(file.c_str());
    rmdir(dir);
    if (argc > 2 && !strcmp(argv[1], "load"))
        return 0;
    bool fileOk = gReferenceMap.mnPoints == built && readBack <= load;
    printf("map file: load %.1f ms (%.2f x the level's load), %i points\n", readBack * 1e3, readBack / load,
           gReferenceMap.mnPoints);
    printf("  target: at most the level's load: %s\n", fileOk ? "met" : "MISSED");
    good = good && fileOk;

    // Point location from a hint near the position, as a moving bot asks.
    std::mt19937 rng(57);
    const int locations = 20000;
    std::vector<std::pair<int, std::vector<float>>> asks;
    for (int i = 0; i < locations; i++) {
        int k = rng() % gReferenceMap.mnPoints;
        CReferenceMapPoint* p = gReferenceMap.mpPoints[k];
        asks.push_back({ k, { p->origin[0] + (float)(rng() % 97) - 48, p->origin[1] + (float)(rng() % 97) - 48,
                              p->origin[2] + (float)(rng() % 33) - 16 } });
    }
    t0 = Now();
    int found = 0;
    for (auto& a : asks) {
        int env = -1;
        found += gReferenceMap.mfGetPointForPosition(a.second.data(), gReferenceMap.mpPoints[a.first], nullptr, &env,
                                                     0) != nullptr;
    }
    double locate = (Now() - t0) / locations;
    printf("point location: %.2f us per call (%i of %i found)\n", locate * 1e6, found, locations);

    // Route searches on the grid graph.
    SGrid grid;
    const int searches = 400;
    std::vector<std::pair<CReferenceMapPoint*, CReferenceMapPoint*>> pairs;
    for (int i = 0; i < searches; i++)
        pairs.push_back({ grid.At(rng() % SGrid::N, rng() % SGrid::N), grid.At(rng() % SGrid::N, rng() % SGrid::N) });
    SetVariable("ai_besttrace", "1");
    std::vector<float> wave(searches), plain(searches);
    t0 = Now();
    int reached = 0;
    for (int i = 0; i < searches; i++) {
        CReferenceMapPoint* target = pairs[i].second;
        if (pairs[i].first->mfFindRoute(200, &target, 1) == 1) {
            reached++;
            wave[i] = target->RouteCost;
        }
    }
    double tWave = (Now() - t0) / searches;
    t0 = Now();
    for (int i = 0; i < searches; i++)
        plain[i] = PlainSearch((int)grid.points.size(), [&](int n) { return grid.points[n].get(); }, pairs[i].first,
                               pairs[i].second);
    double tPlain = (Now() - t0) / searches;
    double ratio = 0;
    int    n = 0;
    for (int i = 0; i < searches; i++)
        if (wave[i] > 0 && plain[i] > 0)
            ratio += wave[i] / plain[i], n++;
    printf("route search on 64 x 64: wavefront %.1f us, Dijkstra %.1f us per search (%.2f x); %i of %i reached;"
           " mean cost ratio %.3f\n",
           tWave * 1e6, tPlain * 1e6, tWave / tPlain, reached, searches, n ? ratio / n : 0.0);
    bool searchOk = tWave <= 1.5 * tPlain;
    printf("  target: at most 1.5 x Dijkstra: %s\n", searchOk ? "met" : "MISSED");
    good = good && searchOk;

    std::vector<CReferenceMapPoint*> near(256);
    t0 = Now();
    for (int i = 0; i < searches; i++)
        pairs[i].first->mfGetNeighbourhood(near.data(), 256, 32);
    double tNear = (Now() - t0) / searches;
    printf("neighbourhood (256 points, depth 32): %.1f us per call\n", tNear * 1e6);
    double frame = 4 * locate + tNear + tWave;
    printf("navigation per bot AI frame (4 locations, one collection, one search): %.1f us, %.2f%% of the 0.1 s think\n",
           frame * 1e6, frame / 0.1 * 100);

    gReferenceMap.mfReset();
    gpSystem = nullptr;
    return good ? 0 : 2;
}
