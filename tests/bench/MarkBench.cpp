// Impact marks on the walls of arena_dm with the pool full (every placement
// first frees the oldest one) against the level's fragment clip of the same
// square alone.
// Run: NORVA_BUILD=build build/tests/bench/MarkBench (the levels are read from $NORVA_BUILD/tests/Data/Maps).
// Target: a placement at most 1.3 times the clip of its square.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "SampleLevel.h"
#include "Shared/Basic/MathLib.h"
#include "Shared/Export.h"
#include "TestSystem.h"

// Prepares 10000 random wall placements once, so that neither benchmark pays for finding them,
// then walks the same list in both. One benchmark places a whole mark through gcCLG, the other
// only asks gWorld for the fragments of a quad built from the placement. The setup order in main
// is fixed: the level is bound first because its bounds feed the rays, and the placements must
// exist before the pool is filled from them.
NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

namespace {

struct SPlacement
{
    float origin[3], normal[3], rotation, radius;
};
std::vector<SPlacement> gMarks;
CModelBsp* gLevel;

// Ignores its argument, which matters because main gives the surfaces a pointer that is not a real
// effector.
unsigned NoFlags(const SEffector*) { return 0; }

// 10^4 points on walls: horizontal rays from random places in the level.
void MakePlacements()
{
    // A fixed seed repeats the same placements from run to run, so results can be compared.
    std::mt19937 rng(3001);
    auto U = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    const float zero[3] = {};
    // Rejected rays are simply tried again, so this ends only if the level has enough walls that
    // such rays can hit.
    while (gMarks.size() < 10000)
    {
        float start[3], end[3];
        for (int k = 0; k < 3; k++)
            start[k] = U(gLevel->mMins[k], gLevel->mMaxs[k]);
        const float a = U(0, 6.2831853f);
        end[0] = start[0] + cosf(a) * 4096;
        end[1] = start[1] + sinf(a) * 4096;
        end[2] = start[2];
        STrace tr = gWorld.mfBoxTrace(start, end, zero, zero, 0, CONTENTS_SOLID);
        // Drops rays that start in solid or hit nothing, and surfaces leaning more than about 17
        // degrees from upright (sine 0.3), such as floors and ceilings.
        if (tr.startsolid || tr.fraction >= 1 || fabsf(tr.plane.normal[2]) > 0.3f)
            continue;
        SPlacement p;
        memcpy(p.origin, tr.endpos, sizeof p.origin);
        memcpy(p.normal, tr.plane.normal, sizeof p.normal);
        p.rotation = U(0, 360);
        p.radius = U(8, 50);
        gMarks.push_back(p);
    }
}

void BM_PlaceMarkPoolFull(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state)
    {
        const SPlacement& p = gMarks[i++ % gMarks.size()];
        gcCLG.mfImpactMark(1, p.origin, p.normal, p.rotation, 1, 1, 1, 1, 0, p.radius, 0);
    }
}

void BM_FragmentsOfTheSquare(benchmark::State& state)
{
    // The sizes must match the 384 and 128 passed to mfMarkFragments below, which are its limits
    // for writing here.
    static float points[384][3];
    static SMarkFragment fragments[128];
    size_t i = 0;
    for (auto _ : state)
    {
        const SPlacement& p = gMarks[i++ % gMarks.size()];
        float a[3], b[3];
        AnyPerpendicular(a, p.normal);
        RotateAroundAxis(b, p.normal, a, p.rotation);
        float square[4][3];
        for (int k = 0; k < 3; k++)
        {
            square[0][k] = p.origin[k] - p.radius * (a[k] + b[k]);
            square[1][k] = p.origin[k] + p.radius * (a[k] - b[k]);
            square[2][k] = p.origin[k] + p.radius * (a[k] + b[k]);
            square[3][k] = p.origin[k] - p.radius * (a[k] - b[k]);
        }
        // Points 20 units against the normal, into the wall: a normal of (1, 0, 0) gives (-20, 0,
        // 0).
        const float projection[3] = { p.normal[0] * -20, p.normal[1] * -20, p.normal[2] * -20 };
        benchmark::DoNotOptimize(gWorld.mfMarkFragments(4, square, projection, 384, points, 128, fragments));
    }
}

BENCHMARK(BM_PlaceMarkPoolFull);
BENCHMARK(BM_FragmentsOfTheSquare);

} // namespace

int main(int argc, char** argv)
{
    CTestSystem sys;
    gpSystem = &sys;
    gLevel = BindSampleLevel("arena_dm");
    // Every surface takes marks.
    static SEffector* const anyEffector = (SEffector*)&gMarks;
    // The pointer only has to be non-null. It is the address of gMarks, so nothing may read an
    // effector through it; NoFlags, installed next, answers without looking.
    for (int i = 0; i < gLevel->mSurfaces.mnUse; i++)
        gLevel->mSurfaces.mpData[i].effector = anyEffector;
    gpfnEffectorFlags = NoFlags;
    MakePlacements();
    gcCLG.mfResetMarks();
    gcCLG.mTime = 1;
    // Uses up the whole pool before timing, so the first measured placement already has to free a
    // mark. CG_MARKS must not exceed the 10000 placements.
    for (int i = 0; i < CG_MARKS; i++)
        gcCLG.mfImpactMark(1, gMarks[i].origin, gMarks[i].normal, 0, 1, 1, 1, 1, 0, 16, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gpSystem = nullptr;
    return 0;
}
