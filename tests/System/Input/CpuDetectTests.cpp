// Processor identification and the clock calibration.
#include "InputTestSupport.h"
#include "System/CpuDetect.h"
#include "Platform/Win32/PerfCounter.h"
#include <cstring>

namespace {

// Groups the processor tests. They feed fixed signatures and counter values to the pure functions
// first, then run detection on the real machine. The fixture supplies sys, whose log the last test
// reads.
class CpuTest : public InputFixture
{
};

TEST_F(CpuTest, SignaturesGiveModelAndName)
{
    // The last three hex digits are family, model and stepping. 0x673 is family 6, model 7 and
    // gives Pentium III; 0x652 is model 5 and gives Pentium II. The stepping does not matter here.
    // The AMD entries have a name but keep CPU_UNKNOWN as their model.
    struct { int sig; int model; const char* name; } cases[] = {
        { 0x673, CPU_PENTIUMIII, "Intel Pentium III" },
        { 0x6F2, CPU_PENTIUMIII, "Intel Pentium III" },
        { 0x652, CPU_PENTIUMII, "Intel Pentium II" },
        { 0x617, CPU_PENTIUMPRO, "Intel Pentium Pro" },
        { 0x543, CPU_PENTIUM, "Intel Pentium" },
        { 0x633, CPU_UNKNOWN, nullptr },
        { 0x480, CPU_UNKNOWN, nullptr },
        { 0x40F, CPU_UNKNOWN, "AMD 486/Am5x86" },
        { 0x1403, CPU_UNKNOWN, "AMD 486/Am5x86" },
        { 0, CPU_UNKNOWN, nullptr },
    };
    for (auto& c : cases)
    {
        SCpuInfo info = {};
        info.mfIdentify(c.sig, 1, 0);
        EXPECT_EQ(info.mnVendor, 1);
        EXPECT_EQ(info.mnModel, c.model) << std::hex << c.sig;
        if (c.name)
            EXPECT_STREQ(info.mpName, c.name) << std::hex << c.sig;
        else
            EXPECT_EQ(info.mpName, nullptr) << std::hex << c.sig;
        // The arguments 1 and 0 above come out as the MMX bit alone.
        EXPECT_EQ(info.mnFeatures, CPU_MMX);
    }
    EXPECT_STREQ(CpuModelName(CPU_UNKNOWN), "Unknown CPU");
    EXPECT_STREQ(CpuModelName(CPU_PENTIUMPRO), "Pentium Pro");
    EXPECT_STREQ(CpuModelName(CPU_PENTIUMIII), "Pentium III");
}

TEST_F(CpuTest, CalibrationDividesCounterSecondsByLowTicks)
{
    // 500 MHz: 0.1 s of a 1 GHz counter over 5e7 ticks.
    double spt = CalibrateSecondsPerTick(1000, 1000 + 100000000, 1000000000, 0, 50000000);
    EXPECT_DOUBLE_EQ(spt, 2e-9);
    EXPECT_NEAR(1e-6 / spt, 500.0, 1e-9);
    // Only the low 32 bits of the counter count, unsigned: a wrap in between is fine.
    spt = CalibrateSecondsPerTick(0, 512, 1, 0x1FFFFFF00ull, 0x200000100ull);
    // The low halves are 0xFFFFFF00 and 0x100. Their unsigned difference is 0x200 = 512 ticks, and
    // 512 seconds over 512 ticks make 1.
    EXPECT_DOUBLE_EQ(spt, 1.0);
}

TEST_F(CpuTest, ThisProcessor)
{
    // Twelve characters and the closing zero.
    char vendor[13];
    CpuVendor(vendor);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(strlen(vendor), 12u);
    EXPECT_NE(CpuSignature(), 0);
    EXPECT_TRUE(CpuHasMMX());   // every x86-64 has both
    EXPECT_TRUE(CpuHasSSE());
#endif
    // Both reads stand in one declaration, which initialises a before b.
    unsigned long long a = ReadTimeStampCounter(), b = ReadTimeStampCounter();
    EXPECT_GE(b, a);
}

TEST_F(CpuTest, DetectReportsAndCalibratesAgainstTheMonotonicClock)
{
    gCpuInfo.mfDetect();
    EXPECT_TRUE(sys.mfSaid("\nCPU Detected: "));
    EXPECT_TRUE(sys.mfSaid("Type: "));
    EXPECT_TRUE(sys.mfSaid("Support MMX instructions\n"));
    EXPECT_TRUE(sys.mfSaid("Support SSE instructions\n"));
    EXPECT_TRUE(sys.mfSaid("CPU Speed = "));
    EXPECT_TRUE(sys.mfSaid(" MHz\n\n"));
    ASSERT_GT(gdSecondsPerTick, 0.0);
    double mhz = 1e-6 / gdSecondsPerTick;
    // Wide bounds: they catch a wrong unit, not an inexact speed.
    EXPECT_GT(mhz, 10.0);
    EXPECT_LT(mhz, 100000.0);

    // Ticks scaled by the calibration follow the monotonic clock (loosely).
    LARGE_INTEGER f, p0, p1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&p0);
    // The tick reads lie inside the clock reads, so ticks covers slightly less time than clock.
    // The factor of two on both sides leaves room for delays between the calls.
    unsigned long long t0 = ReadTimeStampCounter();
    Sleep(30);
    unsigned long long t1 = ReadTimeStampCounter();
    QueryPerformanceCounter(&p1);
    double clock = (double)(p1.QuadPart - p0.QuadPart) / (double)f.QuadPart;
    double ticks = (double)(t1 - t0) * gdSecondsPerTick;
    EXPECT_GT(ticks, clock * 0.5);
    EXPECT_LT(ticks, clock * 2.0);
}

} // namespace
