// Fuzz target of the sound file path: the WAV reader, the converter to both
// targets at three rates, and a paint of the result as a loop and a one-shot.
// The engine services these call are small doubles below.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Sound/SoundMixDevice.h"
#include "Engine/Sound/WavReader.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// ---------------------------------------------------------------- doubles

#include "tests/fuzz/support/FuzzSystem.h"

CSound gSound;
CSound::~CSound() {}
CVariable s_SfxVolume = { "s_SfxVolume", "0.8", 0 };
SHostState gHostState;
// The mixer reads the local player and the view of the client game.
CClientGame gcCLG;
void AnglesToAxes(const float*, float* forward, float* right, float* up)
{
    for (float* v : { forward, right, up })
        if (v)
            v[0] = v[1] = v[2] = 0;
}

// A mixing device over memory, its position moved by the target.
class CFuzzMixDevice : public CSoundMixDevice
{
public:
    std::vector<unsigned char> mMemory = std::vector<unsigned char>(65536);
    int mnPosition = 0;
    CFuzzMixDevice(int bits)
    {
        mDMA = { 2, 65536 / (bits / 8), bits, 22050, mMemory.data() };
        mnShift = bits / 8 - 1;
        mfBuildScaleTable();
    }
    int  mfInit() override { return 1; }
    int  mfGetDMAPosition() override { return mnPosition; }
    void mfClearBuffer() override {}
    void mfMixAhead() override {}
    void mfTransferPaintBuffer(int endTime) override { mfWritePaintBuffer(endTime); }
};

// ---------------------------------------------------------------- target

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CFuzzSystem sys;
    gpSystem = &sys;
    s_SfxVolume.mValue = 0.8f;
    std::vector<unsigned char> image(data, data + size);
    SWavInfo info = GetWavInfo("fuzz.wav", image.data(), (int)image.size());
    if (info.rate)
    {
        const int64_t bytes = (int64_t)info.samples * info.channels * (info.width / 8);
        if (info.dataofs < 0 || info.dataofs + bytes > (int64_t)size || info.samples < 0)
            __builtin_trap();
    }
    static const int rates[3] = { 11025, 22050, 44100 };
    for (int rate : rates)
        for (int music = 0; music < 2; music++)
        {
            // Keeps each run small: a file of a few hertz would make millions of frames.
            if (info.rate && (int64_t)info.samples * rate / info.rate > (1 << 20))
                continue;
            const int bits = music ? 8 : 16;
            const int channels = music ? 2 : 1;
            SSoundSamples s = ConvertSoundSamples(info, image.data(), (int)image.size(), rate, bits, channels);
            if (!s.data)
                continue;
            unsigned sum = 0;
            for (int64_t i = 0; i < (int64_t)s.samples * s.channels * (s.bits / 8); i++)
                sum += s.data[i];
            volatile unsigned sink = sum;
            (void)sink;
            if (rate == 22050)
            {
                // Painted as a loop and as a one-shot, across a wrap of the buffer.
                CSoundItem item;
                item.mbLoaded = 1;
                item.mpData = s.data;
                item.mnSamples = s.samples;
                item.mnBits = s.bits;
                item.mnChannels = s.channels;
                item.mnRate = s.rate;
                CSoundItem* items[2] = { &item, &item };
                gSound.mppItems = items;
                gSound.mnNumItems = 2;
                CFuzzMixDevice mix(bits);
                mix.mnPaintTime = 65536 / (bits / 8) / 2 - 100;
                mix.mfPlay(1, 0, 0, SND_LOOP, nullptr, nullptr, nullptr, 0, 0);
                mix.mfPlay(1, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0);
                mix.mfPaintChannels(mix.mnPaintTime + 1500);
                gSound.mppItems = nullptr;
                gSound.mnNumItems = 0;
            }
            if (!s.kept)
                gpMalloc->Free(s.block);
        }
    return 0;
}
