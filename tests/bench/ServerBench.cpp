// The dedicated server on the arena with 0, 1, 8 and 16 test clients on
// 127.0.0.2 (remote peers), standing or moving (forward while turning),
// joining one by one; each case measures a window of 20 s (NORVA_BENCH_SECONDS
// changes it). Counters: bytes received per client and second (with 28
// header bytes per datagram), the time in the server frame per frame (mean
// and 99th percentile, from the game log's "Server frame time") and the
// server's processor share. Two further cases run 8 and 16 idle AI bots
// (the "idle" AI file: they stand, replaying an empty command) and no
// client, on a copy of the arena with 16 more deathmatch spots in the hall
// (the arena's 8 would put the later bots onto taken spots, where they
// stand inside one another) and the arena's reference map. At the end the targets are checked: standing, bytes per client
// with 16 clients <= 1.25 x with 1; moving, cost(16) - cost(0) <= 1.25 x 16 x
// (cost(1) - cost(0)); the frame with 16 idle bots costs at most the frame
// with 16 moving clients.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include "NorvaLevel/LevelBuild.h"
#include "ServerRun.h"
#include "ServerBenchKit.h"
#include "TestFile.h"

namespace {

struct SResult
{
    double bytesPerClient = 0;   // per second
    double frameMean = 0, frameP99 = 0;   // seconds
    double cpu = 0;              // share of one processor
    int    frames = 0;
};

std::map<std::pair<int, int>, SResult> gResults;
std::map<int, SResult> gBotResults;

// "arena_spots": the arena with 16 more deathmatch spots in the hall, off
// its platform, and the arena's reference map under the copy's name.
std::string SpreadArena(CServerRun& run)
{
    const std::string maps = run.mfOwnMaps(), botMaps = run.mfOwnBotMaps();
    std::string spots, error;
    for (int x : { -440, -300, 300, 440 })
        for (int y : { -250, -100, 100, 250 })
            spots += "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"" + std::to_string(x) + " " +
                     std::to_string(y) + " 8\"\n}\n";
    std::vector<unsigned char> level = ReadBytes(maps + "/arena_dm.nlv");
    if (!AddLevelEntities(level, spots, error)) {
        fprintf(stderr, "arena_dm.nlv: %s\n", error.c_str());
        return "arena_dm";
    }
    WriteFile(maps + "/arena_spots.nlv", level);
    WriteFile(botMaps + "/arena_spots_rmp.map",
              ReadFile(std::string(getenv("NORVA_BUILD")) + "/Data/BotMaps/arena_dm_rmp.map"));
    return "arena_spots";
}

SResult RunCase(int clients, bool moving, double seconds, int bots = 0)
{
    SResult r;
    CServerRun run;
    const std::string level = bots ? SpreadArena(run) : "arena_dm";
    if (!run.mfStartServer({ "+lev", level }, "[Host]\nLog=1\n[Server]\ntimeout=30\nloadtimeout=30\n") ||
        !run.mfWaitLog("Level '" + level + "' spawned.\n", 60)) {
        fprintf(stderr, "the server did not start\n");
        return r;
    }
    for (int i = 0; i < bots; i++)
        run.mfType("bot f=idle");
    if (bots) {
        run.mfType("echo bots in");
        if (!run.mfWaitLog("bots in \n", 60))
            fprintf(stderr, "the bots did not come in\n");
    }
    std::vector<std::string> script;
    if (moving)
        script = { "0 move 127 0 0", "0 turn 90" };
    std::vector<int> ids;
    for (int i = 0; i < clients; i++) {
        int id = run.mfStartClient("c" + std::to_string(i),
                                   { "-bind", "127.0.0.2", "-quiet", "-time", "600" }, script);
        ids.push_back(id);
        if (!run.mfWaitClientLine(id, "snapshot ", 30))
            fprintf(stderr, "client %i did not sign on\n", i);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int id : ids)
        run.mfSignalClient(id, SIGUSR1);
    size_t logFrom = ReadFile(run.mfFile("Game.log")).size();
    double cpu0 = CpuSeconds(run.mfServerPid());
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double cpu1 = CpuSeconds(run.mfServerPid());
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::string log = ReadFile(run.mfFile("Game.log"));
    for (int id : ids)
        run.mfSignalClient(id, SIGUSR2);

    double perClient = 0;
    for (int id : ids) {
        run.mfWaitClient(id, 10);
        for (const std::string& l : run.mfClientLines(id)) {
            long long bytes = 0, datagrams = 0;
            double secs = 0;
            if (sscanf(l.c_str(), "traffic bytes=%lld datagrams=%lld seconds=%lf", &bytes, &datagrams, &secs) == 3 &&
                secs > 0)
                perClient += (double)(bytes + 28 * datagrams) / secs;
        }
    }
    r.bytesPerClient = clients ? perClient / clients : 0;
    SFrameStats f = FrameStats(log.size() > logFrom ? log.substr(logFrom) : "");
    r.frames = f.frames;
    r.frameMean = f.mean;
    r.frameP99 = f.p99;
    r.cpu = wall > 0 ? (cpu1 - cpu0) / wall : 0;
    run.mfType("quit");
    run.mfWaitServer(15);
    return r;
}

void BM_DedicatedServer(benchmark::State& state)
{
    int clients = (int)state.range(0);
    bool moving = state.range(1) != 0;
    double seconds = Seconds();
    SResult r;
    for (auto _ : state) {
        r = RunCase(clients, moving, seconds);
        state.SetIterationTime(seconds);
    }
    gResults[{ clients, moving }] = r;
    state.counters["bytes_per_client_s"] = r.bytesPerClient;
    state.counters["frame_mean_us"] = r.frameMean * 1e6;
    state.counters["frame_p99_us"] = r.frameP99 * 1e6;
    state.counters["cpu_share"] = r.cpu;
    state.counters["frames"] = r.frames;
    state.SetLabel(moving ? "moving" : "standing");
}

BENCHMARK(BM_DedicatedServer)
    ->ArgNames({ "clients", "moving" })
    ->Args({ 1, 0 })->Args({ 8, 0 })->Args({ 16, 0 })
    ->Args({ 0, 1 })->Args({ 1, 1 })->Args({ 8, 1 })->Args({ 16, 1 })
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_DedicatedServerBots(benchmark::State& state)
{
    int bots = (int)state.range(0);
    double seconds = Seconds();
    SResult r;
    for (auto _ : state) {
        r = RunCase(0, false, seconds, bots);
        state.SetIterationTime(seconds);
    }
    gBotResults[bots] = r;
    state.counters["frame_mean_us"] = r.frameMean * 1e6;
    state.counters["frame_p99_us"] = r.frameP99 * 1e6;
    state.counters["cpu_share"] = r.cpu;
    state.counters["frames"] = r.frames;
    state.SetLabel("idle bots");
}

BENCHMARK(BM_DedicatedServerBots)
    ->ArgNames({ "bots" })
    ->Args({ 8 })->Args({ 16 })
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    if (!getenv("NORVA_BUILD"))
        setenv("NORVA_BUILD", NORVA_BENCH_BUILD, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto has = [](int c, int m) { return gResults.count({ c, m }) != 0; };
    int failed = 0;
    if (has(1, 0) && has(16, 0)) {
        double one = gResults[{ 1, 0 }].bytesPerClient, sixteen = gResults[{ 16, 0 }].bytesPerClient;
        bool ok = sixteen <= 1.25 * one;
        printf("standing: %.0f bytes per client and second with 16 clients, %.0f with 1: %s (limit 1.25 x)\n", sixteen,
               one, ok ? "met" : "MISSED");
        failed += !ok;
    }
    if (has(0, 1) && has(1, 1) && has(16, 1)) {
        double c0 = gResults[{ 0, 1 }].frameMean, c1 = gResults[{ 1, 1 }].frameMean,
               c16 = gResults[{ 16, 1 }].frameMean;
        bool ok = c16 - c0 <= 1.25 * 16 * (c1 - c0);
        printf("moving: frame %.1f us with 16 clients, %.1f with 1, %.1f with none: %.1f <= %.1f %s\n", c16 * 1e6,
               c1 * 1e6, c0 * 1e6, (c16 - c0) * 1e6, 1.25 * 16 * (c1 - c0) * 1e6, ok ? "met" : "MISSED");
        failed += !ok;
    }
    if (gBotResults.count(16) && has(16, 1)) {
        double bots = gBotResults[16].frameMean, clients = gResults[{ 16, 1 }].frameMean;
        bool ok = bots <= clients;
        printf("bots: frame %.1f us with 16 idle bots, %.1f with 16 moving clients: %s\n", bots * 1e6, clients * 1e6,
               ok ? "met" : "MISSED");
        failed += !ok;
    }
    return failed ? 1 : 0;
}
