// Two against two on the capture-the-flag arena, timed by hand: a
// dedicated server, two blue and two red bots of the sample "ctf" AI file
// added at the console, the scores asked for every 2 s until one team
// scores or the window ends. Printed per game: the game time of the first
// capture (from the bots' logs, which a loaded machine runs slower than the
// clock), then how many games captured within the window.
// Run: build/tests/bench/CaptureBench [games]   (default 5)
// Window: 240 s of game; NORVA_BENCH_SECONDS sets it. Exit 2 when a game
// ends its window without a capture. With NORVA_BENCH_KEEP naming a folder,
// the bots' logs and outputs of a game without a capture are copied there,
// one folder a game.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "ServerRun.h"

namespace {

namespace fs = std::filesystem;

int Score(CServerRun& run, const char* var)
{
    unsigned long value = 0;
    return AskServerVariable(run, var, value) ? (int)value : -1;
}

// The game time of the first capture, -1 without one in the window, -2
// when the server did not start or stopped answering.
double Game(double window, int number)
{
    CServerRun run;
    const std::string cache = run.mfBin() + "/../Data/Cache";
    fs::create_directories(cache);
    if (!run.mfStartServer({ "+sv_GameType", "CTF", "+lev", "arena_ctf" }, "[Server]\ntimeout=30\nloadtimeout=60\n") ||
        !run.mfAwaitLog("Level 'arena_ctf' spawned.\n", 120))
        return -2;
    run.mfType("ai_write_bot_log 1");
    run.mfType("ai_write_bot_output 1");
    for (const char* n : { "B1", "B2", "R1", "R2" })
        run.mfType(std::string("bot f=ctf t=") + (n[0] == 'B' ? "1" : "2") + " n=" + n);
    double game = 0, result = -1;
    for (int polls = 0; polls < 1000 && game < window; polls++) {
        run.mfWaitLog("\x01never", 2);
        const int blue = Score(run, "sv_ScoreBlue"), red = Score(run, "sv_ScoreRed");
        if (blue < 0 || red < 0) {
            result = -2;
            break;
        }
        game = GameTimeOfBotLogs(cache);
        if (blue > 0 || red > 0) {
            result = game;
            break;
        }
    }
    run.mfType("quit");
    run.mfWaitServer(30);
    const char* keep = getenv("NORVA_BENCH_KEEP");
    if (result < 0 && keep && *keep) {
        std::error_code ec;
        const std::string to = std::string(keep) + "/game" + std::to_string(number);
        fs::create_directories(to, ec);
        fs::copy(cache, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        fs::copy(run.mfBin() + "/stdout.txt", to, fs::copy_options::overwrite_existing, ec);
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (!getenv("NORVA_BUILD"))
        setenv("NORVA_BUILD", NORVA_BENCH_BUILD, 1);
    const int games = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 5;
    const char* fixed = getenv("NORVA_BENCH_SECONDS");
    const double window = fixed && atof(fixed) > 0 ? atof(fixed) : 240;
    int captured = 0;
    for (int g = 0; g < games; g++) {
        const double t = Game(window, g + 1);
        if (t >= 0)
            printf("game %i: first capture by %.0f s of game\n", g + 1, t), captured++;
        else
            printf("game %i: %s\n", g + 1, t == -1 ? "no capture in the window" : "the server failed");
        fflush(stdout);
    }
    printf("%i of %i games captured within %.0f s of game\n", captured, games, window);
    return captured == games ? 0 : 2;
}
