// The AI frame's fixed cost: 16 worlds of one AI file (40 objects thinking
// every 0.1 s) against 200 live events of the server's pool, against one
// world; and perception against a bare loop with the same range test.
// Run: build/tests/bench/AIFrameBench
// NORVA_BENCH_ITERATIONS=N runs each case exactly N times, so that an
// instruction count (valgrind --tool=callgrind, the inclusive cost of each
// BM_ function divided by N) is repeatable on a loaded machine.
// Targets: 16 worlds at most 17 times one; perception at most 3 times the
// bare loop.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "Shared/Export.h"
#include "Shared/Basic/MathLib.h"
#include "TestSystem.h"

NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

namespace {

void Tenth(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*) { owner->nextthink = gPrGlobals.time + 0.1f; }
CAIFunction gTenth(Tenth, GetAIFunctionRegistry(), "BENCH_Tenth", -1, 0);

std::vector<CS_VP_Ideal_Bot_Object*> gBots;

CS_VP_Ideal_Bot_Object* MakeBot(float x)
{
    CS_VP_Ideal_Bot_Object* b = AsIdealBot(gServer.mfSpawnObjectByName("i_bot"));
    b->ps = new PlayerState();
    b->mfBindWorld();
    b->origin[0] = x;
    b->mWorld.mfInit();
    b->mWorld.AI_file = "bench";
    b->mWorld.mfSpawnWorld(nullptr);
    return b;
}

void Setup()
{
    char tmpl[] = "/tmp/nvbench_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    snprintf(gszBotMapsPath, sizeof gszBotMapsPath, "%s", dir.c_str());
    std::string text = "{\n \"classname\" \"Sentence\" \"name\" \"T\" \"template\" \"1\" \"think_procedure\" \"BENCH_Tenth\"\n}\n";
    for (int i = 0; i < 40; i++)
        text += "{\n \"classname\" \"Sentence\" \"name\" \"T\" \"template\" \"0\"\n}\n";
    FILE* f = fopen((dir + "/bench.map").c_str(), "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    RegisterServerVariables();
    gServer.mfFreeAllObjects();
    gServer.mnMaxClients = 2;
    gServer.mfResetServer();
    gServerEventHeap.mfInit(1024);
    gPrGlobals.time = 1;
    for (int i = 0; i < 200; i++) {
        CWorld_Event* e = gServerEventHeap.mfAllocEvent();
        e->event_free = 0;
        e->event_type = 22;
        e->event_sub_type = (unsigned char)(i % 9);
        e->Event_time = 1;
        e->Life_time = 1e9f;
        e->Brightness = 1;
        e->max_radius = 1024;
        e->min_radius = 256;
        e->position[0] = (float)((i * 37) % 2000) - 1000;
        e->position[1] = (float)((i * 91) % 2000) - 1000;
        gServerEventHeap.mfLinkEvent(e->Num);
    }
    for (int i = 0; i < 16; i++)
        gBots.push_back(MakeBot(40.0f * i));
}

void Frames(benchmark::State& state, int worlds)
{
    for (auto _ : state) {
        gPrGlobals.time += 0.1f;
        for (int i = 0; i < worlds; i++)
            gBots[i]->mWorld.mfMainProcedure();
    }
}

void BM_OneWorld(benchmark::State& state) { Frames(state, 1); }
void BM_SixteenWorlds(benchmark::State& state) { Frames(state, 16); }

void BM_Perception(benchmark::State& state)
{
    for (auto _ : state)
        gBots[0]->mWorld.mfPerceiveEvents();
}

// The same walk and range test with nothing kept.
void BM_BareLoop(benchmark::State& state)
{
    const float* P = gBots[0]->origin;
    float r = 0.2f * (gBots[0]->mWorld.mfGetSkill(3) + 1);
    for (auto _ : state) {
        int n = 0;
        for (CWorld_Event* e = gServerEventHeap.mfFirstUsed(); e; e = gServerEventHeap.mfNextUsed(e)) {
            float R = r * e->max_radius;
            float d[3] = {P[0] - e->position[0], P[1] - e->position[1], P[2] - e->position[2]};
            if (fabsf(d[0]) > R || fabsf(d[1]) > R || fabsf(d[2]) > R)
                continue;
            if (VecDot(d, d) <= R * R)
                n++;
        }
        benchmark::DoNotOptimize(n);
    }
}

} // namespace

int main(int argc, char** argv)
{
    CTestSystem sys;
    gpSystem = &sys;
    Setup();
    const char* fixed = getenv("NORVA_BENCH_ITERATIONS");
    const struct { const char* name; void (*run)(benchmark::State&); } cases[] = {
        { "BM_OneWorld", BM_OneWorld },
        { "BM_SixteenWorlds", BM_SixteenWorlds },
        { "BM_Perception", BM_Perception },
        { "BM_BareLoop", BM_BareLoop },
    };
    for (auto& c : cases) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(c.name, c.run);
        if (fixed && atoi(fixed) > 0)
            b->Iterations(atoi(fixed));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
