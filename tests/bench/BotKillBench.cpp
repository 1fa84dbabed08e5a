// Eight bots as a server admin runs them, timed by hand: a dedicated server
// on the level, a watching client out of sight (god mode, sunk into the
// floor, and an observer: bots take any other player for an enemy, and
// would hunt and shoot at a watcher they can never kill), eight bots added
// at the console, then a window of play. Printed
// per level: the kills the watcher was told of (one player killed by
// another), as kills per minute, and the server's processor time over the
// window, as seconds and as a share of one core.
// Run: build/tests/bench/BotKillBench [level ...]   (default arena_dm metro)
// Windows: 60 s on arena_dm, 90 s on the others; NORVA_BENCH_SECONDS sets
// them all. NORVA_BENCH_ARGS adds server arguments (words split at spaces),
// e.g. "+maxFPS 20" for the peer's frame rate; NORVA_BENCH_BOT the words
// each bot is added with after "bot" (e.g. "baster s=66666", the menus'
// Medium; a plain "bot" without it); NORVA_BENCH_VERBOSE prints
// the obituaries counted. The metro must make at least 5 kills in 90 s and load its
// reference map: the tool fails (exit 2) when it does not, and for any level
// whose watcher left before the window closed.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include "ServerBenchKit.h"
#include "ServerRun.h"

namespace {

struct SKills
{
    int    kills = -1;
    double seconds = 0, cpu = 0;
    bool   mapLoaded = false;
};

// The kills the watcher heard from line from on; -1 when it left before the
// window closed (its last line "end ..."): it heard only part of the window.
int CountKills(const CServerRun& run, int client, size_t from)
{
    std::vector<std::string> lines = run.mfClientLines(client);
    int n = 0;
    const bool show = getenv("NORVA_BENCH_VERBOSE") != nullptr;
    for (size_t i = from; i < lines.size(); i++) {
        if (lines[i].rfind("end ", 0) == 0) {
            fprintf(stderr, "the watcher left during the window: %s\n", lines[i].c_str());
            return -1;
        }
        const bool kill = lines[i].rfind("print ", 0) == 0 && lines[i].find("$NMOD3$") != std::string::npos;
        n += kill;
        if (kill && show)
            fprintf(stderr, "  %s\n", lines[i].c_str());
    }
    return n;
}

SKills RunLevel(const std::string& level, double seconds)
{
    SKills r;
    CServerRun run;
    // Developer 1 lets the watcher's god mode and noclip through (cheats
    // are off otherwise, and a watcher that walks runs a player's moves
    // fifty times a second); it changes nothing else of the game.
    std::vector<std::string> args = { "+TimeLimit", "0", "+FragLimit", "0", "+Developer", "1" };
    if (const char* extra = getenv("NORVA_BENCH_ARGS")) {
        std::string word;
        for (const char* c = extra;; c++) {
            if (*c && *c != ' ') {
                word += *c;
                continue;
            }
            if (!word.empty())
                args.push_back(word);
            word.clear();
            if (!*c)
                break;
        }
    }
    args.insert(args.end(), { "+lev", level });
    if (!run.mfStartServer(args,
                           "[Server]\ntimeout=30\nloadtimeout=60\n") ||
        !run.mfWaitLog("Level '" + level + "' spawned.\n", 120)) {
        fprintf(stderr, "%s: the server did not start\n", level.c_str());
        return r;
    }
    // The watcher waits out the window and the bots' arrival before it: a
    // wait has a bound of 30 s unless given one.
    const std::string stay = std::to_string((int)seconds + 240);
    int c = run.mfStartClient("watch", { "-time", std::to_string((int)seconds + 300), "-quiet" },
                              { "when snapshots 5", "0 cmd god", "0 cmd noclip", "0 cmd observer", "0.5 move 0 0 -127",
                                "1.5 move 0 0 0", "when file done within " + stay, "0 quit" });
    if (!run.mfWaitClientLine(c, "snapshot", 60)) {
        fprintf(stderr, "%s: the watcher did not sign on\n", level.c_str());
        return r;
    }
    // NORVA_BENCH_BOT gives the words after "bot", as the menus type them
    // ("baster s=66666" for the roster's Medium); a plain "bot" without it.
    const char* words = getenv("NORVA_BENCH_BOT");
    const std::string command = words && *words ? std::string("bot ") + words : "bot";
    for (int i = 0; i < 8; i++)
        run.mfType(command);
    run.mfType("echo ready");
    run.mfWaitLog("ready \n", 60);
    size_t from = run.mfClientLines(c).size();
    double cpu0 = CpuSeconds(run.mfServerPid());
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    r.cpu = CpuSeconds(run.mfServerPid()) - cpu0;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.kills = CountKills(run, c, from);
    r.mapLoaded = run.mfServerLog().find("reference map not loaded") == std::string::npos;
    run.mfTellClient(c, "done");
    run.mfWaitClient(c, 30);
    run.mfType("quit");
    run.mfWaitServer(30);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (!getenv("NORVA_BUILD"))
        setenv("NORVA_BUILD", NORVA_BENCH_BUILD, 1);
    std::vector<std::string> levels;
    for (int i = 1; i < argc; i++)
        levels.push_back(argv[i]);
    if (levels.empty())
        levels = { "arena_dm", "metro" };
    const char* fixed = getenv("NORVA_BENCH_SECONDS");
    bool good = true;
    for (const std::string& level : levels) {
        double seconds = fixed && atof(fixed) > 0 ? atof(fixed) : level == "arena_dm" ? 60 : 90;
        SKills r = RunLevel(level, seconds);
        if (r.kills < 0) {
            good = false;
            continue;
        }
        printf("%s: 8 bots, %.0f s: %i kills (%.1f a minute), processor %.2f s (%.1f%% of one core)%s\n",
               level.c_str(), r.seconds, r.kills, r.kills * 60 / r.seconds, r.cpu, 100 * r.cpu / r.seconds,
               r.mapLoaded ? "" : ", reference map NOT loaded");
        if (level == "metro") {
            // The window overruns its whole seconds by the sleep's wake-up.
            bool ok = r.mapLoaded && r.kills * 90 >= 5 * std::round(r.seconds);
            printf("  target: at least 5 kills in 90 s and the reference map loaded: %s\n", ok ? "met" : "MISSED");
            good = good && ok;
        }
    }
    return good ? 0 : 2;
}
