// The software mixer's cost: 32 channels (24 one-shots kept busy, 8 loops
// requested every frame), 60 seconds of audio at 60 frames a second, mixed
// into a 16-bit stereo buffer at 22,050 and 44,100 Hz. The counter
// "realtime" is the share of real time the mixing takes (target: under
// 0.005 at 44,100 Hz).
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Sound/SoundMixDevice.h"
#include "Shared/Export.h"

// The launcher exports the engine imports.
NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

namespace {

// A mix device without hardware: the base class mixes into mMemory, and the play position is
// whatever MixMinute last stored.
class CBenchMixDevice : public CSoundMixDevice
{
public:
    // Room for the 32,768 samples of 2 bytes declared in mDMA. That count must stay a power of
    // two, because MixMinute wraps the position with a mask.
    std::vector<unsigned char> mMemory = std::vector<unsigned char>(65536);
    int       mnPosition = 0;
    CVariable mMixAhead = { "bench_MixAhead", "0.1", 0 };

    explicit CBenchMixDevice(int rate)
    {
        mMixAhead.mValue = 0.1f;
        mDMA = { 2, 32768, 16, rate, mMemory.data() };
        mnShift = 1;
        mfBuildScaleTable();
    }
    int  mfInit() override { return 1; }
    int  mfGetDMAPosition() override { return mnPosition; }
    void mfClearBuffer() override {}
    void mfMixAhead() override { mfPaintChannels(mfMixEndTime(mMixAhead)); }
    void mfTransferPaintBuffer(int endTime) override { mfWritePaintBuffer(endTime); }
};

// gSamples owns the audio, gItems points into it and gTable into gItems; gSound then borrows the
// table.
std::vector<std::vector<int16_t>> gSamples;
std::vector<CSoundItem> gItems;
std::vector<CSoundItem*> gTable;

// Nine sounds of the output rate: eight one-shots of 0.2 to 0.9 s, one loop of 1 s.
void MakeSounds(int rate)
{
    gSamples.assign(10, {});
    gItems.assign(10, CSoundItem{});
    gTable.assign(10, nullptr);
    for (int i = 1; i < 10; i++)
    {
        // At 44,100 Hz sound 1 has 8,820 frames (0.2 s), sound 8 has 39,690 (0.9 s) and the loop
        // 44,100.
        const int frames = i < 9 ? rate * (i + 1) / 10 : rate;
        gSamples[i].resize(frames);
        for (int f = 0; f < frames; f++)
            gSamples[i][f] = (int16_t)(8000 * sin(f * 0.05 * i));
        CSoundItem& item = gItems[i];
        item.mbLoaded = 1;
        item.mpData = (unsigned char*)gSamples[i].data();
        item.mnSamples = frames;
        item.mnBits = 16;
        item.mnChannels = 1;
        item.mnRate = rate;
        item.mnIndex = i;
        gTable[i] = &item;
    }
    gTable[0] = &gItems[0];
    gSound.mppItems = gTable.data();
    gSound.mnNumItems = 10;
}

void MixMinute(benchmark::State& state)
{
    const int rate = (int)state.range(0);
    MakeSounds(rate);
    s_SfxVolume.mValue = 0.8f;
    gcCLG.mnPlayerNum = 1;
    for (auto _ : state)
    {
        // A new device and reset counters start each minute from position 0. This setup falls
        // within the measured time.
        CBenchMixDevice mix(rate);
        CSoundMixDevice::mfResetTimeCounters();
        const float listener[3] = { 0, 0, 0 };
        mix.mfSetListener(listener, nullptr, listener);
        double played = 0;
        for (int frame = 0; frame < 60 * 60; frame++)
        {
            gHostState.mnFrameNumber++;
            for (int loop = 0; loop < 8; loop++)
            {
                const float at[3] = { 100.0f * loop, 50.0f, 0 };
                mix.mfPlay(9, 0, 10 + loop, SND_LOOP | SND_POSITIONED, at, nullptr, nullptr, 1, 255);
            }
            for (int i = 0; i < 24; i++)
                if (!mix.mChannels[i].mnSound)
                {
                    const float at[3] = { 30.0f * i, -40.0f, 0 };
                    mix.mfPlay(1 + i % 8, 0, 20 + i, SND_POSITIONED, at, nullptr, nullptr, 1, 255);
                }
            mix.mfUpdate();
            // Kept as a double because 22,050 / 60 is 367.5 frames, and dropping the half would
            // make the clock run slow.
            played += rate / 60.0;
            // Two samples a frame, wrapped to the buffer. At 44,100 Hz after 23 frames: 16,905 * 2
            // = 33,810, which wraps to 1,042. It moves after mfUpdate, so the first mix sees
            // position 0.
            mix.mnPosition = ((int)played * 2) & (mix.mDMA.samples - 1);
        }
        benchmark::DoNotOptimize(mix.mMemory.data());
    }
    // The inverted rate is seconds spent per second of audio: 0.24 s for one minute gives 0.004.
    state.counters["realtime"] = benchmark::Counter(
        state.iterations() * 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Drops the borrowed table, since the next rate's MakeSounds rebuilds the vectors behind it.
    gSound.mppItems = nullptr;
    gSound.mnNumItems = 0;
}

} // namespace

BENCHMARK(MixMinute)->Arg(22050)->Arg(44100)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
