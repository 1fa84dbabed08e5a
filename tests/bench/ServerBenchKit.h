#pragma once
// What the dedicated-server benchmarks share: the window, the server's
// processor time and the frame times of its game log.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// The window of each case: 20 s, or NORVA_BENCH_SECONDS.
inline double Seconds()
{
    const char* s = getenv("NORVA_BENCH_SECONDS");
    return s && atof(s) > 0 ? atof(s) : 20.0;
}

// Processor seconds the process has used.
inline double CpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    size_t close = all.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream f(all.substr(close + 2));
    std::string v;
    long long utime = 0, stime = 0;
    for (int field = 3; f >> v; field++) {
        if (field == 14)
            utime = atoll(v.c_str());
        if (field == 15) {
            stime = atoll(v.c_str());
            break;
        }
    }
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// The "Server frame time" values of a game log, in seconds.
inline std::vector<double> FrameTimes(const std::string& log)
{
    std::vector<double> out;
    const std::string key = "Server frame time: ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + key.size()))
        out.push_back(atof(log.c_str() + at + key.size()));
    return out;
}

// Mean, 99th percentile and count of the frame times of a game log part.
struct SFrameStats
{
    double mean = 0, p99 = 0;   // seconds
    int    frames = 0;
};
inline SFrameStats FrameStats(const std::string& log)
{
    SFrameStats r;
    std::vector<double> times = FrameTimes(log);
    r.frames = (int)times.size();
    if (times.empty())
        return r;
    double sum = 0;
    for (double t : times)
        sum += t;
    r.mean = sum / (double)times.size();
    std::sort(times.begin(), times.end());
    r.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    return r;
}
