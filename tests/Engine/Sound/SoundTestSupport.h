#pragma once
// Shared set-up of the sound tests: a capture system, a sounds folder of the
// test's own, the memory output, the sound variables at their defaults, and
// a mixing device over a memory buffer whose position the test moves.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "CaptureSystem.h"
#include "TempDir.h"
#include "TestFile.h"
#include "WavFiles.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Sound/SoundMixDevice.h"
#include "Platform/DSound/ALStream.h"
#include "Shared/Basic/Random.h"
#include "System/Win32/SystemDriver.h"

// A mixing device over memory: 65,536 bytes, the position set by the test.
class CMemoryMixDevice : public CSoundMixDevice
{
public:
    std::vector<unsigned char> mMemory;
    int       mnPosition = 0;       // in samples, all channels counted
    int       mnClears = 0;
    CVariable mMixAhead = { "test_MixAhead", "0.1", 0 };

    explicit CMemoryMixDevice(int bits = 16, int rate = 22050, int channels = 2)
    {
        mnType = SOUND_WAVEOUT;
        mMixAhead.mValue = 0.1f;
        mMemory.assign(65536, bits == 8 ? 0x80 : 0);
        mDMA.channels = channels;
        mDMA.bits = bits;
        mDMA.speed = rate;
        mDMA.samples = 65536 / (bits / 8);
        mDMA.buffer = mMemory.data();
        mnShift = bits / 8 - 1;
        mfBuildScaleTable();
    }
    int  mfInit() override { return 1; }
    int  mfGetDMAPosition() override { return mnPosition; }
    void mfClearBuffer() override { mnClears++; }
    void mfMixAhead() override { mfPaintChannels(mfMixEndTime(mMixAhead)); }
    void mfTransferPaintBuffer(int endTime) override { mfWritePaintBuffer(endTime); }

    // Stereo 16-bit frame f of the buffer.
    int Left(int f) const { return (int16_t)(mMemory[f * 4] | (mMemory[f * 4 + 1] << 8)); }
    int Right(int f) const { return (int16_t)(mMemory[f * 4 + 2] | (mMemory[f * 4 + 3] << 8)); }
};

class SoundTest : public testing::Test
{
protected:
    CCaptureSystem mSys;
    CTempDir       mTemp{ "norva-snd-" };
    char           mOldPath[MAX_SYSPATH] = {};

    void SetUp() override
    {
        ALOutSetMemoryOutput(1);
        ALOutSetFailOpen(0);
        ALOutMemoryClear();
        strcpy(mOldPath, gszSoundsPath);
        snprintf(gszSoundsPath, sizeof gszSoundsPath, "%s", mTemp.mfPath().c_str());
        gSound.mfRegisterVariables();
        Defaults();
        gHostState.mnFrameNumber = 1;
        gcCLG.mfReset();
        NSRand(1);
        CSoundMixDevice::mfResetTimeCounters();
    }
    void TearDown() override
    {
        gSound.mfClose();
        gSound.mpDevice = nullptr;
        Defaults();
        strcpy(gszSoundsPath, mOldPath);
        gcCLG.mfReset();
    }
    static void Defaults()
    {
        for (CVariable* v : { &s_NoSound, &s_NoMusic, &s_Frequency, &s_MusFrequency, &s_Bits, &s_MusBits,
                              &s_SfxVolume, &s_MusVolume, &s_Channels, &s_StereoMusic })
            v->mfSet(v->mpDefault);
        gSound.mfApplyVariables();
    }
    // A name of this test's own, so items of other tests are not found.
    static std::string Unique(const std::string& name)
    {
        static int count = 0;
        static const testing::TestInfo* test = nullptr;
        const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
        if (t != test)
        {
            test = t;
            count++;
        }
        return "t" + std::to_string(count) + "_" + name;
    }
    // Writes the sound into the sounds folder under a name of this test's own; its index.
    int Sound(const std::string& name, const STestWav& wav, int music = 0)
    {
        std::string n = Unique(name);
        WriteWav(mTemp / n, wav);
        return gSound.mfSoundIndex(n.c_str(), music);
    }
    static STestWav Mono16(std::vector<int> samples, int rate = 22050)
    {
        STestWav w;
        w.rate = rate;
        w.samples = std::move(samples);
        return w;
    }
    // A constant sound of frames frames.
    static STestWav Constant(int frames, int value, int rate = 22050)
    {
        return Mono16(std::vector<int>(frames, value), rate);
    }
};
