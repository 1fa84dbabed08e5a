// Loading the sample arena against reading its pack entries; the load may
// cost at most five times the reading. Run: build/tests/bench/LevelLoadBench
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Export.h"
#include "System/Win32/SystemDriver.h"

NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

SEngineServices gServices;

namespace {

class CQuietSystem : public CSystemDriver
{
public:
    void mfLoop() override {}
    void mfPrintf(int, const char*, ...) override {}
};

char gszMaps[] = NORVA_BENCH_MAPS;

void ReadEntries(benchmark::State& state)
{
    const std::string path = std::string(gszMaps) + "/arena_dm.nlv";
    for (auto _ : state)
    {
        CResFile pack(path.c_str());
        if (!pack.Open(RESMODE_READ))
        {
            state.SkipWithError("arena_dm.nlv missing: build NorvaLevels first");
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

void LoadLevel(benchmark::State& state)
{
    for (auto _ : state)
    {
        CModel* m = CModel::mfForName("arena_dm.nlv", 0);
        if (!m || !m->mbLoaded)
        {
            state.SkipWithError("arena_dm.nlv did not load");
            return;
        }
        CModel::mfClearAll();
        CResFile::mfCloseAll();
    }
}

} // namespace

BENCHMARK(ReadEntries)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadLevel)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    CQuietSystem sys;
    gpSystem = &sys;
    gServices.szMapsPath = gszMaps;
    gServices.pApp = &sys;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gpSystem = nullptr;
    return 0;
}
