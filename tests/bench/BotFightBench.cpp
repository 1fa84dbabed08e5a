// The dedicated server on the arena with fighting bots of the sample AI file
// against the same number of moving test clients (forward while turning),
// each case a window of 20 s (NORVA_BENCH_SECONDS changes it). Counters: the
// time in the server frame per frame (mean and 99th percentile, from the
// game log's "Server frame time") and the server's processor share. At the
// end the targets are checked: 16 bots cost at most 3 times 16 clients, by
// frame time, and 8 bots of each character's file (dm_char1 .. dm_char5) at
// most 1.3 times 8 of the generic file in the same run; 16 bots of the
// capture-the-flag, domination and assault files, each on its own arena with
// half a team, at most 1.2 times 16 bots of the generic file on the
// deathmatch arena. The traces are counted with ai_trace_stats on; after the
// bots' window the bots write their logs for another window, whose trace
// tables give the traces per bot and AI frame: at most 16 on the mean.
// Instructions per bot think, by hand (the frame times move with the load):
// in a run folder as the cases make it, start
//   valgrind --tool=callgrind --toggle-collect='CS_VP_Ideal_Bot_Object::mfThink()'
//     Bin/Norva -dedicated +sv_RuleProfile Custom +TimeLimit 3 +FragLimit 0 +lev arena_dm
// type "bot f=<file>" 8 times after "Level 'arena_dm' spawned." and "quit"
// after "Game ends at"; the inclusive cost of the call from mfThink to
// CIdeal_AI_World::mfMainProcedure divided by its calls is the cost of one think.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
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
    double tracesPerFrame = -1;           // per bot and AI frame, mean; -1 not measured
    int    tracesMost = 0, aiFrames = 0;  // the most in one AI frame, of so many frames
    std::string table;                    // the table of that frame
    std::map<std::string, long> sites;    // "module|line" -> traces over all frames
};

// The trace tables the bots wrote into their logs: one after every AI
// frame of a bot, counting the traces of that frame (the count starts anew
// with each frame), a line ":: <count>" and rows "module|line|counter".
void ReadTraceTables(const std::string& cache, SResult& r)
{
    long sum = 0, tables = 0, most = -1;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(cache, ec)) {
        if (e.path().extension() != ".log")
            continue;
        const std::string log = ReadFile(e.path().string());
        for (size_t at = log.find(":: "); at != std::string::npos; at = log.find(":: ", at + 3)) {
            const size_t eol = log.find('\n', at);
            const long n = atol(log.c_str() + log.find_last_of(' ', eol) + 1);
            sum += n;
            tables++;
            // The rows "module|line|counter" up to the table's end.
            const size_t end = log.find("_______________________\n", eol);
            for (size_t row = log.find('\n', eol + 1); row != std::string::npos && row < end;
                 row = log.find('\n', row + 1)) {
                const size_t next = log.find('\n', row + 1);
                std::string line = log.substr(row + 1, next == std::string::npos ? std::string::npos : next - row - 1);
                const size_t bar2 = line.rfind('|'), bar1 = bar2 == std::string::npos ? bar2 : line.rfind('|', bar2 - 1);
                const size_t bar0 = bar1 == std::string::npos || bar1 == 0 ? std::string::npos : line.rfind('|', bar1 - 1);
                if (bar0 == std::string::npos || line.find("module") != std::string::npos)
                    continue;
                std::string site = line.substr(bar0 + 1, bar2 - bar0 - 1);
                site.erase(0, site.find_first_not_of(' '));
                r.sites[site] += atol(line.c_str() + bar2 + 1);
            }
            if (n > most) {
                most = n;
                const size_t end = log.find("_______________________\n", eol);
                r.table = log.substr(eol + 1, end == std::string::npos ? std::string::npos : end - eol - 1);
            }
        }
    }
    if (tables > 0) {
        r.tracesPerFrame = (double)sum / (double)tables;
        r.tracesMost = (int)most;
        r.aiFrames = (int)tables;
    }
}

// (count, bots, AI file: 0 the generic file, k character k's, 6-8 the team
// modes' files on their arenas)
std::map<std::tuple<int, int, int>, SResult> gResults;

// Files 6, 7 and 8 are the team modes' own, on their arenas: capture the
// flag, domination and assault, the bots split between the two teams.
enum { CTF_FILE = 6, DOM_FILE = 7, ASSAULT_FILE = 8 };
std::string AIFile(int file)
{
    return file == CTF_FILE ? "ctf" : file == DOM_FILE ? "dom" : file == ASSAULT_FILE ? "assault"
         : file ? "dm_char" + std::to_string(file) : "baster";
}
std::vector<std::string> ServerArgs(int file)
{
    if (file == CTF_FILE)
        return { "+sv_GameType", "CTF", "+lev", "arena_ctf" };
    if (file == DOM_FILE)
        return { "+sv_GameType", "Domination", "+PointsOfVictory", "0", "+lev", "arena_dom" };
    if (file == ASSAULT_FILE)
        return { "+sv_GameType", "Assault", "+PointsOfVictory", "0", "+lev", "arena_as" };
    return { "+lev", "arena_dm" };
}

// Until the server's log holds n frame times after the given size of it,
// or the bound passes.
void WaitFrames(CServerRun& run, size_t from, int n, double bound)
{
    for (auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(bound);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        const std::string log = ReadFile(run.mfFile("Game.log"));
        if ((int)FrameTimes(log.size() > from ? log.substr(from) : "").size() >= n)
            return;
    }
}

SResult RunCase(int count, bool bots, int file, double seconds)
{
    SResult r;
    CServerRun run;
    const std::vector<std::string> args = ServerArgs(file);
    if (!run.mfStartServer(args, "[Host]\nLog=1\n[Server]\ntimeout=30\nloadtimeout=30\n") ||
        !run.mfWaitLog("Level '" + args.back() + "' spawned.\n", 60)) {
        fprintf(stderr, "the server did not start\n");
        return r;
    }
    run.mfType("ai_trace_stats 1");
    std::vector<int> ids;
    for (int i = 0; i < count; i++) {
        if (bots) {
            run.mfType("bot f=" + AIFile(file) + (file >= CTF_FILE ? " t=" + std::to_string(1 + i % 2) : ""));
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
    WaitFrames(run, ReadFile(run.mfFile("Game.log")).size(), 20, 30);
    size_t logFrom = ReadFile(run.mfFile("Game.log")).size();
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
    if (bots) {
        const std::string cache = run.mfBin() + "/../Data/Cache";
        std::filesystem::create_directories(cache);
        // The traces are logged over as many server frames as the frames'
        // window ran: a few seconds catch one moment of the fight, not its mean.
        run.mfType("ai_write_bot_log 1");
        WaitFrames(run, ReadFile(run.mfFile("Game.log")).size(), r.frames, 4 * seconds + 60);
        run.mfType("ai_write_bot_log 0");
        run.mfType("echo logged");
        run.mfWaitLog("logged \n", 30);
        ReadTraceTables(cache, r);
    }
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
    int file = (int)state.range(2);
    double seconds = Seconds();
    SResult r;
    for (auto _ : state) {
        r = RunCase(count, bots, file, seconds);
        state.SetIterationTime(seconds);
    }
    gResults[{ count, bots, file }] = r;
    state.counters["frame_mean_us"] = r.frameMean * 1e6;
    state.counters["frame_p99_us"] = r.frameP99 * 1e6;
    state.counters["cpu_share"] = r.cpu;
    state.counters["frames"] = r.frames;
    if (r.tracesPerFrame >= 0) {
        state.counters["traces_per_bot_frame"] = r.tracesPerFrame;
        state.counters["traces_most"] = r.tracesMost;
    }
    state.SetLabel(bots ? "bots of " + AIFile(file) : "moving clients");
}

BENCHMARK(BM_FightingBots)
    ->ArgNames({ "count", "bots", "file" })
    ->Args({ 8, 1, 0 })->Args({ 16, 1, 0 })->Args({ 16, 0, 0 })
    ->Args({ 8, 1, 1 })->Args({ 8, 1, 2 })->Args({ 8, 1, 3 })->Args({ 8, 1, 4 })->Args({ 8, 1, 5 })
    ->Args({ 16, 1, CTF_FILE })->Args({ 16, 1, DOM_FILE })->Args({ 16, 1, ASSAULT_FILE })
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Where the traces go: the sites by traces per bot and AI frame.
void PrintSites(const char* what, const SResult& t)
{
    std::vector<std::pair<long, std::string>> sites;
    for (const auto& [site, n] : t.sites)
        sites.push_back({ n, site });
    std::sort(sites.rbegin(), sites.rend());
    printf("%s: the sites by traces per bot and AI frame:\n", what);
    for (size_t i = 0; i < sites.size() && i < 12 && t.aiFrames > 0; i++)
        printf("  %-40s %6.2f\n", sites[i].second.c_str(), (double)sites[i].first / t.aiFrames);
}

} // namespace

int main(int argc, char** argv)
{
    if (!getenv("NORVA_BUILD"))
        setenv("NORVA_BUILD", NORVA_BENCH_BUILD, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool characters = true;
    if (gResults.count({ 8, 1, 0 }))
        for (int k = 1; k <= 5; k++) {
            if (!gResults.count({ 8, 1, k }))
                continue;
            const double g = gResults[{ 8, 1, 0 }].frameMean, f = gResults[{ 8, 1, k }].frameMean;
            const bool met = f <= 1.3 * g;
            characters = characters && met;
            printf("8 bots of %s: frame %.1f us, of %s %.1f us: %s (limit 1.3 x)\n", AIFile(k).c_str(), f * 1e6,
                   AIFile(0).c_str(), g * 1e6, met ? "met" : "MISSED");
        }
    // 16 team bots on their arena at most 1.2 times 16 on the deathmatch arena.
    bool teams = true;
    if (gResults.count({ 16, 1, 0 }))
        for (int k : { CTF_FILE, DOM_FILE, ASSAULT_FILE }) {
            if (!gResults.count({ 16, 1, k }))
                continue;
            const double g = gResults[{ 16, 1, 0 }].frameMean, f = gResults[{ 16, 1, k }].frameMean;
            const bool met = f <= 1.2 * g;
            teams = teams && met;
            printf("16 bots of %s: frame %.1f us, of %s on arena_dm %.1f us: %s (limit 1.2 x)\n", AIFile(k).c_str(),
                   f * 1e6, AIFile(0).c_str(), g * 1e6, met ? "met" : "MISSED");
        }
    if (!gResults.count({ 16, 1, 0 }) || !gResults.count({ 16, 0, 0 }))
        return characters && teams ? 0 : 1;
    double b = gResults[{ 16, 1, 0 }].frameMean, c = gResults[{ 16, 0, 0 }].frameMean;
    bool ok = b <= 3 * c;
    printf("16 bots: frame %.1f us, 16 moving clients %.1f us: %s (limit 3 x); processor share %.3f against %.3f\n",
           b * 1e6, c * 1e6, ok ? "met" : "MISSED", gResults[{ 16, 1, 0 }].cpu, gResults[{ 16, 0, 0 }].cpu);
    const SResult& t = gResults[{ 16, 1, 0 }];
    const bool traces = t.tracesPerFrame >= 0 && t.tracesPerFrame <= 16;
    printf("16 bots: %.2f traces per bot and AI frame over %i frames, at most %i: %s (limit 16)\n"
           "the frame with the most:\n%s",
           t.tracesPerFrame, t.aiFrames, t.tracesMost, t.tracesPerFrame < 0 ? "NOT MEASURED" : traces ? "met" : "MISSED",
           t.table.c_str());
    if (!t.table.empty() && t.table.back() != '\n')
        printf("\n");
    PrintSites("16 bots", t);
    if (gResults.count({ 8, 1, 0 })) {
        const SResult& e = gResults[{ 8, 1, 0 }];
        printf("8 bots: %.2f traces per bot and AI frame over %i frames, at most %i\n", e.tracesPerFrame, e.aiFrames,
               e.tracesMost);
        PrintSites("8 bots", e);
    }
    return ok && traces && characters && teams ? 0 : 1;
}
