// Save games on the dedicated server: the arena with 16 bots of the sample
// AI file, each command's processor time in the server until it has run. Each of "lev",
// "savegame" and "loadgame" runs five times in one run; the medians are
// printed, and the targets checked: a save costs at most one level load, a
// load at most three. Exit code 0 when both hold.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include "ServerBenchKit.h"
#include "ServerRun.h"

namespace {

// Processor seconds of the process, in nanoseconds' steps (schedstat).
double CpuNow(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    in >> ns;
    return ns ? (double)ns * 1e-9 : CpuSeconds(pid);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The server's processor seconds from typing the command to the echo
// after it (the server runs both in one frame, so the echo comes when the
// command has ended); the idle server waits in poll and costs little.
double Timed(CServerRun& run, const std::string& command, const std::string& line = "")
{
    static int n = 0;
    const std::string tag = "done" + std::to_string(++n);
    const double t0 = CpuNow(run.mfServerPid());
    run.mfType(line.empty() ? command + "; echo " + tag : command);
    if (!run.mfAwaitLog(line.empty() ? tag + " \n" : line, 120))
        fprintf(stderr, "\"%s\" did not end\n", command.c_str());
    return CpuNow(run.mfServerPid()) - t0;
}

} // namespace

int main()
{
    CServerRun run;
    if (!run.mfStartServer({ "+lev", "arena_dm" }, "[Host]\nLog=1\n[Server]\ntimeout=30\nloadtimeout=30\n") ||
        !run.mfAwaitLog("Level 'arena_dm' spawned.\n", 120)) {
        fprintf(stderr, "the server did not start\n");
        return 2;
    }
    for (int i = 0; i < 16; i++)
        run.mfType("bot f=baster");
    run.mfType("echo ready");
    run.mfAwaitLog("ready \n", 60);
    std::vector<double> lev, save, load;
    const int rounds = getenv("NORVA_BENCH_ROUNDS") ? atoi(getenv("NORVA_BENCH_ROUNDS")) : 5;
    for (int i = 0; i < rounds; i++) {
        save.push_back(Timed(run, "savegame s=1"));
        load.push_back(Timed(run, "loadgame s=1"));
    }
    // The level alone, the bots gone with the old game.
    for (int i = 0; i < 5; i++)
        lev.push_back(Timed(run, "lev arena_dm", "Level 'arena_dm' spawned.\n"));
    run.mfType("quit");
    run.mfWaitServer(30);
    const double l = Median(lev), s = Median(save), d = Median(load);
    printf("arena_dm, 16 bots (medians)\n");
    printf("  lev       %8.3f s\n  savegame  %8.3f s  (%.2f lev, at most 1)\n  loadgame  %8.3f s  (%.2f lev, at most 3)\n",
           l, s, l > 0 ? s / l : 0, d, l > 0 ? d / l : 0);
    return s <= l && d <= 3 * l ? 0 : 1;
}
