// Traces on arena_dm through the level's tree against the brute-force
// reference that clips every brush whose contents meet the mask.
// Run: NORVA_BUILD=build build/tests/bench/TraceBench (the levels are read from $NORVA_BUILD/Data/Maps).
// Targets: player-box moves up to 64 units at most 0.25 times the reference,
// point traces across the arena at most 0.75 times.
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>
#include "Engine/World/World.h"
#include "SampleLevel.h"
#include "Shared/Export.h"
#include "TestSystem.h"

NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

namespace {

struct SMove
{
    float start[3], end[3];
};

std::vector<SMove> gShort, gLong;
const float kMins[3] = { -16, -16, -24 }, kMaxs[3] = { 16, 16, 32 };
const float kZero[3] = { 0, 0, 0 };
CModelBsp* gLevel;

void MakeMoves()
{
    std::mt19937 rng(1215);
    auto U = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    float* mn = gLevel->mMins;
    float* mx = gLevel->mMaxs;
    for (int i = 0; i < 4096; i++)
    {
        SMove m;
        for (int k = 0; k < 3; k++)
        {
            m.start[k] = U(mn[k], mx[k]);
            m.end[k] = m.start[k] + U(-1, 1) * 64 / 1.7320508f;
        }
        gShort.push_back(m);
        for (int k = 0; k < 3; k++)
            m.end[k] = U(mn[k], mx[k]);
        gLong.push_back(m);
    }
}

float BruteTrace(const SMove& m, const float* mins, const float* maxs, int mask)
{
    gWorld.mfSetupTrace(m.start, m.end, mins, maxs);
    memset(&gWorld.mTrace, 0, sizeof gWorld.mTrace);
    gWorld.mTrace.fraction = 1;
    gWorld.mnContents = mask;
    for (int b = 0; b < gLevel->mNumBrushes; b++)
    {
        SBrush* br = &gLevel->mBrushes.mpData[b];
        if (br->contents & mask)
            gWorld.mfClipToBrush(br);
    }
    return gWorld.mTrace.fraction;
}

void BM_PlayerBoxTree(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state)
    {
        const SMove& m = gShort[i++ & 4095];
        benchmark::DoNotOptimize(gWorld.mfBoxTrace(m.start, m.end, kMins, kMaxs, 0, MASK_PLAYERSOLID).fraction);
    }
}
void BM_PlayerBoxBrute(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(BruteTrace(gShort[i++ & 4095], kMins, kMaxs, MASK_PLAYERSOLID));
}
void BM_PointAcrossTree(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state)
    {
        const SMove& m = gLong[i++ & 4095];
        benchmark::DoNotOptimize(gWorld.mfBoxTrace(m.start, m.end, kZero, kZero, 0, CONTENTS_SOLID).fraction);
    }
}
void BM_PointAcrossBrute(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(BruteTrace(gLong[i++ & 4095], kZero, kZero, CONTENTS_SOLID));
}

BENCHMARK(BM_PlayerBoxTree);
BENCHMARK(BM_PlayerBoxBrute);
BENCHMARK(BM_PointAcrossTree);
BENCHMARK(BM_PointAcrossBrute);

} // namespace

int main(int argc, char** argv)
{
    CTestSystem sys;
    gpSystem = &sys;
    gLevel = BindSampleLevel("arena_dm");
    MakeMoves();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gpSystem = nullptr;
    return 0;
}
