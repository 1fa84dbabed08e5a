// Idle benchmark of the whole program: runs Bin/Norva for a fixed time with
// nothing to do and prints its processor time as a share of the wall time
// and the frames it ran against the count its frame gate allows.
//
//   IdleBench [seconds] [--window] [--maxfps N]
//
// Without --window it runs a dedicated server (the default maxFPS 90). With
// --window it runs a client with its window (run it under an X server, such
// as tests/support/xvfb-run.sh) at maxFPS 30 unless told otherwise; it also
// prints the share of the wall time the frames themselves took, which the
// processor share should follow. The frames are counted from "Game.log" (the
// [Host] Log setting), whose frame lines carry the engine's own clock.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string Here()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = 0;
    std::string p = buf;
    return p.substr(0, p.rfind('/'));
}

// User and system time of a process, in seconds.
double ProcessSeconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; i++)
    {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct SFrames
{
    int    mnFirst = -1, mnLast = -1;
    double mdFirst = 0, mdLast = 0;
    double mdWork = 0;      // sum of the "Full Frame time" lines
};

SFrames ReadGameLog(const std::string& path)
{
    SFrames f;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        int n;
        double t;
        if (sscanf(line.c_str(), " **** Start %d frame, Time: %lf sec", &n, &t) == 2)
        {
            if (f.mnFirst < 0)
            {
                f.mnFirst = n;
                f.mdFirst = t;
            }
            f.mnLast = n;
            f.mdLast = t;
        }
        else if (sscanf(line.c_str(), "Full Frame time: %lf sec", &t) == 1)
            f.mdWork += t;
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 10;
    bool window = false;
    double maxFPS = -1;
    for (int i = 1; i < argc; i++)
    {
        if (!strcmp(argv[i], "--window"))
            window = true;
        else if (!strcmp(argv[i], "--maxfps") && i + 1 < argc)
            maxFPS = atof(argv[++i]);
        else
            seconds = atof(argv[i]);
    }
    if (maxFPS < 0)
        maxFPS = window ? 30 : 90;
    if (window && !getenv("DISPLAY"))
    {
        fprintf(stderr, "IdleBench: --window needs an X server (DISPLAY)\n");
        return 2;
    }

    const char* build = getenv("NORVA_BUILD");
    std::string bin = (build ? std::string(build) : Here() + "/../..") + "/Bin";
    char tmpl[] = "/tmp/norva-idle-XXXXXX";
    if (!mkdtemp(tmpl))
        return 2;
    std::string dir = tmpl;
    {
        std::ofstream ini(dir + "/Norva.ini");
        ini << "[Engine]\nRenderDevice=" << (window ? "DrawGL.auto" : "auto") << "\n"
            << "[Host]\nLog=1\nmaxFPS=" << maxFPS << "\n"
            << "[Player]\nIntro_played=1\n";
    }

    int in[2];
    if (pipe(in) != 0)
        return 2;
    pid_t pid = fork();
    if (pid == 0)
    {
        if (chdir(dir.c_str()) != 0)
            _exit(90);
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        freopen("stdout.txt", "w", stdout);
        freopen("stderr.txt", "w", stderr);
        std::string exe = bin + "/Norva";
        std::vector<char*> args = { exe.data() };
        static char dedicated[] = "-dedicated";
        if (!window)
            args.push_back(dedicated);
        args.push_back(nullptr);
        execv(exe.c_str(), args.data());
        _exit(91);
    }
    close(in[0]);

    // Start-up is not measured: a second to settle first.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double cpu0 = ProcessSeconds(pid), wall0 = Now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double cpu1 = ProcessSeconds(pid), wall1 = Now();

    // A clean end: "quit" on the console (a window's engine reads none), then SIGTERM.
    if (write(in[1], "quit\n", 5) != 5)
        perror("IdleBench: write");
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) != pid; i++)
    {
        if (i == 50)
            kill(pid, SIGTERM);
        if (i == 250)
            kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(in[1]);
    if (cpu0 < 0 || cpu1 < 0)
    {
        fprintf(stderr, "IdleBench: Norva did not run (see %s)\n", dir.c_str());
        return 1;
    }

    SFrames f = ReadGameLog(dir + "/Game.log");
    int frames = f.mnLast - f.mnFirst;
    double span = f.mdLast - f.mdFirst;
    double allowed = span * maxFPS;
    double share = 100.0 * (cpu1 - cpu0) / (wall1 - wall0);
    printf("%s, maxFPS %g, %.1f s measured\n", window ? "window" : "dedicated server", maxFPS, wall1 - wall0);
    printf("processor time: %.2f%% of one core\n", share);
    if (frames <= 0 || span <= 0)
    {
        fprintf(stderr, "IdleBench: no frames in %s/Game.log\n", dir.c_str());
        return 1;
    }
    printf("frames: %d in %.3f s (%.2f a second); the gate allows %.1f: %+.2f%%\n", frames, span,
           frames / span, allowed, 100.0 * (frames - allowed) / allowed);
    if (window)
        printf("frame work: %.2f%% of the wall time\n", 100.0 * f.mdWork / span);
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0)
        fprintf(stderr, "IdleBench: could not remove %s\n", dir.c_str());
    return 0;
}
