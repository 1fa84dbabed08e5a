// Wave tables and the two wave evaluators.
#include "RenderDll/Common/WaveForm.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "Shared/Basic/Random.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>

float   gSinTable[WAVE_TABLE_SIZE];
float   gCosTable[WAVE_TABLE_SIZE];
float   gHillTable[WAVE_TABLE_SIZE];
float   gSquareTable[WAVE_TABLE_SIZE];
float   gSawToothTable[WAVE_TABLE_SIZE];
float   gInvSawToothTable[WAVE_TABLE_SIZE];
float   gTriangleTable[WAVE_TABLE_SIZE];
float   gNoiseTable[256];
uint8_t gNoiseBytes[256];

void gfInitWaveTables()
{
    for (int i = 0; i < WAVE_TABLE_SIZE; i++)
    {
        // Dividing by 1023 puts both ends of the period in the table: entries 0 and 1023 are the
        // sine of 0 and of a full turn.
        gSinTable[i] = (float)sin(i * 2.0 * M_PI / 1023.0);
        gCosTable[i] = (float)cos(i * 2.0 * M_PI / 1023.0);
        gHillTable[i] = (float)sin(i * M_PI / 1023.0);
        gSquareTable[i] = i < 512 ? 1.0f : -1.0f;
        gSawToothTable[i] = i / 1024.0f;
        gInvSawToothTable[i] = 1.0f - i / 1024.0f;
        // The later parts are made from entries this same loop has already filled, so i must run
        // upward. Entry 256 is 1 minus entry 0, which is 1.
        if (i < 256)
            gTriangleTable[i] = i / 256.0f;
        else if (i < 512)
            gTriangleTable[i] = 1.0f - gTriangleTable[i - 256];
        else
            gTriangleTable[i] = 1.0f - gTriangleTable[i - 512];
    }
    for (int i = 0; i < 256; i++)
    {
        gNoiseTable[i] = (float)NRand() / NRAND_MAX * 2.0f - 1.0f;
        gNoiseBytes[i] = (uint8_t)(NRand() & 255);
        // Indexed by a byte, this gives the square root of its fraction of 255: entry 0 is 0 and
        // entry 255 is 1.
        gRenderBuf.fSqrtTable[i] = (float)sqrt(i / 255.0);
    }
}

static int LowBits(double r)
{
    // Taking the remainder while still a double avoids overflow for huge values. fmod keeps the
    // sign, so -1 has 1024 added and gives 1023, as masking an integer would. The argument must be
    // finite and whole.
    double m = fmod(r, 1024.0);
    if (m < 0)
        m += 1024.0;
    return (int)m & WAVE_TABLE_MASK;
}

int WaveIndexRound(double v)
{
    if (!std::isfinite(v))
        return 0;
    // Rounding comes before the wrap, so 1023.6 becomes 1024 and then index 0, where
    // WaveIndexTrunc gives 1023.
    return LowBits(nearbyint(v));
}

int WaveIndexTrunc(double v)
{
    if (!std::isfinite(v))
        return 0;
    return LowBits(trunc(v));
}

uint8_t FloatToByte(float f)
{
    // The negated test is what catches NaN. Both limits are needed before the cast, which is
    // undefined for values a byte cannot hold.
    if (!(f > 0))
        return 0;
    if (f >= 255)
        return 255;
    return (uint8_t)f;
}

const float* WaveTable(int type)
{
    switch (type)
    {
    case EWF_Sin: return gSinTable;
    case EWF_Square: return gSquareTable;
    case EWF_Triangle: return gTriangleTable;
    case EWF_SawTooth: return gSawToothTable;
    case EWF_InverseSawTooth: return gInvSawToothTable;
    case EWF_Hill:
    // Both hills share one table; Eval turns it over for the inverse one.
    case EWF_InverseHill: return gHillTable;
    }
    return nullptr;
}

// A bad type comes from a script: reported once per effector being drawn
// (once in all without one), the value is 1.
static int gbBadWaveWarned;

// The 1 goes back to the caller as it stands, without the wave's level or amplitude applied.
static float BadWave(const char* fn, int type)
{
    SEffector* ef = gRenderBuf.pCurEffector;
    int* warned = ef ? &ef->mbWaveWarned : &gbBadWaveWarned;
    if (!*warned)
    {
        *warned = 1;
        const char* name = ef ? ef->msName : "";
        if (type == EWF_None)
            gpSystem->mfPrintf(3, "%s called with 'EWF_None' in Effector '%s'\n", fn, name);
        else
            gpSystem->mfPrintf(3, "%s: bad EWF '%d' in Effector '%s'\n", fn, type, name);
    }
    return 1.0f;
}

// The callers check the type first, because the table pointer is used here without a null test. An
// inverse hill with level 0.5 and amplitude 2 gives 0.5 + 2 * (1 - 0) = 2.5 at index 0.
static float Eval(const SWaveForm* wf, int index)
{
    const float* table = WaveTable(wf->mnType);
    if (wf->mnType == EWF_InverseHill)
        return wf->mLevel + wf->mAmp * (1.0f - table[index]);
    return wf->mLevel + wf->mAmp * table[index];
}

float EvalWaveForm(const SWaveForm* wf)
{
    if (wf->mnType <= EWF_None || wf->mnType > EWF_InverseHill)
        return BadWave("EvalWaveForm", wf->mnType);
    // At time 2.25 with frequency 1 and phase 0.5 this is 2.75 * 1024 = 2816, which wraps to index
    // 768.
    double v = ((double)gRenderBuf.fTime * wf->mFreq + wf->mPhase) * 1024.0;
    return Eval(wf, WaveIndexRound(v));
}

float EvalWaveForm2(const SWaveForm* wf, float x)
{
    if (wf->mnType <= EWF_None || wf->mnType > EWF_InverseHill)
        return BadWave("EvalWaveForm2", wf->mnType);
    double v = ((double)x * wf->mFreq + wf->mPhase) * 1024.0;
    int index;
    if (wf->mnClamp)
    {
        // The limits are compared as doubles so that even an infinite value is held before the
        // cast; NaN is set to 0 first. With v = 1536 the clamped index is 1023, while the wrapped
        // one is 512.
        double r = std::isnan(v) ? 0 : nearbyint(v);
        index = r < 0 ? 0 : r > 1023 ? 1023 : (int)r;
    }
    else
        index = WaveIndexRound(v);
    return Eval(wf, index);
}
