// Processor detection through CPUID and the time-stamp counter, calibrated
// against the performance counter. The x87 precision setting of the frame has
// no effect here: floating-point arithmetic runs in SSE registers.
#include "System/CpuDetect.h"
#include "System/Win32/SystemDriver.h"
#include "Platform/Win32/PerfCounter.h"
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define NORVA_X86 1
#endif
#include <cstring>
#include <ctime>

SCpuInfo gCpuInfo = {};
// One nanosecond until mfDetect has measured, which is also the tick of the clock fallback in
// ReadTimeStampCounter.
double   gdSecondsPerTick = 1e-9;

// On failure both registers read 0, so callers that ignore the result see signature 0 and no
// features.
static int CpuLeaf1(unsigned* eax, unsigned* edx)
{
#ifdef NORVA_X86
    unsigned ebx, ecx;
    if (__get_cpuid(1, eax, &ebx, &ecx, edx))
        return 1;
#endif
    *eax = *edx = 0;
    return 0;
}

int CpuSignature()
{
    unsigned a, d;
    CpuLeaf1(&a, &d);
    // Keeps stepping, model, family and type and drops the extended fields above them: 0x306C3
    // becomes 0x6C3, family 6, model 12.
    return (int)(a & 0x3FFF);
}

int CpuHasMMX()
{
    unsigned a, d;
    CpuLeaf1(&a, &d);
    return (d >> 23) & 1;
}

int CpuHasSSE()
{
    unsigned a, d;
    CpuLeaf1(&a, &d);
    return (d >> 25) & 1;
}

void CpuVendor(char out[13])
{
    // Set first, so a failing query leaves an empty text.
    out[0] = 0;
#ifdef NORVA_X86
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return;
    // The vendor text lies in EBX, EDX, ECX, in that order.
    memcpy(out, &b, 4);
    memcpy(out + 4, &d, 4);
    memcpy(out + 8, &c, 4);
    out[12] = 0;
#endif
}

unsigned long long ReadTimeStampCounter()
{
#ifdef NORVA_X86
    return __rdtsc();
#else
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (unsigned long long)ts.tv_sec * 1000000000ull + (unsigned long long)ts.tv_nsec;
#endif
}

const char* CpuModelName(int model)
{
    switch (model)
    {
    case CPU_PENTIUM:    return "Pentium";
    case CPU_PENTIUMPRO: return "Pentium Pro";
    case CPU_PENTIUMII:  return "Pentium II";
    case CPU_PENTIUMIII: return "Pentium III";
    }
    return "Unknown CPU";
}

void SCpuInfo::mfIdentify(int signature, int mmx, int sse)
{
    mnVendor = 1;
    mnFeatures = (mmx ? CPU_MMX : 0) | (sse ? CPU_SSE : 0);
    mnModel = CPU_UNKNOWN;
    mpName = nullptr;
    // Signature 0x673 gives family 6 and model 7, which the chain below maps to CPU_PENTIUMIII. A
    // signature that matches no case keeps CPU_UNKNOWN and a null name.
    int family = (signature >> 8) & 15, model = (signature >> 4) & 15;
    if (family == 5)
    {
        mnModel = CPU_PENTIUM;
        mpName = "Intel Pentium";
    }
    else if (family == 6 && model == 1)
    {
        mnModel = CPU_PENTIUMPRO;
        mpName = "Intel Pentium Pro";
    }
    else if (family == 6 && model == 5)
    {
        mnModel = CPU_PENTIUMII;
        mpName = "Intel Pentium II";
    }
    else if (family == 6 && model >= 7)
    {
        mnModel = CPU_PENTIUMIII;
        mpName = "Intel Pentium III";
    }
    else if ((signature & 0xFF0) == 0x400)
        mpName = "AMD 486/Am5x86";
}

double CalibrateSecondsPerTick(long long pcStart, long long pcEnd, long long pcFrequency,
                               unsigned long long tscStart, unsigned long long tscEnd)
{
    // Only the low 32 bits are used. Unsigned subtraction cancels one wrap: from 0xFFFFFFF0 to
    // 0x10 is 32 ticks. The interval must stay below 2^32 ticks.
    unsigned ticks = (unsigned)tscEnd - (unsigned)tscStart;
    return (double)(pcEnd - pcStart) / (double)pcFrequency / (double)ticks;
}

void SCpuInfo::mfDetect()
{
    int sig = CpuSignature();
    mfIdentify(sig, CpuHasMMX(), CpuHasSSE());

    gpSystem->mfPrintf(4, "\nCPU Detected: %s (%s)\n", mpName ? mpName : "", CpuModelName(mnModel));
    gpSystem->mfPrintf(4, "Type: %d, Family: %d, Model: %d, Stepping: %d (Signature: 0x%x)\n",
                       (sig >> 12) & 3, (sig >> 8) & 15, (sig >> 4) & 15, sig & 15, sig & 0xFF0);
    gpSystem->mfPrintf(4, (mnFeatures & CPU_MMX) ? "  Support MMX instructions\n" : "  Not Support MMX instructions\n");
    gpSystem->mfPrintf(4, (mnFeatures & CPU_SSE) ? "  Support SSE instructions\n" : "  Not Support SSE instructions\n");

    LARGE_INTEGER freq, pc0, pc1;
    QueryPerformanceFrequency(&freq);
    long long Frequency = freq.QuadPart;
    // The calibration divides by the frequency.
    if (!(Frequency != 0))
        gpSystem->mfFatal("Assert: Norva fatal error <%s>. Module: <%s>. Line: %d", "Frequency!=0", "System/CpuDetect", __LINE__);
    // The performance counter is read outside the two time-stamp readings, so both counters span
    // the same sleep. The call blocks for about 100 ms.
    QueryPerformanceCounter(&pc0);
    unsigned long long t0 = ReadTimeStampCounter();
    Sleep(100);
    unsigned long long t1 = ReadTimeStampCounter();
    QueryPerformanceCounter(&pc1);
    gdSecondsPerTick = CalibrateSecondsPerTick(pc0.QuadPart, pc1.QuadPart, Frequency, t0, t1);

    // With 0.1 s and 300,000,000 ticks a tick is 3.33e-10 s, printed as 3000 MHz.
    gpSystem->mfPrintf(4, "CPU Speed = %f MHz\n\n", 1e-6 / gdSecondsPerTick);
}
