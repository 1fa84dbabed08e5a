#include "System/CpuDetect.h"
#include <ctime>
#include <x86intrin.h>

SCpuInfo gCpuInfo = { 1, 0, 0, nullptr };
double gdSecondsPerTick = 0;

unsigned long long ReadTimeStampCounter() { return __rdtsc(); }

static double Now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void SCpuInfo::mfDetect()
{
    mnVendor = 1;
    double t0 = Now();
    unsigned long long c0 = ReadTimeStampCounter();
    struct timespec ts = { 0, 20 * 1000000L };
    nanosleep(&ts, nullptr);
    unsigned long long c1 = ReadTimeStampCounter();
    double t1 = Now();
    gdSecondsPerTick = c1 > c0 ? (t1 - t0) / (double)(c1 - c0) : 1e-9;
}
