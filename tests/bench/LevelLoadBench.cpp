// Loading the sample arena and the large generated level against reading
// their pack entries; the load may cost at most five times the reading, on
// both. Prints both levels' figures side by side at the end.
// Run: build/tests/bench/LevelLoadBench
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>
#include <string>
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Export.h"
#include "System/Win32/SystemDriver.h"

// Registers two benchmarks for each level, one that reads the pack's entries and one that loads
// the model, and lets the library run them. CKeepReporter copies the times into a map while the
// normal console report is printed. Afterwards main looks the times up by the names it registered,
// prints the table and turns the ratios into the exit code. Both benchmarks close their files at
// the end of an iteration, so that opening the pack is part of each one.
NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

SEngineServices gServices;

namespace {

// The empty mfPrintf drops messages sent through gpSystem, so console output does not add to the
// load times.
class CQuietSystem : public CSystemDriver
{
public:
    void mfLoop() override {}
    void mfPrintf(int, const char*, ...) override {}
};

char gszMaps[] = NORVA_BENCH_MAPS;

const char* const kLevels[] = { "arena_dm", "metro" };

void ReadEntries(benchmark::State& state, std::string name)
{
    const std::string path = std::string(gszMaps) + "/" + name + ".nlv";
    for (auto _ : state)
    {
        CResFile pack(path.c_str());
        // After SkipWithError the function has to leave the loop itself, hence the return.
        if (!pack.Open(RESMODE_READ))
        {
            state.SkipWithError((name + ".nlv missing: build NorvaLevels first").c_str());
            return;
        }
        SResCacheItem* slot = &GetResCache()[pack.mnSlot];
        long bytes = 0;
        for (int i = 0; i < slot->nCount; i++)
            bytes += pack.mfFileRead(i);
        benchmark::DoNotOptimize(bytes);
        pack.mfClose();
        CResFile::mfCloseAll();
    }
}

void LoadLevel(benchmark::State& state, std::string name)
{
    for (auto _ : state)
    {
        CModel* m = CModel::mfForName((name + ".nlv").c_str(), 0);
        if (!m || !m->mbLoaded)
        {
            state.SkipWithError((name + ".nlv did not load").c_str());
            return;
        }
        // The models go as well as the files; a model still held could be handed back by the next
        // mfForName without any loading.
        CModel::mfClearAll();
        CResFile::mfCloseAll();
    }
}

// Keeps each run's time per iteration by its name.
class CKeepReporter : public benchmark::ConsoleReporter
{
public:
    // Keyed by the full benchmark name, such as "LoadLevel/metro". Values are in the unit set at
    // registration, microseconds.
    std::map<std::string, double> mTimes;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            mTimes[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace


int main(int argc, char** argv)
{
    CQuietSystem sys;
    gpSystem = &sys;
    gServices.szMapsPath = gszMaps;
    gServices.pApp = &sys;
    for (const char* level : kLevels)
    {
        // These names are built again in the table loop below; change both places together, or the
        // lookup finds nothing.
        benchmark::RegisterBenchmark((std::string("ReadEntries/") + level).c_str(), ReadEntries, std::string(level))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("LoadLevel/") + level).c_str(), LoadLevel, std::string(level))
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    CKeepReporter report;
    benchmark::RunSpecifiedBenchmarks(&report);
    benchmark::Shutdown();
    gpSystem = nullptr;
    bool ok = true;
    printf("\n%-10s %12s %12s %12s %8s\n", "level", "file bytes", "read us", "load us", "ratio");
    for (const char* level : kLevels)
    {
        FILE* f = fopen((std::string(gszMaps) + "/" + level + ".nlv").c_str(), "rb");
        long size = 0;
        if (f && fseek(f, 0, SEEK_END) == 0)
            size = ftell(f);
        if (f)
            fclose(f);
        // A name that was not run, for example because of a filter, is created here with 0. A
        // reading of 0 then fails the level through the read > 0 test, and the ratio avoids
        // dividing by it.
        double read = report.mTimes[std::string("ReadEntries/") + level], load = report.mTimes[std::string("LoadLevel/") + level];
        double ratio = read > 0 ? load / read : 0;
        printf("%-10s %12ld %12.1f %12.1f %8.2f\n", level, size, read, load, ratio);
        // One failing level keeps ok false. A reading of 200 us and a load of 900 us give 4.5 and
        // pass.
        ok &= read > 0 && ratio <= 5;
    }
    printf("(the load may cost at most 5 times the reading)\n");
    return ok ? 0 : 1;
}
