// The dedicated server on the arena with fighting bots of the sample AI file
// against the same number of moving test clients (forward while turning),
// each case a window of 20 s (NORVA_BENCH_SECONDS changes it). Counters: the
// time in the server frame per frame (mean and 99th percentile, from the
// game log's "Server frame time") and the server's processor share. At the
// end the target is checked: 16 bots cost at most 3 times 16 clients, by
// frame time. The traces are counted with ai_trace_stats on; their table is
// written by the AI dump.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include "ServerBenchKit.h"
#include "ServerRun.h"
#include "TestFile.h"

namespace {

struct SResult
{
    double frameMean = 0, frameP99 = 0;   // seconds
    double cpu = 0;
    int    frames = 0;
};

std::map<std::pair<int, int>, SResult> gResults;   // (count, bots)

SResult RunCase(int count, bool bots, double seconds)
{
    SResult r;
    CServerRun run;
    if (!run.mfStartServer({ "+lev", "arena_dm" }, "[Host]\nLog=1\n[Server]\ntimeout=30\nloadtimeout=30\n") ||
        !run.mfWaitLog("Level 'arena_dm' spawned.\n", 60)) {
        fprintf(stderr, "the server did not start\n");
        return r;
    }
    run.mfType("ai_trace_stats 1");
    std::vector<int> ids;
    for (int i = 0; i < count; i++) {
        if (bots) {
            run.mfType("bot f=baster");
            continue;
        }
        int id = run.mfStartClient("c" + std::to_string(i), { "-bind", "127.0.0.2", "-quiet", "-time", "600" },
                                   { "0 move 127 0 0", "0 turn 90" });
        ids.push_back(id);
        if (!run.mfWaitClientLine(id, "snapshot ", 30))
            fprintf(stderr, "client %i did not sign on\n", i);
    }
    run.mfType("echo ready");
    run.mfWaitLog("ready \n", 30);
    // The window opens once the server has run 20 frames with every bot in.
    size_t logFrom = ReadFile(run.mfFile("Game.log")).size();
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        std::string log = ReadFile(run.mfFile("Game.log"));
        if (FrameTimes(log.size() > logFrom ? log.substr(logFrom) : "").size() >= 20)
            break;
    }
    logFrom = ReadFile(run.mfFile("Game.log")).size();
    double cpu0 = CpuSeconds(run.mfServerPid());
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double cpu1 = CpuSeconds(run.mfServerPid());
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::string log = ReadFile(run.mfFile("Game.log"));
    SFrameStats f = FrameStats(log.size() > logFrom ? log.substr(logFrom) : "");
    r.frames = f.frames;
    r.frameMean = f.mean;
    r.frameP99 = f.p99;
    r.cpu = wall > 0 ? (cpu1 - cpu0) / wall : 0;
    for (int id : ids)
        run.mfSignalClient(id, SIGUSR2);
    run.mfType("quit");
    run.mfWaitServer(15);
    return r;
}

void BM_FightingBots(benchmark::State& state)
{
    int count = (int)state.range(0);
    bool bots = state.range(1) != 0;
    double seconds = Seconds();
    SResult r;
    for (auto _ : state) {
        r = RunCase(count, bots, seconds);
        state.SetIterationTime(seconds);
    }
    gResults[{ count, bots }] = r;
    state.counters["frame_mean_us"] = r.frameMean * 1e6;
    state.counters["frame_p99_us"] = r.frameP99 * 1e6;
    state.counters["cpu_share"] = r.cpu;
    state.counters["frames"] = r.frames;
    state.SetLabel(bots ? "bots" : "moving clients");
}

BENCHMARK(BM_FightingBots)
    ->ArgNames({ "count", "bots" })
    ->Args({ 8, 1 })->Args({ 16, 1 })->Args({ 16, 0 })
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    if (!getenv("NORVA_BUILD"))
        setenv("NORVA_BUILD", NORVA_BENCH_BUILD, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gResults.count({ 16, 1 }) || !gResults.count({ 16, 0 }))
        return 0;
    double b = gResults[{ 16, 1 }].frameMean, c = gResults[{ 16, 0 }].frameMean;
    bool ok = b <= 3 * c;
    printf("16 bots: frame %.1f us, 16 moving clients %.1f us: %s (limit 3 x); processor share %.3f against %.3f\n",
           b * 1e6, c * 1e6, ok ? "met" : "MISSED", gResults[{ 16, 1 }].cpu, gResults[{ 16, 0 }].cpu);
    return ok ? 0 : 1;
}
