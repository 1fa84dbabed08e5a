// Bot routes on the arena's reference map, timed by hand: the world's fast
// route search against a plain binary-heap Dijkstra search over the same
// point graph, and a whole route build (straight walk, search and the
// candidates it tries) against its search alone, over 1000 random pairs.
// Run: NORVA_BUILD=build build/tests/bench/RouteBench
// Targets: the fast search at most 2 times Dijkstra; a whole build at most
// 10 times its search.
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
#include "Engine/App/Cmd.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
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

// Builds the arena's reference map, spawns one bot and sends the same random point pairs through
// three timed loops: the fast search, the plain search and the bot's whole route build. The pairs
// are drawn before any clock starts, so all loops do the same work. The first loop's time serves
// twice, measured against Dijkstra and then as the base for the whole build. The exit code is 1
// when the level, bot or map is lacking, 2 when a target is missed.
int main()
{
    CQuietSystem sys;
    gpSystem = &sys;
    InitSqrtTables();
    if (LoadArena() <= 0 || !SpawnArena()) {
        fprintf(stderr, "arena_dm missing: build NorvaLevels first\n");
        return 1;
    }
    gReferenceMap.mfBuildMap();
    int np = gReferenceMap.mnPoints;
    // Each point's number is made equal to its index in mpPoints, the index by which the plain
    // search fetches points. It is stored as an unsigned short, so the map must stay within 65536
    // points.
    for (int i = 0; i < np; i++)
        gReferenceMap.mpPoints[i]->num = (unsigned short)i;
    auto* bot = static_cast<CS_VP_Ideal_Bot_Object*>(gServer.mfSpawnObjectByName("i_bot"));
    // An empty map would also make the modulo by np below divide by zero.
    if (!bot || np < 2) {
        fprintf(stderr, "no bot or no map\n");
        return 1;
    }
    bot->ps = new PlayerState();
    bot->mfBindWorld();
    bot->health = 100;
    bot->mass = 200;
    bot->flags = FL_ONGROUND;
    const float mn[3] = { -16, -16, 0 }, mx[3] = { 16, 16, 64 };
    bot->mfSetMinMax(mn, mx);
    CIdeal_AI_World& w = bot->mWorld;
    CIdeal_Objective_Object goal;
    goal.TargetsFild.move_to = 2;

    std::mt19937 rng(1000);
    const int pairs = 1000;
    std::vector<std::pair<CReferenceMapPoint*, CReferenceMapPoint*>> ab;
    // The fixed seed gives the same pairs on each run over the same map. A pair may hold the same
    // point twice.
    for (int i = 0; i < pairs; i++)
        ab.push_back({ gReferenceMap.mpPoints[rng() % np], gReferenceMap.mpPoints[rng() % np] });

    SetVariable("ai_fasttrace", "1");
    CBot_Trace route;
    int found = 0;
    double t0 = Now();
    for (auto& p : ab) {
        CReferenceMapPoint* t[1] = { p.second };
        // The start point gets a new operation number before each search, and drawing it is part
        // of the timed cost.
        p.first->MapOperationCounter = NextMapOperation();
        found += w.mfFastFindTrace(p.first, t, 1, &route);
    }
    double tFast = (Now() - t0) / pairs;
    int plainFound = 0;
    t0 = Now();
    for (auto& p : ab)
        plainFound +=
            PlainSearch(gReferenceMap.mnPoints, [](int n) { return gReferenceMap.mpPoints[n]; }, p.first, p.second) >= 0;
    double tPlain = (Now() - t0) / pairs;
    printf("arena_dm map: %i points; fast search %.1f us, Dijkstra %.1f us per pair (%.2f x); %i and %i reached\n",
           np, tFast * 1e6, tPlain * 1e6, tFast / tPlain, found, plainFound);
    bool fastOk = tFast <= 2 * tPlain;
    printf("  target: at most 2 x Dijkstra: %s\n", fastOk ? "met" : "MISSED");

    long traces = 0;
    int built = 0;
    t0 = Now();
    for (auto& p : ab) {
        // The bot's box begins at its origin (minimum z 0), so the origin goes 30 below the point:
        // a point at height 54 puts the box's bottom at 24.
        float at[3] = { p.first->origin[0], p.first->origin[1], p.first->origin[2] - 30 };
        bot->mfSetOrigin(at);
        bot->CurPoint = p.first;
        goal.TargetsFild.RPoint = p.second;
        // The bot's world keeps its Trace between calls; resetting it stops a build from starting
        // with the state the last pair left.
        w.Trace.is_valid = -1;
        int before = gWorld.mnTraces;
        built += w.mfBuildTrace(&goal);
        // mnTraces is a running total, so each build adds only its difference.
        traces += gWorld.mnTraces - before;
    }
    double tBuild = (Now() - t0) / pairs;
    printf("whole build %.1f us per pair (%.2f x the fast search), %i built, %.1f traces per build\n", tBuild * 1e6,
           tBuild / tFast, built, (double)traces / pairs);
    // With a fast search of 20 us, a build may take up to 200 us, placing the bot included.
    bool buildOk = tBuild <= 10 * tFast;
    printf("  target: at most 10 x its search: %s\n", buildOk ? "met" : "MISSED");
    // The bot's CurPoint still refers to a map point, so the objects go before the map is reset.
    gServer.mfFreeAllObjects();
    gReferenceMap.mfReset();
    gpSystem = nullptr;
    return fastOk && buildOk ? 0 : 2;
}
