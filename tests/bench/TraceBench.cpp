// Traces on arena_dm and on the large generated level (metro) through the
// level's tree against the brute-force reference that clips every brush
// whose contents meet the mask; both levels' ratios side by side at the end.
// Run: NORVA_BUILD=build build/tests/bench/TraceBench (the levels are read from $NORVA_BUILD/tests/Data/Maps).
// Targets: player-box moves up to 64 units at most 0.25 times the reference,
// point traces across the arena at most 0.75 times.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <map>
#include <string>
#include <random>
#include <vector>
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/Model.h"
#include "SampleLevel.h"
#include "Shared/Export.h"
#include "TestSystem.h"

// Forks one child for each level. The child loads the level into gLevel, draws its moves, runs the
// four benchmarks and writes four doubles to a pipe in the order of names[]; the parent collects
// them by level and name and turns them into ratios. A tree benchmark and its brute twin walk the
// same move list with the same index, so their times can be divided. gLevel must be set before
// MakeMoves, and the moves must exist before a benchmark runs.
NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

namespace {

struct SMove
{
    float start[3], end[3];
};

// Both lists hold exactly 4096 moves; the benchmarks wrap their index with & 4095, so a new count
// must stay a power of two and change the masks too.
std::vector<SMove> gShort, gLong;
const float kMins[3] = { -16, -16, -24 }, kMaxs[3] = { 16, 16, 32 };
const float kZero[3] = { 0, 0, 0 };
CModelBsp* gLevel;

// Draws both lists from the bounds of gLevel. The fixed seed gives each run the same moves, which
// keeps ratios comparable between runs.
void MakeMoves()
{
    gShort.clear();
    gLong.clear();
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
            // Dividing by the square root of 3 bounds the whole move, not just an axis: each axis
            // shifts by at most 36.95, and three such shifts make a length of 64.
            m.end[k] = m.start[k] + U(-1, 1) * 64 / 1.7320508f;
        }
        gShort.push_back(m);
        // The long move keeps the short one's start; only its end is drawn again, anywhere in the
        // level.
        for (int k = 0; k < 3; k++)
            m.end[k] = U(mn[k], mx[k]);
        gLong.push_back(m);
    }
}

// Clips against the state held in gWorld, so the setup, the cleared trace and the mask must all
// come before the first clip. With no brush matching the mask the result stays 1, the whole move.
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

// Keeps each run's time per iteration by its name.
class CKeepReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> mTimes;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Kept before the base class prints; a later run of the same name overwrites the earlier
        // time.
        for (const Run& r : runs)
            mTimes[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    CTestSystem sys;
    gpSystem = &sys;
    // Parsed before the fork, so each child inherits the benchmark flags.
    benchmark::Initialize(&argc, argv);
    const char* const levels[] = { "arena_dm", "metro" };
    std::map<std::string, std::map<std::string, double>> times;
    static const char* const names[4] = { "BM_PlayerBoxTree", "BM_PlayerBoxBrute", "BM_PointAcrossTree", "BM_PointAcrossBrute" };
    for (const char* level : levels)
    {
        // Each level in a process of its own (the model registry keeps one
        // level's inline models); the times come back through a pipe.
        int fds[2];
        if (pipe(fds) != 0)
            return 2;
        // Text still buffered at the fork would be copied into the child and printed twice.
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0)
        {
            close(fds[0]);
            gLevel = BindSampleLevel(level);
            if (!gLevel)
            {
                fprintf(stderr, "TraceBench: %s does not load\n", level);
                _exit(2);
            }
            printf("== %s: %d brushes\n", level, gLevel->mNumBrushes);
            MakeMoves();
            CKeepReporter report;
            benchmark::RunSpecifiedBenchmarks(&report);
            fflush(stdout);
            double t[4];
            for (int k = 0; k < 4; k++)
                t[k] = report.mTimes[names[k]];
            ssize_t wrote = write(fds[1], t, sizeof t);
            // _exit skips the exit handlers and stream flushing inherited from the parent, hence
            // the explicit fflush after the benchmarks.
            _exit(wrote == (ssize_t)sizeof t ? 0 : 2);
        }
        // While the parent held the write end open, the read below would never see end of file
        // from a child that quit without writing.
        close(fds[1]);
        double t[4] = { 0, 0, 0, 0 };
        ssize_t got = read(fds[0], t, sizeof t);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that failed to load its level wrote nothing, so got is 0 and the bench ends with
        // 2.
        if (got != (ssize_t)sizeof t)
            return 2;
        for (int k = 0; k < 4; k++)
            times[level][names[k]] = t[k];
    }
    benchmark::Shutdown();
    gpSystem = nullptr;
    bool ok = true;
    printf("\n%-10s %16s %16s\n", "level", "box tree/brute", "point tree/brute");
    for (const char* level : levels)
    {
        auto& t = times[level];
        double box = t["BM_PlayerBoxTree"] / t["BM_PlayerBoxBrute"], point = t["BM_PointAcrossTree"] / t["BM_PointAcrossBrute"];
        printf("%-10s %16.3f %16.3f\n", level, box, point);
        // One miss on either level keeps ok false: a box time of 5 against 25 gives 0.2 and
        // passes, 8 against 25 gives 0.32 and fails.
        ok &= box <= 0.25 && point <= 0.75;
    }
    printf("(limits 0.25 and 0.75)\n");
    return ok ? 0 : 1;
}
