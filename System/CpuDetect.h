#pragma once
// Processor identification and the time-stamp counter's calibration.

// Feature bits.
enum
{
    CPU_MMX = 2,
    CPU_SSE = 8,
};

// Model codes.
enum
{
    CPU_UNKNOWN     = 0,
    CPU_PENTIUM     = 1,
    CPU_PENTIUMPRO  = 2,
    CPU_PENTIUMII   = 3,
    CPU_PENTIUMIII  = 4,
};

struct SCpuInfo
{
    int         mnVendor;    // always 1
    int         mnModel;     // CPU_ model code
    int         mnFeatures;  // CPU_MMX, CPU_SSE
    const char* mpName;      // null when not identified

    // Fills the record from a signature and the two feature flags.
    void mfIdentify(int signature, int mmx, int sse);
    // Identifies the processor, prints the report and measures the seconds per tick.
    void mfDetect();
};

extern SCpuInfo gCpuInfo;

// Seconds per time-stamp-counter tick, measured by SCpuInfo::mfDetect.
extern double gdSecondsPerTick;

// The processor's identification instruction (leaf 1); 0 without it.
int CpuSignature();
int CpuHasMMX();
int CpuHasSSE();
// The vendor text of leaf 0 (12 characters), empty without the instruction.
void CpuVendor(char out[13]);

// The time-stamp counter (the monotonic clock in nanoseconds where there is none).
unsigned long long ReadTimeStampCounter();

// The short name of a model code ("Unknown CPU" for 0).
const char* CpuModelName(int model);

// Seconds per tick from two performance-counter readings and two counter readings.
double CalibrateSecondsPerTick(long long pcStart, long long pcEnd, long long pcFrequency,
                               unsigned long long tscStart, unsigned long long tscEnd);
