#pragma once
// STAND-IN until processor detection lands: the processor record and the
// time-stamp counter's calibration.
struct SCpuInfo
{
    int         mnVendor;    // always 1
    int         mnModel;
    int         mnFeatures;
    const char* mpName;

    // Measures the seconds per tick.
    void mfDetect();
};

extern SCpuInfo gCpuInfo;

// Seconds per time-stamp-counter tick, measured by SCpuInfo::mfDetect.
extern double gdSecondsPerTick;

unsigned long long ReadTimeStampCounter();
