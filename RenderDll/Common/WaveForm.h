#pragma once
// Periodic wave forms of the effectors, evaluated from 1024-entry tables.
#include <cstdint>

enum EWaveForm
{
    EWF_None = 0,
    EWF_Sin = 1,
    EWF_Square = 2,
    EWF_Triangle = 3,
    EWF_SawTooth = 4,
    EWF_InverseSawTooth = 5,
    EWF_Hill = 6,
    EWF_InverseHill = 7,
};

struct SWaveForm
{
    int32_t mnType;     // EWaveForm
    float   mLevel;
    float   mAmp;
    float   mPhase;     // in periods
    float   mFreq;      // periods per second
    int32_t mnClamp;    // 1: EvalWaveForm2 limits the index instead of wrapping
};
static_assert(sizeof(SWaveForm) == 24, "wave record");

enum { WAVE_TABLE_SIZE = 1024, WAVE_TABLE_MASK = 1023 };

extern float   gSinTable[WAVE_TABLE_SIZE];
extern float   gCosTable[WAVE_TABLE_SIZE];
extern float   gHillTable[WAVE_TABLE_SIZE];
extern float   gSquareTable[WAVE_TABLE_SIZE];
extern float   gSawToothTable[WAVE_TABLE_SIZE];
extern float   gInvSawToothTable[WAVE_TABLE_SIZE];
extern float   gTriangleTable[WAVE_TABLE_SIZE];
extern float   gNoiseTable[256];        // random floats in -1..1
extern uint8_t gNoiseBytes[256];

// Fills the wave and noise tables and the render buffer's square-root
// table; the render buffer's allocation calls it.
void gfInitWaveTables();

// The index of a table entry for v periods times 1024: rounded (or cut
// toward zero) to an integer without overflow, then its low 10 bits. A value
// that is not finite gives 0.
int WaveIndexRound(double v);
int WaveIndexTrunc(double v);

// The table of a wave type, or null for a type without one.
const float* WaveTable(int type);

// The value at the renderer time, and at x.
float EvalWaveForm(const SWaveForm* wf);
float EvalWaveForm2(const SWaveForm* wf, float x);

// Converts to a byte: clamped to 0..255, NaN gives 0, cut toward zero.
uint8_t FloatToByte(float f);
